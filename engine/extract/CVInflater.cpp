#include "engine/extract/CVInflater.h"

// The faster library is used when the build found it and its header is on this compiler's path (a
// build against another C library's headers may not see it, and then decodes every entry itself).
#if defined(CV_HAVE_LIBDEFLATE) && __has_include(<libdeflate.h>)
#define CV_LIBDEFLATE 1
#include <libdeflate.h>
#else
#define CV_LIBDEFLATE 0
#endif

#include <algorithm>
#include <memory>
#include <cstdint>
#include <vector>

#include "engine/extract/CVBlockInflate.h"
#include "engine/extract/CVDeflateDecoder.h"
#include "engine/util/CVStrFunc.h"

namespace {

enum class TStep { Continue, StopBlock, StopReading };

// Reads until `count` bytes are in or the stream has nothing more: a single Read may return fewer
// bytes without having reached the end.
bool WriteFully(platform::Stream& output, const uint8_t* data, size_t count) {
    size_t done = 0;
    while (done < count) {
        const size_t n = output.Write(data + done, count - done);
        if (n == 0) return false;
        done += n;
    }
    return true;
}

}  // namespace

class TCVInflater::TRun {
public:
    TRun(TCVInflater& owner, const TCVInflateJob& job) : FOwner(owner), FJob(job) {}

    TCVInflateOutcome Execute() {
        if ((FJob.Method != 0 && FJob.Method != 8) || FJob.BytesToRead < 0 || FJob.ExpectedLength < 0 ||
            FJob.StartPosition < 0) {
            FOut.Damaged = true;
            return FOut;
        }
        const bool deflated = FJob.Method == 8;
        FRanged = FJob.Count != 0 || FJob.StartPosition != 0;
        // Before anything of the block-wise road is set up: an entry inflated whole or by runs of
        // blocks needs none of it.
        if (deflated && !FRanged && FJob.Blocks && FJob.Blocks->RunSize <= TCVBlockInflater::MaxRunSize)
            return InflateRuns();
        if (deflated && InflateWhole()) return FOut;
        // Output comes in pieces no larger than a small entry needs (more than its size is never kept).
        if (deflated) {
            const int64_t piece = std::min<int64_t>(FJob.ExpectedLength, BlockSize - 1) + 1;
            FDecoder = std::make_unique<TCVDeflateDecoder>(static_cast<size_t>(std::max<int64_t>(piece, 32768)));
        }
        std::vector<uint8_t> input(static_cast<size_t>(std::min<int64_t>(FJob.BytesToRead, BlockSize)));

        while (FOut.Consumed < FJob.BytesToRead) {
            const auto want = static_cast<size_t>(std::min<int64_t>(FJob.BytesToRead - FOut.Consumed, BlockSize));
            const size_t got = FOwner.FInput.ReadFully(input.data(), want);
            // The end of the stored bytes is the end of the data, whether or not its last block said so.
            const bool last = got < want || FOut.Consumed + static_cast<int64_t>(got) == FJob.BytesToRead;
            const TStep step = deflated ? InflateBlock(input.data(), got, last) : CopyBlock(input.data(), got);
            FOut.Consumed += static_cast<int64_t>(got);
            if (step == TStep::StopReading) break;
            // A single file that ends early has no next volume to go on with: the entry is cut.
            if (got < want) {
                FOut.Damaged = true;
                break;
            }
        }
        FOut.Crc = ~FCrc;
        return FOut;
    }

private:
    // An entry of moderate size is inflated in one go by the faster whole-buffer inflater, when the
    // build has it: its stored bytes in one buffer, its output in another, both bounded by
    // WholeEntryLimit. Only a sound entry is taken this way (the whole output, exactly the recorded
    // length); anything else goes back to the start and takes the block-wise road, which reports
    // damage the way it always has. False: nothing was produced.
#if CV_LIBDEFLATE
    // A buffer that only grows (its bytes are not cleared: they are written before they are read).
    struct TBuffer {
        std::unique_ptr<uint8_t[]> Data;
        size_t Size = 0;
        uint8_t* Take(size_t need) {
            if (need > Size) {
                // Grown by half again at least (up to what an entry can need), so that a run of ever
                // larger entries does not allocate for each.
                const size_t grown = std::min(Size + Size / 2, static_cast<size_t>(WholeEntryLimit) + 1);
                const size_t size = std::max(need, grown);
                Data.reset();
                Data.reset(new uint8_t[size]);
                Size = size;
            }
            return Data.get();
        }
    };
    struct TScratch {
        TBuffer In, Out;
    };
    // Fresh memory costs a page fault for every page written, which for the large entries of a big
    // archive costs more than inflating them. A program that reads archives for a moment (the stub,
    // with its one thread) keeps its buffers whatever their size, so that memory is faulted in once;
    // others let buffers larger than KeptScratch go after each entry.
#if CV_SINGLE_THREAD
    static constexpr size_t KeptScratch = 2 * (static_cast<size_t>(WholeEntryLimit) + 1);
#else
    static constexpr size_t KeptScratch = size_t(1) << 20;
#endif
    static TScratch& Scratch() {
#if CV_SINGLE_THREAD
        static TScratch scratch;
#else
        thread_local TScratch scratch;
#endif
        return scratch;
    }
#endif

    bool InflateWhole() {
#if CV_LIBDEFLATE
        if (FRanged || FJob.BytesToRead > WholeEntryLimit || FJob.ExpectedLength > WholeEntryLimit) return false;
#if CV_SINGLE_THREAD
        static   // a build without threads: its C library may not run destructors of thread-local objects
#else
        thread_local
#endif
        struct TDecompressor {
            libdeflate_decompressor* d = libdeflate_alloc_decompressor();
            ~TDecompressor() {
                if (d) libdeflate_free_decompressor(d);
            }
        } decompressor;
        if (!decompressor.d) return false;
        const size_t stored = static_cast<size_t>(FJob.BytesToRead);
        const size_t length = static_cast<size_t>(FJob.ExpectedLength);
        platform::Stream& input = FOwner.FInput;
        const int64_t start = input.Position();
        // The buffers stay from one entry to the next, up to KeptScratch (see there).
        TScratch& scratch = Scratch();
        struct TRelease {
            TScratch& S;
            ~TRelease() {
                if (S.In.Size + S.Out.Size > KeptScratch) S = TScratch{};
            }
        } release{scratch};
        uint8_t* in = scratch.In.Take(stored + 1);
        uint8_t* out = scratch.Out.Take(length + 1);
        size_t made = 0;
        const bool sound = input.ReadFully(in, stored) == stored &&
                           libdeflate_deflate_decompress(decompressor.d, in, stored, out, length, &made) ==
                               LIBDEFLATE_SUCCESS &&
                           made == length;
        if (!sound) {
            input.SetPosition(start);
            return false;
        }
        FOut.Consumed = FJob.BytesToRead;
        for (size_t done = 0; done < length;) {
            const size_t piece = std::min(BlockSize, length - done);
            if (!Progress(FOut.Produced)) break;
            if (Emit(out + done, piece) != TStep::Continue) break;
            done += piece;
        }
        FOut.Crc = ~FCrc;
        return true;
#else
        return false;
#endif
    }

    // The runs of stand-alone blocks, inflated side by side and written in order; each run's CRC-32
    // comes with it and is joined to the entry's.
    TCVInflateOutcome InflateRuns() {
        struct TIO final : TCVBlockInflater::TIO {
            TRun& R;
            uint32_t Crc = 0;
            explicit TIO(TRun& run) : R(run) {}
            bool Read(uint8_t* buffer, size_t count) override {
                if (R.FOwner.FInput.ReadFully(buffer, count) != count) return false;
                R.FOut.Consumed += static_cast<int64_t>(count);
                return true;
            }
            bool Take(const uint8_t* data, size_t count, uint32_t crc) override {
                if (!R.Progress(R.FOut.Produced) || R.Emit(data, count, false) != TStep::Continue) return false;
                Crc = CombineCrc32(Crc, crc, static_cast<int64_t>(count));
                return true;
            }
        } io(*this);
        if (TCVBlockInflater::Run(*FJob.Blocks, FJob.ExpectedLength, TCVBlockInflater::DefaultThreads(), io) ==
            TCVBlockInflater::TOutcome::Damaged)
            FOut.Damaged = true;
        FOut.Crc = io.Crc;
        return FOut;
    }

    TStep CopyBlock(const uint8_t* data, size_t length) {
        for (size_t done = 0; done < length;) {
            const size_t piece = std::min(StoredPieceSize, length - done);
            if (!Progress(FOut.Consumed + static_cast<int64_t>(done))) return TStep::StopBlock;
            const TStep step = Emit(data + done, piece);
            if (step != TStep::Continue) return step;
            done += piece;
        }
        return TStep::Continue;
    }

    TStep InflateBlock(const uint8_t* data, size_t length, bool last) {
        FDecoder->Feed(data, length, last);
        for (;;) {
            if (!Progress(FOut.Produced)) return TStep::StopBlock;
            const TCVDeflateDecoder::TResult result = FDecoder->Decode();
            if (result == TCVDeflateDecoder::TResult::Damaged) {
                FOut.Damaged = true;
                return TStep::StopReading;
            }
            if (FDecoder->OutputSize() > 0) {
                const TStep step = Emit(FDecoder->Output(), FDecoder->OutputSize());
                if (step != TStep::Continue) return step;
            }
            if (result == TCVDeflateDecoder::TResult::End) return TStep::StopReading;
            // Input that ends inside a code waits for the next block; at the very end it is simply
            // cut, and the size and checksum tell.
            if (result == TCVDeflateDecoder::TResult::NeedInput) return TStep::Continue;
        }
    }

    // The first output byte past a range with Count > 0; a range reaching past what 64 bits can count
    // simply never completes.
    int64_t RangeEnd() const {
        int64_t end = 0;
        return __builtin_add_overflow(FJob.StartPosition, static_cast<int64_t>(FJob.Count), &end) ? INT64_MAX : end;
    }

    bool Progress(int64_t value) { return !FOwner.FProgress || FOwner.FProgress(value); }

    // Takes one piece of output: counts it, adds it to the CRC and writes the part of it that the
    // range admits.
    TStep Emit(const uint8_t* data, size_t count, bool addCrc = true) {
        // An entry never produces more than its recorded size, so a small entry whose data inflates
        // without end cannot fill the disk or the memory: what passes the size is dropped.
        bool overflow = false;
        if (static_cast<int64_t>(count) > FJob.ExpectedLength - FOut.Produced) {
            count = static_cast<size_t>(FJob.ExpectedLength - FOut.Produced);
            overflow = true;
        }
        if (addCrc) FCrc = UpdateCrc32(FCrc, data, count);

        size_t from = 0;
        size_t to = count;
        if (FRanged) {
            const int64_t start = FJob.StartPosition;
            if (FOut.Produced < start)
                from = static_cast<size_t>(std::min<int64_t>(start - FOut.Produced, static_cast<int64_t>(count)));
            if (FJob.Count > 0)
                to = static_cast<size_t>(std::clamp<int64_t>(RangeEnd() - FOut.Produced, 0, static_cast<int64_t>(count)));
        }
        if (from < to) {
            if (FRanged && !FRangeStarted) {
                FRangeStarted = true;
                FRangeOffset = FOwner.FOutput.Position();
            }
            const bool written = FOwner.FWriter ? FOwner.FWriter(FOwner.FOutput, data + from, to - from)
                                                : WriteFully(FOwner.FOutput, data + from, to - from);
            if (!written) return TStep::StopBlock;
        }
        FOut.Produced += static_cast<int64_t>(count);

        if (FJob.Count > 0 && FOut.Produced >= RangeEnd()) {
            FOut.RangeComplete = true;
            if (FJob.StartPosition > 0) FOwner.FOutput.SetPosition(FRangeOffset);
            return TStep::StopReading;
        }
        if (overflow) {
            FOut.Damaged = true;
            return TStep::StopReading;
        }
        return TStep::Continue;
    }

    TCVInflater& FOwner;
    const TCVInflateJob& FJob;
    TCVInflateOutcome FOut;
    uint32_t FCrc = 0xFFFFFFFF;
    bool FRanged = false;
    bool FRangeStarted = false;
    int64_t FRangeOffset = 0;
    std::unique_ptr<TCVDeflateDecoder> FDecoder;
};

TCVInflater::TCVInflater(platform::Stream& Input, platform::Stream& Output) : FInput(Input), FOutput(Output) {}

TCVInflateOutcome TCVInflater::Run(const TCVInflateJob& Job) {
    TRun run(*this, Job);
    return run.Execute();
}

bool TCVInflater::Verified(const TCVInflateJob& Job, const TCVInflateOutcome& Outcome) {
    if (Outcome.Damaged) return false;
    if (Job.Count == 0 && Outcome.Produced != Job.ExpectedLength) return false;
    if (Job.Count != 0) return true;
    return Outcome.Crc == Job.ExpectedCrc;
}
