#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

#include <vector>

namespace platform {

// SetDefaultDllDirectories came to Windows 7 with an update; without it, the current folder at
// least leaves the search (the program's own folder stays in it there).
void RestrictLibrarySearch() {
    using SetDirectories = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel ? GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
    const auto setDirectories = reinterpret_cast<SetDirectories>(reinterpret_cast<void (*)()>(found));
    if (!setDirectories || !setDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) SetDllDirectoryW(L"");
}

std::u16string ExecutablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    while (true) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return win32::FromWide(buffer.data(), n);
        if (buffer.size() > 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::u16string ExecutableExtension() { return u".exe"; }

bool IsRemovableDrive(const std::u16string& drive) {
    if (drive.empty() || !win32::UsablePath(drive)) return false;
    std::u16string root = drive;
    if (root.back() != u'\\') root += u'\\';
    return GetDriveTypeW(win32::W(root)) == DRIVE_REMOVABLE;
}

// The extension makes a file executable here.
bool MakeExecutable(const std::u16string& path) { return FileExists(path); }

}  // namespace platform
