// Texture instructions and matrix products.
#include "Engine/Gr/Gles3/GlShaderGlslPriv.h"

#include <cstdio>
#include <cstring>

namespace {

char s_matrix[GLSL_MATRIX_SIZE];
char s_texture[GLSL_TEXTURE_SIZE];

bool MaskHas(u32 mask, u32 n) {
    return n < 32 && (mask & (1u << n)) != 0;
}

u32 CoordComponents(u32 samplerType) {
    return samplerType == 1 ? 1 : samplerType == 2 || samplerType == 0 ? 2 : 3;
}

void NameOf(const char* operand, char* out, u32 size) {
    GlslFormat(out, size, "%.*s", (int)std::strcspn(operand, "."), operand);
}

}  // namespace

// The call that samples sampler n: projection, the flip of render-target samplers, an offset
// text behind the coordinates and the per-stage mip-map bias.
static const char* TextureCall(u32 n, const char* sampler, const char* coords, const char* coordReg, bool project,
                               bool bias, const char* offset, u32 flipMask) {
    char text[GLSL_TEXTURE_SIZE];
    GlslFormat(text, sizeof(text), "%s", coords);
    if (project) {
        char projected[GLSL_TEXTURE_SIZE];
        GlslFormat(projected, sizeof(projected), "%s / %s.w", text, coordReg);
        std::memcpy(text, projected, sizeof(text));
    }
    if (MaskHas(flipMask, n)) {
        char flipped[GLSL_TEXTURE_SIZE];
        GlslFormat(flipped, sizeof(flipped),
                 "vec2((%s).x, 1.0 - (%s).y) + (vec2(-0.5, 0.5) / vec2(textureSize(%s, 0)))", text, text, sampler);
        std::memcpy(text, flipped, sizeof(text));
    }
    char biasText[64] = {};
    if (bias)
        GlslFormat(biasText, sizeof(biasText), ", gr_fragmentRenderState.samplerBiases[%u].%c", n / 4, "xyzw"[n % 4]);
    GlslFormat(s_texture, sizeof(s_texture), "texture(%s, %s%s%s)", sampler, text, offset, biasText);
    return s_texture;
}

void CGlslTranslator::WriteTexture(const GlslOpRow& row, u32 instruction) {
    const char* const* s  = m_operands + 1;
    const u32          ns = m_operandCount - 1;
    char               name[GLSL_OPERAND_SIZE];
    char               expr[1024];

    if (row.opcode == 95) {  // texldl
        const u32 type = SamplerType(s[1]);
        if (type < 1 || type > 4) {
            GlslFormat(expr, sizeof(expr), "// EmitTexldl %u", type);
            AppendBody(expr);
            return;
        }
        NameOf(s[0], name, sizeof(name));
        // A render-target sampler is read at the flipped, half-texel-offset coordinates, as texld
        // reads it.
        const u32   n      = m_tokens[2] & 0x7FF;
        const char* coords = Cut(s[0], CoordComponents(type));
        if (type == 2 && MaskHas(m_input.flipMask, n))
            GlslFormat(expr, sizeof(expr),
                       "textureLod(%s, vec2((%s).x, 1.0 - (%s).y) + (vec2(-0.5, 0.5) / vec2(textureSize(%s, 0))), %s.w)",
                       s[1], coords, coords, s[1], name);
        else
            GlslFormat(expr, sizeof(expr), "textureLod(%s, %s, %s.w)", s[1], coords, name);
        WriteDest(expr, s, ns);
        return;
    }

    if (row.operands == 3) {  // texld of 2.0 and later
        const u32 n    = m_tokens[2] & 0x7FF;
        const u32 type = SamplerType(s[1]);
        NameOf(s[0], name, sizeof(name));
        // Only 2-D samplers are render targets (read flipped); a cube or volume keeps its
        // coordinates.
        const char* call = TextureCall(n, s[1], Cut(s[0], CoordComponents(type)), name, (instruction & 0x10000) != 0,
                                       (instruction & 0x20000) != 0, "", type == 2 ? m_input.flipMask : 0);
        WriteDest(call, s, ns);
        return;
    }

    // Pixel shaders 1.x: the sampler is the destination register's number.
    u32 n;
    if (!TexRegister(&n))
        return;
    char sampler[GLSL_NAME_SIZE];
    DeclareTexSampler(n, sampler);
    if (row.operands == 2) {  // texld of 1.4: coordinates from the source
        NameOf(s[0], name, sizeof(name));
        if (std::strncmp(name, "v_", 2) == 0)
            DeclareIo(name, -1);
        const bool project = VersionBelow(1, 4) && MaskHas(m_input.projectionMask, n);
        WriteDest(TextureCall(n, sampler, Cut(s[0], 2), name, project, false, "", m_input.flipMask), s, ns);
        return;
    }
    // tex: coordinates of the same number, the sampled colour into temporary s<n>.
    char coordReg[GLSL_NAME_SIZE];
    DeclareTexcoord(n, coordReg);
    WriteTexRegister(n, SampleTexcoord(n, sampler, coordReg, ""), s, 0);
}

void CGlslTranslator::WriteTexbem() {
    u32 n;
    if (!TexRegister(&n))
        return;
    char coordReg[GLSL_NAME_SIZE];
    DeclareTexcoord(n, coordReg);
    char sampler[GLSL_NAME_SIZE];
    DeclareTexSampler(n, sampler);
    char        offset[256];
    const char* source = Cut(m_operands[1], 2);
    GlslFormat(offset, sizeof(offset),
             " + vec2(dot(%s, gr_fragmentRenderState.bumpEnvMat[%u].xz), dot(%s, "
             "gr_fragmentRenderState.bumpEnvMat[%u].yw))",
             source, n, source, n);
    WriteTexRegister(n, SampleTexcoord(n, sampler, coordReg, offset), m_operands + 1, 1);
}

// texcoord of pixel shaders 1.0-1.3 has only its destination: texture register n receives the
// coordinates of set n, clamped to 0..1, with 1 in w.
void CGlslTranslator::WriteTexcoord() {
    u32 n;
    if (!TexRegister(&n))
        return;
    char coordReg[GLSL_NAME_SIZE];
    DeclareTexcoord(n, coordReg);
    char expr[128];
    GlslFormat(expr, sizeof(expr), "vec4(clamp(%s.xyz, 0.0, 1.0), 1.0)", coordReg);
    WriteTexRegister(n, expr, nullptr, 0);
}

bool CGlslTranslator::TexRegister(u32* n) {
    *n = m_tokens[0] & 0x7FF;
    if (*n < 32)
        return true;
    Fail("texture register out of range");
    return false;
}

void CGlslTranslator::DeclareTexcoord(u32 n, char (&name)[GLSL_NAME_SIZE]) {
    GlslFormat(name, sizeof(name), "v_texcoord%u", n);
    DeclareIo(name, -1);
}

void CGlslTranslator::DeclareTexSampler(u32 n, char (&name)[GLSL_NAME_SIZE]) {
    GlslFormat(name, sizeof(name), "s_tex%u", n);
    DeclareSampler(name, 2);
}

// Samples stage n at the first two coordinates of its set (projected where the stage asks for
// it before 1.4), with an offset text behind them.
const char* CGlslTranslator::SampleTexcoord(u32 n, const char* sampler, const char* coordReg, const char* offset) {
    char coords[GLSL_NAME_SIZE + 4];
    GlslFormat(coords, sizeof(coords), "%s.xy", coordReg);
    const bool project = VersionBelow(1, 4) && MaskHas(m_input.projectionMask, n);
    return TextureCall(n, sampler, coords, coordReg, project, false, offset, m_input.flipMask);
}

void CGlslTranslator::WriteTexRegister(u32 n, const char* expression, const char* const* sources, u32 sourceCount) {
    const char* dot = std::strchr(m_operands[0], '.');
    char        destination[GLSL_NAME_SIZE];
    GlslFormat(destination, sizeof(destination), "s%u%s", n, dot ? dot : "");
    WriteDestAs(destination, expression, sources, sourceCount);
    m_sampledMask |= 1u << n;
}

// m4x4 ... m3x2: the vector times a matrix whose columns are consecutive constant registers.
void CGlslTranslator::WriteMatrix(u32 components, u32 columns) {
    const char* vector = m_operands[1];
    const char* matrix = m_operands[2];
    const char* close  = std::strchr(matrix, ']');
    const char* dot    = std::strrchr(matrix, '.');
    if (dot && close && dot < close)
        dot = nullptr;  // the dot of "a0.x" inside an index
    char swizzle[8] = {};
    if (dot)
        GlslFormat(swizzle, sizeof(swizzle), "%s", dot);
    else if (components != 4)
        GlslFormat(swizzle, sizeof(swizzle), ".%.*s", (int)components, "xyzw");
    const int nameLength = (int)(dot ? dot - matrix : (int)std::strlen(matrix));
    // A locally defined constant (c_NNNN) is one vector: its columns are the following registers.
    unsigned localRegister = 0;
    char     localName[GLSL_NAME_SIZE];
    GlslFormat(localName, sizeof(localName), "%.*s", nameLength, matrix);
    const bool local = !close && std::sscanf(localName, "c_%4u", &localRegister) == 1 && std::strlen(localName) == 6;

    int length = columns == components ? GlslFormat(s_matrix, sizeof(s_matrix), "mat%u(\n    ", columns)
                                       : GlslFormat(s_matrix, sizeof(s_matrix), "mat%ux%u(\n    ", columns, components);
    for (u32 i = 0; i < columns && length < (int)sizeof(s_matrix); ++i) {
        char* out  = s_matrix + length;
        u32   room = (u32)sizeof(s_matrix) - (u32)length;
        if (close)
            length += GlslFormat(out, room, "vec%u(%.*s + %u]%s)", components, (int)(close - matrix), matrix, i, swizzle);
        else if (local)
            length += GlslFormat(out, room, "vec%u(c_%04u%s)", components, localRegister + i, swizzle);
        else
            length += GlslFormat(out, room, "vec%u(%.*s[%u]%s)", components, nameLength, matrix, i, swizzle);
        if (i + 1 < columns && length < (int)sizeof(s_matrix))
            length += GlslFormat(s_matrix + length, sizeof(s_matrix) - (u32)length, ",\n    ");
    }
    if (length < (int)sizeof(s_matrix))
        GlslFormat(s_matrix + length, sizeof(s_matrix) - (u32)length, "\n)");
    char expr[1024];
    GlslFormat(expr, sizeof(expr), "(%s) * %s", Cut(vector, components), s_matrix);
    WriteDest(expr, m_operands + 1, m_operandCount - 1);
}
