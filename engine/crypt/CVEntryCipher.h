// The two ways an entry's data is encrypted, as the ZIP world writes them, over the platform's AES,
// HMAC-SHA1 and PBKDF2:
//
//   traditional   a 12-byte header (random bytes, the last one a check value), then the data under a
//                 byte-wise stream cipher whose three 32-bit keys start from the password. Weak: known
//                 plaintext breaks it in minutes. Read for archives others made; written only on request.
//   AES           a salt (8, 12 or 16 bytes by key size) and a 2-byte password verifier, then the
//                 data under AES in counter mode (a 64-bit little-endian block counter from 1, the rest
//                 of the counter block zero), then the first 10 bytes of the HMAC-SHA1 of the encrypted
//                 data. Keys and verifier come from PBKDF2-HMAC-SHA1 (1000 rounds) of password and salt.
//                 The entry has method 99; an extra field 0x9901 names the key size and the real method.
//
// A cipher works on the data that follows the header, from its first byte on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Platform.h"

struct TDirItem;

inline constexpr size_t CVTraditionalHeaderSize = 12;
inline constexpr size_t CVAesVerifierSize = 2;
inline constexpr size_t CVAesAuthCodeSize = 10;
inline constexpr uint32_t CVAesIterations = 1000;
// The vendor versions of the AES extra field: AE-1 keeps the CRC-32 of the data in the headers, AE-2
// stores 0 there and relies on the authentication code alone.
inline constexpr uint16_t CVAesVersion1 = 1;
inline constexpr uint16_t CVAesVersion2 = 2;

// What an entry's headers say of its encryption.
struct TCVEntryCrypto {
    enum TScheme : uint8_t { None, Traditional, Aes, Unknown } Scheme = None;
    uint8_t AesStrength = 0;   // 1, 2, 3: keys of 128, 192, 256 bits
    uint16_t AesVersion = 0;   // CVAesVersion1 or CVAesVersion2

    // Bytes in front of the data (header, or salt and verifier) and behind it (authentication code).
    size_t HeaderSize() const;
    size_t TrailerSize() const { return Scheme == Aes ? CVAesAuthCodeSize : 0; }
    size_t SaltSize() const { return size_t(4) + 4 * AesStrength; }
    size_t KeySize() const { return size_t(8) + 8 * AesStrength; }
    // Whether the entry's CRC-32 describes its data (all but AE-2).
    bool HasCrc() const { return !(Scheme == Aes && AesVersion == CVAesVersion2); }
};

// The encryption of a directory item, from its flag, method and AES field: an encrypted entry with
// method 99 but no usable AES field (or an unknown key size) is Unknown.
TCVEntryCrypto EntryCrypto(const TDirItem& Item);

// One entry's cipher, positioned at the first byte of its data.
class TCVEntryCipher {
public:
    virtual ~TCVEntryCipher() = default;
    virtual void Encrypt(uint8_t* Data, size_t Count) = 0;
    virtual void Decrypt(uint8_t* Data, size_t Count) = 0;
    // Back to the first byte of the data, as the cipher stood right after the header.
    virtual void Restart() = 0;
    // AES only: the authentication code of the encrypted bytes passed so far (each byte counted once,
    // however often Restart went back over it).
    virtual void AuthCode(uint8_t Code[CVAesAuthCodeSize]) { (void)Code; }
};

// Reading: the cipher for an entry whose header (HeaderSize bytes) is Header, when Password opens it;
// null when the header's check value says the password is wrong. The traditional check byte is
// CheckByte: the high byte of the CRC-32, or of the modification time for an entry whose sizes follow
// its data. The check values let about one wrong password in 256 (traditional) or 65,536 (AES) pass;
// the CRC-32 and the authentication code then fail the entry.
std::unique_ptr<TCVEntryCipher> OpenEntryCipher(const TCVEntryCrypto& Crypto, const std::string& Password,
                                                const uint8_t* Header, uint8_t CheckByte);

// Writing: a cipher with fresh random salt or header bytes, whose header goes into Header (HeaderSize
// bytes). CheckByte as above (traditional only).
std::unique_ptr<TCVEntryCipher> NewEntryCipher(const TCVEntryCrypto& Crypto, const std::string& Password,
                                               uint8_t* Header, uint8_t CheckByte);
