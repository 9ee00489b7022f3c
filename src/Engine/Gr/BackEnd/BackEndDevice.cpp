// The metrics, the window's placement and events, the cursor picture and the frame commands' state
// of a back end's device.
#include "Engine/Gr/BackEnd/BackEndDevice.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// ---- Metrics ---------------------------------------------------------------------------------------

bool BackEndGetMetric(const DdiCoreCallbacks& core, u32 deviceId, u32 metric, u32* value) {
    return core.DeviceGetMetric && core.DeviceGetMetric(deviceId, metric, value) != 0;
}

u32 BackEndMetric(const DdiCoreCallbacks& core, u32 deviceId, u32 metric, u32 fallback) {
    u32 value = fallback;
    // A failed query gives the fallback, whatever the core may have left in value.
    return BackEndGetMetric(core, deviceId, metric, &value) ? value : fallback;
}

// DeviceSetMetric is called without a test, so unlike DeviceGetMetric it must be present in the
// table.
void BackEndReport(const DdiCoreCallbacks& core, u32 deviceId, u32 mode, u32 metric, u32 value, bool pending) {
    core.DeviceSetMetric(deviceId, mode, metric, value, pending ? 1 : 0);
}

// ---- Window ----------------------------------------------------------------------------------------

namespace {

// The far edge of a span from its near edge and extent. The place and size come from the player's
// preferences and may hold any 32-bit numbers: a far edge past the signed range stays at its end
// and the near edge moves back, so that the span keeps its extent.
s32 FarEdge(s32* nearEdge, s32 extent) {
    // Summed in 64 bits so that it cannot overflow. A near edge of 2147483000 with extent 1000
    // would end at 2147484000: the far edge becomes 2147483647 and the near edge 2147482647.
    const i64 far = std::clamp<i64>((i64)*nearEdge + extent, INT32_MIN, INT32_MAX);
    *nearEdge = (s32)(far - extent);
    return (s32)far;
}

}  // namespace

GrRect BackEndPlaceWindow(const DdiCoreCallbacks& core, BackEndDevice* device, bool fillChanged) {
    CGrWindow* window = device->devWindow;
    GrRect     rect;
    window->GetClientRect(&rect);
    s32 width  = rect.right - rect.left;
    s32 height = rect.bottom - rect.top;
    u32 value;
    // In other modes the place metrics are not read, and the window's own corner stays.
    if (device->devMode == GR_MODE_WINDOWED) {
        if (BackEndGetMetric(core, device->deviceId, GR_METRIC_WINDOW_X, &value))
            rect.left = (s32)value;
        if (BackEndGetMetric(core, device->deviceId, GR_METRIC_WINDOW_Y, &value))
            rect.top = (s32)value;
    }
    if (BackEndGetMetric(core, device->deviceId, GR_METRIC_WIDTH, &value))
        width = (s32)value;
    if (BackEndGetMetric(core, device->deviceId, GR_METRIC_HEIGHT, &value))
        height = (s32)value;
    // FarEdge may move left or top as well, so both must have their final wanted values by now.
    rect.right      = FarEdge(&rect.left, width);
    rect.bottom     = FarEdge(&rect.top, height);
    // BackEndWindowEvent compares against this to notice a windowed move to another monitor.
    device->monitor = window->GetMonitor();
    if (device->devMode == GR_MODE_WINDOWED) {
        // FitRect writes rect while it reads the wanted rectangle, so it gets a separate copy.
        const GrRect wanted = rect;
        window->FitRect(&rect, &wanted, fillChanged);
    }
    // What is reported is the rectangle after fitting, not the one asked for. Places may be
    // negative: -8 travels as 0xFFFFFFF8 and is cast back when read.
    BackEndReport(core, device->deviceId, device->devMode, GR_METRIC_WINDOW_X, (u32)rect.left, false);
    BackEndReport(core, device->deviceId, device->devMode, GR_METRIC_WINDOW_Y, (u32)rect.top, false);
    BackEndReport(core, device->deviceId, device->devMode, GR_METRIC_WIDTH, (u32)(rect.right - rect.left), false);
    BackEndReport(core, device->deviceId, device->devMode, GR_METRIC_HEIGHT, (u32)(rect.bottom - rect.top), false);
    return rect;
}

void BackEndMoveWindow(const DdiCoreCallbacks& core, BackEndDevice* device) {
    if (device->devMode == GR_MODE_HIDDEN || !device->devWindow)
        return;
    const u32 x      = BackEndMetric(core, device->deviceId, GR_METRIC_WINDOW_X, 0);
    const u32 y      = BackEndMetric(core, device->deviceId, GR_METRIC_WINDOW_Y, 0);
    const u32 width  = BackEndMetric(core, device->deviceId, GR_METRIC_WIDTH, 0);
    const u32 height = BackEndMetric(core, device->deviceId, GR_METRIC_HEIGHT, 0);
    // A fullscreen window is expected at the origin; a missing place metric also reads as 0 here.
    if (device->devMode == GR_MODE_FULLSCREEN) {
        ASSERT(!x);
        ASSERT(!y);
    }
    device->devWindow->Place((s32)x, (s32)y, (s32)width, (s32)height);
}

bool BackEndWindowEvent(const DdiCoreCallbacks& core, BackEndDevice* device, const GrWindowEvent* event,
                        bool updating) {
    // The event's values are signed 16-bit.
    const u32 a = (u32)(s32)(i16)event->a;
    // Sign extension keeps places left of or above the origin: 0xFFF8 becomes -8, held as
    // 0xFFFFFFF8.
    const u32 b = (u32)(s32)(i16)event->b;
    switch (event->kind) {
        // Handled even during an update, because this is where the window pointer is cleared;
        // BackEndCloseWindow and BackEndDestroyWindow assert on that.
        case GR_WINDOW_EVENT_DESTROYED:
            device->devWindow = nullptr;
            device->monitor   = 0;
            device->devMode   = GR_MODE_HIDDEN;
            return true;
        case GR_WINDOW_EVENT_MOVED:
            // True means the event is dealt with, even when nothing is reported.
            if (updating || !device->devWindow || device->devWindow->IsMinimized())
                return true;
            BackEndReport(core, device->deviceId, device->devMode, GR_METRIC_WINDOW_X, a, true);
            BackEndReport(core, device->deviceId, device->devMode, GR_METRIC_WINDOW_Y, b, true);
            // The stored monitor is not changed here, so each further move on the other display
            // reports the width again until BackEndPlaceWindow records the new one.
            if (device->devMode == GR_MODE_WINDOWED && device->devWindow->GetMonitor() != device->monitor) {
                u32 width = 0;
                BackEndGetMetric(core, device->deviceId, GR_METRIC_WIDTH, &width);
                BackEndReport(core, device->deviceId, device->devMode, GR_METRIC_WIDTH, width, true);
            }
            return true;
        case GR_WINDOW_EVENT_RESIZED:
            if (updating)
                return true;
            BackEndReport(core, device->deviceId, device->devMode, GR_METRIC_WIDTH, a, true);
            BackEndReport(core, device->deviceId, device->devMode, GR_METRIC_HEIGHT, b, true);
            return true;
        default: return false;
    }
}

// False has two meanings: the settings were put off until the running update is over, or there is
// no window, in which case they are not kept.
bool BackEndDisplayChange(BackEndDevice* device, bool updating, u32 displaySettings) {
    if (updating) {
        device->deferredSettings = displaySettings;
        return false;
    }
    return device->devWindow != nullptr;
}

void BackEndStartDevice(BackEndDevice* device) {
    device->viewport[0] = device->viewport[1] = 0;
    device->viewport[2] = device->viewport[3] = 1;
    device->frameCounter    = 1;
    // The hotspot needs no reset, as it is read only when there is a texture.
    device->cursor[2]       = DDI_INVALID_ID;
    device->devMode         = GR_MODE_WINDOWED;
    device->devRenderTarget = DDI_INVALID_ID;
}

void BackEndDestroyWindow(BackEndDevice* device, bool madeWindow) {
    if (device->devWindow) {
        // Destroy must deliver the destroyed event before it returns, since nothing here clears
        // devWindow.
        device->devWindow->Destroy();
        ASSERT_MSG(!device->devWindow, "!context->devWindow");
    } else if (madeWindow) {
        ASSERT_MSG(device->devMode == GR_MODE_HIDDEN, "context->devMode == GR_MODE_HIDDEN");
    }
}

void BackEndCloseWindow(BackEndDevice* device) {
    if (device->devWindow)
        device->devWindow->Destroy();
    ASSERT_MSG(!device->devWindow, "!context->devWindow");
}

// ---- Cursor ----------------------------------------------------------------------------------------

void BackEndSetCursor(const DdiCoreCallbacks& core, BackEndDevice* device, const DdiCmdSetCursor* cmd, bool full) {
    // Kept in the device even when there is no window, so that BackEndApplyCursor can set the
    // picture later without the command.
    device->cursor[0] = cmd->hotspotX;
    device->cursor[1] = cmd->hotspotY;
    device->cursor[2] = cmd->textureId;
    BackEndApplyCursor(core, device, full);
}

void BackEndApplyCursor(const DdiCoreCallbacks& core, const BackEndDevice* device, bool full) {
    CGrWindow* window = device->devWindow;
    if (!window)
        return;
    const u32 id = device->cursor[2];
    if (id == DDI_INVALID_ID) {
        window->ReleaseCursor();
        return;
    }
    // The blits write one whole level: a texture of another size than the picture's would write
    // past it.
    constexpr u32 SIZE    = GR_WINDOW_CURSOR_SIZE;
    // Zeroed first, so a description that is not filled in fails the size test below and releases
    // the cursor.
    u32           dims[2] = {0, 0}, levels = 0, flags = 0;
    core.TextureGetDesc(id, dims, &levels, &flags);
    if (dims[0] != SIZE || dims[1] != SIZE) {
        LogMsg(LOG_ERROR, "Cursor texture %u is %u x %u, not %u x %u", id, dims[0], dims[1], SIZE, SIZE);
        window->ReleaseCursor();
        return;
    }
    u8  mask[SIZE * SIZE];
    u32 color32[SIZE * SIZE];
    u16 color16[SIZE * SIZE];
    // The fourth argument is the bytes per row: SIZE at one byte a pixel here, then four or two
    // for the colours.
    core.TextureBlt(id, mask, GR_FORMAT_A8, SIZE, 0);
    if (full) {
        core.TextureBlt(id, color32, GR_FORMAT_A8R8G8B8, SIZE * 4, 0);
        // Alpha 127 clears the pixel and 128 keeps it. The mask itself is passed on unchanged.
        for (u32 i = 0; i < SIZE * SIZE; ++i)
            if (mask[i] < 128)
                color32[i] = 0;
    } else {
        core.TextureBlt(id, color16, GR_FORMAT_R5G6B5, SIZE * 2, 0);
        for (u32 i = 0; i < SIZE * SIZE; ++i)
            if (mask[i] < 128)
                color16[i] = 0;
    }
    const s32 hotspot[2] = {(s32)device->cursor[0], (s32)device->cursor[1]};
    // The pictures live on this function's stack, so the window must not hold on to these pointers
    // after the call.
    window->SetCursorImage(full ? GR_FORMAT_A8R8G8B8 : GR_FORMAT_R5G6B5, full ? (const void*)color32 : color16, mask,
                           hotspot);
}

// ---- Frame state -----------------------------------------------------------------------------------

void BackEndNextFrame(BackEndDevice* device) {
    // After 0xFFFFFFFF the increment gives 0, which is skipped to 1 to keep the counter nonzero.
    if (!++device->frameCounter)
        device->frameCounter = 1;
}

bool BackEndFogParams(const DdiCmdSetFog* cmd, float params[4], float color[4]) {
    // Written as a negated test so that a NaN in either distance also turns fog off.
    if (!(cmd->end != 0.0f && cmd->end >= cmd->start))
        return false;
    const float range = cmd->end - cmd->start;
    params[0]         = cmd->start;
    params[1]         = cmd->end;
    // For start 100 and end 300 these are 0.005 and 1.5, so that 1.5 - 0.005 * distance falls from
    // 1 at the start to 0 at the end.
    params[2]         = 1.0f / range;
    params[3]         = cmd->end / range;
    // The colour's top byte is ignored: 0xFF804020 gives about 0.502, 0.251 and 0.125, with alpha
    // fixed at 1.
    color[0]          = (float)((cmd->argbColor >> 16) & 0xFF) / 255.0f;
    color[1]          = (float)((cmd->argbColor >> 8) & 0xFF) / 255.0f;
    color[2]          = (float)(cmd->argbColor & 0xFF) / 255.0f;
    color[3]          = 1.0f;
    return true;
}

bool BackEndHazeParams(const DdiCmdSetHaze* cmd, float params[4]) {
    // Equal distances are refused here, which keeps the range above 0 for the divisions. Start 10
    // and end 60 give 10, 0.01, 0.02 and 1.2.
    if (!(cmd->end > cmd->start))
        return false;
    const float range = cmd->end - cmd->start;
    params[0]         = cmd->start;
    params[1]         = 1.0f / (2.0f * range);
    params[2]         = 1.0f / range;
    params[3]         = cmd->end / range;
    return true;
}

void BackEndStoreClipPlanes(BackEndDevice* device, const DdiCmdSetClipPlanes* cmd) {
    // The array takes exactly the command's count, so planes left from a longer list go and a
    // count of 0 empties it. The clipPlanes field is not changed here.
    device->clipPlaneArray.resize(cmd->count);
    for (u32 i = 0; i < cmd->count; ++i)
        std::memcpy(device->clipPlaneArray[i].data(), cmd->plane[i], sizeof(float[4]));
}

void BackEndStoreViewport(BackEndDevice* device, const DdiCmdSetViewport* cmd) {
    // Stored as sent, with no clamping or ordering of the edges.
    device->viewport[0] = cmd->x0;
    device->viewport[1] = cmd->y0;
    device->viewport[2] = cmd->x1;
    device->viewport[3] = cmd->y1;
}

void BackEndCheckTargetSize(const BackEndDevice* device, const u32 size[2], u32 backWidth, u32 backHeight) {
    // Read as signed, a size of 0x80000000 or more is negative; 0xFFFFFFFF reads as -1. A size of
    // 0 passes.
    if ((s32)size[0] >= 0 && (s32)size[1] >= 0)
        return;
    // Logged before the asserts, so the values are on record if one of them stops the program.
    LogMsg(LOG_ERROR, "rt 0x%x, width %u, height %u, bb width %u, bb height %u", device->devRenderTarget, size[0],
           size[1], backWidth, backHeight);
    ASSERT_MSG((s32)size[0] >= 0, "(int)width >= 0");
    ASSERT_MSG((s32)size[1] >= 0, "(int)height >= 0");
}
