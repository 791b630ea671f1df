// The system calls the loader makes, straight to the kernel (x86-64 Linux numbers and flags).
#pragma once

#include "stub/linux/loader/Types.h"

extern "C" long SystemCall(long number, long a1, long a2 = 0, long a3 = 0, long a4 = 0, long a5 = 0, long a6 = 0);

namespace loader::sys {

constexpr long Write = 1;
constexpr long Mmap = 9;
constexpr long Mprotect = 10;
constexpr long Munmap = 11;
constexpr long ExitGroup = 231;

constexpr long ProtRead = 1, ProtWrite = 2, ProtExec = 4;
constexpr long MapPrivate = 0x02, MapAnonymous = 0x20;
// Fails with EEXIST rather than replace a mapping that is in the way. A kernel older than 4.17 takes
// the address as a hint only; the caller checks where the mapping landed.
constexpr long MapFixedNoReplace = 0x100000;

constexpr long NoMemory = 12;   // ENOMEM

inline bool Failed(long result) { return result < 0 && result >= -4095; }

}  // namespace loader::sys
