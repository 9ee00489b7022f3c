// Collision polygons of the map file (the Collision chunk): the client needs them only while it
// converts maps, where the path builder takes their edges.
//
//   CollCreate        an empty set
//   CollImport        parse 0: an empty set without reading; parse 1: reads the chunk body (null if broken)
//   CollFree          null is ignored
//   CollExportEdges   the polygons as edge records and marked points for the path builder
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"

constexpr u32 COLL_MAGIC   = 0xFA9A8550;
constexpr u8  COLL_VERSION = 0;

// Edge record flags.
constexpr u32 COLL_EDGE_LAST     = 0x2;   // the last vertex of its polygon
constexpr u32 COLL_EDGE_MARK_0   = 0xC;   // vertex flag bit 0
constexpr u32 COLL_EDGE_MARK_1   = 0x14;  // vertex flag bit 1
constexpr u16 COLL_EDGE_FIRST_NUMBER = 0x8000;

struct CollVertex {
    float x, y;
    u32   flags;
};

struct CollPolygon {
    u32         index;
    u32         vertexCount;
    CollVertex* first;
    u32         one;  // always 1
};

struct CollSet {
    TArray<CollPolygon*> polygons{64};
    TArray<CollVertex>   vertices{21};
};

struct CollEdge {
    float x, y;
    u32   zero0, zero1;
    u32   flags;
    u16   number;
    u16   zero2;
};
static_assert(sizeof(CollEdge) == 24);

CollSet* CollCreate();
// Parse 1: null when shorter than 9 bytes, with another magic or version, when the polygons run
// past the data or hold more vertices than the declared total.
CollSet* CollImport(u32 byteCount, const void* data, u32 parse);
void     CollFree(CollSet* set);
// Appends one edge per vertex; a marked vertex (flag bit 0 or 1) takes the next number from
// 0x8000 on and adds its point; the vertex after a marked one (across polygons too) adds its
// point first. The last record of each polygon gets COLL_EDGE_LAST.
void CollExportEdges(const CollSet* set, TArray<CollEdge>* edges, TArray<float2>* points);
