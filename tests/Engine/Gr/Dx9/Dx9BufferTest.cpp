// Vertex and index buffers over the layer: shared and dedicated blocks at the size threshold, the
// stride padding, block ages, compaction, lock flags, the geoset cache with software-transformed and
// depth-sorted geosets (the order against Python's sorted), release and creation failures.
#include "Dx9TestDevice.h"

#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/GrFvf.h"
#include "Support/PythonOracle.h"

#include <random>

namespace {

class Dx9BufferTest : public Dx9TestEnvironment {
protected:
    // A device whose core answers geosets from `draw`.
    Dx9Context* MakeDrawDevice() {
        Install();
        table = GlScriptedCore::Get().Callbacks(&draw);
        EXPECT_EQ(Dx9Run(Dx9Create(0, &table)), DDI_RESULT_OK);
        EXPECT_EQ(Dx9Run(Dx9Value(DDI_CMD_UPDATE_SETTINGS, 0xFFFFFFFF)), DDI_RESULT_OK);
        return Dx9DdiContext(0);
    }
    DxBufferAllocator* Allocator(Dx9Context* context) {
        if (!context->bufferAllocator)
            context->bufferAllocator = new DxBufferAllocator();
        return context->bufferAllocator;
    }
    static DdiCmdDraw Item(u32 geoset, u32 flags = 0) {
        auto item          = DdiMakeRecord<DdiCmdDraw>(DDI_CMD_DRAW_GEOSET);
        item.geometryId    = geoset;
        item.materialFlags = flags;
        return item;
    }

    GlScriptedDraw   draw;
    DdiCoreCallbacks table{};
};

TEST_F(Dx9BufferTest, SharedAndDedicatedBlocks) {
    Dx9Context*        context   = MakeDevice();
    DxBufferAllocator* allocator = Allocator(context);
    // 174,761 bytes share a block; 174,762 get one of exactly their size.
    IDx9::DxBufferAlloc* shared    = IDxBufferAlloc(allocator, context, true, 1, 174761, false);
    IDx9::DxBufferAlloc* dedicated = IDxBufferAlloc(allocator, context, true, 1, 174762, false);
    ASSERT_TRUE(shared && dedicated);
    EXPECT_EQ(shared->buffer->capacity, DX9_BUFFER_BLOCK_BYTES);
    EXPECT_EQ(dedicated->buffer->capacity, 174762u);
    EXPECT_TRUE(Logged("CreateVertexBuffer(174762, 0x208, 0x0, 0)"));

    // Stride 12 after a fill of 100 pads to 108.
    IDx9::DxBufferAlloc* first  = IDxBufferAlloc(allocator, context, false, 4, 25, false);
    IDx9::DxBufferAlloc* padded = IDxBufferAlloc(allocator, context, false, 12, 2, false);
    ASSERT_TRUE(first && padded);
    EXPECT_EQ(padded->buffer, first->buffer);
    EXPECT_EQ(padded->offset, 108u);
    EXPECT_EQ(padded->reserved, 24u + 8);
    u32 start, count;
    IDxBufferGetRange(padded, &start, &count);
    EXPECT_EQ(start, 9u);
    EXPECT_EQ(count, 2u);

    // Lock flags: a dynamic block is discarded at its first lock of the frame.
    IDx9::DxBufferAlloc* perFrame = IDxBufferAlloc(allocator, context, true, 16, 4, true);
    D3d9LayerClearLogForTest();
    ASSERT_NE(IDxBufferLock(allocator, context, perFrame), nullptr);
    IDxBufferUnlock(perFrame);
    ASSERT_NE(IDxBufferLock(allocator, context, perFrame), nullptr);
    IDxBufferUnlock(perFrame);
    const std::vector<std::string>& log = D3d9LayerLogForTest();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_NE(log[0].find("Lock(0, 64, 0x2800)"), std::string::npos) << log[0];
    EXPECT_NE(log[2].find("Lock(0, 64, 0x1800)"), std::string::npos) << log[2];
    context->adapter.compatFlags |= COMPAT_PLAIN_BUFFER_LOCKS;
    D3d9LayerClearLogForTest();
    ASSERT_NE(IDxBufferLock(allocator, context, perFrame), nullptr);
    IDxBufferUnlock(perFrame);
    EXPECT_NE(D3d9LayerLogForTest()[0].find("Lock(0, 64, 0x0)"), std::string::npos);

    // The frame's allocations go at its end; a driver-internal error making a block asks for a reset.
    const u32 before = allocator->AllocationCount();
    IDxBufferEndFrame(context);
    EXPECT_EQ(allocator->AllocationCount(), before - 1);
    D3d9LayerInjectForTest("CreateIndexBuffer", 1, D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(IDxBufferAlloc(allocator, context, false, 2, 100000, false), nullptr);
    EXPECT_EQ(context->resetRequested, 1u);
    EXPECT_EQ(CountLogged("CreateIndexBuffer("), 1u);  // no second attempt after that error
    IDxBufferDestroyAll(context);
}

TEST_F(Dx9BufferTest, BlockAgesAndCompaction) {
    Dx9Context*        context   = MakeDevice();
    DxBufferAllocator* allocator = Allocator(context);
    while (allocator->Frame() < 10)
        allocator->EndFrame();
    IDx9::DxBufferAlloc* bound = IDxBufferAlloc(allocator, context, true, 4, 16, false);
    ASSERT_TRUE(bound);
    Dx9DrawSelected selected;
    bound->fvf = D3DFVF_XYZ;
    IDxBufferSetStream(context, &selected, bound);
    EXPECT_EQ(bound->buffer->lastUsed, 10u);
    while (allocator->Frame() < 610)
        allocator->EndFrame();
    allocator->EndFrame();  // the end of frame 610
    EXPECT_NE(bound->buffer, nullptr);
    allocator->EndFrame();  // the end of frame 611
    EXPECT_EQ(bound->buffer, nullptr);

    // A static block with fill 200,000 and live 60,000 of 262,144 is emptied: its allocations are
    // orphaned and the whole buffer discarded.
    IDx9::DxBufferAlloc* kept = IDxBufferAlloc(allocator, context, true, 4, 15000, false);
    IDx9::DxBufferAlloc* gone = IDxBufferAlloc(allocator, context, true, 4, 35000, false);
    ASSERT_TRUE(kept && gone && kept->buffer == gone->buffer);
    allocator->GiveBack(gone);
    D3d9LayerClearLogForTest();
    allocator->EndFrame();
    EXPECT_EQ(kept->buffer, nullptr);
    EXPECT_TRUE(Logged("VertexBuffer#"));
    EXPECT_NE(D3d9LayerLogForTest()[0].find("Lock(0, 0, 0x2000)"), std::string::npos);
    IDxBufferDestroyAll(context);
}

TEST_F(Dx9BufferTest, GeosetCacheSoftwareGroupsAndRelease) {
    Dx9Context* context = MakeDrawDevice();
    ASSERT_TRUE(context);
    context->maxGroupMatrices = 30;
    // Three vertices of position and group index; the last one's group decides.
    GlScriptedGeoset grouped;
    grouped.fvf         = GR_FVF_POSITION | GR_FVF_GROUP;
    grouped.vertexCount = 3;
    grouped.indices     = {0, 1, 2};
    for (u32 group : {0u, 4u, 30u}) {
        const float position[3] = {(float)group, 0, 0};
        const u8*   p           = (const u8*)position;
        grouped.vertices.insert(grouped.vertices.end(), p, p + 12);
        const u8* g = (const u8*)&group;
        grouped.vertices.insert(grouped.vertices.end(), g, g + 4);
    }
    draw.geosets[1] = grouped;
    grouped.vertices[2 * 16 + 12] = 29;  // last group 29: the palette takes it
    draw.geosets[2]               = grouped;

    DxBufferPrepared out;
    DdiCmdDraw       item = Item(1);
    IDxBufferPrepareGeoset(context, 0, &item, &out);
    EXPECT_EQ(out.software, 1u);
    EXPECT_EQ(out.fvf, (u32)D3DFVF_XYZ);
    EXPECT_EQ(draw.counters[GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM], 3);
    EXPECT_EQ(context->geosetVb[1].alloc, nullptr);  // per-frame: nothing cached
    EXPECT_NE(context->geosetIb[1].alloc, nullptr);

    item = Item(2);
    IDxBufferPrepareGeoset(context, 0, &item, &out);
    EXPECT_EQ(out.software, 0u);
    EXPECT_EQ(out.fvf, 0x8006u);
    EXPECT_EQ(draw.counters[GR_COUNTER_VERTICES_HARDWARE_TRANSFORM], 3);
    ASSERT_NE(context->geosetVb[2].alloc, nullptr);
    EXPECT_EQ(GlScriptedCore::Get().Count("IdRequest"), 2u);  // geosets 1 (indices) and 2

    // Cached: the second preparation uploads nothing.
    D3d9LayerClearLogForTest();
    IDxBufferPrepareGeoset(context, 0, &item, &out);
    EXPECT_FALSE(Logged("VertexBuffer#"));
    // Released: the entries go to the frame's end, and the next preparation uploads again.
    auto release = DdiMakeRecord<DdiCmdRelease>();
    release.kind = DDI_ID_GEOSET;
    release.id   = 2;
    Dx9Run(release);
    EXPECT_EQ(context->geosetVb[2].alloc, nullptr);
    Dx9Run(Dx9Value(DDI_CMD_PRESENT, 0));
    IDxBufferPrepareGeoset(context, 0, &item, &out);
    EXPECT_NE(context->geosetVb[2].alloc, nullptr);
    // Lighting without vertex colours adds normals to the uploaded format.
    Dx9Run(release);
    IDxBufferPrepareGeoset(context, DX9_STATE_LIT, &item, &out);
    EXPECT_EQ(out.fvf, 0x8016u);
}

// A geoset with texture-coordinate sets 0 and 2: the code counts three sets, so the upload holds
// three, set 1 zero-filled and set 2 at 16 bytes past set 0, and the stride the stream gets is the
// one the declared vertex needs (the layer refuses draws that would read past it).
TEST_F(Dx9BufferTest, AGapInTheSetsIsUploadedAsTheCodeReadsIt) {
    Dx9Context* context = MakeDrawDevice();
    ASSERT_TRUE(context);
    GlScriptedGeoset gapped;
    gapped.fvf         = GR_FVF_POSITION | 0x100 | 0x400;
    gapped.vertexCount = 3;
    gapped.indices     = {0, 1, 2};
    for (u32 v = 0; v < 3; ++v) {
        const float vertex[7] = {(float)v, 0, 0, 0.25f, 0.5f, 0.75f, 1.0f};  // position, set 0, set 2
        const u8*   p         = (const u8*)vertex;
        gapped.vertices.insert(gapped.vertices.end(), p, p + sizeof(vertex));
    }
    draw.geosets[1] = gapped;
    DxBufferPrepared out;
    DdiCmdDraw       item = Item(1);
    IDxBufferPrepareGeoset(context, 0, &item, &out);
    ASSERT_NE(out.vertex, nullptr);
    EXPECT_EQ(out.fvf, 0x302u);
    ASSERT_EQ(out.vertex->stride, 12u + 3 * 8);
    void* data = nullptr;
    ASSERT_EQ(out.vertex->buffer->vertexBuffer->Lock(out.vertex->offset, out.vertex->used, &data, 0),
              D3D_OK);
    float second[9];
    std::memcpy(second, (const u8*)data + 36, sizeof(second));
    out.vertex->buffer->vertexBuffer->Unlock();
    EXPECT_EQ(std::vector<float>(second, second + 9), (std::vector<float>{1, 0, 0, 0.25f, 0.5f, 0, 0, 0.75f, 1.0f}));

    // The stream and the declared vertex agree: a draw of the upload passes the layer's range checks.
    IDxSetVertexFormat(context, out.fvf);
    IDxBufferSetStream(context, &context->drawSelected, out.vertex);
    IDxBufferSetIndices(context, &context->drawSelected, out.index);
    u32 first = 0, count = 0, firstIndex = 0, indexCount = 0;
    IDxBufferGetRange(out.vertex, &first, &count);
    IDxBufferGetRange(out.index, &firstIndex, &indexCount);
    ASSERT_EQ(context->device->BeginScene(), D3D_OK);
    EXPECT_EQ(context->device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, (i32)first, 0, count, firstIndex, 1), D3D_OK);
    EXPECT_EQ(context->device->EndScene(), D3D_OK);
}

TEST_F(Dx9BufferTest, SortedTrianglesFollowPython) {
    Dx9Context* context = MakeDrawDevice();
    ASSERT_TRUE(context);
    std::mt19937     random(7);
    GlScriptedGeoset mesh;
    mesh.fvf         = GR_FVF_POSITION;
    mesh.vertexCount = 24;
    for (u32 i = 0; i < mesh.vertexCount; ++i) {
        // Few distinct depths, so that keys tie.
        const float position[3] = {(float)(random() % 5), (float)(random() % 3), (float)(random() % 4)};
        const u8*   p           = (const u8*)position;
        mesh.vertices.insert(mesh.vertices.end(), p, p + 12);
    }
    for (u32 t = 0; t < 40; ++t)
        for (u32 k = 0; k < 3; ++k)
            mesh.indices.push_back((u16)(random() % mesh.vertexCount));
    draw.geosets[5] = mesh;

    std::vector<float> depth(mesh.vertexCount);
    // The core's distances under the snapshot's matrix, which the scripted core gives as identity.
    static const float IDENTITY[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    DdiFvfCalcDistances(depth.data(), mesh.vertices.data(), mesh.fvf, mesh.vertexCount, IDENTITY);
    for (u32 flag : {GR_ITEM_SORT_NEAREST, GR_ITEM_SORT_FARTHEST}) {
        std::string script = "tris = [";
        for (u32 t = 0; t < 40; ++t) {
            const u16* tri = &mesh.indices[t * 3];
            const float a = depth[tri[0]], b = depth[tri[1]], c = depth[tri[2]];
            const float key = flag == GR_ITEM_SORT_NEAREST ? std::min(a, std::min(b, c)) : std::max(a, std::max(b, c));
            char keyText[64];
            std::snprintf(keyText, sizeof(keyText), "float.fromhex('%a')", (double)key);
            script += "(" + std::string(keyText) + ", " + std::to_string(tri[0]) + ", " +
                      std::to_string(tri[1]) + ", " + std::to_string(tri[2]) + "),";
        }
        script += "]\nfor k, a, b, c in sorted(tris, key=lambda t: (-t[0], t[1], t[2], t[3])):\n    print(a, b, c)\n";
        const std::vector<std::string> lines = PythonOracleRun(script);
        ASSERT_EQ(lines.size(), 40u);

        DxBufferPrepared out;
        DdiCmdDraw       item = Item(5, flag);
        IDxBufferPrepareGeoset(context, 0, &item, &out);
        ASSERT_NE(out.index, nullptr);
        EXPECT_EQ(context->geosetIb[5].alloc, nullptr);  // sorted indices are the frame's only
        EXPECT_NE(context->geosetVb[5].alloc, nullptr);  // the vertices stay cached
        const u16* sorted = (const u16*)IDxBufferLock(context->bufferAllocator, context, out.index);
        ASSERT_NE(sorted, nullptr);
        for (u32 t = 0; t < 40; ++t) {
            char text[32];
            std::snprintf(text, sizeof(text), "%u %u %u", sorted[t * 3], sorted[t * 3 + 1], sorted[t * 3 + 2]);
            ASSERT_EQ(lines[t], text) << "triangle " << t << " flag " << std::hex << flag;
        }
        IDxBufferUnlock(out.index);
    }
}

}  // namespace
