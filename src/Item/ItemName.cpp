// The item-name builder: names, description lines and prices as coded strings.
#include "Item/ItemName.h"

#include "Item/ItemNameText.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstItem.h"
#include "Const/ConstSkill.h"
#include "Engine/Text/Text.h"

#include <deque>

namespace {

// Parameter kinds of the formats.
constexpr u32 P1  = TEXT_PARAM_VALUE_1;      // first number
constexpr u32 P2  = TEXT_PARAM_VALUE_1 + 1;  // second number
constexpr u32 P10 = TEXT_PARAM_CODED_1;      // nested texts
constexpr u32 P11 = TEXT_PARAM_CODED_1 + 1;
constexpr u32 P12 = TEXT_PARAM_CODED_1 + 2;

// Texts the builder joins with.
constexpr u32 TEXT_JOIN           = 2;      // between lines
constexpr u32 TEXT_UNKNOWN        = 3;      // a damage type beyond the table in a condition
constexpr u32 TEXT_NAME_PART      = 8;      // a name part made of one nested text
constexpr u32 TEXT_CONDITION_JOIN = 2475;
constexpr u32 TEXT_CONDITIONS     = 2472;
constexpr u32 TEXT_INSCRIPTION    = 56261;
constexpr u32 TEXT_PRICE_CLOSE    = 71729;

// Builder flags.
constexpr u32 FLAG_MOD_COLOR      = 0x1;
// Set when kind 73 gives the first name part its damage word. It makes DamageLine use the modifier
// colour, and the damage kinds clear it once their lines are written.
constexpr u32 FLAG_DAMAGE_NAME    = 0x2;
constexpr u32 FLAG_FORMAT         = 0x4;
constexpr u32 FLAG_QUANTITY       = 0x8;
// This and the two part flags below mark that a name-part modifier of that sort was already seen,
// so a later one can't replace its text.
constexpr u32 FLAG_INSCRIPTION    = 0x10;
constexpr u32 FLAG_PART1          = 0x20;
constexpr u32 FLAG_PART2          = 0x40;
constexpr u32 FLAG_NO_MODS        = 0x80;
constexpr u32 FLAG_PRICE          = 0x100;
constexpr u32 FLAG_ALT_CONDITIONS = 0x200;
// Set while a requirement-like condition is pending. Flush tests it together with
// FLAG_ALT_CONDITIONS and clears it with the conditions.
constexpr u32 FLAG_REQUIREMENT    = 0x400;
constexpr u32 FLAG_CLOSING        = 0x800;
constexpr u32 FLAG_NO_NAME_PARTS  = 0x1000;
// Set by kind 75. Compose then moves to the next text id wherever the name has a second part.
constexpr u32 FLAG_DYE            = 0x2000;

// Name flags a name-part modifier sets for the word after it.
constexpr u32 NAME_INSCRIPTION = 1;
constexpr u32 NAME_PART1       = 2;
constexpr u32 NAME_PART2       = 4;

// Its own slot in s_colorText is TEXTSTRS, so Flush must replace it with a real index before the
// lookup.
constexpr u32 COLOR_MOD    = 2;  // resolved at flush from the item's flags
constexpr u32 LINES        = 3;
// One past the last valid damage type, so it doubles as "not set" and fails every range check
// against CHAR_DAMAGE_TYPES.
constexpr u32 DAMAGE_NONE  = CHAR_DAMAGE_TYPES;
constexpr u32 ATTRIB_NONE  = CHAR_ATTRIBS;
// Kinds 117 and 131 write nothing for a value of 9 or more.
constexpr u32 CONDITION_NONE = 9;

// Indexed by m_colorCurr. Slot 2 belongs to COLOR_MOD and stays TEXTSTRS, so reordering this table
// means changing the numbers in Flush and in the callers that pass a colour.
constexpr u32 s_colorText[] = {2366, 2363, TEXTSTRS, 2364, 2370, 2368, 2371, 65820, 71727};
// Indexed by grade 1 to 3. Grade 0 has no text, and SkillLine handles grade 4 without using the
// table.
constexpr u32 s_gradeText[] = {TEXTSTRS, 2394, 2395, 2396};
// Shared by three kinds with different offsets: 92 reads slot v + 3, 97 reads slot v and 101 reads
// slot b + 2. The TEXTSTRS slots write nothing. For example, kind 92 with v = 0 gives text 2446.
constexpr u32 s_textT[]     = {TEXTSTRS, 2444, 2445, 2446, 2448, 2449, 2450, 2447, 74690, 74699, TEXTSTRS, 84431, 84432};

// The same as kind 119 (633 - 514). PrePass reads it, so EffectKind lets it fall through to its
// default.
constexpr u32 ID_REQUIREMENT = 633;
// An effect kind is the word's id minus 514, so ids 514 to 650 are kinds 0 to 136.
constexpr u32 ID_KIND_FIRST  = 514;
constexpr u32 ID_KIND_LAST   = 650;
// Lies just below the effect range, so ReadWord writes its effect itself instead of calling
// EffectKind.
constexpr u32 ID_KIND_OWN    = 513;
constexpr u32 ID_CONDITION_LAST = 20;

// Attribute texts of the groups 45-50 (kinds 120 and 122).
struct AttribGroup {
    // Number of entries in use. The rest of the array is zero and must not be read as text ids.
    u32 count;
    u32 texts[5];
};
// Indexed by attribute - 45, so attribute 47 reads the third row. Kind 120 indexes it for any
// valid attribute from 45 up, so a valid attribute above 50 would need a row here.
constexpr AttribGroup s_attribGroups[6] = {
    {5, {2104, 2078, 2092, 2098, 2146}}, {4, {2078, 2080, 2082, 2084}}, {4, {2092, 2086, 2090, 2088}},
    {5, {2098, 2094, 2096, 2100, 2102}}, {4, {2104, 2106, 2110, 2108}}, {4, {2144, 2148, 2150, 2146}},
};
constexpr u32 ATTRIB_GROUP_FIRST = 45;

// Numbers without a name, such as 0, 13, 17, 18 and 22, give TEXTSTRS. Callers test for it and
// then write nothing for that word.
u32 TypeName(u32 kind) {
    switch (kind) {
        case 1: return 34036;
        case 2: return 931;
        case 3: return 956;
        case 4: return 948;
        case 5: return 946;
        case 6: return 950;
        case 7: return 936;
        case 8: return 940;
        case 9: return 32224;
        case 10: return 960;
        case 11: return 32222;
        case 12: return 952;
        case 14: return 911;
        case 15: return 944;
        case 16: return 942;
        case 19: return 923;
        case 20: return 938;
        case 21: return 958;
        case 23: return 32219;
        case 24: return 32220;
        case 25: return 954;
        case 26: return 38863;
        case 27: return 36382;
        case 28: return 18450;
        case 29: return 51773;
        default: return TEXTSTRS;
    }
}

// An attribute without an entry gives TEXTSTRS, which makes kind 136 drop the whole line and not
// just the name part.
u32 Kind136Part(u32 attrib) {
    switch (attrib) {
        case 0: return 79276;
        case 6: return 79277;
        case 12: return 79279;
        case 16: return 79278;
        case 17: return 79280;
        case 23: return 79281;
        case 35: return 79282;
        case 36: return 79283;
        case 40: return 79284;
        case 44: return 79285;
        default: return TEXTSTRS;
    }
}

u32 ClosingText(u32 itemType) {
    switch (itemType) {
        case 0:
        case 17: return 2462;
        case 8: return 2455;
        case 10: return 2456;
        case 14: return 2459;
        case 31: return 2463;
        case 33: return 771;
        case 34: return 770;
        default: return TEXTSTRS;
    }
}

// A price: below 1000 text 2498; whole thousands 2499; else 2500 (short) or 2501.
const char16_t* FormatPriceTo(TArray<char16_t>* out, u32 amount, u32 shortForm) {
    // 950 is passed on as it is, and 0 also takes this branch.
    if (amount < 1000)
        return TextEncodeIdParamsTo(out, 2498, {{P1, amount}});
    // 3000 becomes the single number 3.
    if (amount % 1000 == 0)
        return TextEncodeIdParamsTo(out, 2499, {{P1, amount / 1000}});
    // 2350 becomes the two numbers 2 and 350.
    return TextEncodeIdParamsTo(out, shortForm ? 2500 : 2501, {{P1, amount / 1000}, {P2, amount % 1000}});
}

TArray<char16_t>& PriceScratch() {
    // Kept apart from the builder's scratch strings, so formatting a lone price does not disturb
    // the results of the thread's last build.
    static thread_local TArray<char16_t> s_price;
    return s_price;
}

// The fields of one modifier word.
struct Word {
    // Layout from the top: bits 30-31 mode, 20-29 id, 19 end of group, 18 skip, 8-17 V, 0-7 B. V18
    // covers V and B together, so a kind uses either V18 or the pair.
    u32 raw;
    u32 Mode() const { return raw >> 30; }
    u32 Id() const { return (raw >> 20) & 0x3FF; }
    u32 V() const { return (raw >> 8) & 0x3FF; }
    u32 B() const { return raw & 0xFF; }
    u32 V18() const { return raw & 0x3FFFF; }
    // Bit 17 is the top bit of V and serves as its sign: a stored 1020 reads as 1020 - 1024 = -4.
    i32 SignedV() const { return (raw & 0x20000) ? (i32)V() - 1024 : (i32)V(); }
    // The same sign bit over the full 18 bits: 0x3FFFF reads as -1.
    i32 SignedV18() const { return (raw & 0x20000) ? (i32)V18() - 0x40000 : (i32)V18(); }
    bool EndsGroup() const { return raw & 0x80000; }
    // A skipped word writes nothing, but its end-of-group bit still counts in Interpret.
    bool Skipped() const { return raw >= ITEM_CODE_TERMINATOR || (raw & 0x40000); }
    // Both ids, 7 and 595 (kind 81), end up in NamePartModifier.
    bool IsNamePart() const { return Id() == 7 || Id() == ID_KIND_FIRST + 81; }
};

// A reusable builder. Words add conditions and effects to pending strings, Flush moves them into
// one of three line buffers, and Build joins the buffers and composes the name. All state is
// shared by the methods, so one instance can't run two builds at once.
class CItemName {
public:
    // The three output pointers are optional, and a null one skips that result. The strings handed
    // out belong to the builder and are overwritten when a later build asks for the same result.
    const char16_t* Build(const char16_t* baseName, u32 quantity, u32 itemType, u32 value, u32 nameOptions,
                          u32 itemFlags, u32 unitValue, u32 extraValue, u32 modCount, const u32* mods,
                          const char16_t** name, const char16_t** singularName, const char16_t** description);

private:
    using Coded = TArray<char16_t>;

    // Scratch strings for nested parameters; they live until the next build.
    const char16_t* Enc(u32 id, TextParams params = {}) {
        // Slots are reused from build to build, so the pool only grows to the largest number of
        // nested strings one build has needed.
        if (m_scratchUsed == m_scratch.size())
            m_scratch.emplace_back();
        // Nested calls such as Enc(2443, {{P10, Enc(id)}}) work because the inner call finishes
        // first and holds its own slot, so the outer one can't overwrite its parameter.
        return TextEncodeIdParamsTo(&m_scratch[m_scratchUsed++], id, params);
    }
    const char16_t* Price(u32 amount, u32 shortForm) {
        if (m_scratchUsed == m_scratch.size())
            m_scratch.emplace_back();
        return FormatPriceTo(&m_scratch[m_scratchUsed++], amount, shortForm);
    }
    static bool Empty(const Coded& s) { return !s.Count(); }
    static const char16_t* Str(const Coded& s) { return s.Ptr(); }

    // Only stages the text; nothing reaches a line until Flush. Two calls without a Flush between
    // them join into one effect, and the line and colour of the second apply to both.
    void Effect(u32 id, TextParams params, u32 line = 1, u32 color = COLOR_MOD) {
        TextAppendIdParamsTo(&m_effect, id, params);
        m_line     = line;
        m_colorCurr = color;
    }
    // Conditions gather until an effect is flushed, so a word may add several and they apply
    // together to that effect.
    void Condition(u32 id, TextParams params = {}) {
        if (!Empty(m_conditions))
            TextAppendIdTo(&m_conditions, TEXT_CONDITION_JOIN);
        TextAppendIdParamsTo(&m_conditions, id, params);
    }
    // The first text set wins. Items with flag 0x10 but without 0x10000000 never get a name part,
    // here or in the nested variant.
    void SetNamePart(Coded* part, u32 textId) {
        if (!Empty(*part) || (m_itemFlags & 0x10000010) == 0x10)
            return;
        TextEncodeIdTo(part, textId);
    }
    void SetNamePartNested(Coded* part, const char16_t* nested) {
        if (!Empty(*part) || (m_itemFlags & 0x10000010) == 0x10)
            return;
        // Wraps an already encoded string, for parts made of several texts or picked at run time.
        TextEncodeIdParamsTo(part, TEXT_NAME_PART, {{P10, nested}});
    }
    // Flushes at once, so the note keeps its own line and colour and doesn't merge with the next
    // effect.
    void Note(u32 id, u32 line, u32 color) {
        Effect(id, {}, line, color);
        Flush();
    }

    // Shapes of the effect texts.
    void P(u32 stat, u32 n, u32 line = 1, u32 color = COLOR_MOD) { Effect(2436, {{P10, Enc(stat)}, {P1, n}}, line, color); }
    void M(u32 stat, u32 n, u32 line = 1, u32 color = COLOR_MOD) { Effect(2430, {{P10, Enc(stat)}, {P1, n}}, line, color); }
    void S(u32 stat, i32 s, u32 line = 1, u32 color = COLOR_MOD) {
        // The formats take unsigned numbers, so the sign goes into the choice of text: -4 becomes
        // M with 4, while 0 goes to P.
        if (s < 0)
            M(stat, (u32)-s, line, color);
        else
            P(stat, (u32)s, line, color);
    }
    void F(u32 format, u32 stat, u32 n, u32 line = 1, u32 color = COLOR_MOD) {
        Effect(format, {{P10, Enc(stat)}, {P1, n}}, line, color);
    }
    void PerHand(u32 format, const char16_t* text, u32 n);
    void DamageLine(Word w);
    bool RequirementCondition();
    void SkillLine(u32 skill, u32 grade);

    void Flush();
    // Closes a run of words that belong together, so that conditions only affect effects in their
    // own group.
    void EndGroup() {
        Flush();
        // The conditions of a group without an effect never join the next group's effect.
        m_conditions.Clear();
        // Must be cleared with the conditions, or the next group's conditions could take the
        // alternative colour.
        m_flags &= ~FLAG_REQUIREMENT;
    }
    void PrePass(u32 nameOptions, u32 extraValue, u32 modCount, const u32* mods);
    void Interpret(u32 modCount, const u32* mods);
    void ReadWord(u32 index);
    void NamePartModifier(Word w);
    void ConditionModifier(Word w);
    void EffectKind(u32 kind, Word w, u32 index);
    bool LaterHas(u32 index, u32 id, Word* found = nullptr) const;
    void Compose(Coded* out, u32 n);

    // Builder state, reset by each build.
    u32             m_requirement    = 0;
    // Stored as read, without a range check, so it can be above ATTRIB_NONE. Users must test it
    // before they index or look up a name with it.
    u32             m_attribRestrict = ATTRIB_NONE;
    // Borrowed from the caller. Compose still reads it at the end of Build, so it has to stay
    // valid for the whole call.
    const char16_t* m_baseName       = nullptr;
    u32             m_colorCurr      = 1;
    // Set by kind 73 and used by damage lines that come after it in the list, so the order of the
    // words matters.
    u32             m_damage         = DAMAGE_NONE;
    u32             m_flags          = 0;
    u32             m_inscription    = TEXTSTRS;
    u32             m_itemFlags      = 0;
    u32             m_itemType       = 0;
    u32             m_value          = 0;
    // Carries a value from one word to a later one: kind 65 leaves a number for kind 64, and kind
    // 86 leaves a skill for kind 87. Condition 8 writes it too, so the last writer wins.
    u32             m_tempValue      = 0;
    // The attribute that kind 65 leaves for kind 64.
    u32             m_tempAttrib     = 0;
    u32             m_line           = 2;
    // Pending conditions, already joined. Flush uses them up, but only when there is an effect to
    // attach them to.
    Coded           m_conditions;
    Coded           m_namePart1;
    Coded           m_effect;
    Coded           m_lines[LINES];
    Coded           m_namePart2;

    // The caller's array, kept so that an effect can look at its neighbours through its index.
    const u32* m_mods      = nullptr;
    u32        m_modCount  = 0;
    // Valid for one word only. NamePartModifier fills m_nameFlagsNext and ReadWord moves it here
    // for the following word.
    u32        m_nameFlags = 0;  // of the word being read
    u32        m_nameFlagsNext = 0;

    // Separate buffers for the three results, so one build can return all of them at once.
    Coded                 m_name;
    Coded                 m_singular;
    Coded                 m_description;
    // A deque keeps references to its elements valid when it grows at the end. Encoded strings are
    // held by pointer while further ones are added, so a container that moves its elements would
    // not do.
    std::deque<Coded>     m_scratch;
    size_t                m_scratchUsed = 0;
};

// Moves the pending effect, followed by its conditions, into the line buffer chosen by the last
// Effect call.
void CItemName::Flush() {
    // Conditions stay pending here, since the word with their effect may still follow in the
    // group.
    if (Empty(m_effect))
        return;
    ASSERT(m_line < LINES);
    Coded& line = m_lines[m_line];
    if (!Empty(line))
        TextAppendIdTo(&line, TEXT_JOIN);
    // Choosing the modifier colour also sets FLAG_MOD_COLOR, which later changes the plain name
    // frame in Compose from 2365 to 2367. The item flags are tested in order, 0x10 first.
    if (m_colorCurr == COLOR_MOD) {
        m_flags |= FLAG_MOD_COLOR;
        if (m_itemFlags & 0x10)
            m_colorCurr = (m_itemFlags & 0x10000000) ? 7 : 6;
        else if (m_itemFlags & 0x400000)
            m_colorCurr = 4;
        else if (m_itemFlags & 0x20000)
            m_colorCurr = 5;
        else
            m_colorCurr = 3;
    }
    // These checks come after the replacement of COLOR_MOD, whose own slot would fail the second
    // one.
    ASSERT_MSG(m_colorCurr < ARRAY_COUNT(s_colorText), "m_colorCurr < arrsize(s_colorText)");
    ASSERT_MSG(s_colorText[m_colorCurr] != TEXTSTRS, "s_colorText[m_colorCurr] != TEXTSTRS");
    // Without the format flag the text goes in bare, with no colour text around it.
    if (m_flags & FLAG_FORMAT)
        TextAppendIdParamsTo(&line, s_colorText[m_colorCurr], {{P10, Str(m_effect)}});
    else
        TextAppendCodedTo(&line, Str(m_effect));
    // The conditions land on the same line as the effect, directly behind it and without a line
    // join.
    if (!Empty(m_conditions)) {
        const char16_t* c = Enc(TEXT_CONDITIONS, {{P10, Str(m_conditions)}});
        if (m_flags & FLAG_FORMAT) {
            // The alternative colour needs both bits: the caller's option and at least one
            // requirement-like condition among those pending.
            const bool alt = (m_flags & (FLAG_ALT_CONDITIONS | FLAG_REQUIREMENT)) ==
                             (FLAG_ALT_CONDITIONS | FLAG_REQUIREMENT);
            TextAppendIdParamsTo(&line, alt ? 2369 : 2366, {{P10, c}});
        } else {
            TextAppendCodedTo(&line, c);
        }
        m_flags &= ~FLAG_REQUIREMENT;
        m_conditions.Clear();
    }
    // Without this the next Flush would write the same effect again.
    m_effect.Clear();
}

// Searches the whole rest of the list, across group ends. Only the terminator check applies here,
// so words with the skip bit 0x40000 still count as a match.
bool CItemName::LaterHas(u32 index, u32 id, Word* found) const {
    for (u32 i = index + 1; i < m_modCount; ++i) {
        const Word w{m_mods[i]};
        if (w.raw < ITEM_CODE_TERMINATOR && w.Id() == id) {
            if (found)
                *found = w;
            return true;
        }
    }
    return false;
}

// Scales a number by item type. Types 4, 13 and 16 use n, type 7 uses 3n and type 19 uses 2n, each
// as one pending effect. Any other type gets three lines, one per factor, with a condition on
// each.
void CItemName::PerHand(u32 format, const char16_t* text, u32 n) {
    switch (m_itemType) {
        case 4:
        case 13:
        case 16:
            Effect(format, {{P10, text}, {P1, n}});
            return;
        case 7:
            Effect(format, {{P10, text}, {P1, 3 * n}});
            return;
        case 19:
            Effect(format, {{P10, text}, {P1, 2 * n}});
            return;
        default: {
            // With n = 5 the three lines show 15, 10 and 5.
            const u32 factors[3]    = {3, 2, 1};
            const u32 conditions[3] = {51815, 51816, 51817};
            for (u32 i = 0; i < 3; ++i) {
                // Added anew on each pass because Flush clears the conditions. Conditions pending
                // from before the call join the first line only.
                Condition(conditions[i]);
                Effect(format, {{P10, text}, {P1, factors[i] * n}});
                Flush();
            }
            return;
        }
    }
}

void CItemName::DamageLine(Word w) {
    if (m_damage == DAMAGE_NONE)
        Effect(2440, {{P10, Enc(2382)}, {P1, w.B()}, {P2, w.V()}}, 0, 1);
    else
        Effect(2441, {{P10, Enc(2382)}, {P11, Enc(ItemTextDamageName(m_damage))}, {P1, w.B()}, {P2, w.V()}}, 0,
               (m_flags & FLAG_DAMAGE_NAME) ? COLOR_MOD : 1);
}

// The condition of the attribute requirement; false (nothing written) without a valid attribute.
bool CItemName::RequirementCondition() {
    // Also catches ATTRIB_NONE, so kinds that need a requirement write nothing when the item has
    // none.
    if (m_attribRestrict >= CHAR_ATTRIBS)
        return false;
    Condition(2473, {{P10, Enc(ItemTextAttribName(m_attribRestrict))}, {P1, m_requirement}});
    m_flags |= FLAG_REQUIREMENT;
    return true;
}

// Writes a skill's description with the number for a grade from 1 to 4, and names the second name
// part after the skill if the word follows such a modifier. It flushes itself, so callers have
// nothing left to do.
void CItemName::SkillLine(u32 skill, u32 grade) {
    if (skill >= CONST_SKILLS || grade < 1 || grade > 4)
        return;
    const SkillData* data = ConstSkillGetData(skill);
    if (m_nameFlags & NAME_PART2) {
        // Grades 1 to 3 add a grade text to the skill name, while grade 4 uses the bare name.
        const char16_t* skillName = grade <= 3
                                        ? Enc(2443, {{P10, Enc(data->nameId)}, {P11, Enc(s_gradeText[grade])}})
                                        : Enc(data->nameId);
        SetNamePartNested(&m_namePart2, skillName);
    }
    if (data->flags & 0x10000)
        Condition(2481);
    else if (data->flags & 0x20000)
        Condition(2482);
    // The value at level L of the skill's range, rounded to the nearest integer.
    const i64 level = (15 * (i64)grade - 14) >> 1;
    // Read through i32 so that a range that reaches below zero keeps its sign in the 64-bit sums.
    const i64 low   = (i32)data->scale0;
    const i64 high  = (i32)data->scale15;
    // The range spans 15 levels, so grade 4 at level 23 runs on past scale15 along the same slope.
    const i64 span  = (high - low) * level;
    // Half of 15 is added away from zero before dividing, so both signs round alike. With low 10,
    // high 21 and level 8 the span is 88, (88 + 7) / 15 = 6, and the value is 16.
    const i64 value = low + (span >= 0 ? (span + 7) / 15 : -((-span + 7) / 15));
    // The number parameter is unsigned, so a negative value is left out and the description stands
    // alone.
    if (value >= 0)
        Effect(data->descriptionId, {{P1, (u32)value}});
    else
        Effect(data->descriptionId, {});
    Flush();
}

// Bits 1 to 16 hold the item attribute, bit 17 selects the inscription, and otherwise bit 0
// selects the second or first name part. Low bits 0x20005 mean an inscription with attribute 2.
void CItemName::NamePartModifier(Word w) {
    const u32 attribute = (w.raw >> 1) & 0xFFFF;
    const u32 t         = ItemTextItemAttribute(attribute);
    if (w.raw & 0x20000) {
        // Set even if an inscription was already seen, so the flag always describes the word right
        // after this one.
        m_nameFlagsNext = NAME_INSCRIPTION;
        if (!(m_flags & FLAG_INSCRIPTION)) {
            m_inscription = t;
            // Type 8 gets no description line, because Compose uses the inscription as its whole
            // name.
            if (m_itemType != 8 && t != TEXTSTRS) {
                Effect(TEXT_INSCRIPTION, {{P10, Enc(t)}}, 1, COLOR_MOD);
                Flush();
            }
        }
        // Set even when the attribute has no text. The first modifier keeps its place, and later
        // inscriptions are ignored.
        m_flags |= FLAG_INSCRIPTION;
    } else if (w.raw & 0x1) {
        m_nameFlagsNext = NAME_PART2;
        if (!(m_flags & FLAG_PART2) && t != TEXTSTRS)
            SetNamePart(&m_namePart2, t);
        // Set with or without a text. If there was none, the part stays empty and the next word,
        // such as a skill or attribute effect, can fill it.
        m_flags |= FLAG_PART2;
    } else {
        m_nameFlagsNext = NAME_PART1;
        if (!(m_flags & FLAG_PART1) && t != TEXTSTRS)
            SetNamePart(&m_namePart1, t);
        m_flags |= FLAG_PART1;
    }
}

// Most ids only add to the pending conditions and wait for an effect in the same group. Invalid
// values add nothing, so the effect then appears without that condition.
void CItemName::ConditionModifier(Word w) {
    const u32 v = w.V();
    switch (w.Id()) {
        case 1:
        case 14:
            if (v >= CHAR_ATTRIBS)
                return;
            Condition(w.Id() == 1 ? 2473 : 2483, {{P10, Enc(ItemTextAttribName(v))}, {P1, w.B()}});
            m_flags |= FLAG_REQUIREMENT;
            return;
        case 3: Condition(2477); return;
        case 4: Condition(2480); return;
        case 5:
            // An out-of-range type still gives a condition here, with the unknown text, while
            // effect kind 15 drops its line.
            Condition(2476, {{P10, Enc(v < CHAR_DAMAGE_TYPES ? ItemTextDamageName(v) : TEXT_UNKNOWN)}});
            return;
        case 6:
            if (w.Mode() != 2) {
                Effect(2474, {{P10, Enc(2389)}, {P1, v}}, 2, 0);
            } else {
                Condition(2473, {{P10, Enc(2390)}, {P1, v}});
                m_flags |= FLAG_REQUIREMENT;
            }
            return;
        case 7: NamePartModifier(w); return;
        case 8:
            if (v >= CHAR_KINDS)
                return;
            Condition(2479, {{P10, Enc(ItemTextKindName(v))}});
            m_tempValue = v;
            return;
        case 9: Condition(2484); return;
        case 10: Condition(2496); return;
        case 11:
        case 20: {
            const u32 typeName = TypeName(v);
            if (typeName == TEXTSTRS)
                return;
            Condition(w.Id() == 11 ? 52124 : 52125, {{P10, Enc(typeName)}});
            m_flags |= FLAG_REQUIREMENT;
            return;
        }
        case 12: Condition(2489); return;
        case 13: Condition(2495); return;
        case 15: Condition(27726, {{P1, v}}); return;
        case 16: Condition(31874, {{P1, v}}); return;
        case 17: Condition(2490); return;
        case 18: Condition(52062); return;
        case 19: Condition(52064); return;
        default: return;  // 2 and unknown ids
    }
}

// Turns one word into conditions and an effect. Most kinds leave the effect pending for EndGroup,
// so words in one group can share a line; kinds that write several lines flush in between. Range
// checks come before any output, so a bad value leaves no stray condition.
void CItemName::EffectKind(u32 kind, Word w, u32 index) {
    const u32 v  = w.V();
    const u32 b  = w.B();
    const i32 sv = w.SignedV();
    // Shorthand for a condition made of one text and one number.
    auto condFormat = [&](u32 id, u32 text, u32 n) { Condition(id, {{P10, Enc(text)}, {P1, n}}); };
    switch (kind) {
        case 0:
            Condition(2485);
            M(2372, b);
            return;
        case 1:
        // The number shown is what is left to 100: v = 80 writes 20.
        case 2: F(2431, kind == 1 ? 2374 : 2375, 100 - v); return;
        case 3:
        case 4: F(2431, kind == 3 ? 2379 : 2380, b); return;
        case 5:
            condFormat(2439, 2376, v);
            M(56143, b);
            return;
        case 6:
        case 7:
        case 8: {
            const u32 conditions[3] = {2487, 2488, 2490};
            // The table follows the order of the cases, so a new case needs its entry at the
            // matching place.
            Condition(conditions[kind - 6]);
            M(56143, b);
            return;
        }
        case 9:
        case 10:
        case 11:
        case 12: {
            const u32 stats[4] = {2383, 2385, 2386, 2387};
            M(stats[kind - 9], b);
            return;
        }
        case 13: S(2372, sv); return;
        case 14: P(2372, b); return;
        case 15:
            if (v >= CHAR_DAMAGE_TYPES)
                return;
            Condition(2476, {{P10, Enc(ItemTextDamageName(v))}});
            P(2372, b);
            return;
        case 16:
        case 17:
            Condition(2477);
            P(2372, b);
            return;
        case 18:
            if (v >= CHAR_KINDS)
                return;
            Condition(2479, {{P10, Enc(ItemTextKindName(v))}});
            P(2372, b);
            return;
        case 19:
        case 20:
            Condition(2480);
            P(2372, b);
            return;
        case 21: Condition(2484); P(2372, b); return;
        case 22: Condition(2485); P(2372, b); return;
        case 23: Condition(2487); P(2372, b); return;
        case 26: Condition(2488); P(2372, b); return;
        case 24:
        case 25:
            condFormat(kind == 24 ? 2492 : 2491, 2386, v);
            P(2372, b);
            return;
        case 27: F(2437, 2374, v); return;
        case 28:
        case 29: {
            if (v >= CHAR_ATTRIBS)
                return;
            const u32 attribName = ItemTextAttribName(v);
            Condition(kind == 28 ? 2482 : 2481);
            P(attribName, b);
            if (m_nameFlags & NAME_PART2) {
                // Values 1 to 3 add the grade text to the name part; any other value would have no
                // entry in s_gradeText.
                const char16_t* text = b >= 1 && b <= 3
                                           ? Enc(2443, {{P10, Enc(attribName)}, {P11, Enc(s_gradeText[b])}})
                                           : Enc(attribName);
                SetNamePartNested(&m_namePart2, text);
            }
            return;
        }
        case 30:
            condFormat(2439, 2376, v);
            Effect(2432, {{P10, Enc(2375)}});
            return;
        case 31:
        case 55:
            // Here the attribute is in B and V holds the condition's number, the reverse of kinds
            // 28 and 29.
            if (b >= CHAR_ATTRIBS)
                return;
            condFormat(2439, 2376, v);
            Effect(2433, {{P10, Enc(kind == 31 ? 2375 : 2392)}, {P11, Enc(ItemTextAttribName(b))}});
            return;
        case 32:
        case 34:
            if ((m_nameFlags & NAME_PART2) && index > 0 && Word{m_mods[index - 1]}.Id() == 8 &&
                m_tempValue < CHAR_KINDS)
                SetNamePart(&m_namePart2, ItemTextKindSlaying(m_tempValue));
            if (kind == 32)
                S(2382, sv);
            else if (sv < 0)
                F(2431, 2382, (u32)-sv);
            else
                F(2437, 2382, (u32)sv);
            return;
        case 33: F(2437, 2380, b); return;
        case 35:
        case 36:
        case 39:
        case 40: {
            Condition(kind == 35 ? 2478 : kind == 36 ? 2487 : kind == 39 ? 2488 : 2490);
            F(2437, 2380, b);
            return;
        }
        case 37:
        case 38:
            condFormat(kind == 37 ? 2492 : 2491, 2386, v);
            F(2437, 2380, b);
            return;
        case 41: Effect(2466, {{P1, b}}); return;
        case 42:
            // Only the last word of this kind in the list writes, so repeated ones don't give
            // several lines.
            if (!LaterHas(index, ID_KIND_FIRST + 42))
                S(2071, sv, 0, 1);
            return;
        case 43: P(2383, b); return;
        case 44: S(2072, sv); return;
        case 49: S(2069, sv); return;
        case 51: S(2070, sv); return;
        case 99: S(2071, sv); return;
        case 105: S(56143, sv); return;
        case 45:
        case 48:
            Condition(kind == 45 ? 2487 : 2488);
            P(2383, b);
            return;
        case 46:
        case 47:
            condFormat(kind == 46 ? 2492 : 2491, 2386, v);
            P(2383, b);
            return;
        case 50: P(2386, v); return;
        case 52:
        case 53:
        case 54:
            Condition(kind == 52 ? 2487 : kind == 53 ? 2488 : 2490);
            P(2386, v);
            return;
        case 56:
            condFormat(2439, 2376, v);
            if (b == 1)
                Effect(2432, {{P10, Enc(2392)}}, 0, 1);
            else
                Effect(2432, {{P10, Enc(2392)}});
            return;
        case 57:
        case 88:
            condFormat(2439, 2376, b);
            Effect(kind == 57 ? 2465 : 2467, {});
            return;
        case 58:
            if (!LaterHas(index, ID_KIND_FIRST + 58))
                F(2438, 2372, v, 0, 1);
            return;
        case 59:
            Condition(51163);
            // With an item value the range b to v becomes one number, in twentieths: b = 5, v = 15
            // and value 10 give 5 + 10 * 10 / 20 = 10. Value 0 shows both ends of the range.
            if (m_value)
                F(2438, 2372, b + m_value * (v - b) / 20, 0, 1);
            else
                Effect(2440, {{P10, Enc(2372)}, {P1, b}, {P2, v}}, 0, 1);
            return;
        case 60: F(2437, 2373, b); return;
        case 61:
            condFormat(2439, 2376, v);
            F(2437, 2373, b);
            return;
        case 63: {
            if (v >= CHAR_ATTRIBS)
                return;
            Condition(2497, {{P1, b}});
            P(ItemTextAttribName(v), 1);
            if (m_nameFlags & NAME_PART2)
                SetNamePart(&m_namePart2, ItemTextAttribName(v));
            return;
        }
        case 64: {
            // The skill takes all 18 bits, which leaves no room for the attribute and bonus. Those
            // come from a kind 65 word earlier in the list.
            const u32 skill = w.V18();
            if (skill >= CONST_SKILLS || m_tempAttrib >= CHAR_ATTRIBS)
                return;
            const u32 skillName = ConstSkillGetData(skill)->nameId;
            Condition(2494, {{P10, Enc(skillName)}});
            P(ItemTextAttribName(m_tempAttrib), m_tempValue);
            if (m_nameFlags & NAME_PART2)
                SetNamePartNested(&m_namePart2, Enc(skillName));
            return;
        }
        case 65:
            // Writes nothing itself and only keeps both fields for kind 64.
            m_tempValue  = b;
            m_tempAttrib = v;
            return;
        case 66: Effect(2464, {{P1, v}}, 0, 1); return;
        case 67: F(2438, 2377, w.V18(), 1, 0); return;
        case 68:
        case 69: {
            const u32 skill = w.V18();
            if (skill >= CONST_SKILLS)
                return;
            Condition(2481);
            Effect(kind == 68 ? 2468 : 2471, {{P10, Enc(ConstSkillGetData(skill)->nameId)}});
            return;
        }
        case 70:
            // Only the last damage word writes. Earlier ones also leave FLAG_DAMAGE_NAME alone, so
            // the colour choice reaches the one that does.
            if (!LaterHas(index, ID_KIND_FIRST + 70)) {
                DamageLine(w);
                m_flags &= ~FLAG_DAMAGE_NAME;
            }
            return;
        case 71:
            // The word counts from 100, so v = 120 writes 20, and 100 or less writes nothing.
            if (v >= 101)
                F(2437, 2380, v - 100, 1, 1);
            return;
        case 73:
            if (v >= CHAR_DAMAGE_TYPES)
                return;
            // Kept for the damage lines that follow, even if this word gives neither a name part
            // nor a line.
            m_damage = v;
            if (m_nameFlags & NAME_PART1) {
                SetNamePart(&m_namePart1, ItemTextDamageNamePart(v));
                m_flags |= FLAG_DAMAGE_NAME;
            }
            if (m_itemType == 8)
                Effect(2443, {{P10, Enc(2380)}, {P11, Enc(ItemTextDamageName(v))}});
            return;
        case 75: {
            if (v >= ITEM_COLORS || v == 0)
                return;
            const u32 colorName = ItemTextColorName(v);
            // Only colour 1 gets a description line. The other colours show in the name alone.
            if (v == 1)
                Effect(2442, {{P10, Enc(2378)}, {P11, Enc(colorName)}}, 0, 1);
            // Doesn't need the name flag, unlike the other kinds that set this part, but a part
            // that is already set still stays.
            SetNamePartNested(&m_namePart2, Enc(colorName));
            m_flags |= FLAG_DYE;
            return;
        }
        case 79: F(2438, 2384, b); return;
        case 80: F(2438, 2388, v); return;
        case 81: NamePartModifier(w); return;
        case 82: F(2439, 2391, b); return;
        case 86:
            // A skill may be spread over two words. If kind 87 follows, the skill is only kept for
            // it; otherwise it is written as grade 1.
            if (LaterHas(index, ID_KIND_FIRST + 87))
                m_tempValue = w.V18();
            else
                SkillLine(w.V18(), 1);
            return;
        // The stored number is one below the grade, so 1 means grade 2.
        case 87: SkillLine(m_tempValue, w.V18() + 1); return;
        case 89: {
            const u32 t = ItemTypeGetTitleTextId(v);
            if (t == TEXTSTRS)
                return;
            if (m_itemType == 8 && (m_itemFlags & (1u << 26)))
                Effect(37404, {{P10, Enc(56363, {{P10, Enc(t)}})}}, 2, 0);
            else
                Effect(37404, {{P10, Enc(t)}}, 2, 0);
            return;
        }
        case 92:
        case 97: {
            // Kind 92 shows only when the caller asked for closing lines, while kind 97 always
            // may.
            if (kind == 92 && !(m_flags & FLAG_CLOSING))
                return;
            const u32 at = kind == 92 ? v + 3 : v;
            // The offsets above can leave the table, so the bound has to be tested before the slot
            // is read.
            if (at >= ARRAY_COUNT(s_textT) || s_textT[at] == TEXTSTRS)
                return;
            Effect(s_textT[at], {}, 2, 0);
            return;
        }
        case 93: Effect(2470, {}); return;
        case 94: Effect(2469, {}); return;
        case 95:
            if (m_itemType != 5 || v > 4)
                return;
            // The five texts lie in a row, 69416 to 69420, which is why v is limited to 4.
            Effect(69415, {{P10, Enc(69416 + v)}}, 2, 0);
            return;
        case 96: Effect(2505, {}, 1, 1); return;
        case 101: {
            const u32 at = b + 2;
            if (at >= ARRAY_COUNT(s_textT) || s_textT[at] == TEXTSTRS)
                return;
            Effect(s_textT[at], {{P1, v}}, 2, 1);
            return;
        }
        case 106: PerHand(2436, Enc(2383), b); return;
        case 107: PerHand(2436, Enc(2386), v); return;
        case 108:
        case 112:
            for (u32 n : {1u, 3u, 5u}) {
                Condition(kind == 108 ? 27726 : 52063, {{P1, n}});
                P(2372, v);
                // Each step is its own line, so it must be flushed before the next condition is
                // added. The other loops below follow the same pattern.
                Flush();
            }
            return;
        case 109:
            for (u32 n : {1u, 2u, 3u}) {
                Condition(31874, {{P1, n}});
                P(2372, v);
                Flush();
            }
            return;
        case 110:
            for (u32 t : {2094u, 2096u, 2100u, 2102u}) {
                condFormat(2473, t, b);
                P(2372, v);
                Flush();
            }
            return;
        case 111: {
            const u32 typeName = TypeName(b);
            if (typeName == TEXTSTRS)
                return;
            for (u32 n = 1; n <= 4; ++n) {
                Condition(52126, {{P10, Enc(typeName)}, {P1, n}});
                P(2372, v);
                Flush();
            }
            return;
        }
        case 113:
            for (u32 n : {80u, 60u, 40u, 20u}) {
                condFormat(2491, 2386, n);
                P(2372, v);
                Flush();
            }
            return;
        case 114:
            Condition(53730);
            P(2372, v);
            return;
        case 115:
        case 132:
            if (b >= CHAR_DAMAGE_TYPES)
                return;
            PerHand(53729, Enc(ItemTextDamageName(b)), v);
            return;
        case 117:
            // Both values are checked before the first line goes out, so the pair appears whole or
            // not at all.
            if (b >= CONDITION_NONE || v >= CONDITION_NONE)
                return;
            Condition(2482);
            Effect(2471, {{P10, Enc(ItemTextConditionName(b))}});
            // Separates the two effects, which would otherwise merge into one with both conditions
            // behind it.
            Flush();
            Condition(2482);
            Effect(2471, {{P10, Enc(ItemTextConditionName(v))}});
            return;
        case 118: {
            const u32 text = ItemTextDescription(w.V18());
            if (text != TEXTSTRS)
                Effect(text, {}, 2, 0);
            return;
        }
        case 120: {
            if (m_attribRestrict >= CHAR_ATTRIBS)
                return;
            // Below 45 the attribute stands for itself, so a group of one lets the same loop serve
            // both cases.
            AttribGroup own{1, {ItemTextAttribName(m_attribRestrict)}};
            const AttribGroup& group =
                m_attribRestrict >= ATTRIB_GROUP_FIRST ? s_attribGroups[m_attribRestrict - ATTRIB_GROUP_FIRST] : own;
            for (u32 i = 0; i < group.count; ++i) {
                condFormat(2473, group.texts[i], m_requirement);
                // Needed on every pass, since Flush clears the flag along with the conditions.
                m_flags |= FLAG_REQUIREMENT;
                DamageLine(w);
                Flush();
            }
            // Cleared after the loop so that all lines of the group get the same colour.
            m_flags &= ~FLAG_DAMAGE_NAME;
            return;
        }
        case 121:
            if (RequirementCondition())
                F(2438, 2372, v, 0, 1);
            return;
        case 122:
            // Only attribute 45 is spread over its group here. Kind 120 does so for 45 and up.
            if (m_attribRestrict == ATTRIB_GROUP_FIRST) {
                const AttribGroup& group = s_attribGroups[0];
                for (u32 i = 0; i < group.count; ++i) {
                    condFormat(2473, group.texts[i], m_requirement);
                    m_flags |= FLAG_REQUIREMENT;
                    S(2071, sv, 0, 1);
                    Flush();
                }
            } else if (RequirementCondition()) {
                S(2071, sv, 0, 1);
            }
            return;
        case 123:
            if (RequirementCondition())
                S(2069, sv, 0, 1);
            return;
        // The low 16 bits are the skill and the two bits above them the grade minus one: 0x20064
        // is skill 100 at grade 3.
        case 124: SkillLine(w.raw & 0xFFFF, ((w.raw >> 16) & 3) + 1); return;
        case 125: M(56143, v); return;
        case 126:
        case 128: {
            // ATTRIB_NONE itself passes and picks the general text further down; only values
            // beyond it are dropped.
            if (m_attribRestrict > ATTRIB_NONE)
                return;
            condFormat(2439, 2376, v);
            const u32 stat = kind == 126 ? 2375 : 2392;
            if (m_attribRestrict == ATTRIB_NONE)
                Effect(56260, {{P10, Enc(stat)}});
            else
                Effect(2433, {{P10, Enc(stat)}, {P11, Enc(ItemTextAttribName(m_attribRestrict))}});
            return;
        }
        case 127:
            if (RequirementCondition())
                S(2372, sv);
            return;
        case 129:
            if (m_attribRestrict > ATTRIB_NONE)
                return;
            condFormat(2439, 2376, v);
            P(m_attribRestrict == ATTRIB_NONE ? 56454 : ItemTextAttribName(m_attribRestrict), 1);
            return;
        case 130: {
            Word later{0};
            // The general text, used when no kind 28 word follows to supply an attribute.
            u32  stat = 56454;
            if (LaterHas(index, ID_KIND_FIRST + 28, &later)) {
                // A kind 28 word with an invalid attribute drops the line instead of falling back
                // to the general text.
                if (later.V() >= CHAR_ATTRIBS)
                    return;
                stat = ItemTextAttribName(later.V());
            }
            Condition(2481);
            P(stat, b);
            return;
        }
        case 131:
            if (v >= CONDITION_NONE)
                return;
            Condition(2481);
            Effect(2471, {{P10, Enc(ItemTextConditionName(v))}});
            return;
        case 135: S(2069, w.SignedV18()); return;
        case 136: {
            const u32 part = Kind136Part(v);
            if (part == TEXTSTRS)
                return;
            Condition(79272);
            F(2438, ItemTextAttribName(v), b);
            if (m_nameFlags & NAME_PART2)
                SetNamePart(&m_namePart2, part);
            return;
        }
        default:
            return;  // kinds that write nothing (119, the requirement, is read before)
    }
}

// Sorts one word by id: 1 to 20 are conditions, 513 is handled here, and 514 to 650 are effects.
// Other ids write nothing.
void CItemName::ReadWord(u32 index) {
    const Word w{m_mods[index]};
    // Moved before the skip test, so a skipped word uses up the name flags and they can't reach a
    // word further on.
    m_nameFlags     = m_nameFlagsNext;
    m_nameFlagsNext = 0;
    if (w.Skipped())
        return;
    const u32 id = w.Id();
    if (id >= ID_KIND_FIRST && id <= ID_KIND_LAST)
        EffectKind(id - ID_KIND_FIRST, w, index);
    else if (id == ID_KIND_OWN) {
        Condition(2484);
        M(2372, w.B());
    } else if (id >= 1 && id <= ID_CONDITION_LAST)
        ConditionModifier(w);
}

// Walks the words in order and closes a group at each word that carries the end bit. PrePass must
// have run first, because some effects need the requirement it finds.
void CItemName::Interpret(u32 modCount, const u32* mods) {
    m_mods     = mods;
    m_modCount = modCount;
    for (u32 i = 0; i < modCount; ++i) {
        const Word w{mods[i]};
        if ((m_flags & FLAG_NO_NAME_PARTS) && !w.Skipped() && w.IsNamePart()) {
            // The modifier and the word it names are both left out; each may end its group.
            if (w.EndsGroup())
                EndGroup();
            // Steps onto the named word as well, which may be past the end if the modifier was
            // last.
            if (++i < modCount && Word{mods[i]}.EndsGroup())
                EndGroup();
            continue;
        }
        ReadWord(i);
        if (w.EndsGroup())
            EndGroup();
    }
    // The last group may lack an end bit, and its effect would be lost without this.
    EndGroup();
}

// Writes the notes that come from the item's flags and type, and reads the requirement ahead of
// the effects. Because it runs before Interpret, its notes stand first in their lines.
void CItemName::PrePass(u32 nameOptions, u32 extraValue, u32 modCount, const u32* mods) {
    if ((nameOptions & ITEM_NAME_PRICE) && extraValue)
        m_flags |= FLAG_PRICE;
    if (nameOptions & ITEM_NAME_CLOSING)
        m_flags |= FLAG_CLOSING;
    if (m_itemFlags & 0x800000)
        Note(2453, 1, COLOR_MOD);
    // Bits 26 and 27 are read as one number, so this needs bit 27 set and bit 26 clear.
    if (((m_itemFlags >> 26) & 3) == 2)
        Note(55327, 2, COLOR_MOD);
    if ((m_itemFlags & 0x2) && m_itemType && (m_itemFlags & 0x4000))
        Note(70534, 2, 1);
    if (nameOptions & ITEM_NAME_KIND_NOTES) {
        switch (m_itemType) {
            case 0:
            case 17: Note(2461, 0, 1); break;
            case 8: Note(2454, 0, 1); break;
            case 21: Note(2460, 0, 1); break;
            case 11:
                if (!(m_itemFlags & (0x20000 | 0x100)))
                    Note((m_itemFlags & 0x20) ? 2458 : 2457, 0, 1);
                break;
            default: break;
        }
    }
    // Interpret is then skipped, but the notes, price and closing lines are still written.
    if (m_itemType == 17)
        m_flags |= FLAG_NO_MODS;
    if ((m_itemFlags & 0x200000) && m_itemType != 5)
        Note(m_itemType == 32 ? 2451 : 2452, 2, 0);
    // Read in advance so that effects placed before the requirement word can use it too. If there
    // are several, the last one counts.
    for (u32 i = 0; i < modCount; ++i) {
        const Word w{mods[i]};
        if (w.Id() == ID_REQUIREMENT) {
            m_requirement    = w.B();
            m_attribRestrict = w.V();
        }
    }
}

// Builds the name for count n from the base name and the parts the words have set. Flags such as
// FLAG_MOD_COLOR must be final, so it runs after all lines are flushed.
void CItemName::Compose(Coded* out, u32 n) {
    ASSERT_MSG(m_baseName && m_baseName[0], "m_baseName");
    out->Clear();
    if (m_itemType == 8 && m_inscription != TEXTSTRS) {
        TextEncodeIdParamsTo(out, TEXT_INSCRIPTION, {{P10, Enc(m_inscription)}});
    } else {
        const bool      hasA = !Empty(m_namePart1);
        const bool      hasB = !Empty(m_namePart2);
        const char16_t* a    = hasA ? Str(m_namePart1) : nullptr;
        const char16_t* b    = hasB ? Str(m_namePart2) : nullptr;
        // Added to the text id wherever a second part is present: with both parts and a count,
        // 2359 becomes 2360. Names with only the first part have no such variant.
        const u32       d    = (m_flags & FLAG_DYE) ? 1 : 0;
        const char16_t* name;
        // A count of 1 is left out of the name unless the caller always wants the quantity.
        if (n > 1 || (m_flags & FLAG_QUANTITY)) {
            if (hasA && hasB)
                name = Enc(2359 + d, {{P1, n}, {P10, m_baseName}, {P11, a}, {P12, b}});
            else if (hasA)
                name = Enc(2358, {{P1, n}, {P10, m_baseName}, {P11, a}});
            else if (hasB)
                name = Enc(2361 + d, {{P1, n}, {P10, m_baseName}, {P11, b}});
            else
                name = Enc(2357, {{P1, n}, {P10, m_baseName}});
        } else {
            if (hasA && hasB)
                name = Enc(2353 + d, {{P10, m_baseName}, {P11, a}, {P12, b}});
            else if (hasA)
                name = Enc(2352, {{P10, m_baseName}, {P11, a}});
            else if (hasB)
                name = Enc(2355 + d, {{P10, m_baseName}, {P11, b}});
            else
                name = m_baseName;
        }
        if (m_flags & FLAG_FORMAT) {
            u32 frame;
            // The item's flags decide the frame first. Without any of them, it depends on whether
            // some line was written in the modifier colour.
            if (m_itemFlags & 0x10)
                frame = (m_itemFlags & 0x10000000) ? 65820 : 2371;
            else if (m_itemFlags & 0x20000)
                frame = 2368;
            else if (m_itemFlags & 0x400000)
                frame = 2370;
            else
                frame = (m_flags & FLAG_MOD_COLOR) ? 2367 : 2365;
            TextEncodeIdParamsTo(out, frame, {{P10, name}});
        } else {
            TextAppendCodedTo(out, name);
        }
    }
    // Appended outside the frame, and after an inscription name as well.
    if (m_flags & FLAG_PRICE)
        TextAppendIdTo(out, TEXT_PRICE_CLOSE);
}

const char16_t* CItemName::Build(const char16_t* baseName, u32 quantity, u32 itemType, u32 value, u32 nameOptions,
                                 u32 itemFlags, u32 unitValue, u32 extraValue, u32 modCount, const u32* mods,
                                 const char16_t** name, const char16_t** singularName,
                                 const char16_t** description) {
    ASSERT(mods || !modCount);
    // Makes all scratch slots free again, so nested strings of the previous build must no longer
    // be in use.
    m_scratchUsed    = 0;
    m_baseName       = baseName;
    m_itemFlags      = itemFlags;
    m_itemType       = itemType;
    m_value          = value;
    m_flags          = 0;
    m_tempValue      = 0;
    m_tempAttrib     = 0;
    m_attribRestrict = ATTRIB_NONE;
    m_requirement    = 0;
    m_colorCurr      = 1;
    m_damage         = DAMAGE_NONE;
    m_inscription    = TEXTSTRS;
    m_line           = 2;
    m_nameFlags      = 0;
    m_nameFlagsNext  = 0;
    // The builder is reused, so text left over from the previous item would otherwise show up in
    // this one.
    for (Coded* s : {&m_conditions, &m_namePart1, &m_effect, &m_lines[0], &m_lines[1], &m_lines[2], &m_namePart2})
        s->Clear();
    ASSERT_MSG(m_baseName && m_baseName[0], "m_baseName");

    // The option flags have to be set before PrePass, because its notes are flushed at once and
    // Flush already looks at FLAG_FORMAT.
    if (nameOptions & ITEM_NAME_FORMAT)
        m_flags |= FLAG_FORMAT;
    if (nameOptions & ITEM_NAME_ALT_CONDITIONS)
        m_flags |= FLAG_ALT_CONDITIONS;
    if (nameOptions & ITEM_NAME_ALWAYS_QUANTITY)
        m_flags |= FLAG_QUANTITY;
    if (nameOptions & ITEM_NAME_NO_NAME_PARTS)
        m_flags |= FLAG_NO_NAME_PARTS;

    PrePass(nameOptions, extraValue, modCount, mods);
    if (!(m_flags & FLAG_NO_MODS))
        Interpret(modCount, mods);

    // Needs item flag bit 0 and a unit value, and leaves out types 3 and 20. A quantity of 5 at
    // 250 gives 1250, shown in the short form as 1 and 250.
    if ((nameOptions & ITEM_NAME_TOTAL_PRICE) && unitValue && itemType != 20 && itemType != 3 && (itemFlags & 1)) {
        Effect(2442, {{P10, Enc(2393)}, {P11, Price(quantity * unitValue, 1)}}, 2, 0);
        Flush();
    }
    if (m_flags & FLAG_PRICE) {
        Effect(2442, {{P10, Enc(71728)}, {P11, Price(extraValue, 0)}}, 2, 8);
        Flush();
    }
    if (m_flags & FLAG_CLOSING) {
        const u32 closing = ClosingText(itemType);
        if (closing != TEXTSTRS)
            Note(closing, 2, 0);
    }

    const char16_t* last = nullptr;
    if (name) {
        // Type 20 shows its unit value as the count instead of the quantity.
        Compose(&m_name, itemType == 20 ? unitValue : quantity);
        last = *name = Str(m_name);
    }
    if (singularName) {
        // Composed anew with count 1. The number still appears if the caller always wants the
        // quantity.
        Compose(&m_singular, 1);
        last = *singularName = Str(m_singular);
    }
    if (description) {
        m_description.Clear();
        for (const Coded& line : m_lines) {
            // Empty lines are passed over, so no join text appears at the start or twice in a row.
            if (Empty(line))
                continue;
            if (!Empty(m_description))
                TextAppendIdTo(&m_description, TEXT_JOIN);
            TextAppendCodedTo(&m_description, Str(line));
        }
        *description = Empty(m_description) ? nullptr : Str(m_description);
        // With a description requested this is the return value, and it is null if no line has
        // text, even when a name was built.
        return *description;
    }
    // The last name composed, or null when no output was asked for.
    return last;
}

// The thread's builder.
CItemName* Builder() {
    // One builder per thread needs no lock, and results from one thread aren't touched by builds
    // on another.
    static thread_local CItemName s_builder;
    return &s_builder;
}

}  // namespace

const char16_t* ItemNameBuild(const char16_t* baseName, u32 quantity, u32 itemType, u32 value, u32 nameOptions,
                              u32 itemFlags, u32 unitValue, u32 extraValue, u32 modCount, const u32* mods,
                              const char16_t** name, const char16_t** singularName, const char16_t** description) {
    return Builder()->Build(baseName, quantity, itemType, value, nameOptions, itemFlags, unitValue, extraValue,
                            modCount, mods, name, singularName, description);
}

// Uses its own per-thread buffer, so it can be called without losing strings from ItemNameBuild.
const char16_t* ItemNameFormatPrice(u32 amount, u32 shortForm) {
    return TextConcatCoded(u"", FormatPriceTo(&PriceScratch(), amount, shortForm));
}
