// The window layer's fonts: a face that fontconfig matches for the family (DejaVu Sans, DejaVu
// Sans Mono for fixed pitch), FreeType's grey glyphs, and for characters the face lacks the
// first face of fontconfig's sorted list that has them.
#include "Base/Os/Linux/OsWindowPrivate.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Turns UTF-8 text into blended pixels. OsFontCreate asks fontconfig for a face and a fallback
// list and wraps both in a CFont, which fixes its metrics once and then serves Width and Draw from
// a glyph cache of its own. Opened FreeType faces sit in one process-wide table keyed by file and
// index, so fonts of different sizes share a face and must set its size before loading a glyph.
// OsFontReleaseAll empties that table, so it has to come after the last CFont is gone.
struct FaceKey {
    std::string file;
    int         index;
    bool operator<(const FaceKey& other) const {
        return file != other.file ? file < other.file : index < other.index;
    }
};

struct Faces {
    FT_Library                  library = nullptr;
    // Keeps a failed FreeType start from being tried and logged again on each call, until
    // OsFontReleaseAll clears it.
    bool                        failed  = false;
    // A null value records a file that could not be used.
    std::map<FaceKey, FT_Face>  open;
};

Faces& F() {
    static Faces s_faces;
    return s_faces;
}

FT_Library Library() {
    Faces& f = F();
    if (!f.library && !f.failed) {
        if (FT_Init_FreeType(&f.library)) {
            f.library = nullptr;
            f.failed  = true;
            LogMsg(LOG_ERROR, "OsWindow: FreeType could not start");
        }
        if (!FcInit()) {
            LogMsg(LOG_ERROR, "OsWindow: fontconfig could not start");
        }
    }
    return f.library;
}

// The face of a fontconfig pattern's file and index, opened once.
FT_Face FaceOf(FcPattern* pattern) {
    FcChar8* file  = nullptr;
    int      index = 0;
    if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch || !file)
        return nullptr;
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    FaceKey key{(const char*)file, index};
    Faces&  f  = F();
    auto    it = f.open.find(key);
    if (it != f.open.end())
        return it->second;
    FT_Face face = nullptr;
    // Library() must run before f.library is read, since it fills that field. A face with bitmap
    // sizes only is turned down, because CFont computes its metrics from font units.
    if (!Library() || FT_New_Face(f.library, key.file.c_str(), index, &face) || !FT_IS_SCALABLE(face)) {
        if (face)
            FT_Done_Face(face);
        face = nullptr;
    }
    // Failures are stored too, so a bad file is opened once and not again for each character that
    // looks for a fallback.
    f.open.emplace(key, face);
    return face;
}

struct Glyph {
    bool              known = false;
    i32               advance = 0;  // pixels
    i32               left = 0, top = 0;
    u32               width = 0, rows = 0;
    std::vector<u8>   coverage;
};

class CFont final : public COsFont {
public:
    CFont(FT_Face primary, FcFontSet* fallbacks, i32 pixelHeight, bool underline)
        : m_primary(primary), m_fallbacks(fallbacks), m_underline(underline) {
        const FT_Face face = primary;
        // The em size: a negative height is the em, a positive one the whole cell.
        const i32 cellUnits = (i32)face->ascender - (i32)face->descender;
        // With 2048 units per em, ascender 1901 and descender -483 the cell is 2384 units, so a
        // height of 16 gives (16 * 2048 + 1192) / 2384 = 14 pixels of em; a height of -16 gives an
        // em of 16.
        u32 em = pixelHeight < 0 ? (u32)-pixelHeight : 1;
        if (pixelHeight > 0 && cellUnits > 0)
            em = (u32)(((i64)pixelHeight * face->units_per_EM + cellUnits / 2) / cellUnits);
        if (!em)
            em = 1;
        m_em = em;
        // The scaled metrics read below belong to the face's current size, so the size has to be
        // set first.
        Size(face);
        // FreeType's scaled metrics count 64ths of a pixel. Both parts round up so that no row is
        // lost: 833 becomes 14 pixels, and a descender of -211 becomes 4.
        m_ascent  = (u32)((face->size->metrics.ascender + 63) >> 6);
        const i32 descent = (i32)((-face->size->metrics.descender + 63) >> 6);
        m_height  = m_ascent + (u32)(descent > 0 ? descent : 0);
        // Font units scaled to the nearest pixel: a thickness of 150 at em 32 and 2048 units gives
        // (4800 + 1024) / 2048 = 2.
        const i32 thickness = (i32)(((i64)face->underline_thickness * (i64)em + face->units_per_EM / 2) / face->units_per_EM);
        m_lineThickness = thickness > 0 ? thickness : 1;
        // The font gives the position as negative below the baseline, while rows grow downwards,
        // hence the sign change. The minimum of 1 keeps the line off the baseline row.
        m_linePosition  = (i32)(((i64)-face->underline_position * (i64)em + face->units_per_EM / 2) / face->units_per_EM);
        if (m_linePosition < 1)
            m_linePosition = 1;
    }
    ~CFont() override {
        // The list belongs to this font; the faces belong to the shared table and stay open.
        if (m_fallbacks)
            FcFontSetDestroy(m_fallbacks);
    }

    u32 Height() const override { return m_height; }
    u32 Ascent() const override { return m_ascent; }

    u32 Width(const char* text, u32 bytes) override {
        i64 width = 0;
        while (bytes) {
            u32 cp;
            // The step is at least 1 even for malformed bytes, so the loop ends.
            const u32 step = OsUtf8Next(text, bytes, &cp);
            text += step;
            bytes -= step;
            width += GlyphOf(cp).advance;
        }
        return width > 0 ? (u32)width : 0;
    }

    void Draw(const OsTextTarget& t, i32 x, i32 y, const u8 bgr[3], const char* text, u32 bytes) override {
        const i32 startX = x;
        while (bytes) {
            u32 cp;
            const u32 step = OsUtf8Next(text, bytes, &cp);
            text += step;
            bytes -= step;
            const Glyph& g = GlyphOf(cp);
            // The glyph's top is its height above the baseline, so it is subtracted from y.
            Blit(t, x + g.left, y - g.top, g, bgr);
            x += g.advance;
        }
        // The line covers the advances, the same span that Width measures, and so runs under
        // spaces too.
        if (m_underline)
            for (i32 row = 0; row < m_lineThickness; ++row)
                FillRow(t, startX, x, y + m_linePosition + row, bgr);
    }

private:
    void Size(FT_Face face) {
        // Another CFont may have resized the shared face since the last call, so comparing the
        // face pointer alone would not do; the face's own size is checked as well.
        if (m_sizedFace != face || face->size->metrics.y_ppem != m_em) {
            FT_Set_Pixel_Sizes(face, 0, m_em);
            m_sizedFace = face;
        }
    }

    FT_Face FaceFor(u32 cp, FT_UInt* index) {
        *index = FT_Get_Char_Index(m_primary, cp);
        // Index 0 is the font's missing glyph, so it means that the face lacks the character.
        if (*index || !m_fallbacks)
            return m_primary;
        for (int i = 0; i < m_fallbacks->nfont; ++i) {
            FcCharSet* set = nullptr;
            // The pattern's character set answers without opening the file, so only fallbacks that
            // claim the character are loaded.
            if (FcPatternGetCharSet(m_fallbacks->fonts[i], FC_CHARSET, 0, &set) != FcResultMatch || !set ||
                !FcCharSetHasChar(set, cp))
                continue;
            FT_Face face = FaceOf(m_fallbacks->fonts[i]);
            // The opened face has the last word: if it has no glyph after all, the search goes on.
            if (face && (*index = FT_Get_Char_Index(face, cp)) != 0)
                return face;
        }
        *index = 0;
        return m_primary;  // its missing-character box
    }

    // Loads a glyph on first use and keeps it. The returned reference survives later insertions,
    // since unordered_map does not move its elements.
    const Glyph& GlyphOf(u32 cp) {
        Glyph& g = m_glyphs[cp];
        if (g.known)
            return g;
        // Set before loading, so a glyph that fails to load stays cached as empty with no advance.
        g.known = true;
        // The cache entry was already chosen by the original code point; only the glyph lookup
        // uses the space.
        if (cp == '\t' || cp == '\r' || cp == '\n')
            cp = ' ';
        FT_UInt index = 0;
        FT_Face face  = FaceFor(cp, &index);
        Size(face);
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL))
            return g;
        const FT_GlyphSlot slot = face->glyph;
        // Rounded to the nearest pixel from 64ths: 570 gives 602 >> 6 = 9.
        g.advance = (i32)((slot->advance.x + 32) >> 6);
        g.left    = slot->bitmap_left;
        g.top     = slot->bitmap_top;
        // Any other pixel format keeps its advance but draws nothing.
        if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
            return g;
        g.width = slot->bitmap.width;
        g.rows  = slot->bitmap.rows;
        g.coverage.resize((size_t)g.width * g.rows);
        // Bitmap rows lie pitch bytes apart, which can exceed the width; the copy packs them
        // tightly, as Blit expects.
        for (u32 row = 0; row < g.rows; ++row)
            std::memcpy(&g.coverage[(size_t)row * g.width], slot->bitmap.buffer + (ptrdiff_t)row * slot->bitmap.pitch,
                        g.width);
        return g;
    }

    // Mixes by coverage, 0 to 255, with 127 added to round to nearest. Black at 128 over 255 gives
    // (255 * 127 + 127) / 255 = 127, and full coverage gives the exact colour.
    static void Put(u8* p, const u8 bgr[3], u32 cover) {
        for (int c = 0; c < 3; ++c)
            p[c] = (u8)((bgr[c] * cover + p[c] * (255 - cover) + 127) / 255);
    }

    // Only the clip rectangle is tested, not the bitmap's size, so the clip must lie inside the
    // bitmap.
    static void Blit(const OsTextTarget& t, i32 x0, i32 y0, const Glyph& g, const u8 bgr[3]) {
        for (u32 row = 0; row < g.rows; ++row) {
            const i32 y = y0 + (i32)row;
            if (y < t.clipTop || y >= t.clipBottom)
                continue;
            for (u32 col = 0; col < g.width; ++col) {
                const i32 x = x0 + (i32)col;
                const u32 cover = g.coverage[(size_t)row * g.width + col];
                if (!cover || x < t.clipLeft || x >= t.clipRight)
                    continue;
                Put(t.pixels + ((size_t)y * t.width + (size_t)x) * 3, bgr, cover);
            }
        }
    }

    static void FillRow(const OsTextTarget& t, i32 x0, i32 x1, i32 y, const u8 bgr[3]) {
        if (y < t.clipTop || y >= t.clipBottom)
            return;
        for (i32 x = x0 < t.clipLeft ? t.clipLeft : x0; x < x1 && x < t.clipRight; ++x)
            Put(t.pixels + ((size_t)y * t.width + (size_t)x) * 3, bgr, 255);
    }

    FT_Face                         m_primary;
    FcFontSet*                      m_fallbacks;
    FT_Face                         m_sizedFace = nullptr;
    bool                            m_underline;
    u32                             m_em = 1;
    u32                             m_ascent = 0, m_height = 0;
    i32                             m_lineThickness = 1, m_linePosition = 1;
    // Keyed by code point alone, which is enough because the em never changes after construction.
    std::unordered_map<u32, Glyph>  m_glyphs;
};

}  // namespace

u32 OsUtf8Next(const char* text, u32 bytes, u32* codePoint) {
    ASSERT(bytes);
    const u8* at = (const u8*)text;
    u32 cp, extra;
    if (at[0] < 0x80) {
        *codePoint = at[0];
        return 1;
    }
    if ((at[0] & 0xE0) == 0xC0) {
        cp = at[0] & 0x1F; extra = 1;
    } else if ((at[0] & 0xF0) == 0xE0) {
        cp = at[0] & 0x0F; extra = 2;
    } else if ((at[0] & 0xF8) == 0xF0) {
        cp = at[0] & 0x07; extra = 3;
    } else {
        *codePoint = 0xFFFD;
        return 1;
    }
    // A sequence cut off by the end of the text uses up one byte, so the caller still moves on.
    if (bytes <= extra) {
        *codePoint = 0xFFFD;
        return 1;
    }
    for (u32 i = 1; i <= extra; ++i) {
        // Only the lead byte is dropped, so the byte that broke the sequence is decoded afresh
        // next time.
        if ((at[i] & 0xC0) != 0x80) {
            *codePoint = 0xFFFD;
            return 1;
        }
        // Each trailing byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (at[i] & 0x3F);
    }
    // The least value that needs each length, indexed by trailing bytes. It rejects overlong forms
    // such as C0 80, which would decode to 0.
    static constexpr u32 kLeast[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        *codePoint = 0xFFFD;
        return 1;
    }
    *codePoint = cp;
    return extra + 1;
}

std::unique_ptr<COsFont> OsFontCreate(i32 pixelHeight, bool bold, bool underline, bool fixedPitch) {
    if (!Library() || !pixelHeight)
        return nullptr;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)(fixedPitch ? "DejaVu Sans Mono" : "DejaVu Sans"));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions have to be done before matching and sorting, which expect a completed
    // pattern.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult   result   = FcResultNoMatch;
    FcPattern* match    = FcFontMatch(nullptr, pattern, &result);
    // FcTrue trims fonts that add no characters to those before them, which shortens the search in
    // FaceFor.
    FcFontSet* sorted   = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
    FcPatternDestroy(pattern);
    // FaceOf copies the file name into its key, so the match can be destroyed right after.
    FT_Face face = match ? FaceOf(match) : nullptr;
    if (match)
        FcPatternDestroy(match);
    if (!face) {
        // No CFont has taken the list over yet, so it is freed here.
        if (sorted)
            FcFontSetDestroy(sorted);
        LogMsg(LOG_ERROR, "OsWindow: no font found for %s", fixedPitch ? "DejaVu Sans Mono" : "DejaVu Sans");
        return nullptr;
    }
    return std::make_unique<CFont>(face, sorted, pixelHeight, underline);
}

void OsFontReleaseAll() {
    Faces& f = F();
    // Faces are closed before the library that made them.
    for (auto& [key, face] : f.open)
        if (face)
            FT_Done_Face(face);
    f.open.clear();
    if (f.library) {
        FT_Done_FreeType(f.library);
        FcFini();
    }
    // With both fields reset, a later OsFontCreate starts the libraries again.
    f.library = nullptr;
    f.failed  = false;
}
