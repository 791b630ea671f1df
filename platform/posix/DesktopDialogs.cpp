// Dialogs for a program started from a desktop without a terminal: the desktop's own dialog program
// shows errors and the licence and asks for passwords. Other questions get the non-interactive answers,
// and every message also goes to standard error, as it would without a desktop.
#include "platform/Platform.h"
#include "platform/posix/PosixSupport.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

class DesktopDialogs : public Dialogs {
public:
    DesktopDialogs(std::string tool, bool zenity, const std::u16string& title)
        : tool_(std::move(tool)), zenity_(zenity), title_(Utf16ToUtf8(title)), fallback_(MakeNonInteractiveDialogs()) {}

    Button MessageBox(const std::u16string& text, MessageKind kind, uint32_t buttons) override {
        const Button answer = fallback_->MessageBox(text, kind, buttons);
        if (buttons != uint32_t(Button::Ok)) return answer;
        const std::string message = Utf16ToUtf8(text);
        const bool error = kind == MessageKind::Error, warning = kind == MessageKind::Warning;
        if (zenity_)
            Run(title_, {error ? "--error" : warning ? "--warning" : "--info", "--no-markup", "--text", message.c_str()});
        else
            Run(title_, {error ? "--error" : warning ? "--sorry" : "--msgbox", message.c_str()});
        return answer;
    }

    // An entry with its text hidden (kdialog: a password box). The caption, which holds an entry's
    // name, goes in as the window's title, which neither program reads as markup. The program writes
    // the password and a newline to a pipe read here and ends with 0; any other end is a cancel.
    bool PasswordPrompt(const std::u16string& caption, const std::u16string& prompt, std::u16string& value) override {
        const std::string heading = Utf16ToUtf8(caption), text = Utf16ToUtf8(prompt);
        int output[2];
        if (pipe2(output, O_CLOEXEC) != 0) return fallback_->PasswordPrompt(caption, prompt, value);
        const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
        pid_t pid = -1;
        if (zenity_)
            pid = Start(heading, {"--entry", "--hide-text", "--text", text.c_str()}, none, output[1]);
        else
            pid = Start(heading, {"--password", text.c_str()}, none, output[1]);
        close(output[1]);
        if (none >= 0) close(none);
        std::string answer;
        char buffer[256];
        for (ssize_t n; pid > 0 && (n = read(output[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (answer.size() < 4096) answer.append(buffer, size_t(n));
        }
        WipeMemory(buffer, sizeof buffer);
        close(output[0]);
        const int status = pid > 0 ? posix::WaitFor(pid) : -1;
        const bool given = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (given) {
            if (!answer.empty() && answer.back() == '\n') answer.pop_back();
            value = Utf8ToUtf16(answer);
        }
        WipeText(answer);
        return given;
    }

    // The text in a scrolling window with "I agree" and "Cancel" (kdialog: the text, then the
    // question). The text reaches the dialog program as its standard input, from memory.
    Button AskAgreement(const std::u16string& title, const std::u16string& text) override {
        const int input = memfd_create("licence", MFD_CLOEXEC);
        const std::string bytes = Utf16ToUtf8(text), heading = Utf16ToUtf8(title);
        if (input < 0 || pwrite(input, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) {
            if (input >= 0) close(input);
            return fallback_->AskAgreement(title, text);
        }
        int status = -1;
        if (zenity_) {
            status = Run(heading, {"--text-info", "--ok-label", "I agree", "--cancel-label", "Cancel", "--width", "640",
                                   "--height", "480"}, input);
        } else {
            status = Run(heading, {"--textbox", "/dev/stdin", "640", "480"}, input);
            if (status == 0)
                status = Run(heading, {"--yes-label", "I agree", "--no-label", "Cancel", "--yesno",
                                       "Do you accept the licence?"});
        }
        close(input);
        return status == 0 ? Button::Yes : status == 1 ? Button::No : Button::None;
    }

private:
    // Starts the dialog program with its input from `input` (this program's own by default) and its
    // output to `output` (nowhere by default): its process, -1 when it could not be started.
    pid_t Start(const std::string& title, std::initializer_list<const char*> arguments, int input = STDIN_FILENO,
                int output = -1) {
        if (input < 0) return -1;
        std::vector<const char*> argv{tool_.c_str(), "--title", title.c_str()};
        argv.insert(argv.end(), arguments);
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix::Spawn(tool_.c_str(), const_cast<char* const*>(argv.data()), environ, nullptr, input, output,
                         pid) != 0)
            return -1;
        return pid;
    }

    // The dialog program's exit status, -1 when it could not be run or did not end normally.
    int Run(const std::string& title, std::initializer_list<const char*> arguments, int input = STDIN_FILENO) {
        const pid_t pid = Start(title, arguments, input);
        if (pid < 0) return -1;
        const int status = posix::WaitFor(pid);
        return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string tool_;
    bool zenity_;
    std::string title_;
    std::unique_ptr<Dialogs> fallback_;
};

}  // namespace

std::unique_ptr<Dialogs> MakeDesktopDialogs(const std::u16string& title) {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x || !*x) && (!wayland || !*wayland)) return nullptr;
    for (const char* name : {"zenity", "kdialog"})
        if (std::string tool = posix::FindOnPath(name); !tool.empty())
            return std::make_unique<DesktopDialogs>(std::move(tool), name[0] == 'z', title);
    return nullptr;
}

}  // namespace platform
