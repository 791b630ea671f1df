// The produced executable on a machine others use too: a second process that swaps a folder of the
// target for a link while it runs, modes under the user's umask, targets others could change, names
// that would forge what the terminal shows, names stored twice, and encrypted entries.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "E2eSupport.h"
#include "support/RawArchive.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using e2e::RunIn;
using testing_support::PathExists;
using testing_support::Quote;
using testing_support::RawEntry;
using testing_support::ReadBytes;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

namespace {

// The real stub in front of an archive of `entries`, written as `path` and made executable.
void MakeExe(const std::string& path, const std::vector<RawEntry>& entries) {
    testing_support::RawArchive archive;
    archive.Stub = e2e::StubBytes();
    archive.Entries = entries;
    WriteBytes(path, testing_support::BuildArchive(archive));
    // Mode 0755 lets the file start as "./Victim.run" and lets other users read and run it, which
    // the unprivileged race below relies on.
    chmod(path.c_str(), 0755);
}

RawEntry UnixEntry(const std::string& name, const std::string& data, uint32_t mode) {
    RawEntry e(name, data);
    // A high byte of 3 marks the entry as made on Unix, which is what lets an extractor read a
    // Unix mode from the top half of the external attributes.
    e.MadeBy = 0x0314;
    // The Unix mode goes in the upper 16 bits; the low byte gets the MS-DOS folder flag 0x10 for a
    // directory mode, else the archive flag 0x20. For example, 040777 gives 0x41FF0010 and 0100644
    // gives 0x81A40020.
    e.ExternalAttr = mode << 16 | ((mode & 0170000) == 0040000 ? 0x10 : 0x20);
    return e;
}

uint32_t ModeOf(const std::string& path) {
    struct stat st {};
    // lstat reports a link's own mode, not its target's. The 07777 mask keeps the setuid, setgid
    // and sticky bits, so a kept setuid bit would show. A failed lstat returns 0xFFFFFFFF, which
    // no masked mode equals, so a missing path fails every mode check.
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFFFFF;
}

int64_t TimeOf(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return -1;
    // The time is in nanoseconds, so a rewrite within the same second still counts as a change; -1
    // means the path could not be read.
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Everything below `root` by path: type and mode, time, and bytes or link text.
std::map<std::string, std::string> Sentinels(const std::string& root) {
    std::map<std::string, std::string> seen;
    // The iterator does not descend through directory links, so a link planted inside the tree is
    // recorded as a link rather than followed.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().string();
        struct stat st {};
        lstat(path.c_str(), &st);
        // The whole st_mode holds both type and permission bits, so a chmod, a file replaced by a
        // link, or a touched time all change this text.
        std::string look = std::to_string(st.st_mode) + " " + std::to_string(TimeOf(path)) + " ";
        if (S_ISREG(st.st_mode)) look += ReadBytes(path);
        if (S_ISLNK(st.st_mode)) look += fs::read_symlink(path).string();
        // Keyed by path, so a file added or removed anywhere below root also makes two snapshots
        // differ; a write redirected through the link shows up this way.
        seen[path] = look;
    }
    return seen;
}

// problem stays empty while all is well. Race stops after the first attempt that sets it, and a
// later check in that same attempt overwrites an earlier message.
struct RaceOutcome {
    int attempts = 0;
    int swapped = 0;     // the racer put its link in place while the executable ran
    int caught = 0;      // ... and the executable failed the entries behind it (status 1)
    std::string problem;
};

// Starts `exe` (with `prefix` before it, to run it as another user) `attempts` times. Each time a
// second process waits for the first file below target/sub, then moves sub away and puts a link to
// `sentinel` in its place, once. After every run nothing below `sentinel` may have changed.
RaceOutcome Race(const std::string& dir, const std::string& prefix, const std::string& sentinel, int attempts) {
    RaceOutcome outcome;
    const std::string target = dir + "/Victim";
    // The snapshot is taken once, before any attempt, so every attempt is compared against the
    // tree as it was planted.
    const auto before = Sentinels(sentinel);
    for (int attempt = 0; attempt < attempts && outcome.problem.empty(); ++attempt) {
        // Each attempt starts with no target, so the executable creates it anew; the moved-N
        // folders from earlier swaps stay in dir.
        fs::remove_all(target);
        // Output still buffered in stdio is flushed before fork, or the child would inherit it and
        // could write it a second time.
        std::fflush(nullptr);
        const pid_t racer = fork();
        if (racer == 0) {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            struct stat st {};
            // The racer polls without sleeping until the first file ManyFiles names exists, which
            // means sub/ is being filled. After 5 seconds it gives up with status 1, which counts
            // as no swap.
            while (lstat((target + "/sub/f000").c_str(), &st) != 0)
                if (std::chrono::steady_clock::now() > giveUp) _exit(1);
            const std::string sub = target + "/sub";
            const std::string away = dir + "/moved-" + std::to_string(attempt);
            // _exit skips the test framework's exit handlers and stdio flushing in the child. The
            // status is 0 only when both the rename and the symlink succeed, so a swap counts only
            // once sub really is a link to the sentinel.
            _exit(rename(sub.c_str(), away.c_str()) == 0 && symlink(sentinel.c_str(), sub.c_str()) == 0 ? 0 : 1);
        }
        std::string out, err;
        // prefix may put setpriv in front, so the executable runs as another user while the forked
        // racer keeps the test's own identity.
        const int status = RunIn(dir, prefix + "./Victim.run -y -q", &out, &err);
        int racerStatus = 0;
        // Reaping the racer here, before the next attempt's remove_all, keeps two racers from ever
        // working on the same target.
        waitpid(racer, &racerStatus, 0);
        ++outcome.attempts;
        const bool swapped = WIFEXITED(racerStatus) && WEXITSTATUS(racerStatus) == 0;
        outcome.swapped += swapped;
        // caught is only printed, never asserted; what must hold is the sentinel check below.
        outcome.caught += swapped && status == 1;
        // Any status other than 0 or 1 is a problem, and a status of 1 must come with the
        // "Extraction aborted" message.
        if (status != 0 && status != 1) outcome.problem = "status " + std::to_string(status) + ": " + err;
        if (status == 1 && err.find("Extraction aborted") == std::string::npos) outcome.problem = "said: " + err;
        // This is the core check: any write, chmod or time change made through the link makes the
        // snapshot differ from the one taken before the first attempt.
        if (Sentinels(sentinel) != before) outcome.problem = "the sentinel tree changed on attempt " + std::to_string(attempt);
    }
    return outcome;
}

// 150 files below sub/, so that the executable is still at work when the racer strikes.
std::vector<RawEntry> ManyFiles() {
    std::vector<RawEntry> entries;
    // 150 files of 16384 bytes make 2,457,600 bytes to write. Each file repeats one letter, 'a' +
    // i % 26, so f027 holds 'b'. The names f000 to f149 fit the 16-byte buffer.
    for (int i = 0; i < 150; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "sub/f%03d", i);
        entries.push_back(UnixEntry(name, std::string(16384, char('a' + i % 26)), 0100644));
    }
    return entries;
}

void PlantSentinels(const std::string& root) {
    WriteBytes(root + "/precious.txt", "precious");
    WriteBytes(root + "/inner/deep.txt", "deep");
    // Modes 0700 and 0600 differ from the 0644 the archive gives its files, so a mode applied
    // through the link would change the snapshot.
    chmod((root + "/inner").c_str(), 0700);
    chmod((root + "/precious.txt").c_str(), 0600);
}

TEST(SharedMachine, ARacingProcessSwappingAFolderForALinkRedirectsNothing) {
    // Whether a swap lands mid-run depends on timing, so several attempts raise the chance that
    // one strikes while files below sub are still being written.
    constexpr int Attempts = 25;
    ScratchDir dir;
    fs::create_directories(dir / "root");
    PlantSentinels(dir / "root-sentinel");
    MakeExe(dir / "root/Victim.run", ManyFiles());
    // In the first round the executable runs as whoever runs the tests, with no prefix.
    const RaceOutcome asRoot = Race(dir / "root", "", dir / "root-sentinel", Attempts);
    EXPECT_EQ(asRoot.problem, "");
    std::printf("as %s: %d attempts, %d swaps while unpacking, %d caught (status 1), sentinel tree unchanged\n",
                geteuid() == 0 ? "root" : "the user", asRoot.attempts, asRoot.swapped, asRoot.caught);

    // An unprivileged victim, whose own sentinel tree the redirected writes could reach.
    if (geteuid() != 0 || testing_support::Run("command -v setpriv >/dev/null") != 0) return;
    fs::create_directories(dir / "user");
    PlantSentinels(dir / "user-sentinel");
    MakeExe(dir / "user/Victim.run", ManyFiles());
    // Both the target's folder and its sentinel tree go to uid and gid 65534. That makes the
    // sentinel writable by the user the executable runs as, so only the executable's own care
    // keeps it intact.
    ASSERT_EQ(testing_support::Run("chown -R 65534:65534 " + Quote(dir / "user") + " " + Quote(dir / "user-sentinel")), 0);
    // The scratch folder must be traversable by others, or the unprivileged run could not reach
    // user/ at all.
    chmod(dir.Path().c_str(), 0755);
    // --clear-groups drops the supplementary groups, so the run has only the rights of 65534.
    const RaceOutcome asUser =
        Race(dir / "user", "setpriv --reuid=65534 --regid=65534 --clear-groups ", dir / "user-sentinel", Attempts);
    EXPECT_EQ(asUser.problem, "");
    std::printf("as an unprivileged user: %d attempts, %d swaps while unpacking, %d caught, sentinel tree unchanged\n",
                asUser.attempts, asUser.swapped, asUser.caught);
}

TEST(SharedMachine, ModesFollowTheUmaskAndFoldersThatWereThereStayAsTheyWere) {
    // The "./" entry names the target itself with 0777. private/ already exists and must keep its
    // mode, wide/ is new, and run.sh carries the setuid bit in 0104777.
    const std::vector<RawEntry> entries = {
        UnixEntry("./", "", 040777),         UnixEntry("private/", "", 040777), UnixEntry("wide/", "", 040777),
        UnixEntry("open.txt", "o", 0100666), UnixEntry("run.sh", "#!/bin/sh\n", 0104777)};
    for (const char* mask : {"022", "077"}) {
        SCOPED_TRACE(std::string("umask ") + mask);
        // The mask is read as octal, so "077" becomes 63.
        const uint32_t umaskBits = static_cast<uint32_t>(std::stoul(mask, nullptr, 8));
        ScratchDir dir;
        MakeExe(dir / "Victim.run", entries);
        // The target and private/ exist before the run with tighter modes than the archive gives
        // them, so the run must not loosen them.
        fs::create_directories(dir / "Victim/private");
        chmod((dir / "Victim").c_str(), 0750);
        chmod((dir / "Victim/private").c_str(), 0700);
        // The time is recorded too, so anything that touches the existing folder's modification
        // time fails the check after the run.
        const int64_t privateTime = TimeOf(dir / "Victim/private");
        std::string out, err;
        ASSERT_EQ(RunIn(dir.Path(), std::string("umask ") + mask + " && ./Victim.run -q", &out, &err), 0) << err;
        EXPECT_EQ(ModeOf(dir / "Victim"), 0750u);
        EXPECT_EQ(ModeOf(dir / "Victim/private"), 0700u);
        EXPECT_EQ(TimeOf(dir / "Victim/private"), privateTime);
        // A new entry gets its stored mode less the umask: wide/ becomes 0755 under 022 and 0700
        // under 077.
        EXPECT_EQ(ModeOf(dir / "Victim/wide"), 0777u & ~umaskBits);
        EXPECT_EQ(ModeOf(dir / "Victim/open.txt"), 0666u & ~umaskBits);
        // The setuid bit of 0104777 must be gone: under 022, run.sh is 0755, not 04755.
        EXPECT_EQ(ModeOf(dir / "Victim/run.sh"), 0777u & ~umaskBits);

        // A folder entry for the target itself never locks the user out of a target made for the run.
        MakeExe(dir / "Fresh.run", {UnixEntry("./", "", 040000), UnixEntry("in.txt", "in", 0100644)});
        ASSERT_EQ(RunIn(dir.Path(), std::string("umask ") + mask + " && ./Fresh.run -q", &out, &err), 0) << err;
        EXPECT_EQ(ModeOf(dir / "Fresh"), 0777u & ~umaskBits);
        EXPECT_EQ(ReadBytes(dir / "Fresh/in.txt"), "in");
    }
}

TEST(SharedMachine, TargetsOthersCouldChangeAreRefused) {
    // unpacked says the run succeeds and in.txt lands in where; says is the reason expected in
    // standard error otherwise; needsRoot marks setups that use chown.
    struct Case {
        const char* what;
        const char* setup;   // shell commands run in the scratch folder first
        const char* args;
        bool unpacked;       // in.txt appears in `where`
        const char* where;
        const char* says;    // in standard error when refused
        bool needsRoot;
    };
    const Case cases[] = {
        {"a link in the target's place", "mkdir elsewhere && ln -s elsewhere Victim", "", false, "elsewhere",
         "Victim\" is a symbolic link", false},
        {"a link named with -d", "mkdir elsewhere && ln -s elsewhere chosen", "-d chosen", true, "elsewhere", "", false},
        {"another user's folder", "mkdir Victim && chown 65534 Victim", "", false, "Victim", "belongs to another user", true},
        {"another user's folder named with -d", "mkdir theirs && chown 65534 theirs", "-d theirs", false, "theirs",
         "belongs to another user", true},
        {"a folder open to all", "mkdir Victim && chmod 0777 Victim", "", false, "Victim", "Others may write to", false},
        {"a folder open to all named with -d", "mkdir shared && chmod 0777 shared", "-d shared", false, "shared",
         "Others may write to", false},
        {"a folder open to all with the sticky bit", "mkdir Victim && chmod 1777 Victim", "", true, "Victim", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // chown to another user needs root, so those cases are skipped otherwise.
        if (c.needsRoot && geteuid() != 0) continue;
        ScratchDir dir;
        MakeExe(dir / "Victim.run", {UnixEntry("in.txt", "in", 0100644)});
        // The setup runs through the shell inside the scratch folder, so the relative names it
        // makes are the ones the executable sees.
        ASSERT_EQ(testing_support::Run("cd " + Quote(dir.Path()) + " && " + c.setup), 0);
        std::string out, err;
        const int status = RunIn(dir.Path(), std::string("./Victim.run -q ") + c.args, &out, &err);
        EXPECT_EQ(status, c.unpacked ? 0 : 1) << err;
        EXPECT_EQ(PathExists(dir / (std::string(c.where) + "/in.txt")), c.unpacked);
        if (!c.unpacked) {
            // A refusal names its reason, says nothing was extracted, and points to -d FOLDER as
            // the way out.
            EXPECT_NE(err.find(c.says), std::string::npos) << err;
            EXPECT_NE(err.find("nothing was extracted"), std::string::npos) << err;
            EXPECT_NE(err.find("-d FOLDER"), std::string::npos) << err;
        }
    }
    std::string out;
    ScratchDir dir;
    // An archive with no entries is enough, since only the help text is read.
    MakeExe(dir / "Victim.run", {});
    ASSERT_EQ(RunIn(dir.Path(), "./Victim.run --help", &out), 0);
    // The help must warn that a link named here is followed, which matches the "-d chosen" case
    // above; the expected text spans a line break and its indentation.
    EXPECT_NE(out.find("a symbolic link\n                       named here is followed"), std::string::npos) << out;
}

TEST(SharedMachine, NamesAreShownWithTheirControlCharactersWrittenOut) {
    ScratchDir dir;
    // CrcValue 1 makes the stored check disagree with the data, so --test below fails on this
    // entry and must show its name with the escape written out.
    RawEntry damaged("bad\x1b[2J.txt", "data");
    damaged.CrcValue = 1;
    // Each name tries a different trick: a colour escape, a newline followed by a fake listing
    // row, a carriage return, a right-to-left override, and a name leading out of the target that
    // carries a title sequence.
    MakeExe(dir / "Names.run", {RawEntry("red\x1b[31m.txt", "r"), RawEntry("line\nfake  0  listed.txt", "l"),
                                RawEntry("cr\rover.txt", "c"), RawEntry("evil\xe2\x80\xaetxt.exe", "e"),
                                RawEntry("up/../../\x1b]0;title\x07", "u"), damaged});
    const auto hasRawControls = [](const std::string& text) {
        for (const char c : text)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) return true;
        return text.find("\xe2\x80\xae") != std::string::npos;
    };
    std::string out, err;
    EXPECT_EQ(RunIn(dir.Path(), "./Names.run --list", &out, &err), 0) << err;
    EXPECT_FALSE(hasRawControls(out)) << out;
    for (const char* shown : {"red\\x1b[31m.txt", "line\\nfake  0  listed.txt", "cr\\rover.txt", "evil\\u202etxt.exe"})
        EXPECT_NE(out.find(shown), std::string::npos) << shown << " in\n" << out;

    // --test fails with status 1 because of the damaged entry, and the error names it with its
    // escape written out.
    EXPECT_EQ(RunIn(dir.Path(), "./Names.run --test", &out, &err), 1);
    EXPECT_FALSE(hasRawControls(err)) << err;
    EXPECT_NE(err.find("bad\\x1b[2J.txt"), std::string::npos) << err;

    // Extraction also ends with status 1, and the name leading out of the target appears in the
    // error with both its controls escaped.
    EXPECT_EQ(RunIn(dir.Path(), "./Names.run -q", &out, &err), 1);
    EXPECT_FALSE(hasRawControls(out + err)) << err;
    EXPECT_NE(err.find("\\x1b]0;title\\x07"), std::string::npos) << err;
}

TEST(SharedMachine, TheMakerShowsNamesWithTheirControlCharactersWrittenOut) {
    ScratchDir dir;
    WriteBytes(dir / "Docs/a.txt", "a");
    // The shell builds names with real ESC bytes through printf; TMPDIR is set to the scratch
    // folder for the maker's run.
    const std::string maker = "TMPDIR=" + Quote(dir.Path()) + " " + Quote(e2e::MakerPath());
    std::string out, err;
    // A source named with a clear-screen escape does not exist, so the maker fails with status 1
    // and shows the name escaped.
    EXPECT_EQ(RunIn(dir.Path(), maker + " -q \"$(printf 'gone\\033[2J')\"", &out, &err), 1);
    EXPECT_NE(err.find("gone\\x1b[2J"), std::string::npos) << err;
    // -o names the output with a colour escape, and the success message must show it written out.
    EXPECT_EQ(RunIn(dir.Path(), maker + " -o \"$(printf 'red\\033[31m.run')\" Docs", &out, &err), 0) << err;
    EXPECT_NE(out.find("red\\x1b[31m.run created successfully"), std::string::npos) << out;
    EXPECT_EQ((out + err).find('\x1b'), std::string::npos);
}

TEST(SharedMachine, NamesStoredTwiceFailTheRunUnlessTheyHoldTheSame) {
    ScratchDir dir;
    // same is stored twice with different contents, with other between the two copies.
    MakeExe(dir / "Twice.run", {RawEntry("same", "first"), RawEntry("other", "o"), RawEntry("same", "second")});
    MakeExe(dir / "Equal.run", {RawEntry("same", "equal"), RawEntry("./same", "equal")});
    std::string out, err;
    EXPECT_EQ(RunIn(dir.Path(), "./Twice.run -y", &out, &err), 1);
    EXPECT_NE(err.find("different contents"), std::string::npos) << err;
    EXPECT_NE(err.find("\n  same"), std::string::npos) << err;
    // The second copy is what stays on disk, and other is extracted too, even though the run as a
    // whole fails.
    EXPECT_EQ(ReadBytes(dir / "Twice/same"), "second");
    EXPECT_EQ(ReadBytes(dir / "Twice/other"), "o");
    EXPECT_EQ(RunIn(dir.Path(), "./Twice.run --test", &out, &err), 1);
    // --test also flags the name as stored more than once.
    EXPECT_NE(err.find("  same: stored more than once"), std::string::npos) << err;

    // same and ./same count as one name; with equal contents the run succeeds and only notes it.
    EXPECT_EQ(RunIn(dir.Path(), "./Equal.run -y", &out, &err), 0) << err;
    EXPECT_NE(err.find("same contents"), std::string::npos) << err;
    EXPECT_EQ(RunIn(dir.Path(), "./Equal.run --test", &out, &err), 0) << err;
}

TEST(SharedMachine, EncryptedEntriesSaySoAndTheListingMarksThem) {
    ScratchDir dir;
    WriteBytes(dir / "src/secret.txt", "secret text");
    WriteBytes(dir / "src/plain.txt", "plain text");
    struct Tool {
        const char* what;
        const char* command;   // run in src/, writing ../x.zip
    };
    // The two tools encrypt differently: zip uses its password option and 7-Zip uses AES-256.
    const Tool tools[] = {{"zip -e", "zip -q -P pw ../x.zip secret.txt"},
                          {"7-Zip AES", "7z a -tzip -ppw -mem=AES256 ../x.zip secret.txt >/dev/null"}};
    for (const Tool& t : tools) {
        SCOPED_TRACE(t.what);
        std::filesystem::remove(dir / "x.zip");
        // Each tool writes secret.txt encrypted, then zip adds plain.txt without a password to the
        // same archive. Removing x.zip first keeps the previous tool's entries out.
        ASSERT_EQ(testing_support::Run("cd " + Quote(dir / "src") + " && " + t.command + " && zip -q ../x.zip plain.txt"), 0);
        // The stub goes straight in front of the tool's archive rather than through BuildArchive,
        // so the entries stay exactly as the tool wrote them.
        WriteBytes(dir / "Locked.run", e2e::StubBytes() + ReadBytes(dir / "x.zip"));
        chmod((dir / "Locked.run").c_str(), 0755);
        std::string out, err;
        EXPECT_EQ(RunIn(dir.Path(), "./Locked.run --list", &out, &err), 0) << err;
        EXPECT_NE(out.find("secret.txt  (encrypted)"), std::string::npos) << out;
        EXPECT_EQ(out.find("plain.txt  (encrypted)"), std::string::npos) << out;
        EXPECT_EQ(RunIn(dir.Path(), "./Locked.run -y", &out, &err), 1);
        // Nobody to ask for the password: the entry is named as encrypted, not as damaged.
        EXPECT_NE(err.find("encrypted"), std::string::npos) << err;
        // The failure must not be blamed on a write error such as a full disk.
        EXPECT_EQ(err.find("possibly disk is full"), std::string::npos) << err;
        EXPECT_FALSE(PathExists(dir / "Locked/secret.txt"));
        // The target is removed so the next tool's run starts without it.
        std::filesystem::remove_all(dir / "Locked");
    }
}

}  // namespace
