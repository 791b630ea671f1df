// Hand-assembled archives, for layouts no tool writes: every field can be set, damaged or left out.
// Plain C++ and zlib only, so that the Windows tests build it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct RawEntry {
    RawEntry(std::string name = {}, std::string data = {}) : Name(std::move(name)), Data(std::move(data)) {}

    std::string Name;                 // header bytes of the name
    std::string Data;                 // the content: stored as it stands, raw deflated for Method 8
    uint16_t Flags = 0;
    uint16_t Method = 0;              // any other method stores Data as it stands
    uint16_t MadeBy = 20;             // versionMadeBy of the central header
    uint16_t ExtractVersion = 20;     // in both headers
    uint32_t ExternalAttr = 0x20;
    uint16_t DosTime = 0x6000;        // 12:00:00
    uint16_t DosDate = 0x5A21;        // 2025-01-01
    std::string LocalExtra;
    std::string CentralExtra;
    std::string Comment;
    // The central sizes and offset as 0xFFFFFFFF, their values in a Zip64 extra field put in front
    // of CentralExtra.
    bool Zip64 = false;

    // Headers that lie: each field follows from Data unless set here (written in both headers).
    std::optional<std::string> Stored;         // the data bytes as they stand, whatever Method says
    std::optional<uint32_t> CrcValue;
    std::optional<uint32_t> CompSize;
    std::optional<uint32_t> Size;
    std::optional<uint16_t> LocalExtraLength;  // announced by the local header; LocalExtra is written all the same
    std::optional<uint32_t> Offset;            // the central header's local header offset
};

struct RawArchive {
    std::vector<RawEntry> Entries;
    std::string Comment;
    std::string Stub;                 // bytes in front of the archive
    bool OffsetsFromFileStart = true; // false: offsets count from the archive's own start
    bool Zip64Records = false;        // a Zip64 end record and locator before the end record, which
                                      // then holds the 0xFFFF and 0xFFFFFFFF sentinels
    // End records that lie: each field follows from the entries unless set here.
    std::optional<uint16_t> EndEntries;        // both counts of the end record
    std::optional<uint32_t> EndDirSize;
    std::optional<uint32_t> EndDirStart;
};

// An archive with no entries and no comment: the end record alone.
inline const std::string kEmptyArchive = std::string("PK\x05\x06", 4) + std::string(18, '\0');

// The archive's bytes.
std::string BuildArchive(const RawArchive& archive);
// Where the parts of a built archive begin (positions in the whole file).
struct RawLayout {
    std::vector<int64_t> LocalHeaders;
    std::vector<int64_t> DataStarts;  // each entry's stored bytes
    int64_t CentralDir = 0;
    int64_t Zip64End = -1;
    int64_t End = 0;
};
RawLayout LayoutOf(const RawArchive& archive);

// Little-endian field images, for building extra fields and patching headers.
std::string Le16(uint16_t value);
std::string Le32(uint32_t value);
std::string Le64(uint64_t value);
// Overwrites bytes of `image` at `at`.
void Patch(std::string& image, size_t at, const std::string& bytes);

}  // namespace testing_support
