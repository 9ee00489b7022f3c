// The handle table and the reference-counted base of the objects behind handles.
#include "Base/Rtl/Handle.h"

#include "Base/Rtl/Str.h"

#include <mutex>
#include <new>

namespace {

// The lock is a plain mutex, not the modules' re-entrant one: nothing done while it is held takes
// it again. Held only around the free lists, the counts and the chunk list; what runs under it is
// list work, the heap (whose failure ends the process through the crash report, which uses no
// handle) and assertions (the same report). Object releases and close callbacks, which may close
// or create other handles, run outside it.
struct HandleTable {
    std::mutex         lock;
    TList<HandleChunk> chunks{LINK_OFFSET(HandleChunk, link)};
};

// Never destroyed: handles may be closed by static objects torn down after this file's own.
alignas(HandleTable) unsigned char s_tableStorage[sizeof(HandleTable)];

HandleTable& Table() {
    static HandleTable* table = new (s_tableStorage) HandleTable;
    return *table;
}

// Guarded by the table lock; zero before any constructor runs.
u32        s_allocCount;  // handles in use
u32        s_chunkCount;  // chunks allocated
HandleRec* s_freeList[2];
u32        s_which;       // closes push on s_freeList[s_which], creates pop s_freeList[s_which ^ 1]

HandleRec* PopFree(u32 list) {
    HandleRec* rec = s_freeList[list];
    if (rec)
        s_freeList[list] = rec->nextFree;
    return rec;
}

void PushFree(u32 list, HandleRec* rec) {
    rec->nextFree = s_freeList[list];
    s_freeList[list] = rec;
}

HandleRec* TakeRecordLocked(HandleTable& table) {
    HandleRec* rec = PopFree(s_which ^ 1);
    if (!rec) {
        s_which ^= 1;
        rec = PopFree(s_which ^ 1);
    }
    if (!rec) {
        ASSERT_MSG(s_allocCount == s_chunkCount * HANDLE_CHUNK_RECORDS,
                   "s_allocCount == s_chunkCount * marrsize(HandleChunk, rec)");
        ++s_chunkCount;
        HandleChunk* chunk = new (MemAlloc(sizeof(HandleChunk), 0, __FILE__, __LINE__)) HandleChunk;
        table.chunks.LinkTail(chunk);
        for (u32 i = 1; i < HANDLE_CHUNK_RECORDS; ++i) {
            HandleRec* freeRec = &chunk->rec[i];
            freeRec->object = nullptr;
            freeRec->accessKey = HANDLE_KEY_FREE;
            freeRec->closeProc = nullptr;
            freeRec->dupProc = nullptr;
            PushFree(s_which ^ 1, freeRec);
        }
        rec = &chunk->rec[0];
    }
    ++s_allocCount;
    ASSERT(s_allocCount);
    return rec;
}

// At exit, with no handle left open, the chunks go back to the heap. With handles still open
// (closed later by other static objects, or leaked) they stay, reachable from the table.
struct HandleTableReaper {
    ~HandleTableReaper() {
        HandleTable& table = Table();
        std::lock_guard<std::mutex> guard(table.lock);
        if (s_allocCount)
            return;
        while (HandleChunk* chunk = table.chunks.Head()) {
            table.chunks.Unlink(chunk);
            chunk->~HandleChunk();
            MemFree(chunk);
        }
        s_chunkCount = 0;
        s_freeList[0] = s_freeList[1] = nullptr;
    }
};
HandleTableReaper s_reaper;

}  // namespace

// ---- CRefObject ------------------------------------------------------------------------------------

CRefObject::~CRefObject() {
    ASSERT(!m_refCount);
}

i32 CRefObject::Release() {
    i32 prevCount = m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    ASSERT(prevCount);
    if (prevCount == 1)
        delete this;
    return prevCount - 1;
}

void* CRefObject::operator new(size_t bytes, const char* file, u32 line) {
    ASSERT(bytes <= MAX_ALLOC);
    // Some compilers leave the caller's file empty in an allocation function's default argument.
    return MemAlloc((u32)bytes, 0, (file && *file) ? file : __FILE__, line);
}

// ---- Handle table ------------------------------------------------------------------------------------

void* HandleCreate(CRefObject* object, const char* typeName, u32 accessKey, HandleCloseProc closeProc,
                   HandleDupProc dupProc) {
    ASSERT(object);
    object->AddRef();
    HandleRec* rec;
    {
        HandleTable& table = Table();
        std::lock_guard<std::mutex> guard(table.lock);
        rec = TakeRecordLocked(table);
    }
    rec->typeName = typeName;
    rec->accessKey = accessKey;
    rec->closeProc = closeProc;
    rec->object = object;
    rec->dupProc = dupProc;
    return rec;
}

void HandleClose(const void* handle) {
    ASSERT(handle);
    HandleRec* rec = (HandleRec*)handle;
    ASSERT(rec->object);
    rec->object->Release();
    rec->object = nullptr;
    rec->accessKey = HANDLE_KEY_FREE;
    if (rec->closeProc)
        rec->closeProc(rec);
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    PushFree(s_which, rec);
    ASSERT(s_allocCount);
    --s_allocCount;
    // When the count reaches 0 every record is free and on a free list already; the chunks and
    // the lists stay as they are, so that a stale handle lands on a cleared record and the
    // records closed last are still the last to be reused.
}

void HandleCloseSafe(const void* handle) {
    if (handle)
        HandleClose(handle);
}

CRefObject* HandleGetObject(const void* handle, u32 accessKey) {
    if (!handle)
        return nullptr;
    const HandleRec* rec = (const HandleRec*)handle;
    ASSERT(rec->object);
    if (rec->accessKey && rec->accessKey != accessKey) {
        // Object addresses are printed whole: 8 characters wider than on 32-bit systems.
        char text[80 + 8];
        StrPrintf(text, ARRAY_COUNT(text), "accessKey (0x%x) != rec->accessKey (0x%x),  recObject (0x%llx)",
                  accessKey, rec->accessKey, (unsigned long long)(unsigned_ptr)rec->object);
        ErrAssert(text, __FILE__, __LINE__);
    }
    return rec->object;
}

void* HandleDuplicate(const void* handle) {
    ASSERT(handle);
    HandleRec* rec = (HandleRec*)handle;
    ASSERT(rec->object);
    HandleRec* newRec = (HandleRec*)HandleCreate(rec->object, rec->typeName, rec->accessKey, rec->closeProc, rec->dupProc);
    if (rec->dupProc)
        rec->dupProc(rec, newRec);
    return newRec;
}

void HandleGetStats(u32* allocCount, u32* chunkCount) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    if (allocCount)
        *allocCount = s_allocCount;
    if (chunkCount)
        *chunkCount = s_chunkCount;
}
