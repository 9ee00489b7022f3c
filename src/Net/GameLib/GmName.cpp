// Name rules: the five name validators, the per-mode tables, name normalisation and e-mail
// addresses.
#include "Net/GameLib/GmName.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Uni.h"

namespace {

// Character classes of the validators (one bit each); CLASS_AFTER_REFUSED marks a character
// whose predecessor was not allowed before it.
constexpr u32 CLASS_OTHER      = 0x01;
constexpr u32 CLASS_SPACE      = 0x02;
constexpr u32 CLASS_LOWER      = 0x04;
constexpr u32 CLASS_UPPER      = 0x08;
constexpr u32 CLASS_DIGIT      = 0x10;
constexpr u32 CLASS_HANGUL     = 0x20;
constexpr u32 CLASS_IDEOGRAPH  = 0x40;
constexpr u32 CLASS_KANA       = 0x80;
constexpr u32 CLASS_MIDDLE_DOT = 0x100;
constexpr u32 CLASS_PROLONGED  = 0x200;
constexpr u32 CLASS_AFTER_REFUSED = 0x400;
// The ten class bits without CLASS_AFTER_REFUSED. As a set of allowed predecessors it accepts
// whatever came before, since prev holds one of those ten.
constexpr u32 CLASS_ANY        = 0x3FF;

constexpr char16_t CH_MIDDLE_DOT = 0x30FB;
constexpr char16_t CH_PROLONGED  = 0x30FC;

// The limits of one kind of name per mode.
struct Limits {
    u32 min;
    u32 max;
};
constexpr u32    s_nameRules[NAME_MODES]   = {0x77, 0x77, 0x3B, 0x77, 0x17};
// Counted in width units, not characters: an ideograph is 2 wide here, so {4, 16} in mode 0 means
// two to eight ideographs.
constexpr Limits s_charLimits[NAME_MODES]  = {{4, 16}, {3, 16}, {3, 19}, {4, 16}, {3, 19}};
constexpr Limits s_guildLimits[NAME_MODES] = {{4, 16}, {3, 16}, {3, 31}, {4, 16}, {3, 31}};
constexpr Limits s_tagLimits               = {2, 4};
// The single-width option turns the tag limits into plain character counts, and the capitals
// option lets mixed case such as "aBC" through.
constexpr u32    TAG_OPTIONS               = NAME_OPTION_ANY_CAPITALS | NAME_OPTION_SINGLE_WIDTH;

// Name modes offered per territory: character and guild names, guild tags.
struct TerritoryModes {
    u32 count;
    // Read only the first count entries: the 0 that fills a one-mode row is itself a real mode. In
    // every row tagMode equals modes[0].
    u32 modes[2];
    u32 tagMode;
};
constexpr TerritoryModes s_territoryModes[NAME_TERRITORIES] = {
    {1, {2, 0}, 2}, {2, {4, 2}, 4}, {1, {2, 0}, 2}, {2, {1, 2}, 1},
    {2, {3, 2}, 3}, {2, {0, 2}, 0}, {2, {0, 2}, 0},
};

bool IsUpper(char16_t ch) { return ch >= 'A' && ch <= 'Z'; }
bool IsLower(char16_t ch) { return ch >= 'a' && ch <= 'z'; }
bool IsDigit(char16_t ch) { return ch >= '0' && ch <= '9'; }
bool IsIdeograph(char16_t ch) { return ch >= UNI_IDEOGRAPH_FIRST && ch <= UNI_IDEOGRAPH_LAST; }
bool IsHangul(char16_t ch) { return ch >= 0xAC00 && ch <= 0xD7A3; }
// Leaves out the middle dot and the prolonged mark, because ClassifyJapanese gives each its own
// class and its own allowed predecessors.
bool IsKana(char16_t ch) {
    return (ch >= 0x3041 && ch <= 0x3094) || (ch >= 0x30A1 && ch <= CH_PROLONGED && ch != CH_MIDDLE_DOT &&
                                              ch != CH_PROLONGED);
}

// What a validator makes of one character.
struct CharRule {
    u32  cls;      // CLASS_*
    u32  after;    // classes allowed before it
    bool refused;  // always '#'
    u32  width;    // 1, or 2 for a double-width character
    u32  prev;     // the class the next character sees
};

// Covers the usual case, where the next character sees the same class that is recorded. The
// English digit differs in this and fills its CharRule directly.
CharRule Rule(u32 cls, u32 after, bool refused, u32 width = 1) {
    return CharRule{cls, after, refused, width, cls};
}

// Without NAME_OPTION_ANY_CAPITALS a capital needs a space, a CLASS_OTHER character or the name's
// start before it. "McDonald" becomes "Mc#onald": the D follows a lowercase letter, while the o
// still sees CLASS_UPPER before it and passes.
CharRule ClassifyEnglish(char16_t ch, u32 rules, u32 options) {
    const bool anyCaps = options & NAME_OPTION_ANY_CAPITALS;
    if (IsUpper(ch))
        return Rule(CLASS_UPPER, CLASS_OTHER | CLASS_SPACE | (anyCaps ? CLASS_LOWER | CLASS_UPPER : 0), false);
    if (IsLower(ch))
        return Rule(CLASS_LOWER, CLASS_OTHER | CLASS_LOWER | CLASS_UPPER, false);
    // A space may not follow a space, so in "Anna  Bell" the second one becomes '#', while the B
    // after it is still at a word start.
    if (ch == ' ')
        return Rule(CLASS_SPACE, CLASS_ANY & ~CLASS_SPACE, rules & NAME_RULE_FLAG_NO_SPACES);
    // The digit is refused, but the next character sees CLASS_OTHER, which both letter cases
    // accept. "Ab1c" therefore becomes "Ab#c" and only the digit is marked.
    if (IsDigit(ch))
        return CharRule{CLASS_DIGIT, CLASS_ANY, true, 1, CLASS_OTHER};
    return Rule(CLASS_OTHER, CLASS_ANY, true);
}

// Simplified (mode 0) and Traditional (mode 1) Chinese.
CharRule ClassifyChinese(char16_t ch, u32 mode, u32 options) {
    const u32 wide    = (options & NAME_OPTION_SINGLE_WIDTH) ? 1 : 2;
    const bool anyCaps = options & NAME_OPTION_ANY_CAPITALS;
    if (IsIdeograph(ch)) {
        const u8 want = mode == NAME_MODE_CHS ? UNI_IDEOGRAPH_GB2312 : UNI_IDEOGRAPH_TRADITIONAL;
        if (UniIdeographFlags(ch) & want)
            return Rule(CLASS_IDEOGRAPH, CLASS_ANY, false, wide);
        // An ideograph outside the mode's set has width 1, even where an accepted one is 2 wide.
        return Rule(CLASS_OTHER, CLASS_ANY, true);
    }
    // CLASS_IDEOGRAPH is accepted before a capital only with the capitals option, whereas a
    // lowercase letter may follow an ideograph either way.
    if (IsUpper(ch))
        return Rule(CLASS_UPPER,
                    CLASS_OTHER | CLASS_SPACE | (anyCaps ? CLASS_LOWER | CLASS_UPPER | CLASS_IDEOGRAPH : 0), false);
    if (IsLower(ch))
        return Rule(CLASS_LOWER, CLASS_OTHER | CLASS_LOWER | CLASS_UPPER | CLASS_IDEOGRAPH, false);
    // Unlike in English, the next character sees CLASS_DIGIT, which neither letter case accepts
    // here: in "Ab1c" both the 1 and the c become '#'.
    if (IsDigit(ch))
        return Rule(CLASS_DIGIT, CLASS_ANY, true);
    if (ch == ' ')
        return Rule(CLASS_SPACE, CLASS_ANY, true);
    return Rule(CLASS_OTHER, CLASS_ANY, true);
}

CharRule ClassifyJapanese(char16_t ch, u32 options) {
    const u32 wide    = (options & NAME_OPTION_SINGLE_WIDTH) ? 1 : 2;
    const bool anyCaps = options & NAME_OPTION_ANY_CAPITALS;
    if (IsIdeograph(ch)) {
        if (UniIdeographFlags(ch) & UNI_IDEOGRAPH_JIS_LEVEL1)
            return Rule(CLASS_IDEOGRAPH, CLASS_ANY, false, wide);
        return Rule(CLASS_OTHER, CLASS_ANY, true);
    }
    if (IsKana(ch))
        return Rule(CLASS_KANA, CLASS_ANY, false, wide);
    if (ch == CH_MIDDLE_DOT)
        return Rule(CLASS_MIDDLE_DOT, 0x30FC, false, wide);
    // The mark needs an ideograph or kana directly before it, so it is refused at the start of a
    // name, after a letter and after another mark.
    if (ch == CH_PROLONGED)
        return Rule(CLASS_PROLONGED, CLASS_IDEOGRAPH | CLASS_KANA, false, wide);
    if (IsUpper(ch))
        return Rule(CLASS_UPPER,
                    CLASS_OTHER | CLASS_SPACE |
                        (anyCaps ? CLASS_LOWER | CLASS_UPPER | CLASS_IDEOGRAPH | CLASS_KANA : 0),
                    false);
    if (IsLower(ch))
        return Rule(CLASS_LOWER, CLASS_OTHER | CLASS_LOWER | CLASS_UPPER | CLASS_IDEOGRAPH | CLASS_KANA, false);
    if (IsDigit(ch))
        return Rule(CLASS_DIGIT, CLASS_ANY, true);
    if (ch == ' ')
        return Rule(CLASS_SPACE, CLASS_ANY, true);
    return Rule(CLASS_OTHER, CLASS_ANY, true);
}

// Digits and spaces are refused outright only when rules says so, unlike in the Chinese and
// Japanese classifiers. Hangul is 1 wide, so lengths are character counts. A lowercase letter may
// follow a digit, a capital may not.
CharRule ClassifyKorean(char16_t ch, u32 rules, u32 options) {
    const bool anyCaps = options & NAME_OPTION_ANY_CAPITALS;
    if (IsHangul(ch))
        return Rule(CLASS_HANGUL, CLASS_ANY, false);
    if (IsUpper(ch))
        return Rule(CLASS_UPPER, CLASS_OTHER | CLASS_SPACE | (anyCaps ? CLASS_LOWER | CLASS_UPPER | CLASS_HANGUL : 0),
                    false);
    if (IsLower(ch))
        return Rule(CLASS_LOWER, CLASS_OTHER | CLASS_LOWER | CLASS_UPPER | CLASS_DIGIT | CLASS_HANGUL, false);
    if (IsDigit(ch))
        return Rule(CLASS_DIGIT, CLASS_ANY, rules & NAME_RULE_FLAG_NO_DIGITS);
    if (ch == ' ')
        return Rule(CLASS_SPACE, CLASS_ANY & ~CLASS_SPACE, rules & NAME_RULE_FLAG_NO_SPACES);
    return Rule(CLASS_OTHER, CLASS_ANY, true);
}

CharRule Classify(u32 mode, char16_t ch, u32 rules, u32 options) {
    switch (mode) {
        case NAME_MODE_CHS:
        case NAME_MODE_CHT:
            return ClassifyChinese(ch, mode, options);
        case NAME_MODE_ENGLISH:
            return ClassifyEnglish(ch, rules, options);
        case NAME_MODE_JAPANESE:
            return ClassifyJapanese(ch, options);
        // Takes every mode not named above, so a new mode would get the Korean rules until it has
        // its own case. The public validators assert the mode's range first.
        default:
            return ClassifyKorean(ch, rules, options);
    }
}

// The classes a name without failures may hold, per mode.
u32 ValidClasses(u32 mode) {
    // Used by the asserts in ValidateName. No mask holds CLASS_OTHER or CLASS_AFTER_REFUSED, so a
    // name with either bit must already have failed in EndChecks.
    switch (mode) {
        case NAME_MODE_CHS:
        case NAME_MODE_CHT:
            return CLASS_LOWER | CLASS_UPPER | CLASS_IDEOGRAPH;
        case NAME_MODE_ENGLISH:
            return CLASS_SPACE | CLASS_LOWER | CLASS_UPPER;
        case NAME_MODE_JAPANESE:
            return CLASS_LOWER | CLASS_UPPER | CLASS_IDEOGRAPH | CLASS_KANA | CLASS_MIDDLE_DOT | CLASS_PROLONGED;
        default:
            return CLASS_SPACE | CLASS_LOWER | CLASS_UPPER | CLASS_DIGIT | CLASS_HANGUL;
    }
}

// Some refusals are built into the classifiers and ignore rules, such as digits in English,
// Chinese and Japanese names. The asserts make the caller pass at least the flags that its mode
// forces.
void AssertRules(u32 mode, u32 rules) {
    switch (mode) {
        case NAME_MODE_CHS:
            ASSERT_MSG((rules & NAME_RULE_FLAGS_CHS_FORCE) == NAME_RULE_FLAGS_CHS_FORCE,
                       "(nameRules & NAME_RULE_FLAGS_CHS_FORCE) == NAME_RULE_FLAGS_CHS_FORCE");
            break;
        case NAME_MODE_CHT:
            ASSERT_MSG((rules & NAME_RULE_FLAGS_CHT_FORCE) == NAME_RULE_FLAGS_CHT_FORCE,
                       "(nameRules & NAME_RULE_FLAGS_CHT_FORCE) == NAME_RULE_FLAGS_CHT_FORCE");
            break;
        case NAME_MODE_ENGLISH:
            ASSERT_MSG((rules & NAME_RULE_FLAGS_ENGLISH_FORCE) == NAME_RULE_FLAGS_ENGLISH_FORCE,
                       "(nameRules & NAME_RULE_FLAGS_ENGLISH_FORCE) == NAME_RULE_FLAGS_ENGLISH_FORCE");
            break;
        case NAME_MODE_JAPANESE:
            ASSERT_MSG((rules & NAME_RULE_FLAGS_JPN_FORCE) == NAME_RULE_FLAGS_JPN_FORCE,
                       "(nameRules & NAME_RULE_FLAGS_JPN_FORCE) == NAME_RULE_FLAGS_JPN_FORCE");
            break;
        default:
            // Any one of these three flags satisfies the assert, whereas the other modes need
            // every bit of their forced set.
            ASSERT_MSG(rules & (NAME_RULE_FLAG_MAXIMUM_CHARS | NAME_RULE_FLAG_MINIMUM_CHARS |
                                NAME_RULE_FLAG_NO_FOREIGN_CHARS),
                       "nameRules & (NAME_RULE_FLAG_MAXIMUM_CHARS | NAME_RULE_FLAG_MINIMUM_CHARS | "
                       "NAME_RULE_FLAG_NO_FOREIGN_CHARS)");
            break;
    }
}

// The end checks of a terminated name of count characters and the given length (double-width
// characters counted twice unless the options say otherwise).
u32 EndChecks(u32 mode, char16_t* dst, u32 count, u32 length, u32 allFlags, u32 min, u32 max, u32 rules,
              u32 options) {
    u32 failed = 0;
    if (length < min)
        failed |= NAME_RULE_FLAG_MINIMUM_CHARS;
    // An empty name gets this flag whatever rules and options say; the later tests for two words
    // and native characters can be waived.
    if (!count)
        failed |= mode == NAME_MODE_ENGLISH ? NAME_RULE_FLAG_TWO_WORDS : NAME_RULE_FLAG_NATIVE_CHAR;
    if (length > max)
        failed |= NAME_RULE_FLAG_MAXIMUM_CHARS;
    // Foreign characters and misplaced ones share this flag, so "McDonald" reports it for its
    // capital D alone.
    if (allFlags & (CLASS_OTHER | CLASS_AFTER_REFUSED))
        failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
    // The count test keeps an empty name from reading before the start of dst.
    const char16_t last = count ? dst[count - 1] : 0;
    switch (mode) {
        case NAME_MODE_ENGLISH:
            if (allFlags & CLASS_DIGIT)
                failed |= NAME_RULE_FLAG_NO_DIGITS;
            if (!(rules & NAME_RULE_FLAG_NO_SPACES)) {
                // A refused space is already '#' in dst, so this finds an accepted one that ends
                // the name with no second word after it.
                if (last == ' ') {
                    dst[count - 1] = '#';
                    failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
                }
                // Looks for a space anywhere in the name: "Anna" fails here unless one word is
                // allowed, while "Anna " has its space and fails only for ending with it.
                if (!(allFlags & CLASS_SPACE) && !(options & NAME_OPTION_ONE_WORD))
                    failed |= NAME_RULE_FLAG_TWO_WORDS;
            } else if (allFlags & CLASS_SPACE) {
                failed |= NAME_RULE_FLAG_NO_SPACES;
            }
            break;
        case NAME_MODE_KOREAN:
            if ((allFlags & CLASS_DIGIT) && (rules & NAME_RULE_FLAG_NO_DIGITS))
                failed |= NAME_RULE_FLAG_NO_DIGITS;
            if (!(rules & NAME_RULE_FLAG_NO_SPACES)) {
                if (last == ' ') {
                    dst[count - 1] = '#';
                    failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
                }
            } else if (allFlags & CLASS_SPACE) {
                failed |= NAME_RULE_FLAG_NO_SPACES;
            }
            if ((rules & NAME_RULE_FLAG_NATIVE_CHAR) && !(allFlags & CLASS_HANGUL))
                failed |= NAME_RULE_FLAG_NATIVE_CHAR;
            break;
        default: {  // Chinese and Japanese
            if (allFlags & CLASS_DIGIT)
                failed |= NAME_RULE_FLAG_NO_DIGITS;
            if (allFlags & CLASS_SPACE)
                failed |= NAME_RULE_FLAG_NO_SPACES;
            // Chinese names need an ideograph to count as native; in Japanese kana serve as well,
            // so a name written in kana alone passes.
            u32 native = CLASS_IDEOGRAPH;
            if (mode == NAME_MODE_JAPANESE) {
                native |= CLASS_KANA;
                // A middle dot may join two parts but not close the name, which can be told only
                // once the end is known.
                if (last == ' ' || last == CH_MIDDLE_DOT) {
                    dst[count - 1] = '#';
                    failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
                }
            }
            if ((rules & NAME_RULE_FLAG_NATIVE_CHAR) && !(allFlags & native))
                failed |= NAME_RULE_FLAG_NATIVE_CHAR;
            break;
        }
    }
    return failed;
}

// Passes each character through Classify, checks it against its predecessor and lets EndChecks
// judge the terminated name. Returns 1 when no rule failed, else 0 with the reasons in
// failedRuleFlags. dst receives the display copy in both cases, with '#' for refused characters.
u32 ValidateName(u32 mode, char16_t* dst, const char16_t* src, u32 dstChars, u32 min, u32 max, u32 rules,
                 u32 options, u32* failedRuleFlags, u32* vacantEnglishCount) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(failedRuleFlags);
    ASSERT(vacantEnglishCount);
    if (mode == NAME_MODE_JAPANESE) {
        ASSERT_MSG(dstChars > 1, "maxDstChars > 1");
        ASSERT_MSG(max > 1, "maxValidChars > 1");
    } else {
        ASSERT_MSG(1 < dstChars, "1 < maxDstChars");
        ASSERT_MSG(1 < max, "1 < maxValidChars");
    }
    AssertRules(mode, rules);

    u32 vacant   = max;
    // The start counts as following a space, so the first letter must be a capital and an English
    // or Korean name can't begin with a space. With the capitals option it counts as following
    // CLASS_OTHER, which also admits a lowercase letter.
    u32 prev     = (options & NAME_OPTION_ANY_CAPITALS) ? CLASS_OTHER : CLASS_SPACE;
    u32 allFlags = 0;
    u32 length   = 0;
    u32 count    = 0;
    bool ended   = false;
    // Reads at most dstChars characters of src. When the terminator is found, count is below
    // dstChars, which leaves room for the one written to dst.
    for (; count < dstChars; ++count) {
        const char16_t ch = src[count];
        if (!ch) {
            ended = true;
            break;
        }
        const CharRule rule = Classify(mode, ch, rules, options);
        u32  cls     = rule.cls;
        bool refused = rule.refused;
        // The extra bit goes into allFlags only. prev still takes the character's own class, so
        // one misplaced character doesn't make the rest of the name fail.
        if (!(prev & rule.after)) {
            refused = true;
            cls |= CLASS_AFTER_REFUSED;
        }
        dst[count] = refused ? u'#' : ch;
        allFlags |= cls;
        length += rule.width;
        // Stops at 0 instead of wrapping when the name is too long. Refused characters use up room
        // too: with max 16, three 2-wide ideographs leave 10.
        vacant = vacant > rule.width ? vacant - rule.width : 0;
        prev   = rule.prev;
    }

    u32 failed = 0;
    if (ended) {
        dst[count] = 0;
        failed     = EndChecks(mode, dst, count, length, allFlags, min, max, rules, options);
        if (!failed) {
            const u32 mask = ValidClasses(mode);
            ASSERT_MSG(!(allFlags & ~mask), "! (allFlags & ~MASK)");
            ASSERT_MSG(allFlags & mask, "allFlags & MASK");
        }
    } else {
        // Without a terminator the end checks are skipped, so this is the only flag reported, even
        // if dst already holds '#' for other reasons.
        failed |= NAME_RULE_FLAG_MAXIMUM_CHARS;
    }

    if (failed & NAME_RULE_FLAG_MAXIMUM_CHARS) {
        // A terminated name keeps its full count; an unterminated one is cut to dstChars - 1
        // characters to make room for the terminator.
        const u32 end = count < dstChars - 1 ? count : dstChars - 1;
        dst[end]      = 0;
        // Positions count double-width characters twice in the modes that have them.
        u32 position = 0;
        for (u32 i = 0; i < end; ++i) {
            // Goes by where a character starts. With max 16 and 2-wide ideographs, the ninth
            // starts at 16 and becomes '#', while the eighth starts at 14 and stays.
            if (position >= max)
                dst[i] = '#';
            // Measures src, not dst, because a '#' in dst would count as 1 wide in place of the
            // character it covers.
            position += mode == NAME_MODE_ENGLISH || mode == NAME_MODE_KOREAN
                            ? 1
                            : Classify(mode, src[i], rules, options).width;
        }
    }
    *failedRuleFlags    = failed;
    *vacantEnglishCount = vacant;
    return failed ? 0 : 1;
}

// Shared by character and guild names, which differ only in their limits table. The range assert
// must come before the table reads; passing no options keeps the capital and double-width rules in
// force.
u32 ValidateKind(const Limits* limits, char16_t* dst, const char16_t* src, u32 dstChars, u32 nameMode,
                 u32* failedRuleFlags, u32* vacantEnglishCount) {
    ASSERT_MSG(nameMode < NAME_MODES, "(unsigned)nameMode < NAME_MODES");
    return ValidateName(nameMode, dst, src, dstChars, limits[nameMode].min, limits[nameMode].max,
                        s_nameRules[nameMode], 0, failedRuleFlags, vacantEnglishCount);
}

}  // namespace

u32 NameValidateCharName(char16_t* dst, const char16_t* src, u32 dstChars, u32 nameMode, u32* failedRuleFlags,
                         u32* vacantEnglishCount) {
    return ValidateKind(s_charLimits, dst, src, dstChars, nameMode, failedRuleFlags, vacantEnglishCount);
}

u32 NameValidateGuildName(char16_t* dst, const char16_t* src, u32 dstChars, u32 nameMode, u32* failedRuleFlags,
                          u32* vacantEnglishCount) {
    return ValidateKind(s_guildLimits, dst, src, dstChars, nameMode, failedRuleFlags, vacantEnglishCount);
}

u32 NameValidateTag(char16_t* dst, const char16_t* src, u32 dstChars, u32 nameMode, u32* failedRuleFlags,
                    u32* vacantEnglishCount) {
    // ValidateName doesn't check the range itself, and the tag limits need no table lookup that
    // would depend on it.
    ASSERT_MSG(nameMode < NAME_MODES, "(unsigned)nameMode < NAME_MODES");
    return ValidateName(nameMode, dst, src, dstChars, s_tagLimits.min, s_tagLimits.max, NAME_RULE_FLAGS_TAG,
                        TAG_OPTIONS, failedRuleFlags, vacantEnglishCount);
}

u32 NameGetRules(u32 nameMode) {
    return nameMode < NAME_MODES ? s_nameRules[nameMode] : 0;
}

u32 NameGetTagRules() {
    return NAME_RULE_FLAGS_TAG;
}

namespace {
// A mode out of range yields 0 for both limits instead of an assert, unlike the validators.
void GetLimits(const Limits* limits, u32 nameMode, u32* cchMin, u32* cchMax) {
    ASSERT(cchMin);
    ASSERT(cchMax);
    *cchMin = nameMode < NAME_MODES ? limits[nameMode].min : 0;
    *cchMax = nameMode < NAME_MODES ? limits[nameMode].max : 0;
}
}  // namespace

void NameGetCharLimits(u32 nameMode, u32* cchMin, u32* cchMax) {
    GetLimits(s_charLimits, nameMode, cchMin, cchMax);
}

void NameGetGuildLimits(u32 nameMode, u32* cchMin, u32* cchMax) {
    GetLimits(s_guildLimits, nameMode, cchMin, cchMax);
}

void NameGetTagLimits(u32 nameMode, u32* cchMin, u32* cchMax) {
    ASSERT(cchMin);
    ASSERT(cchMax);
    *cchMin = nameMode < NAME_MODES ? s_tagLimits.min : 0;
    *cchMax = nameMode < NAME_MODES ? s_tagLimits.max : 0;
}

const u32* NameGetModes(u32 territory, u32* nameModeCount) {
    ASSERT(nameModeCount);
    // An unknown territory gets the modes of territory 0. The returned pointer refers to the
    // constant table, so the caller must not free it.
    const TerritoryModes& row = s_territoryModes[territory < NAME_TERRITORIES ? territory : 0];
    *nameModeCount = row.count;
    return row.modes;
}

const u32* NameGetTagModes(u32 territory, u32* nameModeCount) {
    ASSERT(nameModeCount);
    const TerritoryModes& row = s_territoryModes[territory < NAME_TERRITORIES ? territory : 0];
    *nameModeCount = 1;
    // Points at the row's single tagMode field, which the caller reads as an array of one.
    return &row.tagMode;
}

// Rewrites the name in place: outer blanks go, inner runs shrink to one space, and each word gets
// a capital followed by lowercase. "  anna  bELL " becomes "Anna Bell". The name is rewritten even
// when the result is NAME_NORMALIZE_SHORT.
u32 NameNormalize(char16_t* name) {
    ASSERT(name);
    auto separates = [](char16_t ch) { return ch == ' ' || (ch >= 9 && ch <= 13); };
    u32 out        = 0;
    u32 letters    = 0;
    bool inWord    = false;
    for (u32 in = 0; name[in]; ++in) {
        const char16_t ch = name[in];
        if (separates(ch)) {
            inWord = false;
            continue;
        }
        // A word after the first follows at least one skipped separator, so this added space never
        // moves out past in and no unread character is overwritten.
        if (!inWord && out)
            name[out++] = ' ';
        name[out++] = inWord ? UniCharLowerAscii(ch) : UniCharUpperAscii(ch);
        inWord      = true;
        ++letters;
    }
    name[out] = 0;
    // letters counts every character that isn't a separator, so "a b" is long enough and "a" is
    // not.
    return letters < 2 ? NAME_NORMALIZE_SHORT : NAME_NORMALIZE_OK;
}

// Capitals are not accepted, so EmailValidate turns them into '#' instead of lowering their case.
bool ValidateEmailChar(char16_t ch, u32 options) {
    if (ch == '+' || ch == '-' || ch == '.' || ch == '@' || ch == '_' || IsDigit(ch) || IsLower(ch))
        return true;
    return (options & EMAIL_OPTION_BACKSLASH) && (ch == ';' || ch == '\\');
}

// Copies the address while matching it against an '@' followed later by a '.', or the '@' alone
// with EMAIL_OPTION_NO_DOT. Refused characters become '#', and the scan goes on so that dst shows
// every one of them.
u32 EmailValidate(char16_t* dst, const char* src, u32 count, u32 options) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT_MSG(count, "cchMaxDst");
    // The pattern's separators in order; its wildcard must be no e-mail character.
    const char16_t wildcard = '*';
    ASSERT_MSG(!ValidateEmailChar(wildcard, 0), "!ValidateEmailChar(*state, 0)");
    const char16_t separators[2] = {'@', '.'};
    const u32      separatorCount = (options & EMAIL_OPTION_NO_DOT) ? 1 : 2;

    u32      next   = 0;  // the next separator the pattern expects
    u32      result = EMAIL_RESULT_OK;
    char16_t prev   = 0;
    for (u32 i = 0; i < count; ++i) {
        // The step through unsigned char keeps bytes from 0x80 up from being sign-extended into
        // other UTF-16 units.
        char16_t ch = (char16_t)(unsigned char)src[i];
        if (!ch) {
            dst[i] = 0;
            // A missing separator outranks a refused character: "a b" has '#' in dst but returns
            // EMAIL_RESULT_PATTERN.
            return next < separatorCount ? EMAIL_RESULT_PATTERN : result;
        }
        if ((options & EMAIL_OPTION_BACKSLASH) && ch == '\\')
            ch = '@';
        dst[i] = ch;

        bool expected = false;
        if (next < separatorCount && ch == separators[next]) {
            expected = true;
            ++next;
            if (i == 0)
                result = EMAIL_RESULT_PATTERN;
        }
        // The bound is tested first so that src is not read beyond count.
        const bool last      = i + 1 < count && !src[i + 1];
        const bool afterAt   = next >= 1 && !(expected && ch == '@');
        const bool separator = ch == '.' || ch == '@';
        bool refused         = !ValidateEmailChar(ch, options);
        refused |= last && !IsDigit(ch) && !UniIsLetter(ch);
        refused |= ch == '+' && afterAt;
        refused |= ch == '@' && !expected;
        // Two separators may not touch, so the dot in "a@.com" is refused although the pattern
        // expected it.
        refused |= separator && (prev == '.' || prev == '@');
        if (refused) {
            dst[i] = '#';
            result = EMAIL_RESULT_CHAR;
        }
        // Keeps the character itself, not its '#', so a third dot in a row is refused like the
        // second.
        prev = ch;
    }
    // No terminator within count characters: the last one copied is overwritten, and this result
    // replaces whatever was found before.
    dst[count - 1] = 0;
    return EMAIL_RESULT_TOO_LONG;
}
