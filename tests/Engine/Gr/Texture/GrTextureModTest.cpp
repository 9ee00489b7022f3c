// Changes to modifiable textures: blits, copies, adjustments, level removal and alpha conversion,
// when they run and when they wait, copy on write, and the lifetimes of the records that wait
// (every case also runs under the address sanitizer and checks that every data object goes).
#include "Support/GrTestDevice.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgBlt.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

namespace {

std::u16string g_modLog;
void ModCaptureLog(u32, const char16_t* text) {
    g_modLog += text;
}

bool Logged(const char* text) {
    return g_modLog.find(std::u16string(text, text + std::strlen(text))) != std::u16string::npos;
}

using PixelFn = std::function<u32(u32 level, u32 x, u32 y)>;

// An A8R8G8B8 texture of size x size whose pixels come from fn, every level filled.
HGrTexture MakeTexture(u32 size, const PixelFn& fn, u32 flags = GR_TEXTURE_ENABLE_MODIFICATION, u32 levels = 0) {
    const u32     dims[2] = {size, size};
    const Coord2u d       = {size, size};
    const u32     count   = ImgMemCalcLevels(&d, levels);
    void**        bits    = (void**)GrImageAlloc(GR_FORMAT_A8R8G8B8, dims, count, nullptr);
    for (u32 level = 0; level < count; ++level) {
        const u32 side = std::max(1u, size >> level);
        for (u32 y = 0; y < side; ++y)
            for (u32 x = 0; x < side; ++x)
                ((u32*)bits[level])[y * side + x] = fn(level, x, y);
    }
    return GrTextureCreate(bits, GR_FORMAT_A8R8G8B8, dims, count, flags | GR_TEXTURE_TRANSFER_OWNERSHIP |
                                                                         (levels ? GR_TEXTURE_FORCE_MIP_LEVELS : 0));
}

HGrTexture MakeSolid(u32 size, u32 colour, u32 flags = GR_TEXTURE_ENABLE_MODIFICATION) {
    return MakeTexture(size, [colour](u32, u32, u32) { return colour; }, flags);
}

CIGrTexture2dData* DataOf(HGrTexture texture) {
    return IGrTexture2dData(IGrTextureFromHandle(texture));
}

u32 Pixel(HGrTexture texture, u32 level, u32 x, u32 y) {
    CIGrTexture2dData* data = DataOf(texture);
    EXPECT_EQ(data->m_format, (u32)GR_FORMAT_A8R8G8B8);
    const u32 side = std::max(1u, data->m_dims[0] >> level);
    return ((const u32*)data->m_bits[level])[y * side + x];
}

// Pixels of level 0 (any format, converted to A8R8G8B8).
std::vector<u32> Level0(HGrTexture texture) {
    CIGrTexture2dData* data = DataOf(texture);
    std::vector<u32>   out(data->m_dims[0] * data->m_dims[1]);
    if (!data->m_bits)
        return out;
    void*         dest[] = {out.data()};
    const Coord2u d      = {data->m_dims[0], data->m_dims[1]};
    ImgBltImage(dest, nullptr, GR_FORMAT_A8R8G8B8, nullptr, data->m_bits, nullptr, data->m_format, nullptr, &d, 1, 0,
                nullptr);
    return out;
}

u32 Channel(u32 colour, u32 shift) {
    return (colour >> shift) & 0xFF;
}

class GrTextureModTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        g_modLog.clear();
        LogSinkRegister(ModCaptureLog);
        GrTextureSetFrameBudget(true);
        IGrTextureResetFrameCost();
        m_liveBefore = IGrTextureGetLiveCount();
    }
    void TearDown() override {
        LogSinkUnregister(ModCaptureLog);
        EXPECT_EQ(IGrTextureGetLiveCount(), m_liveBefore);  // every data object went with its handles
        GrTextureSetFrameBudget(true);
        IGrTextureResetFrameCost();
        GrDeviceTest::TearDown();
    }

    // Uses up the frame's budget with blending blits between two scratch textures.
    void SpendBudget() {
        HGrTexture a = MakeSolid(128, 0x80FFFFFF), b = MakeSolid(128, 0x80000000);
        const u32  pos[2] = {0, 0};
        while (IGrTextureGetFrameCost() < GR_TEXTURE_FRAME_BUDGET)
            GrTextureCopy(a, pos, b, GR_BLT_BLEND);
        HandleClose(a);
        HandleClose(b);
    }
    static void EndFrame() {
        IGrTextureResetFrameCost();
        IGrTextureEndFrame();
    }

    void Use(HGrTexture texture) {
        GrDeviceCopyBackBuffer(m_device, texture);
        const u32 id = IGrTextureGetId(IGrTextureFromHandle(texture));
        ASSERT_TRUE(GrRecordHoldsId(m_id, DDI_ID_TEXTURE, id));
        u32 dims[2], levels, flags;
        DdiTextureGetDesc(id, dims, &levels, &flags);  // the back end builds its copy
        GrRecordClearBlocks();
    }
    // The rectangle updates and releases the next flush sends.
    std::vector<std::vector<u32>> Flush() {
        GrRecordClearBlocks();
        GrDeviceFlush(m_device);
        std::vector<std::vector<u32>> out;
        for (const Rec& rec : Records()) {
            if (rec.type == DDI_CMD_TEXTURE_CREATE) {
                const auto u = Payload<DdiCmdTextureCreate>(rec);
                out.push_back({u.rect[0], u.rect[1], u.rect[2], u.rect[3]});
            } else if (rec.type == DDI_CMD_RELEASE && Payload<DdiCmdRelease>(rec).kind == DDI_ID_TEXTURE) {
                out.push_back({});  // a release
            }
        }
        return out;
    }

    u32 m_liveBefore = 0;
};

using ModRect = std::vector<u32>;

// ---- Blits -------------------------------------------------------------------------------------

TEST_F(GrTextureModTest, BlitsMarkTheRectangleTheyChanged) {
    struct Row {
        const char* name;
        u32         sourceSize, destSize, pos[2], rect[4], level;
        ModRect     update;
    } rows[] = {
        {"copy 64 into 32 at 16", 64, 32, {16, 16}, {0, 0, 0xFFFFFFFF, 0xFFFFFFFF}, 0, {16, 16, 32, 32}},
        {"rectangle at 8, 4", 16, 32, {8, 4}, {4, 0, 12, 8}, 0, {8, 4, 16, 12}},
        {"clipped at the right", 16, 32, {24, 0}, {0, 0, 16, 16}, 0, {24, 0, 32, 16}},
        {"from level 2", 64, 32, {0, 0}, {0, 0, 4, 4}, 2, {0, 0, 32, 32}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HGrTexture source = MakeTexture(row.sourceSize, [](u32 level, u32 x, u32 y) {
            return 0xFF000000u | level << 16 | x << 8 | y;
        });
        HGrTexture dest = MakeSolid(row.destSize, 0xFF123456);
        Use(dest);
        GrTextureBlt(dest, row.pos, source, row.rect, row.level, 0);
        EXPECT_EQ(Flush(), std::vector<ModRect>{row.update});
        // Inside the rectangle the source's pixels; outside the old colour.
        const u32 x1 = row.update[2], y1 = row.update[3];
        for (u32 y = 0; y < row.destSize; ++y) {
            for (u32 x = 0; x < row.destSize; ++x) {
                const bool inside = row.level == 0 && x >= row.pos[0] && x < x1 && y >= row.pos[1] && y < y1;
                if (inside) {
                    EXPECT_EQ(Pixel(dest, 0, x, y),
                              0xFF000000u | (x - row.pos[0] + row.rect[0]) << 8 | (y - row.pos[1] + row.rect[1]))
                        << x << "," << y;
                } else if (row.level == 0) {
                    EXPECT_EQ(Pixel(dest, 0, x, y), 0xFF123456u) << x << "," << y;
                }
            }
        }
        if (row.level) {
            EXPECT_EQ(Pixel(dest, 0, 1, 2), 0xFF020102u);  // level 2 of the source: (1, 2)
        }
        HandleClose(source);
        HandleClose(dest);
    }
}

TEST_F(GrTextureModTest, FirstBlitIntoAnEmptyTextureClearsWhatItDoesNotCoverAndInvalidates) {
    struct Row {
        const char* name;
        u32         pos[2], rect[4];
        bool        cleared;
        u32         inside[2], outside[2];
    } rows[] = {
        {"smaller rectangle", {0, 0}, {0, 0, 8, 8}, true, {7, 7}, {15, 15}},
        // A whole-size rectangle that lands off the corner leaves part of the texture uncovered.
        {"whole size at 4, 4", {4, 4}, {0, 0, 16, 16}, true, {15, 15}, {0, 15}},
        {"whole size at the corner", {0, 0}, {0, 0, 16, 16}, false, {15, 15}, {0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const u32  dims[2] = {16, 16};
        HGrTexture dest    = GrTextureCreateEmpty(GR_FORMAT_A8R8G8B8, dims, 0, 0);
        HGrTexture source  = MakeSolid(16, 0xFFABCDEF);
        Use(dest);
        GrTextureBlt(dest, row.pos, source, row.rect, 0, 0);
        EXPECT_EQ(Flush(), std::vector<ModRect>{ModRect{}});  // only the release
        CIGrTexture2dData* data = DataOf(dest);
        ASSERT_TRUE(data->m_bits);
        EXPECT_EQ(data->m_levels, 5u);
        EXPECT_EQ(Pixel(dest, 0, row.pos[0], row.pos[1]), 0xFFABCDEFu);
        EXPECT_EQ(Pixel(dest, 0, row.inside[0], row.inside[1]), 0xFFABCDEFu);
        EXPECT_EQ(Pixel(dest, 0, row.outside[0], row.outside[1]), row.cleared ? 0u : 0xFFABCDEFu);
        // Each lower level holds what the level above holds: nothing was left uninitialised.
        const u32 last = Pixel(dest, 4, 0, 0);
        EXPECT_TRUE(row.cleared ? last != 0xFFABCDEFu : last == 0xFFABCDEFu) << std::hex << last;
        HandleClose(source);
        HandleClose(dest);
    }
}

TEST_F(GrTextureModTest, ABlitFromAShortChainRebuildsTheTargetsLowerLevels) {
    // The source has one level; the target's lower levels under the rectangle come from its own
    // level above instead of from levels the source does not have.
    HGrTexture source = MakeSolid(8, 0xFF00FF00, GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_NO_MIPS);
    HGrTexture dest   = MakeSolid(16, 0xFFFF0000);
    const u32  pos[2] = {0, 0}, rect[4] = {0, 0, 8, 8};
    GrTextureBlt(dest, pos, source, rect, 0, 0);
    EXPECT_EQ(Pixel(dest, 0, 7, 7), 0xFF00FF00u);
    EXPECT_EQ(Pixel(dest, 1, 3, 3), 0xFF00FF00u);
    EXPECT_EQ(Pixel(dest, 2, 1, 1), 0xFF00FF00u);
    EXPECT_EQ(Pixel(dest, 1, 4, 4), 0xFFFF0000u);  // outside: untouched
    const u32 mixed = Pixel(dest, 4, 0, 0);          // a quarter green, three quarters red
    EXPECT_NEAR(Channel(mixed, 8), 64, 2);
    EXPECT_NEAR(Channel(mixed, 16), 191, 2);
    HandleClose(source);
    HandleClose(dest);
}

TEST_F(GrTextureModTest, BlitsThatCannotRunOnlyLog) {
    struct Row {
        u32         pos[2], rect[4], level, flags;
        const char* message;
    } rows[] = {
        {{0, 0}, {0, 0, 4, 4}, 5, 0, "ProcessBlt(): Level offset beyond available level data"},
        {{32, 0}, {0, 0, 4, 4}, 0, 0, "ProcessBlt(): Rectangle entirely outside bounds"},
        {{0, 0}, {16, 0, 24, 4}, 0, 0, "ProcessBlt(): Rectangle entirely outside bounds"},
        {{0, 0}, {0xFFFFFFF0, 0, 0xFFFFFFFF, 4}, 0, 0, "ProcessBlt(): Rectangle entirely outside bounds"},
        // Keeping the destination's colour or alpha exists only into compressed formats; texture
        // files of another format must not reach the converters' assertions.
        {{0, 0}, {0, 0, 4, 4}, 0, GR_BLT_PRESERVE_DEST_RGB, "ProcessBlt(): No conversion from format"},
        {{0, 0}, {0, 0, 16, 16}, 0, GR_BLT_PRESERVE_DEST_ALPHA, "ProcessBlt(): No conversion from format"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        g_modLog.clear();
        HGrTexture source = MakeSolid(16, 0xFFFFFFFF);
        HGrTexture dest   = MakeSolid(32, 0xFF000000);
        GrTextureBlt(dest, row.pos, source, row.rect, row.level, row.flags);
        EXPECT_TRUE(Logged(row.message));
        for (u32 pixel : Level0(dest))
            ASSERT_EQ(pixel, 0xFF000000u);
        HandleClose(source);
        HandleClose(dest);
    }
}

// A rectangle rebuilds the target's lower levels beneath it from the level above, in the
// target's own format; DXTN and V8U8, which texture files bring, have no kernel for that. Such a
// blit only logs; one that covers the whole target still runs (through A8R8G8B8).
TEST_F(GrTextureModTest, ABlitWhoseLevelsCannotBeRebuiltOnlyLogs) {
    for (const u32 format : {GR_FORMAT_DXTN, GR_FORMAT_V8U8}) {
        SCOPED_TRACE(format);
        const u32  dims[2] = {16, 16}, pos[2] = {0, 0};
        HGrTexture dest    = GrTextureCreateEmpty(format, dims, 0, GR_TEXTURE_ENABLE_MODIFICATION);
        HGrTexture small = MakeSolid(8, 0xFF808080), whole = MakeSolid(16, 0xFF808080);
        const u32  part[4] = {0, 0, 8, 8}, all[4] = {0, 0, 16, 16};
        g_modLog.clear();
        GrTextureBlt(dest, pos, small, part, 0, 0);
        EXPECT_TRUE(Logged("ProcessBlt(): Levels of format"));
        EXPECT_FALSE(DataOf(dest)->HasBits());
        g_modLog.clear();
        GrTextureBlt(dest, pos, whole, all, 0, 0);
        EXPECT_FALSE(Logged("ProcessBlt()"));
        EXPECT_TRUE(DataOf(dest)->HasBits());
        for (HGrTexture tex : {dest, small, whole})
            HandleClose(tex);
    }
}

// Compressed textures are copied in whole 4 x 4 blocks; a blit whose position, rectangle or
// source level cuts through them (on either side) only logs.
TEST_F(GrTextureModTest, ABlitAcrossCompressedBlocksOnlyLogs) {
    const u32  dims[2] = {16, 16}, origin[2] = {0, 0}, all[4] = {0, 0, 16, 16};
    HGrTexture plain   = MakeSolid(16, 0xFF808080);
    HGrTexture packed  = GrTextureCreateEmpty(GR_FORMAT_DXT5, dims, 0, GR_TEXTURE_ENABLE_MODIFICATION);
    GrTextureBlt(packed, origin, plain, all, 0, 0);  // pixels for the compressed source
    struct Row {
        bool        intoPacked;
        u32         pos[2], rect[4], level;
        const char* what;
    } rows[] = {
        {true, {2, 0}, {0, 0, 8, 8}, 0, "target position inside a block"},
        {true, {0, 0}, {0, 0, 8, 6}, 0, "target rectangle ending inside a block"},
        {false, {0, 0}, {2, 0, 8, 8}, 0, "source rectangle starting inside a block"},
        {false, {0, 0}, {0, 0, 2, 2}, 3, "source level of 2 x 2 pixels"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HGrTexture dest = row.intoPacked ? GrTextureCreateEmpty(GR_FORMAT_DXT5, dims, 0, GR_TEXTURE_ENABLE_MODIFICATION)
                                         : MakeSolid(16, 0xFF000000);
        g_modLog.clear();
        GrTextureBlt(dest, row.pos, row.intoPacked ? plain : packed, row.rect, row.level, 0);
        EXPECT_TRUE(Logged("ProcessBlt(): Rectangle cuts through the blocks"));
        if (row.intoPacked)
            EXPECT_FALSE(DataOf(dest)->HasBits());
        else
            EXPECT_EQ(Pixel(dest, 0, 0, 0), 0xFF000000u);
        HandleClose(dest);
    }
    HandleClose(plain);
    HandleClose(packed);
}

// The blend against a per-pixel reference: colour = (source x w + dest x (15 - w)) / 15 with
// w = the source alpha in fifteenths, alpha the larger of the two.
TEST_F(GrTextureModTest, BlendingBlitMatchesThePerPixelReference) {
    std::mt19937 random(7);
    std::vector<u32> under(32 * 32), over(16 * 16);
    for (u32& p : under)
        p = random();
    for (u32& p : over)
        p = random();
    HGrTexture dest = MakeTexture(32, [&](u32, u32 x, u32 y) { return under[(y % 32) * 32 + x % 32]; });
    HGrTexture source = MakeTexture(16, [&](u32, u32 x, u32 y) { return over[(y % 16) * 16 + x % 16]; });
    const u32 pos[2] = {8, 12}, rect[4] = {0, 0, 16, 16};
    GrTextureBlt(dest, pos, source, rect, 0, GR_BLT_BLEND);
    EXPECT_EQ(IGrTextureGetFrameCost(), 1u);  // a small source costs 1
    for (u32 y = 0; y < 32; ++y) {
        for (u32 x = 0; x < 32; ++x) {
            const u32 d = under[y * 32 + x], got = Pixel(dest, 0, x, y);
            if (x < 8 || x >= 24 || y < 12 || y >= 28) {
                ASSERT_EQ(got, d);
                continue;
            }
            const u32    s = over[(y - 12) * 16 + (x - 8)];
            const double w = std::floor(15.0 * (s >> 24) / 255.0 + 0.5);
            for (u32 shift : {0u, 8u, 16u}) {
                const double want = (Channel(s, shift) * w + Channel(d, shift) * (15 - w)) / 15.0;
                ASSERT_NEAR(Channel(got, shift), want, 1.0) << x << "," << y << " channel " << shift;
            }
            ASSERT_EQ(got >> 24, std::max(s >> 24, d >> 24));
        }
    }
    HandleClose(source);
    HandleClose(dest);
}

// ---- Adjustments, levels, alpha ----------------------------------------------------------------

// The reference: brightness and contrast c' = contrast (c - 128) + 128 + 256 brightness, then a
// rotation of (r, g, b) by hue around the grey axis (red towards green for positive angles),
// the distance from the axis scaled by saturation and the grey component by value.
u32 AdjustReference(u32 colour, f32 brightness, f32 contrast, f32 hue, f32 saturation, f32 value) {
    double c[3] = {(double)Channel(colour, 16), (double)Channel(colour, 8), (double)Channel(colour, 0)};
    for (double& v : c)
        v = contrast * (v - 128) + 128 + 256 * brightness;
    const double grey = (c[0] + c[1] + c[2]) / 3;
    double       p[3] = {c[0] - grey, c[1] - grey, c[2] - grey};  // perpendicular to the axis
    // Rodrigues about k = (1, 1, 1) / sqrt(3); p is perpendicular to k.
    const double k = 1 / std::sqrt(3.0), cs = std::cos(hue), sn = std::sin(hue);
    const double cross[3] = {k * (p[2] - p[1]), k * (p[0] - p[2]), k * (p[1] - p[0])};
    u32          out      = colour & 0xFF000000;
    for (u32 i = 0; i < 3; ++i) {
        const double v = value * grey + saturation * (cs * p[i] + sn * cross[i]);
        const u32    q = (u32)std::clamp(v, 0.0, 255.0);
        out |= q << (16 - 8 * i);
    }
    return out;
}

TEST_F(GrTextureModTest, AdjustMatchesTheColourReference) {
    struct Row {
        f32 brightness, contrast, hue, saturation, value;
    } rows[] = {
        {0.1f, 1, 0, 1, 1},   {0, 1.5f, 0, 1, 1},     {0, 1, 2.0944f, 1, 1}, {0, 1, 0.5f, 1, 1},
        {0, 1, 0, 0, 1},      {0, 1, 0, 1, 0.5f},     {-0.2f, 0.8f, -1.0f, 1.3f, 0.9f},
    };
    std::mt19937 random(11);
    std::vector<u32> colours(16 * 16);
    for (u32& p : colours)
        p = random();
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.brightness << " " << row.contrast << " " << row.hue << " "
                                        << row.saturation << " " << row.value);
        HGrTexture tex = MakeTexture(16, [&](u32, u32 x, u32 y) { return colours[(y % 16) * 16 + x % 16]; });
        GrTextureAdjust(tex, row.brightness, row.contrast, row.hue, row.saturation, row.value);
        EXPECT_EQ(IGrTextureGetFrameCost(), 1u);
        const std::vector<u32> got = Level0(tex);
        for (u32 i = 0; i < got.size(); ++i) {
            const u32 want = AdjustReference(colours[i], row.brightness, row.contrast, row.hue, row.saturation,
                                             row.value);
            for (u32 shift : {0u, 8u, 16u, 24u})
                ASSERT_NEAR(Channel(got[i], shift), Channel(want, shift), 2)
                    << i << " " << std::hex << colours[i] << " got " << got[i] << " want " << want;
        }
        IGrTextureResetFrameCost();
        HandleClose(tex);
    }
}

TEST_F(GrTextureModTest, AdjustAndAlphaOfFormatsWithoutAKernelAreRefused) {
    // A8 has neither a colour adjuster nor an alpha conversion; a loaded texture may be in it.
    const u32 dims[2] = {8, 8};
    void*     bits    = GrImageAlloc(GR_FORMAT_A8, dims, 0, nullptr);
    for (u32 level = 0; level < 4; ++level)
        std::memset(((void**)bits)[level], 0x40, std::max(1u, 64u >> (2 * level)));
    HGrTexture tex = GrTextureCreate(bits, GR_FORMAT_A8, dims, 4,
                                     GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_TRANSFER_OWNERSHIP);
    GrTextureAdjust(tex, 0.5f, 1, 0, 1, 1);
    EXPECT_TRUE(Logged("ProcessAdjust(): No adjuster for format"));
    GrTextureConvertAlpha(tex, true);
    EXPECT_TRUE(Logged("ProcessConvertAlpha(): No alpha conversion for format"));
    EXPECT_EQ(((const u8*)DataOf(tex)->m_bits[0])[0], 0x40);
    HandleClose(tex);
}

TEST_F(GrTextureModTest, ConvertAlphaStretchesTheChosenHalf) {
    struct Row {
        bool lowerHalf;
        u32  alpha, want;
    } rows[] = {{false, 0x40, 0}, {false, 0xC0, 0x80}, {true, 0x40, 0x80}, {true, 0xC0, 0xFF}};
    for (const Row& row : rows) {
        HGrTexture tex = MakeSolid(8, row.alpha << 24 | 0x123456);
        GrTextureConvertAlpha(tex, row.lowerHalf);
        EXPECT_EQ(Pixel(tex, 0, 3, 3), row.want << 24 | 0x123456) << row.lowerHalf << " " << row.alpha;
        EXPECT_EQ(Pixel(tex, 3, 0, 0), row.want << 24 | 0x123456);
        HandleClose(tex);
    }
}

TEST_F(GrTextureModTest, RemoveLevelDropsTheTopLevelDownToOneBlock) {
    HGrTexture tex = MakeTexture(64, [](u32 level, u32, u32) { return 0xFF000000u | level; });
    GrTextureRemoveLevel(tex, true);
    CIGrTexture2dData* data = DataOf(tex);
    EXPECT_EQ(data->m_dims[0], 32u);
    EXPECT_EQ(data->m_levels, 6u);
    EXPECT_EQ(Pixel(tex, 0, 31, 31), 0xFF000001u);  // the old level 1
    EXPECT_EQ(Pixel(tex, 5, 0, 0), 0xFF000006u);
    const Coord2u half = {32, 32};
    EXPECT_TRUE(ImgMemCheck(data->m_bits, GR_FORMAT_A8R8G8B8, &half, 6, false));
    EXPECT_TRUE(g_modLog.empty());
    HandleClose(tex);

    // A 4 x 4 DXT texture is one block: nothing to remove.
    const u32 dims[2] = {4, 4};
    HGrTexture dxt    = GrTextureCreateEmpty(GR_FORMAT_DXT1, dims, 0, 0);
    GrTextureRemoveLevel(dxt, true);
    EXPECT_TRUE(Logged("ProcessRemoveLevel(): Attempted to remove last level"));
    EXPECT_EQ(DataOf(dxt)->m_levels, 3u);
    HandleClose(dxt);
}

TEST_F(GrTextureModTest, SampleAlphaClampsTheLevelAndRefusesOtherFormats) {
    // A DXT5 texture of 16 x 16 whose level k has alpha 0x10 * (k + 1) everywhere.
    const u32 dims[2] = {16, 16};
    HGrTexture a8     = MakeTexture(16, [](u32 level, u32, u32) { return (0x10u * (level + 1)) << 24; });
    HGrTexture dxt    = GrTextureCreateEmpty(GR_FORMAT_DXT5, dims, 0, 0);
    const u32  pos[2] = {0, 0};
    GrTextureCopy(dxt, pos, a8, 0);
    // The copy covered level 0; the lower levels come from the source's levels exactly.
    const f32 uv[2] = {0.5f, 0.5f};
    EXPECT_EQ(GrTextureSampleAlpha(dxt, uv, 0), 0x10);
    EXPECT_EQ(GrTextureSampleAlpha(dxt, uv, 2), 0x30);
    EXPECT_EQ(GrTextureSampleAlpha(dxt, uv, 40), 0x50);  // clamped to level 4
    EXPECT_TRUE(g_modLog.empty());
    EXPECT_EQ(GrTextureSampleAlpha(a8, uv, 0), 0);
    EXPECT_TRUE(Logged("GrTextureSampleAlpha(): Texture format"));
    HandleClose(a8);
    HandleClose(dxt);
}

// ---- When changes run --------------------------------------------------------------------------

TEST_F(GrTextureModTest, ChangesWaitBehindOthersAndForTheBudget) {
    HGrTexture a = MakeSolid(16, 0xFF000000), b = MakeSolid(16, 0xFF0000FF);
    const u32  pos[2] = {0, 0};

    // The budget is spent: a ready texture's change waits for the next frame.
    SpendBudget();
    GrTextureAdjust(a, 0.25f, 1, 0, 1, 1);
    EXPECT_FALSE(IGrTextureIsReady(IGrTextureFromHandle(a)));
    EXPECT_EQ(Pixel(a, 0, 0, 0), 0xFF000000u);
    // A level removal ignores the budget, but it waits behind the adjustment.
    GrTextureRemoveLevel(a, true);
    EXPECT_EQ(DataOf(a)->m_levels, 5u);
    EXPECT_EQ(IGrTextureGetFrameCost(), GR_TEXTURE_FRAME_BUDGET);

    // With budget left, a blit from a texture with a waiting change waits too.
    IGrTextureResetFrameCost();
    GrTextureCopy(b, pos, a, 0);
    EXPECT_EQ(Pixel(b, 0, 0, 0), 0xFF0000FFu);
    EXPECT_FALSE(IGrTextureIsReady(IGrTextureFromHandle(b)));

    EndFrame();
    EXPECT_EQ(DataOf(a)->m_levels, 4u);
    EXPECT_EQ(Pixel(a, 0, 0, 0), 0xFF404040u);
    EXPECT_EQ(Pixel(b, 0, 0, 0), 0xFF404040u);  // the copy saw the adjusted, reduced texture
    EXPECT_EQ(Pixel(b, 0, 15, 15), 0xFF0000FFu);
    EXPECT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(a)));
    EXPECT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(b)));
    HandleClose(a);
    HandleClose(b);
}

TEST_F(GrTextureModTest, TheEndOfFrameStopsAtTheBudgetAndGoesOnInTheNextFrame) {
    // Each blending blit from a 128 x 128 source costs 10: six fit into a frame.
    HGrTexture source = MakeSolid(128, 0x80FFFFFF);
    std::vector<HGrTexture> dests;
    for (u32 i = 0; i < 8; ++i)
        dests.push_back(MakeSolid(128, 0xFF000000));
    SpendBudget();
    const u32 pos[2] = {0, 0};
    for (HGrTexture dest : dests)
        GrTextureCopy(dest, pos, source, GR_BLT_BLEND);
    auto done = [&] {
        u32 count = 0;
        for (HGrTexture dest : dests)
            count += Pixel(dest, 0, 0, 0) != 0xFF000000u;
        return count;
    };
    EXPECT_EQ(done(), 0u);
    // Through the device: its end of frame resets the cost, then works off the waiting changes.
    GrDeviceEndFrame(m_device);
    EXPECT_EQ(done(), 6u);
    GrDeviceEndFrame(m_device);
    EXPECT_EQ(done(), 8u);
    // 0x80 is 8 fifteenths: 255 x 8 / 15 over black.
    EXPECT_NEAR(Channel(Pixel(dests[7], 0, 5, 5), 0), 136, 1);
    // Lifting the budget lets every change run at once.
    GrTextureSetFrameBudget(false);
    for (HGrTexture dest : dests)
        GrTextureCopy(dest, pos, source, GR_BLT_BLEND);
    EXPECT_GT(IGrTextureGetFrameCost(), GR_TEXTURE_FRAME_BUDGET);
    EXPECT_NEAR(Channel(Pixel(dests[7], 0, 5, 5), 8), 136 + 136 * 7 / 15.0, 1);
    HandleClose(source);
    for (HGrTexture dest : dests)
        HandleClose(dest);
}

TEST_F(GrTextureModTest, TheBackEndsDescriptionWorksOffEveryWaitingChange) {
    HGrTexture tex = MakeSolid(16, 0xFF000000);
    Use(tex);
    SpendBudget();
    GrTextureAdjust(tex, 0.25f, 1, 0, 1, 1);
    GrTextureAdjust(tex, 0.25f, 1, 0, 1, 1);
    EXPECT_EQ(Flush(), std::vector<ModRect>{ModRect{}});  // the waiting change dropped the back end's copy
    u32 dims[2], levels, flags;
    DdiTextureGetDesc(IGrTextureGetId(IGrTextureFromHandle(tex)), dims, &levels, &flags);
    EXPECT_EQ(Pixel(tex, 0, 0, 0), 0xFF808080u);  // both ran, budget or not
    EXPECT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(tex)));
    HandleClose(tex);
}

// ---- Copy on write -----------------------------------------------------------------------------

TEST_F(GrTextureModTest, DuplicatesGetTheirOwnCopyBeforeTheirFirstChange) {
    HGrTexture original  = MakeTexture(16, [](u32 level, u32 x, u32) { return 0xFF000000u | level << 8 | x; });
    HGrTexture duplicate = GrTextureDuplicate(original);
    EXPECT_EQ(IGrTextureGetId(IGrTextureFromHandle(original)), IGrTextureGetId(IGrTextureFromHandle(duplicate)));
    const u32 before = IGrTextureGetDetachCount();
    GrTextureAdjust(duplicate, 0.25f, 1, 0, 1, 1);
    EXPECT_EQ(IGrTextureGetDetachCount(), before + 1);
    EXPECT_NE(IGrTextureGetId(IGrTextureFromHandle(original)), IGrTextureGetId(IGrTextureFromHandle(duplicate)));
    EXPECT_EQ(Pixel(original, 0, 3, 0), 0xFF000003u);
    EXPECT_EQ(Pixel(duplicate, 0, 3, 0), 0xFF404043u);
    EXPECT_EQ(Pixel(duplicate, 2, 1, 0), 0xFF404241u);  // every level was copied
    // Now alone on its data, the duplicate changes in place; so does the original.
    GrTextureAdjust(duplicate, 0.25f, 1, 0, 1, 1);
    GrTextureAdjust(original, 0.25f, 1, 0, 1, 1);
    EXPECT_EQ(IGrTextureGetDetachCount(), before + 1);
    EXPECT_EQ(Pixel(original, 0, 3, 0), 0xFF404043u);
    EXPECT_EQ(Pixel(duplicate, 0, 3, 0), 0xFF808083u);
    HandleClose(original);
    HandleClose(duplicate);
}

TEST_F(GrTextureModTest, ACopyOfDataWithWaitingChangesWaitsForThem) {
    HGrTexture original = MakeSolid(16, 0xFF000000);
    SpendBudget();
    GrTextureAdjust(original, 0.25f, 1, 0, 1, 1);  // waits
    HGrTexture duplicate = GrTextureDuplicate(original);
    GrTextureAdjust(duplicate, 0.25f, 1, 0, 1, 1);  // its copy waits for the original's change
    EXPECT_FALSE(DataOf(duplicate)->m_ready);
    EndFrame();
    EXPECT_EQ(Pixel(original, 0, 0, 0), 0xFF404040u);
    EXPECT_EQ(Pixel(duplicate, 0, 0, 0), 0xFF808080u);
    HandleClose(duplicate);
    HandleClose(original);
}

// Loaded textures: a modifiable load of a name already loaded shares the data until its first
// change, whose copy waits for the file (read at once when somebody needs the result).
TEST_F(GrTextureModTest, AChangeToASharedLoadCopiesOnceTheFileIsRead) {
    const std::string path = testing::TempDir() + "grtexturemod_" + std::to_string(getpid()) + ".tga";
    const u32         dims[2] = {16, 16};
    void**            bits    = (void**)GrImageAlloc(GR_FORMAT_A8R8G8B8, dims, 1, nullptr);
    for (u32 i = 0; i < 256; ++i)
        ((u32*)bits[0])[i] = 0xFF000000u | i;
    const std::u16string name(path.begin(), path.end());
    ASSERT_TRUE(GrImageWriteFile(name.c_str(), bits, nullptr, GR_FORMAT_A8R8G8B8, dims, 1));
    GrImageFree(bits);

    struct Row {
        const char* name;
        bool        closePlainFirst;
    } rows[] = {{"both open", false}, {"the plain load closed while the copy waits", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HGrTexture plain    = GrTextureLoad(name.c_str(), 0);
        HGrTexture editable = GrTextureLoad(name.c_str(), GR_TEXTURE_ENABLE_MODIFICATION);
        HGrTexture target   = MakeSolid(16, 0xFF000000);
        ASSERT_EQ(DataOf(plain), DataOf(editable));
        const u32 before = IGrTextureGetDetachCount();
        GrTextureAdjust(editable, 0.25f, 1, 0, 1, 1);
        const u32 pos[2] = {0, 0};
        GrTextureCopy(target, pos, plain, 0);  // reads the file's pixels: waits for them too
        EXPECT_EQ(IGrTextureGetDetachCount(), before + 1);
        EXPECT_NE(DataOf(plain), DataOf(editable));
        // Whether the file is still being read here depends on the file layer's workers: the
        // changes may already have run, so only their results are checked.
        if (row.closePlainFirst)
            HandleClose(plain);
        IGrTextureFinish(IGrTextureFromHandle(editable));
        IGrTextureFinish(IGrTextureFromHandle(target));
        EXPECT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(editable)));
        const std::vector<u32> edited = Level0(editable), copied = Level0(target);
        EXPECT_EQ(edited[0x21], 0xFF404061u);
        EXPECT_EQ(copied[0x21], 0xFF000021u);
        if (!row.closePlainFirst) {
            EXPECT_EQ(Level0(plain)[0x21], 0xFF000021u);
            HandleClose(plain);
        }
        HandleClose(editable);
        HandleClose(target);
    }
    std::remove(path.c_str());
}

// ---- Lifetimes of waiting records --------------------------------------------------------------

// Every order of closing the textures of a waiting chain: nothing is used after it is freed
// (the address sanitizer watches), every data object goes, and what survives has the result.
TEST_F(GrTextureModTest, ClosingTexturesWhileChangesWaitFreesEverythingOnce) {
    enum { A, B, C, N };
    struct Row {
        const char*      name;
        std::vector<int> closeFirst;  // closed while the records wait
    } rows[] = {
        {"source of the first blit", {A}},
        {"the middle of the chain", {B}},
        {"the source of the blit back", {C}},
        {"both ends of the first blit", {A, B}},
        {"both ends, target first", {B, A}},
        {"the copy's target, then its source", {C, B}},
        {"everything", {C, A, B}},
        {"everything, the first source last", {C, B, A}},
        {"nothing", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HGrTexture t[N] = {MakeSolid(16, 0xFF0000FF), MakeSolid(16, 0xFF00FF00), MakeSolid(16, 0xFFFF0000)};
        const u32  pos[2] = {0, 0}, half[4] = {0, 0, 8, 16};
        SpendBudget();
        GrTextureBlt(t[B], pos, t[A], half, 0, 0);  // B's left half from A
        GrTextureAdjust(t[B], 0.25f, 1, 0, 1, 1);
        GrTextureCopy(t[C], pos, t[B], 0);           // C from B
        GrTextureBlt(t[A], pos, t[C], half, 0, 0);  // and back into A: a cycle
        bool open[N] = {true, true, true};
        for (int i : row.closeFirst) {
            HandleClose(t[i]);
            open[i] = false;
        }
        EndFrame();
        if (open[C]) {
            EXPECT_EQ(Pixel(t[C], 0, 0, 0), 0xFF4040FFu);
            EXPECT_EQ(Pixel(t[C], 0, 15, 0), 0xFF40FF40u);
        }
        if (open[A]) {
            // The blit back still reads C's pixels, closed or not.
            EXPECT_EQ(Pixel(t[A], 0, 0, 0), 0xFF4040FFu);
            EXPECT_EQ(Pixel(t[A], 0, 15, 0), 0xFF0000FFu);
        }
        for (int i = 0; i < N; ++i)
            if (open[i]) {
                EXPECT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(t[i])));
                HandleClose(t[i]);
            }
        EXPECT_EQ(IGrTextureGetLiveCount(), m_liveBefore);
    }
}

TEST_F(GrTextureModTest, ClosingTheOriginalOfAWaitingCopyKeepsItsPixelsAlive) {
    HGrTexture original = MakeSolid(16, 0xFF000000);
    SpendBudget();
    GrTextureAdjust(original, 0.25f, 1, 0, 1, 1);
    HGrTexture duplicate = GrTextureDuplicate(original);
    GrTextureAdjust(duplicate, 0.25f, 1, 0, 1, 1);
    HandleClose(original);  // its data lives on for the copy
    EndFrame();
    EXPECT_EQ(Pixel(duplicate, 0, 0, 0), 0xFF808080u);
    HandleClose(duplicate);
}

// A back end that builds its copy of such an ownerless original (a record rebuilt after its
// making failed) works the waiting copy off with the description, which lets go of the last
// reference: the data stays for the back end's further calls on the id until the end of the frame.
TEST_F(GrTextureModTest, ABackEndDescribingAnOriginalOnlyAWaitingCopyHoldsKeepsItForTheRestOfTheFrame) {
    HGrTexture original = MakeSolid(16, 0xFF000000);
    SpendBudget();
    GrTextureAdjust(original, 0.25f, 1, 0, 1, 1);
    HGrTexture duplicate = GrTextureDuplicate(original);
    GrTextureAdjust(duplicate, 0.25f, 1, 0, 1, 1);
    const u32 id = IGrTextureGetId(IGrTextureFromHandle(original));
    HandleClose(original);

    u32 dims[2] = {}, levels = 0, flags = 0;
    DdiTextureGetDesc(id, dims, &levels, &flags);
    EXPECT_EQ(dims[0], 16u);
    EXPECT_EQ(levels, 5u);
    EXPECT_EQ(Pixel(duplicate, 0, 0, 0), 0xFF808080u);  // both waiting changes ran
    u32 format = GR_FORMATS, bits = 0;
    ASSERT_TRUE(DdiTextureIsValid(id));
    EXPECT_TRUE(DdiTextureEnumFormats(id, 0, &format, &bits));
    EXPECT_EQ(format, (u32)GR_FORMAT_A8R8G8B8);
    u32 pixels[16 * 16] = {};
    DdiTextureBlt(id, pixels, GR_FORMAT_A8R8G8B8, 16 * 4, 0);
    EXPECT_EQ(pixels[0], 0xFF404040u);
    EndFrame();
    EXPECT_FALSE(DdiTextureIsValid(id));
    HandleClose(duplicate);
}

// Random changes, duplicates and closes with the budget on, checked against the same calls with
// the budget off (where every change runs at once, in call order).
TEST_F(GrTextureModTest, WaitingChangesGiveWhatImmediateChangesGive) {
    constexpr u32 SLOTS = 6, STEPS = 600;
    struct Run {
        HGrTexture slot[SLOTS] = {};
    };
    auto play = [&](bool limited, Run& run) {
        GrTextureSetFrameBudget(limited);
        u32 side[SLOTS] = {};  // what each slot's size becomes, known without looking at the texture
        std::mt19937 engine(1234);
        auto random = [&] { return (u32)engine(); };
        auto pick = [&] { return random() % SLOTS; };
        for (u32 step = 0; step < STEPS; ++step) {
            const u32  what = random() % 30, i = pick(), j = pick();
            const u32  size = 16u << (random() % 4);  // up to 128: blending costs 10
            const u32  colour = random();
            HGrTexture& a = run.slot[i];
            HGrTexture& b = run.slot[j];
            const u32   pos[2] = {(random() % 4) * 4, (random() % 4) * 4};
            const u32   rect[4] = {0, 0, 4u << (random() % 4), 4u << (random() % 4)};
            if (!a) {
                a       = MakeSolid(size, colour);
                side[i] = size;
                continue;
            }
            switch (what) {
            case 9:  // the end of a frame
                if (limited)
                    EndFrame();
                break;
            case 3:
                if (b && i != j)
                    GrTextureCopy(a, pos, b, GR_BLT_BLEND);
                break;
            case 4: GrTextureAdjust(a, 0.05f, 1.1f, 0.3f, 0.9f, 1.0f); break;
            case 5: GrTextureConvertAlpha(a, colour % 2); break;
            case 6:
                if (b && i != j) {
                    HandleClose(b);
                    b       = GrTextureDuplicate(a);
                    side[j] = side[i];
                }
                break;
            case 7:
                HandleClose(a);
                a = nullptr;
                break;
            case 8:
                if (side[i] > 16) {
                    side[i] /= 2;
                    GrTextureRemoveLevel(a, true);
                }
                break;
            default:  // blits, most of them blending (a source above 64 x 64 costs 10)
                if (b && i != j)
                    GrTextureBlt(a, pos, b, rect, 0, random() % 4 ? GR_BLT_BLEND : 0);
                break;
            }
        }
        // Whatever still waits runs in later frames, each of which makes progress.
        GrTextureSetFrameBudget(false);
        for (u32 frame = 0; frame < 100; ++frame)
            EndFrame();
    };
    Run waiting, immediate;
    play(true, waiting);
    play(false, immediate);
    for (u32 i = 0; i < SLOTS; ++i) {
        ASSERT_EQ(!waiting.slot[i], !immediate.slot[i]);
        if (!waiting.slot[i])
            continue;
        EXPECT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(waiting.slot[i])));
        EXPECT_EQ(DataOf(waiting.slot[i])->m_dims[0], DataOf(immediate.slot[i])->m_dims[0]) << i;
        EXPECT_EQ(Level0(waiting.slot[i]), Level0(immediate.slot[i])) << i;
    }
    for (u32 i = 0; i < SLOTS; ++i) {
        if (waiting.slot[i])
            HandleClose(waiting.slot[i]);
        if (immediate.slot[i])
            HandleClose(immediate.slot[i]);
    }
}

}  // namespace

// ---- Wrong use ---------------------------------------------------------------------------------

using GrTextureModDeathTest = GrTextureModTest;

TEST_F(GrTextureModDeathTest, ChangesToTexturesThatAreNotModifiableAssert) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    HGrTexture plain  = MakeSolid(16, 0xFF000000, 0);
    HGrTexture source = MakeSolid(16, 0xFF000000);
    const u32  pos[2] = {0, 0};
    EXPECT_DEATH(GrTextureAdjust(plain, 0.1f, 1, 0, 1, 1), "GR_TEXTURE_ENABLE_MODIFICATION");
    EXPECT_DEATH(GrTextureCopy(plain, pos, source, 0), "GR_TEXTURE_ENABLE_MODIFICATION");
    HandleClose(plain);
    HandleClose(source);
}
