#include "engine/format/CVDirArray.h"

#include <algorithm>
#include <utility>

#include "engine/base/CVExcept.h"
#include "engine/format/CVStringHash.h"
#include "engine/util/CVStrFunc.h"

// The array's errors carry no component: it does not know which archiver it serves.

TCVDirArray::TCVDirArray(bool CaseSensitive) : FCaseSensitive(CaseSensitive) {}

TCVDirArray::~TCVDirArray() = default;

void TCVDirArray::ResetSlots(int32_t From, int32_t To) {
    // A slot left with its old contents would keep a source stream open, and its stale name would
    // make the next SetItemName on it find that name at another position.
    for (int32_t i = From; i < To; ++i) FItems[static_cast<size_t>(i)] = TDirItem{};
}

void TCVDirArray::SetCount(int32_t Value) {
    if (Value < 0) throw ECVException(neDirPutIndex, nullptr);
    const auto capacity = static_cast<int32_t>(FItems.size());
    if (Value > capacity) {
        FAllocBy = std::min(2 * FAllocBy, MaxAllocBy);
        const int64_t stepped = static_cast<int64_t>(capacity) + FAllocBy;
        FItems.resize(static_cast<size_t>(stepped > Value ? stepped : Value));
    } else if (Value == 0) {
        FItems.clear();
        FItems.shrink_to_fit();
    }
    if (Value < ItemCount) {
        if (Value > 0) ResetSlots(Value, ItemCount);
        // Items gone are found no more.
        if (FIndexed > Value) {
            FIndexed = Value;
            FSlotsValid = false;
        }
    }
    if (Value == 0) {
        FSlots.clear();
        FSlots.shrink_to_fit();
        FSlotsValid = true;
        FIndexed = 0;
    }
    ItemCount = Value;
}

TDirItem TCVDirArray::GetItem(int32_t Index) const {
    if (Index < 0 || Index >= ItemCount) throw ECVException(neDirGetIndex, nullptr);
    return FItems[static_cast<size_t>(Index)];
}

TDirItem& TCVDirArray::GetItemPtr(int32_t Index) {
    if (Index < 0 || Index >= ItemCount) throw ECVException(neDirItemIndex, nullptr);
    return FItems[static_cast<size_t>(Index)];
}

const TDirItem& TCVDirArray::GetItemPtr(int32_t Index) const {
    if (Index < 0 || Index >= ItemCount) throw ECVException(neDirItemIndex, nullptr);
    return FItems[static_cast<size_t>(Index)];
}

// ---------------------------------------------------------------------------------------------------
// The name index: linear probing over item numbers, the probe starting where the name's seeded hash
// points (seeded: names come from archives, and whoever made one must not be able to aim them all at
// one slot).

uint32_t TCVDirArray::NameHash(const std::u16string& Name) const {
    return SeededNameHash(Name, !CaseSensitive());
}

bool TCVDirArray::SameName(const std::u16string& A, const std::u16string& B) const {
    return CaseSensitive() ? A == B : SameTextAscii(A, B);
}

void TCVDirArray::RebuildIndex() {
    size_t size = 16;
    while (size < 2 * static_cast<size_t>(FIndexed) + 2) size <<= 1;
    FSlots.assign(size, -1);
    FSlotsValid = true;
    const size_t mask = size - 1;
    for (int32_t i = 0; i < FIndexed; ++i) {
        size_t h = NameHash(FItems[static_cast<size_t>(i)].Name) & mask;
        while (FSlots[h] >= 0) h = (h + 1) & mask;
        FSlots[h] = i;
    }
}

void TCVDirArray::IndexItem(int32_t Index) {
    if (!FSlotsValid) return;
    // At most half full: past that the table is built again, twice the size, on its next use.
    if (2 * static_cast<size_t>(FIndexed) > FSlots.size()) {
        FSlotsValid = false;
        return;
    }
    const size_t mask = FSlots.size() - 1;
    size_t h = NameHash(FItems[static_cast<size_t>(Index)].Name) & mask;
    while (FSlots[h] >= 0) h = (h + 1) & mask;
    FSlots[h] = Index;
}

void TCVDirArray::UnindexItem(int32_t Index) {
    if (!FSlotsValid || FSlots.empty()) return;
    const size_t mask = FSlots.size() - 1;
    size_t j = NameHash(FItems[static_cast<size_t>(Index)].Name) & mask;
    while (FSlots[j] != Index) {
        if (FSlots[j] < 0) {
            // Not where its name says: the name was changed behind the index's back.
            FSlotsValid = false;
            return;
        }
        j = (j + 1) & mask;
    }
    // Backward-shift deletion: an item further along the run moves into the hole unless its own
    // slot lies cyclically after the hole, so that no probe meets an empty slot before its item.
    for (size_t k = j;;) {
        FSlots[j] = -1;
        for (;;) {
            k = (k + 1) & mask;
            if (FSlots[k] < 0) return;
            const size_t home = NameHash(FItems[static_cast<size_t>(FSlots[k])].Name) & mask;
            const bool stays = j <= k ? (j < home && home <= k) : (j < home || home <= k);
            if (!stays) break;
        }
        FSlots[j] = FSlots[k];
        j = k;
    }
}

int32_t TCVDirArray::FindName(const std::u16string& Name) {
    if (FIndexed == 0) return -1;
    if (!FSlotsValid || FSlots.empty()) RebuildIndex();
    const size_t mask = FSlots.size() - 1;
    int32_t found = -1;
    // Equal names share a run: the last item among them is the one named.
    for (size_t h = NameHash(Name) & mask; FSlots[h] >= 0; h = (h + 1) & mask) {
        const int32_t i = FSlots[h];
        if (i > found && SameName(FItems[static_cast<size_t>(i)].Name, Name)) found = i;
    }
    return found;
}

// ---------------------------------------------------------------------------------------------------

void TCVDirArray::SetItem(int32_t Index, const TDirItem& Value) {
    if (Index < 0 || Index >= ItemCount) throw ECVException(neDirPutIndex, nullptr);
    if (Index > FIndexed) throw ECVException(neNameIndexOnPut, nullptr);
    if (Index < FIndexed) UnindexItem(Index);
    // Items hold their extra fields by value, so the stored copy owns its blocks.
    FItems[static_cast<size_t>(Index)] = Value;
    if (Index == FIndexed) ++FIndexed;
    IndexItem(Index);
}

void TCVDirArray::SetItemName(int32_t Index, const std::u16string& Name) {
    TDirItem& item = GetItemPtr(Index);
    if (Index == FIndexed && item.Name.empty()) {
        // A slot named for the first time is not in the index yet: an empty name found there belongs
        // to another item without a name, and must not make every item after that one unnameable.
        // Only a second item without a name is refused.
        if (Name.empty() && FindName(std::u16string()) >= 0) throw ECVException(neNameIndexOnRename, nullptr);
        item.Name = Name;
        ++FIndexed;
        IndexItem(Index);
        return;
    }
    const int32_t found = FindName(item.Name);
    if (found >= 0 && found != Index) throw ECVException(neNameIndexOnRename, nullptr);
    if (Index > FIndexed) throw ECVException(neNameIndexOnRename, nullptr);
    if (found == Index) UnindexItem(Index);
    item.Name = Name;
    if (Index == FIndexed) {
        ++FIndexed;
        IndexItem(Index);
    } else if (found == Index) {
        IndexItem(Index);
    } else {
        // Indexed, yet not found under its name: the index is out of step, and is built anew.
        FSlotsValid = false;
    }
}

bool TCVDirArray::FileExists(const std::u16string& FileName, int32_t& ItemNo) {
    ItemNo = FindName(FileName);
    return ItemNo >= 0;
}

void TCVDirArray::DeleteItem(int32_t Index) {
    if (Index < 0 || Index >= ItemCount) throw ECVException(neDirDeleteIndex, nullptr);
    std::move(FItems.begin() + Index + 1, FItems.begin() + ItemCount, FItems.begin() + Index);
    // The items behind it moved down: their numbers in the table are wrong until it is built again.
    if (Index < FIndexed) --FIndexed;
    FSlotsValid = false;
    SetCount(ItemCount - 1);
}

void TCVDirArray::Clear() {
    ResetSlots(0, ItemCount);
    ItemCount = 0;
    FIndexed = 0;
    FSlots.clear();
    FSlotsValid = true;
}

void TCVDirArray::Assign(const TCVDirArray& Other) {
    if (&Other == this) return;
    Clear();
    SetCount(Other.Count());
    for (int32_t i = 0; i < Other.Count(); ++i) SetItem(i, Other.FItems[static_cast<size_t>(i)]);
}

void TCVDirArray::Append(const TCVDirArray& Other) {
    const int32_t n = ItemCount;
    const int32_t added = Other.Count();
    if (static_cast<int64_t>(n) + added > INT32_MAX) throw ECVException(neDirPutIndex, nullptr);
    SetCount(n + added);
    // Other may be this very array: its first `added` items are read before they could change.
    for (int32_t i = 0; i < added; ++i) SetItem(n + i, TDirItem(Other.FItems[static_cast<size_t>(i)]));
}

void TCVDirArray::ClearTags() {
    for (int32_t i = 0; i < ItemCount; ++i) FItems[static_cast<size_t>(i)].Tagged = false;
}
