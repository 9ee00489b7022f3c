// The entry of the Direct3D 9 back end: the table of contexts by device id, the owner thread, the
// copy of the core's callbacks, and the dispatch of each command record to its handler.
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Device.h"
#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Dx9/Dx9PerfHud.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9Texture.h"

#include "Base/Os/Err.h"
#include "Base/Os/Stress.h"
#include "Engine/Gr/BackEnd/BackEndTable.h"
#include "Engine/Gr/Gr.h"

namespace dx9_ddi {

// Receives the core's command records for the Direct3D 9 back end and passes each to the device,
// draw, shader, texture or overlay code. Dx9DdiExecute hands a run of records to BackEndExecute
// with Dx9DdiDispatch as the function that handles a record, and the dispatcher reports how many
// bytes that record took. Contexts live in one table keyed by device id, and a create record must
// have made one before the records that work on a device can be handled. The callback table is
// shared by all contexts.
TBackEndTable<Dx9Context> s_table;
// Zeroed until a create record brings a table. A later creation replaces it for the contexts that
// already exist as well.
DdiCoreCallbacks          s_callbacks{};  // the latest creation's table

// Filled by position, so the order here must follow the members of TBackEndReleaseProcs.
// DDI_CMD_RELEASE is what uses it.
constexpr TBackEndReleaseProcs<Dx9Context> RELEASE_PROCS = {IDxBufferReleaseGeoset, IDxPerfHudRelease,
                                                            Dx9ShaderRelease, IDxTextureRelease};

}  // namespace dx9_ddi

// The window comes with the device: hidden until then.
Dx9Context::Dx9Context() : BackEndDevice(GR_MODE_HIDDEN) {}

// Deleting the map frees only its entries, not the vertex declarations they point to; those must
// have been released before. The map may never have been made, and deleting null does nothing.
Dx9Context::~Dx9Context() {
    // The device code released the device objects at teardown; what is left are the context's arrays.
    delete vertexDecls;
}

Dx9Context* Dx9DdiContext(u32 deviceId) {
    return dx9_ddi::s_table.At(deviceId);
}

u32 Dx9DdiContextSlots() {
    return dx9_ddi::s_table.Slots();
}

u32 Dx9DdiOwnerThread() {
    return dx9_ddi::s_table.OwnerThread();
}

// Returns the live table, not a copy: a reference that is kept sees the callbacks of any later
// creation.
const DdiCoreCallbacks& Dx9DdiCallbacks() {
    return dx9_ddi::s_callbacks;
}

u32 Dx9DdiExecute(u32 deviceId, u32 bytes, const DdiCmd* records) {
    // Direct3D runs with the x87 unit in single precision; the caller's precision comes back after.
    const u32 precision = OsFpuSetPrecision(0);
    // The result is held in a local so that the precision can be put back before returning.
    const u32 result    = BackEndExecute(&dx9_ddi::s_table, deviceId, bytes, records, Dx9DdiDispatch);
    OsFpuSetPrecision(precision);
    return result;
}

// Works in two stages. The first switch takes records that are valid without a context, such as
// creation, destruction and adapter queries; the second takes those that need one. The record is
// checked against the remaining bytes before its size is used, and advance defaults to that size.
u32 Dx9DdiDispatch(u32 deviceId, Dx9Context* context, const DdiCmd* record, u32 remaining, u32* advance) {
    BackEndCheckRecord(record, remaining);
    *advance = record->bytes;
    switch (record->type) {
        case DDI_CMD_CREATE_CONTEXT: {
            const auto* cmd = DdiAs<DdiCmdCreateContext>(record);
            // Copied before the device is created, so creation already sees the new callbacks. A
            // record without a table keeps the previous one.
            if (cmd->callbacks)
                dx9_ddi::s_callbacks = *cmd->callbacks;
            return IDxDeviceCreateContext(dx9_ddi::s_table.Create(deviceId), cmd);
        }
        case DDI_CMD_DESTROY_CONTEXT: {
            u32 result = DDI_RESULT_OK;
            // Destroying a device id that has no context is not an error: the result stays
            // DDI_RESULT_OK and the table is still trimmed.
            if (context) {
                // The device teardown needs the context and its arrays, so it must come before the
                // table destroys the entry.
                result = IDxDeviceDestroyContext(context);
                dx9_ddi::s_table.Destroy(deviceId);
            }
            dx9_ddi::s_table.Trim();
            return result;
        }
        case DDI_CMD_GET_ADAPTER_INFO: {
            const u32 result = IDxEnumGetAdapterInfo(DdiAs<DdiCmdGetAdapterInfo>(record));
            dx9_ddi::s_table.Trim();
            return result;
        }
        case DDI_CMD_GET_DISPLAY_MODE: return IDxEnumGetDisplayMode(DdiAs<DdiCmdGetDisplayMode>(record));
        case DDI_CMD_DRAW_GROUP:
        case DDI_CMD_DRAW_DYNAMIC:
        // Draw records are only valid inside a batch. Should the assertion return, control falls
        // through to the refusal below.
        case DDI_CMD_DRAW_GEOSET: ErrAssert("Encountered draw command outside of draw batch", __FILE__, __LINE__);
        case DDI_CMD_DRAW_STATE: return DDI_RESULT_NOT_SUPPORTED;
        default: break;
    }
    // These types are refused ahead of the context assertion, so they get an answer even when the
    // device id has no context.
    if (record->type >= DDI_CMD_TYPES || record->type == 19 || record->type == 31)
        return DDI_RESULT_NOT_SUPPORTED;

    // Everything below belongs to a device the core made.
    ASSERT(context);
    switch (record->type) {
        case DDI_CMD_DRAW_BATCH: {
            const auto* cmd = DdiAs<DdiCmdDrawBatch>(record);
            *advance        = BackEndBatchBytes(cmd, remaining);
            // While the device is lost or a reset is pending, a batch inside a scene is dropped
            // and reported as done. The advance was set to the whole batch above, so the caller
            // still steps over all of its records.
            if ((context->devLost || context->resetRequested) && context->inScene)
                return DDI_RESULT_OK;
            return IDxDrawBatch(context, cmd);
        }
        case DDI_CMD_CLEAR: return IDxDeviceClear(context, DdiAs<DdiCmdClear>(record));
        case DDI_CMD_SET_CLIP_PLANES: return IDxDeviceSetClipPlanes(context, BackEndCheckClipPlanes(record));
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
        case DDI_CMD_RELEASE: return BackEndRelease(context, DdiAs<DdiCmdRelease>(record), dx9_ddi::RELEASE_PROCS);
        case DDI_CMD_SET_LIGHT: return IDxDrawSetLight(context, DdiAs<DdiCmdSetLight>(record));
        case DDI_CMD_PERF_GRAPH: return IDxPerfHudGraph(context, DdiAs<DdiCmdPerfGraph>(record));
        case DDI_CMD_PREPARE_MATERIAL: {
            const auto* cmd = DdiAs<DdiCmdTexture>(record);
            // A nonzero answer is itself the result to return; the material is prepared only when
            // it is 0.
            if (const u32 unusable = IDxDeviceUnusable(context))
                return unusable;
            return Dx9ShaderPrepare(context, cmd->id);
        }
        case DDI_CMD_TEXTURE_UPDATE: {
            const auto* cmd = BackEndCheckTextureUpdate(record);
            // Without a working device the update is skipped and still counts as a success, so the
            // core sees no error for it.
            if (context->device && !context->devLost)
                IDxTextureUse(context, cmd);
            return DDI_RESULT_OK;
        }
        case DDI_CMD_TEXTURE_DIRTY_RECT: {
            const auto* cmd = DdiAs<DdiCmdTextureCreate>(record);
            // On a lost device the texture object is released instead of having the changed
            // rectangle written to it.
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
