// New directory items: the values an item starts with, the overwrite decision, the store event and
// the items made from memory. Looked at in the directory, inside an update that is never committed.
#include "tests/engine/add_test_support.h"

#include <cstdlib>
#include <ctime>

#include "engine/base/CVExcept.h"
#include "engine/format/CVExtraFields.h"
#include "engine/format/CVZipRecords.h"

using namespace add_tests;

namespace {

// Within a few seconds of the present (the entry carries the time it was added).
bool IsAboutNow(uint32_t dosTime) {
    // The entry's DOS time keeps even seconds only, so it can trail the clock by one second, and
    // the test itself takes time. Four seconds of slack covers both: an entry made at 10:00:07
    // holds 10:00:06, and a check at 10:00:09 sees 3.
    const std::time_t t = platform::DosTimeToTime(dosTime);
    return std::llabs(static_cast<long long>(std::time(nullptr) - t)) <= 4;
}

// The POSIX file-type mask 0170000, moved into the high 16 bits of the external attributes, where
// the Unix mode sits; the low 16 bits keep the DOS attributes.
constexpr uint32_t UnixTypeBits = 0170000u << 16;

}  // namespace

TEST(AddNewItem, FileAndFolderItemsStartWithTheirInitialValues) {
    NewArchive a;
    WriteBytes(a.Tree("doc.txt"), "some text");
    Touch(a.Tree("doc.txt"), "2021-03-04 05:06:08");
    std::filesystem::create_directories(a.Tree("sub"));
    Touch(a.Tree("sub"), "2020-01-02 03:04:06");
    // Set before the item is made, so the file item takes mode 9 and the deflate method from it.
    a.arc.SetCompressionMode(9);
    a.Hold();

    // The return value is the new item's index in the directory: 0 for the first, 1 for the folder
    // after it.
    ASSERT_EQ(a.arc.AddNewItem(U16(a.Tree("doc.txt")), a.arc.BaseDir(), 0, 0, true), 0);
    ASSERT_EQ(a.arc.AddNewItem(U16(a.Tree("sub")), a.arc.BaseDir(), 0, 0, true), 1);
    EXPECT_EQ(a.Names(), (std::vector<std::string>{"doc.txt", "sub/"}));

    const TDirItem& file = a.Item("doc.txt");
    EXPECT_TRUE(file.Modified);
    EXPECT_EQ(file.Operation, poAdd);
    EXPECT_EQ(file.SrcFileName.str(), U16(a.Tree("doc.txt")));
    EXPECT_EQ(file.CompressionMode, 9);
    EXPECT_EQ(file.CompressionMethod, CVMethodDeflated);
    EXPECT_EQ(file.CentralDir.signature, CVCentralDirSignature);
    // High byte 3 is the Unix host and low byte 0x14 is version 2.0; the version needed to extract
    // is 2.0 as well.
    EXPECT_EQ(file.CentralDir.versionMadeBy, 0x0314);
    EXPECT_EQ(file.CentralDir.extractVersion, 0x0014);
    EXPECT_EQ(file.CentralDir.genPurposeFlag, 0);
    EXPECT_EQ(file.CentralDir.compMethod, CVMethodDeflated);
    // The file's CRC starts at 0xFFFFFFFF and its compressed size at 0, while the folder's CRC
    // below is 0.
    EXPECT_EQ(file.CentralDir.crc32, 0xFFFFFFFFu);
    EXPECT_EQ(file.CentralDir.compSize, 0u);
    EXPECT_EQ(file.CentralDir.relOffsetLH, 0u);
    // "doc.txt" is 7 bytes.
    EXPECT_EQ(file.CentralDir.nameLength, 7);
    // The touched time has even seconds (08), so the two-second DOS field holds it exactly.
    EXPECT_EQ(DosTimeOfItem(file), Dos(2021, 3, 4, 5, 6, 8));
    EXPECT_EQ(file.CentralDir.externalAttr & 0xFFFF, platform::faArchive);
    // 0100000 is the regular-file type; the folder below gets 0040000, the directory type.
    EXPECT_EQ(file.CentralDir.externalAttr & UnixTypeBits, 0100000u << 16);

    // A folder is stored, carries exactly flag 2, and its own time (so the same folder always gives
    // the same entry).
    const TDirItem& folder = a.Item("sub/");
    EXPECT_EQ(folder.CompressionMode, 0);
    EXPECT_EQ(folder.CentralDir.compMethod, CVMethodStored);
    EXPECT_EQ(folder.CentralDir.genPurposeFlag, CVFlagFolderEntry);
    EXPECT_EQ(folder.CentralDir.crc32, 0u);
    EXPECT_EQ(folder.CentralDir.externalAttr & 0xFFFF, platform::faDirectory);
    EXPECT_EQ(folder.CentralDir.externalAttr & UnixTypeBits, 0040000u << 16);
    EXPECT_EQ(DosTimeOfItem(folder), Dos(2020, 1, 2, 3, 4, 6));
    a.Drop();
}

// The MS-DOS fields hold 1980 to 2107: a time outside is clamped to the nearest they hold (never
// "now", never 0), and the extended time field keeps the true one. A latest time (the
// reproducible-builds epoch) caps every newer time, in both places.
TEST(AddNewItem, TimesOutsideTheDosYearsAreClampedAndTheLatestTimeCapsNewerOnes) {
    NewArchive a;
    // 1970 falls below the DOS range and becomes 1980-01-01 00:00:00. 2200 falls above it and
    // becomes the last value the field holds, 2107-12-31 23:59:58, whose seconds are even. 2001
    // fits and is kept as given.
    const struct {
        const char* name;
        const char* when;
        uint32_t dos;
    } cases[] = {
        {"old.txt", "1970-01-02 00:00:00", Dos(1980, 1, 1, 0, 0, 0)},
        {"future.txt", "2200-01-01 00:00:00", Dos(2107, 12, 31, 23, 59, 58)},
        {"plain.txt", "2001-02-03 04:05:06", Dos(2001, 2, 3, 4, 5, 6)},
    };
    for (const auto& c : cases) {
        WriteBytes(a.Tree(c.name), "x");
        Touch(a.Tree(c.name), c.when);
    }
    // The reference is the time the file system reports, so the test never converts the strings
    // itself.
    const auto trueTime = [&](const char* name) {
        std::time_t t = 0;
        EXPECT_TRUE(platform::FileTime(U16(a.Tree(name)), t));
        return t;
    };
    a.Hold();
    a.arc.AddFiles(u"*.*", 0x28BF, u"");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TDirItem& item = a.Item(c.name);
        EXPECT_EQ(DosTimeOfItem(item), c.dos);
        // The field holds 32 bits of seconds: 2200 is beyond it, and then it is left out.
        std::time_t extended = 0;
        // True 2200 is past INT32_MAX seconds, so only future.txt has no extended field; the other
        // two carry their exact times.
        EXPECT_EQ(ReadExtendedTime(item.ExtraFields, extended), trueTime(c.name) <= INT32_MAX);
        if (trueTime(c.name) <= INT32_MAX) {
            EXPECT_EQ(extended, trueTime(c.name));
        }
    }
    a.Drop();

    // One hour before plain.txt, so plain.txt (2001) and future.txt (2200) are both newer and are
    // capped, while old.txt (1970) is older.
    const std::time_t latest = trueTime("plain.txt") - 3600;
    a.arc.SetLatestTime(latest);
    a.Hold();
    a.arc.AddFiles(u"*.*", 0x28BF, u"");
    for (const char* name : {"plain.txt", "future.txt"}) {
        const TDirItem& item = a.Item(name);
        EXPECT_EQ(DosTimeOfItem(item), platform::TimeToDosTime(latest)) << name;
        std::time_t extended = 0;
        EXPECT_TRUE(ReadExtendedTime(item.ExtraFields, extended));
        EXPECT_EQ(extended, latest) << name;
    }
    // The cap leaves old.txt alone, and the clamp to 1980 still applies.
    EXPECT_EQ(DosTimeOfItem(a.Item("old.txt")), Dos(1980, 1, 1, 0, 0, 0));
    a.Drop();
}

TEST(AddNewItem, PasswordAndModeZeroAndVanishedSource) {
    NewArchive a;
    std::filesystem::create_directories(a.Tree("sub"));
    a.arc.SetPassword("secret");
    a.arc.SetCompressionMode(0);
    a.Hold();

    // A file that is gone by now still becomes an item: a plain file of the present time.
    ASSERT_EQ(a.arc.AddNewItem(U16(a.Tree("gone.txt")), a.arc.BaseDir(), 0, 0, true), 0);
    ASSERT_EQ(a.arc.AddNewItem(U16(a.Tree("sub")), a.arc.BaseDir(), 0, 0, true), 1);
    const TDirItem& gone = a.Item("gone.txt");
    // Exactly faArchive: no Unix type bits are set, as the file could not be looked at.
    EXPECT_EQ(gone.CentralDir.externalAttr, platform::faArchive);
    EXPECT_TRUE(IsAboutNow(DosTimeOfItem(gone)));
    // Exactly the encrypted flag; the folder below gets only the folder flag, with no encryption.
    EXPECT_EQ(gone.CentralDir.genPurposeFlag, CVFlagEncrypted);
    EXPECT_EQ(gone.More().Password, "secret");
    // Mode 0 stores the data instead of deflating it.
    EXPECT_EQ(gone.CentralDir.compMethod, CVMethodStored);
    EXPECT_EQ(a.Item("sub/").CentralDir.genPurposeFlag, CVFlagFolderEntry);
    a.Drop();
}

TEST(AddNewItem, SpecialFilesAreNeverMadeIntoItems) {
    NewArchive a;
    // A named pipe; Sh returning 0 means mkfifo succeeded.
    ASSERT_EQ(Sh("mkfifo " + Quote(a.Tree("pipe"))), 0);
    a.Hold();
    // -1 means no item was made, and the directory stays empty.
    EXPECT_EQ(a.arc.AddNewItem(U16(a.Tree("pipe")), a.arc.BaseDir(), 0, 0, true), -1);
    EXPECT_EQ(a.Dir().Count(), 0);
    a.Drop();
}

TEST(AddNewItem, OverwriteModesDecideAboutANameAlreadyThere) {
    struct Case {
        const char* label;
        TCVOverwriteMode mode;
        const char* secondTime;   // the file's time when it is added the second time
        bool replaced;
    };
    // A time equal to the stored one replaces nothing under either conditional mode, while
    // omAlways replaces even at the same time.
    const Case cases[] = {
        {"always", omAlways, "2021-03-04 05:06:08", true},
        {"never", omNever, "2022-01-01 00:00:00", false},
        {"if newer, equal", omIfNewer, "2021-03-04 05:06:08", false},
        {"if older, equal", omIfOlder, "2021-03-04 05:06:08", false},
        {"if newer, newer", omIfNewer, "2022-01-01 00:00:00", true},
        {"if newer, older", omIfNewer, "2020-01-01 00:00:00", false},
        {"if older, older", omIfOlder, "2020-01-01 00:00:00", true},
        {"if older, newer", omIfOlder, "2022-01-01 00:00:00", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NewArchive a;
        WriteBytes(a.Tree("doc.txt"), "x");
        Touch(a.Tree("doc.txt"), "2021-03-04 05:06:08");
        a.Hold();
        ASSERT_EQ(a.arc.AddNewItem(U16(a.Tree("doc.txt")), a.arc.BaseDir(), 0, 0, true), 0);

        // The mode is set only after the first add, so that add goes in whatever the mode.
        a.arc.Options().SetOverwriteMode(c.mode);
        Touch(a.Tree("doc.txt"), c.secondTime);
        const int32_t index = a.arc.AddNewItem(U16(a.Tree("doc.txt")), a.arc.BaseDir(), 0, 0, true);
        ASSERT_EQ(a.Dir().Count(), 1);
        const TDirItem& item = a.Dir().GetItemPtr(0);
        // A replacement keeps index 0 and turns the entry into poUpdate with the file's new time;
        // a refusal returns -1 and leaves the first entry and its 2021 time unchanged.
        EXPECT_EQ(index, c.replaced ? 0 : -1);
        EXPECT_EQ(item.Operation, c.replaced ? poUpdate : poAdd);
        EXPECT_EQ(DosTimeOfItem(item), c.replaced ? static_cast<uint32_t>(FileDosTime(U16(a.Tree("doc.txt"))))
                                                  : Dos(2021, 3, 4, 5, 6, 8));
        a.Drop();
    }
}

TEST(AddNewItem, PromptAsksTheUserAndNoToAllSticks) {
    NewArchive a;
    WriteBytes(a.Tree("doc.txt"), "x");
    // The answers are given in order, one for each dialog.
    ScriptedAnswers dialogs({platform::Button::Yes, platform::Button::No, platform::Button::NoToAll});
    a.Hold();
    ASSERT_EQ(a.arc.AddNewItem(U16(a.Tree("doc.txt")), a.arc.BaseDir(), 0, 0, true), 0);
    a.arc.Options().SetOverwriteMode(omPrompt);

    // Yes replaces the entry at index 0, No refuses, and NoToAll refuses and switches the mode to
    // omNever, so later names are refused without asking.
    EXPECT_EQ(a.arc.AddNewItem(U16(a.Tree("doc.txt")), a.arc.BaseDir(), 0, 0, true), 0);
    EXPECT_EQ(a.arc.AddNewItem(U16(a.Tree("doc.txt")), a.arc.BaseDir(), 0, 0, true), -1);
    EXPECT_EQ(a.arc.AddNewItem(U16(a.Tree("doc.txt")), a.arc.BaseDir(), 0, 0, true), -1);
    EXPECT_EQ(a.arc.Options().OverwriteMode(), omNever);
    // Three prompts, one for each add under omPrompt; the first add came before omPrompt and asked
    // nothing.
    ASSERT_EQ(dialogs.Script().Messages.size(), 3u);
    EXPECT_EQ(dialogs.Script().Messages[0].Text,
              u"Overwrite file \"doc.txt\" with \"" + U16(a.Tree("doc.txt")) + u"\"");
    a.Drop();
}

TEST(AddNewItem, AnOverwriteHandlerThatRenamesKeepsTheOldEntry) {
    NewArchive a;
    WriteBytes(a.Tree("doc.txt"), "x");
    a.Hold();
    ASSERT_EQ(a.arc.AddNewItem(U16(a.Tree("doc.txt")), a.arc.BaseDir(), 0, 0, true), 0);
    a.arc.Options().SetOverwriteMode(omPrompt);
    // The handler gives a new destination name and confirms, so the file goes in beside the old
    // entry instead of over it.
    a.arc.SetOnConfirmOverwrite([](TCVBaseArchiver*, const std::u16string&, std::u16string& dest, bool& confirm) {
        dest = u"copy of " + dest;
        confirm = true;
    });
    // Index 1: a second item, and both stay poAdd.
    EXPECT_EQ(a.arc.AddNewItem(U16(a.Tree("doc.txt")), a.arc.BaseDir(), 0, 0, true), 1);
    EXPECT_EQ(a.Names(), (std::vector<std::string>{"doc.txt", "copy of doc.txt"}));
    EXPECT_EQ(a.Item("doc.txt").Operation, poAdd);
    EXPECT_EQ(a.Item("copy of doc.txt").Operation, poAdd);
    a.Drop();
}

TEST(AddNewItem, StoreHandlerRenamesSetsAttributesAndComment) {
    NewArchive a;
    WriteBytes(a.Tree("doc.txt"), "x");
    WriteBytes(a.Tree("skip.txt"), "x");
    WriteBytes(a.Tree("rooted.txt"), "x");
    std::vector<std::u16string> seenNames, seenOriginals;
    a.arc.SetOnStoreFile([&](TCVBaseArchiver*, std::u16string& name, int32_t& attr, std::string& comment,
                             const std::u16string& original) {
        // The handler sees the name relative to the base folder, and the full source path as the
        // original.
        seenNames.push_back(name);
        seenOriginals.push_back(original);
        if (name == u"doc.txt") {
            name = u"renamed/doc.txt";
            attr = platform::faArchive | platform::faReadOnly;
            comment = "hello";
        } else if (name == u"skip.txt") {
            // An emptied name skips the file: AddNewItem returns -1, and rooted.txt then takes
            // index 1.
            name.clear();
        } else {
            // A leading slash is stripped from the stored name.
            name = u"/" + name;
        }
    });
    a.Hold();
    EXPECT_EQ(a.arc.AddNewItem(U16(a.Tree("doc.txt")), a.arc.BaseDir(), 0, 0, true), 0);
    EXPECT_EQ(a.arc.AddNewItem(U16(a.Tree("skip.txt")), a.arc.BaseDir(), 0, 0, true), -1);
    EXPECT_EQ(a.arc.AddNewItem(U16(a.Tree("rooted.txt")), a.arc.BaseDir(), 0, 0, true), 1);

    EXPECT_EQ(seenNames[0], u"doc.txt");
    EXPECT_EQ(seenOriginals[0], U16(a.Tree("doc.txt")));
    // No entry with an empty name, and none that starts at the root.
    EXPECT_EQ(a.Names(), (std::vector<std::string>{"renamed/doc.txt", "rooted.txt"}));
    const TDirItem& item = a.Item("renamed/doc.txt");
    EXPECT_EQ(item.CentralDir.externalAttr, platform::faArchive | platform::faReadOnly);
    EXPECT_EQ(item.More().Comment, "hello");
    // "hello" is 5 bytes and "renamed/doc.txt" is 7 + 1 + 7 = 15 bytes.
    EXPECT_EQ(item.CentralDir.commentLength, 5);
    EXPECT_EQ(item.CentralDir.nameLength, 15);
    a.Drop();
}

TEST(AddFromMemory, NamesTimesAndAttributes) {
    struct Case {
        std::u16string given;
        int32_t attr;
        const char* stored;   // null: nothing is added
    };
    // Backslashes become slashes and a leading slash is dropped. With the archive attribute 0x20 a
    // trailing slash is removed; with the directory attribute 0x10 one is added. An empty name, or
    // one that is only a slash, adds nothing.
    const Case cases[] = {
        {u"note.txt", 0x20, "note.txt"},
        {u"dir\\sub\\x.txt", 0x20, "dir/sub/x.txt"},
        {u"/abs/y.txt", 0x20, "abs/y.txt"},
        {u"trailing/", 0x20, "trailing"},
        {u"folder", 0x10, "folder/"},
        {u"", 0x20, nullptr},
        {u"/", 0x20, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.given));
        NewArchive a;
        a.Hold();
        // Time 0 gives the entry the present time, which the check below expects.
        a.arc.AddFromString(c.given, "", c.attr, 0);
        if (!c.stored) {
            EXPECT_EQ(a.Dir().Count(), 0);
        } else {
            ASSERT_EQ(a.Names(), (std::vector<std::string>{c.stored}));
            const TDirItem& item = a.Dir().GetItemPtr(0);
            EXPECT_EQ(item.CentralDir.externalAttr, static_cast<uint32_t>(c.attr));
            EXPECT_EQ(item.CentralDir.unCompSize, 0u);
            EXPECT_TRUE(item.SrcFileName.empty());
            EXPECT_TRUE(IsAboutNow(DosTimeOfItem(item)));
        }
        a.Drop();
    }

    NewArchive a;
    a.Hold();
    a.arc.AddFromString(u"dated.txt", "abc", 0x20, testing_support::LocalTime(2019, 7, 14, 13, 45, 31));
    // 13:45:31 is stored as :30, because the DOS field counts seconds in steps of two.
    EXPECT_EQ(DosTimeOfItem(a.Item("dated.txt")), Dos(2019, 7, 14, 13, 45, 30));
    EXPECT_EQ(a.Item("dated.txt").CentralDir.unCompSize, 3u);
    a.Drop();
}

TEST(AddFromMemory, StreamIsCopiedOrReferred) {
    NewArchive a;
    platform::StringStream caller("0123456789");
    caller.SetPosition(7);
    a.Hold();

    // A copy of the range, the caller's position untouched.
    a.arc.AddFromStream(u"range.bin", &caller, true, 3, 4, 0x20, 0);
    EXPECT_EQ(caller.Position(), 7);
    // Count 0: the whole stream from its first byte, whatever the position says.
    a.arc.AddFromStream(u"whole.bin", &caller, true, 5, 0, 0x20, 0);
    // No copy: the item refers to the caller's stream and does not own it.
    a.arc.AddFromStream(u"ref.bin", &caller, false, 2, 0, 0x20, 0);

    auto contents = [](const TDirItem& item) {
        // Reads from byte 0 to Size(), whatever the item's Position says.
        std::string bytes(static_cast<size_t>(item.More().Stream->Size()), '\0');
        item.More().Stream->SetPosition(0);
        item.More().Stream->ReadBuffer(bytes.data(), bytes.size());
        return bytes;
    };
    const TDirItem& range = a.Item("range.bin");
    EXPECT_EQ(contents(range), "3456");
    EXPECT_TRUE(range.More().bDestroyStream);
    EXPECT_EQ(range.More().Position, 0);
    EXPECT_EQ(range.CentralDir.unCompSize, 4u);
    EXPECT_EQ(contents(a.Item("whole.bin")), "0123456789");
    const TDirItem& ref = a.Item("ref.bin");
    EXPECT_EQ(ref.More().Stream.get(), &caller);
    EXPECT_FALSE(ref.More().bDestroyStream);
    // Without a copy the start is kept as Position 2, but the size recorded is the whole stream's
    // 10 bytes.
    EXPECT_EQ(ref.More().Position, 2);
    EXPECT_EQ(ref.CentralDir.unCompSize, 10u);

    // A range the stream cannot deliver fails before the directory changes.
    caller.SetPosition(1);
    // Start 8 with count 5 asks for bytes up to 13 of a 10-byte stream, and a negative start is
    // refused too; neither throw moves the caller's position or adds an item.
    EXPECT_THROW(a.arc.AddFromStream(u"short.bin", &caller, true, 8, 5, 0x20, 0), platform::StreamError);
    EXPECT_THROW(a.arc.AddFromStream(u"negative.bin", &caller, true, -1, 2, 0x20, 0), platform::StreamError);
    EXPECT_EQ(caller.Position(), 1);
    EXPECT_EQ(a.Dir().Count(), 3);
    a.Drop();
}

TEST(AddFromMemory, BufferAndZip64Always) {
    NewArchive a;
    a.arc.SetZip64Mode(zmAlways);
    a.Hold();
    // The buffer holds a zero byte, so its length comes from the count passed, not from a
    // terminator.
    const char bytes[] = {'a', 'b', '\0', 'c'};
    a.arc.AddFromBuffer(u"buf.bin", bytes, 4, 0x20, 0);
    const TDirItem& item = a.Item("buf.bin");
    // Under zmAlways even 4 bytes count as huge: the 32-bit size field holds 0xFFFFFFFF and the
    // true size goes to the Zip64 record.
    EXPECT_TRUE(item.bHugeFile);
    EXPECT_EQ(item.CentralDir.unCompSize, 0xFFFFFFFFu);
    EXPECT_EQ(item.More().Zip64ExtInfo.uncompSize, 4);
    // A null buffer with a count above zero throws.
    EXPECT_THROW(a.arc.AddFromBuffer(u"bad.bin", nullptr, 3, 0x20, 0), platform::StreamError);
    a.Drop();
}

TEST(AddFromMemory, NeedsAnOpenArchive) {
    TCorvane arc;
    // With no Hold the archive has nothing open, so the add must throw, and the error code says
    // why.
    try {
        arc.AddFromString(u"x.txt", "x", 0x20, 0);
        FAIL() << "no exception";
    } catch (const ECVException& e) {
        EXPECT_EQ(e.NativeError(), neArchiveNotOpen);
    }
}
