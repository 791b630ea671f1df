// One input block to raw deflate data that can be joined to the blocks around it.
//
// Every block is compressed on its own, so blocks of one entry can be made on different threads and
// joined afterwards in order. A block that is not the last ends on a byte boundary with an empty
// stored block (00 00 FF FF), and its deflate blocks do not claim to be the final one; the last block
// ends the stream. The bytes of a block may depend on the up to 32 KiB that precede it (its
// dictionary); a compressor that cannot use a dictionary ignores it, which costs a little size only.
//
// Two compressors can stand behind it: a fast whole-buffer one when the build found it
// (CV_HAVE_LIBDEFLATE), and zlib otherwise. Both make standard deflate data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The window of deflate: no block can refer further back than this.
constexpr size_t DeflateWindowSize = 32768;

// Whether the blocks DeflateBlock makes stand alone: none refers to the data in front of it (the
// compressor takes no dictionary), so each can be inflated without the ones before it.
bool DeflateBlocksStandAlone();

// The strongest level the linked compressor offers (levels above 9 are slower and smaller).
int MaxDeflateLevel();
// The level of the best-compression setting: the second of the strong levels past 9 when there are
// any. Measured on a folder of typical application files: the first of them is 3% smaller than 9 at
// 2.3 times its time, the second 0.14% smaller again for a third more time, and the last only 0.03%
// smaller than that for another third.
int BestDeflateLevel();

// Compresses Input[0 .. Count) at Level (0 stores in deflate blocks, 1 fastest .. MaxDeflateLevel())
// into Output, replacing what it held. Dictionary (DictionaryLength bytes, at most the window) is the
// data just in front of the block. Throws ECompressionError when the compressor fails.
void DeflateBlock(const uint8_t* Input, size_t Count, const uint8_t* Dictionary, size_t DictionaryLength,
                  int Level, bool Last, std::vector<uint8_t>& Output);

// Input[0 .. Count) as stored deflate blocks (at most 65,535 bytes each, 5 bytes of header apiece) into
// Output, replacing what it held; the last of them is the final block when Last is set. The data starts
// and ends on a byte boundary, so it joins the blocks around it as a deflated block does.
void StoreBlock(const uint8_t* Input, size_t Count, bool Last, std::vector<uint8_t>& Output);

// The size StoreBlock makes of Count bytes.
size_t StoredBlockSize(size_t Count);

// As DeflateBlock, but a block not worth deflating (the guess of CVCompressibility) is stored without
// trying, and a deflated one that came out larger than stored blocks would be is stored instead.
void DeflateOrStoreBlock(const uint8_t* Input, size_t Count, const uint8_t* Dictionary, size_t DictionaryLength,
                         int Level, bool Last, std::vector<uint8_t>& Output);
