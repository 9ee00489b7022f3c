/*
 * Builds coded display names for keys. A physical key that prints a visible character is named by
 * it; other physical keys, and all control keys, go through a text id. Both routes by id end in
 * Encode, which adds the number and family that a shared text needs.
 */
#include "Const/ConstKey.h"
#include "Const/ConstTest.h"

#include "Base/Os/Err.h"
#include "Base/Os/OsInput.h"
#include "Engine/Text/Text.h"

namespace {

constexpr u32 TEXT_KEY_CHARACTER = 8;  // a key named by its character (literal argument 7)
constexpr u32 TEXT_KEY_EMPTY = 1;
constexpr u32 TEXT_KEY_DIGIT = 4;

const ConstKeyInfo* s_keyInfo = constdata::g_keyInfo;

// Physical key names: 1521..1591 in code order, the numbered families sharing one text.
u32 PhysicalNameId(u32 key) {
    if (key < 32)
        return 1521 + key;
    if (key <= 43)
        return 1553;
    if (key <= 47)
        return TEXT_KEY_EMPTY;
    if (key <= 57)
        return TEXT_KEY_DIGIT;
    if (key <= 64)
        return TEXT_KEY_EMPTY;
    // From here each key has its own text again, so key 70 gives 1559.
    if (key <= 94)
        return 1554 + (key - 65);
    if (key <= 104)
        return 1584;
    if (key <= 106)
        return 1585 + (key - 105);
    if (key <= 111)
        return 1587;
    if (key <= 115)
        return 1588 + (key - 112);
    return TEXT_KEY_EMPTY;
}

// The number a numbered key shows; 0 when the key is not numbered.
struct Numbered {
    u32 number;
    u32 family;  // 0 = no family argument
};
// Physical and control codes do not overlap, so one table serves both. On false, out is left
// unwritten.
bool Number(u32 key, Numbered* out) {
    struct Range {
        u32 first, last, base, family;
    };
    // The base is subtracted from the key, so it is usually one below the first code. Two ranges
    // differ: 95..104 counts from 0, and 198..201 counts from 9. Key 240 gives number 4 of family
    // 2.
    static const Range s_ranges[] = {
        {32, 43, 31, 0},    {95, 104, 95, 0},   {107, 111, 106, 0}, {129, 132, 128, 0}, {150, 157, 149, 0},
        {164, 171, 163, 0}, {180, 181, 179, 0}, {198, 201, 189, 0}, {229, 236, 228, 1}, {237, 244, 236, 2},
        {245, 252, 244, 3}, {262, 269, 261, 4}, {270, 277, 269, 5}, {278, 285, 277, 6}, {286, 293, 285, 7},
    };
    for (const Range& range : s_ranges)
        if (key >= range.first && key <= range.last) {
            *out = {key - range.base, range.family};
            return true;
        }
    return false;
}

const char16_t* Encode(u32 textId, u32 key) {
    Numbered numbered;
    if (!Number(key, &numbered))
        return TextEncodeId(textId);
    if (numbered.family)
        return TextEncodeIdParams(textId, {{TEXT_PARAM_VALUE_1, numbered.number}, {TEXT_PARAM_VALUE_1 + 1, numbered.family}});
    return TextEncodeIdParams(textId, {{TEXT_PARAM_VALUE_1, numbered.number}});
}

const ConstKeyInfo& Info(u32 key) {
    // The unsigned subtraction lets one comparison check both ends: a key below 128 wraps to a
    // huge value and fails.
    ASSERT_MSG(key - CONST_KEY_FIRST < CONST_KEY_INFOS, "key - CONST_KEY_FIRST < arrsize(s_keyInfo)");
    return s_keyInfo[key - CONST_KEY_FIRST];
}

}  // namespace

const char16_t* ConstKeyGetName(u32 key) {
    if (key < CONST_KEY_PHYSICAL) {
        // Codes 91 to 106 skip the character lookup; otherwise a keypad digit would get the same
        // name as the digit in the main row.
        if (key < 91 || key > 106) {
            const u32 c = OsInputGetKeyChar(key);
            // Space, control characters, surrogates and values beyond Unicode have no usable glyph
            // and fall back to the text id.
            if (c > 32 && c != 127 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF)) {
                char16_t text[3] = {};
                if (c < 0x10000) {
                    text[0] = (char16_t)c;
                } else {
                    // UTF-16 needs two units above 0xFFFF: 0x1F600 becomes 0xD83D, 0xDE00. The
                    // third element stays zero as terminator.
                    text[0] = (char16_t)(0xD800 + ((c - 0x10000) >> 10));
                    text[1] = (char16_t)(0xDC00 + ((c - 0x10000) & 0x3FF));
                }
                return TextEncodeIdParams(TEXT_KEY_CHARACTER, {{TEXT_PARAM_LITERAL_1, text}});
            }
        }
        return Encode(PhysicalNameId(key), key);
    }
    return Encode(Info(key).nameId, key);
}

const char16_t* ConstKeyGetInfoName(u32 key) {
    ASSERT(key >= CONST_KEY_FIRST);
    ASSERT(key < CONST_KEY_TERM);
    return Encode(Info(key).infoId, key);
}

u32 ConstKeyIsCode(u32 key) {
    // Codes 117 to 127 lie between the two groups and are rejected; CONST_KEY_NONE, 116, is
    // accepted as physical.
    return key < CONST_KEY_PHYSICAL || (key >= CONST_KEY_FIRST && key < CONST_KEY_TERM);
}

const u32* ConstDefaultKeysGet() {
    return constdata::g_keyDefault;
}

void ConstKeySetInfoForTest(const ConstKeyInfo* rows) {
    // Only the pointer is kept, so the rows must outlive their use and number CONST_KEY_INFOS.
    s_keyInfo = rows ? rows : constdata::g_keyInfo;
}
