#include "platform/posix/PosixSupport.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int LastSystemError() { return errno; }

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

int32_t AttributesOf(const struct stat& st, std::string_view name) {
    uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= faDirectory;
    else if (S_ISREG(st.st_mode)) attributes |= faArchive;
    else attributes |= faSysFile;
    if ((st.st_mode & S_IWUSR) == 0) attributes |= faReadOnly;
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    const size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.size() > 1 && name[0] == '.' && name != "..") attributes |= faHidden;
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
    uint64_t tail = (seed + ++counter) * 0x9E3779B97F4A7C15ull;
    std::string name;
    for (int i = 0; i < 8; ++i, tail /= 62) name += digits[tail % 62];
    return name;
}

bool SetModifiedTime(int fd, const struct timespec& t) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, t};
    return futimens(fd, times) == 0;
}

}  // namespace platform::posix
