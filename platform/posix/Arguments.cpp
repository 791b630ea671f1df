#include "platform/Platform.h"

namespace platform {

// The bytes as the shell handed them over; names on POSIX are bytes, taken as UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace platform
