// Wiping secrets from memory: the system's own routine, which the compiler may not leave out.
#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

namespace platform {

void WipeMemory(void* data, size_t size) { SecureZeroMemory(data, size); }

}  // namespace platform
