// File manager on real files in a private temporary folder: shared objects, background reads
// and waiting locks, the write order of growing and shrinking files, buffer checks, deletes,
// text forms, the throttle and disk errors that must not end the program.
#include "Base/Rtl/Exe/FileMgr.h"

#include "Base/Os/Io.h"
#include "Support/TempDir.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Logs every transfer; holds back reads while closed; fails reads or writes when asked.
struct Gate {
    std::mutex              lock;
    std::condition_variable cond;
    bool                    holdReads = false;
    u32                     readError = 0;
    u32                     writeError = 0;
    u32                     failingWrites = 0xFFFFFFFF;  // how many of the next writes writeError fails
    u32                     flushError = 0;              // fails every flush
    std::vector<std::pair<u64, u32>> writes;  // offset and bytes of the transfers and flushes in order
};
constexpr u32 FLUSH = 0xFFFFFFFF;                 // a flush among the writes, its truncate size as offset
constexpr u64 NO_CUT = IO_FILE_DONT_TRUNCATE;
Gate* s_gate;

u32 GateHook(NtFile*, u32 opType, u64 offset, u32 bytes) {
    std::unique_lock<std::mutex> hold(s_gate->lock);
    if (opType == OP_FILE_WRITE) {
        s_gate->writes.push_back({offset, bytes});
        if (!s_gate->failingWrites)
            return 0;
        --s_gate->failingWrites;
        return s_gate->writeError;
    }
    if (opType == OP_FILE_FLUSH) {
        s_gate->writes.push_back({offset, FLUSH});
        return s_gate->flushError;
    }
    s_gate->cond.wait(hold, [] { return !s_gate->holdReads; });
    return s_gate->readError;
}

class FileMgrTest : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        s_gate = &m_gate;
        IoFileSetFaultHook(GateHook);
    }
    void TearDown() override {
        Release(false);
        IoFileSetFaultHook(nullptr);
        TempDirTest::TearDown();
    }
    void Release(bool holdReads) {
        std::lock_guard<std::mutex> hold(m_gate.lock);
        m_gate.holdReads = holdReads;
        m_gate.cond.notify_all();
    }

    CDiskFile* Open(const std::string& name, u32 flags, u32* error = nullptr) {
        u32 ignored;
        std::u16string path = WidePath(name);
        return FileMgrDiskOpen(path.c_str(), flags, error ? error : &ignored);
    }
    static Bytes Lock(CDiskFile* file) {
        u32 bytes = 0;
        const u8* data = static_cast<const u8*>(FileMgrDiskLock(file, &bytes));
        Bytes copy(data, data + bytes);
        EXPECT_EQ(data[bytes], 0);  // the 16-bit zero behind the contents
        EXPECT_EQ(data[bytes + 1], 0);
        FileMgrUnlock(data);
        return copy;
    }
    static void WaitIdle(CDiskFile* file) {
        for (int spin = 0; spin < 2000 && !FileMgrDiskIsIdle(file); ++spin)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(FileMgrDiskIsIdle(file));
    }
    static void WriteFile(const fs::path& path, const Bytes& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    }
    static Bytes ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    Gate m_gate;
};

TEST_F(FileMgrTest, OpensOfOnePathInAnyLetterCaseShareObjectAndBuffer) {
    const Bytes contents = RandomBytes(5000, 1);
    WriteFile(Path("Data.bin"), contents);
    CDiskFile* first = Open("Data.bin", FILE_OPEN_READ);
    CDiskFile* second = Open("DATA.BIN", FILE_OPEN_READ);  // no such file on disk: the table answers
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(Lock(first), contents);
    u32 bytes1, bytes2;
    void* data1 = FileMgrDiskLock(first, &bytes1);
    void* data2 = FileMgrDiskLock(second, &bytes2);
    EXPECT_EQ(data1, data2);
    FileMgrUnlock(data1);
    FileMgrUnlock(data2);
    FileMgrDiskRelease(second);
    FileMgrDiskRelease(first);
    // The last release closed the object: a new open makes a new one.
    {
        CFileMgrLock hold;
        std::u16string path = WidePath("Data.bin");
        EXPECT_EQ(FileMgrTableFind(path.c_str()), nullptr);
    }
}

TEST_F(FileMgrTest, OpenResultsForPathsHeldInAnotherWay) {
    WriteFile(Path("held"), Bytes(10, 1));
    WriteFile(Path("shared"), Bytes(10, 2));
    // Another program reads "held": our open falls back to read-only and remembers why.
    int outside = ::open(Path("held").c_str(), O_RDONLY);
    ASSERT_GE(outside, 0);
    ASSERT_EQ(flock(outside, LOCK_SH), 0);
    u32 error = 99;
    CDiskFile* readOnly = Open("held", FILE_OPEN_READ, &error);
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(error, FILE_RESULT_OK);
    EXPECT_EQ(readOnly->m_openError, FILE_RESULT_SHARING);
    CDiskFile* sharedRead = Open("shared", FILE_OPEN_READ | FILE_OPEN_READ_SHARED, &error);
    ASSERT_NE(sharedRead, nullptr);
    CIoFile* archive = nullptr;
    {
        CFileMgrLock hold;
        std::u16string path = WidePath("archive");
        archive = new CIoFile(path.c_str(), true);
        archive->AddRef();
        FileMgrTableAdd(archive);
    }

    struct Row {
        const char* name;
        u32         flags;
        bool        opens;
        u32         error;
    } rows[] = {
        {"held", FILE_OPEN_READ | FILE_OPEN_WRITE, false, FILE_RESULT_SHARING},  // the first open's error
        {"held", FILE_OPEN_READ, true, FILE_RESULT_OK},
        {"shared", FILE_OPEN_WRITE, false, FILE_RESULT_SHARING},
        {"shared", FILE_OPEN_READ, true, FILE_RESULT_OK},
        {"archive", FILE_OPEN_READ, false, FILE_RESULT_SHARING},
        {"missing", FILE_OPEN_READ, false, FILE_RESULT_NOT_FOUND},
        {"new", FILE_OPEN_READ | FILE_OPEN_WRITE, true, FILE_RESULT_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        error = 99;
        CDiskFile* file = Open(row.name, row.flags, &error);
        EXPECT_EQ(file != nullptr, row.opens);
        EXPECT_EQ(error, row.error);
        if (file) {
            EXPECT_EQ(Lock(file).size(), (size_t)fs::file_size(Path(row.name)));
            FileMgrDiskRelease(file);
        }
    }
    FileMgrDiskRelease(readOnly);
    FileMgrDiskRelease(sharedRead);
    {
        CFileMgrLock hold;
        archive->Release();
    }
    ::close(outside);
}

TEST_F(FileMgrTest, LockWaitsForTheReadAndIsReadyTellsWhetherItWould) {
    const Bytes contents = RandomBytes(100000, 2);
    WriteFile(Path("f"), contents);
    Release(true);
    CDiskFile* file = Open("f", FILE_OPEN_READ);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(FileMgrDiskIsReady(file), 0u);
    EXPECT_EQ(FileMgrGetBytesInFlight(), 100000u);
    std::atomic<bool> locked{false};
    Bytes seen;
    std::thread reader([&] {
        seen = Lock(file);
        locked = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(locked);
    // The lock is left while the reader waits: other calls go on.
    CDiskFile* other = Open("other", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(other, nullptr);
    FileMgrDiskRelease(other);
    Release(false);
    reader.join();
    EXPECT_TRUE(locked);
    EXPECT_EQ(seen, contents);
    EXPECT_EQ(FileMgrDiskIsReady(file), 1u);
    EXPECT_EQ(FileMgrGetBytesInFlight(), 0u);
    FileMgrDiskRelease(file);
}

// A write while the open's read still runs reaches the disk only after it: a reader that locked
// the old contents gets them whole, not mixed with the new bytes or cut short by the new end.
TEST_F(FileMgrTest, AWriteDuringTheFirstReadWaitsForIt) {
    struct Row {
        u32 newBytes;
        u32 resize;
    } rows[] = {{100000, 0}, {30000, FILE_OPEN_RESIZE}, {250000, FILE_OPEN_RESIZE}};
    u32 seed = 40;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.newBytes) + " resize " + std::to_string(row.resize));
        const Bytes old = RandomBytes(100000, seed++);
        const Bytes fresh = RandomBytes(row.newBytes, seed++);
        WriteFile(Path("f"), old);
        Release(true);
        CDiskFile* file = Open("f", FILE_OPEN_READ | FILE_OPEN_WRITE);
        ASSERT_NE(file, nullptr);
        Bytes seen;
        std::thread reader([&] { seen = Lock(file); });
        auto locked = [&] {
            CFileMgrLock hold;
            return file->m_buffer->m_lockCount != 0;
        };
        while (!locked())
            std::this_thread::yield();
        FileMgrDiskWrite(file, fresh.data(), row.newBytes, row.resize);
        EXPECT_EQ(FileMgrGetBytesInFlight(), 100000u);  // only the read is out
        Release(false);
        reader.join();
        EXPECT_EQ(seen, old);
        WaitIdle(file);
        EXPECT_EQ(Lock(file), fresh);
        FileMgrDiskRelease(file);
        EXPECT_EQ(ReadFile(Path("f")), fresh);
    }
}

TEST_F(FileMgrTest, WritesGrowAndShrinkFilesInASafeOrder) {
    struct Row {
        u32  oldBytes;
        u32  newBytes;
        u32  resize;
        u64  sizeBeforeClose;
        std::vector<std::pair<u64, u32>> writes;  // transfers and flushes in the order they reached the disk
    } rows[] = {
        {100, 40, 0, 100, {{0, 40}}},                            // the old tail stays until the object closes
        {100, 40, FILE_OPEN_RESIZE, 40, {{0, 40}, {40, FLUSH}}},  // cut right after the write
        {40, 100, FILE_OPEN_RESIZE, 100, {{40, 60}, {NO_CUT, FLUSH}, {0, 40}}},  // tail first, head after a flush
        {40, 100, 0, 100, {{0, 100}}},
        {0, 50, FILE_OPEN_RESIZE, 50, {{0, 50}}},
        {70, 0, FILE_OPEN_RESIZE, 0, {{0, FLUSH}}},
        {70, 70, FILE_OPEN_RESIZE, 70, {{0, 70}}},
    };
    u32 seed = 10;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.oldBytes) + " -> " + std::to_string(row.newBytes) + " resize " +
                     std::to_string(row.resize));
        WriteFile(Path("f"), RandomBytes(row.oldBytes, seed++));
        const Bytes contents = RandomBytes(row.newBytes, seed++);
        m_gate.writes.clear();
        CDiskFile* file = Open("f", FILE_OPEN_READ | FILE_OPEN_WRITE);
        ASSERT_NE(file, nullptr);
        FileMgrDiskWrite(file, contents.data(), row.newBytes, row.resize);
        EXPECT_EQ(Lock(file), contents);  // the new contents at once, before they reach the disk
        WaitIdle(file);
        EXPECT_EQ(m_gate.writes, row.writes);
        Bytes onDisk = ReadFile(Path("f"));
        EXPECT_EQ(onDisk.size(), row.sizeBeforeClose);
        EXPECT_TRUE(std::equal(contents.begin(), contents.end(), onDisk.begin()));
        FileMgrDiskRelease(file);
        EXPECT_EQ(ReadFile(Path("f")), contents);
    }
}

TEST_F(FileMgrTest, RewritesQueueBehindTheWriteInFlightAndTheLastOneWins) {
    WriteFile(Path("f"), Bytes(1000, 0));
    CDiskFile* file = Open("f", FILE_OPEN_WRITE);
    ASSERT_NE(file, nullptr);
    Bytes last;
    for (u32 i = 0; i < 20; ++i) {
        last = RandomBytes(500 + i * 100, 100 + i);
        FileMgrDiskWrite(file, last.data(), (u32)last.size(), FILE_OPEN_RESIZE);
    }
    WaitIdle(file);
    FileMgrDiskRelease(file);
    EXPECT_EQ(ReadFile(Path("f")), last);
}

TEST_F(FileMgrTest, BufferReadChecksTheExpectedCrc) {
    const Bytes contents = Text(70000, 3);
    WriteFile(Path("f"), contents);
    const u32 good = (u32)crc32(0, contents.data() + 100, 60000);
    struct Row {
        u32  crc;
        u32  extraBytes;
        u32  expectedBytes;
        bool corrupt;
    } rows[] = {{good, 8, 60000, false}, {good ^ 1, 8, 0, true}, {0, 0, 60000, false}};
    CFileMgrLock hold;
    std::u16string path = WidePath("f");
    CIoFile* owner = new CIoFile(path.c_str(), true);
    owner->AddRef();
    u32 error;
    owner->m_conn = IoFileOpen(path.c_str(), FileMgrNotify, &error, FILEMGR_IO_OPEN_FLAGS, 0, nullptr, nullptr);
    ASSERT_NE(owner->m_conn, nullptr);
    for (const Row& row : rows) {
        CFileBuffer* buffer = CFileBuffer::Create(60000, row.extraBytes);
        buffer->Read(owner, owner->m_conn, 100, 60000);
        buffer->m_crc = row.crc;
        buffer->Lock();
        buffer->WaitForRead();
        EXPECT_EQ(buffer->m_totalBytes, row.expectedBytes);
        EXPECT_EQ(buffer->m_corrupt, row.corrupt ? 1u : 0u);
        EXPECT_EQ(buffer->m_crc, 0u);
        EXPECT_EQ(buffer->m_extraBytes, row.corrupt ? 0u : row.extraBytes);
        if (!row.corrupt) {
            EXPECT_EQ(std::memcmp(buffer->GetData(), contents.data() + 100, 60000), 0);
        }
        EXPECT_EQ(buffer->GetData()[buffer->m_totalBytes], 0);
        EXPECT_EQ(buffer->RefCount(), 2);  // creation and lock: the read gave its own back
        buffer->Unlock();
        buffer->Release();
    }
    EXPECT_EQ(owner->RefCount(), 1);
    IoFileClose(owner->m_conn, IO_FILE_DONT_TRUNCATE);
    owner->m_conn = nullptr;
    owner->Release();
}

TEST_F(FileMgrTest, DeleteRefusesPathsTheManagerHolds) {
    WriteFile(Path("f"), Bytes(10, 1));
    std::u16string path = WidePath("f"), upper = WidePath("F"), missing = WidePath("missing");
    CDiskFile* file = Open("f", FILE_OPEN_READ);
    ASSERT_NE(file, nullptr);
    u32 bytes;
    struct Row {
        const char16_t* path;
        u32             result;
        u32             error;
    } whileOpen[] = {{path.c_str(), 0, FILE_RESULT_SHARING}, {upper.c_str(), 0, FILE_RESULT_SHARING},
                     {missing.c_str(), 0, FILE_RESULT_ACCESS}};
    for (const Row& row : whileOpen) {
        u32 error = 99;
        EXPECT_EQ(FileMgrDiskDelete(row.path, &error), row.result);
        EXPECT_EQ(error, row.error);
    }
    EXPECT_TRUE(fs::exists(Path("f")));
    FileMgrUnlock(FileMgrDiskLock(file, &bytes));  // the read in flight holds the object too
    FileMgrDiskRelease(file);
    u32 error = 99;
    EXPECT_EQ(FileMgrDiskDelete(path.c_str(), &error), 1u);
    EXPECT_EQ(error, FILE_RESULT_OK);
    EXPECT_FALSE(fs::exists(Path("f")));
}

TEST_F(FileMgrTest, LockTextGivesUtf16WithTheMark) {
    struct Row {
        Bytes          contents;
        std::u16string text;
    } rows[] = {
        {{0xFF, 0xFE, 'h', 0, 'i', 0}, u"\xFEFFhi"},
        {{0xFE, 0xFF, 0, 'h', 0x04, 0x10}, u"\xFEFFh\x0410"},
        {{0xFF, 0xFE, 'h', 0, 'i'}, u"\xFEFFh"},  // half a unit at the end is left out
        {{0xFE, 0xFF, 0, 'h', 'i'}, u"\xFEFFh"},
        {{'a', 'b', 'c'}, u"\xFEFF" u"abc"},
        {{0xC3, 0xA9, 0xE2, 0x82, 0xAC}, u"\xFEFF\x00E9\x20AC"},  // UTF-8 e-acute and the euro sign
        {{}, u"\xFEFF"},
    };
    u32 index = 0;
    for (const Row& row : rows) {
        std::string name = "t" + std::to_string(index++);
        WriteFile(Path(name), row.contents);
        CDiskFile* file = Open(name, FILE_OPEN_READ);
        ASSERT_NE(file, nullptr);
        u32 bytes = 0;
        void* data = FileMgrDiskLock(file, &bytes);
        u32 textBytes = 0;
        const char16_t* text = FileMgrLockText(data, bytes, &textBytes);
        EXPECT_EQ(std::u16string(text, textBytes / 2), row.text);
        EXPECT_EQ(text[textBytes / 2], 0);
        FileMgrUnlock(text);
        FileMgrDiskRelease(file);
    }
}

TEST_F(FileMgrTest, ThrottleHoldsOpensWhileTooMuchIsInFlight) {
    WriteFile(Path("big"), RandomBytes(20000, 4));
    WriteFile(Path("small"), RandomBytes(10, 5));
    Release(true);
    CDiskFile* big = Open("big", FILE_OPEN_READ);
    ASSERT_NE(big, nullptr);
    FileMgrThrottleSet(20000);
    std::atomic<bool> opened{false};
    CDiskFile* small = nullptr;
    std::thread opener([&] {
        small = Open("small", FILE_OPEN_READ);
        opened = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(opened);
    Release(false);
    opener.join();
    FileMgrThrottleClear();
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(Lock(small), RandomBytes(10, 5));
    FileMgrDiskRelease(small);
    FileMgrDiskRelease(big);
}

TEST_F(FileMgrTest, DiskErrorsAreKeptAndTheProgramGoesOn) {
    WriteFile(Path("r"), RandomBytes(3000, 6));
    m_gate.readError = EIO;
    CDiskFile* unreadable = Open("r", FILE_OPEN_READ);
    ASSERT_NE(unreadable, nullptr);
    EXPECT_EQ(Lock(unreadable).size(), 0u);  // a failed read reads as corrupt: no contents
    EXPECT_EQ(unreadable->m_buffer->m_corrupt, 1u);
    FileMgrDiskRelease(unreadable);

    m_gate.writeError = ENOSPC;
    CDiskFile* full = Open("w", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(full, nullptr);
    const Bytes contents = RandomBytes(4096, 7);
    FileMgrDiskWrite(full, contents.data(), 4096, FILE_OPEN_RESIZE);
    WaitIdle(full);
    EXPECT_EQ(FileMgrGetIoError(full), (u32)ENOSPC);
    EXPECT_EQ(Lock(full), contents);
    FileMgrDiskRelease(full);
}

// A shrinking write whose cut fails (the sync before it reports a lost write or a full disk) leaves
// the old tail behind the new contents for now; the close cuts the file to its contents.
TEST_F(FileMgrTest, AFailedCutIsMadeAtTheCloseAndAFailedWriteChangesNoEnd) {
    WriteFile(Path("s"), RandomBytes(100, 11));
    m_gate.flushError = EIO;
    CDiskFile* file = Open("s", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(file, nullptr);
    const Bytes contents = RandomBytes(40, 12);
    FileMgrDiskWrite(file, contents.data(), 40, FILE_OPEN_RESIZE);
    WaitIdle(file);
    EXPECT_EQ(FileMgrGetIoError(file), (u32)EIO);
    EXPECT_EQ(m_gate.writes, (std::vector<std::pair<u64, u32>>{{0, 40}, {40, FLUSH}}));
    m_gate.flushError = 0;
    FileMgrDiskRelease(file);
    EXPECT_EQ(ReadFile(Path("s")), contents);

    // A failed write without a failed flush changes no end at the close: a growing write without
    // the resize flag that never reached the disk is not made up with zeros.
    const Bytes old = RandomBytes(40, 13);
    WriteFile(Path("s"), old);
    m_gate.writeError = ENOSPC;
    m_gate.failingWrites = 1;
    file = Open("s", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(file, nullptr);
    const Bytes longer = RandomBytes(100, 14);
    FileMgrDiskWrite(file, longer.data(), 100, 0);
    WaitIdle(file);
    EXPECT_EQ(FileMgrGetIoError(file), (u32)ENOSPC);
    FileMgrDiskRelease(file);
    EXPECT_EQ(ReadFile(Path("s")), old);
}

// Growing a file writes the new tail first and the head over the old contents only once the
// tail is on disk. When the tail cannot be written (a full disk), the head is not written either
// and the file is cut back to its old size: the old contents stay whole on disk.
TEST_F(FileMgrTest, AGrowingWriteWhoseTailFailsLeavesTheOldFileWhole) {
    const Bytes old = RandomBytes(40, 8);
    WriteFile(Path("g"), old);
    m_gate.writeError = ENOSPC;
    m_gate.failingWrites = 1;
    CDiskFile* file = Open("g", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(file, nullptr);
    const Bytes contents = RandomBytes(100, 9);
    FileMgrDiskWrite(file, contents.data(), 100, FILE_OPEN_RESIZE);
    WaitIdle(file);
    EXPECT_EQ(FileMgrGetIoError(file), (u32)ENOSPC);
    EXPECT_EQ(m_gate.writes, (std::vector<std::pair<u64, u32>>{{40, 60}, {NO_CUT, FLUSH}, {40, FLUSH}}));
    EXPECT_EQ(Lock(file), contents);  // the object still holds what it was given
    FileMgrDiskRelease(file);
    EXPECT_EQ(ReadFile(Path("g")), old);
}

// After such a failure the file on disk is back at its old size: saving again, the same
// contents or longer ones, again writes the tail first from the old end, so that the old
// contents stay whole while the disk is full and the new ones arrive whole once it is not;
// whether the second save comes after the failure or was asked for while the first one was
// still on its way (planned then on the size the first would have given the file).
TEST_F(FileMgrTest, AGrowingWriteAfterAFailedOneStartsFromTheOldEnd) {
    using Writes = std::vector<std::pair<u64, u32>>;
    for (const u32 retry : {100u, 150u})
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(std::to_string(retry) + (queued ? " queued" : " after"));
        const Bytes old = RandomBytes(40, 8);
        WriteFile(Path("g"), old);
        m_gate.writes.clear();
        m_gate.writeError = ENOSPC;
        m_gate.failingWrites = 2;
        CDiskFile* file = Open("g", FILE_OPEN_READ | FILE_OPEN_WRITE);
        ASSERT_NE(file, nullptr);
        const Bytes first = RandomBytes(100, 9), again = RandomBytes(retry, 10);
        if (queued)
            FileMgrEnter();  // the first write's completions wait until both are asked for
        FileMgrDiskWrite(file, first.data(), 100, FILE_OPEN_RESIZE);
        if (!queued)
            WaitIdle(file);
        FileMgrDiskWrite(file, again.data(), retry, FILE_OPEN_RESIZE);
        if (queued)
            FileMgrLeave();
        WaitIdle(file);
        EXPECT_EQ(m_gate.writes, (Writes{{40, 60}, {NO_CUT, FLUSH}, {40, FLUSH}, {40, retry - 40}, {NO_CUT, FLUSH}, {40, FLUSH}}));
        EXPECT_EQ(ReadFile(Path("g")), old);

        m_gate.writes.clear();
        FileMgrDiskWrite(file, again.data(), retry, FILE_OPEN_RESIZE);
        WaitIdle(file);
        EXPECT_EQ(m_gate.writes, (Writes{{40, retry - 40}, {NO_CUT, FLUSH}, {0, 40}}));
        FileMgrDiskRelease(file);
        EXPECT_EQ(ReadFile(Path("g")), again);
    }
}

TEST_F(FileMgrTest, FileBeyondABufferReadsAsCorrupt) {
    {
        std::ofstream out(Path("huge"), std::ios::binary);
    }
    fs::resize_file(Path("huge"), 3ull << 30);  // sparse: nothing is written
    CDiskFile* file = Open("huge", FILE_OPEN_READ);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(FileMgrDiskIsReady(file), 1u);
    EXPECT_EQ(Lock(file).size(), 0u);
    FileMgrDiskRelease(file);
}

TEST_F(FileMgrTest, MisuseAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WriteFile(Path("f"), Bytes(10, 1));
    std::u16string path = WidePath("f");
    struct Row {
        int         kind;
        const char* text;
    } rows[] = {{0, "m_lockCount"}, {1, "ptr \\|\\| !bytes"}, {2, "m_buffer"}, {3, "\\*path"}};
    for (const Row& row : rows) {
        EXPECT_EXIT(
            {
                u32 error;
                CDiskFile* file = FileMgrDiskOpen(path.c_str(), row.kind == 2 ? 0 : FILE_OPEN_READ, &error);
                u32 bytes;
                if (row.kind == 0) {
                    void* data = FileMgrDiskLock(file, &bytes);
                    FileMgrUnlock(data);
                    FileMgrUnlock(data);
                }
                if (row.kind == 1)
                    FileMgrDiskWrite(file, nullptr, 5, 0);
                if (row.kind == 2)
                    FileMgrDiskLock(file, &bytes);
                if (row.kind == 3)
                    FileMgrDiskDelete(u"", &error);
                _exit(0);
            },
            testing::ExitedWithCode(1), row.text);
    }
}

}  // namespace
