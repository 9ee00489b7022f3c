/*
 * Checks GUID parsing and formatting against fixed texts, then against snprintf with random values
 * from a fixed seed. Parsing takes char text and formatting writes char16_t, so the round trip
 * narrows the text in between.
 */
#include "Base/Rtl/Guid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

TEST(Guid, FromStringReadsGroupsBigEndian) {
    Guid guid;
    ASSERT_TRUE(GuidFromString("00112233-4455-6677-8899-AABBCCDDEEFF", &guid));
    EXPECT_EQ(guid.Data1, 0x00112233u);
    EXPECT_EQ(guid.Data2, 0x4455u);
    EXPECT_EQ(guid.Data3, 0x6677u);
    const u8 data4[8] = {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(std::memcmp(guid.Data4, data4, 8), 0);
}

// Dashes are skipped wherever they stand, and text after the 32nd digit is ignored. Braces, spaces
// and other characters before that point make the parse fail.
TEST(Guid, FromStringForms) {
    struct Row {
        const char* text;
        bool ok;
    };
    const Row rows[] = {
        {"00112233445566778899aabbccddeeff", true},       // no dashes, lower case
        {"0x00112233-4455-6677-8899-aabbccddeeff", true},  // leading 0x
        {"0011-2233-4455-6677-8899-aabb-ccdd-eeff", true}, // dashes anywhere
        {"00112233-4455-6677-8899-AABBCCDDEEFF-trailing", true},
        {"{00112233-4455-6677-8899-AABBCCDDEEFF}", false},
        {"00112233-4455-6677-8899-AABBCCDDEEF", false},     // one digit short
        {"00112233 4455-6677-8899-AABBCCDDEEFF", false},
        {"0011223G-4455-6677-8899-AABBCCDDEEFF", false},
        {"", false},
    };
    for (const Row& row : rows) {
        Guid guid;
        // The fill pattern shows that a failed parse clears the whole result: a guid left
        // untouched would still hold 0x5A bytes.
        std::memset(&guid, 0x5A, sizeof(guid));
        EXPECT_EQ(GuidFromString(row.text, &guid), row.ok) << row.text;
        if (row.ok) {
            // The first and last fields together show that the dashes did not shift the digits.
            EXPECT_EQ(guid.Data1, 0x00112233u) << row.text;
            EXPECT_EQ(guid.Data4[7], 0xFF) << row.text;
        } else {
            const Guid zero = {};
            EXPECT_EQ(std::memcmp(&guid, &zero, sizeof(guid)), 0) << row.text;
        }
    }
}

TEST(Guid, ToStringOfZeroGuid) {
    const Guid zero = {};
    char16_t buf[40];
    EXPECT_EQ(GuidToString(&zero, 40, buf), 36u);
    EXPECT_EQ(std::u16string(buf), u"00000000-0000-0000-0000-000000000000");
    // The returned length leaves out the terminator: a buffer of 10 holds 9 characters and the
    // closing zero.
    EXPECT_EQ(GuidToString(&zero, 10, buf), 9u);
    EXPECT_EQ(std::u16string(buf), u"00000000-");
}

TEST(Guid, RoundTripAgreesWithSnprintf) {
    std::mt19937 rng(3);
    for (int i = 0; i < 1000; ++i) {
        Guid guid;
        guid.Data1 = rng();
        guid.Data2 = (u16)rng();
        guid.Data3 = (u16)rng();
        for (u8& b : guid.Data4)
            b = (u8)rng();
        // 36 characters and the terminator fit exactly.
        char16_t wide[37];
        ASSERT_EQ(GuidToString(&guid, 37, wide), 36u);
        char expected[40];
        // The first two bytes of Data4 form the fourth group and the other six the fifth, in
        // memory order.
        std::snprintf(expected, sizeof(expected), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1, guid.Data2,
                      guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                      guid.Data4[6], guid.Data4[7]);
        // The text holds only hex digits and dashes, so narrowing each character loses nothing.
        std::string narrow(wide, wide + 36);
        EXPECT_EQ(narrow, expected);
        Guid back;
        ASSERT_TRUE(GuidFromString(narrow.c_str(), &back));
        EXPECT_EQ(std::memcmp(&back, &guid, sizeof(guid)), 0);
    }
}
