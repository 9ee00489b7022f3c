/*
 * Turns packed chunk bytes into polygons over one shared vertex array, and flattens such a set
 * into edge records and marked points for path building. Import checks each polygon's vertex count
 * against the bytes left and the declared total before reading, and a failure frees the partly
 * built set. Polygons hold raw pointers into the set's array, so it must not move once the first
 * polygon exists.
 */
#include "Engine/Map/Collision/CollApi.h"

#include "Base/Os/Err.h"

namespace {

u32 ReadU32(const u8* p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

constexpr u32 HEADER_BYTES = 9;
constexpr u32 VERTEX_BYTES = 9;

}  // namespace

CollSet* CollCreate() {
    return new CollSet;
}

void CollFree(CollSet* set) {
    if (!set)
        return;
    for (CollPolygon* polygon : set->polygons)
        delete polygon;
    delete set;
}

CollSet* CollImport(u32 byteCount, const void* data, u32 parse) {
    if (!parse)
        return CollCreate();
    if (!data || byteCount < HEADER_BYTES)
        return nullptr;
    const u8* p   = (const u8*)data;
    const u8* end = p + byteCount;
    if (ReadU32(p) != COLL_MAGIC || p[4] != COLL_VERSION)
        return nullptr;
    const u32 polygonCount = (u32)p[5] | (u32)p[6] << 8;
    const u32 vertexTotal  = (u32)p[7] | (u32)p[8] << 8;
    p += HEADER_BYTES;

    CollSet* set = CollCreate();
    // Sized once: the polygons point into it.
    set->vertices.Resize(vertexTotal, 0);
    for (u32 i = 0; i < polygonCount; ++i) {
        if (p >= end) {
            CollFree(set);
            return nullptr;
        }
        const u32 m = *p++;
        // Going over the declared total could make the array grow and leave earlier polygons
        // pointing at old storage. With a total of 4, two polygons of 3 fail at the second, since
        // 3 + 3 > 4.
        if ((size_t)(end - p) < (size_t)m * VERTEX_BYTES || set->vertices.Count() + m > vertexTotal) {
            CollFree(set);
            return nullptr;
        }
        // Taken before the vertices are added, this address is the slot that the next Add fills.
        CollPolygon* polygon = new CollPolygon{i, m, set->vertices.Ptr() + set->vertices.Count(), 1};
        set->polygons.Add(polygon);
        for (u32 v = 0; v < m; ++v) {
            set->vertices.Add({(float)(i32)ReadU32(p), (float)(i32)ReadU32(p + 4), (u32)p[8]});
            p += VERTEX_BYTES;
        }
    }
    return set;
}

void CollExportEdges(const CollSet* set, TArray<CollEdge>* edges, TArray<float2>* points) {
    ASSERT(set && edges && points);
    u16  number     = COLL_EDGE_FIRST_NUMBER;
    bool prevMarked = false;
    for (const CollPolygon* polygon : set->polygons) {
        // An empty polygon adds no record, so Top below would flag another polygon's edge.
        if (!polygon->vertexCount)
            continue;
        for (u32 v = 0; v < polygon->vertexCount; ++v) {
            const CollVertex& vertex = polygon->first[v];
            // Marked A and B followed by unmarked C give the points A, B, B, C: one start and end
            // pair per marked edge.
            if (prevMarked)
                points->Add({vertex.x, vertex.y});
            CollEdge edge = {vertex.x, vertex.y, 0, 0, 0, 0, 0};
            prevMarked    = (vertex.flags & 0x3) != 0;
            if (prevMarked) {
                // Both masks contain bit 0x4, so a vertex with both flags gets 0xC | 0x14 = 0x1C.
                if (vertex.flags & 0x1)
                    edge.flags |= COLL_EDGE_MARK_0;
                if (vertex.flags & 0x2)
                    edge.flags |= COLL_EDGE_MARK_1;
                edge.number = number++;
                points->Add({vertex.x, vertex.y});
            }
            edges->Add(edge);
        }
        edges->Top()->flags |= COLL_EDGE_LAST;
    }
}
