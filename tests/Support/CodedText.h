// Coded strings read back in a fixed text form, so that tests compare composed texts as text:
// each segment is "#id" with its parameters in parentheses ("1:3" a number, "10:#5" a nested
// coded string, "7:'abc'" a literal), segments joined by " + ". The reader follows the word
// layout of the text module's coded strings and fails the test on a malformed one.
#pragma once

#include "Engine/Text/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace codedtext {

inline u64 ReadValue(const char16_t*& p) {
    u64 value = 0;
    while (*p & WORD_BIT_MORE) {
        value = (value + (u64)(*p & ~WORD_BIT_MORE) - WORD_VALUE_BASE) * WORD_DIGIT_BASE;
        ++p;
    }
    value += (u64)*p - WORD_VALUE_BASE;
    ++p;
    return value;
}

inline std::string ReadList(const char16_t*& p);

inline std::string ReadSegment(const char16_t*& p) {
    std::string out = "#" + std::to_string(ReadValue(p));
    if (*p & WORD_BIT_MORE)  // a string key
        ReadValue(p);
    std::string params;
    while (*p > CONCAT_LITERAL) {
        const u32 kind = *p++ - WORD_VALUE_BASE;
        if (!params.empty())
            params += ",";
        params += std::to_string(kind) + ":";
        if (kind >= TEXT_PARAM_LITERAL_1 && kind < TEXT_PARAM_CODED_1) {
            params += "'";
            while (*p != TERM_INTERMEDIATE)
                params += (char)*p++;
            ++p;
            params += "'";
        } else if (kind >= TEXT_PARAM_CODED_1 && kind < TEXT_PARAM_RESOLVE_1) {
            params += ReadList(p);
        } else {
            params += std::to_string(ReadValue(p));
        }
    }
    return params.empty() ? out : out + "(" + params + ")";
}

// One list up to its TERM_INTERMEDIATE or TERM_FINAL (consumed).
inline std::string ReadList(const char16_t*& p) {
    std::string out;
    for (;;) {
        if (*p == TERM_INTERMEDIATE || *p == TERM_FINAL) {
            ++p;
            return out;
        }
        if (*p == CONCAT_CODED) {
            ++p;
            out += " + ";
            continue;
        }
        if (*p == CONCAT_LITERAL) {
            ++p;
            out += "'";
            while (*p != TERM_INTERMEDIATE)
                out += (char)*p++;
            ++p;
            out += "'";
            continue;
        }
        out += ReadSegment(p);
    }
}

// The text form of a coded string; "" for null, "<invalid>" for a malformed one.
inline std::string Show(const char16_t* coded) {
    if (!coded)
        return "";
    if (!coded[0])
        return "<empty>";
    if (!TextValidateCoded(coded)) {
        ADD_FAILURE() << "malformed coded string";
        return "<invalid>";
    }
    const char16_t* p = coded;
    return ReadList(p);
}

}  // namespace codedtext
