// Light slots, cached shader-constant writes and matrix operations of the draw batch.
#include "Engine/Gr/Dx9/Dx9Draw.h"

#include "Base/Os/Err.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

u32 IDxDrawSetLight(Dx9Context* context, const DdiCmdSetLight* cmd) {
    if (cmd->slot >= std::size(context->lights))
        return DDI_RESULT_OK;  // the core sends slots 0 to 31
    Dx9Light& light = context->lights[cmd->slot];
    light.type      = cmd->lightType;
    // The words come blue, green, red: stored red, green, blue.
    for (u32 i = 0; i < 3; ++i) {
        light.diffuse[i] = cmd->color[2 - i];
        light.ambient[i] = cmd->dualColor[2 - i];
        light.vector[i]  = cmd->vector[i];
    }
    light.diffuse[3] = light.ambient[3] = 0;
    light.range        = std::min(cmd->farDist, 1e19f);
    light.inverseRange = 32.0f / cmd->farDist;
    return DDI_RESULT_OK;
}

namespace {

// The constant registers the device has: a material's constant table may name registers past
// them (material data), which are not written (the shader reads zero there). Hardware vertex
// processing has the adapter's vertex constants; software processing has 8,192 of them.
u32 VertexRegisters(const Dx9Context* context) {
    return context->softwareVertexProcessing ? 8192 : context->adapter.vertexShaderConstants;
}
u32 PixelRegisters(const Dx9Context* context) {
    const u32 major = (context->adapter.pixelShaderVersion >> 8) & 0xFF;
    return major >= 3 ? 224 : major == 2 ? 32 : 8;
}

}  // namespace

void IDxSetVertexConstant(Dx9Context* context, u32 reg, const float value[4]) {
    if (reg >= VertexRegisters(context))
        return;
    if (reg < std::size(context->vsConstCache)) {
        if (std::memcmp(context->vsConstCache[reg], value, 16) == 0)
            return;
        std::memcpy(context->vsConstCache[reg], value, 16);
    }
    DX_ASSERT_RESULT(context->device->SetVertexShaderConstantF(reg, value, 1));
}

void IDxSetVertexConstants(Dx9Context* context, u32 registerWord, const float (*rows)[4]) {
    if (registerWord == 0xFFFFFFFF)
        return;
    const u32 first = registerWord & 0xFFFF, limit = VertexRegisters(context);
    if (first >= limit)
        return;
    const u32 count = std::min(registerWord >> 16, limit - first);
    if (!count)
        return;
    const u32 cached = (u32)std::size(context->vsConstCache);
    if (first >= cached) {
        DX_ASSERT_RESULT(context->device->SetVertexShaderConstantF(first, &rows[0][0], count));
        return;
    }
    // A material's word may run on past the cached registers: its rows there are written every time.
    const u32 inCache = std::min(count, cached - first);
    if (inCache == count && std::memcmp(context->vsConstCache[first], rows, (size_t)count * 16) == 0)
        return;
    std::memcpy(context->vsConstCache[first], rows, (size_t)inCache * 16);
    DX_ASSERT_RESULT(context->device->SetVertexShaderConstantF(first, &rows[0][0], count));
}

void IDxSetPixelConstant(Dx9Context* context, u32 reg, const float value[4]) {
    if (reg >= PixelRegisters(context))
        return;
    if (reg < std::size(context->psConstCache)) {
        float* cache = context->psConstCache[reg];
        if (cache[0] == value[0] && cache[1] == value[1] && cache[2] == value[2] && cache[3] == value[3])
            return;
        std::memcpy(cache, value, 16);
    }
    DX_ASSERT_RESULT(context->device->SetPixelShaderConstantF(reg, value, 1));
}

void DxMatrixMultiply(float out[16], const float a[16], const float b[16]) {
    float r[16];
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
                           a[i * 4 + 3] * b[3 * 4 + j];
    std::memcpy(out, r, sizeof(r));
}

bool DxMatrixInverse(float m[16]) {
    // Cofactors in double: the adjugate over the determinant.
    double a[16], inv[16];
    for (u32 i = 0; i < 16; ++i)
        a[i] = m[i];
    inv[0]  = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
              a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4]  = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
              a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8]  = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
              a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1]  = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
              a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5]  = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
              a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9]  = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
              a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2]  = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
              a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6]  = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
              a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3]  = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
              a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7]  = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
              a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // A mirrored view has a negative determinant and inverts like any other; a tiny one is no sign
    // of a singular matrix (an orthographic view of a wide area has one near 1e-10 and an exact
    // inverse all the same): only a zero one, or an inverse past the float range, is refused.
    float out[16];
    for (u32 i = 0; i < 16; ++i) {
        out[i] = det != 0.0 ? (float)(inv[i] / det) : 0.0f;
        if (det == 0.0 || !std::isfinite(out[i])) {
            std::fill(m, m + 16, 0.0f);
            return false;
        }
    }
    std::memcpy(m, out, sizeof(out));
    return true;
}

void DxMatrixTranspose(float m[16]) {
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = i + 1; j < 4; ++j)
            std::swap(m[i * 4 + j], m[j * 4 + i]);
}
