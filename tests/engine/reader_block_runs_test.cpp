// Entries written as stand-alone blocks, with the table of where the blocks start: the table is read
// only when it agrees with the entry, the runs are inflated side by side and come out in order with
// the entry's CRC-32, and a damaged run or a table that lies fails the entry without leaving anything
// under its name.
#include "process_test_support.h"

#include <random>

#include "engine/add/CVBlockDeflate.h"
#include "engine/extract/CVBlockInflate.h"
#include "engine/format/CVBlockTable.h"

using namespace process_tests;

namespace {

// Compressible, but not trivially: words in a random order, with a random number now and then.
std::string NoisyText(size_t n, uint32_t seed) {
    static const char* const words[] = {"block ", "stream ", "entry ", "run ", "table\n", "core ", "zip "};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < n) {
        text += words[random() % 7];
        if (random() % 5 == 0) text += std::to_string(random() % 100000) + " ";
    }
    text.resize(n);
    return text;
}

std::string Varint(uint64_t value) {
    std::string out;
    for (; value >= 0x80; value >>= 7) out += static_cast<char>(value | 0x80);
    return out + static_cast<char>(value);
}

// The field's data: format 1, the run size, the stored size of every run but the last.
std::string TableData(uint64_t runSize, const std::vector<int64_t>& stored) {
    std::string data = "\x01" + Varint(runSize);
    for (size_t i = 0; i + 1 < stored.size(); ++i) data += Varint(static_cast<uint64_t>(stored[i]));
    return data;
}

std::string TableField(const std::string& data) {
    return testing_support::Le16(CVBlockTableExtraID) + testing_support::Le16(static_cast<uint16_t>(data.size())) + data;
}

TCVExtraFields Fields(const std::string& data) {
    return {MakeExtraField(CVBlockTableExtraID, std::vector<uint8_t>(data.begin(), data.end()))};
}

// `data` cut into blocks of `block` bytes, each deflated on its own and joined as the maker joins them.
struct Runs {
    std::string Stored;
    std::vector<int64_t> Sizes;
};
Runs StandAloneBlocks(const std::string& data, size_t block) {
    Runs runs;
    std::vector<uint8_t> out;
    for (size_t at = 0; at < data.size(); at += block) {
        const size_t n = std::min(block, data.size() - at);
        DeflateBlock(reinterpret_cast<const uint8_t*>(data.data() + at), n, nullptr, 0, 6, at + n == data.size(), out);
        runs.Stored.append(out.begin(), out.end());
        runs.Sizes.push_back(static_cast<int64_t>(out.size()));
    }
    return runs;
}

constexpr size_t Block = 256 * 1024;

TEST(BlockTable, ReadOnlyWhenItAgreesWithTheEntry) {
    // An entry of 3000 bytes stored in 1000: runs of 1024, 1024 and 952 bytes.
    struct Case {
        const char* what;
        std::string data;
        bool taken;
        int64_t storedSize = 1000;
    };
    const std::string good = TableData(1024, {300, 300, 400});
    const Case cases[] = {
        {"agrees", good, true},
        {"another format", "\x02" + good.substr(1), false},
        {"run size 0", "\x01" + Varint(0), false},
        {"one run only", "\x01" + Varint(3000), false},
        {"a run size stored too few", "\x01" + Varint(1024) + Varint(300), false},
        {"a run size stored too many", good + Varint(100), false},
        {"a run of nothing", TableData(1024, {0, 300, 700}), false},
        {"runs covering the whole stored length, leaving none for the last", TableData(1024, {600, 400, 0}), false},
        {"cut inside a number", good + "\x80", false},
        {"a number past 63 bits", "\x01" + std::string(9, '\xFF') + "\x01", false},
        {"a run far larger than deflate makes of it", TableData(512, {5000, 1, 1, 1, 1, 1}), false, 5005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto table = ReadBlockTable(Fields(c.data), c.storedSize, 3000);
        ASSERT_EQ(table.has_value(), c.taken);
        if (c.taken) {
            EXPECT_EQ(table->RunSize, 1024);
            EXPECT_EQ(table->Stored, (std::vector<int64_t>{300, 300, 400}));
        }
    }
    EXPECT_FALSE(ReadBlockTable({}, 1000, 3000)) << "no field";
    EXPECT_FALSE(ReadBlockTable(Fields(good), 1000, 3100)) << "and the size exactly";
    EXPECT_FALSE(ReadBlockTable(Fields(TableData(1 << 20, {10, 10})), 1000, 3 << 20))
        << "runs of a mebibyte from ten bytes each, more than deflate can make of them";
}

TEST(BlockTable, BlocksAreJoinedIntoRunsOnlyWhenTheFieldWouldGrowTooLarge) {
    // A few blocks: one run each; the data's layout is pinned as other programs may read it.
    const auto small = MakeBlockTableField(1572864, {700000, 650000, 10});
    ASSERT_TRUE(small);
    const std::string expect = TableData(1572864, {700000, 650000, 10});
    EXPECT_EQ(std::string(small->data.begin(), small->data.end()), expect);
    EXPECT_FALSE(MakeBlockTableField(1572864, {700000})) << "one block: nothing to gain";

    // 20,000 blocks of 3-byte sizes (a file of 30 GB) are joined in fours, which the reader takes back.
    std::vector<int64_t> many(20000, 500000);
    many.back() = 123;
    const auto joined = MakeBlockTableField(1572864, many);
    ASSERT_TRUE(joined);
    EXPECT_LE(joined->data.size(), CVBlockTableMaxData);
    const int64_t stored = 500000LL * 19999 + 123;
    const auto table = ReadBlockTable({*joined}, stored, 1572864LL * 20000);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->RunSize, 4 * 1572864);
    ASSERT_EQ(table->Stored.size(), 5000u);
    EXPECT_EQ(table->Stored.front(), 2000000);
    EXPECT_EQ(table->Stored.back(), 1500123);
}

TEST(BlockRuns, RunsComeBackInOrderWithTheEntrysCrcOnAnyNumberOfThreads) {
    if (!DeflateBlocksStandAlone()) GTEST_SKIP() << "this build's compressor makes no stand-alone blocks";
    const std::string data = NoisyText(9 * Block + 777, 1);
    const Runs runs = StandAloneBlocks(data, Block);
    const auto table = ReadBlockTable(Fields(TableData(Block, runs.Sizes)), static_cast<int64_t>(runs.Stored.size()),
                                      static_cast<int64_t>(data.size()));
    ASSERT_TRUE(table);
    for (unsigned threads : {0u, 1u, 3u, 16u}) {
        SCOPED_TRACE(threads);
        struct TIO final : TCVBlockInflater::TIO {
            const std::string& Stored;
            size_t ReadSoFar = 0;
            std::string Out;
            uint32_t Crc = 0;
            explicit TIO(const std::string& stored) : Stored(stored) {}
            bool Read(uint8_t* buffer, size_t count) override {
                std::copy_n(Stored.data() + ReadSoFar, count, buffer);
                ReadSoFar += count;
                return true;
            }
            bool Take(const uint8_t* data, size_t count, uint32_t crc) override {
                Out.append(reinterpret_cast<const char*>(data), count);
                Crc = CombineCrc32(Crc, crc, static_cast<int64_t>(count));
                return true;
            }
        } io(runs.Stored);
        const auto outcome = TCVBlockInflater::Run(*table, static_cast<int64_t>(data.size()), threads, io);
        EXPECT_EQ(outcome, TCVBlockInflater::TOutcome::Done);
        EXPECT_EQ(io.ReadSoFar, runs.Stored.size());
        EXPECT_TRUE(io.Out == data);
        EXPECT_EQ(io.Crc, Crc(data));
    }
}

TEST(BlockRuns, ADamagedRunOrALyingTableFailsTheEntryAndLeavesNothingUnderItsName) {
    if (!DeflateBlocksStandAlone()) GTEST_SKIP() << "this build's compressor makes no stand-alone blocks";
    const std::string data = NoisyText(6 * Block + 99, 2);
    const Runs runs = StandAloneBlocks(data, Block);
    std::vector<int64_t> shifted = runs.Sizes;   // a boundary one byte off, the sums still right
    shifted[2] += 1;
    shifted[3] -= 1;
    std::vector<int64_t> tooLong = runs.Sizes;   // leaving nothing for the last run: not taken, one stream instead
    tooLong[0] += runs.Sizes.back();
    std::string damaged = runs.Stored;
    damaged[static_cast<size_t>(runs.Sizes[0] + runs.Sizes[1] + runs.Sizes[2] / 2)] ^= 0x5A;
    // One stream that refers back across any cut, cut into runs of plausible sizes.
    const std::string oneStream = RawDeflate(data, 9);
    const std::vector<int64_t> cuts(6, static_cast<int64_t>(oneStream.size() - 1000) / 6);

    struct Case {
        const char* what;
        std::string stored;
        std::string table;
        bool whole;
    };
    const Case cases[] = {
        {"a sound table", runs.Stored, TableData(Block, runs.Sizes), true},
        {"a damaged run", damaged, TableData(Block, runs.Sizes), false},
        {"a boundary in the wrong place", runs.Stored, TableData(Block, shifted), false},
        {"runs that take up the whole stored length", runs.Stored, TableData(Block, tooLong), true},
        {"runs that do not stand alone", oneStream, TableData(Block, {cuts[0], cuts[1], cuts[2], cuts[3], cuts[4], cuts[5], 0}),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawEntry entry("big.txt", data);
        entry.Stored = c.stored;
        entry.CentralExtra = TableField(c.table);
        ArchiveOnDisk a;
        a.Open(BuildZip({entry, RawEntry("after.txt", "after")}));
        a.RecordFailures();
        a.arc.ExtractFiles(u"*.*", 0x28BF, u"");
        EXPECT_EQ(ReadBytes(a.Out("after.txt")), "after");
        if (c.whole) {
            EXPECT_TRUE(a.failures.empty());
            EXPECT_TRUE(ReadBytes(a.Out("big.txt")) == data);
        } else {
            ASSERT_EQ(a.failures.size(), 1u);
            EXPECT_EQ(a.failures[0].NativeError, neDamagedItem);
            EXPECT_EQ(NamesIn(a.Out()), std::vector<std::string>{"after.txt"});
        }
    }
}

}  // namespace
