// The OS input layer over SDL2: the pump takes SDL's events, the game window's own ones go to
// its procedure, the rest become raw records in the input queue; reading translates them into
// OsMsg records with the capture, lock and close side effects.
#include "Base/Os/OsInput.h"
#include "Base/Os/OsInputTest.h"

#include "Base/Os/Err.h"
#include "Base/Os/Ime.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// ---- Physical keys ------------------------------------------------------------------------------
struct KeyPair {
    // An SDL scancode, held in 16 bits as the tables index with it.
    u16 scancode;
    // The program's number for that key; below OS_KEYS, since it indexes toScancode.
    u8  key;
};

// SDL scancodes are the USB usage ids of the physical keys: read through the US layout they
// give the numbering below. Several scancodes may share one number (both Shifts, the Japanese
// keys); the first row of a number is the one a key number maps back to.
constexpr KeyPair kKeys[] = {
    {SDL_SCANCODE_LALT, 0},          {SDL_SCANCODE_LCTRL, 1},          {SDL_SCANCODE_LSHIFT, 2},
    {SDL_SCANCODE_RSHIFT, 2},        {SDL_SCANCODE_APOSTROPHE, 3},     {SDL_SCANCODE_BACKSLASH, 4},
    {SDL_SCANCODE_NONUSHASH, 4},     {SDL_SCANCODE_CAPSLOCK, 5},       {SDL_SCANCODE_COMMA, 6},
    {SDL_SCANCODE_MINUS, 7},         {SDL_SCANCODE_EQUALS, 8},         {SDL_SCANCODE_ESCAPE, 9},
    {SDL_SCANCODE_LEFTBRACKET, 10},  {SDL_SCANCODE_NUMLOCKCLEAR, 11},  {SDL_SCANCODE_PERIOD, 12},
    {SDL_SCANCODE_RIGHTBRACKET, 13}, {SDL_SCANCODE_SEMICOLON, 14},     {SDL_SCANCODE_SLASH, 15},
    {SDL_SCANCODE_PRINTSCREEN, 16},  {SDL_SCANCODE_GRAVE, 17},         {SDL_SCANCODE_BACKSPACE, 18},
    {SDL_SCANCODE_DELETE, 19},       {SDL_SCANCODE_RETURN, 20},        {SDL_SCANCODE_SPACE, 21},
    {SDL_SCANCODE_TAB, 22},          {SDL_SCANCODE_END, 23},           {SDL_SCANCODE_HOME, 24},
    {SDL_SCANCODE_INSERT, 25},       {SDL_SCANCODE_PAGEDOWN, 26},      {SDL_SCANCODE_PAGEUP, 27},
    {SDL_SCANCODE_DOWN, 28},         {SDL_SCANCODE_LEFT, 29},          {SDL_SCANCODE_RIGHT, 30},
    {SDL_SCANCODE_UP, 31},           {SDL_SCANCODE_F1, 32},            {SDL_SCANCODE_F2, 33},
    {SDL_SCANCODE_F3, 34},           {SDL_SCANCODE_F4, 35},            {SDL_SCANCODE_F5, 36},
    {SDL_SCANCODE_F6, 37},           {SDL_SCANCODE_F7, 38},            {SDL_SCANCODE_F8, 39},
    {SDL_SCANCODE_F9, 40},           {SDL_SCANCODE_F10, 41},           {SDL_SCANCODE_F11, 42},
    {SDL_SCANCODE_F12, 43},          {SDL_SCANCODE_0, 48},             {SDL_SCANCODE_1, 49},
    {SDL_SCANCODE_2, 50},            {SDL_SCANCODE_3, 51},             {SDL_SCANCODE_4, 52},
    {SDL_SCANCODE_5, 53},            {SDL_SCANCODE_6, 54},             {SDL_SCANCODE_7, 55},
    {SDL_SCANCODE_8, 56},            {SDL_SCANCODE_9, 57},             {SDL_SCANCODE_KP_PLUS, 91},
    {SDL_SCANCODE_KP_PERIOD, 92},    {SDL_SCANCODE_KP_DIVIDE, 93},     {SDL_SCANCODE_KP_MULTIPLY, 94},
    {SDL_SCANCODE_KP_0, 95},         {SDL_SCANCODE_KP_1, 96},          {SDL_SCANCODE_KP_2, 97},
    {SDL_SCANCODE_KP_3, 98},         {SDL_SCANCODE_KP_4, 99},          {SDL_SCANCODE_KP_5, 100},
    {SDL_SCANCODE_KP_6, 101},        {SDL_SCANCODE_KP_7, 102},         {SDL_SCANCODE_KP_8, 103},
    {SDL_SCANCODE_KP_9, 104},        {SDL_SCANCODE_KP_ENTER, 105},     {SDL_SCANCODE_KP_MINUS, 106},
    {SDL_SCANCODE_LANG1, 112},       {SDL_SCANCODE_INTERNATIONAL2, 112}, {SDL_SCANCODE_LANG2, 113},
    {SDL_SCANCODE_RALT, 114},        {SDL_SCANCODE_RCTRL, 115},
};

// Two lookup tables, built once from the letters and kKeys, so that neither direction has to
// search the rows for each event.
struct KeyTables {
    u8  fromScancode[SDL_NUM_SCANCODES];
    u16 toScancode[OS_KEYS];  // 0 where no scancode gives the number
    KeyTables() {
        // Every scancode starts as OS_KEY_OTHER, so a key without a row still gives a number that
        // can be queued.
        for (u8& key : fromScancode)
            key = (u8)OS_KEY_OTHER;
        for (u16& scancode : toScancode)
            scancode = 0;
        // SDL numbers A to Z without gaps, and the key numbers here are the ASCII capitals. Q is
        // letter 16, so it gets 65 + 16 = 81 both ways. kKeys holds no row in the range 65 to 90,
        // so the loop below does not disturb these.
        for (u32 letter = 0; letter < 26; ++letter) {
            fromScancode[SDL_SCANCODE_A + letter] = (u8)(65 + letter);
            toScancode[65 + letter]               = (u16)(SDL_SCANCODE_A + letter);
        }
        for (const KeyPair& pair : kKeys) {
            fromScancode[pair.scancode] = pair.key;
            // Only the first row of a number is stored. Number 2 maps back to the left Shift
            // because its row stands before the right Shift's; reordering kKeys would change what
            // OsInputGetKeyChar asks SDL about.
            if (!toScancode[pair.key])
                toScancode[pair.key] = pair.scancode;
        }
    }
};

// Built on first use; C++ makes the construction of a local static happen once even when two
// threads arrive together.
const KeyTables& Keys() {
    static const KeyTables s_tables;
    return s_tables;
}

// ---- Module state ---------------------------------------------------------------------------------
constexpr u32 NO_CLOSE    = (u32)-1;
constexpr u32 TOUCH_SLOTS = 32;

// Ties an SDL finger to a small index from its down event to its up event. The index, not SDL's
// id, is what the touch records carry.
struct TouchSlot {
    bool          active;
    SDL_FingerID  finger;
};

// State of the whole input layer, changed at two different times. Focus, pumped keys, the typing
// flags and the touch slots follow the events as they are pumped; the held buttons follow the
// records as they are translated, which may be later.
struct InputState {
    TArray<OsQueuedMsg> queue{4096 / sizeof(OsQueuedMsg)};
    // Index of the next unread record. Reading only advances it; records leave the queue when the
    // last one is read or when the queue is trimmed.
    u32  read = 0;
    // Index of the newest unread close request, or NO_CLOSE. It must move with the queue whenever
    // records are removed from the front.
    u32  closeAt = NO_CLOSE;
    // Queue lengths noted by the last two trims, used in turn through toggle; OsInputTrimQueue
    // drops what was already there two trims ago.
    u32  saved[2] = {0, 0};
    u32  toggle = 0;

    // One bit for each button number from ButtonOf. The mouse stays captured while any bit is set.
    u32  heldButtons = 0;
    bool locked = false;
    // Cursor position inside the window when the lock began; the unlock puts the cursor back
    // there.
    int  lockedAt[2] = {0, 0};
    // Kept apart from focusWindow, which may have changed or become 0 by the time the lock ends.
    u32  lockedWindow = 0;
    u32  screen[2] = {0, 0};
    u32  focusWindow = 0;       // the window the last pumped focus gain named
    bool repeatTyping = false;  // the last key-down pumped was an auto-repeat
    bool keyText = false;       // the event pumped last was the key-down of a key that may type
    // One bit for each key number, as of the last event pumped. It runs ahead of the key records
    // still waiting in the queue.
    u32  pumpedKeys[(OS_KEYS + 31) / 32] = {};
    TouchSlot touches[TOUCH_SLOTS] = {};

    OsInputWindowProcs procs = {nullptr, nullptr};
    OsInputWindowSink  sink  = nullptr;
};

InputState& InputGlobals() {
    static InputState s_state;
    return s_state;
}

bool InputVideoRuns() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// Key 65, for example, is bit 1 of word 2 (65 / 32 = 2, 65 & 31 = 1). The key must be below
// OS_KEYS rounded up to a multiple of 32.
void SetPumpedKey(u32 key, bool down) {
    u32& word = InputGlobals().pumpedKeys[key / 32];
    const u32 bit = 1u << (key & 31);
    word = down ? (word | bit) : (word & ~bit);
}

bool PumpedKey(u32 key) {
    return (InputGlobals().pumpedKeys[key / 32] >> (key & 31)) & 1;
}

// Goes through OsInputPostMessage, so the sink sees pumped records as well as posted ones and may
// take them before they reach the queue.
void Queue(u32 window, u32 message, u32 wParam, i32 lParam) {
    const OsQueuedMsg msg = {window, message, wParam, lParam, nullptr};
    OsInputPostMessage(&msg);
}

// The modifiers and locks type nothing themselves: text pumped right after one of them is not
// its own.
bool TypesNothing(SDL_Scancode scancode) {
    // SDL places the eight left and right Ctrl, Shift, Alt and GUI keys in one run from LCTRL to
    // RGUI, so a range test covers them.
    return (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) || scancode == SDL_SCANCODE_MODE ||
           scancode == SDL_SCANCODE_CAPSLOCK || scancode == SDL_SCANCODE_NUMLOCKCLEAR ||
           scancode == SDL_SCANCODE_SCROLLLOCK;
}

// Updates the pumped state and queues the record. In lParam of a key-down, bit 0 marks an
// auto-repeat and bit 1 a press with Alt but without Ctrl: a first Alt+F4 carries 2, its repeats
// 3. OsInputTranslateMessage reads both bits.
void QueueKey(const SDL_KeyboardEvent& key) {
    const u32 osKey = OsInputKeyFromScancode((u32)key.keysym.scancode);
    if (key.type == SDL_KEYDOWN) {
        const bool sysKey = (key.keysym.mod & KMOD_ALT) && !(key.keysym.mod & KMOD_CTRL);
        InputGlobals().repeatTyping  = key.repeat != 0;
        // Set for the next event only; OsInputPumpMessage takes and clears it before handling that
        // event.
        InputGlobals().keyText       = !TypesNothing(key.keysym.scancode);
        SetPumpedKey(osKey, true);
        Queue(key.windowID, OS_RAW_KEY_DOWN, osKey, (key.repeat ? 1 : 0) | (sysKey ? 2 : 0));
    } else {
        SetPumpedKey(osKey, false);
        Queue(key.windowID, OS_RAW_KEY_UP, osKey, 0);
    }
}

// UTF-8 from the text event to UTF-16 units, each its own character record (message: OS_RAW_CHAR,
// or OS_RAW_IME_CHAR for the input method's text). A malformed sequence ends the text.
void QueueText(const SDL_TextInputEvent& text, u32 message) {
    const u8* at = (const u8*)text.text;
    // The length is bounded by the array, so text that fills it without a terminator is not read
    // past its end.
    const u8* end = at + strnlen(text.text, sizeof(text.text));
    // Text events carry no repeat mark of their own, so the one from the last key-down is used.
    // Input method text is never marked.
    const i32 repeat = message == OS_RAW_CHAR && InputGlobals().repeatTyping ? 1 : 0;
    while (at < end) {
        u32 cp, extra;
        if (*at < 0x80) {
            cp = *at; extra = 0;
        } else if ((*at & 0xE0) == 0xC0) {
            cp = *at & 0x1F; extra = 1;
        } else if ((*at & 0xF0) == 0xE0) {
            cp = *at & 0x0F; extra = 2;
        } else if ((*at & 0xF8) == 0xF0) {
            cp = *at & 0x07; extra = 3;
        } else {
            return;
        }
        // The lead byte and all its followers must be there: a three-byte sequence has extra = 2
        // and needs at least 3 bytes left. Characters queued before a cut-off sequence stay
        // queued.
        if ((u32)(end - at) <= extra)
            return;
        for (u32 i = 1; i <= extra; ++i) {
            if ((at[i] & 0xC0) != 0x80)
                return;
            cp = (cp << 6) | (at[i] & 0x3F);
        }
        at += extra + 1;
        // Beyond the 16-bit range a character becomes a surrogate pair, high unit first. U+1F600
        // leaves 0xF600 after the subtraction; its upper bits 0x3D give 0xD83D and its lower ten
        // bits 0x200 give 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            Queue(text.windowID, message, 0xD800 + (cp >> 10), repeat);
            Queue(text.windowID, message, 0xDC00 + (cp & 0x3FF), repeat);
        } else {
            Queue(text.windowID, message, cp, repeat);
        }
    }
}

// The result is used as a bit position in heldButtons, so it must stay small. The caller drops the
// event on (u32)-1.
u32 ButtonOf(u8 sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_MIDDLE: return 1;
        case SDL_BUTTON_RIGHT: return 2;
        case SDL_BUTTON_X1: return 3;
        case SDL_BUTTON_X2: return 4;
        default: return (u32)-1;
    }
}

// False for id 0, for a window that no longer exists and for an empty one. The outputs mean
// something only when the result is true.
bool WindowSize(u32 windowId, int* width, int* height) {
    SDL_Window* window = windowId ? SDL_GetWindowFromID(windowId) : nullptr;
    if (!window)
        return false;
    SDL_GetWindowSize(window, width, height);
    return *width > 0 && *height > 0;
}

// Touch points: the first free slot for a new finger; a finger beyond the 32 slots is ignored.
void QueueTouch(const SDL_TouchFingerEvent& finger) {
    if (finger.touchId == SDL_MOUSE_TOUCHID)
        return;  // SDL's own touch copy of the mouse
    int width, height;
    if (!WindowSize(finger.windowID, &width, &height))
        return;
    // SDL gives finger positions as fractions of the window. In a window of 1920 by 1080, (0.25,
    // 0.5) becomes pixel (480, 540).
    const i32 pos = OsInputPackPos((i32)std::lround(finger.x * (float)width), (i32)std::lround(finger.y * (float)height));
    TouchSlot* slots = InputGlobals().touches;
    // TOUCH_SLOTS stands for no slot found; both searches below stop as soon as slot holds
    // anything else.
    u32 slot = TOUCH_SLOTS;
    if (finger.type == SDL_FINGERDOWN) {
        for (u32 i = 0; i < TOUCH_SLOTS && slot == TOUCH_SLOTS; ++i)
            if (!slots[i].active)
                slot = i;
        if (slot == TOUCH_SLOTS)
            return;
        slots[slot] = TouchSlot{true, finger.fingerId};
        Queue(finger.windowID, OS_RAW_TOUCH_DOWN, slot, pos);
        return;
    }
    // A move or release whose down event was ignored, for want of a slot or of a window size,
    // finds no match here and is dropped, so the reader does not see a touch end that never began.
    for (u32 i = 0; i < TOUCH_SLOTS && slot == TOUCH_SLOTS; ++i)
        if (slots[i].active && slots[i].finger == finger.fingerId)
            slot = i;
    if (slot == TOUCH_SLOTS)
        return;
    if (finger.type == SDL_FINGERUP) {
        // The slot is free at once, so the next finger down may get the same index. Since the
        // release record is queued first, the order in the queue keeps the two touches apart.
        slots[slot] = TouchSlot{false, 0};
        Queue(finger.windowID, OS_RAW_TOUCH_UP, slot, pos);
    } else {
        Queue(finger.windowID, OS_RAW_TOUCH_MOVE, slot, pos);
    }
}

void QueueWindowEvent(const SDL_WindowEvent& event) {
    const u32 window = event.windowID;
    switch (event.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            InputGlobals().focusWindow = window;
            Queue(window, OS_RAW_ACTIVATE_APP, 1, 0);
            Queue(window, OS_RAW_ACTIVATE, 1, 0);
            Queue(window, OS_RAW_SET_FOCUS, 0, 0);
            ImeOnSetFocus(window);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Cleared only by the window it names: if another window's gain was pumped before this
            // loss, that newer focus stays.
            if (InputGlobals().focusWindow == window)
                InputGlobals().focusWindow = 0;
            // SDL has already released the keys it saw held, as key-up events of their own.
            std::memset(InputGlobals().pumpedKeys, 0, sizeof(InputGlobals().pumpedKeys));
            // Becomes OS_MSG_CAPTURE_LOST only if a button is still held when the record is read;
            // otherwise the translation drops it.
            Queue(window, OS_RAW_CAPTURE_CHANGED, 0, 0);
            Queue(window, OS_RAW_ACTIVATE, 0, 0);
            Queue(window, OS_RAW_ACTIVATE_APP, 0, 0);
            Queue(window, OS_RAW_KILL_FOCUS, 0, 0);
            break;
        case SDL_WINDOWEVENT_LEAVE: Queue(window, OS_RAW_MOUSE_LEAVE, 0, 0); break;
        case SDL_WINDOWEVENT_MOVED: Queue(window, OS_RAW_MOVE, 0, OsInputPackPos(event.data1, event.data2)); break;
        case SDL_WINDOWEVENT_CLOSE: Queue(window, OS_RAW_CLOSE, 0, 0); break;
        default: break;
    }
}

void Capture(bool on) {
    if (InputVideoRuns())
        SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);  // not every driver can; the buttons still count
}

// ---- The chord probe's view of the keyboard -------------------------------------------------------
// Asked when the game thread may hang and pump nothing: under X11 the display server itself
// answers, through a connection of its own.
// The probe's own connection. Its loss makes the key state unknown from then on (the pumped
// keys answer); the game window's connection turns the loss into an orderly quit.
struct XKeyboard {
    // Guards display, name and failed. lost is atomic instead, because Xlib calls
    // OnXConnectionLost from inside a request made while XKeyDown holds this lock; taking it there
    // would deadlock.
    std::mutex        lock;
    Display*          display = nullptr;
    std::string       name;
    // Remembers a failed open, so that not every key question tries to connect again.
    // InputXKeyboardForget clears it.
    bool              failed = false;
    std::atomic<bool> lost{false};  // the connection broke; the display is left as it is
};

// Replaces Xlib's default, which prints and ends the process.
int OnXConnectionError(Display*) {
    return 0;
}

// Xlib calls this in place of ending the process and hands back the flag registered with the
// connection. It only sets the flag; the code that made the request checks it afterwards.
void OnXConnectionLost(Display*, void* lost) {
    static_cast<std::atomic<bool>*>(lost)->store(true, std::memory_order_release);
}

XKeyboard& Xkb() {
    static XKeyboard s_xkb;
    return s_xkb;
}

// Decides whether the X server's key state is worth asking for. DISPLAY alone does not settle it:
// SDL may run on another driver while DISPLAY is set. Before video starts, the SDL_VIDEODRIVER
// request stands in for the driver, and a list such as "wayland,x11" counts as X11.
bool UsesX11() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    if (!InputVideoRuns()) {
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        return !asked || !*asked || std::strstr(asked, "x11");
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && !std::strcmp(driver, "x11");
}

// -1 when the server cannot be asked, else 1 when any of the keysyms' keys is down.
int XKeyDown(const KeySym* syms, u32 count) {
    XKeyboard& x = Xkb();
    std::lock_guard<std::mutex> hold(x.lock);
    // The caller asks UsesX11 first, which requires DISPLAY to be set, so name is not null when it
    // is compared and stored.
    const char* name = std::getenv("DISPLAY");
    // DISPLAY names another server than the open connection, so the old connection goes and a new
    // one is opened below.
    if (x.display && x.name != name) {
        // A broken connection is dropped without a close, which would talk to the server again.
        if (!x.lost.load(std::memory_order_acquire))
            XCloseDisplay(x.display);
        x.display = nullptr;
        x.failed  = false;
        x.lost.store(false, std::memory_order_relaxed);
    }
    if (!x.display && !x.failed) {
        x.display = XOpenDisplay(name);
        x.name    = name;
        x.failed  = !x.display;
        if (x.display)
            OsInputGuardXConnection(x.display, &x.lost);
    }
    if (!x.display || x.lost.load(std::memory_order_acquire))
        return -1;
    // One bit for each of the 256 key codes. Zeroed, since a request on a connection that breaks
    // may fill in nothing.
    char keys[32] = {};
    XQueryKeymap(x.display, keys);
    // The connection may have broken during the query itself. Without this second check, the empty
    // key map would pass for an answer that no key is down.
    if (x.lost.load(std::memory_order_acquire))
        return -1;
    for (u32 i = 0; i < count; ++i) {
        const KeyCode code = XKeysymToKeycode(x.display, syms[i]);
        // Code 50 is bit 2 of byte 6. Code 0 means the keyboard has no key for the keysym; the
        // cast keeps a set top bit from making the byte negative.
        if (code && ((u8)keys[code / 8] >> (code % 8)) & 1)
            return 1;
    }
    return 0;
}

// Closes the probe's connection; the next question opens one to the display named then.
void InputXKeyboardForget() {
    XKeyboard& x = Xkb();
    std::lock_guard<std::mutex> hold(x.lock);
    // A broken connection is dropped without a close, which would talk to the server again.
    if (x.display && !x.lost.load(std::memory_order_acquire))
        XCloseDisplay(x.display);
    x.display = nullptr;
    x.name.clear();
    x.failed = false;
    x.lost.store(false, std::memory_order_relaxed);
}

// Handed to the watchdog as its probe. Each key is a question of its own, and the first one that
// is up ends the check.
bool InputChordHeld() {
    return OsInputIsKeyDownAsync(OS_KEY_D) && OsInputIsKeyDownAsync(OS_KEY_L) && OsInputIsKeyDownAsync(OS_KEY_ALT) &&
           OsInputIsKeyDownAsync(OS_KEY_SHIFT) && OsInputIsKeyDownAsync(OS_KEY_CTRL);
}

}  // namespace

// ---- Pump and queue ---------------------------------------------------------------------------------
int OsInputPumpMessage(int* quit) {
    // Takes at most one SDL event and returns 1 if there was one, even when it produced no record;
    // callers can loop until 0. quit is written only on SDL_QUIT, so the caller sets it to 0
    // beforehand.
    ASSERT(quit);
    if (!InputVideoRuns())
        return 0;
    SDL_Event event;
    if (!SDL_PollEvent(&event))
        return 0;
    InputState& s = InputGlobals();
    // SDL queues the text a key types right behind its key-down.
    const bool keyText = s.keyText;
    // Cleared for every event, so only the event directly after a key-down counts as its text.
    // With a mouse motion between the two, the input method is told 0 instead of 1.
    s.keyText          = false;
    switch (event.type) {
        case SDL_QUIT: *quit = 1; break;
        case SDL_WINDOWEVENT:
            if (s.procs.event)
                s.procs.event(&event);
            QueueWindowEvent(event.window);
            break;
        case SDL_DISPLAYEVENT:
            if (s.procs.event)
                s.procs.event(&event);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (event.type == SDL_KEYDOWN && s.procs.event)
                s.procs.event(&event);
            QueueKey(event.key);
            break;
        case SDL_TEXTEDITING:
        case SDL_TEXTEDITING_EXT: ImeHandleSdlEvent(&event, 0); break;
        case SDL_TEXTINPUT:
            // The input method sees the text first and its answer picks the route: 0 queues it as
            // typed characters, 2 as input method characters, and any other value queues nothing
            // here.
            switch (ImeHandleSdlEvent(&event, keyText ? 1 : 0)) {
                case 0: QueueText(event.text, OS_RAW_CHAR); break;
                case 2: QueueText(event.text, OS_RAW_IME_CHAR); break;
                default: break;
            }
            break;
        case SDL_MOUSEMOTION:
            if (event.motion.which == SDL_TOUCH_MOUSEID)
                break;  // SDL's own mouse copy of a touch
            if (s.procs.event)
                s.procs.event(&event);
            // Both an absolute and a relative record are queued. Which of the two the reader gets
            // is decided at translation by the lock as it stands then, so a lock taken in between
            // applies to records already waiting.
            Queue(event.motion.windowID, OS_RAW_MOUSE_MOVE, 0, OsInputPackPos(event.motion.x, event.motion.y));
            Queue(event.motion.windowID, OS_RAW_MOUSE_RAW, 0, OsInputPackPos(event.motion.xrel, event.motion.yrel));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const SDL_MouseButtonEvent& b = event.button;
            const u32 button = ButtonOf(b.button);
            if (b.which == SDL_TOUCH_MOUSEID || button == (u32)-1)
                break;
            const i32 pos = OsInputPackPos(b.x, b.y);
            if (b.type == SDL_MOUSEBUTTONDOWN)
                Queue(b.windowID, OS_RAW_MOUSE_DOWN, button | ((b.clicks >= 2 && !(b.clicks & 1)) ? 0x100 : 0), pos);
            else
                Queue(b.windowID, OS_RAW_MOUSE_UP, button, pos);
            break;
        }
        case SDL_MOUSEWHEEL: {
            const SDL_MouseWheelEvent& w = event.wheel;
            if (w.which == SDL_TOUCH_MOUSEID)
                break;
            float y = w.preciseY;
            if (w.direction == SDL_MOUSEWHEEL_FLIPPED)
                y = -y;
            // One notch is 120 units, so a half notch from a fine wheel gives 60. A negative turn
            // travels as the same bits in the unsigned wParam.
            const i32 delta = (i32)std::lround(y * 120.0f);
            if (delta)  // a horizontal turn has no record of its own
                Queue(w.windowID, OS_RAW_MOUSE_WHEEL, (u32)delta, OsInputPackPos(w.mouseX, w.mouseY));
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION: QueueTouch(event.tfinger); break;
        default: break;
    }
    return 1;
}

void OsInputPostMessage(const OsQueuedMsg* msg) {
    ASSERT(msg);
    InputState& s = InputGlobals();
    // The sink is offered only records that name a window. If it returns nonzero it has dealt with
    // the record, which then is not queued, not even a close.
    if (s.sink && msg->window && s.sink(msg))
        return;
    if (msg->message == OS_RAW_CLOSE)
        s.closeAt = s.queue.Count();
    s.queue.Add(*msg);
}

// Returns the next record that translates to something. Records that yield 0 are consumed along
// the way, with their side effects done.
int OsInputGetMsg(OsMsg* osMsg) {
    ASSERT_MSG(osMsg, "osMsg");
    InputState& s = InputGlobals();
    while (s.read < s.queue.Count()) {
        // A copy, because the queue may be cleared before the translation. read and closeAt are
        // also brought up to date first: translating a close calls out to the window's procedure,
        // which may post new records.
        const OsQueuedMsg msg = s.queue[s.read];
        if (s.read == s.closeAt)
            s.closeAt = NO_CLOSE;  // read: its translation closes the window, the trim will not
        if (++s.read == s.queue.Count()) {
            s.queue.Clear();
            s.read     = 0;
            s.closeAt  = NO_CLOSE;
            // The marks count records of the queue just emptied; left as they were, the next trims
            // would drop new records too early.
            s.saved[0] = s.saved[1] = 0;
        }
        if (OsInputTranslateMessage(&msg, osMsg))
            return 1;
    }
    return 0;
}

// Returns 1 when out holds a message and 0 when there is nothing for the reader. This is where
// button, capture and close effects happen, so each record must pass through once and in order.
int OsInputTranslateMessage(const OsQueuedMsg* msg, OsMsg* out) {
    ASSERT(msg && out);
    InputState& s = InputGlobals();
    *out = OsMsg{};
    // Each half is sign-extended, since positions left of or above the window are negative while
    // the mouse is captured: a low half of 0xFFFB reads as -5.
    const i32 x = (i16)(msg->lParam & 0xFFFF);
    const i32 y = (i16)((u32)msg->lParam >> 16);
    switch (msg->message) {
        case OS_RAW_CLOSE:
            if (s.procs.close)
                s.procs.close(msg->window);
            return 0;
        case OS_RAW_SET_FOCUS: out->type = OS_MSG_FOCUS_GAINED; return 1;
        case OS_RAW_IME_COMPOSITION:
            out->type = OS_MSG_IME_COMPOSITION;
            out->data = msg->extra;
            return 1;
        case OS_RAW_IME_STATE:
            out->type  = OS_MSG_IME_STATE;
            out->code  = msg->wParam;
            out->flags = (u32)msg->lParam;
            return 1;
        case OS_RAW_KILL_FOCUS: out->type = OS_MSG_FOCUS_LOST; return 1;
        case OS_RAW_DISPLAY_CHANGE:
            s.screen[0] = (u32)msg->lParam & 0xFFFF;
            s.screen[1] = (u32)msg->lParam >> 16;
            return 0;
        case OS_RAW_KEY_DOWN:
            // Alt+Enter and Alt+F4 belong to the window system; their releases still pass.
            if ((msg->lParam & 2) && (msg->wParam == OS_KEY_ENTER || msg->wParam == OS_KEY_F4))
                return 0;
            out->type  = OS_MSG_KEY_DOWN;
            out->code  = msg->wParam;
            out->flags = (msg->lParam & 1) ? OS_MSG_FLAG_REPEAT : 0;
            return 1;
        case OS_RAW_KEY_UP:
            out->type  = OS_MSG_KEY_UP;
            out->code  = msg->wParam;
            out->flags = OS_MSG_FLAG_REPEAT;
            return 1;
        case OS_RAW_CHAR:
        case OS_RAW_IME_CHAR:
            // Control codes such as backspace (8) and Enter (13) are not text; those keys arrive
            // as key records.
            if (msg->wParam < 32 || msg->wParam == 127)
                return 0;
            out->type  = msg->message == OS_RAW_CHAR ? OS_MSG_CHAR : OS_MSG_IME_CHAR;
            out->code  = msg->wParam & 0xFFFF;
            out->flags = (msg->lParam & 1) ? OS_MSG_FLAG_REPEAT : 0;
            return 1;
        case OS_RAW_MOUSE_MOVE:
            if (s.locked)
                return 0;  // relative motion comes as raw records
            out->type = OS_MSG_MOUSE_MOVE;
            out->a    = x;
            out->b    = y;
            return 1;
        case OS_RAW_MOUSE_RAW:
            if (!s.locked)
                return 0;
            out->type = OS_MSG_MOUSE_MOVE_RELATIVE;
            out->a    = x;
            out->b    = y;
            return 1;
        case OS_RAW_MOUSE_LEAVE: out->type = OS_MSG_MOUSE_LEAVE; return 1;
        case OS_RAW_MOUSE_DOWN: {
            const u32 button = msg->wParam & 0xFF;
            // Capture starts with the first button and ends with the last. Left then right gives
            // the mask 1, then 5; releasing left leaves 4 and the capture stays; releasing right
            // leaves 0 and ends it.
            if (!s.heldButtons)
                Capture(true);
            s.heldButtons |= 1u << button;
            out->type  = OS_MSG_MOUSE_DOWN;
            out->a     = x;
            out->b     = y;
            out->code  = button;
            out->flags = (msg->wParam & 0x100) ? 1 : 0;
            return 1;
        }
        case OS_RAW_MOUSE_UP: {
            const u32 button = msg->wParam & 0xFF;
            s.heldButtons &= ~(1u << button);
            if (!s.heldButtons)
                Capture(false);
            out->type = OS_MSG_MOUSE_UP;
            out->a    = x;
            out->b    = y;
            out->code = button;
            return 1;
        }
        case OS_RAW_CAPTURE_CHANGED:
            // With no button held there was no capture to lose, as after an ordinary loss of
            // focus.
            if (!s.heldButtons)
                return 0;
            s.heldButtons = 0;
            Capture(false);
            out->type = OS_MSG_CAPTURE_LOST;
            return 1;
        case OS_RAW_MOUSE_WHEEL:
            out->type = OS_MSG_MOUSE_WHEEL;
            out->a    = x;
            out->b    = y;
            out->code = msg->wParam;
            return 1;
        case OS_RAW_TOUCH_DOWN:
        case OS_RAW_TOUCH_UP:
        case OS_RAW_TOUCH_MOVE:
            out->type = msg->message == OS_RAW_TOUCH_DOWN ? OS_MSG_TOUCH_DOWN
                        : msg->message == OS_RAW_TOUCH_UP ? OS_MSG_TOUCH_UP
                                                          : OS_MSG_TOUCH_MOVE;
            out->a    = x;
            out->b    = y;
            out->code = msg->wParam;
            return 1;
        case OS_RAW_ACTIVATE_APP: out->type = OS_MSG_ACTIVATE_APP; out->code = msg->wParam; return 1;
        case OS_RAW_ACTIVATE: out->type = OS_MSG_ACTIVATE; out->code = msg->wParam ? 1 : 0; return 1;
        case OS_RAW_SIZE: out->type = OS_MSG_WINDOW_SIZE; out->a = x; out->b = y; return 1;
        case OS_RAW_MOVE: out->type = OS_MSG_WINDOW_MOVE; out->a = x; out->b = y; return 1;
        case OS_RAW_DPI_CHANGED:
            out->type = OS_MSG_DPI_CHANGED;
            out->a    = (i16)(msg->wParam & 0xFFFF);
            out->b    = (i16)(msg->wParam >> 16);
            return 1;
        case OS_RAW_DEVICE_CHANGE: out->type = OS_MSG_DEVICE_CHANGE; out->code = msg->wParam; return 1;
        case OS_RAW_DRIVER_ERROR: out->type = OS_MSG_DRIVER_ERROR; return 1;
        case OS_RAW_APP_MESSAGE_1: out->type = OS_MSG_APP_MESSAGE_1; return 1;
        default: return 0;
    }
}

// Drops records already read and those that stayed unread over two trims. With 5 unread at trim 1
// and 3 more by trim 2, trim 3 drops the 5 and trim 4 the 3. A reader that stops therefore cannot
// let the queue grow for ever, while one that is merely late loses nothing at the first trim.
void OsInputTrimQueue(u32) {
    InputState& s = InputGlobals();
    s.toggle ^= 1;
    // saved[toggle] is the length noted two trims ago, lowered since by whatever was removed.
    u32 drop = s.saved[s.toggle] > s.read ? s.saved[s.toggle] : s.read;
    if (drop > s.queue.Count())
        drop = s.queue.Count();
    // Noted before anything is removed; the lowering below then adjusts it with the other mark.
    s.saved[s.toggle] = s.queue.Count();
    if (!drop)
        return;
    u32 closedWindow = 0;
    bool closed = false;
    // GetMsg resets closeAt when it reads the request, so an index still set here belongs to one
    // nobody read. Its window is copied out before the record is overwritten.
    if (s.closeAt != NO_CLOSE && s.closeAt < drop) {
        closedWindow = s.queue[s.closeAt].window;
        closed       = true;
        s.closeAt    = NO_CLOSE;
    }
    for (u32 i = 0; i < drop; ++i)
        MemFree(s.queue[i].extra);
    const u32 left = s.queue.Count() - drop;
    std::memmove(s.queue.Ptr(), s.queue.Ptr() + drop, (size_t)left * sizeof(OsQueuedMsg));
    s.queue.Trim(left);
    // Indices that pointed into the dropped part become 0, the new front of the queue.
    auto lower = [drop](u32& value) { value = value > drop ? value - drop : 0; };
    lower(s.read);
    // Needs no clamp: a closeAt below drop was reset above.
    if (s.closeAt != NO_CLOSE)
        s.closeAt -= drop;
    lower(s.saved[0]);
    lower(s.saved[1]);
    // A close request nobody read still closes the window.
    if (closed && s.procs.close)
        s.procs.close(closedWindow);
}

// ---- The game window ----------------------------------------------------------------------------------
void OsInputSetWindowProcs(const OsInputWindowProcs* procs) {
    InputGlobals().procs = procs ? *procs : OsInputWindowProcs{nullptr, nullptr};
}

void OsInputSetWindowSink(OsInputWindowSink sink) {
    InputGlobals().sink = sink;
}

// Takes the screen size from the first display, leaving it unchanged if video is down or SDL
// fails, and gives the watchdog the chord probe in either case.
void OsInputRegisterRawMouse() {
    SDL_Rect bounds;
    if (InputVideoRuns() && !SDL_GetDisplayBounds(0, &bounds)) {
        InputGlobals().screen[0] = (u32)bounds.w;
        InputGlobals().screen[1] = (u32)bounds.h;
    }
    ExeWatchdogSetChordProbe(InputChordHeld);
}

// ---- Cursor ---------------------------------------------------------------------------------------------
int OsInputClipCursor(OsRect* outScreenRect) {
    SDL_Window* window = InputVideoRuns() && InputGlobals().focusWindow ? SDL_GetWindowFromID(InputGlobals().focusWindow) : nullptr;
    if (!window)
        return 0;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    const SDL_Rect area = {0, 0, w, h};
    SDL_SetWindowMouseRect(window, &area);
    if (outScreenRect)
        *outScreenRect = OsRect{x, y, x + w, y + h};
    return 1;
}

// Returns 1 if the cursor is locked afterwards, also when it already was; a second call must not
// overwrite the saved position.
int OsInputCursorLock() {
    InputState& s = InputGlobals();
    if (s.locked)
        return 1;
    SDL_Window* window = InputVideoRuns() && s.focusWindow ? SDL_GetWindowFromID(s.focusWindow) : nullptr;
    if (!window)
        return 0;
    // Read before relative mode starts, while the position is still the one the user sees.
    SDL_GetMouseState(&s.lockedAt[0], &s.lockedAt[1]);
    s.lockedWindow = s.focusWindow;
    OsInputClipCursor(nullptr);
    SDL_SetRelativeMouseMode(SDL_TRUE);  // hides the cursor; motion arrives as raw deltas
    s.locked = true;
    return 1;
}

void OsInputCursorUnlock() {
    InputState& s = InputGlobals();
    if (!s.locked)
        return;
    // Reset even if video has already shut down, so that later records are translated as absolute
    // motion again.
    s.locked = false;
    if (!InputVideoRuns())
        return;
    SDL_SetRelativeMouseMode(SDL_FALSE);
    // The window may have been destroyed during the lock; then there is no area to release and
    // nowhere to put the cursor.
    if (SDL_Window* window = SDL_GetWindowFromID(s.lockedWindow)) {
        SDL_SetWindowMouseRect(window, nullptr);
        SDL_WarpMouseInWindow(window, s.lockedAt[0], s.lockedAt[1]);
    }
}

// ---- Keyboard -----------------------------------------------------------------------------------------
void OsInputGuardXConnection(void* display, std::atomic<bool>* lost) {
    ASSERT(display && lost);
    XSetIOErrorHandler(OnXConnectionError);
    XSetIOErrorExitHandler((Display*)display, OnXConnectionLost, lost);
}

bool OsInputXConnectionHungUp(void* display) {
    ASSERT(display);
    // A zero timeout makes this a look at the socket that does not wait and sends nothing to the
    // server. Only POLLRDHUP has to be asked for; poll reports the other three conditions unasked.
    pollfd socket = {ConnectionNumber((Display*)display), POLLRDHUP, 0};
    return poll(&socket, 1, 0) > 0 && (socket.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL));
}

// Key state at this moment where the X server can tell, else as of the last pump. Only the keys in
// the switch are allowed. Alt and Ctrl mean the left keys, as in kKeys, where the right ones have
// their own numbers; Shift means either.
int OsInputIsKeyDownAsync(u32 key) {
    KeySym syms[2] = {0, 0};
    u32 count = 1;
    switch (key) {
        case OS_KEY_ALT: syms[0] = XK_Alt_L; break;
        case OS_KEY_CTRL: syms[0] = XK_Control_L; break;
        case OS_KEY_SHIFT: syms[0] = XK_Shift_L; syms[1] = XK_Shift_R; count = 2; break;
        case OS_KEY_SPACE: syms[0] = XK_space; break;
        case OS_KEY_RIGHT: syms[0] = XK_Right; break;
        case OS_KEY_D: syms[0] = XK_d; break;
        case OS_KEY_L: syms[0] = XK_l; break;
        default: ASSERT_MSG(false, "No valid case for switch variable 'key'"); return 0;
    }
    if (UsesX11()) {
        const int down = XKeyDown(syms, count);
        // A negative result means the server could not be asked, and the pumped state answers
        // instead.
        if (down >= 0)
            return down;
    }
    return PumpedKey(key) ? 1 : 0;
}

int OsInputIsKeyDown(u32 key) {
    ASSERT_MSG(key == OS_KEY_SHIFT, "No valid case for switch variable 'key'");
    return PumpedKey(key) ? 1 : 0;
}

int OsInputIsKeyToggled(u32 key) {
    ASSERT_MSG(key == OS_KEY_CAPS_LOCK, "No valid case for switch variable 'key'");
    return InputVideoRuns() && (SDL_GetModState() & KMOD_CAPS) ? 1 : 0;
}

// The character a key gives under the user's current layout, or 0 for none. On a French layout,
// key number 81 (the Q position) gives 'A'.
u32 OsInputGetKeyChar(u32 key) {
    if (key >= OS_KEYS || !Keys().toScancode[key] || !InputVideoRuns())
        return 0;
    const SDL_Keycode code = SDL_GetKeyFromScancode((SDL_Scancode)Keys().toScancode[key]);
    // SDL sets the mask bit for keys that have no character, such as F1. Codes above 0xFFFF do not
    // fit one UTF-16 unit.
    if (code <= 0 || (code & SDLK_SCANCODE_MASK) || code > 0xFFFF)
        return 0;
    if (code >= 'a' && code <= 'z')
        return (u32)code - 'a' + 'A';
    return (u32)code;
}

// The bounds check comes before the table access, so any number may be passed.
u32 OsInputKeyFromScancode(u32 sdlScancode) {
    return sdlScancode < SDL_NUM_SCANCODES ? Keys().fromScancode[sdlScancode] : OS_KEY_OTHER;
}

// ---- Input methods --------------------------------------------------------------------------------------
void OsInputImeSetText(const char16_t* text, u32 length) {
    ImeSetText(text, length);
}

void OsInputImeSetRect(i32 left, i32 top, i32 right, i32 bottom) {
    ImeSetRect(left, top, right, bottom);
}

void OsInputImeSetSelection(u32 caret, u32 start, u32 end) {
    ImeSetSelection(caret, start, end);
}

void OsInputImePageDown() {}

void OsInputImePageUp() {}

// ---- Test controls ----------------------------------------------------------------------------------------
void OsInputResetForTest() {
    InputState& s = InputGlobals();
    for (OsQueuedMsg& msg : s.queue)
        MemFree(msg.extra);
    s.queue.Clear();
    s.read = 0;
    s.closeAt = NO_CLOSE;
    s.saved[0] = s.saved[1] = 0;
    s.toggle = 0;
    s.heldButtons = 0;
    if (s.locked)
        OsInputCursorUnlock();
    s.focusWindow = 0;
    s.repeatTyping = false;
    s.keyText = false;
    std::memset(s.pumpedKeys, 0, sizeof(s.pumpedKeys));
    std::memset(s.touches, 0, sizeof(s.touches));
    // A server started since may have the old one's name: its keys are not the old connection's.
    InputXKeyboardForget();
}

u32 OsInputQueuedForTest() {
    // Records already read may still lie in front of the index, so they are subtracted.
    return InputGlobals().queue.Count() - InputGlobals().read;
}

u32 OsInputHeldButtonsForTest() {
    return InputGlobals().heldButtons;
}

int OsInputIsLockedForTest() {
    return InputGlobals().locked ? 1 : 0;
}
