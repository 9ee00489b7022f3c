// The OS input layer: the game window's keyboard, mouse, touch and window input as OS input
// records (OsMsg), the one platform-neutral form in which input reaches the event layer.
//
//   OsMsg, OS_MSG_*            the record and its types; OsKey numbers (OS_KEY_*, KEYS-sized)
//   OsQueuedMsg, OS_RAW_*      the raw record of the input queue and its message kinds
//   Pump and queue   OsInputPumpMessage, OsInputPostMessage, OsInputGetMsg,
//                    OsInputTranslateMessage, OsInputTrimQueue
//   Window           OsInputSetWindowProcs (the game window's own events and its close),
//                    OsInputSetWindowSink (the small windows' records), OsInputRegisterRawMouse
//   Cursor           OsInputCursorLock, OsInputCursorUnlock, OsInputClipCursor
//   Keyboard         OsInputIsKeyDownAsync, OsInputIsKeyDown, OsInputIsKeyToggled,
//                    OsInputGetKeyChar, OsInputKeyFromScancode
//   Gamepads         OsGamepadState, OS_INPUT_MAX_GAMEPADS, OS_GAMEPAD_*, OsInputGamepadGetSupport,
//                    OsInputGamepadRead, OsInputGamepadNormalizeStick
//   Input methods    OsInputImeSetText, OsInputImeSetRect, OsInputImeSetSelection,
//                    OsInputImePageDown, OsInputImePageUp
//   Providers        OsInputProvider, OsInputAddProvider, OsInputRemoveProvider,
//                    OsInputPollProviders, OsInputOskShow, OsInputOskHide
//
// The window system is SDL2: the pump takes SDL's events, hands the game window's own ones to
// the window's procedure and queues the rest as raw records; reading translates them into
// OsMsg records. Game thread only (the thread that pumps the game window), except
// OsInputIsKeyDownAsync, which any thread may call.
#pragma once

#include "Base/Os/Types.h"

#include <atomic>

// ---- OsMsg --------------------------------------------------------------------------------------
constexpr u32 OS_MSG_CHAR                   = 0;   // code = UTF-16 unit, flags = 0x4000 on repeat
constexpr u32 OS_MSG_DEVICE_CHANGE          = 1;   // code = 1 arrival, 0 removal
constexpr u32 OS_MSG_DRIVER_ERROR           = 2;
constexpr u32 OS_MSG_APP_MESSAGE_1          = 3;
constexpr u32 OS_MSG_DPI_CHANGED            = 4;   // a, b = horizontal, vertical DPI
constexpr u32 OS_MSG_IME_CANDIDATES_CHANGE  = 5;   // data = candidate block
constexpr u32 OS_MSG_IME_CANDIDATES_OPEN    = 6;   // data = candidate block
constexpr u32 OS_MSG_IME_CANDIDATES_CLOSE   = 7;
constexpr u32 OS_MSG_IME_CHAR               = 8;   // as OS_MSG_CHAR
constexpr u32 OS_MSG_IME_STATE              = 9;   // code, flags
constexpr u32 OS_MSG_IME_READING            = 10;  // data = reading block
constexpr u32 OS_MSG_IME_READING_CLOSE      = 11;
constexpr u32 OS_MSG_IME_SELECTION          = 12;  // a = caret, code = start, flags = end
constexpr u32 OS_MSG_IME_COMPOSITION        = 13;  // data = composition block
constexpr u32 OS_MSG_KEY_DOWN               = 14;  // code = OsKey, flags = 0x4000 on auto-repeat
constexpr u32 OS_MSG_KEY_UP                 = 15;  // code = OsKey, flags = 0x4000
constexpr u32 OS_MSG_FOCUS_LOST             = 16;
constexpr u32 OS_MSG_MOUSE_MOVE_RELATIVE    = 17;  // a, b = dx, dy in pixels
constexpr u32 OS_MSG_MOUSE_DOWN             = 18;  // a, b = client position, code = button, flags = 1 double click
constexpr u32 OS_MSG_MOUSE_LEAVE            = 19;
constexpr u32 OS_MSG_MOUSE_MOVE             = 20;  // a, b = client position
constexpr u32 OS_MSG_MOUSE_UP               = 21;  // a, b = client position, code = button
constexpr u32 OS_MSG_CAPTURE_LOST           = 22;
constexpr u32 OS_MSG_MOUSE_WHEEL            = 23;  // a, b = client position, code = signed delta (120 a notch)
constexpr u32 OS_MSG_WINDOW_MOVE            = 24;  // a, b = client-area origin
constexpr u32 OS_MSG_OSK_DISMISSED          = 25;
constexpr u32 OS_MSG_ACTIVATE_APP           = 26;  // code nonzero: the application became active
constexpr u32 OS_MSG_ACTIVATE               = 27;  // code 1 active, 0 deactivated
constexpr u32 OS_MSG_FOCUS_GAINED           = 28;
constexpr u32 OS_MSG_WINDOW_SIZE            = 29;  // a, b = client width, height
constexpr u32 OS_MSG_TIMER                  = 30;
constexpr u32 OS_MSG_TOUCH_RELEASE_ALL      = 31;
constexpr u32 OS_MSG_TOUCH_DOWN             = 32;  // a, b = client position, code = touch slot
constexpr u32 OS_MSG_TOUCH_MOVE             = 33;
constexpr u32 OS_MSG_TOUCH_UP               = 34;

constexpr u32 OS_MSG_FLAG_REPEAT = 0x4000;

struct OsMsg {
    u32   type;   // OS_MSG_*
    i32   a;
    i32   b;
    u32   code;
    u32   flags;
    void* data;   // MemAlloc block of the input-method types; the consumer frees it
};

// OsKey: a physical key, whatever the user's layout says it prints.
constexpr u32 OS_KEY_ALT          = 0;    // left Alt
constexpr u32 OS_KEY_CTRL         = 1;    // left Ctrl
constexpr u32 OS_KEY_SHIFT        = 2;    // either Shift
constexpr u32 OS_KEY_CAPS_LOCK    = 5;
constexpr u32 OS_KEY_ESCAPE       = 9;
constexpr u32 OS_KEY_PRINT_SCREEN = 16;
constexpr u32 OS_KEY_ENTER        = 20;
constexpr u32 OS_KEY_SPACE        = 21;
constexpr u32 OS_KEY_RIGHT        = 30;
constexpr u32 OS_KEY_F1           = 32;
constexpr u32 OS_KEY_F4           = 35;
constexpr u32 OS_KEY_F12          = 43;
constexpr u32 OS_KEY_MOUSE_X1     = 110;  // the extra mouse buttons, as the frame system delivers them
constexpr u32 OS_KEY_MOUSE_X2     = 111;
constexpr u32 OS_KEY_OTHER        = 116;  // a key without a number of its own
constexpr u32 OS_KEYS             = 117;

// ---- Raw records ----------------------------------------------------------------------------------
// What the pump queues: one window-system message, translated when it is read. window is the
// SDL window id (0 for none); the position words pack x in the low and y in the high 16 bits.
constexpr u32 OS_RAW_KEY_DOWN        = 1;   // wParam = OsKey; lParam bit 0 repeat, bit 1 Alt held without Ctrl
constexpr u32 OS_RAW_KEY_UP          = 2;   // wParam = OsKey
constexpr u32 OS_RAW_CHAR            = 3;   // wParam = UTF-16 unit; lParam bit 0 repeat
constexpr u32 OS_RAW_MOUSE_DOWN      = 4;   // wParam = button | 0x100 double click; lParam = position
constexpr u32 OS_RAW_MOUSE_UP        = 5;   // wParam = button; lParam = position
constexpr u32 OS_RAW_MOUSE_MOVE      = 6;   // lParam = position
constexpr u32 OS_RAW_MOUSE_RAW       = 7;   // lParam = dx, dy (relative motion)
constexpr u32 OS_RAW_MOUSE_WHEEL     = 8;   // wParam = signed delta; lParam = position
constexpr u32 OS_RAW_MOUSE_LEAVE     = 9;
constexpr u32 OS_RAW_CAPTURE_CHANGED = 10;
constexpr u32 OS_RAW_SET_FOCUS       = 11;
constexpr u32 OS_RAW_KILL_FOCUS      = 12;
constexpr u32 OS_RAW_ACTIVATE_APP    = 13;  // wParam = active
constexpr u32 OS_RAW_ACTIVATE        = 14;  // wParam = active
constexpr u32 OS_RAW_SIZE            = 15;  // lParam = width, height
constexpr u32 OS_RAW_MOVE            = 16;  // lParam = client origin
constexpr u32 OS_RAW_DPI_CHANGED     = 17;  // wParam = horizontal | vertical << 16
constexpr u32 OS_RAW_CLOSE           = 18;
constexpr u32 OS_RAW_DISPLAY_CHANGE  = 19;  // lParam = screen width, height
constexpr u32 OS_RAW_TOUCH_DOWN      = 20;  // wParam = slot; lParam = position
constexpr u32 OS_RAW_TOUCH_UP        = 21;
constexpr u32 OS_RAW_TOUCH_MOVE      = 22;
constexpr u32 OS_RAW_DEVICE_CHANGE   = 23;  // wParam = 1 arrival, 0 removal
constexpr u32 OS_RAW_DRIVER_ERROR    = 24;  // posted by a render back end
constexpr u32 OS_RAW_APP_MESSAGE_1   = 25;
constexpr u32 OS_RAW_IME_COMPOSITION = 26;  // extra = composition block (Ime.h), wParam = its bytes
constexpr u32 OS_RAW_IME_STATE       = 27;  // wParam = code, lParam = language
constexpr u32 OS_RAW_IME_CHAR        = 28;  // wParam = UTF-16 unit of the input method's text

struct OsQueuedMsg {
    u32   window;
    u32   message;  // OS_RAW_*
    u32   wParam;
    i32   lParam;
    void* extra;    // a heap block that travels with the record, or null
};

inline i32 OsInputPackPos(i32 x, i32 y) {
    return (i32)(((u32)(u16)(i16)y << 16) | (u16)(i16)x);
}

// ---- Pump and queue --------------------------------------------------------------------------------
// Handles at most one waiting window-system event; 0 when none waits (or no video runs). Sets
// *quit when the event was the application's quit request.
int  OsInputPumpMessage(int* quit);
void OsInputPostMessage(const OsQueuedMsg* msg);  // appends a raw record
// Reads raw records until one translates; 1 with *osMsg filled, 0 when the queue is empty.
// Asserts "osMsg".
int  OsInputGetMsg(OsMsg* osMsg);
// Translates one raw record (with the capture, lock and close side effects); 1 when it gave one.
int  OsInputTranslateMessage(const OsQueuedMsg* msg, OsMsg* osMsg);
// After each presented frame: drops the records that survived two trims unread; an unread
// close record among them closes its window.
void OsInputTrimQueue(u32 window);

// ---- The game window ------------------------------------------------------------------------------
struct OsInputWindowProcs {
    // Sees every SDL event that belongs to the game window's own handling (window and display
    // events, key-downs for its shortcuts, motion for its cursor) before it is queued; sdlEvent
    // is an SDL_Event.
    void (*event)(const void* sdlEvent);
    // A close record was read or trimmed: what the desktop's close request does to the window.
    void (*close)(u32 window);
};
void OsInputSetWindowProcs(const OsInputWindowProcs* procs);  // null removes them
// The window layer of OsWindow.h: records of the windows sink claims (it returns true) go to it
// instead of the queue. Null removes it.
using OsInputWindowSink = bool (*)(const OsQueuedMsg* msg);
void OsInputSetWindowSink(OsInputWindowSink sink);
// After the game window is made: the screen size for relative motion and the keyboard probe
// the watchdog asks for its key chord.
void OsInputRegisterRawMouse();
// Xlib ends the process when one of its display connections breaks (the display server went
// away, the desktop killed the client), from whatever thread made the call. A guarded connection
// (display is an Xlib Display*) only sets *lost then, and every later call on it fails quietly;
// the program's connections to the display (the game window's, the key-state probe's) are all
// guarded.
void OsInputGuardXConnection(void* display, std::atomic<bool>* lost);
// The display server at the other end of the connection (an Xlib Display*) has hung up, though no
// call on the connection may have noticed yet: a look at the socket alone, safe from any thread.
bool OsInputXConnectionHungUp(void* display);

// ---- Cursor -----------------------------------------------------------------------------------------
int  OsInputCursorLock();    // mouse-look: hides and holds the cursor; 1 when locked
void OsInputCursorUnlock();  // back to where it was locked, shown
struct OsRect {
    i32 left, top, right, bottom;
};
// Confines the cursor to the client area of the focused window; that area in screen pixels,
// 0 when there is no focused window.
int OsInputClipCursor(OsRect* outScreenRect);

// ---- Keyboard ---------------------------------------------------------------------------------------
// Physical state now: Alt (0), Ctrl (1), Shift (2), Space (21), arrow right (30) and the report
// chord's letters (OS_KEY_D, OS_KEY_L); any other key asserts. Any thread. Under X11 the display
// server answers, else the state of the last pumped event.
constexpr u32 OS_KEY_D = 68;
constexpr u32 OS_KEY_L = 76;
int OsInputIsKeyDownAsync(u32 key);
int OsInputIsKeyDown(u32 key);     // Shift (2) only: the state of the pumped events
int OsInputIsKeyToggled(u32 key);  // Caps Lock (5) only
// The character the current layout prints on the key without Shift (a-z as A-Z); 0 for none.
u32 OsInputGetKeyChar(u32 key);
u32 OsInputKeyFromScancode(u32 sdlScancode);  // OS_KEY_OTHER for a key without a number

// ---- Gamepads -------------------------------------------------------------------------------------------
// SDL's game controllers: the pads 0..3 are slots given to controllers in order of arrival (the
// first free slot), freed when their controller goes.
constexpr u32 OS_INPUT_MAX_GAMEPADS = 4;

// Button bits of OsGamepadState::buttons (bit 0 is never set).
constexpr u32 OS_GAMEPAD_A              = 1;
constexpr u32 OS_GAMEPAD_B              = 2;
constexpr u32 OS_GAMEPAD_X              = 3;
constexpr u32 OS_GAMEPAD_Y              = 4;
constexpr u32 OS_GAMEPAD_START          = 5;
constexpr u32 OS_GAMEPAD_BACK           = 6;
constexpr u32 OS_GAMEPAD_LEFT_SHOULDER  = 7;
constexpr u32 OS_GAMEPAD_RIGHT_SHOULDER = 8;
constexpr u32 OS_GAMEPAD_LEFT_TRIGGER   = 9;   // the trigger is not at rest
constexpr u32 OS_GAMEPAD_RIGHT_TRIGGER  = 10;
constexpr u32 OS_GAMEPAD_LEFT_STICK     = 11;  // stick presses
constexpr u32 OS_GAMEPAD_RIGHT_STICK    = 12;
constexpr u32 OS_GAMEPAD_DPAD_DOWN      = 13;
constexpr u32 OS_GAMEPAD_DPAD_LEFT      = 14;
constexpr u32 OS_GAMEPAD_DPAD_UP        = 15;
constexpr u32 OS_GAMEPAD_DPAD_RIGHT     = 16;

struct OsGamepadState {
    f32 leftX, leftY;    // -1..1 after the dead zone, y up
    f32 rightX, rightY;
    f32 leftTrigger;     // 0..1 in steps of 1/255
    f32 rightTrigger;
    u32 buttons;         // 1 << OS_GAMEPAD_*
};
static_assert(sizeof(OsGamepadState) == 28);

// 2 when the game-controller subsystem runs (started on the first call), 1 otherwise. Asserts
// "index < OS_INPUT_MAX_GAMEPADS".
u32 OsInputGamepadGetSupport(u32 index);
// 1 with *out filled when a controller holds the pad's slot, else 0. Brings the slots and the
// controllers' state up to date first. Same assertion; asserts "out".
int OsInputGamepadRead(u32 index, OsGamepadState* out);
// A stick's raw values (y up, -32768..32767) through the dead zone of radius 0.24 onto -1..1.
void OsInputGamepadNormalizeStick(i32 x, i32 y, f32* outX, f32* outY);

// ---- Input methods: the edit control's mirror in the input-method layer (Ime.h) -----------------------------
// Page Down and Page Up for candidate paging do nothing: the input method pages its own window.
void OsInputImeSetText(const char16_t* text, u32 length);
void OsInputImeSetRect(i32 left, i32 top, i32 right, i32 bottom);
void OsInputImeSetSelection(u32 caret, u32 start, u32 end);
void OsInputImePageDown();
void OsInputImePageUp();

// ---- Input providers ----------------------------------------------------------------------------------
using OsInputCallback = void (*)(const OsMsg* msg, void* context);
class OsInputProvider {
public:
    virtual void Poll(OsInputCallback callback, void* context) = 0;
    virtual int  OskIsAvailable() = 0;
    virtual int  OskShow(const float rect[4]) = 0;  // {x0, y0, x1, y1} in screen pixels
    virtual void OskHide() = 0;

protected:
    ~OsInputProvider() = default;
};
void OsInputAddProvider(OsInputProvider* provider, u32 priority);  // higher first; equal in order
void OsInputRemoveProvider(OsInputProvider* provider);             // its first node; absent is no error
void OsInputPollProviders(OsInputCallback callback, void* context);
int  OsInputOskShow(const float rect[4]);  // the first available provider's answer; 0 without one
void OsInputOskHide();
