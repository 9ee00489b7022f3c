// The "DX9S" chunk as this back end reads it: the core's check with the states the state layer
// applies, the technique choice and the anisotropy level of its sampler blocks.
#include "Engine/Gr/Gles3/GlShaderBinary.h"

#include "Engine/Gr/Gles3/GlStateNumbers.h"

namespace {

constexpr u32 ChunkStateBit(u32 state) {
    return 1u << (state & 31);
}

// The render states the state layer applies. Each one a later block may leave out has a default
// to go back to; fog enable and the texture factor have none but are pinned and never reset.
// Sampler states: address W is applied but has no default, so a later block without it could not
// reset it.
constexpr GrShaderChunkRules GL_CHUNK_RULES = {
    {ChunkStateBit(DRS_FILLMODE) | ChunkStateBit(DRS_ALPHATESTENABLE) | ChunkStateBit(DRS_SRCBLEND) |
         ChunkStateBit(DRS_DESTBLEND) | ChunkStateBit(DRS_CULLMODE) | ChunkStateBit(DRS_ALPHAREF) |
         ChunkStateBit(DRS_ALPHAFUNC) | ChunkStateBit(DRS_ALPHABLENDENABLE) | ChunkStateBit(DRS_FOGENABLE),
     ChunkStateBit(DRS_FOGCOLOR) | ChunkStateBit(DRS_STENCILPASS) | ChunkStateBit(DRS_STENCILFUNC) |
         ChunkStateBit(DRS_TEXTUREFACTOR)},
    ChunkStateBit(DSS_ADDRESSU) | ChunkStateBit(DSS_ADDRESSV) | ChunkStateBit(DSS_MAGFILTER) |
        ChunkStateBit(DSS_MINFILTER) | ChunkStateBit(DSS_MIPFILTER) | ChunkStateBit(DSS_MIPMAPLODBIAS) |
        ChunkStateBit(DSS_MAXANISOTROPY),
};

}  // namespace

bool GlShaderBinaryCheck(const GrShaderChunk* chunk) {
    return GrShaderChunkCheck(chunk, GL_CHUNK_RULES);
}

u32 GlShaderBinaryChooseTechnique(const GrShaderChunk* chunk, u32 quality, u32 shaderId) {
    return GrShaderChunkChooseTechnique(chunk, quality, shaderId, 0xFFFF, 0xFFFF);
}

u32 GlShaderBinaryAnisotropyLevel(const GlContext* context) {
    u32 wanted = 0, caps = 0;
    if (!context->callbacks.DeviceGetMetric(context->deviceId, GL_BINARY_METRIC_ANISOTROPY, &wanted) || wanted != 1)
        return 0;
    if (!context->callbacks.DeviceGetMetric(context->deviceId, GL_BINARY_METRIC_CAPS, &caps))
        return 0;
    return caps & 8 ? 16 : caps & 4 ? 8 : caps & 2 ? 4 : 0;
}
