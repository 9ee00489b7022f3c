// Textures of the Direct3D 9 layer: levels and their locks, the documented creation limits, the
// default pool and Reset, UpdateTexture's dirty regions, texture levels as render targets and
// copy sources, the format queries.
#include "D3d9LayerKit.h"

namespace {

// The level's bytes as rows of `width` 32-bit pixels.
std::vector<u32> TexLevelPixels(IDirect3DTexture9* texture, u32 level) {
    // The loops take their size from the level itself. The format must have 4 bytes a pixel, as
    // nothing here looks at desc.Format.
    D3DSURFACE_DESC desc;
    EXPECT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
    D3DLOCKED_RECT locked;
    std::vector<u32> pixels;
    // A failed lock gives back an empty vector, so the caller's comparison fails and nothing is
    // read through the unset pointer.
    if (texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
        return pixels;
    for (u32 y = 0; y < desc.Height; ++y)
        for (u32 x = 0; x < desc.Width; ++x) {
            u32 pixel;
            // Rows start at multiples of the pitch, which need not equal width * 4. With a pitch
            // of 64, pixel (3, 2) is at 2 * 64 + 3 * 4 = 140.
            std::memcpy(&pixel, (const u8*)locked.pBits + (size_t)y * (u32)locked.Pitch + x * 4, 4);
            pixels.push_back(pixel);
        }
    texture->UnlockRect(level);
    return pixels;
}

// Writes one value to each pixel of a level with 32-bit pixels. The flags go straight to the lock,
// which lets a caller pass D3DLOCK_NO_DIRTY_UPDATE and change pixels without marking them for
// UpdateTexture. A failed ASSERT leaves only this helper, and the calling test carries on.
void TexFillLevel(IDirect3DTexture9* texture, u32 level, u32 value, u32 flags = 0) {
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(level, &locked, nullptr, flags), D3D_OK);
    for (u32 y = 0; y < desc.Height; ++y)
        for (u32 x = 0; x < desc.Width; ++x)
            std::memcpy((u8*)locked.pBits + (size_t)y * (u32)locked.Pitch + x * 4, &value, 4);
    ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
}

}  // namespace

using D3d9TextureTest = D3d9LayerTest;

// Walks the whole mip chain, then the reference counts between a texture and its level surface,
// then the level-of-detail and priority setters.
TEST_F(D3d9TextureTest, LevelsHalveDownToOnePixelAndLockWithTheirOwnPitch) {
    IDirect3DTexture9* texture = nullptr;
    // A level count of 0 asks for the full chain. The longer side decides its length: 64 halves
    // six times to reach 1, which makes seven levels.
    ASSERT_EQ(m_device->CreateTexture(64, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ASSERT_EQ(texture->GetLevelCount(), 7u);  // 64 x 16 down to 1 x 1
    // Each side halves on its own and stops at 1: the height is down to 1 at level 4, while the
    // width goes on until level 6.
    const u32 sizes[7][2] = {{64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
    for (u32 level = 0; level < 7; ++level) {
        D3DSURFACE_DESC desc;
        ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, sizes[level][0]);
        EXPECT_EQ(desc.Height, sizes[level][1]);
        EXPECT_EQ(desc.Pool, (u32)D3DPOOL_MANAGED);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        // The pitch is tight for each level and not shared with level 0: 256 bytes at the top, 4
        // at the bottom.
        EXPECT_EQ(locked.Pitch, (i32)(sizes[level][0] * 4));
        // The refused second lock must leave the first one in place, because the unlock after it
        // still has to succeed. Only the unlock after that finds nothing locked.
        EXPECT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3DERR_INVALIDCALL) << "locked twice";
        EXPECT_EQ(texture->UnlockRect(level), D3D_OK);
        EXPECT_EQ(texture->UnlockRect(level), D3DERR_INVALIDCALL);
    }
    D3DSURFACE_DESC desc;
    EXPECT_EQ(texture->GetLevelDesc(7, &desc), D3DERR_INVALIDCALL);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(7, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    // Right and bottom edges are exclusive, so 64 would be the last valid right edge and 65
    // reaches one pixel too far.
    const RECT outside = {0, 0, 65, 16};
    EXPECT_EQ(texture->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);

    // A level's surface holds the texture: the texture lives until both references are gone.
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(2, &surface), D3D_OK);
    ASSERT_EQ(surface->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 16u);
    // Release answers with the references that remain, and the one left is the level surface's.
    // The surface can still be locked below, and its own Release then ends the texture with 0.
    // Neither pointer may be used after that.
    EXPECT_EQ(texture->Release(), 1u);
    EXPECT_EQ(surface->GetType(), (u32)D3DRTYPE_SURFACE);
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(surface->UnlockRect(), D3D_OK);
    EXPECT_EQ(surface->Release(), 0u);

    // The first level drawn is kept for managed textures only, clamped to the last level.
    ASSERT_EQ(m_device->CreateTexture(64, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    // The setters answer with the previous value, hence 0 here, and 0 then 5 for the two
    // priorities. The 9 is clamped to 6, the last of the seven levels.
    EXPECT_EQ(texture->SetLOD(9), 0u);
    EXPECT_EQ(texture->GetLOD(), 6u);
    EXPECT_EQ(texture->SetPriority(5), 0u);
    EXPECT_EQ(texture->SetPriority(1), 5u);
    texture->Release();
    ASSERT_EQ(m_device->CreateTexture(16, 16, 0, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                      nullptr),
              D3D_OK);
    // The answer is 0 and the 2 is not kept, since this texture is not managed.
    EXPECT_EQ(texture->SetLOD(2), 0u);
    EXPECT_EQ(texture->GetLOD(), 0u);
    // This default-pool texture was made without D3DUSAGE_DYNAMIC. The UpdateTexture tests lock
    // dynamic ones in the same pool to read them back.
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL) << "default-pool levels do not lock";
    texture->Release();
}

// DXT1 stores 4 x 4 texels in 8 bytes, so pitches and lock rectangles count in blocks, and levels
// smaller than a block still take a whole one.
TEST_F(D3d9TextureTest, CompressedLevelsAreWholeBlocks) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(16, 8, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    // The chain is 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1.
    ASSERT_EQ(texture->GetLevelCount(), 5u);
    const i32 pitches[5] = {32, 16, 8, 8, 8};  // 8 bytes a block row of 4 x 4 texels, at least one block
    for (u32 level = 0; level < 5; ++level) {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        EXPECT_EQ(locked.Pitch, pitches[level]) << "level " << level;
        texture->UnlockRect(level);
    }
    D3DLOCKED_RECT locked;
    // The left edge at 2 falls inside a block, which is enough to refuse the rectangle although
    // its other edges are multiples of 4.
    const RECT     unaligned = {2, 0, 8, 4};
    EXPECT_EQ(texture->LockRect(0, &locked, &unaligned, 0), D3DERR_INVALIDCALL);
    const RECT second = {4, 4, 8, 8};
    // This lock is taken only for its address. It has to be given back before the whole level can
    // be locked, and the two addresses are compared afterwards, which relies on the level staying
    // at one place in memory between locks.
    ASSERT_EQ(texture->LockRect(0, &locked, &second, 0), D3D_OK);
    D3DLOCKED_RECT whole;
    texture->UnlockRect(0);
    ASSERT_EQ(texture->LockRect(0, &whole, nullptr, 0), D3D_OK);
    EXPECT_EQ((u8*)locked.pBits - (u8*)whole.pBits, 32 + 8) << "block row 1, block 1";
    texture->UnlockRect(0);
    texture->Release();
}

// Each row is one creation call and its expected answer, and many come in pairs that differ in one
// argument. An 8 x 8 texture has the levels 8, 4, 2 and 1, so 4 levels pass and 5 do not.
TEST_F(D3d9TextureTest, CreationKeepsTheDocumentedLimits) {
    // This is a copy of the default adapter with one capability taken away, mip-mapped cubes. The
    // rows on sizes that are not powers of two rest on what the default adapter already reports.
    D3d9Adapter pow2 = D3d9DefaultAdapter();
    pow2.caps.TextureCaps &= ~D3DPTEXTURECAPS_MIPCUBEMAP;
    // The table serves both kinds of texture. A cube has one edge length, so for cube rows the
    // height is ignored.
    struct Row {
        const char* name;
        u32         width, height, levels, usage, format, pool;
        bool        cube;
        HRESULT     expected;
    } rows[] = {
        {"plain", 256, 128, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, false, D3D_OK},
        {"zero width", 0, 128, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, false, D3DERR_INVALIDCALL},
        {"above the caps", 8192, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, false, D3DERR_INVALIDCALL},
        {"more levels than the chain", 8, 8, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, false, D3DERR_INVALIDCALL},
        {"the whole chain", 8, 8, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, false, D3D_OK},
        {"render target, managed", 64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, false,
         D3DERR_INVALIDCALL},
        {"render target, default", 64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, false, D3D_OK},
        {"render target of a texture-only format", 64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_L8, D3DPOOL_DEFAULT, false,
         D3DERR_INVALIDCALL},
        {"dynamic, managed", 64, 64, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, false, D3DERR_INVALIDCALL},
        {"format the adapter lacks", 64, 64, 1, 0, D3DFMT_R8G8B8, D3DPOOL_MANAGED, false, D3DERR_INVALIDCALL},
        {"the lacking format in scratch", 64, 64, 1, 0, D3DFMT_R8G8B8, D3DPOOL_SCRATCH, false, D3D_OK},
        {"depth texture", 64, 64, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_INTZ, D3DPOOL_DEFAULT, false, D3D_OK},
        {"not a power of two, one level", 100, 60, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, false, D3D_OK},
        {"not a power of two, mip-mapped", 100, 60, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, false, D3DERR_INVALIDCALL},
        {"mip-mapped cube without the cap", 64, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, true, D3DERR_INVALIDCALL},
        {"one-level cube without the cap", 64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, true, D3D_OK},
    };
    // The adapter has to be in place before the first creation. That is why this table holds
    // arguments, and the calls wait for the loop.
    Install(pow2);
    for (const Row& row : rows) {
        HRESULT result;
        if (row.cube) {
            IDirect3DCubeTexture9* cube = nullptr;
            result = m_device->CreateCubeTexture(row.width, row.levels, row.usage, row.format, row.pool, &cube, nullptr);
            // The pointer starts as null, so a refused creation leaves nothing to release. An
            // accepted one is released at once, so no row leaves a texture behind for the next.
            if (cube)
                cube->Release();
        } else {
            IDirect3DTexture9* texture = nullptr;
            result = m_device->CreateTexture(row.width, row.height, row.levels, row.usage, row.format, row.pool,
                                             &texture, nullptr);
            if (texture)
                texture->Release();
        }
        EXPECT_EQ(result, row.expected) << row.name;
    }
    // An injected failure answers and makes nothing.
    D3d9LayerInjectForTest("CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
    IDirect3DTexture9* texture = nullptr;
    // The arguments are valid by the rules above, so the error can only be the injected one, and
    // it comes back unchanged as the call's result.
    EXPECT_EQ(m_device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(texture, nullptr);
    // The failed call is logged too: no row of the table asks for 8 x 8 with one level, so this
    // line can only stem from it. Format 21 is D3DFMT_A8R8G8B8 and pool 1 is D3DPOOL_MANAGED.
    EXPECT_TRUE(Logged("CreateTexture(8, 8, 1, 0x0, 21, 1)"));
}

// The two things that hold up a Reset are tested one after the other: the render target is
// released before the state block is made, so each refusal has a single cause.
TEST_F(D3d9TextureTest, ResetWaitsForDefaultPoolTexturesAndStateBlocks) {
    IDirect3DTexture9*     managed = nullptr;
    IDirect3DTexture9*     target  = nullptr;
    IDirect3DStateBlock9*  block   = nullptr;
    D3DPRESENT_PARAMETERS  parameters = Parameters();
    ASSERT_EQ(m_device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    ASSERT_EQ(m_device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                      nullptr),
              D3D_OK);
    // The managed texture is bound so that the unbinding can be seen after the Reset that
    // succeeds.
    ASSERT_EQ(m_device->SetTexture(0, managed), D3D_OK);
    EXPECT_EQ(m_device->Reset(&parameters), D3DERR_INVALIDCALL) << "a default-pool texture lives";
    target->Release();
    // A refused Reset leaves the device usable, as it still makes a state block.
    ASSERT_EQ(m_device->CreateStateBlock(D3DSBT_PIXELSTATE, &block), D3D_OK);
    EXPECT_EQ(m_device->Reset(&parameters), D3DERR_INVALIDCALL) << "a state block lives";
    block->Release();
    EXPECT_EQ(m_device->Reset(&parameters), D3D_OK) << "managed textures survive a Reset";
    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(m_device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr) << "a Reset unbinds every texture";
    // The test's own reference kept the texture alive while the Reset dropped the binding.
    managed->Release();
}

TEST_F(D3d9TextureTest, UpdateTextureCopiesTheDirtyRegionFromTheMatchingLevel) {
    // A source of 3 levels (16, 8, 4) into a destination of 2 levels (8, 4): source levels 1 and 2.
    IDirect3DTexture9* source = nullptr;
    IDirect3DTexture9* dest   = nullptr;
    ASSERT_EQ(m_device->CreateTexture(16, 16, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &source, nullptr), D3D_OK);
    ASSERT_EQ(m_device->CreateTexture(8, 8, 2, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &dest, nullptr),
              D3D_OK);
    // The fill value names the source level: 0x10, 0x11 and 0x12. A pixel in the destination
    // therefore tells which level it was copied from.
    for (u32 level = 0; level < 3; ++level)
        TexFillLevel(source, level, 0x10 + level);
    ASSERT_EQ(m_device->UpdateTexture(source, dest), D3D_OK);
    // Levels are matched by size and not by number: destination level 0 is 8 x 8, so it takes
    // source level 1, and level 1 takes source level 2. The largest source level has no
    // counterpart and is not copied.
    EXPECT_EQ(TexLevelPixels(dest, 0), std::vector<u32>(64, 0x11));
    EXPECT_EQ(TexLevelPixels(dest, 1), std::vector<u32>(16, 0x12));

    // Clean now: changes without a dirty mark are not copied, a dirty rectangle is (scaled per level).
    TexFillLevel(source, 1, 0x21, D3DLOCK_NO_DIRTY_UPDATE);
    TexFillLevel(source, 2, 0x22, D3DLOCK_NO_DIRTY_UPDATE);
    // The first update left the source clean, and the fills since then were locked without a dirty
    // mark. The destination therefore keeps 0x11, although the source now holds 0x21.
    ASSERT_EQ(m_device->UpdateTexture(source, dest), D3D_OK);
    EXPECT_EQ(TexLevelPixels(dest, 0), std::vector<u32>(64, 0x11));
    const RECT dirty = {0, 0, 4, 2};  // level 0 of the source: pixels (0..1, 0) of level 1, (0, 0) of level 2
    // Dirty rectangles are given in level 0 pixels and scaled down with the edges rounded
    // outwards. The bottom edge 2 becomes 1 at level 1, and at level 2 it would be half a pixel,
    // which still covers one row.
    ASSERT_EQ(source->AddDirtyRect(&dirty), D3D_OK);
    ASSERT_EQ(m_device->UpdateTexture(source, dest), D3D_OK);
    // The expected pixels start from the old contents and only the dirty ones are replaced, so a
    // copy that goes too far fails as well as one that falls short.
    std::vector<u32> level0(64, 0x11), level1(16, 0x12);
    level0[0] = level0[1] = 0x21;
    level1[0]             = 0x22;
    EXPECT_EQ(TexLevelPixels(dest, 0), level0);
    EXPECT_EQ(TexLevelPixels(dest, 1), level1);

    // The pools and formats the documentation allows, and a matching level.
    IDirect3DTexture9* managed = nullptr;
    IDirect3DTexture9* small   = nullptr;
    // At 8 x 8 this texture matches source level 1, so when it serves as the destination below,
    // its pool is the only reason for the refusal.
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    ASSERT_EQ(m_device->CreateTexture(2, 2, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &small, nullptr),
              D3D_OK);
    EXPECT_EQ(m_device->UpdateTexture(managed, dest), D3DERR_INVALIDCALL) << "the source is not system memory";
    EXPECT_EQ(m_device->UpdateTexture(source, managed), D3DERR_INVALIDCALL) << "the destination is not default";
    // The source stops at 4 x 4, so there is no level to start copying from.
    EXPECT_EQ(m_device->UpdateTexture(source, small), D3DERR_INVALIDCALL) << "no source level is 2 x 2";
    EXPECT_EQ(m_device->SetTexture(0, source), D3DERR_INVALIDCALL) << "system-memory textures are not drawn";
    managed->Release();
    small->Release();
    source->Release();
    dest->Release();
}

// The target cannot be locked, so each result is copied into a system-memory texture and compared
// there. The order follows the device's bindings: Clear works on whatever render target is set at
// that moment.
TEST_F(D3d9TextureTest, TextureLevelsServeAsRenderTargetsAndCopySources) {
    IDirect3DTexture9* target  = nullptr;
    IDirect3DTexture9* staging = nullptr;
    // The back buffer's format, so that StretchRect copies without a conversion.
    ASSERT_EQ(m_device->CreateTexture(16, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target,
                                      nullptr),
              D3D_OK);
    // The copy has the same size and format as the target, which GetRenderTargetData requires.
    ASSERT_EQ(m_device->CreateTexture(16, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr), D3D_OK);
    IDirect3DSurface9* level   = nullptr;
    IDirect3DSurface9* copy    = nullptr;
    IDirect3DSurface9* back    = nullptr;
    IDirect3DSurface9* depth   = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(staging->GetSurfaceLevel(0, &copy), D3D_OK);
    ASSERT_EQ(m_device->GetRenderTarget(0, &back), D3D_OK);
    ASSERT_EQ(m_device->GetDepthStencilSurface(&depth), D3D_OK);

    // Clear into the texture level, read it back through a system-memory texture.
    ASSERT_EQ(m_device->SetRenderTarget(0, level), D3D_OK);
    D3DVIEWPORT9 viewport;
    ASSERT_EQ(m_device->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(viewport.Width, 16u) << "a new render target's viewport is all of it";
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->GetRenderTargetData(level, copy), D3D_OK);
    // 16 x 8 gives 128 pixels. The comparison covers all four bytes, so the top byte has to come
    // back as 0xFF too, although the format has no alpha.
    EXPECT_EQ(TexLevelPixels(staging, 0), std::vector<u32>(128, 0xFF336699u));

    // The back buffer stretched into the level, then back: StretchRect between default-pool targets.
    ASSERT_EQ(m_device->SetRenderTarget(0, back), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    // Null rectangles mean the whole surface on both sides. The level still holds 0xFF336699 from
    // before, so green in it can only come from this copy.
    ASSERT_EQ(m_device->StretchRect(back, nullptr, level, nullptr, D3DTEXF_POINT), D3D_OK);
    ASSERT_EQ(m_device->GetRenderTargetData(level, copy), D3D_OK);
    EXPECT_EQ(TexLevelPixels(staging, 0), std::vector<u32>(128, 0xFF00FF00u));
    EXPECT_EQ(m_device->StretchRect(copy, nullptr, level, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL)
        << "system-memory sources are refused";
    EXPECT_EQ(m_device->SetRenderTarget(0, copy), D3DERR_INVALIDCALL) << "not a render target";
    IDirect3DTexture9* plain      = nullptr;
    IDirect3DSurface9* plainLevel = nullptr;
    // This texture is in the right pool and has the right size and format, which leaves its usage
    // as the reason for the refusal.
    ASSERT_EQ(m_device->CreateTexture(16, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr),
              D3D_OK);
    ASSERT_EQ(plain->GetSurfaceLevel(0, &plainLevel), D3D_OK);
    EXPECT_EQ(m_device->StretchRect(plainLevel, nullptr, level, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL)
        << "a texture that is no render target is no source";
    plainLevel->Release();
    plain->Release();

    // A depth texture is a depth buffer.
    IDirect3DTexture9* depthTexture = nullptr;
    IDirect3DSurface9* depthLevel   = nullptr;
    ASSERT_EQ(m_device->CreateTexture(64, 32, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_INTZ, D3DPOOL_DEFAULT, &depthTexture,
                                      nullptr),
              D3D_OK);
    ASSERT_EQ(depthTexture->GetSurfaceLevel(0, &depthLevel), D3D_OK);
    EXPECT_EQ(m_device->SetDepthStencilSurface(depthLevel), D3D_OK);
    // Both planes are cleared, so the INTZ level has to act as a stencil buffer as well. The
    // colour argument plays no part, as D3DCLEAR_TARGET is not set.
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0), D3D_OK);
    // The automatic depth buffer goes back before the level is released, so the device no longer
    // refers to the depth texture.
    EXPECT_EQ(m_device->SetDepthStencilSurface(depth), D3D_OK);
    depthLevel->Release();
    depthTexture->Release();

    // The back buffer and depth surface came from getters that add a reference, so they are
    // released along with what the test made. The list names IUnknown because surfaces and
    // textures are of different types.
    for (IUnknown* object : std::initializer_list<IUnknown*>{level, copy, back, depth, target, staging})
        object->Release();
}

TEST_F(D3d9TextureTest, FormatQueriesFollowTheProfile) {
    D3d9Adapter adapter      = D3d9DefaultAdapter();
    // Both switches are turned off before Install, and the answers below depend on them: the first
    // refuses INTZ as a texture while D16 as a surface still passes, the second refuses D16 beside
    // 32-bit colour.
    adapter.depthTextures    = false;
    adapter.mixedDepthWidths = false;
    Install(adapter);
    // Two kinds of refusal are kept apart: a format the adapter does not offer is NOTAVAILABLE,
    // while an adapter format that cannot be a display mode makes the whole question an
    // INVALIDCALL.
    struct Row {
        const char* name;
        u32         adapterFormat, usage, type, format;
        HRESULT     expected;
    } rows[] = {
        {"texture", D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3D_OK},
        {"texture on a 16-bit display", D3DFMT_R5G6B5, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {"texture the adapter lacks", D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_R8G8B8, D3DERR_NOTAVAILABLE},
        {"render target", D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R32F, D3D_OK},
        {"render target the adapter lacks", D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_L8,
         D3DERR_NOTAVAILABLE},
        {"depth texture the adapter lacks", D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_INTZ,
         D3DERR_NOTAVAILABLE},
        {"depth surface", D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, D3D_OK},
        {"adapter format that is no display format", D3DFMT_A8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8,
         D3DERR_INVALIDCALL},
    };
    for (const Row& row : rows)
        EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, row.adapterFormat, row.usage, row.type, row.format),
                  row.expected)
            << row.name;
    // D24S8 and A8R8G8B8 both take 32 bits a pixel, so they may be paired. D16 takes 16 and is
    // turned down.
    EXPECT_EQ(m_d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D24S8), D3D_OK);
    EXPECT_EQ(m_d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D16),
              D3DERR_NOTAVAILABLE)
        << "this adapter pairs depth and colour of one width only";
    // The depth format is the one accepted above. The refusal comes from L8, which this adapter
    // does not take as a render target.
    EXPECT_EQ(m_d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_L8, D3DFMT_D24S8),
              D3DERR_NOTAVAILABLE);
    // This is the table's first row: 22 is D3DFMT_X8R8G8B8, 3 is D3DRTYPE_TEXTURE, and 0x35545844
    // holds the letters DXT5 with the first one in the lowest byte (0x44 is D).
    EXPECT_TRUE(Logged("CheckDeviceFormat(0, 1, 22, 0x0, 3, 0x35545844)"));
}

// Compressed and cube textures move whole blocks and whole faces: a dirty rectangle of one block
// copies that block of level 0 and the block that holds it in level 1, nothing else; a cube's
// faces are dirty apart.
TEST_F(D3d9TextureTest, UpdateTextureCopiesCompressedBlocksAndCubeFaces) {
    IDirect3DTexture9* source = nullptr;
    IDirect3DTexture9* dest   = nullptr;
    ASSERT_EQ(m_device->CreateTexture(16, 16, 2, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &source, nullptr), D3D_OK);
    ASSERT_EQ(m_device->CreateTexture(16, 16, 2, D3DUSAGE_DYNAMIC, D3DFMT_DXT1, D3DPOOL_DEFAULT, &dest, nullptr),
              D3D_OK);
    // Level 0: 4 x 4 blocks of 8 bytes (pitch 32); level 1: 2 x 2 blocks (pitch 16). Byte = level * 64 + offset.
    const auto fill = [](IDirect3DTexture9* texture, u8 base, u32 flags) {
        // The bytes are written in one run without regard to rows, which works because the pitches
        // are tight. The second fill uses base 100, so each byte becomes 100 higher than before,
        // and old and new data differ everywhere. The largest value is 100 + 64 + 31 = 195, so
        // nothing wraps.
        for (u32 level = 0; level < 2; ++level) {
            D3DLOCKED_RECT locked;
            ASSERT_EQ(texture->LockRect(level, &locked, nullptr, flags), D3D_OK);
            // Level 0 has 16 blocks of 8 bytes, level 1 has 4.
            const u32 bytes = level ? 32 : 128;
            for (u32 i = 0; i < bytes; ++i)
                ((u8*)locked.pBits)[i] = (u8)(base + level * 64 + i % 64);
            texture->UnlockRect(level);
        }
    };
    const auto bytesOf = [](IDirect3DTexture9* texture, u32 level) {
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // The bytes are copied out before the unlock, since the locked pointer must not be used
        // after it. The read-only lock also leaves the source without new dirty marks.
        std::vector<u8> bytes((const u8*)locked.pBits, (const u8*)locked.pBits + (level ? 32 : 128));
        texture->UnlockRect(level);
        return bytes;
    };
    fill(source, 0, 0);
    ASSERT_EQ(m_device->UpdateTexture(source, dest), D3D_OK);
    // These are the destination's contents after the full copy, and the expected result of the
    // partial copy is built from them.
    const std::vector<u8> first0 = bytesOf(dest, 0), first1 = bytesOf(dest, 1);
    EXPECT_EQ(first0, bytesOf(source, 0));
    fill(source, 100, D3DLOCK_NO_DIRTY_UPDATE);
    const RECT block = {4, 4, 8, 8};  // block (1, 1) of level 0, block (0, 0) of level 1
    ASSERT_EQ(source->AddDirtyRect(&block), D3D_OK);
    ASSERT_EQ(m_device->UpdateTexture(source, dest), D3D_OK);
    std::vector<u8> want0 = first0, want1 = first1;
    const std::vector<u8> now0 = bytesOf(source, 0), now1 = bytesOf(source, 1);
    // With a pitch of 32 and 8 bytes a block, block (1, 1) is bytes 40 to 47 of level 0.
    std::copy(now0.begin() + 32 + 8, now0.begin() + 32 + 16, want0.begin() + 32 + 8);
    // At level 1 the rectangle shrinks to texels 2 to 4 in both directions. That is only part of
    // block (0, 0), but the block is copied whole, bytes 0 to 7.
    std::copy(now1.begin(), now1.begin() + 8, want1.begin());
    EXPECT_EQ(bytesOf(dest, 0), want0);
    EXPECT_EQ(bytesOf(dest, 1), want1);
    source->Release();
    dest->Release();

    IDirect3DCubeTexture9* cubeSource = nullptr;
    IDirect3DCubeTexture9* cubeDest   = nullptr;
    ASSERT_EQ(m_device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &cubeSource, nullptr), D3D_OK);
    ASSERT_EQ(m_device->CreateCubeTexture(4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cubeDest, nullptr),
              D3D_OK);
    // Without this update all faces would still be dirty from their creation, and the next one
    // would copy all six.
    ASSERT_EQ(m_device->UpdateTexture(cubeSource, cubeDest), D3D_OK);  // all clean afterwards
    for (u32 face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked;
        // Only the negative Y face is locked in the way that marks it dirty. The other five get
        // new bytes too, but without a mark.
        ASSERT_EQ(cubeSource->LockRect(face, 0, &locked, nullptr, face == D3DCUBEMAP_FACE_NEGATIVE_Y ? 0
                                                                                                 : D3DLOCK_NO_DIRTY_UPDATE),
                  D3D_OK);
        // A face of 4 x 4 pixels with 4 bytes each is 64 bytes. The value carries the face's
        // number.
        std::memset(locked.pBits, 0x40 + (int)face, 64);
        cubeSource->UnlockRect(face, 0);
    }
    ASSERT_EQ(m_device->UpdateTexture(cubeSource, cubeDest), D3D_OK);
    for (u32 face = 0; face < 6; ++face) {
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(cubeDest->GetCubeMapSurface(face, 0, &surface), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Negative Y is face 3, so its bytes are 0x43. The other faces keep the zeros of the first
        // update, although the source has changed. Byte 63 is the last of the face, so the copy
        // has to reach its end.
        EXPECT_EQ(((const u8*)locked.pBits)[63], face == D3DCUBEMAP_FACE_NEGATIVE_Y ? 0x43 : 0) << "face " << face;
        surface->UnlockRect();
        surface->Release();
    }
    IDirect3DSurface9* none = nullptr;
    // Faces run from 0 to 5.
    EXPECT_EQ(cubeDest->GetCubeMapSurface(6, 0, &none), D3DERR_INVALIDCALL);
    IDirect3DTexture9* flat = nullptr;
    // Size, format, level count and pool all match the cube destination that was accepted, so only
    // the kind of texture can be the reason for the refusal.
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &flat, nullptr), D3D_OK);
    EXPECT_EQ(m_device->UpdateTexture(cubeSource, flat), D3DERR_INVALIDCALL) << "a cube into a 2D texture";
    flat->Release();
    cubeSource->Release();
    cubeDest->Release();
}
