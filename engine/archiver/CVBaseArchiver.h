// TCVBaseArchiver: the archive component. One instance works on one archive at a time: it opens or
// creates it, records changes in the in-memory directory inside update transactions and commits them,
// adds files from the disk or from memory, searches, extracts and tests entries, and turns an archive
// into a self-extracting file.
//
// Where each group of members is implemented:
//   archiver/CVBaseArchiver.cpp      construction, properties, checks
//   archiver/CVOpenClose.cpp         OpenArchive, CreateNewArchive, OpenExistingArchive, CloseArchive
//   archiver/CVDispatchers.cpp       the Do... event dispatchers and their default dialogs
//   archiver/CVUpdate.cpp            BeginUpdate, EndUpdate, CancelUpdate, CommitUpdate, RunInUpdate
//   archiver/CVCommit.cpp            the commit's steps (TCVCommit), roll-back
//   archiver/CVSfx.cpp               MakeSFX, FastFileAppend
//   add/CVScan.cpp                   AddFiles, MoveFiles and the file-system scan
//   add/CVNewItems.cpp               AddNewItem, InitNewItem, AddFromStream/Buffer/String
//   add/CVItemWriter.cpp             WriteNewItem, CompressItem, WriteToStream
//   extract/CVSearch.cpp             FindFirst, FindNext, TagFiles, FindItemIndex
//   extract/CVProcess.cpp            ExtractFiles, TestFiles, DeleteFiles, UpdateFiles, the driver
//   extract/CVItemReader.cpp         ExtractItem, DecompressItem, ExtractToStream/Buffer/String
//   archiver/CVMaintenance.cpp       RenameFile, ChangeFilesAttr, ChangeFilesIntAttr, ChangeFilesComment
//   extract/CVPasswordCheck.cpp      IsFilePasswordValid
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/CVComponent.h"
#include "engine/archiver/CVEvents.h"
#include "engine/archiver/CVOptions.h"
#include "engine/extract/CVArchiveItem.h"
#include "engine/format/CVDirHost.h"
#include "engine/util/CVStrFunc.h"
#include "engine/util/CVTypes.h"

#include "platform/Platform.h"

class ECVException;
class TCVDeflatePool;
// Deletes a compression pool (defined with the pool).
struct TCVDeflatePoolDelete {
    void operator()(TCVDeflatePool* Pool) const;
};

class TCVDirManager;
struct TCVNewEntry;
struct TDirItem;

// A password as typed, as the bytes the encryption works on: the ANSI form where it round-trips,
// UTF-8 otherwise (what other tools on the same system derive from the same text).
std::string PasswordBytes(const std::u16string& Typed);

// A list of masks (the component's FileMasks, ExclusionMasks, NoCompressionMasks).
using TCVStringList = std::vector<std::u16string>;

// Dates of entries added from memory are calendar times; 0 stands for "now".
// Open-mode words the engine uses for the archive file.
inline constexpr uint16_t cvOpenCreate = 0xFF00;      // create or truncate, no sharing
inline constexpr uint16_t cvOpenReadWrite = 0x0022;   // read and write; others may only read
inline constexpr uint16_t cvOpenReadOnly = 0x0040;    // read only, others may read and write

class TCVBaseArchiver : public TComponent, public TCVDirHost {
public:
    explicit TCVBaseArchiver(TComponent* AOwner = nullptr);
    ~TCVBaseArchiver() override;
    TCVBaseArchiver(const TCVBaseArchiver&) = delete;
    TCVBaseArchiver& operator=(const TCVBaseArchiver&) = delete;

    // ---- Properties ------------------------------------------------------------------------------
    bool Active() const { return FActive; }
    void SetActive(bool Value);
    const std::u16string& BaseDir() const { return FBaseDir; }
    void SetBaseDir(const std::u16string& Value) { FBaseDir = Value; }
    std::string Comment() const;
    void SetComment(const std::string& Value);
    TCVCompressionLevel CompressionLevel() const { return FCompressionLevel; }
    void SetCompressionLevel(TCVCompressionLevel Value);
    uint8_t CompressionMode() const { return FCompressionMode; }
    void SetCompressionMode(uint8_t Value);
    uint16_t CompressionMethod() const { return FCompressionMethod; }
    // Deflated entries at the best-compression level (BestDeflateLevel) instead of the mode's: smaller,
    // slower.
    bool BestCompression() const { return FBestCompression; }
    void SetBestCompression(bool Value) { FBestCompression = Value; }
    // Deflated entries: data that deflate would not make noticeably smaller (photos, videos, archives)
    // is stored instead of deflated, the whole entry (method 0) when none of it is worth deflating.
    // Off, every such entry is deflated, however little it gains.
    bool StoreIncompressible() const { return FStoreIncompressible; }
    void SetStoreIncompressible(bool Value) { FStoreIncompressible = Value; }
    std::u16string CurrentVersion() const;
    TCVCryptoAlgorithm EncryptionMethod() const { return FCVCryptoAlgorithm; }
    void SetEncryptionMethod(TCVCryptoAlgorithm Value) { FCVCryptoAlgorithm = Value; }
    const TCVStringList& ExclusionMasks() const { return FExclusionMasks; }
    void SetExclusionMasks(const TCVStringList& Value) { FExclusionMasks = Value; }
    const TCVStringList& FileMasks() const { return FFileMasks; }
    void SetFileMasks(const TCVStringList& Value) { FFileMasks = Value; }
    const TCVStringList& NoCompressionMasks() const { return FNoCompressionMasks; }
    void SetNoCompressionMasks(const TCVStringList& Value) { FNoCompressionMasks = Value; }
    bool ExtractCorruptedFiles() const { return FExtractCorruptedFiles; }
    void SetExtractCorruptedFiles(bool Value) { FExtractCorruptedFiles = Value; }
    bool Exists() const;
    int32_t FileCount();
    // Entries in the open archive's directory, files and folders; 0 when none is open.
    int32_t EntryCount() const;
    // Whether the open archive's file ends with an end of central directory record. Without one,
    // opening rebuilds the directory from whatever local headers it finds, and finding none at all
    // gives an empty archive rather than an error.
    bool HasEndRecord() const;
    // Whether opening had to rebuild the directory from the local headers: it was missing, or it
    // disagreed with itself (counts that do not match its headers), so entries may be missing.
    bool DirectoryRebuilt() const;
    // The most disk space extracting every entry below Folder takes at any one moment. Each file is
    // written whole beside its old copy before it replaces it; with CountReplaced, the space of old
    // copies already replaced counts as given back (which looks at every target on disk).
    int64_t ExtractSpaceNeeded(const std::u16string& Folder, bool CountReplaced) const;
    // The folder BaseDir names, opened (and checked) by the host, who keeps it open: extraction writes
    // below this one while BaseDir names the path it was opened by. Without it (null), each batch
    // opens BaseDir itself.
    void SetBaseFolder(const platform::FolderHandle* Folder) { FBaseFolder = Folder; }
    // Names that more than one entry of the last extraction or test batch would be written to, in the
    // order met, each once; Differs when the entries' contents are not the same (size and CRC-32).
    struct TCVDuplicate {
        std::u16string Name;
        bool Differs = false;
    };
    const std::vector<TCVDuplicate>& Duplicates() const { return FDuplicates; }
    const std::u16string& FileName() const { return FFileName; }
    void SetFileName(const std::u16string& Value) { FFileName = Value; }
    bool InMemory() const { return FInMemory; }
    void SetInMemory(bool Value);
    bool InUpdate() const { return FUpdateCount > 0; }
    bool OpenCorruptedArchives() const { return FOpenCorruptedArchives; }
    void SetOpenCorruptedArchives(bool Value) { FOpenCorruptedArchives = Value; }
    TCVOptions& Options() { return FOptions; }
    const TCVOptions& Options() const { return FOptions; }
    const std::string& Password() const { return FPassword; }
    virtual void SetPassword(const std::string& Value);
    const std::u16string& SFXStub() const { return FSFXStub; }
    void SetSFXStub(const std::u16string& Value) { FSFXStub = Value; }
    int64_t Size();
    TCVSpanningMode SpanningMode() const { return FSpanningMode; }
    void SetSpanningMode(TCVSpanningMode Value);
    TCVSpanningOptions& SpanningOptions() { return FSpanningOptions; }
    const std::u16string& TempDir() const { return FTempDir; }
    void SetTempDir(const std::u16string& Value) { FTempDir = Value; }
    bool UnicodeFilenames() const { return FUnicodeFilenames; }
    void SetUnicodeFilenames(bool Value) { FUnicodeFilenames = Value; }
    const TCVVolumeNumberInfo& VolumeNumberInfo() const { return FVolumeNumberInfo; }
    TZip64Mode Zip64Mode() const { return FZip64Mode; }
    void SetZip64Mode(TZip64Mode Value) { FZip64Mode = Value; }
    // The system the archive is meant to be unpacked on. With psWindows, adding files checks each
    // name against what Windows can hold, and a name it cannot is a failure of that file or folder
    // (Abort, Retry, Ignore), so the packer learns of it instead of the recipient.
    TCVPathStyle NameTarget() const { return FNameTarget; }
    void SetNameTarget(TCVPathStyle Value) { FNameTarget = Value; }
    // The newest time a new entry may carry: a later time (a file's, a folder's) is replaced by it, in
    // the MS-DOS fields and in the extended time field alike, so that the same files give the same
    // archive whenever they were last touched. Unset, entries keep their own times.
    const std::optional<std::time_t>& LatestTime() const { return FLatestTime; }
    void SetLatestTime(std::optional<std::time_t> Value) { FLatestTime = Value; }

    // ---- Events ----------------------------------------------------------------------------------
    void SetOnFileProgress(TCVFileProgressEvent Handler) { FOnFileProgress = std::move(Handler); }
    void SetOnOverallProgress(TCVProgressEvent Handler) { FOnOverallProgress = std::move(Handler); }
    void SetOnCopyTempFileProgress(TCVCopyTempFileProgressEvent Handler) { FOnCopyTempFileProgress = std::move(Handler); }
    void SetOnConfirmOverwrite(TCVConfirmOverwriteEvent Handler) { FOnConfirmOverwrite = std::move(Handler); }
    void SetOnConfirmProcessFile(TCVConfirmProcessFileEvent Handler) { FOnConfirmProcessFile = std::move(Handler); }
    void SetAfterOpen(TCVNotifyEvent Handler) { FAfterOpen = std::move(Handler); }
    void SetOnPassword(TCVOnPasswordEvent Handler) { FOnPassword = std::move(Handler); }
    void SetOnProcessFileFailure(TCVProcessFileFailureEvent Handler) { FOnProcessFileFailure = std::move(Handler); }
    void SetOnRequestFirstVolume(TCVOnRequestFirstVolumeEvent Handler) { FOnRequestFirstVolume = std::move(Handler); }
    void SetOnRequestLastVolume(TCVOnRequestLastVolumeEvent Handler) { FOnRequestLastVolume = std::move(Handler); }
    void SetOnRequestMiddleVolume(TCVOnRequestMiddleVolumeEvent Handler) { FOnRequestMiddleVolume = std::move(Handler); }
    void SetOnRequestBlankVolume(TCVOnRequestBlankVolumeEvent Handler) { FOnRequestBlankVolume = std::move(Handler); }
    void SetOnDiskFull(TCVOnDiskFullEvent Handler) { FOnDiskFull = std::move(Handler); }
    void SetOnProcessVolumeFailure(TCVProcessVolumeFailureEvent Handler) { FOnProcessVolumeFailure = std::move(Handler); }
    void SetOnStoreFile(TCVOnStoreFileEvent Handler) { FOnStoreFile = std::move(Handler); }
    void SetOnExtractFile(TCVOnExtractFileEvent Handler) { FOnExtractFile = std::move(Handler); }
    void SetOnFileNotice(TCVFileNoticeEvent Handler) { FOnFileNotice = std::move(Handler); }

    // ---- Opening and closing ---------------------------------------------------------------------
    void OpenArchive();
    void OpenArchive(uint16_t Mode);
    void OpenArchive(platform::Stream* Stream, bool Create);
    void CloseArchive();
    bool IsValidArchiveFile();

    // ---- Update transactions ---------------------------------------------------------------------
    void BeginUpdate();
    void EndUpdate();
    void CancelUpdate();

    // ---- Adding ----------------------------------------------------------------------------------
    void AddFiles();
    void AddFiles(const std::u16string& FileMask, int32_t SearchAttr, const std::u16string& ExclusionMask);
    void MoveFiles();
    void MoveFiles(const std::u16string& FileMask, int32_t SearchAttr, const std::u16string& ExclusionMask);
    void AddFromStream(const std::u16string& FileName, platform::Stream* Stream, bool CopyToBuffer,
                       int64_t Position, int64_t Count, int32_t Attr, std::time_t DateTime);
    void AddFromBuffer(const std::u16string& FileName, const void* Buffer, int32_t Count, int32_t Attr,
                       std::time_t DateTime);
    void AddFromString(const std::u16string& FileName, const std::string& Text, int32_t Attr, std::time_t DateTime);

    // ---- Searching -------------------------------------------------------------------------------
    bool FindFirst(TCVArchiveItem& F);
    bool FindFirst(const std::u16string& FileMask, TCVArchiveItem& F, int32_t SearchAttr,
                   const std::u16string& ExclusionMask);
    bool FindNext(TCVArchiveItem& F);

    // ---- Processing selected entries -------------------------------------------------------------
    void ExtractFiles();
    void ExtractFiles(const std::u16string& FileMask, int32_t SearchAttr, const std::u16string& ExclusionMask);
    void TestFiles();
    void TestFiles(const std::u16string& FileMask, int32_t SearchAttr, const std::u16string& ExclusionMask);
    void DeleteFiles();
    void DeleteFiles(const std::u16string& FileMask, int32_t SearchAttr, const std::u16string& ExclusionMask);
    void UpdateFiles();
    void UpdateFiles(const std::u16string& FileMask, int32_t SearchAttr, const std::u16string& ExclusionMask);

    // ---- Reading one entry into memory -----------------------------------------------------------
    void ExtractToStream(const std::u16string& FileName, platform::Stream* Stream);
    void ExtractToBuffer(const std::u16string& FileName, void* Buffer, int32_t Count, int64_t StartPosition);
    void ExtractToString(const std::u16string& FileName, std::string& Text);

    // ---- Maintenance -----------------------------------------------------------------------------
    void RenameFile(const std::u16string& OldName, const std::u16string& NewName);
    void ChangeFilesAttr(const std::u16string& FileMask, uint32_t NewAttr);
    void ChangeFilesIntAttr(const std::u16string& FileMask, uint32_t NewAttr);
    void ChangeFilesComment(const std::u16string& FileMask, const std::string& NewComment);
    // Whether Password opens the entry FileName, told from the check value in front of its data
    // without decrypting the data: always true for an entry that is not encrypted, false for one
    // encrypted in a way this engine does not read. A check value lets about one wrong password in
    // 256 (traditional) or 65,536 (AES) pass; reading the entry then fails on its checksum or code.
    // Raises native 42 when no entry has the name.
    bool IsFilePasswordValid(const std::u16string& FileName, const std::string& Password);

    // ---- Self-extracting conversion --------------------------------------------------------------
    void MakeSFX(const std::u16string& SFXFileName);

    // ---- Event dispatchers (virtual: a host may override them) ------------------------------------
    virtual void UpdateCompressionMethod();
    virtual void DoOverallProgress(double Progress, TCVProcessOperation Operation,
                                   TCVProgressPhase ProgressPhase, bool& Cancel);
    virtual void DoFileProgress(const std::u16string& FileName, double Progress, TCVProcessOperation Operation,
                                TCVProgressPhase ProgressPhase, bool& Cancel);
    virtual void DoCopyTempFileProgress(double Progress, TCVProgressPhase ProgressPhase, bool& Cancel);
    virtual void DoConfirmOverwrite(const std::u16string& SourceFileName, std::u16string& DestFileName,
                                    bool& Confirm);
    virtual void DoConfirmProcessFile(const std::u16string& FileName, TCVProcessOperation Operation,
                                      bool& Confirm);
    virtual void DoPassword(const std::u16string& FileName, std::string& NewPassword, bool& SkipFile);
    virtual void DoProcessFileFailure(const std::u16string& FileName, TCVProcessOperation Operation,
                                      int32_t NativeError, int32_t ErrorCode,
                                      const std::u16string& ErrorMessage, TCVAction& Action);
    virtual void DoRequestBlankVolume(int32_t VolumeNumber, std::u16string& VolumeName, bool& Cancel);
    virtual void DoRequestFirstVolume(std::u16string& VolumeName, bool& Cancel);
    virtual void DoRequestLastVolume(std::u16string& VolumeName, bool& Cancel);
    virtual void DoRequestMiddleVolume(int32_t VolumeNumber, std::u16string& VolumeName, bool& Cancel);
    virtual void DoDiskFull(int32_t VolumeNumber, const std::u16string& VolumeName, bool& Cancel);
    virtual void DoProcessVolumeFailure(TCVProcessOperation Operation, int32_t VolumeNumber,
                                        const std::u16string& VolumeName, bool& Cancel);
    virtual void DoStoreFile(std::u16string& FileName, int32_t& FileAttr, std::string& Comment,
                             const std::u16string& OriginalFileName);
    virtual void DoExtractFile(std::u16string& FileName, uint32_t& FileAttr, const std::string& Comment);
    // Without a handler nothing is shown: a notice asks nothing of the user. Not virtual, unlike the
    // others: only adding files gives notices, and the stub, which never adds any, has no room for it.
    void DoFileNotice(const std::u16string& FileName, TCVFileNotice Notice, const std::u16string& Detail);

    // ---- Engine internals ------------------------------------------------------------------------
    // Used by the engine's own units and by tests; a host has no reason to call them.
    void CheckActive() const;
    void CheckNotInUpdate() const;
    void CheckModifiable() const;
    TCVDirManager* DMHandle() const { return FDMHandle.get(); }
    platform::Stream* CompressedStream() const { return FCompressedStream; }
    uint16_t FileOpenMode() const { return FFileOpenMode; }
    bool IsCustomStream() const { return FIsCustomStream; }
    bool Updated() const { return FUpdated; }
    const std::u16string& CurrentDir() const { return FCurrentDir; }
    void SetCurrentDir(const std::u16string& Value) { FCurrentDir = Value; }

    // Opening (CVOpenClose.cpp).
    void CreateNewArchive();
    void OpenExistingArchive();
    void OpenVolumeFile(const std::u16string& VolumeName);
    // What closing writes before it lets go of the stream: the pending commit, and the empty directory
    // of an archive that holds nothing behind its stub. Raises what they raise.
    void FinishPendingWrites();
    // Frees the archive stream (unless it is the caller's) and the directory manager.
    void ReleaseArchiveStream();

    // The commit (CVUpdate.cpp).
    void CommitUpdate();
    // The frame of every public operation that changes the archive: begins an update (nesting inside a
    // caller's), runs Change, ends the update (the outermost end commits); on an exception it cancels
    // the update and passes the exception on. The operation's own checks come before it.
    void RunInUpdate(const std::function<void()>& Change);

    // The file-system scan (CVScan.cpp).
    void ScanInUpdate(const TCVStringList& Masks, int32_t SearchAttr, bool Move, const TCVStringList& Exclusions);
    void ScanFileMasks(const TCVStringList& Masks, int32_t SearchAttr, bool Recurse, bool Move,
                       const TCVStringList& Exclusions);
    void SearchFolder(const std::u16string& StartDir, const std::u16string& BaseDir, std::u16string Mask,
                      const std::u16string& CurDir, bool Recurse);
    bool ProcessFoundEntry(const platform::SearchRec& Entry, const std::u16string& Dir,
                           const std::u16string& BaseDir, const std::u16string& CurDir);
    void AddFoundFile(const std::u16string& FullName, const std::u16string& BaseDir,
                      const platform::SearchRec& Entry);
    bool MatchesFileMask(const std::u16string& FileName, std::u16string Mask, bool IsDir);
    // A file or folder the scan cannot take, put to the failure question; Abort ends the scan.
    TCVAction ScanFailure(const std::u16string& FileName, const ECVException& Error);
    // What the scan takes a listed entry for: the entry itself or, when links are followed, what a link
    // leads to.
    enum class TScanView { Itself, Followed, Dangling, Loop };
    platform::SearchRec ScanViewOf(const std::u16string& Path, const platform::SearchRec& Entry, TScanView& How);
    // Tells the host of a followed link that leads out of the folder being added.
    void NoteLinkOutside(const std::u16string& Path);
    // Whether Folder can be listed; one that cannot is a failure of that folder (Retry lists again).
    bool ScanFolderReadable(const std::u16string& Folder);
    // Whether the name FullName would be stored under suits NameTarget (Retry looks again).
    bool ScanNameAllowed(const std::u16string& FullName, const std::u16string& BaseDir);
    void ResolveMaskPath(const std::u16string& Mask, const std::u16string& Dir, std::u16string& FullMask,
                         bool& IsRelative);

    // New directory items (CVNewItems.cpp).
    // Listed: the scan's description of the file or folder (FromFile only), taken instead of asking
    // the file system again; a symbolic link is then stored as described, its text as its data.
    int32_t AddNewItem(const std::u16string& FileName, const std::u16string& BaseDir, std::time_t DateTime,
                       int32_t Attr, bool FromFile, const platform::SearchRec* Listed = nullptr);
    void InitNewItem(int32_t Index, const std::u16string& FileName, std::time_t DateTime, int32_t Attr,
                     bool FromFile);
    void AddStreamItem(const std::u16string& FileName, std::shared_ptr<platform::Stream> Stream,
                       std::time_t DateTime, int32_t Attr, int64_t Count, int64_t Position, bool OwnStream,
                       bool CopyToBuffer);
    // FIFOs, sockets and devices are never archived: reading one could block forever.
    static bool IsSpecialFileAttr(int32_t Attr);
    // Attributes whose Unix mode says symbolic link.
    static bool IsLinkAttr(uint32_t Attr);
    // A time as a new entry may carry it (LatestTime).
    std::time_t EntryTime(std::time_t T) const;

    // The per-item writer (CVItemWriter.cpp). WriteNewItem stores one entry in steps: open its source
    // and encode its name, place its local header at the archive's position, write the header, make
    // the data (CompressItem, which writes to any stream), then complete the header with the sizes and
    // CRC. A failure is answered through DoProcessFileFailure; false when the entry was not stored.
    bool WriteNewItem(int32_t Index);
    void OpenNewEntry(TDirItem& Item, TCVNewEntry& Entry);
    void PlaceNewEntry(TDirItem& Item, TCVNewEntry& Entry, int64_t Start);
    bool WriteLocalHeader(platform::Stream& Archive, const TCVNewEntry& Entry);
    // Starts compressing the files the commit will store from index First on (see TCVDeflatePool).
    void StartDeflatePool(int32_t First);
    // The deflate level an item is compressed at.
    int DeflateLevel(const TDirItem& Item) const;
    // OpenStamp: the source file's ChangeStamp when it was opened (0: not a file, or not known);
    // Changed tells whether the bytes stored may come from a file that changed meanwhile.
    bool CompressItem(platform::Stream& Source, platform::Stream& Output, TDirItem& Item, uint64_t OpenStamp,
                      bool& Changed);
    bool CompleteLocalHeader(platform::Stream& Archive, TDirItem& Item, TCVNewEntry& Entry);
    bool WriteToStream(platform::Stream& Stream, const void* Buffer, int64_t Count);

    // Searching (CVSearch.cpp).
    bool InternalFind(TCVArchiveItem& F);
    bool IsItemMatching(int32_t ItemNo, const TCVArchiveItem& F);
    bool IsNameMatching(const std::u16string& Name, const std::u16string& Mask);
    bool IsAttrMatching(uint32_t Attr, int32_t FindAttr);
    void TagFiles();
    void TagFiles(const std::u16string& FileMask, int32_t SearchAttr, const std::u16string& ExclusionMask);
    bool FindItemIndex(const std::u16string& FileName, int32_t& ItemNo);

    // Processing (CVProcess.cpp).
    void ProcessTaggedFiles(TCVProcessOperation Operation, int32_t ItemNo);
    void FindDuplicates(int32_t ItemNo);
    // The folder an extraction writes below (DestDir, made when missing), and the folder Folders names
    // below it (made as needed, found afresh for every entry); each raises the engine error of the
    // entry when it cannot be had.
    const platform::FolderHandle& ExtractRoot(const std::u16string& DestDir);
    std::unique_ptr<platform::FolderHandle> ExtractFolder(const std::u16string& DestDir, const std::u16string& Folders);
    void ProcessTaggedInUpdate(TCVProcessOperation Operation);
    void ExtractItemToFile(int32_t ItemNo, std::u16string FileName, std::u16string DestDir);
    // Writes the file entry ItemNo as Name in Folder (Target names it in messages); Vacant when nothing
    // has that name yet.
    void WriteItemFile(int32_t ItemNo, const platform::FolderHandle& Folder, const std::u16string& Name,
                       const std::u16string& Target, bool Vacant, uint32_t FileAttr, uint32_t DosTime,
                       bool HasUtcTime, std::time_t UtcTime);
    // Makes the link entry ItemNo (its data is the link's text) as the link Name in Folder, modified
    // at Time.
    void WriteItemLink(int32_t ItemNo, const platform::FolderHandle& Folder, const std::u16string& Name,
                       const std::u16string& Target, std::time_t Time);
    void TestItem(int32_t ItemNo, const std::u16string& FileName);
    void DeleteArchiveItem(int32_t ItemNo);
    void UpdateItem(int32_t ItemNo, const std::u16string& FileName, const std::u16string& DestDir);
    void MarkItemForUpdate(int32_t ItemNo, const std::u16string& SourceFileName);

    // Reading one entry (CVItemReader.cpp).
    void ExtractItem(int32_t ItemNo, platform::Stream& Stream, int32_t Count, int64_t StartPosition);
    bool DecompressItem(platform::Stream& ArchiveStream, platform::Stream& OutStream, TDirItem& Item,
                        int32_t Count, int64_t StartPosition);

    // Self-extracting conversion (CVSfx.cpp).
    bool FastFileAppend(platform::Stream& Output, platform::Stream& InFileStream,
                        const std::u16string& FileName);

    // TCVDirHost: what the directory manager asks of its archiver.
    bool DirOEMFileNames() const override { return FOptions.OEMFileNames(); }
    bool DirOpenCorruptedArchives() const override { return FOpenCorruptedArchives; }
    TCVSpanningMode DirSpanningMode() const override { return FSpanningMode; }
    std::u16string DirSFXStub() const override { return FSFXStub; }
    int32_t DirVolumeNumber() const override { return FVolumeNumberInfo.VolumeNumber(); }
    void DirSetFirstVolume() override { FVolumeNumberInfo.SetFirstVolume(); }
    const platform::Stream* DirArchiveStream() const override { return FCompressedStream; }

protected:
    // The commit's steps work on the archive's state as its own code does.
    friend class TCVCommit;

    // State, in the order the design lists it.
    std::u16string FCurrentDir;
    int32_t FUpdateCount = 0;
    bool FActive = false;
    bool isZIPFormat = false;
    bool FIsCustomStream = false;
    std::u16string FFileName;
    std::u16string VolumeFileName;
    TCVVolumeNumberInfo FVolumeNumberInfo;
    uint16_t FFileOpenMode = 0;
    std::u16string FTempDir;
    std::u16string FBaseDir;
    std::u16string FSFXStub;
    TCVOptions FOptions;
    TCVStringList FFileMasks;
    TCVStringList FExclusionMasks;
    TCVStringList FNoCompressionMasks;
    bool FInMemory = false;
    int32_t FProcessedFileNo = 0;
    int32_t FProcessedFileCount = 0;
    int64_t FProcessedFilesTotalSize = 0;
    int64_t FProcessedFilesSize = 0;
    bool FProgressCancel = false;
    bool FProgressEnabled = false;
    bool FSkipFile = false;
    TCVSpanningMode FSpanningMode = smNone;
    TCVSpanningOptions FSpanningOptions;
    bool FExtractCorruptedFiles = false;
    bool FOpenCorruptedArchives = true;
    bool FUnicodeFilenames = false;
    int64_t FProgress = 0;
    int64_t FProgressMax = 0;
    bool FNoProgress = false;
    TCVFileProgressEvent FOnFileProgress;
    TCVProgressEvent FOnOverallProgress;
    TCVCopyTempFileProgressEvent FOnCopyTempFileProgress;
    TCVConfirmOverwriteEvent FOnConfirmOverwrite;
    TCVConfirmProcessFileEvent FOnConfirmProcessFile;
    TCVNotifyEvent FAfterOpen;
    TCVOnPasswordEvent FOnPassword;
    TCVProcessFileFailureEvent FOnProcessFileFailure;
    TCVOnRequestFirstVolumeEvent FOnRequestFirstVolume;
    TCVOnRequestLastVolumeEvent FOnRequestLastVolume;
    TCVOnRequestMiddleVolumeEvent FOnRequestMiddleVolume;
    TCVOnRequestBlankVolumeEvent FOnRequestBlankVolume;
    TCVOnDiskFullEvent FOnDiskFull;
    TCVProcessVolumeFailureEvent FOnProcessVolumeFailure;
    TCVOnStoreFileEvent FOnStoreFile;
    TCVOnExtractFileEvent FOnExtractFile;
    TCVFileNoticeEvent FOnFileNotice;
    bool FSuppressPasswordEvent = false;
    bool FUpdated = false;
    std::unique_ptr<TCVDirManager> FDMHandle;
    uint16_t FCompressionMethod = 0;
    TCVCompressionAlgorithm FCompressionAlgorithm = caZLIB;
    TCVCryptoAlgorithm FCVCryptoAlgorithm = caPkzipClassic;
    uint8_t FCompressionMode = 0;
    TCVCompressionLevel FCompressionLevel = clNone;
    bool FBestCompression = false;
    bool FStoreIncompressible = false;
    std::string FPassword;
    platform::Stream* FCompressedStream = nullptr;   // owned unless FIsCustomStream
    TZip64Mode FZip64Mode = zmAuto;

    // The commit's answer to the last failure of the per-item writer.
    TCVAction FCommitAction = fxaIgnore;
    // While a commit runs: the files it stores, compressed ahead on the other cores.
    std::unique_ptr<TCVDeflatePool, TCVDeflatePoolDelete> FDeflatePool;
    // The scan's settings while it runs (read by the routines below ScanFileMasks).
    int32_t FScanSearchAttr = 0;
    bool FScanMove = false;
    TCVStringList FScanExclusions;
    // The archive's own file(s) as full paths and as file identities: never added to the archive.
    TCVStringList FScanOwnFiles;
    std::vector<platform::FolderId> FScanOwnIds;
    // The folders from the base folder down to the one being listed: a folder met again through a
    // symbolic link is a loop and is not entered.
    std::vector<platform::FolderId> FScanFolderPath;
    // Set when a failure during the scan was answered Abort: the scan stops and its update is
    // cancelled, as an abort of the commit rolls back.
    bool FScanAborted = false;
    // What only a running scan keeps (it lives on the scan's stack): the folder being added with its
    // links resolved, to tell the links that lead out of it (FollowLinks), and, with a Windows
    // NameTarget, the stored names so far, compared as Windows compares them (two names that differ
    // only in case would be one file there).
    struct TCVScanState;
    TCVScanState* FScan = nullptr;
    TCVPathStyle FNameTarget = NativePathStyle;
    std::optional<std::time_t> FLatestTime;

    const platform::FolderHandle* FBaseFolder = nullptr;
    std::vector<TCVDuplicate> FDuplicates;

    // A folder entry of an extraction batch: its folder's time and mode are set when the batch ends
    // (writing the contents would change the time, and a folder without write permission would refuse
    // them), and only when this batch made the folder.
    struct TCVExtractedFolder {
        const platform::FolderHandle* Root = nullptr;
        std::u16string Name;   // below Root, native separators
        uint32_t Attr = 0;
        uint32_t DosTime = 0;
        bool HasUtcTime = false;
        std::time_t UtcTime = 0;
    };
    // What an extraction batch holds while it runs: the folder it writes below and the path it was
    // opened by (and the folders it opened for that itself), the folders the batch made, and its
    // folder entries.
    struct TCVExtractState {
        const platform::FolderHandle* Root = nullptr;
        std::u16string RootPath;
        std::vector<std::unique_ptr<platform::FolderHandle>> Opened;
        std::vector<platform::FolderId> Made;
        std::vector<TCVExtractedFolder> Folders;
    };
    TCVExtractState FExtract;
    void FinishExtractedFolders();
};
