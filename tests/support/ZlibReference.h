// zlib as the reference the engine's own compression and checksums are measured against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testing_support {

// Raw deflate (no zlib wrapper), as ZIP entries hold it. Throws std::runtime_error when zlib fails.
// Strategy is zlib's (0, its default, or Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED).
std::string RawDeflate(const std::string& data, int level = 6, int strategy = 0);
// The CRC-32 an entry of these bytes carries.
uint32_t Crc(const std::string& data);
// Raw deflate data that inflates to `bytes` zeros (a whole number of MiB), made without compressing
// them all: one fully flushed block of 1 MiB, repeated (a full flush leaves nothing for the next copy
// to refer back to), then an empty final block. About 1 KB per MiB.
std::string ZeroBomb(uint64_t bytes);

}  // namespace testing_support
