// The loader's decoder for raw DEFLATE data, and the checksum that confirms what it made.
#pragma once

#include "stub/linux/loader/Types.h"

namespace loader {

// Decodes one whole raw DEFLATE stream from in[0, inSize) into out[0, outSize). True only when the
// stream is sound, ends within the input and fills exactly outSize bytes; anything else (an unknown
// block type, a bad code table, a distance before the start, output that would not fit, input cut
// short) is false. It never reads or writes outside the two ranges, whatever the input holds.
bool Inflate(const u8* in, usize inSize, u8* out, usize outSize);

// Adler-32 of data[0, size), as zlib computes it.
u32 Adler32(const u8* data, usize size);

}  // namespace loader
