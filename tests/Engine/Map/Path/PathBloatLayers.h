// Whole synthetic layers for the path chunk's conversion, written by the independent writers
// (tests/Support/peers) in one run: a terrain with a hill and a cliff ridge across the map, a
// bridge prop whose plane spans the ridge with a portal at each end, a collision box of the map
// and a zone layer with obstacle models; Stripped path data and the conversion over them.
#pragma once

#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathBloat.h"

#include "Base/Crypt/Crypt.h"
#include "Engine/Map/Collision/CollApi.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Zones/ZnData.h"
#include "Engine/Map/Zones/Zones.h"
#include "Support/MapFiles.h"
#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace path_bloat_test {

using Bytes = std::vector<u8>;

inline const f32 RECT[4] = {0.0f, 0.0f, 3072.0f, 3072.0f};
inline const u32 FLAGS   = 0x03000020;  // data version 3: the steeper map type's limits

// One chunk of 32 x 32 heights (row 0 at the top, y 3072): flat ground at -100, a gentle hill
// around (600, 2300), and a ridge rising to -3000 on columns 15 and 16 (x 1440 to 1536) from top
// to bottom, whose flanks (x 1344 to 1632) are too steep to walk: the ground falls into a left
// and a right half. The bridge (group 1, prop 0) spans x 1200 to 1800 at y 1400 to 1600: its
// left and right edges are portals (pairs 1 and 2) onto the ground, whose matching footprint
// edges are portals onto the bridge; its seed point is in the middle. The map's collision lines
// hold a box around (2700, 700). The zone layer covers the map with one definition of trees.
inline const char* const LAYERS_PY = R"PY(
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

inline const MapFileSet& LayerFiles() {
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
inline Bytes Stripped(const std::vector<float2>& starts, u32 checksum, u32 sequence = 7) {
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

inline const std::vector<float2> BRIDGE_STARTS = {{600.0f, 1500.0f}, {2500.0f, 1500.0f}};

struct Bloated {
    u32   ok = 0;
    Bytes bytes;
};

inline Bloated Bloat(const Layers& layers, const Bytes& stripped) {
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
inline std::vector<Record> Records(const Bytes& data) {
    std::vector<Record> out;
    for (size_t at = 12; at + 5 <= data.size();) {
        Record r{data[at], (u32)at + 5, 0};
        std::memcpy(&r.bytes, &data[at + 1], 4);
        out.push_back(r);
        at += 5 + (size_t)r.bytes;
    }
    return out;
}

inline std::string HexSha256(const Bytes& bytes) {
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

inline u32 ZlibChecksum(const Bytes& data, const std::vector<Record>& records) {
    u32 sum = 0;
    for (const Record& r : records)
        if (r.tag == PATH_TAG_MAPS || r.tag == PATH_TAG_OBSTACLES)
            sum ^= (u32)crc32(crc32(0L, Z_NULL, 0), data.data() + r.at, r.bytes);
    return sum;
}

}  // namespace path_bloat_test
