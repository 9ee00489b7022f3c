// Build templates and their text code: a skill set or a set of PvP equipment as a short text that
// players keep in files and paste into chat.
//
//   AccountTemplateDataSkill, AccountTemplateDataEquip   the two template records
//   AccountTemplateSkillEncode, AccountTemplateEquipEncode   record -> code text
//   AccountTemplateSkillDecode, AccountTemplateEquipDecode   code text -> record; never assert on the text
//   AccountTemplateRead, AccountTemplateReadSkill, AccountTemplateReadEquip   readers of the bits
//   AccountTemplateWriteSkill, AccountTemplateWriteEquip     writers of the bits
//   AccountTemplateTextToBits, AccountTemplateBitsToText     the 6-bit text packing
//   AccountTemplateSkillUsesSecondary, AccountTemplateSkillClearUnusedSecondary
//
// A code is a bit stream (least significant bit first) written as characters of the Base64
// alphabet, six bits each, the first character carrying the first six bits. Encoders take our own
// records and assert on fields out of range; decoders judge outside text and report an invalid
// code instead. Pure: reads only the constant attribute and skill tables.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitStream.h"

constexpr u32 CHAR_PROFESSIONS = 11;  // 0 = none, 1..10
constexpr u32 CHAR_PROFESSION_NONE = 0;
constexpr u32 CHAR_ATTRIBS = 51;
constexpr u32 SKILLS = 3436;

constexpr u32 ACCOUNT_TEMPLATE_TYPE_SKILL = 0;
constexpr u32 ACCOUNT_TEMPLATE_TYPE_EQUIP = 1;
constexpr u32 ACCOUNT_TEMPLATE_TYPES = 2;  // also: an invalid code

constexpr u32 ACCOUNT_TEMPLATE_ERROR_CODE = 0;  // the code is invalid
constexpr u32 ACCOUNT_TEMPLATE_ERROR_NAME = 1;  // the template name is invalid
constexpr u32 ACCOUNT_TEMPLATE_ERROR_FILE = 2;  // the template file could not be written, read or deleted
constexpr u32 ACCOUNT_TEMPLATE_ERROR_NONE = 3;

constexpr u32 ACCOUNT_TEMPLATE_ATTRIBS = 12;
constexpr u32 ACCOUNT_TEMPLATE_SKILLS = 8;
constexpr u32 ACCOUNT_TEMPLATE_ITEMS = 7;
constexpr u32 ACCOUNT_TEMPLATE_UNLOCKS = 3;  // upgrades per item

struct AccountTemplateDataSkill {
    u32 profPrimary;    // 1..10
    u32 profSecondary;  // 0..10; 0 = CHAR_PROFESSION_NONE
    u32 attribCount;    // used entries of attrib and attribValue; below 12
    u32 attrib[ACCOUNT_TEMPLATE_ATTRIBS];
    u32 attribValue[ACCOUNT_TEMPLATE_ATTRIBS];  // 0..12
    u32 skill[ACCOUNT_TEMPLATE_SKILLS];         // 0 = empty
};
static_assert(sizeof(AccountTemplateDataSkill) == 35 * 4);

struct AccountTemplateEquipItem {
    u32 equipSlot;     // 0..7
    u32 pvpItemIndex;  // below ITEM_PVP_ITEM_COUNT
    u32 unlockCount;   // 0..3
    u32 unlockId[ACCOUNT_TEMPLATE_UNLOCKS];
    u32 dyeId;  // 0 or 2..13
};

struct AccountTemplateDataEquip {
    u32                      itemCount;  // 0..7
    AccountTemplateEquipItem item[ACCOUNT_TEMPLATE_ITEMS];
};
static_assert(sizeof(AccountTemplateDataEquip) == 50 * 4);

// Replaces code's content with the tagged code text and its terminator. Asserts "code" and on
// fields out of range.
void AccountTemplateEquipEncode(const AccountTemplateDataEquip& data, TArray<char16_t>* code);
void AccountTemplateSkillEncode(const AccountTemplateDataSkill& data, TArray<char16_t>* code);
// Fill the record from a code text; on an invalid code the record is cleared to zeros, *error is
// ACCOUNT_TEMPLATE_ERROR_CODE and the result false (else ACCOUNT_TEMPLATE_ERROR_NONE, true).
// Asserts "code", "equipData"/"skillData", "error" (pointers).
bool AccountTemplateEquipDecode(const char16_t* code, AccountTemplateDataEquip* equipData, u32* error);
bool AccountTemplateSkillDecode(const char16_t* code, AccountTemplateDataSkill* skillData, u32* error);

// Stream level. The readers judge the header and body and the reader's error flag; they leave a
// half-filled record behind on an invalid code.
// Either kind: ACCOUNT_TEMPLATE_TYPE_SKILL or _EQUIP with that record filled, or
// ACCOUNT_TEMPLATE_TYPES for an invalid code.
u32  AccountTemplateRead(CBitReader& reader, AccountTemplateDataSkill* skillData, AccountTemplateDataEquip* equipData);
bool AccountTemplateReadEquip(CBitReader& reader, AccountTemplateDataEquip* equipData);
bool AccountTemplateReadSkill(CBitReader& reader, AccountTemplateDataSkill* skillData);
void AccountTemplateWriteEquip(CBitWriter& writer, const AccountTemplateDataEquip& data);  // not flushed
void AccountTemplateWriteSkill(CBitWriter& writer, const AccountTemplateDataSkill& data);  // not flushed
// Characters up to the first one outside the alphabet (the terminator, "=", a space, a line break)
// become 6-bit fields; bits is replaced by the flushed bytes.
void AccountTemplateTextToBits(const char16_t* text, TArray<u8>* bits);
// Replaces text's content with the characters of the bytes and a terminator.
void AccountTemplateBitsToText(const TArray<u8>& bits, TArray<char16_t>* text);

// 1 when the secondary profession is set and an attribute in use or one of the skills belongs to it.
u32  AccountTemplateSkillUsesSecondary(const AccountTemplateDataSkill& data);
void AccountTemplateSkillClearUnusedSecondary(AccountTemplateDataSkill* data);  // asserts "data"

// A template file's content (single-byte characters, any bytes) read as a code of the given type:
// true with the record filled, false with it cleared to zeros. Bytes past the first one outside
// the alphabet are ignored, as in a pasted code.
bool AccountTemplateReadFileText(const u8* bytes, u32 byteCount, u32 type, AccountTemplateDataSkill* skillData,
                                 AccountTemplateDataEquip* equipData);
