// Decoding raw deflate data (method 8) as it arrives, in pieces of any size, with memory that does not
// depend on the size of the data: the input it has been given but not yet used, and a window of the
// last 32 KiB of output in front of the output it is making.
//
// It stops only between two codes, never inside one: input that ends in the middle of a code is kept
// and decoded when more arrives. When the caller says the input is complete, a code that would need
// bits past its end is not decoded at all: the data is cut, and the decoder says it wants more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TCVDeflateDecoder {
public:
    enum class TResult {
        NeedInput,    // everything given has been decoded as far as it goes
        OutputFull,   // Output() holds new bytes; call Decode again for more
        End,          // the last block has ended (Output() may hold its final bytes)
        Damaged,      // the data breaks the format; nothing more comes
    };

    // Output is made in pieces of up to OutputPiece bytes.
    explicit TCVDeflateDecoder(size_t OutputPiece = size_t(1) << 20);
    ~TCVDeflateDecoder();
    TCVDeflateDecoder(const TCVDeflateDecoder&) = delete;
    TCVDeflateDecoder& operator=(const TCVDeflateDecoder&) = delete;

    // Adds input behind what has not been used yet. Last: nothing follows it.
    void Feed(const uint8_t* Data, size_t Count, bool Last);
    // Decodes until the output piece is full, the input runs out, or the data ends. The bytes made are
    // in Output() until the next call.
    TResult Decode();
    const uint8_t* Output() const { return FWindow.get() + FOutStart; }
    size_t OutputSize() const { return FOutEnd - FOutStart; }

private:
    struct TTables;
    enum class TState { BlockHeader, Stored, Codes, Done };

    bool Refill(unsigned Need);
    uint32_t Bits(unsigned Count) const { return static_cast<uint32_t>(FBitBuf & ((uint64_t(1) << Count) - 1)); }
    void Drop(unsigned Count) {
        FBitBuf >>= Count;
        FBitCount -= Count;
    }
    bool CutShort() const { return FBitCount < FPadBits; }
    // The complete input ended inside a code: nothing more can be decoded, and the data never ends.
    TResult CutOff() {
        FState = TState::Done;
        FFinalBlock = false;
        return TResult::NeedInput;
    }
    // What the parts of Decode below return when they ran to their end: Decode goes on with the next.
    static constexpr TResult PartDone = TResult::End;
    TResult ReadBlockHeader();
    TResult ReadDynamicTables();
    TResult CopyStored();
    TResult DecodeCodes();
    void SlideWindow();

    std::unique_ptr<uint8_t[]> FWindow;   // 32 KiB of history, then the current output piece
    size_t FWindowSize;
    size_t FPiece;                        // the most one call makes
    size_t FPieceEnd = 0;                 // where this call's output must stop
    size_t FOutStart = 0;                 // the current output piece: [FOutStart, FOutEnd)
    size_t FOutEnd = 0;

    std::unique_ptr<uint8_t[]> FInput;    // unused input, with zeroed room behind it for fast reads
    size_t FInputCapacity = 0;
    size_t FInPos = 0;
    size_t FInEnd = 0;
    bool FLastInput = false;

    uint64_t FBitBuf = 0;
    unsigned FBitCount = 0;
    unsigned FPadBits = 0;   // zero bits put behind the end of complete input (not data)

    TState FState = TState::BlockHeader;
    bool FFinalBlock = false;
    uint32_t FStoredLeft = 0;
    std::unique_ptr<TTables> FTables;
};
