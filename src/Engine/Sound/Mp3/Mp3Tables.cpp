// Mp3Start's tables: Huffman decoders expanded from the code lists, powers, IMDCT matrices with
// their windows, the matrixing cosines, the scaled synthesis window and the stereo ratios.
#include "Engine/Sound/Mp3/Mp3Tables.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"

#include <cmath>
#include <cstring>

// Holds and fills the constant data that the decoder's loops index instead of computing.
// Mp3TablesBuild expands the Huffman lists first, sharing one decoder between tables that use the
// same list, then fills the power tables and calls the window, synthesis and stereo builders,
// which write straight into g_mp3. Values are computed in f64 and narrowed to f32 once at the end.
// The Huffman trees and pow43 are heap memory that Mp3TablesFree releases, so decoding has to
// happen between the two calls, and a rebuild has to follow a free.
Mp3Tables g_mp3;

namespace {

constexpr u32 POW43_COUNT = 8208;

// Builds the tree and the 8-bit lookup table of one code list. The lists are the standard's
// fixed data: a collision or an overfull tree is a broken invariant of ours.
void BuildCode(Mp3HuffCode* code, const Mp3HuffList& list) {
    code->tree  = (Mp3HuffNode*)ALLOCZERO(MP3_HUFF_MAX_NODES * sizeof(Mp3HuffNode));
    // Node 0 is the root, so new nodes start at 1, and a zero child index can mean "none" in the
    // zeroed memory.
    code->nodes = 1;
    for (u32 i = 0; i < list.count; ++i) {
        const u32 word = list.codes[i];
        // For example, 0x21280001 unpacks to x 2, y 1, length 5 and bits 00001, a path of four 0
        // branches and then a 1.
        const u32 len = (word >> 19) & 31, bits = word & 0x7FFFF;
        ASSERT(len >= 1 && len <= 19);
        u32 node = 0;
        for (u32 b = 0; b < len; ++b) {
            const u32 bit = (bits >> (len - 1 - b)) & 1;
            if (!code->tree[node].child[bit]) {
                ASSERT(code->nodes < MP3_HUFF_MAX_NODES);
                code->tree[node].child[bit] = (u16)code->nodes++;
            }
            node = code->tree[node].child[bit];
        }
        // A leaf with children would mean that this code is the prefix of a longer one already
        // inserted.
        ASSERT(!code->tree[node].child[0] && !code->tree[node].child[1]);
        code->tree[node].x = (u8)(word >> 28);
        code->tree[node].y = (u8)((word >> 24) & 15);
    }
    // Walks the tree with each possible byte, top bit first. A 3-bit code 101 is reached by all 32
    // bytes from 0xA0 to 0xBF, and each gets its length 3, so the reader knows to consume only 3
    // bits. Leaf entries stay at or below 0x8FF, which keeps bit 15 free as the mark for longer
    // codes.
    for (u32 v = 0; v < 256; ++v) {
        u32 node = 0, depth = 0;
        while (depth < 8 && (code->tree[node].child[0] || code->tree[node].child[1])) {
            const u32 next = code->tree[node].child[(v >> (7 - depth)) & 1];
            ++depth;
            if (!next) {  // a prefix no code uses (the lists are complete, so this stays unused)
                node = 0;
                break;
            }
            node = next;
        }
        const Mp3HuffNode& n = code->tree[node];
        if (!n.child[0] && !n.child[1] && depth > 0)
            code->lut[v] = (u16)((depth << 8) | (n.x << 4) | n.y);
        else
            code->lut[v] = (u16)(MP3_HUFF_LUT_NODE | node);
    }
}

// The half-sample offset makes the window symmetric: i and n - 1 - i give the same value. For n =
// 36, the squares at i and i + 18 sum to 1, which the overlap-add of neighbouring blocks relies
// on.
f64 Sine(f64 i, f64 n) {
    return std::sin((i + 0.5) * M_PI / n);
}

void BuildWindows() {
    f64 win[4][36];
    for (u32 i = 0; i < 36; ++i)
        win[0][i] = Sine(i, 36);
    for (u32 i = 0; i < 18; ++i)
        win[1][i] = Sine(i, 36);
    for (u32 i = 18; i < 24; ++i)
        win[1][i] = 1.0;
    // The falling half of a 12-point short window: i = 24 gives sin(97.5°) = 0.991, and i = 29
    // gives sin(172.5°) = 0.131. Type 3 is this shape mirrored in time, so the long slope always
    // faces the long block.
    for (u32 i = 24; i < 30; ++i)
        win[1][i] = Sine(i - 18, 12);
    for (u32 i = 30; i < 36; ++i)
        win[1][i] = 0.0;
    for (u32 i = 0; i < 6; ++i)
        win[3][i] = 0.0;
    for (u32 i = 6; i < 12; ++i)
        win[3][i] = Sine(i - 6, 12);
    for (u32 i = 12; i < 18; ++i)
        win[3][i] = 1.0;
    for (u32 i = 18; i < 36; ++i)
        win[3][i] = Sine(i, 36);
    for (u32 i = 0; i < 36; ++i)
        win[2][i] = win[0][i];  // mixed blocks' long subbands use the normal window

    for (u32 type = 0; type < 4; ++type)
        for (u32 k = 0; k < 18; ++k) {
            for (u32 i = 0; i < 36; ++i)
                g_mp3.imdctLong[type][k][i] =
                    (f32)(std::cos(M_PI / 72.0 * (2.0 * i + 19.0) * (2.0 * k + 1.0)) * win[type][i]);
            // The AVX2 form loads whole rows of 40, so the padding has to hold defined values.
            for (u32 i = 36; i < 40; ++i)
                g_mp3.imdctLong[type][k][i] = 0.0f;
        }
    for (u32 k = 0; k < 6; ++k)
        for (u32 i = 0; i < 12; ++i)
            g_mp3.imdctShort[k][i] = (f32)(std::cos(M_PI / 24.0 * (2.0 * i + 7.0) * (2.0 * k + 1.0)) * Sine(i, 12));
}

void BuildSynthesis() {
    for (u32 m = 0; m < 32; ++m)
        for (u32 k = 0; k < 32; ++k)
            g_mp3.matrix[k][m] = (f32)std::cos((2.0 * k + 1.0) * m * M_PI / 64.0);
    // The table holds the first half of the prototype low-pass, which is symmetric about tap 256;
    // the window carries the sign of the matrixing's phase, alternating every 64 taps.
    for (u32 i = 0; i < 512; ++i) {
        // Taps past 256 are read backwards: tap 300 takes entry 212 and lands in row 9, column 12.
        // Its sign stays, because 300 / 64 = 4 is even.
        s32 v = MP3_SYNTH_WINDOW_HALF[i <= 256 ? i : 512 - i];
        if ((i / 64) & 1)
            v = -v;
        g_mp3.synthWindow[i / 32][i % 32] = (f32)(v * (32768.0 / 65536.0));
    }
}

void BuildStereo() {
    static const f64 c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (u32 i = 0; i < 8; ++i) {
        // Normalizes each pair so that cs² + ca² = 1, making the alias butterfly a rotation: c =
        // -0.6 gives 0.857 and -0.514.
        const f64 s   = std::sqrt(1.0 + c[i] * c[i]);
        g_mp3.aliasCs[i] = (f32)(1.0 / s);
        g_mp3.aliasCa[i] = (f32)(c[i] / s);
    }
    for (u32 pos = 0; pos < 16; ++pos) {
        const f64 t = std::tan(pos * M_PI / 12.0);
        // tan reaches its pole at 90°, so the limit is written directly: everything to the left.
        // Position 3, with tan 45° = 1, splits evenly into 0.5 and 0.5.
        if (pos == 6) {
            g_mp3.isRatio1[pos][0] = 1.0f;
            g_mp3.isRatio1[pos][1] = 0.0f;
        } else {
            g_mp3.isRatio1[pos][0] = (f32)(t / (1.0 + t));
            g_mp3.isRatio1[pos][1] = (f32)(1.0 / (1.0 + t));
        }
    }
    for (u32 scale = 0; scale < 2; ++scale) {
        const f64 io = scale ? M_SQRT1_2 : std::pow(2.0, -0.25);
        for (u32 pos = 0; pos < 32; ++pos) {
            f64 l = 1.0, r = 1.0;
            // Odd positions attenuate the left channel and even ones the right, while the other
            // stays at 1. With scale 1, position 3 gives left 0.5 and position 4 gives right 0.5.
            if (pos & 1)
                l = std::pow(io, (pos + 1) / 2);
            else
                r = std::pow(io, pos / 2);
            g_mp3.isRatio2[scale][pos][0] = (f32)l;
            g_mp3.isRatio2[scale][pos][1] = (f32)r;
        }
    }
}

}  // namespace

void Mp3TablesBuild() {
    u32 distinct = 0;
    const u32* built[17] = {};
    for (u32 slot = 0; slot < MP3_HUFF_SLOTS; ++slot) {
        const Mp3HuffList& list = MP3_HUFF_LISTS[slot];
        g_mp3.huff[slot].linbits = slot < 32 ? MP3_HUFF_LINBITS[slot] : 0;
        g_mp3.huff[slot].code    = nullptr;
        if (!list.count)
            continue;
        u32 index = 0;
        // Lists are compared by address: tables that point to the same codes share one tree and
        // lookup table, and differ only in their linbits.
        while (index < distinct && built[index] != list.codes)
            ++index;
        if (index == distinct) {
            ASSERT(distinct < 17);
            built[distinct++] = list.codes;
            BuildCode(&g_mp3.codes[index], list);
        }
        g_mp3.huff[slot].code = &g_mp3.codes[index];
    }

    g_mp3.pow43 = (f32*)ALLOC(POW43_COUNT * sizeof(f32));
    for (u32 i = 0; i < POW43_COUNT; ++i)
        g_mp3.pow43[i] = (f32)std::pow((f64)i, 4.0 / 3.0);
    for (u32 n = 0; n < 256; ++n) {
        // Index 210 is unity and each step of 4 doubles the gain, so 214 gives 2. In the next two
        // tables a larger index attenuates: gainScf[2] is 0.5 and gainSub[1] is 0.25.
        g_mp3.gainGlobal[n] = (f32)std::pow(2.0, ((f64)n - 210.0) / 4.0);
        g_mp3.gainScf[n]    = (f32)std::pow(2.0, -(f64)n / 2.0);
        g_mp3.gainSub[n]    = (f32)std::pow(2.0, -2.0 * n);
    }
    BuildWindows();
    BuildSynthesis();
    BuildStereo();
}

void Mp3TablesFree() {
    for (Mp3HuffCode& code : g_mp3.codes) {
        FREE(code.tree);
        code.tree = nullptr;
    }
    FREE(g_mp3.pow43);
    g_mp3.pow43 = nullptr;
}
