// The entry of the OpenGL ES 3 back end: the table of contexts by device id, the owner thread and
// the dispatch of each command record to its handler.
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/Gles3/GlBuffer.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlDevice.h"
#include "Engine/Gr/Gles3/GlDraw.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlTex.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

std::vector<GlContext*> s_contextArray;  // by device id; null: no context
std::atomic<u32>        s_threadId{0};   // owner thread, 0 when none

u32 NotImplemented(u32 type) {
    LogMsg(LOG_DEBUG, "GlES DDI command not implemented: %d", (int)type);
    return DDI_RESULT_NOT_SUPPORTED;
}

void TakeOwnerThread() {
    const u32 threadId = (u32)gettid();
    u32       expected = 0;
    if (!s_threadId.compare_exchange_strong(expected, threadId, std::memory_order_acq_rel))
        ASSERT_MSG(expected == threadId, "s_threadId == threadId");
}

void TrimTable() {
    while (!s_contextArray.empty() && !s_contextArray.back())
        s_contextArray.pop_back();
    if (s_contextArray.empty())
        s_threadId.store(0, std::memory_order_release);
}

u32 Release(GlContext* context, const DdiCmdRelease* cmd) {
    switch (cmd->kind) {
        case DDI_ID_GEOSET: GlBufferReleaseGeoset(context, cmd->id); break;
        case DDI_ID_PERF_GRAPH: break;
        case DDI_ID_SHADER: GlShaderRelease(context, cmd->id); break;
        case DDI_ID_TEXTURE: GlTextureRelease(context, cmd->id); break;
        default: ErrAssert("No valid case for switch variable 'cmd.type'", __FILE__, __LINE__);
    }
    return DDI_RESULT_OK;
}

}  // namespace

GlContext* GlDdiContext(u32 deviceId) {
    return deviceId < s_contextArray.size() ? s_contextArray[deviceId] : nullptr;
}

u32 GlDdiContextSlots() {
    return (u32)s_contextArray.size();
}

u32 GlDdiOwnerThread() {
    return s_threadId.load(std::memory_order_acquire);
}

u32 GlDdiExecute(u32 deviceId, u32 bytes, const DdiCmd* records) {
    if (s_contextArray.size() <= deviceId)
        s_contextArray.resize((size_t)deviceId + 1, nullptr);
    GlContext* context = s_contextArray[deviceId];
    TakeOwnerThread();
    // Single precision of the x87 unit has no meaning on x86-64: arithmetic runs on SSE.
    u32       result    = DDI_RESULT_OK;
    u32       remaining = bytes;
    const u8* record    = (const u8*)records;
    while (remaining) {
        ASSERT_MSG(remaining >= sizeof(DdiCmd), "remaining >= sizeof(DdiCmd)");
        u32 advance = 0;
        result      = GlDdiDispatch(deviceId, context, DdiRecordsAt(record), remaining, &advance);
        if (result == DDI_RESULT_DEVICE_LOST || result == DDI_RESULT_LOST_RESET)
            result = DDI_RESULT_OK;
        record += advance;
        remaining -= std::min(advance, remaining);
    }
    return result;
}

u32 GlDdiDispatch(u32 deviceId, GlContext* context, const DdiCmd* record, u32 remaining, u32* advance) {
    // A record shorter than its header would never advance; one past the block reads beyond it.
    ASSERT_MSG(record->bytes >= sizeof(DdiCmd) && record->bytes <= remaining,
               "record->bytes >= sizeof(DdiCmd) && record->bytes <= remaining");
    *advance = record->bytes;
    switch (record->type) {
        case DDI_CMD_CREATE_CONTEXT: {
            const auto* cmd = DdiAs<DdiCmdCreateContext>(record);
            ASSERT(deviceId < s_contextArray.size() && !s_contextArray[deviceId]);
            auto* created            = new GlContext();
            created->deviceId        = deviceId;
            s_contextArray[deviceId] = created;
            return IGlDeviceCreateContext(created, cmd);
        }
        case DDI_CMD_DESTROY_CONTEXT:
            if (context) {
                IGlDeviceDestroyContext(context);
                delete context;
                s_contextArray[deviceId] = nullptr;
            }
            TrimTable();
            return DDI_RESULT_OK;
        case DDI_CMD_GET_ADAPTER_INFO: {
            const u32 result = IGlDeviceGetAdapterInfo(DdiAs<DdiCmdGetAdapterInfo>(record));
            TrimTable();
            return result;
        }
        case DDI_CMD_GET_DISPLAY_MODE: return IGlDeviceGetDisplayMode(DdiAs<DdiCmdGetDisplayMode>(record));
        case DDI_CMD_PERF_HUD:
        case DDI_CMD_PERF_GRAPH: return DDI_RESULT_OK;
        case DDI_CMD_DRAW_GROUP:
        case DDI_CMD_DRAW_DYNAMIC:
        case DDI_CMD_DRAW_GEOSET:
            ErrAssert("Encountered draw command outside of draw batch", __FILE__, __LINE__);
        case DDI_CMD_DRAW_BATCH: {
            const auto* cmd = DdiAs<DdiCmdDrawBatch>(record);
            ASSERT_MSG(cmd->batchBytes >= sizeof(DdiCmdDrawBatch) && cmd->batchBytes <= remaining,
                       "cmd->batchBytes >= sizeof(DdiCmdDrawBatch) && cmd->batchBytes <= remaining");
            *advance = cmd->batchBytes;
            ASSERT(context);
            if (!IGlDeviceSurfaceReady(context))
                return DDI_RESULT_NO_DEVICE;
            return GlDrawBatch(context, cmd);
        }
        case DDI_CMD_DISABLE_CAPS:
        case DDI_CMD_GET_ADAPTER_NAME:
        case DDI_CMD_IME:
        case DDI_CMD_DRAW_STATE: return NotImplemented(record->type);
        default: break;
    }
    if (record->type >= DDI_CMD_TYPES || record->type == 19 || record->type == 31)
        return NotImplemented(record->type);

    // Everything below belongs to a device the core made.
    ASSERT(context);
    switch (record->type) {
        case DDI_CMD_CLEAR: return IGlDeviceClear(context, DdiAs<DdiCmdClear>(record));
        case DDI_CMD_CLOSE_WINDOW: return IGlDeviceCloseWindow(context);
        case DDI_CMD_SET_CURSOR: return IGlDeviceSetCursor(context, DdiAs<DdiCmdSetCursor>(record));
        case DDI_CMD_GET_WINDOW: return IGlDeviceGetWindow(context, DdiAs<DdiCmdGetWindow>(record));
        case DDI_CMD_RESET: return IGlDeviceReset(context);
        case DDI_CMD_PRESENT: return IGlDevicePresent(context, DdiAs<DdiCmdValue>(record));
        case DDI_CMD_READ_PIXELS: return IGlDeviceReadPixels(context, DdiAs<DdiCmdReadPixels>(record));
        case DDI_CMD_UPDATE_SETTINGS:
            return IGlDeviceUpdateSettings(context, DdiAs<DdiCmdValue>(record)->value);
        case DDI_CMD_SET_RENDER_TARGET:
            return IGlDeviceSetRenderTarget(context, DdiAs<DdiCmdSetRenderTarget>(record));
        case DDI_CMD_SET_VIEWPORT: return IGlDeviceSetViewport(context, DdiAs<DdiCmdSetViewport>(record));
        case DDI_CMD_COPY_BACK_BUFFER: return IGlDeviceCopyBackBuffer(context, DdiAs<DdiCmdTexture>(record));
        case DDI_CMD_RELEASE: return Release(context, DdiAs<DdiCmdRelease>(record));
        case DDI_CMD_SET_LIGHT: return IGlDeviceSetLight(context, DdiAs<DdiCmdSetLight>(record));
        case DDI_CMD_SET_FOG: return IGlDeviceSetFog(context, DdiAs<DdiCmdSetFog>(record));
        case DDI_CMD_SET_HAZE: return IGlDeviceSetHaze(context, DdiAs<DdiCmdSetHaze>(record));
        case DDI_CMD_SET_CLIP_PLANES: {
            // The record holds count planes, none included: it may be shorter than the struct.
            const auto* cmd = DdiAs<DdiCmdSetClipPlanes>(record);
            ASSERT_MSG((u64)DDI_CMD_SET_CLIP_PLANES_BYTES + 16ull * cmd->count <= record->bytes,
                       "DDI_CMD_SET_CLIP_PLANES_BYTES + 16 * cmd->count <= record->bytes");
            return IGlDeviceSetClipPlanes(context, cmd);
        }
        case DDI_CMD_PREPARE_MATERIAL: {
            const auto* cmd = DdiAs<DdiCmdTexture>(record);
            if (!IGlDeviceSurfaceReady(context))
                return DDI_RESULT_NO_DEVICE;
            return GlShaderPrepare(context, cmd->id);
        }
        case DDI_CMD_TEXTURE_UPDATE: {
            const auto* cmd = DdiAs<DdiCmdTextureUpdate>(record);
            ASSERT_MSG((u64)DDI_CMD_TEXTURE_UPDATE_BYTES + 4ull * cmd->wordCount <= record->bytes,
                       "DDI_CMD_TEXTURE_UPDATE_BYTES + 4 * cmd->wordCount <= record->bytes");
            if (IGlDeviceSurfaceReady(context))
                GlTextureTouch(context, cmd->wordCount, cmd->bits);
            return DDI_RESULT_OK;
        }
        case DDI_CMD_TEXTURE_DIRTY_RECT: {
            const auto* cmd = DdiAs<DdiCmdTextureCreate>(record);
            if (IGlDeviceSurfaceReady(context))
                GlTextureUpdateRect(context, cmd->textureId, cmd->rect[0], cmd->rect[1], cmd->rect[2], cmd->rect[3]);
            return DDI_RESULT_OK;
        }
        default: break;
    }
    return NotImplemented(record->type);
}
