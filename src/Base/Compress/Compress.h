// Compressor writing the program's own compressed stream format (read by CmpDecompress): hash
// chain match search with one-step lazy evaluation, per-block Huffman codes limited to 31
// bits, and a delta method that codes against an older version of the same data.
//
//   CmpCompress   compress into a buffer of sourceBytes bytes, or store when it saves < 4 bytes
#pragma once

#include "Base/Os/Types.h"

// outputData has room for sourceBytes bytes. On return *outputBytes is sourceBytes (the output
// holds the source unchanged) or the smaller size of the stream. The delta method is used when
// old data is given, the two sizes are within a factor of 2 and the old data is at most
// 536,870,911 bytes (its index takes 4 bytes per byte). Asserts "!flags" and that the
// output overlaps neither input. One pass; at most 255 chain candidates per position.
void CmpCompress(u8* outputData, u32* outputBytes, const u8* sourceData, u32 sourceBytes,
                 const u8* oldSourceData, u32 oldSourceBytes, u32 flags);
