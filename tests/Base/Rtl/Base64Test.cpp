/*
 * Checks Base64 encoding and decoding against the standard's vectors, against OpenSSL and on
 * malformed text. Two helpers allocate their buffers with the size functions and turn the results
 * into strings, checking the returned counts on the way. The last two tests call the library
 * directly, to pin the size formulas and the asserts on a destination that is too small.
 */
#include "Base/Rtl/Base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string B64Encode(const std::string& bytes, u32* result = nullptr) {
    // The buffer gets exactly the formula's size, the smallest the encoder accepts.
    std::vector<char> text((size_t)Base64EncodeSize(bytes.size()));
    u32 written = Base64Encode((u32)bytes.size(), bytes.data(), (u32)text.size(), text.data());
    if (result)
        *result = written;
    // The returned count includes the terminator, so empty input gives 1.
    EXPECT_EQ(written, std::strlen(text.data()) + 1);
    return text.data();
}

std::string B64Decode(const std::string& text) {
    std::vector<u8> bytes((size_t)Base64DecodeSize(text.size()));
    u32 written = Base64Decode((u32)text.size(), text.data(), (u32)bytes.size(), bytes.data());
    EXPECT_LE(written, bytes.size());
    // The count bounds the string because decoded bytes may contain zeros.
    return std::string((const char*)bytes.data(), written);
}

struct Rfc4648Row {
    const char* bytes;
    const char* text;
};
// RFC 4648, section 10.
const Rfc4648Row RFC4648_ROWS[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

}  // namespace

TEST(Base64, EncodesAndDecodesTheRfc4648Vectors) {
    for (const Rfc4648Row& row : RFC4648_ROWS) {
        u32 result = 0;
        EXPECT_EQ(B64Encode(row.bytes, &result), row.text) << row.bytes;
        EXPECT_EQ(result, std::strlen(row.text) + 1);
        EXPECT_EQ(B64Decode(row.text), row.bytes) << row.text;
    }
}

TEST(Base64, AgreesWithOpenSslOnRandomBytesOfEveryLengthUpTo300) {
    // The fixed seed makes a failing length reproducible.
    std::mt19937 rng(141);
    for (u32 length = 0; length <= 300; ++length) {
        std::string bytes(length, '\0');
        for (char& c : bytes)
            c = (char)rng();
        // EVP_EncodeBlock also writes a terminator that its return value leaves out. For length 2
        // that makes 4 characters and 1 terminator, which 4 * (2 / 3 + 1) alone would not hold.
        std::vector<unsigned char> oracle(4 * (length / 3 + 1) + 1);
        int chars = EVP_EncodeBlock(oracle.data(), (const unsigned char*)bytes.data(), (int)length);
        std::string text = B64Encode(bytes);
        ASSERT_EQ(text, std::string((const char*)oracle.data(), (size_t)chars)) << length;
        ASSERT_EQ(B64Decode(text), bytes) << length;
    }
}

TEST(Base64, DecodingQuirks) {
    struct Row {
        const char* text;
        std::string bytes;
    };
    // In the "Y*Jj" row, Y is 24 and gives 0x60. The invalid 127 adds just its two bits above the
    // low four, so the first byte is 0x63. Its low bits shifted by four give 0xF0, and J (9) adds
    // 2 for 0xF2.
    const Row rows[] = {
        {"YWI=", "ab"},
        {"YWJjZA", "abc"},                        // the last group of two is ignored
        {"YWJjZA=", "abc"},                       // and of three
        {"YWJ", ""},
        {"----", std::string("\xFF\xFF\xFF", 3)},  // "-" is 63 like "/"
        {"////", std::string("\xFF\xFF\xFF", 3)},
        {"YQ==YWJj", "a"},                        // a pad in the third place ends the decoding
        {"YWI=YWJj", "ab"},
        {"YWI*YWJj", "ab"},                       // so does any invalid character
        {"YW\x80jYWJj", "a"},                     // a byte above 0x7F is invalid
        {"YWJ\xFFYWJj", "ab"},
        // Invalid first or second characters count as 127: (127 << 2) and (127 << 4) low bytes
        // with the partner's bits.
        {"*WJj", std::string("\xFD\x62\x63", 3)},
        {"Y*Jj", std::string("\x63\xF2\x63", 3)},
        {"\x80\x80Jj", std::string("\xFF\xF2\x63", 3)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(B64Decode(row.text), row.bytes) << row.text;
}

TEST(Base64, SizesFollowTheFormulasWithoutWrapping) {
    EXPECT_EQ(Base64EncodeSize(0), 4u);
    EXPECT_EQ(Base64EncodeSize(3), 8u);
    EXPECT_EQ(Base64DecodeSize(4), 6u);
    // This result needs 33 bits, so the size has to be computed and returned in a type wider than
    // u32.
    EXPECT_EQ(Base64EncodeSize(0xFFFFFFFFu), 0x155555558ull);
    EXPECT_EQ(Base64DecodeSize(0xFFFFFFFFu), 0xC0000002ull);
}

TEST(Base64Death, DestinationSmallerThanTheSizeFormulaAsserts) {
    // Three bytes need 8 by the formula. The text and its terminator would fit in 5, but the
    // assert goes by the formula.
    char text[7];
    EXPECT_EXIT(Base64Encode(3, "abc", sizeof(text), text), testing::ExitedWithCode(1),
                "dstChars >= Base64EncodeSize\\(srcChars\\)");
    // One less than the 6 that the formula gives for four characters.
    u8 bytes[5];
    EXPECT_EXIT(Base64Decode(4, "YWJj", sizeof(bytes), bytes), testing::ExitedWithCode(1),
                "dstChars >= Base64DecodeSize\\(srcChars\\)");
}
