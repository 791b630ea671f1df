#include "engine/extract/CVBlockInflate.h"

// The faster library is used when the build found it and its header is on this compiler's path;
// otherwise each run goes through the engine's own decoder.
#if defined(CV_HAVE_LIBDEFLATE) && __has_include(<libdeflate.h>)
#define CV_LIBDEFLATE 1
#include <libdeflate.h>
#else
#define CV_LIBDEFLATE 0
#endif

#include <algorithm>
#include <atomic>
#include <vector>

#include "engine/extract/CVDeflateDecoder.h"
#include "engine/util/CVStrFunc.h"
#include "platform/Platform.h"

#ifndef CV_NO_WORKER_THREADS
#define CV_NO_WORKER_THREADS 0
#endif

namespace {

// A final block with nothing in it (fixed codes, the end-of-block code alone): put behind a run that
// is not the entry's last, it ends the run's stream.
constexpr uint8_t FinalEmptyBlock[2] = {0x03, 0x00};

struct TRun {
    std::vector<uint8_t> In;   // the stored bytes, then room for the final empty block
    size_t Stored = 0;
    std::vector<uint8_t> Out;
    bool Last = false;         // the entry's last run
    bool Sound = false;
    uint32_t Crc = 0;
};

// Inflates a run into its output, which has the run's size. Every stored byte must be used and
// exactly the output made; behind the entry's last run, bytes after its final block are left alone, as
// the stream's reader leaves them.
bool InflateRun(TRun& run) {
    size_t length = run.Stored;
    if (!run.Last) {
        std::copy(FinalEmptyBlock, FinalEmptyBlock + 2, run.In.data() + length);
        length += 2;
    }
#if CV_LIBDEFLATE
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d) return false;
    size_t used = 0;
    size_t made = 0;
    const bool sound = libdeflate_deflate_decompress_ex(d, run.In.data(), length, run.Out.data(), run.Out.size(), &used,
                                                        &made) == LIBDEFLATE_SUCCESS &&
                       made == run.Out.size() && (run.Last ? used <= length : used == length);
    libdeflate_free_decompressor(d);
    return sound;
#else
    // Out of memory for the decoder fails the run: nothing may escape a worker.
    try {
        TCVDeflateDecoder decoder(std::min<size_t>(run.Out.size() + 1, size_t(1) << 18));
        decoder.Feed(run.In.data(), length, true);
        size_t made = 0;
        for (;;) {
            const TCVDeflateDecoder::TResult result = decoder.Decode();
            if (result == TCVDeflateDecoder::TResult::Damaged || decoder.OutputSize() > run.Out.size() - made)
                return false;
            std::copy(decoder.Output(), decoder.Output() + decoder.OutputSize(), run.Out.data() + made);
            made += decoder.OutputSize();
            if (result == TCVDeflateDecoder::TResult::End) return made == run.Out.size();
            if (result == TCVDeflateDecoder::TResult::NeedInput) return false;   // cut short
        }
    } catch (...) {
        return false;
    }
#endif
}

struct TBatch {
    std::vector<TRun> Runs;
    size_t Count = 0;                 // runs in use
    std::atomic<size_t> Next{0};      // the next run a thread takes

    // Takes runs until none is left.
    static void Work(void* batch) {
        auto& self = *static_cast<TBatch*>(batch);
        for (size_t i; (i = self.Next.fetch_add(1)) < self.Count;) {
            TRun& run = self.Runs[i];
            run.Sound = InflateRun(run);
            run.Crc = run.Sound ? ~UpdateCrc32(0xFFFFFFFF, run.Out.data(), run.Out.size()) : 0;
        }
    }
};

}  // namespace

unsigned TCVBlockInflater::DefaultThreads() {
#if CV_NO_WORKER_THREADS
    return 0;
#else
    const unsigned processors = platform::UsableProcessors();
    return processors > 1 ? std::min(processors, MaxThreads) : 0;
#endif
}

TCVBlockInflater::TOutcome TCVBlockInflater::Run(const TCVBlockTable& Table, int64_t UncompressedSize, unsigned Threads,
                                                 TIO& IO) {
    const size_t runs = Table.Stored.size();
    if (runs == 0 || Table.RunSize <= 0 || Table.RunSize > MaxRunSize ||
        Table.RunSize * static_cast<int64_t>(runs - 1) >= UncompressedSize)
        return TOutcome::Damaged;
    // The CRC code sets up its tables and its choice of method on first use, unguarded: done here,
    // before any worker can be first.
    const uint8_t warm[64] = {};
    (void)UpdateCrc32(0xFFFFFFFF, warm, sizeof warm);

    // Two runs a thread in a batch, fewer where runs are large (about 12 MiB of output a batch), and
    // one a thread at least.
    const size_t threads = Threads + 1;
    const size_t perBatch = std::clamp<size_t>(static_cast<size_t>((int64_t(12) << 20) / Table.RunSize), threads, 2 * threads);
#if CV_SINGLE_THREAD
    // A program that reads archives for a moment and calls this from one thread (the stub) keeps the
    // buffers from one entry to the next: fresh memory costs a page fault for every page written, more
    // than inflating into it.
    static TBatch batches[2];
#else
    TBatch batches[2];
#endif
    size_t next = 0;   // the next run to read
    // Reads the stored bytes of the next batch's runs.
    auto fill = [&](TBatch& batch) {
        batch.Count = std::min(perBatch, runs - next);
        batch.Runs.resize(std::max(batch.Runs.size(), batch.Count));
        batch.Next = 0;
        for (size_t i = 0; i < batch.Count; ++i, ++next) {
            TRun& run = batch.Runs[i];
            run.Stored = static_cast<size_t>(Table.Stored[next]);
            run.Last = next + 1 == runs;
            run.In.resize(run.Stored + sizeof FinalEmptyBlock);
            run.Out.resize(static_cast<size_t>(std::min(Table.RunSize, UncompressedSize - Table.RunSize * static_cast<int64_t>(next))));
            if (!IO.Read(run.In.data(), run.Stored)) return false;
        }
        return true;
    };
    // Passes on the output of a finished batch.
    auto take = [&](TBatch& batch) {
        for (size_t i = 0; i < batch.Count; ++i) {
            const TRun& run = batch.Runs[i];
            if (!run.Sound) return TOutcome::Damaged;
            if (!IO.Take(run.Out.data(), run.Out.size(), run.Crc)) return TOutcome::Stopped;
        }
        return TOutcome::Done;
    };

    if (!fill(batches[0])) return TOutcome::Damaged;
    for (size_t b = 0;; ++b) {
        TBatch& current = batches[b % 2];
        TBatch& other = batches[(b + 1) % 2];
        TOutcome outcome = TOutcome::Done;
        bool more = next < runs;
        {
            // The workers are joined before anything leaves this scope, an exception of IO included.
            struct TWorkers {
                uintptr_t Threads[MaxThreads];
                size_t Count = 0;
                ~TWorkers() {
                    while (Count > 0) platform::JoinThread(Threads[--Count]);
                }
            } workers;
            // Fewer workers than asked for still do the work; with none this thread does it.
            while (!CV_NO_WORKER_THREADS && workers.Count < Threads && workers.Count < MaxThreads && workers.Count + 1 < current.Count) {
                const uintptr_t thread = platform::StartThread(&TBatch::Work, &current);
                if (thread == 0) break;
                workers.Threads[workers.Count++] = thread;
            }
            if (b > 0) outcome = take(other);
            if (outcome == TOutcome::Done && more && !fill(other)) outcome = TOutcome::Damaged;
            TBatch::Work(&current);
        }
        if (outcome != TOutcome::Done) return outcome;
        if (!more) return take(current);
    }
}
