/*
 * Steps through grid cells by intersecting the path with the current cell's edges. Init must come
 * first; Begin or BeginRay then sets point, direction and remaining length, and Locate moves an
 * outside start to the world's border, picks the first cell and builds its four edges. Each Next
 * finds the edge the path leaves by, advances the point to it and shifts the edges by one cell, so
 * indices are worked out from coordinates only once per walk.
 */
#include "Engine/Services/GridWalker.h"

#include "Base/Os/Err.h"

#include <algorithm>
#include <cmath>
#include <limits>

void CGridWalker::Init(const float world[4], u32 columns, u32 rows) {
    ASSERT(columns && rows);
    m_restricted = false;
    std::copy(world, world + 4, m_world);
    m_columns    = columns;
    m_rows       = rows;
    m_cellWidth  = (world[2] - world[0]) / (float)columns;
    m_cellHeight = (world[3] - world[1]) / (float)rows;
}

bool CGridWalker::Begin(const float2& from, const float2& to) {
    m_restricted     = false;
    // In double: ends far apart (beyond about 1.8e19) would square past the float range, an
    // infinite length that made the direction zero and the walk stop in its first cell.
    const double dx  = (double)to.x - from.x;
    const double dy  = (double)to.y - from.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    // Unit length, so crossing distances and m_remaining are in world units. A zero-length segment
    // gets a zero direction and visits just its own cell.
    m_dir            = len > 0.0 ? float2{(float)(dx / len), (float)(dy / len)} : float2{0.0f, 0.0f};
    m_remaining      = !(len > 0.0)                                   ? 0.0f
                       : len < (double)std::numeric_limits<float>::max() ? (float)len
                                                                          : std::numeric_limits<float>::infinity();
    m_point          = from;
    return Locate();
}

bool CGridWalker::BeginRay(const float2& origin, const float2& direction, const float clip[4]) {
    m_restricted = true;
    m_remaining  = std::numeric_limits<float>::infinity();
    m_point      = origin;
    // Taken as given, not normalised: distances along a ray count in lengths of this vector.
    m_dir        = direction;

    // The cells of the clip rectangle inside the world; empty when the two do not meet.
    const float x0 = std::max(clip[0], m_world[0]) - m_world[0];
    const float x1 = std::min(clip[2], m_world[2]) - m_world[0];
    // Rows count downwards, so the clip's upper y gives the first row. With world y 0 to 100 and
    // 10 rows, a clip from 20 to 45 gives 55 and 80, thus rows 5 to 7.
    const float y0 = m_world[3] - std::min(clip[3], m_world[3]);
    const float y1 = m_world[3] - std::max(clip[1], m_world[1]);
    // Starts round down and ends round up, so partly covered cells belong to the window. The
    // result is limited before the conversion, since a float outside the u32 range has no defined
    // conversion.
    auto cell = [](float v, float size, u32 count, bool up) -> u32 {
        const float c = up ? std::ceil(v / size) : std::floor(v / size);
        if (!(c > 0.0f))
            return 0;
        return c >= (float)count ? count : (u32)c;
    };
    m_window[0] = cell(x0, m_cellWidth, m_columns, false);
    m_window[1] = cell(y0, m_cellHeight, m_rows, false);
    m_window[2] = cell(x1, m_cellWidth, m_columns, true);
    m_window[3] = cell(y1, m_cellHeight, m_rows, true);
    return Locate();
}

// Solves point + t * direction = start + s * delta. The hit must lie on the edge itself (s from 0
// to 1), ahead of the point and within the remaining length.
bool CGridWalker::Crosses(const Edge& edge, float* distance) const {
    float t, s;
    if (!MathIntersectLines2d(&m_point, &m_dir, &edge.start, &edge.delta, &t, &s))
        return false;
    if (!(s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= m_remaining))
        return false;
    *distance = t;
    return true;
}

// Also catches steps off the top or left: column or row 0 less 1 wraps to the largest u32 and
// fails the upper bound.
bool CGridWalker::InRange(u32 column, u32 row) const {
    if (m_restricted)
        return column >= m_window[0] && column < m_window[2] && row >= m_window[1] && row < m_window[3];
    return column < m_columns && row < m_rows;
}

bool CGridWalker::Locate() {
    const float x0 = m_world[0], y0 = m_world[1], x1 = m_world[2], y1 = m_world[3];
    // The right and top borders count as outside, so a start on them goes through the entry
    // search.
    const bool  inside = m_point.x >= x0 && m_point.x < x1 && m_point.y >= y0 && m_point.y < y1;
    if (!inside) {
        if (m_dir.x == 0.0f && m_dir.y == 0.0f)
            return false;
        const Edge world[4] = {
            {{x0, y1}, {x1 - x0, 0.0f}},
            {{x1, y0}, {x0 - x1, 0.0f}},
            {{x0, y0}, {0.0f, y1 - y0}},
            {{x1, y1}, {0.0f, y0 - y1}},
        };
        // The way in, in double: from a point near the ends of the float range the products
        // and the distance to the world may leave the float range.
        double best  = std::numeric_limits<double>::infinity();
        bool   found = false;
        // Takes the nearest border crossing. For a world from 0 to 100, a start at (-20, 50) and
        // direction (1, 0), the left border gives t = 20 and s = 0.5, the right one t = 120; the
        // walk enters at (0, 50) with 20 less to go.
        for (const Edge& edge : world) {
            const double cross = (double)m_dir.x * edge.delta.y - (double)m_dir.y * edge.delta.x;
            if (cross == 0.0)
                continue;
            const double wx = (double)edge.start.x - m_point.x, wy = (double)edge.start.y - m_point.y;
            const double t  = (wx * edge.delta.y - wy * edge.delta.x) / cross;
            const double s  = (wx * m_dir.y - wy * m_dir.x) / cross;
            if (s >= 0.0 && s <= 1.0 && t >= 0.0 && t <= m_remaining && t < best) {
                best  = t;
                found = true;
            }
        }
        if (!found)
            return false;
        // On the world's edge: within the float range.
        m_point.x   = (float)std::clamp(m_point.x + m_dir.x * best, (double)x0, (double)x1);
        m_point.y   = (float)std::clamp(m_point.y + m_dir.y * best, (double)y0, (double)y1);
        m_remaining = (float)(m_remaining - best);
    }
    m_point.x = std::clamp(m_point.x, x0, x1);
    m_point.y = std::clamp(m_point.y, y0, y1);
    // A world too far out or too wide for its cells to have a size (0 or infinite width) gives
    // no number here (0 / 0, infinity / infinity): column or row 0, never a conversion of it.
    auto index = [](float c, u32 count) -> u32 { return !(c > 0.0f) ? 0 : c < (float)count ? (u32)c : count - 1; };
    // A point on the right border, such as x = 100 with ten columns of width 10, gives 10 and is
    // held to column 9.
    m_column = index(std::floor((m_point.x - x0) / m_cellWidth), m_columns);
    m_row    = index(std::floor((y1 - m_point.y) / m_cellHeight), m_rows);
    // A ray's first cell must already lie in the window; the walk does not go on in search of it.
    if (m_restricted && !InRange(m_column, m_row))
        return false;
    SetEdges();
    return true;
}

void CGridWalker::SetEdges() {
    const float cx0 = m_world[0] + (float)m_column * m_cellWidth;
    const float cy1 = m_world[3] - (float)m_row * m_cellHeight;
    const float cx1 = cx0 + m_cellWidth;
    const float cy0 = cy1 - m_cellHeight;
    // GetCellRect relies on these starts: the top edge begins at the upper left corner, the bottom
    // edge at the lower right.
    m_edges[EDGE_TOP]    = {{cx0, cy1}, {m_cellWidth, 0.0f}};
    m_edges[EDGE_BOTTOM] = {{cx1, cy0}, {-m_cellWidth, 0.0f}};
    m_edges[EDGE_LEFT]   = {{cx0, cy0}, {0.0f, m_cellHeight}};
    m_edges[EDGE_RIGHT]  = {{cx1, cy1}, {0.0f, -m_cellHeight}};
}

void CGridWalker::MoveEdges(float dx, float dy) {
    for (Edge& edge : m_edges) {
        edge.start.x += dx;
        edge.start.y += dy;
    }
}

bool CGridWalker::Next() {
    float t;
    u32   column = m_column, row = m_row;
    float dx = 0.0f, dy = 0.0f;
    if (m_dir.y > 0.0f && Crosses(m_edges[EDGE_TOP], &t)) {
        row -= 1;
        dy = m_cellHeight;
    } else if (m_dir.y < 0.0f && Crosses(m_edges[EDGE_BOTTOM], &t)) {
        row += 1;
        dy = -m_cellHeight;
    } else if (m_dir.x > 0.0f && Crosses(m_edges[EDGE_RIGHT], &t)) {
        column += 1;
        dx = m_cellWidth;
    } else if (m_dir.x < 0.0f && Crosses(m_edges[EDGE_LEFT], &t)) {
        column -= 1;
        dx = -m_cellWidth;
    } else {
        // No edge within the remaining length: the path ends in this cell.
        return false;
    }
    m_point.x += m_dir.x * t;
    m_point.y += m_dir.y * t;
    m_remaining -= t;
    // Point and edges move before the range check, column and row only after it, so read the
    // current cell's values before calling Next again.
    MoveEdges(dx, dy);
    if (!InRange(column, row))
        return false;
    m_column = column;
    m_row    = row;
    return true;
}

void CGridWalker::GetCellRect(float out[4]) const {
    out[0] = m_edges[EDGE_TOP].start.x;
    out[1] = m_edges[EDGE_BOTTOM].start.y;
    out[2] = m_edges[EDGE_BOTTOM].start.x;
    out[3] = m_edges[EDGE_TOP].start.y;
}
