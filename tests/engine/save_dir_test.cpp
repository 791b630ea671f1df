// Saving the central directory: the exact tail bytes, append and in-place modes, Zip64 end records,
// names and extra fields as written, and what other tools read from the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/CVExcept.h"
#include "engine/format/CVDirManager.h"
#include "engine/util/CVCoding.h"
#include "platform/Platform.h"
#include "support/ArchiveFixtures.h"
#include "support/TestSupport.h"

namespace ts = testing_support;

namespace {

// Copies all `Size()` bytes from the start of memory, whatever the stream's position.
std::string Bytes(platform::MemoryStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

// Fixed field values let a saved and reloaded record compare equal field by field. Sizes and
// offset fit the 32-bit fields unless a test overrides them.
TDirItem Item(const std::u16string& name, uint32_t offset) {
    TDirItem item;
    TCVZipCentralDir& h = item.CentralDir;
    h.signature = CVCentralDirSignature;
    h.versionMadeBy = CVVersionOEM;
    h.extractVersion = CVVersionOEM;
    h.lastModTime = 0x6000;
    h.lastModDate = 0x5A21;
    h.crc32 = 0x12345678;
    h.compSize = 3;
    h.unCompSize = 5;
    h.externalAttr = 0x20;
    h.relOffsetLH = offset;
    item.Name = name;
    return item;
}

// Appends at the end by growing the count by one and filling the new last slot.
void Add(TCVDirManager& dm, const TDirItem& item) {
    const int32_t n = dm.CDir.Count();
    dm.CDir.SetCount(n + 1);
    dm.CDir.SetItem(n, item);
}

TEST(SaveDir, EmptyDirectoryIsExactlyTheEndRecord) {
    platform::MemoryStream stream;
    TCVPlainDirHost host;
    TCVDirManager dm(&stream, &host, false);
    dm.SaveDir(true);
    // An empty directory saves as the 22-byte end record alone: the "PK\5\6" signature, then zero
    // counts, sizes, offset and comment length.
    EXPECT_EQ(Bytes(stream), std::string("PK\5\6", 4) + std::string(18, '\0'));
    // Append mode leaves the stream positioned right after the record.
    EXPECT_EQ(stream.Position(), 22);

    dm.ArchiveComment = "note";
    // The end record grows to 26 bytes: the comment length field is 4, followed by the 4 comment
    // bytes.
    dm.SaveDir(false);   // in place: replaces the record it finds
    EXPECT_EQ(Bytes(stream), std::string("PK\5\6", 4) + std::string(16, '\0') + ts::Le16(4) + "note");
}

TEST(SaveDir, EmptyDirectoryBehindAStubPointsPastIt) {
    ts::ScratchDir scratch;
    const std::string stub(3000, 'S');
    ts::WriteBytes(scratch / "stub.run", stub);
    platform::MemoryStream stream;
    // This leftover content is expected to be replaced: after construction the stream holds only
    // the stub.
    stream.WriteBuffer("old", 3);
    TCVPlainDirHost host;
    host.SFXStub = scratch.P16("stub.run");
    // With `true`, the manager writes the host's SFX stub into the stream and sets StubSize from
    // it.
    TCVDirManager dm(&stream, &host, true);
    EXPECT_EQ(dm.StubSize, 3000);
    EXPECT_EQ(Bytes(stream), stub);
    dm.SaveDir(true);
    const std::string bytes = Bytes(stream);
    // 3000 bytes of stub plus the 22-byte end record.
    ASSERT_EQ(bytes.size(), 3022u);
    // 3016 is 3000 plus 16, the directory-offset field within the end record. An empty directory
    // starts right after the stub.
    EXPECT_EQ(DecodeFixed32(reinterpret_cast<const uint8_t*>(bytes.data()) + 3016), 3000u);
    EXPECT_EQ(dm.CentralDirOffset, 3000);

    TCVDirManager reader(&stream, &host, false);
    reader.LoadDir();
    // A fresh manager that only loads recovers the stub size from the directory offset.
    EXPECT_EQ(reader.StubSize, 3000);
}

TEST(SaveDir, StubLargerThanTheFirstVolumeIsRefused) {
    ts::ScratchDir scratch;
    ts::WriteBytes(scratch / "stub.run", std::string(70000, 'S'));
    platform::MemoryStream stream;
    TCVPlainDirHost host;
    host.SFXStub = scratch.P16("stub.run");
    host.SpanningMode = smSplitting;
    // A 65536-byte first volume cannot hold the 70000-byte stub.
    host.FirstVolumeSizeLimit = 65536;
    try {
        TCVDirManager dm(&stream, &host, true);
        // Reached only if the constructor did not throw.
        FAIL() << "no error";
    } catch (const ECVException& e) {
        EXPECT_EQ(e.NativeError(), neStubExceedsVolume);
    }
    host.SpanningMode = smNone;   // without volumes there is no limit
    TCVDirManager dm(&stream, &host, true);
    EXPECT_EQ(dm.StubSize, 70000);
}

TEST(SaveDir, SavedThenLoadedGivesTheSameDirectory) {
    platform::MemoryStream stream;
    TCVPlainDirHost host;
    TCVDirManager dm(&stream, &host, false);
    TDirItem plain = Item(u"docs/readme.txt", 0);
    // The extra fields take 4+5 and 4+0 bytes, which is the 9+4 checked below.
    plain.EditMore().Comment = "entry comment";
    plain.ExtraFields.push_back(MakeExtraField(0x5455, {1, 2, 3, 4, 5}));
    plain.ExtraFields.push_back(MakeExtraField(0xCAFE, {}));   // header alone
    // Non-ASCII characters in the name, so saving is expected to set the UTF-8 flag on this entry
    // only.
    TDirItem utf8 = Item(u"\uD55C\uAE00/\u00E9t\u00E9.txt", 100);
    TDirItem huge = Item(u"huge.bin", 0);
    huge.CentralDir.versionMadeBy = huge.CentralDir.extractVersion = CVVersionZip64;
    // 32-bit sentinels defer the real compressed size, uncompressed size and offset to the Zip64
    // info set next.
    huge.CentralDir.compSize = huge.CentralDir.unCompSize = huge.CentralDir.relOffsetLH = CVSentinel32;
    huge.EditMore().Zip64ExtInfo = {0x100000000LL, 2, 200, 0};
    huge.bHugeFile = true;
    // A Zip64 field read earlier is written from the values, not copied.
    huge.ExtraFields.push_back(MakeExtraField(CVZip64ExtraID, std::vector<uint8_t>(8, 0xEE)));
    TDirItem folder = Item(u"docs/", 300);
    folder.CentralDir.externalAttr = 0x10;
    folder.CentralDir.genPurposeFlag = CVFlagFolderEntry;
    for (const TDirItem& item : {plain, utf8, huge, folder}) Add(dm, item);
    dm.ArchiveComment = "archive comment";
    dm.SaveDir(true);

    // The names and the rebuilt Zip64 field, as written.
    const TDirItem& written = dm.CDir.GetItemPtr(2);
    // The rebuilt Zip64 field is its 4-byte header plus three 8-byte values, one for each sentinel
    // field. The stale 8-byte 0xEE field was not carried over.
    EXPECT_EQ(written.CentralDir.extraLength, 4 + 24);
    EXPECT_TRUE(dm.CDir.GetItemPtr(1).CentralDir.genPurposeFlag & CVFlagUtf8Name);
    EXPECT_FALSE(dm.CDir.GetItemPtr(0).CentralDir.genPurposeFlag & CVFlagUtf8Name);
    EXPECT_EQ(dm.CDir.GetItemPtr(0).CentralDir.extraLength, 9 + 4);

    TCVDirManager reader(&stream, &host, false);
    reader.LoadDir();
    ASSERT_EQ(reader.CDir.Count(), 4);
    EXPECT_EQ(reader.ArchiveComment, "archive comment");
    // Nothing precedes the directory, so it starts at offset 0.
    EXPECT_EQ(reader.CentralDirOffset, 0);
    for (int32_t i = 0; i < 4; ++i) {
        const TDirItem& a = dm.CDir.GetItemPtr(i);
        const TDirItem& b = reader.CDir.GetItemPtr(i);
        SCOPED_TRACE(platform::Utf16ToUtf8(a.Name));
        EXPECT_EQ(b.Name, a.Name);
        // Compares whole records, including the lengths and flags that SaveDir set in memory. What
        // was written and what was read back must agree exactly.
        EXPECT_EQ(b.CentralDir, a.CentralDir);
        EXPECT_EQ(b.More().Comment, a.More().Comment);
        EXPECT_EQ(b.More().Zip64ExtInfo, a.More().Zip64ExtInfo);
        EXPECT_EQ(b.bHugeFile, a.bHugeFile);
    }
    const std::vector<TCVExtraFieldDataBlock>& huges = reader.CDir.GetItemPtr(2).ExtraFields;
    ASSERT_EQ(huges.size(), 1u);
    // After reload the entry carries just the rebuilt 24-byte Zip64 field.
    EXPECT_EQ(huges[0].data.size(), 24u);
    // Ordinary extra fields survive the round trip byte for byte.
    EXPECT_EQ(reader.CDir.GetItemPtr(0).ExtraFields, plain.ExtraFields);
}

TEST(SaveDir, SavingTwiceInPlaceGivesTheSameBytes) {
    for (const bool zip64 : {false, true}) {
        // The same two-entry archive is built with and without Zip64 end records.
        ts::RawArchive a;
        a.Entries = {ts::RawEntry{"a.txt", "alpha"}, ts::RawEntry{"b/", ""}};
        a.Entries[1].ExternalAttr = 0x10;
        a.Comment = "kept";
        a.Zip64Records = zip64;
        const std::string original = ts::BuildArchive(a);
        platform::MemoryStream stream;
        stream.WriteBuffer(original.data(), original.size());
        TCVPlainDirHost host;
        TCVDirManager dm(&stream, &host, false);
        dm.LoadDir();
        dm.SaveDir(false);
        const std::string once = Bytes(stream);
        // The new tail replaces the old one from where its directory began.
        EXPECT_EQ(once.substr(0, static_cast<size_t>(ts::LayoutOf(a).CentralDir)),
                  original.substr(0, static_cast<size_t>(ts::LayoutOf(a).CentralDir)));
        // With two entries no Zip64 records are needed, so the saved tail drops the 56-byte Zip64
        // end record and the 20-byte locator.
        EXPECT_EQ(once.size(), original.size() - (zip64 ? 76 : 0));
        dm.SaveDir(false);
        // A second in-place save over its own output must not change a byte.
        EXPECT_EQ(Bytes(stream), once) << "zip64 " << zip64;
    }
}

TEST(SaveDir, InPlaceWithoutAnEndRecordAppends) {
    platform::MemoryStream stream;
    stream.WriteBuffer("local data", 10);
    TCVPlainDirHost host;
    TCVDirManager dm(&stream, &host, false);
    Add(dm, Item(u"x", 0));
    dm.SaveDir(false);
    // No end record is found, so the directory goes after the existing 10 bytes.
    EXPECT_EQ(dm.CentralDirOffset, 10);
    // The central header signature "PK\1\2" starts right at offset 10.
    EXPECT_EQ(Bytes(stream).substr(0, 14), std::string("local dataPK\1\2", 14));
}

TEST(SaveDir, InPlaceNeverCutsIntoEntriesOfARebuiltDirectory) {
    // The end record overstates the directory's size; the loader rebuilds from the local headers,
    // and saving in place must not trust that size to find where to cut.
    ts::RawArchive a;
    a.Entries = {ts::RawEntry("a.txt", std::string(500, 'a')), ts::RawEntry("b.txt", "bravo")};
    std::string original = ts::BuildArchive(a);
    const ts::RawLayout layout = ts::LayoutOf(a);
    // Breaks the first central header's signature so the loader cannot read the directory.
    ts::Patch(original, static_cast<size_t>(layout.CentralDir), "XXXX");   // the directory is unreadable
    // Writes the size field at End+12 as CentralDir-100 and the offset field at End+16 as 0.
    ts::Patch(original, static_cast<size_t>(layout.End) + 12, ts::Le32(static_cast<uint32_t>(layout.CentralDir - 100)) + ts::Le32(0));
    platform::MemoryStream stream;
    stream.WriteBuffer(original.data(), original.size());
    TCVPlainDirHost host;
    host.OpenCorruptedArchives = true;
    TCVDirManager dm(&stream, &host, false);
    dm.LoadDir();
    ASSERT_EQ(dm.CDir.Count(), 2);
    dm.SaveDir(false);
    const std::string saved = Bytes(stream);
    // The whole original survives as a prefix: the save cut nothing of the local entries.
    EXPECT_EQ(saved.substr(0, original.size()), original);
    TCVDirManager reader(&stream, &host, false);
    reader.LoadDir();
    EXPECT_EQ(reader.CDir.Count(), 2);
}

TEST(SaveDir, ManyEntriesBringZip64EndRecords) {
    ts::ScratchDir scratch;
    // 65534 fits the 16-bit entry count, while 65535 equals the 0xFFFF sentinel and forces Zip64
    // records.
    for (const int32_t count : {65534, 65535}) {
        platform::MemoryStream stream;
        TCVPlainDirHost host;
        TCVDirManager dm(&stream, &host, false);
        dm.CDir.SetCount(count);
        for (int32_t i = 0; i < count; ++i) {
            TDirItem item = Item(u"f" + platform::Utf8ToUtf16(std::to_string(i)), 0);
            // Zero compressed size for every entry.
            item.CentralDir.compSize = 0;
            dm.CDir.SetItem(i, item);
        }
        dm.SaveDir(true);
        const std::string bytes = Bytes(stream);
        // The classic end record is the last 22 bytes, since there is no comment.
        const auto* end = reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size() - 22;
        const bool zip64 = count >= 0xFFFF;
        // Offsets 8 and 10 hold this disk's entry count and the total count; both take 0xFFFF when
        // Zip64 holds the real count.
        EXPECT_EQ(DecodeFixed16(end + 8), zip64 ? 0xFFFF : count);
        EXPECT_EQ(DecodeFixed16(end + 10), zip64 ? 0xFFFF : count);
        // The 20-byte Zip64 locator sits directly before the end record, and only when Zip64 is
        // used.
        EXPECT_EQ(DecodeFixed32(end - 20) == CVZip64CentralDirEndLocatorSignature, zip64);
        if (!zip64) continue;
        // The 56-byte Zip64 end record precedes the locator, 76 bytes before the end record.
        EXPECT_EQ(DecodeFixed32(end - 76), CVZip64CentralDirEndSignature);
        EXPECT_EQ(dm.Zip64CentralDirEnd.entriesCentralDir, 65535u);

        TCVDirManager reader(&stream, &host, false);
        reader.LoadDir();
        EXPECT_TRUE(reader.FZip64);
        EXPECT_EQ(reader.CDir.Count(), 65535);
        EXPECT_EQ(reader.CDir.GetItemPtr(65534).Name, u"f65534");
        // Other readers find the records too.
        ts::WriteBytes(scratch / "many.zip", bytes);
        // An outside reader, via the Python listing helper, must see all 65535 entries.
        EXPECT_EQ(ts::ListWithPython(scratch / "many.zip").size(), 65535u);
    }
}

TEST(SaveDir, GivesUnixEntriesAModeFromTheirAttributes) {
    const struct {
        uint16_t madeBy;
        uint32_t attr;
        uint32_t written;
    } cases[] = {
        {0x0314, 0x10, 0x41ED0010},          // folder 0755
        {0x0314, 0x20, 0x81A40020},          // file 0644
        {0x0314, 0x21, 0x81240021},          // read-only file 0444
        {0x0314, 0x81ED0020, 0x81ED0020},    // a mode is kept
        {0x0014, 0x20, 0x20},                // other hosts keep their attributes
        {0x0B14, 0x10, 0x10},
    };
    for (const auto& c : cases) {
        platform::MemoryStream stream;
        TCVPlainDirHost host;
        TCVDirManager dm(&stream, &host, false);
        TDirItem item = Item(u"n", 0);
        item.CentralDir.versionMadeBy = c.madeBy;
        item.CentralDir.externalAttr = c.attr;
        Add(dm, item);
        dm.SaveDir(true);
        // Offset 38 of the first central header, which starts the stream, is its external
        // attributes field.
        EXPECT_EQ(DecodeFixed32(stream.Memory() + 38), c.written) << std::hex << c.attr;
        // The in-memory record is updated to the same value that was written.
        EXPECT_EQ(dm.CDir.GetItemPtr(0).CentralDir.externalAttr, c.written);
    }
}

TEST(SaveDir, RefusesWhatItsFieldsCannotHoldBeforeTouchingTheStream) {
    ts::RawArchive a;
    a.Entries = {ts::RawEntry{"a.txt", "alpha"}};
    const std::string original = ts::BuildArchive(a);
    platform::MemoryStream stream;
    stream.WriteBuffer(original.data(), original.size());
    TCVPlainDirHost host;
    TCVDirManager dm(&stream, &host, false);
    dm.LoadDir();
    // 65536 bytes is one more than the 16-bit comment length field can hold.
    dm.ArchiveComment.assign(65536, 'c');
    EXPECT_THROW(dm.SaveDir(false), platform::Exception);
    // The stream is unchanged, so the size check ran before anything was written.
    EXPECT_EQ(Bytes(stream), original);
    dm.ArchiveComment.clear();
    // The entry comment also has a 16-bit length, so 70000 bytes is refused.
    dm.CDir.GetItemPtr(0).EditMore().Comment.assign(70000, 'c');
    EXPECT_THROW(dm.SaveDir(false), platform::Exception);
    EXPECT_EQ(Bytes(stream), original);
    dm.CDir.GetItemPtr(0).EditMore().Comment.clear();
    // The name is too long for the 16-bit name length field.
    dm.CDir.SetItemName(0, std::u16string(70000, u'n'));
    try {
        dm.SaveDir(false);
        FAIL() << "no error";
    } catch (const ECVException& e) {
        EXPECT_EQ(e.NativeError(), neNameTooLong);
    }
    EXPECT_EQ(Bytes(stream), original);
}

// A stream that takes only part of the larger writes.
class ShortWriteStream : public platform::MemoryStream {
public:
    // Writes over 40 bytes come up one byte short, so short writes pass and the directory's larger
    // writes fail.
    size_t Write(const void* buffer, size_t count) override {
        return MemoryStream::Write(buffer, count > 40 ? count - 1 : count);
    }
};

TEST(SaveDir, ShortWriteOfTheDirectoryIsNative46) {
    ShortWriteStream stream;
    TCVPlainDirHost host;
    TCVDirManager dm(&stream, &host, false);
    Add(dm, Item(u"name", 0));
    try {
        dm.SaveDir(true);
        FAIL() << "no error";
    } catch (const ECVException& e) {
        EXPECT_EQ(e.NativeError(), neShortWrite);
    }
}

TEST(SaveDir, IsSFXArchiveLooksAtTheFirstEntrysOffset) {
    const struct {
        uint32_t offset32;
        int64_t offset64;
        bool sfx;
    } cases[] = {{0, 0, false}, {1, 0, true}, {CVSentinel32, 0, false}, {CVSentinel32, 5000, true}};
    for (const auto& c : cases) {
        platform::MemoryStream stream;
        TCVPlainDirHost host;
        TCVDirManager dm(&stream, &host, false);
        // An empty directory has no first entry and is never SFX.
        EXPECT_FALSE(dm.IsSFXArchive());
        TDirItem item = Item(u"a", c.offset32);
        item.EditMore().Zip64ExtInfo.relOffsetLH = c.offset64;
        Add(dm, item);
        EXPECT_EQ(dm.IsSFXArchive(), c.sfx) << c.offset32 << " " << c.offset64;
    }
}

TEST(SaveDir, MergeWithShiftsTheAppendedTaggedOffsets) {
    platform::MemoryStream a, b;
    TCVPlainDirHost host;
    TCVDirManager target(&a, &host, false), other(&b, &host, false);
    TDirItem own = Item(u"own", 10);
    own.Tagged = true;
    Add(target, own);
    TDirItem small = Item(u"small", 100);
    small.Tagged = true;
    TDirItem untagged = Item(u"untagged", 100);
    TDirItem near4g = Item(u"near", 0xFFFFFF00u);
    near4g.Tagged = true;
    TDirItem wide = Item(u"wide", CVSentinel32);
    wide.EditMore().Zip64ExtInfo.relOffsetLH = 0x200000000LL;
    wide.Tagged = true;
    for (const TDirItem& item : {small, untagged, near4g, wide}) Add(other, item);
    // Tagged entries appended from the other directory are shifted by this 1000-byte offset.
    target.CentralDirOffset = 1000;
    target.MergeWith(other);
    ASSERT_EQ(target.CDir.Count(), 5);
    // The target's own entry keeps offset 10 even though it was tagged: only appended entries
    // move.
    EXPECT_EQ(target.CDir.GetItemPtr(0).CentralDir.relOffsetLH, 10u);   // untagged by the merge
    // 100 plus 1000 still fits in 32 bits.
    EXPECT_EQ(target.CDir.GetItemPtr(1).CentralDir.relOffsetLH, 1100u);
    // Untagged entries are appended without shifting.
    EXPECT_EQ(target.CDir.GetItemPtr(2).CentralDir.relOffsetLH, 100u);
    // 0xFFFFFF00 plus 1000 passes 0xFFFFFFFF, so the 32-bit field becomes the sentinel.
    EXPECT_EQ(target.CDir.GetItemPtr(3).CentralDir.relOffsetLH, CVSentinel32);
    // The shifted offset moves to the Zip64 info, and the entry becomes a huge file.
    EXPECT_EQ(target.CDir.GetItemPtr(3).More().Zip64ExtInfo.relOffsetLH, 0xFFFFFF00LL + 1000);
    EXPECT_TRUE(target.CDir.GetItemPtr(3).bHugeFile);
    // An offset already in Zip64 is shifted there directly.
    EXPECT_EQ(target.CDir.GetItemPtr(4).More().Zip64ExtInfo.relOffsetLH, 0x200000000LL + 1000);
    // The merge clears every tag, including the target's own entry.
    for (int32_t i = 0; i < 5; ++i) EXPECT_FALSE(target.CDir.GetItemPtr(i).Tagged);
    int32_t no;
    // Merged names are findable: "wide" resolves to index 4.
    EXPECT_TRUE(target.CDir.FileExists(u"wide", no));
    EXPECT_EQ(no, 4);
}

TEST(SaveDir, ShiftedSelfExtractingFileReadsCleanInOtherTools) {
    // The road of a self-extracting build: stub + archive, loaded, shifted and saved in place. Folder
    // entries move with the rest, so every offset names its own local header.
    ts::ScratchDir scratch;
    ts::WriteTree(scratch / "tree", ts::StandardTree());
    ts::PackWithTool(ts::ZipTool::InfoZip, scratch / "tree", scratch / "plain.zip");
    // An ELF magic followed by 4096 zeros serves as the stub.
    const std::string stub = "\x7F" "ELF" + std::string(4096, '\0');
    const std::string joined = scratch / "joined.run";
    // The stub is prepended so that, per the header-offset check below, the saved offsets end up
    // larger than plain.zip's by exactly the stub size.
    ts::PutBehindStub(scratch / "plain.zip", stub, joined, ts::StubOffsets::FromArchiveStart);
    TCVPlainDirHost host;
    {
        platform::FileStream stream(platform::Utf8ToUtf16(joined), platform::fmOpenReadWrite);
        TCVDirManager dm(&stream, &host, false);
        dm.LoadDir();
        EXPECT_EQ(dm.StubSize, static_cast<int64_t>(stub.size()));
        EXPECT_TRUE(dm.IsSFXArchive());
        dm.SaveDir(false);
    }
    const std::vector<ts::ToolEntry> before = ts::ListWithPython(scratch / "plain.zip");
    const std::vector<ts::ToolEntry> after = ts::ListWithPython(joined);
    ASSERT_EQ(after.size(), before.size());
    const std::string bytes = ts::ReadBytes(joined);
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].HeaderOffset, before[i].HeaderOffset + stub.size()) << after[i].Name;
        // Each listed offset must land on a local header signature "PK\3\4".
        EXPECT_EQ(bytes.substr(after[i].HeaderOffset, 4), std::string("PK\3\4", 4));
    }
    std::string output;
    const int status = ts::Run("unzip -t " + ts::Quote(joined), &output);
    // unzip must pass, or complain only that general-purpose bit 11, the UTF-8 name flag, differs
    // between local and central headers.
    EXPECT_TRUE(status == 0 || output.find("mismatch between local and central GPF bit 11") != std::string::npos) << output;
    // These unzip messages would mean the offsets were not shifted to match the stub.
    EXPECT_EQ(output.find("bad zipfile offset"), std::string::npos) << output;
    EXPECT_EQ(output.find("extra bytes at beginning"), std::string::npos) << output;
}

}  // namespace
