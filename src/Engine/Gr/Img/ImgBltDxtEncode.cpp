// Pixels into DXT blocks: A8R8G8B8 into every DXT format, A4R4G4B4 into DXT5, and A8R8G8B8
// into blocks whose colour or alpha half stays. Each block's 16 pixels are gathered (a pixel
// outside the rectangle repeats the one before it) and handed to the codec's block encoder.

#include "Engine/Gr/Img/ImgBltDxt.h"
#include "Engine/Gr/Img/ImgBltPixel.h"

#include "Base/Os/Err.h"

namespace {

// The normal-map swizzle: alpha takes red, red becomes 128; decoding moves it back.
inline u32 BltReadNormal(const u8* s, const u32*) {
    const u32 p = ImgBltLoad32(s);
    return ((p & 0x00FF0000u) << 8) | 0x00800000u | (p & 0xFFFFu);
}

template <u32 Format, u32 SourceBytes, ImgBltReadFn Read>
void BltEncode(u8* dest, const u32*, const u8*, i32 destPitch, const u8* source, const u32*, i32 sourcePitch,
               const Coord2u* dims) {
    ImgBltWalkGather<SourceBytes>(dest, destPitch, source, sourcePitch, dims,
                                  [](const u8* s) { return Read(s, nullptr); },
                                  [](u8* d, u32 pixels[16]) {
                                      u32 words[4], count;
                                      ImgDxtEncodeBlock(words, &count, pixels, IMG_BLT_DXT_MODES<Format>.alphaEnc, IMG_BLT_DXT_MODES<Format>.colorMode);
                                      std::memcpy(d, words, 4 * count);
                                      return 4 * count;
                                  });
}

// DXT3 or DXT5 keeping the destination's colour: only the alpha half is written.
template <u32 Format>
void BltEncodeAlphaHalf(u8* dest, const u32*, const u8*, i32 destPitch, const u8* source, const u32*,
                        i32 sourcePitch, const Coord2u* dims) {
    ImgBltWalkGather<4>(dest, destPitch, source, sourcePitch, dims, [](const u8* s) { return ImgBltLoad32(s); },
                        [](u8* d, u32 pixels[16]) {
                            u32 words[4], resultCount;
                            ImgDxtEncodeBlock(words, &resultCount, pixels, IMG_BLT_DXT_MODES<Format>.alphaEnc, IMG_BLT_DXT_MODES<Format>.colorMode);
                            ASSERT(resultCount == 4);
                            std::memcpy(d, words, 8);
                            return 16u;
                        });
}

// DXT1 keeping its colour (KeepRgb) or its alpha: the destination block is decoded and each
// gathered source pixel takes the kept half from the destination pixel at its position.
template <bool KeepRgb>
void BltEncodeDxt1Half(u8* dest, const u32*, const u8*, i32 destPitch, const u8* source, const u32*, i32 sourcePitch,
                       const Coord2u* dims) {
    u32 pixels[16], kept[16];
    for (u32 by = 0; by < dims->y; by += 4) {
        u8* d = dest + (intptr_t)(by / 4) * destPitch;
        for (u32 bx = 0; bx < dims->x; bx += 4, d += 8) {
            ImgBltDecodeBlock<GR_FORMAT_DXT1, DXT_ISA_GENERIC>(d, kept);
            u32 last = 0;
            for (u32 k = 0; k < 4; ++k) {
                const u8* row = source + (intptr_t)(by + k) * sourcePitch;
                for (u32 j = 0; j < 4; ++j) {
                    const u32 at = 4 * k + j;
                    if (by + k < dims->y && bx + j < dims->x) {
                        const u32 s = ImgBltLoad32(row + 4 * (bx + j));
                        last = KeepRgb ? (kept[at] & 0x00FFFFFFu) | (s & 0xFF000000u)
                                       : (s & 0x00FFFFFFu) | (kept[at] & 0xFF000000u);
                    }
                    pixels[at] = last;
                }
            }
            u32 words[4], resultCount;
            ImgDxtEncodeBlock(words, &resultCount, pixels, DXT_ALPHA_ENC_1BIT, DXT_COLOR_STRAIGHT);
            ASSERT(resultCount == 2);
            std::memcpy(d, words, 8);
        }
    }
}

template <u32 Format>
constexpr ImgBltEntry EncodeFromArgb() {
    return {Format, GR_FORMAT_A8R8G8B8, 0, BltEncode<Format, 4, ImgBltRead8888>, nullptr, IMG_BLT_ISA_GENERIC};
}

const ImgBltEntry s_encode[] = {
    EncodeFromArgb<GR_FORMAT_DXT1>(),
    EncodeFromArgb<GR_FORMAT_DXT2>(),
    EncodeFromArgb<GR_FORMAT_DXT3>(),
    EncodeFromArgb<GR_FORMAT_DXT4>(),
    EncodeFromArgb<GR_FORMAT_DXT5>(),
    EncodeFromArgb<GR_FORMAT_DXTA>(),
    EncodeFromArgb<GR_FORMAT_DXTL>(),
    {GR_FORMAT_DXTN, GR_FORMAT_A8R8G8B8, 0, BltEncode<GR_FORMAT_DXTN, 4, BltReadNormal>, nullptr, IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_DXT5, GR_FORMAT_A4R4G4B4, 0, BltEncode<GR_FORMAT_DXT5, 2, ImgBltRead4444>, nullptr, IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_DXT3, GR_FORMAT_A8R8G8B8, GR_BLT_PRESERVE_DEST_RGB, BltEncodeAlphaHalf<GR_FORMAT_DXT3>, nullptr,
     IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_DXT5, GR_FORMAT_A8R8G8B8, GR_BLT_PRESERVE_DEST_RGB, BltEncodeAlphaHalf<GR_FORMAT_DXT5>, nullptr,
     IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_DXT1, GR_FORMAT_A8R8G8B8, GR_BLT_PRESERVE_DEST_RGB, BltEncodeDxt1Half<true>, nullptr,
     IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_DXT1, GR_FORMAT_A8R8G8B8, GR_BLT_PRESERVE_DEST_ALPHA, BltEncodeDxt1Half<false>, nullptr,
     IMG_BLT_ISA_GENERIC},
};

}  // namespace

ImgBltTable ImgBltDxtEncodeTable() { return {s_encode, (u32)(sizeof(s_encode) / sizeof(s_encode[0]))}; }
