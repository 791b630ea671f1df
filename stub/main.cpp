// The self-extracting stub: the program in front of every archive the maker builds.
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/Corvane.h"
#include "platform/Platform.h"
#include "stub/OwnPath.h"
#include "stub/StubMain.h"
#include "stub/StubOptions.h"

int main(int argc, char** argv) {
    platform::RestrictLibrarySearch();
    const bool console = platform::ConnectStandardStreams();
    const std::vector<std::string> given = platform::ProgramArguments(argc, argv);
    std::vector<std::u16string> args;
    for (size_t i = 1; i < given.size(); ++i) args.push_back(platform::Utf8ToUtf16(given[i]));
    // A shell without PATH searches these folders.
    const char* search = std::getenv("PATH");
    const std::u16string self =
        stub::OwnPath(platform::ExecutablePath(), given.empty() ? u"" : platform::Utf8ToUtf16(given[0]),
                      platform::Utf8ToUtf16(search ? search : "/usr/local/bin:/bin:/usr/bin"));
    // Questions and reports on the terminal start with the executable's name.
    platform::SetProgramName(DisplayName(FileNamePart(self)));
    stub::TStubOptions options = stub::ParseStubOptions(args);
    options.Windowed = !console;
    return stub::RunStub(self, options);
}
