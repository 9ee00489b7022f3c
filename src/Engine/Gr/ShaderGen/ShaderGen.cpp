// The fixed-function vertex-shader generator.
#include "Engine/Gr/ShaderGen/ShaderGen.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

// Builds the vs_1_1 token stream that stands in for the fixed-function vertex pipeline, from a key
// of feature flags, vertex format and texture-coordinate words. ShaderGenBuildVertexShader makes a
// new ShaderGen for each attempt; Generate writes declarations and position, then lighting,
// texture coordinates and fog. Derived vectors are built on first demand and kept in registers
// that later stages share. Uniforms get registers as they are first asked for, so literals carry
// placeholder numbers until FinishLiterals places them behind the uniforms. Running short of
// registers only sets a flag; the attempt is then thrown away and Simplify yields a smaller key.
constexpr u32 NONE = 0xFFFFFFFF;

// Token format
constexpr u32 OP_MOV = 1, OP_ADD = 2, OP_MAD = 4, OP_MUL = 5, OP_RCP = 6, OP_RSQ = 7, OP_DP3 = 8, OP_DP4 = 9,
              OP_MIN = 10, OP_MAX = 11, OP_SLT = 12, OP_M4X4 = 20, OP_M4X3 = 21, OP_M3X3 = 23, OP_DCL = 31,
              OP_DEF = 81;
// The numbers belong to the Direct3D shader token format and cannot be changed; TypeBits spreads
// them over the two type fields of an operand.
constexpr u32 REG_TEMP = 0, REG_INPUT = 1, REG_CONST = 2, REG_ADDR = 3, REG_RASTOUT = 4, REG_COLOROUT = 5,
              REG_TEXOUT = 6;
constexpr u32 RASTOUT_POS = 0, RASTOUT_FOG = 1;
constexpr u32 VERSION_VS_1_1 = 0xFFFE0101, END_TOKEN = 0x0000FFFF;
constexpr u32 MX = 1, MY = 2, MZ = 4, MW = 8, MXY = 3, MXYZ = 7, MZW = 12, MXYZW = 15;
// Two bits per component, x lowest: 0xE4 is 11 10 01 00 and picks x, y, z, w in place, while 0x27
// is 00 10 01 11 and exchanges x and w.
constexpr u8  SWZ_XYZW = 0xE4, SWZ_X = 0x00, SWZ_Y = 0x55, SWZ_Z = 0xAA, SWZ_W = 0xFF, SWZ_WYZX = 0x27;
constexpr u32 USAGE_POSITION = 0, USAGE_BLENDINDICES = 2, USAGE_NORMAL = 3, USAGE_TEXCOORD = 5, USAGE_TANGENT = 6,
              USAGE_BINORMAL = 7, USAGE_COLOR = 10;
// Two more fields of the format word are read directly: the low two bits, which the constructor
// tests for bone grouping, and bits 8 to 15, one per texture-coordinate set.
constexpr u32 FVF_NORMAL = 0x4, FVF_DIFFUSE = 0x8, FVF_TANGENT = 0x10,
              FVF_BITANGENT = 0x20, FVF_TANGENT_FRAME = 0x40;

// Operands (destination and sources) of the instructions written here.
u32 OperandCount(u32 op) {
    // FinishLiterals steps through the stream by these counts, so an opcode with another number of
    // operands needs its own case before it is emitted. A matrix counts as one source: the
    // instruction reads the following rows by itself.
    switch (op) {
        case OP_MOV: case OP_RCP: case OP_RSQ: return 2;
        case OP_MAD: return 4;
        case OP_DEF: return 5;
        default: return 3;  // add mul dp3 dp4 min max slt m4x4 m4x3 m3x3
    }
}

// Every set up to the highest one present counts.
u32 TexCoordSets(u32 fvf) {
    // Sets 0 and 2 give binary 101, with 29 leading zeros, so the result is 3 and the gap at set 1
    // is included. Zero is handled apart because __builtin_clz(0) is undefined.
    const u32 sets = (fvf >> 8) & 0xFF;
    return sets ? 32 - (u32)__builtin_clz(sets) : 0;
}

// The low three bits of the type go to bits 28 to 30 and the upper two to bits 11 and 12;
// FinishLiterals undoes exactly this.
u32 TypeBits(u32 type) {
    return ((type & 7) << 28) | ((type & 0x18) << 8);
}

// One source operand: register, swizzle, negation, relative to a0.x.
struct Src {
    u32  type = REG_TEMP, reg = 0;
    u8   swz  = SWZ_XYZW;
    bool neg = false, rel = false;

    // Replaces the swizzle, it does not combine it with the one already there: Temp(1).W().X()
    // reads x.
    Src Swz(u8 swizzle) const {
        Src s = *this;
        s.swz = swizzle;
        return s;
    }
    Src X() const { return Swz(SWZ_X); }
    Src Y() const { return Swz(SWZ_Y); }
    Src Z() const { return Swz(SWZ_Z); }
    Src W() const { return Swz(SWZ_W); }
    // Toggles, so negating an already negated operand restores it; ToObject and Reflect rely on
    // being able to take negated vectors.
    Src operator-() const {
        Src s = *this;
        s.neg = !s.neg;
        return s;
    }
    Src Offset(u32 rows) const {
        Src s = *this;
        s.reg += rows;
        return s;
    }
    // The register number is merged in unmasked and must stay below 0x800, or it would spill into
    // the type and relative bits. Temp(1).W() becomes 0x80FF0001, and negated 0x81FF0001.
    u32 Token() const {
        return 0x80000000u | TypeBits(type) | ((u32)swz << 16) | (neg ? 1u << 24 : 0) | (rel ? 0x2000u : 0) | reg;
    }
};
// The write mask sits at bit 16, where a source has its swizzle, so a destination and a source
// token are not interchangeable.
struct Dst {
    u32 type = REG_TEMP, reg = 0, mask = MXYZW;
    u32 Token() const { return 0x80000000u | TypeBits(type) | (mask << 16) | reg; }
};

Src Temp(u32 reg) {
    return {REG_TEMP, reg};
}
Dst TempD(u32 reg, u32 mask = MXYZW) {
    return {REG_TEMP, reg, mask};
}
// The numbers are the ones Generate declares: 0 position, 1 blend indices, 2 normal, 3 tangent, 4
// binormal, 5 colour, 7 and up the texture-coordinate sets.
Src Input(u32 reg) {
    return {REG_INPUT, reg};
}

// Named temporaries of one generation (-1 until built).
struct NamedTemps {
    // Apart from the two light accumulators, which Lighting gives back, a register recorded here
    // stays taken to the end of the shader. Its contents must not be overwritten, because a later
    // stage may read them.
    u32 eyeDotNormal = NONE, eyeDirTangent = NONE, eyeDirView = NONE, eyeDirWorld = NONE, halfAngleTangent = NONE,
        halfAngleView = NONE, halfAngleWorld = NONE, lightAccum = NONE, lightAccumDual = NONE, lightDirObject = NONE,
        lightDirTangent = NONE, lightDirWorld = NONE, normalTangent = NONE, normalView = NONE, normalWorld = NONE,
        oPos = NONE, posView = NONE, posWorld = NONE;
};

// One object serves one attempt: the constant map, literal pool and temporaries get their starting
// state only from construction, and Generate does not reset them.
class ShaderGen {
public:
    ShaderGen(TArray<u32>* tokens, TArray<u32>* constList, u32 flags, u32 fvf, u32 boneCount)
        : m_tokens(tokens), m_constList(constList), m_flags(flags), m_fvf(fvf), m_boneCount(boneCount),
          m_grouped((fvf & 3) == 3), m_literals(64) {
        for (u32& slot : m_constMap)
            slot = NONE;
    }

    // False when the key needs more temporaries or constant registers than a vs_1_1 shader
    // has; the stream is then incomplete and the caller drops it.
    bool Generate(u32 texGenCount, const u32* texGen);

private:
    // ---- Emitting ----
    void Op(u32 op, Dst d, std::initializer_list<Src> sources) {
        // Sources are evaluated before the opcode is added, so a helper that emits instructions of
        // its own while being called in the list still comes out ahead of this one. The number of
        // sources must agree with OperandCount.
        m_tokens->Add(op);
        m_tokens->Add(d.Token());
        for (const Src& s : sources)
            m_tokens->Add(s.Token());
    }
    // Hands out the lowest free register: with 0, 1 and 3 taken it returns 2. With no free bit
    // left it records the failure and returns 0, so that callers can go on emitting without
    // checks; Generate reports the failure at the end.
    u32 AllocTemp() {
        if (m_tempRegisters == (unsigned)-1) {
            m_failed = true;
            return 0;
        }
        u32 reg = 0;
        while (m_tempRegisters & (1u << reg))
            ++reg;
        m_tempRegisters |= 1u << reg;
        return reg;
    }
    void FreeTemp(u32 reg) {
        if (m_failed)  // registers handed out after running short were never taken
            return;
        const u32 bit = 1u << reg;
        // Catches a register freed twice. Freeing only clears the bit, so a value must have had
        // its last read emitted before its register is given back.
        ASSERT_MSG(bit & m_tempRegisters, "bit & m_tempRegisters");
        m_tempRegisters &= ~bit;
    }
    Src Const(u32 id, u32 count);
    Src Lit(float value);
    // Uses w as scratch and leaves the reciprocal of the old length there, which the omni lights
    // use for attenuation. (3, 0, 4) gives w = 25, then 0.2, then (0.6, 0, 0.8).
    void Normalize(u32 reg) {
        Op(OP_DP3, TempD(reg, MW), {Temp(reg), Temp(reg)});
        Op(OP_RSQ, TempD(reg, MW), {Temp(reg).W()});
        Op(OP_MUL, TempD(reg, MXYZ), {Temp(reg), Temp(reg).W()});
    }
    Src Row(u32 row) {  // object-to-world row of this vertex
        // The palette is addressed relative to a0.x, which Generate loads before the first call of
        // this; the row is added to the palette's fixed first register.
        if (m_grouped) {
            Src bones = Const(SHADER_CONST_BONES, 3 * m_boneCount).Offset(row);
            bones.rel = true;
            return bones;
        }
        return Const(SHADER_CONST_WORLD, 3).Offset(row);
    }
    Src WorldMatrix() { return Row(0); }
    // Sums the rows weighted by x, y and z, which multiplies by the transposed matrix and so
    // undoes its rotation; scale is not undone, hence the Normalize in the tangent-space callers.
    // dest is written before y and z of v are read, so it must be another register than v's.
    void ToObject(Src v, u32 dest) {
        Op(OP_MUL, TempD(dest), {v.X(), Row(0)});
        Op(OP_MAD, TempD(dest), {v.Y(), Row(1), Temp(dest)});
        Op(OP_MAD, TempD(dest), {v.Z(), Row(2), Temp(dest)});
    }
    // Computes incident - 2 (incident . normal) normal for a unit normal. Incident (0, 0, -1) and
    // normal (0, 0, 1) give a dot product of -1, doubled -2, and the result (0, 0, 1). dest must
    // differ from both sources, since the last step reads them again.
    void Reflect(u32 dest, Src incident, Src normal) {
        Op(OP_DP3, TempD(dest), {incident, normal});
        Op(OP_ADD, TempD(dest), {Temp(dest), Temp(dest)});
        Op(OP_MAD, TempD(dest, MXYZ), {-Temp(dest), normal, incident});
    }

    // ---- Derived values ----
    u32 PosWorld();
    u32 PosView();
    u32 NormalWorld();
    u32 NormalView();
    u32 NormalTangent();
    u32 EyeDirWorld();
    u32 EyeDirView();
    u32 EyeDirTangent();
    u32 HalfAngleWorld();
    u32 HalfAngleView();
    u32 HalfAngleTangent();
    u32 LightDirWorld();
    u32 LightDirObject();
    u32 LightDirTangent();
    u32 EyeDotNormal();
    Src ViewDepth(bool* scratch);

    void Lighting();
    // One texGen word's value on its way to its output (TexCoords' stages).
    struct TexValue {
        Src  v;
        bool three     = false;  // x, y and z are written
        bool temporary = false;  // v is a temporary of its own, freed when replaced
    };
    bool TexSource(u32 word, TexValue* value);
    Src  TexComputedVector(u32 coordIndex, u32 space, bool* three);
    void TexReplace(TexValue* value, u32 reg);
    void TexReflect(u32 space, TexValue* value);
    void TexScaleBias(TexValue* value);
    void TexTransform(u32 word, u32 index, TexValue* value);
    void TexCoords(u32 texGenCount, const u32* texGen);
    void Fog();
    void FinishLiterals();

    TArray<u32>*   m_tokens;
    TArray<u32>*   m_constList;
    u32            m_flags, m_fvf, m_boneCount;
    bool           m_grouped;
    // Distinct scalar values in order of first use; four of them share one register once
    // FinishLiterals has packed them.
    TArray<float>  m_literals;
    // The first register of each uniform used so far, NONE for the others; only what the shader
    // reads takes a register.
    u32            m_constMap[SHADER_CONST_COUNT];
    // The next free register for uniforms other than the bone palette, and in the end the start of
    // the literals.
    u32            m_constRegIndex = 0;
    u32            m_tempRegisters = 0;
    // Stays set once set: the remaining code still runs, but its tokens are worthless.
    bool           m_failed        = false;
    NamedTemps     m_temp;
    // Either the raw vertex inputs or temporaries with the unpacked vectors; Generate sets them
    // before any derived value is asked for.
    Src            m_tangent, m_binormal, m_normal;
};

// The first request for an id fixes its place and size, and later ones ignore count. A caller that
// needs a single row must therefore still ask for the whole matrix and use Offset, as ViewDepth
// does.
Src ShaderGen::Const(u32 id, u32 count) {
    if (m_constMap[id] == NONE) {
        // The palette starts at a fixed register above the range the other uniforms grow in, so
        // its place does not depend on which of them were asked for first.
        u32 first = SHADER_MAX_VS_CONST;
        if (id != SHADER_CONST_BONES) {
            first = m_constRegIndex;
            if (first + count > SHADER_MAX_VS_CONST) {
                m_failed = true;
                return {REG_CONST, 0};
            }
            m_constRegIndex += count;
        } else if ((u64)first + count > CONST_FLOAT_OFFSET) {
            // Until FinishLiterals runs, register numbers from CONST_FLOAT_OFFSET up stand for
            // literals, so the palette has to end before them.
            m_failed = true;
            return {REG_CONST, 0};
        }
        // The caller's list gets two words per uniform: the id, then the first register with the
        // count in the upper half. Four registers from register 8 are 0x00040008.
        m_constList->Add(id);
        m_constList->Add(first | count << 16);
        m_constMap[id] = first;
    }
    return {REG_CONST, m_constMap[id]};
}

// Returns a placeholder register, since the final one depends on how many uniforms the whole
// shader takes. Values are compared by their bytes, so 0.0 and -0.0 are separate literals.
Src ShaderGen::Lit(float value) {
    u32 index = 0;
    while (index < m_literals.Count() && std::memcmp(&m_literals[index], &value, sizeof value) != 0)
        ++index;
    if (index == m_literals.Count())
        m_literals.Add(value);
    return {REG_CONST, CONST_FLOAT_OFFSET + index, SWZ_X};
}

// The pattern of all derived values: the first call emits the instructions and records the
// register, later calls only return it. w is set to 1 because M4X3 writes only three components
// and the view and projection matrices need w for their translation.
u32 ShaderGen::PosWorld() {
    if (m_temp.posWorld != NONE)
        return m_temp.posWorld;
    const u32 w = m_temp.posWorld = AllocTemp();
    Op(OP_M4X3, TempD(w, MXYZ), {Input(0), WorldMatrix()});
    Op(OP_MOV, TempD(w, MW), {Lit(1.0f)});
    return w;
}

u32 ShaderGen::PosView() {
    if (m_temp.posView != NONE)
        return m_temp.posView;
    // With bones the object-to-world matrix varies per vertex, so no combined world-view constant
    // can serve and the position goes through world space.
    if (m_grouped) {
        const u32 w = PosWorld();
        const u32 v = m_temp.posView = AllocTemp();
        Op(OP_M4X3, TempD(v, MXYZ), {Temp(w), Const(SHADER_CONST_VIEW, 3)});
    } else {
        const u32 v = m_temp.posView = AllocTemp();
        Op(OP_M4X3, TempD(v, MXYZ), {Input(0), Const(SHADER_CONST_WORLD_VIEW, 3)});
    }
    Op(OP_MOV, TempD(m_temp.posView, MW), {Lit(1.0f)});
    return m_temp.posView;
}

u32 ShaderGen::NormalWorld() {
    if (m_temp.normalWorld != NONE)
        return m_temp.normalWorld;
    const u32 n = m_temp.normalWorld = AllocTemp();
    Op(OP_M3X3, TempD(n, MXYZ), {m_normal, WorldMatrix()});
    // Removes the scale that the world matrix, or the blend of scale and rotation in a bone,
    // brings into the normal.
    Normalize(n);
    return n;
}

u32 ShaderGen::NormalView() {
    if (m_temp.normalView != NONE)
        return m_temp.normalView;
    if (m_grouped) {
        const u32 nw = NormalWorld();
        const u32 n  = m_temp.normalView = AllocTemp();
        Op(OP_M3X3, TempD(n, MXYZ), {Temp(nw), Const(SHADER_CONST_VIEW, 3)});
    } else {
        const u32 n = m_temp.normalView = AllocTemp();
        Op(OP_M3X3, TempD(n, MXYZ), {m_normal, Const(SHADER_CONST_WORLD_VIEW, 3)});
    }
    Normalize(m_temp.normalView);
    return m_temp.normalView;
}

// In tangent space the normal is the z axis by definition, so this is the constant (0, 0, 1, 1).
u32 ShaderGen::NormalTangent() {
    if (m_temp.normalTangent != NONE)
        return m_temp.normalTangent;
    const u32 t = m_temp.normalTangent = AllocTemp();
    Op(OP_MOV, TempD(t, MXY), {Lit(0.0f)});
    Op(OP_MOV, TempD(t, MZW), {Lit(1.0f)});
    return t;
}

// Points from the vertex to the camera.
u32 ShaderGen::EyeDirWorld() {
    if (m_temp.eyeDirWorld != NONE)
        return m_temp.eyeDirWorld;
    const u32 w = PosWorld();
    const u32 e = m_temp.eyeDirWorld = AllocTemp();
    Op(OP_ADD, TempD(e, MXYZ), {Const(SHADER_CONST_CAMERA_POSITION, 1), -Temp(w)});
    Normalize(e);
    return e;
}

u32 ShaderGen::EyeDirView() {
    if (m_temp.eyeDirView != NONE)
        return m_temp.eyeDirView;
    const u32 v = PosView();
    const u32 e = m_temp.eyeDirView = AllocTemp();
    // The camera is the origin of view space, so the direction is the negated position. Normalize
    // is written out here because it works in place and would destroy posView, whose w of 1 is
    // still needed.
    Op(OP_DP3, TempD(e, MW), {Temp(v), Temp(v)});
    Op(OP_RSQ, TempD(e, MW), {Temp(e).W()});
    Op(OP_MUL, TempD(e, MXYZ), {-Temp(v), Temp(e).W()});
    return e;
}

u32 ShaderGen::EyeDirTangent() {
    if (m_temp.eyeDirTangent != NONE)
        return m_temp.eyeDirTangent;
    const u32 e = EyeDirWorld();
    const u32 o = AllocTemp();
    const u32 t = m_temp.eyeDirTangent = AllocTemp();
    ToObject(Temp(e), o);
    // The negated sources turn the vector round: this form points from the camera to the vertex,
    // opposite to EyeDirWorld.
    Op(OP_DP3, TempD(t, MX), {m_tangent, -Temp(o)});
    Op(OP_DP3, TempD(t, MY), {m_binormal, -Temp(o)});
    Op(OP_DP3, TempD(t, MZ), {m_normal, -Temp(o)});
    FreeTemp(o);
    Normalize(t);
    return t;
}

u32 ShaderGen::HalfAngleWorld() {
    if (m_temp.halfAngleWorld != NONE)
        return m_temp.halfAngleWorld;
    const u32 e = EyeDirWorld();
    const u32 h = m_temp.halfAngleWorld = AllocTemp();
    // The light constant points away from the light, so subtracting it adds the direction towards
    // the light. The sum needs no halving, as it is normalized next. The first directional light
    // is used whatever the light count in the flags.
    Op(OP_ADD, TempD(h, MXYZ), {Temp(e), -Const(SHADER_CONST_LIGHT_DIR_DIR0, 1)});
    Normalize(h);
    return h;
}

u32 ShaderGen::HalfAngleView() {
    if (m_temp.halfAngleView != NONE)
        return m_temp.halfAngleView;
    const u32 h = HalfAngleWorld();
    const u32 v = m_temp.halfAngleView = AllocTemp();
    const Src view = Const(SHADER_CONST_VIEW, 3);
    // Only the three rotation parts of the view rows are used; the unit length carries over as
    // long as the view matrix does not scale, so no Normalize follows.
    Op(OP_DP3, TempD(v, MX), {Temp(h), view});
    Op(OP_DP3, TempD(v, MY), {Temp(h), view.Offset(1)});
    Op(OP_DP3, TempD(v, MZ), {Temp(h), view.Offset(2)});
    return v;
}

u32 ShaderGen::HalfAngleTangent() {
    if (m_temp.halfAngleTangent != NONE)
        return m_temp.halfAngleTangent;
    const u32 h = HalfAngleWorld();
    const u32 o = AllocTemp();
    const u32 t = m_temp.halfAngleTangent = AllocTemp();
    ToObject(Temp(h), o);
    Op(OP_DP3, TempD(t, MX), {m_tangent, Temp(o)});
    Op(OP_DP3, TempD(t, MY), {m_binormal, Temp(o)});
    Op(OP_DP3, TempD(t, MZ), {m_normal, Temp(o)});
    FreeTemp(o);
    Normalize(t);
    return t;
}

u32 ShaderGen::LightDirWorld() {
    if (m_temp.lightDirWorld != NONE)
        return m_temp.lightDirWorld;
    const u32 l = m_temp.lightDirWorld = AllocTemp();
    Op(OP_MOV, TempD(l), {Const(SHADER_CONST_LIGHT_DIR_DIR0, 1)});
    Op(OP_MOV, TempD(l), {-Temp(l)});
    return l;
}

u32 ShaderGen::LightDirObject() {
    if (m_temp.lightDirObject != NONE)
        return m_temp.lightDirObject;
    const u32 l = m_temp.lightDirObject = AllocTemp();
    const u32 a = AllocTemp();
    // The copy to a temporary is needed because a vs_1_1 instruction can read only one constant
    // register, and ToObject already reads a matrix row in each of its instructions.
    Op(OP_MOV, TempD(a), {Const(SHADER_CONST_LIGHT_DIR_DIR0, 1)});
    ToObject(-Temp(a), l);
    FreeTemp(a);
    return l;
}

u32 ShaderGen::LightDirTangent() {
    if (m_temp.lightDirTangent != NONE)
        return m_temp.lightDirTangent;
    const u32 l = m_temp.lightDirTangent = AllocTemp();
    Op(OP_MOV, TempD(l), {Const(SHADER_CONST_LIGHT_DIR_DIR0, 1)});
    const u32 o = AllocTemp();
    // l first holds the copied light constant and then the result; ToObject has read it completely
    // before the dot products below overwrite it.
    ToObject(-Temp(l), o);
    Op(OP_DP3, TempD(l, MX), {m_tangent, Temp(o)});
    Op(OP_DP3, TempD(l, MY), {m_binormal, Temp(o)});
    Op(OP_DP3, TempD(l, MZ), {m_normal, Temp(o)});
    FreeTemp(o);
    Normalize(l);
    return l;
}

u32 ShaderGen::EyeDotNormal() {
    if (m_temp.eyeDotNormal != NONE)
        return m_temp.eyeDotNormal;
    const u32 n = NormalWorld();
    const u32 e = EyeDirWorld();
    const u32 d = m_temp.eyeDotNormal = AllocTemp();
    // Only x is written and nothing is clamped: readers take x, and the value is negative on
    // surfaces turned away from the camera.
    Op(OP_DP3, TempD(d, MX), {Temp(e), Temp(n)});
    return d;
}

// The view depth in z: posView itself, else a scratch the caller frees (*scratch set).
Src ShaderGen::ViewDepth(bool* scratch) {
    *scratch = false;
    if (m_temp.posView != NONE)
        return Temp(m_temp.posView);
    const u32 d = AllocTemp();
    *scratch    = true;
    // With bones Generate has already built posWorld, so the last branch, which applies the
    // world-view matrix to the raw input position, is reached only for ungrouped vertices.
    if (m_temp.posWorld != NONE)
        Op(OP_DP4, TempD(d, MZ), {Temp(m_temp.posWorld), Const(SHADER_CONST_VIEW, 3).Offset(2)});
    else
        Op(OP_DP4, TempD(d, MZ), {Input(0), Const(SHADER_CONST_WORLD_VIEW, 3).Offset(2)});
    return Temp(d);
}

void ShaderGen::Lighting() {
    const bool diffuse = m_flags & SHADER_GEN_DIFFUSE, dual = m_flags & SHADER_GEN_DUAL_LIGHTING;
    if (!diffuse && !dual)
        return;
    // Eye-dot-normal needs a normal: without one the vertex would read an input it does not have.
    if ((m_flags & SHADER_GEN_EYE_DOT_NORMAL) && (m_fvf & (FVF_NORMAL | FVF_TANGENT_FRAME)))
        EyeDotNormal();
    const Dst oD0{REG_COLOROUT, 0}, oD1{REG_COLOROUT, 1};
    // A vertex colour replaces lighting altogether: both outputs get it unchanged and the light
    // counts do not matter.
    if (m_fvf & FVF_DIFFUSE) {
        if (diffuse)
            Op(OP_MOV, oD0, {Input(5)});
        if (dual)
            Op(OP_MOV, oD1, {Input(5)});
        return;
    }
    // Without a normal no light can be evaluated, so the outputs are full white.
    if (!(m_fvf & (FVF_NORMAL | FVF_TANGENT_FRAME))) {
        if (diffuse)
            Op(OP_MOV, oD0, {Lit(1.0f)});
        if (dual)
            Op(OP_MOV, oD1, {Lit(1.0f)});
        return;
    }
    const bool half = m_flags & SHADER_GEN_HALF_COLOR;
    const Src  ambient = Const(SHADER_CONST_LIGHT_AMBIENT, 1);
    // Emits nothing; it only enters zero in the literal pool ahead of the literals used further
    // down.
    Lit(0.0f);
    if (diffuse)
        m_temp.lightAccum = AllocTemp();
    if (dual) {
        m_temp.lightAccumDual = AllocTemp();
        if (diffuse)
            Op(OP_MOV, TempD(m_temp.lightAccum), {Lit(0.0f)});
    }
    // Ambient enters exactly one accumulator: the dual one if there is one, with the plain one
    // starting from zero, otherwise the plain one. Adding it to both would count it twice where
    // the two colours are summed.
    Op(OP_MOV, TempD(dual ? m_temp.lightAccumDual : m_temp.lightAccum), {ambient});

    const u32 dirCount  = m_flags & SHADER_GEN_DIR_LIGHTS_MASK;
    const u32 omniCount = (m_flags >> SHADER_GEN_OMNI_LIGHTS_SHIFT) & SHADER_GEN_DIR_LIGHTS_MASK;
    if (dirCount) {
        const u32 nw = NormalWorld();
        const u32 t  = AllocTemp();
        Lit(0.0f);
        // With dual lighting the first directional light belongs to the plain accumulator and the
        // rest to the dual one: of three lights, light 0 goes to lightAccum and lights 1 and 2 to
        // lightAccumDual. When no diffuse output is wanted lightAccum does not exist, so the loop
        // starts at 1.
        for (u32 i = diffuse ? 0 : 1; i < dirCount; ++i) {
            const Src dir   = Const(SHADER_CONST_LIGHT_DIR_DIR0 + i, 1);
            const Src color = Const(SHADER_CONST_LIGHT_DIR_DIFFUSE0 + i, 1);
            Op(OP_DP3, TempD(t, MX), {Temp(nw), -dir});
            if (m_flags & SHADER_GEN_WRAP_LIGHTING) {
                // Wrapped lighting is (0.5 d + 0.5) squared: d = 1 stays 1, d = 0 becomes 0.25 and
                // d = -1 becomes 0, so light reaches round to the far side.
                Op(OP_MAD, TempD(t, MX), {Temp(t).X(), Lit(0.5f), Lit(0.5f)});
                Op(OP_MUL, TempD(t, MX), {Temp(t).X(), Temp(t).X()});
            }
            // The view-dependent factor takes the place of the clamp, so here a light's
            // contribution can be negative.
            if (m_temp.eyeDotNormal != NONE)
                Op(OP_MUL, TempD(t, MX), {Temp(t).X(), Temp(m_temp.eyeDotNormal).X()});
            else
                Op(OP_MAX, TempD(t, MX), {Temp(t).X(), Lit(0.0f)});
            const u32 acc = (dual && i > 0) ? m_temp.lightAccumDual : m_temp.lightAccum;
            ASSERT_MSG(acc != NONE, "m_temp.lightAccum != (unsigned)-1");
            Op(OP_MAD, TempD(acc), {Temp(t).X(), color, Temp(acc)});
        }
        FreeTemp(t);
    }
    if (omniCount) {
        const u32 w  = PosWorld();
        const u32 nw = NormalWorld();
        const u32 s = AllocTemp(), t = AllocTemp(), l = AllocTemp();
        Lit(0.0f);
        const u32 out = dual ? m_temp.lightAccumDual : m_temp.lightAccum;
        ASSERT_MSG(out != NONE, "outReg != (unsigned)-1");
        for (u32 j = 0; j < omniCount; ++j) {
            const Src pos   = Const(SHADER_CONST_LIGHT_PT_POS0 + j, 1);
            const Src color = Const(SHADER_CONST_LIGHT_PT_DIFFUSE0 + j, 1);
            Op(OP_ADD, TempD(l), {pos, -Temp(w)});
            // Besides the unit direction this leaves 1 / distance in l.w, which the attenuation
            // steps below read.
            Normalize(l);
            Op(OP_DP3, TempD(t), {Temp(nw), Temp(l)});
            if (m_temp.eyeDotNormal != NONE)
                Op(OP_MUL, TempD(t), {Temp(t), Temp(m_temp.eyeDotNormal).X()});
            else
                Op(OP_MAX, TempD(t), {Temp(t), Lit(0.0f)});
            // The light fades with pos.w / distance and stops at the distance color.w. At distance
            // 4 with pos.w = 2 and color.w = 10 the factor is 0.25 * 2 = 0.5; l.w is inverted back
            // to 4, and SLT gives 1 because 4 is less than 10. At or beyond the range it gives 0.
            Op(OP_MUL, TempD(t), {Temp(t), Temp(l).W()});
            Op(OP_RCP, TempD(l, MW), {Temp(l).W()});
            Op(OP_MUL, TempD(t), {Temp(t), pos.W()});
            Op(OP_SLT, TempD(s, MX), {Temp(l).W(), color.W()});
            Op(OP_MUL, TempD(t), {Temp(t), Temp(s).X()});
            Op(OP_MAD, TempD(out), {Temp(t), color, Temp(out)});
        }
        FreeTemp(s);
        FreeTemp(t);
        FreeTemp(l);
    }

    // Without the diffuse output lightAccum is NONE here; the operand is harmless because the dual
    // branch emits it only when diffuse is set.
    const Src acc = Temp(m_temp.lightAccum);
    if (!dual) {
        if (half)
            Op(OP_MUL, Dst{REG_COLOROUT, 0, MXYZ}, {acc, Lit(0.5f)});
        else
            Op(OP_MOV, Dst{REG_COLOROUT, 0, MXYZ}, {acc});
        // The accumulator's w has gathered the w of the ambient and light colours, which for omni
        // lights is a range, so alpha is written on its own.
        Op(OP_MOV, Dst{REG_COLOROUT, 0, MW}, {Lit(1.0f)});
    } else {
        ASSERT_MSG(m_temp.lightAccumDual != NONE, "m_temp.lightAccumDual != (unsigned)-1");
        const Src accDual = Temp(m_temp.lightAccumDual);
        if (diffuse && dirCount + omniCount == 1) {
            if (half)
                Op(OP_MUL, oD0, {acc, Lit(0.5f)});
            else
                Op(OP_MOV, oD0, {acc});
        } else if (diffuse) {
            const u32 t = AllocTemp();
            // Only the negative part of the dual sum is carried over to the first colour: -0.2
            // darkens it by 0.2, while +0.3 leaves it unchanged and appears in the second colour
            // alone.
            Op(OP_MIN, TempD(t), {accDual, Lit(0.0f)});
            if (half) {
                Op(OP_ADD, TempD(t), {acc, Temp(t)});
                Op(OP_MUL, oD0, {Temp(t), Lit(0.5f)});
            } else {
                Op(OP_ADD, oD0, {acc, Temp(t)});
            }
            FreeTemp(t);
        }
        if (half)
            Op(OP_MUL, Dst{REG_COLOROUT, 1, MXYZ}, {accDual, Lit(0.5f)});
        else
            Op(OP_MOV, Dst{REG_COLOROUT, 1, MXYZ}, {accDual});
        Op(OP_MOV, Dst{REG_COLOROUT, 1, MW}, {Lit(1.0f)});
    }
    // The outputs are written, so both registers return to the pool for the texture and fog
    // stages; clearing the names afterwards keeps anything from reading a reused register.
    if (m_temp.lightAccum != NONE)
        FreeTemp(m_temp.lightAccum);
    if (m_temp.lightAccumDual != NONE)
        FreeTemp(m_temp.lightAccumDual);
    m_temp.lightAccum = m_temp.lightAccumDual = NONE;
}

// The source of a word: an input set, the clip depth or a computed vector. False when the word
// names an input set the vertex format does not have (the output gets zeros).
bool ShaderGen::TexSource(u32 word, TexValue* value) {
    const u32 coordIndex = word & TEXGEN_COORD_MASK, space = (word >> TEXGEN_SPACE_SHIFT) & 0xF;
    // Starts from what the word asks; TexComputedVector may raise it to three components but does
    // not lower it.
    value->three         = word & TEXGEN_XYZ;
    if (coordIndex < 8) {
        if (coordIndex >= TexCoordSets(m_fvf))
            return false;
        value->v = Input(7 + coordIndex);
    } else if (coordIndex == TEXGEN_DEPTH && m_temp.oPos != NONE) {
        const u32 q = AllocTemp();
        // z / w ends up in x; y only holds 1 / w on the way there. The register belongs to this
        // word alone, unlike the shared vectors below, so it is marked temporary.
        Op(OP_RCP, TempD(q, MY), {Temp(m_temp.oPos).W()});
        Op(OP_MUL, TempD(q, MX), {Temp(m_temp.oPos).Z(), Temp(q).Y()});
        value->v         = Temp(q);
        value->temporary = true;
    } else {
        value->v = TexComputedVector(coordIndex, space, &value->three);
    }
    return true;
}

// Eye direction (8), half angle (9), light direction (10), normal (11) or position (12) in the
// space; a combination without a form is logged and reads zeros.
Src ShaderGen::TexComputedVector(u32 coordIndex, u32 space, bool* three) {
    constexpr u32 AS_IS = 0xFFFFFFFE;  // the vector is an input or the normal, no temporary
    u32           reg   = NONE;
    Src           v;
    // The spaces are 0 object, 1 tangent, 2 view and 3 world; anything higher falls through to the
    // log message.
    if (space <= 3) {
        switch (coordIndex) {
            case 8:
                if (space == 1) {
                    reg    = EyeDirTangent();
                    *three = true;
                } else if (space == 2) {
                    reg = EyeDirView();
                } else if (space == 3) {
                    reg = EyeDirWorld();
                }
                break;
            case 9:
                if (space != 0) {
                    reg    = space == 1 ? HalfAngleTangent() : space == 2 ? HalfAngleView() : HalfAngleWorld();
                    *three = true;
                }
                break;
            case 10:
                if (space != 2) {
                    reg    = space == 0 ? LightDirObject() : space == 1 ? LightDirTangent() : LightDirWorld();
                    *three = true;
                }
                break;
            case 11:
                if (space == 0) {
                    v   = m_normal;
                    reg = AS_IS;
                } else {
                    reg = space == 1 ? NormalTangent() : space == 2 ? NormalView() : NormalWorld();
                }
                break;
            case 12:
                // Tangent space has no position of its own, so the object position serves for both
                // 0 and 1.
                if (space <= 1) {
                    v   = Input(0);
                    reg = AS_IS;
                } else {
                    reg = space == 2 ? PosView() : PosWorld();
                }
                break;
            default: break;  // 13 without a kept position, 14, 15
        }
    }
    if (reg == NONE) {
        LogMsg(LOG_ERROR, "Unhandled vector / space combination %u, %u.", coordIndex, space);
        return Lit(0.0f);
    }
    // These registers are the shared ones of m_temp, so the caller leaves temporary false; freeing
    // one would let a later allocation overwrite a vector that other words, lighting or fog still
    // use.
    return reg == AS_IS ? v : Temp(reg);
}

// Call it after the last instruction that reads the old value: its register goes back to the pool
// here, but only if this word owned it.
void ShaderGen::TexReplace(TexValue* value, u32 reg) {
    if (value->temporary)
        FreeTemp(value->v.reg);
    value->v         = Temp(reg);
    value->temporary = true;
}

void ShaderGen::TexReflect(u32 space, TexValue* value) {
    Src normal;
    switch (space) {
        case 0: normal = m_normal; break;
        case 1: normal = Temp(NormalTangent()); break;
        case 2: normal = Temp(NormalView()); break;
        default: normal = Temp(NormalWorld()); break;
    }
    const u32 r = AllocTemp();
    // The value points away from the surface, so it is negated to become the incoming direction
    // that Reflect expects.
    Reflect(r, -value->v, normal);
    TexReplace(value, r);
}

// (0.5 x + 0.5, 0.5 - 0.5 y): from -1..1 to texture space.
void ShaderGen::TexScaleBias(TexValue* value) {
    const u32 s = AllocTemp();
    Op(OP_MAD, TempD(s, MX), {value->v.X(), Lit(0.5f), Lit(0.5f)});
    Op(OP_MAD, TempD(s, MY), {-value->v.Y(), Lit(0.5f), Lit(0.5f)});
    TexReplace(value, s);
    // Only x and y of the new register were written, so the output falls back to two components.
    value->three = false;
}

// The word's texture transform (grTexTrans of its index) applied to (x, y, 1, 1) or (x, y, z, 1).
void ShaderGen::TexTransform(u32 word, u32 index, TexValue* value) {
    // There are eight transforms and the position of the word picks one, not the output it ends up
    // in: word 9 shares transform 1. All three rows are reserved even if only two are used.
    const Src rows = Const(SHADER_CONST_TEX_TRANS0 + (index & 7), 3);
    Lit(1.0f);
    const u32 p = AllocTemp(), q = AllocTemp();
    // With z and w both 1 the third and fourth columns act as translation for a two-component
    // coordinate. This form wins if both matrix bits are set.
    if (word & TEXGEN_MATRIX2) {
        Op(OP_MOV, TempD(p, MXY), {value->v});
        Op(OP_MOV, TempD(p, MZW), {Lit(1.0f)});
        value->three = false;
    } else {
        Op(OP_MOV, TempD(p, MXYZ), {value->v});
        Op(OP_MOV, TempD(p, MW), {Lit(1.0f)});
    }
    Op(OP_DP4, TempD(q, MX), {Temp(p), rows});
    Op(OP_DP4, TempD(q, MY), {Temp(p), rows.Offset(1)});
    // The third row's result goes to z and w alike, so a four-component output has it in w, where
    // a projective lookup divides by it.
    if (value->three || (word & TEXGEN_XYZW))
        Op(OP_DP4, TempD(q, MZW), {Temp(p), rows.Offset(2)});
    if (value->temporary)
        FreeTemp(value->v.reg);
    FreeTemp(p);
    value->v         = Temp(q);
    value->temporary = true;
}

// Each word in order becomes the next texture output (or, with TEXGEN_TO_COLOR, the next colour
// output): its source, reflected, scaled and biased and transformed as the word asks.
void ShaderGen::TexCoords(u32 texGenCount, const u32* texGen) {
    constexpr u32 MAX_TEX_OUTPUTS = 8, MAX_COLOR_OUTPUTS = 2;
    // Texture and colour outputs are counted apart, so a colour word does not shift the numbering
    // of the texture outputs.
    u32 n = 0, c = 0;
    for (u32 i = 0; i < texGenCount; ++i) {
        const u32  word    = texGen[i];
        // TEXGEN_NONE is compared as a whole word first, so that its bits are not taken for flags.
        const bool toColor = word != TEXGEN_NONE && (word & TEXGEN_TO_COLOR);
        if (toColor ? c >= MAX_COLOR_OUTPUTS : n >= MAX_TEX_OUTPUTS) {
            LogMsg(LOG_ERROR, "Texture-coordinate word %u 0x%x has no output left.", i, word);
            continue;
        }
        TexValue value;
        // An empty word or a missing input set still uses up an output and fills it with zeros;
        // otherwise the following words would land one output too low.
        if (word == TEXGEN_NONE || !TexSource(word, &value)) {
            if (toColor)
                Op(OP_MOV, Dst{REG_COLOROUT, c++}, {Lit(0.0f)});
            else
                Op(OP_MOV, Dst{REG_TEXOUT, n++, MXY}, {Lit(0.0f)});
            continue;
        }
        const u32 space = (word >> TEXGEN_SPACE_SHIFT) & 0xF;
        if ((word & TEXGEN_REFLECT) && space <= 3)
            TexReflect(space, &value);
        if (word & TEXGEN_SCALE_BIAS)
            TexScaleBias(&value);
        if (word & (TEXGEN_MATRIX2 | TEXGEN_MATRIX3))
            TexTransform(word, i, &value);
        const Src& v = value.v;
        if (toColor) {
            // Colour outputs hold 0 to 1, so a vector component is packed as 0.5 v + 0.5: -1
            // becomes 0, 0 becomes 0.5 and 1 stays 1.
            Op(OP_MAD, Dst{REG_COLOROUT, c++}, {(word & TEXGEN_COLOR_SWAP) ? v.Swz(SWZ_WYZX) : v, Lit(0.5f), Lit(0.5f)});
        } else {
            const u32 mask = (word & TEXGEN_XYZW) ? MXYZW : value.three ? MXYZ : MXY;
            Op(OP_MOV, Dst{REG_TEXOUT, n++, mask}, {v});
        }
        if (value.temporary)
            FreeTemp(v.reg);
    }
}

void ShaderGen::Fog() {
    // Mode 0 fogs by view depth, 1 by depth and height, 2 writes no fog at all.
    const u32 hazeMode = (m_flags >> SHADER_GEN_HAZE_SHIFT) & 3;
    const Dst oFog{REG_RASTOUT, RASTOUT_FOG};
    bool      scratch = false;
    Src       depth;
    switch (hazeMode) {
        case 0: {
            const Src params = Const(SHADER_CONST_HAZE_PARAMS, 1);
            depth            = ViewDepth(&scratch);
            // The factor falls linearly with depth: with params.z = 0.01 and params.w = 1.2, a
            // depth of 50 gives 1.2 - 0.5 = 0.7.
            Op(OP_MAD, oFog, {-depth.Z(), params.Z(), params.W()});
            break;
        }
        case 1: {
            // Asked for before ViewDepth, which then finds the world position and needs only one
            // further instruction and the view matrix.
            const u32 w      = PosWorld();
            const Src params = Const(SHADER_CONST_HAZE_PARAMS, 1);
            const Src height = Const(SHADER_CONST_HAZE_HEIGHT, 1);
            Lit(1.0f);
            const u32 t = AllocTemp();
            depth       = ViewDepth(&scratch);
            Op(OP_MAD, TempD(t, MX), {-depth.Z(), params.Z(), params.W()});
            Op(OP_MAD, TempD(t, MY), {-Temp(w).Z(), height.Z(), height.W()});
            // The 1 passes through t.w because the next instruction already reads the height
            // constant, and vs_1_1 allows only one constant register per instruction.
            Op(OP_MOV, TempD(t, MW), {Lit(1.0f)});
            Op(OP_MAD, TempD(t, MZ), {-depth.Z(), height.Y(), Temp(t).W()});
            // The denser of the distance and height fog counts, but never below a floor that sinks
            // with depth and so keeps near vertices clear. With 0.9 for distance, 0.3 for height
            // and a floor of 1 - 10 * 0.02 = 0.8, the result is 0.8.
            Op(OP_MIN, TempD(t, MX), {Temp(t).X(), Temp(t).Y()});
            Op(OP_MAX, oFog, {Temp(t).X(), Temp(t).Z()});
            FreeTemp(t);
            break;
        }
        case 2: return;
        default: m_failed = true; return;  // no such fog: nothing simpler helps, the caller's default draws
    }
    // Only a scratch register is freed; when the depth came from posView the register is a shared
    // one.
    if (scratch)
        FreeTemp(depth.reg);
}

// Runs last, when the number of uniform registers is final: packs the literals, points the
// placeholder operands at their real registers and puts the definitions in front of the code.
void ShaderGen::FinishLiterals() {
    // Fills the last register, since a def always sets four components: five literals are padded
    // to eight and take two registers.
    while (m_literals.Count() % 4)
        m_literals.Add(0.0f);
    const u32 defs = m_literals.Count() / 4;
    u32       base = m_constRegIndex;
    // The literals never share registers with the bone palette: when they would reach it they
    // go behind it.
    if (m_constMap[SHADER_CONST_BONES] != NONE && defs && base + defs > SHADER_MAX_VS_CONST)
        base = SHADER_MAX_VS_CONST + 3 * m_boneCount;
    m_constRegIndex = base + defs;
    if (m_constRegIndex > CONST_FLOAT_OFFSET) {
        m_failed = true;
        return;
    }

    // Source operands of literals: every token after an opcode that is not a dcl/def payload.
    static constexpr u8 SWZ_OF[4] = {SWZ_X, SWZ_Y, SWZ_Z, SWZ_W};
    u32* tokens = m_tokens->Ptr();
    // Position 0 is the version token. Tokens carry no length in vs_1_1, so the walk stays in step
    // only by the operand counts.
    for (u32 pos = 1; pos < m_tokens->Count();) {
        const u32 op = tokens[pos];
        if (op == END_TOKEN)
            break;
        u32 length = 0;
        if (op == OP_DCL) {
            // A dcl is the opcode, a usage token and a register token, none of which can be a
            // literal operand.
            pos += 3;
            continue;
        }
        length = OperandCount(op);
        for (u32 k = 2; k <= length; ++k) {  // operand 1 is the destination
            u32&      token = tokens[pos + k];
            const u32 type  = ((token >> 28) & 7) | ((token >> 8) & 0x18);
            const u32 reg   = token & 0x7FF;
            if (type == REG_CONST && reg >= CONST_FLOAT_OFFSET) {
                const u32 index = reg - CONST_FLOAT_OFFSET;
                // Literal 6 becomes component z of register base + 1. The token is built anew, so
                // a swizzle or negation on a literal is lost: a negative constant has to be its
                // own literal, as in Lit(-1.0f).
                token = 0x80000000u | TypeBits(REG_CONST) | ((u32)SWZ_OF[index % 4] << 16) | (base + index / 4);
            }
        }
        pos += 1 + length;
    }

    // The definitions are added only after the walk, because their raw float bits could be
    // mistaken for operands or opcodes.
    std::vector<u32> defTokens;
    for (u32 j = 0; j < defs; ++j) {
        defTokens.push_back(OP_DEF);
        defTokens.push_back(Dst{REG_CONST, base + j}.Token());
        for (u32 k = 0; k < 4; ++k) {
            u32 bits;
            std::memcpy(&bits, &m_literals[4 * j + k], sizeof bits);
            defTokens.push_back(bits);
        }
    }
    if (!defTokens.empty()) {
        const u32 oldCount = m_tokens->Count();
        m_tokens->SetCount(oldCount + (u32)defTokens.size());
        // Fetched again after the array has grown, since growing may move its storage.
        u32* all = m_tokens->Ptr();
        // Everything but the version token moves up; the ranges overlap, hence memmove.
        std::memmove(all + 1 + defTokens.size(), all + 1, (oldCount - 1) * sizeof(u32));
        std::memcpy(all + 1, defTokens.data(), defTokens.size() * sizeof(u32));
    }
}

bool ShaderGen::Generate(u32 texGenCount, const u32* texGen) {
    m_tokens->SetCount(0);
    m_tokens->Resize(512, 0);
    m_tokens->Add(VERSION_VS_1_1);

    // Set 2 of the texture coordinates is declared as 0x80020005 followed by input register 9.
    auto dcl = [&](u32 usage, u32 index, u32 reg) {
        m_tokens->Add(OP_DCL);
        m_tokens->Add(0x80000000u | usage | index << 16);
        m_tokens->Add(Dst{REG_INPUT, reg}.Token());
    };
    const bool frame = m_fvf & FVF_TANGENT_FRAME;
    dcl(USAGE_POSITION, 0, 0);
    if (m_grouped)
        dcl(USAGE_BLENDINDICES, 0, 1);
    if (m_fvf & (FVF_NORMAL | FVF_TANGENT_FRAME))
        dcl(USAGE_NORMAL, 0, 2);
    if (m_fvf & (FVF_TANGENT | FVF_TANGENT_FRAME))
        dcl(USAGE_TANGENT, 0, 3);
    if (m_fvf & (FVF_BITANGENT | FVF_TANGENT_FRAME))
        dcl(USAGE_BINORMAL, 0, 4);
    if (m_fvf & FVF_DIFFUSE)
        dcl(USAGE_COLOR, 0, 5);
    for (u32 set = 0; set < TexCoordSets(m_fvf); ++set)
        dcl(USAGE_TEXCOORD, set, 7 + set);

    if (m_grouped) {
        const u32 t = AllocTemp();
        // A palette entry takes three registers, so a step of 1/256 in the input is one bone:
        // 2/256 * 768 = 6 addresses the first row of the third. The move to the address register
        // rounds down. This has to precede the first use of Row.
        Op(OP_MUL, TempD(t, MX), {Input(1).Z(), Lit(768.0f)});
        Op(OP_MOV, Dst{REG_ADDR, 0, MX}, {Temp(t).X()});
        FreeTemp(t);
    }
    // A packed tangent frame is stored as 0 to 1 and expanded by 2 v - 1, so 0.5 becomes 0. The
    // three temporaries stay taken for the whole shader.
    if (frame) {
        const u32 t = AllocTemp();
        Op(OP_MAD, TempD(t, MXYZ), {Input(3), Lit(2.0f), Lit(-1.0f)});
        const u32 b = AllocTemp();
        Op(OP_MAD, TempD(b, MXYZ), {Input(4), Lit(2.0f), Lit(-1.0f)});
        const u32 n = AllocTemp();
        Op(OP_MAD, TempD(n, MXYZ), {Input(2), Lit(2.0f), Lit(-1.0f)});
        m_tangent = Temp(t), m_binormal = Temp(b), m_normal = Temp(n);
    } else {
        m_tangent = Input(3), m_binormal = Input(4), m_normal = Input(2);
    }

    bool keep = false;
    // Output registers cannot be read back in a vertex shader. If a word wants the clip depth, the
    // position is therefore built in a temporary, copied out and kept for TexSource.
    for (u32 i = 0; i < texGenCount; ++i)
        keep |= texGen[i] == TEXGEN_DEPTH;
    const Dst oPos{REG_RASTOUT, RASTOUT_POS};
    u32       p = NONE;
    if (m_grouped) {
        const u32 w = PosWorld();
        if (keep)
            p = AllocTemp();
        Op(OP_M4X4, keep ? TempD(p) : oPos, {Temp(w), Const(SHADER_CONST_VIEW_PROJ, 4)});
    } else {
        if (keep)
            p = AllocTemp();
        Op(OP_M4X4, keep ? TempD(p) : oPos, {Input(0), Const(SHADER_CONST_WORLD_VIEW_PROJ, 4)});
    }
    if (keep) {
        Op(OP_MOV, oPos, {Temp(p)});
        m_temp.oPos = p;
    }

    Lighting();
    if (texGenCount)
        TexCoords(texGenCount, texGen);
    // Comes after the other stages so that ViewDepth can reuse a view or world position they have
    // built.
    Fog();
    m_tokens->Add(END_TOKEN);
    // A failed stream keeps its placeholder registers and must not be used.
    if (!m_failed)
        FinishLiterals();
    return !m_failed;
}

// The next simpler key, in a fixed order: omni lights from the last, directional lights down to
// the first, texture transforms from the last word, then the first directional light. False
// when nothing is left to drop.
bool Simplify(u32* flags, std::vector<u32>* texGen, u32 dropped[3]) {
    // With two omni lights, three directional lights and one transform the keys drop, in turn,
    // omni to 1 and 0, directional to 2 and 1, the transform, and the last directional light: six
    // steps, so at most seven attempts.
    const u32 dir = *flags & SHADER_GEN_DIR_LIGHTS_MASK, omni = (*flags >> SHADER_GEN_OMNI_LIGHTS_SHIFT) & 7;
    if (omni) {
        *flags -= 1u << SHADER_GEN_OMNI_LIGHTS_SHIFT;
        ++dropped[1];
        return true;
    }
    if (dir > 1) {
        *flags -= 1;
        ++dropped[0];
        return true;
    }
    for (u32 i = (u32)texGen->size(); i-- > 0;) {
        u32& word = (*texGen)[i];
        if (word != TEXGEN_NONE && (word & (TEXGEN_MATRIX2 | TEXGEN_MATRIX3))) {
            word &= ~(TEXGEN_MATRIX2 | TEXGEN_MATRIX3);
            ++dropped[2];
            return true;
        }
    }
    if (dir) {
        *flags -= 1;
        ++dropped[0];
        return true;
    }
    return false;
}

}  // namespace

void ShaderGenBuildVertexShader(TArray<u32>* tokens, TArray<u32>* constList, u32 flags, u32 fvf, u32 texGenCount,
                                const u32* texGen, u32 boneCount) {
    // Entries the caller already had in the list are kept; each attempt cuts the list back to this
    // length, which removes the uniforms of the failed one.
    const u32        listStart = constList->Count();
    u32              key       = flags;
    // A copy, because Simplify clears matrix bits in the words and the caller's array is const.
    std::vector<u32> words(texGen, texGen + texGenCount);
    u32              dropped[3] = {};  // directional lights, omni lights, texture transforms
    // Ends in every case, since each Simplify that returns true takes one light or one transform
    // out of the key.
    for (;;) {
        constList->SetCount(listStart);
        ShaderGen gen(tokens, constList, key, fvf, boneCount);
        if (gen.Generate(texGenCount, words.data()))
            break;
        if (!Simplify(&key, &words, dropped)) {
            // An empty token array is how the caller learns that no shader could be built.
            tokens->SetCount(0);
            constList->SetCount(listStart);
            LogMsg(LOG_ERROR,
                   "Vertex shader for flags 0x%x, format 0x%x, %u texture words and %u bones fits no vertex shader "
                   "even without lights and texture transforms.",
                   flags, fvf, texGenCount, boneCount);
            return;
        }
    }
    if (dropped[0] || dropped[1] || dropped[2])
        LogMsg(LOG_ERROR,
               "Vertex shader for flags 0x%x, format 0x%x, %u texture words and %u bones needs more registers than a "
               "vertex shader has: %u directional lights, %u omni lights and %u texture transforms left out.",
               flags, fvf, texGenCount, boneCount, dropped[0], dropped[1], dropped[2]);
}
