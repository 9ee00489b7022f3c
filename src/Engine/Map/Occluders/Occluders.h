// Occluders: large invisible quads of a map (walls of buildings, cliffs) behind which nothing needs
// to be drawn, kept in the map's `occluders` member in a tree of bounding spheres; each frame the
// occluders near the camera go to the graphics core, which culls with five planes per quad.
//
//   Layer      OccludersCreate, OccludersImport (chunk data -> Occluders or null), OccludersDestroy
//   Contents   OccludersAdd, OccludersCount
//   Frame      OccludersFind (the occluders within OCCLUDERS_RANGE of the eye, their corners),
//              OccludersGetRenderHandles, OccludersRenderToggle
//   Map core   OccludersInstall: the occluders chunk kind's row and the occluders' procedures
//
// Chunk data (little-endian, unaligned; Stripped record framing of MsChunk.h): the bytes "BCUF",
// u32 version 1; tag 0 {u16 count; per occluder u8 point count n, u32 id, n x (f32 x, y, z)};
// tag 255. The data comes from downloaded map files: short data, a wrong magic or version and a
// missing end fail the import with an Error line; an occluder of other than four corners (the
// culling reads four) is skipped with an Error line. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"

constexpr u32 OCCLUDERS_VERSION = 1;
constexpr u32 OCCLUDERS_CORNERS = 4;
constexpr f32 OCCLUDERS_RANGE   = 20000.0f;

struct Occluder {
    u32          id = 0;
    TArray<Vec3> points{21};
    Vec3         centre{};
    HGrModel     render = nullptr;  // closed with the occluder
};

// A node of the sphere tree: two occluders and, on each side, the subtree of those nearer to that
// side's occluder with the radius that bounds it around that occluder's centre.
struct OccluderNode {
    Occluder*     m_planes[2]  = {};
    f32           radius[2]    = {};
    OccluderNode* children[2]  = {};
    Vec3          centre[2]    = {};  // the centres of m_planes, kept here for the search
};

// The search's copy of the tree: every node's sides depth first, each followed by its subtree, so
// that the search reads it front to back and skips a subtree out of reach in one step. What every
// visit reads is packed in 16 bytes; where a skip goes and the occluder lie beside it.
struct alignas(16) OccluderSide {
    Vec3 centre{};    // the side's occluder's centre
    f32  reach2 = 0;  // the subtree is searched when the eye lies within this squared distance
};
static_assert(sizeof(OccluderSide) == 16);

struct Occluders {
    TArray<Occluder*>    occluders{64};
    OccluderNode         tree;
    u32                  dirty  = 1;
    u32                  render = 0;
    TArray<Vec3>         found{64};    // the last OccludersFind's corners, for the map's culling
    TArray<OccluderSide>    sides{1024};          // the tree as the search reads it, made with it
    TArray<u32>             sideNext{1024};       // per side: the side after its subtree
    TArray<const Occluder*> sideOccluders{1024};  // per side: its occluder
    TArray<u32>             inRange{1024};        // the search's sides in range
};

Occluders* OccludersCreate();
Occluders* OccludersImport(u32 dataBytes, const void* data);  // null on damaged data
void       OccludersDestroy(Occluders* occluders);
u32        OccludersAdd(Occluders* occluders, const TArray<Vec3>& points, u32 id);  // the new index
u32        OccludersCount(const Occluders* occluders);
// Appends the corners of every occluder within OCCLUDERS_RANGE of eye (an occluder exactly there
// included), occluder by occluder in the tree's order; count receives how many were found.
void OccludersFind(Occluders* occluders, const Vec3* eye, TArray<Vec3>* points, u32* count);
void OccludersGetRenderHandles(Occluders* occluders, TArray<HGrModel>* handles);  // only with render set
void OccludersRenderToggle();  // logs that occluder rendering is not available
void OccludersInstall();
