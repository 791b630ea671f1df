#include "engine/util/CVStrFunc.h"

// On x86-64 processors with carry-less multiplication, long runs are folded sixteen bytes at a time
// (the folding method of the processor maker's CRC paper); everything else takes the table below.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CV_CRC_FOLDING 1
#include <cpuid.h>
#include <immintrin.h>
#else
#define CV_CRC_FOLDING 0
#endif

namespace {

// Slicing by eight: Tables[k][b] is the register change caused by byte b followed by k zero bytes, so
// eight bytes are folded in with eight independent look-ups instead of a chain of eight. Tables[0] is
// the classic byte-wise table. The 8 KiB are computed on first use rather than stored in the program:
// the stub carries this code in front of every archive.
struct CrcTables {
    uint32_t Table[8][256];
};

CrcTables BuildTables() {
    CrcTables t;
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t c = b;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t.Table[0][b] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t b = 0; b < 256; ++b)
            t.Table[k][b] = t.Table[0][t.Table[k - 1][b] & 0xFF] ^ (t.Table[k - 1][b] >> 8);
    return t;
}

const CrcTables& Tables() {
    static const CrcTables tables = BuildTables();
    return tables;
}

// Assembled from bytes, so neither alignment nor the host's byte order matters; compilers turn it
// into a single load where that is allowed.
inline uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

#if CV_CRC_FOLDING
// Folds Count bytes (at least 64, a multiple of 16) into the register. The constants are powers of x
// modulo the CRC polynomial, bit-reflected: 2^(4*128+32), 2^(4*128-32) to fold four lanes ahead,
// 2^(128+32), 2^(128-32) to fold one lane, 2^64 to fold 64 bits to 32, then the polynomial and its
// Barrett quotient.
#define CV_FOLDING_TARGET __attribute__((target("pclmul,sse4.1")))

CV_FOLDING_TARGET inline __m128i Load128(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x times both halves of k, the products added to the next lane.
CV_FOLDING_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

CV_FOLDING_TARGET uint32_t FoldCrc32(uint32_t Crc, const uint8_t* p, size_t Count) {
    const __m128i fourLanes = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i oneLane = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i toThirtyTwo = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i barrett = _mm_set_epi64x(0x1f7011641, 0x1db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i a = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(Crc)));
    __m128i b = Load128(p + 16), c = Load128(p + 32), d = Load128(p + 48);
    for (p += 64, Count -= 64; Count >= 64; p += 64, Count -= 64) {
        a = Fold(a, fourLanes, Load128(p));
        b = Fold(b, fourLanes, Load128(p + 16));
        c = Fold(c, fourLanes, Load128(p + 32));
        d = Fold(d, fourLanes, Load128(p + 48));
    }
    a = Fold(Fold(Fold(a, oneLane, b), oneLane, c), oneLane, d);
    for (; Count >= 16; p += 16, Count -= 16) a = Fold(a, oneLane, Load128(p));

    // 128 bits to 64, 64 to 32, then the Barrett reduction to the remainder.
    a = _mm_xor_si128(_mm_srli_si128(a, 8), _mm_clmulepi64_si128(a, oneLane, 0x10));
    a = _mm_xor_si128(_mm_srli_si128(a, 4), _mm_clmulepi64_si128(_mm_and_si128(a, low32), toThirtyTwo, 0x00));
    __m128i q = _mm_clmulepi64_si128(_mm_and_si128(a, low32), barrett, 0x10);
    q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), barrett, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(a, q), 1));
}

bool ProcessorCanFold() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_PCLMUL) && (ecx & bit_SSE4_1);
}

bool CanFold() {
    static const bool can = ProcessorCanFold();
    return can;
}
#endif

// Carry-less products of 32-bit vectors with 32x32 bit matrices over GF(2), for joining CRCs.
uint32_t Gf2Times(const uint32_t* matrix, uint32_t vector) {
    uint32_t sum = 0;
    for (; vector; vector >>= 1, ++matrix)
        if (vector & 1) sum ^= *matrix;
    return sum;
}

void Gf2Square(uint32_t* square, const uint32_t* matrix) {
    for (int n = 0; n < 32; ++n) square[n] = Gf2Times(matrix, matrix[n]);
}

}  // namespace

uint32_t UpdateCrc32(uint32_t Crc, const void* Buffer, size_t Count) {
    const uint8_t* p = static_cast<const uint8_t*>(Buffer);
#if CV_CRC_FOLDING
    if (Count >= 64 && CanFold()) {
        const size_t folded = Count & ~size_t(15);
        Crc = FoldCrc32(Crc, p, folded);
        p += folded;
        Count -= folded;
    }
#endif
    const auto& T = Tables().Table;
    while (Count >= 8) {
        const uint32_t one = Load32(p) ^ Crc;
        const uint32_t two = Load32(p + 4);
        Crc = T[7][one & 0xFF] ^ T[6][one >> 8 & 0xFF] ^ T[5][one >> 16 & 0xFF] ^ T[4][one >> 24] ^
                T[3][two & 0xFF] ^ T[2][two >> 8 & 0xFF] ^ T[1][two >> 16 & 0xFF] ^ T[0][two >> 24];
        p += 8;
        Count -= 8;
    }
    while (Count-- > 0) Crc = T[0][(Crc ^ *p++) & 0xFF] ^ (Crc >> 8);
    return Crc;
}

// The first CRC is run through Length2 zero bytes (by squaring the operator of one zero bit) and the
// second added.
uint32_t CombineCrc32(uint32_t crc1, uint32_t crc2, int64_t len2) {
    if (len2 <= 0) return crc1;
    uint32_t even[32], odd[32];
    odd[0] = 0xEDB88320u;   // one zero bit
    for (int n = 1; n < 32; ++n) odd[n] = 1u << (n - 1);
    Gf2Square(even, odd);   // two zero bits
    Gf2Square(odd, even);   // four
    do {
        Gf2Square(even, odd);
        if (len2 & 1) crc1 = Gf2Times(even, crc1);
        len2 >>= 1;
        if (len2 == 0) break;
        Gf2Square(odd, even);
        if (len2 & 1) crc1 = Gf2Times(odd, crc1);
        len2 >>= 1;
    } while (len2 != 0);
    return crc1 ^ crc2;
}
