/*
 * Checks copying, measuring, searching, comparing, hashing, folding and token reading of narrow
 * and wide text. Tables of rows or generated texts often run through both overloads, or against a
 * plain reference such as std::string::find or the hash of a text upper-cased beforehand.
 * Capacities count the terminator's place, and filler characters beyond them reveal a write too
 * far. Two tests put text right before a page without access, where reading even one character too
 * far ends the process.
 */
#include "Base/Rtl/Str.h"

#include "Base/Os/Mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Widens each char by itself, which is right only for ASCII. A byte such as 0x80 would become
// 0xFF80 where char is signed, so the StrCmp test widens through u8 instead.
std::u16string StrWiden(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

TEST(StrCopy, CutsTerminatesAndLeavesZeroCapacityUntouched) {
    struct Row {
        const char* src;
        u32 chars;
        const char* expected;  // null: the destination stays untouched
    };
    const Row rows[] = {
        {"abc", 10, "abc"}, {"abc", 4, "abc"}, {"abc", 3, "ab"}, {"abc", 1, ""}, {"abc", 0, nullptr}, {"", 5, ""},
    };
    // Narrow text goes through StrCopy and wide text through StrCopyLen, so a row checks both
    // functions. StrCopyLen returns the characters copied, without the terminator: "abc" into 3
    // places gives "ab" and 2.
    for (const Row& row : rows) {
        char narrow[12];
        char16_t wide[12];
        std::memset(narrow, 'x', sizeof(narrow));
        std::fill(std::begin(wide), std::end(wide), u'x');
        StrCopy(narrow, row.src, row.chars);
        u32 copied = StrCopyLen(wide, StrWiden(row.src).c_str(), row.chars);
        if (row.expected) {
            EXPECT_STREQ(narrow, row.expected) << row.src << " " << row.chars;
            EXPECT_EQ(std::u16string(wide), StrWiden(row.expected));
            EXPECT_EQ(copied, std::strlen(row.expected));
        } else {
            EXPECT_EQ(narrow[0], 'x');
            EXPECT_EQ(wide[0], u'x');
            EXPECT_EQ(copied, 0u);
        }
        EXPECT_EQ(narrow[row.chars], 'x') << "wrote past the capacity";
    }
}

TEST(StrCopyWhole, NeverEndsBetweenTheHalvesOfAPair) {
    // "a", then U+1F600 as its pair, then "b"; a lone high half stays when no low half follows it.
    struct Row {
        const char16_t* src;
        u32             chars;
        const char16_t* expected;
    };
    // In the first row, 3 places hold two characters and the terminator. The second would be the
    // high half 0xD83D with its low half left behind, so it is dropped too and "a" remains. The
    // literals are split before "b" because a hex escape would take it as another digit.
    const Row rows[] = {
        {u"a\xD83D\xDE00" u"b", 3, u"a"},         // the pair would be cut after its high half
        {u"a\xD83D\xDE00" u"b", 4, u"a\xD83D\xDE00"},
        {u"a\xD83D\xDE00" u"b", 5, u"a\xD83D\xDE00" u"b"},
        {u"\xD83D\xDE00", 2, u""},
        {u"a\xD83D" u"b", 3, u"a\xD83D"},        // no pair to cut
        {u"a\xD83D", 3, u"a\xD83D"},
        {u"ab", 1, u""},
    };
    for (const Row& row : rows) {
        char16_t wide[8];
        std::fill(std::begin(wide), std::end(wide), u'x');
        const u32 copied = StrCopyWhole(wide, row.src, row.chars);
        EXPECT_EQ(std::u16string(wide), std::u16string(row.expected)) << row.chars;
        EXPECT_EQ(copied, std::char_traits<char16_t>::length(row.expected));
        EXPECT_EQ(wide[row.chars], u'x') << "wrote past the capacity";
    }
    char16_t untouched = u'x';
    EXPECT_EQ(StrCopyWhole(&untouched, u"\xD83D\xDE00", 0), 0u);
    EXPECT_EQ(untouched, u'x');
}

TEST(StrLen, CountsCharactersAndBytes) {
    EXPECT_EQ(StrLen(""), 0u);
    EXPECT_EQ(StrLen("abc"), 3u);
    EXPECT_EQ(StrLen(u"\u20ACx"), 2u);
    // StrBytes counts the terminator as well: (3 + 1) * 1 = 4 and (3 + 1) * 2 = 8.
    EXPECT_EQ(StrBytes("abc"), 4u);
    EXPECT_EQ(StrBytes(u"abc"), 8u);
    EXPECT_EQ(StrBytes(u""), 2u);
}

// Wide lengths from every character's start within 16-byte blocks, after zero characters in the
// block and of texts whose characters hold zero bytes (U+0100, U+0041) but are not zero; and of
// texts that end on the last character of a page followed by an unreadable one.
TEST(StrLen, WideFromEveryStartAndUpToAPageEnd) {
    alignas(16) char16_t buffer[96];
    // Eight starts of two bytes each cover every place in a 16-byte block. The last index used is
    // 7 + 39 + 1 = 47, inside the 96.
    for (u32 start = 0; start < 8; ++start) {
        for (u32 length = 0; length < 40; ++length) {
            std::fill(std::begin(buffer), std::end(buffer), u'\0');
            char16_t* text = buffer + start;
            // In little-endian order U+0041 then U+0100 gives the bytes 41 00 00 01, with two zero
            // bytes side by side that belong to different characters. A search for zero bytes not
            // held to whole characters would end there.
            for (u32 i = 0; i < length; ++i)
                text[i] = i % 3 ? u'\u0100' : u'\u0041';
            text[length] = 0;
            text[length + 1] = u'x';
            EXPECT_EQ(StrLen(text), length) << "start " << start << ", length " << length;
            EXPECT_EQ(StrBytes(text), (length + 1) * 2) << "start " << start << ", length " << length;
        }
    }

    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    // Two pages are mapped and the second loses all access, so that a read from it faults. Mapping
    // both together ensures that the page after the text is ours and not some readable neighbour.
    void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect((char*)pages + page, page, PROT_NONE), 0);
    char16_t* end = (char16_t*)((char*)pages + page);
    std::fill((char16_t*)pages, end, u'a');
    for (u32 length = 0; length < 40; ++length) {
        end[-1] = 0;
        EXPECT_EQ(StrLen(end - 1 - length), length);
    }
    munmap(pages, 2 * page);
}

TEST(StrCat, AppendsWithinCapacity) {
    struct Row {
        const char* dst;
        const char* src;
        u32 chars;
        const char* expected;
    };
    // chars is the capacity of the whole destination and not the room left: "ab" and "cd" in 4
    // places give "abc", and in 3 places leave "ab" as it was.
    const Row rows[] = {
        {"ab", "cd", 10, "abcd"}, {"ab", "cd", 4, "abc"}, {"ab", "cd", 3, "ab"}, {"", "xyz", 3, "xy"}, {"ab", "", 5, "ab"},
    };
    for (const Row& row : rows) {
        char narrow[12] = {};
        char16_t wide[12] = {};
        std::strcpy(narrow, row.dst);
        StrCopy(wide, StrWiden(row.dst).c_str(), 12);
        StrCat(narrow, row.src, row.chars);
        StrCat(wide, StrWiden(row.src).c_str(), row.chars);
        EXPECT_STREQ(narrow, row.expected);
        EXPECT_EQ(std::u16string(wide), StrWiden(row.expected));
    }
}

TEST(StrCat, DestinationWithoutTerminatorIsTerminatedAtTheEnd) {
    char narrow[6];
    std::memset(narrow, 'x', sizeof(narrow));
    // No terminator lies within the first 4 places, so nothing is appended and the last of them
    // becomes the terminator. That costs the character there, as the wide case shows: "abc" in 3
    // places ends as "ab".
    StrCat(narrow, "abc", 4);
    EXPECT_EQ(std::string(narrow, 4), std::string("xxx\0", 4));
    EXPECT_EQ(narrow[4], 'x');
    char16_t wide[3] = {u'a', u'b', u'c'};
    StrCat(wide, u"d", 3);
    EXPECT_EQ(std::u16string(wide), u"ab");
    StrCat(narrow, "abc", 0);  // nothing written
    EXPECT_EQ(narrow[0], 'x');
}

TEST(StrDup, CopiesIntoTheHeap) {
    char* narrow = StrDup("hello");
    char16_t* wide = StrDup(u"h\u00E9llo");
    EXPECT_STREQ(narrow, "hello");
    EXPECT_EQ(std::u16string(wide), u"h\u00E9llo");
    EXPECT_GE(MemSize(wide), 12u);
    MemFree(narrow);
    MemFree(wide);
}

// The limit is the number of characters looked at, so 2 misses the 'c' at index 2 and 3 finds it.
// The terminator can be searched for and is found at its own place, but with a limit of 0 even
// that is not looked at.
TEST(StrChr, FindsWithinLimitAndStopsAtTerminator) {
    const char* s = "abcabc";
    EXPECT_EQ(StrChr(s, 'c'), s + 2);
    EXPECT_EQ(StrChr(s, 'c', 2), nullptr);
    EXPECT_EQ(StrChr(s, 'c', 3), s + 2);
    EXPECT_EQ(StrChr(s, '\0'), s + 6);
    EXPECT_EQ(StrChr(s, 'z'), nullptr);
    const char twoStrings[] = "ab\0cd";
    EXPECT_EQ(StrChr(twoStrings, 'c', 5), nullptr);
    const char16_t* w = u"x\u20ACy";
    EXPECT_EQ(StrChr(w, u'\u20AC'), w + 1);
    EXPECT_EQ(StrChr(w, u'\0', 0), nullptr);
}

TEST(StrRChr, FindsLastAndNeverTheTerminator) {
    const char* s = "abcabc";
    EXPECT_EQ(StrRChr(s, 'a'), s + 3);
    EXPECT_EQ(StrRChr(s, '\0'), nullptr);
    EXPECT_EQ(StrRChr("", 'a'), nullptr);
    const char16_t* w = u"a/b/c";
    EXPECT_EQ(StrRChr(w, u'/'), w + 3);
    EXPECT_EQ(StrRChr(w, u'x'), nullptr);
}

TEST(StrStr, AgreesWithStdFindOnRandomText) {
    std::mt19937 rng(7);
    // Two letters in both cases and short texts make matches, partial matches and misses all
    // frequent. The length is 0 to maxLen, so empty needles come up, which std::string::find
    // reports at 0.
    auto randomText = [&](u32 maxLen, const char* alphabet) {
        std::string s(rng() % (maxLen + 1), ' ');
        for (char& c : s)
            c = alphabet[rng() % std::strlen(alphabet)];
        return s;
    };
    auto lower = [](std::string s) {
        for (char& c : s)
            c = (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
        return s;
    };
    for (int i = 0; i < 3000; ++i) {
        std::string hay = randomText(12, "abAB");
        std::string needle = randomText(3, "abAB");
        size_t at = hay.find(needle);
        char* found = StrStr(hay.c_str(), needle.c_str());
        EXPECT_EQ(found ? (size_t)(found - hay.c_str()) : std::string::npos, at) << hay << " / " << needle;
        std::u16string wideHay = StrWiden(hay), wideNeedle = StrWiden(needle);
        char16_t* wideFound = StrStr(wideHay.c_str(), wideNeedle.c_str());
        EXPECT_EQ(wideFound ? (size_t)(wideFound - wideHay.c_str()) : std::string::npos, at);

        size_t atI = lower(hay).find(lower(needle));
        char* foundI = StrStrI(hay.c_str(), needle.c_str());
        EXPECT_EQ(foundI ? (size_t)(foundI - hay.c_str()) : std::string::npos, atI) << hay << " / " << needle;
        char16_t* wideFoundI = StrStrI(wideHay.c_str(), wideNeedle.c_str());
        EXPECT_EQ(wideFoundI ? (size_t)(wideFoundI - wideHay.c_str()) : std::string::npos, atI);
    }
}

TEST(StrStrI, FoldsOnlyAsciiLetters) {
    const char16_t* s = u"x\u00C9t\u00E9";
    EXPECT_EQ(StrStrI(s, u"\u00E9"), s + 3);  // U+00C9 is not folded onto U+00E9
    EXPECT_EQ(StrStrI(s, u"XT"), nullptr);
    const char16_t* empty = u"";
    EXPECT_EQ(StrStrI(empty, u""), empty);
    EXPECT_EQ(StrStrI(empty, u"a"), nullptr);
    const char* n = "Hello";
    EXPECT_EQ(StrStrI(n, ""), n);
    EXPECT_EQ(StrStrI(n, "LLO"), n + 2);
}

TEST(StrCmp, SignsOfNarrowAndWideCharacters) {
    struct Row {
        const char* a;
        const char* b;
        u32 maxChars;
        int narrow;  // expected of the narrow overload
        int wide;    // expected of the wide overload with the bytes widened as units
    };
    // Narrow characters compare as signed and wide ones as unsigned: 0x80 is -128, below 'a' (97),
    // but 128 as a wide unit, above it. The results are exactly -1, 0 or 1, and with a limit of 0
    // even "x" and "y" are equal.
    const Row rows[] = {
        {"\x80", "a", 0xFFFFFFFF, -1, 1},  // 0x80 is negative as a signed byte
        {"abc", "abc", 0xFFFFFFFF, 0, 0},  {"abc", "abd", 0xFFFFFFFF, -1, -1}, {"abd", "abc", 0xFFFFFFFF, 1, 1},
        {"abc", "abd", 2, 0, 0},           {"ab", "abc", 0xFFFFFFFF, -1, -1},  {"abc", "ab", 0xFFFFFFFF, 1, 1},
        {"x", "y", 0, 0, 0},               {"", "", 0xFFFFFFFF, 0, 0},         {"\xFF", "\x01", 0xFFFFFFFF, -1, 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(StrCmp(row.a, row.b, row.maxChars), row.narrow) << row.a << " " << row.b;
        std::u16string a, b;
        for (const char* p = row.a; *p; ++p)
            a += (char16_t)(u8)*p;
        for (const char* p = row.b; *p; ++p)
            b += (char16_t)(u8)*p;
        EXPECT_EQ(StrCmp(a.c_str(), b.c_str(), row.maxChars), row.wide) << row.a << " " << row.b;
    }
    EXPECT_EQ(StrCmp(u"\uFFFF", u"\u0080"), 1);
}

TEST(StrCmpI, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(StrCmpI("ABC", "abd", 2), 0);
    EXPECT_EQ(StrCmpI(u"ABC", u"abd", 2), 0);
    EXPECT_EQ(StrCmpI(u"ABC", u"abd"), -1);
    EXPECT_EQ(StrCmpI(u"Hello", u"hELLO"), 0);
    EXPECT_EQ(StrCmpI("Hello", "hELLO"), 0);
    EXPECT_NE(StrCmpI(u"\u00C9", u"\u00E9"), 0);
    // Folding goes to lower case, so '_' (0x5F) and '[' (0x5B) lie below every letter.
    EXPECT_EQ(StrCmpI("_", "A"), -1);
    EXPECT_EQ(StrCmpI(u"[", u"a"), -1);
}

TEST(StrHash, KnownValues) {
    // Worked out by hand from the hash's definition.
    EXPECT_EQ(StrHash(""), 0x325D1EAEu);
    // For ASCII the narrow and the wide hash agree. They part above 0x7F, where a narrow byte is
    // sign-extended: the byte 0x80 and U+0080 give different values below.
    EXPECT_EQ(StrHash(u""), 0x325D1EAEu);
    EXPECT_EQ(StrHash("abc", 0), 0x325D1EAEu);
    EXPECT_EQ(StrHash("a"), 0x5B02395Fu);
    EXPECT_EQ(StrHash("abc"), 0x34EA71C8u);
    EXPECT_EQ(StrHash(u"abc"), 0x34EA71C8u);
    EXPECT_EQ(StrHash("Hello, world!"), 0xF77B78D5u);
    EXPECT_EQ(StrHash(u"StrHash"), 0xE29F3F98u);
    EXPECT_EQ(StrHash("abcdef", 3), 0x34EA71C8u);
    EXPECT_EQ(StrHash("\x80\xFFx"), 0xD6CB0C72u);  // bytes sign-extended
    EXPECT_EQ(StrHash(u"\u0080\u00FFx"), 0xFAE13C72u);
    EXPECT_EQ(StrHash(u"\u20AC\uFFFF"), 0x49A0D198u);
}

// This hash folds to upper case while StrCmpI folds to lower. The two still agree on which texts
// are equal, because both change only the ASCII letters; folding more letters in one of them would
// break the rule that equal texts hash equally.
TEST(StrHashI, EqualForTextsEqualUnderStrCmpI) {
    EXPECT_EQ(StrHashI(u"abc"), StrHashI(u"ABC"));
    EXPECT_EQ(StrHashI(u"abc"), StrHash(u"ABC"));
    EXPECT_EQ(StrHashI(u"Hello, World!"), StrHash(u"HELLO, WORLD!"));
    EXPECT_NE(StrHashI(u"\u00E9"), StrHashI(u"\u00C9"));
    EXPECT_EQ(StrHashI(u"abcdef", 3), StrHashI(u"ABCxyz", 3));
}

// The folding hash of a text is the plain hash of the text with a-z made upper case, whatever
// its length, its start within a block of the wide reads, a character limit that cuts it, and
// a page end right after its last character.
TEST(StrHashI, IsThePlainHashOfTheUpperCasedTextAtEveryLengthLimitAndPageEnd) {
    std::mt19937 random(7);
    // Letters and their neighbours ('@', '[', '`', '{'), other ASCII, Latin-1 letters that do
    // not fold, and characters with high bits set in either byte.
    const char16_t classes[][2] = {{u'a', u'z'}, {u'A', u'Z'}, {u'@', u'@'}, {u'[', u'['}, {u'`', u'`'},
                                   {u'{', u'{'}, {u' ', u'~'}, {0xC0, 0xFF}, {0x100, 0x7FFF}, {0x8000, 0xFFFF}};
    auto randomChar = [&]() {
        const auto& range = classes[random() % std::size(classes)];
        return (char16_t)(range[0] + random() % (range[1] - range[0] + 1));
    };
    auto upper = [](std::u16string text) {
        for (char16_t& ch : text)
            ch = ch >= u'a' && ch <= u'z' ? (char16_t)(ch - 32) : ch;
        return text;
    };
    alignas(64) char16_t buffer[128];
    for (u32 round = 0; round < 40; ++round) {
        for (u32 start = 0; start < 16; ++start) {
            for (u32 length = 0; length <= 40; ++length) {
                std::u16string text;
                for (u32 i = 0; i < length; ++i) {
                    char16_t ch = randomChar();
                    text += ch ? ch : u'a';
                }
                // The whole buffer gets one random character, so that what surrounds the text
                // changes from text to text and must not reach the hash.
                std::fill(std::begin(buffer), std::end(buffer), (char16_t)random());
                std::copy(text.begin(), text.end(), buffer + start);
                buffer[start + length] = 0;
                const std::u16string folded = upper(text);
                // The limits lie around 16 and 32 characters and around the length itself. For an
                // empty text length - 1 wraps to 0xFFFFFFFF, which simply cuts nothing.
                for (u32 maxChars : {0u, 1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, length - 1, length, length + 1, STR_UNBOUNDED}) {
                    ASSERT_EQ(StrHashI(buffer + start, maxChars), StrHash(folded.c_str(), maxChars))
                        << "start " << start << ", length " << length << ", limit " << maxChars;
                }
            }
        }
    }

    // Texts whose terminator, or whose last character within the limit, is the page's last one.
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect((char*)pages + page, page, PROT_NONE), 0);
    char16_t* end = (char16_t*)((char*)pages + page);
    for (u32 length = 0; length <= 40; ++length) {
        std::u16string text;
        for (u32 i = 0; i < length; ++i)
            text += (char16_t)(u'a' + i % 26);
        std::copy(text.begin(), text.end(), end - 1 - length);
        end[-1] = 0;
        EXPECT_EQ(StrHashI(end - 1 - length), StrHash(upper(text).c_str())) << "length " << length;
        // The added 'q' takes the terminator's place at end[-1], so the text has no terminator and
        // only the limit of length + 1 keeps the read inside the page.
        text += u'q';
        std::copy(text.begin(), text.end(), end - 1 - length);
        EXPECT_EQ(StrHashI(end - 1 - length, length + 1), StrHash(upper(text).c_str())) << "length " << length;
    }
    munmap(pages, 2 * page);
}

TEST(StrLower, FoldsAsciiWithinCapacity) {
    char16_t s[] = u"ABC\u00C9Z";
    // A capacity of 3 folds two characters, since the last place counts for the terminator; hence
    // the 'C' stays. With 100 the terminator ends the work well before the capacity.
    StrLower(s, 3);
    EXPECT_EQ(std::u16string(s), u"abC\u00C9Z");
    StrLower(s, 100);
    EXPECT_EQ(std::u16string(s), u"abc\u00C9z");
    char16_t d[4];
    StrLowerCopy(d, u"XYZW", 4);
    EXPECT_EQ(std::u16string(d), u"xyz");
}

TEST(StrCharToLower, LatinOneUpperCaseExceptTheMultiplicationSign) {
    struct Row {
        char16_t in, out;
    };
    // Unlike StrLower, which leaves U+00C9 alone, this function folds letters beyond ASCII: 0xC0
    // becomes 0xE0, 0x20 higher, just as 'A' (0x41) becomes 'a' (0x61).
    const Row rows[] = {
        {u'A', u'a'},       {u'Z', u'z'},       {u'a', u'a'},       {u'@', u'@'},       {u'[', u'['},
        {0xC0, 0xE0},       {0xD6, 0xF6},       {0xD7, 0xD7},       {0xD8, 0xD8},       {0xD9, 0xF9},
        {0xDD, 0xFD},       {0xDE, 0xDE},       {0xBF, 0xBF},       {0x100, 0x100},     {0x410, 0x410},
    };
    for (const Row& row : rows)
        EXPECT_EQ((u32)StrCharToLower(row.in), (u32)row.out) << std::hex << (u32)row.in;
}

TEST(StrHexDigit, UsesLowNibbleInUpperCase) {
    EXPECT_EQ(StrHexDigit(0), '0');
    EXPECT_EQ(StrHexDigit(10), 'A');
    EXPECT_EQ(StrHexDigit(15), 'F');
    EXPECT_EQ(StrHexDigit(0x123), '3');
}

TEST(StrToken, SplitsQuotedAndPlainTokens) {
    const char16_t* seps = u" \"\t";
    const char16_t* cursor = u"a \"b c\" d";
    char16_t token[16];
    const char16_t* expected[] = {u"a", u"b c", u"d"};
    // The quotation mark is among the separators, which is what turns on quoting, so the space
    // inside "b c" does not end that token. Each call moves the cursor on, and the fourth finds
    // only the end: it returns false and empties the token.
    for (const char16_t* e : expected) {
        ASSERT_TRUE(StrToken(&cursor, token, 16, seps));
        EXPECT_EQ(std::u16string(token), e);
    }
    EXPECT_FALSE(StrToken(&cursor, token, 16, seps));
    EXPECT_EQ(std::u16string(token), u"");
    EXPECT_EQ(*cursor, 0);
}

TEST(StrToken, TwoQuotationMarksGiveAnEmptyToken) {
    const char16_t* cursor = u"\"\"";
    char16_t token[8] = u"junk";
    EXPECT_TRUE(StrToken(&cursor, token, 8, u" \"\t"));
    EXPECT_EQ(std::u16string(token), u"");
    EXPECT_EQ(*cursor, 0);
    EXPECT_FALSE(StrToken(&cursor, token, 8, u" \"\t"));
}

TEST(StrToken, CursorStopsAtTheEndingSeparatorAndLongTokensAreCut) {
    const char16_t* text = u"  alpha;beta";
    const char16_t* cursor = text;
    char16_t token[4];
    // Leading separators are skipped, then the whole of "alpha" is read although only three
    // characters fit. The cursor stops on the ';' at 2 + 5 = 7, so the next call starts with
    // "beta" and not with the lost "ha".
    EXPECT_TRUE(StrToken(&cursor, token, 4, u" ;"));
    EXPECT_EQ(std::u16string(token), u"alp");
    EXPECT_EQ(cursor, text + 7);
    EXPECT_TRUE(StrToken(&cursor, token, 4, u" ;"));
    EXPECT_EQ(std::u16string(token), u"bet");
    // An unclosed quotation runs to the end of the text.
    cursor = u"\"open ended";
    char16_t longToken[32];
    EXPECT_TRUE(StrToken(&cursor, longToken, 32, u" \""));
    EXPECT_EQ(std::u16string(longToken), u"open ended");
    // Without a quotation mark among the separators it is an ordinary character.
    cursor = u"\"x y\"";
    EXPECT_TRUE(StrToken(&cursor, longToken, 32, u" "));
    EXPECT_EQ(std::u16string(longToken), u"\"x");
}

TEST(StrToken, TokenPresentEvenWhenNothingCouldBeStored) {
    const char16_t* cursor = u"abc def";
    char16_t token[1];
    EXPECT_TRUE(StrToken(&cursor, token, 1, u" "));
    EXPECT_EQ(token[0], 0);
    // With a null buffer and a capacity of 0 the call still moves over "def", so it can be used to
    // skip or count tokens.
    EXPECT_TRUE(StrToken(&cursor, nullptr, 0, u" "));
    EXPECT_FALSE(StrToken(&cursor, nullptr, 0, u" "));
}

TEST(StrTokenArray, ReadsTokensOfAnyLength) {
    std::u16string text = u"short \"quoted words\" " + std::u16string(1000, u'x');
    const char16_t* cursor = text.c_str();
    TArray<char16_t> token;
    const std::u16string expected[] = {u"short", u"quoted words", std::u16string(1000, u'x')};
    for (const std::u16string& e : expected) {
        // StrTokenArray insists on an empty array, so it is cleared before each round. The count
        // includes the terminator: "short" gives 6.
        token.Clear();
        ASSERT_TRUE(StrTokenArray(&cursor, &token, u" \""));
        EXPECT_EQ(token.Count(), e.size() + 1);
        EXPECT_EQ(std::u16string(token.Ptr()), e);
    }
    token.Clear();
    EXPECT_FALSE(StrTokenArray(&cursor, &token, u" \""));
}

TEST(StrTokenArray, DiesOnANonEmptyArray) {
    TArray<char16_t> token;
    token.Add(u'x');
    const char16_t* cursor = u"a";
    // The call ends the process, so EXPECT_EXIT runs it in a child and looks at the exit code and
    // the message there. The pattern is a regular expression, which is why the parentheses are
    // escaped.
    EXPECT_EXIT(StrTokenArray(&cursor, &token, u" "), testing::ExitedWithCode(1), "!destArray->Count\\(\\)");
}

TEST(StrReadTerminated, ReadsNarrowStringsInsideTheBuffer) {
    const char buf[] = {'a', 'b', 0, 0, 'c'};
    const char* cursor = buf;
    const char* end = buf + sizeof(buf);
    // On success the cursor moves past the terminator: 2 + 1 = 3, then 4 after the empty string.
    // On failure it stays where it was, so the caller can tell where reading stopped.
    EXPECT_STREQ(StrReadTerminated(&cursor, end), "ab");
    EXPECT_EQ(cursor, buf + 3);
    EXPECT_STREQ(StrReadTerminated(&cursor, end), "");
    EXPECT_EQ(cursor, buf + 4);
    EXPECT_EQ(StrReadTerminated(&cursor, end), nullptr);  // "c" has no terminator before the end
    EXPECT_EQ(cursor, buf + 4);
    cursor = end;
    EXPECT_EQ(StrReadTerminated(&cursor, end), nullptr);
}

TEST(StrReadTerminated, WideNeedsTheWholeUnitAndNoAlignment) {
    // A string at an odd address: 'h' 'i' 0 then one byte of a unit.
    alignas(2) u8 buf[10] = {0xEE, 'h', 0, 'i', 0, 0, 0, 0, 0, 0};
    const char16_t* cursor = (const char16_t*)(buf + 1);
    // The bytes from buf + 1 are 'h' 0, 'i' 0, 0 0, so the terminator ends exactly at buf + 7,
    // which is the end given. The result points into the buffer itself and is no copy.
    const char16_t* found = StrReadTerminated(&cursor, buf + 7);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ((const void*)found, (const void*)(buf + 1));
    EXPECT_EQ((const void*)cursor, (const void*)(buf + 7));
    // Only one byte of the next unit lies before the end.
    EXPECT_EQ(StrReadTerminated(&cursor, buf + 8), nullptr);
    EXPECT_EQ((const void*)cursor, (const void*)(buf + 7));
    EXPECT_NE(StrReadTerminated(&cursor, buf + 9), nullptr);
}
