// The program's table of text ids whose strings are enciphered, handed to each event context's
// text system at start.
//
//   CONST_TXTEMB_STRINGS        text ids the table covers
//   ConstTxtEmbGetStringTable   the table: one bit a text id (ConstTextGetEncipheredIds)
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_TXTEMB_STRINGS = 100298;

// The bit set for TextSetEncryptedStrings; never null.
const void* ConstTxtEmbGetStringTable();
