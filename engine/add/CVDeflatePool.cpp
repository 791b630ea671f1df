#include "engine/add/CVDeflatePool.h"

#include <algorithm>

#include "engine/add/CVBlockDeflate.h"
#include "engine/add/CVCompressibility.h"
#include "engine/util/CVStrFunc.h"

namespace {

// Spare block outputs kept at most: enough for the blocks the workers start while the writer takes one.
constexpr size_t MaxSpare = 4;

}  // namespace

TCVDeflatePool::TCVDeflatePool(TSource Source, unsigned Threads, size_t Budget, bool FollowLinks)
    : FSource(std::move(Source)), FBudget(Budget), FFollowLinks(FollowLinks) {
    if (Threads == 0) return;
    Refill();
    if (FBlocks.empty()) return;
    try {
        for (unsigned t = 0; t < Threads; ++t) FWorkers.emplace_back([this] { Work(); });
    } catch (...) {
        // Fewer workers than asked for still do the work; none at all leaves it to the writer.
    }
}

// Plans entries from the source until the window holds enough ahead of the writer: entries it has not
// taken, and blocks no worker has started. Called on the writer's thread.
void TCVDeflatePool::Refill() {
    constexpr size_t AheadEntries = 4096;
    constexpr size_t AheadBlocks = 4096;
    constexpr size_t Batch = 256;
    std::vector<TEntry> batch;
    while (!FSourceDone) {
        {
            std::lock_guard<std::mutex> lock(FLock);
            if (FEntryBase + FEntries.size() - FNextEntry >= AheadEntries ||
                FBase + FBlocks.size() - FNextBlock >= AheadBlocks)
                return;
        }
        // The source reads the directory: outside the lock, which the workers need meanwhile.
        batch.clear();
        for (TEntry entry; batch.size() < Batch;) {
            if (!FSource(entry)) {
                FSourceDone = true;
                break;
            }
            if (entry.Size > 0) batch.push_back(std::move(entry));
        }
        {
            std::lock_guard<std::mutex> lock(FLock);
            for (TEntry& entry : batch) {
                TPlanned& planned = FEntries.emplace_back();
                planned.Entry = std::move(entry);
                planned.FirstBlock = FBase + FBlocks.size();
                const int64_t size = planned.Entry.Size;
                const int64_t blockSize = BufferSizeForMode(planned.Entry.Mode);
                for (int64_t offset = 0; offset < size; offset += blockSize) {
                    TBlock& block = FBlocks.emplace_back();
                    block.Entry = &planned;
                    block.Offset = offset;
                    block.Length = static_cast<size_t>(std::min(blockSize, size - offset));
                    block.Last = offset + blockSize >= size;
                }
                planned.EndBlock = FBase + FBlocks.size();
            }
        }
        FWorkReady.notify_all();
    }
}

TCVDeflatePool::~TCVDeflatePool() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
    }
    FWorkReady.notify_all();
    for (std::thread& worker : FWorkers) worker.join();
}

unsigned TCVDeflatePool::DefaultThreads() {
#if CV_SINGLE_THREAD
    return 0;
#else
    return std::min(platform::UsableProcessors(), 64u);
#endif
}

void TCVDeflatePool::Work() {
    std::vector<uint8_t> input;
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FWorkReady.wait(lock, [this] {
            if (FStop) return true;
            if (FNextBlock >= FBase + FBlocks.size()) return false;
            // Always let the oldest block start, however large, so the writer is never left waiting
            // on a budget that other blocks hold.
            return FHeld == 0 || FHeld + Weight(FBlocks[FNextBlock - FBase]) <= FBudget;
        });
        if (FStop) return;
        TBlock& block = FBlocks[FNextBlock - FBase];
        ++FNextBlock;
        FHeld += Weight(block);
        if (!FSpare.empty()) {
            block.Output = std::move(FSpare.back());
            FSpare.pop_back();
        }
        // An entry of several blocks that may be stored whole is judged before any of its blocks is
        // made, by the worker that takes its first block; the others wait for the verdict.
        TPlanned& planned = *block.Entry;
        const TEntry& entry = planned.Entry;
        bool judgeHere = false;
        if (entry.StoreIncompressible && entry.Method == 8 && planned.EndBlock - planned.FirstBlock > 1) {
            if (planned.Judgement == TJudgement::None) {
                planned.Judgement = TJudgement::Judging;
                judgeHere = true;
            } else {
                FBlockDone.wait(lock, [this, &planned] { return FStop || planned.Judgement != TJudgement::Judging; });
                if (FStop) return;
            }
        }
        lock.unlock();
        if (judgeHere) Judge(planned);
        Compress(block, input);
        lock.lock();
        block.Done = true;
        FBlockDone.notify_all();
    }
}

void TCVDeflatePool::Judge(TPlanned& planned) {
    const TEntry& entry = planned.Entry;
    bool raw = false;
    try {
        platform::FileStream file(entry.Path, platform::fmOpenRead | platform::fmShareDenyNone, FFollowLinks);
        raw = !AnyBlockWorthDeflating(entry.Size, BufferSizeForMode(entry.Mode),
                                      [&file](int64_t offset, uint8_t* buffer, size_t count) {
                                          file.SetPosition(offset);
                                          return file.ReadFully(buffer, count) == count;
                                      });
    } catch (...) {
        // A file that cannot be read is deflated as planned; its blocks then fail their own reads.
        raw = false;
    }
    {
        std::lock_guard<std::mutex> lock(FLock);
        planned.Judgement = raw ? TJudgement::Raw : TJudgement::Deflate;
    }
    FBlockDone.notify_all();
}

void TCVDeflatePool::Compress(TBlock& block, std::vector<uint8_t>& input) {
    const TEntry& entry = block.Entry->Entry;
    const bool judge = entry.StoreIncompressible && entry.Method == 8;
    // Read without the lock: this worker judged the entry itself or waited for the verdict under it.
    const bool raw = judge && block.Entry->Judgement == TJudgement::Raw;
    try {
        // The dictionary is read along with the block: the window of the file in front of it.
        const size_t dictionary =
            entry.Method == 8 && !raw ? static_cast<size_t>(std::min<int64_t>(block.Offset, DeflateWindowSize)) : 0;
        const size_t want = dictionary + block.Length;
        // Bytes that go in as they are are read straight into the block's output.
        const bool copy = entry.Method != 8 || raw;
        std::vector<uint8_t>& buffer = copy ? block.Output : input;
        buffer.resize(want);
        platform::FileStream file(entry.Path, platform::fmOpenRead | platform::fmShareDenyNone, FFollowLinks);
        file.SetPosition(block.Offset - static_cast<int64_t>(dictionary));
        if (file.ReadFully(buffer.data(), want) < want) {
            block.Failed = true;
            block.Output.clear();
            return;
        }
        block.Stamp = file.ChangeStamp();
        const uint8_t* data = buffer.data() + dictionary;
        block.Crc = ~UpdateCrc32(0xFFFFFFFF, data, block.Length);
        if (copy) {
            block.Raw = raw;
        } else if (judge) {
            DeflateOrStoreBlock(data, block.Length, input.data(), dictionary, entry.Level, block.Last, block.Output);
            // The only block of its entry, no smaller deflated (stored blocks never are): the entry
            // holds its bytes as they are.
            if (block.Output.size() >= block.Length && block.Offset == 0 && block.Last) {
                block.Output.assign(data, data + block.Length);
                block.Raw = true;
            }
        } else {
            DeflateBlock(data, block.Length, input.data(), dictionary, entry.Level, block.Last, block.Output);
        }
    } catch (...) {
        // The writer reports the entry as not read in full; nothing escapes a worker.
        block.Failed = true;
        block.Output.clear();
        block.Output.shrink_to_fit();
    }
}

// Drops every block in front of Block: taken, passed over or never started. Blocks a worker is still
// making are waited for, so no worker is left writing into a dropped one.
void TCVDeflatePool::DropBefore(size_t Block) {
    std::unique_lock<std::mutex> lock(FLock);
    while (FBase < Block && !FBlocks.empty()) {
        TBlock& front = FBlocks.front();
        if (FBase < FNextBlock) {
            FBlockDone.wait(lock, [&front] { return front.Done; });
            FHeld -= Weight(front);
        }
        if (FSpare.size() < MaxSpare) FSpare.push_back(std::move(front.Output));
        FBlocks.pop_front();
        ++FBase;
    }
    FNextBlock = std::max(FNextBlock, FBase);
    // Entries taken or passed over whose blocks are all gone leave the window.
    while (!FEntries.empty() && FEntryBase < FNextEntry && FEntries.front().EndBlock <= FBase) {
        FEntries.pop_front();
        ++FEntryBase;
    }
    lock.unlock();
    FWorkReady.notify_all();
}

bool TCVDeflatePool::Deliver(const std::u16string& Path, int64_t SizeNow, uint64_t Stamp,
                             const TCVDeflateParams& Params, TCVDeflateResult& Result) {
    if (FWorkers.empty() || SizeNow <= 0) return false;
    Refill();
    const int level = Params.Level >= 0 ? Params.Level : Params.CompressionMode;
    // Only this thread changes the window: it is read here without the lock.
    const size_t end = FEntryBase + FEntries.size();
    size_t e = FNextEntry;
    while (e < end && FEntries[e - FEntryBase].Entry.Path != Path) ++e;
    if (e == end) return false;
    const TPlanned& planned = FEntries[e - FEntryBase];
    const TEntry& entry = planned.Entry;
    if (entry.Size != SizeNow || entry.Mode != Params.CompressionMode || entry.Level != level ||
        entry.Method != Params.CompressionMethod || entry.StoreIncompressible != Params.StoreIncompressible)
        return false;
    const size_t firstBlock = planned.FirstBlock, endBlock = planned.EndBlock;
    const int64_t size = entry.Size;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FNextEntry = e + 1;
    }
    DropBefore(firstBlock);

    Result = TCVDeflateResult{};
    Result.SourceSize = size;
    uint32_t crc = 0;
    for (size_t b = firstBlock; b < endBlock; ++b) {
        if (Params.BeforeBlock && !Params.BeforeBlock(Result.BytesRead, Result.SourceSize)) {
            Result.Cancelled = true;
            break;
        }
        std::unique_lock<std::mutex> lock(FLock);
        TBlock& block = FBlocks[b - FBase];
        FBlockDone.wait(lock, [&block] { return block.Done; });
        lock.unlock();
        if (block.Failed) break;
        Result.Stored = block.Raw;   // the same for every block of the entry
        if (Params.Sink && !block.Output.empty() && !Params.Sink(block.Output.data(), block.Output.size())) {
            Result.Cancelled = true;
            break;
        }
        if (Stamp != 0 && block.Stamp != Stamp) Result.Changed = true;
        crc = CombineCrc32(crc, block.Crc, static_cast<int64_t>(block.Length));
        Result.BytesRead += static_cast<int64_t>(block.Length);
        Result.CompressedSize += static_cast<int64_t>(block.Output.size());
        DropBefore(b + 1);
    }
    Result.Crc32 = crc;
    Result.Complete = !Result.Cancelled && Result.BytesRead == Result.SourceSize;
    return true;
}
