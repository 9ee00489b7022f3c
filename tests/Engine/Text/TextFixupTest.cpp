// Fix-ups straight on finished texts: every language's articles and endings, separators,
// escapes and unknown tags; the table's order and lookup; the names found for the hashes; the
// Korean final-consonant rule against ICU.
#include "Engine/Text/TextFixup.h"
#include "Engine/Text/TextFixupTags.h"
#include "Support/TextTestSupport.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>


namespace {

using namespace texttest;

// Runs the fix-ups alone, with no string file or request involved. The result ends in a zero that
// Count() includes, hence the length of Count() - 1. The check looks at the count first, so that
// Top() is not read on an empty array.
std::u16string Apply(const std::u16string& text, u32 language, u32 feminine = 0) {
    TArray<char16_t> dest;
    TextFixupApply(&dest, text.c_str(), language, feminine);
    EXPECT_TRUE(dest.Count() && !*dest.Top());
    return std::u16string(dest.Ptr(), dest.Count() - 1);
}

std::u16string G(u32 hash) {
    return Tag(hash);
}

class TextFixupTest : public TextContextTest {};

TEST_F(TextFixupTest, KnownNamesAndFoundNamesHashToTheTable) {
    // Written as plain numbers so that a change to the hash function shows up here: tags are
    // looked up by hash, and with other values they would no longer be found in the table. The
    // same five numbers stand in the loop below.
    EXPECT_EQ(StrHashI(u"sep"), 0x782D2CF2u);
    EXPECT_EQ(StrHashI(u"sing"), 0x9F439ECDu);
    EXPECT_EQ(StrHashI(u"plur"), 0x48D633B8u);
    EXPECT_EQ(StrHashI(u"nosep"), 0x2F8DE7BEu);
    EXPECT_EQ(StrHashI(u"\""), 0xE87B47C7u);
    for (const HashName& row : HashNames())
        EXPECT_EQ(StrHashI(row.name), row.hash) << row.role;
    // Every tag of the table has a name, except the second quoted plural form: no name of up to
    // seven characters ending in its double quote hashes to it.
    for (const TextFixupRec& rec : TEXT_FIXUP_TABLE) {
        // The hashes of the five names checked above, and the one tag that is let off because no
        // name is known for it.
        bool named = rec.hash == 0x782D2CF2 || rec.hash == 0x9F439ECD || rec.hash == 0x48D633B8 ||
                     rec.hash == 0x2F8DE7BE || rec.hash == 0xE87B47C7 || rec.hash == FIXUP_TAG_PLURAL_TEXT_EX;
        for (const HashName& row : HashNames())
            named = named || row.hash == rec.hash;
        EXPECT_TRUE(named) << std::hex << rec.hash;
    }
}

TEST_F(TextFixupTest, TableIsSortedAndFindKeepsItsOrder) {
    // Less or equal and not strictly less, because one hash may have several records for different
    // languages, such as the ending s at 13 for Spanish and at 16 for German.
    for (u32 i = 1; i < FIXUP_RECORDS; ++i)
        EXPECT_LE(TEXT_FIXUP_TABLE[i - 1].hash, TEXT_FIXUP_TABLE[i].hash) << i;
    struct Row {
        u32 hash, language, position;
        i32 index;  // into the table, -1 for none
    };
    // A lookup must match hash, language and position together. With any language the first record
    // of the hash is returned, so the order among equal hashes matters. Italian has no record for
    // the ending s, and at the start of a word the tag is not found even for English. 0xFFFFFFFF
    // sorts behind every other hash and takes the search to the end of the table.
    const Row rows[] = {
        {FIXUP_TAG_ENDING_S, ES, FIXUP_POS_AFTER_WORD, 13},
        {FIXUP_TAG_ENDING_S, DE, FIXUP_POS_AFTER_WORD, 16},
        {FIXUP_TAG_ENDING_S, FIXUP_LANGUAGE_ANY, FIXUP_POS_AFTER_WORD, 13},
        {FIXUP_TAG_ENDING_S, IT, FIXUP_POS_AFTER_WORD, -1},
        {FIXUP_TAG_ENDING_S, EN, FIXUP_POS_WORD_START, -1},
        {FIXUP_TAG_ENDING_N, DE, FIXUP_POS_AFTER_WORD, 41},
        {FIXUP_TAG_NEUTER, DE, FIXUP_POS_WORD_START, 42},
        {FIXUP_TAG_NEUTER, EN, FIXUP_POS_AFTER_WORD, -1},
        {FIXUP_TAG_NO_FEMININE, KO, FIXUP_POS_EITHER, 0},
        {FIXUP_TAG_FR_ENDING_X, FR, FIXUP_POS_AFTER_WORD, 58},
        {0x12345678, EN, FIXUP_POS_EITHER, -1},
        {0xFFFFFFFF, EN, FIXUP_POS_EITHER, -1},
    };
    for (const Row& row : rows) {
        const TextFixupRec* rec = TextFixupFind(row.hash, row.language, row.position);
        // The result points into the table itself, so subtracting its start gives the index. A
        // null result stands for "none" and becomes -1.
        EXPECT_EQ(rec ? (i32)(rec - TEXT_FIXUP_TABLE) : -1, row.index) << std::hex << row.hash;
    }
}

TEST_F(TextFixupTest, LanguageRows) {
    // Short names for the tags used most. Articles stand before the word, while gender, plural and
    // proper-name tags stand directly at the word they describe.
    const std::u16string an = G(FIXUP_TAG_EN_INDEF), the = G(FIXUP_TAG_EN_DEF), s = G(FIXUP_TAG_ENDING_S);
    const std::u16string m = G(FIXUP_TAG_MASCULINE), f = G(FIXUP_TAG_FEMININE), n = G(FIXUP_TAG_NEUTER);
    const std::u16string pm = G(FIXUP_TAG_PLURAL_MASCULINE), pf = G(FIXUP_TAG_PLURAL_FEMININE);
    const std::u16string proper = G(FIXUP_TAG_PROPER), unique = G(FIXUP_TAG_UNIQUE);
    struct Row {
        const char*    what;
        u32            language;
        std::u16string text;
        std::u16string shown;
    };
    // [sing] and [plur] print nothing but set the number for the ending behind the word: "5[plur]
    // apple" with the ending s gives "5 apples". [nosep] holds until the next space, so "[nosep]
    // 1[sep]234" has its comma again. A word without a gender tag gets both forms, "le(la) mur".
    // English drops the article and its space before a proper or unique name. A known tag with no
    // record for the language, like the last row, vanishes without a trace, unlike an unknown one.
    const Row rows[] = {
        {"an apple", EN, an + u" apple", u"an apple"},
        {"an 8", EN, an + u" 8", u"an 8"},
        {"a sword", EN, an + u" sword", u"a sword"},
        {"upper case vowel", EN, an + u" Orb", u"an Orb"},
        {"a(n) at the end", EN, u"take " + an, u"take a(n)"},
        {"proper name", EN, the + u" " + proper + u"London", u"London"},
        {"unique", EN, an + u" " + unique + u"Sun", u"Sun"},
        {"plural s", EN, u"5[plur] apple" + s, u"5 apples"},
        {"singular", EN, u"1[sing] apple" + s, u"1 apple"},
        {"separator", EN, u"1[sep]234[plur]", u"1,234"},
        {"separator German", DE, u"1[sep]234[plur]", u"1.234"},
        {"separator Spanish", ES, u"1[sep]234", u"1.234"},
        {"separator Korean", KO, u"1[sep]234", u"1,234"},
        {"no separator", EN, u"[nosep]1[sep]234", u"1234"},
        {"separator stops at a space", EN, u"[nosep] 1[sep]234", u" 1,234"},
        {"escapes", EN, u"\\[sep] a\\\\b", u"[sep] a\\b"},
        {"bracket tags", EN, G(FIXUP_TAG_LBRACKET) + u"x" + G(FIXUP_TAG_RBRACKET) + G(FIXUP_TAG_NULL), u"[x]"},
        {"markup is copied", EN, u"<c=@x>" + an + u" apple</c>", u"<c=@x>an apple</c>"},
        {"segment markers are dropped", EN, u"\u0003ab\u0001\u0003cd\u0001", u"abcd"},
        {"German eine", DE, G(FIXUP_TAG_DE_INDEF_NOM) + u" " + f + u"Axt", u"eine Axt"},
        {"German einen", DE, G(FIXUP_TAG_DE_INDEF_ACC) + u" " + m + u"Stab", u"einen Stab"},
        {"German eines neuter", DE, G(FIXUP_TAG_DE_INDEF_GEN) + u" " + n + u"Schwert", u"eines Schwert"},
        {"German plural dative indefinite", DE, G(FIXUP_TAG_DE_INDEF_DAT) + u" " + pf + u"\u00C4xte", u"\u00C4xte"},
        {"German des", DE, G(FIXUP_TAG_DE_DEF_GEN) + u" " + m + u"Stab" + G(FIXUP_TAG_ENDING_E) + u"s", u"des Stabs"},
        {"German plural die", DE, G(FIXUP_TAG_DE_DEF_NOM) + u" 5[plur] " + m + u"Stab" + G(FIXUP_TAG_ENDING_E), u"die 5 Stabe"},
        {"German proper indefinite", DE, G(FIXUP_TAG_DE_INDEF_NOM) + u" " + proper + f + u"Anna", u"die Anna"},
        {"French la", FR, G(FIXUP_TAG_FR_DEF) + u" " + f + u"\u00E9p\u00E9e", u"la \u00E9p\u00E9e"},
        {"French l'", FR, G(FIXUP_TAG_FR_DEF) + u" " + m + u"arbre", u"l'arbre"},
        {"French le(la)", FR, G(FIXUP_TAG_FR_DEF) + u" mur", u"le(la) mur"},
        {"French un(e)", FR, G(FIXUP_TAG_INDEF) + u" mur", u"un(e) mur"},
        {"French al ending", FR, u"2[plur] xl" + G(FIXUP_TAG_FR_ENDING_AL), u"2 xax"},
        {"French x", FR, u"2[plur] jeu" + G(FIXUP_TAG_FR_ENDING_X), u"2 jeux"},
        {"Italian lo", IT, G(FIXUP_TAG_IT_DEF) + u" " + m + u"zaino", u"lo zaino"},
        {"Italian l'", IT, G(FIXUP_TAG_IT_DEF) + u" " + m + u"albero", u"l'albero"},
        {"Italian il", IT, G(FIXUP_TAG_IT_DEF) + u" " + m + u"libro", u"il libro"},
        {"Italian gli", IT, G(FIXUP_TAG_IT_DEF) + u" " + pm + u"studenti", u"gli studenti"},
        {"Italian un'", IT, G(FIXUP_TAG_INDEF) + u" " + f + u"ascia", u"un'ascia"},
        {"Italian uno", IT, G(FIXUP_TAG_INDEF) + u" " + m + u"gnomo", u"uno gnomo"},
        {"Italian ending i", IT, u"3[plur] libro" + G(FIXUP_TAG_ENDING_I), u"3 libri"},
        {"Italian drop vowel", IT, u"3[plur] re" + G(FIXUP_TAG_IT_DROP_VOWEL), u"3 r"},
        {"Spanish la", ES, G(FIXUP_TAG_ES_DEF) + u" " + f + u"espada", u"la espada"},
        {"Spanish unos", ES, G(FIXUP_TAG_INDEF) + u" " + pm + u"arcos", u"unos arcos"},
        {"Spanish es", ES, u"2[plur] flor" + G(FIXUP_TAG_ENDING_ES), u"2 flores"},
        {"Korean consonant", KO, u"\uCC45" + G(FIXUP_TAG_KO_EUL_REUL), u"\uCC45\uC744"},
        {"Korean vowel", KO, u"\uC0AC\uACFC" + G(FIXUP_TAG_KO_EUL_REUL), u"\uC0AC\uACFC\uB97C"},
        {"Korean euro", KO, u"\uCC45" + G(FIXUP_TAG_KO_EURO_RO), u"\uCC45\uC73C\uB85C"},
        {"Korean none", KO, G(FIXUP_TAG_KO_EUN_NEUN), u"\uC740(\uB294)"},
        {"English tag in another language", FR, u"x" + s, u"x"},
    };
    // Every row runs with the feminine flag at its default of 0.
    for (const Row& row : rows)
        EXPECT_EQ(Apply(row.text, row.language), row.shown) << row.what;
}

TEST_F(TextFixupTest, QuotedReplacements) {
    const std::u16string fem   = G(FIXUP_TAG_FEMININE_TEXT);  // [name"], name ending in its quote
    // The replacement goes between the quote that ends the tag's name and a second quote, as in
    // name"Heroine"]. The helper returns a closed tag, so its bracket has to come off first.
    const std::u16string femQ  = fem.substr(0, fem.size() - 1);  // without the ']'
    // The name of the plural form is the quote alone, the one-character name hashed in the first
    // test.
    const std::u16string plural = u"[\"";
    struct Row {
        const char*    what;
        std::u16string text;
        u32            feminine;
        std::u16string shown;
    };
    // The replacement takes the place of the word before it: "2[plur] mouse" with "mice" becomes
    // "2 mice". The two tags at the start of a text outweigh the flag of the caller: one gives
    // "Heroine" with the flag at 0, the other "Hero" with the flag at 1.
    const Row rows[] = {
        {"feminine player", u"Hero" + femQ + u"Heroine\"]", 1, u"Heroine"},
        {"male player", u"Hero" + femQ + u"Heroine\"]", 0, u"Hero"},
        {"forced", G(FIXUP_TAG_FORCE_FEMININE) + u"Hero" + femQ + u"Heroine\"]", 0, u"Heroine"},
        {"suppressed", G(FIXUP_TAG_NO_FEMININE) + u"Hero" + femQ + u"Heroine\"]", 1, u"Hero"},
        {"plural replacement", u"2[plur] mouse" + plural + u"mice\"]", 0, u"2 mice"},
        {"singular keeps the word", u"1[sing] mouse" + plural + u"mice\"]", 0, u"1 mouse"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Apply(row.text, EN, row.feminine), row.shown) << row.what;
}

TEST_F(TextFixupTest, UnknownTagsAreLoggedAndShown) {
    ErrorLines errors;
    EXPECT_EQ(Apply(u"a [zzqq] b", EN), u"a [zzqq] b");
    EXPECT_TRUE(errors.Has(u"Invalid text fixup [zzqq] hash"));
    // The second line quotes the whole text, so that the string holding the tag can be found.
    EXPECT_TRUE(errors.Has(u"in text string \"a [zzqq] b\""));
    // A bracket that is never closed and an empty pair are copied to the result as they stand.
    EXPECT_EQ(Apply(u"open [tag", EN), u"open [tag");
    EXPECT_EQ(Apply(u"[]", EN), u"[]");
}

// Literal text from outside may hold brackets: a text of 21,845 unknown tags logged two lines for
// each, with the whole text (6 s for 65,536 words, optimised build). The first is logged so, the
// rest are counted.
TEST_F(TextFixupTest, UnknownTagsOfOneTextAreLoggedOnceAndCounted) {
    ErrorLines errors;
    EXPECT_EQ(Apply(u"[qq] a [zz] [ww]", EN), u"[qq] a [zz] [ww]");
    EXPECT_EQ(errors.Count(u"Invalid text fixup"), 1u);
    EXPECT_TRUE(errors.Has(u"Invalid text fixup [qq] hash"));
    EXPECT_EQ(errors.Count(u"in text string \"[qq] a [zz] [ww]\""), 1u);
    // Three unknown tags, of which the first is logged in full, leave two to count.
    EXPECT_TRUE(errors.Has(u"Text: 2 more invalid text fixups in that string"));
    // One alone has no count.
    EXPECT_EQ(Apply(u"b [yy]", EN), u"b [yy]");
    // Still one, and that one is from the text before: errors covers both calls, and a single
    // unknown tag adds no count line.
    EXPECT_EQ(errors.Count(u"more invalid text fixups"), 1u);
}

// Texts of 262,144 words made of one tag and its word again and again (what a coded string may
// grow to): each tag reads the spans behind it and the word ahead without a walk over the whole
// text, so that the spans looked at stay a few for each (a walk for each tag looks at billions).
TEST_F(TextFixupTest, TextsOfManyTagsAreWrittenInOneWalk) {
    struct Row {
        const char*    what;
        std::u16string unit;
        u32            language;
        std::u16string shown;  // of each unit
    };
    const std::u16string fem  = G(FIXUP_TAG_FEMININE_TEXT);
    const std::u16string femQ = fem.substr(0, fem.size() - 1);  // without the ']'
    // No unit holds what its tag looks for, or it lies far away. The plural ending finds no number
    // and writes nothing. Each article has only further articles behind it until the final " end",
    // whose vowel makes all of them "an". The particle never has a word before it and writes both
    // forms.
    const Row rows[] = {
        {"plural ending after each word", u"a" + G(FIXUP_TAG_ENDING_S), EN, u"a"},
        {"article before the last word", G(FIXUP_TAG_EN_INDEF), EN, u"an"},
        {"separator in a long number", u"1[sep]", EN, u"1,"},
        {"particle without a word before", G(FIXUP_TAG_KO_I_GA), KO, u"\uC774(\uAC00)"},
        {"feminine word after each word", u" a" + femQ + u"b\"]", EN, u" b"},
    };
    for (const Row& row : rows) {
        std::u16string text, shown;
        while (text.size() < 262144) {
            text += row.unit;
            shown += row.shown;
        }
        // The step counter is not reset between texts, so the test takes the difference.
        const u64      before = TextFixupStepsForTest();
        std::u16string result = Apply(text + u" end", row.language, 1);
        // The limit grows in line with the text, 16 steps for each word. A walk over the whole
        // text for each tag would grow with its square and pass the limit by far.
        EXPECT_LT(TextFixupStepsForTest() - before, 16u * text.size()) << row.what;
        // The 4 is the length of " end".
        EXPECT_EQ(result.size(), shown.size() + 4) << row.what;
        // Compared inside EXPECT_TRUE and not with EXPECT_EQ, which would print both texts of
        // several hundred thousand words on a failure.
        EXPECT_TRUE(result == shown + u" end") << row.what;
    }
}

// The final-consonant rule equals: the syllable's NFD has three code points.
TEST_F(TextFixupTest, KoreanFinalConsonantRuleMatchesIcu) {
    UErrorCode              status = U_ZERO_ERROR;
    // The normaliser is a shared instance owned by ICU and must not be deleted.
    const icu::Normalizer2* nfd    = icu::Normalizer2::getNFDInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    const std::u16string tag = G(FIXUP_TAG_KO_EUL_REUL);
    u32 mismatches = 0;
    // The range is the whole block of composed Hangul syllables, 11,172 of them.
    for (char16_t c = 0xAC00; c <= 0xD7A3; ++c) {
        const icu::UnicodeString parts = nfd->normalize(icu::UnicodeString((UChar)c), status);
        ASSERT_TRUE(U_SUCCESS(status));
        const std::u16string shown = Apply(std::u16string(1, c) + tag, KO);
        // U+AC00 splits into two parts, a consonant and a vowel, and takes the form for vowels.
        // U+AC01 has a final consonant as its third part and takes the other form. All the parts
        // are single UTF-16 units, so length() equals the number of code points.
        const char16_t expected = parts.length() == 3 ? u'\uC744' : u'\uB97C';
        if (shown != std::u16string{c, expected})
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
