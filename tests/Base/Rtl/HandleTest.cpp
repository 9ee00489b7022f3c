/*
 * Drives the process-wide handle table through its public calls and checks growth, record reuse,
 * key checks, duplication, callbacks, misuse and concurrent use. A handle is the address of its
 * record, and each handle holds one reference on its object, so the tests watch reference counts,
 * destruction counts and the table's statistics together. The table outlives each test, so most
 * expectations compare with numbers read at the start, and a test has to close what it opens.
 * Calls that must assert run inside EXPECT_EXIT, in a child process, which leaves the parent's
 * table as it was.
 */
#include "Base/Rtl/Handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Atomic because the concurrency test destroys objects on several threads at once. It is not reset
// between tests, so they compare differences.
std::atomic<int> s_destroyed{0};

// The reference count starts at zero: the first handle takes the first reference and closing the
// last one destroys the object. A test that needs the object beyond its handles must call AddRef
// itself.
class CCounted : public CRefObject {
public:
    explicit CCounted(int value = 0) : m_value(value) {}
    ~CCounted() override { ++s_destroyed; }
    int m_value;
};

constexpr u32 KEY_FILE = HandleKey("file");
constexpr u32 KEY_CMD  = HandleKey("cmd");

u32 AllocCount() {
    u32 count;
    HandleGetStats(&count, nullptr);
    return count;
}
u32 ChunkCount() {
    u32 count;
    HandleGetStats(nullptr, &count);
    return count;
}

// Creates handles until one of them needed a new chunk; from then on the table's state is known:
// that handle is record 0 of the new chunk and records 1..255 lie on the allocation list.
std::vector<void*> CreateUntilNewChunk(CRefObject* object) {
    std::vector<void*> handles;
    u32 chunks = ChunkCount();
    // The count rises inside the HandleCreate that finds no free record, so the handle pushed last
    // is the one in the new chunk and every older chunk is full at that moment.
    while (ChunkCount() == chunks)
        handles.push_back(HandleCreate(object, "HTest", 0, nullptr, nullptr));
    return handles;
}

// Unless the caller holds its own reference, the last close here destroys the object, so its
// pointer must not be used afterward.
void CloseAll(std::vector<void*>& handles) {
    for (void* h : handles)
        HandleClose(h);
    handles.clear();
}

// EXPECT_EXIT matches the child's error output as a regular expression. Without the escapes, the
// parentheses in "(0x636d64)" would be read as a group and not as characters.
std::string RegexEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string("()[]{}.*+?^$|\\").find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

TEST(HandleKey, BuildsMultiCharacterConstants) {
    // The first character lands in the highest used byte and shorter names are right-aligned: 'c'
    // 0x63, 'm' 0x6D, 'd' 0x64 give 0x00636D64. Being static_asserts, these also prove that the
    // key is computed at compile time.
    static_assert(HandleKey("file") == 0x66696C65);
    static_assert(HandleKey("cmd") == 0x00636D64);
    static_assert(HandleKey("a") == 0x61);
    EXPECT_EQ(KEY_FILE, 0x66696C65u);
}

TEST(Handle, ChunksOf256AreAddedWhenEveryRecordIsInUseAndKeptAfterward) {
    CCounted* object = new CCounted;
    u32 allocBefore = AllocCount();
    std::vector<void*> handles = CreateUntilNewChunk(object);
    u32 chunks = ChunkCount();
    // Starts at 1 because CreateUntilNewChunk already took record 0: 1 + 255 fills the chunk's 256
    // records.
    for (u32 i = 1; i < HANDLE_CHUNK_RECORDS; ++i)
        handles.push_back(HandleCreate(object, "HTest", 0, nullptr, nullptr));
    EXPECT_EQ(ChunkCount(), chunks);  // 256 handles from the new chunk
    // Holds only because a chunk is added when all others are full, so no older chunk can have a
    // gap here.
    EXPECT_EQ(AllocCount(), chunks * HANDLE_CHUNK_RECORDS);
    handles.push_back(HandleCreate(object, "HTest", 0, nullptr, nullptr));
    EXPECT_EQ(ChunkCount(), chunks + 1);  // the 257th
    EXPECT_EQ(object->RefCount(), (i32)handles.size());
    CloseAll(handles);
    EXPECT_EQ(AllocCount(), allocBefore);
    EXPECT_EQ(ChunkCount(), chunks + 1);  // kept, so that stale handles never reach freed memory
}

TEST(Handle, ClosedRecordIsReusedOnlyAfterTheAllocationListRunsDry) {
    CCounted* object = new CCounted;
    object->AddRef();  // held by the test, so closing handles never destroys it
    std::vector<void*> handles = CreateUntilNewChunk(object);
    // The handle is cast to its record so that later handles can be checked by pointer arithmetic
    // within the chunk.
    HandleRec* rec0 = (HandleRec*)handles.back();
    // Records 1..255 were pushed in increasing order: the next handles come from the top.
    void* h255 = HandleCreate(object, "HTest", 0, nullptr, nullptr);
    EXPECT_EQ(h255, rec0 + 255);
    // The record goes to a separate list of closed records, not back to the allocation list. That
    // list was empty until now, since the new chunk was needed only when every record was in use.
    HandleClose(h255);
    // Takes the 254 fresh records that remain, 254 down to 1. The bound is i >= 1 because record 0
    // is in use, and it also ends the loop before the unsigned index could wrap.
    for (u32 i = 254; i >= 1; --i) {
        void* h = HandleCreate(object, "HTest", 0, nullptr, nullptr);
        ASSERT_EQ(h, rec0 + i);  // never the closed record while fresh ones remain
        handles.push_back(h);
    }
    void* reused = HandleCreate(object, "HTest", 0, nullptr, nullptr);
    EXPECT_EQ(reused, h255);  // the lists switched
    handles.push_back(reused);
    CloseAll(handles);
    EXPECT_EQ(object->Release(), 0);
}

// The check is one-sided: a record made with HANDLE_KEY_NONE accepts any lookup key, while a keyed
// record demands an exact match and so refuses HANDLE_KEY_NONE too.
TEST(Handle, LookupComparesTheRecordKeyUnlessItIsZero) {
    struct Row {
        u32  recKey;
        u32  lookupKey;
        bool ok;
    };
    const Row rows[] = {
        {HANDLE_KEY_NONE, KEY_CMD, true},
        {HANDLE_KEY_NONE, HANDLE_KEY_NONE, true},
        {KEY_FILE, KEY_FILE, true},
        {KEY_FILE, KEY_CMD, false},
        {KEY_FILE, HANDLE_KEY_NONE, false},
    };
    for (const Row& row : rows) {
        CCounted* object = new CCounted(7);
        void* h = HandleCreate(object, "HFile", row.recKey, nullptr, nullptr);
        if (row.ok) {
            EXPECT_EQ(HandleGetObjectAs<CCounted>(h, row.lookupKey), object);
            EXPECT_EQ(HandleGetObjectAs<CCounted>(h, row.lookupKey)->m_value, 7);
        } else {
            // The message names the lookup key first, then the record's key, then the object's
            // address, so it is built for each row. For KEY_FILE looked up with KEY_CMD it begins
            // "accessKey (0x636d64) != rec->accessKey (0x66696c65)".
            char text[128];
            std::snprintf(text, sizeof(text), "accessKey (0x%x) != rec->accessKey (0x%x),  recObject (0x%llx)",
                          row.lookupKey, row.recKey, (unsigned long long)(unsigned_ptr)object);
            EXPECT_EXIT(HandleGetObject(h, row.lookupKey), testing::ExitedWithCode(1), RegexEscape(text));
        }
        EXPECT_EQ(object->RefCount(), 1);  // lookups add no reference
        HandleClose(h);
    }
}

namespace {
std::vector<std::string> s_events;
// Logs what a close procedure can still see of its record. The expected "close HFile cleared free"
// means that the object pointer is already null and the key already HANDLE_KEY_FREE, while the
// type name is still readable.
void OnClose(HandleRec* rec) {
    s_events.push_back(std::string("close ") + rec->typeName + (rec->object ? " live" : " cleared") +
                       (rec->accessKey == HANDLE_KEY_FREE ? " free" : ""));
}
// Logs that the new record is already filled in when the duplicate procedure runs: it has the
// object and key of the old one.
void OnDup(HandleRec* oldRec, HandleRec* newRec) {
    s_events.push_back(std::string("dup ") + oldRec->typeName + " " + newRec->typeName +
                       (oldRec->object == newRec->object ? " same" : " other") +
                       (newRec->accessKey == oldRec->accessKey ? " key" : ""));
}
}  // namespace

TEST(Handle, DuplicateSharesTheObjectUntilItsLastHandleCloses) {
    s_events.clear();
    int destroyedBefore = s_destroyed;
    CCounted* object = new CCounted;
    void* first = HandleCreate(object, "HFile", KEY_FILE, OnClose, OnDup);
    void* second = HandleDuplicate(first);
    EXPECT_NE(first, second);
    EXPECT_EQ(object->RefCount(), 2);
    EXPECT_EQ(HandleGetObject(second, KEY_FILE), object);
    HandleClose(first);
    EXPECT_EQ(s_destroyed, destroyedBefore);
    EXPECT_EQ(HandleGetObject(second, KEY_FILE), object);
    HandleClose(second);
    EXPECT_EQ(s_destroyed, destroyedBefore + 1);
    // Two close entries show that the duplicate inherited the close procedure, which runs for each
    // handle and not once for the object.
    EXPECT_EQ(s_events, (std::vector<std::string>{"dup HFile HFile same key", "close HFile cleared free",
                                                  "close HFile cleared free"}));
}

// The table's lock is not re-entrant: what a close may run (the object's destructor, the close
// procedure) and the duplicate procedure run outside it, and may use handles themselves. Were any
// of them run under the lock, this test would hang.
namespace {
// Takes over the handle it is given: its destructor closes it, so nobody else may.
class CHolder : public CRefObject {
public:
    explicit CHolder(void* held) : m_held(held) {}
    ~CHolder() override { HandleClose(m_held); }  // the last close of the holder closes another handle
    void* m_held;
};
u32 s_reentered = 0;
// The inner handle has no procedures of its own, so this does not call itself again.
void CloseUsingHandles(HandleRec*) {
    HandleClose(HandleCreate(new CCounted, "HInner", 0, nullptr, nullptr));
    ++s_reentered;
}
// The temporary handle adds a reference to the duplicated object and drops it again. The object
// survives because the handle being duplicated still holds it.
void DupUsingHandles(HandleRec* oldRec, HandleRec*) {
    HandleClose(HandleCreate(oldRec->object, "HDupInner", 0, nullptr, nullptr));
    ++s_reentered;
}
}  // namespace

TEST(Handle, DestructorsAndProceduresRunOutsideTheLockAndMayUseHandles) {
    s_reentered = 0;
    int destroyedBefore = s_destroyed;
    u32 allocBefore = AllocCount();
    void* inner = HandleCreate(new CCounted, "HInner", 0, CloseUsingHandles, nullptr);
    void* outer = HandleCreate(new CHolder(inner), "HOuter", 0, CloseUsingHandles, nullptr);
    // Closing outer drops the holder's only reference, so its destructor closes inner within this
    // call. Each of the two closes runs CloseUsingHandles, which makes and destroys one CCounted;
    // with inner's own object that is 3. The CHolder is not a CCounted and is not counted.
    HandleClose(outer);  // the holder's destructor closes inner: two close procedures
    EXPECT_EQ(s_reentered, 2u);
    EXPECT_EQ(s_destroyed - destroyedBefore, 3);  // inner's object and the two made by the procedures
    CCounted* object = new CCounted;
    void* first = HandleCreate(object, "HDup", 0, nullptr, DupUsingHandles);
    void* second = HandleDuplicate(first);
    EXPECT_EQ(s_reentered, 3u);
    // The handle made inside DupUsingHandles left no reference behind: only first and second
    // remain.
    EXPECT_EQ(object->RefCount(), 2);
    HandleClose(first);
    HandleClose(second);
    EXPECT_EQ(AllocCount(), allocBefore);
}

// Lookup answers null with null and HandleCloseSafe ignores it; the other three calls treat a null
// argument as a programming error and assert.
TEST(Handle, NullHandles) {
    EXPECT_EQ(HandleGetObject(nullptr, KEY_FILE), nullptr);
    HandleCloseSafe(nullptr);
    EXPECT_EXIT(HandleClose(nullptr), testing::ExitedWithCode(1), "handle");
    EXPECT_EXIT(HandleDuplicate(nullptr), testing::ExitedWithCode(1), "handle");
    EXPECT_EXIT(HandleCreate(nullptr, "HTest", 0, nullptr, nullptr), testing::ExitedWithCode(1), "object");
}

TEST(Handle, StaleHandleAfterTheTableEmptiedAssertsAndReadsNoFreedMemory) {
    // The case under test is a table with no open handle at all, so this depends on all earlier
    // tests having closed theirs.
    ASSERT_EQ(AllocCount(), 0u) << "another test left handles open";
    void* stale = HandleCreate(new CCounted, "HTest", KEY_FILE, nullptr, nullptr);
    HandleCloseSafe(stale);
    ASSERT_EQ(AllocCount(), 0u);
    // Under AddressSanitizer a read of freed memory would end the child differently.
    EXPECT_EXIT(HandleGetObject(stale, KEY_FILE), testing::ExitedWithCode(1), "rec->object");
    EXPECT_EXIT(HandleClose(stale), testing::ExitedWithCode(1), "rec->object");
    EXPECT_EXIT(HandleDuplicate(stale), testing::ExitedWithCode(1), "rec->object");
    void* fresh = HandleCreate(new CCounted, "HTest", 0, nullptr, nullptr);
    // A new handle does not take the record that was just closed, so the stale value does not at
    // once name a different object.
    EXPECT_NE(fresh, stale);
    HandleClose(fresh);
}

TEST(RefObject, MisuseOfTheCountAsserts) {
    // Release on a new object asserts because the count is already zero; the second case deletes
    // the object while a reference is still held.
    EXPECT_EXIT(
        {
            CCounted* object = new CCounted;
            object->Release();
        },
        testing::ExitedWithCode(1), "prevCount");
    EXPECT_EXIT(
        {
            CCounted* object = new CCounted;
            object->AddRef();
            delete object;
        },
        testing::ExitedWithCode(1), "!m_refCount");
}

TEST(HandleConcurrency, EightThreadsCreateDuplicateLookUpAndClose) {
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 3000;
    int destroyedBefore = s_destroyed;
    u32 allocBefore = AllocCount();
    CCounted* shared = new CCounted(42);
    shared->AddRef();
    std::mutex handoffLock;
    std::vector<void*> handoff;  // handles closed by another thread than their creator
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // t is captured by value because the loop changes it while threads run; the rest is
        // captured by reference and outlives the threads, which are joined below. A failed ASSERT
        // returns from this lambda only, ending that one thread's work.
        threads.emplace_back([&, t] {
            for (int i = 0; i < ROUNDS; ++i) {
                CCounted* own = new CCounted(t);
                void* h = HandleCreate(own, "HOwn", KEY_FILE, nullptr, nullptr);
                void* d = HandleDuplicate(h);
                void* s = HandleCreate(shared, "HShared", 0, nullptr, nullptr);
                ASSERT_EQ(HandleGetObjectAs<CCounted>(h, KEY_FILE)->m_value, t);
                ASSERT_EQ(HandleGetObjectAs<CCounted>(s, KEY_CMD)->m_value, 42);
                // The duplicate still holds a reference, so own stays valid for the comparison on
                // the next line.
                HandleClose(h);
                ASSERT_EQ(HandleGetObjectAs<CCounted>(d, KEY_FILE), own);
                {
                    std::lock_guard<std::mutex> guard(handoffLock);
                    // Once d is in the queue and the lock is released, another thread may close it
                    // and destroy own, so neither may be used after this block.
                    handoff.push_back(d);
                    // The 17th entry pushes out the oldest, so at most 16 handles are left for the
                    // loop after the joins.
                    if (handoff.size() > 16) {
                        HandleClose(handoff.front());
                        handoff.erase(handoff.begin());
                    }
                }
                HandleClose(s);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (void* h : handoff)
        HandleClose(h);
    EXPECT_EQ(AllocCount(), allocBefore);
    // 8 * 3000 = 24000 objects, one per round. The shared object is not among them, because the
    // test's own reference keeps it alive until the final Release.
    EXPECT_EQ(s_destroyed - destroyedBefore, THREADS * ROUNDS);
    EXPECT_EQ(shared->RefCount(), 1);
    shared->Release();
}
