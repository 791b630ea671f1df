#include "engine/format/CVDirItem.h"

// Made before any code runs: no guard on each read.
constinit const TDirItemMore NoDirItemMore{};

TDirItem::TDirItem() = default;
TDirItem::TDirItem(const TDirItem& Other) = default;
TDirItem::TDirItem(TDirItem&& Other) noexcept = default;
TDirItem& TDirItem::operator=(const TDirItem& Other) = default;
TDirItem& TDirItem::operator=(TDirItem&& Other) noexcept = default;
TDirItem::~TDirItem() = default;
