/*
 * Runs each direct kernel that has an exact route through A8R8G8B8 against that route and demands
 * identical bytes. HasExactTwoPassRoute picks the kernels out of the converter registry; the test
 * then converts one random source both ways, once directly and once through a hub image, into two
 * destinations that start out equal. Guard bytes catch writes outside the direct result.
 */
#include "Engine/Gr/Img/ImgBlt.h"

#include "BltImages.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

bool PropertyIsDxt(u32 f) { return ImgFmtClassify(f) & IMG_FMT_COMPRESSED; }

// Direct kernels that must equal unpacking (or decoding) into A8R8G8B8 and packing again:
// every direct flags-0 kernel except block-to-block transcodes, A8B8G8R8 from DXTN (which
// keeps the alpha block in alpha) and RG8_SNORM from V8U8 (no route through A8R8G8B8).
bool HasExactTwoPassRoute(const CImgConverter& c) {
    if (c.m_bltFlags || c.m_destFormat == c.m_sourceFormat)
        return false;
    // With A8R8G8B8 on either side the kernel is itself one half of the route, so there is nothing
    // independent to compare it with.
    if (c.m_destFormat == GR_FORMAT_A8R8G8B8 || c.m_sourceFormat == GR_FORMAT_A8R8G8B8)
        return false;
    if (PropertyIsDxt(c.m_destFormat) && PropertyIsDxt(c.m_sourceFormat))
        return false;
    if (c.m_destFormat == GR_FORMAT_A8B8G8R8 && c.m_sourceFormat == GR_FORMAT_DXTN)
        return false;
    return !(c.m_destFormat == GR_FORMAT_RG8_SNORM && c.m_sourceFormat == GR_FORMAT_V8U8);
}

TEST(ImgBltDirectKernels, EqualTheirTwoPassRoute) {
    // Sides of 1 to 9 leave every remainder modulo 4, so block formats meet partial blocks: a 5x9
    // image takes 2x3 blocks.
    std::vector<Coord2u> sizes;
    for (u32 y = 1; y <= 9; ++y)
        for (u32 x = 1; x <= 9; ++x)
            sizes.push_back({x, y});
    sizes.push_back({64, 64});
    std::mt19937 rng(21);
    u32 checked = 0;
    for (u32 i = 0; i < ImgBltConverterCount(); ++i) {
        const CImgConverter& direct = *ImgBltGetConverter(i);
        if (!HasExactTwoPassRoute(direct))
            continue;
        const CImgConverter* one = ImgBltFindConverter(GR_FORMAT_A8R8G8B8, direct.m_sourceFormat, 0);
        const CImgConverter* two = ImgBltFindConverter(direct.m_destFormat, GR_FORMAT_A8R8G8B8, 0);
        ASSERT_TRUE(one && two) << direct.m_destFormat << " <- " << direct.m_sourceFormat;
        ++checked;
        for (const Coord2u& dims : sizes) {
            BltImage source(direct.m_sourceFormat, dims, 1), hub(GR_FORMAT_A8R8G8B8, dims, 1);
            BltImage got(direct.m_destFormat, dims, 1), want(direct.m_destFormat, dims, 1);
            source.Randomise(rng);
            // Equal filler in both images lets a byte that only one route writes show up as a
            // difference.
            got.Fill(0x3C);
            want.Fill(0x3C);
            direct.Convert(got.bits[0].data(), nullptr, nullptr, (i32)got.pitches[0], source.bits[0].data(),
                           source.Palette(), (i32)source.pitches[0], &dims);
            one->Convert(hub.bits[0].data(), nullptr, nullptr, (i32)hub.pitches[0], source.bits[0].data(),
                         source.Palette(), (i32)source.pitches[0], &dims);
            two->Convert(want.bits[0].data(), nullptr, nullptr, (i32)want.pitches[0], hub.bits[0].data(), nullptr,
                         (i32)hub.pitches[0], &dims);
            ASSERT_TRUE(got.SameLevels(want))
                << direct.m_destFormat << " <- " << direct.m_sourceFormat << " at " << dims.x << "x" << dims.y;
            ASSERT_TRUE(got.GuardsIntact());
        }
    }
    // Keeps the test from passing on an empty selection if the filter rejects too much.
    EXPECT_GE(checked, 6u);
}

}  // namespace
