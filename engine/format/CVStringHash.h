// The hash of the engine's name indexes. Stored names come from archives, so whoever made the archive
// chooses them; a hash linear in the bits of the key (rotate-xor, say) lets a few thousand names be
// made to land in one slot, turning every lookup into a walk over all of them. This one mixes each
// code unit with a key chosen once per process, so no archive can aim at one slot.
#pragma once

#include <cstdint>
#include <string_view>

// The seeded hash of a name, the letters A to Z folded when FoldAscii (the same value as for the
// folded copy of the name, without making it).
uint32_t SeededNameHash(std::u16string_view Key, bool FoldAscii = false);
