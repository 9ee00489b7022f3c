// The map sound layer's place in the map core: the row of the sound chunk kind (create, load,
// destroy; the layer's data is loaded as it is stored) and the map's sound switch.
#include "Engine/Map/Sound/MapSound.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"

namespace {

MapSoundSet* Of(void* set) {
    return static_cast<MapSoundSet*>(set);
}

void Create(const float[2], u32, u32, MsProgress*, MapContext* map) {
    ASSERT(!map->sound);
    map->sound = MapSoundCreate();
}

void Destroy(u32, MapContext* map) {
    if (!map->sound)
        return;
    MapSoundDestroy(Of(map->sound));
    map->sound = nullptr;
}

u32 Load(u32 stage, const char16_t*, u32, u32, u32 bytes, const void* data, const char16_t* names, MsProgress*,
         MapContext* map) {
    ASSERT(!map->sound);
    if (stage != MAP_STAGE_BLOAT) {
        LogMsg(LOG_ERROR, "Sound: no importer for the %s stage", stage == MAP_STAGE_RAW ? "Raw" : "Stripped");
        return 0;
    }
    map->sound = MapSoundImport(data, bytes, names);
    return map->sound ? 1 : 0;
}

void SetEnabled(void* set, u32 selectionEnabled, u32 blendEnabled) {
    if (set)
        MapSoundSetEnabled(Of(set), selectionEnabled != 0, blendEnabled != 0);
}

void Update(void* set, const Vec3* target) {
    if (set)
        MapSoundUpdate(Of(set), target);
}

}  // namespace

void MapSoundInstall() {
    MapChunkInfo row = MapChunkInfoGet(MAP_CHUNK_SOUND);
    row.create       = Create;
    row.destroy      = Destroy;
    row.load         = Load;
    MapSetChunkInfo(MAP_CHUNK_SOUND, &row);
    MapFeatureProcs procs = MapGetFeatureProcs();
    procs.sound.setEnabled = SetEnabled;
    procs.sound.update     = Update;
    MapSetFeatureProcs(&procs);
}
