// Run by the build: writes the payload the loader carries (see Payload.S) from the real stub program.
// The program goes through the branch filter of its processor (read from its ELF header: x86-64 or
// 64-bit ARM), then LZMA at liblzma's strongest settings, with the literal and position settings
// (lc, lp, pb) that make it smallest among a few that suit code. The same program gives the same
// bytes every time.
//
//   stub_payload_packer PROGRAM PAYLOAD
#include <lzma.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr uint16_t MachineX86_64 = 62, MachineAarch64 = 183;   // e_machine

// The branch filter for the program's processor; LZMA_VLI_UNKNOWN for one the loader does not know.
lzma_vli BranchFilter(const std::vector<uint8_t>& program) {
    if (program.size() < 20 || program[0] != 0x7f || program[1] != 'E' || program[2] != 'L' || program[3] != 'F')
        return LZMA_VLI_UNKNOWN;
    const uint16_t machine = static_cast<uint16_t>(program[18] | program[19] << 8);
    if (machine == MachineX86_64) return LZMA_FILTER_X86;
    if (machine == MachineAarch64) return LZMA_FILTER_ARM64;
    return LZMA_VLI_UNKNOWN;
}

// The properties byte the loader reads, then the range-coded data without an end marker (the payload
// records the size). Empty when liblzma fails.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& program, lzma_vli branches, uint32_t lc, uint32_t lp,
                              uint32_t pb) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME)) return {};
    options.lc = lc;
    options.lp = lp;
    options.pb = pb;
    options.nice_len = 273;
    // The whole program fits in the dictionary; a larger one only costs the encoder memory.
    options.dict_size = LZMA_DICT_SIZE_MIN;
    while (options.dict_size < program.size()) options.dict_size *= 2;
    options.ext_flags = 0;
    const lzma_filter filters[] = {{branches, nullptr}, {LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::vector<uint8_t> out(1 + program.size() + program.size() / 2 + 4096);
    out[0] = static_cast<uint8_t>((pb * 5 + lp) * 9 + lc);
    size_t size = 1;
    if (lzma_raw_buffer_encode(filters, nullptr, program.data(), program.size(), out.data(), &size, out.size()) != LZMA_OK)
        return {};
    out.resize(size);
    return out;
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
    // lc, lp, pb: byte-aligned code (x86) does best with the byte before as context; code of
    // four-byte instructions (64-bit ARM) with the position within the instruction.
    const uint32_t settings[][3] = {{3, 0, 0}, {3, 0, 1}, {3, 0, 2}, {0, 2, 2}, {1, 2, 2}};
    const lzma_vli branches = BranchFilter(program);
    if (branches == LZMA_VLI_UNKNOWN) {
        std::fprintf(stderr, "%s: %s is not a program for x86-64 or 64-bit ARM\n", argv[0], argv[1]);
        return 1;
    }
    std::vector<uint8_t> best;
    for (const auto& s : settings) {
        std::vector<uint8_t> compressed = Compress(program, branches, s[0], s[1], s[2]);
        if (compressed.empty()) {
            std::fprintf(stderr, "%s: cannot compress %s\n", argv[0], argv[1]);
            return 1;
        }
        if (best.empty() || compressed.size() < best.size()) best.swap(compressed);
    }
    std::vector<uint8_t> payload;
    PutLittleEndian32(payload, static_cast<uint32_t>(program.size()));
    PutLittleEndian32(payload, static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), program.data(),
                                                             static_cast<uInt>(program.size()))));
    payload.insert(payload.end(), best.begin(), best.end());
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
