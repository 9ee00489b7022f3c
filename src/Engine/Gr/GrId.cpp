/*
 * Numbers graphics objects per kind and keeps, for each device, bit sets of the ids its back end
 * asked about and of the textures it used. An object registers with its kind's id manager when it
 * takes an id. A back end opts in through DdiIdRequest; GrIdRelease and GrIdSendTextureCreate then
 * queue commands just to devices whose requested bit is set. Texture use runs in a cycle:
 * GrIdMarkUsed sets bits, GrIdPrepareFlush copies them into a command, and GrIdEndFlush clears
 * them, so it must come after the copy.
 */
#include "Engine/Gr/GrId.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"

#include <vector>

namespace {

struct GrIdKinds {
    // Declared before the managers and so destroyed after them, because each manager holds a
    // pointer to its lock.
    CCritSect             lock[DDI_IDS];
    IdMgr<CIGrIdObject>   mgr[DDI_IDS];

    GrIdKinds() {
        for (u32 kind = 0; kind < DDI_IDS; ++kind) {
            mgr[kind].SetLock(&lock[kind]);
            mgr[kind].m_refArray.Add(nullptr);  // id 0 is never given out
        }
    }
};

// Built on the first call, so an object created during static initialization already finds the
// managers set up.
GrIdKinds& Kinds() {
    static GrIdKinds s_kinds;
    return s_kinds;
}

// Bit sets grow by whole words, new words zero.
using GrBits = std::vector<u32>;

// Bit 37 is bit 5 of word 1, so an empty set first grows to two words.
void BitSet(GrBits& bits, u32 bit) {
    if (bits.size() <= bit / 32)
        bits.resize(bit / 32 + 1, 0);
    bits[bit / 32] |= 1u << (bit % 32);
}

bool BitTest(const GrBits& bits, u32 bit) {
    return bit / 32 < bits.size() && (bits[bit / 32] >> (bit % 32)) & 1;
}

struct GrIdDeviceRec {
    GrBits requested[DDI_IDS];
    GrBits used;
    u32    usedCount = 0;
};

// Indexed by device id; touched on the game thread only.
std::vector<GrIdDeviceRec> s_devices;
// Set by DdiIdRequest and not cleared again; it spares the walk over the devices for kinds no back
// end asked about.
bool                       s_kindRequested[DDI_IDS];

// Adds empty records up to deviceId when they are missing. Growth can move the vector, so don't
// keep the returned reference across a call for a higher device id.
GrIdDeviceRec& DeviceRec(u32 deviceId) {
    if (s_devices.size() <= deviceId)
        s_devices.resize((size_t)deviceId + 1);
    return s_devices[deviceId];
}

}  // namespace

CIGrIdObject::CIGrIdObject(u32 kind) {
    ASSERT(kind <= DDI_IDS);
    if (kind < DDI_IDS)
        AssignId(kind);
}

CIGrIdObject::~CIGrIdObject() {
    ReleaseId();
    ASSERT(!RefCount());
}

void CIGrIdObject::ReleaseId() {
    ASSERT((m_id != DDI_INVALID_ID) == (m_type < DDI_IDS));
    if (m_id != DDI_INVALID_ID) {
        // Devices are told while the id is still registered. Resetting both fields afterwards
        // makes a second call, such as the destructor's, do nothing.
        GrIdRelease(m_type, m_id);
        Kinds().mgr[m_type].Delete(m_id);
        m_id   = DDI_INVALID_ID;
        m_type = DDI_IDS;
    }
}

void CIGrIdObject::AssignId(u32 type) {
    ASSERT(type < DDI_IDS);
    ASSERT(m_id == DDI_INVALID_ID);
    ASSERT(m_type == DDI_IDS);
    m_id   = Kinds().mgr[type].New(this);
    m_type = type;
}

CIGrIdObject* IGrIdLookup(u32 type, u32 id) {
    ASSERT(type < DDI_IDS);
    IdMgr<CIGrIdObject>& mgr = Kinds().mgr[type];
    CIGrIdObject* ptr = mgr.Exists(id) ? mgr.Validate(id) : nullptr;
    if (!ptr)
        LogMsg(LOG_ERROR, "Dereferenced id object of type %u is null.\n", type);
    ASSERT(ptr);
    ASSERT(ptr->m_type == type);
    return ptr;
}

bool IGrIdExists(u32 type, u32 id) {
    return type < DDI_IDS && Kinds().mgr[type].Exists(id);
}

CIGrIdObject* IGrIdFromHandle(const void* handle, u32 accessKey, u32 type) {
    auto* ptr = static_cast<CIGrIdObject*>(HandleGetObject(handle, accessKey));
    ASSERT(ptr);
    if (ptr->m_type != type)
        LogMsg(LOG_ERROR, "Unexpected type on id object.  Expected %u, got %u.\n", type, ptr->m_type);
    ASSERT(ptr->m_type == type);
    return ptr;
}

void GrIdRelease(u32 type, u32 id) {
    ASSERT(type < DDI_IDS);
    if (!s_kindRequested[type])
        return;
    // Runs from the last device down to 1; record 0 is not visited, and an empty vector ends the
    // loop at once.
    for (size_t device = s_devices.size(); device-- > 1;) {
        GrBits& bits = s_devices[device].requested[type];
        if (!BitTest(bits, id))
            continue;
        // With the bit cleared the device gets one release per request, and hears of this id again
        // only after a new DdiIdRequest.
        bits[id / 32] &= ~(1u << (id % 32));
        auto* cmd = QueueRecord<DdiCmdRelease>((u32)device, GR_QUEUE_RELEASE);
        cmd->kind     = type;
        cmd->id       = id;
    }
}

void GrIdMarkUsed(u32 deviceId, u32 count, const u32* textureIds, u32 mask, float depth) {
    ASSERT(depth >= 0);
    GrIdDeviceRec& rec = DeviceRec(deviceId);
    for (u32 i = 0; i < count; ++i) {
        const u32 id = textureIds[i];
        if (id == DDI_INVALID_ID)
            continue;
        if (count < 32 && !((mask >> (i % 32)) & 1))
            continue;
        if (!BitTest(rec.used, id)) {
            BitSet(rec.used, id);
            ++rec.usedCount;
        }
    }
}

void GrIdPrepareFlush(u32 deviceId) {
    if (deviceId >= s_devices.size())
        return;
    const GrBits& used = s_devices[deviceId].used;
    if (used.empty())
        return;
    const u32 words = (u32)used.size();
    // The set is as long as its highest marked id needs: id 70 sits in word 2, so three words, 12
    // bytes, follow the command.
    auto* cmd = QueueRecord<DdiCmdTextureUpdate>(deviceId, GR_QUEUE_TEXTURE, 4 * words);
    cmd->wordCount = words;
    for (u32 w = 0; w < words; ++w)
        cmd->bits[w] = used[w];
}

void GrIdEndFlush(u32 deviceId) {
    if (deviceId >= s_devices.size())
        return;
    GrIdDeviceRec& rec = s_devices[deviceId];
    for (u32& word : rec.used)
        word = 0;
    rec.usedCount = 0;
}

void GrIdSendTextureCreate(u32 textureId, const u32 rect[4]) {
    if (!s_kindRequested[DDI_ID_TEXTURE])
        return;
    for (size_t device = s_devices.size(); device-- > 1;) {
        if (!BitTest(s_devices[device].requested[DDI_ID_TEXTURE], textureId))
            continue;
        auto* cmd = QueueRecord<DdiCmdTextureCreate>((u32)device, GR_QUEUE_TEXTURE);
        cmd->textureId = textureId;
        for (u32 i = 0; i < 4; ++i)
            cmd->rect[i] = rect[i];
    }
}

void GrIdDeviceDestroy(u32 deviceId) {
    // The slot is emptied but not erased, since the other records are found by their index.
    if (deviceId < s_devices.size())
        s_devices[deviceId] = GrIdDeviceRec();
}

void DdiIdRequest(u32 deviceId, u32 type, u32 id) {
    ASSERT(type < DDI_IDS);
    BitSet(DeviceRec(deviceId).requested[type], id);
    s_kindRequested[type] = true;
}

bool GrIdIsRequested(u32 deviceId, u32 type, u32 id) {
    return deviceId < s_devices.size() && type < DDI_IDS && BitTest(s_devices[deviceId].requested[type], id);
}

u32 GrIdGetUsedCount(u32 deviceId) {
    return deviceId < s_devices.size() ? s_devices[deviceId].usedCount : 0;
}
