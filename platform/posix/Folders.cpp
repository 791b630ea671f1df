// Folders held open for writing below them. Every call works relative to the folder's descriptor and
// never follows a symbolic link below it: a check about a name holds only as long as the descriptor
// it was made on, so none is made by path and then trusted.
#include "platform/Platform.h"
#include "platform/posix/PosixSupport.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// openat2 and its resolve flags, declared here: not every C library's headers have them.
#ifndef SYS_openat2
#define SYS_openat2 437
#endif
struct OpenHow {
    uint64_t flags;
    uint64_t mode;
    uint64_t resolve;
};
constexpr uint64_t ResolveNoMagicLinks = 0x02;
constexpr uint64_t ResolveNoSymlinks = 0x04;
constexpr uint64_t ResolveBeneath = 0x08;

// Cleared for good when the kernel (or a filter in front of it) refuses openat2: the component walk
// does the same work.
std::atomic<bool> haveOpenat2{true};
// Cleared for good once the system refuses files without a name, or cannot name one afterwards.
std::atomic<bool> unnamedFiles{true};

// A folder reached only to work below it: O_PATH asks for search permission alone, so a folder the
// user may pass through but not list still leads on.
constexpr int FolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

template <typename Call>
int Retry(Call call) {
    int r = -1;
    do {
        r = call();
    } while (r < 0 && errno == EINTR);
    return r;
}

bool IsLinkAt(int dir, const char* name) {
    struct stat st {};
    return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Gives the open unnamed file `fd` the name `name` in folder `dir`; 0, or the reason it could not.
int LinkUnnamed(int fd, int dir, const std::string& name) {
    // Linking the open file by its descriptor takes a privilege that ordinary users lack; its entry
    // under /proc names the same file for anyone, where /proc is mounted.
    if (linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

}  // namespace

FolderHandle::~FolderHandle() {
    if (fd_ >= 0) close(fd_);
}

std::unique_ptr<FolderHandle> FolderHandle::Open(const std::u16string& path, bool followLink,
                                                 DescendFailure& failure) {
    failure = {};
    std::string native;
    if (!posix::NativePath(path.empty() ? u"." : path, native)) {
        failure.Error = EINVAL;
        return nullptr;
    }
    // openat rather than open: some C libraries follow an open with O_CLOEXEC by a second call that
    // sets the flag again.
    const int fd = Retry([&] { return openat(AT_FDCWD, native.c_str(), FolderFlags | (followLink ? 0 : O_NOFOLLOW)); });
    if (fd < 0) {
        failure.Error = errno;
        failure.Link = !followLink && IsLinkAt(AT_FDCWD, native.c_str());
        return nullptr;
    }
    std::unique_ptr<FolderHandle> folder(new FolderHandle);
    folder->fd_ = fd;
    folder->path_ = path.empty() || path.back() == PathDelim ? path : path + PathDelim;
    return folder;
}

std::unique_ptr<FolderHandle> FolderHandle::Descend(const std::u16string& relative, bool create,
                                                    std::vector<FolderId>* made, DescendFailure& failure) const {
    failure = {};
    std::string native;
    if (!posix::NativePath(relative, native)) {
        failure.Error = EINVAL;
        return nullptr;
    }
    std::vector<std::string> parts;
    for (size_t start = 0; start <= native.size();) {
        size_t end = native.find('/', start);
        if (end == std::string::npos) end = native.size();
        std::string part = native.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    std::unique_ptr<FolderHandle> folder(new FolderHandle);
    folder->path_ = path_;
    std::string joined;
    for (const std::string& part : parts) {
        folder->path_ += Utf8ToUtf16(part) + PathDelim;
        joined += (joined.empty() ? "" : "/") + part;
    }

    // All at once where the kernel can be told to stay below the folder and follow no link; on any
    // failure the walk below finds out which component it was, and makes what is missing.
    if (parts.empty()) {
        folder->fd_ = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        if (folder->fd_ >= 0) return folder;
        failure.Error = errno;
        return nullptr;
    }
    if (haveOpenat2 && joined.size() < PATH_MAX) {
        OpenHow how{static_cast<uint64_t>(FolderFlags), 0, ResolveBeneath | ResolveNoSymlinks | ResolveNoMagicLinks};
        const int fd =
            Retry([&] { return static_cast<int>(syscall(SYS_openat2, fd_, joined.c_str(), &how, sizeof how)); });
        if (fd >= 0) {
            folder->fd_ = fd;
            return folder;
        }
        if (errno == ENOSYS || errno == EPERM || errno == E2BIG) haveOpenat2 = false;
    }

    int current = fd_;
    std::u16string reached;
    for (const std::string& part : parts) {
        reached += (reached.empty() ? u"" : std::u16string(1, PathDelim)) + Utf8ToUtf16(part);
        const auto openPart = [&] {
            return Retry([&] { return openat(current, part.c_str(), FolderFlags | O_NOFOLLOW); });
        };
        int next = openPart();
        bool madeHere = false;
        if (next < 0 && errno == ENOENT && create) {
            // Another process may make the same folder meanwhile: then it is opened as found.
            madeHere = mkdirat(current, part.c_str(), 0777) == 0;
            if (madeHere || errno == EEXIST) next = openPart();
        }
        if (next < 0) {
            failure.Error = errno;
            failure.Link = IsLinkAt(current, part.c_str());
            failure.Part = reached;
            if (current != fd_) close(current);
            return nullptr;
        }
        if (current != fd_) close(current);
        current = next;
        struct stat st {};
        if (madeHere && made && fstat(current, &st) == 0)
            made->push_back({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
    }
    folder->fd_ = current;
    return folder;
}

bool FolderHandle::Fits(const std::u16string& relative) const {
    size_t part = 0;
    for (const char16_t c : relative) {
        if (c == PathDelim) {
            part = 0;
            continue;
        }
        // The bytes the character takes in UTF-8 (a surrogate half counts for two of a pair's four,
        // and a lone one for the one byte it stands for: never less than the name will take).
        part += c < 0x80 ? 1 : c < 0x800 ? 2 : (c >= 0xDC80 && c <= 0xDCFF) ? 1 : (c >= 0xD800 && c <= 0xDFFF) ? 2 : 3;
        if (part > NAME_MAX) return false;
    }
    return true;
}

NodeInfo FolderHandle::Look(const std::u16string& name) const {
    NodeInfo info;
    std::string native;
    struct stat st {};
    if (!posix::NativePath(name, native) || fstatat(fd_, native.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return info;
    info.Kind = S_ISLNK(st.st_mode) ? NodeKind::Link
              : S_ISDIR(st.st_mode) ? NodeKind::Folder
              : S_ISREG(st.st_mode) ? NodeKind::File
                                    : NodeKind::Other;
    info.Attr = static_cast<uint32_t>(posix::AttributesOf(st, native));
    info.Size = st.st_size;
    info.DosTime = TimeToDosTime(st.st_mtime);
    info.Links = static_cast<uint32_t>(st.st_nlink);
    return info;
}

bool FolderHandle::Identity(FolderId& id) const {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return false;
    id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

FolderHandle::Trust FolderHandle::Trusted() const {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return Trust::Own;
    if (st.st_uid != geteuid() && st.st_uid != 0) return Trust::OtherOwner;
    const bool groupMayWrite = (st.st_mode & S_IWGRP) != 0 && st.st_gid != getegid();
    if ((st.st_mode & S_ISVTX) == 0 && ((st.st_mode & S_IWOTH) != 0 || groupMayWrite)) return Trust::OthersMayWrite;
    return Trust::Own;
}

std::unique_ptr<FileStream> FolderHandle::CreateUnnamed() const {
#ifdef O_TMPFILE
    if (!unnamedFiles) return nullptr;
    const int fd = Retry([&] { return openat(fd_, ".", O_RDWR | O_TMPFILE | O_CLOEXEC | O_NOCTTY, 0666); });
    if (fd >= 0) return std::unique_ptr<FileStream>(new FileStream(FileStream::Adopt{}, std::u16string(), fd));
    // Kernels and file systems without such files say so in one of these ways; any other failure
    // the caller meets again, with its message, when it names the file from the start.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) unnamedFiles = false;
#endif
    return nullptr;
}

std::unique_ptr<FileStream> FolderHandle::CreateUnique(const std::u16string& prefix) const {
    std::string stem;
    if (!posix::NativePath(prefix, stem)) throw posix::MakeFileError(u"Cannot create file", path_ + prefix, EINVAL);
    // Not mkstemp: its file is private (0600), where an extracted file must get the permissions of
    // any new file (0666 less the umask) unless the archive says otherwise.
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        const std::string name = stem + posix::UniqueTail();
        const int fd = Retry([&] {
            return openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        });
        if (fd >= 0)
            return std::unique_ptr<FileStream>(new FileStream(FileStream::Adopt{}, path_ + Utf8ToUtf16(name), fd));
        error = errno;
    }
    throw posix::MakeFileError(u"Cannot create file", path_ + prefix, error);
}

bool FolderHandle::Publish(FileStream& file, const std::u16string& name) const {
    std::string native;
    if (!file.fileName_.empty() || file.handle_ < 0 || !posix::NativePath(name, native)) return false;
    int error = LinkUnnamed(file.handle_, fd_, native);
    if (error == EEXIST) {
        // Something has the name already (a link, or a file made meanwhile): the file takes a name
        // of its own beside it and replaces it as a rename does, without following a link.
        std::string beside;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt)
            error = LinkUnnamed(file.handle_, fd_, beside = ".part-" + posix::UniqueTail());
        if (error == 0 && renameat(fd_, beside.c_str(), fd_, native.c_str()) != 0) {
            unlinkat(fd_, beside.c_str(), 0);
            return false;
        }
    }
    if (error != 0 && error != EEXIST) {
        // No way to link it: later files get their names from the start, and this one is copied into
        // a named file beside the target that then takes the target's name, with its mode and time.
        unnamedFiles = false;
        struct stat st {};
        if (fstat(file.handle_, &st) != 0) return false;
        std::unique_ptr<FileStream> copy;
        try {
            copy = CreateUnique(u".part-");
        } catch (const Exception&) {
            return false;
        }
        std::string copyName;
        posix::NativePath(copy->FileName().substr(path_.size()), copyName);
        bool ok = true;
        std::vector<uint8_t> buffer(1 << 16);
        for (off_t at = 0; ok && at < st.st_size;) {
            const ssize_t n = pread(file.handle_, buffer.data(), buffer.size(), at);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0 && copy->Write(buffer.data(), static_cast<size_t>(n)) == static_cast<size_t>(n);
            at += n > 0 ? n : 0;
        }
        ok = ok && fchmod(copy->handle_, st.st_mode & 07777) == 0 && posix::SetModifiedTime(copy->handle_, st.st_mtim) &&
             renameat(fd_, copyName.c_str(), fd_, native.c_str()) == 0;
        if (!ok) unlinkat(fd_, copyName.c_str(), 0);
        error = ok ? 0 : EIO;
    }
    if (error != 0) return false;
    file.fileName_ = path_ + name;
    return true;
}

bool FolderHandle::Rename(const std::u16string& from, const std::u16string& to) const {
    std::string a, b;
    return posix::NativePath(from, a) && posix::NativePath(to, b) && renameat(fd_, a.c_str(), fd_, b.c_str()) == 0;
}

bool FolderHandle::Remove(const std::u16string& name) const {
    std::string native;
    return posix::NativePath(name, native) && unlinkat(fd_, native.c_str(), 0) == 0;
}

bool FolderHandle::MakeLink(const std::u16string& name, const std::string& text, std::time_t t) const {
    std::string native;
    if (!posix::NativePath(name, native) || text.empty() || text.find('\0') != std::string::npos) return false;
    // Made under a fresh name and renamed into place, so that what had the name stays until the link
    // can take it.
    std::string fresh;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        fresh = ".selfpack-part-" + posix::UniqueTail();
        error = symlinkat(text.c_str(), fd_, fresh.c_str()) == 0 ? 0 : errno;
    }
    if (error != 0) return false;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {t, 0}};
    utimensat(fd_, fresh.c_str(), times, AT_SYMLINK_NOFOLLOW);
    if (renameat(fd_, fresh.c_str(), fd_, native.c_str()) != 0) {
        unlinkat(fd_, fresh.c_str(), 0);
        return false;
    }
    return true;
}

namespace {

// The folder itself, open for changing its mode and time (which a descriptor of O_PATH cannot do).
int OpenItself(int fd) { return Retry([&] { return openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }); }

}  // namespace

bool FolderHandle::SetAttributes(uint32_t attributes) const {
    const int fd = OpenItself(fd_);
    struct stat st {};
    const bool ok = fd >= 0 && fstat(fd, &st) == 0 &&
                    fchmod(fd, posix::ModeForAttributes(attributes, st.st_mode) & ~posix::Umask()) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

bool FolderHandle::SetTime(std::time_t t) const {
    const int fd = OpenItself(fd_);
    const bool ok = fd >= 0 && posix::SetModifiedTime(fd, {t, 0});
    if (fd >= 0) close(fd);
    return ok;
}

bool FolderHandle::SetDosTime(uint32_t dosTime) const {
    const std::time_t t = DosTimeToTime(dosTime);
    return t != -1 && SetTime(t);
}

}  // namespace platform
