// The target pointer drawn by GL on Mesa: its quad, spread over the whole view, shows a triangle
// whose wide end lies at the quad's top (model z 12, the end away from the character) and whose
// tip lies at its origin, its art tinted by the name colour; the rest of the quad is clear.
#include "AgentView/AvChar.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "Support/Gl/GlTestScene.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using AvCharPointerGl = GrGlSceneTest;

// A character view without a model, agent or stored data: only its pointer is used.
struct PointerOnly : CAvChar {
    PointerOnly() : CAvChar(0, 1, BareView{}) {}
};

TEST_F(AvCharPointerGl, ThePointerIsATriangleInTheNamesColourWithItsTipAtTheOrigin) {
    // The art's fill 0xFFD040 and rim 0x402000 in a green name colour.
    constexpr u32 CLEAR = 0xFF000080, FILL = 0xFF00D000, RIM = 0xFF002000;
    AvCharInitialize();
    auto* view = new PointerOnly;
    AvHealthBarSetColor(&view->m_healthBar, 0xFF00FF00);

    // The quad's y (-6..6) across the view's x, its z (0..12) up the view's y, at depth 5.
    const float row0[4] = {0, 1 / 6.0f, 0, 0}, row1[4] = {0, 0, 1 / 6.0f, -1}, row2[4] = {1, 0, 0, 5};
    HGrModel    pointer = view->m_healthBar.pointer;
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiply(GR_TRANSFORM_WORLD, row0, row1, row2);
    GrModelSetTransform(pointer, 0);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetFrustum(pointer);

    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &CLEAR);
    GrDeviceRenderModels(m_device, 1, &pointer, 0);
    const std::vector<u32> pixels = ReadBack();
    GrDeviceEndFrame(m_device);
    GrDeviceFlush(m_device);
    ASSERT_EQ(pixels.size(), 32u * 32u);
    auto at = [&](u32 x, u32 y) { return pixels[y * 32 + x]; };  // row 0: the view's top
    // The wide end at the top spans the quad; the tip at the bottom is two pixels wide.
    EXPECT_EQ(at(16, 0), FILL);
    EXPECT_EQ(at(1, 0), FILL);
    EXPECT_EQ(at(15, 31), RIM);
    EXPECT_EQ(at(13, 31), CLEAR);
    EXPECT_EQ(at(1, 31), CLEAR);
    // Halfway down: half the width, the rim at the slanted sides.
    EXPECT_EQ(at(16, 16), FILL);
    EXPECT_EQ(at(8, 16), RIM);
    EXPECT_EQ(at(4, 16), CLEAR);
    EXPECT_EQ(at(23, 16), RIM);
    EXPECT_EQ(at(27, 16), CLEAR);

    delete view;
    AvCharShutdown();
}

}  // namespace
