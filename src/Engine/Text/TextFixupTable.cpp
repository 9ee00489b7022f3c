// The fix-up table: every tag the strings may carry, by the hash of its name.
#include "Engine/Text/TextFixup.h"
#include "Engine/Text/TextFixupTags.h"

namespace {

// Holds the records that tell in which language and at which place of a word a tag applies, and
// finds one of them by hash. The table is constant data whose ascending hash order is checked at
// compile time, because the lookup is a binary search followed by a walk over the records of one
// hash. Several records may share a hash and differ in language or position. The first that fits
// is returned, so the order among equal hashes decides the result.
constexpr u32 EN = 0, KO = 1, FR = 2, DE = 3, IT = 4, ES = 5, ANY = FIXUP_LANGUAGE_ANY;
constexpr u32 AFTER = FIXUP_POS_AFTER_WORD, START = FIXUP_POS_WORD_START, EITHER = FIXUP_POS_EITHER;
constexpr u32 BOUNDARY = FIXUP_TYPE_BOUNDARY, ESCAPE = FIXUP_TYPE_ESCAPE, FEMININE = FIXUP_TYPE_FEMININE,
              PLURAL = FIXUP_TYPE_PLURAL, MARKER = FIXUP_TYPE_MARKER, ARTICLE = FIXUP_TYPE_ARTICLE,
              PARTICLE = FIXUP_TYPE_PARTICLE;

}  // namespace

// Sorted by hash; records of one hash in the order TextFixupFind must try them.
constexpr TextFixupRec TEXT_FIXUP_TABLE[FIXUP_RECORDS] = {
    {ANY, MARKER, FIXUP_TAG_NO_FEMININE, START},
    {ANY, MARKER, FIXUP_TAG_MASCULINE, START},
    {ANY, MARKER, FIXUP_TAG_PROPER, START},
    {ANY, MARKER, FIXUP_TAG_UNIQUE, START},
    {IT, PLURAL, FIXUP_TAG_ENDING_E, AFTER},
    {DE, PLURAL, FIXUP_TAG_ENDING_E, AFTER},
    {KO, PARTICLE, FIXUP_TAG_KO_GWA_WA, EITHER},
    {DE, ARTICLE, FIXUP_TAG_DE_INDEF_DAT, EITHER},
    {ANY, MARKER, FIXUP_TAG_PLURAL_NEUTER, START},
    {ANY, MARKER, FIXUP_TAG_PLURAL_FEMININE, START},
    {DE, ARTICLE, FIXUP_TAG_DE_DEF_ACC, EITHER},
    {EN, ARTICLE, FIXUP_TAG_EN_INDEF, EITHER},
    {ANY, MARKER, FIXUP_TAG_NOSEP, START},
    {ES, PLURAL, FIXUP_TAG_ENDING_S, AFTER},
    {EN, PLURAL, FIXUP_TAG_ENDING_S, AFTER},
    {FR, PLURAL, FIXUP_TAG_ENDING_S, AFTER},
    {DE, PLURAL, FIXUP_TAG_ENDING_S, AFTER},
    {IT, PLURAL, FIXUP_TAG_IT_DROP_VOWEL, AFTER},
    {ANY, MARKER, FIXUP_TAG_FEMININE, START},
    {ANY, ESCAPE, FIXUP_TAG_RBRACKET, EITHER},
    {KO, PARTICLE, FIXUP_TAG_KO_EUN_NEUN, EITHER},
    {DE, PLURAL, FIXUP_TAG_ENDING_EN, AFTER},
    {ES, ARTICLE, FIXUP_TAG_INDEF, EITHER},
    {FR, ARTICLE, FIXUP_TAG_INDEF, EITHER},
    {IT, ARTICLE, FIXUP_TAG_INDEF, EITHER},
    {ANY, MARKER, FIXUP_TAG_PLUR, EITHER},
    {IT, PLURAL, FIXUP_TAG_ENDING_A, AFTER},
    {DE, ARTICLE, FIXUP_TAG_DE_INDEF_GEN, EITHER},
    {ES, ARTICLE, FIXUP_TAG_ES_DEF, EITHER},
    {ANY, ESCAPE, FIXUP_TAG_LBRACKET, EITHER},
    {IT, PLURAL, FIXUP_TAG_ENDING_HI, AFTER},
    {IT, PLURAL, FIXUP_TAG_ENDING_I, AFTER},
    {KO, PARTICLE, FIXUP_TAG_KO_EURO_RO, EITHER},
    {DE, PLURAL, FIXUP_TAG_ENDING_ER, AFTER},
    {ANY, ESCAPE, FIXUP_TAG_SEP, EITHER},
    {DE, ARTICLE, FIXUP_TAG_DE_DEF_NOM, EITHER},
    {ANY, MARKER, FIXUP_TAG_FORCE_FEMININE, START},
    {ANY, FEMININE, FIXUP_TAG_FEMININE_TEXT, AFTER},
    {DE, ARTICLE, FIXUP_TAG_DE_DEF_GEN, EITHER},
    {DE, ARTICLE, FIXUP_TAG_DE_INDEF_ACC, EITHER},
    {ANY, ESCAPE, FIXUP_TAG_NULL, EITHER},
    {DE, PLURAL, FIXUP_TAG_ENDING_N, AFTER},
    {ANY, MARKER, FIXUP_TAG_NEUTER, START},
    {ANY, MARKER, FIXUP_TAG_SING, EITHER},
    {FR, ARTICLE, FIXUP_TAG_FR_DEF, EITHER},
    {ANY, MARKER, FIXUP_TAG_PLURAL, START},
    {ES, PLURAL, FIXUP_TAG_ENDING_ES, AFTER},
    {DE, ARTICLE, FIXUP_TAG_DE_INDEF_NOM, EITHER},
    {EN, ARTICLE, FIXUP_TAG_EN_DEF, EITHER},
    {FR, PLURAL, FIXUP_TAG_FR_ENDING_AL, AFTER},
    {ANY, MARKER, FIXUP_TAG_PLURAL_MASCULINE, START},
    {DE, ARTICLE, FIXUP_TAG_DE_DEF_DAT, EITHER},
    {KO, PARTICLE, FIXUP_TAG_KO_I_GA, EITHER},
    {IT, ARTICLE, FIXUP_TAG_IT_DEF, EITHER},
    {ANY, PLURAL, FIXUP_TAG_PLURAL_TEXT, AFTER},
    {ANY, BOUNDARY, FIXUP_TAG_BOUNDARY, EITHER},
    {KO, PARTICLE, FIXUP_TAG_KO_EUL_REUL, EITHER},
    {ANY, PLURAL, FIXUP_TAG_PLURAL_TEXT_EX, AFTER},
    {FR, PLURAL, FIXUP_TAG_FR_ENDING_X, AFTER},
};

namespace {

// Equal neighbours pass, since one hash may have several records; their order among themselves is
// not checked here. A row taken out without lowering FIXUP_RECORDS leaves a zero-filled record at
// the end, and its hash 0 after 0xF86832CC makes this return false.
constexpr bool TableSorted() {
    for (u32 i = 1; i < FIXUP_RECORDS; ++i) {
        if (TEXT_FIXUP_TABLE[i - 1].hash > TEXT_FIXUP_TABLE[i].hash)
            return false;
    }
    return true;
}
static_assert(TableSorted(), "TextFixupFind needs the table sorted by hash");

}  // namespace

const TextFixupRec* TextFixupFind(u32 hash, u32 language, u32 position) {
    static_assert(sizeof(TEXT_FIXUP_TABLE) / sizeof(TEXT_FIXUP_TABLE[0]) == FIXUP_RECORDS);
    // Lower bound over the half-open range [low, high). For FIXUP_TAG_ENDING_S the middles are 29,
    // 14, 7, 11, 13 and 12, and the search stops at 13, the first of four records with that hash.
    // Stopping at just any match, such as 14, would miss the Spanish one.
    u32 low = 0, high = FIXUP_RECORDS;
    while (low < high) {
        const u32 middle = (low + high) / 2;
        if (TEXT_FIXUP_TABLE[middle].hash < hash)
            low = middle + 1;
        else
            high = middle;
    }
    // Walks the records of the hash in table order. German FIXUP_TAG_ENDING_S passes over 13
    // (Spanish), 14 (English) and 15 (French) and returns 16. The bound is tested first because
    // low is FIXUP_RECORDS when the hash lies above the whole table.
    for (u32 i = low; i < FIXUP_RECORDS && TEXT_FIXUP_TABLE[i].hash == hash; ++i) {
        const TextFixupRec& rec = TEXT_FIXUP_TABLE[i];
        // The wildcard works from both sides: a record for any language fits each caller, and a
        // caller asking with FIXUP_LANGUAGE_ANY gets the first record whose position fits.
        const bool languageFits = rec.language == language || rec.language == FIXUP_LANGUAGE_ANY ||
                                  language == FIXUP_LANGUAGE_ANY;
        const bool positionFits = rec.position == position || rec.position == FIXUP_POS_EITHER ||
                                  position == FIXUP_POS_EITHER;
        if (languageFits && positionFits)
            return &rec;
    }
    return nullptr;
}
