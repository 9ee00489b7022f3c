// Private to the own texture format's reader and writer: how each DXT format splits its blocks,
// which coded passes it admits, and the terrain border rule.
#pragma once

#include "Base/Os/Err.h"
#include "Engine/Gr/Img/ImgQtex.h"

constexpr u32 QTEX_TERRAIN_BORDERS   = 0xC0000003;  // block columns/rows 0, 1, 30, 31 of every 32
constexpr u32 QTEX_TERRAIN_LEVEL_DIM = 256;

// How a DXT format splits its blocks and which coded passes it admits.
struct QtexFormat {
    u32 blockBytes;    // 8 or 16
    u32 colorOffset;   // offset of the colour half in the block; blockBytes when there is none
    bool firstHalf;    // the block starts with an 8-byte alpha (or normal/brightness) half
    u32 passes;        // QTEX_LEVEL_* pass bits the format admits
};

inline QtexFormat QtexGetFormat(u32 format) {
    switch (format) {
    case GR_FORMAT_DXT1: return {8, 0, false, QTEX_LEVEL_TRANSPARENT | QTEX_LEVEL_COLOR};
    case GR_FORMAT_DXT2:
    case GR_FORMAT_DXT3: return {16, 8, true, QTEX_LEVEL_ALPHA4 | QTEX_LEVEL_COLOR};
    case GR_FORMAT_DXT4:
    case GR_FORMAT_DXT5:
    case GR_FORMAT_DXTL: return {16, 8, true, QTEX_LEVEL_ALPHA8 | QTEX_LEVEL_COLOR};
    case GR_FORMAT_DXTA: return {8, 8, true, QTEX_LEVEL_ALPHA8};
    case GR_FORMAT_DXTN: return {16, 8, true, QTEX_LEVEL_COLOR};
    default: ErrAssert("No valid case for switch variable 'format'", __FILE__, __LINE__);
    }
}

inline bool QtexIsBorder(u32 index) { return QTEX_TERRAIN_BORDERS & (1u << (index & 31)); }

// Blocks of a terrain level that are stored: 56 of its 64 block columns in 56 of its rows.
constexpr u32 QTEX_TERRAIN_INNER_BLOCKS = 56 * 56;

// The terrain rule applies to a level of this size and format whose flag is set.
inline bool QtexTerrainLevel(u32 format, u32 width, u32 height) {
    return width == QTEX_TERRAIN_LEVEL_DIM && height == QTEX_TERRAIN_LEVEL_DIM &&
           (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3);
}

// The kind tags of the header, by kind number.
inline constexpr char QTEX_KINDS[8][4] = {
    {'D', 'X', 'T', '1'}, {'D', 'X', 'T', '2'}, {'D', 'X', 'T', '3'}, {'D', 'X', 'T', '4'},
    {'D', 'X', 'T', '5'}, {'D', 'X', 'T', 'A'}, {'D', 'X', 'T', 'L'}, {'D', 'X', 'T', 'N'},
};
