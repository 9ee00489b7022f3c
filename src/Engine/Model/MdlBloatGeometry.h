// Expansion of the compressed geometry chunk (3000) into the expanded geometry chunk (4000): the
// sections copied or expanded in the loader's order with their counts written into the expanded
// header, geosets decoded (packed normals, run-coded texture coordinates) and given their reduced
// detail levels, cloths expanded with their coarse level.
//
//   MdlBloatGeometry     3000 bytes -> 4000 bytes
//   MdlBloatGeoset       one compressed geoset -> its expanded record
//   ModelUnpackNormal    one packed normal, tangent or bitangent
//
// The chunk is downloaded data: every count, index and run is checked before use, and anything
// that does not fit fails the chunk (the caller reports it), never an assertion.
#pragma once

#include "Base/Os/Types.h"

#include <vector>

constexpr u32 MDL_GEOSET_MAX_INDICES = 65535;  // a reduced level holds fewer indices than this

// 1 with *out the expanded chunk (left empty for a chunk of at most 4 bytes), or 0 when the chunk
// does not expand. *classFlags receives the geometry class flags (offset 36) as soon as the
// header is read, for the failure report.
u32 MdlBloatGeometry(const u8* data, u32 bytes, std::vector<u8>* out, u32* classFlags);

// The compressed geoset at *at (at most *left bytes) appended to out in its expanded form, the
// detail levels reduced by the two amounts (0: none); skinned is bit 0 of the section flags.
// Advances at and left; 0 when the geoset does not fit or breaks a limit.
u32 MdlBloatGeoset(const u8** at, u32* left, const float reduce[2], bool skinned, std::vector<u8>* out);

// From the word pair (a, b): x = a·2/65535 - 1, y = (b & 0x7FFF)·2/32767 - 1, z = sqrt(1 - min(1,
// x² + y²)), negative when bit 15 of b is set.
void ModelUnpackNormal(u16 a, u16 b, float out[3]);
