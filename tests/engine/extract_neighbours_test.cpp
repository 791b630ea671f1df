// Extracting where others may act meanwhile: a folder swapped for a link while the batch runs, modes
// under the umask and only on folders the batch made, names too long or too deep for paths, names
// written more than once, and the space that replacing files really gives back.
#include "process_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include "engine/extract/CVTargetNames.h"

using namespace process_tests;

namespace {

mode_t CurrentUmask() {
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

// The destination out/ beside outside/, which holds a sentinel tree that must stay as it is.
struct Neighbours : ArchiveOnDisk {
    Neighbours() {
        std::filesystem::create_directories(Out());
        std::filesystem::create_directories(Outside("tree"));
        WriteBytes(Outside("precious.txt"), "precious");
        WriteBytes(Outside("tree/deep.txt"), "deep");
    }
    std::string Outside(const std::string& name = "") const { return scratch / ("outside/" + name); }
};

TEST(ExtractNeighbours, AFolderSwappedForALinkMidBatchFailsItsEntriesAndTheRestGoOn) {
    Neighbours n;
    n.Open(BuildZip({RawEntry("sub/a.txt", "a"), RawEntry("sub/b.txt", "b"), RawEntry("sub/deeper/c.txt", "c"),
                     RawEntry("other.txt", "other")}));
    n.RecordFailures();
    // Another process moves sub/ away as b.txt is about to be written and leaves a link in its place.
    n.arc.SetOnFileProgress([&](TCVBaseArchiver*, const std::u16string& name, double, TCVProcessOperation,
                                TCVProgressPhase phase, bool&) {
        if (phase != ppStart || name != u"sub/b.txt") return;
        std::filesystem::rename(n.Out("sub"), n.scratch / "moved");
        std::filesystem::create_directory_symlink("../outside", n.Out("sub"));
    });
    const auto before = Snapshot(n.Outside());
    n.arc.ExtractFiles(u"*.*", 0x28BF, u"");

    ASSERT_EQ(n.failures.size(), 2u);
    EXPECT_EQ(n.failures[0].FileName, "sub/b.txt");
    EXPECT_EQ(n.failures[1].FileName, "sub/deeper/c.txt");
    for (const Failure& f : n.failures) EXPECT_EQ(f.NativeError, neCannotCreateFolder);
    EXPECT_EQ(Snapshot(n.Outside()), before);
    EXPECT_EQ(ReadBytes(n.Out("other.txt")), "other");
    EXPECT_EQ(ReadBytes(n.scratch / "moved/a.txt"), "a");
    EXPECT_EQ(NamesIn(n.scratch / "moved"), std::vector<std::string>{"a.txt"});
}

// Modes come masked with the umask, set-id and sticky bits never; a folder entry gives its mode and
// time only to a folder the batch made (for that entry or for a file before it), never to the
// destination or to a folder that was there before.
TEST(ExtractNeighbours, ModesAreMaskedAndOnlyFoldersTheBatchMadeTakeTheirs) {
    const mode_t mask = CurrentUmask();
    Neighbours n;
    std::filesystem::create_directories(n.Out("kept"));
    chmod(n.Out("kept").c_str(), 0700);
    chmod(n.Out().c_str(), 0750);
    const int64_t keptTime = MTimeOf(n.Out("kept"));
    auto folder = [](const std::string& name, uint32_t mode) {
        RawEntry e = Folder(name);
        e.MadeBy = 0x0314;
        e.ExternalAttr = (mode << 16) | 0x10;
        return e;
    };
    n.Open(BuildZip({folder("./", 040777), folder("kept/", 040777), folder("made/", 040777), folder("narrow/", 040750),
                     UnixFile("late/x", "x", 0100644), folder("late/", 040705), UnixFile("all.sh", "#!/bin/sh\n", 0104777),
                     UnixFile("open.txt", "o", 0100666), UnixFile("kept/in.txt", "in", 0100600)}));
    n.RecordFailures();
    const int64_t outTime = MTimeOf(n.Out());
    n.arc.ExtractFiles(u"*.*", 0x28BF, u"");

    EXPECT_TRUE(n.failures.empty());
    struct Case {
        const char* name;
        uint32_t expected;
    };
    const Case cases[] = {
        {"", 0750},                       // the destination: as it was
        {"kept", 0700},                   // there before: as it was
        {"made", 0777u & ~mask},
        {"narrow", 0750u & ~mask},
        {"late", 0705u & ~mask},          // made for the file before its entry
        {"all.sh", 0777u & ~mask},        // set-id bit dropped
        {"open.txt", 0666u & ~mask},
        {"kept/in.txt", 0600},
    };
    for (const Case& c : cases) EXPECT_EQ(ModeOf(n.Out(c.name)), c.expected) << c.name;
    EXPECT_EQ(MTimeOf(n.Out("kept")), keptTime);
    EXPECT_NE(MTimeOf(n.Out("made")), outTime);
    EXPECT_EQ(MTimeOf(n.Out("made")), MTimeOf(n.Out("narrow")));   // the entries' own time
}

TEST(ExtractNeighbours, NamesTooLongAreRefusedBeforeAnythingIsMadeAndDeepPathsComeOut) {
    Neighbours n;
    const std::string longName(256, 'n');
    std::string deep;
    for (int i = 0; i < 1500; ++i) deep += "dd/";   // 4,500 bytes: more than a path may hold
    n.Open(BuildZip({RawEntry("a/b/" + longName + "/c.txt", "c"), RawEntry("x/" + longName, "x"),
                     RawEntry(deep + "bottom.txt", "bottom"), RawEntry("fine.txt", "fine")}));
    n.RecordFailures();
    n.arc.ExtractFiles(u"*.*", 0x28BF, u"");

    ASSERT_EQ(n.failures.size(), 2u);
    for (const Failure& f : n.failures) EXPECT_EQ(f.NativeError, neCannotCreateFile) << f.FileName;
    EXPECT_FALSE(PathExists(n.Out("a")));
    EXPECT_FALSE(PathExists(n.Out("x")));
    EXPECT_EQ(ReadBytes(n.Out("fine.txt")), "fine");
    std::string found;
    EXPECT_EQ(Sh("cd " + Quote(n.Out()) + " && find dd -name bottom.txt | wc -l && rm -rf dd", &found), 0);
    EXPECT_EQ(found, "1\n");
}

TEST(ExtractNeighbours, NamesWrittenMoreThanOnceAreReportedOnceEach) {
    Neighbours n;
    n.Open(BuildZip({RawEntry("same", "first"), RawEntry("twin", "equal"), RawEntry("same", "second"),
                     RawEntry("./twin", "equal"), RawEntry("dir//same", "x"), Folder("dir/"), Folder("dir/"),
                     RawEntry("Same", "case"), RawEntry("same", "third")}));
    n.RecordFailures();
    n.arc.ExtractFiles(u"*.*", 0x28BF, u"");
    EXPECT_TRUE(n.failures.empty());
    const auto& duplicates = n.arc.Duplicates();
    ASSERT_EQ(duplicates.size(), 2u);
    EXPECT_EQ(U8(duplicates[0].Name), "same");
    EXPECT_TRUE(duplicates[0].Differs);
    EXPECT_EQ(U8(duplicates[1].Name), "./twin");
    EXPECT_FALSE(duplicates[1].Differs);
    EXPECT_EQ(ReadBytes(n.Out("same")), "third");
    EXPECT_EQ(ReadBytes(n.Out("Same")), "case");
    // Testing finds them as well, and a single named entry has nothing to be the same as.
    n.arc.TestFiles(u"*.*", 0x28BF, u"");
    EXPECT_EQ(n.arc.Duplicates().size(), 2u);
    n.arc.Options().SetRecurse(false);
    n.arc.ExtractFiles(u"twin", 0x28BF, u"");
    EXPECT_TRUE(n.arc.Duplicates().empty());
}

TEST(ExtractNeighbours, TargetKeysTellNamesApartAsTheSystemHoldingTheFilesDoes) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool samePosix;
        bool sameWindows;
    };
    const Case cases[] = {
        {u"Evil_Case.txt", u"evil_case.TXT", false, true},
        {u"a/b", u"a//./b", true, true},
        {u"a\\b", u"a/b", false, true},
        {u"Ä.txt", u"ä.txt", false, true},
        {u"a/b", u"a/c", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TargetKey(c.a, psPosix) == TargetKey(c.b, psPosix), c.samePosix) << U8(c.a) << " " << U8(c.b);
        EXPECT_EQ(TargetKey(c.a, psWindows) == TargetKey(c.b, psWindows), c.sameWindows) << U8(c.a) << " " << U8(c.b);
    }
}

// Only a file inside the destination, reached without a link, that is its only name, and counted once
// however many entries replace it gives its space back to the estimate.
TEST(ExtractNeighbours, FreeSpaceCountsOnlyFilesInsideThatEntriesReallyReplace) {
    Neighbours n;
    WriteBytes(n.Outside("big.bin"), std::string(100000, 'b'));
    WriteBytes(n.Out("real.bin"), std::string(1000, 'r'));
    WriteBytes(n.Out("hard.bin"), std::string(1000, 'h'));
    ASSERT_EQ(link(n.Out("hard.bin").c_str(), n.Outside("hard-too.bin").c_str()), 0);
    ASSERT_EQ(symlink("../outside", n.Out("link").c_str()), 0);
    const std::string small(10, 's');
    struct Case {
        const char* what;
        std::vector<RawEntry> entries;
        int64_t expected;
    };
    const Case cases[] = {
        {"a file inside", {RawEntry("real.bin", small), RawEntry("payload", std::string(5000, 'p'))}, 4010},
        {"a name that climbs out", {RawEntry("../outside/big.bin", small), RawEntry("payload", std::string(5000, 'p'))}, 5010},
        {"a file through a link", {RawEntry("link/big.bin", small), RawEntry("payload", std::string(5000, 'p'))}, 5010},
        {"a file with another name", {RawEntry("hard.bin", small), RawEntry("payload", std::string(5000, 'p'))}, 5010},
        {"a file named twice",
         {RawEntry("real.bin", small), RawEntry("./real.bin", small), RawEntry("payload", std::string(3000, 'p'))}, 2020},
    };
    for (const Case& c : cases) {
        n.Open(BuildZip(c.entries));
        EXPECT_EQ(n.arc.ExtractSpaceNeeded(U16(n.Out()), true), c.expected) << c.what;
    }
}

}  // namespace
