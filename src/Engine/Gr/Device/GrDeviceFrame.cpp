// Drawing state of a frame: clear, viewport, clip planes, fog and haze, constants, render
// targets, cursor, texture use, and the end of the frame.
#include "Engine/Gr/GrDebug.h"
#include "Engine/Gr/Device/GrDevicePriv.h"
#include "Engine/Gr/Material/GrMaterialPriv.h"
#include "Engine/Gr/Texture/GrTexture.h"

#include "Base/Os/Err.h"

#include <cstring>

namespace {

// Fog, haze, viewport and clip planes set outside a frame are sent again with the next settings.
u32 InFrameWord(CIGrDevice* ptr, u32 pendingBit) {
    // m_inFrame stays 1 from BeginFrame until GrDeviceEndFrame, across any sub-frames between.
    // There the queued record alone carries the change.
    if (ptr->InFrame())
        return 1;
    ptr->m_pending |= pendingBit;
    return 0;
}

void QueueFog(CIGrDevice* ptr, u32 argbColor, float start, float end) {
    // The record lies inside the growable queue array, so it must be filled before another one is
    // queued. InFrameWord touches only m_pending and leaves the pointer valid.
    auto* cmd      = ptr->QueueRecord<DdiCmdSetFog>(GR_QUEUE_DRAW);
    cmd->argbColor = argbColor;
    cmd->start     = start;
    cmd->end       = end;
    cmd->inFrame   = InFrameWord(ptr, GR_SETTING_FOG);
}

void QueueHaze(CIGrDevice* ptr, float start, float end) {
    auto* cmd     = ptr->QueueRecord<DdiCmdSetHaze>(GR_QUEUE_DRAW);
    cmd->start    = start;
    cmd->end      = end;
    // Haze shares the fog bit, so either one being set outside a frame marks both for the next
    // settings.
    cmd->inFrame  = InFrameWord(ptr, GR_SETTING_FOG);
}

CIGrTexture* TextureOf(HGrTexture texture) {
    return IGrTextureFromHandle(texture);
}

// The new reference is taken before the old one is dropped; otherwise setting the texture already
// in the slot could destroy it. Null on either side is fine, and a null texture just empties the
// slot.
void Hold(CIGrTexture*& slot, CIGrTexture* texture) {
    if (texture)
        IGrTextureAddRef(texture);
    if (slot)
        IGrTextureRelease(slot);
    slot = texture;
}

u32 IdOf(const CIGrTexture* texture) {
    return texture ? IGrTextureGetId(texture) : DDI_INVALID_ID;
}

}  // namespace

void GrDeviceClear(HGrDevice device, u32 clearFlags, const u32* argbColor) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(argbColor);
    // Comes before the clear is queued, so pending settings are flushed ahead of it when this
    // opens a new sub-frame.
    ptr->BeginFrame();
    u32 color = *argbColor;
    // Works on local copies: the debug layer may change flags and colour without touching the
    // caller's value.
    GrDebugAdjustClear(ptr->m_debugLayer, &clearFlags, &color);
    auto* cmd       = ptr->QueueRecord<DdiCmdClear>(GR_QUEUE_DRAW);
    cmd->clearFlags = clearFlags;
    cmd->argbColor  = color;
}

// Edges are fractions of the target in the order x0, y0, x1, y1: {0, 0, 0.5, 1} is its left half.
// Equal edges pass the checks.
void GrDeviceSetViewport(HGrDevice device, const float viewport[4]) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT_MSG(viewport[0] >= 0, "viewport.x0 >= 0");
    ASSERT_MSG(viewport[0] <= viewport[2], "viewport.x0 <= viewport.x1");
    ASSERT_MSG(viewport[2] <= 1, "viewport.x1 <= 1");
    ASSERT_MSG(viewport[1] >= 0, "viewport.y0 >= 0");
    ASSERT_MSG(viewport[1] <= viewport[3], "viewport.y0 <= viewport.y1");
    ASSERT_MSG(viewport[3] <= 1, "viewport.y1 <= 1");
    auto* cmd     = ptr->QueueRecord<DdiCmdSetViewport>(GR_QUEUE_DRAW);
    cmd->x0       = viewport[0];
    cmd->y0       = viewport[1];
    cmd->x1       = viewport[2];
    cmd->y1       = viewport[3];
    cmd->inFrame  = InFrameWord(ptr, GR_SETTING_VIEWPORT);
}

void GrDeviceSetClipPlanes(HGrDevice device, u32 count, const float (*planes)[4]) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(!count || planes);
    // A plane is four floats, so three planes add 48 bytes after the fixed part. A count of 0
    // sends the fixed part alone, and planes may then be null.
    auto* cmd = ptr->QueueRecord<DdiCmdSetClipPlanes>(GR_QUEUE_DRAW, 16 * count);
    cmd->count    = count;
    if (count)
        std::memcpy(cmd->plane, planes, 16 * (size_t)count);
    cmd->inFrame = InFrameWord(ptr, GR_SETTING_CLIP_PLANES);
}

void GrDeviceSetFog(HGrDevice device, const u32* argbColor, float start, float end) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(argbColor);
    QueueFog(ptr, *argbColor, start, end);
    // The top entry remembers what was sent, so that a later pop can restore it. The haze fields
    // keep their values.
    GrFogEntry* top = ptr->m_fog.Top();
    top->argbColor  = *argbColor;
    top->fogStart   = start;
    top->fogEnd     = end;
}

void GrDeviceSetHaze(HGrDevice device, float start, float end) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    QueueHaze(ptr, start, end);
    GrFogEntry* top = ptr->m_fog.Top();
    top->hazeStart  = start;
    top->hazeEnd    = end;
}

// Saves the current fog and haze by duplicating the top entry. No record is needed, as the values
// in force do not change.
void GrDevicePushFog(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ptr->m_fog.Add(*ptr->m_fog.Top());
}

// Sends the uncovered entry again, because the back end has only been given the latest values.
// With fog 10 to 50, a push, fog 0 to 20 and a pop, 10 to 50 is queued once more. At least one
// entry must remain.
void GrDevicePopFog(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(ptr->m_fog.Count() > 1);
    ptr->m_fog.DeleteLast();
    const GrFogEntry top = *ptr->m_fog.Top();
    QueueFog(ptr, top.argbColor, top.fogStart, top.fogEnd);
    QueueHaze(ptr, top.hazeStart, top.hazeEnd);
}

// Stores the value in the device's table, grown to reach the index; no record is queued here.
void GrDeviceSetShaderConstant(HGrDevice device, u32 index, const float value[4]) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(value);
    GrConstant* slot = ptr->m_constants.GrowTo(index, true);
    std::memcpy(slot->v, value, sizeof(slot->v));
}

void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, bool useDepthBuffer, HGrTexture depthTexture) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    // A null texture stands for the back buffer and must come with the depth buffer. A depth
    // texture likewise makes sense only with depth in use.
    ASSERT(texture || useDepthBuffer);
    ASSERT(!depthTexture || useDepthBuffer);
    CIGrTexture* texturePtr = texture ? TextureOf(texture) : nullptr;
    CIGrTexture*  depthPtr   = depthTexture ? TextureOf(depthTexture) : nullptr;
    ASSERT(!texture || texturePtr);
    ASSERT(!depthTexture || depthPtr);
    // Switching to a texture must not split queued drawing; switching back submits it.
    if (texturePtr || depthPtr)
        ASSERT(!ptr->InSubFrame());
    if (ptr->m_pending)
        ptr->SendPendingSettings();
    // Drawing queued so far belongs to the old targets, so it is submitted before Hold may drop
    // their last references.
    ptr->FlushQueues();
    Hold(ptr->m_colorTarget, texturePtr);
    Hold(ptr->m_depthTarget, depthPtr);
    auto* cmd           = ptr->QueueRecord<DdiCmdSetRenderTarget>(GR_QUEUE_DRAW);
    cmd->colorTextureId = IdOf(texturePtr);
    cmd->depthTextureId = IdOf(depthPtr);
    cmd->useDepthBuffer = useDepthBuffer ? 1 : 0;
    // Opens the sub-frame after the target record is queued, so later drawing follows it in the
    // stream.
    ptr->BeginFrame();
    if (!texturePtr)
        ptr->LeaveSubFrame();  // back to the back buffer: submit the target's drawing now
}

bool GrDeviceCopyBackBuffer(HGrDevice device, HGrTexture target) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    CIGrTexture* texturePtr = TextureOf(target);
    ASSERT(!ptr->InSubFrame());
    auto* cmd     = ptr->QueueRecord<DdiCmdTexture>(GR_QUEUE_DRAW, DDI_CMD_COPY_BACK_BUFFER);
    cmd->id       = IGrTextureGetId(texturePtr);
    return ptr->FlushQueues();
}

void GrDeviceSetCursor(HGrDevice device, HGrTexture cursor, const u32 hotspot[2]) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(hotspot);
    CIGrTexture* texturePtr = nullptr;
    if (cursor) {
        texturePtr = TextureOf(cursor);
        // Checked just for a real cursor; removing the cursor is allowed in a sub-frame, although
        // it flushes as well.
        ASSERT(!ptr->InSubFrame());
    }
    if (ptr->m_pending)
        ptr->SendPendingSettings();
    ptr->FlushQueues();
    if (texturePtr)
        IGrTextureFinish(texturePtr);
    Hold(ptr->m_cursor, texturePtr);
    // Left in the queue for the next flush. The reference taken by Hold keeps the texture alive
    // until then; with no cursor the id is DDI_INVALID_ID.
    auto* cmd      = ptr->QueueRecord<DdiCmdSetCursor>(GR_QUEUE_DRAW);
    cmd->textureId = IdOf(texturePtr);
    cmd->hotspotX  = hotspot[0];
    cmd->hotspotY  = hotspot[1];
}

void GrDeviceUseTextures(HGrDevice device, u32 count, const HGrTexture* textures) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(!count || textures);
    for (u32 i = 0; i < count; ++i) {
        const u32 id = IGrTextureGetId(TextureOf(textures[i]));
        GrIdMarkUsed(ptr->m_id, 1, &id, 1, 0.0f);
    }
    // One flush covers the whole list, and it also happens for a count of 0.
    ptr->FlushQueues();
}

bool GrDevicePrepareMaterial(HGrDevice device, HGrMaterial material) {
    CIGrDevice* devicePtr = IGrDeviceFromHandle(device);
    ASSERT_MSG(!devicePtr->InSubFrame(), "!devicePtr->InSubFrame()");
    CIGrMaterial* materialPtr = IGrMaterialFromHandle(material);
    // A material from data is set up first: one that turned out not valid has no shader to build.
    if (!GrMaterialIsValid(materialPtr))
        return false;
    auto* cmd     = devicePtr->QueueRecord<DdiCmdTexture>(GR_QUEUE_DRAW, DDI_CMD_PREPARE_MATERIAL);
    // This record type just carries an id, here that of the shader. Reading m_shader relies on the
    // validity test above.
    cmd->id       = materialPtr->m_shader->m_id;
    return devicePtr->FlushQueues();
}

void GrDeviceEndFrame(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    // Makes sure a sub-frame is open even when nothing was drawn, so pending settings are sent and
    // an empty frame is still presented.
    ptr->BeginFrame();
    ASSERT(ptr->InFrame());
    if (ptr->m_frameGraph) {
        const u64   now = IGrDeviceNow();
        // The clock ticks in units of 100 ns, so 166,667 ticks give about 16.67 ms.
        const float ms  = (float)(now - ptr->m_lastFrameTime) / 10000.0f;
        const float s   = ms / 1000.0f;
        float       out;
        if (s < 0.25f) {
            // Moves the average an eighth of the way to the new time, then adds an eighth of the
            // carry, the real time not yet shown. From 0.03 with no carry, a 0.022 s frame gives
            // 0.029 and leaves a carry of -0.007, which shortens the following outputs until the
            // sums agree.
            ptr->m_smoothTime += (s - ptr->m_smoothTime) * 0.125f;
            out = ptr->m_smoothTime + 0.125f * ptr->m_smoothCarry;
            ptr->m_smoothCarry += s - out;
        } else {
            // A frame of 0.25 s or more is passed on at once with the whole carry. The average is
            // left alone, so one long stall does not distort the frames after it.
            out                = s + ptr->m_smoothCarry;
            ptr->m_smoothCarry = 0.0f;
        }
        const float values[2] = {ms, out * 1000.0f};
        IGrPerfGraphSetValues(ptr->m_frameGraph, ptr, values);
        ptr->m_lastFrameTime = now;
    }
    auto* cmd       = ptr->QueueRecord<DdiCmdValue>(GR_QUEUE_DRAW, DDI_CMD_PRESENT);
    cmd->value      = ptr->m_resetFlag;
    ptr->m_resetFlag = 0;
    // Flushes the present record and runs the sub-frame hooks while the device still counts as in
    // a frame. The end-of-frame hooks run after m_inFrame is cleared.
    ptr->LeaveSubFrame();
    ptr->m_inFrame = 0;
    IGrRunEndFrameHooks();
}
