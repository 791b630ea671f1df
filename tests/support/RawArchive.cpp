/*
 * Builds ZIP bytes by hand from a RawArchive description. FieldsOf settles each entry's stored
 * bytes, CRC and sizes, and any override wins. Assemble then writes, in order, the stub, each
 * local header with its data, the central directory, the optional Zip64 end record and locator,
 * and the end record. As it goes, it records the start of each part in a RawLayout. BuildArchive
 * and LayoutOf run that same pass and keep only the bytes or only the positions.
 */
#include "support/RawArchive.h"

#include "support/ZlibReference.h"

namespace testing_support {

// The truncating casts put the low byte first, so 0x1234 gives 0x34 then 0x12. Le32 and Le64 stack
// two halves the same way, low half first.
std::string Le16(uint16_t value) { return {static_cast<char>(value), static_cast<char>(value >> 8)}; }
std::string Le32(uint32_t value) { return Le16(static_cast<uint16_t>(value)) + Le16(static_cast<uint16_t>(value >> 16)); }
std::string Le64(uint64_t value) { return Le32(static_cast<uint32_t>(value)) + Le32(static_cast<uint32_t>(value >> 32)); }

// std::string::replace with an equal count keeps the length, but bytes that reach past the end
// grow the image. An `at` beyond the end throws std::out_of_range.
void Patch(std::string& image, size_t at, const std::string& bytes) { image.replace(at, bytes.size(), bytes); }

namespace {

// The header fields of one entry, overrides applied.
struct Fields {
    std::string stored;
    uint32_t crc;
    uint32_t compSize;
    uint32_t size;
};

Fields FieldsOf(const RawEntry& e) {
    Fields f;
    // Stored bytes win over Method. Otherwise Method 8 deflates Data, and every other method
    // copies Data unchanged.
    f.stored = e.Stored ? *e.Stored : e.Method == 8 ? RawDeflate(e.Data) : e.Data;
    // Unless overridden, the CRC and the size describe Data, not Stored, while CompSize follows
    // the stored bytes.
    f.crc = e.CrcValue ? *e.CrcValue : Crc(e.Data);
    f.compSize = e.CompSize ? *e.CompSize : static_cast<uint32_t>(f.stored.size());
    f.size = e.Size ? *e.Size : static_cast<uint32_t>(e.Data.size());
    return f;
}

std::string Assemble(const RawArchive& archive, RawLayout& layout) {
    std::string out = archive.Stub;
    // Example: with a 100-byte stub and OffsetsFromFileStart false, bias is 100. The first local
    // header sits at file position 100 and is written as offset 0, while the layout still records
    // 100.
    const int64_t bias = archive.OffsetsFromFileStart ? 0 : static_cast<int64_t>(archive.Stub.size());
    std::vector<Fields> fields;
    for (const RawEntry& e : archive.Entries) {
        // The per-entry values are kept for the central pass, so both headers agree and deflate
        // runs once per entry.
        const Fields& f = fields.emplace_back(FieldsOf(e));
        layout.LocalHeaders.push_back(static_cast<int64_t>(out.size()));
        // An override changes only the announced length. LocalExtra is written in full either way,
        // so the data may start somewhere other than where the header claims.
        const uint16_t extraLength = e.LocalExtraLength ? *e.LocalExtraLength : static_cast<uint16_t>(e.LocalExtra.size());
        out += Le32(0x04034B50) + Le16(e.ExtractVersion) + Le16(e.Flags) + Le16(e.Method) + Le16(e.DosTime) +
               Le16(e.DosDate) + Le32(f.crc) + Le32(f.compSize) + Le32(f.size) +
               Le16(static_cast<uint16_t>(e.Name.size())) + Le16(extraLength) + e.Name + e.LocalExtra;
        layout.DataStarts.push_back(static_cast<int64_t>(out.size()));
        out += f.stored;
    }
    layout.CentralDir = static_cast<int64_t>(out.size());
    for (size_t i = 0; i < archive.Entries.size(); ++i) {
        const RawEntry& e = archive.Entries[i];
        const Fields& f = fields[i];
        const auto offset = e.Offset ? *e.Offset : static_cast<uint64_t>(layout.LocalHeaders[i] - bias);
        std::string extra = e.CentralExtra;
        // The Zip64 extra field has tag 1 and a 24-byte body: size, compressed size and offset, 8
        // bytes each, placed before CentralExtra. The 32-bit fields below then hold 0xFFFFFFFF.
        if (e.Zip64) extra = Le16(1) + Le16(24) + Le64(f.size) + Le64(f.compSize) + Le64(offset) + extra;
        const uint32_t sentinel = 0xFFFFFFFF;
        out += Le32(0x02014B50) + Le16(e.MadeBy) + Le16(e.ExtractVersion) + Le16(e.Flags) + Le16(e.Method) +
               Le16(e.DosTime) + Le16(e.DosDate) + Le32(f.crc) + Le32(e.Zip64 ? sentinel : f.compSize) +
               Le32(e.Zip64 ? sentinel : f.size) + Le16(static_cast<uint16_t>(e.Name.size())) +
               Le16(static_cast<uint16_t>(extra.size())) + Le16(static_cast<uint16_t>(e.Comment.size())) +
               Le16(0) + Le16(0) + Le32(e.ExternalAttr) +
               Le32(e.Zip64 ? sentinel : static_cast<uint32_t>(offset)) + e.Name + extra + e.Comment;
    }
    const int64_t dirSize = static_cast<int64_t>(out.size()) - layout.CentralDir;
    const auto count = static_cast<uint64_t>(archive.Entries.size());
    const auto dirStart = static_cast<uint64_t>(layout.CentralDir - bias);
    if (archive.Zip64Records) {
        layout.Zip64End = static_cast<int64_t>(out.size());
        // 44 is the record's length after its signature and length fields, and 45 is both the
        // made-by and the needed version. Both counts are the entry total, followed by the
        // directory's size and its bias-shifted start.
        out += Le32(0x06064B50) + Le64(44) + Le16(45) + Le16(45) + Le32(0) + Le32(0) + Le64(count) + Le64(count) +
               Le64(static_cast<uint64_t>(dirSize)) + Le64(dirStart);
        // The locator gives the Zip64 end record's position, also shifted by bias, on disk 0 of 1
        // disk.
        out += Le32(0x07064B50) + Le32(0) + Le64(static_cast<uint64_t>(layout.Zip64End - bias)) + Le32(1);
    }
    layout.End = static_cast<int64_t>(out.size());
    // With Zip64 records the end record holds sentinels; otherwise it holds the real values
    // truncated to 16 or 32 bits. The End* overrides are applied last, so they win in both cases.
    uint16_t count16 = archive.Zip64Records ? 0xFFFF : static_cast<uint16_t>(count);
    uint32_t start32 = archive.Zip64Records ? 0xFFFFFFFF : static_cast<uint32_t>(dirStart);
    uint32_t size32 = archive.Zip64Records ? 0xFFFFFFFF : static_cast<uint32_t>(dirSize);
    if (archive.EndEntries) count16 = *archive.EndEntries;
    if (archive.EndDirStart) start32 = *archive.EndDirStart;
    if (archive.EndDirSize) size32 = *archive.EndDirSize;
    out += Le32(0x06054B50) + Le16(0) + Le16(0) + Le16(count16) + Le16(count16) + Le32(size32) + Le32(start32) +
           Le16(static_cast<uint16_t>(archive.Comment.size())) + archive.Comment;
    return out;
}

}  // namespace

// Both functions run the same Assemble, so the positions LayoutOf reports match the bytes
// BuildArchive returns for the same archive.
std::string BuildArchive(const RawArchive& archive) {
    RawLayout layout;
    return Assemble(archive, layout);
}

RawLayout LayoutOf(const RawArchive& archive) {
    RawLayout layout;
    Assemble(archive, layout);
    return layout;
}

}  // namespace testing_support
