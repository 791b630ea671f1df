// Running an installer's program: started in its folder, in this process's group so that a Ctrl-C at
// the terminal reaches it, waited for, and, when asked, everything it started in the group waited for
// as well. This process becomes a subreaper for that: what the program leaves running is handed to it
// rather than to init when the program ends, so it can be waited for.
#include "platform/Platform.h"
#include "platform/posix/PosixSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

constexpr int Caught[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t requested = 0;
volatile std::sig_atomic_t runningPid = 0;
sigset_t caughtSet;   // those of Caught that this process catches (none it was started to ignore)

void Note(int signal, siginfo_t* info, void*) {
    requested = signal;
    // What the terminal sent went to the whole group, the program included; what was sent to this
    // process alone is passed on.
    const pid_t child = runningPid;
    if (child > 0 && info->si_code != SI_KERNEL) kill(child, signal);
}

}  // namespace

namespace posix {

std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/local/bin:/bin:/usr/bin";
    std::string candidate;
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        candidate.assign(folders, start, end - start);
        if (candidate.empty()) candidate = ".";
        candidate.append("/").append(name);
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

int Spawn(const char* path, char* const* argv, char* const* envp, const char* folder, int input, int output,
          pid_t& pid) {
    // The child tells why it could not start through this pipe; a start closes it unwritten.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    // Requests are held back from the moment the child exists until it is known here, so that each
    // is passed on; the child starts with them as this process was started.
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &caughtSet, &previous);
    pid = fork();
    if (pid == 0) {
        for (const int signal : Caught)
            if (sigismember(&caughtSet, signal)) std::signal(signal, SIG_DFL);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (input >= 0) {
            dup2(input, STDIN_FILENO);
            dup2(output >= 0 ? output : open("/dev/null", O_WRONLY), STDOUT_FILENO);
        }
        int error = 0;
        if (!folder || chdir(folder) == 0) execve(path, argv, envp);
        error = errno;
        while (write(report[1], &error, sizeof error) < 0 && errno == EINTR) {
        }
        _exit(127);
    }
    int error = pid < 0 ? errno : 0;
    close(report[1]);
    if (pid > 0) {
        runningPid = pid;
        ssize_t got = 0;
        while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        if (got == ssize_t(sizeof error)) WaitFor(pid);
        else error = 0;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    close(report[0]);
    return error;
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) {
            status = -1;
            break;
        }
    runningPid = 0;
    return status;
}

}  // namespace posix

void CatchTermination() {
    struct sigaction action {};
    action.sa_sigaction = Note;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigemptyset(&caughtSet);
    for (const int signal : Caught) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
        sigaddset(&caughtSet, signal);
    }
}

int TerminationRequested() { return requested; }

void EndByRequest(int request) {
    // Ended as the program was, without leaving a core file of this process beside it.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    signal(request, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, request);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(request);
    _exit(128 + request);
}

ProgramEnd RunProgram(const ProgramStart& start) {
    ProgramEnd end;
    std::string path = Utf16ToUtf8(start.Program);
    if (path.find('/') == std::string::npos) path = posix::FindOnPath(path);
    if (path.empty()) {
        end.Error = ENOENT;
        return end;
    }
    // The program's words, behind the shell's name for a script without a "#!" line (run by the shell,
    // as execvp does).
    std::vector<std::string> words{"/bin/sh", path};
    for (const std::u16string& argument : start.Arguments) words.push_back(Utf16ToUtf8(argument));
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string assignment = Utf16ToUtf8(start.VariableName + u"=" + start.VariableValue);
    const size_t nameSize = assignment.find('=') + 1;
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, assignment.c_str(), nameSize) != 0) envp.push_back(*e);
    envp.push_back(const_cast<char*>(assignment.c_str()));
    envp.push_back(nullptr);
    const std::string folder = Utf16ToUtf8(start.Folder);
    if (start.WaitForGroup) prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    pid_t pid = 0;
    end.Error = posix::Spawn(argv[1], argv.data() + 1, envp.data(), folder.c_str(), -1, -1, pid);
    if (end.Error == ENOEXEC) end.Error = posix::Spawn(argv[0], argv.data(), envp.data(), folder.c_str(), -1, -1, pid);
    if (end.Error != 0) return end;
    const int status = posix::WaitFor(pid);
    if (WIFSIGNALED(status)) end.Signal = WTERMSIG(status);
    else end.Status = WEXITSTATUS(status);
    if (start.WaitForGroup) {
        // Whatever of the group is left has become this process's child by now (the subreaper), and
        // each of them ends before this goes on.
        const pid_t group = getpgrp();
        int ignored = 0;
        while (waitpid(-group, &ignored, 0) > 0 || errno == EINTR) {
        }
    }
    return end;
}

}  // namespace platform
