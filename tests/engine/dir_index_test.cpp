// The name index: its seeded hash, and the directory array's names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/CVExcept.h"
#include "engine/format/CVDirArray.h"
#include "engine/format/CVStringHash.h"
#include "support/EngineErrors.h"

namespace {

using testing_support::NativeErrorOf;

TDirItem Named(const std::u16string& name) {
    TDirItem item;
    item.Name = name;
    return item;
}

// Names of 17 code units: the first and the last are both rotated by a multiple of 32 bits, so any
// two names whose first and last units xor to the same value collide under rotate-xor.
std::vector<std::u16string> RotateXorCollisions(int count) {
    std::vector<std::u16string> names;
    for (int i = 0; i < count; ++i) {
        std::u16string name(17, u'x');
        name[0] = static_cast<char16_t>(0x100 + i);
        name[16] = static_cast<char16_t>((0x100 + i) ^ 0x1234);
        names.push_back(name);
    }
    return names;
}

// Names made to collide under rotate-xor spread over the index's hash, folded or not.
TEST(NameHash, SpreadsNamesMadeToCollide) {
    const std::vector<std::u16string> names = RotateXorCollisions(2000);
    for (const bool fold : {false, true}) {
        std::vector<uint32_t> slots;
        for (const std::u16string& name : names) slots.push_back(SeededNameHash(name, fold) & 4095);
        std::sort(slots.begin(), slots.end());
        size_t longest = 1;
        for (size_t i = 1, run = 1; i < slots.size(); ++i) longest = std::max(longest, run = slots[i] == slots[i - 1] ? run + 1 : 1);
        EXPECT_LT(longest, 10u);
    }
    const std::u16string upper = u"Docs/READ.ME", lower = u"docs/read.me";
    EXPECT_EQ(SeededNameHash(upper, true), SeededNameHash(lower, true));
    EXPECT_NE(SeededNameHash(upper, false), SeededNameHash(lower, false));
}

TEST(DirArray, GrowsInDoublingSteps) {
    struct Case {
        std::vector<int32_t> counts;
        int32_t capacity;
    };
    const Case cases[] = {
        {{1}, 1000},
        {{1, 1001}, 3000},
        {{50000}, 50000},
        {{1, 1001, 3001, 7001, 15001}, 25000},
        {{1, 1001, 3001, 7001, 15001, 25001}, 35000},   // the step stops at 10000
        {{1, 999}, 1000},
    };
    for (const Case& c : cases) {
        TCVDirArray dir;
        for (int32_t n : c.counts) dir.SetCount(n);
        EXPECT_EQ(dir.AllocItemCount(), c.capacity) << "after growing to " << c.counts.back();
        EXPECT_EQ(dir.Count(), c.counts.back());
    }
    TCVDirArray dir;
    dir.SetCount(10);
    dir.SetCount(0);
    EXPECT_EQ(dir.AllocItemCount(), 0);
    EXPECT_EQ(NativeErrorOf([&] { dir.SetCount(-1); }), neDirPutIndex);
}

TEST(DirArray, RefusesIndicesOutsideTheItems) {
    TCVDirArray dir;
    dir.SetCount(2);
    EXPECT_EQ(NativeErrorOf([&] { dir.SetItem(2, Named(u"x")); }), neDirPutIndex);
    EXPECT_EQ(NativeErrorOf([&] { dir.SetItem(-1, Named(u"x")); }), neDirPutIndex);
    EXPECT_EQ(NativeErrorOf([&] { dir.GetItem(2); }), neDirGetIndex);
    EXPECT_EQ(NativeErrorOf([&] { dir.GetItemPtr(-1); }), neDirItemIndex);
    EXPECT_EQ(NativeErrorOf([&] { dir.DeleteItem(5); }), neDirDeleteIndex);
    // SetItem must name the items in order: index 1 before index 0 leaves the names out of step.
    EXPECT_EQ(NativeErrorOf([&] { dir.SetItem(1, Named(u"b")); }), neNameIndexOnPut);
    dir.SetItem(0, Named(u"a"));
    dir.SetItem(1, Named(u"b"));
    dir.SetItem(0, Named(u"c"));   // already indexed: updated in place
    int32_t no;
    EXPECT_FALSE(dir.FileExists(u"a", no));
    EXPECT_TRUE(dir.FileExists(u"c", no));
    EXPECT_EQ(no, 0);
}

TEST(DirArray, FileExistsFoldsAsciiLettersOnly) {
    TCVDirArray dir(false);
    dir.SetCount(2);
    dir.SetItemName(0, u"Docs/Read.me");
    dir.SetItemName(1, u"\u00C9.txt");
    const struct {
        const char16_t* name;
        int32_t expected;
    } cases[] = {
        {u"Docs/Read.me", 0}, {u"docs/READ.ME", 0}, {u"\u00C9.txt", 1}, {u"\u00C9.TXT", 1},
        {u"\u00E9.txt", -1},  {u"Docs/Read.me/", -1}, {u"", -1},
    };
    for (const auto& c : cases) {
        int32_t no = 99;
        EXPECT_EQ(dir.FileExists(c.name, no), c.expected >= 0);
        EXPECT_EQ(no, c.expected);
    }
}

// On POSIX names that differ in case are different files, so the directory of an archive made there
// holds both; the desktop system's folding stays where names fold.
TEST(DirArray, NamesDifferingInCaseAreTwoEntriesWhereTheSystemTellsThemApart) {
    EXPECT_EQ(TCVDirArray().CaseSensitive(), NativePathStyle == psPosix);
    TCVDirArray dir(true);
    dir.SetCount(4);
    dir.SetItemName(0, u"C/README");
    dir.SetItemName(1, u"C/readme");
    dir.SetItemName(2, u"Empty/");
    dir.SetItemName(3, u"empty/");
    const struct {
        const char16_t* name;
        int32_t expected;
    } cases[] = {{u"C/README", 0}, {u"C/readme", 1}, {u"c/readme", -1}, {u"Empty/", 2}, {u"empty/", 3}};
    for (const auto& c : cases) {
        int32_t no = 99;
        EXPECT_EQ(dir.FileExists(c.name, no), c.expected >= 0);
        EXPECT_EQ(no, c.expected);
    }
    dir.DeleteItem(0);
    int32_t no = 99;
    EXPECT_TRUE(dir.FileExists(u"C/readme", no));
    EXPECT_EQ(no, 0);
    EXPECT_FALSE(dir.FileExists(u"C/README", no));
}

TEST(DirArray, SetItemNameRefusesANameIndexedElsewhere) {
    TCVDirArray dir;
    dir.SetCount(3);
    dir.SetItemName(0, u"");
    dir.SetItemName(1, u"b");   // a new slot's empty name is not the one indexed at 0
    // A second item without a name is refused.
    EXPECT_EQ(NativeErrorOf([&] { dir.SetItemName(2, u""); }), neNameIndexOnRename);
    dir.SetItemName(2, u"c");
    dir.SetItemName(2, u"C2");
    int32_t no;
    EXPECT_TRUE(dir.FileExists(u"C2", no));
    EXPECT_EQ(no, 2);
    EXPECT_EQ(dir.GetItem(2).Name, u"C2");
    // The index keeps no names of its own: once built again (as a drop does) it finds a name changed
    // behind its back under the new name, and the old one no more.
    dir.GetItemPtr(2).Name = u"e";
    dir.DeleteItem(0);
    EXPECT_TRUE(dir.FileExists(u"e", no));
    EXPECT_EQ(no, 1);
    EXPECT_FALSE(dir.FileExists(u"C2", no));
}

TEST(DirArray, DeleteItemKeepsNamesInStepWithItems) {
    TCVDirArray dir;
    const std::u16string names[] = {u"dup", u"mid", u"dup", u"end"};
    dir.SetCount(4);
    for (int32_t i = 0; i < 4; ++i) dir.SetItem(i, Named(names[i]));
    // The first of two equal names goes; "mid" must still be found where it now lies.
    dir.DeleteItem(0);
    int32_t no;
    ASSERT_TRUE(dir.FileExists(u"mid", no));
    EXPECT_EQ(no, 0);
    EXPECT_TRUE(dir.FileExists(u"dup", no));
    EXPECT_EQ(no, 1);
    EXPECT_TRUE(dir.FileExists(u"end", no));
    EXPECT_EQ(no, 2);
    EXPECT_EQ(dir.Count(), 3);
    // A slot that comes back into use after a delete starts empty, so it can be named.
    dir.SetCount(4);
    EXPECT_TRUE(dir.GetItem(3).Name.empty());
    dir.SetItemName(3, u"new");
    EXPECT_TRUE(dir.FileExists(u"new", no));
    EXPECT_EQ(no, 3);

    TCVDirArray one;
    one.SetCount(1);
    one.SetItem(0, Named(u"only"));
    one.DeleteItem(0);
    EXPECT_EQ(one.Count(), 0);
    EXPECT_EQ(one.IndexedCount(), 0);
    EXPECT_FALSE(one.FileExists(u"only", no));
    EXPECT_EQ(no, -1);
}

// Thousands of namings, renamings, replacements and drops, with names chosen to repeat (and, in the
// folding array, to differ in case only): after each step every name is found where a plain search
// of the items finds its last holder.
TEST(DirArray, IndexAgreesWithASearchOfTheItemsThroughManyChanges) {
    for (const bool caseSensitive : {true, false}) {
        TCVDirArray dir(caseSensitive);
        std::vector<std::u16string> names;   // the model: item i holds names[i]
        const auto key = [&](std::u16string s) { return dir.CaseSensitive() ? s : LowerCaseAscii(s); };
        uint32_t seed = 12345;
        const auto next = [&seed](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        const auto someName = [&] {
            std::u16string name = u"dir/file" + std::u16string(1, static_cast<char16_t>(u'a' + next(40)));
            if (next(2)) name[0] = u'D';
            return name;
        };
        for (int step = 0; step < 1500; ++step) {
            const auto count = static_cast<int32_t>(names.size());
            switch (next(count < 3 ? 2 : 5)) {
                case 0:
                case 1: {   // a new item, named by SetItem or SetItemName
                    const std::u16string name = someName();
                    dir.SetCount(count + 1);
                    if (next(2))
                        dir.SetItem(count, Named(name));
                    else
                        dir.SetItemName(count, name);
                    names.push_back(name);
                    break;
                }
                case 2: {   // an item replaced in place
                    const auto i = static_cast<int32_t>(next(count));
                    const std::u16string name = someName();
                    dir.SetItem(i, Named(name));
                    names[i] = name;
                    break;
                }
                case 3: {   // renamed: the last holder of its name, to a name no item holds
                    const auto i = static_cast<int32_t>(next(count));
                    const std::u16string name = someName() + u"-" + std::u16string(1, static_cast<char16_t>(u'0' + step % 10));
                    int32_t holder;
                    if (dir.FileExists(name, holder) || !dir.FileExists(names[i], holder) || holder != i) break;
                    dir.SetItemName(i, name);
                    names[i] = name;
                    break;
                }
                default: {
                    const auto i = static_cast<int32_t>(next(count));
                    dir.DeleteItem(i);
                    names.erase(names.begin() + i);
                }
            }
            ASSERT_EQ(dir.Count(), static_cast<int32_t>(names.size()));
            for (int probe = 0; probe < 8; ++probe) {
                const std::u16string name = next(4) == 0 || names.empty() ? someName() : names[next(static_cast<uint32_t>(names.size()))];
                const std::u16string wanted = key(name);
                int32_t expected = -1;
                for (size_t i = 0; i < names.size(); ++i)
                    if (key(names[i]) == wanted) expected = static_cast<int32_t>(i);
                int32_t found = 99;
                dir.FileExists(name, found);
                ASSERT_EQ(found, expected) << "step " << step << ", case-sensitive " << caseSensitive;
            }
        }
    }
}

TEST(DirArray, AssignAppendAndClearCopyItemsWithTheirExtraFields) {
    TCVDirArray source;
    source.SetCount(2);
    TDirItem a = Named(u"a");
    a.ExtraFields.push_back(MakeExtraField(0xCAFE, {1, 2, 3}));
    a.Tagged = true;
    source.SetItem(0, a);
    source.SetItem(1, Named(u"b"));

    TCVDirArray copy;
    copy.SetCount(1);
    copy.SetItem(0, Named(u"old"));
    copy.Assign(source);
    ASSERT_EQ(copy.Count(), 2);
    int32_t no;
    EXPECT_FALSE(copy.FileExists(u"old", no));
    EXPECT_TRUE(copy.FileExists(u"b", no));
    // The copy's blocks are its own.
    source.GetItemPtr(0).ExtraFields = TCVExtraFields{MakeExtraField(0xCAFE, {9, 2, 3})};
    EXPECT_EQ(copy.GetItem(0).ExtraFields[0].data, (std::vector<uint8_t>{1, 2, 3}));

    copy.Append(source);
    ASSERT_EQ(copy.Count(), 4);
    EXPECT_EQ(copy.GetItem(2).Name, u"a");
    EXPECT_TRUE(copy.FileExists(u"b", no));
    EXPECT_EQ(no, 3);
    copy.Append(copy);   // appending an array to itself doubles it
    EXPECT_EQ(copy.Count(), 8);
    EXPECT_EQ(copy.GetItem(6).Name, u"a");

    copy.ClearTags();
    for (int32_t i = 0; i < copy.Count(); ++i) EXPECT_FALSE(copy.GetItem(i).Tagged);
    const int32_t capacity = copy.AllocItemCount();
    copy.Clear();
    EXPECT_EQ(copy.Count(), 0);
    EXPECT_EQ(copy.AllocItemCount(), capacity);
    EXPECT_FALSE(copy.FileExists(u"a", no));
}

}  // namespace
