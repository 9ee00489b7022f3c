/*
 * Builds small VisData and light chunks byte by byte, imports them and checks both the decoded
 * result and the refusal of damaged input. For vis data, a record of run-coded bytes goes behind
 * an offset table and a 16-byte header; the import decodes it, and a query then lowers prefilled
 * cells. The import also sets the height offset, which is shared state, so the tests reset or
 * preset it first. The light tests follow the same pattern, importing into a light object that
 * they create and free themselves.
 */
#include "Engine/Map/MapVisData.h"

#include "Engine/Map/MapLight.h"
#include "Engine/Map/MapVis.h"

#include "Support/MapBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A 2 x 1-chunk map.
const MapParams kParams = {0, 0, 6144, 3072, 0x03000000, {}};

// A record: base, scale, run bytes.
std::vector<u8> Record(float base, float scale, const std::vector<u8>& runs) {
    MapBytes m;
    m.F32(base).F32(scale).Bytes(runs);
    return m.b;
}

// The VisData chunk for offsets (MAP_VIS_NO_DATA or an index into records) and record bytes.
MapBytes VisDataChunk(const std::vector<std::vector<u8>>& records, std::vector<u32> table, float offset = 2.5f) {
    MapBytes data;
    std::vector<u32> at;
    // Offsets count from the start of the table, not of the chunk, so with a two-entry table the
    // first record sits at 8.
    u32 pos = (u32)table.size() * 4;
    for (const auto& r : records) {
        at.push_back(pos);
        pos += (u32)r.size();
    }
    // Each entry other than MAP_VIS_NO_DATA must be a valid index into records, since at[t] is not
    // checked.
    for (u32 t : table)
        data.U32(t == MAP_VIS_NO_DATA ? t : at[t]);
    for (const auto& r : records)
        data.Bytes(r);
    MapBytes m;
    m.U32(MAP_VIS_DATA_MAGIC).U32(0).F32(offset).U32(data.Size()).Bytes(data.b);
    return m;
}

// Runs that cover all 256 entries with distinct bytes after a prefix.
std::vector<u8> Fill(std::vector<u8> prefix, u32 entries) {
    // The argument entries is how many of the 256 entries the prefix decodes to, not its byte
    // length: 7 7 3 0 0 5 is six bytes but covers 12 entries. A wrong count would make the runs
    // end early or late.
    for (u32 i = entries; i < 256; ++i)
        prefix.push_back((u8)(i % 2 ? 0 : 1 + (i / 2) % 2 * 0));  // 1, 0, 1, 0 ...: never a repeat
    return prefix;
}

std::vector<MapVisCell> Query(const MapVisData* vis, u32 x, u32 y) {
    // The prefill makes the effect visible: a min still at 1000 was not touched, and max should
    // stay at 2000.
    std::vector<MapVisCell> cells(256, MapVisCell{1000.0f, 2000.0f});
    MapVisDataQuery(vis, x, y, cells.data());
    return cells;
}

TEST(MapVisData, RunsLowerAndSkipEntries) {
    // 07 07 03: five entries at 7 x scale + base; 00 00 05: seven entries passed over.
    std::vector<u8> runs = {7, 7, 3, 0, 0, 5};
    runs = Fill(runs, 12);
    // Chunk 0 has no data and chunk 1 uses the record, so a query at (1, 0) also proves that the
    // table is indexed by chunk.
    const MapBytes m = VisDataChunk({Record(10.0f, 2.0f, runs)}, {MAP_VIS_NO_DATA, 0});
    MapVisReset();
    MapVisData* vis = MapVisDataImport(&kParams, m.Size(), m.Data());
    ASSERT_NE(vis, nullptr);
    EXPECT_EQ(vis->cx, 2u);
    EXPECT_EQ(vis->cy, 1u);
    EXPECT_EQ(MapVisGetHeightOffset(), 2.5f);
    const std::vector<MapVisCell> cells = Query(vis, 1, 0);
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(cells[i].min, 24.0f) << i;
    for (u32 i = 5; i < 12; ++i)
        EXPECT_EQ(cells[i].min, 1000.0f) << i;
    // Entry 12 is the first filler byte: 1 x 2 + 10 = 12. The filler's 0 bytes leave their entries
    // alone, even as single bytes outside a run.
    EXPECT_EQ(cells[12].min, 12.0f);  // byte 1
    EXPECT_EQ(cells[13].min, 1000.0f);
    EXPECT_EQ(cells[255].min, 1000.0f);
    EXPECT_EQ(cells[0].max, 2000.0f);
    // A lower height already there stays; no data and outside the grid change nothing.
    std::vector<MapVisCell> low(256, MapVisCell{0.0f, 0.0f});
    MapVisDataQuery(vis, 1, 0, low.data());
    EXPECT_EQ(low[0].min, 0.0f);
    EXPECT_EQ(Query(vis, 0, 0)[0].min, 1000.0f);
    EXPECT_EQ(Query(vis, 2, 0)[0].min, 1000.0f);
    EXPECT_EQ(Query(vis, 0, 1)[0].min, 1000.0f);
    MapVisDataFree(vis);
    MapVisDataFree(nullptr);
}

TEST(MapVisData, BrokenChunksGiveNoVisData) {
    const std::vector<u8> good = Record(0, 1, Fill({}, 0));
    std::vector<u8> past256 = Fill({}, 0);
    past256.resize(254);
    past256.insert(past256.end(), {9, 9, 5});  // 254 + 2 + 5 > 256
    // 255 single bytes, one entry short of a full chunk.
    std::vector<u8> short256 = Fill({}, 0);
    short256.pop_back();
    // Rows are patched by position further down, so a new row belongs at the end or the indexes
    // must follow. In the first row the table has one entry, making N 4, while the two chunks of
    // kParams need 8 bytes.
    struct Row {
        const char* what;
        MapBytes    bytes;
    } rows[] = {
        {"table longer than N", VisDataChunk({}, {MAP_VIS_NO_DATA})},
        {"runs past 256", VisDataChunk({Record(0, 1, past256)}, {0, MAP_VIS_NO_DATA})},
        {"runs end before 256", VisDataChunk({Record(0, 1, short256)}, {0, MAP_VIS_NO_DATA})},
        {"offset past N", VisDataChunk({good}, {0, MAP_VIS_NO_DATA})},
        {"base and scale past N", VisDataChunk({good}, {0, MAP_VIS_NO_DATA})},
        {"N past the chunk", VisDataChunk({good}, {0, MAP_VIS_NO_DATA})},
        {"wrong magic", VisDataChunk({good}, {0, MAP_VIS_NO_DATA})},
        {"second word", VisDataChunk({good}, {0, MAP_VIS_NO_DATA})},
        {"offset no number", VisDataChunk({good}, {0, MAP_VIS_NO_DATA}, std::nanf(""))},
        {"offset infinite", VisDataChunk({good}, {0, MAP_VIS_NO_DATA}, -INFINITY)},
    };
    // Offset table at byte 16: entry 0 pointing past N, then 4 bytes before the end.
    const u32 n = (u32)(8 + good.size());
    rows[3].bytes.b[16] = (u8)(n + 4);
    rows[4].bytes.b[16] = (u8)(n - 4);
    // Byte 12 is the low byte of N, which now claims one byte more than the chunk holds.
    rows[5].bytes.b[12] += 1;
    rows[6].bytes.b[0] ^= 1;
    rows[7].bytes.b[4] = 1;
    for (const Row& r : rows) {
        // No chunk here carries -1, so finding it afterwards shows that a refused import left the
        // shared offset alone.
        MapVisSetHeightOffset(-1.0f);
        EXPECT_EQ(MapVisDataImport(&kParams, r.bytes.Size(), r.bytes.Data()), nullptr) << r.what;
        EXPECT_EQ(MapVisGetHeightOffset(), -1.0f) << r.what;
    }
    // The same chunk without damage must import, otherwise the refusals above would prove nothing.
    const MapBytes ok = VisDataChunk({good}, {0, MAP_VIS_NO_DATA});
    MapVisData* vis = MapVisDataImport(&kParams, ok.Size(), ok.Data());
    EXPECT_NE(vis, nullptr);
    MapVisDataFree(vis);
    // One byte less than the 16-byte header.
    EXPECT_EQ(MapVisDataImport(&kParams, 15, ok.Data()), nullptr);
}

MapBytes LightChunk(u32 count, u32 records) {
    MapBytes m;
    // The header takes 7 bytes and each record 24. count is only what the header claims, while
    // records is what gets written.
    m.U32(MAP_LIGHT_MAGIC).U8(2).U16(count);
    for (u32 i = 0; i < records; ++i)
        m.U32((u32)-100).U32(200).U32(300 + i).U32(50).U32(400).U8(10).U8(20).U8(30).U8(128 + i);
    return m;
}

TEST(MapLight, ImportMakesAPointLightPerRecord) {
    MapLight* light = MapLightCreate();
    // A chunk with no records is valid: the import succeeds and adds no lights.
    const MapBytes none = LightChunk(0, 0);
    EXPECT_EQ(MapLightImport(light, none.Size(), none.Data()), 1u);
    EXPECT_EQ(light->lights.Count(), 0u);
    const MapBytes two = LightChunk(2, 2);
    ASSERT_EQ(MapLightImport(light, two.Size(), two.Data()), 1u);
    ASSERT_EQ(light->lights.Count(), 2u);
    ASSERT_EQ(light->handles.Count(), 2u);
    const MapLightRecord& r = light->lights[0];
    EXPECT_EQ(r.position[0], -100.0f);
    EXPECT_EQ(r.position[2], 300.0f);
    EXPECT_EQ(r.rangeStart, 50.0f);
    EXPECT_EQ(r.rangeEnd, 400.0f);
    EXPECT_EQ(r.color[0], 10);
    EXPECT_EQ(r.color[2], 30);
    EXPECT_EQ(r.intensity, 0.0f);  // code 128
    // The second record has code 129, one step above the code for zero.
    EXPECT_EQ(light->lights[1].intensity, 0.234375f);
    EXPECT_NE(light->handles[0], light->handles[1]);
    MapLightFree(light);
}

TEST(MapLight, ImportRefusesBrokenChunks) {
    MapBytes short47 = LightChunk(2, 2);
    // Two records need 7 + 2 x 24 = 55 bytes; 47 leaves the first whole and cuts the second.
    short47.b.resize(47);
    MapBytes magic = LightChunk(0, 0);
    magic.b[0] ^= 1;
    MapBytes version = LightChunk(0, 0);
    version.b[4] = 3;
    MapBytes header = LightChunk(0, 0);
    // One byte short of the 7-byte header, so the count is incomplete.
    header.b.resize(6);
    for (const MapBytes* m : {&short47, &magic, &version, &header}) {
        MapLight* light = MapLightCreate();
        EXPECT_EQ(MapLightImport(light, m->Size(), m->Data()), 0u);
        // A refused import must leave no handles behind, not even for the whole first record of
        // short47.
        EXPECT_EQ(light->handles.Count(), 0u);
        MapLightFree(light);
    }
}

}  // namespace
