// The health bar drawn by GL on Mesa: a bar at half health, spread over the whole view, shows the
// filled row of its art on its left half and the empty row on its right; its frame takes the name
// colour, the bar itself keeps the art's colours.
#include "AgentView/AvChar.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "Support/Gl/GlTestScene.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A character view without a model, agent or stored data: only its health bar is used.
struct BarOnly : CAvChar {
    BarOnly() : CAvChar(0, 1, BareView{}) {}
};

class AvCharHealthBarGl : public GrGlSceneTest {
protected:
    static constexpr u32 FRAME = 0xFF000000;
    // The pixels of a bar at a fraction in a name colour, spread over the whole view (row 0 at the top).
    std::vector<u32> Draw(float fraction, u32 colour, u32 highlighted) {
        AvCharInitialize();
        auto*            view = new BarOnly;
        AvCharHealthBar& bar  = view->m_healthBar;
        AvHealthBarSetColor(&bar, colour);
        bar.fraction    = fraction;
        bar.highlighted = highlighted;
        AvHealthBarBuild(&bar);

        // The bar's y (-13.5..13.5) across the view's x, its z (-1.5..1.5) across the view's y, at depth 5.
        const float row0[4] = {0, 1 / 13.5f, 0, 0}, row1[4] = {0, 0, 1 / 1.5f, 0}, row2[4] = {1, 0, 0, 5};
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformMultiply(GR_TRANSFORM_WORLD, row0, row1, row2);
        GrModelSetTransform(bar.bar, 0);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetFrustum(bar.bar);

        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &FRAME);
        GrDeviceRenderModels(m_device, 1, &bar.bar, 0);
        std::vector<u32> pixels = ReadBack();
        GrDeviceEndFrame(m_device);
        GrDeviceFlush(m_device);
        delete view;
        AvCharShutdown();
        EXPECT_EQ(pixels.size(), 32u * 32u);
        pixels.resize(32 * 32);
        return pixels;
    }
};

TEST_F(AvCharHealthBarGl, HalfABarReadsTheFilledRowLeftAndTheEmptyRowRight) {
    const std::vector<u32> pixels = Draw(0.5f, 0xFFFFFFFF, 0);
    // The filled row of the art on the left, the empty row on the right (a white name colour).
    EXPECT_EQ(pixels[16 * 32 + 8] & 0xFFFFFF, 0xC02018u);
    EXPECT_EQ(pixels[16 * 32 + 24] & 0xFFFFFF, 0x301010u);
}

TEST_F(AvCharHealthBarGl, TheFrameTakesTheNameColourAndTheBarKeepsItsOwn) {
    // The highlighted frame of the art is 0xF0F0F0; in a green name colour it shows green.
    const std::vector<u32> pixels = Draw(0.5f, 0xFF00FF00, 1);
    EXPECT_EQ(pixels[2 * 32 + 8] & 0xFFFFFF, 0x00F000u);
    EXPECT_EQ(pixels[29 * 32 + 24] & 0xFFFFFF, 0x00F000u);
    EXPECT_EQ(pixels[16 * 32 + 8] & 0xFFFFFF, 0xC02018u);
    EXPECT_EQ(pixels[16 * 32 + 24] & 0xFFFFFF, 0x301010u);
}

}  // namespace
