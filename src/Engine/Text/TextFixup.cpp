// Language fix-ups: the finished text is cut into spans (tags, markup, words, other characters),
// each tag is looked up by the hash of its name, and the display text is written span by span.
// What a tag reads from the spans behind it (plural, the last word, a separator's "[nosep]") is
// kept as the writer passes them, and the next word ahead and the text's gender marker are found
// once for the tags that share them, so that a text of many tags is written in one walk.
#include "Engine/Text/TextFixup.h"
#include "Engine/Text/TextFixupTags.h"
#include "Engine/Text/TextInt.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

thread_local u64 s_textFixupSteps = 0;  // TextFixupStepsForTest: texts are decoded on several threads

// After Lookup each span still typed as a fix-up has a non-null fixup record, because unknown tags
// are retyped as other text. The tag tests below dereference the record on that ground.
constexpr u32 SPAN_TYPE_FIXUP  = 0;
constexpr u32 SPAN_TYPE_MARKUP = 1;
constexpr u32 SPAN_TYPE_WORD   = 2;
constexpr u32 SPAN_TYPE_OTHER  = 3;

// French to Spanish must stay consecutive, since WriteSeparator tests them as a range.
constexpr u32 LANG_EN = 0, LANG_KO = 1, LANG_FR = 2, LANG_DE = 3, LANG_IT = 4, LANG_ES = 5;

// Gender codes of the scans.
constexpr u32 GENDER_MASCULINE = 0, GENDER_FEMININE = 1, GENDER_NEUTER = 2;
// A plural code is its singular code plus 3. The scans rely on this: they add 3 to make a gender
// plural and take the remainder by 3 to get the gender back.
constexpr u32 GENDER_PLURAL_MASCULINE = 3, GENDER_PLURAL_FEMININE = 4, GENDER_PLURAL_NEUTER = 5;

// Below 192, only ASCII digits and letters count as word characters. From 192 up everything does,
// which takes in accented letters and Hangul.
bool IsOtherChar(char16_t ch) {
    return ch <= 47 || (ch >= 58 && ch <= 64) || (ch >= 91 && ch <= 96) || (ch >= 123 && ch <= 191);
}

bool IsDigit(char16_t ch) {
    return ch >= '0' && ch <= '9';
}

// Runs once per text, in the order Classify, Lookup, Write. The spans hold pointers into the text,
// so the text must outlive the object. The cached fields assume that Write goes through the spans
// from first to last.
class CFixup {
public:
    CFixup(TArray<TextSpan>* spans, TArray<char16_t>* dest, const char16_t* text, u32 language, u32 feminine)
        : m_spans(*spans), m_dest(dest), m_text(text), m_language(language), m_feminine(feminine) {}

    void Classify();
    void Lookup();
    void Write();

private:
    u32 Count() const { return m_spans.Count(); }
    const TextSpan& Span(u32 i) const {
        ++s_textFixupSteps;
        return m_spans[i];
    }
    bool IsTag(u32 i) const {
        ++s_textFixupSteps;
        return m_spans[i].type == SPAN_TYPE_FIXUP;
    }
    bool IsTag(u32 i, u32 hash) const { return IsTag(i) && m_spans[i].fixup->hash == hash; }
    bool IsMarker(u32 i, u32 hash) const {
        return IsTag(i, hash) && m_spans[i].fixup->type == FIXUP_TYPE_MARKER;
    }
    // These tags end the look-ahead scans for gender, number and markers, so an article does not
    // pick up markers that belong to the noun after the next article.
    bool IsBoundaryOrArticle(u32 i) const {
        return IsTag(i) && (m_spans[i].fixup->type == FIXUP_TYPE_BOUNDARY ||
                            m_spans[i].fixup->type == FIXUP_TYPE_ARTICLE);
    }
    // Only the first character is tested, so "12" and "3rd" both count as numbers here.
    bool IsWordNotDigit(u32 i) const {
        return m_spans[i].type == SPAN_TYPE_WORD && !IsDigit(*m_spans[i].first);
    }
    bool IsPluralMarker(u32 i) const {
        return IsMarker(i, FIXUP_TAG_PLURAL_MASCULINE) || IsMarker(i, FIXUP_TAG_PLURAL_FEMININE) ||
               IsMarker(i, FIXUP_TAG_PLURAL_NEUTER) || IsMarker(i, FIXUP_TAG_PLURAL);
    }
    // The gender a marker names, or 0xFFFFFFFF.
    u32 MarkerGender(u32 i) const {
        if (IsMarker(i, FIXUP_TAG_MASCULINE))
            return GENDER_MASCULINE;
        if (IsMarker(i, FIXUP_TAG_FEMININE))
            return GENDER_FEMININE;
        if (IsMarker(i, FIXUP_TAG_NEUTER))
            return GENDER_NEUTER;
        if (IsMarker(i, FIXUP_TAG_PLURAL_MASCULINE))
            return GENDER_PLURAL_MASCULINE;
        if (IsMarker(i, FIXUP_TAG_PLURAL_FEMININE))
            return GENDER_PLURAL_FEMININE;
        if (IsMarker(i, FIXUP_TAG_PLURAL_NEUTER))
            return GENDER_PLURAL_NEUTER;
        return 0xFFFFFFFF;
    }

    // Scans from tag i.
    u32  GenderScan(u32 i) const;        // masculine, feminine or neuter
    u32  GenderNumberScan(u32 i) const;  // one of the six codes
    bool PluralAhead(u32 i) const;
    bool PluralBehind() const { return m_pluralBehind; }  // of the span being written
    bool MarkerAhead(u32 i, u32 hash) const;
    bool ProperAhead(u32 i) const { return MarkerAhead(i, FIXUP_TAG_PROPER); }
    bool UniqueAhead(u32 i) const { return MarkerAhead(i, FIXUP_TAG_UNIQUE); }
    char16_t NextWordChar(u32 i, u32 index);
    char16_t LastWordChar() const { return m_lastWordChar; }  // before the span being written
    void Passed(u32 i);  // the state the spans behind the next one leave
    void SkipNextSpace(u32 i);
    void DeleteLastWord();

    void Put(const char16_t* s) { m_dest->Append(s, StrLen(s)); }
    // A plural ending: written only when what stands behind the tag being written is plural.
    void PutEnding(const char16_t* ending) {
        if (PluralBehind())
            Put(ending);
    }
    void CopySpan(const TextSpan& span);
    void PutQuoted(const TextSpan& span);

    void WriteTag(u32 i);
    void WriteSeparator();
    void WriteEnglish(u32 i);
    void WriteFrenchDef(u32 i);
    void WriteFrench(u32 i);
    void WriteGermanDef(u32 i, u32 hash);
    void WriteGerman(u32 i);
    void PutArticle(u32 i, const char16_t* form);  // and an elided form's space
    bool LeaveOutBeforeUnique(u32 i);               // no article before a unique name
    void WriteItalianArticle(u32 i, const char16_t* const (&forms)[3][4]);
    void WriteItalianDef(u32 i);
    void WriteItalian(u32 i);
    void WriteSpanishDef(u32 i);
    void WriteSpanish(u32 i);
    void WriteKorean(u32 i);

    TArray<TextSpan>& m_spans;
    TArray<char16_t>* m_dest;
    const char16_t*   m_text;
    u32               m_language;
    u32               m_feminine;

    // Of the spans written so far.
    bool              m_pluralBehind = false;  // the nearest deciding tag names a plural
    bool              m_noSeparator  = false;  // "[nosep]" since the last other or boundary span
    char16_t          m_lastWordChar = 0;      // the last character of the last word
    // The first word span after span m_wordFrom (Count() when none); m_wordFrom ~0: not yet asked.
    u32               m_wordFrom = ~0u;
    u32               m_wordAt   = 0;
    // The text's first gender marker that decides feminine replacements: 0 none, else its hash;
    // ~0: not yet looked for.
    u32               m_feminineMarker = ~0u;
};

// Cuts the text into spans whose first and last characters are both inclusive. "[x] cat" becomes a
// fix-up span "[x]", an other span " " and a word span "cat". The order of the tests below sets
// which state wins.
void CFixup::Classify() {
    ASSERT(!m_spans.Count());
    bool escaped = false, inTag = false, inMarkup = false;
    for (const char16_t* ch = m_text; *ch; ++ch) {
        const char16_t c = *ch;
        u32            type;
        // Segment markers are tested first and leave the three states alone, so a backslash before
        // a marker still escapes the character after it.
        if (c == TERM_INTERMEDIATE || c == CONCAT_LITERAL) {
            type = SPAN_TYPE_OTHER;
        } else if (inTag) {
            type = SPAN_TYPE_FIXUP;
            // Inside a tag, backslashes and "<" have no special meaning; the first "]" closes it.
            inTag = c != ']';
        } else if (escaped) {
            // An escaped character is other text even if it is a letter or "[", so "\[" opens no
            // tag.
            type    = SPAN_TYPE_OTHER;
            escaped = false;
        } else if (c == '\\') {
            type    = SPAN_TYPE_OTHER;
            escaped = true;
        } else if (c == '[') {
            // Tested before the markup state, so a tag inside markup is still found and the markup
            // goes on behind it: "<a[x]b>" gives "<a", "[x]" and "b>".
            type  = SPAN_TYPE_FIXUP;
            inTag = true;
        } else if (inMarkup) {
            type     = SPAN_TYPE_MARKUP;
            inMarkup = c != '>';
        } else if (c == '<') {
            type     = SPAN_TYPE_MARKUP;
            inMarkup = true;
        } else {
            type = IsOtherChar(c) ? SPAN_TYPE_OTHER : SPAN_TYPE_WORD;
        }
        // Neighbouring characters of one type share a span, but "[" starts a new one. Otherwise
        // "[a][b]" would merge into a single tag.
        if (m_spans.Count() && c != '[' && m_spans.Top()->type == type) {
            m_spans.Top()->last = ch;
            continue;
        }
        m_spans.Add(TextSpan{ch, ch, type, nullptr});
    }
}

void CFixup::Lookup() {
    // The same tag name can have different records at a word's start and after a word. A tag that
    // is found leaves the position as it was, so in "cat[x][y]" both tags are looked up as
    // following a word.
    u32 position = FIXUP_POS_WORD_START;
    u32 invalid  = 0;  // tags not in the table: the first is logged with the text, the rest counted
    for (TextSpan& span : m_spans) {
        if (span.type == SPAN_TYPE_WORD) {
            position = FIXUP_POS_AFTER_WORD;
            continue;
        }
        if (span.type != SPAN_TYPE_FIXUP) {
            position = FIXUP_POS_WORD_START;
            continue;
        }
        const char16_t* name = span.first + 1;
        // An exclusive end: the closing bracket is left out, while a tag cut off by the end of the
        // text is taken whole.
        const char16_t* end  = *span.last == ']' ? span.last : span.last + 1;
        // For a tag with quoted text, the name is hashed up to and including the first quote, so
        // [x:"abc"] is looked up as x:" whatever the text says. The loop needs no bound because
        // the quote at end[-1] stops it.
        if (end - name >= 2 && end[-1] == '"') {
            const char16_t* quote = name;
            while (*quote != '"')
                ++quote;
            end = quote + 1;
        }
        const u32 hash = end > name ? StrHashI(name, (u32)(end - name)) : 0;
        // The text's own language goes first and English is the fallback, so an English record can
        // turn up in a text of another language. WriteTag therefore goes by the record's language.
        const TextFixupRec* rec = TextFixupFind(hash, m_language, position);
        if (!rec && m_language != LANG_EN)
            rec = TextFixupFind(hash, LANG_EN, position);
        if (!rec) {
            if (!invalid++) {
                char16_t  shown[17];
                // At most 16 characters are shown, which leaves room for the terminator in the
                // array of 17.
                const u32 chars = (u32)(span.last - span.first + 1) < 16 ? (u32)(span.last - span.first + 1) : 16;
                for (u32 i = 0; i < chars; ++i)
                    shown[i] = span.first[i];
                shown[chars] = 0;
                LogMsg(LOG_ERROR, "Invalid text fixup %S hash %u language %u position %u", shown, hash, m_language,
                       position);
                LogMsg(LOG_ERROR, "in text string \"%S\"", m_text);
            }
            // An unknown tag is shown as ordinary text, brackets included, and the next tag is
            // looked up as if it stood at a word's start.
            span.type = SPAN_TYPE_OTHER;
            position  = FIXUP_POS_WORD_START;
            continue;
        }
        span.fixup = rec;
    }
    if (invalid > 1)
        LogMsg(LOG_ERROR, "Text: %u more invalid text fixups in that string", invalid - 1);
}

// Takes the first gender marker after tag i, up to the next boundary or article, and gives neuter
// if there is none.
u32 CFixup::GenderScan(u32 i) const {
    for (u32 j = i + 1; j < Count(); ++j) {
        if (!IsTag(j))
            continue;
        if (IsBoundaryOrArticle(j))
            return GENDER_NEUTER;
        const u32 gender = MarkerGender(j);
        // Drops the number: plural feminine, 4, becomes feminine, 1.
        if (gender != 0xFFFFFFFF)
            return gender % 3;
    }
    return GENDER_NEUTER;
}

// Unlike PluralAhead, this goes on to the next boundary or article. The first gender marker fixes
// the gender, while the last of the deciding number tags wins.
u32 CFixup::GenderNumberScan(u32 i) const {
    u32  gender     = 0xFFFFFFFF;
    bool plural     = false;
    bool passedWord = false;
    for (u32 j = i + 1; j < Count(); ++j) {
        if (IsWordNotDigit(j))
            passedWord = true;
        if (!IsTag(j))
            continue;
        if (IsBoundaryOrArticle(j))
            break;
        if (gender == 0xFFFFFFFF)
            gender = MarkerGender(j);
        // FIXUP_TAG_PLUR counts only before the first word that does not start with a digit, so a
        // number such as "12" in between does not stop it.
        if (IsMarker(j, FIXUP_TAG_PLURAL))
            plural = true;
        else if (IsTag(j, FIXUP_TAG_SING))
            plural = false;
        else if (IsTag(j, FIXUP_TAG_PLUR) && !passedWord)
            plural = true;
    }
    if (gender == 0xFFFFFFFF)
        gender = GENDER_NEUTER;
    // A feminine marker plus a plural gives 1 + 3 = 4, and a plural with no gender marker gives 2
    // + 3 = 5. A marker that is already plural keeps its code.
    if (plural && gender < GENDER_PLURAL_MASCULINE)
        gender += GENDER_PLURAL_MASCULINE;
    return gender;
}

// The first deciding tag settles the answer here, so a singular tag hides a plural marker behind
// it.
bool CFixup::PluralAhead(u32 i) const {
    bool passedWord = false;
    for (u32 j = i + 1; j < Count(); ++j) {
        if (IsWordNotDigit(j))
            passedWord = true;
        if (!IsTag(j))
            continue;
        if (IsBoundaryOrArticle(j) || IsTag(j, FIXUP_TAG_SING))
            return false;
        if (IsPluralMarker(j))
            return true;
        if (IsTag(j, FIXUP_TAG_PLUR) && !passedWord)
            return true;
    }
    return false;
}

bool CFixup::MarkerAhead(u32 i, u32 hash) const {
    for (u32 j = i + 1; j < Count(); ++j) {
        // Tested before the marker, so a marker behind the next article is not credited to this
        // one.
        if (IsBoundaryOrArticle(j))
            return false;
        if (IsMarker(j, hash))
            return true;
    }
    return false;
}

char16_t CFixup::NextWordChar(u32 i, u32 index) {
    // Tags ask in span order: a word found for an earlier tag is the next one while it lies ahead.
    if (m_wordFrom == ~0u || i < m_wordFrom || i >= m_wordAt) {
        // This search runs past boundaries and articles, unlike the gender scans. If asked at span
        // 2 with the word at span 6, tags 3 to 5 reuse the answer. With no word ahead, m_wordAt is
        // Count() and the answer holds for the rest of the text.
        u32 j = i + 1;
        while (j < Count() && Span(j).type != SPAN_TYPE_WORD)
            ++j;
        m_wordFrom = i;
        m_wordAt   = j;
    }
    if (m_wordAt >= Count())
        return 0;
    const TextSpan& span = Span(m_wordAt);
    // An index past the word's end gives 0, as does a text with no word ahead; the Italian rules
    // depend on this for one-letter words.
    return span.first + index <= span.last ? StrCharToLower(span.first[index]) : 0;
}

// Write calls this after the span is written, so a tag sees the state left by the spans before it
// and not its own effect.
void CFixup::Passed(u32 i) {
    const TextSpan& span = Span(i);
    if (span.type == SPAN_TYPE_WORD)
        m_lastWordChar = *span.last;
    // Words, markup and other tags leave the flag standing, so "[nosep]" still works on a
    // separator that follows them directly.
    if (span.type == SPAN_TYPE_OTHER || (IsTag(i) && span.fixup->type == FIXUP_TYPE_BOUNDARY))
        m_noSeparator = false;
    else if (IsTag(i, FIXUP_TAG_NOSEP))
        m_noSeparator = true;
    if (!IsTag(i))
        return;
    // Here FIXUP_TAG_PLUR counts wherever it stands, while the scans ahead ignore it once a word
    // has been passed.
    if (IsBoundaryOrArticle(i) || IsTag(i, FIXUP_TAG_SING))
        m_pluralBehind = false;
    else if (IsPluralMarker(i) || IsTag(i, FIXUP_TAG_PLUR))
        m_pluralBehind = true;
}

// Drops the space by moving the next span's start, so it must run before that span is written. A
// span of one space ends up with first after last, which CopySpan writes as nothing.
void CFixup::SkipNextSpace(u32 i) {
    if (i + 1 < Count()) {
        TextSpan& span = m_spans[i + 1];
        if (span.type == SPAN_TYPE_OTHER && span.first <= span.last && *span.first == ' ')
            ++span.first;
    }
}

// Works on the output, not on the spans, so letters put there by earlier tags go as well. "big
// actor" becomes "big ", and the loop also ends when the output is empty.
void CFixup::DeleteLastWord() {
    while (m_dest->Count() && !IsOtherChar(*m_dest->Top()))
        m_dest->DeleteLast();
}

void CFixup::CopySpan(const TextSpan& span) {
    bool escaped = false;
    for (const char16_t* ch = span.first; ch <= span.last; ++ch) {
        const char16_t c = *ch;
        if (c == TERM_INTERMEDIATE || c == CONCAT_LITERAL)
            continue;  // segment markers; an escape goes on to the next character
        // Backslashes are removed in other spans alone; in markup they are copied. Two in a row
        // give one, because the second counts as escaped.
        if (!escaped && c == '\\' && span.type == SPAN_TYPE_OTHER) {
            escaped = true;
            continue;
        }
        escaped = false;
        ASSERT(c >= STRING_CHAR_FIRST);
        m_dest->Add(c);
    }
}

// The replacement text between the tag's double quotes, escapes removed.
void CFixup::PutQuoted(const TextSpan& span) {
    // The first quote is sought from the front and the last from the back, so quotes inside the
    // text survive. With one quote or none, the range between them is empty and nothing is
    // written.
    const char16_t* open = span.first;
    while (open <= span.last && *open != '"')
        ++open;
    const char16_t* close = span.last;
    while (close > open && *close != '"')
        --close;
    bool escaped = false;
    for (const char16_t* ch = open + 1; ch < close; ++ch) {
        if (!escaped && *ch == '\\') {
            escaped = true;
            continue;
        }
        escaped = false;
        // Control units are dropped here, whereas CopySpan asserts that there are none.
        if (*ch >= STRING_CHAR_FIRST)
            m_dest->Add(*ch);
    }
}

void CFixup::WriteSeparator() {
    if (!m_noSeparator)
        m_dest->Add(m_language >= LANG_FR && m_language <= LANG_ES ? u'.' : u',');
}

void CFixup::WriteEnglish(u32 i) {
    switch (Span(i).fixup->hash) {
    case FIXUP_TAG_EN_INDEF: {
        // A proper or unique name takes no article, and the space behind the tag goes with it so
        // that no gap is left.
        if (ProperAhead(i) || UniqueAhead(i)) {
            SkipNextSpace(i);
            break;
        }
        const char16_t c = NextWordChar(i, 0);
        // With no word ahead the choice is open, so both forms are shown.
        if (!c)
            Put(u"a(n)");
        else if (c == '8' || c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u')
            Put(u"an");
        else
            Put(u"a");
        break;
    }
    case FIXUP_TAG_EN_DEF:
        if (ProperAhead(i) || UniqueAhead(i))
            SkipNextSpace(i);
        else
            Put(u"the");
        break;
    case FIXUP_TAG_ENDING_S: PutEnding(u"s"); break;
    }
}

void CFixup::WriteFrenchDef(u32 i) {
    if (LeaveOutBeforeUnique(i))
        return;
    // The order matters: the plural "les" does not elide, so it is settled before the vowel test,
    // and an elided "l'" needs no gender, so that test comes before the gender scan.
    if (PluralAhead(i)) {
        Put(u"les");
        return;
    }
    const char16_t c = NextWordChar(i, 0);
    if (c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y') {
        Put(u"l'");
        SkipNextSpace(i);
        return;
    }
    switch (GenderScan(i)) {
    case GENDER_MASCULINE: Put(u"le"); break;
    case GENDER_FEMININE: Put(u"la"); break;
    // Neuter also stands for a noun with no gender marker, so both forms are shown.
    case GENDER_NEUTER: Put(u"le(la)"); break;
    default: ASSERT_MSG(false, "No valid case for switch variable '0'");
    }
}

void CFixup::WriteFrench(u32 i) {
    switch (Span(i).fixup->hash) {
    case FIXUP_TAG_INDEF:
        if (UniqueAhead(i)) {
            SkipNextSpace(i);
        } else if (ProperAhead(i)) {
            // A proper name that is not unique takes the definite article even where the text asks
            // for the indefinite one.
            WriteFrenchDef(i);
        } else if (PluralAhead(i)) {
            Put(u"des");
        } else {
            switch (GenderScan(i)) {
            case GENDER_MASCULINE: Put(u"un"); break;
            case GENDER_FEMININE: Put(u"une"); break;
            case GENDER_NEUTER: Put(u"un(e)"); break;
            default: ASSERT_MSG(false, "No valid case for switch variable '0'");
            }
        }
        break;
    case FIXUP_TAG_FR_DEF: WriteFrenchDef(i); break;
    case FIXUP_TAG_ENDING_S: PutEnding(u"s"); break;
    case FIXUP_TAG_FR_ENDING_X: PutEnding(u"x"); break;
    case FIXUP_TAG_FR_ENDING_AL:
        if (PluralBehind() && m_dest->Count() && *m_dest->Top() == 'l') {
            m_dest->DeleteLast();
            Put(u"ax");
        }
        break;
    }
}

// Articles by case: masculine, feminine, neuter, plural.
const char16_t* const GERMAN_DEF[4][4] = {
    {u"der", u"die", u"das", u"die"},
    {u"den", u"die", u"das", u"die"},
    {u"dem", u"der", u"dem", u"den"},
    {u"des", u"der", u"des", u"der"},
};
// There is no plural column, since WriteGerman leaves the article out before a plural.
const char16_t* const GERMAN_INDEF[4][3] = {
    {u"ein", u"eine", u"ein"},
    {u"einen", u"eine", u"ein"},
    {u"einem", u"einer", u"einem"},
    {u"eines", u"einer", u"eines"},
};

// Case 0-3 (nominative, accusative, dative, genitive) and whether the tag is definite.
bool GermanCase(u32 hash, u32* germanCase, bool* definite) {
    // Both lists follow the row order of the article tables, so the matching index serves as the
    // row.
    constexpr u32 DEF[4]   = {FIXUP_TAG_DE_DEF_NOM, FIXUP_TAG_DE_DEF_ACC, FIXUP_TAG_DE_DEF_DAT, FIXUP_TAG_DE_DEF_GEN};
    constexpr u32 INDEF[4] = {FIXUP_TAG_DE_INDEF_NOM, FIXUP_TAG_DE_INDEF_ACC, FIXUP_TAG_DE_INDEF_DAT,
                              FIXUP_TAG_DE_INDEF_GEN};
    for (u32 c = 0; c < 4; ++c) {
        if (hash == DEF[c] || hash == INDEF[c]) {
            *germanCase = c;
            *definite   = hash == DEF[c];
            return true;
        }
    }
    return false;
}

void CFixup::WriteGermanDef(u32 i, u32 germanCase) {
    if (LeaveOutBeforeUnique(i))
        return;
    const u32 code = GenderNumberScan(i);
    // The three plural codes share column 3. Dative with plural feminine, code 4, reads
    // GERMAN_DEF[2][3], "den".
    Put(GERMAN_DEF[germanCase][code >= GENDER_PLURAL_MASCULINE ? 3 : code]);
}

void CFixup::WriteGerman(u32 i) {
    const u32 hash = Span(i).fixup->hash;
    u32       germanCase;
    bool      definite;
    if (Span(i).fixup->type == FIXUP_TYPE_ARTICLE && GermanCase(hash, &germanCase, &definite)) {
        if (definite) {
            WriteGermanDef(i, germanCase);
        } else if (UniqueAhead(i)) {
            SkipNextSpace(i);
        } else if (ProperAhead(i)) {
            WriteGermanDef(i, germanCase);
        } else if (PluralAhead(i)) {
            // German has no plural indefinite article, so the tag and the space after it vanish.
            SkipNextSpace(i);
        } else {
            // The remainder keeps the index within three columns. It matters when a singular tag
            // comes before a plural marker: PluralAhead says no, yet the scan can still return a
            // plural code. Accusative masculine reads GERMAN_INDEF[1][0], "einen".
            Put(GERMAN_INDEF[germanCase][GenderNumberScan(i) % 3]);
        }
        return;
    }
    if (!PluralBehind())
        return;
    switch (hash) {
    case FIXUP_TAG_ENDING_E: Put(u"e"); break;
    case FIXUP_TAG_ENDING_EN: Put(u"en"); break;
    case FIXUP_TAG_ENDING_ER: Put(u"er"); break;
    case FIXUP_TAG_ENDING_N: Put(u"n"); break;
    case FIXUP_TAG_ENDING_S: Put(u"s"); break;
    }
}

// Knows lower-case letters only, so callers lower the character first. The codes are a, e, i, o
// and u with a grave accent or a diaeresis.
bool IsItalianVowel(char16_t c) {
    switch (c) {
    case 'a': case 'e': case 'i': case 'o': case 'u':
    case 0xE0: case 0xE4: case 0xE8: case 0xEB: case 0xEC: case 0xEF: case 0xF2: case 0xF6: case 0xF9: case 0xFC:
        return true;
    }
    return false;
}

// One past the last row of the Italian tables, so it must be caught before it is used as an index.
constexpr u32 SOUND_NONE = 3;

// How an Italian word starts (decides the article's form); c1, c2 lowered.
u32 ItalianSound(char16_t c1, char16_t c2) {
    if (!c1)
        return SOUND_NONE;
    // An "i" before another vowel sounds like a consonant and takes row 2; other vowel starts, "h"
    // and "y" take row 1, the eliding one.
    if (IsItalianVowel(c1) || c1 == 'h' || c1 == 'y')
        return ((c1 == 'i' || c1 == 0xEC || c1 == 0xEF) && IsItalianVowel(c2)) ? 2 : 1;
    // A missing second letter, 0, is neither vowel nor consonant. So "sp" gives 2 while "se", or
    // "s" alone, gives 0.
    const bool consonant2 = c2 >= 'a' && c2 <= 'z' && !IsItalianVowel(c2);
    if ((c1 == 'g' && c2 == 'n') || (c1 == 'p' && (c2 == 'n' || c2 == 's')) || (c1 == 's' && consonant2) ||
        c1 == 'x' || c1 == 'z')
        return 2;
    return 0;
}

// Articles by gender and number (ArticleColumn); an elided form ("l'") takes the space after it.
// Italian ones by how the next word starts (ItalianSound).
const char16_t* const ITALIAN_DEF[3][4] = {
    {u"il", u"la", u"i", u"le"},
    {u"l'", u"l'", u"gli", u"le"},
    {u"lo", u"la", u"gli", u"le"},
};
// In row 1 the masculine "un" has no apostrophe and keeps the space after it, while the feminine
// "un'" elides and loses it.
const char16_t* const ITALIAN_INDEF[3][4] = {
    {u"un", u"una", u"dei", u"delle"},
    {u"un", u"un'", u"degli", u"delle"},
    {u"uno", u"una", u"degli", u"delle"},
};
const char16_t* const SPANISH_DEF[4]   = {u"el", u"la", u"los", u"las"};
const char16_t* const SPANISH_INDEF[4] = {u"un", u"una", u"unos", u"unas"};

// The column of a gender-number code: masculine, feminine, plural masculine, plural feminine
// (neuter ones take the masculine form).
u32 ArticleColumn(u32 code) {
    switch (code) {
    case GENDER_FEMININE: return 1;
    case GENDER_PLURAL_MASCULINE: return 2;
    case GENDER_PLURAL_FEMININE: return 3;
    default: return 0;
    }
}

void CFixup::PutArticle(u32 i, const char16_t* form) {
    const u32 length = StrLen(form);
    m_dest->Append(form, length);
    if (length && form[length - 1] == '\'')
        SkipNextSpace(i);
}

// On true the space is already dealt with and the caller must write no article.
bool CFixup::LeaveOutBeforeUnique(u32 i) {
    if (!UniqueAhead(i))
        return false;
    SkipNextSpace(i);
    return true;
}

void CFixup::WriteItalianArticle(u32 i, const char16_t* const (&forms)[3][4]) {
    const u32 code  = GenderNumberScan(i);
    const u32 sound = ItalianSound(NextWordChar(i, 0), NextWordChar(i, 1));
    // With no word ahead the form cannot be chosen, so nothing is written and the following space
    // stays.
    if (sound == SOUND_NONE)
        return;
    ASSERT_MSG(sound < 3, "No valid case for switch variable 'sound'");
    // For a feminine "acqua" the code is 1 and the sound 1, so ITALIAN_DEF[1][1] gives "l'" and
    // the text reads "l'acqua".
    PutArticle(i, forms[sound][ArticleColumn(code)]);
}

void CFixup::WriteItalianDef(u32 i) {
    if (!LeaveOutBeforeUnique(i))
        WriteItalianArticle(i, ITALIAN_DEF);
}

void CFixup::WriteItalian(u32 i) {
    const u32 hash = Span(i).fixup->hash;
    if (hash == FIXUP_TAG_IT_DEF) {
        WriteItalianDef(i);
        return;
    }
    if (hash == FIXUP_TAG_INDEF) {
        if (LeaveOutBeforeUnique(i))
            return;
        if (ProperAhead(i))
            WriteItalianDef(i);
        else
            WriteItalianArticle(i, ITALIAN_INDEF);
        return;
    }
    const char16_t* ending = nullptr;
    switch (hash) {
    case FIXUP_TAG_ENDING_E: ending = u"e"; break;
    case FIXUP_TAG_ENDING_A: ending = u"a"; break;
    case FIXUP_TAG_ENDING_I: ending = u"i"; break;
    case FIXUP_TAG_ENDING_HI: ending = u"hi"; break;
    // An empty ending still removes the final vowel below.
    case FIXUP_TAG_IT_DROP_VOWEL: ending = u""; break;
    default: return;
    }
    // The ending replaces the last vowel of the output, so "gatto" with "i" becomes "gatti" and
    // "lago" with "hi" becomes "laghi". If the output does not end in a vowel, it is left alone.
    if (PluralBehind() && m_dest->Count() && IsItalianVowel(StrCharToLower(*m_dest->Top()))) {
        m_dest->DeleteLast();
        Put(ending);
    }
}

void CFixup::WriteSpanishDef(u32 i) {
    // A plural feminine noun has code 4, which ArticleColumn turns into column 3, "las".
    if (!LeaveOutBeforeUnique(i))
        PutArticle(i, SPANISH_DEF[ArticleColumn(GenderNumberScan(i))]);
}

void CFixup::WriteSpanish(u32 i) {
    switch (Span(i).fixup->hash) {
    case FIXUP_TAG_INDEF:
        if (LeaveOutBeforeUnique(i))
            break;
        if (ProperAhead(i))
            WriteSpanishDef(i);
        else
            PutArticle(i, SPANISH_INDEF[ArticleColumn(GenderNumberScan(i))]);
        break;
    case FIXUP_TAG_ES_DEF: WriteSpanishDef(i); break;
    case FIXUP_TAG_ENDING_S: PutEnding(u"s"); break;
    case FIXUP_TAG_ENDING_ES: PutEnding(u"es"); break;
    }
}

void CFixup::WriteKorean(u32 i) {
    // 0: ends in a consonant, 1: in a vowel, 2: undetermined.
    const char16_t c     = LastWordChar();
    u32            sound = 2;
    // Precomposed Hangul syllables come in blocks of 28, one for each final consonant, with "none"
    // first. 0xAC00 gives 0, a vowel ending, and 0xAC01 gives 1, a consonant ending. Digits go by
    // their Korean readings: 1 is "il" and 2 is "i".
    if (c >= 0xAC00 && c <= 0xD7A3)
        sound = (c - 0xAC00) % 28 ? 0 : 1;
    else if (c == '0' || c == '1' || c == '3' || c == '6' || c == '7' || c == '8')
        sound = 0;
    else if (c == '2' || c == '4' || c == '5' || c == '9')
        sound = 1;
    const char16_t* const* forms;
    // Each table is indexed by sound: after a consonant, after a vowel, and both forms shown
    // together when the last word ends in something else, such as a Latin letter, or when there is
    // no word yet.
    static const char16_t* const I_GA[3]      = {u"\uC774", u"\uAC00", u"\uC774(\uAC00)"};
    static const char16_t* const EUN_NEUN[3]  = {u"\uC740", u"\uB294", u"\uC740(\uB294)"};
    static const char16_t* const EUL_REUL[3]  = {u"\uC744", u"\uB97C", u"\uC744(\uB97C)"};
    static const char16_t* const GWA_WA[3]    = {u"\uACFC", u"\uC640", u"\uACFC(\uC640)"};
    static const char16_t* const EURO_RO[3]   = {u"\uC73C\uB85C", u"\uB85C", u"(\uC73C)\uB85C"};
    switch (Span(i).fixup->hash) {
    case FIXUP_TAG_KO_I_GA: forms = I_GA; break;
    case FIXUP_TAG_KO_EUN_NEUN: forms = EUN_NEUN; break;
    case FIXUP_TAG_KO_EUL_REUL: forms = EUL_REUL; break;
    case FIXUP_TAG_KO_GWA_WA: forms = GWA_WA; break;
    case FIXUP_TAG_KO_EURO_RO: forms = EURO_RO; break;
    default: return;
    }
    switch (sound) {
    case 0: case 1: case 2: Put(forms[sound]); break;
    default: ASSERT_MSG(false, "No valid case for switch variable 'sound'");
    }
}

void CFixup::WriteTag(u32 i) {
    const TextSpan&     span = Span(i);
    const TextFixupRec* rec  = span.fixup;
    // A case handled here still goes on to the language switch below, where the writers ignore
    // hashes they do not know.
    switch (rec->hash) {
    case FIXUP_TAG_RBRACKET: m_dest->Add(']'); break;
    case FIXUP_TAG_LBRACKET: m_dest->Add('['); break;
    case FIXUP_TAG_SEP: WriteSeparator(); break;
    case FIXUP_TAG_FEMININE_TEXT: {
        if (m_feminineMarker == ~0u) {
            m_feminineMarker = 0;
            // The search starts at the beginning of the text, not at this tag, and the result is
            // kept for later tags.
            for (u32 j = 0; j < Count() && !m_feminineMarker; ++j) {
                if (IsMarker(j, FIXUP_TAG_NO_FEMININE) || IsMarker(j, FIXUP_TAG_FORCE_FEMININE))
                    m_feminineMarker = Span(j).fixup->hash;
            }
        }
        // A marker in the text overrides the caller's flag both ways; the flag decides only when
        // there is no marker.
        const bool replace = m_feminineMarker ? m_feminineMarker == FIXUP_TAG_FORCE_FEMININE : m_feminine != 0;
        if (replace) {
            // The word before the tag has already been written, so it is taken back out of the
            // output before the replacement goes in: "actor" followed by a tag that quotes
            // "actress" leaves "actress".
            DeleteLastWord();
            PutQuoted(span);
        }
        break;
    }
    case FIXUP_TAG_PLURAL_TEXT:
    case FIXUP_TAG_PLURAL_TEXT_EX:
        if (rec->type == FIXUP_TYPE_PLURAL && PluralBehind()) {
            DeleteLastWord();
            PutQuoted(span);
        }
        break;
    }
    switch (rec->language) {
    case LANG_EN: WriteEnglish(i); break;
    case LANG_KO: WriteKorean(i); break;
    case LANG_FR: WriteFrench(i); break;
    case LANG_DE: WriteGerman(i); break;
    case LANG_IT: WriteItalian(i); break;
    case LANG_ES: WriteSpanish(i); break;
    default: break;  // any language: markers, boundary and escapes write nothing more
    }
}

void CFixup::Write() {
    for (u32 i = 0; i < Count(); ++i) {
        if (IsTag(i))
            WriteTag(i);
        else
            CopySpan(Span(i));
        Passed(i);
    }
}

}  // namespace

// Appends to dest without clearing it and ends the text with a 0.
void TextFixupApply(TArray<char16_t>* dest, const char16_t* text, u32 language, u32 feminine) {
    TextContext* context = TextGetContext();
    CFixup       fixup(&context->m_spanArray, dest, text, language, feminine);
    fixup.Classify();
    fixup.Lookup();
    fixup.Write();
    // The span array belongs to the context and is reused, and Classify asserts that it is empty,
    // so it has to be cleared after each text.
    context->m_spanArray.Clear();
    dest->Add(0);
}

// A running total for the calling thread that is not reset here, so the cost of one call is the
// difference between two readings on the same thread.
u64 TextFixupStepsForTest() {
    return s_textFixupSteps;
}
