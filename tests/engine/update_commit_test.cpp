// Update transactions and the commit: nesting, refusal on a read-only archive, what a failure answered
// Ignore or Abort leaves, when the temporary tail file is used, and entries copied, moved back, renamed
// and removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/CVExcept.h"
#include "support/ArchiveFixtures.h"
#include "support/EngineErrors.h"
#include "support/ScriptedAnswers.h"
#include "writer_test_support.h"

namespace wrt_tests {
namespace {

using testing_support::ScriptedAnswers;

// Each entry gets a distinct 3000-byte run of its first character; the name must not be empty.
std::string Content(const std::string& name) { return "content of " + name + "\n" + std::string(3000, name[0]); }

// An archive of the named entries written by the engine itself, then opened again for writing.
void MakeArchive(Fixture& f, const std::vector<std::string>& names) {
    // The archive is created, filled by one update, closed, then reopened read-write, so tests
    // start from what the engine wrote to disk.
    f.arc.OpenArchive(cvOpenCreate);
    f.arc.BeginUpdate();
    for (const std::string& n : names) Append(f.arc, FileItem(n, f.Source(n, Content(n))));
    f.arc.EndUpdate();
    f.arc.CloseArchive();
    f.arc.OpenArchive(cvOpenReadWrite);
}

// unzip -p writes the entry's data to stdout; a nonzero exit fails the test, but the output is
// still returned.
std::string Extract(const std::string& archive, const std::string& name) {
    std::string out;
    EXPECT_EQ(Shell("unzip -p " + Quote(archive) + " " + Quote(name), &out), 0) << out;
    return out;
}

// Each ppStart of the overall progress is counted as one commit.
TEST(UpdateCommit, NestedUpdatesCommitOnceAtTheOutermostEnd) {
    Fixture f;
    f.arc.OpenArchive(cvOpenCreate);
    int commits = 0;
    f.arc.SetOnOverallProgress([&](TCVBaseArchiver*, double, TCVProcessOperation, TCVProgressPhase phase, bool&) {
        if (phase == ppStart) ++commits;
    });
    f.arc.EndUpdate();   // without a BeginUpdate: nothing
    EXPECT_EQ(commits, 0);
    f.arc.BeginUpdate();
    // Two nested BeginUpdate calls; only the matching outer EndUpdate commits.
    f.arc.BeginUpdate();
    Append(f.arc, FileItem("a.txt", f.Source("a.txt", "a")));
    f.arc.EndUpdate();
    EXPECT_TRUE(f.arc.InUpdate());
    EXPECT_EQ(commits, 0);
    // A size of zero shows that nothing reaches disk before the outermost EndUpdate.
    EXPECT_EQ(std::filesystem::file_size(f.archive), 0u);
    f.arc.EndUpdate();
    EXPECT_FALSE(f.arc.InUpdate());
    EXPECT_EQ(commits, 1);
    f.arc.CloseArchive();
    f.ExpectValid();
}

// BeginUpdate throws ECVException with neReadOnlyArchive and leaves no update open.
TEST(UpdateCommit, ReadOnlyArchiveRefusesAnUpdate) {
    Fixture f;
    MakeArchive(f, {"a.txt"});
    f.arc.CloseArchive();
    f.arc.OpenArchive(cvOpenReadOnly);
    try {
        f.arc.BeginUpdate();
        FAIL() << "BeginUpdate on a read-only archive";
    } catch (const ECVException& e) {
        EXPECT_EQ(e.NativeError(), neReadOnlyArchive);
    }
    EXPECT_FALSE(f.arc.InUpdate());
}

// Exposes the spanning mode, which the setter refuses to change on an open archive.
class SpannedProbe : public TCorvane {
public:
    // Writes the protected field directly, bypassing the setter's check.
    void ForceSpanningMode(TCVSpanningMode mode) { FSpanningMode = mode; }
};

// Every operation that changes an archive refuses one that may not change before it does anything: a
// read-only archive, and a multi-volume one outside an update (which the directory operations of the
// maintenance unit do not check). Moving in particular must leave its source files where they are.
TEST(UpdateCommit, ArchiveThatMayNotChangeRefusesEveryChangingOperation) {
    // refusesMultiVolume is false for RenameFile and ChangeFilesAttr, so only the read-only
    // refusal is checked for them.
    struct Op {
        const char* what;
        std::function<void(TCorvane&)> run;
        bool refusesMultiVolume;
    };
    // Four bytes are passed explicitly, so the terminator is not part of the data.
    const char buffer[] = "data";
    const Op ops[] = {
        {"AddFiles", [](TCorvane& a) { a.AddFiles(); }, true},
        {"AddFiles with a mask", [](TCorvane& a) { a.AddFiles(u"*.*", 0x28BF, u""); }, true},
        {"MoveFiles", [](TCorvane& a) { a.MoveFiles(); }, true},
        {"MoveFiles with a mask", [](TCorvane& a) { a.MoveFiles(u"*.*", 0x28BF, u""); }, true},
        {"DeleteFiles", [](TCorvane& a) { a.DeleteFiles(u"*.*", 0x28BF, u""); }, true},
        {"UpdateFiles", [](TCorvane& a) { a.UpdateFiles(u"*.*", 0x28BF, u""); }, true},
        {"AddFromBuffer", [&](TCorvane& a) { a.AddFromBuffer(u"b.txt", buffer, 4, 0x20, 0); }, true},
        {"RenameFile", [](TCorvane& a) { a.RenameFile(u"a.txt", u"b.txt"); }, false},
        {"ChangeFilesAttr", [](TCorvane& a) { a.ChangeFilesAttr(u"*.*", 0x21); }, false},
    };
    Fixture f;
    MakeArchive(f, {"a.txt"});
    f.arc.CloseArchive();
    // Archive and source bytes are captured once, to restore them before each operation and to
    // compare against afterward.
    const std::string before = ReadBytes(f.archive);
    const std::string source = f.scratch / "src/a.txt";
    const std::string sourceBytes = ReadBytes(source);
    for (const Op& op : ops) {
        SCOPED_TRACE(op.what);
        // Each operation starts from the same archive and sources, whatever the one before did.
        WriteBytes(f.archive, before);
        WriteBytes(source, sourceBytes);
        // A fresh archiver for each operation, so no open state or spanning mode carries over.
        SpannedProbe a;
        a.SetFileName(U16(f.archive));
        a.SetBaseDir(f.scratch.P16("src"));
        a.SetFileMasks({u"*.*"});
        a.OpenArchive(cvOpenReadOnly);
        EXPECT_EQ(testing_support::NativeErrorOf([&] { op.run(a); }), neReadOnlyArchive);
        EXPECT_FALSE(a.InUpdate());
        a.CloseArchive();
        if (op.refusesMultiVolume) {
            a.OpenArchive(cvOpenReadWrite);
            // Spanning is forced only after opening read-write, and reset to smNone before
            // closing.
            a.ForceSpanningMode(smSplitting);
            EXPECT_EQ(testing_support::NativeErrorOf([&] { op.run(a); }), neMultiVolumeOutsideUpdate);
            EXPECT_FALSE(a.InUpdate());
            a.ForceSpanningMode(smNone);
            a.CloseArchive();
        }
        // The source must survive (MoveFiles must not delete it), and the archive bytes must match
        // the original.
        EXPECT_TRUE(std::filesystem::exists(source));
        EXPECT_EQ(ReadBytes(f.archive), before);
    }
}

// The missing middle source gets one dialog, answered Ignore. The commit does not throw, and the
// archive holds only the two readable entries, in order.
TEST(UpdateCommit, UnreadableSourceAnsweredIgnoreIsLeftOut) {
    Fixture f;
    ScriptedAnswers dialogs({platform::Button::Ignore});
    f.arc.OpenArchive(cvOpenCreate);
    f.arc.BeginUpdate();
    Append(f.arc, FileItem("a.txt", f.Source("a.txt", Content("a.txt"))));
    Append(f.arc, FileItem("gone.txt", f.scratch.P16("src/gone.txt")));
    Append(f.arc, FileItem("c.txt", f.Source("c.txt", Content("c.txt"))));
    EXPECT_NO_THROW(f.arc.EndUpdate());
    f.arc.CloseArchive();

    // ASSERT stops here so that Messages[0] below is valid.
    ASSERT_EQ(dialogs.Script().Messages.size(), 1u);
    const auto& shown = dialogs.Script().Messages[0];
    EXPECT_NE(shown.Text.find(u"gone.txt"), std::u16string::npos);
    EXPECT_TRUE(shown.Text.ends_with(u". File processing error, possibly disk is full"));
    // The dialog must offer exactly Abort, Retry and Ignore.
    EXPECT_EQ(shown.Buttons, platform::Button::Abort | platform::Button::Retry | platform::Button::Ignore);
    f.ExpectValid();
    EXPECT_EQ(Extract(f.archive, "c.txt"), Content("c.txt"));
    std::string list;
    Shell("unzip -Z1 " + Quote(f.archive), &list);
    EXPECT_EQ(list, "a.txt\nc.txt\n");
}

// Abort puts back the very bytes the archive had: from the saved tail when entries had to move, by
// writing the old directory again when the update only appended.
class AbortRestores : public ::testing::TestWithParam<bool> {};

// With deleteFirst, b.txt and c.txt must move down, so the commit saves the tail in one temporary
// file. Appending alone needs none. After Abort, no temporary file remains, the directory lists
// the original three entries, and the file's bytes are identical.
TEST_P(AbortRestores, TheArchiveAsItWas) {
    const bool deleteFirst = GetParam();
    Fixture f;
    MakeArchive(f, {"a.txt", "b.txt", "c.txt"});
    const std::string before = ReadBytes(f.archive);
    ScriptedAnswers dialogs({platform::Button::Abort});
    size_t tempFilesDuringCommit = 0;
    f.arc.SetOnFileProgress([&](TCVBaseArchiver*, const std::u16string&, double, TCVProcessOperation,
                                TCVProgressPhase phase, bool&) {
        // Counted at each file's start, so the last file's count is kept.
        if (phase == ppStart) tempFilesDuringCommit = f.TempFiles();
    });
    f.arc.BeginUpdate();
    // Removes a.txt from the in-memory directory only; nothing changes on disk until the commit.
    if (deleteFirst) f.arc.DMHandle()->CDir.DeleteItem(0);
    Append(f.arc, FileItem("gone.txt", f.scratch.P16("src/gone.txt")));
    EXPECT_NO_THROW(f.arc.EndUpdate());

    EXPECT_EQ(tempFilesDuringCommit, deleteFirst ? 1u : 0u);
    EXPECT_EQ(f.TempFiles(), 0u);
    EXPECT_EQ(Names(f.arc), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    f.arc.CloseArchive();
    EXPECT_TRUE(ReadBytes(f.archive) == before) << "the archive's bytes changed";
}

INSTANTIATE_TEST_SUITE_P(AppendOrMove, AbortRestores, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& test) {
                             return std::string(test.param ? "EntriesMoved" : "OnlyAppended");
                         });

TEST(UpdateCommit, AppendingKeepsTheOldEntriesInPlaceWithoutATemporaryFile) {
    Fixture f;
    MakeArchive(f, {"a.txt", "b.txt"});
    const std::string before = ReadBytes(f.archive);
    const std::vector<Entry> old = ReadEntries(before);
    // 99 is a sentinel, so the check fails if the callback never ran.
    size_t tempFilesDuringCommit = 99;
    f.arc.SetOnFileProgress([&](TCVBaseArchiver*, const std::u16string&, double, TCVProcessOperation,
                                TCVProgressPhase phase, bool&) {
        if (phase == ppStart) tempFilesDuringCommit = f.TempFiles();
    });
    f.arc.BeginUpdate();
    Append(f.arc, FileItem("c.txt", f.Source("c.txt", Content("c.txt"))));
    f.arc.EndUpdate();
    f.arc.CloseArchive();

    EXPECT_EQ(tempFilesDuringCommit, 0u);
    const std::string after = ReadBytes(f.archive);
    // The end of b.txt's data, the last entry written by MakeArchive, is where the old central
    // directory began. Everything before that offset must be unchanged.
    const int64_t oldDirectory = old[1].dataOffset + old[1].central.compSize;
    EXPECT_EQ(after.substr(0, oldDirectory), before.substr(0, oldDirectory));
    const std::vector<Entry> entries = ReadEntries(after);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].offset, oldDirectory) << "the new entry goes where the old directory began";
    f.ExpectValid();
}

// b.txt takes a.txt's old offset and c.txt starts right after b.txt's data. No temporary file is
// left afterward.
TEST(UpdateCommit, DeletingTheFirstOfThreeMovesTheOthersToItsOffset) {
    Fixture f;
    MakeArchive(f, {"a.txt", "b.txt", "c.txt"});
    const std::vector<Entry> old = ReadEntries(ReadBytes(f.archive));
    f.arc.BeginUpdate();
    f.arc.DMHandle()->CDir.DeleteItem(0);
    f.arc.EndUpdate();
    f.arc.CloseArchive();

    EXPECT_EQ(f.TempFiles(), 0u);
    f.ExpectValid();
    const std::vector<Entry> entries = ReadEntries(ReadBytes(f.archive));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "b.txt");
    EXPECT_EQ(entries[0].offset, old[0].offset);
    EXPECT_EQ(entries[1].offset, entries[0].dataOffset + entries[0].central.compSize);
    EXPECT_EQ(Extract(f.archive, "c.txt"), Content("c.txt"));
}

// Entry 0 is marked for update from a file that does not exist. Answering Ignore must keep its old
// data rather than drop or empty it.
TEST(UpdateCommit, SkippedReplacementKeepsTheOldEntry) {
    Fixture f;
    MakeArchive(f, {"a.txt", "b.txt"});
    ScriptedAnswers dialogs({platform::Button::Ignore});
    f.arc.BeginUpdate();
    TDirItem& a = f.arc.DMHandle()->CDir.GetItemPtr(0);
    a.Modified = true;
    a.Operation = poUpdate;
    a.SrcFileName = f.scratch.P16("src/vanished.txt");
    a.CompressionMode = 9;
    // Method 8 is deflate in the ZIP format.
    a.CompressionMethod = 8;
    f.arc.EndUpdate();
    f.arc.CloseArchive();

    EXPECT_EQ(dialogs.Script().Messages.size(), 1u);
    f.ExpectValid();
    EXPECT_EQ(Extract(f.archive, "a.txt"), Content("a.txt"));
    EXPECT_EQ(Extract(f.archive, "b.txt"), Content("b.txt"));
}

// OldName is recorded before the new name is set. The commit must rewrite the local header so that
// its name matches the central one and carries the UTF-8 flag, while the data stays a.txt's.
TEST(UpdateCommit, RenamedEntryGetsANewLocalHeader) {
    Fixture f;
    MakeArchive(f, {"a.txt", "b.txt"});
    const std::string renamed = "docs/\xc3\xa4rger.txt";   // not ASCII: stored as UTF-8 with bit 11
    f.arc.BeginUpdate();
    TCVDirArray& dir = f.arc.DMHandle()->CDir;
    dir.GetItemPtr(0).EditMore().OldName = dir.GetItemPtr(0).Name;
    dir.SetItemName(0, U16(renamed));
    dir.GetItemPtr(0).Modified = true;
    dir.GetItemPtr(0).Operation = poRename;
    f.arc.EndUpdate();
    f.arc.CloseArchive();

    f.ExpectValid();
    const std::vector<Entry> entries = ReadEntries(ReadBytes(f.archive));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].localName, renamed);
    EXPECT_EQ(entries[0].name, renamed);
    EXPECT_TRUE(entries[0].local.genPurposeFlag & CVFlagUtf8Name);
    EXPECT_EQ(Extract(f.archive, renamed), Content("a.txt"));
}

// poMove on two files and a folder: after the commit the sources are deleted, including the folder
// with its nested content, and the entries stay readable.
TEST(UpdateCommit, MovedSourcesAreRemovedAfterTheCommit) {
    Fixture f;
    f.arc.OpenArchive(cvOpenCreate);
    const std::u16string file = f.Source("m.txt", "moved");
    const std::u16string inner = f.Source("sub/deep/x.txt", "inside");
    f.arc.BeginUpdate();
    for (auto [name, source] : {std::pair{std::string("m.txt"), file}, std::pair{std::string("sub/deep/x.txt"), inner}}) {
        TDirItem item = FileItem(name, source);
        item.Operation = poMove;
        Append(f.arc, item);
    }
    TDirItem folder = FolderItem("sub/");
    folder.Operation = poMove;
    folder.SrcFileName = f.scratch.P16("src/sub/");
    Append(f.arc, folder);
    f.arc.EndUpdate();
    f.arc.CloseArchive();

    f.ExpectValid();
    EXPECT_FALSE(testing_support::PathExists(f.scratch / "src/m.txt"));
    EXPECT_FALSE(testing_support::PathExists(f.scratch / "src/sub"));
    EXPECT_EQ(Extract(f.archive, "sub/deep/x.txt"), "inside");
}

// CancelUpdate drops the appended item from the directory. The file is left at 22 bytes, the size
// of an end-of-central-directory record with no comment.
TEST(UpdateCommit, CancelledUpdateLeavesNoEntryThatWasNeverWritten) {
    Fixture f;
    f.arc.OpenArchive(cvOpenCreate);
    f.arc.BeginUpdate();
    Append(f.arc, FileItem("a.txt", f.Source("a.txt", "a")));
    f.arc.CancelUpdate();
    EXPECT_FALSE(f.arc.InUpdate());
    EXPECT_EQ(f.arc.DMHandle()->CDir.Count(), 0);
    f.arc.CloseArchive();
    EXPECT_EQ(std::filesystem::file_size(f.archive), 22u);
}

// A new archive starts at its stub (none for a plain archive): an empty commit leaves just the end
// record behind it, and the first entry follows the stub.
class NewArchiveCommit : public ::testing::TestWithParam<bool> {};

// In the ZIP end record, offset 16 holds the central directory's start. After an empty commit that
// start equals the stub's length. The first entry then starts right behind the stub, and Python's
// zipfile must read it back byte for byte.
TEST_P(NewArchiveCommit, StartsBehindTheStub) {
    Fixture f;
    const std::string stub = GetParam() ? std::string("#!stub\n") + std::string(5000, 'S') : std::string();
    if (!stub.empty()) f.arc.SetSFXStub(f.Source("stub.run", stub));
    f.arc.OpenArchive(cvOpenCreate);
    f.arc.BeginUpdate();
    f.arc.EndUpdate();
    std::string bytes = ReadBytes(f.archive);
    ASSERT_EQ(bytes.size(), stub.size() + 22);
    EXPECT_EQ(bytes.substr(0, stub.size()), stub);
    EXPECT_EQ(DecodeFixed32(reinterpret_cast<const uint8_t*>(bytes.data()) + stub.size() + 16), stub.size());

    f.arc.BeginUpdate();
    Append(f.arc, FileItem("a.txt", f.Source("a.txt", Content("a.txt"))));
    f.arc.EndUpdate();
    f.arc.CloseArchive();
    bytes = ReadBytes(f.archive);
    EXPECT_EQ(bytes.substr(0, stub.size()), stub);
    const std::vector<Entry> entries = ReadEntries(bytes);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].offset, int64_t(stub.size()));
    std::string out;
    EXPECT_EQ(testing_support::RunPython("import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
                                         "sys.exit(z.read(\"a.txt\") != open(sys.argv[2], \"rb\").read())",
                                         {f.archive, f.scratch / "src/a.txt"}, &out),
              0)
        << out;
}

INSTANTIATE_TEST_SUITE_P(PlainOrSelfExtracting, NewArchiveCommit, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& test) {
                             return std::string(test.param ? "WithStub" : "Plain");
                         });

// Archives written elsewhere need not keep their entries in directory order. Here the directory
// lists them backwards; dropping the last listed entry (the first in the file) must not cut away the
// entries that stay.
TEST(UpdateCommit, EntriesOutOfDirectoryOrderSurviveADeletion) {
    Fixture f;
    const char* script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for n in 'abc':
        z.writestr(n + '.txt', ('content of %s.txt\n' % n) + n * 3000)
    z.filelist.reverse()
)";
    std::string out;
    ASSERT_EQ(testing_support::RunPython(script, {f.archive}, &out), 0) << out;
    f.arc.OpenArchive(cvOpenReadWrite);
    // The engine's directory order follows the central directory, not the file order.
    ASSERT_EQ(Names(f.arc), (std::vector<std::string>{"c.txt", "b.txt", "a.txt"}));
    f.arc.BeginUpdate();
    f.arc.DMHandle()->CDir.DeleteItem(2);
    f.arc.EndUpdate();
    f.arc.CloseArchive();

    f.ExpectValid();
    EXPECT_EQ(Extract(f.archive, "b.txt"), Content("b.txt"));
    EXPECT_EQ(Extract(f.archive, "c.txt"), Content("c.txt"));
}

// Entries whose sizes follow their data in a descriptor keep it when they are copied, so a reader
// that walks the entries in order still finds each one.
TEST(UpdateCommit, CopiedEntryKeepsItsDataDescriptor) {
    Fixture f;
    f.Source("a.txt", Content("a.txt"));
    f.Source("b.txt", Content("b.txt"));
    f.Source("c.txt", Content("c.txt"));
    // Through a pipe, zip cannot seek back to its headers and writes descriptors instead.
    testing_support::PackWithTool(testing_support::ZipTool::InfoZipStreamed, f.scratch / "src", f.archive);
    f.arc.OpenArchive(cvOpenReadWrite);
    ASSERT_TRUE(f.arc.DMHandle()->CDir.GetItemPtr(1).CentralDir.genPurposeFlag & CVFlagDataDescriptor);
    f.arc.BeginUpdate();
    f.arc.DMHandle()->CDir.DeleteItem(0);
    f.arc.EndUpdate();
    f.arc.CloseArchive();

    f.ExpectValid();
    std::string out;
    ASSERT_EQ(Shell("mkdir " + Quote(f.scratch / "out") + " && cd " + Quote(f.scratch / "out") +
                        " && bsdtar -xf - < " + Quote(f.archive),
                    &out),
              0)
        << out;
    EXPECT_EQ(ReadBytes(f.scratch / "out/b.txt"), Content("b.txt"));
    EXPECT_EQ(ReadBytes(f.scratch / "out/c.txt"), Content("c.txt"));
}

}  // namespace
}  // namespace wrt_tests
