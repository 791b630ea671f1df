#include "stub/StubMain.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/Corvane.h"
#include "engine/format/CVUnixModes.h"
#include "platform/Platform.h"
#include "stub/FileBaseName.h"
#include "stub/Installer.h"
#include "stub/StubProgress.h"
#include "stub/StubReport.h"

#ifndef SELFPACK_VERSION
#define SELFPACK_VERSION "0"
#endif

namespace stub {

namespace {

// Where what the run has to say goes: results to standard output and problems to standard error, or,
// for a stub started without a console, into a box (one that scrolls when the text is long).
class TReport {
public:
    explicit TReport(bool Windowed) : FWindowed(Windowed) {}
    void Result(const std::u16string& text) const { Say(stdout, text, platform::MessageKind::Information); }
    void Problem(const std::u16string& text) const { Say(stderr, text, platform::MessageKind::Error); }

private:
    void Say(std::FILE* to, const std::u16string& text, platform::MessageKind kind) const {
        if (!FWindowed) {
            Print(to, text);
            return;
        }
        std::u16string shown = text;
        while (!shown.empty() && shown.back() == u'\n') shown.pop_back();
        platform::CurrentDialogs().ShowText(shown, kind);
    }

    bool FWindowed;
};

// The longer texts are kept as bytes: half the size they take as UTF-16, in a program that travels in
// every executable.
std::u16string Text(std::string_view ascii) { return platform::Utf8ToUtf16(ascii); }

std::u16string Padded(const std::u16string& text, size_t width) {
    return text.size() >= width ? text : std::u16string(width - text.size(), u' ') + text;
}

// "2024-03-01 12:00" from an MS-DOS date and time.
std::u16string DosStamp(uint16_t date, uint16_t time) {
    // Put together by hand: printf would bring the C library's whole formatter into the stub.
    const auto two = [](unsigned value) {
        return std::u16string{char16_t(u'0' + value / 10 % 10), char16_t(u'0' + value % 10)};
    };
    return platform::Utf8ToUtf16(std::to_string(1980u + (date >> 9))) + u"-" + two((date >> 5) & 15u) + u"-" +
           two(date & 31u) + u" " + two(time >> 11) + u":" + two((time >> 5) & 63u);
}

// Every entry: size, date and name, folders ending in "/"; then the count and the total size.
int ListEntries(TFmMain& FmMain, const TReport& Report) {
    TStubArchiver& arc = FmMain.Archiver;
    std::u16string text = Padded(u"Size", 14) + u"  Date              Name\n";
    int64_t total = 0;
    int32_t count = 0;
#if !CV_NO_ENCRYPTION
    int32_t encrypted = 0;
#endif
    TCVArchiveItem item;
    for (bool found = arc.FindFirst(u"*.*", item, AllEntriesAttr, u""); found; found = arc.FindNext(item)) {
        const bool folder = (item.ExternalFileAttributes & 0x10) != 0;
        std::u16string name = item.StoredPath + item.FileName + (folder ? u"/" : u"");
        for (char16_t& c : name)
            if (c == u'\\') c = u'/';
#if !defined(_WIN32)
        // A symbolic link shows where it leads, as ls does; its text is its data. (The Windows stub,
        // which makes no links, has no room to spare for it.)
        if (UnixType(item.ExternalFileAttributes) == UnixLink && item.UncompressedSize < 65536) {
            platform::StringStream target;
            try {
                arc.ExtractItem(item.Handle.ItemNo, target, 0, 0);
                name += u" -> " + platform::Utf8ToUtf16(target.DataString());
            } catch (const platform::Exception&) {
                name += u" -> ?";
            }
        }
#endif
        text += Padded(Number(item.UncompressedSize), 14) + u"  " + DosStamp(item.LastModFileDate, item.LastModFileTime) +
                u"  " + DisplayName(name);
        if (item.Encrypted) text += u"  (encrypted)";
#if !CV_NO_ENCRYPTION
        encrypted += item.Encrypted ? 1 : 0;
#endif
        text += u"\n";
        total += item.UncompressedSize;
        ++count;
    }
    text += Padded(Number(total), 14) + u"  " + Number(count) + (count == 1 ? u" entry" : u" entries") + u"\n";
#if !CV_NO_ENCRYPTION
    if (encrypted > 0)
        text += Number(encrypted) + u" encrypted: unpacking them asks for the password (their names and sizes are not secret)\n";
#endif
    Report.Result(text);
    if (FmMain.Damaged()) {
        ShowError(Text("The archive is damaged (cut short?): the entries listed were found, others may be missing"));
        return 1;
    }
    return 0;
}

// Every entry read and checked against its size and checksum; nothing is written.
int TestEntries(TFmMain& FmMain, const TReport& Report) {
    TStubArchiver& arc = FmMain.Archiver;
    arc.SetNoteFailures(true);
    arc.TestFiles(u"*.*", AllEntriesAttr, u"");
    const auto& failures = arc.Failures();
    std::u16string twice;
    for (const auto& duplicate : arc.Duplicates())
        if (duplicate.Differs)
            twice += u"  " + DisplayName(duplicate.Name) + Text(": stored more than once, with different contents\n");
    if (failures.empty() && twice.empty() && !FmMain.Damaged()) {
        const int32_t count = FmMain.EntryCount();
        Report.Result(u"No errors: " + Number(count) + (count == 1 ? u" entry" : u" entries") + u" tested.\n");
        return 0;
    }
    std::u16string text;
    if (FmMain.Damaged()) text += Text("The archive is damaged (cut short?): entries may be missing\n");
    if (!failures.empty()) {
        text += Number(static_cast<int64_t>(failures.size())) + u" of " + Number(FmMain.EntryCount()) +
                u" entries damaged:\n";
        for (const auto& failure : failures)
            text += u"  " + DisplayName(failure.FileName) + u": " + DisplayName(failure.Message) + u"\n";
    }
    text += twice;
    Report.Problem(text);
    return 1;
}

#if !CV_NO_ENCRYPTION
// The first line of a password file, as the bytes the encryption takes.
std::string PasswordFromFile(const std::u16string& FileName) {
    platform::FileStream file(FileName, platform::fmOpenRead | platform::fmShareDenyWrite);
    std::string line;
    char c = 0;
    while (line.size() < 4096 && file.Read(&c, 1) == 1 && c != '\n') line += c;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::u16string typed = platform::Utf8ToUtf16(line);
    platform::WipeText(line);
    std::string password = PasswordBytes(typed);
    platform::WipeText(typed);
    return password;
}
#endif

}  // namespace

// Nothing is written when the entries cannot all fit: a disk filled half-way helps nobody. Files
// already there that the entries replace count as space given back, but are only looked at when the
// entries alone would not fit.
void TFmMain::CheckFreeSpace(const std::u16string& Target) const {
    const int64_t available = platform::FreeSpace(Target);
    if (available < 0) return;
    if (Archiver.ExtractSpaceNeeded(Target, false) <= available) return;
    const int64_t needed = Archiver.ExtractSpaceNeeded(Target, true);
    if (needed <= available) return;
    throw platform::Exception(Text("Not enough free space to extract to \"") + DisplayName(Target) + u"\": " +
                              Number(needed) + Text(" bytes are needed, ") + Number(available) +
                              Text(" are available. Nothing was extracted"));
}

TFmMain::TFmMain(std::u16string ExecutableName) : FExecutableName(FullPath(ExecutableName)) {}

std::u16string TFmMain::TargetFolder() const {
    if (!FTargetOverride.empty()) return FTargetOverride;
    // Without an extension the name is the executable's own; without anything before its extension
    // (".run") the folder would be the one the executable lies in. Either way it gets a folder of its
    // own beside it.
    if (!TargetIsPlainName()) return FExecutableName + u".d";
    return FolderPart(FExecutableName) + FileBaseName(FExecutableName);
}

bool TFmMain::TargetIsPlainName() const {
    if (!FTargetOverride.empty()) return true;
    const std::u16string base = FileBaseName(FExecutableName);
    return !base.empty() && base != FileNamePart(FExecutableName);
}

void TFmMain::OpenSelf() {
    Archiver.SetFileName(FExecutableName);
    Archiver.OpenArchive(cvOpenReadOnly);
    FEntryCount = Archiver.EntryCount();
    FDamaged = !Archiver.HasEndRecord() || Archiver.DirectoryRebuilt();
    // The program alone, or with its archive cut off before any entry: there is nothing to extract,
    // and an empty folder must not pass for a successful extraction.
    if (FEntryCount == 0 && !Archiver.HasEndRecord()) throw ECVException(neInvalidArchive, &Archiver);
}

// The target is opened once and everything is written below what was opened. Whoever else could
// change what is in it (a link put in its place, another user's folder, a folder others may write to)
// could change what the user runs afterwards: such a target is refused before anything is written.
bool TFmMain::OpenTarget(const std::u16string& Target, bool MadeNow) {
    const std::u16string shown = u"\"" + DisplayName(Target) + u"\"";
    platform::DescendFailure failure;
    // A link the user named with -d leads where they meant; one in the place of the folder named
    // after the executable may have been put there by anyone.
    std::unique_ptr<platform::FolderHandle> folder =
        platform::FolderHandle::Open(Target, !FTargetOverride.empty(), failure);
    const platform::FolderHandle::Trust trust = folder ? folder->Trusted() : platform::FolderHandle::Trust::Own;
    std::u16string why;
    if (!folder) {
        if (!failure.Link) return false;
        why = shown + u" is a symbolic link";
    } else if (trust == platform::FolderHandle::Trust::OtherOwner) {
        why = shown + u" belongs to another user";
    } else if (trust == platform::FolderHandle::Trust::OthersMayWrite && !MadeNow) {
        // A folder just made is as open as the user's umask makes new folders: their own choice.
        why = u"Others may write to " + shown;
    } else {
        FTarget = std::move(folder);
        return true;
    }
    throw platform::Exception(why + Text(": nothing was extracted, as others could change what is unpacked there. "
                                         "Choose a folder of your own with -d FOLDER"));
}

void TFmMain::FormCreate() {
    Archiver.Options().SetOverwriteMode(omAlways);
    const std::u16string target = TargetFolder();
    if (!Archiver.Active()) OpenSelf();
    const bool there = OpenTarget(target, false);
    CheckFreeSpace(target);
    // Not checked here: a folder that cannot be made fails every entry, and each failure is reported.
    if (!there && ForceFolders(target)) OpenTarget(target, true);
    Archiver.SetBaseDir(TargetFolder());
    Archiver.SetBaseFolder(FTarget.get());
    Archiver.ExtractFiles(u"*.*", AllEntriesAttr, u"");
    Archiver.CloseArchive();
}

namespace {

// FormCreate with its progress (unless -q): on a terminal a line that redraws itself, started without
// a console a window titled Caption, either once the unpacking has taken a moment; and the outcome
// reported: 0 when every entry came out, else 1 once the dialogs in force have said what is missing
// (nothing is said when a termination request stopped it). Raises what FormCreate raises.
int Unpack(TFmMain& FmMain, const TStubOptions& Options, const std::u16string& Caption) {
    TStubProgress progress(!Options.Quiet && !Options.Windowed && platform::StdErrIsTerminal());
    std::unique_ptr<platform::ProgressWindow> window;
    if (Options.Windowed && !Options.Quiet)
        window = platform::OpenProgressWindow(Caption, Cat({u"Unpacking into \"", FmMain.TargetFolder(), u"\""}),
                                              TStubProgress::QuietMoment);
    FmMain.Archiver.SetProgressHandler([&](const std::u16string& name, double percent) {
        progress.Step(name, percent);
        if (!window) return false;
        window->Step(name, percent);
        return window->CancelRequested();
    });
    FmMain.FormCreate();
    // The window goes before anything reports how the unpacking ended.
    window.reset();
    progress.Finish();
    // Stopped by a termination request: the caller ends as asked, with nothing more to say.
    if (platform::TerminationRequested()) return 1;
    const TStubArchiver& arc = FmMain.Archiver;
    const int32_t extracted = arc.ExtractedCount();
    const int32_t total = FmMain.EntryCount();
    if (arc.Cancelled()) {
        // The entry being written when the user stopped is gone; the ones before it are whole.
        platform::CurrentDialogs().MessageBox(Cat({u"Unpacking stopped: ", Number(extracted), u" of ", Number(total),
                                                   u" entries were extracted to \"", DisplayName(FmMain.TargetFolder()),
                                                   u"\""}),
                                              platform::MessageKind::Information, uint32_t(platform::Button::Ok));
        return 1;
    }
    const std::u16string where = u"\"" + DisplayName(FmMain.TargetFolder()) + u"\"";
    // Which of two entries of one name is the right one nobody can tell: the later one is kept, and
    // the run fails unless both hold the same.
    std::u16string differing, same;
    for (const auto& duplicate : arc.Duplicates())
        (duplicate.Differs ? differing : same) += u"\n  " + DisplayName(duplicate.Name);
    if (!same.empty() && !Options.Quiet)
        Print(stderr, platform::ProgramName() + Text(": Stored more than once, with the same contents:") + same + u"\n");
    if (!differing.empty())
        ShowError(Text("Stored more than once, with different contents (the last one was kept):") + differing);
    if (FmMain.Damaged()) {
        // What could be found is out, but a damaged archive may have held more than was found.
        ShowError(Text("The archive is damaged (cut short, or its directory does not match its entries): ") +
                  Number(extracted) + u" of the " + Number(total) + Text(" entries found were extracted to ") + where +
                  Text("; others may be missing"));
        return 1;
    }
    if (!arc.Aborted() && arc.SkippedCount() == 0 && extracted >= total) {
        // Where the files went is plain from the name alone only when the folder is that name. Started
        // without a console it says nothing on success, as a double-clicked program should.
        if (!FmMain.TargetIsPlainName() && !Options.Quiet && !Options.Windowed)
            Print(stdout, DisplayName(FileNamePart(FmMain.ExecutableName())) + u": Files extracted to " + where + u"\n");
        return differing.empty() ? 0 : 1;
    }
    const std::u16string what = arc.Aborted() ? u"Extraction aborted: " : u"Extraction incomplete: ";
    std::u16string text = what + Number(extracted) + u" of " + Number(total) + u" entries extracted to " + where;
#if !CV_NO_ENCRYPTION
    if (arc.PasswordGivenUp())
        text += Cat({u". ", Number(arc.PasswordSkippedCount()), u" encrypted ",
                     arc.PasswordSkippedCount() == 1 ? u"entry was" : u"entries were",
                     u" not unpacked: no password given opens them"});
#endif
    if (!arc.Refused().empty()) {
        text += Text("\nPassed over, for names this system cannot take as they are:");
        for (const auto& refused : arc.Refused())
            text += Cat({u"\n  ", DisplayName(refused.FileName), u": ", DisplayName(refused.Message)});
    }
    if (Options.Windowed)
        TReport(true).Problem(text);
    else
        ShowError(text);
    return 1;
}

}  // namespace

int RunStub(const std::u16string& ExecutableName) { return RunStub(ExecutableName, TStubOptions{}); }

int RunStub(const std::u16string& ExecutableName, const TStubOptions& Options) {
    const std::u16string program = DisplayName(FileNamePart(ExecutableName));
    const TReport report(Options.Windowed);
    if (!Options.Error.empty()) {
        report.Problem(program + u": " + DisplayName(Options.Error) + u"\n" + StubUsage(program));
        return 2;
    }
    if (Options.Action == TStubAction::Help) {
        report.Result(StubUsage(program));
        return 0;
    }
    if (Options.Action == TStubAction::Version) {
        report.Result(program + Text(" (Selfpack self-extracting archive) ") + platform::Utf8ToUtf16(SELFPACK_VERSION) +
                      u"\n");
        return 0;
    }
    std::unique_ptr<DialogsInstalled> unattended;
    if (Options.Unattended) unattended = std::make_unique<DialogsInstalled>(platform::MakeNonInteractiveDialogs());
    try {
        TFmMain FmMain(ExecutableName);
#if !CV_NO_ENCRYPTION
        if (!Options.PasswordFile.empty()) {
            std::string password = PasswordFromFile(FullPath(Options.PasswordFile));
            FmMain.Archiver.SetPassword(password);
            platform::WipeText(password);
            FmMain.Archiver.SetPasswordFromFile(true);
        }
#endif
        if (Options.Action == TStubAction::List || Options.Action == TStubAction::Test) {
            FmMain.OpenSelf();
            const int status =
                Options.Action == TStubAction::List ? ListEntries(FmMain, report) : TestEntries(FmMain, report);
            FmMain.Archiver.CloseArchive();
            return status;
        }
        if (Options.Action == TStubAction::Info) return ShowInfo(FmMain);
        if (!Options.Target.empty()) FmMain.SetTargetFolder(FullPath(Options.Target));
        // An installer's settings travel in the archive comment.
        FmMain.OpenSelf();
        TInstaller installer;
        if (const int status = installer.Prepare(FmMain, Options); status >= 0) return status;
        return installer.Finish(Options, Unpack(FmMain, Options, installer.Title().empty() ? program : installer.Title()));
    } catch (const platform::Exception& e) {
        ShowError(DisplayName(e.Message()));
    } catch (const std::exception& e) {
        ShowError(DisplayName(platform::Utf8ToUtf16(e.what())));
    } catch (...) {
        ShowError(u"Unexpected error");
    }
    return 1;
}

}  // namespace stub
