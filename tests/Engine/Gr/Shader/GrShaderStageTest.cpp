// Stage records, the layer-flag rules and the stage splitter: layer lists turned into passes at a
// back end's stage limit, written out by hand from the operations' meaning.
#include "GrTexOpNames.h"

#include "Engine/Gr/Shader/GrShaderStage.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr u32 WIRE = GR_TEXFLAG_WIREFRAME;

// What a record must hold; the terminator is the last record of each pass.
struct Rec {
    // The helpers below fill this struct by position, so the order of the fields must not change
    // without them. The program fields are left out because the comparison demands -1 for both.
    u32 colorOp, alphaOp, args;
    s32 texLayer, texArray, texTransform;
    u32 texFlags;
};
bool operator==(const Rec& a, const DdiShaderStage& b) {
    return a.colorOp == b.colorOp && a.alphaOp == b.alphaOp && a.args == b.args && a.texLayer == b.texLayer &&
           a.texArray == b.texArray && a.texTransform == b.texTransform && a.texFlags == b.texFlags &&
           b.pixelProgram == -1 && b.vertexProgram == -1;
}
// EXPECT_TRUE on a comparison would print only false, so failures append this text. Args and flags
// are in hex, and std::dec restores decimal for the indices that follow.
std::string Show(const DdiShaderStage& s) {
    std::ostringstream os;
    os << "{colorOp " << s.colorOp << ", alphaOp " << s.alphaOp << ", args 0x" << std::hex << s.args
              << ", texFlags 0x" << s.texFlags << std::dec << ", layer " << s.texLayer << ", array " << s.texArray
              << ", transform " << s.texTransform << ", programs " << s.pixelProgram << "/" << s.vertexProgram
              << "}";
    return os.str();
}

constexpr s32 NA = GR_STAGE_NO_ARRAY;
// A stage on texture `layer` (the fixture's arrays give layer i the array i and no transform).
Rec Tex(u32 colorOp, s32 layer, u32 args = GR_STAGE_ARG_A_COLOR_TEXTURE, u32 flags = 0, u32 alphaOp = KEEP) {
    // The defaults describe a stage that reads only texture colour and keeps alpha. A lone blend
    // needs the texture alpha too, so its case passes other args and LOAD as alphaOp.
    return {colorOp, alphaOp, args, layer, layer, -1, flags};
}
// Used where an argument colour is a stage by itself: for an identity layer, or for an argument
// that could not be merged into its texture's stage.
Rec NoTex(u32 colorOp, u32 args, u32 flags, u32 alphaOp = KEEP) {
    return {colorOp, alphaOp, args, -1, NA, -1, flags};
}
// frameOp is how the finished pass is combined with the frame. The transform field holds NA here,
// whereas stage records have -1.
Rec End(u32 frameOp, u32 flags = 0) {
    return {frameOp, GR_TEXOPS, 0, -1, NA, NA, flags};
}

// The limit counts records, terminator included, so limit 3 leaves room for two stages. Each inner
// list of passes is one expected pass, ending with its End record.
struct Case {
    const char*                   name;
    std::vector<u32>              op, flags;
    u32                           limit;
    std::vector<std::vector<Rec>> passes;
};

// Asks for the passes one after another, as a back end would, and compares each record. The counts
// of earlier passes stay in the array because the splitter replays those passes to find where pass
// p begins.
void CheckPasses(const Case& c) {
    SCOPED_TRACE(c.name);
    const u32        n = (u32)c.op.size();
    std::vector<s32> arrays(n), transforms(n, -1);
    for (u32 i = 0; i < n; ++i)
        arrays[i] = (s32)i;
    std::vector<u32> counts(c.passes.size() + 1, 0);
    for (u32 p = 0; p < c.passes.size(); ++p) {
        SCOPED_TRACE(p);
        // Holds the limit going in and the number of records used coming out.
        counts[p] = c.limit;
        std::vector<DdiShaderStage> out(c.limit);
        bool                        last = false;
        GrStageLayerPass(n, c.op.data(), c.flags.data(), arrays.data(), transforms.data(), p, counts.data(),
                         out.data(), &last);
        const auto& want = c.passes[p];
        // An ASSERT, since the loop below reads out[r] for each expected record and out has only
        // c.limit of them. A mismatch ends this case, and the caller goes on with the next one.
        ASSERT_EQ(counts[p], want.size());
        for (u32 r = 0; r < want.size(); ++r)
            EXPECT_TRUE(want[r] == out[r]) << "record " << r << ": " << Show(out[r]);
        // The flag must be true for the final expected pass and false before it, which also
        // catches a splitter that would go on to make more passes.
        EXPECT_EQ(last, p + 1 == c.passes.size());
    }
}

// The pairs below join an argument operation with the colour it takes, since the flag rules reject
// a colour without an operation and an operation without any argument source.
constexpr u32 T  = GR_STAGE_ARG_A_COLOR_TEXTURE;
constexpr u32 MC = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_CONST;
constexpr u32 MD = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE;
constexpr u32 AC = GR_TEXFLAG_ADD_ARG | GR_TEXFLAG_ARG_COLOR_CONST;
constexpr u32 ID = GR_TEXFLAG_TEXTURE_IDENTITY;

// A layer that opens a later pass becomes a LOAD stage, and its own operation moves to the
// terminator to act on the frame. With LOAD, MOD, MOD at limit 3, layers 0 and 1 and the
// terminator fill pass 0; layer 2 is then loaded in pass 1 and its MOD is applied to the frame.
TEST(GrStageSplitter, LayerListsBecomePassesWithinTheLimit) {
    // A stage can merge a texture with its argument only at the front of a group, so such a layer
    // moves there. LOAD, MOD with an added constant on layer 1 becomes (t1 + c) * t0, equal to t0
    // * (t1 + c). When two layers have modulate arguments, one moves and the other's constant is a
    // separate last stage: t1 * d, then t0, t2 and c, which is four stages and a terminator.
    const Case cases[] = {
        {"load, modulate, modulate in one pass", {LOAD, MOD, MOD}, {0, 0, 0}, 8,
         {{Tex(LOAD, 0), Tex(MOD, 1), Tex(MOD, 2), End(LOAD)}}},
        {"load, modulate, modulate at limit 3: the third layer modulates the frame", {LOAD, MOD, MOD}, {0, 0, 0}, 3,
         {{Tex(LOAD, 0), Tex(MOD, 1), End(LOAD)}, {Tex(LOAD, 2), End(MOD)}}},
        {"load, modulate, modulate at limit 2: a pass per layer", {LOAD, MOD, MOD}, {0, 0, 0}, 2,
         {{Tex(LOAD, 0), End(LOAD)}, {Tex(LOAD, 1), End(MOD)}, {Tex(LOAD, 2), End(MOD)}}},
        {"two blends are two groups in one pass", {LOAD, BLEND, BLEND}, {0, 0, 0}, 8,
         {{Tex(LOAD, 0), Tex(BLEND, 1), Tex(BLEND, 2), End(LOAD)}}},
        {"a lone add adds the pass to the frame", {ADD}, {0}, 8, {{Tex(LOAD, 0), End(ADD)}}},
        {"a lone blend reads the texture alpha and blends with the frame", {BLEND}, {0}, 8,
         {{Tex(LOAD, 0, T | GR_STAGE_ARG_A_ALPHA_TEXTURE, 0, LOAD), End(BLEND)}}},
        {"the modulate argument of the only layer joins the texture and the constant", {LOAD}, {MC}, 8,
         {{Tex(MOD, 0, T | GR_STAGE_ARG_B_COLOR_CONST, MC), End(LOAD)}}},
        {"a texture with a non-commutative argument moves to the front; the load layer joins it reversed",
         {LOAD, MOD}, {0, AC}, 8, {{Tex(ADD, 1, T | GR_STAGE_ARG_B_COLOR_CONST, AC), Tex(MOD, 0), End(LOAD)}}},
        {"commutative arguments: one moves first, the other becomes a stage at the group's end",
         {LOAD, MOD, MOD}, {0, MD, MC}, 8,
         {{Tex(MOD, 1, T | GR_STAGE_ARG_B_COLOR_DIFFUSE, MD), Tex(MOD, 0), Tex(MOD, 2, T, MC),
           NoTex(MOD, GR_STAGE_ARG_A_COLOR_CONST, MC), End(LOAD)}}},
        {"a loaded texture with an argument over a load keeps the texture: the load below selects below",
         {LOAD, LOAD}, {0, MC}, 8,
         {{Tex(MOD, 1, T | GR_STAGE_ARG_A_ALPHA_TEXTURE | GR_STAGE_ARG_B_COLOR_CONST, MC, LOAD), Tex(KEEP, 0),
           End(LOAD)}}},
        {"a group led by a non-commutative argument starts a pass of its own", {LOAD, LOAD, LOAD, BLEND},
         {0, 0, MD, 0}, 8,
         {{Tex(LOAD, 0), Tex(LOAD, 1), End(LOAD)},
          {Tex(MOD, 2, T | GR_STAGE_ARG_B_COLOR_DIFFUSE, MD), Tex(BLEND, 3), End(LOAD)}}},
        {"an identity layer is a stage on its argument alone", {LOAD, MOD}, {0, ID | MC}, 8,
         {{Tex(LOAD, 0), NoTex(MOD, GR_STAGE_ARG_A_COLOR_CONST, ID | MC), End(LOAD)}}},
        {"a wireframe layer other than the first starts a pass", {LOAD, MOD}, {0, WIRE}, 8,
         {{Tex(LOAD, 0), End(LOAD)}, {Tex(LOAD, 1, T, WIRE), End(MOD, WIRE)}}},
        {"the pass flag runs on to the end of the material", {LOAD, MOD, MOD}, {GR_TEXFLAG_PASS_FLAG, 0, 0}, 3,
         {{Tex(LOAD, 0, T, GR_TEXFLAG_PASS_FLAG), Tex(MOD, 1, T, GR_TEXFLAG_PASS_FLAG), End(LOAD, GR_TEXFLAG_PASS_FLAG)},
          {Tex(LOAD, 2, T, GR_TEXFLAG_PASS_FLAG), End(MOD, GR_TEXFLAG_PASS_FLAG)}}},
        {"adds chain in one pass joined to the frame by add", {ADD, ADD, ADD}, {0, 0, 0}, 8,
         {{Tex(LOAD, 0), Tex(ADD, 1), Tex(ADD, 2), End(ADD)}}},
        {"a blend after adds cannot chain: a pass each", {ADD, BLEND}, {0, 0}, 8,
         {{Tex(LOAD, 0), End(ADD)}, {Tex(LOAD, 1, T | GR_STAGE_ARG_A_ALPHA_TEXTURE, 0, LOAD), End(BLEND)}}},
        // At limit 2 the moved texture fills the pass; the identity layer that led the group leaves
        // with the group's first layer at the pass end, and that pass is the last one (a request
        // for a next pass found the layers used up).
        {"limit 2: a group led by an identity tint ends with its moved texture", {MOD, MOD},
         {ID | MC, GR_TEXFLAG_ADD_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE}, 2,
         {{Tex(ADD, 1, T | GR_STAGE_ARG_B_COLOR_DIFFUSE, GR_TEXFLAG_ADD_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE),
           End(MOD)}}},
    };
    for (const Case& c : cases)
        CheckPasses(c);
}

TEST(GrStageSplitter, RequestsReplayEarlierPassesAtTheirOwnLimits) {
    // The back end may lower its limit pass by pass: pass 1 is asked with the count pass 0 used.
    const u32   op[]    = {LOAD, MOD, MOD, MOD};
    const u32   flags[] = {0, 0, 0, 0};
    // Entry 0 limits pass 0 and entry 1 limits pass 1; the call for a pass leaves later entries
    // for their own requests.
    u32         counts[3] = {3, 8, 0};
    DdiShaderStage out[8];
    bool        last = false;
    GrStageBuildPass(4, op, flags, 0, counts, out, &last);
    EXPECT_EQ(counts[0], 3u);
    EXPECT_FALSE(last);
    // counts[0] must still be 3 here. The replay then uses up layers 0 and 1 and pass 1 begins at
    // layer 2; with 2 in its place, pass 0 would end after layer 0 and pass 1 would begin at layer
    // 1.
    GrStageBuildPass(4, op, flags, 1, counts, out, &last);
    EXPECT_EQ(counts[1], 3u);  // layers 2 and 3 and the terminator
    EXPECT_TRUE(last);
    EXPECT_EQ(out[0].texLayer, 2);
    EXPECT_EQ(out[1].texLayer, 3);
    EXPECT_EQ(out[2].colorOp, MOD);
}

TEST(GrShaderStage, DefaultPassIsVertexColourReplacingTheFrame) {
    DdiShaderStage s[GR_DEFAULT_PASS_COUNT];
    GrShaderDefaultPass(s);
    // The parentheses around the braced Rec keep the preprocessor from splitting the macro
    // argument at its commas.
    EXPECT_TRUE((Rec{LOAD, KEEP, GR_STAGE_ARG_A_COLOR_DIFFUSE, -1, -1, -1, 0}) == s[0]) << Show(s[0]);
    EXPECT_TRUE((Rec{LOAD, GR_TEXOPS, 0, -1, -1, -1, 0}) == s[1]) << Show(s[1]);
}

TEST(GrShaderStage, OperationFactsFollowTheOperationTable) {
    // alpha-sensitive: the operation itself or its reverse reads an alpha (1, 2, 4, 5, 7, 8, 11, 12, 15)
    const bool sensitive[16] = {false, true, true, false, true, true, false, true,
                                true, false, false, true, true, false, false, true};
    for (u32 op = 0; op < 16; ++op)
        EXPECT_EQ(GrTexOpIsAlphaSensitive(op), sensitive[op]) << op;
    for (u32 op = 0; op < 15; ++op) {  // reversing twice gives the operation back
        // Only pairs with both operations below 16 are checked; a reversal outside that range is
        // not fed back in.
        if (GrTexOpReversed(op) < 16) {
            EXPECT_EQ(GrTexOpReversed(GrTexOpReversed(op)), op) << op;
        }
    }
    EXPECT_EQ(GrTexOpReversed(GR_TEXOP_MODULATE_INV), GR_TEXOPS);
    // Several argument flags may be set at once, and the rows fix which wins: add before DXTL,
    // DXTL before modulate, modulate before modulate 2x. DXTL answers BLEND, and no argument flag
    // answers GR_TEXOPS.
    struct { u32 flags, op; } args[] = {
        {0, GR_TEXOPS}, {GR_TEXFLAG_ADD_ARG | GR_TEXFLAG_DXTL, ADD}, {GR_TEXFLAG_DXTL | GR_TEXFLAG_MODULATE_ARG, BLEND},
        {GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_MODULATE_2X_ARG, MOD}, {GR_TEXFLAG_MODULATE_2X_ARG, GR_TEXOP_MODULATE_2X}};
    for (const auto& a : args)
        EXPECT_EQ(GrTexOpArg(a.flags), a.op) << a.flags;
}

// There is nothing to EXPECT: the check asserts on bad flags, so returning at all is the pass
// condition.
TEST(GrShaderStage, LayerFlagRulesAcceptSoundLayers) {
    // An alpha source alone satisfies an argument operation, as the add with diffuse alpha shows.
    // The literal 6 in the call must follow the length of this list.
    const u32 flags[] = {0, MC, MD, ID | MC, GR_TEXFLAG_ADD_ARG | GR_TEXFLAG_ARG_ALPHA_DIFFUSE,
                         GR_TEXFLAG_MODULATE_2X_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE | GR_TEXFLAG_ARG_ALPHA_CONST};
    GrShaderCheckLayerFlags(6, flags);
    // A DXTL layer may stand beside a layer with a diffuse argument; the same pair with a constant
    // argument is refused in BrokenLayerFlagsAssert.
    const u32 dxtl[] = {GR_TEXFLAG_DXTL, MD};
    GrShaderCheckLayerFlags(2, dxtl);
}

using GrShaderStageDeathTest = ::testing::Test;

TEST_F(GrShaderStageDeathTest, BrokenLayerFlagsAssert) {
    // Each message is matched against the assertion's output and so tells which rule fired. The
    // last two rows differ in scope: DXTL with an argument on the same layer, and DXTL with a
    // constant argument on another layer.
    struct {
        std::vector<u32> flags;
        const char*      message;
    } rows[] = {
        {{ID}, "TEXTURE_IDENTITY"},
        {{GR_TEXFLAG_MODULATE_ARG}, "ARG_COLOR_MASK"},
        {{GR_TEXFLAG_ARG_COLOR_CONST}, "OP_ARG_MASK"},
        {{GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_MASK}, "colorMask"},
        {{GR_TEXFLAG_ADD_ARG | GR_TEXFLAG_ARG_ALPHA_MASK}, "alphaMask"},
        {{GR_TEXFLAG_DXTL | MC}, "DXTL"},
        {{GR_TEXFLAG_DXTL, MC}, "anyConstant"},
    };
    for (const auto& r : rows)
        EXPECT_DEATH(GrShaderCheckLayerFlags((u32)r.flags.size(), r.flags.data()), r.message) << r.message;
}

TEST_F(GrShaderStageDeathTest, SplitterAssertsOnBrokenLayerLists) {
    u32            counts[1] = {8};
    DdiShaderStage out[8];
    bool           last;
    // KEEP is accepted as a stage's alpha operation but not as the operation of a layer.
    const u32      ops[] = {LOAD, GR_TEXOP_KEEP};
    const u32      zero[2] = {0, 0};
    EXPECT_DEATH(GrStageBuildPass(2, ops, zero, 0, counts, out, &last), "GR_TEXOP_FIRST_EFFECT");
    EXPECT_DEATH(GrStageBuildPass(0, ops, zero, 0, counts, out, &last), "layerCount");
    // An identity layer without an argument has neither a texture nor a colour to build a stage
    // from.
    const u32 identity[] = {ID};
    EXPECT_DEATH(GrStageBuildPass(1, ops, identity, 0, counts, out, &last), "colorOp != GR_TEXOPS");
    // The list must be longer than GR_STAGE_LAYERS_MAX, so raising that constant to 33 or more
    // means lengthening it here as well.
    std::vector<u32> many(33, LOAD), manyFlags(33, 0);
    EXPECT_DEATH(GrStageBuildPass(33, many.data(), manyFlags.data(), 0, counts, out, &last), "GR_STAGE_LAYERS_MAX");
}

}  // namespace
