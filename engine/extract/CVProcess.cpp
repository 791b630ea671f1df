// Processing the selected entries: extracting them to disk, testing them, deleting them from the
// archive and re-marking them to be stored again from newer files; the driver that walks the tagged
// entries under the engine lock and turns each entry's engine error into a retry, ignore or abort.
//
// Nothing an archive says may write outside the destination folder. A stored name is only a
// suggestion from whoever made the archive: names that climb out (".."), start at a root, or carry a
// drive or network prefix are refused (on Windows also streams, device names and names the system
// would cut). Below the destination, which is held open for the whole batch, every folder and file is
// reached from its parent's handle and never through a symbolic link, so another process that swaps
// a folder for a link while the batch runs redirects nothing: that entry fails, the rest go on.
// Links are made only as entries of their own (a link stored on a Unix system), never followed, and
// only folders extraction made take the times and modes of their entries.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/archiver/CVBaseArchiver.h"
#include "engine/archiver/CVEngineLock.h"
#include "engine/base/CVExcept.h"
#include "engine/extract/CVNullStream.h"
#include "engine/extract/CVTargetNames.h"
#include "engine/format/CVDirManager.h"
#include "engine/format/CVExtraFields.h"
#include "engine/format/CVNameCoding.h"
#include "engine/format/CVStringHash.h"
#include "engine/format/CVUnixModes.h"
#include "engine/util/CVKeyIndex.h"
#include "engine/util/CVStrFunc.h"

namespace {

bool HasWildcards(const std::u16string& s) { return s.find_first_of(u"*?") != std::u16string::npos; }

// Date in the high word, time in the low one, compared as a signed value: the order the overwrite
// modes decide by.
int32_t ItemDosTime(const TDirItem& item) {
    return static_cast<int32_t>(static_cast<uint32_t>(item.CentralDir.lastModDate) << 16 |
                                item.CentralDir.lastModTime);
}

// Whether the overwrite mode lets an existing copy be replaced, when `incoming` is the time of what
// would replace it and `existing` the time of what is there. omPrompt is the caller's to ask.
bool TimeAllowsReplace(TCVOverwriteMode mode, int32_t incoming, int32_t existing) {
    switch (mode) {
    case omAlways: return true;
    case omIfNewer: return incoming > existing;
    case omIfOlder: return incoming < existing;
    default: return false;   // omNever
    }
}

// Why the destination folder itself could not be made: the first folder on its way that is missing
// and cannot be created, or something that is not a folder standing in its place.
std::u16string FolderFailure(const std::u16string& destDir) {
    std::u16string folder = ExcludePathDelimiter(destDir);
    while (!folder.empty()) {
        if (IsExistingFile(folder)) return u"\"" + DisplayName(folder) + u"\" is a file, not a folder";
        const std::u16string parent = ExcludePathDelimiter(FolderPart(folder));
        if (parent.size() >= folder.size() || parent.empty() || IsExistingFolder(parent)) break;
        folder = parent;
    }
    if (folder.empty() || platform::CreateFolder(folder)) return {};
    return platform::SystemReason(platform::LastSystemError());
}

// The names an entry is written under until it is whole, and of an old copy while it is replaced; both
// start with a dot so that listings pass over them.
constexpr char16_t PartPrefix[] = u".selfpack-part-";

// Whether attributes carry a Unix mode (in their high 16 bits) whose type is folder.
bool IsFolderMode(uint32_t attr) {
    return UnixType(attr) == UnixFolder;
}

// Gives the finished file `part` of `folder` the name `name`. Renaming over the old copy replaces it
// in one step; where the system refuses that (a read-only file on the desktop system), the old copy is
// moved aside first, and put back when the new one still cannot take its place.
bool PutInPlace(const platform::FolderHandle& folder, const std::u16string& part, const std::u16string& name) {
    if (folder.Rename(part, name)) return true;
    std::u16string aside;
    try {
        aside = FileNamePart(folder.CreateUnique(u".selfpack-old-")->FileName());
    } catch (const platform::Exception&) {
        return false;
    }
    if (!folder.Rename(name, aside)) {
        folder.Remove(aside);
        return false;
    }
    if (folder.Rename(part, name)) {
        folder.Remove(aside);
        return true;
    }
    folder.Rename(aside, name);
    return false;
}

// The reasons added to messages are kept as bytes, half their size as UTF-16: the stub carries them.
std::u16string Reason(std::string_view text) { return platform::Utf8ToUtf16(text); }

// The failure of one entry: the engine error for a file or folder, named as it may be shown.
[[noreturn]] void Fail(int32_t nativeError, const std::u16string& name, const TComponent* component,
                       const std::u16string& reason = {}) {
    throw ECVException(nativeError, {name}, component, reason);
}

// A folder's identity as a key of an index: its two numbers, mixed.
uint32_t IdentityHash(const platform::FolderId& id) {
    const uint64_t h = (id.Device * 0x9E3779B97F4A7C15ull) ^ (id.Inode * 0xC2B2AE3D27D4EB4Full);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// Why a folder on the way could not be had.
std::u16string DescendReason(const platform::DescendFailure& failure) {
    if (failure.Link) return Reason("it is a symbolic link, and nothing is written through one");
    return platform::SystemReason(failure.Error);
}

// Restores a value when the scope ends, also by an exception.
template <typename T>
class TRestore {
public:
    TRestore(T& place, T value) : FPlace(place), FSaved(place) { place = std::move(value); }
    ~TRestore() { FPlace = std::move(FSaved); }
    TRestore(const TRestore&) = delete;
    TRestore& operator=(const TRestore&) = delete;

private:
    T& FPlace;
    T FSaved;
};

}  // namespace

// ---- Public batch operations ------------------------------------------------------------------------

void TCVBaseArchiver::ExtractFiles() {
    CheckActive();
    CheckNotInUpdate();
    TagFiles();
    ProcessTaggedFiles(poExtract, -1);
}

void TCVBaseArchiver::ExtractFiles(const std::u16string& FileMask, int32_t SearchAttr,
                                   const std::u16string& ExclusionMask) {
    CheckActive();
    CheckNotInUpdate();
    // One named entry: an exact lookup, and only that entry is processed (the other tags stay).
    if (!FOptions.Recurse() && !HasWildcards(FileMask) && ExclusionMask.empty() && SearchAttr == AllEntriesAttr) {
        TCVArchiveItem F;
        if (!FindFirst(FileMask, F, SearchAttr, ExclusionMask)) return;
        FDMHandle->CDir.GetItemPtr(F.Handle.ItemNo).Tagged = true;
        ProcessTaggedFiles(poExtract, F.Handle.ItemNo);
        return;
    }
    TagFiles(FileMask, SearchAttr, ExclusionMask);
    ProcessTaggedFiles(poExtract, -1);
}

void TCVBaseArchiver::TestFiles() {
    CheckActive();
    CheckNotInUpdate();
    TagFiles();
    ProcessTaggedFiles(poTest, -1);
}

void TCVBaseArchiver::TestFiles(const std::u16string& FileMask, int32_t SearchAttr,
                                const std::u16string& ExclusionMask) {
    CheckActive();
    CheckNotInUpdate();
    TagFiles(FileMask, SearchAttr, ExclusionMask);
    ProcessTaggedFiles(poTest, -1);
}

// Deleting and updating change the directory: the batch runs in an update whose end commits it.
void TCVBaseArchiver::ProcessTaggedInUpdate(TCVProcessOperation Operation) {
    RunInUpdate([&] { ProcessTaggedFiles(Operation, -1); });
}

void TCVBaseArchiver::DeleteFiles() {
    CheckActive();
    CheckModifiable();
    TagFiles();
    ProcessTaggedInUpdate(poDelete);
}

void TCVBaseArchiver::DeleteFiles(const std::u16string& FileMask, int32_t SearchAttr,
                                  const std::u16string& ExclusionMask) {
    CheckActive();
    CheckModifiable();
    TagFiles(FileMask, SearchAttr, ExclusionMask);
    ProcessTaggedInUpdate(poDelete);
}

void TCVBaseArchiver::UpdateFiles() {
    CheckActive();
    CheckModifiable();
    TagFiles();
    ProcessTaggedInUpdate(poUpdate);
}

void TCVBaseArchiver::UpdateFiles(const std::u16string& FileMask, int32_t SearchAttr,
                                  const std::u16string& ExclusionMask) {
    CheckActive();
    CheckModifiable();
    TagFiles(FileMask, SearchAttr, ExclusionMask);
    ProcessTaggedInUpdate(poUpdate);
}

// ---- The driver -------------------------------------------------------------------------------------

void TCVBaseArchiver::ProcessTaggedFiles(TCVProcessOperation Operation, int32_t ItemNo) {
    std::lock_guard<TCVEngineLock> lock(EngineLock());
    // The folders of this batch are finished however it ends, and its folders let go; a batch a
    // handler starts meanwhile keeps its own.
    struct FolderBatch {
        TCVBaseArchiver& arc;
        TCVExtractState outer;
        explicit FolderBatch(TCVBaseArchiver& a) : arc(a), outer(std::move(a.FExtract)) { arc.FExtract = {}; }
        ~FolderBatch() {
            arc.FinishExtractedFolders();
            arc.FExtract = std::move(outer);
        }
    } folderBatch(*this);
    TCVDirArray& dir = FDMHandle->CDir;
    const bool reading = Operation == poExtract || Operation == poTest;

    FProcessedFileNo = 0;
    FProcessedFileCount = 0;
    FProgressCancel = false;
    FProgressEnabled = true;
    if (reading) FindDuplicates(ItemNo);
    if (ItemNo != -1) {
        FProcessedFileCount = 1;
    } else {
        for (int32_t i = 0; i < dir.Count(); ++i)
            if (dir.GetItemPtr(i).Tagged) ++FProcessedFileCount;
    }

    TCVAction action = fxaIgnore;
    bool walk = true;
    if (reading) {
        DoOverallProgress(0, Operation, ppStart, FProgressCancel);
        walk = !FProgressCancel;
    }

    int32_t index = ItemNo == -1 ? 0 : ItemNo;
    while (walk && index >= 0 && index < dir.Count()) {
        if (!dir.GetItemPtr(index).Tagged) {
            if (ItemNo != -1) break;
            ++index;
            continue;
        }
        dir.GetItemPtr(index).Operation = Operation;
        const int32_t countBefore = dir.Count();
        std::u16string fileName;
        bool endWalk = false;
        do {
            action = fxaIgnore;
            try {
                // A copy: the name must outlive the item when a delete removes it.
                const std::u16string name = dir.GetItemPtr(index).Name;
                fileName = name;
                std::replace(fileName.begin(), fileName.end(), u'/', PathDelimiter());
                bool confirm = true;
                DoConfirmProcessFile(fileName, Operation, confirm);
                if (!confirm) break;
                if (FCurrentDir.empty()) FCurrentDir = CurrentFolder();
                const std::u16string destDir = DelimitedFolder(FBaseDir, FCurrentDir);

                if (reading) {
                    DoFileProgress(name, 0, Operation, ppStart, FProgressCancel);
                    if (FProgressCancel) {
                        endWalk = true;
                        break;
                    }
                }
                switch (Operation) {
                case poExtract: ExtractItemToFile(index, fileName, destDir); break;
                case poTest: TestItem(index, fileName); break;
                case poDelete: DeleteArchiveItem(index); break;
                case poUpdate: UpdateItem(index, fileName, destDir); break;
                default: break;
                }
                if (reading) {
                    // A cancel asked for while the entry was read stands, whatever this event says.
                    bool cancel = false;
                    DoFileProgress(name, 100, Operation, ppEnd, cancel);
                    FProgressCancel = FProgressCancel || cancel;
                }
                if (FProgressCancel) {
                    endWalk = true;
                    break;
                }
                ++FProcessedFileNo;
            } catch (const ECVException& e) {
                DoProcessFileFailure(fileName, Operation, e.NativeError(), e.ErrorCode(), e.Message(), action);
            }
        } while (action == fxaRetry);
        if (endWalk || action == fxaAbort || ItemNo != -1) break;
        // A removed entry lets the ones behind it move down into its place.
        if (!(Operation == poDelete && dir.Count() < countBefore)) ++index;
    }

    if (reading) {
        bool cancel = false;
        DoOverallProgress(100, Operation, ppEnd, cancel);
        FProgressCancel = FProgressCancel || cancel;
    }
    if (FProgressCancel || action == fxaAbort) CancelUpdate();
}

// ---- Per-entry routines -----------------------------------------------------------------------------

void TCVBaseArchiver::FindDuplicates(int32_t ItemNo) {
    FDuplicates.clear();
    if (ItemNo != -1) return;
    const TCVDirArray& dir = FDMHandle->CDir;
    // Each file entries land on (by TargetKey), with the entry that wrote it last and the report on
    // it, if any.
    TCVKeyIndex files;
    std::vector<int32_t> writer(static_cast<size_t>(dir.Count()));
    std::vector<int32_t> reported(static_cast<size_t>(dir.Count()), -1);
    int32_t found = 0;
    for (int32_t i = 0; i < dir.Count(); ++i) {
        const TDirItem& item = dir.GetItemPtr(i);
        if (!item.Tagged || IsFolderItem(item)) continue;
        const std::u16string key = TargetKey(item.Name);
        const uint32_t hash = SeededNameHash(key);
        const int32_t seen =
            files.Find(hash, [&](int32_t group) { return TargetKey(dir.GetItemPtr(writer[group]).Name) == key; });
        if (seen < 0) {
            files.Add(hash, found);
            writer[found++] = i;
            continue;
        }
        const TDirItem& before = dir.GetItemPtr(writer[seen]);
        const bool differs = before.CentralDir.crc32 != item.CentralDir.crc32 ||
                             ItemUncompressedSize(before) != ItemUncompressedSize(item);
        if (reported[seen] < 0) {
            reported[seen] = static_cast<int32_t>(FDuplicates.size());
            FDuplicates.push_back({item.Name, differs});
        } else if (differs) {
            FDuplicates[reported[seen]].Differs = true;
        }
        writer[seen] = i;
    }
}

const platform::FolderHandle& TCVBaseArchiver::ExtractRoot(const std::u16string& DestDir) {
    if (FExtract.Root && FExtract.RootPath == DestDir) return *FExtract.Root;
    if (FBaseFolder && FBaseFolder->Path() == DestDir) {
        FExtract.Root = FBaseFolder;
    } else {
        // The destination itself is the host's choice: the path is taken as the system resolves it.
        if (FOptions.CreateDirs() && !ForceFolders(DestDir))
            Fail(neCannotCreateFolder, DestDir, this, FolderFailure(DestDir));
        platform::DescendFailure failure;
        std::unique_ptr<platform::FolderHandle> root = platform::FolderHandle::Open(DestDir, true, failure);
        if (!root)
            Fail(FOptions.CreateDirs() ? neCannotCreateFolder : neCannotCreateFile, DestDir, this,
                 DescendReason(failure));
        FExtract.Root = root.get();
        FExtract.Opened.push_back(std::move(root));
    }
    FExtract.RootPath = DestDir;
    return *FExtract.Root;
}

// Found from the root for every entry, not kept from the entry before: a folder another process moved
// away and replaced by a link meanwhile is met as the link it now is, and the entry fails rather than
// landing wherever the folder was moved to.
std::unique_ptr<platform::FolderHandle> TCVBaseArchiver::ExtractFolder(const std::u16string& DestDir,
                                                                       const std::u16string& Folders) {
    platform::DescendFailure failure;
    std::unique_ptr<platform::FolderHandle> folder =
        ExtractRoot(DestDir).Descend(Folders, FOptions.CreateDirs(), &FExtract.Made, failure);
    if (!folder)
        Fail(neCannotCreateFolder, DestDir + failure.Part, this, DescendReason(failure));
    return folder;
}

void TCVBaseArchiver::ExtractItemToFile(int32_t ItemNo, std::u16string FileName, std::u16string DestDir) {
    const TDirItem& entry = FDMHandle->CDir.GetItemPtr(ItemNo);
    uint32_t fileAttr = entry.CentralDir.externalAttr;
    const bool isFolder = IsFolderItem(entry);
    const uint32_t dosTime = static_cast<uint32_t>(ItemDosTime(entry));
    std::time_t utcTime = 0;
    const bool hasUtcTime = ReadExtendedTime(entry.ExtraFields, utcTime);
    // A symbolic link stored on a Unix system (its mode says so; its text is its data) is made again
    // as a link where links can be made; elsewhere it becomes a small file holding its text.
    const bool madeOnUnix = MadeOnUnix(entry.CentralDir.versionMadeBy);
    // The handler may rename the target; what it leaves is checked like a stored name.
    DoExtractFile(FileName, fileAttr, entry.More().Comment);
    if (LeadsOutside(FileName))
        Fail(neCannotCreateFile, FileName, this, Reason("the name leads outside the target folder"));
    if (!FOptions.CreateDirs()) {
        // Every entry lands in the destination itself; a folder entry makes nothing.
        if (isFolder) return;
        FileName = FileNamePart(FileName);
    }
    std::u16string target = DestDir + FileName;
    // Refused before anything is made for it: a name the system cannot hold would otherwise leave the
    // folders made on its way.
    if (!ExtractRoot(DestDir).Fits(FileName))
        Fail(neCannotCreateFile, target, this, Reason("the name is too long for the system"));
    // A folder entry may be stored without its trailing separator: the folder is the whole name.
    const std::u16string folders = isFolder ? FileName : FolderPart(FileName);
    std::unique_ptr<platform::FolderHandle> folder = ExtractFolder(DestDir, folders);
    if (isFolder) {
        FExtract.Folders.push_back({FExtract.Root, folders, fileAttr, dosTime, hasUtcTime, utcTime});
        return;
    }
    std::u16string name = FileNamePart(FileName);
    const platform::NodeInfo present = folder->Look(name);
    if (present.Kind == platform::NodeKind::Folder)
        Fail(neCannotCreateFile, target, this, Reason("a folder of that name is in the way"));
    // Whatever else is there (a file, or a link, which is replaced and never followed) is weighed by
    // the overwrite mode.
    if (present.Kind != platform::NodeKind::None) {
        if (!FOptions.ReplaceReadOnly() && (present.Attr & platform::faReadOnly) != 0) return;
        bool confirm = true;
        if (FOptions.OverwriteMode() == omPrompt) {
            const std::u16string asked = target;
            DoConfirmOverwrite(FileName, target, confirm);
            // A handler that names another destination names a path of the host's own choosing.
            if (confirm && target != asked) {
                platform::DescendFailure failure;
                folder = platform::FolderHandle::Open(FolderPart(target), true, failure);
                if (!folder) Fail(neCannotCreateFile, target, this, DescendReason(failure));
                name = FileNamePart(target);
            }
        } else {
            confirm = TimeAllowsReplace(FOptions.OverwriteMode(), static_cast<int32_t>(dosTime),
                                        static_cast<int32_t>(present.DosTime));
        }
        if (!confirm) return;
    }
    if (NativePathStyle == psPosix && madeOnUnix && UnixType(fileAttr) == UnixLink) {
        WriteItemLink(ItemNo, *folder, name, target, hasUtcTime ? utcTime : platform::DosTimeToTime(dosTime));
        return;
    }
    WriteItemFile(ItemNo, *folder, name, target, present.Kind == platform::NodeKind::None, fileAttr, dosTime,
                  hasUtcTime, utcTime);
}

void TCVBaseArchiver::WriteItemLink(int32_t ItemNo, const platform::FolderHandle& Folder, const std::u16string& Name,
                                    const std::u16string& Target, std::time_t Time) {
    // A link's text is a path: nothing longer than one can be, and no memory spent on more.
    constexpr int64_t MaxLinkText = 4095;
    if (ItemUncompressedSize(FDMHandle->CDir.GetItemPtr(ItemNo)) > MaxLinkText)
        Fail(neCannotCreateFile, Target, this, Reason("the link's text is longer than a path can be"));
    platform::StringStream text;
    ExtractItem(ItemNo, text, 0, 0);
    if (FSkipFile || FProgressCancel) return;
    if (text.DataString().empty()) Fail(neCannotCreateFile, Target, this, Reason("a link must lead somewhere"));
    if (!Folder.MakeLink(Name, text.DataString(), Time))
        Fail(neCannotCreateFile, Target, this, platform::SystemReason(platform::LastSystemError()));
}

// The entry is written under a fresh name beside its target and takes the target's name only when it
// is whole, with its time and attributes: a damaged entry, a full disk, a cancel or a killed process
// never leaves a partial file under the entry's name, and the copy already there stays until it is
// replaced. Where nothing has the name yet and the system has files without a name, the file has none
// at all until then, so there is nothing to clear away should anything go wrong (or the process be
// killed). On Windows that road is taken for every file: there the unnamed file is a hidden one that
// the system deletes when the process ends before naming it, and a killed run must leave no part of a
// file behind, whether it replaced one or not.
void TCVBaseArchiver::WriteItemFile(int32_t ItemNo, const platform::FolderHandle& Folder, const std::u16string& Name,
                                    const std::u16string& Target, bool Vacant, uint32_t FileAttr, uint32_t DosTime,
                                    bool HasUtcTime, std::time_t UtcTime) {
    std::unique_ptr<platform::FileStream> file;
    try {
        if (Vacant || NativePathStyle == psWindows) file = Folder.CreateUnnamed();
        if (!file) file = Folder.CreateUnique(PartPrefix);
    } catch (const platform::FileError& e) {
        Fail(neCannotCreateFile, Target, this, platform::SystemReason(e.SystemError()));
    }
    const std::u16string part = FileNamePart(file->FileName());   // empty: the file has no name
    const auto discard = [&] {
        file.reset();
        if (!part.empty()) Folder.Remove(part);
    };
    try {
        ExtractItem(ItemNo, *file, 0, 0);
        if (FOptions.FlushBuffers() && IsRemovableDrive(Target)) file->Flush();
    } catch (...) {
        discard();
        throw;
    }
    if (FSkipFile || FProgressCancel) {
        discard();
        return;
    }
    // The time first: once the file is read-only, some systems no longer let it be set. The time in
    // UTC, where the entry has one, does not shift with the time zone.
    if (!HasUtcTime || !file->SetTime(UtcTime)) file->SetDosTime(DosTime);
    if (FOptions.SetAttributes()) file->SetAttributes(FileAttr);
    if (part.empty()) {
        const bool named = Folder.Publish(*file, Name);
        file.reset();
        if (!named) Fail(neCannotCreateFile, Target, this);
        return;
    }
    file.reset();
    if (!PutInPlace(Folder, part, Name)) {
        Folder.Remove(part);
        Fail(neCannotCreateFile, Target, this);
    }
}

void TCVBaseArchiver::FinishExtractedFolders() {
    // Innermost first: setting a folder's time must come after everything made inside it, and a
    // folder's name is always longer than those of the folders around it.
    std::stable_sort(FExtract.Folders.begin(), FExtract.Folders.end(),
                     [](const TCVExtractedFolder& a, const TCVExtractedFolder& b) {
                         return a.Name.size() > b.Name.size();
                     });
    TCVKeyIndex made;
    for (size_t i = 0; i < FExtract.Made.size(); ++i) made.Add(IdentityHash(FExtract.Made[i]), static_cast<int32_t>(i));
    for (const TCVExtractedFolder& entry : FExtract.Folders) {
        // Found again from the root, without following a link, and only touched when it is one of the
        // folders this batch made: the destination and folders that were there before stay as they were.
        platform::DescendFailure failure;
        const std::unique_ptr<platform::FolderHandle> folder = entry.Root->Descend(entry.Name, false, nullptr, failure);
        platform::FolderId id;
        const auto madeHere = [&](int32_t i) { return FExtract.Made[static_cast<size_t>(i)] == id; };
        if (!folder || !folder->Identity(id) || made.Find(IdentityHash(id), madeHere) < 0) continue;
        if (!entry.HasUtcTime || !folder->SetTime(entry.UtcTime)) folder->SetDosTime(entry.DosTime);
        // Only a mode that says folder is applied: the desktop system's bits on a folder (read-only
        // marks a customised folder there) would lock the user out of it here.
        if (FOptions.SetAttributes() && IsFolderMode(entry.Attr)) folder->SetAttributes(entry.Attr);
    }
    FExtract.Folders.clear();
}

void TCVBaseArchiver::TestItem(int32_t ItemNo, const std::u16string& /*FileName*/) {
    if (FDMHandle->CDir.GetItemPtr(ItemNo).CentralDir.externalAttr & platform::faDirectory) return;
    TNullStream sink;
    ExtractItem(ItemNo, sink, 0, 0);
}

void TCVBaseArchiver::DeleteArchiveItem(int32_t ItemNo) {
    TCVDirArray& dir = FDMHandle->CDir;
    if (ItemNo < 0 || ItemNo >= dir.Count()) throw ECVException(neDeleteIndex, this);
    if (!InUpdate()) throw ECVException(neDeleteOutsideUpdate, this);
    dir.DeleteItem(ItemNo);
}

void TCVBaseArchiver::UpdateItem(int32_t ItemNo, const std::u16string& FileName, const std::u16string& DestDir) {
    const TDirItem& entry = FDMHandle->CDir.GetItemPtr(ItemNo);
    if (entry.CentralDir.externalAttr & platform::faDirectory) return;
    // A name that leads out of the base folder has no file inside it: the entry stays as it is, and
    // no file from elsewhere on the disk is pulled into the archive.
    if (LeadsOutside(FileName)) return;
    const std::u16string source = ExpandPath(DestDir, FileName, FCurrentDir);
    if (!IsExistingFile(source)) return;
    if (!FOptions.ReplaceReadOnly() && (entry.CentralDir.externalAttr & platform::faReadOnly)) return;

    bool confirm = true;
    if (FOptions.OverwriteMode() == omPrompt) {
        std::u16string entryName = FileName;
        DoConfirmOverwrite(source, entryName, confirm);
    } else {
        confirm = TimeAllowsReplace(FOptions.OverwriteMode(), FileDosTime(source), ItemDosTime(entry));
    }
    if (!confirm) return;

    TRestore<std::u16string> currentDir(FCurrentDir, ExpandPath(FBaseDir, u"", FCurrentDir));
    MarkItemForUpdate(ItemNo, source);
}

void TCVBaseArchiver::MarkItemForUpdate(int32_t ItemNo, const std::u16string& SourceFileName) {
    TCVDirArray& dir = FDMHandle->CDir;
    if (ItemNo < 0 || ItemNo >= dir.Count()) throw ECVException(neUpdateIndex, this);
    if (!InUpdate()) throw ECVException(neUpdateOutsideUpdate, this);
    InitNewItem(ItemNo, SourceFileName, 0, 0, true);
    dir.GetItemPtr(ItemNo).Operation = poUpdate;
}
