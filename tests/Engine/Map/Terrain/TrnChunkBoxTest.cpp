#include "Engine/Map/Terrain/TrnChunkBox.h"

#include "Engine/Map/Terrain/TrnTable.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

std::vector<u16> Items(const CTrnChain& chain) {
    std::vector<u16> out;
    chain.ForEach([&out](u16 v) { out.push_back(v); });
    return out;
}

TEST(TrnChain, ItemsFillInlineThenLinksOfSixteen) {
    CTrnChainBuffer buffer;
    const u32 rows[][2] = {{0, 0}, {4, 0}, {5, 1}, {20, 1}, {21, 2}, {36, 2}, {37, 3}, {1024, 64}};
    for (const auto& r : rows) {
        CTrnChain chain;
        chain.SetAllocator(&buffer);
        std::vector<u16> items(r[0]);
        std::iota(items.begin(), items.end(), (u16)100);
        chain.Assign(items.data(), r[0]);
        EXPECT_EQ(chain.Count(), r[0]);
        EXPECT_EQ(chain.LinkCount(), r[1]) << r[0] << " items";
        EXPECT_EQ(Items(chain), items);
        for (u32 i = 0; i < r[0]; i += 7)
            ASSERT_EQ(chain.Item(i), items[i]);
        chain.Clear();
        EXPECT_EQ(chain.Count(), 0u);
    }
    // Every link came back, and later chains reuse them before the buffer grows.
    const u32 grown = buffer.Count();
    EXPECT_EQ(buffer.FreeCount(), grown - 1);
    CTrnChain a, b;
    a.SetAllocator(&buffer);
    b.SetAllocator(&buffer);
    std::vector<u16> items(300, 7);
    a.Assign(items.data(), 300);
    b.MoveFrom(&a);
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(a.LinkCount(), 0u);
    EXPECT_EQ(Items(b), items);
    EXPECT_EQ(buffer.Count(), grown);
    b.Clear();
    EXPECT_EQ(buffer.FreeCount(), grown - 1);
}

TEST(TrnChunkBox, SplitsLeavesAndHash) {
    CTrnChainBuffer buffer;
    CTrnChunkBox    box;
    box.Reset(&buffer);
    EXPECT_EQ(box.LeafCount(), 1u);
    EXPECT_EQ(box.Data()[0], 0xFF);
    box.CollectLeaves();
    EXPECT_EQ(Items(box.Chain()), std::vector<u16>{0});
    EXPECT_EQ(box.Chain().LinkCount(), 0u);
    EXPECT_EQ(box.LeafOf(1364), 0u);  // a single tile inside an unsplit chunk

    box.MarkSplit(0);
    box.MarkSplit(1);
    EXPECT_EQ(box.LeafCount(), 7u);
    EXPECT_EQ(box.Hash(), 65546u);
    EXPECT_TRUE(box.IsSplit(1));
    EXPECT_FALSE(box.IsSplit(2));
    EXPECT_EQ(box.LeafOf(1364), 4u);
    EXPECT_EQ(box.LeafOf(21), 5u);
    EXPECT_EQ(box.LeafOf(5), 5u);
    box.CollectLeaves();
    // The root's children north-west, north-east, south-east, south-west; the first one split.
    const TrnTableSet& t     = TrnTables();
    std::vector<u16>   leaves = Items(box.Chain());
    ASSERT_EQ(leaves.size(), 7u);
    EXPECT_EQ(std::vector<u16>(leaves.begin() + 4, leaves.end()), (std::vector<u16>{2, 4, 3}));
    u16 c = (u16)(5 + t.nodeStartChild[1]);
    for (u32 i = 0; i < 4; ++i, c = (u16)t.nodeSuccessor[c])
        EXPECT_EQ(leaves[i], c);
    EXPECT_EQ(box.Chain().LinkCount(), 1u);

    // 19 leaves fill one link (4 inline, 15 in it), 22 need two.
    for (u32 n : {2u, 3u, 4u, 5u})
        box.MarkSplit(n);
    box.CollectLeaves();
    EXPECT_EQ(box.Chain().Count(), 19u);
    EXPECT_EQ(box.Chain().LinkCount(), 1u);
    box.MarkSplit(6);
    box.CollectLeaves();
    EXPECT_EQ(box.Chain().Count(), 22u);
    EXPECT_EQ(box.Chain().LinkCount(), 2u);

    EXPECT_DEATH(box.MarkSplit(85), "m_boxMap");   // its parent 21 is not split
    EXPECT_DEATH(box.MarkSplit(341), "index <");  // single tiles cannot split

    // Reset keeps the block and the tri map, clears the splits.
    box.TriMap()[3] = 0x5A;
    box.Reset(&buffer);
    EXPECT_EQ(box.LeafCount(), 1u);
    EXPECT_EQ(box.Hash(), 0u);
    EXPECT_FALSE(box.IsSplit(0));
    EXPECT_EQ(box.TriMap()[3], 0x5A);
    box.Destroy();
    EXPECT_EQ(buffer.FreeCount(), buffer.Count() - 1);
}

TEST(TrnChunkBox, FullySplitCopyAndTriMap) {
    CTrnChainBuffer buffer;
    CTrnChunkBox    a, b;
    a.Reset(&buffer);
    b.Reset(&buffer);
    a.SetAllSplit();
    EXPECT_EQ(a.LeafCount(), 1024u);
    EXPECT_EQ(a.Hash(), 0xFFFFFFFFu);
    a.CollectLeaves();
    std::vector<u16> leaves = Items(a.Chain());
    ASSERT_EQ(leaves.size(), 1024u);
    for (u16 n : leaves)
        ASSERT_GE(n, TRN_SPLIT_NODE_COUNT);
    b.CopyFrom(&a);
    EXPECT_EQ(b.LeafCount(), 1024u);
    EXPECT_EQ(Items(b.Chain()), leaves);
    EXPECT_EQ(a.Chain().Count(), 0u);
    EXPECT_TRUE(b.IsSplit(340));

    // Child bits of triangle s are bits 2s + 2 and 2s + 3 of the node's run.
    u8 tri[512] = {};
    const TrnTriMapView node2{tri, 1024, 4 * 16 * 16 - 2};
    tri[(1024 + 2) / 8] |= 1 << ((1024 + 2) % 8);            // triangle 0's first child
    tri[(1024 + 2 * 5 + 3) / 8] |= 1 << ((1024 + 13) % 8);   // triangle 5's second child
    EXPECT_EQ(TrnTriMapIsSplit(node2, 0), 1u);
    EXPECT_EQ(TrnTriMapIsSplit(node2, 5), 2u);
    EXPECT_EQ(TrnTriMapIsSplit(node2, 1), 0u);
    std::fill(std::begin(tri), std::end(tri), 0xFF);
    EXPECT_EQ(TrnTriMapIsSplit(node2, 509), 3u);  // the last triangle with children
    EXPECT_EQ(TrnTriMapIsSplit(node2, 510), 0u);  // leaves of the tree
    const TrnTriMapView tile{tri, 4092, 2};
    EXPECT_EQ(TrnTriMapIsSplit(tile, 0), 0u);
}

}  // namespace
