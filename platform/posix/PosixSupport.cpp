/*
 * Converts between the layer's UTF-16 names and error codes and what the POSIX calls take, and
 * reaches paths of any length. PathAt opens the folders in front of a long path a stretch at a
 * time, holding at most one descriptor, and keeps the last component for an *at call.
 * StatAnyLength and OpenAnyLength build one, hand back its walk error through errno, and otherwise
 * act on its folder and name. Umask and UniqueTail keep process-wide state made on first use.
 */
#include "platform/posix/PosixSupport.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int LastSystemError() { return errno; }

bool IsMissingError(int systemError) { return systemError == ENOENT || systemError == ENOTDIR; }

std::u16string SystemReason(int systemError) {
    return Utf8ToUtf16(std::system_category().message(systemError));
}

}  // namespace platform

namespace platform::posix {

bool NativePath(const std::u16string& path, std::string& native) {
    if (path.find(u'\0') != std::u16string::npos) return false;
    native = Utf16ToUtf8(path);
    return true;
}

FileError MakeFileError(const char16_t* action, const std::u16string& name, int error) {
    return FileError(std::u16string(action) + u" \"" + name + u"\". " + SystemReason(error), error);
}

// The kind comes first (folder, file or link, else a system file), then read-only when the owner
// lacks write permission, then hidden for a last component such as ".b" in "/a/.b/", where
// trailing separators are dropped before the cut.
int32_t AttributesOf(const struct stat& st, std::string_view name) {
    uint32_t attributes = 0;
    // A symbolic link is stored as a file whose data is its text.
    if (S_ISDIR(st.st_mode)) attributes |= faDirectory;
    else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) attributes |= faArchive;
    else attributes |= faSysFile;
    if ((st.st_mode & S_IWUSR) == 0) attributes |= faReadOnly;
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    const size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.size() > 1 && name[0] == '.' && name != "..") attributes |= faHidden;
    // The raw mode sits in the upper half: 0100644 (0x81A4) gives 0x81A40000, so a regular file's
    // attributes are negative as int32_t.
    attributes |= (static_cast<uint32_t>(st.st_mode) & 0xFFFF) << 16;
    return static_cast<int32_t>(attributes);
}

mode_t Umask() {
    // The only way to read it is to set it; it is put back at once, before any file is made.
    static const mode_t mask = [] {
        const mode_t current = umask(022);
        umask(current);
        return current;
    }();
    return mask;
}

std::string UniqueTail() {
    static std::atomic<uint64_t> counter{0};
    static const uint64_t seed = static_cast<uint64_t>(getpid()) << 32 ^ static_cast<uint64_t>(time(nullptr));
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Each call advances the counter, and multiplying by an odd constant spreads neighbouring
    // counts over all bits; eight base-62 digits use less than 2^48 of them.
    uint64_t tail = (seed + ++counter) * 0x9E3779B97F4A7C15ull;
    std::string name;
    for (int i = 0; i < 8; ++i, tail /= 62) name += digits[tail % 62];
    return name;
}

bool SetModifiedTime(int fd, const struct timespec& t) {
    // UTIME_OMIT in the first slot keeps the access time.
    const struct timespec times[2] = {{0, UTIME_OMIT}, t};
    return futimens(fd, times) == 0;
}

}  // namespace platform::posix

namespace platform::posix {

namespace {

// The longest stretch of a path handed to one call: the system refuses PATH_MAX bytes and more.
constexpr size_t StretchLimit = PATH_MAX - 1;

// Only an interrupted open is repeated; every other failure is returned with errno.
int OpenRetrying(int folder, const char* name, int flags, mode_t mode) {
    int fd = -1;
    do {
        fd = openat(folder, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

PathAt::PathAt(const std::string& native) : folder_(AT_FDCWD), name_(native) {
    // A short path keeps AT_FDCWD with the whole path as its name.
    if (native.size() <= StretchLimit) return;
    // The last component (a trailing separator stays with it) is what the caller acts on; the folders
    // in front of it are opened here.
    size_t end = native.size();
    while (end > 1 && native[end - 1] == '/') --end;
    // The search starts before trailing separators, so "/a/b/" keeps "b/" as its name; a path with
    // no separator there is one over-long component.
    const size_t cut = native.rfind('/', end - 1);
    if (cut == std::string::npos) {
        error_ = ENAMETOOLONG;
        return;
    }
    name_ = native.substr(cut + 1);
    std::string_view rest(native.data(), cut);
    int folder = AT_FDCWD;
    // An absolute path starts from "/", so each later stretch is relative.
    if (native[0] == '/') {
        folder = OpenRetrying(AT_FDCWD, "/", O_PATH | O_DIRECTORY, 0);
        if (folder < 0) {
            error_ = errno;
            return;
        }
        while (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
    }
    while (!rest.empty()) {
        size_t take = rest.size();
        if (take > StretchLimit) {
            // The stretch ends at a separator within the limit; a single folder name longer than
            // that cannot be taken.
            take = rest.rfind('/', StretchLimit);
            if (take == std::string_view::npos || take == 0) {
                error_ = ENAMETOOLONG;
                break;
            }
        }
        const std::string stretch(rest.substr(0, take));
        const int next = OpenRetrying(folder, stretch.c_str(), O_PATH | O_DIRECTORY, 0);
        if (next < 0) error_ = errno;
        // The previous folder closes once the next is tried, so at most one descriptor is held.
        if (folder != AT_FDCWD) close(folder);
        folder = next;
        if (next < 0) break;
        rest.remove_prefix(take);
        while (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
    }
    // On failure no descriptor is kept; the destructor closes only non-negative values, which
    // skips AT_FDCWD.
    if (error_ != 0) {
        if (folder >= 0 && folder != AT_FDCWD) close(folder);
        folder = AT_FDCWD;
    }
    folder_ = folder;
}

PathAt::~PathAt() {
    if (folder_ >= 0) close(folder_);
}

bool StatAnyLength(const std::string& native, struct stat& st, bool followLinks) {
    const PathAt at(native);
    if (at.Error() != 0) {
        errno = at.Error();
        return false;
    }
    return fstatat(at.Folder(), at.Name(), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

int OpenAnyLength(const std::string& native, int flags, mode_t mode) {
    const PathAt at(native);
    if (at.Error() != 0) {
        errno = at.Error();
        return -1;
    }
    return OpenRetrying(at.Folder(), at.Name(), flags, mode);
}

}  // namespace platform::posix
