// Handles: opaque pointer-sized values that name records of one process-wide table, through
// which modules hand objects to each other; and the reference-counted base of those objects.
//
//   CRefObject          base of every object behind a handle: atomic AddRef / Release
//   HandleRec           one record per handle; the handle value is the record's address
//   HandleKey           builds a four-character access key ("file" -> 0x66696C65)
//   HANDLE_DECLARE      declares a distinct opaque handle type (HFile, HArchive, ...)
//   HandleCreate, HandleDuplicate, HandleClose, HandleCloseSafe, HandleGetObject,
//   HandleGetObjectAs   the table's operations
//   HandleGetStats      records in use and chunks held (diagnostics and tests)
//
// Records come from chunks of 256. A closed record goes on one free list while new handles are
// taken from the other, so a stale handle keeps naming a cleared record for a while and a lookup
// through it asserts "rec->object" instead of reaching another object. Chunks stay allocated for
// the life of the process (at the peak count), so a stale handle never reads freed memory.
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/List.h"

#include <atomic>
#include <cstddef>

class CRefObject {
public:
    CRefObject() = default;
    CRefObject(const CRefObject&) = delete;
    CRefObject& operator=(const CRefObject&) = delete;
    virtual ~CRefObject();  // asserts "!m_refCount"

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference and destroys the object with the last; returns the references left.
    // Releasing an object without references asserts "prevCount".
    i32  Release();
    i32  RefCount() const { return m_refCount.load(std::memory_order_relaxed); }  // a snapshot

    // Objects live on the program's heap, tagged with the file and line of the new-expression.
    static void* operator new(size_t bytes, const char* file = __builtin_FILE(), u32 line = __builtin_LINE());
    static void  operator delete(void* block) { MemFree(block); }
    static void  operator delete(void* block, const char*, u32) { MemFree(block); }

private:
    std::atomic<i32> m_refCount{0};
};

struct HandleRec;
using HandleCloseProc = void (*)(HandleRec* rec);                     // after the record is cleared
using HandleDupProc   = void (*)(HandleRec* oldRec, HandleRec* newRec);  // after the new record is filled

struct HandleRec {
    CRefObject* object;  // null while the record is free
    union {
        const char* typeName;  // "HFile", "HArchive", ...
        HandleRec*  nextFree;  // while the record is free
    };
    u32             accessKey;  // 0: lookups compare no key; 0xFFFFFFFF while free
    HandleCloseProc closeProc;
    HandleDupProc   dupProc;
};

constexpr u32 HANDLE_CHUNK_RECORDS = 256;
constexpr u32 HANDLE_KEY_NONE      = 0;
constexpr u32 HANDLE_KEY_FREE      = 0xFFFFFFFF;

struct HandleChunk {
    HandleRec          rec[HANDLE_CHUNK_RECORDS];
    TLink<HandleChunk> link;
};

// The value of a multi-character constant: the first character in the highest byte, so
// HandleKey("file") == 0x66696C65 and HandleKey("cmd") == 0x00636D64.
template <size_t N>
constexpr u32 HandleKey(const char (&tag)[N]) {
    static_assert(N >= 2 && N <= 5, "an access key has one to four characters");
    u32 key = 0;
    for (size_t i = 0; i + 1 < N; ++i)
        key = (key << 8) | (u8)tag[i];
    return key;
}

// A distinct handle type per kind of object, so that an HFile cannot be passed for an HSound.
#define HANDLE_DECLARE(Name) typedef struct Name##_Handle* Name

// Any handle type converts to const void* for the calls below.
void*       HandleCreate(CRefObject* object, const char* typeName, u32 accessKey,
                         HandleCloseProc closeProc, HandleDupProc dupProc);  // adds a reference; asserts "object"; never fails
void        HandleClose(const void* handle);      // releases the reference, clears the record, calls closeProc; asserts "handle", "rec->object"
void        HandleCloseSafe(const void* handle);  // HandleClose; a null handle is ignored
// The object without a new reference (the caller keeps the handle open while using it); null
// for a null handle. A record with a non-zero key asserts unless accessKey matches it.
CRefObject* HandleGetObject(const void* handle, u32 accessKey);
void*       HandleDuplicate(const void* handle);  // a new handle on the same object, then dupProc(old, new)
void        HandleGetStats(u32* allocCount, u32* chunkCount);  // handles in use, chunks held

template <class T>
T* HandleGetObjectAs(const void* handle, u32 accessKey) {  // HandleGetObject cast to the owner's class
    return static_cast<T*>(HandleGetObject(handle, accessKey));
}
