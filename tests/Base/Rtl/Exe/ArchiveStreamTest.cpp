// Many threads on one archive: opens, locks, rewrites, links and deletes of shared streams.
#include "Base/Rtl/Exe/File.h"

#include "FileTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>

namespace {

using vytest::FileTest;

// Contents that name themselves: {id, version, bytes}, then bytes fixed by (id, version);
// even versions are runs (they compress), odd ones noise (stored raw).
std::vector<u8> SelfNamed(u32 fileId, u32 version) {
    // Lengths run from 12, the bare header, to 9011. Id 1 at version 0 gives 12 + 977 = 989 bytes.
    const u32       bytes = 12 + (fileId * 977 + version * 131) % 9000;
    std::vector<u8> data(bytes);
    // The 1 keeps id 0 at version 0 from a zero state, which the shifts and xors below could never
    // leave.
    u32             state = fileId * 2654435761u + version * 40503u + 1;
    for (u32 i = 12; i < bytes; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The letter changes at each multiple of 64: version 2 has 'c' up to byte 63, then 'd'
        // from byte 64.
        data[i] = (version & 1) ? (u8)state : (u8)('a' + (i / 64 + version) % 7);
    }
    std::memcpy(data.data(), &fileId, 4);
    std::memcpy(data.data() + 4, &version, 4);
    std::memcpy(data.data() + 8, &bytes, 4);
    return data;
}

// True for empty contents (missing or just deleted) and for any whole version of some id.
bool Intact(const void* data, u32 bytes) {
    if (!bytes)
        return true;
    // Too short to hold the three header words read below.
    if (bytes < 12)
        return false;
    u32 head[3];
    std::memcpy(head, data, 12);
    if (head[2] != bytes)
        return false;
    // The id comes from the contents, not from the caller, because a linked id may rightly show
    // what was written under another one.
    const std::vector<u8> expect = SelfNamed(head[0], head[1]);
    return expect.size() == bytes && !std::memcmp(expect.data(), data, bytes);
}

class ArchiveStreamConcurrency : public FileTest {};

TEST_F(ArchiveStreamConcurrency, ThreadsReadWriteLinkAndDeleteSharedStreams) {
    HArchive archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(archive, nullptr);
    constexpr u32 IDS = 24;
    for (u32 id = 1; id <= IDS; ++id)
        Write(archive, id, 0, SelfNamed(id, 0));

    std::atomic<u32>  broken{0}, locks{0}, writes{0};
    // Version 0 is taken by the initial fill. The shared counter gives each later write its own
    // number, so two threads never write the same version.
    std::atomic<u32>  version{1};
    std::vector<std::thread> threads;
    for (u32 t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Fixed seeds repeat each thread's draws on every run; only the interleaving changes.
            std::mt19937 rng(t + 1);
            for (u32 i = 0; i < 300; ++i) {
                const u32 id     = 1 + rng() % IDS;
                // Of 16 values, 0 to 9 read, 10 to 13 rewrite, 14 links and 15 deletes.
                const u32 action = rng() % 16;
                if (action < 10) {
                    HFile file = FileOpenStream(archive, id, 0, FILE_OPEN_READ, nullptr);
                    // Another thread may have deleted the id, so this is no failure and counts no
                    // lock.
                    if (!file)
                        continue;
                    u32         bytes = 0;
                    const void* data  = FileLock(file, &bytes);
                    if (!Intact(data, bytes))
                        ++broken;
                    ++locks;
                    FileUnlock(file, data);
                    HandleClose(file);
                } else if (action < 14) {
                    HFile file = FileOpenStream(archive, id, 0, FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr);
                    const std::vector<u8> data = SelfNamed(id, version++);
                    FileWrite(file, data.data(), (u32)data.size());
                    u32         bytes = 0;
                    const void* back  = FileLock(file, &bytes);  // this opener's own write, or a later one
                    if (!Intact(back, bytes))
                        ++broken;
                    FileUnlock(file, back);
                    HandleClose(file);
                    ++writes;
                } else if (action == 14) {
                    // The result is ignored: both ids may be equal, and either may be deleted at
                    // that moment.
                    ArchiveLinkId(FileGetManagerObject(archive), id, 1 + rng() % IDS);
                } else {
                    FileDelete(archive, id);
                }
            }
        });
    }
    // The threads use the archive and the counters by reference, so they must end before the
    // checks and the close.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(broken.load(), 0u);
    // 8 threads with 300 actions each make 2400, about 1500 reads and 600 writes. The floors sit
    // well below that, yet fail a run in which most opens found nothing.
    EXPECT_GT(locks.load(), 1000u);
    EXPECT_GT(writes.load(), 300u);
    CloseArchive(archive);

    // Whatever the threads left, the reopened archive holds only whole versions.
    archive = OpenArchive("Vy.dat", FILE_OPEN_READ);
    ASSERT_NE(archive, nullptr);
    for (u32 id = 1; id <= IDS; ++id) {
        HFile file = FileOpenStream(archive, id, 0, FILE_OPEN_READ, nullptr);
        if (!file)
            continue;
        u32         bytes = 0;
        const void* data  = FileLock(file, &bytes);
        EXPECT_TRUE(Intact(data, bytes)) << id;
        FileUnlock(file, data);
        HandleClose(file);
    }
    HandleClose(archive);
}

}  // namespace
