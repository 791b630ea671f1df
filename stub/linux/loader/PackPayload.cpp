// Run by the build: writes the payload the loader carries (see Payload.S) from the real stub program.
// The program is deflated as hard as the build machine can: libdeflate's strongest level when the
// build has libdeflate, else zlib's. Either gives the same bytes for the same program every time.
//
//   stub_payload_packer PROGRAM PAYLOAD
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef PACK_WITH_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
#ifdef PACK_WITH_LIBDEFLATE
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
    if (!compressor) return {};
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(compressor, data.size()));
    const size_t size = libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(compressor);
    out.resize(size);
    return out;
#else
    z_stream stream{};
    // Raw deflate (negative window bits): no zlib header or trailer.
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(result == Z_STREAM_END ? stream.total_out : 0);
    deflateEnd(&stream);
    return out;
#endif
}

void PutLittleEndian32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PROGRAM PAYLOAD\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> program;
    if (in) program.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in || program.empty() || program.size() > UINT32_MAX) {
        std::fprintf(stderr, "%s: cannot read the program %s\n", argv[0], argv[1]);
        return 1;
    }
    const std::vector<uint8_t> deflated = Deflate(program);
    if (deflated.empty()) {
        std::fprintf(stderr, "%s: cannot deflate %s\n", argv[0], argv[1]);
        return 1;
    }
    std::vector<uint8_t> payload;
    PutLittleEndian32(payload, static_cast<uint32_t>(program.size()));
    PutLittleEndian32(payload, static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), program.data(),
                                                             static_cast<uInt>(program.size()))));
    payload.insert(payload.end(), deflated.begin(), deflated.end());
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
