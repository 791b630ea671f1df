#include "maker/CommandLine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Corvane.h"
#include "maker/BuildCommand.h"
#include "maker/InstallerComment.h"
#include "maker/MakerOptions.h"
#include "maker/PendingOutput.h"
#include "maker/StubPayload.h"
#include "maker/TerminalProgress.h"
#include "maker/TargetSystem.h"
#include "platform/Platform.h"

#ifndef SELFPACK_VERSION
#define SELFPACK_VERSION "0"
#endif

namespace maker {

namespace {

constexpr int ExitBuilt = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

void Print(std::FILE* to, const std::u16string& text) {
    const std::string line = platform::Utf16ToUtf8(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), to);
    std::fflush(to);
}

// Every text printed may hold names (of files, of the folder, of the output): shown escaped.
void Error(const std::u16string& text) { Print(stderr, u"selfpack: " + DisplayName(text)); }

// A line about one file while the build runs.
void Report(const std::u16string& line, platform::MessageKind kind) {
    Print(stderr, u"selfpack: " + std::u16string(kind == platform::MessageKind::Warning ? u"Warning: " : u"Error: ") + line);
}

// SOURCE_DATE_EPOCH, the reproducible-builds convention: the newest time an output may carry.
// False when it is set to something that is no count of seconds.
bool SourceDateEpoch(std::optional<std::time_t>& epoch) {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (!text || !*text) return true;
    std::time_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || value > (INT64_MAX - 9) / 10) return false;
        value = value * 10 + (*p - '0');
    }
    epoch = value;
    return true;
}

int UsageError(const std::u16string& text) {
    Error(text);
    std::fputs("Try 'selfpack --help'.\n", stderr);
    return ExitUsage;
}

// The window's check says the same in its own words; here the path is named.
std::u16string FolderProblem(const std::u16string& folder) {
    if (folder.empty()) return u"the FOLDER given is empty";
    if (IsExistingFolder(folder)) return {};
    if (platform::FileExists(folder)) return u"\"" + folder + u"\" is not a folder";
    return u"folder \"" + folder + u"\" not found";
}

// The password of an encrypted build, as the bytes the encryption takes: asked twice, or the first
// line of a file. Empty (after saying why) when there is none to be had.
std::string ReadPassword(const TMakerOptions& options, const std::u16string& output) {
    std::u16string typed;
    if (options.AskPassword) {
        if (!platform::UserCanBeAsked()) {
            Error(u"--password asks on a terminal, and there is none: use --password-file FILE");
            return {};
        }
        const std::unique_ptr<platform::Dialogs> terminal = platform::MakeTerminalDialogs();
        std::u16string again;
        const bool given = terminal->PasswordPrompt(u"Password for \"" + output + u"\"", u"Enter password: ", typed) &&
                           terminal->PasswordPrompt(u"The same password again", u"Enter password: ", again);
        const bool same = typed == again;
        platform::WipeText(again);
        if (!given || typed.empty()) {
            Error(u"no password given");
            platform::WipeText(typed);
            return {};
        }
        if (!same) {
            Error(u"the two passwords differ");
            platform::WipeText(typed);
            return {};
        }
    } else {
        std::string line;
        try {
            platform::FileStream file(options.PasswordFile, platform::fmOpenRead | platform::fmShareDenyWrite);
            char c = 0;
            // The first line; a file of anything else (a key file, say) is cut off where a line would.
            while (line.size() < 4096 && file.Read(&c, 1) == 1 && c != '\n') line += c;
        } catch (const platform::Exception& e) {
            Error(e.Message());
            return {};
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        typed = platform::Utf8ToUtf16(line);
        platform::WipeText(line);
        if (typed.empty()) {
            Error(u"the first line of \"" + options.PasswordFile + u"\" is empty: no password");
            return {};
        }
    }
    std::string password = PasswordBytes(typed);
    platform::WipeText(typed);
    return password;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
    // The failure questions and their answers on the terminal say which program is speaking.
    platform::SetProgramName(u"selfpack");
    const TMakerOptions options = ParseMakerOptions(std::vector<std::string>(argv + 1, argv + argc));
    switch (options.Action) {
    case TMakerAction::Help: {
        const std::string usage = MakerUsage();
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        std::fflush(stdout);
        return ExitBuilt;
    }
    case TMakerAction::Version: std::fputs("selfpack " SELFPACK_VERSION "\n", stdout); return ExitBuilt;
    case TMakerAction::UsageError: return UsageError(options.Error);
    case TMakerAction::Build: break;
    }
    if (!options.Note.empty()) Error(options.Note);
    const TTargetSystem target = options.Target;
    const std::u16string& folder = options.Folder;
    const bool quiet = options.Quiet;
    std::u16string output = options.Output;
    std::optional<std::time_t> epoch;
    if (!SourceDateEpoch(epoch)) return UsageError(u"SOURCE_DATE_EPOCH is not a count of seconds since 1970");
    if (StubPayload(target).empty()) {
        Print(stderr, u"selfpack: this maker was built without the " + TargetName(target) +
                          u" stub and cannot make executables for " + TargetName(target));
        return ExitFailed;
    }
    const std::u16string extension = TargetExtension(target);

    if (const std::u16string problem = FolderProblem(folder); !problem.empty()) {
        Error(problem);
        return ExitFailed;
    }
    std::u16string settingsProblem;
    const std::string comment = InstallerComment(options, folder, extension, settingsProblem);
    if (!settingsProblem.empty()) {
        Error(settingsProblem);
        return ExitFailed;
    }
    if (const std::u16string& icon = options.Resources.IconFile; !icon.empty() && !platform::FileExists(icon)) {
        Error(u"icon file \"" + icon + u"\" not found");
        return ExitFailed;
    }
    if (output.empty()) {
        output = DefaultOutput(folder, CurrentFolder(), extension);
        if (output.empty()) return UsageError(u"the folder has no name to give the executable; name it with -o");
    }
    // The message names the executable in full, wherever the maker was started from.
    output = FullPath(output);
    if (IsExistingFolder(output)) {
        Error(u"cannot write \"" + output + u"\": it is a folder");
        return ExitFailed;
    }

    std::string password;
    if (options.AskPassword || !options.PasswordFile.empty()) {
        if (!TargetReadsEncryption(target)) {
            Error(u"the " + TargetName(target) + u" executable cannot unpack encrypted files yet: choose another --system");
            return ExitFailed;
        }
        password = ReadPassword(options, output);
        if (password.empty()) return ExitFailed;
        // Weak on request only, and never silently.
        if (options.WeakEncryption)
            Error(u"warning: zipcrypto is the old, weak cipher: anyone who knows a little of one file's content "
                  u"can break it in minutes; without --encryption zipcrypto files are encrypted with AES-256");
    }

    TStubFile stub;
    try {
        stub = MakerStub(target);
        WriteStubFile(stub);
    } catch (const std::exception& e) {
        Error(platform::Utf8ToUtf16(e.what()));
        return ExitFailed;
    }

    RemovePendingOutputOnInterrupt(stub.FileName);
    RemoveStaleTempFiles();
    int status = ExitFailed;
    try {
        TMakerArchiver Archiver;
        Archiver.SetBestCompression(options.Best);
        Archiver.Options().SetFollowLinks(options.FollowLinks);
        Archiver.SetLatestTime(epoch);
        Archiver.SetKeepGoing(options.KeepGoing);
        if (!password.empty()) {
            Archiver.SetPassword(password);
            platform::WipeText(password);
            Archiver.SetEncryptionMethod(options.WeakEncryption ? caPkzipClassic : caAES_256);
        }
        // Names the recipient's system cannot hold fail here, where the packer can still decide.
        if (IsWindowsTarget(target)) Archiver.SetNameTarget(psWindows);
        TTerminalProgress progress(folder, !quiet && platform::StdErrIsTerminal());
        // The progress line goes before a line about a file, and is drawn again with the next step.
        Archiver.SetPlainReports(folder, [&](const std::u16string& line, platform::MessageKind kind) {
            progress.Finish();
            if (!line.empty()) Report(line, kind);
        });
        Archiver.SetProgressHandler([&](const TBuildProgress& step) { progress.Step(step); });
        const TBuildOutcome outcome = Build(Archiver, folder, output, stub, comment, options.Resources);
        progress.Finish();
        if (outcome.Result == TBuildResult::Built) {
            if (!quiet) Print(stdout, DisplayName(outcome.Message));
            status = ExitBuilt;
            // Built, but without files that should be in it: a script must not take that for success.
            if (options.KeepGoing && Archiver.FailedCount() > 0) {
                const int32_t failed = Archiver.FailedCount();
                Error(platform::Utf8ToUtf16(std::to_string(failed)) +
                      (failed == 1 ? u" file or folder" : u" files or folders") +
                      u" could not be packed (see above): exit status 1");
                status = ExitFailed;
            }
        } else {
            Error(outcome.Message);
        }
    } catch (const std::exception& e) {
        Error(platform::Utf8ToUtf16(e.what()));
    }
    // As the window does when it closes: the stub file lives only while a maker runs, and the
    // private temporary folder goes too once nothing is left in it.
    DeleteStubFile(stub);
    platform::ReleaseTempFolder();
    return status;
}

}  // namespace maker
