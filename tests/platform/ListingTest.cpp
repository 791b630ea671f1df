// Folder listing: the mask rules, the skip rule, the order, and what is never listed.
#include "platform/Platform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

namespace {

// Collects every name FindFirst and FindNext yield for the pattern, in the order they come. A
// nonzero result from either ends the loop, so a pattern with no match gives an empty vector.
std::vector<std::u16string> List(const std::u16string& pattern, uint32_t attr) {
    std::vector<std::u16string> names;
    SearchRec rec;
    for (int result = FindFirst(pattern, attr, rec); result == 0; result = FindNext(rec)) names.push_back(rec.Name);
    FindClose(rec);
    // A second FindClose on the same record runs in every listing made here, so closing twice must
    // be harmless.
    FindClose(rec);
    return names;
}

// The attribute mask under which these tests expect hidden entries, folders and special files all
// to be listed; taking faSysFile out of it drops FIFOs and sockets.
constexpr uint32_t everything = 0x28BF;

// Letters compare as upper case, so "Z" (0x5A) comes before "_x" (0x5F). Folded ties keep byte
// order, so "A" precedes "a", and "b" precedes "B1" as the shorter name. The UTF-8 bytes of é
// start with 0xC3, above all ASCII, so it comes last.
TEST(Listing, SortsWithAsciiLettersFoldedAndTiesInByteOrder) {
    ScratchDir dir;
    for (const char* name : {"b", "a", "_x", "B1", "A", "\xc3\xa9", "Z"}) WriteBytes(dir / name, "");
    EXPECT_EQ(List(dir.Path16() + u"/*", everything),
              (std::vector<std::u16string>{u"A", u"a", u"b", u"B1", u"Z", u"_x", u"\u00e9"}));
}

// Names starting with a dot count as hidden. With mask 0 only plain visible files are listed, and
// faArchive with faReadOnly adds nothing; faHidden and faDirectory each widen the listing on their
// own. The mask "*.*" also matches names without a dot.
TEST(Listing, SkipsHiddenAndFoldersUnlessAsked) {
    ScratchDir dir;
    WriteBytes(dir / "file", "");
    WriteBytes(dir / ".hidden", "");
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_directory(dir / ".hiddensub");
    const std::u16string pattern = dir.Path16() + u"/*.*";
    struct Case {
        uint32_t attr;
        std::vector<std::u16string> names;
    } cases[] = {
        {0, {u"file"}},
        {faArchive | faReadOnly, {u"file"}},
        {faHidden, {u".hidden", u"file"}},
        {faDirectory, {u"file", u"sub"}},
        {faDirectory | faHidden, {u".hidden", u".hiddensub", u"file", u"sub"}},
        {everything, {u".hidden", u".hiddensub", u"file", u"sub"}},
    };
    for (const auto& c : cases) EXPECT_EQ(List(pattern, c.attr), c.names) << "attr " << c.attr;
}

// On its own "*.*" matches every name, dotted or not, yet "abc*.*" needs a dot after "abc". "?"
// matches one UTF-16 unit, so the two UTF-8 bytes of É count once. Names match whole, so "A.TXT"
// misses "A.TXT2", and case folds only for A-Z.
TEST(Listing, MasksFollowTheEngineWildcardRules) {
    ScratchDir dir;
    for (const char* name : {"readme", "a.txt", "A.TXT2", "abc", "b.TXT", "x.tar.gz", "\xc3\x89.txt"})
        WriteBytes(dir / name, "");
    struct Case {
        std::u16string mask;
        std::vector<std::u16string> names;
    } cases[] = {
        {u"*.*", {u"a.txt", u"A.TXT2", u"abc", u"b.TXT", u"readme", u"x.tar.gz", u"\u00c9.txt"}},
        {u"*.", {}},
        {u"*.txt", {u"a.txt", u"b.TXT", u"\u00c9.txt"}},
        {u"?.txt", {u"a.txt", u"b.TXT", u"\u00c9.txt"}},
        {u"\u00e9.txt", {}},   // only A-Z are folded
        {u"A.TXT", {u"a.txt"}},
        {u"abc*.*", {}},
        {u"abc*", {u"abc"}},
        {u"*.gz", {u"x.tar.gz"}},
        {u"a*", {u"a.txt", u"A.TXT2", u"abc"}},
        {u"**", {u"a.txt", u"A.TXT2", u"abc", u"b.TXT", u"readme", u"x.tar.gz", u"\u00c9.txt"}},
        {u"nothing", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(List(dir.Path16() + u"/" + c.mask, everything), c.names);
}

// A backtracking matcher would take exponential time on 40 "*a" pairs against 200 a's before
// failing on the final "b", so the test only ends quickly if matching stays near linear. 100000
// "?" need a name of exactly that length, so nothing matches.
TEST(Listing, HostileMaskEndsQuickly) {
    ScratchDir dir;
    WriteBytes(dir / std::string(200, 'a'), "");
    std::u16string mask;
    for (int i = 0; i < 40; ++i) mask += u"*a";
    EXPECT_EQ(List(dir.Path16() + u"/" + mask + u"b", everything).size(), 0u);
    EXPECT_EQ(List(dir.Path16() + u"/" + std::u16string(100000, u'*') + u"a", everything).size(), 1u);
    EXPECT_EQ(List(dir.Path16() + u"/" + std::u16string(100000, u'?'), everything).size(), 0u);
}

TEST(Listing, FillsAttributesSizeAndTime) {
    ScratchDir dir;
    WriteBytes(dir / "f", "12345");
    std::filesystem::create_directory(dir / "d");
    // The packed time is 12:00 on 15 June 2024, with the year field 44 counting from 1980, so Time
    // can be checked exactly below.
    ASSERT_TRUE(SetFileDosTime(dir.P16("f"), (uint32_t(44) << 25) | (6u << 21) | (15u << 16) | (12u << 11)));
    SearchRec rec;
    ASSERT_EQ(FindFirst(dir.Path16() + u"/*", everything, rec), 0);
    EXPECT_EQ(rec.Name, u"d");
    // Attr carries the fa flags in its low 16 bits and the entry's file mode in its high 16 bits.
    EXPECT_EQ(rec.Attr & 0xFFFF, faDirectory);
    EXPECT_EQ(rec.Attr >> 16 & S_IFMT, unsigned(S_IFDIR));
    // A folder reports size 0, and "d" comes before "f" in the sorted listing.
    EXPECT_EQ(rec.Size, 0);
    ASSERT_EQ(FindNext(rec), 0);
    EXPECT_EQ(rec.Name, u"f");
    EXPECT_EQ(rec.Attr & 0xFFFF, faArchive);
    EXPECT_EQ(rec.Size, 5);
    EXPECT_EQ(rec.Time, (uint32_t(44) << 25) | (6u << 21) | (15u << 16) | (12u << 11));
    // Past the last entry FindNext fails, and after FindClose it keeps failing.
    EXPECT_NE(FindNext(rec), 0);
    FindClose(rec);
    EXPECT_NE(FindNext(rec), 0) << "a closed listing gives nothing";
}

// Every entry is described as itself: a link as a link (whatever it leads to, if anything), a FIFO
// or a socket with the system bit and its mode, so that a caller can say what it leaves out.
TEST(Listing, DescribesLinksAndSpecialFilesAsThemselves) {
    ScratchDir dir;
    WriteBytes(dir / "real", "abc");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The target of dangling is never created, so following it fails further down.
    ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(symlink("real", (dir / "link").c_str()), 0);
    std::filesystem::create_directory(dir / "sub");
    ASSERT_EQ(symlink("sub", (dir / "tosub").c_str()), 0);
    ASSERT_TRUE(testing_support::MakeSocket(dir / "sock"));

    struct Seen {
        uint32_t type;
        uint32_t lowBits;
        int64_t size;
    };
    std::map<std::u16string, Seen> seen;
    SearchRec rec;
    for (int rc = FindFirst(dir.Path16() + u"/*", everything, rec); rc == 0; rc = FindNext(rec))
        seen[rec.Name] = {rec.Attr >> 16 & S_IFMT, rec.Attr & 0xFFFF, rec.Size};
    FindClose(rec);
    // Seven entries: the file, the FIFO, the socket, the folder and three links, none of them
    // followed.
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[u"real"].type, unsigned(S_IFREG));
    EXPECT_EQ(seen[u"real"].size, 3);
    // A link's size is its text's; it is no folder, even when it leads to one.
    for (const auto& [name, text] : {std::pair{u"link", "real"}, {u"dangling", "missing"}, {u"tosub", "sub"}}) {
        EXPECT_EQ(seen[name].type, unsigned(S_IFLNK));
        EXPECT_EQ(seen[name].lowBits, faArchive);
        EXPECT_EQ(seen[name].size, int64_t(std::strlen(text)));
        std::string read;
        EXPECT_TRUE(ReadLink(dir.Path16() + u"/" + name, read));
        EXPECT_EQ(read, text);
    }
    EXPECT_EQ(seen[u"fifo"].type, unsigned(S_IFIFO));
    EXPECT_EQ(seen[u"sock"].type, unsigned(S_IFSOCK));
    // Only the FIFO's system bit is checked here; the socket's absence from the next list shows it
    // is skipped as well.
    EXPECT_TRUE(seen[u"fifo"].lowBits & faSysFile);
    // Without the system bit asked for, special files are skipped like system files.
    EXPECT_EQ(List(dir.Path16() + u"/*", everything & ~faSysFile),
              (std::vector<std::u16string>{u"dangling", u"link", u"real", u"sub", u"tosub"}));

    // One path examined the same way, or followed.
    SearchRec one;
    // With false a link is examined as itself. With true it is followed, so tosub reports the
    // folder it leads to under the name given, and dangling fails.
    ASSERT_EQ(ExamineFile(dir.P16("link"), false, one), 0);
    EXPECT_EQ(one.Attr >> 16 & S_IFMT, unsigned(S_IFLNK));
    ASSERT_EQ(ExamineFile(dir.P16("tosub"), true, one), 0);
    EXPECT_TRUE(one.Attr & faDirectory);
    EXPECT_EQ(one.Name, u"tosub");
    EXPECT_NE(ExamineFile(dir.P16("dangling"), true, one), 0);
    std::string none;
    // ReadLink fails on a path that is not a link.
    EXPECT_FALSE(ReadLink(dir.P16("real"), none));
}

// Paths longer than the system takes in one call are walked a stretch of folders at a time.
TEST(Listing, PathsOfAnyLengthAreListedExaminedAndOpened) {
    ScratchDir dir;
    std::string relative;
    // Each level is made relative to an open descriptor, so building the tree never hands the
    // system a long path.
    int folder = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    for (int level = 0; level < 120; ++level) {   // 120 x 60 bytes: far beyond PATH_MAX
        // Each name is 55 d's plus a five-digit number, 60 bytes; with its slash each level adds
        // 61 bytes, so 120 levels give 7320.
        const std::string name = std::string(55, 'd') + std::to_string(10000 + level);
        ASSERT_EQ(mkdirat(folder, name.c_str(), 0755), 0);
        const int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(folder);
        ASSERT_GE(next, 0);
        folder = next;
        relative += "/" + name;
    }
    const int file = openat(folder, "deep.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "deep", 4), 4);
    close(file);
    ASSERT_EQ(symlinkat("deep.txt", folder, "link"), 0);
    close(folder);

    // relative already starts with "/", so it is appended straight to the scratch path.
    const std::u16string deep = dir.Path16() + Utf8ToUtf16(relative);
    ASSERT_GT(deep.size(), 6000u);
    EXPECT_EQ(FolderListError(deep), 0);
    EXPECT_EQ(List(deep + u"/*", everything), (std::vector<std::u16string>{u"deep.txt", u"link"}));
    EXPECT_TRUE(FolderExists(deep));
    SearchRec rec;
    ASSERT_EQ(ExamineFile(deep + u"/deep.txt", false, rec), 0);
    EXPECT_EQ(rec.Size, 4);
    std::string text;
    EXPECT_TRUE(ReadLink(deep + u"/link", text));
    EXPECT_EQ(text, "deep.txt");
    FileStream stream(deep + u"/deep.txt", fmOpenRead | fmShareDenyNone);
    char bytes[4];
    EXPECT_EQ(stream.Read(bytes, 4), 4u);
    EXPECT_EQ(std::string(bytes, 4), "deep");
    // Not through a link, when asked not to.
    EXPECT_THROW(FileStream(deep + u"/link", fmOpenRead | fmShareDenyNone, false), FileError);
    EXPECT_NO_THROW(FileStream(deep + u"/link", fmOpenRead | fmShareDenyNone, true));
}

// Each FindFirst must fail: the folder does not exist, the existing folder is empty so "*" matches
// nothing, and a trailing slash leaves an empty mask.
TEST(Listing, MissingFolderOrNoMatchIsAnError) {
    ScratchDir dir;
    SearchRec rec;
    EXPECT_NE(FindFirst(dir.P16("absent/*"), everything, rec), 0);
    EXPECT_NE(FindFirst(dir.P16("*"), everything, rec), 0);
    EXPECT_NE(FindFirst(dir.Path16() + u"/", everything, rec), 0);
}

// The lone byte 0xE9 is not valid UTF-8. It comes back as the unit 0xDCE9 (0xDC00 plus the byte),
// and handing that name back to FileExists finds the same file, so the mapping turns it back into
// the raw byte.
TEST(Listing, NamesThatAreNotUtf8ComeBackUsable) {
    ScratchDir dir;
    WriteBytes(dir / "caf\xe9", "x");
    SearchRec rec;
    ASSERT_EQ(FindFirst(dir.Path16() + u"/*", everything, rec), 0);
    EXPECT_EQ(rec.Name, u"caf\xdce9");
    EXPECT_TRUE(FileExists(dir.Path16() + u"/" + rec.Name));
    FindClose(rec);
}

}  // namespace
