// Streams that put an entry's cipher between the archive and the compressor: the reader inflates from a
// decrypting stream over the archive, the writer deflates into an encrypting one in front of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/crypt/CVEntryCipher.h"
#include "platform/Platform.h"

// The Length encrypted bytes that start at Start in Archive, read as the plain bytes they hold. The
// archive's position is the stream's own business: each read sets it. Seeking back starts the cipher
// over and reads up to the new position again.
class TCVDecryptingStream : public platform::Stream {
public:
    TCVDecryptingStream(platform::Stream& Archive, int64_t Start, int64_t Length, std::unique_ptr<TCVEntryCipher> Cipher);

    size_t Read(void* Buffer, size_t Count) override;
    size_t Write(const void* Buffer, size_t Count) override;
    int64_t Seek(int64_t Offset, platform::SeekOrigin Origin) override;
    void SetSize(int64_t Size) override;
    int64_t Size() override { return FLength; }

    // AES: reads what the decompressor left unread, then the authentication code behind the data, and
    // tells whether it is the code of the encrypted bytes. False also when the archive ends first.
    bool Authentic();

private:
    platform::Stream& FArchive;
    int64_t FStart;
    int64_t FLength;
    int64_t FPosition = 0;
    std::unique_ptr<TCVEntryCipher> FCipher;
};

// Takes plain bytes and hands them on encrypted, through Writer (which writes to the archive with
// whatever care the writer takes; false: the write was given up, and so is this one).
class TCVEncryptingStream : public platform::Stream {
public:
    using TWriter = std::function<bool(const uint8_t* Data, size_t Count)>;
    TCVEncryptingStream(TCVEntryCipher& Cipher, TWriter Writer) : FCipher(Cipher), FWriter(std::move(Writer)) {}
    ~TCVEncryptingStream() override;

    size_t Read(void* Buffer, size_t Count) override;
    size_t Write(const void* Buffer, size_t Count) override;
    int64_t Seek(int64_t Offset, platform::SeekOrigin Origin) override;
    void SetSize(int64_t Size) override;
    int64_t Size() override { return FWritten; }

private:
    TCVEntryCipher& FCipher;
    TWriter FWriter;
    std::vector<uint8_t> FBuffer;
    int64_t FWritten = 0;
};
