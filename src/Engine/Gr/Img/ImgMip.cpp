// Mip-map kernels: one static object per pixel format, found through the library's table.
// The kernel objects live in this file, next to the lookup, so that linking the lookup links
// them all.

#include "Engine/Gr/Img/ImgMip.h"

#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/List.h"

#include <cstring>

namespace {

using MipTable = THash<ImgMipShrinker, THashKeyVal<u32>>;

// Made on first use: the kernel objects below register during static initialisation, and a
// table made first is also destroyed after every kernel.
MipTable& MipGetTable() {
    // The table chains kernels through the m_link member inside each object, so a registered
    // kernel has to stay at its address.
    static MipTable s_table(LINK_OFFSET(ImgMipShrinker, m_link), 32);
    return s_table;
}

// ---- Pixel layouts and filters ---------------------------------------------------------

// Fields of a packed pixel: `count` fields filtered as colour (or all fields for a box
// filter), plus an alpha field when alphaWidth is not 0.
struct MipLayout {
    u32 bytes;
    u32 count;
    // Bit position of each field's lowest bit; entries from count onwards are unused.
    u32 shift[4];
    u32 width[4];
    u32 alphaShift;
    u32 alphaWidth;
};

// The colour fields are treated alike, so their order does not matter and formats that differ only
// in swapping red and blue can share a layout.
constexpr MipLayout MIP_ARGB8888 = {4, 3, {0, 8, 16, 0}, {8, 8, 8, 0}, 24, 8};
constexpr MipLayout MIP_ARGB4444 = {2, 3, {0, 4, 8, 0}, {4, 4, 4, 0}, 12, 4};
constexpr MipLayout MIP_ARGB1555 = {2, 3, {0, 5, 10, 0}, {5, 5, 5, 0}, 15, 1};
constexpr MipLayout MIP_RGB888   = {3, 3, {0, 8, 16, 0}, {8, 8, 8, 0}, 0, 0};
constexpr MipLayout MIP_RGB565   = {2, 3, {0, 5, 11, 0}, {5, 6, 5, 0}, 0, 0};
constexpr MipLayout MIP_RGB555   = {2, 3, {0, 5, 10, 0}, {5, 5, 5, 0}, 0, 0};
constexpr MipLayout MIP_AL88     = {2, 1, {0, 0, 0, 0}, {8, 0, 0, 0}, 8, 8};
constexpr MipLayout MIP_AL44     = {1, 1, {0, 0, 0, 0}, {4, 0, 0, 0}, 4, 4};
constexpr MipLayout MIP_8        = {1, 1, {0, 0, 0, 0}, {8, 0, 0, 0}, 0, 0};
// Here the top byte is an ordinary fourth field, so it is averaged like the others and never
// weights them.
constexpr MipLayout MIP_BOX8888  = {4, 4, {0, 8, 16, 24}, {8, 8, 8, 8}, 0, 0};

template <const MipLayout& L>
inline u32 MipField(u32 p, u32 i) {
    // In RGB565, field 1 has shift 5 and width 6, so this yields (p >> 5) & 63.
    return (p >> L.shift[i]) & ((1u << L.width[i]) - 1);
}
template <const MipLayout& L>
inline u32 MipAlpha(u32 p) {
    return (p >> L.alphaShift) & ((1u << L.alphaWidth) - 1);
}

// Rounded mean of 2 or 4 samples per field.
template <const MipLayout& L, u32 N>
inline u32 MipBox(const u32 (&s)[N]) {
    // Bits outside the counted fields stay 0, which lets callers OR the alpha in afterwards.
    u32 out = 0;
    for (u32 i = 0; i < L.count; ++i) {
        u32 sum = 0;
        for (u32 k = 0; k < N; ++k)
            sum += MipField<L>(s[k], i);
        // Adding half the divisor rounds to nearest, halves upwards: samples 1, 2, 2, 2 give (7 +
        // 2) >> 2 = 2, and samples 1, 2 give (3 + 1) >> 1 = 2.
        out |= (N == 4 ? (sum + 2) >> 2 : (sum + 1) >> 1) << L.shift[i];
    }
    return out;
}

// Colour weighted by alpha, so that transparent samples do not darken or tint the result;
// equal alphas take the rounded mean and keep the alpha.
template <const MipLayout& L, u32 N>
inline u32 MipAlphaWeighted(const u32 (&s)[N]) {
    u32 alpha[N];
    bool same = true;
    for (u32 k = 0; k < N; ++k) {
        alpha[k] = MipAlpha<L>(s[k]);
        same = same && alpha[k] == alpha[0];
    }
    // This branch also takes samples that are all fully transparent, so the alpha sum used as a
    // divisor below cannot be 0.
    if (same)
        return MipBox<L, N>(s) | (alpha[0] << L.alphaShift);
    u32 a = 0;
    for (u32 k = 0; k < N; ++k)
        a += alpha[k];
    ASSERT(a);
    // Both divisions round down. Alpha 255 with colour 200, paired with alpha 0 and colour 0,
    // gives alpha 127 and colour 200 * 255 / 255 = 200, so the transparent sample does not darken
    // it.
    u32 out = (a / N) << L.alphaShift;
    for (u32 i = 0; i < L.count; ++i) {
        u32 sum = 0;
        for (u32 k = 0; k < N; ++k)
            sum += MipField<L>(s[k], i) * alpha[k];
        out |= (sum / a) << L.shift[i];
    }
    return out;
}

// One-bit alpha (the alpha field's top bit): transparent samples add no colour; two opaque
// samples out of four keep the result opaque; of two samples the opaque one wins.
template <const MipLayout& L, u32 N>
inline u32 MipOneBit(const u32 (&s)[N]) {
    // For ARGB1555 this is bit 15, the whole alpha field; for ARGB8888, used with DXT1, it is bit
    // 31, so an alpha of 128 or more counts as opaque.
    const u32 topBit = 1u << (L.alphaShift + L.alphaWidth - 1);
    const u32 alphaMask = ((1u << L.alphaWidth) - 1) << L.alphaShift;
    u32 opaque = 0;
    for (u32 k = 0; k < N; ++k)
        opaque += (s[k] & topBit) ? 1 : 0;
    // With no mixture the colours take the rounded mean, and the alpha field is copied from the
    // first sample.
    if (opaque == 0 || opaque == N)
        return MipBox<L, N>(s) | (s[0] & alphaMask);
    // Exactly one of the two samples is opaque at this point, and it is returned unchanged.
    if (N == 2)
        return (s[0] & topBit) ? s[0] : s[1];
    // A single opaque sample in four gives alpha 0 but still supplies the colour. Three opaque
    // samples of 10, 20 and 31 give full alpha and 61 / 3 = 20.
    u32 out = opaque >= 2 ? alphaMask : 0;
    for (u32 i = 0; i < L.count; ++i) {
        u32 sum = 0;
        for (u32 k = 0; k < N; ++k)
            if (s[k] & topBit)
                sum += MipField<L>(s[k], i);
        out |= (sum / opaque) << L.shift[i];
    }
    return out;
}

enum MipFilter : u32 { MIP_FILTER_BOX, MIP_FILTER_ALPHA_WEIGHTED, MIP_FILTER_ONE_BIT };

template <const MipLayout& L, MipFilter F, u32 N>
inline u32 MipFilterSamples(const u32 (&s)[N]) {
    // F is known at compile time, so only the chosen filter is instantiated for a layout.
    if constexpr (F == MIP_FILTER_BOX)
        return MipBox<L, N>(s);
    else if constexpr (F == MIP_FILTER_ALPHA_WEIGHTED)
        return MipAlphaWeighted<L, N>(s);
    else
        return MipOneBit<L, N>(s);
}

// ---- Packed formats --------------------------------------------------------------------

template <u32 BYTES>
inline u32 MipLoad(const u8* p) {
    if constexpr (BYTES == 1) {
        return p[0];
    } else if constexpr (BYTES == 2) {
        u16 v;
        // Copying bytes puts no alignment demand on p, which matters because callers supply the
        // pitch and base address freely.
        std::memcpy(&v, p, 2);
        return v;
    } else if constexpr (BYTES == 3) {
        // Assembled byte by byte: a 4-byte load would read past the pixel, and past the buffer at
        // the last one. The lowest byte holds field 0, and MipStore writes the same order back.
        return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16);
    } else {
        u32 v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

template <u32 BYTES>
inline void MipStore(u8* p, u32 v) {
    if constexpr (BYTES == 1) {
        p[0] = (u8)v;
    } else if constexpr (BYTES == 2) {
        u16 w = (u16)v;
        std::memcpy(p, &w, 2);
    } else if constexpr (BYTES == 3) {
        p[0] = (u8)v;
        p[1] = (u8)(v >> 8);
        p[2] = (u8)(v >> 16);
    } else {
        std::memcpy(p, &v, 4);
    }
}

// Handles formats whose pixels are whole bytes. Layout and filter are template arguments, so the
// three virtual calls only choose the sample grid and the pixel loops carry no per-format
// branches.
template <const MipLayout& L, MipFilter F>
class CMipPackedKernel final : public ImgMipShrinker {
public:
    using ImgMipShrinker::ImgMipShrinker;

    void ShrinkXY(void* dest, u32 destPitch, const Coord2u& nextDims, const void* src, u32 srcPitch) const override {
        Shrink<2, 2>(dest, destPitch, nextDims, src, srcPitch);
    }
    void ShrinkX(void* dest, u32 destPitch, const Coord2u& nextDims, const void* src, u32 srcPitch) const override {
        Shrink<2, 1>(dest, destPitch, nextDims, src, srcPitch);
    }
    void ShrinkY(void* dest, u32 destPitch, const Coord2u& nextDims, const void* src, u32 srcPitch) const override {
        Shrink<1, 2>(dest, destPitch, nextDims, src, srcPitch);
    }

private:
    // Each destination pixel filters the XS x YS source pixels it covers, row by row, so a
    // filter that favours its first sample sees the top-left one first.
    template <u32 XS, u32 YS>
    static void Shrink(void* dest, u32 destPitch, const Coord2u& nextDims, const void* src, u32 srcPitch) {
        constexpr u32 B = L.bytes;
        // A pitch of 0 means packed rows, and the source is exactly XS times as wide as the
        // destination. For RGB888 with nextDims.x 4 and XS 2 that gives 24 source bytes and 12
        // destination bytes per row.
        const u32 sp = srcPitch ? srcPitch : XS * nextDims.x * B;
        const u32 dp = destPitch ? destPitch : nextDims.x * B;
        for (u32 y = 0; y < nextDims.y; ++y) {
            const u8* rows[YS];
            // Destination row 3 with YS 2 reads source rows 6 and 7; with YS 1 it reads row 3
            // alone, so a source of height 1 is never read past its row.
            for (u32 r = 0; r < YS; ++r)
                rows[r] = static_cast<const u8*>(src) + (size_t)(YS * y + r) * sp;
            u8* out = static_cast<u8*>(dest) + (size_t)y * dp;
            for (u32 x = 0; x < nextDims.x; ++x) {
                u32 s[XS * YS];
                for (u32 r = 0; r < YS; ++r)
                    for (u32 c = 0; c < XS; ++c)
                        s[r * XS + c] = MipLoad<B>(rows[r] + (XS * x + c) * B);
                MipStore<B>(out + x * B, MipFilterSamples<L, F, XS * YS>(s));
            }
        }
    }
};

// ---- DXT formats -----------------------------------------------------------------------

enum MipDxtFilter : u32 {
    MIP_DXT_ONE_BIT,        // DXT1: transparent samples add no colour
    MIP_DXT_UNPREMULTIPLY,  // DXT2, DXT4: straight colour first, then alpha-weighted
    MIP_DXT_WEIGHTED,       // DXT3, DXT5
    MIP_DXT_BOX,            // DXTA (colour 0), DXTL (brightness and colour as stored)
};

enum MipShrink : u32 { MIP_SHRINK_XY, MIP_SHRINK_X, MIP_SHRINK_Y };

// Shrinks block-compressed images one destination block at a time: decode the source blocks it
// covers, filter their pixels, and encode the 16 results. The formats share this code and differ
// only in the Modes given to the constructor.
class CMipDxtKernel final : public ImgMipShrinker {
public:
    // Decoding and encoding modes are separate because DXT2 and DXT4 are read in straight mode,
    // converted here, and written back in premultiplied mode.
    struct Modes {
        u32 decodeAlphaEnc, decodeColorMode, encodeAlphaEnc, encodeColorMode;
        MipDxtFilter filter;
    };

    CMipDxtKernel(u32 format, const Modes& modes) : ImgMipShrinker(format), m_modes(modes) {}

    void ShrinkXY(void* dest, u32 destPitch, const Coord2u& nextDims, const void* src, u32 srcPitch) const override {
        Shrink(MIP_SHRINK_XY, dest, destPitch, nextDims, src, srcPitch);
    }
    void ShrinkX(void* dest, u32 destPitch, const Coord2u& nextDims, const void* src, u32 srcPitch) const override {
        Shrink(MIP_SHRINK_X, dest, destPitch, nextDims, src, srcPitch);
    }
    void ShrinkY(void* dest, u32 destPitch, const Coord2u& nextDims, const void* src, u32 srcPitch) const override {
        Shrink(MIP_SHRINK_Y, dest, destPitch, nextDims, src, srcPitch);
    }

private:
    template <u32 N>
    u32 Filter(const u32 (&s)[N]) const {
        switch (m_modes.filter) {
        case MIP_DXT_ONE_BIT: return MipOneBit<MIP_ARGB8888, N>(s);
        case MIP_DXT_BOX:     return MipBox<MIP_BOX8888, N>(s);
        // Serves both the weighted and the unpremultiply modes; for the latter, Shrink has already
        // converted the pixels to straight colour.
        default:              return MipAlphaWeighted<MIP_ARGB8888, N>(s);
        }
    }

    void Shrink(MipShrink kind, void* dest, u32 destPitch, const Coord2u& nextDims, const void* src,
                u32 srcPitch) const {
        // The size comes from the encoding modes but also steps through the source, so a kernel's
        // decoding modes must describe blocks of the same size.
        const u32 blockBytes = ImgDxtBlockBytes(m_modes.encodeAlphaEnc, m_modes.encodeColorMode);
        const u32 srcWidth = kind == MIP_SHRINK_Y ? nextDims.x : 2 * nextDims.x;
        // Sides that are not multiples of 4 still need a whole block: a next level of 5 x 2 takes
        // 2 x 1 blocks.
        const u32 destBlocksX = (nextDims.x + 3) / 4, destBlocksY = (nextDims.y + 3) / 4;
        const u32 sp = srcPitch ? srcPitch : ((srcWidth + 3) / 4) * blockBytes;
        const u32 dp = destPitch ? destPitch : destBlocksX * blockBytes;
        // Number of source blocks per destination block in each direction: 2 where the side
        // halves, 1 where it stays.
        const u32 across = kind == MIP_SHRINK_Y ? 1 : 2;
        const u32 down = kind == MIP_SHRINK_X ? 1 : 2;

        for (u32 row = 0; row < destBlocksY; ++row) {
            for (u32 col = 0; col < destBlocksX; ++col) {
                // Source block (j, i) in slot 2 * i + j; one whose top-left pixel falls outside
                // the next level repeats the block decoded last.
                u32 decoded[4][16];
                // Slot 0 passes the test below for any destination block, since 4 * col and 4 *
                // row lie inside the next level. It is therefore decoded before a repeat can need
                // it.
                u32 last = 0;
                for (u32 i = 0; i < down; ++i) {
                    for (u32 j = 0; j < across; ++j) {
                        const u32 slot = 2 * i + j;
                        // Each source block yields a 2-pixel half of the destination in a halved
                        // direction. With nextDims.x 5 the source is 10 pixels, or 3 blocks, wide:
                        // column 1 decodes source block 2, and j = 1 fails on 6 < 5, which avoids
                        // reading a fourth block that does not exist.
                        if (4 * col + 2 * j < nextDims.x && 4 * row + 2 * i < nextDims.y) {
                            const u32 srcCol = across == 2 ? 2 * col + j : col;
                            const u32 srcRow = down == 2 ? 2 * row + i : row;
                            const u8* block = static_cast<const u8*>(src) + (size_t)srcRow * sp + (size_t)srcCol * blockBytes;
                            ImgDxtDecodeBlock(decoded[slot], block, m_modes.decodeAlphaEnc, m_modes.decodeColorMode);
                            // Done at decode time so that the filter weights straight colour;
                            // otherwise alpha would count twice. Repeated slots copy pixels
                            // already converted, so none is divided a second time.
                            if (m_modes.filter == MIP_DXT_UNPREMULTIPLY)
                                for (u32& p : decoded[slot])
                                    p = ImgMipUnpremultiply(p);
                            last = slot;
                        } else {
                            std::memcpy(decoded[slot], decoded[last], sizeof(decoded[slot]));
                        }
                    }
                }

                u32 pixels[16];
                for (u32 y = 0; y < 4; ++y) {
                    for (u32 x = 0; x < 4; ++x) {
                        if (kind == MIP_SHRINK_XY) {
                            // The destination quarter picks the source block, and the position
                            // inside the quarter picks a 2x2 square. For x = 3, y = 1 that is slot
                            // 1 with at = 10, so pixels 10, 11, 14 and 15.
                            const u32* b = decoded[2 * (y / 2) + x / 2];
                            const u32 at = 8 * (y % 2) + 2 * (x % 2);
                            const u32 s[4] = {b[at], b[at + 1], b[at + 4], b[at + 5]};
                            pixels[4 * y + x] = Filter<4>(s);
                        } else if (kind == MIP_SHRINK_X) {
                            // Rows map one to one and only the columns pair up: x = 3, y = 2 uses
                            // slot 1 and pixels 10 and 11.
                            const u32* b = decoded[x / 2];
                            const u32 at = 4 * y + 2 * (x % 2);
                            const u32 s[2] = {b[at], b[at + 1]};
                            pixels[4 * y + x] = Filter<2>(s);
                        } else {
                            // Only even slots are filled when the width stays. For x = 1, y = 3
                            // this uses slot 2 with at = 9, so pixels 9 and 13, one above the
                            // other.
                            const u32* b = decoded[2 * (y / 2)];
                            const u32 at = 8 * (y % 2) + x;
                            const u32 s[2] = {b[at], b[at + 4]};
                            pixels[4 * y + x] = Filter<2>(s);
                        }
                    }
                }
                u32 words[4], count;
                ImgDxtEncodeBlock(words, &count, pixels, m_modes.encodeAlphaEnc, m_modes.encodeColorMode);
                // The encoder reports its length in 32-bit words, hence the factor 4. Encoding
                // into a local buffer first means dest needs no particular alignment.
                std::memcpy(static_cast<u8*>(dest) + (size_t)row * dp + (size_t)col * blockBytes, words, count * 4);
            }
        }
    }

    // Held by value, because the kernels below pass a temporary that is gone once the constructor
    // returns.
    Modes m_modes;
};

// ---- The kernel objects ----------------------------------------------------------------

const CMipPackedKernel<MIP_ARGB8888, MIP_FILTER_ALPHA_WEIGHTED> s_mipA8R8G8B8(GR_FORMAT_A8R8G8B8);
const CMipPackedKernel<MIP_ARGB8888, MIP_FILTER_ALPHA_WEIGHTED> s_mipA8B8G8R8(GR_FORMAT_A8B8G8R8);
// The top byte takes part as alpha here too: it has no effect on the colours while the samples
// agree in it, and weights them when they differ.
const CMipPackedKernel<MIP_ARGB8888, MIP_FILTER_ALPHA_WEIGHTED> s_mipX8R8G8B8(GR_FORMAT_X8R8G8B8);
const CMipPackedKernel<MIP_ARGB4444, MIP_FILTER_ALPHA_WEIGHTED> s_mipA4R4G4B4(GR_FORMAT_A4R4G4B4);
// A single alpha bit carries no useful weight, so the mixed cases follow the opaque-sample rules
// instead.
const CMipPackedKernel<MIP_ARGB1555, MIP_FILTER_ONE_BIT>        s_mipA1R5G5B5(GR_FORMAT_A1R5G5B5);
const CMipPackedKernel<MIP_RGB888, MIP_FILTER_BOX>              s_mipR8G8B8(GR_FORMAT_R8G8B8);
const CMipPackedKernel<MIP_RGB888, MIP_FILTER_BOX>              s_mipB8G8R8(GR_FORMAT_B8G8R8);
const CMipPackedKernel<MIP_RGB565, MIP_FILTER_BOX>              s_mipR5G6B5(GR_FORMAT_R5G6B5);
const CMipPackedKernel<MIP_RGB555, MIP_FILTER_BOX>              s_mipX1R5G5B5(GR_FORMAT_X1R5G5B5);
const CMipPackedKernel<MIP_AL88, MIP_FILTER_ALPHA_WEIGHTED>     s_mipA8L8(GR_FORMAT_A8L8);
const CMipPackedKernel<MIP_AL44, MIP_FILTER_ALPHA_WEIGHTED>     s_mipA4L4(GR_FORMAT_A4L4);
// One 8-bit field with a plain rounded mean suits these three formats, whatever the byte stands
// for.
const CMipPackedKernel<MIP_8, MIP_FILTER_BOX>                   s_mipAL8(GR_FORMAT_AL8);
const CMipPackedKernel<MIP_8, MIP_FILTER_BOX>                   s_mipL8(GR_FORMAT_L8);
const CMipPackedKernel<MIP_8, MIP_FILTER_BOX>                   s_mipA8(GR_FORMAT_A8);

const CMipDxtKernel s_mipDxt1(GR_FORMAT_DXT1, {DXT_ALPHA_ENC_1BIT, DXT_COLOR_STRAIGHT, DXT_ALPHA_ENC_1BIT,
                                               DXT_COLOR_STRAIGHT, MIP_DXT_ONE_BIT});
// The colour makes a round trip: decoded as stored, divided by alpha in Shrink, averaged with
// alpha weights, then encoded in premultiplied mode.
const CMipDxtKernel s_mipDxt2(GR_FORMAT_DXT2, {DXT_ALPHA_ENC_EXPLICIT, DXT_COLOR_STRAIGHT, DXT_ALPHA_ENC_EXPLICIT,
                                               DXT_COLOR_PREMULTIPLIED, MIP_DXT_UNPREMULTIPLY});
const CMipDxtKernel s_mipDxt3(GR_FORMAT_DXT3, {DXT_ALPHA_ENC_EXPLICIT, DXT_COLOR_STRAIGHT, DXT_ALPHA_ENC_EXPLICIT,
                                               DXT_COLOR_STRAIGHT, MIP_DXT_WEIGHTED});
const CMipDxtKernel s_mipDxt4(GR_FORMAT_DXT4, {DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_STRAIGHT,
                                               DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_PREMULTIPLIED,
                                               MIP_DXT_UNPREMULTIPLY});
const CMipDxtKernel s_mipDxt5(GR_FORMAT_DXT5, {DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_STRAIGHT,
                                               DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_STRAIGHT, MIP_DXT_WEIGHTED});
// There is no colour to weight, so the box filter simply averages the alpha byte along with the
// other three.
const CMipDxtKernel s_mipDxta(GR_FORMAT_DXTA, {DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_NONE, DXT_ALPHA_ENC_INTERPOLATED,
                                               DXT_COLOR_NONE, MIP_DXT_BOX});
// The stored brightness and the normalised colour are filtered and stored as they are.
const CMipDxtKernel s_mipDxtl(GR_FORMAT_DXTL, {DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_STRAIGHT,
                                               DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_STRAIGHT, MIP_DXT_BOX});

}  // namespace

ImgMipShrinker::ImgMipShrinker(u32 format) {
    // The key is set before the object is added, so the entry carries its format when the table
    // links it. The derived kernel is not yet constructed at this point, so the virtual Shrink
    // calls must not be used from here.
    SetKey(format);
    MipGetTable().Add(this, Hash(format));
}

// A lookup from another file's static initialiser may run before the kernels have registered and
// then find nothing.
const ImgMipShrinker* ImgMipFindShrinker(u32 format) { return MipGetTable().Find(format); }

u32 ImgMipAverage2(u32 a, u32 b) {
    // For example, 0xFF0000C8 and 0x00000000 average to 0x7F0000C8: the alpha halves with rounding
    // down, and the blue of 200 is kept.
    const u32 s[2] = {a, b};
    return MipAlphaWeighted<MIP_ARGB8888, 2>(s);
}

u32 ImgMipAverage4(u32 a, u32 b, u32 c, u32 d) {
    const u32 s[4] = {a, b, c, d};
    return MipAlphaWeighted<MIP_ARGB8888, 4>(s);
}

u32 ImgMipUnpremultiply(u32 pixel) {
    u32 a = pixel >> 24;
    // Avoids dividing by 0, and leaves the colour of a fully transparent pixel untouched.
    if (!a)
        return pixel;
    u32 out = pixel & 0xFF000000u;
    for (u32 shift = 0; shift < 24; shift += 8) {
        // At alpha 128 a channel of 64 becomes 64 * 255 / 128 = 127. A channel of 200 would become
        // 398, so it is clamped; otherwise it would spill into the next channel's bits.
        u32 c = ((pixel >> shift) & 0xFF) * 255 / a;
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
}

void ImgMipGenerate(void* levelBits[], u32 format, const u32 dims[2], const u32* pitches, u32 levelsProvided,
                    u32 levelsRequested) {
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(levelsProvided);
    ASSERT(levelsProvided <= levelsRequested);
    const ImgMipShrinker* shrink = ImgMipFindShrinker(format);
    ASSERT(shrink);

    // Index of the last level the caller has filled in; its pixels are the source for the first
    // level built.
    const u32 first = levelsProvided - 1;
    auto levelSide = [first](u32 side) {
        // Shifting a 32-bit value by 32 or more is undefined in C++, so such a level index is
        // treated as a side of 0, which the next line raises to 1.
        u32 v = first < 32 ? side >> first : 0;
        return v ? v : 1u;
    };
    // With dims 64 x 16 and 3 levels provided, work starts from level 2 at 16 x 4.
    Coord2u prevDims = {levelSide(dims[0]), levelSide(dims[1])};
    for (u32 level = levelsProvided; level < levelsRequested; ++level) {
        // Halving an odd side would leave its last row or column out of the result, so only even
        // sides or 1 are accepted.
        ASSERT((prevDims.x == 1) || !(prevDims.x & 1));
        ASSERT((prevDims.y == 1) || !(prevDims.y & 1));
        Coord2u nextDims = {prevDims.x / 2 ? prevDims.x / 2 : 1, prevDims.y / 2 ? prevDims.y / 2 : 1};
        const u32 srcPitch = pitches ? pitches[level - 1] : 0;
        const u32 destPitch = pitches ? pitches[level] : 0;
        // A side already at 1 stays there, so comparing the sizes shows which sides really halve:
        // 4 x 1 to 2 x 1 takes ShrinkX, and 1 x 4 to 1 x 2 takes ShrinkY.
        if (prevDims.x > nextDims.x && prevDims.y > nextDims.y) {
            shrink->ShrinkXY(levelBits[level], destPitch, nextDims, levelBits[level - 1], srcPitch);
        } else if (prevDims.x > nextDims.x) {
            shrink->ShrinkX(levelBits[level], destPitch, nextDims, levelBits[level - 1], srcPitch);
        } else {
            // Fires when the previous level was already 1 x 1, as neither side can shrink any
            // more.
            ASSERT(prevDims.y > nextDims.y);
            shrink->ShrinkY(levelBits[level], destPitch, nextDims, levelBits[level - 1], srcPitch);
        }
        // The level just written becomes the source of the next pass, so the levels have to be
        // built in ascending order.
        prevDims = nextDims;
    }
}
