// The zone layer object and the import of its Bloated data.
#include "Engine/Map/Zones/ZnData.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Services/MsChunk.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Written by the game thread, read by a bloat on any thread.
std::atomic<u32> s_detail{1};

// Logs the reason and returns false, so an import step can report and give up in one return
// statement. ZnDataImport then destroys the half-filled layer.
bool Fail(const char* why) {
    LogMsg(LOG_ERROR, "Zones: damaged layer data (%s)", why);
    return false;
}

// The next variant name of the dependency-name list; null when the list has ended.
const char16_t* TakeName(const char16_t** cursor) {
    // The list is a run of zero-terminated strings closed by an empty one. For "ab", "c" and the
    // closing empty string, the first call returns "ab" and moves the cursor 3 characters, the
    // second returns "c" and moves it 2. The third returns null and leaves the cursor in place, so
    // later calls return null as well. A null list acts as an empty one.
    const char16_t* name = *cursor;
    if (!name || !*name)
        return nullptr;
    const char16_t* at = name;
    while (*at)
        ++at;
    *cursor = at + 1;
    return name;
}

// Takes variant names from the shared list in definition order and gathers them in collected,
// which ImportTextures then indexes. The entries are pointers into the caller's list, so that list
// must outlive the import.
bool ImportDefinitions(Zones* zones, ZnReader* in, const char16_t** names, TArray<const char16_t*>* collected) {
    u32 bytes = 0;
    if (!MsChunkRead(MAP_STAGE_BLOAT, &in->at, in->end, TAG_DEFINITIONS, &bytes))
        return Fail("no definition record");
    // The body gets a reader that ends with the record, while the outer cursor steps over the
    // whole record at once. Bytes left unread in the body therefore cannot shift the start of the
    // next record.
    ZnReader body{in->at, in->at + bytes};
    in->at += bytes;
    u32 count = 0;
    if (!body.U32(&count))
        return Fail("short definition record");
    for (u32 i = 0; i < count; ++i) {
        u32 id = 0, a = 0, d = 0;
        if (!body.U32(&id) || !body.U32(&a) || !body.U32(&d))
            return Fail("short definition");
        // Both counts come straight from the data, so the size is computed in 64 bits; a 32-bit
        // product could wrap and pass the test below.
        const u64 need = (u64)ZN_DEF_ENTRY_BYTES * a + (u64)ZN_DEF_VARIANT_BYTES * d;
        if (need > body.Left())
            return Fail("definition arrays past the record");
        const ZnDefArrays arrays = ZnDefArraysAt(body.at, a, d);
        body.at += need;
        if (!ZnCheckDefArrays(arrays, a, d))
            return Fail("definition entries out of range");
        // Id 0 asks for the next free id. NextId only looks it up, so the limit and duplicate
        // tests see the id that Create is about to take, and bad data fails here instead of
        // reaching Create's asserts.
        const u32 effective = id ? id : zones->defs.NextId();
        if (effective >= ZN_DEF_ID_LIMIT)
            return Fail("definition id past the limit");
        if (zones->defs.Get(effective))
            return Fail("definition id used twice");
        // Keeps the start of this definition's names, because Create walks d consecutive strings
        // from there. With d = 0 the pointer may be null or at the list's end, and Create does not
        // read it.
        const char16_t* first = *names;
        for (u32 v = 0; v < d; ++v) {
            const char16_t* name = TakeName(names);
            if (!name)
                return Fail("fewer variant names than variants");
            collected->Add(name);
        }
        // The id is passed as stored, so that for 0 Create itself takes the next id and drops it
        // from the free list. Bloated data carries no definition name, hence the null.
        zones->defs.Create(id, nullptr, a, arrays, first, zones->map.detail);
    }
    return true;
}

bool ImportTextures(Zones* zones, ZnReader* in, const TArray<const char16_t*>& collected) {
    u32 bytes = 0;
    if (!MsChunkRead(MAP_STAGE_BLOAT, &in->at, in->end, TAG_TEXTURES, &bytes))
        return Fail("no ground-cover record");
    ZnReader body{in->at, in->at + bytes};
    in->at += bytes;
    u8 count = 0;
    if (!body.U8(&count))
        return Fail("short ground-cover record");
    if (!count)
        return true;
    // Each texture has a 4-byte name index, and the size codes follow two to a byte: 3 textures
    // need 12 + 2 = 14 bytes. With the whole size checked here, the reads in both loops below need
    // no check of their own.
    if ((u64)count * 4 + (count + 1u) / 2 > body.Left())
        return Fail("short ground-cover record");
    // The count is a u8, so at most 255 of these slots are used.
    const char16_t* names[256];
    u32             sizes[256][2];
    for (u32 k = 0; k < count; ++k) {
        u32 index = 0;
        body.U32(&index);
        if (index >= collected.Count())
            return Fail("ground-cover name index past the names");
        names[k] = collected[index];
    }
    // The index loop has left body.at on the first size code. An even k takes the low four bits
    // and an odd k the high four: a byte 0x52 gives code 2 to texture 0 and code 5 to texture 1.
    for (u32 k = 0; k < count; ++k)
        ZnTextureSize((body.at[k / 2] >> (k % 2 ? 4 : 0)) & 15, sizes[k]);
    zones->models.SetTextures(count, names, sizes);
    return true;
}

bool ImportZones(Zones* zones, ZnReader* in) {
    u32 bytes = 0;
    if (!MsChunkRead(MAP_STAGE_BLOAT, &in->at, in->end, TAG_ZONES, &bytes))
        return Fail("no zone record");
    ZnReader body{in->at, in->at + bytes};
    in->at += bytes;
    u32 count = 0;
    if (!body.U32(&count))
        return Fail("short zone record");
    TArray<float2> scratch(32);
    // Runs over all zones of the record, so many zones of moderate size meet the limit just as one
    // huge zone does.
    u64            filings = 0;
    for (u32 i = 0; i < count; ++i) {
        u32 id = 0, seed8 = 0, n = 0, offset = 0;
        u8  seed = 0;
        f32 height = 0;
        if (!body.U32(&id) || !body.U8(&seed) || !body.F32(&height) || !body.U32(&n))
            return Fail("short zone");
        seed8 = seed;
        if ((u64)n * 8 > body.Left())
            return Fail("zone vertices past the record");
        // The vertices lie before the zone's offset and rectangle. They are stepped over first, so
        // that a zone left out below has been read completely and the cursor stands on the next
        // one.
        const u8* vertices = body.at;
        body.at += (size_t)n * 8;
        i32 rect[4] = {};
        if (!body.U32(&offset) || !body.I32(&rect[0]) || !body.I32(&rect[1]) || !body.I32(&rect[2]) ||
            !body.I32(&rect[3]))
            return Fail("short zone");
        if (n > ZN_ZONE_MAX_VERTICES) {
            LogMsg(LOG_ERROR, "Zone vertex count exceeded 100");
            continue;
        }
        if (n < 3) {
            LogMsg(LOG_ERROR, "Zones: a zone of %u vertices is left out", n);
            continue;
        }
        scratch.SetCount(n);
        // The vertices follow a one-byte seed in the record and may start at any address, so they
        // are copied to aligned storage before being read as float2.
        memcpy((void*)scratch.Ptr(), vertices, (size_t)n * 8);
        for (const float2& v : scratch)
            if (!std::isfinite(v.x) || !std::isfinite(v.y))
                return Fail("zone vertex not a finite number");
        if (!std::isfinite(height))
            return Fail("zone height not a finite number");
        // Id 0 is accepted and means a zone without a definition.
        if (id && !zones->defs.Get(id))
            return Fail("zone names an unknown definition");
        // The bloat stores every zone's classes: a zone left to compute them would classify its box
        // cell by cell for classes that the cell-class record then replaces.
        if (offset == ZN_CELL_OFFSET_COMPUTE)
            return Fail("zone without its cell classes");
        IZones::Zone* zone =
            zones->zones.Create(id, n, scratch.Ptr(), seed8, std::round(height), offset, rect);
        // Counted before PartitionInsert, so the zone that would exceed the limit is never filed.
        filings += zones->zones.PartitionCells(zone);
        if (filings > PARTITION_FILINGS_MAX) {
            LogMsg(LOG_ERROR, "Zones: damaged layer data (zone %u would take the zones past %llu cells of the partition)",
                   i, (unsigned long long)PARTITION_FILINGS_MAX);
            return false;
        }
        zones->zones.PartitionInsert(zone);
    }
    zones->zones.Trim();
    return true;
}

// Must follow ImportZones, since it tests the rectangle and offset of each zone created there
// against the class bytes.
bool ImportCells(Zones* zones, ZnReader* in) {
    u32 bytes = 0;
    if (!MsChunkRead(MAP_STAGE_BLOAT, &in->at, in->end, TAG_CELLS, &bytes))
        return Fail("no cell-class record");
    TArray<u8>& cells = zones->zones.CellClasses();
    cells.SetAlloc(bytes, 0);
    cells.Append(in->at, bytes);
    in->at += bytes;
    // The population reads a zone's classes by its rectangle without further checks. The bloat
    // makes rectangles within the map's cells (a row widened by at most 3 cells).
    const f32* map     = zones->map.rect;
    // Lower bounds round down and upper bounds round up, so cells the map covers only partly count
    // as inside.
    const i64  range[4] = {(i64)std::floor(map[0] / ZN_CELL_SIZE), (i64)std::floor(map[1] / ZN_CELL_SIZE),
                           (i64)std::ceil(map[2] / ZN_CELL_SIZE) + 3, (i64)std::ceil(map[3] / ZN_CELL_SIZE)};
    for (u32 i = 0; i < zones->zones.Count(); ++i) {
        const IZones::Zone* zone = zones->zones.Zone(i);
        // Widened to 64 bits before subtracting, as the difference of two extreme i32 values would
        // overflow.
        const i64           w    = (i64)zone->cellRect[2] - zone->cellRect[0];
        const i64           h    = (i64)zone->cellRect[3] - zone->cellRect[1];
        if (w < 0 || h < 0 || w % 4)
            return Fail("cell-class rectangle malformed");
        if (zone->cellRect[0] < range[0] || zone->cellRect[1] < range[1] || zone->cellRect[2] > range[2] ||
            zone->cellRect[3] > range[3])
            return Fail("cell-class rectangle outside the map");
        // A byte holds the classes of four cells, which is why the width must divide by 4. A
        // rectangle 8 cells wide and 5 high at offset 100 takes 2 * 5 = 10 bytes, so the record
        // needs at least 110.
        if ((u64)zone->cellOffset + (u64)(w / 4) * (u64)h > bytes)
            return Fail("cell-class rectangle past the cell classes");
    }
    return true;
}

}  // namespace

// The scale and radius tests are negated comparisons, so a NaN fails them too.
bool ZnCheckDefArrays(const ZnDefArrays& arrays, u32 a, u32 d) {
    u64 sum = 0;
    for (u32 i = 0; i < a; ++i) {
        u32 variants = 0;
        f32 scale = 0, radius = 0;
        // Copied bytewise because the arrays are packed and need not be aligned for u32 or f32.
        memcpy(&variants, arrays.variantCount + 4 * (size_t)i, 4);
        memcpy(&scale, arrays.scale + 4 * (size_t)i, 4);
        memcpy(&radius, arrays.radius + 4 * (size_t)i, 4);
        // A negative radius turns the population's tile rectangle of a candidate inside out.
        if (variants > ZN_ENTRY_MAX_VARIANTS || !(scale >= 0 && scale <= 0.5f) || !(radius >= 0) ||
            arrays.pattern[i] >= ZN_PATTERNS)
            return false;
        sum += variants;
    }
    // The import takes d names for a definition while Create recounts the variants from the
    // entries. Only equal numbers keep the name list in step.
    return sum == d;
}

Zones::Zones(const f32 rect[4], u32 flags, bool clientMode)
    : zones(&defs, rect, clientMode) {
    for (u32 i = 0; i < 4; ++i)
        map.rect[i] = rect[i];
    map.flags      = flags;
    // Read once per layer. The import hands this copy to each definition, so a ZnSetDetail call in
    // the meantime cannot give them differing fade distances.
    map.detail     = ZnGetDetail();
    map.clientMode = clientMode;
    // Runs last, when the rectangle, flags, detail and mode are in place.
    ZnMapInit(this);
}

Zones::~Zones() {
    ZnMapFree(this);
}

Zones* ZnNewZones(const f32 mapRect[4], u32 mapFlags, bool clientMode) {
    ASSERT_MSG(mapRect, "mapRect");
    void* block = MemAlloc((u32)sizeof(Zones), 0, __FILE__, __LINE__);
    return new (block) Zones(mapRect, mapFlags, clientMode);
}

Zones* ZnCreate(const f32 mapRect[4], u32 mapFlags) {
    return ZnNewZones(mapRect, mapFlags, true);
}

// Mirrors ZnNewZones, which constructs the object in a MemAlloc block: the destructor is called by
// hand and the block goes back through MemFree, not through delete.
void ZnDestroy(Zones* zones) {
    ASSERT_MSG(zones, "zones");
    zones->~Zones();
    MemFree(zones);
}

// Reads the records in their fixed order; the first failure skips the remaining steps, destroys
// the layer and returns null. On success the caller owns the layer and ends it with ZnDestroy.
Zones* ZnDataImport(const f32 mapRect[4], u32 mapFlags, u32 bytes, const void* data, const char16_t* names) {
    ASSERT_MSG(!bytes || data, "!bloatDataLength || bloatData");
    Zones*                  zones = ZnNewZones(mapRect, mapFlags, true);
    ZnReader                in{(const u8*)data, (const u8*)data + bytes};
    TArray<const char16_t*> collected(64);
    const char16_t*         nameCursor = names;
    u32                     signature = 0, version = 0;
    bool                    ok = in.U32(&signature) && in.U32(&version);
    if (!ok || signature != ZN_DATA_SIGNATURE || version != ZN_DATA_VERSION)
        ok = Fail("header");
    ok = ok && ImportDefinitions(zones, &in, &nameCursor, &collected);
    ok = ok && ImportTextures(zones, &in, collected);
    ok = ok && ImportZones(zones, &in);
    ok = ok && ImportCells(zones, &in);
    if (ok && !MsChunkRead(MAP_STAGE_BLOAT, &in.at, in.end, MS_CHUNK_TAG_END, nullptr))
        ok = Fail("no end record");
    if (!ok) {
        ZnDestroy(zones);
        return nullptr;
    }
    // Waits until every record has passed, because the population relies on the rectangle checks
    // made in ImportCells.
    ZnMapRepopulate(zones);
    return zones;
}

void ZnSetTerrain(Zones* zones, void* terrain) {
    ASSERT_MSG(zones, "zones");
    zones->zones.terrain = terrain;
}

void ZnSetEnvironment(Zones* zones, void* environment) {
    ASSERT_MSG(zones, "zones");
    zones->zones.environment = environment;
}

void ZnSetDetail(u32 detail) {
    // Zero becomes 1 because ZnDefFadeStart multiplies its ranges by the detail. Relaxed order is
    // enough, as no other data is published through this value.
    s_detail.store(detail ? detail : 1, std::memory_order_relaxed);
}

u32 ZnGetDetail() {
    return s_detail.load(std::memory_order_relaxed);
}
