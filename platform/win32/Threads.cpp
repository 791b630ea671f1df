#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

namespace platform {

struct Thread::Impl {
    void (*Body)(void*);
    void* Arg;
    HANDLE Handle = nullptr;
};

namespace {

DWORD WINAPI RunBody(void* impl) {
    auto* self = static_cast<Thread::Impl*>(impl);
    self->Body(self->Arg);
    return 0;
}

}  // namespace

Thread::Thread(void (*Body)(void*), void* Arg) : FImpl(new Impl{Body, Arg}) {
    FImpl->Handle = CreateThread(nullptr, 0, RunBody, FImpl.get(), 0, nullptr);
    if (!FImpl->Handle) throw Exception(u"cannot start a thread");
}

Thread::~Thread() {
    WaitForSingleObject(FImpl->Handle, INFINITE);
    CloseHandle(FImpl->Handle);
}

}  // namespace platform
