#include "platform/win32/Win32Support.h"

namespace platform::win32 {

bool UsablePath(const std::u16string& path) { return path.find(u'\0') == std::u16string::npos; }

SystemPath::SystemPath(const std::u16string& path) : path_(path) {
    // A folder's path must leave room for a name of 8.3 characters below it.
    constexpr size_t classicLimit = MAX_PATH - 12;
    if (path.size() < classicLimit || path.rfind(u"\\\\?\\", 0) == 0 || path.rfind(u"\\\\.\\", 0) == 0) return;
    // The extended form is taken as it is written: "." and "..", and "/" for "\", are resolved first.
    const std::u16string full = FullPath(path);
    if (full.rfind(u"\\\\", 0) == 0) path_ = u"\\\\?\\UNC\\" + full.substr(2);
    else if (full.size() >= 2 && full[1] == u':') path_ = u"\\\\?\\" + full;
}

std::u16string SystemReason(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string reason = n && text ? FromWide(text, n) : u"System error " + Utf8ToUtf16(std::to_string(error));
    if (text) LocalFree(text);
    while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r' || reason.back() == u' '))
        reason.pop_back();
    return reason;
}

FileError MakeFileError(const char16_t* action, const std::u16string& name, DWORD error) {
    return FileError(std::u16string(action) + u" \"" + name + u"\". " + SystemReason(error), static_cast<int>(error));
}

uint32_t AttributesOf(DWORD attributes) { return attributes & 0xFFFF; }

uint32_t DosTimeOf(const FILETIME& utc) {
    FILETIME local;
    WORD date = 0;
    WORD time = 0;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToDosDateTime(&local, &date, &time)) return 0;
    return uint32_t(date) << 16 | time;
}

std::time_t UnixTimeOf(const FILETIME& utc) {
    // Whole seconds since 1601 (rounded down, also before 1970: 1601 lies 11644473600 whole seconds
    // before 1970), then shifted. Only an unsigned division: a signed one would bring a helper of its
    // own into the 32-bit programs.
    const uint64_t ticks = uint64_t(utc.dwHighDateTime) << 32 | utc.dwLowDateTime;
    return static_cast<std::time_t>(ticks / 10000000ULL) - 11644473600LL;
}

}  // namespace platform::win32

namespace platform {

int LastSystemError() { return static_cast<int>(GetLastError()); }

bool IsMissingError(int systemError) {
    return systemError == ERROR_FILE_NOT_FOUND || systemError == ERROR_PATH_NOT_FOUND ||
           systemError == ERROR_DIRECTORY;
}

std::u16string SystemReason(int systemError) { return win32::SystemReason(static_cast<DWORD>(systemError)); }

}  // namespace platform
