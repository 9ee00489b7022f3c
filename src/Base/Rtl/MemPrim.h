// Memory primitives: copy, fill and compare raw bytes, and the allocation entry of the
// program's general objects.
//
//   MemMove            copy bytes; the ranges may overlap
//   MemSet, MemZero    fill bytes
//   MemCmp             compare bytes as unsigned values: -1, 0 or 1
//   MemCopy32          copy 32-bit words forward; the ranges may not overlap
//   MemAllocUntagged   heap block for a general object (tagged with this module)
//   MemFreeUntagged    release such a block
//
// Pointers may be null when the byte or word count is 0.
#pragma once

#include "Base/Os/Types.h"

void  MemMove(void* dst, const void* src, u32 bytes);
void  MemSet(void* dst, u8 value, u32 bytes);
void  MemZero(void* dst, u32 bytes);
int   MemCmp(const void* a, const void* b, u32 bytes);          // sign of the first differing byte of a against b; 0 for bytes 0
void  MemCopy32(void* dst, const void* src, u32 count);         // count words of 4 bytes; asserts that the ranges are apart
void* MemAllocUntagged(u32 bytes);                              // MemAlloc without flags; never null
void  MemFreeUntagged(void* block);                             // MemFree; null is ignored
