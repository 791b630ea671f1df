/*
 * Starts and joins threads that run a plain function with one argument; the pair travels in a heap
 * block that the new thread copies and frees.
 */
#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

#include <stdlib.h>

namespace platform {

namespace {

struct TStart {
    void (*Body)(void*);
    void* Arg;
};

DWORD WINAPI RunBody(void* start) {
    const TStart s = *static_cast<TStart*>(start);
    free(start);
    s.Body(s.Arg);
    return 0;
}

}  // namespace

uintptr_t StartThread(void (*Body)(void*), void* Arg) {
    auto* start = static_cast<TStart*>(malloc(sizeof(TStart)));
    if (!start) return 0;
    *start = {Body, Arg};
    HANDLE thread = CreateThread(nullptr, 0, RunBody, start, 0, nullptr);
    // No thread will free the block then, so it is freed here, and the null handle comes back as
    // 0.
    if (!thread) free(start);
    return reinterpret_cast<uintptr_t>(thread);
}

void JoinThread(uintptr_t Thread) {
    const auto handle = reinterpret_cast<HANDLE>(Thread);
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
}

}  // namespace platform
