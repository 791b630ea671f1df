#include "stub/linux/loader/Adler32.h"

namespace loader {

u32 Adler32(const u8* data, usize size) {
    constexpr u32 Modulus = 65521;
    u32 a = 1, b = 0;
    while (size > 0) {
        // The most bytes whose sums cannot overflow 32 bits before they are reduced.
        usize n = size < 5552 ? size : 5552;
        size -= n;
        while (n--) {
            a += *data++;
            b += a;
        }
        a %= Modulus;
        b %= Modulus;
    }
    return b << 16 | a;
}

}  // namespace loader
