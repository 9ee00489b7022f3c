// Model vertex formats: the format word geosets of model files carry, and the packing of decoded
// vertex streams into the graphics core's interleaved layout.
//
//   MDL_FVF_*              bits of the model vertex format word
//   MdlFvfFromFile         model format word -> graphics-core format bits
//   MdlFvfBuild            the model format and stride of an expanded geoset
//   MdlFvfPack             writes decoded streams into interleaved vertices
//   MdlFvfTexCoordsMatch   1 when two vertices' texture coordinates agree within 1/256
//
// The model word keeps position, group, normal and bit 0x8 in bits 0-3 as the graphics core
// does, but the eight texture sets sit in bits 4-11 and tangent and bitangent in bits 12-13.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 MDL_FVF_POSITION  = 0x0001;
constexpr u32 MDL_FVF_GROUP     = 0x0002;
constexpr u32 MDL_FVF_NORMAL    = 0x0004;
constexpr u32 MDL_FVF_DIFFUSE   = 0x0008;
constexpr u32 MDL_FVF_TEXCOORD0 = 0x0010;  // set i is MDL_FVF_TEXCOORD0 << i, i < 8
constexpr u32 MDL_FVF_TANGENT   = 0x1000;
constexpr u32 MDL_FVF_BITANGENT = 0x2000;

constexpr float MDL_FVF_TEXCOORD_TOLERANCE = 1.0f / 256.0f;

// Bits 0-3 stay, texture sets move from bits 4-11 to 8-15, tangent and bitangent from 12-13 to
// 4-5; other bits are dropped. The result fits 16 bits.
constexpr u32 MdlFvfFromFile(u32 modelFvf) {
    return ((modelFvf & 0xF) | ((modelFvf >> 8) & 0x30) | ((modelFvf & 0xFF0) << 4)) & 0xFFFF;
}
// The model format of an expanded geoset and the graphics-core stride of its converted format;
// the group bit is set when skinned or when groupCount > 1. Asserts "texSets <= 8".
void MdlFvfBuild(bool normals, bool tangents, bool bitangents, bool skinned, u32 texSets, u32 groupCount,
                 u32* modelFvf, u32* stride);
// Writes each present stream (null: absent) into every vertex at its offset in the graphics-core
// format grFvf: positions, normals, tangents and bitangents 3 floats a vertex, texSets[i] 2 floats
// a vertex for each set of grFvf. Groups are written run by run: the first groupCounts[0]
// vertices get group 0, the next groupCounts[1] group 1, cut at vertexCount; vertices past the
// runs keep what dest held. Asserts "destOffset + sourceSize <= destStride".
void MdlFvfPack(void* dest, u32 grFvf, u32 stride, u32 vertexCount, const float* positions, const float* normals,
                const float* const* texSets, const float* tangents, const float* bitangents, const u32* groupCounts,
                u32 groupCount);
// 1 when every texture set's U values and V values of vertices a and b differ by at most 1/256.
// Asserts "GR_FVF_TEXCOORDS(8) & grFvf".
u32 MdlFvfTexCoordsMatch(u32 grFvf, u32 stride, const void* a, const void* b);
