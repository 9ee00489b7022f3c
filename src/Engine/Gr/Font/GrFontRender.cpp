// A line of text rendered into pages: measured without a limit, cut into bands, each band drawn
// and converted through the colour ramp into its page at its offset.
#include "Engine/Gr/Font/GrFontPriv.h"

#include "Base/Os/Err.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <cstring>

GrFontRender::~GrFontRender() {
    for (void* block : pages)
        GrImageFree(block);
}

u32 IGrFontPackColour(u32 format, u32 argb) {
    return ImgFmtConvertPixel(format, GR_FORMAT_A8R8G8B8, argb);
}

void IGrFontRender(CIGrFont* font, const char16_t* text, u32 count, float height, const float origin[3],
                   const float clip[4], u32 colour, u32 flags, GrFontRender* out) {
    CIGrFontUseScope use;  // the line's glyphs are used at one time
    // The bands are drawn from the measured layout (kept between calls: game thread only),
    // unless a range loaded while measuring; then each band lays its part out again.
    static GrFontPlacedLine s_line;
    u32 chars = 0;
    out->textSize[0] = IGrFontMeasure(font, text, count, 0xFFFFFFFF, flags, &chars, &s_line);
    out->textSize[1] = font->m_size[1];
    out->bands.Init(height, origin, clip, out->textSize);
    u32 pageCount, pageDims[2], lastDims[2], pageLevels, lastLevels;
    out->bands.LayoutPages(&pageCount, pageDims, lastDims, &pageLevels, &lastLevels);
    if (out->bands.Empty())
        return;
    for (u32 p = 0; p < pageCount; ++p) {
        const u32* dims = p + 1 == pageCount ? lastDims : pageDims;
        void*      block = GrImageAlloc(GR_FORMAT_A4R4G4B4, dims, 1, nullptr);  // zeroed as bands fill it
        out->pages.Add(block);
        out->pageDims.Add(dims[0]);
        out->pageDims.Add(dims[1]);
    }
    FntRampSetPack(IGrFontPackColour);
    const FntRamp* ramp = FntRampGet(GR_FORMAT_A4R4G4B4, colour, font->m_level[0] | font->m_level[1] << 8,
                                     font->m_level[2] | font->m_level[3] << 8);
    GrFontBandState state{text, {}};
    const char16_t* end  = text + chars;
    u32             next = 0;
    auto draw = [&](u32 i, u32 dims[2]) {
        return s_line.valid ? IGrFontDrawPlacedBand(font, &out->bands, i, dims, s_line, &next, flags, &out->top, &out->bottom)
                            : IGrFontDrawBand(font, &out->bands, i, dims, end, &state, flags, &out->top, &out->bottom);
    };
    u32 dims[2];
    // Bands fill their pages top down from the left edge, every page but the last one whole;
    // what they leave is zeroed: the columns right of a narrower band, the rows below the last.
    u32 page = 0, covered = 0;  // the page being filled and its rows filled so far
    for (u32 i = 0; draw(i, dims); ++i) {
        GrFontDrawnBand band;
        out->bands.Page(i, &band.page, band.offset);
        out->bands.Get(i, nullptr, &band.clip, nullptr);
        ASSERT(band.page < pageCount);
        if (band.page != page) {
            ASSERT(band.page == page + 1 && covered == out->pageDims[2 * page + 1]);
            page    = band.page;
            covered = 0;
        }
        ASSERT(band.offset[0] == 0 && band.offset[1] == covered);
        const u32 width = out->pageDims[2 * page];
        u16*      bits  = static_cast<u16**>(out->pages[page])[0];
        if (dims[0] < width)
            for (u32 row = covered; row < covered + dims[1]; ++row)
                std::memset(bits + (size_t)row * width + dims[0], 0, (size_t)(width - dims[0]) * 2);
        covered += dims[1];
        void*     dest[1] = {bits};
        const u8* src[1]  = {out->bands.m_levels[0]};
        FontConvert(dest, band.offset, width, src, dims, 1, flags, ramp, 2);
        out->drawn.Add(band);
    }
    ASSERT(page + 1 == pageCount);
    const u32* last = out->pageDims.At(2 * page);
    std::memset(static_cast<u16**>(out->pages[page])[0] + (size_t)covered * last[0], 0,
                (size_t)(last[1] - covered) * last[0] * 2);
}
