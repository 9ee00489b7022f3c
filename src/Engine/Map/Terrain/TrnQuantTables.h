// The quantiser tables of the terrain's block encoders, complete before main (constant
// initialisation) and never written afterwards.
//
//   s_shadowScale   the shadow codec's eight-level blocks: for values in [min, max], d = max - min,
//                   the level of v is ((v - min) * s_shadowScale[d] + 32768) >> 16 (32-bit unsigned)
//   s_blendScale    the low-detail blend textures' colour blocks (DXT1): for 12-bit keys in
//   s_blendRound    [min, max], r = max - min (both below 440, else both 0), the level of a key k is
//   s_blendBase     the high 16 bits of the signed 16-bit product
//                   (k + s_blendRound[r] - s_blendBase[min]) * s_blendScale[r], four keys at a time
//
// The blend tables hold four equal 16-bit lanes per 64-bit entry, so one entry serves four pixels.
// Entry 0 of each scale table sends a flat (or out-of-range) block to level 0.
#pragma once

#include "Base/Os/Types.h"

#include <array>

constexpr u32 TRN_SHADOW_SCALE_COUNT = 256;
constexpr u32 TRN_BLEND_TABLE_COUNT  = 440;

namespace TrnQuantDetail {

constexpr u64 Lanes(u64 value) {
    return value | value << 16 | value << 32 | value << 48;
}

constexpr std::array<u32, TRN_SHADOW_SCALE_COUNT> ShadowScale() {
    std::array<u32, TRN_SHADOW_SCALE_COUNT> t{};
    for (u32 d = 1; d < TRN_SHADOW_SCALE_COUNT; ++d)
        t[d] = 0x70000u / d;
    return t;
}

// 0: scale, 1: round, 2: base; each entry as one lane value (the lanes are made below).
constexpr u32 BlendLane(u32 table, u32 i) {
    const u32 scale = i ? (0x30000u / i < 65535u ? 0x30000u / i : 65535u) : 1u;
    if (table == 0)
        return scale;
    if (table == 1)
        return i ? 32768u / scale : 32768u;
    return i;
}

constexpr std::array<u64, TRN_BLEND_TABLE_COUNT> Blend(u32 table) {
    std::array<u64, TRN_BLEND_TABLE_COUNT> t{};
    for (u32 i = 0; i < TRN_BLEND_TABLE_COUNT; ++i)
        t[i] = Lanes(BlendLane(table, i));
    return t;
}

}  // namespace TrnQuantDetail

alignas(8) inline constexpr std::array<u32, TRN_SHADOW_SCALE_COUNT> s_shadowScale = TrnQuantDetail::ShadowScale();
alignas(8) inline constexpr std::array<u64, TRN_BLEND_TABLE_COUNT> s_blendScale   = TrnQuantDetail::Blend(0);
alignas(8) inline constexpr std::array<u64, TRN_BLEND_TABLE_COUNT> s_blendRound   = TrnQuantDetail::Blend(1);
alignas(8) inline constexpr std::array<u64, TRN_BLEND_TABLE_COUNT> s_blendBase    = TrnQuantDetail::Blend(2);
