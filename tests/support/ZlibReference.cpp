/*
 * Wraps zlib for the tests: one-call raw deflate, CRC-32, and a large zero stream built from one
 * compressed mebibyte.
 */
#include "support/ZlibReference.h"

#include <stdexcept>

#include <zlib.h>

namespace testing_support {

std::string RawDeflate(const std::string& data, int level, int strategy) {
    z_stream z{};
    // Window bits -15 select raw deflate, with no zlib header or trailer.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
    // deflateBound plus a margin lets a single Z_FINISH call end the stream; any result other than
    // Z_STREAM_END counts as failure.
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

uint32_t Crc(const std::string& data) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string ZeroBomb(uint64_t bytes) {
    const size_t mebibyte = 1 << 20;
    // Example: 3 MiB gives 3 copies of the chunk, 0 gives only the final block, and 1.5 MiB throws
    // std::invalid_argument.
    if (bytes % mebibyte != 0) throw std::invalid_argument("ZeroBomb: not a whole number of MiB");
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    std::string zeros(mebibyte, '\0');
    std::string chunk(1 << 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_out = static_cast<uInt>(chunk.size());
    const int result = deflate(&z, Z_FULL_FLUSH);
    // The chunk is accepted only if all input was consumed and output space remained, so the whole
    // flush fit in 64 KiB.
    const bool whole = result == Z_OK && z.avail_in == 0 && z.avail_out != 0;
    chunk.resize(z.total_out);
    deflateEnd(&z);
    if (!whole) throw std::runtime_error("deflate");
    const uint64_t copies = bytes / mebibyte;
    std::string bomb;
    bomb.reserve(chunk.size() * static_cast<size_t>(copies) + 2);
    for (uint64_t i = 0; i < copies; ++i) bomb += chunk;
    return bomb + std::string("\x03\x00", 2);
}

}  // namespace testing_support
