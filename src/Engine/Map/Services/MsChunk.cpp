/*
 * Reads and appends the envelopes of map data records, the stage deciding the form, since a
 * Stripped record has no length field. The readers test the bytes left through HasHeader and
 * BodyFits before they use them. To write a body of unknown size, a caller appends the envelope,
 * then the body, and passes the offset it got from MsChunkWrite to MsChunkSetLength.
 */
#include "Engine/Map/Services/MsChunk.h"

#include "Base/Os/Err.h"

#include <string.h>

// Assembled byte by byte because the field may be unaligned; the bytes 2C 01 00 00 give 300.
static u32 ReadU32(const u8* at) {
    return (u32)at[0] | ((u32)at[1] << 8) | ((u32)at[2] << 16) | ((u32)at[3] << 24);
}

static bool BodyFits(const u8* body, const u8* end, u32 length) {
    // Compared as a count of bytes left, so that a length near 2^32 cannot wrap the pointer.
    return body <= end && (size_t)(end - body) >= length;
}

static bool HasHeader(const u8* cursor, const u8* end) {
    return cursor <= end && (size_t)(end - cursor) >= MS_CHUNK_HEADER_BYTES;
}

bool MsChunkRead(u32 stage, const u8** cursor, const u8* end, u32 tag, u32* bytes) {
    ASSERT(tag < 256);
    if (stage == MAP_STAGE_STRIP) {
        ASSERT(bytes == NULL);
        if (*cursor >= end)
            return false;
        return *(*cursor)++ == tag;
    }
    const u8* at = *cursor;
    if (!HasHeader(at, end))
        return false;
    *cursor = at + MS_CHUNK_HEADER_BYTES;
    if (at[0] != tag)
        return false;
    u32 length = ReadU32(at + 1);
    // Stored before the fit check, so the length may be larger than the data left; rely on it only
    // when the result is true.
    if (bytes)
        *bytes = length;
    return BodyFits(*cursor, end, length);
}

bool MsChunkReadAny(u32 stage, const u8** cursor, const u8* end, u32* tag, u32* bytes) {
    if (stage == MAP_STAGE_STRIP) {
        if (*cursor >= end)
            return false;
        *tag = *(*cursor)++;
        return true;
    }
    const u8* at = *cursor;
    if (!HasHeader(at, end))
        return false;
    *cursor = at + MS_CHUNK_HEADER_BYTES;
    *tag = at[0];
    u32 length = ReadU32(at + 1);
    if (bytes)
        *bytes = length;
    return BodyFits(*cursor, end, length);
}

bool MsChunkSkip(u32 stage, const u8** cursor, const u8* end) {
    ASSERT(stage != MAP_STAGE_STRIP);
    const u8* at = *cursor;
    if (!HasHeader(at, end))
        return false;
    u32 length = ReadU32(at + 1);
    const u8* body = at + MS_CHUNK_HEADER_BYTES;
    if (!BodyFits(body, end, length)) {
        *cursor = end;  // a pointer past the buffer is never formed; every later read fails
        return false;
    }
    *cursor = body + length;
    return true;
}

void MsChunkWrite(u32 stage, u32 tag, u32 bytes, u32* lengthOffset, TArray<u8>* buffer) {
    ASSERT(tag < 256);
    if (stage == MAP_STAGE_STRIP) {
        buffer->Add((u8)tag);
        return;
    }
    // An offset just past the tag byte, not a pointer, because appending the body may move the
    // array's storage.
    if (lengthOffset)
        *lengthOffset = buffer->Count() + 1;
    u8* at = buffer->New(MS_CHUNK_HEADER_BYTES);
    at[0] = (u8)tag;
    at[1] = (u8)bytes;
    at[2] = (u8)(bytes >> 8);
    at[3] = (u8)(bytes >> 16);
    at[4] = (u8)(bytes >> 24);
}

void MsChunkSetLength(u32 stage, u32 lengthOffset, TArray<u8>* buffer) {
    ASSERT(stage != MAP_STAGE_STRIP);
    ASSERT(lengthOffset + 4 <= buffer->Count());
    // Everything after the field counts as body, so close a record before appending the next one.
    // With the field at 1 and 15 bytes in the buffer, the length is 15 - 1 - 4 = 10.
    u32 length = buffer->Count() - lengthOffset - 4;
    u8* at = buffer->At(lengthOffset);
    at[0] = (u8)length;
    at[1] = (u8)(length >> 8);
    at[2] = (u8)(length >> 16);
    at[3] = (u8)(length >> 24);
}
