// Blends into DXT blocks. A block cannot change pixel by pixel: each destination block is
// decoded, the source is drawn over its 16 pixels and the block is encoded again. A DXT source
// block that is wholly transparent leaves the destination alone and one that is wholly opaque
// is copied (whole or the half the flags allow) without touching the codec; typical art is
// made mostly of such blocks.

#include "Engine/Gr/Img/ImgBltDxt.h"
#include "Engine/Gr/Img/ImgBltPixel.h"

#include "Base/Os/Err.h"

namespace {

// Encodes 16 pixels over a destination block of Format; returns the words written.
template <u32 Format>
inline u32 BltEncodeOver(u8* d, u32 pixels[16]) {
    u32 words[4], resultCount;
    ImgDxtEncodeBlock(words, &resultCount, pixels, IMG_BLT_DXT_MODES<Format>.alphaEnc, IMG_BLT_DXT_MODES<Format>.colorMode);
    ASSERT(4 * resultCount == IMG_BLT_DXT_MODES<Format>.blockBytes);
    std::memcpy(d, words, 4 * resultCount);
    return resultCount;
}

// ---- Uncompressed source ---------------------------------------------------------------

// Blocks are taken as the encoders take them; source pixels outside the rectangle are not
// repeated: the destination pixels there keep their decoded values.
template <u32 Format, u32 SourceBytes, ImgBltReadFn Read, bool KeepAlpha, bool Fast>
void BltBlendPixelsIntoDxt(u8* dest, const u32*, const u8*, i32 destPitch, const u8* source, const u32*,
                           i32 sourcePitch, const Coord2u* dims) {
    constexpr ImgBltDxtModes modes = IMG_BLT_DXT_MODES<Format>;
    u32 pixels[16], over[16];
    for (u32 by = 0; by < dims->y; by += 4) {
        u8* d = dest + (intptr_t)(by / 4) * destPitch;
        const u32 rows = dims->y - by < 4 ? dims->y - by : 4;
        for (u32 bx = 0; bx < dims->x; bx += 4, d += modes.blockBytes) {
            ImgDxtDecodeBlock(pixels, d, modes.alphaEnc, modes.colorMode);
            const u32 columns = dims->x - bx < 4 ? dims->x - bx : 4;
            if (Fast && rows == 4 && columns == 4) {
                for (u32 k = 0; k < 4; ++k) {
                    const u8* s = source + (intptr_t)(by + k) * sourcePitch + bx * SourceBytes;
                    for (u32 j = 0; j < 4; ++j)
                        over[4 * k + j] = Read(s + j * SourceBytes, nullptr);
                }
                ImgBltBlendBlockFast(pixels, over, KeepAlpha);
            } else {
                for (u32 k = 0; k < rows; ++k) {
                    const u8* s = source + (intptr_t)(by + k) * sourcePitch + bx * SourceBytes;
                    for (u32 j = 0; j < columns; ++j, s += SourceBytes) {
                        const u32 under = pixels[4 * k + j];
                        const u32 blended = ImgBltBlendPixel(Read(s, nullptr), under);
                        pixels[4 * k + j] = KeepAlpha ? (blended & 0x00FFFFFFu) | (under & 0xFF000000u) : blended;
                    }
                }
            }
            BltEncodeOver<Format>(d, pixels);
        }
    }
}

// ---- DXT source ------------------------------------------------------------------------


// The 48 index bits of an interpolated alpha block.
inline u64 BltAlphaIndices(const u8* alphaBlock) {
    u64 bits = 0;
    for (u32 i = 0; i < 6; ++i)
        bits |= (u64)alphaBlock[2 + i] << (8 * i);
    return bits;
}
constexpr u64 BLT_INDICES_ALL_1 = 0x249249249249ull;  // every 3-bit index 1
constexpr u64 BLT_INDICES_ALL_7 = 0xFFFFFFFFFFFFull;

template <u32 Source>
inline bool BltSourceOpaque(const u8* s) {
    if constexpr (Source == GR_FORMAT_DXT1) {
        return BltFourColor(s);
    } else if constexpr (IMG_BLT_DXT_MODES<Source>.alphaEnc == DXT_ALPHA_ENC_EXPLICIT) {
        return ImgBltLoad32(s) == 0xFFFFFFFFu && ImgBltLoad32(s + 4) == 0xFFFFFFFFu;
    } else {
        const u64 indices = BltAlphaIndices(s);
        return (s[0] == 255 && !indices) || (s[0] <= s[1] && indices == BLT_INDICES_ALL_7);
    }
}

template <u32 Source>
inline bool BltSourceTransparent(const u8* s) {
    if constexpr (Source == GR_FORMAT_DXT1) {
        return !BltFourColor(s) && ImgBltLoad32(s + 4) == 0xFFFFFFFFu;
    } else if constexpr (IMG_BLT_DXT_MODES<Source>.alphaEnc == DXT_ALPHA_ENC_EXPLICIT) {
        return !ImgBltLoad32(s) && !ImgBltLoad32(s + 4);
    } else {
        const u64 indices = BltAlphaIndices(s);
        return (s[1] == 0 && indices == BLT_INDICES_ALL_1) || (s[0] == 0 && !indices);
    }
}

// What an opaque source block does to the destination block.
enum BltOpaque : u32 {
    OPAQUE_COPY_BLOCK,        // the source block replaces it
    OPAQUE_COPY_COLOR,        // the source's colour half replaces the destination's
    OPAQUE_COPY_ALPHA,        // the source's alpha half replaces the destination's
    OPAQUE_COLOR_AS_DXT1,     // the source's colour half becomes the (DXT1) block where it fits one; otherwise blended
    OPAQUE_COLOR_OVER_OPAQUE, // the same, but only over a four-colour block; otherwise blended
    OPAQUE_BLEND,             // blended like any other block
};

// How a pixel of a mixed block is formed.
enum BltRule : u32 {
    RULE_GRADED,          // colour weighted by the source alpha, alpha the larger of the two
    RULE_GRADED_KEEP_A,   // the same colour, the destination's alpha
    RULE_ONE_BIT,         // an opaque source pixel replaces the destination pixel
    RULE_ONE_BIT_KEEP_A,  // an opaque source pixel gives its colour, the destination keeps its alpha
    RULE_KEEP_RGB,        // the destination's colour, the larger alpha; only the alpha half is coded
};

template <u32 Source, BltRule Rule>
inline u32 BltBlendDxtPixel(u32 s, u32 d) {
    const u32 sa = s >> 24, da = d >> 24;
    if constexpr (Rule == RULE_ONE_BIT) {
        return sa ? s : d;
    } else if constexpr (Rule == RULE_ONE_BIT_KEEP_A) {
        return sa ? (s & 0x00FFFFFFu) | (d & 0xFF000000u) : d;
    } else if constexpr (Rule == RULE_KEEP_RGB) {
        return (d & 0x00FFFFFFu) | ((sa > da ? sa : da) << 24);
    } else {
        // A premultiplied source already carries its weight; its channels are taken as they are.
        const u32 w = ImgBltWeight(sa);
        const u32* rd = g_alphaBlendTable[15 - w];
        u32 a;
        if constexpr (IMG_BLT_DXT_MODES<Source>.colorMode == DXT_COLOR_PREMULTIPLIED) {
            a = s & 0x00FFFFFFu;
        } else {
            const u32* rs = g_alphaBlendTable[w];
            a = (rs[(s >> 16) & 0xFF] << 16) | (rs[(s >> 8) & 0xFF] << 8) | rs[s & 0xFF];
        }
        const u32 b = (rd[(d >> 16) & 0xFF] << 16) | (rd[(d >> 8) & 0xFF] << 8) | rd[d & 0xFF];
        ASSERT(!(a & ~0xffffff));
        ASSERT(!(b & ~0xffffff));
        const u32 alpha = Rule == RULE_GRADED_KEEP_A ? da : (sa > da ? sa : da);
        return (alpha << 24) | ImgBltAddSaturate(a, b);
    }
}

// A straight source under the graded rules blends exactly as ImgBltBlendPixel does (its two
// parts never pass 255), which the SIMD twin does eight pixels at a time.
template <u32 Source, BltRule Rule>
constexpr bool BLT_PLAIN_GRADED = IMG_BLT_DXT_MODES<Source>.colorMode == DXT_COLOR_STRAIGHT && Source != GR_FORMAT_DXT1 &&
                                  (Rule == RULE_GRADED || Rule == RULE_GRADED_KEEP_A);

template <u32 Dest, u32 Source, BltOpaque Opaque, BltRule Rule, bool Fast>
void BltBlendDxt(u8* dest, const u32*, const u8*, i32 destPitch, const u8* source, const u32*, i32 sourcePitch,
                 const Coord2u* dims) {
    constexpr u32 destBytes = IMG_BLT_DXT_MODES<Dest>.blockBytes, sourceBytes = IMG_BLT_DXT_MODES<Source>.blockBytes;
    ImgBltWalkBlocks<destBytes, sourceBytes>(
        dest, destPitch, source, sourcePitch, dims, [](u8* d, const u8* s) {
            if (BltSourceTransparent<Source>(s))
                return;
            if (BltSourceOpaque<Source>(s)) {
                if constexpr (Opaque == OPAQUE_COPY_BLOCK) {
                    std::memcpy(d, s, IMG_BLT_DXT_MODES<Dest>.blockBytes);
                    return;
                } else if constexpr (Opaque == OPAQUE_COPY_COLOR) {
                    std::memcpy(d + 8, s + 8, 8);
                    return;
                } else if constexpr (Opaque == OPAQUE_COPY_ALPHA) {
                    std::memcpy(d, s, 8);
                    return;
                } else if constexpr (Opaque == OPAQUE_COLOR_AS_DXT1) {
                    if (BltColorHalfFitsDxt1(s + 8)) {
                        std::memcpy(d, s + 8, 8);
                        return;
                    }
                } else if constexpr (Opaque == OPAQUE_COLOR_OVER_OPAQUE) {
                    if (BltFourColor(d) && BltColorHalfFitsDxt1(s + 8)) {
                        std::memcpy(d, s + 8, 8);
                        return;
                    }
                }
            }
            // The source keeps premultiplied colour as stored; the destination is made straight.
            u32 over[16], under[16];
            ImgDxtDecodeBlock(over, s, IMG_BLT_DXT_MODES<Source>.alphaEnc, DXT_COLOR_STRAIGHT);
            ImgDxtDecodeBlock(under, d, IMG_BLT_DXT_MODES<Dest>.alphaEnc, IMG_BLT_DXT_MODES<Dest>.colorMode);
            if constexpr (Fast && BLT_PLAIN_GRADED<Source, Rule>) {
                ImgBltBlendBlockFast(under, over, Rule == RULE_GRADED_KEEP_A);
            } else {
                for (u32 j = 0; j < 16; ++j)
                    under[j] = BltBlendDxtPixel<Source, Rule>(over[j], under[j]);
            }
            if constexpr (Rule == RULE_KEEP_RGB) {
                ImgDxtEncodeAlphaBlock(d, under);
            } else if constexpr (Dest == GR_FORMAT_DXT1 && Source == GR_FORMAT_DXT5) {
                u32 words[4], resultCount;
                ImgDxtEncodeBlock(words, &resultCount, under, IMG_BLT_DXT_MODES<Dest>.alphaEnc, IMG_BLT_DXT_MODES<Dest>.colorMode);
                ASSERT(resultCount == 2);
                std::memcpy(d, words, 8);
            } else {
                BltEncodeOver<Dest>(d, under);
            }
        });
}

template <u32 Format>
constexpr ImgBltEntry BlendFromArgb(u32 bltFlags) {
    return bltFlags & GR_BLT_PRESERVE_DEST_ALPHA
               ? ImgBltEntry{Format, GR_FORMAT_A8R8G8B8, bltFlags,
                             BltBlendPixelsIntoDxt<Format, 4, ImgBltRead8888, true, false>,
                             BltBlendPixelsIntoDxt<Format, 4, ImgBltRead8888, true, true>, IMG_BLT_ISA_AVX2}
               : ImgBltEntry{Format, GR_FORMAT_A8R8G8B8, bltFlags,
                             BltBlendPixelsIntoDxt<Format, 4, ImgBltRead8888, false, false>,
                             BltBlendPixelsIntoDxt<Format, 4, ImgBltRead8888, false, true>, IMG_BLT_ISA_AVX2};
}

template <u32 Dest, u32 Source, u32 Flags, BltOpaque Opaque, BltRule Rule>
constexpr ImgBltEntry FromDxt() {
    if constexpr (BLT_PLAIN_GRADED<Source, Rule>)
        return {Dest, Source, Flags, BltBlendDxt<Dest, Source, Opaque, Rule, false>,
                BltBlendDxt<Dest, Source, Opaque, Rule, true>, IMG_BLT_ISA_AVX2};
    else
        return {Dest, Source, Flags, BltBlendDxt<Dest, Source, Opaque, Rule, false>, nullptr, IMG_BLT_ISA_GENERIC};
}

constexpr u32 BLEND = GR_BLT_BLEND;
constexpr u32 BLEND_KEEP_A = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA;
constexpr u32 BLEND_KEEP_RGB = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB;

const ImgBltEntry s_blendDxt[] = {
    BlendFromArgb<GR_FORMAT_DXT1>(BLEND),
    BlendFromArgb<GR_FORMAT_DXT2>(BLEND),
    BlendFromArgb<GR_FORMAT_DXT3>(BLEND),
    BlendFromArgb<GR_FORMAT_DXT4>(BLEND),
    BlendFromArgb<GR_FORMAT_DXT5>(BLEND),
    BlendFromArgb<GR_FORMAT_DXTA>(BLEND),
    BlendFromArgb<GR_FORMAT_DXTL>(BLEND),
    BlendFromArgb<GR_FORMAT_DXT1>(BLEND_KEEP_A),
    BlendFromArgb<GR_FORMAT_DXT2>(BLEND_KEEP_A),
    BlendFromArgb<GR_FORMAT_DXT3>(BLEND_KEEP_A),
    BlendFromArgb<GR_FORMAT_DXT4>(BLEND_KEEP_A),
    BlendFromArgb<GR_FORMAT_DXT5>(BLEND_KEEP_A),
    BlendFromArgb<GR_FORMAT_DXTA>(BLEND_KEEP_A),
    BlendFromArgb<GR_FORMAT_DXTL>(BLEND_KEEP_A),
    {GR_FORMAT_DXT5, GR_FORMAT_A4R4G4B4, BLEND, BltBlendPixelsIntoDxt<GR_FORMAT_DXT5, 2, ImgBltRead4444, false, false>,
     BltBlendPixelsIntoDxt<GR_FORMAT_DXT5, 2, ImgBltRead4444, false, true>, IMG_BLT_ISA_AVX2},

    FromDxt<GR_FORMAT_DXT1, GR_FORMAT_DXT1, BLEND, OPAQUE_COPY_BLOCK, RULE_ONE_BIT>(),
    FromDxt<GR_FORMAT_DXT1, GR_FORMAT_DXT1, BLEND_KEEP_A, OPAQUE_BLEND, RULE_ONE_BIT_KEEP_A>(),
    FromDxt<GR_FORMAT_DXT2, GR_FORMAT_DXT2, BLEND, OPAQUE_COPY_BLOCK, RULE_GRADED>(),
    FromDxt<GR_FORMAT_DXT2, GR_FORMAT_DXT2, BLEND_KEEP_A, OPAQUE_COPY_COLOR, RULE_GRADED_KEEP_A>(),
    FromDxt<GR_FORMAT_DXT3, GR_FORMAT_DXT3, BLEND, OPAQUE_COPY_BLOCK, RULE_GRADED>(),
    FromDxt<GR_FORMAT_DXT3, GR_FORMAT_DXT3, BLEND_KEEP_A, OPAQUE_COPY_COLOR, RULE_GRADED_KEEP_A>(),
    FromDxt<GR_FORMAT_DXT3, GR_FORMAT_DXT2, BLEND, OPAQUE_COPY_BLOCK, RULE_GRADED>(),
    FromDxt<GR_FORMAT_DXT3, GR_FORMAT_DXT2, BLEND_KEEP_A, OPAQUE_COPY_COLOR, RULE_GRADED_KEEP_A>(),
    FromDxt<GR_FORMAT_DXT4, GR_FORMAT_DXT4, BLEND, OPAQUE_COPY_BLOCK, RULE_GRADED>(),
    FromDxt<GR_FORMAT_DXT4, GR_FORMAT_DXT4, BLEND_KEEP_A, OPAQUE_COPY_COLOR, RULE_GRADED_KEEP_A>(),
    FromDxt<GR_FORMAT_DXT5, GR_FORMAT_DXT5, BLEND, OPAQUE_COPY_BLOCK, RULE_GRADED>(),
    FromDxt<GR_FORMAT_DXT5, GR_FORMAT_DXT5, BLEND_KEEP_A, OPAQUE_COPY_COLOR, RULE_GRADED_KEEP_A>(),
    FromDxt<GR_FORMAT_DXT5, GR_FORMAT_DXT5, BLEND_KEEP_RGB, OPAQUE_COPY_ALPHA, RULE_KEEP_RGB>(),
    FromDxt<GR_FORMAT_DXT1, GR_FORMAT_DXT2, BLEND, OPAQUE_COLOR_AS_DXT1, RULE_GRADED>(),
    FromDxt<GR_FORMAT_DXT1, GR_FORMAT_DXT3, BLEND, OPAQUE_COLOR_AS_DXT1, RULE_GRADED>(),
    FromDxt<GR_FORMAT_DXT1, GR_FORMAT_DXT5, BLEND_KEEP_A, OPAQUE_COLOR_OVER_OPAQUE, RULE_GRADED_KEEP_A>(),
};

}  // namespace

ImgBltTable ImgBltBlendDxtTable() { return {s_blendDxt, (u32)(sizeof(s_blendDxt) / sizeof(s_blendDxt[0]))}; }
