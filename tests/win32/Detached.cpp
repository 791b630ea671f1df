// Starts a program as a double-click in Explorer does, without standard handles or a console to
// attach to, waits for it and ends with its exit status. Under Wine, a program started from a shell
// always gets standard handles, even with the shell's closed.
//
//   detached.exe PROGRAM [ARGUMENTS...]
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t**) {
    if (argc < 2) return 125;
    // Our own command line without our own name, as the program's.
    const wchar_t* line = GetCommandLineW();
    if (*line == L'"') {
        line = std::wcschr(line + 1, L'"');
        line = line ? line + 1 : L"";
    } else {
        while (*line && *line != L' ' && *line != L'\t') ++line;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    wchar_t* commandLine = _wcsdup(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                        &process))
        return 126;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 127;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    free(commandLine);
    return static_cast<int>(status);
}
