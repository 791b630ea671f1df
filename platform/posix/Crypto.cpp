// The cryptographic primitives over BearSSL, a library written for programs that must stay small: the
// static stub carries AES, SHA-1 and HMAC for about 3 KB of its packed size (a build of Nettle, the
// other candidate, brings every processor variant of every cipher with it, six times that).
//
// AES takes the processor's own instructions where it has them, otherwise BearSSL's smallest
// implementation (table lookups: not constant-time, which matters where others can time the process
// on the same machine, not in unpacking one's own files). BearSSL offers block ciphers only in chaining modes; a chain of one block from a
// zero vector is the block cipher itself.
#include "platform/Platform.h"

#include <cstring>

#include "bearssl/bearssl_block.h"
#include "bearssl/bearssl_hmac.h"

namespace platform {

struct AesEncryptor::State {
    const br_block_cbcenc_class* Class = nullptr;
    br_aes_gen_cbcenc_keys Keys;
    ~State() { WipeMemory(&Keys, sizeof Keys); }
};

AesEncryptor::AesEncryptor(const uint8_t* key, size_t keySize) : state_(std::make_unique<State>()) {
    if (keySize != 16 && keySize != 24 && keySize != 32) throw Exception(u"AES takes keys of 16, 24 or 32 bytes");
    state_->Class = br_aes_x86ni_cbcenc_get_vtable();
    if (!state_->Class) state_->Class = &br_aes_small_cbcenc_vtable;
    state_->Class->init(&state_->Keys.vtable, key, keySize);
}

AesEncryptor::~AesEncryptor() = default;

void AesEncryptor::EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) {
    for (size_t i = 0; i < blocks; ++i) {
        uint8_t chain[BlockSize] = {};
        if (out != in) std::memcpy(out, in, BlockSize);
        state_->Class->run(&state_->Keys.vtable, chain, out, BlockSize);
        in += BlockSize;
        out += BlockSize;
    }
}

struct HmacSha1::State {
    br_hmac_key_context Key;
    br_hmac_context Message;
    ~State() {
        WipeMemory(&Key, sizeof Key);
        WipeMemory(&Message, sizeof Message);
    }
};

HmacSha1::HmacSha1(const uint8_t* key, size_t keySize) : state_(std::make_unique<State>()) {
    br_hmac_key_init(&state_->Key, &br_sha1_vtable, key, keySize);
    br_hmac_init(&state_->Message, &state_->Key, 0);
}

HmacSha1::~HmacSha1() = default;

void HmacSha1::Update(const uint8_t* data, size_t size) { br_hmac_update(&state_->Message, data, size); }

void HmacSha1::Final(uint8_t digest[DigestSize]) {
    br_hmac_out(&state_->Message, digest);
    br_hmac_init(&state_->Message, &state_->Key, 0);
}

// BearSSL has no PBKDF2: its loop (RFC 8018, 5.2) over the library's HMAC. Each block of output is
// the exclusive or of a chain of codes, the first over the salt and the block's number.
void Pbkdf2HmacSha1(const uint8_t* password, size_t passwordSize, const uint8_t* salt, size_t saltSize,
                    uint32_t iterations, uint8_t* out, size_t outSize) {
    HmacSha1 mac(password, passwordSize);
    uint8_t chain[HmacSha1::DigestSize];
    uint8_t block[HmacSha1::DigestSize];
    for (uint32_t number = 1; outSize > 0; ++number) {
        const uint8_t index[4] = {uint8_t(number >> 24), uint8_t(number >> 16), uint8_t(number >> 8), uint8_t(number)};
        mac.Update(salt, saltSize);
        mac.Update(index, sizeof index);
        mac.Final(chain);
        std::memcpy(block, chain, sizeof block);
        for (uint32_t i = 1; i < iterations; ++i) {
            mac.Update(chain, sizeof chain);
            mac.Final(chain);
            for (size_t b = 0; b < sizeof block; ++b) block[b] ^= chain[b];
        }
        const size_t n = outSize < sizeof block ? outSize : sizeof block;
        std::memcpy(out, block, n);
        out += n;
        outSize -= n;
    }
    WipeMemory(chain, sizeof chain);
    WipeMemory(block, sizeof block);
}

}  // namespace platform
