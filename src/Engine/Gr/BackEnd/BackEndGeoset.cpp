// The uploaded format of a geoset, its highest group index and the depth sort of its triangles.
#include "Engine/Gr/BackEnd/BackEndGeoset.h"

#include "Base/Os/Err.h"
#include "Engine/Gr/Buffer/GrBuffer.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"

#include <cstring>

u32 BackEndGeosetFvf(u32 sourceFvf, u32 stateFlags) {
    u32 fvf = sourceFvf | GR_FVF_TEXCOORDS(GR_FVF_TEXCOORD_COUNT(sourceFvf));
    if ((stateFlags & BACKEND_STATE_LIT) && !(sourceFvf & GR_FVF_DIFFUSE))
        fvf |= GR_FVF_NORMAL;
    if (stateFlags & BACKEND_STATE_NORMALS)
        fvf |= GR_FVF_NORMAL;
    constexpr u32 FRAME_PARTS = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;
    // Both tests look at the source format, so a normal added above does not count as one of the
    // three parts, though the mask clears it. A source already holding the packed frame is left
    // alone unless it also carries all three separate parts, which the frame then replaces.
    if ((stateFlags & BACKEND_STATE_TANGENT_FRAME) &&
        (!(sourceFvf & GR_FVF_TANGENT_FRAME) || (sourceFvf & FRAME_PARTS) == FRAME_PARTS))
        fvf = (fvf & ~FRAME_PARTS) | GR_FVF_TANGENT_FRAME;
    return fvf;
}

u32 BackEndHighestGroup(const void* vertices, u32 vertexCount, u32 sourceFvf, u32 stride) {
    ASSERT(vertexCount && (sourceFvf & GR_FVF_GROUP));
    // The group index follows the position.
    const u8* group0  = (const u8*)vertices + ((sourceFvf & GR_FVF_POSITION) ? 12 : 0);
    u32       highest = 0;
    for (u32 i = 0; i < vertexCount; ++i) {
        u32 group;
        // Copied bytewise, so neither the vertices nor the stride need be word aligned. With a
        // position and a stride of 24, vertex 2 has its group at byte 12 + 48 = 60.
        std::memcpy(&group, group0 + (size_t)i * stride, sizeof(group));
        highest = group > highest ? group : highest;
    }
    return highest;
}

const u16* BackEndSortIndices(const DdiCoreCallbacks& core, const DdiCmdDraw* item, const u16* indices,
                              u32 indexCount, BackEndSortScratch* scratch) {
    scratch->indices.assign(indices, indices + indexCount);
    u32         vertexCount = 0;
    const void* vertices    = nullptr;
    u32         fvf         = 0;
    core.GeosetGetVertices(item->geometryId, &vertexCount, &vertices, &fvf);
    const float(*matrix)[4] = nullptr;
    core.FrustumGetSubmodelMatrix(item->frustumId, item->modelId, item->submodel, &matrix);
    // The array only grows, so after a larger geoset it is longer than vertexCount; the sort is
    // therefore given vertexCount as its bound, not the array's size.
    if (scratch->distances.size() < vertexCount)
        scratch->distances.resize(vertexCount);
    core.FvfCalcDistances(scratch->distances.data(), vertices, fvf, vertexCount, matrix);
    const GrTriangleKeyProc key = GrBufferTriangleKeyOf(item->materialFlags);
    // An item without any of the sort flags has no key, so callers must pass only items that ask
    // for sorting.
    ASSERT_MSG(key, "func");
    GrBufferSortTriangles(scratch->indices.data(), indexCount, scratch->distances.data(), vertexCount, key);
    return scratch->indices.data();
}
