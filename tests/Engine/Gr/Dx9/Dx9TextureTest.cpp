// The Direct3D 9 back end's textures on the layer: formats and placeholders, uploads at each
// level's pitch, dirty rectangles, detail levels, the memory budget, samplers, render targets with
// their viewport and depth surface, read-back and device loss.
#include "Dx9TestDevice.h"

#include "Engine/Gr/Dx9/Dx9Texture.h"
#include "Engine/Gr/Img/ImgBlt.h"

#include <squish.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

class Dx9TextureTest : public Dx9TestEnvironment {
protected:
    static GlScriptedTexture& Tex(u32 id) { return GlScriptedCore::Get().textures[id]; }
    static u32 CoreCalls(const std::string& name, u32 id) {
        u32 n = 0;
        for (const GlScriptedCall& call : GlScriptedCore::Get().calls)
            n += call.name == name && call.id == id;
        return n;
    }
    // A DDI_CMD_TEXTURE_UPDATE naming `ids`, through the entry.
    static u32 Use(const std::vector<u32>& ids) {
        u32 words = 1;
        for (u32 id : ids)
            words = std::max(words, id / 32 + 1);
        std::vector<u32> record(3 + words, 0);
        record[0] = (u32)record.size() * 4;
        record[1] = DDI_CMD_TEXTURE_UPDATE;
        record[2] = words;
        for (u32 id : ids)
            record[3 + id / 32] |= 1u << (id % 32);
        return Dx9DdiExecute(0, record[0], DdiRecordsAt(record.data()));
    }
    static Dx9Texture* Object(Dx9Context* context, u32 id) {
        return id < context->texArray.size() ? context->texArray[id] : nullptr;
    }
    // The pixels of one level as the device holds them, row by row at the level's pitch.
    static std::vector<u32> Level(Dx9Texture* texture, u32 level, u32* pitch = nullptr) {
        auto*          plain = static_cast<IDirect3DTexture9*>(texture->m_texture);
        D3DSURFACE_DESC desc{};
        plain->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(plain->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<u32> pixels;
        for (u32 y = 0; y < desc.Height; ++y)
            for (u32 x = 0; x < desc.Width; ++x)
                pixels.push_back(((const u32*)((const u8*)locked.pBits + (size_t)y * locked.Pitch))[x]);
        plain->UnlockRect(level);
        if (pitch)
            *pitch = (u32)locked.Pitch;
        return pixels;
    }
};

// Each row: the core's candidates (and flags, work-arounds) give the format chosen; formats the
// back end cannot hold become a 4 x 4 A4R4G4B4 placeholder counted as no memory.
TEST_F(Dx9TextureTest, FormatsAndPlaceholders) {
    struct Row {
        const char*                      what;
        std::vector<std::pair<u32, u32>> candidates;
        u32                              flags, compat, format, d3d;
    } rows[] = {
        {"AL8 only", {{GR_FORMAT_AL8, 8}}, 0, 0, GR_FORMATS, D3DFMT_A4R4G4B4},
        {"P8 only", {{GR_FORMAT_P8, 8}}, 0, 0, GR_FORMATS, D3DFMT_A4R4G4B4},
        {"DXTA only", {{GR_FORMAT_DXTA, 8}}, 0, 0, GR_FORMATS, D3DFMT_A4R4G4B4},
        {"GL-only formats", {{GR_FORMAT_A8B8G8R8, 32}, {GR_FORMAT_RG8_SNORM, 16}}, 0, 0, GR_FORMATS, D3DFMT_A4R4G4B4},
        {"DXTL", {{GR_FORMAT_DXTL, 8}}, 0, 0, GR_FORMAT_DXTL, D3DFMT_DXT5},
        {"DXTN", {{GR_FORMAT_DXTN, 8}}, 0, 0, GR_FORMAT_DXTN, D3DFMT_DXT5},
        {"P8 then A1R5G5B5", {{GR_FORMAT_P8, 8}, {GR_FORMAT_A1R5G5B5, 16}}, 0, 0, GR_FORMAT_A1R5G5B5, D3DFMT_A1R5G5B5},
        {"DXT1 with alpha", {{GR_FORMAT_DXT1, 4}, {GR_FORMAT_DXT3, 8}}, 0x80, 0, GR_FORMAT_DXT1, D3DFMT_DXT1},
        {"DXT1 alpha refused", {{GR_FORMAT_DXT1, 4}, {GR_FORMAT_DXT3, 8}}, 0x80, COMPAT_NO_DXT1_ALPHA,
         GR_FORMAT_DXT3, D3DFMT_DXT3},
        {"DXT1 without alpha", {{GR_FORMAT_DXT1, 4}}, 0, COMPAT_NO_DXT1_ALPHA, GR_FORMAT_DXT1, D3DFMT_DXT1},
        {"no 32-bit textures", {{GR_FORMAT_A8R8G8B8, 32}, {GR_FORMAT_A4R4G4B4, 16}}, 0, COMPAT_NO_32BIT_TEXTURES,
         GR_FORMAT_A4R4G4B4, D3DFMT_A4R4G4B4},
    };
    // The scripted core writes 32-bit pixels: here its blit is only counted.
    static DdiCoreCallbacks table = *Dx9TestCallbacks();
    table.TextureBlt = [](u32 id, void*, u32 format, u32 pitch, u32 level) {
        GlScriptedCore::Get().calls.push_back({"TextureBlt", id, format, pitch, level});
    };
    Install();
    ASSERT_EQ(Dx9Run(Dx9Create(0, &table)), DDI_RESULT_OK);
    ASSERT_EQ(Dx9Run(Dx9Value(DDI_CMD_UPDATE_SETTINGS, 0xFFFFFFFF)), DDI_RESULT_OK);
    Dx9Context* context = Dx9DdiContext(0);
    ASSERT_TRUE(context && context->device);
    u32 id = 1;
    for (const Row& row : rows) {
        context->adapter.compatFlags = row.compat;
        IDxTextureDetectFormats(context);
        GlScriptedTexture& t = Tex(id);
        t.width = t.height = 16;
        t.levels           = 1;
        t.flags            = row.flags;
        t.candidates       = row.candidates;
        D3d9LayerClearLogForTest();
        ASSERT_EQ(Use({id}), DDI_RESULT_OK) << row.what;
        Dx9Texture* texture = Object(context, id);
        ASSERT_TRUE(texture && texture->m_texture) << row.what;
        EXPECT_EQ(texture->m_format, row.format) << row.what;
        const bool placeholder = row.format == GR_FORMATS;
        const std::string made = placeholder ? "CreateTexture(4, 4, 1, 0x0, " + std::to_string(row.d3d) + ", 1)"
                                             : "CreateTexture(16, 16, 1, 0x0, " + std::to_string(row.d3d) + ", 1)";
        EXPECT_EQ(CountLogged(made), 1u) << row.what;
        u32 bits = 0;
        for (const auto& [format, candidateBits] : row.candidates)
            if (format == row.format)
                bits = candidateBits;
        EXPECT_EQ(texture->m_bytes, 16 * 16 * bits / 8) << row.what;
        EXPECT_EQ(CoreCalls("TextureBlt", id), placeholder ? 0u : 1u) << row.what;
        ++id;
    }
}

// Every level (every face) is filled by the core at the pitch the device gives it; a cube on an
// adapter without mip-mapped cubes has one level; the core drops its pixels when it asked to; the
// core is asked to release the id later. A record's last word grows the array before it creates.
TEST_F(Dx9TextureTest, UploadsAtEachLevelsPitch) {
    Dx9Context*        context = MakeDevice();
    GlScriptedTexture& plain   = Tex(95);  // in the third word of the record
    plain.width                = 16;
    plain.height               = 8;
    plain.levels               = 5;
    plain.seed                 = 3;
    plain.flags                = DDI_TEXTURE_TRANSFER_DEVICE;
    plain.candidates           = {{GR_FORMAT_A8R8G8B8, 32}};
    ASSERT_EQ(Use({95}), DDI_RESULT_OK);
    EXPECT_GE(context->texArray.size(), 3u * 32 + 1);
    Dx9Texture* texture = Object(context, 95);
    ASSERT_TRUE(texture && texture->m_texture);
    EXPECT_EQ(texture->m_bytes, 16u * 8 * 4 * 4 / 3);
    std::vector<u32> pitches;
    for (const GlScriptedCall& call : GlScriptedCore::Get().calls)
        if (call.name == "TextureBlt" && call.id == 95) {
            EXPECT_EQ(call.a, GR_FORMAT_A8R8G8B8);
            EXPECT_EQ(call.c, (u32)pitches.size()) << "levels in order";
            pitches.push_back(call.b);
        }
    ASSERT_EQ(pitches.size(), 5u);
    for (u32 level = 0; level < 5; ++level) {
        u32              pitch  = 0;
        std::vector<u32> pixels = Level(texture, level, &pitch);
        EXPECT_EQ(pitches[level], pitch) << level;
        const u32 w = std::max(1u, 16u >> level), h = std::max(1u, 8u >> level);
        ASSERT_EQ(pixels.size(), (size_t)w * h);
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x)
                ASSERT_EQ(pixels[y * w + x], GlScriptedCore::Pixel(3, x, y, level)) << level << " " << x << "," << y;
    }
    EXPECT_EQ(CoreCalls("TextureDiscardBits", 95), 1u);
    EXPECT_EQ(CoreCalls("IdRequest", 95), 1u);

    // Cubes: every face and level; without mip-mapped cubes only level 0 of each face.
    for (bool mips : {true, false}) {
        const u32 id = mips ? 7 : 8;
        context->adapter.devCaps = mips ? context->adapter.devCaps | DX9_CAPS_CUBE_MIPS
                                        : context->adapter.devCaps & ~DX9_CAPS_CUBE_MIPS;
        GlScriptedTexture& cube = Tex(id);
        cube.type               = DDI_TEXTURE_CUBE;
        cube.width = cube.height = 8;
        cube.levels              = 4;
        cube.candidates          = {{GR_FORMAT_A8R8G8B8, 32}};
        ASSERT_EQ(Use({id}), DDI_RESULT_OK);
        EXPECT_EQ(Object(context, id)->m_levels, mips ? 4u : 1u);
        std::vector<std::pair<u32, u32>> filled;
        for (const GlScriptedCall& call : GlScriptedCore::Get().calls)
            if (call.name == "TextureCubeBlt" && call.id == id)
                filled.push_back({call.a, call.c});
        EXPECT_EQ(filled.size(), mips ? 24u : 6u);
        EXPECT_TRUE(std::all_of(filled.begin(), filled.end(), [&](auto f) { return mips || f.second == 0; }));
    }
}

// DXTL and DXTN textures are made as DXT5 and filled by the image library's blit (as the core's
// texture blit does) from the source's blocks. libsquish's DXT5 decode of every uploaded level
// matches the image library's decode of the source blocks within 1 per channel, and read through
// the format's rule (DXTL: colour scaled by the alpha block; DXTN: alpha in red, opaque) it is the
// image library's decode of the source in its own format (within 1 for DXTN; within 2 for DXTL,
// where the scale multiplies two values each rounded within 1). Colour blocks are in four-colour
// mode, the only one a DXT5 decoder knows.
struct Dx9TextureDxtSource {
    u32                          format = GR_FORMAT_DXTL;
    std::vector<std::vector<u8>> levels;  // blocks of each level, packed
    u32                          width = 16, height = 16;
};
Dx9TextureDxtSource g_dx9TextureDxtSource;

TEST_F(Dx9TextureTest, DxtlAndDxtnArriveAsDxt5ThatLibsquishDecodes) {
    static DdiCoreCallbacks table = *Dx9TestCallbacks();
    table.TextureBlt              = [](u32, void* dest, u32 format, u32 pitch, u32 level) {
        const Dx9TextureDxtSource& source = g_dx9TextureDxtSource;
        const Coord2u              dims   = {std::max(4u, source.width >> level), std::max(4u, source.height >> level)};
        void* const                out[]  = {dest};
        const void* const          in[]   = {source.levels[level].data()};
        ImgBltImage(out, nullptr, format, &pitch, in, nullptr, source.format, nullptr, &dims, 1, 0, nullptr);
    };
    Install();
    ASSERT_EQ(Dx9Run(Dx9Create(0, &table)), DDI_RESULT_OK);
    ASSERT_EQ(Dx9Run(Dx9Value(DDI_CMD_UPDATE_SETTINGS, 0xFFFFFFFF)), DDI_RESULT_OK);
    Dx9Context* context = Dx9DdiContext(0);
    ASSERT_TRUE(context && context->device);
    IDxTextureDetectFormats(context);

    std::mt19937 random(81);
    u32          id = 40;
    for (u32 format : {GR_FORMAT_DXTL, GR_FORMAT_DXTN}) {
        Dx9TextureDxtSource& source = g_dx9TextureDxtSource;
        source.format               = format;
        source.levels.clear();
        for (u32 level = 0; level < 3; ++level) {
            const u32       blocks = (source.width >> level) / 4 * ((source.height >> level) / 4);
            std::vector<u8> bytes(blocks * 16);
            for (u32 b = 0; b < blocks; ++b) {
                u8* block = &bytes[b * 16];
                for (u32 i = 0; i < 16; ++i)
                    block[i] = (u8)random();
                // Colour 0 above colour 1; both alpha orders occur (eight or six interpolated values).
                u16 c0 = (u16)(block[8] | block[9] << 8), c1 = (u16)(block[10] | block[11] << 8);
                if (c0 == c1)
                    c0 = (u16)(c0 ^ 1);
                if (c0 < c1)
                    std::swap(c0, c1);
                block[8] = (u8)c0, block[9] = (u8)(c0 >> 8), block[10] = (u8)c1, block[11] = (u8)(c1 >> 8);
            }
            source.levels.push_back(std::move(bytes));
        }
        GlScriptedTexture& t = Tex(id);
        t.width              = source.width;
        t.height             = source.height;
        t.levels             = 3;
        t.candidates         = {{format, 8}};
        D3d9LayerClearLogForTest();
        ASSERT_EQ(Use({id}), DDI_RESULT_OK);
        Dx9Texture* texture = Object(context, id);
        ASSERT_TRUE(texture && texture->m_texture);
        EXPECT_EQ(CountLogged("CreateTexture(16, 16, 3, 0x0, " + std::to_string(D3DFMT_DXT5) + ", 1)"), 1u);
        auto* plain = static_cast<IDirect3DTexture9*>(texture->m_texture);
        for (u32 level = 0; level < 3; ++level) {
            const u32 w = source.width >> level, h = source.height >> level;
            // The image library's decode of the source level: as DXT5 blocks and in its own format.
            std::vector<u32>  straight(w * h), expected(w * h);
            const void* const in[]   = {source.levels[level].data()};
            const Coord2u     dims   = {w, h};
            void* const       outStraight[] = {straight.data()};
            ImgBltImage(outStraight, nullptr, GR_FORMAT_A8R8G8B8, nullptr, in, nullptr, GR_FORMAT_DXT5, nullptr, &dims, 1, 0,
                        nullptr);
            void* const out[] = {expected.data()};
            ImgBltImage(out, nullptr, GR_FORMAT_A8R8G8B8, nullptr, in, nullptr, format, nullptr, &dims, 1, 0, nullptr);

            D3DLOCKED_RECT locked{};
            ASSERT_EQ(plain->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
            EXPECT_EQ((u32)locked.Pitch, w / 4 * 16) << level;
            u32 worst = 0, worstStraight = 0;
            auto widen = [](u32& most, u32 packed, const u32 got[4]) {
                for (u32 c = 0; c < 4; ++c) {
                    const u32 e = (packed >> (8 * c)) & 0xFF;
                    most        = std::max(most, e > got[c] ? e - got[c] : got[c] - e);
                }
            };
            for (u32 by = 0; by < h / 4; ++by)
                for (u32 bx = 0; bx < w / 4; ++bx) {
                    u8 rgba[64];
                    squish::Decompress(rgba, (const u8*)locked.pBits + (size_t)by * locked.Pitch + bx * 16, squish::kDxt5);
                    for (u32 j = 0; j < 16; ++j) {
                        const u8* p = &rgba[j * 4];
                        u32       r = p[0], g = p[1], b = p[2], a = p[3];
                        const u32 index = (by * 4 + j / 4) * w + bx * 4 + j % 4;
                        const u32 raw[4] = {b, g, r, a};
                        widen(worstStraight, straight[index], raw);
                        if (format == GR_FORMAT_DXTL) {
                            r = (r * a + 128) / 255, g = (g * a + 128) / 255, b = (b * a + 128) / 255;
                            a = 255;
                        } else {
                            r = a;
                            a = 255;
                        }
                        const u32 got[4] = {b, g, r, a};
                        widen(worst, expected[index], got);
                    }
                }
            plain->UnlockRect(level);
            const char* name = format == GR_FORMAT_DXTL ? "DXTL" : "DXTN";
            EXPECT_LE(worstStraight, 1u) << name << " level " << level;
            EXPECT_LE(worst, format == GR_FORMAT_DXTL ? 2u : 1u) << name << " level " << level;
        }
        ++id;
    }
}

// A rectangle update rewrites only its pixels (at each smaller level every texel that covers one of
// them, also where the rectangle is off that level's grid) and marks that rectangle dirty; a
// rectangle outside the texture does nothing, nor does an id without object.
TEST_F(Dx9TextureTest, DirtyRectangleChangesOnlyItsPixels) {
    Dx9Context*        context = MakeDevice();
    GlScriptedTexture& t       = Tex(4);
    t.width = t.height = 16;
    t.levels           = 2;
    t.seed             = 1;
    t.candidates       = {{GR_FORMAT_A8R8G8B8, 32}};
    ASSERT_EQ(Use({4}), DDI_RESULT_OK);
    Dx9Texture* texture = Object(context, 4);
    ASSERT_TRUE(texture);
    t.seed = 2;  // the core's pixels changed
    auto rect = [](u32 id, u32 x0, u32 y0, u32 x1, u32 y1) {
        auto cmd      = DdiMakeRecord<DdiCmdTextureCreate>(DDI_CMD_TEXTURE_DIRTY_RECT);
        cmd.textureId = id;
        cmd.rect[0]   = x0;
        cmd.rect[1]   = y0;
        cmd.rect[2]   = x1;
        cmd.rect[3]   = y1;
        return cmd;
    };
    D3d9LayerClearLogForTest();
    ASSERT_EQ(Dx9Run(rect(4, 3, 4, 8, 13)), DDI_RESULT_OK);
    u32 dirty = 0;
    for (const std::string& line : D3d9LayerLogForTest())
        dirty += line.find("AddDirtyRect(") != std::string::npos;
    EXPECT_EQ(dirty, 1u);
    for (u32 level = 0; level < 2; ++level) {
        const std::vector<u32> pixels = Level(texture, level);
        const u32 w = 16 >> level, x0 = 3 >> level, y0 = 4 >> level, x1 = 8 >> level, y1 = (13 + level) >> level;
        for (u32 y = 0; y < w; ++y)
            for (u32 x = 0; x < w; ++x) {
                const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                ASSERT_EQ(pixels[y * w + x], GlScriptedCore::Pixel(inside ? 2 : 1, x, y, level))
                    << "level " << level << " at " << x << "," << y;
            }
    }
    const u32 before = CoreCalls("TextureBltRect", 4);
    ASSERT_EQ(Dx9Run(rect(4, 16, 0, 20, 4)), DDI_RESULT_OK);  // left at the clamped right
    ASSERT_EQ(Dx9Run(rect(4, 3, 9, 9, 9)), DDI_RESULT_OK);    // empty
    ASSERT_EQ(Dx9Run(rect(77, 0, 0, 4, 4)), DDI_RESULT_OK);   // no object
    EXPECT_EQ(CoreCalls("TextureBltRect", 4), before);
    EXPECT_FALSE(Object(context, 77));
}

// The detail level drops mip levels from managed textures, one fewer with flag 0x8, never from
// small ones or those that keep full detail; it is clamped to the last level and undone at 0.
TEST_F(Dx9TextureTest, DetailLevels) {
    struct Row {
        u32 size, levels, flags, lod;
    } rows[] = {
        {256, 9, 0, 2}, {256, 9, 0x8, 1}, {4, 3, 0, 0}, {256, 9, 0x10, 0}, {8, 2, 0, 1},
    };
    Dx9Context* context = MakeDevice();
    IDxTextureSetDetail(context, 2);
    u32 id = 20;
    for (const Row& row : rows) {
        GlScriptedTexture& t = Tex(id);
        t.width = t.height = row.size;
        t.levels           = row.levels;
        t.flags            = row.flags;
        t.candidates       = {{GR_FORMAT_A8R8G8B8, 32}};
        ASSERT_EQ(Use({id}), DDI_RESULT_OK);
        Dx9Texture* texture = Object(context, id);
        EXPECT_EQ(texture->m_lod, row.lod) << id;
        EXPECT_EQ(texture->m_texture->GetLOD(), row.lod) << id;
        EXPECT_EQ(texture->m_bytes, texture->BytesAt(row.lod));
        EXPECT_EQ(CoreCalls("TextureBlt", id), row.levels) << "every level filled whatever the detail";
        ++id;
    }
    EXPECT_EQ(context->reducedTextureCount, 0u);
    IDxTextureSetDetail(context, 0);
    for (u32 i = 20; i < id; ++i)
        EXPECT_EQ(Object(context, i)->m_lod, 0u) << i;
    EXPECT_EQ(Object(context, 20)->m_bytes, 256u * 256 * 4 * 4 / 3);
}

// The budget: nothing without one or when the fixed surfaces take 7/8 of it; over budget at most
// four textures of this frame lose one level, the least reduced and farthest first, never one at
// its last level; after 600 quiet frames one texture a frame gets a level back.
TEST_F(Dx9TextureTest, MemoryBudget) {
    Dx9Context* context = MakeDevice();
    context->frameCounter = 10;
    // Ids 30..35 at distances 1..6, 64 x 64 with 7 levels; 35 has one level and cannot be reduced.
    std::vector<u32> ids;
    for (u32 i = 0; i < 6; ++i) {
        GlScriptedTexture& t = Tex(30 + i);
        t.width = t.height = 64;
        t.levels           = i == 5 ? 1 : 7;
        t.candidates       = {{GR_FORMAT_A8R8G8B8, 32}};
        ids.push_back(30 + i);
    }
    auto frame = [&] {
        ++context->frameCounter;
        context->frameVidMem = 0;
        for (u32 i = 0; i < 6; ++i) {
            const u32 id = 30 + i;
            IDxTextureBind(context, 1, &id, (float)(i + 1));
        }
        IDxTextureUnbindAll(context);
    };
    frame();  // made in this frame
    frame();  // counted from the next
    const u32 used = context->frameVidMem;
    ASSERT_EQ(used, 5u * (64 * 64 * 4 * 4 / 3) + 64 * 64 * 4);
    auto lods = [&] {
        std::vector<u32> out;
        for (u32 id : ids)
            out.push_back(Object(context, id)->m_lod);
        return out;
    };
    struct Row {
        const char* what;
        u32         budget, fixed;
        std::vector<u32> lods;
    } rows[] = {
        {"no budget", 0, 0, {0, 0, 0, 0, 0, 0}},
        {"fixed at 7/8", 8000, 7000, {0, 0, 0, 0, 0, 0}},
        {"over by a little", used - 100, 0, {0, 0, 0, 0, 1, 0}},
        {"far over", used / 4, 0, {0, 1, 1, 1, 1, 0}},
    };
    for (const Row& row : rows) {
        for (u32 id : ids)
            IDxTextureSetLod(Object(context, id), 0);
        EXPECT_EQ(context->reducedTextureCount, 0u);
        context->resetVidMem         = row.budget;
        frame();
        IDxTextureManageMemory(context, row.fixed);
        EXPECT_EQ(lods(), row.lods) << row.what;
    }

    // Restoration: one texture a frame, most reduced and nearest first, once 600 frames passed.
    context->resetVidMem = 0x10000000;
    EXPECT_EQ(context->reducedTextureCount, 4u);
    context->frameCounter = context->lastReductionFrame + 599;  // the next frame is the 600th
    frame();
    IDxTextureManageMemory(context, 0);
    EXPECT_EQ(lods(), (std::vector<u32>{0, 1, 1, 1, 1, 0})) << "600 frames are not yet more than 600";
    frame();
    IDxTextureManageMemory(context, 0);
    EXPECT_EQ(lods(), (std::vector<u32>{0, 0, 1, 1, 1, 0}));
    EXPECT_EQ(context->reducedTextureCount, 3u);
}

// Samplers: unchanged ids are not set again, emptied samplers are cleared from the top, the
// nearest distance of the frame is kept.
TEST_F(Dx9TextureTest, SamplersBindOnlyChanges) {
    Dx9Context* context = MakeDevice();
    for (u32 id : {1u, 2u, 3u}) {
        Tex(id).candidates = {{GR_FORMAT_A8R8G8B8, 32}};
    }
    const u32 first[3] = {1, 2, 3}, second[2] = {1, DDI_INVALID_ID};
    D3d9LayerClearLogForTest();
    IDxTextureBind(context, 3, first, 5.0f);
    EXPECT_EQ(CountLogged("SetTexture("), 3u);
    IDxTextureBind(context, 3, first, 2.0f);
    EXPECT_EQ(CountLogged("SetTexture("), 3u) << "nothing changed";
    IDxTextureBind(context, 2, second, 1.0f);
    EXPECT_EQ(CountLogged("SetTexture(2, #0)"), 1u);
    EXPECT_EQ(CountLogged("SetTexture(1, #0)"), 1u);
    EXPECT_EQ(Object(context, 1)->m_minDistance, 5.0f) << "sampler 0 kept its texture: not touched";
    EXPECT_EQ(Object(context, 2)->m_minDistance, 5.0f);
    IDxTextureUnbindAll(context);
    EXPECT_EQ(CountLogged("SetTexture(0, #0)"), 1u);
    EXPECT_EQ(context->boundTextureCount, 0u);
    IDxTextureRelease(context, 2);
    EXPECT_FALSE(Object(context, 2));
    IDxTextureRelease(context, 2);  // no object: nothing
}

// A texture render target larger than the back buffer: the viewport follows its size and a depth
// surface of its size is made; read-back on a lost device answers 2 with no surface; a loss
// releases the default-pool texture and the reset's rebuild makes it again.
TEST_F(Dx9TextureTest, RenderTargetViewportDepthAndLoss) {
    Dx9Context*        context = MakeDevice();
    GlScriptedTexture& t       = Tex(9);
    t.width                    = 1024;
    t.height                   = 512;
    t.flags                    = DDI_TEXTURE_RENDER_TARGET;
    t.candidates               = {{GR_FORMAT_A8R8G8B8, 32}};
    auto target                = DdiMakeRecord<DdiCmdSetRenderTarget>();
    target.colorTextureId      = 9;
    target.depthTextureId      = DDI_INVALID_ID;
    target.useDepthBuffer      = 1;
    D3d9LayerClearLogForTest();
    ASSERT_EQ(Dx9Run(target), DDI_RESULT_OK);
    EXPECT_EQ(CountLogged("CreateTexture(1024, 512, 1, 0x1, 21, 0)"), 1u);
    EXPECT_EQ(CoreCalls("TextureBlt", 9), 0u) << "render targets are not filled";
    ASSERT_TRUE(context->rtDepth);
    EXPECT_EQ(context->rtDepthSize[0], 1024u);
    EXPECT_EQ(context->rtDepthSize[1], 512u);
    EXPECT_TRUE(Logged("CreateDepthStencilSurface(1024, 512, "));
    ASSERT_EQ(Dx9Run(Dx9Viewport(0, 0, 0.5f, 1)), DDI_RESULT_OK);
    EXPECT_TRUE(Logged("SetViewport(0, 0, 512, 512, 0, 1)"));
    u32 size[2]{};
    EXPECT_TRUE(IDxTextureGetSize(context, 9, size));
    EXPECT_EQ(size[1], 512u);

    // Surfaces: a plain texture is no render target; read-back gives the staging copy.
    Tex(3).candidates = {{GR_FORMAT_A8R8G8B8, 32}};
    IDirect3DSurface9* surface = nullptr;
    u32                format  = 0;
    EXPECT_EQ(IDxTextureGetSurface(context, 3, DX9_SURFACE_RENDER_TARGET, &surface, size, &format),
              DX9_TEXTURE_NOT_AVAILABLE);
    EXPECT_FALSE(surface);
    EXPECT_EQ(IDxTextureGetSurface(context, 9, DX9_SURFACE_READ_BACK, &surface, size, &format), DDI_RESULT_OK);
    ASSERT_TRUE(surface);
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
    surface->Release();
    D3d9LayerInjectForTest("GetRenderTargetData", 1, D3DERR_DEVICELOST);
    surface = nullptr;
    EXPECT_EQ(IDxTextureGetSurface(context, 9, DX9_SURFACE_READ_BACK, &surface, size, &format),
              DDI_RESULT_DEVICE_LOST);
    EXPECT_FALSE(surface);

    // Loss: the default-pool object stays without its textures; the rebuild makes them again.
    target.colorTextureId = DDI_INVALID_ID;
    context->devLost      = 0;
    IDxTextureReleaseAll(context, false);
    Dx9Texture* texture = Object(context, 9);
    ASSERT_TRUE(texture);
    EXPECT_FALSE(texture->m_texture);
    EXPECT_FALSE(texture->m_bufferStaging);
    EXPECT_TRUE(Object(context, 3)->m_texture) << "managed textures survive";
    IDxTextureRecreate(context);
    ASSERT_TRUE(Object(context, 9));
    EXPECT_TRUE(Object(context, 9)->m_texture);
    EXPECT_EQ(Object(context, 9)->m_pool, (u32)D3DPOOL_DEFAULT);
}

// Format detection: the masks and capability bits follow what the adapter takes; no render
// targets with the work-around, and no INTZ without depth textures.
TEST_F(Dx9TextureTest, FormatDetection) {
    profile.adapters[0].depthTextures = false;
    Dx9Context* context = MakeDevice();
    EXPECT_TRUE(context->texSupportedFormats >> GR_FORMAT_DXT5 & 1);
    EXPECT_FALSE(context->texSupportedFormats >> GR_FORMAT_AL8 & 1);
    EXPECT_TRUE(context->texSupportedRenderTargets >> GR_FORMAT_A8R8G8B8 & 1);
    EXPECT_FALSE(context->texSupportedRenderTargets >> GR_FORMAT_DEPTH & 1);
    EXPECT_EQ(context->adapter.devCaps & (DX9_CAPS_RENDER_TARGETS | DX9_CAPS_RENDER_TARGETS_ALPHA |
                                          DX9_CAPS_DEPTH_TEXTURES),
              DX9_CAPS_RENDER_TARGETS | DX9_CAPS_RENDER_TARGETS_ALPHA);
    context->adapter.compatFlags |= COMPAT_DISABLE_RENDER_TARGETS;
    IDxTextureDetectFormats(context);
    EXPECT_EQ(context->texSupportedRenderTargets, 0u);
    EXPECT_EQ(context->adapter.devCaps & (DX9_CAPS_RENDER_TARGETS | DX9_CAPS_RENDER_TARGETS_ALPHA), 0u);
    EXPECT_TRUE(context->texSupportedFormats >> GR_FORMAT_A8R8G8B8 & 1);
}

}  // namespace
