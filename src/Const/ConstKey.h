// Key table: the default key map and the display names of keys and input actions.
//
//   CONST_KEY_*            code ranges: OS keys 0..116, input actions 128..297
//   ConstKeyGetDefaultMap  the default key map, one frame key code per OS key index
//   ConstKeyGetName        the coded display name of a code, null when the code names nothing
//
// The key table's data is not built yet: the default map leaves every key unbound
// (CONST_KEY_UNBOUND) and every valid code has an empty name.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_KEY_OS_KEYS      = 117;  // OS key codes 0..116
constexpr u32 CONST_KEY_ACTION_FIRST = 128;  // input actions 128..297
constexpr u32 CONST_KEY_ACTION_LAST  = 297;
constexpr u32 CONST_KEY_UNBOUND      = 0;

const u32*      ConstKeyGetDefaultMap();       // CONST_KEY_OS_KEYS codes
const char16_t* ConstKeyGetName(u32 keyCode);  // null for a code outside both ranges
