// The "DX9S" chunk of a precompiled material shader: the whole-chunk check, the technique choice
// and the anisotropy raise of its sampler blocks. The chunk is material data: nothing reads a
// byte of it before the check has placed that byte inside the chunk.
#include "Engine/Gr/Gles3/GlShaderBinary.h"

#include "Base/Rtl/Log.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr u32 Bit(u32 state) {
    return 1u << (state & 31);
}

// The render states the state layer applies. Each one a later block may leave out has a default
// to go back to; fog enable and the texture factor have none but are pinned and never reset.
constexpr u32 RENDER_STATES[2] = {
    Bit(DRS_FILLMODE) | Bit(DRS_ALPHATESTENABLE) | Bit(DRS_SRCBLEND) | Bit(DRS_DESTBLEND) | Bit(DRS_CULLMODE) |
        Bit(DRS_ALPHAREF) | Bit(DRS_ALPHAFUNC) | Bit(DRS_ALPHABLENDENABLE) | Bit(DRS_FOGENABLE),
    Bit(DRS_FOGCOLOR) | Bit(DRS_STENCILPASS) | Bit(DRS_STENCILFUNC) | Bit(DRS_TEXTUREFACTOR),
};
// The sampler states the state layer applies and can reset to a default. Address W is applied
// but has no default, so a later block without it could not reset it.
constexpr u32 SAMPLER_STATES = Bit(DSS_ADDRESSU) | Bit(DSS_ADDRESSV) | Bit(DSS_MAGFILTER) | Bit(DSS_MINFILTER) |
                               Bit(DSS_MIPFILTER) | Bit(DSS_MIPMAPLODBIAS) | Bit(DSS_MAXANISOTROPY);

constexpr u32 PIXEL_VERSION = 0xFFFF0000;

// Bounds-checked reads of the chunk's bytes [0, end). Positions are byte offsets from the chunk.
class Reader {
public:
    Reader(const u8* base, u64 end) : m_base(base), m_end(end) {}

    u32 Word(u64 at) const {  // `at` checked before
        u32 value;
        std::memcpy(&value, m_base + at, 4);
        return value;
    }
    // A record or array of count elements of `bytes` each, `offset` bytes from `field`: word
    // aligned and inside the chunk. An empty one need only start inside it.
    bool Place(u64 field, u32 offset, u64 count, u64 bytes, u64* start) const {
        const int64_t at = (int64_t)field + (s32)offset;
        if (at < 0 || (u64)at % 4 || (u64)at > m_end || count * bytes > m_end - (u64)at)
            return false;
        if (!count && (u64)at == m_end)
            return false;
        *start = (u64)at;
        return true;
    }
    // The array whose offset word lies at `field` (inside the chunk).
    bool Array(u64 field, u64 count, u64 bytes, u64* start) const {
        return Place(field, Word(field), count, bytes, start);
    }
    // A zero-terminated name `offset` bytes from `field`, ending inside the chunk.
    bool Name(u64 field, u64* start) const {
        const int64_t at = (int64_t)field + (s32)Word(field);
        if (at < 0 || (u64)at >= m_end || !std::memchr(m_base + at, 0, m_end - (u64)at))
            return false;
        *start = (u64)at;
        return true;
    }
    const u8* At(u64 at) const { return m_base + at; }

private:
    const u8* m_base;
    u64       m_end;
};

// A render-state block of `count` words at `at`: masks, one value per set bit, states applied.
bool RenderBlockOk(const Reader& r, u64 at, u32 count) {
    if (count < 2)
        return false;
    const u32 mask[2] = {r.Word(at), r.Word(at + 4)};
    if ((mask[0] & ~RENDER_STATES[0]) || (mask[1] & ~RENDER_STATES[1]))
        return false;
    return count == 2 + (u32)std::popcount(mask[0]) + (u32)std::popcount(mask[1]);
}

bool SamplerBlockOk(const Reader& r, u64 at, u32 count) {
    const u32 mask = r.Word(at);
    return !(mask & ~SAMPLER_STATES) && count == 1 + (u32)std::popcount(mask);
}

// Shader data record: inside the chunk, whole by the cache's check, register counts of at least
// one. Its kind goes to *pixel.
bool ShaderOk(const Reader& r, u64 element, bool* pixel) {
    u64 at = 0;
    if (!r.Place(element, r.Word(element), 1, sizeof(DdiShaderData), &at))
        return false;
    const u64 size = r.Word(at + offsetof(DdiShaderData, size));
    u64       whole = 0;
    if (!r.Place(at, 0, 1, size + 8, &whole))
        return false;
    const DdiShaderData* shader = DdiShaderDataAt(r.At(at));
    if (!GlShaderDataCheck(shader))
        return false;
    const u8* base   = r.At(at);
    const u32* tokens = (const u32*)(base + offsetof(DdiShaderData, tokenOffset) + shader->tokenOffset);
    *pixel            = tokens[0] >= PIXEL_VERSION;
    if (shader->constantCount) {
        const u32* ranges = (const u32*)(base + offsetof(DdiShaderData, rangeOffset) + shader->rangeOffset);
        for (u32 i = 0; i < shader->constantCount; ++i)
            if (ranges[i] < 0x10000)
                return false;
    }
    return true;
}

bool PassOk(const Reader& r, const GlBinaryChunk* chunk, const std::vector<u8>& pixel, u64 element) {
    u64 at = 0;
    if (!r.Place(element, r.Word(element), 1, sizeof(GlBinaryPass), &at))
        return false;
    const GlBinaryPass* pass = (const GlBinaryPass*)r.At(at);
    if (pass->id != QMAT_DATA_CHUNK_PASS)
        return false;
    u64 words = 0;
    if (pass->renderCount) {
        if (!r.Array(at + offsetof(GlBinaryPass, renderOffset), pass->renderCount, 4, &words) ||
            !RenderBlockOk(r, words, pass->renderCount))
            return false;
    }
    if (pass->samplerCount > GL_BINARY_MAX_SAMPLERS)
        return false;
    if (pass->samplerCount) {
        if (!r.Array(at + offsetof(GlBinaryPass, samplerOffset), pass->samplerCount, 4, &words))
            return false;
        for (u32 i = 0; i < pass->samplerCount; ++i)
            if (r.Word(words + i * 4) >= chunk->stateBlockCount)
                return false;
    }
    if (pass->pixelShader >= chunk->shaderCount || !pixel[pass->pixelShader])
        return false;
    if (pass->vertexShader < chunk->shaderCount && pixel[pass->vertexShader])
        return false;
    if (pass->texCoordCount > GL_BINARY_MAX_TEXCOORDS)
        return false;
    if (pass->texCoordCount &&
        (!r.Array(at + offsetof(GlBinaryPass, texCoordOffset), pass->texCoordCount, 4, &words) ||
         !r.Array(at + offsetof(GlBinaryPass, indexOffset), pass->texCoordCount, 4, &words)))
        return false;
    return true;
}

}  // namespace

bool GlShaderBinaryCheck(const GlBinaryChunk* chunk) {
    if (!chunk || (uintptr_t)chunk % 4 || chunk->size < sizeof(GlBinaryChunk) - 8)
        return false;
    const Reader r((const u8*)chunk, (u64)chunk->size + 8);
    u64          array = 0, at = 0;

    if (!r.Array(offsetof(GlBinaryChunk, stateBlockOffset), chunk->stateBlockCount, 4, &array))
        return false;
    for (u32 i = 0; i < chunk->stateBlockCount; ++i) {
        const u64 element = array + (u64)i * 4;
        if (!r.Place(element, r.Word(element), 1, sizeof(GlBinaryStateBlock), &at))
            return false;
        const GlBinaryStateBlock* block = (const GlBinaryStateBlock*)r.At(at);
        u64                       words = 0;
        if (block->wordCount && (!r.Array(at + offsetof(GlBinaryStateBlock, wordOffset), block->wordCount, 4, &words) ||
                                 !SamplerBlockOk(r, words, block->wordCount)))
            return false;
    }

    std::vector<u8> pixel;  // per shader: a pixel shader
    if (chunk->shaderCount) {
        if (!r.Array(offsetof(GlBinaryChunk, shaderOffset), chunk->shaderCount, 4, &array))
            return false;
        pixel.resize(chunk->shaderCount);
        for (u32 i = 0; i < chunk->shaderCount; ++i) {
            bool isPixel = false;
            if (!ShaderOk(r, array + (u64)i * 4, &isPixel))
                return false;
            pixel[i] = isPixel;
        }
    }

    if (!r.Array(offsetof(GlBinaryChunk, techniqueOffset), chunk->techniqueCount, 4, &array))
        return false;
    for (u32 i = 0; i < chunk->techniqueCount; ++i) {
        const u64 element = array + (u64)i * 4;
        if (!r.Place(element, r.Word(element), 1, sizeof(GlBinaryTechnique), &at))
            return false;
        const GlBinaryTechnique* technique = (const GlBinaryTechnique*)r.At(at);
        u64                      name = 0, passes = 0;
        if (technique->id != QMAT_DATA_CHUNK_TECHNIQUE || !r.Name(at + offsetof(GlBinaryTechnique, nameOffset), &name))
            return false;
        if (!r.Array(at + offsetof(GlBinaryTechnique, passOffset), technique->passCount, 4, &passes))
            return false;
        for (u32 p = 0; p < technique->passCount; ++p)
            if (!PassOk(r, chunk, pixel, passes + (u64)p * 4))
                return false;
    }
    return true;
}

u32 GlShaderBinaryChooseTechnique(const GlBinaryChunk* chunk, u32 quality, u32 shaderId) {
    if (!quality || !chunk->techniqueCount)
        return GL_BINARY_NONE;
    const u8* base  = (const u8*)chunk;
    const u8* array = base + offsetof(GlBinaryChunk, techniqueOffset) + chunk->techniqueOffset;
    for (u32 i = 0; i < chunk->techniqueCount; ++i) {
        const u8*                element   = array + (size_t)i * 4;
        const GlBinaryTechnique* technique = (const GlBinaryTechnique*)(element + *(const s32*)element);
        const char* name = (const char*)technique + offsetof(GlBinaryTechnique, nameOffset) + technique->nameOffset;
        switch (name[0]) {
            case 'h':
                if (quality >= 3)
                    return i;
                break;
            case 'm':
                if (quality >= 2)
                    return i;
                break;
            case 'l':
                if (quality >= 1)
                    return i;
                break;
            default: LogMsg(LOG_ERROR, "Invalid shader technique name for %u.", shaderId); return i;
        }
    }
    return chunk->techniqueCount - 1;
}

u32 GlShaderBinaryAnisotropyLevel(const GlContext* context) {
    u32 wanted = 0, caps = 0;
    if (!context->callbacks.DeviceGetMetric(context->deviceId, GL_BINARY_METRIC_ANISOTROPY, &wanted) || wanted != 1)
        return 0;
    if (!context->callbacks.DeviceGetMetric(context->deviceId, GL_BINARY_METRIC_CAPS, &caps))
        return 0;
    return caps & 8 ? 16 : caps & 4 ? 8 : caps & 2 ? 4 : 0;
}

u32 GlShaderBinaryRaiseBlock(const u32* block, u32 count, u32 level, std::vector<u32>* out) {
    const u32 mask  = block[0];
    auto      value = [&](u32 state, u32* v) {
        if (!(mask >> state & 1))
            return false;
        *v = block[1 + std::popcount(mask & (Bit(state) - 1))];
        return true;
    };
    u32 v = 0;
    if (!level || (value(DSS_MINFILTER, &v) && v == 1) || (value(DSS_MIPFILTER, &v) && v <= 1) ||
        (value(DSS_MAXANISOTROPY, &v) && v > level)) {
        out->insert(out->end(), block, block + count);
        return count;
    }
    const u32 raised = mask | Bit(DSS_MINFILTER) | Bit(DSS_MIPFILTER) | Bit(DSS_MAXANISOTROPY);
    out->push_back(raised);
    for (u32 state = 0; state < 32; ++state) {
        if (!(raised >> state & 1))
            continue;
        if (state == DSS_MINFILTER)
            out->push_back(3);
        else if (state == DSS_MIPFILTER)
            out->push_back(2);
        else if (state == DSS_MAXANISOTROPY)
            out->push_back(level);
        else
            out->push_back(value(state, &v) ? v : 0);
    }
    return 1 + (u32)std::popcount(raised);
}
