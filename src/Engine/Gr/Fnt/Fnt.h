// Glyph pixels: the run-length glyph streams that font range files are made of, the coverage
// histogram, the bands a line of text is rendered in and the pages they stack into, the colour
// ramps that turn coverage into packed text colour, and the effect converters that write a band
// into a texture through a ramp.
//
//   Flags       GR_FONT_* text flags and effects
//   Streams     FntRle (reader), FntRleCheck (whole check of outside data), FntHistBuild,
//               FntGlyphBlit, FNT_LEVEL
//   Images      FntGlyphImage: FntImageStride, FntRleDecode, FntImageBlit (decoded glyphs that
//               draw as their streams do)
//   Bands       FntBand: FntBandInit, FntBandGet, FntBandPage, FntBandLayoutPages, FntBandClear
//   Ramps       FntRamp, FntRampGet, FntRampSetPack, FntRampAge
//   Converters  FontConvert (the explicit converter table lives in FntConvert.cpp)
//
// Streams are our own data once FntRleCheck has passed them: the reader asserts on anything
// broken. Game thread only.
#pragma once

#include "Base/Os/Types.h"

// ---- Flags ---------------------------------------------------------------------------------------
constexpr u32 GR_FONT_BOLD           = 0x001;  // one more texel between glyphs; horizontal spread
constexpr u32 GR_FONT_MNEMONIC       = 0x002;  // '_' marks the next character, which is underlined
constexpr u32 GR_FONT_INVERT         = 0x004;
constexpr u32 GR_FONT_OUTLINE        = 0x008;
constexpr u32 GR_FONT_SHADOW         = 0x010;  // shadow from the upper-left neighbour
constexpr u32 GR_FONT_SHADOW_REVERSE = 0x020;  // shadow from the lower-right neighbour
constexpr u32 GR_FONT_GLOW           = 0x040;
constexpr u32 GR_FONT_STRIKEOUT      = 0x080;
constexpr u32 GR_FONT_UNDERLINE      = 0x100;
constexpr u32 GR_FONT_EFFECTS        = 0x7D;   // the bits that choose a converter

constexpr u32 FONT_MAX_CY = 256;  // page height; bands are at most this wide and high

// Coverage of the level nibbles of level runs.
extern const u8 FNT_LEVEL[16];

// ---- Streams ---------------------------------------------------------------------------------------
// Reader of one glyph stream. Begin parses the header and the first run.
struct FntRle {
    const u8* m_data      = nullptr;
    u32       m_nibble    = 0;  // position in nibbles from m_data
    u32       m_top       = 0;
    u32       m_width     = 0;
    u32       m_height    = 0;
    u32       m_remaining = 0;  // pixels not yet read, the current run's included
    u32       m_coverage  = 0;  // coverage of the current run
    u32       m_spanCount = 0;  // pixels left in the current run
    u32       m_rleType   = 0;

    void Begin(const void* stream);
    u32  NextPixel();                // coverage of the next pixel; 0 at the end
    u32  NextRun(u32* count);        // coverage and length of the rest of the current run
    void Skip(u32 advance);          // ~0u skips to the end
    u32  EndPos() const { return (m_nibble + 1) / 2; }  // bytes read so far

private:
    u32  Nibble();
    u32  RunLength();
    void ReadRun();
};

// Checks one stream of outside data whole: header, type nibble (0, 1 or 15), runs covering
// exactly width x height pixels, no nibble past bytes. The stream's length in bytes, or 0 when it
// is broken.
u32 FntRleCheck(const void* data, u32 bytes);
// The length in bytes of a stream that is known to be sound.
u32 FntRleLength(const void* stream);

// Adds every run's length to the count of its coverage, for the streams from data to term.
void FntHistBuild(u32 hist[256], const void* data, const void* term);

// Draws one glyph with its cell's top-left at (x, y) of an 8-bit buffer of w x h (pitch bytes a
// row), clipped to it; each byte becomes the larger of itself and the glyph's coverage.
void FntGlyphBlit(u8* dest, u32 pitch, u32 w, u32 h, const void* stream, i32 x, i32 y);
// The same for a stream whose reader has just begun (nothing read past its first run).
void FntGlyphBlit(u8* dest, u32 pitch, u32 w, u32 h, const FntRle& begun, i32 x, i32 y);

// ---- Images ----------------------------------------------------------------------------------------
// A decoded glyph: one coverage byte a pixel, height rows of stride bytes from row top of the
// cell; the bytes of a row past its width are 0.
struct FntGlyphImage {
    const u8* bits;
    u32       top, width, height, stride;
};

// Rows are padded to whole 8-byte blocks: the blit merges 16 bytes at a time and a last 8,
// and the zero padding leaves the bytes under it as they were.
constexpr u32 FntImageStride(u32 width) {
    return (width + 7) & ~7u;
}

// Decodes a sound stream into FntImageStride(width) x height bytes at bits.
void FntRleDecode(const void* stream, u8* bits);
// Draws a decoded glyph exactly as FntGlyphBlit draws its stream: same placement, clipping and
// merge. The buffer holds h rows of pitch bytes.
void FntImageBlit(u8* dest, u32 pitch, u32 w, u32 h, const FntGlyphImage& image, i32 x, i32 y);

// ---- Bands -------------------------------------------------------------------------------------
struct FntBandClip {
    i32 left, top, right, bottom;
};

struct FntBand {
    u32         m_bandDims[2] = {4, 4};
    u8*         m_buffer      = nullptr;  // every level, level 0 first
    u8*         m_levels[9]   = {};
    u32         m_levelCount  = 0;
    FntBandClip m_clip        = {0, 0, 0, 0};  // the visible texels of the text

    FntBand() = default;
    FntBand(const FntBand&) = delete;
    FntBand& operator=(const FntBand&) = delete;
    ~FntBand();

    // scale: the line height in output units; clipRect {minX, minY, maxX, maxY} in output units;
    // textSize {width, font height} in texels.
    void Init(float scale, const float origin[2], const float clipRect[4], const u32 textSize[2]);
    // Geometry of band i; false past the last band. At least one output must be given.
    bool Get(u32 i, u32 bandDims[2], FntBandClip* bandClip, i32* nextClipLeft) const;
    u32  BandsPerPage() const;
    void Page(u32 i, u32* page, u32 offset[2]) const;
    void LayoutPages(u32* pageCount, u32 pageDims[2], u32 lastPageDims[2], u32* pageLevels, u32* lastPageLevels) const;
    u8*  Clear(const u32 dims[2]);  // zeroes dims of level 0 and returns it
    bool Empty() const { return m_clip.left >= m_clip.right || m_clip.top >= m_clip.bottom; }
};

// ---- Ramps ---------------------------------------------------------------------------------------
constexpr u32 FONT_RAMP_NORMAL        = 0;
constexpr u32 FONT_RAMP_BLENDED_BLACK = 256;
constexpr u32 FONT_RAMP_ENTRIES       = 17 * 256;

struct FntRamp {
    u32      m_format;
    u32      m_colour;  // ARGB
    u8       m_levels[4];
    u32      m_ramp[FONT_RAMP_ENTRIES];
    u32      m_idleFrames;
    FntRamp* m_next;  // cache chain
};

using FntPackProc = u32 (*)(u32 format, u32 argb);

// The cached ramp for these values (its idle count reset), built on first use. levels01 holds
// level 0 in its low byte and level 1 above it; levels23 the same for levels 2 and 3.
const FntRamp* FntRampGet(u32 format, u32 colour, u32 levels01, u32 levels23);
void           FntRampSetPack(FntPackProc pack);  // null: the A8R8G8B8 value itself
// all 0: ages every ramp by a frame, freeing those idle for 6001 frames; all 1: frees every ramp.
void           FntRampAge(u32 all);
void           FntRampAgeAll();  // FntRampAge(1), for hook tables
void           FntRampAgeFrame();  // FntRampAge(0), for hook tables

// ---- Converters ----------------------------------------------------------------------------------
// Converts levelCount levels of a band into a destination image at offset through the ramp;
// effects are masked with GR_FONT_EFFECTS. Asserts "destWidth >= bandDims.x".
void FontConvert(void* const* destLevels, const u32 offset[2], u32 destWidth, const u8* const* srcLevels,
                 const u32 bandDims[2], u32 levelCount, u32 effects, const FntRamp* ramp, u32 bytesPerPixel);
