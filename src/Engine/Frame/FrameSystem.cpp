// The frame system's cycle: start and shutdown, the frame clock of every update, the render
// sequence of every drawn frame, and the window-size, DPI, language and text-size inputs of
// the UI scale. Everything runs as handlers of the interactive event context. A replayed
// event log with a "Capture" folder in the working directory also writes every drawn frame
// there as a 640 x 480 bitmap.
#include "Engine/Frame/FrameFont.h"
#include "Engine/Frame/FramePrivate.h"
#include "Engine/Frame/FrameRoute.h"
#include "Engine/Frame/FrameTest.h"

#include "Engine/Event/Event.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include "Base/Os/PathFile.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

#include <algorithm>
#include <cstring>

namespace {

struct SystemState {
    bool      initialized = false;
    HGrDevice device = nullptr;
    float     elapsed = 0;
    float     smoothed = 0;
    float     average = 0.03f;
    float     carry = 0;
    bool      windowValid = false;
    float     renderAccumulated = 0;
    bool      clearPending = false;
    bool      dpiScaling = false;
    u32       dpiOverride = 0;
    int       textSize = 0;
    bool      handlersRegistered = false;
    bool      playback = false;
};

SystemState s_state;

// Frame capture: the back buffer read in A8R8G8B8 and the same pixels in R8G8B8 for the file
// (image blocks), the folder the files go to and the number of the next file.
constexpr u32 CAPTURE_WIDTH  = 640;
constexpr u32 CAPTURE_HEIGHT = 480;
void*    s_captureBits = nullptr;
void*    s_bufferBits = nullptr;
u32      s_captureCounter = 0;
char16_t s_captureDir[MAX_PATH];

// A playback start with a "Capture" folder: the device draws in a 640 x 480 mode (mode 1) and
// the capture buffers are made. Without the folder nothing changes.
void CaptureStart(HGrDevice device) {
    TArray<PathFileEntry> found;
    PathFindFiles(&found, u"Capture", PATH_FIND_DIRS);
    if (!found.Count())
        return;
    // The name matches in any letter case; the exact name is preferred when both exist.
    const PathFileEntry* dir = &found[0];
    for (const PathFileEntry& entry : found)
        if (!StrCmp(entry.path, u"Capture"))
            dir = &entry;
    StrCopy(s_captureDir, dir->path, ARRAY_COUNT(s_captureDir));
    GrDeviceSetModeMetric(device, 1, GR_METRIC_WIDTH, CAPTURE_WIDTH);
    GrDeviceSetModeMetric(device, 1, GR_METRIC_HEIGHT, CAPTURE_HEIGHT);
    GrDeviceSetMode(device, 1);
    ASSERT_MSG(!s_captureBits, "!s_captureBits");
    ASSERT_MSG(!s_bufferBits, "!s_bufferBits");
    const u32 dims[2] = {CAPTURE_WIDTH, CAPTURE_HEIGHT};
    s_captureBits = GrImageAlloc(GR_FORMAT_A8R8G8B8, dims, 1, nullptr);
    s_bufferBits = GrImageAlloc(GR_FORMAT_R8G8B8, dims, 1, nullptr);
    s_captureCounter = 0;
}

// Writes the drawn frame to the next numbered file. A file that cannot be written is logged
// by the image writer and skipped: the playback goes on, and so does the numbering.
void CaptureFrame(HGrDevice device) {
    char16_t name[MAX_PATH];
    StrPrintf(name, ARRAY_COUNT(name), u"%08u.bmp", s_captureCounter++);
    char16_t path[MAX_PATH];
    PathCombine(path, s_captureDir, name, ARRAY_COUNT(path));
    const u32 dims[2] = {CAPTURE_WIDTH, CAPTURE_HEIGHT};
    GrDeviceReadPixels(device, GR_FORMAT_A8R8G8B8, dims, ((void**)s_captureBits)[0]);
    GrImageBlt(s_bufferBits, nullptr, GR_FORMAT_R8G8B8, s_captureBits, nullptr, GR_FORMAT_A8R8G8B8, dims, 1, 0);
    GrImageWriteFile(path, s_bufferBits, nullptr, GR_FORMAT_R8G8B8, dims, 1);
}

void CaptureFree() {
    if (!s_captureBits)
        return;
    ASSERT_MSG(s_bufferBits, "s_bufferBits");
    GrImageFree(s_captureBits);
    GrImageFree(s_bufferBits);
    s_captureBits = nullptr;
    s_bufferBits = nullptr;
}

void OnUpdate(const EventInfo* info, const void* payload);
void OnRender(const EventInfo* info, const void* payload);
void OnDpiChanged(const EventInfo* info, const void* payload);
void OnPost(const EventInfo* info, const void* payload);
void OnOsSignal(const EventInfo* info, const void* payload);
void OnWindowSize(const EventInfo* info, const void* payload);
void OnCursorShow(const EventInfo* info, const void* payload);

// The handlers the frame system registers, all at priority 0. The input routing registers its
// own beside them (FrameRoute.h: keyboard, characters and input-method text, EVENT_IME_STATE,
// the mouse and touch); the gamepad's (EVENT_GAMEPAD_CONNECT .. EVENT_GAMEPAD_BUTTON_UP) join
// with the gamepad layer. FrameShutdown takes down their parts in turn.
const FrameHandlerRow kSystemHandlers[] = {
    {EVENT_UPDATE, OnUpdate},        {EVENT_RENDER, OnRender},         {EVENT_DPI_CHANGED, OnDpiChanged},
    {EVENT_POST, OnPost},            {EVENT_OS_SIGNAL, OnOsSignal},    {EVENT_WINDOW_SIZE, OnWindowSize},
    {EVENT_CURSOR_SHOW, OnCursorShow},
};

float DpiScale(const u32 dpi[2]) {
    if (!s_state.dpiScaling)
        return 1;
    u32 d = s_state.dpiOverride ? s_state.dpiOverride : std::min(dpi[0], dpi[1]);
    if (!d)
        d = 96;
    return (float)d / 96.0f;
}

// The one place the UI scale is computed from the window: its size (the dispatched one, else
// the size last announced, else 1024 x 768) and the DPI scale of the dispatched DPI.
void ScaleFromWindow(const u32* size) {
    FrameSystem& sys = FrameSys();
    u32 window[2];
    if (size) {
        window[0] = size[0];
        window[1] = size[1];
    } else {
        EventGetWindowSize(window);
        if (!window[0] || !window[1]) {
            window[0] = sys.announced[0] ? sys.announced[0] : 1024;
            window[1] = sys.announced[1] ? sys.announced[1] : 768;
        }
    }
    u32 dpi[2];
    EventGetDpi(dpi);
    FrameUpdateUiScale(window, DpiScale(dpi));
}

template <class T>
T ReadPayload(const EventInfo* info, const void* payload) {
    ASSERT_MSG(info->bytes == sizeof(T), "hdr.bytes == sizeof(*data)");
    T data;
    std::memcpy(&data, payload, sizeof(T));
    return data;
}

void OnUpdate(const EventInfo* info, const void* payload) {
    u32 ms = ReadPayload<u32>(info, payload);
    SystemState& s = s_state;
    s.elapsed = (float)ms / 1000.0f;
    if (s.elapsed < 0.25f) {
        s.average = s.average + (s.elapsed - s.average) * 0.125f;
        s.smoothed = s.average + s.carry * 0.125f;
        s.carry = s.carry + (s.elapsed - s.smoothed);
    } else {
        s.smoothed = s.elapsed + s.carry;
        s.carry = 0;
    }
    if (s.smoothed <= 0)
        return;
    FrameReleasePendingIds();
    float times[2] = {s.smoothed, s.elapsed};
    FrameBroadcastInternal(FRAME_MSG_UPDATE, times, nullptr);
}

void OnRender(const EventInfo* info, const void*) {
    SystemState& s = s_state;
    ASSERT_MSG(info->param, "param");
    if (s.smoothed <= 0)
        return;
    FrameMsgRenderBegin begin{s.smoothed, s.elapsed, info->param};
    FrameBroadcastInternal(FRAME_MSG_RENDER_BEGIN, &begin, nullptr);
    FrameTimerStep(s.elapsed);
    FrameRouteUpdate();
    if (!s.windowValid) {
        s.renderAccumulated += s.smoothed;
        return;
    }
    float renderElapsed = s.smoothed;
    if (s.renderAccumulated != 0) {
        renderElapsed = s.renderAccumulated;
        s.renderAccumulated = 0;
    }
    ASSERT(renderElapsed >= 0);
    renderElapsed = std::min(renderElapsed, 1.0f);
    FrameLayoutPass();
    // The elapsed time comes from the update event (a replayed log may hold any value): the
    // milliseconds are kept within a u32 before the conversion.
    FrameGamepadRenderStep((u32)std::min(s.elapsed * 1000.0f + 0.5f, 4294967040.0f));
    if (s.device)
        GrDeviceApplySettings(s.device);
    FrameBroadcastInternal(FRAME_MSG_PREPARE, &renderElapsed, nullptr);
    FrameContentUpdate(renderElapsed);
    FrameCursorBeforeDraw();
    if (s.clearPending) {
        const u32 black = 0;
        if (s.device)
            GrDeviceClear(s.device, 2, &black);
        s.clearPending = false;
    }
    if (s.device) {
        FrameCacheRender(renderElapsed);
        FrameCursorDraw();
    }
    if (s_captureBits && s.device)
        CaptureFrame(s.device);
    FrameBroadcastInternal(FRAME_MSG_RENDER_END, nullptr, nullptr);
    if (s.device)
        GrDeviceEndFrame(s.device);
}

void OnWindowSize(const EventInfo* info, const void* payload) {
    struct Size {
        u32 width, height;
    };
    Size size = ReadPayload<Size>(info, payload);
    bool usable = size.width && size.height;
    SystemState& s = s_state;
    if (!s.windowValid || usable) {
        s.windowValid = usable;
        if (usable) {
            u32 window[2] = {size.width, size.height};
            ScaleFromWindow(window);
            FrameRelayoutAll();
            FrameCursorFit();
            s.clearPending = true;
        }
    } else {
        s.renderAccumulated = 0;
        s.windowValid = false;
    }
}

void OnDpiChanged(const EventInfo* info, const void* payload) {
    struct Dpi {
        u32 x, y;
    };
    (void)ReadPayload<Dpi>(info, payload);
    if (!s_state.windowValid)
        return;
    // The dispatched state took the payload's DPI before the handlers ran.
    u32 window[2];
    EventGetWindowSize(window);
    ScaleFromWindow(window[0] && window[1] ? window : nullptr);
    FrameRelayoutAll();
    FrameCursorFit();
    s_state.clearPending = true;
}

void OnPost(const EventInfo* info, const void* payload) {
    EventPostHeader header;
    if (info->bytes < sizeof(header)) {
        LogMsg(LOG_ERROR, "Frame: posted record of %u bytes dropped", info->bytes);
        return;
    }
    std::memcpy(&header, payload, sizeof(header));
    if (header.bytes > info->bytes - sizeof(header)) {
        LogMsg(LOG_ERROR, "Frame: posted record claims %u data bytes in %u, dropped", header.bytes, info->bytes);
        return;
    }
    FrameMsgPost post{header.target, header.code, header.bytes, (const u8*)payload + sizeof(header)};
    FrameBroadcastInternal(FRAME_MSG_POST, &post, nullptr);
}

void OnCursorShow(const EventInfo* info, const void* payload) {
    FrameShowCursor((int)ReadPayload<u32>(info, payload));
}

void OnOsSignal(const EventInfo*, const void*) {
    FrameBroadcastInternal(FRAME_MSG_OS_SIGNAL, nullptr, nullptr);
}

void RegisterHandlers() {
    for (const FrameHandlerRow& row : kSystemHandlers)
        EventRegisterHandler(row.id, row.handler, 0);
    FrameRouteRegisterHandlers();
    s_state.handlersRegistered = true;
}

void UnregisterHandlers() {
    if (!s_state.handlersRegistered)
        return;
    s_state.handlersRegistered = false;
    if (!PropContextGet())
        return;  // the context is gone, and its handlers with it
    for (const FrameHandlerRow& row : kSystemHandlers)
        EventUnregisterHandler(row.id, row.handler);
    FrameRouteUnregisterHandlers();
}

// Everything FrameInit does after the device is bound.
void SystemStart(HGrDevice device, bool registerHandlers, bool playback) {
    ASSERT_MSG(!s_state.initialized, "!s_initialized");
    s_state = SystemState{};
    s_state.device = device;
    s_state.playback = playback;
    FrameSetGameThread(true);
    if (registerHandlers)
        RegisterHandlers();
    u32 window[2], dpi[2];
    EventGetWindowSize(window);
    EventGetDpi(dpi);
    if (window[0] && window[1] && dpi[0] && dpi[1]) {
        FrameUpdateUiScale(window, DpiScale(dpi));
        s_state.windowValid = true;
    } else {
        const u32 fallback[2] = {1024, 768};
        FrameUpdateUiScale(fallback, 1);
    }
    FrameSystem& sys = FrameSys();
    sys.root = FrameFind(FrameCreateRecord(nullptr, 0, 0, nullptr, nullptr, nullptr));
    sys.root->state |= FRAME_STATE_CREATED;
    s_state.initialized = true;
    if (s_state.playback)
        FrameShowCursor(0);  // a replayed session shows no pointer
}

}  // namespace

void FrameInit(HGrDevice device) {
    ASSERT_MSG(!s_state.initialized, "!s_initialized");
    ASSERT_MSG(device, "device");
    // A replayed session hides the mouse cursor (once the frames are started) and, with a
    // "Capture" folder, captures every drawn frame.
    const bool playback = EventContextIsPlayback() != 0;
    if (playback)
        CaptureStart(device);
    EventBindGrDevice(device);
    // A reference of its own: the caller may close its handle once the frames are started.
    SystemStart((HGrDevice)HandleDuplicate(device), true, playback);
}

void FrameInitForTest(int registerHandlers) {
    SystemStart(nullptr, registerHandlers != 0, false);
}

void FrameShutdown() {
    if (!s_state.initialized)
        return;
    FRAME_THREAD();
    FrameSystem& sys = FrameSys();
    if (sys.root)
        FrameDestroyRecord(sys.root);
    FrameRouteShutdown();
    CaptureFree();
    FrameModelFlushArtCache();
    FrameContentShutdown();
    FrameFontResetCache();
    UnregisterHandlers();
    FrameSetGameThread(false);
    s_state.initialized = false;
    HandleCloseSafe(s_state.device);
    s_state.device = nullptr;
}

int FrameIsInitialized() {
    return s_state.initialized ? 1 : 0;
}

void FrameSetDpiScaling(int enable, u32 dpiOverride) {
    FRAME_THREAD();
    bool on = enable != 0;
    if (on == s_state.dpiScaling && dpiOverride == s_state.dpiOverride)
        return;
    s_state.dpiScaling = on;
    s_state.dpiOverride = dpiOverride;
    ScaleFromWindow(nullptr);
    FrameRelayoutAll();
}

void FrameSetLanguage(u32 language, u32 flags) {
    FRAME_THREAD();
    if (!(flags & 1)) {
        FrameFontSetFontSet((i32)language);
        ScaleFromWindow(nullptr);
        FrameRelayoutAll();
    }
    FrameNcRedecodeTitles();
    FrameMsgLanguage msg{language, (flags >> 1) & 1};
    FrameBroadcastInternal(FRAME_MSG_LANGUAGE, &msg, nullptr);
}

void FrameSetTextSize(int sizeAdjust) {
    FRAME_THREAD();
    s_state.textSize = sizeAdjust;
    FrameFontSetSizeAdjust(sizeAdjust);
    ScaleFromWindow(nullptr);
    FrameRelayoutAll();
}

int FrameGetTextSize() {
    FRAME_THREAD();
    return s_state.textSize;
}

void FrameSetTextSizePreference(int sizePreference) {
    FRAME_THREAD();
    FrameFontSetSizePreference(sizePreference);
    FrameRelayoutAll();
}

int FrameIsKeyDown(u32 key) {
    FRAME_THREAD();
    return EventIsKeyDown(key) ? 1 : 0;
}

int FrameIsButtonDown(u32 button) {
    FRAME_THREAD();
    return EventIsButtonDown(button) ? 1 : 0;
}

void FrameResetForTest() {
    ASSERT(!s_state.initialized);
    FrameSystem& sys = FrameSys();
    ASSERT(!sys.liveFrames);
    sys.pendingIds.Clear();
    sys.ids.m_freeArray.Clear();
    sys.ids.m_refArray.Clear();
    sys.ids.m_refArray.Add(nullptr);
    sys.uiCounter = 0;
    FrameScaleReset();
    FrameFontClearForTest();
    FormClearForTest();
    FrameCursorResetForTest();
    FrameRouteResetForTest();
    s_state = SystemState{};
}

float FrameGetSmoothedForTest() {
    return s_state.smoothed;
}

float FrameGetCarryForTest() {
    return s_state.carry;
}
