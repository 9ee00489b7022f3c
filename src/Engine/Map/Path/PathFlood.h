// The ground's walkable outline: the terrain's height grid split into two triangles a cell, each
// classed by its slope, flooded from the map's start points, its boundary traced into closed
// outlines, simplified and cut into the plane-0 segments of the path builder.
//
//   PathFlood          the whole run: appends the ground's segments and shuffles the whole array
//   PathFloodShuffle   the fixed-seed shuffle of a segment array
//   PathFloodGrid      the steps one by one (the run uses them in order; tests look in between)
//
// The flood grid has one border cell on every side of the height grid; its top-left corner lies
// at (originX - 96, originY + 96), columns grow with x and rows downwards. Lattice point (gx, gy)
// is the cell corner at (originX - 96 + 96 gx, originY + 96 - 96 gy). The output must match the
// server's bit for bit: single precision throughout, no fused multiply-adds (the module is built
// with -ffp-contract=off), the table reciprocals of Math.h where they are used.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Map/Path/PathBsp.h"

#include <vector>

constexpr float PATH_FLOOD_CELL = 96.0f;

enum : u32 {
    PATH_FLOOD_BLOCKED = 0x01,
    PATH_FLOOD_STEEP   = 0x02,
    PATH_FLOOD_FLOODED = 0x04,
    PATH_FLOOD_MARKED  = 0x10,  // on a portal line or at a start point
    PATH_FLOOD_NEAR    = 0x20,  // within two cells of one
    PATH_FLOOD_CLASSED = 0x80,  // angle and class computed (triangles are classed on first use)
};

struct PathFloodTri {
    float angle;  // slope angle in radians (NaN for nearly flat triangles: walkable)
    u32   flags;  // PATH_FLOOD_*
};
static_assert(sizeof(PathFloodTri) == 8);

struct PathFloodVertex {
    float x, y;
    u32   flags;  // the flags of the flooded triangle whose edge the vertex came from
};

struct PathFloodInput {
    u32           mapType = 0;         // below 2: the gentler slope limits
    u32           width = 0, height = 0;  // the height grid's dimensions
    const float*  heights = nullptr;   // width x height, row 0 at the map's top; smaller is higher
    float         originX = 0, originY = 0;  // the map rectangle's left x and top y
    bool          terrainFlag = false;  // a triangle whose first corner is at or below 0 is walkable
    u32           seedCount = 0;
    const float2* seeds = nullptr;
    u32           portalPointCount = 0;  // pairs: each pair is a portal line
    const float2* portalPoints = nullptr;
};

class PathFloodGrid {
public:
    // Classes the triangles, marks the portal lines and the seeds, blocks the border. False after
    // an Error line for an odd portal point count or a portal point that is not finite.
    bool Prepare(const PathFloodInput& in);
    // The triangle a seed lies in; false after an Error line when the seed lies outside the grid
    // (or is not finite).
    bool SeedTriangle(const float2& seed, u32* triangle) const;
    // Floods from the triangle (nothing when it is blocked), first in, first out.
    void Flood(u32 triangle);
    // Traces the boundary of everything flooded so far into closed outlines of world points (the
    // last vertex repeats the first), replacing *outlines.
    void Trace(std::vector<std::vector<PathFloodVertex>>* outlines);
    // One closed outline simplified; empty when fewer than four vertices remain.
    void Simplify(const std::vector<PathFloodVertex>& outline, std::vector<PathFloodVertex>* out) const;

    u32                              Columns() const { return m_columns; }
    u32                              Rows() const { return m_rows; }
    // The triangles; angles and classes only of those with PATH_FLOOD_CLASSED (the flood classes
    // what it looks at; Classed classes any other).
    const std::vector<PathFloodTri>& Triangles() const { return m_tris; }
    const PathFloodTri&              Classed(u32 triangle);
    u32 Index(u32 column, u32 row, u32 which) const { return 2 * (row * m_columns + column) + which; }

private:
    struct Edge {
        u32 x0, y0, x1, y1;
        u32 kind;
        u32 triangle;
        bool live;
    };

    void Mark(i64 column, i64 row);
    void MarkLine(const float2& from, const float2& to);
    bool Flooded(u32 triangle) const { return (m_tris[triangle].flags & PATH_FLOOD_FLOODED) != 0; }
    void AddEdge(u32 kind, u32 triangle, u32 x0, u32 y0, u32 x1, u32 y1);
    u32  Slot(u32 x0, u32 y0, u32 x1, u32 y1) const;
    bool CrossesMark(const float2& from, const float2& to) const;

    PathFloodInput            m_in;
    u32                       m_columns = 0, m_rows = 0;
    float                     m_world[4] = {};  // left, bottom, right, top
    float                     m_steep = 0, m_blocked = 0, m_step = 0;
    std::vector<PathFloodTri> m_tris;
    std::vector<u32>          m_fifo;
    std::vector<Edge>         m_edges;      // insertion order
    std::vector<u32>          m_edgeSlots;  // six directions a lattice point: index into m_edges + 1
    u32                       m_edgeHead = 0;
    u32                       m_edgeLive = 0;
};

// Appends the ground's segments (start the upper end, plane 0, no portal) and shuffles the whole
// array. False after an Error line when the input is refused (see PathFloodGrid::Prepare); start
// points outside the grid are skipped with an Error line.
bool PathFlood(const PathFloodInput& in, std::vector<PathBspSegment>* segments);

// Element i swapped with element CRandom::Next() mod n (a generator seeded with 0), for i from
// n - 1 down to 0.
void PathFloodShuffle(std::vector<PathBspSegment>* segments);
