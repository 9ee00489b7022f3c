// The chat word filter: masks offensive words of a chat line in place, at one of three
// strictness levels, matching a built-in word tree against a normalised copy of the line.
//
//   FilterRec               a node of the word tree
//   ConstFilterChat         masks a line with the built-in tree
//   ConstFilterChatTable    the same over any tree (tests, tools)
//   ConstFilterNormalize    the normalised form of one character
#pragma once

#include "Base/Os/Types.h"

#include <cstddef>

constexpr u32 CONST_FILTER_LEVELS     = 3;
constexpr u32 CONST_FILTER_PATH_MAX   = 16;  // nodes of the longest word
constexpr u32 CONST_FILTER_CURSORS    = 17;

// What a node does when a match reaches it.
constexpr u8 FILTER_ACTION_NONE       = 0;  // no match ends here
constexpr u8 FILTER_ACTION_NO_SPACE   = 1;  // a match ends here when it held no space before its last character
constexpr u8 FILTER_ACTION_ALWAYS     = 2;  // a match ends here
constexpr u8 FILTER_ACTION_WORD_START = 3;  // as 1, and the match started at a word start
constexpr u8 FILTER_ACTION_WHOLE_WORD = 4;  // as 3, and a space or the end follows

struct FilterRec {
    u16 character;   // normalised character of this node
    u16 firstChild;  // index of the first child
    u16 childCount;  // children are contiguous and sorted by character
    u8  level[CONST_FILTER_LEVELS];
    u8  pad;
};
static_assert(sizeof(FilterRec) == 10);
static_assert(offsetof(FilterRec, level) == 6);

// Level 1-3; level 0 or above 3 leaves the line unchanged.
void ConstFilterChat(char16_t* text, u32 level);
// The root's children are the first rootCount records.
void ConstFilterChatTable(char16_t* text, u32 level, const FilterRec* table, u32 rootCount);
char16_t ConstFilterNormalize(char16_t ch);
