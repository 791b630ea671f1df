// TCVItemExtraFields: an entry's extra fields as its directory item keeps them: their bytes as the
// headers hold them in one small buffer, inside the item when they fit in 15 bytes (the timestamp
// field every entry carries does), else in one allocation of their exact size. A directory of a million entries holds a million of these; read back, they are
// the list of blocks the format's routines take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/format/CVExtraFields.h"

class TCVItemExtraFields {
public:
    TCVItemExtraFields() noexcept = default;
    TCVItemExtraFields(const TCVExtraFields& Fields) { Assign(Fields); }   // NOLINT: converts on purpose
    TCVItemExtraFields(const TCVItemExtraFields& Other) { SetBytes(Other.Data(), Other.Size()); }
    TCVItemExtraFields(TCVItemExtraFields&& Other) noexcept;
    TCVItemExtraFields& operator=(const TCVItemExtraFields& Other);
    TCVItemExtraFields& operator=(TCVItemExtraFields&& Other) noexcept;
    TCVItemExtraFields& operator=(const TCVExtraFields& Fields) {
        Assign(Fields);
        return *this;
    }
    // The extra field area of a header, as ParseExtraFields reads it: a block whose size runs past
    // the area is cut to what the area holds, and a tail too short for a block header is dropped.
    void AssignArea(const uint8_t* Area, size_t Length);
    ~TCVItemExtraFields() { Release(); }

    // The blocks, in order.
    TCVExtraFields Blocks() const;
    operator TCVExtraFields() const { return Blocks(); }   // NOLINT: converts on purpose
    size_t size() const;
    bool empty() const noexcept { return Size() == 0; }
    TCVExtraFieldDataBlock operator[](size_t Index) const { return Blocks().at(Index); }
    // The first block with that ID.
    std::optional<TCVExtraFieldDataBlock> Find(uint16_t HeaderID) const;
    // The bytes of the blocks as a header holds them, the blocks with that ID left out: their length,
    // and the bytes themselves appended to Out.
    size_t LengthWithout(uint16_t HeaderID) const;
    void AppendWithout(std::vector<uint8_t>& Out, uint16_t HeaderID) const;

    // Throws std::logic_error for a block whose size does not match its data (as writing it would).
    void push_back(const TCVExtraFieldDataBlock& Block);
    // Drops every block with that ID.
    void Remove(uint16_t HeaderID);
    void clear() noexcept { Release(); }

    bool operator==(const TCVItemExtraFields& Other) const;

private:
    void Assign(const TCVExtraFields& Fields);
    const uint8_t* Data() const noexcept;
    size_t Size() const noexcept;
    void SetBytes(const uint8_t* Bytes, size_t Count);
    void Release() noexcept;

    static constexpr size_t InlineSize = 15;
    static constexpr uint8_t OnHeap = 0xFF;
    // Inline: the bytes, and their count in the last byte. On the heap: the pointer, the count as a
    // 32-bit value behind it, and OnHeap in the last byte.
    alignas(8) uint8_t FBuffer[16] = {};
};
