// What the loader asks of the processor and the kernel directly: the system calls it makes, with
// their numbers and flags, and the machine the program it carries is built for.
#pragma once

#include "stub/linux/loader/Types.h"

extern "C" long SystemCall(long number, long a1, long a2 = 0, long a3 = 0, long a4 = 0, long a5 = 0, long a6 = 0);

#if defined(__aarch64__)
// Start.S: makes instructions just written to [start, end) visible to instruction fetch.
extern "C" void SyncInstructions(const void* start, const void* end);
#else
// The x86 processors keep instruction fetch coherent with data writes themselves.
inline void SyncInstructions(const void*, const void*) {}
#endif

namespace loader::sys {

#if defined(__x86_64__)
constexpr long Write = 1;
constexpr long Mmap = 9;
constexpr long Mprotect = 10;
constexpr long Munmap = 11;
constexpr long ExitGroup = 231;
constexpr u16 Machine = 62;                // EM_X86_64
// The top of the user address space with 4-level page tables; no program has business above it.
constexpr u64 UserSpaceEnd = u64{1} << 47;
#elif defined(__aarch64__)
// The generic table 64-bit ARM shares with the newer architectures.
constexpr long Write = 64;
constexpr long Mmap = 222;
constexpr long Mprotect = 226;
constexpr long Munmap = 215;
constexpr long ExitGroup = 94;
constexpr u16 Machine = 183;               // EM_AARCH64
// The widest user address space a program gets without asking for more (48 bits).
constexpr u64 UserSpaceEnd = u64{1} << 48;
#else
#error "the loader knows x86-64 and 64-bit ARM Linux only"
#endif

constexpr long ProtRead = 1, ProtWrite = 2, ProtExec = 4;
constexpr long MapPrivate = 0x02, MapAnonymous = 0x20;
// Fails with EEXIST rather than replace a mapping that is in the way. A kernel older than 4.17 takes
// the address as a hint only; the caller checks where the mapping landed.
constexpr long MapFixedNoReplace = 0x100000;

constexpr long NoMemory = 12;   // ENOMEM

inline bool Failed(long result) { return result < 0 && result >= -4095; }

}  // namespace loader::sys
