/*
 * Tells whether each standard stream is a terminal; the user can be asked only when both stdin and
 * stderr are.
 */
#include "platform/Platform.h"

#include <unistd.h>

namespace platform {

bool StdInIsTerminal() { return isatty(STDIN_FILENO) == 1; }
bool StdOutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool StdErrIsTerminal() { return isatty(STDERR_FILENO) == 1; }
bool UserCanBeAsked() { return isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1; }

}  // namespace platform
