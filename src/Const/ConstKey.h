// Input keys: the display names of physical keys and control keys, and the default bindings.
//
//   CONST_KEY_PHYSICAL          physical key codes 0..116 (CONST_KEY_NONE, 116, is no key)
//   CONST_KEY_FIRST..TERM       control keys 128..297: named actions
//   ConstKeyGetName             a key's coded display name
//   ConstKeyGetInfoName         a control key's coded description
//   ConstKeyIsCode              whether a code names a physical or a control key
//   ConstDefaultKeysGet         the default binding of each physical key
//
// A physical key that prints a character is named by that character (OsInputGetKeyChar), except
// the keypad; numbered keys get their number as argument 1, the hero-skill families also their
// family as argument 2.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_KEY_PHYSICAL = 117;
constexpr u32 CONST_KEY_NONE = 116;
constexpr u32 CONST_KEY_FIRST = 128;
constexpr u32 CONST_KEY_TERM = 298;
constexpr u32 CONST_KEY_INFOS = CONST_KEY_TERM - CONST_KEY_FIRST;  // 170

constexpr u32 CONST_KEY_ACTION_CANCEL = 175;
constexpr u32 CONST_KEY_COMMAND_HENCHMEN = 214;
constexpr u32 CONST_KEY_COMMAND_HERO1 = 215;
constexpr u32 CONST_KEY_COMMAND_HERO2 = 216;
constexpr u32 CONST_KEY_COMMAND_HERO3 = 217;
constexpr u32 CONST_KEY_COMMAND_PARTY_CANCEL = 219;
constexpr u32 CONST_KEY_COMMAND_HERO4 = 258;
constexpr u32 CONST_KEY_COMMAND_HERO7 = 261;

struct ConstKeyInfo {
    u32 nameId;
    u32 infoId;
};

// Asserts "key - CONST_KEY_FIRST < arrsize(s_keyInfo)" for a code that is neither physical nor a
// control key: callers with outside codes check ConstKeyIsCode first.
const char16_t* ConstKeyGetName(u32 key);
// Asserts "key >= CONST_KEY_FIRST" and "key < CONST_KEY_TERM".
const char16_t* ConstKeyGetInfoName(u32 key);
u32             ConstKeyIsCode(u32 key);
// CONST_KEY_PHYSICAL words: the control key a physical key triggers, its own code (it acts as
// itself) or CONST_KEY_NONE (unbound).
const u32* ConstDefaultKeysGet();

namespace constdata {
extern const ConstKeyInfo g_keyInfo[CONST_KEY_INFOS];
extern const u32          g_keyDefault[CONST_KEY_PHYSICAL];
}  // namespace constdata
