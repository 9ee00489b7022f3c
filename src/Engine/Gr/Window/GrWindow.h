// The game window: the one native window both drawing back ends show their frames in. A back end
// makes it with its context, places and switches it between the device modes, and receives its
// events through a callback.
//
//   GrWindowCreate            makes the window (hidden until Show) with a title
//   CGrWindow                 what a back end calls on it, in the order of its operations
//   GrWindowEvent, GR_WINDOW_EVENT_*   the records the window sends to the back end
//   GrRect                    a rectangle {left, top, right, bottom} in screen pixels
//   GrWindowFitRect, GrWindowModeStyle, GrWindowPlaceRect, GrWindowBuildCursorMask
//                             the window's arithmetic, usable without a display
//   GrWindowPump              delivers pending window events (the event pump's input step)
//   GrWindowGetVisibleCount   game windows not in the hidden mode
//
// Every call belongs on the game thread (the worker of the interactive context): the native
// window, its events and its cursor live there. Window events are delivered from the event pump's
// input step; the last visible window's destruction and a close request from the desktop become
// the program's quit request.
#pragma once

#include "Base/Os/Types.h"

struct GrRect {
    s32 left;
    s32 top;
    s32 right;
    s32 bottom;
};

constexpr u32 GR_WINDOW_EVENT_CREATED        = 0;  // a = the window object
constexpr u32 GR_WINDOW_EVENT_DESTROYED      = 1;
constexpr u32 GR_WINDOW_EVENT_MOVED          = 2;  // a, b = client x, y (signed 16-bit values)
constexpr u32 GR_WINDOW_EVENT_RESIZED        = 3;  // a, b = client width, height (signed 16-bit values)
constexpr u32 GR_WINDOW_EVENT_DISPLAY_CHANGE = 4;
constexpr u32 GR_WINDOW_EVENT_TO_FULLSCREEN  = 5;  // maximise, or Alt+Enter while windowed
constexpr u32 GR_WINDOW_EVENT_TO_WINDOWED    = 6;  // Alt+Enter while full-screen
constexpr u32 GR_WINDOW_EVENT_TAB            = 7;  // a = 1 while Shift is down
constexpr u32 GR_WINDOW_EVENT_SYSCHAR        = 8;  // a = the character (low 8 bits) typed with Alt

// a and b are pointer-sized: the creation event carries the window object.
struct GrWindowEvent {
    u32          kind;
    unsigned_ptr a;
    unsigned_ptr b;
};
using GrWindowEventProc = void (*)(const GrWindowEvent* event, void* context);

constexpr u32 GR_WINDOW_FLAG_OWN_CURSOR = 0x1;  // the back end manages the cursor

constexpr u32 GR_WINDOW_FILL_FRAMED  = 0;  // a framed window
constexpr u32 GR_WINDOW_FILL_WORK    = 1;  // borderless over the monitor's work area
constexpr u32 GR_WINDOW_FILL_MONITOR = 2;  // borderless over the whole monitor

constexpr u32 GR_WINDOW_CURSOR_SIZE = 32;  // cursor images are 32 x 32
constexpr u32 GR_WINDOW_DPI_DEFAULT = 96;

class CGrWindow {
public:
    virtual void  Destroy() = 0;                        // drops the cursor, destroys the window; frees the object
    virtual void* GetHandle() = 0;                      // the native window
    virtual u32   GetMonitor() = 0;                     // the display nearest to the window
    virtual bool  IsMinimized() = 0;
    virtual void  GetClientRect(GrRect* out) = 0;       // full-screen: {0, 0, desktop size}; else in screen pixels
    virtual void  FitRect(GrRect* out, const GrRect* wanted, bool toCorner) = 0;
    virtual void  SetDesktopSize(u32 width, u32 height) = 0;
    virtual void  SetMode(u32 mode, u32 fill, void* parent) = 0;
    virtual void  Place(s32 x, s32 y, s32 width, s32 height) = 0;  // a client rectangle
    virtual void  SetTitle(const char* title) = 0;      // UTF-8
    virtual void  Show() = 0;                           // hidden in mode 1, shown otherwise
    virtual void  ReleaseCursor() = 0;
    // A 32 x 32 image in format 0 (A8R8G8B8) or 5 (R5G6B5) with 32 x 32 alpha bytes; any other
    // format leaves no custom cursor.
    virtual void  SetCursorImage(u32 format, const void* colorBits, const u8* alpha, const s32 hotspot[2]) = 0;

    virtual u32 GetDpi() = 0;  // of the window's monitor, 96 when the display does not say

protected:
    virtual ~CGrWindow() = default;
};

// Makes the game window, hidden, over the desktop's work area; null when the display refuses.
// Sends GR_WINDOW_EVENT_CREATED before it returns.
CGrWindow* GrWindowCreate(const char* title, u32 flags, GrWindowEventProc proc, void* context);
void       GrWindowPump();             // delivers the window events waiting now
u32        GrWindowGetVisibleCount();  // windows not in mode 1
// The windows' display connection broke (the program is ending): nothing is shown any more, and
// a present must not talk to the display again. Asked before a present, it also looks whether the
// server has hung up since the last call on the connection.
bool       GrWindowDisplayLost();

// ---- Arithmetic --------------------------------------------------------------------------------------
struct GrWindowDisplay {
    bool   hasMonitor;
    GrRect monitor;      // the monitor's rectangle (without one: {0, 0, desktop size})
    GrRect work;         // its work area (without one: the desktop's work area)
    GrRect desktopWork;  // the primary desktop's work area
};
// The rectangle the window should take for fill (GR_WINDOW_FILL_*): fill 1 the work area, fill 2
// the monitor; framed: at most the wanted size within the work area less the top frame b (0 with a
// parent), at the work area's corner with toCorner, else at the wanted place kept so that at
// least b of the window stays on the work area.
void GrWindowFitRect(GrRect* out, const GrWindowDisplay* display, u32 fill, s32 topFrame, bool hasParent,
                     const GrRect* wanted, bool toCorner);

struct GrWindowStyle {
    bool change;      // mode 1 changes nothing
    bool child;       // placed in a parent window
    bool popup;       // full-screen: no frame, on top
    bool framed;      // a frame and title bar
    bool topmost;
    bool releaseClip; // the cursor is let go
};
GrWindowStyle GrWindowModeStyle(u32 mode, u32 fill, bool hasParent);

constexpr u32 GR_WINDOW_PLACE_MOVE      = 0;  // move the window to the rectangle
constexpr u32 GR_WINDOW_PLACE_MAXIMIZED = 1;  // full-screen: the size is only told (a maximised size)
// The window rectangle for a client rectangle: grown by the frame sizes {left, top, right, bottom}
// when windowed, without parent and framed; unchanged otherwise. Returns GR_WINDOW_PLACE_*.
u32 GrWindowPlaceRect(GrRect* out, u32 mode, u32 fill, bool hasParent, const s32 frame[4], s32 x, s32 y, s32 width,
                      s32 height);

// A 32 x 32 one-bit mask from 32 x 32 alpha bytes: a set bit is transparent (alpha below 128),
// the most significant bit first in each row of 4 bytes.
void GrWindowBuildCursorMask(u8 mask[GR_WINDOW_CURSOR_SIZE * GR_WINDOW_CURSOR_SIZE / 8], const u8* alpha);

