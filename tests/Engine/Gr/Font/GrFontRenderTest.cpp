// Lines rendered into pages. Glyphs draw from decoded images, made on a glyph's first draw, used
// by later draws, freed when the range unloads and made again after it loads; drawing from them
// gives the pages drawing from the streams gives, at every clipping and whether a range's images
// have room for all, some or none of its glyphs. Bands are drawn from the measured layout, or
// laid out again when a range loaded while measuring, alike. Pages are zero where no band falls.
#include "Engine/Gr/Font/GrFontPriv.h"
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

u32 s_renderNow;
u32 RenderClock() {
    return s_renderNow;
}

using Pages = std::vector<std::vector<u16>>;

class GrFontRenderTest : public testing::Test {
protected:
    void SetUp() override {
        m_dir = testing::TempDir() + "grfont_render_" + std::to_string(getpid());
        fs::create_directories(m_dir);
        s_renderNow = 1000;
        GrFontSetClockForTest(RenderClock);
    }
    void TearDown() override {
        for (HGrFont font : m_fonts)
            HandleClose(font);
        IGrFontSetImageLimitForTest(GR_FONT_RANGE_IMAGE_BYTES);
        GrFontSetClockForTest(nullptr);
        fs::remove_all(m_dir);
    }

    CIGrFont* Keep(HGrFont font) {
        m_fonts.push_back(font);
        return IGrFontFromHandle(font);
    }
    // The built-in font (level runs) with two-level glyphs from 0x100 on.
    CIGrFont* Mixed() {
        CIGrFont* font = Keep(GrFontCreateDefault());
        std::vector<uint8_t> data = GlyphFromRows(3, {"#....#", ".####.", "#.##.#", "######"});
        const std::vector<uint8_t> second = GlyphFromRows(0, {"..##..", "......", "##..##"});
        data.insert(data.end(), second.begin(), second.end());
        IGrFontAddMemoryRange(font, 0x100, data.data(), (u32)data.size());
        return font;
    }
    std::u16string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(m_dir + "/" + name, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return Wide(m_dir + "/" + name);
    }
    static void Render(CIGrFont* font, const std::u16string& text, float height, const float clip[4], GrFontRender* out,
                       u32 flags = 0) {
        const float origin[3] = {0, 0, 0};
        IGrFontRender(font, text.c_str(), (u32)text.size(), height, origin, clip, 0xFFC08040, flags, out);
    }
    static Pages Render(CIGrFont* font, const std::u16string& text, float height, const float clip[4], u32 flags = 0) {
        GrFontRender render;
        Render(font, text, height, clip, &render, flags);
        Pages pages;
        for (u32 p = 0; p < render.pages.Count(); ++p) {
            const u16* bits = static_cast<u16* const*>(render.pages[p])[0];
            pages.emplace_back(bits, bits + (size_t)render.pageDims[2 * p] * render.pageDims[2 * p + 1]);
        }
        return pages;
    }

    std::string          m_dir;
    std::vector<HGrFont> m_fonts;
};

const float RENDER_ANYWHERE[4] = {-1e6f, -1e6f, 1e6f, 1e6f};

TEST_F(GrFontRenderTest, ImagesAreMadeOnFirstDrawUsedAfterAndMadeAgainAfterUnloading) {
    const u32 size[2] = {8, 16};
    const HGrFont handle = GrFontCreate(0, size);
    CIGrFont*     font   = Keep(handle);
    std::vector<uint8_t> data = GlyphFromRows(2, {"###", "#.#", "###"});  // '0'
    for (const std::vector<uint8_t>& glyph : {GlyphFromRows(0, {".#.", "##.", ".#.", "###"}),  // '1'
                                               GlyphFromRows(5, {"#################", "#...............#"})})  // '2'
        data.insert(data.end(), glyph.begin(), glyph.end());
    GrFontAddFileRange(handle, '0', '3', WriteFile("digits.fnt", data).c_str());
    const GrFontRange* range = font->m_ranges[0];
    const u32 wanted = 8 * 3 + 8 * 4 + 24 * 2;  // every glyph drawn, rows of whole 8-byte blocks
    const Pages first = Render(font, u"0 12 10", 16, RENDER_ANYWHERE);
    ASSERT_EQ(range->state, GR_FONT_RANGE_LOADED);
    EXPECT_EQ(range->images.Count(), wanted);
    const u8* images = range->images.Ptr();
    EXPECT_EQ(Render(font, u"0 12 10", 16, RENDER_ANYWHERE), first);
    EXPECT_EQ(range->images.Ptr(), images);  // used, not made again
    EXPECT_EQ(range->images.Count(), wanted);
    s_renderNow += GR_FONT_IDLE_UNLOAD_MS + 1;
    GrFontEndFrame();
    GrFontUnloadIdleRanges();
    ASSERT_EQ(range->state, GR_FONT_RANGE_UNLOADED);
    EXPECT_EQ(range->images.Ptr(), nullptr);
    EXPECT_EQ(range->images.Count(), 0u);
    EXPECT_EQ(Render(font, u"0 12 10", 16, RENDER_ANYWHERE), first);
    EXPECT_EQ(range->state, GR_FONT_RANGE_LOADED);
    EXPECT_EQ(range->images.Count(), wanted);
}

TEST_F(GrFontRenderTest, ImagesDrawAsTheStreamsAtEveryClipping) {
    // Three bands (glyphs straddle their edges), cut on each side, at the font's height and
    // scaled; the pages drawn from the streams (no room for images) are the reference.
    const std::u16string text = u"Quick \u0100brown fox, 0123456789 \u0101jumps over {lazy} dogs! Wij_gQ";
    struct Clip {
        const char* what;
        float       height;
        float       rect[4];
    } clips[] = {
        {"whole", 21, {-1e6f, -1e6f, 1e6f, 1e6f}},
        {"left", 21, {100.5f, -1e6f, 1e6f, 1e6f}},
        {"right", 21, {-1e6f, -1e6f, 300.5f, 1e6f}},
        {"bottom", 21, {-1e6f, 5, 1e6f, 1e6f}},
        {"top", 21, {-1e6f, -1e6f, 1e6f, 14}},
        {"every side", 21, {37.5f, 3, 411, 17}},
        {"scaled", 33, {50, 4, 600, 30}},
    };
    IGrFontSetImageLimitForTest(0);
    CIGrFont* streams = Mixed();
    std::vector<Pages> want;
    for (const Clip& clip : clips) {
        want.push_back(Render(streams, text, clip.height, clip.rect));
        ASSERT_FALSE(want.back().empty()) << clip.what;
    }
    for (const GrFontRange* range : streams->m_ranges)
        EXPECT_EQ(range->images.Count(), 0u);
    // Room for every image, for three of the built-in font's glyphs (24 x 21 bytes and less),
    // and none.
    for (const u32 limit : {GR_FONT_RANGE_IMAGE_BYTES, 3u * 24 * 21, 0u}) {
        IGrFontSetImageLimitForTest(limit);
        CIGrFont* font = Mixed();
        for (u32 pass = 0; pass < 2; ++pass)  // making the images, then using them
            for (size_t c = 0; c < std::size(clips); ++c)
                EXPECT_EQ(Render(font, text, clips[c].height, clips[c].rect), want[c]) << clips[c].what << ", limit " << limit;
        for (const GrFontRange* range : font->m_ranges) {
            EXPECT_LE(range->images.Count(), limit);
            if (limit) {
                EXPECT_GT(range->images.Count(), 0u);
            }
        }
    }
}

TEST_F(GrFontRenderTest, BandsDrawTheSameFromTheMeasuredLayoutAsLaidOutAgain) {
    // The first render of a line loads its file range while measuring, so its bands lay the line
    // out again; later renders draw from the measured layout.
    // A glyph filling the built-in font's 18 x 21 cell with diagonal stripes: a band that
    // resumes one character too late or too early loses ink or moves it.
    std::vector<std::string> cell(21, std::string(18, '.'));
    for (u32 r = 0; r < 21; ++r)
        for (u32 c = 0; c < 18; ++c)
            cell[r][c] = (r + c) % 3 ? '#' : '.';
    std::vector<uint8_t> data = GlyphFromRows(0, cell);
    const std::vector<uint8_t> second = GlyphFromRows(0, {"..#..", ".###.", "#####", "..#..", "..#.."});
    data.insert(data.end(), second.begin(), second.end());
    const std::u16string path  = WriteFile("shapes.fnt", data);
    const std::u16string text  = u"Wide _bands \u0100 of text_ cross 0123456789 \u0101 edges, _Mnemonics__ and all: \u0100\u0101!";
    const std::u16string cells = std::u16string(40, u'\u0100');
    struct Row {
        const char*           what;
        const std::u16string& text;
        u32                   flags;
        float                 height;
        float                 clip[4];
    } rows[] = {
        {"plain", text, 0, 21, {-1e6f, -1e6f, 1e6f, 1e6f}},
        {"mnemonics", text, GR_FONT_MNEMONIC, 21, {-1e6f, -1e6f, 1e6f, 1e6f}},
        {"lines, clipped", text, GR_FONT_UNDERLINE | GR_FONT_STRIKEOUT, 21, {60.5f, 2, 500, 18}},
        {"bold mnemonics, scaled and clipped", text, GR_FONT_BOLD | GR_FONT_MNEMONIC, 30, {90, -1e6f, 700, 1e6f}},
        {"full cells", cells, 0, 21, {-1e6f, -1e6f, 1e6f, 1e6f}},
    };
    for (const Row& row : rows) {
        const HGrFont handle = GrFontCreateDefault();
        CIGrFont*     font   = Keep(handle);
        GrFontAddFileRange(handle, 0x100, 0x102, path.c_str());
        const Pages laidOutAgain = Render(font, row.text, row.height, row.clip, row.flags);
        ASSERT_EQ(font->m_ranges[1]->state, GR_FONT_RANGE_LOADED) << row.what;
        ASSERT_GT(laidOutAgain.size(), 0u) << row.what;
        EXPECT_EQ(Render(font, row.text, row.height, row.clip, row.flags), laidOutAgain) << row.what;
    }
}

TEST_F(GrFontRenderTest, AMeasuredLayoutIsStaleWhenARangeLoadedOnTheWay) {
    const HGrFont handle = GrFontCreateDefault();
    CIGrFont*     font   = Keep(handle);
    GrFontAddFileRange(handle, 0x100, 0x101, WriteFile("one.fnt", GlyphFromRows(0, {"##", "##"})).c_str());
    const std::u16string text = u"_ab \u0100_c";
    struct Row {
        const char*      what;
        bool             valid;
        u32              flags;
        std::vector<u32> marked;  // placed characters after a marker
    } rows[] = {
        {"loading", false, 0, {0, 0, 0, 0, 0, 0, 0}},
        {"loaded", true, 0, {0, 0, 0, 0, 0, 0, 0}},
        {"loaded, with mnemonics", true, GR_FONT_MNEMONIC, {1, 0, 0, 0, 1}},
    };
    for (const Row& row : rows) {
        GrFontPlacedLine line;
        u32 chars = 0;
        const u32 width = IGrFontMeasure(font, text.c_str(), (u32)text.size(), 0xFFFFFFFF, row.flags, &chars, &line);
        EXPECT_EQ(line.valid, row.valid) << row.what;
        EXPECT_EQ(chars, text.size()) << row.what;
        ASSERT_EQ(line.steps.Count(), row.marked.size()) << row.what;
        for (u32 i = 0; i < line.steps.Count(); ++i)
            EXPECT_EQ(line.steps[i].marked, row.marked[i]) << row.what << ", " << i;
        EXPECT_EQ(line.steps[line.steps.Count() - 1].glyph, IGrFontFindGlyph(font, 'c')) << row.what;
        EXPECT_LT(line.steps[line.steps.Count() - 1].x, width) << row.what;
    }
}

TEST_F(GrFontRenderTest, PagesAreZeroWhereNoBandFalls) {
    const u32 size[2] = {10, 4};
    CIGrFont* small   = Keep(GrFontCreate(0, size));
    const std::vector<uint8_t> block = GlyphFromRows(0, {"##########", "#........#", "#........#", "##########"});
    IGrFontAddMemoryRange(small, 'o', block.data(), (u32)block.size());
    CIGrFont* builtIn = Keep(GrFontCreateDefault());
    struct Row {
        const char*    what;
        CIGrFont*      font;
        std::u16string text;
        float          height;
        u32            bands;
    } rows[] = {
        {"a band narrower than its page", builtIn, u"i", 21, 1},
        {"a page taller than its band", small, u"oooooooooo", 4, 1},
        {"three bands on a page, the last one narrower", builtIn, u"01234567890123456789012345678901234567890123456789", 21, 3},
        {"two pages, the last band narrower", builtIn, std::u16string(215, u'8'), 21, 10},
    };
    for (const Row& row : rows) {
        GrFontRender render;
        Render(row.font, row.text, row.height, RENDER_ANYWHERE, &render);
        ASSERT_EQ(render.drawn.Count(), row.bands) << row.what;
        std::vector<std::vector<bool>> covered(render.pages.Count());
        for (u32 p = 0; p < render.pages.Count(); ++p)
            covered[p].assign((size_t)render.pageDims[2 * p] * render.pageDims[2 * p + 1], false);
        for (u32 i = 0; i < render.drawn.Count(); ++i) {
            const GrFontDrawnBand& band = render.drawn[i];
            u32 dims[2];
            ASSERT_TRUE(render.bands.Get(i, dims, nullptr, nullptr));
            const u32 width = render.pageDims[2 * band.page];
            for (u32 y = 0; y < dims[1]; ++y)
                for (u32 x = 0; x < dims[0]; ++x)
                    covered[band.page][(size_t)(band.offset[1] + y) * width + band.offset[0] + x] = true;
        }
        u32 uncovered = 0;
        for (u32 p = 0; p < render.pages.Count(); ++p) {
            const u16* bits = static_cast<u16* const*>(render.pages[p])[0];
            for (size_t t = 0; t < covered[p].size(); ++t) {
                if (covered[p][t])
                    continue;
                ++uncovered;
                ASSERT_EQ(bits[t], 0u) << row.what << ": page " << p << ", texel " << t;
            }
        }
        EXPECT_GT(uncovered, 0u) << row.what;
    }
}

}  // namespace

namespace {

// Every column of every band against the line drawn whole from its measured places: each glyph's
// ink at its x, a marked glyph underlined over its image width, and the underline and strikeout
// from the band's first column to min(band width, clip right), or in the first band (one column
// left of the text) to its last drawn column; the underline on the text's last row, the
// strikeout half way down its visible rows, also when its top is clipped. Glyphs cross band 0's
// right edge (254) as the rows say: a solid glyph wider than its cell, a top-half glyph under
// which the next one interlocks (both placed before the edge), a marked glyph. A band draws
// every glyph whose image reaches into it and the next band starts at the first glyph that
// reaches past its left edge, so no column of a crossing glyph is lost, from the text laid out
// again or from the measured places.
TEST_F(GrFontRenderTest, BandsKeepTheColumnsOfGlyphsCrossingTheirEdgeAndLineFromTheirFirstColumn) {
    const u32 size[2] = {4, 4};
    CIGrFont* font    = Keep(GrFontCreate(0, size));
    const std::vector<std::vector<std::string>> shapes = {
        std::vector<std::string>(4, std::string(13, '#')),                                     // 'w'
        {"#", "#", "#", "#"},                                                                  // 'x'
        {std::string(13, '#'), std::string(13, '#'), std::string(13, '.'), std::string(13, '.')},  // 'y'
        {std::string(12, '.'), std::string(12, '.'), std::string(12, '#'), std::string(12, '#')},  // 'z'
    };
    std::vector<uint8_t> glyphs;
    for (const auto& rows : shapes) {
        const std::vector<uint8_t> g = GlyphFromRows(0, rows);
        glyphs.insert(glyphs.end(), g.begin(), g.end());
    }
    IGrFontAddMemoryRange(font, 'w', glyphs.data(), (u32)glyphs.size());
    const i32 edge = 254;  // band 1's first column in the text
    auto Repeat = [](const std::u16string& part, u32 n) {
        std::u16string out;
        for (u32 i = 0; i < n; ++i)
            out += part;
        return out;
    };
    auto width = [&](char16_t ch) { return (u32)shapes[ch - u'w'][0].size(); };
    struct Row {
        const char*     what;
        std::u16string  body;  // after a run of thin glyphs
        u32             flags;
        // Whether the places cross the edge as the row means to.
        bool (*crosses)(const GrFontPlacedLine& line, const std::u16string& placedChars);
        float maxY;  // the clip's top edge: at 3 the text's top row is hidden
    } rows[] = {
        {"a glyph wider than its cell", std::u16string(30, u'w'), 0,
         [](const GrFontPlacedLine& l, const std::u16string& c) {
             for (u32 i = 0; i < l.steps.Count(); ++i)
                 if (c[i] == u'w' && (i32)l.steps[i].x + 4 <= edge && (i32)l.steps[i].x + 13 > edge)
                     return true;
             return false;
         },
         1e6f},
        {"lined", std::u16string(30, u'w'), GR_FONT_UNDERLINE | GR_FONT_STRIKEOUT,
         [](const GrFontPlacedLine& l, const std::u16string& c) {
             for (u32 i = 0; i < l.steps.Count(); ++i)
                 if (c[i] == u'w' && (i32)l.steps[i].x + 4 <= edge && (i32)l.steps[i].x + 13 > edge)
                     return true;
             return false;
         },
         1e6f},
        {"interlocked glyphs", Repeat(u"yz", 24), 0,
         [](const GrFontPlacedLine& l, const std::u16string& c) {
             for (u32 i = 0; i + 1 < l.steps.Count(); ++i)
                 if (c[i] == u'y' && (i32)l.steps[i].x + 13 > edge + 1 && (i32)l.steps[i + 1].x <= edge)
                     return true;
             return false;
         },
         1e6f},
        {"lined over top halves", Repeat(u"y", 26), GR_FONT_UNDERLINE | GR_FONT_STRIKEOUT,
         [](const GrFontPlacedLine& l, const std::u16string& c) {
             for (u32 i = 0; i < l.steps.Count(); ++i)
                 if ((i32)l.steps[i].x <= edge && (i32)l.steps[i].x + 13 > edge + 1)
                     return true;
             return false;
         },
         1e6f},
        {"lined, the top row clipped", Repeat(u"y", 26), GR_FONT_UNDERLINE | GR_FONT_STRIKEOUT,
         [](const GrFontPlacedLine& l, const std::u16string& c) {
             for (u32 i = 0; i < l.steps.Count(); ++i)
                 if ((i32)l.steps[i].x <= edge && (i32)l.steps[i].x + 13 > edge + 1)
                     return true;
             return false;
         },
         3.0f},
        {"a marked glyph", Repeat(u"y", 17) + u"_" + Repeat(u"y", 9), GR_FONT_MNEMONIC,
         [](const GrFontPlacedLine& l, const std::u16string& c) {
             for (u32 i = 0; i < l.steps.Count(); ++i)
                 if (l.steps[i].marked && (i32)l.steps[i].x < edge && (i32)l.steps[i].x + 13 > edge + 1)
                     return true;
             return false;
         },
         1e6f},
    };
    for (const Row& row : rows) {
        for (const bool placed : {false, true}) {
            // As many thin glyphs first as it takes to put the row's glyphs across the edge.
            std::u16string   text, chars;
            GrFontPlacedLine line;
            u32              total = 0;
            bool             found = false;
            for (u32 thin = 0; thin < 20 && !found; ++thin) {
                text  = std::u16string(thin, u'x') + row.body;
                chars = text;
                std::erase(chars, u'_');
                u32 fit = 0;
                total   = IGrFontMeasure(font, text.c_str(), (u32)text.size(), 0xFFFFFFFF, row.flags, &fit, &line);
                found   = line.steps.Count() == chars.size() && row.crosses(line, chars);
            }
            ASSERT_TRUE(found) << row.what;
            ASSERT_TRUE(line.valid) << row.what;
            ASSERT_GT(total, 300u) << row.what;
            // The line drawn whole, 4 rows of total columns.
            std::vector<u8> whole(4 * (size_t)total, 0);
            std::vector<std::pair<i32, i32>> marks;  // text columns [from, to) of marked glyphs
            for (u32 i = 0; i < line.steps.Count(); ++i) {
                const auto& shape = shapes[chars[i] - u'w'];
                const u32   x     = line.steps[i].x;
                for (u32 y = 0; y < 4; ++y)
                    for (u32 c = 0; c < shape[y].size() && x + c < total; ++c)
                        if (shape[y][c] == '#')
                            whole[y * (size_t)total + x + c] = 255;
                if (line.steps[i].marked)
                    marks.push_back({(i32)x, (i32)(x + width(chars[i]))});
            }
            ASSERT_EQ(marks.empty(), !(row.flags & GR_FONT_MNEMONIC)) << row.what;
            FntBand     bands;
            const float origin[2]   = {0, 0};
            const u32   textSize[2] = {total, 4};
            const float clipRect[4] = {-1e6f, -1e6f, 1e6f, row.maxY};
            bands.Init(4.0f, origin, clipRect, textSize);
            GrFontBandState state{text.c_str(), {}};
            u32             next = 0;
            i32             top = 256, bottom = 0;
            u32             dims[2], count = 0;
            for (u32 i = 0;; ++i, ++count) {
                const bool drawn =
                    placed ? IGrFontDrawPlacedBand(font, &bands, i, dims, line, &next, row.flags, &top, &bottom)
                           : IGrFontDrawBand(font, &bands, i, dims, text.c_str() + text.size(), &state, row.flags,
                                             &top, &bottom);
                if (!drawn)
                    break;
                FntBandClip clip;
                bands.Get(i, nullptr, &clip, nullptr);
                const i32 w       = std::min<i32>((i32)dims[0], clip.right - clip.left);
                const i32 lineEnd = clip.left < 0 ? w : std::min<i32>((i32)dims[0], clip.right);
                // Band row y shows text row clip.top + y; the lines lie on the text's last row
                // and half way down its visible rows.
                const i32 textRows = 4, underline = textRows - 1 - clip.top, strikeout = (textRows - clip.top) / 2;
                for (i32 y = 0; y < (i32)dims[1]; ++y)
                    for (i32 col = 0; col < (i32)dims[0]; ++col) {
                        const i32 tx    = clip.left + col, ty = clip.top + y;
                        bool      lined = col < lineEnd && (((row.flags & GR_FONT_UNDERLINE) && y == underline) ||
                                                       ((row.flags & GR_FONT_STRIKEOUT) && y == strikeout));
                        if (row.flags & GR_FONT_MNEMONIC)
                            for (const auto& [from, to] : marks)
                                lined |= y == underline && col < lineEnd && tx >= from && tx < to;
                        const bool inked = col < w && ty < textRows && tx >= 0 && tx < (i32)total &&
                                           whole[(size_t)ty * total + (u32)tx];
                        ASSERT_EQ(bands.m_levels[0][(size_t)y * dims[0] + (u32)col], lined || inked ? 255 : 0)
                            << row.what << (placed ? " (placed)" : "") << ": band " << i << ", column " << col
                            << " (text " << tx << "), row " << y;
                    }
            }
            EXPECT_EQ(count, 2u) << row.what;
        }
    }
}

}  // namespace
