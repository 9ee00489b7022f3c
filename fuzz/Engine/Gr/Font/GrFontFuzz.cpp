// Font range files from arbitrary bytes: the range is read through the file layer and checked
// whole, then a line of its characters is measured with and without a limit, drawn band by band
// into pages through a colour ramp, and rendered as the text models render it under a clip.
// Input: u16 first character, u8 cell height, u8 flags (bit 0 automatic levels, the rest text
// flags), the range file's bytes.
#include "Engine/Gr/Font/GrFontPriv.h"

#include "Base/Rtl/Handle.h"

#include "Support/FuzzTempDir.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::u16string RangePath() {
    static const std::u16string path = vyfuzz::FuzzWidePath(vyfuzz::FuzzTempPath("range.fnt"));
    return path;
}

bool WriteRange(const uint8_t* data, size_t size) {
    std::string narrow;
    for (char16_t c : RangePath())
        narrow += c == u'\\' ? '/' : (char)c;
    FILE* f = std::fopen(narrow.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 0x10000)
        return 0;
    const u32 first  = 33 + (data[0] | data[1] << 8) % 0xFF00;
    const u32 height = 1 + data[2] % 64;
    const u32 flags  = data[3];
    if (!WriteRange(data + 4, size - 4))
        return 0;
    const u32 cell[2] = {1 + height / 2, height};
    HGrFont   font    = GrFontCreate(flags & 1, cell);
    const u32 end     = first + 64 < 0x10000 ? first + 64 : 0x10000;
    GrFontAddFileRange(font, first, end, RangePath().c_str());
    std::u16string text;
    for (u32 ch = first; ch < end; ++ch)
        text += (char16_t)ch;
    text += u" _x";
    const u32 textFlags = flags & ~1u;
    u32   chars = 0;
    float width = 0;
    GrFontMeasureText(font, text.c_str(), (u32)text.size(), 1e9f, (float)height, textFlags, &chars, &width);
    if (chars != text.size())
        std::abort();
    u32 limited = 0;
    GrFontMeasureText(font, text.c_str(), (u32)text.size(), width / 2, (float)height, textFlags, &limited, nullptr);
    if (limited > chars)
        std::abort();

    FntBand bands;
    const float origin[2] = {0, 0};
    const float clip[4]   = {-1e6f, -1e6f, 1e6f, 1e6f};
    const u32   size2[2]  = {(u32)width, height};
    bands.Init((float)height, origin, clip, size2);
    u32 pages, pageDims[2], lastDims[2], pageLevels, lastLevels;
    bands.LayoutPages(&pages, pageDims, lastDims, &pageLevels, &lastLevels);
    std::vector<u16> page((size_t)FONT_MAX_CY * FONT_MAX_CY);
    CIGrFont* object = IGrFontFromHandle(font);
    const FntRamp* ramp = FntRampGet(2, 0xFFFFFFFF, object->m_level[0] | object->m_level[1] << 8,
                                     object->m_level[2] | object->m_level[3] << 8);
    GrFontBandState state{text.c_str(), {}};
    i32 top = 256, bottom = 0;
    u32 dims[2];
    for (u32 i = 0; i < 4096 && IGrFontDrawBand(object, &bands, i, dims, text.c_str() + text.size(), &state,
                                                textFlags, &top, &bottom); ++i) {
        u32 pageIndex, offset[2];
        bands.Page(i, &pageIndex, offset);
        void*     dest[1] = {page.data()};
        const u8* src[1]  = {bands.m_levels[0]};
        FontConvert(dest, offset, FONT_MAX_CY, src, dims, 1, textFlags, ramp, 2);
    }

    // The line again as the text models render it (from its measured layout, into pages), its
    // clip cutting up to 15 columns off each side and up to 7 rows off the top and bottom as the
    // header bytes pick, so that glyphs reaching past their cell are cut at every edge.
    {
        const float  left = -(float)(data[0] & 3), base = -(float)(data[1] & 3);
        const float  lineClip[4] = {left + (float)(data[0] >> 4), base + (float)(data[1] >> 5),
                                    left + width - (float)(data[2] & 15), base + (float)height - (float)(data[3] >> 5)};
        const float  lineOrigin[3] = {left, base, 0};
        GrFontRender render;
        IGrFontRender(object, text.c_str(), (u32)text.size(), (float)height, lineOrigin, lineClip, 0xFF80C0FF,
                      textFlags, &render);
    }
    HandleClose(font);
    return 0;
}
