// The loader on hand-assembled archives: the end-record search, stub measuring and offset shifting,
// Zip64 records, names, and damaged archives (with and without OpenCorruptedArchives).
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/CVExcept.h"
#include "engine/format/CVDirManager.h"
#include "platform/Platform.h"
#include "support/ArchiveFixtures.h"

namespace ts = testing_support;

namespace {

// A manager over a memory copy of `bytes`.
struct Loaded {
    // stream and host are declared before dm, so both exist when dm is constructed with pointers
    // to them.
    platform::MemoryStream stream;
    TCVPlainDirHost host;
    TCVDirManager dm{&stream, &host, false};

    // The option is set before any load, and the position goes back to 0 after writing so that
    // reading starts at the first byte.
    explicit Loaded(const std::string& bytes, bool openCorrupted = false) {
        host.OpenCorruptedArchives = openCorrupted;
        stream.WriteBuffer(bytes.data(), bytes.size());
        stream.SetPosition(0);
    }
    // The native error LoadDir raises, or 0.
    int Load() {
        // Only ECVException is turned into its native error. Any other exception still propagates
        // into the test.
        try {
            dm.LoadDir();
        } catch (const ECVException& e) {
            return e.NativeError();
        }
        return 0;
    }
    const TDirItem& Item(int32_t i) const { return dm.CDir.GetItemPtr(i); }
};

ts::RawEntry File(const std::string& name, const std::string& data) {
    ts::RawEntry e;
    e.Name = name;
    e.Data = data;
    return e;
}

ts::RawEntry Folder(const std::string& name) {
    ts::RawEntry e;
    e.Name = name;
    e.ExternalAttr = 0x10;
    return e;
}

// This is one folder followed by two files, in this order, so tests can index items 0 to 2.
ts::RawArchive ThreeEntries() {
    ts::RawArchive a;
    a.Entries = {Folder("dir/"), File("dir/a.txt", "alpha"), File("b.txt", "bravo bravo")};
    return a;
}

// Every item's offset names a local header of the same name.
void ExpectOffsetsPointAtLocalHeaders(const Loaded& l, const std::string& bytes) {
    for (int32_t i = 0; i < l.dm.CDir.Count(); ++i) {
        const TDirItem& item = l.Item(i);
        const auto at = static_cast<size_t>(ItemLocalHeaderOffset(item));
        ASSERT_LT(at + 30, bytes.size());
        EXPECT_EQ(bytes.substr(at, 4), std::string("PK\3\4", 4)) << "item " << i;
        const std::string name = platform::Utf16ToUtf8(item.Name);
        EXPECT_EQ(bytes.substr(at + 30, name.size()), name) << "item " << i;
    }
}

// Each stub size is built with offsets counted both from the archive and from the file. Because
// both forms must load to the same absolute offsets, the layout is the expected value in either
// case. A zero stub appears only once, since there both forms are equal.
TEST(LoadDir, MeasuresTheStubAndShiftsOffsetsThatCountFromTheArchive) {
    const struct {
        size_t stub;
        bool fromFileStart;
    } cases[] = {{0, true}, {1, false}, {1, true}, {1000, false}, {1000, true}, {70000, false}, {70000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "stub " << c.stub << (c.fromFileStart ? " file" : " archive") << " offsets");
        ts::RawArchive a = ThreeEntries();
        a.Stub = std::string(c.stub, 'S');
        a.OffsetsFromFileStart = c.fromFileStart;
        const std::string bytes = ts::BuildArchive(a);
        const ts::RawLayout layout = ts::LayoutOf(a);
        Loaded l(bytes);
        ASSERT_EQ(l.Load(), 0);
        ASSERT_EQ(l.dm.CDir.Count(), 3);
        EXPECT_EQ(l.dm.StubSize, static_cast<int64_t>(c.stub));
        EXPECT_EQ(l.dm.CentralDirOffset, layout.CentralDir);
        // Item offsets are compared as absolute positions in the file, whichever form the archive
        // stored.
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(ItemLocalHeaderOffset(l.Item(i)), layout.LocalHeaders[static_cast<size_t>(i)]);
    }
}

TEST(LoadDir, ShiftsWhenEntriesWithoutDataFillTheStubLength) {
    // Empty files in front of the first entry with data take more header bytes than the stub is long,
    // so that entry's stored offset alone looks absolute; its local header says otherwise.
    ts::RawArchive a;
    // Each name is 29 characters, so each empty entry's local header takes at least 30 + 29 = 59
    // bytes. Four of them give at least 236 bytes, which is more than the 100-byte stub.
    for (int i = 0; i < 4; ++i) a.Entries.push_back(File("empty-file-with-a-long-name-" + std::to_string(i), ""));
    a.Entries.push_back(File("data.txt", "payload"));
    a.Stub = std::string(100, 'S');
    a.OffsetsFromFileStart = false;
    const std::string bytes = ts::BuildArchive(a);
    Loaded l(bytes);
    ASSERT_EQ(l.Load(), 0);
    EXPECT_EQ(l.dm.StubSize, 100);
    ExpectOffsetsPointAtLocalHeaders(l, bytes);

    // The same archive with absolute offsets is left alone.
    a.OffsetsFromFileStart = true;
    const std::string absolute = ts::BuildArchive(a);
    Loaded m(absolute);
    ASSERT_EQ(m.Load(), 0);
    ExpectOffsetsPointAtLocalHeaders(m, absolute);
}

// The stub size 1000 is added to each offset. 100 becomes 1100. 0xFFFFFFFF − 1001 becomes
// 0xFFFFFFFE and stays 32-bit. 0xFFFFFFFF − 1000 lands exactly on the sentinel, so it moves to the
// Zip64 field. 0xFFFFFF00 overflows into it. An offset already in Zip64 form is shifted there.
TEST(LoadDir, ApplyStubOffsetMovesOffsetsPast32BitsIntoTheZip64Form) {
    platform::MemoryStream stream;
    TCVPlainDirHost host;
    TCVDirManager dm(&stream, &host, false);
    const struct {
        uint32_t offset32;
        int64_t offset64;
        uint32_t expected32;
        int64_t expected64;
    } cases[] = {
        {100, 0, 1100, 0},
        {0xFFFFFFFFu - 1001, 0, 0xFFFFFFFEu, 0},
        {0xFFFFFFFFu - 1000, 0, 0xFFFFFFFFu, 0xFFFFFFFFLL},
        {0xFFFFFF00u, 0, 0xFFFFFFFFu, 0xFFFFFF00LL + 1000},
        {0xFFFFFFFFu, 0x200000000LL, 0xFFFFFFFFu, 0x200000000LL + 1000},
    };
    // The count is set first; SetItem then fills each index in place.
    dm.CDir.SetCount(static_cast<int32_t>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        TDirItem item;
        item.Name = u"f" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        item.CentralDir.relOffsetLH = cases[i].offset32;
        item.EditMore().Zip64ExtInfo.relOffsetLH = cases[i].offset64;
        // bHugeFile is set exactly where the 32-bit field holds the sentinel, and the checks below
        // expect the same rule after shifting.
        item.bHugeFile = cases[i].offset32 == 0xFFFFFFFFu;
        dm.CDir.SetItem(static_cast<int32_t>(i), item);
    }
    dm.StubSize = 1000;
    dm.ApplyStubOffset();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TDirItem& item = dm.CDir.GetItemPtr(static_cast<int32_t>(i));
        EXPECT_EQ(item.CentralDir.relOffsetLH, cases[i].expected32) << i;
        EXPECT_EQ(item.More().Zip64ExtInfo.relOffsetLH, cases[i].expected64) << i;
        EXPECT_EQ(item.bHugeFile, cases[i].expected32 == 0xFFFFFFFFu) << i;
    }
}

// The empty archive with a stub reports no items and a stub size equal to the stub's length.
TEST(LoadDir, EmptyArchivesAndBareEndRecords) {
    ts::RawArchive empty;
    empty.Stub = std::string(1234, 'S');
    Loaded behindStub(ts::BuildArchive(empty));
    ASSERT_EQ(behindStub.Load(), 0);
    EXPECT_EQ(behindStub.dm.CDir.Count(), 0);
    EXPECT_EQ(behindStub.dm.StubSize, 1234);

    // Without a stub, the bare end record is the whole 22-byte file, and the directory starts at
    // offset 0.
    Loaded bare(ts::BuildArchive(ts::RawArchive{}));
    EXPECT_EQ(bare.stream.Size(), 22);
    ASSERT_EQ(bare.Load(), 0);
    EXPECT_EQ(bare.dm.CDir.Count(), 0);
    EXPECT_EQ(bare.dm.StubSize, 0);
    EXPECT_EQ(bare.dm.CentralDirOffset, 0);
}

TEST(LoadDir, FindsTheEndRecordBehindLongAndMisleadingComments) {
    // The fake record is a full 22 bytes long, so a search for the signature cannot reject it by
    // length alone.
    const std::string fake = "PK\5\6" + std::string(18, '\xFF');   // counts that cannot be
    const std::string comments[] = {
        std::string(65535, 'c'),
        "before " + fake + " after",
        fake,
        std::string(65535 - 22, 'x') + fake,
    };
    for (const std::string& comment : comments) {
        ts::RawArchive a = ThreeEntries();
        a.Comment = comment;
        Loaded l(ts::BuildArchive(a));
        ASSERT_EQ(l.Load(), 0) << comment.size();
        EXPECT_EQ(l.dm.CDir.Count(), 3);
        // The comment comes back whole, which shows the real record's comment length was the one
        // used.
        EXPECT_EQ(l.dm.ArchiveComment, comment);
        EXPECT_EQ(l.dm.CentralDirEnd.entriesCentralDir, 3);
    }
}

TEST(LoadDir, HasCentralDirEndUnlessOnlyCorruptedArchivesMayOpen) {
    Loaded good(ts::BuildArchive(ThreeEntries()));
    // This is called before any load, and the stream's position is left at 0 afterwards.
    EXPECT_TRUE(good.dm.HasCentralDirEnd());
    EXPECT_EQ(good.dm.CentralDirEnd.entriesCentralDir, 3);
    EXPECT_EQ(good.stream.Position(), 0);

    const std::string noEnd = "just some bytes PK\5\6 and no record";
    Loaded bad(noEnd);
    EXPECT_FALSE(bad.dm.HasCentralDirEnd());
    // With OpenCorruptedArchives on, HasCentralDirEnd reports true even though no complete record
    // exists.
    Loaded lenient(noEnd, true);
    EXPECT_TRUE(lenient.dm.HasCentralDirEnd());
}

TEST(LoadDir, ReadsZip64EndRecords) {
    ts::RawArchive a = ThreeEntries();
    a.Zip64Records = true;
    Loaded l(ts::BuildArchive(a));
    ASSERT_EQ(l.Load(), 0);
    EXPECT_TRUE(l.dm.FZip64);
    EXPECT_EQ(l.dm.CDir.Count(), 3);
    EXPECT_EQ(l.dm.Zip64CentralDirEnd.entriesCentralDir, 3u);
    EXPECT_EQ(l.dm.CentralDirOffset, ts::LayoutOf(a).CentralDir);

    // Behind a stub with a locator that still counts from the archive's start, the record is not
    // where the locator says but right in front of it, and the offsets are corrected by the stub.
    a.Stub = std::string(500, 'S');
    a.OffsetsFromFileStart = false;
    Loaded shifted(ts::BuildArchive(a), true);
    ASSERT_EQ(shifted.Load(), 0);
    EXPECT_EQ(shifted.dm.StubSize, 500);
    EXPECT_EQ(shifted.dm.CentralDirOffset, ts::LayoutOf(a).CentralDir);
    // A locator pointing at nothing, with no record in front of it either, is still refused.
    std::string noRecord = ts::BuildArchive(a);
    const size_t record = noRecord.rfind(std::string("PK\x06\x06", 4));
    ASSERT_NE(record, std::string::npos);
    noRecord[record + 3] = 'x';
    Loaded missing(noRecord, true);
    EXPECT_EQ(missing.Load(), 40);
    // Corrected to the file's start, it loads.
    a.OffsetsFromFileStart = true;
    Loaded corrected(ts::BuildArchive(a));
    ASSERT_EQ(corrected.Load(), 0);
    EXPECT_EQ(corrected.dm.StubSize, 500);
}

TEST(LoadDir, TakesOnlyTheZip64ValuesTheFieldHolds) {
    // Sizes and offset announced by sentinels; the field holds the uncompressed size and half of the
    // compressed one.
    ts::RawArchive a;
    a.Entries = {File("big", "")};
    // The Zip64 field is id 1 with 12 bytes: an 8-byte uncompressed size, then only 4 bytes, which
    // is too short for the 8-byte compressed size.
    a.Entries[0].CentralExtra = ts::Le16(1) + ts::Le16(12) + ts::Le64(0x123456789) + ts::Le32(7);
    std::string bytes = ts::BuildArchive(a);
    const size_t header = static_cast<size_t>(ts::LayoutOf(a).CentralDir);
    // Offset 20 of a central header holds the compressed size and offset 24 the uncompressed size.
    // Both are set to the sentinel.
    ts::Patch(bytes, header + 20, ts::Le32(0xFFFFFFFF) + ts::Le32(0xFFFFFFFF));
    Loaded l(bytes, true);
    ASSERT_EQ(l.Load(), 0);
    const TDirItem& item = l.Item(0);
    EXPECT_TRUE(item.bHugeFile);
    EXPECT_EQ(item.More().Zip64ExtInfo.uncompSize, 0x123456789);
    EXPECT_EQ(item.More().Zip64ExtInfo.compSize, 0);
    ASSERT_EQ(item.ExtraFields.size(), 1u);
    // The raw field is still kept in ExtraFields with its 12-byte length.
    EXPECT_EQ(item.ExtraFields[0].dataSize, 12);
}

TEST(LoadDir, DecodesNamesAndTheirExtraFields) {
    const std::string hangul = "\xED\x95\x9C\xEA\xB8\x80.txt";   // UTF-8 without the flag
    const std::u16string unicode = u"\u00FCber/\uD55C.txt";
    // The marker is followed by the name's length in UTF-16 units, then the units in little-endian
    // order.
    std::string nucx = "NUCX" + ts::Le32(static_cast<uint32_t>(unicode.size()));
    for (char16_t c : unicode) nucx += ts::Le16(c);
    const std::string wrongMarker = "XXXX" + nucx.substr(4);

    ts::RawArchive a;
    // The escape is split as "\x81" "ber.txt" because a hex escape would otherwise swallow the
    // following 'b' and 'e'.
    a.Entries = {File(hangul, "1"), File("\x81" "ber.txt", "2"), File("plain.txt", "3"), File("fallback.txt", "4")};
    a.Entries[2].CentralExtra = ts::Le16(0x554E) + ts::Le16(static_cast<uint16_t>(nucx.size())) + nucx;
    // With the wrong marker, the field is ignored and the entry keeps the name stored in its
    // header.
    a.Entries[3].CentralExtra = ts::Le16(0x554E) + ts::Le16(static_cast<uint16_t>(wrongMarker.size())) + wrongMarker;
    Loaded l(ts::BuildArchive(a));
    ASSERT_EQ(l.Load(), 0);
    EXPECT_EQ(l.Item(0).Name, u"\uD55C\uAE00.txt");
    EXPECT_EQ(l.Item(1).Name, u"\u00FCber.txt");   // code page 437
    EXPECT_EQ(l.Item(2).Name, unicode);
    EXPECT_EQ(l.Item(3).Name, u"fallback.txt");
    int32_t no;
    EXPECT_TRUE(l.dm.CDir.FileExists(unicode, no));
    // FileExists reports the matching item's index through `no`.
    EXPECT_EQ(no, 2);
    // Where names fold (only A-Z), the index folds with them.
    EXPECT_FALSE(l.dm.CDir.FileExists(u"\u00DCber/\uD55C.txt", no));
    EXPECT_EQ(l.dm.CDir.FileExists(u"\u00FCBER/\uD55C.TXT", no), !CVCaseSensitiveNames);
}

TEST(LoadDir, AesFieldSetsAlgorithmAndMethod) {
    ts::RawArchive a;
    a.Entries = {File("secret", "x")};
    a.Entries[0].Flags = 1;
    a.Entries[0].Method = 99;
    // The field carries version 2, "AE", strength 3 and method 8. The loader must swap the stored
    // method 99 for 8.
    a.Entries[0].CentralExtra = ts::Le16(0x9901) + ts::Le16(7) + ts::Le16(2) + "AE" + std::string(1, '\3') + ts::Le16(8);
    Loaded l(ts::BuildArchive(a));
    ASSERT_EQ(l.Load(), 0);
    EXPECT_EQ(l.Item(0).CVEncryptionAlgorithm, caAES_256);
    EXPECT_EQ(l.Item(0).CompressionMethod, 8);
    EXPECT_TRUE(l.dm.IsEncrypted());
}

TEST(LoadDir, DamagedDirectoriesFailOrAreRebuilt) {
    const ts::RawArchive base = ThreeEntries();
    const std::string good = ts::BuildArchive(base);
    const ts::RawLayout layout = ts::LayoutOf(base);
    // `end` is the end record's start, and `dir` is the first central header's start. The patches
    // below use field positions counted from these.
    const auto end = static_cast<size_t>(layout.End);
    const auto dir = static_cast<size_t>(layout.CentralDir);
    struct Case {
        const char* what;
        std::function<std::string()> make;
        int strict;       // native error with OpenCorruptedArchives off (0: loads)
        int rebuilt;      // items after a rebuild with it on (-1: the strict result again)
    };
    const Case cases[] = {
        {"count beyond the directory's bytes", [&] { std::string b = good; ts::Patch(b, end + 8, ts::Le16(900) + ts::Le16(900)); return b; }, neDamagedArchive, 3},
        {"0xFFFF entries without Zip64", [&] { std::string b = good; ts::Patch(b, end + 8, ts::Le16(0xFFFF) + ts::Le16(0xFFFF)); return b; }, 0, 3},
        {"directory larger than what precedes it", [&] { std::string b = good; ts::Patch(b, end + 12, ts::Le32(static_cast<uint32_t>(end + 21)) + ts::Le32(0)); return b; }, neDamagedArchive, 3},
        {"end record that cannot be one: rebuilt whatever the option", [&] { std::string b = good; ts::Patch(b, end + 4, ts::Le16(0) + ts::Le16(1)); return b; }, 0, 3},
        {"not a central header where the directory starts", [&] { std::string b = good; ts::Patch(b, dir, "XXXX"); return b; }, neDamagedArchive, 3},
        {"name running past the directory", [&] { std::string b = good; ts::Patch(b, dir + 28, ts::Le16(0xFFFF)); return b; }, neDamagedArchive, 3},
        {"comment running past the directory", [&] { std::string b = good; ts::Patch(b, dir + 32, ts::Le16(400)); return b; }, neDamagedArchive, 3},
        {"compressed sizes beyond the file", [&] { std::string b = good; ts::Patch(b, dir + 20, ts::Le32(0x7FFFFFFF)); return b; }, neDamagedArchive, -1},
        {"no end record", [&] { return good.substr(0, end); }, 0, 3},
        {"neither end record nor local header", [&] { return std::string(5000, 'z'); }, neInvalidArchive, -1},
        {"nothing at all", [&] { return std::string(); }, neInvalidArchive, -1},
    };
    // The same bytes are loaded strictly and then leniently, and each load checks its own expected
    // result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = c.make();
        Loaded strict(bytes);
        EXPECT_EQ(strict.Load(), c.strict);
        Loaded lenient(bytes, true);
        if (c.rebuilt < 0) {
            // Without the size check a lenient load keeps the directory.
            const int native = lenient.Load();
            EXPECT_TRUE(native == c.strict || native == 0) << native;
        } else {
            ASSERT_EQ(lenient.Load(), 0);
            EXPECT_EQ(lenient.dm.CDir.Count(), c.rebuilt);
        }
    }
}

TEST(LoadDir, OneNamelessEntryDoesNotStopTheOthers) {
    ts::RawArchive a;
    // The nameless entry sits between two named ones.
    a.Entries = {File("first", "1"), File("", "2"), File("third", "3")};
    Loaded l(ts::BuildArchive(a));
    ASSERT_EQ(l.Load(), 0);
    ASSERT_EQ(l.dm.CDir.Count(), 3);
    int32_t no;
    // The lookup still finds the entry after the nameless one at index 2.
    EXPECT_TRUE(l.dm.CDir.FileExists(u"third", no));
    EXPECT_EQ(no, 2);
}

TEST(LoadDir, TwoNamelessEntriesAreDamage) {
    ts::RawArchive a;
    a.Entries = {File("", "one"), File("", "two")};
    const std::string bytes = ts::BuildArchive(a);
    Loaded strict(bytes);
    // 59 is the native error expected from a strict load of two nameless entries.
    EXPECT_EQ(strict.Load(), 59);
    // The rebuild keeps both, names or not.
    Loaded lenient(bytes, true);
    ASSERT_EQ(lenient.Load(), 0);
    EXPECT_EQ(lenient.dm.CDir.Count(), 2);
    // After the rebuild, the directory's offset equals the file's length.
    EXPECT_EQ(lenient.dm.CentralDirOffset, static_cast<int64_t>(bytes.size()));
}

TEST(LoadDir, RebuildReadsLocalHeadersAndDataDescriptors) {
    ts::RawArchive a;
    a.Entries = {File("dir/", ""), File("streamed.txt", "streamed data"), File("hu\xC3\xA9.txt", "x")};
    // Flag 0x0008 marks data followed by a descriptor, and 0x0800 marks a UTF-8 name.
    a.Entries[1].Flags = 0x0008;
    a.Entries[2].Flags = 0x0800;
    std::string bytes = ts::BuildArchive(a);
    const ts::RawLayout layout = ts::LayoutOf(a);
    // The streamed entry's local header carries zeros; its descriptor follows its data.
    const auto local = static_cast<size_t>(layout.LocalHeaders[1]);
    // Local header bytes 14 to 25 are the CRC and both sizes; here all of them become zeros.
    ts::Patch(bytes, local + 14, std::string(12, '\0'));
    const std::string descriptor = "PK\7\10" + ts::Le32(0xDEADBEEF) + ts::Le32(13) + ts::Le32(13);
    // The 16-byte descriptor goes right before the next local header. 13 is the length of
    // "streamed data".
    bytes.insert(static_cast<size_t>(layout.LocalHeaders[2]), descriptor);
    // Cutting at the directory's shifted start drops the directory and the end record. The rebuild
    // then has only the local headers to work from.
    bytes.resize(static_cast<size_t>(layout.CentralDir) + descriptor.size());   // the directory is lost

    Loaded l(bytes, true);
    ASSERT_EQ(l.Load(), 0);
    ASSERT_EQ(l.dm.CDir.Count(), 3);
    // The rebuilt folder gets 0x10 and the file gets 0x20.
    EXPECT_EQ(l.Item(0).CentralDir.externalAttr, 0x10u);
    EXPECT_EQ(l.Item(1).CentralDir.externalAttr, 0x20u);
    EXPECT_EQ(l.Item(1).CentralDir.crc32, 0xDEADBEEFu);
    EXPECT_EQ(l.Item(1).CentralDir.compSize, 13u);
    EXPECT_EQ(l.Item(2).Name, u"hu\u00E9.txt");
    // The third header moved by the descriptor's length, and its offset must reflect that.
    EXPECT_EQ(ItemLocalHeaderOffset(l.Item(2)), layout.LocalHeaders[2] + static_cast<int64_t>(descriptor.size()));
    EXPECT_EQ(l.dm.StubSize, 0);
}

TEST(LoadDir, ScansFilesFullOfSignaturesInLinearTime) {
    // Every position a candidate: the loads below would take hours if a scan re-read what it had
    // read or went back to the start of a block for every candidate.
    const std::string flood = [] {
        std::string s;
        // The flood is 500000 × 4 = 2000000 bytes, with a signature at every fourth position.
        for (int i = 0; i < 500000; ++i) s += std::string("PK\3\4", 4);
        return s;
    }();
    {
        Loaded l(flood, true);
        EXPECT_EQ(l.Load(), 0);
        EXPECT_EQ(l.dm.CDir.Count(), 0);   // no candidate is plausible: its sizes are "PK\3\4" too
    }
    {
        // Plausible streamed headers, none with a descriptor.
        ts::RawEntry e = File("n", "");
        e.Flags = 0x0008;
        ts::RawArchive one;
        one.Entries = {e};
        // The first 31 bytes are the 30-byte local header plus the one-character name. The entry
        // has no data, so each copy stands alone.
        const std::string header = ts::BuildArchive(one).substr(0, 31);
        std::string many;
        while (many.size() < 2000000) many += header;
        Loaded l(many, true);
        EXPECT_EQ(l.Load(), 0);
        // Copies are added until 2000000 bytes are reached, which gives 64517 headers of 31 bytes
        // each, 2000027 bytes in all.
        EXPECT_EQ(l.dm.CDir.Count(), static_cast<int32_t>(many.size() / header.size()));
    }
    {
        // A valid archive behind a stub full of signatures whose headers never match item 0.
        ts::RawArchive a = ThreeEntries();
        // The stub is 2000002 bytes of signatures, and StubSize must still equal its full length.
        a.Stub = "MZ" + flood;
        a.OffsetsFromFileStart = false;
        Loaded l(ts::BuildArchive(a));
        ASSERT_EQ(l.Load(), 0);
        EXPECT_EQ(l.dm.StubSize, static_cast<int64_t>(a.Stub.size()));
    }
}

}  // namespace
