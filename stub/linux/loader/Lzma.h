// The loader's decoder for raw LZMA data, as the build's packer writes the program with it.
#pragma once

#include "stub/linux/loader/Types.h"

namespace loader {

// Decodes in[0, inSize) into out[0, outSize): the properties byte ((pb * 5 + lp) * 9 + lc, with
// lc + lp at most 4 and pb at most 4), then the range-coded data, with no end marker. The output is
// its own dictionary: a match may reach back to its first byte, never before it. True only when the
// stream makes exactly outSize bytes and ends there, its range coder closed and every input byte
// used; anything else (bad properties, a match before the start or past the end, an end marker,
// input cut short or left over) is false. It never reads or writes outside the two ranges, whatever
// the input holds. Needs about 28 KB of stack.
bool DecodeLzma(const u8* in, usize inSize, u8* out, usize outSize);

}  // namespace loader
