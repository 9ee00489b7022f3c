// Model impostors: distant models drawn as a quad showing a picture of the model taken from one
// of eight directions around it. The pictures are rendered at run time into rectangles of 14
// shared render-target sheets of 256 x 256, one set of eight per (geometry, skeleton, facing
// octant, flag) shared by every instance that faces the same way, captured lazily for the angle
// seen and recycled by use when the sheets run full. Model and impostor cross-fade over 1.5 s of
// model time (private to the model module; game thread only).
//
//   Manager     MdlImpostorInit, MdlImpostorShutdown, ModelImpostorsAvailable, MdlImpostorTick,
//               MdlImpostorOnReset
//   Impostors   MdlImpostorCreate, MdlImpostorDestroy, MdlImpostorMove, MdlImpostorUpdate,
//               MdlImpostorGetBlend, MdlImpostorGetModel, MdlImpostorSetTransform, MdlImpostorSetAlpha
//   Helpers     MdlImpostorOctant, MdlImpostorCameraDirection, MdlImpostorTargetSize
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/ModelFile.h"

constexpr u32   MODEL_IMPOSTOR_ANGLES     = 8;
constexpr u32   MDL_IMPOSTOR_SHEETS       = 14;
constexpr u32   MDL_IMPOSTOR_SHEET_SIZE   = 256;
constexpr i32   MDL_IMPOSTOR_FULL_BLEND   = 150000;
constexpr i32   MDL_IMPOSTOR_UPDATE_UNITS = 50000;
constexpr float MDL_IMPOSTOR_ELEVATION    = 0.9659258f;  // cos 15 degrees
constexpr float MDL_IMPOSTOR_REF_HEIGHT   = 76.0f;
constexpr float MDL_IMPOSTOR_CAM_HEIGHT   = 205.4f;
constexpr float MDL_IMPOSTOR_INSET        = 0.006f;
constexpr u32   MDL_IMPOSTOR_CAPTURE_SEQ  = 0x8985FC36;
constexpr u32   MDL_IMPOSTOR_ONLY_BEYOND  = 0x1;  // MdlImpostorUpdate: nothing below the distance
constexpr u32   MDL_IMPOSTOR_NO_FADING    = 0x2;

// Octant 0..7 of a horizontal direction.
u32  MdlImpostorOctant(float x, float y);
// The horizontal direction (cos t, sin t) of the camera of angle i, t = -22.5 - 45 i degrees.
void MdlImpostorCameraDirection(u32 angle, float out[2]);
// The picture size of a model of bounds radius r and height h: 32 x 32 for r <= 45 and h <= 90,
// else 64 x 64 halved in height when r > 2h, in width when h > 4r.
void MdlImpostorTargetSize(float radius, float height, u32 dims[2]);

void MdlImpostorInit();      // 14 sheets when the device has render targets
void MdlImpostorShutdown();  // every target, quad, sheet and the white material closed
u32  ModelImpostorsAvailable();
void MdlImpostorTick(i32 now);
void MdlImpostorOnReset();

// 0 (no impostor, with an Error line) when the skeleton's bounds and impostor distance frame no
// picture the graphics core can take (not finite, or vast).
u32  MdlImpostorCreate(ModelGeometry* geom, ModelSkeleton* skel, const Vec3* position, const Vec3* facing,
                       const Vec3* up, u32 angles, u32 flag);
u32  MdlImpostorDestroy(u32 id);
void MdlImpostorMove(u32 id, const Vec3* position, const Vec3* facing, u32 flags, const Vec3* up);
// Whether the impostor is to be drawn for a camera at eye; *inUse is set when the impostor
// takes part (also while it fades out).
u32  MdlImpostorUpdate(u32 id, const float eye[3], float distSq, i32 now, u32 flags, u32* inUse);
i32  MdlImpostorGetBlend(u32 id);
HGrModel MdlImpostorGetModel(u32 id);
void MdlImpostorSetTransform(u32 id, const float rows[3][4], const float view[3], float scale);
// Splits opacity between the quad and the model (*modelAlpha); 1 when the model need not be drawn.
u32  MdlImpostorSetAlpha(u32 id, float opacity, u32* modelAlpha);

// ---- Tests --------------------------------------------------------------------------------------
struct MdlImpostorInfo {
    u32   targetSet;  // its set's index
    u32   octant;     // the set's facing octant
    float tilt[2][4];
    float viewRect[4], depth;
    u32   dims[2];    // picture size
    u32   captures;   // captures in the current interval
    u32   targets;    // targets holding a rectangle, over all sets
    u32   freeSheets, fullSheets;
};
void MdlImpostorInfoForTest(u32 id, MdlImpostorInfo* out);
// Target `angle` of the impostor's set: available, its texture rectangle and material.
u32  MdlImpostorTargetForTest(u32 id, u32 angle, float rect[4], HGrMaterial* mtl);
// Target sets the manager can add before its table moves: the places freed and the spare room.
u32  MdlImpostorSetRoomForTest();
