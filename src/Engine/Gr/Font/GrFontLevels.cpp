// Font levels: the zero, low, ink and high coverage levels derived from the glyphs' coverage
// histograms, and the ink profiles of the glyphs that measuring closes letters up with.
#include "Engine/Gr/Font/GrFontPriv.h"

#include "Base/Os/Err.h"

#include <algorithm>
#include <cstring>

namespace {

// Derives a font's coverage levels and what depends on them, in a fixed order: the ink level from
// a histogram of each range, the low and high levels on either side of it, the ink threshold, and
// last the glyph profiles measured with that threshold. These flags choose which values are
// derived; the others are taken from the font as they stand. IGrFontUpdateLevels drives it all and
// expects a font marked dirty.
constexpr u32 FLAG_ZERO_LEVEL   = 0x01;
constexpr u32 FLAG_LOW_LEVEL    = 0x02;
constexpr u32 FLAG_INK_LEVEL    = 0x04;
constexpr u32 FLAG_HIGH_LEVEL   = 0x08;
constexpr u32 FLAG_SPACING      = 0x10;
constexpr u32 FLAG_SPACE_WIDTH  = 0x20;

u32 Total(const u32 hist[256], u32 first, u32 last) {
    u32 total = 0;
    for (u32 v = first; v <= last; ++v)
        total += hist[v];
    return total;
}

// Ties go to the lowest value, since only a strictly larger count replaces the best.
u32 Mode(const u32 hist[256], u32 first, u32 last) {
    ASSERT_MSG(first <= last, "first <= last");
    u32 best = first;
    for (u32 v = first; v <= last; ++v)
        if (hist[v] > hist[best])
            best = v;
    return best;
}

u32 Percentile(const u32 hist[256], u32 first, u32 last, u32 p) {
    ASSERT_MSG(first <= last, "first <= last");
    const u32 total = Total(hist, first, last);
    // Dividing first keeps p * total within 32 bits for large totals. With counts 10, 30 and 60 at
    // values 1, 2 and 3, p = 50 starts at 50, drops to 40, then 10, and returns 3.
    u32 amount      = total >= 42949672 ? p * (total / 100) : p * total / 100;
    for (u32 v = first; v <= last; ++v) {
        if (amount < hist[v])
            return v;
        amount -= hist[v];
    }
    return last;
}

// Letters get a real profile; digits, punctuation and symbols keep their box.
bool IsProfiled(u32 ch) {
    return ch >= 65 && ch <= 383 && !(ch >= 91 && ch <= 96) && !(ch >= 123 && ch <= 191);
}

void Profile(const CIGrFont* font, GrGlyph* glyph) {
    FntRle rle;
    rle.Begin(IGrFontGlyphStream(font, glyph));
    GrGlyphProfile& p = glyph->profile;
    std::memset(&p, 0, sizeof(p));
    if (!IsProfiled(glyph->ch)) {
        for (u32 q = 0; q < 4; ++q)
            p.width[q] = rle.m_width;
        return;
    }
    p.profiled = 1;
    const u32 cell   = font->m_size[1];
    // Zero when the glyph reaches past the cell, where the subtraction would wrap. The span is
    // then the glyph's own bottom. For a cell of 32, top 8 and height 16, rows fall in quarters 1
    // and 2 only.
    const u32 bottom = cell > rle.m_top + rle.m_height ? cell - rle.m_top - rle.m_height : 0;
    const u32 span   = rle.m_top + rle.m_height + bottom;
    i32 lo[4] = {-1, -1, -1, -1}, hi[4] = {-1, -1, -1, -1};
    for (u32 row = 0; row < rle.m_height; ++row) {
        const u32 q = std::min(3u, 4 * (rle.m_top + row) / span);
        for (u32 col = 0; col < rle.m_width; ++col) {
            // The stream is read in sequence, so every pixel must be taken, even once the edges
            // are known.
            if (rle.NextPixel() >= font->m_threshold) {
                if (lo[q] < 0)
                    lo[q] = (i32)col;
                lo[q] = std::min(lo[q], (i32)col);
                hi[q] = std::max(hi[q], (i32)col);
            }
        }
    }
    for (u32 q = 0; q < 4; ++q) {
        // A quarter without ink keeps width 0, which the layout skips when placing the glyph.
        if (lo[q] >= 0) {
            p.left[q]  = (u32)lo[q];
            p.width[q] = (u32)(hi[q] - lo[q] + 1);
        }
    }
}

}  // namespace

void IGrFontUpdateLevels(CIGrFont* font) {
    ASSERT_MSG(font->m_dirty, "m_dirty");
    font->m_dirty = 0;
    // IGrFontMeasure compares this count to notice that the places it recorded are stale.
    ++font->m_levelUpdates;
    const u32 flags = font->m_flags;
    u8* level       = font->m_level;
    if (flags & (FLAG_ZERO_LEVEL | FLAG_LOW_LEVEL | FLAG_INK_LEVEL | FLAG_HIGH_LEVEL)) {
        // The ink level is lowered to a minimum over the ranges, the other two raised to a
        // maximum, hence the opposite starting values.
        if (flags & FLAG_INK_LEVEL)
            level[2] = 255;
        if (flags & FLAG_LOW_LEVEL)
            level[1] = 0;
        if (flags & FLAG_HIGH_LEVEL)
            level[3] = 0;
        // Ranges without glyphs (not loaded, failed) have nothing to say.
        TArray<u32> hists(4);
        hists.SetCount(font->m_ranges.Count() * 256);
        std::memset(hists.Ptr(), 0, hists.Bytes());
        for (u32 r = 0; r < font->m_ranges.Count(); ++r) {
            const GrFontRange* range = font->m_ranges[r];
            FntHistBuild(hists.At(r * 256), range->data.Ptr(), range->data.Ptr() + range->data.Count());
        }
        auto has = [&](u32 r, u32 first, u32 last) { return Total(hists.At(r * 256), first, last) != 0; };
        if (flags & FLAG_INK_LEVEL) {
            for (u32 r = 0; r < font->m_ranges.Count(); ++r) {
                if (!has(r, 1, 254))
                    continue;
                const u32 median = Percentile(hists.At(r * 256), 1, 254, 50);
                // The most frequent partial coverage from the median up, so faint edge values
                // below it cannot win.
                level[2]         = (u8)std::min<u32>(level[2], Mode(hists.At(r * 256), median, 254));
            }
        }
        if (flags & FLAG_ZERO_LEVEL)
            level[0] = 0;
        // A second loop, because the ink level must be final over all ranges before it splits the
        // histograms. The checks against 1 and 255 avoid empty intervals.
        for (u32 r = 0; r < font->m_ranges.Count(); ++r) {
            const u32* hist = hists.At(r * 256);
            if ((flags & FLAG_LOW_LEVEL) && level[2] > 1 && has(r, 1, level[2] - 1u))
                level[1] = (u8)std::max<u32>(level[1], Percentile(hist, 1, level[2] - 1u, 90));
            if ((flags & FLAG_HIGH_LEVEL) && level[2] < 255 && has(r, level[2] + 1u, 255))
                level[3] = (u8)std::max<u32>(level[3], Percentile(hist, level[2] + 1u, 255, 95));
        }
        hists.Free();
    }
    // Taken before the low level is raised to the zero level: levels 0 and 60 give 30.
    font->m_threshold = ((u32)level[1] + level[0]) / 2;
    level[1]          = std::max(level[0], level[1]);
    level[3]          = std::max(level[2], level[3]);
    for (GrFontRange* range : font->m_ranges)
        for (GrGlyph& glyph : range->glyphs)
            if (glyph.ch)
                Profile(font, &glyph);
    // Both divisions round up: a font 32 texels high gets spacing 2 and a space 8 wide.
    if (flags & FLAG_SPACING)
        font->m_spacing = (font->m_size[1] + 23) / 24;
    if (flags & FLAG_SPACE_WIDTH)
        font->m_spaceWidth = (font->m_size[1] + 3) / 4;
}
