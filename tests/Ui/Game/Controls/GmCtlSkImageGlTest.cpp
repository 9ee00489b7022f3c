// The skill icon materials of the built-in shader data drawn by the OpenGL ES 3 back end on Mesa:
// a red icon in each of the twelve frame cells of a synthetic frame art (each cell a border of
// its own colour around a clear centre) shows the icon's colour at the centre and the cell's on
// the border; the grey form is grey at the centre (R = G = B).
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Support/Gl/GlTestScene.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using Controls::SkillImage::CreateIconGeoset;
using Controls::SkillImage::CreateIconMaterial;

// The fixed 64 x 64 target matters to the test body, which indexes the read-back pixels as y * 64
// + x. The size is set in the constructor because gtest runs that before SetUp.
class GmCtlSkImageGlTest : public GrGlSceneTest {
protected:
    GmCtlSkImageGlTest() {
        m_width  = 64;
        m_height = 64;
    }
    // Red stays 0 while green rises and blue falls by 0x10 a cell: cell 0 is 0xFF0020F0, cell 11
    // is 0xFF00D040. Neighbours thus differ by 16 in two channels, twice the tolerance of 8 used
    // below, so a border taken from the wrong cell fails.
    static u32 CellColour(u32 cell) { return 0xFF000000 | (0x20 + 0x10 * cell) << 8 | (0xF0 - 0x10 * cell); }
    static HGrTexture Texture(const std::vector<u32>& texels, u32 side) {
        void*     levels[1] = {(void*)texels.data()};
        const u32 dims[2]   = {side, side};
        return GrTextureCreate(levels, GR_FORMAT_A8R8G8B8, dims, 1, GR_TEXTURE_NO_MIPS);
    }
    // Alpha is left out of the comparison. The channels become int before the subtraction, since
    // an unsigned difference would wrap when got exceeds want.
    static bool Near(u32 want, u32 got, int tolerance) {
        for (u32 shift : {0u, 8u, 16u})
            if (std::abs((int)((want >> shift) & 0xFF) - (int)((got >> shift) & 0xFF)) > tolerance)
                return false;
        return true;
    }
};

}  // namespace

TEST_F(GmCtlSkImageGlTest, TheIconShowsInsideEachFrameCellAndItsGreyFormIsGrey) {
    std::vector<u32> frames(256 * 256, 0);
    for (u32 cell = 0; cell < GM_CTL_SKILL_IMAGE_FRAME_CELLS; ++cell) {
        // Cells are 56 texels wide, four to a row: cell 6 starts at (112, 56).
        const u32 x0 = 56 * (cell % 4), y0 = 56 * (cell / 4);
        for (u32 y = 0; y < 56; ++y)
            for (u32 x = 0; x < 56; ++x)
                if (x < 8 || y < 8 || x >= 48 || y >= 48)
                    frames[(y0 + y) * 256 + x0 + x] = CellColour(cell);
    }
    constexpr u32    RED = 0xFFE02010;
    HGrTexture       icon = Texture(std::vector<u32>(64 * 64, RED), 64);
    HGrTexture       art  = Texture(frames, 256);
    const u32        greyArgb = 0xC0404040;
    HGrTexture       fallback = GrTextureCreateColor(&greyArgb);
    const u32        black = 0xFF000000;
    for (bool grey : {false, true}) {
        HGrMaterial material = CreateIconMaterial(icon, art, fallback, grey);
        for (u32 cell = 0; cell < GM_CTL_SKILL_IMAGE_FRAME_CELLS; ++cell) {
            HGrGeoset geoset = CreateIconGeoset(cell);
            HGrModel  model  = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformIdentity(GR_TRANSFORM_WORLD);
            // Scaling by 2 and moving by -1 takes the geoset's 0..1 square to -1..1, filling the
            // target. Pixel column 32 then samples near the cell's middle and column 2 about three
            // texels in, within the border.
            const Vec3 corner{-1, -1, 5}, scale{2, 2, 1};
            GrTransformTranslate(GR_TRANSFORM_WORLD, &corner);
            GrTransformScale(GR_TRANSFORM_WORLD, &scale);
            GrModelSetTransform(model, 0);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
            GrModelSetFrustum(model);
            GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
            GrDeviceRenderModels(m_device, 1, &model, 0);
            GrDeviceFlush(m_device);
            const std::vector<u32> pixels = ReadBack();
            GrDeviceEndFrame(m_device);
            const u32 centre = pixels[32 * 64 + 32], border = pixels[32 * 64 + 2];
            if (grey) {
                const int r = (centre >> 16) & 0xFF, g = (centre >> 8) & 0xFF, b = centre & 0xFF;
                EXPECT_NEAR(r, g, 4) << "cell " << cell << std::hex << " " << centre;
                EXPECT_NEAR(g, b, 4) << "cell " << cell;
                // Black would also pass the two equal-channel checks, so a minimum brightness is
                // required.
                EXPECT_GT(r, 0x20) << "not black";
            } else {
                EXPECT_TRUE(Near(RED, centre, 8)) << "cell " << cell << std::hex << " centre " << centre;
            }
            // Checked for both forms: turning the icon grey must leave the frame's colours alone.
            EXPECT_TRUE(Near(CellColour(cell), border, 8)) << "cell " << cell << std::hex << " border " << border;
            HandleClose(model);
            HandleClose(geoset);
        }
        HandleClose(material);
    }
    HandleClose(fallback);
    HandleClose(art);
    HandleClose(icon);
}
