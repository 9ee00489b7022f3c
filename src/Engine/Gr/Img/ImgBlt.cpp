// The converter registry and the two blit operations built on it.

#include "Engine/Gr/Img/ImgBlt.h"

#include "Engine/Gr/Img/ImgBltKernel.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgPalette.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Math.h"

#include <algorithm>
#include <vector>

namespace {

// Converts pixels between formats by picking kernels from a table built on first use, either in
// one direct pass or in two passes through A8R8G8B8. The image, level and rectangle calls check
// their arguments, drop palettes a format does not use, then create a CBltPasses, which holds the
// chosen converters, the intermediate buffer and the inverse palette for the whole call. Levels
// are processed from the largest down. In the rectangle call this order is required, because
// blocks that cannot be converted exactly are rebuilt from the destination level just above, which
// must already be finished.
constexpr u32 BLT_SLOTS = GR_FORMATS * GR_FORMATS * GR_BLT_FLAG_COMBINATIONS;

// Gives each in-range triple its own index: flags vary fastest, then destination, then source.
// Source 0, destination 2, flags 1 gives (0 + 2) * 8 + 1 = 17. An out-of-range destination would
// land on another source's slots, so callers check the ranges first.
inline u32 BltSlot(u32 destFormat, u32 sourceFormat, u32 bltFlags) {
    return (sourceFormat * GR_FORMATS + destFormat) * GR_BLT_FLAG_COMBINATIONS + bltFlags;
}

// Every converter, and a slot per possible triple pointing at its converter. Built once from
// the families' constant tables; a triple registered twice is a fault of the tables.
struct BltRegistry {
    std::vector<CImgConverter> converters;
    // Null marks a triple without a converter. Entries point into `converters` of this same
    // object, so a copied registry would still point into the first one.
    const CImgConverter* slots[BLT_SLOTS] = {};

    BltRegistry() {
        ImgBltTable tables[IMG_BLT_MAX_TABLES];
        const u32 tableCount = ImgBltGatherTables(tables);
        // The entries are counted before any is added, so that one reservation covers them.
        u32 total = 0;
        for (u32 t = 0; t < tableCount; ++t)
            total += tables[t].count;
        converters.reserve(total);  // the slots point into the vector: it must not move
        for (u32 t = 0; t < tableCount; ++t) {
            for (u32 i = 0; i < tables[t].count; ++i) {
                const ImgBltEntry& e = tables[t].entries[i];
                ASSERT(e.destFormat < GR_FORMATS && e.sourceFormat < GR_FORMATS &&
                       e.bltFlags < GR_BLT_FLAG_COMBINATIONS && e.plain);
                const u32 slot = BltSlot(e.destFormat, e.sourceFormat, e.bltFlags);
                ASSERT_MSG(!slots[slot], "converter registered twice");
                // The fast kernel is taken when the entry has one and the processor supports its
                // instruction set. The plain kernel is asserted above for each entry, so a
                // converter always has something to call.
                const ImgBltKernel kernel = e.fast && ImgBltIsaSupported(e.isa) ? e.fast : e.plain;
                converters.emplace_back(e.destFormat, e.sourceFormat, e.bltFlags, kernel);
                slots[slot] = &converters.back();
            }
        }
    }
};

const BltRegistry& BltGetRegistry() {
    // A function-local static is constructed once, even when several threads make the first call
    // together, and later calls just read it.
    static const BltRegistry s_registry;
    return s_registry;
}

bool BltIsPaletted(u32 format) { return ImgFmtClassify(format) & IMG_FMT_PALETTED; }

// The palette a blit uses for a format: none for a format without one; a paletted format must
// come with its palette (the assertion names the argument).
const u32* BltPalette(u32 format, const u32* palette, const char* name) {
    // A palette passed along with an unpaletted format is dropped here. Two unpaletted formats
    // therefore both end up with null, which the later pointer comparison treats as the same
    // palette.
    if (!BltIsPaletted(format))
        return nullptr;
    ASSERT_MSG(palette, name);
    return palette;
}

Coord2u BltBlockSize(u32 format) {
    Coord2u size;
    ImgFmtGetBlockSize(&size, format);
    return size;
}

// Bytes of one block (one pixel for the uncompressed formats).
u32 BltBlockBytes(u32 format) {
    const Coord2u size = BltBlockSize(format);
    // Multiplies before dividing so that formats below 8 bits per pixel come out right: DXT1 gives
    // 4 * 4 * 4 / 8 = 8 bytes, A8R8G8B8 gives 32 * 1 * 1 / 8 = 4.
    return ImgFmtGetBitCount(format) * size.x * size.y / 8;
}

// The converters and what the last pass needs; frees what it allocated.
class CBltPasses {
public:
    CBltPasses(u32 destFormat, const u32* destPalette, u32 sourceFormat, const u32* sourcePalette, u32 bltFlags,
               u64 bufferPixels) {
        // Palettes are compared by address, not by content: equal tables at two addresses count as
        // different and send a plain copy between equal paletted formats through A8R8G8B8.
        ImgBltChooseConverters(destFormat, sourceFormat, bltFlags, destPalette == sourcePalette, &m_one, &m_two);
        if (m_two) {
            // The product is formed in 64 bits so that the check below sees the true size before
            // it is narrowed to u32. An empty area still asks for 4 bytes.
            const u64 bytes = bufferPixels * 4;
            ASSERT_MSG(bytes <= 0xFFFFFFFFu, "bufferBytes <= 0xFFFFFFFF");
            m_buffer = static_cast<u8*>(ALLOC((u32)(bytes ? bytes : 4)));
        }
        if (destPalette)
            m_lookup = ImgPalCreateInverse(destPalette);
        m_destPalette = destPalette;
        m_sourcePalette = sourcePalette;
    }
    ~CBltPasses() {
        if (m_lookup)
            ImgPalFreeInverse(m_lookup);
        FREE(m_buffer);
    }
    // The object owns m_buffer and m_lookup, so a copy would free both a second time.
    CBltPasses(const CBltPasses&) = delete;
    CBltPasses& operator=(const CBltPasses&) = delete;

    u32 Count() const { return m_two ? 2 : 1; }

    // Converts one area, which must hold no more pixels than the bufferPixels given at
    // construction when there are two passes. Although const, it then writes to m_buffer, so one
    // object must not run two conversions at once.
    void Convert(u8* dest, i32 destPitch, const u8* source, i32 sourcePitch, const Coord2u* dims) const {
        if (!m_two) {
            m_one->Convert(dest, m_destPalette, m_lookup, destPitch, source, m_sourcePalette, sourcePitch, dims);
            return;
        }
        // Rows are packed to the current width, so a smaller level reuses the start of the buffer:
        // 64 pixels give a pitch of 256 bytes.
        const i32 bufferPitch = (i32)(dims->x * 4);
        // The intermediate pixels are A8R8G8B8 and have no palette, so the source palette belongs
        // to the first pass, and the destination palette with its inverse to the second.
        m_one->Convert(m_buffer, nullptr, nullptr, bufferPitch, source, m_sourcePalette, sourcePitch, dims);
        m_two->Convert(dest, m_destPalette, m_lookup, destPitch, m_buffer, nullptr, bufferPitch, dims);
    }

private:
    // Both converters belong to the registry and are not freed here; m_two is null for a direct
    // conversion.
    const CImgConverter* m_one = nullptr;
    const CImgConverter* m_two = nullptr;
    u8* m_buffer = nullptr;
    u8* m_lookup = nullptr;
    const u32* m_destPalette = nullptr;
    const u32* m_sourcePalette = nullptr;
};

// One axis of ImgBltRect in level-0 pixels: the destination span [d0, d1) (clipped) and the
// source start s0, with the block widths of both formats.
struct BltAxis {
    u32 d0, d1, s0;
    u32 destBlock, sourceBlock;
};

// The blocks of one axis at one level.
struct BltSpan {
    u32 start;        // first block touched
    u32 first;        // first block converted exactly
    u32 wholeEnd;     // end of the blocks wholly covered
    u32 touchedEnd;   // end of the blocks touched
    u32 sourceFirst;  // source block under `first`
    bool exact;       // the two images' pixels line up on whole blocks from `first` to `wholeEnd`
};

// Splits one axis at one level into converted and rebuilt blocks. With 1-pixel blocks, d0 = 2, d1
// = 10, s0 = 2 and level 2, a block spans 4 pixels: start 0, first 1, wholeEnd 2, touchedEnd 3.
// Block 1 is converted from source block 1, while blocks 0 and 2 are covered in part and must be
// rebuilt.
BltSpan BltSpanAt(const BltAxis& a, u32 level) {
    // Level-`level` blocks measured in level-0 pixels; a level beyond 31 keeps one block.
    const u64 scale = (u64)1 << (level < 40 ? level : 40);
    const u64 db = a.destBlock * scale, sb = a.sourceBlock * scale;
    BltSpan s{};
    s.start = (u32)(a.d0 / db);
    s.wholeEnd = (u32)(a.d1 / db);
    s.touchedEnd = (u32)((a.d1 + db - 1) / db);
    // Rounds up where `start` rounds down, so a block that the span enters partway is touched but
    // not converted.
    u64 first = (a.d0 + db - 1) / db;
    // Where the first whole destination block lies in the source, in level-0 pixels.
    u64 sourcePos = first * db + a.s0 - a.d0;
    if (a.sourceBlock <= a.destBlock) {
        // The source position must fall on a source block boundary. With 4-pixel destination and
        // 1-pixel source blocks, d0 = 4 and level 1, s0 = 2 gives position 6, a multiple of 2, but
        // s0 = 3 gives 7, which falls between pixels.
        s.exact = sourcePos % sb == 0;
    } else {
        // Narrower destination blocks: move on to the first whole source block.
        s.exact = sourcePos % db == 0;
        // A kernel starts at a whole source block, so the start moves forward and the skipped
        // destination blocks are left for rebuilding. With blocks of 1 and 4 pixels, level 1, d0 =
        // 0 and s0 = 4, the position goes from 4 to 8, `first` from 0 to 2, and the source block
        // is 1.
        const u64 aligned = (sourcePos + sb - 1) / sb * sb;
        first += (aligned - sourcePos) / db;
        sourcePos = aligned;
    }
    s.first = (u32)first;
    s.sourceFirst = (u32)(sourcePos / sb);
    // Rounding can push `first` to or past `wholeEnd`, as with d0 = 1, d1 = 3 at level 1, where
    // both are 1. Clearing `exact` then keeps the caller's wholeEnd - first from being zero or
    // wrapping around.
    s.exact = s.exact && s.wholeEnd > s.first;
    return s;
}

void BltRebuild(void* const destBits[], u32 destFormat, const Coord2u* destDims, const u32 destPitches[],
                const Coord2u& block, u32 blockBytes, u32 x0, u32 y0, u32 x1, u32 y1, u32 level) {
    // Strips around an aligned rectangle are often empty; they are dropped here because
    // ImgBltRebuildRect asserts a non-empty one.
    if (x1 <= x0 || y1 <= y0)
        return;
    const Rect2u rect = {x0, y0, x1, y1};
    ImgBltRebuildRect(destBits, destFormat, destDims, destPitches, &block, blockBytes, &rect, level);
}

}  // namespace

const CImgConverter* ImgBltFindConverter(u32 destFormat, u32 sourceFormat, u32 bltFlags) {
    // Keeps BltSlot within the table and away from another triple's slot; an unknown format or
    // flag yields null instead of an assertion.
    if (destFormat >= GR_FORMATS || sourceFormat >= GR_FORMATS || bltFlags >= GR_BLT_FLAG_COMBINATIONS)
        return nullptr;
    return BltGetRegistry().slots[BltSlot(destFormat, sourceFormat, bltFlags)];
}

u32 ImgBltConverterCount() { return (u32)BltGetRegistry().converters.size(); }

// Indices follow the order of the gathered tables. The pointer stays valid because the vector does
// not change after construction.
const CImgConverter* ImgBltGetConverter(u32 index) {
    const BltRegistry& registry = BltGetRegistry();
    ASSERT(index < registry.converters.size());
    return &registry.converters[index];
}

void ImgBltChooseConverters(u32 destFormat, u32 sourceFormat, u32 bltFlags, bool samePalette,
                            const CImgConverter** passOne, const CImgConverter** passTwo) {
    *passOne = nullptr;
    *passTwo = nullptr;
    // Equal formats with different palettes skip the direct converter unless blending, so that the
    // colours are looked up in one palette and matched to the other.
    if (destFormat != sourceFormat || (bltFlags & GR_BLT_BLEND) || samePalette)
        *passOne = ImgBltFindConverter(destFormat, sourceFormat, bltFlags);
    if (*passOne)
        return;
    *passOne = ImgBltFindConverter(GR_FORMAT_A8R8G8B8, sourceFormat, 0);
    *passTwo = ImgBltFindConverter(destFormat, GR_FORMAT_A8R8G8B8, bltFlags);
    // The flags go to the second pass alone, since blending and preserving concern the real
    // destination, which the first pass does not touch.
    ASSERT(*passOne);
    ASSERT(*passTwo);
}

// Applies the same choice as ImgBltChooseConverters but answers false where that would assert.
// Flags outside the valid range fail too, through the null from ImgBltFindConverter.
bool ImgBltCanConvert(u32 destFormat, u32 sourceFormat, u32 bltFlags, bool samePalette) {
    if (destFormat >= GR_FORMATS || sourceFormat >= GR_FORMATS)
        return false;
    // Preserving both colour and alpha would leave nothing to write, and preserving a part that
    // the destination format lacks is refused as well.
    const u32 keep = bltFlags & (GR_BLT_PRESERVE_DEST_RGB | GR_BLT_PRESERVE_DEST_ALPHA);
    if (keep == (GR_BLT_PRESERVE_DEST_RGB | GR_BLT_PRESERVE_DEST_ALPHA) ||
        (keep == GR_BLT_PRESERVE_DEST_RGB && !(ImgFmtClassify(destFormat) & IMG_FMT_COLOR)) ||
        (keep == GR_BLT_PRESERVE_DEST_ALPHA && !(ImgFmtClassify(destFormat) & IMG_FMT_ALPHA)))
        return false;
    if ((destFormat != sourceFormat || (bltFlags & GR_BLT_BLEND) || samePalette) &&
        ImgBltFindConverter(destFormat, sourceFormat, bltFlags))
        return true;
    return ImgBltFindConverter(GR_FORMAT_A8R8G8B8, sourceFormat, 0) &&
           ImgBltFindConverter(destFormat, GR_FORMAT_A8R8G8B8, bltFlags);
}

void ImgBltImage(void* const destBits[], const u32* destPalette, u32 destFormat, const u32* destPitches,
                 const void* const sourceBits[], const u32* sourcePalette, u32 sourceFormat, const u32* sourcePitches,
                 const Coord2u* dims, u32 levels, u32 bltFlags, u32* passes) {
    ASSERT(destFormat < GR_FORMATS);
    ASSERT(sourceFormat < GR_FORMATS);
    destPalette   = BltPalette(destFormat, destPalette, "destPalette");
    sourcePalette = BltPalette(sourceFormat, sourcePalette, "sourcePalette");
    // Bounds the two local pitch arrays below.
    ASSERT(levels < MAX_LEVEL_COUNT);

    u32 destPitchBuf[MAX_LEVEL_COUNT], sourcePitchBuf[MAX_LEVEL_COUNT];
    if (!destPitches) {
        ImgBltCalcPitches(destFormat, dims->x, levels, destPitchBuf);
        destPitches = destPitchBuf;
    }
    if (!sourcePitches) {
        ImgBltCalcPitches(sourceFormat, dims->x, levels, sourcePitchBuf);
        sourcePitches = sourcePitchBuf;
    }

    // Level 0 is the largest, so a buffer of its size serves the smaller levels too.
    const CBltPasses work(destFormat, destPalette, sourceFormat, sourcePalette, bltFlags, (u64)dims->x * dims->y);
    Coord2u levelDims = *dims;
    for (u32 level = 0; level < levels; ++level) {
        ASSERT(destBits[level]);
        ASSERT(sourceBits[level]);
        work.Convert(static_cast<u8*>(destBits[level]), (i32)destPitches[level],
                     static_cast<const u8*>(sourceBits[level]), (i32)sourcePitches[level], &levelDims);
        // Each side halves, rounding down, and stops at 1 independently of the other: 8 x 2, 4 x
        // 1, 2 x 1, 1 x 1.
        levelDims.x = levelDims.x > 1 ? levelDims.x / 2 : 1;
        levelDims.y = levelDims.y > 1 ? levelDims.y / 2 : 1;
    }
    if (passes)
        *passes = work.Count();
}

void ImgBltLevel(void* destBits, const u32* destPalette, u32 destFormat, i32 destPitch, const void* sourceBits,
                 const u32* sourcePalette, u32 sourceFormat, i32 sourcePitch, const Coord2u* dims, u32 bltFlags) {
    ASSERT(destFormat < GR_FORMATS);
    ASSERT(sourceFormat < GR_FORMATS);
    ASSERT(destBits);
    ASSERT(sourceBits);
    destPalette   = BltPalette(destFormat, destPalette, "destPalette");
    sourcePalette = BltPalette(sourceFormat, sourcePalette, "sourcePalette");
    // The sign is tested per image, so one side may be bottom-up while the other is not, which
    // flips the picture. The intermediate buffer of a two-pass conversion is top-down either way.
    ASSERT_MSG(destPitch >= 0 || !(ImgFmtClassify(destFormat) & IMG_FMT_COMPRESSED), "bottom-up rows of blocks");
    ASSERT_MSG(sourcePitch >= 0 || !(ImgFmtClassify(sourceFormat) & IMG_FMT_COMPRESSED), "bottom-up rows of blocks");
    const CBltPasses work(destFormat, destPalette, sourceFormat, sourcePalette, bltFlags, (u64)dims->x * dims->y);
    work.Convert(static_cast<u8*>(destBits), destPitch, static_cast<const u8*>(sourceBits), sourcePitch, dims);
}

void ImgBltRect(void* const destBits[], const u32* destPalette, u32 destFormat, const Coord2u* destPos,
                const Coord2u* destDims, const u32* destPitches, const void* const sourceBits[],
                const u32* sourcePalette, u32 sourceFormat, const Rect2u* sourceRect, const Coord2u* sourceDims,
                const u32* sourcePitches, u32 levels, u32 bltFlags, u32* passes) {
    ASSERT(destFormat < GR_FORMATS);
    ASSERT(sourceFormat < GR_FORMATS);
    destPalette   = BltPalette(destFormat, destPalette, "destPalette");
    sourcePalette = BltPalette(sourceFormat, sourcePalette, "sourcePalette");
    ASSERT(MathIsPow2(destDims->x));
    ASSERT(MathIsPow2(destDims->y));
    ASSERT(MathIsPow2(sourceDims->x));
    ASSERT(MathIsPow2(sourceDims->y));
    // Also keeps the subtractions in the clipping below from wrapping around.
    ASSERT(destPos->x <= destDims->x);
    ASSERT(destPos->y <= destDims->y);
    ASSERT(sourceRect->x0 <= sourceDims->x);
    ASSERT(sourceRect->y0 <= sourceDims->y);
    ASSERT(sourceRect->x1 >= sourceRect->x0);
    ASSERT(sourceRect->y1 >= sourceRect->y0);
    // The source rectangle must lie inside the source, or the kernels would read past it.
    ASSERT(sourceRect->x1 <= sourceDims->x);
    ASSERT(sourceRect->y1 <= sourceDims->y);
    ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || !(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA));
    ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || (ImgFmtClassify(destFormat) & IMG_FMT_COLOR));
    ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA) || (ImgFmtClassify(destFormat) & IMG_FMT_ALPHA));

    const Coord2u destBlock = BltBlockSize(destFormat), sourceBlock = BltBlockSize(sourceFormat);
    // The masks take block sides to be powers of two: with a side of 4 the mask is 3, so 12 passes
    // and 10 does not.
    const u32 destBlockMaskX = destBlock.x - 1, destBlockMaskY = destBlock.y - 1;
    const u32 sourceBlockMaskX = sourceBlock.x - 1, sourceBlockMaskY = sourceBlock.y - 1;
    ASSERT(!(destDims->x & destBlockMaskX));
    ASSERT(!(destDims->y & destBlockMaskY));
    ASSERT(!(sourceDims->x & sourceBlockMaskX));
    ASSERT(!(sourceDims->y & sourceBlockMaskY));

    const u32 width = sourceRect->x1 - sourceRect->x0, height = sourceRect->y1 - sourceRect->y0;
    // Clips against the room left rather than the sum, which avoids overflow: position 48 and
    // width 32 in a 64-pixel destination give min(32, 16) = 16, so x1 is 64. The source needs no
    // matching clip, since only its start is used from here on.
    const Rect2u destRect = {destPos->x, destPos->y, destPos->x + std::min(width, destDims->x - destPos->x),
                             destPos->y + std::min(height, destDims->y - destPos->y)};
    ASSERT(levels);
    ASSERT(!(destRect.x0 & destBlockMaskX));
    ASSERT(!(destRect.y0 & destBlockMaskY));
    ASSERT(!(destRect.x1 & destBlockMaskX));
    ASSERT(!(destRect.y1 & destBlockMaskY));
    ASSERT(!(sourceRect->x0 & sourceBlockMaskX));
    ASSERT(!(sourceRect->y0 & sourceBlockMaskY));
    ASSERT(!(sourceRect->x1 & sourceBlockMaskX));
    ASSERT(!(sourceRect->y1 & sourceBlockMaskY));
    ASSERT(levels < MAX_LEVEL_COUNT);

    u32 destPitchBuf[MAX_LEVEL_COUNT], sourcePitchBuf[MAX_LEVEL_COUNT];
    if (!destPitches) {
        ImgBltCalcPitches(destFormat, destDims->x, levels, destPitchBuf);
        destPitches = destPitchBuf;
    }
    if (!sourcePitches) {
        ImgBltCalcPitches(sourceFormat, sourceDims->x, levels, sourcePitchBuf);
        sourcePitches = sourcePitchBuf;
    }

    const CBltPasses work(destFormat, destPalette, sourceFormat, sourcePalette, bltFlags,
                          (u64)(destRect.x1 - destRect.x0) * (destRect.y1 - destRect.y0));
    const u32 destBytes = BltBlockBytes(destFormat), sourceBytes = BltBlockBytes(sourceFormat);
    const BltAxis ax = {destRect.x0, destRect.x1, sourceRect->x0, destBlock.x, sourceBlock.x};
    const BltAxis ay = {destRect.y0, destRect.y1, sourceRect->y0, destBlock.y, sourceBlock.y};

    u32 level = 0;
    for (; level < levels; ++level) {
        const BltSpan sx = BltSpanAt(ax, level), sy = BltSpanAt(ay, level);
        // Both axes must line up. From the first level where one does not, the remaining levels
        // are rebuilt in the second loop.
        if (!sx.exact || !sy.exact) {
            ASSERT(level);  // an empty rectangle at level 0
            break;
        }
        ASSERT(destBits[level]);
        ASSERT(sourceBits[level]);
        const Coord2u dims = {(sx.wholeEnd - sx.first) * destBlock.x, (sy.wholeEnd - sy.first) * destBlock.y};
        // Offsets count blocks, not pixels: a pitch spans one row of blocks, and destBytes is the
        // size of one block.
        u8* dest = static_cast<u8*>(destBits[level]) + (uintptr_t)sy.first * destPitches[level] +
                   (uintptr_t)sx.first * destBytes;
        const u8* source = static_cast<const u8*>(sourceBits[level]) +
                           (uintptr_t)sy.sourceFirst * sourcePitches[level] + (uintptr_t)sx.sourceFirst * sourceBytes;
        work.Convert(dest, (i32)destPitches[level], source, (i32)sourcePitches[level], &dims);
        // Level 0 has no partly covered blocks, as its edges are asserted to be block-aligned.
        // Lower down, four strips frame the converted area: top and bottom at full touched width,
        // left and right just between them, so no corner is built twice.
        if (level) {
            BltRebuild(destBits, destFormat, destDims, destPitches, destBlock, destBytes, sx.start, sy.start,
                       sx.touchedEnd, sy.first, level);
            BltRebuild(destBits, destFormat, destDims, destPitches, destBlock, destBytes, sx.start, sy.wholeEnd,
                       sx.touchedEnd, sy.touchedEnd, level);
            BltRebuild(destBits, destFormat, destDims, destPitches, destBlock, destBytes, sx.start, sy.first,
                       sx.first, sy.wholeEnd, level);
            BltRebuild(destBits, destFormat, destDims, destPitches, destBlock, destBytes, sx.wholeEnd, sy.first,
                       sx.touchedEnd, sy.wholeEnd, level);
        }
    }
    // Continues at the level where the first loop stopped, in rising order, because each level
    // reads the one rebuilt just before it.
    for (; level < levels; ++level) {
        const BltSpan sx = BltSpanAt(ax, level), sy = BltSpanAt(ay, level);
        BltRebuild(destBits, destFormat, destDims, destPitches, destBlock, destBytes, sx.start, sy.start,
                   sx.touchedEnd, sy.touchedEnd, level);
    }
    if (passes)
        *passes = work.Count();
}

void ImgBltRebuildRect(void* const destBits[], u32 destFormat, const Coord2u* destDims, const u32 destPitches[],
                       const Coord2u* blockSize, u32 blockBytes, const Rect2u* rect, u32 level) {
    ASSERT(MathIsPow2(destDims->x));
    ASSERT(MathIsPow2(destDims->y));
    ASSERT(rect->x1 > rect->x0);
    ASSERT(rect->y1 > rect->y0);
    ASSERT(level);
    ASSERT(level < MAX_LEVEL_COUNT);
    const u32 upper = level - 1;
    // A block at this level covers two by two blocks above, hence the doubled offset: with x0 = 3
    // and 4-byte pixels the upper area starts at byte 24, which is pixel 6.
    u8* upperBits = static_cast<u8*>(destBits[upper]) +
                    2 * ((uintptr_t)rect->y0 * destPitches[upper] + (uintptr_t)rect->x0 * blockBytes);
    u8* lowerBits = static_cast<u8*>(destBits[level]) + (uintptr_t)rect->y0 * destPitches[level] +
                    (uintptr_t)rect->x0 * blockBytes;
    // The upper area, limited to what the upper level holds from its start.
    auto side = [upper](u32 dim, u32 start, u32 count, u32 block) {
        // A side that has already shrunk to nothing counts as 1: 64 >> 7 is 0, yet that level is
        // still one pixel wide.
        const u32 levelSide = std::max(dim >> upper, 1u);
        const u32 from = 2 * start * block;
        ASSERT(from < levelSide);
        // Keeps the reads inside the upper level. For a 4-pixel side with 4-pixel blocks at level
        // 1, one block would ask for 8 pixels above, but 4 exist.
        return std::min(2 * count * block, levelSide - from);
    };
    const u32 dims[2] = {side(destDims->x, rect->x0, rect->x1 - rect->x0, blockSize->x),
                         side(destDims->y, rect->y0, rect->y1 - rect->y0, blockSize->y)};
    // The two areas are presented as a small mip chain of their own, while the pitches remain
    // those of the full levels, so the builder steps over the pixels outside the rectangle.
    void* chain[2] = {upperBits, lowerBits};
    const u32 pitches[2] = {destPitches[upper], destPitches[level]};
    ImgMipGenerate(chain, destFormat, dims, pitches, 1, 2);
}
