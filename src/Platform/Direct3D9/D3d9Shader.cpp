// The shader token check of the Direct3D 9 layer: versions, instructions, register files and
// instruction slots as the documentation gives them per shader version.
#include "Platform/Direct3D9/D3d9Priv.h"

#include <cstdio>

namespace d3d9_layer {
namespace {

// Register files and instruction counts of one shader version. Pixel shaders up to 2.0 count
// arithmetic and texture instructions apart (`slots` is then the arithmetic count); the others
// count all instruction slots together (`textureSlots` 0).
struct ShaderLimits {
    // Checked against each phase's sum by itself, so a 1.4 pixel shader may spend 8 arithmetic
    // slots before its phase instruction and another 8 after it.
    u32 slots;
    // Zero also switches the separate count off: ShaderCheckTokens then adds texture instructions
    // to the common slot sum.
    u32 textureSlots;
    u32 temps;
    u32 inputs;
    // The vertex tables hold 0 here, which would make every constant register unknown, so
    // ShaderCheckTokens fills in the device's count on its own copy before it looks at any
    // operand.
    u32 consts;  // float constants; vertex shaders take the device's count
    u32 intConsts;
    u32 boolConsts;
    u32 addr;       // a0 of vertex shaders, t# of pixel shaders (the same register type)
    u32 rastOut;    // oPos, oFog, oPts
    u32 attrOut;    // oD#
    u32 texOut;     // oT# (o# of vertex shaders 3.0)
    u32 colorOut;   // oC#
    u32 depthOut;   // oDepth
    u32 samplers;
    u32 loop;       // aL
    u32 predicate;  // p0
    u32 labels;
    u32 misc;       // vPos, vFace
};

// From the documentation's tables of the shader models. Vertex shaders 3.0 and pixel shaders 3.0
// and 2.x get the slots every device of their version guarantees.
constexpr ShaderLimits VS_1_1 = {128, 0, 12, 16, 0, 0, 0, 1, 3, 2, 8, 0, 0, 0, 0, 0, 0, 0};
// The rows are positional. A field inserted into ShaderLimits shifts all later values, so every
// row has to change with it.
constexpr ShaderLimits VS_2_0 = {256, 0, 12, 16, 0, 16, 16, 1, 3, 2, 8, 0, 0, 0, 1, 0, 16, 0};
constexpr ShaderLimits VS_2_X = {256, 0, 32, 16, 0, 16, 16, 1, 3, 2, 8, 0, 0, 0, 1, 1, 16, 0};
// oPos, oFog, oPts and oD# are gone in 3.0 (the zeros after a0); the twelve o# registers take
// their place and share the register type of oT#.
constexpr ShaderLimits VS_3_0 = {512, 0, 32, 16, 0, 16, 16, 1, 0, 0, 12, 0, 0, 4, 1, 1, 2048, 0};
// Serves 1.1 to 1.3, with t0 to t3. Version 1.4 has its own row because it has six t# registers,
// six temporaries and six texture instructions per phase.
constexpr ShaderLimits PS_1_X = {8, 4, 2, 2, 8, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr ShaderLimits PS_1_4 = {8, 6, 6, 2, 8, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr ShaderLimits PS_2_0 = {64, 32, 12, 2, 32, 16, 16, 8, 0, 0, 0, 4, 1, 16, 0, 0, 0, 0};
constexpr ShaderLimits PS_2_X = {512, 0, 32, 2, 32, 16, 16, 8, 0, 0, 0, 4, 1, 16, 0, 1, 16, 0};
// Pixel shaders 3.0 have no t# registers, hence the 0 after the constants; interpolated values
// arrive in the ten input registers.
constexpr ShaderLimits PS_3_0 = {512, 0, 32, 10, 224, 16, 16, 0, 0, 0, 0, 4, 1, 16, 1, 1, 2048, 2};

// Null means that the version is unknown, which the check reports as a refusal. Minor 1 of major 2
// is the token form of 2.x, so vertex 2.1 yields VS_2_X, while vertex 1.0 or pixel 2.2 yields
// null.
const ShaderLimits* ShaderLimitsOf(bool pixel, u32 major, u32 minor) {
    if (!pixel) {
        if (major == 1 && minor == 1)
            return &VS_1_1;
        if (major == 2 && minor == 0)
            return &VS_2_0;
        if (major == 2 && minor == 1)
            return &VS_2_X;
        if (major == 3 && minor == 0)
            return &VS_3_0;
        return nullptr;
    }
    if (major == 1 && minor >= 1 && minor <= 3)
        return &PS_1_X;
    if (major == 1 && minor == 4)
        return &PS_1_4;
    if (major == 2 && minor == 0)
        return &PS_2_0;
    if (major == 2 && minor == 1)
        return &PS_2_X;
    if (major == 3 && minor == 0)
        return &PS_3_0;
    return nullptr;
}

// The texture-addressing instructions of pixel shaders 1.x.
bool ShaderIsLegacyTextureOp(u32 op) {
    // Opcode 75 lies inside the first range but is kept out, so ShaderOpAllowed falls through to
    // its final refusal for it. The first range also holds texcoord, texkill and tex;
    // ShaderOpAllowed has cases of their own for these and never asks here about them.
    return (op >= D3DSIO_TEXCOORD && op <= D3DSIO_TEXM3x3VSPEC && op != 75) ||
           (op >= D3DSIO_TEXREG2RGB && op <= D3DSIO_TEXDEPTH);
}

bool ShaderIsFlowOp(u32 op) {
    return (op >= D3DSIO_CALL && op <= D3DSIO_LABEL) || (op >= D3DSIO_REP && op <= D3DSIO_BREAKC) ||
           op == D3DSIO_BREAKP;
}

// Whether the instruction exists in shaders of this kind and version.
bool ShaderOpAllowed(u32 op, bool pixel, u32 major, u32 minor) {
    // x stands for the abilities that 2.x adds to 2.0 and 3.0 keeps: true for 2.1 and 3.0, false
    // for 2.0.
    const bool v2 = major >= 2, v3 = major >= 3, x = v3 || (major == 2 && minor == 1);
    switch (op) {
        case D3DSIO_NOP: case D3DSIO_MOV: case D3DSIO_ADD: case D3DSIO_SUB: case D3DSIO_MAD: case D3DSIO_MUL:
        case D3DSIO_DP3: case D3DSIO_DP4: case D3DSIO_DEF:
            return true;
        case D3DSIO_RCP: case D3DSIO_RSQ: case D3DSIO_MIN: case D3DSIO_MAX: case D3DSIO_EXP: case D3DSIO_LOG:
        case D3DSIO_FRC: case D3DSIO_M4x4: case D3DSIO_M4x3: case D3DSIO_M3x4: case D3DSIO_M3x3: case D3DSIO_M3x2:
            return !pixel || v2;
        case D3DSIO_SLT: case D3DSIO_SGE: case D3DSIO_EXPP: case D3DSIO_LOGP: case D3DSIO_LIT: case D3DSIO_DST:
            return !pixel;
        case D3DSIO_LRP:
            return pixel || v2;
        case D3DSIO_DCL:
            return !pixel || v2;
        case D3DSIO_POW: case D3DSIO_CRS: case D3DSIO_ABS: case D3DSIO_NRM: case D3DSIO_SINCOS:
            return v2;
        case D3DSIO_SGN: case D3DSIO_MOVA:
            return !pixel && v2;
        case D3DSIO_DEFB: case D3DSIO_DEFI:
            return v2;
        // cnd belongs to all 1.x pixel shaders, bem to 1.4 alone.
        case D3DSIO_CND: case D3DSIO_BEM:
            return pixel && !v2 && (op == D3DSIO_CND || minor == 4);
        // Pixel shaders get cmp from 1.2 on, so among the accepted versions only 1.1 lacks it.
        case D3DSIO_CMP:
            return pixel && (v2 || minor >= 2);
        case D3DSIO_DP2ADD:
            return pixel && v2;
        case D3DSIO_DSX: case D3DSIO_DSY: case D3DSIO_TEXLDD:
            return pixel && x;
        case D3DSIO_SETP: case D3DSIO_BREAKP:
            return x;
        case D3DSIO_TEXLDL:
            return v3;
        case D3DSIO_TEXKILL: case D3DSIO_TEX:
            return pixel;
        case D3DSIO_TEXCOORD:
            return pixel && !v2;
        default:
            // break, breakc and ifc need 2.x or 3.0 in both kinds of shader. The other flow
            // instructions are open to vertex shaders from 2.0 but to pixel shaders only from 2.x:
            // a plain if passes in vertex 2.0 and pixel 2.1 and is refused in pixel 2.0.
            if (ShaderIsFlowOp(op))
                return v2 && (op != D3DSIO_BREAKC && op != D3DSIO_IFC && op != D3DSIO_BREAK ? (!pixel || x) : x);
            if (ShaderIsLegacyTextureOp(op))
                return pixel && !v2 && !(minor == 4 && op != D3DSIO_TEXDEPTH);
            return false;
    }
}

// Instruction slots an instruction takes.
u32 ShaderSlotsOf(u32 op, bool pixel, u32 major) {
    // The count depends on the version for some instructions: exp takes 10 slots in a 1.1 vertex
    // shader and 1 elsewhere, lrp takes 1 in pixel shaders 1.x and 2 from 2.0 on.
    switch (op) {
        // Declarations, constant definitions and labels execute nothing and so cost nothing.
        case D3DSIO_DCL: case D3DSIO_DEF: case D3DSIO_DEFI: case D3DSIO_DEFB: case D3DSIO_LABEL:
            return 0;
        case D3DSIO_EXP: case D3DSIO_LOG: return !pixel && major == 1 ? 10 : 1;
        case D3DSIO_FRC: return !pixel && major == 1 ? 3 : 1;
        case D3DSIO_LIT: return 3;
        // A matrix instruction expands to one dot product per row, and the second digit of its
        // name is the row count: m4x3 costs 3, m3x4 costs 4.
        case D3DSIO_M3x2: return 2;
        case D3DSIO_M3x3: case D3DSIO_M4x3: return 3;
        case D3DSIO_M3x4: case D3DSIO_M4x4: return 4;
        case D3DSIO_CRS: case D3DSIO_LRP: case D3DSIO_DP2ADD: return major >= 2 ? 2 : 1;
        case D3DSIO_NRM: case D3DSIO_POW: case D3DSIO_SGN: return 3;
        case D3DSIO_SINCOS: return 8;
        case D3DSIO_CALL: case D3DSIO_ENDLOOP: case D3DSIO_ENDREP: return 2;
        case D3DSIO_CALLNZ: case D3DSIO_LOOP: case D3DSIO_REP: case D3DSIO_IF: case D3DSIO_IFC: case D3DSIO_BREAKC:
            return 3;
        default: return 1;
    }
}

bool ShaderIsTextureSlot(u32 op) {
    return op == D3DSIO_TEX || op == D3DSIO_TEXKILL || op == D3DSIO_TEXLDD || op == D3DSIO_TEXLDL ||
           ShaderIsLegacyTextureOp(op);
}

// The size of the register file of a register type; 0: the type does not exist here.
u32 ShaderRegisterCount(const ShaderLimits& limits, bool pixel, u32 type) {
    // The extended constant types D3DSPR_CONST2 to D3DSPR_CONST4 end in the default and give 0;
    // for vertex shaders ShaderCheckTokens maps them onto the constant file itself, for pixel
    // shaders the 0 refuses them.
    switch (type) {
        case D3DSPR_TEMP: return limits.temps;
        case D3DSPR_INPUT: return limits.inputs;
        case D3DSPR_CONST: return limits.consts;
        case D3DSPR_ADDR: return limits.addr;  // also D3DSPR_TEXTURE
        case D3DSPR_RASTOUT: return pixel ? 0 : limits.rastOut;
        case D3DSPR_ATTROUT: return pixel ? 0 : limits.attrOut;
        case D3DSPR_TEXCRDOUT: return pixel ? 0 : limits.texOut;
        case D3DSPR_CONSTINT: return limits.intConsts;
        case D3DSPR_COLOROUT: return limits.colorOut;
        case D3DSPR_DEPTHOUT: return limits.depthOut;
        case D3DSPR_SAMPLER: return limits.samplers;
        case D3DSPR_CONSTBOOL: return limits.boolConsts;
        case D3DSPR_LOOP: return limits.loop;
        case D3DSPR_MISCTYPE: return limits.misc;
        case D3DSPR_LABEL: return limits.labels;
        case D3DSPR_PREDICATE: return limits.predicate;
        default: return 0;
    }
}

// The 0 tells the compiler to check the format string alone, since the values come as plain
// parameters and not as a variable argument list.
bool ShaderRefuse(std::string* why, const char* format, u32 a, u32 b) __attribute__((format(printf, 2, 0)));
// Returns false in every case, so a caller can assign the result to its ok flag or drop it with a
// comma operator and return the error code. Formats may use fewer than two values, as printf
// ignores surplus arguments; text beyond 127 characters is cut.
bool ShaderRefuse(std::string* why, const char* format, u32 a, u32 b) {
    char text[128];
    std::snprintf(text, sizeof(text), format, a, b);
    if (why)
        *why = text;
    return false;
}

}  // namespace

// Must agree with the consts column of the pixel shader tables: 8 for 1.x, 32 for 2.0 and 2.x, 224
// for 3.0. A version of 0 also gives 8.
u32 ShaderPixelConstants(u32 pixelShaderVersion) {
    const u32 major = D3DSHADER_VERSION_MAJOR(pixelShaderVersion);
    return major >= 3 ? 224 : major == 2 ? 32 : 8;
}

// Walks the stream once from the version token to the end token, checking each instruction's
// existence, length and registers while adding up slots, and compares the sums last. Every refusal
// returns D3DERR_INVALIDCALL with the reason in why, which stays empty on success. tokenCount is
// written on success only. No token at or beyond index SHADER_TOKENS_MAX is read.
HRESULT ShaderCheckTokens(const u32* tokens, bool pixel, u32 deviceVersion, u32 vertexConstants, u32* tokenCount,
                          std::string* why) {
    if (why)
        why->clear();
    if (!tokens) {
        ShaderRefuse(why, "no tokens", 0, 0);
        return D3DERR_INVALIDCALL;
    }
    const u32 version = tokens[0];
    if ((version >> 16) != (pixel ? 0xFFFFu : 0xFFFEu)) {
        ShaderRefuse(why, pixel ? "version token 0x%08x is not a pixel shader's" : "version token 0x%08x is not a vertex shader's",
                     version, 0);
        return D3DERR_INVALIDCALL;
    }
    const u32 major = D3DSHADER_VERSION_MAJOR(version), minor = D3DSHADER_VERSION_MINOR(version);
    const ShaderLimits* known = ShaderLimitsOf(pixel, major, minor);
    if (!known) {
        ShaderRefuse(why, "unknown version %u.%u", major, minor);
        return D3DERR_INVALIDCALL;
    }
    // The low half holds major and minor as two bytes, so it compares as one number: a device at
    // 0xFFFF0200 takes pixel 1.4 (0x0104) and refuses 2.x (0x0201). The high halves must match
    // too, so a pixel shader is never measured against a vertex shader version.
    if ((version & 0xFFFF) > (deviceVersion & 0xFFFF) || (deviceVersion >> 16) != (version >> 16)) {
        ShaderRefuse(why, "version %u.%u above the device's", major, minor);
        return D3DERR_INVALIDCALL;
    }
    // A copy, because the tables are shared constants and the vertex constant count differs by
    // device.
    ShaderLimits limits = *known;
    if (!pixel)
        limits.consts = vertexConstants;

    u32  slots[2] = {0, 0}, textureSlots[2] = {0, 0};  // per phase (pixel shaders 1.4)
    u32  phase    = 0;
    bool ok       = true;
    u32  i        = 1;
    for (;;) {
        // Tested at the top of each turn because skipping a comment can carry i far past the
        // limit; the test comes before the next read.
        if (i >= SHADER_TOKENS_MAX) {
            ShaderRefuse(why, "no end token in %u tokens", SHADER_TOKENS_MAX, 0);
            return D3DERR_INVALIDCALL;
        }
        const u32 token = tokens[i];
        const u32 op    = token & D3DSI_OPCODE_MASK;
        if (token == D3DVS_END())
            break;
        // Bits 16 to 30 give the comment's length in tokens. Its contents are skipped unread, so a
        // word in them that equals the end token does not end the walk: 0x0003FFFE moves i on by
        // 4.
        if (op == D3DSIO_COMMENT && !(token & 0x80000000u)) {
            i += 1 + ((token & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT);
            continue;
        }
        if (token & 0x80000000u)
            return ShaderRefuse(why, "parameter token 0x%08x at %u where an instruction starts", token, i),
                   D3DERR_INVALIDCALL;
        // phase has no parameters and costs no slot. It is handled before ShaderOpAllowed, which
        // would refuse it, and is accepted once; from here on the costs go to the second pair of
        // sums.
        if (op == D3DSIO_PHASE) {
            if (!pixel || major != 1 || minor != 4 || phase)
                return ShaderRefuse(why, "phase at %u", i, 0), D3DERR_INVALIDCALL;
            phase = 1;
            ++i;
            continue;
        }
        if (!ShaderOpAllowed(op, pixel, major, minor))
            return ShaderRefuse(why, "instruction %u not in version %u", op, major * 10 + minor), D3DERR_INVALIDCALL;

        // Parameters: counted by the token from 2.0 on; before, literal words of def, else every
        // following token with bit 31 set.
        u32 params = 0;
        // Before 2.0 a def needs its fixed count of one register and four floats, because floats
        // may have bit 31 clear: 1.0 is 0x3F800000 and would end the scan too early.
        if (major >= 2)
            params = (token & D3DSI_INSTLENGTH_MASK) >> D3DSI_INSTLENGTH_SHIFT;
        else if (op == D3DSIO_DEF)
            params = 5;
        else
            while (i + 1 + params < SHADER_TOKENS_MAX && (tokens[i + 1 + params] & 0x80000000u))
                ++params;
        // Has to precede the loops below, which read all the parameter tokens.
        if (i + 1 + params >= SHADER_TOKENS_MAX)
            return ShaderRefuse(why, "instruction at %u runs past %u tokens", i, SHADER_TOKENS_MAX), D3DERR_INVALIDCALL;
        // Definitions carry their literal words; every other parameter token has bit 31 set, so a
        // length that would swallow the end token is caught at the end token.
        const u32 literals = op == D3DSIO_DEF || op == D3DSIO_DEFI ? 4 : op == D3DSIO_DEFB ? 1 : 0;
        // One destination register plus the values: def and defi need 5 parameters, defb needs 2.
        if (literals && params != literals + 1)
            return ShaderRefuse(why, "definition at %u with %u parameters", i, params), D3DERR_INVALIDCALL;
        for (u32 p = 0; p < params; ++p)
            if (!(literals && p > 0) && !(tokens[i + 1 + p] & 0x80000000u))
                return ShaderRefuse(why, "instruction at %u: token %u is no parameter", i, i + 1 + p),
                       D3DERR_INVALIDCALL;

        bool skipNext = false;
        for (u32 p = 0; p < params && ok; ++p) {
            const u32 param = tokens[i + 1 + p];
            if (skipNext) {  // the address register of a relative operand (2.0 on)
                skipNext = false;
                continue;
            }
            // For dcl the register follows the usage word and is still checked; for definitions
            // the destination comes first and only the values are passed over.
            if ((op == D3DSIO_DCL && p == 0) || ((op == D3DSIO_DEF || op == D3DSIO_DEFI) && p > 0) ||
                (op == D3DSIO_DEFB && p > 0))
                continue;  // usage word or literal values
            const u32  type     = D3DSP_REGTYPE(param);
            const u32  number   = param & D3DSP_REGNUM_MASK;
            const bool relative = (param & D3DSHADER_ADDRMODE_RELATIVE) != 0;
            // Before 2.0 the address register is implied by the flag and has no token of its own,
            // so nothing is skipped there.
            if (relative && major >= 2)
                skipNext = true;
            u32 files = ShaderRegisterCount(limits, pixel, type), index = number;
            // The register number has 11 bits and ends at 2047, so higher constants use further
            // register types: number 5 of D3DSPR_CONST2 is constant 2053, and it passes only if
            // the device has more than 2053 constants.
            if (!pixel && type >= D3DSPR_CONST2 && type <= D3DSPR_CONST4) {
                files = limits.consts;
                index = number + 2048 * (type - D3DSPR_CONST2 + 1);
            }
            // A size of 0 refuses the type whatever the number. The final index of a relative
            // constant depends on the address register at run time, so a D3DSPR_CONST operand with
            // relative addressing skips the range test; the extended constant types still take it.
            if (!files)
                ok = ShaderRefuse(why, "register type %u at token %u", type, i + 1 + p);
            else if (index >= files && !(relative && type == D3DSPR_CONST))
                ok = ShaderRefuse(why, "register %u of type %u", index, type);
        }
        if (!ok)
            return D3DERR_INVALIDCALL;

        // A co-issued instruction runs paired with the one before it and shares that one's slot,
        // so a colour and alpha pair counts once.
        const bool coissued = pixel && major == 1 && (token & D3DSI_COISSUE);
        if (!coissued) {
            const u32 cost = ShaderSlotsOf(op, pixel, major);
            if (limits.textureSlots && ShaderIsTextureSlot(op))
                textureSlots[phase] += cost;
            else
                slots[phase] += cost;
        }
        i += 1 + params;
    }
    // Each phase is held to the full limits separately; without a phase instruction only index 0
    // is compared.
    for (u32 p = 0; p <= phase; ++p) {
        if (slots[p] > limits.slots)
            return ShaderRefuse(why, "%u instruction slots above %u", slots[p], limits.slots), D3DERR_INVALIDCALL;
        if (limits.textureSlots && textureSlots[p] > limits.textureSlots)
            return ShaderRefuse(why, "%u texture instructions above %u", textureSlots[p], limits.textureSlots),
                   D3DERR_INVALIDCALL;
    }
    // i stands on the end token, so the count includes both version and end token: version, a mov
    // with two parameters and end give i = 4 and a count of 5.
    if (tokenCount)
        *tokenCount = i + 1;
    return D3D_OK;
}

}  // namespace d3d9_layer
