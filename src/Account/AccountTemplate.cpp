/*
 * Turns skill and equipment records into code text and back, through a byte array of packed bits.
 * Encoding runs a record through its writer, flushes, then maps the bytes to characters; decoding
 * packs the characters into bytes, reads the header, then the body. Each body carries the widths
 * of its own variable fields, so a reader must take the fields in exactly the order the matching
 * writer put them. Writers assert on bad fields, while readers note them and go on, and the text
 * and file entry points zero the record when a reader refuses it.
 */
#include "Account/AccountTemplate.h"

#include "Const/ConstAttrib.h"
#include "Const/ConstItemPvp.h"
#include "Const/ConstSkill.h"

#include <cstring>

// Ties this module's sizes to the constant tables. The range checks against CHAR_ATTRIBS and
// SKILLS guard table lookups, and the equipment writer bounds unlockId by ITEM_UPGRADE_SLOTS while
// the array is sized by ACCOUNT_TEMPLATE_UNLOCKS, so a mismatch would let an index run out of
// range.
static_assert(CHAR_ATTRIBS == CONST_ATTRIBS && SKILLS == CONST_SKILLS && ACCOUNT_TEMPLATE_UNLOCKS == ITEM_UPGRADE_SLOTS);

namespace {

// A character's position is its 6-bit value; AlphabetIndex computes the same mapping by ranges, so
// the two must change together.
constexpr char s_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The tags fill the first 4 bits and version 0 follows, so the first character shows the kind: 14
// gives 'O' for skills, 15 gives 'P' for equipment.
constexpr u32  TAG_SKILL = 14;
constexpr u32  TAG_EQUIP = 15;
constexpr u32  UNTAGGED_EQUIP = 1;  // the either-kind reader's equipment tag without version
constexpr u32  BYTE_CHUNK = 256;

// Index of the highest set bit; value must not be 0.
u32 HighBit(u32 value) {
    // __builtin_clz is undefined for 0, which is why the callers below start their maximum at 1 or
    // replace 0 by 1.
    return 31u - (u32)__builtin_clz(value);
}

// Returns -1 for a character outside the alphabet, which the callers take as the end of the code.
i32 AlphabetIndex(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    return -1;
}

// Reads the fields AccountTemplateWriteEquip writes after the version. A bad value only clears
// valid and reading goes on, so the record may hold out-of-range values when the result is false.
bool ReadEquipBody(CBitReader& reader, AccountTemplateDataEquip* data) {
    const u32 itemBits = reader.Read(4);
    const u32 unlockBits = reader.Read(4);
    bool valid = true;
    // Three bits give at most 7, the size of the item array, so the loop needs no further bound.
    data->itemCount = reader.Read(3);
    for (u32 index = 0; index < data->itemCount; ++index) {
        AccountTemplateEquipItem& item = data->item[index];
        item.equipSlot = reader.Read(3);
        item.pvpItemIndex = reader.Read(itemBits);
        // Two bits give at most 3, so unlockId cannot be overrun even in an item already found
        // invalid.
        item.unlockCount = reader.Read(2);
        item.dyeId = reader.Read(4);
        if (item.pvpItemIndex >= ITEM_PVP_ITEM_COUNT || item.unlockCount > ACCOUNT_TEMPLATE_UNLOCKS || item.dyeId > 13 ||
            item.dyeId == 1)
            valid = false;
        for (u32 unlock = 0; unlock < item.unlockCount; ++unlock) {
            item.unlockId[unlock] = reader.Read(unlockBits);
            if (item.unlockId[unlock] >= ITEM_PVP_UNLOCK_COUNT)
                valid = false;
        }
    }
    // The reader's error flag is looked at once, after the last field, and covers all the reads
    // before it.
    return valid && !reader.m_error;
}

// The range check must come before the table lookup. A skill of profession 0 fits any build;
// others must belong to one of the two professions.
bool SkillFits(u32 skillId, u32 profPrimary, u32 profSecondary) {
    if (skillId >= SKILLS)
        return false;
    const SkillData* row = ConstSkillGetData(skillId);
    return row->availability == 1 &&
           (row->profession == 0 || row->profession == profPrimary || row->profession == profSecondary);
}

bool ReadSkillBody(CBitReader& reader, AccountTemplateDataSkill* data) {
    // The 2-bit code selects a width of 4, 6, 8 or 10 bits for both professions.
    const u32 profBits = 2 * reader.Read(2) + 4;
    data->profPrimary = reader.Read(profBits);
    data->profSecondary = reader.Read(profBits);
    data->attribCount = reader.Read(4);
    const u32 attribBits = reader.Read(4) + 4;
    bool valid = data->profPrimary != 0 && data->profPrimary < CHAR_PROFESSIONS &&
                 data->profSecondary < CHAR_PROFESSIONS && data->attribCount < ACCOUNT_TEMPLATE_ATTRIBS;
    // attribCount comes from 4 bits and can be 12 to 15. Such a code is already invalid, but the
    // loop still runs, so the clamp keeps its writes inside the arrays.
    const u32 pairs = data->attribCount < ACCOUNT_TEMPLATE_ATTRIBS ? data->attribCount : ACCOUNT_TEMPLATE_ATTRIBS;
    for (u32 index = 0; index < pairs; ++index) {
        const u32 attrib = reader.Read(attribBits);
        const u32 rank = reader.Read(4);
        data->attrib[index] = attrib;
        data->attribValue[index] = rank;
        if (rank > 12 || attrib >= CHAR_ATTRIBS) {
            valid = false;
            // Skips the profession lookup, which must not be given an attribute beyond the table.
            continue;
        }
        const u32 profession = ConstAttribGetProfession(attrib);
        // An attribute must belong to one of the build's professions, and a primary attribute only
        // to the first: the secondary profession's primary attribute makes the code invalid.
        if (profession == CONST_ATTRIB_PROFESSION_NONE ||
            (profession != data->profPrimary && profession != data->profSecondary) ||
            (ConstAttribIsPrimary(attrib) && profession != data->profPrimary))
            valid = false;
    }
    const u32 skillBits = reader.Read(4) + 8;
    for (u32 index = 0; index < ACCOUNT_TEMPLATE_SKILLS; ++index) {
        data->skill[index] = reader.Read(skillBits);
        // 0 is an empty slot and is accepted without a lookup.
        if (data->skill[index] && !SkillFits(data->skill[index], data->profPrimary, data->profSecondary))
            valid = false;
    }
    return valid && !reader.m_error;
}

// The tag and, for a tagged code, its version. Returns false for a tagged code of another version.
bool ReadHeader(CBitReader& reader, u32* tag) {
    *tag = reader.Read(4);
    // Only tagged codes have a version field. For other tags nothing more is consumed, so the body
    // starts right after the first 4 bits.
    if (*tag == TAG_SKILL || *tag == TAG_EQUIP)
        return reader.Read(4) == 0;
    return true;
}

void CodeFromWriter(TArray<u8>& bits, TArray<char16_t>* code) {
    AccountTemplateBitsToText(bits, code);
}

}  // namespace

void AccountTemplateTextToBits(const char16_t* text, TArray<u8>* bits) {
    ASSERT(text);
    ASSERT(bits);
    bits->SetCount(0);
    bits->SetChunk(BYTE_CHUNK);
    CBitWriter writer;
    writer.Init(bits);
    for (; *text; ++text) {
        const i32 index = AlphabetIndex(*text);
        if (index < 0)
            break;
        writer.Write(6, (u32)index);
    }
    writer.Flush();
}

void AccountTemplateBitsToText(const TArray<u8>& bits, TArray<char16_t>* text) {
    ASSERT(text);
    const u32 totalBits = 8 * bits.Count();
    // Rounds up so that leftover bits get a character: 2 bytes are 16 bits, giving (16 + 5) / 6 =
    // 3 characters, whose last 2 bits lie past the end and stay 0.
    const u32 chars = (totalBits + 5) / 6;
    text->SetCount(chars + 1);
    const u8* bytes = bits.Ptr();
    for (u32 index = 0; index < chars; ++index) {
        u32 value = 0;
        for (u32 bit = 0; bit < 6; ++bit) {
            const u32 at = 6 * index + bit;
            if (at < totalBits && (bytes[at / 8] >> (at % 8)) & 1)
                value |= 1u << bit;
        }
        (*text)[index] = (char16_t)s_alphabet[value];
    }
    (*text)[chars] = 0;
}

void AccountTemplateWriteEquip(CBitWriter& writer, const AccountTemplateDataEquip& data) {
    // Widths follow from the table sizes, not from the record, and are wide enough for any valid
    // index: a table of 100 rows would give HighBit(101) + 1 = 7 bits. The reader takes them from
    // the stream, so codes written with other table sizes can still be parsed.
    const u32 bitCountPvpItemIndex = HighBit(ITEM_PVP_ITEM_COUNT + 1) + 1;
    const u32 bitCountUnlockId = HighBit(ITEM_PVP_UNLOCK_COUNT + 1) + 1;
    // Both widths are themselves stored in 4-bit fields.
    ASSERT(bitCountPvpItemIndex < 16);
    ASSERT(bitCountUnlockId < 16);
    ASSERT(data.itemCount <= ACCOUNT_TEMPLATE_ITEMS);
    writer.Write(4, TAG_EQUIP);
    writer.Write(4, 0);
    writer.Write(4, bitCountPvpItemIndex);
    writer.Write(4, bitCountUnlockId);
    writer.Write(3, data.itemCount);
    for (u32 index = 0; index < data.itemCount; ++index) {
        const AccountTemplateEquipItem& item = data.item[index];
        ASSERT(item.equipSlot < 8);
        ASSERT(item.pvpItemIndex < ITEM_PVP_ITEM_COUNT);
        ASSERT(item.unlockCount <= ITEM_UPGRADE_SLOTS);
        ASSERT(item.dyeId <= 13 && item.dyeId != 1);
        writer.Write(3, item.equipSlot);
        writer.Write(bitCountPvpItemIndex, item.pvpItemIndex);
        writer.Write(2, item.unlockCount);
        writer.Write(4, item.dyeId);
        for (u32 unlock = 0; unlock < item.unlockCount; ++unlock) {
            ASSERT(item.unlockId[unlock] < ITEM_PVP_UNLOCK_COUNT);
            writer.Write(bitCountUnlockId, item.unlockId[unlock]);
        }
    }
}

// Checks ranges only; whether attributes and skills suit the professions is judged in
// ReadSkillBody. Each group's width is derived from its largest value, so the maximum must be
// found before the first entry is written.
void AccountTemplateWriteSkill(CBitWriter& writer, const AccountTemplateDataSkill& data) {
    ASSERT_MSG(data.profPrimary < CHAR_PROFESSIONS, "data.profPrimary < CHAR_PROFESSIONS");
    ASSERT_MSG(data.profSecondary < CHAR_PROFESSIONS, "data.profSecondary < CHAR_PROFESSIONS");
    ASSERT_MSG(data.attribCount < ACCOUNT_TEMPLATE_ATTRIBS, "data.attribCount < arrsize(data.attrib)");
    writer.Write(4, TAG_SKILL);
    writer.Write(4, 0);

    u32 larger = data.profPrimary > data.profSecondary ? data.profPrimary : data.profSecondary;
    if (!larger)
        larger = 1;
    const u32 profHigh = HighBit(larger);
    // Picks the smallest code whose width, 2 * code + 4, holds the larger profession. Professions
    // stop at 10, whose highest bit is 3, so the code is 0 and the width 4; a value of 16 would
    // need code 1 and 6 bits.
    const u32 bitCountEncoding = profHigh + 1 < 5 ? 0 : (profHigh - 2) / 2;
    ASSERT(bitCountEncoding < 4);
    writer.Write(2, bitCountEncoding);
    writer.Write(2 * bitCountEncoding + 4, data.profPrimary);
    writer.Write(2 * bitCountEncoding + 4, data.profSecondary);

    writer.Write(4, data.attribCount);
    u32 largestAttrib = 1;
    for (u32 index = 0; index < data.attribCount; ++index) {
        ASSERT_MSG(data.attrib[index] < CHAR_ATTRIBS, "data.attrib[index] < CHAR_ATTRIBS");
        ASSERT_MSG(data.attribValue[index] <= 12, "data.attribValue[index] <= 12");
        if (data.attrib[index] > largestAttrib)
            largestAttrib = data.attrib[index];
    }
    const u32 attribHigh = HighBit(largestAttrib);
    // The code is the number of bits beyond 4. Attribute 50 has highest bit 5, so the code is 2
    // and each attribute takes 6 bits; up to 15 the code is 0.
    const u32 attribCode = attribHigh >= 4 ? attribHigh - 3 : 0;
    ASSERT(attribCode < 16);
    writer.Write(4, attribCode);
    for (u32 index = 0; index < data.attribCount; ++index) {
        writer.Write(attribCode + 4, data.attrib[index]);
        writer.Write(4, data.attribValue[index]);
    }

    u32 largestSkill = 1;
    for (u32 index = 0; index < ACCOUNT_TEMPLATE_SKILLS; ++index) {
        ASSERT_MSG(data.skill[index] < SKILLS, "data.skill[index] < SKILLS");
        if (data.skill[index] > largestSkill)
            largestSkill = data.skill[index];
    }
    const u32 skillHigh = HighBit(largestSkill);
    // Same scheme with a base of 8 bits: skill 3435 has highest bit 11, giving code 4 and 12 bits
    // for each of the eight slots, empty ones included.
    const u32 skillCode = skillHigh >= 8 ? skillHigh - 7 : 0;
    ASSERT(skillCode < 16);
    writer.Write(4, skillCode);
    for (u32 index = 0; index < ACCOUNT_TEMPLATE_SKILLS; ++index)
        writer.Write(skillCode + 8, data.skill[index]);
}

u32 AccountTemplateRead(CBitReader& reader, AccountTemplateDataSkill* skillData, AccountTemplateDataEquip* equipData) {
    ASSERT(skillData);
    ASSERT(equipData);
    u32 tag;
    if (!ReadHeader(reader, &tag))
        return ACCOUNT_TEMPLATE_TYPES;
    // With no kind given by the caller, an untagged code counts as equipment only if its first 4
    // bits are 1; other untagged values are read as skills. Only the record of the chosen kind is
    // written.
    if (tag == TAG_EQUIP || tag == UNTAGGED_EQUIP)
        return ReadEquipBody(reader, equipData) ? ACCOUNT_TEMPLATE_TYPE_EQUIP : ACCOUNT_TEMPLATE_TYPES;
    return ReadSkillBody(reader, skillData) ? ACCOUNT_TEMPLATE_TYPE_SKILL : ACCOUNT_TEMPLATE_TYPES;
}

bool AccountTemplateReadEquip(CBitReader& reader, AccountTemplateDataEquip* equipData) {
    ASSERT(equipData);
    u32 tag;
    // The caller has named the kind, so any first value except the skill tag is accepted here,
    // unlike in AccountTemplateRead, which wants 1 for untagged equipment.
    if (!ReadHeader(reader, &tag) || tag == TAG_SKILL)
        return false;
    return ReadEquipBody(reader, equipData);
}

bool AccountTemplateReadSkill(CBitReader& reader, AccountTemplateDataSkill* skillData) {
    ASSERT(skillData);
    u32 tag;
    if (!ReadHeader(reader, &tag) || tag == TAG_EQUIP)
        return false;
    return ReadSkillBody(reader, skillData);
}

void AccountTemplateEquipEncode(const AccountTemplateDataEquip& data, TArray<char16_t>* code) {
    ASSERT_MSG(code, "code");
    TArray<u8> bits(BYTE_CHUNK);
    CBitWriter writer;
    writer.Init(&bits);
    AccountTemplateWriteEquip(writer, data);
    // The writers leave flushing to the caller; it has to happen before the bytes are turned into
    // text, or the last bits could be missing.
    writer.Flush();
    CodeFromWriter(bits, code);
}

void AccountTemplateSkillEncode(const AccountTemplateDataSkill& data, TArray<char16_t>* code) {
    ASSERT_MSG(code, "code");
    TArray<u8> bits(BYTE_CHUNK);
    CBitWriter writer;
    writer.Init(&bits);
    AccountTemplateWriteSkill(writer, data);
    writer.Flush();
    CodeFromWriter(bits, code);
}

namespace {

// A code's text read as a record of its kind; a code that breaks the record's rules leaves it
// zeroed with the code error.
template <class Data>
bool DecodeText(const char16_t* code, Data* data, u32* error, bool (*read)(CBitReader&, Data*)) {
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    TArray<u8> bits(BYTE_CHUNK);
    AccountTemplateTextToBits(code, &bits);
    CBitReader reader;
    reader.Init(bits);
    if (read(reader, data))
        return true;
    // Wipes what the reader stored before it refused the code. The error set next has the value 0,
    // so callers must compare with ACCOUNT_TEMPLATE_ERROR_NONE, which is 3, and not test for
    // nonzero.
    std::memset(data, 0, sizeof(*data));
    *error = ACCOUNT_TEMPLATE_ERROR_CODE;
    return false;
}

}  // namespace

bool AccountTemplateEquipDecode(const char16_t* code, AccountTemplateDataEquip* equipData, u32* error) {
    ASSERT_MSG(code, "code");
    ASSERT_MSG(equipData, "equipData");
    ASSERT_MSG(error, "error");
    return DecodeText(code, equipData, error, AccountTemplateReadEquip);
}

bool AccountTemplateSkillDecode(const char16_t* code, AccountTemplateDataSkill* skillData, u32* error) {
    ASSERT_MSG(code, "code");
    ASSERT_MSG(skillData, "skillData");
    ASSERT_MSG(error, "error");
    return DecodeText(code, skillData, error, AccountTemplateReadSkill);
}

u32 AccountTemplateSkillUsesSecondary(const AccountTemplateDataSkill& data) {
    // Besides saving work, this keeps skills of profession 0 from matching an unset secondary
    // below.
    if (data.profSecondary == CHAR_PROFESSION_NONE)
        return 0;
    // The record may not have passed a reader, so the count is clamped and out-of-range attributes
    // and skills are skipped before the table lookups.
    const u32 pairs = data.attribCount < ACCOUNT_TEMPLATE_ATTRIBS ? data.attribCount : ACCOUNT_TEMPLATE_ATTRIBS;
    for (u32 index = pairs; index-- > 0;) {
        if (data.attrib[index] >= CHAR_ATTRIBS)
            continue;
        if (ConstAttribGetProfession(data.attrib[index]) == data.profSecondary)
            return 1;
    }
    for (u32 index = ACCOUNT_TEMPLATE_SKILLS; index-- > 0;) {
        if (data.skill[index] >= SKILLS)
            continue;
        if (ConstSkillGetData(data.skill[index])->profession == data.profSecondary)
            return 1;
    }
    return 0;
}

// Changes profSecondary alone; attributes and skills stay as they are, since none in use belongs
// to the dropped profession.
void AccountTemplateSkillClearUnusedSecondary(AccountTemplateDataSkill* data) {
    ASSERT_MSG(data, "data");
    if (!AccountTemplateSkillUsesSecondary(*data))
        data->profSecondary = CHAR_PROFESSION_NONE;
}

// Packs bytes as AccountTemplateTextToBits packs characters, but is bounded by byteCount, so the
// content needs no terminator; a zero byte ends the code too. Only the record matching type must
// be non-null, and the other is left untouched.
bool AccountTemplateReadFileText(const u8* bytes, u32 byteCount, u32 type, AccountTemplateDataSkill* skillData,
                                 AccountTemplateDataEquip* equipData) {
    ASSERT(bytes || !byteCount);
    ASSERT(type < ACCOUNT_TEMPLATE_TYPES);
    TArray<u8> bits(BYTE_CHUNK);
    CBitWriter writer;
    writer.Init(&bits);
    for (u32 at = 0; at < byteCount; ++at) {
        const i32 index = AlphabetIndex((char16_t)bytes[at]);
        if (index < 0)
            break;
        writer.Write(6, (u32)index);
    }
    writer.Flush();
    CBitReader reader;
    reader.Init(bits);
    if (type == ACCOUNT_TEMPLATE_TYPE_SKILL) {
        ASSERT(skillData);
        if (AccountTemplateReadSkill(reader, skillData))
            return true;
        std::memset(skillData, 0, sizeof(*skillData));
        return false;
    }
    // type was asserted to be below ACCOUNT_TEMPLATE_TYPES, so equipment is the one kind left.
    ASSERT(equipData);
    if (AccountTemplateReadEquip(reader, equipData))
        return true;
    std::memset(equipData, 0, sizeof(*equipData));
    return false;
}
