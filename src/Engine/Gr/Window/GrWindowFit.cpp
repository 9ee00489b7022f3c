// The game window's arithmetic: where it goes for a fill setting, its style per mode, the window
// rectangle of a client rectangle, and the cursor mask.
#include "Engine/Gr/Window/GrWindow.h"

#include "Base/Os/Err.h"
#include "Engine/Gr/Gr.h"

#include <algorithm>
#include <cstring>

// Computes window rectangles, styles and cursor masks from the arguments alone, without touching a
// window, so the window class gathers the display facts and applies the results. The mode and fill
// used for the style must also be used for placing, because both decide from them whether the
// window has a frame.
void GrWindowFitRect(GrRect* out, const GrWindowDisplay* display, u32 fill, s32 topFrame, bool hasParent,
                     const GrRect* wanted, bool toCorner) {
    ASSERT(out && display && wanted);
    const GrRect& work = display->work;
    if (fill == GR_WINDOW_FILL_WORK) {
        *out = work;
        return;
    }
    if (fill == GR_WINDOW_FILL_MONITOR) {
        *out = display->monitor;
        return;
    }
    const s32 border      = hasParent ? 0 : topFrame;
    const s32 workWidth   = work.right - work.left;
    const s32 desktopWide = display->desktopWork.right - display->desktopWork.left;
    const s32 width       = std::min(wanted->right - wanted->left, std::max(workWidth, desktopWide));
    // The top frame lies above this rectangle, so its height comes off the space available.
    const s32 height      = std::min(wanted->bottom - wanted->top, work.bottom - work.top - border);
    s32       left, top;
    if (toCorner) {
        left = work.left;
        top  = work.top + border;
    } else {
        left = wanted->left;
        // Keeps a strip as wide as border on the work area: with work 0 to 1920, border 30 and
        // width 800, left stays within -770 and 1890.
        if (display->hasMonitor)
            left = std::min(std::max(left, work.left + border - width), work.right - border);
        top = std::min(std::max(wanted->top, work.top + border), work.bottom);
    }
    *out = GrRect{left, top, left + width, top + height};
}

GrWindowStyle GrWindowModeStyle(u32 mode, u32 fill, bool hasParent) {
    GrWindowStyle style = {};
    // A parent overrides the mode, even the hidden one.
    if (hasParent) {
        style.change = true;
        style.child  = true;
        return style;
    }
    switch (mode) {
        case GR_MODE_FULLSCREEN:
            style.change  = true;
            style.popup   = true;
            style.topmost = true;
            break;
        case GR_MODE_WINDOWED:
            style.change      = true;
            style.framed      = fill == GR_WINDOW_FILL_FRAMED;
            style.releaseClip = true;
            break;
        default: break;  // hidden: no style change
    }
    return style;
}

u32 GrWindowPlaceRect(GrRect* out, u32 mode, u32 fill, bool hasParent, const s32 frame[4], s32 x, s32 y, s32 width,
                      s32 height) {
    *out = GrRect{x, y, x + width, y + height};
    // Only a framed window grows: a 640 x 480 client at 100, 100 with frame {8, 30, 8, 8} gives
    // {92, 70, 748, 588}.
    if (mode == GR_MODE_WINDOWED && !hasParent && fill == GR_WINDOW_FILL_FRAMED) {
        out->left -= frame[0];
        out->top -= frame[1];
        out->right += frame[2];
        out->bottom += frame[3];
        return GR_WINDOW_PLACE_MOVE;
    }
    return mode == GR_MODE_FULLSCREEN ? GR_WINDOW_PLACE_MAXIMIZED : GR_WINDOW_PLACE_MOVE;
}

void GrWindowBuildCursorMask(u8 mask[GR_WINDOW_CURSOR_SIZE * GR_WINDOW_CURSOR_SIZE / 8], const u8* alpha) {
    // The loop only sets bits, so the mask must start clear. Pixel 10 maps to byte 1, bit 0x20.
    std::memset(mask, 0, GR_WINDOW_CURSOR_SIZE * GR_WINDOW_CURSOR_SIZE / 8);
    for (u32 i = 0; i < GR_WINDOW_CURSOR_SIZE * GR_WINDOW_CURSOR_SIZE; ++i)
        if (alpha[i] < 128)
            mask[i / 8] |= (u8)(0x80 >> (i % 8));
}
