// Declarations: dcl instructions, inputs and outputs, samplers, and the attribute locations of
// vertex-format fields.
#include "Engine/Gr/Gles3/GlShaderGlslPriv.h"
#include "Engine/Gr/GrFvf.h"

#include <cstdio>
#include <cstring>

namespace {

// Declares the inputs, outputs and samplers of a translated shader and decides where its vertex
// attributes are bound. A dcl instruction is decoded into a usage and a register, the register's
// GLSL name is stored in the input or output alias table, and the declaration text is added once
// per name. Operands formatted later look their names up in those tables, so a register's dcl has
// to be handled before its first use. Attribute locations are computed from the vertex format and
// must agree with the GL vertex layout.
enum : u32 {
    USAGE_POSITION     = 0,
    USAGE_BLENDINDICES = 2,
    USAGE_NORMAL       = 3,
    USAGE_PSIZE        = 4,
    USAGE_TEXCOORD     = 5,
    USAGE_TANGENT      = 6,
    USAGE_BINORMAL     = 7,
    USAGE_COLOR        = 10,
    USAGE_FOG          = 11,
    USAGE_COUNT        = 14,
};

// Indexed by usage number, so the order is fixed. An "a" in front makes an attribute and a "v" a
// varying: usage 5 with index 2 gives a_texcoord2 or v_texcoord2.
constexpr const char* s_usageSuffix[USAGE_COUNT] = {
    "_position", "_blendweight", "_blendindices", "_normal", "_psize",  "_texcoord", "_tangent",
    "_binormal", "_tessfactor",  "_positiont",    "_color",  "_fog",    "_depth",    "_sample",
};

// The fields of a vertex in the GL vertex layout's attribute order, with the locations each
// takes. Position always holds location 0.
struct AttribField {
    u32 bit;
    // Consecutive locations used up when the field is in the format.
    u32 locations;
};
constexpr AttribField s_attribOrder[] = {
    {GR_FVF_POSITION, 1}, {GR_FVF_GROUP, 1},   {GR_FVF_NORMAL, 1},        {GR_FVF_TANGENT, 1},
    {GR_FVF_BITANGENT, 1}, {GR_FVF_DIFFUSE, 1}, {GR_FVF_TANGENT_FRAME, 3},
};

// Varyings link the stages by name: colours "v_output" + number, texture coordinates
// "v_texcoord" + number, fog "v_fog", whatever the shader model of either side.
bool VaryingName(u32 usage, u32 index, char* out, u32 size) {
    // Position, point size and fog ignore the index. Usage 5 with index 3 gives v_texcoord3, the
    // same name RegisterName gives texture register 3 of a pixel shader, which is how the two
    // stages meet.
    switch (usage) {
        case USAGE_POSITION: GlslFormat(out, size, "gl_Position"); return true;
        case USAGE_PSIZE: GlslFormat(out, size, "gl_PointSize"); return true;
        case USAGE_COLOR: GlslFormat(out, size, "v_output%u", index); return true;
        case USAGE_FOG: GlslFormat(out, size, "v_fog"); return true;
        default:
            // The usage comes from a five-bit field and can reach 31, past the end of the table.
            if (usage >= USAGE_COUNT)
                return false;
            GlslFormat(out, size, "v%s%u", s_usageSuffix[usage], index);
            return true;
    }
}

}  // namespace

// Adds up the locations of the present fields that come before the wanted one. With normal and
// diffuse in the format, normal gets 1, diffuse 2, texture set 0 gets 3 and set 1 gets 4.
u32 GlslAttribLocation(u32 fvf, u32 bit) {
    u32 location = 0;
    for (const AttribField& field : s_attribOrder) {
        if (field.bit == bit)
            return location;
        if (field.bit == GR_FVF_POSITION || (fvf & field.bit))
            location += field.locations;
    }
    // A set's location depends on its index alone, so set 2 sits two past the base even when sets
    // 0 and 1 are not in the format.
    for (u32 set = 0; set < GR_FVF_TEXCOORD_SETS; ++set)
        if (bit == (GR_FVF_TEXCOORD0 << set))
            return location + set;
    return location;
}

// Emits one declaration per name, with any swizzle cut off first, so "a_normal.zyxw" declares
// a_normal. A negative location leaves out the layout qualifier.
void CGlslTranslator::DeclareIo(const char* name, int location) {
    char cut[GLSL_ALIAS_SIZE];
    GlslFormat(cut, sizeof(cut), "%.*s", (int)std::strcspn(name, "."), name);
    if (m_declared.find(cut) != m_declared.end())
        return;
    // Recorded before the branches so that built-in gl_ names, which get no text, are known too.
    // WriteDestAs looks here and would otherwise make a local vec4 of the same name.
    m_declared.emplace(cut, cut);
    char prefix[32] = {};
    if (location >= 0)
        GlslFormat(prefix, sizeof(prefix), "layout(location = %d) ", location);
    if (std::strncmp(cut, "v_", 2) == 0)
        Appendf(m_ioText, "%s%s vec4 %s;\n", prefix, IsPixel() ? "in" : "out", cut);
    else if (std::strncmp(cut, "gl_", 3) == 0)
        return;
    else if (std::strcmp(cut, "a_position") == 0)
        Appendf(m_ioText, "%sin vec3 %s;\n", prefix, cut);
    else
        Appendf(m_ioText, "%sin vec4 %s;\n", prefix, cut);
}

// The first declaration of a name fixes its type, and later ones are ignored.
void CGlslTranslator::DeclareSampler(const char* name, u32 samplerType) {
    if (samplerType < 1 || samplerType > 4) {
        Fail("sampler type outside the list");
        return;
    }
    if (m_samplers.find(name) != m_samplers.end())
        return;
    m_samplers.emplace(name, samplerType);
    switch (samplerType) {
        case 1: Appendf(m_samplerText, "uniform sampler1D %s;\n", name); break;
        // Reads at full precision, as the shader model's are: the fragment language's default for
        // 2-D and cube samplers is lowp, which a driver may carry in 16-bit floats (a depth
        // texture read so loses all but its top 11 bits).
        case 2: Appendf(m_samplerText, "uniform highp sampler2D %s;\n", name); break;
        case 3: Appendf(m_samplerText, "uniform highp samplerCube %s;\n", name); break;
        // GLSL ES gives 3-D samplers no default precision.
        default: Appendf(m_samplerText, "uniform highp sampler3D %s;\n", name); break;
    }
}

u32 CGlslTranslator::SamplerType(const char* name) const {
    // Declared types start at 1, so 0 can only mean an undeclared sampler.
    const auto found = m_samplers.find(name);
    return found == m_samplers.end() ? 0 : found->second;
}

void CGlslTranslator::WriteDcl() {
    const u32 usageToken = Next();
    const u32 reg        = Next();
    if (Failed())
        return;
    // For example, 0x80020005 is usage 5, index 2 and no sampler type, which is texture coordinate
    // 2, while 0x90000000 has sampler type 2, a 2-D sampler.
    const u32 usage       = usageToken & 0x1F;
    const u32 index       = (usageToken >> 16) & 0xF;
    const u32 samplerType = (usageToken >> 27) & 0xF;
    const u32 number      = reg & 0x7FF;
    // The register type is split over the token: bits 28-30 are its low three bits and bits 11-12
    // its high two. 0xA0000801 gives 2 | 8 = type 10, number 1, which is s_tex1.
    const u32 type        = ((reg >> 28) & 0x7) | ((reg >> 8) & 0x18);
    char      name[GLSL_ALIAS_SIZE];

    if (samplerType != 0) {
        if (!RegisterName(type, number, false, name, sizeof(name)))
            return;
        DeclareSampler(name, samplerType);
        return;
    }
    if (IsPixel()) {
        if (type == GLSL_REG_INPUT) {
            if (number >= GLSL_ALIASES) {
                Fail("input register out of range");
                return;
            }
            // From 3.0 on the usage names the input and the register number is arbitrary. Below
            // that the number itself selects the colour.
            if (Major() >= 3) {
                if (!VaryingName(usage, index, name, sizeof(name))) {
                    Fail("usage outside the list");
                    return;
                }
            } else {
                GlslFormat(name, sizeof(name), "v_output%u", number);
            }
            GlslFormat(m_inputAlias[number], GLSL_ALIAS_SIZE, "%s", name);
            DeclareIo(name, -1);
            return;
        }
        if (RegisterName(type, number, false, name, sizeof(name)))
            DeclareIo(name, -1);
        return;
    }

    // The alias ties an output register to its usage: register 4 declared as texture coordinate 1
    // is written as v_texcoord1, whatever its number.
    if (type == GLSL_REG_TEXCRDOUT) {
        if (number >= GLSL_ALIASES) {
            Fail("output register out of range");
            return;
        }
        if (!VaryingName(usage, index, name, sizeof(name))) {
            Fail("usage outside the list");
            return;
        }
        GlslFormat(m_outputAlias[number], GLSL_ALIAS_SIZE, "%s", name);
        DeclareIo(name, -1);
        return;
    }
    if (type != GLSL_REG_INPUT)
        return;
    if (number >= GLSL_ALIASES) {
        Fail("input register out of range");
        return;
    }
    const u32  fvf   = m_input.fvf;
    const bool frame = (fvf & GR_FVF_TANGENT_FRAME) != 0;
    u32        bit   = 0;
    u32        frameOffset = 0;
    bool       swap  = false;
    // A set swap makes reads of the attribute go through .zyxw, which exchanges x and z. Normal,
    // tangent and binormal need it only when the format holds a tangent frame.
    switch (usage) {
        case USAGE_POSITION: bit = GR_FVF_POSITION; break;
        case USAGE_BLENDINDICES: bit = GR_FVF_GROUP; swap = true; break;
        case USAGE_NORMAL: bit = GR_FVF_NORMAL; frameOffset = 0; swap = frame; break;
        case USAGE_TANGENT: bit = GR_FVF_TANGENT; frameOffset = 1; swap = frame; break;
        case USAGE_BINORMAL: bit = GR_FVF_BITANGENT; frameOffset = 2; swap = frame; break;
        case USAGE_COLOR: bit = GR_FVF_DIFFUSE; swap = true; break;
        case USAGE_TEXCOORD:
            if (index >= GR_FVF_TEXCOORD_SETS) {
                Fail("texture-coordinate set out of range");
                return;
            }
            bit = GR_FVF_TEXCOORD0 << index;
            break;
        default: Fail("usage outside the list"); return;
    }
    u32 location = GlslAttribLocation(fvf, bit);
    // With a frame, the three vectors use its consecutive locations instead of their own fields.
    // For a format of diffuse and frame, the frame starts at 2, so normal is 2, tangent 3 and
    // binormal 4.
    if (frame && (bit == GR_FVF_NORMAL || bit == GR_FVF_TANGENT || bit == GR_FVF_BITANGENT))
        location = GlslAttribLocation(fvf, GR_FVF_TANGENT_FRAME) + frameOffset;
    if (usage == USAGE_TEXCOORD)
        GlslFormat(name, sizeof(name), "a%s%u", s_usageSuffix[usage], index);
    else
        GlslFormat(name, sizeof(name), "a%s", s_usageSuffix[usage]);
    // The swizzle is part of the alias, and the operand's own is appended after it. GLSL chains
    // them, so a_color.zyxw.xxxx reads z.
    GlslFormat(m_inputAlias[number], GLSL_ALIAS_SIZE, "%s%s", name, swap ? ".zyxw" : "");
    DeclareIo(name, (int)location);
}
