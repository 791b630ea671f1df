// The installer settings of a command-line build, checked against what is being packed.
#pragma once

#include <string>

#include "maker/MakerOptions.h"

namespace maker {

// The archive comment that carries the settings of Options (--run, --temp, --license, --title) for
// the executable packing Folder for the system with the executable extension Extension; empty when
// none is set. A setting that cannot work gives the problem in Problem (and an empty comment): a
// program named by a path that is not a file below Folder, or, for Linux, one nobody may execute; a
// licence that cannot be read, is empty or is not plain UTF-8 text; settings too long for a comment.
std::string InstallerComment(const TMakerOptions& Options, const std::u16string& Folder, const std::u16string& Extension,
                             std::u16string& Problem);

}  // namespace maker
