#include "engine/format/CVBlockTable.h"

#include <algorithm>

namespace {

void PutNumber(std::vector<uint8_t>& out, uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

// A number at `at`, moving past it; false when the data ends inside it or it does not fit 63 bits.
bool GetNumber(const std::vector<uint8_t>& data, size_t& at, int64_t& value) {
    uint64_t result = 0;
    for (unsigned shift = 0; shift < 63; shift += 7) {
        if (at >= data.size()) return false;
        const uint8_t byte = data[at++];
        const uint64_t bits = byte & 0x7F;
        result |= bits << shift;
        if ((byte & 0x80) == 0) {
            value = static_cast<int64_t>(result);
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<TCVExtraFieldDataBlock> MakeBlockTableField(int64_t BlockSize, const std::vector<int64_t>& BlockStored) {
    if (BlockSize <= 0 || BlockStored.size() < 2) return std::nullopt;
    for (int64_t stored : BlockStored)
        if (stored <= 0) return std::nullopt;
    // Blocks per run: the fewest that keep the field within its bound.
    for (size_t join = 1; join <= BlockStored.size() / 2; ++join) {
        if (BlockSize > INT64_MAX / static_cast<int64_t>(join)) return std::nullopt;
        std::vector<uint8_t> data{CVBlockTableFormat};
        PutNumber(data, static_cast<uint64_t>(BlockSize) * join);
        const size_t runs = (BlockStored.size() + join - 1) / join;
        for (size_t run = 0; run + 1 < runs && data.size() <= CVBlockTableMaxData; ++run) {
            int64_t stored = 0;
            for (size_t b = run * join; b < (run + 1) * join; ++b) stored += BlockStored[b];
            PutNumber(data, static_cast<uint64_t>(stored));
        }
        if (data.size() <= CVBlockTableMaxData) return MakeExtraField(CVBlockTableExtraID, std::move(data));
    }
    return std::nullopt;
}

std::optional<TCVBlockTable> ReadBlockTable(const TCVExtraFields& Fields, int64_t StoredSize, int64_t UncompressedSize) {
    const TCVExtraFieldDataBlock* field = FindExtraField(Fields, CVBlockTableExtraID);
    if (!field || field->data.empty() || field->data[0] != CVBlockTableFormat || StoredSize <= 0 ||
        UncompressedSize <= 0)
        return std::nullopt;
    TCVBlockTable table;
    size_t at = 1;
    if (!GetNumber(field->data, at, table.RunSize) || table.RunSize <= 0 || table.RunSize >= UncompressedSize)
        return std::nullopt;
    const int64_t runs = (UncompressedSize - 1) / table.RunSize + 1;
    // Every run holds a stored byte at least, and each number a byte of the field: a count that
    // cannot be right is refused before anything is sized by it.
    if (runs > StoredSize || runs - 1 > static_cast<int64_t>(field->data.size() - at)) return std::nullopt;
    table.Stored.resize(static_cast<size_t>(runs));
    int64_t sum = 0;
    for (int64_t& stored : table.Stored) {
        if (&stored == &table.Stored.back()) {
            stored = StoredSize - sum;
            break;
        }
        if (!GetNumber(field->data, at, stored) || stored <= 0 || stored >= StoredSize - sum) return std::nullopt;
        sum += stored;
    }
    if (at != field->data.size()) return std::nullopt;
    // Deflate data is never much larger than what it holds (stored blocks add 5 bytes to 65,535), nor
    // much smaller (at best 258 bytes from two bits): a run that claims otherwise is no run of this
    // entry, and would only make the reader hold memory for output that cannot come.
    for (size_t run = 0; run < table.Stored.size(); ++run) {
        const int64_t size = std::min(table.RunSize, UncompressedSize - table.RunSize * static_cast<int64_t>(run));
        const int64_t stored = table.Stored[run];
        if (stored - 4096 - size > size / 8 || (size - 4096) / 1032 > stored) return std::nullopt;
    }
    return table;
}
