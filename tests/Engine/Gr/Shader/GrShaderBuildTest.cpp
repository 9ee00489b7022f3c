// Shaders built from layers, explicit passes and programs: derived flags and ranges, stored pass
// records and the answer to a back end whose stage limit is too small.
#include "GrTexOpNames.h"

#include "Engine/Gr/Shader/GrShader.h"
#include "Engine/Gr/Shader/GrShaderStage.h"

#include "Base/Rtl/HashKey.h"

#include <gtest/gtest.h>

#include <cstring>

#include <vector>

namespace {

// Two passes: three stages (four records), then one stage.
GrShaderPasses ThreeThenOne() {
    // The counts cut the flat stage arrays into passes: entries 0 to 2 belong to pass 0 and entry
    // 3 to pass 1. Each pass gets a terminator record after its stages, so the result holds 4 + 2
    // = 6 records.
    const u32 blends[] = {LOAD, ADD}, counts[] = {3, 1};
    const s32 layers[] = {0, 1, 2, 0};
    const u32 colorOps[] = {LOAD, MOD, MOD, LOAD}, alphaOps[] = {KEEP, KEEP, KEEP, KEEP};
    return GrShaderBuildPasses(2, blends, counts, layers, nullptr, colorOps, alphaOps, nullptr, nullptr, nullptr, 0);
}

// The count of the requested pass works both ways: the caller puts its record limit in, and the
// call writes back how many records it filled. Pass 0 needs three stages and a terminator, so a
// limit of 3 is one short and the two records of the default pass come back instead.
TEST(GrShaderBuild, PassThatDoesNotFitTheLimitIsAnsweredWithTheDefaultPass) {
    const GrShaderPasses shader = ThreeThenOne();
    DdiShaderStage       out[8];
    u32                  counts[2] = {3, 8};
    bool                 last = true;
    EXPECT_FALSE(GrShaderPassFromRecords(shader, 0, counts, out, &last));
    EXPECT_EQ(counts[0], 2u);
    DdiShaderStage def[2];
    GrShaderDefaultPass(def);
    EXPECT_EQ(0, memcmp(out, def, sizeof def));

    // The failed call left 2 in counts[0], so the limit has to be set again before the retry.
    counts[0] = 4;
    // Starting from true shows that the call itself clears the flag for a pass that has a
    // successor.
    last      = true;
    ASSERT_TRUE(GrShaderPassFromRecords(shader, 0, counts, out, &last));
    EXPECT_EQ(counts[0], 4u);
    EXPECT_FALSE(last);
    EXPECT_EQ(out[1].colorOp, MOD);
    EXPECT_EQ(out[3].colorOp, LOAD);
    // GR_TEXOPS in alphaOp belongs to the terminator; its colorOp is the pass blend, here the LOAD
    // from blends[0].
    EXPECT_EQ(out[3].alphaOp, GR_TEXOPS);
    // counts[1] still holds its initial 8, which is ample for one stage and a terminator. The
    // output starts again at out[0], so out[1] is now the terminator of pass 1 and carries its
    // ADD.
    ASSERT_TRUE(GrShaderPassFromRecords(shader, 1, counts, out, &last));
    EXPECT_EQ(counts[1], 2u);
    EXPECT_TRUE(last);
    EXPECT_EQ(out[1].colorOp, ADD);
}

// Each row pairs the blend handed in with the one expected in the record: 17 is stored as 1, for
// instance, while 13 stays 13.
TEST(GrShaderBuild, ReversedPassBlendsAreStoredAsTheirForwardOperation) {
    const u32 stored[][2] = {{17, 1}, {18, 2}, {19, 4}, {20, 5}, {21, 7}, {22, 8}, {13, 13}};
    for (const auto& row : stored) {
        const u32            counts[] = {1};
        const s32            layers[] = {0};
        const u32            ops[] = {LOAD}, alpha[] = {KEEP};
        const GrShaderPasses s = GrShaderBuildPasses(1, &row[0], counts, layers, nullptr, ops, alpha, nullptr, nullptr,
                                                     nullptr, 0);
        // With one stage in the pass, record 0 is the stage and record 1 the terminator that holds
        // the blend.
        EXPECT_EQ(s.records[1].colorOp, row[1]) << row[0];
    }
}

// A program pass stores one record per texture and then a terminator. Texture counts 2 and 0
// therefore give 3 and 1 records, and records[3] is the whole of pass 1. A vertex program of -1
// means none; the 77 in pass 1 alone is enough to set GR_SHADER_VERTEX_PROGRAM.
TEST(GrShaderBuild, ProgramPassCarriesTheProgramsInItsTerminator) {
    const s32 pixel[] = {41, 42}, vertex[] = {-1, 77};
    const u32 textures[] = {2, 0}, blends[] = {LOAD, ADD};
    const s32 arrays[] = {0, 1};
    const GrShaderPasses s = GrShaderBuildProgram(2, pixel, vertex, textures, nullptr, arrays, nullptr, blends, 0);
    ASSERT_EQ(s.recordCounts, (std::vector<u32>{3, 1}));
    EXPECT_EQ(s.records[0].texLayer, 0);
    EXPECT_EQ(s.records[1].texLayer, 1);
    EXPECT_EQ(s.records[1].texArray, 1);
    EXPECT_EQ(s.records[2].pixelProgram, 41);
    EXPECT_EQ(s.records[2].vertexProgram, -1);
    EXPECT_EQ(s.records[3].pixelProgram, 42);
    EXPECT_EQ(s.records[3].vertexProgram, 77);
    // The mask also includes GR_SHADER_TRANSLUCENT, so this checks that it stays clear: the first
    // pass loads, and the ADD of the second does not make the shader translucent.
    EXPECT_EQ(s.shaderFlags & (GR_SHADER_PROGRAM | GR_SHADER_VERTEX_PROGRAM | GR_SHADER_TRANSLUCENT),
              GR_SHADER_PROGRAM | GR_SHADER_VERTEX_PROGRAM);
    // The range is the highest texture array index plus one, here 1 + 1.
    EXPECT_EQ(s.texArrayRange, 2u);
}

TEST(GrShaderBuild, LayerTranslucencyFollowsTheFirstAndTopLayers) {
    constexpr u32 T = GR_SHADER_TRANSLUCENT, O = GR_SHADER_ORDER_DEPENDENT, N = GR_SHADER_NO_LOAD;
    struct {
        const char*      name;
        // The two lists run in parallel, one entry per layer. The layer count is taken from ops,
        // so flags must be at least as long.
        std::vector<u32> ops, flags;
        u32              want;
    } rows[] = {
        {"load is opaque", {LOAD, BLEND}, {0, 0}, 0},
        {"blend first is translucent and order-dependent", {BLEND}, {0}, N | T | O},
        {"adds only are translucent in any order", {ADD, ADD}, {0, 0}, N | T},
        {"modulate then add depends on order", {MOD, ADD}, {0, 0}, N | T | O},
        {"alpha test first is opaque", {GR_TEXOP_LOAD_ALPHA_TEST, MOD}, {0, 0}, N},
        {"alpha test on top is opaque", {BLEND, GR_TEXOP_LOAD_ALPHA_TEST_INV}, {0, 0}, N},
        {"alpha-test-only blend layers are opaque", {BLEND}, {GR_TEXFLAG_ALPHA_TEST_ONLY}, N},
        {"alpha-test-only is cleared on an add: translucent", {ADD}, {GR_TEXFLAG_ALPHA_TEST_ONLY}, N | T},
    };
    for (const auto& r : rows) {
        const GrShaderLayers s = GrShaderBuildLayers((u32)r.ops.size(), r.ops.data(), r.flags.data(), nullptr,
                                                     nullptr, 0);
        // Only these three flags are compared, so a row says nothing about other flags the builder
        // may set.
        EXPECT_EQ(s.shaderFlags & (T | O | N), r.want) << r.name;
    }
}

// Unlike the layer rows above, a LOAD in a later pass also counts: blend then load leaves even
// GR_SHADER_NO_LOAD clear.
TEST(GrShaderBuild, PassTranslucencyEndsAtAPassThatReplacesTheFrame) {
    struct {
        const char*      name;
        std::vector<u32> blends;
        u32              alphaFlags;
        u32              want;
    } rows[] = {
        {"blend then load is opaque", {BLEND, LOAD}, 0, 0},
        {"load then blend is opaque", {LOAD, BLEND}, 0, 0},
        {"add then add is translucent in any order", {ADD, ADD}, 0, GR_SHADER_NO_LOAD | GR_SHADER_TRANSLUCENT},
        {"add then modulate depends on order", {ADD, MOD}, 0,
         GR_SHADER_NO_LOAD | GR_SHADER_TRANSLUCENT | GR_SHADER_ORDER_DEPENDENT},
        {"an alpha-test-only blend is opaque", {BLEND}, GR_TEXFLAG_ALPHA_TEST_ONLY, GR_SHADER_NO_LOAD},
        {"alpha-tested pass blends are opaque", {GR_TEXOP_LOAD_ALPHA_TEST_REV}, 0, GR_SHADER_NO_LOAD},
    };
    for (const auto& r : rows) {
        const u32              n = (u32)r.blends.size();
        // Each pass has a single LOAD stage on layer 0, so the rows differ only in their pass
        // blends and in the flag word given to the stages.
        const std::vector<u32> counts(n, 1), ops(n, LOAD), alpha(n, LOAD), flags(n, r.alphaFlags);
        const std::vector<s32> layers(n, 0);
        const GrShaderPasses   s = GrShaderBuildPasses(n, r.blends.data(), counts.data(), layers.data(), nullptr,
                                                       ops.data(), alpha.data(), flags.data(), nullptr, nullptr, 0);
        EXPECT_EQ(s.shaderFlags & (GR_SHADER_NO_LOAD | GR_SHADER_TRANSLUCENT | GR_SHADER_ORDER_DEPENDENT), r.want)
            << r.name;
    }
}

// Transforms are stored only for stages with GR_TEXFLAG_TRANSFORM. Stage 0 is given 5 and stage 2
// is given 9, but neither has the flag, so only the 3 of stage 1 counts and the transform range is
// 3 + 1 = 4. Array -2 turns into DDI_TEXFLAG_PROCEDURAL_3D and does not add to the array range,
// which is 1 + 1 = 2.
TEST(GrShaderBuild, StageFlagsFollowTheirArrays) {
    const u32 blends[] = {LOAD}, counts[] = {3};
    const s32 layers[] = {0, 1, 2}, arrays[] = {-2, 0, 1}, transforms[] = {5, 3, 9};
    const u32 args[] = {0x1, 0x1 | GR_STAGE_ARG_B_COLOR_DIFFUSE, 0x1};
    const u32 ops[] = {LOAD, GR_TEXOP_BUMP_ENV, MOD}, alpha[] = {KEEP, KEEP, KEEP};
    const u32 flags[] = {GR_TEXFLAG_PROJECTED, GR_TEXFLAG_PROJECTED | GR_TEXFLAG_TRANSFORM | GR_TEXFLAG_WIREFRAME, 0};
    const GrShaderPasses s = GrShaderBuildPasses(1, blends, counts, layers, args, ops, alpha, flags, arrays, transforms, 0);
    EXPECT_EQ(s.records[0].texFlags, GR_TEXFLAG_PROJECTED | DDI_TEXFLAG_PROCEDURAL_3D);
    EXPECT_EQ(s.records[0].texTransform, -1);
    // The operation GR_TEXOP_BUMP_ENV adds GR_TEXFLAG_BUMP, and GR_TEXFLAG_PROJECTED does not
    // survive on this stage although it was passed in.
    EXPECT_EQ(s.records[1].texFlags, GR_TEXFLAG_TRANSFORM | GR_TEXFLAG_WIREFRAME | GR_TEXFLAG_BUMP);
    EXPECT_EQ(s.records[1].texTransform, 3);
    EXPECT_EQ(s.records[2].texFlags, GR_TEXFLAG_WIREFRAME);  // runs on to the end of the pass
    EXPECT_EQ(s.records[3].texFlags, GR_TEXFLAG_WIREFRAME);
    EXPECT_EQ(s.records[3].args, (u32)GR_STAGE_NO_ARRAY);
    const u32 derived = GR_SHADER_GENERATED_COORDS | GR_SHADER_BUMP | GR_SHADER_USES_DIFFUSE | GR_SHADER_WIREFRAME;
    // GR_SHADER_USES_CONST_COLOR is in the mask but not in the expected value: a stage argument
    // names the diffuse colour, and none names the constant.
    EXPECT_EQ(s.shaderFlags & (derived | GR_SHADER_USES_CONST_COLOR), derived);
    EXPECT_EQ(s.texArrayRange, 2u);
    EXPECT_EQ(s.texTransformRange, 4u);
}

// A plain load layer derives no flag outside the mask, so any bit left over here would have come
// from the caller's word.
TEST(GrShaderBuild, CreationFlagsAreTakenUnderTheirMask) {
    const u32            op[] = {LOAD}, flags[] = {0};
    const GrShaderLayers s = GrShaderBuildLayers(1, op, flags, nullptr, nullptr, 0xFFFFFFFF);
    EXPECT_EQ(s.shaderFlags & ~GR_SHADER_CALLER_MASK, 0u);
}

// The caches hash their folded words with the program's byte-table hash, computed inline: it must
// give what the core library's HashKey32 gives for the same value.
TEST(GrShaderBuild, CacheHashIsTheTableHashOfTheFoldedValue) {
    // The values cover zero, the top bit of the lowest and of the highest byte, and words with
    // four different bytes, where a wrong byte order would change the hash.
    for (u32 value : {0u, 1u, 0x80u, 0xFF00u, 0x80000000u, 0x12345678u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        EXPECT_EQ(GrHashFolded(value), HashKey32(&value)) << value;
        EXPECT_EQ(GrHashWords(&value, 1), HashKey32(&value)) << value;  // one word folds to itself
    }
}

using GrShaderBuildDeathTest = ::testing::Test;

// Googletest runs suites whose names end in DeathTest ahead of the others. Each statement runs in
// a child process and must die with output that matches the given text, so renaming an asserted
// variable breaks these tests.
TEST_F(GrShaderBuildDeathTest, GapsInTextureArraysAndBadOperationsAssert) {
    const u32 blends[] = {LOAD}, counts[] = {2};
    // Arrays 0 and 2 leave index 1 unused, which is the gap the builders refuse.
    const s32 layers[] = {0, 1}, gap[] = {0, 2};
    // badOps serves once as colour operations and once as alpha operations. GR_TEXOPS is no valid
    // stage operation, although terminators carry it in alphaOp.
    const u32 ops[] = {LOAD, MOD}, alpha[] = {KEEP, KEEP}, badOps[] = {LOAD, GR_TEXOPS};
    EXPECT_DEATH(GrShaderBuildPasses(1, blends, counts, layers, nullptr, ops, alpha, nullptr, gap, nullptr, 0),
                 "texArrayBits");
    EXPECT_DEATH(GrShaderBuildPasses(1, blends, counts, layers, nullptr, badOps, alpha, nullptr, nullptr, nullptr, 0),
                 "texColorOp");
    EXPECT_DEATH(GrShaderBuildPasses(1, blends, counts, layers, nullptr, ops, badOps, nullptr, nullptr, nullptr, 0),
                 "texAlphaOp");
    const u32 layerFlags[] = {0, 0};
    EXPECT_DEATH(GrShaderBuildLayers(2, ops, layerFlags, gap, nullptr, 0), "texArrayBits");
}

}  // namespace
