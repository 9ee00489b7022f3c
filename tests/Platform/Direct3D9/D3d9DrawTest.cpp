// Draws of the Direct3D 9 layer: the documented range checks of DrawPrimitive,
// DrawIndexedPrimitive and DrawPrimitiveUP, what a draw needs bound, and a lost device that
// answers success and draws nothing.
#include "D3d9LayerKit.h"

namespace {

constexpr u32 DRAW_FVF    = D3DFVF_XYZ | D3DFVF_DIFFUSE;  // 16 bytes
// The position takes three floats (12 bytes) and the diffuse colour 4 more. Six such vertices fill
// the 96-byte stream that the tests measure draws against.
constexpr u32 DRAW_STRIDE = 16;

// The layer hands out two running totals, and only the primitives are kept. Tests compare the
// result with a sum that starts at zero, so a refused draw that was counted anyway would show up
// as a difference.
u64 DrawPrimitivesSoFar() {
    u64 calls = 0, primitives = 0;
    D3d9LayerDrawnForTest(&calls, &primitives);
    return primitives;
}

}  // namespace

// Leaves each test inside an open scene with a vertex layout, a stream and indices bound, so that
// a test can take away or change one thing and read the refusal as the answer to that change.
class D3d9DrawTest : public D3d9LayerTest {
protected:
    // The base class has to run first, since it makes the device that creates both buffers.
    void SetUp() override {
        D3d9LayerTest::SetUp();
        // Six vertices; nine indices, the last naming vertex 9, which is not there.
        ASSERT_EQ(m_device->CreateVertexBuffer(6 * DRAW_STRIDE, D3DUSAGE_WRITEONLY, DRAW_FVF, D3DPOOL_MANAGED,
                                               &m_vertices, nullptr),
                  D3D_OK);
        ASSERT_EQ(m_device->CreateIndexBuffer(9 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &m_indices,
                                              nullptr),
                  D3D_OK);
        void* data = nullptr;
        // Offset 0 and size 0 lock the whole buffer, all 18 bytes of it.
        ASSERT_EQ(m_indices->Lock(0, 0, &data, 0), D3D_OK);
        // Read as a triangle list this gives (0,1,2), (2,3,4) and (4,5,9). The first two stay
        // within the six vertices, so the start index and the count decide whether a draw reaches
        // the bad one.
        const u16 indices[9] = {0, 1, 2, 2, 3, 4, 4, 5, 9};
        std::memcpy(data, indices, sizeof(indices));
        m_indices->Unlock();
        ASSERT_EQ(m_device->SetFVF(DRAW_FVF), D3D_OK);
        ASSERT_EQ(m_device->SetStreamSource(0, m_vertices, 0, DRAW_STRIDE), D3D_OK);
        ASSERT_EQ(m_device->SetIndices(m_indices), D3D_OK);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    }
    void TearDown() override {
        // Both bindings are cleared and both buffers released before the base class closes the
        // device, because it then expects no live object of the runtime.
        m_device->EndScene();
        m_device->SetStreamSource(0, nullptr, 0, 0);
        m_device->SetIndices(nullptr);
        m_vertices->Release();
        m_indices->Release();
        D3d9LayerTest::TearDown();
    }

    IDirect3DVertexBuffer9* m_vertices = nullptr;
    IDirect3DIndexBuffer9*  m_indices  = nullptr;
};

TEST_F(D3d9DrawTest, DrawPrimitiveReadsOnlyVerticesTheStreamHolds) {
    // A row is accepted when start plus the vertices read is at most 6. Triangle lists read 3n
    // vertices, strips and fans n + 2, line lists 2n, line strips n + 1 and points n. Two
    // triangles from vertex 1 need 1 + 6 = 7, and a fan of five also needs 7, so both are refused.
    // A start of 0xFFFFFFFF plus one point would wrap to 0 in 32 bits, so the sum has to be made
    // without wrapping.
    struct Row {
        const char* name;
        u32         type, start, count;
        HRESULT     expected;
    } rows[] = {
        {"two triangles", D3DPT_TRIANGLELIST, 0, 2, D3D_OK},
        {"two triangles from vertex 1", D3DPT_TRIANGLELIST, 1, 2, D3DERR_INVALIDCALL},
        {"strip of four", D3DPT_TRIANGLESTRIP, 0, 4, D3D_OK},
        {"fan of five", D3DPT_TRIANGLEFAN, 0, 5, D3DERR_INVALIDCALL},
        {"three lines", D3DPT_LINELIST, 0, 3, D3D_OK},
        {"strip of five lines from 1", D3DPT_LINESTRIP, 1, 5, D3DERR_INVALIDCALL},
        {"six points", D3DPT_POINTLIST, 0, 6, D3D_OK},
        {"unknown type", 7, 0, 1, D3DERR_INVALIDCALL},
        {"above the caps' primitives", D3DPT_POINTLIST, 0, 0x100000, D3DERR_INVALIDCALL},
        {"start past the end", D3DPT_POINTLIST, 0xFFFFFFFF, 1, D3DERR_INVALIDCALL},
    };
    u64 drawn = 0;
    for (const Row& row : rows) {
        EXPECT_EQ(m_device->DrawPrimitive(row.type, row.start, row.count), row.expected) << row.name;
        if (row.expected == D3D_OK)
            drawn += row.count;
    }
    // The accepted rows add up to 2 + 4 + 3 + 6 = 15 primitives; refused rows must add nothing.
    EXPECT_EQ(DrawPrimitivesSoFar(), drawn);
    // This is the refused second row, with the triangle list logged as its number 4: a call is
    // logged even when it is turned down.
    EXPECT_TRUE(Logged("DrawPrimitive(4, 1, 2)"));

    // A stride below the vertex code's size, no stream, no vertex layout, no scene: refused.
    ASSERT_EQ(m_device->SetStreamSource(0, m_vertices, 0, 12), D3D_OK);
    // Twelve bytes hold the position but not the colour that the layout also asks for.
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_device->SetStreamSource(0, m_vertices, DRAW_STRIDE, DRAW_STRIDE), D3D_OK);
    // An offset of 16 skips one vertex. Five more end exactly at 16 + 5 x 16 = 96 bytes, while a
    // sixth would need 112.
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_POINTLIST, 0, 5), D3D_OK) << "the offset counts";
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_POINTLIST, 0, 6), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_device->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3DERR_INVALIDCALL);
    // The stream goes back first, so that the missing vertex layout is the only reason left for
    // the next refusal.
    ASSERT_EQ(m_device->SetStreamSource(0, m_vertices, 0, DRAW_STRIDE), D3D_OK);
    ASSERT_EQ(m_device->SetFVF(0), D3D_OK);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_device->SetFVF(DRAW_FVF), D3D_OK);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3DERR_INVALIDCALL) << "outside a scene";
    // Reopened so that the declaration check below is not refused merely for being outside a
    // scene.
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);

    // A declaration's stream-0 size bounds the stride as the vertex code's does.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    ASSERT_EQ(m_device->SetVertexDeclaration(declaration), D3D_OK);
    // The FLOAT2 at offset 12 ends at 12 + 8 = 20. The 96-byte buffer has room for one such
    // vertex, so the stride alone causes the refusal.
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3DERR_INVALIDCALL) << "20 bytes, stride 16";
    // Unbound and then released, so that the declaration does not count as a live object at the
    // end of the test.
    ASSERT_EQ(m_device->SetVertexDeclaration(nullptr), D3D_OK);
    declaration->Release();
}

TEST_F(D3d9DrawTest, DrawIndexedPrimitiveChecksEveryIndexItReads) {
    // Two rules meet here: each index read must lie from minIndex up to, but not including,
    // minIndex + vertices, and that range moved by base must lie within the six vertices. With
    // base 1, five vertices cover 1 to 5 and pass, while six reach vertex 6 and fail, although the
    // indices 0, 1, 2 are the same. Start 6 with two triangles needs 12 indices where the buffer
    // has 9.
    struct Row {
        const char* name;
        i32         base;
        u32         minIndex, vertices, start, count;
        HRESULT     expected;
    } rows[] = {
        {"two triangles", 0, 0, 6, 0, 2, D3D_OK},
        {"the third names vertex 9", 0, 0, 6, 0, 3, D3DERR_INVALIDCALL},
        {"from index 3, past the last", 0, 0, 6, 3, 2, D3DERR_INVALIDCALL},
        {"past the index buffer", 0, 0, 6, 6, 2, D3DERR_INVALIDCALL},
        {"an index below the minimum", 0, 1, 5, 0, 1, D3DERR_INVALIDCALL},
        {"an index beyond the range", 0, 0, 2, 0, 1, D3DERR_INVALIDCALL},
        {"base 1: vertices 1 to 5", 1, 0, 5, 0, 1, D3D_OK},
        {"base 1 past the stream", 1, 0, 6, 0, 1, D3DERR_INVALIDCALL},
        {"negative base", -1, 0, 6, 0, 1, D3DERR_INVALIDCALL},
        {"no vertices", 0, 0, 0, 0, 1, D3DERR_INVALIDCALL},
    };
    u64 drawn = 0;
    for (const Row& row : rows) {
        EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, row.base, row.minIndex, row.vertices, row.start,
                                                 row.count),
                  row.expected)
            << row.name;
        if (row.expected == D3D_OK)
            drawn += row.count;
    }
    // Only the first row and the base 1 row are accepted, which makes 2 + 1 = 3.
    EXPECT_EQ(DrawPrimitivesSoFar(), drawn);
    ASSERT_EQ(m_device->SetIndices(nullptr), D3D_OK);
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 0, 1), D3DERR_INVALIDCALL) << "no indices";

    // 32-bit indices read four bytes each.
    IDirect3DIndexBuffer9* wide = nullptr;
    ASSERT_EQ(m_device->CreateIndexBuffer(3 * 4, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &wide, nullptr), D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(wide->Lock(0, 0, &data, 0), D3D_OK);
    // The low 16 bits of 0x10000 are zero, so a reader that cut indices to 16 bits would see
    // vertex 0 and accept it. One line reads only 5 and 4; a strip of two lines reads all three.
    const u32 indices[3] = {5, 4, 0x10000};
    std::memcpy(data, indices, sizeof(indices));
    wide->Unlock();
    ASSERT_EQ(m_device->SetIndices(wide), D3D_OK);
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_LINELIST, 0, 0, 6, 0, 1), D3D_OK);
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_LINESTRIP, 0, 0, 6, 0, 2), D3DERR_INVALIDCALL) << "index 0x10000";
    ASSERT_EQ(m_device->SetIndices(nullptr), D3D_OK);
    wide->Release();
}

TEST_F(D3d9DrawTest, UserVerticesUnbindStreamZeroAndALostDeviceDrawsNothing) {
    // Twelve floats are 48 bytes, just enough for one triangle of 16-byte vertices.
    const float vertices[3 * 4] = {};
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, DRAW_STRIDE), D3D_OK);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 12), D3DERR_INVALIDCALL) << "stride";
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, DRAW_STRIDE), D3DERR_INVALIDCALL);
    // The stream was bound in SetUp and this draw would fit it, so the refusal comes from the
    // successful DrawPrimitiveUP having cleared stream 0.
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL) << "stream 0 is unbound";
    EXPECT_EQ(DrawPrimitivesSoFar(), 1u);

    // Bound again, so that the draws on the lost device are judged by their range and not by a
    // missing stream.
    ASSERT_EQ(m_device->SetStreamSource(0, m_vertices, 0, DRAW_STRIDE), D3D_OK);
    D3d9LayerLoseDeviceForTest();
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 2), D3DERR_INVALIDCALL) << "checked while lost too";
    // Still the one user-memory triangle: the lost device answered D3D_OK to two more without
    // counting them.
    EXPECT_EQ(DrawPrimitivesSoFar(), 1u);
    // The indices from SetUp are still bound and the draw is in range, so the error can only come
    // from the injection, which takes precedence over the lost device's success.
    D3d9LayerInjectForTest("DrawIndexedPrimitive", 1, D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 0, 2), D3DERR_DRIVERINTERNALERROR);
}

// On an adapter that allows any primitive count, a count whose vertices pass 2^32 is still
// measured against the stream, not wrapped to a few vertices.
TEST_F(D3d9LayerTest, HugeCountsDoNotWrapPastTheStreamCheck) {
    D3d9Adapter adapter            = D3d9DefaultAdapter();
    // The cap is lifted so that the primitive limit cannot refuse these counts before the stream
    // check sees them.
    adapter.caps.MaxPrimitiveCount = 0xFFFFFFFF;
    // Closes the device made in SetUp and makes a new one, so the buffer and all state have to be
    // set up after this call.
    Install(adapter);
    IDirect3DVertexBuffer9* vertices = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(6 * DRAW_STRIDE, 0, DRAW_FVF, D3DPOOL_MANAGED, &vertices, nullptr), D3D_OK);
    ASSERT_EQ(m_device->SetFVF(DRAW_FVF), D3D_OK);
    ASSERT_EQ(m_device->SetStreamSource(0, vertices, 0, DRAW_STRIDE), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0x55555556), D3DERR_INVALIDCALL) << "3 x count is 2^32 + 2";
    // A fan reads count + 2 vertices, here 2^32 + 1, which would wrap to a single vertex in 32
    // bits.
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 0xFFFFFFFF), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    // This test runs on the base fixture, so it has to unbind and release its own buffer before
    // the live objects are counted.
    ASSERT_EQ(m_device->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
    vertices->Release();
}
