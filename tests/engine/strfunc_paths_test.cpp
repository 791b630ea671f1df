/*
 * Tests the path helpers as pure string functions: splitting a path into folder, name, extension
 * and drive, adding and removing a trailing separator, resolving "." and ".." against a given
 * current folder, building relative paths, expanding a file name against a base and a current
 * folder, and spotting names Windows cannot hold. Most cases pass the style and the current or
 * process folder explicitly, so they give the same results on any host. Only the native FullPath
 * check and the final two ExpandPath checks depend on the real process folder or the disk.
 */
#include "engine/util/CVStrFunc.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::U8;

// One path and the four parts expected of it under the given style; the drive stays empty where
// the style has none.
struct SplitCase {
    TCVPathStyle style;
    const char16_t* path;
    const char16_t* folder;
    const char16_t* name;
    const char16_t* extension;
    const char16_t* drive;
};

// The parts need not agree with each other: for "\\\\srv\\share" the folder is "\\\\srv\\" and the
// name "share", while the drive is the whole server-and-share prefix. The extension runs from the
// last dot of the name and keeps the dot, so ".profile" is all extension and "name." has "." as
// its extension.
TEST(StrFuncPaths, SplitsInBothStyles) {
    const SplitCase cases[] = {
        {psWindows, u"C:\\Data\\a.txt", u"C:\\Data\\", u"a.txt", u".txt", u"C:"},
        {psWindows, u"C:a.txt", u"C:", u"a.txt", u".txt", u"C:"},
        {psWindows, u"\\\\srv\\share\\x\\c.txt", u"\\\\srv\\share\\x\\", u"c.txt", u".txt", u"\\\\srv\\share"},
        {psWindows, u"\\\\srv\\share", u"\\\\srv\\", u"share", u"", u"\\\\srv\\share"},
        {psWindows, u"\\\\srv", u"\\\\", u"srv", u"", u"\\\\srv"},
        {psWindows, u"a/b.txt", u"", u"a/b.txt", u".txt", u""},   // "/" does not split here
        {psWindows, u"dir.d\\file", u"dir.d\\", u"file", u"", u""},
        {psWindows, u"x\\archive.tar.gz", u"x\\", u"archive.tar.gz", u".gz", u""},
        {psWindows, u"name.", u"", u"name.", u".", u""},
        {psWindows, u"", u"", u"", u"", u""},
        {psPosix, u"/home/u/a.txt", u"/home/u/", u"a.txt", u".txt", u""},
        {psPosix, u"C:\\x\\a.txt", u"", u"C:\\x\\a.txt", u".txt", u""},   // no drives, "\" is a character
        {psPosix, u"a:b/c", u"a:b/", u"c", u"", u""},
        {psPosix, u"/", u"/", u"", u"", u""},
        {psPosix, u".profile", u"", u".profile", u".profile", u""},
        {psPosix, u"dir.d/", u"dir.d/", u"", u"", u""},
        {psPosix, u"", u"", u"", u"", u""},
    };
    for (const auto& c : cases) {
        // The path is converted to UTF-8 so that a failure names the case it came from.
        SCOPED_TRACE(U8(c.path));
        EXPECT_EQ(FolderPart(c.path, c.style), c.folder);
        EXPECT_EQ(FileNamePart(c.path, c.style), c.name);
        EXPECT_EQ(ExtensionPart(c.path, c.style), c.extension);
        EXPECT_EQ(DrivePart(c.path, c.style), c.drive);
    }
}

// Only the style's own separator counts as a delimiter, so "a/" under Windows gains a backslash
// instead of being left alone. ExcludePathDelimiter strips at most one separator: "x\\\\" keeps
// one of its two.
TEST(StrFuncPaths, DelimitersCountOnlyTheStylesSeparator) {
    EXPECT_EQ(IncludePathDelimiter(u"", psWindows), u"\\");
    EXPECT_EQ(IncludePathDelimiter(u"", psPosix), u"/");
    EXPECT_EQ(IncludePathDelimiter(u"C:\\x", psWindows), u"C:\\x\\");
    EXPECT_EQ(IncludePathDelimiter(u"C:\\x\\", psWindows), u"C:\\x\\");
    EXPECT_EQ(IncludePathDelimiter(u"a/", psWindows), u"a/\\");
    EXPECT_EQ(IncludePathDelimiter(u"a\\", psPosix), u"a\\/");
    EXPECT_EQ(IncludePathDelimiter(u"/a/", psPosix), u"/a/");

    EXPECT_EQ(ExcludePathDelimiter(u"", psWindows), u"");
    EXPECT_EQ(ExcludePathDelimiter(u"x\\\\", psWindows), u"x\\");   // one only
    EXPECT_EQ(ExcludePathDelimiter(u"x/", psWindows), u"x/");
    EXPECT_EQ(ExcludePathDelimiter(u"/a/", psPosix), u"/a");
    EXPECT_EQ(ExcludePathDelimiter(u"a\\", psPosix), u"a\\");

    // Going by these cases, a non-empty first argument is used and the second is ignored, an empty
    // one falls back to the second, and both empty give the bare separator.
    EXPECT_EQ(DelimitedFolder(u"a", u"b", psPosix), u"a/");
    EXPECT_EQ(DelimitedFolder(u"", u"b", psPosix), u"b/");
    EXPECT_EQ(DelimitedFolder(u"", u"", psWindows), u"\\");
    // With no style given, the separator follows NativePathStyle.
    EXPECT_EQ(PathDelimiter(), NativePathStyle == psWindows ? u'\\' : u'/');
}

struct FullPathCase {
    TCVPathStyle style;
    const char16_t* path;
    const char16_t* expected;
};

// Resolution works on the text alone: ".." never climbs above the root ("C:\\..\\.." gives
// "C:\\"), doubled separators collapse, and a trailing separator survives only if the input had
// one. A drive-relative path uses the current folder when its letter matches the current drive,
// ignoring case ("c:rel"); another drive resolves to that drive's root.
TEST(StrFuncPaths, FullPathIsLexical) {
    const FullPathCase windows[] = {
        {psWindows, u"a.txt", u"C:\\Cur\\Dir\\a.txt"},
        {psWindows, u"..\\a.txt", u"C:\\Cur\\a.txt"},
        {psWindows, u"\\a.txt", u"C:\\a.txt"},                 // rooted on the current drive
        {psWindows, u"D:\\x\\..\\y\\", u"D:\\y\\"},
        {psWindows, u"c:rel", u"c:\\Cur\\Dir\\rel"},           // drive-relative, current drive
        {psWindows, u"D:rel", u"D:\\rel"},                     // another drive: its root
        {psWindows, u"C:", u"C:\\Cur\\Dir"},
        {psWindows, u"\\\\srv\\share\\x\\..\\..\\y", u"\\\\srv\\share\\y"},
        {psWindows, u"\\\\srv\\share", u"\\\\srv\\share"},
        {psWindows, u"C:/a/./b", u"C:\\a\\b"},
        {psWindows, u"C:\\..\\..", u"C:\\"},
        {psWindows, u".", u"C:\\Cur\\Dir"},
        {psWindows, u".\\", u"C:\\Cur\\Dir\\"},
        {psWindows, u"C:\\a\\\\b", u"C:\\a\\b"},
        {psWindows, u"", u""},
    };
    // Every Windows case is resolved against "C:\\Cur\\Dir"; "/" is also read as a separator here
    // and comes out as "\\" ("C:/a/./b").
    for (const auto& c : windows) EXPECT_EQ(FullPath(c.path, c.style, u"C:\\Cur\\Dir"), c.expected) << U8(c.path);

    // Under POSIX a backslash or a colon is an ordinary character, so "C:\\x" is a relative name.
    const FullPathCase posix[] = {
        {psPosix, u"a", u"/cur/dir/a"},
        {psPosix, u"../a", u"/cur/a"},
        {psPosix, u"/x/../../y/", u"/y/"},
        {psPosix, u"a\\b", u"/cur/dir/a\\b"},
        {psPosix, u"./", u"/cur/dir/"},
        {psPosix, u".", u"/cur/dir"},
        {psPosix, u"//x//y", u"/x/y"},
        {psPosix, u"/..", u"/"},
        {psPosix, u"C:\\x", u"/cur/dir/C:\\x"},
        {psPosix, u"", u""},
    };
    for (const auto& c : posix) EXPECT_EQ(FullPath(c.path, c.style, u"/cur/dir"), c.expected) << U8(c.path);

    // A foreign style has no current folder: a relative path stays relative.
    EXPECT_EQ(FullPath(u"a\\.\\b\\..\\c", psWindows), u"a\\c");
}

// The one-argument FullPath must match the three-argument form given the native style and the
// process's current folder.
TEST(StrFuncPaths, NativeFullPathAgreesWithTheLexicalOne) {
    const std::u16string current = CurrentFolder();
    // With an empty current folder both sides would still be computed, but the comparison would
    // show nothing.
    ASSERT_FALSE(current.empty());
    for (const char16_t* p : {u"a", u"a/", u"../x/./y", u"/abs/../z/", u".", u"./", u"/"})
        EXPECT_EQ(FullPath(p), FullPath(p, NativePathStyle, current)) << U8(p);
}

struct RelativeCase {
    TCVPathStyle style;
    const char16_t* base;
    const char16_t* dest;
    const char16_t* expected;
};

// A base ending in a separator names a folder; without one its last part is a file, which is why
// "C:\\Data" to "C:\\Data\\x.txt" gives "Data\\x.txt". A different drive or share returns the
// destination whole. Windows compares names ignoring case; POSIX does not, so "/Data/" to
// "/data/x" climbs one level and comes back down.
TEST(StrFuncPaths, RelativePath) {
    const RelativeCase cases[] = {
        {psWindows, u"C:\\Data\\Photos\\", u"C:\\Data\\Photos\\2014\\a.jpg", u"2014\\a.jpg"},
        {psWindows, u"C:\\Data\\Photos\\", u"C:\\Data\\b.txt", u"..\\b.txt"},
        {psWindows, u"C:\\a\\b\\c\\", u"C:\\a\\x\\y.txt", u"..\\..\\x\\y.txt"},
        {psWindows, u"C:\\DATA\\", u"c:\\data\\x.txt", u"x.txt"},        // names ignore case here
        {psWindows, u"C:\\Data\\", u"D:\\Data\\x.txt", u"D:\\Data\\x.txt"},   // other drive
        {psWindows, u"\\\\srv\\share\\a\\", u"\\\\srv\\share\\a\\b\\c.txt", u"b\\c.txt"},
        {psWindows, u"\\\\srv\\one\\", u"\\\\srv\\two\\c.txt", u"\\\\srv\\two\\c.txt"},
        {psWindows, u"C:\\Data", u"C:\\Data\\x.txt", u"Data\\x.txt"},   // Base without "\" names a file
        {psWindows, u"", u"", u""},
        {psPosix, u"/data/photos/", u"/data/photos/2014/a.jpg", u"2014/a.jpg"},
        {psPosix, u"/data/photos/", u"/data/b.txt", u"../b.txt"},
        {psPosix, u"/Data/", u"/data/x", u"../data/x"},                // case counts on POSIX
        {psPosix, u"/", u"/x/y", u"x/y"},
        {psPosix, u"/data/", u"/data/", u""},
        {psPosix, u"/a/", u"a/b", u"../../a/b"},                       // rooted and relative differ
        {psPosix, u"", u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RelativePath(c.base, c.dest, c.style), c.expected) << U8(c.base) << " -> " << U8(c.dest);
}

// ExpandPath's inputs and result: the base folder, the file name, and the current folder to use
// when the base is empty.
struct ExpandCase {
    const char16_t* baseDir;
    const char16_t* fileName;
    const char16_t* curDir;
    const char16_t* expected;
};

// A file name carrying a drive or a network prefix is returned exactly as written, with no ".."
// resolved. A rooted name takes the base's drive, and an empty file name returns the base
// unchanged. A relative base, or an empty or "\\" current folder, is resolved against the process
// folder passed last ("C:\\Proc").
TEST(StrFuncPaths, ExpandPathWindowsStyle) {
    const ExpandCase cases[] = {
        {u"C:\\Base", u"a.txt", u"C:\\Data", u"C:\\Base\\a.txt"},
        {u"C:\\Base", u"sub\\..\\b.txt", u"C:\\Data", u"C:\\Base\\b.txt"},
        {u"C:\\Base", u"D:\\x.txt", u"C:\\Data", u"D:\\x.txt"},
        {u"C:\\Base", u"C:\\x\\..\\y", u"C:\\Data", u"C:\\x\\..\\y"},       // a drive path as written
        {u"C:\\Base", u"\\\\srv\\s\\x", u"C:\\Data", u"\\\\srv\\s\\x"},
        {u"C:\\Base", u"\\root.txt", u"C:\\Data", u"C:\\root.txt"},
        {u"", u"a.txt", u"C:\\Data", u"C:\\Data\\a.txt"},
        {u"C:\\Base", u"", u"C:\\Data", u"C:\\Base"},                      // nothing added or resolved
        {u"", u"", u"C:\\Data", u"C:\\Data\\"},
        {u"rel", u"", u"C:\\Data", u"rel"},                                // not a folder on any disk
        {u"rel", u"x", u"C:\\Data", u"C:\\Proc\\rel\\x"},                  // resolved by the process
        {u"", u"", u"\\", u"C:\\Proc\\"},                               // "\" alone: the current folder
        {u"", u"", u"", u"C:\\Proc\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandPath(c.baseDir, c.fileName, c.curDir, psWindows, u"C:\\Proc"), c.expected)
            << "'" << U8(c.baseDir) << "' + '" << U8(c.fileName) << "'";
}

// POSIX has no drives or network names, so such names are appended to the base. An absolute file
// name is resolved lexically ("/abs/../x" gives "/x"), and "/" stays "/" without a second
// separator.
TEST(StrFuncPaths, ExpandPathPosixStyle) {
    // A real folder is needed because an existing base gets a trailing separator, while the
    // missing folder in the table comes back without one.
    testing_support::ScratchDir scratch;
    const std::u16string real = scratch.Path16();
    const ExpandCase cases[] = {
        {u"/base", u"a.txt", u"/data", u"/base/a.txt"},
        {u"/base", u"/abs/../x", u"/data", u"/x"},
        {u"", u"a.txt", u"/data", u"/data/a.txt"},
        {u"/base", u"C:\\x", u"/data", u"/base/C:\\x"},          // no drives
        {u"/base", u"\\\\srv\\s", u"/data", u"/base/\\\\srv\\s"},  // no network paths
        {u"/nonexistent-folder-of-selfpack-tests", u"", u"/data", u"/nonexistent-folder-of-selfpack-tests"},
        {u"", u"", u"/data", u"/data/"},
        {u"/", u"", u"/data", u"/"},                              // the root stays the root
        {u"rel", u"x", u"/data", u"/pd/rel/x"},
        {u"", u"", u"", u"/pd/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandPath(c.baseDir, c.fileName, c.curDir, psPosix, u"/pd"), c.expected)
            << "'" << U8(c.baseDir) << "' + '" << U8(c.fileName) << "'";

    // An existing folder is resolved and gets its separator.
    EXPECT_EQ(ExpandPath(real + u"/./", u"", u"/data"), real + u"/");
    // With or without "/./", the existing folder comes back with exactly one trailing separator.
    EXPECT_EQ(ExpandPath(real, u"", u"/data"), real + u"/");
}

TEST(StrFuncPaths, EmptyAndVeryLongInput) {
    for (TCVPathStyle style : {psPosix, psWindows}) {
        EXPECT_EQ(FolderPart(u"", style), u"");
        // An empty base leaves the destination as it is.
        EXPECT_EQ(RelativePath(u"", u"x", style), u"x");
    }

    // Ten thousand folders deep: nothing here may be quadratic in stack or blow up.
    std::u16string deepWindows = u"C:";
    std::u16string deepPosix;
    // Each step adds three characters ("\\da" or "/da"), so the deep paths hold 30002 and 30000
    // characters.
    for (int k = 0; k < 10000; ++k) {
        deepWindows += u"\\d" + std::u16string(1, char16_t(u'a' + k % 26));
        deepPosix += u"/d" + std::u16string(1, char16_t(u'a' + k % 26));
    }
    EXPECT_EQ(FileNamePart(deepWindows + u"\\f.txt", psWindows), u"f.txt");
    // The ".." drops the last of the ten thousand folders, so the result is the folder part of the
    // deep path followed by "f".
    EXPECT_EQ(FullPath(deepWindows + u"\\..\\f", psWindows, u"C:\\"),
              FolderPart(deepWindows, psWindows) + u"f");
    EXPECT_EQ(RelativePath(deepPosix + u"/", deepPosix + u"/x/f", psPosix), u"x/f");
    // Climbing from ten thousand folders to the root takes ten thousand "../" of three characters
    // each, plus "f": 30001 characters.
    EXPECT_EQ(RelativePath(deepPosix + u"/", u"/f", psPosix).size(), 10000u * 3 + 1);
    EXPECT_EQ(ExpandPath(deepPosix, u"f", u"/", psPosix, u"/"), deepPosix + u"/f");
    EXPECT_EQ(ExpandPath(deepWindows, u"f", u"C:\\", psWindows, u"C:\\"), deepWindows + u"\\f");
}

}  // namespace

namespace {

// Names a Windows file system cannot hold as files of their own: devices, and names it would cut.
TEST(StrFuncPaths, UnsafeWindowsNames) {
    // A name, and whether IsUnsafeWindowsName must flag it.
    const struct {
        const char16_t* name;
        bool unsafe;
    } cases[] = {
        {u"CON", true},      {u"con.txt", true},   {u"Nul.tar.gz", true}, {u"AUX ", true},
        {u"PRN .txt", true}, {u"COM1", true},      {u"lpt9.log", true},   {u"CONIN$", true},
        {u"conout$.x", true}, {u"name.", true},    {u"name ", true},      {u"a. .", true},
        {u"COM\u00B9.txt", true}, {u"lpt\u00B2", true}, {u"LPT\u00B3.log", true}, {u"COM\u2074", false},
        {u"COM0", false},    {u"COM10", false},    {u"LPT", false},       {u"CONSOLE", false},
        {u"icon", false},    {u"nul_", false},     {u".", false},         {u"..", false},
        {u".profile", false}, {u"a.b", false},     {u"", false},          {u" lead", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsUnsafeWindowsName(c.name), c.unsafe) << U8(c.name);
}

}  // namespace
