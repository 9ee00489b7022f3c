// Vertex formats: composition, texture-coordinate transforms, tangent-frame packing and plane
// distances.
#include "Engine/Gr/GrFvf.h"

#include "Base/Os/Err.h"

#include <bit>
#include <cstring>

void GrFvfCompose(int hasNormal, u32 texCoordCount, u32 groupCount, u32* outFvf, u32* outStride) {
    // Eight sets fill bits 8-15; a ninth would spill into bit 16, which the stride ignores.
    ASSERT(texCoordCount <= GR_FVF_TEXCOORD_SETS);
    u32 fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(texCoordCount);
    if (hasNormal)
        fvf |= GR_FVF_NORMAL;
    // A single group needs no index per vertex. With a normal, 2 sets and 4 groups the format is
    // 0x0307 and the stride 12 + 4 + 12 + 16 = 44.
    if (groupCount > 1)
        fvf |= GR_FVF_GROUP;
    *outFvf    = fvf;
    *outStride = GrFvfGetStride(fvf);
}

void GrFvfTransformTexCoords(void* vertices, u32 firstVertex, u32 fvf, u32 texCoord, u32 count,
                             const GrMatrix* transform) {
    const u32 destFvf = fvf;
    ASSERT(texCoord < GR_FVF_TEXCOORD_COUNT(destFvf));
    const float(&m)[3][4] = transform->m;
    const u32 flags       = transform->flags;
    // Zero flags mean translation alone, so with no offset in u or v there is nothing to change.
    if (!flags && m[0][3] == 0.0f && m[1][3] == 0.0f)
        return;
    const u32 stride = GrFvfGetStride(fvf);
    // The mask drops the set bits, leaving the size of everything before set 0. For 0x0305 and set
    // 1 the pair lies at 24 + 8 = 32; this counts on the lower sets being present.
    u8*       pair   = static_cast<u8*>(vertices) + (size_t)stride * firstVertex + GrFvfGetStride(fvf & 0x00FF) + 8 * texCoord;
    for (u32 i = 0; i < count; ++i, pair += stride) {
        float uv[2];
        std::memcpy(uv, pair, sizeof(uv));
        const float u = uv[0], v = uv[1];
        if (!flags) {
            uv[0] = u + m[0][3];
            uv[1] = v + m[1][3];
        } else if (flags == GR_MATRIX_SCALE) {
            uv[0] = m[0][0] * u + m[0][3];
            uv[1] = m[1][1] * v + m[1][3];
        } else {
            uv[0] = m[0][0] * u + m[0][1] * v + m[0][3];
            uv[1] = m[1][0] * u + m[1][1] * v + m[1][3];
        }
        std::memcpy(pair, uv, sizeof(uv));
    }
}

namespace {

// Bits 15-22 of 1.5 + 0.49999952 c: floor(256 (0.5 + 0.49999952 c)) for c in [-1, 1].
u32 PackComponent(float c) {
    // The factor just under 0.5 keeps the sum below 2, so the exponent stays fixed and the top
    // eight mantissa bits are the result: -1 gives 0, 0 gives 128, 1 gives 255.
    const float biased = 1.5f + std::bit_cast<float>(0x3EFFFFF0u) * c;
    return (std::bit_cast<u32>(biased) >> 15) & 0xFF;
}

}  // namespace

u32 GrFvfPackVector(float x, float y, float z) {
    // The vector (0, 0, 1) packs to 0x8080FF.
    return PackComponent(x) << 16 | PackComponent(y) << 8 | PackComponent(z);
}

void DdiFvfCalcDistances(float* out, const void* vertices, u32 fvf, u32 count, const float (*planes)[4]) {
    const u32 stride = GrFvfGetStride(fvf);
    const u8* vertex = static_cast<const u8*>(vertices);
    for (u32 i = 0; i < count; ++i, vertex += stride) {
        float p[3];
        std::memcpy(p, vertex, sizeof(p));
        u32 group = 0;
        // The group word follows the 12-byte position directly and picks the plane; without it
        // every vertex is measured against plane 0.
        if (fvf & GR_FVF_GROUP)
            std::memcpy(&group, vertex + 12, sizeof(group));
        const float* plane = planes[group];
        out[i]             = plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
    }
}
