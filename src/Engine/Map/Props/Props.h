// Props: the placed models of a map (buildings, rocks, trees, fences), kept in the map's `props`
// member.
//
//   Context     PrCreate, PrDestroy, PrSetDetail, PrEnableOcclusionFade, PrGetCount, PrGetName,
//               PrGetModel, PrFindByKey
//   Changes     PrUpdateTexture, PrPlaySequence, PrSetColor, PrSetPaint, PrCycleVisMode
//   Queries     PrQueryAltitude, PrIntersectBounds, PrIntersectModels, PrIntersectLine,
//               PrGetPropList, PrGetCollisionData, PrGetGroups
//   Data        PrDataImport (Bloated -> Props or null), PrDataBloat (Stripped -> Bloated)
//   Frame       PrUpdateVisible (the visible and reflection lists), PrRender (models, animation,
//               occlusion fade)
//   Map core    PrInstall: the props chunk kind's row and the props' procedures of the feature table
//
// Layer data (little-endian, unaligned; records framed as in MsChunk.h). Both stages open with
// u32 PR_DATA_SIGNATURE and a version byte (17 or 18). Bloated: tag 0 {u16 count; per prop a
// 48-byte PrBloatedProp and its n outline vertices {f32 x, f32 y}}; tag 1 {u32 count; 24-byte
// PrCollisionPoint}; tag 2 {u32 count; u16 prop index per collision group}; tag 3 {u32 count;
// portal points {f32 x, f32 y}}; tag 4 {u16 count; {u16 key, u16 prop index}}; optional tag 6
// {u8 0, u16 count; {u16 prop index, u16 name index}}; tag 255. Stripped: the same tags 0, 4, 6
// and 255 without lengths, tag 0 holding 20-byte PrStrippedProp records with n {i16 dx, i16 dy}
// outline offsets; the bloat computes records 1 to 3 from the models' collision data.
//
// Layer data comes from downloaded map files: nothing in it asserts. Short data, a bad header, a
// name index past the names, a key or texture-name record naming no prop, a position, vector,
// scale or radius that is no finite number (or a scale outside (0, 10000)) and a non-zero
// reserved byte fail the import (null) or the bloat (false) with an Error line, and so do outlines
// and models that could give more than PR_COLLISION_POINTS_MAX collision points. The bloat keeps
// its state per call and reads the model files' collision containers only, so it may run on any
// thread; everything else is game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/MapFeatures.h"
#include "Engine/Map/Services/MsProgress.h"
#include "Engine/Model/Model.h"

struct Props;

constexpr u32 PR_DATA_SIGNATURE  = 0x39583392;
constexpr u32 PR_DATA_VERSION    = 17;  // the version the bloat writes; 17 and 18 are read
constexpr u32 PR_VIS_MODES       = 7;   // debug view modes 0..6
constexpr f32 PR_DEFAULT_RADIUS  = 200.0f;
constexpr f32 PR_MAX_DISTANCE    = 21504.0f;  // per detail level
constexpr f32 PR_MAX_DISTANCE_CAP = 36864.0f;
// The partition files a prop in every cell its circle covers: the props of a map may take at most
// PARTITION_FILINGS_MAX filings together (264 props over the whole of the largest map).
constexpr u32 PR_PARTITION_TILES = 16;  // tiles per partition cell (1536 units)
constexpr u32 PR_PARTITION_LEVEL = 3;   // the visibility level of a partition cell
// The bloat adds every prop's model collision vertices: a layer whose outlines and models could
// give more points than this fails (8,388,608 points, 192 MiB of Bloated data).
constexpr u32 PR_COLLISION_POINTS_MAX = 1u << 23;

// Prop flags (the low byte of the data; bit 4 is added by the import).
constexpr u32 PR_FLAG_VIS_MARK     = 0x01;  // debug view marker; no model collision in the bloat
constexpr u32 PR_FLAG_NEVER_CULLED = 0x02;
constexpr u32 PR_FLAG_KEY_KEEPS    = 0x04;  // a key leaves bit 4 clear
constexpr u32 PR_FLAG_FULL_LIGHT   = 0x08;  // model flag 0x40
constexpr u32 PR_FLAG_KEYED        = 0x10;
constexpr u32 PR_FLAG_MAP_TEXTURE  = 0x20;  // blit slot 4: the map's cube texture at the prop
constexpr u32 PR_FLAG_REFLECTIVE   = 0x40;  // blit slot 5: the environment surface
constexpr u32 PR_FLAG_VIS_MARK2    = 0x80;

// A Bloated prop record in memory; PrBloatedPropRead and PrBloatedPropWrite move it from and to its
// 48 bytes: u16 name index, position, up, forward (3 x f32 each), f32 scale, f32 radius (0: the
// model's), u8 flags, u8 outline vertex count.
struct PrBloatedProp {
    u16  nameIndex;
    Vec3 position;
    Vec3 up;
    Vec3 forward;
    f32  scale;
    f32  radius;
    u8   flags;
    u8   outlineCount;
};
constexpr u32 PR_BLOATED_PROP_BYTES  = 48;
constexpr u32 PR_BLOATED_RADIUS_AT   = 42;  // offset of the radius field
void PrBloatedPropRead(const u8* bytes, PrBloatedProp* record);
void PrBloatedPropWrite(const PrBloatedProp& record, u8* bytes);

// A Stripped prop record's 20 bytes: u16 name index, position (3 x f32), angles a0 (pitch), a1
// (roll), a2 (heading) in 1/256 turns, scale code, flags, outline vertex count.
struct PrStrippedProp {
    u16  nameIndex;
    Vec3 position;
    u8   angles[3];
    u8   scaleCode;
    u8   flags;
    u8   outlineCount;
};
constexpr u32 PR_STRIPPED_PROP_BYTES = 20;
void PrStrippedPropRead(const u8* bytes, PrStrippedProp* record);

// A point of the collision outlines the path builder reads.
struct PrCollisionPoint {
    f32 x, y, z;
    u32 group;        // 0 outline points and ungrouped model vertices, else a map-wide group
    u32 flags;        // the model vertex's flags; 2 ends a polygon, 4 a portal point
    u16 portal;       // map-wide portal number (0 none)
    u16 otherGroup;   // the group on the portal's other side (0 none)
};
static_assert(sizeof(PrCollisionPoint) == 24, "24-byte collision point");

// A model file's collision vertex as its collision container holds it (model space).
struct PrModelVertex {
    u8  group;
    u8  flags;
    u8  portal;
    u8  otherGroup;
    f32 x, y, z;
};
static_assert(sizeof(PrModelVertex) == 16, "16-byte model collision vertex");

constexpr u32 PR_VERTEX_NO_SIMPLIFY = 0x01;
constexpr u32 PR_VERTEX_END         = 0x02;  // last vertex of a polygon
constexpr u32 PR_POINT_PORTAL       = 0x04;

// What PrGetPropList hands the sight builder.
struct PrPropDesc {
    const char16_t* fileName;
    Vec3            position;
    Vec3            forward;
    Vec3            up;
    f32             scale;
    u32             key;  // 0xFFFFFFFF without a key
    u32             flags;
    u32             index;
};

using PrPaintProc = MapPropPaintProc;

// ---- Context and queries ------------------------------------------------------------------------
Props* PrCreate(const f32 mapRect[4]);  // an empty context over the map rectangle
void   PrDestroy(Props* props);         // every prop, model, record and array
void   PrSetDetail(u32 level);          // process-wide, for contexts created later (0 counts as 1)
u32    PrGetDetail();
void   PrEnableOcclusionFade(Props* props, bool enabled);
u32    PrGetCount(Props* props);
const char16_t* PrGetName(Props* props, u32 index);  // the model file, or null before its model exists
HModel PrGetModel(Props* props, u32 index);          // a duplicate the caller closes, or null
i32    PrFindByKey(Props* props, u32 key);           // prop index, or -1
void   PrUpdateTexture(Props* props, u32 index, u32 slot);  // source pixels back; slot 1 or 2 forgets the colour
void   PrPlaySequence(Props* props, u32 index, u32 key, u32 flags);
void   PrSetColor(Props* props, u32 index, const f32 values[5]);  // brightness, contrast, hue, saturation, value
void   PrSetPaint(Props* props, u32 index, u32 value, PrPaintProc procedure);
void   PrCycleVisMode(Props* props);  // 0, 1, ..., 6, 0
u32    PrGetVisMode(Props* props);
// The altitude of the prop's surface layer (0-based) under point within maximum; an index past
// the props answers as a missing prop (0, altitude 0) with an Error line.
u32 PrQueryAltitude(Props* props, u32 index, u32 layer, const Vec3* point, f32 maximum, f32* altitude);
// The segment origin + direction x dist against the prop's bounding cylinder: 1 with the 2-D
// entry distance in dist; dist below 0.1 gives 0. An index past the props gives 0 (Error line).
u32 PrIntersectBounds(Props* props, u32 index, const Vec3* origin, const Vec3* direction, f32* dist);
// The ray against the graphics models the prop drew this frame; 0 when it drew none (or the
// index is past the props, Error line).
u32 PrIntersectModels(Props* props, u32 index, const Vec3* origin, const Vec3* direction, f32* dist);
// The nearest collision layer (1-based) of a visible prop along the ray; dist in/out.
bool PrIntersectLine(Props* props, const Vec3* origin, const Vec3* direction, f32* dist, u32* propIndex,
                     u32* propLayer);
void PrGetPropList(Props* props, TArray<PrPropDesc>* list);
// The collision points and portal points kept by an import right after a bloat (else none).
void PrGetCollisionData(Props* props, TArray<PrCollisionPoint>* collisionPoints, TArray<float2>* portalPoints);
const u16* PrGetGroups(Props* props, u32* count);  // prop index by collision group

// ---- Data -------------------------------------------------------------------------------------------
// names: the map's dependency-name list (zero-terminated strings ended by an empty one), or null
// for data that names nothing. keepBuildData: keep records 1 to 3 for the path builder.
Props* PrDataImport(const f32 mapRect[4], u32 dataBytes, const void* data, const char16_t* names, u32 keepBuildData);
// Appends the Bloated form of Stripped data to buffer; false on damaged data (the caller drops
// what was appended). progress (optional) gets the bloat's steps.
bool PrDataBloat(u32 dataBytes, const void* data, const char16_t* names, MsProgress* progress, TArray<u8>* buffer);

// ---- Frame --------------------------------------------------------------------------------------------
// The visible list (main view) and the reflection list from the partition cells near the camera
// that the map's visibility rows show, plus the never-culled props.
void PrUpdateVisible(Props* props, const Vec3* camera, const Vec3* target, f32 viewDistance);
// reflection 0: the visible list into models (reflective props also into reflectionModels, when
// given), with animation and fades; else the reflection list into models. frameId: the caller's
// frame number (a prop animates once per frame id).
void PrRender(Props* props, u32 reflection, f32 dt, u32 frameId, TArray<HGrModel>* models,
              TArray<HGrModel>* reflectionModels);

// ---- Map core -------------------------------------------------------------------------------------------
void PrInstall();  // the props chunk kind's row and the props group of the map's feature table
