// The controls of the downloader's dialogs and how each draws itself.
#include "Download/DnDlg.h"
#include "Download/DnImage.h"

#include "Base/Compress/Decompress.h"
#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Str.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// In pixels of the surface; right and bottom lie just outside the rectangle.
struct PixRect {
    u32 left, top, right, bottom;
};

// Scales a logical rectangle to pixels and clips the far edges. One that starts beyond the surface
// comes out with right below left, or bottom below top, and BlendFill's loops then draw nothing.
PixRect Map(const DnPaint& p, const DnRect& r) {
    PixRect out = {p.X(r.left), p.Y(r.top), p.X(r.right), p.Y(r.bottom)};
    out.right  = std::min(out.right, p.pixelWidth);
    out.bottom = std::min(out.bottom, p.pixelHeight);
    return out;
}

void BlendFill(const DnPaint& p, const PixRect& r, u32 colour) {
    for (u32 y = r.top; y < r.bottom; ++y)
        for (u32 x = r.left; x < r.right; ++x)
            DnBlend(p.Pixel(x, y), colour);
}

// The four bands do not overlap, so a translucent colour is blended once per pixel, corners
// included. The top and bottom bands take the full width and the side bands fill the rows between
// them.
void FrameRect(const DnPaint& p, const PixRect& r, u32 tx, u32 ty, u32 colour) {
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    const u32 h = r.bottom - r.top;
    const u32 w = r.right - r.left;
    ty = std::min(ty, h);
    tx = std::min(tx, w);
    BlendFill(p, {r.left, r.top, r.right, r.top + ty}, colour);
    // In a low rectangle the bottom band gives way to the top one. With h 3 and ty 2, the top
    // takes rows 0 and 1, the bottom starts at max(2, 1) = 2, and no rows remain for the sides.
    if (h > ty)
        BlendFill(p, {r.left, std::max(r.top + ty, r.bottom - ty), r.right, r.bottom}, colour);
    if (h > 2 * ty) {
        BlendFill(p, {r.left, r.top + ty, r.left + tx, r.bottom - ty}, colour);
        BlendFill(p, {std::max(r.left + tx, r.right - tx), r.top + ty, r.right, r.bottom - ty}, colour);
    }
}

// Marks alternate pixels along each edge, counted from the left or the top. The early return for
// empty rectangles keeps right - 1 and bottom - 1 from falling before the first pixel.
void DottedRect(const DnPaint& p, const PixRect& r, u32 colour) {
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    for (u32 x = r.left; x < r.right; x += 2) {
        DnBlend(p.Pixel(x, r.top), colour);
        DnBlend(p.Pixel(x, r.bottom - 1), colour);
    }
    for (u32 y = r.top; y < r.bottom; y += 2) {
        DnBlend(p.Pixel(r.left, y), colour);
        DnBlend(p.Pixel(r.right - 1, y), colour);
    }
}

// Shifts the three colour channels by delta within 0 to 255 and keeps the top byte. Halving comes
// after the clamp: 0xFF808080 with delta -64 gives 64 a channel, and 32 when halved, so
// 0xFF202020.
u32 Shade(u32 colour, i32 delta, bool half) {
    u32 out = colour & 0xFF000000;
    for (u32 shift = 0; shift < 24; shift += 8) {
        i32 c = (i32)((colour >> shift) & 0xFF) + delta;
        c     = std::clamp(c, 0, 255);
        if (half)
            c /= 2;
        out |= (u32)c << shift;
    }
    return out;
}

// The face with bands of a pixels (top, left) and b pixels (bottom, right); logical widths.
void Bevel(const DnPaint& p, const PixRect& r, u32 face, u32 a, u32 b, i32 highDelta, i32 lowDelta) {
    const u32 ax = p.X(a), ay = p.Y(a), bx = p.X(b), by = p.Y(b);
    const u32 high = Shade(face, highDelta, false);
    const u32 low  = Shade(face, lowDelta, false);
    const u32 lowOuter = Shade(face, lowDelta, true);
    for (u32 y = r.top; y < r.bottom; ++y)
        for (u32 x = r.left; x < r.right; ++x) {
            // Distances to the far edges, 0 on the last column or row.
            const u32 fromRight  = r.right - 1 - x;
            const u32 fromBottom = r.bottom - 1 - y;
            u32 colour = face;
            // The right and bottom bands are tested first, so they win at the two corners where a
            // dark band meets a light one.
            if (fromRight < bx || fromBottom < by) {
                // The halved shade goes to the outermost pixel line alone, and only if the band is
                // at least two pixels wide. A one-pixel band keeps the plain dark shade.
                const bool outer = (fromRight == 0 && bx >= 2) || (fromBottom == 0 && by >= 2);
                colour           = outer ? lowOuter : low;
            } else if (x - r.left < ax || y - r.top < ay) {
                colour = high;
            }
            DnBlend(p.Pixel(x, y), colour);
        }
}

// ---- Kinds -------------------------------------------------------------------------------------
class CButton : public DnCtl {
public:
    CButton(u32 id, const DnRect& rect, u32 face, u32 text, u32 extra, const char* caption)
        : DnCtl(id, rect, extra | DN_CTL_PRESSABLE | DN_CTL_TAB_STOP), m_face(face), m_text(text) {
        // The length includes the terminating zero, so the stored data is a complete string.
        SetData(caption, (u32)std::strlen(caption) + 1);
    }
    void Draw(const DnPaint& p) override {
        PixRect r = Map(p, m_rect);
        // With fewer than two pixels either way, the highlight's inset below would push the edges
        // past each other and the unsigned widths would wrap.
        if (r.right < r.left + 2 || r.bottom < r.top + 2)
            return;
        const bool pressed   = (m_state & DN_CTL_PRESSED) != 0;
        const bool highlight = (m_state & DN_CTL_HIGHLIGHT) != 0;
        const PixRect outer  = r;
        if (highlight)
            r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        // Unpressed, the bands are 1 light and 2 dark. Pressed, both deltas are -64, so the face
        // looks sunken, with bands of 2 and 2, or 1 and 1 when the highlight frame already takes a
        // pixel.
        const u32 a = pressed ? (highlight ? 1 : 2) : 1;
        const u32 b = pressed ? (highlight ? 1 : 2) : 2;
        Bevel(p, r, m_face, a, b, pressed ? -64 : 64, -64);
        if (highlight)
            FrameRect(p, outer, 1, 1, 0xFF000000);
        // The caption moves by one logical unit with the pressed face. The copy leaves the
        // control's own rectangle alone.
        DnRect text = m_rect;
        if (pressed) {
            ++text.left, ++text.top, ++text.right, ++text.bottom;
        }
        p.dlg->DrawTextStyled(p, text, m_text, DN_STYLE_CENTER | DN_STYLE_VCENTER, Text());
        // The focus dots sit 4 pixels inside each edge, so more than 8 pixels are needed for
        // anything to remain between them.
        if ((m_state & DN_CTL_FOCUSED) && outer.right - outer.left > 8 && outer.bottom - outer.top > 8)
            DottedRect(p, {outer.left + 4, outer.top + 4, outer.right - 4, outer.bottom - 4}, 0xFF000000);
    }

private:
    u32 m_face, m_text;
};

class CFill : public DnCtl {
public:
    CFill(u32 id, const DnRect& rect, u32 colour) : DnCtl(id, rect, 0), m_colour(colour) {}
    void Draw(const DnPaint& p) override { BlendFill(p, Map(p, m_rect), m_colour); }

private:
    u32 m_colour;
};

class CFrame : public DnCtl {
public:
    CFrame(u32 id, const DnRect& rect, u32 colour) : DnCtl(id, rect, 0), m_colour(colour) {}
    // The frame is 2 logical units thick, so it grows with the dialog's scale.
    void Draw(const DnPaint& p) override { FrameRect(p, Map(p, m_rect), p.X(2), p.Y(2), m_colour); }

private:
    u32 m_colour;
};

// A diagonal band of light that passes over pixels already drawn and brightens those whose colour
// lies between low and high. It reads the surface, so whatever it should light must be drawn
// before it.
class CShine : public DnCtl {
public:
    CShine(u32 id, const DnRect& rect, u32 light, u32 low, u32 high) : DnCtl(id, rect, 0), m_low(low), m_high(high) {
        for (u32 m = 0; m < 64; ++m)
            for (u32 c = 0; c < 3; ++c) {
                const i32 l = (i32)((light >> (c * 8)) & 0xFF);
                const i32 h = (i32)((high >> (c * 8)) & 0xFF);
                // The amount to add at strength m, from nothing at 0 to the full difference
                // between light and high at 63. With light 255 and high 192 the difference is 63,
                // so strength 32 adds 32.
                m_table[m][c] = (i32)m * (l - h) / 63;
            }
        const u32 zero = 0;
        SetData(&zero, sizeof(zero));
    }
    void Draw(const DnPaint& p) override {
        const i32 pos = (i32)Value();
        // Position 0 means no shine at all; it is also the starting value.
        if (!pos)
            return;
        const PixRect r = Map(p, m_rect);
        for (u32 y = r.top; y < r.bottom; ++y)
            for (u32 x = r.left; x < r.right; ++x) {
                // Pixels with equal x + y share one d, which makes the band slant at 45 degrees.
                // It covers pos - 127 to pos - 1: at position 100 the centre lies on d = 36 and
                // the band ends at d = 99.
                const i32 d = (i32)(x - r.left + y - r.top);
                if (d <= pos - 128 || d >= pos)
                    continue;
                u8* px = p.Pixel(x, y);
                bool inside = true;
                // All three channels must lie within the bounds, which may be given in either
                // order. Other colours, such as text over the lit area, stay as they are.
                for (u32 c = 0; c < 3 && inside; ++c) {
                    const u32 lo = (m_low >> (c * 8)) & 0xFF, hi = (m_high >> (c * 8)) & 0xFF;
                    inside = px[c] >= std::min(lo, hi) && px[c] <= std::max(lo, hi);
                }
                if (!inside)
                    continue;
                // Strength falls off evenly from the centre: 63 at d = pos - 64, and 0 at both
                // ends of the band.
                const u32 entry = 63 - (u32)std::min(std::abs(d - (pos - 64)), 63);
                for (u32 c = 0; c < 3; ++c)
                    px[c] = (u8)std::clamp((i32)px[c] + m_table[entry][c], 0, 255);
            }
    }

private:
    u32 m_low, m_high;
    i32 m_table[64][3];
};

// Draws a BC1 picture that is unpacked once in the constructor. Blocks are decoded anew at each
// Draw, and the picture repeats if the control is larger than it.
class CImage : public DnCtl {
public:
    CImage(u32 id, const DnRect& rect, const DnPackedImage& image) : DnCtl(id, rect, 0), m_image(image) {
        // An image without data leaves m_blocks null, and Draw then returns at once.
        if (!image.unpackedBytes)
            return;
        m_blocks = (u8*)MemAlloc(image.unpackedBytes, 0, __FILE__, __LINE__);
        // BC1 stores 4 x 4 texels in 8 bytes, half a byte each, so an 80 x 64 image needs exactly
        // 2560 bytes. The size is compared before anything is unpacked into the block.
        const bool ok = image.unpackedBytes == image.width * image.height / 2 &&
                        CmpDecompress(m_blocks, image.unpackedBytes, image.packed, image.packedBytes, nullptr, 0);
        ASSERT_MSG(ok, "m_image");
    }
    ~CImage() override { MemFree(m_blocks); }
    void Draw(const DnPaint& p) override {
        if (!m_blocks)
            return;
        const PixRect r = Map(p, m_rect);
        // The scale is a whole number, so texels stay square and sharp. It is the largest at which
        // the control's size fits both ways, and at least 1 even when it does not fit.
        u32 s = std::min((r.right - r.left) / std::max(m_width, 1u), (r.bottom - r.top) / std::max(m_height, 1u));
        s = std::max(s, 1u);
        const u32 drawW = m_width * s, drawH = m_height * s;
        // Signed arithmetic, because at scale 1 the picture may be larger than the rectangle and
        // the centring offset negative.
        i32 left = (i32)r.left + ((i32)(r.right - r.left) - (i32)drawW) / 2;
        i32 top  = (i32)r.top + ((i32)(r.bottom - r.top) - (i32)drawH) / 2;
        // Moves the origin back to a multiple of one scaled block and never before 0. At scale 2 a
        // block is 8 pixels, so 13 becomes 8.
        left     = std::max(left, 0) / (i32)(4 * s) * (i32)(4 * s);
        top      = std::max(top, 0) / (i32)(4 * s) * (i32)(4 * s);
        const u32 blocksW = m_image.width / 4, blocksH = m_image.height / 4;
        if (!blocksW || !blocksH)
            return;
        for (u32 by = 0; by < m_height / 4; ++by)
            for (u32 bx = 0; bx < m_width / 4; ++bx) {
                u32 texels[16];
                // The remainders wrap the block position around the image, which makes the picture
                // tile. Each block takes 8 bytes.
                DnBc1DecodeBlock(m_blocks + ((by % blocksH) * blocksW + (bx % blocksW)) * 8, texels);
                for (u32 t = 0; t < 16; ++t) {
                    // BC1 texels are either opaque or fully clear, so a pixel is skipped or
                    // overwritten and no blending is needed.
                    if (!(texels[t] >> 24))
                        continue;
                    const u32 x0 = (u32)left + (bx * 4 + t % 4) * s, y0 = (u32)top + (by * 4 + t / 4) * s;
                    // Each texel fills an s x s square. Only the far edges need a test, since left
                    // and top were raised to at least 0.
                    for (u32 y = y0; y < y0 + s && y < p.pixelHeight; ++y)
                        for (u32 x = x0; x < x0 + s && x < p.pixelWidth; ++x) {
                            u8* px = p.Pixel(x, y);
                            px[0] = (u8)texels[t], px[1] = (u8)(texels[t] >> 8), px[2] = (u8)(texels[t] >> 16);
                        }
                }
            }
    }

private:
    DnPackedImage m_image;
    u8*           m_blocks = nullptr;
};

// Bilinear sample of an RGBA picture at (u, v) in texel units (texel centres at +0.5); outside
// the picture the samples are transparent black.
u32 Sample(const DnDecodedImage& img, float u, float v, bool clamp) {
    // Moves texel centres onto whole numbers. A u of 3.0 becomes 2.5, so texels 2 and 3 weigh one
    // half each.
    u -= 0.5f, v -= 0.5f;
    const float fx = std::floor(u), fy = std::floor(v);
    const i32   x0 = (i32)fx, y0 = (i32)fy;
    const float ax = u - fx, ay = v - fy;
    float acc[4] = {0, 0, 0, 0};
    // Bit 0 of k picks the right neighbour and bit 1 the lower one; the four weights add up to 1.
    for (u32 k = 0; k < 4; ++k) {
        i32 x = x0 + (i32)(k & 1), y = y0 + (i32)(k >> 1);
        const float w = ((k & 1) ? ax : 1 - ax) * ((k >> 1) ? ay : 1 - ay);
        // Clamping repeats the edge texel. Without it an outside texel is skipped, and its missing
        // weight lowers the resulting alpha.
        if (clamp) {
            x = std::clamp(x, 0, (i32)img.width - 1);
            y = std::clamp(y, 0, (i32)img.height - 1);
        } else if (x < 0 || y < 0 || x >= (i32)img.width || y >= (i32)img.height) {
            continue;
        }
        const u8* t = img.rgba + ((size_t)y * img.width + (size_t)x) * 4;
        // Colours weighted by alpha, so that transparent neighbours do not darken the edge.
        const float a = t[3] * w;
        acc[0] += t[0] * a, acc[1] += t[1] * a, acc[2] += t[2] * a, acc[3] += a;
    }
    // With no alpha gathered there is no colour to recover, and the divisions below would be by
    // zero.
    if (acc[3] <= 0)
        return 0;
    // Dividing by the summed alpha undoes the weighting. Opaque red next to a clear texel, half
    // each, gives red 255 at alpha 128, not a darker red.
    const u32 r = (u32)std::lround(acc[0] / acc[3]), g = (u32)std::lround(acc[1] / acc[3]),
              b = (u32)std::lround(acc[2] / acc[3]), a = (u32)std::lround(acc[3]);
    return (std::min(a, 255u) << 24) | (std::min(r, 255u) << 16) | (std::min(g, 255u) << 8) | std::min(b, 255u);
}

// A picture that covers its rectangle: scaled by the larger of the two ratios, centred, the
// overflow cut equally on both sides, filtered bilinearly between the four texels around each
// pixel centre (texels outside the picture are transparent black) and blended by its alpha. The
// picture is kept premultiplied with a transparent border, so that the filter runs in 8.8 fixed
// point on two channels at a time; the result is the alpha-weighted mean of the four texels, as
// the straight-colour blend of each pixel needs.
// A picture that covers its rectangle: scaled by the larger of the two ratios, centred, the
// overflow cut equally on both sides, filtered bilinearly between the four texels around each
// pixel centre (texels outside the picture are transparent black) and blended by its alpha. The
// picture is kept premultiplied with a transparent border, one 16-bit lane a channel, so that
// the filter runs in 8.8 fixed point on all four channels at once; the result is the
// alpha-weighted mean of the four texels, as the straight-colour blend of each pixel needs.
class CPicture : public DnCtl {
public:
    CPicture(u32 id, const DnRect& rect, const u8* encoded, u32 bytes) : DnCtl(id, rect, 0) {
        DnDecodedImage image = {};
        ASSERT_MSG(DnImageDecode(encoded, bytes, &image), "m_image");
        m_picWidth  = image.width;
        m_picHeight = image.height;
        // Two more columns for the clear border. Draw always reads a texel and its right and lower
        // neighbours, and the border lets it do so without bounds tests.
        m_stride    = m_picWidth + 2;
        m_texels.assign((size_t)m_stride * (m_picHeight + 2), 0);
        for (u32 y = 0; y < m_picHeight; ++y)
            for (u32 x = 0; x < m_picWidth; ++x) {
                const u8* t = image.rgba + ((size_t)y * m_picWidth + x) * 4;
                const u64 a = t[3];
                // The colour is multiplied by alpha and rounded: 200 at alpha 128 becomes 100.
                // Even 255 yields just the alpha itself, so no colour exceeds its alpha, which the
                // sum in Draw relies on.
                m_texels[(size_t)(y + 1) * m_stride + x + 1] = a << 48 | (u64)((t[0] * a + 127) / 255) << 32 |
                                                               (u64)((t[1] * a + 127) / 255) << 16 |
                                                               (u64)((t[2] * a + 127) / 255);
            }
        DnImageFree(&image);
    }
    void Draw(const DnPaint& p) override {
        const PixRect r = Map(p, m_rect);
        const u32 w = r.right - r.left, h = r.bottom - r.top;
        if (!w || !h || !m_picWidth || !m_picHeight)
            return;
        // Pixels per texel, the larger ratio so that no gap remains. A 2000 x 1322 picture in 1000
        // x 500 pixels has ratios 0.5 and 0.378; at 0.5 it is 661 high, and 80.5 pixels are cut at
        // top and bottom.
        const double c  = std::max((double)w / m_picWidth, (double)h / m_picHeight);
        const double ox = (m_picWidth * c - w) / 2, oy = (m_picHeight * c - h) / 2;
        // Per column and row: the padded index of the first texel and the 8-bit weight of the second.
        std::vector<u32> cols(w), rows(h);
        std::vector<u8>  colWeights(w), rowWeights(h);
        Axis(w, ox, c, m_picWidth, cols.data(), colWeights.data());
        Axis(h, oy, c, m_picHeight, rows.data(), rowWeights.data());
        // Each row: the two texel rows blended once over the columns it reads, then across.
        const u32 firstColumn = cols[0], lastColumn = cols[w - 1] + 1;
        // The column indexes do not decrease from left to right, so the first and last bound what
        // a row reads. The range includes one more column because each pixel also needs the texel
        // to its right.
        std::vector<u64> blended(lastColumn - firstColumn + 1);
        for (u32 y = 0; y < h; ++y) {
            const u64* top    = &m_texels[(size_t)rows[y] * m_stride];
            const u64* bottom = top + m_stride;
            const u32  fy     = rowWeights[y];
            for (u32 i = firstColumn; i <= lastColumn; ++i)
                blended[i - firstColumn] = Lerp(top[i], bottom[i], fy);
            // Pixels of a row follow each other at 3 bytes each, blue first, so one pointer serves
            // the whole row.
            u8* px = p.Pixel(r.left, r.top + y);
            for (u32 x = 0; x < w; ++x, px += 3) {
                const u32 i = cols[x] - firstColumn;
                const u64 s = Lerp(blended[i], blended[i + 1], colWeights[x]);
                // dst x (255 - a) / 255 rounded on the three lanes; a premultiplied colour never
                // exceeds its alpha, so each sum stays within a byte (alpha 0 keeps the pixel).
                const u64 keep  = 255 - (s >> 48);
                u64       under = ((u64)px[0] | (u64)px[1] << 16 | (u64)px[2] << 32) * keep + 0x0000008000800080ull;
                // Adding the high part and shifting again divides by 255 without a division. For a
                // pixel of 200 and keep 127: 25400 + 128 = 25528, plus 99 is 25627, and shifted by
                // 8 that gives 100.
                under           = ((under + ((under >> 8) & LANES)) >> 8) & LANES;
                const u64 out   = s + under;
                // Taking single bytes drops the alpha lane, which s still carries at the top.
                px[0] = (u8)out, px[1] = (u8)(out >> 16), px[2] = (u8)(out >> 32);
            }
        }
    }

private:
    static constexpr u64 LANES = 0x000000FF00FF00FFull;  // blue, green, red
    // Premultiplied a + (b - a) x f / 256 on the four lanes.
    static u64 Lerp(u64 a, u64 b, u32 f) {
        // The two weights add up to 256, so a lane reaches at most 255 x 256 + 128 = 65408. That
        // fits in 16 bits, and nothing carries into the next lane.
        return ((a * (256 - f) + b * f + 0x0080008000800080ull) >> 8) & 0x00FF00FF00FF00FFull;
    }
    // Sample positions of the pixel centres: texel centres lie at +0.5; the border texels (index 0
    // and size + 1 of the padded picture) are transparent.
    static void Axis(u32 pixels, double offset, double scale, u32 size, u32* first, u8* weight) {
        for (u32 i = 0; i < pixels; ++i) {
            // At scale 2 and offset 0, pixel 0 lies at -0.25: index 0, the border, with weight 192
            // for the first real texel. Pixel 1 lies at 0.25: index 1 with weight 64.
            const double u  = (i + 0.5 + offset) / scale - 0.5;
            const double fu = std::floor(u);
            i32 index       = (i32)fu + 1;  // padded
            u32 f           = (u32)std::lround((u - fu) * 256);
            // Rounding can reach 256, which a byte cannot hold. The next texel with weight 0 is
            // the same position.
            if (f == 256)
                ++index, f = 0;
            if (index < 0)
                index = 0, f = 0;
            // The last index allowed is size, because index + 1 is read as well and size + 1 is
            // the closing border texel.
            if (index > (i32)size)
                index = (i32)size, f = 255;
            first[i]  = (u32)index;
            weight[i] = (u8)std::min(f, 255u);
        }
    }

    u32              m_picWidth = 0, m_picHeight = 0, m_stride = 0;
    std::vector<u64> m_texels;  // premultiplied alpha, red, green, blue in 16-bit lanes, a transparent border
};

// Vertical stripes that cycle through the stored colours. They are written opaquely; the top byte
// of a colour is not used.
class CStripes : public DnCtl {
public:
    CStripes(u32 id, const DnRect& rect, u32 count, const u32* colours) : DnCtl(id, rect, 0) {
        SetData(colours, count * 4);
        ASSERT_MSG(m_bytes >= 4, "patternCount");
    }
    void Draw(const DnPaint& p) override {
        const u32 count = m_bytes / 4;
        ASSERT_MSG(count, "patternCount");
        const PixRect r = Map(p, m_rect);
        // The width of one stripe in pixels: the whole-number scale at which the control's size
        // fits, at least 1.
        const u32 s = std::max(std::min((r.right - r.left) / std::max(m_width, 1u), (r.bottom - r.top) / std::max(m_height, 1u)), 1u);
        const u32* colours = (const u32*)m_data;
        for (u32 y = r.top; y < r.bottom; ++y)
            for (u32 x = r.left; x < r.right; ++x) {
                // With 3 colours and s 2, columns 0 and 1 take the first colour, 2 and 3 the
                // second, 4 and 5 the third, and column 6 starts over.
                const u32 colour = colours[((x - r.left) / s) % count];
                u8* px = p.Pixel(x, y);
                px[0] = (u8)colour, px[1] = (u8)(colour >> 8), px[2] = (u8)(colour >> 16);
            }
    }
};

// A progress bar in percent whose picture is stretched over the full width and uncovered from the
// left, so it does not squeeze as the value changes.
class CPictureBar : public DnCtl {
public:
    CPictureBar(u32 id, const DnRect& rect, u32 background, const u8* encoded, u32 bytes)
        : DnCtl(id, rect, 0), m_background(background) {
        ASSERT_MSG(DnImageDecode(encoded, bytes, &m_image), "m_fillImage");
        const u32 zero = 0;
        SetData(&zero, sizeof(zero));
    }
    ~CPictureBar() override { DnImageFree(&m_image); }
    void Draw(const DnPaint& p) override {
        const u32 value = std::min(Value(), 100u);
        const PixRect r = Map(p, m_rect);
        const u32 w = r.right - r.left, h = r.bottom - r.top;
        // Rounded to the nearest pixel: 33 percent of 250 is (8250 + 50) / 100 = 83. Value is
        // capped at 100, so this cannot exceed w.
        const u32 filled = (w * value + 50) / 100;
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x) {
                u8* px = p.Pixel(r.left + x, r.top + y);
                if (x < filled) {
                    // The added 0.5 puts pixel 0 on the centre of texel 0. Clamped sampling keeps
                    // the last columns from fading out.
                    const float u = (float)x / (float)w * (float)m_image.width + 0.5f;
                    const float v = (float)y / (float)h * (float)m_image.height + 0.5f;
                    const u32   s = Sample(m_image, u, v, true);
                    if (s >> 24)
                        DnBlend(px, s);
                } else {
                    // The background colour goes to the unfilled part only; clear parts of the
                    // picture show what was drawn beneath the bar.
                    DnBlend(px, m_background);
                }
            }
    }

private:
    u32            m_background;
    DnDecodedImage m_image = {};
};

class CThinBar : public DnCtl {
public:
    CThinBar(u32 id, const DnRect& rect, u32 colour) : DnCtl(id, rect, 0), m_colour(colour) {
        const u32 zero = 0;
        SetData(&zero, sizeof(zero));
    }
    void Draw(const DnPaint& p) override {
        const u32 value = std::min(Value(), 4096u);
        PixRect r = Map(p, m_rect);
        // The value runs to 4096, so a shift replaces the division: 1024 on 300 pixels gives
        // 307200 >> 12 = 75. The unfilled part is left untouched.
        r.right = r.left + (((r.right - r.left) * value) >> 12);
        BlendFill(p, r, m_colour);
    }

private:
    u32 m_colour;
};

class CPercentBar : public DnCtl {
public:
    CPercentBar(u32 id, const DnRect& rect, u32 colour, u32 text) : DnCtl(id, rect, 0), m_colour(colour), m_text(text) {
        const u32 zero = 0;
        SetData(&zero, sizeof(zero));
    }
    void Draw(const DnPaint& p) override {
        const u32 value = std::min(Value(), 100u);
        const PixRect r = Map(p, m_rect);
        // The frame is 2 pixels at any scale, matching the fixed inset of the fill below.
        FrameRect(p, r, 2, 2, m_colour);
        // Without at least 4 pixels each way, the unsigned inner width would wrap around.
        if (r.right >= r.left + 4 && r.bottom >= r.top + 4) {
            const u32 inner = r.right - r.left - 4;
            // Rounds to the nearest pixel: 50 percent of 196 is (9800 + 50) / 100 = 98.
            const u32 fill  = std::min((value * inner + 50) / 100, inner);
            BlendFill(p, {r.left + 2, r.top + 2, r.left + 2 + fill, r.bottom - 2}, m_colour);
        }
        // Room enough because the value is capped: the longest text, 100%, takes five bytes with
        // its terminator.
        char text[6];
        std::snprintf(text, sizeof(text), "%u%%", value);
        p.dlg->DrawTextStyled(p, m_rect, m_text, DN_STYLE_CENTER | DN_STYLE_VCENTER | DN_STYLE_BOLD, text);
    }

private:
    u32 m_colour, m_text;
};

class CText : public DnCtl {
public:
    CText(u32 id, const DnRect& rect, u32 colour, u32 style, const char* text)
        : DnCtl(id, rect, 0), m_colour(colour), m_style(style) {
        // A null text leaves the control without data, and Draw shows nothing until some is set.
        if (text)
            SetData(text, (u32)std::strlen(text) + 1);
    }
    void Draw(const DnPaint& p) override {
        if (m_bytes)
            p.dlg->DrawTextStyled(p, m_rect, m_colour, m_style, Text());
    }

private:
    u32 m_colour, m_style;
};

class CTextLink : public DnCtl {
public:
    CTextLink(u32 id, const DnRect& rect, u32 normal, u32 focused, u32 style, u32 extra, const char* text)
        : DnCtl(id, rect, extra | DN_CTL_PRESSABLE | DN_CTL_HOVER_TARGET | DN_CTL_TAB_STOP),
          m_normal(normal), m_focused(focused), m_style(style) {
        SetData(text, (u32)std::strlen(text) + 1);
    }
    void Draw(const DnPaint& p) override {
        // Focus picks the colour and hovering adds the underline; the two are independent and may
        // show together.
        const u32 colour = (m_state & DN_CTL_FOCUSED) ? m_focused : m_normal;
        const u32 style  = m_style | ((m_state & DN_CTL_HOVERED) ? DN_STYLE_UNDERLINE : 0);
        p.dlg->DrawTextStyled(p, m_rect, colour, style, Text());
    }

private:
    u32 m_normal, m_focused, m_style;
};

// Repeats the top bits in the low ones so that the full range is reached: 31 becomes 248 + 7 = 255
// and 16 becomes 132. A plain shift would stop at 248.
u32 Expand5(u32 c) { return (c << 3) | (c >> 2); }
u32 Expand6(u32 c) { return (c << 2) | (c >> 4); }

}  // namespace

// Decodes one BC1 block into 16 texels, row by row, with alpha in the top byte, then red, green
// and blue.
void DnBc1DecodeBlock(const u8 block[8], u32 out[16]) {
    const u32 w0 = block[0] | (u32)block[1] << 8;
    const u32 w1 = block[2] | (u32)block[3] << 8;
    u32 c[4][3];
    const u32 words[2] = {w0, w1};
    for (u32 i = 0; i < 2; ++i) {
        c[i][0] = Expand5(words[i] >> 11);
        c[i][1] = Expand6((words[i] >> 5) & 0x3F);
        c[i][2] = Expand5(words[i] & 0x1F);
    }
    // The order of the two stored colours selects the mode: first above second gives four opaque
    // colours, otherwise three and a clear one.
    const bool four = w1 < w0;
    for (u32 k = 0; k < 3; ++k) {
        if (four) {
            // The mixed colours lie one third and two thirds along the way, rounded: from 255 and
            // 0 come 170 and 85.
            c[2][k] = (2 * c[0][k] + c[1][k] + 1) / 3;
            c[3][k] = (c[0][k] + 2 * c[1][k] + 1) / 3;
        } else {
            c[2][k] = (c[0][k] + c[1][k] + 1) / 2;
            c[3][k] = 0;
        }
    }
    const u32 indexes = block[4] | (u32)block[5] << 8 | (u32)block[6] << 16 | (u32)block[7] << 24;
    for (u32 t = 0; t < 16; ++t) {
        // Two bits a texel from the lowest up, so texel 5 uses bits 10 and 11.
        const u32 i = (indexes >> (t * 2)) & 3;
        // A clear texel is all zero, alpha included, which is what CImage tests to skip it.
        out[t] = (!four && i == 3) ? 0 : (0xFF000000u | c[i][0] << 16 | c[i][1] << 8 | c[i][2]);
    }
}

// Takes pixel coordinates, not logical ones, and clips the far edges just as Map does.
void DnDrawDottedRect(const DnPaint& paint, u32 left, u32 top, u32 right, u32 bottom, u32 colour) {
    DottedRect(paint, {left, top, std::min(right, paint.pixelWidth), std::min(bottom, paint.pixelHeight)}, colour);
}

// The control classes are private to these functions, and callers see only DnCtl. Each function
// returns a new object that nothing here keeps or frees.
DnCtl* DnCtlButton(u32 id, const DnRect& rect, u32 face, u32 textColour, u32 extra, const char* text) {
    return new CButton(id, rect, face, textColour, extra, text);
}
DnCtl* DnCtlFill(u32 id, const DnRect& rect, u32 colour) {
    return new CFill(id, rect, colour);
}
DnCtl* DnCtlFrame(u32 id, const DnRect& rect, u32 colour) {
    return new CFrame(id, rect, colour);
}
DnCtl* DnCtlShine(u32 id, const DnRect& rect, u32 light, u32 low, u32 high) {
    return new CShine(id, rect, light, low, high);
}
DnCtl* DnCtlImage(u32 id, const DnRect& rect, const DnPackedImage& image) {
    return new CImage(id, rect, image);
}
// The encoded bytes are needed only during this call, as the constructor decodes them into its own
// texels.
DnCtl* DnCtlPicture(u32 id, const DnRect& rect, const u8* encoded, u32 bytes) {
    return new CPicture(id, rect, encoded, bytes);
}
DnCtl* DnCtlStripes(u32 id, const DnRect& rect, u32 count, const u32* colours) {
    return new CStripes(id, rect, count, colours);
}
DnCtl* DnCtlPictureBar(u32 id, const DnRect& rect, u32 background, const u8* encoded, u32 bytes) {
    return new CPictureBar(id, rect, background, encoded, bytes);
}
DnCtl* DnCtlThinBar(u32 id, const DnRect& rect, u32 colour) {
    return new CThinBar(id, rect, colour);
}
DnCtl* DnCtlPercentBar(u32 id, const DnRect& rect, u32 colour, u32 textColour) {
    return new CPercentBar(id, rect, colour, textColour);
}
DnCtl* DnCtlText(u32 id, const DnRect& rect, u32 colour, u32 style, const char* text) {
    return new CText(id, rect, colour, style, text);
}
DnCtl* DnCtlLink(u32 id, const DnRect& rect, u32 normal, u32 focused, u32 style, u32 extra, const char* text) {
    return new CTextLink(id, rect, normal, focused, style, extra, text);
}
