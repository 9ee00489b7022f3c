// The path-engine wrapper: a map that carries a path-engine mesh (chunk kind 22) gets a PeObject
// that hands the mesh to an outside path engine and answers the map's altitude, straight-walk and
// path questions from it while a mesh is loaded.
//
//   PeCreate, PeCreateFromMesh, PeDestroy   the object (the chunk kind's create, load, destroy)
//   PeLoadMesh, PeIsLoaded                  the mesh
//   PeQueryAltitude, PeWalk, PeFindPath     the map's questions (only while PeIsLoaded)
//   PeInstall                               the chunk kind's row and the map's procedures
//
// No path engine exists for this platform: the library layer (PeLibrary.cpp) reports it
// unavailable, so every object is made without an engine, a mesh load answers true without a
// mesh and PeIsLoaded stays false: maps with a path-engine mesh keep using the trapezoid path
// data. The wrapper's own code works against the engine's roles (PeEngine.h); tests give it an
// engine of their own (PeTest.h). Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Map/PathEngine/PeEngine.h"
#include "Engine/Map/Services/AgentPoint.h"

constexpr i32 PE_POINT_HEIGHT = 50000;  // the height value given with every point
constexpr u32 PE_SHAPE_VERTICES = 6;

struct PeObject {
    IPeEngine*       engine       = nullptr;
    IPeMesh*         mesh         = nullptr;
    IPeShape*        shape        = nullptr;
    IPeErrorHandler* errorHandler = nullptr;
    void*            module       = nullptr;
    PeEntryProc      entry        = nullptr;
};

PeObject* PeCreate();
PeObject* PeCreateFromMesh(const void* data, u32 bytes);  // null when the engine refuses the mesh
void      PeDestroy(PeObject* object);
bool      PeLoadMesh(PeObject* object, const void* data, u32 bytes);
bool      PeIsLoaded(const PeObject* object);
bool      PeQueryAltitude(PeObject* object, const AgentPoint* point, f32* height);
void      PeWalk(PeObject* object, const AgentPoint* start, const float2* direction, u32 singleStep, u32 maxCount,
                 u32* count, AgentPoint* points);
void      PeFindPath(PeObject* object, const AgentPoint* start, const AgentPoint* end, u32 smooth, u32 maxCount,
                     u32* count, AgentPoint* points);
i32       PeNear(f32 value);  // nearest integer, halves away from zero

void PeInstall();

// The library layer: the engine's library and its entry (ordinal 1), or null when there is none.
void*       PeLibraryOpen();
PeEntryProc PeLibraryEntry(void* module);
void        PeLibraryClose(void* module);
