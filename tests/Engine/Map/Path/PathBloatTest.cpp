// The path chunk's conversion from the Stripped form over whole synthetic layers written by the
// independent writers (tests/Support/peers): a terrain with a hill and a cliff ridge across the
// map, a bridge prop whose plane spans the ridge with a portal at each end, a collision box of
// the map and a zone layer with obstacle models. The converted data imports and routes across the
// bridge; its records, checksum (against zlib's CRC-32) and mismatch flag; damaged Stripped data
// and broken layers refused with their Error lines; two maps converted on two threads at once.
#include "Engine/Map/Path/PathBloat.h"

#include "Engine/Map/Path/Path.h"

#include "Base/Crypt/Crypt.h"
#include "Engine/Map/Collision/CollApi.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Zones/ZnData.h"
#include "Engine/Map/Zones/Zones.h"
#include "Support/MapFiles.h"
#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace path_bloat_test {

using Bytes = std::vector<u8>;

const f32 RECT[4] = {0.0f, 0.0f, 3072.0f, 3072.0f};
const u32 FLAGS   = 0x03000020;  // data version 3: the steeper map type's limits

// One chunk of 32 x 32 heights (row 0 at the top, y 3072): flat ground at -100, a gentle hill
// around (600, 2300), and a ridge rising to -3000 on columns 15 and 16 (x 1440 to 1536) from top
// to bottom, whose flanks (x 1344 to 1632) are too steep to walk: the ground falls into a left
// and a right half. The bridge (group 1, prop 0) spans x 1200 to 1800 at y 1400 to 1600: its
// left and right edges are portals (pairs 1 and 2) onto the ground, whose matching footprint
// edges are portals onto the bridge; its seed point is in the middle. The map's collision lines
// hold a box around (2700, 700). The zone layer covers the map with one definition of trees.
const char* const LAYERS_PY = R"PY(
import terrain_writer, props_writer, map_writer, zone_writer
heights = []
for y in range(32):
    for x in range(32):
        h = -100.0
        if x in (15, 16):
            h = -3000.0
        d2 = (x * 96.0 - 600.0) ** 2 + ((31 - y) * 96.0 - 2300.0) ** 2
        if d2 < 300.0 ** 2:
            h -= 150.0 * (1.0 - d2 / 300.0 ** 2)
        heights.append(h)
t = terrain_writer.Terrain(1, 1, heights, b'')
files['terrain'] = t.bloated()

SEED, LAST, PORTAL, SIDE = 1, 2, 4, 8
def box(x0, y0, x1, y1, group, left=None, right=None, other=0):
    # Corners counter-clockwise from the bottom left; left and right: the pair numbers of the
    # portal edges (right edge x1 upwards, left edge x0 downwards).
    pr = (PORTAL | SIDE, right, other) if right else (0, 0, 0)
    pl = (PORTAL | SIDE, left, other) if left else (0, 0, 0)
    return [(x0, y0, 0.0, group, 0, 0, 0), (x1, y0, 0.0, group, pr[0], pr[1], pr[2]),
            (x1, y1, 0.0, group, 0, 0, 0), (x0, y1, 0.0, group, pl[0], pl[1], pl[2]),
            (x0, y0, 0.0, group, LAST, 0, 0)]
bridge = box(1200.0, 1400.0, 1800.0, 1600.0, 1, left=1, right=2, other=0)
bridge.append((1500.0, 1500.0, 0.0, 1, SEED, 0, 0))
footprint = box(1200.0, 1400.0, 1800.0, 1600.0, 0, left=1, right=2, other=1)
portals = [(1800.0, 1400.0), (1800.0, 1600.0), (1200.0, 1600.0), (1200.0, 1400.0)]
prop = [dict(name=0, pos=(1500.0, 1500.0, -200.0))]
def props(points, groups, portal_points=portals):
    return props_writer.bloated(prop, points=points, groups=groups, portals=portal_points)
files['props'] = props(bridge + footprint, [0, 0])
files['props_none'] = props([], [])
nan = [list(p) for p in bridge]
nan[2][1] = float('nan')
files['props_nan'] = props([tuple(p) for p in nan] + footprint, [0, 0])
# Three bridge planes whose middle one is a single point pair at one position: no plane 2.
small = [(2400.0, 2400.0, 0.0, 1, 0, 0, 0), (2500.0, 2400.0, 0.0, 1, 0, 0, 0), (2450.0, 2500.0, 0.0, 1, 0, 0, 0),
         (2400.0, 2400.0, 0.0, 1, LAST, 0, 0), (2450.0, 2430.0, 0.0, 1, SEED, 0, 0)]
flat = [(300.0, 300.0, 0.0, 2, 0, 0, 0), (300.0, 300.0, 0.0, 2, LAST, 0, 0)]
third = [(p[0], p[1] - 1800.0, p[2], 3) + p[4:] for p in small]
files['props_gap'] = props(small + flat + third, [0, 0, 0, 0], [])
# The same three planes without the gap, the third's points first.
second = [(p[0], p[1] - 1800.0, p[2], 2) + p[4:] for p in small]
files['props_order'] = props(second + small, [0, 0, 0], [])

# A polygon is a polyline: the box repeats its first corner.
files['collision'] = map_writer.collision([[(2600, 600, 0), (2800, 600, 0), (2800, 800, 0), (2600, 800, 0),
                                            (2600, 600, 0)]])
# A marked last vertex: its portal line has one end only.
files['collision_odd'] = map_writer.collision([[(2600, 600, 0), (2800, 600, 0), (2800, 800, 0), (2600, 800, 1)]])

A = 0x40
d = zone_writer.Definition(1, [zone_writer.Entry(100.0, [('TreeA', 1.0, A)], spacing=60.0, density=0.9, scale=0.5,
                                                  pattern=0)])
big = [(-30000.0, -30000.0), (-30000.0, 30000.0), (30000.0, 30000.0), (30000.0, -30000.0)]
layer = zone_writer.Layer([d], textures=[], zones=[zone_writer.Zone(1, 7, big, height=-1000.0)])
files['zones'] = layer.stripped()
files['zone_names'] = layer.names()
)PY";

const MapFileSet& LayerFiles() {
    static const MapFileSet s_files = PythonWriterFiles(VY_TEST_PEERS_DIR, "map_writer", LAYERS_PY);
    return s_files;
}

// The layers of one map, imported as a map conversion imports them.
struct Layers {
    TrnTerrain*    terrain   = nullptr;
    Props*         props     = nullptr;
    Zones*         zones     = nullptr;
    CollSet*       collision = nullptr;
    std::u16string zoneNames;

    explicit Layers(const char* propsKey = "props", const char* collisionKey = "collision", bool withZones = true) {
        const MapFileSet& f = LayerFiles();
        MsProgress        progress(nullptr, nullptr);
        const Bytes&      t = f.at("terrain");
        terrain = TrnImport(TrnRect{RECT[0], RECT[1], RECT[2], RECT[3]}, FLAGS, (u32)t.size(), t.data(), u"", &progress);
        const Bytes& p = f.at(propsKey);
        props          = PrDataImport(RECT, (u32)p.size(), p.data(), u"bridge.mdl\0", 1);
        const Bytes& c = f.at(collisionKey);
        collision      = CollImport((u32)c.size(), c.data(), 1);
        if (withZones) {
            const Bytes& n = f.at("zone_names");
            for (size_t i = 0; i + 1 < n.size(); i += 2)
                zoneNames.push_back((char16_t)(n[i] | n[i + 1] << 8));
            const Bytes& s = f.at("zones");
            TArray<u8>   bloated;
            EXPECT_TRUE(ZnDataBloat(RECT, FLAGS, (u32)s.size(), s.data(), &bloated));
            MapLogCapture log;
            zones = ZnDataImport(RECT, FLAGS, bloated.Count(), bloated.Ptr(), zoneNames.c_str());
            EXPECT_NE(zones, nullptr) << testing::PrintToString(log.Take());
            if (zones) {
                ZnSetTerrain(zones, terrain);
                // The tree's model file gives it a 30-unit obstacle radius.
                const ZnShapeEntry shape{1, 30.0f, 60.0f, 0.0f};
                ZnModelSet::ApplyShapes(zones->models.FindModel(u"TreeA"), 0, &shape, 1);
            }
        }
        EXPECT_NE(terrain, nullptr);
        EXPECT_NE(props, nullptr);
        EXPECT_NE(collision, nullptr);
    }
    ~Layers() {
        if (zones)
            ZnDestroy(zones);
        if (props)
            PrDestroy(props);
        if (terrain)
            TrnDestroy(terrain);
        CollFree(collision);
    }
    Layers(const Layers&)            = delete;
    Layers& operator=(const Layers&) = delete;
};

// Stripped path data: the header, the start points, the stored checksum and the end.
Bytes Stripped(const std::vector<float2>& starts, u32 checksum, u32 sequence = 7) {
    Bytes out;
    auto  put = [&](const void* p, size_t n) { out.insert(out.end(), (const u8*)p, (const u8*)p + n); };
    put(&PATH_HEADER_MAGIC, 4);
    out.push_back(12);
    put(&sequence, 4);
    out.push_back(7);
    const u16 count = (u16)starts.size();
    put(&count, 2);
    put(starts.data(), 8 * starts.size());
    out.push_back(14);
    put(&checksum, 4);
    out.push_back(0);
    out.push_back(255);
    return out;
}

const std::vector<float2> BRIDGE_STARTS = {{600.0f, 1500.0f}, {2500.0f, 1500.0f}};

struct Bloated {
    u32   ok = 0;
    Bytes bytes;
};

Bloated Bloat(const Layers& layers, const Bytes& stripped) {
    TArray<u8> out;
    MsProgress progress(nullptr, nullptr);
    Bloated    b;
    b.ok = PathBloat(3, RECT, FLAGS, (u32)stripped.size(), stripped.data(), layers.terrain, layers.props,
                     layers.zones, layers.collision, &progress, &out);
    b.bytes.assign(out.Ptr(), out.Ptr() + out.Count());
    return b;
}

// The Bloated records after the 12-byte header: {tag, body offset, body length}.
struct Record {
    u32 tag, at, bytes;
};
std::vector<Record> Records(const Bytes& data) {
    std::vector<Record> out;
    for (size_t at = 12; at + 5 <= data.size();) {
        Record r{data[at], (u32)at + 5, 0};
        std::memcpy(&r.bytes, &data[at + 1], 4);
        out.push_back(r);
        at += 5 + (size_t)r.bytes;
    }
    return out;
}

std::string HexSha256(const Bytes& bytes) {
    u8 digest[CPT_SHA256_DIGEST_BYTES];
    CptHash(CPT_ALG_SHA256, digest, (u32)bytes.size(), bytes.data());
    static const char* const s_hex = "0123456789abcdef";
    std::string              out;
    for (u8 b : digest) {
        out += s_hex[b >> 4];
        out += s_hex[b & 15];
    }
    return out;
}

u32 ZlibChecksum(const Bytes& data, const std::vector<Record>& records) {
    u32 sum = 0;
    for (const Record& r : records)
        if (r.tag == PATH_TAG_MAPS || r.tag == PATH_TAG_OBSTACLES)
            sum ^= (u32)crc32(crc32(0L, Z_NULL, 0), data.data() + r.at, r.bytes);
    return sum;
}

}  // namespace path_bloat_test

using namespace path_bloat_test;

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
    auto with = [&](size_t at, u8 value) {
        Bytes b = good;
        b[at]   = value;
        return b;
    };
    const Row rows[] = {
        {"nothing", Bytes(), "the header is cut short"},
        {"short header", cut(8), "the header is cut short"},
        {"wrong magic", with(0, 0x4D), "wrong signature or version"},
        {"version 11", with(4, 11), "wrong signature or version"},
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

// Two maps convert at once on two threads, each over layers the thread imports itself as a map
// conversion does, into the bytes one thread gives (the test runs under the thread sanitizer in
// its build).
TEST(PathBloat, TwoMapsOnTwoThreads) {
    const Bytes stripped = Stripped(BRIDGE_STARTS, 0);
    Bytes       alone;
    {
        Layers layers;
        alone = Bloat(layers, stripped).bytes;
    }
    Bloated     a, b;
    std::thread one([&] {
        Layers layers;
        a = Bloat(layers, stripped);
    });
    std::thread two([&] {
        Layers layers;
        b = Bloat(layers, stripped);
    });
    one.join();
    two.join();
    EXPECT_EQ(a.ok, 1u);
    EXPECT_EQ(b.ok, 1u);
    EXPECT_EQ(a.bytes, alone);
    EXPECT_EQ(b.bytes, alone);
}
