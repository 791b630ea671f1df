// Single-call file and folder services. Each answers true or false; the reason stays with the system.
#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

#include <vector>

namespace platform {

namespace {

DWORD AttributesOrInvalid(const std::u16string& path) {
    return win32::UsablePath(path) ? GetFileAttributesW(win32::P(path)) : INVALID_FILE_ATTRIBUTES;
}

bool IdOf(HANDLE h, FolderId& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    id.Device = info.dwVolumeSerialNumber;
    id.Inode = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

HANDLE OpenForId(const std::u16string& path) {
    return CreateFileW(win32::P(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool EndsWithParent(const std::u16string& path) {
    return path.size() >= 3 && path.compare(path.size() - 2, 2, u"..") == 0 &&
           (path[path.size() - 3] == u'\\' || path[path.size() - 3] == u'/');
}

}  // namespace

bool FileExists(const std::u16string& path) {
    const DWORD attributes = AttributesOrInvalid(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::u16string& path) {
    const DWORD attributes = AttributesOrInvalid(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateFolder(const std::u16string& path) {
    return win32::UsablePath(path) && CreateDirectoryW(win32::P(path), nullptr);
}

bool RemoveFolder(const std::u16string& path) {
    return win32::UsablePath(path) && RemoveDirectoryW(win32::P(path));
}

bool DeleteFile(const std::u16string& path) { return win32::UsablePath(path) && DeleteFileW(win32::P(path)); }

bool RenameFile(const std::u16string& oldPath, const std::u16string& newPath) {
    return win32::UsablePath(oldPath) && win32::UsablePath(newPath) &&
           MoveFileExW(win32::P(oldPath), win32::P(newPath), 0);
}

bool ReplaceFile(const std::u16string& source, const std::u16string& dest) {
    return win32::UsablePath(source) && win32::UsablePath(dest) && !FolderExists(dest) &&
           MoveFileExW(win32::P(source), win32::P(dest), MOVEFILE_REPLACE_EXISTING);
}

bool CopyFile(const std::u16string& source, const std::u16string& dest, bool failIfExists) {
    if (!win32::UsablePath(source) || !win32::UsablePath(dest) || !FileExists(source)) return false;
    // Onto itself the copy would fail half-way or empty the file first; it is refused outright.
    FolderId from, to;
    if (GetFolderId(source, from) && GetFolderId(dest, to) && from == to) return false;
    if (CopyFileW(win32::P(source), win32::P(dest), failIfExists)) return true;
    return false;
}

// The identity of a folder: its volume and file index. "X\.." is resolved the way POSIX resolves it,
// physically: the parent of wherever X really leads (through a junction or a link), not the lexical
// parent, so a caller can tell a folder that is a link to somewhere else.
bool GetFolderId(const std::u16string& path, FolderId& id) {
    if (!win32::UsablePath(path) || path.empty()) return false;
    if (EndsWithParent(path)) {
        const HANDLE child = OpenForId(path.substr(0, path.size() - 3));
        if (child == INVALID_HANDLE_VALUE) return false;
        std::vector<wchar_t> buffer(32768);
        wchar_t* real = buffer.data();
        const DWORD n = GetFinalPathNameByHandleW(child, real, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        CloseHandle(child);
        if (n == 0 || n >= 32768) return false;
        std::u16string parent = win32::FromWide(real, n);
        while (!parent.empty() && parent.back() == u'\\') parent.pop_back();
        const size_t cut = parent.rfind(u'\\');
        if (cut == std::u16string::npos) return false;
        parent.resize(cut + 1);
        return GetFolderId(parent, id);
    }
    const HANDLE h = OpenForId(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = IdOf(h, id);
    CloseHandle(h);
    return ok;
}

int64_t FreeSpace(const std::u16string& path) {
    std::u16string folder = FullPath(path);
    if (folder.empty() || !win32::UsablePath(folder)) return -1;
    // A folder still to be made will be on the volume of the nearest one that exists; the call takes
    // any folder of a volume, and a network share's root too.
    while (true) {
        ULARGE_INTEGER available{};
        if (GetDiskFreeSpaceExW(win32::P(folder), &available, nullptr, nullptr))
            return available.QuadPart > static_cast<ULONGLONG>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(available.QuadPart);
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_DIRECTORY) return -1;
        while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
        const size_t slash = folder.find_last_of(u"\\/");
        if (slash == std::u16string::npos) return -1;
        folder.resize(slash + 1);
    }
}

}  // namespace platform
