// Precision and alpha tables: channel widening and narrowing between 4, 5, 6 and 8 bits, and
// 4-bit alpha blending, as constant look-up tables read by every converter and packer.
//
//   EQ_UP, EQ_DN              the widening and narrowing rules the tables hold
//   IMG_PREC_*                first entry of each segment of g_imgPrecTable
//   g_imgPrecTable            1104 entries: g_imgPrecTable[IMG_PREC_UP_8_5 + a] = EQ_UP(8, 5, a)
//   g_alphaBlendTable         [alpha 0..15][value 0..255]; rows a and 15 - a sum to the value
//   g_alphaExpandTable        [alpha 0..15] = 0x11000000 * alpha (4-bit alpha as a top byte)
//   ImgPrecCheck, ImgAlphaCheck   verify every entry; run once during static initialisation
//
// The tables are built at compile time; the checks end the program through the assertion
// routine at start-up if an entry breaks its rule.
#pragma once

#include "Base/Os/Types.h"

// The m-bit value a widened to n bits by bit replication (n > m, 2m >= n).
constexpr u32 EQ_UP(u32 n, u32 m, u32 a) { return (a << (n - m)) | (a >> (2 * m - n)); }
// The m-bit value a narrowed to n bits (n < m); EQ_DN(m, n, EQ_UP(n, m, a)) == a.
constexpr u32 EQ_DN(u32 n, u32 m, u32 a) { return (a - (a >> n) + (1u << (m - n - 1))) >> (m - n); }

// Segment starts of g_imgPrecTable; the name reads UP/DN, then the result width, then the input width.
constexpr u32 IMG_PREC_UP_5_4 = 0;     // 16 entries
constexpr u32 IMG_PREC_UP_6_4 = 16;    // 16 entries
constexpr u32 IMG_PREC_UP_8_4 = 32;    // 16 entries
constexpr u32 IMG_PREC_DN_4_5 = 48;    // 32 entries
constexpr u32 IMG_PREC_UP_6_5 = 80;    // 32 entries
constexpr u32 IMG_PREC_UP_8_5 = 112;   // 32 entries
constexpr u32 IMG_PREC_DN_4_6 = 144;   // 64 entries
constexpr u32 IMG_PREC_DN_5_6 = 208;   // 64 entries
constexpr u32 IMG_PREC_UP_8_6 = 272;   // 64 entries
constexpr u32 IMG_PREC_DN_4_8 = 336;   // 256 entries
constexpr u32 IMG_PREC_DN_5_8 = 592;   // 256 entries
constexpr u32 IMG_PREC_DN_6_8 = 848;   // 256 entries
constexpr u32 IMG_PREC_TABLE_ENTRIES = 1104;

constexpr u32 IMG_ALPHA_LEVELS = 16;   // rows of g_alphaBlendTable and entries of g_alphaExpandTable

extern const u32 g_imgPrecTable[IMG_PREC_TABLE_ENTRIES];
extern const u32 g_alphaBlendTable[IMG_ALPHA_LEVELS][256];
extern const u32 g_alphaExpandTable[IMG_ALPHA_LEVELS];

void ImgPrecCheck();   // asserts every g_imgPrecTable entry against EQ_UP / EQ_DN
void ImgAlphaCheck();  // asserts every g_alphaBlendTable and g_alphaExpandTable entry
