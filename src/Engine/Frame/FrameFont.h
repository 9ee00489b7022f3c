// Frame fonts: the table of font definitions the UI shell registers at start, and the choice of
// a definition from the language's font set, the text-size settings and the UI scale.
//
//   FrameFontRegister            stores one definition (font set, size level, font index)
//   FrameFontSetFontSet          the font set of the text language
//   FrameFontSetSizeAdjust       the text size setting, added to the size level
//   FrameFontSetSizePreference   the UI shell's size preference, added to the size level
//   FrameFontSetScale            chooses the size level nearest to a UI scale
//   FrameFontGet                 the font object, line height, value and offset of a font index
//   FrameFontGetScale            the size factor of the current settings (1 with no fonts)
//   FrameFontGetSizeAdjust, FrameFontGetSizePreference, FrameFontGetScaleLevel
//   FRAME_FONT_RANGES            the 13 character ranges of the glyph files of every font
//
// Game thread only. Each setter that changes the choice empties the font cache (closing its fonts).
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Gr.h"

constexpr u32 FRAME_FONT_FILES = 13;
extern const u32 FRAME_FONT_RANGES[FRAME_FONT_FILES][2];

// One definition. extents = {cell width, cell height in pixels}; a zero height asserts
// ("extents.y"), and so do file names without ranges and a slot registered twice. fileCount 0
// means the system font. Names and ranges are copied.
void FrameFontRegister(u32 fontSet, u32 sizeLevel, u32 fontIndex, u32 value, const u32 extents[2], u32 fileCount,
                       const char16_t* const* filenames, const u32 (*charRanges)[2], i32 yOffset);
// The font of fontIndex under the current settings, made on first use and cached until a setting
// changes: font a new handle (the caller closes it); height and yOffset in UI units. Any output
// may be null. With no definitions registered, the built-in font 14 pixels high.
void  FrameFontGet(u32 fontIndex, HGrFont* font, float* height, u32* value, float* yOffset);
void  FrameFontSetFontSet(i32 fontSet);
void  FrameFontSetSizeAdjust(i32 sizeAdjust);
void  FrameFontSetSizePreference(i32 sizePreference);
void  FrameFontSetScale(float uiScale);
float FrameFontGetScale();
i32   FrameFontGetSizeAdjust();
i32   FrameFontGetSizePreference();
i32   FrameFontGetScaleLevel();
void  FrameFontResetCache();
