/*
 * Runs an installer executable around its unpacking. Prepare reads the settings from the archive
 * comment, checks the executable whole, asks for the licence and picks the folder; Finish then
 * starts the program in that folder and removes any temporary folder. The two calls share the
 * split command words, the run folder, the caller's folder and the temporary folder, so Prepare
 * must come first. The destructor's RemoveFolder covers an end between them. ShowInfo reads the
 * same settings on its own, only to print them with the entry totals.
 */
#include "stub/Installer.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/Corvane.h"
#include "platform/Platform.h"
#include "stub/InstallerSettings.h"

namespace stub {

namespace {

// Prepare and ShowInfo each complete this text with what they did or did not do, so the same
// message opens every failed check.
constexpr char16_t NotAsBuilt[] = u"This executable is not as it was built (damaged, or changed since): ";

std::u16string U16(const std::string& text) { return platform::Utf8ToUtf16(text); }

#if !defined(_WIN32)
// Whether any entry needs a password to be read.
bool HoldsEncrypted(TStubArchiver& Archiver) {
    // Stops at the first encrypted entry; an archive with no entries gives false.
    TCVArchiveItem item;
    for (bool more = Archiver.FindFirst(u"*.*", item, AllEntriesAttr, u""); more; more = Archiver.FindNext(item))
        if (item.Encrypted) return true;
    return false;
}
#endif

}  // namespace

// Clearing FTemporary at the end makes any later call, from Finish or from the destructor, do
// nothing. A kept folder and a failed removal are both reported on stderr.
void TInstaller::RemoveFolder() {
    if (FTemporary.empty()) return;
    if (FKeep || !platform::RemoveTree(FTemporary))
        Print(stderr, Cat({platform::ProgramName(), FKeep ? u": Kept " : u": Could not remove all of ",
                           DisplayName(FTemporary), u"\n"}));
    FTemporary.clear();
}

int TInstaller::Prepare(TFmMain& FmMain, const TStubOptions& Options) {
    const std::u16string& self = platform::ProgramName();
    const std::string comment = FmMain.Archiver.Comment();
    TInstallerSettings settings;
    const TSettingsFound found = ReadSettings(comment, settings);
    std::string error;
    // Under --noexec FWords stays empty, so Finish hands back the unpack status and runs nothing.
    if (!Options.NoExec) SplitCommand(settings.Run, FWords, error);
    // Checked before the settings are looked at, so arguments after "--" give 2 even for an
    // archive without settings.
    if (Options.ProgramArguments && FWords.empty()) {
        Print(stderr, Cat({self, u": there is no program to take the arguments after --\n"}));
        return 2;
    }
    FTitle = U16(settings.Title);
    const std::u16string title = settings.Title.empty() ? self : FTitle;
#if !defined(_WIN32)
    // Started from a desktop, with no terminal to see or answer anything: the desktop's dialogs, for
    // an installer's licence and errors, and for the password of encrypted entries.
    if (!Options.Unattended && !platform::StdInIsTerminal() && !platform::StdErrIsTerminal() &&
        (found != TSettingsFound::None || HoldsEncrypted(FmMain.Archiver)))
        if (std::unique_ptr<platform::Dialogs> dialogs = platform::MakeDesktopDialogs(title))
            FDesktop = std::make_unique<DialogsInstalled>(std::move(dialogs));
#endif
    // A plain archive: no check and no licence, and -1 tells the caller to unpack. The desktop
    // dialogs above may still have been put in force for its encrypted entries.
    if (found == TSettingsFound::None) return -1;
    // ExecutableIsWhole is only consulted for valid settings; damaged settings and a changed file
    // end the same way.
    if (found != TSettingsFound::Valid || !ExecutableIsWhole(FmMain.ExecutableName(), comment)) {
        ShowError(Cat({NotAsBuilt, u"nothing was unpacked or run"}));
        return 1;
    }
    if (!settings.Licence.empty() && !Options.Accept) {
        const platform::Button answer = platform::CurrentDialogs().AskAgreement(title, U16(settings.Licence));
        if (answer == platform::Button::No) {
            Print(stderr, Cat({self, u": Licence declined: nothing was unpacked\n"}));
            return LicenceDeclined;
        }
        // Any answer other than Yes or No also ends with 1, before anything is unpacked.
        if (answer != platform::Button::Yes) {
            ShowError(u"The licence must be accepted, and there is nobody to ask: nothing was unpacked (--accept "
                      u"accepts it)");
            return 1;
        }
    }
    // -d's folder is the user's and stays; without it a temporary folder, when the program is to run.
    if (!FWords.empty() && settings.Temp && Options.Target.empty()) {
        std::u16string skipped;
        FTemporary = platform::CreateRunFolder(skipped);
        FKeep = Options.Keep;
        if (!skipped.empty())
            Print(stderr, Cat({self, u": Unpacking in ", DisplayName(FTemporary), u", since\n", skipped}));
        FmMain.SetTargetFolder(FTemporary);
    }
    FFolder = FmMain.TargetFolder();
    FCaller = platform::CurrentFolder();
    // Termination is caught only once the folder is known, so that Finish can remove the folder
    // before ending as asked.
    platform::CatchTermination();
    return -1;
}

int TInstaller::Finish(const TStubOptions& Options, int Unpacked) {
    if (const int request = platform::TerminationRequested()) {
        RemoveFolder();
        platform::EndByRequest(request);
    }
    // A nonzero Unpacked means an entry did not come out whole; that status passes through and
    // nothing runs.
    if (Unpacked != 0 || FWords.empty()) return Unpacked;
    platform::ProgramStart start;
    // A program the archive holds has a "/" in its name (the maker sees to it); a bare name is the
    // system's command.
    start.Program = U16(FWords[0]);
    // Example: "./bin/setup" loses its "./", gets the platform's delimiter and becomes FFolder, a
    // delimiter, "bin", a delimiter, "setup"; "setup" alone is left as a bare name.
    if (start.Program.find(u'/') != std::u16string::npos) {
        if (start.Program.compare(0, 2, u"./") == 0) start.Program.erase(0, 2);
        for (char16_t& c : start.Program)
            if (c == u'/') c = platform::PathDelim;
        start.Program.insert(0, IncludePathDelimiter(FFolder));
    }
    for (size_t i = 1; i < FWords.size(); ++i) start.Arguments.push_back(U16(FWords[i]));
    for (const std::u16string& argument : Options.Arguments) start.Arguments.push_back(argument);
    start.Folder = FFolder;
    start.VariableName = CallerFolderVariable;
    start.VariableValue = FCaller;
    // Waiting for the group is asked for only when a folder is to be removed afterwards.
    start.WaitForGroup = !FTemporary.empty() && !FKeep;
    const platform::ProgramEnd end = platform::RunProgram(start);
    // The folder is removed before the start error is checked, so a program that failed to start
    // still leaves nothing behind.
    RemoveFolder();
    if (end.Error != 0) {
        ShowError(Cat({u"Cannot start ", DisplayName(start.Program), u": ", platform::SystemReason(end.Error)}));
        return 1;
    }
    if (end.Signal != 0) platform::EndByRequest(end.Signal);
    return end.Status;
}

int ShowInfo(TFmMain& FmMain) {
    FmMain.OpenSelf();
    TStubArchiver& arc = FmMain.Archiver;
    const std::string comment = arc.Comment();
    TInstallerSettings settings;
    const TSettingsFound found = ReadSettings(comment, settings);
    // A plain archive counts as built. A changed one is still listed in full before the error.
    const bool asBuilt = found == TSettingsFound::None || (found == TSettingsFound::Valid &&
                                                           ExecutableIsWhole(FmMain.ExecutableName(), comment));
    int64_t size = 0, packed = 0;
    int32_t encrypted = 0;
    TCVArchiveItem item;
    for (bool more = arc.FindFirst(u"*.*", item, AllEntriesAttr, u""); more; more = arc.FindNext(item)) {
        size += item.UncompressedSize;
        packed += item.CompressedSize;
        encrypted += item.Encrypted ? 1 : 0;
    }
    arc.CloseArchive();
    // The settings as they are stored, without the header, the licence's text and the check.
    std::u16string text = settings.Run.empty() ? u"run: nothing, it only unpacks\n" : u"";
    if (found == TSettingsFound::Valid) {
        // From after the header line up to just past the "license:" line, or, without a licence,
        // up to "check: ". Example: "…\nrun: x\nlicense: 5 bytes\nhello\ncheck: …" keeps "run:
        // x\nlicense: 5 bytes\n".
        const size_t first = comment.find('\n') + 1;
        const size_t licence = comment.find("\nlicense: ");
        const std::u16string stored = U16(comment.substr(
            first, (licence == std::string::npos ? comment.rfind("check: ") : comment.find('\n', licence + 1) + 1) - first));
        // Line by line as the settings may be shown: whoever made the archive wrote them.
        for (size_t start = 0, end; start < stored.size(); start = end + 1) {
            end = std::min(stored.find(u'\n', start), stored.size());
            text += DisplayName(stored.substr(start, end - start)) + u"\n";
        }
    }
    Print(stdout, Cat({text, u"entries: ", Number(FmMain.EntryCount()), u", ", Number(size), u" bytes (", Number(packed),
                       u" packed)", encrypted > 0 ? Cat({u", ", Number(encrypted), u" encrypted"}) : u"", u"\n"}));
    if (asBuilt) return 0;
    ShowError(Cat({NotAsBuilt, u"it unpacks and runs nothing"}));
    return 1;
}

}  // namespace stub
