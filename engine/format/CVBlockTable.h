// Where the independent blocks of a deflated entry start, kept in an extra field of the entry's
// central header so that a reader can inflate the blocks of one entry side by side.
//
// The maker compresses a large file in input blocks of a fixed size, each on its own and without
// reference to the data in front of it, every block but the last ending on a byte boundary. Any run
// of whole blocks is then a deflate stream of its own once a final empty block is put behind it.
// The field records the uncompressed size of such a run (every run but the last has exactly that
// many bytes) and the stored size of each run but the last; the last takes what is left. Files of
// many blocks join several blocks into one run, so that the field stays small.
//
// Layout of the field's data: a format byte (1), then unsigned variable-length numbers, seven bits a
// byte, least significant group first, the high bit set on every byte but a number's last: the run's
// uncompressed size, then the stored size of each run but the last. Readers that do not know the field
// skip it, as they skip every unknown extra field.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/format/CVExtraFields.h"

inline constexpr uint16_t CVBlockTableExtraID = 0x4253;   // bytes 53 42
inline constexpr uint8_t CVBlockTableFormat = 1;
// The most the field's data takes: well within a header's extra area, whatever else it holds.
inline constexpr size_t CVBlockTableMaxData = 16384;

struct TCVBlockTable {
    int64_t RunSize = 0;              // uncompressed bytes of every run but the last
    std::vector<int64_t> Stored;      // the stored size of every run, the last one included
};

// The field for an entry whose blocks of BlockSize uncompressed bytes came out as BlockStored bytes
// each. None when there is nothing to gain (fewer than two runs) or the sizes make no sense.
std::optional<TCVExtraFieldDataBlock> MakeBlockTableField(int64_t BlockSize, const std::vector<int64_t>& BlockStored);

// The table of an entry, checked against the entry's stored and uncompressed sizes: the runs must
// cover exactly both, each run holding at least one stored byte. None when the entry has no such field
// or it does not agree with the sizes; the entry is then read as one stream.
std::optional<TCVBlockTable> ReadBlockTable(const TCVExtraFields& Fields, int64_t StoredSize, int64_t UncompressedSize);
