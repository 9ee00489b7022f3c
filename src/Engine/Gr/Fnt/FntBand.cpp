// Bands: the visible texels of a line cut into strips of at most 256 x 256 that overlap by one
// column, and the square pages the strips stack into.
#include "Engine/Gr/Fnt/Fnt.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Doubles from lo, so lo must itself be a power of two. The result stops at hi even when n is
// larger: 102 gives 128, but 300 with hi 256 gives 256.
u32 PowerOfTwoAtLeast(i64 n, u32 lo, u32 hi) {
    u32 p = lo;
    while (p < hi && (i64)p < n)
        p <<= 1;
    return p;
}

// Rounds down, and gives 0 for both 0 and 1. Sizes here are at most 256, which gives 8.
u32 Log2(u32 n) {
    u32 l = 0;
    while ((1u << (l + 1)) <= n)
        ++l;
    return l;
}

// A texel coordinate from output units, kept within [lo, hi] so that no float reaches an
// integer it cannot be.
i32 ClampTexel(double v, i32 lo, i32 hi) {
    if (!(v > lo))  // also NaN
        return lo;
    return v < hi ? (i32)v : hi;
}

}  // namespace

FntBand::~FntBand() {
    if (m_buffer)
        MemFree(m_buffer);
}

// Empty text, a scale that is not above 0, or a clip rectangle that misses the text leaves m_clip
// all zero, yet a 4 x 4 band is still allocated. A second call frees the old buffer, so level
// pointers taken before it go stale.
void FntBand::Init(float scale, const float origin[2], const float clipRect[4], const u32 textSize[2]) {
    m_bandDims[0] = m_bandDims[1] = 4;
    m_clip                        = {0, 0, 0, 0};
    // Capped so that the conversion to i32 and the small sums below cannot overflow.
    const i32 width               = (i32)std::min<u32>(textSize[0], 0x7FFFFFF);
    const i32 height              = (i32)std::min<u32>(textSize[1], 0x7FFFFFF);
    if (width && height && scale > 0) {
        FntBandClip c = {0, 0, width, height};
        // Texels per output unit: a 16-texel line drawn 8 units high gives 2.
        const double k = (double)height / scale;
        const double ox = origin[0], oy = origin[1];
        if (clipRect[0] > ox)
            c.left = ClampTexel(std::floor((clipRect[0] - ox) * k), 0, width);
        // Rounded up, while the left edge is rounded down, so a partly visible column stays in.
        if (ox + width / k > clipRect[2])
            c.right = ClampTexel(std::ceil(std::max(0.0, clipRect[2] - ox) * k), 0, width);
        // Output y grows upwards while texel rows grow downwards: the clip's minimum y cuts rows
        // off the bottom of the text and its maximum y cuts them off the top.
        if (oy < clipRect[1])
            c.bottom = height - ClampTexel(std::floor((clipRect[1] - oy) * k), 0, height);
        if (oy + scale > clipRect[3])
            c.top = ClampTexel(std::floor((oy + scale - clipRect[3]) * k), 0, height);
        if (c.left < c.right && c.top < c.bottom)
            m_clip = c;
    }
    // Two spare columns and one spare row leave room for effects that reach past the glyphs. A
    // clip of 100 x 16 asks for 102 x 17 and gets 128 x 32.
    m_bandDims[0] = PowerOfTwoAtLeast((i64)m_clip.right - m_clip.left + 2, 4, FONT_MAX_CY);
    m_bandDims[1] = PowerOfTwoAtLeast((i64)m_clip.bottom - m_clip.top + 1, 4, FONT_MAX_CY);
    // A line taller than a band keeps the rows that fit.
    m_clip.bottom = std::min<i32>(m_clip.bottom, m_clip.top + (i32)m_bandDims[1] - 1);
    if (Empty())
        m_clip = {0, 0, 0, 0};
    // At most Log2(256) + 1 = 9, which is the size of m_levels. The longer side decides, so the
    // shorter one stays at 1 in the last levels; the size sum and the pointer loop must use the
    // same rule.
    m_levelCount = std::max(Log2(m_bandDims[0]), Log2(m_bandDims[1])) + 1;
    size_t total = 0;
    for (u32 i = 0; i < m_levelCount; ++i)
        total += (size_t)std::max(1u, m_bandDims[0] >> i) * std::max(1u, m_bandDims[1] >> i);
    if (m_buffer)
        MemFree(m_buffer);
    m_buffer = static_cast<u8*>(ALLOC(total));
    size_t at = 0;
    for (u32 i = 0; i < m_levelCount; ++i) {
        m_levels[i] = m_buffer + at;
        at += (size_t)std::max(1u, m_bandDims[0] >> i) * std::max(1u, m_bandDims[1] >> i);
    }
}

bool FntBand::Get(u32 i, u32 bandDims[2], FntBandClip* bandClip, i32* nextClipLeft) const {
    ASSERT_MSG(bandDims || bandClip || nextClipLeft, "bandDims || bandClip || nextClipLeft");
    if (Empty())
        return false;
    // Bands advance by one column less than their width, which makes the shared column. With a
    // clip of 0 to 600 and 256-wide bands, x is 0, 255 and 510; 765 is past the end.
    const i64 x = (i64)m_clip.left + (i64)i * (m_bandDims[0] - 1);
    if (x >= (i64)m_clip.right + 1)
        return false;
    u32 w  = m_bandDims[0];
    i64 x1 = x + m_bandDims[0] - 1;
    // The last band shrinks to the power of two that holds the rest: from x = 510 to 600 it needs
    // 92 columns and gets 128.
    if (x1 >= (i64)m_clip.right + 2) {
        x1 = (i64)m_clip.right + 1;
        w  = PowerOfTwoAtLeast((i64)m_clip.right - x + 2, 4, FONT_MAX_CY);
    }
    if (bandDims) {
        bandDims[0] = w;
        bandDims[1] = m_bandDims[1];
    }
    // Band column 0 holds text column x - 1, so the first band starts with a blank column and
    // later ones repeat their predecessor's last column.
    if (bandClip)
        *bandClip = {(i32)(x - 1), m_clip.top, (i32)x1, m_clip.bottom};
    if (nextClipLeft)
        *nextClipLeft = (i32)(x1 - 1);
    return true;
}

// Band heights are powers of two from 4 to 256, so the division is exact: 32 gives 8 bands.
u32 FntBand::BandsPerPage() const {
    return std::max(1u, FONT_MAX_CY / m_bandDims[1]);
}

void FntBand::Page(u32 i, u32* page, u32 offset[2]) const {
    const u32 perPage = BandsPerPage();
    *page             = i / perPage;
    offset[0]         = 0;
    offset[1]         = (i % perPage) * m_bandDims[1];
}

void FntBand::LayoutPages(u32* pageCount, u32 pageDims[2], u32 lastPageDims[2], u32* pageLevels,
                          u32* lastPageLevels) const {
    const u32 perPage = BandsPerPage();
    ASSERT_MSG(perPage * m_bandDims[1] == FONT_MAX_CY, "bandsPerPage * m_bandDims.y == FONT_MAX_CY");
    // Must agree with the number of bands Get accepts. Clips up to 254 wide fit one band; beyond
    // that bands are 256 wide and step by 255, so 600 gives 3.
    const u32 bands = std::max<u32>(1, (u32)(((i64)m_clip.right - m_clip.left + 255) / 255));
    const u32 pages = (bands + perPage - 1) / perPage;
    // Bands on the last page, from 1 to perPage; a full page gives perPage, not 0.
    const u32 n     = (bands - 1) % perPage + 1;
    u32       w, h;
    if (n >= 2) {
        w = FONT_MAX_CY;
        h = PowerOfTwoAtLeast((i64)n * m_bandDims[1], 4, FONT_MAX_CY);
    } else {
        // A lone band needs only its own, perhaps shrunken, width, but the page is never narrower
        // than it is high.
        u32 lastDims[2] = {m_bandDims[0], m_bandDims[1]};
        if (!Empty())
            Get(bands - 1, lastDims, nullptr, nullptr);
        w = std::max({PowerOfTwoAtLeast(lastDims[0], 4, FONT_MAX_CY), m_bandDims[1], 4u});
        h = m_bandDims[1];
    }
    // Keeps the page at most 8 times as wide as high: 256 x 16 becomes 256 x 32.
    while (Log2(w) > Log2(h) + 3)
        h <<= 1;
    lastPageDims[0] = w;
    lastPageDims[1] = h;
    *lastPageLevels = std::min(std::max(Log2(w), Log2(h)) + 1, m_levelCount);
    if (pages >= 2) {
        pageDims[0] = pageDims[1] = FONT_MAX_CY;
        *pageLevels               = m_levelCount;
    } else {
        pageDims[0] = w;
        pageDims[1] = h;
        *pageLevels = *lastPageLevels;
    }
    *pageCount = pages;
}

// Rows are packed at dims[0] bytes, as the converters read them, so dims should be those Get
// returned for the band. Smaller levels keep their old contents.
u8* FntBand::Clear(const u32 dims[2]) {
    std::memset(m_levels[0], 0, (size_t)dims[0] * dims[1]);
    return m_levels[0];
}
