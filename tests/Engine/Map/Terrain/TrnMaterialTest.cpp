// The terrain's shader constants on a recording device: shininess and lighting.
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Engine/Gr/Material/GrMaterialProgram.h"

#include "Support/GrTestDevice.h"

#include <gtest/gtest.h>

namespace {

class TrnMaterialTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        TrnTerrainInit(&m_terrain, TrnDims{32, 32}, TrnRect{0, 0, 3072, 3072}, 0);
    }
    void TearDown() override {
        TrnTerrainFree(&m_terrain);
        GrDeviceTest::TearDown();
    }
    // The device's value of a named constant.
    std::vector<float> Constant(const char* name) const {
        const u32               id = GrMatConstGetId(name);
        u32                     count  = 0;
        const float(*values)[4] = nullptr;
        GrRecordGetCallbacks(m_id)->DeviceGetConstants(m_id, &count, &values);
        if (id >= count)
            return {};
        return std::vector<float>(values[id], values[id] + 4);
    }
    TrnTerrain m_terrain;
};

TEST_F(TrnMaterialTest, ShininessConstants) {
    m_terrain.texMgr.SetShininess(&m_terrain, nullptr, 0.75f, 0.5f, 2.0f, 2.0f);
    EXPECT_EQ(Constant("trnShinyScale"), (std::vector<float>{2, 2, 2, 2}));
    EXPECT_EQ(Constant("trnShinyStrength"), (std::vector<float>{0.75f, 0.75f, 0.75f, 0.75f}));
    EXPECT_EQ(Constant("trnShinyHeight"), (std::vector<float>{-0.25f, 0, 0, 0}));
    EXPECT_EQ(Constant("trnNScale"), (std::vector<float>{2, 0, 0, 0}));
    EXPECT_EQ(Constant("trnConst0"), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(Constant("trnShinyStep"), (std::vector<float>{-0.472f, 17.857141f, -2, 3}));
    // Scale value 0: zeros.
    m_terrain.texMgr.SetShininess(&m_terrain, nullptr, 0.75f, 0.0f, 2.0f, 2.0f);
    EXPECT_EQ(Constant("trnShinyScale"), (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(TrnMaterialTest, LightConstants) {
    // Ambient (255, 128, 0) x 0.5, plus light (255, 255, 51) x 0.8 at z = 0.5; then a sum past 1.
    CTrnTexMgr::SetLightConstants(0xFFFFFF33u, 0.8f, 0xFFFF8000u, 0.5f, Vec3{0.0f, 0.0f, 0.5f});
    const std::vector<float> ambient = Constant("lightAmbient");
    ASSERT_EQ(ambient.size(), 4u);
    EXPECT_FLOAT_EQ(ambient[0], 0.5f);
    EXPECT_FLOAT_EQ(ambient[1], 128.0f / 255.0f * 0.5f);
    EXPECT_FLOAT_EQ(ambient[2], 0.0f);
    EXPECT_FLOAT_EQ(ambient[3], 1.0f);
    const std::vector<float> diffuse = Constant("lightDiffusePlusAmbient");
    ASSERT_EQ(diffuse.size(), 4u);
    EXPECT_FLOAT_EQ(diffuse[0], 0.9f);
    EXPECT_FLOAT_EQ(diffuse[1], 128.0f / 255.0f * 0.5f + 0.4f);
    EXPECT_FLOAT_EQ(diffuse[2], 0.4f * 0.2f);
    EXPECT_FLOAT_EQ(diffuse[3], 1.0f);
    CTrnTexMgr::SetLightConstants(0xFFFFFFFFu, 2.0f, 0xFFFFFFFFu, 1.0f, Vec3{0.0f, 0.0f, 1.0f});
    EXPECT_EQ(Constant("lightDiffusePlusAmbient"), (std::vector<float>{1, 1, 1, 1}));
}

}  // namespace
