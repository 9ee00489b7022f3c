// Platform layer, lowest level: types, assertions, the heap, the lock and path splitting.
//
//   Types.h     u8 ... u64, i8 ... i64, f32, f64
//   Err.h       ErrAssert, ASSERT
//   Mem.h       MemAlloc, MemRealloc, MemFree, MemSize, OsGetMemoryStatus
//   CritSect.h  CCritSect
//   Path.h      PathSplit, PathMake, PathGetFileName, PathGetExtension, PathIsRelative,
//               PathGetProgramPath
#pragma once

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/Path.h"
#include "Base/Os/Types.h"
