// Password-protected executables as users make and run them: the maker takes the password from the
// terminal or a file, the executable asks for it (terminal, desktop dialog program) or reads it from a
// file, lists without it, and writes nothing encrypted when no password given opens the entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "E2eSupport.h"
#include "platform/Platform.h"
#include "stub/StubMain.h"
#include "stub/StubOptions.h"
#include "support/ScriptedAnswers.h"
#include "support/TestSupport.h"

using e2e::MakerCommand;
using e2e::RunIn;
using testing_support::PathExists;
using testing_support::Quote;
using testing_support::ReadBytes;
using testing_support::ScratchDir;
using testing_support::WriteBytes;
namespace fs = std::filesystem;

namespace {

constexpr const char* Password = "Correct horse 7";

// Without a terminal, and without a desktop whose dialog program could ask instead.
const std::string NoOne = "env -u DISPLAY -u WAYLAND_DISPLAY ";

// The sample tree packed with the password in pw.txt, as Docs.run in the scratch folder.
void PackEncrypted(const ScratchDir& dir, const std::string& options = "") {
    e2e::WriteSampleTree(dir / "Docs");
    WriteBytes(dir / "pw.txt", std::string(Password) + "\n");
    std::string out, err;
    ASSERT_EQ(RunIn(dir.Path(), MakerCommand(dir.Path()) + " -q --password-file pw.txt " + options + " -o Docs.run Docs", &out, &err), 0)
        << err;
}

// Files below `root` (not folders): what an encrypted run may not leave behind.
int FilesBelow(const std::string& root) {
    int files = 0;
    if (fs::exists(root))
        for (const auto& entry : fs::recursive_directory_iterator(root)) files += entry.is_regular_file() ? 1 : 0;
    return files;
}

// Runs `command` (in `dir`) on a terminal of its own, typing the next of `answers` each time it shows
// the password prompt; its output is what the terminal showed. Returns the command's exit status.
int OnTerminal(const std::string& dir, const std::vector<std::string>& answers, const std::string& command,
               std::string& out) {
    static const char* const driver = R"(
import os, pty, select, sys, time
answers = sys.argv[3:]
pid, fd = pty.fork()
if pid == 0:
    os.chdir(sys.argv[1]); os.execvp('sh', ['sh', '-c', sys.argv[2]])
out, seen, pressed, deadline = b'', 0, 0, time.time() + 120
while time.time() < deadline:
    if select.select([fd], [], [], 0.2)[0]:
        try: data = os.read(fd, 4096)
        except OSError: break
        if not data: break
        out += data
    while out.count(b'Enter password: ') > seen:
        os.write(fd, (answers[seen] if seen < len(answers) else '').encode() + b'\n'); seen += 1
    while out.count(b'Press Enter for OK: ') > pressed:
        os.write(fd, b'\n'); pressed += 1
else:
    os.kill(pid, 9)
sys.stdout.write(out.decode('utf-8', 'replace'))
sys.exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
)";
    std::vector<std::string> args{dir, command};
    args.insert(args.end(), answers.begin(), answers.end());
    return testing_support::RunPython(driver, args, &out);
}

}  // namespace

TEST(SfxPassword, PasswordFileOnBothSidesListingNeedsNoneAndPeersOpenIt) {
    ScratchDir dir;
    PackEncrypted(dir);
    std::string out, err;
    ASSERT_EQ(RunIn(dir.Path(), "./Docs.run --list < /dev/null", &out, &err), 0) << err;
    EXPECT_NE(out.find("readme.txt  (encrypted)"), std::string::npos) << out;
    EXPECT_NE(out.find(" encrypted: unpacking them asks for the password"), std::string::npos) << out;
    EXPECT_EQ(RunIn(dir.Path(), "./Docs.run --test --password-file pw.txt", &out, &err), 0) << err;
    ASSERT_EQ(RunIn(dir.Path(), "./Docs.run -q --password-file pw.txt -d out", &out, &err), 0) << err;
    std::string why;
    EXPECT_TRUE(e2e::SameTree(e2e::Snapshot(dir / "Docs"), e2e::Snapshot(dir / "out"), why)) << why;
    EXPECT_EQ(RunIn(dir.Path(), "7z t -p" + Quote(Password) + " Docs.run", &out, &err), 0) << out;
    // Without a password and without anyone to ask: every file is encrypted, none is checked or written.
    EXPECT_EQ(RunIn(dir.Path(), NoOne + "./Docs.run --test < /dev/null", &out, &err), 1);
    EXPECT_NE(err.find("not checked: no password opens it"), std::string::npos) << err;
    EXPECT_EQ(RunIn(dir.Path(), NoOne + "./Docs.run -q -d none < /dev/null", &out, &err), 1);
    EXPECT_EQ(FilesBelow(dir / "none"), 0);
    EXPECT_NE(err.find("not unpacked: no password given opens them"), std::string::npos) << err;
    // A wrong password in the file is not asked for again.
    WriteBytes(dir / "wrong.txt", "not it\n");
    EXPECT_EQ(RunIn(dir.Path(), "./Docs.run -q --password-file wrong.txt -d wrong", &out, &err), 1);
    EXPECT_EQ(FilesBelow(dir / "wrong"), 0);
}

// On the terminal, with echo off: three wrong answers end it with status 1 and nothing encrypted
// written; the right one unpacks. The maker asks twice and refuses two different answers.
TEST(SfxPassword, TerminalAsksThreeTimesThenGivesUp) {
    ScratchDir dir;
    PackEncrypted(dir);
    const auto onTerminal = [&](const std::vector<std::string>& typed, const std::string& command, std::string& out) {
        return OnTerminal(dir.Path(), typed, command, out);
    };
    std::string out;
    EXPECT_EQ(onTerminal({"one", "two", "three", "four"}, "./Docs.run -q -d wrong", out), 1) << out;
    EXPECT_EQ(FilesBelow(dir / "wrong"), 0);
    size_t asked = 0;
    for (size_t at = out.find("Enter password: "); at != std::string::npos; at = out.find("Enter password: ", at + 1)) ++asked;
    EXPECT_EQ(asked, 3u) << out;
    EXPECT_EQ(out.find("one"), std::string::npos) << "the typed password was echoed: " << out;
    EXPECT_EQ(onTerminal({"nope", Password}, "./Docs.run -q -d right", out), 0) << out;
    std::string why;
    EXPECT_TRUE(e2e::SameTree(e2e::Snapshot(dir / "Docs"), e2e::Snapshot(dir / "right"), why)) << why;

    const std::string maker = MakerCommand(dir.Path()) + " -q --password -o Typed.run Docs";
    EXPECT_EQ(onTerminal({"abc", "abd"}, maker, out), 1);
    EXPECT_NE(out.find("the two passwords differ"), std::string::npos) << out;
    EXPECT_FALSE(PathExists(dir / "Typed.run"));
    ASSERT_EQ(onTerminal({"typed pw", "typed pw"}, maker, out), 0) << out;
    WriteBytes(dir / "typed.txt", "typed pw\r\n");
    EXPECT_EQ(RunIn(dir.Path(), "./Typed.run --test --password-file typed.txt", &out), 0) << out;
    // Without a terminal the maker does not ask.
    std::string err;
    EXPECT_EQ(RunIn(dir.Path(), NoOne + maker + " < /dev/null", &out, &err), 1);
    EXPECT_NE(err.find("use --password-file"), std::string::npos) << err;
}

// Started from a desktop (no terminal, a display): the desktop's dialog program asks, with the
// entry's name in its title; its cancel is a cancel.
TEST(SfxPassword, DesktopDialogProgramAsksWhenThereIsNoTerminal) {
    ScratchDir dir;
    PackEncrypted(dir);
    fs::create_directories(dir / "bin");
    WriteBytes(dir / "bin/zenity", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$ZENITY_LOG\"\n[ -n \"$ZENITY_ANSWER\" ] || exit 1\n"
                                   "printf '%s\\n' \"$ZENITY_ANSWER\"\n");
    chmod((dir / "bin/zenity").c_str(), 0755);
    const std::string env = "DISPLAY=:77 WAYLAND_DISPLAY= PATH=" + Quote(dir / "bin") + ":/usr/bin:/bin ZENITY_LOG=" + Quote(dir / "log");
    std::string out, err;
    EXPECT_EQ(RunIn(dir.Path(), env + " ZENITY_ANSWER= ./Docs.run -q -d cancelled < /dev/null", &out, &err), 1) << err;
    EXPECT_EQ(FilesBelow(dir / "cancelled"), 0);
    ASSERT_EQ(RunIn(dir.Path(), env + " ZENITY_ANSWER=" + Quote(Password) + " ./Docs.run -q -d out < /dev/null", &out, &err), 0)
        << err;
    std::string why;
    EXPECT_TRUE(e2e::SameTree(e2e::Snapshot(dir / "Docs"), e2e::Snapshot(dir / "out"), why)) << why;
    const std::string log = ReadBytes(dir / "log");
    EXPECT_NE(log.find("--title\nPassword for \""), std::string::npos) << log;
    EXPECT_NE(log.find("--entry\n--hide-text\n--text\nEnter password: \n"), std::string::npos) << log;
}

// The maker's own refusals and its warning for the weak cipher, whose executables still unpack.
TEST(SfxPassword, MakerRefusesWhatItCannotDoAndWarnsOfTheWeakCipher) {
    ScratchDir dir;
    PackEncrypted(dir, "--encryption zipcrypto");
    std::string out, err;
    EXPECT_EQ(RunIn(dir.Path(), "./Docs.run -q --password-file pw.txt -d out", &out, &err), 0) << err;
    EXPECT_EQ(RunIn(dir.Path(), "7z t -p" + Quote(Password) + " Docs.run", &out, &err), 0) << out;
    ASSERT_EQ(RunIn(dir.Path(), MakerCommand(dir.Path()) + " --password-file pw.txt --encryption zipcrypto -o Weak.run Docs", &out, &err), 0);
    EXPECT_NE(err.find("warning: zipcrypto is the old, weak cipher"), std::string::npos) << err;
    struct Case {
        std::string options;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"--password-file missing.txt", 1, "missing.txt"},
        {"--password-file pw.txt --password", 2, "cannot both be given"},
        {"--encryption zipcrypto", 2, "--encryption needs --password"},
        {"--password-file pw.txt --encryption rot13", 2, "unknown encryption rot13"},
        {"--password-file pw.txt --system windows-x86", 1, "cannot unpack encrypted files"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunIn(dir.Path(), MakerCommand(dir.Path()) + " " + c.options + " -o X.exe Docs", &out, &err), c.status) << c.options;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.options << ": " << err;
    }
    EXPECT_EQ(RunIn(dir.Path(), MakerCommand(dir.Path()) + " --help", &out, &err), 0);
    EXPECT_NE(out.find("Names, sizes and dates stay"), std::string::npos) << out;
}

// An encrypted installer: --info counts the encrypted entries without a password; its program runs
// only once every entry came out, so no password (or a wrong one) runs nothing and leaves no folder;
// from a desktop the licence is asked before the password.
TEST(SfxPassword, EncryptedInstallerRunsOnlyWhenEveryEntryOpened) {
    ScratchDir dir;
    WriteBytes(dir / "App/install.sh", "#!/bin/sh\necho ran > \"$SELFPACK_CALLER_DIR/ran.txt\"\nexit 7\n");
    chmod((dir / "App/install.sh").c_str(), 0755);
    WriteBytes(dir / "App/data.txt", "data");
    WriteBytes(dir / "licence.txt", "Be kind.\n");
    WriteBytes(dir / "pw.txt", std::string(Password) + "\n");
    WriteBytes(dir / "wrong.txt", "not it\n");
    std::string out, err;
    ASSERT_EQ(RunIn(dir.Path(), MakerCommand(dir.Path()) + " -q --password-file pw.txt --run install.sh --temp "
                                "--license licence.txt -o Setup.run App", &out, &err), 0) << err;
    EXPECT_EQ(RunIn(dir.Path(), "./Setup.run --info < /dev/null", &out, &err), 0) << err;
    EXPECT_NE(out.find("run: ./install.sh\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" packed), 2 encrypted\n"), std::string::npos) << out;

    fs::create_directories(dir / "t");
    const std::string tmp = "TMPDIR=" + Quote(dir / "t") + " ";
    for (const std::string& password : {std::string(), std::string(" --password-file wrong.txt")}) {
        SCOPED_TRACE(password);
        EXPECT_EQ(RunIn(dir.Path(), NoOne + tmp + "./Setup.run --accept" + password + " < /dev/null", &out, &err), 1);
        EXPECT_NE(err.find("not unpacked: no password given opens them"), std::string::npos) << err;
        EXPECT_FALSE(PathExists(dir / "ran.txt"));
        EXPECT_TRUE(fs::is_empty(dir / "t"));
    }
    EXPECT_EQ(RunIn(dir.Path(), tmp + "./Setup.run --accept --password-file pw.txt < /dev/null", &out, &err), 7) << err;
    EXPECT_EQ(ReadBytes(dir / "ran.txt"), "ran\n");
    EXPECT_TRUE(fs::is_empty(dir / "t"));

    // From a desktop: one stand-in dialog program agrees to the licence and gives the password.
    fs::remove(dir / "ran.txt");
    fs::create_directories(dir / "bin");
    WriteBytes(dir / "bin/zenity", "#!/bin/sh\necho \"$@\" >> \"$ZENITY_LOG\"\n"
                                   "case \" $* \" in *' --entry '*) printf '%s\\n' \"$ZENITY_ANSWER\" ;; *) cat > /dev/null ;; esac\n");
    chmod((dir / "bin/zenity").c_str(), 0755);
    const std::string desktop = "DISPLAY=:77 WAYLAND_DISPLAY= PATH=" + Quote(dir / "bin") + ":/usr/bin:/bin ZENITY_LOG=" +
                                Quote(dir / "log") + " ZENITY_ANSWER=" + Quote(Password) + " ";
    EXPECT_EQ(RunIn(dir.Path(), desktop + tmp + "./Setup.run < /dev/null 2>/dev/null", &out, &err), 7);
    EXPECT_EQ(ReadBytes(dir / "ran.txt"), "ran\n");
    const std::string log = ReadBytes(dir / "log");
    const size_t licence = log.find("--text-info"), password = log.find("--entry");
    ASSERT_NE(licence, std::string::npos) << log;
    EXPECT_NE(password, std::string::npos) << log;
    EXPECT_LT(licence, password) << log;
}
