// The props context: creation and destruction, lookups, colours, paints, the debug view mode and
// the altitude, bounds, model and line queries.
#include "Engine/Map/Props/PropsPriv.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Model/GrModel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Written by the game thread, read by a props import on any thread: the map conversion on the
// downloader's thread imports the props it bloats for the path and sight data.
std::atomic<u32> s_detail{1};

constexpr u32 TABLE_INDEX_LIMIT = 0x10000;  // colour and paint indexes are u16

// Copies the float's bits rather than converting its value, so PrSetColor can fold five floats
// into one integer check. Going through memcpy avoids reading a float through an integer pointer,
// which the language leaves undefined.
u32 Word(f32 value) {
    u32 w;
    std::memcpy(&w, &value, 4);
    return w;
}

// For indexes the caller vouches for: one past the array is an assert here, where IndexKnown logs
// and answers false. The entry itself may still be null, so each caller tests the result before
// using it.
IProps::Prop* Entry(Props* props, u32 index) {
    ASSERT_MSG(props, "props");
    ASSERT_MSG(index < props->propArray.Count(), "index < props->propArray.Count()");
    return props->propArray[index];
}

// The map's path data carries prop indexes that nothing checked against the props: one past them
// answers as a missing prop.
bool IndexKnown(Props* props, u32 index, const char* operation) {
    ASSERT_MSG(props, "props");
    if (index < props->propArray.Count())
        return true;
    LogMsg(LOG_ERROR, "Props: %s of prop %u, the map has %u props", operation, index, props->propArray.Count());
    return false;
}

}  // namespace

// The name is the record's own StrDup copy made in IPrFindModelData, and it goes with the record.
PrModelData::~PrModelData() {
    MemFree(name);
}

Props::Props()
    : keyHash(LINK_OFFSET(PrKeyRecord, hashLink), 8), modelDataHash(LINK_OFFSET(PrModelData, hashLink), 8) {}

Props::~Props() = default;

bool IPrFinite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The block comes from the pool and the object is built into it by placement new. Plain delete
// must therefore not be used on it: PrDestroy calls the destructor itself and then returns the
// block to propPool.
IProps::Prop* IPrNewProp(Props* props) {
    void* block = props->propPool.New((u32)sizeof(IProps::Prop), PR_PROP_TAG);
    return new (block) IProps::Prop;
}

// Finds or makes the one record that props with the same file name share, so bounds read for one
// of them serve the others. The hash key is set from the record's own copy of the name, because
// the caller's string may not live as long as the context. The record stays linked until PrDestroy
// deletes it.
PrModelData* IPrFindModelData(Props* props, const char16_t* fileName) {
    if (PrModelData* data = props->modelDataHash.Find(fileName))
        return data;
    PrModelData* data = new PrModelData;
    data->name        = StrDup(fileName);
    data->SetString(data->name);
    props->modelDataHash.Add(data, data->GetHash());
    return data;
}

// Files the prop under the cells that a square of the given radius around it touches, or moves it
// there if it is filed already. The running total of cell entries loses the old rectangle and
// gains the new one: with 10 entries, going from 2 by 2 cells to 3 by 2 gives 10 - 4 + 6 = 12.
bool IPrPartitionInsert(Props* props, IProps::Prop* prop, f32 radius) {
    const float square[4] = {prop->position.x - radius, prop->position.y - radius, prop->position.x + radius,
                             prop->position.y + radius};
    const PartitionCellRect next    = props->partition.GetCellRect(square);
    const PartitionCellRect now     = PartitionUnpackRect(prop->part.rect);
    const u64               filings = props->filings - (u64)(now.x1 - now.x0) * (now.y1 - now.y0) +
                        (u64)(next.x1 - next.x0) * (next.y1 - next.y0);
    // The limit is tested before anything changes, so a refusal leaves the prop's earlier filing
    // and the total as they were.
    if (filings > PARTITION_FILINGS_MAX)
        return false;
    props->partition.UpdateRect(prop, square);
    props->filings = filings;
    return true;
}

// Builds an empty context for a map rectangle, which PrDataImport then fills. The detail level is
// read once here, so a later PrSetDetail changes the reach of contexts made after it and not of
// this one.
Props* PrCreate(const f32 mapRect[4]) {
    ASSERT_MSG(mapRect, "mapRect");
    Props* props       = new Props;
    const f32 detail   = (f32)s_detail.load(std::memory_order_relaxed);
    props->maxDistance = std::min(detail * PR_MAX_DISTANCE, PR_MAX_DISTANCE_CAP);
    for (u32 i = 0; i < 4; ++i)
        props->mapRect[i] = mapRect[i];
    // The partition keeps its per-object record inside the prop itself and finds it by this
    // offset, so no separate allocation is needed for a filing.
    props->partition.m_objectRecordOffset = (u32)offsetof(IProps::Prop, part);
    props->partition.Create(mapRect, PR_PARTITION_TILES);
    // Cells per world unit: a cell is PR_PARTITION_TILES tiles wide and a tile counts as 96 units.
    // The per-frame cell lookup and search radius both multiply by this value.
    props->cellsPerUnit = 1.0f / (96.0f * (f32)PR_PARTITION_TILES);
    props->queryRadius  = MathCeilU(props->maxDistance * props->cellsPerUnit);
    // Entry 0 of both tables is a placeholder meaning no colour or no paint. Searches start at 1
    // and an index of 0 on a prop is tested as false, so these two adds must come before any
    // other.
    props->colorTable.Add(PrColorRecord{});
    props->paintTable.Add(PrPaintRecord{});
    return props;
}

// Also takes the half-filled context of a failed import, so each part is tested before it is
// released. Props go first, while the partition and the model data they point to still exist.
void PrDestroy(Props* props) {
    ASSERT_MSG(props, "props");
    for (u32 i = 0; i < props->propArray.Count(); ++i) {
        IProps::Prop* prop = props->propArray[i];
        if (!prop)
            continue;
        HandleCloseSafe(prop->model);
        MemFree(prop->textureName);
        // A zero rectangle means the prop was never filed, as for props on alwaysList or one whose
        // filing was refused.
        if (prop->part.rect)
            props->partition.Remove(prop);
        prop->~Prop();
        props->propPool.Delete(prop);
    }
    props->propArray.Clear();
    props->propPool.Clear();
    // Deleting a record frees its name, so each is unlinked from the hash before it goes.
    while (PrModelData* data = props->modelDataHash.Head()) {
        props->modelDataHash.Unlink(data);
        delete data;
    }
    for (u32 i = 0; i < props->keyRecords.Count(); ++i) {
        PrKeyRecord& record = props->keyRecords[i];
        // Records are constructed before they are linked, so an import that stopped midway leaves
        // some outside the hash. Those in it must be unlinked before their memory is freed.
        if (record.hashLink.IsLinked())
            props->keyHash.Unlink(&record);
        record.~PrKeyRecord();
    }
    props->keyRecords.Free();
    delete props;
}

// Level 0 is stored as 1, since PrCreate multiplies the drawing distance by it and a zero would
// leave nothing in reach.
void PrSetDetail(u32 level) {
    s_detail.store(level ? level : 1, std::memory_order_relaxed);
}

u32 PrGetDetail() {
    return s_detail.load(std::memory_order_relaxed);
}

void PrEnableOcclusionFade(Props* props, bool enabled) {
    ASSERT_MSG(props, "props");
    props->fadePaused = enabled ? 0 : 1;
}

u32 PrGetCount(Props* props) {
    ASSERT_MSG(props, "props");
    return props->propArray.Count();
}

// Null until the prop's model has been made, even though the file name is known from the import.
// The string belongs to the context and ends with PrDestroy.
const char16_t* PrGetName(Props* props, u32 index) {
    IProps::Prop* prop = Entry(props, index);
    if (!prop || !prop->model)
        return nullptr;
    return prop->modelData->name;
}

// Hands out a duplicate handle that the caller must close, as GetModelFileFlags does. Null while
// no model has been made.
HModel PrGetModel(Props* props, u32 index) {
    IProps::Prop* prop = Entry(props, index);
    if (!prop || !prop->model)
        return nullptr;
    return (HModel)HandleDuplicate(prop->model);
}

// Returns -1 for an unknown key, because 0 is a valid prop index.
i32 PrFindByKey(Props* props, u32 key) {
    ASSERT_MSG(props, "props");
    const PrKeyRecord* record = props->keyHash.Find(key);
    return record ? (i32)record->propIndex : -1;
}

void PrUpdateTexture(Props* props, u32 index, u32 slot) {
    IProps::Prop* prop = Entry(props, index);
    if (!prop)
        return;
    // Slots 1 and 2 hold the colour: with their source pixels back the prop has none, so that a
    // model made later shows none and the same colour given again is applied again.
    if (slot == 1 || slot == 2)
        prop->colorIndex = 0;
    if (prop->model)
        ModelUpdateBlitTexture(prop->model, slot);
}

void PrPlaySequence(Props* props, u32 index, u32 key, u32 flags) {
    IProps::Prop* prop = Entry(props, index);
    if (!prop)
        return;
    // Kept on the prop even when there is no model yet: IPrCreateModel plays the stored sequence
    // once it makes one.
    prop->sequenceKey   = key;
    prop->sequenceFlags = flags;
    if (prop->model)
        ModelPlaySequenceByKey(prop->model, key, flags);
}

// Stores a colour as an index into a table shared by the props, adding a record when no equal one
// exists. A prop without a model only remembers the index, and IPrCreateModel applies it later.
void PrSetColor(Props* props, u32 index, const f32 values[5]) {
    IProps::Prop* prop = Entry(props, index);
    if (!prop)
        return;
    ASSERT_MSG(values, "values");
    // The check is a quick filter before the full comparison. XOR ignores order, so 1, 2, 0, 0, 0
    // and 2, 1, 0, 0, 0 share one check, and equal checks alone do not prove equal colours.
    u32 check = 0;
    for (u32 i = 0; i < 5; ++i)
        check ^= Word(values[i]);
    u32 found = 0;
    for (u32 i = 1; i < props->colorTable.Count() && !found; ++i) {
        const PrColorRecord& record = props->colorTable[i];
        if (record.check != check)
            continue;
        bool same = true;
        for (u32 k = 0; k < 5; ++k)
            same = same && record.values[k] == values[k];
        if (same)
            found = i;
    }
    if (!found) {
        // Colours come from server messages: a table that has run out of indexes keeps the
        // prop's colour rather than wrapping onto another record.
        if (props->colorTable.Count() >= TABLE_INDEX_LIMIT) {
            LogMsg(LOG_ERROR, "Props: colour table full, prop %u keeps its colour", index);
            return;
        }
        PrColorRecord record;
        record.check = check;
        std::memcpy(record.values, values, sizeof(record.values));
        found = props->colorTable.Count();
        props->colorTable.Add(record);
    }
    // Applying a colour restores and recolours the texture, so the same colour given twice does
    // that work once. PrUpdateTexture relies on this test when it resets the index to 0.
    if (found == prop->colorIndex)
        return;
    prop->colorIndex = (u16)found;
    if (prop->model)
        IPrApplyColor(props, prop);
}

// Value 0 means no paint and maps to index 0. Records are matched by value alone, so a value seen
// before keeps the procedure it was first given. Unlike a colour, an unchanged paint is applied
// again on each call.
void PrSetPaint(Props* props, u32 index, u32 value, PrPaintProc procedure) {
    IProps::Prop* prop = Entry(props, index);
    if (!prop)
        return;
    u32 found = 0;
    if (value) {
        for (u32 i = 1; i < props->paintTable.Count() && !found; ++i) {
            if (props->paintTable[i].value == value)
                found = i;
        }
        if (!found) {
            if (props->paintTable.Count() >= TABLE_INDEX_LIMIT) {
                LogMsg(LOG_ERROR, "Props: paint table full, prop %u keeps its paint", index);
                return;
            }
            found = props->paintTable.Count();
            props->paintTable.Add(PrPaintRecord{value, procedure});
        }
    }
    prop->paintIndex = (u16)found;
    if (prop->model)
        IPrApplyPaint(props, prop);
}

// Steps through modes 0 to 6 and back to 0, then brings the existing models into line. Models made
// later pick up the mode in IPrCreateModel.
void PrCycleVisMode(Props* props) {
    ASSERT_MSG(props, "props");
    const u32 previous = props->visMode;
    switch (props->visMode) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5: props->visMode += 1; break;
        case 6: props->visMode = 0; break;
        default: ASSERT_MSG(false, "No valid case for switch variable 'props->visMode'");
    }
    for (u32 i = 0; i < props->propArray.Count(); ++i) {
        IProps::Prop* prop = props->propArray[i];
        if (!prop || !prop->model)
            continue;
        // Mode 5 is the one that switches the texture view on, and IPrApplyRenderMode does not
        // switch it off again, so leaving mode 5 has to.
        if (previous == 5)
            ModelSetTextureView(prop->model, 0);
        IPrApplyRenderMode(props, prop);
    }
}

u32 PrGetVisMode(Props* props) {
    ASSERT_MSG(props, "props");
    return props->visMode;
}

u32 PrQueryAltitude(Props* props, u32 index, u32 layer, const Vec3* point, f32 maximum, f32* altitude) {
    ASSERT_MSG(altitude, "altitude");
    *altitude = 0.0f;
    if (!IndexKnown(props, index, "altitude query"))
        return 0;
    IProps::Prop* prop = props->propArray[index];
    if (!prop || !prop->model)
        return 0;
    return ModelQueryAltitude(prop->model, point, layer + 1, maximum, altitude);
}

// Tests the segment against an upright cylinder built from the shared model bounds times the
// prop's scale, so it needs no model of its own. On entry dist holds the segment's length; it is
// written only on a hit.
u32 PrIntersectBounds(Props* props, u32 index, const Vec3* origin, const Vec3* direction, f32* dist) {
    ASSERT_MSG(dist, "dist");
    if (!IndexKnown(props, index, "bounds test"))
        return 0;
    // Written as a negated comparison so that a length that is no number is rejected along with
    // the short ones.
    if (!(*dist >= 0.1f))
        return 0;
    IProps::Prop* prop = props->propArray[index];
    if (!prop)
        return 0;
    const PrModelData* data = prop->modelData;
    const f32 radius = prop->scale * data->radius;
    // Smaller z is higher, so the top gives the lower bound and the bottom the upper one.
    const f32 zmin   = prop->position.z - prop->scale * data->top;
    const f32 zmax   = prop->position.z - prop->scale * data->bottom;
    // The segment's 2-D part clipped to the circle: |o + t d - c|^2 = r^2 for t in [0, 1].
    const f32 dx = direction->x * *dist, dy = direction->y * *dist, dz = direction->z * *dist;
    const f32 ox = origin->x - prop->position.x, oy = origin->y - prop->position.y;
    const f32 a  = dx * dx + dy * dy;
    const f32 c  = ox * ox + oy * oy - radius * radius;
    f32       t0 = 0.0f, t1 = 1.0f;
    if (a > 0.0f) {
        // b is half the usual linear term, which drops the factors 2 and 4 from the formula.
        // Starting 10 units left of a circle of radius 2 and going 20 right: a = 400, b = -200, c
        // = 96, disc = 1600. So t0 = 0.4, t1 = 0.6, and the hit is 8 units away.
        const f32 b    = ox * dx + oy * dy;
        const f32 disc = b * b - a * c;
        if (!(disc >= 0.0f))
            return 0;
        const f32 root = std::sqrt(disc);
        t0             = std::max(0.0f, (-b - root) / a);
        t1             = std::min(1.0f, (-b + root) / a);
        if (t0 > t1)
            return 0;
    } else if (!(c <= 0.0f)) {
        return 0;  // a vertical segment outside the circle
    }
    const f32 z0 = origin->z + t0 * dz, z1 = origin->z + t1 * dz;
    // z0 and z1 are the heights where the segment enters and leaves the circle. It misses only
    // when both lie on the same side of the prop's height range; one end above and one below still
    // counts as a hit.
    if ((zmin >= z0 && zmin >= z1) || (z0 >= zmax && z1 >= zmax))
        return 0;
    *dist = t0 * std::sqrt(a);
    return 1;
}

u32 PrIntersectModels(Props* props, u32 index, const Vec3* origin, const Vec3* direction, f32* dist) {
    ASSERT_MSG(dist, "dist");
    if (!IndexKnown(props, index, "model test"))
        return 0;
    IProps::Prop* prop = props->propArray[index];
    // grIndex and grCount point into grModels, which the main pass of PrRender clears and refills.
    // A prop not drawn in the latest main pass holds a stale range, and the stamp keeps it from
    // being read.
    if (!prop || !prop->model || !prop->grCount || prop->renderStamp != props->frameCounter)
        return 0;
    ASSERT_MSG(prop->grIndex + prop->grCount <= props->grModels.Count(),
               "prop->grIndex + prop->grCount <= props->grModels.Count()");
    u32 hit = 0;
    for (u32 i = 0; i < prop->grCount; ++i)
        hit |= (u32)GrModelIntersectRay(props->grModels[prop->grIndex + i], origin, direction, 0.0f, dist, 0);
    return hit;
}

// Searches the props of the last PrUpdateVisible that have a model. The same dist is handed from
// model to model, and the outputs come from the last one to report a hit. With no hit both are 0,
// which is also a valid prop, so the caller must look at the return value.
bool PrIntersectLine(Props* props, const Vec3* origin, const Vec3* direction, f32* dist, u32* propIndex,
                     u32* propLayer) {
    ASSERT_MSG(props, "props");
    ASSERT_MSG(propIndex, "propIndex");
    ASSERT_MSG(propLayer, "propLayer");
    bool hit = false;
    for (u32 i = 0; i < props->visibleList.Count(); ++i) {
        IProps::Prop* prop = props->visibleList[i];
        if (!prop->model)
            continue;
        u32 layer = 0;
        if (ModelIntersectLayer(prop->model, origin, direction, 0.0f, dist, &layer)) {
            *propIndex = prop->index;
            *propLayer = layer;
            hit        = true;
        }
    }
    if (!hit) {
        *propIndex = 0;
        *propLayer = 0;
    }
    return hit;
}

void PrGetPropList(Props* props, TArray<PrPropDesc>* list) {
    ASSERT_MSG(props, "props");
    ASSERT_MSG(list, "list");
    for (u32 i = 0; i < props->propArray.Count(); ++i) {
        const IProps::Prop* prop = props->propArray[i];
        if (!prop)
            continue;
        PrPropDesc desc;
        desc.fileName = prop->modelData->name;
        desc.position = prop->position;
        desc.forward  = prop->forward;
        desc.up       = prop->up;
        desc.scale    = prop->scale;
        // Keys read from the map data are 16 bits wide, so all ones cannot be mistaken for one of
        // them.
        desc.key      = prop->keyRecord ? prop->keyRecord->GetKey() : 0xFFFFFFFFu;
        desc.flags    = prop->flags;
        desc.index    = prop->index;
        list->Add(desc);
    }
}

// Appends to the caller's lists without clearing them. Nothing is added unless the context was
// imported with its build data kept.
void PrGetCollisionData(Props* props, TArray<PrCollisionPoint>* collisionPoints, TArray<float2>* portalPoints) {
    ASSERT_MSG(props, "props");
    ASSERT_MSG(collisionPoints, "collisionPoints");
    ASSERT_MSG(portalPoints, "portalPoints");
    collisionPoints->Append(props->collisionPoints.Ptr(), props->collisionPoints.Count());
    portalPoints->Append(props->portalPoints.Ptr(), props->portalPoints.Count());
}

// The table stays the context's own, so the pointer must not be used after PrDestroy.
const u16* PrGetGroups(Props* props, u32* count) {
    ASSERT_MSG(props, "props");
    ASSERT_MSG(count, "count");
    *count = props->groupTable.Count();
    return props->groupTable.Ptr();
}
