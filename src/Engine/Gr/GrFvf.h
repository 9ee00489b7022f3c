// Vertex formats: a word of component bits that alone fixes a vertex's stride and layout, the
// conversion between formats, and small operations on vertex buffers.
//
//   GR_FVF_*                 component bits, in the order the components lie in a vertex
//   GR_FVF_TEXCOORDS, GR_FVF_TEXCOORD_COUNT   texture-coordinate set masks and counts
//   GrFvfGetStride, GrFvfCompose, GrFvfTransformTexCoords, GrFvfPackVector
//   ConvertFvf, GrFvfConvert  conversion (general route and 44 fast paths, identical results)
//   DdiFvfCalcDistances, DdiConvertFvf   core callback slots 14 and 15
//
// Components are tightly packed in ascending bit order: position (12 bytes), group (u32),
// normal (12), diffuse (u32 ARGB), tangent (12), bitangent (12), packed tangent frame (three
// u32), then texture-coordinate sets 0..7 (two floats each). Bit 0x80 and bits 16-31 carry
// nothing. Conversions read the group word's low byte; plane distances read the whole word.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/GrMatrix.h"

#include <array>

constexpr u32 GR_FVF_POSITION      = 0x0001;
constexpr u32 GR_FVF_GROUP         = 0x0002;
constexpr u32 GR_FVF_NORMAL        = 0x0004;
constexpr u32 GR_FVF_DIFFUSE       = 0x0008;
constexpr u32 GR_FVF_TANGENT       = 0x0010;
constexpr u32 GR_FVF_BITANGENT     = 0x0020;
constexpr u32 GR_FVF_TANGENT_FRAME = 0x0040;
constexpr u32 GR_FVF_TEXCOORD0     = 0x0100;  // set k is GR_FVF_TEXCOORD0 << k
constexpr u32 GR_FVF_TEXCOORD_SETS = 8;

constexpr u32 GR_FVF_TEXCOORDS(u32 n) {
    return ((1u << n) - 1u) << 8;
}
constexpr u32 GR_FVF_TEXCOORD_COUNT(u32 fvf) {
    const u32 sets = fvf & 0xFF00u;
    u32       high = 0;
    for (u32 bit = 8; bit < 16; ++bit)
        if (sets & (1u << bit))
            high = bit - 7;
    return high;
}

namespace GrFvfDetail {
// Sums of the component sizes of every index: bits 0-3, bits 4-6, each nibble of bits 8-15.
constexpr std::array<u8, 16> LOW = [] {
    std::array<u8, 16> t{};
    constexpr u8       size[4] = {12, 4, 12, 4};
    for (u32 i = 0; i < 16; ++i)
        for (u32 b = 0; b < 4; ++b)
            if (i & (1u << b))
                t[i] = (u8)(t[i] + size[b]);
    return t;
}();
constexpr std::array<u8, 8> MID = [] {
    std::array<u8, 8> t{};
    for (u32 i = 0; i < 8; ++i)
        for (u32 b = 0; b < 3; ++b)
            if (i & (1u << b))
                t[i] = (u8)(t[i] + 12);
    return t;
}();
constexpr std::array<u8, 16> SETS = [] {
    std::array<u8, 16> t{};
    for (u32 i = 0; i < 16; ++i)
        for (u32 b = 0; b < 4; ++b)
            if (i & (1u << b))
                t[i] = (u8)(t[i] + 8);
    return t;
}();
}  // namespace GrFvfDetail

constexpr u32 GrFvfGetStride(u32 fvf) {
    using namespace GrFvfDetail;
    return LOW[fvf & 0xF] + MID[(fvf >> 4) & 0x7] + SETS[(fvf >> 8) & 0xF] + SETS[(fvf >> 12) & 0xF];
}

// GR_FVF_POSITION | GR_FVF_TEXCOORDS(texCoordCount), with GR_FVF_NORMAL when hasNormal and
// GR_FVF_GROUP when groupCount > 1. Asserts "texCoordCount <= 8".
void GrFvfCompose(int hasNormal, u32 texCoordCount, u32 groupCount, u32* outFvf, u32* outStride);
// Applies the 2-D part of transform to texture-coordinate set texCoord of vertices firstVertex ..
// firstVertex + count - 1, in place. Asserts "texCoord < GR_FVF_TEXCOORD_COUNT(destFvf)".
void GrFvfTransformTexCoords(void* vertices, u32 firstVertex, u32 fvf, u32 texCoord, u32 count,
                             const GrMatrix* transform);
// One word of the packed tangent frame: x in bits 16-23, y in 8-15, z in 0-7, -1 -> 0, +1 -> 255.
u32 GrFvfPackVector(float x, float y, float z);

// Converts count vertices from source (sourceFvf) to dest + destFirstVertex * stride (destFvf).
// With transform the group matrices (matrix 0 without a source group) move positions and
// direction vectors; dropping a group always resolves it. Asserts
// "!transform || !(destFvf & GR_FVF_GROUP)".
void ConvertFvf(void* dest, u32 destFirstVertex, u32 destFvf, const void* source, u32 sourceFvf, u32 count,
                const GrMatrix* transforms, int transform);
void GrFvfConvert(void* dest, u32 destFirstVertex, u32 destFvf, const void* source, u32 sourceFvf, u32 count,
                  const GrMatrix* transforms, int transform);
// The general route alone (for tests of the fast paths).
void GrFvfConvertGeneral(void* dest, u32 destFirstVertex, u32 destFvf, const void* source, u32 sourceFvf, u32 count,
                         const GrMatrix* transforms, int transform);

// The fast-path combinations in their fixed order (for tests).
struct GrFvfFastPathInfo {
    u32 destFvf;
    u32 sourceFvf;
    u32 transform;
};
constexpr u32 GR_FVF_FAST_PATHS = 44;
const GrFvfFastPathInfo* GrFvfGetFastPaths();
bool GrFvfHasFastPath(u32 destFvf, u32 sourceFvf, u32 transform);

void DdiFvfCalcDistances(float* out, const void* vertices, u32 fvf, u32 count, const float (*planes)[4]);
void DdiConvertFvf(void* dest, u32 destFvf, const void* source, u32 sourceFvf, u32 count, const GrMatrix* transforms);
