// Interface art helpers: the textured rectangle's vertices, texture sets and triangles.
#include "Ui/Services/UiArt.h"

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Geoset/GrGeosetPriv.h"
#include "Support/GrTestDevice.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using UiArtTest = GrDeviceTest;

// Builds quads of 100 x 50 and compares the raw vertex and index data with values worked out by
// hand, first with two texture sets and then with none. The vertices at y 50 take each set's
// position and those at y 0 add its size: for set 0, v goes from 0.125 to 0.125 + 0.25 = 0.375.
TEST_F(UiArtTest, QuadCornersCarryEachTextureSetsSpanWithVGrowingDownwards) {
    const float2 size{100, 50};
    const float2 texSizes[2] = {{0.5f, 0.25f}, {1, 1}};
    const float2 texPositions[2] = {{0.25f, 0.125f}, {0, 0}};
    HGrGeoset geoset = UiCreateQuadGeoset(&size, 2, texSizes, texPositions);
    const CIGrGeosetData* data = IGrGeosetFromHandle(geoset)->m_data;
    EXPECT_EQ(data->fvf, GR_FVF_POSITION | GR_FVF_TEXCOORD0 | (GR_FVF_TEXCOORD0 << 1));
    // Three floats of position and two for each of the two texture sets: 3 + 2 * 2 = 7.
    ASSERT_EQ(data->stride, 7 * sizeof(float));
    ASSERT_EQ(data->vertexCount, 4u);
    const std::vector<float> expected = {
        0,   50, 0, 0.25f, 0.125f, 0, 0,  // 0: lower left, the positions
        100, 50, 0, 0.75f, 0.125f, 1, 0,  // 1: lower right
        0,   0,  0, 0.25f, 0.375f, 0, 1,  // 2: upper left
        100, 0,  0, 0.75f, 0.375f, 1, 1,  // 3: upper right
    };
    const float* v = (const float*)data->Vertices();
    EXPECT_EQ(std::vector<float>(v, v + expected.size()), expected);
    ASSERT_EQ(data->IndexCount(), 6u);
    // The two triangles share the diagonal from vertex 1 to vertex 2 and wind the same way.
    EXPECT_EQ(std::vector<u16>(data->Indices(), data->Indices() + 6), (std::vector<u16>{0, 1, 2, 1, 3, 2}));
    HandleClose(geoset);

    // No texture set: positions only.
    geoset = UiCreateQuadGeoset(&size, 0, nullptr, nullptr);
    data = IGrGeosetFromHandle(geoset)->m_data;
    EXPECT_EQ(data->fvf, GR_FVF_POSITION);
    v = (const float*)data->Vertices();
    EXPECT_EQ(std::vector<float>(v, v + 12), (std::vector<float>{0, 50, 0, 100, 50, 0, 0, 0, 0, 100, 0, 0}));
    HandleClose(geoset);
}

TEST(UiArtDeathTest, MoreTextureSetsThanAVertexHoldsEndTheProcess) {
    const float2 size{1, 1};
    // Nine real entries, so the process ends on the count check and not on a read past the arrays.
    const float2 texSizes[9] = {};
    EXPECT_DEATH(UiCreateQuadGeoset(&size, 9, texSizes, texSizes), "count <= UI_QUAD_MAX_TEX_SETS");
}

}  // namespace
