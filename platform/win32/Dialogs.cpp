// Which dialogs a program gets by default, and the standard streams of a GUI-subsystem program.
//
// Both programs are GUI programs: a double-click opens no console window. Started from a console they
// attach to it and report there; started with their standard handles redirected (a script, a test)
// nobody may be there to answer, and the non-interactive policy answers for them as on POSIX.
#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

enum class Streams { Unknown, None, Console, Redirected };

// A lock of the system's rather than the C++ library's, which would bring a threads library along.
SRWLOCK dialogsLock = SRWLOCK_INIT;
struct TGuard {
    TGuard() { AcquireSRWLockExclusive(&dialogsLock); }
    ~TGuard() { ReleaseSRWLockExclusive(&dialogsLock); }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;
};
std::unique_ptr<Dialogs> installed;
Streams streams = Streams::Unknown;
UINT consoleCodePage = 0;

bool IsHandedDown(DWORD which) {
    const HANDLE h = GetStdHandle(which);
    return h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

bool IsConsoleHandle(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

void RestoreConsoleCodePage() {
    if (consoleCodePage) SetConsoleOutputCP(consoleCodePage);
}

Streams Examine() {
    if (IsHandedDown(STD_ERROR_HANDLE))
        return IsConsoleHandle(STD_ERROR_HANDLE) && IsConsoleHandle(STD_INPUT_HANDLE) ? Streams::Console
                                                                                       : Streams::Redirected;
    return Streams::None;
}

}  // namespace

bool ConnectStandardStreams() {
    TGuard guard;
    if (streams != Streams::Unknown && streams != Streams::None) return true;
    streams = Examine();
    if (streams != Streams::None) return true;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
    std::freopen("CONIN$", "r", stdin);
    // The programs write UTF-8; the console shows it as such while they run.
    consoleCodePage = GetConsoleOutputCP();
    if (consoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreConsoleCodePage);
    else consoleCodePage = 0;
    streams = Streams::Console;
    return true;
}

std::unique_ptr<Dialogs> MakeTerminalDialogs() { return win32::MakeWindowDialogs(true); }

std::unique_ptr<Dialogs> MakeWindowDialogs() { return win32::MakeWindowDialogs(false); }

Dialogs& CurrentDialogs() {
    TGuard guard;
    if (!installed) {
        if (streams == Streams::Unknown) streams = Examine();
        switch (streams) {
            case Streams::Redirected: installed = MakeNonInteractiveDialogs(); break;
            case Streams::Console: installed = win32::MakeWindowDialogs(true); break;
            default: installed = win32::MakeWindowDialogs(false); break;
        }
    }
    return *installed;
}

std::unique_ptr<Dialogs> InstallDialogs(std::unique_ptr<Dialogs> dialogs) {
    TGuard guard;
    std::swap(installed, dialogs);
    return dialogs;
}

}  // namespace platform
