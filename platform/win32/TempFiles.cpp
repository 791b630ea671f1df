#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

#include <algorithm>
#include <vector>

namespace platform {

// The system's temporary path, cut at the first NUL, with one trailing separator.
std::u16string TempFolder() {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    const DWORD n = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0 || n > buffer.size()) throw win32::MakeFileError(u"Cannot use temporary folder", u"", GetLastError());
    std::u16string folder = win32::FromWide(buffer.data());
    if (folder.empty() || folder.back() != u'\\') folder += u'\\';
    return folder;
}

void ReleaseTempFolder() {}

bool IsOwnFile(const std::u16string&) { return true; }

// GetTempFileNameW takes the first three characters of the prefix and makes the file at once.
std::u16string CreateTempFile(const std::u16string& folder, const std::u16string& prefix) {
    const std::u16string in = folder.empty() ? u"." : folder;
    wchar_t name[MAX_PATH + 1];
    if (!win32::UsablePath(in) || !win32::UsablePath(prefix) || !GetTempFileNameW(win32::W(in), win32::W(prefix), 0, name))
        throw win32::MakeFileError(u"Cannot create file", in + u"\\" + prefix, GetLastError());
    return win32::FromWide(name);
}

// The name is opened as itself: a junction or a symbolic link planted there is refused, not followed.
// The permission bits have no meaning here.
void WriteFileNoFollow(const std::u16string& path, const void* data, size_t size, uint32_t) {
    if (!win32::UsablePath(path)) throw win32::MakeFileError(u"Cannot create file", path, ERROR_INVALID_NAME);
    const HANDLE h = CreateFileW(win32::P(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw win32::MakeFileError(u"Cannot create file", path, GetLastError());
    BY_HANDLE_FILE_INFORMATION info;
    DWORD error = 0;
    if (!GetFileInformationByHandle(h, &info)) error = GetLastError();
    else if (GetFileType(h) != FILE_TYPE_DISK ||
             (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        error = ERROR_INVALID_NAME;
    else if (!SetEndOfFile(h)) error = GetLastError();
    if (error != 0) {
        CloseHandle(h);
        throw win32::MakeFileError(u"Cannot create file", path, error);
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size && error == 0) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, size_t(1) << 30));
        if (!WriteFile(h, bytes + done, chunk, &n, nullptr)) error = GetLastError();
        else if (n == 0) error = ERROR_DISK_FULL;
        done += n;
    }
    if (!CloseHandle(h) && error == 0) error = GetLastError();
    if (error != 0) {
        // A cut-off file under the fixed name would pass for the whole one later.
        DeleteFileW(win32::P(path));
        throw win32::MakeFileError(u"Cannot write file", path, error);
    }
}

}  // namespace platform
