// The "DX9S" chunk of a precompiled material with its shader data records: any bytes are checked,
// and a chunk that passes builds pass records the state layer and the shader cache accept. The
// first byte chooses the shader quality (its low two bits); the rest is the chunk, whose size
// field is set to the bytes given (the core hands out chunks that lie inside their material).
// The object is built without GL (construction makes no GL call); its pass records are checked
// against what applying them asserts, and destroying it gives every shader data reference back.
#include "Engine/Gr/Gles3/GlShaderBinary.h"

#include "Engine/Gr/Gles3/GlShaderCache.h"

#include <bit>
#include <cstring>
#include <memory>

namespace {

const u8* s_chunk;
const u32 INDEX_TABLE[] = {3, 0, 7};

const void* GetChunk(u32, u32, u32* flags, u32* targetMask, u32* count, const u32** table) {
    *flags      = 0x1000;
    *targetMask = 0x5;
    *count      = 3;
    *table      = INDEX_TABLE;
    return s_chunk;
}
u32 GetMetric(u32, u32 metric, u32* value) {
    *value = metric == GL_BINARY_METRIC_ANISOTROPY ? 1 : 0x4;
    return 1;
}
void IdRequest(u32, u32, u32) {}

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// What GlStateApplySamplerBlock asserts, and what the state layer can apply and reset.
void CheckSamplerWords(const CGlShaderBinary::Pass& pass) {
    const std::vector<u32>& words = pass.samplerWords;
    Check(words.size() >= 1 + pass.samplerCount && words[0] == pass.samplerCount);
    for (u32 i = 0; i < pass.samplerCount; ++i) {
        const u32 start = words[1 + i];
        Check(start < words.size());
        const u32 count = 1 + (u32)std::popcount(words[start]);
        Check(start + count <= words.size());
        Check(!(words[start] & ~0x5E6u));  // address U/V, filters, bias, anisotropy
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 + sizeof(GrShaderChunk) || size > (1 << 14))
        return 0;
    const size_t bytes = size - 1;
    // An exact-size copy: a read past the chunk is caught by the address sanitizer.
    std::unique_ptr<u8[]> chunk(new u8[bytes]);
    std::memcpy(chunk.get(), data + 1, bytes);
    const u32 chunkSize = (u32)bytes - 8;
    std::memcpy(chunk.get() + 4, &chunkSize, 4);
    s_chunk = chunk.get();

    GlContext context;
    context.callbacks.ShaderGetBinaryChunk = GetChunk;
    context.callbacks.DeviceGetMetric      = GetMetric;
    context.callbacks.IdRequest            = IdRequest;
    context.shaderQuality                  = data[0] & 3;
    context.shaderCache                    = GlShaderCacheCreate(&context);
    context.shaderArray.resize(1);

    const bool whole  = GlShaderBinaryCheck((const GrShaderChunk*)chunk.get());
    auto*      shader = new CGlShaderBinary(&context, 0);
    Check(whole || !shader->GetPassCount());
    Check(shader->IsReady() == (shader->GetPassCount() != 0));
    std::vector<u32> ids;
    for (const CGlShaderBinary::Pass& pass : shader->m_passes) {
        Check(pass.samplerCount <= GL_BINARY_MAX_SAMPLERS && pass.texCoordCount <= GL_BINARY_MAX_TEXCOORDS);
        Check(pass.renderWords.size() == 2 + (size_t)std::popcount(pass.renderWords[0]) +
                                             (size_t)std::popcount(pass.renderWords[1]));
        CheckSamplerWords(pass);
        Check(pass.cullMode >= 1 && pass.cullMode <= 3 && (pass.vertexMode & 0x10));
        Check(GlShaderCacheRefCount(context.shaderCache, pass.pixelShader) > 0);
        ids.push_back(pass.pixelShader);
        if (pass.vertexShader != GL_PASS_NONE) {
            Check(GlShaderCacheRefCount(context.shaderCache, pass.vertexShader) > 0);
            ids.push_back(pass.vertexShader);
        }
        for (u32 i = 0; i < pass.texCoordCount; ++i)
            Check(pass.index[i] == GL_PASS_NONE || (pass.index[i] & ~0x100u) < 8);
    }
    delete shader;
    for (u32 id : ids)
        Check(GlShaderCacheRefCount(context.shaderCache, id) == 0);
    Check(!context.shaderArray[0]);
    GlShaderCacheDestroy(context.shaderCache);
    return 0;
}
