// Shader objects by id, the state caches with their block appliers, the vertex shader of a draw
// pass and the reset of the device state.
#include "Engine/Gr/Dx9/Dx9Shader.h"

#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/ShaderGen/ShaderConst.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

// Owns the shader objects by id and keeps Direct3D state changes down by comparing each request
// with a cached copy. A draw fetches its shader, applies a pass, then picks the vertex shader
// variant for the pass, vertex format, fog and light counts, and loads the material constants that
// variant binds. In the state caches a clear mask bit means the device holds the default, and a
// set bit means it holds the cached value. The reset establishes that rule by writing the
// defaults, and the block appliers and single setter rely on it, so cached states must not be
// changed on the device behind them.
constexpr u32 ShaderStateBit(u32 state) {
    return 1u << (state & 31);
}

// The engine constant ids ordered by name, for the binary search.
std::array<u32, SHADER_CONST_COUNT> ConstIdsByName() {
    std::array<u32, SHADER_CONST_COUNT> ids{};
    for (u32 i = 0; i < SHADER_CONST_COUNT; ++i)
        ids[i] = i;
    std::sort(ids.begin(), ids.end(),
              [](u32 a, u32 b) { return std::strcmp(SHADER_CONST_NAMES[a], SHADER_CONST_NAMES[b]) < 0; });
    return ids;
}

// A material constant record of the draw: {id, x, y, z, w}, packed.
constexpr u32 MATERIAL_CONST_BYTES = 20;

// The material constant of id k among the draw's records (sorted by id), or null.
const u8* FindMaterialConstant(const void* records, u32 count, u32 k) {
    // With ids 2, 5 and 9 and k = 9, the first middle is record 1 (id 5), so lo becomes 2 and
    // record 2 matches. The result is byte 2 * 20 + 4 = 44, the x after the id.
    const u8* base = (const u8*)records;
    u32       lo = 0, hi = count;
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        u32       id  = 0;
        // Copied out bytewise, so the packed records need no particular alignment.
        std::memcpy(&id, base + (size_t)mid * MATERIAL_CONST_BYTES, 4);
        if (id == k)
            return base + (size_t)mid * MATERIAL_CONST_BYTES + 4;
        if (id < k)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

}  // namespace

// ---- Objects -----------------------------------------------------------------------------------------------
CDx9Shader::CDx9Shader(Dx9Context* context, u32 shaderId) : m_context(context), m_shaderId(shaderId) {
    if (context->shaderArray.size() <= shaderId)
        context->shaderArray.resize((size_t)shaderId + 1, nullptr);
    ASSERT_MSG(!context->shaderArray[shaderId], "!m_context->shaderArray[m_shaderId]");
    context->shaderArray[shaderId] = this;
}

CDx9Shader::~CDx9Shader() {
    ASSERT_MSG(m_shaderId < m_context->shaderArray.size() && m_context->shaderArray[m_shaderId] == this,
               "m_context->shaderArray[m_shaderId] == this");
    // Clearing the slot here lets a plain delete remove a shader from the table too.
    m_context->shaderArray[m_shaderId] = nullptr;
}

// Looks the shader up and builds it on first use. The binary form is tried when the core reports
// one; the stage form is the fallback.
CDx9Shader* Dx9ShaderGet(Dx9Context* context, u32 shaderId) {
    if (context->shaderArray.size() <= shaderId)
        context->shaderArray.resize((size_t)shaderId + 1, nullptr);
    if (CDx9Shader* shader = context->shaderArray[shaderId])
        return shader;
    const DdiCoreCallbacks& core = Dx9DdiCallbacks();
    if (core.ShaderQuery && core.ShaderQuery(shaderId)) {
        CDx9Shader* binary = Dx9ShaderBinaryCreate(context, shaderId);
        // A binary shader without passes is dropped, and its destructor empties the slot so that
        // the stage form can take it.
        if (!binary->GetPassCount()) {
            delete binary;
            ASSERT_MSG(!context->shaderArray[shaderId], "!shader");
        }
    }
    if (!context->shaderArray[shaderId])
        Dx9ShaderStageCreate(context, shaderId);
    // Read from the table again, because the constructor put the object there and may have moved
    // the table by growing it.
    CDx9Shader* shader = context->shaderArray[shaderId];
    ASSERT_MSG(shader, "shader");
    return shader;
}

void Dx9ShaderRelease(Dx9Context* context, u32 shaderId) {
    if (shaderId >= context->shaderArray.size())
        return;
    // Deleting an empty slot does nothing, so an id that never got a shader is fine.
    delete context->shaderArray[shaderId];
    ASSERT_MSG(!context->shaderArray[shaderId], "context->shaderArray[shaderId] == NULL");
}

u32 Dx9ShaderPrepare(Dx9Context* context, u32 shaderId) {
    // Builds the shader if needed, so that work is done here instead of at its first draw.
    return Dx9ShaderGet(context, shaderId)->IsValid() ? DDI_RESULT_OK : DX9_RESULT_FAILED;
}

u32 Dx9ShaderDestroyAll(Dx9Context* context) {
    for (CDx9Shader*& shader : context->shaderArray)
        delete shader;  // clears its own slot
    // Emptied only after the loop, since each destructor checks that its id still lies inside the
    // table.
    context->shaderArray.clear();
    Dx9ShaderCacheDestroy(context->shaderCache);
    // Dx9ShaderResetDeviceState makes a new cache when it finds null here.
    context->shaderCache = nullptr;
    // The cache released the shaders: a new one made at the same address must still be set.
    context->drawSelected.pixelShader  = nullptr;
    context->drawSelected.vertexShader = nullptr;
    return 0;
}

u32 Dx9ShaderApplyPass(Dx9Context* context, u32 shaderId, u32 pass, const Dx9ShaderBindings** pixelConstBindings,
                       u32* stageCount, const u32** textures, u32* texGenCount, const u32** texGen,
                       const u32** transforms, u32* passFlags, u32* isLastPass) {
    CDx9Shader* shader = Dx9ShaderGet(context, shaderId);
    const u32   passes = shader->GetPassCount();
    // Without passes the result is 0 and no output is written; passes - 1 below would wrap round.
    if (!passes)
        return 0;
    *isLastPass = pass == passes - 1;
    return shader->ApplyPass(pass, pixelConstBindings, stageCount, textures, texGenCount, texGen, transforms,
                             passFlags);
}

bool Dx9ShaderSetVertexShader(Dx9Context* context, u32 shaderId, u32 drawFlags, u32 pass, u32 fvf,
                              u32 dirLightCount, u32 omniLightCount, const void* materialConstants,
                              u32 materialConstantCount, u32 constRegs[54]) {
    // This lookup does not build anything: the shader must already exist, as it does after
    // Dx9ShaderApplyPass or Dx9ShaderPrepare for the same id.
    ASSERT_MSG(shaderId < context->shaderArray.size(), "shaderId < context->shaderArray.Count()");
    CDx9Shader* shader = context->shaderArray[shaderId];
    ASSERT_MSG(shader, "shader");
    u32        vertexShaderId = DX9_SHADER_NONE, flags = 0, texGenCount = 0;
    const u32* texGen = nullptr;
    shader->GetVertexShaderKey(pass, &vertexShaderId, &flags, &texGenCount, &texGen);
    if (drawFlags & DX9_DRAW_WRAP_LIGHTING)
        flags |= 8;
    u32 hazeMode = 0;
    // Mode 2 means no fog and wins over haze, 1 is haze, and 0 is fog without haze.
    if (!context->fogEnabled || (drawFlags & DX9_DRAW_NO_FOG))
        hazeMode = 2;
    else if (context->hazeEnabled)
        hazeMode = 1;
    // Eight lights of a kind would wrap to none: the key holds at most seven.
    const u32 omni = std::min(omniLightCount, 7u), dir = std::min(dirLightCount, 7u);
    // From the low end: three bits of directional lights, three of omni lights, two of haze mode,
    // then the flags. Flags 8, haze mode 1, two omni and one directional light give 2048 + 64 + 16
    // + 1 = 2129.
    const u32 key  = (((flags << 2 | hazeMode) << 3 | (omni & 7)) << 3) | (dir & 7);

    const Dx9ShaderBindings* bindings = nullptr;
    IDirect3DVertexShader9*  vertexShader =
        Dx9ShaderCacheGetVertexShader(context->shaderCache, &bindings, vertexShaderId, key, fvf, texGenCount, texGen,
                                      context->maxGroupMatrices);
    // Leaves before any device state or constRegs has been touched.
    if (!vertexShader)
        return false;
    if (vertexShader != context->drawSelected.vertexShader) {
        context->drawSelected.vertexShader = vertexShader;
        DX_ASSERT_RESULT(context->device->SetVertexShader(vertexShader));
    }
    if (fvf != context->drawSelected.fvf) {
        IDxSetVertexFormat(context, fvf);
        context->drawSelected.fvf = fvf;
    }

    const DdiCoreCallbacks& core          = Dx9DdiCallbacks();
    u32                     deviceCount   = 0;
    const float(*deviceValues)[4]         = nullptr;
    // Without the callback the count stays 0, so deviceValues is never read.
    if (core.DeviceGetConstants)
        core.DeviceGetConstants(context->deviceId, &deviceCount, &deviceValues);
    // Engine constants the shader does not bind keep 0xFFFFFFFF.
    std::fill(constRegs, constRegs + SHADER_CONST_COUNT, 0xFFFFFFFFu);
    // Bindings are pairs of an id and a word. Ids below SHADER_CONST_COUNT are engine constants,
    // whose words go back to the caller in constRegs; higher ids are material constants and are
    // loaded here.
    for (size_t i = 0; i + 1 < bindings->size(); i += 2) {
        const u32 id = (*bindings)[i], word = (*bindings)[i + 1];
        if (id < SHADER_CONST_COUNT) {
            constRegs[id] = word;
            continue;
        }
        const u32   k     = id - SHADER_CONST_COUNT;
        const void* value = FindMaterialConstant(materialConstants, materialConstantCount, k);
        // A value from the draw's own records wins over the device-wide one. When neither exists
        // the register keeps what it held.
        if (!value && k < deviceCount)
            value = deviceValues[k];
        const u32 reg = word & 0xFFFF;
        if (!value)
            continue;
        if (reg < std::size(context->vsConstCache)) {
            // Compared as bytes: a NaN equal to the cached one is not sent again, while 0 and -0
            // count as different. The cache must match the device's registers, or a needed write
            // would be left out.
            if (std::memcmp(context->vsConstCache[reg], value, 16) != 0) {
                std::memcpy(context->vsConstCache[reg], value, 16);
                DX_ASSERT_RESULT(context->device->SetVertexShaderConstantF(reg, context->vsConstCache[reg], 1));
            }
        } else if (reg < context->adapter.vertexShaderConstants) {
            // Past the cached registers (the bone palette's): written every time.
            float copy[4];
            std::memcpy(copy, value, 16);
            DX_ASSERT_RESULT(context->device->SetVertexShaderConstantF(reg, copy, 1));
        }
        // A register past the device's (material data) is not written: the shader reads zero.
    }
    return true;
}

void Dx9ShaderApplyDefaultPass(Dx9Context* context) {
    if (context->drawSelected.pixelShader) {
        context->drawSelected.pixelShader = nullptr;
        DX_ASSERT_RESULT(context->device->SetPixelShader(nullptr));
    }
    // Blocks are masks followed by one value per set bit, lowest bit first. In RENDER, bits 19, 20
    // and 27 take 5, 6 and 1, which turns alpha blending on; its count is two mask words plus
    // three values. The sampler and stage blocks have a single mask word.
    static const u32 RENDER[]  = {0x08180000, 0, 5, 6, 1};
    static const u32 SAMPLER[] = {0x60, 1, 1};
    static const u32 STAGE[]   = {0x3E, 4, 2, 0, 4, 2};
    Dx9ShaderApplyRenderStates(context, 5, RENDER);
    Dx9ShaderApplySamplerStates(context, 0, 3, SAMPLER);
    Dx9ShaderApplyStageStates(context, 0, 6, STAGE);
}

// ---- Defaults ---------------------------------------------------------------------------------------------
u32 Dx9ShaderRenderStateDefaultOrNone(u32 state) {
    switch (state) {
        case D3DRS_FILLMODE: return 3;
        case D3DRS_ALPHATESTENABLE: return 0;
        case D3DRS_SRCBLEND: return 2;
        case D3DRS_DESTBLEND: return 1;
        case D3DRS_CULLMODE: return 3;
        case D3DRS_ALPHAREF: return 0;
        case D3DRS_ALPHAFUNC: return 8;
        case D3DRS_ALPHABLENDENABLE: return 0;
        case D3DRS_FOGCOLOR: return 0;
        case D3DRS_STENCILPASS: return 1;
        case D3DRS_STENCILFUNC: return 8;
        default: return SHADER_NODEF;
    }
}

u32 Dx9ShaderSamplerStateDefaultOrNone(u32 state) {
    switch (state) {
        case D3DSAMP_ADDRESSU:
        case D3DSAMP_ADDRESSV:
        case D3DSAMP_MAGFILTER:
        case D3DSAMP_MINFILTER:
        case D3DSAMP_MAXANISOTROPY: return 1;
        case D3DSAMP_MIPFILTER:
        case D3DSAMP_MIPMAPLODBIAS: return 0;
        default: return SHADER_NODEF;
    }
}

u32 Dx9ShaderStageStateDefaultOrNone(u32 stage, u32 state) {
    switch (state) {
        // Only stage 0 combines anything by default. Operation 1 disables a stage, so the later
        // ones are off until a block sets them.
        case D3DTSS_COLOROP: return stage ? 1 : 4;
        case D3DTSS_ALPHAOP: return stage ? 1 : 2;
        case D3DTSS_COLORARG1:
        case D3DTSS_ALPHAARG1: return 2;
        case D3DTSS_COLORARG2:
        case D3DTSS_ALPHAARG2: return 1;
        case D3DTSS_BUMPENVMAT00:
        case D3DTSS_BUMPENVMAT01:
        case D3DTSS_BUMPENVMAT10:
        case D3DTSS_BUMPENVMAT11:
        case D3DTSS_TEXTURETRANSFORMFLAGS: return 0;
        // Each stage reads the texture coordinate set of its own number.
        case D3DTSS_TEXCOORDINDEX: return stage;
        default: return SHADER_NODEF;
    }
}

// For callers that must have a default: a state without one is logged and asserts, while the
// OrNone form just reports it.
u32 Dx9ShaderRenderStateDefault(u32 state) {
    ASSERT_MSG(state < SHADER_RS_COUNT, "index < SHADER_RS_COUNT");
    const u32 result = Dx9ShaderRenderStateDefaultOrNone(state);
    if (result == SHADER_NODEF)
        LogMsg(LOG_ERROR, "index %u", state);
    ASSERT_MSG(result != SHADER_NODEF, "result != NODEF");
    return result;
}

u32 Dx9ShaderSamplerStateDefault(u32 state) {
    ASSERT_MSG(state < SHADER_SAMPLER_STATE_COUNT, "index < SHADER_SAMPLER_STATE_COUNT");
    const u32 result = Dx9ShaderSamplerStateDefaultOrNone(state);
    ASSERT_MSG(result != SHADER_NODEF, "result != NODEF");
    return result;
}

u32 Dx9ShaderStageStateDefault(u32 stage, u32 state) {
    ASSERT_MSG(state < SHADER_TSS_COUNT, "index < SHADER_TSS_COUNT");
    const u32 result = Dx9ShaderStageStateDefaultOrNone(stage, state);
    ASSERT_MSG(result != SHADER_NODEF, "result != NODEF");
    return result;
}

// ---- Cached states and blocks ------------------------------------------------------------------------------
void Dx9ShaderSetRenderState(Dx9Context* context, u32 state, u32 value) {
    ASSERT_MSG(state < SHADER_RS_COUNT, "index < SHADER_RS_COUNT");
    const u32  bit     = ShaderStateBit(state);
    u32&       mask    = context->rsMask[state / 32];
    // A clear bit stands for the default, so the stored value counts only while the bit is set.
    const u32  current = (mask & bit) ? context->rsValues[state] : Dx9ShaderRenderStateDefault(state);
    if (current == value)
        return;
    DX_ASSERT_RESULT(context->device->SetRenderState(state, value));
    // Going back to the default clears the bit instead of storing the value. With a cull default
    // of 3, setting 1 sets the bit, setting 3 clears it, and setting 3 once more makes no device
    // call.
    if (value == Dx9ShaderRenderStateDefault(state)) {
        mask &= ~bit;
    } else {
        mask |= bit;
        context->rsValues[state] = value;
    }
}

// Makes the block the complete set of states that differ from the defaults. States set earlier but
// not named in it go back to their defaults, so blocks need not undo one another.
void Dx9ShaderApplyRenderStates(Dx9Context* context, u32 count, const u32* block) {
    ASSERT_MSG(count >= 2, "count >= 2");
    // Two mask words cover states 0 to 63, followed by one value for each set bit.
    const u32 bits = (u32)std::popcount(block[0]) + (u32)std::popcount(block[1]);
    ASSERT_MSG(count == 2 + bits, "count == 2 + bits");
    IDirect3DDevice9* device = context->device;
    for (u32 word = 0; word < 2; ++word) {
        u32 restore = context->rsMask[word] & ~block[word];
        while (restore) {
            const u32 state = word * 32 + (u32)std::countr_zero(restore);
            // Clears the lowest set bit, the one just handled, so the loop runs once per state.
            restore &= restore - 1;
            DX_ASSERT_RESULT(device->SetRenderState(state, Dx9ShaderRenderStateDefault(state)));
        }
    }
    const u32* value = block + 2;
    for (u32 word = 0; word < 2; ++word) {
        u32 set = block[word];
        while (set) {
            const u32 state = word * 32 + (u32)std::countr_zero(set);
            set &= set - 1;
            // Values carry no state number. They match only because the bits are walked in
            // ascending order, as the block lists them.
            const u32 v = *value++;
            // A state whose bit was clear is written whatever rsValues holds, since that value may
            // be left over from before the bit was cleared.
            if (!((context->rsMask[word] >> (state & 31)) & 1) || context->rsValues[state] != v)
                DX_ASSERT_RESULT(device->SetRenderState(state, v));
            context->rsValues[state] = v;
        }
    }
    ASSERT_MSG(value == block + count, "state == term");
    // Stored last, because both loops above compare with the old masks.
    context->rsMask[0] = block[0];
    context->rsMask[1] = block[1];
}

namespace {

// One-mask blocks (sampler and stage states) against their cache.
template <typename Default, typename Set>
void ApplyOneMaskBlock(u32* cacheMask, u32* cacheValues, u32 count, const u32* block, Default defaultOf, Set set) {
    ASSERT_MSG(count >= 1, "count >= 1");
    ASSERT_MSG(count == 1 + (u32)std::popcount(block[0]), "count == 1 + bits");
    u32 restore = *cacheMask & ~block[0];
    while (restore) {
        const u32 state = (u32)std::countr_zero(restore);
        restore &= restore - 1;
        set(state, defaultOf(state));
    }
    const u32* value = block + 1;
    u32        mask  = block[0];
    while (mask) {
        const u32 state = (u32)std::countr_zero(mask);
        mask &= mask - 1;
        const u32 v = *value++;
        // The old mask is still needed here, which is why it is replaced only after the loop.
        if (!((*cacheMask >> state) & 1) || cacheValues[state] != v)
            set(state, v);
        cacheValues[state] = v;
    }
    ASSERT_MSG(value == block + count, "state == term");
    *cacheMask = block[0];
}

}  // namespace

void Dx9ShaderApplySamplerStates(Dx9Context* context, u32 sampler, u32 count, const u32* block) {
    // The caches hold fewer stages than the device has, so a higher index would run past the
    // arrays.
    ASSERT(sampler < SHADER_CACHED_STAGES);
    IDirect3DDevice9* device = context->device;
    ApplyOneMaskBlock(&context->samplerMask[sampler], context->samplerValues[sampler], count, block,
                      Dx9ShaderSamplerStateDefault,
                      [&](u32 state, u32 v) { DX_ASSERT_RESULT(device->SetSamplerState(sampler, state, v)); });
}

void Dx9ShaderApplyStageStates(Dx9Context* context, u32 stage, u32 count, const u32* block) {
    ASSERT(stage < SHADER_CACHED_STAGES);
    IDirect3DDevice9* device = context->device;
    ApplyOneMaskBlock(&context->stageMask[stage], context->stageValues[stage], count, block,
                      [stage](u32 state) { return Dx9ShaderStageStateDefault(stage, state); },
                      [&](u32 state, u32 v) { DX_ASSERT_RESULT(device->SetTextureStageState(stage, state, v)); });
}

// ---- Names ---------------------------------------------------------------------------------------------
u32 Dx9ShaderConstIdByName(const char* name) {
    // Names without the prefix skip the search. SHADER_CONST_COUNT, one past the last id, means no
    // such engine constant.
    if (name[0] != 'g' || name[1] != 'r')
        return SHADER_CONST_COUNT;
    // Sorted once, on the first call that gets this far.
    static const std::array<u32, SHADER_CONST_COUNT> byName = ConstIdsByName();
    u32 lo = 0, hi = SHADER_CONST_COUNT;
    while (lo < hi) {
        const u32 mid   = (lo + hi) / 2;
        const int order = std::strcmp(name, SHADER_CONST_NAMES[byName[mid]]);
        if (!order)
            return byName[mid];
        if (order > 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return SHADER_CONST_COUNT;
}

// ---- Reset ---------------------------------------------------------------------------------------------------
void Dx9ShaderResetDeviceState(Dx9Context* context) {
    // The masks claim that every cached state is at its default, which becomes true once the loops
    // below have written the defaults. States cached before the reset are thereby forgotten.
    std::memset(context->rsMask, 0, sizeof(context->rsMask));
    std::memset(context->samplerMask, 0, sizeof(context->samplerMask));
    std::memset(context->stageMask, 0, sizeof(context->stageMask));
    // Made only when there is none, so shaders already in a cache stay usable over repeated
    // resets.
    if (!context->shaderCache)
        context->shaderCache = Dx9ShaderCacheCreate(context->device);
    std::memset(context->rsValues, 0, sizeof(context->rsValues));
    IDirect3DDevice9* device = context->device;
    for (u32 state = 0; state < SHADER_RS_COUNT; ++state) {
        const u32 value = Dx9ShaderRenderStateDefaultOrNone(state);
        if (value != SHADER_NODEF)
            DX_ASSERT_RESULT(device->SetRenderState(state, value));
    }
    // The device has eight samplers and stages; the caches hold seven.
    for (u32 stage = 0; stage < 8; ++stage) {
        for (u32 state = 0; state < SHADER_SAMPLER_STATE_COUNT; ++state) {
            const u32 value = Dx9ShaderSamplerStateDefaultOrNone(state);
            if (value != SHADER_NODEF)
                DX_ASSERT_RESULT(device->SetSamplerState(stage, state, value));
        }
        for (u32 state = 0; state < SHADER_TSS_COUNT; ++state) {
            // Direct3D starts this state at the stage's own number, the same value the table
            // gives, so only stage 0 is written.
            if (state == D3DTSS_TEXCOORDINDEX && stage)
                continue;
            const u32 value = Dx9ShaderStageStateDefaultOrNone(stage, state);
            if (value != SHADER_NODEF)
                DX_ASSERT_RESULT(device->SetTextureStageState(stage, state, value));
        }
    }
    // The constant caches are not cleared but written out, so these registers and their cached
    // copies agree again and later comparisons hold.
    DX_ASSERT_RESULT(device->SetPixelShaderConstantF(0, &context->psConstCache[0][0], 8));
    DX_ASSERT_RESULT(device->SetVertexShaderConstantF(0, &context->vsConstCache[0][0], 53));
}
