// Inflating one entry's runs of stand-alone blocks (see CVBlockTable) on several threads at once.
//
// The runs go in batches. While worker threads inflate the runs of one batch (each run on its own,
// with its CRC-32), the calling thread passes on the output of the batch before, in order, reads the
// stored bytes of the batch after, and then inflates runs of the current batch itself until they are
// all done. So the output is written exactly as one stream would write it, and memory holds two
// batches of a few runs per thread, whatever the entry's size. A run that does not inflate to exactly
// its size from exactly its stored bytes makes the entry damaged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/format/CVBlockTable.h"

class TCVBlockInflater {
public:
    enum class TOutcome { Done, Damaged, Stopped };

    // Where the stored bytes come from and the output goes; called on the calling thread only.
    class TIO {
    public:
        // Reads the next Count stored bytes into Buffer; false when fewer are there.
        virtual bool Read(uint8_t* Buffer, size_t Count) = 0;
        // Takes the next run's output with its CRC-32 (complemented); false stops everything.
        virtual bool Take(const uint8_t* Data, size_t Count, uint32_t Crc) = 0;

    protected:
        ~TIO() = default;
    };

    // The largest run taken this way: beyond it the entry is inflated as one stream.
    static constexpr int64_t MaxRunSize = int64_t(64) << 20;
    // The worker threads worth starting here: one per processor, at most MaxThreads; none on one
    // processor, where the calling thread does the work itself, nor in a build without worker threads
    // (CV_NO_WORKER_THREADS: a program with no room for them).
    static constexpr unsigned MaxThreads = 8;
    static unsigned DefaultThreads();

    // Inflates the runs of Table, which together make UncompressedSize bytes, with Threads workers
    // beside the calling thread (at most MaxThreads; fewer when the system starts fewer). Exceptions of IO pass through,
    // once the workers have ended.
    static TOutcome Run(const TCVBlockTable& Table, int64_t UncompressedSize, unsigned Threads, TIO& IO);
};
