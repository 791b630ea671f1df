// The checksum the payload keeps of the program, to confirm what the loader decoded.
#pragma once

#include "stub/linux/loader/Types.h"

namespace loader {

// Adler-32 of data[0, size), as zlib computes it.
u32 Adler32(const u8* data, usize size);

}  // namespace loader
