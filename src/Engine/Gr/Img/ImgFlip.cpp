// Mirroring images in place. One generic level walk serves every flipper: each unit (pixel or
// block) is paired with its mirrored place, the pair is exchanged, and a block's texel indices
// are mirrored on the way; a unit that is its own mirror (a middle column or row) is mirrored
// in place.

#include "Engine/Gr/Img/ImgFlip.h"

#include "Engine/Gr/Img/ImgBlt.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"

#include <cstring>

namespace {

// Sixteen fields of Width bits, texel (x, y) at bit Width * (4y + x) of v: the texels inside
// w x h move to their mirrored places, the rest stay.
template <u32 Width>
inline u64 FlipFields(u64 v, u32 w, u32 h, bool flipX, bool flipY) {
    constexpr u64 mask = ((u64)1 << Width) - 1;
    // Starts as a copy so that fields outside w x h survive. Fields are read from v, never from
    // out, so a place already overwritten does not lose its old texel. With Width 2 and w 4, flipX
    // sends texel (0, 0) from bit 0 to bit 6.
    u64 out = v;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            const u32 tx = flipX ? w - 1 - x : x, ty = flipY ? h - 1 - y : y;
            const u32 from = Width * (4 * y + x), to = Width * (4 * ty + tx);
            out = (out & ~(mask << to)) | (((v >> from) & mask) << to);
        }
    return out;
}

// Bytes 0 to 3 hold the two endpoint colours and stay as they are, since their order selects how
// DXT1 reads the indices. Only the sixteen 2-bit indices in bytes 4 to 7 move.
inline void FlipColorBlock(u8* block, u32 w, u32 h, bool flipX, bool flipY) {
    u32 indices;
    std::memcpy(&indices, block + 4, 4);
    indices = (u32)FlipFields<2>(indices, w, h, flipX, flipY);
    std::memcpy(block + 4, &indices, 4);
}

inline void FlipExplicitAlphaBlock(u8* block, u32 w, u32 h, bool flipX, bool flipY) {
    u64 nibbles;
    std::memcpy(&nibbles, block, 8);
    nibbles = FlipFields<4>(nibbles, w, h, flipX, flipY);
    std::memcpy(block, &nibbles, 8);
}

// The endpoint bytes 0 and 1 stay; the 48 index bits follow them.
inline void FlipInterpAlphaBlock(u8* block, u32 w, u32 h, bool flipX, bool flipY) {
    // Only six of the eight bytes are filled below, so the rest must start at zero.
    u64 bits = 0;
    std::memcpy(&bits, block + 2, 6);
    bits = FlipFields<3>(bits, w, h, flipX, flipY);
    std::memcpy(block + 2, &bits, 6);
}

// The 16-byte kinds keep their alpha half first and the colour half at byte 8; each half is
// mirrored in its own field width.
template <u32 Kind>
inline void FlipTexels(u8* block, u32 w, u32 h, bool flipX, bool flipY) {
    if constexpr (Kind == IMG_FLIP_KIND_DXT1) {
        FlipColorBlock(block, w, h, flipX, flipY);
    } else if constexpr (Kind == IMG_FLIP_KIND_DXT3) {
        FlipExplicitAlphaBlock(block, w, h, flipX, flipY);
        FlipColorBlock(block + 8, w, h, flipX, flipY);
    } else if constexpr (Kind == IMG_FLIP_KIND_DXT5) {
        FlipInterpAlphaBlock(block, w, h, flipX, flipY);
        FlipColorBlock(block + 8, w, h, flipX, flipY);
    } else {
        FlipInterpAlphaBlock(block, w, h, flipX, flipY);
    }
}

// Kinds below 8 name block layouts; from 8 up a kind is the bits per pixel, which is why
// FlipUnitBytes can divide it by 8.
constexpr bool FlipIsBlockKind(u32 kind) { return kind < 8; }

constexpr u32 FlipUnitBytes(u32 kind) {
    return FlipIsBlockKind(kind) ? (kind == IMG_FLIP_KIND_DXT1 || kind == IMG_FLIP_KIND_DXTA ? 8 : 16) : kind / 8;
}

// dims is in pixels, while pitch is the bytes from one row of units to the next, so a row of
// blocks for the block kinds.
template <u32 Kind, bool FlipX, bool FlipY>
void FlipLevel(void* bits, const Coord2u* dims, u32 pitch) {
    constexpr u32 bytes = FlipUnitBytes(Kind);
    u32 columns = dims->x, rows = dims->y;
    if constexpr (FlipIsBlockKind(Kind)) {
        if constexpr (FlipY) {
            if constexpr (FlipX)
                ASSERT(!(dims->x % DXT_BLOCK_CX));
            ASSERT(!(dims->y % DXT_BLOCK_CY));
        }
        // A width or height ending inside a block is covered by the blocks that hold it.
        columns = (dims->x + DXT_BLOCK_CX - 1) / DXT_BLOCK_CX;
        rows = (dims->y + DXT_BLOCK_CY - 1) / DXT_BLOCK_CY;
    }
    u8* base = static_cast<u8*>(bits);
    // Holds the largest unit, a 16-byte block.
    u8 held[16];
    for (u32 r = 0; r < rows; ++r) {
        const u32 tr = FlipY ? rows - 1 - r : r;
        for (u32 c = 0; c < columns; ++c) {
            const u32 tc = FlipX ? columns - 1 - c : c;
            const u64 here = (u64)r * columns + c, there = (u64)tr * columns + tc;
            // Each pair is handled once, from its lower index; a second visit would swap it back.
            // In a row of 5 flipped in x, 0 pairs with 4, 1 with 3, 2 with itself, and 3 and 4 are
            // skipped.
            if (here > there)
                continue;
            u8* a = base + (size_t)r * pitch + (size_t)c * bytes;
            u8* b = base + (size_t)tr * pitch + (size_t)tc * bytes;
            if constexpr (FlipIsBlockKind(Kind)) {
                FlipTexels<Kind>(a, 4, 4, FlipX, FlipY);
                // A block that is its own mirror was already done through a; mirroring it again
                // would undo the flip.
                if (here != there)
                    FlipTexels<Kind>(b, 4, 4, FlipX, FlipY);
            }
            if (here != there) {
                std::memcpy(held, a, bytes);
                std::memcpy(a, b, bytes);
                std::memcpy(b, held, bytes);
            }
        }
    }
}

#define FLIPPERS(kind)                                           \
    CImgFlipper{kind, 1, 0, FlipLevel<kind, true, false>},       \
        CImgFlipper{kind, 0, 1, FlipLevel<kind, false, true>},   \
        CImgFlipper { kind, 1, 1, FlipLevel<kind, true, true> }

// No entry has both directions off: ImgFlipImage returns before looking one up, and
// ImgFlipFindFlipper answers null for it.
const CImgFlipper s_flippers[] = {
    FLIPPERS(8),
    FLIPPERS(16),
    FLIPPERS(24),
    FLIPPERS(32),
    FLIPPERS(IMG_FLIP_KIND_DXT1),
    FLIPPERS(IMG_FLIP_KIND_DXT3),
    FLIPPERS(IMG_FLIP_KIND_DXT5),
    FLIPPERS(IMG_FLIP_KIND_DXTA),
};
static_assert(sizeof(s_flippers) / sizeof(s_flippers[0]) == 24, "three direction pairs of eight kinds");

#undef FLIPPERS

// Uncompressed formats of equal bit count share a flipper, because whole pixels move and their
// channels are not looked at. Compressed formats are grouped by block layout.
u32 FlipKind(u32 format) {
    if (!(ImgFmtClassify(format) & IMG_FMT_COMPRESSED))
        return ImgFmtGetBitCount(format);
    switch (format) {
    case GR_FORMAT_DXT1: return IMG_FLIP_KIND_DXT1;
    case GR_FORMAT_DXT2:
    case GR_FORMAT_DXT3: return IMG_FLIP_KIND_DXT3;
    case GR_FORMAT_DXT4:
    case GR_FORMAT_DXT5:
    case GR_FORMAT_DXTL:
    case GR_FORMAT_DXTN: return IMG_FLIP_KIND_DXT5;
    case GR_FORMAT_DXTA: return IMG_FLIP_KIND_DXTA;
    default:             ErrAssert("No valid case for switch variable 'format'", __FILE__, __LINE__);
    }
}

// The field position 4 * y + x holds for at most 4 x 4 texels; a larger size would reach into
// other rows or past the block.
void FlipCheckBlockDims(const Coord2u* dims) {
    ASSERT(dims->x);
    ASSERT(dims->y);
    ASSERT(dims->x <= DXT_BLOCK_CX && dims->y <= DXT_BLOCK_CY);
}

template <u32 Kind>
void FlipBlock(void* block, const Coord2u* dims, bool flipX, bool flipY) {
    FlipCheckBlockDims(dims);
    FlipTexels<Kind>(static_cast<u8*>(block), dims->x, dims->y, flipX, flipY);
}

void FlipSingleBlock(u32 kind, void* block, const Coord2u* dims, bool flipX, bool flipY) {
    switch (kind) {
    case IMG_FLIP_KIND_DXT1: ImgFlipBlockDxt1(block, dims, flipX, flipY); break;
    case IMG_FLIP_KIND_DXT3: ImgFlipBlockDxt3(block, dims, flipX, flipY); break;
    case IMG_FLIP_KIND_DXTA: ImgFlipBlockDxtA(block, dims, flipX, flipY); break;
    default:                 ImgFlipBlockDxt5(block, dims, flipX, flipY); break;
    }
}

inline void FlipHalve(Coord2u* dims) {
    dims->x = dims->x > 1 ? dims->x / 2 : 1;
    dims->y = dims->y > 1 ? dims->y / 2 : 1;
}

}  // namespace

// dims is the part of the block in use, 1 to 4 each way. With 2 x 2 only the four texels in the
// top left corner trade places.
void ImgFlipBlockDxt1(void* block, const Coord2u* dims, bool flipX, bool flipY) {
    FlipBlock<IMG_FLIP_KIND_DXT1>(block, dims, flipX, flipY);
}
void ImgFlipBlockDxt3(void* block, const Coord2u* dims, bool flipX, bool flipY) {
    FlipBlock<IMG_FLIP_KIND_DXT3>(block, dims, flipX, flipY);
}
void ImgFlipBlockDxt5(void* block, const Coord2u* dims, bool flipX, bool flipY) {
    FlipBlock<IMG_FLIP_KIND_DXT5>(block, dims, flipX, flipY);
}
void ImgFlipBlockDxtA(void* block, const Coord2u* dims, bool flipX, bool flipY) {
    FlipBlock<IMG_FLIP_KIND_DXTA>(block, dims, flipX, flipY);
}

const CImgFlipper* ImgFlipFindFlipper(u32 kind, bool flipX, bool flipY) {
    for (const CImgFlipper& f : s_flippers)
        if (f.m_kind == kind && f.m_flipX == (u32)flipX && f.m_flipY == (u32)flipY)
            return &f;
    return nullptr;
}

// Levels pass through up to three stages sharing one level counter and dims. A 16 x 16 DXT1 chain
// flips 16, 8 and 4 as whole blocks, then 2 and 1 inside their single block. A 20 x 12 one flipped
// in x does level 0 as blocks, but 10 x 6 fits neither stage, so it and all later levels go
// through the buffer.
void ImgFlipImage(void* const levelBits[], u32 format, Coord2u dims, u32 levels, bool flipX, bool flipY) {
    if (!flipX && !flipY)
        return;
    Coord2u blockSize;
    ImgFmtGetBlockSize(&blockSize, format);
    const u32 bitCount = ImgFmtGetBitCount(format);
    const u32 kind = FlipKind(format);
    const CImgFlipper* fullFlip = ImgFlipFindFlipper(kind, flipX, flipY);
    ASSERT(fullFlip);
    auto pitchOf = [&](u32 width) {
        // A partial block counts whole: DXT1 at width 10 has 3 blocks, and 3 * 4 * 4 bits * 4 rows
        // / 8 gives 24 bytes.
        const u32 blocks = (width + blockSize.x - 1) / blockSize.x;
        return (u32)((u64)blocks * blockSize.x * bitCount * blockSize.y / 8);
    };

    u32 level = 0;
    // Only a flipped direction must end on a block edge. At width 6 the second block has two
    // unused columns, and mirroring whole blocks would bring them to the left edge of the image.
    for (; level < levels && (!flipX || !(dims.x % blockSize.x)) && (!flipY || !(dims.y % blockSize.y)); ++level) {
        fullFlip->Flip(levelBits[level], &dims, pitchOf(dims.x));
        FlipHalve(&dims);
    }
    if (level == levels)
        return;

    // The real dims are passed, so unused texels of the block stay out of the mirror. Once a level
    // fits one block all smaller ones do, so this loop then finishes the chain.
    for (; level < levels && dims.x <= DXT_BLOCK_CX && dims.y <= DXT_BLOCK_CY; ++level) {
        FlipSingleBlock(kind, levelBits[level], &dims, flipX, flipY);
        FlipHalve(&dims);
    }
    if (level == levels)
        return;

    // Neither whole blocks nor one block: this level and every one after it go through
    // A8R8G8B8, small ones included.
    const CImgFlipper* bufferedFlip = ImgFlipFindFlipper(32, flipX, flipY);
    ASSERT(bufferedFlip);
    // Sized for the first level left, the largest; the later ones reuse it.
    const u64 bufferBytes = (u64)dims.x * dims.y * 4;
    ASSERT(bufferBytes <= 0xFFFFFFFFu);
    void* buffer = ALLOC((u32)bufferBytes);
    for (; level < levels; ++level) {
        void* const bufferLevel[1] = {buffer};
        const void* const sourceLevel[1] = {levelBits[level]};
        // Decodes the level, mirrors it as tightly packed 32-bit pixels, then encodes it back over
        // itself. Encoding to a compressed format can change texels, which the two loops above
        // avoid by moving index bits only.
        ImgBltImage(bufferLevel, nullptr, GR_FORMAT_A8R8G8B8, nullptr, sourceLevel, nullptr, format, nullptr, &dims, 1,
                    0, nullptr);
        bufferedFlip->Flip(buffer, &dims, dims.x * 4);
        void* const destLevel[1] = {levelBits[level]};
        const void* const bufferSource[1] = {buffer};
        ImgBltImage(destLevel, nullptr, format, nullptr, bufferSource, nullptr, GR_FORMAT_A8R8G8B8, nullptr, &dims, 1, 0,
                    nullptr);
        FlipHalve(&dims);
    }
    FREE(buffer);
}
