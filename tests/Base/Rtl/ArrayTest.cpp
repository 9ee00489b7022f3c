#include "Base/Rtl/Array.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <random>
#include <vector>

TEST(ArrayCalcAlloc, FollowsTheGrowthPolicy) {
    struct Row {
        u32 wanted, alloc, chunk, expected, chunkAfter;
    };
    const Row rows[] = {
        {1, 0, 64, 1, 64},          // an empty array gets exactly what it asks for
        {11, 10, 64, 20, 64},       // small arrays double
        {101, 100, 64, 164, 64},    // one chunk more
        {2001, 2000, 64, 2128, 128},  // 16 chunks reached: the chunk doubles first
        {300, 200, 64, 320, 64},    // rounded up to a multiple of the chunk
        {320, 200, 64, 320, 64},    // already a multiple
        {500, 200, 64, 500, 64},    // twice the capacity or more is met exactly
        {1024, 1000, 64, 1128, 128},
        {1023, 1000, 64, 1064, 64},
        {70, 10, 64, 70, 64},       // at least the chunk and twice the capacity
        {5, 1, 0, 5, 0},            // no chunk: exact growth
    };
    for (const Row& row : rows) {
        u32 chunk = row.chunk;
        EXPECT_EQ(ArrayCalcAlloc(row.wanted, row.alloc, chunk), row.expected)
            << row.wanted << " " << row.alloc << " " << row.chunk;
        EXPECT_EQ(chunk, row.chunkAfter) << row.wanted << " " << row.alloc;
    }
}

TEST(ArrayCalcAlloc, SaturatesInsteadOfWrapping) {
    u32 chunk = 0x80000000u;
    EXPECT_EQ(ArrayCalcAlloc(0xFFFFFFF0u, 0x90000000u, chunk), 0xFFFFFFFFu);
}

// Growth near the allocation limit: a byte array decoded frame by frame up to the limit (a
// chunk of 128 MiB at that size) is given the limit's capacity, not a step past it that the
// block allocation refuses; a count past the limit is still returned as asked.
TEST(ArrayCalcAlloc, StopsAtTheLimitForCountsWithinIt) {
    struct Row {
        u32 wanted, alloc, chunk, limit, expected;
    };
    const Row rows[] = {
        {0x78001200u, 0x78000000u, 0x08000000u, MAX_ALLOC, MAX_ALLOC},  // alloc + chunk passes it
        {MAX_ALLOC, 0x7F000000u, 0x08000000u, MAX_ALLOC, MAX_ALLOC},
        {7, 6, 64, 8, 8},                       // doubling passes an element limit
        {9, 6, 64, 8, 9},                       // beyond the limit: as asked
        {0x70000000u, 0x68000000u, 0x08000000u, MAX_ALLOC, 0x70000000u},  // within it: the policy
    };
    for (const Row& row : rows) {
        u32 chunk = row.chunk;
        EXPECT_EQ(ArrayCalcAlloc(row.wanted, row.alloc, chunk, row.limit), row.expected) << row.wanted << " " << row.alloc;
    }
}

TEST(ArrayRealloc, ZeroBytesGivesNull) {
    void* block = ArrayRealloc(nullptr, 16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ArrayRealloc(block, 0), nullptr);  // the caller still owns the old block
    MemFree(block);
}

TEST(ArrayRealloc, GrowsInPlaceWhileTheBlockHasRoom) {
    void* block = ArrayRealloc(nullptr, 1);
    u32 usable = (u32)malloc_usable_size(block);
    EXPECT_EQ(ArrayRealloc(block, usable), block);
    void* moved = ArrayRealloc(block, usable + 4096);
    EXPECT_NE(moved, block);  // a new block; the old one is left to the caller
    MemFree(moved);
    MemFree(block);
}

TEST(TArray, ResizeGrowsByPolicyAndNeverShrinks) {
    TArray<u32> array(64);
    array.Resize(10, 10);
    EXPECT_EQ(array.Alloc(), 10u);
    array.Resize(11, 11);
    EXPECT_EQ(array.Alloc(), 20u);
    array.Resize(5, 3);
    EXPECT_EQ(array.Alloc(), 20u);
    EXPECT_EQ(array.Count(), 3u);
    array.SetAlloc(4, 2);  // exact, and may shrink
    EXPECT_EQ(array.Alloc(), 4u);
    EXPECT_EQ(array.Count(), 2u);
    array.Free();
    EXPECT_EQ(array.Ptr(), nullptr);
    EXPECT_EQ(array.Alloc(), 0u);
}

TEST(TArray, ResizeKeepsTheElementsWhenTheBlockMoves) {
    TArray<u32> array(16);
    std::vector<u32> expected;
    for (u32 i = 0; i < 5000; ++i) {
        EXPECT_EQ(array.Add(i * 2654435761u), i);
        expected.push_back(i * 2654435761u);
    }
    ASSERT_EQ(array.Count(), expected.size());
    EXPECT_TRUE(std::equal(array.begin(), array.end(), expected.begin()));
    EXPECT_EQ(*array.Top(), expected.back());
    EXPECT_GE(array.m_chunk, 128u);  // the chunk doubled on the way
}

TEST(TArray, AddOfItsOwnElementSurvivesGrowth) {
    TArray<u64> array(4);
    array.Add(7);
    for (u32 i = 0; i < 100; ++i)
        array.Add(array[0]);
    for (u64 v : array)
        EXPECT_EQ(v, 7u);
}

TEST(TArray, AppendReturnsTheOldCountAndAcceptsItsOwnElements) {
    TArray<char> array(4);
    EXPECT_EQ(array.Append("abc", 3), 0u);
    EXPECT_EQ(array.Append("de", 2), 3u);
    EXPECT_EQ(array.Append(array.Ptr() + 1, 4), 5u);  // the source moves with the block
    EXPECT_EQ(std::string(array.Ptr(), array.Count()), "abcdebcde");
    EXPECT_EQ(array.Append(nullptr, 0), 9u);
}

TEST(TArray, NewGrowsByTheGivenCount) {
    TArray<u8> bytes(256);
    u8* first = bytes.New(3);
    first[0] = 1, first[1] = 2, first[2] = 3;
    u8* next = bytes.New(2);
    EXPECT_EQ(next, bytes.Ptr() + 3);
    EXPECT_EQ(bytes.Count(), 5u);
    EXPECT_EQ(bytes[2], 3);
}

TEST(TArray, EditsMatchAVector) {
    std::mt19937 random(1234);
    TArray<int> array(8);
    std::vector<int> oracle;
    for (int step = 0; step < 4000; ++step) {
        int value = (int)random();
        u32 size = (u32)oracle.size();
        switch (random() % 5) {
            case 0:
                array.Add(value);
                oracle.push_back(value);
                break;
            case 1: {
                u32 at = size ? random() % (size + 1) : 0;
                array.Insert(at, value);
                oracle.insert(oracle.begin() + at, value);
                break;
            }
            case 2:
                if (size) {
                    u32 at = random() % size;
                    array.DeleteOrdered(at);
                    oracle.erase(oracle.begin() + at);
                }
                break;
            case 3:
                if (size) {
                    u32 at = random() % size;
                    array.DeleteUnordered(at);
                    oracle[at] = oracle.back();
                    oracle.pop_back();
                }
                break;
            case 4:
                if (size) {
                    array.DeleteLast();
                    oracle.pop_back();
                }
                break;
        }
        ASSERT_EQ(array.Count(), oracle.size());
    }
    EXPECT_TRUE(std::equal(array.begin(), array.end(), oracle.begin()));
}

TEST(TArray, GrowToZeroFillsOnlyWhenAsked) {
    TArray<u32> array(16);
    *array.GrowTo(3, true) = 9;
    EXPECT_EQ(array.Count(), 4u);
    EXPECT_EQ(array[0] | array[1] | array[2], 0u);
    EXPECT_EQ(array[3], 9u);
    EXPECT_EQ(array.GrowTo(1, true), array.At(1));  // an existing index changes nothing
    EXPECT_EQ(array.Count(), 4u);
    array.GrowTo(40, false);
    EXPECT_EQ(array.Count(), 41u);
    EXPECT_EQ(array[3], 9u);
}

TEST(TArray, AssignCopiesInnerArraysDeeply) {
    TArray<TArray<u16>> source(4);
    for (u16 i = 0; i < 3; ++i) {
        TArray<u16> inner(4);
        for (u16 j = 0; j <= i; ++j)
            inner.Add(j);
        source.Add(inner);
        TArray<u16>::DestructElements(&inner, 0);
    }
    TArray<TArray<u16>> copy(4);
    copy.Assign(source);
    ASSERT_EQ(copy.Count(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_NE(copy[i].Ptr(), source[i].Ptr());
        EXPECT_EQ(copy[i].Count(), i + 1);
        EXPECT_EQ(*copy[i].Top(), i);
    }
    TArray<u16>::DestructElements(source.Ptr(), source.Count());
    TArray<u16>::DestructElements(copy.Ptr(), copy.Count());
    for (const TArray<u16>& inner : copy)
        EXPECT_TRUE(!inner.Ptr() && !inner.Alloc() && !inner.Count());
}

TEST(TArray, TrimAndClearKeepTheStorage) {
    TArray<u32> array(8);
    array.SetCount(6);
    u32* block = array.Ptr();
    array.Trim(2);
    EXPECT_EQ(array.Count(), 2u);
    array.Clear();
    EXPECT_EQ(array.Count(), 0u);
    EXPECT_EQ(array.Ptr(), block);
    EXPECT_EQ(array.Alloc(), 6u);
}

TEST(TArray, DetachHandsTheBlockAway) {
    TArray<u8> array(16);
    array.Append((const u8*)"xyz", 3);
    u8* block = array.Detach();
    EXPECT_EQ(array.Count(), 0u);
    EXPECT_EQ(array.Ptr(), nullptr);
    EXPECT_EQ(block[2], 'z');
    MemFree(block);
}

// The block stays exactly when the heap says the new capacity fits it, whatever brought the
// array there (growth, shrinking, a move, a detach, an adopted block); the elements survive.
TEST(TArray, KeepsItsBlockExactlyWhileItsUsableSizeHoldsTheCapacity) {
    std::mt19937 random(78);
    TArray<u16> array(4);
    std::vector<u16> oracle;
    for (int step = 0; step < 3000; ++step) {
        u16* const before = array.Ptr();
        const size_t usable = before ? malloc_usable_size(before) : 0;
        bool handedOn = false;  // the same block, moved or adopted as a whole
        switch (random() % 8) {
            case 0:
            case 1: {  // append a few
                const u32 count = 1 + random() % 24;
                for (u32 i = 0; i < count; ++i)
                    oracle.push_back((u16)random());
                array.Append(oracle.data() + oracle.size() - count, count);
                break;
            }
            case 2: {  // exact capacity, often below the count
                const u32 alloc = random() % 64;
                const u32 count = std::min<u32>(alloc, (u32)oracle.size());
                array.SetAlloc(alloc, count);
                oracle.resize(count);
                break;
            }
            case 3: {  // by the growth policy; new elements set to 0
                const u32 old = array.Count(), count = random() % 48;
                array.Resize(count + random() % 8, count);
                for (u32 i = old; i < count; ++i)
                    array[i] = 0;
                oracle.resize(count, 0);
                break;
            }
            case 4:
                array.Clear();
                oracle.clear();
                break;
            case 5: {  // through another array and back
                TArray<u16> other(std::move(array));
                EXPECT_EQ(array.Ptr(), nullptr);
                array = std::move(other);
                handedOn = true;
                break;
            }
            case 6: {  // handed away, then adopted again or freed by the taker
                const u32 count = array.Count();
                u16* block = array.Detach();
                EXPECT_EQ(array.Ptr(), nullptr);
                if (random() % 2) {
                    MemFree(block);
                    oracle.clear();
                    break;
                }
                array.Adopt(block, count);
                handedOn = true;
                if (block) {
                    EXPECT_EQ(array.Alloc(), malloc_usable_size(block) / sizeof(u16));
                }
                break;
            }
            case 7:
                if (random() % 4 == 0) {
                    array.Free();
                    oracle.clear();
                }
                break;
        }
        const u64 bytes = (u64)array.Alloc() * sizeof(u16);
        if (handedOn)
            ASSERT_EQ(array.Ptr(), before) << "step " << step;
        else if (!bytes)
            ASSERT_EQ(array.Ptr(), nullptr) << "step " << step;
        else if (before && bytes <= usable)
            ASSERT_EQ(array.Ptr(), before) << "step " << step << ": " << bytes << " of " << usable;
        else
            ASSERT_NE(array.Ptr(), before) << "step " << step;
        ASSERT_EQ(array.Count(), oracle.size()) << "step " << step;
        ASSERT_TRUE(std::equal(array.begin(), array.end(), oracle.begin())) << "step " << step;
    }
}

TEST(TArrayExact, CapacityIsExactlyTheCount) {
    TArrayExact<u32> array;
    array.SetCount(37);
    EXPECT_EQ(array.Alloc(), 37u);
    array[36] = 5;
    array.SetCount(100);
    EXPECT_EQ(array.Alloc(), 100u);
    EXPECT_EQ(array[36], 5u);
    array.SetCount(3);
    EXPECT_EQ(array.Alloc(), 3u);
}

TEST(TArrayDeathTest, IndexOutsideTheCountAsserts) {
    TArray<u32> array(8);
    array.Add(1);
    EXPECT_EXIT(array[1], testing::ExitedWithCode(1), "index < m_count");
    EXPECT_EXIT(array.DeleteOrdered(1), testing::ExitedWithCode(1), "index < this->m_count");
    array.Clear();
    EXPECT_EXIT(array.DeleteLast(), testing::ExitedWithCode(1), "this->m_count");
}

TEST(TArrayDeathTest, OverlappingCopyAsserts) {
    u32 block[8] = {};
    u32* volatile dest = block + 2;  // hides the overlap from the compiler's own check
    EXPECT_EXIT(ArrayCopyElements(dest, block, 4), testing::ExitedWithCode(1),
                "\\(dest \\+ count <= source\\) \\|\\| \\(source \\+ count <= dest\\)");
}
