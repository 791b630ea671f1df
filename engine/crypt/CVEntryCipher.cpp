// A build without room for the ciphers (CV_NO_ENCRYPTION) takes CVNoCiphers.cpp instead.
#if !CV_NO_ENCRYPTION
#include "engine/crypt/CVEntryCipher.h"

#include <algorithm>
#include <cstring>

#include "engine/format/CVDirItem.h"
#include "engine/format/CVExtraFields.h"
#include "engine/format/CVZipRecords.h"
#include "engine/util/CVStrFunc.h"

namespace {

// Flag bit 6: the strong encryption of another vendor, which nothing here reads.
constexpr uint16_t StrongEncryptionFlag = 0x0040;

// The traditional cipher: three keys stirred by every plain byte, the second through a linear
// congruence, the other two through the CRC-32 register.
class TTraditionalCipher final : public TCVEntryCipher {
public:
    // The password's bytes stir the keys exactly as plain data bytes do.
    explicit TTraditionalCipher(const std::string& password) {
        for (const char c : password) Update(static_cast<uint8_t>(c));
    }
    ~TTraditionalCipher() override {
        platform::WipeMemory(FKeys, sizeof FKeys);
        platform::WipeMemory(FStart, sizeof FStart);
    }

    // The mask comes before the update, which uses the plain byte; Decrypt unmasks first for the
    // same reason, so both sides stir the keys alike.
    void Encrypt(uint8_t* data, size_t count) override {
        for (size_t i = 0; i < count; ++i) {
            const uint8_t mask = Mask();
            Update(data[i]);
            data[i] ^= mask;
        }
    }
    void Decrypt(uint8_t* data, size_t count) override {
        for (size_t i = 0; i < count; ++i) {
            data[i] ^= Mask();
            Update(data[i]);
        }
    }
    // Goes back to what MarkStart saved, so MarkStart must have run once the header was passed, as
    // both factory functions below do.
    void Restart() override { std::memcpy(FKeys, FStart, sizeof FKeys); }
    // The keys as they stand after the header: where Restart goes back to.
    void MarkStart() { std::memcpy(FStart, FKeys, sizeof FKeys); }

private:
    static uint32_t Crc(uint32_t crc, uint8_t byte) { return UpdateCrc32(crc, &byte, 1); }
    void Update(uint8_t plain) {
        FKeys[0] = Crc(FKeys[0], plain);
        FKeys[1] = (FKeys[1] + (FKeys[0] & 0xFF)) * 134775813u + 1;
        FKeys[2] = Crc(FKeys[2], static_cast<uint8_t>(FKeys[1] >> 24));
    }
    uint8_t Mask() const {
        // Bit 1 set keeps t at 2 or more; t is 16 bits, so t*(t^1) fits 32 bits and bits 8 to 15
        // of it are the mask.
        const uint32_t t = (FKeys[2] | 2) & 0xFFFF;
        return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
    }

    uint32_t FKeys[3] = {0x12345678, 0x23456789, 0x34567890};
    uint32_t FStart[3] = {};
};

// AES in the counter mode of the format, with the authentication code kept over the encrypted bytes.
class TAesCipher final : public TCVEntryCipher {
public:
    // Keys is PBKDF2's output: the AES key, the authentication key, each KeySize bytes.
    TAesCipher(const uint8_t* keys, size_t keySize) : FAes(keys, keySize), FMac(keys + keySize, keySize) {}
    ~TAesCipher() override { platform::WipeMemory(FStream, sizeof FStream); }

    // The code covers the encrypted bytes: Encrypt feeds the MAC after Crypt, Decrypt before it.
    void Encrypt(uint8_t* data, size_t count) override {
        Crypt(data, count);
        Authenticate(data, count);
    }
    void Decrypt(uint8_t* data, size_t count) override {
        Authenticate(data, count);
        Crypt(data, count);
    }
    // Counter back to 1 and the keystream emptied; FAuthenticated stays, so bytes passed again
    // after a restart do not enter the code twice.
    void Restart() override {
        FCounter = 1;
        FUsed = FHave = 0;
        FPosition = 0;
    }
    void AuthCode(uint8_t code[CVAesAuthCodeSize]) override {
        uint8_t digest[platform::HmacSha1::DigestSize];
        FMac.Final(digest);
        std::memcpy(code, digest, CVAesAuthCodeSize);
    }

private:
    static constexpr size_t Blocks = 64;

    // Only the part past FAuthenticated goes to the MAC: at position 100 with 50 bytes and 120
    // covered, skip is 20 and the last 30 bytes go in.
    void Authenticate(const uint8_t* data, size_t count) {
        const int64_t end = FPosition + static_cast<int64_t>(count);
        if (end > FAuthenticated) {
            const size_t skip = static_cast<size_t>(std::max<int64_t>(FAuthenticated - FPosition, 0));
            FMac.Update(data + skip, count - skip);
            FAuthenticated = end;
        }
        FPosition = end;
    }
    // A call may span several refills; each byte of FStream is used once before the next refill.
    void Crypt(uint8_t* data, size_t count) {
        while (count > 0) {
            if (FUsed == FHave) Refill();
            const size_t n = std::min(count, FHave - FUsed);
            for (size_t i = 0; i < n; ++i) data[i] ^= FStream[FUsed + i];
            FUsed += n;
            data += n;
            count -= n;
        }
    }
    // Each counter block holds the counter little-endian in its first 8 bytes and zeros after;
    // encrypting them in place gives the keystream and advances FCounter by Blocks.
    void Refill() {
        std::memset(FStream, 0, sizeof FStream);
        for (size_t b = 0; b < Blocks; ++b, ++FCounter)
            for (int i = 0; i < 8; ++i) FStream[b * 16 + size_t(i)] = static_cast<uint8_t>(FCounter >> (8 * i));
        FAes.EncryptBlocks(FStream, FStream, Blocks);
        FUsed = 0;
        FHave = sizeof FStream;
    }

    platform::AesEncryptor FAes;
    platform::HmacSha1 FMac;
    uint64_t FCounter = 1;
    uint8_t FStream[Blocks * platform::AesEncryptor::BlockSize] = {};
    size_t FUsed = 0;
    size_t FHave = 0;
    int64_t FPosition = 0;        // where the next byte lies in the data
    int64_t FAuthenticated = 0;   // the bytes the code covers
};

// PBKDF2's output for AES: the two keys, then the 2-byte verifier. Wiped when it goes.
struct TAesKeys {
    // Room for 256-bit keys, two of 32 bytes plus the verifier; smaller strengths fill only 2 *
    // KeySize + 2 bytes.
    uint8_t Bytes[2 * 32 + CVAesVerifierSize];
    size_t KeySize;
    TAesKeys(const TCVEntryCrypto& crypto, const std::string& password, const uint8_t* salt) : KeySize(crypto.KeySize()) {
        platform::Pbkdf2HmacSha1(reinterpret_cast<const uint8_t*>(password.data()), password.size(), salt,
                                 crypto.SaltSize(), CVAesIterations, Bytes, 2 * KeySize + CVAesVerifierSize);
    }
    ~TAesKeys() { platform::WipeMemory(Bytes, sizeof Bytes); }
    // The verifier follows both keys: with strength 1, KeySize 16, it is bytes 32 and 33.
    const uint8_t* Verifier() const { return Bytes + 2 * KeySize; }
};

}  // namespace

// Traditional is always 12; AES strength 3 gives a 16-byte salt plus the 2-byte verifier, 18; None
// and Unknown have no header.
size_t TCVEntryCrypto::HeaderSize() const {
    if (Scheme == Traditional) return CVTraditionalHeaderSize;
    if (Scheme == Aes) return SaltSize() + CVAesVerifierSize;
    return 0;
}

TCVEntryCrypto EntryCrypto(const TDirItem& Item) {
    TCVEntryCrypto crypto;
    const TCVZipCentralDir& cd = Item.CentralDir;
    // An entry without the encryption flag keeps None; a flagged one is Unknown until a scheme
    // below is recognised.
    if (!(cd.genPurposeFlag & CVFlagEncrypted)) return crypto;
    crypto.Scheme = TCVEntryCrypto::Unknown;
    if (cd.genPurposeFlag & StrongEncryptionFlag) return crypto;
    // Any method other than the AES one is taken as traditional.
    if (cd.compMethod != CVMethodAes) {
        crypto.Scheme = TCVEntryCrypto::Traditional;
        return crypto;
    }
    TCVAesExtraInfo aes;
    const std::optional<TCVExtraFieldDataBlock> field = Item.ExtraFields.Find(CVAesExtraID);
    // The field must parse, name the expected vendor and give strength 1 to 3; otherwise the entry
    // stays Unknown.
    if (field && aes.FromBlock(*field) && aes.vendorID == CVAesVendorID && aes.strength >= CVAesStrength128 &&
        aes.strength <= CVAesStrength256) {
        crypto.Scheme = TCVEntryCrypto::Aes;
        crypto.AesStrength = aes.strength;
        crypto.AesVersion = aes.version;
    }
    return crypto;
}

std::unique_ptr<TCVEntryCipher> OpenEntryCipher(const TCVEntryCrypto& Crypto, const std::string& Password,
                                                const uint8_t* Header, uint8_t CheckByte) {
    if (Crypto.Scheme == TCVEntryCrypto::Traditional) {
        auto cipher = std::make_unique<TTraditionalCipher>(Password);
        // A copy is decrypted, leaving the caller's header as it was; its last byte must come out
        // as CheckByte.
        uint8_t header[CVTraditionalHeaderSize];
        std::memcpy(header, Header, sizeof header);
        cipher->Decrypt(header, sizeof header);
        if (header[CVTraditionalHeaderSize - 1] != CheckByte) return nullptr;
        // Saves the keys after all 12 header bytes, the point where the data starts.
        cipher->MarkStart();
        return cipher;
    }
    if (Crypto.Scheme != TCVEntryCrypto::Aes) return nullptr;
    // Header begins with the salt; the derived verifier must match the two bytes stored after it.
    const TAesKeys keys(Crypto, Password, Header);
    if (std::memcmp(keys.Verifier(), Header + Crypto.SaltSize(), CVAesVerifierSize) != 0) return nullptr;
    return std::make_unique<TAesCipher>(keys.Bytes, keys.KeySize);
}

std::unique_ptr<TCVEntryCipher> NewEntryCipher(const TCVEntryCrypto& Crypto, const std::string& Password,
                                               uint8_t* Header, uint8_t CheckByte) {
    if (Crypto.Scheme == TCVEntryCrypto::Traditional) {
        auto cipher = std::make_unique<TTraditionalCipher>(Password);
        // Random bytes, then the check byte, all encrypted, so the keys have passed the whole
        // header when MarkStart saves them.
        platform::RandomBytes(Header, CVTraditionalHeaderSize - 1);
        Header[CVTraditionalHeaderSize - 1] = CheckByte;
        cipher->Encrypt(Header, CVTraditionalHeaderSize);
        cipher->MarkStart();
        return cipher;
    }
    if (Crypto.Scheme != TCVEntryCrypto::Aes) return nullptr;
    // Fresh salt first, then keys derived from it and the verifier written behind it; the derived
    // bytes are wiped when keys goes out of scope.
    platform::RandomBytes(Header, Crypto.SaltSize());
    const TAesKeys keys(Crypto, Password, Header);
    std::memcpy(Header + Crypto.SaltSize(), keys.Verifier(), CVAesVerifierSize);
    return std::make_unique<TAesCipher>(keys.Bytes, keys.KeySize);
}
#endif
