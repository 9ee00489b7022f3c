#include "Engine/Gr/Shader/GrShaderStage.h"

#include "Base/Os/Err.h"

namespace {

constexpr u32 REVERSED[GR_TEXOP_FIRST_EFFECT] = {0, 18, 17, 3, 20, 19, 6, 22, 21, 10, 9, 12, 11, 13, 14, GR_TEXOPS};

bool Groupable(u32 op) {
    return op == GR_TEXOP_ADD || op == GR_TEXOP_ADD_ALPHA || op == GR_TEXOP_ADD_SMOOTH || op == GR_TEXOP_MODULATE;
}
bool Chainable(u32 op) {
    return op == GR_TEXOP_ADD || op == GR_TEXOP_MODULATE;
}
u32 Lowest(u32 mask) {
    return (u32)__builtin_ctz(mask);
}

// The splitter's state over one request (it keeps nothing between requests).
struct Splitter {
    u32                   layerCount;
    const u32*            op;
    const u32*            flags;
    u32                   pass;
    u32*                  stageCounts;
    DdiShaderStage*       stages;

    u32  currentPass  = 0;
    u32  currentStage = 0;
    u32  frameOp      = GR_TEXOP_LOAD;
    u32  loadRev      = 0;
    bool passFlag     = false;
    bool wireFlag     = false;
    bool broke        = false;  // the group ended at a wireframe layer
    bool firstIsLoad  = false;
    u32  start        = 0;
    u32  length       = 0;
    u32  T = 0, I = 0, A = 0, N = 0;  // bit i = layer start + i

    bool GroupReachesEnd() const { return start + length == layerCount; }

    void FormGroup() {
        const u32 n = layerCount - start;
        firstIsLoad = GrTexOpIsLoad(op[start]);
        const u32 refOp = firstIsLoad ? (n > 1 ? op[start + 1] : GR_TEXOPS) : op[start];
        T = I = A = N = 0;
        broke = false;
        u32 i = 0;
        for (; i < n; ++i) {
            const u32 layer = start + i;
            if (i > 0 && (flags[layer] & GR_TEXFLAG_WIREFRAME)) {
                broke = true;
                break;
            }
            const u32 argOp = GrTexOpArg(flags[layer]);
            bool nonCommutative = false;
            if (argOp != GR_TEXOPS && ((n <= 1 && firstIsLoad) || argOp != refOp || !Groupable(argOp))) {
                if (N || (i > 0 && GrTexOpReversed(op[layer]) == GR_TEXOPS))
                    break;
                nonCommutative = true;
            }
            if (i > (firstIsLoad ? 1u : 0u) &&
                !(op[layer] == refOp && Groupable(op[layer]) && (firstIsLoad || Chainable(op[layer]))))
                break;
            const u32 bit = 1u << i;
            if (flags[layer] & GR_TEXFLAG_TEXTURE_IDENTITY) {
                ASSERT_MSG(argOp != GR_TEXOPS, "colorOp != GR_TEXOPS");
                I |= bit;
            } else {
                T |= bit;
                if (argOp != GR_TEXOPS)
                    A |= bit;
                if (nonCommutative)
                    N |= bit;
            }
        }
        length = i;
    }

    u32 Limit() const { return stageCounts[currentPass]; }

    void Write(u32 colorOp, u32 alphaOp, u32 layerFlags, s32 texLayer) {
        if (layerFlags & GR_TEXFLAG_PASS_FLAG)
            passFlag = true;
        if (layerFlags & GR_TEXFLAG_WIREFRAME)
            wireFlag = true;
        if (currentPass == pass && currentStage < Limit()) {
            DdiShaderStage& s = stages[currentStage];
            s = DdiShaderStage{};
            s.colorOp      = colorOp;
            s.alphaOp      = alphaOp;
            s.texFlags     = layerFlags | (wireFlag ? GR_TEXFLAG_WIREFRAME : 0) | (passFlag ? GR_TEXFLAG_PASS_FLAG : 0);
            s.texLayer     = texLayer;
            s.pixelProgram = -1;
        }
        ++currentStage;
    }

    void WriteTerminator() {
        if (currentPass == pass && currentStage < Limit()) {
            DdiShaderStage& s = stages[currentStage];
            s = DdiShaderStage{};
            s.colorOp      = frameOp;
            s.alphaOp      = GR_TEXOPS;
            s.texFlags     = (wireFlag ? GR_TEXFLAG_WIREFRAME : 0) | (passFlag ? GR_TEXFLAG_PASS_FLAG : 0);
            s.texLayer     = -1;
            s.pixelProgram = -1;
        }
    }

    // Places the layers of the current group; returns true when the wanted pass (or the last
    // pass) has ended.
    bool PlaceGroup(bool* lastPass) {
        while (T | I | A | N) {
            const u32 before = currentStage;
            // a. A texture with an argument goes first, its argument joining it to nothing.
            if (currentStage == 0 && (A & T)) {
                if (N)
                    ASSERT_MSG(N & T, "bits->nonCommutativeColor & bits->texture");
                const u32  bit   = N ? N : (1u << Lowest(A & T & ~N));
                const u32  layer = start + Lowest(bit);
                const bool moved = bit != 1u;
                bool       skip  = false;
                // The group's load layer follows the moved texture only while it is still to be
                // placed (a pass that ended inside the group placed it already: joining again would
                // stall the pass). Loading below a loaded texture keeps the texture: select below.
                if (moved && firstIsLoad && ((T | I) & 1u)) {
                    loadRev = op[layer] == GR_TEXOP_LOAD ? GR_TEXOP_KEEP : GrTexOpReversed(op[layer]);
                    ASSERT_MSG(loadRev != GR_TEXOPS, "loadReversedOp != GR_TEXOPS");
                    skip = loadRev >= GR_TEXOP_FIRST_EFFECT && Limit() < 2;
                }
                if (!skip) {
                    const u32 argOp = GrTexOpArg(flags[layer]);
                    const bool alpha = (moved && GrTexOpIsAlphaSensitive(loadRev)) || GrTexOpIsAlphaSensitive(frameOp);
                    Write(argOp, alpha ? argOp : GR_TEXOP_KEEP, flags[layer], (s32)layer);
                    T &= ~bit;
                    A &= ~bit;
                    N &= ~bit;
                }
            }
            // b. The next layer in order.
            if (currentStage + 1 != Limit() && ((T | I) & ~N)) {
                const u32 bit   = 1u << Lowest((T | I) & ~N);
                const u32 layer = start + Lowest(bit);
                u32       colorOp, alphaOp;
                if (currentStage == 0) {
                    colorOp = GR_TEXOP_LOAD;
                    alphaOp = GrTexOpIsAlphaSensitive(frameOp) ? GR_TEXOP_LOAD : GR_TEXOP_KEEP;
                } else {
                    // A load layer placed after a moved texture joins it by the reversed operation.
                    colorOp = op[layer] == GR_TEXOP_LOAD ? loadRev : op[layer];
                    alphaOp = GR_TEXOP_KEEP;
                    ASSERT_MSG(GrTexOpIsLoad(op[layer]) || currentStage != 1 || loadRev == GR_TEXOP_LOAD,
                               "CheckLoadOp(colorOp) || state->currentStage != 1 || state->loadReversedOp == GR_TEXOP_LOAD");
                }
                const bool identity = (I & bit) != 0;
                Write(colorOp, alphaOp, flags[layer], identity ? -1 : (s32)layer);
                T &= ~bit;
                I &= ~bit;
            }
            // c. The argument stages of textures already placed, at the end of the group.
            if (currentStage + 1 != Limit() && !(T & ~N) && (A & ~N) && !(loadRev && currentStage == 1)) {
                const u32 bit   = 1u << Lowest(A & ~N);
                const u32 layer = start + Lowest(bit);
                const u32 argOp = GrTexOpArg(flags[layer]);
                if (currentStage == 0) {
                    ASSERT_MSG(argOp != GR_TEXOPS, "layerFlags & GR_TEXFLAG_MODULATE_2X_ARG");
                    frameOp = argOp;
                    Write(GR_TEXOP_LOAD, GrTexOpIsAlphaSensitive(frameOp) ? GR_TEXOP_LOAD : GR_TEXOP_KEEP,
                          flags[layer], -1);
                } else {
                    Write(argOp, GR_TEXOP_KEEP, flags[layer], -1);
                }
                A &= ~bit;
                N &= ~bit;
            }
            // d. Does the pass go on? Identity layers still to be placed count as layers left:
            // otherwise a material ending in one (a tint by the constant colour) would lose it.
            const u32  F    = T | I | A;
            const u32  h    = currentStage + 1;
            const bool cond = !(GroupReachesEnd() && !F) && !(broke && !F) && !wireFlag;
            bool       on   = h != Limit() && (!N || (F & ~N));
            if (on) {
                if (GrTexOpIsLoad(frameOp))
                    on = cond;
                else if (Chainable(frameOp))
                    on = F && cond;
                else
                    on = false;
            }
            if (on) {
                ASSERT_MSG(currentStage != before, "the pass goes on and places a layer");
                continue;
            }
            // e. End of pass.
            if (EndPass(h, op[start + length - 1], lastPass))
                return true;
        }
        return false;
    }

    // Writes the terminator and ends the current pass; true when the wanted or the last pass ended.
    // The pass is the last when the group reaches the last layer and nothing of it is left once
    // its first layer has left the identity mask: an identity layer that led the group and was
    // not placed (a stage limit of 2 leaves room for the moved texture only) leaves with it, and
    // a later request for a pass must never find the layers used up.
    bool EndPass(u32 h, u32 nextFrameOp, bool* lastPass) {
        WriteTerminator();
        I &= ~1u;
        const bool last = GroupReachesEnd() && !(T | I | A);
        if (currentPass == pass) {
            ASSERT_MSG(h <= Limit(), "state.currentStage <= stageCount[state.currentPass]");
            stageCounts[pass] = h;
        } else {
            ASSERT_MSG(h == stageCounts[currentPass],
                       "(state.currentPass == state.pass) || (state.currentStage == stageCount[state.currentPass])");
        }
        const u32 ended = currentPass;
        currentStage = 0;
        loadRev      = 0;
        wireFlag     = false;
        frameOp      = nextFrameOp;
        broke        = false;
        *lastPass    = last;
        ++currentPass;
        return ended == pass || last;
    }
};

}  // namespace

u32 GrTexOpReversed(u32 op) {
    return op < GR_TEXOP_FIRST_EFFECT ? REVERSED[op] : GR_TEXOPS;
}

bool GrTexOpIsLoad(u32 op) {
    return op <= GR_TEXOP_LOAD_ALPHA_TEST_INV;
}

bool GrTexOpIsAlphaSensitive(u32 op) {
    return op >= GR_TEXOP_FIRST_EFFECT || GrTexOpReversed(op) >= GR_TEXOP_FIRST_EFFECT ||
           op == GR_TEXOP_BLEND_PREMULTIPLIED || op == GR_TEXOP_ADD_ALPHA_INV;
}

u32 GrTexOpArg(u32 layerFlags) {
    if (layerFlags & GR_TEXFLAG_ADD_ARG)
        return GR_TEXOP_ADD;
    if (layerFlags & GR_TEXFLAG_DXTL)
        return GR_TEXOP_BLEND;
    if (layerFlags & GR_TEXFLAG_MODULATE_ARG)
        return GR_TEXOP_MODULATE;
    if (layerFlags & GR_TEXFLAG_MODULATE_2X_ARG)
        return GR_TEXOP_MODULATE_2X;
    return GR_TEXOPS;
}

namespace {

// The first layer-flag rule the list breaks, written as the condition that holds when it is kept;
// nullptr when the list keeps them all.
const char* LayerFlagsFault(u32 layerCount, const u32* flags) {
    bool anyDxtl = false, anyConstant = false;
    for (u32 i = 0; i < layerCount; ++i) {
        const u32 f         = flags[i];
        const u32 colorMask = f & GR_TEXFLAG_ARG_COLOR_MASK;
        const u32 alphaMask = f & GR_TEXFLAG_ARG_ALPHA_MASK;
        if ((f & GR_TEXFLAG_TEXTURE_IDENTITY) && !(f & GR_TEXFLAG_OP_ARG_MASK))
            return "!(f & GR_TEXFLAG_TEXTURE_IDENTITY) || (f & GR_TEXFLAG_OP_ARG_MASK)";
        if ((f & GR_TEXFLAG_OP_ARG_MASK) && !colorMask && !alphaMask)
            return "!(f & GR_TEXFLAG_OP_ARG_MASK) || (f & GR_TEXFLAG_ARG_COLOR_MASK) || (f & GR_TEXFLAG_ARG_ALPHA_MASK)";
        if ((colorMask || alphaMask) && !(f & GR_TEXFLAG_OP_ARG_MASK))
            return "!(f & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)) || (f & GR_TEXFLAG_OP_ARG_MASK)";
        if (colorMask != (colorMask & (0u - colorMask)))
            return "colorMask == (colorMask & (0u - colorMask))";
        if (alphaMask != (alphaMask & (0u - alphaMask)))
            return "alphaMask == (alphaMask & (0u - alphaMask))";
        if ((f & GR_TEXFLAG_DXTL) && (f & GR_TEXFLAG_OP_ARG_MASK))
            return "!(f & GR_TEXFLAG_DXTL) || !(f & GR_TEXFLAG_OP_ARG_MASK)";
        anyDxtl |= (f & GR_TEXFLAG_DXTL) != 0;
        anyConstant |= (f & (GR_TEXFLAG_ARG_COLOR_CONST | GR_TEXFLAG_ARG_ALPHA_CONST)) != 0;
    }
    return anyDxtl && anyConstant ? "!anyDxtl || !anyConstant" : nullptr;
}

}  // namespace

bool GrShaderLayerFlagsFit(u32 layerCount, const u32* flags) {
    return !LayerFlagsFault(layerCount, flags);
}

void GrShaderCheckLayerFlags(u32 layerCount, const u32* flags) {
    const char* fault = LayerFlagsFault(layerCount, flags);
    ASSERT_MSG(!fault, fault);
}

void GrShaderDefaultPass(DdiShaderStage stages[GR_DEFAULT_PASS_COUNT]) {
    stages[0] = {GR_STAGE_ARG_A_COLOR_DIFFUSE, GR_TEXOP_LOAD, GR_TEXOP_KEEP, 0, -1, -1, -1, -1, -1};
    stages[1] = {0, GR_TEXOP_LOAD, GR_TEXOPS, 0, -1, -1, -1, -1, -1};
}

void GrStageBuildPass(u32 layerCount, const u32* op, const u32* flags, u32 pass, u32* stageCounts,
                      DdiShaderStage* stages, bool* lastPass) {
    ASSERT(layerCount);
    ASSERT(layerCount <= GR_STAGE_LAYERS_MAX);
    for (u32 i = 0; i < layerCount; ++i)
        ASSERT(op[i] < GR_TEXOP_FIRST_EFFECT);
    Splitter s{layerCount, op, flags, pass, stageCounts, stages};
    *lastPass = false;
    for (;;) {
        ASSERT(s.start < layerCount);
        s.FormGroup();
        // A group whose texture with a non-commutative argument must lead it cannot join a pass in
        // progress (its other layers would be placed below what comes before): it starts a pass.
        if (s.currentStage > 0 && s.N) {
            const u32 identity = s.I;  // ending drops the ended group's first layer, not this one's
            if (s.EndPass(s.currentStage + 1, op[s.start], lastPass))
                return;
            s.I = identity;
        }
        if (s.currentStage == 0)
            s.frameOp = op[s.start];
        s.loadRev = 0;
        if (s.PlaceGroup(lastPass))
            return;
        s.start += s.length;
    }
}

void GrStageLayerPass(u32 layerCount, const u32* op, const u32* flags, const s32* texArray,
                      const s32* texTransform, u32 pass, u32* stageCounts, DdiShaderStage* stages,
                      bool* lastPass) {
    GrStageBuildPass(layerCount, op, flags, pass, stageCounts, stages, lastPass);
    const u32 count = stageCounts[pass];
    for (u32 r = 0; r < count; ++r) {
        DdiShaderStage& s = stages[r];
        s.vertexProgram   = -1;
        if (r + 1 == count) {
            s.args         = 0;
            s.texArray     = GR_STAGE_NO_ARRAY;
            s.texTransform = GR_STAGE_NO_ARRAY;
            continue;
        }
        const u32 f = s.texFlags;
        if (s.texLayer < 0) {
            s.texArray     = GR_STAGE_NO_ARRAY;
            s.texTransform = -1;
            if (f & GR_TEXFLAG_ARG_COLOR_DIFFUSE)
                s.args |= GR_STAGE_ARG_A_COLOR_DIFFUSE;
            else if (f & GR_TEXFLAG_ARG_COLOR_CONST)
                s.args |= GR_STAGE_ARG_A_COLOR_CONST;
            else
                s.colorOp = GR_TEXOP_KEEP;
            if (s.alphaOp != GR_TEXOP_KEEP) {
                if (f & GR_TEXFLAG_ARG_ALPHA_DIFFUSE)
                    s.args |= GR_STAGE_ARG_A_ALPHA_DIFFUSE;
                else if (f & GR_TEXFLAG_ARG_ALPHA_CONST)
                    s.args |= GR_STAGE_ARG_A_ALPHA_CONST;
                else
                    s.alphaOp = GR_TEXOP_KEEP;
            }
            continue;
        }
        s.texArray     = texArray[s.texLayer];
        s.texTransform = texTransform[s.texLayer];
        s.args |= GR_STAGE_ARG_A_COLOR_TEXTURE;
        if (r == 0) {
            if (f & GR_TEXFLAG_ARG_COLOR_DIFFUSE)
                s.args |= GR_STAGE_ARG_B_COLOR_DIFFUSE;
            else if (f & (GR_TEXFLAG_ARG_COLOR_CONST | GR_TEXFLAG_DXTL))
                s.args |= GR_STAGE_ARG_B_COLOR_CONST;
            else
                s.colorOp = GR_TEXOP_LOAD;
        }
        if (s.alphaOp != GR_TEXOP_KEEP) {
            s.args |= GR_STAGE_ARG_A_ALPHA_TEXTURE;
            if (r == 0) {
                if (f & GR_TEXFLAG_ARG_ALPHA_DIFFUSE)
                    s.args |= GR_STAGE_ARG_B_ALPHA_DIFFUSE;
                else if (f & GR_TEXFLAG_ARG_ALPHA_CONST)
                    s.args |= GR_STAGE_ARG_B_ALPHA_CONST;
                else
                    s.alphaOp = GR_TEXOP_LOAD;
            }
        }
    }
}
