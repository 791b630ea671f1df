/*
 * Tells whether each standard stream is a console: GetConsoleMode succeeds only on a console
 * handle, so a redirected file or pipe counts as none.
 */
#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

namespace platform {

namespace {

bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

bool StdInIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }
bool StdOutIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }
bool StdErrIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }
bool UserCanBeAsked() { return true; }

}  // namespace platform
