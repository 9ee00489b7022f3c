// Decoded glyph images: a stream decoded once into coverage bytes, drawn by merging whole rows.
#include "Engine/Gr/Fnt/Fnt.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

// The caller provides the buffer, sized from the stream's width and height. Passing minus the
// glyph's top cancels its place in the cell, so the first stored row is the glyph's own first row.
void FntRleDecode(const void* stream, u8* bits) {
    FntRle rle;
    rle.Begin(stream);
    const u32 stride = FntImageStride(rle.m_width);
    std::memset(bits, 0, (size_t)stride * rle.m_height);
    // Drawn onto zeros, every pixel becomes its coverage.
    FntGlyphBlit(bits, stride, rle.m_width, rle.m_height, rle, 0, -(i32)rle.m_top);
}

// Rows and columns are clipped in glyph coordinates: with top at -3, firstRow is 3.
void FntImageBlit(u8* dest, u32 pitch, u32 w, u32 h, const FntGlyphImage& image, i32 x, i32 y) {
    const i32 gw       = (i32)image.width;
    const i32 top      = y + (i32)image.top;
    const i32 firstRow = std::max(0, -top);
    const i32 lastRow  = std::min((i32)image.height, (i32)h - top);
    const i32 c0       = std::max(0, -x);
    const i32 c1       = std::min(gw, (i32)w - x);
    if (c0 >= c1 || firstRow >= lastRow)
        return;
    const u32 stride = image.stride;
    const u8* in     = image.bits + (size_t)firstRow * stride;
    // Points at glyph column 0 even when x is negative; the column loop then starts at c0, inside
    // the buffer.
    u8*       out    = dest + (size_t)(top + firstRow) * pitch + x;
    // Padding may pass w but not the end of the row. A glyph cut at either side must take the
    // bytewise path, or its hidden pixels would be written.
    if (c0 == 0 && c1 == gw && (i64)x + stride <= (i64)pitch) {
        // Whole rows, padding included, fit in the buffer's rows: the padding's zeros keep
        // the bytes under them.
        const u32 blocks = stride & ~15u;
        for (i32 row = firstRow; row < lastRow; ++row, in += stride, out += pitch) {
            for (u32 i = 0; i < blocks; i += 16) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_max_epu8(a, b));
            }
            // The stride is a multiple of 8, so exactly 8 bytes can remain: a 20-wide glyph has
            // stride 24, merged as 16 and 8.
            if (blocks != stride) {
                const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + blocks));
                const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + blocks));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + blocks), _mm_max_epu8(a, b));
            }
        }
        return;
    }
    for (i32 row = firstRow; row < lastRow; ++row, in += stride, out += pitch)
        for (i32 i = c0; i < c1; ++i)
            out[i] = std::max(out[i], in[i]);
}
