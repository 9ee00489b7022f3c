// The splitter against an evaluator written from the operation table alone: the colour of a layer
// list applied layer by layer onto the frame must equal the colour its passes give, each pass run
// stage by stage through the stage combiners and joined to the frame by its frame blend.
#include "Engine/Gr/GrShaderStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

struct Rgba {
    double r, g, b, a;
};
double Sat(double v) {
    return std::clamp(v, 0.0, 1.0);
}
Rgba Map(const Rgba& x, const Rgba& y, double (*f)(double, double)) {
    return {Sat(f(x.r, y.r)), Sat(f(x.g, y.g)), Sat(f(x.b, y.b)), Sat(f(x.a, y.a))};
}
Rgba Add(const Rgba& x, const Rgba& y) {
    return Map(x, y, [](double p, double q) { return p + q; });
}
Rgba Mul(const Rgba& x, const Rgba& y) {
    return Map(x, y, [](double p, double q) { return p * q; });
}
Rgba Mix(const Rgba& x, const Rgba& y, double a) {  // x·a + y·(1 − a)
    return {Sat(x.r * a + y.r * (1 - a)), Sat(x.g * a + y.g * (1 - a)), Sat(x.b * a + y.b * (1 - a)),
            Sat(x.a * a + y.a * (1 - a))};
}

struct Scene {
    std::vector<Rgba> texture;
    Rgba              constant, vertex, frame;
};

// The stage combiner of the operation table (A = layer, B = below), on one channel set.
Rgba Combine(u32 op, const Rgba& A, const Rgba& B, double texAlpha) {
    switch (op) {
    case GR_TEXOP_LOAD: return A;
    case GR_TEXOP_ADD: return Add(A, B);
    case GR_TEXOP_MODULATE: return Mul(A, B);
    case GR_TEXOP_MODULATE_2X: return Map(A, B, [](double p, double q) { return 2 * p * q; });
    case GR_TEXOP_BLEND: return Mix(A, B, texAlpha);
    case GR_TEXOP_KEEP: return B;
    case GR_TEXOP_BLEND_INV_REV: return Mix(A, B, B.a);
    case GR_TEXOP_BLEND_REV: return Mix(B, A, B.a);
    default: ADD_FAILURE() << "operation " << op << " is not expected from these layers"; return A;
    }
}

// Reference: each layer's colour (its texture, joined with its argument) applied to what is below.
Rgba Reference(const std::vector<u32>& op, const std::vector<u32>& flags, const Scene& s) {
    Rgba below = s.frame;
    for (size_t i = 0; i < op.size(); ++i) {
        Rgba       layer = s.texture[i];
        const Rgba arg   = (flags[i] & GR_TEXFLAG_ARG_COLOR_CONST) ? s.constant : s.vertex;
        Rgba       joined = layer;
        if (flags[i] & GR_TEXFLAG_ADD_ARG)
            joined = Add(layer, arg);
        else if (flags[i] & GR_TEXFLAG_MODULATE_ARG)
            joined = Mul(layer, arg);
        joined.a = layer.a;  // colour arguments only
        below    = Combine(op[i], joined, below, layer.a);
    }
    return below;
}

// One pass's colour from its records.
Rgba RunPass(const DdiShaderStage* rec, u32 count, const Scene& s) {
    Rgba below = s.vertex;
    for (u32 k = 0; k + 1 < count; ++k) {
        const DdiShaderStage& r   = rec[k];
        const Rgba            tex = r.texLayer >= 0 ? s.texture[(size_t)r.texLayer] : Rgba{0, 0, 0, 0};
        auto input = [&](u32 texBit, u32 constBit, u32 diffBit) -> const Rgba& {
            return (texBit && (r.args & texBit)) ? tex : (r.args & constBit) ? s.constant
                 : (r.args & diffBit) ? s.vertex : below;
        };
        const Rgba cA = input(GR_STAGE_ARG_A_COLOR_TEXTURE, GR_STAGE_ARG_A_COLOR_CONST, GR_STAGE_ARG_A_COLOR_DIFFUSE);
        const Rgba cB = input(0, GR_STAGE_ARG_B_COLOR_CONST, GR_STAGE_ARG_B_COLOR_DIFFUSE);
        const Rgba aA = input(GR_STAGE_ARG_A_ALPHA_TEXTURE, GR_STAGE_ARG_A_ALPHA_CONST, GR_STAGE_ARG_A_ALPHA_DIFFUSE);
        const Rgba aB = input(0, GR_STAGE_ARG_B_ALPHA_CONST, GR_STAGE_ARG_B_ALPHA_DIFFUSE);
        EXPECT_EQ(r.args & (GR_STAGE_ARG_A_COLOR_COMPLEMENT | GR_STAGE_ARG_A_ALPHA_COMPLEMENT |
                            GR_STAGE_ARG_B_COLOR_COMPLEMENT | GR_STAGE_ARG_B_ALPHA_COMPLEMENT), 0u);
        const Rgba color = Combine(r.colorOp, cA, cB, tex.a);
        const Rgba alpha = Combine(r.alphaOp, {aA.a, aA.a, aA.a, aA.a}, {aB.a, aB.a, aB.a, aB.a}, tex.a);
        below            = {color.r, color.g, color.b, alpha.a};
    }
    return below;
}

// The frame blend of the operation table: result = pass · S + frame · D.
Rgba FrameBlend(u32 op, const Rgba& src, const Rgba& frame) {
    switch (op) {
    case GR_TEXOP_LOAD: return src;
    case GR_TEXOP_ADD: return Add(src, frame);
    case GR_TEXOP_MODULATE: return Mul(src, frame);
    case GR_TEXOP_BLEND: return src.a >= 1.0 / 255 ? Mix(src, frame, src.a) : frame;
    default: ADD_FAILURE() << "frame blend " << op << " is not expected from these layers"; return src;
    }
}

TEST(GrStageSplitterEval, PassesGiveTheColourOfTheLayersAppliedOneByOne) {
    std::mt19937                    rng(20261214);
    std::uniform_int_distribution<> byte(0, 255), count(1, 6), pick3(0, 2);
    const u32                       ops[] = {GR_TEXOP_LOAD, GR_TEXOP_ADD, GR_TEXOP_MODULATE, GR_TEXOP_BLEND};
    auto colour = [&] { return Rgba{byte(rng) / 255.0, byte(rng) / 255.0, byte(rng) / 255.0, byte(rng) / 255.0}; };
    u32 failures = 0;
    for (int trial = 0; trial < 10000 && failures < 5; ++trial) {
        const u32        n = (u32)count(rng);
        std::vector<u32> op(n), flags(n);
        Scene            s;
        for (u32 i = 0; i < n; ++i) {
            op[i] = ops[rng() % 4];
            const int argOp = pick3(rng), arg = pick3(rng) & 1;
            if (argOp)
                flags[i] = (argOp == 1 ? GR_TEXFLAG_ADD_ARG : GR_TEXFLAG_MODULATE_ARG) |
                           (arg ? GR_TEXFLAG_ARG_COLOR_CONST : GR_TEXFLAG_ARG_COLOR_DIFFUSE);
            s.texture.push_back(colour());
        }
        s.constant = colour();
        s.vertex   = colour();
        s.frame    = colour();
        const Rgba       want = Reference(op, flags, s);
        const u32        limit = 3 + (u32)(trial % 6);
        std::vector<s32> arrays(n, 0), transforms(n, -1);
        std::vector<u32> counts(4 * n + 2, 0);
        Rgba             frame = s.frame;
        bool             last  = false;
        u32              pass  = 0;
        for (; !last && pass < counts.size(); ++pass) {
            std::vector<DdiShaderStage> rec(limit);
            counts[pass] = limit;
            GrStageLayerPass(n, op.data(), flags.data(), arrays.data(), transforms.data(), pass, counts.data(),
                             rec.data(), &last);
            frame = FrameBlend(rec[counts[pass] - 1].colorOp, RunPass(rec.data(), counts[pass], s), frame);
        }
        const double err = std::max({std::fabs(frame.r - want.r), std::fabs(frame.g - want.g),
                                     std::fabs(frame.b - want.b)});
        if (!last || err > 2.0 / 255) {
            ++failures;
            std::string layers;
            for (u32 i = 0; i < n; ++i)
                layers += " " + std::to_string(op[i]) + "/0x" + [&] {
                    char b[16];
                    snprintf(b, sizeof b, "%x", flags[i]);
                    return std::string(b);
                }();
            ADD_FAILURE() << "trial " << trial << " limit " << limit << " layers" << layers << ": passes " << pass
                          << ", error " << err * 255 << "/255";
        }
    }
}

}  // namespace
