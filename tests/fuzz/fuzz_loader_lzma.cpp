// The packed Linux stub's own LZMA decoder and branch filters (stub/linux/loader) against liblzma on
// any bytes: both must agree on whether the data is one whole stream of exactly the expected size,
// and on its bytes, the filter undone, when it is. The first two bytes give that size
// (little-endian), the third the filter (its value modulo 3: none, x86, 64-bit ARM); the rest is the
// stream, its properties byte first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "stub/linux/loader/Branches.h"
#include "stub/linux/loader/Lzma.h"
#include "support/LzmaReference.h"

using testing_support::BranchFilter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const size_t expected = data[0] | data[1] << 8;
    const BranchFilter filter = data[2] % 3 == 1 ? BranchFilter::X86 : data[2] % 3 == 2 ? BranchFilter::Arm64 : BranchFilter::None;
    const std::vector<uint8_t> in(data + 3, data + size);

    std::string reference;
    const bool liblzmaTakesIt = testing_support::RawUnlzmaExactly(in.data(), in.size(), filter, expected, reference);

    std::vector<uint8_t> out(expected);
    const bool decoderTakesIt = loader::DecodeLzma(in.data(), in.size(), out.data(), out.size());
    if (decoderTakesIt != liblzmaTakesIt) std::abort();
    if (!decoderTakesIt) return 0;
    if (filter == BranchFilter::X86) loader::UndoX86Branches(out.data(), out.size());
    if (filter == BranchFilter::Arm64) loader::UndoArm64Branches(out.data(), out.size());
    for (size_t i = 0; i < expected; ++i)
        if (out[i] != static_cast<uint8_t>(reference[i])) std::abort();
    return 0;
}
