// Decompressor of the program's own compressed stream format (LZ77 with per-block Huffman
// codes, MSB-first bits in little-endian 32-bit words) in its two methods: plain, and delta
// against an older version of the same data.
//
//   CmpDecompress     stored copy or stream decode into a buffer of known size
//   CMP_MIN_LENGTH    shortest new-data match the compressor writes
//
// Corrupt data (bad method, invalid code table, a match outside the output or the old data,
// a stream that needs bits past its last word) logs "CmpDecompress(): corrupt data" as an
// error and returns false; it never asserts and never touches memory outside the buffers.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CMP_MIN_LENGTH = 3;

// Fills outputBytes bytes; compressedBytes == outputBytes means stored. oldSourceData is the
// old version for method 1 (null and 0 otherwise). Asserts "compressedBytes <= outputBytes",
// "oldSourceData || !oldSourceBytes" and that the output overlaps neither input. About 1 cycle per output byte.
bool CmpDecompress(u8* outputData, u32 outputBytes, const u8* compressedData, u32 compressedBytes,
                   const u8* oldSourceData, u32 oldSourceBytes);
