// The stage splitter drawn on the OpenGL ES 3 back end: random layer lists become materials
// through the graphics core, are drawn as a quad covering the window through a core device whose
// passes are split at record limits 3 to 7 (the back end asks for at most 7), and the pixels read
// back with the device's read must be the colour of the layers applied one by one, as the
// evaluator written from the operation table alone computes it.
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "Support/Gl/GlTestScene.h"
#include "Support/StageEvaluator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace splitter_test_draw {

using namespace stage_eval;

// The Error lines logged while a test runs (a pass the back end cannot build logs one).
std::vector<std::string> s_splitterErrors;
void CollectErrors(u32 severity, const char16_t* text) {
    if (severity != LOG_ERROR)
        return;
    std::string line;
    for (; *text; ++text)
        line += (char)*text;
    s_splitterErrors.push_back(line);
}

class GlStageSplitterDraw : public GrGlSceneTest {
protected:
    void SetUp() override {
        s_splitterErrors.clear();
        LogSinkRegister(CollectErrors);
        GrGlSceneTest::SetUp();
    }
    void TearDown() override {
        GrGlSceneTest::TearDown();
        LogSinkUnregister(CollectErrors);
        for (const std::string& line : s_splitterErrors)
            ADD_FAILURE() << "logged: " << line;
    }

    // Draws the layer list over a frame of its frame colour and reads the window back.
    std::vector<u32> Draw(const LayerList& list) {
        const u32                n = (u32)list.op.size();
        std::vector<HGrTexture>  textures;
        for (const Rgba& colour : list.scene.texture)
            textures.push_back(SolidTexture(Argb(colour)));
        const std::vector<s32> arrays(n, 0), transforms(n, -1);
        HGrMaterial material = GrMaterialCreate(n, textures.data(), list.op.data(), list.flags.data(), arrays.data(),
                                                transforms.data(), GR_MATERIAL_DISABLE_CULLING, GR_SORT_DEFAULT);
        const float past[4]  = {-2, -2, 2, 2};  // past every edge of the view
        HGrGeoset   quad     = Quad(past, 5, Argb(list.scene.vertex));
        HGrModel    model    = GrModelCreate(1, &quad, &material, nullptr, nullptr);
        const u32   constant = Argb(list.scene.constant);
        GrModelSetColor(model, &constant);
        GrModelSetTransform(model, 0);  // the world stack's identity (a model's transforms start zeroed)
        GrModelSetFrustum(model);

        const u32 frame = Argb(list.scene.frame);
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &frame);
        GrDeviceRenderModels(m_device, 1, &model, 0);
        std::vector<u32> pixels = ReadBack();
        GrDeviceEndFrame(m_device);

        HandleClose(model);
        HandleClose(quad);
        HandleClose(material);
        for (HGrTexture texture : textures)
            HandleClose(texture);
        return pixels;
    }
};

// The CPU run of the passes the splitter gives at the limit (for the failure message).
Rgba CpuPasses(const LayerList& list, u32 limit, u32* passes) {
    const u32        n = (u32)list.op.size();
    std::vector<s32> arrays(n, 0), transforms(n, -1);
    std::vector<u32> counts(4 * n + 2, 0);
    Rgba             frame = list.scene.frame;
    bool             last  = false;
    u32              pass  = 0;
    for (; !last && pass < counts.size(); ++pass) {
        std::vector<DdiShaderStage> rec(limit);
        counts[pass] = limit;
        GrStageLayerPass(n, list.op.data(), list.flags.data(), arrays.data(), transforms.data(), pass, counts.data(),
                         rec.data(), &last);
        frame = FrameBlend(rec[counts[pass] - 1].colorOp, RunPass(rec.data(), counts[pass], list.scene), frame);
    }
    *passes = pass;
    return frame;
}

std::string SplitterHex(u32 argb) {
    char text[12];
    std::snprintf(text, sizeof text, "%08x", argb);
    return text;
}

TEST_F(GlStageSplitterDraw, DrawnLayerListsReadBackAsTheLayersAppliedOneByOne) {
    std::mt19937 rng(25011214);
    u32          failures = 0, multiPass = 0, worstOfAll = 0;
    for (int trial = 0; trial < 50 && failures < 5; ++trial) {
        const LayerList list  = RandomLayerList(rng);
        const u32       limit = 3 + (u32)(trial % 5);
        GrGlPassLimit::SetRecordLimit(limit);
        const Rgba             want   = Reference(list.op, list.flags, list.scene);
        const std::vector<u32> pixels = Draw(list);
        ASSERT_EQ(pixels.size(), (size_t)m_width * m_height);
        // The back end built the material's passes from slot 23 within the limit.
        u32 mostRecords = 0;
        EXPECT_GT(GrGlPassLimit::TakeQuestions(&mostRecords), 0u) << "trial " << trial;
        EXPECT_LE(mostRecords, limit) << "trial " << trial;
        u32        cpuPasses = 0;
        const Rgba cpu       = CpuPasses(list, limit, &cpuPasses);
        multiPass += cpuPasses > 1;
        // Every pixel is the one colour: the worst channel of the worst pixel counts.
        u32 worst = 0, worstPixel = pixels[0];
        for (u32 pixel : pixels) {
            const u32 err = std::max({(u32)std::abs((int)(pixel >> 16 & 0xFF) - (int)Byte(want.r)),
                                      (u32)std::abs((int)(pixel >> 8 & 0xFF) - (int)Byte(want.g)),
                                      (u32)std::abs((int)(pixel & 0xFF) - (int)Byte(want.b))});
            if (err > worst)
                worst = err, worstPixel = pixel;
        }
        worstOfAll = std::max(worstOfAll, worst);
        if (worst > 3) {
            ++failures;
            std::string textures;
            for (const Rgba& t : list.scene.texture)
                textures += " " + SplitterHex(Argb(t));
            ADD_FAILURE() << "trial " << trial << " limit " << limit << " layers" << list.Describe() << ", textures"
                          << textures << ", constant " << SplitterHex(Argb(list.scene.constant)) << ", vertex "
                          << SplitterHex(Argb(list.scene.vertex)) << ", frame " << SplitterHex(Argb(list.scene.frame))
                          << ": drawn " << SplitterHex(worstPixel & 0xFFFFFF) << ", the layers one by one "
                          << SplitterHex(Argb(want) & 0xFFFFFF) << ", the " << cpuPasses << " passes on the CPU "
                          << SplitterHex(Argb(cpu) & 0xFFFFFF) << ": " << worst << "/255 off";
        }
    }
    EXPECT_GE(multiPass, 10u) << "too few lists that split into passes";
    std::printf("layer lists drawn: 50, %u of them in several passes, worst channel %u/255 off\n", multiPass,
                worstOfAll);
}

}  // namespace splitter_test_draw
