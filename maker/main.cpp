// The maker: without arguments the window, with arguments the command line.
#include <cstdio>
#include <string>
#include <vector>

#include "maker/CommandLine.h"
#include "platform/Platform.h"
#if defined(SELFPACK_HAS_WINDOW)
#include "maker/MainWindow.h"
#endif

int main(int argc, char** argv) {
    platform::RestrictLibrarySearch();
    std::vector<std::string> args = platform::ProgramArguments(argc, argv);
    std::vector<char*> argp;
    // argp points into the strings args owns, so args must outlive both calls below; the trailing
    // null keeps argv's usual end marker.
    for (std::string& arg : args) argp.push_back(arg.data());
    argp.push_back(nullptr);
    const int count = static_cast<int>(args.size());
    // Even one argument chooses the command line; the program name alone opens the window.
    if (count > 1) {
        platform::ConnectStandardStreams();
        return maker::RunCommandLine(count, argp.data());
    }
#if defined(SELFPACK_HAS_WINDOW)
    return maker::RunMainWindow(count, argp.data());
#else
    // Exit status 2 when this build has no window to open.
    std::fputs("selfpack: this build has no window; see 'selfpack --help'\n", stderr);
    return 2;
#endif
}
