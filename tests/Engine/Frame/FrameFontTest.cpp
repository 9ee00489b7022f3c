// Frame fonts: FrameFontGet makes the font objects of the font table through the graphics core,
// caches them per font index until a setting changes, and falls back to lower indexes and to the
// built-in font.
#include "FrameTestUtil.h"

#include "Engine/Frame/FrameFont.h"
#include "Engine/Gr/Font/GrFontPriv.h"

#include <cmath>

using namespace frametest;

namespace {

using FrameFontTest = FrameTest;

struct Got {
    HGrFont font = nullptr;
    float   height = 0;
    u32     value = 0;
    float   yOffset = 0;
    ~Got() {
        if (font)
            HandleClose(font);
    }
    CIGrFont* Object() const { return IGrFontFromHandle(font); }
};

void Get(u32 index, Got* got) {
    FrameFontGet(index, &got->font, &got->height, &got->value, &got->yOffset);
}

void Register(u32 level, u32 index, u32 value, u32 w, u32 h, i32 yOffset, bool withFiles) {
    const u32       extents[2] = {w, h};
    const char16_t* names[3]   = {u"fonts\\latin.fnt", u"", u"fonts\\greek.fnt"};
    const u32       ranges[3][2] = {{0x21, 0x7F}, {0xA1, 0xFF}, {0x391, 0x460}};
    FrameFontRegister(0, level, index, value, extents, withFiles ? 3 : 0, withFiles ? names : nullptr,
                      withFiles ? ranges : nullptr, yOffset);
}

TEST_F(FrameFontTest, NoDefinitionsGiveTheBuiltInFont) {
    Got got;
    Get(3, &got);
    ASSERT_NE(got.font, nullptr);
    u32 size[2];
    GrFontGetSize(got.font, size);
    EXPECT_EQ(size[0], 18u);
    EXPECT_EQ(size[1], 21u);
    EXPECT_FLOAT_EQ(got.height, 14 * FrameGetUiScale());
    EXPECT_EQ(got.value, 0u);
    EXPECT_EQ(got.yOffset, 0.0f);
}

TEST_F(FrameFontTest, DefinitionsBecomeFontsWithTheirGlyphFiles) {
    Register(0, 0, 7, 9, 16, 3, true);
    Register(0, 2, 9, 12, 24, -2, false);
    const float u = FrameGetUiScale();
    Got first;
    Get(0, &first);
    u32 size[2];
    GrFontGetSize(first.font, size);
    EXPECT_EQ(size[0], 9u);
    EXPECT_EQ(size[1], 16u);
    EXPECT_FLOAT_EQ(first.height, 16 * u);
    EXPECT_EQ(first.value, 7u);
    EXPECT_FLOAT_EQ(first.yOffset, std::round(3 / u) * u);
    // File ranges with names, end = last + 1; the file without a name is left out.
    const CIGrFont* f = first.Object();
    ASSERT_EQ(f->m_ranges.Count(), 2u);
    EXPECT_EQ(f->m_ranges[0]->first, 0x21u);
    EXPECT_EQ(f->m_ranges[0]->end, 0x80u);
    EXPECT_EQ(f->m_ranges[1]->first, 0x391u);
    EXPECT_EQ(f->m_ranges[1]->end, 0x461u);
    // A definition without files is the built-in font at the definition's height.
    Got third;
    Get(2, &third);
    GrFontGetSize(third.font, size);
    EXPECT_EQ(size[1], 21u);
    EXPECT_FLOAT_EQ(third.height, 24 * u);
    EXPECT_EQ(third.value, 9u);
    // Index 1 has no height: it is index 0's font; past the end, the last definition's.
    struct Row {
        u32              index;
        const CIGrFont*  want;
    } rows[] = {{1, first.Object()}, {0, first.Object()}, {5, third.Object()}, {2, third.Object()}};
    for (const Row& row : rows) {
        Got got;
        Get(row.index, &got);
        EXPECT_EQ(got.Object(), row.want) << row.index;
    }
}

TEST_F(FrameFontTest, ASettingChangeMakesNewFontsAndLevelsBeyondTheLastScale) {
    Register(0, 0, 0, 9, 16, 0, true);
    Register(1, 0, 0, 10, 20, 0, true);
    const float u = FrameGetUiScale();
    Got before;
    Get(0, &before);
    FrameFontSetSizeAdjust(1);
    Got after;
    Get(0, &after);
    EXPECT_NE(after.Object(), before.Object());
    EXPECT_FLOAT_EQ(after.height, 20 * u);
    FrameFontSetSizeAdjust(3);  // two levels past the last: scale 1.3
    Got beyond;
    Get(0, &beyond);
    EXPECT_FLOAT_EQ(beyond.height, (float)(u32)(20 * 1.3f) * u);
    Got again;
    Get(0, &again);
    EXPECT_EQ(again.Object(), beyond.Object());  // cached
    // Outputs may be null.
    FrameFontGet(0, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

namespace {

TEST_F(FrameFontTest, PastTheLastIndexTheLastFontIsCachedUnderTheAskedIndexAndALanguageFallsBackToSetZero) {
    for (u32 index = 0; index < 4; ++index)
        Register(0, index, index, 9, 16 + index, 0, true);
    Got seven;
    Get(7, &seven);
    Got three;
    Get(3, &three);
    EXPECT_EQ(seven.Object(), three.Object());
    EXPECT_EQ(seven.value, 3u);
    Got again;
    Get(7, &again);
    EXPECT_EQ(again.Object(), seven.Object()) << "cached under 7";
    // Set 2 has no definitions: set 0 serves it, from fonts made anew (the cache was emptied).
    FrameSetLanguage(2, 0);
    Got other;
    Get(7, &other);
    EXPECT_NE(other.Object(), seven.Object());
    EXPECT_EQ(other.value, 3u);
    EXPECT_FLOAT_EQ(other.height, 19 * FrameGetUiScale());
}

}  // namespace
