// The map of a property context: load with one re-conversion, default map, unload, preferences
// and the queries the game makes.
#include "Engine/Map/Map.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/Event.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapVisDebug.h"
#include "Engine/Map/Terrain/TrnPrefs.h"
#include "Engine/Map/Terrain/TrnTileTex.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndRoomEffect.h"

#include <algorithm>
#include <cstring>

namespace {

// Process-wide preferences.
u32 s_visDebug    = 0;
u32 s_reflections = 2;
// Held as 0 or 1, whatever value was passed, so that MapSetPref can tell a real change from a
// repeat.
u32 s_fullDetail  = 0;

// Messages are left out while an event log is replayed. The downloader's thread and tests have
// no event context: they always log.
bool IsPlayback() {
    PropContext* context = PropContextGet();
    // Tested left to right: the playback query is reached only with a context whose event slot is
    // filled.
    return context && context->slot[PROP_SLOT_EVENT] && EventContextIsPlayback();
}

bool IsNullName(const char16_t* name) {
    const char16_t text[] = u"(null)";
    // Seven characters are the six of the text and its terminator, so a longer name that merely
    // starts with "(null)" does not match.
    return std::char_traits<char16_t>::compare(name, text, 7) == 0;
}

// A non-zero id opens the given stream of the archive file; with id 0 the name is opened as a
// plain file and the stream is ignored. The error code is dropped: callers test the handle.
HFile OpenMapStream(const char16_t* filename, u32 fileId, u32 stream) {
    u32 error = 0;
    return fileId ? FileOpenStream(nullptr, fileId, stream, FILE_OPEN_READ, &error)
                  : FileOpen(filename, FILE_OPEN_READ, &error);
}

}  // namespace

// ---- Life cycle -------------------------------------------------------------------------------

MapContext* MapOpen(const char16_t* filename, u32 mapType, u32 loadOption, TArray<u8>* buffer, MsProgress* progress) {
    ASSERT(filename);
    // A filled buffer goes before everything else, even the "(null)" name. Its result is returned
    // as it is, without the second attempt or the log message below.
    if (buffer && buffer->Count())
        return MapDataLoad(mapType, filename, loadOption, buffer->Count(), buffer->Ptr(), progress);
    if (IsNullName(filename)) {
        const float size[2] = {MAP_DEFAULT_SIZE, MAP_DEFAULT_SIZE};
        MapContext* map     = MapDataCreate(mapType, size, progress);
        ASSERT(map);
        return map;
    }

    const u32   fileId  = ExtractArchiveFileId(filename, nullptr);
    HFile       file    = OpenMapStream(filename, fileId, 1);
    u32         attempt = 1;
    MapContext* map     = nullptr;
    // At most two passes. The first loads stream 1; when that gives no map, stream 0 is converted
    // into a new stream 1 and the second pass loads that. A stream 1 that cannot be opened takes
    // the same way as one that does not load.
    for (;;) {
        if (file) {
            u32         bytes = 0;
            const void* data  = FileLock(file, &bytes);
            if (data && bytes) {
                if (buffer) {
                    // Emptied first, so a second pass replaces the bytes of the first instead of
                    // adding to them.
                    buffer->SetCount(0);
                    buffer->Append((const u8*)data, bytes);
                }
                map = MapDataLoad(mapType, filename, loadOption, bytes, data, progress);
            }
            if (data)
                FileUnlock(file, data);
            // Closed before the conversion below, because MapRebloat opens this same stream for
            // writing.
            HandleClose(file);
            file = nullptr;
        }
        // Ends on success, after the second pass, or at once for a file without an archive id,
        // which has no stripped stream to convert.
        if (map || attempt == 2 || !fileId)
            break;

        CFileLabel label(filename);
        LogMsgW(LOG_PERF, u"Map file '%s' failed to load.  Attempting to re-bloat.", label.Str());
        bool  rebloated = false;
        HFile stripped  = OpenMapStream(filename, fileId, 0);
        if (stripped) {
            u32         bytes = 0;
            const void* data  = FileLock(stripped, &bytes);
            if (data && bytes) {
                // Its own progress: the conversion reports nothing to the caller.
                MsProgress quiet(nullptr, nullptr);
                TArray<u8> scratch(256);
                // The converted bytes reach the loader through the archive: scratch is dropped
                // here, and the next pass reads stream 1 again.
                rebloated = MapRebloat(fileId, mapType, bytes, data, &scratch, &quiet);
            }
            if (data)
                FileUnlock(stripped, data);
            HandleClose(stripped);
        }
        // Without a newly written stream 1 a second pass would only read the same data again.
        if (!rebloated)
            break;
        ++attempt;
        // The failed pass may have advanced the caller's progress already, so the second starts it
        // afresh.
        progress->Restart();
        file = OpenMapStream(filename, fileId, 1);
    }
    if (!map && !IsPlayback()) {
        CFileLabel label(filename);
        LogMsgW(LOG_ERROR, u"Map '%s' failed to load", label.Str());
    }
    return map;
}

bool MapRebloat(u32 fileId, u32 mapType, u32 dataBytes, const void* data, TArray<u8>* out, MsProgress* progress) {
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, path);
    out->SetCount(0);
    // The whole conversion is done in memory before stream 1 is opened for writing, so a failed
    // one leaves the existing stream untouched.
    if (!MapDataBloat(path, dataBytes, data, mapType, MAP_STAGE_BLOAT, progress, out, nullptr, nullptr))
        return false;
    u32   error = 0;
    HFile file  = FileOpenStream(nullptr, fileId, 1, FILE_OPEN_WRITE, &error);
    if (!file) {
        if (!IsPlayback()) {
            CFileLabel label(path);
            LogMsgW(LOG_ERROR, u"Map '%s' could not be opened for writing", label.Str());
        }
        return false;
    }
    FileWrite(file, out->Ptr(), out->Count());
    HandleClose(file);
    return true;
}

bool MapRebloatData(u32 fileId, u32 dataBytes, const void* data, TArray<u8>* out, MsProgressCallback callback,
                    void* userData) {
    MsProgress progress(callback, userData);
    TArray<u8> local(256);
    // With a null out the converted bytes live in local, which lasts until they are written.
    return MapRebloat(fileId, MAP_TYPE_CLIENT, dataBytes, data, out ? out : &local, &progress);
}

bool MapConvertTerrainTexture(u32 dataBytes, const void* data, TArray<u8>* out) {
    out->SetCount(0);
    return TrnTileTexPrepare(dataBytes, data, out);
}

bool MapLoad(const char16_t* filename, u32 loadOption, MsProgressCallback callback, void* userData) {
    ASSERT(filename);
    MapVisReset();
    MsProgress  progress(callback, userData);
    MapContext* map = MapOpen(filename, MAP_TYPE_CLIENT, loadOption, nullptr, &progress);
    // MapOpen has had its second attempt by now. The default map is the last resort, which is why
    // its creation is asserted.
    if (!map) {
        if (!IsPlayback())
            LogMsg(LOG_ERROR, "Creating default map");
        progress.Restart();
        const float size[2] = {MAP_DEFAULT_SIZE, MAP_DEFAULT_SIZE};
        map                 = MapDataCreate(MAP_TYPE_CLIENT, size, &progress);
        ASSERT(map);
    }
    // The slot still holds the previous map while that is destroyed, so MapGet gives the old map
    // until PropSetSlot below.
    if (MapContext* previous = (MapContext*)PropGetSlot(PROP_SLOT_MAP)) {
        MapDataDestroy(previous);
        // Destroying switched the materials back to the older variants: the map that stays
        // decides.
        MapParamsApplyMaterialMode(&map->params);
    }
    PropSetSlot(PROP_SLOT_MAP, map);
    const float4 rect = {map->params.x0, map->params.y0, map->params.x1, map->params.y1};
    MapSetAgentWorldRect(&rect);
    return PropGetSlot(PROP_SLOT_MAP) != nullptr;
}

void MapUnload() {
    MapVisReleaseDebug();
    SndStopAll(500);
    if (MapContext* map = (MapContext*)PropGetSlot(PROP_SLOT_MAP))
        MapDataDestroy(map);
    // Cleared after the destruction; a pointer left here would make MapIsCreated answer true for a
    // freed map.
    PropSetSlot(PROP_SLOT_MAP, nullptr);
}

bool MapIsCreated() {
    return PropGetSlot(PROP_SLOT_MAP) != nullptr;
}

MapContext* MapGet() {
    return (MapContext*)PropGetSlot(PROP_SLOT_MAP);
}

// ---- Map facts --------------------------------------------------------------------------------

void MapSetMissionId(u32 id) {
    MapContext* map = MapGet();
    ASSERT(map);
    map->mapId = id;
}

u32 MapGetMissionId() {
    MapContext* map = MapGet();
    ASSERT(map);
    return map->mapId;
}

float* MapGetRect(float rect[4]) {
    MapContext* map = MapGet();
    ASSERT(map);
    // The caller's array is filled and handed back, so the call can stand directly as an argument.
    MapParamsRect(map->params, rect);
    return rect;
}

void MapGetLoadCamera(Vec3* eye, Vec3* target) {
    MapContext* map = MapGet();
    ASSERT(map);
    *eye    = map->mission.loadEye;
    *target = map->mission.loadTarget;
}

const MapMissionStart* MapMissionGetStart(u32 type, u32 index) {
    MapContext* map = MapGet();
    ASSERT(map);
    // This is the overload that takes the map's mission data, not a call of this function itself.
    return MapMissionGetStart(&map->mission, type, index);
}

u32 MapMissionGetStartCount(u32 type) {
    MapContext* map = MapGet();
    ASSERT(map);
    return MapMissionGetStartCount(&map->mission, type);
}

// Cinematics take the whole terrain budget and stop the props, zones and map sounds.
void MapCinematicBegin() {
    MapContext* map = MapGet();
    if (!map)
        return;
    // A feature's procedures may be unfilled, so each pointer is tested before its call, here and
    // in MapCinematicEnd.
    const MapFeatureProcs& procs = MapGetFeatureProcs();
    map->cinematic               = 1;
    if (procs.terrain.setBudget)
        procs.terrain.setBudget(map->terrain, 1);
    if (procs.props.enableUpdates)
        procs.props.enableUpdates(map->props, false);
    if (procs.zones.enableUpdates)
        procs.zones.enableUpdates(map->zones, false);
    if (procs.sound.setEnabled)
        procs.sound.setEnabled(map->sound, 0, 1);
}

void MapCinematicEnd() {
    MapContext* map = MapGet();
    if (!map)
        return;
    const MapFeatureProcs& procs = MapGetFeatureProcs();
    map->cinematic               = 0;
    if (procs.terrain.setBudget)
        procs.terrain.setBudget(map->terrain, 0);
    // MapCinematicBegin does not stop the terrain's updates, yet they are switched on here in any
    // case, so a stop made earlier by other means ends with the cinematic.
    if (procs.terrain.enableUpdates)
        procs.terrain.enableUpdates(map->terrain, true);
    if (procs.props.enableUpdates)
        procs.props.enableUpdates(map->props, true);
    if (procs.zones.enableUpdates)
        procs.zones.enableUpdates(map->zones, true);
    if (procs.sound.setEnabled)
        procs.sound.setEnabled(map->sound, 1, 1);
}

// ---- Preferences ------------------------------------------------------------------------------

void MapSetPref(u32 pref, u32 value) {
    switch (pref) {
        case MAP_PREF_VIS_DEBUG: s_visDebug = value; break;
        case MAP_PREF_REFLECTIONS:
            s_reflections = value;
            // Kept twice: s_reflections answers MapGetPref, and the terrain preferences get their
            // own copy. The texture quality is held by the terrain preferences alone.
            TrnPrefsSet(pref, value);
            break;
        case MAP_PREF_TEX_QUALITY: TrnPrefsSet(pref, value); break;
        case MAP_PREF_FULL_DETAIL: {
            // Any non-zero value counts as 1: setting 5 after 1 gives on = 1, equal to
            // s_fullDetail, and nothing is sent to the features again.
            const u32 on = value != 0;
            if (on == s_fullDetail)
                break;
            s_fullDetail                 = on;
            const MapFeatureProcs& procs = MapGetFeatureProcs();
            // The zones, props and terrain detail take level 2 for full and 1 for normal, while
            // the fog and the terrain LOD take factors, 1.55 and 10 against 1.
            const u32              level = on ? 2 : 1;
            if (procs.environment.setFogScale)
                procs.environment.setFogScale(on ? MAP_FULL_DETAIL_FOG : 1.0f);
            if (procs.zones.setDetail)
                procs.zones.setDetail(level);
            if (procs.props.setDetail)
                procs.props.setDetail(level);
            TrnSetDetailScale(level);
            if (procs.terrain.setLodScale) {
                MapContext* map = MapGet();
                // Called without a map too, with a null terrain, since the preference is
                // process-wide and may be set before a map is loaded.
                procs.terrain.setLodScale(map ? map->terrain : nullptr, on ? 10.0f : 1.0f);
            }
            ModelForceFullLod(on ? 1 : 0);
            ModelDisableImpostors(on ? 1 : 0);
            break;
        }
        default: break;
    }
}

u32 MapGetPref(u32 pref) {
    switch (pref) {
        case MAP_PREF_VIS_DEBUG: return s_visDebug;
        case MAP_PREF_REFLECTIONS: return s_reflections;
        case MAP_PREF_TEX_QUALITY: return TrnPrefsGet(pref);
    }
    // MAP_PREF_FULL_DETAIL can be set but not read back: it ends here like an unknown preference,
    // with the assert and 0.
    ASSERT_MSG(false, "No valid case for switch variable 'pref'");
    return 0;
}

void MapApplyPrefs() {
    MapContext* map = MapGet();
    // Does nothing without a map or when the terrain feature has no such procedure.
    if (map && MapGetFeatureProcs().terrain.prefsApply)
        MapGetFeatureProcs().terrain.prefsApply(map->terrain);
}

// ---- The sound system's map queries ----------------------------------------------------------

namespace {

// Turns the bool of MapIsCreated into the u32 that the sound system's table holds.
u32 IsCreatedForSound() {
    return MapIsCreated();
}

// Kept beside MapLoad so that whatever loads a map also fills the sound system's table.
struct CMapSoundRegistrar {
    // Runs as the constructor of a static object, normally before main, so SndSetMapProcs must not
    // depend on anything set up later.
    CMapSoundRegistrar() {
        SndMapProcs procs;
        procs.isCreated   = IsCreatedForSound;
        procs.segmentTest = MapSegmentTest;
        SndSetMapProcs(&procs);
    }
} s_mapSoundRegistrar;

}  // namespace
