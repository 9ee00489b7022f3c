// Chunked containers: a 5-byte header naming the container's type ("fffq" and a type byte), then
// a flat sequence of chunks {u32 id, u32 bytes, data}, all little-endian and packed.
//
//   RiffGetType            the type of a serialised container, 0 when the bytes are not one
//   RiffOpen, RiffCreate   open a serialised container, or make an empty one to write
//   RiffChunkLock/Unlock   a chunk's bytes under a read lock
//   RiffChunkWriteBegin/End   replace or add a chunk through its own byte array
//   RiffSave               append the serialised container to a byte array
//
// The container travels as an HRiff handle (type name "HRiff", access key 0) and is released
// with HandleClose. Chunks keep the order in which their ids were first added, and saving writes
// them in that order, leaving out empty ones. A handle is used by one thread at a time.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"

HANDLE_DECLARE(HRiff);

constexpr u32 RIFF_SIGNATURE = 0x71666666;  // the bytes "fffq"
constexpr u32 RIFF_TYPE_INVALID = 0;
constexpr u32 RIFF_TYPES = 9;               // valid types are 1 to 8

// RiffOpen flags.
constexpr u32 RIFF_OPEN_IN_PLACE = 1;  // use the caller's buffer, alive until the handle closes
constexpr u32 RIFF_CREATE_WRITE = 2;   // chunks may be replaced and added
constexpr u32 RIFF_CREATE_APPEND = 4;  // new chunks may be added, none replaced

constexpr u32 CHUNK_FLAG_WRITE_LOCK = 1;

#pragma pack(push, 1)
struct RiffHdr {
    u32 signature;
    u8  type;
};
struct ChunkHdr {
    u32 id;
    u32 bytes;
};
#pragma pack(pop)
static_assert(sizeof(RiffHdr) == 5 && offsetof(RiffHdr, type) == 4);
static_assert(sizeof(ChunkHdr) == 8 && offsetof(ChunkHdr, bytes) == 4);

// The type when bytes ≥ 5, the signature matches and the type byte is below RIFF_TYPES, else 0.
// Call it on every buffer of outside origin before RiffOpen. Asserts "data" even for 0 bytes.
u32 RiffGetType(u32 bytes, const void* data);
// Opens a serialised container (a private copy of data unless RIFF_OPEN_IN_PLACE). A chunk that
// runs past the end ends the walk silently; zero-byte chunks are skipped with a log message; a
// repeated id replaces the earlier chunk's data in place. Asserts "dataBytes", "data", "hdr",
// "hdr->signature == RIFF_SIGNATURE" and "hdr->type < RIFF_TYPES". Cost: one pass over the chunks.
HRiff RiffOpen(u32 flags, u32 dataBytes, const void* data);
// An empty container for writing. Asserts "type != RIFF_TYPE_INVALID && type < RIFF_TYPES".
HRiff RiffCreate(u32 type);
// A chunk's data and size under a read lock; null and *bytes = 0 (no lock) when the chunk is
// absent or empty. Asserts "riff", "bytes" and "!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)".
const void* RiffChunkLock(HRiff riffHandle, u32 chunkId, u32* bytes);
// Releases one read lock. Asserts "riff", "chunk", "chunk->readLock" and the write lock is off.
void RiffChunkUnlock(HRiff riffHandle, u32 chunkId);
// The chunk's own byte array, emptied, for the caller to fill; the chunk is write-locked until
// RiffChunkWriteEnd. Needs RIFF_CREATE_WRITE (replace or add) or RIFF_CREATE_APPEND (add only).
TArray<u8>* RiffChunkWriteBegin(HRiff riffHandle, u32 chunkId);
// Makes the filled array the chunk's data; a chunk written empty is neither saved nor lockable.
void RiffChunkWriteEnd(HRiff riffHandle, u32 chunkId);
// Appends the serialised container to buffer. Asserts "riff", "buffer" and no chunk write-locked.
void RiffSave(HRiff riffHandle, TArray<u8>* buffer);
