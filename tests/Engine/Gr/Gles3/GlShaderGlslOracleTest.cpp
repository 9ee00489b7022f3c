// The translator against independent checks: every corpus program compiles on Mesa and passes
// glslangValidator, and a quad drawn with our GLSL reads back the same pixels (within 1/255) as
// the same tokens translated by MojoShader.
#include "Engine/Gr/Gles3/GlFvf.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/GrFvf.h"

#include "Support/Gl/GlTestContext.h"
#include "Support/Glslang.h"
#include "Support/ShaderAsm.h"
#include "Support/ShaderCorpus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const char* const VS_RANGE_NAME[] = {"vsConst"};
// A range word holds the first register in its low 16 bits and the number of registers in its high
// 16 bits. The low half is 0 here, so the array covers the constants from c0 up.
const u32         VS_RANGE_WORD[] = {SHADER_CORPUS_VS_CONSTS << 16};
const char* const PS_RANGE_NAME[] = {"psConst"};
const u32         PS_RANGE_WORD[] = {SHADER_CORPUS_PS_CONSTS << 16};

// An assembly error is reported with the source but does not stop the caller, which then goes on
// with an empty token list.
std::vector<u32> Assemble(const char* source) {
    std::string            error;
    const std::vector<u32> tokens = ShaderAssemble(source, true, &error);
    EXPECT_FALSE(tokens.empty()) << error << "\n" << source;
    return tokens;
}

std::string Translate(const std::vector<u32>& tokens, bool pixel) {
    // Produces text alone, without touching GL, for the compile test and for failure messages. The
    // vertex format is passed for vertex programs, whose inputs depend on it; pixel programs get
    // 0.
    GlslTranslateInput input;
    input.tokens     = tokens.data();
    input.tokenCount = (u32)tokens.size();
    input.rangeCount = 1;
    input.rangeNames = pixel ? PS_RANGE_NAME : VS_RANGE_NAME;
    input.rangeWords = pixel ? PS_RANGE_WORD : VS_RANGE_WORD;
    input.fvf        = pixel ? 0 : SHADER_CORPUS_FVF;
    u32         type = 0;
    std::string text;
    const char* reason = nullptr;
    EXPECT_TRUE(GlslTranslate(input, &type, &text, &reason)) << reason;
    return text;
}

// Pseudo-random constants in 0.05 .. 0.95; the vertex program's c0-c3 are the identity.
std::vector<float> Constants(u32 count, u32 seed, bool identity) {
    // The same count and seed give the same values, which lets DrawOurs and DrawMojo fill their
    // constants separately and still agree.
    std::vector<float> values(count * 4);
    u32                state = seed;
    for (float& v : values) {
        // A linear congruential step that relies on unsigned wrap-around. Dropping the low 8 bits
        // leaves 24, which a float holds exactly; dividing by 2^24 gives a value from 0 up to but
        // not including 1, then scaled into the range.
        state = state * 1664525u + 1013904223u;
        v     = 0.05f + 0.9f * (float)(state >> 8) / (float)(1u << 24);
    }
    if (identity)
        for (u32 i = 0; i < 16; ++i)
            values[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    return values;
}

// A quad over the whole target in the corpus vertex format: position, normal, diffuse
// (B, G, R, A bytes), two coordinate sets; every field varies over the quad.
std::vector<u8> QuadVertices() {
    // The copies below use fixed offsets: 12 bytes of position, 12 of normal, 4 of diffuse and 16
    // of coordinates make 44. If the corpus format changes, this stops the build before the fields
    // slip out of place.
    static_assert(GrFvfGetStride(SHADER_CORPUS_FVF) == 44);
    std::vector<u8> data(4 * 44);
    // The order is that of a triangle strip: bottom left, bottom right, top left, top right. Draw
    // depends on it.
    const float     corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (u32 i = 0; i < 4; ++i) {
        // Maps the corners from -1..1 to 0..1. The formulas below keep the fields in range: at u =
        // v = 1 the diffuse bytes are 220, 50, 160 and 165, so no cast overflows. The normal is
        // not of unit length; it only has to vary.
        const float u = (corners[i][0] + 1) * 0.5f, v = (corners[i][1] + 1) * 0.5f;
        float       position[3] = {corners[i][0], corners[i][1], 0.25f};
        float       normal[3]   = {0.2f + 0.6f * u, 0.9f - 0.5f * v, 0.3f + 0.2f * u * v};
        const u8    diffuse[4]  = {(u8)(40 + 180 * u), (u8)(200 - 150 * v), (u8)(60 + 100 * u * v), (u8)(255 - 90 * u)};
        float       coords[4]   = {0.1f + 0.8f * u, 0.15f + 0.7f * v, 0.9f - 0.75f * v, 0.2f + 0.6f * u};
        u8*         out         = data.data() + i * 44;
        std::memcpy(out, position, 12);
        std::memcpy(out + 12, normal, 12);
        std::memcpy(out + 24, diffuse, 4);
        std::memcpy(out + 28, coords, 16);
    }
    return data;
}

// Owns one parse result and frees it on each way out of DrawMojo, early returns included. It must
// not be copied, since both copies would free the same data.
struct MojoStage {
    const MOJOSHADER_parseData* data = nullptr;
    ~MojoStage() { MOJOSHADER_freeParseData(data); }
};

// Parses tokens with MojoShader's GLSL ES profile; vertex colours and group indices arrive as
// bytes B, G, R, A, which the swizzle gives back in order (as the translator's ".zyxw" does).
const MOJOSHADER_parseData* MojoParse(const std::vector<u32>& tokens, bool vertex) {
    static const MOJOSHADER_swizzle swizzles[] = {{MOJOSHADER_USAGE_COLOR, 0, {2, 1, 0, 3}},
                                                  {MOJOSHADER_USAGE_BLENDINDICES, 0, {2, 1, 0, 3}}};
    // MojoShader wants the length in bytes, hence four per token. The swizzles concern vertex
    // inputs, so a pixel program gets none. Errors do not come back as null but in the result's
    // error list, which the caller has to check.
    return MOJOSHADER_parse(MOJOSHADER_PROFILE_GLSLES, "main", (const unsigned char*)tokens.data(),
                            (unsigned)(tokens.size() * 4), vertex ? swizzles : nullptr, vertex ? 2 : 0, nullptr, 0, nullptr, nullptr, nullptr);
}

// Sends each attribute to the location that the vertex format set-up uses for the same field, so
// one vertex array serves both translations. Coordinate sets are consecutive flag bits: index 1
// shifts the flag of set 0 by one. Usages outside the corpus format go to location 15.
u32 MojoLocation(MOJOSHADER_usage usage, int index) {
    switch (usage) {
        case MOJOSHADER_USAGE_POSITION: return GlslAttribLocation(SHADER_CORPUS_FVF, GR_FVF_POSITION);
        case MOJOSHADER_USAGE_NORMAL: return GlslAttribLocation(SHADER_CORPUS_FVF, GR_FVF_NORMAL);
        case MOJOSHADER_USAGE_COLOR: return GlslAttribLocation(SHADER_CORPUS_FVF, GR_FVF_DIFFUSE);
        case MOJOSHADER_USAGE_TEXCOORD: return GlslAttribLocation(SHADER_CORPUS_FVF, GR_FVF_TEXCOORD0 << index);
        default: return 15;
    }
}

// MojoShader packs the float constants a stage uses into one array, in the order it lists them.
void SetMojoConstants(GLuint program, const MOJOSHADER_parseData* data, const char* array,
                      const std::vector<float>& values) {
    // The values are gathered register by register in listing order. A program that lists c5 and
    // then c9 needs them in slots 0 and 1, so uploading the full constant table unchanged would
    // put wrong values in both.
    std::vector<float> packed;
    for (int i = 0; i < data->uniform_count; ++i) {
        const MOJOSHADER_uniform& u = data->uniforms[i];
        if (u.type != MOJOSHADER_UNIFORM_FLOAT)
            continue;
        // A count of 0 marks a single register and not an empty array, so it is treated as 1.
        const int count = u.array_count > 0 ? u.array_count : 1;
        for (int k = 0; k < count; ++k)
            for (int c = 0; c < 4; ++c)
                packed.push_back((u.index + k) * 4 + c < (int)values.size() ? values[(u.index + k) * 4 + c] : 0.0f);
    }
    // The location is -1 when the program has no such active array, for example a pass-through
    // pixel shader without constants. That is no error, so the upload is simply skipped.
    const GLint location = glGetUniformLocation(program, array);
    if (location >= 0 && !packed.empty())
        glUniform4fv(location, (GLsizei)(packed.size() / 4), packed.data());
}

// Two faults of MojoShader's GLSL ES pixel shaders that Mesa rejects: pixel shaders 1.x start
// texture register n as "vec4 ps_tN = io_5_N;", a global initialised from a varying it never
// declares (the varying is declared and copied at the start of main instead); derivatives come
// without the extension that GLSL ES 1.00 needs for them; and its texture-lod block tests
// extension macros that GLSL ES does not define with #if instead of defined().
std::string MojoFixPixelText(const std::string& text) {
    std::string out = text, copies;
    size_t      at  = 0;
    // As an example, "vec4 ps_t0 = io_5_0;" becomes "varying highp vec4 io_5_0;" followed by "vec4
    // ps_t0;", and the line "ps_t0 = io_5_0;" is kept for the start of main.
    while ((at = out.find("vec4 ps_t", at)) != std::string::npos) {
        const size_t end    = out.find(';', at);
        const size_t equals = out.find(" = io_5_", at);
        // The search for the initialiser may run on into a later declaration. If it is found
        // behind this declaration's semicolon, the register has no varying initialiser and is left
        // as it is.
        if (end == std::string::npos || equals == std::string::npos || equals > end) {
            at = end;
            continue;
        }
        // The offsets skip "vec4 " (5 characters) and " = " (3). The semicolon at the end is not
        // part of the replaced range, so it closes the new register declaration.
        const std::string reg = out.substr(at + 5, equals - at - 5);
        const std::string io  = out.substr(equals + 3, end - equals - 3);
        const std::string replacement = "varying highp vec4 " + io + ";\nvec4 " + reg;
        out.replace(at, end - at, replacement);
        copies += "\t" + reg + " = " + io + ";\n";
        // Continues behind the inserted text, which itself contains "vec4 ps_t" and would
        // otherwise be found again.
        at += replacement.size();
    }
    // The marker is 14 characters long, so the copies land directly after the opening brace,
    // before any statement that reads a register.
    const size_t body = out.find("void main()\n{\n");
    if (body != std::string::npos)
        out.insert(body + 14, copies);
    for (const char* macro : {"GL_ARB_shader_texture_lod", "GL_EXT_gpu_shader4"}) {
        // The leading space and the line end are part of the search, so it matches the name as the
        // last word of a line: "#if GL_EXT_gpu_shader4" turns into "#if
        // defined(GL_EXT_gpu_shader4)". The first such line for each name is changed.
        const std::string plain = std::string(" ") + macro + "\n";
        if (const size_t found = out.find(plain); found != std::string::npos)
            out.replace(found, plain.size(), std::string(" defined(") + macro + ")\n");
    }
    // An #extension line has to stand before the code but after #version, which must come first.
    // The version line with its line end is 13 characters, hence the insertion point. "dFd" covers
    // both dFdx and dFdy.
    if (out.find("dFd") != std::string::npos && out.compare(0, 13, "#version 100\n") == 0)
        out.insert(13, "#extension GL_OES_standard_derivatives : enable\n");
    return out;
}

class GlShaderGlslOracle : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // glslangValidator takes no GL_EXT_clip_cull_distance: the texts end with the plane
        // distance in v_fog.y (the scene tests draw both forms).
        GlslSetClipDistance(false);
        // The vertex array is bound before the buffer and the format set-up, because attribute
        // pointers are recorded in the bound array and refer to the buffer bound at that moment.
        // It stays bound for the draws of both translations.
        glGenVertexArrays(1, &m_vao);
        glBindVertexArray(m_vao);
        glGenBuffers(1, &m_vbo);
        glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
        const std::vector<u8> vertices = QuadVertices();
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)vertices.size(), vertices.data(), GL_STATIC_DRAW);
        GlFvfSetup(SHADER_CORPUS_FVF, nullptr);
        // Textures: 4 x 4 texels of varied colours, nearest filtering, on units 0-3.
        glGenTextures(4, m_textures);
        for (u32 unit = 0; unit < 4; ++unit) {
            u8 texels[64];
            // 64 bytes are 16 texels of four channels. The sum wraps at 256 and differs per unit,
            // so sampling the wrong unit or texel gives another colour: unit 0 starts with 13, 50,
            // 87, 124.
            for (u32 i = 0; i < 64; ++i)
                texels[i] = (u8)(i * 37 + unit * 91 + 13);
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, m_textures[unit]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
            // The default minifying filter expects mipmaps, and these textures have just one
            // level, so they would be incomplete and not sample their texels. Nearest filtering
            // also keeps interpolation between texels out of the comparison.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        // The fragment render state: fog off (fogColor -1), no alpha or depth test.
        float block[52] = {};
        // The floats 4 to 7 are the second vec4 of the block, the fog colour; the other values
        // stay zero. DrawOurs connects its program to binding point 0, where this buffer is bound
        // below.
        for (u32 i = 4; i < 8; ++i)
            block[i] = -1.0f;
        glGenBuffers(1, &m_ubo);
        glBindBuffer(GL_UNIFORM_BUFFER, m_ubo);
        glBufferData(GL_UNIFORM_BUFFER, sizeof(block), block, GL_STATIC_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, m_ubo);
        ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
    void TearDown() override {
        glDeleteTextures(4, m_textures);
        glDeleteBuffers(1, &m_vbo);
        glDeleteBuffers(1, &m_ubo);
        glDeleteVertexArrays(1, &m_vao);
        GlTest::TearDown();
    }

    std::vector<u8> Draw(GLuint program) {
        // Both translations start from the same cleared target, so pixels that neither of them
        // writes compare equal. The program's uniforms must be set before this call.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        return m_gl.ReadPixels();
    }

    // Ours: the translator's shaders, constants through the range uniforms, samplers by name.
    std::vector<u8> DrawOurs(const std::vector<u32>& vs, const std::vector<u32>& ps) {
        // The two shaders are created separately and linked only if both exist. They are deleted
        // either way: GL ignores 0, and a shader still attached to a program lives until it is
        // detached or the program goes.
        const u32 vertex = GlslCreateVertexShader(vs.data(), (u32)vs.size(), 1, VS_RANGE_NAME, VS_RANGE_WORD,
                                                  SHADER_CORPUS_FVF);
        const u32 pixel =
            GlslCreatePixelShader(ps.data(), (u32)ps.size(), 1, PS_RANGE_NAME, PS_RANGE_WORD, 0, 0);
        EXPECT_NE(vertex, 0u);
        EXPECT_NE(pixel, 0u);
        const u32 program = vertex && pixel ? GlslLinkProgram(vertex, pixel) : 0;
        glDeleteShader(vertex);
        glDeleteShader(pixel);
        EXPECT_NE(program, 0u);
        if (!program)
            return {};
        glUseProgram(program);
        // The seeds 7 and 11 and the identity flag have to match those in DrawMojo. Otherwise the
        // two pictures differ for a reason that has nothing to do with the translation.
        const std::vector<float> vsc = Constants(SHADER_CORPUS_VS_CONSTS, 7, true);
        const std::vector<float> psc = Constants(SHADER_CORPUS_PS_CONSTS, 11, false);
        // A location of -1 means that the linked program does not use the uniform, which is normal
        // for many programs, so the upload is skipped here and for the samplers below.
        if (GLint at = glGetUniformLocation(program, "vsConst"); at >= 0)
            glUniform4fv(at, SHADER_CORPUS_VS_CONSTS, vsc.data());
        if (GLint at = glGetUniformLocation(program, "psConst"); at >= 0)
            glUniform4fv(at, SHADER_CORPUS_PS_CONSTS, psc.data());
        for (u32 unit = 0; unit < 4; ++unit) {
            char name[16];
            snprintf(name, sizeof(name), "s_tex%u", unit);
            if (GLint at = glGetUniformLocation(program, name); at >= 0)
                glUniform1i(at, (GLint)unit);
        }
        // Sampler uniforms start at 0, which is also the unit of s_tex0. Unit 7 keeps this one
        // away from units 0 to 3, where the test textures are bound.
        if (GLint at = glGetUniformLocation(program, "s_fragmentDepth"); at >= 0)
            glUniform1i(at, 7);
        // If the program had no such active block, the index would be invalid and this call would
        // raise a GL error, which the check in Draw reports.
        glUniformBlockBinding(program, glGetUniformBlockIndex(program, "GlFragmentRenderState"), 0);
        std::vector<u8> pixels = Draw(program);
        glDeleteProgram(program);
        return pixels;
    }

    // MojoShader's translation of the same tokens, attributes bound to the same locations.
    std::vector<u8> DrawMojo(const std::vector<u32>& vs, const std::vector<u32>& ps) {
        MojoStage vstage, pstage;
        vstage.data = MojoParse(vs, true);
        pstage.data = MojoParse(ps, false);
        EXPECT_EQ(vstage.data->error_count, 0) << (vstage.data->error_count ? vstage.data->errors[0].error : "");
        EXPECT_EQ(pstage.data->error_count, 0) << (pstage.data->error_count ? pstage.data->errors[0].error : "");
        // Nothing is compiled from a failed parse. The empty result makes ExpectSamePixels fail,
        // and the two stage objects free their data on the way out.
        if (vstage.data->error_count || pstage.data->error_count)
            return {};
        const u32         vertex = GlslCompileSource(GL_VERTEX_SHADER, (u32)vstage.data->output_len, vstage.data->output);
        const std::string pixelText = MojoFixPixelText(pstage.data->output);
        const u32         pixel     = GlslCompileSource(GL_FRAGMENT_SHADER, (u32)pixelText.size(), pixelText.c_str());
        EXPECT_NE(vertex, 0u) << vstage.data->output;
        std::string log;
        // On failure the comma expression first runs glslangValidator, which fills the log, and
        // then yields that log for the message. When the shader compiled, the validator is not
        // run.
        EXPECT_NE(pixel, 0u) << pixelText << (pixel ? "" : (GlslangAccepts(pixelText, true, &log), log));
        if (!vertex || !pixel)
            return {};
        const GLuint program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, pixel);
        // Attribute locations take effect at link time, so they have to be bound before
        // glLinkProgram.
        for (int i = 0; i < vstage.data->attribute_count; ++i) {
            const MOJOSHADER_attribute& a = vstage.data->attributes[i];
            glBindAttribLocation(program, MojoLocation(a.usage, a.index), a.name);
        }
        glLinkProgram(program);
        glDeleteShader(vertex);
        glDeleteShader(pixel);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        EXPECT_TRUE(linked);
        glUseProgram(program);
        SetMojoConstants(program, vstage.data, "vs_uniforms_vec4", Constants(SHADER_CORPUS_VS_CONSTS, 7, true));
        SetMojoConstants(program, pstage.data, "ps_uniforms_vec4", Constants(SHADER_CORPUS_PS_CONSTS, 11, false));
        // The sampler index is the register number, used directly as the texture unit. This is the
        // same assignment that DrawOurs makes by name, so both programs read the same textures.
        for (int i = 0; i < pstage.data->sampler_count; ++i)
            if (GLint at = glGetUniformLocation(program, pstage.data->samplers[i].name); at >= 0)
                glUniform1i(at, pstage.data->samplers[i].index);
        std::vector<u8> pixels = Draw(program);
        glDeleteProgram(program);
        return pixels;
    }

    void ExpectSamePixels(const char* vsSource, const char* psSource, const char* what) {
        const std::vector<u32> vs = Assemble(vsSource), ps = Assemble(psSource);
        const std::vector<u8>  ours = DrawOurs(vs, ps), theirs = DrawMojo(vs, ps);
        // The sizes differ when just one side failed to draw. If both failed they are equal at 0,
        // which the next check catches.
        ASSERT_EQ(ours.size(), theirs.size()) << what;
        ASSERT_FALSE(ours.empty()) << what;
        // Keeps the largest difference and the first byte that shows it. The bytes are RGBA, so
        // byte 10 is channel 2 of pixel 2. One step of difference is accepted, because the two
        // texts may round differently.
        u32 worst = 0, at = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            const u32 d = (u32)std::abs((int)ours[i] - (int)theirs[i]);
            if (d > worst)
                worst = d, at = (u32)i;
        }
        EXPECT_LE(worst, 1u) << what << ": byte " << at << " ours " << (int)ours[at] << " MojoShader "
                             << (int)theirs[at] << "\n" << Translate(vs, false) << Translate(ps, true);
    }

    GLuint m_vao = 0, m_vbo = 0, m_ubo = 0, m_textures[4] = {};
};

// Vertex programs that feed the pixel programs, and pixel programs that show one vertex output.
const char FEED_VS_1[] = R"(vs_1_1
def c20, 0.5, 0.25, 2.0, 1.0
dcl_position v0
dcl_normal v1
dcl_color v2
dcl_texcoord0 v3
dcl_texcoord1 v4
m4x4 oPos, v0, c0
mov oD0, v2
mad oD1, v1, c20.x, c20.y
mov oT0, v3
mad oT1, v4, c20.xxxw, c20.yyyw
)";
// The counterpart for ps_3 programs, where outputs are o registers tied to a usage by dcl lines
// instead of fixed names. It passes on one colour and two coordinate sets, unchanged.
const char FEED_VS_3[] = R"(vs_3_0
dcl_position v0
dcl_color v2
dcl_texcoord0 v3
dcl_texcoord1 v4
dcl_position o0
dcl_color o1
dcl_texcoord0 o2
dcl_texcoord1 o3
m4x4 o0, v0, c0
mov o1, v2
mov o2, v3
mov o3, v4
)";

std::string ShowOutput(const std::string& output) {
    // The digit behind "oT" names the coordinate register, so "oT1" is read through t1, while oD0
    // and oD1 arrive in v0 and v1. The program copies that one register to the target, which turns
    // a vertex output into comparable pixels.
    const std::string reg = output == "oD0"   ? "v0"
                            : output == "oD1" ? "v1"
                                              : "t" + output.substr(2);
    return "ps_2_0\ndcl " + reg + "\nmov oC0, " + reg + "\n";
}

}  // namespace

TEST_F(GlShaderGlslOracle, CorpusCompilesOnMesaAndInGlslang) {
    // Puts vertex and pixel programs in one list, with a flag for the pixel ones, so that both
    // kinds go through the same checks.
    std::vector<std::pair<const ShaderCorpusEntry*, bool>> entries;
    for (const ShaderCorpusEntry& entry : SHADER_CORPUS_VS)
        entries.push_back({&entry, false});
    for (const ShaderCorpusEntry& entry : SHADER_CORPUS_PS)
        entries.push_back({&entry, true});
    for (const auto& [e, pixel] : entries) {
        const ShaderCorpusEntry& entry = *e;
        {
            // The text is compiled by the driver and also checked by glslangValidator, since
            // either one may accept GLSL that the other refuses.
            const std::string text = Translate(Assemble(entry.source), pixel);
            const u32 shader = GlslCompileSource(pixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, (u32)text.size(), text.c_str());
            EXPECT_NE(shader, 0u) << entry.name << "\n" << text;
            glDeleteShader(shader);
            std::string log;
            EXPECT_TRUE(GlslangAccepts(text, pixel, &log)) << entry.name << "\n" << log << text;
        }
    }
}

TEST_F(GlShaderGlslOracle, VertexProgramsDrawAsMojoShaderDraws) {
    for (const ShaderCorpusEntry& entry : SHADER_CORPUS_VS) {
        if (!entry.oracle)
            continue;
        const std::string outputs = entry.outputs;
        // Splits the list of outputs at spaces and draws once per output: "oD0 oT1" gives two
        // comparisons of the same program. After the last name, start lies beyond the end and the
        // loop stops. An empty list draws nothing.
        for (size_t start = 0; start < outputs.size();) {
            size_t end = outputs.find(' ', start);
            if (end == std::string::npos)
                end = outputs.size();
            const std::string output = outputs.substr(start, end - start);
            const std::string what   = std::string(entry.name) + " " + output;
            ExpectSamePixels(entry.source, ShowOutput(output).c_str(), what.c_str());
            start = end + 1;
        }
    }
}

TEST_F(GlShaderGlslOracle, PixelProgramsDrawAsMojoShaderDraws) {
    // The vertex program has to fit the pixel program's shader model, so sources that begin with
    // "ps_3" get the vs_3_0 feed and the others the vs_1_1 feed.
    for (const ShaderCorpusEntry& entry : SHADER_CORPUS_PS)
        if (entry.oracle)
            ExpectSamePixels(std::strncmp(entry.source, "ps_3", 4) == 0 ? FEED_VS_3 : FEED_VS_1, entry.source,
                             entry.name);
}

// A shader the translator cannot express fails to compile, without a crash, and the caller
// gets 0 for its default shader.
TEST_F(GlShaderGlslOracle, UntranslatedInstructionGivesNoShader) {
    // The program is valid assembly, so Assemble succeeds and the refusal comes from the
    // translator, here for the lit instruction.
    const std::vector<u32> tokens = Assemble("vs_1_1\ndcl_position v0\nlit r0, v0\nmov oPos, r0\n");
    EXPECT_EQ(GlslCreateVertexShader(tokens.data(), (u32)tokens.size(), 0, nullptr, nullptr, GR_FVF_POSITION), 0u);
    // Hand-written tokens: the vs_1_1 version word, an instruction word of 0x63 and the end token.
    // They bypass the assembler to check that the translator refuses the word by itself.
    const u32 bad[] = {0xFFFE0101, 0x00000063, 0x0000FFFF};
    EXPECT_EQ(GlslCreateVertexShader(bad, 3, 0, nullptr, nullptr, GR_FVF_POSITION), 0u);
    // A refused shader must leave no GL error behind that a later check would pick up.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Group indices arrive as four normalised bytes, the index in the low one; the translated
// ".zyxw" makes .z that byte, so a vertex of group 2 and one of group 66 reach bones 2 and 66
// (three constant registers each, from register 53).
using GlShaderGlslGroups = GlTest;

TEST_F(GlShaderGlslGroups, GroupedVerticesReachTheirBones) {
    // def c0, 768, 0, 0, 0; dcl_position v0; dcl_blendindices v1; mul r0.x, v1.z, c0.x;
    // mov a0.x, r0.x; mov oD0, c[a0.x + 53]; mov oPos, v0
    const u32         vs[] = {0xFFFE0101, 0x00000051, 0xA00F0000, 0x44400000, 0, 0, 0,
                              0x0000001F, 0x80000000, 0x900F0000, 0x0000001F, 0x80000002, 0x900F0001,
                              0x00000005, 0x80010000, 0x90AA0001, 0xA0000000, 0x00000001, 0xB0010000, 0x80000000,
                              0x00000001, 0xD00F0000, 0xA0E42035, 0x00000001, 0xC00F0000, 0x90E40000, 0x0000FFFF};
    const char* const names[] = {"grBones"};
    // Index 66 is the highest in use, so 67 bones are needed. At three registers each the range
    // word holds the start 53 and the count 201.
    const u32         bones   = 67;
    const u32         words[] = {53 | ((3 * bones) << 16)};
    const u32         fvf     = GR_FVF_POSITION | GR_FVF_GROUP;
    const u32 vertex = GlslCreateVertexShader(vs, (u32)std::size(vs), 1, names, words, fvf);
    const std::vector<u32> ps = Assemble("ps_2_0\ndcl v0\nmov oC0, v0\n");
    const u32 pixel = GlslCreatePixelShader(ps.data(), (u32)ps.size(), 0, nullptr, nullptr, 0, 0);
    ASSERT_NE(vertex, 0u);
    ASSERT_NE(pixel, 0u);
    const u32 program = GlslLinkProgram(vertex, pixel);
    ASSERT_NE(program, 0u);
    glUseProgram(program);
    // Each bone takes 12 floats. The first register of bone b carries b / 255 in x, so the red
    // byte of a drawn pixel is the number of the bone that was reached.
    std::vector<float> values(3 * bones * 4, 0.0f);
    // The constant 768 is 3 * 256. For group 66 the shader computes 66 / 255 * 768 = 198.8, which
    // the address register rounds down to 198 = 3 * 66, the bone's first register. For group 2 it
    // is 6.02 and then 6. Rounding to nearest would give 199 and miss the bone.
    for (u32 b = 0; b < bones; ++b) {
        values[b * 12 + 0] = (float)b / 255.0f;
        values[b * 12 + 3] = 1.0f;
    }
    glUniform4fv(glGetUniformLocation(program, "grBones"), (GLsizei)(3 * bones), values.data());
    float block[52] = {};
    // As in the other fixture, the second vec4 is set to -1 to switch fog off, so that the colours
    // reach the target unchanged.
    for (u32 i = 4; i < 8; ++i)
        block[i] = -1.0f;
    GLuint ubo = 0;
    glGenBuffers(1, &ubo);
    glBindBuffer(GL_UNIFORM_BUFFER, ubo);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(block), block, GL_STATIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, ubo);
    GlTestBindFragmentUnits(program);

    // Two strips: the left half of group 2, the right half of group 66.
    struct Vertex {
        float x, y, z;
        u32   group;
    };
    // The struct is handed over as raw bytes, so its size must equal the stride of the vertex
    // format: three floats and one 32-bit word.
    static_assert(sizeof(Vertex) == GrFvfGetStride(fvf));
    const Vertex quads[8] = {{-1, -1, 0, 2}, {0, -1, 0, 2}, {-1, 1, 0, 2}, {0, 1, 0, 2},
                             {0, -1, 0, 66}, {1, -1, 0, 66}, {0, 1, 0, 66}, {1, 1, 0, 66}};
    GlTestDrawVertices(fvf, quads, sizeof(quads), GL_TRIANGLE_STRIP, 4);
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    const std::vector<u8> pixels = m_gl.ReadPixels();
    // Byte offset of the middle row. The two samples lie one pixel in from the left and right
    // edges, well away from the seam at x = 0 where the halves meet.
    const u32             row    = m_gl.Height() / 2 * m_gl.Width() * 4;
    EXPECT_EQ(pixels[row + 4 * 1], 2);
    EXPECT_EQ(pixels[row + 4 * (m_gl.Width() - 2)], 66);
    glDeleteBuffers(1, &ubo);
    glDeleteProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(pixel);
}
