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
#include "Engine/Gr/BackEnd/BackEndTable.h"

namespace {

// Takes blocks of command records for a device id and routes each record to the device, draw,
// shader or texture layer. GlDdiExecute hands the block to BackEndExecute with GlDdiDispatch as
// the per-record handler, which returns a result and writes the step to the next record. The
// dispatch runs in two stages: records that may arrive without a context come first, then those
// that need one. Creation and destruction change the table here, which the accessors read too.
TBackEndTable<GlContext> s_glTable;

// Shared answer for refused and unknown types. The caller has already set the step, so the record
// is passed over and its result tells the core that nothing was done.
u32 GlDdiNotImplemented(u32 type) {
    LogMsg(LOG_DEBUG, "GlES DDI command not implemented: %d", (int)type);
    return DDI_RESULT_NOT_SUPPORTED;
}

// The performance graphs have no overlay here: nothing to give up.
constexpr TBackEndReleaseProcs<GlContext> kGlReleaseProcs = {GlBufferReleaseGeoset, nullptr, GlShaderRelease,
                                                             GlTextureRelease};

}  // namespace

GlContext* GlDdiContext(u32 deviceId) {
    return s_glTable.At(deviceId);
}

u32 GlDdiContextSlots() {
    return s_glTable.Slots();
}

u32 GlDdiOwnerThread() {
    return s_glTable.OwnerThread();
}

u32 GlDdiExecute(u32 deviceId, u32 bytes, const DdiCmd* records) {
    // Single precision of the x87 unit has no meaning on x86-64: arithmetic runs on SSE.
    return BackEndExecute(&s_glTable, deviceId, bytes, records, GlDdiDispatch);
}

u32 GlDdiDispatch(u32 deviceId, GlContext* context, const DdiCmd* record, u32 remaining, u32* advance) {
    // Checked against the bytes left before the record's own length is used as the step.
    BackEndCheckRecord(record, remaining);
    *advance = record->bytes;
    switch (record->type) {
        case DDI_CMD_CREATE_CONTEXT:
            // The table entry is made before the EGL objects. A failed creation does not remove it
            // here; IGlDeviceDestroyContext copes with a context that got no display or no GL
            // context.
            return IGlDeviceCreateContext(s_glTable.Create(deviceId), DdiAs<DdiCmdCreateContext>(record));
        case DDI_CMD_DESTROY_CONTEXT:
            // Destroying a device without a context is no error: the table is still trimmed and
            // the result is OK.
            if (context) {
                // The teardown needs the record for its GL and EGL handles, so it runs before the
                // table gives the entry up.
                IGlDeviceDestroyContext(context);
                s_glTable.Destroy(deviceId);
            }
            s_glTable.Trim();
            return DDI_RESULT_OK;
        case DDI_CMD_GET_ADAPTER_INFO: {
            const u32 result = IGlDeviceGetAdapterInfo(DdiAs<DdiCmdGetAdapterInfo>(record));
            s_glTable.Trim();
            return result;
        }
        case DDI_CMD_GET_DISPLAY_MODE: return IGlDeviceGetDisplayMode(DdiAs<DdiCmdGetDisplayMode>(record));
        case DDI_CMD_PERF_HUD:
        case DDI_CMD_PERF_GRAPH: return DDI_RESULT_OK;
        case DDI_CMD_DRAW_GROUP:
        case DDI_CMD_DRAW_DYNAMIC:
        case DDI_CMD_DRAW_GEOSET:
            ErrAssert("Encountered draw command outside of draw batch", __FILE__, __LINE__);
        // The step becomes the size of the whole batch instead of the record's own length. It is
        // set before the surface test, so a batch refused for want of a surface is still stepped
        // over in full.
        case DDI_CMD_DRAW_BATCH: {
            const auto* cmd = DdiAs<DdiCmdDrawBatch>(record);
            *advance        = BackEndBatchBytes(cmd, remaining);
            ASSERT(context);
            if (!IGlDeviceSurfaceReady(context))
                return DDI_RESULT_NO_DEVICE;
            return GlDrawBatch(context, cmd);
        }
        case DDI_CMD_DISABLE_CAPS:
        case DDI_CMD_GET_ADAPTER_NAME:
        case DDI_CMD_IME:
        case DDI_CMD_DRAW_STATE: return GlDdiNotImplemented(record->type);
        default: break;
    }
    // Refused ahead of the assertion below, so these types give a plain "not supported" even when
    // the device has no context.
    if (record->type >= DDI_CMD_TYPES || record->type == 19 || record->type == 31)
        return GlDdiNotImplemented(record->type);

    // Everything below belongs to a device the core made.
    ASSERT(context);
    switch (record->type) {
        case DDI_CMD_CLEAR: return IGlDeviceClear(context, DdiAs<DdiCmdClear>(record));
        case DDI_CMD_CLOSE_WINDOW: return IGlDeviceCloseWindow(context);
        case DDI_CMD_SET_CURSOR: return IGlDeviceSetCursor(context, DdiAs<DdiCmdSetCursor>(record));
        case DDI_CMD_GET_WINDOW: return IGlDeviceGetWindow(context, DdiAs<DdiCmdGetWindow>(record));
        // Works only while a surface is current; the settings update is what makes one where there
        // is none.
        case DDI_CMD_RESET: return IGlDeviceReset(context);
        case DDI_CMD_PRESENT: return IGlDevicePresent(context, DdiAs<DdiCmdValue>(record));
        case DDI_CMD_READ_PIXELS: return IGlDeviceReadPixels(context, DdiAs<DdiCmdReadPixels>(record));
        case DDI_CMD_UPDATE_SETTINGS:
            return IGlDeviceUpdateSettings(context, DdiAs<DdiCmdValue>(record)->value);
        case DDI_CMD_SET_RENDER_TARGET:
            return IGlDeviceSetRenderTarget(context, DdiAs<DdiCmdSetRenderTarget>(record));
        case DDI_CMD_SET_VIEWPORT: return IGlDeviceSetViewport(context, DdiAs<DdiCmdSetViewport>(record));
        case DDI_CMD_COPY_BACK_BUFFER: return IGlDeviceCopyBackBuffer(context, DdiAs<DdiCmdTexture>(record));
        case DDI_CMD_RELEASE:
            // The GL names of what goes are deleted with the context current: while no surface is
            // (one that could not be made), the context is made current without one, since GL does
            // nothing for calls made with no context current and the names would stay taken.
            IGlDeviceContextCurrent(context);
            return BackEndRelease(context, DdiAs<DdiCmdRelease>(record), kGlReleaseProcs);
        case DDI_CMD_SET_LIGHT: return IGlDeviceSetLight(context, DdiAs<DdiCmdSetLight>(record));
        case DDI_CMD_SET_FOG: return IGlDeviceSetFog(context, DdiAs<DdiCmdSetFog>(record));
        case DDI_CMD_SET_HAZE: return IGlDeviceSetHaze(context, DdiAs<DdiCmdSetHaze>(record));
        case DDI_CMD_SET_CLIP_PLANES: return IGlDeviceSetClipPlanes(context, BackEndCheckClipPlanes(record));
        case DDI_CMD_PREPARE_MATERIAL: {
            const auto* cmd = DdiAs<DdiCmdTexture>(record);
            // Unlike the two texture records below, this one reports the missing surface to the
            // core.
            if (!IGlDeviceSurfaceReady(context))
                return DDI_RESULT_NO_DEVICE;
            return GlShaderPrepare(context, cmd->id);
        }
        case DDI_CMD_TEXTURE_UPDATE: {
            const auto* cmd = BackEndCheckTextureUpdate(record);
            // Without a current surface the touch is dropped and the result is still OK.
            if (IGlDeviceSurfaceReady(context))
                GlTextureTouch(context, cmd->wordCount, cmd->bits);
            return DDI_RESULT_OK;
        }
        case DDI_CMD_TEXTURE_DIRTY_RECT: {
            const auto* cmd = DdiAs<DdiCmdTextureCreate>(record);
            // The upload needs a current surface. Without one the texture is marked stale instead,
            // so the change is not lost, and the core sees OK either way.
            if (IGlDeviceSurfaceReady(context))
                GlTextureUpdateRect(context, cmd->textureId, cmd->rect[0], cmd->rect[1], cmd->rect[2], cmd->rect[3]);
            else
                GlTextureMarkStale(context, cmd->textureId);
            return DDI_RESULT_OK;
        }
        default: break;
    }
    // Reached by a type below DDI_CMD_TYPES that has no case in either switch.
    return GlDdiNotImplemented(record->type);
}
