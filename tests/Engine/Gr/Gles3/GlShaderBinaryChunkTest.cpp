// The "DX9S" chunk of precompiled material shaders without GL: the whole-chunk check against
// one broken field at a time, the technique choice by shader quality and the anisotropy raise of
// sampler blocks.
#include "Engine/Gr/Gles3/GlShaderBinary.h"

#include "Base/Rtl/Log.h"
#include "Support/Gl/GlBinaryChunkKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The smallest Direct3D 9 token streams: a version token (ps_2_0 here, vs_1_1 below) followed at
// once by the end token. The version token is what tells a pixel shader from a vertex shader.
const std::vector<u32> PS_TOKENS = {0xFFFF0200, 0x0000FFFF};
const std::vector<u32> VS_TOKENS = {0xFFFE0101, 0x0000FFFF};

// Two state blocks, a pixel and a vertex shader with a constant each, techniques "high" (two
// passes, the second with a generated vertex shader) and "low".
KitChunk GoodChunk() {
    KitChunk chunk;
    // Each block is its layer, then a mask word and one value per set bit in ascending bit order.
    // 0x26 has bits 1, 2 and 5, so three values follow and the word count is 4; the second block's
    // empty mask stands alone, with a word count of 1.
    chunk.blocks  = {{0, {0x26, 1, 2, 2}}, {1, {0}}};  // address U and V, magnification filter
    chunk.shaders = {KitShaderData(PS_TOKENS, {{"tint", 2 | 1 << 16}}),
                     KitShaderData(VS_TOKENS, {{"grWorldViewProj", 0 | 4 << 16}})};
    KitPass first;
    // Two mask words, for states 0-31 and 32-63, come before the values. Three bits are set in
    // all, so the block has 2 + 3 = 5 words; the broken rows below rely on that count.
    first.render   = {1u << 27 | 1u << 22, 1u << (34 - 32), 1, 2, 0xFF00FF00};  // cull, blend, fog colour
    first.samplers = {0, 1};
    // Both indices point into the one list of shaders above, where 0 is the pixel shader and 1 the
    // vertex shader, so swapping them names a shader of the wrong kind.
    first.pixel    = 0;
    first.vertex   = 1;
    // A pass has one index word for each texGen word, so the two lists must keep the same length.
    first.texGen   = {0, 0x101};
    first.index    = {0xFFFFFFFF, 0x101};
    KitPass second;
    second.render = {};
    // The second pass is written twice, as pass 1 of "high" and as pass 0 of "low", so a row can
    // break one copy and leave the other whole.
    chunk.techniques = {{"high", {first, second}}, {"low", {second}}};
    return chunk;
}

// One fault: `apply` changes the words of a good chunk in place, and finds nested records through
// the byte offsets that the writer noted in `at`.
struct BreakRow {
    const char*                                                   what;
    std::function<void(std::vector<u32>& c, const KitLayout& at)> apply;
};

// Offsets from the field at byte `field` to byte `target`.
u32 Rel(u32 field, int64_t target) {
    // Offsets in the chunk count bytes from the field that holds them and may be negative. The
    // subtraction is done in 64 bits so that a target before the field gives a negative number
    // first: Rel(12, -4) is -16, stored as 0xFFFFFFF0.
    return (u32)(s32)(target - (int64_t)field);
}

}  // namespace

TEST(GlShaderBinaryChunk, AWholeChunkPassesTheCheck) {
    KitLayout              at;
    const std::vector<u32> chunk = KitWriter().Write(GoodChunk(), &at);
    // The check gets only a pointer, so the chunk's own size word is the only bound it has.
    EXPECT_TRUE(GlShaderBinaryCheck((const GrShaderChunk*)chunk.data()));

    // Empty sampler, texture-coordinate and render-state arrays are whole too.
    KitChunk bare;
    bare.shaders    = {KitShaderData(PS_TOKENS)};
    bare.techniques = {{"m", {KitPass{}}}};
    // No render words at all is a whole block, while a single word is not, since a block that is
    // present starts with both masks.
    bare.techniques[0].passes[0].render.clear();
    const std::vector<u32> small = KitWriter().Write(bare);
    EXPECT_TRUE(GlShaderBinaryCheck((const GrShaderChunk*)small.data()));
}

// Every row breaks one field of the whole chunk; the chunk vector is exactly as long as the chunk,
// so a read past its end is caught by the address sanitizer.
TEST(GlShaderBinaryChunk, OneBrokenFieldFailsTheCheck) {
    // `c[i]` counts words and KitWord counts bytes, so c[3] is the field at byte 12. In the header
    // c[1] is the size, c[2] and c[3] the count and offset of the state blocks, c[5] the offset of
    // the shaders, and c[6] and c[7] the count and offset of the techniques. The arrays hold
    // offsets too, each relative to its own position.
    const BreakRow rows[] = {
        {"size below the header", [](auto& c, auto&) { c[1] = 20; }},
        {"state-block array past the end", [](auto& c, auto&) { c[3] = Rel(12, c.size() * 4 - 4); }},
        {"state-block array before the start", [](auto& c, auto&) { c[3] = Rel(12, -4); }},
        {"state-block array misaligned", [](auto& c, auto&) { c[3] += 2; }},
        {"state-block count past the end", [](auto& c, auto&) { c[2] = 0x40000000; }},
        {"state-block record past the end",
         [](auto& c, auto&) { KitWord(c, 12 + c[3]) = Rel(12 + c[3], c.size() * 4 - 8); }},
        {"state-block words past the end", [](auto& c, auto& at) { KitWord(c, at.blocks[0] + 4) = 0x10000000; }},
        {"state-block word count below its mask", [](auto& c, auto& at) { KitWord(c, at.blocks[0] + 4) = 3; }},
        {"state-block word count above its mask", [](auto& c, auto& at) { KitWord(c, at.blocks[1] + 4) = 2; }},
        {"state block sets a state without mapping",
         [](auto& c, auto& at) { KitWord(c, at.blocks[0] + 8 + KitWord(c, at.blocks[0] + 8)) = 0x32; }},
        {"state block sets address W (no default to reset to)",
         [](auto& c, auto& at) { KitWord(c, at.blocks[0] + 8 + KitWord(c, at.blocks[0] + 8)) = 0x2A; }},
        {"shader array past the end", [](auto& c, auto&) { c[5] = Rel(20, c.size() * 4); }},
        {"shader record past the end", [](auto& c, auto&) { c[(20 + c[5]) / 4] = Rel(20 + c[5], c.size() * 4 - 12); }},
        {"shader size past the chunk", [](auto& c, auto& at) { KitWord(c, at.shaders[1] + 4) = c.size() * 4; }},
        {"shader without tokens", [](auto& c, auto& at) { KitWord(c, at.shaders[0] + 8) = 0; }},
        {"shader tokens past its size", [](auto& c, auto& at) { KitWord(c, at.shaders[0] + 8) = 0x1000; }},
        {"shader name offset past the record", [](auto& c, auto& at) { KitWord(c, at.shaders[0] + 40) = 0x4000; }},
        {"shader name not terminated",
         [](auto& c, auto& at) {
             // One zero byte anywhere in the rest of the record would end the name, so every word
             // from the name up to the next shader record is overwritten.
             for (u32 b = at.shaders[0] + 40; b < at.shaders[1]; b += 4)
                 KitWord(c, b) = 0x41414141;
         }},
        {"shader register count 0", [](auto& c, auto& at) { KitWord(c, at.shaders[0] + 36) = 2; }},
        {"technique array past the end", [](auto& c, auto&) { c[7] = Rel(28, c.size() * 4 - 4); c[6] = 2; }},
        {"technique id", [](auto& c, auto& at) { KitWord(c, at.techniques[1]) = 0x48434555; }},
        {"technique name past the end",
         [](auto& c, auto& at) { KitWord(c, at.techniques[0] + 8) = Rel(at.techniques[0] + 8, c.size() * 4); }},
        {"technique name not terminated",
         [](auto& c, auto& at) {
             // The name is moved to the chunk's last word, which is still inside. Only with that
             // word freed of zero bytes does the string run over the end.
             KitWord(c, at.techniques[0] + 8) = Rel(at.techniques[0] + 8, c.size() * 4 - 4);
             c.back()                         = 0x41414141;
         }},
        {"pass array past the end", [](auto& c, auto& at) { KitWord(c, at.techniques[0] + 16) = 0x20000000; }},
        {"pass record past the end",
         [](auto& c, auto& at) {
             // The field at +20 is relative to itself, so adding its own position gives the byte
             // where the pass offsets of the "low" technique start.
             const u32 array = at.techniques[1] + 20 + KitWord(c, at.techniques[1] + 20);
             KitWord(c, array) = Rel(array, c.size() * 4 - 48);
         }},
        {"pass id", [](auto& c, auto& at) { KitWord(c, at.passes[0][1]) = 0x53534151; }},
        {"render block of one word", [](auto& c, auto& at) { KitWord(c, at.passes[0][0] + 8) = 1; }},
        {"render word count above its masks", [](auto& c, auto& at) { KitWord(c, at.passes[0][0] + 8) = 6; }},
        {"render words past the end", [](auto& c, auto& at) { KitWord(c, at.passes[0][0] + 8) = 0x08000000; }},
        {"render state without mapping",
         [](auto& c, auto& at) {
             const u32 words = at.passes[0][0] + 12 + KitWord(c, at.passes[0][0] + 12);
             // This mask has two bits like the one it replaces, so the word count of 5 still fits
             // and state 7 is the only thing left to reject.
             KitWord(c, words) = 1u << 7 | 1u << 22;  // depth enable instead of blending
         }},
        {"sampler index past the blocks",
         [](auto& c, auto& at) { KitWord(c, at.passes[0][0] + 20 + KitWord(c, at.passes[0][0] + 20) + 4) = 2; }},
        {"sampler array past the end",
         [](auto& c, auto& at) { KitWord(c, at.passes[0][0] + 20) = Rel(at.passes[0][0] + 20, c.size() * 4 - 4); }},
        {"pixel shader index past the shaders", [](auto& c, auto& at) { KitWord(c, at.passes[1][0] + 24) = 2; }},
        {"pixel shader index names a vertex shader", [](auto& c, auto& at) { KitWord(c, at.passes[0][1] + 24) = 1; }},
        {"vertex shader index names a pixel shader", [](auto& c, auto& at) { KitWord(c, at.passes[0][0] + 28) = 0; }},
        {"texture-coordinate words past the end",
         [](auto& c, auto& at) { KitWord(c, at.passes[0][0] + 36) = Rel(at.passes[0][0] + 36, c.size() * 4 - 4); }},
        {"index words past the end",
         [](auto& c, auto& at) { KitWord(c, at.passes[0][0] + 40) = Rel(at.passes[0][0] + 40, c.size() * 4 - 4); }},
        {"index words before the start", [](auto& c, auto& at) { KitWord(c, at.passes[0][0] + 40) = Rel(at.passes[0][0] + 40, -8); }},
    };
    KitLayout              at;
    const std::vector<u32> good = KitWriter().Write(GoodChunk(), &at);
    for (const BreakRow& row : rows) {
        // Each row starts from a fresh copy, so faults do not add up and a failure belongs to the
        // row named in the message.
        std::vector<u32> chunk = good;
        row.apply(chunk, at);
        EXPECT_FALSE(GlShaderBinaryCheck((const GrShaderChunk*)chunk.data())) << row.what;
    }
}

// Seven samplers and seven texture coordinates are the most a pass has.
TEST(GlShaderBinaryChunk, SamplerAndTextureCoordinateLimits) {
    // The rows with 8 and 0 exceed one limit at a time, which shows that each count is checked by
    // itself.
    struct Row {
        u32  samplers, texCoords;
        bool whole;
    } rows[] = {{7, 7, true}, {8, 0, false}, {0, 8, false}, {8, 8, false}};
    for (const Row& row : rows) {
        KitChunk chunk = GoodChunk();
        KitPass& pass  = chunk.techniques[0].passes[0];
        // Every sampler uses block 1, which exists and is empty, so only the number of samplers
        // can fail the check.
        pass.samplers.assign(row.samplers, 1);
        pass.texGen.assign(row.texCoords, 0);
        pass.index.assign(row.texCoords, 0xFFFFFFFF);
        const std::vector<u32> words = KitWriter().Write(chunk);
        EXPECT_EQ(GlShaderBinaryCheck((const GrShaderChunk*)words.data()), row.whole) << row.samplers << " " << row.texCoords;
    }
}

// A vertex shader index at or above the shader count is a generated vertex shader, not a fault.
TEST(GlShaderBinaryChunk, AVertexIndexPastTheShadersIsGenerated) {
    KitChunk chunk                           = GoodChunk();
    // The chunk has shaders 0 and 1, so 2 is the first index past them. The same value as a pixel
    // shader index fails the check in the table of broken fields.
    chunk.techniques[0].passes[0].vertex     = 2;
    const std::vector<u32> words             = KitWriter().Write(chunk);
    EXPECT_TRUE(GlShaderBinaryCheck((const GrShaderChunk*)words.data()));
}

namespace {

// The sink is a plain function without a context argument, so what it records has to live at file
// level. The test clears it before each choice.
std::vector<std::u16string> s_chunkErrors;
void ChunkRecordErrors(u32 severity, const char16_t* text) {
    if (severity == LOG_ERROR)
        s_chunkErrors.push_back(text);
}

// `chosen` is an index into `names`, or GL_BINARY_NONE; `logged` tells whether the choice must
// report an invalid name.
struct TechniqueRow {
    std::vector<const char*> names;
    u32                      quality;
    u32                      chosen;
    bool                     logged;
};

}  // namespace

TEST(GlShaderBinaryChunk, TechniqueByShaderQuality) {
    const u32          NONE   = GL_BINARY_NONE;
    // "high" needs quality 3, "medium" 2 and "low" 1, and the first technique whose need is met
    // wins. A name with another first letter, or an empty one, is taken when the search reaches
    // it: {"high", "x"} at quality 3 stops at "high" and logs nothing, at 2 it passes on to "x"
    // and logs. Quality 0 chooses nothing, whatever the names.
    const TechniqueRow rows[] = {
        {{"high", "medium", "low"}, 3, 0, false},
        {{"high", "medium", "low"}, 2, 1, false},
        {{"high", "medium", "low"}, 1, 2, false},
        {{"high", "medium", "low"}, 0, NONE, false},
        {{"high", "medium"}, 1, 1, false},  // none qualifies: the last
        {{"low", "high"}, 3, 0, false},     // the first the quality allows
        {{"x", "high"}, 3, 0, true},        // another letter is taken at once
        {{"high", "x"}, 3, 0, false},
        {{"high", "x"}, 2, 1, true},
        {{"", "low"}, 1, 0, true},
        {{"x"}, 0, NONE, false},
        {{}, 3, NONE, false},
    };
    ASSERT_TRUE(LogSinkRegister(ChunkRecordErrors));
    for (const TechniqueRow& row : rows) {
        KitChunk chunk;
        chunk.shaders = {KitShaderData(PS_TOKENS)};
        for (const char* name : row.names)
            chunk.techniques.push_back({name, {KitPass{}}});
        const std::vector<u32> words = KitWriter().Write(chunk);
        // Names are no part of the whole-chunk check: unknown ones, an empty one and even a chunk
        // without techniques pass it.
        EXPECT_TRUE(GlShaderBinaryCheck((const GrShaderChunk*)words.data()));
        s_chunkErrors.clear();
        EXPECT_EQ(GlShaderBinaryChooseTechnique((const GrShaderChunk*)words.data(), row.quality, 77), row.chosen)
            << row.names.size() << " techniques, quality " << row.quality;
        // The vector has one element or none, so the comparison also fails if the error is logged
        // twice.
        const std::vector<std::u16string> want(row.logged ? 1 : 0, u"Invalid shader technique name for 77.");
        EXPECT_EQ(s_chunkErrors, want);
    }
    // The loop uses only EXPECT macros, so a failed row does not return early and leave the sink
    // registered for later tests.
    LogSinkUnregister(ChunkRecordErrors);
}

namespace {

u32 s_metrics[32];
u32 s_metricSet;  // bit per metric that is set
u32 ChunkGetMetric(u32, u32 metric, u32* value) {
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined. An
    // unset metric returns 0 and leaves `*value` untouched.
    if (metric >= 32 || !(s_metricSet >> metric & 1))
        return 0;
    *value = s_metrics[metric];
    return 1;
}

}  // namespace

TEST(GlShaderBinaryChunk, AnisotropyLevelFromTheDeviceMetrics) {
    // Only a wanted value of exactly 1 asks for anisotropy. Of the caps, bit 3 gives level 16, bit
    // 2 gives 8 and bit 1 gives 4, the highest set bit winning: 0x6 has bits 2 and 1 and gives 8.
    // 0x1F1 has none of the three and gives 0.
    struct Row {
        bool wantedSet;
        u32  wanted;
        bool capsSet;
        u32  caps;
        u32  level;
    } rows[] = {
        {false, 0, true, 0xE, 0}, {true, 0, true, 0xE, 0}, {true, 2, true, 0xE, 0}, {true, 1, false, 0, 0},
        {true, 1, true, 0xE, 16}, {true, 1, true, 0x8, 16}, {true, 1, true, 0x6, 8}, {true, 1, true, 0x2, 4},
        {true, 1, true, 0x1F1, 0},
    };
    GlContext context;
    context.callbacks.DeviceGetMetric = ChunkGetMetric;
    for (const Row& row : rows) {
        // Bits 12 and 19 must match the two metric constants that index `s_metrics` below, or the
        // getter would report the values as unset.
        s_metricSet                                  = (row.wantedSet ? 1u << 12 : 0) | (row.capsSet ? 1u << 19 : 0);
        s_metrics[GL_BINARY_METRIC_ANISOTROPY]      = row.wanted;
        s_metrics[GL_BINARY_METRIC_CAPS]            = row.caps;
        EXPECT_EQ(GlShaderBinaryAnisotropyLevel(&context), row.level) << row.wanted << " " << row.caps;
    }
}

TEST(GlShaderBinaryChunk, SamplerBlocksRaisedToAnisotropy) {
    // The bit numbers are Direct3D 9's sampler state numbers, and values follow the mask in that
    // order.
    constexpr u32 ADDR_U = 1u << 1, MAG = 1u << 5, MIN = 1u << 6, MIP = 1u << 7, BIAS = 1u << 8, ANISO = 1u << 10;
    // Raising sets minification to 3 (anisotropic), mip filtering to 2 (linear) and the anisotropy
    // to the level. A block is kept as it is if it sets point minification, a mip filter below
    // linear or an anisotropy above the level, or if the level is 0; a state it does not set holds
    // nothing back. New values go in by bit number: in the row with address U, 3 and 2 land
    // between the magnification filter and the bias, and 16 comes last.
    struct Row {
        const char*      what;
        std::vector<u32> block;
        u32              level;
        std::vector<u32> raised;
    } rows[] = {
        {"linear filters", {MAG | MIN | MIP, 2, 2, 2}, 8, {MAG | MIN | MIP | ANISO, 2, 3, 2, 8}},
        {"point minification kept", {MAG | MIN, 2, 1}, 8, {MAG | MIN, 2, 1}},
        {"mip filter none kept", {MIN | MIP, 2, 0}, 8, {MIN | MIP, 2, 0}},
        {"mip filter point kept", {MIP, 1}, 16, {MIP, 1}},
        {"anisotropy above the level kept", {MIN | ANISO, 2, 16}, 8, {MIN | ANISO, 2, 16}},
        {"anisotropy at the level raised", {MIN | ANISO, 2, 8}, 8, {MIN | MIP | ANISO, 3, 2, 8}},
        {"empty block raised", {0}, 4, {MIN | MIP | ANISO, 3, 2, 4}},
        {"other states keep their order",
         {ADDR_U | MAG | BIAS, 3, 2, 0x3F000000},
         16,
         {ADDR_U | MAG | MIN | MIP | BIAS | ANISO, 3, 2, 3, 2, 0x3F000000, 16}},
        {"no level", {MAG | MIN | MIP, 2, 2, 2}, 0, {MAG | MIN | MIP, 2, 2, 2}},
    };
    for (const Row& row : rows) {
        std::vector<u32> out = {0xAAAA};  // appended after what is there
        // The block's words are appended even when nothing is raised, so a caller can use `out`
        // either way; the result only tells whether they differ from the input.
        const bool raised = GrShaderRaiseSamplerBlock(row.block.data(), (u32)row.block.size(), row.level, &out);
        std::vector<u32> want = {0xAAAA};
        want.insert(want.end(), row.raised.begin(), row.raised.end());
        EXPECT_EQ(out, want) << row.what;
        EXPECT_EQ(raised, row.raised != row.block) << row.what;
    }
}

// texGen words the vertex-shader generator cannot serve fail the whole chunk: coordinates 14 and 15,
// and coordinate 13 with any other bit (13 alone is the depth word).
TEST(GlShaderBinaryChunk, TexGenWordsTheGeneratorCannotServeFailTheCheck) {
    // The low four bits are the coordinate. 0xFFFFFFFF passes only as a whole word: 0xFFFFFFFE
    // differs in one bit, is read as coordinate 14 and fails.
    struct Row {
        u32  word;
        bool whole;
    } rows[] = {{0xFFFFFFFF, true}, {0, true}, {7 | 0x100, true}, {12 | 0x20, true}, {13, true},
                {13 | 0x100, false}, {13 | 0x20, false}, {14, false}, {15 | 0x8000, false}, {0xFFFFFFFE, false}};
    for (const Row& row : rows) {
        KitChunk chunk = GoodChunk();
        KitPass& pass  = chunk.techniques[0].passes[0];
        // The tested word comes second, after a valid one, so a check that looked only at the
        // first word would miss it.
        pass.texGen    = {0, row.word};
        // Both index words are the "none" value, which leaves the texGen word as the only possible
        // cause of a failure.
        pass.index     = {0xFFFFFFFF, 0xFFFFFFFF};
        const std::vector<u32> words = KitWriter().Write(chunk);
        EXPECT_EQ(GlShaderBinaryCheck((const GrShaderChunk*)words.data()), row.whole) << std::hex << row.word;
    }
}
