#include "Base/Rtl/Space.h"

#include "Base/Os/Mem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

// The rules of reuse are checked on pools of their own, so that no other test's leftovers
// sit in the cache; the process-wide pool is checked for its locking and its assertions.

TEST(Space, RequestTakesTheLargestCachedBuffer) {
    CSpacePool pool;
    void* large = pool.Alloc(4096, false);
    void* small = pool.Alloc(1000, false);
    void* middle = pool.Alloc(2000, false);
    pool.Free(small);
    pool.Free(large);
    pool.Free(middle);
    EXPECT_EQ(pool.CachedCount(), 3u);
    EXPECT_EQ(pool.Alloc(100, false), large);
    EXPECT_EQ(pool.Alloc(100, false), middle);
    EXPECT_EQ(pool.Alloc(100, false), small);
    EXPECT_EQ(pool.CachedCount(), 0u);
    pool.Free(large);
    pool.Free(middle);
    pool.Free(small);
}

TEST(Space, BuffersAboveTheCacheLimitGoBackToTheHeap) {
    CSpacePool pool;
    void* cached = pool.Alloc(SPACE_CACHE_MAX, false);
    pool.Free(cached);
    ASSERT_EQ(pool.CachedCount(), 1u);

    // A larger request leaves the cache alone, and its buffer is not kept (the leak checker
    // at exit would report it if it were lost instead of freed).
    void* big = pool.Alloc(SPACE_CACHE_MAX + 1, false);
    EXPECT_NE(big, cached);
    EXPECT_EQ(pool.CachedCount(), 1u);
    std::memset(big, 0x5A, SPACE_CACHE_MAX + 1);
    pool.Free(big);
    EXPECT_EQ(pool.CachedCount(), 1u);
    EXPECT_EQ(pool.Alloc(SPACE_CACHE_MAX, false), cached);
    pool.Free(cached);
}

TEST(Space, TooSmallCachedBufferGrowsAndStaysInThePool) {
    CSpacePool pool;
    void* first = pool.Alloc(4096, false);
    pool.Free(first);
    u8* grown = (u8*)pool.Alloc(8192, false);
    EXPECT_EQ(pool.CachedCount(), 0u);
    EXPECT_GE(MemSize(grown), 8192u);
    std::memset(grown, 0x33, 8192);
    pool.Free(grown);
    EXPECT_EQ(pool.CachedCount(), 1u);
    EXPECT_EQ(pool.Alloc(100, false), grown);
    pool.Free(grown);
}

TEST(Space, GrowthWithinTheHeapBlockKeepsTheAddress) {
    CSpacePool pool;
    void* buffer = pool.Alloc(1001, false);
    const u32 usable = MemSize(buffer);
    pool.Free(buffer);
    // The heap's slack beyond the request, where it has any (sanitizer heaps have none).
    void* again = pool.Alloc(usable, false);
    if (usable > 1001) {
        EXPECT_EQ(again, buffer);
    }
    pool.Free(again);
}

TEST(Space, ZeroFillClearsTheRequestedBytesOfAReusedBuffer) {
    CSpacePool pool;
    u8* buffer = (u8*)pool.Alloc(300, false);
    std::memset(buffer, 0xEE, 300);
    pool.Free(buffer);
    u8* zeroed = (u8*)pool.Alloc(256, true);
    ASSERT_EQ(zeroed, buffer);
    for (u32 i = 0; i < 256; ++i)
        ASSERT_EQ(zeroed[i], 0) << i;
    pool.Free(zeroed);

    // A grown buffer is cleared as well.
    u8* larger = (u8*)pool.Alloc(5000, true);
    for (u32 i = 0; i < 5000; ++i)
        ASSERT_EQ(larger[i], 0) << i;
    pool.Free(larger);
}

TEST(Space, ThreadsShareTheProcessPool) {
    constexpr u32 THREADS = 8;
    constexpr u32 ROUNDS = 3000;
    std::vector<std::thread> threads;
    std::vector<int> failures(THREADS, 0);
    for (u32 t = 0; t < THREADS; ++t) {
        threads.emplace_back([t, &failures] {
            std::mt19937 rng(t + 1);
            std::vector<std::pair<u8*, u32>> held;
            for (u32 round = 0; round < ROUNDS; ++round) {
                if (held.size() < 4 && (held.empty() || rng() % 2)) {
                    // Mostly cacheable sizes, now and then one for the heap.
                    u32 bytes = rng() % 16 ? (u32)(rng() % 20000) + 1 : SPACE_CACHE_MAX + (u32)(rng() % 1000) + 1;
                    u8* buffer = (u8*)SpaceAlloc(bytes, rng() % 2);
                    std::memset(buffer, (int)(t * 16 + held.size()), bytes);
                    held.push_back({buffer, bytes});
                } else {
                    const u32 pick = (u32)(rng() % held.size());
                    auto [buffer, bytes] = held[pick];
                    const u8 mark = (u8)(t * 16 + buffer[0] % 16);
                    // A buffer given to two holders at once would carry another's mark.
                    for (u32 i = 0; i < bytes; i += 97)
                        failures[t] += buffer[i] != mark;
                    SpaceFree(buffer);
                    held.erase(held.begin() + pick);
                }
            }
            for (auto [buffer, bytes] : held)
                SpaceFree(buffer);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (u32 t = 0; t < THREADS; ++t)
        EXPECT_EQ(failures[t], 0) << t;
}

TEST(SpaceDeathTest, ForeignOrReturnedAddressAsserts) {
    EXPECT_EXIT(
        {
            int local = 0;
            SpaceFree(&local);
        },
        testing::ExitedWithCode(1), "space");
    EXPECT_EXIT(
        {
            void* buffer = SpaceAlloc(64, false);
            SpaceFree(buffer);
            SpaceFree(buffer);
        },
        testing::ExitedWithCode(1), "space");
}

TEST(SpaceDeathTest, ZeroBytesAsserts) {
    EXPECT_EXIT(SpaceAlloc(0, false), testing::ExitedWithCode(1), "bytes > 0");
}

TEST(SpaceDeathTest, BufferStillOutAtExitAsserts) {
    EXPECT_EXIT(
        {
            SpaceAlloc(128, false);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "spaceReleased");
    EXPECT_EXIT(
        {
            CSpacePool pool;
            pool.Free(pool.Alloc(10, false));
            pool.Alloc(20, false);
        },
        testing::ExitedWithCode(1), "spaceReleased");
}
