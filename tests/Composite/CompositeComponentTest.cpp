// Composite components over a data file of the independent writer: the flags a record gives, the
// sex's file slots, the textures from the cache with the placeholder of a file that has not
// arrived and its swap once it has, refused ids and the colours.
#include "CompositeTestKit.h"

#include "Composite/CompositeComponent.h"
#include "Composite/Data/CompositeData.h"
#include "Const/ConstItemColor.h"
#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

namespace {

// Records: 1 an item (type 14) with texture 0, its mask and texture 2 for sex 0; 2 a body part
// (type 3) with an overlay geometry and sex 1's files; 3 an item dyeable without a mask (bit 11).
constexpr u32 GEO = 6000, TEX0 = 6010, MASK0 = 6020, TEX2 = 6030, GEO1 = 6100, TEX0_1 = 6110;

class CompositeComponentTest : public cpstest::CompositeTest {
protected:
    void SetUp() override {
        CompositeTest::SetUp();
        auto files = PythonWriterFiles(VY_TEST_PEERS_DIR, "composite_writer", R"PY(
records = [w.Record(),
           w.Record(type=14, profession=1, files={0: 6000, 1: 6010, 2: 6020, 3: 6030}),
           w.Record(type=3, flags=1 << 14, files={5: 6100, 6: 6110}),
           w.Record(type=15, flags=1 << 11, files={0: 6000, 3: 6030})]
files['data'] = w.data_file([{}], records)
)PY");
        ASSERT_EQ(files.count("data"), 1u);
        ASSERT_TRUE(CompositeDataParse(files["data"].data(), (u32)files["data"].size()));
    }
    void TearDown() override {
        m_component.Reset();
        CompositeDataFree();
        CompositeTest::TearDown();
    }
    CICompositeComponent m_component;
};

// A full-size texture missing from the archive with its companion present stands in at twice
// the companion's size and keeps the component pending until the file is put in the archive.
TEST_F(CompositeComponentTest, APlaceholderIsPendingUntilTheRealFileArrives) {
    PutImage(TEX0 + 1, 16, 0xFF102030);  // only the companion of texture 0
    PutImage(MASK0, 32, 0xFFFFFFFF);
    PutImage(TEX2, 32, 0xFF405060);
    u32 placeholder = 9;
    ASSERT_TRUE(m_component.Set(1, 0, 0, &placeholder));
    EXPECT_EQ(placeholder, 1u);
    EXPECT_EQ(m_component.m_flags, COMPOSITE_COMPONENT_MASK0 | COMPOSITE_COMPONENT_PLACEHOLDER_0);
    EXPECT_EQ(DescOf(m_component.m_texture[0]).dims[0], 32u);
    EXPECT_NE(m_component.m_texture[1], nullptr);
    EXPECT_NE(m_component.m_texture[2], nullptr);
    EXPECT_EQ(m_component.m_texture[3], nullptr);
    u32 overlay = 9;
    EXPECT_EQ(m_component.GetGeometry(&overlay), GEO);
    EXPECT_EQ(overlay, 0u);

    u32 pending = 9;
    m_component.ReloadPlaceholders(&pending);
    EXPECT_EQ(pending, 1u);  // still not there
    const HGrTexture stand = m_component.m_texture[0];
    PutImage(TEX0, 32, 0xFF708090);
    m_component.ReloadPlaceholders(&pending);
    EXPECT_EQ(pending, 0u);
    EXPECT_NE(m_component.m_texture[0], stand);
    EXPECT_EQ(m_component.m_flags & COMPOSITE_COMPONENT_PLACEHOLDERS, 0u);
    m_component.ReloadPlaceholders(&pending);  // nothing left to do
    EXPECT_EQ(pending, 0u);
}

TEST_F(CompositeComponentTest, FlagsAndSlotsFollowTheRecordSexAndResolution) {
    struct Case {
        u32 id, sex, resolution;
        u32 flags, geometry, overlay;
        bool texture0, texture2;
    } cases[] = {
        {2, 1, 0, COMPOSITE_COMPONENT_OVERLAY | COMPOSITE_COMPONENT_MASK0 | COMPOSITE_COMPONENT_MASK2, GEO1, 1, true,
         false},  // not an item: both masks; sex 1's slots
        {2, 0, 1, COMPOSITE_COMPONENT_OVERLAY | COMPOSITE_COMPONENT_MASK0 | COMPOSITE_COMPONENT_MASK2 |
                      COMPOSITE_COMPONENT_HALF, 0, 1, false, false},  // sex 0 has no files here
        {3, 0, 1, COMPOSITE_COMPONENT_MASK2 | COMPOSITE_COMPONENT_HALF, GEO, 0, false, true},  // dyeable item
    };
    PutImage(TEX0_1, 32, 0xFF102030);
    PutImage(TEX2 + 1, 16, 0xFF405060);  // the companion a half-resolution component reads
    for (const Case& c : cases) {
        u32 placeholder = 9, overlay = 9;
        ASSERT_TRUE(m_component.Set(c.id, c.sex, c.resolution, &placeholder)) << c.id;
        EXPECT_EQ(placeholder, 0u) << c.id;
        EXPECT_EQ(m_component.m_flags, c.flags) << c.id;
        EXPECT_EQ(m_component.GetGeometry(&overlay), c.geometry) << c.id;
        EXPECT_EQ(overlay, c.overlay) << c.id;
        EXPECT_EQ(m_component.m_texture[0] != nullptr, c.texture0) << c.id;
        EXPECT_EQ(m_component.m_texture[2] != nullptr, c.texture2) << c.id;
        m_component.Reset();
        EXPECT_EQ(m_component.m_id, 0u);
    }
}

TEST_F(CompositeComponentTest, OutsideIdsAreRefusedAndColoursAreKept) {
    const u8 colour[5] = {128 + 51, 64, 128, 64, 128};
    m_component.SetColour0(colour);
    ConstColorAdjust expected{};
    ConstColorUnpack5(colour, &expected);
    ASSERT_NE(m_component.m_colour0, nullptr);
    EXPECT_FLOAT_EQ(m_component.m_colour0->m_values[0], expected.brightness);
    EXPECT_FLOAT_EQ(m_component.m_colour0->m_values[2], expected.hue);
    for (u32 id : {0u, 4u, 60000u})
        EXPECT_FALSE(m_component.Set(id, 0, 0, nullptr)) << id;
    EXPECT_EQ(m_component.m_id, 0u);
    const float dye[5] = {0.1f, 1.2f, 0.3f, 0.9f, 1.0f};
    m_component.SetDyeColour(dye);
    ASSERT_NE(m_component.m_colour1, nullptr);
    EXPECT_EQ(m_component.m_colour0->m_values[1], 1.2f);
    EXPECT_EQ(m_component.m_colour1->m_values[3], 0.9f);
    EXPECT_NE(m_component.m_colour0, m_component.m_colour1);
}

}  // namespace
