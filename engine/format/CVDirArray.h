// TCVDirArray: the directory items of one archive, with an index of their stored names. Names are
// told apart as the file system that holds the files does: on POSIX "README" and "readme" are two
// files and two entries, on the desktop system one (the letters A to Z folded, nothing else). The
// index covers the first IndexedCount() items, and is keyed on the names they hold: every operation
// that names, moves or drops items keeps it so; SetCount only sizes the array (callers grow the count
// right before naming the new items), and a smaller count drops the items beyond it from the index.
// A name changed through GetItemPtr behind the index's back puts it out of step.
//
// The index holds no copy of any name: an open-addressing table of item numbers, about 8 to 16 bytes
// an item, rebuilt from the items' names when a drop has shifted them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/format/CVDirItem.h"
#include "engine/util/CVStrFunc.h"

// Whether the system the engine runs on tells names apart by the case of their letters.
inline constexpr bool CVCaseSensitiveNames = NativePathStyle == psPosix;

class TCVDirArray {
public:
    explicit TCVDirArray(bool CaseSensitive = CVCaseSensitiveNames);
    ~TCVDirArray();
    TCVDirArray(const TCVDirArray&) = delete;
    TCVDirArray& operator=(const TCVDirArray&) = delete;

    int32_t Count() const noexcept { return ItemCount; }
    // Growth takes steps that double from 1000 up to 10000 items, or exactly Value when a step is too
    // small; 0 releases everything. Slots beyond the count are emptied, so a slot that comes back into
    // use starts like a new one. neDirPutIndex for a negative count.
    void SetCount(int32_t Value);

    // A copy of item Index (neDirGetIndex when out of range).
    TDirItem GetItem(int32_t Index) const;
    // The stored item, for changes in place (neDirItemIndex when out of range). Valid until the array
    // grows.
    TDirItem& GetItemPtr(int32_t Index);
    const TDirItem& GetItemPtr(int32_t Index) const;
    // Stores a copy of Value at Index (neDirPutIndex when out of range) and indexes its name: in place
    // when the index already covers Index, appended when it ends right there, else neNameIndexOnPut.
    void SetItem(int32_t Index, const TDirItem& Value);
    // Renames item Index. neNameIndexOnRename when its current name is indexed at another position.
    void SetItemName(int32_t Index, const std::u16string& Name);
    // Whether an item is stored under FileName (compared as the array compares names); ItemNo is its
    // index or -1. Among items of equal names the index names the last one.
    bool FileExists(const std::u16string& FileName, int32_t& ItemNo);
    // Removes item Index (neDirDeleteIndex when out of range); the items behind it move down.
    void DeleteItem(int32_t Index);
    // No items, no names; the capacity stays.
    void Clear();
    // This array becomes a copy of Other.
    void Assign(const TCVDirArray& Other);
    // Copies Other's items behind this array's own.
    void Append(const TCVDirArray& Other);
    void ClearTags();
    // Only where the system tells cases apart at all (the desktop system's programs always fold).
    bool CaseSensitive() const noexcept { return CVCaseSensitiveNames && FCaseSensitive; }
    // Whether two names are one to the index: equal, or equal with A to Z folded where names fold.
    bool SameName(const std::u16string& A, const std::u16string& B) const;

    int32_t AllocBy() const noexcept { return FAllocBy; }
    int32_t AllocItemCount() const noexcept { return static_cast<int32_t>(FItems.size()); }
    // How many items, from the first on, the name index covers.
    int32_t IndexedCount() const noexcept { return FIndexed; }

    static constexpr int32_t InitialAllocBy = 500;
    static constexpr int32_t MaxAllocBy = 10000;

private:
    void ResetSlots(int32_t From, int32_t To);
    // The name index.
    uint32_t NameHash(const std::u16string& Name) const;
    int32_t FindName(const std::u16string& Name);   // the last indexed item of that name, or -1
    void IndexItem(int32_t Index);                  // puts an indexed item into the table
    void UnindexItem(int32_t Index);                // takes it out, under the name it holds now
    void RebuildIndex();

    // Its length is the capacity. A deque grows by adding blocks and never moves the items it holds:
    // a growing directory never needs its old and new storage at once, and items stay where they are.
    std::deque<TDirItem> FItems;
    std::vector<int32_t> FSlots;   // item numbers, -1 for a free slot; a power of two, at most half full
    bool FSlotsValid = true;       // false: rebuilt on next use
    int32_t FIndexed = 0;
    bool FCaseSensitive;
    int32_t FAllocBy = InitialAllocBy;
    int32_t ItemCount = 0;
};
