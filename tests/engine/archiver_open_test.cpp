// Opening and closing archives: files, a caller's stream, memory; the refusals and what they leave.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/Corvane.h"
#include "engine/format/CVDirManager.h"
#include "platform/Platform.h"
#include "support/ArchiveFixtures.h"
#include "support/EngineErrors.h"
#include "support/TestSupport.h"

using testing_support::kEmptyArchive;
using testing_support::NativeErrorOf;
using testing_support::ReadBytes;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

namespace {

// An archive written by Python's zipfile: two files and a folder entry.
void WritePythonZip(const std::string& path) {
    std::string bytes;
    // Every byte value from 0 to 255 appears once, so the stored data covers the full byte range.
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    testing_support::WriteWithZipfile(path, {{"docs/", ""}, {"docs/a.txt", "alpha ", 100}, {"b.bin", bytes}});
}

// The number of entries Python's zipfile finds, as a second opinion.
int32_t PythonEntryCount(const std::string& path) {
    return static_cast<int32_t>(testing_support::ListWithPython(path).size());
}

int32_t EntryCount(const TCVBaseArchiver& a) {
    // Returns -1 when there is no directory manager, which tells a closed archive apart from an
    // open one with no entries.
    return a.DMHandle() ? a.DMHandle()->CDir.Count() : -1;
}

// Whether nobody holds the file any more: an exclusive open succeeds only then.
bool FileIsFree(const std::u16string& path) {
    try {
        // Only opened to test the lock; it is released again when this scope ends.
        platform::FileStream probe(path, platform::fmOpenReadWrite | platform::fmShareExclusive);
        return true;
    } catch (const platform::Exception&) {
        return false;
    }
}

TEST(ArchiverOpen, CreateModeTruncatesAndCloseWritesAnEmptyArchive) {
    ScratchDir dir;
    WriteBytes(dir / "a.zip", "old contents that must go");
    TCorvane a;
    a.SetFileName(dir.P16("a.zip"));
    // Create mode truncates the old contents on open, so the file is empty until the close writes
    // the end record.
    a.OpenArchive(cvOpenCreate);
    EXPECT_TRUE(a.Active());
    EXPECT_EQ(a.FileOpenMode(), cvOpenCreate);
    EXPECT_EQ(ReadBytes(dir / "a.zip"), "");
    EXPECT_EQ(a.Size(), 0);
    EXPECT_EQ(EntryCount(a), 0);
    a.CloseArchive();
    EXPECT_FALSE(a.Active());
    EXPECT_EQ(a.DMHandle(), nullptr);
    EXPECT_EQ(ReadBytes(dir / "a.zip"), kEmptyArchive);
    std::string out;
    // Python's zipfile checks independently that the 22 bytes form a valid archive with no
    // entries.
    EXPECT_EQ(testing_support::RunPython("import zipfile,sys; assert zipfile.ZipFile(sys.argv[1]).namelist()==[]",
                                         {dir / "a.zip"}, &out),
              0)
        << out;
}

TEST(ArchiverOpen, NewArchiveBehindAStubKeepsIt) {
    ScratchDir dir;
    const std::string stub(1000, 'S');
    WriteBytes(dir / "stub.run", stub);
    TCorvane a;
    a.SetSFXStub(dir.P16("stub.run"));
    a.SetFileName(dir.P16("a.zip"));
    // Opening a new archive copies the stub's 1000 bytes to the front of the file straight away.
    a.OpenArchive(cvOpenCreate);
    EXPECT_EQ(ReadBytes(dir / "a.zip"), stub);
    a.CloseArchive();
    std::string bytes = ReadBytes(dir / "a.zip");
    // 1000 stub bytes plus the 22-byte end record; there are no entries.
    ASSERT_EQ(bytes.size(), 1022u);
    EXPECT_EQ(bytes.substr(0, 1000), stub);
    EXPECT_EQ(bytes.substr(1000, 4), "PK\x05\x06");
    // The end record starts at 1000, so its directory-offset field sits 16 bytes in, at 1016, and
    // holds 1000 in little-endian order (E8 03 00 00).
    EXPECT_EQ(bytes.substr(1016, 4), std::string("\xE8\x03\0\0", 4));   // the directory starts behind the stub
}

TEST(ArchiverOpen, WithoutModeCreatesMissingFileAndOpensExistingOneForWriting) {
    ScratchDir dir;
    TCorvane a;
    a.SetFileName(dir.P16("new.zip"));
    EXPECT_FALSE(a.Exists());
    // Without a mode the open looks at whether the file exists: here it is missing, so the mode
    // becomes create.
    a.SetActive(true);
    EXPECT_TRUE(a.Active());
    EXPECT_EQ(a.FileOpenMode(), cvOpenCreate);
    EXPECT_TRUE(a.Exists());
    a.SetActive(false);
    EXPECT_EQ(ReadBytes(dir / "new.zip"), kEmptyArchive);

    WritePythonZip(dir / "py.zip");
    a.SetFileName(dir.P16("py.zip"));
    // The same open without a mode finds an existing file and opens it for reading and writing.
    a.OpenArchive();
    EXPECT_EQ(a.FileOpenMode(), cvOpenReadWrite);
    EXPECT_EQ(EntryCount(a), 3);
}

TEST(ArchiverOpen, FileHeldByAnotherOpenFallsBackToReadOnly) {
    ScratchDir dir;
    WritePythonZip(dir / "py.zip");
    // Holds the file exclusively for the whole test, so the engine cannot get write access.
    platform::FileStream holder(dir.P16("py.zip"), platform::fmOpenReadWrite | platform::fmShareExclusive);
    TCorvane a;
    a.SetFileName(dir.P16("py.zip"));
    a.OpenArchive();
    // The open does not fail: it falls back to read-only and still loads all three entries.
    EXPECT_EQ(a.FileOpenMode(), cvOpenReadOnly);
    EXPECT_EQ(EntryCount(a), 3);
    // A read-only archive cannot start an update, and the update flag stays off after the refusal.
    EXPECT_EQ(NativeErrorOf([&] { a.BeginUpdate(); }), neReadOnlyArchive);
    EXPECT_FALSE(a.InUpdate());
    std::string before = ReadBytes(dir / "py.zip");
    a.CloseArchive();
    EXPECT_EQ(ReadBytes(dir / "py.zip"), before);
}

TEST(ArchiverOpen, RefusalsBeforeOpeningLeaveThePreviousArchiveOpen) {
    ScratchDir dir;
    WritePythonZip(dir / "py.zip");
    const std::string before = ReadBytes(dir / "py.zip");
    TCorvane a;
    a.SetFileName(dir.P16("py.zip"));
    a.OpenArchive(cvOpenReadWrite);
    TCVDirManager* manager = a.DMHandle();

    struct Case {
        std::u16string fileName;
        std::function<void()> open;
        int32_t native;
    };
    // A path that ends in a separator counts as a blank file name, like an empty string. The first
    // two cases omit the mode, the next two name create and read-write, and these two groups give
    // different codes.
    const std::vector<Case> cases = {
        {dir.Path16() + u"/", [&] { a.OpenArchive(); }, neBlankFileName},
        {u"", [&] { a.OpenArchive(); }, neBlankFileName},
        {dir.Path16() + u"/", [&] { a.OpenArchive(cvOpenCreate); }, neBlankFileNameForMode},
        {dir.Path16() + u"/", [&] { a.OpenArchive(cvOpenReadWrite); }, neBlankFileNameForMode},
        {dir.P16("missing.zip"), [&] { a.OpenArchive(cvOpenReadOnly); }, neArchiveNotFound},
    };
    // Each refusal comes before the current archive is closed, so the same manager and its three
    // entries survive every case.
    for (const Case& c : cases) {
        a.SetFileName(c.fileName);
        EXPECT_EQ(NativeErrorOf(c.open), c.native);
        EXPECT_TRUE(a.Active());
        EXPECT_EQ(a.DMHandle(), manager);
        EXPECT_EQ(EntryCount(a), 3);
    }
    // The refusals never released the file: the first archive still holds it until CloseArchive.
    EXPECT_FALSE(FileIsFree(dir.P16("py.zip")));
    a.CloseArchive();
    EXPECT_TRUE(FileIsFree(dir.P16("py.zip")));
    EXPECT_EQ(ReadBytes(dir / "py.zip"), before);
    // A read-only open of a missing file reports it and never creates it.
    EXPECT_FALSE(testing_support::PathExists(dir / "missing.zip"));
}

TEST(ArchiverOpen, MissingFileMessageNamesIt) {
    ScratchDir dir;
    TCorvane a;
    a.SetName(u"Archiver");
    a.SetFileName(dir.P16("x.zip"));
    try {
        a.OpenArchive(cvOpenReadOnly);
        FAIL() << "a missing file must not open";
    } catch (const ECVException& e) {
        // The message is built from the component's name, the quoted path and the native error
        // code padded to five digits.
        EXPECT_EQ(e.Message(), u"Archiver: File \"" + dir.P16("x.zip") + u"\" not found - Native error: 00012");
    }
}

TEST(ArchiverOpen, InMemoryArchiveRefusesToOpenAFile) {
    ScratchDir dir;
    WritePythonZip(dir / "py.zip");
    TCorvane a;
    a.SetInMemory(true);
    // In memory the open needs no file name and is always a create.
    a.OpenArchive();   // no file name needed in memory
    EXPECT_TRUE(a.Active());
    EXPECT_EQ(a.FileOpenMode(), cvOpenCreate);
    platform::Stream* memory = a.CompressedStream();

    a.SetFileName(dir.P16("py.zip"));
    // An existing file cannot be opened into the memory archive, and a missing one reports not
    // found instead; in both cases the memory stream stays in place.
    EXPECT_EQ(NativeErrorOf([&] { a.OpenArchive(cvOpenReadWrite); }), neInMemoryNotCreate);
    a.SetFileName(dir.P16("missing.zip"));
    EXPECT_EQ(NativeErrorOf([&] { a.OpenArchive(cvOpenReadWrite); }), neArchiveNotFound);
    EXPECT_TRUE(a.Active());
    EXPECT_EQ(a.CompressedStream(), memory);
    EXPECT_FALSE(testing_support::PathExists(dir / "missing.zip"));
}

TEST(ArchiverOpen, FileWithoutEndRecordIsRefusedUnlessCorruptArchivesMayOpen) {
    ScratchDir dir;
    // Local-header bytes but no end record: nothing for the open to find its directory by.
    WriteBytes(dir / "bad.zip", std::string("PK\x03\x04", 4) + std::string(200, 'x'));
    WriteBytes(dir / "noise.bin", std::string(300, 'n'));
    WritePythonZip(dir / "py.zip");
    TCorvane a;
    a.SetFileName(dir.P16("py.zip"));
    a.OpenArchive();
    ASSERT_TRUE(a.OpenCorruptedArchives());
    // Turning the switch off makes an archive without an end record a hard failure instead of a
    // recovery.
    a.SetOpenCorruptedArchives(false);
    a.SetFileName(dir.P16("bad.zip"));
    // The failed open has already closed py.zip and leaves nothing active, and it does not reset
    // the switch.
    EXPECT_EQ(NativeErrorOf([&] { a.OpenArchive(); }), neNoEndRecord);
    EXPECT_FALSE(a.OpenCorruptedArchives());
    EXPECT_FALSE(a.Active());
    EXPECT_EQ(a.DMHandle(), nullptr);
    EXPECT_EQ(a.CompressedStream(), nullptr);
    EXPECT_TRUE(FileIsFree(dir.P16("bad.zip")));
    EXPECT_TRUE(FileIsFree(dir.P16("py.zip")));   // the previous archive was closed first

    // With the switch on (the default) the directory is rebuilt from the local headers instead: the
    // one header here claims more data than the file holds, so nothing is taken from it.
    a.SetOpenCorruptedArchives(true);
    a.OpenArchive();
    EXPECT_TRUE(a.Active());
    EXPECT_TRUE(a.OpenCorruptedArchives());
    a.CloseArchive();
    // Bytes without any local header are no archive at all.
    a.SetFileName(dir.P16("noise.bin"));
    // Even with recovery on, a file without a single local header is refused as no archive.
    EXPECT_EQ(NativeErrorOf([&] { a.OpenArchive(cvOpenReadOnly); }), neInvalidArchive);
    EXPECT_FALSE(a.Active());
    EXPECT_TRUE(FileIsFree(dir.P16("noise.bin")));
}

TEST(ArchiverOpen, FailedOpenReleasesTheFile) {
    ScratchDir dir;
    // An end record that claims a directory bigger than the file: loading it fails.
    std::string record = std::string("PK\x05\x06", 4) + std::string(4, '\0') + std::string("\x05\0\x05\0", 4) +
                         std::string("\x08\0\0\0", 4) + std::string(4, '\0') + std::string(2, '\0');
    // Ten filler bytes put in front of a 22-byte end record.
    WriteBytes(dir / "short.zip", std::string(10, 'z') + record);
    TCorvane a;
    a.SetFileName(dir.P16("short.zip"));
    // The load fails with a platform::Exception, and the stream is released again, so nothing
    // stays open.
    EXPECT_THROW(a.OpenArchive(), platform::Exception);
    EXPECT_FALSE(a.Active());
    EXPECT_EQ(a.CompressedStream(), nullptr);
    EXPECT_TRUE(FileIsFree(dir.P16("short.zip")));
}

TEST(ArchiverOpen, OpeningAnotherArchiveClosesTheFirst) {
    ScratchDir dir;
    WritePythonZip(dir / "py.zip");
    TCorvane a;
    int opened = 0;
    // Runs after each successful open; it counts the opens and checks that the archive is already
    // active when it is called.
    a.SetAfterOpen([&](TCVBaseArchiver* sender) {
        EXPECT_EQ(sender, &a);
        EXPECT_TRUE(a.Active());
        ++opened;
    });
    a.SetFileName(dir.P16("new.zip"));
    a.OpenArchive(cvOpenCreate);
    a.SetFileName(dir.P16("py.zip"));
    a.OpenArchive(cvOpenReadWrite);
    EXPECT_EQ(opened, 2);
    // Opening py.zip closed new.zip first, and that close wrote its end record.
    EXPECT_EQ(ReadBytes(dir / "new.zip"), kEmptyArchive);   // closed, and so completed
    EXPECT_TRUE(FileIsFree(dir.P16("new.zip")));
    EXPECT_EQ(EntryCount(a), 3);
}

TEST(ArchiverOpen, ArchivesFromOtherToolsShowTheirEntries) {
    ScratchDir dir;
    WriteBytes(dir / "tree/one.txt", "one");
    WriteBytes(dir / "tree/sub/two.txt", std::string(5000, 't'));
    WriteBytes(dir / "tree/sub/deeper/three.txt", "");
    testing_support::PackWithTool(testing_support::ZipTool::InfoZip, dir / "tree", dir / "zip.zip");
    testing_support::PackWithTool(testing_support::ZipTool::SevenZip, dir / "tree", dir / "7z.zip");
    testing_support::PackWithTool(testing_support::ZipTool::Bsdtar, dir / "tree", dir / "tar.zip");
    WritePythonZip(dir / "py.zip");
    // Python's archive behind a stub whose offsets still count from the archive's own start.
    WriteBytes(dir / "stubbed.run", std::string(777, '\x90') + ReadBytes(dir / "py.zip"));

    struct Case {
        const char* file;
        int64_t stub;
    };
    // The stub size is the count of bytes put in front of the archive; only the stubbed file has
    // one.
    const Case cases[] = {{"zip.zip", 0}, {"7z.zip", 0}, {"tar.zip", 0}, {"py.zip", 0}, {"stubbed.run", 777}};
    for (const Case& c : cases) {
        TCorvane a;
        a.SetFileName(dir.P16(c.file));
        a.OpenArchive();
        // Python's count of entries is the reference for each archive, whichever tool made it.
        EXPECT_EQ(EntryCount(a), PythonEntryCount(dir / c.file)) << c.file;
        EXPECT_EQ(a.DMHandle()->StubSize, c.stub) << c.file;
        // Size is the whole file, stub included.
        EXPECT_EQ(a.Size(), static_cast<int64_t>(ReadBytes(dir / c.file).size()));
        a.CloseArchive();
    }
}

TEST(ArchiverOpen, CallersStream) {
    platform::MemoryStream stream;
    stream.WriteBuffer("garbage", 7);
    TCorvane a;
    // Opened for creating, the caller's stream is overwritten: the seven garbage bytes give way to
    // the bare end record.
    a.OpenArchive(&stream, true);
    EXPECT_TRUE(a.Active());
    EXPECT_TRUE(a.IsCustomStream());
    EXPECT_EQ(a.CompressedStream(), &stream);
    std::string bytes(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
    EXPECT_EQ(bytes, kEmptyArchive);
    a.CloseArchive();
    // Closing neither takes over the stream nor appends a second end record, so it stays 22 bytes.
    EXPECT_EQ(stream.Size(), 22);   // still the caller's, and not written twice

    // Reopened for reading, the stream gives back its (empty) directory.
    a.OpenArchive(&stream, false);
    EXPECT_EQ(EntryCount(a), 0);
    a.CloseArchive();

    a.SetSpanningMode(smSplitting);
    // A multi-volume mode cannot be used with a caller's stream, and the refusal leaves the stream
    // as it was.
    EXPECT_EQ(NativeErrorOf([&] { a.OpenArchive(&stream, true); }), neMultiVolumeCustomStream);
    EXPECT_EQ(stream.Size(), 22);
    a.SetSpanningMode(smNone);
    EXPECT_EQ(NativeErrorOf([&] { a.OpenArchive(nullptr, true); }), neNilPointer);
}

TEST(ArchiverOpen, CallersStreamWithEntries) {
    ScratchDir dir;
    WritePythonZip(dir / "py.zip");
    platform::StringStream stream(ReadBytes(dir / "py.zip"));
    TCorvane a;
    // A read-mode open loads the directory from the caller's stream, which here holds Python's
    // archive with three entries.
    a.OpenArchive(&stream, false);
    EXPECT_EQ(EntryCount(a), 3);
}

}  // namespace
