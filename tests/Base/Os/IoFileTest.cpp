// Asynchronous files on real files in a private temporary folder: open results and sharing,
// transfers against the plain file, issue order of notifications, flushes holding back later
// writes, marks, retries after memory shortage, short reads, reported and fatal disk errors.
#include "Base/Os/IoFile.h"

#include "Base/Os/ExeTime.h"
#include "Base/Os/Io.h"
#include "Support/TempDir.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every notification of the test's files, in arrival order.
struct Event {
    // One flat form for three kinds of record. For a flush, result holds the system error and
    // offset the truncate size; for a mark just the code and the id are filled.
    u32 code;
    u32 ioId;
    u32 bytes;
    u32 result;
    u64 offset;
};

// Guards s_events, which notifications fill from other threads while the test reads it.
// CloseOnMark signals through the same lock and condition.
std::mutex              s_eventLock;
std::condition_variable s_eventCond;
std::vector<Event>      s_events;

// The notification procedure of most files here. The code tells which record type the pointer has,
// so it must be tested before the cast. The fields are copied out, so the checks never go back to
// the record.
void Record(NtFile*, u32 code, const void* record, u32) {
    Event event = {code, 0, 0, 0, 0};
    if (code == NOTIFY_FILE_READ || code == NOTIFY_FILE_WRITE) {
        auto rw = static_cast<const IoFileRwRecord*>(record);
        event = {code, rw->ioId, rw->bytes, rw->result, rw->offset};
    } else if (code == NOTIFY_FILE_FLUSH) {
        auto flush = static_cast<const IoFileFlushRecord*>(record);
        event = {code, flush->ioId, 0, flush->sysError, flush->truncateSize};
    } else {
        event = {code, static_cast<const IoFileMarkRecord*>(record)->ioId, 0, 0, 0};
    }
    std::lock_guard<std::mutex> hold(s_eventLock);
    s_events.push_back(event);
    s_eventCond.notify_all();
}

// The count is the total since the list was last cleared, not the number of new events. After 20
// seconds it returns whatever is there, and more than count may have arrived, so callers check the
// size themselves.
std::vector<Event> WaitEvents(size_t count) {
    std::unique_lock<std::mutex> hold(s_eventLock);
    s_eventCond.wait_for(hold, std::chrono::seconds(20), [&] { return s_events.size() >= count; });
    return s_events;
}

// Polls every 5 ms until done() holds or limitMs pass; the checks that follow judge the state.
template <class Done>
void PollUntil(Done done, int limitMs = 2000) {
    // The condition is tested before the first sleep, so a state already reached costs no wait.
    // Reaching the limit is not reported.
    for (int waited = 0; !done() && waited < limitMs; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A fault hook that holds back the transfer at one offset until released, and logs every
// transfer it sees.
struct Gate {
    // Guards the log and the open flag, which transfers on several threads use at once.
    std::mutex              lock;
    std::condition_variable cond;
    // No test transfers at the highest offset, so a gate holds nothing until a test names an
    // offset.
    u64                     blockedOffset = ~0ull;
    // Stays set once opened: a transfer that reaches the blocked offset later passes straight
    // through.
    bool                    open = false;
    std::vector<std::pair<u64, u32>> transfers;  // offset, bytes
    // Used up by the transfer that takes it; a test that wants a second failure sets it again.
    u32                     failFirst = 0;        // error for the first transfer
    u32                     failWrites = 0;       // error for every write
};
// The hook receives no context of its own, so it finds the gate of the running test here.
Gate* s_gate;

// The transfers the gate has seen so far.
size_t TransferCount(Gate& gate) {
    std::lock_guard<std::mutex> hold(gate.lock);
    return gate.transfers.size();
}
// Stands in the bytes place of a logged pair, where no transfer of these tests has this length.
constexpr u32 FLUSH = 0xFFFFFFFF;  // a flush among the transfers

// Runs for each transfer and flush while installed. A nonzero return makes the transfer fail with
// that error, and 0 lets it go on. Logging comes first, so that a test can see a transfer that is
// still being held.
u32 GateHook(NtFile*, u32 opType, u64 offset, u32 bytes) {
    std::unique_lock<std::mutex> hold(s_gate->lock);
    s_gate->transfers.push_back({offset, opType == OP_FILE_FLUSH ? FLUSH : bytes});
    // Flushes are logged for their place in the order, but are neither failed nor held.
    if (opType == OP_FILE_FLUSH)
        return 0;
    if (s_gate->failFirst) {
        u32 error = s_gate->failFirst;
        s_gate->failFirst = 0;
        return error;
    }
    if (opType == OP_FILE_WRITE && s_gate->failWrites)
        return s_gate->failWrites;
    // Waiting gives up the lock, so other transfers can be logged and pass while this one is held.
    // The predicate also covers a gate opened before the transfer got here.
    if (offset == s_gate->blockedOffset)
        s_gate->cond.wait(hold, [] { return s_gate->open; });
    return 0;
}

class IoFileTest : public vytest::TempDirTest {
protected:
    // The event list outlives a test within one process; old entries would satisfy WaitEvents at
    // once.
    void SetUp() override {
        TempDirTest::SetUp();
        std::lock_guard<std::mutex> hold(s_eventLock);
        s_events.clear();
    }
    // Takes the hook away before opening the gate, so transfers that start from here on do not
    // enter it. Opening matters when a test stopped at a failed ASSERT with a transfer still held.
    void TearDown() override {
        IoFileSetFaultHook(nullptr);
        if (s_gate) {
            OpenGate();
            s_gate = nullptr;
        }
        TempDirTest::TearDown();
    }
    // Sets the pointer before the hook, because the hook uses it from its first call. Installing
    // again within one test keeps the same gate with its log and its open flag.
    Gate& InstallGate() {
        s_gate = &m_gate;
        IoFileSetFaultHook(GateHook);
        return m_gate;
    }
    // Needs an installed gate. Wakes all waiting transfers, not just one.
    static void OpenGate() {
        std::lock_guard<std::mutex> hold(s_gate->lock);
        s_gate->open = true;
        s_gate->cond.notify_all();
    }

    // Opens a file of the temporary folder with Record as its notification procedure. The error is
    // always collected but dropped when the caller gives no place for it.
    NtFile* Open(const std::string& name, u32 flags, u32* error = nullptr) {
        u32 ignored;
        std::u16string path = WidePath(name);
        return IoFileOpen(path.c_str(), Record, error ? error : &ignored, flags, 7, nullptr, nullptr);
    }
    // Writes through a plain stream, apart from the code under test. It replaces earlier contents,
    // and the stream closes on return, so the bytes are there for the next open.
    static void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    }
    // Reads the file back independently of the code under test. A file that cannot be opened gives
    // an empty vector.
    static std::vector<uint8_t> ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    Gate m_gate;  // outlives TearDown, which opens it for whatever still waits
};

// Flags of 0 ask for read-write access with a fallback to read-only, while IO_FILE_OPEN_WRITE has
// no fallback. In the rows 2 means no such file, 4 a refused open and 5 a sharing conflict.
TEST_F(IoFileTest, OpenResultsFollowTheFlagsAndTheSharingRules) {
    Touch(Path("held"), 10);
    Touch(Path("plain"), 10);
    fs::create_directory(Path("dir"));
    u32 error = 99;
    // Stays open through the whole table, which is what the "held" rows run into.
    NtFile* held = Open("held", IO_FILE_OPEN_WRITE, &error);  // read-write: exclusive
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(error, 0u);

    struct Row {
        const char* name;
        u32         flags;
        bool        opens;
        u32         error;  // also left by an open that fell back to read-only
    } rows[] = {
        {"missing", 0, false, 2},
        {"missing", IO_FILE_OPEN_READ_ONLY, false, 2},
        {"missing", IO_FILE_OPEN_WRITE | IO_FILE_OPEN_EXISTING, false, 2},
        {"created", IO_FILE_OPEN_WRITE, true, 0},
        {"dir", 0, false, 2},                   // read-only fallback finds no regular file
        {"dir", IO_FILE_OPEN_WRITE, false, 4},  // a directory refuses writing
        {"held", IO_FILE_OPEN_WRITE, false, 5},
        {"held", IO_FILE_OPEN_READ_ONLY, false, 5},
        {"held", 0, false, 5},
        {"plain", 0, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " flags " + std::to_string(row.flags));
        // No row expects 99, so an open that leaves the error unwritten is caught, also where 0 is
        // expected.
        error = 99;
        NtFile* file = Open(row.name, row.flags, &error);
        EXPECT_EQ(file != nullptr, row.opens);
        EXPECT_EQ(error, row.error);
        // Closed at once, so that no row meets the lock of an earlier one.
        if (file)
            IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    }
    EXPECT_TRUE(fs::is_regular_file(Path("created")));
    IoFileClose(held, IO_FILE_DONT_TRUNCATE);

    // Readers share; a read-write open with the fallback then gets a read-only object and the
    // sharing result of its first attempt.
    NtFile* reader1 = Open("plain", IO_FILE_OPEN_READ_ONLY, &error);
    NtFile* reader2 = Open("plain", IO_FILE_OPEN_READ_ONLY, &error);
    ASSERT_NE(reader1, nullptr);
    ASSERT_NE(reader2, nullptr);
    // The read-write attempt fails on the two readers with 5, then the read-only attempt succeeds.
    // The caller gets a file and a nonzero error together, so success has to be judged by the
    // pointer.
    NtFile* fallback = Open("plain", 0, &error);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(error, 5u);
    // The same conflict without a fallback gives no file at all.
    EXPECT_EQ(Open("plain", IO_FILE_OPEN_WRITE, &error), nullptr);
    EXPECT_EQ(error, 5u);
    for (NtFile* file : {reader1, reader2, fallback})
        IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(IoFileTest, OpenReportsSizeAndLastWriteTime) {
    // Taken on both sides of the write to bracket the file's time. These times count units of 100
    // ns, which makes the 100000 below 10 ms.
    u64 before = ExeTimeGetFileTime();
    WriteFile(Path("f"), RandomBytes(12345, 1));
    u64 after = ExeTimeGetFileTime();
    u32 error;
    u64 size = 0, lastWrite = 0;
    std::u16string path = WidePath("f");
    // The last two arguments receive the size and the last write time; elsewhere in these tests
    // they are null.
    NtFile* file = IoFileOpen(path.c_str(), Record, &error, IO_FILE_OPEN_READ_ONLY, 0, &size, &lastWrite);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(size, 12345u);
    // File systems keep coarser times than the clock: allow 10 ms around the write.
    EXPECT_GE(lastWrite + 100000, before);
    EXPECT_LE(lastWrite, after + 100000);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(IoFileTest, TransfersMatchThePlainFile) {
    const std::vector<uint8_t> original = RandomBytes(300000, 2);
    WriteFile(Path("f"), original);
    NtFile* file = Open("f", IO_FILE_OPEN_WRITE);
    ASSERT_NE(file, nullptr);

    // The rows take a single byte at each end of the file, a span from 4095 that ends on 8192, a
    // large block in the middle and an unaligned start. None reaches past byte 300000, so the file
    // keeps its size.
    struct Row {
        u64  offset;
        u32  bytes;
        bool sync;
    } rows[] = {{0, 1, false}, {4095, 4097, true}, {299999, 1, false}, {100000, 150000, true}, {7, 65536, false}};
    std::vector<uint8_t> expected = original;
    u32 notified = 0;
    for (const Row& row : rows) {
        // The seed depends on the offset, so each row writes different bytes and a read of the
        // wrong data cannot match by chance.
        std::vector<uint8_t> data = RandomBytes(row.bytes, (u32)row.offset + 3);
        // Synchronous transfers still return an id that can be waited for, but send no
        // notification, so they stay out of the count.
        u32 flags = row.sync ? IO_FILE_RW_SYNC : IO_FILE_RW_NOTIFY;
        u32 id = IoFileWrite(file, row.offset, data.data(), row.bytes, flags, 0);
        // The read below must see these bytes, and data must stay alive until the write has ended.
        ASSERT_EQ(IoFileWaitId(file, id, IO_INFINITE), 1u);
        notified += row.sync ? 0 : 1;
        std::memcpy(expected.data() + row.offset, data.data(), row.bytes);

        std::vector<uint8_t> back(row.bytes);
        id = IoFileRead(file, row.offset, back.data(), row.bytes, flags, 0);
        ASSERT_EQ(IoFileWaitId(file, id, IO_INFINITE), 1u);
        notified += row.sync ? 0 : 1;
        EXPECT_EQ(back, data);
    }
    // Three of the five rows notify, once for the write and once for the read, so six events are
    // due.
    std::vector<Event> events = WaitEvents(notified);
    EXPECT_EQ(events.size(), notified);
    for (const Event& event : events)
        EXPECT_EQ(event.result, 0u);
    u32 result = 99;
    std::vector<uint8_t> head(10);
    EXPECT_EQ(IoFileReadSync(file, 0, head.data(), 10, &result), 10u);
    EXPECT_EQ(result, 0u);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    // Compares the whole file, so a write that touched bytes outside its row is found too.
    EXPECT_EQ(ReadFile(Path("f")), expected);
}

// The gate holds the first of 16 reads, so the others can finish ahead of it. Their notifications
// must wait for it all the same, and so must a wait for their ids.
TEST_F(IoFileTest, NotificationsKeepIssueOrderWhenLaterTransfersEndFirst) {
    WriteFile(Path("f"), RandomBytes(64 * 1024, 4));
    Gate& gate = InstallGate();
    gate.blockedOffset = 0;
    NtFile* file = Open("f", IO_FILE_OPEN_WRITE);
    ASSERT_NE(file, nullptr);

    // All buffers exist before the first read is issued, so their addresses hold while the reads
    // are in flight.
    std::vector<std::vector<uint8_t>> buffers(16, std::vector<uint8_t>(4096));
    std::vector<u32> ids;
    for (u32 i = 0; i < 16; ++i)
        ids.push_back(IoFileRead(file, i * 4096, buffers[i].data(), 4096, IO_FILE_RW_NOTIFY, 0));
    // Every read but the first can end; none may be reported before the first.
    PollUntil([&] { return TransferCount(gate) >= 16; }, 1000);
    // The hook logs a transfer before it moves, so the logged reads get a little time to end. A
    // notification sent too early would then be in the list.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // A time limit of 0 asks without waiting. The last read does not count as finished while the
    // first is still open, even if its bytes have arrived.
    EXPECT_EQ(IoFileWaitId(file, ids[15], 0), 0u);
    {
        std::lock_guard<std::mutex> hold(s_eventLock);
        EXPECT_TRUE(s_events.empty());
    }
    OpenGate();
    // Ids finish in issue order, so waiting for the last one covers the 15 before it.
    ASSERT_EQ(IoFileWaitId(file, ids[15], IO_INFINITE), 1u);
    EXPECT_EQ(IoFileWaitId(file, ids[3], 0), 1u);  // finished: no wait
    std::vector<Event> events = WaitEvents(16);
    ASSERT_EQ(events.size(), 16u);
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(events[i].ioId, ids[i]);
        EXPECT_EQ(events[i].offset, i * 4096u);
    }
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

// Read-done calls: the ids of notified reads whose bytes were already in the buffer.
std::mutex       s_readDoneLock;
// Holds 0 in place of the id when the buffer did not yet have the file's bytes, so an early call
// fails the comparison of ids.
std::vector<u32> s_readDone;
// Points into a vector of the test, which must outlive every read that reports here.
const uint8_t*   s_readDoneExpected = nullptr;  // the file's bytes, to check the buffer at the call

// The comparison runs before the lock is taken, since it touches nothing that the calls share.
void RecordReadDone(NtFile*, const IoFileRwRecord* record) {
    const bool arrived = std::memcmp(record->buffer, s_readDoneExpected + record->offset, record->bytes) == 0;
    std::lock_guard<std::mutex> hold(s_readDoneLock);
    s_readDone.push_back(arrived ? record->ioId : 0);
}

// Separates two signals of a read: the read-done call comes as soon as its bytes are there, the
// notification waits for its turn in issue order.
TEST_F(IoFileTest, ReadDoneRunsAsEachReadArrivesAheadOfOrderedNotifications) {
    const std::vector<uint8_t> bytes = RandomBytes(16 * 1024, 9);
    WriteFile(Path("f"), bytes);
    s_readDoneExpected = bytes.data();
    s_readDone.clear();
    Gate& gate = InstallGate();
    gate.blockedOffset = 0;
    NtFile* file = Open("f", IO_FILE_OPEN_WRITE);
    ASSERT_NE(file, nullptr);
    // Set before the first read is issued, so that no read can finish without it.
    IoFileSetReadDoneProc(file, RecordReadDone);

    std::vector<std::vector<uint8_t>> buffers(4, std::vector<uint8_t>(4096));
    std::vector<u32> ids;
    for (u32 i = 0; i < 4; ++i)
        ids.push_back(IoFileRead(file, i * 4096, buffers[i].data(), 4096, IO_FILE_RW_NOTIFY, 0));
    // Reads 1-3 arrive while read 0 is held: their read-done calls come now, their notifications
    // only after read 0's.
    PollUntil([] {
        std::lock_guard<std::mutex> hold(s_readDoneLock);
        return s_readDone.size() >= 3;
    });
    {
        std::lock_guard<std::mutex> hold(s_readDoneLock);
        std::vector<u32> early = s_readDone;
        // The three reads run beside each other and may arrive in any order, so the ids are sorted
        // before they are compared.
        std::sort(early.begin(), early.end());
        EXPECT_EQ(early, (std::vector<u32>{ids[1], ids[2], ids[3]}));
        // Taking the second lock inside the first cannot deadlock here: RecordReadDone and Record
        // each take one of the two and never both.
        std::lock_guard<std::mutex> events(s_eventLock);
        EXPECT_TRUE(s_events.empty());
    }
    OpenGate();
    ASSERT_EQ(WaitEvents(4).size(), 4u);
    // A synchronous read and an unnotified one have no read-done call.
    std::vector<uint8_t> sync(4096);
    u32 result = 0;
    EXPECT_EQ(IoFileReadSync(file, 4096, sync.data(), 4096, &result), 4096u);
    // Flags of 0 ask for neither a notification nor a synchronous transfer. The buffer is free
    // again, because the synchronous read before it has returned.
    const u32 quiet = IoFileRead(file, 0, sync.data(), 4096, 0, 0);
    EXPECT_EQ(IoFileWaitId(file, quiet, IO_INFINITE), 1u);
    {
        std::lock_guard<std::mutex> hold(s_readDoneLock);
        // Still four calls after six reads. Read 0 is the last of them, because the gate held it
        // until the other three had reported.
        ASSERT_EQ(s_readDone.size(), 4u);
        EXPECT_EQ(s_readDone[3], ids[0]);
    }
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

// The thread each read-done call ran on.
std::thread::id s_readDoneThread;

// Needs no lock in the case the test expects, where the waiting thread makes this call itself and
// reads the value afterwards.
void RecordReadDoneThread(NtFile*, const IoFileRwRecord*) {
    s_readDoneThread = std::this_thread::get_id();
}

// Every worker is busy: a thread that waits for a read no worker has started runs it itself,
// read-done call and notification included, instead of waiting for a worker to come free.
TEST_F(IoFileTest, AWaitedReadThatNoWorkerStartedRunsOnTheWaitingThread) {
    // With IO_FILE_RW_DEFER no worker is woken at all, without it none is free; the waiting thread
    // has to step in either way.
    for (const u32 flags : {IO_FILE_RW_NOTIFY, IO_FILE_RW_NOTIFY | IO_FILE_RW_DEFER}) {
        SCOPED_TRACE(flags);
        {
            // The second pass would otherwise find the event of the first and stop waiting at
            // once.
            std::lock_guard<std::mutex> hold(s_eventLock);
            s_events.clear();
        }
        const std::vector<uint8_t> bytes = RandomBytes(8192, 12);
        WriteFile(Path("f"), bytes);
        NtFile* file = Open("f", 0);
        ASSERT_NE(file, nullptr);
        IoFileSetReadDoneProc(file, RecordReadDoneThread);

        // Shared with the callbacks that occupy the workers. It lives on the stack of this pass,
        // so left counts the callbacks that are done with it.
        struct Block {
            std::mutex              lock;
            std::condition_variable cond;
            u32                     running = 0;
            u32                     left    = 0;
            bool                    release = false;
        } block;
        // One callback for each worker. A callback keeps its worker until it is released, so none
        // of them can take a second one.
        const u32 workers = IoGetWorkerCount();
        ASSERT_GT(workers, 0u);
        for (u32 i = 0; i < workers; ++i) {
            IoPostCallback(
                [](void* param) {
                    Block* b = static_cast<Block*>(param);
                    std::unique_lock<std::mutex> hold(b->lock);
                    // Counted under the lock, so the test can wait until every worker is truly
                    // occupied and not merely has a callback queued.
                    ++b->running;
                    b->cond.notify_all();
                    // Bounded, so that a wait that never runs the read fails the test instead of
                    // hanging it.
                    b->cond.wait_for(hold, std::chrono::seconds(60), [b] { return b->release; });
                    ++b->left;
                    b->cond.notify_all();
                },
                &block);
        }
        {
            // Issuing the read any earlier would let a worker that is still free pick it up, and
            // the test would prove nothing.
            std::unique_lock<std::mutex> hold(block.lock);
            block.cond.wait(hold, [&] { return block.running == workers; });
        }

        std::vector<uint8_t> back(8192);
        const u32 id = IoFileRead(file, 0, back.data(), 8192, flags, 0);
        // No worker can help now, so this wait returns early just because it runs the read itself.
        EXPECT_EQ(IoFileWaitId(file, id, IO_INFINITE), 1u);
        // The thread that made the read-done call is the proof of who ran the read; the bytes
        // alone would not tell.
        EXPECT_EQ(s_readDoneThread, std::this_thread::get_id());
        EXPECT_EQ(back, bytes);
        {
            // Every worker lets go of the block before it goes out of scope.
            std::unique_lock<std::mutex> hold(block.lock);
            block.release = true;
            block.cond.notify_all();
            block.cond.wait(hold, [&] { return block.left == workers; });
        }
        // The event must carry the full length and come once, although no worker took part.
        const std::vector<Event> events = WaitEvents(1);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].ioId, id);
        EXPECT_EQ(events[0].bytes, 8192u);
        IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    }
}

// Deferred transfers wake no worker: a waiting thread moves them itself, and those that nobody
// waits for are still moved and notified, in issue order, by the worker that watches the queue.
TEST_F(IoFileTest, DeferredTransfersThatNobodyWaitsForStillEndAndNotifyInOrder) {
    const std::vector<uint8_t> original = RandomBytes(65536, 21);
    WriteFile(Path("f"), original);
    NtFile* file = Open("f", IO_FILE_OPEN_WRITE);
    ASSERT_NE(file, nullptr);
    // 16 pieces of 4096 bytes cover the 65536 bytes of the file exactly.
    constexpr u32 READS = 16, PIECE = 4096;
    std::vector<std::vector<uint8_t>> back(READS, std::vector<uint8_t>(PIECE));
    std::vector<u32> ids;
    for (u32 i = 0; i < READS; ++i)
        ids.push_back(IoFileRead(file, (u64)i * PIECE, back[i].data(), PIECE, IO_FILE_RW_NOTIFY | IO_FILE_RW_DEFER, 0));
    const std::vector<uint8_t> written = RandomBytes(100, 22);
    // Starts past the end of the file, so it leaves a gap from 65536 to 69999 and ends the file at
    // 70100 bytes.
    ids.push_back(IoFileWrite(file, 70000, written.data(), 100, IO_FILE_RW_NOTIFY | IO_FILE_RW_DEFER, 0));

    // Waits on the condition of the event list and not for an id. A wait for an id could move the
    // transfers on this thread and hide a worker that never looks at the queue.
    const std::vector<Event> events = WaitEvents(ids.size());
    ASSERT_EQ(events.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(events[i].ioId, ids[i]) << "notification " << i;
        EXPECT_EQ(events[i].code, i < READS ? NOTIFY_FILE_READ : NOTIFY_FILE_WRITE);
        EXPECT_EQ(events[i].result, 0u);
    }
    for (u32 i = 0; i < READS; ++i)
        EXPECT_TRUE(std::equal(back[i].begin(), back[i].end(), original.begin() + i * PIECE)) << "read " << i;
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    const std::vector<uint8_t> after = ReadFile(Path("f"));
    ASSERT_EQ(after.size(), 70100u);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), after.begin() + 70000));
}

// The gate holds a write so that the flush behind it cannot start. That shows which later
// operations wait for the flush and which pass it, while all five are still notified in issue
// order.
TEST_F(IoFileTest, FlushHoldsBackLaterWritesButNotReadsAndMarksComeLast) {
    WriteFile(Path("f"), std::vector<uint8_t>(8192, 0));
    Gate& gate = InstallGate();
    gate.blockedOffset = 0;
    NtFile* file = Open("f", IO_FILE_OPEN_WRITE);
    ASSERT_NE(file, nullptr);

    std::vector<uint8_t> first(100, 1), second(100, 2), readBack(100);
    u32 write1 = IoFileWrite(file, 0, first.data(), 100, IO_FILE_RW_NOTIFY, 0);      // held at the gate
    // A third argument of 1 asks for a notification, as the second does for a mark; with 0 the
    // operation ends silently.
    u32 flush = IoFileFlush(file, IO_FILE_DONT_TRUNCATE, 1, 0);
    u32 write2 = IoFileWrite(file, 4096, second.data(), 100, IO_FILE_RW_NOTIFY, 0);  // waits for the flush
    u32 read = IoFileRead(file, 2048, readBack.data(), 100, IO_FILE_RW_NOTIFY, 0);    // does not
    u32 mark = IoFileMark(file, 1, 0);
    EXPECT_EQ(flush, write1 + 1);  // ids are taken when issued, queued or not
    EXPECT_EQ(write2, flush + 1);
    EXPECT_EQ(read, write2 + 1);
    EXPECT_EQ(mark, read + 1);

    PollUntil([&] { return TransferCount(gate) >= 2; });
    {
        std::lock_guard<std::mutex> hold(gate.lock);
        // Two transfers show that the read passed the flush and that the second write did not.
        ASSERT_EQ(gate.transfers.size(), 2u);  // the held write and the read, not the queued write
        // The held write at 0 and the read at 2048 can be logged in either order, so their sum is
        // checked. The queued write at 4096 would give another sum.
        EXPECT_EQ(gate.transfers[0].first + gate.transfers[1].first, 2048u);
    }
    OpenGate();
    std::vector<Event> events = WaitEvents(5);
    ASSERT_EQ(events.size(), 5u);
    // The read moved its bytes before the flush ran, yet it is reported after the flush and the
    // second write, because it was issued later.
    const u32 codes[] = {NOTIFY_FILE_WRITE, NOTIFY_FILE_FLUSH, NOTIFY_FILE_WRITE, NOTIFY_FILE_READ, NOTIFY_FILE_MARK};
    const u32 ids[] = {write1, flush, write2, read, mark};
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(events[i].code, codes[i]);
        EXPECT_EQ(events[i].ioId, ids[i]);
    }
    std::lock_guard<std::mutex> hold(gate.lock);
    // Two writes, a read and a flush; the mark moves no bytes and never reaches the hook.
    ASSERT_EQ(gate.transfers.size(), 4u);
    EXPECT_EQ(gate.transfers[2].second, FLUSH);
    EXPECT_EQ(gate.transfers[3].first, 4096u);  // the queued write moved after the flush
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(IoFileTest, MemoryShortageSplitsTheTransferIntoPiecesAndStillCompletesOnce) {
    // Two pieces of 4194304 bytes and one byte more, so the split has to end with a piece of odd
    // size.
    const u32 bytes = 8388609;
    const std::vector<uint8_t> original = RandomBytes(bytes, 5);
    WriteFile(Path("f"), original);
    NtFile* file = Open("f", 0);
    ASSERT_NE(file, nullptr);
    // Both errors count as a shortage of memory. One row takes the notified path, the other the
    // synchronous one.
    struct Row {
        u32  flags;
        u32  error;
    } rows[] = {{IO_FILE_RW_NOTIFY, ENOMEM}, {IO_FILE_RW_SYNC, ENOBUFS}};
    u32 notified = 0;
    for (const Row& row : rows) {
        Gate& gate = InstallGate();
        // The second row installs the same gate again, which still holds the transfers of the
        // first.
        gate.transfers.clear();
        gate.failFirst = row.error;
        std::vector<uint8_t> back(bytes);
        u32 id = IoFileRead(file, 0, back.data(), bytes, row.flags, 0);
        ASSERT_EQ(IoFileWaitId(file, id, IO_INFINITE), 1u);
        notified += row.flags == IO_FILE_RW_NOTIFY;
        // The wait has ended and with it all pieces, so the log can be read without its lock.
        IoFileSetFaultHook(nullptr);
        EXPECT_TRUE(back == original);
        // The first entry is the failed attempt at full length. Then come the pieces: 0 and
        // 4194304 with 4194304 bytes each, and the last byte at 8388608.
        const std::vector<std::pair<u64, u32>> expected = {
            {0, bytes}, {0, 4194304}, {4194304, 4194304}, {8388608, 1}};
        EXPECT_EQ(gate.transfers, expected);
    }
    std::vector<Event> events = WaitEvents(notified);
    // The split stays hidden from the owner: one event with the full length, not one for each
    // piece.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].bytes, bytes);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

// The file has 1000 bytes and both rows ask for more. The count tells how many came from the file,
// and the rest of the buffer must be zero.
TEST_F(IoFileTest, ReadPastTheEndZeroFillsTheRest) {
    WriteFile(Path("f"), RandomBytes(1000, 6));
    struct Row {
        u32 flags;
    } rows[] = {{0}, {IO_FILE_OPEN_UNBUFFERED}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        NtFile* file = Open("f", row.flags);
        ASSERT_NE(file, nullptr);
        u32 sector = IoFileGetSectorSize(file);
        // A power of two has a single bit set, so taking it with its predecessor gives 0: 4096 &
        // 4095 = 0.
        EXPECT_EQ(sector & (sector - 1), 0u);
        // Unbuffered transfers need buffer, offset and length in multiples of the sector. At least
        // 4096 bytes also leave room for the 1500 of the buffered row.
        const u32 align = 4096 > sector ? 4096 : sector;
        const u32 span = row.flags ? align : 1500;
        void* raw = aligned_alloc(align, align);
        // Without this pattern, zeros that were already in the new memory could pass for zeros
        // written by the read.
        std::memset(raw, 0xAA, span);
        u32 result = 99;
        // Reaching the end of the file is no error: the count is short and the result stays 0.
        EXPECT_EQ(IoFileReadSync(file, 0, raw, span, &result), 1000u);
        EXPECT_EQ(result, 0u);
        const u8* data = static_cast<const u8*>(raw);
        EXPECT_EQ(std::vector<uint8_t>(data, data + 1000), RandomBytes(1000, 6));
        for (u32 i = 1000; i < span; ++i)
            ASSERT_EQ(data[i], 0) << i;
        free(raw);
        IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    }
}

// A truncate size given to a flush or a close becomes the length of the file, and
// IO_FILE_DONT_TRUNCATE leaves it alone. The size can also grow: 9000 extends the 5000 bytes, and
// the close then cuts them to 0.
TEST_F(IoFileTest, FlushAndCloseSetTheEndOfFile) {
    struct Row {
        u64  flushTruncate;
        u64  closeTruncate;
        u64  sizeAfterFlush;
        u64  sizeAfterClose;
    } rows[] = {
        {IO_FILE_DONT_TRUNCATE, IO_FILE_DONT_TRUNCATE, 5000, 5000},
        {1234, IO_FILE_DONT_TRUNCATE, 1234, 1234},
        {IO_FILE_DONT_TRUNCATE, 40, 5000, 40},
        {9000, 0, 9000, 0},
    };
    for (const Row& row : rows) {
        WriteFile(Path("f"), RandomBytes(5000, 7));
        NtFile* file = Open("f", IO_FILE_OPEN_WRITE);
        ASSERT_NE(file, nullptr);
        u32 id = IoFileFlush(file, row.flushTruncate, 0, 0);
        // A flush is asynchronous, so the size can be checked only after its id has finished.
        ASSERT_EQ(IoFileWaitId(file, id, IO_INFINITE), 1u);
        EXPECT_EQ(fs::file_size(Path("f")), row.sizeAfterFlush);
        IoFileClose(file, row.closeTruncate);
        // With nothing in flight the close sets the length before it returns, so no polling is
        // needed here.
        EXPECT_EQ(fs::file_size(Path("f")), row.sizeAfterClose);
    }
}

// The write covers bytes 50 to 199 and is held while the file is closed with a length of 120. It
// must still reach its own file, and the cut must come after it.
TEST_F(IoFileTest, CloseWithAnOperationInFlightKeepsTheDescriptorUntilItEnds) {
    WriteFile(Path("f"), std::vector<uint8_t>(100, 0));
    Gate& gate = InstallGate();
    gate.blockedOffset = 50;
    NtFile* file = Open("f", IO_FILE_OPEN_WRITE);
    ASSERT_NE(file, nullptr);
    static u8 data[150];  // never freed: nothing tells this thread when the write ended
    std::memset(data, 9, sizeof(data));
    IoFileWrite(file, 50, data, 150, 0, 0);  // not notified: may be in flight at close
    // Returns while the write is still held at the gate. From here on the test must not use the
    // pointer.
    IoFileClose(file, 120);
    // Another file takes the lowest free descriptor numbers meanwhile.
    WriteFile(Path("other"), std::vector<uint8_t>(10, 1));
    OpenGate();
    // The counter of write bytes under way falls to 0 once the write has ended. The cut to 120 is
    // a later step, so it is polled for on its own.
    PollUntil([] { return IoPerfGet(IOPERF_FILE_WRITE_BYTES) == 0; });
    PollUntil([&] { return fs::file_size(Path("f")) == 120; });
    // Bytes 0 to 49 keep their zeros and 50 to 119 carry the nines. The 80 bytes written beyond
    // 120 are cut off.
    std::vector<uint8_t> expected(50, 0);
    expected.resize(120, 9);
    EXPECT_EQ(ReadFile(Path("f")), expected);
    EXPECT_EQ(ReadFile(Path("other")), std::vector<uint8_t>(10, 1));
}

// The pool's shutdown waits for the operations closed files still have, at most the time it is
// given, and is not held by byte counters that drifted. Each case runs in a child: the pool
// does not start again after a shutdown.
TEST_F(IoFileTest, ShutdownWaitsForOutstandingWorkWithinItsTime) {
    // In this style the child starts the test program afresh instead of continuing from a fork,
    // which would lack the worker threads of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WriteFile(Path("f"), std::vector<uint8_t>(100, 0));
    const std::u16string path = WidePath("f");
    // Adds 4000 bytes to a counter that no transfer will take back. A shutdown without a time
    // limit that waited for the counter to reach 0 would never return.
    EXPECT_EXIT(
        {
            IoPerfAdd(IOPERF_FILE_READ_BYTES, 4000);
            u32 error = 0;
            NtFile* file = IoFileOpen(path.c_str(), Record, &error, IO_FILE_OPEN_WRITE, 0, nullptr, nullptr);
            static u8 data[10];
            IoFileWriteSync(file, 0, data, sizeof data, nullptr);
            IoFileClose(file, IO_FILE_DONT_TRUNCATE);
            IoShutdown(IO_INFINITE);
            std::fprintf(stderr, "shut down\n");
            _exit(0);
        },
        testing::ExitedWithCode(0), "shut down");
    // The write takes 3 seconds and the shutdown may take 300 ms. It must return while the write
    // is still running; anything later exits with 2 and fails.
    EXPECT_EXIT(
        {
            static std::atomic<bool> writeEnded{false};
            IoFileSetFaultHook([](NtFile*, u32 opType, u64, u32) -> u32 {
                // Slows writes alone, so the time measured depends on this one write.
                if (opType == OP_FILE_WRITE) {
                    std::this_thread::sleep_for(std::chrono::seconds(3));
                    writeEnded = true;
                }
                return 0;
            });
            u32 error = 0;
            NtFile* file = IoFileOpen(path.c_str(), Record, &error, IO_FILE_OPEN_WRITE, 0, nullptr, nullptr);
            static u8 data[10];
            IoFileWrite(file, 0, data, sizeof data, 0, 0);
            IoFileClose(file, IO_FILE_DONT_TRUNCATE);
            const auto begin = std::chrono::steady_clock::now();
            IoShutdown(300);
            const auto spent = std::chrono::steady_clock::now() - begin;
            const bool early = spent < std::chrono::milliseconds(2500) && !writeEnded;
            std::fprintf(stderr, "returned early %d\n", early);
            _exit(early ? 0 : 2);
        },
        testing::ExitedWithCode(0), "returned early 1");
}

// The owner of a file often closes it from the notification of its last operation; whoever
// opens the path next must not meet the sharing lock of the closed file.
std::atomic<bool> s_closedInNotify{false};
// Cuts the file to 3 bytes as it closes it, which the test uses as proof that the close took
// effect. The flag is set under the lock, so the waiting test cannot check it and then miss the
// wake-up.
void CloseOnMark(NtFile* file, u32 code, const void*, u32) {
    if (code != NOTIFY_FILE_MARK)
        return;
    IoFileClose(file, 3);
    std::lock_guard<std::mutex> hold(s_eventLock);
    s_closedInNotify = true;
    s_eventCond.notify_all();
}

TEST_F(IoFileTest, CloseFromItsOwnNotificationFreesThePathAtOnce) {
    s_closedInNotify = false;  // set by an earlier run of this test in the same process
    WriteFile(Path("f"), RandomBytes(100, 8));
    std::u16string path = WidePath("f");
    u32 error;
    NtFile* file = IoFileOpen(path.c_str(), CloseOnMark, &error, IO_FILE_OPEN_WRITE, 0, nullptr, nullptr);
    ASSERT_NE(file, nullptr);
    // Nothing was issued before the mark, so it comes due at once and its notification closes the
    // file.
    IoFileMark(file, 1, 0);
    {
        std::unique_lock<std::mutex> hold(s_eventLock);
        // From here the file is closed, and the test must not touch the old pointer again.
        ASSERT_TRUE(s_eventCond.wait_for(hold, std::chrono::seconds(20), [] { return s_closedInNotify.load(); }));
    }
    // A read-write open is exclusive, so it would fail if the closed file still held its lock.
    NtFile* again = IoFileOpen(path.c_str(), Record, &error, IO_FILE_OPEN_WRITE, 0, nullptr, nullptr);
    EXPECT_NE(again, nullptr) << error;
    // The cut made by the close is already visible, not put off until the notification has
    // returned.
    EXPECT_EQ(fs::file_size(Path("f")), 3u);
    if (again)
        IoFileClose(again, IO_FILE_DONT_TRUNCATE);
}

TEST_F(IoFileTest, ReportedWriteErrorsReachTheRecordTheFileAndTheNextFlush) {
    // Without IO_FILE_OPEN_REPORT_ERRORS a failed write ends the process, as the test of the
    // file-size limit shows.
    NtFile* file = Open("f", IO_FILE_OPEN_WRITE | IO_FILE_OPEN_REPORT_ERRORS);
    ASSERT_NE(file, nullptr);
    Gate& gate = InstallGate();
    gate.failWrites = ENOSPC;
    std::vector<uint8_t> data(4096, 3);
    IoFileWrite(file, 0, data.data(), 4096, IO_FILE_RW_NOTIFY, 0);
    u32 firstFlush = IoFileFlush(file, IO_FILE_DONT_TRUNCATE, 1, 0);
    // Operations finish in issue order, so the failed write before the flush has been reported as
    // well.
    ASSERT_EQ(IoFileWaitId(file, firstFlush, IO_INFINITE), 1u);
    u32 result = 0;
    // The caller of a synchronous write learns of the failure through the return value and the
    // result, as no notification is sent.
    EXPECT_EQ(IoFileWriteSync(file, 0, data.data(), 10, &result), 0u);
    EXPECT_EQ(result, (u32)ENOSPC);
    // From here on the disk works again, so an error in the next flush can only come from the
    // earlier write.
    IoFileSetFaultHook(nullptr);
    u32 id = IoFileFlush(file, IO_FILE_DONT_TRUNCATE, 1, 0);
    ASSERT_EQ(IoFileWaitId(file, id, IO_INFINITE), 1u);
    std::vector<Event> events = WaitEvents(3);
    // Three events for four operations, since the synchronous write sends none.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].code, NOTIFY_FILE_WRITE);
    EXPECT_EQ(events[0].result, (u32)ENOSPC);
    EXPECT_EQ(events[0].bytes, 0u);
    EXPECT_EQ(events[1].code, NOTIFY_FILE_FLUSH);
    EXPECT_EQ(events[1].result, (u32)ENOSPC);  // the write before it failed
    EXPECT_EQ(events[2].code, NOTIFY_FILE_FLUSH);
    EXPECT_EQ(events[2].result, (u32)ENOSPC);  // the synchronous write failed after the first flush
    // Reporting the error in a flush does not clear it from the file.
    EXPECT_EQ(IoFileGetError(file), (u32)ENOSPC);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

// A failed read is the file's error and its own record's, but wrote nothing: the flush after it
// reports the writes since the previous flush, which all reached the file, and so no failure.
TEST_F(IoFileTest, ReportedReadErrorsReachTheRecordAndTheFileButNotTheNextFlush) {
    WriteFile(Path("f"), RandomBytes(4096, 5));
    NtFile* file = Open("f", IO_FILE_OPEN_WRITE | IO_FILE_OPEN_REPORT_ERRORS);
    ASSERT_NE(file, nullptr);
    Gate& gate = InstallGate();
    // Fails one transfer, and the notified read is the first to come.
    gate.failFirst = EIO;
    std::vector<uint8_t> data(4096);
    const u32 readId = IoFileRead(file, 0, data.data(), 4096, IO_FILE_RW_NOTIFY, 0);
    ASSERT_EQ(IoFileWaitId(file, readId, IO_INFINITE), 1u);
    // The first read used up the error, so it is set again for the synchronous one.
    gate.failFirst = EIO;
    u32 result = 0;
    EXPECT_EQ(IoFileReadSync(file, 0, data.data(), 10, &result), 0u);
    EXPECT_EQ(result, (u32)EIO);
    // No error is left in the gate, so this write succeeds and gives the flush something good to
    // report.
    IoFileWrite(file, 0, data.data(), 10, IO_FILE_RW_NOTIFY, 0);
    u32 id = IoFileFlush(file, IO_FILE_DONT_TRUNCATE, 1, 0);
    ASSERT_EQ(IoFileWaitId(file, id, IO_INFINITE), 1u);
    std::vector<Event> events = WaitEvents(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].code, NOTIFY_FILE_READ);
    EXPECT_EQ(events[0].result, (u32)EIO);
    EXPECT_EQ(events[1].code, NOTIFY_FILE_WRITE);
    EXPECT_EQ(events[1].result, 0u);
    EXPECT_EQ(events[2].code, NOTIFY_FILE_FLUSH);
    EXPECT_EQ(events[2].result, 0u);
    // The file remembers the failed reads even though the write and the flush after them went
    // well.
    EXPECT_EQ(IoFileGetError(file), (u32)EIO);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

// A real system error: the file-size limit gives EFBIG where a full disk gives ENOSPC.
TEST_F(IoFileTest, FileSizeLimitIsReportedWhenAskedAndFatalOtherwise) {
    // By default this signal ends the process when a write crosses the limit. Ignored, the write
    // fails with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limit = saved;
    // Lowers the soft limit alone, because an ordinary process could not raise the hard one again
    // afterwards.
    limit.rlim_cur = 65536;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    NtFile* file = Open("f", IO_FILE_OPEN_WRITE | IO_FILE_OPEN_REPORT_ERRORS);
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> data(100000, 5);
    u32 result = 0;
    // The first 65536 of the 100000 bytes fit under the limit. The call reports them together with
    // the error, so a nonzero count does not mean success.
    EXPECT_EQ(IoFileWriteSync(file, 0, data.data(), (u32)data.size(), &result), 65536u);
    EXPECT_EQ(result, (u32)EFBIG);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_EQ(fs::file_size(Path("f")), 65536u);
    // The limit holds for the whole process and would break later tests that write larger files.
    setrlimit(RLIMIT_FSIZE, &saved);

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::u16string path = WidePath("g");
    // Opened without the report flag, so the failed write ends the process with code 1 while this
    // thread sleeps. Reaching the exit with 0 fails the test. The 27 in the message is the number
    // of EFBIG on Linux.
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &limit);
            u32 error;
            NtFile* fatal = IoFileOpen(path.c_str(), Record, &error, IO_FILE_OPEN_WRITE, 0, nullptr, nullptr);
            static std::vector<uint8_t> big(100000, 5);
            IoFileWrite(fatal, 0, big.data(), (u32)big.size(), 0, 0);
            std::this_thread::sleep_for(std::chrono::seconds(10));
            _exit(0);
        },
        testing::ExitedWithCode(1), "Disk write failed 27");
}

// A file must not be closed by its owner while a notification is still to come. The gate holds a
// notified read, so that one is surely due when the close is called.
TEST_F(IoFileTest, ClosingWhileANotificationIsDueAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WriteFile(Path("f"), std::vector<uint8_t>(100, 0));
    std::u16string path = WidePath("f");
    EXPECT_EXIT(
        {
            static Gate gate;
            gate.blockedOffset = 0;
            s_gate = &gate;
            IoFileSetFaultHook(GateHook);
            u32 error;
            NtFile* file = IoFileOpen(path.c_str(), Record, &error, 0, 0, nullptr, nullptr);
            static u8 buffer[10];
            IoFileRead(file, 0, buffer, 10, IO_FILE_RW_NOTIFY, 0);
            IoFileClose(file, IO_FILE_DONT_TRUNCATE);
            _exit(0);
        },
        testing::ExitedWithCode(1), "IoFileClose");
}

TEST_F(IoFileTest, ArgumentRulesAssert) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::u16string path = WidePath("f");
    std::u16string relative = u"relative\\f";
    // Each row breaks one rule: write together with read-only, a path that is not absolute, notify
    // together with synchronous, and a synchronous write while writes are queued behind a flush.
    // The texts are regular expressions, hence the escapes.
    struct Row {
        int         kind;
        const char* text;
    } rows[] = {
        {0, "\\(flags & FLAGS\\) != FLAGS"},
        {1, "!StrCmpI\\(fullPath, temp\\)"},
        {2, "\\(flags & \\(IO_FILE_RW_NOTIFY\\|IO_FILE_RW_SYNC\\)\\)"},
        {3, "!file->queueWrites \\|\\| !op->overlapped.hEvent"},
    };
    for (const Row& row : rows) {
        EXPECT_EXIT(
            {
                u32 error;
                static u8 buffer[4];
                if (row.kind == 0)
                    IoFileOpen(path.c_str(), Record, &error, IO_FILE_OPEN_WRITE | IO_FILE_OPEN_READ_ONLY, 0, nullptr, nullptr);
                if (row.kind == 1)
                    IoFileOpen(relative.c_str(), Record, &error, IO_FILE_OPEN_WRITE, 0, nullptr, nullptr);
                NtFile* file = IoFileOpen(path.c_str(), Record, &error, IO_FILE_OPEN_WRITE, 0, nullptr, nullptr);
                if (row.kind == 2)
                    IoFileRead(file, 0, buffer, 4, IO_FILE_RW_NOTIFY | IO_FILE_RW_SYNC, 0);
                if (row.kind == 3) {
                    // Static, because the held write is still waiting on it when the process ends.
                    static Gate gate;
                    gate.blockedOffset = 0;
                    s_gate = &gate;
                    IoFileSetFaultHook(GateHook);
                    // Stays at the gate, so the flush after it cannot start and later writes have
                    // to queue.
                    IoFileWrite(file, 0, buffer, 4, 0, 0);
                    IoFileFlush(file, IO_FILE_DONT_TRUNCATE, 0, 0);
                    // Would have to queue behind the flush, which the rule forbids for a
                    // synchronous write.
                    IoFileWrite(file, 0, buffer, 4, IO_FILE_RW_SYNC, 0);
                }
                _exit(0);
            },
            testing::ExitedWithCode(1), row.text);
    }
}

}  // namespace

// Eight threads issue notified writes, reads, flushes and marks on one file at once, every write
// to a slot of its own: notifications arrive in issue order of the whole file and every slot
// holds what was written to it.
namespace {

// Guards s_order, which the notifications append to and the test checks at the end.
std::mutex       s_orderLock;
std::vector<u32> s_order;
// Raised both by notifications and by the threads that issue reads, hence atomic.
std::atomic<u32> s_orderErrors{0};

// The id sits in a different record type for each kind of operation, so the code picks the cast.
// Errors are counted for reads and writes.
void RecordOrder(NtFile*, u32 code, const void* record, u32) {
    u32 id = code == NOTIFY_FILE_FLUSH ? static_cast<const IoFileFlushRecord*>(record)->ioId
           : code == NOTIFY_FILE_MARK  ? static_cast<const IoFileMarkRecord*>(record)->ioId
                                       : static_cast<const IoFileRwRecord*>(record)->ioId;
    if ((code == NOTIFY_FILE_READ || code == NOTIFY_FILE_WRITE) && static_cast<const IoFileRwRecord*>(record)->result)
        ++s_orderErrors;
    std::lock_guard<std::mutex> hold(s_orderLock);
    s_order.push_back(id);
}

// Shares no event list or gate with IoFileTest, so its test clears its own list.
class IoFileConcurrency : public vytest::TempDirTest {};

TEST_F(IoFileConcurrency, NotificationsFollowIssueOrderAcrossThreads) {
    // The slots add up to 8 * 300 * 2048 = 4915200 bytes. Thread 2 in round 5 owns slot 2 * 300 +
    // 5 = 605, which starts at byte 1239040.
    constexpr u32 THREADS = 8, ROUNDS = 300, SLOT = 2048;
    s_order.clear();  // the ids of an earlier run of this test in the same process
    std::u16string path = WidePath("f");
    u32 error;
    NtFile* file = IoFileOpen(path.c_str(), RecordOrder, &error, IO_FILE_OPEN_WRITE, 0, nullptr, nullptr);
    ASSERT_NE(file, nullptr);
    // Buffers stay alive until the end: writes may still be in flight when a thread finishes.
    std::vector<std::vector<std::vector<uint8_t>>> written(THREADS, std::vector<std::vector<uint8_t>>(ROUNDS));
    // Counts the operations that asked for a notification, to be compared with the number that
    // arrived.
    std::atomic<u32> notifiedIssued{0};
    std::vector<std::thread> threads;
    for (u32 t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has its own generator, seeded with its number: no sharing, and the same
            // mix of operations on each run.
            std::mt19937 rng(t);
            std::vector<uint8_t> readBack(SLOT);
            for (u32 round = 0; round < ROUNDS; ++round) {
                // Half of the rounds write on average; reads, flushes and marks share the other
                // half.
                switch (rng() % 6) {
                    case 0:
                    case 1:
                    case 2: {
                        // Each thread fills elements of its own, so the vectors need no lock.
                        // Rounds stay below 100000, so no two slots get the same seed.
                        written[t][round] = RandomBytes(SLOT, t * 100000 + round);
                        IoFileWrite(file, (u64)(t * ROUNDS + round) * SLOT, written[t][round].data(), SLOT,
                                    IO_FILE_RW_NOTIFY, 0);
                        ++notifiedIssued;
                        break;
                    }
                    case 3: {
                        u32 result = 0;
                        // Picks a slot in the thread's own range that may be unwritten, or still
                        // being written. The bytes are therefore not compared, and just an error
                        // counts.
                        IoFileReadSync(file, (u64)(t * ROUNDS + rng() % ROUNDS) * SLOT, readBack.data(), SLOT, &result);
                        if (result)
                            ++s_orderErrors;
                        break;
                    }
                    case 4:
                        // Flushes make later writes of all threads queue, which is where the order
                        // of ids and notifications is hardest to keep.
                        IoFileFlush(file, IO_FILE_DONT_TRUNCATE, 1, 0);
                        ++notifiedIssued;
                        break;
                    default:
                        IoFileMark(file, 1, 0);
                        ++notifiedIssued;
                        break;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Issued after all threads have ended, so it has the last id; once it finishes, all operations
    // before it have finished and been notified. It asks for no notification itself and so stays
    // out of the count.
    u32 last = IoFileMark(file, 0, 0);
    ASSERT_EQ(IoFileWaitId(file, last, IO_INFINITE), 1u);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);

    std::lock_guard<std::mutex> hold(s_orderLock);
    EXPECT_EQ(s_order.size(), notifiedIssued.load());
    // Strictly rising ids rule out both a wrong order and a notification sent twice. Together with
    // the count above, none can be missing either.
    for (size_t i = 1; i < s_order.size(); ++i)
        ASSERT_LT(s_order[i - 1], s_order[i]) << i;
    EXPECT_EQ(s_orderErrors.load(), 0u);
    std::ifstream in(Path("f"), std::ios::binary);
    std::vector<uint8_t> contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (u32 t = 0; t < THREADS; ++t) {
        for (u32 round = 0; round < ROUNDS; ++round) {
            const std::vector<uint8_t>& slot = written[t][round];
            // A round that did not write left its element empty, and its slot may be a gap or lie
            // past the end of the file.
            if (slot.empty())
                continue;
            size_t at = (size_t)(t * ROUNDS + round) * SLOT;
            // Must come before the comparison, which would run past the vector if the file were
            // too short.
            ASSERT_GE(contents.size(), at + SLOT);
            ASSERT_TRUE(std::equal(slot.begin(), slot.end(), contents.begin() + at)) << t << " " << round;
        }
    }
}

}  // namespace
