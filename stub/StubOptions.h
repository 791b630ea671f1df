// The produced executable's own command line. Without arguments it unpacks as it always does; the
// options list or test the archive, pick another target folder, or keep it from asking and talking.
// For an executable that runs a program after unpacking, they also accept its licence, leave the
// program out or keep its temporary folder, and pass it arguments.
#pragma once

#include <string>
#include <vector>

namespace stub {

enum class TStubAction { Extract, List, Test, Info, Help, Version };

struct TStubOptions {
    TStubAction Action = TStubAction::Extract;
    std::u16string Target;   // -d / --target; empty: the folder named after the executable
    bool Unattended = false; // -y: never ask, take the answers given when nobody is there
    bool Quiet = false;      // -q: no progress
    bool Accept = false;     // --accept: the licence counts as accepted
    bool NoExec = false;     // --noexec: unpack only, run nothing
    bool Keep = false;       // --keep: keep the temporary folder
    bool ProgramArguments = false;          // "--" was given: what follows is the program's
    std::vector<std::u16string> Arguments;  // the arguments after "--", each exactly as given
#if !CV_NO_ENCRYPTION
    std::u16string PasswordFile;   // --password-file: the first line is the password; none is asked for
#endif
    std::u16string Error;    // what is wrong with the arguments; empty when they can be used
    // Not an argument: started without a console (a double-click on Windows), so that what would be
    // printed is shown in boxes and the unpacking's progress in a window.
    bool Windowed = false;
};

// Reads the arguments (without the program's own name). "/?" asks for help as "--help" does.
TStubOptions ParseStubOptions(const std::vector<std::u16string>& Args);

// The usage text for the executable named ProgramName (its file name).
std::u16string StubUsage(const std::u16string& ProgramName);

}  // namespace stub
