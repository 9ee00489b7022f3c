// Back-end ids: the small integers by which back ends name graphics objects, one numbering per
// id kind, and the per-device bookkeeping of which ids a back end holds a copy of (so that it is
// told with DDI_CMD_RELEASE when an object goes away or changes) and which textures were used
// since the last flush (DDI_CMD_TEXTURE_UPDATE).
//
//   CIGrIdObject           base of every graphics object a back end can name
//   IGrIdLookup            object of an id of a kind (callbacks); IGrIdFromHandle (public calls)
//   GrIdRelease            tells every device that holds the id to drop it
//   GrIdMarkUsed           marks texture ids as used by a device for the next flush
//   GrIdPrepareFlush, GrIdEndFlush   the id module's part of every flush
//   GrIdSendTextureCreate  a changed texture rectangle to every device holding the texture
//   GrIdDeviceDestroy      frees a device's bookkeeping
//   DdiIdRequest           core callback: a back end asks to be told about an id
//
// Ids start at 1 (entry 0 of every kind is reserved). Each kind's id manager holds its own lock;
// the per-device records are touched on the game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Ddi.h"

class CIGrIdObject : public CRefObject {
public:
    explicit CIGrIdObject(u32 kind);  // kind < DDI_IDS takes an id now; DDI_IDS: none yet
    ~CIGrIdObject() override;         // releases the id; asserts the id invariant and "!m_refCount"

    // Gives an object built without an id one of the kind. Asserts "type < DDI_IDS",
    // "m_id == DDI_INVALID_ID" and "m_type == DDI_IDS".
    void AssignId(u32 kind);
    // Gives the id up as the destructor does (devices that hold it are told) and leaves the
    // object without one, for objects that are kept for reuse.
    void ReleaseId();

    u32 m_id   = DDI_INVALID_ID;
    u32 m_type = DDI_IDS;
};

// The live object of the id, checked against the kind: a missing one logs "Dereferenced id
// object of type %u is null.\n" and asserts "ptr"; another kind asserts "ptr->m_type == type".
CIGrIdObject* IGrIdLookup(u32 kind, u32 id);
// Whether the id names a live object of the kind; never asserts.
bool IGrIdExists(u32 kind, u32 id);
// The object behind a handle with the access key: a missing one asserts "ptr"; another kind logs
// "Unexpected type on id object.  Expected %u, got %u.\n" and asserts "ptr->m_type == type".
CIGrIdObject* IGrIdFromHandle(const void* handle, u32 accessKey, u32 kind);

void GrIdRelease(u32 kind, u32 id);  // asserts "type < DDI_IDS"; nothing when no back end asked for the kind
// Marks ids (DDI_INVALID_ID skipped) as used by the device: with count >= 32 every entry,
// else those whose bit (i mod 32) is set in mask. Asserts "depth >= 0".
void GrIdMarkUsed(u32 deviceId, u32 count, const u32* textureIds, u32 mask, float depth);
void GrIdPrepareFlush(u32 deviceId);  // queues DDI_CMD_TEXTURE_UPDATE when the device used textures
void GrIdEndFlush(u32 deviceId);      // clears the device's used bits
void GrIdSendTextureCreate(u32 textureId, const u32 rect[4]);
void GrIdDeviceDestroy(u32 deviceId);
void DdiIdRequest(u32 deviceId, u32 kind, u32 id);  // asserts "type < DDI_IDS"

// For tests: whether the device has asked for the id, and how many texture ids it used.
bool GrIdIsRequested(u32 deviceId, u32 kind, u32 id);
u32  GrIdGetUsedCount(u32 deviceId);
