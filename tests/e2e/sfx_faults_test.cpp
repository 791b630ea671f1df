// The produced executable when the disk cannot take what it holds: too little space stops it before
// it writes anything, a disk that fills while it writes ends it with a message, and neither that nor
// killing it ever leaves a partial file under an entry's name.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "E2eSupport.h"
#include "engine/Corvane.h"
#include "platform/Platform.h"
#include "support/ArchiveFixtures.h"
#include "support/TestSupport.h"

using testing_support::PathExists;
using testing_support::Quote;
using testing_support::ReadBytes;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

namespace {

// The real stub in front of an archive of `files` (each a name and its size in zeros, deflated), as
// `dir`/`name`.
std::string MakeRun(const ScratchDir& dir, const std::string& name,
                    const std::vector<std::pair<std::string, size_t>>& files) {
    std::vector<testing_support::ZipfileEntry> entries;
    for (const auto& [file, size] : files) entries.push_back({file, std::string(1, '\0'), size});
    testing_support::WriteWithZipfile(dir / "src.zip", entries);
    TCorvane arc;
    arc.SetFileName(dir.P16("src.zip"));
    arc.SetSFXStub(platform::Utf8ToUtf16(e2e::StubPath()));
    arc.MakeSFX(dir.P16(name));
    std::filesystem::remove(dir / "src.zip");
    std::filesystem::permissions(dir / name, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    return dir / name;
}

// Names below `root` that an unfinished entry is written under.
std::vector<std::string> PartFiles(const std::string& root) {
    std::vector<std::string> parts;
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        if (it->path().filename().string().rfind(".selfpack-part-", 0) == 0) parts.push_back(it->path().string());
    return parts;
}

constexpr size_t MiB = 1 << 20;

TEST(StubFaults, TooLittleSpaceStopsBeforeAnythingIsWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    ScratchDir dir;
    const std::string exe = MakeRun(dir, "Big.run", {{"a.bin", 2 * MiB}, {"b.bin", 8 * MiB}});
    const uintmax_t exeSize = std::filesystem::file_size(exe);
    const std::string small = dir / "small";
    std::filesystem::create_directories(small);
    const std::string options = "size=" + std::to_string(exeSize + 4 * MiB);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, options.c_str()) != 0) GTEST_SKIP() << "no small file system here";
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    std::filesystem::copy_file(exe, small + "/Big.run");

    std::string out, err;
    EXPECT_EQ(e2e::RunIn(small, "./Big.run", &out, &err), 1);
    EXPECT_NE(err.find("Not enough free space"), std::string::npos) << err;
    EXPECT_NE(err.find("Nothing was extracted"), std::string::npos) << err;
    EXPECT_FALSE(PathExists(small + "/Big"));
}

TEST(StubFaults, DiskFillingUpWhileUnpackingEndsWithAMessageAndNoPartialFile) {
    ScratchDir dir;
    const std::string exe = MakeRun(dir, "Fill.run", {{"first.bin", 1000}, {"big.bin", 3 * MiB}});
    // A file-size limit stands in for the full disk: each write past it fails as a full disk does.
    std::string out, err;
    EXPECT_EQ(e2e::RunIn(dir.Path(), "trap '' XFSZ; ulimit -f 1024; " + Quote(exe), &out, &err), 1);
    EXPECT_NE(err.find("Disk is full"), std::string::npos) << err;
    EXPECT_EQ(ReadBytes(dir / "Fill/first.bin"), std::string(1000, '\0'));
    EXPECT_FALSE(PathExists(dir / "Fill/big.bin"));
    EXPECT_TRUE(PartFiles(dir / "Fill").empty());
}

// On the command line an entry that fails is named with what happened to it, never with a guess at
// the disk; the others still come out.
TEST(StubFaults, ADamagedEntryIsNamedWithItsCause) {
    ScratchDir dir;
    const std::string exe = MakeRun(dir, "Bad.run", {{"docs/a.bin", 10}, {"docs/b.bin", 20}});
    std::string bytes = ReadBytes(exe);
    // Looked for behind the stub, whose compressed bytes may hold the signature by chance.
    const std::string central("PK\x01\x02", 4);
    const size_t second = bytes.find(central, bytes.find(central, e2e::StubBytes().size()) + 4);
    ASSERT_NE(second, std::string::npos);
    bytes[second + 16] = static_cast<char>(bytes[second + 16] ^ 0x55);   // docs/b.bin's checksum
    WriteBytes(exe, bytes);
    std::string out, err;
    EXPECT_EQ(e2e::RunIn(dir.Path(), Quote(exe) + " -y </dev/null", &out, &err), 1);
    EXPECT_NE(err.find("docs/b.bin is damaged (size or checksum) [8]"), std::string::npos) << err;
    EXPECT_EQ(err.find("possibly disk is full"), std::string::npos) << err;
    EXPECT_EQ(ReadBytes(dir / "Bad/docs/a.bin"), std::string(10, '\0'));
    EXPECT_FALSE(PathExists(dir / "Bad/docs/b.bin"));
}

// An end record that counts fewer entries than its directory holds: everything is extracted from the
// rebuilt directory, and the start still reports the damage and fails.
TEST(StubFaults, DirectoryCountsThatDisagreeAreReportedAsDamage) {
    ScratchDir dir;
    const std::string exe = MakeRun(dir, "Counted.run", {{"a.bin", 10}, {"b.bin", 20}});
    std::string bytes = ReadBytes(exe);
    const size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    bytes.replace(end + 8, 4, std::string("\x01\x00\x01\x00", 4));
    WriteBytes(exe, bytes);
    std::string out, err;
    EXPECT_EQ(e2e::RunIn(dir.Path(), Quote(exe), &out, &err), 1);
    EXPECT_NE(err.find("The archive is damaged"), std::string::npos) << err;
    EXPECT_EQ(ReadBytes(dir / "Counted/a.bin"), std::string(10, '\0'));
    EXPECT_EQ(ReadBytes(dir / "Counted/b.bin"), std::string(20, '\0'));
}

// A large file that deflates is unpacked by runs of blocks, on every Linux stub (the 64-bit ARM one,
// which starts a thread per processor, under its emulator); a byte damaged in one of its runs fails
// that entry, leaving nothing under its name, after the entries before it came out.
TEST(StubFaults, ALargeEntryComesBackByRunsAndADamagedRunFailsIt) {
    ScratchDir dir;
    std::string text;
    for (uint32_t x = 1; text.size() < 7 * MiB;) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        text += "line " + std::to_string(x % 100000) + (x % 3 ? " of text\n" : " and more text\n");
    }
    WriteBytes(dir / "Big/large.txt", text);
    WriteBytes(dir / "Big/a.txt", "small");
    for (const e2e::LinuxStub& stub : e2e::LinuxStubs()) {
        SCOPED_TRACE(stub.System);
        const std::string exe = dir / ("Big-" + stub.System + ".run");
        std::string out, err;
        ASSERT_EQ(e2e::RunIn(dir.Path(), e2e::MakerCommand(dir.Path()) + " -q --system " + stub.System + " -o " +
                                             Quote(exe) + " Big", &out, &err), 0) << err;
        ASSERT_EQ(e2e::RunIn(dir.Path(), stub.Start(Quote(exe)) + " -y -q", &out, &err), 0) << err;
        const std::string unpacked = exe.substr(0, exe.size() - 4);
        EXPECT_TRUE(ReadBytes(unpacked + "/large.txt") == text);
        EXPECT_EQ(ReadBytes(unpacked + "/a.txt"), "small");
    }

    const std::string exe = dir / "Damaged.run";
    std::filesystem::copy_file(dir / ("Big-" + e2e::LinuxStubs()[0].System + ".run"), exe);
    std::string bytes = ReadBytes(exe);
    const size_t header = bytes.find("large.txt", e2e::StubBytes().size());
    ASSERT_NE(header, std::string::npos);
    const size_t middle = header + 9 + (bytes.size() - header) / 2;   // well inside the entry's data
    bytes[middle] = static_cast<char>(bytes[middle] ^ 0x5A);
    WriteBytes(exe, bytes);
    std::string out, err;
    EXPECT_EQ(e2e::RunIn(dir.Path(), Quote(exe) + " -y -q </dev/null", &out, &err), 1);
    EXPECT_NE(err.find("large.txt is damaged"), std::string::npos) << err;
    EXPECT_EQ(ReadBytes(dir / "Damaged/a.txt"), "small");
    EXPECT_FALSE(PathExists(dir / "Damaged/large.txt"));
    EXPECT_TRUE(PartFiles(dir / "Damaged").empty());
}

TEST(StubFaults, KilledWhileWritingLeavesNoPartialFileUnderTheEntrysName) {
    ScratchDir dir;
    const std::string exe = MakeRun(dir, "Killed.run", {{"huge.bin", 256 * MiB}});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Killed as soon as the entry is being written: a file the stub holds open below the target
    // folder has bytes (it may have a temporary name there, or none at all).
    const std::string folder = dir / "Killed";
    const std::string fds = "/proc/" + std::to_string(child) + "/fd";
    bool writing = false;
    for (int i = 0; i < 20000 && !writing; ++i) {
        std::error_code ignored;
        for (auto it = std::filesystem::directory_iterator(fds, ignored);
             it != std::filesystem::directory_iterator(); it.increment(ignored)) {
            const std::string target = std::filesystem::read_symlink(it->path(), ignored).string();
            struct stat st {};
            writing = writing || (target.rfind(folder + "/", 0) == 0 && stat(it->path().c_str(), &st) == 0 &&
                                  S_ISREG(st.st_mode) && st.st_size > 0);
        }
        if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!writing || !WIFSIGNALED(status)) GTEST_SKIP() << "the stub finished before it could be killed";
    EXPECT_FALSE(PathExists(dir / "Killed/huge.bin"));
    // A temporary name may stay behind for the next run to clear; a file that never had a name leaves
    // nothing.
    EXPECT_LE(PartFiles(dir / "Killed").size(), 1u);
}

}  // namespace
