// The packed Linux stub's own deflate decoder (stub/linux/loader) against zlib on any bytes: both must
// agree on whether the data is one whole stream of exactly the expected size, and on its bytes when
// it is. The first two bytes give that size (little-endian); the rest is the deflated data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "stub/linux/loader/Inflate.h"
#include "support/ZlibReference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t expected = data[0] | data[1] << 8;
    const std::vector<uint8_t> in(data + 2, data + size);

    std::string reference;
    const bool zlibTakesIt = testing_support::RawInflateExactly(in.data(), in.size(), expected, reference);

    std::vector<uint8_t> out(expected);
    const bool decoderTakesIt = loader::Inflate(in.data(), in.size(), out.data(), out.size());
    if (decoderTakesIt != zlibTakesIt) std::abort();
    for (size_t i = 0; decoderTakesIt && i < expected; ++i)
        if (out[i] != static_cast<uint8_t>(reference[i])) std::abort();
    return 0;
}
