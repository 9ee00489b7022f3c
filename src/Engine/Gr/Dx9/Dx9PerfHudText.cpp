// The overlay's text: DejaVu Sans as fontconfig finds it, sized by FreeType to a cell height of
// 16 pixels (ascender minus descender), grey glyphs placed along each line's baseline with the
// font's kerning, one line per 16-pixel cell.
#include "Engine/Gr/Dx9/Dx9PerfHud.h"

#include "Base/Rtl/Log.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <string>

namespace dx9_hud_text {

constexpr const char* FAMILY = "DejaVu Sans";

struct Font {
    FT_Library library = nullptr;
    FT_Face    face    = nullptr;
    bool       failed  = false;  // logged once; no further attempt
};

// The file fontconfig matches for the family, when it is that family. A configuration of its own,
// released at once: the face stays open without it.
std::string FindFile() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return {};
    FcPattern* pattern = FcNameParse((const FcChar8*)FAMILY);
    if (!pattern) {
        FcConfigDestroy(config);
        return {};
    }
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult    result = FcResultNoMatch;
    FcPattern*  match  = FcFontMatch(config, pattern, &result);
    std::string file;
    FcChar8*    path   = nullptr;
    FcChar8*    family = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
        FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && path && family &&
        std::strcmp((const char*)family, FAMILY) == 0)
        file = (const char*)path;
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return file;
}

Font* Open(void** slot) {
    if (*slot)
        return static_cast<Font*>(*slot);
    auto* font = new Font;
    *slot      = font;
    const std::string file = FindFile();
    FT_Size_RequestRec request{};
    request.type   = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.height = DX9_HUD_LINE_HEIGHT << 6;
    if (file.empty() || FT_Init_FreeType(&font->library) || FT_New_Face(font->library, file.c_str(), 0, &font->face) ||
        FT_Request_Size(font->face, &request)) {
        LogMsg(LOG_ERROR, "Performance overlay: no face of \"%s\" (%s); its text stays blank", FAMILY,
               file.empty() ? "not found" : file.c_str());
        font->failed = true;
    }
    return font;
}

// The next code point of null-terminated UTF-16 text; an unpaired surrogate reads as U+FFFD.
u32 NextCodePoint(const char16_t** text) {
    const char16_t* p = *text;
    u32             c = *p++;
    if (c >= 0xD800 && c < 0xDC00 && *p >= 0xDC00 && *p < 0xE000)
        c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000)
        c = 0xFFFD;
    *text = p;
    return c;
}

void DrawLine(FT_Face face, const char16_t* text, s32 baseline, u32 width, u32 height, u8* coverage) {
    FT_Pos  pen      = 0;  // 26.6
    FT_UInt previous = 0;
    while (*text) {
        const FT_UInt glyph = FT_Get_Char_Index(face, NextCodePoint(&text));
        if (previous && glyph && FT_HAS_KERNING(face)) {
            FT_Vector kerning{};
            if (!FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kerning))
                pen += kerning.x;
        }
        previous = glyph;
        if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER))
            continue;
        const FT_GlyphSlot slot   = face->glyph;
        const FT_Bitmap&   bitmap = slot->bitmap;
        const i64          left   = (pen >> 6) + slot->bitmap_left;
        const i64          top    = (i64)baseline - slot->bitmap_top;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            for (u32 row = 0; row < bitmap.rows; ++row) {
                const i64 y = top + row;
                if (y < 0 || y >= (i64)height)
                    continue;
                const u8* source = bitmap.buffer + (i64)row * bitmap.pitch;
                for (u32 col = 0; col < bitmap.width; ++col) {
                    const i64 x = left + col;
                    if (x < 0 || x >= (i64)width)
                        continue;
                    u8& texel = coverage[(size_t)y * width + (size_t)x];
                    texel     = std::max(texel, source[col]);
                }
            }
        }
        pen += slot->advance.x;
    }
}

}  // namespace dx9_hud_text

bool IDxPerfHudRasterise(void** font, const char16_t* const* lines, u32 count, u32 width, u32 height,
                         u8* coverage) {
    using namespace dx9_hud_text;
    std::memset(coverage, 0, (size_t)width * height);
    Font* f = Open(font);
    if (f->failed)
        return false;
    // The cell's top sits the rounded ascender above the baseline.
    const s32 ascender = (s32)((f->face->size->metrics.ascender + 32) >> 6);
    for (u32 i = 0; i < count; ++i)
        if (lines[i])
            DrawLine(f->face, lines[i], (s32)(i * DX9_HUD_LINE_HEIGHT) + ascender, width, height, coverage);
    return true;
}

void IDxPerfHudCloseFont(void** font) {
    auto* f = static_cast<dx9_hud_text::Font*>(*font);
    if (!f)
        return;
    if (f->face)
        FT_Done_Face(f->face);
    if (f->library)
        FT_Done_FreeType(f->library);
    delete f;
    *font = nullptr;
}
