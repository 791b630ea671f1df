// The system's random source, straight from the kernel (no device file, so it works without /dev).
#include "platform/Platform.h"

#include <ctime>
#include <sys/random.h>
#include <unistd.h>

namespace platform {

uint64_t RandomKey() {
    uint64_t key = 0;
    if (getrandom(&key, sizeof key, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof key)) return key;
    // A kernel without the call, or a pool not yet ready at boot: the clock, the process and where its
    // stack lies are still not known from outside.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    key = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
          (static_cast<uint64_t>(getpid()) << 48) ^ reinterpret_cast<uintptr_t>(&now);
    return key * 0x9E3779B97F4A7C15ull;
}

}  // namespace platform
