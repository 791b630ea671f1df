/*
 * Implements the end-to-end test helpers: build paths fixed at compile time, the list of Linux
 * stubs with their size limits, a sample tree with fixed contents and times, and tree snapshots
 * compared entry by entry. Commands go through testing_support::Run in a shell. RunIn sends
 * standard error to a file of its own so it can be read apart from standard output. HeldFile takes
 * an exclusive flock when it is built and gives it up when its descriptor is closed.
 */
#include "E2eSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace e2e {

const std::string& MakerPath() {
    static const std::string path = SELFPACK_MAKER_PATH;
    return path;
}

std::string MakerCommand(const std::string& tmp) {
    // Both parts are quoted for the shell, so a temporary folder with blanks still reaches the
    // maker as one TMPDIR value.
    return "TMPDIR=" + testing_support::Quote(tmp) + " " + testing_support::Quote(MakerPath());
}

HeldFile::HeldFile(const std::string& path) : FFd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    // Held() stays false when the open or the lock fails. LOCK_EX without LOCK_NB waits until any
    // other holder lets go.
    FHeld = FFd >= 0 && flock(FFd, LOCK_EX) == 0;
}

HeldFile::~HeldFile() {
    if (FFd >= 0) close(FFd);
}

const std::string& StubPath() {
    static const std::string path = SELFPACK_STUB_PATH;
    return path;
}

const std::string& UnpackedStubPath() {
    static const std::string path = SELFPACK_UNPACKED_STUB_PATH;
    return path;
}

std::string StubBytes() { return testing_support::ReadBytes(StubPath()); }

std::string LinuxStub::Start(const std::string& program) const {
    // The caller has already quoted the program path, so only the emulator is quoted here.
    return Emulator.empty() ? program : testing_support::Quote(Emulator) + " " + program;
}

const std::vector<LinuxStub>& LinuxStubs() {
    // The limits: 140 KiB for the x86-64 stub, 160 KiB for the 64-bit ARM one (its instructions are
    // all four bytes long).
    static const std::vector<LinuxStub> stubs = [] {
        // 163840 is 160 KiB and 143360 is 140 KiB; any system other than "linux-arm64" gets the
        // x86-64 limit.
        const auto limit = [](const std::string& system) { return system == "linux-arm64" ? 163840u : 143360u; };
        std::vector<LinuxStub> list{{SELFPACK_OWN_SYSTEM, StubPath(), UnpackedStubPath(), "", limit(SELFPACK_OWN_SYSTEM)}};
        // An empty SELFPACK_ARM64_STUB_PATH means no 64-bit ARM stub was built, so only the build
        // machine's own stub is listed.
        if (std::string(SELFPACK_ARM64_STUB_PATH) != "")
            list.push_back({"linux-arm64", SELFPACK_ARM64_STUB_PATH, SELFPACK_ARM64_UNPACKED_STUB_PATH,
                            SELFPACK_ARM64_EMULATOR, limit("linux-arm64")});
        return list;
    }();
    return stubs;
}

namespace {

// Bytes that deflate cannot shrink, the same on every run.
std::string NoiseBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed;
    for (char& c : bytes) {
        // An xorshift step: a seed of zero would stay zero and give only zero bytes, so the
        // callers pass nonzero seeds.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

void SetTime(const std::string& path, std::time_t t) {
    struct utimbuf times {t, t};
    // Sets both access and modification time to t; a failure is ignored.
    utime(path.c_str(), &times);
}

}  // namespace

void WriteSampleTree(const std::string& root) {
    using testing_support::WriteBytes;
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " of a text that compresses well\n";
    WriteBytes(root + "/readme.txt", text);
    WriteBytes(root + "/data/noise.bin", NoiseBytes(70000, 7));
    WriteBytes(root + "/data/empty.dat", "");
    WriteBytes(root + "/data/deep/er/still.txt", "nested three levels down\n");
    WriteBytes(root + "/한글 폴더/한글 파일.txt", "Korean name\n");
    WriteBytes(root + "/café/naïve résumé.txt", "accented names\n");
    WriteBytes(root + "/bin/run.sh", "#!/bin/sh\necho ran\n");
    chmod((root + "/bin/run.sh").c_str(), 0755);
    WriteBytes(root + "/data/big.bin", NoiseBytes(3 * 1024 * 1024 + 12345, 11));
    fs::create_directories(root + "/empty folder");
    // 2020-05-17 10:20:30 local time, and a second file a year earlier.
    const std::time_t t = testing_support::LocalTime(2020, 5, 17, 10, 20, 30);
    // This runs after every file is written, so each regular file gets t. readme.txt is then set
    // 365 days earlier, so the two times differ.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) SetTime(entry.path().string(), t);
    SetTime(root + "/readme.txt", t - 365 * 24 * 3600);
}

std::map<std::string, Node> Snapshot(const std::string& root) {
    std::map<std::string, Node> nodes;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        Node node;
        const std::string path = entry.path().string();
        struct stat st {};
        // The result is not checked: a failed stat leaves st zeroed, and the entry counts as a
        // file.
        stat(path.c_str(), &st);
        node.Folder = S_ISDIR(st.st_mode);
        if (!node.Folder) {
            node.Bytes = testing_support::ReadBytes(path);
            node.Mode = st.st_mode & 0777;
            node.Time = st.st_mtime;
        }
        // Keys are relative to root, so snapshots of trees in different places compare by name.
        nodes[fs::relative(entry.path(), root).string()] = node;
    }
    return nodes;
}

bool SameTree(const std::map<std::string, Node>& expected, const std::map<std::string, Node>& actual,
              std::string& why) {
    for (const auto& [name, want] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end()) {
            why = name + " is missing";
            return false;
        }
        const Node& got = found->second;
        // why must be empty on entry, or the first name counts as different. Only the first
        // failing check is reported. The two-second tolerance covers ZIP's even seconds: 10:20:31
        // stored as 10:20:30 is off by 1.
        if (got.Folder != want.Folder) why = name + ": file and folder mixed up";
        else if (got.Bytes != want.Bytes) why = name + ": other bytes";
        else if (got.Mode != want.Mode) why = name + ": mode " + std::to_string(got.Mode) + " for " + std::to_string(want.Mode);
        else if (got.Time > want.Time + 2 || got.Time < want.Time - 2)
            why = name + ": time off by " + std::to_string(got.Time - want.Time) + " s";
        if (!why.empty()) return false;
    }
    // This second pass catches names that came out but were never in the packed tree.
    for (const auto& [name, node] : actual)
        if (!expected.count(name)) {
            why = name + " was not packed";
            return false;
        }
    return true;
}

bool ToolAccepts(const std::string& command, std::string* output) {
    std::string out;
    const int status = testing_support::Run(command, &out);
    // A failure is recorded without stopping the test; the caller decides from the result.
    EXPECT_EQ(status, 0) << command << "\n" << out;
    if (output) *output = out;
    return status == 0;
}

int RunIn(const std::string& dir, const std::string& command, std::string* out, std::string* err) {
    using testing_support::Quote;
    static int calls = 0;
    // The process id and the call count keep each file name apart, within one test process and
    // across several.
    const std::string errFile = fs::temp_directory_path().string() + "/selfpack-e2e-err-" + std::to_string(getpid()) +
                                "-" + std::to_string(++calls);
    std::string stdoutText;
    // The braces make 2> cover the whole command, and the subshell keeps cd from reaching later
    // commands.
    const int status =
        testing_support::Run("(cd " + Quote(dir) + " && { " + command + "; } 2>" + Quote(errFile) + ")", &stdoutText);
    if (out) *out = stdoutText;
    std::error_code ec;
    if (err) *err = fs::exists(errFile, ec) ? testing_support::ReadBytes(errFile) : std::string();
    fs::remove(errFile, ec);
    return status;
}

}  // namespace e2e
