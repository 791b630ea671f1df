// The engine's own deflate decoder against zlib's encoder: every block kind, input cut anywhere, output
// in small pieces, and data that breaks the format.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "engine/extract/CVDeflateDecoder.h"
#include "support/ZlibReference.h"

namespace {

using TResult = TCVDeflateDecoder::TResult;

using testing_support::RawDeflate;

struct TDecoded {
    std::string Output;
    TResult Last = TResult::NeedInput;
};

// Feeds Stored in pieces of InputPiece bytes and collects everything made.
TDecoded Decode(const std::string& stored, size_t inputPiece, size_t outputPiece = size_t(1) << 20) {
    TCVDeflateDecoder decoder(outputPiece);
    TDecoded result;
    for (size_t at = 0; at < stored.size() || at == 0;) {
        const size_t n = std::min(inputPiece, stored.size() - at);
        decoder.Feed(reinterpret_cast<const uint8_t*>(stored.data()) + at, n, at + n == stored.size());
        at += n;
        for (;;) {
            result.Last = decoder.Decode();
            if (result.Last == TResult::Damaged) return result;
            result.Output.append(reinterpret_cast<const char*>(decoder.Output()), decoder.OutputSize());
            if (result.Last == TResult::End) return result;
            if (result.Last == TResult::NeedInput) break;
        }
        if (n == 0) break;
    }
    return result;
}

// Text with long and short repeats, runs, and bytes that do not compress.
std::string Sample(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    static const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta ", "eta, "};
    std::string out;
    while (out.size() < size) {
        switch (rng() % 8) {
        case 0: out.append(rng() % 300, static_cast<char>(rng())); break;
        case 1: for (int i = rng() % 200; i > 0; --i) out.push_back(static_cast<char>(rng())); break;
        default: out += words[rng() % 7];
        }
    }
    out.resize(size);
    return out;
}

TEST(DeflateDecoder, DecodesWhatZlibWritesInAnyPieces) {
    struct Case {
        const char* what;
        int level;
        int strategy;
    };
    const Case cases[] = {
        {"stored blocks", 0, Z_DEFAULT_STRATEGY},  {"fast", 1, Z_DEFAULT_STRATEGY},
        {"dynamic codes", 9, Z_DEFAULT_STRATEGY},  {"fixed codes", 6, Z_FIXED},
        {"literals only", 6, Z_HUFFMAN_ONLY},      {"runs", 6, Z_RLE},
    };
    const std::string data = Sample(700000, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stored = RawDeflate(data, c.level, c.strategy);
        for (size_t piece : {size_t(1) << 20, size_t(4093), size_t(7), size_t(1)}) {
            if (piece == 1 && stored.size() > 200000) continue;
            SCOPED_TRACE(piece);
            const TDecoded got = Decode(stored, piece, 40000);
            EXPECT_EQ(got.Last, TResult::End);
            EXPECT_TRUE(got.Output == data) << got.Output.size() << " of " << data.size();
        }
    }
    // The smallest streams: nothing at all, and one byte.
    for (const std::string& small : {std::string(), std::string("x")}) {
        const TDecoded got = Decode(RawDeflate(small), 1);
        EXPECT_EQ(got.Last, TResult::End);
        EXPECT_EQ(got.Output, small);
    }
}

// Bits as deflate packs them: values from their lowest bit, Huffman codes from their highest.
struct TBitWriter {
    std::string Bytes;
    unsigned Used = 8;
    void Put(uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            if (Used == 8) Bytes.push_back('\0'), Used = 0;
            Bytes.back() = static_cast<char>(Bytes.back() | (((value >> i) & 1) << Used++));
        }
    }
    void Code(uint32_t code, unsigned length) {
        for (unsigned i = length; i-- > 0;) Put((code >> i) & 1, 1);
    }
};

// A dynamic block whose literals are 'a' and 'b' only: the end code has no length.
std::string DynamicBlockWithoutEnd() {
    TBitWriter w;
    w.Put(1, 1), w.Put(2, 2);                  // the last block, dynamic
    w.Put(0, 5), w.Put(0, 5), w.Put(14, 4);    // 257 literal codes, 1 distance, 18 code length codes
    // Code lengths of the code length alphabet in its order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1:
    // 18 gets one bit (code 0), 0 and 1 two bits each (codes 10 and 11).
    const unsigned order[18] = {0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    for (unsigned length : order) w.Put(length, 3);
    w.Code(0, 1), w.Put(86, 7);                // 97 zeros
    w.Code(3, 2), w.Code(3, 2);                // 'a' and 'b' one bit each
    w.Code(0, 1), w.Put(127, 7);               // 138 zeros
    w.Code(0, 1), w.Put(9, 7);                 // 20 zeros: the end code (256) among them
    w.Code(3, 2);                              // the one distance
    w.Put(0, 16);
    return w.Bytes;
}

TEST(DeflateDecoder, CutDataNeverEndsAndBadDataIsDamaged) {
    const std::string data = Sample(100000, 5);
    const std::string stored = RawDeflate(data, 9);
    for (size_t keep : {size_t(0), size_t(1), size_t(2), size_t(40), stored.size() / 2, stored.size() - 1}) {
        SCOPED_TRACE(keep);
        const TDecoded got = Decode(stored.substr(0, keep), 1000);
        EXPECT_EQ(got.Last, TResult::NeedInput);
        EXPECT_EQ(got.Output, data.substr(0, got.Output.size()));
    }

    struct Case {
        const char* what;
        std::string stored;
    };
    const Case cases[] = {
        {"block type 3", std::string("\x07", 1)},
        {"stored length and its complement disagree", std::string("\x01\x05\x00\xFA\xFE" "abcde", 10)},
        // A fixed block whose first code is a match: there is nothing yet to copy from.
        {"a distance before the start", std::string("\x03\x02\x00", 3)},
        {"a dynamic block without an end code", DynamicBlockWithoutEnd()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Decode(c.stored, 64).Last, TResult::Damaged);
    }
}

// Noise never reads or writes out of bounds (the sanitizers watch) and always comes to an end.
TEST(DeflateDecoder, NoiseEndsCleanly) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        std::string noise(1 + rng() % 3000, '\0');
        for (char& ch : noise) ch = static_cast<char>(rng());
        const TDecoded got = Decode(noise, 1 + rng() % 512, 1000);
        EXPECT_LE(got.Output.size(), noise.size() * 258 * 8);
    }
}

}  // namespace
