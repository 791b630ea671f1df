// The cryptographic primitives against the published test vectors (FIPS-197, RFC 2202, RFC 6070). The
// same file runs in the Windows platform tests, so both systems' primitives meet the same values.
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns each pair of hex digits into one byte; a trailing odd digit is dropped because the loop
// needs two characters.
std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Copies the characters as bytes with no hex decoding, for keys written as text.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Crypto, AesBlocksMatchTheStandardsVectorsInPlaceAndApart) {
    struct Case {
        const char* key;
        const char* cipher;
    };
    // One plaintext under 128-, 192- and 256-bit keys; each row pairs a key with its expected
    // single-block ciphertext.
    const Case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    const std::vector<uint8_t> plain = Hex("00112233445566778899aabbccddeeff");
    for (const Case& c : cases) {
        const std::vector<uint8_t> key = Hex(c.key);
        platform::AesEncryptor aes(key.data(), key.size());
        // Three blocks at once: the same block gives the same output each time (no chaining).
        std::vector<uint8_t> in;
        for (int i = 0; i < 3; ++i) in.insert(in.end(), plain.begin(), plain.end());
        std::vector<uint8_t> out(in.size());
        // Separate input and output buffers first; the second call passes the same buffer for both
        // to check in-place encryption.
        aes.EncryptBlocks(in.data(), out.data(), 3);
        std::vector<uint8_t> expected;
        for (int i = 0; i < 3; ++i) {
            const std::vector<uint8_t> one = Hex(c.cipher);
            expected.insert(expected.end(), one.begin(), one.end());
        }
        EXPECT_EQ(out, expected) << c.key;
        aes.EncryptBlocks(in.data(), in.data(), 3);
        EXPECT_EQ(in, expected) << c.key;
    }
    // Ten bytes is none of the AES key sizes (16, 24 or 32), so construction must throw.
    const uint8_t shortKey[10] = {};
    EXPECT_THROW(platform::AesEncryptor(shortKey, sizeof shortKey), platform::Exception);
}

TEST(Crypto, HmacSha1MatchesTheRfcVectorsMessageAfterMessage) {
    struct Case {
        std::vector<uint8_t> key;
        std::string data;
        const char* digest;
    };
    // Keys of 20, 4 and 80 bytes; the last is longer than SHA-1's 64-byte block, so HMAC hashes
    // the key first, as the message itself says.
    const Case cases[] = {
        {std::vector<uint8_t>(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {Bytes("Jefe"), "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::vector<uint8_t>(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    };
    for (const Case& c : cases) {
        platform::HmacSha1 mac(c.key.data(), c.key.size());
        uint8_t digest[platform::HmacSha1::DigestSize];
        // The message in two pieces, twice: Final starts the next message under the same key.
        for (int round = 0; round < 2; ++round) {
            // "Hi There" (8 bytes) goes in as 4 and 4; for odd lengths the second piece gets the
            // extra byte.
            const size_t half = c.data.size() / 2;
            mac.Update(reinterpret_cast<const uint8_t*>(c.data.data()), half);
            mac.Update(reinterpret_cast<const uint8_t*>(c.data.data()) + half, c.data.size() - half);
            mac.Final(digest);
            EXPECT_EQ(std::vector<uint8_t>(digest, digest + sizeof digest), Hex(c.digest)) << c.data << " round " << round;
        }
    }
}

TEST(Crypto, Pbkdf2HmacSha1MatchesTheRfcVectors) {
    struct Case {
        std::string password, salt;
        uint32_t iterations;
        const char* key;
    };
    // The derived length follows the expected hex: 20 bytes for the first three rows, 25 for the
    // long password (more than one 20-byte SHA-1 output, so a second block is needed), and 16 for
    // the last, whose password and salt contain a NUL byte.
    const Case cases[] = {
        {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> expected = Hex(c.key);
        std::vector<uint8_t> key(expected.size());
        // Password and salt go in with explicit lengths (9 and 5 in the last row), so embedded NUL
        // bytes are hashed rather than ending the input.
        platform::Pbkdf2HmacSha1(reinterpret_cast<const uint8_t*>(c.password.data()), c.password.size(),
                                 reinterpret_cast<const uint8_t*>(c.salt.data()), c.salt.size(), c.iterations, key.data(),
                                 key.size());
        EXPECT_EQ(key, expected) << c.password << " " << c.iterations;
    }
}

TEST(Crypto, RandomBytesFillEverythingAndDiffer) {
    std::vector<uint8_t> a(4096, 0), b(4096, 0);
    platform::RandomBytes(a.data(), a.size());
    platform::RandomBytes(b.data(), b.size());
    // Two 4096-byte fills coming out equal would mean the source repeats itself.
    EXPECT_NE(a, b);
    // Every byte written: the odds that 64 bytes in a row come out zero are nil.
    for (size_t i = 0; i + 64 <= a.size(); i += 64)
        EXPECT_NE(std::vector<uint8_t>(a.begin() + long(i), a.begin() + long(i) + 64), std::vector<uint8_t>(64, 0));
    // The wipe is tried on a copy so a keeps its random bytes; every byte of the copy must end as
    // zero.
    std::vector<uint8_t> wiped(a);
    platform::WipeMemory(wiped.data(), wiped.size());
    EXPECT_EQ(wiped, std::vector<uint8_t>(a.size(), 0));
}

}  // namespace
