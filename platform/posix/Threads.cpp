#include "platform/Platform.h"

#include <pthread.h>

namespace platform {

struct Thread::Impl {
    void (*Body)(void*);
    void* Arg;
    pthread_t Id{};
};

namespace {

void* RunBody(void* impl) {
    auto* self = static_cast<Thread::Impl*>(impl);
    self->Body(self->Arg);
    return nullptr;
}

}  // namespace

Thread::Thread(void (*Body)(void*), void* Arg) : FImpl(new Impl{Body, Arg}) {
    if (pthread_create(&FImpl->Id, nullptr, RunBody, FImpl.get()) != 0) throw Exception(u"cannot start a thread");
}

Thread::~Thread() { pthread_join(FImpl->Id, nullptr); }

}  // namespace platform
