#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

namespace platform {

// The processors of the process's affinity mask (within its processor group).
unsigned UsableProcessors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    unsigned count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        for (; process != 0; process &= process - 1) ++count;
    return count > 0 ? count : 1;
}

}  // namespace platform
