// The path chunk's conversion from the Stripped form over whole synthetic layers
// (PathBloatLayers.h): the converted data imports and routes across the bridge; its records,
// checksum (against zlib's CRC-32) and mismatch flag; damaged Stripped data and broken layers
// refused with their Error lines; the path kind's bloat entry and the map core's report of the
// flag.
#include "PathBloatLayers.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPath.h"
#include "Support/TrnLayers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>


namespace path_bloat_test {

// The bridge map converts into the records in order; the checksum is zlib's CRC-32 of the planes
// record XOR that of the obstacles record; the server's checksum equal to it leaves the flag clear
// and the import valid, another sets it (the data still imports); the same map converts to the
// same bytes every time, and to the committed digest; the imported path routes from the left half
// of the ground across the bridge's plane to the right half.
TEST(PathBloat, BridgeMapConvertsImportsAndRoutes) {
    Layers        layers;
    const Bloated first = Bloat(layers, Stripped(BRIDGE_STARTS, 0));
    ASSERT_EQ(first.ok, 1u);
    const std::vector<Record> records = Records(first.bytes);
    ASSERT_EQ(records.size(), 6u);
    const u32 tags[] = {PATH_TAG_START_POINTS, PATH_TAG_MAPS,     PATH_TAG_PROPS,
                        PATH_TAG_OBSTACLES,    PATH_TAG_CHECKSUM, PATH_TAG_END};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(records[i].tag, tags[i]) << i;
    EXPECT_EQ(records.back().at + records.back().bytes, first.bytes.size());
    u32 header[3];
    std::memcpy(header, first.bytes.data(), 12);
    EXPECT_EQ(header[0], PATH_HEADER_MAGIC);
    EXPECT_EQ(header[1], 12u);
    EXPECT_EQ(header[2], 7u);
    EXPECT_EQ(records[0].bytes, 2u + 8u * 2u);
    // Two planes (the ground and the bridge), each the bridge prop's.
    u32 planes = 0;
    std::memcpy(&planes, &first.bytes[records[1].at], 4);
    EXPECT_EQ(planes, 2u);
    const u8 props[] = {2, 0, 0, 0, 0, 0};
    ASSERT_EQ(records[2].bytes, 6u);
    EXPECT_EQ(0, std::memcmp(&first.bytes[records[2].at], props, 6));
    EXPECT_GT(records[3].bytes, 8u);  // the trees stand in the grid

    const u32 sum = ZlibChecksum(first.bytes, records);
    ASSERT_EQ(records[4].bytes, 5u);
    EXPECT_EQ(first.bytes[records[4].at + 4], sum == 0 ? 0 : 1);  // stored 0: differs unless the sum is 0
    EXPECT_EQ(records[5].bytes, 0u);

    const Bloated agreed = Bloat(layers, Stripped(BRIDGE_STARTS, sum));
    ASSERT_EQ(agreed.ok, 1u);
    const Bloated other = Bloat(layers, Stripped(BRIDGE_STARTS, sum ^ 0x10));
    ASSERT_EQ(other.ok, 1u);
    EXPECT_EQ(agreed.bytes[records[4].at + 4], 0);
    EXPECT_EQ(other.bytes[records[4].at + 4], 1);
    // Only the stored checksum and its flag differ.
    Bytes a = agreed.bytes, b = other.bytes;
    std::memset(&a[records[4].at], 0, 5);
    std::memset(&b[records[4].at], 0, 5);
    EXPECT_EQ(a, b);
    // Once more, from layers of their own: the same bytes.
    {
        Layers again;
        EXPECT_EQ(Bloat(again, Stripped(BRIDGE_STARTS, sum)).bytes, agreed.bytes);
    }
    EXPECT_EQ(HexSha256(agreed.bytes), "c66f68d451175a97cf3b637712043cd5529de99e162a1149cdc0bcc4e8e1325b");

    const u32  guid[4] = {1, 2, 3, 4};
    PathState* valid   = PathImport(guid, agreed.bytes.data(), (u32)agreed.bytes.size(), nullptr);
    PathState* warped  = PathImport(guid, other.bytes.data(), (u32)other.bytes.size(), nullptr);
    ASSERT_TRUE(valid);
    ASSERT_TRUE(warped);
    EXPECT_EQ(PathIsChecksumValid(valid), 1u);
    EXPECT_EQ(PathIsChecksumValid(warped), 0u);
    PathDestroy(warped);

    // Both halves are ground; the ridge is not.
    for (const auto& [x, y, on] : {std::tuple{600.0f, 1500.0f, 1u}, std::tuple{2500.0f, 1500.0f, 1u},
                                   std::tuple{1480.0f, 2500.0f, 0u}, std::tuple{2700.0f, 700.0f, 0u}}) {
        AgentPoint p = AgentPointMake(x, y, 0);
        EXPECT_EQ(PathIsPointOnMap(valid, &p), on) << x << ", " << y;
    }
    EXPECT_EQ(PathGetPropPlane(valid, 0, 0), 1u);
    const AgentPoint from = AgentPointMake(600.0f, 1500.0f, 0), to = AgentPointMake(2500.0f, 1500.0f, 0);
    AgentPoint       route[32];
    u32              count = 0;
    PathFindPath(valid, &from, &to, 1e6f, 32, &count, route);
    ASSERT_GE(count, 2u);
    EXPECT_EQ(route[count - 1].position.x, 2500.0f);
    EXPECT_EQ(route[count - 1].position.y, 1500.0f);
    EXPECT_EQ(route[count - 1].plane, 0u);
    bool onBridge = false;
    for (u32 i = 0; i < count; ++i)
        onBridge = onBridge || route[i].plane == 1;
    EXPECT_TRUE(onBridge);
    PathDestroy(valid);
}

// Damaged Stripped data fails the conversion with its Error line; the bytes written so far are
// the caller's to drop.
TEST(PathBloat, DamagedStrippedDataIsRefused) {
    Layers      layers("props_none", "collision", false);
    const Bytes good = Stripped(BRIDGE_STARTS, 0);
    const size_t checksumAt = 9 + 3 + 16;  // the checksum record's tag
    struct Row {
        const char* what;
        Bytes       data;
        const char* line;
    };
    auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + (long)n); };
    auto with = [&](size_t at, u8 value, size_t count = 1) {
        Bytes b = good;
        for (size_t i = 0; i < count; ++i)
            b[at + i] = value;
        return b;
    };
    const Row rows[] = {
        {"nothing", Bytes(), "the header is cut short"},
        {"short header", cut(8), "the header is cut short"},
        {"wrong magic", with(0, 0x4D), "wrong signature or version"},
        {"version 11", with(4, 11), "wrong signature or version"},
        {"a fast-save sequence", with(5, 0xFF, 4), "a fast-save sequence"},
        {"no start point record", cut(9), "no start point record"},
        {"wrong start point tag", with(9, 8), "no start point record"},
        {"start points cut short", cut(9 + 3 + 12), "the start points are cut short"},
        {"no checksum record", cut(checksumAt), "no checksum record"},
        {"wrong checksum tag", with(checksumAt, 13), "no checksum record"},
        {"checksum cut short", cut(checksumAt + 5), "no checksum record"},
        {"no end", cut(good.size() - 1), "no end record"},
        {"wrong end tag", with(good.size() - 1, 254), "no end record"},
    };
    for (const Row& row : rows) {
        MapLogCapture log;
        EXPECT_EQ(Bloat(layers, row.data).ok, 0u) << row.what;
        EXPECT_TRUE(log.Has(std::string("Path: cannot bloat the path data: ") + row.line)) << row.what;
    }
    EXPECT_EQ(Bloat(layers, good).ok, 1u);
}

// Layers the planes cannot be rebuilt from fail the conversion with their Error lines instead of
// the assertions; planes whose points arrive out of order are built.
TEST(PathBloat, BrokenLayersAreRefused) {
    struct Row {
        const char*         what;
        const char*         props;
        const char*         collision;
        std::vector<float2> starts;
        u32                 ok;
        const char*         line;
    };
    const Row rows[] = {
        {"no start points", "props_none", "collision", {}, 0, "Path flood of the terrain yields no segment"},
        {"a start point at 200,000", "props_none", "collision", {{600.0f, 1500.0f}, {200000.0f, 1500.0f}}, 0,
         "Path start point (200000, 1500) lies outside the map's range"},
        // The flood skips it; its seed then lies in the unbounded space around the ground.
        {"a start point outside the terrain", "props_none", "collision", {{600.0f, 1500.0f}, {-5000.0f, 1500.0f}}, 0,
         "Path start point (-5000, 1500) lies outside the terrain"},
        {"a NaN collision point", "props_nan", "collision", BRIDGE_STARTS, 0, "is not finite"},
        {"an odd portal point count", "props_none", "collision_odd", BRIDGE_STARTS, 0, "Path flood: odd portal point count 5"},
        {"a degenerate middle group", "props_gap", "collision", BRIDGE_STARTS, 0,
         "This map has 4 pathable props but only 2 pathing maps were built."},
        {"groups out of order", "props_order", "collision", BRIDGE_STARTS, 1, nullptr},
    };
    for (const Row& row : rows) {
        Layers        layers(row.props, row.collision, false);
        MapLogCapture log;
        const Bloated b = Bloat(layers, Stripped(row.starts, 0));
        EXPECT_EQ(b.ok, row.ok) << row.what << testing::PrintToString(log.Take());
        if (row.line) {
            EXPECT_TRUE(log.Has(row.line)) << row.what << testing::PrintToString(log.Take());
        }
        if (!row.starts.size()) {
            // The start point record was written with its count alone before the flood failed.
            const std::vector<Record> records = Records(b.bytes);
            ASSERT_GE(records.size(), 1u) << row.what;
            EXPECT_EQ(records[0].tag, PATH_TAG_START_POINTS);
            EXPECT_EQ(records[0].bytes, 2u);
        }
        if (row.ok) {
            const u32  guid[4] = {1, 1, 1, 1};
            PathState* path    = PathImport(guid, b.bytes.data(), (u32)b.bytes.size(), nullptr);
            EXPECT_TRUE(path) << row.what;
            if (path)
                PathDestroy(path);
        }
    }
}

// The path kind's bloat entry converts over the layers of the conversion's state (Bloated stage
// only; a state without props fails it); its data loads through the kind's row, and the map core
// reports whether the rebuilt data agrees with the server's.
TEST(PathBloat, ChunkRowConvertsAndTheMapReportsTheFlag) {
    PathInstall();
    const MapChunkInfo& row = MapChunkInfoGet(MAP_CHUNK_PATH);
    ASSERT_TRUE(row.bloat);
    Layers        layers;
    MapBloatState state;
    state.params = {RECT[0], RECT[1], RECT[2], RECT[3], FLAGS, {1, 2, 3, 4}};
    state.terrain   = layers.terrain;
    state.props     = layers.props;
    state.zones     = layers.zones;
    state.collision = layers.collision;
    MsProgress  progress(nullptr, nullptr);
    const Bloated direct = Bloat(layers, Stripped(BRIDGE_STARTS, 0));
    const u32     sum    = ZlibChecksum(direct.bytes, Records(direct.bytes));
    MapContext  map;
    map.params = state.params;
    PropSetSlot(PROP_SLOT_MAP, &map);
    EXPECT_EQ(MapPathDataMatches(), 1u);  // no path data yet
    for (const u32 stored : {sum, sum + 1}) {
        const Bytes stripped = Stripped(BRIDGE_STARTS, stored);
        TArray<u8>  out;
        ASSERT_EQ(row.bloat(MAP_STAGE_BLOAT, MAP_TYPE_CLIENT, (u32)stripped.size(), stripped.data(), nullptr, &state,
                            &progress, &out),
                  1u);
        ASSERT_EQ(row.load(MAP_STAGE_BLOAT, u"map", MAP_TYPE_CLIENT, 0, out.Count(), out.Ptr(), nullptr, &progress,
                           &map),
                  1u);
        EXPECT_EQ(MapPathDataMatches(), stored == sum ? 1u : 0u) << stored;
        const AgentPoint left = AgentPointMake(600.0f, 1500.0f);
        EXPECT_TRUE(MapIsPointOnPath(&left));
        row.destroy(MAP_STAGE_BLOAT, &map);
    }
    // Raw to Stripped keeps the bytes (nothing written); without props there is nothing to
    // convert from.
    const Bytes stripped = Stripped(BRIDGE_STARTS, 0);
    TArray<u8>  out;
    EXPECT_EQ(row.bloat(MAP_STAGE_STRIP, MAP_TYPE_CLIENT, (u32)stripped.size(), stripped.data(), nullptr, &state,
                        &progress, &out),
              1u);
    EXPECT_EQ(out.Count(), 0u);
    state.props = nullptr;
    {
        MapLogCapture log;
        EXPECT_EQ(row.bloat(MAP_STAGE_BLOAT, MAP_TYPE_CLIENT, (u32)stripped.size(), stripped.data(), nullptr, &state,
                            &progress, &out),
                  0u);
        EXPECT_TRUE(log.Has("Path: the map has no props to rebuild its path data from"));
    }
    PropSetSlot(PROP_SLOT_MAP, nullptr);
    MapSetChunkInfo(MAP_CHUNK_PATH, nullptr);
    MapSetFeatureProcs(nullptr);
}

// A whole Stripped map file (flat terrain, no props, a collision box, the path chunk) converts
// through the map core's conversion with the installed rows and loads; the stored checksum of 0
// is not the rebuilt one, so the loaded map reports its path data out of step with the server's.
TEST(PathBloat, StrippedMapFileConvertsAndLoads) {
    const TrnLayer terrain = TrnLayerMake(1, 1, "'kind': 'random', 'seed': 1, 'lo': -100, 'hi': -100",
                                          "t = w.Terrain(1, 1, heights, record)\n");
    std::string    hex;
    for (u8 b : terrain.stripped) {
        static const char* const s_hex = "0123456789abcdef";
        hex += s_hex[b >> 4];
        hex += s_hex[b & 15];
    }
    MapFileSet files = MapFilesMake(R"PY(
import props_writer
path = struct.pack('<IBI', 0xEEFE704C, 12, 3) + bytes([7]) + struct.pack('<Hff', 1, 600.0, 1500.0)
path += bytes([14]) + struct.pack('<IB', 0, 0) + bytes([255])
coll = w.collision([[(2600, 600, 0), (2800, 600, 0), (2800, 800, 0), (2600, 800, 0), (2600, 600, 0)]])
files['map'] = w.client_map(stage=w.STRIP, rect=(0.0, 0.0, 3072.0, 3072.0), flags=0x03000000,
                            extra=[(w.TERRAIN, bytes.fromhex(')PY" + hex + R"PY(')),
                                   (w.PROPS, props_writer.stripped([])), (w.COLLISION, coll), (w.PATH, path)])
)PY");
    MapSetFeatureProcs(nullptr);
    MapTerrainInstall();
    PrInstall();
    PathInstall();
    const Bytes& src = files.at("map");
    TArray<u8>   out;
    MsProgress   progress(nullptr, nullptr);
    ASSERT_EQ(MapDataBloat(u"s.map", (u32)src.size(), src.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, &out,
                           nullptr, nullptr),
              1u);
    EXPECT_EQ(progress.Depth(), 1u);
    MapContext* map = MapDataLoad(MAP_TYPE_CLIENT, u"b.map", 0, out.Count(), out.Ptr(), &progress);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->path, nullptr);
    PropSetSlot(PROP_SLOT_MAP, map);
    EXPECT_EQ(MapPathDataMatches(), 0u);
    const AgentPoint start = AgentPointMake(600.0f, 1500.0f), box = AgentPointMake(2700.0f, 700.0f);
    EXPECT_TRUE(MapIsPointOnPath(&start));
    EXPECT_FALSE(MapIsPointOnPath(&box));
    PropSetSlot(PROP_SLOT_MAP, nullptr);
    MapDataDestroy(map);
    for (u32 kind : {MAP_CHUNK_TERRAIN, MAP_CHUNK_PROPS, MAP_CHUNK_PATH})
        MapSetChunkInfo(kind, nullptr);
    MapSetFeatureProcs(nullptr);
}

}  // namespace path_bloat_test
