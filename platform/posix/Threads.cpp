/*
 * Starts and joins POSIX threads for a plain function and its argument. The pair travels to the
 * new thread in a heap block, and the pthread_t comes back as an integer that JoinThread casts
 * back.
 */
#include "platform/Platform.h"

#include <pthread.h>
#include <stdlib.h>

namespace platform {

namespace {

struct TStart {
    void (*Body)(void*);
    void* Arg;
};

void* RunBody(void* start) {
    // Copied out first, so the block can be freed before the body runs.
    const TStart s = *static_cast<TStart*>(start);
    free(start);
    s.Body(s.Arg);
    return nullptr;
}

}  // namespace

uintptr_t StartThread(void (*Body)(void*), void* Arg) {
    auto* start = static_cast<TStart*>(malloc(sizeof(TStart)));
    if (!start) return 0;
    *start = {Body, Arg};
    pthread_t thread;
    if (pthread_create(&thread, nullptr, RunBody, start) != 0) {
        free(start);
        return 0;
    }
    return reinterpret_cast<uintptr_t>(thread);
}

void JoinThread(uintptr_t Thread) { pthread_join(reinterpret_cast<pthread_t>(Thread), nullptr); }

}  // namespace platform
