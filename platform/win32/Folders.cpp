// Folders held open for writing below them. Each folder on the way is opened as itself (a reparse
// point, a junction or a link, is refused, not followed) and stays open without sharing deletion:
// while it is held nobody can rename it, remove it or put something else in its place, and the system
// renames no folder above one that is open, so the names the calls use below it lead where they led
// when it was opened.
#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

namespace platform {

namespace {

// Opens `path` as a folder, following a reparse point in its place only when asked to; null on
// failure, with `failure` saying why.
HANDLE OpenHeld(const std::u16string& path, bool followLink, DescendFailure& failure) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE h = CreateFileW(win32::P(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        failure.Error = static_cast<int>(GetLastError());
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(h, &info);
    const DWORD attributes = known ? info.dwFileAttributes : 0;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return h;
    failure.Link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    failure.Error = known ? ERROR_DIRECTORY : static_cast<int>(GetLastError());
    CloseHandle(h);
    return nullptr;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

FolderHandle::~FolderHandle() {
    if (handle_) CloseHandle(handle_);
}

std::unique_ptr<FolderHandle> FolderHandle::Open(const std::u16string& path, bool followLink,
                                                 DescendFailure& failure) {
    failure = {};
    if (!win32::UsablePath(path) || path.empty()) {
        failure.Error = ERROR_INVALID_NAME;
        return nullptr;
    }
    const HANDLE h = OpenHeld(path, followLink, failure);
    if (!h) return nullptr;
    std::unique_ptr<FolderHandle> folder(new FolderHandle);
    folder->handle_ = h;
    folder->path_ = IsSeparator(path.back()) ? path : path + u'\\';
    return folder;
}

std::unique_ptr<FolderHandle> FolderHandle::Descend(const std::u16string& relative, bool create,
                                                    std::vector<FolderId>* made, DescendFailure& failure) const {
    failure = {};
    std::unique_ptr<FolderHandle> folder(new FolderHandle);
    folder->path_ = path_;
    // Each folder on the way stays open until the one below it is.
    std::u16string reached;
    for (size_t start = 0; start <= relative.size();) {
        size_t end = start;
        while (end < relative.size() && !IsSeparator(relative[end])) ++end;
        const std::u16string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == u".") continue;
        reached += (reached.empty() ? u"" : u"\\") + part;
        folder->path_ += part + u'\\';
        if (!win32::UsablePath(part)) {
            failure = {reached, false, ERROR_INVALID_NAME};
            return nullptr;
        }
        // Another process may make the same folder meanwhile: then it is opened as found.
        const bool madeHere = create && CreateDirectoryW(win32::P(folder->path_), nullptr);
        if (create && !madeHere && GetLastError() != ERROR_ALREADY_EXISTS) {
            failure = {reached, false, static_cast<int>(GetLastError())};
            return nullptr;
        }
        const HANDLE h = OpenHeld(folder->path_, false, failure);
        if (!h) {
            failure.Part = reached;
            return nullptr;
        }
        if (folder->handle_) CloseHandle(folder->handle_);
        folder->handle_ = h;
        FolderId id;
        if (madeHere && made && folder->Identity(id)) made->push_back(id);
    }
    const HANDLE self = GetCurrentProcess();
    if (!folder->handle_ && !DuplicateHandle(self, handle_, self, &folder->handle_, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        failure.Error = static_cast<int>(GetLastError());
        return nullptr;
    }
    return folder;
}

bool FolderHandle::Fits(const std::u16string& relative) const {
    size_t part = 0;
    for (const char16_t c : relative)
        if (IsSeparator(c)) part = 0;
        else if (++part > 255) return false;
    // Paths beyond the classic limit go to the system in their extended form (win32::P), which holds
    // up to 32,767 characters.
    return win32::UsablePath(path_ + relative) && path_.size() + relative.size() < 32767;
}

NodeInfo FolderHandle::Look(const std::u16string& name) const {
    NodeInfo info;
    WIN32_FILE_ATTRIBUTE_DATA data;
    const std::u16string path = path_ + name;
    if (!win32::UsablePath(path) || !GetFileAttributesExW(win32::P(path), GetFileExInfoStandard, &data)) return info;
    info.Kind = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? NodeKind::Link
              : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)   ? NodeKind::Folder
                                                                      : NodeKind::File;
    info.Attr = win32::AttributesOf(data.dwFileAttributes);
    info.Size = int64_t(uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
    info.DosTime = win32::DosTimeOf(data.ftLastWriteTime);
    return info;
}

bool FolderHandle::Identity(FolderId& id) const {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle_, &info)) return false;
    id.Device = info.dwVolumeSerialNumber;
    id.Inode = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

FolderHandle::Trust FolderHandle::Trusted() const { return Trust::Own; }

// A file under a hidden name the system deletes with its last handle, unless Publish names it.
std::unique_ptr<FileStream> FolderHandle::CreateUnnamed() const { return FileStream::CreateUnnamed(path_); }

std::unique_ptr<FileStream> FolderHandle::CreateUnique(const std::u16string& prefix) const {
    return FileStream::CreateUnique(path_, prefix);
}

bool FolderHandle::Publish(FileStream& file, const std::u16string& name) const {
    return win32::UsablePath(path_ + name) && file.Publish(path_ + name);
}

bool FolderHandle::Rename(const std::u16string& from, const std::u16string& to) const {
    const std::u16string a = path_ + from;
    const std::u16string b = path_ + to;
    return win32::UsablePath(a) && win32::UsablePath(b) &&
           MoveFileExW(win32::P(a), win32::P(b), MOVEFILE_REPLACE_EXISTING);
}

bool FolderHandle::Remove(const std::u16string& name) const {
    const std::u16string path = path_ + name;
    if (!win32::UsablePath(path)) return false;
    if (DeleteFileW(win32::P(path))) return true;
    SetFileAttributesW(win32::P(path), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(win32::P(path));
}

// By name: the folder is held, so the name leads to it.
bool FolderHandle::SetAttributes(uint32_t attributes) const { return WriteAttributes(path_, attributes); }
bool FolderHandle::SetTime(std::time_t t) const { return SetFileTime(path_, t); }
bool FolderHandle::SetDosTime(uint32_t dosTime) const { return SetFileDosTime(path_, dosTime); }

bool FolderHandle::MakeLink(const std::u16string&, const std::string&, std::time_t) const { return false; }

}  // namespace platform
