// The window layer over SDL2: slots of windows with their bitmaps and fonts, the pump that takes
// SDL's events for them (input through the OS input layer's records, exposure, timer ticks as SDL
// user events), painting onto the window's software surface, and message boxes.
#include "Base/Os/OsWindow.h"
#include "Base/Os/OsTest.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/Linux/OsWindowPrivate.h"
#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Log.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr u32 DEFAULT_DPI = 96;
// The button face of the classic dialog scheme: every pixel before the owner paints.

struct FontEntry {
    std::unique_ptr<COsFont> font;  // null when no face could be loaded
    i32 height;                     // 96-dpi units as given
    u32 bold, underline, fixedPitch;
};

// One window's state, found by index from its OsWindow or by SDL id from events. A slot can be in
// use without a window: after Close, or when the video or the window could not be had.
struct Slot {
    bool                   used = false;
    OsWindow*              owner = nullptr;
    SDL_Window*            window = nullptr;
    OsWindowId             id = 0;
    u32                    logicalWidth = 0, logicalHeight = 0;
    u32                    dpi = DEFAULT_DPI;
    bool                   closeBox = false;
    // Set once VideoUp succeeded, even if no window followed, so the destructor gives back exactly
    // what the constructor took.
    bool                   video = false;  // holds a use of SDL's video
    std::vector<u8>        bitmap;
    u32                    bitmapWidth = 0, bitmapHeight = 0;
    // True while the owner's OnPaint runs. It blocks nested paints and is the only time text is
    // measured or drawn.
    bool                   painting = false;
    std::vector<FontEntry> fonts;
    SDL_TimerID            timer = 0;
    // Carried by each tick; a tick whose number no longer matches is dropped.
    u32                    timerGeneration = 0;
};

struct Layer {
    std::vector<Slot>         slots;
    std::vector<u32>          freeSlots;
    // Each record's extra data is owned by the list until Deliver takes the record or
    // DestroyWindow frees it.
    std::vector<OsQueuedMsg>  records;   // input of the layer's windows, in arrival order
    OsWindowId                mainWindow = 0;
    u32                       videoUsers = 0;
    OsMessageBoxProc          messageBoxForTest = nullptr;
    OsWindowId                modal = 0;  // while set, input of the layer's other windows is dropped
};

Layer& L() {
    static Layer s_layer;
    return s_layer;
}

// SDL user event type of the ticks, 0 until registered; read on SDL's timer thread.
std::atomic<u32> s_timerEvent{0};
std::atomic<u32> s_postEvent{0};  // OsWindowPost's messages

std::atomic<bool> s_quitPosted{false};
// OsWindowPostQuit pushes into SDL's queue from any thread: only while the layer holds SDL's
// video, whose counter changes under this lock.
std::mutex s_videoLock;

i32 Scale(i32 value, u32 dpi) {  // 96-dpi units to pixels, rounded like MulDiv
    // Halves round away from zero. At 120 dpi, 10 units give (1200 + 48) / 96 = 13 pixels, and -10
    // gives -13.
    const i64 v = (i64)value * dpi;
    return (i32)(v >= 0 ? (v + 48) / 96 : (v - 48) / 96);
}

i32 Unscale(i32 value, u32 dpi) {  // pixels to 96-dpi units
    const i64 v = (i64)value * 96;
    const i64 h = dpi / 2;
    return (i32)(v >= 0 ? (v + h) / dpi : (v - h) / dpi);
}

// Finds only slots whose window is open. The pointer is good until a new window grows the slot
// vector, so look it up again after calling an owner.
Slot* SlotOfId(OsWindowId id) {
    if (!id)
        return nullptr;
    for (Slot& slot : L().slots)
        if (slot.used && slot.window && slot.id == id)
            return &slot;
    return nullptr;
}

bool AnyWindow() {
    for (const Slot& slot : L().slots)
        if (slot.used && slot.window)
            return true;
    return false;
}

bool VideoUp() {
    Layer& l = L();
    // The handler has to be in place before SDL opens its X connection, or an early X error would
    // meet Xlib's default handler, which ends the process.
    OsX11CatchErrors();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
        LogMsg(LOG_ERROR, "OsWindow: no display (%s)", SDL_GetError());
        return false;
    }
    {
        // Counted only after SDL is up, so OsWindowPostQuit does not push into a queue that is not
        // there yet.
        std::lock_guard<std::mutex> hold(s_videoLock);
        ++l.videoUsers;
    }
    // The window's own framebuffer, not a texture of an accelerated renderer: a few small windows
    // gain nothing from the GL driver, which would be loaded for each.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!s_timerEvent.load()) {
        // One call reserves two types in a row: the first for ticks, the second for posts. On
        // failure both stay 0, which turns SetTimer and OsWindowPost into no-ops, and the next
        // VideoUp tries again.
        const u32 type = SDL_RegisterEvents(2);
        s_postEvent.store(type == (u32)-1 ? 0 : type + 1);
        s_timerEvent.store(type == (u32)-1 ? 0 : type);
    }
    return true;
}

// Once nothing in the process holds SDL's video any more, the calling thread's own SDL data (its
// error text) goes too: the game thread is a worker SDL did not make, whose data SDL would not
// free at its end. The game window does the same for its last window; a start that ends before
// there is one (the "-image" update, a quit during the update) left the data of the screen
// queries and the splash behind.
void QuitSubSystem(u32 flags) {
    SDL_QuitSubSystem(flags);
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        SDL_TLSCleanup();
}

void VideoDown() {
    Layer& l = L();
    if (!l.videoUsers)
        return;
    {
        // The count drops before SDL is shut down. A quit being posted holds the lock until its
        // push is done, and a later one sees the lower count.
        std::lock_guard<std::mutex> hold(s_videoLock);
        --l.videoUsers;
    }
    QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER);
}

// SDL knows the DPI of an X screen only through RandR outputs; without them (a virtual server)
// the core protocol's screen size in millimetres tells it.
bool XScreenDpi(float* horizontal, float* vertical) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0)
        return false;
    // Opens a connection of its own, closed again below, so SDL's connection is left alone. As an
    // example, 1920 pixels over 508 mm give 1920 * 25.4 / 508 = 96 dpi.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const int screen = DefaultScreen(display);
    const int mmW = DisplayWidthMM(display, screen), mmH = DisplayHeightMM(display, screen);
    const bool ok = mmW > 0 && mmH > 0;
    if (ok) {
        *horizontal = (float)DisplayWidth(display, screen) * 25.4f / (float)mmW;
        *vertical   = (float)DisplayHeight(display, screen) * 25.4f / (float)mmH;
    }
    XCloseDisplay(display);
    return ok;
}

u32 PrimaryDpi() {
    float diagonal = 0, horizontal = 0, vertical = 0;
    if (SDL_GetDisplayDPI(0, &diagonal, &horizontal, &vertical) != 0 && !XScreenDpi(&horizontal, &vertical))
        return DEFAULT_DPI;
    const float smaller = horizontal < vertical ? horizontal : vertical;
    // Written as a negated range so that a NaN fails it too and falls back to the default, like
    // sizes no real screen would report.
    if (!(smaller >= 24.0f && smaller <= 2400.0f))
        return DEFAULT_DPI;
    return (u32)(smaller + 0.5f);
}

// The records of the layer's windows leave the input queue here.
bool Sink(const OsQueuedMsg* msg) {
    // Records for windows outside the layer are refused with false and not kept.
    if (!SlotOfId(msg->window))
        return false;
    L().records.push_back(*msg);
    return true;
}

// Called on SDL's timer thread: only posts.
u32 OnTimer(u32 interval, void* param) {
    // The parameter holds the window id in the high 32 bits and the timer generation in the low
    // 32, as SetTimer packed them. No slot is touched here, since the slots belong to the pump's
    // thread.
    const uintptr_t packed = (uintptr_t)param;
    SDL_Event event;
    SDL_zero(event);
    event.type          = s_timerEvent.load();
    event.user.windowID = (u32)(packed >> 32);
    event.user.code     = (i32)(u32)packed;
    SDL_PushEvent(&event);
    // Returning the interval makes SDL run the timer again, so it repeats until StopTimer.
    return interval;
}

void StopTimer(Slot& slot) {
    if (slot.timer)
        SDL_RemoveTimer(slot.timer);
    // Removing the SDL timer does not take back ticks already in the queue; the new generation is
    // what makes HandleEvent ignore them.
    slot.timer = 0;
    ++slot.timerGeneration;  // ticks already posted are dropped
}

// Closes the window but leaves the slot in use, with its fonts and its use of the video, until the
// destructor. A second call does nothing.
void DestroyWindow(Slot& slot) {
    if (!slot.window)
        return;
    StopTimer(slot);
    Layer& l = L();
    // The main window becomes none; an older window that is still open does not take its place.
    if (l.mainWindow == slot.id)
        l.mainWindow = 0;
    // Records of the window still waiting are dropped with it.
    for (size_t i = 0; i < l.records.size();) {
        // The index moves on only when nothing was erased, as erasing shifts the next record into
        // the current place.
        if (l.records[i].window == slot.id) {
            MemFree(l.records[i].extra);
            l.records.erase(l.records.begin() + (ptrdiff_t)i);
        } else {
            ++i;
        }
    }
    SDL_DestroyWindow(slot.window);
    slot.window = nullptr;
    slot.id     = 0;
    // The sink goes with the last open window; the constructor sets it again for the next one.
    if (!AnyWindow())
        OsInputSetWindowSink(nullptr);
}

void Paint(Slot& slot) {
    // A Redraw or Resize from inside OnPaint ends here, so the bitmap is not reallocated under the
    // owner that is drawing into it.
    if (slot.painting || !slot.window)
        return;
    int w = 0, h = 0;
    SDL_GetWindowSize(slot.window, &w, &h);
    if (w <= 0 || h <= 0)
        return;
    // Both sides are rounded up to a multiple of 4: a width of 401 becomes 404. Rows of 3-byte
    // pixels are then multiples of 4 bytes long and need no padding.
    const u32 width  = ((u32)w + 3) & ~3u;
    const u32 height = ((u32)h + 3) & ~3u;
    if (width != slot.bitmapWidth || height != slot.bitmapHeight) {
        slot.bitmap.assign((size_t)width * height * 3, 0);
        slot.bitmapWidth  = width;
        slot.bitmapHeight = height;
    }
    u8* pixels = slot.bitmap.data();
    for (size_t i = 0; i < slot.bitmap.size(); i += 3)
        std::memcpy(pixels + i, FACE_BGR, 3);
    slot.painting = true;
    const OsWindowSize size = {width, height};
    const OsWindowId   id   = slot.id;
    slot.owner->OnPaint(pixels, &size);
    // The owner may have closed this window or made another one, which can move the slots, so the
    // old reference is not used again.
    Slot* after = SlotOfId(id);
    if (!after)
        return;
    after->painting = false;
    SDL_Surface* surface = SDL_GetWindowSurface(after->window);
    if (!surface)
        return;
    // Copies only what both hold. The bitmap may be larger through rounding, and the surface may
    // have another size if the window changed during OnPaint.
    const int cw = surface->w < (int)width ? surface->w : (int)width;
    const int ch = surface->h < (int)height ? surface->h : (int)height;
    if (SDL_MUSTLOCK(surface))
        SDL_LockSurface(surface);
    SDL_ConvertPixels(cw, ch, SDL_PIXELFORMAT_BGR24, pixels, (int)width * 3, surface->format->format, surface->pixels,
                      surface->pitch);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(after->window);
}

bool ScalesPosition(u32 type) {
    switch (type) {
        case OS_MSG_MOUSE_DOWN:
        case OS_MSG_MOUSE_MOVE:
        case OS_MSG_MOUSE_UP:
        case OS_MSG_MOUSE_WHEEL:
        case OS_MSG_TOUCH_DOWN:
        case OS_MSG_TOUCH_MOVE:
        case OS_MSG_TOUCH_UP: return true;
        default: return false;
    }
}

// Hands one waiting record to its window's owner.
void Deliver(const OsQueuedMsg& record) {
    Slot* slot = SlotOfId(record.window);
    if (!slot) {
        MemFree(record.extra);
        return;
    }
    const OsWindowId modal = L().modal;
    // A modal id whose window is gone blocks nothing. Only input records are held back; ticks,
    // posts and paints still reach the other windows.
    if (modal && record.window != modal && SlotOfId(modal)) {
        MemFree(record.extra);
        return;  // the other windows wait for the modal box
    }
    if (record.message == OS_RAW_CLOSE) {
        // The close box: the window goes as the window system's default handling has it.
        if (slot->closeBox)
            DestroyWindow(*slot);
        return;
    }
    OsMsg msg;
    if (!OsInputTranslateMessage(&record, &msg))
        return;
    if (ScalesPosition(msg.type)) {
        // Positions arrive in pixels, while owners work in 96-dpi units.
        msg.a = Unscale(msg.a, slot->dpi);
        msg.b = Unscale(msg.b, slot->dpi);
    }
    // The slot is not used after this call, as the owner may close its window or destroy itself in
    // it. The message data is freed right afterwards, so an owner that needs it later must copy
    // it.
    slot->owner->OnInput(&msg);
    if (msg.data)
        MemFree(msg.data);
}

// Takes one SDL event that belongs to the layer (exposure, ticks) or hands it to the OS input
// layer's pump, which turns input of the layer's windows into records for the sink.
void HandleEvent() {
    SDL_Event event;
    // Only peeks, so an event that is not the layer's stays at the head of the queue for
    // OsInputPumpMessage. The later takes by type remove this same event, because it is the first
    // of its type.
    if (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0)
        return;
    const u32 timerEvent = s_timerEvent.load();
    if (timerEvent && event.type == timerEvent) {
        SDL_PeepEvents(&event, 1, SDL_GETEVENT, event.type, event.type);
        Slot* slot = SlotOfId(event.user.windowID);
        // Drops ticks of a stopped or restarted timer and those of a closed window.
        if (slot && slot->timer && (u32)event.user.code == slot->timerGeneration) {
            OsMsg tick = {};
            tick.type  = OS_MSG_TIMER;
            tick.code  = 1;
            slot->owner->OnInput(&tick);
        }
        return;
    }
    const u32 postEvent = s_postEvent.load();
    if (postEvent && event.type == postEvent) {
        SDL_PeepEvents(&event, 1, SDL_GETEVENT, event.type, event.type);
        if (Slot* slot = SlotOfId(event.user.windowID)) {
            OsMsg posted = {};
            posted.type  = OS_MSG_APP_MESSAGE_1;
            posted.code  = (u32)event.user.code;
            posted.a     = (i32)(intptr_t)event.user.data1;
            posted.b     = (i32)(intptr_t)event.user.data2;
            slot->owner->OnInput(&posted);
        }
        return;
    }
    if (event.type == SDL_WINDOWEVENT) {
        Slot* slot = SlotOfId(event.window.windowID);
        if (slot && (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                     event.window.event == SDL_WINDOWEVENT_RESTORED)) {
            // The event is taken before painting, since Paint can return early and the event would
            // otherwise stay at the head of the queue.
            SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
            Paint(*slot);
            return;
        }
    }
    if (event.type == SDL_QUIT) {
        // The last window of the process closed: the layer's own windows answer their close box.
        SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT);
        return;
    }
    int quit = 0;
    OsInputPumpMessage(&quit);
}

bool EventWaiting() {
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

bool CjkBreaksAnywhere() {
    const u32 page = OsGetCodePageGroup();
    const u32 lang = OsGetDefaultLanguage();
    return (page == OS_CODEPAGE_GROUP_JAPANESE && lang == OS_LANG_JAPANESE) ||
           (page == OS_CODEPAGE_GROUP_KOREAN && lang == OS_LANG_KOREAN) ||
           (page == OS_CODEPAGE_GROUP_CHINESE_TRADITIONAL && lang == OS_LANG_CHINESE_TRADITIONAL) ||
           (page == OS_CODEPAGE_GROUP_CHINESE_SIMPLIFIED && lang == OS_LANG_CHINESE_SIMPLIFIED);
}

// The reference holds only until another window is made, which may move the slots.
Slot& SlotOf(u32 index) {
    ASSERT(index < L().slots.size() && L().slots[index].used);
    return L().slots[index];
}

}  // namespace

// ---- OsWindow ---------------------------------------------------------------------------------------
OsWindow::OsWindow(const char* title, u32 width, u32 height, u32 closeBox) {
    Layer& l = L();
    // Freed slots are used first, which keeps the indexes held by other windows valid.
    if (!l.freeSlots.empty()) {
        m_slot = l.freeSlots.back();
        l.freeSlots.pop_back();
    } else {
        m_slot = (u32)l.slots.size();
        l.slots.emplace_back();
    }
    Slot& slot         = l.slots[m_slot];
    // Clears everything the slot's former owner left, fonts and timer generation included.
    slot               = Slot{};
    slot.used          = true;
    slot.owner         = this;
    slot.logicalWidth  = width;
    slot.logicalHeight = height;
    slot.closeBox      = closeBox != 0;
    // On failure the object stays usable but has no window: IsOpen returns false and paints do
    // nothing.
    if (!VideoUp())
        return;
    slot.video = true;
    // Read once here and kept; later scaling of sizes, fonts and text uses this value even if the
    // display changes.
    slot.dpi   = PrimaryDpi();
    const int pw = Scale((i32)width, slot.dpi), ph = Scale((i32)height, slot.dpi);
    // Made hidden, so it is centred before it is first shown.
    SDL_Window* window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          pw > 0 ? pw : 1, ph > 0 ? ph : 1, SDL_WINDOW_HIDDEN);
    if (!window) {
        LogMsg(LOG_ERROR, "OsWindow: the window could not be made (%s)", SDL_GetError());
        return;
    }
    slot.window  = window;
    slot.id      = SDL_GetWindowID(window);
    // The newest window becomes the main one.
    l.mainWindow = slot.id;
    OsInputSetWindowSink(Sink);
    OsWindowCenter(slot.id);
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
    SDL_SetWindowInputFocus(window);  // the new window takes the keyboard, as a dialog does
}

OsWindow::~OsWindow() {
    Layer& l    = L();
    Slot&  slot = SlotOf(m_slot);
    ASSERT_MSG(!slot.painting, "!data->painting");
    const bool video = slot.video;
    // The window goes before the slot is cleared, and the slot's fonts before OsFontReleaseAll
    // below.
    DestroyWindow(slot);
    slot = Slot{};
    l.freeSlots.push_back(m_slot);
    if (video)
        VideoDown();
    // With every slot free no OsWindow holds an index any more, so the vectors can be emptied and
    // their memory returned.
    if (l.freeSlots.size() == l.slots.size()) {
        l.slots.clear();
        l.slots.shrink_to_fit();
        l.freeSlots.clear();
        l.freeSlots.shrink_to_fit();
        OsFontReleaseAll();
    }
}

u32 OsWindow::AddFont(i32 height, u32 bold, u32 underline, u32 fixedPitch) {
    Slot& slot = SlotOf(m_slot);
    FontEntry entry;
    entry.height     = height;
    entry.bold       = bold;
    entry.underline  = underline;
    entry.fixedPitch = fixedPitch;
    entry.font       = OsFontCreate(Scale(height, slot.dpi), bold != 0, underline != 0, fixedPitch != 0);
    // An entry is added even when no font could be made, so the index handed out is valid either
    // way. Entries are not removed before the slot is cleared.
    slot.fonts.push_back(std::move(entry));
    return (u32)slot.fonts.size() - 1;
}

u32 OsWindow::FontHeight(u32 index) const {
    const Slot& slot = SlotOf(m_slot);
    ASSERT(index < slot.fonts.size());
    const i32 h = slot.fonts[index].height;
    // A negative height is accepted and counts by its size: -12 gives 12.
    return (u32)(h < 0 ? -h : h);
}

u32 OsWindow::FontSizeClass(u32 index) const {
    const u32 height = FontHeight(index);
    if (OsGetCodePageGroup() == OS_CODEPAGE_GROUP_OTHER || OsGetDefaultLanguage() == OS_LANG_ENGLISH)
        return 0;
    // Examples: 11 gives class 1, 12 to 17 give class 2, and 18 gives class 3.
    return height <= 11 ? 1 : height <= 17 ? 2 : 3;
}

u32 OsWindow::FontLineHeight(u32 index) const {
    const Slot& slot = SlotOf(m_slot);
    ASSERT(index < slot.fonts.size());
    const FontEntry& entry = slot.fonts[index];
    if (!entry.font)
        return FontHeight(index);
    return (u32)Unscale((i32)entry.font->Height(), slot.dpi);
}

u32 OsWindow::TextWidth(u32 index, const char* text) const {
    const Slot& slot = SlotOf(m_slot);
    ASSERT(index < slot.fonts.size());
    // Returns 0 outside OnPaint, so text can be measured only while painting.
    if (!slot.painting || !text || !slot.fonts[index].font)
        return 0;
    const char* end = std::strchr(text, '\n');
    const u32 bytes = end ? (u32)(end - text) : (u32)std::strlen(text);
    return (u32)Unscale((i32)slot.fonts[index].font->Width(text, bytes), slot.dpi);
}

u32 OsWindow::TextWidthBytes(u32 index, const char* text, u32 bytes) const {
    const Slot& slot = SlotOf(m_slot);
    ASSERT(index < slot.fonts.size());
    if (!slot.painting || !text || !bytes || !slot.fonts[index].font)
        return 0;
    return (u32)Unscale((i32)slot.fonts[index].font->Width(text, bytes), slot.dpi);
}

void OsWindow::DrawText(u32 index, const u8 bgr[3], const OsWindowRect* rect, u32 flags, const char* text,
                        const char** next) {
    Slot& slot = SlotOf(m_slot);
    ASSERT(index < slot.fonts.size());
    ASSERT(rect && bgr);
    // Outside OnPaint the rest of the text stays the whole text, so a loop over lines must not
    // wait for it to advance.
    if (next)
        *next = text;
    if (!slot.painting || !text)
        return;
    COsFont* font = slot.fonts[index].font.get();
    const i32 left = Scale(rect->left, slot.dpi), top = Scale(rect->top, slot.dpi);
    const i32 right = Scale(rect->right, slot.dpi), bottom = Scale(rect->bottom, slot.dpi);

    const char* lineEnd = std::strchr(text, '\n');
    u32 lineBytes = lineEnd ? (u32)(lineEnd - text) : (u32)std::strlen(text);
    u32 drawn = lineBytes;
    // The '\r' of a "\r\n" ending is not drawn, but still counts in lineBytes.
    if (drawn && text[drawn - 1] == '\r')
        --drawn;
    if (font && (flags & OS_TEXT_WRAP) && (i32)font->Width(text, drawn) > right - left) {
        // The last character that fits, at least one.
        u32 cut = 0;
        u32 width = 0;
        while (cut < drawn) {
            u32 cp;
            const u32 step = OsUtf8Next(text + cut, drawn - cut, &cp);
            const u32 w = font->Width(text + cut, step);
            // The first character is taken even when it is too wide, so each wrapped line moves
            // forward.
            if (cut && (i32)(width + w) > right - left)
                break;
            width += w;
            cut += step;
        }
        if (cut < drawn && !CjkBreaksAnywhere()) {
            // Goes back to the last space at or before the cut. If "one t" of "one two" fits, the
            // cut moves from 5 to 3 and the next line starts at "two". Without a space the word is
            // split where it stopped fitting.
            for (u32 at = cut; at > 0; --at) {
                if (text[at] == ' ') {
                    cut = at;
                    break;
                }
            }
        }
        drawn     = cut;
        lineBytes = cut;
    }
    if (next) {
        const char* after = text + lineBytes;
        while (*after == ' ' || *after == '\t' || *after == '\r')
            ++after;
        // Skips a single newline only, so an empty line in the text remains a line of its own.
        if (*after == '\n')
            ++after;
        *next = after;
    }
    // Checked after the rest of the text was set, so a loop over lines still ends when the font is
    // missing.
    if (!font)
        return;
    const i32 width  = (i32)font->Width(text, drawn);
    const i32 height = (i32)font->Height();
    i32 x = left;
    if (flags & OS_TEXT_RIGHT)
        x = right - width;
    else if (flags & OS_TEXT_CENTER)
        x = left + (right - left - width) / 2;
    i32 y = top;
    if (flags & OS_TEXT_BOTTOM)
        y = bottom - height;
    else if ((flags & OS_TEXT_VCENTER) && height <= bottom - top)
        y = top + (bottom - top - height) / 2;

    OsTextTarget target = {slot.bitmap.data(), slot.bitmapWidth, slot.bitmapHeight, 0, 0,
                           (i32)slot.bitmapWidth, (i32)slot.bitmapHeight};
    // Unwrapped text is clipped to its rectangle, cut to the bitmap. Wrapped text is clipped by
    // the bitmap alone, so a line may reach below the rectangle.
    if (!(flags & OS_TEXT_WRAP)) {
        target.clipLeft   = left > 0 ? left : 0;
        target.clipTop    = top > 0 ? top : 0;
        target.clipRight  = right < target.clipRight ? right : target.clipRight;
        target.clipBottom = bottom < target.clipBottom ? bottom : target.clipBottom;
    }
    font->Draw(target, x, y + (i32)font->Ascent(), bgr, text, drawn);
}

void OsWindow::Redraw() {
    Slot& slot = SlotOf(m_slot);
    Paint(slot);
}

void OsWindow::SetTimer(u32 ms) {
    Slot& slot = SlotOf(m_slot);
    if (!slot.window || !s_timerEvent.load())
        return;
    // Must come before packing: it raises the generation that the new timer's ticks will carry.
    StopTimer(slot);
    const uintptr_t packed = ((uintptr_t)slot.id << 32) | slot.timerGeneration;
    slot.timer = SDL_AddTimer(ms ? ms : 1, OnTimer, (void*)packed);
}

void OsWindow::KillTimer() {
    StopTimer(SlotOf(m_slot));
}

void OsWindow::Close() {
    DestroyWindow(SlotOf(m_slot));
}

void OsWindow::Resize(u32 width, u32 height) {
    Slot& slot = SlotOf(m_slot);
    slot.logicalWidth  = width;
    slot.logicalHeight = height;
    if (!slot.window)
        return;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(slot.window, &x, &y);
    SDL_GetWindowSize(slot.window, &w, &h);
    const int pw = Scale((i32)width, slot.dpi), ph = Scale((i32)height, slot.dpi);
    SDL_SetWindowSize(slot.window, pw > 0 ? pw : 1, ph > 0 ? ph : 1);
    // Keeps the window's centre in place: growing from 300 to 400 pixels moves it 50 to the left.
    // The right and bottom limits are applied before the left and top ones, so a window larger
    // than the screen shows its top left corner.
    x -= (pw - w) / 2;
    y -= (ph - h) / 2;
    SDL_Rect screen;
    if (SDL_GetDisplayBounds(0, &screen) == 0) {
        if (x + pw > screen.x + screen.w)
            x = screen.x + screen.w - pw;
        if (y + ph > screen.y + screen.h)
            y = screen.y + screen.h - ph;
        if (x < screen.x)
            x = screen.x;
        if (y < screen.y)
            y = screen.y;
    }
    SDL_SetWindowPosition(slot.window, x, y);
    Paint(slot);
}

void OsWindow::SetTitle(const char* title) {
    Slot& slot = SlotOf(m_slot);
    if (slot.window)
        SDL_SetWindowTitle(slot.window, title ? title : "");
}

bool OsWindow::IsOpen() const {
    return SlotOf(m_slot).window != nullptr;
}

OsWindowId OsWindow::Id() const {
    return SlotOf(m_slot).id;
}

u32 OsWindow::Dpi() const {
    return SlotOf(m_slot).dpi;
}

bool OsWindow::IsPainting() const {
    return SlotOf(m_slot).painting;
}

// ---- Pump and windows ---------------------------------------------------------------------------------
int OsWindowPump(u32 wait) {
    // Does one step per call: a waiting record, else one event, else idle calls. It returns 0 only
    // when no window is open, so an owner loops until then.
    Layer& l = L();
    if (!AnyWindow())
        return 0;
    if (!l.records.empty()) {
        // Copied and removed before delivery, because the owner may close its window, which erases
        // from this list.
        const OsQueuedMsg record = l.records.front();
        l.records.erase(l.records.begin());
        Deliver(record);
        return 1;
    }
    if (!EventWaiting()) {
        // Goes by index and reads the size each time, as OnIdle may open or close windows.
        for (u32 i = 0; i < l.slots.size(); ++i)
            if (l.slots[i].used && l.slots[i].window)
                l.slots[i].owner->OnIdle();
        if (!wait)
            return 1;
        // The idle calls may have closed the last window or left a record; waiting now could block
        // with nothing to wake it.
        if (!AnyWindow())
            return 0;
        if (!L().records.empty())
            return 1;
        // Once a quit was posted nothing is waited for: the owner's loop goes on to end. A quit
        // posted after this test wakes the wait below.
        if (s_quitPosted.load())
            return 1;
        // With a null argument the event stays in the queue, where HandleEvent looks for it.
        SDL_WaitEvent(nullptr);
    }
    HandleEvent();
    return 1;
}

void OsWindowDialogBase(i32 fontHeight, u32* averageWidth, u32* lineHeight) {
    ASSERT(averageWidth && lineHeight);
    *averageWidth = *lineHeight = 0;
    if (std::unique_ptr<COsFont> font = OsFontCreate(fontHeight, false, false, false)) {
        // Averages the width of the 52 letters, rounded to the nearest pixel: 390 pixels give 390
        // / 26 = 15 and (15 + 1) / 2 = 8.
        static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        *averageWidth = (font->Width(kLetters, 52) / 26 + 1) / 2;
        *lineHeight   = font->Height();
    }
    // The font was released at the end of the block above. The shared font data goes only when no
    // OsWindow exists that might still use it.
    if (!AnyWindow() && L().slots.empty())
        OsFontReleaseAll();
}

// Judges by the environment alone and opens no connection, so true does not prove that a display
// answers.
bool OsWindowHasDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")))
        return false;
    const char* x11     = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

OsWindowId OsWindowGetMain() {
    return L().mainWindow;
}

void OsWindowCenter(OsWindowId id) {
    SDL_Window* window = id ? SDL_GetWindowFromID(id) : nullptr;
    if (!window)
        return;
    SDL_Rect screen;
    if (SDL_GetDisplayBounds(0, &screen) != 0)
        return;
    int w = 0, h = 0, top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right);
    // Centres the window with its frame, then adds the frame's left and top sizes back, since SDL
    // positions the client area. On a 1920 pixel screen a 400 wide window with 2 pixel borders
    // gets x = 758 and its client area 760.
    const int outerW = w + left + right, outerH = h + top + bottom;
    int x = screen.x + (screen.w - outerW) / 2;
    int y = screen.y + (screen.h - outerH) / 2;
    if (x + outerW > screen.x + screen.w)
        x = screen.x + screen.w - outerW;
    if (y + outerH > screen.y + screen.h)
        y = screen.y + screen.h - outerH;
    if (x < screen.x)
        x = screen.x;
    if (y < screen.y)
        y = screen.y;
    SDL_SetWindowPosition(window, x + left, y + top);
}

int OsGetScreenSize(u32 out[2]) {
    ASSERT(out);
    out[0] = out[1] = 0;
    OsX11CatchErrors();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return 0;
    SDL_Rect screen;
    const bool ok = SDL_GetDisplayBounds(0, &screen) == 0;
    if (ok) {
        out[0] = (u32)screen.w;
        out[1] = (u32)screen.h;
    }
    // SDL counts the uses of a subsystem, so this ends only the use taken above and leaves open
    // windows alone.
    QuitSubSystem(SDL_INIT_VIDEO);
    return ok ? 1 : 0;
}

float OsGetDpiScale() {
    OsX11CatchErrors();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return 1.0f;
    const u32 dpi = PrimaryDpi();
    QuitSubSystem(SDL_INIT_VIDEO);
    return (float)dpi / 96.0f;
}

int OsWindowMinimize(OsWindowId id) {
    SDL_Window* window = id ? SDL_GetWindowFromID(id) : nullptr;
    if (!window)
        return 0;
    SDL_MinimizeWindow(window);
    return 1;
}

OsWindowId OsWindowIdOf(void* native) {
    return native ? SDL_GetWindowID((SDL_Window*)native) : 0;
}

// Never calls the owner directly: the message waits in SDL's queue until a pump hands it over as
// OS_MSG_APP_MESSAGE_1. If the window has closed by then, it is dropped.
void OsWindowPost(OsWindowId window, u32 code, i32 a, i32 b) {
    const u32 type = s_postEvent.load();
    if (!type || !window)
        return;
    SDL_Event event;
    SDL_zero(event);
    event.type          = type;
    event.user.windowID = window;
    event.user.code     = (i32)code;
    // The values travel inside the pointers themselves and are cut back to 32 bits in HandleEvent,
    // so negative numbers survive and nothing has to be freed.
    event.user.data1    = (void*)(intptr_t)a;
    event.user.data2    = (void*)(intptr_t)b;
    SDL_PushEvent(&event);
}

void OsWindowPostQuit() {
    // Stored before the push: a pump either sees the flag before it waits or is woken by the
    // event. Without the video there is no queue to wake, and the flag alone remains.
    s_quitPosted.store(true);
    // A message for no window wakes a pump waiting in SDL's queue; the pump drops it.
    std::lock_guard<std::mutex> hold(s_videoLock);
    const u32 type = s_postEvent.load();
    if (!type || !L().videoUsers)
        return;
    SDL_Event event;
    SDL_zero(event);
    event.type = type;
    SDL_PushEvent(&event);
}

bool OsWindowIsQuitPosted() {
    return s_quitPosted.load();
}

void OsWindowResetQuitForTest() {
    // Nothing else clears the flag; once posted, a quit keeps the pump from waiting again.
    s_quitPosted.store(false);
}

void OsWindowRestore(OsWindowId id) {
    if (SDL_Window* window = id ? SDL_GetWindowFromID(id) : nullptr)
        SDL_RestoreWindow(window);
}

void OsMessageBoxSetProcForTest(OsMessageBoxProc proc) {
    L().messageBoxForTest = proc;
}

OsMessageBoxProc OsMessageBoxGetProcForTest() {
    return L().messageBoxForTest;
}

void OsWindowSetModal(OsWindowId window) {
    // Passing 0 ends the modal state.
    L().modal = window;
}

namespace {

int LogXError(Display* display, XErrorEvent* error) {
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof(text) - 1);
    LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "X error %u (%s) of request %u on resource %#lx", (u32)error->error_code,
               text, (u32)error->request_code, (unsigned long)error->resourceid);
    // Xlib ignores the value; what matters is that the handler returns, so the program goes on
    // after the error.
    return 0;
}

}  // namespace

void OsX11CatchErrors() {
    static std::once_flag s_once;
    // The handler is process-wide and set once, however many threads or windows call this.
    std::call_once(s_once, [] { XSetErrorHandler(LogXError); });
}
