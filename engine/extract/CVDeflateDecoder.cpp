#include "engine/extract/CVDeflateDecoder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t HistorySize = 32768;
constexpr size_t LongestMatch = 258;

// A decoding table entry: bits 0-7 how many bits the code takes (in a subtable: past the primary
// bits), bits 8-15 what it is, bits 16-31 its value.
constexpr uint32_t OpLiteral = 0x00;   // value: the byte (or the code-length symbol)
constexpr uint32_t OpBase = 0x10;      // | extra bits; value: the base length or distance
constexpr uint32_t OpEnd = 0x20;       // the end of the block
constexpr uint32_t OpLink = 0x40;      // | subtable bits; value: where the subtable starts
constexpr uint32_t OpInvalid = 0x80;   // a code the format does not allow

constexpr uint32_t Entry(uint32_t Op, uint32_t Value, uint32_t Length) { return Value << 16 | Op << 8 | Length; }
constexpr uint32_t EntryOp(uint32_t E) { return (E >> 8) & 0xFF; }
constexpr uint32_t EntryValue(uint32_t E) { return E >> 16; }
constexpr unsigned EntryLength(uint32_t E) { return E & 0xFF; }

constexpr unsigned LitPrimary = 10;
constexpr unsigned DistPrimary = 8;
constexpr unsigned CodeLenPrimary = 7;
constexpr unsigned MaxCodeLength = 15;

constexpr uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                   193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum class TAlphabet { CodeLengths, Literals, Distances };

uint32_t SymbolEntry(TAlphabet Alphabet, unsigned Symbol, unsigned Length) {
    switch (Alphabet) {
    case TAlphabet::CodeLengths:
        return Entry(OpLiteral, Symbol, Length);
    case TAlphabet::Literals:
        if (Symbol < 256) return Entry(OpLiteral, Symbol, Length);
        if (Symbol == 256) return Entry(OpEnd, 0, Length);
        if (Symbol < 286) return Entry(OpBase | LengthExtra[Symbol - 257], LengthBase[Symbol - 257], Length);
        return Entry(OpInvalid, 0, Length);
    case TAlphabet::Distances:
        if (Symbol < 30) return Entry(OpBase | DistExtra[Symbol], DistBase[Symbol], Length);
        return Entry(OpInvalid, 0, Length);
    }
    return Entry(OpInvalid, 0, Length);
}

// Builds the decoding table of a canonical code from its code lengths: a primary table indexed by the
// next Primary bits, with subtables for longer codes. A code that claims more than its bits allow is
// refused, and so is one that leaves codes unused, except a single code of one bit (which the format
// allows for a block with only one distance, or one literal). A code with no symbols at all gives a
// table of invalid entries.
bool BuildTable(const uint8_t* Lengths, unsigned Count, TAlphabet Alphabet, unsigned Primary, uint32_t* Table) {
    unsigned counts[MaxCodeLength + 1] = {};
    for (unsigned i = 0; i < Count; ++i) counts[Lengths[i]]++;
    counts[0] = 0;
    int left = 1;
    unsigned longest = 0;
    for (unsigned len = 1; len <= MaxCodeLength; ++len) {
        left = left * 2 - static_cast<int>(counts[len]);
        if (left < 0) return false;
        if (counts[len]) longest = len;
    }
    const uint32_t primarySize = uint32_t(1) << Primary;
    std::fill(Table, Table + primarySize, Entry(OpInvalid, 0, 0));
    if (longest == 0) return true;
    if (left > 0 && (Alphabet == TAlphabet::CodeLengths || longest != 1)) return false;

    unsigned offsets[MaxCodeLength + 2] = {};
    for (unsigned len = 1; len <= MaxCodeLength; ++len) offsets[len + 1] = offsets[len] + counts[len];
    uint16_t sorted[320];
    for (unsigned i = 0; i < Count; ++i)
        if (Lengths[i]) sorted[offsets[Lengths[i]]++] = static_cast<uint16_t>(i);

    const unsigned subBits = longest > Primary ? longest - Primary : 0;
    uint32_t nextSub = primarySize;
    uint32_t code = 0;   // the canonical code, first bit in the highest place
    unsigned index = 0;
    for (unsigned len = 1; len <= longest; ++len, code <<= 1) {
        for (unsigned k = 0; k < counts[len]; ++k, ++code) {
            uint32_t reversed = 0;   // the stream delivers a code's first bit first: index by it
            for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1) << (len - 1 - b);
            const unsigned symbol = sorted[index++];
            if (len <= Primary) {
                const uint32_t e = SymbolEntry(Alphabet, symbol, len);
                for (uint32_t r = reversed; r < primarySize; r += uint32_t(1) << len) Table[r] = e;
                continue;
            }
            const uint32_t prefix = reversed & (primarySize - 1);
            if (EntryOp(Table[prefix]) != (OpLink | subBits)) {
                Table[prefix] = Entry(OpLink | subBits, nextSub, Primary);
                std::fill(Table + nextSub, Table + nextSub + (uint32_t(1) << subBits), Entry(OpInvalid, 0, 0));
                nextSub += uint32_t(1) << subBits;
            }
            const uint32_t sub = EntryValue(Table[prefix]);
            const uint32_t e = SymbolEntry(Alphabet, symbol, len - Primary);
            for (uint32_t r = reversed >> Primary; r < (uint32_t(1) << subBits); r += uint32_t(1) << (len - Primary))
                Table[sub + r] = e;
        }
    }
    return true;
}

uint64_t LoadLittleEndian64(const uint8_t* P) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | P[i];
    return v;
}

}  // namespace

// Every code of a primary table could need a subtable of its own at worst; no alphabet has more codes
// than 288 literals or 30 distances.
struct TCVDeflateDecoder::TTables {
    uint32_t Literals[(1u << LitPrimary) + 288 * (1u << (MaxCodeLength - LitPrimary))];
    uint32_t Distances[(1u << DistPrimary) + 30 * (1u << (MaxCodeLength - DistPrimary))];
    uint32_t CodeLengths[1u << CodeLenPrimary];
};

TCVDeflateDecoder::TCVDeflateDecoder(size_t OutputPiece)
    : FWindow(new uint8_t[HistorySize + std::max(OutputPiece, 2 * LongestMatch)]),
      FWindowSize(HistorySize + std::max(OutputPiece, 2 * LongestMatch)),
      FPiece(std::max(OutputPiece, 2 * LongestMatch)),
      FTables(new TTables) {}

TCVDeflateDecoder::~TCVDeflateDecoder() = default;

void TCVDeflateDecoder::Feed(const uint8_t* Data, size_t Count, bool Last) {
    const size_t unused = FInEnd - FInPos;
    if (unused + Count > FInputCapacity) {
        const size_t capacity = unused + Count + 4096;
        std::unique_ptr<uint8_t[]> input(new uint8_t[capacity]);
        if (unused) std::memcpy(input.get(), FInput.get() + FInPos, unused);
        FInput = std::move(input);
        FInputCapacity = capacity;
    } else if (FInPos && unused) {
        std::memmove(FInput.get(), FInput.get() + FInPos, unused);
    }
    if (Count) std::memcpy(FInput.get() + unused, Data, Count);
    FInPos = 0;
    FInEnd = unused + Count;
    FLastInput = Last;
}

// At least Need (up to 56) bits in the buffer. Past the end of complete input, zeros come in (counted
// in FPadBits, so a code that takes them shows the data cut short); before it, false: wait for more.
bool TCVDeflateDecoder::Refill(unsigned Need) {
    while (FBitCount < Need) {
        if (FInPos < FInEnd) {
            FBitBuf |= uint64_t(FInput[FInPos++]) << FBitCount;
        } else if (FLastInput) {
            FPadBits += 8;
        } else {
            return false;
        }
        FBitCount += 8;
    }
    return true;
}

void TCVDeflateDecoder::SlideWindow() {
    const size_t keep = std::min(FOutEnd, HistorySize);
    std::memmove(FWindow.get(), FWindow.get() + FOutEnd - keep, keep);
    FOutStart = FOutEnd = keep;
}

TCVDeflateDecoder::TResult TCVDeflateDecoder::Decode() {
    if (FOutEnd + LongestMatch > FWindowSize) SlideWindow();
    FOutStart = FOutEnd;
    FPieceEnd = std::min(FWindowSize, FOutStart + FPiece);
    for (;;) {
        TResult result;
        switch (FState) {
        case TState::BlockHeader:
            result = ReadBlockHeader();
            break;
        case TState::Stored:
            result = CopyStored();
            break;
        case TState::Codes:
            result = DecodeCodes();
            break;
        case TState::Done:
        default:
            return FFinalBlock && !CutShort() ? TResult::End : TResult::NeedInput;
        }
        // A part that ran to its end moves on to the next; anything else goes to the caller.
        if (result != PartDone) return result;
        if (FState == TState::Done) return TResult::End;
    }
}

// Reads a block's header, with the code tables of a dynamic block. When the input runs out inside it,
// everything read of it is put back, to be read again whole once more input has come.
TCVDeflateDecoder::TResult TCVDeflateDecoder::ReadBlockHeader() {
    const size_t inPos = FInPos;
    const uint64_t bitBuf = FBitBuf;
    const unsigned bitCount = FBitCount;
    auto needInput = [&] {
        FInPos = inPos;
        FBitBuf = bitBuf;
        FBitCount = bitCount;
        return TResult::NeedInput;
    };
    if (!Refill(3)) return needInput();
    FFinalBlock = Bits(1) != 0;
    const uint32_t type = Bits(3) >> 1;
    Drop(3);
    if (CutShort()) return CutOff();
    if (type == 0) {
        Drop(FBitCount & 7);
        if (!Refill(32)) return needInput();
        const uint32_t length = Bits(16);
        const uint32_t check = Bits(32) >> 16;
        Drop(32);
        if (CutShort()) return CutOff();
        if ((length ^ 0xFFFF) != check) return TResult::Damaged;
        FStoredLeft = length;
        FState = TState::Stored;
        return PartDone;
    }
    if (type == 1) {
        uint8_t lengths[288 + 32];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        std::fill(lengths + 288, lengths + 320, 5);
        BuildTable(lengths, 288, TAlphabet::Literals, LitPrimary, FTables->Literals);
        BuildTable(lengths + 288, 32, TAlphabet::Distances, DistPrimary, FTables->Distances);
        FState = TState::Codes;
        return PartDone;
    }
    if (type == 3) return TResult::Damaged;
    const TResult tables = ReadDynamicTables();
    if (tables == TResult::NeedInput) return CutShort() ? CutOff() : needInput();
    if (tables == TResult::Damaged) return tables;
    FState = TState::Codes;
    return PartDone;
}

TCVDeflateDecoder::TResult TCVDeflateDecoder::ReadDynamicTables() {
    if (!Refill(14)) return TResult::NeedInput;
    const unsigned literals = Bits(5) + 257;
    const unsigned distances = (Bits(10) >> 5) + 1;
    const unsigned codeLengthCodes = (Bits(14) >> 10) + 4;
    Drop(14);
    if (literals > 286 || distances > 30) return TResult::Damaged;

    uint8_t lengths[288 + 32] = {};
    for (unsigned i = 0; i < codeLengthCodes; ++i) {
        if (!Refill(3)) return TResult::NeedInput;
        lengths[CodeLengthOrder[i]] = static_cast<uint8_t>(Bits(3));
        Drop(3);
    }
    if (CutShort()) return TResult::NeedInput;
    if (!BuildTable(lengths, 19, TAlphabet::CodeLengths, CodeLenPrimary, FTables->CodeLengths))
        return TResult::Damaged;

    const unsigned total = literals + distances;
    std::fill(lengths, lengths + 19, 0);
    for (unsigned n = 0; n < total;) {
        if (!Refill(CodeLenPrimary + 7)) return TResult::NeedInput;
        const uint32_t e = FTables->CodeLengths[Bits(CodeLenPrimary)];
        if (EntryOp(e) != OpLiteral) return CutShort() ? TResult::NeedInput : TResult::Damaged;
        Drop(EntryLength(e));
        const unsigned symbol = EntryValue(e);
        if (symbol < 16) {
            lengths[n++] = static_cast<uint8_t>(symbol);
            continue;
        }
        unsigned repeat;
        uint8_t value = 0;
        if (symbol == 16) {
            if (n == 0) return TResult::Damaged;
            value = lengths[n - 1];
            repeat = 3 + Bits(2);
            Drop(2);
        } else if (symbol == 17) {
            repeat = 3 + Bits(3);
            Drop(3);
        } else {
            repeat = 11 + Bits(7);
            Drop(7);
        }
        if (CutShort()) return TResult::NeedInput;
        if (repeat > total - n) return TResult::Damaged;
        std::fill(lengths + n, lengths + n + repeat, value);
        n += repeat;
    }
    if (CutShort()) return TResult::NeedInput;
    // A block that cannot end is not a block.
    if (lengths[256] == 0) return TResult::Damaged;
    if (!BuildTable(lengths, literals, TAlphabet::Literals, LitPrimary, FTables->Literals) ||
        !BuildTable(lengths + literals, distances, TAlphabet::Distances, DistPrimary, FTables->Distances))
        return TResult::Damaged;
    return PartDone;
}

TCVDeflateDecoder::TResult TCVDeflateDecoder::CopyStored() {
    uint8_t* window = FWindow.get();
    while (FStoredLeft > 0) {
        if (FOutEnd == FPieceEnd) return TResult::OutputFull;
        if (FBitCount >= 8) {
            // Whole bytes read ahead into the bit buffer come first.
            window[FOutEnd] = static_cast<uint8_t>(Bits(8));
            Drop(8);
            if (CutShort()) return CutOff();
            ++FOutEnd;
            --FStoredLeft;
            continue;
        }
        if (FInPos == FInEnd) return FLastInput ? CutOff() : TResult::NeedInput;
        // The buffer is empty: whatever it still holds above its count is input the copy passes.
        FBitBuf = 0;
        FBitCount = 0;
        const size_t n = std::min({static_cast<size_t>(FStoredLeft), FInEnd - FInPos, FPieceEnd - FOutEnd});
        std::memcpy(window + FOutEnd, FInput.get() + FInPos, n);
        FInPos += n;
        FOutEnd += n;
        FStoredLeft -= static_cast<uint32_t>(n);
    }
    FState = FFinalBlock ? TState::Done : TState::BlockHeader;
    return PartDone;
}

// The codes of a block, until its end code. Between codes it makes sure of 48 bits, the most one
// length and distance pair can take; it stops before a code when the input or the output runs short.
TCVDeflateDecoder::TResult TCVDeflateDecoder::DecodeCodes() {
    constexpr unsigned PairBits = 48;
    uint8_t* const window = FWindow.get();
    const uint32_t* const literals = FTables->Literals;
    const uint32_t* const distances = FTables->Distances;
    const size_t outLimit = FPieceEnd - LongestMatch;
    const uint8_t* const input = FInput.get();
    size_t out = FOutEnd;
    auto stop = [&](TResult result) {
        FOutEnd = out;
        return result;
    };
    auto cut = [&] { return stop(CutOff()); };

    for (;;) {
        if (out > outLimit) return stop(TResult::OutputFull);
        if (FInEnd - FInPos >= 8) {
            // Eight bytes at once; those that do not fit whole are read again next time.
            FBitBuf |= LoadLittleEndian64(input + FInPos) << FBitCount;
            FInPos += (63 - FBitCount) >> 3;
            FBitCount |= 56;
        } else if (FBitCount < PairBits) {
            if (!FLastInput && FBitCount + 8 * (FInEnd - FInPos) < PairBits) return stop(TResult::NeedInput);
            Refill(PairBits);
        }

        uint32_t e = literals[Bits(LitPrimary)];
        if (EntryOp(e) & OpLink) {
            Drop(LitPrimary);
            e = literals[EntryValue(e) + Bits(EntryOp(e) & 0x0F)];
        }
        const uint32_t op = EntryOp(e);
        if (op == OpLiteral) {
            Drop(EntryLength(e));
            if (FPadBits && CutShort()) return cut();
            window[out++] = static_cast<uint8_t>(EntryValue(e));
            continue;
        }
        if (op == OpEnd) {
            Drop(EntryLength(e));
            if (FPadBits && CutShort()) return cut();
            FState = FFinalBlock ? TState::Done : TState::BlockHeader;
            return stop(PartDone);
        }
        if (op & OpInvalid) return FPadBits && CutShort() ? cut() : stop(TResult::Damaged);
        Drop(EntryLength(e));
        unsigned extra = op & 0x0F;
        const size_t length = EntryValue(e) + Bits(extra);
        Drop(extra);

        e = distances[Bits(DistPrimary)];
        if (EntryOp(e) & OpLink) {
            Drop(DistPrimary);
            e = distances[EntryValue(e) + Bits(EntryOp(e) & 0x0F)];
        }
        if (EntryOp(e) & OpInvalid) return FPadBits && CutShort() ? cut() : stop(TResult::Damaged);
        Drop(EntryLength(e));
        extra = EntryOp(e) & 0x0F;
        const size_t distance = EntryValue(e) + Bits(extra);
        Drop(extra);
        if (FPadBits && CutShort()) return cut();
        // Everything in front of the output position is earlier output (or the history kept of it).
        if (distance > out) return stop(TResult::Damaged);

        const uint8_t* from = window + out - distance;
        uint8_t* to = window + out;
        if (distance >= length) {
            std::memcpy(to, from, length);
        } else {
            for (size_t i = 0; i < length; ++i) to[i] = from[i];
        }
        out += length;
    }
}
