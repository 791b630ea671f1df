// The Windows platform layer against the real system services (run under Wine by the tests).
#include "engine/format/CVNameCoding.h"
#include "engine/format/CVZipRecords.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform;

// A fresh folder of the test's own in the temporary folder, removed with what it holds.
class Win32Platform : public testing::Test {
protected:
    void SetUp() override {
        dir_ = CreateTempFile(TempFolder(), u"wpt");
        ASSERT_TRUE(DeleteFile(dir_));
        ASSERT_TRUE(CreateFolder(dir_));
        dir_ += u'\\';
    }
    void TearDown() override { Clean(dir_); }

    static void Clean(const std::u16string& folder) {
        SearchRec rec;
        for (int rc = FindFirst(folder + u"*", faHidden | faSysFile | faDirectory, rec); rc == 0; rc = FindNext(rec)) {
            const std::u16string path = folder + rec.Name;
            WriteAttributes(path, 0);
            if (rec.Attr & faDirectory) Clean(path + u'\\');
            else DeleteFile(path);
        }
        FindClose(rec);
        RemoveFolder(folder);
    }

    std::u16string Write(const std::u16string& name, const std::string& bytes) {
        FileStream f(dir_ + name, fmCreate);
        f.WriteBuffer(bytes.data(), bytes.size());
        return dir_ + name;
    }

    std::u16string dir_;
};

TEST_F(Win32Platform, NativeConventions) {
    EXPECT_EQ(PathDelim, u'\\');
    EXPECT_EQ(ExecutableExtension(), u".exe");
    const std::u16string self = ExecutablePath();
    ASSERT_GT(self.size(), 4u);
    EXPECT_EQ(self.substr(self.size() - 4), u".exe");
    EXPECT_TRUE(FileExists(self));
    EXPECT_EQ(TempFolder().back(), u'\\');

    // The system's own full path: lexical, "/" read as "\", a trailing separator kept.
    EXPECT_EQ(FullPath(u"C:\\a\\b\\..\\c\\"), u"C:\\a\\c\\");
    EXPECT_EQ(FullPath(u"C:/a/./b"), u"C:\\a\\b");
    ASSERT_TRUE(SetCurrentFolder(dir_));
    EXPECT_EQ(FullPath(u"x.txt"), dir_ + u"x.txt");
    EXPECT_EQ(FullPath(u"\\top"), dir_.substr(0, 2) + u"\\top");
}

TEST_F(Win32Platform, SharingModesAreTheSystems) {
    const std::u16string file = Write(u"shared.bin", "abc");
    {
        FileStream reader(file, fmOpenRead | fmShareDenyWrite);
        EXPECT_THROW(FileStream(file, fmOpenWrite | fmShareDenyNone), FileError);
        FileStream second(file, fmOpenRead | fmShareDenyWrite);   // readers among themselves
    }
    {
        // Compatibility mode lets the program read the file again (the compressing workers do),
        // and keeps writers out.
        FileStream held(file, fmOpenRead | fmShareCompat);
        FileStream again(file, fmOpenRead | fmShareDenyNone);
        EXPECT_THROW(FileStream(file, fmOpenWrite | fmShareDenyNone), FileError);
    }
    {
        FileStream exclusive(file, fmOpenReadWrite | fmShareExclusive);
        EXPECT_THROW(FileStream(file, fmOpenRead | fmShareDenyNone), FileError);
        // A create refused for sharing leaves the held file whole.
        EXPECT_THROW(FileStream(file, fmCreate), FileError);
    }
    FileStream reader(file, fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(reader.Size(), 3);
}

// Extraction writes each entry under a fresh name beside its target: the names differ, carry the
// prefix, and an existing file is never taken over.
TEST_F(Win32Platform, UniqueFilesAreNewAndDistinct) {
    auto first = FileStream::CreateUnique(dir_, u".part-");
    auto second = FileStream::CreateUnique(dir_, u".part-");
    EXPECT_NE(first->FileName(), second->FileName());
    EXPECT_EQ(first->FileName().rfind(dir_ + u".part-", 0), 0u);
    first->WriteBuffer("abc", 3);
    EXPECT_EQ(first->Size(), 3);
    EXPECT_TRUE(FileExists(second->FileName()));
    EXPECT_THROW(FileStream::CreateUnique(dir_ + u"missing\\", u"x"), FileError);
}

// An extracted file is written under a hidden name that the system deletes when the file is closed,
// or its process dies, before Publish names it; Publish replaces what has the name, a read-only file
// too, and times and attributes set through the open file stay.
TEST_F(Win32Platform, UnnamedFilesVanishUnlessPublished) {
    const auto names = [&] {
        std::vector<std::u16string> found;
        SearchRec rec;
        for (int rc = FindFirst(dir_ + u"*", faHidden | faSysFile | faDirectory, rec); rc == 0; rc = FindNext(rec))
            found.push_back(rec.Name);
        FindClose(rec);
        return found;
    };
    {
        auto dropped = FileStream::CreateUnnamed(dir_);
        ASSERT_TRUE(dropped);
        EXPECT_TRUE(dropped->FileName().empty());
        dropped->WriteBuffer("partial", 7);
        EXPECT_EQ(names().size(), 1u);   // it has a name meanwhile: one no entry can have
    }
    EXPECT_TRUE(names().empty());

    const std::u16string target = Write(u"kept.txt", "old");
    ASSERT_TRUE(WriteAttributes(target, faReadOnly));
    auto file = FileStream::CreateUnnamed(dir_);
    ASSERT_TRUE(file);
    file->WriteBuffer("new data", 8);
    const uint32_t stamp = (uint32_t(2020 - 1980) << 25) | (6u << 21) | (7u << 16) | (8u << 11) | (9u << 5);
    EXPECT_TRUE(file->SetDosTime(stamp));
    EXPECT_TRUE(file->SetAttributes(faReadOnly | faArchive));
    ASSERT_TRUE(file->Publish(target));
    EXPECT_EQ(file->FileName(), target);
    file.reset();
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"kept.txt"}));
    EXPECT_EQ(FileStream(target, fmOpenRead).Size(), 8);
    EXPECT_EQ(uint32_t(FileDosTime(target)), stamp);
    EXPECT_EQ(ReadAttributes(target) & 0x3F, int32_t(faReadOnly | faArchive));
    // A name the file cannot take (a folder has it): the file is gone, and so is nothing else.
    ASSERT_TRUE(CreateFolder(dir_ + u"taken"));
    auto refused = FileStream::CreateUnnamed(dir_);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->Publish(dir_ + u"taken"));
    refused.reset();
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"kept.txt", u"taken"}));
    WriteAttributes(target, 0);
}

// A held folder: folders below it made and reported only when asked for, names looked at as they are,
// a read-only file moved aside and removed, paths kept within the system's length.
TEST_F(Win32Platform, HeldFoldersMakeFindAndReplaceBelowThemselves) {
    DescendFailure failure;
    const auto root = FolderHandle::Open(dir_, false, failure);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Path(), dir_);
    std::vector<FolderId> made;
    EXPECT_FALSE(root->Descend(u"a\\b", false, &made, failure));
    const auto b = root->Descend(u"a\\.\\b", true, &made, failure);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Path(), dir_ + u"a\\b\\");
    EXPECT_EQ(made.size(), 2u);
    FolderId id;
    ASSERT_TRUE(b->Identity(id));
    EXPECT_EQ(id, made.back());
    made.clear();
    EXPECT_TRUE(root->Descend(u"a/b", true, &made, failure));
    EXPECT_TRUE(made.empty());
    Write(u"a\\file", "f");
    EXPECT_FALSE(root->Descend(u"a\\file\\x", true, &made, failure));
    EXPECT_EQ(failure.Part, u"a\\file");
    EXPECT_FALSE(failure.Link);

    EXPECT_EQ(b->Look(u"none").Kind, NodeKind::None);
    const auto a = root->Descend(u"a", false, nullptr, failure);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Look(u"b").Kind, NodeKind::Folder);
    EXPECT_EQ(a->Look(u"file").Kind, NodeKind::File);

    auto part = a->CreateUnique(u".part-");
    part->WriteBuffer("new", 3);
    const std::u16string name = part->FileName().substr(a->Path().size());
    part.reset();
    // Windows keeps a read-only file from being replaced, not from being moved aside and removed.
    ASSERT_TRUE(WriteAttributes(dir_ + u"a\\file", faReadOnly));
    ASSERT_TRUE(a->Rename(u"file", u"aside"));
    ASSERT_TRUE(a->Rename(name, u"file"));
    EXPECT_TRUE(a->Remove(u"aside"));
    FileStream check(dir_ + u"a\\file", fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(check.Size(), 3);

    EXPECT_TRUE(root->Fits(std::u16string(200 - dir_.size(), u'n')));
    EXPECT_FALSE(root->Fits(std::u16string(300, u'n')));
    EXPECT_FALSE(root->Fits(u"x\\" + std::u16string(256, u'n')));
}

// The free space of a folder still to be made is that of the nearest one above it.
TEST_F(Win32Platform, FreeSpaceLooksAboveFoldersNotYetMade) {
    const int64_t here = FreeSpace(dir_);
    EXPECT_GT(here, 0);
    EXPECT_GT(FreeSpace(dir_ + u"not\\made\\yet"), 0);
    EXPECT_EQ(FreeSpace(u"Q:\\nowhere"), -1);
}

TEST_F(Win32Platform, FileStreamReadsWritesSeeksAndResizes) {
    const std::u16string file = Write(u"data.bin", "0123456789");
    {
        FileStream f(file, fmOpenReadWrite | fmShareExclusive);
        EXPECT_EQ(f.Seek(-3, SeekOrigin::End), 7);
        char buffer[8] = {};
        EXPECT_EQ(f.Read(buffer, sizeof buffer), 3u);
        EXPECT_EQ(std::string(buffer, 3), "789");
        f.SetSize(4);
        EXPECT_EQ(f.Size(), 4);
        EXPECT_EQ(f.Position(), 4);
        f.Seek(6, SeekOrigin::Begin);
        f.WriteBuffer("Z", 1);
        EXPECT_EQ(f.Size(), 7);   // the gap is filled with zeros
        EXPECT_THROW(f.Seek(-1, SeekOrigin::Begin), FileError);
        EXPECT_THROW(FileStream(dir_ + u"missing.bin", fmOpenRead), FileError);
        EXPECT_THROW(FileStream(dir_, fmOpenRead), FileError);   // a folder is not a file
    }
    // A create empties an existing file, hidden ones included.
    ASSERT_TRUE(WriteAttributes(file, faHidden));
    FileStream again(file, fmCreate);
    EXPECT_EQ(again.Size(), 0);
}

TEST_F(Win32Platform, AttributesIgnoreUnixModes) {
    const std::u16string file = Write(u"a.txt", "x");
    ASSERT_TRUE(WriteAttributes(file, faReadOnly | faHidden | faArchive));
    EXPECT_EQ(ReadAttributes(file) & 0x3F, int32_t(faReadOnly | faHidden | faArchive));
    EXPECT_FALSE(DeleteFile(file));   // read-only, as the system has it
    // A file from an archive made on POSIX: mode 0100555 in the high bits, archive bit below. The
    // mode means nothing here; the file stays writable.
    ASSERT_TRUE(WriteAttributes(file, 0x816D0000u | faArchive));
    EXPECT_EQ(ReadAttributes(file) & 0x3F, int32_t(faArchive));
    EXPECT_EQ(uint32_t(ReadAttributes(file)) >> 16, 0u);
    EXPECT_TRUE(DeleteFile(file));
    EXPECT_EQ(ReadAttributes(file), -1);
    EXPECT_TRUE(ReadAttributes(dir_) & faDirectory);
}

TEST_F(Win32Platform, TimesAreLocalDosTimes) {
    const std::u16string file = Write(u"t.txt", "x");
    const uint32_t stamp = (uint32_t(2021 - 1980) << 25) | (3u << 21) | (4u << 16) | (5u << 11) | (6u << 5) | 4u;
    ASSERT_TRUE(SetFileDosTime(file, stamp));
    EXPECT_EQ(uint32_t(FileDosTime(file)), stamp);
    EXPECT_EQ(TimeToDosTime(DosTimeToTime(stamp)), stamp);
    EXPECT_EQ(DosTimeToTime(stamp & ~(0x0Fu << 21)), -1);   // month 0
    EXPECT_FALSE(SetFileDosTime(file, (uint32_t(41) << 25) | (2u << 21) | (30u << 16)));   // 30 February
    EXPECT_EQ(FileDosTime(dir_), -1);
    EXPECT_NE(NowDosTime(), 0u);
}

// The system's random source and clock answer (a failing random source would leave a guessable key).
TEST_F(Win32Platform, RandomKeysDifferAndTheClockGoesOn) {
    EXPECT_NE(RandomKey(), RandomKey());
    const uint64_t before = MonotonicMilliseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(MonotonicMilliseconds() - before, 10u);
}

TEST_F(Win32Platform, ListingIsSortedMaskedAndFiltered) {
    Write(u"b.txt", "");
    Write(u"A.txt", "");
    Write(u"c.log", "");
    const std::u16string hidden = Write(u"h.txt", "");
    ASSERT_TRUE(WriteAttributes(hidden, faHidden));
    ASSERT_TRUE(CreateFolder(dir_ + u"sub.txt"));
    const auto list = [&](const std::u16string& mask, uint32_t attr) {
        std::vector<std::u16string> names;
        SearchRec rec;
        for (int rc = FindFirst(dir_ + mask, attr, rec); rc == 0; rc = FindNext(rec)) names.push_back(rec.Name);
        FindClose(rec);
        return names;
    };
    EXPECT_EQ(list(u"*.txt", 0), (std::vector<std::u16string>{u"A.txt", u"b.txt"}));
    EXPECT_EQ(list(u"*.txt", faHidden | faDirectory),
              (std::vector<std::u16string>{u"A.txt", u"b.txt", u"h.txt", u"sub.txt"}));
    EXPECT_EQ(list(u"?.LOG", 0), (std::vector<std::u16string>{u"c.log"}));
    SearchRec rec;
    EXPECT_NE(FindFirst(dir_ + u"*.none", 0, rec), 0);
    EXPECT_NE(FindFirst(dir_ + u"missing\\*", 0, rec), 0);
}

TEST_F(Win32Platform, FilesAndFolders) {
    const std::u16string a = Write(u"a.txt", "one");
    const std::u16string b = Write(u"b.txt", "two");
    EXPECT_FALSE(RenameFile(a, b));   // a rename never replaces
    EXPECT_TRUE(ReplaceFile(a, b));
    EXPECT_FALSE(FileExists(a));
    EXPECT_FALSE(CopyFile(b, b, false));   // onto itself: refused, the file intact
    EXPECT_EQ(FileStream(b, fmOpenRead).Size(), 3);
    EXPECT_TRUE(CopyFile(b, a, true));
    EXPECT_FALSE(CopyFile(b, a, true));
    EXPECT_TRUE(FolderExists(dir_));
    EXPECT_FALSE(FileExists(dir_));
    EXPECT_FALSE(FileExists(std::u16string(u"a.txt\0b", 7)));   // a name with NUL is no name

    ASSERT_TRUE(CreateFolder(dir_ + u"sub"));
    FolderId parent, viaChild;
    ASSERT_TRUE(GetFolderId(dir_, parent));
    ASSERT_TRUE(GetFolderId(dir_ + u"sub\\..", viaChild));
    EXPECT_EQ(parent, viaChild);
    EXPECT_TRUE(RemoveFolder(dir_ + u"sub"));

    const std::u16string temp = CreateTempFile(dir_, u"FCx");
    EXPECT_TRUE(FileExists(temp));
    EXPECT_EQ(temp.substr(dir_.size(), 2), u"FC");
    WriteFileNoFollow(dir_ + u"fixed.exe", "MZ", 2, 0600);
    EXPECT_EQ(FileStream(dir_ + u"fixed.exe", fmOpenRead).Size(), 2);
}

TEST_F(Win32Platform, CodePagesOfTheSystem) {
    std::string bytes;
    EXPECT_TRUE(WideToAnsi(u"plain.txt", bytes));
    EXPECT_EQ(bytes, "plain.txt");
    // Hangul has no place in a Western code page: the name goes into the archive as UTF-8.
    EXPECT_FALSE(WideToAnsi(u"안내.txt", bytes));
    // What the ANSI code page holds comes back through the OEM one.
    if (WideToAnsi(u"café", bytes)) {
        std::string oem = bytes;
        CharToOem(oem);
        OemToChar(oem);
        EXPECT_EQ(AnsiToWide(oem), u"café");
    }
    EXPECT_EQ(LowerCaseLocale(u"ÄBC"), u"äbc");
}

// Names in a code page are read back the same only under that code page. With Utf8FileNames (the
// maker's setting) every name that is not plain ASCII is stored as flagged UTF-8, whatever the
// system's code pages hold; a name flagged as UTF-8 is always written as UTF-8.
TEST_F(Win32Platform, StoredNamesInUtf8WhateverTheCodePage) {
    const std::string cafe = "caf\xC3\xA9.txt";
    const struct {
        std::u16string name;
        uint16_t flagIn;
        bool utf8Names;
        bool expectUtf8;
    } cases[] = {
        {u"plain.txt", 0, true, false},
        {u"café.txt", 0, true, true},
        {u"한글/안내.txt", 0, true, true},
        {u"café.txt", CVFlagUtf8Name, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.name));
        uint16_t flag = c.flagIn;
        const std::string bytes = EncodeStoredName(c.name, flag, true, nullptr, c.utf8Names);
        EXPECT_EQ((flag & CVFlagUtf8Name) != 0, c.expectUtf8);
        // UTF-8, or plain ASCII, which is the same in every code page.
        EXPECT_EQ(bytes, Utf16ToUtf8(c.name));
        for (bool oem : {false, true}) EXPECT_EQ(DecodeHeaderName(bytes, flag, oem), c.name);
    }
    // Without the setting a name the code page holds goes into it (here "café" in a Western one).
    std::string ansi;
    if (WideToAnsi(u"café.txt", ansi)) {
        uint16_t flag = 0;
        EXPECT_NE(EncodeStoredName(u"café.txt", flag, true), cafe);
        EXPECT_EQ(flag & CVFlagUtf8Name, 0);
    }
}

}  // namespace
