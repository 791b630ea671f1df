/*
 * Checks text helpers: case mapping that touches only ASCII letters, ReplaceText with and without
 * rfReplaceAll and rfIgnoreCase, ByteLength as two bytes per UTF-16 unit, and DisplayName escaping
 * characters that would act on a terminal. Each test is table-driven or a single assertion, and
 * they share no state.
 */
#include "engine/util/CVStrFunc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "@[`{" are the characters just outside A-Z and a-z, so they catch off-by-one range checks.
// Accented letters, Hangul and a surrogate pair must come back unchanged.
TEST(StrFuncText, CaseMappingTouchesOnlyAsciiLetters) {
    const std::u16string mixed = u"ABC xyz 09 @[`{ \u00C9\u00E9 \uD55C\uAE00 \U0001F600";
    EXPECT_EQ(LowerCaseAscii(mixed), u"abc xyz 09 @[`{ \u00C9\u00E9 \uD55C\uAE00 \U0001F600");
    EXPECT_EQ(UpperCaseAscii(mixed), u"ABC XYZ 09 @[`{ \u00C9\u00E9 \uD55C\uAE00 \U0001F600");
    EXPECT_EQ(LowerCaseAscii(u""), u"");
    EXPECT_EQ(UpperCaseAscii(u""), u"");

    // A string of 2^20 units checks that long input is mapped whole.
    const std::u16string big(1 << 20, u'Q');
    EXPECT_EQ(LowerCaseAscii(big), std::u16string(1 << 20, u'q'));
}

struct ReplaceCase {
    const char16_t* text;
    const char16_t* oldText;
    const char16_t* newText;
    TCVReplaceFlags flags;
    const char16_t* expected;
};

// Without rfReplaceAll only the first match changes. Matches are taken left to right without
// overlap, and the search goes on after the inserted text, so "aaaa" with "aa"→"b" gives "bb". An
// empty search text returns the input unchanged.
TEST(StrFuncText, ReplaceText) {
    const ReplaceCase cases[] = {
        {u"a\\b\\c", u"\\", u"/", rfReplaceAll, u"a/b/c"},
        {u"a\\b\\c", u"\\", u"/", 0, u"a/b\\c"},
        {u"aaa", u"a", u"aa", rfReplaceAll, u"aaaaaa"},            // replaced text is not searched again
        {u"aaaa", u"aa", u"b", rfReplaceAll, u"bb"},
        {u"Hello HELLO hello", u"hello", u"x", rfReplaceAll, u"Hello HELLO x"},
        {u"Hello HELLO hello", u"hello", u"x", rfReplaceAll | rfIgnoreCase, u"x x x"},
        {u"Hello HELLO", u"hello", u"x", rfIgnoreCase, u"x HELLO"},
        {u"abc", u"", u"x", rfReplaceAll, u"abc"},                  // nothing to look for
        {u"", u"a", u"x", rfReplaceAll, u""},
        {u"ab", u"abc", u"x", rfReplaceAll, u"ab"},
        {u"abc", u"abc", u"", rfReplaceAll, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceText(c.text, c.oldText, c.newText, c.flags), c.expected)
            << platform::Utf16ToUtf8(c.text) << " / " << platform::Utf16ToUtf8(c.oldText);

    // 100,000 replacements in one string.
    const std::u16string many(100000, u'\\');
    EXPECT_EQ(ReplaceText(many, u"\\", u"/", rfReplaceAll), std::u16string(100000, u'/'));
}

// The result is two bytes per UTF-16 code unit, not per character.
TEST(StrFuncText, ByteLengthCountsCodeUnits) {
    EXPECT_EQ(ByteLength(u""), 0u);
    EXPECT_EQ(ByteLength(u"ab"), 4u);
    EXPECT_EQ(ByteLength(u"\U0001F600"), 4u);   // a surrogate pair is two units
    EXPECT_EQ(ByteLength(std::u16string(70000, u'x')), 140000u);
}

}  // namespace

namespace {

// What would act on a terminal, or turn text around, is written out; everything else is left alone.
TEST(StrFuncText, DisplayNameWritesOutWhatWouldActInsteadOfBeingSeen) {
    const struct {
        std::u16string name;
        const char16_t* shown;
    } cases[] = {
        {u"plain name.txt", u"plain name.txt"},
        {u"tab\there", u"tab\\there"},
        {u"line\nbreak\rback", u"line\\nbreak\\rback"},
        {u"esc\x1b[31mred", u"esc\\x1b[31mred"},
        {std::u16string(u"nul\0byte", 8), u"nul\\x00byte"},
        {u"del\x7f", u"del\\x7f"},
        {u"c1\u0085\u009b", u"c1\\u0085\\u009b"},
        {u"evil\u202etxt.exe", u"evil\\u202etxt.exe"},
        {u"\u061c\u200e\u200f\u2028\u2029\u202a\u2066\u2069", u"\\u061c\\u200e\\u200f\\u2028\\u2029\\u202a\\u2066\\u2069"},
        {u"bad\xDCFF\xDC80", u"bad\\xff\\x80"},   // bytes that were not UTF-8
        {u"\uD55C\uAE00 caf\u00e9 \u200d \\x41", u"\uD55C\uAE00 caf\u00e9 \u200d \\x41"},
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayName(c.name), c.shown);
}

}  // namespace
