// Expansion of the compressed cloths of a model's geometry: vertices reordered so that the locked
// ones come first and the coarse level's next, a coarse level built by mesh reduction to half the
// triangles, the distance constraints (edges) of both levels with their rest lengths, and the
// barycentric attachment of every fine-only vertex to the coarse level.
//
//   MdlBloatCloths    count compressed cloth records -> count expanded records
//   MDL_CLOTH_*       sizes of the two record heads
//
// The records are downloaded data: a vertex or index out of range, a cloth without a locked
// vertex, an unused vertex or an edge whose ends coincide fails the expansion (0), never an
// assertion. A coarse level that is not connected to a locked vertex is dropped with its log line
// and the cloth keeps its fine level.
#pragma once

#include "Base/Os/Types.h"

#include <vector>

constexpr u32 MDL_CLOTH_PACKED_HEAD   = 31;
constexpr u32 MDL_CLOTH_EXPANDED_HEAD = 46;

// Expands count records from data (exactly bytes long) and appends them to out; 1, or 0 when a
// record does not fit or cannot be expanded.
u32 MdlBloatCloths(const u8* data, u32 bytes, u32 count, std::vector<u8>* out);
