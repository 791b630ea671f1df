// Running an installer's program: started suspended, put in a job of its own, then let go, so that
// everything it starts is in the job too and can be waited for. Sharing this process's console, it
// gets a Ctrl-C there itself.
#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

namespace platform {

namespace {

volatile LONG requested = 0;
HANDLE volatile runningJob = nullptr;

BOOL WINAPI OnControl(DWORD event) {
    requested = LONG(event) + 1;
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // The console is closing (or the user leaving) and takes this process with it once this returns:
    // the program ends now, and this waits while the main thread removes its folder and exits.
    if (const HANDLE job = runningJob) TerminateJobObject(job, STATUS_CONTROL_C_EXIT);
    Sleep(INFINITE);
    return TRUE;
}

// Whether a process of the job still runs. The job's count of active processes alone is not
// trusted: under Wine a process that ended can stay counted for good, and waiting on it would never
// end. Each listed process is asked instead; one that cannot be opened for another reason than
// being gone, or more processes than the list holds, count as running.
bool JobRuns(HANDLE job) {
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[63];
    } ids{};
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr))
        return GetLastError() == ERROR_MORE_DATA;
    if (ids.list.NumberOfProcessIdsInList < ids.list.NumberOfAssignedProcesses) return true;
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
        const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(ids.list.ProcessIdList[i]));
        if (!process) {
            if (GetLastError() == ERROR_INVALID_PARAMETER) continue;
            return true;
        }
        const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
        CloseHandle(process);
        if (running) return true;
    }
    return false;
}

// One argument as the C run-time's parser reads it back: in quotes when it holds a blank or a quote
// (or is empty), a quote escaped with a backslash, and backslashes doubled where they come before one.
std::u16string Quoted(const std::u16string& argument) {
    if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string::npos) return argument;
    std::u16string out = u"\"";
    size_t backslashes = 0;
    for (const char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, u'\\');
    return out + u"\"";
}

bool EndsWith(const std::u16string& text, const char16_t* tail) {
    const std::u16string t = tail;
    if (text.size() < t.size()) return false;
    for (size_t i = 0; i < t.size(); ++i) {
        char16_t c = text[text.size() - t.size() + i];
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        if (c != t[i]) return false;
    }
    return true;
}

// The command line. A batch file is read by the command interpreter, which takes no escapes: each
// argument goes in quotes, and one the interpreter would still act on (a quote, "%", "!", a line end)
// cannot be passed safely and is refused.
bool CommandLine(const ProgramStart& start, std::u16string& line) {
    if (EndsWith(start.Program, u".bat") || EndsWith(start.Program, u".cmd")) {
        wchar_t system[MAX_PATH];
        const UINT n = GetSystemDirectoryW(system, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return false;
        line = u"\"" + win32::FromWide(system) + u"\\cmd.exe\" /d /s /c \"\"" + start.Program + u"\"";
        for (const std::u16string& argument : start.Arguments) {
            if (argument.find_first_of(u"\"%!\r\n") != std::u16string::npos) return false;
            line += u" \"" + argument + u"\"";
        }
        line += u"\"";
        return true;
    }
    line = Quoted(start.Program);
    for (const std::u16string& argument : start.Arguments) line += u" " + Quoted(argument);
    return true;
}

}  // namespace

void CatchTermination() { SetConsoleCtrlHandler(OnControl, TRUE); }

int TerminationRequested() { return requested; }

void EndByRequest(int) { ExitProcess(STATUS_CONTROL_C_EXIT); }

ProgramEnd RunProgram(const ProgramStart& start) {
    ProgramEnd end;
    std::u16string line;
    if (!CommandLine(start, line) || !win32::UsablePath(line) || !win32::UsablePath(start.Folder)) {
        end.Error = ERROR_BAD_ARGUMENTS;
        return end;
    }
    if (!start.VariableName.empty())
        SetEnvironmentVariableW(win32::W(start.VariableName), win32::W(start.VariableValue));
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, const_cast<wchar_t*>(win32::W(line)), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr, win32::W(start.Folder), &startup,
                        &process)) {
        end.Error = int(GetLastError());
        if (job) CloseHandle(job);
        return end;
    }
    if (job && AssignProcessToJobObject(job, process.hProcess)) runningJob = job;
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    end.Status = int(code);
    while (start.WaitForGroup && runningJob && JobRuns(job)) Sleep(100);
    runningJob = nullptr;
    if (job) CloseHandle(job);
    return end;
}

}  // namespace platform
