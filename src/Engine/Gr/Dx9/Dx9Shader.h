// Shader objects and device state of the Direct3D 9 back end: one object per material shader id,
// the render-, sampler- and texture-stage-state caches, and the packed state blocks every pass
// applies through them.
//
//   CDx9Shader                               base of the two kinds: compiled material shaders
//                                            (Dx9ShaderBinary.cpp) and fixed-function stage shaders
//                                            (Dx9ShaderStage.cpp)
//   Dx9ShaderGet, Dx9ShaderRelease,          objects by shader id, made on first use
//   Dx9ShaderPrepare, Dx9ShaderDestroyAll
//   Dx9ShaderApplyPass, Dx9ShaderSetVertexShader   one draw pass's device state and vertex shader
//   Dx9ShaderApplyDefaultPass                the plain textured, alpha-blended state
//   Dx9ShaderSetRenderState, Dx9ShaderApply{Render,Sampler,Stage}States   cached states and blocks
//   Dx9Shader{RenderState,SamplerState,StageState}Default                 the defaults (NODEF: none)
//   Dx9ShaderConstIdByName                   engine constant id of a name (54: not one)
//   Dx9ShaderResetDeviceState                the caches and device after creation or reset
//
// State blocks are u32 arrays: render states {mask 0-31, mask 32-63, values}, sampler and stage
// states {mask, values}, values in ascending state order. Applying a block sets only what differs
// from the cache and puts back the default of every state the previous block set and this one
// leaves out; blocks therefore name only states that have a default. Back-end thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/BackEnd/BackEndStateTables.h"
#include "Engine/Gr/Ddi.h"

#include <vector>

struct Dx9Context;

constexpr u32 SHADER_CACHED_STAGES       = 7;           // samplers and texture stages the caches hold
constexpr u32 SHADER_NODEF               = 0xFFFFFFFF;  // a state without a default
constexpr u32 DX9_SHADER_NONE            = 0xFFFFFFFF;  // no shader-data id: a generated vertex shader

// Draw flags the vertex-shader selection reads.
constexpr u32 DX9_DRAW_NO_FOG        = 0x100;
constexpr u32 DX9_DRAW_WRAP_LIGHTING = 0x800;

// Constant bindings of a shader: pairs {constant id, first register | register count << 16}.
using Dx9ShaderBindings = std::vector<u32>;

class CDx9Shader {
public:
    // Stores the object in the context's shader array (the slot must be empty).
    CDx9Shader(Dx9Context* context, u32 shaderId);
    // Clears the slot (which must hold this object).
    virtual ~CDx9Shader();
    CDx9Shader(const CDx9Shader&)            = delete;
    CDx9Shader& operator=(const CDx9Shader&) = delete;

    // Sets the pass's device state and reports its texture-stage data; 1, or 0 for a pass that
    // does not exist. The arrays stay valid while the object lives.
    virtual u32 ApplyPass(u32 pass, const Dx9ShaderBindings** pixelConstBindings, u32* stageCount,
                          const u32** textures, u32* texGenCount, const u32** texGen, const u32** transforms,
                          u32* passFlags) = 0;
    virtual u32  GetPassCount() const = 0;  // 0 when the shader cannot be drawn
    virtual void GetVertexShaderKey(u32 pass, u32* vertexShaderId, u32* lighting, u32* texGenCount,
                                    const u32** texGen) const = 0;
    virtual bool IsValid() const = 0;

    u32 ShaderId() const { return m_shaderId; }

protected:
    Dx9Context* m_context;
    u32         m_shaderId;
};

// The two kinds' factories (their files): a new object already in its slot.
CDx9Shader* Dx9ShaderBinaryCreate(Dx9Context* context, u32 shaderId);
CDx9Shader* Dx9ShaderStageCreate(Dx9Context* context, u32 shaderId);

// ---- Objects ----------------------------------------------------------------------------------------
// The object of a shader id, made on first use: a compiled material shader when the core says the
// material carries one and it has passes, else a stage shader.
CDx9Shader* Dx9ShaderGet(Dx9Context* context, u32 shaderId);
void        Dx9ShaderRelease(Dx9Context* context, u32 shaderId);  // ids never used: nothing
u32         Dx9ShaderPrepare(Dx9Context* context, u32 shaderId);  // 0, or 7 when it cannot be drawn
u32         Dx9ShaderDestroyAll(Dx9Context* context);             // every object and the shader cache; 0

// 0 when the shader has no passes; else *isLastPass and the object's ApplyPass.
u32 Dx9ShaderApplyPass(Dx9Context* context, u32 shaderId, u32 pass, const Dx9ShaderBindings** pixelConstBindings,
                       u32* stageCount, const u32** textures, u32* texGenCount, const u32** texGen,
                       const u32** transforms, u32* passFlags, u32* isLastPass);

// Sets the pass's vertex shader, vertex declaration (Direct3D vertex code `fvf`) and material
// constants (20-byte records {id, x, y, z, w} sorted by id), and fills constRegs (54 words, -1
// where the shader reads no engine constant) for the draw code. False when no vertex shader could
// be made for the pass (logged once per key): the draw skips the pass.
bool Dx9ShaderSetVertexShader(Dx9Context* context, u32 shaderId, u32 drawFlags, u32 pass, u32 fvf,
                              u32 dirLightCount, u32 omniLightCount, const void* materialConstants,
                              u32 materialConstantCount, u32 constRegs[54]);

void Dx9ShaderApplyDefaultPass(Dx9Context* context);

// ---- State caches ---------------------------------------------------------------------------------------
void Dx9ShaderSetRenderState(Dx9Context* context, u32 state, u32 value);
void Dx9ShaderApplyRenderStates(Dx9Context* context, u32 count, const u32* block);
void Dx9ShaderApplySamplerStates(Dx9Context* context, u32 sampler, u32 count, const u32* block);
void Dx9ShaderApplyStageStates(Dx9Context* context, u32 stage, u32 count, const u32* block);

u32 Dx9ShaderRenderStateDefault(u32 state);
u32 Dx9ShaderSamplerStateDefault(u32 state);
u32 Dx9ShaderStageStateDefault(u32 stage, u32 state);
// The same tables without the assertions: SHADER_NODEF for states without a default.
u32 Dx9ShaderRenderStateDefaultOrNone(u32 state);
u32 Dx9ShaderSamplerStateDefaultOrNone(u32 state);
u32 Dx9ShaderStageStateDefaultOrNone(u32 stage, u32 state);

u32 Dx9ShaderConstIdByName(const char* name);

void Dx9ShaderResetDeviceState(Dx9Context* context);
