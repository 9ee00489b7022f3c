// The pregame's test controls: what the backdrop scenes call of the model system, the
// post-processing, the graphics core, the map's water, the random generator and the shared
// character lights, replaced by a
// test; never called by the program.
//
//   PreSceneServices              the table of those calls
//   PreSceneSetServicesForTest    installs a table (null: the real calls)
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Model/Model.h"

// Plain function pointers through which the scenes reach the engine. The real table is initialised
// by position, so a field added or moved here needs the same change there. Callers do not check
// entries for null, so a test table must fill each one its scene uses.
struct PreSceneServices {
    HModel (*modelCreate)(u32 fileId, u32 flags);  // ModelCreate of the id's archive path at the origin
    void (*close)(const void* handle);             // HandleCloseSafe
    // A null list advances the model without collecting it, as FlockStart does to spread the
    // birds' phases.
    void (*modelRender)(HModel model, float seconds, TArray<HGrModel>* list, u32 flags);
    void (*modelPlaySequenceByKey)(HModel model, u32 key, u32 flags);
    // FlockStart starts both outputs at 0 and takes a count of 0 to mean that the key has no
    // sequence.
    void (*modelGetSequenceRange)(HModel model, u32 key, u32* count, u32* first);
    void (*modelGetSequenceInfo)(HModel model, u32 index, ModelSequenceInfo* info);
    void (*modelSetScale)(HModel model, float scale);
    float (*modelGetScale)(HModel model);
    void (*modelSetPosition)(HModel model, const Vec3* position, const Vec3* forward);
    void (*modelGetActionPoints)(HModel model, u32 key, TArray<Vec3>* positions, TArray<Vec3>* directions);
    void (*modelGetCamera)(HModel model, u32 key, Vec3* position, float rotation[4], float* value);
    void (*modelSetBlitTexture)(HModel model, u32 slot, HGrTexture texture);
    // Takes no model: the wind is set once per pass, before the models are rendered.
    void (*modelSetWind)(const Vec3* wind);
    void (*modelViewSet)(const Vec3* eye, const Vec3* direction);
    void (*postProcReset)();
    void (*postProcSetBloom)(float amount, bool on);
    void (*postProcSetTintImmediate)(float amount, const u8 colour[3], float saturation);
    void (*postProcUpdate)(float seconds);
    void (*postProcRender)(const TArray<HGrModel>* scene, const TArray<HGrModel>* surface, bool clear, u32 colour);
    HGrTexture (*postProcGetSurface)(u32 surface);
    // Compared along with the handle, because a remade surface can return under the same handle.
    u32 (*postProcGetSurfaceSerial)();
    HGrLight (*lightCreate)(u32 type, const u8 rgb[3], float intensity);
    HGrLight (*lightCreateInZone)(HGrLightZone zone, u32 type, const u8 rgb[3], float intensity);
    HGrLightZone (*lightZoneCreate)(u32 flags);
    void (*lightSetDirection)(HGrLight light, const Vec3* direction, bool worldSpace);
    void (*lightSetColor)(HGrLight light, const u8 rgb[3], float intensity);
    void (*lightSetDualColor)(HGrLight light, const u8 rgb[3], float intensity);
    void (*setFog)(u32 argb, float start, float end);
    void (*setHaze)(float start, float end);
    u32 (*getMetric)(u32 metric);
    void (*setFrustumArray)(u32 count, const HGrModel* models);
    void (*viewLookAt)(const Vec3* eye, const Vec3* target, const Vec3* up);  // identity, then the look-at
    // Depends on the look-at set last; position (0, 0) is used as the screen centre.
    void (*getRay)(Vec3* out, float x, float y);
    void (*unproject)(Vec3* out, float x, float y, bool far);
    MapWater* (*waterCreate)();
    void (*waterFree)(MapWater* water);
    void (*waterSetPatternTexture)(MapWater* water, const char16_t* path);
    void (*waterSetPerturbationTexture)(MapWater* water, const char16_t* path);
    void (*waterSetMode)(MapWater* water, u32 mode);
    // Returns a reference to the defaults; ParamsOf copies them before putting in a scene's
    // values.
    const MapWaterParams& (*waterGetDefaultParams)();
    // Sets wanted to nonzero to ask for the reflection pass; Reflect sets it to 0 beforehand.
    void (*waterUpdate)(MapWater* water, float seconds, const Vec3* eye, const Vec3* sunDir, const u8 colour[3],
                        const MapWaterParams* params, u32* wanted);
    void (*waterRenderReflection)(MapWater* water, u32 count, const HGrModel* models);
    void (*waterAddModel)(MapWater* water, TArray<HGrModel>* list);
    // Callers reduce the result by remainder, so a fixed value makes a flock repeatable: 25 gives
    // each bird scale 1.0 and a start 25 steps into its flap.
    u32 (*randUnsigned)();
    void (*charLightsAcquire)();
    void (*charLightsRelease)();
    void (*charLightsApply)(u32 count, const HGrModel* models);
};

// Keeps the pointer and does not copy the table, so the table must outlive its use or be replaced
// first, for instance by passing null.
void PreSceneSetServicesForTest(const PreSceneServices* services);
