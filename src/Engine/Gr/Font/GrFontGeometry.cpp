// The geometry of a text model: the rendered pages packed into the shared sheets, and one quad a
// drawn band, its texture coordinates moved into the page's sheet rectangle.
#include "Engine/Gr/Font/GrFontGeometry.h"

#include "Base/Os/Err.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"

#include <algorithm>

// Turns a line of text into textured quads: IGrFontRender draws the bands into pages, the pages
// are packed into sheets, and each drawn band adds four vertices and six indices to its page's
// arrays. Pages are created first because bands refer to them by index. Texture coordinates start
// as fractions of the page, and a last pass, run once over the finished vertices, moves them into
// the sheet.
static_assert(sizeof(GrFontVertex) == 20, "vertex format 0x101: position and one texture coordinate pair");

GrFontGeometry::~GrFontGeometry() {
    for (GrFontPageGeometry& page : pages) {
        if (page.texture)
            page.texture->Release();
        page.vertices.Free();
        page.indices.Free();
    }
    pages.Free();
}

void IGrFontBuildGeometry(CIGrFont* font, const char16_t* text, u32 count, float height, const float origin[3],
                          const float clip[4], u32 colour, u32 flags, GrFontGeometry* out) {
    GrFontRender render;
    IGrFontRender(font, text, count, height, origin, clip, colour, flags, &render);
    const u32 pageCount = render.pages.Count();
    for (u32 p = 0; p < pageCount; ++p) {
        GrFontPageGeometry* page = new (out->pages.New()) GrFontPageGeometry;
        const u32 dims[2]        = {render.pageDims[2 * p], render.pageDims[2 * p + 1]};
        // A text in one band needs only the rows it drew, in whole groups of four.
        u32 dataDims[2] = {dims[0], dims[1]};
        if (render.drawn.Count() <= 1) {
            // The sum rounds up past the rows drawn: 9 rows give 12, and so do 8. If top and
            // bottom still hold their initial 256 and 0, the difference is negative and the
            // minimum of 4 applies.
            const i32 used = std::max<i32>(4, (render.bottom - render.top + 4) & ~3);
            dataDims[1]    = std::min<u32>(dims[1], (u32)used);
        }
        page->texture = IGrFontPoolPack(dataDims, static_cast<const void* const*>(render.pages[p]), dims, page->rect);
        page->dims[0] = dims[0];
        page->dims[1] = dims[1];
    }
    const float k      = height / (float)render.textSize[1];
    float       left   = std::max(origin[0], clip[0]);
    const float bottom = std::max(origin[1], clip[1]);
    u32 lastPage = 0;
    for (const GrFontDrawnBand& band : render.drawn) {
        ASSERT_MSG(band.page >= lastPage, "page >= lastPage");
        lastPage = band.page;
        GrFontPageGeometry& page = out->pages[band.page];
        const float w = (float)(band.clip.right - band.clip.left), h = (float)(band.clip.bottom - band.clip.top);
        // One texel narrower than the band, because the final texture coordinates run from the
        // centre of its first column to the centre of its last: w = 65 and k = 0.5 give 32 units.
        const float right = left + k * (w - 1), top = bottom + k * h;
        const float pw = (float)page.dims[0], ph = (float)page.dims[1];
        const float u0 = (float)band.offset[0] / pw, u1 = ((float)band.offset[0] + w) / pw;
        const float v0 = (float)band.offset[1] / ph, v1 = ((float)band.offset[1] + h) / ph;
        const u16 first = (u16)page.vertices.Count();
        page.vertices.Add({left, top, origin[2], u0, v0});
        page.vertices.Add({right, top, origin[2], u1, v0});
        page.vertices.Add({left, bottom, origin[2], u0, v1});
        page.vertices.Add({right, bottom, origin[2], u1, v1});
        const u16 quad[6] = {first, (u16)(first + 1), (u16)(first + 2), (u16)(first + 2), (u16)(first + 1),
                             (u16)(first + 3)};
        page.indices.Append(quad, 6);
        left = right;
    }
    // Into the sheet: page texels moved to the rectangle, half a texel inwards.
    constexpr float SHEET = (float)FONT_MAX_CY, HALF = 1.0f / (2 * FONT_MAX_CY);
    for (GrFontPageGeometry& page : out->pages) {
        for (u32 i = 0; i < page.vertices.Count(); ++i) {
            GrFontVertex& v = page.vertices[i];
            // Even vertices are left corners and odd ones right corners, so this depends on the
            // order they were added in. Rows all shift the same way, which keeps the height at h
            // texels.
            v.u = (v.u * (float)page.dims[0] + (float)page.rect[0]) / SHEET + (i % 2 ? -HALF : HALF);
            v.v = (v.v * (float)page.dims[1] + (float)page.rect[1]) / SHEET + HALF;
        }
    }
}
