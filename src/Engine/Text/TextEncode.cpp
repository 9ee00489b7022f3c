// The encoder: coded strings made from text ids and parameters.
#include "Engine/Text/TextInt.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

// The parser returns the position where it stopped, so the buffer passes only if parsing ends
// exactly at its term, with nothing left over.
void AssertValid(const TArray<char16_t>* buffer) {
    ASSERT(CParser::Validate(buffer->Ptr(), TextBufferTerm(*buffer), true ) == TextBufferTerm(*buffer));
}

// Appends one segment to a buffer it does not own. The order is constructor, then Id, IdOf or
// Words, then Params if there are any, then Finish. From the constructor to Finish the buffer has
// no terminator, so nobody may read it as a string in between.
class CEncoder {
public:
    explicit CEncoder(TArray<char16_t>* buffer) : m_buffer(buffer) {
        // A buffer that already holds a finished string has its terminator turned into a
        // concatenation mark, which chains the new segment to the old one. An empty buffer gets no
        // mark.
        if (buffer->Count()) {
            ASSERT(*buffer->Top() == TERM_FINAL);
            *buffer->Top() = CONCAT_CODED;
        }
    }

    void Id(u32 id) {
        const TextContext* context = TextGetContext();
        // One bit per id marks the strings refused here: id 13 is bit 5 of byte 1. Ids from
        // strCount up have no bit and pass. A refused id becomes 0, so the caller still gets a
        // well-formed coded string.
        if (context->strBits && id < context->strCount && ((context->strBits[id >> 3] >> (id & 7)) & 1)) {
            LogMsg(LOG_ERROR, "Text: Encoding encrypted string (%u). Check this string's security field.", id);
            id = 0;
        }
        TextWriteValue(m_buffer, id);
    }

    void Params(TextParams params) {
        for (const TextParam& param : params) {
            // Kind 0 ends the list, so entries after the first empty one are ignored.
            if (!param.kind)
                break;
            ASSERT(param.kind <= TEXT_PARAM_KIND_LAST);
            m_buffer->Add((char16_t)(WORD_VALUE_BASE + param.kind));
            if (param.kind >= TEXT_PARAM_LITERAL_1 && param.kind < TEXT_PARAM_CODED_1) {
                const char16_t* string = param.str;
                ASSERT(string);
                for (; *string; ++string) {
                    // Brackets and backslashes in a literal are escaped so that the language
                    // fix-ups show them instead of reading them as tags: "a[b" is stored as
                    // "a\[b".
                    if (*string == '[' || *string == ']' || *string == '\\')
                        m_buffer->Add(u'\\');
                    m_buffer->Add(*string);
                }
                m_buffer->Add(TERM_INTERMEDIATE);
            } else if (param.kind >= TEXT_PARAM_CODED_1 && param.kind < TEXT_PARAM_RESOLVE_1) {
                const char16_t* codedString = param.str;
                ASSERT(codedString);
                // The nested string goes in without its own terminator, which would otherwise end
                // the outer string early. TERM_INTERMEDIATE closes it instead.
                m_buffer->Append(codedString, StrLen(codedString));
                m_buffer->Add(TERM_INTERMEDIATE);
            } else {
                ASSERT(!param.str);
                TextWriteValue(m_buffer, param.value);
            }
        }
    }

    void Words(const char16_t* codedString) { m_buffer->Append(codedString, StrLen(codedString)); }

    // The id and string key of a coded string's first segment.
    void IdOf(const char16_t* codedString) {
        // A value runs over words that carry WORD_BIT_MORE and ends with the first word that lacks
        // it, which is copied too.
        const char16_t* data = codedString;
        do {
            ASSERT((*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE);
            m_buffer->Add(*data);
        } while (*data++ & WORD_BIT_MORE);
        // The key is recognised by the more bit on its first word. With words A+more, B, C+more,
        // D, E the copy is A, B, C, D; if C lacked the bit, it would stop after B.
        if (*data & WORD_BIT_MORE) {
            do {
                ASSERT((*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE);
                m_buffer->Add(*data);
            } while (*data++ & WORD_BIT_MORE);
        }
    }

    const char16_t* Finish() {
        ASSERT(m_buffer->Count());
        const char16_t last = *m_buffer->Top();
        // A terminator or concatenation mark on top means that nothing was written since the
        // constructor, as with Words on an empty string.
        ASSERT(last != TERM_FINAL && last != CONCAT_CODED && last != CONCAT_LITERAL);
        m_buffer->Add(TERM_FINAL);
        AssertValid(m_buffer);
        // The pointer goes into the buffer's own storage, so it is good only while the buffer is
        // left unchanged.
        return m_buffer->Ptr();
    }

private:
    TArray<char16_t>* m_buffer;
};

const char16_t* EncodeInto(TArray<char16_t>* buffer, u32 id, TextParams params) {
    CEncoder encoder(buffer);
    encoder.Id(id);
    encoder.Params(params);
    return encoder.Finish();
}

void AssertCoded(const char16_t* codedString) {
    ASSERT(codedString);
    ASSERT(codedString[0]);
    ASSERT(CParser::Validate(codedString, codedString + StrLen(codedString) + 1, true ));
}

void CopyExisting(TArray<char16_t>* buffer, const char16_t* existing) {
    ASSERT(existing);
    const u32       count        = StrLen(existing);
    const char16_t* existingTerm = existing + count + 1;
    ASSERT(!existing[0] || (CParser::Validate(existing, existingTerm, true ) == existingTerm));
    // The terminator is copied as well, because the CEncoder constructor expects it on top and
    // replaces it. An empty string leaves the buffer empty, so the result starts without a
    // concatenation mark.
    if (count)
        buffer->Append(existing, count + 1);
}

}  // namespace

const char16_t* TextEncodeId(u32 id) {
    return TextEncodeIdParams(id, {});
}

const char16_t* TextEncodeIdParams(u32 id, TextParams params) {
    return EncodeInto(TextTakeBuffer(TextGetContext()), id, params);
}

const char16_t* TextEncodeIdTo(TArray<char16_t>* buffer, u32 id) {
    return TextEncodeIdParamsTo(buffer, id, {});
}

const char16_t* TextEncodeIdParamsTo(TArray<char16_t>* buffer, u32 id, TextParams params) {
    // Without this the encoder would append to the old content instead of starting a new string.
    buffer->Clear();
    return EncodeInto(buffer, id, params);
}

const char16_t* TextAppendIdTo(TArray<char16_t>* buffer, u32 id) {
    return TextAppendIdParamsTo(buffer, id, {});
}

const char16_t* TextAppendIdParamsTo(TArray<char16_t>* buffer, u32 id, TextParams params) {
    ASSERT(!buffer->Count() || (CParser::Validate(buffer->Ptr(), TextBufferTerm(*buffer), true ) == TextBufferTerm(*buffer)));
    return EncodeInto(buffer, id, params);
}

const char16_t* TextAppendCodedTo(TArray<char16_t>* buffer, const char16_t* codedString) {
    AssertCoded(codedString);
    ASSERT(!buffer->Count() || (CParser::Validate(buffer->Ptr(), TextBufferTerm(*buffer), true ) == TextBufferTerm(*buffer)));
    // codedString must not point into this buffer: the constructor has overwritten the terminator
    // by the time Words measures the length.
    CEncoder encoder(buffer);
    encoder.Words(codedString);
    return encoder.Finish();
}

const char16_t* TextConcatCoded(const char16_t* existing, const char16_t* codedString) {
    AssertCoded(codedString);
    TArray<char16_t>* buffer = TextTakeBuffer(TextGetContext());
    CopyExisting(buffer, existing);
    CEncoder encoder(buffer);
    encoder.Words(codedString);
    return encoder.Finish();
}

const char16_t* TextConcatId(const char16_t* existing, u32 id) {
    return TextConcatIdParams(existing, id, {});
}

const char16_t* TextConcatIdParams(const char16_t* existing, u32 id, TextParams params) {
    TArray<char16_t>* buffer = TextTakeBuffer(TextGetContext());
    CopyExisting(buffer, existing);
    return EncodeInto(buffer, id, params);
}

const char16_t* TextReencodeParams(const char16_t* codedString, TextParams params) {
    AssertCoded(codedString);
    CEncoder encoder(TextTakeBuffer(TextGetContext()));
    // Just the first segment's id and key are kept. Its old parameters and any later segments are
    // dropped.
    encoder.IdOf(codedString);
    encoder.Params(params);
    return encoder.Finish();
}

const char16_t* TextResolveParams(const char16_t* codedString, u32 firstKind, u32 lastKind,
                                  TextResolveFunc resolveFunc) {
    AssertCoded(codedString);
    ASSERT(resolveFunc);
    ASSERT(firstKind <= lastKind && lastKind <= TEXT_PARAM_KIND_LAST);
    TArray<char16_t>* buffer = TextTakeBuffer(TextGetContext());
    CParser::ResolveParams(codedString, codedString + StrLen(codedString) + 1, firstKind, lastKind,
                           resolveFunc, buffer);
    // If the resolved parameters leave a string that does not parse to its end, the result is text
    // 0 without parameters. The buffer is cleared first because EncodeInto appends.
    if (CParser::Validate(buffer->Ptr(), TextBufferTerm(*buffer), false) != TextBufferTerm(*buffer)) {
        buffer->Clear();
        EncodeInto(buffer, 0, {});
    }
    return buffer->Ptr();
}

u32 TextFindControlUnit(const char16_t* text, u32 maxChars) {
    // Stops at the terminator or after maxChars, whichever comes first. A found unit is never 0,
    // so 0 can stand for "none".
    for (u32 i = 0; i < maxChars && text[i]; ++i) {
        if (text[i] < STRING_CHAR_FIRST)
            return text[i];
    }
    return 0;
}

u32 TextValidateCoded(const char16_t* codedString) {
    if (!codedString || !TextIsValueWord(codedString[0]))
        return 0;
    // The term lies one past the terminator, so the parse must consume the terminator too to count
    // as valid.
    const char16_t* term = codedString + StrLen(codedString) + 1;
    return CParser::Validate(codedString, term, false, TEXT_NEST_MAX) == term ? 1 : 0;
}
