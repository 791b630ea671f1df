// The in-memory switch, and the archive comment that is written at once.
#include <gtest/gtest.h>

#include <string>

#include "engine/Corvane.h"
#include "engine/format/CVDirManager.h"
#include "platform/Platform.h"
#include "support/ArchiveFixtures.h"
#include "support/EngineErrors.h"
#include "support/TestSupport.h"

using testing_support::kEmptyArchive;
using testing_support::NativeErrorOf;
using testing_support::PathExists;
using testing_support::Quote;
using testing_support::ReadBytes;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

namespace {

void WritePythonZip(const std::string& path) {
    testing_support::WriteWithZipfile(path, {{"a.txt", "alpha ", 100}, {"b/c.txt", "gamma"}});
}

// The archive's comment and entry names as Python's zipfile reads them, after it has tested every entry.
std::string PythonView(const std::string& path) {
    std::string out;
    testing_support::RunPython("import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; "
                               "print(z.comment.decode(), *z.namelist())",
                               {path}, &out);
    return out;
}

TEST(ArchiverInMemory, NewArchiveLivesInMemoryUntilSwitchedOff) {
    ScratchDir dir;
    TCorvane a;
    a.SetFileName(dir.P16("m.zip"));
    a.SetInMemory(true);
    EXPECT_FALSE(a.Active());
    a.OpenArchive();
    EXPECT_TRUE(a.Active());
    // While the archive lives in memory, opening it never creates the named file on disk.
    EXPECT_FALSE(PathExists(dir / "m.zip"));

    // Nothing was ever committed: the file must still come out as a valid archive and open again.
    a.SetInMemory(false);
    EXPECT_FALSE(a.InMemory());
    EXPECT_TRUE(a.Active());
    EXPECT_EQ(a.FileOpenMode(), cvOpenReadWrite);
    EXPECT_NE(dynamic_cast<platform::FileStream*>(a.CompressedStream()), nullptr);
    EXPECT_EQ(a.DMHandle()->CDir.Count(), 0);
    a.CloseArchive();
    // Nothing was added, so the file holds only the bare end record that an empty archive consists
    // of.
    EXPECT_EQ(ReadBytes(dir / "m.zip"), kEmptyArchive);
}

// The file name is given only after the memory archive was opened and commented; the switch-off
// then carries the comment over to the new file.
TEST(ArchiverInMemory, SwitchingOffKeepsWhatTheMemoryHeld) {
    ScratchDir dir;
    TCorvane a;
    a.SetInMemory(true);
    a.OpenArchive();
    a.SetComment("kept");
    a.SetFileName(dir.P16("m.zip"));
    a.SetInMemory(false);
    EXPECT_EQ(a.Comment(), "kept");
    a.CloseArchive();
    // With no entries the print writes only the comment, so "kept" and a newline is all that
    // Python outputs.
    EXPECT_EQ(PythonView(dir / "m.zip"), "kept\n");
}

// A refused switch-off changes nothing: the archive stays in memory on the very same stream
// object.
TEST(ArchiverInMemory, SwitchingOffWithoutAFileNameIsRefused) {
    TCorvane a;
    a.SetInMemory(true);
    a.OpenArchive();
    platform::Stream* memory = a.CompressedStream();
    EXPECT_EQ(NativeErrorOf([&] { a.SetInMemory(false); }), neInMemoryBlankName);
    EXPECT_TRUE(a.InMemory());
    EXPECT_TRUE(a.Active());
    EXPECT_EQ(a.CompressedStream(), memory);
}

// Switching on discards the directory loaded from the file (two entries become none) and leaves
// the file's bytes alone.
TEST(ArchiverInMemory, SwitchingOnLeavesTheFileAndStartsEmpty) {
    ScratchDir dir;
    WritePythonZip(dir / "py.zip");
    const std::string before = ReadBytes(dir / "py.zip");
    TCorvane a;
    a.SetFileName(dir.P16("py.zip"));
    a.OpenArchive();
    ASSERT_EQ(a.DMHandle()->CDir.Count(), 2);
    a.SetInMemory(true);
    EXPECT_TRUE(a.Active());
    EXPECT_NE(dynamic_cast<platform::MemoryStream*>(a.CompressedStream()), nullptr);
    EXPECT_EQ(a.DMHandle()->CDir.Count(), 0);
    EXPECT_EQ(ReadBytes(dir / "py.zip"), before);
    // Exists only to prove the engine let go of the file: if it still held it, this exclusive open
    // would throw and fail the test.
    platform::FileStream free(dir.P16("py.zip"), platform::fmOpenReadWrite | platform::fmShareExclusive);
}

// Outside an update a comment is written straight into the file, so Python sees it without a
// commit or a close.
TEST(ArchiverComment, IsWrittenAtOnceInPlace) {
    ScratchDir dir;
    WritePythonZip(dir / "py.zip");
    TCorvane a;
    a.SetFileName(dir.P16("py.zip"));
    a.OpenArchive();
    a.SetComment("a long first comment");
    EXPECT_EQ(PythonView(dir / "py.zip"), "a long first comment a.txt b/c.txt\n");
    a.SetComment("short");   // the longer tail must not survive behind the shorter one
    EXPECT_EQ(PythonView(dir / "py.zip"), "short a.txt b/c.txt\n");
    a.CloseArchive();
    // Reopening reads the comment back from the file, which shows that the shorter comment
    // replaced the longer one on disk.
    a.OpenArchive();
    EXPECT_EQ(a.Comment(), "short");
}

// Inside an update the file stays byte for byte as it was until EndUpdate commits the pending
// comment.
TEST(ArchiverComment, InsideAnUpdateWaitsForTheCommit) {
    ScratchDir dir;
    WritePythonZip(dir / "py.zip");
    const std::string before = ReadBytes(dir / "py.zip");
    TCorvane a;
    a.SetFileName(dir.P16("py.zip"));
    a.OpenArchive();
    a.BeginUpdate();
    a.SetComment("later");
    EXPECT_EQ(ReadBytes(dir / "py.zip"), before);
    a.EndUpdate();
    EXPECT_EQ(PythonView(dir / "py.zip"), "later a.txt b/c.txt\n");

    // Closing commits what an unfinished update holds.
    a.BeginUpdate();
    a.SetComment("at close");
    a.CloseArchive();
    EXPECT_EQ(PythonView(dir / "py.zip"), "at close a.txt b/c.txt\n");
}

// Exposes the spanning mode field, which the setter refuses to change on an open archive.
class MultiVolumeProbe : public TCorvane {
public:
    // Writes the protected field directly, so the test can make an already open archive look
    // multi-volume.
    void ForceSpanningMode(TCVSpanningMode mode) { FSpanningMode = mode; }
};

TEST(ArchiverComment, MultiVolumeArchiveChangesOnlyInsideAnUpdate) {
    ScratchDir dir;
    WritePythonZip(dir / "py.zip");
    const std::string before = ReadBytes(dir / "py.zip");
    MultiVolumeProbe a;
    a.SetFileName(dir.P16("py.zip"));
    a.OpenArchive();
    // The mode is forced after opening because the setter would refuse it on an open archive.
    a.ForceSpanningMode(smSplitting);
    EXPECT_EQ(NativeErrorOf([&] { a.SetComment("x"); }), neMultiVolumeOutsideUpdate);
    a.BeginUpdate();
    EXPECT_NO_THROW(a.CheckModifiable());
    // Cancelling drops the update without writing, which is why the file still equals its first
    // bytes at the end.
    a.CancelUpdate();
    // Set back before closing, so the close sees the plain single-file archive that was opened.
    a.ForceSpanningMode(smNone);
    a.CloseArchive();
    EXPECT_EQ(ReadBytes(dir / "py.zip"), before);
}

TEST(ArchiverComment, ReadOnlyArchiveKeepsItsComment) {
    ScratchDir dir;
    WritePythonZip(dir / "py.zip");
    const std::string before = ReadBytes(dir / "py.zip");
    TCorvane a;
    a.SetFileName(dir.P16("py.zip"));
    a.OpenArchive(cvOpenReadOnly);
    // A read-only open refuses the comment with a platform::Exception, and the comment it had
    // stays empty.
    EXPECT_THROW(a.SetComment("refused"), platform::Exception);
    EXPECT_EQ(a.Comment(), "");
    a.CloseArchive();
    EXPECT_EQ(ReadBytes(dir / "py.zip"), before);
}

TEST(ArchiverComment, OnACallersStream) {
    platform::MemoryStream stream;
    TCorvane a;
    a.OpenArchive(&stream, true);
    a.SetComment("note");
    std::string bytes(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
    // The end record is written into the caller's stream at once: the signature, 16 zero bytes,
    // then the two-byte comment length 4 followed by the comment text.
    EXPECT_EQ(bytes, std::string("PK\x05\x06", 4) + std::string(16, '\0') + std::string("\x04\0note", 6));
}

}  // namespace
