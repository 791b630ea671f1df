// Without a terminal, on a desktop (an executable started from a file manager): the password is asked
// in the desktop's own dialog program, zenity or kdialog, where one is installed. Every other question
// goes to the dialogs given (the non-interactive policy).
#include "platform/Platform.h"
#include "platform/posix/PosixSupport.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <fcntl.h>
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
        const char* const zenity[] = {program_.c_str(), "--entry", "--hide-text", "--title", title.c_str(),
                                      "--text", text.c_str(), nullptr};
        const char* const kdialog[] = {program_.c_str(), "--title", title.c_str(), "--password", text.c_str(), nullptr};
        int out[2];
        if (pipe(out) != 0) return false;
        const pid_t child = fork();
        if (child == 0) {
            // The program's input is nothing, its output the pipe.
            const int none = open("/dev/null", O_RDONLY);
            if (none < 0 || dup2(none, STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0) _exit(127);
            close(out[0]);
            execve(program_.c_str(), const_cast<char* const*>(kde_ ? kdialog : zenity), environ);
            _exit(127);
        }
        close(out[1]);
        std::string answer;
        char buffer[256];
        for (ssize_t n; child > 0 && (n = read(out[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (answer.size() < 4096) answer.append(buffer, static_cast<size_t>(n));
        }
        WipeMemory(buffer, sizeof buffer);
        close(out[0]);
        int status = -1;
        while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        const bool ok = child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    const bool kdeDesktop = desktop && std::string_view(desktop).find("KDE") != std::string_view::npos;
    for (const bool kde : {kdeDesktop, !kdeDesktop}) {
        const std::string program = FindProgram(kde ? "kdialog" : "zenity");
        if (!program.empty()) return std::make_unique<DesktopDialogs>(std::move(others), program, kde);
    }
    return others;
}

}  // namespace platform::posix
