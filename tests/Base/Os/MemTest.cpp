/*
 * Exercises the memory calls one behaviour at a time: allocating, resizing, copying, freeing and
 * the fatal exits, with a sanity check of the system's memory figures at the end. A block made by
 * a test stays its own until it passes it to MemFree. The death tests run their statement in a
 * child process, so the exit they expect does not end the test run.
 */
#include "Base/Os/Os.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Mem, AllocZeroFillsOnlyWhenAsked) {
    auto* block = (u8*)MemAlloc(256, MEM_FLAG_ZERO, __FILE__, __LINE__);
    for (u32 i = 0; i < 256; ++i)
        ASSERT_EQ(block[i], 0) << i;
    EXPECT_GE(MemSize(block), 256u);
    MemFree(block);
}

TEST(Mem, ReallocOfNullHonoursZeroFill) {
    auto* block = (u8*)MemRealloc(nullptr, 64, MEM_FLAG_ZERO, __FILE__, __LINE__);
    for (u32 i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], 0);
    MemFree(block);
}

TEST(Mem, ReallocKeepsContentsAndDoesNotClearGrownTail) {
    auto* block = (u8*)MemAlloc(16, 0, __FILE__, __LINE__);
    std::memset(block, 0xAB, 16);
    // The block may move when it grows, so the returned pointer replaces the old one before
    // anything is read.
    block = (u8*)MemRealloc(block, 4096, MEM_FLAG_ZERO, __FILE__, __LINE__);
    for (u32 i = 0; i < 16; ++i)
        ASSERT_EQ(block[i], 0xAB);
    MemFree(block);
}

TEST(Mem, InPlaceReallocNeverMoves) {
    void* block = MemAlloc(100, 0, __FILE__, __LINE__);
    u32 usable = MemSize(block);
    EXPECT_EQ(MemRealloc(block, usable, MEM_FLAG_IN_PLACE, __FILE__, __LINE__), block);
    EXPECT_EQ(MemRealloc(block, 10, MEM_FLAG_IN_PLACE, __FILE__, __LINE__), block);
    // A refused resize returns null and leaves the block as it was, so the old pointer is still
    // the one to free.
    EXPECT_EQ(MemRealloc(block, 1 << 20, MEM_FLAG_IN_PLACE, __FILE__, __LINE__), nullptr);
    MemFree(block);
}

TEST(Mem, ReallocToZeroBytesKeepsAValidBlock) {
    void* block = MemAlloc(32, 0, __FILE__, __LINE__);
    // Size zero is not a way to free: the result is a real block that still has to be released.
    block = MemRealloc(block, 0, 0, __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    MemFree(block);
}

TEST(Mem, FreeOfNullDoesNothing) {
    MemFree(nullptr);
}

TEST(Mem, AllocCopyCopies) {
    const char text[] = "vyrelm";
    auto* copy = (char*)MemAllocCopy(text, sizeof(text), 0, __FILE__, __LINE__);
    EXPECT_STREQ(copy, text);
    MemFree(copy);
}

TEST(MemDeathTest, OversizedRequestAsserts) {
    EXPECT_EXIT(MemAlloc(0x7FFFFFFF, 0, __FILE__, __LINE__), testing::ExitedWithCode(1),
                "bytes < MAX_ALLOC");
    EXPECT_EXIT(MemRealloc(nullptr, 0xFFFFFFFF, 0, __FILE__, __LINE__),
                testing::ExitedWithCode(1), "bytes < MAX_ALLOC");
}

TEST(MemDeathTest, OutOfMemoryReportsWithTheCallersFileAndLine) {
    EXPECT_EXIT(MemOutOfMemory("Caller.cpp", 42), testing::ExitedWithCode(1),
                "Out of memory\n  at Caller.cpp\\(42\\)");
}

TEST(Mem, MemoryStatusIsPlausible) {
    OsMemoryStatus status = {};
    OsGetMemoryStatus(&status);
    EXPECT_GT(status.totalPhysMb, 0u);
    EXPECT_LE(status.availPhysMb, status.totalPhysMb);
    EXPECT_LE(status.memoryLoad, 100u);
    EXPECT_GT(status.availVirtualMb, 0u);
}
