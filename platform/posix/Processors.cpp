#include "platform/Platform.h"

#include <sched.h>

namespace platform {

// The affinity mask first: a process confined to a few processors (taskset, a container's share)
// gains nothing from more workers than that, and the count of processors online would not say so.
unsigned UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    // Linux always answers the affinity question; a system that does not gets no workers rather than
    // a guess (the general system-settings call would also weigh a kilobyte in the stub, which asks this).
    return 1;
}

}  // namespace platform
