// Geometry sets: groups, transforms, index replacement, adopted blocks, appending and the
// callbacks the back ends read them through.
#include "Engine/Gr/Device/GrDevicePriv.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrId.h"

#include "Base/Os/Mem.h"

#include "Support/GrTestDevice.h"

namespace {

// Geosets are built here from small arrays on the stack or from allocated blocks, then read back
// through the object interface and the callbacks the back ends use. Most tests go through a
// handle: create, look the object up, check counts, bounds or stored pointers, close the handle.
// One test also acts as a back end that holds a geoset, and watches the device's recorded commands
// for the release that an index replacement sends. The vertex struct is a position followed by a
// group number, the layout that GR_FVF_POSITION | GR_FVF_GROUP describes in the grouped tests.
struct GeosetGroupedVertex {
    float p[3];
    u32   group;
};

class GrGeosetTest : public GrDeviceTest {};

TEST_F(GrGeosetTest, UngroupedDefaults) {
    const float p[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    u16         idx[3]  = {0, 1, 2};
    HGrGeoset   set     = GrGeosetCreate(3, GR_FVF_POSITION, (void*)p, 3, idx, 0);
    CIGrGeoset* obj     = IGrGeosetFromHandle(set);
    EXPECT_EQ(IGrGeosetGetGroupCount(obj), 1u);
    EXPECT_EQ(IGrGeosetGetVertexCount(obj), 3u);
    EXPECT_EQ(IGrGeosetGetIndexCount(obj), 3u);
    EXPECT_EQ(IGrGeosetGetTransformCount(obj), 1u);
    const u32 *counts, *index;
    IGrGeosetGetGroupTransforms(obj, &counts, &index);
    // Without groups the set still counts as one group, which uses one transform, number 0.
    EXPECT_EQ(counts[0], 1u);
    EXPECT_EQ(index[0], 0u);

    // The back ends' view of it.
    u32         indexCount, vertexCount, fvf;
    const u16*  indices;
    const void* vertices;
    // The callbacks take the id, not the object. Both calls write vertexCount, so the value
    // checked below is the one from GeosetGetVertices.
    g_grCoreCallbacks.GeosetGetIndices(IGrGeosetGetId(obj), &indexCount, &indices, &vertexCount);
    g_grCoreCallbacks.GeosetGetVertices(IGrGeosetGetId(obj), &vertexCount, &vertices, &fvf);
    EXPECT_EQ(indexCount, 3u);
    EXPECT_EQ(indices[2], 2);
    EXPECT_EQ(vertexCount, 3u);
    EXPECT_EQ(fvf, GR_FVF_POSITION);
    EXPECT_EQ(std::memcmp(vertices, p, sizeof(p)), 0);
    HandleClose(set);
}

TEST_F(GrGeosetTest, GroupsAndIndexReplacement) {
    GeosetGroupedVertex v[3] = {{{0, 0, 0}, 0}, {{1, 0, 0}, 0}, {{5, 5, 5}, 1}};
    u16           idx[3] = {0, 1, 2};
    // Group 0 takes the first two entries of transformIndex (1 and 2), group 1 the one after them
    // (4). The transform count of 5 expected below is the highest index, 4, plus one.
    const u32     groupTransforms[2] = {2, 1};
    const u32     transformIndex[3]  = {1, 2, 4};
    HGrGeoset set = GrGeosetCreateGrouped(3, GR_FVF_POSITION | GR_FVF_GROUP, v, 3, idx, 2, groupTransforms, 3,
                                          transformIndex, 0);
    CIGrGeoset* obj = IGrGeosetFromHandle(set);
    EXPECT_EQ(IGrGeosetGetGroupCount(obj), 2u);
    EXPECT_EQ(IGrGeosetGetTransformCount(obj), 5u);
    GrBound bounds[2];
    // Group 0 holds x = 0 and x = 1, so its centre is 0.5. Group 1 has a single vertex, so its
    // centre is that vertex and its radius is 0.
    IGrGeosetCalcGroupBounds(obj, bounds);
    EXPECT_EQ(bounds[0].center.x, 0.5f);
    EXPECT_EQ(bounds[1].center.x, 5.0f);
    EXPECT_EQ(bounds[1].sphereRadius, 0.0f);

    // The back end holds the set; replacing the indices tells it to fetch the set again.
    const u32 id = IGrGeosetGetId(obj);
    DdiIdRequest(m_id, DDI_ID_GEOSET, id);
    // Forgets what was recorded so far, so that a release found below comes from the index
    // replacement.
    GrRecordClearBlocks();
    u16 fewer[3] = {1, 0, 1};
    GrGeosetSetIndices(set, 3, fewer, 2, 0);  // the second group starts at 2: still in use
    EXPECT_EQ(IGrGeosetGetGroupCount(obj), 2u);
    EXPECT_EQ(IGrGeosetGetVertexCount(obj), 2u);
    ASSERT_TRUE(GrDeviceFlush(m_device));
    bool released = false;
    for (const Rec& rec : Records())
        released |= rec.type == DDI_CMD_RELEASE && Payload<DdiCmdRelease>(rec).id == id;
    EXPECT_TRUE(released);
    // A group count of 1 drops the second group.
    GrGeosetSetIndices(set, 3, fewer, 1, 0);
    EXPECT_EQ(IGrGeosetGetGroupCount(obj), 1u);

    // A second index list over the same vertices keeps the source untouched.
    u16       other[3] = {2, 1, 0};
    HGrGeoset copy     = GrGeosetCreateFromSource(set, 3, other, 0);
    // The expected counts fit the last entry of the index list plus one: {1, 0, 1} gave 2 above,
    // {2, 1, 0} gives 1 here.
    EXPECT_EQ(IGrGeosetGetVertexCount(IGrGeosetFromHandle(copy)), 1u);
    const u16* indices;
    u32        indexCount, vertexCount;
    DdiGeosetGetIndices(IGrGeosetGetId(IGrGeosetFromHandle(copy)), &indexCount, &indices, &vertexCount);
    EXPECT_EQ(indices[0], 2);
    // The source must still return the list set last, which starts with 1, and not the copy's,
    // which starts with 2.
    DdiGeosetGetIndices(id, &indexCount, &indices, &vertexCount);
    EXPECT_EQ(indices[0], 1);
    HandleClose(copy);
    HandleClose(set);
}

TEST_F(GrGeosetTest, AGroupBoundsTheVerticesThatNameItAlsoWhenTheyAreNotSortedByGroup) {
    // A model file's vertices need not come sorted by group: group 1's first, then group 0's, then
    // group 1's again.
    GeosetGroupedVertex v[4] = {{{5, 5, 5}, 1}, {{0, 0, 0}, 0}, {{1, 0, 0}, 0}, {{7, 5, 5}, 1}};
    u16                 idx[3] = {0, 1, 2};
    // No transform tables are given: null pointers and a count of 0 are accepted for two groups.
    HGrGeoset set = GrGeosetCreateGrouped(4, GR_FVF_POSITION | GR_FVF_GROUP, v, 3, idx, 2, nullptr, 0, nullptr, 0);
    GrBound   bounds[2];
    IGrGeosetCalcGroupBounds(IGrGeosetFromHandle(set), bounds);
    EXPECT_EQ(bounds[0].center.x, 0.5f);
    EXPECT_EQ(bounds[0].center.y, 0.0f);
    // The first and last vertices belong to group 1, so x is (5 + 7) / 2 = 6. Treating a group as
    // one unbroken run of vertices would miss one of them or take in group 0's.
    EXPECT_EQ(bounds[1].center.x, 6.0f);
    EXPECT_EQ(bounds[1].center.y, 5.0f);
    HandleClose(set);
}

TEST_F(GrGeosetTest, CreationChecks) {
    // The second vertex names group 2, while a set of two groups has just 0 and 1. Each creation
    // below has to end its process, so it runs in a child and the test goes on.
    GeosetGroupedVertex v[2] = {{{0, 0, 0}, 0}, {{1, 0, 0}, 2}};
    u16           idx[3] = {0, 1, 0};
    EXPECT_EXIT(GrGeosetCreateGrouped(2, GR_FVF_POSITION | GR_FVF_GROUP, v, 3, idx, 2, nullptr, 0, nullptr, 0),
                testing::ExitedWithCode(1), "index < m_count");
    // More than one group needs a group number in the vertex format.
    EXPECT_EXIT(GrGeosetCreateGrouped(2, GR_FVF_POSITION, v, 3, idx, 2, nullptr, 0, nullptr, 0),
                testing::ExitedWithCode(1), "\\(groupCount <= 1\\) \\|\\| \\(vertexFvf & GR_FVF_GROUP\\)");
    EXPECT_EXIT(GrGeosetCreate(2, GR_FVF_NORMAL, v, 3, idx, 0), testing::ExitedWithCode(1),
                "vertexFvf & GR_FVF_POSITION");
}

TEST_F(GrGeosetTest, AdoptedBlocks) {
    // Three positions of 12 bytes and three indices of 2 bytes. They come from ALLOC because the
    // set takes over both blocks; arrays on the stack could not be handed over.
    auto* vertices = (float*)ALLOC(3 * 12);
    auto* indices  = (u16*)ALLOC(3 * 2);
    for (int i = 0; i < 9; ++i)
        vertices[i] = (float)i;
    indices[0] = 2, indices[1] = 1, indices[2] = 0;
    HGrGeoset   set = GrGeosetCreate(3, GR_FVF_POSITION, vertices, 3, indices,
                                     GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
    const void* stored;
    u32         count, fvf;
    DdiGeosetGetVertices(IGrGeosetGetId(IGrGeosetFromHandle(set)), &count, &stored, &fvf);
    EXPECT_EQ(stored, vertices);  // freed with the set (the leak checker watches)
    HandleClose(set);
}

TEST_F(GrGeosetTest, AppendIntoACombinedBuffer) {
    const float v[3][8] = {{0, 0, 0, 0, 0, 1, 0.5f, 0.5f}, {1, 0, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 0, 1, 0, 1}};
    u16         idx[3]  = {0, 1, 2};
    // A vertex is eight floats, 32 bytes, with its texture coordinate in the last two. This object
    // is made without a handle, so the test ends with IGrGeosetRelease instead of HandleClose.
    CIGrGeoset* obj     = IGrGeosetCreate(3, 0x0105, (void*)v, 3, idx, 0);
    GrMatrix    move, tex;
    GrMatrixIdentity(&move);
    move.m[0][3] = 10;
    GrMatrixIdentity(&tex);
    tex.m[1][3] = 1;
    float out[6][8] = {};
    u16   outIdx[6] = {};
    u32   vertexOffset = 0, indexOffset = 0;
    // Both offsets are read and advanced, so the second call continues after the first one's three
    // vertices and three indices. Its indices are shifted by the vertices already there: the last
    // becomes 2 + 3 = 5.
    IGrGeosetAppend(obj, out, 0x0105, outIdx, &vertexOffset, &indexOffset, nullptr, &tex);
    IGrGeosetAppend(obj, out, 0x0105, outIdx, &vertexOffset, &indexOffset, &move, &tex);
    EXPECT_EQ(vertexOffset, 6u);
    EXPECT_EQ(indexOffset, 6u);
    EXPECT_EQ(outIdx[5], 5);
    // The texture matrix adds 1 to the second coordinate: 0.5 + 1. The null matrix of the first
    // append leaves positions alone, while the second moves x, so vertex 1 lands at 1 + 10 = 11.
    EXPECT_EQ(out[0][7], 1.5f);
    EXPECT_EQ(out[4][0], 11.0f);
    const float uv[2] = {7, 8};
    float       wide[3][10];
    // The wider vertex is 40 bytes, ten floats, and coordinate set 1 occupies floats 8 and 9.
    IGrGeosetFillTexCoord(obj, wide, 0x0305, 40, uv, 1);
    EXPECT_EQ(wide[2][8], 7.0f);
    EXPECT_EQ(wide[2][9], 8.0f);
    // A marker value: filling set 0 must leave it, because the geoset brings that set itself.
    wide[0][6] = 3;
    IGrGeosetFillTexCoord(obj, wide, 0x0305, 40, uv, 0);  // the set has its own set 0
    EXPECT_EQ(wide[0][6], 3.0f);
    IGrGeosetZeroTexCoord(obj, wide, 0x0305, 40, 1);
    EXPECT_EQ(wide[1][9], 0.0f);
    // The narrower format has no coordinate set 1, so the index is out of range.
    EXPECT_EXIT(IGrGeosetFillTexCoord(obj, wide, 0x0105, 32, uv, 1), testing::ExitedWithCode(1), "texCoord < texCount");

    // The combined buffer must stay addressable by 16-bit indices.
    vertexOffset = 65534;
    // 65534 + 3 vertices would need indices up to 65536, one more than a u16 can hold.
    EXPECT_EXIT(IGrGeosetAppend(obj, out, 0x0105, outIdx, &vertexOffset, &indexOffset, nullptr, &tex),
                testing::ExitedWithCode(1), "GR_GEOSET_MAX_VERTICES");
    IGrGeosetRelease(obj);
}

}  // namespace
