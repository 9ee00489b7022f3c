/*
 * Tests dynamic geometry from both sides: the engine fills a set through locks, and the back end
 * reads it back through the recorded callback table, which finds the object by its id. The fixture
 * holds one dynaset handle and the callbacks, while a small subclass records what a fill passes
 * on. A set is locked, written and unlocked before the callbacks report its counts and copy it
 * out. Broken preconditions are checked with death tests, which run in a child process and so
 * leave the fixture's objects as they were.
 */
#include "Engine/Gr/GrDynamic.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "Support/GrTestDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The getter hands out all its properties at once, so the other locals exist only to be pointed
// at. DynFill takes this id rather than the state itself.
u32 StateId(const CIGrTransformState* state) {
    u32                id = DDI_INVALID_ID, occluders = 0;
    const float(*planes)[4] = nullptr;
    const float(*occluderPlanes)[4] = nullptr;
    float depth = 0;
    GrTransformStateGetInfo(state, &id, &planes, &depth, &occluders, &occluderPlanes);
    return id;
}

// A kind of dynamic geometry that records what the back end's fill hands it.
class TestDynamic : public CIGrDynamic {
public:
    using CIGrDynamic::CIGrDynamic;
    // Differs from the 0 a dynaset answers.
    u32  GetTag() override { return 7; }
    u32  GetFvf() override { return GR_FVF_POSITION; }
    u32  GetVertexCount() override { return 3; }
    void Fill(u32 vertexCount, void* vertices, u32 fvf, u32 indexCount, u16*, const GrMatrix* groupTransforms,
              const GrMatrix* view, u32* result, u32 flags) override {
        // The order matters: the fill test compares this list as a whole against {3,
        // GR_FVF_POSITION, 0, 0x40}.
        seen = {vertexCount, fvf, indexCount, flags};
        seenGroups = groupTransforms;
        // The matrix is copied so that it can be compared after the call; a null view leaves a
        // default matrix instead.
        seenView   = view ? *view : GrMatrix{};
        // Twelve bytes are the three floats of GR_FVF_POSITION, the format GetFvf reports, so
        // three vertices fill exactly 36 bytes.
        std::memset(vertices, 0x5A, (size_t)vertexCount * 12);
        *result = 1;
    }
    std::vector<u32> seen;
    // Only the address is kept, to show that the caller's array arrives uncopied; it must not be
    // read once that array is gone.
    const GrMatrix*  seenGroups = nullptr;
    GrMatrix         seenView{};
};

class GrDynamicTest : public GrDeviceTest {
protected:
    // The base class goes first, because the callbacks are looked up by the device id m_id that it
    // provides.
    void SetUp() override {
        GrDeviceTest::SetUp();
        GrTransformResetForTest();
        m_cb = GrRecordGetCallbacks(m_id);
        ASSERT_NE(m_cb, nullptr);
    }
    // The set is closed while the device still exists. Tests that make their own object leave
    // m_set null and must release that object themselves.
    void TearDown() override {
        if (m_set)
            HandleClose(m_set);
        GrDeviceTest::TearDown();
    }
    CIGrDynamic* Object() { return IGrDynamicFromHandle(m_set); }
    u32 Id() { return Object()->m_id; }

    const DdiCoreCallbacks* m_cb  = nullptr;
    HGrDynaset              m_set = nullptr;
};

TEST_F(GrDynamicTest, GroupLayoutsFromTheConstructors) {
    const u32 counts[3] = {2, 1, 4};
    const u32 groups[5] = {3, 0, 9, 1, 2};
    struct Row {
        u32              groupCount;
        const u32*       counts;
        u32              modelGroupCount;
        const u32*       modelGroups;
        std::vector<u32> wantCounts, wantGroups;
        // One more than the highest model group: 10 for {3, 0, 9, 1, 2}, 4 for {3, 0}, and 1 when
        // none are given.
        u32              wantRange;
    } rows[] = {
        {3, counts, 5, groups, {2, 1, 4}, {3, 0, 9, 1, 2}, 10},
        {3, nullptr, 2, groups, {1, 1, 1}, {3, 0, 0}, 4},  // more groups than model groups given
        {0, nullptr, 0, nullptr, {1}, {0}, 1},             // no groups: one
        {2, counts, 0, nullptr, {2, 1}, {0, 0}, 1},
    };
    for (const Row& row : rows) {
        auto* obj = new TestDynamic(row.groupCount, row.counts, row.modelGroupCount, row.modelGroups);
        obj->AddRef();
        const u32 *c, *g;
        GrDynamicGetGroupArrays(obj, &c, &g);
        EXPECT_EQ(std::vector<u32>(c, c + obj->m_groupCount), row.wantCounts);
        // The list is as long as the larger of the two counts, padded with zeros. It does not
        // follow the sum of the transform counts: the first row has 2 + 1 + 4 = 7 transforms but
        // keeps its 5 model groups.
        EXPECT_EQ(std::vector<u32>(g, g + obj->m_modelGroups.Count()), row.wantGroups);
        EXPECT_EQ(obj->m_modelGroupRange, row.wantRange);
        EXPECT_EQ(obj->m_type, DDI_ID_DYNAMIC);
        obj->Release();
    }
    // A missing count array means one transform a group, but a zero inside a given array is
    // refused.
    const u32 zero[2] = {1, 0};
    EXPECT_DEATH(new TestDynamic(2, zero, 0, nullptr), "m_groupTransformCount\\[group\\]");
}

TEST_F(GrDynamicTest, DynasetHasOneGroupFollowingItsModelGroup) {
    m_set = GrDynasetCreate(GR_FVF_POSITION | GR_FVF_DIFFUSE, 3);
    const u32 *c, *g;
    GrDynamicGetGroupArrays(Object(), &c, &g);
    EXPECT_EQ(Object()->m_groupCount, 1u);
    EXPECT_EQ(c[0], 1u);
    EXPECT_EQ(g[0], 3u);
    // Model groups 0 to 3 must be addressable for the single group to follow number 3.
    EXPECT_EQ(Object()->m_modelGroupRange, 4u);
    EXPECT_EQ(m_cb->DynGetFvf(Id()), GR_FVF_POSITION | GR_FVF_DIFFUSE);
    EXPECT_EQ(Object()->GetTag(), 0u);
}

TEST_F(GrDynamicTest, BoundsBeyondAMillionUnitsStayEmpty) {
    m_set = GrDynasetCreate(GR_FVF_POSITION, 0);
    struct Row {
        Vec3 min, max;
        // One coordinate past the limit on either corner is enough: -1000001 in min.y empties the
        // whole bound.
        bool empty;
    } rows[] = {
        {{-1, -2, -3}, {1, 2, 3}, false},
        {{0, 0, 0}, {2000000, 1, 1}, true},
        {{0, -1000001, 0}, {1, 1, 1}, true},
        {{-1000000, -1000000, -1000000}, {1000000, 1000000, 1000000}, false},  // the limit itself is kept
        {{0, 0, 0}, {1, 1, 1e30f}, true},
    };
    for (const Row& row : rows) {
        // Bounds enter only through the unlock, and the unlock asserts a lock, so even a set of no
        // vertices is locked for each row.
        GrDynasetLockVertices(m_set, 0);
        GrDynasetUnlockVertices(m_set, &row.min, &row.max);
        GrBound want;
        if (row.empty)
            GrBoundInit(&want);
        else
            GrBoundFromBox(&want, &row.min, &row.max);
        GrBound got[2];
        GrDynamicGetGroupBounds(Object(), got);
        // The comparison is bit for bit, which is why the expected bound is built with the
        // engine's own functions rather than by hand.
        EXPECT_EQ(std::memcmp(&got[0], &want, sizeof want), 0) << row.max.x;
    }
    GrDynamicResetBounds(Object());
    GrBound empty, got;
    GrBoundInit(&empty);
    GrDynamicGetGroupBounds(Object(), &got);
    EXPECT_EQ(std::memcmp(&got, &empty, sizeof empty), 0);
}

// The back end's view: counts and format through slots 10-12, the geometry written by slot 13.
TEST_F(GrDynamicTest, BackEndFillsFromTheCallbacks) {
    const u32 fvf = GR_FVF_POSITION | GR_FVF_DIFFUSE;
    const u32 stride = GrFvfGetStride(fvf);
    m_set = GrDynasetCreate(fvf, 0);
    auto* v = (u8*)GrDynasetLockVertices(m_set, 4);
    // Seven is odd, so the byte values repeat only after 256 steps and a shifted or partial copy
    // shows.
    for (u32 i = 0; i < 4 * stride; ++i)
        v[i] = (u8)(i * 7 + 1);
    const Vec3 min = {0, 0, 0}, max = {1, 1, 1};
    GrDynasetUnlockVertices(m_set, &min, &max);
    u16* idx = GrDynasetLockIndices(m_set, 6);
    const u16 quad[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(idx, quad, sizeof quad);
    GrDynasetUnlockIndices(m_set);

    EXPECT_EQ(m_cb->DynGetVertexCount(Id()), 4u);
    EXPECT_EQ(m_cb->DynGetIndexCount(Id()), 6u);
    const u32 frustumId = StateId(GrTransformGetState());
    std::vector<u8>  vb(4 * stride);
    std::vector<u16> ib(6);
    // Starts at a value the fill does not give, so the 0 below must have been written by it.
    u32 result = 99;
    m_cb->DynFill(4, vb.data(), fvf, 6, ib.data(), Id(), frustumId, nullptr, &result, 0);
    EXPECT_EQ(result, 0u);
    // The pointer v is read here after its unlock, so the check relies on the set's vertices
    // staying where the lock returned them.
    EXPECT_EQ(std::memcmp(vb.data(), v, vb.size()), 0);
    EXPECT_EQ(ib, std::vector<u16>(quad, quad + 6));

    // Replaces the six locked indices without a lock; a count of 0 with a null pointer then
    // empties the list.
    GrDynasetSetIndices(m_set, 3, quad + 3);
    EXPECT_EQ(m_cb->DynGetIndexCount(Id()), 3u);
    GrDynasetSetIndices(m_set, 0, nullptr);
    EXPECT_EQ(m_cb->DynGetIndexCount(Id()), 0u);
    m_cb->DynFill(4, vb.data(), fvf, 0, nullptr, Id(), frustumId, nullptr, &result, 0);

    // Counts or a format other than those reported are broken invariants of the back end.
    EXPECT_DEATH(m_cb->DynFill(5, vb.data(), fvf, 0, ib.data(), Id(), frustumId, nullptr, &result, 0),
                 "vertexCount == m_vertexCount");
    // Count and indices match here, so the call gets as far as the format check.
    EXPECT_DEATH(m_cb->DynFill(4, vb.data(), GR_FVF_POSITION, 0, ib.data(), Id(), frustumId, nullptr, &result, 0),
                 "vertexFvf == m_vertexFvf");
    // The set has held no indices since the last GrDynasetSetIndices, so 2 is the mismatch.
    EXPECT_DEATH(m_cb->DynFill(4, vb.data(), fvf, 2, ib.data(), Id(), frustumId, nullptr, &result, 0),
                 "indexCount == m_index.Count");
    EXPECT_DEATH(m_cb->DynGetFvf(Id() + 100), "Assertion failed: ptr");
}

TEST_F(GrDynamicTest, FillGetsTheGroupTransformsViewAndFlags) {
    auto* obj = new TestDynamic(1u);
    obj->AddRef();
    const Vec3 eye = {1, 2, 3}, target = {4, 5, 6}, up = {0, 0, 1};
    // A view other than the default, so that the matrix Fill records for a null view could not
    // pass for it.
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    CIGrTransformState* state = GrTransformGetState();
    const u32 frustumId = StateId(state);
    GrMatrix groups[2];
    GrMatrixIdentity(&groups[0]);
    GrMatrixIdentity(&groups[1]);
    u8  vb[36];
    u32 result = 0;
    m_cb->DynFill(3, vb, GR_FVF_POSITION, 0, nullptr, obj->m_id, frustumId, groups, &result, 0x40);
    EXPECT_EQ(obj->seen, (std::vector<u32>{3, GR_FVF_POSITION, 0, 0x40}));
    // Compares addresses, not contents: the callback passes the group array straight through.
    EXPECT_EQ(obj->seenGroups, groups);
    EXPECT_EQ(std::memcmp(&obj->seenView, GrTransformStateGetView(state), sizeof(GrMatrix)), 0);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(m_cb->DynGetIndexCount(obj->m_id), 0u);  // the base answer
    EXPECT_EQ(m_cb->DynGetVertexCount(obj->m_id), 3u);
    obj->Release();
}

TEST_F(GrDynamicTest, LocksDoNotNest) {
    m_set = GrDynasetCreate(GR_FVF_POSITION, 0);
    const Vec3 p = {0, 0, 0};
    EXPECT_DEATH(GrDynasetUnlockVertices(m_set, &p, &p), "m_verticesLocked");
    EXPECT_DEATH(GrDynasetUnlockIndices(m_set), "m_indicesLocked");
    GrDynasetLockVertices(m_set, 1);
    EXPECT_DEATH(GrDynasetLockVertices(m_set, 1), "!m_verticesLocked");
    // The two locks are independent: the indices can be locked while the vertices still are. Both
    // are still held when TearDown closes the set.
    GrDynasetLockIndices(m_set, 1);
    EXPECT_DEATH(GrDynasetLockIndices(m_set, 1), "!m_indicesLocked");
}

}  // namespace
