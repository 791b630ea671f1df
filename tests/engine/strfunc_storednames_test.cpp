/*
 * Checks MakeStoredName, which turns a file path into the forward-slash name stored in an archive.
 * It takes a base folder, a store-path mode, a current folder, a path style and, in the Windows
 * calls, one more folder. The tables compare each input and mode with an expected name. A real
 * scratch folder covers calls that leave out the path style. A cross product of awkward names and
 * every mode checks that no result starts with "/", and that Windows results outside
 * spFullPathWithDrive hold no colon. The file also checks WideToAnsiName's byte output and which
 * names NameProblemOnWindows rejects.
 */
#include "engine/util/CVStrFunc.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::U8;

// One table row. The pointers refer to string literals, so the array owns nothing and may stay
// const.
struct StoredCase {
    const char16_t* fileName;
    TCVStorePathMode mode;
    const char16_t* expected;
};

// All four modes, so the invariant test runs every name under each of them.
constexpr TCVStorePathMode AllModes[] = {spNoPath, spRelativePath, spFullPath, spFullPathWithDrive};

TEST(StrFuncStoredNames, WindowsStyle) {
    // CurDir and BaseDir both C:\Data, as in the worked examples.
    const StoredCase cases[] = {
        {u"C:\\Data\\Photos\\a.jpg", spRelativePath, u"Photos/a.jpg"},
        {u"C:\\Data\\Photos\\a.jpg", spNoPath, u"a.jpg"},
        {u"C:\\Data\\Photos\\a.jpg", spFullPath, u"Data/Photos/a.jpg"},
        {u"C:\\Data\\Photos\\a.jpg", spFullPathWithDrive, u"C:/Data/Photos/a.jpg"},
        {u"D:\\Other\\b.txt", spRelativePath, u"Other/b.txt"},          // other drive: no "../"
        {u"C:\\Other\\b.txt", spRelativePath, u"Other/b.txt"},          // outside the base: full path
        {u"C:\\Data\\Photos\\", spRelativePath, u"Photos"},              // a folder, "/" added by the caller
        {u"C:\\Data\\a.txt", spRelativePath, u"a.txt"},
        {u"Photos\\a.jpg", spRelativePath, u"Photos/a.jpg"},             // relative to the base
        {u"Photos\\..\\..\\up.txt", spRelativePath, u"up.txt"},
        {u"\\\\srv\\share\\x\\c.txt", spFullPath, u"share/x/c.txt"},     // server name dropped
        {u"\\\\srv\\share\\x\\c.txt", spRelativePath, u"share/x/c.txt"},
        {u"C:\\", spFullPath, u""},
        {u"", spRelativePath, u""},
    };
    // The message streams the input and the mode as a number, so a failure names its row.
    for (const auto& c : cases)
        EXPECT_EQ(MakeStoredName(c.fileName, u"C:\\Data", c.mode, u"C:\\Data", psWindows, u"C:\\Proc"), c.expected)
            << U8(c.fileName) << " mode " << int(c.mode);
}

// In POSIX style, "\" and "C:" are ordinary characters and doubled slashes collapse. Only a
// component that is exactly ".." climbs. With no drive, spFullPathWithDrive gives the same result
// as spFullPath.
TEST(StrFuncStoredNames, PosixStyle) {
    const StoredCase cases[] = {
        {u"/data/Photos/a.jpg", spRelativePath, u"Photos/a.jpg"},
        {u"/data/Photos/a.jpg", spNoPath, u"a.jpg"},
        {u"/data/Photos/a.jpg", spFullPath, u"data/Photos/a.jpg"},
        {u"/data/Photos/a.jpg", spFullPathWithDrive, u"data/Photos/a.jpg"},   // no drive, no leading "/"
        {u"/data/Photos/", spRelativePath, u"Photos"},
        {u"/other/b.txt", spRelativePath, u"other/b.txt"},
        {u"Photos/a.jpg", spRelativePath, u"Photos/a.jpg"},
        {u"../sibling/x", spRelativePath, u"sibling/x"},
        {u"/data/notes.", spRelativePath, u"notes."},          // a trailing dot is part of the name
        {u"/data/...", spRelativePath, u"..."},
        {u"/data/a\\b.txt", spRelativePath, u"a\\b.txt"},      // "\" is a character, not a folder
        {u"/data/x../a.txt", spRelativePath, u"x../a.txt"},    // not a step up
        {u"/data/C:/a.txt", spFullPath, u"data/C:/a.txt"},     // no drive to strip
        {u"/data//sub//a.txt", spFullPath, u"data/sub/a.txt"},
        {u"/", spFullPath, u""},
        {u"/data", spRelativePath, u"data"},                   // the base itself
        {u"", spRelativePath, u""},
    };
    // The base and the current folder are the same here, and no further folder is passed.
    for (const auto& c : cases)
        EXPECT_EQ(MakeStoredName(c.fileName, u"/data", c.mode, u"/data", psPosix), c.expected)
            << U8(c.fileName) << " mode " << int(c.mode);
}

TEST(StrFuncStoredNames, RealBaseFolderAndNeverALeadingSeparator) {
    testing_support::ScratchDir scratch;
    testing_support::WriteBytes(scratch / "Photos/a.jpg", "x");
    const std::u16string base = scratch.Path16();

    // The base has no trailing slash and the current folder is empty.
    EXPECT_EQ(MakeStoredName(scratch.P16("Photos/a.jpg"), base, spRelativePath, u""), u"Photos/a.jpg");
    // A base given with a trailing "/" gives the same result, and a folder input loses its
    // trailing "/".
    EXPECT_EQ(MakeStoredName(scratch.P16("Photos/"), base + u"/", spRelativePath, base), u"Photos");
    // The relative input is resolved against the base, whatever the current folder says.
    EXPECT_EQ(MakeStoredName(u"Photos/a.jpg", base, spRelativePath, u"/elsewhere"), u"Photos/a.jpg");
    // substr(1) drops the "/" that begins the absolute scratch path, because full-path names never
    // start with a separator.
    EXPECT_EQ(MakeStoredName(scratch.P16("Photos/a.jpg"), base, spFullPath, u""),
              base.substr(1) + u"/Photos/a.jpg");

    // These names cover a root, a doubled leading slash, climbing past the root, bare and dotted
    // names, a server path, a drive path and a trailing slash.
    const char16_t* names[] = {u"/", u"//x", u"/data/../..", u"a", u"./a", u"../../../../..", u"\\\\srv\\s\\x",
                               u"C:\\x", u"/data/"};
    for (const char16_t* name : names) {
        for (TCVStorePathMode mode : AllModes) {
            const std::u16string posix = MakeStoredName(name, u"/data", mode, u"/cur", psPosix);
            EXPECT_TRUE(posix.empty() || posix[0] != u'/') << U8(name) << " -> " << U8(posix);
            const std::u16string windows = MakeStoredName(name, u"C:\\Data", mode, u"C:\\Cur", psWindows, u"C:\\P");
            // spFullPathWithDrive is left out because it keeps "C:".
            if (mode != spFullPathWithDrive) {
                EXPECT_TRUE(windows.empty() || windows[0] != u'/') << U8(name) << " -> " << U8(windows);
                EXPECT_EQ(windows.find(u':'), std::u16string::npos) << U8(name) << " -> " << U8(windows);
            }
        }
    }
}

// 5000 repeats of "/folder" make 35,000 code units. In relative mode only "/data/" is cut away. In
// full Windows mode only "C:\" goes, so "Data" stays at the front.
TEST(StrFuncStoredNames, VeryLongPaths) {
    std::u16string deep;
    for (int k = 0; k < 5000; ++k) deep += u"/folder";
    EXPECT_EQ(MakeStoredName(u"/data" + deep + u"/f.txt", u"/data", spRelativePath, u"/data", psPosix),
              deep.substr(1) + u"/f.txt");
    std::u16string deepWindows = deep;
    for (char16_t& c : deepWindows)
        if (c == u'/') c = u'\\';
    EXPECT_EQ(MakeStoredName(u"C:\\Data" + deepWindows + u"\\f.txt", u"C:\\Data", spFullPath, u"C:\\Data",
                             psWindows),
              u"Data" + deep + u"/f.txt");
}

// The function returns false when every character fits in one byte, so the bytes equal the input.
// It returns true when a character needed more. The output string is overwritten on each call, as
// the empty case shows.
TEST(StrFuncStoredNames, WideToAnsiName) {
    std::string bytes;
    EXPECT_FALSE(WideToAnsiName(u"readme.txt", bytes));
    EXPECT_EQ(bytes, "readme.txt");

    EXPECT_FALSE(WideToAnsiName(u"", bytes));
    EXPECT_EQ(bytes, "");

    EXPECT_TRUE(WideToAnsiName(u"\u00C4rger.txt", bytes));
    // The two-byte UTF-8 form of U+00C4 followed by the rest of the name unchanged.
    EXPECT_EQ(bytes, "\xC3\x84rger.txt");

    // Longer than 255 bytes once encoded: still the whole name.
    const std::u16string hangul(300, u'\uD55C');
    // Each U+D55C takes three UTF-8 bytes, so 300 characters make 900 bytes. The name is not cut
    // at 255.
    EXPECT_TRUE(WideToAnsiName(hangul, bytes));
    EXPECT_EQ(bytes.size(), 900u);
    // Decoding the bytes again must give back the exact input.
    EXPECT_EQ(platform::Utf8ToUtf16(bytes), hangul);
}

}  // namespace

// An empty result means the name is allowed; otherwise it is a message, which is printed on
// failure. Device names are matched in any case and in any component, also before an extension
// ("NUL.tar.gz", "Com1.log"). Superscript digits count as port numbers, while COM0 and CONSOLE
// pass. A component that ends in a dot or a space is refused.
TEST(StrFuncStoredNames, NamesWindowsCannotHold) {
    const struct {
        std::u16string name;
        bool allowed;
    } cases[] = {
        {u"docs/readme.txt", true},       {u"docs/", true},             {u"NUL.tar.gz/x", false},
        {u"CONSOLE", true},               {u"COM0", true},              {u"a.b c", true},
        {u"c:d.txt", false},              {u"a\\b", false},             {u"what?", false},
        {u"star*", false},                {u"say\"hi\"", false},        {u"<tag>", false},
        {u"pipe|", false},                {u"tab\there", false},        {u"trail.", false},
        {u"trail /x.txt", false},         {u"CON", false},              {u"docs/nul.txt", false},
        {u"Com1.log", false},             {u"lpt9", false},             {u"aux .txt", false},
        {u"docs/COM\u00B9.txt", false},  {u"LPT\u00B3", false},        {u"conin$", false},
    };
    // NameProblemOnWindows is called a second time only to build the failure message.
    for (const auto& c : cases)
        EXPECT_EQ(NameProblemOnWindows(c.name).empty(), c.allowed) << U8(c.name) << ": " << U8(NameProblemOnWindows(c.name));
}
