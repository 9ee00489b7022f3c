// The fixed-function vertex-shader generator: worked keys token- and binding-exact against
// MojoShader's assembly of the expected program, the literal and palette placement, the keys that
// lose lights and texture transforms to fit, a sweep of keys that all translate and compile on
// Mesa and pass glslangValidator, and texGen words run on Mesa against a CPU evaluation.
#include "Engine/Gr/ShaderGen/ShaderGen.h"

#include "Base/Rtl/Log.h"

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Gles3/GlShaderConst.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"

#include "Support/Gl/GlTestContext.h"
#include "Support/Glslang.h"
#include "Support/ShaderAsm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// Both lists are copied into std::vector so that gtest can compare them with == and print the
// elements that differ. constList holds word pairs: the id of a built-in constant, then the
// registers it occupies, packed as Range packs them.
struct Generated {
    std::vector<u32> tokens;
    std::vector<u32> constList;
};

// The bone count comes last because only grouped formats need one. With no texGen words the
// generator gets a count of 0. A key that cannot be generated shows up as two empty vectors, which
// the register-limit test relies on.
Generated Generate(u32 flags, u32 fvf, std::vector<u32> texGen = {}, u32 bones = 0) {
    TArray<u32> tokens, constList;
    ShaderGenBuildVertexShader(&tokens, &constList, flags, fvf, (u32)texGen.size(), texGen.data(), bones);
    Generated out;
    out.tokens.assign(tokens.Ptr(), tokens.Ptr() + tokens.Count());
    out.constList.assign(constList.Ptr(), constList.Ptr() + constList.Count());
    return out;
}

// Flattens the pairs into the id, range, id, range layout of constList. The comparison is between
// whole vectors, so the pairs must stand in the order in which the generator lists its constants,
// not in register order.
std::vector<u32> Bindings(std::initializer_list<std::pair<u32, u32>> idAndRange) {
    std::vector<u32> words;
    for (const auto& [id, range] : idAndRange) {
        words.push_back(id);
        words.push_back(range);
    }
    return words;
}

// Packs the first register into the low 16 bits and the register count into the high 16; the shift
// binds tighter than the or. Range(4, 1) is 0x10004 and Range(5, 3), registers c5 to c7, is
// 0x30005.
constexpr u32 Range(u32 first, u32 count) {
    return first | count << 16;
}

// Assembles the expected text and compares every token, so register numbers, write masks and
// instruction order all count. The ASSERT leaves only this helper: when the text does not
// assemble, the failure is recorded and the calling test goes on with its next program.
void ExpectProgram(const Generated& generated, const char* assembly, const std::vector<u32>& bindings) {
    std::string      error;
    std::vector<u32> expected = ShaderAssemble(assembly, false, &error);
    ASSERT_FALSE(expected.empty()) << error;
    // A plain read of c53 is the token 0xA0E40035, and the patch turns it into 0xA0E42035.
    // Programs that stay below c53 pass through unchanged, so the loop can run for every caller.
    for (u32& token : expected)  // c53 source operands: the palette, read relative to a0.x
        if (token == (0x80000000u | 2u << 28 | 0xE4u << 16 | 53u))
            token |= 0x2000;
    EXPECT_EQ(generated.tokens, expected) << assembly;
    EXPECT_EQ(generated.constList, bindings);
}

}  // namespace

// The bindings account for every register below the literals. In the first key 4 + 1 + 3 + 1 + 1 +
// 1 + 3 = 14 registers fill c0-c13, so its def lands on c14. A changed allocation order therefore
// moves operands and bindings together. Fog reads only the third world-view row, c13 there and c7
// for key 0, although all three rows are bound. Keys that need no literal have no def.
TEST(ShaderGen, WorkedKeysAreTokenAndBindingExact) {
    // One directional light with diffuse lighting, position, normal and one coordinate set.
    ExpectProgram(Generate(0x101, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1)),
                  "vs_1_1\ndef c14, 0, 1, 0, 0\ndcl_position v0\ndcl_normal v2\ndcl_texcoord0 v7\n"
                  "m4x4 oPos, v0, c0\nmov r0, c4\nm3x3 r1.xyz, v2, c5\ndp3 r1.w, r1, r1\nrsq r1.w, r1.w\n"
                  "mul r1.xyz, r1, r1.w\ndp3 r2.x, r1, -c8\nmax r2.x, r2.x, c14.x\nmad r0, r2.x, c9, r0\n"
                  "mov oD0.xyz, r0\nmov oD0.w, c14.y\ndp4 r0.z, v0, c13\nmad oFog, -r0.z, c10.z, c10.w\n",
                  Bindings({{5, Range(0, 4)}, {6, Range(4, 1)}, {3, Range(5, 3)}, {15, Range(8, 1)},
                            {7, Range(9, 1)}, {52, Range(10, 1)}, {4, Range(11, 3)}}));
    // Key 0, position only: linear fog from the view depth.
    ExpectProgram(Generate(0, GR_FVF_POSITION),
                  "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\ndp4 r0.z, v0, c7\nmad oFog, -r0.z, c4.z, c4.w\n",
                  Bindings({{5, Range(0, 4)}, {52, Range(4, 1)}, {4, Range(5, 3)}}));
    // Dual lighting without diffuse: the normal is still transformed, light 0 is skipped and oD1
    // receives the ambient colour.
    ExpectProgram(Generate(0x80 | SHADER_GEN_DUAL_LIGHTING | 1, GR_FVF_POSITION | GR_FVF_NORMAL),
                  "vs_1_1\ndef c8, 0, 1, 0, 0\ndcl_position v0\ndcl_normal v2\nm4x4 oPos, v0, c0\nmov r0, c4\n"
                  "m3x3 r1.xyz, v2, c5\ndp3 r1.w, r1, r1\nrsq r1.w, r1.w\nmul r1.xyz, r1, r1.w\n"
                  "mov oD1.xyz, r0\nmov oD1.w, c8.y\n",
                  Bindings({{5, Range(0, 4)}, {6, Range(4, 1)}, {3, Range(5, 3)}}));
    // Screen depth keeps the projected position and writes (z / w, 1 / w).
    ExpectProgram(Generate(0x80, GR_FVF_POSITION, {TEXGEN_DEPTH}),
                  "vs_1_1\ndcl_position v0\nm4x4 r0, v0, c0\nmov oPos, r0\nrcp r1.y, r0.w\n"
                  "mul r1.x, r0.z, r1.y\nmov oT0.xy, r1\n",
                  Bindings({{5, Range(0, 4)}}));
    // No fog and no colour outputs.
    ExpectProgram(Generate(0x80, GR_FVF_POSITION), "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n",
                  Bindings({{5, Range(0, 4)}}));
}

// The index arrives as byte / 255, and the literal 768 turns it into a register offset of three
// rows per bone: bone 1 gives 1 / 255 * 768 = 3.01, which a0.x rounds down to 3. This holds while
// 3 * bone stays below 255. The palette's range comes first in the bindings, 6 registers for two
// bones, and the literal c4 sits right behind the matrix in c0-c3.
TEST(ShaderGen, GroupedVerticesReadThePaletteAtC53) {
    // The assembler takes no relative constant in vs_1_1: the palette read is assembled plain and
    // its relative-addressing bit (0x2000) set.
    const Generated g = Generate(0x80, GR_FVF_POSITION | GR_FVF_GROUP, {}, 2);
    ExpectProgram(g,
                  "vs_1_1\ndef c4, 768, 1, 0, 0\ndcl_position v0\ndcl_blendindices v1\nmul r0.x, v1.z, c4.x\n"
                  "mov a0.x, r0.x\nm4x3 r0.xyz, v0, c53\nmov r0.w, c4.y\nm4x4 oPos, r0, c0\n",
                  Bindings({{53, Range(53, 6)}, {2, Range(0, 4)}}));
}

TEST(ShaderGen, LiteralsStayClearOfThePalette) {
    // Seven directional and six omni lights with haze, eye-dot-normal and five texture transforms
    // fill c0-c51; the two literal registers would reach grBones at c53, so they go behind the
    // palette of four bones.
    const u32 flags = 7 | 6 << 3 | 1 << 6 | SHADER_GEN_DIFFUSE | SHADER_GEN_WRAP_LIGHTING | SHADER_GEN_EYE_DOT_NORMAL;
    const u32 fvf   = GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | GR_FVF_TEXCOORDS(1);
    const std::vector<u32> transforms(5, TEXGEN_MATRIX3);
    const Generated        g = Generate(flags, fvf | GR_FVF_GROUP, transforms, 4);
    // Becomes one past the highest ordinary register: each range word yields first + count, so a
    // range c49-c51 counts as 52. The palette is left out because it starts at c53 whatever else
    // the key uses.
    u32             highest = 0;
    for (size_t i = 0; i + 1 < g.constList.size(); i += 2)
        if (g.constList[i] != SHADER_CONST_BONES)
            highest = std::max(highest, (g.constList[i + 1] & 0xFFFF) + (g.constList[i + 1] >> 16));
    // Guards the premise of the test. With exactly 52 registers taken, two literals placed next
    // would be c52 and c53, and the second would overwrite the first palette row. If the generator
    // ever needs fewer constants for this key, the flags must be made heavier again.
    ASSERT_EQ(highest, 52u) << "the key must crowd the ordinary constants";
    ASSERT_EQ(g.tokens[1], 81u) << "def right after the version";
    // The token after def is its destination, whose low 11 bits are the register number. Four
    // bones take 4 * 3 = 12 registers from c53, so the first free one is c65.
    EXPECT_EQ(g.tokens[2] & 0x7FF, 53u + 12u) << "first literal register behind c53-c64";
    // Without a palette the same literals sit right after the ordinary constants.
    const Generated plain = Generate(flags, fvf, std::vector<u32>(4, TEXGEN_MATRIX3));
    ASSERT_EQ(plain.tokens[1], 81u);
    EXPECT_LT(plain.tokens[2] & 0x7FF, 53u);
}

TEST(ShaderGen, UnservedTexGenWordsLogAndWriteZeros) {
    // Each of the three words lacks a source for its own reason: no eye vector exists for object
    // space, 14 names no vector, and word 0 asks for a coordinate set that a position-only format
    // does not carry.
    const Generated g = Generate(0x80, GR_FVF_POSITION, {8 /* eye, object space */, 14, 0});
    // Three outputs, all zeros: mov oT0.xy .. oT2.xy of one literal.
    std::string disassembly = ShaderMojoGlsles(g.tokens);
    EXPECT_FALSE(disassembly.empty());
    // A mov is the token 1, and bits 28-30 of the destination token after it give the register
    // type, 6 for texture coordinate outputs. The loop stops one token early because it always
    // looks at the next one.
    u32 movs = 0;
    for (size_t i = 0; i + 1 < g.tokens.size(); ++i)
        if (g.tokens[i] == 1 && ((g.tokens[i + 1] >> 28) & 7) == 6)
            ++movs;
    EXPECT_EQ(movs, 3u);
}

namespace {

// Shared by the log sink and the test below. The sink is registered as a plain function and can
// capture nothing, so its count has to live at namespace scope and be reset before each generated
// key.
u32  s_errorLines = 0;
// Adds 1 for an error and 0 for any other severity, so warnings or notes logged during generation
// do not disturb the expected counts.
void CountErrors(u32 severity, const char16_t*) {
    s_errorLines += severity == LOG_ERROR;
}

}  // namespace

// A key needing more constant registers than c0-c52 drops omni lights from the last, then
// directional lights down to one: the shader is the one of the first smaller key that fits, and
// one error line says so. A palette that fits no shader at all leaves the stream empty.
TEST(ShaderGen, KeysBeyondTheConstantRegistersDropLightsInAFixedOrder) {
    // Haze bits left at zero select linear fog, which itself takes registers: the fog constant and
    // the three world-view rows are the 1 and 3 near the end of the sum in the first case.
    const u32 lit = SHADER_GEN_DIFFUSE;  // linear fog
    const u32 fvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1);
    const std::vector<u32> five(5, TEXGEN_MATRIX2), eight(8, TEXGEN_MATRIX3);
    struct Case {
        u32              flags, fvf, bones;
        std::vector<u32> texGen;
        u32              fitsAs;  // flags of the generated shader; ~0u: none fits
        const char*      why;
    };
    // An omni light takes two registers, position and diffuse, so dropping one frees two. With
    // eight transforms 64 - 6 * 2 = 52 fits where 64 - 5 * 2 = 54 does not. A transform costs
    // three registers with either matrix flag. In the wrapping case 3 * 0x60000000 is 0x120000000,
    // of which 32 bits keep 0x20000000.
    const Case cases[] = {
        // 4 + 1 + 3 + 14 + 14 + 1 + 3 + 15 = 55 registers; one omni light fewer is 53.
        {lit | 7 | 7 << 3, fvf, 0, five, lit | 7 | 6 << 3, "seven and seven lights, five transforms"},
        // 64 registers with eight transforms: six omni lights go.
        {lit | 7 | 7 << 3, fvf, 0, eight, lit | 7 | 1 << 3, "eight transforms"},
        // Directional lights go once the omni lights are gone (a fitting key is left alone).
        {lit | 7, fvf, 0, eight, lit | 7, "fits"},
        // Grouped vertices read their world rows from the palette: 52 registers, literals behind it.
        {lit | 7 | 7 << 3, fvf | GR_FVF_GROUP, 100, five, lit | 7 | 7 << 3, "with a palette that fits"},
        {lit | 1, fvf | GR_FVF_GROUP, 200, {}, ~0u, "a palette of 600 registers"},
        {lit | 1, fvf | GR_FVF_GROUP, 0x60000000u, {}, ~0u, "a palette whose size wraps 32 bits"},
        {3 << 6, fvf, 0, {}, ~0u, "no such fog mode"},
    };
    // Registered once around the whole loop and removed after it, so the count covers the
    // generator calls of all cases. It is asserted because without the sink every count would stay
    // at 0.
    ASSERT_TRUE(LogSinkRegister(CountErrors));
    for (const Case& c : cases) {
        s_errorLines      = 0;
        const Generated g = Generate(c.flags, c.fvf, c.texGen, c.bones);
        // Taken before the second Generate call below, which runs with the sink still registered
        // and would add its own error lines to the count.
        const u32       logged = s_errorLines;
        // A key that fits no shader must leave both lists empty, not a stream without bindings or
        // the reverse, and must say so exactly once.
        if (c.fitsAs == ~0u) {
            EXPECT_TRUE(g.tokens.empty()) << c.why;
            EXPECT_TRUE(g.constList.empty()) << c.why;
            EXPECT_EQ(logged, 1u) << c.why;
            continue;
        }
        // The reduced shader has to be identical to the one the smaller key generates directly,
        // tokens and bindings alike. When fitsAs equals flags, this only shows that the key
        // generates the same stream twice, and the log count shows that nothing was dropped.
        const Generated expected = Generate(c.fitsAs, c.fvf, c.texGen, c.bones);
        EXPECT_EQ(g.tokens, expected.tokens) << c.why;
        EXPECT_EQ(g.constList, expected.constList) << c.why;
        // One line is expected however many lights go: the case that loses six omni lights logs as
        // often as the one that loses a single light.
        EXPECT_EQ(logged, c.fitsAs == c.flags ? 0u : 1u) << c.why;
        ASSERT_FALSE(g.tokens.empty()) << c.why;
    }
    LogSinkUnregister(CountErrors);
}

// glslangValidator takes no GL_EXT_clip_cull_distance: the texts end with the plane distance in
// v_fog.y.
class ShaderGenMesa : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        GlslSetClipDistance(false);
    }
};

namespace {

// Gives lower-case digits without a prefix; callers add the 0x. A 32-bit value needs at most eight
// digits, so the 16 characters always suffice.
std::string Hex(u32 value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%x", value);
    return text;
}

// Translates a generated stream as the GL shader cache does (each range named by its built-in
// constant) and checks the GLSL ES text on Mesa and, when present, in glslangValidator.
void ExpectTranslatesAndCompiles(const Generated& g, u32 fvf, GlslangBatch* glslang, const std::string& key) {
    // Parallel to ranges: entry i of both describes one constant. The translator input only points
    // into these vectors and into the token vector, so all of them have to stay alive and
    // unchanged until GlslTranslate returns.
    std::vector<const char*> names;
    std::vector<u32>         ranges;
    for (size_t i = 0; i + 1 < g.constList.size(); i += 2) {
        names.push_back(GlShaderConstName(g.constList[i]));
        // An id without a name would hand the translator a null string, so the helper stops here
        // and names the key.
        ASSERT_NE(names.back(), nullptr) << key;
        ranges.push_back(g.constList[i + 1]);
    }
    GlslTranslateInput input;
    input.tokens     = g.tokens.data();
    input.tokenCount = (u32)g.tokens.size();
    input.rangeCount = (u32)names.size();
    input.rangeNames = names.data();
    input.rangeWords = ranges.data();
    input.fvf        = fvf;
    u32         type   = 0;
    std::string text;
    const char* reason = nullptr;
    ASSERT_TRUE(GlslTranslate(input, &type, &text, &reason)) << key << ": " << (reason ? reason : "");
    EXPECT_EQ(type, GLSL_VERTEX_SHADER);
    // A zero result means that the compile failed. The delete below needs no check, since GL
    // ignores shader name 0.
    const u32 shader = GlslCompileSource(type, (u32)text.size(), text.c_str());
    EXPECT_NE(shader, 0u) << key << "\n" << text;
    glDeleteShader(shader);
    // Only queues the text. Verdicts are read through Failures() once the sweep is over, which is
    // why the key travels along as a label. A null pointer means the validator is not installed.
    if (glslang)
        glslang->Add(text, false, key);
}

}  // namespace

TEST_F(ShaderGenMesa, EveryKeyOfTheSweepTranslatesAndCompiles) {
    const u32 formats[] = {GR_FVF_POSITION,
                           GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(2),
                           GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1),
                           GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | GR_FVF_TEXCOORDS(8),
                           GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT |
                               GR_FVF_TEXCOORDS(3)};
    // The low six bits are light counts, three bits directional and three omni, so 0x3F asks for
    // seven of each. Masking out 0x0C0 clears the haze field of 0x37F and leaves 0x33F. The
    // combined value 3 in that field must stay out of this list, because such a key generates no
    // shader.
    const u32 flagSets[] = {0x000, 0x109, 0x180 | 0x12, 0x37F & ~0x0C0, 0x200 | 0x41 | 0x400, 0x1B00 | 0x1F,
                            0x100 | 0x3F, 0x300 | 0x0B | 0x800};
    // The order matters: the skip in the loop below goes by index. Lists 0 to 2 use only
    // coordinate sets, the empty word and the depth, which every format can take. From list 3 on
    // the words name generated vectors, and the loop appends 20 more such lists, one for each
    // vector and space.
    std::vector<std::vector<u32>> texGens = {{}, {0, 1}, {TEXGEN_NONE, 13}, {0x2000 | 0x00B, 0x400 | 0x038}};
    for (u32 coord = 8; coord <= 12; ++coord)
        for (u32 space = 0; space < 4; ++space)
            texGens.push_back({coord | space << 4, (coord | space << 4) | TEXGEN_REFLECT | TEXGEN_MATRIX3,
                               (coord | space << 4) | TEXGEN_TO_COLOR | TEXGEN_COLOR_SWAP,
                               (coord | space << 4) | TEXGEN_SCALE_BIAS | TEXGEN_MATRIX2 | TEXGEN_XYZW});
    GlslangBatch batch;
    GlslangBatch* glslang = GlslangPresent() ? &batch : nullptr;
    if (!glslang)
        printf("glslangValidator is not installed (%s): the sweep compiles on Mesa only\n", VY_GLSLANG);
    u32 keys = 0;
    for (u32 fvf : formats)
        for (u32 flags : flagSets)
            for (size_t list = 0; list < texGens.size(); ++list) {
                // Generated vectors read the normal and the tangent frame: formats that carry them.
                const std::vector<u32>& texGen = texGens[list];
                // True when the format carries a whole tangent basis, either packed as a tangent
                // frame or as separate normal, tangent and bitangent. Two of the five formats do.
                // All three separate bits have to be present, so the mask is compared with the
                // full set and not merely tested for nonzero.
                const bool frame = (fvf & GR_FVF_TANGENT_FRAME) ||
                                   (fvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)) ==
                                       (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT);
                // With this skip the nested loops cover 5 * 8 * 3 = 120 keys for all formats plus
                // 2 * 8 * 21 = 336 for the two with a basis, 456 in all.
                if (list >= 3 && !frame)
                    continue;
                // The bone count 8 is passed for every format. For the grouped one it means a
                // palette of 24 registers, c53 to c76.
                const Generated g = Generate(flags, fvf, texGen, 8);
                ExpectTranslatesAndCompiles(g, fvf, glslang,
                                            "flags 0x" + Hex(flags) + " fvf 0x" + Hex(fvf) + " texGen 0x" +
                                                Hex(texGen.empty() ? 0 : texGen[0]));
                // MojoShader's disassembler reads every stream without error.
                const MOJOSHADER_parseData* d3d =
                    MOJOSHADER_parse(MOJOSHADER_PROFILE_D3D, "main", (const unsigned char*)g.tokens.data(),
                                     (unsigned)(g.tokens.size() * 4), nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr);
                // The error array is read only when the count is nonzero, since MojoShader has no
                // array to offer otherwise. The message belongs to the parse data, so the free has
                // to come after it.
                EXPECT_EQ(d3d->error_count, 0) << (d3d->error_count ? d3d->errors[0].error : "");
                MOJOSHADER_freeParseData(d3d);
                ++keys;
            }
    // Every light count of both kinds, with diffuse lighting, under each hazeMode.
    for (u32 haze = 0; haze < 3; ++haze)
        for (u32 dir = 0; dir <= SHADER_GEN_MAX_LIGHTS; ++dir)
            for (u32 omni = 0; omni <= SHADER_GEN_MAX_LIGHTS; ++omni) {
                // Includes the corner with the most lights of both kinds and the one with none at
                // all. The single word {0} takes the format's only coordinate set, so a texture
                // output is present in every key.
                const u32       flags = SHADER_GEN_DIFFUSE | haze << SHADER_GEN_HAZE_SHIFT |
                                  omni << SHADER_GEN_OMNI_LIGHTS_SHIFT | dir;
                const u32       fvf   = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1);
                const Generated g     = Generate(flags, fvf, {0});
                ExpectTranslatesAndCompiles(g, fvf, glslang, "flags 0x" + Hex(flags));
                ++keys;
            }
    printf("vertex-shader keys generated and compiled: %u\n", keys);
    // The place where queued texts turn into test failures, one for each rejected key with the
    // validator's log. The count shows how many texts were covered.
    if (glslang) {
        for (const auto& [key, log] : glslang->Failures())
            ADD_FAILURE() << "glslangValidator rejects " << key << "\n" << log;
        printf("GLSL texts glslangValidator checked: %zu\n", glslang->Count());
    }
}

namespace {

struct V3 {
    float x, y, z;
};
V3    operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3    operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3    operator*(float s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Divides by the length, so the vector must not be zero; a zero vector would give components that
// are not numbers and fail every later comparison.
V3    Unit(V3 a) { return (1.0f / std::sqrt(Dot(a, a))) * a; }

// A 3 x 4 matrix of rows (p' = M (p, 1)), as the generated code reads its constants.
struct M34 {
    // Stored row by row without gaps, so &r[0][0] can be uploaded directly as three vec4 uniforms.
    // Point adds column 3, the translation; Vector leaves it out, as directions need.
    float r[3][4];
    V3    Point(V3 p) const { return {Dot(Row(0), p) + r[0][3], Dot(Row(1), p) + r[1][3], Dot(Row(2), p) + r[2][3]}; }
    V3    Vector(V3 v) const { return {Dot(Row(0), v), Dot(Row(1), v), Dot(Row(2), v)}; }
    V3    Row(int i) const { return {r[i][0], r[i][1], r[i][2]}; }
};
// Both matrices have an implied fourth row 0, 0, 0, 1. That is why the translation of a is added
// in column 3 only, on top of its rotation of the translation of b. Times(view, world) thus
// applies world first.
M34 Times(const M34& a, const M34& b) {  // a after b
    M34 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            m.r[i][j] = a.r[i][0] * b.r[0][j] + a.r[i][1] * b.r[1][j] + a.r[i][2] * b.r[2][j] + (j == 3 ? a.r[i][3] : 0);
    return m;
}
// Turns about the axis by the right-hand rule, then moves by offset. The axis may have any length
// but zero, as it is normalized first. A quarter turn about z has the rows (0, -1, 0) and (1, 0,
// 0), so the point (1, 0, 0) goes to (0, 1, 0).
M34 Rotation(float angle, V3 axis, V3 offset) {
    const V3    n = Unit(axis);
    const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    return {{{t * n.x * n.x + c, t * n.x * n.y - s * n.z, t * n.x * n.z + s * n.y, offset.x},
             {t * n.x * n.y + s * n.z, t * n.y * n.y + c, t * n.y * n.z - s * n.x, offset.y},
             {t * n.x * n.z - s * n.y, t * n.y * n.z + s * n.x, t * n.z * n.z + c, offset.z}}};
}

}  // namespace

// Texture-coordinate and colour outputs of generated shaders run on Mesa (captured by transform
// feedback from single points) against a CPU evaluation of the same words: eye, half-angle and
// light vectors, normals and positions in their spaces, the reflection, the sphere map and the
// colour outputs.
TEST_F(ShaderGenMesa, TexGenOutputsMatchACpuEvaluationOfTheirWords) {
    constexpr u32 WORLD = 3 << TEXGEN_SPACE_SHIFT, VIEW = 2 << TEXGEN_SPACE_SHIFT;
    const u32     fvf    = GR_FVF_POSITION | GR_FVF_NORMAL;
    const u32     flags  = 2 << SHADER_GEN_HAZE_SHIFT;  // no fog, no lighting
    const M34     world  = Rotation(0.7f, {1, 2, 3}, {0.1f, -0.2f, 0.3f});
    const M34     view   = Rotation(-1.1f, {0, 1, 1}, {0.2f, 0.1f, -0.4f});
    const M34     worldView = Times(view, world);
    // The light direction is the way the light travels, so the vector towards the light is its
    // negative. The expected values of the half angle and light words depend on that sign.
    const V3      camera{0.5f, -0.3f, 2.0f}, lightDir = Unit({0.3f, -0.8f, 0.5f});
    struct Out {
        const char* what;
        u32         word;
        bool        colour;
        V3 (*want)(V3 p, V3 n, const M34& w, const M34& wv, V3 cam, V3 light);
    };
    // Position in this table is the link between word, captured varying and expected value. The
    // seven texture words come first and the two colour words last, matching the list of varyings
    // further down. The expectations are plain function pointers, so the lambdas capture nothing
    // and receive the whole scene as arguments.
    const Out outs[] = {
        {"eye, world", 8 | WORLD | TEXGEN_XYZ, false,
         [](V3 p, V3, const M34& w, const M34&, V3 cam, V3) { return Unit(cam - w.Point(p)); }},
        {"half angle, world", 9 | WORLD, false,
         [](V3 p, V3, const M34& w, const M34&, V3 cam, V3 light) { return Unit(Unit(cam - w.Point(p)) - light); }},
        {"light, world", 10 | WORLD, false, [](V3, V3, const M34&, const M34&, V3, V3 light) { return -1.0f * light; }},
        {"normal, view", 11 | VIEW | TEXGEN_XYZ, false,
         [](V3, V3 n, const M34&, const M34& wv, V3, V3) { return Unit(wv.Vector(n)); }},
        {"position, world", 12 | WORLD | TEXGEN_XYZ, false,
         [](V3 p, V3, const M34& w, const M34&, V3, V3) { return w.Point(p); }},
        {"eye reflected about the world normal", 8 | WORLD | TEXGEN_XYZ | TEXGEN_REFLECT, false,
         [](V3 p, V3 n, const M34& w, const M34&, V3 cam, V3) {
             const V3 e = Unit(cam - w.Point(p)), nw = Unit(w.Vector(n));
             return 2 * Dot(e, nw) * nw - e;
         }},
        {"sphere map of the view normal", 11 | VIEW | TEXGEN_SCALE_BIAS, false,
         [](V3, V3 n, const M34&, const M34& wv, V3, V3) {
             const V3 nv = Unit(wv.Vector(n));
             return V3{0.5f * nv.x + 0.5f, 0.5f - 0.5f * nv.y, 0};
         }},
        {"world normal as colour", 11 | WORLD | TEXGEN_TO_COLOR, true,
         [](V3, V3 n, const M34& w, const M34&, V3, V3) { return 0.5f * Unit(w.Vector(n)) + V3{0.5f, 0.5f, 0.5f}; }},
        {"world position as colour, w y z x", 12 | WORLD | TEXGEN_TO_COLOR | TEXGEN_COLOR_SWAP, true,
         [](V3 p, V3, const M34& w, const M34&, V3, V3) {
             const V3 pw = w.Point(p);
             return V3{1.0f, 0.5f * pw.y + 0.5f, 0.5f * pw.z + 0.5f};  // w of a position is 1
         }},
    };
    std::vector<u32> words;
    for (const Out& out : outs)
        words.push_back(out.word);
    const Generated g = Generate(flags, fvf, words);
    ASSERT_FALSE(g.tokens.empty());

    // The constants the stream lists, by name, rows one after another.
    std::vector<const char*> names;
    std::vector<u32>         ranges;
    for (size_t i = 0; i + 1 < g.constList.size(); i += 2) {
        names.push_back(GlShaderConstName(g.constList[i]));
        ranges.push_back(g.constList[i + 1]);
    }
    GlslTranslateInput input;
    input.tokens     = g.tokens.data();
    input.tokenCount = (u32)g.tokens.size();
    input.rangeCount = (u32)names.size();
    input.rangeNames = names.data();
    input.rangeWords = ranges.data();
    input.fvf        = fvf;
    u32         type = 0;
    std::string text;
    ASSERT_TRUE(GlslTranslate(input, &type, &text));
    const u32 vs = GlslCompileSource(GLSL_VERTEX_SHADER, (u32)text.size(), text.c_str());
    // A GLSL ES 3.00 program needs a fragment shader to link, even though rasterization is
    // discarded and this one never runs. sizeof counts the closing null character, hence the - 1
    // in the length.
    static const char FS[] = "#version 300 es\nprecision highp float;\nout vec4 c;\nvoid main () { c = vec4(1.0); }\n";
    const u32 fs = GlslCompileSource(GLSL_FRAGMENT_SHADER, sizeof FS - 1, FS);
    ASSERT_NE(vs, 0u) << text;
    ASSERT_NE(fs, 0u);
    const char* varyings[] = {"v_texcoord0", "v_texcoord1", "v_texcoord2", "v_texcoord3", "v_texcoord4",
                              "v_texcoord5", "v_texcoord6", "v_output0",   "v_output1"};
    // Keeps the two tables the same length, because both are walked with one index and the buffer
    // is sized from this one.
    static_assert(std::size(varyings) == std::size(outs));
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Must come before glLinkProgram, since the captured set is fixed at link time. Interleaved
    // capture writes the varyings back to back in this order, four floats each, so output i starts
    // at float 4 * i.
    glTransformFeedbackVaryings(program, (GLsizei)std::size(varyings), varyings, GL_INTERLEAVED_ATTRIBS);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_TRUE(linked) << text;
    glUseProgram(program);
    // Uploads rows as vec4 values to the program in use, so glUseProgram has to come first. A
    // constant that the shader does not read has no location and is skipped, which lets the caller
    // offer every matrix it has.
    auto rows = [&](const char* name, const float* values, u32 count) {
        const GLint location = glGetUniformLocation(program, name);
        if (location >= 0)
            glUniform4fv(location, (GLsizei)count, values);
    };
    rows("grWorld", &world.r[0][0], 3);
    rows("grWorldView", &worldView.r[0][0], 3);
    rows("grView", &view.r[0][0], 3);
    // Stands in for the projection because none of the compared outputs depends on the clip
    // position.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    rows("grWorldViewProj", identity, 4);
    const float cam[4] = {camera.x, camera.y, camera.z, 1}, light[4] = {lightDir.x, lightDir.y, lightDir.z, 0};
    rows("grCameraPosition", cam, 1);
    rows("grLightDirDir0", light, 1);

    GLuint vao = 0, buffer = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, buffer);
    // Room for a single point: nine outputs of 16 bytes, 144 in all. Every
    // glBeginTransformFeedback starts again at offset 0, so each vertex overwrites the results of
    // the one before.
    glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, sizeof(float) * 4 * std::size(varyings), nullptr, GL_DYNAMIC_READ);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer);
    glEnable(GL_RASTERIZER_DISCARD);
    // Pairs of position and normal. The normals need not have unit length, since the shader
    // normalizes them. The positions are small enough that their world coordinates stay within
    // -1..1, so the remapping to a colour, 0.5 * x + 0.5, never reaches the clamp.
    const V3 points[][2] = {{{0.2f, -0.1f, 0.3f}, {0, 0, 1}}, {{-0.4f, 0.25f, 0.1f}, {0.6f, 0.0f, 0.8f}},
                            {{0.05f, 0.3f, -0.2f}, {-0.3f, 0.9f, 0.1f}}};
    for (const auto& [p, n] : points) {
        // No vertex arrays are enabled, so the draw takes these current attribute values for its
        // one point. The w of 1 makes the position pick up translations, while the normal's 0 does
        // not.
        glVertexAttrib4f(GlslAttribLocation(fvf, GR_FVF_POSITION), p.x, p.y, p.z, 1);
        glVertexAttrib4f(GlslAttribLocation(fvf, GR_FVF_NORMAL), n.x, n.y, n.z, 0);
        glBeginTransformFeedback(GL_POINTS);
        glDrawArrays(GL_POINTS, 0, 1);
        glEndTransformFeedback();
        const auto* got = static_cast<const float*>(
            glMapBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, sizeof(float) * 4 * std::size(varyings), GL_MAP_READ_BIT));
        ASSERT_NE(got, nullptr);
        for (size_t i = 0; i < std::size(outs); ++i) {
            const V3    want   = outs[i].want(p, n, world, worldView, camera, lightDir);
            const float* value = got + 4 * i;
            // The sphere map writes only x and y, which leaves z of the captured output undefined.
            // The other words in the table define at least three components.
            const bool  twoD   = outs[i].word & TEXGEN_SCALE_BIAS;
            EXPECT_NEAR(value[0], want.x, 2e-3f) << outs[i].what << " x at " << p.x;
            EXPECT_NEAR(value[1], want.y, 2e-3f) << outs[i].what << " y at " << p.x;
            if (!twoD) {
                EXPECT_NEAR(value[2], want.z, 2e-3f) << outs[i].what << " z at " << p.x;
            }
        }
        // The buffer has to be unmapped before the next pass, because GL refuses to capture into a
        // mapped buffer.
        glUnmapBuffer(GL_TRANSFORM_FEEDBACK_BUFFER);
    }
    glDisable(GL_RASTERIZER_DISCARD);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

namespace {

// ---- A CPU evaluation of texGen words --------------------------------------------------------------
// Written from the words' meanings: each source vector in its space, the reflection about the
// normal of that space, the sphere map, the word's texture transform and the output it goes to.
// Components the words leave undefined are not compared (`known`).
struct V4 {
    float c[4]  = {0, 0, 0, 0};
    u32   known = 0;  // bit k: component k is defined
};
// Wraps a vector with its w and marks which components may be compared: 15 stands for all four, 7
// for xyz and 3 for xy.
V4 Vec(V3 v, float w, u32 known = 15) {
    return {{v.x, v.y, v.z, w}, known};
}
V3 Xyz(const V4& v) {
    return {v.c[0], v.c[1], v.c[2]};
}
// The normalize step: xyz scaled to length 1, w = 1 / the length before.
V4 Normalized(V3 v) {
    // The former length is worth keeping because words with four components pass this w on to the
    // output. The input must not be zero.
    const float inverse = 1.0f / std::sqrt(Dot(v, v));
    return Vec(inverse * v, inverse);
}

// Two projections are kept because the two vertex kinds reach clip space by different routes:
// plain vertices go through worldViewProj in one step, grouped ones through their bone and then
// viewProj. They agree only if both are built from the same view and projection.
struct TexGenScene {
    M34              world, worldView, view;
    float            worldViewProj[4][4], viewProj[4][4];
    std::vector<M34> bones;
    M34              texTrans[8];
    V3               camera, lightDir;  // grLightDirDir0: the direction the light travels
    // The lights of the lighting keys (directional light 0's direction is lightDir).
    float ambient[4];
    float dirDirs[7][4], dirDiffuse[7][4];
    float ptPos[7][4], ptDiffuse[7][4];  // w: intensity factor; range
};
// One vertex as the shader's inputs see it: v0, v2 normal, v3 tangent, v4 binormal (the tangent
// frame's still in 0..1), the coordinate sets and the bone of a grouped vertex.
struct TexGenVertex {
    V3    p, n, t, b;
    float sets[2][4];
    u32   bone;
    float colour[4] = {0.2f, 0.4f, 0.6f, 0.8f};  // v5
};

class TexGenCpu {
public:
    // Holds references to the scene and the vertex, so both must outlive the evaluator. A grouped
    // vertex takes its bone's rows wherever a plain one takes the world matrix, and its bone index
    // must lie inside scene.bones.
    TexGenCpu(const TexGenScene& scene, u32 fvf, const TexGenVertex& vertex)
        : m_s(scene), m_fvf(fvf), m_v(vertex), m_grouped((fvf & 3) == 3),
          m_rows(m_grouped ? scene.bones[vertex.bone] : scene.world) {
        m_frame = fvf & GR_FVF_TANGENT_FRAME;
        // Undoes the 0..1 storage of a tangent frame: 0.5 becomes 0 and 1 becomes 1. Plain inputs
        // pass unchanged.
        auto input = [&](V3 v) { return m_frame ? 2.0f * v - V3{1, 1, 1} : v; };
        m_n = input(vertex.n), m_t = input(vertex.t), m_b = input(vertex.b);
    }

    // The value written to the output of word i, and whether that output is a colour.
    V4 Output(u32 i, u32 word, bool* colour) const {
        *colour = word != TEXGEN_NONE && (word & TEXGEN_TO_COLOR);
        // Tested before anything is decoded, so the bits of this marker are never taken for a
        // coordinate index, a space or flags.
        if (word == TEXGEN_NONE)
            return Vec({0, 0, 0}, 0, 3);
        // Bits 0-3 select the source and bits 4-7 its space. The word 0x038 is source 8, the eye
        // vector, in space 3, world. The steps that follow run in a fixed order: source,
        // reflection, sphere map, matrix, colour. Each one works on the result of the last, so
        // they cannot be swapped.
        const u32 coordIndex = word & 15, space = (word >> 4) & 15;
        bool      three      = word & TEXGEN_XYZ;
        V4        v;
        if (coordIndex < 8) {
            if (coordIndex >= GR_FVF_TEXCOORD_COUNT(m_fvf))
                return Vec({0, 0, 0}, 0, *colour ? 15 : 3);  // zeros (a colour gets them unscaled)
            // Vertices here carry two coordinate sets, so a format used with this evaluator may
            // declare no more than two.
            const float* set = m_v.sets[coordIndex];
            v                = {{set[0], set[1], set[2], set[3]}, 15};
        } else if (coordIndex == 13) {
            const V4 clip = Clip();
            v             = {{clip.c[2] / clip.c[3], 1.0f / clip.c[3], 0, 0}, 3};
        } else {
            // Some computed vectors write three components even when the word does not ask for
            // them; for those Computed sets three to true.
            v = Computed(coordIndex, space, &three);
        }
        if (word & TEXGEN_REFLECT) {
            // Mirrors the vector about the normal of the same space. With e = (0, 0.6, 0.8) and n
            // = (0, 0, 1), d is 0.8 and the result is (0, -0.6, 0.8) with w = -1.6. If any xyz
            // component of either input is undefined, nothing of the result can be compared.
            const V4    normal = SpaceNormal(space);
            const V3    n = Xyz(normal), e = Xyz(v);
            const float d = Dot(e, n);
            v             = Vec(2 * d * n - e, -2 * d, (v.known & 7) == 7 && (normal.known & 7) == 7 ? 15 : 0);
        }
        if (word & TEXGEN_SCALE_BIAS) {
            // Maps -1..1 to texture coordinates with the vertical axis flipped: the normal (0, 1,
            // 0) lands on (0.5, 0). Clearing three keeps later steps from expecting a third
            // component.
            v     = {{0.5f * v.c[0] + 0.5f, 0.5f - 0.5f * v.c[1], 0, 0}, v.known & 3};
            three = false;
        }
        if (word & (TEXGEN_MATRIX2 | TEXGEN_MATRIX3)) {
            // The fourth component is 1, so the last column acts as an offset. A two-component
            // transform also sets z to 1, which makes column 2 a second offset: the set (0.1, 0.2)
            // is multiplied as (0.1, 0.2, 1, 1).
            float p[4] = {v.c[0], v.c[1], v.c[2], 1};
            u32   pk   = v.known | 8;
            if (word & TEXGEN_MATRIX2) {
                p[2] = 1, pk |= 4;
                three = false;
            }
            // Chosen by the position of the word, not by its coordinate index. A word with a
            // matrix flag must therefore be one of the first eight.
            const M34& m   = m_s.texTrans[i];
            auto       row = [&](int r) { return m.r[r][0] * p[0] + m.r[r][1] * p[1] + m.r[r][2] * p[2] + m.r[r][3] * p[3]; };
            // Every row mixes all four inputs, so one undefined input makes the whole result
            // undefined.
            const bool all = (pk & 15) == 15;
            V4         q{{row(0), row(1), 0, 0}, all ? 3u : 0u};
            if (three || (word & TEXGEN_XYZW)) {
                // The third row is expected in z and in w alike, so a projective lookup divides by
                // the same value whichever of the two it uses.
                q.c[2] = q.c[3] = row(2);
                q.known |= all ? 12 : 0;
            }
            v = q;
        }
        if (*colour) {
            V4 out;
            // The swapped order takes w, y, z, x. The known bits travel with their components, so
            // a colour whose red comes from an undefined w is not compared there. A component of
            // -0.4 becomes 0.3.
            const int order[4] = {3, 1, 2, 0};
            for (int k = 0; k < 4; ++k) {
                const int from = (word & TEXGEN_COLOR_SWAP) ? order[k] : k;
                out.c[k]       = std::clamp(v.c[from] * 0.5f + 0.5f, 0.0f, 1.0f);  // colour outputs clamp
                out.known |= ((v.known >> from) & 1) << k;
            }
            return out;
        }
        // Drops components that the output's write mask leaves out: four with the XYZW flag, three
        // for vectors that write three, otherwise two.
        v.known &= (word & TEXGEN_XYZW) ? 15 : three ? 7 : 3;
        return v;
    }

    // The colour outputs of the lighting flags, before they are clamped: oD0, oD1.
    void Lighting(u32 flags, V4* d0, V4* d1) const {
        const bool diffuse = flags & SHADER_GEN_DIFFUSE, dual = flags & SHADER_GEN_DUAL_LIGHTING;
        // Vertex colours replace lighting altogether: both outputs get the same colour, and
        // neither ambient light nor half scale touches it.
        if (m_fvf & GR_FVF_DIFFUSE) {
            *d0 = *d1 = {{m_v.colour[0], m_v.colour[1], m_v.colour[2], m_v.colour[3]}, 15};
            return;
        }
        if (!(m_fvf & (GR_FVF_NORMAL | GR_FVF_TANGENT_FRAME))) {
            *d0 = *d1 = Vec({1, 1, 1}, 1);
            return;
        }
        // Two sums are kept. Without dual lighting everything goes to acc. With it, acc takes
        // directional light 0 alone, while the ambient colour and all other lights go to accDual.
        float acc[4] = {}, accDual[4] = {};
        std::memcpy(dual ? accDual : acc, m_s.ambient, sizeof acc);
        const V3    n            = Xyz(NormalWorld());
        const bool  eyeDot       = flags & SHADER_GEN_EYE_DOT_NORMAL;
        const float eyeDotNormal = Dot(Xyz(EyeDirWorld()), n);
        const u32   dirs = flags & 7, omnis = (flags >> 3) & 7;
        // Without the diffuse flag light 0 is left out and the loop starts at the second light, as
        // the dual key without diffuse in the worked programs shows.
        for (u32 i = diffuse ? 0 : 1; i < dirs; ++i) {
            const float* d = m_s.dirDirs[i];
            float        t = -(n.x * d[0] + n.y * d[1] + n.z * d[2]);
            if (flags & SHADER_GEN_WRAP_LIGHTING) {
                // Wrapped lighting lets light reach past the edge: t = 1 stays 1, t = 0 gives 0.25
                // and only t = -1 gives 0. Omni lights have no such step.
                t = t * 0.5f + 0.5f;
                t = t * t;
            }
            // With eye-dot-normal the clamp at 0 is replaced by a product, which may be negative
            // and then takes light away from the sum.
            t         = eyeDot ? t * eyeDotNormal : std::max(t, 0.0f);
            float* to = dual && i != 0 ? accDual : acc;
            for (int k = 0; k < 4; ++k)
                to[k] += t * m_s.dirDiffuse[i][k];
        }
        for (u32 j = 0; j < omnis; ++j) {
            const float* pos      = m_s.ptPos[j];
            const V3     l        = V3{pos[0], pos[1], pos[2]} - Xyz(PosWorld());
            const float  distance = std::sqrt(Dot(l, l));
            float        t        = Dot(n, (1.0f / distance) * l);
            t                     = eyeDot ? t * eyeDotNormal : std::max(t, 0.0f);
            // Intensity falls off with the distance and stops at the range: with t = 1, a distance
            // of 2 and a factor of 0.6 the light adds 0.3 of its colour. The comparison is strict,
            // so a vertex exactly at the range gets nothing.
            t                     = t / distance * pos[3] * (distance < m_s.ptDiffuse[j][3] ? 1.0f : 0.0f);
            float* to             = dual ? accDual : acc;
            for (int k = 0; k < 4; ++k)
                to[k] += t * m_s.ptDiffuse[j][k];
        }
        // Applied once to the finished sums, after the secondary sum has darkened the primary one.
        const float scale = (flags & SHADER_GEN_HALF_COLOR) ? 0.5f : 1.0f;
        if (dual) {
            // The negative part of the secondary sum darkens the primary colour.
            for (int k = 0; k < 4; ++k)
                d0->c[k] = (dirs + omnis == 1 ? acc[k] : acc[k] + std::min(accDual[k], 0.0f)) * scale;
            // Without the diffuse flag the first output is never written, so nothing of it counts
            // as defined. When it is written, w is a real sum of the lights' w components and not
            // a constant 1. With just one light in the key the darkening is skipped as well.
            d0->known = diffuse ? 15 : 0;
            *d1       = Vec(scale * V3{accDual[0], accDual[1], accDual[2]}, 1);
        } else {
            *d0 = Vec(scale * V3{acc[0], acc[1], acc[2]}, 1);
            *d1 = {};
        }
    }

private:
    // Rows applied as m4x3 and m3x3 apply them: a dot product with each row.
    V4 PosWorld() const { return Vec(m_rows.Point(m_v.p), 1); }
    // A grouped vertex goes through its bone and then the view matrix, since worldView knows only
    // the scene's single world matrix.
    V4 PosView() const {
        return Vec(m_grouped ? m_s.view.Point(Xyz(PosWorld())) : m_s.worldView.Point(m_v.p), 1);
    }
    // The projection has four rows, unlike the 3 x 4 matrices, so the dot products are written out
    // here. The depth word divides by the resulting w, which must not be 0.
    V4 Clip() const {
        const float(*rows)[4] = m_grouped ? m_s.viewProj : m_s.worldViewProj;
        const V3 p            = m_grouped ? Xyz(PosWorld()) : m_v.p;
        V4       out{{}, 15};
        for (int k = 0; k < 4; ++k)
            out.c[k] = rows[k][0] * p.x + rows[k][1] * p.y + rows[k][2] * p.z + rows[k][3];
        return out;
    }
    V4 NormalWorld() const { return Normalized(m_rows.Vector(m_n)); }
    // A grouped normal is already of unit length when the view matrix turns it. The w returned is
    // then about 1, whereas for a plain vertex it is the inverse length of the normal as given.
    V4 NormalView() const {
        return Normalized(m_grouped ? m_s.view.Vector(Xyz(NormalWorld())) : m_s.worldView.Vector(m_n));
    }
    V4 EyeDirWorld() const { return Normalized(m_s.camera - Xyz(PosWorld())); }
    // The camera is the origin of view space, so the direction to the eye is the negated position,
    // scaled to length 1.
    V4 EyeDirView() const {
        const V3    p = Xyz(PosView());
        const float w = 1.0f / std::sqrt(Dot(p, p));
        return Vec(-w * p, w);
    }
    // World direction into object space: the transpose of the object's rotation.
    V3 ObjectFromWorld(V3 v) const {
        // The transpose inverts a matrix only when it is a pure rotation. The world matrix and the
        // bones of the scene have to stay free of scaling for this to hold.
        return v.x * m_rows.Row(0) + v.y * m_rows.Row(1) + v.z * m_rows.Row(2);
    }
    // Dot products in the order tangent, bitangent, normal, so a vector along the normal ends up
    // in z. That is also why the normal of tangent space is the constant (0, 0, 1).
    V4 TangentOf(V3 v) const { return Normalized({Dot(m_t, v), Dot(m_b, v), Dot(m_n, v)}); }
    // The half angle is the sum of the unit vectors to the eye and to the light. Subtracting the
    // direction of travel adds the vector towards the light.
    V4 HalfAngleWorld() const { return Normalized(Xyz(EyeDirWorld()) - m_s.lightDir); }
    V4 SpaceNormal(u32 space) const {
        switch (space) {
            // The object-space normal is the input itself and is not normalized. For a tangent
            // frame its w is left undefined, as the 0..1 remapping is modelled for xyz only.
            case 0: return Vec(m_n, 0, m_frame ? 7 : 15);
            case 1: return Vec({0, 0, 1}, 1);
            case 2: return NormalView();
            default: return NormalWorld();
        }
    }
    V4 Computed(u32 coordIndex, u32 space, bool* three) const {
        // Vector and space are folded into one number, which is unique only for spaces 0 to 3:
        // source 8 with space 4 would land on source 9 with space 0. Pairs without a case, such as
        // the eye in object space, fall to the zeros at the end.
        switch (coordIndex * 4 + space) {
            // The tangent-space eye vector is negated and points from the camera to the vertex,
            // unlike the view and world forms below it.
            case 8 * 4 + 1: *three = true; return TangentOf(-1.0f * ObjectFromWorld(Xyz(EyeDirWorld())));
            case 8 * 4 + 2: return EyeDirView();
            case 8 * 4 + 3: return EyeDirWorld();
            case 9 * 4 + 1: *three = true; return TangentOf(ObjectFromWorld(Xyz(HalfAngleWorld())));
            case 9 * 4 + 2: {
                *three     = true;
                const V3 h = Xyz(HalfAngleWorld());
                return Vec(m_s.view.Vector(h), 0, 7);
            }
            case 9 * 4 + 3: *three = true; return HalfAngleWorld();
            case 10 * 4 + 0: *three = true; return Vec(ObjectFromWorld(-1.0f * m_s.lightDir), 0, 7);
            case 10 * 4 + 1: *three = true; return TangentOf(ObjectFromWorld(-1.0f * m_s.lightDir));
            case 10 * 4 + 3: *three = true; return Vec(-1.0f * m_s.lightDir, 0);
            case 11 * 4 + 0:
            case 11 * 4 + 1:
            case 11 * 4 + 2:
            case 11 * 4 + 3: return SpaceNormal(space);
            case 12 * 4 + 0:
            case 12 * 4 + 1: return Vec(m_v.p, 1);
            case 12 * 4 + 2: return PosView();
            case 12 * 4 + 3: return PosWorld();
            default: return Vec({0, 0, 0}, 0, 3);  // no such vector: zeros
        }
    }

    const TexGenScene&  m_s;
    u32                 m_fvf;
    const TexGenVertex& m_v;
    // Has to stay declared above m_rows: members are initialized in this order, and m_rows picks
    // its matrix by m_grouped.
    bool                m_grouped, m_frame = false;
    const M34&          m_rows;
    V3                  m_n, m_t, m_b;
};

// Runs the generated shader of the key for single points and captures the named outputs by
// transform feedback, in their order (without names: the outputs of the words, in their order).
std::vector<std::vector<V4>> RunGenerated(const TexGenScene& scene, u32 flags, u32 fvf, const std::vector<u32>& words,
                                          std::vector<std::string> varyings, const std::vector<TexGenVertex>& vertices,
                                          std::string* text) {
    // The palette size comes from the scene, so callers resize scene.bones to the number that the
    // key should be generated with.
    const Generated g = Generate(flags, fvf, words, (u32)scene.bones.size());
    std::vector<const char*> names;
    std::vector<u32>         ranges;
    for (size_t i = 0; i + 1 < g.constList.size(); i += 2) {
        names.push_back(GlShaderConstName(g.constList[i]));
        ranges.push_back(g.constList[i + 1]);
    }
    GlslTranslateInput input;
    input.tokens     = g.tokens.data();
    input.tokenCount = (u32)g.tokens.size();
    input.rangeCount = (u32)names.size();
    input.rangeNames = names.data();
    input.rangeWords = ranges.data();
    input.fvf        = fvf;
    u32 type         = 0;
    // Every failure on the way to a linked program returns an empty list. Callers compare the
    // result's size with the number of vertices and print the text, if any was written.
    if (g.tokens.empty() || !GlslTranslate(input, &type, text))
        return {};
    const u32 vs = GlslCompileSource(GLSL_VERTEX_SHADER, (u32)text->size(), text->c_str());
    static const char FS[] = "#version 300 es\nprecision highp float;\nout vec4 c;\nvoid main () { c = vec4(1.0); }\n";
    const u32 fs = GlslCompileSource(GLSL_FRAGMENT_SHADER, sizeof FS - 1, FS);
    if (!vs || !fs)
        return {};
    // Texture and colour outputs are numbered separately, each from 0. The words texture, colour,
    // texture give v_texcoord0, v_output0, v_texcoord1, and the captured order remains that of the
    // words.
    u32 texture = 0, colour = 0;
    for (u32 word : varyings.empty() ? words : std::vector<u32>{})
        varyings.push_back(word != TEXGEN_NONE && (word & TEXGEN_TO_COLOR) ? "v_output" + std::to_string(colour++)
                                                                           : "v_texcoord" + std::to_string(texture++));
    // Points into the strings of varyings, so it is filled only once that list is complete; a
    // later push_back could move the strings.
    std::vector<const char*> varyingNames;
    for (const std::string& name : varyings)
        varyingNames.push_back(name.c_str());
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glTransformFeedbackVaryings(program, (GLsizei)varyingNames.size(), varyingNames.data(), GL_INTERLEAVED_ATTRIBS);
    glLinkProgram(program);
    // Once attached, the shaders live on until the program is deleted, so they can be released
    // here for the success and the failure path alike.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        glDeleteProgram(program);
        return {};
    }
    glUseProgram(program);
    auto rows = [&](const char* name, const float* values, u32 count) {
        const GLint location = glGetUniformLocation(program, name);
        if (location >= 0)
            glUniform4fv(location, (GLsizei)count, values);
    };
    rows("grWorld", &scene.world.r[0][0], 3);
    rows("grWorldView", &scene.worldView.r[0][0], 3);
    rows("grView", &scene.view.r[0][0], 3);
    rows("grWorldViewProj", &scene.worldViewProj[0][0], 4);
    rows("grViewProj", &scene.viewProj[0][0], 4);
    // Without bones there is no first matrix to take the address of. The matrices lie back to
    // back, so one upload covers the whole palette at three rows each.
    if (!scene.bones.empty())
        rows("grBones", &scene.bones[0].r[0][0], 3 * (u32)scene.bones.size());
    for (u32 i = 0; i < 8; ++i)
        rows(ShaderConstName(SHADER_CONST_TEX_TRANS0 + i), &scene.texTrans[i].r[0][0], 3);
    const float cam[4]   = {scene.camera.x, scene.camera.y, scene.camera.z, 1};
    rows("grCameraPosition", cam, 1);
    rows("grLightAmbient", scene.ambient, 1);
    // Light constants are addressed by adding the index to the id of light 0, so each kind must
    // keep seven consecutive ids. grLightDirDir0 is set from dirDirs[0], not from scene.lightDir;
    // the two have to be equal for the texGen words to see the right light.
    for (u32 i = 0; i < 7; ++i) {
        rows(ShaderConstName(SHADER_CONST_LIGHT_DIR_DIR0 + i), scene.dirDirs[i], 1);
        rows(ShaderConstName(SHADER_CONST_LIGHT_DIR_DIFFUSE0 + i), scene.dirDiffuse[i], 1);
        rows(ShaderConstName(SHADER_CONST_LIGHT_PT_POS0 + i), scene.ptPos[i], 1);
        rows(ShaderConstName(SHADER_CONST_LIGHT_PT_DIFFUSE0 + i), scene.ptDiffuse[i], 1);
    }

    GLuint vao = 0, buffer = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &buffer);
    const GLsizeiptr bytes = (GLsizeiptr)(sizeof(float) * 4 * varyings.size());
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, buffer);
    glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, bytes, nullptr, GL_DYNAMIC_READ);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer);
    glEnable(GL_RASTERIZER_DISCARD);
    const bool frame = fvf & GR_FVF_TANGENT_FRAME;
    // The meaning of bit depends on the format. For a tangent frame it is an offset of 0, 1 or 2
    // from the frame's first location; otherwise it is the format flag whose location is looked
    // up.
    auto attrib = [&](u32 bit, V3 v, float w) {
        // The tangent frame's vectors are colour-ordered bytes in a vertex, read swapped (zyxw).
        if (frame)
            glVertexAttrib4f(GlslAttribLocation(fvf, GR_FVF_TANGENT_FRAME) + bit, v.z, v.y, v.x, w);
        else
            glVertexAttrib4f(GlslAttribLocation(fvf, bit), v.x, v.y, v.z, w);
    };
    std::vector<std::vector<V4>> results;
    for (const TexGenVertex& v : vertices) {
        glVertexAttrib4f(GlslAttribLocation(fvf, GR_FVF_POSITION), v.p.x, v.p.y, v.p.z, 1);
        if (fvf & GR_FVF_GROUP) {
            // Divides as the normalized byte attribute would. The shader's 768 then gives the row
            // offset: bone 2 becomes 2 / 255 * 768 = 6.02, row 6 of the palette.
            const float index = (float)v.bone / 255.0f;  // blend index bytes
            glVertexAttrib4f(GlslAttribLocation(fvf, GR_FVF_GROUP), index, index, index, 0);
        }
        attrib(frame ? 0 : GR_FVF_NORMAL, v.n, 0);
        attrib(frame ? 1 : GR_FVF_TANGENT, v.t, 0);
        attrib(frame ? 2 : GR_FVF_BITANGENT, v.b, 0);
        // Stops at two sets because a test vertex holds no more, even if the format declares
        // further ones.
        for (u32 set = 0; set < GR_FVF_TEXCOORD_COUNT(fvf) && set < 2; ++set)
            glVertexAttrib4fv(GlslAttribLocation(fvf, GR_FVF_TEXCOORD0 << set), v.sets[set]);
        if (fvf & GR_FVF_DIFFUSE)  // colour bytes, read swapped
            glVertexAttrib4f(GlslAttribLocation(fvf, GR_FVF_DIFFUSE), v.colour[2], v.colour[1], v.colour[0], v.colour[3]);
        glBeginTransformFeedback(GL_POINTS);
        glDrawArrays(GL_POINTS, 0, 1);
        glEndTransformFeedback();
        const auto* got =
            static_cast<const float*>(glMapBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, bytes, GL_MAP_READ_BIT));
        // Only the component values are filled in; known stays 0, since what may be compared is
        // decided on the CPU side. If mapping fails, the outputs stay at zero.
        std::vector<V4> outputs(varyings.size());
        for (size_t i = 0; got && i < varyings.size(); ++i)
            for (int k = 0; k < 4; ++k)
                outputs[i].c[k] = got[4 * i + k];
        glUnmapBuffer(GL_TRANSFORM_FEEDBACK_BUFFER);
        results.push_back(outputs);
    }
    glDisable(GL_RASTERIZER_DISCARD);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    return results;
}

}  // namespace

namespace {

// Lights for the lighting keys: colours of either sign (the dual sum's negative part darkens the
// primary colour), omni lights with vertices inside and outside their range, w components that
// the four-component sums carry.
void SetLights(TexGenScene* scene) {
    const float ambient[4] = {0.05f, 0.1f, 0.15f, 0.2f};
    std::memcpy(scene->ambient, ambient, sizeof ambient);
    // The formulas give each light its own values. Green of the directional lights turns negative
    // from light 4 on, blue is negative for lights 0 to 2, and the omni ranges grow from 0.9 to 3.
    // Light 0 must copy scene->lightDir, because the texGen evaluation reads that field while the
    // shader is given dirDirs[0].
    for (u32 i = 0; i < 7; ++i) {
        const float f   = (float)i;
        const V3    dir = i == 0 ? scene->lightDir : Unit({std::cos(1.3f * f), std::sin(0.7f * f + 0.3f), 0.4f - 0.2f * f});
        const float dirs[4] = {dir.x, dir.y, dir.z, 0}, diffuse[4] = {0.12f + 0.02f * f, 0.2f - 0.06f * f,
                                                                      0.08f * (f - 3), 0.1f};
        const float pos[4]       = {std::sin(f) * 1.5f, std::cos(2 * f), 0.5f * f - 1.5f, 0.6f + 0.1f * f};
        const float ptDiffuse[4] = {0.3f - 0.1f * f, 0.05f * f, 0.25f, 0.9f + 0.35f * f};  // w: range
        std::memcpy(scene->dirDirs[i], dirs, sizeof dirs);
        std::memcpy(scene->dirDiffuse[i], diffuse, sizeof diffuse);
        std::memcpy(scene->ptPos[i], pos, sizeof pos);
        std::memcpy(scene->ptDiffuse[i], ptDiffuse, sizeof ptDiffuse);
    }
}

}  // namespace

namespace {

// The scene of the texGen and lighting tables: rotated world, view and bones with offsets, a
// perspective projection, texture transforms that are not pure rotations.
TexGenScene MakeScene() {
    TexGenScene scene;
    scene.world     = Rotation(0.7f, {1, 2, 3}, {0.1f, -0.2f, 0.3f});
    scene.view      = Rotation(-1.1f, {0, 1, 1}, {0.2f, 0.1f, -0.4f});
    scene.worldView = Times(scene.view, scene.world);
    // A perspective projection of the view: w = 0.5 z + 2 keeps w away from 0.
    const float proj[4][4] = {{1.2f, 0, 0.1f, 0}, {0, 0.9f, -0.2f, 0}, {0, 0, 1.1f, -0.3f}, {0, 0, 0.5f, 2}};
    // Multiplies the projection by a 3 x 4 matrix whose implied last row is 0, 0, 0, 1, so the
    // projection's own last column enters only in column 3. Using it for both products keeps plain
    // and grouped vertices under the same projection.
    auto        project    = [&](const M34& m, float out[4][4]) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                out[r][c] = proj[r][0] * m.r[0][c] + proj[r][1] * m.r[1][c] + proj[r][2] * m.r[2][c] +
                            (c == 3 ? proj[r][3] : 0);
    };
    project(scene.worldView, scene.worldViewProj);
    project(scene.view, scene.viewProj);
    scene.bones = {Rotation(0.3f, {0, 0, 1}, {1, 0, 0}), Rotation(-0.9f, {1, -1, 2}, {-0.3f, 0.4f, 0.2f}),
                   Rotation(1.4f, {2, 1, 0}, {0, 0.5f, -0.5f})};
    for (u32 i = 0; i < 8; ++i) {
        scene.texTrans[i] = Rotation(0.2f + 0.3f * (float)i, {1, (float)i, 2}, {0.05f * (float)i, -0.1f, 0.2f});
        // The stretched element makes the matrix differ from a rotation in more than its angle, so
        // a shader that used the transpose or the wrong transform would show. The world matrix and
        // the bones must not be treated this way.
        scene.texTrans[i].r[0][0] *= 1.5f;  // not a pure rotation
    }
    scene.camera   = {0.5f, -0.3f, 2.0f};
    scene.lightDir = Unit({0.3f, -0.8f, 0.5f});
    // Comes after lightDir is set, because SetLights copies that direction into directional light
    // 0.
    SetLights(&scene);
    return scene;
}

// Plain inputs are directions; the tangent frame's are stored in 0..1.
std::vector<TexGenVertex> PlainVertices() {
    // The fields are position, normal, tangent, bitangent, two coordinate sets and the bone. The
    // vertices use bones 1, 2 and 0, so a palette read that ignores the index fails. The last
    // vertex also brings a colour of its own, with components above 1 and below 0 to reach the
    // clamp.
    return {{{0.2f, -0.1f, 0.3f}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {{0.25f, 0.75f, 0.5f, 1}, {-1, 2, 3, 4}}, 1},
            {{-0.4f, 0.25f, 0.1f}, {0.6f, 0, 0.8f}, {0.8f, 0, -0.6f}, {0, 1, 0}, {{0.1f, 0.2f, 0.3f, 0.4f}, {5, 6, 7, 8}}, 2},
            {{0.05f, 0.3f, -0.2f}, Unit({-0.3f, 0.9f, 0.1f}), Unit({0.9f, 0.3f, 0}), Unit({0, -0.1f, 0.9f}),
             {{0.9f, 0.8f, 0.7f, 0.6f}, {0, 0, 0, 0}}, 0, {1.5f, -0.5f, 0.3f, 0.7f}}};
}
std::vector<TexGenVertex> FrameVertices() {
    std::vector<TexGenVertex> frame = PlainVertices();
    // The exact inverse of the remapping in TexGenCpu: 0.6 is stored as 0.8 and read back as 0.6.
    // Both vertex lists therefore describe the same directions.
    for (TexGenVertex& v : frame)
        for (V3* d : {&v.n, &v.t, &v.b})
            *d = 0.5f * *d + V3{0.5f, 0.5f, 0.5f};
    return frame;
}

}  // namespace

// Every vector of every space the words name (eye, half angle, light, normal, position), the
// coordinate sets present and missing, the screen depth, the reflection in each space, the
// sphere map, both texture transforms and the colour outputs, for plain, tangent-frame and
// grouped vertices: the generated shader's outputs on Mesa match the CPU evaluation of the words.
TEST_F(ShaderGenMesa, EveryTexGenWordMatchesACpuEvaluation) {
    constexpr u32 OBJECT = 0, TANGENT = 1 << 4, VIEW = 2 << 4, WORLD = 3 << 4;
    const TexGenScene scene = MakeScene();
    const std::vector<TexGenVertex> plain = PlainVertices(), frame = FrameVertices();

    // Each program takes at most eight texture and two colour outputs.
    const std::vector<std::vector<u32>> programs = {
        {8 | TANGENT, 8 | VIEW | TEXGEN_XYZ, 8 | WORLD | TEXGEN_XYZ, 9 | TANGENT, 9 | VIEW, 9 | WORLD, 10 | OBJECT,
         10 | TANGENT, 8 | WORLD | TEXGEN_TO_COLOR | TEXGEN_COLOR_SWAP, 10 | WORLD | TEXGEN_TO_COLOR},
        {10 | WORLD | TEXGEN_XYZW, 11 | OBJECT | TEXGEN_XYZ, 11 | TANGENT | TEXGEN_XYZW, 11 | VIEW | TEXGEN_XYZ,
         11 | WORLD | TEXGEN_XYZW, 12 | OBJECT | TEXGEN_XYZ, 12 | TANGENT, 12 | VIEW | TEXGEN_XYZW,
         12 | VIEW | TEXGEN_TO_COLOR, 11 | WORLD | TEXGEN_TO_COLOR | TEXGEN_COLOR_SWAP},
        {12 | WORLD | TEXGEN_XYZ, 0 | TEXGEN_XYZW, 1, 5, TEXGEN_NONE, TEXGEN_DEPTH, 8 | TANGENT | TEXGEN_REFLECT,
         8 | VIEW | TEXGEN_REFLECT | TEXGEN_XYZ},
        {8 | WORLD | TEXGEN_REFLECT | TEXGEN_XYZ, 12 | OBJECT | TEXGEN_REFLECT | TEXGEN_XYZ,
         11 | VIEW | TEXGEN_SCALE_BIAS, 8 | WORLD | TEXGEN_REFLECT | TEXGEN_SCALE_BIAS, 0 | TEXGEN_MATRIX2,
         12 | WORLD | TEXGEN_MATRIX3 | TEXGEN_XYZ, 11 | VIEW | TEXGEN_MATRIX2 | TEXGEN_XYZW,
         8 | WORLD | TEXGEN_REFLECT | TEXGEN_SCALE_BIAS | TEXGEN_MATRIX2},
    };
    struct Format {
        const char*                      what;
        u32                              fvf;
        const std::vector<TexGenVertex>* vertices;
        u32                              bones;
    };
    const Format formats[] = {
        {"plain", GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT | GR_FVF_TEXCOORDS(2), &plain, 0},
        {"tangent frame", GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | GR_FVF_TEXCOORDS(1), &frame, 0},
        {"grouped", GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT | GR_FVF_TEXCOORDS(2),
         &plain, 3},
    };
    u32 compared = 0;
    for (const Format& format : formats) {
        // A copy with the format's own palette size. RunGenerated takes the bone count from it,
        // and the evaluator a grouped vertex's matrix.
        TexGenScene s = scene;
        s.bones.resize(format.bones);
        for (const std::vector<u32>& words : programs) {
            std::string text;
            const auto  got = RunGenerated(s, 2 << SHADER_GEN_HAZE_SHIFT, format.fvf, words, {}, *format.vertices, &text);
            ASSERT_EQ(got.size(), format.vertices->size()) << format.what << "\n" << text;
            for (size_t vi = 0; vi < got.size(); ++vi) {
                const TexGenCpu cpu(s, format.fvf, (*format.vertices)[vi]);
                for (u32 i = 0; i < words.size(); ++i) {
                    bool     colour = false;
                    const V4 want   = cpu.Output(i, words[i], &colour);
                    // Catches a word whose components are all undefined, which would otherwise
                    // pass without a single comparison.
                    EXPECT_NE(want.known, 0u) << "word 0x" << Hex(words[i]) << " compares nothing";
                    for (int k = 0; k < 4; ++k) {
                        if (!((want.known >> k) & 1))
                            continue;
                        // Relative for large values and absolute for small ones: an expected 7 may
                        // be off by 0.014, while anything up to 1 gets 0.002.
                        const float tolerance = 2e-3f * std::max(1.0f, std::fabs(want.c[k]));
                        EXPECT_NEAR(got[vi][i].c[k], want.c[k], tolerance)
                            << format.what << ", word " << i << " 0x" << Hex(words[i]) << ", component " << k
                            << ", vertex " << vi;
                        ++compared;
                    }
                }
            }
            // Stops after the first failing program and prints its GLSL text once, before the same
            // fault can repeat through all formats.
            if (HasFailure()) {
                ADD_FAILURE() << text;
                return;
            }
        }
    }
    printf("texGen output components compared: %u\n", compared);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The colour outputs of lighting keys on Mesa against a CPU evaluation of the flags: directional
// and omni lights with their ranges, wrapped and eye-dot-normal lighting, half scale, dual
// lighting (light 0 alone in oD0, darkened by the negative part of the secondary sum), vertex
// colours and vertices without a normal; both outputs clamped to 0..1 as vs_1_1 colour outputs are.
TEST_F(ShaderGenMesa, LightingKeysMatchACpuEvaluation) {
    const TexGenScene scene = MakeScene();
    const std::vector<TexGenVertex> plain = PlainVertices(), frame = FrameVertices();
    constexpr u32 NO_FOG = 2 << SHADER_GEN_HAZE_SHIFT, DIFFUSE = SHADER_GEN_DIFFUSE, DUAL = SHADER_GEN_DUAL_LIGHTING,
                  WRAP = SHADER_GEN_WRAP_LIGHTING, EYE_DOT = SHADER_GEN_EYE_DOT_NORMAL, HALF = SHADER_GEN_HALF_COLOR;
    constexpr u32 NORMAL = GR_FVF_POSITION | GR_FVF_NORMAL;
    struct Row {
        const char*                      what;
        u32                              flags, fvf;
        const std::vector<TexGenVertex>* vertices;
        u32                              bones;
    };
    // The rows with one light in total cover the special case in which the secondary sum does not
    // darken the primary colour. The last two rows take the early exits of the CPU evaluation,
    // vertex colours and plain white, although their flags ask for lights.
    const Row rows[] = {
        {"three directional and two omni lights", DIFFUSE | 3 | 2 << 3, NORMAL, &plain, 0},
        {"every light of both kinds", DIFFUSE | 7 | 7 << 3, NORMAL, &plain, 0},
        {"wrapped", DIFFUSE | WRAP | 2, NORMAL, &plain, 0},
        {"eye dot normal", DIFFUSE | EYE_DOT | 2 | 2 << 3, NORMAL, &plain, 0},
        {"half scale", DIFFUSE | HALF | 1 | 1 << 3, NORMAL, &plain, 0},
        {"dual with one light", DIFFUSE | DUAL | 1, NORMAL, &plain, 0},
        {"dual with one omni light", DIFFUSE | DUAL | 1 << 3, NORMAL, &plain, 0},
        {"dual", DIFFUSE | DUAL | 3 | 2 << 3, NORMAL, &plain, 0},
        {"dual without the primary colour", DUAL | 3 | 1 << 3, NORMAL, &plain, 0},
        {"dual, wrapped, eye dot normal, half scale", DIFFUSE | DUAL | WRAP | EYE_DOT | HALF | 7 | 7 << 3, NORMAL,
         &plain, 0},
        {"tangent frame", DIFFUSE | 2 | 2 << 3, GR_FVF_POSITION | GR_FVF_TANGENT_FRAME, &frame, 0},
        {"grouped", DIFFUSE | DUAL | 2 | 2 << 3, NORMAL | GR_FVF_GROUP, &plain, 3},
        {"vertex colours", DIFFUSE | DUAL | 3, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_DIFFUSE, &plain, 0},
        {"no normal", DIFFUSE | DUAL | 3 | 1 << 3, GR_FVF_POSITION, &plain, 0},
    };
    u32 compared = 0, inside = 0, clamped = 0;  // values strictly inside 0..1; values the clamp changed
    for (const Row& row : rows) {
        TexGenScene s = scene;
        s.bones.resize(row.bones);
        // The outputs are named by hand because there are no words to derive them from. Only those
        // that the flags turn on may be listed: linking fails when a captured varying does not
        // exist in the shader.
        std::vector<std::string> outputs;
        if (row.flags & DIFFUSE)
            outputs.push_back("v_output0");
        if (row.flags & DUAL)
            outputs.push_back("v_output1");
        std::string text;
        const auto  got = RunGenerated(s, row.flags | NO_FOG, row.fvf, {}, outputs, *row.vertices, &text);
        ASSERT_EQ(got.size(), row.vertices->size()) << row.what << "\n" << text;
        for (size_t vi = 0; vi < got.size(); ++vi) {
            V4 want[2];
            TexGenCpu(s, row.fvf, (*row.vertices)[vi]).Lighting(row.flags, &want[0], &want[1]);
            // Counts captured outputs rather than colour registers. For the row without the
            // primary colour, oD1 is the only output and sits in slot 0.
            u32 slot = 0;
            for (u32 d = 0; d < 2; ++d) {
                if (!(row.flags & (d ? DUAL : DIFFUSE)))
                    continue;
                for (int k = 0; k < 4; ++k) {
                    // The CPU sums are left unclamped until here, so that the message can show the
                    // raw value and the counter below can tell whether the clamp changed it.
                    const float expected = std::clamp(want[d].c[k], 0.0f, 1.0f);
                    EXPECT_NEAR(got[vi][slot].c[k], expected, 2e-3f)
                        << row.what << ", oD" << d << " component " << k << ", vertex " << vi << " (unclamped "
                        << want[d].c[k] << ")";
                    ++compared;
                    inside += expected > 0.01f && expected < 0.99f;
                    clamped += expected != want[d].c[k];
                }
                ++slot;
            }
        }
        if (HasFailure()) {
            ADD_FAILURE() << text;
            return;
        }
    }
    printf("colour output components compared: %u, inside 0..1: %u, clamped: %u\n", compared, inside, clamped);
    // These two checks guard the choice of lights, not the shader. If nearly all values sat at 0
    // or 1, wrong sums would be hidden by the clamp; if none went beyond, the clamp would go
    // untested.
    EXPECT_GT(inside, compared / 2) << "the lights must keep most values off the clamp's bounds";
    EXPECT_GT(clamped, 10u) << "the lights must reach beyond 0..1 somewhere";
}
