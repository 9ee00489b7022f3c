// Shores: the chunk's import against chunks of the independent writer
// (tests/Support/peers/shore_writer.py), the strips against the writer's own construction, the
// waves against Python's math, and the cell window, animation, materials and render list on the
// recording back end.
#include "Engine/Map/Shore/Shore.h"

#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"
#include "Engine/Map/MapVis.h"

#include "Support/GrTestDevice.h"
#include "Support/MapFiles.h"
#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

struct Deleter {
    void operator()(Shore* s) const { ShrDestroy(s); }
};
using ShorePtr = std::unique_ptr<Shore, Deleter>;

constexpr f32 CELL = SHR_CELL_DIMS;
// A map of 30 x 30 shore cells.
const f32 MAP_RECT[4] = {-15 * CELL, -15 * CELL, 15 * CELL, 15 * CELL};
const char16_t NAMES[] = u"shore\\missing-a.tga\0shore\\missing-b.tga\0";

ShorePtr Import(const Bytes& bytes, const char16_t* names = NAMES) {
    return ShorePtr(ShrDataImport(MAP_RECT, (u32)bytes.size(), bytes.data(), names));
}

size_t CountLines(const std::vector<std::string>& lines, const std::string& text) {
    size_t n = 0;
    for (const std::string& line : lines)
        n += line.find(text) != std::string::npos;
    return n;
}

}  // namespace

TEST(Shore, ImportRows) {
    const auto files = PythonWriterFiles(VY_TEST_PEERS_DIR, "shore_writer", R"PY(
sq = [(100.0, 100.0), (200.0, 100.0), (200.0, 250.0), (100.0, 200.0)]
nan, inf = float('nan'), float('inf')
files['two'] = w.chunk([w.chain(sq, height=-3.0, opacity=0.25, rate=2.0, loop=True, name=1),
                        w.chain([(0.0, 0.0), (10.0, 0.0)], rate=0.0)])
files['empty'] = w.chunk([])
files['one-point'] = w.chunk([w.chain([(5.0, 5.0)])])
files['opacity-edges'] = w.chunk([w.chain(sq, opacity=0.0), w.chain(sq, opacity=1.0)])
files['signature'] = w.chunk([w.chain(sq)], signature=0x53484F53)
files['version'] = w.chunk([w.chain(sq)], version=2)
files['opacity'] = w.chunk([w.chain(sq, opacity=1.5)])
files['opacity-neg'] = w.chunk([w.chain(sq, opacity=-0.01)])
files['opacity-nan'] = w.chunk([w.chain(sq, opacity=nan)])
files['height-nan'] = w.chunk([w.chain(sq, height=nan)])
files['height-far'] = w.chunk([w.chain(sq, height=-4.25e37)])
files['height-edge'] = w.chunk([w.chain(sq, height=-1.0e7)])
files['point-far'] = w.chunk([w.chain([(0.0, 0.0), (4.4e12, 3.5e30)])])
files['rate-nan'] = w.chunk([w.chain(sq, rate=nan)])
files['rate-inf'] = w.chunk([w.chain(sq, rate=-inf)])
files['point-inf'] = w.chunk([w.chain([(0.0, inf), (1.0, 1.0)])])
files['point-nan'] = w.chunk([w.chain(sq), w.chain([(nan, 0.0), (1.0, 1.0)])])
files['no-points'] = w.chunk([w.chain([])])
files['name'] = w.chunk([w.chain(sq, name=2)])
files['name-huge'] = w.chunk([w.chain(sq, name=0xFFFFFFFF)])
files['short'] = w.chunk([w.chain(sq)])[:-9]
files['count'] = w.chunk([w.chain(sq)], count=2)
files['points-count'] = w.chunk([w.chain(sq, count=0x20000000)])
files['no-end'] = w.chunk([w.chain(sq)], end=False)
files['header'] = w.chunk([])[:6]
files['nothing'] = b''
)PY");
    struct Row {
        const char* name;
        bool        ok;
        u32         chains;
        const char* line;
    } rows[] = {
        {"two", true, 2, nullptr},
        {"empty", true, 0, nullptr},
        {"one-point", true, 1, nullptr},
        {"opacity-edges", true, 2, nullptr},
        {"signature", false, 0, "no shore header"},
        {"version", false, 0, "wrong version"},
        {"opacity", false, 0, "opacity lies outside 0..1"},
        {"opacity-neg", false, 0, "opacity lies outside 0..1"},
        {"opacity-nan", false, 0, "opacity lies outside 0..1"},
        {"height-nan", false, 0, "height lies past the world's range"},
        {"height-far", false, 0, "height lies past the world's range"},
        {"height-edge", true, 1, nullptr},
        {"rate-nan", false, 0, "rate is no finite number"},
        {"rate-inf", false, 0, "rate is no finite number"},
        {"point-inf", false, 0, "point lies past the world's range"},
        {"point-nan", false, 0, "point lies past the world's range"},
        {"point-far", false, 0, "point lies past the world's range"},
        {"no-points", false, 0, "a chain without points"},
        {"name", false, 0, "texture name index lies past the names"},
        {"name-huge", false, 0, "texture name index lies past the names"},
        {"short", false, 0, "short chain"},
        {"count", false, 0, "short chain"},
        {"points-count", false, 0, "short chain points"},
        {"no-end", false, 0, "no end record"},
        {"header", false, 0, "no shore header"},
        {"nothing", false, 0, "no shore header"},
    };
    for (const Row& row : rows) {
        MapLogCapture log;
        const auto&   file  = files.at(row.name);
        ShorePtr      shore = Import(Bytes(file.begin(), file.end()));
        const auto    lines = log.Take();
        EXPECT_EQ(shore != nullptr, row.ok) << row.name;
        if (shore) {
            EXPECT_EQ(shore->chains.size(), row.chains) << row.name;
            EXPECT_TRUE(lines.empty()) << row.name;
        } else {
            // One line names what was wrong.
            EXPECT_EQ(lines.size(), 1u) << row.name;
            EXPECT_EQ(CountLines(lines, row.line), 1u) << row.name << ": " << (lines.empty() ? "" : lines[0]);
        }
    }

    // The chains keep their fields, their own copy of the name and their bounds.
    const auto& file  = files.at("two");
    ShorePtr    shore = Import(Bytes(file.begin(), file.end()));
    ASSERT_TRUE(shore);
    const ShrChain& a = *shore->chains[0];
    EXPECT_EQ(a.loop, 1u);
    EXPECT_EQ(a.height, -3.0f);
    EXPECT_EQ(a.opacity, 0.25f);
    EXPECT_EQ(a.rate, 2.0f);
    EXPECT_EQ(a.GetPointCount(), 4u);
    EXPECT_EQ(a.textureName, u"shore\\missing-b.tga");
    EXPECT_EQ(a.bounds[0], 100.0f);
    EXPECT_EQ(a.bounds[1], 100.0f);
    EXPECT_EQ(a.bounds[2], 200.0f);
    EXPECT_EQ(a.bounds[3], 250.0f);
    EXPECT_EQ(a.textureSize[0], 0u);
    EXPECT_EQ(shore->chains[1]->loop, 0u);
    EXPECT_EQ(shore->chains[1]->textureName, u"shore\\missing-a.tga");

    // Without a name list no index is valid.
    MapLogCapture log;
    EXPECT_FALSE(Import(Bytes(file.begin(), file.end()), nullptr));
    EXPECT_TRUE(log.Has("texture name index lies past the names"));
}

// The map core may import on the downloader's thread: imports on several threads at once agree.
TEST(Shore, ImportOnManyThreads) {
    const auto files = PythonWriterFiles(VY_TEST_PEERS_DIR, "shore_writer", R"PY(
import math
files['c'] = w.chunk([w.chain([(100.0 * k, 50.0 * math.sin(k)) for k in range(40)], rate=0.5, name=k % 2)
                      for k in range(12)])
)PY");
    const Bytes bytes(files.at("c").begin(), files.at("c").end());
    std::vector<u32> counts(4, 0);
    std::vector<std::thread> threads;
    for (u32 t = 0; t < counts.size(); ++t)
        threads.emplace_back([&, t] {
            for (u32 round = 0; round < 10; ++round) {
                ShorePtr shore = Import(bytes);
                if (shore && shore->chains.size() == 12 && shore->chains[11]->GetPointCount() == 40 &&
                    shore->chains[11]->textureName == u"shore\\missing-b.tga")
                    ++counts[t];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counts, std::vector<u32>(4, 10));
}

// The strips against the writer's construction from the description: counts, alphas, the runs of
// a chain that leaves and re-enters the cell, chains that only cross it, folds untangled.
TEST(Shore, StripRows) {
    const std::vector<std::string> out = PythonOracleRun(std::string("import sys\nsys.path.insert(0, '") +
                                                         VY_TEST_PEERS_DIR + R"PY(')
import math
import shore_writer as w
cell = (0.0, 0.0, 3072.0, 3072.0)
circle = [(1500.0 + 700.0 * math.cos(k * 0.7), 1500.0 + 600.0 * math.sin(k * 0.7)) for k in range(9)]
cases = [
    ('open2', [(100.0, 100.0), (300.0, 100.0)], 4.0, False, (128, 128), 0.5),
    ('loop4', [(100.0, 100.0), (900.0, 100.0), (900.0, 700.0), (100.0, 700.0)], 0.0, True, (128, 64), 0.8),
    ('reenter', [(100.0, 100.0), (4000.0, 100.0), (4000.0, 500.0), (100.0, 500.0), (100.0, 900.0)], 0.0, False, (128, 128), 1.0),
    ('outside', [(-100.0, 100.0), (4000.0, 100.0), (4000.0, 3500.0)], 0.0, False, (128, 128), 1.0),
    ('opacity1', [(100.0, 100.0), (900.0, 100.0), (900.0, 700.0)], 0.0, True, (128, 128), 1.0),
    ('opacity0', [(100.0, 100.0), (900.0, 100.0), (900.0, 700.0)], 0.0, True, (128, 128), 0.0),
    ('bend', [(100.0, 100.0), (1100.0, 100.0), (150.0, 160.0), (1100.0, 220.0), (1200.0, 3000.0)], -2.5, False, (256, 512), 0.7),
    ('loop9', circle, 1.0, True, (64, 256), 0.9),
    ('repeat', [(100.0, 100.0), (100.0, 100.0), (100.0, 100.0)], 0.0, False, (128, 128), 0.5),
    ('edge', [(0.0, 0.0), (3072.0, 0.0), (3072.0, 3072.0)], 0.0, False, (128, 128), 0.5),
]
for name, pts, h, loop, tex, op in cases:
    v, i = w.strip(cell, pts, h, loop, tex, op)
    print('case', name, len(pts), h, 1 if loop else 0, tex[0], tex[1], repr(op), len(v), len(i))
    print('points', ' '.join('%r %r' % p for p in pts))
    for x in v:
        print('v %r %r %r %d %r %r' % tuple(x))
    print('i', ' '.join(str(k) for k in i))
)PY");
    const f32 cell[4] = {0, 0, 3072, 3072};
    std::map<std::string, std::pair<size_t, size_t>> counts;
    for (size_t at = 0; at < out.size();) {
        std::istringstream head(out[at++]);
        std::string        tag, name;
        u32                n = 0, loop = 0, tex[2] = {};
        f32                height = 0, opacity = 0;
        size_t             nv = 0, ni = 0;
        head >> tag >> name >> n >> height >> loop >> tex[0] >> tex[1] >> opacity >> nv >> ni;
        ASSERT_EQ(tag, "case");
        std::istringstream pointLine(out[at++]);
        pointLine >> tag;
        std::vector<float2> points(n);
        for (float2& p : points)
            pointLine >> p.x >> p.y;
        std::vector<ShrVertex> vertices;
        std::vector<u16>       indices;
        ShrBuildStripData(cell, n, points.data(), height, loop, tex, opacity, &vertices, &indices);
        counts[name] = {vertices.size(), indices.size()};
        ASSERT_EQ(vertices.size(), nv) << name;
        for (size_t k = 0; k < nv; ++k) {
            std::istringstream line(out[at++]);
            double             x, y, z, u, v;
            u32                colour;
            line >> tag >> x >> y >> z >> colour >> u >> v;
            const ShrVertex& got = vertices[k];
            EXPECT_NEAR(got.x, x, 1e-3) << name << " vertex " << k;
            EXPECT_NEAR(got.y, y, 1e-3) << name << " vertex " << k;
            EXPECT_NEAR(got.z, z, 1e-5) << name << " vertex " << k;
            EXPECT_EQ(got.colour, colour) << name << " vertex " << k;
            EXPECT_NEAR(got.u, u, 1e-4) << name << " vertex " << k;
            EXPECT_EQ(got.v, v) << name << " vertex " << k;
        }
        std::istringstream indexLine(out[at++]);
        indexLine >> tag;
        std::vector<u16> expected;
        for (u32 k; indexLine >> k;)
            expected.push_back((u16)k);
        EXPECT_EQ(indices, expected) << name;
    }
    ASSERT_EQ(counts.size(), 10u);
    // The rows of the list, in plain numbers.
    EXPECT_EQ(counts["open2"], std::make_pair(size_t(4), size_t(6)));
    EXPECT_EQ(counts["loop4"], std::make_pair(size_t(10), size_t(24)));
    EXPECT_EQ(counts["reenter"], std::make_pair(size_t(8), size_t(12)));
    EXPECT_EQ(counts["outside"], std::make_pair(size_t(0), size_t(0)));

    // A geometry set only where a segment starts in the cell.
    const float2 outside[2] = {{-100, 100}, {4000, 100}};
    const u32    tex[2]     = {128, 128};
    EXPECT_EQ(ShrBuildStrip(cell, 2, outside, 0, 0, tex, 1.0f), nullptr);
}

TEST(Shore, WaveRows) {
    const std::vector<std::string> out = PythonOracleRun(std::string("import sys\nsys.path.insert(0, '") +
                                                         VY_TEST_PEERS_DIR + R"PY(')
import shore_writer as w
for c in (0.0, 0.1, 0.25, 0.4999, 0.5, 0.6, 0.75, 0.999):
    a, s = w.wave(c)
    print(repr(c), repr(a), repr(s))
)PY");
    ASSERT_EQ(out.size(), 8u);
    for (const std::string& line : out) {
        std::istringstream in(line);
        double             c, alpha, s;
        in >> c >> alpha >> s;
        f32 a = 0, lift = 0;
        ShrWave(c, &a, &lift);
        EXPECT_NEAR(a, alpha, 1e-6) << c;
        EXPECT_NEAR(lift, s, 1e-6) << c;
    }
    // Phase 0: alpha 0.5 and offset -1; phase 0.5: alpha 0.9 and offset 0.0625.
    f32 a = 0, s = 0;
    ShrWave(0.0, &a, &s);
    EXPECT_EQ(a, 0.5f);
    EXPECT_EQ(1.0625f * s - 1.0f, -1.0f);
    ShrWave(0.5, &a, &s);
    EXPECT_NEAR(a, 0.9f, 1e-7);
    EXPECT_EQ(1.0625f * s - 1.0f, 0.0625f);
}

TEST(Shore, LightingRows) {
    ShorePtr shore(ShrCreate(MAP_RECT));
    EXPECT_EQ(shore->map.colour[0], 255);
    // Levels that floats hold exactly: 255 / 255 is 1.
    struct Row {
        f32 z;
        u8  diffuse[3];
        f32 diffuseIntensity;
        u8  ambient[3];
        f32 ambientIntensity;
        u8  expected[3];
    } rows[] = {
        {0.5f, {255, 255, 0}, 1.0f, {0, 255, 255}, 0.25f, {127, 191, 63}},
        {2.0f, {255, 255, 0}, 2.0f, {0, 255, 255}, 0.5f, {255, 255, 127}},  // limited to a byte
        {-1.0f, {255, 255, 255}, 1.0f, {0, 0, 255}, 0.5f, {0, 0, 0}},       // the sun below: no negative light
        {NAN, {255, 255, 255}, 1.0f, {255, 255, 255}, 1.0f, {0, 0, 0}},
    };
    for (const Row& row : rows) {
        const Vec3 dir = {0.0f, 0.0f, row.z};
        ShrSetLighting(shore.get(), &dir, row.diffuse, row.diffuseIntensity, row.ambient, row.ambientIntensity);
        for (u32 c = 0; c < 3; ++c)
            EXPECT_EQ(shore->map.colour[c], row.expected[c]) << row.z << " channel " << c;
    }
}

namespace {

// Shores on the recording back end: models, materials and the visibility grid.
class ShoreDevice : public GrTransformDeviceTest {
protected:
    void SetUp() override {
        GrTransformDeviceTest::SetUp();
        MapVisClearLevels();
    }
    void TearDown() override {
        MapVisClearLevels();
        GrRecordSetResult(DDI_CMD_PREPARE_MATERIAL, DDI_RESULT_OK);
        GrTransformDeviceTest::TearDown();
    }

    // One open chain along each row of cells, across the whole map, with points every 1000
    // units: every cell has a strip.
    static ShorePtr RowShore() {
        ShorePtr shore(ShrCreate(MAP_RECT));
        for (u32 row = 0; row < 30; ++row) {
            std::vector<float2> points;
            // A zig-zag along the row.
            const f32 y = MAP_RECT[1] + CELL * row + 1000.0f;
            for (f32 x = MAP_RECT[0] + 10.0f; x < MAP_RECT[2]; x += 1000.0f)
                points.push_back({x, y + (points.size() % 2) * 200.0f});
            ShrChain* chain    = ShrChainCreate((u32)points.size(), points.data(), 0.0f, 0, 1.0f, 0.5f);
            chain->textureName = u"shore\\missing.tga";
            ShrAddChain(shore.get(), chain);
        }
        return shore;
    }

    // The model of each active cell with shore, by its cell.
    static std::map<std::pair<s32, s32>, HGrModel> Models(const Shore* shore) {
        std::map<std::pair<s32, s32>, HGrModel> out;
        const ShrWindow&                        w = shore->map.window;
        for (s32 y = w.active[1]; y < w.active[3]; ++y)
            for (s32 x = w.active[0]; x < w.active[2]; ++x) {
                const ShrCell& c = w.cells[(y - w.origin[1]) * (s32)SHR_WINDOW_DIMS + (x - w.origin[0])];
                if (c.model)
                    out[{x, y}] = c.model;
            }
        return out;
    }

    static Vec3 CellCentre(s32 x, s32 y) {
        return {MAP_RECT[0] + CELL * x + CELL / 2, MAP_RECT[1] + CELL * y + CELL / 2, -500.0f};
    }

    static size_t Prepares() {
        size_t n = 0;
        for (const Rec& rec : Records())
            n += rec.type == DDI_CMD_PREPARE_MATERIAL;
        return n;
    }
};

}  // namespace

// Moving within a cell changes only the stored position; one cell of motion builds one column;
// a jump builds everything anew; the edges clamp the window.
TEST_F(ShoreDevice, WindowRows) {
    MapLogCapture log;
    ShorePtr      shore = RowShore();
    const u32     materials = IGrMaterialGetLiveCount();
    ShrWindow&    w     = shore->map.window;

    Vec3 eye = CellCentre(15, 15);
    ShrUpdate(shore.get(), 0.016f, 0.0f, &eye);
    EXPECT_EQ(std::vector<s32>(w.active, w.active + 4), (std::vector<s32>{10, 10, 21, 21}));
    EXPECT_EQ(w.buildCount, 121u);
    auto before = Models(shore.get());
    EXPECT_EQ(before.size(), 121u);
    // The texture of each chain is read once: eleven chains cross the window.
    EXPECT_EQ(CountLines(log.Take(), "Could not get texture dimensions for shore texture."), 11u);
    for (const ShrChain* chain : shore->chains) {
        if (chain->textureSize[0]) {
            EXPECT_EQ(chain->textureSize[1], SHR_DEFAULT_TEXTURE_DIMS);
        }
    }

    // Within the cell.
    eye.x += 1000.0f;
    eye.y -= 700.0f;
    ShrUpdate(shore.get(), 0.016f, 0.0f, &eye);
    EXPECT_EQ(w.buildCount, 121u);
    EXPECT_EQ(shore->map.camera[0], eye.x);
    EXPECT_EQ(shore->map.camera[1], eye.y);
    EXPECT_EQ(Models(shore.get()), before);

    // One cell east: column 21 is built, column 10 goes, the rest keep their models.
    eye.x += CELL;
    ShrUpdate(shore.get(), 0.016f, 0.0f, &eye);
    EXPECT_EQ(std::vector<s32>(w.active, w.active + 4), (std::vector<s32>{11, 10, 22, 21}));
    EXPECT_EQ(w.buildCount, 132u);
    auto after = Models(shore.get());
    EXPECT_EQ(after.size(), 121u);
    for (const auto& [cell, model] : after)
        if (cell.first < 21) {
            EXPECT_EQ(model, before.at(cell)) << cell.first << " " << cell.second;
        }
    EXPECT_EQ(CountLines(log.Take(), "shore texture"), 0u);  // no texture read again

    // One cell north: row 21 is built, the chain of that row read.
    eye.y += CELL;
    ShrUpdate(shore.get(), 0.016f, 0.0f, &eye);
    EXPECT_EQ(std::vector<s32>(w.active, w.active + 4), (std::vector<s32>{11, 11, 22, 22}));
    EXPECT_EQ(w.buildCount, 143u);
    for (const auto& [cell, model] : Models(shore.get()))
        if (cell.second < 21) {
            EXPECT_EQ(model, after.at(cell)) << cell.first << " " << cell.second;
        }
    EXPECT_EQ(CountLines(log.Take(), "shore texture"), 1u);

    // A jump to the north-west corner: a clamped window, all of it new.
    eye = CellCentre(2, 28);
    ShrUpdate(shore.get(), 0.016f, 0.0f, &eye);
    EXPECT_EQ(std::vector<s32>(w.active, w.active + 4), (std::vector<s32>{0, 23, 8, 30}));
    EXPECT_EQ(w.buildCount, 143u + 8 * 7);
    EXPECT_EQ(Models(shore.get()).size(), 56u);
    // Outside the map the camera is clamped to the edge.
    eye = {MAP_RECT[0] - 50000.0f, MAP_RECT[3] + 50000.0f, 0.0f};
    ShrUpdate(shore.get(), 0.016f, 0.0f, &eye);
    EXPECT_EQ(shore->map.camera[0], MAP_RECT[0]);
    EXPECT_EQ(shore->map.camera[1], MAP_RECT[3]);
    EXPECT_EQ(std::vector<s32>(w.active, w.active + 4), (std::vector<s32>{0, 25, 6, 30}));

    // The two-pass material was tried once and kept for every later strip.
    EXPECT_EQ(Prepares(), 1u);
    EXPECT_EQ(shore->map.materialState, SHR_MATERIAL_TWO_PASS);
    shore.reset();
    EXPECT_EQ(IGrMaterialGetLiveCount(), materials);
}

// A straight coast along a row of cells (bounds of no height) and one along a column whose points
// lie on the column's west edge (bounds of no width) build their strips in the cells they run
// through, and in no other.
TEST_F(ShoreDevice, StraightChainsAlongARowOrAColumnBuildTheirCells) {
    ShorePtr            shore(ShrCreate(MAP_RECT));
    std::vector<float2> row, column;
    for (f32 d = 10.0f; d < 4 * CELL; d += 1000.0f) {
        row.push_back({MAP_RECT[0] + 12 * CELL + d, MAP_RECT[1] + 15 * CELL + 1000.0f});
        column.push_back({MAP_RECT[0] + 18 * CELL, MAP_RECT[1] + 12 * CELL + d});
    }
    for (const std::vector<float2>* points : {&row, &column}) {
        ShrChain* chain    = ShrChainCreate((u32)points->size(), points->data(), 0.0f, 0, 1.0f, 0.5f);
        chain->textureName = u"shore\\missing.tga";
        ShrAddChain(shore.get(), chain);
    }
    MapLogCapture log;
    const Vec3    eye = CellCentre(15, 15);
    ShrUpdate(shore.get(), 0.016f, 0.0f, &eye);
    std::vector<std::pair<s32, s32>> cells;
    for (const auto& [cell, model] : Models(shore.get()))
        cells.push_back(cell);
    EXPECT_EQ(cells, (std::vector<std::pair<s32, s32>>{{12, 15}, {13, 15}, {14, 15}, {15, 15}, {18, 12}, {18, 13},
                                                       {18, 14}, {18, 15}}));
}

// A device that refuses the two-pass material gives every strip of that shore the one-layer
// form; the next shore map tries again.
TEST_F(ShoreDevice, MaterialRefused) {
    GrRecordSetResult(DDI_CMD_PREPARE_MATERIAL, DDI_RESULT_NO_DEVICE);
    for (u32 round = 0; round < 2; ++round) {
        GrRecordClearBlocks();
        ShorePtr shore = RowShore();
        Vec3     eye   = CellCentre(4, 4);
        ShrUpdate(shore.get(), 0.016f, 0.0f, &eye);
        GrDeviceFlush(m_device);
        EXPECT_EQ(Prepares(), 1u) << round;
        EXPECT_EQ(shore->map.materialState, 0u) << round;
        // One texture stage per strip material.
        for (const auto& [cell, model] : Models(shore.get())) {
            CIGrModel* ptr = IGrModelFromHandle(model);
            for (u32 k = 0; k < IGrModelGetSubmodelCount(ptr); ++k) {
                u32 shaderId = 0, flags = 0, textureSet = 0, materialFlags = 0, sort = 0;
                GrMaterialGetRenderInfo(ptr->m_submodel[k].material, &shaderId, &flags, &textureSet, &materialFlags, &sort);
                EXPECT_EQ(sort, 6u);
                u32        count = 0;
                const u32* ids   = nullptr;
                DdiMaterialGetTextures(textureSet, &count, &ids);
                EXPECT_EQ(count, 1u);
            }
        }
    }
}

// Both models of a cell move their waves: rate 0 stands at phase 0.5, the clone runs half a wave
// later with its texture shifted by -0.65; the water level lowers the cells only when at or below 0.
TEST_F(ShoreDevice, Animation) {
    ShorePtr           shore(ShrCreate(MAP_RECT));
    const float2       a[2] = {{100, 100}, {900, 150}}, b[2] = {{100, 300}, {900, 350}};
    ShrChain*          still = ShrChainCreate(2, a, 0, 0, 1.0f, 0.0f);
    ShrChain*          fast  = ShrChainCreate(2, b, 0, 0, 1.0f, 2.0f);
    still->textureName = fast->textureName = u"shore\\missing.tga";
    ShrAddChain(shore.get(), still);
    ShrAddChain(shore.get(), fast);
    const Vec3 sun = {0, 0, 1};
    const u8   diffuse[3] = {255, 0, 255}, none[3] = {};
    ShrSetLighting(shore.get(), &sun, diffuse, 1.0f, none, 0.0f);
    const Vec3 eye = {500, 500, -100};
    ShrUpdate(shore.get(), 0.125f, -20.0f, &eye);

    const ShrWindow& w    = shore->map.window;
    const ShrCell&   cell = w.cells[(15 - w.origin[1]) * (s32)SHR_WINDOW_DIMS + (15 - w.origin[0])];
    ASSERT_TRUE(cell.model && cell.clone);
    ASSERT_EQ(cell.chainCount, 2u);
    EXPECT_EQ(cell.values, (std::vector<f32>{0.0f, 0.5f}));
    struct Row {
        HGrModel model;
        u32      submodel;
        u32      alpha;
        f32      u, v;
    } rows[] = {
        // rate 0: phase 0.5 in both, alpha 0.9, s 1
        {cell.model, 0, 229, 0.0f, 0.0625f},
        {cell.clone, 0, 229, -0.65f, 0.0625f},
        // time 0.125 of a 0.5 s wave: phase 0.25; the clone 0.75
        {cell.model, 1, 127, 0.0f, (f32)(1.0625 * std::sin(M_PI * 0.25) - 1.0)},
        {cell.clone, 1, 162, -0.65f, (f32)(1.0625 * std::cos(M_PI * 0.125) - 1.0)},
    };
    for (const Row& row : rows) {
        CIGrModel*      ptr   = IGrModelFromHandle(row.model);
        u32             count = 0;
        const GrMatrix* tex   = nullptr;
        IGrModelGetTexTransforms(ptr, &count, &tex);
        ASSERT_GT(count, row.submodel);
        EXPECT_NEAR(tex[row.submodel].m[0][3], row.u, 1e-6) << row.submodel;
        EXPECT_NEAR(tex[row.submodel].m[1][3], row.v, 1e-6) << row.submodel;
        const u8* c = shore->map.colour;
        EXPECT_EQ(ptr->m_submodel[row.submodel].argbColor, row.alpha << 24 | (u32)c[0] << 16 | (u32)c[1] << 8 | c[2])
            << row.submodel;
        EXPECT_EQ(IGrModelGetWorldTransform(ptr, 0)->m[2][3], -20.0f);
    }
    ShrUpdate(shore.get(), 0.0f, 5.0f, &eye);
    EXPECT_EQ(IGrModelGetWorldTransform(IGrModelFromHandle(cell.model), 0)->m[2][3], 0.0f);
    EXPECT_EQ(IGrModelGetWorldTransform(IGrModelFromHandle(cell.clone), 0)->m[2][3], 0.0f);
}

// The render list holds the model and clone of each active cell that view 0 of the visibility
// grid marks; rows of the grid count from the map's north edge.
TEST_F(ShoreDevice, RenderFollowsVisibility) {
    ShorePtr shore = RowShore();
    Vec3     eye   = CellCentre(15, 15);
    ShrUpdate(shore.get(), 0.016f, 0.0f, &eye);
    TArray<HGrModel> list(64);
    ShrRender(shore.get(), &list);
    EXPECT_EQ(list.Count(), 242u);

    // Hide cell (17, 18): two columns east and three rows north of the camera's.
    u32*      bits  = const_cast<u32*>(MapVisGetBits(0, SHR_VIS_LEVEL, nullptr));
    const u32 words = MapVisRowWords(SHR_VIS_LEVEL);
    bits[(12 - 3) * words] &= ~(1u << (12 + 2));
    list.Clear();
    ShrRender(shore.get(), &list);
    EXPECT_EQ(list.Count(), 240u);
    const auto     models = Models(shore.get());
    const HGrModel hidden = models.at({17, 18});
    for (u32 i = 0; i < list.Count(); ++i)
        EXPECT_NE(list[i], hidden);
    // The reflection view does not count.
    MapVisClearLevels();
    u32* reflection = const_cast<u32*>(MapVisGetBits(1, SHR_VIS_LEVEL, nullptr));
    std::memset(reflection, 0, 25 * words * sizeof(u32));
    list.Clear();
    ShrRender(shore.get(), &list);
    EXPECT_EQ(list.Count(), 242u);
}

// The map core reaches the shores through the chunk row and the feature table: the import at the
// Bloated stage, the environment's lights (colours B, G, R), the frame's update and collection.
TEST_F(ShoreDevice, MapRowAndProcs) {
    const auto files = PythonWriterFiles(VY_TEST_PEERS_DIR, "shore_writer", R"PY(
files['one'] = w.chunk([w.chain([(100.0, 100.0), (900.0, 100.0), (900.0, 900.0)], loop=True)])
)PY");
    ShrInstall();
    const MapChunkInfo& row = MapChunkInfoGet(MAP_CHUNK_SHORE);
    MapContext          map;
    map.params.x0 = MAP_RECT[0];
    map.params.y0 = MAP_RECT[1];
    map.params.x1 = MAP_RECT[2];
    map.params.y1 = MAP_RECT[3];
    const auto& one = files.at("one");
    {
        MapLogCapture log;
        EXPECT_EQ(row.load(MAP_STAGE_STRIP, u"m", 0, 0, (u32)one.size(), one.data(), NAMES, nullptr, &map), 0u);
        EXPECT_TRUE(log.Has("Shore: no importer for the Stripped stage"));
        EXPECT_EQ(map.shore, nullptr);
    }
    ASSERT_EQ(row.load(MAP_STAGE_BLOAT, u"m", 0, 0, (u32)one.size(), one.data(), NAMES, nullptr, &map), 1u);
    ASSERT_NE(map.shore, nullptr);
    Shore* shore = static_cast<Shore*>(map.shore);
    EXPECT_EQ(shore->map.rect[2], MAP_RECT[2]);

    const MapFeatureProcs& procs = MapGetFeatureProcs();
    MapSunLight            lights[2] = {};
    lights[0].direction               = {0, 0, 1};
    lights[0].colour[2]               = 255;  // red
    lights[0].intensity               = 1.0f;
    procs.shore.setLighting(map.shore, lights);
    EXPECT_EQ(shore->map.colour[0], 255);
    EXPECT_EQ(shore->map.colour[2], 0);
    const Vec3 eye = {500, 500, 0};
    procs.shore.update(map.shore, 0.016f, 0.0f, &eye);
    TArray<HGrModel> models(8);
    procs.shore.collect(map.shore, &models);
    EXPECT_EQ(models.Count(), 2u);

    row.destroy(MAP_STAGE_BLOAT, &map);
    EXPECT_EQ(map.shore, nullptr);
    // A map without a shore chunk gets an empty shore.
    const float size[2] = {MAP_RECT[2] - MAP_RECT[0], MAP_RECT[3] - MAP_RECT[1]};
    row.create(size, MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, nullptr, &map);
    ASSERT_NE(map.shore, nullptr);
    EXPECT_TRUE(static_cast<Shore*>(map.shore)->chains.empty());
    row.destroy(MAP_STAGE_BLOAT, &map);
    MapSetFeatureProcs(nullptr);
    MapSetChunkInfo(MAP_CHUNK_SHORE, nullptr);
}
