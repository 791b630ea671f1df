// The maker's command-line options: one table (MakerOptions.cpp) that both reads the arguments and
// writes the help text, so the two can never disagree.
#pragma once

#include <string>
#include <vector>

#include "maker/StubResources.h"
#include "maker/TargetSystem.h"

namespace maker {

enum class TMakerAction { Build, Help, Version, UsageError };

struct TMakerOptions {
    TMakerAction Action = TMakerAction::Build;
    std::u16string Folder;        // the one FOLDER to pack
    std::u16string Output;        // -o; empty: named after the folder, in the current folder
    TTargetSystem Target = NativeTarget();
    bool Quiet = false;           // -q
    bool Best = false;            // --best
    // What the executable does after unpacking (see stub/InstallerSettings.h).
    std::string Run;              // --run: the program and its fixed arguments (UTF-8), as given
    bool Temp = false;            // --temp
    std::u16string LicenceFile;   // --license
    std::string Title;            // --title (UTF-8)
    TStubResources Resources;     // --icon and --version-info, for a Windows executable
    bool FollowLinks = false;     // -L, --follow-links
    bool KeepGoing = false;       // --keep-going
    bool AskPassword = false;     // --password: asked for on the terminal
    std::u16string PasswordFile;  // --password-file: the password is its first line
    bool WeakEncryption = false;  // --encryption zipcrypto: the traditional cipher instead of AES
    std::u16string Error;         // what is wrong with the arguments (Action UsageError)
    std::u16string Note;          // to say on standard error before the build: an option's old name
};

// Reads the arguments (UTF-8, without the program's own name).
TMakerOptions ParseMakerOptions(const std::vector<std::string>& Args);

// The text --help shows.
std::string MakerUsage();

}  // namespace maker
