// Private to the window layer: the fonts (FreeType faces found through fontconfig) and the text
// drawn with them into a blue-green-red bitmap.
#pragma once

#include "Base/Os/Types.h"

#include <memory>

// The face colour of windows and dialogs (blue, green, red).
constexpr u8 FACE_BGR[3] = {240, 240, 240};

struct OsTextTarget {
    u8* pixels;
    u32 width, height;  // the bitmap's pixels; rows of width x 3 bytes
    i32 clipLeft, clipTop, clipRight, clipBottom;  // pixels drawn: [left, right) x [top, bottom)
};

// One font of a window's list at a pixel size.
class COsFont {
public:
    virtual ~COsFont() = default;
    virtual u32 Height() const = 0;  // the cell: ascent + descent, pixels
    virtual u32 Ascent() const = 0;
    // Pixels of the UTF-8 text's first bytes characters (a malformed byte counts as U+FFFD).
    virtual u32 Width(const char* text, u32 bytes) = 0;
    // Draws with the baseline's left end at (x, y); coverage blended in the colour.
    virtual void Draw(const OsTextTarget& target, i32 x, i32 y, const u8 bgr[3], const char* text, u32 bytes) = 0;
};

// A font of pixelHeight (negative: em height; positive: cell height). Null when no face can be
// found or loaded (then the layer draws no text with it).
std::unique_ptr<COsFont> OsFontCreate(i32 pixelHeight, bool bold, bool underline, bool fixedPitch);
// Frees the faces every font shared (after the last window).
void OsFontReleaseAll();

// Decodes one UTF-8 character at text (bytes left > 0); returns its length (1 for a malformed
// byte, whose code point is U+FFFD).
u32 OsUtf8Next(const char* text, u32 bytes, u32* codePoint);

// The window whose input alone is delivered (a modal message box); 0 delivers to every window.
void OsWindowSetModal(u32 window);
// The test procedure of OsMessageBox (OsTest.h), null when none is set.
using OsMessageBoxProc = int (*)(u32 owner, const char* text, const char* caption, u32 flags);
OsMessageBoxProc OsMessageBoxGetProcForTest();
