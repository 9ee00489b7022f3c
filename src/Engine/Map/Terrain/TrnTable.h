// The fixed numberings of a chunk's level of detail, built once before any terrain exists.
//
// Quadtree nodes (0..1364): node 0 is the whole 32-tile box; the children of n are 4n + 1 ..
// 4n + 4 (north-west, north-east, south-west, south-east), the parent of c > 0 is (c - 1) / 4.
// Nodes 0..340 can be split; nodes 341..1364 are single tiles.
//
// Triangle tree of a box (0..4093, for the 32-tile template): triangles 0 and 1 halve the box
// along its south-west to north-east diagonal; the children of s are 2s + 2 and 2s + 3; level l
// (0..10) holds 2^(l + 1) triangles. A triangle is (apex, hypotenuse end, hypotenuse end); the
// children of (a, b, c) with hypotenuse midpoint m are (m, c, a) and (m, a, b). A box of t tiles
// uses the triangles below 4 t^2 - 2 with template coordinates shifted right by 5 - log2 t.
//
// Template vertices (0..1088): the points of the 33 x 33 grid, numbered in the order the
// bisection first reaches them, so coarse vertices have small ids; the vertex map is the inverse
// and numbers the vertices of a chunk's level-of-detail vertex buffer.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 TRN_NODE_COUNT       = 1365;
constexpr u32 TRN_SPLIT_NODE_COUNT = 341;   // (4^5 - 1) / 3
constexpr u32 TRN_TRI_COUNT        = 4094;
constexpr u32 TRN_TRI_LEVELS       = 11;
constexpr u32 TRN_TEMPLATE_DIM     = 33;
constexpr u32 TRN_VERT_COUNT       = TRN_TEMPLATE_DIM * TRN_TEMPLATE_DIM;
constexpr u32 TRN_NONE             = 0xFFFFFFFFu;  // no such triangle or node

// Box edges and chunk directions: west, east, north, south (the opposite of d is d ^ 1).
enum TrnDir : u32 { TRN_DIR_WEST = 0, TRN_DIR_EAST = 1, TRN_DIR_NORTH = 2, TRN_DIR_SOUTH = 3, TRN_DIRECTIONS = 4 };

// Edge mask bits of a node: the box touches that edge of the chunk (bit = 1 << direction).
constexpr u32 TRN_EDGE_WEST  = 0x1;
constexpr u32 TRN_EDGE_EAST  = 0x2;
constexpr u32 TRN_EDGE_NORTH = 0x4;
constexpr u32 TRN_EDGE_SOUTH = 0x8;

// Box-edge flags of a triangle: which of its children has a side on the box's border.
constexpr u8 TRN_TRI_FIRST_CHILD_ON_EDGE  = 0x1;  // child 2s + 2
constexpr u8 TRN_TRI_SECOND_CHILD_ON_EDGE = 0x2;  // child 2s + 3

struct TrnTableSet {
    // Quadtree nodes.
    u32 nodeSize[TRN_NODE_COUNT];                         // box size in tiles
    u32 nodeCorner[TRN_NODE_COUNT][2];                    // north-west corner (x, y) in the chunk
    u32 nodeEdgeMask[TRN_NODE_COUNT];                     // TRN_EDGE_* bits
    u32 nodeBorder[TRN_DIRECTIONS][TRN_NODE_COUNT];       // nonzero when the box touches that chunk edge
    u32 nodeAdjacent[TRN_DIRECTIONS][TRN_NODE_COUNT];     // same-size node across that edge (in the
                                                          // neighbouring chunk at a chunk edge)
    u32 nodeTriOffset[TRN_NODE_COUNT];                    // first bit in a box map's 4096-bit tri map
    u32 nodeSuccessor[TRN_NODE_COUNT];                    // sibling visited next (node 0: TRN_NONE)
    u32 nodeStartChild[TRN_NODE_COUNT];                   // child visited first, 0..3 (leaves: 0)
    u32 nodeEdgeTris[TRN_NODE_COUNT][2];                  // triangles across the edges shared with siblings
    // Triangle tree.
    u32 triVerts[TRN_TRI_COUNT][3];                       // apex, hypotenuse ends (template vertex ids)
    u32 triBaseNeighbour[TRN_TRI_COUNT];                  // shares the hypotenuse, or TRN_NONE
    u32 triSize[TRN_TRI_COUNT];                           // 32 at levels 0 and 1, halved every second level
    u8  triBoxEdge[TRN_TRI_COUNT];                        // TRN_TRI_*_CHILD_ON_EDGE bits
    // Template vertices.
    u32 vertCoord[TRN_VERT_COUNT][2];                     // (x, y) on the 33 x 33 grid
    u32 vertexMap[TRN_VERT_COUNT];                        // [33 y + x] -> vertex id
    // Other tables.
    float lodTexCoord[TRN_TEMPLATE_DIM];                  // texture coordinate of grid line i
    u32   recip256[256];                                  // 256 / i (entry 0: 0)
    u32   recip65536[256];                                // 65536 / i (entry 0: 0)
};

// Builds every table once (later calls do nothing; safe from any thread).
void TrnTablesInit();

// The tables (built on first use).
const TrnTableSet& TrnTables();

// The level (0..5) of a quadtree node.
u32 TrnNodeLevel(u32 node);

// The node of the given level whose box holds tile (x, y) of the chunk (x, y in 0..31).
u32 TrnNodeAt(u32 level, u32 x, u32 y);

// The level (0..10) of a triangle, and the first triangle of a level.
u32 TrnTriLevel(u32 tri);
inline u32 TrnTriLevelFirst(u32 level) { return (2u << level) - 2; }
