#include "platform/Platform.h"
#include "platform/posix/PosixSupport.h"

#include <sys/stat.h>

namespace platform {

int32_t ReadAttributes(const std::u16string& path) {
    std::string native;
    struct stat st {};
    if (!posix::NativePath(path, native) || !posix::StatAnyLength(native, st, true)) return -1;
    return posix::AttributesOf(st, native);
}

namespace posix {

// An archive made on a POSIX system carries the whole mode, so its permission bits win (a script keeps
// its execute bits). Set-id and sticky bits are dropped: an archive must not hand out privileges.
// Anything else only has the read-only bit to go by: the mode there now, with the write bits taken or
// given.
bool AttributesCarryMode(uint32_t attributes) {
    const mode_t type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
    return type == S_IFREG || type == S_IFDIR;
}

mode_t ModeForAttributes(uint32_t attributes, mode_t current) {
    if (AttributesCarryMode(attributes)) return static_cast<mode_t>(attributes >> 16) & 0777;
    mode_t mode = current & 07777;
    if (attributes & faReadOnly) mode &= ~mode_t(0222);
    else mode |= S_IWUSR;
    return mode;
}

}  // namespace posix

bool WriteAttributes(const std::u16string& path, uint32_t attributes) {
    std::string native;
    if (!posix::NativePath(path, native)) return false;
    struct stat st {};
    if (!posix::AttributesCarryMode(attributes) && stat(native.c_str(), &st) != 0) return false;
    return chmod(native.c_str(), posix::ModeForAttributes(attributes, st.st_mode)) == 0;
}

}  // namespace platform
