// Colour ramps: coverage to packed text colour, shaped by a font's four levels, with sixteen rows
// that composite the glyph over a black shadow. Cached by format, colour and levels; aged per frame.
#include "Engine/Gr/Fnt/Fnt.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Engine/Gr/Fnt/FntTest.h"

#include <algorithm>

namespace {

// Serves packed text colours from a hashed cache of ramps. FntRampGet hashes format, colour and
// levels to one of these chains and returns the ramp whose key matches; on a miss Build fills a
// new one, which is linked at the front. Build shapes alpha and colour by the levels and passes
// each entry through the packing hook, so the hook belongs in place before the first request. The
// cache owns the ramps: a returned pointer holds only until FntRampAge frees that ramp.
constexpr u32 RAMP_SLOTS      = 1024;
// Counted in ageing calls since the ramp was last requested: it survives 6000 of them and is freed
// in the 6001st.
constexpr u32 RAMP_IDLE_LIMIT = 6001;

FntRamp*    s_slots[RAMP_SLOTS];
u32         s_count;
FntPackProc s_pack;

u32 Pack(u32 format, u32 argb) {
    return s_pack ? s_pack(format, argb) : argb;
}

u32 HashOf(u32 format, u32 colour, u32 levels) {
    u32 h = format;
    // Byte sums ignore order, so colours 0x010200 and 0x020100 share a chain; FntRampGet therefore
    // compares the whole key.
    for (u32 i = 0; i < 4; ++i)
        h += ((colour >> (8 * i)) & 0xFF) + ((levels >> (8 * i)) & 0xFF);
    return h % RAMP_SLOTS;
}

u32 Div(u32 num, u32 denom) {
    ASSERT_MSG(denom, "denom");
    return num / denom;
}

void Build(FntRamp* ramp) {
    const u32 L0 = ramp->m_levels[0], L1 = ramp->m_levels[1], L2 = ramp->m_levels[2], L3 = ramp->m_levels[3];
    const u32 A  = ramp->m_colour >> 24;
    const u32 base[3] = {ramp->m_colour & 0xFF, (ramp->m_colour >> 8) & 0xFF, (ramp->m_colour >> 16) & 0xFF};
    u32 alpha[256];
    // Div is reached only with L0 < i < L1, so its divisor is at least 1. If L1 <= L0 the slope
    // vanishes and alpha steps from 0 to A just above L0.
    for (u32 i = 0; i < 256; ++i) {
        if (i <= L0)
            alpha[i] = 0;
        else if (i < L1)
            alpha[i] = Div(A * (i - L0), L1 - L0);
        else
            alpha[i] = A;
    }
    // Dim below the low level, the colour itself at the ink level, brighter towards the high level.
    const u32 s = std::min(L1, L2);
    u32 dim[3], bright[3];
    for (u32 c = 0; c < 3; ++c) {
        // As s never exceeds L2, dim never exceeds base and the unsigned base - dim below cannot
        // wrap. Base 200 with L1 100 and L2 200 gives dim 100, and level 150 then gives 150.
        dim[c]    = L2 ? base[c] * s / L2 : base[c];
        bright[c] = std::min(255u, (5 * base[c] + std::max(base[(c + 1) % 3], base[(c + 2) % 3])) / 3);
    }
    u32 colour[256];
    for (u32 j = 0; j < 256; ++j) {
        u32 rgb[3];
        for (u32 c = 0; c < 3; ++c) {
            if (j <= L1)
                rgb[c] = dim[c];
            else if (j <= L2)
                rgb[c] = dim[c] + Div((base[c] - dim[c]) * (j - L1), L2 - L1);
            else if (j < L3)
                rgb[c] = base[c] + Div((bright[c] - base[c]) * (j - L2), L3 - L2);
            else
                rgb[c] = bright[c];
        }
        colour[j] = rgb[2] << 16 | rgb[1] << 8 | rgb[0];
        ramp->m_ramp[FONT_RAMP_NORMAL + j] = Pack(ramp->m_format, alpha[j] << 24 | colour[j]);
    }
    for (u32 r = 0; r < 16; ++r) {
        const u32 shadow = 255 - alpha[16 * r];
        for (u32 j = 0; j < 256; ++j) {
            // t is what still shows through shadow and glyph together, D their joint alpha. Shadow
            // alpha 128 and glyph alpha 128 give t = 127 * 127 / 255 = 63 and D = 192; a channel
            // of 200 becomes 200 * 128 / 192 = 133.
            const u32 t = shadow * (255 - alpha[j]) / 255;
            const u32 D = 255 - t;
            u32       c = colour[j];
            // At t 255 both layers are clear and D is 0, so the divisions must be skipped.
            if (t != 255) {
                const u32 b = (c & 0xFF) * alpha[j] / D, g = ((c >> 8) & 0xFF) * alpha[j] / D,
                          red = ((c >> 16) & 0xFF) * alpha[j] / D;
                c = red << 16 | g << 8 | b;
            }
            const u32 index = FONT_RAMP_BLENDED_BLACK + 256 * r + j;
            ramp->m_ramp[index] = Pack(ramp->m_format, D << 24 | c);
            ASSERT_MSG(r || !alpha[j] || ramp->m_ramp[index] == ramp->m_ramp[FONT_RAMP_NORMAL + j],
                       "blackIndex || (m_ramp[index + FONT_RAMP_BLENDED_BLACK] == m_ramp[index + FONT_RAMP_NORMAL])");
        }
    }
}

}  // namespace

void FntRampSetPack(FntPackProc pack) {
    s_pack = pack;
}

const FntRamp* FntRampGet(u32 format, u32 colour, u32 levels01, u32 levels23) {
    const u32 levels = (levels01 & 0xFFFF) | (levels23 & 0xFFFF) << 16;
    FntRamp** slot   = &s_slots[HashOf(format, colour, levels)];
    for (FntRamp* ramp = *slot; ramp; ramp = ramp->m_next) {
        const u32 rampLevels = (u32)ramp->m_levels[0] | (u32)ramp->m_levels[1] << 8 | (u32)ramp->m_levels[2] << 16 |
                               (u32)ramp->m_levels[3] << 24;
        if (ramp->m_format == format && ramp->m_colour == colour && rampLevels == levels) {
            ramp->m_idleFrames = 0;
            return ramp;
        }
    }
    auto* ramp         = static_cast<FntRamp*>(ALLOC(sizeof(FntRamp)));
    ramp->m_format     = format;
    ramp->m_colour     = colour;
    for (u32 i = 0; i < 4; ++i)
        ramp->m_levels[i] = (u8)(levels >> (8 * i));
    ramp->m_idleFrames = 0;
    Build(ramp);
    ramp->m_next = *slot;
    *slot        = ramp;
    ++s_count;
    return ramp;
}

void FntRampAge(u32 all) {
    for (FntRamp*& head : s_slots) {
        FntRamp** link = &head;
        while (FntRamp* ramp = *link) {
            if (all || ++ramp->m_idleFrames >= RAMP_IDLE_LIMIT) {
                *link = ramp->m_next;
                MemFree(ramp);
                --s_count;
            } else {
                // Only a kept ramp moves the link on; after a removal *link already names the next
                // ramp.
                link = &ramp->m_next;
            }
        }
    }
}

void FntRampAgeAll() {
    FntRampAge(1);
}

void FntRampAgeFrame() {
    FntRampAge(0);
}

u32 FntRampGetCountForTest() {
    return s_count;
}
