// The map of a property context (slot PROP_SLOT_MAP) and its life cycle, preferences and the
// queries the game makes of it.
//
//   Life cycle    MapLoad, MapOpen, MapRebloat, MapRebloatData, MapConvertTerrainTexture,
//                 MapUnload, MapIsCreated, MapGet
//   Map facts     MapSetMissionId, MapGetMissionId, MapGetRect, MapGetLoadCamera,
//                 MapMissionGetStart, MapMissionGetStartCount, MapCinematicBegin, MapCinematicEnd
//   Preferences   MapSetPref, MapGetPref, MapApplyPrefs
//   Altitude      MapQueryAltitude, MapGetAltitude
//
// A map that fails to load is re-made once from the stripped stream of its archive file; when
// that fails too the 6144 x 6144 default map takes its place. Game thread only, except
// MapRebloatData (the downloader's thread).
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Services/AgentPoint.h"
#include "Engine/Map/Terrain/TrnPrefs.h"  // MAP_PREF_REFLECTIONS, MAP_PREF_TEX_QUALITY and their ranges

constexpr u32 MAP_PREF_VIS_DEBUG   = 0;
constexpr u32 MAP_PREF_FULL_DETAIL = 3;

// ---- Life cycle -------------------------------------------------------------------------------
// Loads the client map (name "(null)": the default map without the archive), else the default
// map; the previous map goes after the new one exists. True when a map is in the slot.
bool MapLoad(const char16_t* filename, u32 loadOption, MsProgressCallback callback, void* userData);
// The map of a file name (archive file-id path or disk path), re-made once from stream 0 when
// stream 1 does not load; with a buffer holding data only that buffer is loaded, and a loaded
// file's bytes are copied into it. Null on failure.
MapContext* MapOpen(const char16_t* filename, u32 mapType, u32 loadOption, TArray<u8>* buffer, MsProgress* progress);
// Converts a stripped map to the bloated stage and writes it as stream 1 of the archive file.
bool MapRebloat(u32 fileId, u32 mapType, u32 dataBytes, const void* data, TArray<u8>* out, MsProgress* progress);
// The downloader's entry (its own thread): MapRebloat of the client type; out may be null.
bool MapRebloatData(u32 fileId, u32 dataBytes, const void* data, TArray<u8>* out, MsProgressCallback callback,
                    void* userData);
// The terrain texture file for the downloader; 0 until the terrain's texture chunks exist.
bool MapConvertTerrainTexture(u32 dataBytes, const void* data, TArray<u8>* out);
void MapUnload();       // sounds fade over 500 ms; the map goes
bool MapIsCreated();
MapContext* MapGet();   // the context's map or null

// ---- Map facts --------------------------------------------------------------------------------
void   MapSetMissionId(u32 id);
u32    MapGetMissionId();
float* MapGetRect(float rect[4]);                   // x0, y0, x1, y1
void   MapGetLoadCamera(Vec3* eye, Vec3* target);   // asserts "map"
const MapMissionStart* MapMissionGetStart(u32 type, u32 index);
u32                    MapMissionGetStartCount(u32 type);
void   MapCinematicBegin();                         // nothing without a map
void   MapCinematicEnd();

// ---- Preferences (process-wide) ----------------------------------------------------------------
void MapSetPref(u32 pref, u32 value);  // unknown preferences do nothing
u32  MapGetPref(u32 pref);             // 0, 1, 2; others assert
void MapApplyPrefs();

// ---- Altitude ---------------------------------------------------------------------------------
// The altitude (z, up is negative) of a map point; a point outside the map rectangle is logged
// and clamped inside by up to a unit. False when nothing was found (altitude 0).
bool  MapQueryAltitude(const AgentPoint* point, float radius, float* altitude, Vec3* normal);
float MapGetAltitude(const AgentPoint* point, float radius);
