// The entry of the Direct3D 9 back end: the table of contexts by device id, the owner thread, the
// copy of the core's callbacks, and the dispatch of each command record to its handler.
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Device.h"
#include "Engine/Gr/Dx9/Dx9StandIn.h"

#include "Base/Os/Err.h"
#include "Base/Os/Stress.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace dx9_ddi {

std::vector<Dx9Context*> s_contextArray;  // by device id; null: no context
std::atomic<u32>         s_threadId{0};   // owner thread, 0 when none
DdiCoreCallbacks         s_callbacks{};   // the latest creation's table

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

u32 Release(Dx9Context* context, const DdiCmdRelease* cmd) {
    switch (cmd->kind) {
        case DDI_ID_GEOSET: IDxBufferReleaseGeoset(context, cmd->id); break;
        case DDI_ID_PERF_GRAPH: IDxPerfHudRelease(context, cmd->id); break;
        case DDI_ID_SHADER: Dx9ShaderRelease(context, cmd->id); break;
        case DDI_ID_TEXTURE: IDxTextureRelease(context, cmd->id); break;
        default: ErrAssert("No valid case for switch variable 'cmd.type'", __FILE__, __LINE__);
    }
    return DDI_RESULT_OK;
}

}  // namespace dx9_ddi

Dx9Context::Dx9Context() = default;

Dx9Context::~Dx9Context() {
    // The device code released the device objects at teardown; what is left are the context's arrays.
    delete vertexDecls;
}

Dx9Context* Dx9DdiContext(u32 deviceId) {
    return deviceId < dx9_ddi::s_contextArray.size() ? dx9_ddi::s_contextArray[deviceId] : nullptr;
}

u32 Dx9DdiContextSlots() {
    return (u32)dx9_ddi::s_contextArray.size();
}

u32 Dx9DdiOwnerThread() {
    return dx9_ddi::s_threadId.load(std::memory_order_acquire);
}

const DdiCoreCallbacks& Dx9DdiCallbacks() {
    return dx9_ddi::s_callbacks;
}

u32 Dx9DdiExecute(u32 deviceId, u32 bytes, const DdiCmd* records) {
    dx9_ddi::TakeOwnerThread();
    if (dx9_ddi::s_contextArray.size() <= deviceId)
        dx9_ddi::s_contextArray.resize((size_t)deviceId + 1, nullptr);
    Dx9Context* context = dx9_ddi::s_contextArray[deviceId];
    // Direct3D runs with the x87 unit in single precision; the caller's precision comes back after.
    const u32 precision = OsFpuSetPrecision(0);
    u32       result    = DDI_RESULT_OK;
    u32       remaining = bytes;
    const u8* record    = (const u8*)records;
    while (remaining) {
        ASSERT_MSG(remaining >= sizeof(DdiCmd), "remaining >= sizeof(DdiCmd)");
        u32 advance = 0;
        result      = Dx9DdiDispatch(deviceId, context, DdiRecordsAt(record), remaining, &advance);
        if (result == DDI_RESULT_DEVICE_LOST || result == DDI_RESULT_LOST_RESET)
            result = DDI_RESULT_OK;
        record += advance;
        remaining -= std::min(advance, remaining);
        // Creation and destruction change the device's slot for the records after them.
        context = deviceId < dx9_ddi::s_contextArray.size() ? dx9_ddi::s_contextArray[deviceId] : nullptr;
    }
    OsFpuSetPrecision(precision);
    return result;
}

u32 Dx9DdiDispatch(u32 deviceId, Dx9Context* context, const DdiCmd* record, u32 remaining, u32* advance) {
    // A record shorter than its header would never advance; one past the block reads beyond it.
    ASSERT_MSG(record->bytes >= sizeof(DdiCmd) && record->bytes <= remaining,
               "record->bytes >= sizeof(DdiCmd) && record->bytes <= remaining");
    *advance = record->bytes;
    switch (record->type) {
        case DDI_CMD_CREATE_CONTEXT: {
            const auto* cmd = DdiAs<DdiCmdCreateContext>(record);
            ASSERT(deviceId < dx9_ddi::s_contextArray.size() && !dx9_ddi::s_contextArray[deviceId]);
            if (cmd->callbacks)
                dx9_ddi::s_callbacks = *cmd->callbacks;
            auto* created                     = new Dx9Context();
            created->deviceId                 = deviceId;
            dx9_ddi::s_contextArray[deviceId] = created;
            return IDxDeviceCreateContext(created, cmd);
        }
        case DDI_CMD_DESTROY_CONTEXT: {
            u32 result = DDI_RESULT_OK;
            if (context) {
                result = IDxDeviceDestroyContext(context);
                delete context;
                dx9_ddi::s_contextArray[deviceId] = nullptr;
            }
            dx9_ddi::TrimTable();
            return result;
        }
        case DDI_CMD_GET_ADAPTER_INFO: {
            const u32 result = IDxEnumGetAdapterInfo(DdiAs<DdiCmdGetAdapterInfo>(record));
            dx9_ddi::TrimTable();
            return result;
        }
        case DDI_CMD_GET_DISPLAY_MODE: return IDxEnumGetDisplayMode(DdiAs<DdiCmdGetDisplayMode>(record));
        case DDI_CMD_DRAW_GROUP:
        case DDI_CMD_DRAW_DYNAMIC:
        case DDI_CMD_DRAW_GEOSET: ErrAssert("Encountered draw command outside of draw batch", __FILE__, __LINE__);
        case DDI_CMD_DRAW_STATE: return DDI_RESULT_NOT_SUPPORTED;
        default: break;
    }
    if (record->type >= DDI_CMD_TYPES || record->type == 19 || record->type == 31)
        return DDI_RESULT_NOT_SUPPORTED;

    // Everything below belongs to a device the core made.
    ASSERT(context);
    switch (record->type) {
        case DDI_CMD_DRAW_BATCH: {
            const auto* cmd = DdiAs<DdiCmdDrawBatch>(record);
            ASSERT_MSG(cmd->batchBytes >= sizeof(DdiCmdDrawBatch) && cmd->batchBytes <= remaining,
                       "cmd->batchBytes >= sizeof(DdiCmdDrawBatch) && cmd->batchBytes <= remaining");
            *advance = cmd->batchBytes;
            if ((context->devLost || context->resetRequested) && context->inScene)
                return DDI_RESULT_OK;
            return IDxDrawBatch(context, cmd);
        }
        case DDI_CMD_CLEAR: return IDxDeviceClear(context, DdiAs<DdiCmdClear>(record));
        case DDI_CMD_SET_CLIP_PLANES: {
            // The record holds count planes, none included: it may be shorter than the struct.
            const auto* cmd = DdiAs<DdiCmdSetClipPlanes>(record);
            ASSERT_MSG((u64)DDI_CMD_SET_CLIP_PLANES_BYTES + 16ull * cmd->count <= record->bytes,
                       "DDI_CMD_SET_CLIP_PLANES_BYTES + 16 * cmd->count <= record->bytes");
            return IDxDeviceSetClipPlanes(context, cmd);
        }
        case DDI_CMD_CLOSE_WINDOW: return IDxDeviceCloseWindow(context);
        case DDI_CMD_COPY_BACK_BUFFER: return IDxDeviceCopyBackBuffer(context, DdiAs<DdiCmdTexture>(record));
        case DDI_CMD_SET_CURSOR: return IDxDeviceSetCursor(context, DdiAs<DdiCmdSetCursor>(record));
        case DDI_CMD_DISABLE_CAPS: return IDxDeviceDisableCaps(context, DdiAs<DdiCmdValue>(record));
        case DDI_CMD_GET_ADAPTER_NAME: return IDxDeviceGetAdapterName(context, DdiAs<DdiCmdGetAdapterName>(record));
        case DDI_CMD_GET_WINDOW: return IDxDeviceGetWindow(context, DdiAs<DdiCmdGetWindow>(record));
        case DDI_CMD_SET_FOG: return IDxDeviceSetFog(context, DdiAs<DdiCmdSetFog>(record));
        case DDI_CMD_SET_HAZE: return IDxDeviceSetHaze(context, DdiAs<DdiCmdSetHaze>(record));
        case DDI_CMD_IME: return IDxDeviceIme(context, DdiAs<DdiCmdIme>(record));
        case DDI_CMD_RESET: return IDxDeviceReset(context);
        case DDI_CMD_PERF_HUD: return IDxDevicePerfHud(context, DdiAs<DdiCmdValue>(record));
        case DDI_CMD_PRESENT: return IDxDevicePresent(context, DdiAs<DdiCmdValue>(record));
        case DDI_CMD_READ_PIXELS: return IDxDeviceReadPixels(context, DdiAs<DdiCmdReadPixels>(record));
        case DDI_CMD_UPDATE_SETTINGS: return IDxDeviceUpdateSettings(context, DdiAs<DdiCmdValue>(record)->value);
        case DDI_CMD_SET_RENDER_TARGET:
            return IDxDeviceSetRenderTarget(context, DdiAs<DdiCmdSetRenderTarget>(record));
        case DDI_CMD_SET_VIEWPORT: return IDxDeviceSetViewport(context, DdiAs<DdiCmdSetViewport>(record));
        case DDI_CMD_RELEASE: return dx9_ddi::Release(context, DdiAs<DdiCmdRelease>(record));
        case DDI_CMD_SET_LIGHT: return IDxDrawSetLight(context, DdiAs<DdiCmdSetLight>(record));
        case DDI_CMD_PERF_GRAPH: return IDxPerfHudGraph(context, DdiAs<DdiCmdPerfGraph>(record));
        case DDI_CMD_PREPARE_MATERIAL: {
            const auto* cmd = DdiAs<DdiCmdTexture>(record);
            if (!context->device)
                return DDI_RESULT_NO_DEVICE;
            if (context->devLost)
                return DDI_RESULT_DEVICE_LOST;
            return Dx9ShaderPrepare(context, cmd->id);
        }
        case DDI_CMD_TEXTURE_UPDATE: {
            const auto* cmd = DdiAs<DdiCmdTextureUpdate>(record);
            ASSERT_MSG((u64)DDI_CMD_TEXTURE_UPDATE_BYTES + 4ull * cmd->wordCount <= record->bytes,
                       "DDI_CMD_TEXTURE_UPDATE_BYTES + 4 * cmd->wordCount <= record->bytes");
            if (context->device && !context->devLost)
                IDxTextureUse(context, cmd);
            return DDI_RESULT_OK;
        }
        case DDI_CMD_TEXTURE_DIRTY_RECT: {
            const auto* cmd = DdiAs<DdiCmdTextureCreate>(record);
            if (context->devLost)
                IDxTextureRelease(context, cmd->textureId);
            else
                IDxTextureUpdateRect(context, cmd);
            return DDI_RESULT_OK;
        }
        default: break;
    }
    return DDI_RESULT_NOT_SUPPORTED;
}
