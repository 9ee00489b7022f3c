// The "DX9S" chunk checks. The chunk is material data, possibly downloaded: nothing reads a byte of
// it before the check has placed that byte inside the chunk, and every count is bounded in 64 bits.
#include "Engine/Gr/Shader/GrShaderChunk.h"

#include "Base/Rtl/HashKey.h"
#include "Base/Rtl/Log.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr u32 ChunkBit(u32 state) {
    return 1u << (state & 31);
}

constexpr u32 CHUNK_SAMP_MINFILTER     = 6;
constexpr u32 CHUNK_SAMP_MIPFILTER     = 7;
constexpr u32 CHUNK_SAMP_MAXANISOTROPY = 10;

u32 ChunkWordAt(const u8* base, u64 at) {
    u32 value;
    std::memcpy(&value, base + at, 4);
    return value;
}

// The device reads a stream token by token up to its end token: a comment is skipped by its size,
// an instruction's parameters by the instruction's length (version 2 on) or, before, by the mark
// of the parameter tokens (bit 31; a definition has five, its literals unmarked). True when that
// walk lands on the end token as the stream's last counted token; a stream whose walk jumps over
// it, or runs out first, would send the device's read past the record.
bool ShaderStreamWalkEndsAtItsEnd(const u8* base, u64 tokens, u32 count) {
    const u32 major = (ChunkWordAt(base, tokens) >> 8) & 0xFF;
    u64       i     = 1;
    while (i < count) {
        const u32 token = ChunkWordAt(base, tokens + i * 4);
        if (token == GR_SHADER_END_TOKEN)
            return i == (u64)count - 1;
        const u32 op = token & 0xFFFF;
        if (op == 0xFFFE && !(token & 0x80000000u))  // comment
            i += 1 + ((token >> 16) & 0x7FFF);
        else if (major >= 2)
            i += 1 + ((token >> 24) & 0xF);
        else if (op == 0x51)  // def: register and four literal words
            i += 6;
        else
            for (++i; i < count && (ChunkWordAt(base, tokens + i * 4) & 0x80000000u); ++i) {
            }
    }
    return false;
}

// Start of a shader data record's array of `count` words whose offset is held by the field at
// `field`; false when it leaves the record [header end, total) or is not word aligned.
bool DataArrayStart(u64 field, s32 offset, u32 count, u64 total, u64* start) {
    const int64_t at = (int64_t)field + offset;
    if (at < (int64_t)sizeof(DdiShaderData) || (at & 3) != 0)
        return false;
    if ((u64)at + (u64)count * 4 > total)
        return false;
    *start = (u64)at;
    return true;
}

// Bounds-checked reads of the chunk's bytes [0, end). Positions are byte offsets from the chunk.
class ChunkReader {
public:
    ChunkReader(const u8* base, u64 end) : m_base(base), m_end(end) {}

    u32 Word(u64 at) const { return ChunkWordAt(m_base, at); }  // `at` checked before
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

bool RenderBlockOk(const ChunkReader& r, u64 at, u32 count, const GrShaderChunkRules& rules) {
    if (count < 2)
        return false;
    const u32 mask[2] = {r.Word(at), r.Word(at + 4)};
    if ((mask[0] & ~rules.renderStates[0]) || (mask[1] & ~rules.renderStates[1]))
        return false;
    return count == 2 + (u32)std::popcount(mask[0]) + (u32)std::popcount(mask[1]);
}

bool SamplerBlockOk(const ChunkReader& r, u64 at, u32 count, const GrShaderChunkRules& rules) {
    const u32 mask = r.Word(at);
    return !(mask & ~rules.samplerStates) && count == 1 + (u32)std::popcount(mask);
}

// A texGen word the generator serves: none, an input set or a generated coordinate below 13, or
// the plain depth word.
bool TexGenOk(u32 word) {
    if (word == 0xFFFFFFFF)
        return true;
    const u32 coord = word & 0xF;
    return coord < 13 || word == 13;
}

// Shader data record: inside the chunk, whole, register counts of at least one. Its kind goes to
// *pixel.
bool ShaderOk(const ChunkReader& r, u64 element, bool* pixel) {
    u64 at = 0;
    if (!r.Place(element, r.Word(element), 1, sizeof(DdiShaderData), &at))
        return false;
    const u64 size  = r.Word(at + offsetof(DdiShaderData, size));
    u64       whole = 0;
    if (!r.Place(at, 0, 1, size + 8, &whole))
        return false;
    const DdiShaderData* shader = DdiShaderDataAt(r.At(at));
    if (!GrShaderDataCheck(shader))
        return false;
    const u8* base = r.At(at);
    *pixel = ChunkWordAt(base, offsetof(DdiShaderData, tokenOffset) + (int64_t)shader->tokenOffset) >=
             GR_SHADER_PIXEL_VERSION;
    const u64 ranges = offsetof(DdiShaderData, rangeOffset) + (int64_t)shader->rangeOffset;
    for (u32 i = 0; i < shader->constantCount; ++i)
        if (ChunkWordAt(base, ranges + (u64)i * 4) < 0x10000)
            return false;
    return true;
}

bool PassOk(const ChunkReader& r, const GrShaderChunk* chunk, const std::vector<u8>& pixel, u64 element,
            const GrShaderChunkRules& rules) {
    u64 at = 0;
    if (!r.Place(element, r.Word(element), 1, sizeof(GrShaderPass), &at))
        return false;
    const GrShaderPass* pass = (const GrShaderPass*)r.At(at);
    if (pass->id != QMAT_DATA_CHUNK_PASS)
        return false;
    u64 words = 0;
    if (pass->renderCount) {
        if (!r.Array(at + offsetof(GrShaderPass, renderOffset), pass->renderCount, 4, &words) ||
            !RenderBlockOk(r, words, pass->renderCount, rules))
            return false;
    }
    if (pass->samplerCount > GR_SHADER_CHUNK_MAX_STAGES)
        return false;
    if (pass->samplerCount) {
        if (!r.Array(at + offsetof(GrShaderPass, samplerOffset), pass->samplerCount, 4, &words))
            return false;
        for (u32 i = 0; i < pass->samplerCount; ++i)
            if (r.Word(words + i * 4) >= chunk->stateBlockCount)
                return false;
    }
    if (pass->pixelShader >= chunk->shaderCount || !pixel[pass->pixelShader])
        return false;
    if (pass->vertexShader < chunk->shaderCount && pixel[pass->vertexShader])
        return false;
    if (pass->texGenCount > GR_SHADER_CHUNK_MAX_TEXGEN)
        return false;
    if (pass->texGenCount) {
        u64 slots = 0;
        if (!r.Array(at + offsetof(GrShaderPass, texGenOffset), pass->texGenCount, 4, &words) ||
            !r.Array(at + offsetof(GrShaderPass, transformOffset), pass->texGenCount, 4, &slots))
            return false;
        for (u32 i = 0; i < pass->texGenCount; ++i)
            if (!TexGenOk(r.Word(words + i * 4)))
                return false;
    }
    return true;
}

}  // namespace

bool GrShaderDataCheck(const DdiShaderData* shader) {
    if (!shader || shader->size < sizeof(DdiShaderData) - 8 || !shader->tokenCount)
        return false;
    const u8* base  = (const u8*)shader;
    const u64 total = (u64)shader->size + 8;
    u64       tokens = 0, ranges = 0, names = 0;
    if (!DataArrayStart(offsetof(DdiShaderData, tokenOffset), shader->tokenOffset, shader->tokenCount, total,
                        &tokens))
        return false;
    // A stream is read up to its end token: one that does not end inside its count would be read
    // past the record.
    if (!ShaderStreamWalkEndsAtItsEnd(base, tokens, shader->tokenCount))
        return false;
    if (!shader->constantCount)
        return true;
    if (!DataArrayStart(offsetof(DdiShaderData, rangeOffset), shader->rangeOffset, shader->constantCount, total,
                        &ranges) ||
        !DataArrayStart(offsetof(DdiShaderData, nameOffset), shader->nameOffset, shader->constantCount, total,
                        &names))
        return false;
    for (u32 i = 0; i < shader->constantCount; ++i) {
        const u64     element = names + (u64)i * 4;
        const int64_t at      = (int64_t)element + (s32)ChunkWordAt(base, element);
        if (at < (int64_t)sizeof(DdiShaderData) || (u64)at >= total)
            return false;
        if (!std::memchr(base + at, 0, total - (u64)at))
            return false;
    }
    return true;
}

u32 GrShaderDataHash(const DdiShaderData* shader) {
    const u8* base = (const u8*)shader;
    u32       h    = BlockHashMore(HASH_KEY_SEED, base + offsetof(DdiShaderData, tokenOffset) + shader->tokenOffset,
                                   (size_t)shader->tokenCount * 4);
    if (!shader->constantCount)
        return h;
    h = BlockHashMore(h, base + offsetof(DdiShaderData, rangeOffset) + shader->rangeOffset,
                      (size_t)shader->constantCount * 4);
    const u8* names = base + offsetof(DdiShaderData, nameOffset) + shader->nameOffset;
    for (u32 i = 0; i < shader->constantCount; ++i) {
        const u8*   element = names + (size_t)i * 4;
        const char* name    = (const char*)(element + (s32)ChunkWordAt(element, 0));
        h                   = BlockHashMore(h, name, std::strlen(name));
    }
    return h;
}

bool GrShaderChunkCheck(const GrShaderChunk* chunk, const GrShaderChunkRules& rules) {
    if (!chunk || (uintptr_t)chunk % 4 || chunk->size < sizeof(GrShaderChunk) - 8)
        return false;
    const ChunkReader r((const u8*)chunk, (u64)chunk->size + 8);
    u64               array = 0, at = 0;

    if (!r.Array(offsetof(GrShaderChunk, stateBlockOffset), chunk->stateBlockCount, 4, &array))
        return false;
    for (u32 i = 0; i < chunk->stateBlockCount; ++i) {
        const u64 element = array + (u64)i * 4;
        if (!r.Place(element, r.Word(element), 1, sizeof(GrShaderStateBlock), &at))
            return false;
        const GrShaderStateBlock* block = (const GrShaderStateBlock*)r.At(at);
        u64                       words = 0;
        if (block->wordCount &&
            (!r.Array(at + offsetof(GrShaderStateBlock, wordOffset), block->wordCount, 4, &words) ||
             !SamplerBlockOk(r, words, block->wordCount, rules)))
            return false;
    }

    std::vector<u8> pixel;  // per shader: a pixel shader
    if (chunk->shaderCount) {
        if (!r.Array(offsetof(GrShaderChunk, shaderOffset), chunk->shaderCount, 4, &array))
            return false;
        pixel.resize(chunk->shaderCount);
        for (u32 i = 0; i < chunk->shaderCount; ++i) {
            bool isPixel = false;
            if (!ShaderOk(r, array + (u64)i * 4, &isPixel))
                return false;
            pixel[i] = isPixel;
        }
    }

    if (!r.Array(offsetof(GrShaderChunk, techniqueOffset), chunk->techniqueCount, 4, &array))
        return false;
    for (u32 i = 0; i < chunk->techniqueCount; ++i) {
        const u64 element = array + (u64)i * 4;
        if (!r.Place(element, r.Word(element), 1, sizeof(GrShaderTechnique), &at))
            return false;
        const GrShaderTechnique* technique = (const GrShaderTechnique*)r.At(at);
        u64                      name = 0, passes = 0;
        if (technique->id != QMAT_DATA_CHUNK_TECHNIQUE || !r.Name(at + offsetof(GrShaderTechnique, nameOffset), &name))
            return false;
        if (!r.Array(at + offsetof(GrShaderTechnique, passOffset), technique->passCount, 4, &passes))
            return false;
        for (u32 p = 0; p < technique->passCount; ++p)
            if (!PassOk(r, chunk, pixel, passes + (u64)p * 4, rules))
                return false;
    }
    return true;
}

u32 GrShaderChunkChooseTechnique(const GrShaderChunk* chunk, u32 quality, u32 shaderId, u32 pixelVersion,
                                 u32 vertexVersion) {
    if (!quality)
        return GR_SHADER_CHUNK_NONE;
    u32 candidate = GR_SHADER_CHUNK_NONE;
    for (u32 i = 0; i < chunk->techniqueCount; ++i) {
        const auto* technique = GrShaderChunkElement<GrShaderTechnique>(&chunk->techniqueOffset, i);
        if ((technique->versions & 0xFFFF) > pixelVersion || technique->versions >> 16 > vertexVersion)
            continue;
        candidate = i;
        const char* name = GrShaderChunkArray<char>(&technique->nameOffset);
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
    return candidate;
}

bool GrShaderRaiseSamplerBlock(const u32* block, u32 count, u32 level, std::vector<u32>* out) {
    const u32 mask  = block[0];
    auto      value = [&](u32 state, u32* v) {
        if (!(mask >> state & 1))
            return false;
        *v = block[1 + std::popcount(mask & (ChunkBit(state) - 1))];
        return true;
    };
    u32 v = 0;
    if (!level || (value(CHUNK_SAMP_MINFILTER, &v) && v == 1) || (value(CHUNK_SAMP_MIPFILTER, &v) && v <= 1) ||
        (value(CHUNK_SAMP_MAXANISOTROPY, &v) && v > level)) {
        out->insert(out->end(), block, block + count);
        return false;
    }
    const u32 raised =
        mask | ChunkBit(CHUNK_SAMP_MINFILTER) | ChunkBit(CHUNK_SAMP_MIPFILTER) | ChunkBit(CHUNK_SAMP_MAXANISOTROPY);
    out->push_back(raised);
    for (u32 state = 0; state < 32; ++state) {
        if (!(raised >> state & 1))
            continue;
        if (state == CHUNK_SAMP_MINFILTER)
            out->push_back(3);
        else if (state == CHUNK_SAMP_MIPFILTER)
            out->push_back(2);
        else if (state == CHUNK_SAMP_MAXANISOTROPY)
            out->push_back(level);
        else
            out->push_back(value(state, &v) ? v : 0);
    }
    return true;
}
