// Fonts: glyph ranges from memory and files (missing and broken files take the failure path once),
// ink levels, profiles that close letters up, measuring with mnemonics and limits, idle unloading
// and the busy-frame count of the text models.
#include "Engine/Gr/Font/GrFontPriv.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrTest.h"
#include "Support/GlyphStreams.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace vytest;

// The tests move this clock by hand, so idle times and gaps between frames come out exact.
u32 s_fontNow;
u32 FontClock() {
    return s_fontNow;
}

class GrFontTest : public testing::Test {
protected:
    void SetUp() override {
        m_dir = testing::TempDir() + "grfont_" + std::to_string(getpid());
        fs::create_directories(m_dir);
        // Set before the clock is installed, so the font code's first reading is 1000. The limits
        // of the idle test count from this value.
        s_fontNow = 1000;
        GrFontSetClockForTest(FontClock);
        m_log = LogQueueOpen(0);
    }
    // Fonts are closed while the log queue and the test clock are still in place, and the
    // directory goes last because file ranges name paths inside it.
    void TearDown() override {
        for (HGrFont font : m_fonts)
            HandleClose(font);
        LogQueueClose(m_log);
        GrFontSetClockForTest(nullptr);
        fs::remove_all(m_dir);
    }

    // The handle stays in m_fonts and TearDown closes it, so a test must not close it itself. With
    // autoLevels left at 0 the font keeps its fixed levels.
    HGrFont Font(u32 w, u32 h, u32 autoLevels = 0) {
        const u32 size[2] = {w, h};
        m_fonts.push_back(GrFontCreate(autoLevels, size));
        return m_fonts.back();
    }
    HGrFont Default() {
        m_fonts.push_back(GrFontCreateDefault());
        return m_fonts.back();
    }
    // The streams are joined back to back with nothing between them, so a glyph's place in the
    // list decides its character: the second one given for 'A' becomes 'B'.
    static void AddGlyphs(HGrFont font, u32 first, const std::vector<std::vector<uint8_t>>& glyphs) {
        std::vector<uint8_t> data;
        for (const auto& g : glyphs)
            data.insert(data.end(), g.begin(), g.end());
        IGrFontAddMemoryRange(IGrFontFromHandle(font), first, data.data(), (u32)data.size());
    }
    // The stream is a temporary that closes at the end of its statement, so the bytes are on disk
    // before the path is returned. Writing the same name again replaces the old content.
    std::u16string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(m_dir + "/" + name, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return Wide(m_dir + "/" + name);
    }
    // Reads the queue until it is empty and keeps the errors alone. A call therefore also discards
    // whatever was logged before, which lets a test start from a clean queue.
    std::vector<std::u16string> Errors() {
        std::vector<std::u16string> out;
        u32 severity;
        while (const char16_t* text = LogQueueRead(m_log, &severity))
            if (severity == LOG_ERROR)
                out.push_back(text);
        return out;
    }
    // The limit of 1e9 is far wider than these texts, so nothing is cut off. A result of -1 means
    // that measuring wrote no width.
    static float Width(HGrFont font, const std::u16string& text, float height, u32 flags = 0, u32* chars = nullptr) {
        float width = -1;
        GrFontMeasureText(font, text.c_str(), (u32)text.size(), 1e9f, height, flags, chars, &width);
        return width;
    }
    static u32 RangeState(HGrFont font, u32 i) { return IGrFontFromHandle(font)->m_ranges[i]->state; }

    std::string          m_dir;
    std::vector<HGrFont> m_fonts;
    LogQueue*            m_log = nullptr;
};

// Two letters with interlocking ink: A widens downwards, B upwards. Cell 10 x 4, one row a
// quarter.
const std::vector<std::string> LETTER_A = {"....##....", "..######..", ".########.", "##########"};
// B's ink starts at columns 0, 1, 3 and 4 from the top row down, the reverse of A's 4, 2, 1 and 0,
// so the two slopes can slide into each other.
const std::vector<std::string> LETTER_B = {"##########", ".########.", "...####...", "....##...."};
// One column of ink in a cell of 10: by its ink alone the next letter could move up to x = 2,
// which shows whether the full box is used instead.
const std::vector<std::string> DIGIT    = {"#.........", "#.........", "#.........", "#........."};

TEST_F(GrFontTest, ProfilesCloseLettersUpButDigitsKeepTheirBox) {
    HGrFont font = Font(10, 4);  // flags 0x30: spacing (4 + 23) / 24 = 1
    AddGlyphs(font, '0', {GlyphFromRows(0, DIGIT)});
    AddGlyphs(font, 'A', {GlyphFromRows(0, LETTER_A), GlyphFromRows(0, LETTER_B)});
    struct Row {
        const char16_t* text;
        u32             secondX, extent;
    } rows[] = {
        {u"AB", 8, 19},   // closer than the 11 its box would allow
        {u"0B", 11, 22},  // after a digit the full box counts in every quarter
    };
    for (const Row& row : rows) {
        CIGrFont* f = IGrFontFromHandle(font);
        // The layout is stepped by hand here, without measuring first, so the levels are made
        // ready before m_spacing is read.
        IGrFontEnsureLevels(f);
        GrFontLayout layout;
        const GrFontStep first  = IGrFontLayoutStep(f, &layout, row.text[0], f->m_spacing, 0);
        // A's ink ends at 6, 8, 9 and 10. With a spacing of 1 and B's left edges taken off, the
        // quarters ask for 7, 8, 7 and 7; the largest wins, so B sits at 8 and the extent is 8 +
        // 10 + 1 = 19. After the digit it is 10 + 1 = 11, and 11 + 10 + 1 = 22.
        const GrFontStep second = IGrFontLayoutStep(f, &layout, row.text[1], f->m_spacing, 0);
        EXPECT_EQ(first.x, 0u);
        EXPECT_EQ(second.x, row.secondX) << (char)row.text[0];
        EXPECT_EQ(second.extent, row.extent) << (char)row.text[0];
        EXPECT_EQ(Width(font, row.text, 4), (float)row.extent);
        EXPECT_EQ(Width(font, row.text, 8), 2.0f * row.extent);  // in units of the line height
    }
    const GrGlyph* a = IGrFontFindGlyph(IGrFontFromHandle(font), 'A');
    ASSERT_NE(a, nullptr);
    // With a cell of four rows each quarter is one row, so the profile can be read straight off
    // LETTER_A: first ink column, then ink width.
    EXPECT_EQ(std::vector<u32>(a->profile.left, a->profile.left + 4), (std::vector<u32>{4, 2, 1, 0}));
    EXPECT_EQ(std::vector<u32>(a->profile.width, a->profile.width + 4), (std::vector<u32>{2, 6, 8, 10}));
}

// The expected spacing is (height + 23) / 24 in whole numbers, so 24 still gives 1 and 25 gives 2.
// The expected space is a quarter of the height rounded up: 21 gives 6 and 25 gives 7.
TEST_F(GrFontTest, SettingsOfAFixedFontFollowItsHeight) {
    struct Row {
        u32 height, spacing, spaceWidth;
    } rows[] = {{16, 1, 4}, {21, 1, 6}, {25, 2, 7}, {4, 1, 1}};
    for (const Row& row : rows) {
        HGrFont font = Font(8, row.height);
        EXPECT_EQ(Width(font, u" ", (float)row.height), (float)row.spaceWidth) << row.height;
        EXPECT_EQ(IGrFontFromHandle(font)->m_spacing, row.spacing) << row.height;
        // Two spaces are exactly twice one, so no letter spacing is added between them.
        EXPECT_EQ(Width(font, u"  ", (float)row.height), 2.0f * row.spaceWidth) << row.height;
    }
}

TEST_F(GrFontTest, AutomaticLevelsComeFromTheCoverageHistogram) {
    // 15 pixels: 102 x 2, 141 x 5, 198 x 3, 239 x 1, 255 x 4. Median of 1-254 is 141, its mode
    // upwards 141; 90th percentile below it 102; 95th percentile above it 255.
    GlyphNibbles n;
    n.Number(0).Number(14).Number(0).Put({1, 1, 1, 3, 3, 3, 3, 3, 8, 8, 8, 13, 15, 3});
    HGrFont font = Font(15, 24, 1);
    IGrFontAddMemoryRange(IGrFontFromHandle(font), 'x', n.Bytes().data(), (u32)n.Bytes().size());
    // Measured for its side effect: the levels and settings checked below are read after the font
    // has been used once.
    Width(font, u"x", 24);
    const CIGrFont* f = IGrFontFromHandle(font);
    EXPECT_EQ(std::vector<u32>(f->m_level, f->m_level + 4), (std::vector<u32>{0, 102, 141, 255}));
    // Halfway between the first two levels, 0 and 102.
    EXPECT_EQ(f->m_threshold, 51u);
    EXPECT_EQ(f->m_spacing, 1u);
    EXPECT_EQ(f->m_spaceWidth, 6u);
}

TEST_F(GrFontTest, MnemonicMarkersCountButTakeNoRoom) {
    HGrFont font = Default();
    struct Row {
        const char16_t* text;
        const char16_t* like;
        u32             chars;
    } rows[] = {{u"_File", u"File", 5}, {u"__", u"_", 2}, {u"a_b", u"ab", 3}, {u"x__y", u"x_y", 4}};
    for (const Row& row : rows) {
        u32   chars = 0;
        float width = Width(font, row.text, 21, GR_FONT_MNEMONIC, &chars);
        // The comparison text is measured without the flag, so its underscore is drawn as a glyph.
        // "x__y" is thus as wide as "x_y" although four characters were consumed.
        EXPECT_EQ(width, Width(font, row.like, 21)) << row.chars;
        EXPECT_EQ(chars, row.chars);
    }
    // Without the flag an underscore is a glyph like any other.
    EXPECT_GT(Width(font, u"_File", 21), Width(font, u"File", 21));
}

TEST_F(GrFontTest, MeasuringStopsAtTheFirstCharacterThatDoesNotFit) {
    HGrFont font = Default();
    const std::u16string text = u"1234567890";
    // The limits are built from a measured width, so the test does not depend on the shapes in the
    // built-in font. A text exactly as wide as the limit still fits.
    const float five = Width(font, text.substr(0, 5), 21);
    struct Row {
        float maxWidth;
        u32   chars;
    } rows[] = {{five, 5}, {five + 0.4f, 5}, {five - 1, 4}, {0, 0}, {1e9f, 10}};
    for (const Row& row : rows) {
        // Neither start value is an expected result, so an output that was left unwritten fails
        // the check.
        u32 chars = 99;
        float width = -1;
        GrFontMeasureText(font, text.c_str(), (u32)text.size(), row.maxWidth, 21, 0, &chars, &width);
        EXPECT_EQ(chars, row.chars) << row.maxWidth;
        EXPECT_EQ(width, Width(font, text.substr(0, row.chars), 21)) << row.maxWidth;
    }
    // A count stops before the terminator; the terminator stops before the count.
    u32 chars = 0;
    // The literal is split because "\034" would be read as a single octal escape. The count of 5
    // covers the characters after the terminator, yet measuring ends at 2.
    GrFontMeasureText(font, u"12\0" u"34", 5, 1e9f, 21, 0, &chars, nullptr);
    EXPECT_EQ(chars, 2u);
}

TEST_F(GrFontTest, BadRangeFilesFailOnceAndAdvanceBySpaces) {
    const std::vector<uint8_t> good = GlyphFromRows(0, {"#.", ".#"});
    std::vector<uint8_t> threeGlyphs = good;
    threeGlyphs.insert(threeGlyphs.end(), good.begin(), good.end());
    threeGlyphs.insert(threeGlyphs.end(), good.begin(), good.end());
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0xF2);  // a stream of type 2 begins
    struct Row {
        const char*          what;
        bool                 exists;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"missing", false, {}},
        {"empty", true, {}},
        {"bad type", true, GlyphNibbles().Put({0, 0, 0, 2, 0, 0}).Bytes()},
        {"more glyphs than characters", true, threeGlyphs},
        {"broken stream after a good one", true, trailing},
        {"run past the pixels", true, GlyphNibbles().Put({0, 1, 0, 0, 5, 0}).Bytes()},
    };
    for (const Row& row : rows) {
        // Each row needs its own font, because a range that has failed stays failed.
        HGrFont font = Font(8, 16);
        const std::u16string path = row.exists ? WriteFile("bad.fnt", row.bytes) : Wide(m_dir + "/none.fnt");
        // The end of the range is exclusive: 0x100 to 0x102 holds two characters, so a file of
        // three glyphs has one too many.
        GrFontAddFileRange(font, 0x100, 0x102, path.c_str());
        Errors();
        EXPECT_EQ(Width(font, u"\u0100\u0101", 16), 8.0f) << row.what;  // two spaces of 4
        EXPECT_EQ(Width(font, u"\u0101", 16), 4.0f) << row.what;
        // Read after both measurements, so a second attempt to load the file would show up as a
        // second error.
        EXPECT_EQ(Errors(), (std::vector<std::u16string>{u"Failed to load font range 0x100 - 0x102"})) << row.what;
        EXPECT_EQ(RangeState(font, 0), GR_FONT_RANGE_FAILED) << row.what;
    }
}

TEST_F(GrFontTest, IdleFileRangesUnloadAndLoadAgain) {
    HGrFont font = Font(8, 16);
    const std::vector<uint8_t> glyph = GlyphFromRows(2, {"###", "#.#"});
    GrFontAddFileRange(font, '0', '1', WriteFile("digit.fnt", glyph).c_str());
    // Adding the range only records the file; the first measurement loads it.
    EXPECT_EQ(RangeState(font, 0), GR_FONT_RANGE_FILE);
    EXPECT_EQ(Width(font, u"0", 16), 3.0f);
    EXPECT_EQ(RangeState(font, 0), GR_FONT_RANGE_LOADED);
    struct Row {
        u32 frameEnd;
        u32 state;
    } rows[] = {{1000 + 300000, GR_FONT_RANGE_LOADED}, {1000 + 300001, GR_FONT_RANGE_UNLOADED}};
    for (const Row& row : rows) {
        s_fontNow = row.frameEnd;
        // The end of the frame takes the time that idleness is measured against, so it has to come
        // between moving the clock and unloading. Last used at 1000, the range survives a gap of
        // exactly 300000 and goes at 300001.
        GrFontEndFrame();
        GrFontUnloadIdleRanges();
        EXPECT_EQ(RangeState(font, 0), row.state) << row.frameEnd;
    }
    EXPECT_EQ(Width(font, u"0", 16), 3.0f);
    EXPECT_EQ(RangeState(font, 0), GR_FONT_RANGE_LOADED);
    // Used after the last frame end: not idle, whatever the wrapping difference says.
    s_fontNow = 0xFFFFFF00;
    GrFontEndFrame();
    s_fontNow = 0x100;
    Width(font, u"0", 16);
    // In 32 bits, 0xFFFFFF00 - 0x100 is 0xFFFFFE00, far above 300000, so a plain difference would
    // take the range just used for an idle one.
    GrFontUnloadIdleRanges();
    EXPECT_EQ(RangeState(font, 0), GR_FONT_RANGE_LOADED);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(GrFontTest, TheBuiltInFontHasEveryPrintableAsciiCharacter) {
    HGrFont font = Default();
    u32 size[2];
    GrFontGetSize(font, size);
    EXPECT_EQ(size[0], 18u);
    EXPECT_EQ(size[1], 21u);
    CIGrFont* f = IGrFontFromHandle(font);
    for (u32 ch = 33; ch <= 126; ++ch) {
        const GrGlyph* glyph = IGrFontFindGlyph(f, ch);
        ASSERT_NE(glyph, nullptr) << ch;
        FntRle rle;
        // Decoding the stream's header gives the ink box, which must lie inside the 18 x 21 cell.
        rle.Begin(IGrFontGlyphStream(f, glyph));
        EXPECT_LE(rle.m_width, 18u) << ch;
        EXPECT_LE(rle.m_top + rle.m_height, 21u) << ch;
    }
    EXPECT_EQ(IGrFontFindGlyph(f, 127), nullptr);
    // A space has no glyph; its advance comes from the font's settings.
    EXPECT_EQ(IGrFontFindGlyph(f, 32), nullptr);
    EXPECT_GT(Width(font, u"WWW", 21), Width(font, u"iii", 21));
}

TEST_F(GrFontTest, BusyFramesAccumulateOnlyAfterTheFirst) {
    u32 streak, accumulated, sheets;
    // Runs one whole frame: counts the models, moves the clock by 16, ends the frame and reads the
    // counters back.
    auto frame = [&](u32 models) {
        for (u32 i = 0; i < models; ++i)
            IGrFontCountBuiltModel();
        s_fontNow += 16;
        GrFontEndFrame();
        GrFontGetBusyForTest(&streak, &accumulated, &sheets);
    };
    // The counters belong to no font and may carry over from earlier tests, so two empty frames
    // settle them first.
    frame(0);
    frame(0);
    ASSERT_EQ(accumulated, 0u);
    frame(51);
    EXPECT_EQ(streak, 1u);
    EXPECT_EQ(accumulated, 0u);  // the first busy frame adds nothing
    frame(51);
    EXPECT_EQ(streak, 2u);
    EXPECT_EQ(accumulated, 50u);  // its count, less one for the frame
    u32 frames = 2;
    // The count grows by 50 a frame, from 50 at frame 2 to 750 at frame 16, and frame 17 empties
    // it, which ends the loop. The cap of 100 stops the test if that never happens.
    while (accumulated && frames < 100) {
        frame(51);
        ++frames;
    }
    EXPECT_EQ(frames, 17u);  // 750 + 51 reaches 800: the warning empties the count
    frame(50);               // not busy: the streak shrinks, the count is added
    // One calm frame takes the streak from 17 to 16 instead of starting it again.
    EXPECT_EQ(streak, 16u);
    EXPECT_EQ(accumulated, 49u);
    s_fontNow += 200;            // a quiet gap forgets the count
    GrFontEndFrame();
    GrFontGetBusyForTest(&streak, &accumulated, &sheets);
    EXPECT_EQ(accumulated, 0u);
}

}  // namespace
