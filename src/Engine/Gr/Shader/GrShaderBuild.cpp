// Shaders from creation data: layer lists, explicit passes and program passes, with the flags and
// ranges derived from them, and one pass of a built shader as a back end asks for it.
#include "Engine/Gr/Shader/GrShaderStage.h"

#include "Base/Os/Err.h"

namespace {

// Turns creation arrays into shader contents. Layer lists stay one array per property, while
// passes and programs become flat stage records in which every pass ends with a terminator holding
// its frame blend. All three builders keep only the caller's bits of the flags, add derived ones
// as they walk the stages, feed a Ranges, and decide translucency and order dependence last, from
// the blends. GrShaderPassFromRecords later copies one pass out by its record count;
// GrShaderPassFromLayers hands the layer arrays to GrStageLayerPass instead.
bool IsAlphaTestOp(u32 op) {  // the operations whose layer may decide visibility only
    return op == 1 || op == 2 || op == 4 || op == 5 || op == 7 || op == 8;
}

// Texture-array and transform ranges; the arrays used must be exactly 0 .. range - 1.
struct Ranges {
    u32 texArrayBits = 0, texArrayRange = 0, texTransformRange = 0;
    // Negative arrays (generated coordinates) and the no-array mark take no texture array, so they
    // leave the bits and the range alone. A transform counts only while its flag is set.
    void Add(s32 texArray, s32 texTransform, u32 texFlags) {
        if (texArray >= 0 && texArray != GR_STAGE_NO_ARRAY) {
            ASSERT(texArray < 32);
            texArrayBits |= 1u << texArray;
            if ((u32)texArray + 1 > texArrayRange)
                texArrayRange = (u32)texArray + 1;
        }
        if ((texFlags & GR_TEXFLAG_TRANSFORM) && texTransform >= 0 && (u32)texTransform + 1 > texTransformRange)
            texTransformRange = (u32)texTransform + 1;
    }
    // Call once, after the last Add. Arrays 0 and 1 give range 2 and bits 3, which match; arrays 0
    // and 2 give range 3 and bits 5, and 7 != 5 asserts. The 64-bit shift keeps range 32 defined.
    void Finish(u32* arrayRange, u32* transformRange) const {
        ASSERT_MSG((u32)((1ull << texArrayRange) - 1) == texArrayBits, "(1u << m_texArrayRange) - 1 == texArrayBits");
        *arrayRange     = texArrayRange;
        *transformRange = texTransformRange;
    }
};

u32 GeneratedCoords(s32 texArray) {
    return (texArray == -2 || texArray == -3) ? GR_SHADER_GENERATED_COORDS : 0;
}

// Maps pass blends 17..22 to the layer operations they are stored as, so 19 becomes 4; other
// values pass through. Compare blends only after this mapping.
u32 StoredPassBlend(u32 op) {
    static constexpr u32 STORED[6] = {1, 2, 4, 5, 7, 8};
    return (op >= 17 && op <= 22) ? STORED[op - 17] : op;
}

// The record that closes a pass: its colour operation is the blend with the frame, and its alpha
// operation is GR_TEXOPS, a value the pass builder refuses for real stages.
DdiShaderStage Terminator(u32 args, u32 frameOp, u32 texFlags, s32 pixel, s32 vertex) {
    return {args, frameOp, GR_TEXOPS, texFlags, -1, GR_STAGE_NO_ARRAY, GR_STAGE_NO_ARRAY, pixel, vertex};
}

}  // namespace

// Must run before the layer reaches Ranges or the derived flags, since both read the cleaned
// values. The projected flag survives only on negative arrays, and a transform without its flag
// becomes -1.
void GrShaderCleanLayer(u32 op, s32 texArray, u32* flags, s32* texTransform) {
    u32 f = *flags;
    if (!IsAlphaTestOp(op))
        f &= ~GR_TEXFLAG_ALPHA_TEST_ONLY;
    if (texArray < 0)
        f |= DDI_TEXFLAG_PROCEDURAL_3D;
    else
        f &= ~GR_TEXFLAG_PROJECTED;
    if (!(f & GR_TEXFLAG_TRANSFORM))
        *texTransform = -1;
    *flags = f;
}

// texOp and texFlags must hold layerCount entries; texArray and texTransform may be null and then
// default to array 0 and no transform.
GrShaderLayers GrShaderBuildLayers(u32 layerCount, const u32* texOp, const u32* texFlags, const s32* texArray,
                                   const s32* texTransform, u32 shaderFlags) {
    ASSERT(layerCount);
    ASSERT(layerCount <= GR_STAGE_LAYERS_MAX);
    GrShaderCheckLayerFlags(layerCount, texFlags);
    GrShaderLayers s;
    s.op.assign(texOp, texOp + layerCount);
    s.flags.assign(texFlags, texFlags + layerCount);
    s.texArray.assign(layerCount, 0);
    s.texTransform.assign(layerCount, -1);
    u32    flags = shaderFlags & GR_SHADER_CALLER_MASK;
    Ranges ranges;
    bool   allAlphaTestOnly = true;
    for (u32 i = 0; i < layerCount; ++i) {
        ASSERT(texOp[i] < GR_TEXOP_FIRST_EFFECT);
        // A reference, so the cleaning below lands in the stored flags as well as in the tests
        // that follow.
        u32& f = s.flags[i];
        if (texArray)
            s.texArray[i] = texArray[i];
        if (texTransform)
            s.texTransform[i] = texTransform[i];
        GrShaderCleanLayer(texOp[i], s.texArray[i], &f, &s.texTransform[i]);
        ranges.Add(s.texArray[i], s.texTransform[i], f);
        flags |= GeneratedCoords(s.texArray[i]);
        // A DXTL layer sets only its own flag, even when its constant-colour argument bits are set
        // too.
        if (f & GR_TEXFLAG_DXTL)
            flags |= GR_SHADER_USES_DXTL;
        else if (f & (GR_TEXFLAG_ARG_COLOR_CONST | GR_TEXFLAG_ARG_ALPHA_CONST))
            flags |= GR_SHADER_USES_CONST_COLOR;
        if (f & (GR_TEXFLAG_ARG_COLOR_DIFFUSE | GR_TEXFLAG_ARG_ALPHA_DIFFUSE))
            flags |= GR_SHADER_USES_DIFFUSE;
        if (f & GR_TEXFLAG_WIREFRAME)
            flags |= GR_SHADER_WIREFRAME;
        allAlphaTestOnly &= (f & GR_TEXFLAG_ALPHA_TEST_ONLY) != 0;
    }
    ranges.Finish(&s.texArrayRange, &s.texTransformRange);
    // The first operation meets the frame. Unless it loads, the result blends with what is already
    // drawn, and it counts as translucent except when the first or last operation is 1 or 2, or
    // every layer is alpha test only.
    const u32 first = texOp[0], top = texOp[layerCount - 1];
    if (first != GR_TEXOP_LOAD) {
        flags |= GR_SHADER_NO_LOAD;
        const bool alphaTested = first == 1 || first == 2 || top == 1 || top == 2;
        if (!alphaTested && !allAlphaTestOnly)
            flags |= GR_SHADER_TRANSLUCENT;
    }
    if (flags & GR_SHADER_TRANSLUCENT) {
        // Repeated adds, or repeated multiplies, give the same result in any order, so only a
        // uniform chain of one of them stays order independent: add, add is independent, while
        // add, modulate is not.
        bool dependent = first != GR_TEXOP_ADD && first != GR_TEXOP_MODULATE;
        for (u32 i = 1; i < layerCount; ++i)
            dependent |= texOp[i] != first;
        if (dependent)
            flags |= GR_SHADER_ORDER_DEPENDENT;
    }
    s.shaderFlags = flags;
    return s;
}

GrShaderPasses GrShaderBuildPasses(u32 passCount, const u32* bufferOp, const u32* stageCount, const s32* texLayer,
                                   const u32* stageArgs, const u32* colorOp, const u32* alphaOp, const u32* texFlags,
                                   const s32* texArray, const s32* texTransform, u32 shaderFlags) {
    ASSERT(passCount);
    GrShaderPasses s;
    u32    flags = shaderFlags & GR_SHADER_CALLER_MASK;
    Ranges ranges;
    bool   anyLoad = false, translucent = false, walking = true;
    // Runs on across passes, because the stage arrays are flat. Stage counts {2, 1} make pass 1
    // read entry 2, and give 5 records with record counts {3, 2}.
    u32    stage   = 0;
    for (u32 p = 0; p < passCount; ++p) {
        // Pass-wide flags gathered so far: a stage hands them to later stages and to the
        // terminator, never to earlier stages or to the next pass.
        u32  running       = 0;
        bool alphaTestOnly = false;  // of the pass's last stage that writes alpha
        for (u32 k = 0; k < stageCount[p]; ++k, ++stage) {
            ASSERT_MSG(colorOp[stage] < GR_TEXOPS, "texColorOp[stage] < GR_TEXOPS");
            ASSERT_MSG(alphaOp[stage] < GR_TEXOPS, "texAlphaOp[stage] < GR_TEXOPS");
            DdiShaderStage r{};
            r.args    = stageArgs ? stageArgs[stage] : 0;
            r.colorOp = colorOp[stage];
            r.alphaOp = alphaOp[stage];
            u32 f     = (texFlags ? texFlags[stage] : 0) | running;
            r.texLayer     = texLayer[stage];
            r.texArray     = texArray ? texArray[stage] : 0;
            r.texTransform = (f & GR_TEXFLAG_TRANSFORM) && texTransform ? texTransform[stage] : -1;
            r.pixelProgram = r.vertexProgram = -1;
            if (r.texArray < 0)
                f |= DDI_TEXFLAG_PROCEDURAL_3D;
            else
                f &= ~GR_TEXFLAG_PROJECTED;
            // The bump flag is derived from either operation, so the caller need not pass it.
            if (r.colorOp == GR_TEXOP_BUMP_ENV || r.alphaOp == GR_TEXOP_BUMP_ENV) {
                f |= GR_TEXFLAG_BUMP;
                flags |= GR_SHADER_BUMP;
            }
            r.texFlags = f;
            running |= f & (GR_TEXFLAG_PASS_FLAG | GR_TEXFLAG_WIREFRAME);
            ranges.Add(r.texArray, r.texTransform, f);
            flags |= GeneratedCoords(r.texArray);
            if (r.args & GR_STAGE_ARG_ANY_CONST)
                flags |= GR_SHADER_USES_CONST_COLOR;
            if (r.args & GR_STAGE_ARG_ANY_DIFFUSE)
                flags |= GR_SHADER_USES_DIFFUSE;
            if (f & GR_TEXFLAG_WIREFRAME)
                flags |= GR_SHADER_WIREFRAME;
            // Stages that keep alpha do not change the answer; the last one that writes it
            // decides, and a pass with none counts as not alpha test only.
            if (r.alphaOp != GR_TEXOP_KEEP)
                alphaTestOnly = (f & GR_TEXFLAG_ALPHA_TEST_ONLY) != 0;
            s.records.push_back(r);
        }
        const u32 blend = StoredPassBlend(bufferOp[p]);
        ASSERT_MSG(blend < GR_TEXOPS, "stage->colorOp < GR_TEXOPS");
        s.records.push_back(Terminator(GR_STAGE_NO_ARRAY, blend, running, -1, -1));
        s.recordCounts.push_back(stageCount[p] + 1);
        anyLoad |= blend == GR_TEXOP_LOAD;
        // The walk ends at the first pass that loads, which overwrites the frame and so cancels
        // translucency found before it: add then load is opaque. Later passes no longer matter
        // here.
        if (walking) {
            if (blend == GR_TEXOP_LOAD) {
                translucent = false;
                walking     = false;
            } else if (blend != 1 && blend != 2 && blend != 16 && blend != 17 && blend != 18 && !alphaTestOnly) {
                translucent = true;
            }
        }
    }
    ranges.Finish(&s.texArrayRange, &s.texTransformRange);
    if (!anyLoad)
        flags |= GR_SHADER_NO_LOAD;
    if (translucent) {
        flags |= GR_SHADER_TRANSLUCENT;
        const u32 first = StoredPassBlend(bufferOp[0]);
        // Translucent means no pass loads, so every pass blends with the frame and all must share
        // one commutative blend.
        for (u32 p = 0; p < passCount; ++p) {
            const u32 blend = StoredPassBlend(bufferOp[p]);
            if ((blend != GR_TEXOP_ADD && blend != GR_TEXOP_MODULATE) || blend != first)
                flags |= GR_SHADER_ORDER_DEPENDENT;
        }
    }
    s.shaderFlags = flags;
    return s;
}

// pixelIds and frameBlend need an entry per pass; vertexIds may be null. The texture arrays are
// flat across passes, as in GrShaderBuildPasses, but frame blends are stored unmapped.
GrShaderPasses GrShaderBuildProgram(u32 passCount, const s32* pixelIds, const s32* vertexIds, const u32* textureCount,
                                    const u32* texFlags, const s32* texArray, const s32* texTransform,
                                    const u32* frameBlend, u32 shaderFlags) {
    ASSERT(passCount);
    GrShaderPasses s;
    u32    flags = (shaderFlags & GR_SHADER_CALLER_MASK) | GR_SHADER_PROGRAM;
    Ranges ranges;
    u32    texture = 0;
    for (u32 p = 0; p < passCount; ++p) {
        for (u32 k = 0; k < textureCount[p]; ++k, ++texture) {
            DdiShaderStage r{};
            // Every texture gets the same arguments and operations; only its flags, array and
            // transform vary.
            r.args         = GR_STAGE_ARG_A_COLOR_TEXTURE | GR_STAGE_ARG_A_ALPHA_TEXTURE;
            r.colorOp      = GR_TEXOP_LOAD;
            r.alphaOp      = GR_TEXOP_KEEP;
            r.texFlags     = texFlags ? texFlags[texture] : 0;
            r.texLayer     = (s32)texture;
            r.texArray     = texArray ? texArray[texture] : 0;
            r.texTransform = (r.texFlags & GR_TEXFLAG_TRANSFORM) && texTransform ? texTransform[texture] : -1;
            r.pixelProgram = r.vertexProgram = -1;
            if (r.texArray < 0)
                r.texFlags |= DDI_TEXFLAG_PROCEDURAL_3D;
            if (r.texFlags & GR_TEXFLAG_BUMP)
                flags |= GR_SHADER_BUMP;
            ranges.Add(r.texArray, r.texTransform, r.texFlags);
            s.records.push_back(r);
        }
        ASSERT_MSG(frameBlend[p] < GR_TEXOPS, "stage->colorOp < GR_TEXOPS");
        const s32 vertex = vertexIds ? vertexIds[p] : -1;
        if (vertex != -1)
            flags |= GR_SHADER_VERTEX_PROGRAM;
        // The programs sit on the terminator alone; texture records carry -1 for both.
        s.records.push_back(Terminator(GR_STAGE_NO_ARRAY, frameBlend[p], 0, pixelIds[p], vertex));
        s.recordCounts.push_back(textureCount[p] + 1);
    }
    ranges.Finish(&s.texArrayRange, &s.texTransformRange);
    // Only the first pass's blend decides translucency; order dependence then looks at every pass.
    if (frameBlend[0] > GR_TEXOP_LOAD_ALPHA_TEST_INV) {
        flags |= GR_SHADER_TRANSLUCENT;
        for (u32 p = 0; p < passCount; ++p)
            if (frameBlend[p] != GR_TEXOP_ADD && frameBlend[p] != GR_TEXOP_MODULATE)
                flags |= GR_SHADER_ORDER_DEPENDENT;
    }
    s.shaderFlags = flags;
    return s;
}

// stageCounts[pass] is the caller's limit on entry and the written count on return.
bool GrShaderPassFromRecords(const GrShaderPasses& shader, u32 pass, u32* stageCounts, DdiShaderStage* stages,
                             bool* lastPass) {
    ASSERT(pass < shader.recordCounts.size());
    const u32 count = shader.recordCounts[pass];
    // Checked before any record is copied, so stages never receives a partial pass. On this path
    // lastPass is left unwritten.
    if (stageCounts[pass] < count) {
        GrShaderDefaultPass(stages);
        stageCounts[pass] = GR_DEFAULT_PASS_COUNT;
        return false;
    }
    // Passes have no stored offsets, so the start is summed. Record counts {3, 2} and pass 1 give
    // first 3, copy records 3 and 4, and report the last pass.
    u32 first = 0;
    for (u32 p = 0; p < pass; ++p)
        first += shader.recordCounts[p];
    for (u32 r = 0; r < count; ++r)
        stages[r] = shader.records[first + r];
    stageCounts[pass] = count;
    *lastPass         = pass + 1 == shader.recordCounts.size();
    return true;
}

// No records are kept for layers: the pass is worked out from the four parallel arrays on each
// request, so they must stay equal in length.
void GrShaderPassFromLayers(const GrShaderLayers& shader, u32 pass, u32* stageCounts, DdiShaderStage* stages,
                            bool* lastPass) {
    GrStageLayerPass((u32)shader.op.size(), shader.op.data(), shader.flags.data(), shader.texArray.data(),
                     shader.texTransform.data(), pass, stageCounts, stages, lastPass);
}
