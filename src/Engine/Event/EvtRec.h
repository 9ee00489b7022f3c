// Event logs: the recorder that keeps every handled event of a context in memory and saves it
// as a file, and the reader of that file format.
//
//   EventLogHeader, EVT_LOG_MAGIC   the 8-byte file header {u32 magic "rtve", u32 build id}
//   HDR_ID_FLAG_SOURCE              bit 7 of a record's id byte: the source mark
//   EventRecorder                   Write, Clear, SaveFile, TotalBytes, SetLimit, CopyLog
//   EventLogReadHeader              checks the header and gives the stored build id
//   EventLogReadRecord              the next record of a log (outside data: never asserts)
//   EventLogParseRecord             the same without logging, telling why it stopped
//
// A record is one id byte (id in bits 0..6, the source mark in bit 7), a u16 payload size only
// for ids whose s_sizeof entry is EVENT_SIZE_VARIABLE, then the payload; records follow each
// other without alignment. All fields are little-endian.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"

constexpr u32 EVT_LOG_MAGIC        = 0x65767472;  // the bytes "rtve"
constexpr u32 HDR_ID_FLAG_SOURCE   = 0x80;
constexpr u32 EVT_REC_LIMIT        = 5242880;     // bytes of records a recording may hold
constexpr u32 EVT_REC_BLOCK_BYTES  = 8192;        // data area of an ordinary recorder block
constexpr u32 EVT_REC_BLOCK_GRANULE = 1024;       // larger blocks are multiples of this

struct EventLogHeader {
    u32 magic;    // EVT_LOG_MAGIC
    u32 buildId;  // ProductGetBuild () at recording time
};
static_assert(sizeof(EventLogHeader) == 8);

// A block of log records. Internal to the recorder.
struct EventRecBlock {
    TLink<EventRecBlock> m_link;
    u32                  m_used;      // bytes of records in m_data
    u32                  m_dataSize;  // bytes of the data area
    u8                   m_data[1];   // m_dataSize bytes (the block is allocated larger)
};

class EventRecorder {
public:
    EventRecorder();   // empty, limit EVT_REC_LIMIT
    ~EventRecorder();  // frees every block
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    // Appends one record; 1, or 0 when it would take the log past the limit: then every block
    // is freed (the recording is over and the caller drops its record path). Asserts
    // "id < arrsize(s_sizeof)", the fixed size of a fixed-size id, "id < HDR_ID_FLAG_SOURCE"
    // and, for a variable id, a payload of at most 65,535 bytes.
    int  Write(u32 id, u32 bytes, const void* payload, int source);
    void Clear();                             // frees every block; the total is 0 again
    // Creates or replaces the file (a program path, converted with PathToSys) with the header
    // (current build id) and the records. 1 only when all was written and the file closed
    // without error, else 0 (a partial file may remain). Blocks while it writes.
    int  SaveFile(const char16_t* path) const;

    u32  TotalBytes() const { return m_total; }   // bytes of records written so far
    void SetLimit(u32 limit) { m_limit = limit; }  // the byte limit of Write
    void CopyLog(TArray<u8>* out) const;           // replaces out with the bytes SaveFile writes

private:
    u32                   m_total;
    u32                   m_limit;
    TList<EventRecBlock>  m_blocks;
};

// 1 when at least 8 bytes lie between *cursor and end and the magic matches: *buildId gets the
// stored build id and *cursor moves past the header. Otherwise 0 and nothing changes.
int EventLogReadHeader(const u8** cursor, const u8* end, u32* buildId);
// The payload of the record at *cursor (id, bytes and source filled in, *cursor moved past it),
// or null when no byte is left, the record is incomplete, or its id is 48 or more (then logs
// "Event log file invalid" with severity Error); *cursor does not move on null.
const void* EventLogReadRecord(const u8** cursor, const u8* end, u32* id, u32* bytes, int* source);

constexpr u32 EVT_LOG_RECORD_OK         = 0;  // a record was read
constexpr u32 EVT_LOG_RECORD_END        = 1;  // no byte left
constexpr u32 EVT_LOG_RECORD_INCOMPLETE = 2;  // the size field or the payload runs past end
constexpr u32 EVT_LOG_RECORD_INVALID    = 3;  // an id of 48 or more
// EventLogReadRecord without the message: one of EVT_LOG_RECORD_*; only EVT_LOG_RECORD_OK
// moves *cursor and fills *payload, *id, *bytes and *source. For callers that log elsewhere.
u32 EventLogParseRecord(const u8** cursor, const u8* end, u32* id, u32* bytes, int* source, const void** payload);
