// Zone population and the zone map's windows: the placements of a synthetic map against an
// independent port of the population (tests/Support/peers/zone_population.py), the same chunks
// whatever the order they are populated in, the window moves, and the population's pieces.
#include "Engine/Map/Zones/ZnData.h"
#include "Engine/Map/Zones/ZnPlacement.h"
#include "Engine/Map/Zones/Zones.h"
#include "ZnTestKit.h"

#include "Base/Rtl/Rand.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "Support/MapFiles.h"
#include "Support/PythonOracle.h"
#include "Support/TrnLayers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Two zones covering the map (clockwise, past every edge), so that every chunk is wholly inside
// both; every level, every pattern, two entries of one level, a threshold table that leaves the
// last variant to the "none" rule, shrink-only scales, obstacle-free and rejected variants, and
// ground cover whose names have texture records or none.
const char* const LAYER_PY = R"PY(
A = 0x40
d1 = w.Definition(1, [
    w.Entry(100.0, [('TreeA', 0.5, A), ('TreeB', 1.0, A | 0x800)], spacing=60.0, density=0.9, scale=0.5, pattern=0),
    w.Entry(40.0, [('RockC', 0.3, A | 0x2), ('RockD', 0.9, A), ('RockE', 0.95, A | 0x400)], spacing=20.0,
            density=0.8, scale=0.25, pattern=1),
    w.Entry(20.0, [('BushF', 1.0, A)], spacing=8.0, density=1.0, scale=0.1, pattern=2),
    w.Entry(25.0, [('BushG', 1.0, A | 0x800)], spacing=5.0, density=1.0, scale=0.0, pattern=4),
    w.Entry(10.0, [('StoneH', 0.6, A), ('StoneI', 1.0, A)], spacing=3.0, density=0.7, scale=0.3, pattern=3),
    w.Entry(5.0, [('grass1', 0.5, A), ('grass2', 1.0, A)], density=0.9, scale=0.0, pattern=0),
])
d2 = w.Definition(2, [
    w.Entry(150.0, [('TreeJ', 1.0, A)], spacing=90.0, density=1.0, scale=0.2, pattern=4),
    w.Entry(12.0, [('StoneK', 1.0, A)], spacing=4.0, density=0.6, scale=0.4, pattern=0),
])
big = [(-30000.0, -30000.0), (-30000.0, 30000.0), (30000.0, 30000.0), (30000.0, -30000.0)]
layer = w.Layer([d1, d2], textures=[(9, 0)], zones=[w.Zone(1, 7, big, height=-1000.0), w.Zone(2, 200, big, height=-1000.0)])
names = [v[0] for d in layer.definitions for e in d.entries for v in e.variants]
radii = {'TreeA': 30.0, 'TreeB': 12.5, 'RockC': 5.0, 'RockD': 3.0, 'BushF': 1.5, 'StoneH': 0.75, 'TreeJ': 40.0}
)PY";

struct TerrainDeleter {
    void operator()(TrnTerrain* terrain) const { TrnDestroy(terrain); }
};
using TerrainPtr = std::unique_ptr<TrnTerrain, TerrainDeleter>;

// The synthetic layer bloated and imported over a map rectangle, on an empty terrain (flat at
// -100, tile value 0), with the obstacle radii of LAYER_PY's table in the model records.
struct MapFixture {
    Bytes          bloated;
    std::u16string names;
    ZonesPtr       zones;
    TerrainPtr     terrain;
    f32            rect[4];

    explicit MapFixture(const f32 mapRect[4], const char* layerPy = LAYER_PY) {
        std::memcpy(rect, mapRect, sizeof rect);
        MapFileSet files = PythonWriterFiles(
            VY_TEST_PEERS_DIR, "zone_writer",
            std::string(layerPy) + "files['s'] = layer.stripped()\nfiles['n'] = layer.names()\n"
                                    "files['r'] = ''.join('%s %r\\n' % kv for kv in radii.items()).encode()\n");
        const Bytes& n = files["n"];
        for (size_t i = 0; i + 1 < n.size(); i += 2)
            names.push_back((char16_t)(n[i] | n[i + 1] << 8));
        TArray<u8> out;
        EXPECT_TRUE(ZnDataBloat(rect, 0, (u32)files["s"].size(), files["s"].data(), &out));
        bloated.assign(out.Ptr(), out.Ptr() + out.Count());
        zones.reset(ZnDataImport(rect, 0, (u32)bloated.size(), bloated.data(), names.c_str()));
        EXPECT_NE(zones, nullptr);
        terrain.reset(TrnCreate(TrnRect{rect[0], rect[1], rect[2], rect[3]}, 0));
        EXPECT_NE(terrain, nullptr);
        if (!zones || !terrain)
            return;
        ZnSetTerrain(zones.get(), terrain.get());
        const std::string table(files["r"].begin(), files["r"].end());
        size_t            at = 0;
        while (at < table.size()) {
            const size_t   end  = table.find('\n', at);
            const size_t   sp   = table.find(' ', at);
            std::u16string name(table.begin() + (long)at, table.begin() + (long)sp);
            const f32      r    = std::stof(table.substr(sp + 1, end - sp - 1));
            ZnModelRecord* rec  = zones->models.FindModel(name.c_str());
            const ZnShapeEntry shape{1, r, 2 * r, 0};
            ZnModelSet::ApplyShapes(rec, 0, &shape, 1);
            at = end + 1;
        }
    }
};

Bytes PlacementBytes(const TArray<ZnPlacement>& placements) {
    Bytes out;
    for (const ZnPlacement& p : placements) {
        for (const char16_t* c = p.variantName; *c; ++c) {
            out.push_back((u8)*c);
            out.push_back((u8)(*c >> 8));
        }
        out.push_back(0);
        out.push_back(0);
        const f32 values[5] = {p.position.x, p.position.y, p.position.z, p.obstacleRadius, p.scale};
        const u8* b         = (const u8*)values;
        out.insert(out.end(), b, b + sizeof values);
    }
    return out;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

// The placements of the whole map (minimum level 1) against the independent port, and the port's
// bytes against the committed digest. The map is wider than one level-1 window, so that the
// coarser windows of neighbouring tiles overlap.
TEST(ZnPopulate, CollectionMatchesIndependentPort) {
    const f32  rect[4] = {-12288.0f, -3072.0f, 12288.0f, 3072.0f};
    MapFixture fixture(rect);
    ASSERT_TRUE(fixture.zones && fixture.terrain);
    TArray<ZnPlacement> placements;
    ZnCollectPlacements(fixture.zones.get(), 1, false, &placements);
    ASSERT_GT(placements.Count(), 1000u);
    const std::string dir = testing::TempDir() + "zn_port_" + std::to_string(getpid());
    WriteFile(dir + ".bloated", fixture.bloated);
    WriteFile(dir + ".got", PlacementBytes(placements));
    const std::vector<std::string> lines = PythonOracleRun(
        std::string("import sys, hashlib\nsys.path.insert(0, '") + VY_TEST_PEERS_DIR +
        "')\nimport zone_writer as w\nimport zone_population as zp\n" + LAYER_PY +
        "port = zp.Port(open('" + dir + ".bloated', 'rb').read(), names, (-12288.0, -3072.0, 12288.0, 3072.0), radii)\n"
        "want = zp.placement_bytes(port.collect(1, False))\n"
        "got = open('" + dir + ".got', 'rb').read()\n"
        "at = next((i for i in range(min(len(want), len(got))) if want[i] != got[i]), min(len(want), len(got)))\n"
        "print('same' if want == got else 'differ at byte %d of %d and %d' % (at, len(want), len(got)))\n"
        "print(hashlib.sha256(want).hexdigest())\n"
        "flat = zp.placement_bytes(port.collect(2, True))\n"
        "print(len(flat))\n");
    std::remove((dir + ".bloated").c_str());
    std::remove((dir + ".got").c_str());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "same");
    EXPECT_EQ(lines[1], "6e728129f28328af995a5b22edd339a2f8bde984c2b5c750eadb9da8a6fd93c0");

    // Minimum level 2 leaving out the placements without an obstacle radius.
    TArray<ZnPlacement> flat;
    ZnCollectPlacements(fixture.zones.get(), 2, true, &flat);
    EXPECT_EQ(std::to_string(PlacementBytes(flat).size()), lines[2]);
    for (const ZnPlacement& p : flat)
        EXPECT_NE(p.obstacleRadius, 0.0f);

    // Each placement once, though the coarser windows of the two tiles overlap.
    using Key = std::tuple<f32, f32, std::string>;
    std::map<Key, int> seen;
    for (const ZnPlacement& p : placements) {
        const Key key{p.position.x, p.position.y, Narrow(p.variantName)};
        EXPECT_EQ(++seen[key], 1);
    }
}

// A snapshot of every chunk's props of a level's window: position, variant, scale, texture.
using Snapshot = std::map<std::tuple<u32, i32, i32>, std::vector<std::tuple<f32, f32, f32, u32, f32, u32>>>;

std::string Show(const std::vector<std::tuple<f32, f32, f32, u32, f32, u32>>& list) {
    std::string out;
    for (const auto& [x, y, z, v, s, t] : list)
        out += "(" + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " " + std::to_string(v) +
               " " + std::to_string(s) + " " + std::to_string(t) + ")";
    return out;
}

void TakeLevel(const Zones* zones, u32 level, Snapshot* out) {
    const ZnLevel& l = zones->map.levels[level];
    for (i32 y = l.active[1]; y < l.active[3]; ++y)
        for (i32 x = l.active[0]; x < l.active[2]; ++x) {
            const ZnProp* props = nullptr;
            const u32     n     = ZnMapGetChunkProps(zones, level, x, y, &props, nullptr);
            auto&         entry = (*out)[{level, x, y}];
            for (u32 i = 0; i < n; ++i)
                entry.emplace_back(props[i].position.x, props[i].position.y, props[i].position.z, props[i].variant,
                                   props[i].scale, props[i].texture);
        }
}

// Streaming without models: the collection target set makes the population place without
// creating models, as the collection does.
struct NoModels {
    Zones*              zones;
    TArray<ZnPlacement> sink;
    explicit NoModels(Zones* z) : zones(z) { zones->collect = &sink; }
    ~NoModels() {
        zones->collect = nullptr;
        zones->collected.clear();
    }
};

TEST(ZnPopulate, ChunksDoNotDependOnTheOrderOfPopulation) {
    const f32  rect[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};  // 64 x 64 level-0 chunks
    MapFixture fixture(rect);
    Zones*     zones = fixture.zones.get();
    ASSERT_TRUE(zones && fixture.terrain);
    NoModels noModels(zones);

    // Every level over the whole map in 32 x 32-chunk windows (the level-0 window holds 48 x 48),
    // coarser levels first: rows in order, then each window's chunks in reverse order.
    auto populate = [&](bool reversed, Snapshot* out) {
        for (u32 l = ZN_LEVELS; l-- > 0;) {
            const i32* m = zones->map.levels[l].mapRect;
            for (i32 by = m[1]; by < m[3]; by += 32)
                for (i32 bx = m[0]; bx < m[2]; bx += 32) {
                    const i32 window[4] = {bx, by, std::min(bx + 32, m[2]), std::min(by + 32, m[3])};
                    if (l == 0 || (bx == m[0] && by == m[1])) {
                        if (l == 0)
                            ZnMapReleaseRect(zones, 0, zones->map.levels[0].active);
                        ZnMapSetWindow(zones, l, l == 0 ? window : m);
                    }
                    const i32* w = l == 0 ? window : m;
                    if (reversed) {
                        for (i32 y = w[3]; y-- > w[1];)
                            for (i32 x = w[2]; x-- > w[0];)
                                ZnPopulateChunk(zones, l, x, y);
                    } else {
                        ZnMapPopulateRect(zones, l, w);
                    }
                    TakeLevel(zones, l, out);
                    if (l != 0)
                        break;
                }
        }
        for (u32 l = 0; l < ZN_LEVELS; ++l)
            ZnMapReleaseRect(zones, l, zones->map.levels[l].active);
    };
    Snapshot rows, reverse;
    populate(false, &rows);
    populate(true, &reverse);
    u32 props = 0, ground = 0;
    for (const auto& [key, list] : rows) {
        props += (u32)list.size();
        for (const auto& p : list)
            if (std::get<0>(key) == 0) {
                ++ground;
                EXPECT_EQ(std::get<5>(p), 1u);  // only grass1 has a texture record (ordinal 1)
            }
    }
    EXPECT_GT(props, 2000u);
    EXPECT_GT(ground, 100u);
    EXPECT_EQ(rows.size(), reverse.size());
    for (const auto& [key, list] : rows)
        ASSERT_TRUE(reverse[key] == list) << "level " << std::get<0>(key) << " chunk " << std::get<1>(key) << ", "
                                          << std::get<2>(key) << ": " << Show(list) << " and " << Show(reverse[key]);

    // Levels 1-4 over the whole map again, then the level-0 window walked at random: every chunk
    // it holds is the chunk of the full map.
    for (u32 l = ZN_LEVELS; l-- > 1;) {
        ZnMapSetWindow(zones, l, zones->map.levels[l].mapRect);
        ZnMapPopulateRect(zones, l, zones->map.levels[l].mapRect);
    }
    const i32 none[4] = {0, 0, 0, 0};
    ZnMapSetWindow(zones, 0, none);
    CRandom random;
    random.Seed(5);
    for (u32 step = 0; step < 40; ++step) {
        const i32 x = (i32)random.NextRange(0, 160) - 80;
        const i32 y = (i32)random.NextRange(0, 160) - 80;
        ZnMapMoveLevel(zones, 0, x, y);
        Snapshot walk;
        TakeLevel(zones, 0, &walk);
        for (const auto& [key, list] : walk)
            ASSERT_TRUE(rows.at(key) == list) << "chunk " << std::get<1>(key) << ", " << std::get<2>(key);
    }
}

// One entry a layer: pattern 2 leaves every chunk empty where the noise exceeds 0.5; pattern 4
// with density 1 fills every slot at the slot plus the fixed offset m + r; a class-1 layer (a
// zone crossing the chunk) places only circles wholly inside the zone.
TEST(ZnPopulate, PatternsAndZoneEdges) {
    const f32  rect[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};
    MapFixture fixture(rect, R"PY(
big = [(-30000.0, -30000.0), (-30000.0, 30000.0), (30000.0, 30000.0), (30000.0, -30000.0)]
tri = [(-2000.0, -2000.0), (0.0, 2500.0), (2000.0, -2000.0)]
d1 = w.Definition(1, [w.Entry(10.0, [('Noisy', 1.0, 0x40)], density=1.0, scale=0.0, pattern=2)])
d2 = w.Definition(2, [w.Entry(100.0, [('Full', 1.0, 0x40)], density=1.0, scale=0.0, pattern=4)])
d3 = w.Definition(3, [w.Entry(30.0, [('Edge', 1.0, 0x40)], density=1.0, scale=0.0, pattern=0)])
layer = w.Layer([d1, d2, d3], zones=[w.Zone(1, 9, big), w.Zone(2, 3, big), w.Zone(3, 0, tri)])
radii = {}
)PY");
    Zones* zones = fixture.zones.get();
    ASSERT_TRUE(zones && fixture.terrain);
    NoModels noModels(zones);
    for (u32 l = ZN_LEVELS; l-- > 1;) {
        ZnMapSetWindow(zones, l, zones->map.levels[l].mapRect);
        ZnMapPopulateRect(zones, l, zones->map.levels[l].mapRect);
    }
    auto props = [&](u32 level, i32 x, i32 y, const char* name) {
        std::vector<const ZnProp*> out;
        const ZnProp*              first = nullptr;
        const u32                  n     = ZnMapGetChunkProps(zones, level, x, y, &first, nullptr);
        for (u32 i = 0; i < n; ++i)
            if (Narrow(first[i].entry->names[first[i].variant]) == name)
                out.push_back(&first[i]);
        return out;
    };
    const i32* m1 = zones->map.levels[1].mapRect;
    u32        empty = 0, full = 0;
    for (i32 y = m1[1]; y < m1[3]; ++y)
        for (i32 x = m1[0]; x < m1[2]; ++x) {
            const bool quiet = 2.0f * ZnNoise(x ^ 9, y ^ 9, 0.5f) > 1.0f;
            const auto list  = props(1, x, y, "Noisy");
            if (quiet) {
                EXPECT_TRUE(list.empty()) << x << ", " << y;
            }
            (list.empty() ? empty : full)++;
        }
    EXPECT_GT(empty, 50u);
    EXPECT_GT(full, 50u);

    // Pattern 4: c = 1536, j = (f32)(c x 0.4), m = j - 2r, offsets m + r.
    const f32 c = 1536.0f, r = 100.0f, j = (f32)(1536.0 * 0.4), off = (j - 2 * r) + r;
    const f32 slots[5][2] = {{0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0.0f}};
    for (i32 y = -2; y < 1; ++y)
        for (i32 x = -2; x < 1; ++x) {  // chunks whose candidates all lie in the map
            const auto list = props(4, x, y, "Full");
            ASSERT_EQ(list.size(), 5u) << x << ", " << y;
            for (u32 s = 0; s < 5; ++s) {
                EXPECT_EQ(list[s]->position.x, c * (f32)x + slots[s][0] * c + off);
                EXPECT_EQ(list[s]->position.y, c * (f32)y + slots[s][1] * c + off);
            }
        }

    // The triangle's layer: every circle wholly inside, and some chunks crossed by its edges
    // (class 1) hold props.
    const IZones::Zone* tri   = zones->zones.Zone(2);
    u32                 edges = 0;
    const i32*          m2    = zones->map.levels[2].mapRect;
    for (i32 y = m2[1]; y < m2[3]; ++y)
        for (i32 x = m2[0]; x < m2[2]; ++x)
            for (const ZnProp* p : props(2, x, y, "Edge")) {
                const f32 pr = p->entry->radius;
                for (const float2 d : {float2{0, 0}, float2{pr, 0}, float2{-pr, 0}, float2{0, pr}, float2{0, -pr}})
                    EXPECT_TRUE(ZnBspPointInside(&zones->zones, tri, float2{p->position.x + d.x, p->position.y + d.y}));
                bool crossed = false;
                for (i32 cy = 2 * y; cy < 2 * y + 2; ++cy)
                    for (i32 cx = 2 * x; cx < 2 * x + 2; ++cx)
                        crossed |= cx >= tri->cellRect[0] && cx < tri->cellRect[2] && cy >= tri->cellRect[1] &&
                                   cy < tri->cellRect[3] && zones->zones.CellClass(tri, cx, cy) == ZN_CELL_BOUNDARY;
                edges += crossed;
            }
    EXPECT_GT(edges, 10u);
}

// A terrain's surface record may hold fewer values than its tile types, which its tile ids are
// checked against: the placement test takes a tile id past the values as value 0, as the
// terrain's own lookup does, whether the record is short by one value or empty.
TEST(ZnPopulate, TileIdsPastTheSurfaceValuesCountAsValueZero) {
    const f32  rect[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};
    MapFixture fixture(rect, R"PY(
big = [(-30000.0, -30000.0), (-30000.0, 30000.0), (30000.0, 30000.0), (30000.0, -30000.0)]
d1 = w.Definition(1, [w.Entry(100.0, [('Full', 1.0, 0x41)], density=1.0, scale=0.0, pattern=4)])
layer = w.Layer([d1], zones=[w.Zone(1, 3, big)])
radii = {}
)PY");
    Zones* zones = fixture.zones.get();
    ASSERT_TRUE(zones);
    NoModels   noModels(zones);
    const i32* m4 = zones->map.levels[4].mapRect;
    std::vector<u32> placed;
    for (const char* surfaces : {"(0, 0)", "(0,)", "()"}) {
        const TrnLayer layer =
            TrnLayerMake(2, 2, "'kind': 'smooth', 'seed': 1",
                         std::string("t = w.Terrain(2, 2, heights, record, tile_ids=[1] * 4096, tile_types=(1, 1), "
                                     "surfaces=") + surfaces + ")");
        ASSERT_FALSE(layer.bloated.empty()) << surfaces;
        MsProgress progress(nullptr, nullptr);
        TerrainPtr terrain(TrnImport(TrnRect{rect[0], rect[1], rect[2], rect[3]}, 0, (u32)layer.bloated.size(),
                                     layer.bloated.data(), u"\0", &progress));
        ASSERT_NE(terrain, nullptr) << surfaces;
        ZnSetTerrain(zones, terrain.get());
        ZnMapSetWindow(zones, 4, m4);
        ZnMapPopulateRect(zones, 4, m4);
        u32           count = 0;
        const ZnProp* first = nullptr;
        for (i32 y = m4[1]; y < m4[3]; ++y)
            for (i32 x = m4[0]; x < m4[2]; ++x)
                count += ZnMapGetChunkProps(zones, 4, x, y, &first, nullptr);
        placed.push_back(count);
        ZnMapReleaseRect(zones, 4, m4);
        ZnSetTerrain(zones, nullptr);
    }
    EXPECT_GT(placed[0], 0u);
    EXPECT_EQ(placed[1], placed[0]);
    EXPECT_EQ(placed[2], placed[0]);
}

// The visible lists: every prop of levels 1-4 while every cell is visible; with one cell of one
// level visible, the props of the chunk under that cell's world square, in the views whose bit
// is set.
TEST(ZnPopulate, VisibleListsFollowTheVisibilityRows) {
    const f32  rect[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};
    MapFixture fixture(rect);
    Zones*     zones = fixture.zones.get();
    ASSERT_TRUE(zones && fixture.terrain);
    NoModels noModels(zones);
    MapVisClearLevels();  // every cell visible
    ZnUpdateView(zones, Vec3{100.0f, -200.0f, 0.0f}, Vec3{100.0f, 0.0f, 0.0f});
    EXPECT_EQ(zones->map.propsInvalid, 0u);
    auto inWindows = [&] {
        u32 total = 0;
        for (u32 l = 1; l < ZN_LEVELS; ++l) {
            const ZnLevel& level = zones->map.levels[l];
            for (i32 y = level.active[1]; y < level.active[3]; ++y)
                for (i32 x = level.active[0]; x < level.active[2]; ++x) {
                    const ZnProp* first = nullptr;
                    total += ZnMapGetChunkProps(zones, l, x, y, &first, nullptr);
                }
        }
        return total;
    };
    u32 total = inWindows();
    EXPECT_GT(total, 500u);
    EXPECT_EQ(zones->map.visible[0].Count(), total);
    EXPECT_EQ(zones->map.visible[1].Count(), total);

    // Drawing from a corner: the normal view leaves out props beyond their level's reach, the
    // reflection none.
    ZnUpdateView(zones, Vec3{-3000.0f, -3000.0f, 0.0f}, Vec3{0.0f, 0.0f, 0.0f});
    total = inWindows();
    ASSERT_EQ(zones->map.visible[0].Count(), total);
    TArray<HGrModel> drawn;
    ZnRender(zones, 0, 0.1f, 1.0f, 7, &drawn);
    u32 near = 0;
    for (ZnProp* p : zones->map.visible[0]) {
        const f32 reach = (f32)(ZnLevelHalf(p->mipLevel, 1) - 1) * ZnLevelSize(p->mipLevel);
        const f32 dx = p->position.x + 3000.0f, dy = p->position.y + 3000.0f;
        near += dx * dx + dy * dy < reach * reach;
        EXPECT_EQ(p->frameStamp == 7, dx * dx + dy * dy < reach * reach);
    }
    EXPECT_GT(near, 0u);
    EXPECT_LT(near, total);
    ZnRender(zones, 1, 0.1f, 1.0f, 7, &drawn);
    for (ZnProp* p : zones->map.visible[1])
        EXPECT_EQ(p->frameStamp, 7u);

    // One cell of level v: the grid's 400 x 400 cells of 192 units start 12 blocks of 3072 west
    // and north of the camera's block, counted from the map's north edge.
    struct Row {
        u32  v;
        f32  px, py;  // a world point inside the cell
        u32  view;
    };
    const Row rows[] = {{0, 500.0f, 700.0f, 0}, {1, -1000.0f, 1500.0f, 1}, {2, 2000.0f, -2500.0f, 0}, {3, -10.0f, -10.0f, 1}};
    for (const Row& r : rows) {
        for (u32 view = 0; view < 2; ++view)
            for (u32 l = 0; l < MAP_VIS_LEVELS; ++l) {
                const u32* end   = nullptr;
                u32*       first = const_cast<u32*>(MapVisGetBits(view, l, &end));
                std::fill(first, const_cast<u32*>(end), 0u);
            }
        const i32 bx = (i32)std::floor((100.0f - rect[0]) / 96.0f) >> 5, by = (i32)std::floor((rect[3] + 200.0f) / 96.0f) >> 5;
        const f32 cell   = 192.0f * (f32)(1 << r.v);
        const i32 column = (i32)std::floor((r.px - (rect[0] + 3072.0f * (f32)(bx - 12))) / cell);
        const i32 row    = (i32)std::floor(((rect[3] - 3072.0f * (f32)(by - 12)) - r.py) / cell);
        u32*      bits   = const_cast<u32*>(MapVisGetBits(r.view, r.v, nullptr));
        bits[(u32)row * MapVisRowWords(r.v) + ((u32)column >> 5)] |= 1u << (column & 31);
        ZnUpdateView(zones, Vec3{100.0f, -200.0f, 0.0f}, Vec3{100.0f, 0.0f, r.px});  // a new target: lists rebuilt
        const u32     level = r.v + 1;
        const f32     size  = 96.0f * (f32)(1 << level);
        const ZnProp* first = nullptr;
        const u32     count = ZnMapGetChunkProps(zones, level, (i32)std::floor(r.px / size), (i32)std::floor(r.py / size),
                                                 &first, nullptr);
        EXPECT_EQ(zones->map.visible[r.view].Count(), count) << "level " << level;
        EXPECT_EQ(zones->map.visible[1 - r.view].Count(), 0u);
        for (u32 i = 0; i < zones->map.visible[r.view].Count() && i < count; ++i)
            EXPECT_EQ(zones->map.visible[r.view][i], first + i);
    }
    MapVisClearLevels();
}

TEST(ZnPopulate, WindowsFollowTheCamera) {
    const f32 big[4] = {-49152.0f, -49152.0f, 49152.0f, 49152.0f};  // no window clipped below
    ZonesPtr  zones(ZnCreate(big, 0));
    NoModels  noModels(zones.get());
    i32       before[ZN_LEVELS];
    auto      save = [&] {
        for (u32 l = 0; l < ZN_LEVELS; ++l)
            before[l] = zones->map.levels[l].active[0];
    };
    auto moved = [&](u32 l) { return before[l] != zones->map.levels[l].active[0]; };

    // The first update recentres every window: the stored camera starts outside the map.
    ZnUpdateView(zones.get(), Vec3{100.0f, 100.0f, 0.0f}, Vec3{0.0f, 0.0f, 0.0f});  // chunk (1, 1)
    for (u32 l = 0; l < ZN_LEVELS; ++l) {
        const ZnLevel& level = zones->map.levels[l];
        EXPECT_EQ(level.active[0], -ZnLevelHalf(l, 1)) << "level " << l;
        EXPECT_EQ(level.words.Count(), level.w * level.h);
    }
    // 32 chunks along x (1 -> 33): every shifted chunk changed, and level 0's block.
    save();
    ZnUpdateView(zones.get(), Vec3{100.0f + 32 * 96.0f, 100.0f, 0.0f}, Vec3{});
    for (u32 l = 0; l < ZN_LEVELS; ++l)
        EXPECT_TRUE(moved(l)) << "level " << l;
    // 33 -> 34: only level 1 (16 -> 17); level 0 stays in block 8.
    save();
    ZnUpdateView(zones.get(), Vec3{100.0f + 33 * 96.0f, 100.0f, 0.0f}, Vec3{});
    for (u32 l = 0; l < ZN_LEVELS; ++l)
        EXPECT_EQ(moved(l), l == 1) << "level " << l;
    // 34 -> -1 (35 chunks, a long jump): level 0 recentres on -1 & ~3 = -4.
    ZnUpdateView(zones.get(), Vec3{-50.0f, 100.0f, 0.0f}, Vec3{});
    EXPECT_EQ(zones->map.levels[0].active[0], -4 - ZnLevelHalf(0, 1));
    // -1 -> 5 -> -1 (short moves): level 0 recentres on 4 x (-1 / 4) = 0.
    ZnUpdateView(zones.get(), Vec3{500.0f, 100.0f, 0.0f}, Vec3{});
    EXPECT_EQ(zones->map.levels[0].active[0], 4 - ZnLevelHalf(0, 1));
    ZnUpdateView(zones.get(), Vec3{-50.0f, 100.0f, 0.0f}, Vec3{});
    EXPECT_EQ(zones->map.levels[0].active[0], 0 - ZnLevelHalf(0, 1));

    // Eye on its target: the last direction stays, nothing is NaN.
    ZnUpdateView(zones.get(), Vec3{-50.0f, 100.0f, 0.0f}, Vec3{-50.0f, 200.0f, 0.0f});
    EXPECT_NEAR(zones->map.direction.y, 1.0f, 0.01f);
    ZnUpdateView(zones.get(), Vec3{20.0f, 20.0f, 5.0f}, Vec3{20.0f, 20.0f, 5.0f});
    EXPECT_NEAR(zones->map.direction.y, 1.0f, 0.01f);
    EXPECT_FALSE(std::isnan(zones->map.direction.x) || std::isnan(zones->map.distance));
}

// A map's first camera is the server's start position taken as raw float bits: a coordinate that
// is no number counts at the map's left or top edge, one past the float range's usable part at a
// bound far off the map, and the next sound camera moves the windows as usual.
TEST(ZnPopulate, ACameraOfNoNumberOrFarOffKeepsTheWindowsInReach) {
    ZonesPtr  zones(ZnCreate(MAP_RECT, 0));
    NoModels  noModels(zones.get());
    const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
    const struct {
        Vec3 camera;
        bool atCorner;  // the level-0 window around the map's top-left corner, else none
    } cases[] = {
        {{nan, nan, 0.0f}, true},
        {{3e38f, -3e38f, 0.0f}, false},
        {{-inf, inf, nan}, false},
        {{1e12f, 1e12f, 0.0f}, false},
    };
    for (const auto& c : cases) {
        ZnUpdateView(zones.get(), c.camera, Vec3{0.0f, 0.0f, 0.0f});
        const ZnMapState& map = zones->map;
        EXPECT_TRUE(std::isfinite(map.camera.x) && std::isfinite(map.camera.y));
        const i32* active = map.levels[0].active;
        if (c.atCorner) {
            EXPECT_EQ(active[0], map.levels[0].mapRect[0]);
            EXPECT_EQ(active[3], map.levels[0].mapRect[3]);
        } else {
            EXPECT_TRUE(active[0] == active[2]) << active[0] << " " << active[2];
        }
        ZnUpdateView(zones.get(), Vec3{100.0f, 100.0f, 0.0f}, Vec3{0.0f, 0.0f, 0.0f});  // chunk (1, 1)
        EXPECT_EQ(map.levels[0].active[0], std::max(map.levels[0].mapRect[0], -ZnLevelHalf(0, 1)));
    }
}

TEST(ZnPopulate, OcclusionAndDistanceFades) {
    const f32  rect[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};
    ZonesPtr   zones(ZnCreate(rect, 0));
    NoModels   noModels(zones.get());
    ZnUpdateView(zones.get(), Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 100.0f, 0.0f});
    f32        fade  = 3000.0f;
    ZnDefEntry entry{};
    entry.level       = 2;
    entry.fadeStart   = 6296.0f;
    entry.variantFade = &fade;
    ZnProp prop{};
    prop.mipLevel       = 2;
    prop.entry          = &entry;
    prop.position       = Vec3{0.0f, 50.0f, 0.0f};
    prop.opacity        = 1.0f;
    prop.occlusionDelay = 1.5f;

    // Occluding in steps of 0.25: opaque for 1.5, then 0.5 a step down to 0.2, where it stays.
    const f32 down[] = {1, 1, 1, 1, 1, 1, 0.5f, 0.2f, 0.2f};
    for (f32 want : down) {
        ZnPropFade(zones.get(), &prop, 0.25f, true);
        EXPECT_EQ(prop.opacity, want);
    }
    // The occlusion over: 0.5 of wait, then 1 a step up to 1 with the delay back at 1.5.
    const f32 up[] = {0.2f, 0.2f, 1.0f, 1.0f};
    for (f32 want : up) {
        ZnPropFade(zones.get(), &prop, 0.25f, false);
        EXPECT_EQ(prop.opacity, want);
    }
    EXPECT_EQ(prop.occlusionDelay, 1.5f);
    EXPECT_FALSE(ZnPropFade(zones.get(), &prop, 0.25f, false));

    // Level 1 never fades by occlusion; beyond the fade start the distance decides.
    prop.mipLevel = 1;
    entry.level   = 1;
    EXPECT_FALSE(ZnPropFade(zones.get(), &prop, 0.25f, true));
    EXPECT_EQ(prop.opacity, 1.0f);
    const f32 m   = (f32)(ZnLevelHalf(1, 1) - 1) * 192.0f;  // 4224
    entry.fadeStart = 2000.0f;
    fade            = 2000.0f;
    prop.position   = Vec3{0.0f, m, 0.0f};
    EXPECT_TRUE(ZnPropFade(zones.get(), &prop, 0.25f, false));
    EXPECT_EQ(prop.opacity, 0.0f);
    prop.position = Vec3{0.0f, (m + 2000.0f) / 2, 0.0f};
    ZnPropFade(zones.get(), &prop, 0.25f, false);
    EXPECT_NEAR(prop.opacity, 0.5f, 0.01f);  // the table square root
}

// The ground-cover atlas: two blocks of a level make one of the next; the largest textures take
// the first leaves.
TEST(ZnCluster, Packing) {
    struct Row {
        std::vector<std::array<u32, 2>> sizes;
        u32                             atlas[2];
        std::vector<std::array<u32, 2>> positions;
    };
    const Row rows[] = {
        {{{8, 8}}, {16, 8}, {{0, 0}}},
        {{{8, 8}, {8, 8}, {16, 8}}, {16, 16}, {{8, 0}, {0, 0}, {0, 8}}},
        {{{1024, 8}}, {16, 8}, {{0, 0}}},  // not a valid size: counts as 8 x 8
        {{{16, 8}}, {16, 8}, {{0, 0}}},
        {{{32, 32}, {8, 8}, {16, 16}}, {64, 32}, {{32, 0}, {0, 0}, {16, 0}}},
    };
    for (const Row& r : rows) {
        std::vector<std::array<u32, 2>> at(r.sizes.size());
        u32                             atlas[2];
        EXPECT_TRUE(ZnClusterPack((u32)r.sizes.size(), (const u32(*)[2])r.sizes.data(), atlas, (u32(*)[2])at.data()));
        EXPECT_EQ(atlas[0], r.atlas[0]);
        EXPECT_EQ(atlas[1], r.atlas[1]);
        EXPECT_TRUE(at == r.positions);
    }
    u32 none[2] = {1, 1};
    EXPECT_TRUE(ZnClusterPack(0, nullptr, none, nullptr));
    EXPECT_EQ(none[0], 0u);

    // Exactly 2048 x 2048 of textures fits; one 8 x 8 more exceeds the budget.
    std::vector<std::array<u32, 2>> full(16, {512, 512});
    std::vector<std::array<u32, 2>> at(17);
    u32                             atlas[2];
    MapLogCapture                   log;
    EXPECT_TRUE(ZnClusterPack(16, (const u32(*)[2])full.data(), atlas, (u32(*)[2])at.data()));
    EXPECT_EQ(atlas[0], 2048u);
    EXPECT_EQ(atlas[1], 2048u);
    std::vector<std::array<u32, 2>> seen(at.begin(), at.begin() + 16);
    std::sort(seen.begin(), seen.end());
    EXPECT_TRUE(std::adjacent_find(seen.begin(), seen.end()) == seen.end());  // 16 distinct places
    EXPECT_FALSE(log.Has("Maximum groundcover texture budget exceeded"));
    full.push_back({8, 8});
    EXPECT_FALSE(ZnClusterPack(17, (const u32(*)[2])full.data(), atlas, (u32(*)[2])at.data()));
    EXPECT_TRUE(log.Has("Maximum groundcover texture budget exceeded"));
    EXPECT_EQ(atlas[0], 2048u);
    for (const auto& p : at)
        EXPECT_TRUE(p[0] == 0 && p[1] == 0);
}

TEST(ZnCluster, DistanceFade) {
    f32 nearDistance = 0, farDistance = 0;
    ZnClusterFadeRange(1, &nearDistance, &farDistance);
    EXPECT_EQ(farDistance, 2208.0f);
    EXPECT_EQ(nearDistance, 1440.0f);
    ZnClusterFadeRange(2, &nearDistance, &farDistance);
    EXPECT_EQ(farDistance, (2 * 3840 / 96 + 3) * 96.0f);

    const f32 rect[4] = {-6144.0f, -6144.0f, 6144.0f, 6144.0f};
    ZonesPtr  zones(ZnCreate(rect, 0));
    NoModels  noModels(zones.get());
    ZnUpdateView(zones.get(), Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 10.0f, 0.0f});
    EXPECT_EQ(ZnClusterOpacity(zones.get(), 0.0f, 1440.0f), 255u);
    EXPECT_EQ(ZnClusterOpacity(zones.get(), 1000.0f, 0.0f), 255u);
    EXPECT_EQ(ZnClusterOpacity(zones.get(), 0.0f, 2208.0f), 0u);
    EXPECT_EQ(ZnClusterOpacity(zones.get(), 2300.0f, 0.0f), 0u);
    EXPECT_NEAR((f32)ZnClusterOpacity(zones.get(), 0.0f, 1824.0f), 127.5f, 2.0f);  // halfway, table square root
}

TEST(ZnPopulate, Pieces) {
    // The seed in 32-bit arithmetic, negative chunks as two's complement.
    struct SeedRow {
        i32 x, y;
        u32 level, zoneSeed, seed;
    };
    const SeedRow seeds[] = {
        {0, 0, 0, 0, 0},
        {1, 2, 3, 4, ((((1u << 4) ^ 2u) << 8 ^ 3u) << 12) ^ 4u},
        {-1, 0, 1, 7, ((((0xFFFFFFFFu << 4) ^ 0u) << 8 ^ 1u) << 12) ^ 7u},
        {-3, -5, 4, 255, ((((0xFFFFFFFDu << 4) ^ 0xFFFFFFFBu) << 8 ^ 4u) << 12) ^ 255u},
    };
    for (const SeedRow& r : seeds)
        EXPECT_EQ(ZnChunkSeed(r.x, r.y, r.level, r.zoneSeed), r.seed);

    // Flat ground (0x10): 30 degrees or less; steep ground (0x8): 60 degrees or more.
    EXPECT_TRUE(ZnSlopeAllowed(ZN_PLACE_FLAT, Vec3{0.0f, 0.5f, -1.0f}));
    EXPECT_FALSE(ZnSlopeAllowed(ZN_PLACE_FLAT, Vec3{0.0f, 0.6f, -1.0f}));
    EXPECT_FALSE(ZnSlopeAllowed(ZN_PLACE_STEEP, Vec3{0.0f, 0.0f, -1.0f}));
    EXPECT_TRUE(ZnSlopeAllowed(ZN_PLACE_STEEP, Vec3{0.0f, 1.8f, -1.0f}));

    // Noise at the table's corners: integer points read the table, halves interpolate.
    EXPECT_EQ(ZnNoise(0, 0, 0.5f), 0.0607f);
    EXPECT_EQ(ZnNoise(2, 0, 0.5f), 0.5044f);
    EXPECT_EQ(ZnNoise(-32, 0, 0.5f), 0.0607f);  // -16 & 15 = 0
    EXPECT_EQ(ZnNoise(1, 0, 0.5f), 0.0607f + (0.5044f - 0.0607f) * 0.5f);

    // Scales: multiples of 0.004 from 0.5 up, shrink-only up to 1.
    EXPECT_EQ(ZnQuantScale(0.5f, 0.0f), 0.5f);
    EXPECT_EQ(ZnQuantScale(0.5f, 1.0f), 1.0f);
    EXPECT_EQ(ZnQuantScale(0.5f, 1.992f), std::round(1.496f * 250.0f) * 0.004f);
    for (f32 t = 0.0f; t <= 2.0f; t += 0.0371f) {
        const f32 s = ZnQuantScale(0.5f, t);
        EXPECT_EQ(s, std::round(s * 250.0f) * 0.004f);
        EXPECT_GE(s, 0.5f);
        EXPECT_LE(s, 1.5f);
    }
}

}  // namespace
