// Colour adjustment kernels, one per pixel format, and the matrix builders.

#include "Engine/Gr/Img/ImgAdj.h"

#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgTables.h"

#include "Base/Os/Err.h"

#include <cmath>
#include <cstring>

namespace {

// Rotation into a space whose third axis is grey; the inverse is its transpose.
constexpr ImgAdjMatrix ADJ_TO_CHROMA = {{
    {0.707107f, 0.0f, -0.707107f, 0.0f},
    {-0.408248f, 0.816497f, -0.408248f, 0.0f},
    {0.57735f, 0.57735f, 0.57735f, 0.0f},
}};
// Has to remain the transpose of the matrix above; otherwise a turn by angle 0 would no longer
// give the colours back.
constexpr ImgAdjMatrix ADJ_FROM_CHROMA = {{
    {0.707107f, -0.408248f, 0.57735f, 0.0f},
    {0.0f, 0.816497f, 0.57735f, 0.0f},
    {-0.707107f, -0.408248f, 0.57735f, 0.0f},
}};

// v in 16.16 fixed point, truncated toward zero. GrTextureAdjust takes any float: an entry
// beyond the i32 range saturates and NaN gives 0, and the channel sums clamp to 0..255.
inline i32 AdjFixed(float v) {
    // Works in double, which holds both i32 limits exactly where float does not. 1.5 becomes
    // 98304. NaN and out-of-range values are caught first because converting them to an integer is
    // undefined.
    const double scaled = (double)v * 65536.0;
    if (!(scaled == scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return 2147483647;
    // Spelled as a subtraction because 2147483648 does not fit an i32.
    if (scaled <= -2147483648.0)
        return (i32)-2147483647 - 1;
    return (i32)scaled;
}

// Row k of the matrix on (c0, c1, c2): 16.16 sum clamped to 0 .. 0xFFFFFF, then its integer part.
inline u32 AdjChannel(const ImgAdjFixedMatrix* f, u32 k, u32 c0, u32 c1, u32 c2) {
    // Summed in 64 bits, as a saturated entry times 255 overflows 32. A row of 0.5, 0, 0 with
    // offset 10 on c0 = 101 sums to 60.5 in fixed point and returns 60; the offset is thus in
    // units of 0..255.
    const i64 s = (i64)f->m[k][0] * c0 + (i64)f->m[k][1] * c1 + (i64)f->m[k][2] * c2 + f->m[k][3];
    return (u32)((s < 0 ? 0 : s > 0xFFFFFF ? 0xFFFFFF : s) >> 16);
}

// The low 24 bits of an A8R8G8B8 word transformed; the top byte stays.
inline u32 AdjArgb(const ImgAdjFixedMatrix* f, u32 p) {
    // Channels are numbered from the low byte up, so matrix row 0 is blue and row 2 is red. The
    // other kernels keep this numbering.
    const u32 c0 = p & 0xFF, c1 = (p >> 8) & 0xFF, c2 = (p >> 16) & 0xFF;
    return (p & 0xFF000000u) | (AdjChannel(f, 2, c0, c1, c2) << 16) | (AdjChannel(f, 1, c0, c1, c2) << 8) |
           AdjChannel(f, 0, c0, c1, c2);
}

// Luminance of the matrix applied to grey l.
inline u32 AdjLuminance(const ImgAdjFixedMatrix* f, u32 l) {
    const u32 c0 = AdjChannel(f, 0, l, l, l), c1 = AdjChannel(f, 1, l, l, l), c2 = AdjChannel(f, 2, l, l, l);
    // The weights add up to 65793, which is 65536 + 257. An unchanged grey l therefore comes back
    // as l exactly, and 255 gives 0xFFFFFF >> 16 = 255 without overflowing a byte.
    return (c2 * 14443 + c1 * 46649 + c0 * 4701) >> 16;
}

// Reads the narrowing segments too, despite its name. v must fit the segment's source width, or
// the lookup lands in another segment; callers mask or clamp first.
inline u32 Up(u32 segment, u32 v) { return g_imgPrecTable[segment + v]; }

// An R5G6B5 endpoint widened, transformed and narrowed.
inline u32 Adj565(const ImgAdjFixedMatrix* f, u32 v) {
    // The top field is shifted without a mask, so v must be a 16-bit value, as AdjLoad16 returns.
    const u32 c0 = Up(IMG_PREC_UP_8_5, v & 0x1F), c1 = Up(IMG_PREC_UP_8_6, (v >> 5) & 0x3F),
              c2 = Up(IMG_PREC_UP_8_5, v >> 11);
    return (Up(IMG_PREC_DN_5_8, AdjChannel(f, 2, c0, c1, c2)) << 11) |
           (Up(IMG_PREC_DN_6_8, AdjChannel(f, 1, c0, c1, c2)) << 5) | Up(IMG_PREC_DN_5_8, AdjChannel(f, 0, c0, c1, c2));
}

// Bit 15 is ignored and comes back 0; the caller restores it if the format needs it.
inline u32 Adj555(const ImgAdjFixedMatrix* f, u32 v) {
    const u32 c0 = Up(IMG_PREC_UP_8_5, v & 0x1F), c1 = Up(IMG_PREC_UP_8_5, (v >> 5) & 0x1F),
              c2 = Up(IMG_PREC_UP_8_5, (v >> 10) & 0x1F);
    return (Up(IMG_PREC_DN_5_8, AdjChannel(f, 2, c0, c1, c2)) << 10) |
           (Up(IMG_PREC_DN_5_8, AdjChannel(f, 1, c0, c1, c2)) << 5) | Up(IMG_PREC_DN_5_8, AdjChannel(f, 0, c0, c1, c2));
}

// The top four bits come back 0, and the caller puts the alpha back.
inline u32 Adj444(const ImgAdjFixedMatrix* f, u32 v) {
    const u32 c0 = Up(IMG_PREC_UP_8_4, v & 0xF), c1 = Up(IMG_PREC_UP_8_4, (v >> 4) & 0xF),
              c2 = Up(IMG_PREC_UP_8_4, (v >> 8) & 0xF);
    return (Up(IMG_PREC_DN_4_8, AdjChannel(f, 2, c0, c1, c2)) << 8) |
           (Up(IMG_PREC_DN_4_8, AdjChannel(f, 1, c0, c1, c2)) << 4) | Up(IMG_PREC_DN_4_8, AdjChannel(f, 0, c0, c1, c2));
}

// Widened before multiplying so that large dims do not overflow 32 bits.
inline u64 AdjPixels(const Coord2u* dims) { return (u64)dims->x * dims->y; }
// Partial blocks count as whole ones: 5 x 2 pixels take 2 blocks, and a 1 x 1 level still takes
// one.
inline u64 AdjBlocks(const Coord2u* dims) { return (u64)((dims->x + 3) / 4) * ((dims->y + 3) / 4); }

// Walks a level as one run of elements without row padding and hands op the address of each, to be
// changed in place.
template <u32 Bytes, class Op>
inline void AdjEach(void* bits, u64 count, Op op) {
    u8* p = static_cast<u8*>(bits);
    for (u64 i = 0; i < count; ++i, p += Bytes)
        op(p);
}

// Goes through memcpy, so p needs no alignment and no aliasing rule is broken.
inline u32 AdjLoad16(const u8* p) {
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Store16(u8* p, u32 v) {
    const u16 w = (u16)v;
    std::memcpy(p, &w, 2);
}

void AdjArgbLevel(void* bits, const Coord2u* dims, const ImgAdjFixedMatrix* f) {
    AdjEach<4>(bits, AdjPixels(dims), [f](u8* p) {
        u32 v;
        std::memcpy(&v, p, 4);
        v = AdjArgb(f, v);
        std::memcpy(p, &v, 4);
    });
}

void AdjRgbLevel(void* bits, const Coord2u* dims, const ImgAdjFixedMatrix* f) {
    AdjEach<3>(bits, AdjPixels(dims), [f](u8* p) {
        // All three bytes are read before any is written, since every output channel depends on
        // all the inputs.
        const u32 c0 = p[0], c1 = p[1], c2 = p[2];
        p[0] = (u8)AdjChannel(f, 0, c0, c1, c2);
        p[1] = (u8)AdjChannel(f, 1, c0, c1, c2);
        p[2] = (u8)AdjChannel(f, 2, c0, c1, c2);
    });
}

void Adj4444Level(void* bits, const Coord2u* dims, const ImgAdjFixedMatrix* f) {
    AdjEach<2>(bits, AdjPixels(dims), [f](u8* p) {
        const u32 v = AdjLoad16(p);
        Store16(p, (v & 0xF000u) | Adj444(f, v));
    });
}

// With KeepTopBit the alpha bit survives; without it the unused bit is written as 0.
template <bool KeepTopBit>
void Adj1555Level(void* bits, const Coord2u* dims, const ImgAdjFixedMatrix* f) {
    AdjEach<2>(bits, AdjPixels(dims), [f](u8* p) {
        const u32 v = AdjLoad16(p);
        Store16(p, (KeepTopBit ? v & 0x8000u : 0) | Adj555(f, v));
    });
}

void Adj565Level(void* bits, const Coord2u* dims, const ImgAdjFixedMatrix* f) {
    AdjEach<2>(bits, AdjPixels(dims), [f](u8* p) { Store16(p, Adj565(f, AdjLoad16(p))); });
}

// Byte 0 is the luminance; byte 1, the alpha, is not touched.
void AdjA8L8Level(void* bits, const Coord2u* dims, const ImgAdjFixedMatrix* f) {
    AdjEach<2>(bits, AdjPixels(dims), [f](u8* p) { p[0] = (u8)AdjLuminance(f, p[0]); });
}

void AdjA4L4Level(void* bits, const Coord2u* dims, const ImgAdjFixedMatrix* f) {
    AdjEach<1>(bits, AdjPixels(dims), [f](u8* p) {
        // The low nibble is the luminance, widened to 8 bits for the matrix and narrowed again;
        // the high nibble keeps the alpha.
        const u32 l = AdjLuminance(f, Up(IMG_PREC_UP_8_4, p[0] & 0xF));
        p[0] = (u8)((p[0] & 0xF0u) | Up(IMG_PREC_DN_4_8, l));
    });
}

void AdjL8Level(void* bits, const Coord2u* dims, const ImgAdjFixedMatrix* f) {
    AdjEach<1>(bits, AdjPixels(dims), [f](u8* p) { p[0] = (u8)AdjLuminance(f, p[0]); });
}

// A colour block's transformed pair is exchanged where its new order would change the block's
// mode. In a 16-byte block the three-colour mode's index 3 is the opaque average colour
// rather than a hole, which the same remapping keeps as well.
inline void AdjColorBlock(u8* b, const ImgAdjFixedMatrix* f) {
    // The order of the two endpoints selects the mode: color0 > color1 means four colours,
    // otherwise three. The matrix can reverse that order, for example when it turns white to black
    // and black to white.
    const u32 color0 = AdjLoad16(b), color1 = AdjLoad16(b + 2);
    const bool four = color0 > color1;
    const u32 p = Adj565(f, color0), q = Adj565(f, color1);
    // Equal endpoints in three-colour mode also take the exchange; this is harmless, as indices 0
    // and 1 then name the same colour.
    const bool exchange = four ? p < q : p >= q;
    Store16(b, exchange ? q : p);
    Store16(b + 2, exchange ? p : q);
    // Sixteen two-bit indices. The four-colour remap flips every low bit, so 3,2,1,0 becomes
    // 2,3,0,1. The three-colour mask picks the low bits whose high bit is clear, so 3,2,1,0
    // becomes 3,2,0,1.
    u32 indices;
    std::memcpy(&indices, b + 4, 4);
    if (four && p == q) {
        indices = 0;  // one colour; left as it is the pair would read as three-colour
    } else if (exchange) {
        // Four colours: 0 <-> 1 and 2 <-> 3. Three colours: 0 <-> 1; the midpoint and index 3
        // stay.
        indices ^= four ? 0x55555555u : ~(indices >> 1) & 0x55555555u;
    }
    std::memcpy(b + 4, &indices, 4);
}

void AdjDxt1Level(void* bits, const Coord2u* dims, const ImgAdjFixedMatrix* f) {
    AdjEach<8>(bits, AdjBlocks(dims), [f](u8* b) { AdjColorBlock(b, f); });
}

// The colour half of 16-byte blocks; the alpha half stays.
void AdjDxtColorHalfLevel(void* bits, const Coord2u* dims, const ImgAdjFixedMatrix* f) {
    // The colour half is the second 8 bytes, hence the offset.
    AdjEach<16>(bits, AdjBlocks(dims), [f](u8* block) { AdjColorBlock(block + 8, f); });
}

// Unlike the other block formats, this one is decoded to 16 pixels, adjusted per pixel and encoded
// again. Alpha passes through the encoder too, although AdjArgb leaves it unchanged.
void AdjDxtlLevel(void* bits, const Coord2u* dims, const ImgAdjFixedMatrix* f) {
    AdjEach<16>(bits, AdjBlocks(dims), [f](u8* b) {
        u32 pixels[16], words[4], count;
        ImgDxtDecodeBlock(pixels, b, DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_SCALED);
        for (u32& p : pixels)
            p = AdjArgb(f, p);
        ImgDxtEncodeBlock(words, &count, pixels, DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_SCALED);
        // Four words are the 16 bytes copied back; another count would not fill the block exactly.
        ASSERT(count == 4);
        std::memcpy(b, words, 16);
    });
}

// Formats share a kernel where they differ just in bits it leaves alone, as with the top byte of
// the first two. A new format needs an entry here before ImgAdjust accepts it.
const CImgAdjuster s_adjusters[] = {
    {GR_FORMAT_A8R8G8B8, AdjArgbLevel},
    {GR_FORMAT_X8R8G8B8, AdjArgbLevel},
    {GR_FORMAT_A4R4G4B4, Adj4444Level},
    {GR_FORMAT_A1R5G5B5, Adj1555Level<true>},
    {GR_FORMAT_X1R5G5B5, Adj1555Level<false>},
    {GR_FORMAT_R5G6B5, Adj565Level},
    {GR_FORMAT_R8G8B8, AdjRgbLevel},
    {GR_FORMAT_A8L8, AdjA8L8Level},
    {GR_FORMAT_A4L4, AdjA4L4Level},
    {GR_FORMAT_AL8, AdjL8Level},
    {GR_FORMAT_L8, AdjL8Level},
    {GR_FORMAT_DXT1, AdjDxt1Level},
    {GR_FORMAT_DXT2, AdjDxtColorHalfLevel},
    {GR_FORMAT_DXT3, AdjDxtColorHalfLevel},
    {GR_FORMAT_DXT4, AdjDxtColorHalfLevel},
    {GR_FORMAT_DXT5, AdjDxtColorHalfLevel},
    {GR_FORMAT_DXTL, AdjDxtlLevel},
};

}  // namespace

// Null means the format has no kernel; ImgAdjust asserts on that.
const CImgAdjuster* ImgAdjFindAdjuster(u32 format) {
    for (const CImgAdjuster& a : s_adjusters)
        if (a.m_format == format)
            return &a;
    return nullptr;
}

// Converts the matrix to fixed point once, then runs the format's kernel in place on each level.
// levelBits[0] is the largest level, with the size given in dims.
void ImgAdjust(void* const levelBits[], u32 format, const Coord2u* dims, u32 levels, const ImgAdjMatrix* matrix) {
    ASSERT(ImgFmtClassify(format) & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE));
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(levels);
    ASSERT(matrix);
    const CImgAdjuster* adj = ImgAdjFindAdjuster(format);
    ASSERT(adj);
    ImgAdjFixedMatrix fixed;
    for (u32 k = 0; k < 3; ++k)
        for (u32 j = 0; j < 4; ++j)
            fixed.m[k][j] = AdjFixed(matrix->m[k][j]);
    Coord2u level = *dims;
    for (u32 i = 0; i < levels; ++i) {
        adj->Apply(levelBits[i], &level, &fixed);
        // Each side halves down to 1 on its own: 8 x 2 is followed by 4 x 1, 2 x 1 and 1 x 1.
        level.x = level.x > 1 ? level.x / 2 : 1;
        level.y = level.y > 1 ? level.y / 2 : 1;
    }
}

// A starting value for the builders below, which read *inOut and so need it set beforehand.
void ImgAdjMatrixIdentity(ImgAdjMatrix* out) {
    for (u32 k = 0; k < 3; ++k)
        for (u32 j = 0; j < 4; ++j)
            out->m[k][j] = k == j ? 1.0f : 0.0f;
}

// The result applies the old *inOut first and m second. Both behave as if they had a fourth row 0,
// 0, 0, 1, so m's own offset enters column 3 alone: scale 2 with offset 10 after an offset of 5
// gives 2 * 5 + 10 = 20.
void ImgAdjMatrixConcat(const ImgAdjMatrix* m, ImgAdjMatrix* inOut) {
    // Built in a temporary because every result row reads all rows of *inOut.
    ImgAdjMatrix r;
    for (u32 k = 0; k < 3; ++k) {
        for (u32 j = 0; j < 4; ++j) {
            float s = j == 3 ? m->m[k][3] : 0.0f;
            for (u32 i = 0; i < 3; ++i)
                s += m->m[k][i] * inOut->m[i][j];
            r.m[k][j] = s;
        }
    }
    *inOut = r;
}

void ImgAdjMatrixBrightnessContrast3(float brightness0, float brightness1, float brightness2, float contrast,
                                     ImgAdjMatrix* inOut) {
    const float brightness[3] = {brightness0, brightness1, brightness2};
    ImgAdjMatrix m;
    for (u32 k = 0; k < 3; ++k) {
        for (u32 j = 0; j < 3; ++j)
            m.m[k][j] = k == j ? contrast : 0.0f;
        // Contrast pivots about 128: with contrast 2 and brightness 0 the offset is -128, so 128
        // stays, 64 becomes 0 and 192 is clamped to 255. Brightness 0.5 adds 128; contrast 1 with
        // brightness 0 changes nothing.
        m.m[k][3] = (2.0f * brightness[k] + 1.0f - contrast) * 128.0f;
    }
    ImgAdjMatrixConcat(&m, inOut);
}

void ImgAdjMatrixBrightnessContrast(float brightness, float contrast, ImgAdjMatrix* inOut) {
    ImgAdjMatrixBrightnessContrast3(brightness, brightness, brightness, contrast, inOut);
}

// Multiplies offsets already in *inOut as well, so the order of the builder calls matters.
void ImgAdjMatrixScale(float scale0, float scale1, float scale2, ImgAdjMatrix* inOut) {
    const ImgAdjMatrix m = {{{scale0, 0, 0, 0}, {0, scale1, 0, 0}, {0, 0, scale2, 0}}};
    ImgAdjMatrixConcat(&m, inOut);
}

// Rotates the colour so that grey is the third axis, turns and scales the other two, then rotates
// back; the three steps must stay in this order. Greys have no part in the first two axes, so
// angle (in radians) and saturation leave them alone while value scales them. Saturation 0 with
// value 1 turns (255, 0, 0) into about 85 in every channel.
void ImgAdjMatrixHueSaturation(float angle, float saturation, float value, ImgAdjMatrix* inOut) {
    const float c = saturation * std::cos(angle), s = saturation * std::sin(angle);
    const ImgAdjMatrix rotate = {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, value, 0}}};
    ImgAdjMatrixConcat(&ADJ_TO_CHROMA, inOut);
    ImgAdjMatrixConcat(&rotate, inOut);
    ImgAdjMatrixConcat(&ADJ_FROM_CHROMA, inOut);
}
