// The inverse of the filters the packer runs over the program before compressing it. Calls and jumps
// in machine code carry addresses relative to themselves, which differ at every place even where they
// lead to the same function; the filter makes them absolute, so that repeated calls become repeated
// bytes that compress. These turn them back, in place.
#pragma once

#include "stub/linux/loader/Types.h"

namespace loader {

// x86: the 32-bit operands of E8 (call) and E9 (jmp) bytes that look like near ones.
void UndoX86Branches(u8* data, usize size);

// 64-bit ARM: the BL instructions, and the ADRP instructions that reach within 512 MiB.
void UndoArm64Branches(u8* data, usize size);

}  // namespace loader
