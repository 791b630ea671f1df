// A quick guess, before a compressor spends its time on a block, whether deflate would make it
// noticeably smaller. Photos, videos and data compressed already (archives, .gz files) gain next to
// nothing from deflate; taken for what they are, they are copied at the speed of the disk.
//
// The guess looks at a few samples spread over the block. In each it finds the repeats deflate could
// refer back to (4 bytes or more, within its window) and counts the bytes left over; from the number of
// repeats and the spread of those bytes (what a Huffman code can make of them) it estimates the size
// deflate would reach. A block is worth deflating when the estimate saves at least a fiftieth. Blocks
// under the smallest sample are not judged: they cost little to try.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// One part of a block that the guess looks at.
struct TCVSample {
    size_t Offset = 0;
    size_t Length = 0;
};

constexpr size_t CompressibilitySampleCount = 4;

// The samples of a block of Count bytes, in order of their offsets; returns how many there are (0: the
// block is too small to judge, and is worth trying).
size_t CompressibilitySamples(size_t Count, TCVSample (&Samples)[CompressibilitySampleCount]);

// The estimate over the samples of one block, added one by one.
class TCVCompressibility {
public:
    void Add(const uint8_t* Data, size_t Count);
    bool WorthDeflating() const;
    // Whether the samples added so far settle it for a block whose samples hold AllBytes: they already
    // save enough for all of them, whatever the others give (no sample's estimate exceeds its size).
    bool WorthDeflatingWhole(uint64_t AllBytes) const;

private:
    double FBits = 0;      // what deflate would make of the samples, estimated
    uint64_t FBytes = 0;   // the samples' bytes
};

// The guess on a whole block in memory; true for a block too small to judge.
bool WorthDeflating(const uint8_t* Data, size_t Count);

// Reads Count bytes at Offset of a source into Buffer; false when they cannot all be read.
using TCVSampleReader = std::function<bool(int64_t Offset, uint8_t* Buffer, size_t Count)>;

// Whether any of the blocks of BlockSize bytes that a source of Size bytes is cut into is worth
// deflating, judged by reading only their samples. A last block too small to judge goes with the
// others; a sample that cannot be read counts as worth it (the real read then finds out what is wrong).
bool AnyBlockWorthDeflating(int64_t Size, int64_t BlockSize, const TCVSampleReader& Read);
