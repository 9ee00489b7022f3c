/*
 * Builds collision chunks in memory byte by byte, imports them and compares the resulting set, or
 * the edges and points exported from it, with values worked out by hand. One builder writes the
 * chunks, and the refusal test damages its output to get broken ones. A set that imports is freed
 * by the test that asked for it, after the last read through its polygon pointers.
 */
#include "Engine/Map/Collision/CollApi.h"

#include "Support/MapBytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct V {
    s32 x, y;
    u8  flags;
};

// The header takes nine bytes: magic at 0, version at 4, polygon count at 5 and vertex total at 7.
// Nine bytes per vertex follow each polygon's count byte. A total of ~0u means the real sum;
// another value is written as given, so it can contradict the polygons.
MapBytes CollChunk(const std::vector<std::vector<V>>& polygons, u32 total = ~0u) {
    u32 count = 0;
    for (const auto& p : polygons)
        count += (u32)p.size();
    MapBytes m;
    m.U32(COLL_MAGIC).U8(0).U16((u32)polygons.size()).U16(total == ~0u ? count : total);
    for (const auto& p : polygons) {
        m.U8((u32)p.size());
        for (const V& v : p)
            m.U32((u32)v.x).U32((u32)v.y).U8(v.flags);
    }
    return m;
}

TEST(CollApi, ImportReadsPolygonsIntoOneVertexArray) {
    const MapBytes m = CollChunk({{{0, 0, 0}, {10, 0, 1}, {10, -10, 0}}, {}, {{-5, 7, 2}}});
    CollSet* set = CollImport(m.Size(), m.Data(), 1);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->polygons.Count(), 3u);
    EXPECT_EQ(set->vertices.Count(), 4u);
    EXPECT_EQ(set->polygons[0]->vertexCount, 3u);
    EXPECT_EQ(set->polygons[0]->first[2].y, -10.0f);
    EXPECT_EQ(set->polygons[2]->index, 2u);
    // Three vertices of the first polygon and none of the empty one come before it, hence offset
    // 3.
    EXPECT_EQ(set->polygons[2]->first, set->vertices.Ptr() + 3);
    EXPECT_EQ(set->polygons[2]->first->flags, 2u);
    EXPECT_EQ(set->polygons[1]->one, 1u);
    CollFree(set);

    // Parse 0 reads nothing (the client's load).
    CollSet* empty = CollImport(3, "abc", 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->polygons.Count(), 0u);
    CollFree(empty);
}

TEST(CollApi, ImportRefusesBrokenChunks) {
    MapBytes cut = CollChunk({{{0, 0, 0}, {1, 1, 0}}});
    // Drops the last vertex's flags byte.
    cut.b.pop_back();
    MapBytes magic = CollChunk({});
    magic.b[0] ^= 1;
    MapBytes version = CollChunk({});
    version.b[4] = 1;
    // Three vertices are present, but the header declares two.
    MapBytes overTotal = CollChunk({{{0, 0, 0}, {1, 1, 0}}, {{2, 2, 0}}}, 2);
    MapBytes missingPolygon = CollChunk({{{0, 0, 0}}});
    missingPolygon.b[5] = 2;  // two polygons declared, one present
    const MapBytes header = CollChunk({});
    for (const MapBytes* m : {&cut, &magic, &version, &overTotal, &missingPolygon})
        EXPECT_EQ(CollImport(m->Size(), m->Data(), 1), nullptr);
    // One byte short of the nine-byte header.
    EXPECT_EQ(CollImport(8, header.Data(), 1), nullptr);
    CollSet* ok = CollImport(header.Size(), header.Data(), 1);
    EXPECT_NE(ok, nullptr);
    CollFree(ok);
}

TEST(CollApi, ExportNumbersMarkedVerticesAndMarksPolygonEnds) {
    // Polygon 0 ends with a marked vertex: the first vertex of polygon 1 adds its point too.
    const MapBytes m = CollChunk({{{0, 0, 0}, {1, 1, 0}, {2, 2, 1}}, {}, {{3, 3, 0}, {4, 4, 2}, {5, 5, 3}}});
    CollSet* set = CollImport(m.Size(), m.Data(), 1);
    ASSERT_NE(set, nullptr);
    TArray<CollEdge> edges;
    TArray<float2>   points;
    CollExportEdges(set, &edges, &points);
    struct Row {
        float x;
        u32   flags;
        u16   number;
    } rows[] = {{0, 0, 0}, {1, 0, 0}, {2, 0xC | 0x2, 0x8000}, {3, 0, 0}, {4, 0x14, 0x8001}, {5, 0xC | 0x14 | 0x2, 0x8002}};
    ASSERT_EQ(edges.Count(), 6u);
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(edges[i].x, rows[i].x) << i;
        EXPECT_EQ(edges[i].y, rows[i].x) << i;
        EXPECT_EQ(edges[i].flags, rows[i].flags) << i;
        EXPECT_EQ(edges[i].number, rows[i].number) << i;
        EXPECT_EQ(edges[i].zero0 | edges[i].zero1 | edges[i].zero2, 0u);
    }
    // Marked 2, the next (3), marked 4, then 5 (after 4, and itself marked).
    std::vector<float> xs;
    for (const float2& p : points)
        xs.push_back(p.x);
    EXPECT_EQ(xs, (std::vector<float>{2, 3, 4, 5, 5}));
    CollFree(set);
}

}  // namespace
