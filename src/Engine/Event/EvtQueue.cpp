/*
 * Carries event records from producing threads to one reading thread, packed back to back in heap
 * blocks. An append writes at the tail of m_pending; when the tail lacks room, a block comes from
 * m_spare or else from the heap. BeginRead moves the whole pending list into the reader, so
 * records are handled without the lock while producers fill other blocks. ReadNext hands finished
 * blocks back for reuse, and EndRead returns unread ones to the front. m_lock guards the flags and
 * the queue's three lists; blocks held by a reader belong to its thread.
 */
#include "Engine/Event/EvtQueue.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/SecureZero.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtRec.h"

#include <cstring>
#include <mutex>
#include <new>

namespace {

// Distinct from 0 and 1, the two values an explicit source is reduced to.
constexpr int QUEUE_OWN_MARK = -1;  // AppendChecked: take the queue's source mark

constexpr u32 AlignUp4(u32 value) {
    return (value + 3) & ~3u;
}

// Rounds a large record up to whole granules: 8,193 bytes give (8,193 + 1,023) / 1,024 = 9
// granules, 9,216 bytes. Either result is a multiple of 4, which the room check in AppendLocked
// relies on.
u32 BlockDataSize(u32 totalBytes) {
    if (totalBytes <= QUEUE_BLOCK_BYTES)
        return QUEUE_BLOCK_BYTES;
    return (totalBytes + QUEUE_BLOCK_GRANULE - 1) / QUEUE_BLOCK_GRANULE * QUEUE_BLOCK_GRANULE;
}

// The allocation ends dataSize bytes after the offset of m_data, so the one-element array serves
// as the start of the whole data area. Equal m_curr and m_term mean nothing is left to read.
EventQueueBlock* NewQueueBlock(u32 dataSize) {
    void* mem = ALLOC((u32)offsetof(EventQueueBlock, m_data) + dataSize);
    EventQueueBlock* block = ::new (mem) EventQueueBlock;
    block->m_curr = block->m_data;
    block->m_term = block->m_data;
    block->m_dataSize = dataSize;
    return block;
}

void FreeQueueBlock(EventQueueBlock* block) {
    block->~EventQueueBlock();
    FREE(block);
}

// There is no explicit unlink: the loop counts on the destruction of m_link taking the block off
// the list. The bytes are not wiped, so this suits spare blocks, whose records have been read.
void FreeBlocks(TList<EventQueueBlock>* list) {
    while (EventQueueBlock* block = list->Head())
        FreeQueueBlock(block);
}

// Blocks of records that were never handled: a post may carry a secret there (EventPostSecret),
// which only its handling wipes, so the written bytes are wiped before the block is freed.
void FreeUnhandledBlocks(TList<EventQueueBlock>* list) {
    while (EventQueueBlock* block = list->Head()) {
        // The range starts at m_data rather than m_curr, so records already read in a partly read
        // block are wiped too.
        OsSecureZero(block->m_data, (size_t)(block->m_term - block->m_data));
        FreeQueueBlock(block);
    }
}

// Equality is enough because writer and reader both advance by AlignUp4 of the same record size,
// so m_curr lands exactly on m_term after the last record.
bool IsFinished(const EventQueueBlock* block) {
    return block->m_curr == block->m_term;
}

}  // namespace

// ---- Reader ------------------------------------------------------------------------------------
EventQueueReader::EventQueueReader()
    : m_queue(nullptr), m_blocks(LINK_OFFSET(EventQueueBlock, m_link)), m_active(0) {}

// A reader that outlived its queue has a null m_queue and frees its blocks itself. After EndRead
// the list is already empty and the last call does nothing.
EventQueueReader::~EventQueueReader() {
    if (m_active)
        m_queue ? m_queue->EndRead(this) : FreeUnhandledBlocks(&m_blocks);
    FreeUnhandledBlocks(&m_blocks);
}

// ---- Queue -------------------------------------------------------------------------------------
EventQueue::EventQueue()
    : m_flags(0),
      m_readers(LINK_OFFSET(EventQueueReader, m_link)),
      m_pending(LINK_OFFSET(EventQueueBlock, m_link)),
      m_spare(LINK_OFFSET(EventQueueBlock, m_link)) {}

EventQueue::~EventQueue() {
    std::lock_guard<CCritSect> hold(m_lock);
    // A pass still running keeps the blocks it took and frees them itself.
    while (EventQueueReader* reader = m_readers.Head()) {
        // The null pointer tells ReadNext and EndRead to free blocks instead of recycling them
        // into a queue that is gone.
        reader->m_queue = nullptr;
        m_readers.Unlink(reader);
    }
    FreeUnhandledBlocks(&m_pending);
    FreeBlocks(&m_spare);
}

// The mark is copied into each record as it is appended, so a change leaves records already queued
// as they were.
void EventQueue::SetSourceMark(int on) {
    std::lock_guard<CCritSect> hold(m_lock);
    if (on)
        m_flags |= QUEUE_FLAG_SOURCE_MARK;
    else
        m_flags &= ~QUEUE_FLAG_SOURCE_MARK;
}

// Takes the first spare that is large enough, not the best fit. The caller holds m_lock and must
// write a record at once, because readers expect each pending block to hold one.
EventQueueBlock* EventQueue::TakeBlockLocked(u32 totalBytes) {
    EventQueueBlock* block = nullptr;
    for (EventQueueBlock* spare = m_spare.Head(); spare; spare = m_spare.Next(spare)) {
        if (spare->m_dataSize >= totalBytes) {
            block = spare;
            break;
        }
    }
    if (block) {
        ASSERT_MSG(block->m_dataSize >= totalBytes, "ptr->dataSize >= totalBytes");
        block->m_curr = block->m_data;
        block->m_term = block->m_data;
    } else {
        block = NewQueueBlock(BlockDataSize(totalBytes));
        ASSERT_MSG(block->m_dataSize >= totalBytes, "node->dataSize >= totalBytes");
    }
    // A block has a single m_link, so it can be in one list at a time. A spare is not unlinked
    // first; LinkTail is relied on to move it.
    m_pending.LinkTail(block);
    return block;
}

void EventQueue::RecycleBlock(EventQueueBlock* block) {
    std::lock_guard<CCritSect> hold(m_lock);
    m_spare.LinkTail(block);
}

// The caller holds m_lock. data and data2 are copied, so the caller's buffers are free again on
// return.
int EventQueue::AppendLocked(u16 idWithMark, u32 bytes, const void* data, u32 bytes2, const void* data2) {
    if (m_flags & QUEUE_FLAG_CLOSED)
        return 0;
    // The closed test comes first, so the quit record itself still gets in and only later appends
    // are refused. Nothing clears the flag again.
    if ((idWithMark & ~SOURCE_FLAG) == EVENT_QUIT)
        m_flags |= QUEUE_FLAG_CLOSED;

    const u32 payload = bytes + bytes2;
    const u32 total = (u32)sizeof(QueueHdr) + payload;
    EventQueueBlock* block = m_pending.Tail();
    // The unpadded size is compared, yet the padded one fits as well: the free room is a multiple
    // of 4. With 12 bytes left, a total of 9 passes and takes all 12.
    if (!block || total > (u32)(block->m_data + block->m_dataSize - block->m_term))
        block = TakeBlockLocked(total);
    ASSERT_MSG(block->m_term + total <= block->m_data + block->m_dataSize,
               "node->term + bytes <= node->data + node->dataSize");

    const QueueHdr hdr = {idWithMark, (u16)payload};
    u8* dst = block->m_term;
    memcpy(dst, &hdr, sizeof(hdr));
    dst += sizeof(hdr);
    if (bytes)
        memcpy(dst, data, bytes);
    if (bytes2)
        memcpy(dst + bytes, data2, bytes2);
    block->m_term += AlignUp4(total);
    return 1;
}

int EventQueue::Append(u16 id, u32 bytes, const void* data) {
    return AppendChecked(id, bytes, data, 0, nullptr, QUEUE_OWN_MARK);
}

int EventQueue::Append(u16 id, u32 bytes, const void* data, u32 bytes2, const void* data2) {
    return AppendChecked(id, bytes, data, bytes2, data2, QUEUE_OWN_MARK);
}

int EventQueue::Append(u16 id, u32 bytes, const void* data, u32 bytes2, const void* data2, int source) {
    return AppendChecked(id, bytes, data, bytes2, data2, source ? 1 : 0);
}

// The id must leave bit 15 free, or it would read back as a source mark. The payload sum is taken
// in 64 bits so that two large sizes cannot wrap past the limit.
int EventQueue::AppendChecked(u16 id, u32 bytes, const void* data, u32 bytes2, const void* data2, int mark) {
    ASSERT(!bytes || data);
    ASSERT(!bytes2 || data2);
    const QueueHdr hdr = {id, 0};
    ASSERT(hdr.id < SOURCE_FLAG);
    ASSERT((u64)bytes + bytes2 <= QUEUE_MAX_PAYLOAD);

    std::lock_guard<CCritSect> hold(m_lock);
    const bool marked = mark == QUEUE_OWN_MARK ? (m_flags & QUEUE_FLAG_SOURCE_MARK) != 0 : mark != 0;
    return AppendLocked((u16)(id | (marked ? SOURCE_FLAG : 0)), bytes, data, bytes2, data2);
}

// Writes the record itself rather than through AppendLocked, which accepts only two pieces. Sizes
// are summed and checked before the lock is taken.
int EventQueue::AppendPost(u32 target, u32 code, u32 count, const u32* sizes, const void* const* pieces,
                           u32 trailerBytes) {
    ASSERT(!count || (sizes && pieces));
    u64 dataBytes = 0;
    for (u32 i = 0; i < count; ++i) {
        ASSERT(!sizes[i] || pieces[i]);
        dataBytes += sizes[i];
    }
    const u64 payload = sizeof(EventPostHeader) + dataBytes;
    ASSERT(payload <= QUEUE_MAX_PAYLOAD);

    std::lock_guard<CCritSect> hold(m_lock);
    if (m_flags & QUEUE_FLAG_CLOSED)
        return 0;
    // The whole size is known up front, so the record is written once into a block that holds it.
    const u32 total = (u32)(sizeof(QueueHdr) + payload);
    EventQueueBlock* block = m_pending.Tail();
    if (!block || total > (u32)(block->m_data + block->m_dataSize - block->m_term))
        block = TakeBlockLocked(total);

    const u16 id = (u16)(EVENT_POST | ((m_flags & QUEUE_FLAG_SOURCE_MARK) ? SOURCE_FLAG : 0));
    const QueueHdr hdr = {id, (u16)payload};
    ASSERT(trailerBytes <= dataBytes);
    // The post header leaves the trailer out while the queue header includes it. Pieces of 10 and
    // 6 bytes with a trailer of 6 give a post size of 10, but 16 bytes follow the post header.
    const EventPostHeader post = {code, target, (u32)(dataBytes - trailerBytes)};
    u8* dst = block->m_term;
    memcpy(dst, &hdr, sizeof(hdr));
    memcpy(dst + sizeof(hdr), &post, sizeof(post));
    dst += sizeof(hdr) + sizeof(post);
    for (u32 i = 0; i < count; ++i) {
        if (sizes[i])
            memcpy(dst, pieces[i], sizes[i]);
        dst += sizes[i];
    }
    block->m_term += AlignUp4(total);
    return 1;
}

// One hold of the lock keeps other producers' records from landing between the logged ones. An
// incomplete or invalid record also ends the loop but leaves the result at 1, so the caller learns
// how far it got from *bytes.
int EventQueue::AppendStream(const void* data, u32* bytes) {
    ASSERT(bytes);
    ASSERT_MSG(data || !*bytes, "data");
    const u8* cursor = (const u8*)data;
    const u8* end = cursor + *bytes;
    u32 parsed = EVT_LOG_RECORD_OK;
    int result = 1;
    {
        std::lock_guard<CCritSect> hold(m_lock);
        for (;;) {
            u32 id, size;
            int source;
            const void* payload;
            const u8* next = cursor;
            parsed = EventLogParseRecord(&next, end, &id, &size, &source, &payload);
            if (parsed != EVT_LOG_RECORD_OK)
                break;
            if (!AppendLocked((u16)(id | (source ? SOURCE_FLAG : 0)), size, payload, 0, nullptr)) {
                result = 0;
                break;
            }
            // Advances only after a successful append, so a record refused by a closed queue is
            // not counted as consumed.
            cursor = next;
        }
    }
    // Logged outside the queue's lock, so that no log sink ever runs while producers wait.
    if (parsed == EVT_LOG_RECORD_INVALID)
        LogMsg(LOG_ERROR, "Event log file invalid");
    *bytes = (u32)(cursor - (const u8*)data);
    return result;
}

int EventQueue::IsClosed() {
    std::lock_guard<CCritSect> hold(m_lock);
    return (m_flags & QUEUE_FLAG_CLOSED) ? 1 : 0;
}

int EventQueue::IsEmpty() {
    std::lock_guard<CCritSect> hold(m_lock);
    return m_pending.IsEmpty() ? 1 : 0;
}

// Blocks taken by a running pass are not in m_pending and do not count; a partly read block that
// was returned counts only its rest.
u32 EventQueue::PendingBytes() {
    std::lock_guard<CCritSect> hold(m_lock);
    u32 bytes = 0;
    for (const EventQueueBlock* block = m_pending.Head(); block; block = m_pending.Next(block))
        bytes += (u32)(block->m_term - block->m_curr);
    return bytes;
}

void EventQueue::GetStats(EventQueueStats* stats) {
    ASSERT(stats);
    std::lock_guard<CCritSect> hold(m_lock);
    *stats = {};
    for (const EventQueueBlock* block = m_pending.Head(); block; block = m_pending.Next(block))
        ++stats->pendingBlocks;
    for (const EventQueueBlock* block = m_spare.Head(); block; block = m_spare.Next(block)) {
        ++stats->spareBlocks;
        stats->spareBytes += block->m_dataSize;
    }
}

// ---- Read pass ---------------------------------------------------------------------------------
void EventQueue::BeginRead(EventQueueReader* reader) {
    ASSERT(reader);
    ASSERT(!reader->m_active);
    std::lock_guard<CCritSect> hold(m_lock);
    // Spare blocks beside a backlog are memory the queue no longer needs at its current pace.
    if (!m_pending.IsEmpty() && !m_spare.IsEmpty())
        FreeBlocks(&m_spare);
    reader->m_queue = this;
    reader->m_active = 1;
    m_readers.LinkTail(reader);
    // Leaves m_pending empty, so the next append has no tail to extend and takes another block.
    // This is what lets the pass read its blocks without the lock.
    reader->m_blocks.Splice(&m_pending);
}

const void* EventQueue::ReadNext(EventQueueReader* reader, u32* id, u32* bytes, int* source) {
    ASSERT_MSG(reader && reader->m_active, "queue");
    ASSERT(id);
    ASSERT(bytes);
    for (;;) {
        EventQueueBlock* node = reader->m_blocks.Head();
        if (!node)
            return nullptr;
        ASSERT_MSG(node->m_curr, "node->curr != NULL");
        // A block is given up on the call after its last record was returned, not with that
        // record, so the payload stays in place while the caller handles it and PushBack still
        // finds the block.
        if (IsFinished(node)) {
            reader->m_blocks.Unlink(node);
            if (reader->m_queue)
                reader->m_queue->RecycleBlock(node);
            else
                FreeQueueBlock(node);
            continue;
        }
        ASSERT_MSG(node->m_term - node->m_curr >= (ptrdiff_t)sizeof(QueueHdr), "hdr");
        QueueHdr hdr;
        // Copied out before m_curr moves on; the payload itself is not copied, and the returned
        // pointer refers into the block.
        memcpy(&hdr, node->m_curr, sizeof(hdr));
        const u8* data = node->m_curr + sizeof(hdr);
        ASSERT_MSG(node->m_term - data >= (ptrdiff_t)hdr.bytes, "data");
        node->m_curr += AlignUp4((u32)sizeof(hdr) + hdr.bytes);
        *id = hdr.id & ~SOURCE_FLAG;
        *bytes = hdr.bytes;
        if (source)
            *source = (hdr.id & SOURCE_FLAG) ? 1 : 0;
        return data;
    }
}

// Works only for the latest record, before another ReadNext can drop its block. A payload of 5
// bytes steps back AlignUp4(5 + 4) = 12. The stored header must still match the arguments, which
// catches a wrong size or an altered record.
void EventQueue::PushBack(EventQueueReader* reader, u32 id, u32 bytes, int source) {
    ASSERT_MSG(reader && reader->m_active, "queue");
    EventQueueBlock* node = reader->m_blocks.Head();
    ASSERT(node);
    ASSERT_MSG((int)(bytes + sizeof(QueueHdr)) <= node->m_curr - node->m_data,
               "(int)(bytes + sizeof(QueueHdr)) <= node->curr - node->data");
    u8* start = node->m_curr - AlignUp4(bytes + (u32)sizeof(QueueHdr));
    ASSERT(start >= node->m_data);
    QueueHdr hdr;
    memcpy(&hdr, start, sizeof(hdr));
    ASSERT(hdr.id == (u16)(id | (source ? SOURCE_FLAG : 0)) && hdr.bytes == bytes);
    node->m_curr = start;
}

void EventQueue::EndRead(EventQueueReader* reader) {
    ASSERT_MSG(reader && reader->m_active, "queue");
    EventQueueBlock* node = reader->m_blocks.Head();
    // Only the head can be finished, since ReadNext moves past a block only after unlinking it.
    // RecycleBlock takes the lock itself, so this runs before the hold below.
    if (node && IsFinished(node)) {
        reader->m_blocks.Unlink(node);
        if (reader->m_queue)
            reader->m_queue->RecycleBlock(node);
        else
            FreeQueueBlock(node);
    }
    reader->m_active = 0;
    EventQueue* queue = reader->m_queue;
    if (!queue) {
        // With the queue gone there is nowhere to return unread records, so they are wiped and
        // freed.
        FreeUnhandledBlocks(&reader->m_blocks);
        return;
    }
    std::lock_guard<CCritSect> hold(queue->m_lock);
    // Whatever the pass left unread goes ahead of what arrived meanwhile, keeping the order.
    if (!reader->m_blocks.IsEmpty())
        queue->m_pending.Splice(&reader->m_blocks, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
    queue->m_readers.Unlink(reader);
    reader->m_queue = nullptr;
}
