#include "Engine/Map/Terrain/TrnDxt.h"

#include "Engine/Map/Terrain/TrnQuantTables.h"

namespace {

constexpr u8 COLOR_INDEX_A[4] = {0, 2, 3, 1};  // colour0 is A
constexpr u8 COLOR_INDEX_B[4] = {1, 3, 2, 0};  // colour0 is B
constexpr u8 ALPHA_INDEX[8]   = {0, 2, 3, 4, 5, 6, 7, 1};

u32 Key(TrnDxtColor c) {
    return 3u * c.r + 5u * c.g + c.b;
}

void Put16(u8* p, u16 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}

void DxtPut32(u8* p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}

}  // namespace

void TrnDxtDecodePalette(u16 c0, u16 c1, TrnDxtColor palette[4]) {
    const TrnDxtColor a = TrnDxtUnpack565(c0), b = TrnDxtUnpack565(c1);
    palette[0] = a;
    palette[1] = b;
    palette[2] = {(u8)((2 * a.r + b.r + 1) / 3), (u8)((2 * a.g + b.g + 1) / 3), (u8)((2 * a.b + b.b + 1) / 3)};
    palette[3] = {(u8)((a.r + 2 * b.r + 1) / 3), (u8)((a.g + 2 * b.g + 1) / 3), (u8)((a.b + 2 * b.b + 1) / 3)};
}

void TrnDxtDecodeColors(const u8* colorHalf, TrnDxtColor texels[16]) {
    TrnDxtColor palette[4];
    TrnDxtDecodePalette(TrnDxtGet16(colorHalf), TrnDxtGet16(colorHalf + 2), palette);
    const u32 indices = TrnDxtGet32(colorHalf + 4);
    for (u32 i = 0; i < 16; ++i)
        texels[i] = palette[(indices >> (2 * i)) & 3];
}

void TrnDxtEncodeColors(const TrnDxtColor texels[16], u8 block[TRN_DXT1_BLOCK_BYTES]) {
    u32 keys[16];
    u32 lowKey = 0xFFFFFFFFu, highKey = 0;
    u32 low = 0, high = 0;
    // Column by column, so that ties go to the first (A) and the last (B) texel in that order.
    for (u32 column = 0; column < 4; ++column)
        for (u32 row = 0; row < 4; ++row) {
            const u32 t = 4 * row + column;
            const u32 k = Key(texels[t]);
            keys[t]     = k;
            if (k < lowKey) {
                lowKey = k;
                low    = t;
            }
            if (k >= highKey) {
                highKey = k;
                high    = t;
            }
        }
    const u16 a = TrnDxtPack565(texels[low]), b = TrnDxtPack565(texels[high]);
    const bool aFirst = a >= b;
    const u32  range  = highKey - lowKey;  // below TRN_BLEND_TABLE_COUNT
    const u32  scale  = (u16)s_blendScale[range];
    const u32  round  = (u16)s_blendRound[range];
    const u8*  map    = aFirst ? COLOR_INDEX_A : COLOR_INDEX_B;
    u32        indices = 0;
    for (u32 t = 0; t < 16; ++t) {
        // For key ranges of 1, 2, 3 and 5 the tables' S and H leave the largest key short of
        // step 3 (a 16-bit S, and H rounded down to 0), so B would not decode to itself.
        u32 q = ((keys[t] - lowKey + round) * scale) >> 16;
        if (q > 3 || (range && keys[t] == highKey))
            q = 3;
        indices |= (u32)map[q] << (2 * t);
    }
    Put16(block, aFirst ? a : b);
    Put16(block + 2, aFirst ? b : a);
    DxtPut32(block + 4, indices);
}

void TrnDxtEncodeLight(const u8 values[16], u16 shade, u8 block[TRN_DXT5_BLOCK_BYTES]) {
    u32 lo = 255, hi = 0;
    for (u32 i = 0; i < 16; ++i) {
        lo = values[i] < lo ? values[i] : lo;
        hi = values[i] > hi ? values[i] : hi;
    }
    const u32 scale = s_shadowScale[hi - lo];  // 0 for a flat block
    u64       bits  = 0;
    for (u32 i = 0; i < 16; ++i) {
        const u32 q = ((values[i] - lo) * scale + 32768u) >> 16;
        bits |= (u64)ALPHA_INDEX[q > 7 ? 7 : q] << (3 * i);
    }
    block[0] = (u8)(255 - lo);
    block[1] = (u8)(255 - hi);
    for (u32 i = 0; i < 6; ++i)
        block[2 + i] = (u8)(bits >> (8 * i));
    Put16(block + 8, shade);
    Put16(block + 10, shade);
    DxtPut32(block + 12, 0);
}
