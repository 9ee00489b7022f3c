/*
 * Checks the text codes of skill and equipment templates against small synthetic attribute and
 * skill tables, so the results do not hang on the game's real data. Fixed codes and hand-made bit
 * streams pin the layout and the decoders' verdicts, and a further test covers the dropping of an
 * unused secondary profession. The last test writes random records and damaged texts to a file,
 * has a Python coder process them, and compares its lines with the C++ results in the same order.
 * Records are compared as lines of fields, which both sides can print.
 */
#include "Account/AccountTemplate.h"

#include "Const/ConstAttrib.h"
#include "Const/ConstItemPvp.h"
#include "Const/ConstSkill.h"
#include "Const/ConstTest.h"

#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Synthetic tables shared with tests/Support/peers/template_code.py: attribute a belongs to
// profession a % 10 + 1 (50 to none) and is primary below 10; skill s belongs to profession
// s % 11 and may stand in a template unless s % 7 == 0.
class TemplateTables : public testing::Test {
protected:
    // Worked values the tests rely on: attribute 11 belongs to profession 11 % 10 + 1 = 2 and is
    // not primary; skill 13 belongs to profession 13 % 11 = 2 and is allowed, since 13 % 7 is 6;
    // skill 14 is not allowed, since 14 % 7 is 0. A change here must also be made in the Python
    // peer.
    void SetUp() override {
        for (u32 a = 0; a < CONST_ATTRIBS; ++a)
            m_attribs[a] = {a == 50 ? CONST_ATTRIB_PROFESSION_NONE : a % 10 + 1, a, 0, 0, a < 10 ? 1u : 0u};
        m_skills.assign(CONST_SKILLS, SkillData{});
        for (u32 s = 0; s < CONST_SKILLS; ++s) {
            m_skills[s].skillId = s;
            m_skills[s].profession = (u8)(s % 11);
            m_skills[s].availability = s % 7 ? 1 : 0;
        }
        ConstAttribSetTableForTest(m_attribs);
        ConstSkillSetTableForTest(m_skills.data(), CONST_SKILLS);
    }
    // The test tables are process-wide state, so they are taken back before the fixture's arrays
    // go away.
    void TearDown() override {
        ConstAttribSetTableForTest(nullptr);
        ConstSkillSetTableForTest(nullptr, 0);
    }

    ConstAttribRow         m_attribs[CONST_ATTRIBS];
    std::vector<SkillData> m_skills;
};

// Widens char by char, which is enough for the ASCII texts used here.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Stops at the terminator, which the encoder counts as part of the array, so the string's size is
// the number of code characters.
std::string Narrow(const TArray<char16_t>& code) {
    std::string out;
    for (u32 i = 0; i < code.Count() && code[i]; ++i)
        out += (char)code[i];
    return out;
}

std::string EncodeSkill(const AccountTemplateDataSkill& data) {
    TArray<char16_t> code;
    AccountTemplateSkillEncode(data, &code);
    // The terminator has to be the last counted element; Narrow would hide a missing one because
    // it also stops at Count.
    EXPECT_EQ(code[code.Count() - 1], 0);
    return Narrow(code);
}

std::string EncodeEquip(const AccountTemplateDataEquip& data) {
    TArray<char16_t> code;
    AccountTemplateEquipEncode(data, &code);
    return Narrow(code);
}

// Prints the record in the form the Python peer reads. A record with only primary profession 1
// gives "S 1 0 0" followed by eight zeros for the skills. The pairs are capped at the array's
// size, so a record with too large a count can still be printed.
std::string SkillFields(const AccountTemplateDataSkill& d) {
    std::ostringstream out;
    out << "S " << d.profPrimary << ' ' << d.profSecondary << ' ' << d.attribCount;
    for (u32 i = 0; i < d.attribCount && i < ACCOUNT_TEMPLATE_ATTRIBS; ++i)
        out << ' ' << d.attrib[i] << ' ' << d.attribValue[i];
    for (u32 s : d.skill)
        out << ' ' << s;
    return out.str();
}

// There is no cap on itemCount here, so the record must be one built within the limits or accepted
// by the decoder. The dye is printed after the unlocks, although the code stores it before them.
std::string EquipFields(const AccountTemplateDataEquip& d) {
    std::ostringstream out;
    out << "E " << d.itemCount;
    for (u32 i = 0; i < d.itemCount; ++i) {
        const AccountTemplateEquipItem& item = d.item[i];
        out << ' ' << item.equipSlot << ' ' << item.pvpItemIndex << ' ' << item.unlockCount;
        for (u32 u = 0; u < item.unlockCount; ++u)
            out << ' ' << item.unlockId[u];
        out << ' ' << item.dyeId;
    }
    return out.str();
}

std::string Tokens(const std::string& text) {  // whitespace runs as one space
    std::istringstream in(text);
    std::string word, out;
    while (in >> word)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

// Looks at every byte, padding included, so a decoder passes only if it clears the whole record
// and not just its fields.
bool IsZero(const void* record, size_t bytes) {
    const u8* p = (const u8*)record;
    for (size_t i = 0; i < bytes; ++i) {
        if (p[i])
            return false;
    }
    return true;
}

// A random skill record that is valid under the synthetic tables.
AccountTemplateDataSkill RandomSkill(std::mt19937& rng) {
    AccountTemplateDataSkill d{};
    d.profPrimary = 1 + rng() % 10;
    d.profSecondary = rng() % 11;
    std::vector<u32> attribs;
    // Stops before attribute 50, which has no profession. A primary profession offers five
    // attributes, for example 2, 12, 22, 32 and 42 for profession 3, so the list is not empty. A
    // secondary one adds only those from 10 up, because its primary attribute is not allowed.
    for (u32 a = 0; a < 50; ++a) {
        const u32 prof = a % 10 + 1;
        if (prof == d.profPrimary || (prof == d.profSecondary && a >= 10))
            attribs.push_back(a);
    }
    d.attribCount = rng() % 12;
    for (u32 i = 0; i < d.attribCount; ++i) {
        // Drawn with replacement, so the same attribute may stand in a record twice.
        d.attrib[i] = attribs[rng() % attribs.size()];
        d.attribValue[i] = rng() % 13;
    }
    for (u32& s : d.skill) {
        s = 0;
        if (rng() % 4 == 0)
            continue;
        do {
            // One draw in three stays below 256, an id that fits in 8 bits, so small and large
            // skill ids both turn up. The loop then rejects ids that are not allowed or belong to
            // a profession the record lacks; profession 0 is common to all.
            s = rng() % 3 == 0 ? rng() % 256 : rng() % SKILLS;
        } while (s % 7 == 0 || (s % 11 != 0 && s % 11 != d.profPrimary && s % 11 != d.profSecondary));
    }
    return d;
}

AccountTemplateDataEquip RandomEquip(std::mt19937& rng) {
    AccountTemplateDataEquip d{};
    d.itemCount = rng() % 8;
    for (u32 i = 0; i < d.itemCount; ++i) {
        AccountTemplateEquipItem& item = d.item[i];
        item.equipSlot = rng() % 8;
        item.pvpItemIndex = rng() % ITEM_PVP_ITEM_COUNT;
        item.unlockCount = rng() % 4;
        for (u32 u = 0; u < item.unlockCount; ++u)
            item.unlockId[u] = rng() % ITEM_PVP_UNLOCK_COUNT;
        const u32 dye = rng() % 13;
        item.dyeId = dye == 1 ? 0 : dye;
    }
    return d;
}

}  // namespace

// The codes of the three reference records, and the first decoding back as valid.
TEST_F(TemplateTables, KnownCodes) {
    AccountTemplateDataEquip empty{};
    // Tag 15, version 0, two 4-bit widths and a 3-bit item count make 19 bits, which at six bits a
    // character need 4 characters.
    EXPECT_EQ(EncodeEquip(empty), "PkJA");

    AccountTemplateDataEquip one{};
    one.itemCount = 1;
    one.item[0] = {2, 5, 1, {7, 0, 0}, 0};
    // The item adds 3 bits of slot, 9 of item index, 2 of unlock count, 4 of dye and 9 of unlock
    // id to the 19: 46 bits, 8 characters.
    EXPECT_EQ(EncodeEquip(one), "PkZUBCOA");

    AccountTemplateDataSkill minimal{};
    minimal.profPrimary = 1;
    // 26 bits up to the attribute id width, no attributes, 4 bits of skill id width and eight
    // 8-bit skills make 94 bits, 16 characters.
    EXPECT_EQ(EncodeSkill(minimal), "OQAAAAAAAAAAAAAA");

    AccountTemplateDataSkill back{};
    // A value unlike the expected result, so the check below fails if the decoder leaves the error
    // unwritten.
    u32 error = 99;
    EXPECT_TRUE(AccountTemplateSkillDecode(u"OQAAAAAAAAAAAAAA", &back, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    EXPECT_EQ(SkillFields(back), SkillFields(minimal));

    AccountTemplateDataEquip equip;
    EXPECT_TRUE(AccountTemplateEquipDecode(u"PkZUBCOA", &equip, &error));
    EXPECT_EQ(EquipFields(equip), "E 1 2 5 1 7 0");

    // Eleven attributes and eight skills of the highest ids: 236 bits, 40 characters.
    AccountTemplateDataSkill largest{};
    largest.profPrimary = 1;
    largest.profSecondary = 2;
    largest.attribCount = 11;
    for (u32 i = 0; i < 11; ++i) {
        largest.attrib[i] = 40 + (i % 2);
        largest.attribValue[i] = 12;
    }
    for (u32& s : largest.skill)
        s = SKILLS - 1;
    // The sum is 26 bits of head, 11 pairs of 6 + 4 bits, 4 bits of skill id width and eight
    // 12-bit skills: 26 + 110 + 4 + 96 = 236, and 236 / 6 rounds up to 40.
    EXPECT_EQ(EncodeSkill(largest).size(), 40u);
}

// Texts that no decoder may accept, or that it reads as if they ended early. Each invalid one
// leaves a cleared record and the code error.
TEST_F(TemplateTables, DecoderVerdicts) {
    AccountTemplateDataSkill skill{};
    skill.profPrimary = 1;
    skill.profSecondary = 2;
    skill.attribCount = 2;
    skill.attrib[0] = 0;  // primary attribute of profession 1
    skill.attrib[1] = 11;  // profession 2
    skill.attribValue[0] = 12;
    skill.attribValue[1] = 3;
    skill.skill[0] = 1;  // profession 1
    skill.skill[3] = 13;  // profession 2
    const std::string good = EncodeSkill(skill);

    // Hand-made bit streams for the cases the encoder refuses to write.
    auto code = [](const std::vector<std::pair<u32, u32>>& fields) {
        TArray<u8> bits;
        CBitWriter writer;
        writer.Init(&bits);
        for (auto [width, value] : fields)
            writer.Write(width, value);
        writer.Flush();
        TArray<char16_t> text;
        AccountTemplateBitsToText(bits, &text);
        return Narrow(text);
    };
    // Skill body of profession 1 with the given attribute pairs claimed and written.
    auto skillCode = [&](u32 tag, u32 version, u32 prim, u32 claimed, u32 written) {
        std::vector<std::pair<u32, u32>> f = {{4, tag}};
        // Only tags 14 and 15 are followed by a version; with another tag the body starts at once,
        // and the version argument is ignored.
        if (tag == 14 || tag == 15)
            f.push_back({4, version});
        // The closing 2 sets the attribute id width to 4 + 2 = 6 bits, which is why the pairs
        // below write 6. The claimed count is separate from the number written, so a code can
        // promise more pairs than it holds.
        f.insert(f.end(), {{2, 0}, {4, prim}, {4, 0}, {4, claimed}, {4, 2}});
        for (u32 i = 0; i < written; ++i)
            f.insert(f.end(), {{6, 10}, {4, 1}});  // attribute 10: profession 1, not primary
        // 0 sets the skill id width to 8 + 0 bits, matching the eight empty skills that follow.
        f.push_back({4, 0});
        for (int i = 0; i < 8; ++i)
            f.push_back({8, 0});
        return code(f);
    };
    auto equipCode = [&](u32 dye) {
        // Both id widths are 9; then come one item in slot 0 with item index 3, no unlocks, and
        // the dye under test.
        return code({{4, 15}, {4, 0}, {4, 9}, {4, 9}, {3, 1}, {3, 0}, {9, 3}, {2, 0}, {4, dye}});
    };

    // The text goes to three readers: skillValid and equipValid are the verdicts of the two
    // decoders, and either is the type AccountTemplateRead reports, with ACCOUNT_TEMPLATE_TYPES
    // meaning neither.
    struct Case {
        const char* what;
        std::string text;
        bool        skillValid;
        bool        equipValid;
        u32         either;
    };
    const Case cases[] = {
        {"equipment code to the skill decoder", "PkJA", false, true, ACCOUNT_TEMPLATE_TYPE_EQUIP},
        {"skill code", good, true, false, ACCOUNT_TEMPLATE_TYPE_SKILL},
        {"tag 14 version 1", skillCode(14, 1, 1, 0, 0), false, false, ACCOUNT_TEMPLATE_TYPES},
        {"tag 15 version 1", code({{4, 15}, {4, 1}, {4, 9}, {4, 9}, {3, 0}}), false, false, ACCOUNT_TEMPLATE_TYPES},
        // The equipment decoder reads every untagged code as equipment; these bits happen to fit.
        {"untagged skills (tag 3)", skillCode(3, 0, 1, 1, 1), true, true, ACCOUNT_TEMPLATE_TYPE_SKILL},
        {"primary profession 0", skillCode(14, 0, 0, 0, 0), false, false, ACCOUNT_TEMPLATE_TYPES},
        {"primary profession 11", skillCode(14, 0, 11, 0, 0), false, false, ACCOUNT_TEMPLATE_TYPES},
        {"claims 12 attributes, 12 written", skillCode(14, 0, 1, 12, 12), false, false, ACCOUNT_TEMPLATE_TYPES},
        {"claims 15 attributes, 12 written", skillCode(14, 0, 1, 15, 12), false, false, ACCOUNT_TEMPLATE_TYPES},
        {"11 attributes", skillCode(14, 0, 1, 11, 11), true, false, ACCOUNT_TEMPLATE_TYPE_SKILL},
        {"colour 1", equipCode(1), false, false, ACCOUNT_TEMPLATE_TYPES},
        {"colour 13", equipCode(13), false, true, ACCOUNT_TEMPLATE_TYPE_EQUIP},
        {"colour 14", equipCode(14), false, false, ACCOUNT_TEMPLATE_TYPES},
        {"cut short", good.substr(0, good.size() - 3), false, false, ACCOUNT_TEMPLATE_TYPES},
        {"= after the code", good + "=garbage", true, false, ACCOUNT_TEMPLATE_TYPE_SKILL},
        {"line break after the code", good + "\nAAAAAAAA", true, false, ACCOUNT_TEMPLATE_TYPE_SKILL},
        {"empty", "", false, false, ACCOUNT_TEMPLATE_TYPES},
        {"no alphabet character", "!?", false, false, ACCOUNT_TEMPLATE_TYPES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string wide = Wide(c.text);
        AccountTemplateDataSkill s;
        // Filled with a nonzero pattern, so that a zero record afterwards proves the decoder
        // cleared it.
        std::memset(&s, 0xAB, sizeof(s));
        u32 error = 99;
        EXPECT_EQ(AccountTemplateSkillDecode(wide.c_str(), &s, &error), c.skillValid);
        EXPECT_EQ(error, c.skillValid ? ACCOUNT_TEMPLATE_ERROR_NONE : ACCOUNT_TEMPLATE_ERROR_CODE);
        if (!c.skillValid) {
            EXPECT_TRUE(IsZero(&s, sizeof(s)));
        }
        AccountTemplateDataEquip e;
        std::memset(&e, 0xAB, sizeof(e));
        EXPECT_EQ(AccountTemplateEquipDecode(wide.c_str(), &e, &error), c.equipValid);
        if (!c.equipValid) {
            EXPECT_TRUE(IsZero(&e, sizeof(e)));
            EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_CODE);
        }
        TArray<u8> bits;
        AccountTemplateTextToBits(wide.c_str(), &bits);
        CBitReader reader;
        reader.Init(bits);
        // AccountTemplateRead takes bits, not text, so the text is converted first. Where both
        // decoders accept a code, as with the untagged one, the skill reading wins.
        EXPECT_EQ(AccountTemplateRead(reader, &s, &e), c.either);
    }
}

// Secondary profession kept only while an attribute or a skill uses it.
TEST_F(TemplateTables, UnusedSecondaryProfession) {
    struct Case {
        u32 secondary;
        u32 attrib;  // 51 = none in use
        u32 skill;
        u32 uses;
    } const cases[] = {
        {0, 11, 13, 0},            // no secondary
        {2, 51, 0, 0},             // nothing of profession 2
        {2, 11, 0, 1},             // attribute 11 is profession 2's
        {2, 51, 13, 1},            // skill 13 is profession 2's
        {2, 51, 11, 0},            // skill 11 is common (profession 0)
        {3, 51, 0, 0},             // empty skill slots are skill 0, common
    };
    for (const Case& c : cases) {
        AccountTemplateDataSkill d{};
        d.profPrimary = 1;
        d.profSecondary = c.secondary;
        // For 51 the record keeps an attribute count of 0. Otherwise the attribute under test
        // comes second, behind an invalid one, so a scan that stops at the first bad id fails.
        if (c.attrib < CONST_ATTRIBS) {
            d.attribCount = 2;
            d.attrib[0] = 60;  // out of range: skipped
            d.attrib[1] = c.attrib;
        }
        // Placed after five empty slots, so the scan has to go past skill 0 to find it.
        d.skill[5] = c.skill;
        d.skill[6] = 9999;  // out of range: skipped
        EXPECT_EQ(AccountTemplateSkillUsesSecondary(d), c.uses) << c.secondary << ' ' << c.attrib << ' ' << c.skill;
        AccountTemplateSkillClearUnusedSecondary(&d);
        // Clearing must agree with the query just made: a secondary in use stays as it was, and an
        // unused one becomes 0.
        EXPECT_EQ(d.profSecondary, c.uses ? c.secondary : 0u);
    }
}

// An encoder and decoder written from the bit layout in Python agree with ours: on 10,000 random
// valid templates in both directions, and on mutated texts given to the three decoders.
TEST_F(TemplateTables, AgreesWithIndependentCoder) {
    // A fixed seed, with plain remainders in place of library distributions, gives the same cases
    // on every run.
    std::mt19937 rng(74);
    std::vector<std::string> expectedFields, ourCodes, texts;
    // The process id keeps test processes that run at the same time from writing to one file.
    const std::string path = testing::TempDir() + "template_cases_" + std::to_string(getpid()) + ".txt";
    {
        // Lives in its own block, so the file is flushed and closed before Python opens it.
        std::ofstream file(path);
        for (int i = 0; i < 10000; ++i) {
            std::string fields, codeText;
            if (i % 2) {
                const AccountTemplateDataSkill d = RandomSkill(rng);
                fields = SkillFields(d);
                codeText = EncodeSkill(d);
            } else {
                const AccountTemplateDataEquip d = RandomEquip(rng);
                fields = EquipFields(d);
                codeText = EncodeEquip(d);
            }
            // Kept in file order, because the peer's lines are matched to the cases by index
            // alone: first these records, then the texts.
            expectedFields.push_back(fields);
            ourCodes.push_back(codeText);
            file << fields << ' ' << codeText << '\n';
        }
        // The first 64 characters are the code alphabet, the last four are not. Replacement draws
        // from the first 64 only; insertion and appending may bring in a foreign character. None
        // is a line break, so each text stays on one line of the file.
        const std::string noise = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= .!";
        for (int i = 0; i < 4000; ++i) {
            std::string text = ourCodes[rng() % ourCodes.size()];
            const u32 edits = 1 + rng() % 3;
            for (u32 k = 0; k < edits; ++k) {
                // A truncation can leave the text empty before a later edit; position 0 then
                // avoids a remainder by zero and is still a valid place to insert.
                const u32 at = text.empty() ? 0 : rng() % text.size();
                switch (rng() % 4) {
                case 0: if (!text.empty()) text[at] = noise[rng() % 64]; break;
                case 1: text = text.substr(0, at); break;
                case 2: text.insert(text.begin() + at, noise[rng() % noise.size()]); break;
                default: text += noise[rng() % noise.size()]; break;
                }
            }
            texts.push_back(text);
            file << "T " << text << '\n';
        }
        // Skill codes written field by field, near the edges of every rule: professions 0..11,
        // attributes of either profession (primary ones included) or none, ranks up to 13, skills
        // of any profession and eligibility, counts up to 12.
        for (int i = 0; i < 4000; ++i) {
            TArray<u8> bits;
            CBitWriter writer;
            writer.Init(&bits);
            // Seven draws in eight give a valid profession, 1 to 10; the rest may also give 0 or
            // 11. The other fields are weighted the same way, so many codes get past the first
            // checks and reach the later ones.
            const u32 prim = rng() % 8 ? 1 + rng() % 10 : rng() % 12;
            const u32 sec = rng() % 12;
            const u32 count = rng() % 8 ? rng() % 5 : rng() % 16;
            writer.Write(4, rng() % 8 ? 14 : rng() % 16);
            // Written whatever the tag is. After a tag other than 14 or 15 the decoders take these
            // bits as the start of the body, so the fields shift.
            writer.Write(4, rng() % 16 ? 0 : 1);
            writer.Write(2, 0);
            writer.Write(4, prim);
            writer.Write(4, sec);
            writer.Write(4, count);
            writer.Write(4, 2);
            // The count may claim up to 15, but at most 12 pairs are written, so some codes claim
            // more than they hold.
            for (u32 k = 0; k < count && k < 12; ++k) {
                const u32 prof = rng() % 2 ? prim : sec;
                // Five times in six this picks an attribute of prof: for profession 3 and a draw
                // of 2 it is 2 + 20 = 22, and 22 % 10 + 1 is 3. Otherwise any 6-bit id may come,
                // including those past the table.
                u32 attrib = rng() % 6 ? (prof ? prof - 1 : 0) + 10 * (rng() % 5) : rng() % 64;
                writer.Write(6, attrib % 64);
                writer.Write(4, rng() % 8 ? rng() % 13 : rng() % 16);
            }
            // 4 sets the skill id width to 8 + 4 = 12 bits, so ids up to 4095 can be written, past
            // the table's end as well.
            writer.Write(4, 4);
            for (int k = 0; k < 8; ++k)
                writer.Write(12, rng() % 3 ? 0 : rng() % 4096);
            writer.Flush();
            TArray<char16_t> text;
            AccountTemplateBitsToText(bits, &text);
            texts.push_back(Narrow(text));
            file << "T " << texts.back() << '\n';
        }
    }
    const std::vector<std::string> lines = PythonOracleRun(std::string("import sys\nsys.path.insert(0, '") +
                                                           VY_TEST_PEERS_DIR + "')\nimport template_code\ntemplate_code.main('" +
                                                           path + "')\n");
    // Done before the assertions, so a failing one does not leave the file behind.
    std::remove(path.c_str());
    // Must hold before the loops, which index lines without a check of their own.
    ASSERT_EQ(lines.size(), expectedFields.size() + texts.size());
    // Shared by both loops, so ten mismatches in total end the comparison and a broken coder does
    // not flood the log.
    int mismatches = 0;
    for (size_t i = 0; i < expectedFields.size() && mismatches < 10; ++i) {
        // A record's line is the peer's code, " | ", and the peer's decoding as fields.
        const size_t bar = lines[i].find(" | ");
        ASSERT_NE(bar, std::string::npos) << lines[i];
        const std::string theirCode = lines[i].substr(0, bar);
        const std::string theirDecode = Tokens(lines[i].substr(bar + 3));
        u32 error;
        std::string ours;
        if (expectedFields[i][0] == 'S') {
            AccountTemplateDataSkill d;
            ours = AccountTemplateSkillDecode(Wide(theirCode).c_str(), &d, &error) ? SkillFields(d) : "X";
        } else {
            AccountTemplateDataEquip d;
            ours = AccountTemplateEquipDecode(Wide(theirCode).c_str(), &d, &error) ? EquipFields(d) : "X";
        }
        // Three checks in one: both encoders wrote the same code, the peer's decoding gives the
        // fields back, and our decoding of the peer's code does too.
        const bool same = theirCode == ourCodes[i] && theirDecode == Tokens(expectedFields[i]) &&
                          Tokens(ours) == Tokens(expectedFields[i]);
        if (!same) {
            ++mismatches;
            ADD_FAILURE() << expectedFields[i] << "\n ours " << ourCodes[i] << " theirs " << theirCode
                          << "\n their decode " << theirDecode << "\n our decode " << ours;
        }
    }
    int valid = 0;
    for (size_t i = 0; i < texts.size() && mismatches < 10; ++i) {
        const std::u16string wide = Wide(texts[i]);
        AccountTemplateDataSkill s;
        AccountTemplateDataEquip e;
        u32 error;
        // The fields are turned into text at once, because AccountTemplateRead below writes to the
        // same two records. "X" stands for a rejected text on both sides.
        const std::string skill = AccountTemplateSkillDecode(wide.c_str(), &s, &error) ? SkillFields(s) : "X";
        const std::string equip = AccountTemplateEquipDecode(wide.c_str(), &e, &error) ? EquipFields(e) : "X";
        TArray<u8> bits;
        AccountTemplateTextToBits(wide.c_str(), &bits);
        CBitReader reader;
        reader.Init(bits);
        const u32 either = AccountTemplateRead(reader, &s, &e);
        valid += skill != "X" || equip != "X";
        const std::string ours = Tokens(skill) + " | " + Tokens(equip) + " | " + std::to_string(either);
        std::string theirs;
        {
            std::string part;
            std::istringstream in(lines[expectedFields.size() + i]);
            std::string line = lines[expectedFields.size() + i];
            // The line holds the skill fields, the equipment fields and the type, so the first and
            // the last separator cut it into the three parts.
            size_t a = line.find(" | "), b = line.rfind(" | ");
            theirs = Tokens(line.substr(0, a)) + " | " + Tokens(line.substr(a + 3, b - a - 3)) + " | " + line.substr(b + 3);
        }
        if (ours != theirs) {
            ++mismatches;
            ADD_FAILURE() << "text '" << texts[i] << "'\n ours   " << ours << "\n theirs " << theirs;
        }
    }
    EXPECT_GT(valid, 20);  // the mutations keep a share of the texts valid, so fields are compared too
}
