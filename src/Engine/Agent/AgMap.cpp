#include "Base/Os/Err.h"
#include "Engine/Agent/AgPrivate.h"

#include <math.h>

#include <utility>

static i16 ClipCell(double value) {
    if (!(value >= -32768.0))
        return -32768;
    if (value > 32767.0)
        return 32767;
    return (i16)value;
}

static bool IsEmpty(const AgCellRect& rect) {
    return rect.x0 >= rect.x1 || rect.y0 >= rect.y1;
}

void AgMap::SetDims(const AgCellRect& dims) {
    ASSERT(dims.x1 >= dims.x0 && dims.y1 >= dims.y0);
    size_t count = (size_t)(dims.x1 - dims.x0) * (size_t)(dims.y1 - dims.y0);
    ASSERT(count <= AG_CELLS_MAX);
    if (dims == m_dims)
        return;
    // Agents still filed (a map loaded while they live) stay in the cells of their coordinates:
    // kept by index, a cell would name other coordinates, and an agent's removal would clear the
    // cells its rectangle names now, leaving its id behind in the ones it was filed in.
    const AgCellRect old = m_dims;
    const i32 x0 = old.x0 > dims.x0 ? old.x0 : dims.x0, x1 = old.x1 < dims.x1 ? old.x1 : dims.x1;
    const i32 y0 = old.y0 > dims.y0 ? old.y0 : dims.y0, y1 = old.y1 < dims.y1 ? old.y1 : dims.y1;
    for (std::vector<CBitArray>& cells : m_cells) {
        std::vector<CBitArray> moved;
        moved.reserve(count);
        while (moved.size() < count)
            moved.emplace_back(64);
        for (i32 cy = y0; cy < y1; ++cy) {
            for (i32 cx = x0; cx < x1; ++cx) {
                moved[(size_t)(cy - dims.y0) * (size_t)(dims.x1 - dims.x0) + (size_t)(cx - dims.x0)] =
                    std::move(cells[(size_t)(cy - old.y0) * (size_t)(old.x1 - old.x0) + (size_t)(cx - old.x0)]);
            }
        }
        cells.swap(moved);
    }
    m_dims = dims;
}

// A circle whose edge lies exactly on a cell boundary also covers the cell on the other side.
AgCellRect AgMap::CellRect(const float2& point, float radius) {
    return {ClipCell(ceil((point.x - radius) / AG_CELL_SIZE) - 1), ClipCell(ceil((point.y - radius) / AG_CELL_SIZE) - 1),
            ClipCell(floor((point.x + radius) / AG_CELL_SIZE) + 1), ClipCell(floor((point.y + radius) / AG_CELL_SIZE) + 1)};
}

static i16 ClampI16(i16 v, i16 lo, i16 hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

void AgMap::Clamp(AgCellRect* rect) const {
    ASSERT(rect->x1 >= rect->x0);
    ASSERT(rect->y1 >= rect->y0);
    rect->x0 = ClampI16(rect->x0, m_dims.x0, m_dims.x1);
    rect->x1 = ClampI16(rect->x1, m_dims.x0, m_dims.x1);
    rect->y0 = ClampI16(rect->y0, m_dims.y0, m_dims.y1);
    rect->y1 = ClampI16(rect->y1, m_dims.y0, m_dims.y1);
    ASSERT(rect->x1 >= rect->x0);
    ASSERT(rect->y1 >= rect->y0);
}

CBitArray& AgMap::Cell(u32 link, i32 cx, i32 cy) {
    return m_cells[link][(size_t)(cy - m_dims.y0) * (size_t)(m_dims.x1 - m_dims.x0) + (size_t)(cx - m_dims.x0)];
}

const CBitArray& AgMap::Cell(u32 link, i32 cx, i32 cy) const {
    return m_cells[link][(size_t)(cy - m_dims.y0) * (size_t)(m_dims.x1 - m_dims.x0) + (size_t)(cx - m_dims.x0)];
}

bool AgMap::Update(u32 link, AgentId id, AgCellRect* stored, AgCellRect rect) {
    ASSERT(link < AG_LINKS);
    Clamp(&rect);
    if (rect == *stored)
        return false;
    if (!IsEmpty(*stored)) {
        // A rectangle stored under earlier dimensions is cleared where it still lies in the grid.
        // A cell left empty gives its words back: each holds as many bits as the highest id it
        // held, and an agent near the id limit passing through would leave 128 KB in every cell
        // of its way.
        AgCellRect old = *stored;
        Clamp(&old);
        for (i32 cy = old.y0; cy < old.y1; ++cy) {
            for (i32 cx = old.x0; cx < old.x1; ++cx) {
                CBitArray& cell = Cell(link, cx, cy);
                cell.SetBits(id, 1, 0);
                if (!cell.Count())
                    cell.Free();
            }
        }
    }
    for (i32 cy = rect.y0; cy < rect.y1; ++cy)
        for (i32 cx = rect.x0; cx < rect.x1; ++cx)
            Cell(link, cx, cy).SetBits(id, 1, 1);
    *stored = rect;
    return true;
}

CBitArray* AgMap::Query(CBitArray* result, u32 link, AgCellRect rect) const {
    ASSERT(link < AG_LINKS);
    Clamp(&rect);
    result->Clear();
    for (i32 cy = rect.y0; cy < rect.y1; ++cy)
        for (i32 cx = rect.x0; cx < rect.x1; ++cx)
            result->Or(Cell(link, cx, cy));
    return result;
}

void AgMap::CheckPoint(const AgentPoint& point) const {
    ASSERT(point.position.x >= m_dims.x0 * AG_CELL_SIZE);
    ASSERT(point.position.x <= m_dims.x1 * AG_CELL_SIZE);
    ASSERT(point.position.y >= m_dims.y0 * AG_CELL_SIZE);
    ASSERT(point.position.y <= m_dims.y1 * AG_CELL_SIZE);
}
