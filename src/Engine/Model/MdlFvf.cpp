/*
 * Turns separate vertex streams into interleaved vertices and compares vertices in that layout.
 * MdlFvfBuild chooses the model format word and finds its stride by converting the word to
 * graphics-core bits. The packing and comparing functions take the converted word, not the model
 * word, and derive a component's offset from the bits below its own. Stride and word must
 * therefore belong together, which the assertions check as each component is touched.
 */
#include "Engine/Model/MdlFvf.h"

#include "Base/Os/Err.h"
#include "Engine/Gr/GrFvf.h"

#include <cmath>
#include <cstring>

namespace {

// Offset of a graphics-core component: the size of every lower format bit.
u32 OffsetOf(u32 grFvf, u32 bit) {
    // For bit 0x4 the mask is 0x3, so the result is the stride of whichever of the two lower
    // components are present. This works only when one single bit is passed.
    return GrFvfGetStride(grFvf & (bit - 1));
}

void PackStream(u8* dest, u32 stride, u32 vertexCount, u32 offset, const float* source, u32 floats) {
    const u32 sourceSize = floats * (u32)sizeof(float);
    ASSERT_MSG(offset + sourceSize <= stride, "destOffset + sourceSize <= destStride");
    // The size_t casts keep the byte position from wrapping at 32 bits on large meshes.
    for (u32 v = 0; v < vertexCount; ++v)
        std::memcpy(dest + (size_t)v * stride + offset, source + (size_t)v * floats, sourceSize);
}

}  // namespace

void MdlFvfBuild(bool normals, bool tangents, bool bitangents, bool skinned, u32 texSets, u32 groupCount,
                 u32* modelFvf, u32* stride) {
    ASSERT(texSets <= 8);
    // Two texture sets give (1 << 2) - 1 = 3, shifted to 0x30. Eight give 0xFF0, the last value
    // that stays clear of the tangent bit 0x1000.
    u32 fvf = MDL_FVF_POSITION | (((1u << texSets) - 1u) << 4);
    if (normals)
        fvf |= MDL_FVF_NORMAL;
    if (tangents)
        fvf |= MDL_FVF_TANGENT;
    if (bitangents)
        fvf |= MDL_FVF_BITANGENT;
    if (skinned || groupCount > 1)
        fvf |= MDL_FVF_GROUP;
    *modelFvf = fvf;
    *stride   = GrFvfGetStride(MdlFvfFromFile(fvf));
}

void MdlFvfPack(void* destVoid, u32 grFvf, u32 stride, u32 vertexCount, const float* positions, const float* normals,
                const float* const* texSets, const float* tangents, const float* bitangents, const u32* groupCounts,
                u32 groupCount) {
    u8* dest = (u8*)destVoid;
    if ((grFvf & GR_FVF_POSITION) && positions)
        PackStream(dest, stride, vertexCount, OffsetOf(grFvf, GR_FVF_POSITION), positions, 3);
    if ((grFvf & GR_FVF_GROUP) && groupCounts) {
        const u32 offset = OffsetOf(grFvf, GR_FVF_GROUP);
        ASSERT_MSG(offset + 4 <= stride, "destOffset + sourceSize <= destStride");
        // v runs on across groups: counts {2, 3} with vertexCount 4 write 0, 0, 1, 1.
        u32 v = 0;
        for (u32 g = 0; g < groupCount && v < vertexCount; ++g)
            for (u32 n = 0; n < groupCounts[g] && v < vertexCount; ++n, ++v)
                std::memcpy(dest + (size_t)v * stride + offset, &g, 4);
    }
    if ((grFvf & GR_FVF_NORMAL) && normals)
        PackStream(dest, stride, vertexCount, OffsetOf(grFvf, GR_FVF_NORMAL), normals, 3);
    if ((grFvf & GR_FVF_TANGENT) && tangents)
        PackStream(dest, stride, vertexCount, OffsetOf(grFvf, GR_FVF_TANGENT), tangents, 3);
    if ((grFvf & GR_FVF_BITANGENT) && bitangents)
        PackStream(dest, stride, vertexCount, OffsetOf(grFvf, GR_FVF_BITANGENT), bitangents, 3);
    for (u32 set = 0; set < GR_FVF_TEXCOORD_SETS; ++set) {
        const u32 bit = GR_FVF_TEXCOORD0 << set;
        // texSets is indexed by set number, so it needs an entry, null if absent, for each set in
        // grFvf.
        if ((grFvf & bit) && texSets && texSets[set])
            PackStream(dest, stride, vertexCount, OffsetOf(grFvf, bit), texSets[set], 2);
    }
}

u32 MdlFvfTexCoordsMatch(u32 grFvf, u32 stride, const void* a, const void* b) {
    ASSERT(GR_FVF_TEXCOORDS(8) & grFvf);
    for (u32 set = 0; set < GR_FVF_TEXCOORD_SETS; ++set) {
        const u32 bit = GR_FVF_TEXCOORD0 << set;
        if (!(grFvf & bit))
            continue;
        const u32 offset = OffsetOf(grFvf, bit);
        ASSERT_MSG(offset + 8 <= stride, "destOffset + sourceSize <= destStride");
        float ua[2], ub[2];
        std::memcpy(ua, (const u8*)a + offset, 8);
        std::memcpy(ub, (const u8*)b + offset, 8);
        // The negated comparison makes a NaN coordinate count as a mismatch.
        if (!(std::fabs(ua[0] - ub[0]) <= MDL_FVF_TEXCOORD_TOLERANCE) ||
            !(std::fabs(ua[1] - ub[1]) <= MDL_FVF_TEXCOORD_TOLERANCE))
            return 0;
    }
    return 1;
}
