// FileCount: entries that are not folders, as the search sees folders.
#include <gtest/gtest.h>

#include <string>

#include "engine/Corvane.h"
#include "support/ArchiveFixtures.h"
#include "support/TestSupport.h"

using testing_support::ScratchDir;

namespace {

TEST(ArchiverFileCount, FoldersAreLeftOutUnlessTheSearchCannotSeeThem) {
    ScratchDir dir;
    // Two plain folders, a hidden folder (which the folder-only search skips, so it counts as a file)
    // and three files, one of them with a name that has no dot.
    testing_support::WriteWithZipfile(dir / "f.zip",
                                      {{"docs/", "", 1, 0x10},
                                       {"docs/sub/", "", 1, 0x10},
                                       {".cache/", "", 1, 0x12},
                                       {"docs/a.txt", "x", 1, 0x20},
                                       {"docs/sub/README", "x", 1, 0x20},
                                       {"b.bin", "x", 1, 0x01}},
                                      false);

    TCorvane a;
    a.SetFileName(dir.P16("f.zip"));
    a.OpenArchive();
    a.Options().SetRecurse(false);
    EXPECT_EQ(a.FileCount(), 4);
    EXPECT_FALSE(a.Options().Recurse());   // forced on for the count only
}

TEST(ArchiverFileCount, ClosedArchiveRaisesThirteen) {
    TCorvane a;
    try {
        a.FileCount();
        FAIL() << "FileCount needs an open archive";
    } catch (const ECVException& e) {
        EXPECT_EQ(e.NativeError(), neArchiveNotOpen);
    }
}

}  // namespace
