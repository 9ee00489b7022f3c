#include "Ui/Services/UiArt.h"

#include "Base/Os/Err.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"

HGrGeoset UiCreateQuadGeoset(const float2* size, u32 count, const float2* texSizes, const float2* texPositions) {
    ASSERT(size);
    ASSERT_MSG(count <= UI_QUAD_MAX_TEX_SETS, "count <= UI_QUAD_MAX_TEX_SETS");
    ASSERT(!count || (texSizes && texPositions));
    constexpr u32 MAX_FLOATS = 3 + 2 * UI_QUAD_MAX_TEX_SETS;
    const u32     stride = 3 + 2 * count;
    float         vertices[4 * MAX_FLOATS];
    // Corner c: x from bit 0, the upper edge (y = 0, texture far edge) from bit 1.
    for (u32 c = 0; c < 4; ++c) {
        const bool right = c & 1, top = c & 2;
        float*     v = vertices + c * stride;
        v[0] = right ? size->x : 0;
        v[1] = top ? 0 : size->y;
        v[2] = 0;
        for (u32 k = 0; k < count; ++k) {
            v[3 + 2 * k] = texPositions[k].x + (right ? texSizes[k].x : 0);
            v[4 + 2 * k] = texPositions[k].y + (top ? texSizes[k].y : 0);
        }
    }
    u16 indices[6] = {0, 1, 2, 1, 3, 2};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(count), vertices, 6, indices, 0);
}
