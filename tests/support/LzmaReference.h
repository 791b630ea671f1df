// liblzma as the reference for the packed Linux stub's loader: raw LZMA as the loader reads it (one
// properties byte, then the range-coded data with no end marker, the size being known), behind a
// branch filter for x86 or 64-bit ARM code, or none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testing_support {

enum class BranchFilter { None, X86, Arm64 };

struct LzmaSettings {
    unsigned Lc = 3, Lp = 0, Pb = 2;
    unsigned Preset = 9;        // liblzma's 0 to 9
    bool Extreme = true;
    bool EndMarker = false;     // an end marker after the data, which the loader must refuse
};

// `data` through the filter, then LZMA with the settings. Throws std::runtime_error when liblzma fails.
std::string RawLzma(const std::string& data, BranchFilter filter, const LzmaSettings& settings = {});
// liblzma's verdict on such data: true when its properties byte is one liblzma takes and the rest is
// one whole stream that makes exactly `size` bytes and uses every input byte. `out` gets what liblzma
// made of it.
bool RawUnlzmaExactly(const uint8_t* data, size_t length, BranchFilter filter, size_t size, std::string& out);

}  // namespace testing_support
