#include "maker/PendingOutput.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/Corvane.h"

namespace maker {

namespace {

// A file left by a killed build is one nobody has written to for this long; a running build writes
// its file all along and holds a lock on it besides.
constexpr std::time_t StaleAfterSeconds = 120;

// The temporary file a signal handler may have to delete, as the bytes the C library takes. Only
// one output is pending at a time; the handler reads the name only while the flag is set.
char pendingName[8192];
volatile std::sig_atomic_t pendingSet = 0;
// The stub file, which a maker deletes as it ends.
char stubName[8192];
volatile std::sig_atomic_t stubSet = 0;

void Keep(const std::u16string& name, char (&buffer)[8192], volatile std::sig_atomic_t& set) {
    set = 0;
    const std::string bytes = platform::Utf16ToUtf8(name);
    if (bytes.size() >= sizeof buffer) return;
    std::memcpy(buffer, bytes.c_str(), bytes.size() + 1);
    set = 1;
}

extern "C" void OnInterrupt(int signal) {
    if (pendingSet) std::remove(pendingName);
    if (stubSet) std::remove(stubName);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The part of a platform error after the file's name: the system's reason.
std::u16string ReasonOf(const platform::Exception& e) {
    const std::u16string& text = e.Message();
    const size_t at = text.rfind(u"\". ");
    return at == std::u16string::npos ? std::u16string() : text.substr(at + 1);
}

bool IsRandomTail(std::u16string_view tail) {
    if (tail.size() != 6 && tail.size() != 8) return false;
    for (const char16_t c : tail)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
    return true;
}

// Deletes the files in Folder named Prefix plus a random tail that a killed program of this user left.
void RemoveStale(const std::u16string& Folder, const std::u16string& Prefix) {
    const std::time_t now = std::time(nullptr);
    constexpr uint32_t everyFile = platform::faHidden | platform::faArchive | platform::faReadOnly;
    platform::SearchRec rec;
    for (int rc = platform::FindFirst(Folder + Prefix + u"*", everyFile, rec); rc == 0; rc = platform::FindNext(rec)) {
        if (!rec.Name.starts_with(Prefix) || !IsRandomTail(std::u16string_view(rec.Name).substr(Prefix.size())))
            continue;
        if ((rec.Attr & platform::faDirectory) || now - rec.ModTime < StaleAfterSeconds) continue;
        const std::u16string path = Folder + rec.Name;
        if (!platform::IsOwnFile(path)) continue;
        try {
            // A build that is still running holds a lock on its file: this open fails then.
            platform::FileStream probe(path, platform::fmOpenRead | platform::fmShareExclusive, false);
        } catch (const platform::Exception&) {
            continue;
        }
        platform::DeleteFile(path);
    }
    platform::FindClose(rec);
}

}  // namespace

std::u16string PendingPrefix(const std::u16string& FinalName) { return u"." + FileNamePart(FinalName) + u"."; }

void RemoveStaleOutputs(const std::u16string& FinalName) { RemoveStale(FolderPart(FinalName), PendingPrefix(FinalName)); }

void RemoveStaleTempFiles() {
    try {
        RemoveStale(platform::TempFolder(), u"SFXStub");
    } catch (const platform::Exception&) {
        // No temporary folder to clean: the stub file's own writing reports it.
    }
}

TPendingOutput::TPendingOutput(std::u16string FinalName) : FFinalName(std::move(FinalName)) {
    RemoveStaleOutputs(FFinalName);
    const std::u16string folder = FolderPart(FFinalName);
    platform::DescendFailure failure;
    FFolder = platform::FolderHandle::Open(folder.empty() ? u"." : folder, true, failure);
    // On Windows the file without a name is a hidden one under a name of its own, which the build
    // would not know to leave out of a folder that holds the output: there the output's own hidden
    // name below is used.
    if (FFolder && NativePathStyle == psPosix) FStream = FFolder->CreateUnnamed();
    if (FStream) return;
    FFolder.reset();   // only a file without a name needs its folder held
    // A hidden name of the output's own, so that a file left by a kill says what it was; the lock
    // tells a running build's file from a killed one's.
    try {
        const std::u16string name = platform::FileStream::CreateUnique(folder, PendingPrefix(FFinalName))->FileName();
        FTempName = name;
        Keep(FTempName, pendingName, pendingSet);
        FStream = std::make_unique<platform::FileStream>(FTempName, platform::fmOpenReadWrite | platform::fmShareExclusive, false);
    } catch (const platform::FileError& e) {
        if (!FTempName.empty()) platform::DeleteFile(FTempName);
        pendingSet = 0;
        throw platform::FileError(u"Cannot create file \"" + FFinalName + u"\"" + ReasonOf(e), e.SystemError());
    }
}

TPendingOutput::~TPendingOutput() {
    FStream.reset();
    if (FCommitted || FTempName.empty()) return;
    pendingSet = 0;
    platform::DeleteFile(FTempName);
}

void TPendingOutput::Commit() {
    FStream->MakeExecutable();
    // A named file is closed first: Windows renames no file that is open without leave to.
    if (!FTempName.empty()) FStream.reset();
    const bool named = FTempName.empty() ? FFolder->Publish(*FStream, FileNamePart(FFinalName))
                                         : platform::ReplaceFile(FTempName, FFinalName);
    if (!named) {
        const std::u16string why = platform::FolderExists(FFinalName) ? u". A folder has that name" : u"";
        throw platform::FileError(u"Cannot create file \"" + FFinalName + u"\"" + why, 0);
    }
    FCommitted = true;
    pendingSet = 0;
}

void RemovePendingOutputOnInterrupt(const std::u16string& StubFileName) {
    Keep(StubFileName, stubName, stubSet);
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
#if defined(SIGHUP)
    std::signal(SIGHUP, OnInterrupt);
#endif
}

}  // namespace maker
