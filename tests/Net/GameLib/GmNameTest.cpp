/*
 * Runs the name, e-mail and chat text checkers over tables of input rows and pins the limits and
 * mode lists behind the names. The checkers copy a source into a caller's buffer, put '#' where a
 * character is refused, and report through flag bits or a result code; NameNormalize rewrites its
 * buffer in place instead. The row loops that check a copy fill the target with '?' and give it
 * one spare element, so an overrun shows.
 */
#include "Net/GameLib/GmChatText.h"
#include "Net/GameLib/GmName.h"

#include "Base/Rtl/Uni.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Code units from 0x80 up are written as hex, so 0x4E2D becomes <4E2D> and a failed comparison
// stays readable on an ASCII console.
std::string Show(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += (char)c;
        } else {
            char buf[12];
            snprintf(buf, sizeof(buf), "<%04X>", (unsigned)c);
            out += buf;
        }
    }
    return out;
}

using Validator = u32 (*)(char16_t*, const char16_t*, u32, u32, u32*, u32*);

struct NameRow {
    const char*     what;
    Validator       validate;
    u32             mode;
    std::u16string  src;
    // Buffer size in characters, terminator included: with 5, "Abcdefgh" keeps only "Abcd".
    u32             dstChars;
    // Bits add up: 0x01 too long, 0x02 too short, 0x04 no character of the mode's own script, 0x08
    // a single word where two are needed, 0x10 a character out of place or not allowed, 0x20 a
    // digit, 0x40 a space. Thus "Ab" in mode 2 gives 0x0A, both too short and one word.
    u32             failed;
    std::u16string  shown;
    // Room left under the mode's upper limit, not in the buffer. In character names ideographs and
    // kana weigh 2, letters and Hangul 1: three ideographs in mode 0 leave 16 - 6 = 10, three
    // Hangul in mode 4 leave 19 - 3 = 16. Tags count an ideograph as 1.
    u32             vacant;
};

// Three ideographs of GB 2312 that are also JIS level-1 kanji.
const char16_t IDEO1 = 0x4E2D, IDEO2 = 0x6587, IDEO3 = 0x5B57;

}  // namespace

// The same ideographs serve the Chinese and the Japanese rows below, so they must belong to both
// sets. If the ideograph table changes, this test tells that apart from a change in the
// validators.
TEST(GmName, IdeographSamplesCarryTheirSets) {
    for (char16_t ch : {IDEO1, IDEO2, IDEO3}) {
        EXPECT_TRUE(UniIdeographFlags(ch) & UNI_IDEOGRAPH_GB2312) << std::hex << (unsigned)ch;
        EXPECT_TRUE(UniIdeographFlags(ch) & UNI_IDEOGRAPH_JIS_LEVEL1) << std::hex << (unsigned)ch;
    }
}

// A refused character still counts towards the length and the scan goes on, so bits can pile up. A
// name over the mode's limit ends with '#' at the first character past it; one cut by the buffer
// just stops.
TEST(GmName, ValidatorsByModeAndKind) {
    const std::u16string ideographs{IDEO1, IDEO2, IDEO3};
    const NameRow rows[] = {
        {"two letters: short, one word", NameValidateCharName, 2, u"Ab", 20, 0x0A, u"Ab", 17},
        {"two words", NameValidateCharName, 2, u"Ann Bell", 20, 0, u"Ann Bell", 11},
        {"lower-case second word", NameValidateCharName, 2, u"Ann bell", 20, 0x10, u"Ann #ell", 11},
        {"two spaces", NameValidateCharName, 2, u"Ann  Bell", 20, 0x10, u"Ann #Bell", 10},
        {"leading lower case", NameValidateCharName, 2, u"ann Bell", 20, 0x10, u"#nn Bell", 11},
        {"capital after a letter", NameValidateCharName, 2, u"AnN Bell", 20, 0x10, u"An# Bell", 11},
        {"digit", NameValidateCharName, 2, u"Ann Bell7", 20, 0x20, u"Ann Bell#", 10},
        {"trailing space", NameValidateCharName, 2, u"Ann Bell ", 20, 0x10, u"Ann Bell#", 10},
        {"other character", NameValidateCharName, 2, u"Ann-Bell", 20, 0x18, u"Ann#Bell", 11},
        {"empty", NameValidateCharName, 2, u"", 20, 0x0A, u"", 19},
        {"20 characters in 33", NameValidateCharName, 2, u"Abcdefghij Klmnopqrs", 33, 0x01,
         u"Abcdefghij Klmnopqr#", 0},
        {"guild allows 31", NameValidateGuildName, 2, u"Abcdefghij Klmnopqrs", 33, 0, u"Abcdefghij Klmnopqrs", 11},
        {"no terminator within the buffer", NameValidateCharName, 2, u"Abcdefgh", 5, 0x01, u"Abcd", 14},
        {"tag: capitals follow capitals", NameValidateTag, 2, u"ABC", 10, 0, u"ABC", 1},
        {"tag: lower case may start", NameValidateTag, 2, u"abC", 10, 0, u"abC", 1},
        {"tag: too long", NameValidateTag, 2, u"ABCDE", 10, 0x01, u"ABCD#", 0},
        {"tag: space refused", NameValidateTag, 2, u"A B", 10, 0x40, u"A#B", 1},
        {"Chinese: three ideographs count 6", NameValidateCharName, 0, ideographs, 20, 0, ideographs, 10},
        {"Chinese tag: three ideographs count 3", NameValidateTag, 0, ideographs, 20, 0, ideographs, 1},
        {"Chinese: one ideograph is short", NameValidateCharName, 0, std::u16string{IDEO1}, 20, 0x02,
         std::u16string{IDEO1}, 14},
        {"Chinese: letters need an ideograph", NameValidateCharName, 0, u"Abcd", 20, 0x04, u"Abcd", 12},
        {"Chinese: digits and spaces", NameValidateCharName, 0, std::u16string{IDEO1, '1', ' ', IDEO2}, 20,
         0x60, std::u16string{IDEO1, '#', '#', IDEO2}, 10},
        {"Chinese: empty", NameValidateCharName, 0, u"", 20, 0x06, u"", 16},
        {"Chinese: nine ideographs (18) cut at 16", NameValidateCharName, 0,
         std::u16string(9, IDEO1), 20, 0x01, std::u16string(8, IDEO1) + u"#", 0},
        {"Japanese: prolonged mark first", NameValidateCharName, 3, u"\u30FC\u3042\u3044", 20, 0x10,
         u"#\u3042\u3044", 10},
        {"Japanese: prolonged mark after kana", NameValidateCharName, 3, u"\u3042\u30FC\u3044", 20, 0,
         u"\u3042\u30FC\u3044", 10},
        {"Japanese: trailing middle dot", NameValidateCharName, 3, u"\u3042\u3044\u30FB", 20, 0x10,
         u"\u3042\u3044#", 10},
        {"Japanese: kanji and kana", NameValidateCharName, 3, std::u16string{IDEO1, 0x3042}, 20, 0,
         std::u16string{IDEO1, 0x3042}, 12},
        {"Korean: Hangul", NameValidateCharName, 4, u"\uD55C\uAD6D\uC5B4", 20, 0, u"\uD55C\uAD6D\uC5B4", 16},
        {"Korean: short", NameValidateCharName, 4, u"\uD55C\uAD6D", 20, 0x02, u"\uD55C\uAD6D", 17},
        {"Korean: digits allowed, letters after them", NameValidateCharName, 4, u"\uD55C1ab", 20, 0,
         u"\uD55C1ab", 15},
        {"Korean: Latin only", NameValidateCharName, 4, u"Abc", 20, 0x04, u"Abc", 16},
        {"Korean: trailing space", NameValidateCharName, 4, u"\uD55C\uAD6D\uC5B4 ", 20, 0x10,
         u"\uD55C\uAD6D\uC5B4#", 15},
    };
    for (const NameRow& row : rows) {
        std::vector<char16_t> src(row.src.begin(), row.src.end());
        src.push_back(0);
        // The spare element past dstChars is not offered to the validator; it must still hold '?'
        // after the call.
        std::vector<char16_t> dst(row.dstChars + 1, u'?');
        // Start values no row expects, so an output the validator leaves unset can't pass for a
        // right answer.
        u32 failed = 0xFFFF, vacant = 0xFFFF;
        const u32 ok = row.validate(dst.data(), src.data(), row.dstChars, row.mode, &failed, &vacant);
        EXPECT_EQ(row.failed, failed) << row.what;
        EXPECT_EQ(row.failed == 0 ? 1u : 0u, ok) << row.what;
        EXPECT_EQ(Show(row.shown), Show(std::u16string(dst.data()))) << row.what;
        EXPECT_EQ(row.vacant, vacant) << row.what;
        EXPECT_EQ(u'?', dst[row.dstChars]) << row.what << ": wrote past the buffer";
    }
}

// Mode 5 is the first one past the table: the getters answer it with zero rules and zero limits,
// while the validator asserts on it in the next test.
TEST(GmName, RuleTables) {
    const u32 rules[] = {0x77, 0x77, 0x3B, 0x77, 0x17, 0, 0};
    const u32 charLimits[][2] = {{4, 16}, {3, 16}, {3, 19}, {4, 16}, {3, 19}, {0, 0}};
    const u32 guildLimits[][2] = {{4, 16}, {3, 16}, {3, 31}, {4, 16}, {3, 31}, {0, 0}};
    for (u32 mode = 0; mode < 6; ++mode) {
        EXPECT_EQ(rules[mode], NameGetRules(mode));
        // Preset to 9, a value found in no limit pair, so the zeros for mode 5 have to be written
        // by NameGetCharLimits.
        u32 lo = 9, hi = 9;
        NameGetCharLimits(mode, &lo, &hi);
        EXPECT_EQ(charLimits[mode][0], lo);
        EXPECT_EQ(charLimits[mode][1], hi);
        NameGetGuildLimits(mode, &lo, &hi);
        EXPECT_EQ(guildLimits[mode][0], lo);
        EXPECT_EQ(guildLimits[mode][1], hi);
        NameGetTagLimits(mode, &lo, &hi);
        EXPECT_EQ(mode < 5 ? 2u : 0u, lo);
        EXPECT_EQ(mode < 5 ? 4u : 0u, hi);
    }
    EXPECT_EQ(0x73u, NameGetTagRules());
    // The order within a list counts. In these tables the single tag mode equals the territory's
    // first name mode, such as 1 for territory 3 with {1, 2}.
    const std::vector<u32> modes[] = {{2}, {4, 2}, {2}, {1, 2}, {3, 2}, {0, 2}, {0, 2}, {2}};
    const u32 tagModes[] = {2, 4, 2, 1, 3, 0, 0, 2};
    for (u32 territory = 0; territory < 8; ++territory) {
        u32 count = 0;
        const u32* list = NameGetModes(territory, &count);
        EXPECT_EQ(modes[territory], std::vector<u32>(list, list + count)) << territory;
        list = NameGetTagModes(territory, &count);
        EXPECT_EQ(std::vector<u32>{tagModes[territory]}, std::vector<u32>(list, list + count)) << territory;
    }
}

TEST(GmName, ModeOutsideTheTableAsserts) {
    char16_t dst[8];
    u32 failed, vacant;
    EXPECT_DEATH(NameValidateCharName(dst, u"Ab", 8, 5, &failed, &vacant), "nameMode < NAME_MODES");
}

// Outer whitespace goes, inner runs of it shrink to one space, and words get a capital followed by
// lower case. The 27 for "x" comes with the text already rewritten to "X", so the buffer changes
// even on failure. U+00E9 stays as it is but counts as the word's first letter, so the X after it
// is lowered.
TEST(GmName, Normalize) {
    struct Row {
        std::u16string in, out;
        u32 result;
    };
    const Row rows[] = {
        {u"  aNN\t \n bELL ", u"Ann Bell", 0}, {u"x", u"X", 27}, {u"   ", u"", 27},
        {u"ab", u"Ab", 0}, {u"\u00E9X", u"\u00E9x", 0},
    };
    for (const Row& row : rows) {
        std::vector<char16_t> name(row.in.begin(), row.in.end());
        name.push_back(0);
        EXPECT_EQ(row.result, NameNormalize(name.data())) << Show(row.in);
        EXPECT_EQ(Show(row.out), Show(std::u16string(name.data())));
    }
}

// Result 27 means an incomplete address (nothing before the '@', no dot in the host, or empty), 28
// a refused character, 30 a buffer too small. Of these only 28 leaves a '#'. '+' passes before the
// '@' but not after it, and a dot may not touch the '@' or end the address.
TEST(GmName, EmailAddresses) {
    struct Row {
        const char* src;
        u32         count;
        // 0x02 drops the need for a dot in the host; 0x04 lets ';' through and turns a backslash
        // into '@'.
        u32         options;
        u32         result;
        std::u16string shown;
    };
    const Row rows[] = {
        {"ann@host.com", 64, 0, 0, u"ann@host.com"},
        {"ann@host", 64, 0, 27, u"ann@host"},
        {"ann@host", 64, 0x02, 0, u"ann@host"},
        {"ann@b@host.com", 64, 0, 28, u"ann@b#host.com"},
        {"ann.@host.com", 64, 0, 28, u"ann.#host.com"},
        {"ann@.host.com", 64, 0, 28, u"ann@#host.com"},
        {"Ann@host.com", 64, 0, 28, u"#nn@host.com"},
        {"@host.com", 64, 0, 27, u"@host.com"},
        {"ann@host.com.", 64, 0, 28, u"ann@host.com#"},
        {"ann+x@host.com", 64, 0, 0, u"ann+x@host.com"},
        {"ann@ho+st.com", 64, 0, 28, u"ann@ho#st.com"},
        {"ann@host.com", 5, 0, 30, u"ann@"},
        {"ann\\host.com", 64, 0x04, 0, u"ann@host.com"},
        {"ann;x@host.com", 64, 0, 28, u"ann#x@host.com"},
        {"ann;x@host.com", 64, 0x04, 0, u"ann;x@host.com"},
        {"", 64, 0, 27, u""},
    };
    for (const Row& row : rows) {
        std::vector<char16_t> dst(row.count + 1, u'?');
        EXPECT_EQ(row.result, EmailValidate(dst.data(), row.src, row.count, row.options)) << row.src;
        EXPECT_EQ(Show(row.shown), Show(std::u16string(dst.data()))) << row.src;
        EXPECT_EQ(u'?', dst[row.count]) << row.src;
    }
    EXPECT_FALSE(ValidateEmailChar('A', 0));
    EXPECT_FALSE(ValidateEmailChar('*', 0xFF));
    EXPECT_TRUE(ValidateEmailChar('\\', 0x04));
}

// The region decides which scripts pass, and flag 0x08 marks one foreign to it. Unrestricted lifts
// only that check: Hangul in region 0 then passes, yet a control character still gives 0x02.
// Cutting at max adds no '#', and max counts the terminator, so "abc" fits in 4 while "abcdef"
// becomes "abc" with 0x01.
TEST(GmChatText, RegionsAndClasses) {
    struct Row {
        const char*    what;
        std::u16string src;
        u32            max;
        u32            region;
        u32            unrestricted;
        u32            flags;
        std::u16string shown;
    };
    const Row rows[] = {
        {"Hangul in region 0", u"hi \uD55C", 64, 0, 0, 0x08, u"hi #"},
        {"Hangul in region 1", u"hi \uD55C", 64, 1, 0, 0, u"hi \uD55C"},
        {"Hangul unrestricted", u"hi \uD55C", 64, 0, 1, 0, u"hi \uD55C"},
        {"region 9 counts as 0", u"\uD55C", 64, 9, 0, 0x08, u"#"},
        {"control character", u"a\u0001b", 64, 7, 0, 0x02, u"a#b"},
        {"control character unrestricted", u"a\u0001b", 64, 0, 1, 0x02, u"a#b"},
        {"no class", u"a\u0300b", 64, 7, 0, 0x02, u"a#b"},
        {"Latin-1 letters in region 0", u"\u00E9", 64, 0, 0, 0, u"\u00E9"},
        {"kana only in region 4", u"\u3042", 64, 4, 0, 0, u"\u3042"},
        {"kana in region 1", u"\u3042", 64, 1, 0, 0x08, u"#"},
        {"ideograph in region 5", std::u16string{IDEO1}, 64, 5, 0, 0, std::u16string{IDEO1}},
        {"ideograph in region 0", std::u16string{IDEO1}, 64, 0, 0, 0x08, u"#"},
        {"too long", u"abcdef", 4, 0, 0, 0x01, u"abc"},
        {"exactly fits", u"abc", 4, 0, 0, 0, u"abc"},
    };
    for (const Row& row : rows) {
        std::vector<char16_t> src(row.src.begin(), row.src.end());
        src.push_back(0);
        std::vector<char16_t> dst(row.max + 1, u'?');
        u32 flags = 0xFF;
        const u32 result = ChatTextValidate(dst.data(), src.data(), row.max, row.region, row.unrestricted, &flags);
        EXPECT_EQ(row.flags, flags) << row.what;
        EXPECT_EQ(row.flags ? 138u : 0u, result) << row.what;
        EXPECT_EQ(Show(row.shown), Show(std::u16string(dst.data()))) << row.what;
        EXPECT_EQ(u'?', dst[row.max]) << row.what;
    }
}

TEST(GmChatText, IdeographMaskOfRegion) {
    // Region 3 takes ideographs of the traditional set, region 1 those of the Korean sets.
    for (char16_t ch = UNI_IDEOGRAPH_FIRST; ch < UNI_IDEOGRAPH_FIRST + 400; ++ch) {
        // One character and its terminator fill the max of 2 exactly, so a 138 can't come from the
        // length.
        const char16_t src[2] = {ch, 0};
        char16_t       dst[2];
        u32            flags;
        // One matching bit is enough: region 3 looks at 0x10, and region 1 takes a character with
        // either 0x01 or 0x02.
        EXPECT_EQ((UniIdeographFlags(ch) & 0x10) ? 0u : 138u, ChatTextValidate(dst, src, 2, 3, 0, &flags));
        EXPECT_EQ((UniIdeographFlags(ch) & 0x03) ? 0u : 138u, ChatTextValidate(dst, src, 2, 1, 0, &flags));
    }
}
