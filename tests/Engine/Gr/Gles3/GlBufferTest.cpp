// Vertex and index buffers on Mesa: placement of allocations, frame-end recycling, compaction, the
// idle limit, the triangle sort and geoset fills with a scripted core. GL itself answers what its
// buffers hold (size, usage, bytes mapped back).
#include "Engine/Gr/Gles3/GlBuffer.h"
#include "Engine/Gr/Gles3/GlContext.h"

#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"
#include "Support/Gl/GlTestContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// ---- A scripted core of geosets ---------------------------------------------------------------------
struct ScriptedGeoset {
    // Says how the raw bytes in vertices are laid out; they hold vertexCount times the stride of
    // this format.
    u32              fvf = GR_FVF_POSITION;
    std::vector<u8>  vertices;
    u32              vertexCount = 0;
    std::vector<u16> indices;
};

// Plays the part of the core behind the context's callbacks: it serves geosets by id and notes
// what the buffer code asks for. The tests tell cached from repeated work by counting these calls.
struct GeosetCore {
    std::map<u32, ScriptedGeoset> geosets;
    std::vector<std::string>      calls;
    // Each entry packs the kind into the upper 16 bits and the id into the lower ones.
    std::vector<u32>              idRequests;
    s32                           counters[GR_COUNTERS]{};
    // The arguments of the latest conversion; an earlier one is overwritten.
    u32                           convertDestFvf = 0;
    const GrMatrix*               convertMatrix  = nullptr;

    // A comparison adds 1 when the name matches, so the result is the number of calls since the
    // list was last cleared.
    u32 Count(const char* name) const {
        u32 n = 0;
        for (const std::string& call : calls)
            n += call == name;
        return n;
    }
};
// Global because the callbacks are plain functions and get no pointer to the test. SetUp replaces
// it, so nothing carries over between tests.
GeosetCore g_bufferCore;
// The identity, handed out for every matrix request. Tests also compare its address to see whether
// a conversion was given matrices.
alignas(16) float g_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// An unknown id makes at() throw. The pointers handed out lead into the map's entry and stay valid
// until that geoset is changed or removed; adding others does not move it.
void GetIndices(u32 id, u32* indexCount, const u16** indices, u32* vertexCount) {
    g_bufferCore.calls.push_back("GeosetGetIndices");
    const ScriptedGeoset& g = g_bufferCore.geosets.at(id);
    *indexCount             = (u32)g.indices.size();
    *indices                = g.indices.data();
    *vertexCount            = g.vertexCount;
}
void GetVertices(u32 id, u32* vertexCount, const void** vertices, u32* fvf) {
    g_bufferCore.calls.push_back("GeosetGetVertices");
    const ScriptedGeoset& g = g_bufferCore.geosets.at(id);
    *vertexCount            = g.vertexCount;
    *vertices               = g.vertices.data();
    *fvf                    = g.fvf;
}
// Copies vertices of the same format; other formats get the source's position and zeros.
void Convert(void* dest, u32 destFvf, const void* source, u32 sourceFvf, u32 count, const GrMatrix* transforms) {
    g_bufferCore.calls.push_back("ConvertFvf");
    g_bufferCore.convertDestFvf = destFvf;
    g_bufferCore.convertMatrix  = transforms;
    const u32 destStride = GrFvfGetStride(destFvf), sourceStride = GrFvfGetStride(sourceFvf);
    // Clears the whole destination first, so what lies beyond the position is zero and not left
    // over from earlier use.
    std::memset(dest, 0, (size_t)destStride * count);
    // The position comes first in both formats, so 12 bytes from the start of each vertex do,
    // whatever the two strides are.
    for (u32 i = 0; i < count; ++i)
        std::memcpy((u8*)dest + (size_t)i * destStride, (const u8*)source + (size_t)i * sourceStride, 12);
}
// Ignores which group is asked for.
void SubmodelMatrix(u32, u32, const GrMatrix** out) {
    *out = (const GrMatrix*)g_matrix;
}
void FrustumMatrix(u32, u32, u32, const float (**out)[4]) {
    *out = (const float(*)[4])g_matrix;
}
// The depth of a vertex is its position's z.
void Distances(float* out, const void* vertices, u32 fvf, u32 count, const float (*)[4]) {
    // z lies 8 bytes into the vertex, after x and y. With these depths, a test sets a triangle's
    // sort key through the z values alone.
    const u32 stride = GrFvfGetStride(fvf);
    for (u32 i = 0; i < count; ++i)
        std::memcpy(&out[i], (const u8*)vertices + (size_t)i * stride + 8, 4);
}
// Packs kind and id into one number, so a test can compare the whole list of requests at once.
void BufferIdRequest(u32, u32 kind, u32 id) {
    g_bufferCore.idRequests.push_back(kind << 16 | id);
}
void AddCounter(u32 counter, s32 delta) {
    g_bufferCore.counters[counter] += delta;
}

// Four vertices of position and group index; z of vertex i is zs[i]; vertex groupAt (the last one
// unless given) has the group `group`, the others group 0.
ScriptedGeoset GroupedGeoset(u32 group, std::vector<float> zs = {0, 1, 2, 3}, u32 groupAt = ~0u) {
    // Builds 16-byte vertices: 12 bytes of position, then the group word. x is the vertex number,
    // so the vertices differ even when their depths agree.
    ScriptedGeoset g;
    g.fvf         = GR_FVF_POSITION | GR_FVF_GROUP;
    g.vertexCount = (u32)zs.size();
    // ~0u cannot be a real vertex here, so it stands for "the last one".
    if (groupAt == ~0u)
        groupAt = g.vertexCount - 1;
    for (u32 i = 0; i < g.vertexCount; ++i) {
        const float xyz[3] = {(float)i, 0.5f, zs[i]};
        const u32   word   = i == groupAt ? group : 0;
        const u8*   p      = (const u8*)xyz;
        g.vertices.insert(g.vertices.end(), p, p + 12);
        g.vertices.insert(g.vertices.end(), (const u8*)&word, (const u8*)&word + 4);
    }
    // Two triangles that share vertices 1 and 2. They need at least four vertices, so a shorter zs
    // would leave indices out of range.
    g.indices = {0, 1, 2, 1, 2, 3};
    return g;
}

// Joins a real GL context to the scripted core. Some tests drive an allocator of their own, others
// go through the context with GlBufferFillGeoset.
class GlBufferTest : public GlTest {
protected:
    void SetUp() override {
        // The base comes first: the GL calls below need its context.
        GlTest::SetUp();
        g_bufferCore                                       = GeosetCore{};
        m_context.deviceId                           = 2;
        // The highest number of group matrices a cached geoset may need; the tests of flattening
        // probe both sides of it.
        m_context.maxGroupMatrices                   = GL_MAX_GROUP_MATRICES;
        m_context.callbacks.GeosetGetIndices         = GetIndices;
        m_context.callbacks.GeosetGetVertices        = GetVertices;
        m_context.callbacks.ConvertFvf               = Convert;
        m_context.callbacks.ModelGetSubmodelMatrix   = SubmodelMatrix;
        m_context.callbacks.FrustumGetSubmodelMatrix = FrustumMatrix;
        m_context.callbacks.FvfCalcDistances         = Distances;
        m_context.callbacks.IdRequest                = BufferIdRequest;
        m_context.callbacks.PerfAddCounter           = AddCounter;
        // In OpenGL ES 3 the index buffer binding belongs to the bound vertex array. The test
        // binds one of its own and tells the context which it is.
        glGenVertexArrays(1, &m_array);
        glBindVertexArray(m_array);
        m_context.bufferActiveArray = m_array;
    }
    void TearDown() override {
        // Buffers go before the GL context does. Deleting a null allocator is harmless, so tests
        // that never made one need no special case.
        delete m_allocator;
        GlBufferShutdown(&m_context);
        glDeleteVertexArrays(1, &m_array);
        GlTest::TearDown();
    }
    // Made on first use. A test that deletes it and clears the pointer gets an empty one on its
    // next call.
    GlBufferAllocator* Allocator() {
        if (!m_allocator)
            m_allocator = new GlBufferAllocator();
        return m_allocator;
    }
    // What GL holds in a buffer, read back through a mapping.
    static std::vector<u8> Bytes(GLenum target, GLuint name, u32 offset, u32 bytes) {
        // Leaves the buffer bound to the target. If the mapping fails the result is empty, so a
        // comparison fails instead of reading through null.
        glBindBuffer(target, name);
        const void*     mapped = glMapBufferRange(target, offset, bytes, GL_MAP_READ_BIT);
        std::vector<u8> out;
        if (mapped)
            out.assign((const u8*)mapped, (const u8*)mapped + bytes);
        glUnmapBuffer(target);
        return out;
    }
    // Asks GL itself, so size and usage are what the driver was really given. Leaves the buffer
    // bound as well.
    static GLint Parameter(GLenum target, GLuint name, GLenum what) {
        GLint value = 0;
        glBindBuffer(target, name);
        glGetBufferParameteriv(target, what, &value);
        return value;
    }
    // A draw record with just the geoset and the item flags set; the sort flags are passed this
    // way.
    DdiCmdDraw Item(u32 geosetId, u32 itemFlags = 0) {
        auto item          = DdiMakeRecord<DdiCmdDraw>(DDI_CMD_DRAW_GEOSET);
        item.geometryId    = geosetId;
        item.materialFlags = itemFlags;
        return item;
    }

    GlContext          m_context;
    GlBufferAllocator* m_allocator = nullptr;
    GLuint             m_array     = 0;
};

// The rows sit on both sides of the limit: 174761 bytes still go into a shared block, while 174762
// get a buffer of exactly that size.
TEST_F(GlBufferTest, SmallAllocationsShareABlockAndLargeOnesGetABufferOfTheirOwn) {
    struct Row {
        u32  bytes;
        bool vertex;
        u32  bufferSize;
    } rows[] = {{174761, true, GL_BUFFER_BLOCK_BYTES},
                {174762, true, 174762},
                {174761, false, GL_BUFFER_BLOCK_BYTES},
                {174762 * 2, false, 174762 * 2},
                {1, true, GL_BUFFER_BLOCK_BYTES}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        const u32              stride = row.vertex ? 1 : 2;
        // Index rows count in 2-byte units, so 174761 bytes become 87380 indices, or 174760 bytes,
        // and stay in a shared block.
        IGles3::GlBufferAlloc* alloc  = Allocator()->Alloc(&m_context, row.vertex, stride, row.bytes / stride, false);
        ASSERT_NE(alloc, nullptr);
        ASSERT_NE(alloc->buffer, nullptr);
        const GLenum target = row.vertex ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
        EXPECT_EQ(alloc->buffer->target, target);
        EXPECT_EQ(Parameter(target, alloc->buffer->name, GL_BUFFER_SIZE), (GLint)row.bufferSize);
        EXPECT_EQ(Parameter(target, alloc->buffer->name, GL_BUFFER_USAGE), GL_STATIC_DRAW);
        // The first allocation in an empty buffer starts at 0, whether the buffer is shared or its
        // own.
        EXPECT_EQ(alloc->offset, 0u);
        delete m_allocator;  // each row starts with no buffer
        m_allocator = nullptr;
    }
}

// A draw names its first vertex by number, so an offset must be a whole number of strides. Seven
// vertices of 12 bytes end at 84, and the next multiple of 20 is 100, vertex 5. Three of those end
// at 160, and the next multiple of 12 is 168, vertex 14. That one ends at 180, already a multiple
// of 2, vertex 90.
TEST_F(GlBufferTest, AllocationsOfDifferentStridesStartAtAMultipleOfTheirStride) {
    struct Row {
        u32 stride, count, offset, first;
    } rows[] = {{12, 7, 0, 0}, {20, 3, 100, 5}, {12, 1, 168, 14}, {2, 3, 180, 90}};
    GlBuffer* block = nullptr;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stride);
        IGles3::GlBufferAlloc* alloc = Allocator()->Alloc(&m_context, true, row.stride, row.count, false);
        ASSERT_NE(alloc, nullptr);
        // Remembers the first row's block; the later rows must land in the same one.
        if (!block)
            block = alloc->buffer;
        EXPECT_EQ(alloc->buffer, block);
        EXPECT_EQ(alloc->offset, row.offset);
        u32 first = 0, count = 0;
        GlBufferAllocGetRange(alloc, &first, &count);
        EXPECT_EQ(first, row.first);
        EXPECT_EQ(count, row.count);
        // What the fill writes reaches GL at the allocation's place.
        u8* shadow = Allocator()->Shadow(alloc);
        // The pattern starts from the offset, so bytes uploaded to a neighbour's place would not
        // match. Writing the shadow changes client memory; Upload then brings it to GL.
        for (u32 i = 0; i < alloc->used; ++i)
            shadow[i] = (u8)(row.offset + i);
        Allocator()->Upload(alloc);
        const std::vector<u8> held = Bytes(GL_ARRAY_BUFFER, block->name, alloc->offset, alloc->used);
        EXPECT_EQ(held, std::vector<u8>(shadow, shadow + alloc->used));
    }
    EXPECT_EQ(Allocator()->Buffers().Count(), 1u);
}

// Both allocations end with the frame, although one was touched and the other was not. The block
// itself is kept, which spares making a new GL buffer for the next frame.
TEST_F(GlBufferTest, DynamicAllocationsLiveOneFrameAndTheirBlockIsWrittenAgainFromTheStart) {
    IGles3::GlBufferAlloc* a = Allocator()->Alloc(&m_context, true, 16, 10, true);
    IGles3::GlBufferAlloc* b = Allocator()->Alloc(&m_context, true, 16, 10, true);
    ASSERT_EQ(a->buffer, b->buffer);
    GlBuffer* block = a->buffer;
    EXPECT_EQ(block->dynamic, 1u);
    EXPECT_EQ(Parameter(GL_ARRAY_BUFFER, block->name, GL_BUFFER_USAGE), GL_DYNAMIC_DRAW);
    // Ten vertices of 16 bytes lie in front of it.
    EXPECT_EQ(b->offset, 160u);
    Allocator()->Touch(a);
    EXPECT_EQ(Allocator()->AllocationCount(), 2u);
    Allocator()->EndFrame();
    EXPECT_EQ(Allocator()->AllocationCount(), 0u);
    // With nothing handed out and nothing live, the next allocation starts at offset 0 again.
    EXPECT_EQ(block->fill, 0u);
    EXPECT_EQ(block->live, 0u);
    IGles3::GlBufferAlloc* c = Allocator()->Alloc(&m_context, true, 16, 4, true);
    EXPECT_EQ(c->buffer, block);
    EXPECT_EQ(c->offset, 0u);
    // A static allocation never shares a dynamic block.
    IGles3::GlBufferAlloc* s = Allocator()->Alloc(&m_context, true, 16, 4, false);
    EXPECT_NE(s->buffer, block);
}

TEST_F(GlBufferTest, ABufferNotDrawnForMoreThan600FramesIsDestroyed) {
    IGles3::GlBufferAlloc* alloc = Allocator()->Alloc(&m_context, true, 12, 3, false);
    // The name is copied now, because the buffer object is gone when it is checked at the end.
    const GLuint           name  = alloc->buffer->name;
    Allocator()->Touch(alloc);  // drawn in frame 1
    Allocator()->EndFrame();    // end of frame 1
    for (u32 idle = 1; idle <= 600; ++idle)
        Allocator()->EndFrame();
    ASSERT_EQ(Allocator()->Buffers().Count(), 1u) << "600 idle frames";
    EXPECT_TRUE(glIsBuffer(name));
    Allocator()->EndFrame();  // the 601st idle frame
    EXPECT_EQ(Allocator()->Buffers().Count(), 0u);
    // The allocation outlives its buffer. The cleared pointer is how its owner learns that the
    // data must be uploaded again.
    EXPECT_EQ(alloc->buffer, nullptr);
    EXPECT_FALSE(glIsBuffer(name));
    EXPECT_EQ(alloc->guardValue, BUFFER_GUARD_VALUE) << "the owner still holds its record";
}

// A block is emptied when more than three quarters are handed out and less than a quarter is live.
// With 64 KiB as a quarter, the bounds are 192 KiB and 64 KiB: 200 handed out with 60 live passes
// both, exactly 64 live fails the second, and 180 handed out fails the first.
TEST_F(GlBufferTest, AMostlyHandedOutMostlyDeadStaticBlockIsEmptiedAtTheFrameEnd) {
    struct Row {
        u32  keepBytes, dropBytes;
        bool emptied;
    } rows[] = {{60 * 1024, 140 * 1024, true},    // 200 KiB handed out, 60 KiB live
                {64 * 1024, 136 * 1024, false},   // a quarter still live
                {60 * 1024, 120 * 1024, false},   // 180 KiB handed out: not three quarters
                {30 * 1024, 168 * 1024, true}};  // 198 KiB handed out, 30 KiB live
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keepBytes);
        IGles3::GlBufferAlloc* keep = Allocator()->Alloc(&m_context, true, 4, row.keepBytes / 4, false);
        IGles3::GlBufferAlloc* drop = Allocator()->Alloc(&m_context, true, 4, row.dropBytes / 4, false);
        ASSERT_EQ(keep->buffer, drop->buffer);
        GlBuffer* block = keep->buffer;
        // The block counts as drawn in this frame, so the idle limit plays no part in what
        // follows.
        Allocator()->Touch(keep);
        Allocator()->GiveBack(drop);
        Allocator()->EndFrame();
        if (row.emptied) {
            // Emptying also takes the space of the allocation that was still live; it has to be
            // filled again before its next draw. The block object remains and starts over from
            // zero.
            EXPECT_EQ(keep->buffer, nullptr);
            EXPECT_EQ(block->fill, 0u);
            EXPECT_EQ(block->live, 0u);
            EXPECT_EQ(block->memory, nullptr);
        } else {
            EXPECT_EQ(keep->buffer, block);
            // Below the threshold the given-back bytes leave the live count, but nothing moves.
            EXPECT_EQ(block->live, row.keepBytes);
        }
        // The next row needs an empty block, or its sums would include this row's bytes.
        delete m_allocator;
        m_allocator = nullptr;
    }
}

TEST_F(GlBufferTest, TrianglesAreSortedBackToFrontByTheItemsKey) {
    // The depths by triangle are 0, 10, 5 for the first, 1, 8, 3 for the second and 0, 8, 3 for
    // the third. The largest key is drawn first. Equal keys are ordered by the indices themselves,
    // not by their place in the list: with the farthest key, 0, 4, 5 moves ahead of 3, 4, 5
    // although it came later.
    const float depths[] = {0, 10, 5, 1, 8, 3};
    const std::vector<u16> triangles = {0, 1, 2, 3, 4, 5, 0, 4, 5};
    struct Row {
        u32              flags;
        std::vector<u16> expected;
    } rows[] = {
        {GR_ITEM_SORT_NEAREST, {3, 4, 5, 0, 1, 2, 0, 4, 5}},   // 1, then 0 and 0 by their indices
        {GR_ITEM_SORT_SUM, {0, 1, 2, 3, 4, 5, 0, 4, 5}},       // 15, 12, 11
        {GR_ITEM_SORT_FARTHEST, {0, 1, 2, 0, 4, 5, 3, 4, 5}},  // 10, then 8 and 8 by their indices
        {GR_ITEM_SORT_NEAREST | GR_ITEM_SORT_FARTHEST, {3, 4, 5, 0, 1, 2, 0, 4, 5}},  // the nearest wins
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        // The sort works in place, so each row gets a fresh copy.
        std::vector<u16> indices = triangles;
        GrBufferSortTriangles(indices.data(), (u32)indices.size(), depths, 6, GrBufferTriangleKeyOf(row.flags));
        EXPECT_EQ(indices, row.expected);
    }
    // Flags without a sort bit yield no key function.
    EXPECT_EQ(GrBufferTriangleKeyOf(0x100), nullptr);
    // One triangle stays as it is; two are ordered.
    std::vector<u16> one = {2, 1, 0};
    GrBufferSortTriangles(one.data(), 3, depths, 6, GrBufferTriangleKeySum);
    EXPECT_EQ(one, (std::vector<u16>{2, 1, 0}));
    // The sums are 0 + 1 + 3 = 4 and 10 + 5 + 8 = 23, so the two triangles change places.
    std::vector<u16> two = {0, 3, 5, 1, 2, 4};
    GrBufferSortTriangles(two.data(), 6, depths, 6, GrBufferTriangleKeySum);
    EXPECT_EQ(two, (std::vector<u16>{1, 2, 4, 0, 3, 5}));
}

TEST_F(GlBufferTest, AGeosetWithinTheGroupLimitIsCachedAndOneBeyondItIsFlattenedEveryFrame) {
    // A group past the limit on a vertex before the last (vertices not sorted by group) counts too.
    struct Row {
        u32  group;
        bool flattened;
        u32  groupAt;  // the vertex of the group, the others have 0
    } rows[] = {{66, false, 3}, {67, true, 3}, {300, true, 3}, {0, false, 3}, {90, true, 1}};
    u32 geosetId = 4;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.group);
        // A new id for each row, so no row finds buffers cached by an earlier one.
        ++geosetId;
        g_bufferCore.geosets[geosetId] = GroupedGeoset(row.group, {0, 1, 2, 3}, row.groupAt);
        // The records start empty for each row, so the counts below cover its three frames alone.
        g_bufferCore.calls.clear();
        g_bufferCore.idRequests.clear();
        std::memset(g_bufferCore.counters, 0, sizeof(g_bufferCore.counters));
        const DdiCmdDraw item = Item(geosetId);
        for (u32 frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(frame);
            GlBufferFill fill;
            GlBufferFillGeoset(&m_context, 0, &item, &fill);
            ASSERT_NE(fill.vertex, nullptr);
            ASSERT_NE(fill.index, nullptr);
            EXPECT_EQ(fill.flattened, row.flattened ? 1u : 0u);
            // Flattening has already applied the group matrices to the positions, so the group
            // number is left out of the uploaded vertex.
            EXPECT_EQ(fill.fvf, row.flattened ? GR_FVF_POSITION : GR_FVF_POSITION | GR_FVF_GROUP);
            // Flattened vertices hold for one frame and go into a dynamic block; cached ones go
            // into a static block.
            EXPECT_EQ(fill.vertex->buffer->dynamic, row.flattened ? 1u : 0u);
            EXPECT_EQ(fill.vertexCount, 4u);
            GlBufferBind(&m_context, &item, fill.vertex, fill.index);
            GlBufferEndFrame(&m_context);
        }
        // A cached geoset is converted in the first frame and reused in the next two; a flattened
        // one is converted in all three.
        EXPECT_EQ(g_bufferCore.Count("ConvertFvf"), row.flattened ? 3u : 1u);
        EXPECT_EQ(g_bufferCore.Count("GeosetGetIndices"), row.flattened ? 3u : 1u);
        if (row.flattened) {
            EXPECT_EQ(g_bufferCore.convertMatrix, (const GrMatrix*)g_matrix);
            EXPECT_EQ(g_bufferCore.idRequests, std::vector<u32>{DDI_ID_GEOSET << 16 | geosetId})
                << "the indices are cached";
            // Four vertices in each of three frames. In the cached case below, the four are
            // counted once, at the upload.
            EXPECT_EQ(g_bufferCore.counters[GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM], 12);
        } else {
            // Without matrices the conversion changes the format alone and leaves the positions to
            // the hardware.
            EXPECT_EQ(g_bufferCore.convertMatrix, nullptr);
            EXPECT_EQ(g_bufferCore.idRequests, std::vector<u32>{DDI_ID_GEOSET << 16 | geosetId});
            EXPECT_EQ(g_bufferCore.counters[GR_COUNTER_VERTICES_HARDWARE_TRANSFORM], 4);
        }
    }
}

TEST_F(GlBufferTest, ASortedGeosetGetsNewIndicesEveryFrameWhileItsVerticesStayCached) {
    // The depths 1, 5, 9, 2 make the second triangle the farther one by sum, so the sort has to
    // change the source order.
    g_bufferCore.geosets[9]     = GroupedGeoset(0, {1, 5, 9, 2});
    g_bufferCore.geosets[9].fvf = GR_FVF_POSITION | GR_FVF_GROUP;
    const DdiCmdDraw item = Item(9, GR_ITEM_SORT_SUM);
    IGles3::GlBufferAlloc* vertex = nullptr;
    for (u32 frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        GlBufferFill fill;
        GlBufferFillGeoset(&m_context, 0, &item, &fill);
        ASSERT_NE(fill.index, nullptr);
        if (!vertex)
            vertex = fill.vertex;
        // The same allocation in every frame: sorting touches the indices, never the vertices.
        EXPECT_EQ(fill.vertex, vertex);
        EXPECT_EQ(fill.index->buffer->dynamic, 1u);
        // Sums 15 (1, 5, 9) then 16 (5, 9, 2): the second triangle first.
        const std::vector<u8> held =
            Bytes(GL_ELEMENT_ARRAY_BUFFER, fill.index->buffer->name, fill.index->offset, fill.index->used);
        std::vector<u16> indices(6);
        // Six indices of 2 bytes. The check comes before the copy, which would read past the end
        // of a shorter result.
        ASSERT_EQ(held.size(), 12u);
        std::memcpy(indices.data(), held.data(), 12);
        EXPECT_EQ(indices, (std::vector<u16>{1, 2, 3, 0, 1, 2}));
        GlBufferBind(&m_context, &item, fill.vertex, fill.index);
        GlBufferEndFrame(&m_context);
    }
    EXPECT_EQ(g_bufferCore.Count("ConvertFvf"), 1u);
    // The indices are fetched again each frame, because sorting starts from the geoset's own
    // order.
    EXPECT_EQ(g_bufferCore.Count("GeosetGetIndices"), 3u);
}

// Lighting adds normals to a format that has neither normals nor diffuse colours, but not to one
// with diffuse colours; asking for normals adds them there too. A tangent frame takes the place of
// normal, tangent and bitangent together. With no flags the format stays as it is.
TEST_F(GlBufferTest, StateFlagsChangeTheUploadedFormat) {
    struct Row {
        u32 sourceFvf, stateFlags, uploaded;
    } rows[] = {
        {GR_FVF_POSITION, GL_STATE_LIT, GR_FVF_POSITION | GR_FVF_NORMAL},
        {GR_FVF_POSITION | GR_FVF_DIFFUSE, GL_STATE_LIT, GR_FVF_POSITION | GR_FVF_DIFFUSE},
        {GR_FVF_POSITION | GR_FVF_DIFFUSE, GL_STATE_NORMALS, GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_NORMAL},
        {GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT, GL_STATE_TANGENT_FRAME,
         GR_FVF_POSITION | GR_FVF_TANGENT_FRAME},
        {GR_FVF_POSITION | GR_FVF_NORMAL, 0, GR_FVF_POSITION | GR_FVF_NORMAL},
    };
    u32 geosetId = 20;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sourceFvf);
        ScriptedGeoset g;
        g.fvf         = row.sourceFvf;
        g.vertexCount = 3;
        // The contents do not matter here, so the vertices are zeros of the right size.
        g.vertices.assign((size_t)GrFvfGetStride(row.sourceFvf) * 3, 0);
        g.indices = {0, 1, 2};
        g_bufferCore.geosets[++geosetId] = g;
        const DdiCmdDraw item = Item(geosetId);
        GlBufferFill     fill;
        GlBufferFillGeoset(&m_context, row.stateFlags, &item, &fill);
        EXPECT_EQ(fill.fvf, row.uploaded);
        // The conversion must target the very format the fill reports, or the vertices would be
        // read with the wrong layout.
        EXPECT_EQ(g_bufferCore.convertDestFvf, row.uploaded);
        ASSERT_NE(fill.vertex, nullptr);
        EXPECT_EQ(fill.vertex->stride, GrFvfGetStride(row.uploaded));
    }
}

// A release forgets the cached buffers and the id request alike, so the next fill converts again
// and asks again to be told of changes: two of each.
TEST_F(GlBufferTest, AReleasedGeosetUploadsAgainOnItsNextDraw) {
    g_bufferCore.geosets[3]     = GroupedGeoset(1);
    const DdiCmdDraw item = Item(3);
    GlBufferFill     fill;
    GlBufferFillGeoset(&m_context, 0, &item, &fill);
    GlBufferReleaseGeoset(&m_context, 3);
    GlBufferReleaseGeoset(&m_context, 1000);  // never drawn: nothing
    GlBufferEndFrame(&m_context);
    GlBufferFillGeoset(&m_context, 0, &item, &fill);
    EXPECT_EQ(g_bufferCore.Count("ConvertFvf"), 2u);
    EXPECT_EQ(g_bufferCore.idRequests.size(), 2u);
}

}  // namespace
