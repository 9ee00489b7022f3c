// The locations layer's place in the map core: the row of the locations chunk kind (create,
// load, bloat, destroy).
#include "Engine/Map/Locations/Loc.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapData.h"

namespace {

void Create(const float[2], u32, u32, MsProgress*, MapContext* map) {
    // Create and Load both fill the member, so it must be empty on entry; a set already there
    // would lose its only pointer and leak.
    ASSERT(!map->locations);
    map->locations = LocCreate();
}

void Destroy(u32, MapContext* map) {
    // The member is null after a failed load, and LocDestroy asserts on null, so the test comes
    // first.
    if (!map->locations)
        return;
    LocDestroy(static_cast<LocData*>(map->locations));
    map->locations = nullptr;
}

u32 Load(u32 stage, const char16_t*, u32, u32, u32 bytes, const void* data, const char16_t*, MsProgress*,
         MapContext* map) {
    ASSERT(!map->locations);
    if (stage != MAP_STAGE_BLOAT) {
        LogMsg(LOG_ERROR, "Locations: no importer for the %s stage", stage == MAP_STAGE_RAW ? "Raw" : "Stripped");
        return 0;
    }
    LocData* set   = LocImport(bytes, data);
    // A failed import stores null here, which leaves nothing for Destroy to free.
    map->locations = set;
    return set ? 1 : 0;
}

u32 Bloat(u32 stage, u32, u32 bytes, const void* data, const char16_t*, MapBloatState*, MsProgress*,
          TArray<u8>* out) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;  // Raw to Stripped keeps the bytes
    return LocDataBloat(bytes, data, out);
}

}  // namespace

void LocInstall() {
    // The row is fetched, changed and written back, so its fields other than these four keep their
    // values.
    MapChunkInfo row = MapChunkInfoGet(MAP_CHUNK_LOCATIONS);
    row.create       = Create;
    row.destroy      = Destroy;
    row.load         = Load;
    row.bloat        = Bloat;
    MapSetChunkInfo(MAP_CHUNK_LOCATIONS, &row);
}
