// Laying out a line: glyphs placed by their ink profiles so that letters close up, measuring,
// and drawing the part of a line that falls into one band. All pen arithmetic is unsigned.
#include "Engine/Gr/Font/GrFontPriv.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The layout steps run twice for every character drawn (measuring, then the bands): they work
// on locals and are inlined into both loops.
[[gnu::always_inline]] inline void FontLayoutPlace(GrFontLayout* l, const GrGlyphProfile& p, u32 gap, u32 force) {
    if (!p.profiled && !force) {
        l->pen = gap + std::max(l->pen, l->edge[0]);
        return;
    }
    u32 pen = l->pen, right = 0;
    for (u32 q = 0; q < 4; ++q) {
        if (!p.width[q])
            continue;
        const u32 e = l->edge[q];
        pen         = std::max(pen, p.left[q] <= e ? e - p.left[q] : e);
        right       = std::max(right, p.left[q] + p.width[q]);
    }
    pen += gap;
    const u32 t = right / 3;
    for (u32 q = 0; q < 4; ++q)
        if (l->edge[q] >= t)
            pen = std::max(pen, l->edge[q] - t);
    l->pen = pen;
}

[[gnu::always_inline]] inline u32 Advance(GrFontLayout* l, const GrGlyphProfile& p, u32 gap) {
    const u32 pen = l->pen + gap;
    l->pen        = pen;
    if (!p.profiled) {
        const u32 result = std::max(l->edge[0] + gap, pen + p.width[0]);
        for (u32& e : l->edge)
            e = result;
        return result;
    }
    u32 result = pen;
    for (u32 q = 0; q < 4; ++q) {
        const u32 e = std::max(l->edge[q] + gap, pen + (p.width[q] ? p.left[q] + p.width[q] : 0));
        l->edge[q]  = e;
        result      = std::max(result, e);
    }
    return result;
}

u32 NoGlyph(GrFontLayout* l, u32 spaceWidth) {
    u32 result = l->pen;
    for (u32 e : l->edge)
        result = std::max(result, e);
    l->pen = result + spaceWidth;
    for (u32& e : l->edge)
        e = result + spaceWidth;
    return result;
}

[[gnu::always_inline]] inline GrFontStep LayoutStep(CIGrFont* font, GrFontLayout* l, u32 ch, u32 spacing, u32 flags) {
    GrFontStep step{};
    if ((flags & GR_FONT_MNEMONIC) && ch == '_' && !l->marker) {
        l->marker   = 1;
        step.marker = true;
        return step;
    }
    l->marker  = 0;
    step.glyph = IGrFontFindGlyph(font, ch);
    if (!step.glyph) {
        step.x      = NoGlyph(l, font->m_spaceWidth);
        step.extent = step.x + font->m_spaceWidth;
        l->previous = 1;
        return step;
    }
    const GrGlyphProfile& p = step.glyph->profile;
    if (!p.profiled || l->previous) {
        FontLayoutPlace(l, p, 0, l->previous);
        step.x      = l->pen;
        step.extent = Advance(l, p, p.profiled ? spacing : (flags & GR_FONT_BOLD) ? 1 : 0);
    } else {
        FontLayoutPlace(l, p, spacing, 0);
        step.x      = l->pen;
        step.extent = Advance(l, p, spacing);
    }
    l->previous = p.profiled;
    return step;
}

}  // namespace

void GrFontLayout::Reset(u32 at) {
    pen = at;
    for (u32& e : edge)
        e = at;
    previous = 1;
    marker   = 0;
}

GrFontStep IGrFontLayoutStep(CIGrFont* font, GrFontLayout* l, u32 ch, u32 spacing, u32 flags) {
    return LayoutStep(font, l, ch, spacing, flags);
}

u32 IGrFontMeasure(CIGrFont* font, const char16_t* text, u32 count, u32 maxTexels, u32 flags, u32* chars,
                   GrFontPlacedLine* placed) {
    CIGrFontUseScope use;
    IGrFontEnsureLevels(font);
    const u32 updates = font->m_levelUpdates;
    const u32 spacing = font->m_spacing + ((flags & GR_FONT_BOLD) ? 1 : 0);
    GrFontLayout layout;
    if (placed)
        placed->steps.Clear();
    u32 fit = 0, extent = 0;
    for (u32 i = 0; i < count && text[i]; ++i) {
        const u32        marked = layout.marker;
        const GrFontStep step   = LayoutStep(font, &layout, text[i], spacing, flags);
        if (step.marker) {
            ++fit;
            continue;
        }
        if (step.extent > maxTexels)
            break;
        ++fit;
        extent = step.extent;
        if (placed)
            placed->steps.Add({step.glyph, step.x, marked});
    }
    // A range loaded on the way changes the levels and profiles: the places before it are stale.
    if (placed)
        placed->valid = font->m_levelUpdates == updates;
    if (chars)
        *chars = fit;
    return extent;
}

void GrFontMeasureText(HGrFont hFont, const char16_t* text, u32 count, float maxWidth, float height, u32 flags,
                       u32* chars, float* width) {
    CIGrFont* font = IGrFontFromHandle(hFont);
    ASSERT_MSG(text, "text");
    ASSERT_MSG(height > 0, "height > 0");
    ASSERT_MSG(chars || width, "chars || width");
    const double limit = ((double)font->m_size[1] * maxWidth + height / 2) / height;
    const u32 maxTexels = !(limit >= 0) ? 0 : limit >= 4294967296.0 ? 0xFFFFFFFF : (u32)limit;
    const u32 extent = IGrFontMeasure(font, text, count, maxTexels, flags, chars);
    if (width)
        *width = font->m_size[1] ? (float)extent * height / (float)font->m_size[1] : 0;
}

namespace {

// The characters of a band, laid out from the text: the next band resumes at a character with
// the layout as it stood before it.
class CTextSteps {
public:
    CTextSteps(CIGrFont* font, const char16_t* end, GrFontBandState* state, u32 flags)
        : m_font(font), m_end(end), m_state(state), m_flags(flags), m_resume(*state) {}

    bool Next(GrFontPlaced* out) {
        GrFontLayout& layout  = m_state->layout;
        const u32     spacing = m_font->m_spacing + ((m_flags & GR_FONT_BOLD) ? 1 : 0);  // levels are current
        while (m_state->text < m_end && *m_state->text) {
            m_before              = *m_state;
            const u32        marked = layout.marker;
            const GrFontStep step   = LayoutStep(m_font, &layout, *m_state->text++, spacing, m_flags);
            if (step.marker)
                continue;
            *out = {step.glyph, step.x, marked};
            return true;
        }
        return false;
    }
    void ResumeAtLast() { m_resume = m_before; }
    void Finish(bool resumeSet) {
        if (resumeSet)
            *m_state = m_resume;
    }

private:
    CIGrFont*        m_font;
    const char16_t*  m_end;
    GrFontBandState* m_state;
    u32              m_flags;
    GrFontBandState  m_before{}, m_resume;
};

// The characters of a band from the measured layout; the next band resumes at an index.
class CPlacedSteps {
public:
    CPlacedSteps(const GrFontPlacedLine& line, u32* next) : m_line(line), m_next(next), m_at(*next) {}

    bool Next(GrFontPlaced* out) {
        if (m_at >= m_line.steps.Count())
            return false;
        *out = m_line.steps[m_at++];
        return true;
    }
    void ResumeAtLast() { m_resume = m_at - 1; }
    void Finish(bool resumeSet) { *m_next = resumeSet ? m_resume : m_at; }

private:
    const GrFontPlacedLine& m_line;
    u32*                    m_next;
    u32                     m_at, m_resume = 0;
};

template <class Steps>
bool DrawBand(CIGrFont* font, FntBand* bands, u32 i, u32 dims[2], Steps steps, u32 flags, i32* top, i32* bottom) {
    FntBandClip clip;
    i32         nextClipLeft;
    if (!bands->Get(i, dims, &clip, &nextClipLeft))
        return false;
    CIGrFontUseScope use;
    u8* bits = bands->Clear(dims);
    IGrFontEnsureLevels(font);
    const i32 rows = std::min<i32>(clip.bottom, (i32)font->m_size[1]);
    const u32 w    = std::min<u32>(dims[0], (u32)(clip.right - clip.left));
    const u32 h    = (u32)std::clamp<i32>(rows - clip.top, 0, (i32)dims[1]);
    const u32 cell = font->m_size[0];
    // The underline lies on the text's last row. The band's rows start at its clip top: counted
    // from the text's top instead, a line of a text whose top is clipped would fall below the
    // drawn rows or past the band.
    const i32 line = rows - 1 - clip.top;
    // Lines end at the band's clip right, counted from column 0: in every band but the first of
    // an unclipped text that is the whole band. The first band starts one column left of the
    // text, and there the end is its last drawn column, one further: its quad samples that
    // column at its right edge, and a line stopping short would fade out at the band's edge.
    const i32 lineEnd = std::min<i32>((i32)dims[0], std::max<i32>(clip.right, (i32)w));
    bool      resumeSet = false;
    GrFontPlaced step;
    while (steps.Next(&step)) {
        const i32 x = (i32)step.x;
        u32 glyphWidth = 0;
        if (step.glyph) {
            glyphWidth = step.glyph->width;
            // A glyph wider than the cell is drawn when its image reaches into the band, not only
            // its cell: testing the cell alone would lose the image's columns past the band edge.
            if ((i64)x + std::max(cell, glyphWidth) > clip.left && x < clip.right) {
                const FntGlyphImage image = IGrFontGlyphImage(font, step.glyph);
                if (image.bits)
                    FntImageBlit(bits, dims[0], w, h, image, x - clip.left, -clip.top);
                else
                    FntGlyphBlit(bits, dims[0], w, h, IGrFontGlyphStream(font, step.glyph), x - clip.left, -clip.top);
                // A marked character is underlined over its image width, from its column on (the
                // part left of the band left out).
                const i32 column = x - clip.left;
                if (step.marked && h && !(flags & GR_FONT_UNDERLINE)) {
                    const i32 from = std::max(0, column);
                    const i32 to   = (i32)std::min<i64>(lineEnd, (i64)column + glyphWidth);
                    if (from < to)
                        std::memset(bits + (size_t)line * dims[0] + from, 255, (size_t)(to - from));
                }
            }
        }
        // The next band starts with the first character that reaches into it, placed as here.
        // Resuming at the last character placed at or before the next band's left edge instead
        // would lose the columns past that edge of an earlier, wider or overlapping glyph; where
        // no glyph overlaps another both give the same band.
        if (!resumeSet && (i64)x + std::max(cell, glyphWidth) > nextClipLeft) {
            steps.ResumeAtLast();
            resumeSet = true;
        }
        if (x >= clip.right)
            break;
    }
    steps.Finish(resumeSet);
    // Underline and strikeout run from the band's first column to the line end.
    if (h && lineEnd > 0) {
        if (flags & GR_FONT_UNDERLINE)
            std::memset(bits + (size_t)line * dims[0], 255, (size_t)lineEnd);
        if (flags & GR_FONT_STRIKEOUT)
            std::memset(bits + (size_t)((rows - clip.top) / 2) * dims[0], 255, (size_t)lineEnd);
    }
    *top    = std::min(*top, clip.top);
    *bottom = std::max(*bottom, rows);
    return true;
}

}  // namespace

bool IGrFontDrawBand(CIGrFont* font, FntBand* bands, u32 i, u32 dims[2], const char16_t* end, GrFontBandState* state,
                     u32 flags, i32* top, i32* bottom) {
    return DrawBand(font, bands, i, dims, CTextSteps(font, end, state, flags), flags, top, bottom);
}

bool IGrFontDrawPlacedBand(CIGrFont* font, FntBand* bands, u32 i, u32 dims[2], const GrFontPlacedLine& line, u32* next,
                           u32 flags, i32* top, i32* bottom) {
    return DrawBand(font, bands, i, dims, CPlacedSteps(line, next), flags, top, bottom);
}
