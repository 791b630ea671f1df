// The packed Linux stub's loader decodes the real stub with an LZMA decoder of its own and undoes the
// branch filter the packer ran over it (stub/linux/loader). Held to liblzma here: it gives back what
// liblzma packed, with every filter and with the settings that change how the data is coded, and on
// damaged or cut data it says what liblzma says, never reading or writing past its buffers (the
// buffers are exactly as large as the data, so the sanitizers see any stray access).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "stub/linux/loader/Adler32.h"
#include "stub/linux/loader/Branches.h"
#include "stub/linux/loader/Lzma.h"
#include "support/LzmaReference.h"
#include "support/TestSupport.h"

using testing_support::BranchFilter;
using testing_support::LzmaSettings;
using testing_support::RawLzma;

namespace {

// The loader's decoder on a copy of `packed` into exactly `size` bytes, then the filter undone as the
// loader undoes it.
bool LoaderDecode(const std::string& packed, BranchFilter filter, size_t size, std::string& out) {
    const std::vector<uint8_t> in(packed.begin(), packed.end());
    std::vector<uint8_t> buffer(size);
    const bool ok = loader::DecodeLzma(in.data(), in.size(), buffer.data(), buffer.size());
    if (ok && filter == BranchFilter::X86) loader::UndoX86Branches(buffer.data(), buffer.size());
    if (ok && filter == BranchFilter::Arm64) loader::UndoArm64Branches(buffer.data(), buffer.size());
    out.assign(buffer.begin(), buffer.end());
    return ok;
}

// liblzma's verdict on the same.
bool LiblzmaDecode(const std::string& packed, BranchFilter filter, size_t size, std::string& out) {
    return testing_support::RawUnlzmaExactly(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), filter,
                                             size, out);
}

const char* Name(BranchFilter filter) {
    return filter == BranchFilter::X86 ? "x86" : filter == BranchFilter::Arm64 ? "ARM64" : "no filter";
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
// themselves), bytes thick with what the branch filters look for (x86 call and jump opcodes with
// operands ending in sign bytes, at every spacing; ARM64 BL and ADRP words, near and far), and the
// smallest inputs.
std::vector<Sample> Samples() {
    uint32_t x = 7;
    std::string text;
    while (text.size() < 60000) text += "line " + std::to_string(Next(x) % 5000) + " of the sample, more or less\n";
    std::string noise(30000, '\0');
    for (char& c : noise) c = static_cast<char>(Next(x) >> 24);
    std::string runs;
    for (int i = 0; i < 200; ++i) runs += std::string(Next(x) % 700, static_cast<char>('a' + i % 3)) + "xyz";
    std::string x86(40000, '\0');
    const char x86Bytes[] = {'\xe8', '\xe9', '\x00', '\xff', '\x48', '\x8b', '\x01', '\xfe'};
    for (char& c : x86) c = x86Bytes[Next(x) % 8];
    std::string arm64;
    while (arm64.size() < 40000) {
        const uint32_t r = Next(x);
        uint32_t word = Next(x);
        if (r % 4 == 0) word = 0x94000000 | (word & 0x03ffffff);                       // BL
        if (r % 4 == 1) word = 0x90000000 | (word & 0x60ffffff);                       // ADRP, any reach
        if (r % 4 == 2) word = 0x90000000 | (word & 0x6000001f) | (r & 0x1c0000) << 3;   // ADRP, near
        for (int i = 0; i < 4; ++i) arm64 += static_cast<char>(word >> (8 * i));
    }
    return {{"text", text},     {"noise", noise},    {"runs", runs},       {"x86 branches", x86},
            {"ARM64 branches", arm64}, {"one byte", "Q"}, {"empty", ""}};
}

TEST(StubLoaderLzma, GivesBackWhatLiblzmaPackedWithEveryFilterAndSetting) {
    // Two of the settings the packer chooses among (byte context, position context), the extremes of
    // the context bits, and the fast
    // mode of a low preset (other matches chosen, short ones mostly).
    const LzmaSettings settings[] = {{3, 0, 2, 9, true}, {0, 2, 2, 9, true}, {4, 0, 4, 6, false}, {1, 3, 0, 1, false}};
    for (const Sample& sample : Samples()) {
        for (BranchFilter filter : {BranchFilter::None, BranchFilter::X86, BranchFilter::Arm64}) {
            for (const LzmaSettings& s : settings) {
                SCOPED_TRACE(std::string(sample.name) + ", " + Name(filter) + ", lc " + std::to_string(s.Lc) + " lp " +
                             std::to_string(s.Lp) + " pb " + std::to_string(s.Pb) + " preset " + std::to_string(s.Preset));
                const std::string packed = RawLzma(sample.bytes, filter, s);
                std::string out;
                ASSERT_TRUE(LoaderDecode(packed, filter, sample.bytes.size(), out));
                EXPECT_TRUE(out == sample.bytes);
                // Another size gets liblzma's verdict. One byte more may be taken: a stream whose coder
                // has come to rest decodes zero bits at no cost, which is why the payload keeps a check.
                for (size_t size : {sample.bytes.size() + 1, sample.bytes.size() - 1}) {
                    if (size > sample.bytes.size() + 1) continue;
                    std::string theirs;
                    const bool taken = LiblzmaDecode(packed, filter, size, theirs);
                    EXPECT_EQ(LoaderDecode(packed, filter, size, out), taken) << size;
                    if (taken) {
                        EXPECT_TRUE(out == theirs) << size;
                    }
                }
            }
        }
        const uint32_t reference = static_cast<uint32_t>(adler32(
            adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(sample.bytes.data()), static_cast<uInt>(sample.bytes.size())));
        EXPECT_EQ(loader::Adler32(reinterpret_cast<const uint8_t*>(sample.bytes.data()), sample.bytes.size()), reference)
            << sample.name;
    }
}

// The real programs, with their processor's filter as the packer runs it: the filter must have
// changed many branches, or the comparison says little about it.
TEST(StubLoaderLzma, GivesBackEveryStubProgram) {
    for (const e2e::LinuxStub& stub : e2e::LinuxStubs()) {
        if (stub.Unpacked.empty()) continue;
        SCOPED_TRACE(stub.System);
        const std::string program = testing_support::ReadBytes(stub.Unpacked);
        const BranchFilter filter = stub.System == "linux-arm64" ? BranchFilter::Arm64 : BranchFilter::X86;
        const LzmaSettings settings = filter == BranchFilter::Arm64 ? LzmaSettings{0, 2, 2} : LzmaSettings{3, 0, 2};
        const std::string packed = RawLzma(program, filter, settings);
        std::string out;
        ASSERT_TRUE(LoaderDecode(packed, filter, program.size(), out));
        EXPECT_TRUE(out == program);
        ASSERT_TRUE(LoaderDecode(packed, BranchFilter::None, program.size(), out));
        size_t changed = 0;
        for (size_t i = 0; i < program.size(); ++i) changed += out[i] != program[i];
        EXPECT_GT(changed, program.size() / 100);
    }
}

// Every cut is refused; changed bytes anywhere (the properties, the first bytes of the range coder,
// the coded data) get liblzma's verdict, and liblzma's bytes when both take the stream.
TEST(StubLoaderLzma, DamagedOrCutDataGetsLiblzmasVerdict) {
    const std::vector<Sample> samples = Samples();
    struct Stream {
        const char* name;
        std::string packed;
        BranchFilter filter;
        size_t size;
    };
    std::vector<Stream> streams;
    const std::string text = samples[0].bytes.substr(0, 20000), runs = samples[2].bytes.substr(0, 20000);
    const std::string x86 = samples[3].bytes.substr(0, 20000), arm64 = samples[4].bytes.substr(0, 20000);
    streams.push_back({"text", RawLzma(text, BranchFilter::None), BranchFilter::None, text.size()});
    streams.push_back({"runs", RawLzma(runs, BranchFilter::X86, {1, 3, 0, 1, false}), BranchFilter::X86, runs.size()});
    streams.push_back({"x86", RawLzma(x86, BranchFilter::X86), BranchFilter::X86, x86.size()});
    streams.push_back({"ARM64", RawLzma(arm64, BranchFilter::Arm64, {0, 2, 2}), BranchFilter::Arm64, arm64.size()});
    const size_t sound = streams.size();

    // Streams liblzma names as refused, or as taken, by hand.
    const std::string a = RawLzma("A", BranchFilter::None);   // the properties byte 0x5d, then 00 ...
    const std::string withMarker = RawLzma(text, BranchFilter::None, {3, 0, 2, 6, false, true});
    struct Made {
        const char* name;
        std::string packed;
        size_t size;
        bool taken;
    };
    const Made made[] = {
        {"nothing at all", "", 0, false},
        {"only properties", "\x5d", 0, false},
        {"empty, as packed", RawLzma("", BranchFilter::None), 0, true},
        {"properties past the last (225)", "\xe1" + a.substr(1), 1, false},
        {"lc 4 with lp 1", "\x0d" + a.substr(1), 1, false},
        {"lc 0, lp 4, pb 4: the most position bits", RawLzma("AB", BranchFilter::None, {0, 4, 4, 6, false}), 2, true},
        {"first byte of the range coder not zero", a.substr(0, 1) + "\x01" + a.substr(2), 1, false},
        {"a byte left over", a + std::string(1, '\0'), 1, false},
        {"an end marker after the data", withMarker, text.size(), false},
    };
    for (const Made& m : made) {
        std::string mine, theirs;
        EXPECT_EQ(LiblzmaDecode(m.packed, BranchFilter::None, m.size, theirs), m.taken) << m.name;
        EXPECT_EQ(LoaderDecode(m.packed, BranchFilter::None, m.size, mine), m.taken) << m.name;
        if (m.taken) {
            EXPECT_TRUE(mine == theirs) << m.name;
        }
    }

    uint32_t x = 99;
    int compared = 0, refused = 0;
    for (size_t s = 0; s < sound; ++s) {
        const Stream& stream = streams[s];
        SCOPED_TRACE(stream.name);
        std::string mine, theirs;
        for (size_t cut = 0; cut < stream.packed.size(); cut += 1 + stream.packed.size() / 300) {
            EXPECT_FALSE(LoaderDecode(stream.packed.substr(0, cut), stream.filter, stream.size, mine)) << "cut at " << cut;
        }
        EXPECT_FALSE(LoaderDecode(stream.packed.substr(0, stream.packed.size() - 1), stream.filter, stream.size, mine));
        for (int round = 0; round < 400; ++round) {
            std::string damaged = stream.packed;
            // Half the rounds in the first bytes, where the properties and the coder's start are.
            const int changes = 1 + static_cast<int>(Next(x) % 3);
            for (int c = 0; c < changes; ++c) {
                const size_t limit = round % 2 ? damaged.size() : std::min<size_t>(damaged.size(), 16);
                damaged[Next(x) % limit] ^= static_cast<char>(1 + Next(x) % 255);
            }
            const bool expected = LiblzmaDecode(damaged, stream.filter, stream.size, theirs);
            const bool got = LoaderDecode(damaged, stream.filter, stream.size, mine);
            ASSERT_EQ(got, expected) << "round " << round;
            if (got) {
                EXPECT_TRUE(mine == theirs) << "round " << round;
            }
            ++compared;
            refused += !got;
        }
    }
    // Most changes must have been refused, or the comparisons above said little.
    EXPECT_GT(refused, compared / 2);
}

}  // namespace
