// Translation of one token stream: the instruction loop, the opcode table, the instructions
// that write plain expressions, and the assembly of the final text.
#include "Engine/Gr/Gles3/GlShaderGlslPriv.h"

#include <charconv>
#include <cstdarg>
#include <cstring>

namespace {

// Translates a Direct3D shader token stream to GLSL ES 3.00. GlslTranslate runs one
// CGlslTranslator, whose Translate reads the version token and then calls TranslateInstruction
// until the end token. Each instruction is matched to a row of s_ops, its operands are turned into
// text and WriteRow appends the statement to the body, while declarations and constants gather in
// sections of their own. Translate joins the sections at the end in the order GLSL needs. The
// first failure stops the loop, and no text is returned.
constexpr u32 VS_2_0 = 0xFFFE0200;
constexpr u32 VS_3_0 = 0xFFFE0300;
// Pixel version tokens start with 0xFFFF and vertex ones with 0xFFFE, so every pixel token
// compares greater than every vertex token. A row starting at VS_2_0 therefore also matches all
// pixel streams, while a row starting at PS_1_4 or PS_2_0 matches no vertex stream.
constexpr u32 PS_1_4 = 0xFFFF0104;
constexpr u32 PS_2_0 = 0xFFFF0200;

constexpr u32 OP_COMMENT = 0xFFFE;
constexpr u32 OP_END     = 0xFFFF;

// In table order: the first row whose opcode matches and whose first version is at most the
// stream's version token wins.
constexpr GlslOpRow s_ops[] = {
    {0, 0, "nop", 0},
    {0, 1, "mov", 2},
    {0, 2, "add", 3},
    {0, 3, "sub", 3},
    {0, 4, "mad", 4},
    {0, 5, "mul", 3},
    {0, 6, "rcp", 2},
    {0, 7, "rsq", 2},
    {0, 8, "dp3", 3},
    {0, 9, "dp4", 3},
    {0, 33, "crs", 3},
    {0, 10, "min", 3},
    {0, 11, "max", 3},
    {0, 12, "slt", 3},
    {0, 13, "sge", 3},
    {0, 34, "sgn", 4},
    {0, 37, "sincos", 2},
    {0, 14, "exp", 2},
    {0, 15, "log", 2},
    {0, 16, "lit", 2},
    {0, 17, "dst", 3},
    {0, 18, "lrp", 4},
    {0, 19, "frc", 2},
    {0, 20, "m4x4", 3},
    {0, 21, "m4x3", 3},
    {0, 22, "m3x4", 3},
    {0, 23, "m3x3", 3},
    {0, 24, "m3x2", 3},
    {0, 36, "nrm", 2},
    {VS_2_0, 46, "mova", 2},
    {VS_2_0, 32, "pow", 3},
    {VS_2_0, 35, "abs", 2},
    {PS_1_4, 64, "texcrd", 2},
    {0, 64, "texcoord", 1},
    {0, 65, "texkill", 1},
    {PS_2_0, 66, "texld", 3},
    {PS_1_4, 66, "texld", 2},
    {0, 66, "tex", 1},
    {0, 67, "texbem", 2},
    {0, 68, "texbeml", 2},
    {0, 69, "texreg2ar", 2},
    {0, 70, "texreg2gb", 2},
    {0, 71, "texm3x2pad", 2},
    {0, 72, "texm3x2tex", 2},
    {0, 73, "texm3x3pad", 2},
    {0, 74, "texm3x3tex", 2},
    {0, 76, "texm3x3spec", 4},
    {0, 77, "texm3x3vspec", 2},
    {0, 78, "expp", 2},
    {0, 79, "logp", 2},
    {0, 80, "cnd", 4},
    {0, 81, "def", -1},
    {0, 48, "defi", -1},
    {0, 47, "defb", -1},
    {PS_1_4, 0xFFFD, "phase", -1},
    {0, OP_COMMENT, "//", -1},
    {0, OP_END, "", 0},
    {0, 31, "dcl", -1},
    {0, 88, "cmp", 4},
    {0, 40, "if", 2},
    {0, 41, "ifc", 2},
    {0, 42, "else", 0},
    {0, 43, "endif", 0},
    {0, 38, "rep", 1},
    {0, 39, "endrep", 0},
    {0, 89, "bem", 3},
    {0, 90, "dp2add", 4},
    {0, 91, "dsx", 2},
    {0, 92, "dsy", 2},
    {0, 93, "texldd", 5},
    {0, 94, "setp", 1},
    {VS_3_0, 95, "texldl", 3},
};
// Stops the build when a row is added or lost without this count being changed too.
static_assert(sizeof(s_ops) / sizeof(s_ops[0]) == 72);

// The std140 layout fixes the offsets: textureFactor 0, fogColor 16, samplerBiases 32, bumpEnvMat
// 64, discardSettings 192, 208 bytes in all. Code that fills the buffer must match them, so
// reordering or resizing a member here changes that contract.
const char s_fragmentRenderState[] =
    "layout (std140) uniform GlFragmentRenderState {\n"
    "    vec4  textureFactor;\n"
    "    vec4  fogColor;\n"
    "    vec4  samplerBiases[2];\n"
    "    vec4  bumpEnvMat[8];\n"
    "    vec4  discardSettings;\n"
    "} gr_fragmentRenderState;\n"
    "uniform highp sampler2DShadow s_fragmentDepth;\n";

// discardSettings: x alpha test on, y reference (byte / 255), z depth test on, w the alpha
// comparison (1 never ... 8 always; 0 from a block that never set it means greater or equal).
// Alpha and reference are compared as the bytes a colour target would hold.
#define FRAGMENT_EPILOGUE_TESTS \
    "    // Handle alpha testing\n" \
    "    if (gr_fragmentRenderState.discardSettings.x != 0.0) {\n" \
    "        int alphaFunc = int(gr_fragmentRenderState.discardSettings.w);\n" \
    "        float alphaValue = floor(clamp(fragColor.a, 0.0, 1.0) * 255.0 + 0.5);\n" \
    "        float alphaRef = floor(clamp(gr_fragmentRenderState.discardSettings.y, 0.0, 1.0) * 255.0 + 0.5);\n" \
    "        bool alphaPass = alphaValue >= alphaRef;\n" \
    "        if (alphaFunc == 1) alphaPass = false;\n" \
    "        else if (alphaFunc == 2) alphaPass = alphaValue < alphaRef;\n" \
    "        else if (alphaFunc == 3) alphaPass = alphaValue == alphaRef;\n" \
    "        else if (alphaFunc == 4) alphaPass = alphaValue <= alphaRef;\n" \
    "        else if (alphaFunc == 5) alphaPass = alphaValue > alphaRef;\n" \
    "        else if (alphaFunc == 6) alphaPass = alphaValue != alphaRef;\n" \
    "        else if (alphaFunc == 8) alphaPass = true;\n" \
    "        if (!alphaPass) {\n" \
    "            discard;\n" \
    "        }\n" \
    "    }\n" \
    "    // Handle fragment depth testing\n" \
    "    if (gr_fragmentRenderState.discardSettings.z != 0.0) {\n" \
    "        vec2 depthUV = gl_FragCoord.xy / vec2(textureSize(s_fragmentDepth, 0));" \
    "        float fragmentCompare = texture(s_fragmentDepth, vec3(depthUV, gl_FragCoord.z));\n" \
    "        if (fragmentCompare == 0.0) {\n" \
    "            discard;\n" \
    "        }\n" \
    "    }\n" \
    "    // Handle fog shading\n" \
    "    if (gr_fragmentRenderState.fogColor.r >= 0.0) {\n" \
    "       fragColor.rgb = mix(gr_fragmentRenderState.fogColor.rgb, fragColor.rgb, clamp(v_fog.x, 0.0, 1.0));\n" \
    "    }\n"
// Runs after the shader has written fragColor. The alpha result starts as greater or equal and the
// chain replaces it for other codes, which is why 7 has no branch. An alpha of 0.5 becomes
// floor(128.0) = 128 and so equals a reference of 128 / 255. Fog comes last: v_fog.x of 1 keeps
// the shader's colour, 0 gives the fog colour, and a negative fogColor.r turns fog off.
const char s_fragmentEpilogue[] = FRAGMENT_EPILOGUE_TESTS;
// Without the clip-distance extension the vertex shader hands the plane distance on in v_fog.y.
const char s_fragmentEpilogueClip[] =
    "    // Handle the user clip plane\n"
    "    if (v_fog.y < 0.0) {\n"
    "        discard;\n"
    "    }\n" FRAGMENT_EPILOGUE_TESTS;
#undef FRAGMENT_EPILOGUE_TESTS

// Decides both ends of user clipping: whether the vertex text writes gl_ClipDistance or v_fog.y,
// and whether the fragment epilogue tests v_fog.y. Texts already generated do not follow a change,
// so it has to be set before the first shader; a vertex and a fragment shader made under different
// settings do not fit together.
bool s_clipDistanceExtension = false;

// Indexed by the comparison code of an if instruction, whose bits add up: 1 greater, 2 equal, 4
// less. So 3 is greater or equal, 5 not equal and 6 less or equal. Code 0 has no name and WriteIf
// rejects it.
const char* const s_compareNames[7] = {nullptr,       "greaterThan",  "equal", "greaterThanEqual",
                                       "lessThan",    "notEqual",     "lessThanEqual"};

}  // namespace

// The scan takes the first match, so rows sharing an opcode must stand with the newest version
// first. For opcode 66 a 2.0 pixel stream gets the row with three operands, 1.4 the one with two
// and 1.1 "tex" with one; with the version 0 row on top, that row would win for all. A null result
// makes TranslateInstruction fail.
const GlslOpRow* GlslFindOp(u32 opcode, u32 version) {
    for (const GlslOpRow& row : s_ops)
        if (row.opcode == opcode && row.firstVersion <= version)
            return &row;
    return nullptr;
}

u32 GlslOpRowCount() {
    return (u32)(sizeof(s_ops) / sizeof(s_ops[0]));
}

const char* GlslFragmentRenderStateText() {
    return s_fragmentRenderState;
}

// The flag is read at each call. The texture-stage generator uses this text as well, so both kinds
// of fragment shader clip alike.
const char* GlslFragmentEpilogueText() {
    return s_clipDistanceExtension ? s_fragmentEpilogue : s_fragmentEpilogueClip;
}

void GlslSetClipDistance(bool extension) {
    s_clipDistanceExtension = extension;
}

bool GlslUsesClipDistance() {
    return s_clipDistanceExtension;
}

CGlslTranslator::CGlslTranslator(const GlslTranslateInput& input) : m_input(input) {
    for (std::string* section : {&m_constantText, &m_uniformText, &m_samplerText, &m_ioText, &m_tempText, &m_bodyText})
        section->reserve(256);
}

// m_end is the end of the stream or, from version 2.0 on, of the current instruction; the message
// tells which was overrun. On failure it returns 0 and does not advance, so a caller may read
// several tokens and test Failed() once afterwards.
u32 CGlslTranslator::Next() {
    if (m_pos >= m_end) {
        Fail(m_end == m_input.tokenCount ? "stream ends inside an instruction" : "operand past the instruction length");
        return 0;
    }
    return m_input.tokens[m_pos++];
}

// Keeps the first reason, since later failures tend to follow from it. Only the pointer is stored
// and GlslTranslate hands it out after the translator is gone, so pass a string literal.
void CGlslTranslator::Fail(const char* reason) {
    if (!m_failReason)
        m_failReason = reason;
}

// Each call goes through a 1024-byte line buffer; long fixed texts such as s_fragmentRenderState
// are added with += instead.
void CGlslTranslator::Appendf(std::string& section, const char* format, ...) {
    char    line[1024];
    va_list args;
    va_start(args, format);
    GlslFormatV(line, sizeof(line), format, args);
    va_end(args);
    section += line;
}

// Indents every line of the text by four spaces per level and adds one more line break at the end.
// "}\nelse {\n" at level 1 becomes two indented lines and an empty one. The level can drop below
// zero when a stream closes more blocks than it opened, so it is clamped before it becomes a size.
void CGlslTranslator::AppendBody(const char* text) {
    const int indent = m_indent > 0 ? m_indent : 0;
    const char* piece = text;
    while (*piece) {
        const char* end = piece;
        while (*end && *end != '\n' && *end != '\r')
            ++end;
        if (*end)
            ++end;
        m_bodyText.append((size_t)indent * 4, ' ');
        m_bodyText.append(piece, (size_t)(end - piece));
        piece = end;
    }
    m_bodyText += '\n';
}

// outText is filled only after the whole stream has been translated, so every failure leaves it
// empty. The version token must be read first, because row lookup, operand lengths and the shader
// type depend on it.
bool CGlslTranslator::Translate(u32* outShaderType, std::string* outText) {
    outText->clear();
    if (!m_input.tokens || m_input.tokenCount == 0) {
        Fail("empty stream");
        return false;
    }
    std::memset(m_inputAlias, 0, sizeof(m_inputAlias));
    std::memset(m_outputAlias, 0, sizeof(m_outputAlias));
    // Next() checks against m_end, so it is set before the first read.
    m_end     = m_input.tokenCount;
    m_version = Next();
    if (Major() > 3) {
        Fail("shader model above 3");
        return false;
    }
    const bool pixel = IsPixel();
    *outShaderType   = pixel ? GLSL_FRAGMENT_SHADER : GLSL_VERTEX_SHADER;

    for (;;) {
        if (m_pos >= m_input.tokenCount) {
            Fail("missing end token");
            return false;
        }
        // Tested here rather than through the table, so the end token never reaches
        // TranslateInstruction.
        if ((m_input.tokens[m_pos] & 0xFFFF) == OP_END) {
            ++m_pos;
            break;
        }
        TranslateInstruction();
        if (Failed())
            return false;
    }

    // Both epilogues use v_fog, so it is declared even when the stream never mentions it, and
    // before the sections are joined. A vertex shader that did not write it must also clear it, or
    // the fragment side would read an undefined value.
    if (m_declared.find("v_fog") == m_declared.end()) {
        DeclareIo("v_fog", -1);
        m_clearFog = !pixel;
    }

    std::string& text = *outText;
    text.reserve(m_constantText.size() + m_uniformText.size() + m_samplerText.size() + m_ioText.size() +
                 m_tempText.size() + m_bodyText.size() + 2048);
    text += "#version 300 es // ";
    text += pixel ? "fragment" : "vertex";
    text += " shader\n";
    // GLSL wants #version first and #extension ahead of any other declaration, so this stays above
    // the precision line.
    if (!pixel && s_clipDistanceExtension)
        text += "#extension GL_EXT_clip_cull_distance : require\n";
    text += "precision highp float;\n";
    if (pixel)
        text += s_fragmentRenderState;
    else
        Appendf(text, "uniform vec4 %s;\n", GLSL_CLIP_PLANE_UNIFORM);
    for (const std::string* section : {&m_samplerText, &m_uniformText, &m_ioText})
        if (!section->empty()) {
            text += *section;
            text += '\n';
        }
    if (pixel)
        text += "out vec4 fragColor;\n";
    text += "void main () {\n\n";
    // Constants are plain local variables of main, so they come ahead of the body that reads them.
    for (const std::string* section : {&m_constantText, &m_tempText})
        if (!section->empty()) {
            text += *section;
            text += '\n';
        }
    text += m_bodyText;
    if (pixel) {
        // Has to follow the body, since it tests and fogs the final fragColor.
        text += GlslFragmentEpilogueText();
    } else {
        // Must stay ahead of the clip line, which may store the plane distance in v_fog.y.
        if (m_clearFog)
            text += "    v_fog = vec4(0.0);\n";
        // Shader models below 3 clamp the colour outputs to 0..1 before they are interpolated.
        if (Major() < 3)
            for (const char* colour : {"v_output0", "v_output1"})
                if (m_declared.count(colour))
                    Appendf(text, "    %s = clamp(%s, 0.0, 1.0);\n", colour, colour);
        // A negative distance is the clipped side either way: the GL cuts the primitive there, or
        // the fragment epilogue discards the pixel.
        Appendf(text, s_clipDistanceExtension ? "    gl_ClipDistance[0] = dot(gl_Position, %s);\n"
                                                          : "    v_fog.y = dot(gl_Position, %s);\n",
                           GLSL_CLIP_PLANE_UNIFORM);
    }
    text += "}\n";
    return true;
}

// Reads one instruction: token, table row, operands, then the statement. m_end is narrowed to the
// instruction while its operands are read and opened to the whole stream again at the end.
void CGlslTranslator::TranslateInstruction() {
    m_end                 = m_input.tokenCount;
    const u32 instruction = Next();
    const u32 opcode      = instruction & 0xFFFF;
    // Handled before the lookup because a comment keeps a 15-bit length in other bits than the
    // 4-bit length of an instruction, and may run to many words.
    if (opcode == OP_COMMENT) {
        WriteComment(instruction);
        return;
    }
    const GlslOpRow* row = GlslFindOp(opcode, m_version);
    if (!row) {
        Fail("unknown opcode");
        return;
    }
    // From version 2.0 on the instruction token carries its length, which covers operands a
    // row does not read (the two constants of sincos, relative-address tokens).
    if (Major() >= 2) {
        // Bits 24-27 count the tokens after this one: 0x03000002 is an add followed by three
        // operands. Below version 2.0 the field is not used and the row's operand count alone
        // moves m_pos.
        const u32 length = (instruction >> 24) & 0xF;
        if (length > m_input.tokenCount - m_pos) {
            Fail("instruction longer than the stream");
            return;
        }
        m_end = m_pos + length;
    }
    m_operandCount = 0;
    // Rows with -1 operands (def, defi, dcl and the like) read nothing here; where tokens follow,
    // their case in WriteRow takes them.
    if (row->operands > 0) {
        // The two if instructions compare values and write none, so their first operand is
        // formatted as a source.
        const bool allSources = row->opcode == 40 || row->opcode == 41;
        for (int i = 0; i < row->operands; ++i) {
            const u32 token           = Next();
            m_tokens[m_operandCount]  = token;
            m_operands[m_operandCount] = FormatOperand(token, i == 0 && !allSources);
            ++m_operandCount;
            if (Failed())
                return;
        }
    }
    WriteRow(*row, instruction);
    // Steps over tokens the row did not read, so that the next instruction starts in the right
    // place.
    if (Major() >= 2)
        m_pos = m_end;
    m_end = m_input.tokenCount;
}

// Copies the bytes up to the first zero or 255 characters, whichever comes first. m_pos still
// moves over the full length, so a comment cut short does not leave its rest to be read as
// instructions.
void CGlslTranslator::WriteComment(u32 instruction) {
    const u32 words = (instruction >> 16) & 0x7FFF;
    if (words > m_input.tokenCount - m_pos) {
        Fail("comment longer than the stream");
        return;
    }
    // Only printable characters reach the text: a line break or a backslash would end the
    // comment early or continue it onto the next line.
    char        comment[256];
    u32         length = 0;
    const u8*   bytes  = (const u8*)(m_input.tokens + m_pos);
    const u32   count  = words * 4;
    for (u32 i = 0; i < count && length + 1 < sizeof(comment); ++i) {
        const u8 c = bytes[i];
        if (c == 0)
            break;
        comment[length++] = (c >= 0x20 && c < 0x7F && c != '\\') ? (char)c : '?';
    }
    comment[length] = 0;
    char text[sizeof(comment) + 8];
    GlslFormat(text, sizeof(text), "\n// %s\n", comment);
    AppendBody(text);
    m_pos += words;
}

// Turns the formatted operands into one statement. Operand 0 is the destination, so s[0] is the
// first source; most cases build an expression and pass it to WriteDest through dest. Rows that
// read no operands leave m_operands without valid entries for this instruction, so their cases
// must not use s.
void CGlslTranslator::WriteRow(const GlslOpRow& row, u32 instruction) {
    const char* const* s  = m_operands + 1;  // sources
    // Guards the subtraction from wrapping when no operand was read.
    const u32          ns = m_operandCount ? m_operandCount - 1 : 0;
    char               expr[1024];
    auto               dest = [&](const char* format, auto... args) {
        GlslFormat(expr, sizeof(expr), format, args...);
        WriteDest(expr, s, ns);
    };
    switch (row.opcode) {
        case 0:  // nop
            return;
        case 1:   // mov
        case 46:  // mova
            return dest("%s", s[0]);
        case 2: return dest("(%s) + (%s)", s[0], s[1]);
        case 3: return dest("(%s) - (%s)", s[0], s[1]);
        case 4: return dest("(%s) * (%s) + (%s)", s[0], s[1], s[2]);
        // A second factor that names a constant array is multiplied by its first element, since
        // GLSL cannot multiply by a whole array. The swizzle is cut off for the lookup; a last dot
        // with a ] behind it lies inside an index, as in name[a.x], and is left alone.
        case 5: {
            char name[GLSL_OPERAND_SIZE];
            GlslFormat(name, sizeof(name), "%s", s[1]);
            char* dot = std::strrchr(name, '.');
            if (dot && !std::strchr(dot, ']'))
                *dot = 0;
            const auto constant = m_constants.find(name);
            if (constant != m_constants.end() && constant->second > 1)
                return dest("(%s) * (%s[0])", s[0], name);
            return dest("(%s) * (%s)", s[0], s[1]);
        }
        case 6: return dest("1.0/(%s)", s[0]);
        case 7: return dest("inversesqrt(%s)", s[0]);
        // The scalar result is spread over a vec4, so that any component of it can be written to
        // the destination.
        case 8: return dest("vec4(dot(%s, %s))", Cut(s[0], 3), Cut(s[1], 3));
        case 9: return dest("vec4(dot(%s, %s))", s[0], s[1]);
        case 33: return dest("vec4(cross(%s.xyz, %s.xyz), 0.0)", s[0], s[1]);
        case 10: return dest("min(%s, %s)", s[0], s[1]);
        case 11: return dest("max(%s, %s)", s[0], s[1]);
        case 12: return dest("vec4(lessThan(%s, %s))", s[0], s[1]);
        case 13: return dest("vec4(greaterThanEqual(%s, %s))", s[0], s[1]);
        case 34: return dest("sign(%s /*??? %s, %s*/ )", s[0], s[1], s[2]);
        case 37:
            GlslFormat(expr, sizeof(expr), "vec4(cos((%s).x), sin((%s).x), 0.0, 0.0)", s[0], s[0]);
            return WriteDest(expr, s, ns, true);
        case 14:
        case 78: return dest("exp2(%s)", s[0]);
        // log2 and pow are undefined for negative input in GLSL, while the Direct3D instructions
        // work on the absolute value.
        case 15:
        case 79: return dest("log2(abs(%s))", s[0]);
        // lrp weights source 1 by source 0 and source 2 by the rest, so the sources go in
        // reversed. With 0.25, 8 and 4, mix(4, 8, 0.25) gives 0.25 * 8 + 0.75 * 4 = 5.
        case 18: return dest("mix(%s, %s, %s)", s[2], s[1], s[0]);
        case 19: return dest("fract(%s)", s[0]);
        case 20: return WriteMatrix(4, 4);
        case 21: return WriteMatrix(4, 3);
        case 22: return WriteMatrix(3, 4);
        case 23: return WriteMatrix(3, 3);
        case 24: return WriteMatrix(3, 2);
        case 36: return dest("normalize(%s)", Cut(s[0], 3));
        case 32: return dest("pow(abs(%s), %s)", s[0], s[1]);
        case 35: return dest("abs(%s)", s[0]);
        // Two instructions share opcode 64; the operand count of the matched row tells them apart.
        case 64:
            if (row.operands == 2) {  // texcrd
                return dest("%s", s[0]);
            }
            return WriteTexcoord();
        // texkill has a single operand, held in the destination's place, so it reads
        // m_operands[0]. One negative component among the first three is enough to discard.
        case 65: {
            GlslFormat(expr, sizeof(expr), "\nif (any(lessThan(%s, vec3(0.0)))) {\n    discard;\n}\n",
                     Cut(m_operands[0], 3));
            return AppendBody(expr);
        }
        case 66:
        case 95: return WriteTexture(row, instruction);
        case 67: return WriteTexbem();
        // Before pixel version 1.4 the w component of source 0 decides for the whole vector; later
        // each component decides for itself. Source 1 is taken where the value is above 0.5,
        // exactly 0.5 takes source 2.
        case 80:
            if (IsPixel() && VersionBelow(1, 4))
                return dest("mix((%s), (%s), bvec4((%s).w > 0.5))", s[2], s[1], s[0]);
            return dest("mix((%s), (%s), greaterThan((%s), vec4(0.5)))", s[2], s[1], s[0]);
        case 81: return WriteDef(false);
        case 48: return WriteDef(true);
        case 47:
            Next();
            Next();
            return;
        case 0xFFFD: return AppendBody("\n// phase\n");
        case 31: return WriteDcl();
        // Source 1 is taken where source 0 is zero or more, source 2 where it is negative.
        case 88: return dest("mix(%s, %s, vec4(lessThan(%s, vec4(0.0))))", s[1], s[2], s[0]);
        case 40:
        case 41: return WriteIf(instruction);
        // The level drops before the closing brace is written, so the brace lines up with its if,
        // and rises again for the else branch.
        case 42:
            --m_indent;
            AppendBody("}\nelse {\n");
            ++m_indent;
            return;
        case 43:
            --m_indent;
            return AppendBody("}\n");
        case 38: return WriteRep();
        case 39:
            --m_indent;
            // A stream with an endrep too many leaves the depth at zero, and the next loop still
            // gets a valid variable name.
            if (m_loopDepth > 0)
                --m_loopDepth;
            return AppendBody("}\n\n");
        case 90: return dest("vec4(dot(%s, %s)) + %s", Cut(s[0], 2), Cut(s[1], 2), s[2]);
        case 91: return dest("dFdx(%s)", s[0]);
        // Window y runs upwards in GL and downwards in Direct3D, so the derivative changes sign.
        case 92: return dest("dFdy(-(%s))", s[0]);
        default:
            // lit, dst, the 1.x texture-matrix family, bem, texldd, setp: the text does not
            // compile and the caller uses its default shader.
            GlslFormat(expr, sizeof(expr), "#error Not implemented GLSL function %s.", row.name);
            return AppendBody(expr);
    }
}

// Writes def and defi constants into m_constantText as vec4 variables. The destination's write
// mask is cut at the first dot to leave the bare name. The four values are read before Failed() is
// tested, so a truncated instruction writes no line.
void CGlslTranslator::WriteDef(bool integer) {
    m_defining              = true;
    const char* destination = FormatOperand(Next(), true);
    m_defining              = false;
    u32         value[4];
    for (u32& v : value)
        v = Next();
    if (Failed())
        return;
    char name[GLSL_NAME_SIZE];
    GlslFormat(name, sizeof(name), "%.*s", (int)std::strcspn(destination, "."), destination);
    // Integers are written as floats, as the loop and comparison code reads them: 3 becomes 3.0
    // and 0xFFFFFFFF becomes -1.0.
    if (integer) {
        Appendf(m_constantText, "    vec4 %s = vec4(%d.0, %d.0, %d.0, %d.0);\n", name, (int)value[0], (int)value[1],
                (int)value[2], (int)value[3]);
    } else {
        // Each value as the shortest text that reads back as the same float, with the decimal
        // point whatever the C library's locale says, instead of six places after the point, which
        // made a constant below 5e-7 zero and cut one of 1/65536 by 2 %.
        char literal[4][32];
        for (u32 i = 0; i < 4; ++i) {
            float f;
            // The token holds the bits of a float, not a number to convert: 0x3F800000 is 1,
            // printed as "1" and completed to "1.0".
            std::memcpy(&f, &value[i], sizeof(f));
            // The three bytes held back leave room for ".0" and the terminator.
            char* const end = std::to_chars(literal[i], literal[i] + sizeof(literal[i]) - 3, f).ptr;
            *end = 0;
            // A whole number stays a float literal.
            if (std::strspn(literal[i], "-0123456789") == (size_t)(end - literal[i]))
                std::memcpy(end, ".0", 3);
        }
        Appendf(m_constantText, "    vec4 %s = vec4(%s, %s, %s, %s);\n", name, literal[0], literal[1], literal[2],
                literal[3]);
    }
    // A count of 1 marks a single vector, so mul does not index it as an array.
    m_constants.emplace(name, 1);
}

// Opens a block that a later endif closes; the level goes up after the line is written, so only
// the body is indented.
void CGlslTranslator::WriteIf(u32 instruction) {
    const u32 comparison = (instruction >> 16) & 0xFF;
    // The code comes from the stream and indexes s_compareNames, whose usable entries are 1 to 6.
    if (comparison < 1 || comparison > 6) {
        Fail("comparison outside the list");
        return;
    }
    if (m_operandCount < 2)
        return;
    const char* first = m_operands[0];
    const char* dot   = std::strrchr(first, '.');
    // GLSL compares only vectors of equal size, so the first operand's swizzle sets the width for
    // both: .xy gives 2, no swizzle gives 4. A dot inside an index does not count as one.
    const u32   letters = dot && !std::strchr(dot, ']') ? (u32)std::strlen(dot + 1) : 4;
    char        text[512];
    GlslFormat(text, sizeof(text), "\nif (all(%s(%s, %s))) {", s_compareNames[comparison], Cut(first, letters),
             Cut(m_operands[1], letters));
    AppendBody(text);
    ++m_indent;
}

// Writes rep as a loop that counts down from the constant's x: 3 runs with 3, 2 and 1, and zero or
// less runs no pass.
void CGlslTranslator::WriteRep() {
    char name[GLSL_NAME_SIZE];
    GlslFormat(name, sizeof(name), "%.*s", (int)std::strcspn(m_operands[0], "."), m_operands[0]);
    // Nested loops take i, j, k and so on by depth. From depth 16 on they share y, which keeps the
    // name a letter; an inner loop then hides the outer variable.
    const char variable = (char)('i' + (m_loopDepth < 16 ? m_loopDepth : 16));
    char       text[256];
    // A loop runs at most 255 passes, as the shader model counts them: a count from a material
    // file past that (past 2^24 the float no longer counts down at all) would keep the GPU in
    // the loop without end.
    GlslFormat(text, sizeof(text), "\nfor (float %c = min(%s.x, 255.0); %c > 0.0; %c -= 1.0) {\n", variable, name,
               variable, variable);
    AppendBody(text);
    ++m_indent;
    ++m_loopDepth;
}

// Entry point of the translation. outShaderType and outReason may be null, outText may not. On
// failure the text is empty and the type 0.
bool GlslTranslate(const GlslTranslateInput& input, u32* outShaderType, std::string* outText, const char** outReason) {
    CGlslTranslator translator(input);
    u32             type = 0;
    const bool      ok   = translator.Translate(&type, outText);
    if (!ok)
        outText->clear();
    if (outShaderType)
        *outShaderType = ok ? type : 0;
    if (outReason)
        *outReason = translator.FailReason();
    return ok;
}
