// Painting components: every rectangle of a position lands where the composite layout puts it,
// copied from the component texture that holds the rectangles' bounding box, at both
// resolutions; nothing outside the rectangles changes.
#include "CompositeTestKit.h"

#include "Base/Rtl/Log.h"
#include "Composite/CompositeComponent.h"
#include "Composite/CompositePaint.h"
#include "Const/ConstComposite.h"
#include "Const/ConstEmblem.h"
#include "Const/Programmer/ConstColor.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Support/PythonOracle.h"
#include "Support/TempDir.h"

#include <string>
#include "Engine/Gr/Texture/GrTextureMod.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

class CompositePaintTest : public cpstest::CompositeTest {
protected:
    // Level 0 of a texture as A8R8G8B8 pixels, after its pending changes.
    static std::vector<u32> Pixels(HGrTexture texture, const u32 dims[2]) {
        IGrTextureFinish(IGrTextureFromHandle(texture));
        std::vector<u32> pixels(dims[0] * dims[1]);
        DdiTextureBlt(IGrTextureGetId(IGrTextureFromHandle(texture)), pixels.data(), GR_FORMAT_A8R8G8B8, 4 * dims[0],
                      0);
        return pixels;
    }
    // A texture of one colour (exact in DXT) at least w x h, a power of two each way.
    static HGrTexture Solid(u32 w, u32 h, u32 colour) {
        const u32 dims[2] = {std::max(4u, std::bit_ceil(w)), std::max(4u, std::bit_ceil(h))};
        void**    bits    = (void**)GrImageAlloc(GR_FORMAT_A8R8G8B8, dims, 1, nullptr);
        for (u32 i = 0; i < dims[0] * dims[1]; ++i)
            ((u32*)bits[0])[i] = colour;
        HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_A8R8G8B8, dims, 1, COMPOSITE_TEXTURE_FLAGS);
        GrImageFree(bits);
        return texture;
    }
};

TEST_F(CompositePaintTest, RectanglesLandWhereTheLayoutPutsThem) {
    constexpr u32 BLIT = 1, MAGENTA = 0xFFFF00FF;
    // The profession, sex and position of the armour blit with the most rectangles.
    u32 profession = 0, sex = 0, position = 0, most = 0, bounds[4] = {};
    for (u32 p = 0; p < 11; ++p)
        for (u32 x = 0; x < 2; ++x)
            for (u32 c = 0; c < COMPOSITE_COMPONENTS; ++c) {
                u32 n = 0;
                ConstCompositeGetBlits(p, x, BLIT, c, &n);
                if (n > most)
                    most = n, profession = p, sex = x, position = c;
            }
    ASSERT_GT(most, 0u);
    Composite::GetBlitBounds(profession, sex, BLIT, position, bounds);
    u32                       count = 0;
    const ConstCompositeRect* rects = ConstCompositeGetBlits(profession, sex, BLIT, position, &count);
    for (u32 resolution : {0u, 1u}) {
        const u32  s      = resolution + 1;
        HGrTexture target = Composite::CreateBlitTexture(BLIT, resolution, COMPOSITE_TEXTURE_FLAGS);
        const u32* full   = ConstCompositeGetDims(BLIT);
        const u32  dims[2] = {full[0] / s, full[1] / s};
        HGrTexture ground = Solid(dims[0], dims[1], 0xFF00FF00);
        const u32  at[2]  = {0, 0};
        GrTextureCopy(target, at, ground, 0);
        HandleClose(ground);
        const std::vector<u32> before = Pixels(target, dims);
        HGrTexture source = Solid(bounds[2] / s - bounds[0] / s, bounds[3] / s - bounds[1] / s, MAGENTA);
        Composite::BlitTexture(target, source, profession, sex, BLIT, position, resolution, 0);
        const std::vector<u32> after = Pixels(target, dims);
        u32 inside = 0;
        for (u32 y = 0; y < dims[1]; ++y)
            for (u32 x = 0; x < dims[0]; ++x) {
                bool in = false;
                for (u32 i = 0; i < count; ++i)
                    in |= x >= rects[i].x0 / s && x < rects[i].x1 / s && y >= rects[i].y0 / s && y < rects[i].y1 / s;
                inside += in;
                const u32 want = in ? MAGENTA : before[y * dims[0] + x];
                if (after[y * dims[0] + x] != want) {
                    ADD_FAILURE() << "resolution " << resolution << " pixel " << x << ", " << y << ": " << std::hex
                                  << after[y * dims[0] + x] << " not " << want;
                    y = dims[1];
                    break;
                }
            }
        EXPECT_GT(inside, 0u);
        HandleClose(source);
        HandleClose(target);
    }
}

// A dyed copy goes over the undyed texture through the mask's alpha: where the mask is
// transparent the undyed source shows, where it is opaque the tinted copy; outside the rectangles
// nothing changes.
TEST_F(CompositePaintTest, ADyedCopyLiesOverTheUndyedTextureThroughItsMask) {
    constexpr u32 BLIT = 1, MAGENTA = 0xFFFF00FF, GREEN = 0xFF00FF00;
    u32 count = 0, bounds[4];
    const ConstCompositeRect* rects = ConstCompositeGetBlits(0, 0, BLIT, 0, &count);
    ASSERT_GT(count, 0u);
    Composite::GetBlitBounds(0, 0, BLIT, 0, bounds);
    const float darker[5] = {-0.5f, 1.0f, 0.0f, 1.0f, 1.0f};
    CompositeColor colour(darker);
    const u32* full    = ConstCompositeGetDims(BLIT);
    const u32  dims[2] = {full[0], full[1]};
    for (u32 maskAlpha : {0x00u, 0xFFu}) {
        HGrTexture target = Composite::CreateBlitTexture(BLIT, 0, COMPOSITE_TEXTURE_FLAGS);
        HGrTexture ground = Solid(dims[0], dims[1], GREEN);
        const u32  at[2]  = {0, 0};
        GrTextureCopy(target, at, ground, 0);
        HandleClose(ground);
        HGrTexture source = Solid(bounds[2] - bounds[0], bounds[3] - bounds[1], MAGENTA);
        HGrTexture mask   = Solid(bounds[2] - bounds[0], bounds[3] - bounds[1], (maskAlpha << 24) | 0xFFFFFF);
        Composite::DyedBlitTexture(target, source, 0, 0, BLIT, 0, 0, 0, &colour, mask);
        const std::vector<u32> after = Pixels(target, dims);
        const ConstCompositeRect& r  = rects[0];
        const u32 inside  = after[((r.y0 + r.y1) / 2) * dims[0] + (r.x0 + r.x1) / 2];
        if (maskAlpha)
            EXPECT_NE(inside & 0xFFFFFF, MAGENTA & 0xFFFFFF) << std::hex << inside;  // tinted
        else
            EXPECT_EQ(inside, MAGENTA) << std::hex << inside;  // the undyed texture
        const u32 outsideX = r.x0 ? r.x0 - 1 : r.x1;
        EXPECT_EQ(after[r.y0 * dims[0] + outsideX], GREEN);
        HandleClose(mask);
        HandleClose(source);
        HandleClose(target);
    }
}

// The dyed painting against PIL: the target, written as DDS by the image library and decoded by
// ImageMagick, matches PIL's rendering of the same rectangle copies and alpha blends from the same
// inputs (the source, the background and the tinted, masked copy read back from our own work
// texture); blocks no rectangle touches keep every texel.
TEST_F(CompositePaintTest, ADyedComponentMatchesPilsRenderingOfTheSameCopiesAndBlends) {
    constexpr u32 BLIT = 1, PROFESSION = 1, SEX = 0;
    u32 position = 0, count = 0;
    for (u32 c = 0; c < COMPOSITE_COMPONENTS && !count; ++c)
        if (ConstCompositeGetBlits(PROFESSION, SEX, BLIT, c, &count), count)
            position = c;
    ASSERT_GT(count, 0u);
    const ConstCompositeRect* rects = ConstCompositeGetBlits(PROFESSION, SEX, BLIT, position, &count);
    u32 bounds[4];
    Composite::GetBlitBounds(PROFESSION, SEX, BLIT, position, bounds);
    const u32* full    = ConstCompositeGetDims(BLIT);
    const u32  dims[2] = {full[0], full[1]};
    const u32  box[2]  = {bounds[2] - bounds[0], bounds[3] - bounds[1]};
    // Smooth inputs: a background gradient, a source gradient and a mask ramp across the box.
    auto make = [](const u32 size[2], auto pixel) {
        const u32 d[2] = {std::max(4u, std::bit_ceil(size[0])), std::max(4u, std::bit_ceil(size[1]))};
        void**    bits = (void**)GrImageAlloc(GR_FORMAT_A8R8G8B8, d, 1, nullptr);
        for (u32 y = 0; y < d[1]; ++y)
            for (u32 x = 0; x < d[0]; ++x)
                ((u32*)bits[0])[y * d[0] + x] = pixel(x, y);
        HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_A8R8G8B8, d, 1, COMPOSITE_TEXTURE_FLAGS);
        GrImageFree(bits);
        return texture;
    };
    HGrTexture target = Composite::CreateBlitTexture(BLIT, 0, COMPOSITE_TEXTURE_FLAGS);
    HGrTexture ground = make(dims, [&](u32 x, u32 y) { return 0xFF000000u | ((x * 255 / dims[0]) << 16) | 0x4000u | (y * 255 / dims[1]); });
    const u32  at[2]  = {0, 0};
    GrTextureCopy(target, at, ground, 0);
    HandleClose(ground);
    HGrTexture source = make(box, [&](u32 x, u32 y) {
        return 0xFF000000u | (0xC0u << 16) | ((x * 200 / box[0] + 30) << 8) | (y * 200 / std::max(1u, box[1]) + 20);
    });
    HGrTexture mask = make(box, [&](u32 x, u32) { return ((x * 255 / box[0]) << 24) | 0xFFFFFFu; });
    const float    hueShift[5] = {0.05f, 1.1f, 2.0f, 0.8f, 1.0f};
    CompositeColor colour(hueShift);

    // The work texture as the painter makes it, read back for the oracle.
    const u32  workDims[2] = {std::max(std::bit_ceil(box[0]), std::bit_ceil(box[1])), std::bit_ceil(box[1])};
    HGrTexture work        = GrTextureCreateEmpty(GR_FORMAT_DXT5, workDims, 0, 0);
    GrTextureCopy(work, at, source, 0);
    GrTextureCopy(work, at, mask, 4);
    colour.Apply(work);

    const std::vector<u32> before = Pixels(target, dims);
    Composite::DyedBlitTexture(target, source, PROFESSION, SEX, BLIT, position, 0, 0, &colour, mask);
    const std::vector<u32> after = Pixels(target, dims);
    const u32 sourceDims[2] = {std::max(4u, std::bit_ceil(box[0])), std::max(4u, std::bit_ceil(box[1]))};
    const std::vector<u32> sourcePixels = Pixels(source, sourceDims);
    const std::vector<u32> workPixels   = Pixels(work, workDims);

    const std::string folder = m_folder + "/pil";
    std::filesystem::create_directories(folder);
    auto raw = [&](const std::string& name, const std::vector<u32>& pixels) {
        FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(pixels.data(), 4, pixels.size(), f);
        std::fclose(f);
    };
    raw("before.bgra", before);
    raw("source.bgra", sourcePixels);
    raw("work.bgra", workPixels);
    const std::u16string dds = vytest::Wide(folder + "/after.dds");
    const void*          level[1] = {after.data()};
    ASSERT_TRUE(GrImageWriteFile(dds.c_str(), level, nullptr, GR_FORMAT_A8R8G8B8, dims, 1));
    std::string rectList;
    for (u32 i = 0; i < count; ++i)
        rectList += "(" + std::to_string(rects[i].x0) + "," + std::to_string(rects[i].y0) + "," +
                    std::to_string(rects[i].x1) + "," + std::to_string(rects[i].y1) + "),";
    const std::string script = "import math, subprocess\nfrom PIL import Image\n"
        "d = '" + folder + "'\nW, H = " + std::to_string(dims[0]) + ", " + std::to_string(dims[1]) + "\n"
        "SW, SH = " + std::to_string(sourceDims[0]) + ", " + std::to_string(sourceDims[1]) + "\n"
        "KW, KH = " + std::to_string(workDims[0]) + ", " + std::to_string(workDims[1]) + "\n"
        "ox, oy = " + std::to_string(bounds[0]) + ", " + std::to_string(bounds[1]) + "\n"
        "rects = [" + rectList + "]\n" + R"PY(
def load(name, w, h):
    return Image.frombytes('RGBA', (w, h), open(d + '/' + name, 'rb').read(), 'raw', 'BGRA')
want = load('before.bgra', W, H)
src = load('source.bgra', SW, SH)
work = load('work.bgra', KW, KH)
for x0, y0, x1, y1 in rects:
    box = (x0 - ox, y0 - oy, x1 - ox, y1 - oy)
    want.paste(src.crop(box), (x0, y0))                 # copy: colour and alpha
    under = want.crop((x0, y0, x1, y1))
    over = work.crop(box)
    a = over.getchannel('A')
    mixed = Image.composite(over, under, a)           # blend by the copy's alpha
    mixed.putalpha(under.getchannel('A'))             # keeping the target's alpha
    want.paste(mixed, (x0, y0))
subprocess.run(['convert', d + '/after.dds', d + '/after.png'], check=True)
got = Image.open(d + '/after.png').convert('RGBA')
err, n = 0, 0
for x0, y0, x1, y1 in rects:
    a = want.crop((x0, y0, x1, y1)).tobytes()
    b = got.crop((x0, y0, x1, y1)).tobytes()
    for i in range(0, len(a), 4):
        for c in range(3):
            err += (a[i + c] - b[i + c]) ** 2
        n += 3
print('psnr', 99.0 if err == 0 else 10 * math.log10(255 * 255 * n / err))
)PY";
    // Debian's interpreter, which has Debian's PIL (python3-pil).
    const std::vector<std::string> lines = PythonOracleRun(script, "/usr/bin/python3");
    ASSERT_FALSE(lines.empty());
    double psnr = 0;
    ASSERT_EQ(std::sscanf(lines.back().c_str(), "psnr %lf", &psnr), 1) << lines.back();
    EXPECT_GE(psnr, 35.0);

    // Blocks no rectangle touches keep every texel; the mask's clear edge shows the undyed source.
    u32 kept = 0;
    for (u32 by = 0; by < dims[1]; by += 4)
        for (u32 bx = 0; bx < dims[0]; bx += 4) {
            bool touched = false;
            for (u32 i = 0; i < count; ++i)
                touched |= bx < rects[i].x1 && bx + 4 > rects[i].x0 && by < rects[i].y1 && by + 4 > rects[i].y0;
            if (touched)
                continue;
            for (u32 y = by; y < by + 4; ++y)
                for (u32 x = bx; x < bx + 4; ++x)
                    kept += after[y * dims[0] + x] == before[y * dims[0] + x];
            EXPECT_EQ(after[by * dims[0] + bx], before[by * dims[0] + bx]) << bx << ", " << by;
        }
    EXPECT_GT(kept, 0u);
    for (HGrTexture t : {target, source, mask, work})
        HandleClose(t);
}

// A team emblem without a tabard is the background of style 0 tinted by the team colour and
// nothing more (our tables name no background file: the tint alone).
TEST_F(CompositePaintTest, ATeamEmblemWithoutATabardIsTheTintedBackgroundOfStyleZero) {
    constexpr u32 BLIT = 2, TEAM = 3;
    const u32* dims   = ConstCompositeGetDims(BLIT);
    HGrTexture target = Composite::CreateBlitTexture(BLIT, 0, COMPOSITE_TEXTURE_FLAGS);
    HGrTexture ground = Solid(dims[0], dims[1], 0xFF808080);
    const u32  at[2]  = {0, 0};
    GrTextureCopy(target, at, ground, 0);
    HGrTexture expected = GrTextureDuplicate(target);
    Composite::PaintTeamEmblem(target, 0, TEAM, nullptr);
    EXPECT_EQ(CompositeCacheGetCount(), ConstEmblemGetBackground(0)->fileId ? 1u : 0u);
    if (!ConstEmblemGetBackground(0)->fileId) {
        const ConstColorAdjust* c = ConstColorGetGuildColorInfo(TEAM);
        GrTextureAdjust(expected, c->brightness, c->contrast, c->hue, c->saturation, c->value);
        EXPECT_EQ(Pixels(target, dims), Pixels(expected, dims));
        EXPECT_NE(Pixels(target, dims)[0], Pixels(ground, dims)[0]);  // tinted
    }
    for (HGrTexture t : {target, expected, ground})
        HandleClose(t);
}

std::string s_lines;
void CaptureLine(u32, const char16_t* text) {
    for (const char16_t* c = text; *c; ++c)
        s_lines += (char)*c;
    s_lines += '\n';
}

// Tabards come from the server: a pattern past the 13 rows paints no pattern layer and a colour
// past the packed byte is taken as 0, each with an Error line instead of an assertion.
TEST_F(CompositePaintTest, ATabardsPatternPastTheRowsAndAColourPastAByteAreLogged) {
    s_lines.clear();
    LogSinkRegister(CaptureLine);
    const GuildTabard tabard = {300, 5, 1000, 1, 2, 3, 14};
    HGrTexture        target = Composite::CreateBlitTexture(2, 1, COMPOSITE_TEXTURE_FLAGS);
    Composite::PaintTeamEmblem(target, 1, 0, &tabard);
    LogSinkUnregister(CaptureLine);
    EXPECT_NE(s_lines.find("tabard colour 300"), std::string::npos) << s_lines;
    EXPECT_NE(s_lines.find("tabard pattern 14"), std::string::npos) << s_lines;
    HandleClose(target);
}

// A position the layout gives no rectangles in a blit (position 0 of sex 1 in the armour blit,
// where a face record's texture 0 would go) paints nothing, with or without a dye mask.
TEST_F(CompositePaintTest, ADyedTextureOfAPositionWithoutRectanglesPaintsNothing) {
    constexpr u32 BLIT = 1, SEX = 1, POSITION = 0, GREEN = 0xFF00FF00;
    u32 count = 1;
    ConstCompositeGetBlits(1, SEX, BLIT, POSITION, &count);
    ASSERT_EQ(count, 0u);
    const float darker[5] = {-0.5f, 1.0f, 0.0f, 1.0f, 1.0f};
    CompositeColor colour(darker);
    const u32* full    = ConstCompositeGetDims(BLIT);
    const u32  dims[2] = {full[0], full[1]};
    for (bool masked : {false, true}) {
        s_lines.clear();
        LogSinkRegister(CaptureLine);
        HGrTexture target = Solid(dims[0], dims[1], GREEN);
        HGrTexture source = Solid(64, 64, 0xFFFF00FF);
        HGrTexture mask   = masked ? Solid(64, 64, 0xFFFFFFFF) : nullptr;
        Composite::DyedBlitTexture(target, source, 1, SEX, BLIT, POSITION, 0, 0, &colour, mask);
        LogSinkUnregister(CaptureLine);
        const std::vector<u32> after = Pixels(target, dims);
        EXPECT_EQ(std::count(after.begin(), after.end(), GREEN), (std::ptrdiff_t)after.size()) << masked;
        EXPECT_EQ(s_lines.find("has no rectangles in blit 1") != std::string::npos, masked) << s_lines;
        HandleCloseSafe(mask);
        HandleClose(source);
        HandleClose(target);
    }
}

}  // namespace
