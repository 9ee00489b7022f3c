/*
 * Checks the conversions between UTF-16 address text and the stored binary address: parsing,
 * printing, comparing, and setting or reading the port. A table fixes which texts parse and which
 * are refused, while random addresses are held against inet_aton and the dotted printer as
 * independent references. Addresses and ports lie in network order in the structure, and several
 * expected values follow from that. The tests share constants and helpers but no changing state,
 * so they can run in any order.
 */
#include "Base/Os/ExeAddr.h"
#include "Support/ExeAddrDotted.h"

#include "Support/TestText.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

// A refused row has a null host and port 0; neither is looked at, because the loop moves on to the
// next row first.
struct ParseRow {
    const char* text;
    bool        ok;
    const char* host;  // dotted, as inet_ntoa prints it
    unsigned    port;
};

// Expected wherever the text names no port. Its two bytes differ (0x17E0), so a missing byte swap
// would show up as 57367.
constexpr u16 DEFAULT_PORT = 6112;

// The rules behind the rows: one to four parts of at most 255, each decimal, octal or hex, then an
// optional port from 1 to 65535. White space may lead, and after it a finished address ends the
// parse. The all-zero address and port 0 are refused.
const ParseRow PARSE_ROWS[] = {
    {"1.2.3.4", true, "1.2.3.4", DEFAULT_PORT},
    {"10.1", true, "10.1.0.0", DEFAULT_PORT},  // missing components are the low bytes
    {"7", true, "7.0.0.0", DEFAULT_PORT},
    {"0x7f.0.0.1", true, "127.0.0.1", DEFAULT_PORT},
    {"0X7F.0.0.0x1", true, "127.0.0.1", DEFAULT_PORT},
    {"010.0.0.1", true, "8.0.0.1", DEFAULT_PORT},  // leading zero: octal
    {"0.0.0.1", true, "0.0.0.1", DEFAULT_PORT},
    {"255.255.255.255:65535", true, "255.255.255.255", 65535},
    {" \t\r\n192.168.1.20:80", true, "192.168.1.20", 80},
    {"1.2.3.4:0x50", true, "1.2.3.4", 80},
    {"1.2.3.4:010", true, "1.2.3.4", 8},
    {"1:80", true, "1.0.0.0", 80},
    {"1.2.3.4 anything after white space", true, "1.2.3.4", DEFAULT_PORT},
    {"1.2.3.4:80 ", true, "1.2.3.4", 80},
    {"0.0.0.0", false, nullptr, 0},
    {"0", false, nullptr, 0},
    {"1.2.3.4:0", false, nullptr, 0},
    {"1.2.3.4:70000", false, nullptr, 0},
    {"1.2.3.4:65536", false, nullptr, 0},
    {"1.2.3.4:99999999999999999999999", false, nullptr, 0},
    {"256.1.1.1", false, nullptr, 0},
    {"99999999999999999999999.1.1.1", false, nullptr, 0},
    {"0x100.1.1.1", false, nullptr, 0},
    {"1.2.3.4.5", false, nullptr, 0},
    {"1.2.3.", false, nullptr, 0},
    {".1.2.3", false, nullptr, 0},
    {"1..2", false, nullptr, 0},
    {"08.0.0.1", false, nullptr, 0},   // 8 is no octal digit
    {"0x.1.1.1", false, nullptr, 0},   // "0" followed by 'x'
    {"1.2.3.4x", false, nullptr, 0},
    {"1.2.3.4:", false, nullptr, 0},
    {"1.2.3.4:80x", false, nullptr, 0},
    {"1.2.3.4:-1", false, nullptr, 0},
    {"+1.2.3.4", false, nullptr, 0},
    {"-1.2.3.4", false, nullptr, 0},
    {"a.b.c.d", false, nullptr, 0},
    {"host.example:6112", false, nullptr, 0},
    {"", false, nullptr, 0},
    {"   ", false, nullptr, 0},
};

TEST(ExeAddrFromString, ParsesTheRowsOfTheTable) {
    for (const ParseRow& row : PARSE_ROWS) {
        SCOPED_TRACE(row.text);
        NetAddress addr;
        // Garbage beforehand shows that the parser itself writes every byte checked below, the
        // padding and the failure case included.
        memset(&addr, 0xCC, sizeof(addr));
        std::u16string text = Widen(row.text);
        ASSERT_EQ(ExeAddrFromString(&addr, text.c_str(), DEFAULT_PORT), row.ok);
        const u8 zero[16] = {};
        EXPECT_EQ(memcmp(addr.zero, zero, sizeof(zero)), 0);
        if (!row.ok) {
            const NetAddress cleared = {};
            EXPECT_EQ(memcmp(&addr, &cleared, sizeof(addr)), 0);
            continue;
        }
        EXPECT_EQ(addr.family, NET_ADDRESS_FAMILY_IPV4);
        EXPECT_EQ(ExeAddrDotted(addr), row.host);
        EXPECT_EQ(ntohs(addr.port), row.port);
        EXPECT_EQ(ExeAddrGetPort(&addr), row.port);
    }
}

// A digit or space test by Unicode class would accept these characters; the parser must know the
// ASCII ones alone.
TEST(ExeAddrFromString, RejectsCharactersBeyondAscii) {
    NetAddress addr;
    EXPECT_FALSE(ExeAddrFromString(&addr, u"\uFF11.2.3.4", DEFAULT_PORT));   // fullwidth digit one
    EXPECT_FALSE(ExeAddrFromString(&addr, u"1.2.3.4\u00A0", DEFAULT_PORT));  // no-break space
    EXPECT_FALSE(ExeAddrFromString(&addr, u"1.2.3.\u0664", DEFAULT_PORT));   // Arabic-Indic four
}

// inet_aton reads four-part addresses in the same C notations, so it answers for random ones.
TEST(ExeAddrFromString, AgreesWithInetAtonOnFourPartAddresses) {
    // A fixed seed repeats the same addresses on each run, so a failure can be reproduced.
    std::mt19937 random(4);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int part = 0; part < 4; ++part) {
            // Values run from 0 to 299, so a part is in range 256 times in 300 and roughly half of
            // the addresses are valid.
            unsigned value = random() % 300;  // some beyond 255
            char buffer[16];
            switch (random() % 3) {
            case 0: snprintf(buffer, sizeof(buffer), "%u", value); break;
            case 1: snprintf(buffer, sizeof(buffer), "0x%x", value); break;
            default: snprintf(buffer, sizeof(buffer), "0%o", value); break;
            }
            text += (part ? "." : "") + std::string(buffer);
        }
        SCOPED_TRACE(text);
        in_addr expected;
        bool expectedOk = inet_aton(text.c_str(), &expected) && expected.s_addr != 0;
        NetAddress addr;
        std::u16string wide = Widen(text);
        ASSERT_EQ(ExeAddrFromString(&addr, wide.c_str(), 1), expectedOk);
        if (expectedOk) {
            // Both sides are in network order, so they compare without conversion.
            EXPECT_EQ(addr.address, expected.s_addr);
        }
    }
}

TEST(AddrToString, PrintsAsInetNtoaWithAndWithoutPort) {
    std::mt19937 random(9);
    for (int i = 0; i < 2000; ++i) {
        NetAddress addr = {};
        addr.family = NET_ADDRESS_FAMILY_IPV4;
        addr.address = (u32)random();
        ExeAddrSetPort(&addr, (u16)random());
        char16_t text[ADDR_STRING_CHARS];
        u32 chars = AddrToString(&addr, text, ADDR_STRING_CHARS, ADDR_FORMAT_HOST);
        std::u16string expected = Widen(ExeAddrDotted(addr));
        EXPECT_EQ(std::u16string(text), expected);
        // The returned count leaves out the terminator.
        EXPECT_EQ(chars, expected.size());
        chars = AddrToString(&addr, text, ADDR_STRING_CHARS, ADDR_FORMAT_HOST_PORT);
        expected += Widen(":" + std::to_string(ExeAddrGetPort(&addr)));
        EXPECT_EQ(std::u16string(text), expected);
        EXPECT_EQ(chars, expected.size());
    }
}

TEST(AddrToString, CutsToTheBuffer) {
    NetAddress addr;
    ASSERT_TRUE(ExeAddrFromString(&addr, u"192.168.100.200:6112", 1));
    char16_t text[8];
    AddrToString(&addr, text, ARRAY_COUNT(text), ADDR_FORMAT_HOST_PORT);
    EXPECT_EQ(std::u16string(text), u"192.168");
}

// Format 2 is the first index past the table of formats. The assertion ends the process with code
// 1, which is why the call runs in a child.
TEST(AddrToStringDeathTest, AssertsOnAnUnknownFormat) {
    NetAddress addr = {};
    char16_t text[ADDR_STRING_CHARS];
    EXPECT_EXIT(AddrToString(&addr, text, ADDR_STRING_CHARS, 2), testing::ExitedWithCode(1),
                "format < arrsize\\(s_fmts\\)");
}

// EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value. Texts
// without a port all get port 1, so the address alone decides between them.
NetAddress Parse(const char16_t* text) {
    NetAddress addr;
    EXPECT_TRUE(ExeAddrFromString(&addr, text, 1));
    return addr;
}

// Differing addresses give -1 or 1, equal ones the difference of the stored ports: on a
// little-endian machine port 1 is stored as 256 and port 256 as 1, hence 256 - 1 = 255.
TEST(ExeAddrCompare, OrdersByStoredAddressThenStoredPort) {
    struct Row {
        const char16_t* a;
        const char16_t* b;
        int             expected;
    };
    // Stored in network order and read as one number, the first byte is the least significant:
    // 1.0.0.0 sorts before 0.0.0.2. Ports compare as stored too: port 1 is stored as 256.
    const Row rows[] = {
        {u"1.2.3.4:80", u"1.2.3.4:80", 0},
        {u"1.0.0.0", u"0.0.0.2", -1},
        {u"0.0.0.2", u"1.0.0.0", 1},
        {u"1.2.3.4", u"2.2.3.4", -1},
        {u"1.2.3.4:1", u"1.2.3.4:256", 255},
        {u"1.2.3.4:256", u"1.2.3.4:1", -255},
    };
    for (const Row& row : rows) {
        NetAddress a = Parse(row.a), b = Parse(row.b);
        EXPECT_EQ(ExeAddrCompare(&a, &b), row.expected);
    }
}

TEST(ExeAddrSameHost, IgnoresThePort) {
    NetAddress a = Parse(u"10.0.0.1:80"), b = Parse(u"10.0.0.1:81"), c = Parse(u"10.0.0.2:80");
    EXPECT_TRUE(ExeAddrSameHost(&a, &b));
    EXPECT_FALSE(ExeAddrSameHost(&a, &c));
}

TEST(ExeAddrSetPort, StoresNetworkOrder) {
    NetAddress addr = {};
    ExeAddrSetPort(&addr, 0x1234);
    // Looks at the bytes in memory, because a set and get that both forgot the swap would still
    // agree with each other.
    const u8* bytes = (const u8*)&addr.port;
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(bytes[1], 0x34);
    EXPECT_EQ(ExeAddrGetPort(&addr), 0x1234);
}

}  // namespace
