// Stored archive streams: the data itself, or its compressed form followed by a trailer of
// records {u16 size (header included), u16 type, payload}. Type 0x8001 (size 8) carries the
// uncompressed size; bit 15 of a type means the reader must understand it.
//
//   STREAM_TRAILER_*        record layout constants and the size cap
//   StreamTrailerWrite      the 8-byte trailer the writer appends
//   StreamTrailerExamine    how the stored bytes of a stream are to be read
//   StreamTrailerDecode     decompresses the payload of a compressed stream
//
// The stored bytes come from the disk: every check rejects, none asserts.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 STREAM_TRAILER_HEADER_BYTES = 4;
constexpr u32 STREAM_TRAILER_SIZE_BYTES   = 8;        // the one record the writer appends
constexpr u32 STREAM_TRAILER_TYPE_SIZE    = 0x8001;   // payload: u32 uncompressed size
constexpr u32 STREAM_TRAILER_TYPE_MUST    = 0x8000;   // a reader that does not know the type must reject the stream
constexpr u32 STREAM_TRAILER_MAX_BYTES    = 1u << 30;  // uncompressed sizes above this are taken as damage

constexpr u32 STREAM_FORM_CORRUPT    = 0;  // the trailer is malformed or names an impossible size
constexpr u32 STREAM_FORM_PLAIN      = 1;  // the payload is the data itself
constexpr u32 STREAM_FORM_COMPRESSED = 2;  // the payload decompresses to *uncompressedBytes

void StreamTrailerWrite(u8* dst, u32 uncompressedBytes);  // writes STREAM_TRAILER_SIZE_BYTES bytes

// Looks at the stored bytes of a stream with a trailer of trailerBytes at their end. The payload
// is the first *payloadBytes bytes. A trailer longer than the stored bytes, a record shorter
// than its header or running past the trailer's end, a size record of another length, an
// unknown must-understand type, an uncompressed size above STREAM_TRAILER_MAX_BYTES or one
// smaller than the payload are STREAM_FORM_CORRUPT. Without a size record the payload is plain.
u32 StreamTrailerExamine(const u8* stored, u32 storedBytes, u32 trailerBytes, u32* payloadBytes,
                         u32* uncompressedBytes);

// Decompresses payloadBytes (at most outBytes) into exactly outBytes bytes; false when the
// payload is corrupt. Cost: about one cycle per output byte.
bool StreamTrailerDecode(u8* out, u32 outBytes, const u8* payload, u32 payloadBytes);
