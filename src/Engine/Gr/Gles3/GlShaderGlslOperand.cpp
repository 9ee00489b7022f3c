// Operands: register names, constant ranges, modifiers and swizzles, cut copies and the
// statement that writes a destination.
#include "Engine/Gr/Gles3/GlShaderGlslPriv.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns operand tokens into GLSL expressions and writes the statements that store results. A token
// is split into register, modifier and swizzle or mask, its register is named through the constant
// ranges or the register rules, and uniforms and varyings are declared as they are met. The
// returned strings live in two rings of 16 slots, so each is overwritten after 16 further requests
// to its ring. Formatting a destination also stores its saturate flag and scale shift in the
// translator, and the statement writer reads them, so no other destination may be formatted in
// between.
char s_operandRing[16][GLSL_OPERAND_SIZE];
u32  s_operandNext;
char s_cutRing[16][GLSL_CUT_SIZE];
u32  s_cutNext;

struct ModText {
    const char* prefix;
    const char* suffix;
};
// Indexed by the source modifier. The texts go around the register name and the swizzle follows
// them, so modifier 4 on r0 gives ((r0 - 0.5) * 2.0).xyzw. Entries 9 and 10 add no text.
constexpr ModText s_modMap[14] = {
    {"", ""},        {"-", ""},       {"(", " - 0.5)"}, {"-(", " - 0.5)"}, {"((", " - 0.5) * 2.0)"},
    {"-((", " - 0.5) * 2.0)"}, {"1.0 - ", ""}, {"2.0 * ", ""}, {"-2.0 * ", ""}, {"", ""},
    {"", ""},        {"abs(", ")"},   {"-abs(", ")"}, {"!", ""},
};

// Type names: {pixel, vertex}; the number follows unless a rule in RegisterName says otherwise.
constexpr const char* s_typeNames[GLSL_REG_TYPES][2] = {
    {"r", "r"},       {"v_output", "v"},   {"c", "c"},         {"v_texcoord", "a"}, {"oPos", "oPos"},
    {"oD", "v_output"}, {"oT", "v_texcoord"}, {"i", "i"},       {"oC", "oC"},        {"oDepth", "oDepth"},
    {"s_tex", "s_tex"}, {"c", "c"},        {"c", "c"},         {"c", "c"},          {"b", "b"},
    {"aL", "aL"},     {"?16?", "?16?"},   {"?17?", "?17?"},   {"l", "l"},          {"p", "p"},
};

// Indexed by the destination's four-bit shift, which acts as a signed power of two: 1 to 5
// multiply by 2 to 32, and 15 down to 11 divide by 2 to 32. Entry 0 means no scaling and is never
// looked up; the other null entries fail the translation.
constexpr const char* s_scales[16] = {nullptr, "2.0",    "4.0",      "8.0",      "16.0",     "32.0",
                                      nullptr, nullptr,  nullptr,    nullptr,    nullptr,    "1.0/32.0",
                                      "1.0/16.0", "1.0/8.0", "1.0/4.0", "1.0/2.0"};

// Accepts a full four-letter swizzle of one component: r0.xxxx passes, r0.xyzw and r0.x do not.
bool EndsInReplicatedSwizzle(const char* operand) {
    const size_t n = std::strlen(operand);
    if (n < 5 || operand[n - 5] != '.')
        return false;
    const char c = operand[n - 4];
    return std::strchr("xyzw", c) && operand[n - 3] == c && operand[n - 2] == c && operand[n - 1] == c;
}

}  // namespace

char* GlslScratchOperand() {
    char* s       = s_operandRing[s_operandNext];
    s_operandNext = (s_operandNext + 1) % 16;
    return s;
}

char* GlslScratchCut() {
    char* s   = s_cutRing[s_cutNext];
    s_cutNext = (s_cutNext + 1) % 16;
    return s;
}

// Finds the first range that holds the register. Range word 0x00040008 covers registers 8 to 11,
// so register 10 gives offset 2. An offset of ~0 tells the caller to use the bare name, which
// happens for a direct reference to a range of one register.
bool CGlslTranslator::ConstantName(u32 number, bool relative, char* base, u32 size, u32* outOffset) {
    for (u32 i = 0; i < m_input.rangeCount; ++i) {
        const u32 first = m_input.rangeWords[i] & 0xFFFF;
        const u32 count = m_input.rangeWords[i] >> 16;
        // The first test has to come first, as it keeps the unsigned subtraction from wrapping.
        if (number < first || number - first >= count)
            continue;
        const char* name = m_input.rangeNames[i] ? m_input.rangeNames[i] : "";
        GlslFormat(base, size, "%s", name);
        *outOffset = number - first;
        if (relative || count > 1)
            return true;  // indexed
        *outOffset = ~0u;
        return true;
    }
    return false;
}

// The first call for a name fixes its size, so count must be that of the whole range and not of
// the registers used so far.
void CGlslTranslator::DeclareUniform(const char* name, u32 count) {
    if (m_constants.find(name) != m_constants.end())
        return;
    m_constants.emplace(name, count);
    if (count == 1)
        Appendf(m_uniformText, "uniform vec4 %s;\n", name);
    else
        Appendf(m_uniformText, "uniform vec4 %s[%u];\n", name, count);
}

bool CGlslTranslator::RegisterName(u32 type, u32 number, bool destination, char* out, u32 size) {
    const bool pixel = IsPixel();
    const bool old   = pixel && VersionBelow(2, 0);
    switch (type) {
        case GLSL_REG_TEMP:
            // Pixel shaders below 2.0 have no colour output register; what r0 holds at the end is
            // the result, so r0 is the output variable itself.
            if (old && number == 0)
                GlslFormat(out, size, "fragColor");
            else
                GlslFormat(out, size, "r%u", number);
            return true;
        case GLSL_REG_INPUT:
            // These versions can read colour inputs without a dcl, so the varying is declared at
            // its first use.
            if (old) {
                GlslFormat(out, size, "v_output%u", number);
                DeclareIo(out, -1);
                return true;
            }
            if (number >= GLSL_ALIASES) {
                Fail("input register out of range");
                return false;
            }
            // DeclareIo makes the position a vec3, so it is widened here with w = 1; the
            // four-letter swizzle that follows would not compile on a vec3.
            if (std::strcmp(m_inputAlias[number], "a_position") == 0)
                GlslFormat(out, size, "vec4(a_position, 1.0)");
            else
                GlslFormat(out, size, "%s", m_inputAlias[number]);
            return true;
        case GLSL_REG_TEXTURE:
            if (!pixel) {
                GlslFormat(out, size, "a%u", number);
                return true;
            }
            // The number has 11 bits, but a shift of a 32-bit mask is defined only below 32.
            if (number >= 32) {
                Fail("texture register out of range");
                return false;
            }
            // One register stands for two things: the sampled value s0 once its bit is set, and
            // the interpolated coordinate v_texcoord0 otherwise.
            if (m_sampledMask & (1u << number)) {
                GlslFormat(out, size, "s%u", number);
            } else {
                GlslFormat(out, size, "v_texcoord%u", number);
                DeclareIo(out, -1);
            }
            return true;
        case GLSL_REG_RASTOUT:
            if (number > 2) {
                GlslFormat(out, size, "oPos%u", number);
                return true;
            }
            GlslFormat(out, size, "%s", number == 0 ? "gl_Position" : number == 1 ? "v_fog" : "gl_PointSize");
            DeclareIo(out, -1);
            return true;
        case GLSL_REG_ATTROUT:
            GlslFormat(out, size, "%s%u", s_typeNames[type][pixel ? 0 : 1], number);
            if (!pixel)
                DeclareIo(out, -1);
            return true;
        case GLSL_REG_TEXCRDOUT:
            // Vertex outputs have a usage only from 3.0 on, and the alias stored by WriteDcl wins.
            // A register without an alias falls through to the name made from its number.
            if (!pixel && Major() >= 3) {
                if (number >= GLSL_ALIASES) {
                    Fail("output register out of range");
                    return false;
                }
                if (m_outputAlias[number][0]) {
                    GlslFormat(out, size, "%s", m_outputAlias[number]);
                    return true;
                }
            }
            GlslFormat(out, size, "%s%u", s_typeNames[type][pixel ? 0 : 1], number);
            if (!pixel)
                DeclareIo(out, -1);
            return true;
        case GLSL_REG_COLOROUT:
            GlslFormat(out, size, "fragColor");
            return true;
        case GLSL_REG_MISCTYPE:
            if (number <= 1) {
                GlslFormat(out, size, "%s", number == 0 ? "gl_FragCoord" : "vFace");
                return true;
            }
            break;
        default:
            break;
    }
    // The type has five bits and can exceed the name table, so it is checked before the lookup
    // below.
    if (type >= GLSL_REG_TYPES) {
        Fail("register type outside the list");
        return false;
    }
    (void)destination;
    GlslFormat(out, size, "%s%u", s_typeNames[type][pixel ? 0 : 1], number);
    return true;
}

// For example, source token 0x80E40001 is type 0, number 1, no modifier and swizzle 0xE4, which
// gives "r1.xyzw". A failure returns an empty string, never null, so callers have to look at
// Failed() to notice it.
const char* CGlslTranslator::FormatOperand(u32 token, bool destination) {
    char*      out      = GlslScratchOperand();
    out[0]              = 0;
    const u32  number   = token & 0x7FF;
    const u32  type     = ((token >> 28) & 0x7) | ((token >> 8) & 0x18);
    const bool relative = (token & 0x2000) != 0;
    // From version 2.0 on, a relatively addressed operand is followed by its address token.
    if (relative && Major() >= 2)
        Next();
    if (Failed())
        return out;

    const ModText* mod = &s_modMap[0];
    if (!destination) {
        // The same four bits hold the scale shift in a destination, so they are read as a modifier
        // only for sources.
        const u32 modifier = (token >> 24) & 0xF;
        if (modifier >= 14) {
            Fail("source modifier outside the list");
            return out;
        }
        mod = &s_modMap[modifier];
    }

    char name[GLSL_OPERAND_SIZE];
    u32  offset   = ~0u;
    bool isConst  = false;
    if (type == GLSL_REG_CONST) {
        isConst = ConstantName(number, relative, name, sizeof(name), &offset);
        // While m_defining is set, a destination constant is only named and no uniform is declared
        // for it.
        if (isConst && !(destination && m_defining)) {
            // Finds the range again for its full count, so the array is declared whole even if the
            // shader reads a single register of it.
            for (u32 i = 0; i < m_input.rangeCount; ++i) {
                const u32 first = m_input.rangeWords[i] & 0xFFFF;
                const u32 count = m_input.rangeWords[i] >> 16;
                if (number >= first && number - first < count) {
                    DeclareUniform(name, count);
                    break;
                }
            }
        }
        // A constant outside the ranges is named by its number, so register 12 is c_0012. Under
        // relative addressing it becomes an element of the array c, indexed by the register
        // number.
        if (!isConst) {
            if (relative)
                GlslFormat(name, sizeof(name), "c");
            else
                GlslFormat(name, sizeof(name), "c_%04u", number);
        }
    } else if (relative) {
        if (type >= GLSL_REG_TYPES) {
            Fail("register type outside the list");
            return out;
        }
        GlslFormat(name, sizeof(name), "%s", s_typeNames[type][IsPixel() ? 0 : 1]);
    } else if (!RegisterName(type, number, destination, name, sizeof(name))) {
        return out;
    }

    if (relative) {
        // The index counts from the start of the range: register 10 in a range that begins at 8
        // becomes name[int(a0.x) + 2]. The address is taken from a0.x in every case.
        GlslFormat(out, GLSL_OPERAND_SIZE, "%s%s[int(a0.x) + %u]%s", mod->prefix, name, isConst ? offset : number,
                 mod->suffix);
        return out;
    }
    // Needs a buffer of its own, because the formatter would overwrite name while still reading
    // from it.
    char indexed[GLSL_OPERAND_SIZE];
    if (isConst && offset != ~0u) {
        GlslFormat(indexed, sizeof(indexed), "%s[%u]", name, offset);
        std::memcpy(name, indexed, sizeof(name));
    }

    if (destination) {
        // Bit 0 is x and bit 3 is w, so a mask of 0xB gives .xyw.
        const u32 mask = (token >> 16) & 0xF;
        // These two stay set until the next destination is formatted, and WriteDestAs applies
        // them.
        m_saturate     = (token & 0x00100000) != 0;
        m_shift        = (token >> 24) & 0xF;
        char letters[6] = {};
        u32  n          = 0;
        if (mask) {
            letters[n++] = '.';
            for (u32 i = 0; i < 4; ++i)
                if (mask & (1u << i))
                    letters[n++] = "xyzw"[i];
        }
        GlslFormat(out, GLSL_OPERAND_SIZE, "%s%s", name, letters);
        return out;
    }

    const u32 swizzle = (token >> 16) & 0xFF;
    // Two bits pick each component, lowest first: 0xE4 is .xyzw, 0x1B is .wzyx and 0x00 is .xxxx.
    // All four letters are written, which EndsInReplicatedSwizzle counts on.
    char      letters[6] = {'.', "xyzw"[swizzle & 3], "xyzw"[(swizzle >> 2) & 3], "xyzw"[(swizzle >> 4) & 3],
                           "xyzw"[(swizzle >> 6) & 3], 0};
    // GLSL samplers cannot be swizzled, so the identity swizzle is left off.
    if (type == GLSL_REG_SAMPLER && swizzle == 0xE4)
        letters[0] = 0;
    GlslFormat(out, GLSL_OPERAND_SIZE, "%s%s%s%s", mod->prefix, name, mod->suffix, letters);
    return out;
}

// Shortens the trailing swizzle to its first components: "r0.xyzw" cut to 3 is "r0.xyz". The
// operand itself is left unchanged.
const char* CGlslTranslator::Cut(const char* operand, u32 components) {
    char*       out = GlslScratchCut();
    const char* dot = std::strrchr(operand, '.');
    // In c[int(a0.x) + 2] the last dot belongs to the index and not to a swizzle, which the
    // bracket after it shows.
    if (!dot || std::strchr(dot, ']')) {
        GlslFormat(out, GLSL_CUT_SIZE, "%s", operand);
        return out;
    }
    const size_t swizzle = std::strlen(dot + 1);
    // Asking for more components than the swizzle has keeps it whole.
    const size_t keep    = (size_t)(dot - operand) + 1 + (components < swizzle ? components : swizzle);
    GlslFormat(out, GLSL_CUT_SIZE, "%.*s", (int)keep, operand);
    return out;
}

void CGlslTranslator::WriteDest(const char* expression, const char* const* sources, u32 sourceCount,
                                bool positional) {
    WriteDestAs(m_operands[0], expression, sources, sourceCount, positional);
}

// Assigns an expression to a destination. It first finds or makes the variable behind the name,
// then writes the assignment with its mask, and adds a second statement when the result is scaled.
void CGlslTranslator::WriteDestAs(const char* destination, const char* expression, const char* const* sources,
                                  u32 sourceCount, bool positional) {
    char name[GLSL_NAME_SIZE];
    GlslFormat(name, sizeof(name), "%.*s", (int)std::strcspn(destination, "."), destination);
    const char* dot  = std::strchr(destination, '.');
    const char* mask = dot ? dot : "";

    std::string alias;
    const auto  found = m_declared.find(name);
    if (found != m_declared.end()) {
        alias = found->second;
    } else if (std::strncmp(name, "v_", 2) == 0 || std::strncmp(name, "fragColor", 9) == 0) {
        // No local is made here, as it would hide the shader output of the same name.
        alias = name;
        m_declared.emplace(name, alias);
    } else if (std::strncmp(name, "u_", 2) == 0) {
        // GLSL uniforms are read-only, so the write goes to a local copy that starts with the
        // uniform's value. Brackets cannot stand in an identifier: u_bones[3] becomes
        // alias_u_bones_3_.
        alias = std::string("alias_") + name;
        for (char& c : alias)
            if (c == '[' || c == ']')
                c = '_';
        Appendf(m_tempText, "    vec4 %s = %s;\n", alias.c_str(), name);
        m_declared.emplace(name, alias);
    } else {
        alias = name;
        // Starting from zero gives defined values to components that masked writes leave out.
        Appendf(m_tempText, "    vec4 %s = vec4(0.0);\n", name);
        m_declared.emplace(name, alias);
    }

    const char* swizzle = mask;
    // The mask is normally repeated on the expression so that both sides have the same width, as
    // in r0.yz = (...).yz. For a single component other than x, sources that all replicate one
    // component allow .x instead. Empty sources do not count against this, and with no sources at
    // all .x is chosen. Positional expressions keep the mask, since their components differ.
    if (std::strlen(mask) == 2 && mask[1] != 'x' && !positional) {
        bool replicated = true;
        for (u32 i = 0; i < sourceCount; ++i)
            if (sources[i][0] && !EndsInReplicatedSwizzle(sources[i]))
                replicated = false;
        if (replicated)
            swizzle = ".x";
    }
    // With a scale shift, clamping here would cut the value before it is scaled, so it waits for
    // the second statement.
    const bool saturate = m_saturate && m_shift == 0;
    char       statement[2048];
    GlslFormat(statement, sizeof(statement), "%s%s = %s(%s)%s%s;", alias.c_str(), mask, saturate ? "clamp(" : "",
             expression, swizzle, saturate ? ", 0.0, 1.0)" : "");
    AppendBody(statement);
    if (m_shift == 0)
        return;
    // Shift 1 with saturation on r0.xyz adds r0.xyz = clamp(r0.xyz * 2.0, 0.0, 1.0). The unscaled
    // assignment is already in the body by now, so the order of the two statements matters.
    if (!s_scales[m_shift]) {
        Fail("scale shift outside the list");
        return;
    }
    // The result is scaled first and then saturated, as the shader model defines the modifiers.
    GlslFormat(statement, sizeof(statement), "%s%s = %s%s%s * %s%s;", alias.c_str(), mask, m_saturate ? "clamp(" : "",
             alias.c_str(), mask, s_scales[m_shift], m_saturate ? ", 0.0, 1.0)" : "");
    AppendBody(statement);
}
