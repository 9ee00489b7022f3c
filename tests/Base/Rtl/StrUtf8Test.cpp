#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf8Whole.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// Converts with the C library's iconv; the independent oracle for valid text.
std::string Iconv(const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, (iconv_t)-1);
    std::string out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    EXPECT_NE(r, (size_t)-1) << "iconv failed";
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return out;
}

std::u16string FromUtf16Le(const std::string& bytes) {
    std::u16string s(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = (char16_t)((u8)bytes[2 * i] | (u8)bytes[2 * i + 1] << 8);
    return s;
}

std::string ToUtf16Le(const std::u16string& s) {
    std::string bytes;
    for (char16_t c : s) {
        bytes += (char)(c & 0xFF);
        bytes += (char)(c >> 8);
    }
    return bytes;
}

std::string Encode(const std::u16string& s) {
    std::string out(StrUtf8Bytes(s.c_str()), '#');
    u32 n = StrUtf8Encode(out.data(), s.c_str(), (u32)out.size());
    EXPECT_EQ(n + 1, out.size());
    EXPECT_EQ(out[n], '\0');
    out.resize(n);
    return out;
}

std::u16string Decode(const std::string& bytes) {
    std::u16string out(bytes.size() + 1, u'#');
    u32 n = StrUtf8Decode(out.data(), bytes.c_str(), (u32)out.size());
    EXPECT_EQ(out[n], u'\0');
    out.resize(n);
    return out;
}

// Every BMP unit except the surrogates and the terminator, in order.
std::u16string AllBmp() {
    std::u16string s;
    for (u32 c = 1; c < 0x10000; ++c)
        if (c < 0xD800 || c > 0xDFFF)
            s += (char16_t)c;
    return s;
}

std::u16string RandomBmp(std::mt19937& rng, u32 maxLen) {
    std::u16string s(rng() % (maxLen + 1), u'a');
    for (char16_t& c : s) {
        switch (rng() % 3) {
            case 0: c = (char16_t)(1 + rng() % 0x7F); break;
            case 1: c = (char16_t)(0x80 + rng() % 0x780); break;
            default: {
                u32 v = 0x800 + rng() % (0x10000 - 0x800 - 0x800);
                c = (char16_t)(v >= 0xD800 ? v + 0x800 : v);
            }
        }
    }
    return s;
}

}  // namespace

TEST(StrUtf8, AllBmpCodePointsAgreeWithIconv) {
    std::u16string all = AllBmp();
    std::string utf8 = Iconv("UTF-8", "UTF-16LE", ToUtf16Le(all));
    EXPECT_EQ(Encode(all), utf8);
    EXPECT_EQ(Decode(utf8), all);
    EXPECT_EQ(FromUtf16Le(Iconv("UTF-16LE", "UTF-8", Encode(all))), all);
}

TEST(StrUtf8, RandomValidTextAgreesWithIconvBothWays) {
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; ++i) {
        std::u16string text = RandomBmp(rng, 40);
        std::string utf8 = Iconv("UTF-8", "UTF-16LE", ToUtf16Le(text));
        ASSERT_EQ(Encode(text), utf8);
        ASSERT_EQ(Decode(utf8), text);
        std::u16string viaBytes(text.size() + 1, u'#');
        u32 n = StrUtf8DecodeBytes(viaBytes.data(), utf8.data(), (u32)utf8.size(), (u32)viaBytes.size());
        ASSERT_EQ(std::u16string(viaBytes.data(), n), text);
    }
}

TEST(StrUtf8Encode, KnownBytesAndSurrogatesOneByOne) {
    EXPECT_EQ(Encode(u"\u00E9"), "\xC3\xA9");
    EXPECT_EQ(Encode(u"\u20AC"), "\xE2\x82\xAC");
    EXPECT_EQ(Encode(u"\U0001F600"), "\xED\xA0\xBD\xED\xB8\x80");  // each surrogate on its own
    EXPECT_EQ(StrUtf8Bytes(u"a\u00E9\u20AC"), 7u);
    EXPECT_EQ(StrUtf8Bytes(u"a\u00E9\u20AC", 2), 4u);
    EXPECT_EQ(StrUtf8Bytes(u""), 1u);
}

TEST(StrUtf8Encode, WritesOnlyWholeUnitsThatFitBeforeTheTerminator) {
    const char16_t* text = u"a\u00E9\u20ACb";  // 1 + 2 + 3 + 1 bytes
    struct Row {
        u32 dstBytes;
        const char* expected;
    };
    const Row rows[] = {{1, ""}, {2, "a"}, {3, "a"}, {4, "a\xC3\xA9"}, {6, "a\xC3\xA9"}, {7, "a\xC3\xA9\xE2\x82\xAC"},
                        {8, "a\xC3\xA9\xE2\x82\xAC" "b"}, {20, "a\xC3\xA9\xE2\x82\xAC" "b"}};
    for (const Row& row : rows) {
        char buf[24];
        std::memset(buf, '#', sizeof(buf));
        u32 n = StrUtf8Encode(buf, text, row.dstBytes);
        EXPECT_STREQ(buf, row.expected) << row.dstBytes;
        EXPECT_EQ(n, std::strlen(row.expected));
        EXPECT_EQ(buf[row.dstBytes], '#') << "wrote past the capacity";
    }
    char untouched = '#';
    EXPECT_EQ(StrUtf8Encode(&untouched, text, 0), 0u);
    EXPECT_EQ(untouched, '#');
}

TEST(StrUtf8Decode, LenientCases) {
    struct Row {
        const char* bytes;
        std::u16string expected;
    };
    const Row rows[] = {
        {"\xF0\x9F\x98\x80", u""},                    // a 4-byte lead and three stray continuations
        {"\xE0\x99", u"\u0019"},                      // cut by the terminator: the bits so far
        {"\xC3\x41\xE9", u"\u0003\u0009"},            // 41 consumed without contributing; E9 cut
        {"a\x80" "b\xBF" "c", u"abc"},                // stray continuation bytes are skipped
        {"\xF8\xFC\xFE\xFFz", u"z"},                  // bytes that are no lead at all
        {"\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
        {"\xC0\x80x", std::u16string(u"\0x", 2)},     // an overlong zero stays a zero unit
        {"\xE2\x28\xA1", u"\u00A1"},                  // 28 consumed inside the sequence
    };
    for (const Row& row : rows) {
        char16_t buf[16];
        u32 n = StrUtf8Decode(buf, row.bytes, 16);
        EXPECT_EQ(std::u16string(buf, n), row.expected) << row.bytes;
        EXPECT_EQ(buf[n], 0);
    }
}

TEST(StrUtf8Decode, StopsWithRoomForTheTerminatorOrAtTheByteLimit) {
    char16_t buf[8];
    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(StrUtf8Decode(buf, "abcdef", 4), 3u);
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_EQ(buf[4], u'#');
    EXPECT_EQ(StrUtf8Decode(buf, "abc", 1), 0u);
    EXPECT_EQ(buf[0], 0);
    buf[0] = u'#';
    EXPECT_EQ(StrUtf8Decode(buf, "abc", 0), 0u);
    EXPECT_EQ(buf[0], u'#');
    // The byte limit ends the text like a terminator, also inside a sequence.
    EXPECT_EQ(StrUtf8DecodeBytes(buf, "ab\xE2\x82\xAC", 2, 8), 2u);
    EXPECT_EQ(std::u16string(buf), u"ab");
    EXPECT_EQ(StrUtf8DecodeBytes(buf, "ab\xE2\x82\xAC", 4, 8), 3u);
    EXPECT_EQ(std::u16string(buf), u"ab\u0082");
    const char noTerminator[3] = {'x', 'y', 'z'};
    EXPECT_EQ(StrUtf8DecodeBytes(buf, noTerminator, 3, 8), 3u);
    EXPECT_EQ(std::u16string(buf), u"xyz");
}

// Text with characters outside the basic plane: iconv's UTF-8 both ways, for every length of
// destination (a pair is written whole or not at all).
TEST(StrUtf8Whole, TextWithPairsAgreesWithIconvBothWays) {
    std::mt19937 rng(12);
    for (int i = 0; i < 500; ++i) {
        std::u16string text;
        for (u32 n = rng() % 12; n; --n) {
            if (rng() % 3) {
                text += RandomBmp(rng, 2);
                continue;
            }
            const u32 cp = 0x10000 + rng() % 0x100000;
            text += (char16_t)(0xD800 + ((cp - 0x10000) >> 10));
            text += (char16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
        const std::string utf8 = Iconv("UTF-8", "UTF-16LE", ToUtf16Le(text));
        std::string encoded(StrUtf8Bytes(text.c_str()), '#');
        ASSERT_EQ(StrUtf8EncodeWhole(encoded.data(), text.c_str(), (u32)encoded.size()), utf8.size());
        ASSERT_EQ(encoded.c_str(), utf8);
        std::u16string decoded(text.size() + 1, u'#');
        ASSERT_EQ(StrUtf8DecodeWhole(decoded.data(), utf8.c_str(), STR_UNBOUNDED, (u32)decoded.size()), text.size());
        ASSERT_EQ(decoded.c_str(), text);
        for (u32 room = 0; room <= utf8.size(); ++room) {
            std::string cut(room + 1, '#');
            const u32 bytes = StrUtf8EncodeWhole(cut.data(), text.c_str(), room + 1);
            ASSERT_EQ(cut.c_str(), utf8.substr(0, bytes));
            if (bytes < utf8.size()) {  // cut before a whole character that did not fit
                const u8 lead = (u8)utf8[bytes];
                ASSERT_TRUE(lead < 0x80 || lead >= 0xC0) << "a cut inside a character";
                ASSERT_GT(bytes + (lead < 0x80 ? 1u : lead < 0xE0 ? 2u : lead < 0xF0 ? 3u : 4u), room);
            }
        }
        for (u32 room = 1; room <= text.size() + 1; ++room) {
            std::u16string cut(room, u'#');
            const u32 units = StrUtf8DecodeWhole(cut.data(), utf8.data(), (u32)utf8.size(), room);
            ASSERT_EQ(cut.c_str(), text.substr(0, units));
            ASSERT_TRUE(units == text.size() || (text[units] & 0xFC00) != 0xDC00) << "half a pair";
        }
    }
}

// Malformed and cut sequences are forgiven as the lenient decoder forgives them, and a stray byte
// before a four-byte sequence does not take the sequence with it; a lone surrogate is written
// on its own.
TEST(StrUtf8Whole, MalformedBytesAndLoneSurrogates) {
    const struct {
        const char*    bytes;
        u32            srcBytes;
        std::u16string units;
    } rows[] = {
        {"\x80\xF0\x9F\x98\x80" "a", STR_UNBOUNDED, u"\U0001F600a"},
        {"\xE3\xF0\x9F\x98\x80", STR_UNBOUNDED, u"\u0003\U0001F600"},  // the cut lead gives its bits
        {"a\xF0\x9F\x98", STR_UNBOUNDED, u"a"},                           // a cut sequence is skipped
        {"\xF4\x90\x80\x80" "b", STR_UNBOUNDED, u"b"},                       // past U+10FFFF
        {"\xED\xA0\xBD\xED\xB8\x80", STR_UNBOUNDED, u"\xD83D\xDE00"},  // surrogates one by one
        {"\xF0\x9F\x98\x80", 3, u""},                                     // the sequence runs past srcBytes
    };
    for (const auto& row : rows) {
        char16_t out[8];
        const u32 n = StrUtf8DecodeWhole(out, row.bytes, row.srcBytes, 8);
        EXPECT_EQ(std::u16string(out, n), row.units) << row.bytes;
    }
    char bytes[8];
    EXPECT_EQ(StrUtf8EncodeWhole(bytes, u"\xD83D" u"a" u"\xDE00", sizeof(bytes)), 7u);
    EXPECT_STREQ(bytes, "\xED\xA0\xBD" "a" "\xED\xB8\x80");
}
