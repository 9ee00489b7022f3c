// The graphics core's images (GrImage.h): memory, conversion, flips, mip chains and scaling.
#include "Engine/Gr/GrImage.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFlip.h"
#include "Engine/Gr/Img/ImgScale.h"

namespace {

Coord2u ImageDims(const u32 dims[2]) { return {dims[0], dims[1]}; }

// Size of level n, with each side held at 1 once it is shifted out: 16 x 4 at level 3 gives 2 x 1,
// as 4 >> 3 is 0.
Coord2u LevelDims(const Coord2u& dims, u32 n) {
    return {dims.x >> n ? dims.x >> n : 1, dims.y >> n ? dims.y >> n : 1};
}

// For a full chain of 7 levels, a request of 3 gives 3, while 0 and 9 both give 7.
u32 ClampLevels(const Coord2u& dims, u32 maxLevels) {
    const u32 full = ImgCalcLevelCount(&dims);
    return maxLevels && maxLevels < full ? maxLevels : full;
}

// Only reports; the callers go on to convert whether or not a direct converter exists.
void ReportConversion(const char* name, u32 destFormat, u32 sourceFormat, u32 bltFlags) {
    if (!ImgBltFindConverter(destFormat, sourceFormat, bltFlags))
        GrPerfReportConversion(__FILE__, __LINE__, name, destFormat, sourceFormat, bltFlags);
}

}  // namespace

u32 GrImageCalcLevelCount(const u32 dims[2]) {
    const Coord2u d = ImageDims(dims);
    return ImgCalcLevelCount(&d);
}

// The level count is passed on unclamped, so ImgMemAlloc itself must give 0 its meaning.
void* GrImageAlloc(u32 format, const u32 dims[2], u32 levels, void** palette) {
    const Coord2u d = ImageDims(dims);
    return ImgMemAlloc(format, &d, levels, palette);
}

void GrImageFree(void* bits) { MemFree(bits); }

void GrImageBlt(void* destBits, void* destPalette, u32 destFormat, const void* sourceBits, const void* sourcePalette,
                u32 sourceFormat, const u32 dims[2], u32 maxLevels, u32 bltFlags) {
    ASSERT(destPalette || !(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED));
    ASSERT(sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED));
    const Coord2u d = ImageDims(dims);
    ReportConversion("GrImageBlt()", destFormat, sourceFormat, bltFlags);
    ImgBltImage((void* const*)destBits, (const u32*)destPalette, destFormat, nullptr, (const void* const*)sourceBits,
                (const u32*)sourcePalette, sourceFormat, nullptr, &d, ClampLevels(d, maxLevels), bltFlags, nullptr);
}

void GrImageBltRect(void* destBits, void* destPalette, u32 destFormat, const u32 destPos[2], const u32 destDims[2],
                    const void* sourceBits, const void* sourcePalette, u32 sourceFormat, const u32 sourceRect[4],
                    const u32 sourceDims[2], u32 maxLevels, u32 bltFlags) {
    ASSERT(destPalette || !(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED));
    ASSERT(sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED));
    Coord2u destBlock;
    ImgFmtGetBlockSize(&destBlock, destFormat);
    const Coord2u pos = ImageDims(destPos);
    const Coord2u dd = ImageDims(destDims);
    const Coord2u sd = ImageDims(sourceDims);
    const Rect2u rect{sourceRect[0], sourceRect[1], sourceRect[2], sourceRect[3]};
    // OR-ing the values lets one mask test them all, given a power-of-two block size. With a block
    // of 4, position 8 and width 64 give 72, whose low two bits are clear; position 6 gives 70 and
    // trips the assert.
    ASSERT(!((pos.x | dd.x) & (destBlock.x - 1)));
    ASSERT(!((pos.y | dd.y) & (destBlock.y - 1)));
    ASSERT(!((rect.x0 | rect.x1 | sd.x) & (destBlock.x - 1)));
    ASSERT(!((rect.y0 | rect.y1 | sd.y) & (destBlock.y - 1)));
    ASSERT(MathIsPow2(dd.x) && MathIsPow2(dd.y) && MathIsPow2(sd.x) && MathIsPow2(sd.y));
    u32 levels = ClampLevels(dd, maxLevels);
    const u32 sourceLevels = ImgCalcLevelCount(&sd);
    // Both chains must hold every copied level: a 256 x 256 destination has 9 and a 64 x 64 source
    // 7, so at most 7 are copied.
    levels = levels < sourceLevels ? levels : sourceLevels;
    ReportConversion("GrImageBlt()", destFormat, sourceFormat, bltFlags);
    ImgBltRect((void* const*)destBits, (const u32*)destPalette, destFormat, &pos, &dd, nullptr,
               (const void* const*)sourceBits, (const u32*)sourcePalette, sourceFormat, &rect, &sd, nullptr, levels,
               bltFlags, nullptr);
}

void GrImageFlip(void* bits, u32 format, const u32 dims[2], u32 maxLevels, u32 flipFlags) {
    ASSERT(format < GR_FORMATS);
    const Coord2u d = ImageDims(dims);
    ImgFlipImage((void* const*)bits, format, d, ClampLevels(d, maxLevels), flipFlags & GR_IMAGE_FLIP_HORIZONTAL,
                 flipFlags & GR_IMAGE_FLIP_VERTICAL);
}

// Works in A8R8G8B8, because ImgScaleLevel takes 32-bit pixels. The level table in bits must
// already have room for all wanted levels, as GrImageAlloc with 0 levels provides; nothing is
// reallocated here.
void GrImageGenerateMips(void* bits, void* palette, u32 format, const u32 dims[2], u32 levelsProvided,
                         u32 levelsWanted, float sharpness) {
    ASSERT(format < GR_FORMATS);
    ASSERT(levelsProvided);
    const Coord2u d = ImageDims(dims);
    const u32 wanted = ClampLevels(d, levelsWanted);
    if (levelsProvided >= wanted)
        return;
    void** image = (void**)bits;
    // For an A8R8G8B8 image the work table is the image itself and the new levels are written
    // straight into it.
    void** work = image;
    if (format != GR_FORMAT_A8R8G8B8) {
        // The temporary block has space for every wanted level, but only the provided ones are
        // converted into it; the loop below fills the rest.
        work = ImgMemAlloc(GR_FORMAT_A8R8G8B8, &d, wanted, nullptr);
        ImgBltImage(work, nullptr, GR_FORMAT_A8R8G8B8, nullptr, image, (const u32*)palette, format, nullptr, &d,
                    levelsProvided, 0, nullptr);
    }
    // Must run upwards, since each level is read from the one just before it. The assert on
    // levelsProvided keeps n - 1 from dropping below 0.
    for (u32 n = levelsProvided; n < wanted; ++n) {
        const Coord2u from = LevelDims(d, n - 1);
        const Coord2u to = LevelDims(d, n);
        ImgScaleLevel((u32*)work[n], &to, (const u32*)work[n - 1], &from, sharpness);
    }
    if (work != image) {
        // Both tables are advanced by levelsProvided and the size is that of the first new level,
        // so the caller's own levels are not rewritten by a round trip through A8R8G8B8. For an 8
        // x 8 image with one level given, the conversion starts at 4 x 4 and covers three levels.
        const Coord2u first = LevelDims(d, levelsProvided);
        ImgBltImage(image + levelsProvided, (const u32*)palette, format, nullptr, work + levelsProvided, nullptr,
                    GR_FORMAT_A8R8G8B8, nullptr, &first, wanted - levelsProvided, 0, nullptr);
        MemFree(work);
    }
}

// Converts to A8R8G8B8 on either side only where the format differs, so up to two temporary blocks
// are in use. Only level 0 is read and written; lower levels of the destination keep their old
// content.
void GrImageScale(void* destBits, void* destPalette, u32 destFormat, const u32 destDims[2], const void* sourceBits,
                  const void* sourcePalette, u32 sourceFormat, const u32 sourceDims[2], float sharpness) {
    ASSERT(destFormat < GR_FORMATS);
    ASSERT(destDims[0] && destDims[1]);
    ASSERT(sourceFormat < GR_FORMATS);
    ASSERT(sourceDims[0] && sourceDims[1]);
    const Coord2u dd = ImageDims(destDims);
    const Coord2u sd = ImageDims(sourceDims);
    void* const* source = (void* const*)sourceBits;
    void** sourceTemp = nullptr;
    if (sourceFormat != GR_FORMAT_A8R8G8B8) {
        sourceTemp = ImgMemAlloc(GR_FORMAT_A8R8G8B8, &sd, 1, nullptr);
        ImgBltImage(sourceTemp, nullptr, GR_FORMAT_A8R8G8B8, nullptr, source, (const u32*)sourcePalette, sourceFormat,
                    nullptr, &sd, 1, 0, nullptr);
        source = sourceTemp;
    }
    void** dest = (void**)destBits;
    void** destTemp = nullptr;
    if (destFormat != GR_FORMAT_A8R8G8B8)
        dest = destTemp = ImgMemAlloc(GR_FORMAT_A8R8G8B8, &dd, 1, nullptr);
    // dest is the caller's table or the temporary one; in the second case the result still has to
    // be converted below.
    ImgScaleLevel((u32*)dest[0], &dd, (const u32*)source[0], &sd, sharpness);
    if (destTemp) {
        ImgBltImage((void* const*)destBits, (const u32*)destPalette, destFormat, nullptr, destTemp, nullptr,
                    GR_FORMAT_A8R8G8B8, nullptr, &dd, 1, 0, nullptr);
        MemFree(destTemp);
    }
    // Null when the source was already A8R8G8B8, which MemFree accepts, as GrImageFree also relies
    // on.
    MemFree(sourceTemp);
}
