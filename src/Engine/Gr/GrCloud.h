// Particle clouds: smoke, sparks, splashes, dust and magic effects of models. Emitters spawn
// particles at a fixed period along the path the emitter moved during the frame; particles move
// under force, constant acceleration and drag, may collide with planes, age and die; the cloud is
// drawn as camera-facing (or flat) textured, coloured quads or triangles through the
// dynamic-geometry interface (GrDynamic.h).
//
//   GR_CLOUD_*                flags, emitter shapes and obstacle types
//   GrCloudCreate, GrCloudAddEmitter, GrCloudSetEmitterModel, GrCloudSetEmitterTransform,
//   GrCloudSetColorRamp, GrCloudSetScaleRamp, GrCloudSetTextureSheet, GrCloudSetObstacles,
//   GrCloudSetEmitterGroups, GrCloudUpdate, GrCloudStopEmitters, GrCloudGetTimeLeft
//
// Randomness comes from OsRand in a fixed order of draws. Game thread only. A cloud handle is a
// dynamic-geometry handle (key 'grgm'); HandleClose drops it.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"

HANDLE_DECLARE(HGrCloud);

constexpr u32 GR_CLOUD_QUAD_GEOMETRY = 0x1;  // quads instead of triangles
constexpr u32 GR_CLOUD_FLAT          = 0x2;  // flat quads in the cloud's XY plane (implies quads)

constexpr u32 GR_CLOUD_RING   = 0;  // a point on a ring in the plane of the emitter's rows 0 and 1
constexpr u32 GR_CLOUD_LINE   = 1;  // a point along row 0
constexpr u32 GR_CLOUD_MODEL  = 2;  // a vertex of the emitter's model, pushed out on its normal's side
constexpr u32 GR_CLOUD_RECT   = 3;  // a point in a rectangle of rows 0 and 1
constexpr u32 GR_CLOUD_SPHERE = 4;  // a random vector of the radius range

constexpr u32 GR_CLOUD_OBSTACLE_BOUNCE = 0;
constexpr u32 GR_CLOUD_OBSTACLE_DAMP   = 1;
constexpr u32 GR_CLOUD_OBSTACLE_STICK  = 2;
constexpr u32 GR_CLOUD_OBSTACLE_KILL   = 3;

// A cloud in one vertex group following modelGroup: particles of size `size` live lifetime[0] ..
// lifetime[1] seconds (lifetime[0] > 0) under force / mass + acceleration with drag per second.
// The rebirth settings are kept, unused. Asserts "PropIsInteractive()".
HGrCloud GrCloudCreate(u32 modelGroup, float size, const Vec3* force, const Vec3* acceleration, float drag,
                       const float lifetime[2], float rebirthProbability, HGrCloud rebirthCloud, u32 flags);
// An emitter spawning every period seconds; each [2] is a {min, max} range. Returns its index.
u32  GrCloudAddEmitter(HGrCloud cloud, float period, u32 shape, const float radius[2], const Vec3* velocity,
                       const float inherit[2], const float normal[2], const float random[2], const float mass[2]);
// The model whose submodel vertices are spawn points of a GR_CLOUD_MODEL emitter (null: none).
void GrCloudSetEmitterModel(HGrCloud cloud, u32 emitter, HGrModel model, u32 submodelCount, const u32* submodels);
void GrCloudSetEmitterTransform(HGrCloud cloud, u32 emitter);  // the world stack's top
// Ramps over particle age, resampled at up to 60 a second of the longest life (at most 256).
void GrCloudSetColorRamp(HGrCloud cloud, u32 rampKeyCount, const float* rampTime, const u32* rampColor);
void GrCloudSetScaleRamp(HGrCloud cloud, u32 rampKeyCount, const float* rampTime, const float* rampScale);
// Texture-sheet animation (implies quads); a sheet of 0 columns, rows or frames is ignored with
// an Error line.
void GrCloudSetTextureSheet(HGrCloud cloud, u32 columns, u32 rows, u32 firstFrame, u32 frameCount,
                            float framesPerSecond);
// Replaces the collision planes: plane (a, b, c, d) with the free side a x + b y + c z + d > 0.
void GrCloudSetObstacles(HGrCloud cloud, u32 count, const float (*plane)[4], const u32* type, const float* friction);
// The collision planes of a model file's emitter system as the file lays them out: a plane and a
// friction a record, with the obstacle types beside them; replaces the planes as above.
struct GrCloudObstacleRec {
    float plane[4];
    float friction;
};
static_assert(sizeof(GrCloudObstacleRec) == 20);
void GrCloudSetEmitterGroups(HGrCloud cloud, u32 count, const GrCloudObstacleRec* records, const u32* types);
// Advances by dt: particles move, then the active emitters (emitterActive[i] nonzero) spawn, up
// to 16,384 particles in the cloud (the quads' vertices take 16-bit indices).
// `reserved` is not read. Returns whether particles exist.
bool GrCloudUpdate(HGrCloud cloud, float dt, const void* reserved, u32 emitterCount, const u32* emitterActive);
// Ends spawning; returns the longest remaining life of the particles (0 when none).
float GrCloudStopEmitters(HGrCloud cloud);
// The longest remaining life of the particles (0 when none); the emitters keep spawning.
float GrCloudGetTimeLeft(HGrCloud cloud);
