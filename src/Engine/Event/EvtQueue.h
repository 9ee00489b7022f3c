// Event byte queue: the thread-safe queue through which every producer hands event records to
// an event context. Many threads append; one thread reads, in passes, without holding the lock
// while it handles what it read.
//
//   QueueHdr, SOURCE_FLAG    the 4-byte record header {u16 id, u16 bytes}; bit 15 of id is the source mark
//   EventQueue::Append       one record (one or two payload pieces), with the queue's or the caller's source mark
//   EventQueue::AppendPost   one EVENT_POST record gathered from several pieces
//   EventQueue::AppendStream event-log records copied in with their logged source marks
//   EventQueue::IsEmpty, PendingBytes, GetStats
//   EventQueue::BeginRead, ReadNext, PushBack, EndRead    a read pass through an EventQueueReader
//
// Records are 4-byte aligned in blocks of 8,192 data bytes (larger records get a block of their
// own size raised to a multiple of 1,024); a record never spans two blocks, so payloads are
// handed out in place. Emptied blocks are kept on a spare list for reuse. Appending EVENT_QUIT
// closes the queue: every later append fails, the records already queued are still read.
// A payload is at most QUEUE_MAX_PAYLOAD bytes; callers keep below it (larger asserts).
#pragma once

#include "Base/Os/CritSect.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/List.h"

struct QueueHdr {
    u16 id;     // event id, | SOURCE_FLAG for a record with the source mark
    u16 bytes;  // payload bytes following the header
};
static_assert(sizeof(QueueHdr) == 4);

constexpr u16 SOURCE_FLAG              = 0x8000;
constexpr u32 QUEUE_MAX_PAYLOAD        = 0xFFFF;
constexpr u32 QUEUE_BLOCK_BYTES        = 8192;  // data area of an ordinary block
constexpr u32 QUEUE_BLOCK_GRANULE      = 1024;  // larger blocks are multiples of this
constexpr u32 QUEUE_FLAG_CLOSED        = 1;
constexpr u32 QUEUE_FLAG_SOURCE_MARK   = 2;

// A block of records: header, then the data area. Internal to the queue and its readers.
struct EventQueueBlock {
    TLink<EventQueueBlock> m_link;
    u8*                    m_curr;      // read position
    u8*                    m_term;      // write position
    u32                    m_dataSize;  // bytes of the data area
    alignas(8) u8          m_data[1];   // m_dataSize bytes (the block is allocated larger)
};

class EventQueue;

struct EventQueueStats {   // block counts for diagnostics and tests
    u32 pendingBlocks;
    u32 spareBlocks;
    u32 spareBytes;        // data bytes of the spare blocks
};

// One read pass (a local object of the reading thread). When the queue is destroyed during a
// pass, the reader keeps the blocks it took and frees them as they finish.
class EventQueueReader {
public:
    EventQueueReader();
    ~EventQueueReader();  // ends a pass still running (EndRead)
    EventQueueReader(const EventQueueReader&) = delete;
    EventQueueReader& operator=(const EventQueueReader&) = delete;

private:
    friend class EventQueue;
    EventQueue*             m_queue;   // the queue read in this pass, else null
    TLink<EventQueueReader> m_link;    // in the queue's reader list
    TList<EventQueueBlock>  m_blocks;  // blocks taken by this pass, oldest first
    int                     m_active;  // between BeginRead and EndRead
};

class EventQueue {
public:
    EventQueue();   // empty and open, without source mark
    ~EventQueue();  // frees every block; readers still in a pass free theirs as they finish
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    void SetSourceMark(int on);  // the plain appends mark their records when on

    // 1 when appended, 0 when the queue is closed (nothing changes). The payload is data
    // followed by data2. Asserts "!bytes || data", "!bytes2 || data2", "hdr.id < SOURCE_FLAG"
    // and a payload of at most QUEUE_MAX_PAYLOAD bytes. Any thread.
    int Append(u16 id, u32 bytes, const void* data);                                       // the queue's source mark
    int Append(u16 id, u32 bytes, const void* data, u32 bytes2, const void* data2);        // the queue's source mark
    int Append(u16 id, u32 bytes, const void* data, u32 bytes2, const void* data2, int source);  // the caller's mark
    // One EVENT_POST record {code, target, total bytes of the pieces} + the pieces in order, with
    // the queue's source mark; 1, or 0 when closed. Asserts a null sizes or pieces when count > 0.
    // The last trailerBytes of the pieces follow the data without being counted in its size
    // (EventPostSecret's secret range).
    int AppendPost(u32 target, u32 code, u32 count, const u32* sizes, const void* const* pieces,
                   u32 trailerBytes = 0);
    // Appends every complete event-log record at the start of data (*bytes available) with its
    // logged id, size and source mark, in one hold of the lock; *bytes receives the bytes
    // consumed. Stops at an incomplete or invalid record (an id of 48 or more logs "Event log
    // file invalid"). 1, or 0 when the queue was or became closed before all were appended.
    int AppendStream(const void* data, u32* bytes);

    int IsEmpty();        // 1 when no block is pending (a pass in progress holds its own blocks)
    int IsClosed();       // 1 once an EVENT_QUIT record was appended
    u32 PendingBytes();   // unread bytes (headers, payloads and padding) of the pending blocks
    void GetStats(EventQueueStats* stats);  // walks both block lists under the lock

    // A pass takes every pending block; records appended during the pass wait for the next one.
    // Only one pass at a time per queue.
    void        BeginRead(EventQueueReader* reader);
    // The next record's payload (in place, valid until EndRead), or null at the end of the pass.
    const void* ReadNext(EventQueueReader* reader, u32* id, u32* bytes, int* source);
    // Puts the record just read back: it is the first record of the next pass.
    void        PushBack(EventQueueReader* reader, u32 id, u32 bytes, int source);
    // Returns the unread blocks to the front of the queue, ahead of records appended meanwhile.
    void        EndRead(EventQueueReader* reader);

private:
    friend class EventQueueReader;
    EventQueueBlock* TakeBlockLocked(u32 totalBytes);  // a spare or new block, linked at the pending tail
    void             RecycleBlock(EventQueueBlock* block);  // to the spare list (takes the lock)
    int              AppendLocked(u16 idWithMark, u32 bytes, const void* data, u32 bytes2, const void* data2);
    int              AppendChecked(u16 id, u32 bytes, const void* data, u32 bytes2, const void* data2, int mark);

    u32                     m_flags;
    TList<EventQueueReader> m_readers;
    TList<EventQueueBlock>  m_pending;
    TList<EventQueueBlock>  m_spare;
    CCritSect               m_lock;
};
