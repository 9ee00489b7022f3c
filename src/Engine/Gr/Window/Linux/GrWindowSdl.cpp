// The game window on SDL2. Every call runs on the game thread; the OS input layer pumps SDL in
// the event pump's input step and hands the window's own events to it, which passes them to the
// back end's callback; the window tells the OS input layer its size and DPI as input records.
#include "Engine/Gr/Window/GrWindow.h"

#include "Base/Os/Err.h"
#include "Base/Os/Ime.h"
#include "Base/Os/Instance.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

class CGrWindowSdl;

std::vector<CGrWindowSdl*> s_windows;       // live window objects, game thread only
u32                        s_visibleCount;  // windows not in mode 1
std::atomic<bool>          s_raiseRequested{false};
std::atomic<void (*)()>    s_quitProc{nullptr};

// The X connection of the windows. Xlib ends the process when the connection breaks (a display
// server that went away, a client killed from the desktop); guarded, every later call on the
// connection fails quietly instead, and the pump turns the loss into an orderly quit. SDL's
// video is not taken down after that: its teardown would talk to the server again.
std::atomic<Display*> s_watchedDisplay;
std::atomic<bool>     s_displayLost{false};
bool                  s_displayLossReported;

void WatchDisplay(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return;
    Display* display = info.info.x11.display;
    if (display == s_watchedDisplay)
        return;
    OsInputGuardXConnection(display, &s_displayLost);
    s_watchedDisplay.store(display, std::memory_order_release);
}

bool DisplayLost() {
    return s_displayLost.load(std::memory_order_acquire);
}

// SDL falls back to a video driver without any display (offscreen, dummy) when none can be
// reached; the game window then needs a display it has not got, unless the driver was asked for.
bool NoDisplay() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "offscreen") && std::strcmp(driver, "dummy")))
        return false;
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return !asked || !std::strstr(asked, driver);
}

void RequestQuit() {
    void (*proc)() = s_quitProc.load(std::memory_order_acquire);
    if (proc)
        proc();
    else
        EventPostQuit();
}

// Another start of the program asks this one to show itself; the raise happens on the game thread.
void RequestRaise() {
    s_raiseRequested.store(true, std::memory_order_release);
}

void QueueWindowSize();
void SdlWindowPrepare();

// The last window takes SDL's video down, and with it the thread's own SDL data (its error
// text): the game thread is a worker SDL did not make, whose data SDL would not free at its end.
void QuitVideo() {
    if (DisplayLost())
        return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_TLSCleanup();
}

void CollectWindowInput(EventContext* context) {
    SdlWindowPrepare();
    if (s_windows.empty() || DisplayLost())
        return;
    QueueWindowSize();
    EventOsPoll(context);
}

GrRect RectOf(const SDL_Rect& rect) {
    return GrRect{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h};
}

// The usable area of a display without the desktop's panels; its whole area when SDL cannot tell.
bool UsableBounds(int display, GrRect* out) {
    SDL_Rect rect;
    if (SDL_GetDisplayUsableBounds(display, &rect) && SDL_GetDisplayBounds(display, &rect))
        return false;
    *out = RectOf(rect);
    return true;
}

unsigned_ptr Signed16(int value) {
    return (unsigned_ptr)(intptr_t)(i16)value;
}

class CGrWindowSdl final : public CGrWindow {
public:
    CGrWindowSdl(u32 flags, GrWindowEventProc proc, void* context) : m_flags(flags), m_proc(proc), m_context(context) {}

    void Send(u32 kind, unsigned_ptr a = 0, unsigned_ptr b = 0) {
        GrWindowEvent event = {kind, a, b};
        if (m_proc)
            m_proc(&event, m_context);
    }

    void Destroy() override {
        ReleaseCursor();
        if (m_window)
            ImeShutdown(SDL_GetWindowID(m_window));
        if (m_window && !DisplayLost())
            SDL_DestroyWindow(m_window);
        m_window = nullptr;
        // What the end of the native window brings: the last visible window ends the program.
        if (m_mode != GR_MODE_HIDDEN) {
            m_mode = GR_MODE_HIDDEN;
            if (!--s_visibleCount)
                RequestQuit();
        }
        Send(GR_WINDOW_EVENT_DESTROYED);
        if (m_transparent)
            SDL_FreeCursor(m_transparent);
        s_windows.erase(std::find(s_windows.begin(), s_windows.end(), this));
        if (s_windows.empty()) {
            OsInputSetWindowProcs(nullptr);
            QuitVideo();
        }
        delete this;
    }

    void* GetHandle() override { return m_window; }

    u32 GetMonitor() override {
        int index = m_window ? SDL_GetWindowDisplayIndex(m_window) : -1;
        return index < 0 ? 0 : (u32)index;
    }

    bool IsMinimized() override { return m_window && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MINIMIZED); }

    void GetClientRect(GrRect* out) override {
        if (m_mode == GR_MODE_FULLSCREEN) {
            *out = GrRect{0, 0, (s32)m_desktopWidth, (s32)m_desktopHeight};
            return;
        }
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(m_window, &x, &y);
        SDL_GetWindowSize(m_window, &w, &h);
        *out = GrRect{x, y, x + w, y + h};
    }

    void FitRect(GrRect* out, const GrRect* wanted, bool toCorner) override {
        GrWindowDisplay display = {};
        const int       index   = SDL_GetWindowDisplayIndex(m_window);
        SDL_Rect        bounds;
        if (!UsableBounds(0, &display.desktopWork))
            display.desktopWork = GrRect{0, 0, (s32)m_desktopWidth, (s32)m_desktopHeight};
        display.hasMonitor = index >= 0 && !SDL_GetDisplayBounds(index, &bounds);
        if (display.hasMonitor) {
            display.monitor = RectOf(bounds);
            if (!UsableBounds(index, &display.work))
                display.work = display.monitor;
        } else {
            display.monitor = GrRect{0, 0, (s32)m_desktopWidth, (s32)m_desktopHeight};
            display.work    = display.desktopWork;
        }
        GrWindowFitRect(out, &display, m_fill, m_frame[1], m_parent != nullptr, wanted, toCorner);
    }

    void SetDesktopSize(u32 width, u32 height) override {
        m_desktopWidth  = width;
        m_desktopHeight = height;
    }

    void SetMode(u32 mode, u32 fill, void* parent) override {
        if (m_mode == GR_MODE_HIDDEN && mode != GR_MODE_HIDDEN)
            ++s_visibleCount;
        else if (m_mode != GR_MODE_HIDDEN && mode == GR_MODE_HIDDEN)
            --s_visibleCount;
        m_mode   = mode;
        m_fill   = fill;
        m_parent = parent;
        const GrWindowStyle style = GrWindowModeStyle(mode, fill, parent != nullptr);
        if (!style.change)
            return;
        if (style.child) {
            // A native window cannot be placed inside another one through SDL.
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Game window: a parent window is not supported");
            return;
        }
        if (style.releaseClip)
            SDL_SetWindowMouseGrab(m_window, SDL_FALSE);
        if (style.popup) {
            SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        } else {
            SDL_SetWindowFullscreen(m_window, 0);
            SDL_SetWindowBordered(m_window, style.framed ? SDL_TRUE : SDL_FALSE);
            SDL_SetWindowResizable(m_window, style.framed ? SDL_TRUE : SDL_FALSE);
        }
        SDL_SetWindowAlwaysOnTop(m_window, style.topmost ? SDL_TRUE : SDL_FALSE);
    }

    void Place(s32 x, s32 y, s32 width, s32 height) override {
        GrRect    rect;
        const u32 action = GrWindowPlaceRect(&rect, m_mode, m_fill, m_parent != nullptr, m_frame, x, y, width, height);
        if (action != GR_WINDOW_PLACE_MOVE)
            return;  // full-screen: the size only reaches the input layer, as a maximised size
        // SDL places the client area and adds the frame itself: the client rectangle is what it takes.
        SDL_SetWindowPosition(m_window, x, y);
        SDL_SetWindowSize(m_window, std::max(width, 1), std::max(height, 1));
    }

    void SetTitle(const char* title) override { SDL_SetWindowTitle(m_window, title ? title : ""); }

    void Show() override {
        if (m_mode == GR_MODE_HIDDEN)
            SDL_HideWindow(m_window);
        else
            SDL_ShowWindow(m_window);
    }

    void ReleaseCursor() override {
        if (!m_custom)
            return;
        SDL_SetCursor(m_transparent);
        SDL_FreeCursor(m_custom);
        m_custom = nullptr;
    }

    void SetCursorImage(u32 format, const void* colorBits, const u8* alpha, const s32 hotspot[2]) override {
        ReleaseCursor();
        if (format != GR_FORMAT_A8R8G8B8 && format != GR_FORMAT_R5G6B5)
            return;
        ASSERT(colorBits && alpha && hotspot);
        u8 mask[GR_WINDOW_CURSOR_SIZE * GR_WINDOW_CURSOR_SIZE / 8];
        GrWindowBuildCursorMask(mask, alpha);
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, GR_WINDOW_CURSOR_SIZE, GR_WINDOW_CURSOR_SIZE, 32,
                                                              SDL_PIXELFORMAT_ARGB8888);
        if (!surface) {
            LogMsg(LOG_ERROR, "Game window: no cursor image: %s", SDL_GetError());
            return;
        }
        for (u32 y = 0; y < GR_WINDOW_CURSOR_SIZE; ++y) {
            u32* row = (u32*)((u8*)surface->pixels + (size_t)y * surface->pitch);
            for (u32 x = 0; x < GR_WINDOW_CURSOR_SIZE; ++x) {
                const u32 i = y * GR_WINDOW_CURSOR_SIZE + x;
                u32       argb;
                if (format == GR_FORMAT_A8R8G8B8)
                    argb = ((const u32*)colorBits)[i];
                else
                    argb = ImgFmtConvertPixel(GR_FORMAT_A8R8G8B8, GR_FORMAT_R5G6B5, ((const u16*)colorBits)[i]);
                const bool transparent = (mask[i / 8] >> (7 - i % 8)) & 1;
                row[x] = transparent ? 0 : (argb | 0xFF000000);
            }
        }
        m_custom = SDL_CreateColorCursor(surface, hotspot[0], hotspot[1]);
        SDL_FreeSurface(surface);
        if (!m_custom) {
            LogMsg(LOG_ERROR, "Game window: no cursor image: %s", SDL_GetError());
            return;
        }
        SDL_SetCursor(m_custom);
    }

    u32 GetDpi() override { return m_dpi; }

    void MeasureDpi() {
        float horizontal = 0, vertical = 0;
        const int index = SDL_GetWindowDisplayIndex(m_window);
        if (index >= 0 && !SDL_GetDisplayDPI(index, nullptr, &horizontal, &vertical) && horizontal > 0 &&
            vertical > 0)
            m_dpi = (u32)(std::min(horizontal, vertical) + 0.5f);
    }

    void MeasureFrame() {
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(m_window, &top, &left, &bottom, &right))
            top = left = bottom = right = 0;
        m_frame[0] = left;
        m_frame[1] = top;
        m_frame[2] = right;
        m_frame[3] = bottom;
    }

    void OnWindowEvent(const SDL_WindowEvent& event) {
        switch (event.event) {
            case SDL_WINDOWEVENT_MOVED: Send(GR_WINDOW_EVENT_MOVED, Signed16(event.data1), Signed16(event.data2)); break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                if (!(SDL_GetWindowFlags(m_window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)))
                    Send(GR_WINDOW_EVENT_RESIZED, Signed16(event.data1), Signed16(event.data2));
                break;
            case SDL_WINDOWEVENT_MAXIMIZED:
                // The maximise command is the switch to full-screen; the window itself stays as it was.
                SDL_RestoreWindow(m_window);
                Send(GR_WINDOW_EVENT_TO_FULLSCREEN);
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                SDL_SetWindowMouseGrab(m_window, m_mode == GR_MODE_FULLSCREEN ? SDL_TRUE : SDL_FALSE);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST: SDL_SetWindowMouseGrab(m_window, SDL_FALSE); break;
            case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                MeasureDpi();
                PostDpi();
                break;
            default: break;
        }
    }

    void PostDpi() {
        const OsQueuedMsg msg = {m_window ? SDL_GetWindowID(m_window) : 0, OS_RAW_DPI_CHANGED, m_dpi | (m_dpi << 16), 0,
                                 nullptr};
        OsInputPostMessage(&msg);
    }

    void OnKey(const SDL_KeyboardEvent& key) {
        const bool alt   = key.keysym.mod & KMOD_ALT;
        const SDL_Keycode sym = key.keysym.sym;
        if (alt && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)) {
            if (!key.repeat && m_mode == GR_MODE_WINDOWED)
                Send(GR_WINDOW_EVENT_TO_FULLSCREEN);
            else if (!key.repeat && m_mode == GR_MODE_FULLSCREEN)
                Send(GR_WINDOW_EVENT_TO_WINDOWED);
        } else if (sym == SDLK_TAB && !alt) {
            Send(GR_WINDOW_EVENT_TAB, (key.keysym.mod & KMOD_SHIFT) ? 1 : 0);
        } else if (alt && sym >= 32 && sym < 127) {
            Send(GR_WINDOW_EVENT_SYSCHAR, (unsigned_ptr)(sym & 0xFF));
        }
    }

    void OnMouseMotion(const SDL_MouseMotionEvent&) {
        if (m_custom)
            SDL_SetCursor(m_custom);
    }

    u32               m_flags;
    GrWindowEventProc m_proc;
    void*             m_context;
    u32               m_mode          = GR_MODE_WINDOWED;
    u32               m_fill          = GR_WINDOW_FILL_FRAMED;
    SDL_Window*       m_window        = nullptr;
    void*             m_parent        = nullptr;
    SDL_Cursor*       m_custom        = nullptr;
    SDL_Cursor*       m_transparent   = nullptr;
    u32               m_desktopWidth  = 0;
    u32               m_desktopHeight = 0;
    s32               m_frame[4]      = {};  // left, top, right, bottom
    u32               m_dpi           = GR_WINDOW_DPI_DEFAULT;
};

// The window-size record of the OS input layer: the client size of the first window whenever it
// changed (0 x 0 while it is hidden or minimised), so that the frame system lays out and renders
// for the size the window has. Checked at every window event and every pump.
bool s_sizeQueued;
u32  s_queuedSize[2];

void QueueWindowSize() {
    if (s_windows.empty())
        return;
    const CGrWindowSdl* first = s_windows.front();
    u32 size[2] = {0, 0};
    if (first->m_window && first->m_mode != GR_MODE_HIDDEN &&
        !(SDL_GetWindowFlags(first->m_window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))) {
        int width = 0, height = 0;
        SDL_GetWindowSize(first->m_window, &width, &height);
        size[0] = (u32)std::max(width, 0);
        size[1] = (u32)std::max(height, 0);
    }
    if (s_sizeQueued && size[0] == s_queuedSize[0] && size[1] == s_queuedSize[1])
        return;
    const OsQueuedMsg msg = {first->m_window ? SDL_GetWindowID(first->m_window) : 0, OS_RAW_SIZE, 0,
                             OsInputPackPos((i32)std::min(size[0], 0x7FFFu), (i32)std::min(size[1], 0x7FFFu)), nullptr};
    OsInputPostMessage(&msg);
    s_sizeQueued = true;
    s_queuedSize[0] = size[0];
    s_queuedSize[1] = size[1];
}

CGrWindowSdl* WindowOf(u32 windowId);

// The window's share of the pumped events, before the OS input layer queues them.
void OnPumpedEvent(const void* sdlEvent) {
    const SDL_Event& event = *(const SDL_Event*)sdlEvent;
    switch (event.type) {
        case SDL_WINDOWEVENT:
            if (CGrWindowSdl* window = WindowOf(event.window.windowID))
                window->OnWindowEvent(event.window);
            QueueWindowSize();
            break;
        case SDL_DISPLAYEVENT:
            for (CGrWindowSdl* window : std::vector<CGrWindowSdl*>(s_windows))
                window->Send(GR_WINDOW_EVENT_DISPLAY_CHANGE);
            break;
        case SDL_KEYDOWN:
            if (CGrWindowSdl* window = WindowOf(event.key.windowID))
                window->OnKey(event.key);
            break;
        case SDL_MOUSEMOTION:
            if (CGrWindowSdl* window = WindowOf(event.motion.windowID))
                window->OnMouseMotion(event.motion);
            break;
        default: break;
    }
}

// A close request from the desktop: the window stays until the program ends it.
void OnCloseRecord(u32) {
    RequestQuit();
}

const OsInputWindowProcs kInputProcs = {OnPumpedEvent, OnCloseRecord};

// What every pump does first: the loss of the display and a raise asked by another start.
void SdlWindowPrepare() {
    if (s_windows.empty())
        return;
    if (DisplayLost()) {
        if (!s_displayLossReported) {
            s_displayLossReported = true;
            LogMsg(LOG_ERROR, "Game window: the connection to the display was lost; the program ends");
            std::fprintf(stderr, "The connection to the display was lost; the program ends\n");
            RequestQuit();
        }
        return;
    }
    if (s_raiseRequested.exchange(false, std::memory_order_acq_rel)) {
        SDL_Window* first = s_windows.front()->m_window;
        if (first) {
            if (SDL_GetWindowFlags(first) & SDL_WINDOW_MINIMIZED)
                SDL_RestoreWindow(first);
            SDL_RaiseWindow(first);
        }
    }
}

CGrWindowSdl* WindowOf(u32 windowId) {
    for (CGrWindowSdl* window : s_windows)
        if (window->m_window && SDL_GetWindowID(window->m_window) == windowId)
            return window;
    return nullptr;
}

// The invisible cursor the window shows while the back end sets none.
SDL_Cursor* MakeTransparentCursor() {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return nullptr;
    *(u32*)surface->pixels = 0;
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, 0, 0);
    SDL_FreeSurface(surface);
    return cursor;
}

}  // namespace

CGrWindow* GrWindowCreate(const char* title, u32 flags, GrWindowEventProc proc, void* context) {
    // SDL counts its starts: the first window starts the video once, as the last one ends it once.
    // The input-method layer sets its hints before the video starts.
    if (s_windows.empty())
        ImeInit();
    OsX11CatchErrors();
    if (s_windows.empty() && SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        LogMsg(LOG_ERROR, "Game window: no display: %s", SDL_GetError());
        std::fprintf(stderr, "No display: %s\n", SDL_GetError());
        return nullptr;
    }
    if (s_windows.empty() && NoDisplay()) {
        LogMsg(LOG_ERROR, "Game window: no display (DISPLAY and WAYLAND_DISPLAY name none that answers)");
        std::fprintf(stderr, "No display: DISPLAY and WAYLAND_DISPLAY name none that answers\n");
        QuitVideo();
        return nullptr;
    }
    GrRect work;
    if (!UsableBounds(0, &work))
        work = GrRect{0, 0, 640, 480};

    s_sizeQueued          = false;  // a new window tells its size again
    auto* window          = new CGrWindowSdl(flags, proc, context);
    window->m_transparent = MakeTransparentCursor();
    ++s_visibleCount;
    s_windows.push_back(window);
    window->m_window = SDL_CreateWindow(title ? title : "", work.left, work.top, std::max(work.right - work.left, 1),
                                        std::max(work.bottom - work.top, 1), SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!window->m_window) {
        LogMsg(LOG_ERROR, "Game window: creation failed: %s", SDL_GetError());
        if (window->m_transparent)
            SDL_FreeCursor(window->m_transparent);
        --s_visibleCount;
        s_windows.pop_back();
        if (s_windows.empty())
            QuitVideo();
        delete window;
        return nullptr;
    }
    WatchDisplay(window->m_window);
    ImeAttachWindow(SDL_GetWindowID(window->m_window));
    window->Send(GR_WINDOW_EVENT_CREATED, (unsigned_ptr)static_cast<CGrWindow*>(window));
    if (window->m_transparent)
        SDL_SetCursor(window->m_transparent);
    window->MeasureFrame();
    window->MeasureDpi();
    OsInputSetWindowProcs(&kInputProcs);
    OsInputRegisterRawMouse();
    window->PostDpi();
    QueueWindowSize();
    EventSetInputCollectProc(CollectWindowInput);
    OsSetInstanceActivateProc(RequestRaise);
    return window;
}

void GrWindowPump() {
    SdlWindowPrepare();
    if (s_windows.empty() || DisplayLost())
        return;
    int quit = 0;
    while (!s_windows.empty() && !quit && OsInputPumpMessage(&quit)) {
    }
    QueueWindowSize();
    // Without an event context the input records have nobody to go to; the close record still
    // reaches the window.
    OsMsg msg;
    while (OsInputGetMsg(&msg))
        MemFree(msg.data);
}

u32 GrWindowGetVisibleCount() {
    return s_visibleCount;
}

bool GrWindowDisplayLost() {
    // A present to a server that has gone spins in Mesa's software path for many seconds before
    // any call notices: the socket tells at once that the server hung up.
    Display* display = s_watchedDisplay.load(std::memory_order_acquire);
    if (!DisplayLost() && display && OsInputXConnectionHungUp(display))
        s_displayLost.store(true, std::memory_order_release);
    return DisplayLost();
}

void GrWindowSetQuitProcForTest(void (*proc)()) {
    s_quitProc.store(proc, std::memory_order_release);
}
