// Pixel conversion: any image level of one pixel format into another, optionally blending the
// source over the destination or keeping part of the destination, for whole images with all
// their mip levels and for rectangles across a mip chain.
//
//   GR_BLT_*                  blit flags; they are part of a converter's identity
//   MAX_LEVEL_COUNT           levels per call stay below it
//   Rect2u                    a rectangle {x0, y0, x1, y1}, x1 and y1 exclusive
//   ImgBltKernel              the pixel kernel behind a converter
//   CImgConverter             one (destination, source, flags) combination and its kernel
//   ImgBltFindConverter       the converter of a combination, or null
//   ImgBltConverterCount, ImgBltGetConverter    every registered converter (tests, tools)
//   ImgBltChooseConverters    a direct converter, or two passes through A8R8G8B8
//   ImgBltImage               whole images, every level
//   ImgBltLevel               one level of pixel formats with signed pitches (rows either way up)
//   ImgBltRect                a rectangle into a position, lower levels exact where the pixels
//                             line up and rebuilt from the level above where they do not
//   ImgBltRebuildRect         one level's rectangle of blocks rebuilt from the level above
//
// Kernels walk a rectangle of one level: rows of pixels, or rows of 4 x 4 blocks for the DXT
// formats (a pitch is then the bytes of one row of blocks). Dims are pixels; for block formats
// whole blocks, except a level narrower or lower than one block, which passes its real size.
// Palettes are 256 A8R8G8B8 entries; the destination palette's inverse table (ImgPalette.h)
// comes with a paletted destination. Kernels allocate nothing and keep no state: any number
// may run at once on different threads with destinations that do not overlap. Broken
// preconditions end in the assertion routine; nothing here reports errors.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Img/ImgFormat.h"

constexpr u32 GR_BLT_BLEND               = 0x1;  // blend the source over the destination by source alpha
constexpr u32 GR_BLT_PRESERVE_DEST_ALPHA = 0x2;  // keep the destination's alpha
constexpr u32 GR_BLT_PRESERVE_DEST_RGB   = 0x4;  // keep the destination's colour
constexpr u32 GR_BLT_FLAG_COMBINATIONS   = 8;

// Levels per blit call stay below this; a 16384 x 16384 image has 15.
constexpr u32 MAX_LEVEL_COUNT = 16;

struct Rect2u {
    u32 x0;
    u32 y0;
    u32 x1;
    u32 y1;
};

// Converts a dims->x by dims->y pixel area whose top-left blocks are at dest and source.
using ImgBltKernel = void (*)(u8* dest, const u32* destPalette, const u8* destPaletteLookup, i32 destPitch,
                              const u8* source, const u32* sourcePalette, i32 sourcePitch, const Coord2u* dims);

class CImgConverter {
public:
    CImgConverter(u32 destFormat, u32 sourceFormat, u32 bltFlags, ImgBltKernel kernel)
        : m_destFormat(destFormat), m_sourceFormat(sourceFormat), m_bltFlags(bltFlags), m_kernel(kernel) {}

    void Convert(u8* dest, const u32* destPalette, const u8* destPaletteLookup, i32 destPitch, const u8* source,
                 const u32* sourcePalette, i32 sourcePitch, const Coord2u* dims) const {
        m_kernel(dest, destPalette, destPaletteLookup, destPitch, source, sourcePalette, sourcePitch, dims);
    }

    u32 m_destFormat;
    u32 m_sourceFormat;
    u32 m_bltFlags;
    ImgBltKernel m_kernel;
};

// The registered converter of exactly this combination, or null. The registry is filled from
// constant tables on first use (thread-safe) and never changes afterwards.
const CImgConverter* ImgBltFindConverter(u32 destFormat, u32 sourceFormat, u32 bltFlags);
u32 ImgBltConverterCount();
const CImgConverter* ImgBltGetConverter(u32 index);  // index < ImgBltConverterCount()

// passOne/passTwo: a direct converter and null, or (A8R8G8B8 <- source, flags 0) and
// (dest <- A8R8G8B8, bltFlags). The direct one is not used for equal formats without
// GR_BLT_BLEND whose palettes differ. Asserts "*passOne", "*passTwo" when a pass is missing.
void ImgBltChooseConverters(u32 destFormat, u32 sourceFormat, u32 bltFlags, bool samePalette,
                            const CImgConverter** passOne, const CImgConverter** passTwo);
// True when ImgBltImage and ImgBltRect can take these formats and flags: the converters exist
// and the preserve flags suit the destination. For callers whose formats come from files.
bool ImgBltCanConvert(u32 destFormat, u32 sourceFormat, u32 bltFlags, bool samePalette);

// Converts `levels` levels of an image of level-0 size *dims; pitch arrays may be null
// (packed rows). *passes (optional) receives 1 or 2. Two passes allocate one level-0 sized
// buffer of 32-bit pixels; a paletted destination builds its palette's inverse table once.
void ImgBltImage(void* const destBits[], const u32* destPalette, u32 destFormat, const u32* destPitches,
                 const void* const sourceBits[], const u32* sourcePalette, u32 sourceFormat, const u32* sourcePitches,
                 const Coord2u* dims, u32 levels, u32 bltFlags, u32* passes);

// Converts one *dims image as ImgBltImage does one level, with signed pitches: an image whose
// pitch is negative has its rows bottom-up in memory, its pointer giving the start of the top
// row. So a conversion also flips, in the same pass. A negative pitch asserts on a format of
// blocks (whose texel rows inside a block cannot be walked that way).
void ImgBltLevel(void* destBits, const u32* destPalette, u32 destFormat, i32 destPitch, const void* sourceBits,
                 const u32* sourcePalette, u32 sourceFormat, i32 sourcePitch, const Coord2u* dims, u32 bltFlags);

// Converts *sourceRect (level-0 pixels, block-aligned) of the source into the destination at
// *destPos, clipped to the destination, over `levels` levels: lower levels are converted
// exactly where source and destination pixels line up, and the partly covered and misaligned
// parts are rebuilt from the destination's own level above (ImgMipGenerate). Both images'
// dims are powers of two and whole blocks.
void ImgBltRect(void* const destBits[], const u32* destPalette, u32 destFormat, const Coord2u* destPos,
                const Coord2u* destDims, const u32* destPitches, const void* const sourceBits[],
                const u32* sourcePalette, u32 sourceFormat, const Rect2u* sourceRect, const Coord2u* sourceDims,
                const u32* sourcePitches, u32 levels, u32 bltFlags, u32* passes);

// Rebuilds the blocks *rect (blocks of `level`, level >= 1) of the destination from the
// level above with the mip-map builder.
void ImgBltRebuildRect(void* const destBits[], u32 destFormat, const Coord2u* destDims, const u32 destPitches[],
                       const Coord2u* blockSize, u32 blockBytes, const Rect2u* rect, u32 level);
