/*
 * Checks formatted printing into a fixed buffer and onto a growing array, in narrow and wide text.
 * Where the rules match the C library's, random formats go through both and the results must be
 * equal: SpecMaker draws flags, width, precision and a value, CallWithStars adds the arguments a
 * '*' takes, and ExpectLikeSnprintf compares the whole text and then the text cut at several
 * capacities. Where the rules differ, as for "%S", null strings or the zero flag on text, the
 * tests spell out the expected text and count.
 */
#include "Base/Rtl/Str.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include "Support/TestText.h"

namespace {

// Formats with ours (narrow and wide) and with the C library's snprintf and compares; also
// checks the cut rule at every capacity around the length.
template <typename... A>
void ExpectLikeSnprintf(const std::string& ours, const std::string& ref, A... args) {
    char expected[1024];
    // The reference must fit in its buffer, because snprintf returns the uncut length and the
    // checks below take len as the length of expected. An ASSERT only leaves this function, so the
    // callers look at HasFailure to end their loops.
    int len = std::snprintf(expected, sizeof(expected), ref.c_str(), args...);
    ASSERT_GE(len, 0);
    ASSERT_LT(len, (int)sizeof(expected));

    char narrow[1024];
    EXPECT_EQ(StrPrintf(narrow, sizeof(narrow), ours.c_str(), args...), (u32)len) << ours;
    EXPECT_STREQ(narrow, expected) << ours << " vs " << ref;

    char16_t wide[1024];
    std::u16string wideFormat = Widen(ours);
    EXPECT_EQ(StrPrintf(wide, 1024, wideFormat.c_str(), args...), (u32)len) << ours;
    EXPECT_EQ(std::u16string(wide), Widen(expected)) << ours;

    // For a length of 6 the capacities are 0, 1, 3, 6 and 7: nothing written, only a terminator, 2
    // characters, 5 characters and the whole text.
    for (u32 chars : {0u, 1u, (u32)len / 2, (u32)len, (u32)len + 1}) {
        char cut[1024];
        std::memset(cut, '#', sizeof(cut));
        u32 result = StrPrintf(cut, chars, ours.c_str(), args...);
        if (!chars) {
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(cut[0], '#');
            continue;
        }
        u32 kept = std::min((u32)len, chars - 1);
        EXPECT_EQ(result, kept) << ours << " chars " << chars;
        // The '#' filling makes this check the terminator too: without one at index kept, the
        // string read from cut would run on into the filling.
        EXPECT_EQ(std::string(cut), std::string(expected, kept)) << ours << " chars " << chars;
        EXPECT_EQ(cut[chars], '#') << "wrote past the capacity";
    }
}

struct SpecMaker {
    // The seed is fixed, so a failing round comes back on the next run. Adding or removing a draw
    // changes the values drawn after it.
    std::mt19937_64 rng{12345};

    u64 Next() { return rng(); }

    // Flags, width and precision; the same text in both formats.
    std::string Prefix(bool allowZero, bool* starWidth, bool* starPrecision) {
        std::string s = "%";
        // The flags keep this order and appear at most once, each with a chance of one in four.
        const char flags[] = "-+ #0";
        for (int i = 0; i < 5; ++i)
            if (rng() % 4 == 0 && (flags[i] != '0' || allowZero))
                s += flags[i];
        *starWidth = *starPrecision = false;
        // Half of the formats get no width. A literal width of 0 reads as the zero flag without a
        // width, which pads nothing, so it does no harm when allowZero is false.
        switch (rng() % 4) {
            case 0:
                s += std::to_string(rng() % 25);
                break;
            case 1:
                s += '*';
                *starWidth = true;
                break;
            default:
                break;
        }
        switch (rng() % 4) {
            case 0:
                s += "." + std::to_string(rng() % 20);
                break;
            case 1:
                s += ".*";
                *starPrecision = true;
                break;
            case 2:
                s += ".";
                break;
            default:
                break;
        }
        return s;
    }

    // Plain random words would nearly always be huge, so the cases add smaller magnitudes, zero,
    // single bits and complements that are small negative numbers when read as signed: v >> 62 is
    // 0 to 3, so its complement is -1 to -4.
    u64 Bits() {
        u64 v = rng();
        switch (rng() % 5) {
            case 0:
                return v >> (rng() % 64);
            case 1:
                return 0;
            case 2:
                return (u64)1 << (rng() % 64);
            case 3:
                return ~(v >> (rng() % 64));
            default:
                return v;
        }
    }
    double Float() {
        switch (rng() % 8) {
            case 0:
                return 0.0;
            case 1:
                return -0.0;
            case 2:
                return std::numeric_limits<double>::infinity() * ((rng() & 1) ? 1 : -1);
            case 3:
                return std::nan("");
            case 4:
                return std::ldexp((double)(rng() >> 11), -(int)(rng() % 1100));  // down to subnormals
            // m lies in [0, 1) and is scaled by 2^-100 to 2^99, so the magnitude stays below about
            // 6.3e29 and "%f" prints at most 30 digits before the point.
            default: {
                double m = (double)(rng() >> 11) / (double)(1ull << 53);
                return std::ldexp((rng() & 1) ? -m : m, (int)(rng() % 200) - 100);
            }
        }
    }
};

// A '*' takes an int from the arguments ahead of the value, width before precision, so the call
// must pass just those the format asks for. A negative width means left-justified, and a negative
// precision counts as none.
template <typename T, typename... A>
void CallWithStars(bool starWidth, bool starPrecision, int w, int p, const std::string& ours, const std::string& ref, T v) {
    if (starWidth && starPrecision)
        ExpectLikeSnprintf(ours, ref, w, p, v);
    else if (starWidth)
        ExpectLikeSnprintf(ours, ref, w, v);
    else if (starPrecision)
        ExpectLikeSnprintf(ours, ref, p, v);
    else
        ExpectLikeSnprintf(ours, ref, v);
}

}  // namespace

TEST(StrPrintf, IntegersAgreeWithSnprintf) {
    SpecMaker maker;
    // Our length modifier, the C library's for the same argument type, and that type's size.
    struct Length {
        const char* ours;
        const char* ref;
        int bytes;
    };
    const Length lengths[] = {
        {"", "", 4},      {"h", "h", 4},    {"hh", "hh", 4}, {"l", "", 4},   {"I32", "", 4},
        {"ll", "ll", 8},  {"I64", "ll", 8}, {"j", "j", 8},   {"z", "z", 8},  {"I", "z", 8}, {"t", "t", 8},
    };
    const char conversions[] = "diuoxX";
    for (int i = 0; i < 20000; ++i) {
        bool starWidth, starPrecision;
        std::string prefix = maker.Prefix(true, &starWidth, &starPrecision);
        const Length& length = lengths[maker.Next() % ARRAY_COUNT(lengths)];
        char conv = conversions[maker.Next() % 6];
        std::string ours = prefix + length.ours + conv + "|";
        std::string ref = prefix + length.ref + conv + "|";
        int w = (int)(maker.Next() % 41) - 20;
        int p = (int)(maker.Next() % 31) - 10;
        u64 bits = maker.Bits();
        if (length.bytes == 4)
            CallWithStars(starWidth, starPrecision, w, p, ours, ref, (u32)bits);
        else
            CallWithStars(starWidth, starPrecision, w, p, ours, ref, bits);
        if (HasFatalFailure() || HasFailure())
            break;
    }
}

TEST(StrPrintf, FloatsAgreeWithSnprintf) {
    SpecMaker maker;
    const char conversions[] = "eEfFgGaA";
    for (int i = 0; i < 20000; ++i) {
        bool starWidth, starPrecision;
        std::string prefix = maker.Prefix(true, &starWidth, &starPrecision);
        char conv = conversions[maker.Next() % 8];
        std::string spec = prefix + conv + "|";
        double v = maker.Float();
        int w = (int)(maker.Next() % 61) - 30;
        int p = (int)(maker.Next() % 31) - 10;
        if (std::isfinite(v) && std::fabs(v) > 1e30 && (conv == 'f' || conv == 'F'))
            v = 1e30;  // keep the reference inside its buffer
        CallWithStars(starWidth, starPrecision, w, p, spec, spec, v);
        if (HasFailure())
            break;
    }
}

TEST(StrPrintf, CharactersAndStringsAgreeWithSnprintf) {
    SpecMaker maker;
    for (int i = 0; i < 5000; ++i) {
        bool starWidth, starPrecision;
        // The zero flag pads text with zeros in the Windows runtime: checked separately.
        std::string prefix = maker.Prefix(false, &starWidth, &starPrecision);
        int w = (int)(maker.Next() % 41) - 20;
        int p = (int)(maker.Next() % 31) - 10;
        std::string text(maker.Next() % 12, 'a');
        // Printable ASCII, from ' ' to '~'. A '%' among them must come out as it is, since the
        // text is an argument and not part of the format.
        for (char& c : text)
            c = (char)(' ' + maker.Next() % 95);
        if (maker.Next() & 1) {
            // "hs" takes narrow text in wide output too, so one argument serves both of our calls.
            CallWithStars(starWidth, starPrecision, w, p, prefix + "hs|", prefix + "s|", text.c_str());
        } else {
            std::string charPrefix = prefix.substr(0, prefix.find('.'));  // precision is undefined for %c
            // Cutting at the point drops a precision's '*' but keeps the width's, so "%-*.*"
            // becomes "%-*" and only w is passed. The character is 'A' to 'L'.
            bool charStar = charPrefix.find('*') != std::string::npos;
            CallWithStars(charStar, false, w, p, charPrefix + "hc|", charPrefix + "c|", (int)text.size() + 'A');
        }
        if (HasFailure())
            break;
    }
}

TEST(StrPrintf, CutsAtCapacity) {
    char buf[8];
    // The result counts the characters written, without the terminator; snprintf would return the
    // full length, 4 here.
    EXPECT_EQ(StrPrintf(buf, 4, "%s", "abcd"), 3u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(StrPrintf(buf, 4, "%s", "abc"), 3u);
    EXPECT_STREQ(buf, "abc");
    char16_t wide[8];
    EXPECT_EQ(StrPrintf(wide, 4, u"%s", u"abcd"), 3u);
    EXPECT_EQ(std::u16string(wide), u"abc");
    std::memset(buf, '#', sizeof(buf));
    EXPECT_EQ(StrPrintf(buf, 0, "%s", "abc"), 0u);
    EXPECT_EQ(buf[0], '#');
    // A huge width is counted, not written.
    EXPECT_EQ(StrPrintf(buf, 8, "%2000000000d", 5), 7u);
    EXPECT_STREQ(buf, "       ");
    EXPECT_EQ(StrPrintf(buf, 8, "%-*d|", -2000000000, 5), 7u);
    EXPECT_STREQ(buf, "5      ");
}

TEST(StrPrintf, NarrowAndWideStringArguments) {
    char16_t wide[64];
    char narrow[64];
    // In wide output %s is wide, %S narrow (decoded as UTF-8); h and l force the width.
    EXPECT_EQ(StrPrintf(wide, 64, u"%s|%S|%hs|%ls|%ws", u"w\u20AC", "n\xC3\xA9", "h", u"l", u"w"), 11u);
    EXPECT_EQ(std::u16string(wide), u"w\u20AC|n\u00E9|h|l|w");
    EXPECT_EQ(StrPrintf(wide, 64, u"%c%C%hc%lc%wc", u'\u20AC', 'n', 'h', u'l', u'w'), 5u);
    EXPECT_EQ(std::u16string(wide), u"\u20ACnhlw");
    // In narrow output %s is narrow, %S wide (encoded as UTF-8).
    EXPECT_EQ(StrPrintf(narrow, 64, "%s|%S|%hS|%lS", "n", u"\u20AC", "h", u"\u00E9"), 10u);
    EXPECT_STREQ(narrow, "n|\xE2\x82\xAC|h|\xC3\xA9");
    EXPECT_EQ(StrPrintf(narrow, 64, "%c%C%lc", 'n', u'\u00E9', u'x'), 4u);
    EXPECT_STREQ(narrow, "n\xC3\xA9x");
    // A precision counts output characters and never splits a character's bytes.
    EXPECT_EQ(StrPrintf(narrow, 64, "[%.4S]", u"a\u20ACb"), 6u);
    EXPECT_STREQ(narrow, "[a\xE2\x82\xAC]");
    // After 'a' two of the three places are left, too few for the three bytes of U+20AC, so the
    // text ends there instead of going on with 'b'.
    EXPECT_EQ(StrPrintf(narrow, 64, "[%.3S]", u"a\u20ACb"), 3u);
    EXPECT_STREQ(narrow, "[a]");
    EXPECT_EQ(StrPrintf(wide, 64, u"[%.2S]", "\xC3\xA9\xC3\xA9\xC3\xA9"), 4u);
    EXPECT_EQ(std::u16string(wide), u"[\u00E9\u00E9]");
    EXPECT_EQ(StrPrintf(wide, 64, u"[%5S]", "\xE2\x82\xAC"), 7u);
    EXPECT_EQ(std::u16string(wide), u"[    \u20AC]");
    // A precision lets the text lack a terminator.
    const char unterminated[3] = {'x', 'y', 'z'};
    EXPECT_EQ(StrPrintf(narrow, 64, "%.3s", unterminated), 3u);
    EXPECT_STREQ(narrow, "xyz");
}

TEST(StrPrintf, NullStringsPrintNull) {
    char narrow[32];
    char16_t wide[32];
    // A precision applies to the substitute text as to any other: ".3" leaves "(nu", and the total
    // is 6 + 1 + 6 + 1 + 3 = 17.
    EXPECT_EQ(StrPrintf(narrow, 32, "%s|%S|%.3s", (const char*)nullptr, (const char16_t*)nullptr, (const char*)nullptr), 17u);
    EXPECT_STREQ(narrow, "(null)|(null)|(nu");
    EXPECT_EQ(StrPrintf(wide, 32, u"%8s", (const char16_t*)nullptr), 8u);
    EXPECT_EQ(std::u16string(wide), u"  (null)");
}

TEST(StrPrintf, WindowsRuntimeConventions) {
    char buf[64];
    // Zero padding applies to text as well.
    EXPECT_EQ(StrPrintf(buf, 64, "%05s|%03c", "ab", 'x'), 9u);
    EXPECT_STREQ(buf, "000ab|00x");
    // "l" is 32 bits; "I64" and "ll" 64; "I" pointer-sized.
    EXPECT_EQ(StrPrintf(buf, 64, "%lu %I64d %lld %Iu", 0xFFFFFFFFu, (i64)-5, (long long)1 << 40, (size_t)7), 29u);
    EXPECT_STREQ(buf, "4294967295 -5 1099511627776 7");
    // Pointers in upper case, zero-padded to the pointer's width.
    EXPECT_EQ(StrPrintf(buf, 64, "%p", (void*)0xABC), 2 * sizeof(void*));
    EXPECT_EQ(std::string(buf), std::string(2 * sizeof(void*) - 3, '0') + "ABC");
    // %n writes nothing; the arguments after it stay in place.
    int untouched = 42;
    // The pointer for "%n" must still be consumed, or "%d" would take it instead of 7.
    EXPECT_EQ(StrPrintf(buf, 64, "a%nb%d", &untouched, 7), 3u);
    EXPECT_STREQ(buf, "ab7");
    EXPECT_EQ(untouched, 42);
    // Unknown conversions and a lone percent sign at the end are printed as written.
    EXPECT_EQ(StrPrintf(buf, 64, "%y|%5%|%"), 6u);
    EXPECT_STREQ(buf, "%y|%|%");
    char16_t wide[16];
    EXPECT_EQ(StrPrintf(wide, 16, u"%04X-%#o", 0xBEEFu, 8u), 8u);
    EXPECT_EQ(std::u16string(wide), u"BEEF-010");
}

// Count includes the terminator, so "12" gives 3. The next append writes over that terminator: 2 +
// 3 + 1 = 6.
TEST(StrPrintfAppend, AppendsToTheTerminatedText) {
    TArray<char> text;
    StrPrintfAppend(&text, "%d", 12);
    EXPECT_EQ(text.Count(), 3u);
    EXPECT_STREQ(text.Ptr(), "12");
    StrPrintfAppend(&text, "-%s", "ab");
    EXPECT_EQ(text.Count(), 6u);
    EXPECT_STREQ(text.Ptr(), "12-ab");
    // A long piece needs several rounds of growth.
    std::string longPiece(1000, 'z');
    StrPrintfAppend(&text, "%s!", longPiece.c_str());
    EXPECT_EQ(text.Count(), 1007u);
    EXPECT_EQ(std::string(text.Ptr()), "12-ab" + longPiece + "!");
    // Text held without a terminator is appended to as it stands.
    TArray<char> raw;
    // The last item is no terminator, so it must be kept: 'x', 'y' and the new terminator make 3.
    raw.Add('x');
    StrPrintfAppend(&raw, "%s", "y");
    EXPECT_EQ(raw.Count(), 3u);
    EXPECT_STREQ(raw.Ptr(), "xy");
}

TEST(StrPrintfAppend, WideTextOfExactlyTheRoundSize) {
    TArray<char16_t> text;
    StrPrintfAppend(&text, u"%s", u"");
    EXPECT_EQ(text.Count(), 1u);
    std::u16string piece(128, u'q');  // fills the first round exactly, so the text needs the next
    StrPrintfAppend(&text, u"%s", piece.c_str());
    EXPECT_EQ(text.Count(), 129u);
    EXPECT_EQ(std::u16string(text.Ptr()), piece);
    StrPrintfAppend(&text, u"%S%d", "\xE2\x82\xAC", 5);
    EXPECT_EQ(std::u16string(text.Ptr()), piece + u"\u20AC5");
    EXPECT_EQ(text.Count(), 131u);
}
