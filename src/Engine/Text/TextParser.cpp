// The coded-string parser: validation, id collection, key search, parameter resolution,
// substitution of decoded strings and their formatting.
#include "Engine/Text/TextInt.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

// ---- Dumps -------------------------------------------------------------------------------------
// Every top-level parse records its range in the context, so that a failed check can show it. A
// parse may start inside another one (a resolve callback encodes strings): the outer range comes
// back when the inner parse ends.
class CParseScope {
public:
    // The initializers save the outer range before the body overwrites it. Scopes have to end in
    // the reverse order of their start, as locals do, or an outer parse would get back the wrong
    // range.
    CParseScope(const char16_t* data, const char16_t* term, u32 substIndex = 0,
                const char16_t* substText = nullptr)
        : m_context(TextGetContext()),
          m_start(m_context->parserDebugDataStart),
          m_term(m_context->parserDebugDataTerm),
          m_substIndex(m_context->parserDebugSubstIndex),
          m_substText(m_context->parserDebugSubstText) {
        ASSERT(data);
        ASSERT(term);
        m_context->parserDebugDataStart  = data;
        m_context->parserDebugDataTerm   = term;
        m_context->parserDebugSubstIndex = substIndex;
        m_context->parserDebugSubstText  = substText;
    }
    // Runs on each return path, so a validation that gives up early with null restores the outer
    // range too.
    ~CParseScope() {
        m_context->parserDebugDataStart  = m_start;
        m_context->parserDebugDataTerm   = m_term;
        m_context->parserDebugSubstIndex = m_substIndex;
        m_context->parserDebugSubstText  = m_substText;
    }
    // A copy would restore the saved range a second time, possibly while another parse is running.
    CParseScope(const CParseScope&) = delete;
    CParseScope& operator=(const CParseScope&) = delete;

private:
    // Has to stay the first member: members are initialized in the order of their declaration, and
    // the four below are read through this pointer.
    TextContext*    m_context;
    const char16_t* m_start;
    const char16_t* m_term;
    u32             m_substIndex;
    const char16_t* m_substText;
};

// Dumps what the context has recorded before asserting, as ErrAssert ends the run of this
// function.
[[noreturn]] void ParserFail(const char* check, const char* file, int line) {
    TextContext* context = TextGetContext();
    // The order test keeps the word count from wrapping to a huge unsigned number when the end
    // lies before the start.
    if (context->parserDebugDataStart && context->parserDebugDataTerm >= context->parserDebugDataStart)
        TextLogWords("Text parser data string:", context->parserDebugDataStart,
                     (u32)(context->parserDebugDataTerm - context->parserDebugDataStart));
    if (context->parserDebugSubstText) {
        char title[64];
        StrPrintf(title, sizeof(title), "Text parser substitute string %u:", context->parserDebugSubstIndex);
        // The + 1 includes the terminating 0 in the dump.
        TextLogWords(title, context->parserDebugSubstText, StrLen(context->parserDebugSubstText) + 1);
    }
    ErrAssert(check, file, line);
}

// A failed check: asserts with its text, or makes the parse return null.
#define PARSE_CHECK(expr)                                   \
    do {                                                    \
        if (!(expr)) {                                      \
            if (assertOnError)                              \
                ParserFail(#expr, __FILE__, __LINE__);      \
            return nullptr;                                 \
        }                                                   \
    } while (0)

// TextIsParam on a position, so that the check text reads as the check.
inline bool TextIsParam(const char16_t* data) {
    // The :: is needed: inside this namespace the pointer overload hides the global one, and an
    // unqualified call would find only this function.
    return ::TextIsParam(*data);
}

// Steps over one value: any number of words with WORD_BIT_MORE, then one without it. Reaching term
// before that last word is a failure, so a cut-off value is not accepted.
const char16_t* SkipValue(const char16_t* data, const char16_t* term, bool assertOnError) {
    for (;;) {
        PARSE_CHECK(data < term);
        PARSE_CHECK((*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE);
        const char16_t w = *data++;
        if (!(w & WORD_BIT_MORE))
            return data;
    }
}

// Characters through the first TERM_INTERMEDIATE.
const char16_t* SkipLiteral(const char16_t* data, const char16_t* term, bool assertOnError) {
    for (;;) {
        PARSE_CHECK(data < term);
        // Tested before the word is consumed. An empty literal is valid: its first word is already
        // the terminator.
        PARSE_CHECK((*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST));
        if (*data++ == TERM_INTERMEDIATE)
            return data;
    }
}

// Checks one list by recursive descent and returns the position after its terminator, or null.
// Each coded parameter is a list of its own, checked by a call with depth + 1. The walks further
// down read without bounds, so they depend on what is checked here.
const char16_t* ValidateList(const char16_t* data, const char16_t* term, bool assertOnError, u32 nestMax,
                             u32 depth) {
    for (;;) {
        PARSE_CHECK(data < term);
        const char16_t w = *data;
        if (w == TERM_INTERMEDIATE) {
            // An intermediate terminator cannot be the last word, because something must still
            // close the enclosing string.
            PARSE_CHECK(data + 1 < term);
            return data + 1;
        }
        if (w == TERM_FINAL) {
            // The final terminator must be the very last word. A nested list that ends with it is
            // caught afterwards, when the enclosing parameter loop finds no word left.
            PARSE_CHECK(data + 1 == term);
            return data + 1;
        }
        if (w == CONCAT_LITERAL) {
            data = SkipLiteral(data + 1, term, assertOnError);
            if (!data)
                return nullptr;
            continue;
        }
        // The mark is optional here, so a segment may begin directly with its id.
        if (w == CONCAT_CODED)
            ++data;
        data = SkipValue(data, term, assertOnError);
        if (!data)
            return nullptr;
        // An id may be followed by a key, recognised by WORD_BIT_MORE on its first word. A key
        // therefore takes at least two words; a single word without that bit is read as a
        // parameter kind.
        if (data < term && (*data & WORD_BIT_MORE)) {
            data = SkipValue(data, term, assertOnError);
            if (!data)
                return nullptr;
        }
        PARSE_CHECK(data <= term);
        for (;;) {
            PARSE_CHECK(data < term);
            const char16_t kind = *data;
            // Marks and terminators end the parameters. The word is left unread for the outer loop
            // to handle as the next item.
            if (kind <= CONCAT_LITERAL)
                break;
            if (TextIsParamSegment(kind)) {
                // Limits the recursion before going deeper. With nestMax 0 any coded parameter
                // fails; with 1 a coded parameter may not hold another.
                PARSE_CHECK(depth < nestMax);
                data = ValidateList(data + 1, term, assertOnError, nestMax, depth + 1);
                if (!data)
                    return nullptr;
                continue;
            }
            PARSE_CHECK(TextIsParam(data));
            PARSE_CHECK(!TextIsParamSegment(*data));
            ++data;
            if (TextIsParamLiteral(kind))
                data = SkipLiteral(data, term, assertOnError);
            else
                data = SkipValue(data, term, assertOnError);
            if (!data)
                return nullptr;
        }
    }
}

#undef PARSE_CHECK

// ---- Walks over validated strings --------------------------------------------------------------
// Past the characters of a literal and its TERM_INTERMEDIATE.
const char16_t* PassLiteral(const char16_t* data) {
    // Has no end check and counts on the terminator that validation has made sure of.
    while (*data++ != TERM_INTERMEDIATE) {
    }
    return data;
}

// Past a parameter that holds no list (a literal or a value), from the word after its kind.
const char16_t* PassPlainParam(char16_t kind, const char16_t* data) {
    if (TextIsParamLiteral(kind))
        return PassLiteral(data);
    // Only the move of data matters; the value is dropped, so wrapping to 32 bits does no harm.
    TextReadValue<u32>(data);
    return data;
}

// The next item of a list: its terminator, a literal segment, or the head (concatenation mark,
// id and key) of a coded segment, whose parameters follow.
enum class ListItem { End, Literal, Coded };

struct ListHead {
    ListItem        item;
    // Together with the moved data pointer this bounds the item's words, so callers can copy a
    // literal or a whole head, mark included, unchanged.
    const char16_t* start;  // the item's first word
    u32             id  = 0;
    // Stays 0 when the segment carries no key.
    u64             key = 0;
};

// Reads the next item's head and moves data past it: past the terminator or the literal, or to
// a coded segment's first parameter.
ListHead ReadListHead(const char16_t*& data) {
    const char16_t w = *data;
    ListHead       head{ListItem::Coded, data};
    if (w == TERM_INTERMEDIATE || w == TERM_FINAL) {
        head.item = ListItem::End;
        ++data;
        return head;
    }
    if (w == CONCAT_LITERAL) {
        head.item = ListItem::Literal;
        data      = PassLiteral(data + 1);
        return head;
    }
    if (w == CONCAT_CODED)
        ++data;
    head.id = TextReadValue<u32>(data);
    if (*data & WORD_BIT_MORE)
        head.key = TextReadValue<u64>(data);
    return head;
}

// The parameters of a coded segment: from data (after its id and key) to the first word <= 3.
const char16_t* SkipParams(const char16_t* data);

// Calls SkipParams for each coded segment, which calls back here for each coded parameter. The
// depth of this recursion is the nesting depth of the string.
const char16_t* SkipList(const char16_t* data) {
    for (;;) {
        const ListHead head = ReadListHead(data);
        if (head.item == ListItem::End)
            return data;
        if (head.item == ListItem::Coded)
            data = SkipParams(data);
    }
}

const char16_t* SkipParams(const char16_t* data) {
    for (;;) {
        const char16_t kind = *data;
        if (kind <= CONCAT_LITERAL)
            return data;
        ++data;
        data = TextIsParamSegment(kind) ? SkipList(data) : PassPlainParam(kind, data);
    }
}

// parentFlag: cleared when a coded segment begins below the parent.
const char16_t* CollectList(const char16_t* data, TArray<u32>* ids, bool* parentFlag) {
    // A segment's id is added after its parameters are walked, since only then is it known whether
    // a coded segment lies below. If segment 5 has a coded parameter holding segment 9, the list
    // gets 9 alone. Literal text in a coded parameter leaves the parent a leaf. An id that occurs
    // twice is added twice.
    for (;;) {
        const ListHead head = ReadListHead(data);
        if (head.item == ListItem::End)
            return data;
        if (head.item == ListItem::Literal)
            continue;
        if (parentFlag)
            *parentFlag = false;
        bool leaf = true;
        for (char16_t kind; (kind = *data) > CONCAT_LITERAL;) {
            ++data;
            data = TextIsParamSegment(kind) ? CollectList(data, ids, &leaf) : PassPlainParam(kind, data);
        }
        if (leaf)
            ids->Add(head.id);
    }
}

// Walks to the end without stopping at a match, so a later segment overwrites an earlier one. A
// nested segment counts as later than its parent, and a last match without a key gives 0.
const char16_t* FindKeyList(const char16_t* data, u32 id, u64* key) {
    for (;;) {
        const ListHead head = ReadListHead(data);
        if (head.item == ListItem::End)
            return data;
        if (head.item == ListItem::Literal)
            continue;
        if (head.id == id)
            *key = head.key;
        for (char16_t kind; (kind = *data) > CONCAT_LITERAL;) {
            ++data;
            data = TextIsParamSegment(kind) ? FindKeyList(data, id, key) : PassPlainParam(kind, data);
        }
    }
}

void Copy(TArray<char16_t>* dest, const char16_t* from, const char16_t* to) {
    dest->Append(from, (u32)(to - from));
}

// Writes the list to dest word for word except for numeric parameters in the range firstKind to
// lastKind. Each of those is replaced by a coded parameter with the string the callback returns,
// or by an empty literal.
const char16_t* ResolveList(const char16_t* data, u32 firstKind, u32 lastKind, TextResolveFunc resolveFunc,
                            TArray<char16_t>* dest) {
    for (;;) {
        const ListHead head = ReadListHead(data);
        if (head.item == ListItem::End) {
            dest->Add(*head.start);
            return data;
        }
        Copy(dest, head.start, data);
        if (head.item == ListItem::Literal)
            continue;
        for (char16_t kind; (kind = *data) > CONCAT_LITERAL;) {
            const char16_t* paramStart = data++;
            // The offset of the kind from WORD_VALUE_BASE, the form in which firstKind and
            // lastKind are given.
            const u32       k          = kind - WORD_VALUE_BASE;
            if (TextIsParamSegment(kind)) {
                dest->Add(kind);
                data = ResolveList(data, firstKind, lastKind, resolveFunc, dest);
            } else if (TextIsParamLiteral(kind)) {
                data = PassLiteral(data);
                Copy(dest, paramStart, data);
            } else {
                const u32 value = TextReadValue<u32>(data);
                if (k < firstKind || k > lastKind) {
                    Copy(dest, paramStart, data);
                    continue;
                }
                const char16_t* coded = resolveFunc(value);
                if (coded) {
                    // The distance from firstKind is kept, so firstKind becomes the first coded
                    // kind and firstKind + 1 the second.
                    dest->Add((char16_t)(WORD_VALUE_BASE + TEXT_PARAM_CODED_1 + (k - firstKind)));
                    // StrLen leaves out the closing 0. The string now is a nested list and has to
                    // end with TERM_INTERMEDIATE, added below for both cases.
                    dest->Append(coded, StrLen(coded));
                } else {
                    dest->Add((char16_t)(WORD_VALUE_BASE + TEXT_PARAM_LITERAL_1 + (k - firstKind)));
                }
                dest->Add(TERM_INTERMEDIATE);
            }
        }
    }
}

// What a segment learns about the coded segments below it in one pass. Both flags are needed:
// without resolvedNow, a segment that had been ready before would be reported again on each pass.
struct SegmentFlags {
    bool allResolved = true;
    bool resolvedNow = false;
};

// Whether every nested coded parameter between params and paramsEnd holds literal text only.
bool NestedAllLiteral(const char16_t* params, const char16_t* paramsEnd, TArray<u32>* ids) {
    // The end of ids serves as scratch space and is trimmed back, so the caller's ids are kept.
    const u32 mark = ids->Count();
    for (const char16_t* data = params; data < paramsEnd;) {
        const char16_t kind = *data++;
        data = TextIsParamSegment(kind) ? CollectList(data, ids, nullptr) : PassPlainParam(kind, data);
    }
    // Any nested coded segment has a leaf at its bottom that adds an id, so an unchanged count
    // proves there is none.
    const bool literal = ids->Count() == mark;
    ids->Trim(mark);
    return literal;
}

struct SubstituteWork {
    u32               id;
    const char16_t*   text;
    u32               limit;
    TArray<char16_t>* dest;
    TArray<u32>*      ids;
    // Turns false at the first text left out and stays so for the rest of the pass.
    bool              fits = true;
};

// Copies a list while replacing ready segments of the wanted id, working from the inside out over
// several passes. Say segment 5 holds segments 9 and 7. The pass for 9 writes its text, but 7
// remains and 5 is not reported. The pass for 7 replaces the last one and adds 5 to ids, and a
// later pass for 5 can then format it.
const char16_t* SubstituteList(const char16_t* data, SubstituteWork* work, SegmentFlags* parent) {
    TArray<char16_t>* const dest = work->dest;
    TArray<u32>* const      ids  = work->ids;
    for (;;) {
        const ListHead head = ReadListHead(data);
        if (head.item == ListItem::End) {
            dest->Add(*head.start);
            return data;
        }
        if (head.item == ListItem::Literal) {
            Copy(dest, head.start, data);
            continue;
        }
        const char16_t* params    = data;
        const char16_t* paramsEnd = SkipParams(data);
        // A segment of this id that still has coded segments below takes the ordinary path, so
        // that an inner one of the same id can be replaced first.
        if (head.id == work->id && NestedAllLiteral(params, paramsEnd, ids)) {
            dest->Add(CONCAT_LITERAL);
            // The literal is closed even when Format leaves text out, so dest remains a
            // well-formed list.
            work->fits &= CParser::Format(work->text, params, paramsEnd, work->limit, dest);
            dest->Add(TERM_INTERMEDIATE);
            if (parent)
                parent->resolvedNow = true;
            data = paramsEnd;
            continue;
        }
        Copy(dest, head.start, params);
        SegmentFlags flags;
        while (data < paramsEnd) {
            const char16_t* paramStart = data;
            const char16_t  kind       = *data++;
            if (TextIsParamSegment(kind)) {
                dest->Add(kind);
                data = SubstituteList(data, work, &flags);
            } else {
                data = PassPlainParam(kind, data);
                Copy(dest, paramStart, data);
            }
        }
        if (flags.allResolved && flags.resolvedNow)
            ids->Add(head.id);
        // Applies to a segment that has just become ready too: its parent must wait until its text
        // has been put in.
        if (parent)
            parent->allResolved = false;
    }
}

// Slots of the placeholders, by the hash of the five characters after the first percent sign.
constexpr u32 PLACEHOLDER_HASHES[9] = {
    0x5829E095, 0x7C9A0264, 0xA8306315, 0x7D560162, 0x24A97EA7, 0xA9970028,  // values 1-6
    0x91B35395, 0xEE949334, 0x11325663,                                      // texts 1-3
};

// Gives 1-6 for values, 7-9 for texts and 0 for an unknown name.
u32 PlaceholderSlot(const char16_t* name) {
    const u32 hash = StrHashI(name, 5);
    for (u32 i = 0; i < 9; ++i) {
        if (PLACEHOLDER_HASHES[i] == hash)
            return i + 1;
    }
    return 0;
}

u32 ParamSlot(char16_t kind) {
    const u32 k = kind - WORD_VALUE_BASE;
    if (k >= TEXT_PARAM_VALUE_1 && k < TEXT_PARAM_CODED_1)
        return k;
    // Literal and coded texts share slots 7-9: offset 10 gives 10 - 3 = 7, the slot of text 1.
    // Other kinds get 0, which Format does not search for.
    if (k >= TEXT_PARAM_CODED_1 && k < TEXT_PARAM_RESOLVE_1)
        return k - 3;
    return 0;
}

}  // namespace

void TextWriteValue(TArray<char16_t>* out, u64 value) {
    char16_t digits[16];
    u32      count = 0;
    // Collects the digits lowest first; do-while makes value 0 still write one word.
    do {
        digits[count++] = (char16_t)(WORD_VALUE_BASE + value % WORD_DIGIT_BASE);
        value /= WORD_DIGIT_BASE;
    } while (value);
    // Writes them highest first. Inside the loop count is the index of the digit, so every word
    // but the last, index 0, gets WORD_BIT_MORE, as TextReadValue expects.
    while (count--)
        out->Add(count ? (char16_t)(digits[count] | WORD_BIT_MORE) : digits[count]);
}

void TextLogWords(const char* title, const char16_t* words, u32 count, u32 shownMax) {
    LogMsg(LOG_ERROR, "%s", title);
    const u32 shown = count < shownMax ? count : shownMax;
    // Eight words of four hex digits and a space, plus the terminating 0: 41 characters.
    char line[8 * 5 + 1];
    for (u32 i = 0; i < shown; i += 8) {
        u32 at = 0;
        for (u32 j = i; j < shown && j < i + 8; ++j)
            at += StrPrintf(line + at, sizeof(line) - at, "%04x ", (u32)words[j]);
        LogMsg(LOG_ERROR, "%s", line);
    }
    // With 100 words and shownMax 64, eight lines are followed by "(36 more words)".
    if (shown < count)
        LogMsg(LOG_ERROR, "(%u more words)", count - shown);
    LogMsg(LOG_ERROR, "");
}

const char16_t* CParser::Validate(const char16_t* data, const char16_t* term, bool assertOnError, u32 nestMax) {
    CParseScope scope(data, term);
    return ValidateList(data, term, assertOnError, nestMax, 0);
}

void CParser::CollectIds(const char16_t* data, const char16_t* term, TArray<u32>* ids) {
    CParseScope scope(data, term);
    CollectList(data, ids, nullptr);
}

u64 CParser::FindKey(const char16_t* data, const char16_t* term, u32 id) {
    CParseScope scope(data, term);
    u64 key = 0;
    FindKeyList(data, id, &key);
    return key;
}

void CParser::ResolveParams(const char16_t* data, const char16_t* term, u32 firstKind, u32 lastKind,
                            TextResolveFunc resolveFunc, TArray<char16_t>* dest) {
    CParseScope scope(data, term);
    ResolveList(data, firstKind, lastKind, resolveFunc, dest);
}

bool CParser::Substitute(const char16_t* data, const char16_t* term, u32 id, const char16_t* text, u32 limit,
                         TArray<char16_t>* dest, TArray<u32>* ids) {
    CParseScope    scope(data, term, id, text);
    SubstituteWork work{id, text, limit, dest, ids};
    // The top list has no parent segment to report to, hence the null.
    SubstituteList(data, &work, nullptr);
    return work.fits;
}

// Copies text to dest and fills each placeholder, a name between two percent signs, from the
// parameters. A placeholder with an unknown name or without a matching parameter writes nothing
// and leaves the result true.
bool CParser::Format(const char16_t* text, const char16_t* params, const char16_t* paramsEnd, u32 limit,
                     TArray<char16_t>* dest) {
    bool fits = true;
    auto put  = [&](const char16_t* from, const char16_t* to) {
        // A run goes in whole or not at all. With limit 100 and 98 words present, a run of 3 is
        // dropped, though a later run of 2 still fits. The first test keeps the subtraction from
        // wrapping.
        if (dest->Count() > limit || (u32)(to - from) > limit - dest->Count())
            fits = false;
        else
            Copy(dest, from, to);
    };
    for (;;) {
        const char16_t* run = text;
        while (*text && *text != '%')
            ++text;
        put(run, text);
        if (!*text)
            return fits;
        const u32 slot = PlaceholderSlot(text + 1);
        // A doubled percent sign writes a single one.
        if (text[1] == '%') {
            put(text, text + 1);
            text += 2;
            continue;
        }
        ++text;
        while (*text && *text != '%')
            ++text;
        // Without a closing percent sign the rest of the text is dropped.
        if (!*text)
            return fits;
        ++text;
        if (!slot)
            continue;
        // Starts from the first parameter for each placeholder, so the text may use parameters in
        // any order and more than once.
        for (const char16_t* data = params; data < paramsEnd;) {
            const char16_t kind = *data++;
            const bool     hit  = ParamSlot(kind) == slot;
            if (TextIsParamSegment(kind)) {
                if (!hit) {
                    data = SkipList(data);
                    continue;
                }
                while (*data != TERM_INTERMEDIATE) {
                    // Holds because SubstituteList calls Format only after NestedAllLiteral has
                    // agreed. The loop joins the characters of all literal segments, without their
                    // marks and terminators.
                    ASSERT(*data == CONCAT_LITERAL);
                    const char16_t* chars = ++data;
                    while (*data != TERM_INTERMEDIATE)
                        ++data;
                    put(chars, data);
                    ++data;
                }
                break;
            }
            if (TextIsParamLiteral(kind)) {
                const char16_t* chars = data;
                while (*data != TERM_INTERMEDIATE)
                    ++data;
                if (hit) {
                    put(chars, data);
                    break;
                }
                ++data;
                continue;
            }
            // Read even without a hit, because that is what moves data to the next parameter.
            const u32 value = TextReadValue<u32>(data);
            if (hit) {
                // FormatNumber knows no limit, so its output is written first and taken back if it
                // goes past. The longest, for 4294967295, is 31 words: 10 digits, three "[sep]"
                // and "[plur]".
                const u32 mark = dest->Count();
                FormatNumber(value, dest);
                if (dest->Count() > limit) {
                    dest->Trim(mark);
                    fits = false;
                }
                break;
            }
        }
    }
}

void CParser::FormatNumber(u32 value, TArray<char16_t>* dest) {
    char16_t digits[10];
    u32      count = 0;
    do {
        digits[count++] = (char16_t)('0' + value % 10);
        value /= 10;
    } while (value);
    // Taken before the loop below counts down. Only exactly 1 is singular; 0 and 11 get "[plur]".
    const bool one = count == 1 && digits[0] == '1';
    while (count--) {
        dest->Add(digits[count]);
        // After the decrement count is the number of digits still to come, so a separator goes in
        // where a multiple of three remains: 1234567 becomes 1[sep]234[sep]567[plur].
        if (count && count % 3 == 0)
            dest->Append(u"[sep]", 5);
    }
    if (one)
        dest->Append(u"[sing]", 6);
    else
        dest->Append(u"[plur]", 6);
}
