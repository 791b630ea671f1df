#include "maker/CommandLine.h"

#include <cstdio>
#include <exception>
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

    TStubFile stub;
    try {
        stub = MakerStub(target);
        WriteStubFile(stub);
    } catch (const std::exception& e) {
        Error(platform::Utf8ToUtf16(e.what()));
        return ExitFailed;
    }

    RemovePendingOutputOnInterrupt(stub.FileName);
    int status = ExitFailed;
    try {
        TMakerArchiver Archiver;
        // Unlike the window's, the command line's archives hold files and reach sizes over 4 GiB.
        Archiver.SetZip64Mode(zmAuto);
        Archiver.SetBestCompression(options.Best);
        // Names the recipient's system cannot hold fail here, where the packer can still decide.
        if (IsWindowsTarget(target)) Archiver.SetNameTarget(psWindows);
        TTerminalProgress progress(folder, !quiet && platform::StdErrIsTerminal());
        Archiver.SetProgressHandler([&](const TBuildProgress& step) { progress.Step(step); });
        const TBuildOutcome outcome = Build(Archiver, folder, output, stub, comment);
        progress.Finish();
        if (outcome.Result == TBuildResult::Built) {
            if (!quiet) Print(stdout, DisplayName(outcome.Message));
            status = ExitBuilt;
        } else {
            Error(outcome.Message);
        }
    } catch (const std::exception& e) {
        Error(platform::Utf8ToUtf16(e.what()));
    }
    // As the window does when it closes: the stub file lives only while a maker runs.
    DeleteStubFile(stub);
    return status;
}

}  // namespace maker
