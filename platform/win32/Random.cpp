// The system's random source.
#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

#include <ntsecapi.h>

namespace platform {

uint64_t RandomKey() {
    uint64_t key = 0;
    if (RtlGenRandom(&key, sizeof key)) return key;
    // Not expected to fail; if it ever did, the time and the process are still not known from outside.
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    key = static_cast<uint64_t>(now.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 40) ^
          reinterpret_cast<uintptr_t>(&now);
    return key * 0x9E3779B97F4A7C15ull;
}

void RandomBytes(void* data, size_t size) {
    auto* bytes = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ULONG n = size > 0x10000 ? 0x10000 : static_cast<ULONG>(size);
        if (!RtlGenRandom(bytes, n)) throw Exception(u"The system's random source cannot be read");
        bytes += n;
        size -= n;
    }
}

}  // namespace platform
