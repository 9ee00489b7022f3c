// Walks, cell by cell, the cells of a grid that a segment or a ray crosses, by testing the edges
// of the current cell instead of recomputing cell indices. Rows count from the top (row 0 at the
// world's y1). Used by the path and terrain queries; one thread at a time.
//
//   CGridWalker::Init         the grid: world rectangle and columns x rows
//   CGridWalker::Begin        a segment from -> to over the whole grid; false when it misses the grid
//   CGridWalker::BeginRay     a ray restricted to the cells of a clip rectangle; false when it misses
//   CGridWalker::Next         steps to the next cell; false when the walk is over
//   CGridWalker::GetCellRect  the current cell's world rectangle
//
// After a successful Begin/BeginRay the caller handles the first cell, then calls Next until it
// returns false. At an exact cell corner the vertical step comes first: a diagonal through
// corners visits the cell above or below before the diagonal cell, never the one beside.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"

class CGridWalker {
public:
    void Init(const float world[4], u32 columns, u32 rows);
    bool Begin(const float2& from, const float2& to);
    bool BeginRay(const float2& origin, const float2& direction, const float clip[4]);
    bool Next();
    void GetCellRect(float out[4]) const;

    u32           GetColumn() const { return m_column; }
    u32           GetRow() const { return m_row; }
    const float2& GetPoint() const { return m_point; }  // where the walk entered the current cell
    float         GetRemaining() const { return m_remaining; }

private:
    struct Edge {
        float2 start;
        float2 delta;
    };
    enum : u32 { EDGE_TOP, EDGE_BOTTOM, EDGE_LEFT, EDGE_RIGHT };

    bool Locate();
    bool Crosses(const Edge& edge, float* distance) const;
    bool InRange(u32 column, u32 row) const;
    void SetEdges();
    void MoveEdges(float dx, float dy);

    bool   m_restricted = false;
    u32    m_window[4]  = {};  // column0, row0, column1, row1 (ends exclusive)
    float  m_remaining  = 0.0f;
    u32    m_columns    = 0;
    u32    m_rows       = 0;
    float  m_world[4]   = {};
    float2 m_point      = {0.0f, 0.0f};
    float2 m_dir        = {0.0f, 0.0f};
    u32    m_column     = 0;
    u32    m_row        = 0;
    Edge   m_edges[4]   = {};
    float  m_cellWidth  = 0.0f;
    float  m_cellHeight = 0.0f;
};
