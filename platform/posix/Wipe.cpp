// Wiping secrets from memory: the C library's zeroing that the compiler may not leave out.
#include "platform/Platform.h"

#include <string.h>

namespace platform {

void WipeMemory(void* data, size_t size) {
    if (size > 0) explicit_bzero(data, size);
}

}  // namespace platform
