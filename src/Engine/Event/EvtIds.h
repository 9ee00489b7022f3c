// Event ids and their payload sizes: the numbers every producer, handler, queue and event log
// agrees on.
//
//   EVENT_*              the event ids; 0..45 are dispatched to handlers, 46 and 47 live only in
//                        queues and event logs
//   EVENTS               the number of dispatchable ids (46)
//   EVENT_RECORD_IDS     the number of ids a queue or a log may carry (48)
//   EVENT_SIZE_VARIABLE  the s_sizeof entry of an id whose record carries its own size
//   s_sizeof             the payload size of every id (EVENT_RECORD_IDS entries)
//   EventStartHeader, EventPostHeader, EventMouse, EventTouch, EventRenderSync
//                        fixed payload records (32-bit little-endian fields, x and y floats)
#pragma once

#include "Base/Os/Types.h"

constexpr u32 EVENT_ACTIVATE_APP          = 0;   // u32 active
constexpr u32 EVENT_UPDATE                = 1;   // u32 elapsed ms
constexpr u32 EVENT_RENDER                = 2;   // u32 elapsed ms
constexpr u32 EVENT_CHAR                  = 3;   // u16 unit, u16 reserved, u32 flags, u32 modifiers
constexpr u32 EVENT_START                 = 4;   // EventStartHeader + extra bytes
constexpr u32 EVENT_CURSOR_SHOW           = 5;   // u32 shown
constexpr u32 EVENT_QUIT                  = 6;   // no payload; closes the queue it is appended to
constexpr u32 EVENT_PLAYBACK_MISMATCH     = 7;   // u32 logged first, logged second, live first, live second
constexpr u32 EVENT_DRIVER_ERROR          = 8;
constexpr u32 EVENT_APP_MESSAGE_1         = 9;
constexpr u32 EVENT_DPI_CHANGED           = 10;  // u32 horizontal, vertical DPI
constexpr u32 EVENT_GAMEPAD_CONNECT       = 11;  // u32 pad
constexpr u32 EVENT_GAMEPAD_DISCONNECT    = 12;  // u32 pad
constexpr u32 EVENT_GAMEPAD_AXIS          = 13;  // u32 pad, u32 axis, f32 x, f32 y
constexpr u32 EVENT_GAMEPAD_BUTTON_DOWN   = 14;  // u32 pad, u32 button bit
constexpr u32 EVENT_GAMEPAD_BUTTON_UP     = 15;  // u32 pad, u32 button bit
constexpr u32 EVENT_IME_CAND_CHANGE       = 16;  // candidate block (variable)
constexpr u32 EVENT_IME_CAND_CLOSE        = 17;
constexpr u32 EVENT_IME_CAND_OPEN         = 18;  // candidate block (variable)
constexpr u32 EVENT_IME_CHAR              = 19;  // as EVENT_CHAR
constexpr u32 EVENT_IME_STATE             = 20;  // u32 a, code, flags
constexpr u32 EVENT_IME_READING_SHOW      = 21;  // reading block (variable)
constexpr u32 EVENT_IME_READING_HIDE      = 22;
constexpr u32 EVENT_IME_SET_SELECTION     = 23;  // u32 caret, selection start, selection end
constexpr u32 EVENT_IME_COMP_TEXT         = 24;  // composition block (variable)
constexpr u32 EVENT_RESERVED_25           = 25;  // u32; no producer, skipped in a replay
constexpr u32 EVENT_KEY_DOWN              = 26;  // u32 key, flags, modifiers
constexpr u32 EVENT_KEY_UP                = 27;  // u32 key, flags, modifiers
constexpr u32 EVENT_FOCUS_LOST            = 28;
constexpr u32 EVENT_MOUSE_MOVE_RELATIVE   = 29;  // EventMouse
constexpr u32 EVENT_MOUSE_DOWN            = 30;  // EventMouse
constexpr u32 EVENT_MOUSE_LEAVE           = 31;
constexpr u32 EVENT_MOUSE_MOVE            = 32;  // EventMouse
constexpr u32 EVENT_MOUSE_UP              = 33;  // EventMouse
constexpr u32 EVENT_MOUSE_WHEEL           = 34;  // EventMouse, first field the f32 wheel delta
constexpr u32 EVENT_WINDOW_MOVE           = 35;  // x, y of the client area's origin
constexpr u32 EVENT_POST                  = 36;  // EventPostHeader + data (variable)
constexpr u32 EVENT_OS_SIGNAL             = 37;
constexpr u32 EVENT_FOCUS_GAINED          = 38;
constexpr u32 EVENT_WINDOW_SIZE           = 39;  // u32 width, height in pixels
constexpr u32 EVENT_STARTED               = 40;  // no producer, skipped in a replay
constexpr u32 EVENT_TIMER                 = 41;  // u32 timer param, f32 seconds; no registered handlers
constexpr u32 EVENT_TOUCH_CANCEL          = 42;
constexpr u32 EVENT_TOUCH_DOWN            = 43;  // EventTouch
constexpr u32 EVENT_TOUCH_MOVE            = 44;  // EventTouch
constexpr u32 EVENT_TOUCH_UP              = 45;  // EventTouch
constexpr u32 EVENT_SIGNAL                = 46;  // u32 signal id; queue and log only
constexpr u32 EVENT_RENDER_SYNC           = 47;  // EventRenderSync; queue and log only

constexpr u32 EVENTS              = 46;
constexpr u32 EVENT_RECORD_IDS    = 48;
constexpr u32 EVENT_SIZE_VARIABLE = (u32)-1;

// Payload bytes of each id; EVENT_SIZE_VARIABLE where the record carries its size.
extern const u32 s_sizeof[EVENT_RECORD_IDS];

inline bool EventIsVariableSize(u32 id) {  // id < EVENT_RECORD_IDS
    return s_sizeof[id] == EVENT_SIZE_VARIABLE;
}

// ---- Payload records ---------------------------------------------------------------------------
struct EventStartHeader {   // EVENT_START, followed by extraBytes bytes
    u64 startTime;          // 100-ns units since 1601-01-01 UTC
    u32 startMs;            // the context's creation time on the real millisecond clock
    u32 extraBytes;
};
static_assert(sizeof(EventStartHeader) == 16);

struct EventPostHeader {    // EVENT_POST, followed by bytes bytes of data
    u32 code;
    u32 target;
    u32 bytes;
};
static_assert(sizeof(EventPostHeader) == 12);

struct EventMouse {         // EVENT_MOUSE_* (wheel: button holds the f32 delta's bits)
    u32 button;
    u32 flags;              // 1 = double click (EVENT_MOUSE_DOWN only)
    f32 x;                  // 0 at the left edge of the client area, 1 at the right
    f32 y;                  // 0 at the bottom edge, 1 at the top
    u32 buttonState;
    u32 modifiers;          // bit 0 Alt, bit 1 Ctrl, bit 2 Shift
};
static_assert(sizeof(EventMouse) == 24);

struct EventTouch {         // EVENT_TOUCH_DOWN, _MOVE, _UP
    u32 slot;
    f32 x;
    f32 y;
    u32 flags;
    u32 touchState;         // bit per active slot
};
static_assert(sizeof(EventTouch) == 20);

struct EventRenderSync {    // EVENT_RENDER_SYNC: the render counters after a render
    u32 first;
    u32 second;
};
static_assert(sizeof(EventRenderSync) == 8);
