// The zone set: zones with their vertices, edge trees and 2-bit cell classes, and the partition of
// zones over the map.
#include "Engine/Map/Zones/Zones.h"

#include "Base/Os/Err.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

// Builds polygon zones and keeps what later queries on them need. Create appends the vertices to a
// shared array, builds the edge tree over them and then either classifies the 192-unit cells
// through that tree or takes stored classes as given. Zones refer to the shared vertex and
// cell-class arrays by offset, so those arrays may grow or move. In client mode a zone can also be
// filed in the partition by its bounding box, which is a separate call after Create. Clear undoes
// the filing and the definition references.
struct Box {
    f32 x0, y0, x1, y1;
};

// Starts from the first vertex, which is why n must be at least 1.
Box BoundingBox(const float2* v, u32 n) {
    ASSERT_MSG(n, "vertexCount");
    Box box = {v[0].x, v[0].y, v[0].x, v[0].y};
    for (u32 i = 1; i < n; ++i) {
        box.x0 = v[i].x < box.x0 ? v[i].x : box.x0;
        box.y0 = v[i].y < box.y0 ? v[i].y : box.y0;
        box.x1 = v[i].x > box.x1 ? v[i].x : box.x1;
        box.y1 = v[i].y > box.y1 ? v[i].y : box.y1;
    }
    return box;
}

f32 Clamp(f32 value, f32 lo, f32 hi) {
    return value < lo ? lo : value > hi ? hi : value;
}

// The rectangle of 192-unit cells {x0, y0, x1, y1} that a zone's cell classes cover: its bounding
// box clipped to the map, rows widened to whole bytes. A box beyond the map on one side is clamped
// onto its edge there too, so that no coordinate of the data leaves the map's range of cells.
void ClippedCellRect(const float2* vertices, u32 n, const f32 mapRect[4], i32 out[4]) {
    const Box box  = BoundingBox(vertices, n);
    const f32 minX = Clamp(box.x0, mapRect[0], mapRect[2]);
    const f32 minY = Clamp(box.y0, mapRect[1], mapRect[3]);
    const f32 maxX = Clamp(box.x1, mapRect[0], mapRect[2]);
    const f32 maxY = Clamp(box.y1, mapRect[1], mapRect[3]);
    // Floor for the low side and ceil for the high side take in partly covered cells: x from 100
    // to 500 gives cells 0 to 3, the end exclusive.
    const i32 cx0  = (i32)std::floor(minX / ZN_CELL_SIZE);
    const i32 cy0  = (i32)std::floor(minY / ZN_CELL_SIZE);
    i32       cx1  = (i32)std::ceil(maxX / ZN_CELL_SIZE);
    i32       cy1  = (i32)std::ceil(maxY / ZN_CELL_SIZE);
    // A zone wholly outside the map keeps an empty rectangle.
    cx1    = cx1 < cx0 ? cx0 : cx1;
    cy1    = cy1 < cy0 ? cy0 : cy1;
    out[0] = cx0;
    out[1] = cy0;
    // Four 2-bit classes fill a byte, so the width is rounded up to a multiple of 4: 5 columns
    // become 8, and 0 stays 0. The added columns may lie past the map's right edge.
    out[2] = cx0 + (cx1 - cx0 + 3) / 4 * 4;
    out[3] = cy1;
}

}  // namespace

ZnZoneSet::ZnZoneSet(ZnDefSet* defs, const f32 mapRect[4], bool clientMode) : m_defs(defs) {
    ASSERT_MSG(defs, "defs");
    for (u32 i = 0; i < 4; ++i)
        m_mapRect[i] = mapRect[i];
    if (clientMode) {
        // The partition's record is embedded in the zone, and this offset tells the partition
        // where to find it.
        m_partition.m_objectRecordOffset = (u32)offsetof(IZones::Zone, partition);
        m_partition.Create(m_mapRect, ZN_PARTITION_TILES);
    }
}

ZnZoneSet::~ZnZoneSet() {
    // The partition goes first, while the zones that hold its records still exist.
    if (m_partition.IsCreated())
        m_partition.Clear();
    Clear();
}

IZones::Zone* ZnZoneSet::Create(u32 defId, u32 n, const float2* vertices, u32 seed, f32 refHeight, u32 cellOffset,
                                const i32 cellRect[4]) {
    ASSERT_MSG(n > 2, "zone->vertexCount > 2");
    ASSERT_MSG(vertices, "vertices");
    IZones::Zone* zone = new (m_zonePool.New((u32)sizeof(IZones::Zone), "IZones::Zone")) IZones::Zone();
    zone->seed         = seed;
    zone->refHeight    = refHeight;
    zone->vertexCount  = n;
    // Taken before the append, so it is the index of this zone's first vertex.
    zone->firstVertex  = m_vertices.Count();
    m_vertices.Append(vertices, n);
    zone->treeRoot = BuildTree(m_vertices.Ptr() + zone->firstVertex, n);
    // Needs the vertices and treeRoot set above, because the classes come from tests against the
    // zone's tree.
    if (cellOffset == ZN_CELL_OFFSET_COMPUTE) {
        ComputeCells(zone);
    } else {
        ASSERT_MSG(cellRect, "cellRect");
        // Nothing is appended in this case: the bytes at cellOffset have to be put into the array
        // through CellClasses().
        zone->cellOffset = cellOffset;
        for (u32 i = 0; i < 4; ++i)
            zone->cellRect[i] = cellRect[i];
    }
    // Id 0 leaves def null, and Clear then has no reference to give back.
    if (defId) {
        zone->def = m_defs->Get(defId);
        ASSERT_MSG(zone->def, "zone->def");
        m_defs->AddRef(zone->def);
    }
    m_zones.Add(zone);
    return zone;
}

// Classifies each cell of the clipped rectangle by testing its four edges against the zone, and
// appends the result as rows of packed bytes.
void ZnZoneSet::ComputeCells(IZones::Zone* zone) {
    ClippedCellRect(Vertices(zone), zone->vertexCount, m_mapRect, zone->cellRect);
    const i32 cx0     = zone->cellRect[0];
    const i32 cy0     = zone->cellRect[1];
    const i32 w       = zone->cellRect[2] - cx0;
    const i32 h       = zone->cellRect[3] - cy0;
    zone->cellOffset  = m_cellClasses.Count();
    // Exact, since w is a multiple of 4: 8 x 3 cells take 6 bytes, 2 a row.
    const u64 bytes   = (u64)w * (u64)h / 4;
    ASSERT_MSG(bytes < 0x40000000, "cell classes");
    // The bytes must start at zero because the classes are ORed in below. An empty rectangle
    // appends nothing.
    if (bytes)
        memset(m_cellClasses.New((u32)bytes), 0, (size_t)bytes);
    u8* cells = nullptr;
    const u32 rowBytes = (u32)w / 4;
    for (i32 row = 0; row < h; ++row) {
        const f32 y = (f32)(cy0 + row) * ZN_CELL_SIZE;
        for (i32 column = 0; column < w; ++column) {
            const f32       x        = (f32)(cx0 + column) * ZN_CELL_SIZE;
            const ZnSegment edges[4] = {
                {{x, y}, {ZN_CELL_SIZE, 0}},                                  // bottom
                {{x, y + ZN_CELL_SIZE}, {ZN_CELL_SIZE, 0}},                   // top
                {{x, y + ZN_CELL_SIZE}, {0, -ZN_CELL_SIZE}},                  // left
                {{x + ZN_CELL_SIZE, y + ZN_CELL_SIZE}, {0, -ZN_CELL_SIZE}},  // right
            };
            // 4 lies outside the 2-bit classes and marks a cell that no edge has decided yet.
            u32  cls       = 4;
            bool allInside = true;
            for (const ZnSegment& edge : edges) {
                bool touches = false, inside = false;
                ClassifySegment(zone, edge, &touches, &inside);
                // One edge that is partly inside settles the cell as boundary, so the remaining
                // edges are skipped.
                if (touches && !inside) {
                    cls = ZN_CELL_BOUNDARY;
                    break;
                }
                allInside = allInside && inside;
            }
            // Here no edge was found to be partly inside. Four inside edges make an inside cell;
            // otherwise the corner (x, y) chooses between boundary and outside.
            if (cls == 4)
                cls = allInside ? ZN_CELL_INSIDE : PointInside(zone, {x, y}) ? ZN_CELL_BOUNDARY : ZN_CELL_OUTSIDE;
            // The pointer may have moved: the tests above do not touch the cell array.
            cells = m_cellClasses.Ptr() + zone->cellOffset;
            // The leftmost column takes the highest bits: column 5 goes to byte 1 with shift 4, so
            // class 3 sets 0x30.
            cells[(u32)row * rowBytes + (u32)column / 4] |= (u8)(cls << (6 - 2 * ((u32)column % 4)));
        }
    }
}

// Takes map cell coordinates, not ones relative to the zone, and reverses the packing of
// ComputeCells. With x from 10 to 18 and y from 4, cell (15, 6) is column 5 of row 2, hence byte 2
// * 2 + 1 = 5 after cellOffset.
u32 ZnZoneSet::CellClass(const IZones::Zone* zone, i32 cellX, i32 cellY) const {
    ASSERT_MSG(cellX >= zone->cellRect[0] && cellX < zone->cellRect[2], "cellX");
    ASSERT_MSG(cellY >= zone->cellRect[1] && cellY < zone->cellRect[3], "cellY");
    const u32 rowBytes = (u32)(zone->cellRect[2] - zone->cellRect[0]) / 4;
    const u32 column   = (u32)(cellX - zone->cellRect[0]);
    const u32 index    = zone->cellOffset + (u32)(cellY - zone->cellRect[1]) * rowBytes + column / 4;
    return (m_cellClasses[index] >> (6 - 2 * (column % 4))) & 3;
}

void ZnZoneSet::PartitionInsert(IZones::Zone* zone) {
    ASSERT_MSG(m_partition.IsCreated(), "partition");
    // This box is not clipped to the map, unlike the one behind the cell classes.
    const Box box     = BoundingBox(Vertices(zone), zone->vertexCount);
    const f32 rect[4] = {box.x0, box.y0, box.x1, box.y1};
    m_partition.UpdateRect(zone, rect);
}

// Builds the same box as PartitionInsert without filing the zone, so a caller can add up the cost
// beforehand. The two must keep using the same rectangle.
u64 ZnZoneSet::PartitionCells(const IZones::Zone* zone) const {
    ASSERT_MSG(m_partition.IsCreated(), "partition");
    const Box               box     = BoundingBox(Vertices(zone), zone->vertexCount);
    const f32               rect[4] = {box.x0, box.y0, box.x1, box.y1};
    const PartitionCellRect cells   = m_partition.GetCellRect(rect);
    // The cast on the first factor makes the whole product 64 bits wide.
    return (u64)(cells.x1 - cells.x0) * (cells.y1 - cells.y0);
}

// Shares ClippedCellRect with ComputeCells, so the size is known before a zone is created and
// matches what Create appends.
u64 ZnZoneSet::CellClassBytes(const float2* vertices, u32 n) const {
    i32 rect[4];
    ClippedCellRect(vertices, n, m_mapRect, rect);
    return (u64)(rect[2] - rect[0]) * (u64)(rect[3] - rect[1]) / 4;
}

// May move the arrays, so pointers from Vertices() or Nodes() should be fetched again afterwards.
void ZnZoneSet::Trim() {
    m_nodes.SetAlloc(m_nodes.Count(), m_nodes.Count());
    m_cellClasses.SetAlloc(m_cellClasses.Count(), m_cellClasses.Count());
    m_vertices.SetAlloc(m_vertices.Count(), m_vertices.Count());
}

void ZnZoneSet::Clear() {
    // Runs before the references below are released, so definitions used by these zones outlast
    // this call and wait for a later purge.
    m_defs->Purge();
    for (IZones::Zone* zone : m_zones) {
        if (zone->def)
            m_defs->Release(zone->def);
        // Has to come before the destructor, as the partition's record is part of the zone.
        if (m_partition.IsCreated())
            m_partition.Remove(zone);
        // The zone was built by placement new in pool memory, so it is destroyed explicitly before
        // the memory goes back.
        zone->~Zone();
        m_zonePool.Delete(zone);
    }
    m_zones.Clear();
}
