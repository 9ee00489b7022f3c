/*
 * Checks the cursor that walks one row of a two-dimensional array stored as separate 32 x 32
 * blocks. The array is filled so that an element's value tells its position, and a seek is then
 * checked by what it points at as well as by the cursor's fields. A seek finds the block and the
 * run, the elements that can be read before the block or the span ends; the caller reads the run
 * and seeks again after it.
 */
#include "Engine/Map/Services/MapBlockCursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A blocked array of bw x bh blocks whose element (x, y) holds 1000 y + x (bytes: its low byte).
template <typename T>
struct Blocked {
    // The blocks are allocated one by one, so growing this vector does not move them and the
    // pointers in table stay valid. A cursor points into table and must not outlive this object.
    std::vector<std::unique_ptr<T[]>> storage;
    std::vector<u8*>                  table;
    Blocked(u32 bw, u32 bh) {
        for (u32 by = 0; by < bh; ++by)
            for (u32 bx = 0; bx < bw; ++bx) {
                storage.emplace_back(new T[MAP_BLOCK_DIM * MAP_BLOCK_DIM]);
                for (u32 j = 0; j < MAP_BLOCK_DIM; ++j)
                    for (u32 i = 0; i < MAP_BLOCK_DIM; ++i)
                        storage.back()[MAP_BLOCK_DIM * j + i] = (T)(1000 * (32 * by + j) + 32 * bx + i);
                table.push_back(reinterpret_cast<u8*>(storage.back().get()));
            }
    }
    MapBlockCursor Cursor(u32 bw, u32 x1) const { return {table.data(), bw, (u32)table.size(), x1, 0, 0, 0, 0, nullptr, nullptr}; }
};

u32 Read32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

TEST(MapBlockCursor, SeekRows) {
    Blocked<u32> a(3, 3);
    struct Row {
        u32 x, y, x1;
        u32 slot, run;
        u32 atX, atY;  // where the cursor lands
    } rows[] = {
        {0, 0, 96, 0, 32, 0, 0},      {5, 7, 96, 0, 27, 5, 7},     {31, 31, 96, 0, 1, 31, 31},
        {32, 0, 96, 1, 32, 32, 0},    {64, 64, 65, 8, 1, 64, 64},  {40, 33, 45, 4, 5, 40, 33},
        {70, 95, 96, 8, 26, 70, 95},  {20, 10, 20, 0, 0, 20, 10},  // at the span's end: nothing to read
        {96, 0, 96, 0, 32, 0, 0},     {0, 96, 96, 0, 32, 0, 0},    // blocks outside the table
    };
    // For (40, 33) with the span ending at 45, the block is (1, 1), slot 3 * 1 + 1 = 4, and the
    // run is the smaller of 64 - 40 and 45 - 40, which is 5.
    for (const Row& r : rows) {
        MapBlockCursor c = a.Cursor(3, r.x1);
        BitArray2dSeek(&c, r.x, r.y);
        EXPECT_EQ(c.x, r.atX) << r.x << "," << r.y;
        EXPECT_EQ(c.y, r.atY) << r.x << "," << r.y;
        EXPECT_EQ(c.slot, r.slot) << r.x << "," << r.y;
        EXPECT_EQ(c.run, r.run) << r.x << "," << r.y;
        EXPECT_EQ(Read32(c.element), 1000 * r.atY + r.atX) << r.x << "," << r.y;
        // An empty run has no last element, so runLast is compared only when there is something to
        // read.
        if (r.run) {
            EXPECT_EQ(Read32(c.runLast), 1000 * r.atY + r.atX + r.run - 1) << r.x << "," << r.y;
        }
    }
}

// Walking a span run by run reads every element of it in order, for words and bytes.
TEST(MapBlockCursor, RunsCoverASpan) {
    Blocked<u32> words(3, 2);
    Blocked<u8>  bytes(3, 2);
    for (u32 x0 : {0u, 3u, 31u, 32u, 50u})
        for (u32 x1 : {x0 + 1, x0 + 29, 96u}) {
            if (x1 > 96)
                continue;
            for (u32 y : {0u, 31u, 33u, 63u}) {
                MapBlockCursor w = words.Cursor(3, x1);
                MapBlockCursor b = bytes.Cursor(3, x1);
                for (u32 x = x0; x < x1;) {
                    BitArray2dSeek(&w, x, y);
                    MapIterSeekBytes(&b, x, y);
                    // The step below adds the run to x, so a run of 0 would never end the loop.
                    // The assertion stops the test first.
                    ASSERT_GT(w.run, 0u);
                    ASSERT_EQ(w.run, b.run);
                    ASSERT_EQ(w.runLast - w.element, 4 * (w.run - 1));
                    ASSERT_EQ(b.runLast - b.element, (b.run - 1));
                    for (u32 i = 0; i < w.run; ++i) {
                        ASSERT_EQ(Read32(w.element + 4 * i), 1000 * y + x + i);
                        ASSERT_EQ(b.element[i], (u8)(1000 * y + x + i));
                    }
                    x += w.run;
                }
            }
        }
}

}  // namespace
