// The folder an installer's program runs in, and its removal afterwards.
#include "platform/Platform.h"
#include "platform/posix/PosixSupport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

// Empties the folder open as `fd`, and closes it.
bool Empty(int fd) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        if (unlinkat(dirfd(dir), name, 0) == 0) continue;
        // A folder: opened without following a link, made the user's to change (the program may
        // have left it read-only), emptied, removed.
        const int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            ok = false;
            continue;
        }
        struct stat st {};
        if (fstat(sub, &st) == 0 && (st.st_mode & 0700) != 0700) fchmod(sub, (st.st_mode & 07777) | 0700);
        ok = Empty(sub) && ok;
        ok = unlinkat(dirfd(dir), name, AT_REMOVEDIR) == 0 && ok;
    }
    closedir(dir);
    return ok;
}

}  // namespace

std::u16string CreateRunFolder(std::u16string& skipped) {
    skipped.clear();
    std::string cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') cache = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) cache.append(home).append("/.cache");
    const char* const candidates[] = {std::getenv("TMPDIR"), "/tmp", "/var/tmp", cache.c_str()};
    const char* previous = "";
    std::string folder;
    for (const char* candidate : candidates) {
        // A TMPDIR of /tmp is tried once.
        if (!candidate || !*candidate || std::strcmp(candidate, previous) == 0) continue;
        previous = candidate;
        // The user's cache may not be there yet; it is the user's alone.
        if (candidate == cache.c_str()) mkdir(candidate, 0700);
        folder.assign(candidate).append("/selfpack-XXXXXX");
        struct statvfs fs {};
        const int error = statvfs(candidate, &fs) == 0 && (fs.f_flag & ST_NOEXEC) ? 0 : mkdtemp(folder.data()) ? -1 : errno;
        if (error < 0) return Utf8ToUtf16(folder);
        skipped.append(u"  ").append(Utf8ToUtf16(candidate));
        if (error == 0) skipped.append(u" is mounted noexec: programs cannot run there\n");
        else skipped.append(u": ").append(SystemReason(error)).append(u"\n");
    }
    throw FileError(u"No folder to unpack into where programs may run:\n" + skipped, ENOENT);
}

bool RemoveTree(const std::u16string& path) {
    std::string native;
    if (!posix::NativePath(path, native)) return false;
    const int fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return unlink(native.c_str()) == 0;
    const bool emptied = Empty(fd);
    return rmdir(native.c_str()) == 0 && emptied;
}

}  // namespace platform
