// Sight: whether a line, thin or with a radius, between two points of a map is blocked by solid
// scenery, and how far along it the first block lies; kept in the map's `sight` member. The data is
// a 2-D k-d tree of placements, each putting a model's convex solids (sets of planes) into the
// world; placements with a key switch solids tied to a state at run time (a gate that opens).
//
//   Layer      StCreate, StDataImport (Bloated data -> Sight or null), StDestroy
//   Queries    StQuery, StSetState
//   Build      StDataBloat (Stripped -> Bloated: the tree built from the props and their models'
//              solids), StBuild
//   Map core   StInstall: the sight chunk kind's row and the map's sight procedures
//
// Bloated data (little-endian, unaligned; records as in MsChunk.h): u32 ST_DATA_SIGNATURE, u32
// version 2; tag 0 the node bytes (per node u32 child 0, u32 child 1 (byte offsets, 0 none), f32
// split, u32 n, n u32 placement indexes; the root at 0, the axis x at the root and alternating);
// tag 1 placements of ST_PLACEMENT_BYTES (u32 model offset, 3 rows {a, b, c, t} of the world-to-
// model transform, i32 key or -1); tag 2 the model bytes (a model: u32 solid count s, s u32 solid
// offsets; a solid: u32 flags, u32 plane count p, p planes {nx, ny, nz, d}, inside when
// n.x + d <= 0); tag 255. The data comes from map files: the import checks the whole tree first
// (every node inside the node bytes and referenced once, children after their parents, placement
// indexes below the count, models, solids and planes inside the model bytes) and fails with an
// Error line otherwise, so queries never read outside it. Thin queries walk a compact copy of the
// tree with a world box per listed placement (StWalk.cpp) and answer as the walk over the node
// bytes does. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/MathVec.h"

constexpr u32 ST_DATA_SIGNATURE   = 0x53474854;
constexpr u32 ST_DATA_VERSION     = 2;
constexpr u32 ST_PLACEMENT_BYTES  = 56;
constexpr u32 ST_SOLID_STATE_1    = 0x1;  // the solid exists only in placement state 1
constexpr u32 ST_SOLID_STATE_2    = 0x2;  // only in state 2
constexpr u32 ST_SOLID_CLASSES    = 0xC;  // the blocking classes a query mask selects
constexpr u32 ST_MASK_DEFAULT     = 8;    // what mask 0 means

struct StPlacement {
    u32 model;         // byte offset in the model bytes
    f32 rows[3][4];    // model coordinate = a x + b y + c z + t
    i32 key;           // -1 none
};
static_assert(sizeof(StPlacement) == ST_PLACEMENT_BYTES, "56-byte placement");

struct StKeyNode : THashKeyVal<u32> {
    u32                  placement = 0;
    THashLink<StKeyNode> hashLink;
};

// The tree's compact copy that thin queries walk, made at import (StWalk.cpp), in 32-bit words:
// the nodes depth first, each followed by its entries and then by its low child. A node: the word
// offset of its high child (0 none), the split (f32 bits), the entry count with ST_WALK_LOW_CHILD
// set when a low child follows. An entry: the listed placement's world box in 16-bit steps of the
// sight's box frame (low x, y, z, high x, y, z; every point where a thin segment can hit its
// solids lies inside, the solid test's rounding included), then the placement index with
// ST_WALK_UNBOUNDED when no box can be said and the blocking classes of its model's solids (4 and
// 8) shifted into its top two bits. A wide node (ST_WALK_WIDE in the count word) stands for an
// empty node and its two children, all without entries: the low child's split, the node's split,
// the flag, the high child's split, then the offsets of the four grandchildren (low-low,
// low-high, high-low, high-high; 0 none), which split on the wide node's own axis.
constexpr u32 ST_WALK_NODE_WORDS  = 3;
constexpr u32 ST_WALK_ENTRY_WORDS = 4;
constexpr u32 ST_WALK_LOW_CHILD   = 0x80000000u;
constexpr u32 ST_WALK_UNBOUNDED   = 0x20000000u;
constexpr u32 ST_WALK_WIDE        = 0x40000000u;
constexpr u32 ST_WALK_WIDE_WORDS  = 8;

struct Sight {
    Sight();
    ~Sight();
    TArray<u8>                         nodes{256};
    TArray<StPlacement>                placements{64};
    TArray<u8>                         models{256};
    THash<StKeyNode, THashKeyVal<u32>> keyHash;
    TArray<StKeyNode*>                 keyNodes{16};
    TArray<u32>                        stamps{64};  // the query that last tested the placement's solids
    TArray<u32>                        states{64};
    u32                                queryCounter = 0;
    TArray<u32>                        walk{4096};  // empty: thin queries walk the node bytes
    f32                                walkReach = 0;  // a query's rounding margin per unit of its coordinates
    f32                                walkBase[3] = {}, walkStep[3] = {};  // the box frame: base + step * n
};

Sight* StCreate();                                      // empty: every query answers not blocked
Sight* StDataImport(u32 dataBytes, const void* data);  // null on damaged data
void   StDestroy(Sight* sight);                         // null ignored
void   StSetState(Sight* sight, u32 key, u32 state);    // a key no placement carries changes nothing
// The segment start..end, thin (radius 0) or thick; mask selects classes 4 and 8 (0 means 8).
// True when blocked, with fraction the first block along the segment (1 when not blocked).
bool StQuery(Sight* sight, const Vec3* start, const Vec3* end, u32 mask, f32* fraction, f32 radius);
struct Props;
// The three byte arrays of the Bloated data from the props (null: none) and the zone placements
// (not gathered yet), over the map rectangle; solids come from the model files' collision data.
void StBuild(Props* props, void* zones, const f32 mapRect[4], TArray<u8>* nodeBytes, TArray<u8>* placementBytes,
             TArray<u8>* modelBytes);
// Writes the Bloated data of Stripped data (header and end) to buffer; false on damaged data.
bool StDataBloat(const f32 mapRect[4], u32 dataBytes, const void* data, Props* props, void* zones, TArray<u8>* buffer);
void StInstall();
