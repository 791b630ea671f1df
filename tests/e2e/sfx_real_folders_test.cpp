// Real folders as users pack them, built on a real file system at test time: names that differ only in
// case, a tree deeper than any path the system takes in one piece, symbolic links of every kind,
// special files, names that are not UTF-8. The executable is checked with other programs (Python's
// zipfile, bsdtar, unzip, 7z) and unpacked by its own stub, and what comes out is compared with what
// went in; the same folder must give the same bytes every time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "E2eSupport.h"
#include "support/TestSupport.h"

using e2e::MakerCommand;
using e2e::MakerPath;
using e2e::RunIn;
using e2e::ToolAccepts;
using testing_support::PathExists;
using testing_support::Quote;
using testing_support::ReadBytes;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

namespace {

// A chain of `levels` folders below `root`, "level000/level001/...", with deep.txt at its bottom;
// made folder by folder, since the whole path is longer than the system takes.
void MakeDeepChain(const std::string& root, int levels) {
    int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    for (int level = 0; level < levels; ++level) {
        char name[16];
        std::snprintf(name, sizeof name, "level%03d", level);
        ASSERT_EQ(mkdirat(folder, name, 0755), 0);
        const int next = openat(folder, name, O_RDONLY | O_DIRECTORY);
        close(folder);
        ASSERT_GE(next, 0);
        folder = next;
    }
    const int file = openat(folder, "deep.txt", O_WRONLY | O_CREAT, 0644);
    close(folder);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "at the bottom\n", 14), 14);
    close(file);
}


// Case pairs (files and empty folders), links inside, outside, dangling and looping, a FIFO, a
// socket, a name that is not UTF-8, an executable, a file from before 1980.
void MakeAwkwardTree(const std::string& root) {
    WriteBytes(root + "/C/README", "upper\n");
    WriteBytes(root + "/C/readme", "lower\n");
    ASSERT_EQ(mkdir((root + "/Empty").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/empty").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/links").c_str(), 0755), 0);
    for (const auto& [name, target] : {std::pair{"to-file", "../C/README"}, {"to-folder", "../C"},
                                       {"outside", "/etc/hostname"}, {"up", "../.."}, {"dangling", "nowhere"},
                                       {"loop", "."}})
        ASSERT_EQ(symlink(target, (root + "/links/" + name).c_str()), 0);
    ASSERT_EQ(mkdir((root + "/special").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((root + "/special/fifo").c_str(), 0644), 0);
    ASSERT_TRUE(testing_support::MakeSocket(root + "/special/sock"));
    WriteBytes(root + "/names/bad\xff\xfeutf", "not UTF-8\n");
    WriteBytes(root + "/bin/run.sh", "#!/bin/sh\necho hello\n");
    ASSERT_EQ(chmod((root + "/bin/run.sh").c_str(), 0755), 0);
    WriteBytes(root + "/old.txt", "from 1970\n");
    ASSERT_EQ(testing_support::Run("touch -h -d '1970-01-02 00:00:00' " + Quote(root + "/old.txt")), 0);
}

// Every path below root with its type, permission bits, modification time (files and folders), a
// file's checksum and a link's text, one line each, sorted; special files are left out. Walked by
// descriptor, as no path of the deep tree fits in one piece.
std::string TreeListing(const std::string& root) {
    std::string out;
    EXPECT_EQ(testing_support::RunPython(
                  "import hashlib, os, stat, sys\n"
                  "lines = []\n"
                  "for folder, dirs, files, fd in os.fwalk(os.fsencode(sys.argv[1])):\n"
                  "    rel = os.path.relpath(folder, os.fsencode(sys.argv[1]))\n"
                  "    for name in dirs + files:\n"
                  "        st = os.lstat(name, dir_fd=fd)\n"
                  "        if stat.S_ISLNK(st.st_mode): what = b'link -> ' + os.readlink(name, dir_fd=fd)\n"
                  "        elif stat.S_ISDIR(st.st_mode): what = b'dir %o %d' % (st.st_mode & 0o777, st.st_mtime)\n"
                  "        elif stat.S_ISREG(st.st_mode):\n"
                  "            f = os.open(name, os.O_RDONLY, dir_fd=fd)\n"
                  "            digest = hashlib.sha1(os.read(f, 1 << 24)).hexdigest().encode()\n"
                  "            os.close(f)\n"
                  "            what = b'file %o %d ' % (st.st_mode & 0o777, st.st_mtime) + digest\n"
                  "        else: continue\n"
                  "        lines.append(os.path.join(rel, name) + b' ' + what)\n"
                  "sys.stdout.buffer.write(b'\\n'.join(sorted(lines)))\n",
                  {root}, &out),
              0)
        << out;
    return out;
}

}  // namespace

// Every file is stored and comes back as it was: case pairs both, links as links (wherever they
// lead), the name that is not UTF-8 byte for byte, modes and times; FIFOs and sockets are left out,
// each with a warning, and counted. Other programs read the archive.
TEST(RealFolders, AwkwardTreeComesBackAsItWasAndOtherProgramsReadIt) {
    ScratchDir dir;
    const std::string tree = dir / "Tree";
    MakeAwkwardTree(tree);
    std::string out, err;
    ASSERT_EQ(RunIn(dir.Path(), MakerCommand(dir.Path()) + " Tree </dev/null", &out, &err), 0) << err;
    EXPECT_EQ(out, "SFX archive " + (dir / "Tree.run") + " created successfully. 2 files or folders were left out.\n");
    EXPECT_NE(err.find("selfpack: Warning: left out Tree/special/fifo: a FIFO cannot be packed\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("selfpack: Warning: left out Tree/special/sock: a socket cannot be packed\n"), std::string::npos)
        << err;

    const std::string exe = dir / "Tree.run";
    std::string names;
    ASSERT_TRUE(ToolAccepts(
        "python3 -c 'import zipfile, stat, sys\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "for i in z.infolist():\n"
        "    kind = \"link\" if stat.S_ISLNK(i.external_attr >> 16) else \"\"\n"
        "    print(i.filename.encode(\"cp437\", \"replace\") if i.flag_bits & 0x800 == 0 and not i.filename.isascii() else i.filename, kind, i.flag_bits & 0x800)' " +
            Quote(exe),
        &names));
    for (const char* expected : {"C/README  0", "C/readme  0", "Empty/  0", "empty/  0", "links/up link 0",
                                 "links/outside link 0", "links/loop link 0", "bin/run.sh  0"})
        EXPECT_NE(names.find(std::string("\n") + expected + "\n"), std::string::npos) << expected << "\n" << names;
    EXPECT_EQ(names.find("special/fifo"), std::string::npos) << names;
    EXPECT_EQ(names.find("special/sock"), std::string::npos) << names;
    EXPECT_NE(names.find("names/bad"), std::string::npos);   // no flag: Python reads it as code page 437
    EXPECT_TRUE(ToolAccepts("bsdtar -tf " + Quote(exe) + " >/dev/null"));
    EXPECT_TRUE(ToolAccepts("7z l " + Quote(exe) + " >/dev/null"));
    std::string listing;
    ASSERT_TRUE(ToolAccepts("unzip -Z1 " + Quote(exe), &listing));
    EXPECT_NE(listing.find("names/bad\xff\xfeutf\n"), std::string::npos);

    // The stub lists links with where they lead, and gives back everything as it was.
    ASSERT_EQ(RunIn(dir.Path(), "./Tree.run --list", &out, &err), 0) << err;
    EXPECT_NE(out.find("links/up -> ../..\n"), std::string::npos) << out;
    EXPECT_NE(out.find("links/outside -> /etc/hostname\n"), std::string::npos) << out;
    ASSERT_EQ(RunIn(dir.Path(), "mkdir out && ./Tree.run -y -q -d out", &out, &err), 0) << err;
    const std::string packed = TreeListing(tree);
    EXPECT_EQ(TreeListing(dir / "out"), packed);
    ASSERT_EQ(testing_support::Run("rm " + Quote(tree + "/special/fifo") + " " + Quote(tree + "/special/sock")), 0);
    std::string diff;
    EXPECT_EQ(testing_support::Run("diff -r --no-dereference " + Quote(tree) + " " + Quote(dir / "out"), &diff), 0)
        << diff;
}

// A tree deeper than any path the system takes in one piece (600 levels, paths of about 5,400 bytes):
// every folder and the file at the bottom are stored and come back. (unzip cuts names that long.)
TEST(RealFolders, DeepTreeComesBackWhole) {
    ScratchDir dir;
    ASSERT_EQ(mkdir((dir / "Deep").c_str(), 0755), 0);
    MakeDeepChain(dir / "Deep", 600);
    std::string out, err;
    ASSERT_EQ(RunIn(dir.Path(), MakerCommand(dir.Path()) + " -q Deep </dev/null", &out, &err), 0) << err;
    const std::string exe = dir / "Deep.run";
    EXPECT_TRUE(ToolAccepts("python3 -c 'import zipfile, sys\n"
                            "z = zipfile.ZipFile(sys.argv[1])\n"
                            "assert z.testzip() is None\n"
                            "names = z.namelist()\n"
                            "assert len(names) == 601 and names[-1].endswith(\"level599/deep.txt\"), names[-1]' " +
                            Quote(exe)));
    EXPECT_TRUE(ToolAccepts("bsdtar -tf " + Quote(exe) + " >/dev/null"));
    EXPECT_TRUE(ToolAccepts("7z l " + Quote(exe) + " >/dev/null"));
    ASSERT_EQ(RunIn(dir.Path(), "mkdir out && ./Deep.run -y -q -d out", &out, &err), 0) << err;
    const std::string packed = TreeListing(dir / "Deep");
    EXPECT_NE(packed.find("level599/deep.txt file 644"), std::string::npos);
    EXPECT_EQ(TreeListing(dir / "out"), packed);
}

// Followed on request, links give what they lead to; one that leads out of the folder, into a loop or
// nowhere is named in a warning.
TEST(RealFolders, FollowedLinksAreNamedWhereTheyLeaveTheFolder) {
    ScratchDir dir;
    WriteBytes(dir / "Tree/a.txt", "a\n");
    WriteBytes(dir / "outside/o.txt", "o\n");
    ASSERT_EQ(symlink("../outside", (dir / "Tree/out").c_str()), 0);
    ASSERT_EQ(symlink(".", (dir / "Tree/loop").c_str()), 0);
    ASSERT_EQ(symlink("a.txt", (dir / "Tree/again.txt").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir / "Tree/dangling").c_str()), 0);
    std::string out, err;
    ASSERT_EQ(RunIn(dir.Path(), MakerCommand(dir.Path()) + " -L -q Tree </dev/null", &out, &err), 0) << err;
    EXPECT_EQ(err,
              "selfpack: Warning: Tree/dangling -> nowhere leads nowhere; stored as a link\n"
              "selfpack: Warning: Tree/loop -> . leads into a loop; stored as a link\n"
              "selfpack: Warning: Tree/out -> ../outside leads outside the folder; what it leads to is packed\n");
    std::string listing;
    ASSERT_TRUE(ToolAccepts("unzip -Z1 " + Quote(dir / "Tree.run"), &listing));
    EXPECT_EQ(listing, "a.txt\nagain.txt\ndangling\nloop\nout/\nout/o.txt\n");
}

// The same folder gives the same bytes: packed twice, a cp -a copy of it elsewhere, and on one
// processor. SOURCE_DATE_EPOCH caps every newer time.
TEST(RealFolders, TheSameFolderGivesTheSameBytes) {
    ScratchDir dir;
    e2e::WriteSampleTree(dir / "a/Photos");
    WriteBytes(dir / "a/Photos/old.txt", "from 1970\n");
    ASSERT_EQ(testing_support::Run("touch -d '1970-01-02' " + Quote(dir / "a/Photos/old.txt")), 0);
    ASSERT_EQ(symlink("readme.txt", (dir / "a/Photos/link").c_str()), 0);
    ASSERT_EQ(testing_support::Run("touch -d '2001-02-03 04:05:06' " + Quote(dir / "a/Photos/data")), 0);
    std::string out, err;
    ASSERT_EQ(RunIn(dir.Path(), "mkdir b && cp -a a/Photos b/Photos", &out, &err), 0) << err;
    // prefix: environment settings; wrapper: a program the maker is started through.
    const auto pack = [&](const std::string& from, const std::string& output, const std::string& prefix = "",
                          const std::string& wrapper = "") {
        const std::string maker = prefix + "TMPDIR=" + Quote(dir.Path()) + " " + wrapper + Quote(MakerPath());
        EXPECT_EQ(RunIn(dir / from, maker + " -q -o " + Quote(dir / output) + " Photos", &out, &err), 0) << err;
        return ReadBytes(dir / output);
    };
    const std::string first = pack("a", "1.run");
    ASSERT_FALSE(first.empty());
    sleep(2);   // a later build, a second apart in every time it could take from the clock
    EXPECT_TRUE(first == pack("a", "2.run")) << "packed again";
    EXPECT_TRUE(first == pack("b", "3.run")) << "a cp -a copy";
    EXPECT_TRUE(first == pack("a", "4.run", "", "taskset -c 0 ")) << "on one processor";

    // SOURCE_DATE_EPOCH: no time later than it, and the same bytes whatever the newer times were.
    ASSERT_EQ(testing_support::Run("touch " + Quote(dir / "a/Photos/readme.txt")), 0);
    const std::string epoch = "1000000000";   // 2001-09-09
    const std::string capped = pack("a", "5.run", "SOURCE_DATE_EPOCH=" + epoch + " ");
    ASSERT_EQ(testing_support::Run("touch -d '2020-01-01' " + Quote(dir / "a/Photos/readme.txt")), 0);
    EXPECT_TRUE(capped == pack("a", "6.run", "SOURCE_DATE_EPOCH=" + epoch + " "));
    EXPECT_TRUE(ToolAccepts("python3 -c 'import zipfile, sys, time\n"
                            "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                            "    assert time.mktime(i.date_time + (0, 0, -1)) <= " + epoch + ", i.filename' " +
                            Quote(dir / "5.run")));
    EXPECT_EQ(RunIn(dir / "a", "SOURCE_DATE_EPOCH=yesterday " + MakerCommand(dir.Path()) + " Photos", &out, &err), 2);
    EXPECT_NE(err.find("SOURCE_DATE_EPOCH"), std::string::npos) << err;
}

// The output is never packed into itself, wherever it lies; temporary outputs a killed build left
// beside it are cleaned up, unless they are another user's or still being written.
TEST(RealFolders, OutputIsNeverPackedIntoItselfAndStaleTemporaryOutputsGo) {
    ScratchDir dir;
    WriteBytes(dir / "F/a.txt", std::string(50000, 'a'));
    for (const char* name : {".F.run.stale123", ".F.run.fresh123", ".F.run.theirs12", ".F.run.notours"})
        WriteBytes(dir / ("F/" + std::string(name)), "left by a killed build");
    ASSERT_EQ(testing_support::Run("cd " + Quote(dir / "F") + " && touch -d '-1 hour' .F.run.stale123 .F.run.theirs12 "
                                   ".F.run.notours && chown 65534 .F.run.theirs12"),
              0);
    std::string out, err;
    ASSERT_EQ(RunIn(dir / "F", MakerCommand(dir.Path()) + " -q . </dev/null", &out, &err), 0) << err;
    const std::string first = ReadBytes(dir / "F/F.run");
    ASSERT_EQ(RunIn(dir / "F", MakerCommand(dir.Path()) + " -q . </dev/null", &out, &err), 0) << err;
    EXPECT_TRUE(ReadBytes(dir / "F/F.run") == first) << "the second build holds the first";
    std::string listing;
    ASSERT_TRUE(ToolAccepts("unzip -Z1 " + Quote(dir / "F/F.run"), &listing));
    EXPECT_EQ(listing.find("F.run\n"), std::string::npos) << listing;
    ASSERT_EQ(testing_support::Run("ls -A " + Quote(dir / "F"), &listing), 0);
    // The stale one went; a fresh one may be a running build's, and the others are not the maker's.
    EXPECT_EQ(listing, ".F.run.fresh123\n.F.run.notours\n.F.run.theirs12\nF.run\na.txt\n");
}

// What cannot be read: without a terminal the build stops; with --keep-going it is left out with an
// error line naming it and why, the executable is made, and the maker exits 1.
TEST(RealFolders, KeepGoingLeavesOutWhatCannotBeReadAndFailsTheStatus) {
    ScratchDir dir;
    WriteBytes(dir / "Docs/a.txt", "a");
    WriteBytes(dir / "Docs/locked.txt", "held by another program");
    std::string out, err;
    {
        const e2e::HeldFile held(dir / "Docs/locked.txt");
        ASSERT_TRUE(held.Held());
        EXPECT_EQ(RunIn(dir.Path(), MakerCommand(dir.Path()) + " --keep-going Docs </dev/null", &out, &err), 1);
    }
    EXPECT_EQ(err,
              "selfpack: Error: cannot read Docs/locked.txt: the file is in use by another process [33] (left out)\n"
              "selfpack: 1 file or folder could not be packed (see above): exit status 1\n");
    EXPECT_NE(out.find("created successfully. 1 file or folder was left out."), std::string::npos) << out;
    std::string listing;
    ASSERT_TRUE(ToolAccepts("unzip -Z1 " + Quote(dir / "Docs.run"), &listing));
    EXPECT_EQ(listing, "a.txt\n");
}
