// TCVKeyIndex: the values (item numbers, group numbers) filed under keys, found by the keys' 32-bit
// hashes. The index keeps no copy of any key: the caller says whether the key behind a value is the
// one looked for. Eight bytes a value, and at most half the slots in use; it grows as values come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TCVKeyIndex {
public:
    // The value filed under Hash for which Same(value) holds, or -1.
    template <typename F>
    int32_t Find(uint32_t Hash, F&& Same) const {
        if (FSlots.empty()) return -1;
        const size_t mask = FSlots.size() - 1;
        for (size_t h = Hash & mask; FSlots[h].Value >= 0; h = (h + 1) & mask)
            if (FSlots[h].Hash == Hash && Same(FSlots[h].Value)) return FSlots[h].Value;
        return -1;
    }

    // Files Value (not negative) under Hash.
    void Add(uint32_t Hash, int32_t Value) {
        if (2 * (FUsed + 1) > FSlots.size()) Grow();
        Place({Value, Hash});
        ++FUsed;
    }

private:
    struct TSlot {
        int32_t Value = -1;
        uint32_t Hash = 0;
    };

    void Place(TSlot Slot) {
        const size_t mask = FSlots.size() - 1;
        size_t h = Slot.Hash & mask;
        while (FSlots[h].Value >= 0) h = (h + 1) & mask;
        FSlots[h] = Slot;
    }

    void Grow() {
        std::vector<TSlot> old(FSlots.empty() ? 16 : 2 * FSlots.size());
        old.swap(FSlots);
        for (const TSlot& slot : old)
            if (slot.Value >= 0) Place(slot);
    }

    std::vector<TSlot> FSlots;
    size_t FUsed = 0;
};
