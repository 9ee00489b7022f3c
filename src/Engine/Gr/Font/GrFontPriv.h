// Fonts inside the graphics core: the font object, its ranges and glyph tables, the layout of a
// line shared by measuring and drawing, and the sheet pool of the text models.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/Font/GrFont.h"

constexpr u32 GR_FONT_RANGE_LOADED    = 0;
constexpr u32 GR_FONT_RANGE_FAILED    = 1;
constexpr u32 GR_FONT_RANGE_FILE      = 2;  // not yet loaded
constexpr u32 GR_FONT_RANGE_MEMORY    = 3;
constexpr u32 GR_FONT_RANGE_UNLOADED  = 4;  // freed after idling; loads again on demand
constexpr u32 GR_FONT_IDLE_UNLOAD_MS  = 300000;

struct GrGlyphProfile {
    u32 left[4];
    u32 width[4];
    u32 profiled;
};

struct GrGlyph {
    u32            offset;  // of the glyph's stream in the range's glyph data
    GrGlyphProfile profile;
    u32            range;   // index of the range in the font
    u32            ch;      // 0: free slot
    u32            next;    // 0: end of chain
    u16            top, width, height;  // the stream's header
    mutable u32    image;   // 1 + offset of the decoded image in the range's images; 0: none yet
};

struct GrFontRange {
    u32               state = GR_FONT_RANGE_FILE;
    TArray<char16_t>  fileName{16};
    u32               first   = 0;
    u32               lastUse = 0;
    u32               end     = 0;  // exclusive
    TArray<u8>        data{4096};
    TArray<GrGlyph>   glyphs{4};
    u32               mask = 2047;
    TArray<u8>        images{4096};  // decoded glyphs, each on its first draw; freed with data
};

// The most bytes of decoded images a range keeps; glyphs past it draw from their streams.
constexpr u32 GR_FONT_RANGE_IMAGE_BYTES = 32u << 20;

class CIGrFont : public CRefObject {
public:
    ~CIGrFont() override;

    u32 m_dirty  = 1;
    u32 m_levelUpdates = 0;  // counts IGrFontUpdateLevels
    u32 m_serial = 0;
    i32 m_recent[2] = {-1, -1};  // most and second most recently used range
    u32 m_size[2]   = {0, 0};
    u32 m_flags     = 0;
    u8  m_level[4]  = {0, 255, 255, 255};
    u32 m_spacing   = 0;
    u32 m_spaceWidth = 0;
    u32 m_threshold  = 0;
    TArray<GrFontRange*> m_ranges{4};
    TLink<CIGrFont>      m_link;
};

CIGrFont*      IGrFontFromHandle(HGrFont font);  // asserts "fontPtr"
CIGrFont*      IGrFontCreate(u32 autoLevels, const u32 size[2]);
// Appends a range of the glyph streams in data, characters from firstChar on.
void           IGrFontAddMemoryRange(CIGrFont* font, u32 firstChar, const void* data, u32 bytes);
const GrGlyph* IGrFontFindGlyph(CIGrFont* font, u32 ch);  // null for the space and missing glyphs
const u8*      IGrFontGlyphStream(const CIGrFont* font, const GrGlyph* glyph);
// The glyph's decoded image, decoded on first use; bits null when its range's images are full.
// Valid until the next image of the range is decoded.
inline FntGlyphImage IGrFontGlyphImage(CIGrFont* font, const GrGlyph* glyph);
FntGlyphImage        IGrFontDecodeGlyphImage(CIGrFont* font, const GrGlyph* glyph);  // the first use
void           IGrFontUpdateLevels(CIGrFont* font);  // when m_dirty; asserts "m_dirty"
void           IGrFontEnsureLevels(CIGrFont* font);
u32            IGrFontNow();

// One text call (measuring a line, drawing it): the glyphs it looks up share one reading of the
// clock as their ranges' last-use time. Scopes nest; game thread only.
class CIGrFontUseScope {
public:
    CIGrFontUseScope();
    ~CIGrFontUseScope();
    CIGrFontUseScope(const CIGrFontUseScope&)            = delete;
    CIGrFontUseScope& operator=(const CIGrFontUseScope&) = delete;
};
u32            IGrFontGetLastFrameEnd();

// ---- Layout --------------------------------------------------------------------------------------
// The layout state of one line: pen and the ink edge reached in each quarter of the cell.
struct GrFontLayout {
    u32  pen      = 0;
    u32  edge[4]  = {};
    u32  previous = 1;  // 1 at a break and after a profiled glyph
    u32  marker   = 0;  // a mnemonic '_' waits for its character
    void Reset(u32 at);
};

struct GrFontStep {
    bool           marker;  // a mnemonic marker: nothing placed
    const GrGlyph* glyph;   // null: a space or missing glyph
    u32            x;       // where the glyph (or the space) starts
    u32            extent;  // the line's right edge after the character
};

// One character of a measured line: its glyph (null: a space or missing glyph) and where it
// starts; marked when a mnemonic marker came before it.
struct GrFontPlaced {
    const GrGlyph* glyph;
    u32            x;
    u32            marked;
};

// The measured layout of a line, which its bands can be drawn from without laying it out again.
struct GrFontPlacedLine {
    TArray<GrFontPlaced> steps{64};
    bool                 valid = false;  // false when a range loaded while measuring
};

// Lays out up to count characters (a 0 ends them) while they end within maxTexels: the width in
// texels; chars (may be null) receives how many fit, mnemonic markers included; placed (may be
// null) the characters that fit, markers left out.
u32 IGrFontMeasure(CIGrFont* font, const char16_t* text, u32 count, u32 maxTexels, u32 flags, u32* chars,
                   GrFontPlacedLine* placed = nullptr);
// Lays out one character; spacing already holds the bold texel.
GrFontStep IGrFontLayoutStep(CIGrFont* font, GrFontLayout* layout, u32 ch, u32 spacing, u32 flags);

// Draws the part of a line that falls into band i of bands: false past the last band. state
// holds the text position and layout on entry and the resume point for band i + 1 on return.
struct GrFontBandState {
    const char16_t* text;
    GrFontLayout    layout;
};
bool IGrFontDrawBand(CIGrFont* font, FntBand* bands, u32 i, u32 dims[2], const char16_t* end,
                     GrFontBandState* state, u32 flags, i32* top, i32* bottom);
// The same from a valid measured layout of the line: next holds the index of the character to
// start at on entry and the resume point for band i + 1 on return.
bool IGrFontDrawPlacedBand(CIGrFont* font, FntBand* bands, u32 i, u32 dims[2], const GrFontPlacedLine& line,
                           u32* next, u32 flags, i32* top, i32* bottom);

// ---- Rendering a line into pages ------------------------------------------------------------------
// One drawn band: its page, its place in the page and the visible texels it holds.
struct GrFontDrawnBand {
    u32         page;
    u32         offset[2];
    FntBandClip clip;
};

// A line rendered into A4R4G4B4 pages (one level each, image blocks of GrImageAlloc), as the
// text models pack them into sheets.
struct GrFontRender {
    FntBand                 bands;
    TArray<void*>           pages{4};      // image blocks
    TArray<u32>             pageDims{8};   // two a page
    TArray<GrFontDrawnBand> drawn{8};
    u32                     textSize[2] = {0, 0};  // {width, font height} in texels
    i32                     top = 256, bottom = 0;  // the rows drawn
    GrFontRender() = default;
    GrFontRender(const GrFontRender&) = delete;
    GrFontRender& operator=(const GrFontRender&) = delete;
    ~GrFontRender();
};

// Measures the line, lays out its bands and pages and draws and converts every band through the
// ramp of (A4R4G4B4, colour, the font's levels) with flags as the effects.
void IGrFontRender(CIGrFont* font, const char16_t* text, u32 count, float height, const float origin[3],
                   const float clip[4], u32 colour, u32 flags, GrFontRender* out);
u32  IGrFontPackColour(u32 format, u32 argb);  // the image library's conversion from A8R8G8B8

// ---- Sheet pool and frames ------------------------------------------------------------------------
class CIGrTexture;
void         IGrFontPoolAddRef();
void         IGrFontPoolRelease();
// Packs dataDims of a one-level A4R4G4B4 image of dims into the first sheet with room (a new
// sheet when none has): the rectangle's texture with one reference, its rectangle in outRect.
CIGrTexture* IGrFontPoolPack(const u32 dataDims[2], const void* const* levelBits, const u32 dims[2], u32 outRect[4]);
void         IGrFontCountBuiltModel();
void         IGrFontDeviceGone(u32 deviceId);  // GrFontEndFrame for the device hooks

// The built-in font's glyph streams (characters 33 on).
extern const u8  GR_FONT_DEFAULT_GLYPHS[];
extern const u32 GR_FONT_DEFAULT_BYTES;

inline FntGlyphImage IGrFontGlyphImage(CIGrFont* font, const GrGlyph* glyph) {
    if (!glyph->image)
        return IGrFontDecodeGlyphImage(font, glyph);
    return {font->m_ranges[glyph->range]->images.Ptr() + glyph->image - 1, glyph->top, glyph->width, glyph->height,
            FntImageStride(glyph->width)};
}
