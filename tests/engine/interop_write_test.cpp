// Archives written by the engine, checked and unpacked by other tools: Info-ZIP unzip, 7z, bsdtar and
// Python's zipfile must accept them and give back the very tree they were made from.
#include "tests/engine/add_test_support.h"

#include "engine/add/CVBlockDeflate.h"

#include <sys/stat.h>

#include <map>
#include <random>

using namespace add_tests;
using testing_support::Noise;
namespace fs = std::filesystem;

namespace {

// Tools are run in a UTF-8 locale so that they write the Korean and accented names as such.
int Tool(const std::string& command, std::string* output = nullptr) {
    // The locale assignment applies only to this one command. Sh's result is passed back
    // unchanged, so callers treat 0 as success and can collect the tool's output.
    return Sh("LC_ALL=C.UTF-8 " + command, output);
}

// Each regular file in the rich tree gets this modification time, and the first Python check
// expects exactly these fields in every non-folder entry. The seconds value is even, which ZIP's
// two-second DOS time can hold without rounding.
const char* const FileTime = "2020-02-03 04:05:06";

// Compressible, but not trivially: words from a small vocabulary in a random order.
std::string TextBytes(size_t n, uint32_t seed) {
    // Seven words, matched by the `% 7` below. A word added here stays unused unless the modulus
    // changes with it.
    static const char* const words[] = {"archive ", "folder ", "entry ", "deflate ", "header\n", "name ", "zip "};
    // A fixed seed gives the same bytes on every run, so two calls with equal n and seed produce
    // identical text.
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < n) text += words[random() % 7];
    // The last word may overshoot n, and the resize trims it. For example, with n = 10, "archive "
    // + "zip " is 12 bytes and becomes "archive zi".
    text.resize(n);
    return text;
}

// Everything a user's folder may hold that matters to a reader.
void MakeRichTree(const std::string& root) {
    WriteBytes(root + "/text.txt", TextBytes(60000, 1));
    WriteBytes(root + "/random.bin", Noise(300000, 2));
    WriteBytes(root + "/empty.txt", "");
    fs::create_directories(root + "/emptydir");
    WriteBytes(root + "/nested/deeper/deepest/n.txt", "deep\n");
    WriteBytes(root + "/nested/sibling.txt", "sibling\n");
    WriteBytes(root + "/한글 문서.txt", "Korean name\n");
    WriteBytes(root + "/café.txt", "accented name\n");
    WriteBytes(root + "/readonly.txt", "read only\n");
    WriteBytes(root + "/run.sh", "#!/bin/sh\necho hi\n");
    // Five MiB plus 12345 bytes is deliberately not a round size. big.dat is the one entry whose
    // extra field is inspected for a block table.
    WriteBytes(root + "/big.dat", TextBytes(5 * 1024 * 1024 + 12345, 3));
    // Permissions are set only after every file is written, so the read-only and executable bits
    // do not get in the way of writing their contents.
    fs::permissions(root + "/readonly.txt", fs::perms(0444));
    fs::permissions(root + "/run.sh", fs::perms(0755));
    // Only regular files are touched. ExpectSameTree compares times for files only, and folder
    // times change anyway as entries are created in them.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) Touch(entry.path().string(), FileTime);
}

// One path as read back from disk. bytes stays empty for folders, and mode keeps only the
// permission bits.
struct Node {
    bool folder = false;
    std::string bytes;
    unsigned mode = 0;
    long long mtime = 0;
};

// Keys are paths relative to root. Because std::map keeps them sorted, two trees' name lists can
// be compared directly.
std::map<std::string, Node> ReadTree(const std::string& root) {
    std::map<std::string, Node> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        Node node;
        struct stat st {};
        stat(entry.path().c_str(), &st);
        node.folder = entry.is_directory();
        // Masking with 0777 drops the file-type bits, so a folder and a file with equal
        // permissions compare equal here.
        node.mode = st.st_mode & 0777;
        node.mtime = st.st_mtime;
        if (!node.folder) node.bytes = testing_support::ReadBytes(entry.path().string());
        tree[fs::relative(entry.path(), root).string()] = std::move(node);
    }
    return tree;
}

struct Expect {
    bool times;   // the tool restores modification times
    bool modes;   // the tool restores permission bits
};

// The name lists are asserted equal first, so got.at below cannot throw for a missing name. After
// that, contents, times and modes are compared for files only.
void ExpectSameTree(const std::string& source, const std::string& extracted, Expect expect) {
    const auto want = ReadTree(source);
    const auto got = ReadTree(extracted);
    std::vector<std::string> wantNames, gotNames;
    for (const auto& [name, node] : want) wantNames.push_back(name);
    for (const auto& [name, node] : got) gotNames.push_back(name);
    ASSERT_EQ(gotNames, wantNames);
    for (const auto& [name, node] : want) {
        SCOPED_TRACE(name);
        const Node& other = got.at(name);
        EXPECT_EQ(other.folder, node.folder);
        if (node.folder) continue;
        EXPECT_TRUE(other.bytes == node.bytes) << "contents differ";
        if (expect.times) {
            EXPECT_EQ(other.mtime, node.mtime);
        }
        if (expect.modes) {
            // Only read and execute bits are compared, so write bits that depend on the extracting
            // tool's umask are ignored. For example, 0755 and 0555 both give 0555.
            EXPECT_EQ(other.mode & 0555, node.mode & 0555);
        }
    }
}

// A new archive of `tree` as the maker makes it (with StoreIncompressible: as the maker stores data
// that does not compress).
void MakeArchive(const std::string& archive, const std::string& tree, bool storeIncompressible = false) {
    // The file name is set before the archive is opened with cvOpenCreate. The base directory is
    // set before AddFiles, which the name checks below rely on: stored names are relative to
    // `tree`.
    TCorvane arc;
    arc.SetName(u"Archiver");
    arc.SetFileName(U16(archive));
    arc.OpenArchive(cvOpenCreate);
    arc.SetBaseDir(U16(tree));
    arc.SetCompressionMode(9);
    arc.SetStoreIncompressible(storeIncompressible);
    arc.AddFiles(u"*.*", 0x28BF, u"");
    arc.CloseArchive();
}

// Runs a Python snippet with `archive` as sys.argv[1]; its output is returned.
std::string Python(const std::string& script, const std::string& archive, int* status = nullptr) {
    // The script lives in its own scratch directory for the length of the call. When no status
    // pointer is given, the exit code is dropped and callers rely on the output alone.
    ScratchDir dir;
    WriteBytes(dir / "check.py", script);
    std::string output;
    const int rc = Tool("python3 " + Quote(dir / "check.py") + " " + Quote(archive), &output);
    if (status) *status = rc;
    return output;
}

}  // namespace

TEST(InteropWrite, AFolderTreeComesBackWholeFromEveryReader) {
    ScratchDir s;
    const std::string tree = s / "tree";
    const std::string archive = s / "tree.zip";
    MakeRichTree(tree);
    MakeArchive(archive, tree);

    std::string output;
    // Both testers check every entry without extracting. On failure, the tool's output is printed.
    EXPECT_EQ(Tool("unzip -t " + Quote(archive), &output), 0) << output;
    EXPECT_EQ(Tool("7z t " + Quote(archive), &output), 0) << output;

    // Names as UTF-8 with flag bit 11 where they need it, made on UNIX by version 2.0, with the times
    // of the files.
    int status = 0;
    // StoreIncompressible is off here, so even random.bin must be deflated (method 8). Only
    // zero-length files may be stored (method 0).
    output = Python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None, z.testzip()
for i in z.infolist():
    assert (i.create_system, i.create_version) == (3, 20), (i.filename, i.create_system, i.create_version)
    wide = any(ord(c) > 127 for c in i.filename)
    assert bool(i.flag_bits & 0x800) == wide, (i.filename, i.flag_bits)
    if not i.is_dir():
        assert i.date_time == (2020, 2, 3, 4, 5, 6), (i.filename, i.date_time)
        assert i.compress_type == (0 if i.file_size == 0 else 8), (i.filename, i.compress_type)
names = sorted(z.namelist())
print(len(names))
print("\n".join(names))
)",
                    archive, &status);
    EXPECT_EQ(status, 0) << output;
    // The Korean name only reads back correctly if zipfile decoded it as UTF-8, which it does for
    // flagged names.
    EXPECT_NE(output.find("한글 문서.txt"), std::string::npos) << output;
    // The empty folder must exist as its own entry with a trailing slash; otherwise no reader
    // could recreate it.
    EXPECT_NE(output.find("emptydir/"), std::string::npos) << output;
    // The large file carries the table of its blocks, which every reader here passes over.
    output = Python(R"(
import struct, sys, zipfile
extra = zipfile.ZipFile(sys.argv[1]).getinfo("big.dat").extra
ids = []
while len(extra) >= 4:
    header, size = struct.unpack("<HH", extra[:4])
    ids.append(header)
    extra = extra[4 + size:]
print("table" if 0x4253 in ids else "none")
)",
                    archive);
    // The script walks the extra field as (id, size) pairs. Whether the table is expected follows
    // DeflateBlocksStandAlone().
    EXPECT_EQ(output, DeflateBlocksStandAlone() ? "table\n" : "none\n");

    // These use ASSERT because the tree comparisons below are meaningless without the extracted
    // folders.
    ASSERT_EQ(Tool("unzip -q " + Quote(archive) + " -d " + Quote(s / "unzip"), &output), 0) << output;
    ASSERT_EQ(Tool("7z x -y -o" + Quote(s / "7z") + " " + Quote(archive), &output), 0) << output;
    // bsdtar -C changes into an existing directory, whereas unzip -d and 7z -o create their target
    // themselves.
    fs::create_directories(s / "bsdtar");
    ASSERT_EQ(Tool("bsdtar -xf " + Quote(archive) + " -C " + Quote(s / "bsdtar"), &output), 0) << output;
    // The Python extraction's exit status is not checked. A failed extraction shows up in the
    // comparison of archive + ".py" below.
    Python("import sys, zipfile\nzipfile.ZipFile(sys.argv[1]).extractall(sys.argv[1] + '.py')\n", archive);

    {
        SCOPED_TRACE("unzip");
        // Each reader restores a different amount of metadata. unzip and bsdtar restore times and
        // modes, 7z restores times only, and zipfile's extractall restores neither.
        ExpectSameTree(tree, s / "unzip", {true, true});
    }
    {
        SCOPED_TRACE("7z");
        ExpectSameTree(tree, s / "7z", {true, false});
    }
    {
        SCOPED_TRACE("bsdtar");
        ExpectSameTree(tree, s / "bsdtar", {true, true});
    }
    {
        SCOPED_TRACE("python");
        ExpectSameTree(tree, archive + ".py", {false, false});
    }
}

// Photos, videos and archives are stored as they are (the maker's setting), files that mix such data
// with compressible data in stored deflate blocks between deflated ones; every reader agrees, also
// when the commit's workers made the blocks.
TEST(InteropWrite, DataThatDoesNotCompressIsStored) {
    ScratchDir s;
    const std::string tree = s / "tree";
    const std::string archive = s / "tree.zip";
    // Sizes are built in whole and half units of Block. For example, video.mp4 is three units plus
    // 777 bytes, and mixed.tar is noise, text and noise of 1, 1 and 0.5 units.
    constexpr size_t Block = 1572864;
    WriteBytes(tree + "/photo.jpg", Noise(300000, 1));
    WriteBytes(tree + "/video.mp4", Noise(3 * Block + 777, 2));
    WriteBytes(tree + "/tiny.bin", Noise(100, 3));
    // Here is the arithmetic behind the bounds in the script. The noise parts total 1.5 × 1572864
    // = 2359296 bytes, stored with a little block overhead, so the compressed size exceeds
    // 2359296. The text must deflate well enough to keep the total under 3145728.
    WriteBytes(tree + "/mixed.tar", Noise(Block, 4) + TextBytes(Block, 5) + Noise(Block / 2, 6));
    WriteBytes(tree + "/text.txt", TextBytes(2 * Block, 7));
    WriteBytes(tree + "/empty.txt", "");

    // StoreIncompressible is on, unlike every other archive in this file.
    MakeArchive(archive, tree, true);

    std::string output;
    EXPECT_EQ(Tool("unzip -t " + Quote(archive), &output), 0) << output;
    EXPECT_EQ(Tool("7z t " + Quote(archive), &output), 0) << output;
    int status = 0;
    output = Python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None, z.testzip()
for i in z.infolist():
    stored = i.filename in ("photo.jpg", "video.mp4", "tiny.bin", "empty.txt")
    assert i.compress_type == (0 if stored else 8), (i.filename, i.compress_type)
    if stored:
        assert i.compress_size == i.file_size, (i.filename, i.compress_size)
size = {i.filename: i.compress_size for i in z.infolist()}
# The mixed file: its noise stored (5 bytes a 64 KiB), its text deflated.
assert 1572864 * 3 // 2 < size["mixed.tar"] < 1572864 * 2, size["mixed.tar"]
assert size["text.txt"] < 1572864, size["text.txt"]
)",
                    archive, &status);
    EXPECT_EQ(status, 0) << output;
    ASSERT_EQ(Tool("unzip -q " + Quote(archive) + " -d " + Quote(s / "unzip"), &output), 0) << output;
    // Only contents and permission bits are compared for this tree.
    ExpectSameTree(tree, s / "unzip", {false, true});
}

TEST(InteropWrite, EmptyArchiveOneEntryAndThousands) {
    ScratchDir s;
    const std::string count = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(len(z.namelist()))
)";

    // Nothing to add: just the end record.
    fs::create_directories(s / "empty");
    // An empty folder yields an end record with no comment and no entries, which is 22 bytes.
    MakeArchive(s / "empty.zip", s / "empty");
    EXPECT_EQ(fs::file_size(s / "empty.zip"), 22u);
    EXPECT_EQ(Python(count, s / "empty.zip"), "0\n");
    EXPECT_EQ(Tool("7z t " + Quote(s / "empty.zip")), 0);

    WriteBytes(s / "one/only.txt", "only");
    MakeArchive(s / "one.zip", s / "one");
    EXPECT_EQ(Tool("unzip -t " + Quote(s / "one.zip")), 0);
    EXPECT_EQ(Python(count, s / "one.zip"), "1\n");

    // 3000 files in 30 folders.
    for (int folder = 0; folder < 30; ++folder)
        for (int file = 0; file < 100; ++file)
            WriteBytes(s / ("many/d" + std::to_string(folder) + "/f" + std::to_string(file) + ".txt"),
                       "file " + std::to_string(folder * 100 + file));
    MakeArchive(s / "many.zip", s / "many");
    std::string output;
    EXPECT_EQ(Tool("unzip -tq " + Quote(s / "many.zip"), &output), 0) << output;
    // 3030 is the 3000 files plus one entry for each of the 30 folders.
    EXPECT_EQ(Python(count, s / "many.zip"), "3030\n");
    // -p writes the member to standard output. The expected text is 17 × 100 + 42 = 1742, and no
    // newline follows because none was written.
    EXPECT_EQ(Tool("unzip -p " + Quote(s / "many.zip") + " d17/f42.txt", &output), 0);
    EXPECT_EQ(output, "file 1742");
}

TEST(InteropWrite, EntriesFromMemory) {
    ScratchDir s;
    const std::string archive = s / "memory.zip";
    // The same stream feeds two entries. It is declared outside the block so that it outlives the
    // archive, which reads it only when the update ends.
    platform::StringStream caller("0123456789");
    {
        TCorvane arc;
        arc.SetFileName(U16(archive));
        arc.OpenArchive(cvOpenCreate);
        arc.SetCompressionMode(6);
        arc.AddFromString(u"note.txt", "", 0x20, 0);
        // The backslash in the given name comes back as a forward slash, as the expected output
        // shows.
        arc.AddFromString(u"docs\\hello.txt", TextBytes(20000, 4), 0x20, 0);
        const std::string binary = Noise(70000, 5);
        arc.AddFromBuffer(u"buffer.bin", binary.data(), static_cast<int32_t>(binary.size()), 0x20, 0);
        // With a copy, offset 3 and length 4, the entry holds "3456" from "0123456789".
        arc.AddFromStream(u"range.bin", &caller, true, 3, 4, 0x20, 0);
        // Without a copy the writer reads the caller's stream when the update ends, from its start.
        arc.AddFromStream(u"whole.bin", &caller, false, 0, 0, 0x20, 0);
        arc.CloseArchive();
    }
    int status = 0;
    const std::string output = Python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for name in z.namelist():
    data = z.read(name)
    print(name, len(data), data[:10].decode('latin-1') if name.endswith('.bin') and len(data) < 20 else '')
)",
                                      archive, &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "note.txt 0 \ndocs/hello.txt 20000 \nbuffer.bin 70000 \nrange.bin 4 3456\n"
                      "whole.bin 10 0123456789\n");
    EXPECT_EQ(Tool("unzip -t " + Quote(archive)), 0);
}

TEST(InteropWrite, MovingAFolderLeavesTheArchiveInIt) {
    ScratchDir s;
    WriteBytes(s / "tree/a.txt", "a");
    WriteBytes(s / "tree/s/b.txt", "b");
    // The archive is created inside the very folder being moved.
    const std::string archive = s / "tree/moved.zip";
    {
        TCorvane arc;
        arc.SetFileName(U16(archive));
        arc.OpenArchive(cvOpenCreate);
        arc.SetBaseDir(s.P16("tree"));
        arc.MoveFiles(u"*.*", 0x28BF, u"");
        arc.CloseArchive();
    }
    std::string output;
    ASSERT_EQ(Tool("unzip -Z1 " + Quote(archive), &output), 0) << output;
    // Only the moved files and folder are listed, with no entry for moved.zip itself, and the
    // folder entry s/ comes before its file.
    EXPECT_EQ(output, "a.txt\ns/\ns/b.txt\n");
    EXPECT_EQ(Tool("unzip -t " + Quote(archive)), 0);
    // Moving removes the sources, including the now-empty folder s, while the tree folder stays
    // because the archive lives in it.
    EXPECT_FALSE(fs::exists(s / "tree/a.txt"));
    EXPECT_FALSE(fs::exists(s / "tree/s"));
}

TEST(InteropWrite, SpecialFilesAndLoopsDoNotStopAnArchive) {
    ScratchDir s;
    WriteBytes(s / "tree/a.txt", "a");
    WriteBytes(s / "tree/s/b.txt", "b");
    // A FIFO with no writer would block anyone opening it for reading. The expected listing shows
    // it is left out.
    ASSERT_EQ(Sh("mkfifo " + Quote(s / "tree/pipe")), 0);
    // The link points back at the tree's root. It is stored as a link entry s/loop instead of
    // being followed into an endless recursion.
    fs::create_directory_symlink("..", s / "tree/s/loop");
    MakeArchive(s / "out.zip", s / "tree");
    std::string output;
    ASSERT_EQ(Tool("unzip -Z1 " + Quote(s / "out.zip"), &output), 0) << output;
    EXPECT_EQ(output, "a.txt\ns/\ns/b.txt\ns/loop\n");
    EXPECT_EQ(Tool("unzip -t " + Quote(s / "out.zip")), 0);
    // The link is one as other tools see it, leading where it led.
    ASSERT_EQ(Tool("bsdtar -tvf " + Quote(s / "out.zip"), &output), 0) << output;
    // bsdtar's verbose listing shows the link's target after "->".
    EXPECT_NE(output.find("s/loop -> .."), std::string::npos) << output;
}
