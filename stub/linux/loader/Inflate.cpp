// A small DEFLATE decoder for the loader: stored, fixed and dynamic blocks, the whole stream at once
// into a buffer of known size. Each Huffman code is decoded through a table indexed by its next 10
// bits; the few longer codes fall back to a walk over the code's counts per length. It is built
// without a C library, so it keeps to plain loops and the stack.
#include "stub/linux/loader/Inflate.h"

namespace loader {

namespace {

constexpr unsigned MaxCodeBits = 15;
constexpr unsigned TableBits = 10;
constexpr unsigned LiteralLengthSymbols = 288;   // 286 and 287 take part in the fixed code only
constexpr unsigned DistanceSymbols = 32;         // 30 and 31 likewise

// The order in which a dynamic block lists the lengths of the code-length code.
const u8 CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The input as a stream of bits, least significant first. Past the end of the input it reads zero
// bytes and counts them, so decoding never reads outside the input; whether any of those made-up bits
// were used is checked where it matters.
struct BitReader {
    const u8* Next;
    const u8* End;
    u64 Buffer = 0;
    unsigned Count = 0;      // bits held in Buffer
    unsigned Invented = 0;   // zero bytes put into Buffer past the end of the input

    // At least 57 bits in Buffer: enough for a length code with its extra bits and a distance code with
    // its extra bits (15 + 5 + 15 + 13).
    void Fill() {
        if (End - Next >= 8) {
            // Eight bytes at once, keeping the whole ones that fit. The bits of a byte only partly
            // taken in are the same ones the next fill puts in the same place.
            u64 word;
            __builtin_memcpy(&word, Next, 8);
            Buffer |= word << Count;
            Next += (63 - Count) >> 3;
            Count |= 56;
            return;
        }
        while (Count <= 56) {
            u64 byte = 0;
            if (Next < End) byte = *Next++;
            else ++Invented;
            Buffer |= byte << Count;
            Count += 8;
        }
    }
    u32 Take(unsigned bits) {
        const u32 value = static_cast<u32>(Buffer & ((u64{1} << bits) - 1));
        Buffer >>= bits;
        Count -= bits;
        return value;
    }
    // Whether every bit taken so far came from the input.
    bool WithinInput() const { return Invented * 8 <= Count; }
};

struct HuffmanCode {
    // By the next TableBits bits: symbol << 4 | code length; 0 where the code is longer (or missing).
    u16 Table[1 << TableBits];
    u16 CountOfLength[MaxCodeBits + 1];
    u16 Symbols[LiteralLengthSymbols];   // ordered by code length, then symbol: the canonical order
};

// Builds the canonical code of these code lengths (0: the symbol is not used). A set of lengths must
// use up every code of its lengths: one that asks for more codes than there are cannot be decoded,
// and one that leaves codes unused is taken for damage too, as zlib takes it. Two exceptions, as
// DEFLATE encoders make them: no codes at all (a block without distances), and, when `oneAllowed`,
// a single code of one bit.
bool Build(HuffmanCode& code, const u8* lengths, unsigned symbols, bool oneAllowed = true) {
    for (u16& count : code.CountOfLength) count = 0;
    for (unsigned s = 0; s < symbols; ++s) ++code.CountOfLength[lengths[s]];
    code.CountOfLength[0] = 0;
    int left = 1;
    for (unsigned len = 1; len <= MaxCodeBits; ++len) {
        left = left * 2 - code.CountOfLength[len];
        if (left < 0) return false;
    }
    const bool single = code.CountOfLength[1] == 1 && left == 1 << (MaxCodeBits - 1);   // one code, one bit long
    if (left > 0 && left != (1 << MaxCodeBits) && !(oneAllowed && single)) return false;
    u16 offset[MaxCodeBits + 2];
    offset[1] = 0;
    for (unsigned len = 1; len <= MaxCodeBits; ++len) offset[len + 1] = static_cast<u16>(offset[len] + code.CountOfLength[len]);
    for (unsigned s = 0; s < symbols; ++s)
        if (lengths[s]) code.Symbols[offset[lengths[s]]++] = static_cast<u16>(s);

    for (u16& entry : code.Table) entry = 0;
    unsigned next = 0, index = 0;
    for (unsigned len = 1; len <= TableBits; ++len, next <<= 1) {
        for (unsigned n = code.CountOfLength[len]; n > 0; --n, ++next) {
            // Codes are sent from their most significant bit; the table is read from the least.
            unsigned reversed = 0;
            for (unsigned bit = 0; bit < len; ++bit) reversed |= ((next >> bit) & 1) << (len - 1 - bit);
            const u16 entry = static_cast<u16>(code.Symbols[index++] << 4 | len);
            for (unsigned i = reversed; i < (1u << TableBits); i += 1u << len) code.Table[i] = entry;
        }
    }
    return true;
}

// The next symbol, or -1 for a code the table does not have. Needs 15 bits in the reader.
int Decode(BitReader& in, const HuffmanCode& code) {
    const unsigned entry = code.Table[in.Buffer & ((1u << TableBits) - 1)];
    if (entry) {
        in.Take(entry & 15);
        return static_cast<int>(entry >> 4);
    }
    // A long code: walk the lengths, one bit at a time. first is the first code of each length,
    // index the place of its symbol.
    int value = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= MaxCodeBits; ++len) {
        value |= static_cast<int>(in.Take(1));
        const int count = code.CountOfLength[len];
        if (value - first < count) return code.Symbols[index + value - first];
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return -1;
}

void FixedCodes(HuffmanCode& literals, HuffmanCode& distances) {
    u8 lengths[LiteralLengthSymbols];
    for (unsigned s = 0; s < LiteralLengthSymbols; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    Build(literals, lengths, LiteralLengthSymbols);
    for (unsigned s = 0; s < DistanceSymbols; ++s) lengths[s] = 5;
    Build(distances, lengths, DistanceSymbols);
}

bool DynamicCodes(BitReader& in, HuffmanCode& literals, HuffmanCode& distances) {
    in.Fill();
    const unsigned literalCount = in.Take(5) + 257;
    const unsigned distanceCount = in.Take(5) + 1;
    const unsigned lengthCodeCount = in.Take(4) + 4;
    if (literalCount > 286 || distanceCount > 30) return false;
    u8 lengths[286 + 30];
    for (unsigned i = 0; i < 19; ++i) lengths[i] = 0;
    for (unsigned i = 0; i < lengthCodeCount; ++i) {
        in.Fill();
        lengths[CodeLengthOrder[i]] = static_cast<u8>(in.Take(3));
    }
    // The code-length code is built into the literal table, which it precedes.
    if (!Build(literals, lengths, 19, false)) return false;
    const unsigned total = literalCount + distanceCount;
    for (unsigned i = 0; i < total;) {
        in.Fill();
        const int symbol = Decode(in, literals);
        if (symbol < 0) return false;
        if (symbol < 16) {
            lengths[i++] = static_cast<u8>(symbol);
            continue;
        }
        u8 repeated = 0;
        unsigned times;
        if (symbol == 16) {
            if (i == 0) return false;
            repeated = lengths[i - 1];
            times = 3 + in.Take(2);
        } else if (symbol == 17) {
            times = 3 + in.Take(3);
        } else {
            times = 11 + in.Take(7);
        }
        if (times > total - i) return false;
        while (times--) lengths[i++] = repeated;
    }
    // Without the end-of-block code the block could not end.
    if (lengths[256] == 0) return false;
    return Build(literals, lengths, literalCount) && Build(distances, lengths + literalCount, distanceCount);
}

bool DecodeBlock(BitReader& in, const HuffmanCode& literals, const HuffmanCode& distances, u8* out, usize& at,
                 usize outSize) {
    for (;;) {
        in.Fill();
        int symbol = Decode(in, literals);
        if (symbol < 256) {
            if (symbol < 0 || at == outSize) return false;
            out[at++] = static_cast<u8>(symbol);
            continue;
        }
        if (symbol == 256) return true;
        // Lengths and distances come in groups of four and two codes that share a count of extra bits,
        // one more for each group; the first code of a group starts where the last one's range ends.
        symbol -= 257;
        if (symbol >= 29) return false;
        usize length = 258;
        if (symbol < 8) {
            length = 3 + static_cast<unsigned>(symbol);
        } else if (symbol < 28) {
            const unsigned extra = (static_cast<unsigned>(symbol) >> 2) - 1;
            length = ((4u + (symbol & 3)) << extra) + 3 + in.Take(extra);
        }
        symbol = Decode(in, distances);
        if (symbol < 0 || symbol >= 30) return false;
        usize distance = 1 + static_cast<unsigned>(symbol);
        if (symbol >= 4) {
            const unsigned extra = (static_cast<unsigned>(symbol) >> 1) - 1;
            distance = ((2u + (symbol & 1)) << extra) + 1 + in.Take(extra);
        }
        if (distance > at || length > outSize - at) return false;
        const u8* from = out + at - distance;
        u8* to = out + at;
        at += length;
        // Byte by byte: the source may overlap what is being written.
        for (usize i = 0; i < length; ++i) to[i] = from[i];
    }
}

}  // namespace

bool Inflate(const u8* in, usize inSize, u8* out, usize outSize) {
    BitReader bits{in, in + inSize};
    usize at = 0;
    HuffmanCode literals, distances;
    for (bool last = false; !last;) {
        bits.Fill();
        if (!bits.WithinInput()) return false;
        last = bits.Take(1);
        const unsigned type = bits.Take(2);
        if (type == 0) {
            // Stored: from the next whole byte, its length and the length's complement.
            bits.Take(bits.Count & 7);
            const u32 length = bits.Take(16);
            if (length != (bits.Take(16) ^ 0xffff) || length > outSize - at) return false;
            for (u32 i = 0; i < length; ++i) {
                bits.Fill();
                out[at++] = static_cast<u8>(bits.Take(8));
            }
        } else if (type == 1) {
            FixedCodes(literals, distances);
            if (!DecodeBlock(bits, literals, distances, out, at, outSize)) return false;
        } else if (type == 2) {
            if (!DynamicCodes(bits, literals, distances) || !DecodeBlock(bits, literals, distances, out, at, outSize))
                return false;
        } else {
            return false;
        }
    }
    return at == outSize && bits.WithinInput();
}

u32 Adler32(const u8* data, usize size) {
    constexpr u32 Modulus = 65521;
    u32 a = 1, b = 0;
    while (size > 0) {
        // The most bytes whose sums cannot overflow 32 bits before they are reduced.
        usize n = size < 5552 ? size : 5552;
        size -= n;
        while (n--) {
            a += *data++;
            b += a;
        }
        a %= Modulus;
        b %= Modulus;
    }
    return b << 16 | a;
}

}  // namespace loader
