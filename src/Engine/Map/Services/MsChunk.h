// Map data records: the tagged record envelope in which every map layer stores its data.
//
//   MAP_STAGE_RAW, MAP_STAGE_STRIP, MAP_STAGE_BLOAT   the three stages of a layer's data
//   MS_CHUNK_TAG_END                                  the tag of the record that ends a layer
//   MsChunkRead, MsChunkReadAny, MsChunkSkip          read the envelope at a cursor
//   MsChunkWrite, MsChunkSetLength                    append an envelope, close its length
//
// Raw and Bloated records are {u8 tag, u32 body length, body}; Stripped records are {u8 tag,
// body} with a body whose length only the layer's format knows. All values are little-endian
// and unaligned. A reader works on a cursor (next unread byte) and an end pointer (one past the
// last byte); a writer appends to a byte array the caller owns.
//
// Where the cursor stands after a failed read is part of the contract: an optional record is
// read by saving the cursor, calling MsChunkRead and putting the saved cursor back when it
// fails. Short or damaged data never asserts; every read returns false. The assertions guard
// the callers' own arguments (a tag of 256 or more, a stage an operation does not have).
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

constexpr u32 MAP_STAGE_RAW   = 0;
constexpr u32 MAP_STAGE_STRIP = 1;
constexpr u32 MAP_STAGE_BLOAT = 2;

constexpr u32 MS_CHUNK_TAG_END = 255;

constexpr u32 MS_CHUNK_HEADER_BYTES = 5;  // Raw and Bloated: tag and u32 length

// Reads the envelope of a record that must carry tag (< 256). Raw, Bloated: fewer than 5 bytes
// left gives false with the cursor unchanged; otherwise the cursor moves past the envelope,
// a different tag gives false, else bytes (optional) receives the body length and the result is
// whether the body lies within the buffer. Stripped: bytes must be null; no byte left gives
// false with the cursor unchanged, otherwise the cursor moves past the tag byte and the result
// is whether it equals tag. The body is never consumed.
bool MsChunkRead(u32 stage, const u8** cursor, const u8* end, u32 tag, u32* bytes);

// MsChunkRead without the tag comparison: the tag byte goes to *tag. Stripped: bytes is left
// alone and the result is whether a byte was there.
bool MsChunkReadAny(u32 stage, const u8** cursor, const u8* end, u32* tag, u32* bytes);

// Raw and Bloated only: moves the cursor past the envelope and the body; false with the cursor
// unchanged when fewer than 5 bytes are left, false when the body runs past the end (the
// cursor is then meaningless).
bool MsChunkSkip(u32 stage, const u8** cursor, const u8* end);

// Appends an envelope for tag (< 256). Raw, Bloated: lengthOffset (optional) receives the
// buffer's count plus 1 taken before the append, then the tag and the u32 bytes (5 bytes).
// Stripped: the tag byte alone; bytes and lengthOffset are ignored.
void MsChunkWrite(u32 stage, u32 tag, u32 bytes, u32* lengthOffset, TArray<u8>* buffer);

// Raw and Bloated only: stores in the length field at lengthOffset the bytes the buffer holds
// after that field (count - lengthOffset - 4).
void MsChunkSetLength(u32 stage, u32 lengthOffset, TArray<u8>* buffer);
