/*
 * Verifies the classification of UTF-16 units: script ranges, letters, ASCII case folding and the
 * per-ideograph flag bits. Ranges are probed at their edges and folding over all 65536 units. The
 * flags are checked by counts per bit and then, through UniCharset and UniCode2, against the code
 * positions iconv gives the same ideographs in the Chinese, Japanese and Korean character sets.
 * Those tests need iconv to offer each set and stop at once if it does not.
 */
#include "Base/Rtl/Uni.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iconv.h>
#include <string>

namespace {

// Shared by two tests: expected is a range number or -1 in the first, and 0 or 1 for a letter in
// the second.
struct UnitExpect {
    u16 ch;
    int expected;
};

TEST(UniScriptRange, BoundaryUnitsFallInsideOrBetweenRanges) {
    // Most rows sit on the last unit of a range or the first one beyond it, such as 0x045F in
    // range 3 and 0x0460 in none, so an edge moved by one unit fails.
    const UnitExpect rows[] = {
        {0x0000, 0},   {0x001F, 0},   {0x0020, 1},   {0x007E, 1},   {0x007F, -1},
        {0x0080, -1},  {0x00A0, -1},  {0x00A1, 2},   {0x017F, 2},   {0x0180, -1},
        {0x0390, -1},  {0x0391, 3},   {0x045F, 3},   {0x0460, -1},  {0x200F, -1},
        {0x2010, 4},   {0x20B5, 4},   {0x20B6, -1},  {0x20FF, -1},  {0x2100, 5},
        {0x266A, 5},   {0x266B, -1},  {0x2FFF, -1},  {0x3000, 6},   {0x301F, 6},
        {0x3020, -1},  {0x3040, -1},  {0x3041, 7},   {0x3094, 7},   {0x3095, -1},
        {0x30A0, -1},  {0x30A1, 8},   {0x30FE, 8},   {0x30FF, -1},  {0x3104, -1},
        {0x3105, 9},   {0x3129, 9},   {0x312A, -1},  {0x3130, -1},  {0x3131, 10},
        {0x318E, 10},  {0x318F, -1},  {0x4DFF, -1},  {0x4E00, 11},  {0x9FA5, 11},
        {0x9FA6, -1},  {0xABFF, -1},  {0xAC00, 12},  {0xD7A3, 12},  {0xD7A4, -1},
        {0xD800, -1},  {0xF8FF, -1},  {0xF900, 13},  {0xFA6A, 13},  {0xFA6B, -1},
        {0xFF00, -1},  {0xFF01, 14},  {0xFF64, 14},  {0xFF65, 15},  {0xFF9F, 15},
        {0xFFA0, -1},  {0xFFDF, -1},  {0xFFE0, 16},  {0xFFE6, 16},  {0xFFE7, -1},
        {0xFFFF, -1},
    };
    for (const UnitExpect& row : rows)
        EXPECT_EQ(UniScriptRange(row.ch), row.expected) << std::hex << "U+" << row.ch;
}

TEST(UniIsLetter, BoundaryUnitsFollowTheLetterRanges) {
    // Letter ranges are narrower than script ranges: 0x3000 has a script range but is no letter,
    // and of the full-width forms only 0xFF21 to 0xFF3A and 0xFF41 to 0xFF5A count. The signs
    // 0x00D7 and 0x00F7 do count as letters.
    const UnitExpect rows[] = {
        {u'0', 0},    {u'@', 0},    {u'A', 1},    {u'Z', 1},    {u'[', 0},    {u'`', 0},
        {u'a', 1},    {u'z', 1},    {u'{', 0},    {0x00BF, 0},  {0x00C0, 1},  {0x00D7, 1},
        {0x00F7, 1},  {0x017F, 1},  {0x0180, 0},  {0x0390, 0},  {0x0391, 1},  {0x045F, 1},
        {0x0460, 0},  {0x3040, 0},  {0x3041, 1},  {0x3094, 1},  {0x3095, 0},  {0x30A0, 0},
        {0x30A1, 1},  {0x30FE, 1},  {0x30FF, 0},  {0x3104, 0},  {0x3105, 1},  {0x3129, 1},
        {0x312A, 0},  {0x3130, 0},  {0x3131, 1},  {0x318E, 1},  {0x318F, 0},  {0x4DFF, 0},
        {0x4E00, 1},  {0x9FA5, 1},  {0x9FA6, 0},  {0xABFF, 0},  {0xAC00, 1},  {0xD7A3, 1},
        {0xD7A4, 0},  {0xF8FF, 0},  {0xF900, 1},  {0xFA6A, 1},  {0xFA6B, 0},  {0xFF20, 0},
        {0xFF21, 1},  {0xFF3A, 1},  {0xFF3B, 0},  {0xFF40, 0},  {0xFF41, 1},  {0xFF5A, 1},
        {0xFF5B, 0},  {0x3000, 0},  {0x2010, 0},  {0xFFFF, 0},
    };
    for (const UnitExpect& row : rows)
        EXPECT_EQ(UniIsLetter(row.ch), row.expected != 0) << std::hex << "U+" << row.ch;
}

TEST(UniIsLetter, AsciiLettersAreExactlyThoseOfTheCLocale) {
    for (int ch = 0; ch < 0x80; ++ch)
        EXPECT_EQ(UniIsLetter(u16(ch)), std::isalpha(ch) != 0) << ch;
}

TEST(UniCharCaseAscii, FoldsOnlyAsciiLetters) {
    // The counter is wider than 16 bits because a u16 would wrap from 0xFFFF to 0 and the loop
    // would not end.
    for (u32 ch = 0; ch <= 0xFFFF; ++ch) {
        // The C function is called only below 0x80, since its argument must fit an unsigned char;
        // from there on the unit must come back unchanged.
        int lower = ch < 0x80 ? std::tolower(int(ch)) : int(ch);
        int upper = ch < 0x80 ? std::toupper(int(ch)) : int(ch);
        ASSERT_EQ(UniCharLowerAscii(u16(ch)), lower) << ch;
        ASSERT_EQ(UniCharUpperAscii(u16(ch)), upper) << ch;
    }
    EXPECT_EQ(UniCharLowerAscii(0x00C0), 0x00C0);  // Latin-1 capitals stay as they are
    EXPECT_EQ(UniCharUpperAscii(0xFF41), 0xFF41);  // so do full-width letters
}

TEST(UniIdeographFlags, OutsideTheBlockIsZero) {
    // 0x4DFF and 0x9FA6 are the direct neighbours of the block, where an index computed without a
    // range check would leave the table.
    const u16 rows[] = {0x0000, 0x0041, 0x3005, 0x4DFF, 0x9FA6, 0xF900, 0xFFFF};
    for (u16 ch : rows)
        EXPECT_EQ(UniIdeographFlags(ch), 0) << std::hex << ch;
}

TEST(UniIdeographFlags, FirstEntriesOfTheBlock) {
    // Fixes where the table starts: reading one entry too far would return 0x80 at i = 1, where
    // 0x55 is expected.
    const u8 expected[] = {0x55, 0x55, 0x80, 0x55, 0x80, 0x80, 0x80, 0x55};
    for (u16 i = 0; i < ARRAY_COUNT(expected); ++i)
        EXPECT_EQ(UniIdeographFlags(u16(UNI_IDEOGRAPH_FIRST + i)), expected[i]) << i;
}

TEST(UniIdeographFlags, CountPerBit) {
    const struct {
        u8 mask;
        int count;
    } rows[] = {
        {UNI_IDEOGRAPH_KSX1001, 4620},      {UNI_IDEOGRAPH_KOREAN_EXTRA, 1794},
        {UNI_IDEOGRAPH_JIS_LEVEL1, 2966},   {UNI_IDEOGRAPH_JIS_LEVEL2, 3390},
        {UNI_IDEOGRAPH_TRADITIONAL, 6035},  {0x20, 0},
        {UNI_IDEOGRAPH_GB2312, 6763},       {UNI_IDEOGRAPH_NOT_GB2312, 14139},
    };
    // The GB2312 and not-GB2312 counts add up to 20902, the size of the whole block from 0x4E00 to
    // 0x9FA5. Mask 0x20 must be set for no ideograph.
    for (const auto& row : rows) {
        int count = 0;
        for (u32 ch = UNI_IDEOGRAPH_FIRST; ch <= UNI_IDEOGRAPH_LAST; ++ch)
            count += (UniIdeographFlags(u16(ch)) & row.mask) != 0;
        EXPECT_EQ(count, row.count) << std::hex << "mask " << int(row.mask);
    }
}

TEST(UniIdeographFlags, EachIdeographIsEitherGb2312OrNot) {
    for (u32 ch = UNI_IDEOGRAPH_FIRST; ch <= UNI_IDEOGRAPH_LAST; ++ch) {
        // Comparing with each single bit rejects both a value with neither bit and one with both.
        u8 gb = UniIdeographFlags(u16(ch)) & (UNI_IDEOGRAPH_GB2312 | UNI_IDEOGRAPH_NOT_GB2312);
        ASSERT_TRUE(gb == UNI_IDEOGRAPH_GB2312 || gb == UNI_IDEOGRAPH_NOT_GB2312) << std::hex << ch;
    }
}

// The platform's converters encode one unit into a national character set.
class UniCharset {
public:
    // Opens one converter that is reused for the whole block. iconv_open reports failure as -1, so
    // callers check Opened before encoding, and the destructor closes only a converter that was
    // opened.
    explicit UniCharset(const char* name) : m_cd(iconv_open(name, "UTF-16LE")) {}
    ~UniCharset() {
        if (m_cd != iconv_t(-1))
            iconv_close(m_cd);
    }
    bool Opened() const { return m_cd != iconv_t(-1); }
    // The encoded bytes of ch, empty when the set lacks it.
    std::string Encode(u16 ch) {
        // Low byte first, as UTF-16LE demands: 0x4E00 becomes 00 4E.
        char in[2] = {char(ch & 0xFF), char(ch >> 8)};
        char out[8];
        char* inPtr = in;
        char* outPtr = out;
        size_t inLeft = sizeof(in);
        size_t outLeft = sizeof(out);
        // Returns the converter to its initial state, so a failed or earlier conversion cannot
        // influence this one.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1))
            return std::string();
        return std::string(out, size_t(outPtr - out));
    }

private:
    iconv_t m_cd;
};

// Joins two bytes into one code, lead byte high: B0 A1 gives 0xB0A1. Any other length gives 0,
// which lies outside the code ranges tested below. The u8 casts keep bytes above 0x7F from being
// sign-extended.
u32 UniCode2(const std::string& bytes) {
    return bytes.size() == 2 ? u32(u8(bytes[0])) << 8 | u8(bytes[1]) : 0;
}

TEST(UniIdeographFlags, Gb2312BitMatchesIconv) {
    UniCharset gb("GB2312");
    ASSERT_TRUE(gb.Opened());
    for (u32 ch = UNI_IDEOGRAPH_FIRST; ch <= UNI_IDEOGRAPH_LAST; ++ch) {
        u32 code = UniCode2(gb.Encode(u16(ch)));
        // The lead byte is the row plus 0xA0, so row 16 starts at 0xB0 and row 87 is 0xF7.
        bool hanzi = code >= 0xB0A1 && code <= 0xF7FE;  // rows 16 to 87
        ASSERT_EQ((UniIdeographFlags(u16(ch)) & UNI_IDEOGRAPH_GB2312) != 0, hanzi) << std::hex << ch;
    }
}

TEST(UniIdeographFlags, KsX1001BitMatchesIconvHanjaRows) {
    UniCharset kr("EUC-KR");
    ASSERT_TRUE(kr.Opened());
    for (u32 ch = UNI_IDEOGRAPH_FIRST; ch <= UNI_IDEOGRAPH_LAST; ++ch) {
        u32 code = UniCode2(kr.Encode(u16(ch)));
        // Here the row numbers are hexadecimal and get 0x80 added: 0x4A becomes 0xCA and 0x7D
        // becomes 0xFD.
        bool hanja = code >= 0xCAA1 && code <= 0xFDFE;  // rows 0x4A to 0x7D
        ASSERT_EQ((UniIdeographFlags(u16(ch)) & UNI_IDEOGRAPH_KSX1001) != 0, hanja) << std::hex << ch;
    }
}

TEST(UniIdeographFlags, JisLevelBitsMatchIconvRows) {
    UniCharset jp("EUC-JP");
    ASSERT_TRUE(jp.Opened());
    for (u32 ch = UNI_IDEOGRAPH_FIRST; ch <= UNI_IDEOGRAPH_LAST; ++ch) {
        std::string bytes = jp.Encode(u16(ch));
        // Three-byte codes are JIS X 0212, which neither level includes.
        int row = bytes.size() == 2 ? u8(bytes[0]) - 0xA0 : 0;
        // 0x4EDD encodes as A1 B8, which is row 1, so the row test alone would miss it.
        bool level1 = (row >= 16 && row <= 47) || ch == 0x4EDD;
        bool level2 = row >= 48 && row <= 84;
        u8 flags = UniIdeographFlags(u16(ch));
        ASSERT_EQ((flags & UNI_IDEOGRAPH_JIS_LEVEL1) != 0, level1) << std::hex << ch;
        ASSERT_EQ((flags & UNI_IDEOGRAPH_JIS_LEVEL2) != 0, level2) << std::hex << ch;
    }
    EXPECT_EQ(UniCode2(jp.Encode(0x4EDD)), 0xA1B8u);  // the row-1 ideograph that counts as level 1
}

TEST(UniIdeographFlags, TraditionalBitCoversBig5LevelOneAndNamedExtras) {
    UniCharset big5("BIG5");
    ASSERT_TRUE(big5.Opened());
    int level1 = 0, level2 = 0, eten = 0, symbols = 0;
    for (u32 ch = UNI_IDEOGRAPH_FIRST; ch <= UNI_IDEOGRAPH_LAST; ++ch) {
        u32 code = UniCode2(big5.Encode(u16(ch)));
        bool inLevel1 = code >= 0xA440 && code <= 0xC67E;
        bool traditional = (UniIdeographFlags(u16(ch)) & UNI_IDEOGRAPH_TRADITIONAL) != 0;
        // Checked in one direction only: a level-one ideograph must have the bit, but the bit may
        // also appear outside level one, which the counts below pin down.
        if (inLevel1) {
            ASSERT_TRUE(traditional) << std::hex << ch;
        }
        if (!traditional)
            continue;
        ASSERT_NE(code, 0u) << std::hex << ch;
        level1 += inLevel1;
        level2 += code >= 0xC940 && code <= 0xF9D5;
        eten += code >= 0xF9D6 && code <= 0xF9DC;
        symbols += code >= 0xA140 && code <= 0xA3FE;
    }
    // The four areas do not overlap, and 5401 + 624 + 7 + 3 is 6035, the total that CountPerBit
    // expects for this bit, so no flagged ideograph lies elsewhere.
    EXPECT_EQ(level1, 5401);
    EXPECT_EQ(level2, 624);
    EXPECT_EQ(eten, 7);
    EXPECT_EQ(symbols, 3);
    // Counts would still agree if one ideograph were swapped for another in the same area, so
    // these are checked by value.
    const u16 named[] = {0x5344, 0x74E9, 0x7CCE, 0x7881, 0x92B9, 0x88CF, 0x58BB, 0x6052, 0x7CA7, 0x5AFA};
    for (u16 ch : named)
        EXPECT_TRUE(UniIdeographFlags(ch) & UNI_IDEOGRAPH_TRADITIONAL) << std::hex << ch;
}

TEST(UniIdeographFlags, KoreanExtrasAreChineseHanziOutsideKsX1001) {
    UniCharset big5("BIG5");
    ASSERT_TRUE(big5.Opened());
    int gb = 0, big5Hanzi = 0;
    for (u32 ch = UNI_IDEOGRAPH_FIRST; ch <= UNI_IDEOGRAPH_LAST; ++ch) {
        u8 flags = UniIdeographFlags(u16(ch));
        if (!(flags & UNI_IDEOGRAPH_KOREAN_EXTRA))
            continue;
        u32 code = UniCode2(big5.Encode(u16(ch)));
        // Leaves out the gap between the two levels and the codes from 0xF9D6 on, which the
        // previous test counts separately.
        bool inBig5 = (code >= 0xA440 && code <= 0xC67E) || (code >= 0xC940 && code <= 0xF9D5);
        bool inGb = (flags & UNI_IDEOGRAPH_GB2312) != 0;
        ASSERT_FALSE(flags & UNI_IDEOGRAPH_KSX1001) << std::hex << ch;
        ASSERT_TRUE(inGb || inBig5) << std::hex << ch;
        gb += inGb;
        big5Hanzi += inBig5;
    }
    // The two counts add up to 2600 while CountPerBit expects 1794 extras. As each extra is in at
    // least one set, 806 of them are in both.
    EXPECT_EQ(gb, 966);
    EXPECT_EQ(big5Hanzi, 1634);
}

}  // namespace
