// Arbitrary text into the skill decoder, the equipment decoder and the either-kind reader. Each
// input byte is one character (a 0 byte ends the text). A code that decodes as valid encodes
// again to a code that decodes to the same record. The same bytes, as a template file's
// content, go to the file reader of both kinds, which leaves a cleared record when it refuses.
#include "Account/AccountTemplate.h"

#include "Const/ConstAttrib.h"
#include "Const/ConstTest.h"

#include "Base/Os/Err.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Attributes of every profession, some primary, so that codes with attributes can be valid.
struct AttribRows {
    ConstAttribRow rows[CONST_ATTRIBS];
    AttribRows() {
        for (u32 a = 0; a < CONST_ATTRIBS; ++a)
            rows[a] = {a == 50 ? CONST_ATTRIB_PROFESSION_NONE : a % 10 + 1, a, 0, 0, a < 10 ? 1u : 0u};
        ConstAttribSetTableForTest(rows);
    }
};

bool SameSkill(const AccountTemplateDataSkill& a, const AccountTemplateDataSkill& b) {
    if (a.profPrimary != b.profPrimary || a.profSecondary != b.profSecondary || a.attribCount != b.attribCount)
        return false;
    for (u32 i = 0; i < a.attribCount; ++i) {
        if (a.attrib[i] != b.attrib[i] || a.attribValue[i] != b.attribValue[i])
            return false;
    }
    return std::memcmp(a.skill, b.skill, sizeof(a.skill)) == 0;
}

bool SameEquip(const AccountTemplateDataEquip& a, const AccountTemplateDataEquip& b) {
    if (a.itemCount != b.itemCount)
        return false;
    for (u32 i = 0; i < a.itemCount; ++i) {
        const AccountTemplateEquipItem& x = a.item[i];
        const AccountTemplateEquipItem& y = b.item[i];
        if (x.equipSlot != y.equipSlot || x.pvpItemIndex != y.pvpItemIndex || x.unlockCount != y.unlockCount ||
            x.dyeId != y.dyeId || std::memcmp(x.unlockId, y.unlockId, x.unlockCount * sizeof(u32)))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static AttribRows s_rows;
    std::vector<char16_t> text(data, data + size);
    text.push_back(0);

    u32 error = 99;
    AccountTemplateDataSkill skill{};
    if (AccountTemplateSkillDecode(text.data(), &skill, &error)) {
        ASSERT(error == ACCOUNT_TEMPLATE_ERROR_NONE);
        TArray<char16_t> code;
        AccountTemplateSkillEncode(skill, &code);
        AccountTemplateDataSkill again{};
        ASSERT(AccountTemplateSkillDecode(code.Ptr(), &again, &error));
        ASSERT(SameSkill(skill, again));
    } else {
        ASSERT(error == ACCOUNT_TEMPLATE_ERROR_CODE);
    }

    AccountTemplateDataEquip equip{};
    if (AccountTemplateEquipDecode(text.data(), &equip, &error)) {
        TArray<char16_t> code;
        AccountTemplateEquipEncode(equip, &code);
        AccountTemplateDataEquip again{};
        ASSERT(AccountTemplateEquipDecode(code.Ptr(), &again, &error));
        ASSERT(SameEquip(equip, again));
    } else {
        ASSERT(error == ACCOUNT_TEMPLATE_ERROR_CODE);
    }

    TArray<u8> bits;
    AccountTemplateTextToBits(text.data(), &bits);
    CBitReader reader;
    reader.Init(bits);
    const u32 type = AccountTemplateRead(reader, &skill, &equip);
    ASSERT(type <= ACCOUNT_TEMPLATE_TYPES);

    AccountTemplateDataSkill fileSkill;
    std::memset(&fileSkill, 0xAB, sizeof(fileSkill));
    if (!AccountTemplateReadFileText(data, (u32)size, ACCOUNT_TEMPLATE_TYPE_SKILL, &fileSkill, nullptr))
        ASSERT(!fileSkill.profPrimary && !fileSkill.attribCount && !fileSkill.skill[7]);
    AccountTemplateDataEquip fileEquip;
    std::memset(&fileEquip, 0xAB, sizeof(fileEquip));
    if (!AccountTemplateReadFileText(data, (u32)size, ACCOUNT_TEMPLATE_TYPE_EQUIP, nullptr, &fileEquip))
        ASSERT(!fileEquip.itemCount && !fileEquip.item[6].dyeId);
    return 0;
}
