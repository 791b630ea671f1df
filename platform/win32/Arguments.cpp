#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

#include <shellapi.h>

namespace platform {

// The C run-time's argv holds the arguments in the ANSI code page, which loses every character it
// lacks; the wide command line has them all.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(Utf16ToUtf8(win32::FromWide(wide[i])));
    LocalFree(wide);
    return args;
}

}  // namespace platform
