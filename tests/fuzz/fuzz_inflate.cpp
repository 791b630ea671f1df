// The engine's deflate decoder against zlib's on any bytes: both must agree on whether the data ends
// properly, and on every byte either of them makes. The first byte sets the size of the input pieces.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/extract/CVDeflateDecoder.h"

namespace {

// Complete means the stream reached its final block; Damaged means the data was rejected; Cut
// means input or the output cap ran out first.
enum class TEnd { Complete, Damaged, Cut };

// Inflates the input as raw deflate (window bits -15, so no zlib header) in 64 KiB rounds,
// appending every byte produced even when a round ends in an error.
TEnd WithZlib(const uint8_t* data, size_t size, std::string& out) {
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) std::abort();
    zs.next_in = const_cast<uint8_t*>(data);
    zs.avail_in = static_cast<uInt>(size);
    TEnd end = TEnd::Cut;
    for (;;) {
        unsigned char buffer[65536];
        zs.next_out = buffer;
        zs.avail_out = sizeof buffer;
        const int ret = inflate(&zs, Z_NO_FLUSH);
        out.append(reinterpret_cast<char*>(buffer), sizeof buffer - zs.avail_out);
        if (ret == Z_STREAM_END) end = TEnd::Complete;
        if (ret == Z_DATA_ERROR || ret == Z_MEM_ERROR) end = TEnd::Damaged;
        // Running out of input returns a code other than Z_OK and leaves Cut; the 64 MiB cap stops
        // data that keeps expanding.
        if (ret != Z_OK || out.size() > (64u << 20)) break;
    }
    inflateEnd(&zs);
    return end;
}

// Feeds slices of `piece` bytes, marking the last, and drains Decode until it asks for more. With
// size 10 and piece 4, the slices are 4, 4 and 2. An empty input still makes one zero-byte final
// call.
TEnd WithDecoder(const uint8_t* data, size_t size, size_t piece, std::string& out) {
    TCVDeflateDecoder decoder(4096);
    size_t at = 0;
    do {
        const size_t n = std::min(piece, size - at);
        decoder.Feed(data + at, n, at + n == size);
        at += n;
        for (;;) {
            const TCVDeflateDecoder::TResult result = decoder.Decode();
            if (result == TCVDeflateDecoder::TResult::Damaged) return TEnd::Damaged;
            out.append(reinterpret_cast<const char*>(decoder.Output()), decoder.OutputSize());
            if (result == TCVDeflateDecoder::TResult::End) return TEnd::Complete;
            if (result == TCVDeflateDecoder::TResult::NeedInput || out.size() > (64u << 20)) break;
        }
    } while (at < size && out.size() <= (64u << 20));
    return TEnd::Cut;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // A first byte of 0 means the whole input arrives as one slice.
    const size_t piece = data[0] ? data[0] : size;
    std::string reference, decoded;
    const TEnd expected = WithZlib(data + 1, size - 1, reference);
    const TEnd got = WithDecoder(data + 1, size - 1, piece, decoded);
    const size_t common = std::min(reference.size(), decoded.size());
    // Damage or the cap may stop the two decoders at different lengths, so only their shared
    // prefix must match.
    if (reference.compare(0, common, decoded, 0, common) != 0) std::abort();
    if ((expected == TEnd::Complete) != (got == TEnd::Complete)) std::abort();
    // When both agree the stream is complete, the outputs must also be the same length.
    if (got == TEnd::Complete && reference != decoded) std::abort();
    return 0;
}
