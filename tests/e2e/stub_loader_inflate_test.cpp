// The packed Linux stub's loader inflates the real stub with a decoder of its own
// (stub/linux/loader/Inflate.cpp). Held to zlib here: it gives back what zlib deflated, at every
// level and strategy, and on damaged or cut data it says what zlib says, never reading or writing
// past its buffers (the buffers are exactly as large as the data, so the sanitizers see any stray
// access).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "stub/linux/loader/Inflate.h"
#include "support/TestSupport.h"
#include "support/ZlibReference.h"

using testing_support::RawDeflate;

namespace {

// The loader's decoder on a copy of `deflated` into exactly `size` bytes.
bool LoaderInflate(const std::string& deflated, size_t size, std::string& out) {
    const std::vector<uint8_t> in(deflated.begin(), deflated.end());
    std::vector<uint8_t> buffer(size);
    const bool ok = loader::Inflate(in.data(), in.size(), buffer.data(), buffer.size());
    out.assign(buffer.begin(), buffer.end());
    return ok;
}

// zlib's verdict on the same.
bool ZlibInflate(const std::string& deflated, size_t size, std::string& out) {
    return testing_support::RawInflateExactly(reinterpret_cast<const uint8_t*>(deflated.data()), deflated.size(), size,
                                              out);
}

uint32_t Next(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

struct Sample {
    const char* name;
    std::string bytes;
};

// Text with repeats near and far, noise that does not compress, long runs (matches that overlap
// themselves), a real program, and the smallest inputs.
std::vector<Sample> Samples() {
    std::string text;
    uint32_t x = 7;
    while (text.size() < 150000) text += "line " + std::to_string(Next(x) % 5000) + " of the sample, more or less\n";
    std::string noise(70000, '\0');
    for (char& c : noise) c = static_cast<char>(Next(x) >> 24);
    std::string runs;
    for (int i = 0; i < 200; ++i) runs += std::string(Next(x) % 700, static_cast<char>('a' + i % 3)) + "xyz";
    return {{"text", text},
            {"noise", noise},
            {"runs", runs},
            {"program", testing_support::ReadBytes(e2e::StubPath())},
            {"one byte", "Q"},
            {"empty", ""}};
}

TEST(StubLoaderInflate, GivesBackWhatZlibDeflatedAtEveryLevelAndStrategy) {
    struct Setting {
        int level, strategy;
    };
    const Setting settings[] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {6, Z_DEFAULT_STRATEGY},
                                {9, Z_DEFAULT_STRATEGY}, {6, Z_FILTERED},         {6, Z_HUFFMAN_ONLY},
                                {6, Z_RLE},              {6, Z_FIXED}};
    for (const Sample& sample : Samples()) {
        for (const Setting& setting : settings) {
            SCOPED_TRACE(std::string(sample.name) + ", level " + std::to_string(setting.level) + ", strategy " +
                         std::to_string(setting.strategy));
            const std::string deflated = RawDeflate(sample.bytes, setting.level, setting.strategy);
            std::string out;
            ASSERT_TRUE(LoaderInflate(deflated, sample.bytes.size(), out));
            EXPECT_TRUE(out == sample.bytes);
            // The size must be the one the stream makes: one byte less or more is damage.
            EXPECT_FALSE(LoaderInflate(deflated, sample.bytes.size() + 1, out));
            if (!sample.bytes.empty()) {
                EXPECT_FALSE(LoaderInflate(deflated, sample.bytes.size() - 1, out));
            }
        }
        const uint32_t reference = static_cast<uint32_t>(adler32(
            adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(sample.bytes.data()), static_cast<uInt>(sample.bytes.size())));
        EXPECT_EQ(loader::Adler32(reinterpret_cast<const uint8_t*>(sample.bytes.data()), sample.bytes.size()), reference)
            << sample.name;
    }
}

// Every cut is refused; changed bytes anywhere (block headers, code tables, codes, stored lengths)
// get zlib's verdict, and zlib's bytes when both take the stream.
TEST(StubLoaderInflate, DamagedOrCutDataGetsZlibsVerdict) {
    const std::vector<Sample> samples = Samples();
    struct Stream {
        std::string deflated;
        size_t size;
    };
    std::vector<Stream> streams;
    for (int s : {0, 2}) {   // text and runs: dynamic, fixed and stored blocks
        const std::string part = samples[static_cast<size_t>(s)].bytes.substr(0, 20000);
        streams.push_back({RawDeflate(part, 9), part.size()});
        streams.push_back({RawDeflate(part, 6, Z_FIXED), part.size()});
        streams.push_back({RawDeflate(part, 0), part.size()});
    }
    // A handful of hand-made streams for the refusals zlib names.
    const Stream made[] = {
        {std::string("\x03\x00", 2), 0},                       // empty fixed block: fine
        {std::string("\x01\x00\x00\xff\xff", 5), 0},           // empty stored block: fine
        {std::string("\x01\x01\x00\xff\xff", 5), 0},           // stored length and complement disagree
        {std::string("\x07\x00", 2), 0},                       // block type 3
        {std::string("\x03\x02\x00", 3), 3},                   // fixed: a match before any byte was made
        {std::string("\xfd\xff\xff\xff\xff", 5), 10},          // dynamic: 288 literal codes asked for
        // Dynamic blocks making "A" whose one distance code is 1 bit long (fine) or 2 (codes left unused).
        {std::string("\x05\xc0\x81\x00\x00\x00\x00\x80\x20\xb6\xfc\xa5\x4a", 13), 1},
        {std::string("\x05\xc0\x81\x00\x00\x00\x00\x80\x20\xb6\xfc\xa5\x5a", 13), 1},
    };
    for (const Stream& stream : made) streams.push_back(stream);

    uint32_t x = 99;
    int compared = 0, refused = 0;
    for (const Stream& stream : streams) {
        std::string mine, zlibs;
        const bool whole = ZlibInflate(stream.deflated, stream.size, zlibs);
        EXPECT_EQ(LoaderInflate(stream.deflated, stream.size, mine), whole) << "a stream of " << stream.deflated.size() << " bytes";
        for (size_t cut = 0; cut < stream.deflated.size(); cut += 1 + stream.deflated.size() / 300) {
            EXPECT_FALSE(LoaderInflate(stream.deflated.substr(0, cut), stream.size, mine)) << "cut at " << cut;
        }
        for (int round = 0; round < 400; ++round) {
            std::string damaged = stream.deflated;
            // Mostly early bytes, where the block headers and code tables are.
            const int changes = 1 + static_cast<int>(Next(x) % 3);
            for (int c = 0; c < changes && !damaged.empty(); ++c) {
                const size_t limit = round % 2 ? damaged.size() : std::min<size_t>(damaged.size(), 64);
                damaged[Next(x) % limit] ^= static_cast<char>(1 + Next(x) % 255);
            }
            const bool expected = ZlibInflate(damaged, stream.size, zlibs);
            const bool got = LoaderInflate(damaged, stream.size, mine);
            ASSERT_EQ(got, expected) << "round " << round << " of a stream of " << stream.deflated.size() << " bytes";
            if (got) {
                EXPECT_TRUE(mine == zlibs);
            }
            ++compared;
            refused += !got;
        }
    }
    // Most changes must have been refused, or the comparisons above said little.
    EXPECT_GT(refused, compared / 2);
}

}  // namespace
