// The per-item writer: one new or replaced entry of the directory becomes a local header, its name,
// its extra fields and its data at the archive's current position. The data part itself (reading the
// source, CRC-32, deflate blocks) is DeflateItem's; this unit places it in the archive and keeps the
// header and the directory item in step with it.
#include <memory>
#include <string>
#include <vector>

#include "engine/add/CVBlockDeflate.h"
#include "engine/add/CVDeflatePool.h"
#include "engine/add/CVDeflater.h"
#include "engine/archiver/CVBaseArchiver.h"
#include "engine/base/CVExcept.h"
#include "engine/crypt/CVCryptStreams.h"
#include "engine/format/CVBlockTable.h"
#include "engine/format/CVDirManager.h"
#include "engine/format/CVExtraFields.h"
#include "engine/format/CVNameCoding.h"
#include "engine/format/CVUnixModes.h"
#include "engine/format/CVZipRecords.h"
#include "engine/util/CVStrFunc.h"

namespace {

// The longest source path the desktop system opens without help: 260 characters (more only behind
// its long-path prefix). The POSIX layer opens a path of any length, a stretch of folders at a time.
constexpr size_t MaxSourcePath = 260;
constexpr char16_t LongPathPrefix[] = u"\\\\?\\";

constexpr int64_t Limit32 = 0xFFFFFFFF;

// Deflate may make an entry slightly larger than its source (incompressible data, plus the sync-flush
// marker of every block). A source this close to the 32-bit limit may come out at or above it, and a
// local header that was written without the Zip64 field could then not state the compressed size;
// such a source gets the Zip64 field from the start when Zip64 is allowed at all.
bool MayOutgrow32(int64_t sourceSize, uint16_t method) {
    if (method != CVMethodDeflated) return false;
    return sourceSize + (sourceSize >> 11) + 65536 >= Limit32;
}

// The source of one entry while it is stored: an opened file or the item's own stream. A caller's
// stream gets its position back whichever way the writer leaves.
class TItemSource {
public:
    TItemSource() = default;
    ~TItemSource() { Release(); }
    TItemSource(const TItemSource&) = delete;
    TItemSource& operator=(const TItemSource&) = delete;

    void UseStream(std::shared_ptr<platform::Stream> stream, int64_t position) {
        FStream = std::move(stream);
        FSavedPosition = FStream->Position();
        FStream->SetPosition(position);
    }
    void UseFile(std::unique_ptr<platform::FileStream> file) { FFile = std::move(file); }

    platform::Stream* Get() const { return FFile ? FFile.get() : FStream.get(); }
    platform::FileStream* File() const { return FFile.get(); }

    void Release() {
        FFile.reset();
        if (FStream) {
            try {
                FStream->SetPosition(FSavedPosition);
            } catch (...) {
                // A stream that cannot seek back has nothing more to lose; the entry is what counts.
            }
            FStream.reset();
        }
    }

private:
    std::unique_ptr<platform::FileStream> FFile;
    std::shared_ptr<platform::Stream> FStream;
    int64_t FSavedPosition = 0;
};

// Why a file could not be opened or read, as the layer said it: behind the file's quoted name (a lock
// held by another program is "in use", where the system's own text for the number would say
// "temporarily unavailable"), else the system's text.
std::u16string ReasonOf(const platform::FileError& e) {
    const std::u16string& text = e.Message();
    const size_t at = text.rfind(u"\". ");
    return at != std::u16string::npos ? text.substr(at + 3) : platform::SystemReason(e.SystemError());
}

// How a new item with a password is encrypted: the archiver's method (traditional, or AES with its
// key size). AE-2: the CRC-32 of the plain data, which anyone could test guesses of a small file's
// content against, stays out of the headers; the authentication code checks the data instead.
TCVEntryCrypto NewItemCrypto(const TDirItem& item) {
    TCVEntryCrypto crypto;
    if (item.More().Password.empty()) return crypto;
    if (item.CVEncryptionAlgorithm == caPkzipClassic) {
        crypto.Scheme = TCVEntryCrypto::Traditional;
    } else {
        crypto.Scheme = TCVEntryCrypto::Aes;
        crypto.AesVersion = CVAesVersion2;
        crypto.AesStrength = item.CVEncryptionAlgorithm == caAES_128   ? CVAesStrength128
                             : item.CVEncryptionAlgorithm == caAES_192 ? CVAesStrength192
                                                                       : CVAesStrength256;
    }
    return crypto;
}

// Whether data of `item` that does not compress goes in as it is, with the archiver's setting on: not
// in an encrypted entry, whose method is fixed in its AES field before its data is written. The
// commit's pool and the writer must agree, or the pool's work for the entry is thrown away.
bool StoresAsItIs(bool Setting, const TDirItem& item) { return Setting && item.More().Password.empty(); }

#if !CV_SINGLE_THREAD
// Whether the commit's pool compresses the item ahead: files only, as the writer will store them;
// streams, folders and items under the traditional cipher stay with the writer (and so do empty
// files: the pool passes over an entry of no bytes).
bool PoolTakes(const TDirItem& item) {
    return item.Modified && item.Operation != poRename && item.Operation != poChangeComment &&
           item.Operation != poChangeAttr && !item.More().Stream && !(item.CentralDir.externalAttr & platform::faDirectory) &&
           !item.SrcFileName.empty() && NewItemCrypto(item).Scheme != TCVEntryCrypto::Traditional;
}
#endif

// The CRC-32 of a whole source, read once before it is stored: the traditional header's check byte
// needs it ahead of the data. The source is left at its start.
uint32_t SourceCrc(platform::Stream& source) {
    source.SetPosition(0);
    std::vector<uint8_t> block(1 << 20);
    uint32_t crc = 0xFFFFFFFF;
    for (size_t n; (n = source.Read(block.data(), block.size())) > 0;) crc = UpdateCrc32(crc, block.data(), n);
    source.SetPosition(0);
    return ~crc;
}

}  // namespace

bool TCVBaseArchiver::WriteToStream(platform::Stream& Stream, const void* Buffer, int64_t Count) {
    const int64_t position = Stream.Position();
    size_t written = Stream.Write(Buffer, static_cast<size_t>(Count));
    while (static_cast<int64_t>(written) < Count) {
        bool cancel = true;
        DoDiskFull(-1, FFileName, cancel);
        if (cancel) {
            FProgressCancel = true;
            return false;
        }
        Stream.SetPosition(position);
        written = Stream.Write(Buffer, static_cast<size_t>(Count));
    }
    return true;
}

void TCVDeflatePoolDelete::operator()(TCVDeflatePool* Pool) const {
#if CV_SINGLE_THREAD
    // A build without threads never starts a pool (see StartDeflatePool): there is none to delete, and
    // the pool's code stays out of the program, with the threads library behind it.
    (void)Pool;
#else
    delete Pool;
#endif
}

void TCVBaseArchiver::StartDeflatePool(int32_t First) {
    FDeflatePool.reset();
#if !CV_SINGLE_THREAD
    const unsigned threads = TCVDeflatePool::DefaultThreads();
    if (threads == 0) return;
    // Room for a few large blocks per core and their output; the workers wait for the writer beyond it.
    constexpr size_t Budget = 32 << 20;
    // The files the writer will store, in directory order, as the pool asks for them.
    auto source = [this, i = std::max(First, 0)](TCVDeflatePool::TEntry& entry) mutable {
        const TCVDirArray& cdir = FDMHandle->CDir;
        for (; i < cdir.Count(); ++i) {
            const TDirItem& item = cdir.GetItemPtr(i);
            if (!PoolTakes(item)) continue;
            entry = {item.SrcFileName, ItemUncompressedSize(item), item.CompressionMode, DeflateLevel(item),
                     item.CompressionMethod == CVMethodDeflated ? CVMethodDeflated : CVMethodStored,
                     StoresAsItIs(FStoreIncompressible, item)};
            ++i;
            return true;
        }
        return false;
    };
    FDeflatePool.reset(new TCVDeflatePool(std::move(source), threads, Budget, FOptions.FollowLinks()));
    if (!FDeflatePool->Active()) FDeflatePool.reset();
#else
    (void)First;
#endif
}

int TCVBaseArchiver::DeflateLevel(const TDirItem& Item) const {
    return FBestCompression && Item.CompressionMethod == CVMethodDeflated ? BestDeflateLevel() : Item.CompressionMode;
}

bool TCVBaseArchiver::CompressItem(platform::Stream& Source, platform::Stream& Output, TDirItem& Item,
                                   uint64_t OpenStamp, bool& Changed) {
    Changed = false;
    TCVZipCentralDir header = Item.CentralDir;
    bool huge = Item.bHugeFile;
    TCVZip64ExtendedInfo zip64 = Item.More().Zip64ExtInfo;

    TCVDeflateParams params;
    params.CompressionMode = Item.CompressionMode;
    params.CompressionMethod = Item.CompressionMethod;
    params.Level = DeflateLevel(Item);
    params.StoreIncompressible = StoresAsItIs(FStoreIncompressible, Item);
    params.BeforeBlock = [&](int64_t bytesRead, int64_t sourceSize) {
        FProgress = bytesRead;
        FProgressMax = sourceSize;
        if (!FProgressEnabled) return true;
        bool cancel = false;
        DoFileProgress(Item.SrcFileName, sourceSize > 0 ? double(bytesRead) / double(sourceSize) * 100.0 : 0.0,
                       Item.Operation, ppProcess, cancel);
        if (!cancel) {
            double overall = FProcessedFilesTotalSize > 0
                                 ? double(FProcessedFilesSize + bytesRead) / double(FProcessedFilesTotalSize) * 100.0
                                 : 50.0;
            DoOverallProgress(overall, Item.Operation, ppProcess, cancel);
        }
        if (cancel) FProgressCancel = true;
        return !cancel;
    };
    bool archiveFailed = false;
    params.Sink = [&](const uint8_t* data, size_t count) {
        try {
            return WriteToStream(Output, data, static_cast<int64_t>(count));
        } catch (...) {
            archiveFailed = true;
            throw;
        }
    };

    // An encrypted item: its header (or salt and verifier) first, then every block through the cipher.
    const TCVEntryCrypto crypto = NewItemCrypto(Item);
    std::unique_ptr<TCVEntryCipher> cipher;
    std::unique_ptr<TCVEncryptingStream> encrypting;
    uint32_t firstCrc = 0;
    if (crypto.Scheme != TCVEntryCrypto::None) {
        if (crypto.Scheme == TCVEntryCrypto::Traditional) firstCrc = SourceCrc(Source);
        uint8_t cipherHeader[32];
        cipher = NewEntryCipher(crypto, Item.More().Password, cipherHeader, static_cast<uint8_t>(firstCrc >> 24));
        if (!WriteToStream(Output, cipherHeader, static_cast<int64_t>(crypto.HeaderSize()))) return false;
        encrypting = std::make_unique<TCVEncryptingStream>(
            *cipher, [&](const uint8_t* data, size_t count) { return WriteToStream(Output, data, static_cast<int64_t>(count)); });
        params.Sink = [&](const uint8_t* data, size_t count) { return encrypting->Write(data, count) == count; };
    }

    // The stored size of each block, for readers that inflate the blocks side by side: each block
    // reaches the sink in one piece. Only where the blocks stand alone, and not through a cipher.
    std::vector<int64_t> blockStored;
    if (crypto.Scheme == TCVEntryCrypto::None && Item.CompressionMethod == CVMethodDeflated &&
        DeflateBlocksStandAlone()) {
        params.Sink = [&blockStored, sink = std::move(params.Sink)](const uint8_t* data, size_t count) {
            blockStored.push_back(static_cast<int64_t>(count));
            return sink(data, count);
        };
    }

    // A file the commit's pool compressed ahead comes from there; anything else is compressed here.
    TCVDeflateResult result;
    try {
#if CV_SINGLE_THREAD
        const bool pooled = false;   // a build without threads has no pool, and leaves its code out
        (void)OpenStamp;
#else
        const bool pooled = FDeflatePool && PoolTakes(Item) &&
                            FDeflatePool->Deliver(Item.SrcFileName, Source.Size(), OpenStamp, params, result);
#endif
        if (!pooled) result = DeflateItem(Source, params);
    } catch (const platform::FileError& e) {
        // A source file that cannot be read to its end is that file's failure, which may be retried
        // or left out; a failure of the archive itself ends the commit.
        if (archiveFailed || Item.More().Stream) throw;
        throw ECVException(neCannotOpenSource, {Item.SrcFileName}, this, ReasonOf(e));
    }
    Changed = result.Changed;
    FProcessedFilesSize += result.SourceSize;

    // The size is taken again now: a source that grew or shrank while it was read has given bytes of
    // two different files, and its CRC and sizes would describe neither.
    const int64_t sizeNow = Source.Size();
    if (result.Complete && result.BytesRead == sizeNow && cipher) {
        // The traditional check byte came from a first reading: a source changed since then would
        // check against another file's CRC. A deflated entry needs data, which an empty one has not.
        if ((crypto.Scheme == TCVEntryCrypto::Traditional && result.Crc32 != firstCrc) ||
            (crypto.Scheme == TCVEntryCrypto::Aes && result.SourceSize == 0 && Item.CompressionMethod != CVMethodStored))
            throw ECVException(neCompressedSizeMismatch, {TCVFormatArg(int64_t(sizeNow)), TCVFormatArg(int64_t(result.BytesRead))}, this);
        result.CompressedSize += static_cast<int64_t>(crypto.HeaderSize() + crypto.TrailerSize());
        if (crypto.Scheme == TCVEntryCrypto::Aes) {
            uint8_t code[CVAesAuthCodeSize];
            cipher->AuthCode(code);
            if (!WriteToStream(Output, code, sizeof code)) return false;
        }
    }
    if (result.Complete && result.BytesRead == sizeNow) {
        if (result.CompressedSize >= Limit32 || FZip64Mode == zmAlways) {
            huge = true;
            header.compSize = CVSentinel32;
            zip64.compSize = result.CompressedSize;
        } else {
            header.compSize = static_cast<uint32_t>(result.CompressedSize);
        }
        if (result.SourceSize >= Limit32 || FZip64Mode == zmAlways) {
            huge = true;
            header.unCompSize = CVSentinel32;
            zip64.uncompSize = result.SourceSize;
        } else {
            header.unCompSize = static_cast<uint32_t>(result.SourceSize);
        }
        header.crc32 = crypto.HasCrc() ? result.Crc32 : 0;
        if (huge && FZip64Mode == zmDisabled) throw ECVException(neZip64DisabledCompress, {Item.SrcFileName}, this);
        // An empty source is stored: it has no data bytes at all (an AES entry says so in its field);
        // so is one that deflate would not have made smaller, whose bytes went in as they are.
        if ((result.SourceSize == 0 && crypto.Scheme != TCVEntryCrypto::Aes) || result.Stored) {
            header.compMethod = CVMethodStored;
            Item.CompressionMethod = CVMethodStored;
        }
        Item.CentralDir = header;
        Item.bHugeFile = huge;
        if (zip64 != TCVZip64ExtendedInfo{} || Item.HasMore()) Item.EditMore().Zip64ExtInfo = zip64;
        // A table of earlier data (an entry written again) would not fit this one.
        Item.ExtraFields.Remove(CVBlockTableExtraID);
        const int64_t blockSize = BufferSizeForMode(Item.CompressionMode);
        if (!result.Stored && Item.CompressionMethod == CVMethodDeflated && blockSize > 0 &&
            static_cast<int64_t>(blockStored.size()) == (result.SourceSize + blockSize - 1) / blockSize)
            if (auto table = MakeBlockTableField(blockSize, blockStored)) Item.ExtraFields.push_back(std::move(*table));
        return true;
    }
    if (FProgressCancel || result.Cancelled) {
        FProgressCancel = true;
        return false;
    }
    throw ECVException(neCompressedSizeMismatch, {TCVFormatArg(int64_t(sizeNow)), TCVFormatArg(int64_t(result.BytesRead))}, this);
}

// A new entry between its preparation and its local header's final form: the opened source, the
// stored name, and the local header with its extra area as they are first written.
struct TCVNewEntry {
    TItemSource Source;
    uint64_t OpenStamp = 0;    // the source file's ChangeStamp as it was opened
    std::string StoredName;
    TCVZipLocalHeader Local;
    std::vector<uint8_t> Extra;
    bool Zip64Field = false;   // the local header defers its sizes to a Zip64 field
    int64_t Start = -1;        // where the local header lies; -1 until it is placed
};

void TCVBaseArchiver::OpenNewEntry(TDirItem& Item, TCVNewEntry& Entry) {
    TCVZipCentralDir& cd = Item.CentralDir;
    uint16_t flag = cd.genPurposeFlag;
    Entry.StoredName = EncodeStoredName(Item.Name, flag, FOptions.OEMFileNames(), this, FOptions.Utf8FileNames());
    cd.genPurposeFlag = flag;
    Item.bHugeFile = false;

    const bool folder = !Item.More().Stream && (cd.externalAttr & platform::faDirectory);
    // Only what the data will be made with goes into the headers: a method this writer cannot
    // produce would label stored bytes as something else, and an entry without data is stored
    // (no deflate stream is zero bytes long).
    const uint16_t method = Item.CompressionMethod == CVMethodDeflated && !folder ? CVMethodDeflated : CVMethodStored;
    Item.CompressionMethod = method;
    cd.compMethod = method;

    if (Item.More().Stream) {
        Entry.Source.UseStream(Item.More().Stream, Item.More().Position);
    } else if (!folder) {
        const std::u16string& path = Item.SrcFileName;
        const bool prefixed = NativePathStyle == psWindows && path.find(LongPathPrefix) != std::u16string::npos;
        if (NativePathStyle == psWindows && path.size() >= MaxSourcePath && !prefixed)
            throw ECVException(neNameTooLong, {path}, this);
        // Anything but a plain file (a FIFO put in the file's place, say) would block the read
        // or give bytes that are no file's content.
        const int32_t attr = platform::ReadAttributes(path);
        const uint32_t mode = static_cast<uint32_t>(attr) >> 16;
        if (attr != -1 && mode != 0 && (mode & UnixTypeMask) != UnixRegularFile)
            throw ECVException(neCannotOpenSource, {path}, this, u"not a regular file");
        try {
            // A file stored as itself is not opened through a link put in its place since the scan.
            Entry.Source.UseFile(std::make_unique<platform::FileStream>(
                path, platform::fmOpenRead | TCVOptions::ShareBits(FOptions.ShareMode()), FOptions.FollowLinks()));
            Entry.OpenStamp = Entry.Source.File()->ChangeStamp();
        } catch (const platform::FileError& e) {
            throw ECVException(neCannotOpenSource, {path}, this, ReasonOf(e));
        } catch (const platform::Exception&) {
            throw ECVException(neCannotOpenSource, {path}, this);
        }
    }
}

void TCVBaseArchiver::PlaceNewEntry(TDirItem& Item, TCVNewEntry& Entry, int64_t Start) {
    TCVZipCentralDir& cd = Item.CentralDir;
    platform::Stream* src = Entry.Source.Get();
    const int64_t sourceSize = src ? src->Size() : 0;

    Entry.Start = Start;
    PlaceLocalHeader(Item, Start, FZip64Mode == zmAlways);

    // AES: method 99 in both headers; the real method, stored for an empty source, goes into the field.
    const TCVEntryCrypto crypto = src ? NewItemCrypto(Item) : TCVEntryCrypto{};
    if (crypto.Scheme == TCVEntryCrypto::Aes) {
        if (sourceSize == 0) Item.CompressionMethod = CVMethodStored;
        cd.compMethod = CVMethodAes;
    }

    TCVZipLocalHeader& local = Entry.Local;
    local.signature = CVLocalHeaderSignature;
    local.genPurposeFlag = cd.genPurposeFlag;
    local.compMethod = cd.compMethod;
    local.lastModTime = cd.lastModTime;
    local.lastModDate = cd.lastModDate;
    local.crc32 = cd.crc32;
    local.compSize = 0;
    if (src && (sourceSize >= Limit32 || FZip64Mode == zmAlways ||
                (FZip64Mode == zmAuto && MayOutgrow32(sourceSize, Item.CompressionMethod)))) {
        Item.bHugeFile = true;
        local.unCompSize = CVSentinel32;
    } else {
        local.unCompSize = static_cast<uint32_t>(sourceSize);
    }
    const bool zip64 = Item.bHugeFile || sourceSize >= Limit32;
    local.extractVersion = ExtractVersion(FOptions.OEMFileNames(), zip64);
    cd.extractVersion = local.extractVersion;
    cd.versionMadeBy = MadeByVersion(FOptions.OEMFileNames(), zip64);
    if (crypto.Scheme == TCVEntryCrypto::Aes) {
        local.extractVersion = WithAesVersion(local.extractVersion);
        cd.extractVersion = local.extractVersion;
        cd.versionMadeBy = WithAesVersion(cd.versionMadeBy);
    }
    cd.externalAttr = CompleteUnixMode(cd.externalAttr);

    if (FZip64Mode == zmDisabled && Item.bHugeFile) throw ECVException(neZip64DisabledStore, {Item.SrcFileName}, this);

    // The Zip64 field's sizes are filled in once the data is written.
    Entry.Zip64Field = local.unCompSize == CVSentinel32;
    TCVExtraFields localFields;
    Item.ExtraFields.Remove(CVUnicodeNameExtraID);   // a retry must not add it twice
    Item.ExtraFields.Remove(CVAesExtraID);
    if (FUnicodeFilenames) {
        localFields.push_back(MakeUnicodeNameField(Item.Name, this));
        Item.ExtraFields.push_back(localFields.back());
    }
    // The time in UTC goes into both headers, as readers look for it in either.
    if (std::optional<TCVExtraFieldDataBlock> time = Item.ExtraFields.Find(CVExtendedTimeExtraID))
        localFields.push_back(std::move(*time));
    if (crypto.Scheme == TCVEntryCrypto::Aes) {
        TCVAesExtraInfo aes;
        aes.version = crypto.AesVersion;
        aes.strength = crypto.AesStrength;
        aes.compMethod = Item.CompressionMethod;
        localFields.push_back(aes.ToBlock());
        Item.ExtraFields.push_back(localFields.back());
    }
    Entry.Extra = MakeLocalExtraArea(Entry.Zip64Field, 0, 0, localFields, Item.Name, this);
    local.nameLength = static_cast<uint16_t>(Entry.StoredName.size());
    local.extraLength = static_cast<uint16_t>(Entry.Extra.size());
}

bool TCVBaseArchiver::WriteLocalHeader(platform::Stream& Archive, const TCVNewEntry& Entry) {
    uint8_t image[TCVZipLocalHeader::RecordSize];
    Entry.Local.Encode(image);
    return WriteToStream(Archive, image, sizeof image) &&
           WriteToStream(Archive, Entry.StoredName.data(), static_cast<int64_t>(Entry.StoredName.size())) &&
           (Entry.Extra.empty() || WriteToStream(Archive, Entry.Extra.data(), static_cast<int64_t>(Entry.Extra.size())));
}

bool TCVBaseArchiver::CompleteLocalHeader(platform::Stream& Archive, TDirItem& Item, TCVNewEntry& Entry) {
    TCVZipCentralDir& cd = Item.CentralDir;
    TCVZipLocalHeader& local = Entry.Local;
    local.crc32 = cd.crc32;
    local.compSize = (cd.compSize == CVSentinel32 || FZip64Mode == zmAlways) ? CVSentinel32 : cd.compSize;
    local.compMethod = cd.compMethod;
    const int64_t compressed = ItemCompressedSize(Item);
    const int64_t uncompressed = ItemUncompressedSize(Item);
    // Keep the central values in step with the local ones: a Zip64 field in the local header means
    // its sizes live in the Zip64 values of the directory as well.
    if (Entry.Zip64Field && cd.unCompSize != CVSentinel32) {
        cd.unCompSize = CVSentinel32;
        Item.EditMore().Zip64ExtInfo.uncompSize = uncompressed;
    }
    if (local.compSize == CVSentinel32 && cd.compSize != CVSentinel32) {
        cd.compSize = CVSentinel32;
        Item.EditMore().Zip64ExtInfo.compSize = compressed;
    }
    Archive.SetPosition(Entry.Start);
    uint8_t image[TCVZipLocalHeader::RecordSize];
    local.Encode(image);
    if (!WriteToStream(Archive, image, sizeof image)) return false;
    if (!Entry.Zip64Field) return true;
    Archive.Seek(static_cast<int64_t>(Entry.StoredName.size()), platform::SeekOrigin::Current);
    uint8_t field[CVZip64LocalFieldSize];
    EncodeZip64LocalField(field, uncompressed, compressed);
    return WriteToStream(Archive, field, sizeof field);
}

bool TCVBaseArchiver::WriteNewItem(int32_t Index) {
    UpdateCompressionMethod();
    TDirItem& item = FDMHandle->CDir.GetItemPtr(Index);
    const TCVProcessOperation operation = item.Operation;
    const std::u16string progressName =
        (operation == poAdd || operation == poMove) ? item.SrcFileName.str() : item.Name;

    bool cancel = false;
    DoFileProgress(progressName, 0, operation, ppStart, cancel);
    if (cancel) FProgressCancel = true;
    if (FProgressCancel) return false;

    platform::Stream* archive = FCompressedStream;
    if (!archive) {
        FCommitAction = fxaAbort;
        return false;
    }

    TCVNewEntry entry;
    try {
        OpenNewEntry(item, entry);
        PlaceNewEntry(item, entry, archive->Position());
        platform::Stream* src = entry.Source.Get();
        bool written = WriteLocalHeader(*archive, entry);
        bool changed = false;
        if (written && src) {
            // The data: compressed from the source straight behind the header.
            written = CompressItem(*src, *archive, item, entry.OpenStamp, changed) &&
                      CompleteLocalHeader(*archive, item, entry);
            // Bytes of a file that was written to while it was read may belong to no version of it:
            // stored as read (its CRC matches them), but not in silence.
            if (platform::FileStream* file = entry.Source.File(); written && file && entry.OpenStamp != 0)
                changed = changed || file->ChangeStamp() != entry.OpenStamp;
        } else if (written) {
            // A folder entry: no data, nothing to patch.
            item.CentralDir.crc32 = 0;
            item.CentralDir.compSize = 0;
            item.CentralDir.unCompSize = 0;
        }

        if (!written || FProgressCancel) {
            entry.Source.Release();
            return false;
        }
        archive->Seek(0, platform::SeekOrigin::End);
        entry.Source.Release();
        if (changed) DoFileNotice(item.SrcFileName, fnChangedWhileRead, u"");
        // Its data is encrypted: the item needs its copy of the password no more.
        if (item.HasMore()) platform::WipeText(item.EditMore().Password);
        // An item that owned its stream is done with it; the roll-back copy keeps its own reference.
        if (item.More().bDestroyStream) {
            item.EditMore().Stream.reset();
            item.EditMore().bDestroyStream = false;
        }
    } catch (const ECVException& e) {
        entry.Source.Release();
        // The failed attempt's bytes go: whatever comes next (a retry, the next entry, the old entry
        // copied back, or the directory) starts where this entry started, so no stray local header
        // is left between the entries for a reader that walks them in order.
        if (entry.Start >= 0 && FCompressedStream) {
            FCompressedStream->SetPosition(entry.Start);
            FCompressedStream->SetSize(entry.Start);
        }
        if (!FCompressedStream) {
            FCommitAction = fxaAbort;
            return false;
        }
        TDirItem& failed = FDMHandle->CDir.GetItemPtr(Index);
        const std::u16string& name =
            (failed.Operation == poUpdate || failed.SrcFileName.empty()) ? failed.Name : failed.SrcFileName.str();
        TCVAction action = fxaIgnore;
        DoProcessFileFailure(name, failed.Operation, e.NativeError(), e.ErrorCode(), e.Message(), action);
        FCommitAction = action;
        return false;
    }

    cancel = false;
    DoFileProgress(progressName, 100, operation, ppEnd, cancel);
    // The entry is stored; a cancel asked for now stops the commit before the next one.
    if (cancel) FProgressCancel = true;
    return true;
}
