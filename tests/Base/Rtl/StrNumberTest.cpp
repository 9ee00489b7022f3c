/*
 * Checks conversions between text and numbers: integers and floats in narrow and wide text,
 * decimal output into a bounded buffer, and hex pairs into bytes. Integer parsers go through
 * ParseBoth, which demands the same value and end offset from both text widths before the test
 * compares them with a table or with the C library. The end position matters as much as the value,
 * because it tells a caller how much text was used.
 */
#include "Base/Rtl/Str.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include "Support/TestText.h"

namespace {

// Runs a narrow parser and its wide twin; both must agree on value and end offset.
template <typename T, typename N, typename W>
T ParseBoth(N narrowFn, W wideFn, const char* text, int base, long* endOffset) {
    char* end = nullptr;
    T value = narrowFn(text, &end, base);
    std::u16string wide = Widen(text);
    char16_t* wideEnd = nullptr;
    // The wide copy stays alive to the end of the function, so the end pointer into it remains
    // valid for the comparison.
    T wideValue = wideFn(wide.c_str(), &wideEnd, base);
    EXPECT_EQ(wideValue, value) << text;
    // The two texts lie at different addresses, so offsets are compared instead of pointers. This
    // needs Widen to give one unit for each narrow character.
    EXPECT_EQ(wideEnd - wide.c_str(), end - text) << text;
    *endOffset = (long)(end - text);
    // Only the narrow result is returned; a differing wide result has already been reported here.
    return value;
}

// These parsers are overloaded on the character type, and a bare overloaded name cannot be deduced
// as a template argument. Each wrapper fixes one overload so that ParseBoth can take it.
i32 ToInt(const char* s, char** e, int b) { return StrToInt(s, e, b); }
i32 ToIntW(const char16_t* s, char16_t** e, int b) { return StrToInt(s, e, b); }
u32 ToUnsigned(const char* s, char** e, int b) { return StrToUnsigned(s, e, b); }
u32 ToUnsignedW(const char16_t* s, char16_t** e, int b) { return StrToUnsigned(s, e, b); }
i64 ToI64(const char* s, char** e, int b) { return StrToI64(s, e, b); }
i64 ToI64W(const char16_t* s, char16_t** e, int b) { return StrToI64(s, e, b); }
u64 ToU64(const char* s, char** e, int b) { return StrToU64(s, e, b); }
u64 ToU64W(const char16_t* s, char16_t** e, int b) { return StrToU64(s, e, b); }

}  // namespace

TEST(StrToInt, ThirtyTwoBitConventions) {
    struct Row {
        const char* text;
        int base;
        // Out of range values stop at the nearest limit, so "2147483648" gives 2147483647.
        i32 value;      // StrToInt
        // A minus sign negates modulo 2^32: "-2147483649" gives 2147483647. If the digits alone
        // exceed 32 bits, the result is 0xFFFFFFFF whatever the sign.
        u32 unsignedValue;  // StrToUnsigned
        long end;       // offset of the end pointer (both)
    };
    // Overflow does not shorten the match: the 23-digit row still ends at 23. With base 0 a
    // leading 0 selects octal, so "018" stops before the 8 with value 1. Without digits or with an
    // invalid base the end returns to the very start, before any skipped spaces or sign. The
    // smallest value is written as a subtraction because 2147483648 does not fit an int.
    const Row rows[] = {
        {"0", 10, 0, 0, 1},
        {"  \t\n\v\f\r42xyz", 10, 42, 42, 9},
        {"-17", 10, -17, 0xFFFFFFEF, 3},
        {"+17", 10, 17, 17, 3},
        {"2147483647", 10, 2147483647, 2147483647u, 10},
        {"2147483648", 10, 2147483647, 2147483648u, 10},
        {"-2147483648", 10, -2147483647 - 1, 2147483648u, 11},
        {"-2147483649", 10, -2147483647 - 1, 2147483647u, 11},
        {"4294967295", 10, 2147483647, 4294967295u, 10},
        {"4294967296", 10, 2147483647, 0xFFFFFFFFu, 10},
        {"-4294967295", 10, -2147483647 - 1, 1, 11},
        {"-4294967296", 10, -2147483647 - 1, 0xFFFFFFFFu, 11},
        {"99999999999999999999999", 10, 2147483647, 0xFFFFFFFFu, 23},
        {"0x1F", 0, 31, 31, 4},
        {"0X1f", 16, 31, 31, 4},
        {"1f", 16, 31, 31, 2},
        {"0x", 16, 0, 0, 1},        // the 0 alone is the number
        {"0xg", 0, 0, 0, 1},
        {"017", 0, 15, 15, 3},
        {"018", 0, 1, 1, 2},
        {"017", 8, 15, 15, 3},
        {"0x17", 8, 0, 0, 1},
        {"019", 10, 19, 19, 3},
        {"zz", 36, 1295, 1295, 2},
        {"101", 2, 5, 5, 3},
        {"", 10, 0, 0, 0},           // no digits: the end is the start
        {"   ", 10, 0, 0, 0},
        {"-", 10, 0, 0, 0},
        {" +x", 10, 0, 0, 0},
        {"- 5", 10, 0, 0, 0},
        {"12", 1, 0, 0, 0},          // invalid bases
        {"12", 37, 0, 0, 0},
        {"12", -1, 0, 0, 0},
        {"\xA0" "5", 10, 0, 0, 0},   // only ASCII whitespace is skipped
    };
    for (const Row& row : rows) {
        long end = -1;
        EXPECT_EQ((ParseBoth<i32>(ToInt, ToIntW, row.text, row.base, &end)), row.value) << row.text << " base " << row.base;
        EXPECT_EQ(end, row.end) << row.text;
        EXPECT_EQ((ParseBoth<u32>(ToUnsigned, ToUnsignedW, row.text, row.base, &end)), row.unsignedValue) << row.text;
        EXPECT_EQ(end, row.end) << row.text;
    }
    EXPECT_EQ(StrToInt("77", nullptr, 10), 77);  // the end pointer is optional
}

TEST(StrToI64, AgreesWithStrtollAndStrtoull) {
    // The C library's long long conversions are exactly 64 bits here: an independent oracle.
    std::mt19937_64 rng(99);
    // Pieces are glued at random into valid, broken and overflowing texts: "-", "0x", "f" makes
    // -15, while "0x", "g" leaves only the 0 as a number. The long ones sit at and just beyond the
    // signed and unsigned 64-bit limits.
    const char* pieces[] = {" ", "\t", "+", "-", "0", "0x", "0X", "1", "7", "9", "f", "F", "z", "x", "9223372036854775807",
                            "9223372036854775808", "18446744073709551615", "18446744073709551616", "777777777777777777777",
                            "ffffffffffffffff", "1ffffffffffffffff", "g"};
    const int bases[] = {0, 2, 8, 10, 16, 36};
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = (int)(rng() % 4) + 1; n; --n)
            text += pieces[rng() % ARRAY_COUNT(pieces)];
        int base = bases[rng() % ARRAY_COUNT(bases)];
        char* refEnd;
        long long refSigned = std::strtoll(text.c_str(), &refEnd, base);
        long end;
        EXPECT_EQ((ParseBoth<i64>(ToI64, ToI64W, text.c_str(), base, &end)), refSigned) << text << " base " << base;
        EXPECT_EQ(end, refEnd - text.c_str()) << text << " base " << base;
        unsigned long long refUnsigned = std::strtoull(text.c_str(), &refEnd, base);
        EXPECT_EQ((ParseBoth<u64>(ToU64, ToU64W, text.c_str(), base, &end)), refUnsigned) << text << " base " << base;
        EXPECT_EQ(end, refEnd - text.c_str()) << text << " base " << base;
        // The first failing text ends the loop, which keeps one defect from printing thousands of
        // reports.
        if (HasFailure())
            break;
    }
}

TEST(StrToU64, ReadsTheWholeUnsignedRange) {
    char* end;
    EXPECT_EQ(StrToU64("18446744073709551615", &end, 10), 0xFFFFFFFFFFFFFFFFull);
    // The end pointer stands on the terminator, so all 20 digits were used.
    EXPECT_EQ(*end, 0);
    EXPECT_EQ(StrToU64("12345678901234567890 rest", &end, 10), 12345678901234567890ull);
    EXPECT_EQ(*end, ' ');
    EXPECT_EQ(StrToI64("-9223372036854775808", &end, 10), INT64_MIN);
    // One below the minimum stays at the minimum, the same result as for the exact limit in the
    // line before.
    EXPECT_EQ(StrToI64("-9223372036854775809", &end, 10), INT64_MIN);
}

TEST(StrToFloat, ParsesLikeStrtodWithExactEnd) {
    struct Row {
        const char* text;
        float value;
        long end;
    };
    // An exponent mark without digits is not part of the number, so "1e" ends at 1. A value too
    // large for float, such as "1e40", becomes infinity but is still used up entirely.
    const Row rows[] = {
        {"1.5", 1.5f, 3},      {"  -2.25e2x", -225.0f, 9}, {"0x1p-2", 0.25f, 6}, {".5", 0.5f, 2}, {"5.", 5.0f, 2},
        {"1e", 1.0f, 1},       {"abc", 0.0f, 0},           {"", 0.0f, 0},        {"-", 0.0f, 0},  {"1e40", INFINITY, 4},
        {"INF", INFINITY, 3},  {"-infinity!", -INFINITY, 9},
    };
    for (const Row& row : rows) {
        char* end;
        EXPECT_EQ(StrToFloat(row.text, &end), row.value) << row.text;
        EXPECT_EQ(end - row.text, row.end) << row.text;
        std::u16string wide = Widen(row.text);
        char16_t* wideEnd;
        EXPECT_EQ(StrToFloat(wide.c_str(), &wideEnd), row.value) << row.text;
        EXPECT_EQ(wideEnd - wide.c_str(), row.end) << row.text;
    }
    char* end;
    // NaN compares unequal even to itself, so it cannot be a row of the table above.
    EXPECT_TRUE(std::isnan(StrToFloat("nan", &end)));
    // A wide text stops at its first unit beyond ASCII.
    const char16_t* wide = u"3.5\u20AC";
    char16_t* wideEnd;
    EXPECT_EQ(StrToFloat(wide, &wideEnd), 3.5f);
    EXPECT_EQ(wideEnd, wide + 3);
    // The number has 503 units: "1.", 500 zeros and a final 1. That last digit is too small to
    // change the float, but the end must still lie behind it, at the x.
    std::u16string longDigits = u"1." + std::u16string(500, u'0') + u"1x";
    EXPECT_EQ(StrToFloat(longDigits.c_str(), &wideEnd), 1.0f);
    EXPECT_EQ(wideEnd - longDigits.c_str(), 503);
}

TEST(StrU64ToDec, KeepsLeadingDigitsWhenCut) {
    struct Row {
        u64 value;
        u32 chars;
        const char* expected;  // null: untouched
    };
    // The size includes the terminator, so 4 chars leave room for "123" of 12345, and 1 leaves an
    // empty string. With size 0 not even a terminator is written.
    const Row rows[] = {
        {12345, 4, "123"}, {12345, 6, "12345"}, {12345, 20, "12345"}, {0, 2, "0"}, {0, 1, ""},
        {18446744073709551615ull, 21, "18446744073709551615"}, {7, 0, nullptr},
    };
    for (const Row& row : rows) {
        char buf[24];
        std::memset(buf, '#', sizeof(buf));
        u32 written = StrU64ToDec(buf, row.chars, row.value);
        if (!row.expected) {
            EXPECT_EQ(written, 0u);
            EXPECT_EQ(buf[0], '#');
            // The untouched buffer holds no terminator, so the string checks below would read past
            // its end.
            continue;
        }
        EXPECT_STREQ(buf, row.expected);
        // The returned count leaves out the terminator and, after a cut, counts only the digits
        // stored.
        EXPECT_EQ(written, std::strlen(row.expected));
    }
    std::mt19937_64 rng(5);
    for (int i = 0; i < 1000; ++i) {
        // The random shift of 0 to 63 bits spreads the values over all lengths; unshifted ones
        // would nearly all have 19 or 20 digits.
        u64 v = rng() >> (rng() % 64);
        char buf[24];
        StrU64ToDec(buf, sizeof(buf), v);
        EXPECT_EQ(std::string(buf), std::to_string(v));
    }
}

TEST(StrHexToBytes, ReadsPairsAndSkipsSeparators) {
    struct Row {
        const char* text;
        u32 bytes;
        const char* separators;
        bool ok;
        const char* out;  // expected bytes as text of hex pairs
        long end;
    };
    // Separators are skipped before a pair and also inside one, as in "0A-1-b", but one behind the
    // last digit stays unread, so "0A-1-b-" ends at 6. Reading stops once the requested bytes are
    // filled, which leaves the "cc" of the third row. Asking for 0 bytes succeeds on any text and
    // does not move.
    const Row rows[] = {
        {"0A1b", 2, nullptr, true, "\x0A\x1B", 4},
        {"0x0A1b", 2, nullptr, true, "\x0A\x1B", 6},
        {"0X0A1bcc", 2, nullptr, true, "\x0A\x1B", 6},
        {"0A-1-b", 2, "-", true, "\x0A\x1B", 6},
        {"0A-1-b-", 2, "-", true, "\x0A\x1B", 6},
        {"-0A1b", 2, "-", true, "\x0A\x1B", 5},
        {"0A1", 2, nullptr, false, nullptr, 0},
        {"0A 1b", 2, nullptr, false, nullptr, 0},
        {"0A1g", 2, nullptr, false, nullptr, 0},
        {"", 1, "-", false, nullptr, 0},
        {"--", 1, "-", false, nullptr, 0},
        {"x", 0, nullptr, true, "", 0},
    };
    for (const Row& row : rows) {
        const char* cursor = row.text;
        u8 out[8] = {};
        EXPECT_EQ(StrHexToBytes(&cursor, row.bytes, out, row.separators), row.ok) << row.text;
        // On failure the cursor must still be at the start, even when some pairs were readable:
        // "0A1g" ends at 0.
        EXPECT_EQ(cursor - row.text, row.end) << row.text;
        // Failing rows have a null expectation, so the bytes are compared only after success.
        if (row.ok) {
            EXPECT_EQ(std::memcmp(out, row.out, row.bytes), 0) << row.text;
        }
    }
}
