#include "engine/format/CVStringHash.h"

#include "platform/Platform.h"

namespace {

uint64_t ProcessHashKey() {
    static const uint64_t key = platform::RandomKey() ^ 0x9E3779B97F4A7C15ull;
    return key;
}

}  // namespace

uint32_t SeededNameHash(std::u16string_view Key, bool FoldAscii) {
    // Multiply-xorshift per code unit, finished with a full avalanche: every bit of the result depends
    // on the secret key, so colliding names cannot be worked out from outside the process.
    uint64_t h = ProcessHashKey() ^ (Key.size() * 0xFF51AFD7ED558CCDull);
    for (char16_t c : Key) {
        if (FoldAscii && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        h = (h ^ c) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return static_cast<uint32_t>(h);
}
