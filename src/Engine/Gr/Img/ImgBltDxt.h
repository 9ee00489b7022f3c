// Private to the pixel converters: one DXT block of a pixel format decoded into 16 A8R8G8B8
// pixels with the converters' rules, shared by the decoding, reversed-order and transcoding
// kernels.
//
//   ImgBltDxtModes          alphaEnc, colorMode and block bytes of a DXT format
//   ImgBltDecodeBlock       a block into 16 pixels, with the codec's portable or SSE4.1 kernels
//
// The rules are the codec's decoder's with two additions: an alpha-only block (DXTA) is white
// with its alpha, and a normal-map block (DXTN) moves its alpha value into red and is opaque.
#pragma once

#include "Engine/Gr/Img/ImgBltKernel.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgDxtKernel.h"

struct ImgBltDxtModes {
    u32 alphaEnc;
    u32 colorMode;
    u32 blockBytes;
};

constexpr ImgBltDxtModes ImgBltDxtModesOf(u32 format) {
    switch (format) {
    case GR_FORMAT_DXT1: return {DXT_ALPHA_ENC_1BIT, DXT_COLOR_STRAIGHT, 8};
    case GR_FORMAT_DXT2: return {DXT_ALPHA_ENC_EXPLICIT, DXT_COLOR_PREMULTIPLIED, 16};
    case GR_FORMAT_DXT3: return {DXT_ALPHA_ENC_EXPLICIT, DXT_COLOR_STRAIGHT, 16};
    case GR_FORMAT_DXT4: return {DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_PREMULTIPLIED, 16};
    case GR_FORMAT_DXT5: return {DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_STRAIGHT, 16};
    case GR_FORMAT_DXTA: return {DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_NONE, 8};
    case GR_FORMAT_DXTL: return {DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_SCALED, 16};
    case GR_FORMAT_DXTN: return {DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_STRAIGHT, 16};
    default:             return {0, 0, 0};
    }
}

template <u32 Format, DxtIsa Isa>
inline void ImgBltDecodeBlock(const u8* block, u32 pixels[16]) {
    constexpr ImgBltDxtModes modes = ImgBltDxtModesOf(Format);
    static_assert(modes.blockBytes, "a DXT format");
    DxtDecodeBlockIsa(Isa, pixels, block, modes.alphaEnc, modes.colorMode);
    if constexpr (Format == GR_FORMAT_DXTA) {
        for (u32 j = 0; j < 16; ++j)
            pixels[j] |= 0x00FFFFFFu;
    } else if constexpr (Format == GR_FORMAT_DXTN) {
        for (u32 j = 0; j < 16; ++j)
            pixels[j] = 0xFF000000u | ((pixels[j] >> 8) & 0x00FF0000u) | (pixels[j] & 0xFFFFu);
    }
}

using ImgBltDecodeFn = void (*)(const u8* block, u32 pixels[16]);

// The block layout of each DXT format, for the blitters' templates.
template <u32 Format>
constexpr ImgBltDxtModes IMG_BLT_DXT_MODES = ImgBltDxtModesOf(Format);

// Whether a DXT colour block is in four-colour mode (colour 0 above colour 1).
inline bool BltFourColor(const u8* colorBlock) { return ImgBltLoad16(colorBlock) > ImgBltLoad16(colorBlock + 2); }

// Whether the colour half of a 16-byte block shows the same pixels as a DXT1 block: a
// four-colour half, or a three-colour one without index 3, which a 16-byte block shows as the
// opaque average colour and a DXT1 block as transparent.
inline bool BltColorHalfFitsDxt1(const u8* colorBlock) {
    const u32 indices = ImgBltLoad32(colorBlock + 4);
    return BltFourColor(colorBlock) || !(indices & (indices >> 1) & 0x55555555u);
}
