// The zone map in the map frame with real models on the recording device: the zones' update and
// collect entries of the map's feature table, the frame time handed to each prop's model (none on
// a second drawing in one frame), the occlusion ray against the models the drawing appended.
#include "Engine/Map/Zones/Zones.h"

#include "Engine/Map/MapFeatures.h"
#include "Engine/Map/MapVis.h"
#include "Support/MapFiles.h"
#include "Support/ModelKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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

struct ZonesDeleter {
    void operator()(Zones* zones) const { ZnDestroy(zones); }
};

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

        const f32  rect[4] = {-768.0f, -768.0f, 768.0f, 768.0f};
        MapFileSet files   = PythonWriterFiles(VY_TEST_PEERS_DIR, "zone_writer", ROCK_LAYER_PY);
        for (size_t i = 0; i + 1 < files["n"].size(); i += 2)
            m_names.push_back((char16_t)(files["n"][i] | files["n"][i + 1] << 8));
        TArray<u8> bloated;
        ASSERT_TRUE(ZnDataBloat(rect, 0, (u32)files["s"].size(), files["s"].data(), &bloated));
        m_zones.reset(ZnDataImport(rect, 0, bloated.Count(), bloated.Ptr(), m_names.c_str()));
        ASSERT_NE(m_zones, nullptr);
        // The rock's size decides whether it may hide the target (above 36).
        const ZnShapeEntry shape{1, 20.0f, 40.0f, 0};
        ZnModelSet::ApplyShapes(m_zones->models.FindModel(u"Rock"), 0, &shape, 1);
        MapSetFeatureProcs(nullptr);
        ZnInstall();
        MapVisClearLevels();  // every cell visible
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
    std::unique_ptr<Zones, ZonesDeleter> m_zones;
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

}  // namespace zn_render
