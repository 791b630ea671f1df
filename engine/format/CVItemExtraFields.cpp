/*
 * Keeps an entry's extra field bytes exactly as a header stores them, in a 16-byte buffer: inline
 * when they fit in 15 bytes, else behind a heap pointer. Every change (Assign, AssignArea,
 * push_back, Remove) ends in SetBytes, which takes its copy before releasing the old storage.
 * Readers either walk the raw bytes with ForEachBlock or parse them into a block list with
 * ParseExtraFields. Each block is an ID at offset 0 and a 16-bit data length at offset 2, then
 * that many data bytes.
 */
#include "engine/format/CVItemExtraFields.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine/base/CVContractErrors.h"
#include "engine/util/CVCoding.h"

namespace {

// Calls Visit(block start, ID, whole block length) for every block of a well-formed area.
template <typename F>
void ForEachBlock(const uint8_t* data, size_t size, F&& Visit) {
    // Stops once fewer bytes remain than a block header needs; Visit returns false to end the walk
    // early.
    for (size_t k = 0; k + CVExtraHeaderSize <= size;) {
        const size_t length = CVExtraHeaderSize + DecodeFixed16(data + k + 2);
        if (!Visit(data + k, DecodeFixed16(data + k), length)) return;
        k += length;
    }
}

}  // namespace

// Copying the whole buffer hands over the heap pointer too. Zeroing Other leaves it inline with
// count 0, so its destructor frees nothing.
TCVItemExtraFields::TCVItemExtraFields(TCVItemExtraFields&& Other) noexcept {
    std::memcpy(FBuffer, Other.FBuffer, sizeof FBuffer);
    std::memset(Other.FBuffer, 0, sizeof Other.FBuffer);
}

TCVItemExtraFields& TCVItemExtraFields::operator=(const TCVItemExtraFields& Other) {
    if (this != &Other) SetBytes(Other.Data(), Other.Size());
    return *this;
}

TCVItemExtraFields& TCVItemExtraFields::operator=(TCVItemExtraFields&& Other) noexcept {
    if (this != &Other) {
        Release();
        std::memcpy(FBuffer, Other.FBuffer, sizeof FBuffer);
        std::memset(Other.FBuffer, 0, sizeof Other.FBuffer);
    }
    return *this;
}

const uint8_t* TCVItemExtraFields::Data() const noexcept {
    // A last byte of OnHeap marks heap storage; any other value is the inline count, 0 to 15. The
    // pointer is read with memcpy because the buffer is bytes.
    if (FBuffer[InlineSize] != OnHeap) return FBuffer;
    uint8_t* heap;
    std::memcpy(&heap, FBuffer, sizeof heap);
    return heap;
}

size_t TCVItemExtraFields::Size() const noexcept {
    if (FBuffer[InlineSize] != OnHeap) return FBuffer[InlineSize];
    uint32_t size;
    std::memcpy(&size, FBuffer + sizeof(uint8_t*), sizeof size);
    return size;
}

void TCVItemExtraFields::Release() noexcept {
    if (FBuffer[InlineSize] == OnHeap) std::free(const_cast<uint8_t*>(Data()));
    std::memset(FBuffer, 0, sizeof FBuffer);
}

void TCVItemExtraFields::SetBytes(const uint8_t* Bytes, size_t Count) {
    // Release zeroes the buffer, so the bytes are saved in a local first.
    if (Count <= InlineSize) {
        uint8_t copy[InlineSize];
        if (Count) std::memcpy(copy, Bytes, Count);   // Bytes may lie in this very buffer
        Release();
        if (Count) std::memcpy(FBuffer, copy, Count);
        FBuffer[InlineSize] = static_cast<uint8_t>(Count);
        return;
    }
    // The new block is filled before Release, so Bytes may still point into the old heap block. A
    // failed allocation throws with the old contents untouched.
    auto* heap = static_cast<uint8_t*>(std::malloc(Count));
    if (!heap) throw std::bad_alloc();
    std::memcpy(heap, Bytes, Count);
    Release();
    const auto size = static_cast<uint32_t>(Count);
    std::memcpy(FBuffer, &heap, sizeof heap);
    std::memcpy(FBuffer + sizeof heap, &size, sizeof size);
    FBuffer[InlineSize] = OnHeap;
}

// The first pass checks every block and sums the bytes, so a mismatch throws before anything is
// changed.
void TCVItemExtraFields::Assign(const TCVExtraFields& Fields) {
    size_t total = 0;
    for (const TCVExtraFieldDataBlock& block : Fields) {
        if (block.dataSize != block.data.size()) ThrowLogicError("extra field dataSize does not match its data");
        total += CVExtraHeaderSize + block.data.size();
    }
    std::vector<uint8_t> bytes(total);
    uint8_t* at = bytes.data();
    for (const TCVExtraFieldDataBlock& block : Fields) {
        EncodeFixed16(at, block.headerID);
        EncodeFixed16(at + 2, block.dataSize);
        if (!block.data.empty()) std::memcpy(at + CVExtraHeaderSize, block.data.data(), block.data.size());
        at += CVExtraHeaderSize + block.data.size();
    }
    SetBytes(bytes.data(), bytes.size());
}

// Example: if the last block's header claims 100 data bytes but only 30 follow it, its length is
// rewritten to 30 in a copy and all Length bytes are kept. The caller's Area is never written.
void TCVItemExtraFields::AssignArea(const uint8_t* Area, size_t Length) {
    // Only the last block can run past the area; it is the one whose size is cut.
    size_t k = 0;
    while (Length - k >= CVExtraHeaderSize) {
        const size_t size = DecodeFixed16(Area + k + 2);
        if (size > Length - k - CVExtraHeaderSize) break;
        k += CVExtraHeaderSize + size;
    }
    // The walk ended on a tail too short for a header, or exactly at the end; only the whole
    // blocks are kept.
    if (Length - k < CVExtraHeaderSize) {
        SetBytes(Area, k);
        return;
    }
    std::vector<uint8_t> bytes(Area, Area + Length);
    EncodeFixed16(bytes.data() + k + 2, static_cast<uint16_t>(Length - k - CVExtraHeaderSize));
    SetBytes(bytes.data(), bytes.size());
}

TCVExtraFields TCVItemExtraFields::Blocks() const { return ParseExtraFields(Data(), Size()); }

// Counts blocks; Size() counts bytes.
size_t TCVItemExtraFields::size() const {
    size_t n = 0;
    ForEachBlock(Data(), Size(), [&n](const uint8_t*, uint16_t, size_t) { return ++n, true; });
    return n;
}

std::optional<TCVExtraFieldDataBlock> TCVItemExtraFields::Find(uint16_t HeaderID) const {
    std::optional<TCVExtraFieldDataBlock> found;
    ForEachBlock(Data(), Size(), [&](const uint8_t* block, uint16_t id, size_t) {
        // Parses just this one block, and returning !found ends the walk at the first match.
        if (id == HeaderID) found = ParseExtraFields(block, CVExtraHeaderSize + DecodeFixed16(block + 2)).front();
        return !found;
    });
    return found;
}

size_t TCVItemExtraFields::LengthWithout(uint16_t HeaderID) const {
    size_t length = 0;
    ForEachBlock(Data(), Size(), [&](const uint8_t*, uint16_t id, size_t blockLength) {
        if (id != HeaderID) length += blockLength;
        return true;
    });
    return length;
}

void TCVItemExtraFields::AppendWithout(std::vector<uint8_t>& Out, uint16_t HeaderID) const {
    ForEachBlock(Data(), Size(), [&](const uint8_t* block, uint16_t id, size_t length) {
        if (id != HeaderID) Out.insert(Out.end(), block, block + length);
        return true;
    });
}

// Parses every block, appends, and re-encodes the lot; Assign's check throws before anything
// changes.
void TCVItemExtraFields::push_back(const TCVExtraFieldDataBlock& Block) {
    TCVExtraFields fields = Blocks();
    fields.push_back(Block);
    Assign(fields);
}

void TCVItemExtraFields::Remove(uint16_t HeaderID) {
    std::vector<uint8_t> bytes(Size());
    size_t kept = 0;
    ForEachBlock(Data(), Size(), [&](const uint8_t* block, uint16_t id, size_t length) {
        if (id != HeaderID) std::memcpy(bytes.data() + kept, block, length), kept += length;
        return true;
    });
    // Storage is rewritten only when some block was left out.
    if (kept != Size()) SetBytes(bytes.data(), kept);
}

// Compares bytes, so the same blocks in a different order are unequal.
bool TCVItemExtraFields::operator==(const TCVItemExtraFields& Other) const {
    return Size() == Other.Size() && std::memcmp(Data(), Other.Data(), Size()) == 0;
}
