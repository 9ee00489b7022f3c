// Terrain height codec: the Stripped height record, decoded into f32 heights in chunk order.
//
//   TrnHeightDecode        the whole record (every chunk) into a byte array
//   TrnHeightDecodeChunk   one chunk's header, code table and 64 blocks
//   TrnHeightDecodeBlock   one block of 4 x 4 coefficients into 4 x 4 heights
//
// The record is one most-significant-bit-first stream (TrnBitStore.h). Each chunk starts on a
// byte boundary: a DC base and width, an escape base and width, its own canonical Huffman code
// (TrnHuffman.h, 1024 symbols, lengths up to 18) and 64 blocks in row order. A block holds its
// DC coefficient as a fixed-width offset and 15 Huffman-coded coefficients (symbol - 512, or
// symbol 1023 followed by an escape offset); an exact integer transform (a two-level Haar step
// on the columns and on the rows) turns them into heights. Damaged data fails the decode; the
// decoder never reads outside the bytes it is given.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Map/Terrain/TrnBitStore.h"
#include "Engine/Map/Terrain/TrnGrid.h"
#include "Engine/Map/Terrain/TrnHuffman.h"

constexpr u32 TRN_HEIGHT_SYMBOLS     = 1024;
constexpr u32 TRN_HEIGHT_MAX_LENGTH  = 18;
constexpr u32 TRN_HEIGHT_ESCAPE      = 1023;  // symbol followed by an escape offset
constexpr i32 TRN_HEIGHT_SYMBOL_BIAS = 512;   // any other symbol s is the coefficient s - 512
constexpr u32 TRN_HEIGHT_CHUNK_BYTES = CHUNK_SIZE * CHUNK_SIZE * 4;

// A chunk's header: C0 = b0 + a w0-bit offset; an escaped coefficient is b1 + a w1-bit offset.
struct TrnHeightChunkHeader {
    i32 b0;
    u32 w0;  // 1 to 16
    i32 b1;
    u32 w1;  // 1 to 16
};

// Decodes the height record at *cursor (up to end) for a terrain of dims tiles (multiples of
// 32): output grows by dims.x * dims.y * 4 bytes of little-endian f32 heights in chunk order,
// and *cursor moves past the bytes the stream used. False for damaged or short data (output
// and cursor are then as they were).
bool TrnHeightDecode(const TrnDims& dims, const u8** cursor, const u8* end, TArray<u8>* output);

// Decodes one chunk at the reader (on a byte boundary) into out: 32 rows of 32 f32, 128 bytes
// a row, any alignment. The reader is on the next byte boundary afterwards.
bool TrnHeightDecodeChunk(TrnBitReader* reader, u8* out);

// Decodes one block with the chunk's header and code into out: 4 rows of 4 f32 at rowBytes
// from each other. False when the stream runs out before the block or a coefficient.
bool TrnHeightDecodeBlock(TrnBitReader* reader, const TrnHuffmanDecoder& decoder, const TrnHeightChunkHeader& header,
                          u8* out, u32 rowBytes);
