// Tables of the compressed stream format shared by the compressor and the decompressor
// (private to src/Base/Compress).
//
//   CmpLengthCode / CMP_LENGTH_CODES   base and extra bits of the 29 length codes
//   CMP_ENTRY_CODE_ROWS                lengths of the fixed code of the code-length entries
//   CmpEntryCodeLengths                the 256 entry-code lengths expanded from those rows
//   CMP_SYMBOLS_* / CMP_BLOCK_UNIT      alphabet sizes and the unit of a block's symbol count
#pragma once

#include "Base/Os/Types.h"

#include <cstring>

// Alphabet sizes: literal/length codes of the plain and the delta method, window distances,
// delta distances; the largest of them.
constexpr u32 CMP_SYMBOLS_A_PLAIN = 285;
constexpr u32 CMP_SYMBOLS_A_DELTA = 314;
constexpr u32 CMP_SYMBOLS_B       = 32;
constexpr u32 CMP_SYMBOLS_C       = 124;
constexpr u32 CMP_MAX_SYMBOLS     = 314;
// A block's symbol count is stored in units of this many symbols.
constexpr u32 CMP_BLOCK_UNIT      = 4096;

struct CmpLengthCode {
    u16 base;
    u8  extraBits;
};

// Match length = bias + (base | extra); code 28 stands for the single value 255.
constexpr CmpLengthCode CMP_LENGTH_CODES[29] = {
    {0, 0},   {1, 0},   {2, 0},   {3, 0},   {4, 0},   {5, 0},   {6, 0},   {7, 0},   {8, 1},   {10, 1},
    {12, 1},  {14, 1},  {16, 2},  {20, 2},  {24, 2},  {28, 2},  {32, 3},  {40, 3},  {48, 3},  {56, 3},
    {64, 4},  {80, 4},  {96, 4},  {112, 4}, {128, 5}, {160, 5}, {192, 5}, {224, 5}, {255, 0},
};

// Each row: code length, then its entry values (count in CMP_ENTRY_CODE_ROW_COUNTS); the 160
// values not listed have 16 bits.
constexpr u8 CMP_ENTRY_CODE_ROWS[][17] = {
    {3, 8, 9, 10},
    {4, 0, 7, 11, 12},
    {5, 6, 41, 42, 224},
    {6, 4, 5, 32, 40, 43, 44, 64, 74},
    {7, 3, 13, 37, 38, 39, 72, 73},
    {8, 36, 71, 75, 76, 105, 106},
    {9, 35, 70, 96, 99, 103, 104, 136, 137, 160, 232},
    {10, 1, 2, 45, 67, 68, 69, 101, 102, 128, 135, 138, 168, 169, 192, 201, 233},
    {11, 14, 77, 100, 107, 108, 132, 133, 139, 164, 165, 170, 200, 229},
    {12, 131, 134, 166, 167, 199, 202, 231},
    {13, 34, 46, 140, 196, 228, 230},
    {14, 78, 109, 198, 236},
    {15, 15, 16, 17, 141, 171, 172, 204, 234},
};
constexpr u8 CMP_ENTRY_CODE_ROW_COUNTS[] = {3, 4, 4, 8, 7, 6, 10, 16, 13, 7, 6, 4, 8};

// Fills lengths[256] with the code length of every entry value.
inline void CmpEntryCodeLengths(u8* lengths) {
    std::memset(lengths, 16, 256);
    for (u32 row = 0; row < ARRAY_COUNT(CMP_ENTRY_CODE_ROWS); ++row)
        for (u32 i = 0; i < CMP_ENTRY_CODE_ROW_COUNTS[row]; ++i)
            lengths[CMP_ENTRY_CODE_ROWS[row][1 + i]] = CMP_ENTRY_CODE_ROWS[row][0];
}
