// Adjacency and both reductions over small arbitrary meshes with indices in range: repeated and
// doubled triangles, non-manifold edges, NaN, infinite and huge positions. No crash, no read or
// write outside the data; every output triangle is one of three different input vertices, and
// there are never more of them than input triangles.
//
// Input: byte 0 the vertex count - 1 (at most 64 vertices); byte 1 the switches (bit 0 texture
// coordinates, bit 1 the error form, bits 2-3 the tolerance, bit 4 lock vertex 0, bits 5-7 the
// target or error); then five bytes a vertex (x, y, z, u, v from a table of values, NaN and
// infinities among them); then three bytes a triangle, each an index modulo the vertex count.
#include "Engine/Services/MeshReduce/MeshReduce.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

float Value(uint8_t byte) {
    switch (byte) {
        case 0xFF: return std::numeric_limits<float>::quiet_NaN();
        case 0xFE: return std::numeric_limits<float>::infinity();
        case 0xFD: return -std::numeric_limits<float>::infinity();
        case 0xFC: return 3e38f;
        case 0xFB: return -3e38f;
        case 0xFA: return 1e-30f;
        default: return ((int)byte - 128) * 0.25f;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const u32 vertexCount = (data[0] & 63) + 1u;
    const u32 switches    = data[1];
    size_t    at          = 2;
    if (size < at + 5 * (size_t)vertexCount)
        return 0;
    const bool         tex    = switches & 1;
    const u32          fvf    = tex ? 0x0101 : 0x0001;
    const u32          stride = tex ? 5 : 3;
    std::vector<float> vertices;
    for (u32 v = 0; v < vertexCount; ++v, at += 5)
        for (u32 k = 0; k < stride; ++k)
            vertices.push_back(Value(data[at + k]));
    std::vector<u16> indices;
    for (; at + 3 <= size && indices.size() < 3 * 256; at += 3)
        for (u32 k = 0; k < 3; ++k)
            indices.push_back((u16)(data[at + k] % vertexCount));
    if (indices.empty())
        return 0;

    const float   tolerances[4] = {0.1f, 0.0f, 1.0f, 1e30f};
    MeshAdjacency adjacency;
    MeshReduceBuildAdjacency(stride * 4, vertexCount, vertices.data(), (u32)indices.size(), indices.data(),
                             tolerances[(switches >> 2) & 3], &adjacency);
    if (adjacency.positionAdjacency.Count() != indices.size() || adjacency.indexAdjacency.Count() != indices.size())
        std::abort();
    for (u32 i = 0; i < indices.size(); ++i)
        if (adjacency.indexAdjacency[i] >= (i32)(indices.size() / 3) ||
            adjacency.positionAdjacency[i] >= (i32)(indices.size() / 3))
            std::abort();

    const u16   lock  = 0;
    const u32   knob  = switches >> 5;
    TArray<u16> out;
    if (switches & 2) {
        const float errors[8] = {0, 0.01f, 1, 100, 1e30f, std::numeric_limits<float>::infinity(), -1,
                                 std::numeric_limits<float>::quiet_NaN()};
        MeshReduceToError(fvf, vertexCount, vertices.data(), (u32)indices.size(), indices.data(), (switches & 16) ? 1 : 0,
                          &lock, &adjacency, errors[knob], 100, 100, &out);
    } else {
        MeshReduceToCount(fvf, vertexCount, vertices.data(), (u32)indices.size(), indices.data(), (switches & 16) ? 1 : 0,
                          &lock, &adjacency, (u32)indices.size() / 3 * knob / 8, 100, 100, &out);
    }
    if (out.Count() % 3 || out.Count() > indices.size())
        std::abort();
    for (u32 i = 0; i < out.Count(); i += 3) {
        if (out[i] >= vertexCount || out[i + 1] >= vertexCount || out[i + 2] >= vertexCount)
            std::abort();
        if (out[i] == out[i + 1] || out[i + 1] == out[i + 2] || out[i + 2] == out[i])
            std::abort();
    }
    return 0;
}
