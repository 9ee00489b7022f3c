// Small windows of the platform layer: the program's windows that exist before or without the
// graphics device (the crash dialog, the install-folder dialog, the downloader's dialogs).
//
//   OsWindow          the owner's base class: a fixed-size, centred window with a caption, drawn
//                     entirely by its owner into a 24-bit memory bitmap, with a per-window font
//                     list, one timer and input as OS input records (OsInput.h)
//   OsWindowPump      handles one message of these windows
//   OsWindowGetMain, OsWindowCenter, OsWindowMinimize, OsWindowRestore   windows by their id
//   OsWindowIdOf      the id of another part's native window
//   OsWindowPost      a message to a window from another thread
//   OsWindowPostQuit, OsWindowIsQuitPosted   the quit request that ends the modal loops
//   OsGetScreenSize, OsGetDpiScale   the primary screen
//   OsMessageBox      a modal message box with OK, OK/Cancel or Yes/No
//
// Owners work in 96-dpi units throughout: the window, its fonts, text rectangles and the input
// positions are scaled by the primary screen's DPI / 96 (the smaller of its two DPIs, 96 when
// unknown). The windows are SDL2 windows with a software surface; text is FreeType's, in the
// fonts fontconfig finds (DejaVu Sans, DejaVu Sans Mono for fixed pitch; other installed fonts
// for characters these lack). Used on one thread at a time: the one that made the windows pumps
// them. Without a display no window is made and the pump returns 0 at once.
#pragma once

#include "Base/Os/OsInput.h"
#include "Base/Os/Types.h"

// A window as the window system knows it: SDL's window id, 0 for none.
using OsWindowId = u32;

struct OsWindowSize {
    u32 width, height;  // pixels of the bitmap: the client size rounded up to multiples of 4
};

struct OsWindowRect {
    i32 left, top, right, bottom;  // 96-dpi units, y down
};

// DrawText flags.
constexpr u32 OS_TEXT_CENTER  = 0x01;  // centred horizontally
constexpr u32 OS_TEXT_RIGHT   = 0x02;  // right-aligned
constexpr u32 OS_TEXT_VCENTER = 0x04;  // centred vertically when the font's height fits
constexpr u32 OS_TEXT_BOTTOM  = 0x08;  // aligned to the bottom
constexpr u32 OS_TEXT_WRAP    = 0x10;  // a line wider than the rectangle is cut before the last word; no clipping

class OsWindow {
public:
    // A window of width x height 96-dpi units centred on the primary screen, with a caption,
    // a minimise box and, with closeBox, a close box (whose press closes the window). Without a
    // display the object exists without a window (IsOpen false).
    OsWindow(const char* title, u32 width, u32 height, u32 closeBox);
    virtual ~OsWindow();  // asserts "!data->painting"
    OsWindow(const OsWindow&)            = delete;
    OsWindow& operator=(const OsWindow&) = delete;

    virtual void OnIdle() {}                    // the pump found no message waiting
    virtual void OnInput(const OsMsg* msg) {}   // positions already in 96-dpi units
    virtual void OnPaint(u8* pixels, const OsWindowSize* size) {}  // blue-green-red rows of width x 3 bytes, top down

    // A font of the given height in 96-dpi pixels (negative: the characters' em height; positive:
    // the whole cell); fixedPitch picks the monospaced face. Returns its index.
    u32  AddFont(i32 height, u32 bold, u32 underline, u32 fixedPitch = 0);
    u32  FontHeight(u32 index) const;     // |height| as given
    u32  FontSizeClass(u32 index) const;  // 0 for languages without a class; else 1 (<= 11), 2 (12-17), 3
    u32  FontLineHeight(u32 index) const; // the cell height in 96-dpi units
    u32  TextWidth(u32 index, const char* text) const;  // 96-dpi units of the first line; 0 outside painting
    u32  TextWidthBytes(u32 index, const char* text, u32 bytes) const;  // the same of the first bytes, whatever they hold
    // Draws the text up to its first '\n' in one line (only while painting; else nothing). next
    // (optional) gets the position after the drawn part, blanks and one '\n' skipped.
    void DrawText(u32 index, const u8 bgr[3], const OsWindowRect* rect, u32 flags, const char* text,
                  const char** next = nullptr);

    void Redraw();           // paints now (not while painting)
    void SetTimer(u32 ms);   // ticks arrive as OS_MSG_TIMER records every ms (replaces a running timer)
    void KillTimer();        // no tick after this one
    void Close();            // destroys the window; the object stays
    void SetTitle(const char* title);  // the caption (UTF-8)
    void Resize(u32 width, u32 height);  // a new size in 96-dpi units, about the same centre, kept on the screen
    bool IsOpen() const;     // the window exists
    OsWindowId Id() const;   // 0 when closed
    u32  Dpi() const;        // the DPI the window was made for
    bool IsPainting() const;

private:
    u32 m_slot;
};

// The dialog base units of a font of that height (as AddFont takes it) in 96-dpi units: the
// average width of the letters A-Z and a-z, rounded, and the cell height. Both 0 without fonts.
void OsWindowDialogBase(i32 fontHeight, u32* averageWidth, u32* lineHeight);

// 0 when no window of this layer exists; else handles at most one message and returns 1. When
// none waits, every owner's OnIdle runs; then without wait it returns, with wait it waits for one
// (not once a quit request was posted).
int OsWindowPump(u32 wait);

// A quit request (the event system's quit posts it, from any thread): a pump waiting for a
// message wakes and no pump waits any more, so that the loops around it end; OsDialog::RunModal
// and the message boxes end as by their close box. The request stays for the process.
void OsWindowPostQuit();
bool OsWindowIsQuitPosted();

// Whether windows can be seen: a display is named (X11 or Wayland) and SDL is not asked for its
// offscreen or dummy driver (the tests' headless runs). Modal boxes and dialogs that wait for a
// person are not shown without one.
bool OsWindowHasDisplay();

OsWindowId OsWindowGetMain();            // the last created window of this layer still open, 0 for none
void OsWindowCenter(OsWindowId window);  // centres on the primary screen, kept on it (too large: at 0)
int  OsGetScreenSize(u32 out[2]);        // the primary screen's pixels; 0 (and zeros) without a display
float OsGetDpiScale();                   // the primary screen's DPI / 96 (1 without a display)
int  OsWindowMinimize(OsWindowId window);  // nonzero when the window exists and is, or now gets, minimised
void OsWindowRestore(OsWindowId window);   // restores an existing window
OsWindowId OsWindowIdOf(void* native);
// Posts a message to a window of this layer from any thread: its owner gets it through the pump
// as an OS_MSG_APP_MESSAGE_1 record with code, a and b. Dropped when the window is gone by then.
void OsWindowPost(OsWindowId window, u32 code, i32 a, i32 b);     // the id of a native window (the graphics window's SDL window); 0 for null

// Message boxes: the buttons and an icon; the answer is the pressed button's id, 0 when no box
// could be shown (no display). owner (0 for none) is the box's parent.
constexpr u32 OS_MB_OK          = 0x00;
constexpr u32 OS_MB_OKCANCEL    = 0x01;
constexpr u32 OS_MB_YESNO       = 0x04;
constexpr u32 OS_MB_ICONERROR   = 0x10;
constexpr u32 OS_MB_ICONWARNING = 0x30;
constexpr u32 OS_MB_ICONINFO    = 0x40;
constexpr int OS_IDOK = 1, OS_IDCANCEL = 2, OS_IDYES = 6, OS_IDNO = 7;
int OsMessageBox(OsWindowId owner, const char* text, const char* caption, u32 flags);

// X protocol errors of the display connections SDL opens are logged (Error, each request and
// error code at most once in 10 s) instead of ending the program as Xlib's default handler does:
// an error such as a wake-up sent to a window that is being destroyed is harmless. Called before
// the video starts (SDL's own handler then passes errors on to this one); later calls do nothing.
void OsX11CatchErrors();
