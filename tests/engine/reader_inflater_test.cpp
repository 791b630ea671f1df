// The inflate data path on plain streams: stored and raw deflate data back byte-exactly, ranges,
// damaged and hostile input.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/extract/CVInflater.h"
#include "platform/Platform.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Text-like data that deflates to a fraction of its size but is not trivial.
Bytes SampleData(size_t size, uint32_t seed = 7) {
    // The fixed engine gives each seed one repeatable byte sequence, so a test can rebuild the
    // same data. The default seed is 7.
    std::mt19937 rng(seed);
    // There are seven words, and the `rng() % 7` below relies on that count; a new word would need
    // the modulus raised too.
    static const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta ", "eta, "};
    Bytes out;
    // Each pass can add up to 8 bytes of word plus 1 random byte past `size`, so 16 spare bytes
    // cover the overshoot before `resize` trims it.
    out.reserve(size + 16);
    while (out.size() < size) {
        const char* w = words[rng() % 7];
        out.insert(out.end(), w, w + std::strlen(w));
        // About one word in five is followed by a random byte, so the deflate output is not just
        // back-references to seven strings.
        if (rng() % 5 == 0) out.push_back(static_cast<uint8_t>(rng()));
    }
    // Cuts the last word's overshoot. With `size` 0 the loop never runs and the result is empty.
    out.resize(size);
    return out;
}

// Raw deflate (no zlib wrapper), as ZIP entries hold it.
Bytes RawDeflate(const Bytes& data, int level = 6) {
    // Zero-initialising leaves zalloc, zfree and opaque null, so zlib uses its default allocator.
    z_stream zs{};
    // A window of -15 selects raw deflate with a 32 KiB window, with no zlib header and no
    // Adler-32 trailer. This matches what the inflater is handed.
    EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The buffer is sized to deflateBound plus slack, so a single `deflate` call with Z_FINISH is
    // expected to finish the stream.
    Bytes out(deflateBound(&zs, data.size()) + 16);
    zs.next_in = const_cast<uint8_t*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    // Shrinks the buffer to the bytes deflate actually wrote, which becomes the stored size the
    // tests pass as BytesToRead.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

uint32_t Crc(const Bytes& data) {
    // Standard CRC-32 starting from 0: the value a ZIP entry records for its uncompressed data.
    return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

// Puts the bytes into a fresh memory stream for the inflater to read.
platform::MemoryStream StreamOf(const Bytes& bytes) {
    platform::MemoryStream s;
    s.Data() = bytes;
    return s;
}

// Returns a copy of the output stream's bytes.
Bytes Contents(platform::MemoryStream& s) { return s.Data(); }

// One run's outcome, the static verification verdict, the bytes written, and where the output
// stream was left.
struct Result {
    TCVInflateOutcome outcome;
    bool verified = false;
    Bytes output;
    int64_t position = 0;
};

// Runs one inflater over a memory copy of `stored` into an empty memory stream. A progress
// callback is installed only when one is given.
Result Inflate(const Bytes& stored, const TCVInflateJob& job, TCVInflater::TProgress progress = nullptr) {
    auto in = StreamOf(stored);
    platform::MemoryStream out;
    TCVInflater inflater(in, out);
    if (progress) inflater.SetProgress(progress);
    Result r;
    r.outcome = inflater.Run(job);
    r.verified = TCVInflater::Verified(job, r.outcome);
    r.output = Contents(out);
    // Read after Run returns, because the range tests check where Run leaves the output stream.
    r.position = out.Position();
    return r;
}

// Describes a whole-entry job: read every stored byte and expect the original's length and CRC.
// The range tests add StartPosition and Count on top of it.
TCVInflateJob JobFor(uint16_t method, const Bytes& stored, const Bytes& original) {
    TCVInflateJob job;
    job.Method = method;
    job.BytesToRead = static_cast<int64_t>(stored.size());
    job.ExpectedLength = static_cast<int64_t>(original.size());
    job.ExpectedCrc = Crc(original);
    return job;
}

// A stream that hands out at most a few bytes per Read, as a pipe may.
class TrickleStream : public platform::MemoryStream {
public:
    // Caps every read at 3 bytes even when more is available, so one input block arrives over many
    // calls.
    size_t Read(void* buffer, size_t count) override {
        return platform::MemoryStream::Read(buffer, std::min<size_t>(count, 3));
    }
};

}  // namespace

TEST(Inflater, StoredAndDeflatedComeBackByteExactly) {
    // Sizes are chosen around the inflater's own input block size, so block edges are exercised
    // whatever its value.
    const size_t block = TCVInflater::BlockSize;
    struct Case {
        size_t size;
        int level;
    } cases[] = {{0, 6}, {1, 6}, {65535, 1}, {65536, 9}, {block - 2, 0}, {block, 6}, {3 * block + 17, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes data = SampleData(c.size);
        // Method 0 is stored and method 8 is deflate, the ZIP method numbers. Stored input is the
        // data itself.
        for (uint16_t method : {uint16_t(0), uint16_t(8)}) {
            const Bytes stored = method == 0 ? data : RawDeflate(data, c.level);
            const Result r = Inflate(stored, JobFor(method, stored, data));
            EXPECT_TRUE(r.verified) << "method " << method;
            EXPECT_FALSE(r.outcome.Damaged);
            // Consumed must equal the stored size exactly, so the inflater neither leaves input
            // unread nor reads past the entry.
            EXPECT_EQ(r.outcome.Consumed, static_cast<int64_t>(stored.size()));
            EXPECT_EQ(r.outcome.Crc, Crc(data));
            EXPECT_TRUE(r.output == data) << "method " << method;
        }
    }
}

TEST(Inflater, DeflateStreamEndingExactlyAtAnInputBlockEdge) {
    // Level 0 writes stored deflate blocks, so the stored length is the input plus a few bytes per
    // block: grow the input until the stream fills exactly two input blocks.
    const int64_t target = 2 * static_cast<int64_t>(TCVInflater::BlockSize);
    std::mt19937 rng(3);
    // Random bytes do not compress, so at level 0 the stored size is the input plus block
    // overhead. The loop starts 200 bytes short of the target.
    Bytes data(static_cast<size_t>(target) - 200);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    Bytes stored = RawDeflate(data, 0);
    // Each pass grows the data by the remaining gap. For example, a stored size 195 below the
    // target adds 195 bytes, and the gap then differs only by any extra block headers, so it
    // converges in a few passes. It stops after 20 tries.
    for (int i = 0; i < 20 && static_cast<int64_t>(stored.size()) != target; ++i) {
        const int64_t diff = target - static_cast<int64_t>(stored.size());
        data.resize(static_cast<size_t>(static_cast<int64_t>(data.size()) + diff));
        // `resize` zero-fills the new tail, so the last up to 64 bytes are redrawn as random
        // values.
        for (size_t k = data.size() - std::min<size_t>(data.size(), 64); k < data.size(); ++k)
            data[k] = static_cast<uint8_t>(rng());
        stored = RawDeflate(data, 0);
    }
    // If the loop never hit the target size, the test stops here rather than testing some other
    // edge.
    ASSERT_EQ(static_cast<int64_t>(stored.size()), target);
    const Result r = Inflate(stored, JobFor(8, stored, data));
    EXPECT_TRUE(r.verified);
    EXPECT_TRUE(r.output == data);
}

TEST(Inflater, ShortReadsFromTheInputAreNotTheEnd) {
    // 200000 bytes read 3 at a time means many short reads. Verification shows none of them was
    // taken for end of input.
    const Bytes data = SampleData(200000);
    const Bytes stored = RawDeflate(data);
    TrickleStream in;
    in.Data() = stored;
    platform::MemoryStream out;
    TCVInflater inflater(in, out);
    const auto job = JobFor(8, stored, data);
    const auto outcome = inflater.Run(job);
    EXPECT_TRUE(TCVInflater::Verified(job, outcome));
    EXPECT_TRUE(out.Data() == data);
}

TEST(Inflater, RangesTakeExactlyTheAskedBytes) {
    const size_t block = TCVInflater::BlockSize;
    // Five blocks plus 333 bytes with seed 11, so the ranges below can sit inside, across and at
    // the end of blocks.
    const Bytes data = SampleData(5 * block + 333, 11);
    const Bytes deflated = RawDeflate(data);
    struct Case {
        int64_t start;
        int32_t count;
    } cases[] = {
        {0, 10},                                           // from the first byte
        {100, 1},                                          // inside the first block
        {static_cast<int64_t>(3 * block) + 12345, 4096},   // inside a later block
        {static_cast<int64_t>(block) - 5, 10},             // across an output block edge
        {static_cast<int64_t>(data.size()) - 7, 7},        // the very end
    };
    for (uint16_t method : {uint16_t(0), uint16_t(8)}) {
        // For method 0 the original data is read as the stored bytes.
        const Bytes& stored = method == 0 ? data : deflated;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "method " << method << " start " << c.start);
            auto job = JobFor(method, stored, data);
            job.StartPosition = c.start;
            job.Count = c.count;
            // Flipping the low bit makes the CRC wrong, yet verification is still expected to
            // pass, so a job with a Count skips the CRC check.
            job.ExpectedCrc ^= 1;   // a range checks no CRC
            const Result r = Inflate(stored, job);
            EXPECT_TRUE(r.verified);
            EXPECT_TRUE(r.outcome.RangeComplete);
            // The expected output is exactly `count` bytes starting at `start` in the original.
            const Bytes want(data.begin() + c.start, data.begin() + c.start + c.count);
            EXPECT_TRUE(r.output == want);
            // A range from further in leaves the output at its first byte, where a caller reads from;
            // one from the start leaves it behind the bytes, like any write.
            EXPECT_EQ(r.position, c.start > 0 ? 0 : c.count);
            // Decompressing stops once the range is there: at most one input block past it.
            EXPECT_LE(r.outcome.Produced, c.start + c.count + static_cast<int64_t>(TCVInflater::BlockSize));
        }
    }
}

TEST(Inflater, RangePastTheEndLeavesFewerBytes) {
    const Bytes data = SampleData(1000);
    const Bytes stored = RawDeflate(data);
    struct Case {
        int64_t start;
        int32_t count;
        size_t written;
    } cases[] = {{990, 20, 10}, {5000, 10, 0}, {0, 2000, 1000}};
    for (const auto& c : cases) {
        auto job = JobFor(8, stored, data);
        job.StartPosition = c.start;
        job.Count = c.count;
        const Result r = Inflate(stored, job);
        // A range that cannot be filled is incomplete but not damage: the stream itself decoded
        // correctly.
        EXPECT_FALSE(r.outcome.RangeComplete);
        EXPECT_FALSE(r.outcome.Damaged);
        EXPECT_EQ(r.output.size(), c.written);
        // Nothing positions a reader in front of bytes that are not the range.
        EXPECT_EQ(r.position, static_cast<int64_t>(c.written));
    }
}

TEST(Inflater, StartWithoutCountSkipsTheFrontAndStillVerifies) {
    const Bytes data = SampleData(300000);
    const Bytes stored = RawDeflate(data);
    auto job = JobFor(8, stored, data);
    // No Count is set: output runs from 250000 to the end (50000 bytes), and unlike a counted
    // range the CRC is still checked.
    job.StartPosition = 250000;
    Result r = Inflate(stored, job);
    EXPECT_TRUE(r.verified);
    EXPECT_TRUE(r.output == Bytes(data.begin() + 250000, data.end()));
    // Bit 7 flipped: the same skipped-front output must now fail, which shows the CRC covered the
    // whole entry.
    job.ExpectedCrc ^= 0x80;
    r = Inflate(stored, job);
    EXPECT_FALSE(r.verified);
}

TEST(Inflater, DamagedInputFailsCleanly) {
    const Bytes data = SampleData(400000);
    const Bytes deflated = RawDeflate(data);
    struct Case {
        const char* what;
        uint16_t method;
        Bytes stored;
        int64_t bytesToRead;   // -1: the stored size
        bool damaged;
    };
    Bytes garbage = deflated;
    // Overwrites the 60 bytes at offsets 100 to 159 with 0xFF inside the deflate stream.
    for (size_t i = 100; i < 160; ++i) garbage[i] = 0xFF;
    // The first half of the deflate stream, with no final block.
    Bytes truncated(deflated.begin(), deflated.begin() + deflated.size() / 2);
    Bytes badHeader = {0x07, 0xFF, 0xFF, 0xFF};   // reserved block type 3
    // The same truncated bytes appear twice. Promised the full length, running out of input counts
    // as damage; given only their own length, they decode cleanly and fail only on length.
    const Case cases[] = {
        {"garbage in the middle", 8, garbage, -1, true},
        {"deflate cut short", 8, truncated, static_cast<int64_t>(deflated.size()), true},
        {"stored cut short", 0, Bytes(data.begin(), data.begin() + 1000), static_cast<int64_t>(data.size()), true},
        {"reserved block type", 8, badHeader, -1, true},
        {"deflate data ends early", 8, truncated, -1, false},   // well-formed bytes, wrong length
        {"unknown method", 12, deflated, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto job = JobFor(c.method, c.stored, data);
        // -1 keeps JobFor's BytesToRead, the stored size.
        if (c.bytesToRead >= 0) job.BytesToRead = c.bytesToRead;
        const Result r = Inflate(c.stored, job);
        EXPECT_EQ(r.outcome.Damaged, c.damaged);
        EXPECT_FALSE(r.verified);
        // Whatever the damage, output never exceeds the original's size.
        EXPECT_LE(r.output.size(), data.size());
    }
}

TEST(Inflater, CrcMismatchIsNotDamageButFailsVerification) {
    const Bytes data = SampleData(5000);
    const Bytes stored = RawDeflate(data);
    auto job = JobFor(8, stored, data);
    // Bit 16 flipped, so only the CRC disagrees; length and stream stay correct.
    job.ExpectedCrc ^= 0x10000;
    const Result r = Inflate(stored, job);
    EXPECT_FALSE(r.outcome.Damaged);
    EXPECT_FALSE(r.verified);
    EXPECT_TRUE(r.output == data);   // what was read stays written
}

TEST(Inflater, NeverProducesMoreThanTheRecordedSize) {
    // 64 MiB of zeros deflate to about 64 KiB; the directory claims 1000 bytes.
    const Bytes zeros(64u << 20, 0);
    // Level 9 keeps the 64 MiB of zeros small, so the first input block already expands far past
    // 1000 bytes.
    const Bytes stored = RawDeflate(zeros, 9);
    for (uint16_t method : {uint16_t(8), uint16_t(0)}) {
        // Stored input is the raw zeros, so both paths face 64 MiB against a recorded 1000.
        const Bytes& input = method == 8 ? stored : zeros;
        TCVInflateJob job;
        job.Method = method;
        job.BytesToRead = static_cast<int64_t>(input.size());
        job.ExpectedLength = 1000;
        // The CRC of 1000 zeros matches the bytes that will be produced, so only the overrun can
        // be what marks damage.
        job.ExpectedCrc = Crc(Bytes(1000, 0));
        const Result r = Inflate(input, job);
        EXPECT_TRUE(r.outcome.Damaged);
        EXPECT_FALSE(r.verified);
        // Output stops exactly at the recorded length, not at the end of a block.
        EXPECT_EQ(r.outcome.Produced, 1000);
        EXPECT_EQ(r.output.size(), 1000u);
        // No more than one input block is read before the overrun is detected.
        EXPECT_LE(r.outcome.Consumed, static_cast<int64_t>(TCVInflater::BlockSize));
    }
}

// A directory may claim any size up to the largest 64-bit count: the entry is only wrong, not a fault.
TEST(Inflater, AnAbsurdRecordedSizeIsOnlyAWrongSize) {
    const Bytes data = SampleData(5000);
    const Bytes stored = RawDeflate(data);
    auto job = JobFor(8, stored, data);
    // The largest `int64_t`: the output ends at 5000 bytes and fails verification only on its
    // length.
    job.ExpectedLength = INT64_MAX;
    const Result r = Inflate(stored, job);
    EXPECT_FALSE(r.outcome.Damaged);
    EXPECT_FALSE(r.verified);
    EXPECT_TRUE(r.output == data);
}

TEST(Inflater, CancelStopsOutputAndTheEntryFailsItsLength) {
    const Bytes data = SampleData(3 * TCVInflater::BlockSize);
    for (uint16_t method : {uint16_t(0), uint16_t(8)}) {
        const Bytes stored = method == 0 ? data : RawDeflate(data);
        int calls = 0;
        std::vector<int64_t> seen;
        // Each progress value is recorded, and the return value decides whether to continue.
        const Result r = Inflate(stored, JobFor(method, stored, data), [&](int64_t progress) {
            seen.push_back(progress);
            // Calls 1 and 2 return true; call 3 returns false and cancels the run.
            return ++calls < 3;
        });
        EXPECT_FALSE(r.verified);
        EXPECT_FALSE(r.outcome.Damaged);
        EXPECT_LT(r.output.size(), data.size());
        // Progress reports never go backwards.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    }
}

TEST(Inflater, AGivenUpWriteStopsTheBlock) {
    const Bytes data = SampleData(3 * TCVInflater::BlockSize);
    const Bytes stored = RawDeflate(data);
    auto in = StreamOf(stored);
    platform::MemoryStream out;
    TCVInflater inflater(in, out);
    size_t written = 0;
    // The custom writer replaces the default write. It writes the first chunk and refuses every
    // later one.
    inflater.SetWriter([&](platform::Stream& s, const uint8_t* p, size_t n) {
        if (written > 0) return false;
        s.WriteBuffer(p, n);
        written += n;
        return true;
    });
    const auto job = JobFor(8, stored, data);
    const auto outcome = inflater.Run(job);
    EXPECT_FALSE(TCVInflater::Verified(job, outcome));
    // The output holds exactly what the writer accepted; nothing after the refusal reaches the
    // stream.
    EXPECT_EQ(out.Size(), static_cast<int64_t>(written));
}

TEST(Inflater, ExceptionsOfTheWriterPassThrough) {
    const Bytes data = SampleData(1000);
    const Bytes stored = RawDeflate(data);
    auto in = StreamOf(stored);
    platform::MemoryStream out;
    TCVInflater inflater(in, out);
    // The explicit `bool` return type is what the writer signature requires, even though this
    // lambda only throws.
    inflater.SetWriter([](platform::Stream&, const uint8_t*, size_t) -> bool {
        throw platform::StreamError(u"refused");
    });
    // Run lets the writer's StreamError escape instead of turning it into an outcome.
    EXPECT_THROW(inflater.Run(JobFor(8, stored, data)), platform::StreamError);
}
