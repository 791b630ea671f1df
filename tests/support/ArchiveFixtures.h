// Archives made at test time by the tools people use (Info-ZIP zip, 7-Zip, bsdtar, Python's zipfile),
// and what Python's zipfile reads back from any archive, so tests can check the engine against them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/RawArchive.h"

namespace testing_support {

// One file or folder of a test tree; a folder's name ends in "/".
struct TreeEntry {
    std::string Name;      // relative path with "/" separators (UTF-8)
    std::string Content;   // ignored for folders
    bool IsFolder() const { return !Name.empty() && Name.back() == '/'; }
};

// A small tree that exercises the usual cases: text that compresses, random bytes that do not, an
// empty file, a nested folder, an empty folder and a name outside ASCII.
std::vector<TreeEntry> StandardTree();
// Creates the entries below `root` (folders first as needed).
void WriteTree(const std::string& root, const std::vector<TreeEntry>& entries);

enum class ZipTool {
    InfoZip,       // zip -r
    SevenZip,      // 7z a -tzip
    Bsdtar,        // bsdtar --format zip (streams: data descriptors behind compressed entries)
    Python,        // zipfile, deflated
    PythonZip64,   // zipfile with force_zip64=True on every entry
    InfoZipStored,     // zip -r -0
    InfoZipStreamed,   // zip -r to a pipe: data descriptors behind every file
};
const char* ToolName(ZipTool tool);
// One of each tool's usual way of writing (the Info-ZIP variants are left out).
std::vector<ZipTool> AllZipTools();

// Packs everything below `root` into `archive` (paths relative to root, without "./"). A non-empty
// `comment` becomes the archive comment (InfoZip and the Python ones only). Throws std::runtime_error with
// the tool's output when it fails.
void PackWithTool(ZipTool tool, const std::string& root, const std::string& archive,
                  const std::string& comment = {});

// An entry for Python's zipfile to write, with zipfile.writestr.
struct ZipfileEntry {
    ZipfileEntry(std::string name, std::string data, uint64_t repeat = 1, std::optional<uint32_t> attr = {})
        : Name(std::move(name)), Data(std::move(data)), Repeat(repeat), ExternalAttr(attr) {}

    std::string Name;                      // UTF-8; a folder's ends in "/"
    std::string Data;
    uint64_t Repeat = 1;                   // the content is Data this many times over
    std::optional<uint32_t> ExternalAttr;  // zipfile's own choice unless set
};
// Has zipfile write `entries` in this order to `archive`, deflated or stored, with `comment` as the
// archive comment. Throws std::runtime_error with zipfile's output when it fails.
void WriteWithZipfile(const std::string& archive, const std::vector<ZipfileEntry>& entries, bool deflate = true,
                      const std::string& comment = {});

// How the stored offsets of an archive behind leading bytes count.
enum class StubOffsets {
    FromArchiveStart,   // plain concatenation: offsets still count from the archive's own start
    FromFileStart,      // corrected by `zip -A`, as a self-extracting file carries them
};
// Writes `stub` followed by the archive file `archive` to `target`, then fixes the offsets as asked.
void PutBehindStub(const std::string& archive, const std::string& stub, const std::string& target,
                   StubOffsets offsets);

// An entry as Python's zipfile reads it from the central directory (offsets made absolute when the
// archive lies behind leading bytes, as zipfile does).
struct ToolEntry {
    std::string Name;          // as zipfile decodes it (UTF-8)
    uint32_t Crc = 0;
    uint64_t CompSize = 0;
    uint64_t Size = 0;
    uint16_t DosTime = 0;
    uint16_t DosDate = 0;
    uint32_t ExternalAttr = 0;
    uint64_t HeaderOffset = 0;
    uint16_t Flags = 0;
    uint16_t Method = 0;
    uint16_t VersionMadeBy = 0;
    std::string Extra;         // the central extra area as stored
    std::string Comment;       // the entry comment
};
std::vector<ToolEntry> ListWithPython(const std::string& archive);
// The archive comment as zipfile reads it.
std::string ArchiveCommentWithPython(const std::string& archive);

// Runs Info-ZIP `unzip -t` on the archive (its report, one line per entry, in `output`); true when it
// reports neither error nor warning.
bool UnzipTestsClean(const std::string& archive, std::string* output = nullptr);
// Has Python's zipfile read every entry and check its CRC; true when all are sound.
bool ZipfileTestsClean(const std::string& archive, std::string* output = nullptr);

}  // namespace testing_support
