// The cryptographic primitives from the system's own provider (CNG, bcrypt.dll): nothing of them is
// carried in the programs. The providers are opened once and kept for the life of the process.
#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

#include <bcrypt.h>
#include <cstring>
#include <vector>

namespace platform {

namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

[[noreturn]] void Fail(const char16_t* what) { throw Exception(std::u16string(u"The system's cryptography failed: ") + what); }

// A provider opened on first use; the open is paid once, not once per key.
BCRYPT_ALG_HANDLE Provider(const wchar_t* algorithm, ULONG flags, bool ecb) {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, flags))) Fail(u"no provider");
    if (ecb) {
        static const wchar_t mode[] = BCRYPT_CHAIN_MODE_ECB;
        if (!Succeeded(BCryptSetProperty(handle, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(mode)),
                                         sizeof mode, 0)))
            Fail(u"no code-book mode");
    }
    return handle;
}

BCRYPT_ALG_HANDLE AesProvider() {
    static const BCRYPT_ALG_HANDLE handle = Provider(BCRYPT_AES_ALGORITHM, 0, true);
    return handle;
}

BCRYPT_ALG_HANDLE HmacSha1Provider() {
    static const BCRYPT_ALG_HANDLE handle = Provider(BCRYPT_SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG, false);
    return handle;
}

}  // namespace

struct AesEncryptor::State {
    BCRYPT_KEY_HANDLE Key = nullptr;
    ~State() {
        if (Key) BCryptDestroyKey(Key);
    }
};

AesEncryptor::AesEncryptor(const uint8_t* key, size_t keySize) : state_(std::make_unique<State>()) {
    if (keySize != 16 && keySize != 24 && keySize != 32) throw Exception(u"AES takes keys of 16, 24 or 32 bytes");
    // The key object's memory is the provider's own, and it is wiped when the key is destroyed.
    if (!Succeeded(BCryptGenerateSymmetricKey(AesProvider(), &state_->Key, nullptr, 0, const_cast<PUCHAR>(key),
                                              static_cast<ULONG>(keySize), 0)))
        Fail(u"AES key");
}

AesEncryptor::~AesEncryptor() = default;

void AesEncryptor::EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) {
    // In pieces a ULONG can count.
    constexpr size_t MaxBlocks = 1 << 20;
    while (blocks > 0) {
        const size_t n = blocks < MaxBlocks ? blocks : MaxBlocks;
        const ULONG bytes = static_cast<ULONG>(n * BlockSize);
        ULONG done = 0;
        if (!Succeeded(BCryptEncrypt(state_->Key, const_cast<PUCHAR>(in), bytes, nullptr, nullptr, 0, out, bytes, &done, 0)) ||
            done != bytes)
            Fail(u"AES");
        in += bytes;
        out += bytes;
        blocks -= n;
    }
}

// A hash object takes one message; the key is kept to start the next one.
struct HmacSha1::State {
    std::vector<uint8_t> Key;
    BCRYPT_HASH_HANDLE Hash = nullptr;
    void Start() {
        if (!Succeeded(BCryptCreateHash(HmacSha1Provider(), &Hash, nullptr, 0, Key.data(), static_cast<ULONG>(Key.size()), 0)))
            Fail(u"HMAC");
    }
    ~State() {
        if (Hash) BCryptDestroyHash(Hash);
        WipeMemory(Key.data(), Key.size());
    }
};

HmacSha1::HmacSha1(const uint8_t* key, size_t keySize) : state_(std::make_unique<State>()) {
    state_->Key.assign(key, key + keySize);
    state_->Start();
}

HmacSha1::~HmacSha1() = default;

void HmacSha1::Update(const uint8_t* data, size_t size) {
    while (size > 0) {
        const ULONG n = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
        if (!Succeeded(BCryptHashData(state_->Hash, const_cast<PUCHAR>(data), n, 0))) Fail(u"HMAC");
        data += n;
        size -= n;
    }
}

void HmacSha1::Final(uint8_t digest[DigestSize]) {
    const NTSTATUS status = BCryptFinishHash(state_->Hash, digest, DigestSize, 0);
    BCryptDestroyHash(state_->Hash);
    state_->Hash = nullptr;
    if (!Succeeded(status)) Fail(u"HMAC");
    state_->Start();
}

void Pbkdf2HmacSha1(const uint8_t* password, size_t passwordSize, const uint8_t* salt, size_t saltSize,
                    uint32_t iterations, uint8_t* out, size_t outSize) {
    // The system wants somewhere to read even an empty password from.
    static const uint8_t none[1] = {};
    if (!Succeeded(BCryptDeriveKeyPBKDF2(HmacSha1Provider(), const_cast<PUCHAR>(passwordSize ? password : none),
                                         static_cast<ULONG>(passwordSize), const_cast<PUCHAR>(salt),
                                         static_cast<ULONG>(saltSize), iterations, out, static_cast<ULONG>(outSize), 0)))
        Fail(u"PBKDF2");
}

}  // namespace platform
