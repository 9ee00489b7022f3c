// The translator's text: golden texts of the cases that catch faults, the location rule, and
// streams that must fail cleanly. Streams are assembled by MojoShader from assembly text.
#include "Engine/Gr/Gles3/GlFvf.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/Gles3/GlShaderGlslPriv.h"
#include "Engine/Gr/GrFvf.h"

#include "Support/ShaderAsm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Translated {
    bool        ok   = false;
    u32         type = 0;
    std::string text;
    const char* reason = nullptr;
};

Translated TranslateTokens(const std::vector<u32>& tokens, u32 fvf = 0, u32 flipMask = 0, u32 projectionMask = 0,
                           u32 rangeCount = 0, const char* const* names = nullptr, const u32* words = nullptr) {
    // An exact-size heap copy, so that a read past the stream is caught by the address sanitizer.
    std::vector<u32>   exact(tokens);
    GlslTranslateInput input;
    input.tokens         = exact.empty() ? nullptr : exact.data();
    input.tokenCount     = (u32)exact.size();
    input.fvf            = fvf;
    input.flipMask       = flipMask;
    input.projectionMask = projectionMask;
    input.rangeCount     = rangeCount;
    input.rangeNames     = names;
    input.rangeWords     = words;
    Translated out;
    out.ok = GlslTranslate(input, &out.type, &out.text, &out.reason);
    return out;
}

Translated TranslateAsm(const char* source, u32 fvf = 0, u32 flipMask = 0, u32 projectionMask = 0) {
    std::string            error;
    const std::vector<u32> tokens = ShaderAssemble(source, false, &error);
    EXPECT_FALSE(tokens.empty()) << error;
    return TranslateTokens(tokens, fvf, flipMask, projectionMask);
}

bool GlslHas(const std::string& text, const char* piece) {
    return text.find(piece) != std::string::npos;
}

}  // namespace

// The clip plane's distance ends every vertex shader: in v_fog.y for the fragment shader's test,
// or in gl_ClipDistance[0] where GL_EXT_clip_cull_distance is used.
TEST(GlShaderGlsl, VertexShaderWithoutFogClearsIt) {
    for (bool extension : {false, true}) {
        GlslSetClipDistance(extension);
        const Translated t = TranslateAsm("vs_1_1\ndcl_position v0\nmov oPos, v0\n", GR_FVF_POSITION);
        ASSERT_TRUE(t.ok) << t.reason;
        EXPECT_EQ(t.type, GLSL_VERTEX_SHADER);
        EXPECT_EQ(t.text,
                  std::string("#version 300 es // vertex shader\n") +
                      (extension ? "#extension GL_EXT_clip_cull_distance : require\n" : "") +
                      "precision highp float;\n"
                      "uniform vec4 gr_clipPlane;\n"
                      "layout(location = 0) in vec3 a_position;\n"
                      "out vec4 v_fog;\n"
                      "\n"
                      "void main () {\n"
                      "\n"
                      "    gl_Position.xyzw = (vec4(a_position, 1.0).xyzw).xyzw;\n"
                      "    v_fog = vec4(0.0);\n" +
                      (extension ? "    gl_ClipDistance[0] = dot(gl_Position, gr_clipPlane);\n"
                                 : "    v_fog.y = dot(gl_Position, gr_clipPlane);\n") +
                      "}\n");
        // The fragment shaders test the distance only without the extension.
        EXPECT_EQ(GlslHas(GlslFragmentEpilogueText(), "if (v_fog.y < 0.0) {\n        discard;"), !extension);
    }
    GlslSetClipDistance(false);
}

TEST(GlShaderGlsl, PixelShaderTextAroundTheBody) {
    const Translated t = TranslateAsm("ps_1_1\nmov r0, v0\n");
    ASSERT_TRUE(t.ok) << t.reason;
    EXPECT_EQ(t.type, GLSL_FRAGMENT_SHADER);
    const std::string expected = std::string("#version 300 es // fragment shader\nprecision highp float;\n") +
                                 GlslFragmentRenderStateText() +
                                 "in vec4 v_output0;\nin vec4 v_fog;\n\nout vec4 fragColor;\nvoid main () {\n\n"
                                 "    fragColor.xyzw = (v_output0.xyzw).xyzw;\n" +
                                 GlslFragmentEpilogueText() + "}\n";
    EXPECT_EQ(t.text, expected);
}

// Statement text of single instructions; each row is a shader and a line its text must hold.
TEST(GlShaderGlsl, InstructionStatements) {
    struct Case {
        const char* source;
        u32         fvf;
        u32         flipMask;
        const char* line;
    };
    const Case cases[] = {
        // A shift with saturate multiplies first and clamps the product.
        {"ps_1_1\nmul_x4_sat r0, v0, v1\n", 0, 0, "    fragColor.xyzw = ((v_output0.xyzw) * (v_output1.xyzw)).xyzw;\n"
                                                  "    fragColor.xyzw = clamp(fragColor.xyzw * 4.0, 0.0, 1.0);\n"},
        {"ps_1_1\nmov_x2_sat r0.a, v0.a\n", 0, 0, "    fragColor.w = clamp(fragColor.w * 2.0, 0.0, 1.0);\n"},
        {"ps_1_1\nmov_sat r0, v0\n", 0, 0, "    fragColor.xyzw = clamp((v_output0.xyzw).xyzw, 0.0, 1.0);\n"},
        {"ps_1_1\nmov_d2 r0, v0\n", 0, 0, "    fragColor.xyzw = fragColor.xyzw * 1.0/2.0;\n"},
        // A single component written from replicated sources takes .x of the expression.
        {"vs_1_1\ndcl_position v0\nrcp r0.y, v0.y\n", 1, 0, "    r0.y = (1.0/(vec4(a_position, 1.0).yyyy)).x;\n"},
        {"vs_1_1\ndcl_position v0\nadd r0.y, v0, v0\n", 1, 0,
         "    r0.y = ((vec4(a_position, 1.0).xyzw) + (vec4(a_position, 1.0).xyzw)).y;\n"},
        // sincos is not component-wise: sin (y) stays at y when y alone is written.
        {"vs_2_0\ndcl_position v0\nsincos r0.y, v0.x, c0, c1\n", 1, 0,
         "    r0.y = (vec4(cos((vec4(a_position, 1.0).xxxx).x), sin((vec4(a_position, 1.0).xxxx).x), 0.0, 0.0)).y;\n"},
        // Render-target samplers sample at flipped, half-texel-offset coordinates.
        {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\n", 0, 1,
         "    r0.xyzw = (texture(s_tex0, vec2((v_texcoord0.xy).x, 1.0 - (v_texcoord0.xy).y) + (vec2(-0.5, 0.5) / "
         "vec2(textureSize(s_tex0, 0))))).xyzw;\n"},
        {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\n", 0, 2, "    r0.xyzw = (texture(s_tex0, v_texcoord0.xy)).xyzw;\n"},
        // texldl reads a render target the same way, at the level in w.
        {"ps_3_0\ndcl_texcoord0 v0\ndcl_2d s1\ntexldl r0, v0, s1\n", 0, 2,
         "    r0.xyzw = (textureLod(s_tex1, vec2((v_texcoord0.xy).x, 1.0 - (v_texcoord0.xy).y) + (vec2(-0.5, 0.5) / "
         "vec2(textureSize(s_tex1, 0))), v_texcoord0.w)).xyzw;\n"},
        {"ps_3_0\ndcl_texcoord0 v0\ndcl_2d s1\ntexldl r0, v0, s1\n", 0, 1,
         "    r0.xyzw = (textureLod(s_tex1, v_texcoord0.xy, v_texcoord0.w)).xyzw;\n"},
        {"ps_2_0\ndcl t1\ndcl_cube s1\ntexldp r0, t1, s1\n", 0, 0,
         "    r0.xyzw = (texture(s_tex1, v_texcoord1.xyz / v_texcoord1.w)).xyzw;\n"},
        {"ps_2_0\ndcl t0\ndcl_2d s5\ntexldb r0, t0, s5\n", 0, 0,
         "    r0.xyzw = (texture(s_tex5, v_texcoord0.xy, gr_fragmentRenderState.samplerBiases[1].y)).xyzw;\n"},
        {"ps_2_0\ndcl_volume s2\n", 0, 0, "uniform highp sampler3D s_tex2;\n"},
        // Attribute locations: set 1 of position + normal + two sets is location 3.
        {"vs_1_1\ndcl_texcoord1 v2\n", 0x305, 0, "layout(location = 3) in vec4 a_texcoord1;\n"},
        {"vs_1_1\ndcl_color v3\nmov oD0, v3\n", 0x30D, 0,
         "layout(location = 2) in vec4 a_color;\nout vec4 v_output0;\n"},
        {"vs_1_1\ndcl_color v3\nmov oD0, v3\n", 0x30D, 0, "    v_output0.xyzw = (a_color.zyxw.xyzw).xyzw;\n"},
        // Colour outputs below shader model 3 are clamped to 0..1 before they are interpolated.
        {"vs_1_1\ndcl_position v0\nmov oD1, v0\nmov oD0, v0\n", 1, 0,
         "    v_output0 = clamp(v_output0, 0.0, 1.0);\n    v_output1 = clamp(v_output1, 0.0, 1.0);\n"},
        {"vs_2_0\ndcl_position v0\nmov oD0, v0\n", 1, 0, "    v_output0 = clamp(v_output0, 0.0, 1.0);\n"},
        {"vs_1_1\ndcl_blendindices v1\nmov r0, v1\n", 0x143, 0, "layout(location = 1) in vec4 a_blendindices;\n"},
        {"vs_1_1\ndcl_normal v1\ndcl_tangent v2\ndcl_binormal v3\ndcl_texcoord0 v4\n", 0x143, 0,
         "layout(location = 2) in vec4 a_normal;\nlayout(location = 3) in vec4 a_tangent;\n"
         "layout(location = 4) in vec4 a_binormal;\nlayout(location = 5) in vec4 a_texcoord0;\n"},
        // Diffuse takes its location after tangent and bitangent (the vertex layout's order).
        {"vs_1_1\ndcl_color v1\ndcl_tangent v2\n", 0x1D, 0,
         "layout(location = 3) in vec4 a_color;\nlayout(location = 2) in vec4 a_tangent;\n"},
        // Not translated: the text cannot compile and the caller falls back.
        {"vs_1_1\ndcl_position v0\nlit r0, v0\n", 1, 0, "    #error Not implemented GLSL function lit.\n"},
        // Varyings of shader model 3 link by usage with every other model's names.
        {"vs_3_0\ndcl_color o1\ndcl_texcoord2 o2\ndcl_fog o3\ndcl_position o0\n", 0, 0,
         "out vec4 v_output0;\nout vec4 v_texcoord2;\nout vec4 v_fog;\n"},
        {"ps_3_0\ndcl_texcoord1 v0\ndcl_color0 v1\nadd oC0, v0, v1\n", 0, 0,
         "in vec4 v_texcoord1;\nin vec4 v_output0;\n"},
        {"ps_3_0\ndcl_texcoord1 v0\ndcl_color0 v1\nadd oC0, v0, v1\n", 0, 0,
         "    fragColor.xyzw = ((v_texcoord1.xyzw) + (v_output0.xyzw)).xyzw;\n"},
        // A matrix of locally defined constants takes its columns from the following registers.
        {"vs_1_1\ndef c8, 1, 0, 0, 0\ndef c9, 0, 1, 0, 0\ndef c10, 0, 0, 1, 0\ndcl_position v0\n"
         "m4x3 r0.xyz, v0, c8\n", 1, 0,
         "    r0.xyz = ((vec4(a_position, 1.0).xyzw) * mat3x4(\n        vec4(c_0008.xyzw),\n"
         "        vec4(c_0009.xyzw),\n        vec4(c_0010.xyzw)\n    )).xyz;\n"},
        // A counted loop stops after 255 passes whatever its count says.
        {"vs_2_0\ndefi i0, 2147483647, 0, 0, 0\nrep i0\nendrep\n", 0, 0,
         "    for (float i = min(i0.x, 255.0); i > 0.0; i -= 1.0) {\n"},
        {"vs_1_1\ndef c3, 1.0, -2.5, 0.25, 0\nmov r0, c3\n", 0, 0,
         "    vec4 c_0003 = vec4(1.0, -2.5, 0.25, 0.0);\n"},
    };
    for (const Case& c : cases) {
        const Translated t = TranslateAsm(c.source, c.fvf, c.flipMask);
        ASSERT_TRUE(t.ok) << c.source << t.reason;
        EXPECT_TRUE(GlslHas(t.text, c.line)) << c.source << "\nwants:\n" << c.line << "\ngot:\n" << t.text;
    }
}

// A defined constant's values read back as the same floats (strtof), the small ones included.
TEST(GlShaderGlsl, DefinedConstantsKeepTheirValues) {
    const u32 bits[] = {0x37800000, 0x33800000, 0x4B800001, 0xBDCCCCCD};  // 2^-16, 2^-24, 2^24 + 2, -0.1
    const Translated t = TranslateTokens({0xFFFE0101, 0x00000051, 0xA00F0003, bits[0], bits[1], bits[2], bits[3], 0x0000FFFF});
    ASSERT_TRUE(t.ok) << t.reason;
    const char  head[] = "vec4 c_0003 = vec4(";
    const size_t at    = t.text.find(head);
    ASSERT_NE(at, std::string::npos) << t.text;
    const char* p = t.text.c_str() + at + sizeof(head) - 1;
    for (u32 i = 0; i < 4; ++i) {
        char* end = nullptr;
        const float value = std::strtof(p, &end);
        u32 read;
        std::memcpy(&read, &value, 4);
        EXPECT_EQ(read, bits[i]) << t.text;
        ASSERT_EQ(*end, i < 3 ? ',' : ')') << t.text;
        p = end + 1;
    }
}

TEST(GlShaderGlsl, ConstantRangesBecomeUniforms) {
    const char* const      names[] = {"grWorldViewProj", "grTint"};
    const u32              words[] = {0 | (4u << 16), 6 | (1u << 16)};
    const std::vector<u32> tokens  = ShaderAssemble(
        "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\nmul oD0, c6, c2.x\nmov oT0, c9\n");
    const Translated t = TranslateTokens(tokens, GR_FVF_POSITION, 0, 0, 2, names, words);
    ASSERT_TRUE(t.ok) << t.reason;
    EXPECT_TRUE(GlslHas(t.text, "uniform vec4 grWorldViewProj[4];\nuniform vec4 grTint;\n")) << t.text;
    EXPECT_TRUE(GlslHas(t.text, "    gl_Position.xyzw = ((vec4(a_position, 1.0).xyzw) * mat4(\n"
                            "        vec4(grWorldViewProj[0 + 0].xyzw),\n"
                            "        vec4(grWorldViewProj[0 + 1].xyzw),\n"
                            "        vec4(grWorldViewProj[0 + 2].xyzw),\n"
                            "        vec4(grWorldViewProj[0 + 3].xyzw)\n"
                            "    )).xyzw;\n"))
        << t.text;
    EXPECT_TRUE(GlslHas(t.text, "    v_output0.xyzw = ((grTint.xyzw) * (grWorldViewProj[2].xxxx)).xyzw;\n")) << t.text;
    EXPECT_TRUE(GlslHas(t.text, "    v_texcoord0.xyzw = (c_0009.xyzw).xyzw;\n")) << t.text;
}

// sincos of shader model 2 carries two more constants, and relative addressing from 2.0 on
// carries an address token: the instruction length decides, and the stream parses on.
TEST(GlShaderGlsl, InstructionLengthDecidesFromVersion2) {
    const std::vector<u32> tokens = ShaderAssemble(
        "vs_2_0\ndcl_position v0\nsincos r0.xy, v0.x, c0, c1\nmova a0.x, v0.x\nmov r1, r0\nmov oPos, r1\n");
    ASSERT_FALSE(tokens.empty());
    const Translated t = TranslateTokens(tokens, GR_FVF_POSITION);
    ASSERT_TRUE(t.ok) << t.reason;
    EXPECT_TRUE(GlslHas(t.text, "    r0.xy = (vec4(cos((vec4(a_position, 1.0).xxxx).x), sin((vec4(a_position, "
                            "1.0).xxxx).x), 0.0, 0.0)).xy;\n    a0.x = (vec4(a_position, 1.0).xxxx).x;\n"
                            "    r1.xyzw = (r0.xyzw).xyzw;\n    gl_Position.xyzw = (r1.xyzw).xyzw;\n"))
        << t.text;

    // mov r1, c[a0.x + 2] then add: the address token is the relative operand's, not add's.
    const u32 relative[] = {0xFFFE0200, 0x03000001, 0x800F0001, 0xA0E42002, 0xB0000000, 0x03000002, 0x800F0002,
                            0x80E40001,
                            0x80E40001, 0x0000FFFF};
    const Translated r = TranslateTokens(std::vector<u32>(std::begin(relative), std::end(relative)));
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_TRUE(
        GlslHas(r.text, "    r1.xyzw = (c[int(a0.x) + 2]).xyzw;\n    r2.xyzw = ((r1.xyzw) + (r1.xyzw)).xyzw;\n"))
        << r.text;
}

// texcoord of pixel shaders 1.0-1.3 reads no second operand: texture register n takes the
// coordinates of set n.
TEST(GlShaderGlsl, Ps1TexcoordFillsItsRegister) {
    // texcoord t1; tex t0; mul r0, t0, t1
    const u32        tokens[] = {0xFFFF0101, 0x00000040, 0xB00F0001, 0x00000042, 0xB00F0000,
                                 0x00000005, 0x800F0000, 0xB0E40000, 0xB0E40001, 0x0000FFFF};
    const Translated t        = TranslateTokens(std::vector<u32>(std::begin(tokens), std::end(tokens)));
    ASSERT_TRUE(t.ok) << t.reason;
    EXPECT_TRUE(GlslHas(t.text, "    s1.xyzw = (vec4(clamp(v_texcoord1.xyz, 0.0, 1.0), 1.0)).xyzw;\n"
                            "    s0.xyzw = (texture(s_tex0, v_texcoord0.xy)).xyzw;\n"
                            "    fragColor.xyzw = ((s0.xyzw) * (s1.xyzw)).xyzw;\n"))
        << t.text;
    EXPECT_TRUE(GlslHas(t.text, "uniform highp sampler2D s_tex0;\n")) << t.text;
}

TEST(GlShaderGlsl, CommentKeepsPrintableCharactersOnly) {
    // "a\nb\\c" and a byte past the comment that must not be read as text.
    const u32 tokens[] = {0xFFFE0101, 0x0002FFFE, 0x5C0A6261 /* "ab\n\\" */, 0x00002163, 0x0000FFFF};
    const Translated t = TranslateTokens(std::vector<u32>(std::begin(tokens), std::end(tokens)));
    ASSERT_TRUE(t.ok) << t.reason;
    EXPECT_TRUE(GlslHas(t.text, "    // ab??c!\n")) << t.text;
}

// Malformed streams from material files fail the translation; none asserts or reads past the
// tokens (the copy the translator reads is exactly as long as the stream).
TEST(GlShaderGlsl, MalformedStreamsFail) {
    const u32 END = 0x0000FFFF;
    struct Case {
        const char*      what;
        std::vector<u32> tokens;
    };
    const Case cases[] = {
        {"empty", {}},
        {"no end token", {0xFFFE0101, 0x00000001, 0x800F0000, 0x90E40000}},
        {"instruction cut by the stream end", {0xFFFE0101, 0x00000002, 0x800F0000, 0x90E40000}},
        {"unknown opcode", {0xFFFE0101, 0x00000063, END}},
        {"major version 4", {0xFFFE0400, END}},
        {"sampler type 5", {0xFFFF0200, 0x0200001F, 0xA8000000, 0xA00F0800, END}},
        {"usage blend weight", {0xFFFE0101, 0x0000001F, 0x80000001, 0x900F0000, END}},
        {"comparison 7", {0xFFFF0300, 0x02070029, 0x80E40000, 0x80E40001, END}},
        {"source modifier 14", {0xFFFE0101, 0x00000001, 0x800F0000, 0x8EE40000, END}},
        {"shift 6", {0xFFFE0101, 0x00000001, 0x860F0000, 0x80E40000, END}},
        {"comment past the end", {0xFFFE0101, 0x0010FFFE, 0x41414141, END}},
        {"instruction length past the end", {0xFFFE0200, 0x0F000001, 0x800F0000, END}},
        {"operand past the instruction length", {0xFFFE0200, 0x01000002, 0x800F0000, 0x80E40000, 0x80E40000, END}},
        {"register type 20", {0xFFFE0101, 0x00000001, 0xC00F1000, 0x80E40000, END}},
        {"input register 16", {0xFFFE0200, 0x02000001, 0x800F0000, 0x90E40010, END}},
        {"texture coordinate set 8", {0xFFFE0101, 0x0000001F, 0x80080005, 0x900F0000, END}},
        {"relative operand at the end", {0xFFFE0200, 0x03000001, 0x800F0001, 0xA0E42002, END}},
        {"texture register 40", {0xFFFF0101, 0x00000042, 0xB00F0028, END}},
        {"ps 3.0 input register 16", {0xFFFF0300, 0x0200001F, 0x80000005, 0x900F0010, END}},
        {"vs 3.0 output register 16", {0xFFFE0300, 0x0200001F, 0x80000005, 0xE00F0010, END}},
    };
    for (const Case& c : cases) {
        const Translated t = TranslateTokens(c.tokens);
        EXPECT_FALSE(t.ok) << c.what << "\n" << t.text;
        EXPECT_TRUE(t.text.empty()) << c.what;
        EXPECT_NE(t.reason, nullptr) << c.what;
    }
}

// The attribute locations of every vertex format: the order of the GL vertex layout, the
// tangent frame taking three, texture-coordinate set n at the first set's location + n.
TEST(GlShaderGlsl, AttribLocationsFollowTheLayoutOrder) {
    struct Case {
        u32 fvf, bit, location;
    };
    const Case cases[] = {
        {0x30D, GR_FVF_POSITION, 0}, {0x30D, GR_FVF_NORMAL, 1},     {0x30D, GR_FVF_DIFFUSE, 2},
        {0x30D, 0x100, 3},           {0x30D, 0x200, 4},             {0x143, GR_FVF_GROUP, 1},
        {0x143, GR_FVF_TANGENT_FRAME, 2}, {0x143, 0x100, 5},        {0x13B, GR_FVF_TANGENT, 2},
        {0x13B, GR_FVF_BITANGENT, 3},     {0x13B, GR_FVF_DIFFUSE, 4}, {0x13B, 0x100, 5},
        {0x148, GR_FVF_TANGENT_FRAME, 2}, {0x148, 0x100, 5},        {0x2, GR_FVF_GROUP, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlslAttribLocation(c.fvf, c.bit), c.location) << std::hex << c.fvf << " " << c.bit;
}

// The translator's locations and the vertex layout's attributes agree for every vertex format.
TEST(GlShaderGlsl, AttribLocationsAgreeWithTheVertexLayout) {
    const u32 vectors = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;
    for (u32 fvf = 0; fvf < 0x10000; ++fvf) {
        if ((fvf & 0x80) || ((fvf & GR_FVF_TANGENT_FRAME) && (fvf & vectors)))
            continue;
        GlFvfAttribute attributes[GL_FVF_MAX_ATTRIBUTES];
        u32            stride = 0;
        const u32      count  = GlFvfLayout(fvf, attributes, &stride);
        u32            next   = 0;
        auto           expect = [&](u32 bit) {
            ASSERT_LT(next, count) << std::hex << fvf;
            EXPECT_EQ(GlslAttribLocation(fvf, bit), attributes[next].location) << std::hex << fvf << " " << bit;
            ++next;
        };
        expect(GR_FVF_POSITION);
        for (u32 bit : {GR_FVF_GROUP, GR_FVF_NORMAL, GR_FVF_TANGENT, GR_FVF_BITANGENT, GR_FVF_DIFFUSE})
            if (fvf & bit)
                expect(bit);
        if (fvf & GR_FVF_TANGENT_FRAME) {
            expect(GR_FVF_TANGENT_FRAME);
            next += 2;
        }
        for (u32 set = 0; set < GR_FVF_TEXCOORD_COUNT(fvf); ++set)
            expect(GR_FVF_TEXCOORD0 << set);
        EXPECT_EQ(next, count) << std::hex << fvf;
        if (testing::Test::HasFailure())
            return;
    }
}

// The translator's formatter writes what snprintf writes, cut alike.
TEST(GlShaderGlsl, FormatterAgreesWithSnprintf) {
    for (size_t size : {size_t(1), size_t(5), size_t(9), size_t(64)}) {
        char ours[64], libc[64];
        const int a = GlslFormat(ours, size, "%s%s = %s(%s);", "r0", ".xyz", "clamp(", "v_output0.xyzw");
        const int b = snprintf(libc, size, "%s%s = %s(%s);", "r0", ".xyz", "clamp(", "v_output0.xyzw");
        EXPECT_EQ(a, b);
        EXPECT_STREQ(ours, libc);
        const int c = GlslFormat(ours, size, "c_%04u %u %d %d [%.*s] %c", 7u, 4294967295u, -12, 0, 3, "abcdef", 'w');
        const int d = snprintf(libc, size, "c_%04u %u %d %d [%.*s] %c", 7u, 4294967295u, -12, 0, 3, "abcdef", 'w');
        EXPECT_EQ(c, d);
        EXPECT_STREQ(ours, libc);
    }
}
