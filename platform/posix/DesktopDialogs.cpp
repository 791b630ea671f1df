// Without a terminal, on a desktop (an executable started from a file manager): the password is asked
// in the desktop's own dialog program, zenity or kdialog, where one is installed. Every other question
// goes to the dialogs given (the non-interactive policy).
#include "platform/Platform.h"
#include "platform/posix/PosixSupport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::posix {

namespace {

// The program's path along PATH, or empty.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder[0] != '/') continue;   // only absolute folders: never the current one
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

class DesktopDialogs : public Dialogs {
public:
    DesktopDialogs(std::unique_ptr<Dialogs> others, std::string program, bool kde)
        : others_(std::move(others)), program_(std::move(program)), kde_(kde) {}

    Button MessageBox(const std::u16string& text, MessageKind kind, uint32_t buttons) override {
        return others_->MessageBox(text, kind, buttons);
    }

    // The program writes the password and a newline on its output and ends with 0; anything else is a
    // cancel. The caption goes in as the window's title, which neither program reads as markup.
    bool PasswordPrompt(const std::u16string& caption, const std::u16string& prompt, std::u16string& value) override {
        const std::string title = Utf16ToUtf8(caption);
        const std::string text = Utf16ToUtf8(prompt);
        std::vector<std::string> args = kde_ ? std::vector<std::string>{program_, "--title", title, "--password", text}
                                             : std::vector<std::string>{program_, "--entry", "--hide-text", "--title", title,
                                                                        "--text", text};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        pid_t child = -1;
        const int spawned = posix_spawn(&child, program_.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string answer;
        char buffer[256];
        for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (answer.size() < 4096) answer.append(buffer, static_cast<size_t>(n));
        }
        WipeMemory(buffer, sizeof buffer);
        close(out[0]);
        int status = -1;
        while (spawned == 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        const bool ok = spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ok) {
            if (!answer.empty() && answer.back() == '\n') answer.pop_back();
            value = Utf8ToUtf16(answer);
        }
        WipeText(answer);
        return ok;
    }

private:
    std::unique_ptr<Dialogs> others_;
    std::string program_;
    bool kde_;
};

}  // namespace

std::unique_ptr<Dialogs> MakeDesktopDialogsOr(std::unique_ptr<Dialogs> others) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return others;
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const bool kdeDesktop = desktop && std::strstr(desktop, "KDE");
    for (const bool kde : {kdeDesktop, !kdeDesktop}) {
        const std::string program = FindProgram(kde ? "kdialog" : "zenity");
        if (!program.empty()) return std::make_unique<DesktopDialogs>(std::move(others), program, kde);
    }
    return others;
}

}  // namespace platform::posix
