// The program's table of text ids whose strings are enciphered, handed to each event context's
// text system at start.
//
//   CONST_TXTEMB_STRINGS        text ids the table covers
//   ConstTxtEmbGetStringTable   the table: one bit a text id
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_TXTEMB_STRINGS = 100298;

// The table for TextSetEncryptedStrings. It comes with the game world's constant tables; until
// then there is no table and the result is null: no id is enciphered.
const void* ConstTxtEmbGetStringTable();
