#include "maker/BuildCommand.h"

#include <string>

#include "engine/Corvane.h"
#include "maker/PendingOutput.h"
#include "platform/Platform.h"
#include "stub/InstallerSettings.h"

namespace maker {

namespace {

// Lets go of an archive a failed build left open, so that its file can be deleted. What closing
// would raise now says nothing more than the failure already being reported.
void ReleaseArchive(TCVBaseArchiver& Archiver) {
    try {
        Archiver.CloseArchive();
    } catch (...) {
    }
}

// A stub file of one build's own, deleted when the build is done.
class TOwnStubFile {
public:
    TOwnStubFile() = default;
    ~TOwnStubFile() {
        if (!FName.empty()) platform::DeleteFile(FName);
    }
    TOwnStubFile(const TOwnStubFile&) = delete;
    TOwnStubFile& operator=(const TOwnStubFile&) = delete;
    void Keep(const std::u16string& Name) { FName = Name; }

private:
    std::u16string FName;
};

// Whether a failure is the stub file missing as the archive was created: the engine's open of it
// names the file.
bool StubFileVanished(const platform::FileError& e, const TStubFile& Stub) {
    return e.Message().find(Stub.FileName) != std::u16string::npos;
}

}  // namespace

std::u16string CheckFolder(const std::u16string& FolderText) {
    if (FolderText.empty()) return u"만들폴더선택~";
    if (!IsExistingFolder(FolderText)) return u"폴더가 없네~";
    return {};
}

std::u16string FolderName(const std::u16string& FolderText) {
    return FileNamePart(ExcludePathDelimiter(FullPath(FolderText)));
}

std::u16string WindowOutput(const std::u16string& FolderText) {
    // Trailing separators go before the name is taken: "photos/" is the folder photos, and an
    // executable named ".run" would unpack over the folder it lies in.
    const std::u16string full = ExcludePathDelimiter(FullPath(FolderText));
    const std::u16string folder = NativePathStyle == psWindows ? FolderPart(platform::ExecutablePath()) : FolderPart(full);
    return FullPath(folder + FileNamePart(full) + platform::ExecutableExtension());
}

std::u16string DefaultOutput(const std::u16string& FolderText, const std::u16string& Dir,
                             const std::u16string& Extension) {
    const std::u16string name = FolderName(FolderText);
    if (name.empty()) return {};
    return IncludePathDelimiter(Dir) + name + Extension;
}

void ZipCreate(TCVBaseArchiver& Archiver, platform::Stream& Stream, const std::u16string& sFileName,
               const std::u16string& sBaseDir, const std::string& Comment) {
    Archiver.SetFileName(sFileName);
    Archiver.OpenArchive(&Stream, true);
    if (!Comment.empty()) Archiver.SetComment(Comment);
    Archiver.SetBaseDir(sBaseDir);
    Archiver.AddFiles(u"*.*", AllEntriesAttr, u"");
    Archiver.CloseArchive();
}

// The archive goes straight behind the stub: no intermediate archive that would have to be copied
// (and that could meet a user's file of its name), and one temporary file that becomes the output.
//
// The stub file is shared by every maker of the user: one that closes deletes it, one that starts
// replaces it, at any moment. A build that found the stub file gone, or whose result does not begin
// with this maker's stub (another maker's stub of another version), is made again with the file
// written anew. Each maker deletes the file once, so a few attempts outlast all but a crowd of makers
// closing at the same moment.
TBuildOutcome Build(TMakerArchiver& Archiver, const std::u16string& FolderText, const std::u16string& Output,
                    const TStubFile& Stub, const std::string& Comment, const TStubResources& Resources) {
    constexpr int MaxAttempts = 5;
    const std::u16string aborted = u"Build aborted: SFX archive " + DisplayName(Output) + u" was not created.";
    // A folder that cannot be listed would give an empty executable that passes for its contents.
    if (const int error = platform::FolderListError(FolderText); error != 0)
        throw platform::FileError(u"Cannot open folder \"" + FolderText + u"\": " + platform::SystemReason(error), error);
    // A Windows executable says what it is in its properties (and shows its icon): its stub carries
    // resources of its own, so the stub file the shared one would be is this build's own.
    TStubFile stub = Stub;
    std::vector<uint8_t> ownBytes;
    TOwnStubFile ownFile;
    if (IsWindowsProgram(Stub.Bytes)) {
        ownBytes = StubWithResources(Stub.Bytes, Output, Resources);
        stub.Bytes = ownBytes;
        stub.FileName = platform::CreateTempFile(FolderPart(Stub.FileName), u"SFX");
        ownFile.Keep(stub.FileName);
        WriteStubFile(stub);
    }
    TPendingOutput pending(Output);
    // The build's own files are never packed: the output, its temporary file, and the stub file (the
    // folder may hold the temporary folder, or lead to it through a link).
    Archiver.SetOwnOutputs({Output, pending.TempName(), Stub.FileName, stub.FileName});
    for (int attempt = 1;; ++attempt) {
        EnsureStubFile(stub);
        Archiver.SetSFXStub(stub.FileName);
        Archiver.ClearAbort();
        try {
            ZipCreate(Archiver, pending.Stream(), Output, FolderText, Comment);
        } catch (const platform::FileError& e) {
            ReleaseArchive(Archiver);
            if (!StubFileVanished(e, stub) || attempt >= MaxAttempts) throw;
            continue;
        } catch (...) {
            ReleaseArchive(Archiver);
            throw;
        }
        // An abort rolled the archive back to empty: an executable made from it would pass for the
        // folder's contents.
        if (Archiver.AbortAnswered() || Archiver.StopRequested()) return {TBuildResult::Aborted, aborted};
        if (StreamStartsWith(pending.Stream(), stub.Bytes)) break;
        if (attempt >= MaxAttempts)
            throw platform::Exception(u"The stub file \"" + stub.FileName + u"\" does not hold this maker's stub");
        WriteStubFile(stub);
    }
    // The comment is the last thing in the file; its check covers everything in front of it.
    if (!Comment.empty()) stub::SealExecutable(pending.Stream());
    const int32_t ignored = Archiver.IgnoredCount();
    const std::u16string leftOut = ignored == 1 ? u"1 file or folder was left out."
                                                : platform::Utf8ToUtf16(std::to_string(ignored)) +
                                                      u" files or folders were left out.";
    // The executable already there may be the complete one: one that lacks files takes its place only
    // when the user says so.
    if (ignored > 0 && platform::FileExists(Output)) {
        const platform::Button answer = platform::CurrentDialogs().MessageBox(
            leftOut + u" Replace the existing " + DisplayName(Output) + u" with the new SFX archive all the same?",
            platform::MessageKind::Confirmation, platform::Button::Yes | platform::Button::No);
        if (answer != platform::Button::Yes)
            return {TBuildResult::Aborted,
                    u"Build aborted: " + leftOut + u" SFX archive " + DisplayName(Output) + u" was kept as it was."};
    }
    pending.Commit();
    std::u16string message = u"SFX archive " + DisplayName(Output) + u" created successfully.";
    if (ignored > 0) message += u" " + leftOut;
    return {TBuildResult::Built, message};
}

}  // namespace maker
