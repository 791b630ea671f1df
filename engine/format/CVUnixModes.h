// The Unix file type an entry's external attributes carry in their high 16 bits (its mode, as Unix
// systems store it; the POSIX layer keeps a file's attributes the same way).
#pragma once

#include <cstdint>

inline constexpr uint32_t UnixTypeMask = 0170000;
inline constexpr uint32_t UnixRegularFile = 0100000;
inline constexpr uint32_t UnixFolder = 0040000;
inline constexpr uint32_t UnixLink = 0120000;

// The type bits of the mode in the high half of `Attr`.
constexpr uint32_t UnixType(uint32_t Attr) { return Attr >> 16 & UnixTypeMask; }
