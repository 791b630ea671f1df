// The system's random source, straight from the kernel (no device file, so it works without /dev).
#include "platform/Platform.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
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

// The kernel's call, waiting for its pool at boot if need be; a kernel without the call has the device.
void RandomBytes(void* data, size_t size) {
    auto* bytes = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = getrandom(bytes + done, size - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    if (done < size) {
        const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        while (fd >= 0 && done < size) {
            const ssize_t n = read(fd, bytes + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        if (fd >= 0) close(fd);
    }
    if (done < size) throw Exception(u"The system's random source cannot be read");
}

}  // namespace platform
