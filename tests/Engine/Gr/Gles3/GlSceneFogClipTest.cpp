// Fog and the user clip plane drawn through a core device on the OpenGL ES 3 back end, pixels
// read back against values worked out by hand: linear fog over several frames (the fog colour of
// the first fogged draw, after unfogged additive draws, after a change of colour), and the clip
// plane with the meaning the core gives it (a point is drawn where its plane distance is >= 0,
// depth untouched) on both of the back end's paths.
#include "Engine/Gr/Gles3/Gles3Test.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"

#include "Support/Gl/GlTestScene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr u32 CLEAR = 0xFF0000FF, WHITE = 0xFFFFFFFF, BLACK = 0xFF000000, RED = 0xFFFF0000, GREEN = 0xFF00FF00;
constexpr float LEFT[4] = {-1, -1, 0, 1}, RIGHT[4] = {0, -1, 1, 1}, ALL[4] = {-1, -1, 1, 1};

// Colour a at weight 1 - f mixed with b at weight f, per channel.
u32 Mix(u32 a, u32 b, float f) {
    u32 out = 0xFF000000;
    for (u32 shift : {0u, 8u, 16u}) {
        const float value = (float)((a >> shift) & 0xFF) * (1 - f) + (float)((b >> shift) & 0xFF) * f;
        out |= (u32)(value + 0.5f) << shift;
    }
    return out;
}

bool Near(u32 got, u32 want) {
    for (u32 shift : {0u, 8u, 16u})
        if (std::abs((int)((got >> shift) & 0xFF) - (int)((want >> shift) & 0xFF)) > 2)
            return false;
    return true;
}

std::string FogClipHex(u32 argb) {
    char text[12];
    std::snprintf(text, sizeof text, "%08x", argb);
    return text;
}

class GlSceneFogClip : public GrGlSceneTest {
public:
    // A quad of one texture colour at depth z, drawn with one layer of the operation (its own
    // model, its own batch, in call order).
    void DrawQuad(const float rect[4], float z, u32 argb, u32 op = GR_TEXOP_LOAD) { DrawQuads({rect}, z, argb, op); }
    // Quads of one material, one model each, handed over in one call: one batch, in which they
    // share one run of the material's shader state.
    void DrawQuads(std::initializer_list<const float*> rects, float z, u32 argb, u32 op = GR_TEXOP_LOAD) {
        HGrTexture  texture  = SolidTexture(argb);
        const u32   flags    = 0;
        const s32   array    = 0, transform = -1;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, &array, &transform,
                                                GR_MATERIAL_DISABLE_CULLING, GR_SORT_DEFAULT);
        std::vector<HGrModel> models;
        for (const float* rect : rects) {
            HGrGeoset quad  = Quad(rect, z, WHITE);
            HGrModel  model = GrModelCreate(1, &quad, &material, nullptr, nullptr);
            GrModelSetColor(model, &WHITE);
            GrModelSetTransform(model, 0);
            GrModelSetFrustum(model);
            models.push_back(model);
            m_keep.push_back(model);
            m_keep.push_back(quad);
        }
        GrDeviceRenderModels(m_device, (u32)models.size(), models.data(), 0);
        m_keep.push_back(material);
        m_keep.push_back(texture);
    }
    // The window read back and the frame ended.
    std::vector<u32> EndFrame() {
        std::vector<u32> pixels = ReadBack();
        GrDeviceEndFrame(m_device);
        for (const void* handle : m_keep)
            HandleClose(handle);
        m_keep.clear();
        return pixels;
    }
    void Fog(u32 argb, float start, float end) { GrDeviceSetFog(m_device, &argb, start, end); }
    // The pixel at the middle of the left or right half.
    u32 At(const std::vector<u32>& pixels, bool right) const {
        return pixels[(size_t)(m_height / 2) * m_width + (right ? 3 * m_width / 4 : m_width / 4)];
    }

    // The clip plane keeps what has a plane distance of 0 or more, whether or not that exceeds the
    // clip-space w, and leaves depth as the projection gives it. Runs on the path the context was
    // made for (GL_EXT_clip_cull_distance or the per-fragment test).
    void ExpectClipPlanes(const char* path) {
        struct Row {
            const char* what;
            float       plane[4];
            bool        depthPair;  // a far green quad, then a near red one: red must win
            u32         left, right;
        };
        const Row rows[] = {
            {"x >= 0 kept", {1, 0, 0, 0}, false, CLEAR, WHITE},
            {"x <= 0 kept", {-1, 0, 0, 0}, false, WHITE, CLEAR},
            {"distance 2 to 4, beyond w", {1, 0, 0, 3}, false, WHITE, WHITE},
            {"nothing kept", {-1, 0, 0, -3}, false, CLEAR, CLEAR},
            {"depth untouched", {0.25f, 0, 0, 0.5f}, true, RED, RED},
            {"a plane in depth: z >= 5 kept", {0, 0, 1, -5}, true, GREEN, GREEN},
        };
        for (const Row& row : rows) {
            const u32 clear = CLEAR;
            GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &clear);
            const float planes[1][4] = {{row.plane[0], row.plane[1], row.plane[2], row.plane[3]}};
            GrDeviceSetClipPlanes(m_device, 1, planes);
            if (row.depthPair) {
                DrawQuad(ALL, 8, GREEN);
                DrawQuad(ALL, 2, RED);
            } else {
                DrawQuad(ALL, 5, WHITE);
            }
            const std::vector<u32> pixels = EndFrame();
            const u32              left = At(pixels, false), right = At(pixels, true);
            EXPECT_TRUE(Near(left, row.left)) << path << ", " << row.what << ": left " << FogClipHex(left);
            EXPECT_TRUE(Near(right, row.right)) << path << ", " << row.what << ": right " << FogClipHex(right);
        }
        GrDeviceSetClipPlanes(m_device, 0, nullptr);
    }

    std::vector<const void*> m_keep;  // handles of the frame, closed at its end
};

// Fog from depth 0 to 10 leaves half of a quad's colour at depth 5.
TEST_F(GlSceneFogClip, FogColourIsCurrentAtEveryFoggedDrawAcrossFrames) {
    const u32 halfRed = Mix(WHITE, RED, 0.5f), halfGreen = Mix(WHITE, GREEN, 0.5f);
    struct Frame {
        const char* what;
        void (*draw)(GlSceneFogClip* test);
        u32 left, right;
    };
    const Frame frames[] = {
        {"fog on for the first time, then an unfogged additive draw",
         [](GlSceneFogClip* t) {
             t->Fog(RED, 0, 10);
             t->DrawQuad(LEFT, 5, WHITE);
             t->Fog(RED, 0, 0);  // off, as for the interface drawn after the world
             t->DrawQuad(RIGHT, 5, BLACK, GR_TEXOP_ADD);
         },
         halfRed, CLEAR},
        // Both quads in one run of one shader state: the pass is applied once, before either.
        {"the next frame after the additive draw",
         [](GlSceneFogClip* t) {
             t->Fog(RED, 0, 10);
             t->DrawQuads({LEFT, RIGHT}, 5, WHITE);
         },
         halfRed, halfRed},
        {"fog in a new colour",
         [](GlSceneFogClip* t) {
             t->Fog(GREEN, 0, 10);
             t->DrawQuad(ALL, 5, WHITE);
         },
         halfGreen, halfGreen},
        {"an additive draw with fog on fogs towards black, the next draw towards the fog colour",
         [](GlSceneFogClip* t) {
             t->Fog(GREEN, 0, 10);
             t->DrawQuad(LEFT, 5, WHITE, GR_TEXOP_ADD);
             t->DrawQuad(RIGHT, 5, WHITE);
         },
         Mix(CLEAR, WHITE, 0.5f), halfGreen},
        {"fog off", [](GlSceneFogClip* t) { t->Fog(GREEN, 0, 0), t->DrawQuad(ALL, 5, WHITE); }, WHITE, WHITE},
        {"fog on again in a new colour",
         [](GlSceneFogClip* t) {
             t->Fog(RED, 0, 10);
             t->DrawQuads({LEFT, RIGHT}, 5, WHITE);
         },
         halfRed, halfRed},
    };
    for (const Frame& frame : frames) {
        const u32 clear = CLEAR;
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &clear);
        frame.draw(this);
        const std::vector<u32> pixels = EndFrame();
        EXPECT_TRUE(Near(At(pixels, false), frame.left)) << frame.what << ": left " << FogClipHex(At(pixels, false))
                                                         << ", want " << FogClipHex(frame.left);
        EXPECT_TRUE(Near(At(pixels, true), frame.right)) << frame.what << ": right " << FogClipHex(At(pixels, true))
                                                         << ", want " << FogClipHex(frame.right);
    }
}

TEST_F(GlSceneFogClip, ClipPlaneWithTheClipDistanceExtension) {
    if (!GlslUsesClipDistance())
        GTEST_SKIP() << "GL_EXT_clip_cull_distance not offered";
    ExpectClipPlanes("extension");
}

class GlSceneClipPerFragment : public GlSceneFogClip {
protected:
    void SetUp() override {
        GlTestRefuseClipDistance(true);
        GlSceneFogClip::SetUp();
    }
    void TearDown() override {
        GlSceneFogClip::TearDown();
        GlTestRefuseClipDistance(false);
    }
};

TEST_F(GlSceneClipPerFragment, ClipPlaneTestedPerFragment) {
    ASSERT_FALSE(GlslUsesClipDistance());
    ExpectClipPlanes("per fragment");
}

}  // namespace
