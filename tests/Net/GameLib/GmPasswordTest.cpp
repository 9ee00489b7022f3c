// Password digests against Python's hashlib, with the digest's words each stored little-endian.
#include "Net/GameLib/GmPassword.h"

#include "Support/PythonOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Hex(const u8* bytes, size_t count) {
    std::string text;
    char pair[3];
    for (size_t n = 0; n < count; ++n) {
        std::snprintf(pair, sizeof(pair), "%02x", bytes[n]);
        text += pair;
    }
    return text;
}

// The UTF-16 units as hex for the oracle's script.
std::string Units(const std::u16string& text) {
    // Four digits per unit, which the script's units() relies on when it slices: 'A' becomes 0041.
    // Hex also keeps quotes and non-ASCII text out of the Python source.
    std::string hex;
    char unit[5];
    for (char16_t c : text) {
        std::snprintf(unit, sizeof(unit), "%04x", (unsigned)c);
        hex += unit;
    }
    return hex;
}

// The hash covers the password first and then the account, with no separator or terminator, as
// little-endian UTF-16. The account is lower-cased and cut at 63 units, the password cut at 100
// with its case kept. ours() reverses the bytes within the five words, so 01 02 03 04 prints as
// 04030201.
const char* const ORACLE_HEAD = R"PY(
import hashlib, struct
def ours(digest):  # each 32-bit word little-endian
    return b"".join(digest[i:i + 4][::-1] for i in range(0, 20, 4)).hex()
def units(hex):
    return [int(hex[i:i + 4], 16) for i in range(0, len(hex), 4)]
def text(us):
    return b"".join(struct.pack("<H", u) for u in us)
def lower(us):
    return [u + 32 if 0x41 <= u <= 0x5A else u for u in us]
def digest(account, password):
    return hashlib.sha1(text(units(password)[:100]) + text(lower(units(account))[:63])).digest()
)PY";

}  // namespace

TEST(GmPassword, DigestEqualsHashlib) {
    struct Row {
        std::u16string account;
        std::u16string password;
    };
    std::u16string longPassword, longAccount;
    for (int n = 0; n < 120; ++n)
        longPassword += (char16_t)(u'a' + n % 26);
    // 64 letters, one more than are hashed, and all of them capitals, which the + 32 further down
    // depends on.
    for (int n = 0; n < 64; ++n)
        longAccount += (char16_t)(u'A' + n % 26);
    const std::vector<Row> rows = {
        {u"Someone@Example.Org", u"secret"},
        {u"", u""},
        {u"ZZ top", u"\u00c4\u00d6\u00dc \u20ac \u4e2d"},  // only ASCII letters are lower-cased
        {u"\u00c9MILE", u"x"},
        {longAccount, longPassword.substr(0, 100)},  // 100 + 63 characters are hashed
        {longAccount, longPassword},                 // the password cut at 100 too
        {longAccount.substr(0, 63), longPassword.substr(0, 100)},
    };
    std::string script = ORACLE_HEAD;
    for (const Row& row : rows)
        script += "print(ours(digest(\"" + Units(row.account) + "\", \"" + Units(row.password) + "\")))\n";
    std::vector<std::string> expected = PythonOracleRun(script);
    // Stops the test if the script printed too few lines, since the loop indexes expected by row.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t n = 0; n < rows.size(); ++n) {
        u8 digest[GM_DIGEST_BYTES];
        GmPasswordDigest(rows[n].account.c_str(), rows[n].password.c_str(), digest);
        EXPECT_EQ(expected[n], Hex(digest, sizeof(digest))) << n;
    }
    // The cut at 100 and 63 characters, and ASCII case, leave the digest unchanged.
    u8 a[GM_DIGEST_BYTES], b[GM_DIGEST_BYTES];
    GmPasswordDigest(longAccount.c_str(), longPassword.c_str(), a);
    std::u16string lowerAccount = longAccount;
    for (char16_t& c : lowerAccount)
        c = (char16_t)(c + 32);
    GmPasswordDigest(lowerAccount.substr(0, 63).c_str(), longPassword.substr(0, 100).c_str(), b);
    EXPECT_EQ(Hex(a, 20), Hex(b, 20));
}

// The challenge hashes 28 bytes: the two nonces as little-endian words, then the 20 digest bytes
// in the order GmPasswordDigest stores them. Both sides start from that same digest, so a wrong
// one would not show here; this test covers the challenge step alone.
TEST(GmPassword, ChallengeEqualsHashlib) {
    u8 digest[GM_DIGEST_BYTES];
    GmPasswordDigest(u"account", u"password", digest);
    // The middle pair has eight different bytes, so swapped nonces or a wrong byte order change
    // the hash.
    const u32 nonces[][2] = {{0, 0}, {0x12345678, 0x9abcdef0}, {0xFFFFFFFF, 1}};
    std::string script = ORACLE_HEAD;
    // d goes in as stored, with its words already reversed; only the result passes through ours().
    script += "d = bytes.fromhex(\"" + Hex(digest, 20) + "\")\n";
    for (const auto& pair : nonces)
        script += "print(ours(hashlib.sha1(struct.pack(\"<II\", " + std::to_string(pair[0]) + ", " +
                  std::to_string(pair[1]) + ") + d).digest()))\n";
    std::vector<std::string> expected = PythonOracleRun(script);
    ASSERT_EQ(3u, expected.size());
    for (size_t n = 0; n < 3; ++n) {
        u8 result[GM_DIGEST_BYTES];
        GmPasswordChallenge(nonces[n][0], nonces[n][1], digest, result);
        EXPECT_EQ(expected[n], Hex(result, 20)) << n;
    }
}
