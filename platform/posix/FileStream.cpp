// File streams over POSIX descriptors. Sharing modes have no mandatory counterpart here; they become
// non-blocking advisory locks (flock) that every process of this project takes, so two of them see each
// other's sharing the way the desktop programs do.
#include "platform/Platform.h"
#include "platform/posix/PosixSupport.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <memory>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(sizeof(off_t) == 8, "file streams need 64-bit offsets");

namespace platform {

namespace {

// The lock a share word asks for: 0 for none, else LOCK_SH or LOCK_EX; -1 for an unknown word.
int LockForShare(uint16_t share) {
    switch (share) {
        case fmShareDenyNone: return 0;
        case fmShareDenyWrite: return LOCK_SH;
        case fmShareCompat:
        case fmShareExclusive:
        case fmShareDenyRead: return LOCK_EX;
        default: return -1;
    }
}

// A lock held by another open of the file fails like a sharing violation. File systems that cannot
// lock at all (some network ones) do not stop the open: there is nothing to share with there.
int TakeLock(int fd, int lock) {
    if (lock == 0) return 0;
    while (flock(fd, lock | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return EWOULDBLOCK;
        return 0;
    }
    return 0;
}

const char16_t* const inUse = u"The file is in use by another process";

}  // namespace

FileStream::FileStream(const std::u16string& fileName, uint16_t mode, bool followLinks) : fileName_(fileName) {
    const bool create = (mode & fmCreate) == fmCreate;
    const char16_t* action = create ? u"Cannot create file" : u"Cannot open file";
    std::string path;
    if (!posix::NativePath(fileName, path)) throw posix::MakeFileError(action, fileName, EINVAL);

    const uint16_t access = mode & 0x0003;
    const int lock = LockForShare(mode & 0x00F0);
    if (lock < 0 || (!create && access == 3)) throw posix::MakeFileError(action, fileName, EINVAL);

    int flags = O_CLOEXEC | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW);
    if (create) flags |= O_RDWR | O_CREAT;
    else flags |= access == fmOpenRead ? O_RDONLY : access == fmOpenWrite ? O_WRONLY : O_RDWR;
    // Without O_NONBLOCK, opening a FIFO would wait for a peer that may never come; the flag is
    // dropped again once the file is open.
    // openat rather than open: some C libraries follow an open with O_CLOEXEC by a second call that
    // sets the flag again, for kernels older than any this runs on. A path too long for one call is
    // reached folder by folder.
    const int fd = posix::OpenAnyLength(path, flags | O_NONBLOCK, 0666);
    if (fd < 0) throw posix::MakeFileError(action, fileName, errno);

    const auto fail = [&](int error) {
        close(fd);
        return posix::MakeFileError(action, fileName, error);
    };
    struct stat st {};
    if (fstat(fd, &st) != 0) throw fail(errno);
    if (S_ISDIR(st.st_mode)) throw fail(EISDIR);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    if (TakeLock(fd, lock) != 0) {
        close(fd);
        throw FileError(std::u16string(action) + u" \"" + fileName + u"\". " + inUse, EWOULDBLOCK);
    }
    // Truncate only once the lock is ours: cutting first would destroy a file someone else holds.
    if (create && S_ISREG(st.st_mode) && st.st_size != 0 && ftruncate(fd, 0) != 0) throw fail(errno);
    handle_ = fd;
    positional_ = S_ISREG(st.st_mode);
    // A file opened only to be read is read as it was when opened: its directory was read then. Should
    // another program cut it short meanwhile, reads come up short, which the readers take as damage.
    if (positional_ && !create && access == fmOpenRead) knownSize_ = st.st_size;
}

// A file this program has just created under a fresh name: regular, and at its start.
FileStream::FileStream(Adopt, std::u16string fileName, Handle handle)
    : fileName_(std::move(fileName)), handle_(handle), positional_(true) {}

std::unique_ptr<FileStream> FileStream::CreateUnique(const std::u16string& folder, const std::u16string& prefix) {
    std::u16string stem = folder;
    if (!stem.empty() && stem.back() != PathDelim) stem += PathDelim;
    stem += prefix;
    std::string native;
    if (!posix::NativePath(stem, native)) throw posix::MakeFileError(u"Cannot create file", stem, EINVAL);
    // Not mkstemp: its file is private (0600), where an extracted file must get the permissions of
    // any new file (0666 less the umask) unless the archive says otherwise.
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        const std::string name = native + posix::UniqueTail();
        int fd = -1;
        do {
            fd = openat(AT_FDCWD, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return std::unique_ptr<FileStream>(new FileStream(Adopt{}, Utf8ToUtf16(name), fd));
        error = errno;
    }
    throw posix::MakeFileError(u"Cannot create file", stem, error);
}

namespace {

bool SetModeOf(int fd, uint32_t attributes) {
    struct stat st {};
    if (!posix::AttributesCarryMode(attributes) && fstat(fd, &st) != 0) return false;
    return fchmod(fd, posix::ModeForAttributes(attributes, st.st_mode) & ~posix::Umask()) == 0;
}

}  // namespace

bool FileStream::SetTime(std::time_t t) { return posix::SetModifiedTime(handle_, {t, 0}); }

bool FileStream::SetDosTime(uint32_t dosTime) {
    const std::time_t t = DosTimeToTime(dosTime);
    return t != -1 && posix::SetModifiedTime(handle_, {t, 0});
}

bool FileStream::SetAttributes(uint32_t attributes) { return SetModeOf(handle_, attributes); }

bool FileStream::MakeExecutable() {
    struct stat st {};
    if (fstat(handle_, &st) != 0) return false;
    return fchmod(handle_, (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2)) == 0;
}

FileStream::~FileStream() {
    if (handle_ >= 0) close(handle_);
}

// Fills the whole request unless the end comes first, so a short count always means the end.
size_t FileStream::Read(void* buffer, size_t count) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        const size_t chunk = std::min<size_t>(count - done, SSIZE_MAX);
        const ssize_t n = positional_ ? pread(handle_, bytes + done, chunk, position_) : read(handle_, bytes + done, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw posix::MakeFileError(u"Cannot read file", fileName_, errno);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
        position_ += n;
    }
    return done;
}

// A full device is not an exception: the short count lets the engine ask what to do about it.
size_t FileStream::Write(const void* buffer, size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        const size_t chunk = std::min<size_t>(count - done, SSIZE_MAX);
        const ssize_t n =
                positional_ ? pwrite(handle_, bytes + done, chunk, position_) : write(handle_, bytes + done, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
            throw posix::MakeFileError(u"Cannot write file", fileName_, errno);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
        position_ += n;
    }
    return done;
}

int64_t FileStream::Seek(int64_t offset, SeekOrigin origin) {
    if (positional_) {
        // As the system would: any place at or after the start, even past the end.
        int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? position_ : Size();
        int64_t position = 0;
        if (__builtin_add_overflow(base, offset, &position) || position < 0)
            throw posix::MakeFileError(u"Cannot seek in file", fileName_, EINVAL);
        return position_ = position;
    }
    const int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    const off_t position = lseek(handle_, offset, whence);
    if (position < 0) throw posix::MakeFileError(u"Cannot seek in file", fileName_, errno);
    return position;
}

void FileStream::SetSize(int64_t size) {
    if (size < 0) throw posix::MakeFileError(u"Cannot set the size of file", fileName_, EINVAL);
    const int64_t position = Position();
    int result = 0;
    do {
        result = ftruncate(handle_, size);
    } while (result != 0 && errno == EINTR);
    if (result != 0) throw posix::MakeFileError(u"Cannot set the size of file", fileName_, errno);
    if (position > size) Seek(size, SeekOrigin::Begin);
}

int64_t FileStream::Size() {
    if (knownSize_ >= 0) return knownSize_;
    struct stat st {};
    if (fstat(handle_, &st) != 0) throw posix::MakeFileError(u"Cannot read file", fileName_, errno);
    // A pipe or device has no size of its own; ask the position machinery as any stream would.
    if (!S_ISREG(st.st_mode)) return Stream::Size();
    return st.st_size;
}

uint64_t FileStream::ChangeStamp() {
    struct stat st {};
    if (fstat(handle_, &st) != 0) return 0;
    uint64_t stamp = 0xcbf29ce484222325ull;
    for (const uint64_t part : {uint64_t(st.st_size), uint64_t(st.st_mtim.tv_sec), uint64_t(st.st_mtim.tv_nsec),
                                uint64_t(st.st_ctim.tv_sec), uint64_t(st.st_ctim.tv_nsec)})
        stamp = (stamp ^ part) * 0x100000001b3ull;
    return stamp == 0 ? 1 : stamp;
}

void FileStream::Flush() {
    if (fsync(handle_) == 0) return;
    // Pipes and devices cannot be synchronised; there is nothing of theirs to lose.
    if (errno == EINVAL || errno == EROFS) return;
    throw posix::MakeFileError(u"Cannot flush file", fileName_, errno);
}

}  // namespace platform
