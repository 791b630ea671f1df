// Installers: the maker's --run, --temp, --license and --title, and the produced executable running
// its program with the caller's arguments, in a temporary folder it removes, behind a licence.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "engine/Corvane.h"
#include "platform/Platform.h"
#include "stub/InstallerSettings.h"
#include "support/ArchiveFixtures.h"
#include "support/TestSupport.h"

using e2e::RunIn;
using testing_support::PathExists;
using testing_support::Quote;
using testing_support::ReadBytes;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

namespace {

// A program that writes each of its arguments in brackets, its working folder and its caller's
// folder to out.txt in the caller's folder, then exits 7.
constexpr char InstallScript[] =
    "#!/bin/sh\n"
    "out=\"$SELFPACK_CALLER_DIR/out.txt\"\n"
    ": > \"$out\"\n"
    "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out\"; done\n"
    "echo \"pwd=$PWD\" >> \"$out\"\n"
    "echo \"caller=$SELFPACK_CALLER_DIR\" >> \"$out\"\n"
    "exit 7\n";

// The maker with its temporary files in `dir`/tmp.
std::string Maker(const ScratchDir& dir) {
    std::filesystem::create_directories(dir / "tmp");
    return e2e::MakerCommand(dir / "tmp");
}

// App/install.sh (the script above) and App/data.txt packed into Setup.run with the options given.
std::string Build(const ScratchDir& dir, const std::string& options) {
    WriteBytes(dir / "App/install.sh", InstallScript);
    std::filesystem::permissions(dir / "App/install.sh", std::filesystem::perms::owner_all);
    WriteBytes(dir / "App/data.txt", "data");
    std::string out, err;
    EXPECT_EQ(RunIn(dir.Path(), Maker(dir) + " -q -o Setup.run " + options + " App", &out, &err), 0) << err;
    std::filesystem::create_directories(dir / "caller");
    return dir / "Setup.run";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = text.find('\n', pos);
        lines.push_back(text.substr(pos, end - pos));
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST(InstallerSettings, CommandLinesSplitByOneRule) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"install.sh", {"install.sh"}},
        {"  a\tb  c ", {"a", "b", "c"}},
        {"x \"two words\" 'it\"s' \"it's\"", {"x", "two words", "it\"s", "it's"}},
        {"x a\"b c\"'d' \"\" ''", {"x", "ab cd", "", ""}},
        {"x $(rm) ; `y` \\n *", {"x", "$(rm)", ";", "`y`", "\\n", "*"}},
        {"C:\\setup\\run.exe /S", {"C:\\setup\\run.exe", "/S"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        std::string error;
        EXPECT_TRUE(stub::SplitCommand(c.line, words, error)) << c.line << ": " << error;
        EXPECT_EQ(words, c.words) << c.line;
    }
    for (const char* bad : {"", "   ", "x 'open", "x \"open", "'' arg"}) {
        std::vector<std::string> words{"left over"};
        std::string error;
        EXPECT_FALSE(stub::SplitCommand(bad, words, error)) << bad;
        EXPECT_TRUE(words.empty()) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// What the maker writes reads back; an ordinary comment is no setting, and one that starts like
// settings but does not follow their form is damaged, never half-read.
TEST(InstallerSettings, CommentsReadBackOrAreRefused) {
    stub::TInstallerSettings all;
    all.Run = "./install.sh \"two words\"";
    all.Temp = true;
    all.Title = "Example Installer";
    all.Licence = "Licence text\nrun: not a setting\n";
    stub::TInstallerSettings read;
    const std::string comment = stub::SettingsComment(all);
    ASSERT_EQ(stub::ReadSettings(comment, read), stub::TSettingsFound::Valid);
    EXPECT_EQ(read.Run, all.Run);
    EXPECT_TRUE(read.Temp);
    EXPECT_EQ(read.Title, all.Title);
    EXPECT_EQ(read.Licence, all.Licence);
    EXPECT_EQ(stub::SettingsComment(stub::TInstallerSettings{}), "");

    for (const std::string ordinary : {"", "run: rm -rf ~\ncheck: CRC-32 00000000\n", "Made with zip 3.0",
                                       "selfpack installer settings 1\nrun: x\ncheck: CRC-32 00000000\n"})
        EXPECT_EQ(stub::ReadSettings(ordinary, read), stub::TSettingsFound::None) << ordinary;

    const auto edited = [&](const std::string& from, const std::string& to) {
        std::string text = comment;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string count = "license: " + std::to_string(all.Licence.size()) + " bytes";
    const std::string damaged[] = {
        edited("settings 1", "settings 2"),
        edited("run: ./install.sh", "run: 'install.sh"),
        edited("temp: yes", "temp: no"),
        edited(count, "license: " + std::to_string(all.Licence.size() + 1) + " bytes"),
        edited(count, "license: " + std::to_string(all.Licence.size() - 1) + " bytes"),
        edited("title: Example", "title: Exa\tmple"),
        edited("check: CRC-32 00000000\n", "check: CRC-32 0000000g\n"),
        edited("check: CRC-32 00000000\n", "check: CRC-32 00000000\nmore\n"),
        comment.substr(0, comment.size() - 1),
        edited("title: Example Installer\n", "") + "title: x\n",
    };
    for (const std::string& text : damaged) EXPECT_EQ(stub::ReadSettings(text, read), stub::TSettingsFound::Damaged) << text;
}

// The program gets every argument exactly as given, fixed ones first; its status is the
// executable's; it runs in the unpacked folder and learns the caller's.
TEST(Installer, ProgramRunsWithItsArgumentsInTheUnpackedFolder) {
    ScratchDir dir;
    const std::string exe = Build(dir, "--run 'install.sh --fixed \"two words\"' --title 'Example Installer'");
    std::string out, err;
    const std::string args = "-- 'a b' \"it's\" '\"q\"' ';' '$(touch pwned)' '`touch pwned`' '한국어' ''";
    EXPECT_EQ(RunIn(dir / "caller", Quote(exe) + " " + args, &out, &err), 7) << err;
    EXPECT_EQ(out + err, "");
    EXPECT_EQ(Lines(ReadBytes(dir / "caller/out.txt")),
              (std::vector<std::string>{"[--fixed]", "[two words]", "[a b]", "[it's]", "[\"q\"]", "[;]",
                                        "[$(touch pwned)]", "[`touch pwned`]", "[한국어]", "[]",
                                        "pwd=" + (dir / "Setup"), "caller=" + (dir / "caller")}));
    EXPECT_FALSE(PathExists(dir / "caller/pwned"));
    EXPECT_FALSE(PathExists(dir / "Setup/pwned"));
    EXPECT_EQ(ReadBytes(dir / "Setup/data.txt"), "data");

    // What it runs is there for anyone to see, before starting it.
    std::string comment;
    ASSERT_EQ(testing_support::Run("unzip -z " + Quote(exe), &comment), 0);
    EXPECT_NE(comment.find("run: ./install.sh --fixed \"two words\"\ntitle: Example Installer\n"), std::string::npos)
        << comment;
    ASSERT_EQ(RunIn(dir.Path(), Quote(exe) + " --info", &out, &err), 0) << err;
    const std::string unpacked = std::to_string(sizeof InstallScript - 1 + 4);
    EXPECT_EQ(out.substr(0, out.find('(')),
              "run: ./install.sh --fixed \"two words\"\ntitle: Example Installer\nentries: 2, " + unpacked + " bytes ");

    // --noexec unpacks and runs nothing; arguments for a program that will not run are refused.
    std::filesystem::remove(dir / "caller/out.txt");
    EXPECT_EQ(RunIn(dir / "caller", Quote(exe) + " --noexec", &out, &err), 0) << err;
    EXPECT_FALSE(PathExists(dir / "caller/out.txt"));
    EXPECT_EQ(RunIn(dir / "caller", Quote(exe) + " --noexec -- x", &out, &err), 2);
    EXPECT_NE(err.find("no program to take the arguments"), std::string::npos) << err;
}

// A bare name that is no file of the folder is the system's command, with the packed file as its
// argument (a script without execute permission runs this way).
TEST(Installer, BareNameIsASystemCommand) {
    ScratchDir dir;
    WriteBytes(dir / "App/setup.sh", "echo \"ran $1 in $PWD\" > \"$SELFPACK_CALLER_DIR/out.txt\"; exit 3\n");
    std::string out, err;
    ASSERT_EQ(RunIn(dir.Path(), Maker(dir) + " -q -o Setup.run --run 'sh setup.sh first' App", &out, &err), 0) << err;
    std::filesystem::create_directories(dir / "caller");
    EXPECT_EQ(RunIn(dir / "caller", Quote(dir / "Setup.run"), &out, &err), 3) << err;
    EXPECT_EQ(ReadBytes(dir / "caller/out.txt"), "ran first in " + (dir / "Setup") + "\n");
}

// --temp: a private folder of its own, gone once the program has ended, also with what the program
// left running in its process group; --keep keeps it, -d unpacks into the user's folder and keeps it.
TEST(Installer, TemporaryFolderGoesOnceTheProgramAndItsGroupHaveEnded) {
    ScratchDir dir;
    const std::string exe = Build(dir, "--run 'install.sh' --temp");
    std::filesystem::create_directories(dir / "t");
    const std::string tmp = "TMPDIR=" + Quote(dir / "t") + " ";
    std::string out, err;
    EXPECT_EQ(RunIn(dir / "caller", tmp + Quote(exe), &out, &err), 7) << err;
    const std::string pwd = Lines(ReadBytes(dir / "caller/out.txt"))[0].substr(4);
    EXPECT_EQ(pwd.rfind(dir / "t/selfpack-", 0), 0u) << pwd;
    EXPECT_FALSE(PathExists(pwd));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "t"));
    EXPECT_FALSE(PathExists(dir / "Setup"));

    EXPECT_EQ(RunIn(dir / "caller", tmp + Quote(exe) + " --keep", &out, &err), 7);
    const std::string kept = Lines(ReadBytes(dir / "caller/out.txt"))[0].substr(4);
    EXPECT_NE(err.find("Kept " + kept), std::string::npos) << err;
    EXPECT_EQ(ReadBytes(kept + "/data.txt"), "data");
    EXPECT_EQ(std::filesystem::status(kept).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);

    EXPECT_EQ(RunIn(dir / "caller", tmp + Quote(exe) + " -d " + Quote(dir / "mine"), &out, &err), 7);
    EXPECT_EQ(ReadBytes(dir / "mine/data.txt"), "data");

    // The program leaves a job in its group that still writes below the folder after it has ended.
    WriteBytes(dir / "App/late.sh", "#!/bin/sh\n(sleep 1; echo late > late.txt; cp late.txt \"$SELFPACK_CALLER_DIR\") &\nexit 0\n");
    std::filesystem::permissions(dir / "App/late.sh", std::filesystem::perms::owner_all);
    ASSERT_EQ(RunIn(dir.Path(), Maker(dir) + " -q -o Late.run --run late.sh --temp App", &out, &err), 0) << err;
    std::filesystem::remove_all(dir / "t");
    std::filesystem::create_directories(dir / "t");
    EXPECT_EQ(RunIn(dir / "caller", tmp + Quote(dir / "Late.run"), &out, &err), 0) << err;
    EXPECT_EQ(ReadBytes(dir / "caller/late.txt"), "late\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "t"));
}

// Ctrl-C or termination sent to the executable reaches the program; the folder goes either way, and
// the executable ends as the program did.
TEST(Installer, TerminationReachesTheProgramAndTheFolderGoes) {
    ScratchDir dir;
    WriteBytes(dir / "App/wait.sh",
               "#!/bin/sh\n"
               "trap 'kill $child; echo got TERM > \"$SELFPACK_CALLER_DIR/trap.txt\"; exit 9' TERM\n"
               "trap 'kill $child; trap - INT; kill -INT $$' INT\n"
               "echo \"$PWD\" > \"$SELFPACK_CALLER_DIR/started.txt\"\n"
               "sleep 30 & child=$!\n"
               "wait\n");
    std::filesystem::permissions(dir / "App/wait.sh", std::filesystem::perms::owner_all);
    std::string out, err;
    ASSERT_EQ(RunIn(dir.Path(), Maker(dir) + " -q -o Wait.run --run wait.sh --temp App", &out, &err), 0) << err;
    std::filesystem::create_directories(dir / "caller");
    std::filesystem::create_directories(dir / "t");
    // Started directly (a shell would start a background job with Ctrl-C ignored), signalled once the
    // program runs; prints how it ended.
    const char* script =
        "import os, signal, subprocess, sys, time\n"
        "exe, caller, tmp, sig = sys.argv[1], sys.argv[2], sys.argv[3], getattr(signal, sys.argv[4])\n"
        "p = subprocess.Popen([exe], cwd=caller, env=dict(os.environ, TMPDIR=tmp))\n"
        "for _ in range(600):\n"
        "    if os.path.exists(os.path.join(caller, 'started.txt')): break\n"
        "    time.sleep(0.05)\n"
        "time.sleep(0.2)\n"
        "p.send_signal(sig)\n"
        "print(p.wait())\n";
    for (const auto& [name, expected] : {std::pair{"SIGTERM", "9\n"}, std::pair{"SIGINT", "-2\n"}}) {
        SCOPED_TRACE(name);
        std::filesystem::remove(dir / "caller/started.txt");
        std::filesystem::remove(dir / "caller/trap.txt");
        ASSERT_EQ(testing_support::RunPython(script, {dir / "Wait.run", dir / "caller", dir / "t", name}, &out), 0) << out;
        EXPECT_EQ(out, expected);
        EXPECT_EQ(PathExists(dir / "caller/trap.txt"), std::string(name) == "SIGTERM");
        EXPECT_TRUE(std::filesystem::is_empty(dir / "t"));
    }
}

// A $TMPDIR mounted noexec is passed over, and the executable says so.
TEST(Installer, NoexecTemporaryFolderIsPassedOver) {
    ScratchDir dir;
    const std::string exe = Build(dir, "--run install.sh --temp");
    std::filesystem::create_directories(dir / "noexec");
    if (geteuid() != 0 || mount("tmpfs", (dir / "noexec").c_str(), "tmpfs", MS_NOEXEC, "size=1m") != 0)
        GTEST_SKIP() << "mounting a noexec file system is not allowed here";
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{dir / "noexec"};
    std::string out, err;
    EXPECT_EQ(RunIn(dir / "caller", "TMPDIR=" + Quote(dir / "noexec") + " " + Quote(exe), &out, &err), 7) << err;
    EXPECT_NE(err.find(dir / "noexec" + " is mounted noexec"), std::string::npos) << err;
    const std::string pwd = Lines(ReadBytes(dir / "caller/out.txt"))[0].substr(4);
    EXPECT_EQ(pwd.rfind("/tmp/selfpack-", 0), 0u) << pwd;
    EXPECT_NE(err.find("Unpacking in " + pwd), std::string::npos) << err;
    EXPECT_FALSE(PathExists(pwd));
}

// The licence: refused with nobody to ask, accepted with --accept, asked on a terminal, and asked
// through the desktop's dialog program when started from a desktop.
TEST(Installer, LicenceIsAcceptedBeforeAnythingIsUnpacked) {
    ScratchDir dir;
    std::string licence;
    for (int i = 1; i <= 60; ++i) licence += "Licence line " + std::to_string(i) + "\n";
    WriteBytes(dir / "licence.txt", licence);
    const std::string exe = Build(dir, "--run install.sh --license licence.txt");
    std::string out, err;
    EXPECT_EQ(RunIn(dir / "caller", Quote(exe) + " </dev/null", &out, &err), 1);
    EXPECT_NE(err.find("The licence must be accepted"), std::string::npos) << err;
    EXPECT_FALSE(PathExists(dir / "Setup"));
    EXPECT_EQ(RunIn(dir / "caller", Quote(exe) + " -y </dev/null", &out, &err), 1);
    EXPECT_FALSE(PathExists(dir / "Setup"));

    // On a terminal: a page, Enter for the next, then the question.
    const char* onTerminal =
        "import os, pty, sys\n"
        "pid, fd = pty.fork()\n"
        "if pid == 0:\n"
        "    os.chdir(sys.argv[2]); os.execv(sys.argv[1], [sys.argv[1]])\n"
        "out, answered = b'', 0\n"
        "while b'yes or no' not in out:\n"
        "    try: data = os.read(fd, 4096)\n"
        "    except OSError: data = b''\n"
        "    if not data: raise SystemExit('no question in ' + out.decode())\n"
        "    out += data\n"
        "    while out.count(b'-- More') > answered: answered += 1; os.write(fd, b'\\n')\n"
        "if answered < 2 or b'Licence line 60' not in out: raise SystemExit('paged %d times' % answered)\n"
        "os.write(fd, sys.argv[3].encode() + b'\\n')\n"
        "try:\n"
        "    while os.read(fd, 4096): pass\n"
        "except OSError: pass\n"
        "print(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))\n";
    ASSERT_EQ(testing_support::RunPython(onTerminal, {exe, dir / "caller", "no"}, &out), 0) << out;
    EXPECT_EQ(out, "3\n");
    EXPECT_FALSE(PathExists(dir / "Setup"));
    ASSERT_EQ(testing_support::RunPython(onTerminal, {exe, dir / "caller", "yes"}, &out), 0) << out;
    EXPECT_EQ(out, "7\n");
    EXPECT_TRUE(PathExists(dir / "Setup/data.txt"));

    std::filesystem::remove_all(dir / "Setup");
    EXPECT_EQ(RunIn(dir / "caller", Quote(exe) + " --accept </dev/null", &out, &err), 7) << err;
    EXPECT_TRUE(PathExists(dir / "Setup/data.txt"));

    // From a desktop: a stand-in for the dialog program notes its arguments and text, and answers.
    std::filesystem::remove_all(dir / "Setup");
    WriteBytes(dir / "bin/zenity", "#!/bin/sh\necho \"$@\" >> \"$ZENITY_LOG\"\ncat >> \"$ZENITY_LOG\"\nexit $ZENITY_ANSWER\n");
    std::filesystem::permissions(dir / "bin/zenity", std::filesystem::perms::owner_all);
    const std::string desktop = "DISPLAY=:9 PATH=" + Quote(dir / "bin") + ":/usr/bin:/bin ZENITY_LOG=" +
                                Quote(dir / "zenity.log") + " ";
    EXPECT_EQ(RunIn(dir / "caller", desktop + "ZENITY_ANSWER=1 " + Quote(exe) + " </dev/null 2>/dev/null", &out, &err), 3);
    EXPECT_FALSE(PathExists(dir / "Setup"));
    EXPECT_EQ(RunIn(dir / "caller", desktop + "ZENITY_ANSWER=0 " + Quote(exe) + " </dev/null 2>/dev/null", &out, &err), 7);
    EXPECT_TRUE(PathExists(dir / "Setup/data.txt"));
    const std::string log = ReadBytes(dir / "zenity.log");
    EXPECT_NE(log.find("--title Setup.run --text-info --ok-label I agree --cancel-label Cancel"), std::string::npos) << log;
    EXPECT_NE(log.find("Licence line 60"), std::string::npos) << log;
}

// An executable changed after it was built unpacks and runs nothing; an archive made by others with
// an ordinary comment behind the stub is a plain self-extractor.
TEST(Installer, ChangedExecutableRunsNothing) {
    ScratchDir dir;
    const std::string exe = Build(dir, "--run install.sh");
    const std::string built = ReadBytes(exe);
    const std::string stubBytes = e2e::StubBytes();
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string flippedStub = built, flippedComment = built, flippedData = built;
    flippedStub[stubBytes.size() / 2] ^= 1;
    flippedComment[built.find("run: ./install.sh") + 6] ^= 0x20;
    // Behind the stub: the stub's own bytes hold the word too.
    const size_t entryByte = built.find("data", stubBytes.size());
    ASSERT_NE(entryByte, std::string::npos);
    flippedData[entryByte] ^= 1;
    const Case cases[] = {
        {"a byte appended", built + "x"},
        {"bytes appended", built + std::string(100, '\0')},
        {"a byte of the stub flipped", flippedStub},
        {"a byte of the settings flipped", flippedComment},
        {"a byte of an entry flipped", flippedData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(exe, c.bytes);
        std::filesystem::remove_all(dir / "Setup");
        std::filesystem::remove(dir / "caller/out.txt");
        std::string out, err;
        EXPECT_EQ(RunIn(dir / "caller", Quote(exe) + " </dev/null", &out, &err), 1);
        // (A byte of the stub is caught by its loader, before the stub runs.)
        EXPECT_NE(err.find(c.bytes == flippedStub ? "damaged" : "not as it was built"), std::string::npos) << err;
        EXPECT_FALSE(PathExists(dir / "caller/out.txt"));
        EXPECT_FALSE(PathExists(dir / "Setup"));
    }

    testing_support::WriteWithZipfile(dir / "other.zip", {{"run.sh", "#!/bin/sh\ntouch ran\n"}}, true,
                                      "run: run.sh\ntemp: yes\ncheck: CRC-32 00000000\n");
    WriteBytes(dir / "Other.run", stubBytes + ReadBytes(dir / "other.zip"));
    std::filesystem::permissions(dir / "Other.run", std::filesystem::perms::owner_all);
    std::string out, err;
    EXPECT_EQ(RunIn(dir.Path(), "./Other.run", &out, &err), 0) << err;
    EXPECT_TRUE(PathExists(dir / "Other/run.sh"));
    EXPECT_FALSE(PathExists(dir / "Other/ran"));
    EXPECT_FALSE(PathExists(dir / "ran"));
}

TEST(Installer, MakerRefusesSettingsThatCannotWork) {
    ScratchDir dir;
    WriteBytes(dir / "App/install.sh", "#!/bin/sh\n");
    std::filesystem::permissions(dir / "App/install.sh", std::filesystem::perms::owner_all);
    WriteBytes(dir / "App/plain.sh", "echo\n");
    WriteBytes(dir / "binary.txt", std::string("text\0more", 9));
    WriteBytes(dir / "empty.txt", "");
    struct Case {
        const char* args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"--temp App", 2, "--temp needs --run"},
        {"--run 'install.sh \"open' App", 2, "quote is not closed"},
        {"--run '' App", 2, "no program is named"},
        {"--run sub/missing.sh App", 1, "is not a file in"},
        {"--run ../install.sh App", 1, "must be a path inside the folder"},
        {"--run /bin/sh App", 1, "must be a path inside the folder"},
        {"--run plain.sh App", 1, "may not be executed"},
        {"--run install.sh --license missing.txt App", 1, "missing.txt"},
        {"--run install.sh --license binary.txt App", 1, "is not plain UTF-8 text"},
        {"--run install.sh --license empty.txt App", 1, "is empty"},
        {"--run install.sh --title \"$(printf 'a\\tb')\" App", 2, "control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string out, err;
        EXPECT_EQ(RunIn(dir.Path(), Maker(dir) + " -o Setup.run " + c.args, &out, &err), c.status);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_FALSE(PathExists(dir / "Setup.run"));
    }
}

}  // namespace
