// A small LZMA decoder for the loader: the whole stream at once into a buffer of known size, which is
// also the dictionary. It is built without a C library, so it keeps to plain loops and the stack.
//
// LZMA codes every decision as one bit with an adaptive probability, through a range coder: a
// literal or a match; for a match, a new distance or one of the last four again; a length; a
// distance. The probabilities are chosen by a state that remembers the kinds of the last few
// packets, by the low bits of the position (pb for packets, lp for literals) and, for literals, by
// the high bits (lc) of the byte before.
#include "stub/linux/loader/Lzma.h"

namespace loader {

namespace {

// Probabilities are 11-bit fractions of one, starting at one half; each bit moves its probability a
// 32nd of the way toward what it was.
constexpr unsigned ProbabilityBits = 11;
constexpr u32 ProbabilityOne = 1u << ProbabilityBits;
constexpr unsigned AdaptShift = 5;
// Below this the range is widened by one byte of input.
constexpr u32 RangeTop = 1u << 24;

// States 0 to 6 follow a literal, 7 to 11 a match, a repeated match or a repeated byte.
constexpr unsigned States = 12;
constexpr unsigned LiteralStates = 7;
constexpr unsigned MaxPositionStates = 1 << 4;   // pb is at most 4

// A length coder: two choices, then a 3-bit tree per position state for lengths 2 to 9 or 10 to 17,
// or an 8-bit tree for 18 to 273.
constexpr unsigned LengthChoice = 0, LengthChoice2 = 1, LengthLow = 2, LengthMiddle = LengthLow + MaxPositionStates * 8,
                   LengthHigh = LengthMiddle + MaxPositionStates * 8, LengthCoderSize = LengthHigh + 256;
constexpr u32 MinMatch = 2;

// Where each group of probabilities lies in the one table. Trees are indexed from 1, so each tree of
// n bits takes 1 << n places.
constexpr unsigned IsMatch = 0;                                   // [state][position state]
constexpr unsigned IsRepeat = IsMatch + States * MaxPositionStates;   // [state]
constexpr unsigned IsRepeat0 = IsRepeat + States;                   // [state]
constexpr unsigned IsRepeat1 = IsRepeat0 + States;                  // [state]
constexpr unsigned IsRepeat2 = IsRepeat1 + States;                  // [state]
constexpr unsigned IsRepeat0Long = IsRepeat2 + States;              // [state][position state]
constexpr unsigned DistanceSlot = IsRepeat0Long + States * MaxPositionStates;   // [length 2, 3, 4, 5+][6-bit tree]
// The reversed trees of the low bits of distances in slots 4 to 13, placed so that each starts where
// its slot's first distance minus the slot falls: 115 places in all.
constexpr unsigned DistanceLow = DistanceSlot + 4 * 64;
constexpr unsigned DistanceAlign = DistanceLow + 115;              // the last 4 bits of longer ones
constexpr unsigned MatchLength = DistanceAlign + 16;
constexpr unsigned RepeatLength = MatchLength + LengthCoderSize;
constexpr unsigned Literal = RepeatLength + LengthCoderSize;         // 0x300 per literal context
constexpr unsigned LiteralCoderSize = 0x300;
constexpr unsigned MaxLiteralContexts = 1 << 4;                      // lc + lp is at most 4
constexpr unsigned ProbabilityCount = Literal + LiteralCoderSize * MaxLiteralContexts;

// The range decoder. Past the end of the input it takes zero bytes and says so in Short, so decoding
// never reads outside the input; the caller checks it. It reads the next byte as soon as the range
// narrows, so at the end of a sound stream it has read the last byte too.
struct RangeDecoder {
    const u8* Next;
    const u8* End;
    u32 Range = 0xffffffff;
    u32 Code = 0;
    bool Short = false;

    u32 Byte() {
        if (Next < End) return *Next++;
        Short = true;
        return 0;
    }
    void Normalize() {
        if (Range < RangeTop) {
            Range <<= 8;
            Code = Code << 8 | Byte();
        }
    }
    __attribute__((always_inline)) unsigned Bit(u16& probability) {
        const u32 bound = (Range >> ProbabilityBits) * probability;
        unsigned bit;
        if (Code < bound) {
            Range = bound;
            probability = static_cast<u16>(probability + ((ProbabilityOne - probability) >> AdaptShift));
            bit = 0;
        } else {
            Range -= bound;
            Code -= bound;
            probability = static_cast<u16>(probability - (probability >> AdaptShift));
            bit = 1;
        }
        Normalize();
        return bit;
    }
    // `count` bits of even odds, most significant first. Subtracting first and taking the sign keeps
    // the arithmetic of damaged data (a code not below the range) the same as other decoders'.
    u32 Direct(unsigned count) {
        u32 value = 0;
        while (count--) {
            Range >>= 1;
            Code -= Range;
            const u32 below = 0u - (Code >> 31);   // all ones when the code was below the half: a 0
            Code += Range & below;
            value = value << 1 | (below + 1);
            Normalize();
        }
        return value;
    }
    // A symbol of `bits` bits through a tree of probabilities, most significant bit first.
    unsigned Tree(u16* probabilities, unsigned bits) {
        unsigned node = 1;
        for (unsigned i = 0; i < bits; ++i) node = node << 1 | Bit(probabilities[node]);
        return node - (1u << bits);
    }
    // The same with the bits least significant first.
    unsigned ReverseTree(u16* probabilities, unsigned bits) {
        unsigned node = 1, value = 0;
        for (unsigned i = 0; i < bits; ++i) {
            const unsigned bit = Bit(probabilities[node]);
            node = node << 1 | bit;
            value |= bit << i;
        }
        return value;
    }
};

// A length less MinMatch: 0 to 271.
u32 DecodeLength(RangeDecoder& rc, u16* coder, unsigned positionState) {
    if (!rc.Bit(coder[LengthChoice])) return rc.Tree(coder + LengthLow + positionState * 8, 3);
    if (!rc.Bit(coder[LengthChoice2])) return 8 + rc.Tree(coder + LengthMiddle + positionState * 8, 3);
    return 16 + rc.Tree(coder + LengthHigh, 8);
}

// A distance less one. Its slot (6 bits, by the length) gives the top two bits and the count of the
// others; slots 0 to 3 are the distance itself. The low bits of slots up to 13 have probabilities of
// their own; longer ones send their middle bits at even odds and the last four through one tree.
u32 DecodeDistance(RangeDecoder& rc, u16* probabilities, u32 length) {
    const unsigned slot = rc.Tree(probabilities + DistanceSlot + (length < 3 ? length : 3) * 64, 6);
    if (slot < 4) return slot;
    const unsigned bits = (slot >> 1) - 1;
    const u32 distance = (2u | (slot & 1)) << bits;
    if (slot < 14) return distance + rc.ReverseTree(probabilities + DistanceLow + distance - slot, bits);
    return distance + (rc.Direct(bits - 4) << 4) + rc.ReverseTree(probabilities + DistanceAlign, 4);
}

}  // namespace

bool DecodeLzma(const u8* in, usize inSize, u8* out, usize outSize) {
    if (inSize == 0 || in[0] >= 9 * 5 * 5) return false;
    const unsigned lc = in[0] % 9, lp = in[0] / 9 % 5, pb = in[0] / 45;
    if (lc + lp > 4) return false;
    const usize positionMask = (usize{1} << pb) - 1, literalPositionMask = (usize{1} << lp) - 1;

    u16 probabilities[ProbabilityCount];
    for (u16& probability : probabilities) probability = ProbabilityOne / 2;
    RangeDecoder rc{in + 1, in + inSize};
    // The encoder's first byte is always zero.
    if (rc.Byte() != 0) return false;
    for (int i = 0; i < 4; ++i) rc.Code = rc.Code << 8 | rc.Byte();

    u32 repeats[4] = {0, 0, 0, 0};   // the last four distances, less one, latest first
    unsigned state = 0;
    usize at = 0;
    while (at < outSize) {
        if (rc.Short) return false;
        const unsigned positionState = static_cast<unsigned>(at & positionMask);
        if (!rc.Bit(probabilities[IsMatch + state * MaxPositionStates + positionState])) {
            const unsigned previous = at ? out[at - 1] : 0;
            u16* coder = probabilities + Literal +
                         LiteralCoderSize * (((at & literalPositionMask) << lc) + (previous >> (8 - lc)));
            unsigned symbol = 1;
            if (state >= LiteralStates) {
                // Right after a match the byte at its distance predicts this one: its bits choose the
                // probabilities for as long as they agree with the bits decoded. That distance was
                // checked against the position when the match was made.
                unsigned match = out[at - repeats[0] - 1];
                do {
                    const unsigned matchBit = (match >> 7) & 1;
                    match <<= 1;
                    const unsigned bit = rc.Bit(coder[0x100 + (matchBit << 8) + symbol]);
                    symbol = symbol << 1 | bit;
                    if (bit != matchBit) break;
                } while (symbol < 0x100);
            }
            while (symbol < 0x100) symbol = symbol << 1 | rc.Bit(coder[symbol]);
            out[at++] = static_cast<u8>(symbol);
            state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
            continue;
        }
        u32 length;
        if (!rc.Bit(probabilities[IsRepeat + state])) {
            repeats[3] = repeats[2];
            repeats[2] = repeats[1];
            repeats[1] = repeats[0];
            length = DecodeLength(rc, probabilities + MatchLength, positionState);
            state = state < LiteralStates ? 7 : 10;
            repeats[0] = DecodeDistance(rc, probabilities, length);
            // The end marker: here the size says where the data ends, so it has no place.
            if (repeats[0] == 0xffffffff) return false;
        } else {
            if (!rc.Bit(probabilities[IsRepeat0 + state])) {
                if (!rc.Bit(probabilities[IsRepeat0Long + state * MaxPositionStates + positionState])) {
                    // One byte from the last distance.
                    if (repeats[0] >= at) return false;
                    out[at] = out[at - repeats[0] - 1];
                    ++at;
                    state = state < LiteralStates ? 9 : 11;
                    continue;
                }
            } else {
                u32 distance;
                if (!rc.Bit(probabilities[IsRepeat1 + state])) {
                    distance = repeats[1];
                } else {
                    if (!rc.Bit(probabilities[IsRepeat2 + state])) {
                        distance = repeats[2];
                    } else {
                        distance = repeats[3];
                        repeats[3] = repeats[2];
                    }
                    repeats[2] = repeats[1];
                }
                repeats[1] = repeats[0];
                repeats[0] = distance;
            }
            length = DecodeLength(rc, probabilities + RepeatLength, positionState);
            state = state < LiteralStates ? 8 : 11;
        }
        length += MinMatch;
        if (repeats[0] >= at || length > outSize - at) return false;
        const u8* from = out + at - repeats[0] - 1;
        u8* to = out + at;
        at += length;
        // Byte by byte: the source may overlap what is being written.
        for (u32 i = 0; i < length; ++i) to[i] = from[i];
    }
    return rc.Code == 0 && !rc.Short && rc.Next == rc.End;
}

}  // namespace loader
