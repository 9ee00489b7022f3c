// DXT blocks into DXT blocks of another kind: the half both formats share is copied, the
// other half rebuilt, and a block is decoded and encoded again only when no shortcut applies
// (mixed alpha or brightness). Blocks are walked whole, ceil(width / 4) by ceil(height / 4).

#include "Engine/Gr/Img/ImgBltDxt.h"

#include "Base/Os/Err.h"

namespace {

// Converts compressed surfaces block by block, unpacking pixels only where halves cannot be
// reused. Each converter hands a small lambda to BltBlocks, which walks both surfaces and calls it
// with one destination and one source block. A 16-byte block keeps its alpha half in the first 8
// bytes and its colour half in the last 8, so a conversion is largely a matter of copying or
// rebuilding one half. The converters listed with GR_BLT_PRESERVE_DEST_RGB need a destination that
// already holds its colours. ImgBltTranscodeTable publishes them all through s_transcode.
inline u32 BltIndices(const u8* colorBlock) { return ImgBltLoad32(colorBlock + 4); }

// Bit j set for every pixel j whose 2-bit index is 3.
inline u32 BltIndexThreeMask(u32 indices) {
    // Pixel j owns bits 2j and 2j+1. Indices of 0x0000000C have a 3 in pixel 1 only, so the mask
    // comes out as 2.
    u32 mask = 0;
    for (u32 j = 0; j < 16; ++j)
        mask |= (((indices >> (2 * j)) & 3) == 3 ? 1u : 0u) << j;
    return mask;
}

// The 16 alphas of an interpolated alpha block, requantised to explicit nibbles.
inline void BltAlpha8ToNibbles(u8* out, const u8* alphaBlock) {
    u32 values[8];
    DxtAlpha8Values(values, alphaBlock[0], alphaBlock[1]);
    u64 bits = 0;
    // The six bytes behind the two endpoints form one 48-bit little-endian number with three index
    // bits per pixel, pixel 0 lowest.
    for (u32 i = 0; i < 6; ++i)
        bits |= (u64)alphaBlock[2 + i] << (8 * i);
    u64 nibbles = 0;
    // Each weight has to fit in four bits, or it would spill into the nibble of the next pixel.
    for (u32 j = 0; j < 16; ++j)
        nibbles |= (u64)ImgBltWeight(values[(bits >> (3 * j)) & 7]) << (4 * j);
    std::memcpy(out, &nibbles, 8);
}

template <class Op>
inline void BltBlocks(u8* dest, u32 destBytes, i32 destPitch, const u8* source, u32 sourceBytes, i32 sourcePitch,
                      const Coord2u* dims, Op op) {
    const u32 columns = (dims->x + 3) / 4, rows = (dims->y + 3) / 4;
    for (u32 by = 0; by < rows; ++by) {
        // The cast keeps the product signed. Without it the unsigned row number would turn a
        // negative pitch into a huge offset.
        u8* d = dest + (intptr_t)by * destPitch;
        const u8* s = source + (intptr_t)by * sourcePitch;
        for (u32 bx = 0; bx < columns; ++bx, d += destBytes, s += sourceBytes)
            op(d, s);
    }
}

// One signature for all converters, so that each fits the function slot of an ImgBltEntry. The
// unnamed parameters are not used by any converter here.
#define BLT_TRANSCODE(name) \
    void name(u8* dest, const u32*, const u8*, i32 destPitch, const u8* source, const u32*, i32 sourcePitch, const Coord2u* dims)

BLT_TRANSCODE(BltDxt3FromDxt1) {
    BltBlocks(dest, 16, destPitch, source, 8, sourcePitch, dims, [](u8* d, const u8* s) {
        // All nibbles start at 15, opaque. Only a three-colour block can have transparent pixels,
        // those with index 3: if that is pixel 2 alone, the result is 0xFFFFFFFFFFFFF0FF.
        u64 nibbles = ~(u64)0;
        if (!BltFourColor(s)) {
            const u32 three = BltIndexThreeMask(BltIndices(s));
            for (u32 j = 0; j < 16; ++j)
                if (three & (1u << j))
                    nibbles &= ~((u64)0xF << (4 * j));
        }
        std::memcpy(d, &nibbles, 8);
        std::memcpy(d + 8, s, 8);
    });
}

BLT_TRANSCODE(BltDxt5FromDxt1) {
    BltBlocks(dest, 16, destPitch, source, 8, sourcePitch, dims, [](u8* d, const u8* s) {
        if (BltFourColor(s)) {
            // Both endpoints become 255 and every index 7. Equal endpoints select the mode in
            // which index 7 means 255, so the block is opaque.
            std::memset(d, 0xFF, 8);
        } else {
            const u32 three = BltIndexThreeMask(BltIndices(s));
            u32 alphas[16];
            for (u32 j = 0; j < 16; ++j)
                alphas[j] = (three & (1u << j)) ? 0 : 0xFF000000u;
            ImgDxtEncodeAlphaBlock(d, alphas);
        }
        std::memcpy(d + 8, s, 8);
    });
}

BLT_TRANSCODE(BltDxt1FromDxt3) {
    BltBlocks(dest, 8, destPitch, source, 16, sourcePitch, dims, [](u8* d, const u8* s) {
        const u32 a0 = ImgBltLoad32(s), a1 = ImgBltLoad32(s + 4);
        // DXT1 picks three or four colours by the order of the endpoints, which DXT3 does not, so
        // opaque alpha alone is not enough to copy the colour half.
        if (a0 == 0xFFFFFFFFu && a1 == 0xFFFFFFFFu && BltColorHalfFitsDxt1(s + 8)) {
            std::memcpy(d, s + 8, 8);
        } else if (!a0 && !a1) {
            // Equal endpoints select the three-colour mode, where index 3 is transparent: colour
            // 0x1234 gives 0x12341234 followed by all index bits set.
            const u32 c0 = ImgBltLoad16(s + 8);
            ImgBltStore32(d, c0 | (c0 << 16));
            ImgBltStore32(d + 4, 0xFFFFFFFFu);
        } else {
            u32 pixels[16], words[4], resultCount;
            ImgBltDecodeBlock<GR_FORMAT_DXT3, DXT_ISA_GENERIC>(s, pixels);
            ImgDxtEncodeBlock(words, &resultCount, pixels, DXT_ALPHA_ENC_1BIT, DXT_COLOR_STRAIGHT);
            // A DXT1 block is two 32-bit words, exactly the 8 bytes copied next.
            ASSERT(resultCount == 2);
            std::memcpy(d, words, 8);
        }
    });
}

BLT_TRANSCODE(BltDxt3FromDxt5) {
    BltBlocks(dest, 16, destPitch, source, 16, sourcePitch, dims, [](u8* d, const u8* s) {
        BltAlpha8ToNibbles(d, s);
        std::memcpy(d + 8, s + 8, 8);
    });
}

// True when every one of the 16 three-bit indices of an interpolated alpha block is `index`.
inline bool BltAllAlphaIndices(const u8* alphaBlock, u32 index) {
    u64 bits = 0;
    for (u32 i = 0; i < 6; ++i)
        bits |= (u64)alphaBlock[2 + i] << (8 * i);
    // The index repeated 16 times, as 48 bits: 1 gives 0x249249249249 and 7 gives 0xFFFFFFFFFFFF.
    // The top 16 bits are zero on both sides of the comparison.
    u64 want = 0;
    for (u32 j = 0; j < 16; ++j)
        want |= (u64)index << (3 * j);
    return bits == want;
}

BLT_TRANSCODE(BltDxt1FromDxtl) {
    BltBlocks(dest, 8, destPitch, source, 16, sourcePitch, dims, [](u8* d, const u8* s) {
        const u32 a0 = s[0], a1 = s[1];
        // Full brightness leaves the colours unchanged. It is recognised as endpoint 0 at 255 used
        // by all pixels, or as index 7 in the a0 <= a1 mode, where it stands for 255. The next
        // branch likewise looks for a zero endpoint used by all pixels; other ways of writing zero
        // go through the encoder.
        if (((a0 == 255 && BltAllAlphaIndices(s, 0)) || (a0 <= a1 && BltAllAlphaIndices(s, 7))) &&
            BltColorHalfFitsDxt1(s + 8)) {
            std::memcpy(d, s + 8, 8);
        } else if ((a1 == 0 && BltAllAlphaIndices(s, 1)) || (a0 == 0 && BltAllAlphaIndices(s, 0))) {
            ImgBltStore32(d, 1);  // colour 0 = 1, colour 1 = 0: four colours, index 1 is black
            ImgBltStore32(d + 4, 0x55555555u);
        } else {
            // Colour with the brightness as alpha, multiplied in by the premultiplied encoding.
            u32 pixels[16], words[4], resultCount;
            ImgBltDecodeBlock<GR_FORMAT_DXT5, DXT_ISA_GENERIC>(s, pixels);
            ImgDxtEncodeBlock(words, &resultCount, pixels, DXT_ALPHA_ENC_NONE, DXT_COLOR_PREMULTIPLIED);
            ASSERT(resultCount == 2);
            std::memcpy(d, words, 8);
        }
    });
}

BLT_TRANSCODE(BltDxt5FromDxta) {
    BltBlocks(dest, 16, destPitch, source, 8, sourcePitch, dims, [](u8* d, const u8* s) {
        std::memcpy(d, s, 8);
        ImgBltStore32(d + 8, 0xFFFEFFFFu);  // colour 0 = 0xFFFF, colour 1 = 0xFFFE: white
        // Index 0 everywhere selects colour 0, so the block is plain white under the copied alpha.
        ImgBltStore32(d + 12, 0);
    });
}

// ---- Keeping the destination's colour ------------------------------------------------

BLT_TRANSCODE(BltDxt3AlphaFromDxta) {
    BltBlocks(dest, 16, destPitch, source, 8, sourcePitch, dims, [](u8* d, const u8* s) { BltAlpha8ToNibbles(d, s); });
}

// Bytes 8 to 15 of each block are left alone, and they must already hold the colour half.
BLT_TRANSCODE(BltDxt5AlphaFromDxta) {
    BltBlocks(dest, 16, destPitch, source, 8, sourcePitch, dims, [](u8* d, const u8* s) { std::memcpy(d, s, 8); });
}

// Serves DXT3 to DXT3 and DXT5 to DXT5 alike, since the alpha half is copied as raw bytes and
// never interpreted.
BLT_TRANSCODE(BltAlphaHalf) {
    BltBlocks(dest, 16, destPitch, source, 16, sourcePitch, dims, [](u8* d, const u8* s) { std::memcpy(d, s, 8); });
}

// The source's transparency moved onto the destination block, whose colours stay.
BLT_TRANSCODE(BltDxt1TransparencyFromDxt1) {
    BltBlocks(dest, 8, destPitch, source, 8, sourcePitch, dims, [](u8* d, const u8* s) {
        // The destination block is an input here too, so everything needed from it is loaded
        // before the first store.
        const bool sourceFour = BltFourColor(s), destFour = BltFourColor(d);
        const u32 sourceIndices = BltIndices(s), destIndices = BltIndices(d);
        if (sourceFour && destFour)
            return;
        const u32 c0 = ImgBltLoad16(d), c1 = ImgBltLoad16(d + 2);
        // Both blocks are already wholly transparent, so there is nothing to move.
        if (!sourceFour && sourceIndices == 0xFFFFFFFFu && c0 < c1 && destIndices == 0xFFFFFFFFu)
            return;
        const u32 three = sourceFour ? 0 : BltIndexThreeMask(sourceIndices);
        u32 indices = 0;
        for (u32 j = 0; j < 16; ++j)
            if (three & (1u << j))
                indices |= 3u << (2 * j);
        // The smaller endpoint goes first, which selects the three-colour mode that index 3 needs
        // to be transparent. Endpoints 0x8000 and 0x1000 are stored as 0x80001000.
        ImgBltStore32(d, (c0 < c1 ? c0 : c1) | ((c0 < c1 ? c1 : c0) << 16));
        ImgBltStore32(d + 4, indices);
    });
}

#undef BLT_TRANSCODE

// Each row gives the destination format first, then the source format and the flags. DXTA to DXT5
// appears twice, and only the flags tell the full conversion from the one that keeps the colours.
const ImgBltEntry s_transcode[] = {
    {GR_FORMAT_DXT3, GR_FORMAT_DXT1, 0, BltDxt3FromDxt1, nullptr, IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_DXT5, GR_FORMAT_DXT1, 0, BltDxt5FromDxt1, nullptr, IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_DXT1, GR_FORMAT_DXT3, 0, BltDxt1FromDxt3, nullptr, IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_DXT3, GR_FORMAT_DXT5, 0, BltDxt3FromDxt5, nullptr, IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_DXT1, GR_FORMAT_DXTL, 0, BltDxt1FromDxtl, nullptr, IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_DXT5, GR_FORMAT_DXTA, 0, BltDxt5FromDxta, nullptr, IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_DXT3, GR_FORMAT_DXTA, GR_BLT_PRESERVE_DEST_RGB, BltDxt3AlphaFromDxta, nullptr, IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_BLT_PRESERVE_DEST_RGB, BltDxt5AlphaFromDxta, nullptr, IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_DXT3, GR_FORMAT_DXT3, GR_BLT_PRESERVE_DEST_RGB, BltAlphaHalf, nullptr, IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_DXT5, GR_FORMAT_DXT5, GR_BLT_PRESERVE_DEST_RGB, BltAlphaHalf, nullptr, IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_DXT1, GR_FORMAT_DXT1, GR_BLT_PRESERVE_DEST_RGB, BltDxt1TransparencyFromDxt1, nullptr,
     IMG_BLT_ISA_GENERIC},
};

}  // namespace

// The count is derived from the array, so a new row needs no second edit.
ImgBltTable ImgBltTranscodeTable() { return {s_transcode, (u32)(sizeof(s_transcode) / sizeof(s_transcode[0]))}; }
