// The built-in shader data: every material block holds together for the back end's own check of
// its "DX9S" chunk, every program disassembles in MojoShader's "d3d" profile (an independent
// reader of the token format), and our GLSL of every program is accepted by glslangValidator and
// compiles and links, pass by pass, on Mesa.
#include "Engine/Gr/Gles3/GlShaderBinary.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Services/PostProc/PostProcShaderData.h"
#include "Support/Gl/GlTestContext.h"
#include "Support/Glslang.h"

#include <mojoshader.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

u32 Word(const u8* at) {
    u32 value;
    std::memcpy(&value, at, 4);
    return value;
}

const u8* At(const u8* field) {
    return field + (s32)Word(field);
}

// The "DX9S" chunk of a block, found by walking its chunks; null when there is none.
const u8* ShaderChunk(const PostProcShaderMaterial& material) {
    const u8* base = (const u8*)material.data;
    if (material.bytes < 8 || Word(base) != 0x54414D51 || Word(base + 4) != 4)
        return nullptr;
    for (u32 at = 8; at + 8 <= material.bytes;) {
        const u32 size = Word(base + at + 4);
        if (at + 8 + (u64)size > material.bytes)
            return nullptr;
        if (Word(base + at) == 0x53395844)
            return base + at;
        at += 8 + size;
    }
    return nullptr;
}

struct Program {
    std::vector<u32>         tokens;
    std::vector<std::string> names;
    std::vector<u32>         ranges;
    bool                     pixel;
};

Program ReadProgram(const u8* record) {
    Program program;
    const u32 count = Word(record + 8);
    const u8* tokens = At(record + 12);
    program.tokens.resize(count);
    std::memcpy(program.tokens.data(), tokens, count * 4);
    const u32 constants = Word(record + 16);
    const u8* ranges    = At(record + 20);
    const u8* names     = At(record + 24);
    for (u32 i = 0; i < constants; ++i) {
        program.ranges.push_back(Word(ranges + i * 4));
        program.names.emplace_back((const char*)At(names + i * 4));
    }
    program.pixel = (program.tokens[0] >> 16) == 0xFFFF;
    return program;
}

std::vector<Program> Programs(const u8* chunk) {
    std::vector<Program> out;
    const u8*            table = At(chunk + 20);
    for (u32 i = 0; i < Word(chunk + 16); ++i)
        out.push_back(ReadProgram(At(table + i * 4)));
    return out;
}

// The vertex format a material's passes (or a program) are drawn with: position only, but for the
// lit footprint (position, normal, tangent, bitangent, one texture pair) and the sky's domes
// (position, colour, one texture pair), whose attributes need their own slots.
u32 FvfOf(const char* material) {
    if (std::string(material) == "FootprintLit")
        return 0x135u;
    if (std::string(material).rfind("Sky", 0) == 0 && std::string(material).rfind("SkillIcon", 0) != 0)
        return GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
    return GR_FVF_POSITION;
}

bool Translate(const Program& program, std::string* text, std::string* reason, u32 fvf = GR_FVF_POSITION) {
    std::vector<const char*> names;
    for (const std::string& name : program.names)
        names.push_back(name.c_str());
    GlslTranslateInput input;
    input.tokens     = program.tokens.data();
    input.tokenCount = (u32)program.tokens.size();
    input.rangeCount = (u32)names.size();
    input.rangeNames = names.data();
    input.rangeWords = program.ranges.data();
    input.fvf        = fvf;
    input.flipMask   = 0x7F;  // every pass samples render targets
    const char* why  = nullptr;
    u32         type = 0;
    const bool  ok   = GlslTranslate(input, &type, text, &why);
    if (!ok && why)
        *reason = why;
    return ok;
}

std::string Disassemble(const Program& program) {
    const MOJOSHADER_parseData* data =
        MOJOSHADER_parse("d3d", "main", (const unsigned char*)program.tokens.data(),
                         (unsigned)(program.tokens.size() * 4), nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr);
    std::string out;
    if (data->error_count == 0 && data->output)
        out.assign(data->output, (size_t)data->output_len);
    MOJOSHADER_freeParseData(data);
    return out;
}

}  // namespace

TEST(PostProcShaderData, EveryMaterialPassesTheBackEndsChunkCheck) {
    u32 count = 0;
    for (const PostProcShaderMaterial* m = g_postProcShaderMaterials; m->name; ++m, ++count) {
        SCOPED_TRACE(m->name);
        const u8* chunk = ShaderChunk(*m);
        ASSERT_NE(chunk, nullptr);
        EXPECT_TRUE(GlShaderBinaryCheck((const GrShaderChunk*)chunk));
        EXPECT_EQ(PostProcShaderFindMaterial(m->name), m);
    }
    EXPECT_GE(count, 15u);
    EXPECT_EQ(PostProcShaderFindMaterial("NoSuchMaterial"), nullptr);
}

TEST(PostProcShaderData, EveryProgramDisassemblesAndTranslatesToGlslThatGlslangAccepts) {
    // The validator knows no clip-distance extension: the vertex shaders' other form (a device
    // made earlier in the process may have chosen the extension's).
    const bool clipDistance = GlslUsesClipDistance();
    GlslSetClipDistance(false);
    GlslangBatch batch;
    auto         check = [&](const Program& program, const std::string& label, u32 fvf = GR_FVF_POSITION) {
        EXPECT_FALSE(Disassemble(program).empty()) << label << " does not disassemble";
        std::string text, reason;
        ASSERT_TRUE(Translate(program, &text, &reason, fvf)) << label << ": " << reason;
        batch.Add(text, program.pixel, label);
    };
    for (const PostProcShaderMaterial* m = g_postProcShaderMaterials; m->name; ++m) {
        const std::vector<Program> programs = Programs(ShaderChunk(*m));
        for (size_t i = 0; i < programs.size(); ++i)
            check(programs[i], std::string(m->name) + " program " + std::to_string(i), FvfOf(m->name));
    }
    for (const PostProcShaderProgram* p = g_postProcShaderPrograms; p->name; ++p) {
        Program program;
        program.tokens.assign(p->tokens, p->tokens + p->tokenCount);
        for (u32 i = 0; i < p->constantCount; ++i) {
            program.names.emplace_back(p->constantNames[i]);
            program.ranges.push_back(i | 1u << 16);
        }
        program.pixel = p->pixel != 0;
        EXPECT_EQ(program.pixel, (p->tokens[0] >> 16) == 0xFFFF) << p->name;
        check(program, p->name, FvfOf(p->name));
    }
    for (const auto& [label, log] : batch.Failures())
        ADD_FAILURE() << label << ":\n" << log;
    GlslSetClipDistance(clipDistance);
}

// Every program compiles on Mesa; every pass with its own vertex program links into one program.
TEST_F(GlTest, PostProcShaderDataEveryPassLinksOnMesa) {
    for (const PostProcShaderMaterial* m = g_postProcShaderMaterials; m->name; ++m) {
        SCOPED_TRACE(m->name);
        const u8*                  chunk    = ShaderChunk(*m);
        const std::vector<Program> programs = Programs(chunk);
        std::vector<u32>           shaders;
        for (const Program& program : programs) {
            std::string text, reason;
            ASSERT_TRUE(Translate(program, &text, &reason, FvfOf(m->name))) << reason;
            const u32 shader = GlslCompileSource(program.pixel ? GLSL_FRAGMENT_SHADER : GLSL_VERTEX_SHADER,
                                                 (u32)text.size(), text.c_str());
            EXPECT_NE(shader, 0u) << text;
            shaders.push_back(shader);
        }
        const u8* techniques = At(chunk + 28);
        for (u32 t = 0; t < Word(chunk + 24); ++t) {
            const u8* technique = At(techniques + t * 4);
            const u8* passes    = At(technique + 20);
            for (u32 p = 0; p < Word(technique + 16); ++p) {
                const u8* pass   = At(passes + p * 4);
                const u32 pixel  = Word(pass + 24), vertex = Word(pass + 28);
                if (vertex >= programs.size())
                    continue;  // the back end generates the vertex program (model materials)
                const u32 linked = GlslLinkProgram(shaders[vertex], shaders[pixel]);
                EXPECT_NE(linked, 0u) << "technique " << t << " pass " << p;
                if (linked)
                    glDeleteProgram(linked);
            }
        }
        for (u32 shader : shaders)
            if (shader)
                glDeleteShader(shader);
    }
}
