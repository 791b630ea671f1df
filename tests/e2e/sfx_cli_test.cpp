// The built programs as a user runs them: the maker's command line packs a folder, and the produced
// executable, started from anywhere, unpacks it next to itself.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "E2eSupport.h"
#include "support/ArchiveFixtures.h"
#include "support/TestSupport.h"

using e2e::MakerCommand;
using e2e::RunIn;
using e2e::ToolAccepts;
using e2e::StubPath;
using testing_support::PathExists;
using testing_support::Quote;
using testing_support::ReadBytes;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

namespace {

// The maker with its temporary stub file kept in `tmp`, so that parallel tests do not share it.
void ExpectSameTree(const std::string& expected, const std::string& actual) {
    std::string why;
    EXPECT_TRUE(e2e::SameTree(e2e::Snapshot(expected), e2e::Snapshot(actual), why)) << actual << ": " << why;
}

// Writes a copy of the executable `exe` with one byte in the middle of `entry`'s compressed data
// changed, marked executable.
bool DamagedCopy(const std::string& exe, const std::string& entry, const std::string& copy) {
    const std::string damage =
        "import zipfile,sys\n"
        "i=zipfile.ZipFile(sys.argv[1]).getinfo(sys.argv[3])\n"
        "d=bytearray(open(sys.argv[1],'rb').read())\n"
        "o=i.header_offset\n"
        "d[o+30+int.from_bytes(d[o+26:o+28],'little')+int.from_bytes(d[o+28:o+30],'little')+i.compress_size//2]^=0x55\n"
        "open(sys.argv[2],'wb').write(d)\n";
    std::string out;
    const bool done = testing_support::RunPython(damage, {exe, copy, entry}, &out) == 0;
    EXPECT_TRUE(done) << out;
    return done && chmod(copy.c_str(), 0755) == 0;
}

TEST(SfxEndToEnd, PackedFolderComesOutWholeWhereverTheExecutableIsStartedFrom) {
    ScratchDir dir;
    e2e::WriteSampleTree(dir / "Photos");
    testing_support::Run("mkdir -p " + Quote(dir / "out") + " " + Quote(dir / "elsewhere"));
    std::string out, err;
    ASSERT_EQ(RunIn(dir.Path(), MakerCommand(dir.Path()) + " -o out/Photos.run Photos", &out, &err), 0) << err;
    const std::string exe = dir / "out/Photos.run";
    EXPECT_EQ(out, "SFX archive " + exe + " created successfully.\n");
    EXPECT_FALSE(PathExists(dir / "out/Photos.zip"));
    EXPECT_FALSE(PathExists(dir / "SFXStub.run"));   // the maker cleans up after itself
    struct stat st {};
    ASSERT_EQ(stat(exe.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0111u);

    ASSERT_EQ(RunIn(dir / "elsewhere", Quote(exe), &out, &err), 0) << err;
    EXPECT_EQ(out + err, "");
    ExpectSameTree(dir / "Photos", dir / "out/Photos");

    EXPECT_TRUE(ToolAccepts("unzip -tqq " + Quote(exe)));
    EXPECT_TRUE(ToolAccepts("7z t " + Quote(exe)));
    EXPECT_TRUE(ToolAccepts("python3 -c 'import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                            "sys.exit(z.testzip() is not None)' " + Quote(exe)));
    // Noise does not compress: it goes in as it is; text is deflated.
    EXPECT_TRUE(ToolAccepts("python3 -c 'import zipfile,sys; m={i.filename: i.compress_type for i in "
                            "zipfile.ZipFile(sys.argv[1]).infolist()}; "
                            "sys.exit((m[\"data/big.bin\"], m[\"data/noise.bin\"], m[\"readme.txt\"]) != (0, 0, 8))' " +
                            Quote(exe)));

    // Started again, it extracts over what the first start left, changed files included.
    WriteBytes(dir / "out/Photos/readme.txt", "changed by the user");
    ASSERT_EQ(std::remove((dir / "out/Photos/data/big.bin").c_str()), 0);
    ASSERT_EQ(RunIn(dir / "elsewhere", Quote(exe), &out, &err), 0) << err;
    ExpectSameTree(dir / "Photos", dir / "out/Photos");

    // A renamed copy extracts into a folder of its own name.
    ASSERT_EQ(RunIn(dir / "out", "cp Photos.run 'Holiday (2).v1.run' && ./'Holiday (2).v1.run'", &out, &err), 0) << err;
    ExpectSameTree(dir / "Photos", dir / "out/Holiday (2).v1");
}

TEST(SfxEndToEnd, DefaultOutputIsTheFolderNameInTheCurrentFolder) {
    ScratchDir dir;
    WriteBytes(dir / "src/My.Data/notes.txt", "dots in the folder name stay");
    testing_support::Run("mkdir -p " + Quote(dir / "work"));
    std::string out, err;
    ASSERT_EQ(RunIn(dir / "work", MakerCommand(dir.Path()) + " ../src/My.Data/", &out, &err), 0) << err;
    EXPECT_EQ(out, "SFX archive " + (dir / "work/My.Data.run") + " created successfully.\n");
    EXPECT_FALSE(PathExists(dir / "work/My.Data.zip"));
    ASSERT_EQ(RunIn(dir / "work", "./My.Data.run", &out, &err), 0) << err;
    EXPECT_EQ(ReadBytes(dir / "work/My.Data/notes.txt"), "dots in the folder name stay");
}

TEST(SfxEndToEnd, EmptyFolderGivesAnExecutableThatMakesAnEmptyFolder) {
    ScratchDir dir;
    testing_support::Run("mkdir -p " + Quote(dir / "Nothing"));
    std::string out, err;
    ASSERT_EQ(RunIn(dir.Path(), MakerCommand(dir.Path()) + " -o Nothing.run Nothing", &out, &err), 0) << err;
    EXPECT_TRUE(ToolAccepts("python3 -c 'import zipfile,sys; sys.exit(len(zipfile.ZipFile(sys.argv[1]).namelist()))' " +
                            Quote(dir / "Nothing.run")));
    ASSERT_EQ(RunIn(dir.Path(), "rmdir Nothing && ./Nothing.run", &out, &err), 0) << err;
    struct stat st {};
    ASSERT_EQ(stat((dir / "Nothing").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(e2e::Snapshot(dir / "Nothing").empty());
}

TEST(SfxCommandLine, ArgumentsItCannotUse) {
    ScratchDir dir;
    WriteBytes(dir / "Docs/a.txt", "a");
    struct Case {
        const char* args;
        int status;
        const char* says;   // in standard output for status 0, else in standard error
    };
    const Case cases[] = {
        {"--help", 0, "Usage: selfpack [OPTIONS] FOLDER"},
        {"-h", 0, "\n                    linux-arm64: Linux on 64-bit ARM"},
        {"--version", 0, "selfpack 0."},
        {"--system", 2, "--system needs SYSTEM"},
        {"--target", 2, "--target needs SYSTEM"},
        {"--system mac Docs", 2, "unknown system mac (linux-x86_64, linux-arm64, windows-x86_64 or windows-x86)"},
        {"--system=linux --system windows Docs", 2, "--system given twice"},
        {"--system=linux --target windows Docs", 2, "--system given twice"},
        {"-o", 2, "-o needs"},
        {"-o x.run", 2, "no FOLDER"},
        {"-o a.run -o b.run Docs", 2, "-o given twice"},
        {"-x Docs", 2, "unknown option -x"},
        {"--bogus Docs", 2, "unknown option --bogus"},
        {"Docs Docs", 2, "only one FOLDER"},
        {"Missing", 1, "selfpack: folder \"Missing\" not found"},
        {"Docs/a.txt", 1, "selfpack: \"Docs/a.txt\" is not a folder"},
        {"-o Docs Docs", 1, "it is a folder"},
        {"-o nowhere/x.run Docs", 1, "nowhere/x.run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string out, err;
        EXPECT_EQ(RunIn(dir.Path(), MakerCommand(dir.Path()) + " " + c.args, &out, &err), c.status);
        EXPECT_NE((c.status == 0 ? out : err).find(c.says), std::string::npos) << out << err;
    }
    std::string listing;
    testing_support::Run("ls -A " + Quote(dir.Path()), &listing);
    EXPECT_EQ(listing, "Docs\n");   // nothing written by any of them
    for (const Case& c : cases) {
        std::string out, err;
        RunIn(dir.Path(), MakerCommand(dir.Path()) + " " + c.args, &out, &err);
        EXPECT_EQ((out + err).find("폴더"), std::string::npos) << c.args << ": the window's words";
    }
}

// The program a stub's bytes carry: a Linux stub whole; of a Windows one, the sections in front of its
// resources, which the maker rewrites for each executable (its headers change with them).
std::string StubProgram(const std::string& bytes) {
    if (bytes.size() < 64 || bytes.compare(0, 2, "MZ") != 0) return bytes;
    const auto u16 = [&](size_t at) { return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8; };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const size_t pe = u32(0x3C);
    const size_t sections = pe + 24 + u16(pe + 20);
    const size_t headers = u32(pe + 24 + 60);
    for (size_t i = 0; i < u16(pe + 6); ++i) {
        const size_t at = sections + i * 40;
        if (bytes.compare(at, 6, std::string(".rsrc\0", 6)) == 0) return bytes.substr(headers, u32(at + 20) - headers);
    }
    return bytes;
}

// --system chooses the stub put in front and the name's extension; the maker's own system is the
// default, "linux" and "windows" name the 64-bit x86 ones, and the option's old name still works with
// a note. Each system the build made no stub for is left out.
TEST(SfxCommandLine, SystemChoosesTheStubAndTheExtension) {
    ScratchDir dir;
    WriteBytes(dir / "Docs/a.txt", "a");
    const std::string linux64 = StubPath(), arm64 = SELFPACK_ARM64_STUB_PATH;
    const std::string windows64 = SELFPACK_WINDOWS_X86_64_STUB_PATH, windows32 = SELFPACK_WINDOWS_X86_STUB_PATH;
    struct Case {
        const char* args;
        const std::string& stub;
        const char* output;
    };
    const Case cases[] = {
        {"", linux64, "Docs.run"},
        {"--system linux", linux64, "Docs.run"},
        {"--system=linux-x86_64", linux64, "Docs.run"},
        {"--system linux-arm64", arm64, "Docs.run"},
        {"--system=LINUX-AARCH64", arm64, "Docs.run"},
        {"--system Windows", windows64, "Docs.exe"},
        {"--system windows-x86_64", windows64, "Docs.exe"},
        {"--system windows-x86", windows32, "Docs.exe"},
        {"--target windows-x86", windows32, "Docs.exe"},
        {"--target=linux-arm64", arm64, "Docs.run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        if (c.stub.empty()) continue;
        testing_support::Run("rm -f " + Quote(dir / c.output));
        std::string out, err;
        ASSERT_EQ(RunIn(dir.Path(), MakerCommand(dir.Path()) + " " + c.args + " Docs", &out, &err), 0) << err;
        EXPECT_NE(out.find(std::string(c.output) + " created successfully."), std::string::npos) << out;
        const bool oldName = std::string(c.args).starts_with("--target");
        EXPECT_EQ(err, oldName ? "selfpack: --target is now called --system; the old name will go away in a later version\n" : "");
        const std::string stub = StubProgram(ReadBytes(c.stub));
        EXPECT_EQ(StubProgram(ReadBytes(dir / c.output)).substr(0, stub.size()), stub);
        EXPECT_EQ(testing_support::Run("unzip -tqq " + Quote(dir / c.output)), 0);
    }
    std::string listing;
    testing_support::Run("ls -A " + Quote(dir.Path()), &listing);
    EXPECT_EQ(listing, "Docs\nDocs.exe\nDocs.run\n");   // no intermediate archive or stub file left
}

// A name the recipient's Windows cannot hold fails at packing time, when packing for Windows only.
TEST(SfxCommandLine, NamesWindowsCannotHoldFailWhenPackingForWindows) {
    ScratchDir dir;
    WriteBytes(dir / "Docs/c:d.txt", "2");
    std::string out, err;
    const int status = RunIn(dir.Path(), MakerCommand(dir.Path()) + " --system windows Docs </dev/null", &out, &err);
    if (status == 1 && err.find("built without the windows-x86_64 stub") != std::string::npos)
        GTEST_SKIP() << "this maker carries no Windows stub";
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(err.find("c:d.txt"), std::string::npos) << err;
    EXPECT_NE(err.find("Build aborted"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir / "Docs.exe"));
    EXPECT_EQ(RunIn(dir.Path(), MakerCommand(dir.Path()) + " --system linux Docs </dev/null", &out, &err), 0) << err;
}

// Nobody there to answer (no terminal): the failure question answers Abort, and an aborted build
// leaves nothing behind and fails.
TEST(SfxCommandLine, AbortedBuildFailsAndLeavesNothing) {
    ScratchDir dir;
    WriteBytes(dir / "Docs/a.txt", "a");
    WriteBytes(dir / "Docs/locked.txt", "held by another program");
    std::string out, err;
    {
        const e2e::HeldFile held(dir / "Docs/locked.txt");
        ASSERT_TRUE(held.Held());
        EXPECT_EQ(RunIn(dir.Path(), MakerCommand(dir.Path()) + " -o Docs.run Docs </dev/null", &out, &err), 1);
    }
    EXPECT_EQ(out, "");
    // The command line says what happened to which file in plain words, the engine's code in brackets
    // for support; the window's box keeps the engine's message.
    EXPECT_NE(err.find("cannot read Docs/locked.txt: the file is in use by another process [33]"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("disk is full"), std::string::npos) << err;
    EXPECT_NE(err.find("Build aborted"), std::string::npos) << err;
    std::string listing;
    testing_support::Run("ls -A " + Quote(dir.Path()), &listing);
    EXPECT_EQ(listing, "Docs\n");
}

// Into a pipe the maker prints its outcome and nothing else; -q leaves out the success message too.
// An interrupted build and one that runs out of room leave an older executable as it was and no
// temporary file behind.
TEST(SfxCommandLine, OutputsWholeOrNotAtAllWhateverStopsTheBuild) {
    ScratchDir dir;
    WriteBytes(dir / "Docs/a.txt", "a");
    std::string out, err;
    ASSERT_EQ(RunIn(dir.Path(), MakerCommand(dir.Path()) + " -q Docs", &out, &err), 0) << err;
    EXPECT_EQ(out + err, "");
    const std::string older = ReadBytes(dir / "Docs.run");

    // Bytes that do not compress, so the archive grows past the file size limit below.
    testing_support::Run("head -c 3000000 /dev/urandom > " + Quote(dir / "Docs/noise.bin"));
    // A file size limit fails writes the way a full disk does (EFBIG, the signal ignored).
    EXPECT_EQ(RunIn(dir.Path(), "trap '' XFSZ; ulimit -f 1000; " + MakerCommand(dir.Path()) + " Docs </dev/null", &out, &err), 1);
    EXPECT_NE(err.find("selfpack: "), std::string::npos) << err;
    EXPECT_EQ(ReadBytes(dir / "Docs.run"), older);

    // Interrupted while the output is being written (a file without a name, open in the maker), or
    // killed outright: SIGKILL cannot be caught, and still nothing is left behind.
    for (const char* signal : {"TERM", "KILL"}) {
        SCOPED_TRACE(signal);
        const std::string script = MakerCommand(dir.Path()) + " Docs & pid=$!; "
                                   "for i in $(seq 1 600); do ls -l /proc/$pid/fd 2>/dev/null | grep -q '(deleted)' && break; "
                                   "sleep 0.01; done; kill -" + std::string(signal) + " $pid; wait $pid; echo status=$?";
        RunIn(dir.Path(), script, &out, &err);
        EXPECT_NE(out.find(signal == std::string("TERM") ? "status=143" : "status=137"), std::string::npos) << out << err;
        EXPECT_EQ(ReadBytes(dir / "Docs.run"), older);
        std::string listing;
        testing_support::Run("ls -A " + Quote(dir.Path()), &listing);
        // A killed maker leaves at most the stub file in its temporary folder (here TMPDIR), which the
        // next maker takes over and removes.
        EXPECT_TRUE(listing == "Docs\nDocs.run\n" || listing == "Docs\nDocs.run\nSFXStub.run\n") << listing;
    }
    ASSERT_EQ(RunIn(dir.Path(), MakerCommand(dir.Path()) + " -q -o Other.run Docs", &out, &err), 0) << err;
    std::string listing;
    testing_support::Run("ls -A " + Quote(dir.Path()), &listing);
    EXPECT_EQ(listing, "Docs\nDocs.run\nOther.run\n");
}

// Makers started at the same moment share one stub file: each writes it as it starts and deletes it
// as it ends. Every one of them must still produce a whole executable.
TEST(SfxCommandLine, MakersRunningAtOnceDoNotSpoilEachOthersBuilds) {
    ScratchDir dir;
    // Each its own folder: the maker reads its files without sharing them.
    for (int i = 1; i <= 6; ++i) WriteBytes(dir / ("Docs" + std::to_string(i) + "/a.txt"), std::string(200000, 'a'));
    const std::string script = "pids=; for i in 1 2 3 4 5 6; do " + MakerCommand(dir.Path()) +
                               " -o out$i.run Docs$i >/dev/null & pids=\"$pids $!\"; done; "
                               "fail=0; for p in $pids; do wait $p || fail=1; done; exit $fail";
    std::string out, err;
    ASSERT_EQ(RunIn(dir.Path(), script, &out, &err), 0) << err;
    const std::string stub = e2e::StubBytes();
    for (int i = 1; i <= 6; ++i) {
        const std::string exe = dir / ("out" + std::to_string(i) + ".run");
        EXPECT_EQ(ReadBytes(exe).substr(0, stub.size()), stub) << exe;
        EXPECT_TRUE(testing_support::UnzipTestsClean(exe)) << exe;
    }
}

// A file over 4 GiB (sparse: it takes no room on disk) is stored in the Zip64 form, listed with its
// full size, and reads back whole; a check reads every byte without writing any.
TEST(SfxCommandLine, FileOver4GiBIsPackedAndComesBackWhole) {
    ScratchDir dir;
    const std::string huge = dir / "Big/huge.bin";
    WriteBytes(dir / "Big/small.txt", "small");
    const std::string size = "4294967401";   // 4 GiB + 105 bytes
    if (testing_support::Run("truncate -s " + size + " " + Quote(huge) + " && printf 'the end' >> " + Quote(huge)) != 0)
        GTEST_SKIP() << "this file system cannot hold a sparse file over 4 GiB";
    std::string out, err;
    ASSERT_EQ(RunIn(dir.Path(), MakerCommand(dir.Path()) + " -q Big", &out, &err), 0) << err;
    ASSERT_EQ(RunIn(dir.Path(), "./Big.run --list", &out, &err), 0) << err;
    EXPECT_NE(out.find("    4294967408  "), std::string::npos) << out;
    EXPECT_TRUE(ToolAccepts("python3 -c 'import zipfile,sys; i=zipfile.ZipFile(sys.argv[1]).getinfo(\"huge.bin\"); "
                            "sys.exit(i.file_size != 4294967408)' " + Quote(dir / "Big.run")));
    ASSERT_EQ(RunIn(dir.Path(), "./Big.run --test", &out, &err), 0) << err;
    EXPECT_EQ(out, "No errors: 2 entries tested.\n");
}

// The produced executable's own options: each does its one thing, and none of them unpacks.
TEST(SfxStubProgram, OptionsListTestOrUnpackElsewhere) {
    ScratchDir dir;
    WriteBytes(dir / "Docs/a.txt", "first");
    WriteBytes(dir / "Docs/한글 문서/b.txt", "THE-DATA-OF-THE-SECOND-FILE");
    testing_support::Run("touch -d '2024-03-01 12:34:56' " + Quote(dir / "Docs/a.txt"));
    std::string out, err;
    ASSERT_EQ(RunIn(dir.Path(), MakerCommand(dir.Path()) + " -q Docs", &out, &err), 0) << err;
    // A copy with one byte of the second file's compressed data changed.
    ASSERT_TRUE(DamagedCopy(dir / "Docs.run", "한글 문서/b.txt", dir / "Bad.run"));

    struct Case {
        const char* command;
        int status;
        const char* out;   // found in standard output
        const char* err;   // found in standard error
    };
    const Case cases[] = {
        {"./Docs.run --help", 0, "Usage: Docs.run [-d FOLDER]", ""},
        {"./Docs.run /?", 0, "--list", ""},
        {"./Docs.run --version", 0, "Docs.run (Selfpack self-extracting archive) 0.", ""},
        {"./Docs.run --list", 0, "2024-03-01 12:34  a.txt\n", ""},
        {"./Docs.run -l", 0, "  한글 문서/b.txt\n", ""},
        {"./Docs.run --test", 0, "No errors: 3 entries tested.", ""},
        {"./Bad.run --test", 1, "", "1 of 3 entries damaged:\n  한글 문서/b.txt: "},
        {"./Docs.run -x", 2, "", "Docs.run: unknown option -x\nUsage: Docs.run"},
        {"./Docs.run Docs", 2, "", "unexpected argument"},
        {"./Docs.run -d", 2, "", "-d needs the folder"},
        {"./Docs.run --list --test", 2, "", "only one of"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(RunIn(dir.Path(), std::string(c.command) + " </dev/null", &out, &err), c.status) << err;
        EXPECT_NE(out.find(c.out), std::string::npos) << out;
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
    }
    std::string listing;
    testing_support::Run("ls -A " + Quote(dir.Path()), &listing);
    EXPECT_EQ(listing, "Bad.run\nDocs\nDocs.run\n");   // nothing unpacked by any of them

    ASSERT_EQ(RunIn(dir.Path(), "./Docs.run -q -y -d 'out/deep'", &out, &err), 0) << err;
    EXPECT_EQ(out + err, "");
    ExpectSameTree(dir / "Docs", dir / "out/deep");
    ASSERT_EQ(RunIn(dir / "out", "../Docs.run --target=here", &out, &err), 0) << err;
    ExpectSameTree(dir / "Docs", dir / "out/here");
    EXPECT_EQ(RunIn(dir.Path(), "./Bad.run -y -d bad", &out, &err), 1);
    EXPECT_NE(err.find("Extraction aborted"), std::string::npos) << err;
}

TEST(SfxStubProgram, StubInFrontOfAnInfoZipArchiveExtractsIt) {
    ScratchDir dir;
    e2e::WriteSampleTree(dir / "Tree");
    std::string out, err;
    testing_support::PackWithTool(testing_support::ZipTool::InfoZip, dir / "Tree", dir / "tree.zip");
    ASSERT_EQ(RunIn(dir.Path(), "cat " + Quote(StubPath()) + " tree.zip > Copy.run && chmod +x Copy.run && ./Copy.run",
                    &out, &err),
              0)
        << err;
    ExpectSameTree(dir / "Tree", dir / "Copy");
}

// What the stub cannot do, it says on standard error (nobody to show a box to), and it fails.
TEST(SfxStubProgram, FailuresAreReportedAndEndInAFailureStatus) {
    ScratchDir dir;
    WriteBytes(dir / "Docs/a.txt", "first");
    WriteBytes(dir / "Docs/b.txt", "THE-DATA-OF-THE-SECOND-FILE");
    std::string out, err;
    ASSERT_EQ(RunIn(dir.Path(), "cd Docs && zip -q0 ../docs.zip a.txt b.txt", &out, &err), 0) << err;
    std::string damaged = ReadBytes(dir / "docs.zip");
    damaged[damaged.find("SECOND")] = 's';
    WriteBytes(dir / "damaged.zip", damaged);

    struct Case {
        const char* what;
        const char* prepare;   // shell commands run in the scratch folder
        const char* exe;
        const char* says;
    };
    const std::string stub = Quote(StubPath());
    const Case cases[] = {
        {"no archive behind the stub", "cp STUB Bare.run", "Bare.run", "Invalid archive file"},
        {"damaged entry", "cat STUB damaged.zip > Bad.run", "Bad.run", "Extraction aborted: 1 of 2 entries"},
        {"a folder where a file goes", "cat STUB docs.zip > Busy.run && mkdir -p Busy/b.txt/inside", "Busy.run",
         "Extraction aborted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string prepare = c.prepare;
        prepare.replace(prepare.find("STUB"), 4, stub);
        ASSERT_EQ(RunIn(dir.Path(), prepare + " && chmod +x " + c.exe, &out, &err), 0) << err;
        EXPECT_EQ(RunIn(dir.Path(), std::string("./") + c.exe + " </dev/null", &out, &err), 1);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
}

// One file that starts on any Linux of its processor: no program interpreter and no shared library
// to load with it, built for the processor it is meant for. It travels in front of every archive, so
// it stays small (see e2e::LinuxStubs for the limits). The program packed inside it is as static.
TEST(SfxStubProgram, IsOneStaticExecutable) {
    std::string out;
    const bool haveReadelf = testing_support::Run("command -v readelf", &out) == 0;
    for (const e2e::LinuxStub& stub : e2e::LinuxStubs()) {
        SCOPED_TRACE(stub.System);
        EXPECT_LE(ReadBytes(stub.Packed).size(), stub.SizeLimit);
        if (!haveReadelf) continue;
        const std::string machine = stub.System == "linux-arm64" ? "AArch64" : "X86-64";
        for (const std::string& program : {stub.Packed, stub.Unpacked}) {
            if (program.empty()) continue;
            SCOPED_TRACE(program);
            ASSERT_EQ(testing_support::Run("readelf -hlW " + Quote(program), &out), 0) << out;
            const size_t machineLine = out.find("Machine:");
            ASSERT_NE(machineLine, std::string::npos) << out;
            EXPECT_NE(out.substr(machineLine, out.find('\n', machineLine) - machineLine).find(machine), std::string::npos) << out;
            EXPECT_NE(out.find("EXEC (Executable file)"), std::string::npos) << out;
            EXPECT_EQ(out.find("INTERP"), std::string::npos) << out;
            EXPECT_NE(out.find("LOAD"), std::string::npos) << out;
            ASSERT_EQ(testing_support::Run("readelf -dW " + Quote(program), &out), 0) << out;
            EXPECT_EQ(out.find("(NEEDED)"), std::string::npos) << out;
        }
    }
    if (!haveReadelf) GTEST_SKIP() << "no readelf: only the sizes were checked";
}

// The packed stub checks the program it decodes before any of it runs: damage to its recorded size,
// its checksum or its compressed bytes ends the start with one line on standard error and status 1, and
// so does too little memory to unpack it. No signal, no partial run. Every packed Linux stub, each on
// its own processor.
TEST(SfxStubProgram, PackedStubRefusesDamagedProgramData) {
    if (e2e::UnpackedStubPath().empty()) GTEST_SKIP() << "the stub is not packed in this build";
    ScratchDir dir;
    std::string out, err;
    for (const e2e::LinuxStub& stub : e2e::LinuxStubs()) {
        SCOPED_TRACE(stub.System);
        const std::string packed = ReadBytes(stub.Packed);
        const std::string program = ReadBytes(stub.Unpacked);
        // The program's place in the packed file: its size and Adler-32 (little-endian), then its
        // compressed bytes, which reach nearly to the end of the file (only the section table follows).
        std::string header;
        const uint32_t sum = static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(program.data()),
                                                           static_cast<uInt>(program.size())));
        for (uint32_t value : {static_cast<uint32_t>(program.size()), sum})
            for (int i = 0; i < 4; ++i) header += static_cast<char>(value >> (8 * i));
        const size_t at = packed.find(header);
        ASSERT_NE(at, std::string::npos) << "no payload header in the packed stub";
        const size_t data = at + header.size();
        ASSERT_GT(packed.size(), data + 4000);

        struct Case {
            const char* what;
            size_t offset;
            char change;   // xor-ed into the byte
        };
        const Case cases[] = {
            {"recorded size", at, 0x01},
            {"checksum", at + 4, 0x20},
            {"the properties byte", data, 0x40},
            {"the first byte of the coded data", data + 1, 0x01},
            {"compressed bytes in the middle", data + (packed.size() - data) / 2, static_cast<char>(0xff)},
            {"compressed bytes near the end", packed.size() - 1000, 0x10},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::string damaged = packed;
            damaged[c.offset] = static_cast<char>(damaged[c.offset] ^ c.change);
            WriteBytes(dir / "Bad.run", damaged);
            ASSERT_EQ(chmod((dir / "Bad.run").c_str(), 0755), 0);
            EXPECT_EQ(RunIn(dir.Path(), stub.Start("./Bad.run") + " --help </dev/null", &out, &err), 1);
            EXPECT_EQ(out, "");
            EXPECT_EQ(err, "./Bad.run: cannot start: the program data is damaged\n");
        }
    }
    const std::string packed = ReadBytes(StubPath());
    // The build machine's own stub only (under an emulator the limit would count the emulator too):
    // under a growing limit on its memory, the start first fails in the kernel (which kills a program
    // it cannot finish starting), then the loader says it is out of memory, then the program runs (or
    // reports its own failure). Once the loader has run, a larger limit never crashes. Where these
    // limits fall depends on the kernel, so a range of them is tried.
    WriteBytes(dir / "Good.run", packed);
    ASSERT_EQ(chmod((dir / "Good.run").c_str(), 0755), 0);
    bool loaderRan = false, loaderOutOfMemory = false;
    for (int kib = 160; kib <= 2400; kib += 40) {
        SCOPED_TRACE("ulimit -v " + std::to_string(kib));
        const int status =
                RunIn(dir.Path(), "ulimit -v " + std::to_string(kib) + " && exec ./Good.run --help </dev/null", &out, &err);
        if (status == 0 || status == 1) loaderRan = true;
        else EXPECT_FALSE(loaderRan) << "status " << status << ": " << err;
        loaderOutOfMemory = loaderOutOfMemory || (status == 1 && err == "./Good.run: cannot start: out of memory\n");
        if (status == 0) break;
    }
    EXPECT_TRUE(loaderOutOfMemory);
    EXPECT_EQ(RunIn(dir.Path(), "./Good.run --help </dev/null", &out, &err), 0) << err;
    EXPECT_NE(out.find("Usage: Good.run"), std::string::npos) << out;
}

// A produced executable alone in an empty root (only an empty /tmp beside it), as on a machine with no
// C library at all. Without /proc it finds itself from its first argument: the path it was started by,
// or its bare name looked up along PATH. Needs root for chroot; mounting /proc needs a private mount
// namespace as well, which some containers do not allow. A stub for another processor runs under its
// emulator (a static one), copied into the root beside it; the emulator is started by its path.
TEST(SfxStubProgram, UnpacksInAnEmptyRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "chroot needs root; IsOneStaticExecutable covers the rest";
    std::string out, err;
    if (testing_support::Run("command -v chroot", &out) != 0) GTEST_SKIP() << "no chroot";
    const std::string chroot = out.substr(0, out.find('\n'));
    const bool procMountable = testing_support::Run("unshare --mount true", &out) == 0;
    if (!procMountable) std::printf("no private mount namespace here: the runs with /proc mounted are left out\n");
    ScratchDir dir;
    e2e::WriteSampleTree(dir / "Photos");
    for (const e2e::LinuxStub& stub : e2e::LinuxStubs()) {
        SCOPED_TRACE(stub.System);
        ASSERT_EQ(RunIn(dir.Path(), MakerCommand(dir.Path()) + " --system " + stub.System + " -o Photos.run Photos", &out, &err), 0)
            << err;
        const std::string root = dir / ("root-" + stub.System);
        ASSERT_EQ(testing_support::Run("mkdir -p " + Quote(root + "/tmp") + " " + Quote(root + "/proc") + " && cp " +
                                           Quote(dir / "Photos.run") + " " + Quote(root + "/"), &out), 0) << out;
        std::string start;
        if (!stub.Emulator.empty()) {
            ASSERT_EQ(testing_support::Run("cp " + Quote(stub.Emulator) + " " + Quote(root + "/emulator"), &out), 0) << out;
            start = "/emulator ";
        }
        const std::string inRoot = "env -i " + Quote(chroot) + " " + Quote(root) + " ";

        struct Case {
            const char* what;
            std::string command;
        };
        std::vector<Case> cases = {{"no /proc, started by its path", inRoot + start + "/Photos.run"}};
        if (stub.Emulator.empty())
            cases.push_back({"no /proc, started by its name along PATH", "env -i PATH=/nowhere:/ " + Quote(chroot) + " " +
                                                                            Quote(root) + " Photos.run"});
        if (procMountable)
            cases.push_back({"/proc mounted", "unshare --mount sh -c " + Quote("mount -t proc proc " + Quote(root + "/proc") +
                                                                               " && exec " + inRoot + start + "/Photos.run")});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(testing_support::Run("rm -rf " + Quote(root + "/Photos"), &out), 0) << out;
            EXPECT_EQ(RunIn(dir.Path(), c.command + " </dev/null", &out, &err), 0) << out << err;
            EXPECT_EQ(out + err, "");
            ExpectSameTree(dir / "Photos", root + "/Photos");
        }
    }
}

// Every Linux stub the maker carries, each on its own processor (the 64-bit ARM one under its
// emulator), as the maker puts it in front of a folder: the folder comes out with the same names,
// bytes, modes and times wherever the executable is started from; --list names every entry with its
// date; --test passes it; a copy with one entry damaged fails --test naming it, and fails unpacking
// without leaving that entry behind.
TEST(SfxLinuxStubs, EachUnpacksListsAndTestsWhatTheMakerPacked) {
    ScratchDir dir;
    e2e::WriteSampleTree(dir / "Photos");
    const size_t entries = e2e::Snapshot(dir / "Photos").size();
    testing_support::Run("mkdir -p " + Quote(dir / "elsewhere"));
    for (const e2e::LinuxStub& stub : e2e::LinuxStubs()) {
        SCOPED_TRACE(stub.System);
        const std::string out_dir = dir / stub.System;
        testing_support::Run("mkdir -p " + Quote(out_dir));
        std::string out, err;
        ASSERT_EQ(RunIn(dir.Path(), MakerCommand(dir.Path()) + " -q --system " + stub.System + " -o " + Quote(out_dir + "/Photos.run") +
                                        " Photos", &out, &err), 0) << err;
        const std::string exe = out_dir + "/Photos.run";
        const std::string stubBytes = ReadBytes(stub.Packed);
        EXPECT_EQ(ReadBytes(exe).substr(0, stubBytes.size()), stubBytes);

        ASSERT_EQ(RunIn(dir / "elsewhere", stub.Start(Quote(exe)) + " </dev/null", &out, &err), 0) << err;
        EXPECT_EQ(out + err, "");
        ExpectSameTree(dir / "Photos", out_dir + "/Photos");

        ASSERT_EQ(RunIn(out_dir, stub.Start("./Photos.run") + " --list", &out, &err), 0) << err;
        for (const char* line : {"2020-05-17 10:20  한글 폴더/한글 파일.txt\n", "2019-05-18 10:20  readme.txt\n",
                                 "2020-05-17 10:20  bin/run.sh\n", "  empty folder/\n"})
            EXPECT_NE(out.find(line), std::string::npos) << line << " not in\n" << out;
        ASSERT_EQ(RunIn(out_dir, stub.Start("./Photos.run") + " --test", &out, &err), 0) << err;
        EXPECT_EQ(out, "No errors: " + std::to_string(entries) + " entries tested.\n");

        ASSERT_TRUE(DamagedCopy(exe, "café/naïve résumé.txt", out_dir + "/Bad.run"));
        EXPECT_EQ(RunIn(out_dir, stub.Start("./Bad.run") + " --test </dev/null", &out, &err), 1);
        EXPECT_NE(err.find("1 of " + std::to_string(entries) + " entries damaged:\n  café/naïve résumé.txt: "),
                  std::string::npos) << err;
        EXPECT_EQ(RunIn(out_dir, stub.Start("./Bad.run") + " -y </dev/null", &out, &err), 1);
        EXPECT_NE(err.find("Extraction aborted"), std::string::npos) << err;
        EXPECT_FALSE(PathExists(out_dir + "/Bad/café/naïve résumé.txt"));
    }
}

}  // namespace
