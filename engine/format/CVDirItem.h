// One archive entry in memory: its central header image, its names and extra fields, its 64-bit values
// and what the next commit must do with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/format/CVExtraFields.h"
#include "engine/format/CVItemExtraFields.h"
#include "engine/format/CVSourcePath.h"
#include "engine/format/CVZipRecords.h"
#include "engine/util/CVTypes.h"

namespace platform {
class Stream;
}

// What few entries need: a rename pending, a comment, a password, a source in memory, 64-bit values.
// An item holds it apart, made on the first change, so that a million plain entries do without it.
struct TDirItemMore {
    std::u16string OldName;              // the name on disk before a pending rename
    std::string Comment;                 // entry comment (its length is CentralDir.commentLength)
    std::string Password;
    // Source of an entry added from memory. Shared so that the roll-back copy of the directory never
    // holds a dangling stream; bDestroyStream says the item owns it (it is released with the item).
    std::shared_ptr<platform::Stream> Stream;
    int64_t Position = 0;                // start of the data in Stream
    bool bDestroyStream = false;
    TCVZip64ExtendedInfo Zip64ExtInfo{};
};

// Owns one TDirItemMore, or none; a copy copies it.
class TDirItemMoreBox {
public:
    TDirItemMoreBox() noexcept = default;
    TDirItemMoreBox(const TDirItemMoreBox& Other)
        : FMore(Other.FMore ? std::make_unique<TDirItemMore>(*Other.FMore) : nullptr) {}
    TDirItemMoreBox(TDirItemMoreBox&&) noexcept = default;
    TDirItemMoreBox& operator=(const TDirItemMoreBox& Other) {
        if (this != &Other) FMore = Other.FMore ? std::make_unique<TDirItemMore>(*Other.FMore) : nullptr;
        return *this;
    }
    TDirItemMoreBox& operator=(TDirItemMoreBox&&) noexcept = default;

    const TDirItemMore* Get() const noexcept { return FMore.get(); }
    TDirItemMore& Make() {
        if (!FMore) FMore = std::make_unique<TDirItemMore>();
        return *FMore;
    }

private:
    std::unique_ptr<TDirItemMore> FMore;
};

// The defaults of an item without its rarely used fields.
extern const TDirItemMore NoDirItemMore;

struct TDirItem {
    // Made, copied and dropped in one place each: items are copied in many (the stub counts its bytes).
    TDirItem();
    TDirItem(const TDirItem& Other);
    TDirItem(TDirItem&& Other) noexcept;
    TDirItem& operator=(const TDirItem& Other);
    TDirItem& operator=(TDirItem&& Other) noexcept;
    ~TDirItem();

    TCVZipCentralDir CentralDir{};       // the 46-byte central header
    std::u16string Name;                 // stored name: "/" separators, a folder ends in "/"
    TCVItemExtraFields ExtraFields;      // in disk order
    TCVSourcePath SrcFileName;           // source file of a new entry
    TCVCryptoAlgorithm CVEncryptionAlgorithm = caPkzipClassic;
    TCVProcessOperation Operation = poAdd;
    uint16_t CompressionMethod = 0;      // effective method (compMethod, or the one in the AES field)
    uint8_t CompressionMode = 0;         // deflate level 0..9 used when the entry is written
    bool bHugeFile = false;              // the entry uses Zip64 values
    bool Modified = false;               // new or changed: the next commit writes it
    bool Tagged = false;                 // selected by the running operation
    bool UseOldRijndael = false;

    // The rarely used fields: read through More() (defaults when the item has none), changed through
    // EditMore().
    const TDirItemMore& More() const noexcept { return FMore.Get() ? *FMore.Get() : NoDirItemMore; }
    bool HasMore() const noexcept { return FMore.Get() != nullptr; }
    TDirItemMore& EditMore() { return FMore.Make(); }
    // The entry's comment; an empty one on an item without the rarely used fields makes none.
    void SetComment(std::string Comment) {
        if (!Comment.empty() || HasMore()) EditMore().Comment = std::move(Comment);
    }

private:
    TDirItemMoreBox FMore;
};

// A folder entry: the folder attribute, or a stored name ending in "/".
inline bool IsFolderItem(const TDirItem& Item) {
    return (Item.CentralDir.externalAttr & 0x10) != 0 || (!Item.Name.empty() && Item.Name.back() == u'/');
}

// An entry's sizes and local header offset: the 64-bit value when the 32-bit field holds the sentinel.
inline int64_t ItemLocalHeaderOffset(const TDirItem& Item) {
    return Item.CentralDir.relOffsetLH == CVSentinel32 ? Item.More().Zip64ExtInfo.relOffsetLH
                                                        : static_cast<int64_t>(Item.CentralDir.relOffsetLH);
}
// Records that the entry's local header now lies at Offset. An offset beyond 32 bits, or Zip64 (the
// entry keeps its offset among its Zip64 values whatever its size), puts the sentinel in the 32-bit
// field and the offset in the Zip64 values; the entry then uses Zip64 values.
inline void PlaceLocalHeader(TDirItem& Item, int64_t Offset, bool Zip64) {
    if (Offset >= static_cast<int64_t>(CVSentinel32) || Zip64) {
        Item.bHugeFile = true;
        Item.CentralDir.relOffsetLH = CVSentinel32;
        Item.EditMore().Zip64ExtInfo.relOffsetLH = Offset;
    } else {
        Item.CentralDir.relOffsetLH = static_cast<uint32_t>(Offset);
    }
}
inline int64_t ItemCompressedSize(const TDirItem& Item) {
    return Item.CentralDir.compSize == CVSentinel32 ? Item.More().Zip64ExtInfo.compSize
                                                     : static_cast<int64_t>(Item.CentralDir.compSize);
}
inline int64_t ItemUncompressedSize(const TDirItem& Item) {
    return Item.CentralDir.unCompSize == CVSentinel32 ? Item.More().Zip64ExtInfo.uncompSize
                                                       : static_cast<int64_t>(Item.CentralDir.unCompSize);
}
