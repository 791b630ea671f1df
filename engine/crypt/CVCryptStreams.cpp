/*
 * The decrypting stream sets the archive's position before each read and decrypts in place, moving
 * through the cipher only forward: a backward seek restarts it and reads up to the target, and
 * Authentic reads whatever is left before comparing codes. The encrypting stream encrypts a copy
 * of each write and passes it to the writer callback, counting the bytes that got through.
 */
#include "engine/crypt/CVCryptStreams.h"

#include <algorithm>
#include <cstring>

TCVDecryptingStream::TCVDecryptingStream(platform::Stream& Archive, int64_t Start, int64_t Length,
                                         std::unique_ptr<TCVEntryCipher> Cipher)
    : FArchive(Archive), FStart(Start), FLength(Length), FCipher(std::move(Cipher)) {}

size_t TCVDecryptingStream::Read(void* Buffer, size_t Count) {
    // Clamped to the rest of the slice: Length 100, position 90 and Count 4096 give n = 10.
    const auto n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(Count), FLength - FPosition));
    if (n == 0) return 0;
    FArchive.SetPosition(FStart + FPosition);
    const size_t got = FArchive.Read(Buffer, n);
    // Only the bytes actually read go through the cipher, which keeps it in step with FPosition.
    FCipher->Decrypt(static_cast<uint8_t*>(Buffer), got);
    FPosition += static_cast<int64_t>(got);
    return got;
}

size_t TCVDecryptingStream::Write(const void*, size_t) { throw platform::StreamError(u"Stream write error"); }

void TCVDecryptingStream::SetSize(int64_t) { throw platform::StreamError(u"Stream write error"); }

int64_t TCVDecryptingStream::Seek(int64_t Offset, platform::SeekOrigin Origin) {
    int64_t target = Offset;
    if (Origin == platform::SeekOrigin::Current) target += FPosition;
    if (Origin == platform::SeekOrigin::End) target += FLength;
    if (target < 0) throw platform::StreamError(u"Invalid stream position");
    target = std::min(target, FLength);
    // The cipher cannot step back, so it starts over at the data's first byte and the loop reads
    // forward to target.
    if (target < FPosition) {
        FCipher->Restart();
        FPosition = 0;
    }
    // Forward by reading: the traditional cipher knows a byte's key only from the bytes before it.
    uint8_t scratch[4096];
    while (FPosition < target) {
        const auto n = static_cast<size_t>(std::min<int64_t>(target - FPosition, sizeof scratch));
        // A short read means the archive ended first; the position returned shows where.
        if (Read(scratch, n) < n) break;
    }
    return FPosition;
}

bool TCVDecryptingStream::Authentic() {
    uint8_t scratch[4096];
    while (FPosition < FLength)
        if (Read(scratch, static_cast<size_t>(std::min<int64_t>(FLength - FPosition, sizeof scratch))) == 0) return false;
    uint8_t stored[CVAesAuthCodeSize];
    FArchive.SetPosition(FStart + FLength);
    if (FArchive.ReadFully(stored, sizeof stored) < sizeof stored) return false;
    uint8_t computed[CVAesAuthCodeSize];
    FCipher->AuthCode(computed);
    // Every byte compared, whatever the first difference: the time taken tells nothing.
    uint8_t difference = 0;
    for (size_t i = 0; i < sizeof stored; ++i) difference |= uint8_t(stored[i] ^ computed[i]);
    return difference == 0;
}

TCVEncryptingStream::~TCVEncryptingStream() { platform::WipeMemory(FBuffer.data(), FBuffer.size()); }

size_t TCVEncryptingStream::Read(void*, size_t) { return 0; }

size_t TCVEncryptingStream::Write(const void* Buffer, size_t Count) {
    FBuffer.assign(static_cast<const uint8_t*>(Buffer), static_cast<const uint8_t*>(Buffer) + Count);
    FCipher.Encrypt(FBuffer.data(), Count);
    if (!FWriter(FBuffer.data(), Count)) return 0;
    FWritten += static_cast<int64_t>(Count);
    return Count;
}

int64_t TCVEncryptingStream::Seek(int64_t Offset, platform::SeekOrigin Origin) {
    // Offset 0 from Current or End only asks the position: the bytes written so far.
    if (Offset == 0 && Origin != platform::SeekOrigin::Begin) return FWritten;
    throw platform::StreamError(u"An encrypting stream cannot seek");
}

void TCVEncryptingStream::SetSize(int64_t) { throw platform::StreamError(u"An encrypting stream cannot seek"); }
