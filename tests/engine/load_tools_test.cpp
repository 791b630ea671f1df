// Archives written by other tools load with the names, sizes, CRCs, times, attributes, offsets and
// extra fields those tools stored, plain and behind leading bytes in both offset conventions; saved
// again in place they still read the same in the tools' eyes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "engine/format/CVDirManager.h"
#include "engine/format/CVExtraFields.h"
#include "platform/Platform.h"
#include "support/ArchiveFixtures.h"
#include "support/TestSupport.h"

namespace ts = testing_support;

namespace {

// The two stub placements put the archive behind StubBytes. They differ in how PutBehindStub makes
// the stored offsets count: from the archive's own start or from the start of the whole file.
// ArchivePath picks that convention from the placement.
enum class Placement { Plain, StubArchiveOffsets, StubFileOffsets };

// Gives the text used both in the generated test names and in the file names of the placed
// archives, so each placement gets its own file in the shared scratch folder; "?" is reached only
// by a value outside the enum.
const char* PlacementName(Placement p) {
    switch (p) {
        case Placement::Plain: return "Plain";
        case Placement::StubArchiveOffsets: return "StubArchiveOffsets";
        case Placement::StubFileOffsets: return "StubFileOffsets";
    }
    return "?";
}

// Passed to PackWithTool as the archive comment, and checked back only for the tools where
// CarriesComment holds.
const std::string kComment = "made for the loader";

std::string StubBytes() {
    // Like an executable: a header, then bytes that contain ZIP-like signatures without being records.
    std::string stub = "\x7F" "ELF";
    // Starting from 4 header bytes, the loop appends until the size reaches 7777. Step 0, 97, 194
    // and so on add the 8 signature bytes, and every other step adds one byte of i*31 cut to a
    // char. The last append can push the size a few bytes past 7777, so the tests measure
    // StubBytes().size() rather than assume 7777.
    for (int i = 0; stub.size() < 7777; ++i) stub += (i % 97 == 0) ? std::string("PK\3\4PK\5\6", 8) : std::string(1, char(i * 31));
    return stub;
}

// One scratch folder serves the whole suite, holding the standard tree and every archive built
// from it. Each tool and placement is therefore packed once and then reused by both tests of that
// parameter.
class ToolArchives : public ::testing::TestWithParam<std::tuple<ts::ZipTool, Placement>> {
protected:
    // Runs once before any test of the suite, so the tree exists before ArchivePath packs
    // anything; TearDownTestSuite deletes the folder object afterwards.
    static void SetUpTestSuite() {
        scratch_ = new ts::ScratchDir();
        ts::WriteTree(*scratch_ / "tree", ts::StandardTree());
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }

    // The archive for this case, made once per tool and placement.
    std::string ArchivePath() {
        // The PathExists checks act as the cache: the first test of a parameter builds the plain
        // archive and, if needed, the placed copy, and later tests read the same files, so no test
        // may modify them in place.
        const auto [tool, placement] = GetParam();
        const std::string plain = *scratch_ / (std::string(ts::ToolName(tool)) + ".zip");
        if (!ts::PathExists(plain)) ts::PackWithTool(tool, *scratch_ / "tree", plain, kComment);
        if (placement == Placement::Plain) return plain;
        const std::string placed = *scratch_ / (std::string(ts::ToolName(tool)) + PlacementName(placement) + ".run");
        if (!ts::PathExists(placed))
            ts::PutBehindStub(plain, StubBytes(), placed,
                              placement == Placement::StubFileOffsets ? ts::StubOffsets::FromFileStart
                                                                      : ts::StubOffsets::FromArchiveStart);
        return placed;
    }

    // Only these tools are checked for kComment on load and after saving; archives of the other
    // tools get no archive-comment check.
    static bool CarriesComment(ts::ZipTool tool) {
        return tool == ts::ZipTool::InfoZip || tool == ts::ZipTool::Python || tool == ts::ZipTool::PythonZip64;
    }

    static ts::ScratchDir* scratch_;
};

ts::ScratchDir* ToolArchives::scratch_ = nullptr;

// Serialises the parsed extra fields back to bytes with AppendExtraFields. The comparison with the
// tool's raw extra bytes then fails on any dropped, reordered or re-encoded field.
std::string ExtraBytes(const TDirItem& item) {
    std::vector<uint8_t> bytes;
    AppendExtraFields(bytes, item.ExtraFields);
    return std::string(bytes.begin(), bytes.end());
}

// A 32-bit header field equal to CVSentinel32 means the real value lives in the Zip64 extra info.
// For example, compSize equal to the sentinel gives the wide value, while compSize 1200 gives
// 1200.
uint64_t Value64(uint32_t field, int64_t wide) { return field == CVSentinel32 ? static_cast<uint64_t>(wide) : field; }

// Every item against what zipfile reads from the same file.
void ExpectMatchesTool(const TCVDirManager& dm, const std::vector<ts::ToolEntry>& expected) {
    // The loop pairs items with expected entries by position, so order must match as well as
    // count; ASSERT stops before expected is indexed past its end.
    ASSERT_EQ(dm.CDir.Count(), static_cast<int32_t>(expected.size()));
    for (int32_t i = 0; i < dm.CDir.Count(); ++i) {
        const TDirItem& item = dm.CDir.GetItemPtr(i);
        const TCVZipCentralDir& h = item.CentralDir;
        const ts::ToolEntry& e = expected[static_cast<size_t>(i)];
        SCOPED_TRACE(e.Name);
        EXPECT_EQ(h.crc32, e.Crc);
        EXPECT_EQ(Value64(h.compSize, item.More().Zip64ExtInfo.compSize), e.CompSize);
        EXPECT_EQ(Value64(h.unCompSize, item.More().Zip64ExtInfo.uncompSize), e.Size);
        EXPECT_EQ(h.lastModTime, e.DosTime);
        EXPECT_EQ(h.lastModDate, e.DosDate);
        EXPECT_EQ(h.externalAttr, e.ExternalAttr);
        // Compared against what zipfile reports for the very same file, so for both stub
        // placements the engine's offset must land where the tool finds the local header.
        EXPECT_EQ(static_cast<uint64_t>(ItemLocalHeaderOffset(item)), e.HeaderOffset);
        EXPECT_EQ(h.genPurposeFlag, e.Flags);
        EXPECT_EQ(item.CompressionMethod, e.Method);
        EXPECT_EQ(h.versionMadeBy, e.VersionMadeBy);
        EXPECT_EQ(ExtraBytes(item), e.Extra);
        EXPECT_EQ(item.More().Comment, e.Comment);
    }
}

// A set, so the load test checks the names regardless of the order the tool stored them in.
std::set<std::u16string> TreeNames() {
    std::set<std::u16string> names;
    for (const ts::TreeEntry& entry : ts::StandardTree()) names.insert(platform::Utf8ToUtf16(entry.Name));
    return names;
}

TEST_P(ToolArchives, LoadWithWhatTheToolStored) {
    const auto [tool, placement] = GetParam();
    const std::string path = ArchivePath();
    // The reference is read by Python from the exact file under test, stub included, so every
    // expectation below reflects that placement.
    const std::vector<ts::ToolEntry> expected = ts::ListWithPython(path);

    platform::FileStream stream(platform::Utf8ToUtf16(path), platform::fmOpenRead | platform::fmShareDenyNone);
    TCVPlainDirHost host;
    TCVDirManager dm(&stream, &host, false);
    dm.LoadDir();
    ExpectMatchesTool(dm, expected);

    std::set<std::u16string> names;
    for (int32_t i = 0; i < dm.CDir.Count(); ++i) names.insert(dm.CDir.GetItemPtr(i).Name);
    EXPECT_EQ(names, TreeNames());

    // The whole stub is expected as StubSize under both offset conventions, not only when offsets
    // count from the file's start.
    const int64_t stub = placement == Placement::Plain ? 0 : static_cast<int64_t>(StubBytes().size());
    EXPECT_EQ(dm.StubSize, stub);
    const std::string bytes = ts::ReadBytes(path);
    // rfind from CentralDirOffset returns that position itself when a central header signature
    // starts there. Together with the next check, this shows the offset is an absolute file
    // position landing on a real record rather than on one of the stub's fake signatures.
    EXPECT_EQ(dm.CentralDirOffset, static_cast<int64_t>(bytes.rfind(std::string("PK\1\2", 4), dm.CentralDirOffset)));
    EXPECT_EQ(bytes.substr(static_cast<size_t>(dm.CentralDirOffset), 4), std::string("PK\1\2", 4));
    if (CarriesComment(tool)) {
        EXPECT_EQ(dm.ArchiveComment, kComment);
    }
    // Expected false for every tool in AllZipTools, the PythonZip64 one included.
    EXPECT_FALSE(dm.FZip64);
}

TEST_P(ToolArchives, SavedInPlaceReadsTheSameToOtherTools) {
    // Saving happens on a copy so the cached archive stays as the tool wrote it for the other
    // tests of this parameter.
    const std::string copy = ArchivePath() + ".saved";
    ts::WriteBytes(copy, ts::ReadBytes(ArchivePath()));
    TCVPlainDirHost host;
    {
        // The inner scope closes the stream and the manager before unzip and Python read the saved
        // file.
        platform::FileStream stream(platform::Utf8ToUtf16(copy), platform::fmOpenReadWrite);
        TCVDirManager dm(&stream, &host, false);
        dm.LoadDir();
        dm.SaveDir(false);
    }
    // unzip notes, as a warning, entries whose names are UTF-8 without the flag in their local
    // headers: the directory now flags them. Every entry must still test OK.
    std::string output;
    // A report that is not clean is accepted only for the bit 11 warning: every line with
    // "testing: " is counted, and all of them must end in OK and cover every tree entry.
    if (!ts::UnzipTestsClean(copy, &output)) {
        size_t tested = 0, ok = 0;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("testing: ") == std::string::npos) continue;
            ++tested;
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, "OK") == 0) ++ok;
        }
        EXPECT_NE(output.find("mismatch between local and central GPF bit 11"), std::string::npos) << output;
        EXPECT_EQ(tested, ts::StandardTree().size()) << output;
        EXPECT_EQ(ok, tested) << output;
    }

    // What the tools read now is exactly what the engine holds.
    platform::FileStream stream(platform::Utf8ToUtf16(copy), platform::fmOpenRead | platform::fmShareDenyNone);
    TCVDirManager dm(&stream, &host, false);
    dm.LoadDir();
    const std::vector<ts::ToolEntry> listed = ts::ListWithPython(copy);
    ExpectMatchesTool(dm, listed);
    // Names are compared position by position, so saving must also keep the entries' order.
    for (int32_t i = 0; i < dm.CDir.Count(); ++i)
        EXPECT_EQ(platform::Utf8ToUtf16(listed[static_cast<size_t>(i)].Name), dm.CDir.GetItemPtr(i).Name);
    if (CarriesComment(std::get<0>(GetParam()))) {
        EXPECT_EQ(ts::ArchiveCommentWithPython(copy), kComment);
    }
}

// Every tool from AllZipTools is crossed with all three placements; each case is named by the tool
// name followed by the placement name.
INSTANTIATE_TEST_SUITE_P(
    AllTools, ToolArchives,
    ::testing::Combine(::testing::ValuesIn(ts::AllZipTools()),
                       ::testing::Values(Placement::Plain, Placement::StubArchiveOffsets, Placement::StubFileOffsets)),
    [](const auto& test) {
        return std::string(ts::ToolName(std::get<0>(test.param))) + PlacementName(std::get<1>(test.param));
    });

}  // namespace
