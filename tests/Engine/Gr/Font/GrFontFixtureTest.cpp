// Fonts against an independent encoder: glyph_fixtures.py renders DejaVu Sans with PIL's FreeType
// and writes range files of all three stream types. Every decoded glyph equals the bitmap the
// encoder meant (thresholded or quantised), measuring equals the bitmap widths plus the gaps, and
// a line crossing a band boundary draws as the bitmaps side by side.
#include "Engine/Gr/Font/GrFontPriv.h"

#include "Support/TempDir.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vytest;

// A bitmap as the encoder printed it: pixels holds w * h bytes row by row, and top counts the
// blank rows above the first of them.
struct Glyph {
    u32             top, w, h;
    std::vector<u8> pixels;
};

// SetUp runs the encoder afresh for each test, filling m_dir with range files and m_glyphs with
// the bitmaps expected from them.
class GrFontFixtureTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side from writing into, or removing,
        // each other's files.
        m_dir = testing::TempDir() + "grfont_fixture_" + std::to_string(getpid());
        fs::create_directories(m_dir);
        const std::string command =
            "/usr/bin/python3 -I '" VY_GR_TEST_DIR "/glyph_fixtures.py' '" + m_dir + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        // A glyph's whole line must fit, at two hex digits a pixel; fgets would return the rest of
        // a longer one as a new record.
        char line[8192];
        while (fgets(line, sizeof(line), pipe)) {
            std::istringstream in(line);
            std::string first;
            in >> first;
            // The cell line carries the line height; the others read type, character, top, width,
            // height, pixels in hex.
            if (first == "cell") {
                in >> m_cellHeight;
                continue;
            }
            u32 type = std::stoul(first), ch;
            Glyph g;
            std::string hex;
            in >> ch >> g.top >> g.w >> g.h >> hex;
            // Two digits make a byte, so "00ff80" gives 0, 255, 128. An empty bitmap leaves hex
            // empty, and i + 1 keeps the unsigned test from wrapping.
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                g.pixels.push_back((u8)std::stoul(hex.substr(i, 2), nullptr, 16));
            m_glyphs[type][ch] = g;
        }
        // pclose waits for the script to exit, so the range files are complete before a test opens
        // them.
        ASSERT_EQ(pclose(pipe), 0);
        ASSERT_EQ(m_glyphs.size(), 3u);
    }
    void TearDown() override {
        for (HGrFont font : m_fonts)
            HandleClose(font);
        fs::remove_all(m_dir);
    }

    // The fixture keeps the handle and closes it in TearDown, so tests must not close it.
    HGrFont Font(u32 type) {
        const u32 size[2] = {18, m_cellHeight};
        HGrFont font = GrFontCreate(0, size);
        m_fonts.push_back(font);
        const std::u16string path = Wide(m_dir + "/range-" + std::to_string(type) + ".bin");
        // The end is exclusive: '!' (33) to '@' (64). The space lies outside the range.
        GrFontAddFileRange(font, 33, 65, path.c_str());
        return font;
    }

    std::string                        m_dir;
    u32                                m_cellHeight = 0;
    std::map<u32, std::map<u32, Glyph>> m_glyphs;  // by type, then character
    std::vector<HGrFont>               m_fonts;
};

TEST_F(GrFontFixtureTest, DecodedGlyphsEqualTheEncodedBitmaps) {
    for (u32 type : {0u, 15u, 1u}) {
        HGrFont   font = Font(type);
        CIGrFont* f    = IGrFontFromHandle(font);
        for (const auto& [ch, want] : m_glyphs[type]) {
            const GrGlyph* glyph = IGrFontFindGlyph(f, ch);
            ASSERT_NE(glyph, nullptr) << type << " " << ch;
            FntRle rle;
            rle.Begin(IGrFontGlyphStream(f, glyph));
            EXPECT_EQ(rle.m_rleType, type) << ch;
            // Sizes are asserted before the pixels are read, since the loop below pulls want.w *
            // want.h pixels from the stream.
            ASSERT_EQ(rle.m_top, want.top) << type << " " << ch;
            ASSERT_EQ(rle.m_width, want.w) << type << " " << ch;
            ASSERT_EQ(rle.m_height, want.h) << type << " " << ch;
            std::vector<u8> got;
            for (u32 i = 0; i < want.w * want.h; ++i)
                got.push_back((u8)rle.NextPixel());
            EXPECT_EQ(got, want.pixels) << type << " " << ch;
        }
    }
}

TEST_F(GrFontFixtureTest, DigitsAndPunctuationMeasureAsTheirBitmapWidths) {
    HGrFont font = Font(1);
    const float h = (float)m_cellHeight;
    // A quarter of the cell height, rounded up: 21 rows give 24 / 4 = 6 columns.
    const u32 space = (m_cellHeight + 3) / 4;
    struct Row {
        std::u16string text;
        u32            flags;
    } rows[] = {
        {u"0123456789", 0}, {u"3.14", 0}, {u"(1+2)*3=9", 0}, {u"12 34", 0}, {u"!?", 0}, {u"0123456789", GR_FONT_BOLD},
        {u"1  2", GR_FONT_BOLD},
    };
    for (const Row& row : rows) {
        u32 want = 0;
        // Bold widens each glyph by one column but not the spaces: "1  2" in bold is both widths
        // plus 2, plus two spaces.
        for (char16_t c : row.text)
            want += c == u' ' ? space : m_glyphs[1][c].w + ((row.flags & GR_FONT_BOLD) ? 1 : 0);
        float width = 0;
        GrFontMeasureText(font, row.text.c_str(), (u32)row.text.size(), 1e9f, h, row.flags, nullptr, &width);
        // Exact comparison holds because the widths are small whole numbers, which a float
        // represents exactly.
        EXPECT_EQ(width, (float)want) << std::string(row.text.begin(), row.text.end()) << " flags " << row.flags;
    }
}

TEST_F(GrFontFixtureTest, ALineAcrossBandsDrawsTheBitmapsSideBySide) {
    HGrFont   font = Font(1);
    CIGrFont* f    = IGrFontFromHandle(font);
    std::u16string text;
    for (u32 i = 0; i < 3; ++i)
        text += u"0123456789:;";
    const u32 height = m_cellHeight;
    float width = 0;
    GrFontMeasureText(font, text.c_str(), (u32)text.size(), 1e9f, (float)height, 0, nullptr, &width);
    const u32 total = (u32)width;
    ASSERT_GT(total, 300u);  // crosses column 255: two bands at least
    // The expected line: each bitmap at the sum of the widths before it.
    std::vector<u8> want((size_t)total * height, 0);
    u32 x = 0;
    for (char16_t c : text) {
        const Glyph& g = m_glyphs[1][c];
        for (u32 r = 0; r < g.h; ++r)
            for (u32 col = 0; col < g.w; ++col)
                want[(size_t)(g.top + r) * total + x + col] = std::max(want[(size_t)(g.top + r) * total + x + col], g.pixels[r * g.w + col]);
        x += g.w;
    }
    FntBand bands;
    const float origin[2] = {0, 0};
    const float clip[4]   = {-1e6f, -1e6f, 1e6f, 1e6f};
    const u32   size[2]   = {total, height};
    bands.Init((float)height, origin, clip, size);
    std::vector<u8> got((size_t)total * height, 0);
    // One state serves every call, carrying the place in the text from band to band, so the bands
    // are drawn in order from 0.
    GrFontBandState state{text.c_str(), {}};
    // An inverted, empty row range to start from; drawing must bring it to 0 and height.
    i32 top = 256, bottom = 0;
    u32 drawn = 0, dims[2];
    for (u32 i = 0; IGrFontDrawBand(f, &bands, i, dims, text.c_str() + text.size(), &state, 0, &top, &bottom); ++i) {
        FntBandClip c;
        bands.Get(i, nullptr, &c, nullptr);
        // Band 0 begins one column left of the text, and the last band may run past its end; both
        // margins are skipped. Rows in m_levels are dims[0] apart.
        for (i32 tx = std::max(0, c.left); tx < c.right && tx < (i32)total; ++tx)
            for (u32 y = 0; y < height; ++y)
                got[(size_t)y * total + (u32)tx] = bands.m_levels[0][(size_t)y * dims[0] + (u32)(tx - c.left)];
        ++drawn;
    }
    // Neighbouring 256-column bands share a column, so n bands cover 255n + 1, and the text needs
    // total + 2 with its margins. A total of 509 takes (509 + 255) / 255 = 2 bands, 510 takes 3.
    EXPECT_EQ(drawn, (total + 255) / 255);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(bottom, (i32)height);
    for (u32 y = 0; y < height; ++y)
        for (u32 tx = 0; tx < total; ++tx)
            ASSERT_EQ(got[(size_t)y * total + tx], want[(size_t)y * total + tx]) << tx << "," << y;
}

}  // namespace
