// Stage shaders against an evaluator of Direct3D 9 texture-stage and blend states written from the
// public documentation of those states: for random layer lists, the device states each compiled
// pass leaves on the layer, evaluated stage by stage and blended onto the frame, give the colour of
// the layers applied one by one (the operation table's reference evaluator).
#include "Dx9TestDevice.h"

#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Shader/GrShaderStage.h"

#include "Support/StageEvaluator.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using stage_eval::Rgba;

// The layer list the core answers passes of.
stage_eval::LayerList s_evalList;

u32 EvalPassState(u32, u32 pass, u32* stageCounts, DdiShaderStage* stages, u32* flags, u32*, u32* last) {
    const u32        n = (u32)s_evalList.op.size();
    std::vector<s32> arrays(n, 0), transforms(n, -1);
    bool             lastPass = false;
    GrStageLayerPass(n, s_evalList.op.data(), s_evalList.flags.data(), arrays.data(), transforms.data(), pass,
                     stageCounts, stages, &lastPass);
    *flags = 0;
    *last  = lastPass;
    return 1;
}

const DdiCoreCallbacks* EvalCallbacks() {
    static DdiCoreCallbacks table = [] {
        DdiCoreCallbacks t   = *Dx9TestCallbacks();
        t.ShaderGetPassState = EvalPassState;
        return t;
    }();
    return &table;
}

// ---- Direct3D 9 stage and blend states, as documented -------------------------------------------------
Rgba EvalArg(u32 arg, const Rgba& diffuse, const Rgba& current, const Rgba& texture, const Rgba& factor) {
    Rgba v{};
    switch (arg & 0xF) {
        case 0: v = diffuse; break;   // D3DTA_DIFFUSE
        case 1: v = current; break;   // D3DTA_CURRENT
        case 2: v = texture; break;   // D3DTA_TEXTURE
        case 3: v = factor; break;    // D3DTA_TFACTOR
        default: ADD_FAILURE() << "argument " << arg; break;
    }
    if (arg & 0x10)  // D3DTA_COMPLEMENT
        v = {1 - v.r, 1 - v.g, 1 - v.b, 1 - v.a};
    if (arg & 0x20)  // D3DTA_ALPHAREPLICATE
        v = {v.a, v.a, v.a, v.a};
    return v;
}

double EvalOp(u32 op, double a1, double a2, double a1Alpha, double textureAlpha, double currentAlpha) {
    double v = 0;
    switch (op) {
        case 2: v = a1; break;                                            // SELECTARG1
        case 3: v = a2; break;                                            // SELECTARG2
        case 4: v = a1 * a2; break;                                       // MODULATE
        case 5: v = 2 * a1 * a2; break;                                   // MODULATE2X
        case 7: v = a1 + a2; break;                                       // ADD
        case 11: v = a1 + a2 - a1 * a2; break;                            // ADDSMOOTH
        case 13: v = a1 * textureAlpha + a2 * (1 - textureAlpha); break;  // BLENDTEXTUREALPHA
        case 15: v = a1 + a2 * (1 - textureAlpha); break;                 // BLENDTEXTUREALPHAPM
        case 16: v = a1 * currentAlpha + a2 * (1 - currentAlpha); break;  // BLENDCURRENTALPHA
        case 18: v = a1 + a1Alpha * a2; break;                            // MODULATEALPHA_ADDCOLOR
        default: ADD_FAILURE() << "operation " << op; break;
    }
    return std::clamp(v, 0.0, 1.0);
}

double EvalFactor(u32 blend, const Rgba& src, const Rgba& dst, int channel) {
    const double s[4] = {src.r, src.g, src.b, src.a}, d[4] = {dst.r, dst.g, dst.b, dst.a};
    switch (blend) {
        case 1: return 0;                   // ZERO
        case 2: return 1;                   // ONE
        case 3: return s[channel];          // SRCCOLOR
        case 4: return 1 - s[channel];      // INVSRCCOLOR
        case 5: return src.a;               // SRCALPHA
        case 6: return 1 - src.a;           // INVSRCALPHA
        case 9: return d[channel];          // DESTCOLOR
        default: ADD_FAILURE() << "blend factor " << blend; return 0;
    }
}

bool EvalCompare(u32 func, u32 value, u32 reference) {
    switch (func) {
        case 1: return false;
        case 2: return value < reference;
        case 3: return value == reference;
        case 4: return value <= reference;
        case 5: return value > reference;
        case 6: return value != reference;
        case 7: return value >= reference;
        case 8: return true;
        default: ADD_FAILURE() << "comparison " << func; return true;
    }
}

// The pass as the device draws it with the states it holds now, onto `frame`.
Rgba EvalDevicePass(IDirect3DDevice9* device, u32 stageCount, const u32* textures, const stage_eval::Scene& s,
                    const Rgba& frame) {
    auto rs = [&](u32 state) {
        u32 v = 0;
        EXPECT_FALSE(D3dFailed(device->GetRenderState(state, &v)));
        return v;
    };
    auto tss = [&](u32 stage, u32 state) {
        u32 v = 0;
        EXPECT_FALSE(D3dFailed(device->GetTextureStageState(stage, state, &v)));
        return v;
    };
    const Rgba factor  = s.constant;
    Rgba       current = s.vertex;
    for (u32 stage = 0; stage < 8; ++stage) {
        const u32 colorOp = tss(stage, D3DTSS_COLOROP);
        if (colorOp == 1)  // D3DTOP_DISABLE ends the cascade
            break;
        EXPECT_LT(stage, stageCount) << "a stage past the pass is enabled";
        const Rgba texture = stage < stageCount && textures[stage] != 0xFFFFFFFF ? s.texture[textures[stage]]
                                                                                  : Rgba{0, 0, 0, 0};
        const Rgba c1 = EvalArg(tss(stage, D3DTSS_COLORARG1), s.vertex, current, texture, factor);
        const Rgba c2 = EvalArg(tss(stage, D3DTSS_COLORARG2), s.vertex, current, texture, factor);
        const Rgba a1 = EvalArg(tss(stage, D3DTSS_ALPHAARG1), s.vertex, current, texture, factor);
        const Rgba a2 = EvalArg(tss(stage, D3DTSS_ALPHAARG2), s.vertex, current, texture, factor);
        const u32  alphaOp = tss(stage, D3DTSS_ALPHAOP);
        Rgba       next{EvalOp(colorOp, c1.r, c2.r, c1.a, texture.a, current.a),
                  EvalOp(colorOp, c1.g, c2.g, c1.a, texture.a, current.a),
                  EvalOp(colorOp, c1.b, c2.b, c1.a, texture.a, current.a), current.a};
        if (alphaOp != 1)
            next.a = EvalOp(alphaOp, a1.a, a2.a, a1.a, texture.a, current.a);
        current = next;
    }
    if (rs(D3DRS_ALPHATESTENABLE) &&
        !EvalCompare(rs(D3DRS_ALPHAFUNC), stage_eval::Byte(current.a), rs(D3DRS_ALPHAREF)))
        return frame;
    if (!rs(D3DRS_ALPHABLENDENABLE))
        return current;
    const u32 sb = rs(D3DRS_SRCBLEND), db = rs(D3DRS_DESTBLEND);
    auto      channel = [&](double sv, double dv, int c) {
        return std::clamp(sv * EvalFactor(sb, current, frame, c) + dv * EvalFactor(db, current, frame, c), 0.0, 1.0);
    };
    return {channel(current.r, frame.r, 0), channel(current.g, frame.g, 1), channel(current.b, frame.b, 2),
            channel(current.a, frame.a, 3)};
}

class Dx9ShaderStageEvalTest : public Dx9TestEnvironment {};

TEST_F(Dx9ShaderStageEvalTest, CompiledPassesGiveTheColourOfTheLayers) {
    std::mt19937 rng(20261216);
    u32          failures = 0;
    // Adapters of 2 to 6 texture stages; entry limits 3 to 7.
    for (u32 stages = 2; stages <= 6 && failures < 5; ++stages) {
        profile.adapters[0].caps.MaxTextureBlendStages   = stages;
        profile.adapters[0].caps.MaxSimultaneousTextures = stages;
        profile.adapters[0].pureDevice                   = false;  // a pure device answers no state queries
        Install();
        ASSERT_EQ(Dx9Run(Dx9Create(0, EvalCallbacks())), DDI_RESULT_OK);
        ASSERT_EQ(Dx9Run(Dx9Value(DDI_CMD_UPDATE_SETTINGS, 0xFFFFFFFF)), DDI_RESULT_OK);
        Dx9Context* context = Dx9DdiContext(0);
        ASSERT_TRUE(context && context->device);
        D3d9LayerSetLoggingForTest(false);
        for (u32 trial = 0; trial < 400 && failures < 5; ++trial) {
            s_evalList                  = stage_eval::RandomLayerList(rng);
            const stage_eval::Scene& s  = s_evalList.scene;
            const Rgba               want = stage_eval::Reference(s_evalList.op, s_evalList.flags, s);
            DX_ASSERT_RESULT(context->device->SetRenderState(D3DRS_TEXTUREFACTOR, stage_eval::Argb(s.constant)));
            const u32   id     = 1 + trial;
            CDx9Shader* shader = Dx9ShaderGet(context, id);
            Rgba        frame  = s.frame;
            for (u32 pass = 0; pass < shader->GetPassCount(); ++pass) {
                const Dx9ShaderBindings* bindings = nullptr;
                u32        stageCount = 0, texGenCount = 0, flags = 0, last = 0;
                const u32 *textures = nullptr, *texGen = nullptr, *transforms = nullptr;
                ASSERT_EQ(Dx9ShaderApplyPass(context, id, pass, &bindings, &stageCount, &textures, &texGenCount,
                                             &texGen, &transforms, &flags, &last),
                          1u);
                frame = EvalDevicePass(context->device, stageCount, textures, s, frame);
            }
            const double err = std::max({std::fabs(frame.r - want.r), std::fabs(frame.g - want.g),
                                         std::fabs(frame.b - want.b)});
            if (!shader->GetPassCount() || err > 2.0 / 255) {
                ++failures;
                ADD_FAILURE() << "stages " << stages << " layers" << s_evalList.Describe() << ": passes "
                              << shader->GetPassCount() << ", error " << err * 255 << "/255";
            }
            Dx9ShaderRelease(context, id);
        }
        Dx9RunPlain(DDI_CMD_DESTROY_CONTEXT, 0);
    }
}

}  // namespace
