// The loader links no C library, but the compiler may still call these for a copy or a fill it
// recognises. The string instructions do the work, so they cannot be turned back into calls.
#include "stub/linux/loader/Types.h"

using loader::usize;

extern "C" {

void* memcpy(void* to, const void* from, usize size);
void* memset(void* to, int value, usize size);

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

}  // extern "C"
