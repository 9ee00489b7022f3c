// The check a cloth level must pass before the simulation uses it: every edge of its triangles is
// connected, through edges, to a locked vertex (the first lockCount vertices).
#pragma once

#include "Base/Os/Types.h"

// 1 when valid. 0 when a locked vertex appears in no triangle (silently) or when an edge is not
// connected to a locked vertex (logged with its two vertices). Asserts a nonzero index count that
// is a multiple of 3, indices present and a nonzero lockCount; indices must be below vertexCount.
u32 ClothValidate(u32 vertexCount, u32 indexCount, const u16* indices, u32 lockCount);
