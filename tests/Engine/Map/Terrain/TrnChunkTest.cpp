/*
 * Checks the life of terrain chunk records: they are made through an iterator's entry, dirtied,
 * destroyed and taken back from the manager's free list. The fixture gives each test a manager of
 * 3 x 2 chunks on top of a test graphics device. Leaks show as differences: open handles, live
 * split lists and free chain links are counted first, then compared after a record is filled and
 * destroyed. Later tests cover handle duplication in the setters, the order in which iterators
 * walk a rectangle, and the slots of the chunk stack, which need no device.
 */
#include "Engine/Map/Terrain/TrnChunk.h"

#include "Engine/Map/Terrain/TrnTest.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Support/GrTestDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class TrnChunkTest : public GrDeviceTest {
protected:
    // The device comes up before the manager, and TearDown goes the other way round, so records
    // can still close their graphics handles while the device exists.
    void SetUp() override {
        GrDeviceTest::SetUp();
        m_mgr.Create(TrnDims{96, 64});  // 3 x 2 chunks
    }
    void TearDown() override {
        m_mgr.Destroy();
        GrDeviceTest::TearDown();
    }
    // Counts handles of every kind in the process, so a result means something only against a
    // baseline taken in the same test.
    static u32 OpenHandles() {
        u32 count = 0, chunks = 0;
        HandleGetStats(&count, &chunks);
        return count;
    }
    // The caller owns the returned handle and closes it; a chunk given it holds a duplicate.
    static HGrGeoset MakeGeoset() {
        float          p[9]  = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        u16            ix[3] = {0, 1, 2};
        return GrGeosetCreate(3, GR_FVF_POSITION, p, 3, ix, 0);
    }
    // A rectangle of one cell leaves the iterator standing on (x, y) right after Init, so no step
    // is needed before the chunk is made.
    CTrnChunk* Make(u32 x, u32 y) {
        CTrnChunkIter iter;
        iter.Init(&m_mgr, TrnChunkRect{x, y, x + 1, y + 1});
        return m_mgr.CreateChunk(&iter);
    }
    // Holds for a new record and for a reused one alike. What the peak block contains is not
    // checked, only how it is laid out.
    static void ExpectFresh(const CTrnChunk* c) {
        EXPECT_EQ(c->m_flags, 0xA00u);
        EXPECT_EQ(c->m_textureLevel, TRN_TEXTURE_LEVEL_NONE);
        EXPECT_EQ(c->m_builtTextureLevel, TRN_TEXTURE_LEVEL_NONE);
        const void* handles[] = {c->m_installedGeoset, c->m_pendingGeoset, c->m_installedMaterial,
                                 c->m_pendingMaterial, c->m_model,         c->m_texture,
                                 c->m_debugModel};
        for (const void* h : handles)
            EXPECT_EQ(h, nullptr);
        for (const CTrnChunkBox* box : {&c->m_currentBoxes, &c->m_previousBoxes}) {
            EXPECT_EQ(box->LeafCount(), 1u);
            EXPECT_EQ(box->Hash(), 0u);
            EXPECT_FALSE(box->IsSplit(0));
        }
        EXPECT_EQ(c->m_boxes, &c->m_currentBoxes);
        for (const TrnSplitList& list : c->m_splits)
            EXPECT_EQ(list.count, 0u);
        EXPECT_EQ(c->m_indexBuffer.indices, nullptr);
        // Peaks and errors share one block, the errors starting right after the last peak. Byte
        // pointers let the two addresses be compared whatever the element types.
        EXPECT_EQ((u8*)c->m_errorField, (u8*)(c->m_peakField + TRN_SPLIT_NODE_COUNT));
    }

    CTrnChunkMgr m_mgr;
};

TEST_F(TrnChunkTest, RecordsAreReusedFromTheFreeListWithTheirPeakBlock) {
    TrnSplitScratch();  // the shared scratch lists are counted first
    const u32 lists  = TrnTestSplitPool().liveLists;
    const u32 before = OpenHandles();
    EXPECT_EQ(m_mgr.GetChunk({2, 1}), nullptr);
    CTrnChunk* a = Make(2, 1);
    EXPECT_EQ(Make(2, 1), a);  // an existing entry comes back unchanged
    EXPECT_EQ(m_mgr.GetChunk({2, 1}), a);
    ExpectFresh(a);
    // Four split lists a record; the second Make added none.
    EXPECT_EQ(TrnTestSplitPool().liveLists, lists + 4);

    // Dirty every part of the record, with handles of the recording back end.
    const TrnRect rect{1000, -5144, 10216, 1000};
    a->SetCoord({2, 1}, rect);
    // A chunk spans 32 x 96 = 3072 units. Column 2 starts 6144 east of the west edge x0, row 1
    // starts 3072 south of the north edge y1.
    EXPECT_EQ(a->m_origin[0], 1000 + 6144);
    EXPECT_EQ(a->m_origin[1], 1000 - 3072);
    HGrGeoset  g = MakeGeoset();
    const u32  colour = 0xFF808080u;
    HGrTexture t = GrTextureCreateColor(&colour);
    HGrMaterial m = GrMaterialCreateColor(&colour);
    // Set before the setters run, because they mark the pending geoset and material as full
    // according to this flag at that moment.
    a->FlagSet(CHUNK_FLAG_FULL_DETAIL);
    a->SetPendingGeoset(g);
    a->SetPendingMaterial(m);
    a->SetTexture(t);
    EXPECT_TRUE(a->FlagTest(CHUNK_FLAG_GEOSET_FULL));
    EXPECT_TRUE(a->FlagTest(CHUNK_FLAG_MATERIAL_FULL));
    // Written straight into the field, so the duplicate the record will close must be made by
    // hand.
    a->m_installedGeoset = (HGrGeoset)HandleDuplicate(g);
    a->m_currentBoxes.MarkSplit(0);
    a->m_currentBoxes.MarkSplit(1);
    a->m_currentBoxes.CollectLeaves();
    TrnSplitListPush(&a->m_splits[TRN_DIR_EAST], 77);
    // The record takes this block over: the test does not free it, and ExpectFresh later wants the
    // pointer null.
    a->m_indexBuffer.indices = (u16*)MemAlloc(64, 0, __FILE__, __LINE__);
    a->m_indexCount          = 32;
    a->m_textureLevel        = 2;
    u16* const peaks         = a->m_peakField;
    peaks[5]                 = 99;
    HandleClose(g);
    HandleClose(t);
    HandleClose(m);
    // The test's own three are closed; left are the pending geoset, pending material, texture and
    // installed geoset.
    EXPECT_EQ(OpenHandles(), before + 4);

    m_mgr.DestroyChunk({2, 1});
    EXPECT_EQ(m_mgr.GetChunk({2, 1}), nullptr);
    // Reading the record after its destruction works because it moved to the free list and its
    // memory was kept.
    EXPECT_TRUE(a->FlagTest(CHUNK_FLAG_DESTROYED));
    EXPECT_EQ(OpenHandles(), before);  // the record's duplicates are closed, the objects gone
    EXPECT_EQ(m_mgr.FreeCount(), 1u);
    // Nodes 0 and 1 split give seven leaves, four inline and three in a link, so this shows that
    // the link came back.
    EXPECT_EQ(m_mgr.ChainBuffer()->FreeCount(), m_mgr.ChainBuffer()->Count() - 1);

    // Another chunk takes the record back from the free list.
    CTrnChunk* b = Make(0, 0);
    EXPECT_EQ(b, a);
    EXPECT_EQ(b->m_peakField, peaks);
    ExpectFresh(b);
    EXPECT_EQ(m_mgr.FreeCount(), 0u);
    CTrnChunk* c = Make(1, 0);
    EXPECT_NE(c, a);
    // The free list was empty again, so a second record with four more lists had to be made.
    EXPECT_EQ(TrnTestSplitPool().liveLists, lists + 8);
    // Leaves one record in the table and one on the free list, so that Destroy meets both kinds.
    m_mgr.DestroyChunk({1, 0});

    // Destroy frees the records in the table and on the free list, and their lists.
    m_mgr.Destroy();
    EXPECT_EQ(TrnTestSplitPool().liveLists, lists);
    // TearDown destroys the manager once more and needs a created one.
    m_mgr.Create(TrnDims{96, 64});
}

TEST_F(TrnChunkTest, SettingAPendingGeosetTwiceClosesTheFirstDuplicateOnly) {
    const u32  before = OpenHandles();
    CTrnChunk* a      = Make(0, 1);
    HGrGeoset  g1     = MakeGeoset();
    HGrGeoset  g2     = MakeGeoset();
    a->SetPendingGeoset(g1);
    EXPECT_NE(a->m_pendingGeoset, g1);  // a duplicate
    // g1, g2 and the one duplicate.
    EXPECT_EQ(OpenHandles(), before + 3);
    a->SetPendingGeoset(g2);
    EXPECT_EQ(OpenHandles(), before + 3);  // g1's duplicate closed, g2's made
    // Full detail was never set on this chunk.
    EXPECT_FALSE(a->FlagTest(CHUNK_FLAG_GEOSET_FULL));
    EXPECT_NE(HandleGetObject(g1, GR_HANDLE_KEY_GEOMETRY), nullptr);  // the caller's stay open
    EXPECT_EQ(HandleGetObject(a->m_pendingGeoset, GR_HANDLE_KEY_GEOMETRY),
              HandleGetObject(g2, GR_HANDLE_KEY_GEOMETRY));
    a->SetPendingGeoset(nullptr);
    EXPECT_EQ(a->m_pendingGeoset, nullptr);
    HandleClose(g1);
    HandleClose(g2);
    EXPECT_EQ(OpenHandles(), before);
    m_mgr.DestroyChunk({0, 1});
    EXPECT_DEATH(a->SetPendingGeoset(nullptr), "CHUNK_FLAG_DESTROYED");
}

TEST_F(TrnChunkTest, IteratorsWalkRowsAndEmptyRectanglesVisitNothing) {
    // Rectangles are half open. The last three are empty, and two of them start on the grid's
    // south or east edge, which is allowed.
    const TrnChunkRect rects[] = {{0, 0, 3, 2}, {1, 0, 3, 2}, {2, 1, 3, 2}, {1, 1, 1, 2}, {0, 2, 3, 2}, {3, 0, 3, 2}};
    for (const TrnChunkRect& r : rects) {
        std::string walked;
        TrnForEachEntry(&m_mgr, r, [&](CTrnChunkIter& iter) {
            walked += std::to_string(iter.X()) + std::to_string(iter.Y()) + " ";
        });
        std::string expected;
        for (u32 y = r.y0; y < r.y1; ++y)
            for (u32 x = r.x0; x < r.x1; ++x)
                expected += std::to_string(x) + std::to_string(y) + " ";
        EXPECT_EQ(walked, expected);
    }
    // Entries are the table's: a chunk made through one iterator shows in another.
    TrnForEachEntry(&m_mgr, {1, 0, 3, 2}, [&](CTrnChunkIter& iter) { m_mgr.CreateChunk(&iter); });
    u32 made = 0;
    TrnForEachEntry(&m_mgr, {0, 0, 3, 2}, [&](CTrnChunkIter& iter) {
        made += iter.Chunk() != nullptr;
        EXPECT_EQ(iter.Chunk(), m_mgr.GetChunkOrNull(iter.X(), iter.Y()));
    });
    // Columns 1 and 2 in both rows; column 0 stays without chunks, which the last death test
    // relies on.
    EXPECT_EQ(made, 4u);

    CTrnChunkIter iter;
    EXPECT_DEATH(iter.Init(&m_mgr, {0, 0, 4, 1}), "m_gridDims");
    EXPECT_DEATH(iter.Init(&m_mgr, {2, 0, 1, 1}), "rect.x1 >= rect.x0");
    EXPECT_DEATH(m_mgr.GetChunk({3, 0}), "coord.x < m_gridDims.x");
    EXPECT_DEATH(m_mgr.DestroyChunk({0, 0}), "chunk");
}

TEST(TrnChunkStack, SlotsAreTakenAndGivenBackOneAtATime) {
    for (u32 i = 0; i < TRN_CHUNK_STACKS; ++i)
        TrnChunkStackAlloc(i);
    // Writing the last byte of the last slot shows that its full size is usable.
    static_cast<u8*>(TrnChunkStackGet(3))[TRN_CHUNK_STACK_BYTES - 1] = 1;
    // Death tests run in a child process, so the slots taken here are unchanged for the lines
    // after.
    EXPECT_DEATH(TrnChunkStackAlloc(1), "!s_stack\\[index\\]");
    EXPECT_DEATH(TrnChunkStackAlloc(4), "index < arrsize");
    for (u32 i = 0; i < TRN_CHUNK_STACKS; ++i)
        TrnChunkStackFree(i);
    EXPECT_DEATH(TrnChunkStackGet(0), "s_stack\\[index\\]");
    EXPECT_DEATH(TrnChunkStackFree(2), "s_stack\\[index\\]");
}

}  // namespace
