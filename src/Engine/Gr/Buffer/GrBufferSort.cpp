// The depth sort of triangles both back ends' buffers use.
#include "Engine/Gr/Buffer/GrBuffer.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Reorders a triangle index list in place so that triangles with larger keys come first. A key
// procedure, chosen from the item flags, folds a triangle's three vertex depths into one float.
// The sort copies keys and indices into a shared scratch array, orders that, then writes the
// indices back.
float GrBufferTriangleKeyNearest(float a, float b, float c) {
    return std::min(std::min(a, b), c);
}

float GrBufferTriangleKeySum(float a, float b, float c) {
    const float ab = a + b;
    return ab + c;
}

float GrBufferTriangleKeyFarthest(float a, float b, float c) {
    return std::max(std::max(a, b), c);
}

// With several sort flags set, nearest wins over sum and sum over farthest. Null means no sort
// flag is set; the sort asserts on a null key.
GrTriangleKeyProc GrBufferTriangleKeyOf(u32 itemFlags) {
    if (itemFlags & GR_ITEM_SORT_NEAREST)
        return GrBufferTriangleKeyNearest;
    if (itemFlags & GR_ITEM_SORT_SUM)
        return GrBufferTriangleKeySum;
    if (itemFlags & GR_ITEM_SORT_FARTHEST)
        return GrBufferTriangleKeyFarthest;
    return nullptr;
}

namespace {

struct SortTriangle {
    float key;
    u16   index[3];
};

// Back-end thread only: reused by every sort.
std::vector<SortTriangle> s_triangles;

}  // namespace

void GrBufferSortTriangles(u16* indices, u32 indexCount, const float* depths, u32 depthCount, GrTriangleKeyProc key) {
    ASSERT(key);
    if (indexCount < 6)
        return;
    // Leftover indices stay where they are: 8 indices give 2 triangles, and the last two are
    // untouched.
    const u32 count = indexCount / 3;
    s_triangles.resize(count);
    for (u32 t = 0; t < count; ++t) {
        SortTriangle& tri = s_triangles[t];
        for (u32 k = 0; k < 3; ++k) {
            tri.index[k] = indices[3 * t + k];
            ASSERT(tri.index[k] < depthCount);
        }
        const float value = key(depths[tri.index[0]], depths[tri.index[1]], depths[tri.index[2]]);
        tri.key           = std::isnan(value) ? -INFINITY : value;  // keeps the order total
    }
    std::sort(s_triangles.begin(), s_triangles.end(), [](const SortTriangle& a, const SortTriangle& b) {
        if (a.key != b.key)
            return a.key > b.key;
        // std::sort is not stable, so equal keys fall back to the indices to give a repeatable
        // order.
        if (a.index[0] != b.index[0])
            return a.index[0] < b.index[0];
        if (a.index[1] != b.index[1])
            return a.index[1] < b.index[1];
        return a.index[2] < b.index[2];
    });
    for (u32 t = 0; t < count; ++t)
        for (u32 k = 0; k < 3; ++k)
            indices[3 * t + k] = s_triangles[t].index[k];
}
