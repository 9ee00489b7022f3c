// Lights, light zones and the back end's light slots.
#include "Engine/Gr/GrLight.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Services/Partition.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Infinity marks "no range": LightPlace tests the far distance for it, and Reaches the near
// distance. It compares equal to itself, so plain == is enough.
constexpr float UNATTENUATING_NEAR_DIST = std::numeric_limits<float>::infinity();
// Slot numbers are used as bit positions in u32 masks, so 32 is the most that 1u << slot can
// address.
constexpr u32   BIT_COUNT               = GR_LIGHT_SLOTS;

}  // namespace

// A light stays in its zone's m_all list for life, while LightPlace moves it between m_lights, the
// partition and neither. Its data goes to the back end when TakeSlot gives it a slot. Setters give
// the slot up through ReleaseSlot, and that is what makes the next TakeSlot send the new data. A
// new setter needs that call too, and LightPlace as well if it changes position, range or the
// enabled flag.
class CIGrLight : public CRefObject {
public:
    CIGrLight(CIGrLightZone* zone, u32 type, bool zoneOwned);
    ~CIGrLight() override;

    bool  IsOmni() const { return m_type == GR_LIGHT_OMNI; }
    float GetFarDist() const { return m_farDist; }

    // Kept valid by the reference taken in the constructor. A zone-owned copy takes none, as the
    // zone's destructor releases it first.
    CIGrLightZone*        m_zone;
    u32                   m_type;
    float                 m_color[3]     = {};
    float                 m_dualColor[3] = {};
    // The normalised direction of a directional light, or the position of an omni light.
    Vec3                  m_vector       = {0, 0, 0};
    float                 m_nearDist     = UNATTENUATING_NEAR_DIST;
    float                 m_farDist      = UNATTENUATING_NEAR_DIST;
    u32                   m_enabled      = 1;
    // Stays set after the slot is lost, so it proves nothing alone: the light holds the slot while
    // that slot's owner points back here. The start value 0 therefore claims nothing.
    u32                   m_slot         = 0;
    bool                  m_zoneOwned;  // a copy made by GrLightZoneClone: the zone owns it
    TLink<CIGrLight>      m_zoneLink;   // in the zone's list (enabled lights outside the partition)
    TLink<CIGrLight>      m_allLink;    // in the zone's list of every light it holds
    PartitionObjectRecord m_partition;  // cells of the zone's partition; stamp 0 is the visit stamp
};

// Lights made through a handle each hold a reference, so the zone lasts until they are gone.
// Copies made by GrLightZoneClone hold none and end in the zone's destructor.
class CIGrLightZone : public CRefObject {
public:
    explicit CIGrLightZone(u32 flags);
    ~CIGrLightZone() override;

    // The two lists use separate links, so a light can be in both at once and can leave this one
    // without leaving m_all.
    TList<CIGrLight> m_lights{LINK_OFFSET(CIGrLight, m_zoneLink)};
    TList<CIGrLight> m_all{LINK_OFFSET(CIGrLight, m_allLink)};
    u32              m_flags;
    CPartition*      m_partition = nullptr;
    // The area and cell parameter are kept so that GrLightZoneClone can build an equal partition.
    float            m_area[4]   = {};
    u32              m_cellParam = 0;
};

namespace {

struct LightSlot {
    u32             index = 0;
    // Null when the slot is free. A light that finds another owner here has lost the slot and must
    // send its data again.
    CIGrLight*      owner = nullptr;
    TLink<LightSlot> link;
};

// In use order: the head is the next slot to reuse, the tail the most recently used.
struct SlotTable {
    LightSlot        slots[GR_LIGHT_SLOTS];
    TList<LightSlot> order{LINK_OFFSET(LightSlot, link)};
    SlotTable() {
        for (u32 i = 0; i < GR_LIGHT_SLOTS; ++i) {
            slots[i].index = i;
            order.LinkTail(&slots[i]);
        }
    }
};

// The table is built on the first call, with all slots free and in index order.
SlotTable&     Slots() {
    static SlotTable s_table;
    return s_table;
}
// Neither zone pointer holds a reference. The zone's destructor resets them when the zone they
// name ends.
CIGrLightZone* s_defaultZone  = nullptr;
CIGrLightZone* s_currentZone  = nullptr;
u32            s_frameMaxLights = 0;
u32            s_lightCount   = 0;
u32            s_zoneCount    = 0;

CIGrLight* FromHandle(HGrLight light) {
    auto* ptr = HandleGetObjectAs<CIGrLight>(light, GR_HANDLE_KEY_LIGHT);
    ASSERT(ptr);
    return ptr;
}

// The result is not clamped: a channel of 255 at intensity 2 is stored as 2.0, and at intensity
// 0.5 as 0.5.
void StoreColor(float out[3], const u8 rgb[3], float intensity) {
    for (u32 i = 0; i < 3; ++i)
        out[i] = (float)rgb[i] / 255.0f * intensity;
}

// Makes the light's data count as unsent. The freed slot goes to the head, so it is reused before
// any owned one, and the owned slots stay one unbroken run at the tail. GrLightResetSlots relies
// on that run.
void ReleaseSlot(CIGrLight* light) {
    const u32 bit = light->m_slot;
    ASSERT(bit < BIT_COUNT);
    LightSlot& slot = Slots().slots[bit];
    // The slot may have passed to another light since this one last used it. That light's
    // ownership must not be disturbed.
    if (slot.owner == light) {
        slot.owner = nullptr;
        Slots().order.LinkHead(&slot);
    }
}

// Puts the light where its zone looks for it: the list, the partition or neither (disabled).
void LightPlace(CIGrLight* light) {
    CIGrLightZone* zone = light->m_zone;
    // Directional lights have no position to enter in cells, so they use the list even when the
    // zone has a partition.
    CPartition*    part = light->IsOmni() ? zone->m_partition : nullptr;
    if (!light->m_enabled) {
        // The light may be in the list or in the cells, depending on its range, so it is taken out
        // of both.
        zone->m_lights.Unlink(light);
        if (part)
            part->Remove(light);
        return;
    }
    if (part) {
        if (light->m_farDist != UNATTENUATING_NEAR_DIST) {
            // This serves both a first entry and a move. The position and range must already be
            // stored in the light when LightPlace is called.
            part->UpdateCircle(light, light->m_vector.x, light->m_vector.y, light->m_farDist);
            zone->m_lights.Unlink(light);
        } else {
            part->Remove(light);
            zone->m_lights.LinkTail(light);
        }
        return;
    }
    // Directional lights go ahead of omni lights, so within a zone's list they are the first to be
    // given slots when slots run short.
    if (light->IsOmni())
        zone->m_lights.LinkTail(light);
    else
        zone->m_lights.LinkHead(light);
}

// No reference is taken here: the lights made in the zone keep it alive. When the last reference
// goes, the destructor clears s_defaultZone and the next call makes a new zone.
CIGrLightZone* DefaultZone() {
    if (!s_defaultZone) {
        s_defaultZone = new CIGrLightZone(0);
        if (!s_currentZone)
            s_currentZone = s_defaultZone;
    }
    return s_defaultZone;
}

HGrLight CreateIn(CIGrLightZone* zone, u32 type, const u8 rgb[3], float intensity) {
    ASSERT(PropIsInteractive());
    ASSERT(type < GR_LIGHTTYPES);
    auto* light = new CIGrLight(zone, type, false);
    StoreColor(light->m_color, rgb, intensity);
    ReleaseSlot(light);
    LightPlace(light);
    return (HGrLight)HandleCreate(light, "HGrLight", GR_HANDLE_KEY_LIGHT, nullptr, nullptr);
}

// Replaces any partition the zone had and enters no lights. The caller must run LightPlace on the
// zone's omni lights afterwards.
void MakePartition(CIGrLightZone* zone, const float area[4], u32 cellParam) {
    delete zone->m_partition;
    zone->m_partition = new CPartition;
    // Tells the partition where its record lies inside a light. It is set before any light is
    // entered.
    zone->m_partition->m_objectRecordOffset = (u32)LINK_OFFSET(CIGrLight, m_partition);
    zone->m_partition->Create(area, cellParam);
    std::copy(area, area + 4, zone->m_area);
    zone->m_cellParam = cellParam;
}

// Takes a slot for the light; GR_LIGHT_SLOTS when every slot is in usedMask.
u32 TakeSlot(CIGrLight* light, u32 deviceId, u32 usedMask) {
    SlotTable& table = Slots();
    LightSlot* slot  = &table.slots[light->m_slot];
    // The light's data is unchanged since it was sent, because a change would have released the
    // slot. Nothing is queued, and usedMask does not matter: the batch can share the slot as it
    // stands.
    if (slot->owner == light) {
        table.order.LinkTail(slot);
        return slot->index;
    }
    // The light's last slot when it is free. A free slot that a light of this batch held until
    // it changed stays out of reach: the batch's earlier draws still name it.
    if (slot->owner || (usedMask & (1u << slot->index))) {
        slot = nullptr;
        // Searches from the least recently used slot. With usedMask 0x5 and the order 0, 2, 1,
        // slots 0 and 2 are passed over and slot 1 is taken. An owner that loses its slot here is
        // not told; it finds out from the owner test at its next use.
        for (LightSlot* s = table.order.Head(); s; s = table.order.Next(s)) {
            if (!(usedMask & (1u << s->index))) {
                slot = s;
                break;
            }
        }
        if (!slot)
            return GR_LIGHT_SLOTS;
    }
    slot->owner   = light;
    table.order.LinkTail(slot);
    light->m_slot = slot->index;

    auto* cmd = QueueRecord<DdiCmdSetLight>(deviceId, GR_QUEUE_DRAW);
    cmd->slot      = slot->index;
    cmd->lightType = light->m_type;
    for (u32 i = 0; i < 3; ++i) {  // blue first
        cmd->color[i]     = light->m_color[2 - i];
        cmd->dualColor[i] = light->m_dualColor[2 - i];
    }
    cmd->vector[0] = light->m_vector.x;
    cmd->vector[1] = light->m_vector.y;
    cmd->vector[2] = light->m_vector.z;
    cmd->nearDist  = light->m_nearDist;
    cmd->farDist   = light->m_farDist;
    return slot->index;
}

// Decides by a box around the light rather than a sphere, so a light can be selected for bounds
// that lie near a corner of the box, slightly out of its range.
bool Reaches(const CIGrLight* light, const GrBound* bounds, bool includeOmni) {
    if (light->IsOmni() && !includeOmni)
        return false;
    // Directional lights pass here, since GrLightSetRange asserts that they are not given a range.
    if (light->m_nearDist == UNATTENUATING_NEAR_DIST)
        return true;
    // A light at x = 10 with far distance 5 covers x from 5 to 15, and likewise in y and z.
    const float r   = light->m_farDist;
    const Vec3  min = {light->m_vector.x - r, light->m_vector.y - r, light->m_vector.z - r};
    const Vec3  max = {light->m_vector.x + r, light->m_vector.y + r, light->m_vector.z + r};
    return GrBoundIntersectsBox(bounds, &min, &max);
}

// On failure the masks and the count are left as they were. On success the bit goes into both
// masks: lightMask is for this model, while usedMask also carries the slots that earlier calls
// passed in.
bool Use(CIGrLight* light, u32 deviceId, u32* lightMask, u32* usedMask, u32* count) {
    const u32 slot = TakeSlot(light, deviceId, *usedMask);
    if (slot >= GR_LIGHT_SLOTS)
        return false;
    *lightMask |= 1u << slot;
    *usedMask |= 1u << slot;
    ++*count;
    return true;
}

// Takes the list first, then the partition's cells. When the slots run out it stops at once, and
// the bits of the lights already selected stay set in both masks.
bool SelectZone(CIGrLightZone* zone, u32 deviceId, const GrBound* bounds, bool includeOmni, u32* lightMask,
                u32* usedMask, u32* count) {
    for (CIGrLight* light = zone->m_lights.Head(); light; light = zone->m_lights.Next(light)) {
        if (zone->m_partition) {
            // An omni light of finite range belongs in the cells. If it were in the list as well,
            // it would be tested twice.
            ASSERT(!light->IsOmni() || light->GetFarDist() == UNATTENUATING_NEAR_DIST);
        }
        if (Reaches(light, bounds, includeOmni) && !Use(light, deviceId, lightMask, usedMask, count))
            return false;
    }
    if (CPartition* part = zone->m_partition; part && includeOmni) {
        // The cells divide x and y only, so the query is the square around the bounding sphere.
        // Height is left to Reaches.
        const float r       = bounds->sphereRadius;
        const float area[4] = {bounds->center.x - r, bounds->center.y - r, bounds->center.x + r,
                               bounds->center.y + r};
        part->QueryCells(part->GetCellRect(area));
        // A light whose circle spans several cells turns up once in each. A fresh stamp per query
        // lets it be tested and counted a single time.
        const s32 stamp = ++part->m_queryStamp;
        for (CPartition::Cell* cell : part->GetResults()) {
            for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
                auto* light = (CIGrLight*)tag->object;
                // The partition resets the stamp to -1 whenever it lets the light go.
                if (light->m_partition.stamp[0] == stamp)
                    continue;
                light->m_partition.stamp[0] = stamp;
                if (Reaches(light, bounds, includeOmni) && !Use(light, deviceId, lightMask, usedMask, count))
                    return false;
            }
        }
    }
    return true;
}

}  // namespace

// ---- Objects ---------------------------------------------------------------------------------------

CIGrLight::CIGrLight(CIGrLightZone* zone, u32 type, bool zoneOwned) : m_zone(zone), m_type(type), m_zoneOwned(zoneOwned) {
    // A copy owned by the zone must not hold the zone in turn, or the two would keep each other
    // alive for ever.
    if (!zoneOwned)
        zone->AddRef();
    zone->m_all.LinkTail(this);
    ++s_lightCount;
}

CIGrLight::~CIGrLight() {
    // A slot must never name a light that is gone: the next light made at this address would
    // take it for its own and skip sending its data.
    ReleaseSlot(this);
    m_zone->m_lights.Unlink(this);
    m_zone->m_all.Unlink(this);
    if (m_zone->m_partition)
        m_zone->m_partition->Remove(this);
    --s_lightCount;
    // This comes last because it may delete the zone, whose lists and partition are used above.
    if (!m_zoneOwned)
        m_zone->Release();
}

CIGrLightZone::CIGrLightZone(u32 flags) : m_flags(flags) {
    ++s_zoneCount;
}

CIGrLightZone::~CIGrLightZone() {
    // Only the copies the zone owns can still be here: every other light holds a reference.
    while (CIGrLight* light = m_all.Head()) {
        ASSERT(light->m_zoneOwned);
        ASSERT(light->RefCount() == 1);
        // Drops the one reference, and the light's destructor takes it out of m_all, so the loop
        // moves on to the next head.
        light->Release();
    }
    // The partition has to outlast the loop above, as each copy removes itself from it when it
    // ends.
    delete m_partition;
    m_lights.UnlinkAll();
    // The default pointer is cleared before the current one falls back to it. If this zone was
    // both, both end up null.
    if (s_defaultZone == this)
        s_defaultZone = nullptr;
    if (s_currentZone == this)
        s_currentZone = s_defaultZone;
    --s_zoneCount;
}

// ---- Lights ----------------------------------------------------------------------------------------

HGrLight GrLightCreate(u32 type, const u8 rgb[3], float intensity) {
    ASSERT(PropIsInteractive());
    return CreateIn(DefaultZone(), type, rgb, intensity);
}

HGrLight GrLightCreateInZone(HGrLightZone zone, u32 type, const u8 rgb[3], float intensity) {
    return CreateIn(IGrLightZoneFromHandle(zone), type, rgb, intensity);
}

void GrLightEnable(HGrLight light) {
    CIGrLight* ptr = FromHandle(light);
    if (ptr->m_enabled)
        return;
    // The flag is set before LightPlace, which reads it to decide where the light goes.
    ptr->m_enabled = 1;
    LightPlace(ptr);
    ReleaseSlot(ptr);
}

void GrLightDisable(HGrLight light) {
    CIGrLight* ptr = FromHandle(light);
    if (!ptr->m_enabled)
        return;
    ptr->m_enabled = 0;
    LightPlace(ptr);
    ReleaseSlot(ptr);
}

void GrLightSetColor(HGrLight light, const u8 rgb[3], float intensity) {
    CIGrLight* ptr = FromHandle(light);
    StoreColor(ptr->m_color, rgb, intensity);
    ReleaseSlot(ptr);
}

void GrLightSetDualColor(HGrLight light, const u8 rgb[3], float intensity) {
    CIGrLight* ptr = FromHandle(light);
    StoreColor(ptr->m_dualColor, rgb, intensity);
    ReleaseSlot(ptr);
}

void GrLightSetDirection(HGrLight light, const Vec3* direction, bool worldSpace) {
    CIGrLight* ptr = FromHandle(light);
    ASSERT(ptr->m_type == GR_LIGHT_DIRECTIONAL);
    Vec3 dir = *direction;
    if (worldSpace)
        GrMatrixTransformVector(GrTransformGetTop(GR_TRANSFORM_WORLD), &dir, direction);
    // The old direction is not compared, so each call makes the light send its data again, even
    // for the same direction.
    MathNormalizeFast(&ptr->m_vector, &dir);
    ReleaseSlot(ptr);
}

void GrLightSetPosition(HGrLight light, const Vec3* position, bool worldSpace) {
    CIGrLight* ptr = FromHandle(light);
    ASSERT(ptr->m_type != GR_LIGHT_DIRECTIONAL);
    Vec3 pos = *position;
    if (worldSpace)
        GrMatrixTransformPoint(GrTransformGetTop(GR_TRANSFORM_WORLD), &pos, position);
    // The comparison is made after the transform. The same local position under a changed world
    // transform therefore still counts as a move.
    if (pos.x == ptr->m_vector.x && pos.y == ptr->m_vector.y && pos.z == ptr->m_vector.z)
        return;
    ptr->m_vector = pos;
    ReleaseSlot(ptr);
    LightPlace(ptr);
}

void GrLightSetRange(HGrLight light, float nearDist, float farDist) {
    CIGrLight* ptr = FromHandle(light);
    ASSERT(ptr->m_type != GR_LIGHT_DIRECTIONAL);
    if (nearDist == ptr->m_nearDist && farDist == ptr->m_farDist)
        return;
    // Both distances are stored first, as LightPlace chooses by the new far distance. In a zone
    // with a partition, going from infinity to 50 moves an enabled light from the list into the
    // cells, and going back to infinity returns it.
    ptr->m_nearDist = nearDist;
    ptr->m_farDist  = farDist;
    ReleaseSlot(ptr);
    LightPlace(ptr);
}

// ---- Zones -----------------------------------------------------------------------------------------

HGrLightZone GrLightZoneCreate(u32 flags) {
    ASSERT(PropIsInteractive());
    return (HGrLightZone)HandleCreate(new CIGrLightZone(flags), "HGrLightZone", GR_HANDLE_KEY_LIGHT_ZONE, nullptr,
                                      nullptr);
}

CIGrLightZone* IGrLightZoneFromHandle(HGrLightZone zone) {
    auto* zonePtr = HandleGetObjectAs<CIGrLightZone>(zone, GR_HANDLE_KEY_LIGHT_ZONE);
    ASSERT(zonePtr);
    return zonePtr;
}

void IGrLightZoneAddRef(CIGrLightZone* zone) {
    zone->AddRef();
}

void IGrLightZoneRelease(CIGrLightZone* zone) {
    zone->Release();
}

void GrLightZoneSetPartition(HGrLightZone zone, const float area[4], u32 cellParam) {
    // A null handle takes the default zone as it is. Unlike GrLightCreate, this does not make one.
    CIGrLightZone* zonePtr = zone ? IGrLightZoneFromHandle(zone) : s_defaultZone;
    ASSERT(zonePtr);
    // The old partition's lights are entered again in the new one (or go back to the list).
    MakePartition(zonePtr, area, cellParam);
    // Walks m_all, since LightPlace relinks lights in m_lights but leaves m_all alone, and the
    // walk stays valid.
    for (CIGrLight* light = zonePtr->m_all.Head(); light; light = zonePtr->m_all.Next(light))
        if (light->IsOmni())
            LightPlace(light);
}

void GrLightZoneSetCurrent(HGrLightZone zone) {
    // No reference is added. If the zone ends while current, its destructor makes the default zone
    // current.
    s_currentZone = IGrLightZoneFromHandle(zone);
}

void GrLightZoneResetCurrent() {
    s_currentZone = s_defaultZone;
}

CIGrLightZone* GrLightZoneGetCurrent() {
    return s_currentZone;
}

CIGrLightZone* GrLightZoneClone(CIGrLightZone* zone) {
    ASSERT(zone);
    auto* clone = new CIGrLightZone(zone->m_flags);
    clone->AddRef();
    if (zone->m_partition)
        MakePartition(clone, zone->m_area, zone->m_cellParam);
    for (CIGrLight* src = zone->m_all.Head(); src; src = zone->m_all.Next(src)) {
        auto* copy = new CIGrLight(clone, src->m_type, true);
        // This is the single reference that the zone's destructor asserts and drops.
        copy->AddRef();
        std::copy(src->m_color, src->m_color + 3, copy->m_color);
        std::copy(src->m_dualColor, src->m_dualColor + 3, copy->m_dualColor);
        copy->m_vector   = src->m_vector;
        copy->m_nearDist = src->m_nearDist;
        copy->m_farDist  = src->m_farDist;
        copy->m_enabled  = src->m_enabled;
        // Placed after all fields are copied, because the position, range and enabled flag decide
        // the place.
        LightPlace(copy);
    }
    return clone;
}

// ---- The device's side -----------------------------------------------------------------------------

bool GrLightSelect(u32 deviceId, CIGrLightZone* zone, CIGrLightZone* extraZone, const GrBound* bounds,
                   bool includeOmni, u32* lightMask, u32* usedMask) {
    *lightMask = 0;
    // Counts lights over all the zones examined for this one model. The frame keeps the largest
    // such count, not the sum.
    u32  count = 0;
    bool ok    = true;
    if (extraZone)
        ok = SelectZone(extraZone, deviceId, bounds, includeOmni, lightMask, usedMask, &count);
    CIGrLightZone* examined = zone ? zone : s_currentZone;
    if (ok && examined) {
        ok = SelectZone(examined, deviceId, bounds, includeOmni, lightMask, usedMask, &count);
        // The default zone is added once: not when it has just been examined itself, and not when
        // the examined zone is exclusive.
        if (ok && s_defaultZone && examined != s_defaultZone && !(examined->m_flags & GR_LIGHT_ZONE_EXCLUSIVE))
            ok = SelectZone(s_defaultZone, deviceId, bounds, includeOmni, lightMask, usedMask, &count);
    }
    s_frameMaxLights = std::max(s_frameMaxLights, count);
    return ok;
}

void GrLightResetSlots() {
    SlotTable& table = Slots();
    // Owned slots form one run at the tail, so the walk can stop at the first free one. The use
    // order is kept, and lights that lose their slot here may get the same one back.
    for (LightSlot* slot = table.order.Tail(); slot && slot->owner; slot = table.order.Prev(slot))
        slot->owner = nullptr;
}

void GrLightEndFrame() {
    IGrPerfAdd(GR_COUNTER_LIGHT_UPDATES, s_frameMaxLights);
    s_frameMaxLights = 0;
}

u32 GrLightGetBatchWord() {
    return 0;
}

// ---- Tests -----------------------------------------------------------------------------------------

void GrLightGetInfo(HGrLight light, GrLightInfo* info) {
    const CIGrLight* ptr = FromHandle(light);
    info->type = ptr->m_type;
    std::copy(ptr->m_color, ptr->m_color + 3, info->color);
    std::copy(ptr->m_dualColor, ptr->m_dualColor + 3, info->dualColor);
    info->vector      = ptr->m_vector;
    info->nearDist    = ptr->m_nearDist;
    info->farDist     = ptr->m_farDist;
    info->enabled     = ptr->m_enabled != 0;
    info->slot        = ptr->m_slot;
    // A light that has never taken a slot reports slot 0, so the slot number means something only
    // together with this flag.
    info->ownsSlot    = Slots().slots[ptr->m_slot].owner == ptr;
    info->inList      = ptr->m_zoneLink.IsLinked();
    info->inPartition = !ptr->m_partition.tags.IsEmpty();
}

u32 GrLightGetLiveCount() {
    return s_lightCount;
}

u32 GrLightZoneGetLiveCount() {
    return s_zoneCount;
}

CIGrLightZone* GrLightZoneGetDefault() {
    return s_defaultZone;
}

// Writes all the slot numbers, next to be reused first, and returns how many slots have an owner.
u32 GrLightGetSlotOrder(u32 order[GR_LIGHT_SLOTS]) {
    u32 i = 0, owned = 0;
    for (const LightSlot* slot = Slots().order.Head(); slot; slot = Slots().order.Next(slot)) {
        order[i++] = slot->index;
        owned += slot->owner != nullptr;
    }
    return owned;
}

void GrLightResetForTest() {
    ASSERT(!s_lightCount);
    SlotTable& table = Slots();
    // Moving each slot to the tail in turn restores index order, the same state as a newly built
    // table.
    for (LightSlot& slot : table.slots) {
        slot.owner = nullptr;
        table.order.LinkTail(&slot);
    }
    s_frameMaxLights = 0;
}
