// What an extraction will take on disk, so a host can refuse to start one that cannot finish.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/archiver/CVBaseArchiver.h"
#include "engine/extract/CVTargetNames.h"
#include "engine/format/CVDirManager.h"
#include "engine/format/CVStringHash.h"
#include "engine/util/CVKeyIndex.h"
#include "engine/util/CVStrFunc.h"
#include "platform/Platform.h"

namespace {

int64_t SaturatingAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

}  // namespace

bool TCVBaseArchiver::DirectoryRebuilt() const { return FDMHandle && FDMHandle->Rebuilt; }

int64_t TCVBaseArchiver::ExtractSpaceNeeded(const std::u16string& Folder, bool CountReplaced) const {
    if (!FDMHandle) return 0;
    const TCVDirArray& dir = FDMHandle->CDir;
    // Only files really inside the folder count as given back: found from it without following a
    // link, each once however many entries name it, and only when it is its only name (a file with
    // another name elsewhere keeps its space).
    std::unique_ptr<platform::FolderHandle> root;
    if (CountReplaced) {
        platform::DescendFailure failure;
        root = platform::FolderHandle::Open(Folder, true, failure);
    }
    TCVKeyIndex counted;
    std::unique_ptr<platform::FolderHandle> folder;
    std::u16string folderName;
    int64_t written = 0;
    int64_t freed = 0;
    int64_t peak = 0;
    for (int32_t i = 0; i < dir.Count(); ++i) {
        const TDirItem& item = dir.GetItemPtr(i);
        if (IsFolderItem(item)) continue;
        written = SaturatingAdd(written, std::max<int64_t>(ItemUncompressedSize(item), 0));
        peak = std::max(peak, written - freed);
        if (!root || LeadsOutside(item.Name)) continue;
        const std::u16string key = TargetKey(item.Name);
        const uint32_t hash = SeededNameHash(key);
        if (counted.Find(hash, [&](int32_t j) { return TargetKey(dir.GetItemPtr(j).Name) == key; }) >= 0) continue;
        counted.Add(hash, i);
        std::u16string name = item.Name;
        std::replace(name.begin(), name.end(), u'/', PathDelimiter());
        if (!folder || folderName != FolderPart(name)) {
            platform::DescendFailure failure;
            folderName = FolderPart(name);
            folder = root->Descend(folderName, false, nullptr, failure);
        }
        if (!folder) continue;
        const platform::NodeInfo there = folder->Look(FileNamePart(name));
        if (there.Kind == platform::NodeKind::File && there.Links == 1) freed = SaturatingAdd(freed, there.Size);
    }
    return peak;
}
