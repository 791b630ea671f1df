#include "engine/add/CVBlockDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

// The faster library is used when the build found it and its header is on this compiler's path (a
// build against another C library's headers may not see it, and then keeps to zlib). A build that only
// reads archives (CV_INFLATE_ONLY, the stub's) links no compressor at all.
#if CV_INFLATE_ONLY
#define CV_LIBDEFLATE 0
#elif defined(CV_HAVE_LIBDEFLATE) && __has_include(<libdeflate.h>)
#define CV_LIBDEFLATE 1
#include <libdeflate.h>
#else
#define CV_LIBDEFLATE 0
#endif

#include "engine/add/CVCompressibility.h"
#include "engine/add/CVDeflater.h"

// Per-thread state; a build without threads keeps one of each (its C library may not run destructors
// of thread-local objects).
#if CV_SINGLE_THREAD
#define CV_PER_THREAD static
#else
#define CV_PER_THREAD thread_local
#endif

namespace {

// An empty stored block as a sync flush leaves it: the 3 header bits (not final, stored) go into the
// bits left in the last byte or a new zero byte, then the aligned length 0 and its complement.
constexpr uint8_t StoredLength0[4] = {0x00, 0x00, 0xFF, 0xFF};

#if CV_LIBDEFLATE

// The compressors of a thread (making one allocates its tables).
class TLibCompressor {
public:
    ~TLibCompressor() {
        for (libdeflate_compressor* c : FCompressors)
            if (c) libdeflate_free_compressor(c);
    }
    // Kept per level: the default level switches between two of them from block to block.
    libdeflate_compressor* For(int level) {
        libdeflate_compressor*& c = FCompressors[static_cast<size_t>(level)];
        if (!c) c = libdeflate_alloc_compressor(level);
        if (!c) throw ECompressionError(Z_MEM_ERROR);
        return c;
    }

private:
    std::array<libdeflate_compressor*, 13> FCompressors{};
};

// The compressor always ends its data with a final block. To go on behind it, that block's final bit
// is cleared and an empty stored block brings the data to a byte boundary. Where the final block
// starts and where its end-of-block code ends are found by inflating the data once, stopping at every
// block boundary; this also proves the block inflates to what went in.
void MakeJoinable(std::vector<uint8_t>& out, size_t compressed, const uint8_t* input, size_t count) {
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) throw ECompressionError(Z_MEM_ERROR);
    struct Closer {
        z_stream& z;
        ~Closer() { inflateEnd(&z); }
    } closer{zs};
    CV_PER_THREAD std::vector<uint8_t> scratch;
    scratch.resize(std::max<size_t>(count, 1));
    zs.next_in = out.data();
    zs.avail_in = static_cast<uInt>(compressed);
    zs.next_out = scratch.data();
    zs.avail_out = static_cast<uInt>(scratch.size());
    size_t finalHeaderBit = 0;
    size_t endBit = 0;
    for (;;) {
        const int rc = inflate(&zs, Z_BLOCK);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK) throw ECompressionError(rc < 0 ? rc : Z_DATA_ERROR);
        // Stopped right behind a block's end-of-block code: behind a block that was not the final one,
        // the next header starts here; behind the final one, the data ends here (the inflater drops
        // the rest of that byte before it reports the end).
        if (zs.data_type & 128) {
            const size_t bit = size_t(zs.total_in) * 8 - size_t(zs.data_type & 7);
            if (zs.data_type & 64) endBit = bit;
            else finalHeaderBit = bit;
        }
    }
    if (zs.total_out != count || std::memcmp(scratch.data(), input, count) != 0 || zs.total_in != compressed ||
        endBit == 0)
        throw ECompressionError(Z_DATA_ERROR);

    out[finalHeaderBit / 8] &= static_cast<uint8_t>(~(1u << (finalHeaderBit % 8)));
    size_t length = (endBit + 7) / 8;
    const unsigned used = endBit % 8;
    if (used != 0) out[length - 1] &= static_cast<uint8_t>((1u << used) - 1);   // padding to zeros
    // The stored block's 3 header bits fit behind the end-of-block code when that many are left.
    if (used == 0 || used > 5) out[length++] = 0;
    std::memcpy(out.data() + length, StoredLength0, sizeof StoredLength0);
    out.resize(length + sizeof StoredLength0);
}

// Level 9, the default, is the library's near-optimal parsing (its level 10) for blocks under
// NearOptimalLimit and its lazy matching (level 7) for larger ones. Measured per file on a corpus of
// software packages, the library's own level 9 spends most of its time on large files for a few tenths
// of a percent over level 7, while near-optimal parsing makes small files about 3% smaller: the mix is
// as small as level 9 overall in two thirds of its time.
constexpr size_t NearOptimalLimit = 256 * 1024;

int LibDeflateLevel(int level, size_t count) {
    if (level == 9) return count < NearOptimalLimit ? 10 : 7;
    return std::clamp(level, 0, 12);
}

void LibDeflateBlock(const uint8_t* input, size_t count, int level, bool last, std::vector<uint8_t>& out) {
    CV_PER_THREAD TLibCompressor compressor;
    libdeflate_compressor* c = compressor.For(LibDeflateLevel(level, count));
    // Room for the data, plus a byte and the stored block that may follow it.
    out.resize(libdeflate_deflate_compress_bound(c, count) + 1 + sizeof StoredLength0);
    const size_t made = libdeflate_deflate_compress(c, input, count, out.data(), out.size());
    if (made == 0) throw ECompressionError(Z_BUF_ERROR);
    if (last) {
        out.resize(made);
        return;
    }
    MakeJoinable(out, made, input, count);
}

#endif

// zlib: a raw deflate stream per block, primed with the dictionary, ended by a sync flush or a finish.
class TZlibCompressor {
public:
    ~TZlibCompressor() { Reset(); }
    z_stream& For(int level) {
        if (FOpen && FLevel == level) {
            if (deflateReset(&FStream) != Z_OK) throw ECompressionError(Z_STREAM_ERROR);
            return FStream;
        }
        Reset();
        FStream = z_stream{};
        const int rc = deflateInit2(&FStream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        if (rc != Z_OK) throw ECompressionError(rc);
        FOpen = true;
        FLevel = level;
        return FStream;
    }

private:
    void Reset() {
        if (FOpen) deflateEnd(&FStream);
        FOpen = false;
    }
    z_stream FStream{};
    bool FOpen = false;
    int FLevel = -1;
};

[[maybe_unused]] void ZlibDeflateBlock(const uint8_t* input, size_t count, const uint8_t* dictionary, size_t dictionaryLength,
                      int level, bool last, std::vector<uint8_t>& out) {
    // One stream per block rather than one per thread: with MinGW, the destructor of a thread-local
    // object can run after the thread's storage for it was freed, and the stream's end then wrote
    // into freed memory when a worker thread ended (the Windows maker crashed once a build stopped).
    // Opening a stream is small beside compressing a block.
    TZlibCompressor compressor;
    z_stream& z = compressor.For(std::clamp(level, 0, 9));
    if (dictionaryLength > 0) {
        const int rc = deflateSetDictionary(&z, dictionary, static_cast<uInt>(dictionaryLength));
        if (rc != Z_OK) throw ECompressionError(rc);
    }
    out.resize(DeflateOutputBound(count));
    z.next_in = const_cast<Bytef*>(input);
    z.avail_in = static_cast<uInt>(count);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    size_t produced = 0;
    for (;;) {
        z.next_out = out.data() + produced;
        z.avail_out = static_cast<uInt>(out.size() - produced);
        const int rc = deflate(&z, flush);
        if (rc < 0 && rc != Z_BUF_ERROR) throw ECompressionError(rc);
        produced = out.size() - z.avail_out;
        const bool done = last ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0);
        if (done) break;
        if (rc == Z_BUF_ERROR && z.avail_out != 0) throw ECompressionError(rc);
        // The bound is meant to hold every block; should zlib still want room, give it more.
        out.resize(out.size() + DeflateOutputBound(count));
    }
    out.resize(produced);
}

}  // namespace

bool DeflateBlocksStandAlone() { return CV_LIBDEFLATE != 0; }

int BestDeflateLevel() { return std::min(MaxDeflateLevel(), 11); }

int MaxDeflateLevel() {
#if CV_LIBDEFLATE
    return 12;
#else
    return 9;
#endif
}

void DeflateBlock(const uint8_t* Input, size_t Count, const uint8_t* Dictionary, size_t DictionaryLength,
                  int Level, bool Last, std::vector<uint8_t>& Output) {
    // Only the last window of the data in front can be referred to.
    if (DictionaryLength > DeflateWindowSize) {
        Dictionary += DictionaryLength - DeflateWindowSize;
        DictionaryLength = DeflateWindowSize;
    }
#if CV_INFLATE_ONLY
    // As a compressor that cannot be opened: the entry being written fails.
    (void)Input, (void)Count, (void)Dictionary, (void)Level, (void)Last, (void)Output;
    throw ECompressionError(Z_MEM_ERROR);
#elif CV_LIBDEFLATE
    // The whole-buffer compressor takes no dictionary: a block only loses the matches into the data
    // in front of it.
    (void)Dictionary;
    LibDeflateBlock(Input, Count, Level, Last, Output);
#else
    ZlibDeflateBlock(Input, Count, Dictionary, Dictionary ? DictionaryLength : 0, Level, Last, Output);
#endif
}

size_t StoredBlockSize(size_t Count) {
    constexpr size_t MaxStored = 65535;
    const size_t pieces = std::max<size_t>((Count + MaxStored - 1) / MaxStored, 1);
    return Count + pieces * 5;
}

void StoreBlock(const uint8_t* Input, size_t Count, bool Last, std::vector<uint8_t>& Output) {
    constexpr size_t MaxStored = 65535;
    Output.resize(StoredBlockSize(Count));
    uint8_t* out = Output.data();
    size_t done = 0;
    do {
        const size_t n = std::min(MaxStored, Count - done);
        const bool final = Last && done + n == Count;
        // The 3 header bits (final, type 00) and the padding to the byte's end; then the length and its
        // complement, least significant byte first.
        *out++ = final ? 1 : 0;
        *out++ = static_cast<uint8_t>(n);
        *out++ = static_cast<uint8_t>(n >> 8);
        *out++ = static_cast<uint8_t>(~n);
        *out++ = static_cast<uint8_t>(~n >> 8);
        if (n != 0) std::memcpy(out, Input + done, n);
        out += n;
        done += n;
    } while (done < Count);
}

void DeflateOrStoreBlock(const uint8_t* Input, size_t Count, const uint8_t* Dictionary, size_t DictionaryLength,
                         int Level, bool Last, std::vector<uint8_t>& Output) {
    if (WorthDeflating(Input, Count)) {
        DeflateBlock(Input, Count, Dictionary, DictionaryLength, Level, Last, Output);
        if (Output.size() <= StoredBlockSize(Count)) return;
    }
    StoreBlock(Input, Count, Last, Output);
}
