// Helpers of the end-to-end tests: the built programs, a folder tree that holds what users keep in
// folders, and snapshots of trees to compare what was packed with what came out.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace e2e {

const std::string& MakerPath();   // the maker program
// The maker as a shell command, with its temporary files in `tmp`.
std::string MakerCommand(const std::string& tmp);
const std::string& StubPath();    // the stub program, as the maker writes it
// The Linux stub program inside the packed stub StubPath() is; empty where the stub is not packed.
const std::string& UnpackedStubPath();
std::string StubBytes();

// A Linux stub the tests run: the build machine's own, and each one built for another processor that
// an emulator here runs (started through it directly, with no help from the kernel's binfmt).
struct LinuxStub {
    std::string System;     // as the maker's --system names it
    std::string Packed;     // the stub as the maker writes it
    std::string Unpacked;   // the program packed inside it; empty where the stub is not packed
    std::string Emulator;   // empty for the build machine's own
    size_t SizeLimit;       // what it may weigh: it travels in front of every archive

    // The command that starts `program` (a path, quoted as it must be) on this machine.
    std::string Start(const std::string& program) const;
};
const std::vector<LinuxStub>& LinuxStubs();

// A folder tree below `root`: text, bytes that do not compress, an empty file, an empty folder,
// nested folders, Korean and accented names, an executable script and a file of a few MiB. Every
// file gets a fixed modification time (an even second, as ZIP stores them).
void WriteSampleTree(const std::string& root);

struct Node {
    bool Folder = false;
    std::string Bytes;          // files only
    unsigned Mode = 0;          // permission bits, files only
    std::time_t Time = 0;       // modification time, files only
};
// Everything below root by relative path ("a/b.txt"; folders without a trailing "/").
std::map<std::string, Node> Snapshot(const std::string& root);

// Whether `actual` holds the same tree as `expected`: the same names, the same bytes and permission
// bits, modification times within two seconds. Describes the first difference in `why`.
bool SameTree(const std::map<std::string, Node>& expected, const std::map<std::string, Node>& actual,
              std::string& why);

// A file held under an exclusive lock while this lives: the maker, which asks for no sharing, cannot
// read it.
class HeldFile {
public:
    explicit HeldFile(const std::string& path);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool Held() const { return FHeld; }

private:
    int FFd = -1;
    bool FHeld = false;
};

// Runs a command that must succeed (a tool accepting what was made): a failure is reported with the
// command and what it printed. Its output, standard error included, goes to `output` when given.
bool ToolAccepts(const std::string& command, std::string* output = nullptr);

// Runs a shell command in `dir` with standard output and error kept apart; returns the exit status.
int RunIn(const std::string& dir, const std::string& command, std::string* out = nullptr, std::string* err = nullptr);

}  // namespace e2e
