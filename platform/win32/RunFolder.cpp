// The folder an installer's program runs in, and its removal afterwards.
#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

namespace platform {

// A new folder in the user's own temporary folder, whose permissions it takes: the user's alone.
std::u16string CreateRunFolder(std::u16string& skipped) {
    skipped.clear();
    const std::u16string base = TempFolder();
    DWORD error = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 16 && error == ERROR_ALREADY_EXISTS; ++attempt) {
        std::u16string path = base + u"selfpack-";
        for (uint64_t key = RandomKey(), i = 0; i < 8; ++i, key >>= 4) path += u"0123456789abcdef"[key & 15];
        if (CreateDirectoryW(win32::W(path), nullptr)) return path;
        error = GetLastError();
    }
    throw win32::MakeFileError(u"Cannot create folder", base + u"selfpack-", error);
}

// A junction or a symbolic link is removed as itself; what it leads to is never listed.
bool RemoveTree(const std::u16string& path) {
    bool ok = true;
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW(win32::W(path + u"\\*"), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::u16string name = win32::FromWide(found.cFileName);
            if (name == u"." || name == u"..") continue;
            const std::u16string full = path + u"\\" + name;
            const DWORD attributes = found.dwFileAttributes;
            if (attributes & FILE_ATTRIBUTE_READONLY)
                SetFileAttributesW(win32::W(full), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
                ok = RemoveTree(full) && ok;
            else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
                ok = RemoveDirectoryW(win32::W(full)) && ok;
            else
                ok = DeleteFileW(win32::W(full)) && ok;
        } while (FindNextFileW(h, &found));
        ::FindClose(h);
    }
    return RemoveDirectoryW(win32::W(path)) && ok;
}

}  // namespace platform
