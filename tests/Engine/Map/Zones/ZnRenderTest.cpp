// The zone map in the map frame with real models on the recording device: the zones' update and
// collect entries of the map's feature table, the frame time handed to each prop's model (none on
// a second drawing in one frame), the occlusion ray against the models the drawing appended.
#include "Engine/Map/Zones/Zones.h"
#include "ZnTestKit.h"

#include "Engine/Gr/Record/GrRecord.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Map/MapFeatures.h"
#include "Engine/Map/MapVis.h"
#include "Support/MapFiles.h"
#include "Support/ModelFiles.h"
#include "Support/ModelKit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zn_render {

// One definition of one level-2 entry (radius 30) filling every slot of every chunk with the model
// "Rock" at the zone's height 0, over a zone wider than the map.
const char* const ROCK_LAYER_PY = R"PY(
d = w.Definition(1, [w.Entry(30.0, [('Rock', 1.0, 0x40)], density=1.0, scale=0.0, pattern=4)])
big = [(-30000.0, -30000.0), (-30000.0, 30000.0), (30000.0, 30000.0), (30000.0, -30000.0)]
layer = w.Layer([d], zones=[w.Zone(1, 3, big, height=0.0)])
files['s'] = layer.stripped()
files['n'] = layer.names()
)PY";

// Ground cover only: two variants of a level-0 entry filling every slot, their texture sizes 16 x 8
// (code 1) and 8 x 8 (code 0); no cluster model file exists, so white quads stand in.
const char* const GRASS_LAYER_PY = R"PY(
d = w.Definition(1, [w.Entry(5.0, [('GrassA', 0.5, 0x40), ('GrassB', 1.0, 0x40)], density=1.0, scale=0.0, pattern=4)])
big = [(-30000.0, -30000.0), (-30000.0, 30000.0), (30000.0, 30000.0), (30000.0, -30000.0)]
layer = w.Layer([d], textures=[(0, 1), (1, 0)], zones=[w.Zone(1, 3, big, q=32781)])
files['s'] = layer.stripped()
files['n'] = layer.names()
)PY";

class ZnRenderTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        m_saved = MapGetFeatureProcs();
        // A closed octahedron of radius 20 around the model's origin: a ray through its centre
        // hits it from every side, whatever the prop's orientation.
        Def            def = Make(u"Rock");
        ModelGeoset&   g   = def.geom->geosets[0];
        const float    v[18] = {20, 0, 0, -20, 0, 0, 0, 20, 0, 0, -20, 0, 0, 0, 20, 0, 0, -20};
        g.vertexCount = 6;
        g.vertices.resize(sizeof v);
        std::memcpy(g.vertices.data(), v, sizeof v);
        std::vector<u16> faces;
        for (u16 a : {0, 1})
            for (u16 b : {2, 3})
                for (u16 c : {4, 5})
                    for (u16 i : {a, b, c, a, c, b})  // both windings
                        faces.push_back(i);
        for (std::vector<u16>& list : g.indices)
            list = faces;
        ModelForceMaterialsReady(true);

        const f32 rect[4] = {-768.0f, -768.0f, 768.0f, 768.0f};
        Import(ROCK_LAYER_PY, rect);
        ASSERT_NE(m_zones, nullptr);
        // The rock's size decides whether it may hide the target (above 36).
        const ZnShapeEntry shape{1, 20.0f, 40.0f, 0};
        ZnModelSet::ApplyShapes(m_zones->models.FindModel(u"Rock"), 0, &shape, 1);
        MapSetFeatureProcs(nullptr);
        ZnInstall();
        MapVisClearLevels();  // every cell visible
    }
    void Import(const char* layerPy, const f32 rect[4]) {
        m_zones.reset();
        m_names.clear();
        // The writer runs once per layer text (the material rows import one layer six times).
        static std::map<std::string, MapFileSet> s_written;
        auto found = s_written.find(layerPy);
        if (found == s_written.end())
            found = s_written.emplace(layerPy, PythonWriterFiles(VY_TEST_PEERS_DIR, "zone_writer", layerPy)).first;
        MapFileSet& files = found->second;
        for (size_t i = 0; i + 1 < files["n"].size(); i += 2)
            m_names.push_back((char16_t)(files["n"][i] | files["n"][i + 1] << 8));
        TArray<u8> bloated;
        ASSERT_TRUE(ZnDataBloat(rect, 0, (u32)files["s"].size(), files["s"].data(), &bloated));
        m_zones.reset(ZnDataImport(rect, 0, bloated.Count(), bloated.Ptr(), m_names.c_str()));
    }
    void TearDown() override {
        m_zones.reset();
        MapSetFeatureProcs(&m_saved);
        ModelForceMaterialsReady(false);
        ModelTest::TearDown();
    }

    void Update(Vec3 eye, Vec3 target) { MapGetFeatureProcs().zones.update(m_zones.get(), &eye, &target); }
    void Collect(u32 pass, f32 seconds, u32 frame, TArray<HGrModel>* models) {
        MapGetFeatureProcs().zones.collect(m_zones.get(), pass, seconds, 1.0f, frame, models);
    }
    static i32 SeqTime(const ZnProp* prop) { return Inst(prop->model)->m_seq.time; }

    MapFeatureProcs                     m_saved{};
    std::u16string                      m_names;
    ZonesPtr                            m_zones;
};

TEST_F(ZnRenderTest, TheMapFrameDrawsThePropsOnceAFrame) {
    const MapFeatureProcs& procs = MapGetFeatureProcs();
    ASSERT_TRUE(procs.zones.update && procs.zones.collect && procs.zones.enableUpdates);
    Update(Vec3{10.0f, 10.0f, 50.0f}, Vec3{10.0f, 200.0f, 0.0f});
    TArray<ZnProp*>& listed = m_zones->map.visible[0];
    ASSERT_GT(listed.Count(), 16u * 4u);  // 4 x 4 level-2 chunks of up to five rocks
    for (ZnProp* prop : listed) {
        ASSERT_NE(prop->model, nullptr);
        ModelPlaySequence(prop->model, 0, MODEL_SEQ_NO_BLEND);
    }

    // The first drawing of frame 5 passes 0.1 s, varied by 1, 1.01, 0.99, 1.005 from prop to
    // prop; a second drawing in the same frame passes nothing; the reflection of frame 6 again.
    TArray<HGrModel> models;
    Collect(0, 0.1f, 5, &models);
    EXPECT_EQ(models.Count(), listed.Count());
    static constexpr f32 VARY[4] = {1.0f, 1.01f, 0.99f, 1.005f};
    std::vector<i32>     after;
    for (u32 i = 0; i < listed.Count(); ++i) {
        EXPECT_EQ(listed[i]->frameStamp, 5u);
        EXPECT_EQ(SeqTime(listed[i]), (i32)(0.1f * VARY[(5 + i + 1) % 4] * 100000.0f)) << i;
        after.push_back(SeqTime(listed[i]));
    }
    models.Clear();
    Collect(0, 0.1f, 5, &models);
    EXPECT_EQ(models.Count(), listed.Count());
    for (u32 i = 0; i < listed.Count(); ++i)
        EXPECT_EQ(SeqTime(listed[i]), after[i]);
    models.Clear();
    Collect(1, 0.1f, 6, &models);
    EXPECT_EQ(models.Count(), m_zones->map.visible[1].Count());
    for (u32 i = 0; i < listed.Count(); ++i)
        EXPECT_GT(SeqTime(listed[i]), after[i]);
}

// A rock between the camera and its target is hit by the ray along the view: opaque for 1.5 s,
// then down to 20 %; a rock off the line keeps its opacity. Without the update switch (a
// cinematic) nothing fades.
TEST_F(ZnRenderTest, ARockHidingTheTargetFades) {
    Update(Vec3{10.0f, 10.0f, 50.0f}, Vec3{10.0f, 200.0f, 0.0f});
    ZnProp* rock  = m_zones->map.visible[0][0];
    ZnProp* other = nullptr;
    for (ZnProp* prop : m_zones->map.visible[0])
        if (std::fabs(prop->position.y - rock->position.y) > 60.0f && std::fabs(prop->position.x - rock->position.x) > 60.0f)
            other = prop;
    ASSERT_NE(other, nullptr);
    const Vec3 p = rock->position;
    Update(Vec3{p.x - 100.0f, p.y + 1.0f, p.z}, Vec3{p.x + 100.0f, p.y - 1.0f, p.z});

    TArray<HGrModel> models;
    u32              frame = 10;
    auto             step  = [&] {
        models.Clear();
        Collect(0, 0.25f, frame++, &models);
    };
    for (u32 i = 0; i < 6; ++i)
        step();
    EXPECT_EQ(rock->opacity, 1.0f);
    step();
    EXPECT_EQ(rock->opacity, 0.5f);
    step();
    step();
    EXPECT_EQ(rock->opacity, 0.2f);
    EXPECT_EQ(Inst(rock->model)->m_opacity, 51u);
    EXPECT_EQ(other->opacity, 1.0f);
    EXPECT_EQ(Inst(other->model)->m_opacity, 255u);

    // The switch off: the rock comes back and is not faded again.
    MapGetFeatureProcs().zones.enableUpdates(m_zones.get(), false);
    for (u32 i = 0; i < 8; ++i)
        step();
    EXPECT_EQ(rock->opacity, 1.0f);
    EXPECT_EQ(Inst(rock->model)->m_opacity, 255u);
}

// A size code the atlas does not take (15: 2048 x 1024) counts as 8 x 8 for the name's record as
// for its packing: the two 8 x 8 places of a 16 x 8 atlas, neither record reaching past it.
TEST_F(ZnRenderTest, GroundCoverOfAnOversizedCodeKeepsItsPlace) {
    const char* const layerPy = R"PY(
d = w.Definition(1, [w.Entry(5.0, [('GrassA', 0.5, 0x40), ('GrassB', 1.0, 0x40)], density=1.0, scale=0.0, pattern=4)])
big = [(-30000.0, -30000.0), (-30000.0, 30000.0), (30000.0, 30000.0), (30000.0, -30000.0)]
layer = w.Layer([d], textures=[(0, 15), (1, 0)], zones=[w.Zone(1, 3, big, q=32781)])
files['s'] = layer.stripped()
files['n'] = layer.names()
)PY";
    const f32 rect[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};
    Import(layerPy, rect);
    ASSERT_NE(m_zones, nullptr);
    Update(Vec3{-2000.0f, -2000.0f, 300.0f}, Vec3{-1900.0f, -2000.0f, 0.0f});
    ZnMapState& map = m_zones->map;
    ASSERT_NE(map.atlas, nullptr);
    ASSERT_EQ(map.textures.Count(), 3u);
    const f32 rows[2][6] = {{0.5f, 0.0f, 0.5f, 0.0f, 1.0f, 0.0f}, {0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}};
    for (u32 i = 0; i < 2; ++i) {
        const ZnClusterTexture& record = map.textures[i + 1];
        const f32 got[6] = {record.row0[0], record.row0[1], record.row0[2], record.row1[0], record.row1[1], record.row1[2]};
        for (u32 k = 0; k < 6; ++k)
            EXPECT_EQ(got[k], rows[i][k]) << "record " << i + 1 << ", value " << k;
    }
}

// The atlas records 1 and 2 of two packed textures: a 16 x 8 at (0, 8) and an 8 x 8 at (0, 0) of
// a 16 x 16 atlas, each with its geoset.
void ExpectTwoTexturesPacked(const ZnMapState& map) {
    const f32 rows[2][6] = {{1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f}, {0.5f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f}};
    for (u32 i = 0; i < 2; ++i) {
        const ZnClusterTexture& record = map.textures[i + 1];
        EXPECT_NE(record.geoset, nullptr);
        const f32 got[6] = {record.row0[0], record.row0[1], record.row0[2], record.row1[0], record.row1[1], record.row1[2]};
        for (u32 k = 0; k < 6; ++k)
            EXPECT_EQ(got[k], rows[i][k]) << "record " << i + 1 << ", value " << k;
    }
}

// A cluster model that names no texture takes a white place of its own in the atlas: it does not
// share the place of the first model's texture (nor set that place's size).
TEST_F(ZnRenderTest, GroundCoverWithoutATextureTakesAPlaceOfItsOwn) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zn-cover-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    ModelFileSet models = ModelFilesMake(
        "leaf = w.layered(materials=((1, 1, 0, 0, 1),), textures=((32, 0, 0, 4, 0),))\n"
        "def model(tex):\n"
        "    return w.container([(w.GEOMETRY_FILES, w.name_list([tex])), (w.GEOMETRY_NAMES, w.name_list(['m.qmat'])),"
        " (w.GEOMETRY, w.geometry(layered_block=leaf))])\n"
        "files['a'] = model('leaf.dds')\n"
        "files['b'] = model('')\n");
    std::string paths[2];
    for (u32 i = 0; i < 2; ++i) {
        const std::string name = i ? "b" : "a";
        paths[i]               = (dir / (name + ".mdl")).string();
        std::ofstream(paths[i], std::ios::binary)
            .write((const char*)models[name].data(), (std::streamsize)models[name].size());
    }
    const std::string layerPy =
        "d = w.Definition(1, [w.Entry(5.0, [('" + paths[0] + "', 0.5, 0x40), ('" + paths[1] +
        "', 1.0, 0x40)], density=1.0, scale=0.0, pattern=4)])\n"
        "big = [(-30000.0, -30000.0), (-30000.0, 30000.0), (30000.0, 30000.0), (30000.0, -30000.0)]\n"
        "layer = w.Layer([d], textures=[(0, 1), (1, 0)], zones=[w.Zone(1, 3, big, q=32781)])\n"
        "files['s'] = layer.stripped()\n"
        "files['n'] = layer.names()\n";
    const f32 rect[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};
    Import(layerPy.c_str(), rect);
    ASSERT_NE(m_zones, nullptr);
    MapLogCapture log;
    Update(Vec3{-2000.0f, -2000.0f, 300.0f}, Vec3{-1900.0f, -2000.0f, 0.0f});
    std::filesystem::remove_all(dir);
    const ZnMapState& map = m_zones->map;
    ASSERT_EQ(map.textures.Count(), 3u);
    EXPECT_TRUE(log.Has("has no texture; a white quad stands in"));
    // a's texture and b's, packed as two textures are.
    ExpectTwoTexturesPacked(map);
}

// Ground cover: the atlas packs the two textures (16 x 8 at (0, 8), 8 x 8 at (0, 0) of 16 x 16);
// each block of 4 x 4 chunks becomes one instanced model whose quads stand where their
// placements are; the clusters are listed by the visibility rows, fade out with distance and go
// with the window.
TEST_F(ZnRenderTest, GroundCoverDrawsAsClusters) {
    const f32 rect[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};
    Import(GRASS_LAYER_PY, rect);
    ASSERT_NE(m_zones, nullptr);
    ZnMapState& map = m_zones->map;
    EXPECT_EQ(map.atlas, nullptr);  // made by the first update
    Update(Vec3{-2000.0f, -2000.0f, 300.0f}, Vec3{-1900.0f, -2000.0f, 0.0f});
    ASSERT_NE(map.atlas, nullptr);
    ASSERT_EQ(map.textures.Count(), 3u);
    ExpectTwoTexturesPacked(map);

    // Every block of the window has ground cover, at the zone's height; its quads stand on
    // their placements, facing along their forward vectors.
    const ZnLevel& level = map.levels[0];
    u32            built = 0;
    for (i32 by = level.active[1] >> 2; by < level.active[3] >> 2; ++by)
        for (i32 bx = level.active[0] >> 2; bx < level.active[2] >> 2; ++bx) {
            const ZnCluster* cluster = ZnClusterOf(m_zones.get(), bx, by);
            ASSERT_NE(cluster->model, nullptr) << bx << ", " << by;
            EXPECT_EQ(cluster->centre[0], (f32)bx * 384.0f + 192.0f);
            EXPECT_EQ(cluster->centre[1], (f32)by * 384.0f + 192.0f);
            EXPECT_EQ(cluster->height, m_zones->zones.Zone(0)->refHeight);
            ++built;
        }
    EXPECT_EQ(built, 8u * 8u);  // the window's blocks on the map
    const ZnProp* grass = nullptr;
    ASSERT_EQ(ZnMapGetChunkProps(m_zones.get(), 0, -20, -20, &grass, nullptr), 5u);
    // A level ray at half the quad's height (up is -z) from 50 units away: the quad at the
    // placement is hit 50 units along (its faces are hit from the front only).
    for (u32 i = 0; i < 5; ++i) {
        const ZnProp& p   = grass[i];
        bool          met = false;
        for (const Vec3& d : {Vec3{1, 0, 0}, Vec3{-1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, -1, 0}}) {
            const Vec3 origin{p.position.x - 50.0f * d.x, p.position.y - 50.0f * d.y, p.position.z - 16.0f};
            f32        distance = 100.0f;
            if (GrModelIntersectRay(ZnClusterOf(m_zones.get(), -5, -5)->model, &origin, &d, 0.0f, &distance, 0))
                met = met || std::fabs(distance - 50.0f) < 0.01f;
        }
        EXPECT_TRUE(met) << "placement " << i;
    }

    // All visible: every cluster listed; drawn unless beyond the far distance (2208).
    EXPECT_EQ(map.visibleClusters[0].Count(), built);
    EXPECT_EQ(map.visibleClusters[1].Count(), built);
    TArray<HGrModel> models;
    Collect(0, 0.5f, 1, &models);
    u32 drawn = 0, faded = 0;
    for (ZnCluster* cluster : map.visibleClusters[0]) {
        const f32 dx = cluster->centre[0] + 2000.0f, dy = cluster->centre[1] + 2000.0f;
        const f32 d  = std::sqrt(dx * dx + dy * dy);
        EXPECT_EQ(cluster->opacity == 0, d > 2208.0f) << d;
        EXPECT_EQ(cluster->opacity == 255, d <= 1440.0f) << d;
        drawn += cluster->opacity != 0;
        faded += cluster->opacity != 0 && cluster->opacity != 255;
    }
    EXPECT_GT(faded, 0u);
    EXPECT_LT(drawn, built);
    EXPECT_EQ(models.Count(), drawn);
    EXPECT_EQ(map.phase, 0.5f);  // wind strength 1
    EXPECT_GE(map.afsId, 0);

    // One marked cell of level 1 (384 units) lists the cluster under it alone.
    for (u32 view = 0; view < 2; ++view) {
        const u32* end   = nullptr;
        u32*       first = const_cast<u32*>(MapVisGetBits(view, 1, &end));
        std::fill(first, const_cast<u32*>(end), 0u);
    }
    const i32 bx = 0, by = 1;  // the camera's block of 3072 units from the west and north edges
    const i32 q = (4 * -5 - level.mapRect[0]) >> 2, r = (level.mapRect[3] - 4 * -5 - 4) >> 2;
    const i32 column = q - 8 * (bx - 12), row = r - 8 * (by - 12);
    EXPECT_EQ(map.visBlock[0], 0);
    EXPECT_EQ(map.visBlock[1], 1);
    u32* bits = const_cast<u32*>(MapVisGetBits(1, 1, nullptr));
    bits[(u32)row * MapVisRowWords(1) + ((u32)column >> 5)] |= 1u << (column & 31);
    Update(Vec3{-2000.0f, -2000.0f, 300.0f}, Vec3{-1900.0f, -1900.0f, 0.0f});
    EXPECT_EQ(map.visibleClusters[0].Count(), 0u);
    ASSERT_EQ(map.visibleClusters[1].Count(), 1u);
    EXPECT_EQ(map.visibleClusters[1][0], ZnClusterOf(m_zones.get(), -5, -5));
    MapVisClearLevels();

    // A jump across the map: the clusters that left are gone, the new window's are built.
    Update(Vec3{2500.0f, 2500.0f, 300.0f}, Vec3{2600.0f, 2500.0f, 0.0f});
    for (ZnCluster& cluster : map.clusters)
        if (cluster.model) {
            const i32 x = (i32)std::floor(cluster.centre[0] / 96.0f), y = (i32)std::floor(cluster.centre[1] / 96.0f);
            EXPECT_TRUE(x >= level.active[0] && x < level.active[2] && y >= level.active[1] && y < level.active[3]);
        }
    EXPECT_GT(map.visibleClusters[0].Count(), 0u);
}

// The cluster's material by the device's capabilities (metric 19) and the block's terrain
// texture: the material data where the device draws it with programs; else the program material,
// tested once (a failed test leaves the one-layer material for good); else one layer.
TEST_F(ZnRenderTest, GroundCoverMaterialFollowsTheDevice) {
    constexpr u32 FIXED = 0x200, PROGRAMS = 0x2000000, VERTEX = 0x8000;
    struct Row {
        const char* name;
        u32         caps;
        bool        block;
        bool        prepareFails;
        bool        swaying;
        u32         state;        // the material state after the first cluster
        bool        multi;        // the two-layer forms
        bool        programs;     // the program material made
    };
    const Row rows[] = {
        {"material data", PROGRAMS | VERTEX, true, false, true, ZN_MATERIAL_UNTESTED, true, false},
        {"programs", FIXED | PROGRAMS | VERTEX, true, false, true, ZN_MATERIAL_PROGRAMS, true, true},
        {"programs, still", FIXED | PROGRAMS | VERTEX, true, false, false, ZN_MATERIAL_PROGRAMS, true, true},
        {"programs failing", FIXED | PROGRAMS | VERTEX, true, true, true, 0, false, true},
        {"no block texture", PROGRAMS | VERTEX, false, false, true, ZN_MATERIAL_UNTESTED, false, false},
        {"no vertex programs", FIXED | PROGRAMS, true, false, true, ZN_MATERIAL_UNTESTED, false, false},
    };
    static bool s_block = false;
    ZnClusterSetBlockTextureForTest([](i32, i32) -> HGrTexture {
        const u32 grey = 0xFF808080;
        return s_block ? GrTextureCreateColor(&grey) : nullptr;
    });
    const f32 rect[4] = {-768.0f, -768.0f, 768.0f, 768.0f};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Import(GRASS_LAYER_PY, rect);
        ASSERT_NE(m_zones, nullptr);
        ZnMapState& map = m_zones->map;
        s_block         = row.block;
        u32 mode = GrDeviceGetMode(m_device);
        if (mode >= GR_MODES) {
            mode = GR_MODE_WINDOWED;
            GrDeviceSetMode(m_device, mode);
        }
        GrDeviceSetModeMetric(m_device, mode, GR_METRIC_CAPS, row.caps);
        GrRecordSetResult(DDI_CMD_PREPARE_MATERIAL, row.prepareFails ? DDI_RESULT_NOT_SUPPORTED : DDI_RESULT_OK);
        // The atlas first, then the clusters (a swaying cluster model for the swaying rows).
        Update(Vec3{10.0f, 10.0f, 300.0f}, Vec3{10.0f, 100.0f, 0.0f});
        if (row.swaying) {
            for (ZnClusterTexture& record : map.textures)
                record.flags |= 1;
            for (i32 by = -2; by < 2; ++by)
                for (i32 bx = -2; bx < 2; ++bx)
                    ZnClusterBuild(m_zones.get(), bx, by);
        }
        const ZnCluster* cluster = ZnClusterOf(m_zones.get(), -1, -1);
        ASSERT_NE(cluster->model, nullptr);
        EXPECT_EQ(map.materialState, row.state);
        EXPECT_EQ((cluster->flags & ZN_CLUSTER_MULTITEXTURED) != 0, row.multi);
        EXPECT_EQ((cluster->flags & ZN_CLUSTER_ANIMATED) != 0, row.swaying);
        EXPECT_EQ(map.pixelProgram != nullptr, row.programs);
        EXPECT_EQ(map.swayProgram != nullptr, row.programs && row.swaying && !row.prepareFails);
        // Every cluster alike; drawing sets the terrain texture's transform of two-layer clusters.
        for (const ZnCluster& other : map.clusters) {
            if (other.model) {
                EXPECT_EQ(other.flags, cluster->flags);
            }
        }
        TArray<HGrModel> models;
        Collect(0, 0.1f, 1, &models);
        EXPECT_EQ(models.Count(), map.visibleClusters[0].Count());
    }
    GrRecordSetResult(DDI_CMD_PREPARE_MATERIAL, DDI_RESULT_OK);
    ZnClusterSetBlockTextureForTest(nullptr);
}

}  // namespace zn_render
