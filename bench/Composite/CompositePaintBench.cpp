// Painting a full player composite (8 base and 8 item components of one profession and sex, four
// items dyed through masks, full size) into its DXT1 skin and DXT5 armour textures, against a
// peer pipeline doing the same rectangles with libsquish: the targets and the component textures
// decoded (squish::DecompressImage), the same copies and blends in RGBA bytes, the targets encoded
// again (squish::CompressImage, range fit). Counter: ms per composite. Check: the PSNR of each
// side's armour texture against the same painting computed exactly in floating point from the
// component textures as libsquish decodes them.

#include "Composite/CompositeComponent.h"
#include "Composite/CompositePaint.h"
#include "Const/ConstComposite.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Record/GrRecord.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureMod.h"

#include <benchmark/benchmark.h>
#include <squish.h>

#include "BenchReport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// SKIN and ARMOUR serve both as blit ids and as indices into dims, blocks, targets and s_blits, so
// they have to stay 0 and 1.
constexpr u32   PROFESSION = 1, SEX = 0, SKIN = 0, ARMOUR = 1, DYED_ITEMS = 4;
// The peer and Exact() multiply colours by this directly, while our side passes it in the dye, so
// all three have to agree for the PSNR to mean anything.
constexpr float VALUE      = 0.8f;  // the dye: darker by a fifth, nothing else
constexpr u32   TEXTURE_FLAGS = 64;

struct Component {
    u32             position;
    bool            dyed;
    u32             dims[2][2];    // per blit (skin, armour): the texture's size, the bounding box in powers of two
    std::vector<u8> blocks[2];     // per blit: DXT5
    std::vector<u8> maskBlocks;    // DXT5 of the armour texture's mask (alpha), dyed items only
};

struct Blit {
    u32 id, width, height;
};
// The order has to follow SKIN and ARMOUR, because loops index this table and a component's arrays
// together. The armour size is repeated as a plain 512 in Exact(), Psnr() and the readbacks, so a
// new size has to be changed there too.
constexpr Blit s_blits[2] = {{SKIN, 512, 256}, {ARMOUR, 512, 512}};

std::vector<u8> EncodeDxt5(const std::vector<u32>& argb, u32 w, u32 h) {
    // DXT5 stores a 4 x 4 block in 16 bytes, one byte per pixel, so 64 x 32 pixels take 2048
    // bytes. This holds only for sides that are multiples of 4, which Components() ensures.
    std::vector<u8> out((size_t)w * h);
    const Coord2u   dims      = {w, h};
    void*           dest[1]   = {out.data()};
    const void*     source[1] = {argb.data()};
    ImgBltImage(dest, nullptr, GR_FORMAT_DXT5, nullptr, source, nullptr, GR_FORMAT_A8R8G8B8, nullptr, &dims, 1, 0,
                nullptr);
    return out;
}

// Base and item components of every position that has rectangles in the armour texture.
std::vector<Component> Components() {
    std::vector<Component> out;
    u32                    dyed = 0;
    // The base component comes out before the item of the same position. The paint loops and
    // Exact() keep this order, and it decides the result where rectangles overlap, since the later
    // copy wins.
    for (u32 position = 0; position < COMPOSITE_COMPONENTS; ++position)
        for (u32 item = 0; item < 2; ++item) {
            u32 bounds[4];
            Composite::GetBlitBounds(PROFESSION, SEX, ARMOUR, position, bounds);
            if (bounds[2] <= bounds[0])
                continue;
            Component c{};
            c.position = position;
            // The dye goes to the items of the first four positions that were kept; a position
            // skipped above uses up none of the four, and a base component is never dyed.
            c.dyed     = item && dyed < DYED_ITEMS;
            dyed += c.dyed;
            for (u32 blit = 0; blit < 2; ++blit) {
                u32 box[4];
                Composite::GetBlitBounds(PROFESSION, SEX, blit, position, box);
                const u32 w = box[2] > box[0] ? box[2] - box[0] : 4, h = box[3] > box[1] ? box[3] - box[1] : 4;
                u32*      d = c.dims[blit];
                // Rounding up gives a power of two of at least one DXT block: a box 100 wide makes
                // a texture 128 wide, and a box with no width falls back to 4.
                d[0]        = std::max(4u, std::bit_ceil(w));
                d[1]        = std::max(4u, std::bit_ceil(h));
                std::vector<u32> argb((size_t)d[0] * d[1]), mask(argb.size());
                for (u32 y = 0; y < d[1]; ++y)
                    for (u32 x = 0; x < d[0]; ++x) {
                        const u32 r = (x * 7 + position * 31) & 0xFF, g = (y * 5 + item * 90) & 0xFF, b = (x + y) & 0xFF;
                        // Alpha matters to the skin blend: a base at 0xC0 covers 192/255, about 75
                        // percent, and an item at 0xFF replaces what lies under it.
                        argb[y * d[0] + x] = ((item ? 0xFFu : 0xC0u) << 24) | (r << 16) | (g << 8) | b;
                        // The mask's alpha rises from left to right, so a dyed item runs from
                        // undyed to almost fully dyed: with a width of 64 the last column gets 63
                        // * 255 / 64 = 251.
                        mask[y * d[0] + x] = ((x * 255 / d[0]) << 24) | 0xFFFFFF;
                    }
                c.blocks[blit] = EncodeDxt5(argb, d[0], d[1]);
                if (c.dyed && blit == ARMOUR)
                    c.maskBlocks = EncodeDxt5(mask, d[0], d[1]);
            }
            out.push_back(std::move(c));
        }
    return out;
}

const std::vector<Component>& TheComponents() {
    // Built once on the first call, which in both rows falls before the timed loop. Loaded entries
    // keep pointers into this vector, so it has to stay unchanged.
    static const std::vector<Component> s_components = Components();
    return s_components;
}

// The rectangles of a position in a blit, each with its place in the component texture.
template <class F>
void ForRects(u32 blit, u32 position, F f) {
    u32 bounds[4], count = 0;
    // The top left corner of the bounds is the component texture's origin. With bounds starting at
    // (128, 64), a rectangle at (160, 64) reads from (32, 0). The subtraction is unsigned, so a
    // rectangle has to lie inside the bounds.
    Composite::GetBlitBounds(PROFESSION, SEX, blit, position, bounds);
    const ConstCompositeRect* rects = ConstCompositeGetBlits(PROFESSION, SEX, blit, position, &count);
    for (u32 i = 0; i < count; ++i)
        f(rects[i], rects[i].x0 - bounds[0], rects[i].y0 - bounds[1]);
}

// The exact painting of the armour texture (RGB) from the components as libsquish decodes them.
std::vector<double> Exact() {
    // Pixels no rectangle touches stay black and still count in the PSNR. Each component
    // overwrites what is there, so they have to be visited in painting order.
    std::vector<double> out((size_t)512 * 512 * 3, 0.0);
    for (const Component& c : TheComponents()) {
        const u32* d = c.dims[ARMOUR];
        std::vector<u8> rgba((size_t)d[0] * d[1] * 4), mask(rgba.size());
        squish::DecompressImage(rgba.data(), (int)d[0], (int)d[1], c.blocks[ARMOUR].data(), squish::kDxt5);
        if (c.dyed)
            squish::DecompressImage(mask.data(), (int)d[0], (int)d[1], c.maskBlocks.data(), squish::kDxt5);
        ForRects(ARMOUR, c.position, [&](const ConstCompositeRect& r, u32 sx, u32 sy) {
            for (u32 y = r.y0; y < r.y1; ++y)
                for (u32 x = r.x0; x < r.x1; ++x) {
                    const u8* s = &rgba[((size_t)(sy + y - r.y0) * d[0] + sx + x - r.x0) * 4];
                    // An undyed component has weight 0 and is copied. For a colour of 200 under a
                    // mask of 128, a is 0.502 and the result is 200 * 0.498 + 160 * 0.502 = 179.9,
                    // kept unrounded.
                    const double a = c.dyed ? mask[((size_t)(sy + y - r.y0) * d[0] + sx + x - r.x0) * 4 + 3] / 255.0 : 0;
                    for (u32 k = 0; k < 3; ++k)
                        out[((size_t)y * 512 + x) * 3 + k] = s[k] * (1 - a) + s[k] * VALUE * a;
                }
        });
    }
    return out;
}

std::string Psnr(const u8* rgba, const std::vector<double>& exact) {
    double sum = 0;
    for (size_t i = 0; i < (size_t)512 * 512; ++i)
        for (u32 k = 0; k < 3; ++k) {
            const double d = rgba[i * 4 + k] - exact[i * 3 + k];
            sum += d * d;
        }
    const double mse = sum / (double)exact.size();
    char         text[64];
    // An mse of 6.5 gives 10 * log10(65025 / 6.5) = 40 dB. A perfect match would divide by zero,
    // so 99 is reported instead.
    std::snprintf(text, sizeof(text), "PSNR %.1f dB against the exact painting",
                  mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0);
    return text;
}

void BM_Paint_Ours(benchmark::State& state) {
    GrRecordInstall(GR_INTERFACE_GLES3);
    GrDeviceResetChoiceForTest();
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    GrTextureSetFrameBudget(false);  // every change runs when asked for, not spread over frames
    // mask is null for an undyed component, and paint() picks the dyed or the plain blit by it.
    struct Loaded {
        const Component* c;
        HGrTexture       skin, armour, mask;
    };
    std::vector<Loaded> loaded;
    for (const Component& c : TheComponents()) {
        const void* skinLevel[1]   = {c.blocks[SKIN].data()};
        const void* armourLevel[1] = {c.blocks[ARMOUR].data()};
        const void* maskLevel[1]   = {c.maskBlocks.data()};
        loaded.push_back({&c, GrTextureCreate(skinLevel, GR_FORMAT_DXT5, c.dims[SKIN], 1, TEXTURE_FLAGS),
                          GrTextureCreate(armourLevel, GR_FORMAT_DXT5, c.dims[ARMOUR], 1, TEXTURE_FLAGS),
                          c.dyed ? GrTextureCreate(maskLevel, GR_FORMAT_DXT5, c.dims[ARMOUR], 1, TEXTURE_FLAGS)
                                 : nullptr});
    }
    for (const Loaded& l : loaded)  // made ready before the first painting
        for (HGrTexture texture : {l.skin, l.armour, l.mask})
            if (texture)
                IGrTextureFinish(IGrTextureFromHandle(texture));
    const float    dye[5] = {0.0f, 1.0f, 0.0f, 1.0f, VALUE};
    CompositeColor colour(dye);
    HGrTexture     targets[2] = {};
    auto paint = [&]() {
        for (const Loaded& l : loaded) {
            Composite::BlitTexture(targets[0], l.skin, PROFESSION, SEX, SKIN, l.c->position, 0, 1);
            if (l.mask)
                Composite::DyedBlitTexture(targets[1], l.armour, PROFESSION, SEX, ARMOUR, l.c->position, 0, 0,
                                           &colour, l.mask);
            else
                Composite::BlitTexture(targets[1], l.armour, PROFESSION, SEX, ARMOUR, l.c->position, 0, 0);
        }
        // Finishing both targets inside paint() keeps their work in the iteration that asked for
        // it.
        for (HGrTexture target : targets)
            IGrTextureFinish(IGrTextureFromHandle(target));
    };
    for (u32 i = 0; i < 2; ++i)
        targets[i] = Composite::CreateBlitTexture(s_blits[i].id, 0, TEXTURE_FLAGS);
    paint();  // the check, on fresh targets
    std::vector<u32> armour((size_t)512 * 512);
    // Read back before the timed loop, so the check covers exactly one painting. A8B8G8R8 has red
    // in the lowest byte, which on a little-endian machine gives the R, G, B, A order Psnr()
    // reads.
    DdiTextureBlt(IGrTextureGetId(IGrTextureFromHandle(targets[1])), armour.data(), GR_FORMAT_A8B8G8R8, 512 * 4, 0);
    for (auto _ : state)
        paint();
    state.counters["ms/composite"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    BenchSetCheck(state, Psnr((const u8*)armour.data(), Exact()));
    for (HGrTexture target : targets)
        HandleClose(target);
    for (const Loaded& l : loaded) {
        HandleClose(l.skin);
        HandleClose(l.armour);
        HandleCloseSafe(l.mask);
    }
    GrTextureSetFrameBudget(true);
    HandleClose(device);
    GrRecordUninstall(GR_INTERFACE_GLES3);
}

void BM_Paint_Squish(benchmark::State& state) {
    std::vector<u8> targetBlocks[2];
    std::vector<u8> rgba[2];
    for (u32 i = 0; i < 2; ++i) {
        rgba[i].assign((size_t)s_blits[i].width * s_blits[i].height * 4, 0);
        targetBlocks[i].resize((size_t)squish::GetStorageRequirements((int)s_blits[i].width, (int)s_blits[i].height,
                                                                     i ? squish::kDxt5 : squish::kDxt1));
    }
    const int flags[2] = {squish::kDxt1 | squish::kColourRangeFit, squish::kDxt5 | squish::kColourRangeFit};
    // The first painting decodes targetBlocks, so the black start image has to be encoded once
    // beforehand.
    for (u32 i = 0; i < 2; ++i)
        squish::CompressImage(rgba[i].data(), (int)s_blits[i].width, (int)s_blits[i].height, targetBlocks[i].data(),
                              flags[i]);
    // Kept outside the lambda so the buffers hold their capacity: the untimed first painting grows
    // them, and the timed ones allocate nothing for them.
    std::vector<u8> source, mask;
    auto paint = [&]() {
        for (u32 i = 0; i < 2; ++i)
            squish::DecompressImage(rgba[i].data(), (int)s_blits[i].width, (int)s_blits[i].height,
                                    targetBlocks[i].data(), i ? squish::kDxt5 : squish::kDxt1);
        for (const Component& c : TheComponents())
            for (u32 i = 0; i < 2; ++i) {
                const u32* dims = c.dims[i];
                source.resize((size_t)dims[0] * dims[1] * 4);
                squish::DecompressImage(source.data(), (int)dims[0], (int)dims[1], c.blocks[i].data(), squish::kDxt5);
                const bool dyed = c.dyed && i == ARMOUR;
                if (dyed) {
                    mask.resize(source.size());
                    squish::DecompressImage(mask.data(), (int)dims[0], (int)dims[1], c.maskBlocks.data(),
                                            squish::kDxt5);
                }
                ForRects(s_blits[i].id, c.position, [&](const ConstCompositeRect& r, u32 sx, u32 sy) {
                    for (u32 y = r.y0; y < r.y1; ++y)
                        for (u32 x = r.x0; x < r.x1; ++x) {
                            // The mask has the armour texture's dimensions, so si addresses the
                            // same texel in both. With r.x0 = 160 and sx = 32, x = 165 reads
                            // column 37.
                            const size_t si = ((size_t)(sy + y - r.y0) * dims[0] + sx + x - r.x0) * 4;
                            u8*          d  = &rgba[i][((size_t)y * s_blits[i].width + x) * 4];
                            const u8*    s  = &source[si];
                            if (i == SKIN) {  // blended by the source's alpha
                                // Adding 127 rounds the division to nearest: 200 over 100 at alpha
                                // 192 gives (38400 + 6300 + 127) / 255 = 175. The target's own
                                // alpha is left as it was.
                                const u32 a = s[3];
                                for (u32 k = 0; k < 3; ++k)
                                    d[k] = (u8)((s[k] * a + d[k] * (255 - a) + 127) / 255);
                            } else if (!dyed) {
                                std::copy(s, s + 4, d);
                            } else {  // the undyed copy, the dyed one over it by the mask
                                // The dyed colour is rounded to a byte before mixing, which
                                // Exact() does not do: 200 dyes to 160, and a mask of 128 gives
                                // (25400 + 20480 + 127) / 255 = 180 against 179.9.
                                const u32 a = mask[si + 3];
                                for (u32 k = 0; k < 3; ++k)
                                    d[k] = (u8)((s[k] * (255 - a) + (u32)(s[k] * VALUE + 0.5f) * a + 127) / 255);
                                d[3] = s[3];
                            }
                        }
                });
            }
        for (u32 i = 0; i < 2; ++i)
            squish::CompressImage(rgba[i].data(), (int)s_blits[i].width, (int)s_blits[i].height,
                                  targetBlocks[i].data(), flags[i]);
    };
    paint();  // the check, on fresh targets
    std::vector<u8> armour((size_t)512 * 512 * 4);
    // The check decodes the finished blocks instead of using rgba, so the loss of the DXT5
    // encoding counts here as it does for our side's compressed target.
    squish::DecompressImage(armour.data(), 512, 512, targetBlocks[1].data(), squish::kDxt5);
    for (auto _ : state)
        paint();
    state.counters["ms/composite"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    BenchSetCheck(state, Psnr(armour.data(), Exact()));
}

}  // namespace

BENCHMARK(BM_Paint_Ours)->Name("CompositePaint/ours/16_components")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paint_Squish)->Name("CompositePaint/squish/16_components")->Unit(benchmark::kMillisecond);
