// Fonts and text models: bitmap fonts whose glyphs come run-length coded in ranges of character
// codes (from data-archive files or built in), their ink levels, the measuring of a line with
// per-glyph ink profiles, and a line of text turned into a model of textured quads on shared
// 256 x 256 sheets.
//
//   Fonts       GrFontCreate, GrFontCreateDefault, GrFontAddFileRange, GrFontGetSize
//   Measuring   GrFontMeasureText
//   Models      GrFontBuildModel
//   Frames      GrFontEndFrame (device end of frame and destruction), GrFontUnloadIdleRanges
//   Flags       GR_FONT_* (Engine/Gr/Fnt/Fnt.h)
//
// Font handles are closed with HandleClose. Range files are outside data: a range file that
// cannot be read, or whose glyph streams are broken, is logged once ("Failed to load font range
// 0x%x - 0x%x") and its characters then advance by the space width. Game thread of the
// interactive context only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Fnt/Fnt.h"
#include "Engine/Gr/Gr.h"

constexpr u32 GR_HANDLE_KEY_FONT  = HandleKey("grfo");

// autoLevels 0: flags 0x30 and levels {0, 255, 255, 255}; otherwise every setting is derived
// from the glyphs. size = {cell width, cell height} in texels; the height is the line height.
HGrFont GrFontCreate(u32 autoLevels, const u32 size[2]);
HGrFont GrFontCreateDefault();  // the built-in font: 18 x 21 cells, characters 33-126
// Characters [firstChar, endChar) come from the range file at path, read on first use.
void    GrFontAddFileRange(HGrFont font, u32 firstChar, u32 endChar, const char16_t* path);
void    GrFontGetSize(HGrFont font, u32 size[2]);  // the creation size; {0, 0} for a bad handle
// Lays out count characters of text (a 0 ends it earlier) at a line height of height units:
// chars receives how many fit into maxWidth, width their width. Either output may be null, not
// both. Cost: one glyph lookup a character.
void    GrFontMeasureText(HGrFont font, const char16_t* text, u32 count, float maxWidth, float height, u32 flags,
                          u32* chars, float* width);
// Frees the glyphs of file ranges unused for more than 300000 ms before the last frame end;
// they load again on their next use.
void    GrFontUnloadIdleRanges();

// One line of text as a model (the caller closes it): height the line height in output units,
// origin its lower-left point, clip {minX, minY, maxX, maxY}, colour ARGB, flags GR_FONT_*.
// Null when an argument is bad.
HGrModel GrFontBuildModel(HGrFont font, const char16_t* text, u32 count, float height, const float origin[3],
                          const float clip[4], u32 colour, u32 flags);
void     GrFontEndFrame();  // the device's end of frame and destruction: counters, busy frames

