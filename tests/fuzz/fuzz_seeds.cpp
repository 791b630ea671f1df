// Writes the seed corpora of the fuzz targets into the folder given: archives made now by the tools
// of the interoperability tests, the hand-assembled layouts no tool writes, and names in each coding.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "engine/Corvane.h"
#include "support/ArchiveFixtures.h"
#include "support/LzmaReference.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
namespace ts = testing_support;

namespace {

// Creates the folder on every call, so callers never have to make it first; the unnamed ofstream
// writes the bytes and closes the file at the end of the statement, replacing any earlier file of
// the same name.
void Save(const fs::path& folder, const std::string& name, const std::string& bytes) {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Builds the plain-archive corpus as name and bytes pairs: one archive per packing tool that runs
// here, each also saved behind a stub, then two hand-assembled archives from one raw layout, then
// the empty archive.
std::vector<std::pair<std::string, std::string>> Archives() {
    std::vector<std::pair<std::string, std::string>> archives;
    ts::ScratchDir scratch;
    // The standard tree is small enough for quick runs; its random file is cut down to keep seeds short.
    std::vector<ts::TreeEntry> tree = ts::StandardTree();
    for (ts::TreeEntry& e : tree)
        if (e.Content.size() > 2000) e.Content.resize(2000);
    ts::WriteTree(scratch / "tree", tree);
    for (ts::ZipTool tool : ts::AllZipTools()) {
        const std::string path = scratch / (std::string(ts::ToolName(tool)) + ".zip");
        // A tool that throws, for example one not installed here, is reported on stderr and left
        // out, so the corpus holds only the tools that actually ran.
        try {
            ts::PackWithTool(tool, scratch / "tree", path, tool == ts::ZipTool::InfoZip ? "comment" : "");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "fuzz seeds: %s skipped: %s\n", ts::ToolName(tool), e.what());
            continue;
        }
        archives.emplace_back(ts::ToolName(tool), ts::ReadBytes(path));
        const std::string behind = scratch / (std::string(ts::ToolName(tool)) + ".run");
        // The same archive again behind 300 bytes of 'S', with offsets counted from the archive's
        // start, saved under the tool's name plus "-stub".
        ts::PutBehindStub(path, std::string(300, 'S'), behind, ts::StubOffsets::FromArchiveStart);
        archives.emplace_back(std::string(ts::ToolName(tool)) + "-stub", ts::ReadBytes(behind));
    }
    ts::RawArchive raw;
    // One layout feeds two seeds: first with a 100-byte stub and offsets not counted from the file
    // start, then with no stub and Zip64 records; both keep these three entries and their extra
    // areas.
    raw.Entries = {ts::RawEntry{"dir/", ""}, ts::RawEntry{"dir/a.txt", "alpha"}, ts::RawEntry{"b", std::string(300, 'b')}};
    // Only the "dir/" entry gets ExternalAttr 0x10; the other two keep their defaults.
    raw.Entries[0].ExternalAttr = 0x10;
    raw.Entries[1].CentralExtra = ts::Le16(0x554E) + ts::Le16(12) + "NUCX" + ts::Le32(2) + ts::Le16('h') + ts::Le16('i');
    // An extra area of id 1 whose length 8 covers exactly the one Le64 value that follows, 300,
    // which is also the size of entry b's content.
    raw.Entries[2].CentralExtra = ts::Le16(1) + ts::Le16(8) + ts::Le64(300);
    raw.Stub = std::string(100, 'S');
    raw.OffsetsFromFileStart = false;
    archives.emplace_back("raw-stub", ts::BuildArchive(raw));
    // Only the stub and Zip64Records change here; the entries and extras set above carry over
    // unchanged.
    raw.Stub.clear();
    raw.Zip64Records = true;
    archives.emplace_back("raw-zip64", ts::BuildArchive(raw));
    archives.emplace_back("empty", ts::kEmptyArchive);
    return archives;
}

// Archives with encrypted entries, all under the reading target's password: 7-Zip's AES and
// traditional ones, Info-ZIP's traditional ones (sizes after the data), and the engine's own of both.
std::vector<std::pair<std::string, std::string>> EncryptedArchives() {
    std::vector<std::pair<std::string, std::string>> archives;
    ts::ScratchDir scratch;
    // Three files, one of them empty, so each encrypted archive holds an entry of zero bytes as
    // well as a short and a longer one.
    ts::WriteBytes(scratch / "tree/a.txt", "alpha alpha alpha alpha");
    ts::WriteBytes(scratch / "tree/b.bin", std::string(700, 'b'));
    ts::WriteBytes(scratch / "tree/empty", "");
    const std::string tree = ts::Quote(scratch / "tree");
    const struct {
        const char* name;
        const char* command;
    } tools[] = {{"7z-aes", "7z a -tzip -mem=AES256 -pfuzz"}, {"7z-zipcrypto", "7z a -tzip -mem=ZipCrypto -pfuzz"},
                 {"infozip", "zip -q -r -P fuzz"}};
    for (const auto& tool : tools) {
        const std::string path = scratch / (std::string(tool.name) + ".zip");
        // The command runs from inside the tree, so entries are stored under names relative to it;
        // an archive is kept only when the command exits with 0, so a tool that is not installed
        // just drops its seed.
        if (ts::Run("cd " + tree + " && " + tool.command + " " + ts::Quote(path) + " . >/dev/null") == 0)
            archives.emplace_back(tool.name, ts::ReadBytes(path));
    }
    // Seed and file names carry the enum's numeric value, so each method gets its own name,
    // "engine-" followed by int(method).
    for (const TCVCryptoAlgorithm method : {caAES_256, caAES_128, caPkzipClassic}) {
        const std::string path = scratch / ("engine" + std::to_string(int(method)) + ".zip");
        TCorvane arc;
        arc.SetFileName(ts::U16(path));
        arc.OpenArchive(cvOpenCreate);
        arc.SetBaseDir(ts::U16(scratch / "tree"));
        // Password and method are set ahead of AddFiles, and the file is read back only after
        // CloseArchive.
        arc.SetPassword("fuzz");
        arc.SetEncryptionMethod(method);
        arc.AddFiles(u"*.*", 0x28BF, u"");
        arc.CloseArchive();
        archives.emplace_back("engine-" + std::to_string(int(method)), ts::ReadBytes(path));
    }
    return archives;
}

// Inputs of the name target: flag byte, length byte, name, extra area.
std::vector<std::pair<std::string, std::string>> Names() {
    const std::string utf8 = "caf\xC3\xA9/\xED\x95\x9C.txt";
    const std::string cp437 = "caf\x82.txt";
    // The length is stored in one byte, so it holds names of up to 255 bytes; every name here is
    // far shorter.
    const auto input = [](int flags, const std::string& name, const std::string& extra) {
        return std::string(1, static_cast<char>(flags)) + std::string(1, static_cast<char>(name.size())) + name + extra;
    };
    // A Unicode Path field carries the CRC-32 of the header name it was written for.
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(cp437.data()), static_cast<uInt>(cp437.size())));
    // The field's data is a byte 1, the CRC computed just above over the cp437 name, then the
    // UTF-8 name; the "unicode-path" input puts that same cp437 name in the header, so the CRC
    // matches it, and its length word is path.size(), that is 1 + 4 + the UTF-8 name's length.
    const std::string path = "\x01" + ts::Le32(crc) + utf8;
    return {
        {"ascii", input(0, "dir/a.txt", "")},
        {"utf8-flag", input(1, utf8, "")},
        {"utf8-noflag", input(2, utf8, "")},
        {"cp437", input(2, cp437, "")},
        {"unicode-path", input(0, cp437, ts::Le16(0x7075) + ts::Le16(static_cast<uint16_t>(path.size())) + path)},
        {"unicode-name", input(0, "x", ts::Le16(0x554E) + ts::Le16(12) + "NUCX" + ts::Le32(2) + ts::Le16('h') + ts::Le16('i'))},
    };
}

// 400 lines counting 0 to 36 and around again; each round of 37 has 10 one-digit lines of 29 bytes
// and 27 two-digit lines of 30 bytes, so the text comes to 11890 bytes.
std::string DeflateText() {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "entry " + std::to_string(i % 37) + " of the sample folder\n";
    return text;
}

// Inputs of the deflate target: the input piece size, then raw deflate data of every block kind.
std::vector<std::pair<std::string, std::string>> DeflateStreams() {
    std::string text = DeflateText();
    struct Kind {
        const char* name;
        int level;
        int strategy;
    };
    // Level 0 yields stored blocks and Z_FIXED yields fixed Huffman blocks; level 9, Huffman-only
    // and RLE give dynamic blocks of different shapes.
    const Kind kinds[] = {{"stored", 0, Z_DEFAULT_STRATEGY}, {"dynamic", 9, Z_DEFAULT_STRATEGY},
                          {"fixed", 6, Z_FIXED}, {"huffman", 6, Z_HUFFMAN_ONLY}, {"rle", 6, Z_RLE}};
    std::vector<std::pair<std::string, std::string>> streams;
    for (const Kind& k : kinds) {
        z_stream zs{};
        // Window bits of -15 make zlib write raw deflate data, with no zlib header or trailer.
        deflateInit2(&zs, k.level, Z_DEFLATED, -15, 8, k.strategy);
        // deflateBound sizes the buffer so that one Z_FINISH call can finish the whole text;
        // afterwards the buffer is cut down to total_out.
        std::string out(deflateBound(&zs, text.size()), '\0');
        zs.next_in = reinterpret_cast<Bytef*>(text.data());
        zs.avail_in = static_cast<uInt>(text.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        deflate(&zs, Z_FINISH);
        out.resize(zs.total_out);
        deflateEnd(&zs);
        // The leading byte 7 is the input piece size the target reads ahead of the stream.
        streams.push_back({k.name, std::string(1, '\x07') + out});
    }
    return streams;
}

}  // namespace

// Takes exactly one argument, the root folder; anything else prints the usage line and exits with
// 2. Seeds go into the subfolders archives, encrypted, names, deflate and sized-lzma.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
        return 2;
    }
    const fs::path root = argv[1];
    for (const auto& [name, bytes] : Archives()) Save(root / "archives", name, bytes);
    for (const auto& [name, bytes] : EncryptedArchives()) Save(root / "encrypted", name, bytes);
    for (const auto& [name, bytes] : Names()) Save(root / "names", name, bytes);
    for (const auto& [name, bytes] : DeflateStreams()) Save(root / "deflate", name, bytes);
    // The loader's decoder target: the size the stream makes, the filter, then the stream, for text
    // and for bytes where both filters find branches.
    std::string branches;
    // 300 copies of one 15-byte pattern, 4500 bytes in all.
    for (int i = 0; i < 300; ++i) branches += std::string("\xe8\x10\x20\x00\x00\x48\x8b\x00\x00\x00\x94\x03\x00\x00\x90", 15);
    const std::pair<const char*, std::string> plain[] = {{"text", DeflateText()}, {"branches", branches}};
    const std::pair<const char*, ts::BranchFilter> filters[] = {
        {"none", ts::BranchFilter::None}, {"x86", ts::BranchFilter::X86}, {"arm64", ts::BranchFilter::Arm64}};
    for (const auto& [name, bytes] : plain) {
        for (size_t f = 0; f < 3; ++f) {
            // Three header bytes: the plain size's low byte, its high byte, then the filter index
            // f. Branches' 4500 is 0x1194, giving 0x94 then 0x11; the text's 11890 gives 0x72 then
            // 0x2E. Two bytes limit a plain input to under 65536 bytes.
            const std::string head{static_cast<char>(bytes.size()), static_cast<char>(bytes.size() >> 8), static_cast<char>(f)};
            // Seeds are named input-filter, such as "branches-arm64"; for the arm64 filter (f ==
            // 2), the first two settings change from 3 and 0 to 0 and 2, while the third stays 2.
            Save(root / "sized-lzma", std::string(name) + "-" + filters[f].first,
                 head + ts::RawLzma(bytes, filters[f].second, {f == 2 ? 0u : 3u, f == 2 ? 2u : 0u, 2}));
        }
    }
    return 0;
}
