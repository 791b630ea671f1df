#include "engine/add/CVCompressibility.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/add/CVBlockDeflate.h"
#include "engine/util/CVCoding.h"

namespace {

// Samples of 16 KiB: half of deflate's window, so most repeats a compressor would use fall inside one.
constexpr size_t SampleSize = 16384;
// deflate refers back at most DeflateWindowSize bytes, and repeats start at 3 bytes (the guess looks
// for 4: shorter ones rarely pay).
constexpr size_t MinMatch = 4;
constexpr size_t MaxMatch = 258;
// What one repeat costs in deflate's codes: a length code and its extra bits, a distance code and its
// extra bits, about 24 bits for the distances of a sample.
constexpr double MatchBits = 24;
// A block must save at least this share of its size to be worth deflating.
constexpr double MinSaving = 1.0 / 50;

constexpr int HashBits = 12;

// The entropy of Count bytes spread as Counts says, in bits: the size an ideal code for single bytes
// gives them, which deflate's Huffman codes come close to.
double EntropyBits(const uint32_t (&counts)[256], uint64_t count) {
    if (count == 0) return 0;
    double bits = 0;
    const double total = static_cast<double>(count);
    for (uint32_t c : counts)
        if (c != 0) bits += c * std::log2(total / c);
    return bits;
}

}  // namespace

size_t CompressibilitySamples(size_t Count, TCVSample (&Samples)[CompressibilitySampleCount]) {
    if (Count < SampleSize) return 0;
    if (Count <= SampleSize * CompressibilitySampleCount) {
        Samples[0] = {0, Count};
        return 1;
    }
    // Evenly spread, the first at the start and the last at the end.
    const size_t step = (Count - SampleSize) / (CompressibilitySampleCount - 1);
    for (size_t i = 0; i < CompressibilitySampleCount; ++i) Samples[i] = {i * step, SampleSize};
    return CompressibilitySampleCount;
}

void TCVCompressibility::Add(const uint8_t* Data, size_t Count) {
    uint32_t counts[256] = {};
    uint32_t table[1u << HashBits] = {};   // position + 1 of the last 4 bytes with this hash; 0: none
    uint64_t literals = 0;
    uint64_t matches = 0;
    size_t i = 0;
    while (i + MinMatch <= Count) {
        const uint32_t v = DecodeFixed32(Data + i);
        const uint32_t h = (v * 2654435761u) >> (32 - HashBits);
        const size_t candidate = table[h];
        table[h] = static_cast<uint32_t>(i + 1);
        if (candidate != 0 && i - (candidate - 1) <= DeflateWindowSize && DecodeFixed32(Data + candidate - 1) == v) {
            const size_t from = candidate - 1;
            size_t length = MinMatch;
            const size_t limit = std::min(MaxMatch, Count - i);
            while (length < limit && Data[from + length] == Data[i + length]) ++length;
            ++matches;
            i += length;
            continue;
        }
        ++counts[Data[i]];
        ++literals;
        ++i;
    }
    for (; i < Count; ++i) {
        ++counts[Data[i]];
        ++literals;
    }
    FBits += EntropyBits(counts, literals) + static_cast<double>(matches) * MatchBits;
    FBytes += Count;
}

bool TCVCompressibility::WorthDeflating() const {
    return FBytes == 0 || FBits < (1.0 - MinSaving) * 8.0 * static_cast<double>(FBytes);
}

bool TCVCompressibility::WorthDeflatingWhole(uint64_t AllBytes) const {
    return 8.0 * static_cast<double>(FBytes) - FBits >= MinSaving * 8.0 * static_cast<double>(AllBytes);
}

namespace {

// The quick look first: bytes of a narrow spread (text, code, tables) save enough by a Huffman code
// alone, and their sample needs no search for repeats.
bool NarrowSpread(const uint8_t* data, size_t count, uint64_t all) {
    uint32_t counts[256] = {};
    for (size_t i = 0; i < count; ++i) ++counts[data[i]];
    return 8.0 * static_cast<double>(count) - EntropyBits(counts, count) >= MinSaving * 8.0 * static_cast<double>(all);
}

uint64_t SampleBytes(const TCVSample* samples, size_t n) {
    uint64_t all = 0;
    for (size_t s = 0; s < n; ++s) all += samples[s].Length;
    return all;
}

}  // namespace

bool WorthDeflating(const uint8_t* Data, size_t Count) {
    TCVSample samples[CompressibilitySampleCount];
    const size_t n = CompressibilitySamples(Count, samples);
    if (n == 0) return true;
    const uint64_t all = SampleBytes(samples, n);
    TCVCompressibility guess;
    if (NarrowSpread(Data + samples[0].Offset, samples[0].Length, all)) return true;
    for (size_t s = 0; s < n; ++s) {
        guess.Add(Data + samples[s].Offset, samples[s].Length);
        // Most blocks that compress say so in their first sample.
        if (guess.WorthDeflatingWhole(all)) return true;
    }
    return guess.WorthDeflating();
}

bool AnyBlockWorthDeflating(int64_t Size, int64_t BlockSize, const TCVSampleReader& Read) {
    std::vector<uint8_t> buffer;
    bool judged = false;
    for (int64_t offset = 0; offset < Size; offset += BlockSize) {
        const size_t count = static_cast<size_t>(std::min(BlockSize, Size - offset));
        TCVSample samples[CompressibilitySampleCount];
        // Only a last block can be too small to judge: the whole blocks in front of it speak for it.
        const size_t n = CompressibilitySamples(count, samples);
        if (n == 0) continue;
        const uint64_t all = SampleBytes(samples, n);
        TCVCompressibility guess;
        for (size_t s = 0; s < n; ++s) {
            buffer.resize(samples[s].Length);
            if (!Read(offset + static_cast<int64_t>(samples[s].Offset), buffer.data(), buffer.size())) return true;
            if (s == 0 && NarrowSpread(buffer.data(), buffer.size(), all)) return true;
            guess.Add(buffer.data(), buffer.size());
            if (guess.WorthDeflatingWhole(all)) return true;
        }
        if (guess.WorthDeflating()) return true;
        judged = true;
    }
    return !judged;
}
