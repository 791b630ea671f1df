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

// Terminal dialogs reading answers from `input` and writing prompts to `output` (file descriptors).
std::unique_ptr<Dialogs> MakeTerminalDialogsOn(int input, int output);

}  // namespace platform::posix
