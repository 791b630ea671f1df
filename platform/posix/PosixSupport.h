// Helpers shared by the POSIX implementation of the layer; not part of the layer's interface.
#pragma once

#include "platform/Platform.h"

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform::posix {

// The bytes of a name as the file system takes them. False for a name holding U+0000: the system
// would cut the name there and act on another file.
bool NativePath(const std::u16string& path, std::string& native);

// A FileError whose message is the action, the name in double quotes, and the system's reason:
// Cannot open file "/x/y". No such file or directory
FileError MakeFileError(const char16_t* action, const std::u16string& name, int error);

// Attributes as ReadAttributes gives them, from a stat result and the path's last component.
int32_t AttributesOf(const struct stat& st, std::string_view name);

// The mode that attributes (as WriteAttributes takes them) ask for, from `current` where they carry
// no mode of their own (AttributesCarryMode false).
bool AttributesCarryMode(uint32_t attributes);
mode_t ModeForAttributes(uint32_t attributes, mode_t current);

// The first executable regular file called `name` in the folders of PATH (an empty entry is the
// current folder; without PATH, /usr/local/bin:/bin:/usr/bin), or empty.
std::string FindOnPath(const std::string& name);

// Starts the program at `path` with the arguments argv and the environment envp (both ending with a
// null), in the folder `folder` when it is given; for a dialog program (`input` a descriptor, not -1),
// with `input` as its standard input and its output going to `output` (nowhere when -1). The
// termination requests this process catches (CatchTermination) are the defaults again in the child
// and, until it ends (WaitFor), passed on to it. 0 with `pid` set, else the system's error.
int Spawn(const char* path, char* const* argv, char* const* envp, const char* folder, int input, int output,
          pid_t& pid);
// Waits for the child `pid` to end: its wait status, -1 when it cannot be waited for.
int WaitFor(pid_t pid);

// The process's umask (read once: nothing here changes it).
mode_t Umask();

// Eight letters and digits that differ from call to call and from process to process, for fresh names.
std::string UniqueTail();

// Sets the modification time of an open file or folder (the access time stays).
bool SetModifiedTime(int fd, const struct timespec& t);

// A path of any length as a folder descriptor and the rest of the path below it, for the *at calls:
// what the system takes in one piece (shorter than PATH_MAX) is left whole beside AT_FDCWD; a longer
// path has its folders opened by descriptor, a stretch at a time that the system takes, so that no
// path the file system holds is too long to reach. Folders on the way are followed as a path would be.
class PathAt {
public:
    explicit PathAt(const std::string& native);
    ~PathAt();
    PathAt(const PathAt&) = delete;
    PathAt& operator=(const PathAt&) = delete;
    int Folder() const noexcept { return folder_; }
    const char* Name() const noexcept { return name_.c_str(); }
    // 0, or why the folders on the way could not be opened (errno of the failed call).
    int Error() const noexcept { return error_; }

private:
    int folder_;
    std::string name_;
    int error_ = 0;
};

// stat or lstat of a path of any length; false with errno set.
bool StatAnyLength(const std::string& native, struct stat& st, bool followLinks);
// open of a path of any length (flags as open takes them, O_CLOEXEC added); -1 with errno set.
int OpenAnyLength(const std::string& native, int flags, mode_t mode = 0);

// Terminal dialogs reading answers from `input` and writing prompts to `output` (file descriptors).
std::unique_ptr<Dialogs> MakeTerminalDialogsOn(int input, int output);

}  // namespace platform::posix
