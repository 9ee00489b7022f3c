// Texture-stage passes as words: the whole stream of a plain pass written out by hand from the
// stage-entry, operation and blend tables, then one table per part of the stream (texture words,
// pass flags, stage blocks, sampler blocks, render-state blocks), the entries that fail a pass,
// and the generator reading what a pass builds.
#include "Engine/Gr/Gles3/GlShaderStagePass.h"

#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlShaderGenTss.h"

#include "GlStageEntries.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A built pass together with the storage it lives in. Pass() hands out a view into words, so block
// pointers taken from it hold only while this object lives and words is not resized. The view gets
// a pointer and the entry count but no length, so count has to be the number of entries the words
// were built from.
struct Built {
    GlStagePassResult result;
    std::vector<u32>  words;
    const char*       reason = nullptr;
    GlStagePass       Pass() const { return {words.data(), count}; }
    u32               count = 0;
};

// Runs the builder on an empty word vector, so the pass starts at word 0. The entries are taken by
// value and input only points into them, which is enough because the pointer is used during the
// call alone. A failure is not asserted here: callers check result before they read Pass().
Built Build(std::vector<DdiShaderStage> entries, u32 materialFlags = 0, bool firstPass = true,
            bool anisotropic = false, bool linearMip = false) {
    GlStagePassInput input;
    input.entries       = entries.data();
    input.count         = (u32)entries.size();
    input.materialFlags = materialFlags;
    input.firstPass     = firstPass;
    input.anisotropic   = anisotropic;
    input.linearMip     = linearMip;
    Built built;
    built.count  = input.count;
    built.result = GlShaderStageBuildPass(input, &built.words, &built.reason);
    return built;
}

// A block as {state: value}.
using PassStates = std::map<u32, u32>;
// Unpacks a block of halves mask words followed by one value for each set bit, in ascending bit
// order. The words 0xE0, 2, 2, 1 have bits 5, 6 and 7 set and give {5: 2, 6: 2, 7: 1}. Stage and
// sampler blocks have one mask word. The render block has two, since its states go past 31.
PassStates PassRead(const u32* block, u32 halves) {
    PassStates   states;
    const u32* value = block + halves;
    // The value pointer runs on across the halves, so the values of the second mask follow those
    // of the first directly. Bit 23 of the second mask is state 32 + 23 = 55. Clearing the lowest
    // set bit on each pass keeps the states in the order of their values.
    for (u32 half = 0; half < halves; ++half)
        for (u32 bits = block[half]; bits; bits &= bits - 1)
            states[half * 32 + (u32)std::countr_zero(bits)] = *value++;
    return states;
}

u32 Bits(float value) {
    u32 bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

}  // namespace

// Pins the order of the stream itself, which the table tests below reach only through the
// accessors. If a part is moved or a word added, this is the test that shows where.
TEST(GlShaderStagePass, PlainPassWordByWord) {
    // Texture times vertex colour, alpha kept, replacing the frame; counter-clockwise culling.
    const Built built = Build({Stage(0x401, 13, 16, 0x20), Output(0)}, 0x4);
    ASSERT_EQ(built.result, GlStagePassResult::Built) << built.reason;
    // Two entries make 21 words: 3 of head, then three pairs with one word per entry, then a stage
    // block and a sampler block for each entry, and the render block last. Mask 0x18 is bits 3 and
    // 4. The modulate operation and the texture argument of stage 0 have no bits because they are
    // that stage's defaults.
    const std::vector<u32> expected = {
        0, 0, 1,                         // blend mode, pass flags, stage usage (texture flag 0x20)
        0, 0xFFFFFFFF,                   // texture words: coordinate set 0, none
        0, 0xFFFFFFFF,                   // layers
        0xFFFFFFFF, 0xFFFFFFFF,          // index words
        0x18, DTA_DIFFUSE, DTOP_SELECTARG2,  // stage 0: COLORARG2 diffuse, ALPHAOP select argument 2
        0xE0, 2, 2, 1,                   // sampler 0: linear magnification and minification, point mip
        0, 0,                            // the output entry's blocks
        0, 1u << (DRS_STENCILPASS - 32), 3,  // stencil pass replace; culling stays at its default
    };
    EXPECT_EQ(built.words, expected);
    // Size() has only the words and the entry count to go by, so this checks that the view finds
    // the end of the last block by itself.
    EXPECT_EQ(built.Pass().Size(), expected.size());
}

// Each row builds one stage plus an output entry and reads the words of stage 0. The sixth
// argument of Stage picks the coordinates: 0 and up is a coordinate set, -1 to -3 a generated
// source. The seventh is the transform, which lands in the index word.
TEST(GlShaderStagePass, TextureWordsOfEveryCoordinateSource) {
    constexpr u32 PROC = DDI_TEXFLAG_PROCEDURAL_3D, PROJ = 0x1000;
    struct Row {
        // A transform on a coordinate set adds 0x8000 to the texture word, so set 1 with transform
        // 5 gives 0x8001 and index 5. On a generated source it puts 0x10000 in place of 0x200. A
        // stage without a layer gets 0xFFFFFFFF in both words, even though its entry names set 3.
        const char*    name;
        DdiShaderStage entry;
        u32            texGen, index;
    } rows[] = {
        {"no layer", Stage(0x1, 13, 16, 0, NONE, 3), 0xFFFFFFFF, 0xFFFFFFFF},
        {"set 1", Stage(0x1, 13, 16, 0, 0, 1), 1, 0xFFFFFFFF},
        {"set 1 transformed", Stage(0x1, 13, 16, 0, 0, 1, 5), 1 | 0x8000, 5},
        {"view position", Stage(0x1, 13, 16, PROC, 0, -1), 44 | 0x200, 0xFFFFFFFF},
        {"view normal", Stage(0x1, 13, 16, PROC, 0, -2), 43 | 0x200, 0xFFFFFFFF},
        {"view reflection", Stage(0x1, 13, 16, PROC, 0, -3), 0x2028 | 0x200, 0xFFFFFFFF},
        {"projected normal", Stage(0x1, 13, 16, PROC | PROJ, 0, -2), 43 | 0x100 | 0x200, 0xFFFFFFFF},
        {"position, 3-D transform", Stage(0x1, 13, 16, PROC, 0, -1, 2), 44 | 0x10000, 2},
        {"bump matrix", Stage(0x1, 13, 16, 0x800000, 0, 0, 7), 0x8000, 7 | 0x100},
    };
    for (const Row& row : rows) {
        const Built built = Build({row.entry, Output()});
        ASSERT_EQ(built.result, GlStagePassResult::Built) << row.name << ": " << built.reason;
        EXPECT_EQ(built.Pass().TexGen()[0], row.texGen) << row.name;
        EXPECT_EQ(built.Pass().IndexWords()[0], row.index) << row.name;
        // The entry's layer is signed and the stream's words are not, so the cast compares the
        // same bits: a layer of -1 would be 0xFFFFFFFF.
        EXPECT_EQ(built.Pass().Layers()[0], (u32)row.entry.texLayer) << row.name;
    }
}

// Pass flags come from the material flags, the pass's position and the transforms of the entries,
// the output entry included. Usage becomes 1 when vertex colour is a first argument or a texture
// flag such as 0x40 asks for it. Vertex colour as second argument alone leaves it 0.
TEST(GlShaderStagePass, PassFlagsAndStageUsage) {
    struct Row {
        const char*                 name;
        std::vector<DdiShaderStage> entries;
        u32                         materialFlags;
        bool                        firstPass;
        // Flags add up or displace each other. A transform gives 0x800, and a bump matrix adds
        // 0x400 to make 0xC00. Material flag 0x1000000 gives 0x4 just as 0x20 does, and with 0x40
        // set as well the result is 0x4 alone, not 0xC.
        u32                         passFlags, usage;
    } rows[] = {
        {"later pass of a less-or-equal material", {Stage(), Output()}, 0x40000000, false, 0x10, 0},
        {"the first pass tests as usual", {Stage(), Output()}, 0x40000000, true, 0, 0},
        {"a layer with flag 0x80000 clears it", {Stage(0x1, 13, 16, 0x80000), Output()}, 0x04000000, false, 0, 0},
        {"without a layer it stays", {Stage(0x10, 0, 16, 0x80000, NONE), Output()}, 0x04000000, false, 0x10, 1},
        {"no colour", {Stage(), Output()}, 0x20, true, 0x4, 0},
        {"no colour beats alpha only", {Stage(), Output()}, 0x1000000 | 0x40, true, 0x4, 0},
        {"alpha only", {Stage(), Output()}, 0x40, true, 0x8, 0},
        {"half texel", {Stage(), Output()}, 0x80000000, true, 0x1000, 0},
        {"a transform", {Stage(0x1, 13, 16, 0, 0, 0, 1), Output()}, 0, true, 0x800, 0},
        {"a transform with bump matrix", {Stage(0x1, 13, 16, 0x800000, 0, 0, 1), Output()}, 0, true, 0xC00, 0},
        {"the output entry's transform counts", {Stage(), {0, 0, 24, 0, NONE, FAR, FAR, NONE, NONE}}, 0, true, 0x800, 0},
        {"vertex alpha as first argument", {Stage(0x20 | 0x1, 13, 0), Output()}, 0, true, 0, 1},
        {"vertex colour in the output entry's arguments", {Stage(), {0x7FFFFFFF, 0, 24, 0, NONE, FAR, NONE, NONE, NONE}},
         0, true, 0, 1},
        {"texture flag 0x40", {Stage(0x1, 13, 16, 0x40), Output()}, 0, true, 0, 1},
        {"vertex colour only as second argument", {Stage(0x401), Output()}, 0, true, 0, 0},
    };
    for (const Row& row : rows) {
        const Built built = Build(row.entries, row.materialFlags, row.firstPass);
        ASSERT_EQ(built.result, GlStagePassResult::Built) << row.name << ": " << built.reason;
        EXPECT_EQ(built.Pass().PassFlags(), row.passFlags) << row.name;
        EXPECT_EQ(built.Pass().Usage(), row.usage) << row.name;
    }
}

// Keys 1 to 3 are the colour operation and its two arguments, 4 to 6 the same for alpha. An
// argument the chosen operation does not use is left out: alpha operation 16 selects the second
// argument, so its rows have key 4 but no key 5.
TEST(GlShaderStagePass, StageBlocksFromTheOperationTable) {
    // Stage 1 of a two-stage pass (stage 0 modulates texture and vertex colour), so that current
    // is a valid argument. A block leaves out the stage's defaults: operations disabled, first
    // arguments texture, second arguments current.
    struct Row {
        const char* name;
        // Argument bits and operations are read together. Bits 0x401 mean texture first and vertex
        // colour second, yet operation 19 swaps them, so both arguments differ from the defaults
        // and are written. Operation 15 complements the first argument, and bit 0x40 flips that
        // back, which leaves plain texture and no key 2. With no bit for a first alpha argument,
        // current is used, as the rows with {5, DTA_CURRENT} show.
        u32         args, colorOp, alphaOp;
        PassStates      expected;
    } rows[] = {
        {"select first", 0x1, 0, 16, {{1, DTOP_SELECTARG1}, {4, DTOP_SELECTARG2}}},
        {"add factor to current", 0x4, 3, 16, {{1, DTOP_ADD}, {2, DTA_TFACTOR}, {4, DTOP_SELECTARG2}}},
        {"modulate with complemented second", 0x1 | 0x100 | 0x1000, 13, 16,
         {{1, DTOP_MODULATE}, {3, DTA_TFACTOR | DTA_COMPLEMENT}, {4, DTOP_SELECTARG2}}},
        {"inverse modulate complements the first", 0x1, 15, 16,
         {{1, DTOP_MODULATE}, {2, DTA_TEXTURE | DTA_COMPLEMENT}, {4, DTOP_SELECTARG2}}},
        {"inverse modulate with the toggle set", 0x41, 15, 16, {{1, DTOP_MODULATE}, {4, DTOP_SELECTARG2}}},
        {"alpha add, reversed", 0x1 | 0x400, 19, 16,
         {{1, DTOP_MODULATEALPHA_ADDCOLOR}, {2, DTA_DIFFUSE}, {3, DTA_TEXTURE}, {4, DTOP_SELECTARG2}}},
        {"blend by current alpha, reversed", 0x10 | 0x100, 22, 16,
         {{1, DTOP_BLENDCURRENTALPHA}, {2, DTA_TFACTOR}, {3, DTA_DIFFUSE}, {4, DTOP_SELECTARG2}}},
        {"bump", 0x1, 23, 16, {{1, DTOP_BUMPENVMAP}, {4, DTOP_SELECTARG2}}},
        {"alpha from its own bits", 0x1 | 0x2 | 0x80 | 0x800, 14, 11,
         {{1, DTOP_MODULATE2X}, {4, DTOP_BLENDTEXTUREALPHAPM}, {5, DTA_TEXTURE | DTA_COMPLEMENT}, {6, DTA_DIFFUSE}}},
        {"alpha current with complemented second", 0x1 | 0x200 | 0x2000, 6, 7,
         {{1, DTOP_ADDSMOOTH}, {4, DTOP_BLENDTEXTUREALPHA}, {5, DTA_CURRENT}, {6, DTA_TFACTOR | DTA_COMPLEMENT}}},
        {"select second", 0x1 | 0x400, 16, 21,
         {{1, DTOP_SELECTARG2}, {3, DTA_DIFFUSE}, {4, DTOP_BLENDCURRENTALPHA}, {5, DTA_CURRENT}}},
    };
    for (const Row& row : rows) {
        // The tested stage uses layer 1 and coordinate set 1 and sits between a stage and the
        // output entry, so its block has index 1. The defaults of stage 0 differ: there modulate
        // is left out, while here it is written as key 1.
        const Built built = Build({Stage(0x401, 13, 16, 0x20), Stage(row.args, row.colorOp, row.alphaOp, 0, 1, 1), Output()});
        ASSERT_EQ(built.result, GlStagePassResult::Built) << row.name << ": " << built.reason;
        EXPECT_EQ(PassRead(built.Pass().StageBlock(1), 1), row.expected) << row.name;
    }

    // Stage 0 with the stage-0 defaults in every state writes an empty block.
    const Built plain = Build({Stage(0x1 | 0x2, 13, 0), Output()});
    ASSERT_EQ(plain.result, GlStagePassResult::Built);
    EXPECT_EQ(plain.Pass().StageBlock(0)[0], 0u);
    // An empty block still takes its mask word, so the sampler block starts exactly one word
    // later. A reader that skipped empty blocks would lose its place in the stream.
    EXPECT_EQ(plain.Pass().SamplerBlock(0), plain.Pass().StageBlock(0) + 1);

    // A projected stage with a layer marks its coordinates projected; without a layer it does not.
    const u32 projected = DDI_TEXFLAG_PROCEDURAL_3D | 0x1000;
    // The temporary Built lives until the end of the full expression, so the pointer StageBlock
    // returns is still valid while PassRead copies the states out of it.
    EXPECT_EQ(PassRead(Build({Stage(0x1, 13, 16, projected, 0, -1), Output()}).Pass().StageBlock(0), 1)
                  .count(DTSS_TEXTURETRANSFORMFLAGS),
              1u);
    // The arguments change to 0x10, vertex colour, because the stage has no texture to take one
    // from. The texture flags and the generated source are the same as above, so the absent layer
    // is what drops the state.
    const Built unlayered = Build({Stage(0x10, 0, 16, projected, NONE, -1), Output()});
    EXPECT_EQ(PassRead(unlayered.Pass().StageBlock(0), 1).count(DTSS_TEXTURETRANSFORMFLAGS), 0u);
}

// Keys 1 and 2 are the clamping of U and V, 5 to 7 the magnification, minification and mip
// filters, 8 the bias and 10 the anisotropy. The three filters are written in every row, even when
// they are plain.
TEST(GlShaderStagePass, SamplerBlocks) {
    const u32 half = Bits(0.5f), minusHalf = Bits(-0.5f);
    struct Row {
        const char* name;
        // Where settings compete, the rows fix who wins. Flags 0x30000 ask for point and linear
        // mip at once and get point, even with the device and the context both wanting more.
        // Anisotropy from the texture flag keeps point mip, while anisotropy from the device
        // brings linear mip with it. Bump mapping, colour operation 23, turns the flag's
        // anisotropy off.
        u32         texFlags, colorOp;
        s32         layer;
        bool        anisotropic, linearMip;
        PassStates      expected;
    } rows[] = {
        {"plain", 0, 13, 0, false, false, {{5, 2}, {6, 2}, {7, 1}}},
        {"anisotropic flag", 0x2000, 13, 0, false, false, {{5, 2}, {6, 3}, {7, 1}, {10, 4}}},
        {"anisotropy wanted by the device", 0, 13, 0, true, false, {{5, 2}, {6, 3}, {7, 2}, {10, 4}}},
        {"no anisotropy for bump mapping", 0x2000, 23, 0, false, false, {{5, 2}, {6, 2}, {7, 1}}},
        {"linear mip by the context", 0, 13, 0, false, true, {{5, 2}, {6, 2}, {7, 2}}},
        {"linear mip by the flag", 0x20000, 13, 0, false, false, {{5, 2}, {6, 2}, {7, 2}}},
        {"point mip wins", 0x30000, 13, 0, true, true, {{5, 2}, {6, 3}, {7, 1}, {10, 4}}},
        {"bias down wins", 0xC000, 13, 0, false, false, {{5, 2}, {6, 2}, {7, 1}, {8, minusHalf}}},
        {"bias up", 0x4000, 13, 0, false, false, {{5, 2}, {6, 2}, {7, 1}, {8, half}}},
        {"clamped", 0x180, 13, 0, false, false, {{1, 3}, {2, 3}, {5, 2}, {6, 2}, {7, 1}}},
        {"clamp V only", 0x100, 13, 0, false, false, {{2, 3}, {5, 2}, {6, 2}, {7, 1}}},
        {"no clamping without a layer", 0x180, 0, NONE, false, false, {{5, 2}, {6, 2}, {7, 1}}},
    };
    for (const Row& row : rows) {
        // A stage without a layer has to draw on something other than its texture, so it takes
        // vertex colour.
        const u32   args  = row.layer == NONE ? 0x10 : 0x1;
        const Built built = Build({Stage(args, row.colorOp, 16, row.texFlags, row.layer), Output()}, 0, true,
                                  row.anisotropic, row.linearMip);
        ASSERT_EQ(built.result, GlStagePassResult::Built) << row.name << ": " << built.reason;
        EXPECT_EQ(PassRead(built.Pass().SamplerBlock(0), 1), row.expected) << row.name;
        // The output entry is the second of the two, so its sampler block is index 1. It must be
        // there as an empty mask word, because the render block follows it.
        EXPECT_EQ(built.Pass().SamplerBlock(1)[0], 0u) << row.name << ": the output entry has no sampler states";
    }
}

// The masks take two words because the stencil states, 55 and 56, lie past bit 31. Key 27 is set
// for every mode in the table but replace, and key 15 goes with the alpha test states.
TEST(GlShaderStagePass, RenderBlocksFromTheBlendTable) {
    // Blocks leave out the defaults: source one, destination zero, reference 0, culling
    // counter-clockwise. REPLACE is the stencil pass operation of a material without stencil flags.
    constexpr u32 REPLACE = 3;
    struct Row {
        const char* name;
        // The alpha reference is 128, or 192 with stage flag 0x40000. Inverted modes subtract it
        // from 255 and turn the comparison round: 255 - 128 = 127 and 255 - 192 = 63, both with
        // function 4 in place of 7. Modes 4, 18 and 22 use 1. Mode 5 uses 0 even with the flag
        // set, and 0 is the default, so key 24 is absent there.
        u32         mode, stageFlags, materialFlags, outputFlags;
        PassStates      expected;
    } rows[] = {
        {"replace", 0, 0, 0, 0, {{22, 1}, {55, REPLACE}}},
        {"alpha test", 1, 0, 0, 0, {{15, 1}, {22, 1}, {24, 128}, {25, 7}, {27, 1}, {55, REPLACE}}},
        {"inverted alpha test", 2, 0, 0, 0, {{15, 1}, {22, 1}, {24, 127}, {25, 4}, {27, 1}, {55, REPLACE}}},
        {"inverted with reference 192", 8, 0x40000, 0, 0,
         {{15, 1}, {19, 6}, {20, 5}, {22, 1}, {24, 63}, {25, 4}, {27, 1}, {55, REPLACE}}},
        {"additive", 3, 0, 0, 0, {{20, 2}, {22, 1}, {27, 1}, {55, REPLACE}}},
        {"additive by alpha", 4, 0, 0, 0, {{15, 1}, {19, 5}, {20, 2}, {22, 1}, {24, 1}, {25, 7}, {27, 1}, {55, REPLACE}}},
        {"reference 0", 5, 0x40000, 0, 0, {{15, 1}, {20, 5}, {22, 1}, {25, 7}, {27, 1}, {55, REPLACE}}},
        {"blend with reference 192", 7, 0x40000, 0, 0,
         {{15, 1}, {19, 5}, {20, 6}, {22, 1}, {24, 192}, {25, 7}, {27, 1}, {55, REPLACE}}},
        {"mode 18 tests at 1", 18, 0, 0, 0, {{15, 1}, {22, 1}, {24, 1}, {25, 7}, {27, 1}, {55, REPLACE}}},
        {"mode 22 is not inverted", 22, 0, 0, 0,
         {{15, 1}, {19, 6}, {20, 5}, {22, 1}, {24, 1}, {25, 7}, {27, 1}, {55, REPLACE}}},
        {"modulate 2x", 14, 0, 0, 0, {{19, 9}, {20, 3}, {22, 1}, {27, 1}, {55, REPLACE}}},
        {"nothing", 23, 0, 0, 0, {{19, 1}, {22, 1}, {27, 1}, {55, REPLACE}}},
        {"counter-clockwise culling is the default", 0, 0, 0x4, 0, {{55, REPLACE}}},
        {"clockwise culling", 0, 0, 0x8, 0, {{22, 2}, {55, REPLACE}}},
        {"stencil increment", 0, 0, 0x800000 | 0x2000000, 0, {{22, 1}, {55, 4}}},
        {"stencil decrement", 0, 0, 0x1000000, 0, {{22, 1}, {55, 5}}},
        {"stencil test", 0, 0, 0x2000000, 0, {{22, 1}, {56, DCMP_LESS}}},
        {"wireframe", 0, 0, 0, 0x400000, {{8, 2}, {22, 1}, {55, REPLACE}}},
    };
    for (const Row& row : rows) {
        // Stage 0 has alpha operation 0 here, so it counts as the stage that decides the
        // reference. The blend mode and the wireframe flag come from the output entry, culling and
        // stencil from the material flags. Material flag 0x2000000 alone writes a stencil test and
        // no pass operation, but together with 0x800000 the increment is written and the test is
        // not.
        const Built built = Build({Stage(0x1 | 0x2, 13, 0, row.stageFlags), Output(row.mode, row.outputFlags)},
                                  row.materialFlags);
        ASSERT_EQ(built.result, GlStagePassResult::Built) << row.name << ": " << built.reason;
        EXPECT_EQ(built.Pass().BlendMode(), row.mode) << row.name;
        EXPECT_EQ(PassRead(built.Pass().RenderBlock(), 2), row.expected) << row.name;
        // The render block is the last part, so a wrong count of its values would show here as a
        // wrong size.
        EXPECT_EQ(built.Pass().Size(), built.words.size()) << row.name;
    }

    // The alpha reference follows the last stage that has an alpha operation.
    const Built last = Build({Stage(0x1 | 0x2, 13, 0, 0x40000), Stage(0x1, 13, 16, 0, 1, 1), Output(1)});
    EXPECT_EQ(PassRead(last.Pass().RenderBlock(), 2).at(DRS_ALPHAREF), 192u);
    // Operation 13 in stage 1 does count. That stage lacks flag 0x40000, so the reference falls
    // back to 128 although stage 0 has the flag.
    const Built cleared = Build({Stage(0x1 | 0x2, 13, 0, 0x40000), Stage(0x1 | 0x2, 13, 13, 0, 1, 1), Output(1)});
    EXPECT_EQ(PassRead(cleared.Pass().RenderBlock(), 2).at(DRS_ALPHAREF), 128u);
}

TEST(GlShaderStagePass, FogColourOfEachBlendMode) {
    // Where a colour is replaced, it is one that leaves the frame nearly as it was: black for
    // additive mode 3, and mid grey for mode 14, which doubles the product, as 2 * 127 / 255 is
    // about 1.
    const u32 expected[GL_STAGE_OPS] = {1, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0xFF7F7F7F, 0,
                                        1, 1, 1, 0, 0, 1, 1, 1};  // 1: the device's colour
    for (u32 mode = 0; mode < GL_STAGE_OPS; ++mode) {
        // The value 1 is a marker that matches no replacement colour in the table. When the
        // function returns false it must leave the variable alone, so finding 1 afterwards proves
        // that nothing was written.
        u32 color = 1;
        EXPECT_EQ(GlShaderStageFogColor(mode, &color), expected[mode] != 1) << mode;
        EXPECT_EQ(color, expected[mode]) << mode;
    }
}

// Two kinds of failure are kept apart. Unbuildable is for entries with values in range that the
// builder does not turn into a pass, such as colour operation 1 or an entry with a program.
// Malformed is for values out of range or at odds with each other, such as operation 24, or
// current in stage 0, which has no stage before it.
TEST(GlShaderStagePass, EntriesThatFailThePass) {
    using R = GlStagePassResult;
    constexpr u32 PROC = DDI_TEXFLAG_PROCEDURAL_3D;
    struct Row {
        const char*                 name;
        std::vector<DdiShaderStage> entries;
        R                           result;
    } rows[] = {
        {"colour operation 1", {Stage(0x1, 1), Output()}, R::Unbuildable},
        {"colour operation 20 in stage 1", {Stage(), Stage(0x1, 20, 16, 0, 1, 1), Output()}, R::Unbuildable},
        {"alpha operation 12", {Stage(0x1 | 0x2, 13, 12), Output()}, R::Unbuildable},
        {"a pixel program", {Stage(), {0, 0, 24, 0, NONE, FAR, NONE, 3, NONE}}, R::Unbuildable},
        {"a vertex program", {Stage(), {0, 0, 24, 0, NONE, FAR, NONE, NONE, 4}}, R::Unbuildable},
        {"texture array -4", {Stage(0x1, 13, 16, PROC, 0, -4), Output()}, R::Malformed},
        {"texture array below -3 in stage 1", {Stage(), Stage(0x1, 13, 16, PROC, 1, INT32_MIN), Output()}, R::Malformed},
        {"projected without generated coordinates", {Stage(0x1, 13, 16, 0x1000, 0, -1), Output()}, R::Malformed},
        {"projected from a coordinate set", {Stage(0x1, 13, 16, 0x1000 | PROC, 0, 0), Output()}, R::Malformed},
        {"layer -2", {Stage(0x1, 13, 16, 0, -2), Output()}, R::Malformed},
        {"colour operation 24", {Stage(0x1, 24), Output()}, R::Malformed},
        {"alpha operation 0xFFFFFFFF", {Stage(0x1, 13, 0xFFFFFFFF), Output()}, R::Malformed},
        {"blend mode 24", {Stage(), Output(24)}, R::Malformed},
        {"current colour in stage 0", {Stage(0x400), Output()}, R::Malformed},
        {"current alpha in stage 0", {Stage(0x1, 13, 13), Output()}, R::Malformed},
        {"one entry", {Output()}, R::Malformed},
        {"eight entries", std::vector<DdiShaderStage>(8, Stage()), R::Malformed},
    };
    for (const Row& row : rows) {
        GlStagePassInput input;
        input.entries = row.entries.data();
        input.count   = (u32)row.entries.size();
        // The vector starts with two words because the builder appends. A failure found after part
        // of the pass was written must take that part back and keep what stood before it.
        std::vector<u32> words = {0xAB, 0xCD};
        const char*      reason = nullptr;
        EXPECT_EQ(GlShaderStageBuildPass(input, &words, &reason), row.result) << row.name;
        EXPECT_EQ(words, (std::vector<u32>{0xAB, 0xCD})) << row.name << ": the words before the pass stay";
        EXPECT_NE(reason, nullptr) << row.name;
    }
    // Texture array -4 without a layer is never read.
    EXPECT_EQ(Build({Stage(0x10, 0, 16, 0, NONE, -4), Output()}).result, R::Built);
}

// Joins builder and generator: the blocks go over as written, so a disagreement about the mask
// layout or about which defaults are left out would change the shader text.
TEST(GlShaderStagePass, TheGeneratorReadsThePassBlocks) {
    // Two stages: texture times vertex colour, then the second texture added (saturated) with its
    // alpha complemented from the factor; the generator writes exactly those lines.
    const Built built = Build({Stage(0x401 | 0x2, 13, 0, 0x20), Stage(0x1 | 0x8 | 0x80, 3, 13, 0, 1, 1), Output(3)});
    ASSERT_EQ(built.result, GlStagePassResult::Built) << built.reason;
    const GlStagePass pass = built.Pass();
    // Usage and pass flags are handed over separately from the blocks, since they stand in the
    // head of the stream and not in a block.
    const char* text = GlShaderGenTssText(0, 0, pass.Usage(), pass.PassFlags(), pass.BlockWords(), pass.Blocks());
    // This has to stop the test, because building a std::string from a null pointer is undefined.
    ASSERT_NE(text, nullptr);
    const std::string shader = text;
    // Alpha operation 0 selects the first argument, the texture's alpha, so the line only copies
    // s0.a.
    EXPECT_NE(shader.find("    s0.rgb = (s0.rgb) * (v_output0.rgb);\n    s0.a = (s0.a);\n"), std::string::npos) << shader;
    // Stage 1 names no second argument, so current stands in, which is the result of stage 0 in
    // s0. Bit 0x8 makes the factor the first alpha argument and 0x80 complements it, hence 1.0 -
    // textureFactor.a. The last stage's register becomes fragColor.
    EXPECT_NE(shader.find("    s1.rgb = clamp((s1.rgb) + (s0.rgb), 0.0, 1.0);\n"
                          "    s1.a = (1.0 - gr_fragmentRenderState.textureFactor.a) * (s0.a);\n"
                          "    fragColor = s1;\n"),
              std::string::npos)
        << shader;
}
