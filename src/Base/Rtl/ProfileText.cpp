// Profile text grammar: the reader's state machine and the writer's quoting rule.
#include "Base/Rtl/ProfileText.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

namespace {

constexpr char16_t BYTE_ORDER_MARK = 0xFEFF;

// The state says what the next character belongs to; quoting is not a state but a flag used within
// VALUES.
enum class ProfileParseState { LINE_START, COMMENT, SECTION, KEY, VALUES };

// A growable name or value; Str() terminates it in place.
class CTextBuf {
public:
    void            Clear() { m_chars.Clear(); }
    void            Add(char16_t ch) { m_chars.Add(ch, __FILE__, __LINE__); }
    bool            Empty() const { return !m_chars.Count(); }
    // Removes up to count characters from the end; a count at or above the length empties the
    // buffer.
    void            DropTail(u32 count) { m_chars.Trim(count < m_chars.Count() ? m_chars.Count() - count : 0); }
    // The zero is added and then taken off the count, so later Adds overwrite it. The pointer
    // holds only until the buffer is next changed.
    const char16_t* Str() {
        m_chars.Add(0, __FILE__, __LINE__);
        m_chars.DeleteLast();
        return m_chars.Ptr();
    }

private:
    TArray<char16_t> m_chars{64};
};

// Feeds the text one character at a time through Step and reports each finished section, key and
// value through setProc. For "k=1,2" the calls are key k with a null value, then value "1" at
// index 0, then "2" at index 1.
class CParser {
public:
    CParser(ProfileTextSetProc setProc, void* param) : m_setProc(setProc), m_param(param) {}

    void Run(const char16_t* text, u32 chars) {
        bool afterWhitespace = true;  // the byte-order mark counts as whitespace
        // Starts at 1 because the caller has checked that unit 0 is the byte-order mark.
        for (u32 i = 1; i < chars; ++i) {
            const char16_t ch = text[i];
            Step(ch, afterWhitespace);
            afterWhitespace = ProfileTextIsWhitespace(ch);
        }
        // The text may end without a line break, so what is pending is reported here. In VALUES
        // the key was already reported at its "=", which leaves only a value that is not empty.
        if (m_state == ProfileParseState::KEY) {
            FinishKey();
        } else if (m_state == ProfileParseState::VALUES && !m_value.Empty()) {
            FinishValue();
        }
    }

private:
    void Step(char16_t ch, bool afterWhitespace) {
        const bool lineBreak = ch == u'\r' || ch == u'\n';
        switch (m_state) {
        case ProfileParseState::LINE_START:
            if (ch == u';' && afterWhitespace) {
                m_state = ProfileParseState::COMMENT;
            } else if (ch == u'[') {
                m_section.Clear();
                m_state = ProfileParseState::SECTION;
            } else if (!ProfileTextIsWhitespace(ch)) {
                m_key.Clear();
                m_key.Add(ch);
                m_trailing = 0;
                m_state = ProfileParseState::KEY;
            }
            break;
        case ProfileParseState::COMMENT:
            // With CR LF the CR ends the comment, and the LF is then skipped as whitespace at the
            // start of a line.
            if (lineBreak)
                m_state = ProfileParseState::LINE_START;
            break;
        case ProfileParseState::SECTION:
            if (ch == u']' || lineBreak) {
                m_setProc(m_param, m_section.Str(), nullptr, nullptr, 0);
                // What follows "]" on the same line is read as a fresh line, so "[a] b=1" sets b
                // in section a.
                m_state = ProfileParseState::LINE_START;
            } else {
                m_section.Add(ch);
            }
            break;
        case ProfileParseState::KEY:
            if (ch == u';' && afterWhitespace) {
                FinishKey();
                m_state = ProfileParseState::COMMENT;
            } else if (lineBreak) {
                FinishKey();
                m_state = ProfileParseState::LINE_START;
            } else if (ch == u'=') {
                // The key is reported before its values, so "k=" still sets the key. The value
                // fields are reset here because the last key may have left a count, or an open
                // quote at the end of its line.
                FinishKey();
                m_value.Clear();
                m_index = 0;
                m_trailing = 0;
                m_quoted = false;
                m_state = ProfileParseState::VALUES;
            } else {
                m_key.Add(ch);
                // Whitespace is stored at once and only counted, since it may turn out to be
                // inside the name: "a b  " ends with a count of 2 and is cut to "a b".
                m_trailing = ProfileTextIsWhitespace(ch) ? m_trailing + 1 : 0;
            }
            break;
        case ProfileParseState::VALUES:
            StepValue(ch, afterWhitespace, lineBreak);
            break;
        }
    }

    // The order of the tests matters: the quote comes first so that it can close a quoted run,
    // then the quoted text, so that commas, semicolons and line feeds in it are stored rather than
    // acted on. Quotes may open in mid-value: a"b,c"d gives ab,cd.
    void StepValue(char16_t ch, bool afterWhitespace, bool lineBreak) {
        if (ch == u'"') {
            m_quoted = !m_quoted;
        } else if (m_quoted) {
            if (ch != u'\r') {
                m_value.Add(ch);
                // Quoted whitespace resets the count too, which keeps FinishValue from trimming
                // it.
                m_trailing = 0;
            }
        } else if (ch == u';' && afterWhitespace) {
            // An empty value is dropped at the end of a line but reported at a comma: "k=1," sets
            // one value, while "k=1,,2" sets three, with the empty one at index 1.
            if (!m_value.Empty())
                FinishValue();
            m_state = ProfileParseState::COMMENT;
        } else if (lineBreak) {
            if (!m_value.Empty())
                FinishValue();
            m_state = ProfileParseState::LINE_START;
        } else if (ch == u',') {
            FinishValue();
        } else if (ProfileTextIsWhitespace(ch)) {
            // Whitespace before the first stored character is dropped; later whitespace is kept
            // until FinishValue knows whether it trails. From "k= a b ,c" the first value is "a
            // b".
            if (!m_value.Empty()) {
                m_value.Add(ch);
                ++m_trailing;
            }
        } else {
            m_value.Add(ch);
            m_trailing = 0;
        }
    }

    // Clearing the count keeps whitespace trimmed from the key from being cut again from a value.
    void FinishKey() {
        m_key.DropTail(m_trailing);
        m_trailing = 0;
        m_setProc(m_param, m_section.Str(), m_key.Str(), nullptr, 0);
    }

    void FinishValue() {
        m_value.DropTail(m_trailing);
        m_trailing = 0;
        m_setProc(m_param, m_section.Str(), m_key.Str(), m_value.Str(), m_index++);
        m_value.Clear();
    }

    ProfileTextSetProc m_setProc;
    void*              m_param;
    ProfileParseState              m_state = ProfileParseState::LINE_START;
    CTextBuf           m_section;
    CTextBuf           m_key;
    CTextBuf           m_value;
    u32                m_index = 0;
    // Whitespace units at the end of the buffer being filled; the key and the value share it, as
    // only one grows at a time.
    u32                m_trailing = 0;
    bool               m_quoted = false;
};

bool HasEdgeWhitespace(const char16_t* text, u32 len) {
    // The length test comes first, as text[len - 1] would lie before the text when len is 0.
    return len && (ProfileTextIsWhitespace(text[0]) || ProfileTextIsWhitespace(text[len - 1]));
}

u32 Length(const char16_t* text) {
    u32 len = 0;
    while (text[len])
        ++len;
    return len;
}

}  // namespace

bool ProfileTextParse(const char16_t* text, u32 chars, ProfileTextSetProc setProc, void* param) {
    ASSERT(setProc);
    ASSERT(text || !chars);
    // The count is tested first so that text is not read when it is empty, and may then be null.
    if (!chars || text[0] != BYTE_ORDER_MARK) {
        LogMsg(LOG_ERROR, "Profile: Invalid unicode file");
        return false;
    }
    CParser parser(setProc, param);
    parser.Run(text, chars);
    return true;
}

bool ProfileTextSectionNameOk(const char16_t* name) {
    for (const char16_t* at = name; *at; ++at)
        if (*at == u']' || *at == u'\r' || *at == u'\n')
            return false;
    return true;
}

// Stricter than the parser, which takes a comma, or a ";" not preceded by whitespace, as part of a
// key.
bool ProfileTextKeyNameOk(const char16_t* name) {
    const u32 len = Length(name);
    if (!len || name[0] == u'[' || HasEdgeWhitespace(name, len))
        return false;
    for (u32 i = 0; i < len; ++i) {
        const char16_t ch = name[i];
        if (ch == u'=' || ch == u',' || ch == u';' || ch == u'\r' || ch == u'\n')
            return false;
    }
    return true;
}

// A quote would toggle quoting and vanish, and a CR is dropped even inside quotes. A line feed
// passes because ProfileTextAppendValue quotes it.
bool ProfileTextValueOk(const char16_t* value) {
    for (const char16_t* at = value; *at; ++at)
        if (*at == u'"' || *at == u'\r')
            return false;
    return true;
}

void ProfileTextAppendValue(TArray<char16_t>* text, const char16_t* value) {
    ASSERT(text);
    if (!value)
        return;
    const u32 len = Length(value);
    // These are the cases the parser would trim or split on: a,b is written as "a,b" in quotes,
    // while a b stays bare. The loop stops at the first character that needs quotes.
    bool quote = HasEdgeWhitespace(value, len);
    for (u32 i = 0; i < len && !quote; ++i)
        quote = value[i] == u',' || value[i] == u';' || value[i] == u'\n';
    if (quote)
        text->Add(u'"', __FILE__, __LINE__);
    text->Append(value, len, __FILE__, __LINE__);
    if (quote)
        text->Add(u'"', __FILE__, __LINE__);
}
