// An evaluator of texture layers written from the operation table alone, for the stage splitter's
// tests: the colour of a layer list applied layer by layer onto the frame (the reference), and
// the colour a pass's stage records give, run stage by stage through the stage combiners and
// joined to the frame by the pass's frame blend. Every step saturates to 0..1. Also the random
// layer lists both the CPU check and the drawn check use.
#pragma once

#include "Engine/Gr/Shader/GrShaderStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace stage_eval {

struct Rgba {
    double r, g, b, a;
};
inline double Sat(double v) {
    return std::clamp(v, 0.0, 1.0);
}
inline Rgba Map(const Rgba& x, const Rgba& y, double (*f)(double, double)) {
    return {Sat(f(x.r, y.r)), Sat(f(x.g, y.g)), Sat(f(x.b, y.b)), Sat(f(x.a, y.a))};
}
inline Rgba Add(const Rgba& x, const Rgba& y) {
    return Map(x, y, [](double p, double q) { return p + q; });
}
inline Rgba Mul(const Rgba& x, const Rgba& y) {
    return Map(x, y, [](double p, double q) { return p * q; });
}
inline Rgba Mix(const Rgba& x, const Rgba& y, double a) {  // x·a + y·(1 − a)
    return {Sat(x.r * a + y.r * (1 - a)), Sat(x.g * a + y.g * (1 - a)), Sat(x.b * a + y.b * (1 - a)),
            Sat(x.a * a + y.a * (1 - a))};
}

// The colours a layer list sees: one texture per layer, the constant and the vertex colour, and
// the frame below the first layer.
struct Scene {
    std::vector<Rgba> texture;
    Rgba              constant, vertex, frame;
};

// The stage combiner of the operation table (A = layer, B = below), on one channel set.
inline Rgba Combine(u32 op, const Rgba& A, const Rgba& B, double texAlpha) {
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
inline Rgba Reference(const std::vector<u32>& op, const std::vector<u32>& flags, const Scene& s) {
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

// One pass's colour from its records (the last one is the terminator).
inline Rgba RunPass(const DdiShaderStage* rec, u32 count, const Scene& s) {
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
inline Rgba FrameBlend(u32 op, const Rgba& src, const Rgba& frame) {
    switch (op) {
    case GR_TEXOP_LOAD: return src;
    case GR_TEXOP_ADD: return Add(src, frame);
    case GR_TEXOP_MODULATE: return Mul(src, frame);
    case GR_TEXOP_BLEND: return src.a >= 1.0 / 255 ? Mix(src, frame, src.a) : frame;
    default: ADD_FAILURE() << "frame blend " << op << " is not expected from these layers"; return src;
    }
}

// A random layer list: 1-6 layers of LOAD, ADD, MODULATE or BLEND, each with no argument or a
// colour argument added or modulated, the constant or the vertex colour; colours of whole
// 1/255 steps.
struct LayerList {
    std::vector<u32> op, flags;
    Scene            scene;

    std::string Describe() const {
        std::string out;
        for (size_t i = 0; i < op.size(); ++i) {
            char text[32];
            std::snprintf(text, sizeof text, " %u/0x%x", op[i], flags[i]);
            out += text;
        }
        return out;
    }
};

inline LayerList RandomLayerList(std::mt19937& rng) {
    std::uniform_int_distribution<> byte(0, 255), count(1, 6), pick3(0, 2);
    const u32                       ops[] = {GR_TEXOP_LOAD, GR_TEXOP_ADD, GR_TEXOP_MODULATE, GR_TEXOP_BLEND};
    auto colour = [&] { return Rgba{byte(rng) / 255.0, byte(rng) / 255.0, byte(rng) / 255.0, byte(rng) / 255.0}; };
    LayerList list;
    const u32 n = (u32)count(rng);
    list.op.resize(n);
    list.flags.assign(n, 0);
    for (u32 i = 0; i < n; ++i) {
        list.op[i]      = ops[rng() % 4];
        const int argOp = pick3(rng), arg = pick3(rng) & 1;
        if (argOp)
            list.flags[i] = (argOp == 1 ? GR_TEXFLAG_ADD_ARG : GR_TEXFLAG_MODULATE_ARG) |
                            (arg ? GR_TEXFLAG_ARG_COLOR_CONST : GR_TEXFLAG_ARG_COLOR_DIFFUSE);
        list.scene.texture.push_back(colour());
    }
    list.scene.constant = colour();
    list.scene.vertex   = colour();
    list.scene.frame    = colour();
    return list;
}

// A colour channel of 0..1 as the byte it stands for.
inline u32 Byte(double v) {
    return (u32)(Sat(v) * 255 + 0.5);
}
inline u32 Argb(const Rgba& c) {
    return Byte(c.a) << 24 | Byte(c.r) << 16 | Byte(c.g) << 8 | Byte(c.b);
}

}  // namespace stage_eval
