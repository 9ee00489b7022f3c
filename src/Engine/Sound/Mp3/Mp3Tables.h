// The decoder's tables: the standard's fixed data (Huffman code lists, scale-factor bands, the
// synthesis window) and what Mp3Start builds from it (Huffman decoders, powers, windows,
// transform matrices, stereo ratios). Private to the module.
#pragma once

#include "Base/Os/Types.h"

// A node of a Huffman code tree: two children (0 = none, the root is never a child), and the
// decoded pair at a leaf.
struct Mp3HuffNode {
    u16 child[2];
    u8  x, y;
};

// Lookup entries of the first 8 bits: a leaf as (length << 8) | (x << 4) | y, or, for a longer
// code, MP3_HUFF_LUT_NODE | the tree node reached after 8 bits.
constexpr u16 MP3_HUFF_LUT_NODE = 0x8000;
constexpr u32 MP3_HUFF_MAX_NODES = 512;

struct Mp3HuffCode {
    u16          lut[256];
    Mp3HuffNode* tree;  // MemAlloc'd, at most MP3_HUFF_MAX_NODES
    u32          nodes;
};

// 32 big-value tables, then count-1 tables A (32) and B (33). Tables 0, 4 and 14 have no code.
constexpr u32 MP3_HUFF_SLOTS = 34;
struct Mp3HuffTable {
    const Mp3HuffCode* code;  // null for tables without a code
    u32                linbits;
};

// The compact code lists: one word per code, (x << 28) | (y << 24) | (length << 19) | bits.
struct Mp3HuffList {
    const u32* codes;
    u32        count;
};
extern const Mp3HuffList MP3_HUFF_LISTS[MP3_HUFF_SLOTS];  // by table; count 0 where there is none
extern const u8          MP3_HUFF_LINBITS[32];

// Scale-factor band starts for one sample rate: 22 long bands and 13 short bands (per window).
struct Mp3Bands {
    u16 longStart[23];
    u16 shortStart[14];
};
// By 3 × version (0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5) + sampling-rate index.
extern const Mp3Bands MP3_BANDS[9];
extern const u8       MP3_PRETAB[22];
extern const u8       MP3_SLEN[2][16];            // MPEG-1 scale-factor lengths by compression
extern const u8       MP3_LSF_PARTS[6][3][4];     // MPEG-2 partitions: [table][long, short, mixed][part]
extern const s32      MP3_SYNTH_WINDOW_HALF[257];  // taps 0..256 of the synthesis window without its alternating sign, × 65,536

struct Mp3Tables {
    Mp3HuffCode  codes[17];  // one per distinct code list
    Mp3HuffTable huff[MP3_HUFF_SLOTS];
    f32*         pow43;      // x^(4/3) for x = 0..8207, MemAlloc'd
    f32          gainGlobal[256];  // 2^((n - 210) / 4)
    f32          gainScf[256];     // 2^(-n / 2)
    f32          gainSub[256];     // 2^(-2n)
    // IMDCT with window folded in: long blocks by block type (0 normal, 1 start, 3 stop; 2 is
    // unused), 18 inputs × 36 outputs (padded to 40); short blocks 6 inputs × 12 outputs.
    alignas(32) f32 imdctLong[4][18][40];
    alignas(32) f32 imdctShort[6][12];
    // Matrixing: for each of the 32 inputs its weights in the 32 values of the DCT.
    alignas(32) f32 matrix[32][32];
    // The synthesis window (the standard's 512 taps) × 32,768 in 16 rows of 32: row r holds the
    // taps that weigh the synthesis state r slots back.
    alignas(32) f32 synthWindow[16][32];
    f32 aliasCs[8], aliasCa[8];
    f32 isRatio1[16][2];     // MPEG-1 intensity (left, right) by position
    f32 isRatio2[2][32][2];  // MPEG-2 intensity by the compression's lowest bit and position
};
extern Mp3Tables g_mp3;

void Mp3TablesBuild();
void Mp3TablesFree();
