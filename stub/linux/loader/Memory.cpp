// The loader links no C library, but the compiler may still call these for a copy or a fill it
// recognises, so neither may be written in a way the compiler turns back into such a call.
#include "stub/linux/loader/Types.h"

using loader::usize;

extern "C" {

void* memcpy(void* to, const void* from, usize size);
void* memset(void* to, int value, usize size);

#if defined(__x86_64__)

// The string instructions do the work.
void* memcpy(void* to, const void* from, usize size) {
    void* result = to;
    asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(size) : : "memory");
    return result;
}

void* memset(void* to, int value, usize size) {
    void* result = to;
    asm volatile("rep stosb" : "+D"(to), "+c"(size) : "a"(value) : "memory");
    return result;
}

#else

// Plain loops, kept from being recognised as a copy or a fill.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) void* memcpy(void* to, const void* from, usize size) {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    for (usize i = 0; i < size; ++i) out[i] = in[i];
    return to;
}

__attribute__((optimize("no-tree-loop-distribute-patterns"))) void* memset(void* to, int value, usize size) {
    auto* out = static_cast<unsigned char*>(to);
    for (usize i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(value);
    return to;
}

#endif

}  // extern "C"
