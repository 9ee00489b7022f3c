/*
 * Reads a map's start points and loading camera from a chunk and answers lookups by list and
 * index. Creation puts a zero start in each list, and loading appends after it, so on a created
 * mission the loaded entries begin at index 1. The header and camera must fit or the load fails;
 * after them, a short list ends the reading but the load still succeeds with what was read.
 */
#include "Engine/Map/MapMission.h"

#include "Base/Os/Err.h"

#include <algorithm>
#include <cstring>
#include <numbers>

namespace {

constexpr u32 HEADER_BYTES  = 5;
constexpr u32 CAMERA_BYTES  = 24;
constexpr u32 WIDE_ROW      = 13;
constexpr u32 NARROW_ROW    = 8;

// A little-endian cursor over the chunk. The read methods do not check the end, so the caller must
// first make sure that the bytes are there.
struct Reader {
    const u8* p;
    const u8* end;
    bool Has(size_t n) const { return (size_t)(end - p) >= n; }
    u16  U16() {
        const u16 v = (u16)(p[0] | p[1] << 8);
        p += 2;
        return v;
    }
    u32 U32() {
        const u32 v = (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
        p += 4;
        return v;
    }
    float F32() {
        const u32 bits = U32();
        float     v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
};

// A list of 13-byte rows; false when its count or a row ran past the end.
bool ReadWideList(Reader* r, TArray<MapMissionStart>* list) {
    if (!r->Has(2))
        return false;
    const u32 count = r->U16();
    // Grows for the rows the chunk can hold, not for a count it cannot back.
    list->Resize(list->Count() + std::min<u32>(count, (u32)((r->end - r->p) / WIDE_ROW)), list->Count());
    for (u32 i = 0; i < count; ++i) {
        // Rows already added stay in the list: with a count of 3 and 30 bytes left, two rows are
        // kept and the third fails on the last 4 bytes.
        if (!r->Has(WIDE_ROW))
            return false;
        MapMissionStart start;
        start.x     = (float)(s32)r->U32();
        start.y     = (float)(s32)r->U32();
        // The byte is signed: 127 gives pi, -127 gives -pi, and -128 goes slightly past it.
        start.angle = (float)(i8)*r->p++ * std::numbers::pi_v<float> / 127.0f;
        start.value = r->U32();
        list->Add(start);
    }
    return true;
}

}  // namespace

void MapMissionCreate(MapMission* mission) {
    for (TArray<MapMissionStart>& list : mission->starts)
        list.Add({0.0f, 0.0f, 0.0f, 0});
    mission->loadEye    = {0.0f, 0.0f, -7000.0f};
    mission->loadTarget = {0.0f, 1.0f, 0.0f};
}

bool MapMissionLoad(MapMission* mission, u32 byteCount, const void* data) {
    // These 29 bytes cover the magic, the version and six floats, so the reads down to the camera
    // need no further checks.
    if (!data || byteCount < HEADER_BYTES + CAMERA_BYTES)
        return false;
    Reader r{(const u8*)data, (const u8*)data + byteCount};
    if (r.U32() != MAP_MISSION_MAGIC || *r.p++ != MAP_MISSION_VERSION)
        return false;
    mission->loadEye.x    = r.F32();
    mission->loadEye.y    = r.F32();
    mission->loadEye.z    = r.F32();
    mission->loadTarget.x = r.F32();
    mission->loadTarget.y = r.F32();
    mission->loadTarget.z = r.F32();

    if (!ReadWideList(&r, &mission->starts[0]) || !ReadWideList(&r, &mission->starts[1]))
        return true;
    if (!r.Has(2))
        return true;
    const u32 count = r.U16();
    // This list is all or nothing: a count of 3 needs 24 bytes, and with 23 left no row is added.
    if (!count || !r.Has((size_t)count * NARROW_ROW))
        return true;
    TArray<MapMissionStart>& list = mission->starts[2];
    list.Resize(list.Count() + count, list.Count());
    for (u32 i = 0; i < count; ++i) {
        MapMissionStart start;
        start.x     = r.F32();
        start.y     = r.F32();
        start.angle = 0.0f;
        start.value = 0;
        list.Add(start);
    }
    return true;
}

const MapMissionStart* MapMissionGetStart(const MapMission* mission, u32 type, u32 index) {
    ASSERT(type < MAP_MISSION_START_TYPES);
    const TArray<MapMissionStart>& list = mission->starts[type];
    return index < list.Count() ? list.At(index) : nullptr;
}

u32 MapMissionGetStartCount(const MapMission* mission, u32 type) {
    ASSERT(type < MAP_MISSION_START_TYPES);
    return mission->starts[type].Count();
}
