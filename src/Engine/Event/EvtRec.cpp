/*
 * Keeps event records in memory as one packed byte stream spread over a list of heap blocks, and
 * parses the same format back. Write appends to the last block, while CopyLog and SaveFile put the
 * header in front and walk the blocks from head to tail, which keeps recording order. The readers
 * share no state with the recorder: the caller owns a cursor, passes it to EventLogReadHeader
 * first and then to a record reader until it stops. Both sides take payload sizes from s_sizeof,
 * so a log must be read with the sizes it was written with.
 */
#include "Engine/Event/EvtRec.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Engine/Event/EvtIds.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace {

EventRecBlock* NewRecBlock(u32 dataSize) {
    void* mem = ALLOC((u32)offsetof(EventRecBlock, m_data) + dataSize);
    EventRecBlock* block = ::new (mem) EventRecBlock;
    block->m_used = 0;
    block->m_dataSize = dataSize;
    return block;
}

// Clear depends on the destructor taking the block off its list, because it asks for the head
// again after each call.
void FreeRecBlock(EventRecBlock* block) {
    block->~EventRecBlock();
    FREE(block);
}

// Writes all bytes, resuming after partial writes and interrupted calls.
bool WriteAll(int fd, const void* data, size_t bytes) {
    const u8* ptr = (const u8*)data;
    while (bytes) {
        ssize_t written = ::write(fd, ptr, bytes);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Without progress the loop would never end, so a zero-byte write counts as failure.
        if (written == 0)
            return false;
        ptr += written;
        bytes -= (size_t)written;
    }
    return true;
}

}  // namespace

EventRecorder::EventRecorder() : m_total(0), m_limit(EVT_REC_LIMIT), m_blocks(LINK_OFFSET(EventRecBlock, m_link)) {}

EventRecorder::~EventRecorder() {
    Clear();
}

// m_limit stays as set, so a later Write starts a new log under the same limit.
void EventRecorder::Clear() {
    while (EventRecBlock* block = m_blocks.Head())
        FreeRecBlock(block);
    m_total = 0;
}

int EventRecorder::Write(u32 id, u32 bytes, const void* payload, int source) {
    ASSERT_MSG(id < ARRAY_COUNT(s_sizeof), "id < arrsize(s_sizeof)");
    ASSERT(s_sizeof[id] == (unsigned)-1 || s_sizeof[id] == bytes);
    ASSERT(id < HDR_ID_FLAG_SOURCE);
    ASSERT(!bytes || payload);
    const bool variable = s_sizeof[id] == EVENT_SIZE_VARIABLE;
    ASSERT(!variable || bytes <= 0xFFFF);

    // One id byte, plus two size bytes for a variable id: a variable payload of 300 bytes takes
    // 303.
    const u32 size = bytes + 1 + (variable ? 2 : 0);
    // The sum is taken in 64 bits so that it cannot wrap; a record that lands exactly on the limit
    // still fits.
    if ((u64)m_total + size > m_limit) {
        // The recording is over for good: a log cut short would not replay the run it claims to.
        Clear();
        return 0;
    }

    EventRecBlock* block = m_blocks.Tail();
    // A record is never split across blocks. With 8000 of 8192 bytes used, a 303-byte record opens
    // a new block and the remaining 192 bytes stay unused.
    if (!block || block->m_used + size > block->m_dataSize) {
        // An oversized record gets a block rounded up to the granule: 9000 bytes give 9216.
        const u32 dataSize = size <= EVT_REC_BLOCK_BYTES
                                 ? EVT_REC_BLOCK_BYTES
                                 : (size + EVT_REC_BLOCK_GRANULE - 1) / EVT_REC_BLOCK_GRANULE * EVT_REC_BLOCK_GRANULE;
        block = NewRecBlock(dataSize);
        m_blocks.LinkTail(block);
    }

    u8* dst = block->m_data + block->m_used;
    *dst++ = (u8)(id | (source ? HDR_ID_FLAG_SOURCE : 0));
    if (variable) {
        *dst++ = (u8)bytes;
        *dst++ = (u8)(bytes >> 8);
    }
    if (bytes)
        memcpy(dst, payload, bytes);
    block->m_used += size;
    m_total += size;
    return 1;
}

void EventRecorder::CopyLog(TArray<u8>* out) const {
    ASSERT(out);
    const EventLogHeader header = {EVT_LOG_MAGIC, ProductGetBuild()};
    out->Clear();
    out->Resize(sizeof(header) + m_total, 0);
    out->Append((const u8*)&header, sizeof(header));
    for (const EventRecBlock* block = m_blocks.Head(); block; block = m_blocks.Next(block))
        out->Append(block->m_data, block->m_used);
}

int EventRecorder::SaveFile(const char16_t* path) const {
    ASSERT(path);
    char sysPath[PATH_SYS_BYTES];
    if (!PathToSys(sysPath, path, sizeof(sysPath)))
        return 0;
    int fd;
    do
        fd = ::open(sysPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return 0;

    const EventLogHeader header = {EVT_LOG_MAGIC, ProductGetBuild()};
    bool ok = WriteAll(fd, &header, sizeof(header));
    // A failed write stops the loop but still reaches the close below, so the descriptor is
    // released.
    for (const EventRecBlock* block = m_blocks.Head(); ok && block; block = m_blocks.Next(block))
        ok = WriteAll(fd, block->m_data, block->m_used);
    // A failed close can mean the data never reached the disk, so it fails the save as well.
    if (::close(fd) != 0)
        ok = false;
    return ok ? 1 : 0;
}

int EventLogReadHeader(const u8** cursor, const u8* end, u32* buildId) {
    ASSERT(cursor && buildId);
    const u8* ptr = *cursor;
    // The order check comes before the subtraction, whose cast would turn a negative distance into
    // a huge size.
    if (!ptr || end < ptr || (size_t)(end - ptr) < sizeof(EventLogHeader))
        return 0;
    EventLogHeader header;
    // Copied out because the log bytes may have no particular alignment.
    memcpy(&header, ptr, sizeof(header));
    if (header.magic != EVT_LOG_MAGIC)
        return 0;
    *buildId = header.buildId;
    *cursor = ptr + sizeof(header);
    return 1;
}

u32 EventLogParseRecord(const u8** cursor, const u8* end, u32* id, u32* bytes, int* source, const void** payload) {
    ASSERT(cursor && id && bytes && source && payload);
    const u8* ptr = *cursor;
    if (!ptr || ptr >= end)
        return EVT_LOG_RECORD_END;
    const u8 idByte = *ptr++;
    // An id byte of 0x85 gives id 5 with the source mark set.
    const u32 recId = idByte & ~HDR_ID_FLAG_SOURCE;
    // Must precede the s_sizeof lookup, since the id comes from the log and could index past the
    // table.
    if (recId >= EVENT_RECORD_IDS)
        return EVT_LOG_RECORD_INVALID;
    u32 size = s_sizeof[recId];
    if (size == EVENT_SIZE_VARIABLE) {
        if (end - ptr < 2)
            return EVT_LOG_RECORD_INCOMPLETE;
        size = (u32)ptr[0] | ((u32)ptr[1] << 8);
        ptr += 2;
    }
    // The outputs and the cursor are set only after this last check, so a caller can retry an
    // incomplete record from the same position.
    if ((size_t)(end - ptr) < size)
        return EVT_LOG_RECORD_INCOMPLETE;
    *id = recId;
    *bytes = size;
    *source = (idByte & HDR_ID_FLAG_SOURCE) ? 1 : 0;
    *payload = ptr;
    *cursor = ptr + size;
    return EVT_LOG_RECORD_OK;
}

const void* EventLogReadRecord(const u8** cursor, const u8* end, u32* id, u32* bytes, int* source) {
    const void* payload = nullptr;
    const u32 result = EventLogParseRecord(cursor, end, id, bytes, source, &payload);
    if (result == EVT_LOG_RECORD_INVALID)
        LogMsg(LOG_ERROR, "Event log file invalid");
    // A record without payload still returns a non-null pointer, just past its id or size bytes,
    // so null always means that no record was read.
    return result == EVT_LOG_RECORD_OK ? payload : nullptr;
}
