// The translator's state and the pieces its source files share.
#pragma once

#include "Engine/Gr/Gles3/GlShaderGlsl.h"

#include <cstdarg>
#include <cstddef>
#include <string>
#include <unordered_map>

// Texts longer than their scratch buffer are cut to its size (the shader then fails to
// compile): truncating snprintf calls are intended here. (clang has no such warning.)
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif

// Register types of the token format.
enum : u32 {
    GLSL_REG_TEMP          = 0,
    GLSL_REG_INPUT         = 1,
    GLSL_REG_CONST         = 2,
    GLSL_REG_TEXTURE       = 3,  // address register a0 in vertex shaders
    GLSL_REG_RASTOUT       = 4,
    GLSL_REG_ATTROUT       = 5,
    GLSL_REG_TEXCRDOUT     = 6,  // output registers of vertex shaders 3.0
    GLSL_REG_CONSTINT      = 7,
    GLSL_REG_COLOROUT      = 8,
    GLSL_REG_DEPTHOUT      = 9,
    GLSL_REG_SAMPLER       = 10,
    GLSL_REG_MISCTYPE      = 17,
    GLSL_REG_TYPES         = 20,
};

constexpr u32 GLSL_ALIASES    = 16;
constexpr u32 GLSL_ALIAS_SIZE = 64;
constexpr u32 GLSL_NAME_SIZE  = 32;  // a name copied from an operand keeps at most 31 characters

struct GlslOpRow;

class CGlslTranslator {
public:
    explicit CGlslTranslator(const GlslTranslateInput& input);
    bool        Translate(u32* outShaderType, std::string* outText);
    const char* FailReason() const { return m_failReason; }

private:
    // Reading: every token comes through Next, bounded by the stream and, from version 2.0
    // on, by the current instruction's length.
    u32  Next();
    void Fail(const char* reason);
    bool Failed() const { return m_failReason != nullptr; }
    bool IsPixel() const { return m_version >= 0xFFFF0000u; }
    u32  Major() const { return (m_version >> 8) & 0xFF; }
    u32  Minor() const { return m_version & 0xFF; }
    bool VersionBelow(u32 major, u32 minor) const { return Major() < major || (Major() == major && Minor() < minor); }

    // Instructions.
    void TranslateInstruction();
    void WriteRow(const GlslOpRow& row, u32 instruction);
    void WriteDef(bool integer);
    void WriteDcl();
    void WriteComment(u32 instruction);
    void WriteTexture(const GlslOpRow& row, u32 instruction);
    void WriteTexbem();
    void WriteTexcoord();
    // Texture registers of pixel shaders 1.x, named by the destination register's number n: the
    // number (false, and the translation fails, when out of range), the coordinate input of set
    // n and the sampler of stage n declared and named, set n sampled, and the result written to
    // temporary s<n> with the destination's write mask.
    bool        TexRegister(u32* n);
    void        DeclareTexcoord(u32 n, char (&name)[GLSL_NAME_SIZE]);
    void        DeclareTexSampler(u32 n, char (&name)[GLSL_NAME_SIZE]);
    const char* SampleTexcoord(u32 n, const char* sampler, const char* coordReg, const char* offset);
    void        WriteTexRegister(u32 n, const char* expression, const char* const* sources, u32 sourceCount);
    void WriteMatrix(u32 components, u32 columns);
    void WriteIf(u32 instruction);
    void WriteRep();

    // Operands.
    const char* FormatOperand(u32 token, bool destination);
    bool        RegisterName(u32 type, u32 number, bool destination, char* out, u32 size);
    bool        ConstantName(u32 number, bool relative, char* base, u32 size, u32* outOffset);
    const char* Cut(const char* operand, u32 components);
    // A one-component mask reads the expression's .x when every source is replicated (a
    // component-wise expression is then the same in every component); `positional` expressions
    // (sincos: cos in x, sin in y) are always read at the mask's own component.
    void        WriteDest(const char* expression, const char* const* sources, u32 sourceCount,
                          bool positional = false);
    void        WriteDestAs(const char* destination, const char* expression, const char* const* sources,
                            u32 sourceCount, bool positional = false);

    // Declarations.
    void DeclareIo(const char* name, int location);
    void DeclareSampler(const char* name, u32 samplerType);
    void DeclareUniform(const char* name, u32 count);
    u32  SamplerType(const char* name) const;

    // Sections.
    void AppendBody(const char* text);
    void Appendf(std::string& section, const char* format, ...) __attribute__((format(printf, 3, 4)));

    GlslTranslateInput m_input;
    u32                m_pos      = 0;
    u32                m_end      = 0;  // end of the current instruction's tokens
    u32                m_version  = 0;
    const char*        m_failReason = nullptr;

    char m_inputAlias[GLSL_ALIASES][GLSL_ALIAS_SIZE]  = {};
    char m_outputAlias[GLSL_ALIASES][GLSL_ALIAS_SIZE] = {};

    int  m_indent      = 1;
    int  m_loopDepth   = 0;
    bool m_saturate    = false;
    u32  m_shift       = 0;
    u32  m_sampledMask = 0;  // pixel shaders 1.x: texture registers that hold a sampled colour
    bool m_clearFog    = false;
    bool m_defining    = false;  // formatting the destination of def or defi

    // The current instruction's operands, as formatted.
    const char* m_operands[8] = {};
    u32         m_tokens[8]   = {};
    u32         m_operandCount = 0;

    std::unordered_map<std::string, u32>         m_samplers;   // name -> sampler type
    std::unordered_map<std::string, std::string> m_declared;   // name -> alias
    std::unordered_map<std::string, u32>         m_constants;  // name -> register count

    std::string m_constantText;
    std::string m_uniformText;
    std::string m_samplerText;
    std::string m_ioText;
    std::string m_tempText;
    std::string m_bodyText;
};

// One row of the opcode table.
struct GlslOpRow {
    u32         firstVersion;
    u32         opcode;
    const char* name;
    int         operands;  // destination included; -1: the instruction reads its own tokens
};
const GlslOpRow* GlslFindOp(u32 opcode, u32 version);
u32              GlslOpRowCount();

// snprintf for the translator's texts, several times as fast for what they use: %s, %.*s, %c,
// %d, %u and %0<width>u. Cuts at size like snprintf; returns the length it would have written.
int GlslFormat(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int GlslFormatV(char* out, size_t size, const char* format, va_list args);

// Scratch rings (one translation at a time).
char* GlslScratchOperand();  // 128 characters
char* GlslScratchCut();      // 64 characters
constexpr u32 GLSL_OPERAND_SIZE = 128;
constexpr u32 GLSL_CUT_SIZE     = 64;
constexpr u32 GLSL_MATRIX_SIZE  = 256;
constexpr u32 GLSL_TEXTURE_SIZE = 512;
