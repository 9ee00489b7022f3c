// The program's embedded string table: the localised strings compiled into the program, handed
// to each event context's text system at start.
//
//   CONST_TXTEMB_STRINGS        entries of the table
//   ConstTxtEmbGetStringTable   the table
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_TXTEMB_STRINGS = 100298;

// The table for TextSetEmbeddedStrings. The game's string data comes with the game world's
// constant tables; until then there is no table and the result is null.
const void* ConstTxtEmbGetStringTable();
