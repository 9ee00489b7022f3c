/*
 * Parses serialised containers into a table of chunks keyed by id, hands out their bytes under
 * locks, and writes the table back. RiffOpen fills the table with pointers into one buffer, while
 * RiffChunkWriteBegin and RiffChunkWriteEnd move a chunk to an array of its own. A running total
 * of the serialised size ties these together: opening and writing adjust it, and RiffSave sizes
 * its output by it before copying. A write must be ended before the chunk is locked for reading or
 * the container is saved.
 */
#include "Base/Rtl/Riff.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"

#include <cstring>
#include <new>

namespace {

// Field names follow the container's assertion texts.
struct CRiffChunk : THashKeyVal<u32> {
    THashLink<CRiffChunk> link;
    u32                   flags = 0;
    // Outstanding RiffChunkLock calls; a write may start only at 0.
    u32                   readLock = 0;
    const u8*             data = nullptr;  // inside the serialised buffer, or the own buffer's memory
    u32                   bytes = 0;
    TArray<u8>            buffer{256};
};

class CRiff : public CRefObject {
public:
    CRiff() : chunks(LINK_OFFSET(CRiffChunk, link)) {}
    ~CRiff() override;

    CRiffChunk* AddChunk(u32 id);

    u32                                      type = RIFF_TYPE_INVALID;
    u32                                      flags = 0;
    // 5 for the header plus 8 + size for each non-empty chunk; a chunk being written counts as
    // nothing.
    u32                                      bytes = 0;  // size of the serialised form
    // Null for a container made by RiffCreate, whose chunks hold their bytes in their own arrays.
    u8*                                      data = nullptr;
    THash<CRiffChunk, THashKeyVal<u32>>      chunks;
};

CRiff::~CRiff() {
    while (CRiffChunk* chunk = chunks.Head()) {
        chunks.Unlink(chunk);
        // The chunk was built by placement new in raw memory, so its destructor has to be called
        // by hand before that memory goes.
        chunk->~CRiffChunk();
        FREE(chunk);
    }
    if (!(flags & RIFF_OPEN_IN_PLACE))
        FREE(data);
}

CRiffChunk* CRiff::AddChunk(u32 id) {
    CRiffChunk* chunk = new (ALLOC(sizeof(CRiffChunk))) CRiffChunk;
    chunk->SetKey(id);
    chunks.Add(chunk, chunk->GetHash());
    return chunk;
}

CRiff* GetRiff(HRiff riffHandle) {
    // The cast yields null for an object of another class, so a wrong handle stops at the
    // assertion.
    CRiff* riff = dynamic_cast<CRiff*>(HandleGetObject(riffHandle, HANDLE_KEY_NONE));
    ASSERT(riff);
    return riff;
}

}  // namespace

u32 RiffGetType(u32 bytes, const void* data) {
    ASSERT(data);
    if (bytes < sizeof(RiffHdr))
        return RIFF_TYPE_INVALID;
    RiffHdr hdr;
    std::memcpy(&hdr, data, sizeof(hdr));
    if (hdr.signature != RIFF_SIGNATURE || hdr.type >= RIFF_TYPES)
        return RIFF_TYPE_INVALID;
    return hdr.type;
}

HRiff RiffOpen(u32 flags, u32 dataBytes, const void* data) {
    ASSERT(dataBytes);
    ASSERT(data);
    const RiffHdr* hdr = dataBytes >= sizeof(RiffHdr) ? (const RiffHdr*)data : nullptr;
    ASSERT(hdr);
    ASSERT(hdr->signature == RIFF_SIGNATURE);
    ASSERT(hdr->type < RIFF_TYPES);

    CRiff* riff = new CRiff;
    riff->flags = flags;
    riff->type = hdr->type;
    riff->data = (flags & RIFF_OPEN_IN_PLACE) ? (u8*)data : (u8*)MemAllocCopy(data, dataBytes, 0, __FILE__, __LINE__);
    riff->bytes = sizeof(RiffHdr);

    // Positions stay below dataBytes, so no sum here can wrap.
    const u8* base = riff->data;
    u32       pos = sizeof(RiffHdr);
    while (dataBytes - pos >= sizeof(ChunkHdr)) {
        ChunkHdr chunkHdr;
        // Packed chunk headers can lie at odd offsets, the first at 5, so the header is copied out
        // rather than read through a cast pointer.
        std::memcpy(&chunkHdr, base + pos, sizeof(chunkHdr));
        pos += sizeof(ChunkHdr);
        if (chunkHdr.bytes > dataBytes - pos)
            break;  // a truncated tail
        if (!chunkHdr.bytes) {
            LogMsgW(LOG_PERF, u"Riff: Discarding zero byte chunk %u", chunkHdr.id);
            continue;
        }
        CRiffChunk* chunk = riff->chunks.Find(chunkHdr.id);
        // A repeated id gives back the old size first: 10 bytes and then 4 under one id take the
        // total from 5 to 23, back to 5, then to 17. An empty repeat was skipped above and leaves
        // the earlier data standing.
        if (chunk)
            riff->bytes -= (u32)sizeof(ChunkHdr) + chunk->bytes;
        else
            chunk = riff->AddChunk(chunkHdr.id);
        chunk->data = base + pos;
        chunk->bytes = chunkHdr.bytes;
        riff->bytes += (u32)sizeof(ChunkHdr) + chunkHdr.bytes;
        pos += chunkHdr.bytes;
    }
    return (HRiff)HandleCreate(riff, "HRiff", HANDLE_KEY_NONE, nullptr, nullptr);
}

HRiff RiffCreate(u32 type) {
    ASSERT(type != RIFF_TYPE_INVALID && type < RIFF_TYPES);
    CRiff* riff = new CRiff;
    riff->type = type;
    riff->flags = RIFF_CREATE_WRITE;
    riff->bytes = sizeof(RiffHdr);
    return (HRiff)HandleCreate(riff, "HRiff", HANDLE_KEY_NONE, nullptr, nullptr);
}

const void* RiffChunkLock(HRiff riffHandle, u32 chunkId, u32* bytes) {
    CRiff* riff = GetRiff(riffHandle);
    ASSERT(bytes);
    CRiffChunk* chunk = riff->chunks.Find(chunkId);
    if (!chunk) {
        *bytes = 0;
        return nullptr;
    }
    ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
    *bytes = chunk->bytes;
    // No lock is taken for an empty chunk, so a caller that got null must not call
    // RiffChunkUnlock, which asserts a held lock.
    if (!chunk->bytes)
        return nullptr;
    ++chunk->readLock;
    return chunk->data;
}

void RiffChunkUnlock(HRiff riffHandle, u32 chunkId) {
    CRiff*      riff = GetRiff(riffHandle);
    CRiffChunk* chunk = riff->chunks.Find(chunkId);
    ASSERT(chunk);
    ASSERT(chunk->readLock);
    ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
    --chunk->readLock;
}

TArray<u8>* RiffChunkWriteBegin(HRiff riffHandle, u32 chunkId) {
    CRiff* riff = GetRiff(riffHandle);
    ASSERT(riff->flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND));
    CRiffChunk* chunk = riff->chunks.Find(chunkId);
    if (chunk) {
        ASSERT(!(riff->flags & RIFF_CREATE_APPEND));
        ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
        // Readers hold a bare pointer that may lead into the array cleared below.
        ASSERT(!chunk->readLock);
        if (chunk->bytes) {
            ASSERT(riff->bytes > chunk->bytes + sizeof(ChunkHdr));
            riff->bytes -= (u32)sizeof(ChunkHdr) + chunk->bytes;
        }
        // Until the write ends the chunk counts as empty, which keeps the size invariant.
        chunk->data = nullptr;
        chunk->bytes = 0;
    } else {
        chunk = riff->AddChunk(chunkId);
    }
    chunk->flags |= CHUNK_FLAG_WRITE_LOCK;
    chunk->buffer.Clear();
    return &chunk->buffer;
}

void RiffChunkWriteEnd(HRiff riffHandle, u32 chunkId) {
    CRiff*      riff = GetRiff(riffHandle);
    CRiffChunk* chunk = riff->chunks.Find(chunkId);
    ASSERT(chunk);
    ASSERT(chunk->flags & CHUNK_FLAG_WRITE_LOCK);
    ASSERT(riff->flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND));
    chunk->flags &= ~CHUNK_FLAG_WRITE_LOCK;
    chunk->bytes = chunk->buffer.Count();
    // Pointer and count are fixed now, so the caller must not grow the array after this call.
    chunk->data = chunk->buffer.Ptr();
    if (chunk->bytes) {
        // The serialised form must stay addressable by a byte array.
        ASSERT((u64)riff->bytes + sizeof(ChunkHdr) + chunk->bytes <= MAX_ALLOC);
        riff->bytes += (u32)sizeof(ChunkHdr) + chunk->bytes;
    }
}

void RiffSave(HRiff riffHandle, TArray<u8>* buffer) {
    CRiff* riff = GetRiff(riffHandle);
    ASSERT(buffer);
    const RiffHdr hdr = {RIFF_SIGNATURE, (u8)riff->type};
    buffer->Append((const u8*)&hdr, sizeof(hdr), __FILE__, __LINE__);

    const u32 space = riff->bytes - (u32)sizeof(RiffHdr);
    // The space for all chunks is claimed at once, after the header, so ptr stays valid through
    // the loop; a total of 23 leaves 18 bytes for one 10-byte chunk and its header.
    u8*       ptr = buffer->New(space, __FILE__, __LINE__);
    u8* const term = ptr + space;
    for (CRiffChunk* chunk = riff->chunks.Head(); chunk; chunk = riff->chunks.Next(chunk)) {
        ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
        if (!chunk->bytes)
            continue;
        const u8* chunkTerm = ptr + sizeof(ChunkHdr) + chunk->bytes;
        ASSERT(chunkTerm <= term);
        const ChunkHdr chunkHdr = {chunk->GetKey(), chunk->bytes};
        std::memcpy(ptr, &chunkHdr, sizeof(chunkHdr));
        std::memcpy(ptr + sizeof(ChunkHdr), chunk->data, chunk->bytes);
        ptr += sizeof(ChunkHdr) + chunk->bytes;
    }
    // Holds only if the running total matched the chunks; otherwise the output would end in
    // unfilled bytes.
    ASSERT(ptr == term);
}
