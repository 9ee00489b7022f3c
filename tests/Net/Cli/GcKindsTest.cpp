// Transaction kinds against msg_peer.py on loopback: the login's replies and its result record,
// the session state they leave, and the account, character, world and store requests that follow.
#include "Support/GcTestKit.h"

#include "Net/Cli/GcKinds.h"
#include "Net/Cli/NetGameClient.h"

#include "Base/Rtl/Str.h"
#include "Net/GameLib/GmPassword.h"
#include "Net/Msg/MsgTest.h"

#include <atomic>
#include <sstream>

using namespace gctest;

namespace {

template <class T>
T Field(const Posted* posted, u32 offset) {
    T value{};
    EXPECT_NE(posted, nullptr);
    if (posted && offset + sizeof(T) <= posted->data.size())
        memcpy(&value, posted->data.data() + offset, sizeof(T));
    return value;
}

std::string Text(const Posted* posted, u32 offset, u32 chars) {
    std::u16string text;
    for (u32 n = 0; n < chars; ++n) {
        const char16_t c = Field<char16_t>(posted, offset + 2 * n);
        if (!c)
            break;
        text += c;
    }
    return vytest::Narrow(text);
}

constexpr char SESSION_KEY[] = "00112233445566778899aabbccddeeff";
constexpr char CHARACTER_ID[] = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

// The login's replies (message 56), and the completions of the other requests a test makes.
// Without the blob the server sends no account-data reply (22).
std::string LoginScenario(const std::string& extraReplies = "", bool withBlob = true) {
    std::ostringstream s;
    s << R"({"protocol": "auth", "hello": 16, "send": [{"id": 1, "values": [99, 5]}], "decode": true, "reply": {)"
      << R"("56": [)"
      << R"({"id": 20, "values": ["@0", 2]},)"
      << R"({"id": 7, "values": ["@0", "b0b1b2b3b4b5b6b7b8b9babbbcbdbebf", 11, "Beta", 2, "abcd"]},)"
      << R"({"id": 7, "values": ["@0", ")" << CHARACTER_ID << R"(", 12, "Alpha", 0, ""]},)"
      << (withBlob ? R"({"id": 22, "values": ["@0", 3, "010203"]},)" : "")
      << R"({"id": 17, "values": ["@0", 4, 77, "0000000000000040", "0100000000000000", ")" << SESSION_KEY
      << R"(", ")" << CHARACTER_ID << R"(", 10, 8, "0700020003000900", 6, 123]},)"
      << R"({"id": 27, "values": ["@0", 31, 32, 0]}])" << extraReplies << "}}";
    return s.str();
}

// Completes every request of these message ids with code 0.
std::string Completions(std::initializer_list<int> ids) {
    std::string out;
    for (int id : ids)
        out += R"(, ")" + std::to_string(id) + R"(": [{"id": 3, "values": ["@0", 0]}])";
    return out;
}

class GcKinds : public GcPeerTest {
protected:
    // Connects, waits for the session and logs in with a token, the character left to the server.
    void LogIn(const std::string& scenario) {
        Connect(scenario);
        ASSERT_TRUE(PumpUntil([] {
            u32 connId;
            return GcAuthCmdQueryServerError(&connId) == 0;
        }));
        StrCopy(GcState().typedName, u"Tester@Example.com", GC_ACCOUNT_CHARS);
        const u8 userId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        const u8 token[16] = {0xEE, 0xEE, 0xEE};
        GcTestSetNextTransId(100);
        GcTransLoginCreate(userId, token, 0, u"Portal", u"");
        ASSERT_TRUE(PumpUntil([] { return Count(GC_EVENT_LOGIN) == 1; }));
    }
    // The values of the next client message with that id, as the peer printed them.
    std::string Recv(u32 id) { return PeerLine("recv {\"id\": " + std::to_string(id) + ", \"values\": "); }
};

// The login sends message 56 and its replies fill event 14 and the session state: the character
// list, the first character as the current one, the content rule, the sorted features, the blob.
TEST_F(GcKinds, LoginRepliesFillTheResultAndTheSessionState) {
    LogIn(LoginScenario());
    EXPECT_EQ(Recv(56), "[100, \"0102030405060708090a0b0c0d0e0f10\", \"eeeeee00000000000000000000000000\", \"\", "
                        "\"Portal\"]}");
    const Posted* login = Last(GC_EVENT_LOGIN);
    ASSERT_EQ(login->data.size(), 352u);
    EXPECT_EQ(Field<u32>(login, 0), 0u);
    EXPECT_EQ(Text(login, 4, 32), "Portal");
    EXPECT_EQ(Text(login, 68, 64), "Tester@Example.com");
    EXPECT_EQ(Text(login, 196, 20), "");  // the requested name; the state takes the first entry
    EXPECT_EQ(Field<u32>(login, 260), 4u);
    EXPECT_EQ(Field<u32>(login, 272), 2u);
    EXPECT_EQ(Field<u32>(login, 276), 77u);
    EXPECT_EQ(Field<u32>(login, 280), 10u);
    EXPECT_EQ(BytesHex(login->data.data() + 284, 16), SESSION_KEY);
    EXPECT_EQ(BytesHex(login->data.data() + 300, 16), CHARACTER_ID);
    EXPECT_EQ(Field<u64>(login, 320), 0x4000000000000000ull);  // raw
    EXPECT_EQ(Field<u32>(login, 336), 6u);
    EXPECT_EQ(Field<u32>(login, 340), 123u);
    EXPECT_EQ(Field<u32>(login, 344), 31u);
    EXPECT_EQ(Field<u32>(login, 348), 32u);
    EXPECT_EQ(Count(GC_EVENT_ACCOUNT_NAME_KIND), 1u);

    const GcClientState& state = GcState();
    EXPECT_EQ(state.loginKind, GC_LOGIN_KIND_PORTAL);
    EXPECT_EQ(state.region, 4u);
    EXPECT_EQ(state.territory, 4u);
    EXPECT_EQ(Narrow16(state.accountName), "Tester@Example.com");
    ASSERT_EQ(state.characters.Count(), 2u);
    EXPECT_EQ(Narrow16(state.characters[0].name), "Beta");
    EXPECT_EQ(state.characters[0].summaryBytes, 2u);
    EXPECT_EQ(state.characters[0].value, 11u);
    EXPECT_EQ(Narrow16(state.currentCharacter), "Beta");
    // Bit 30 of the major high word with account type 10: the major low word gains 0x2D only.
    EXPECT_EQ(state.majorEffective, 0x400000000000002Dull);
    EXPECT_EQ(state.minorEffective, 1ull);
    EXPECT_EQ(GcStateGetFeature(3), 9u);
    EXPECT_EQ(GcStateGetFeature(7), 2u);
    EXPECT_EQ(GcStateGetFeature(5), 0u);
    EXPECT_EQ(state.features[0].feature, 3u);
    EXPECT_EQ(state.accountDataState, 0);
    EXPECT_EQ(state.accountDataBytes, 3u);
    EXPECT_EQ(GcAuthCmdIsLoggedIn(), 1u);
    // Bit 28: the connection state follows, with a character and a logged-in session.
    ASSERT_TRUE(PumpUntil([] { return Count(GC_EVENT_CONNECTION_STATE) == 1; }));
    EXPECT_EQ(Field<u32>(Last(GC_EVENT_CONNECTION_STATE), 0), 1u);
}

// A login whose replies hold no account-data reply: the account has an empty blob, which the
// game reads (and may replace) as it reads any other.
TEST_F(GcKinds, ALoginWithoutTheAccountsBlobLeavesAnEmptyOne) {
    LogIn(LoginScenario("", false));
    EXPECT_EQ(Field<u32>(Last(GC_EVENT_LOGIN), 0), 0u);
    NetGameClientAccountData blob = {};
    EXPECT_EQ(NetGameClientGetAccountData(&blob), 1u);
    EXPECT_EQ(blob.bytes, 0u);
    EXPECT_EQ(GcState().accountDataState, 0);
}

// The content rule by account type, against the values written out by hand.
TEST(GcStateContent, EffectiveSetsFollowTheAccountType) {
    const struct {
        u32 accountType;
        u64 major, minor, majorEffective, minorEffective;
    } rows[] = {
        {10, 0x4000000000000000ull, 0, 0x400000000000002Dull, 0},
        {12, 0x4000000100000000ull, 5, 0x400000010000002Dull, 5},
        {3, 0x4000000000000000ull, 0, 0x400000000000003Full, 0x0000000100020000ull},
        {3, 0x3FFFFFFF00000000ull, 0, 0x3FFFFFFF00000000ull, 0},  // no bit 30: copies
        {10, 0x0000000040000000ull, 0, 0x0000000040000000ull, 0},  // bit 30 of the low word does nothing
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.accountType);
        GcState().accountType = row.accountType;
        GcStateSetContent(row.major, row.minor);
        EXPECT_EQ(GcState().majorRaw, row.major);
        EXPECT_EQ(GcState().majorEffective, row.majorEffective);
        EXPECT_EQ(GcState().minorEffective, row.minorEffective);
    }
    GcStateReset();
}

// Account data: 512 bytes go out as the start and one piece, 513 as two pieces; the same data
// again send nothing and answer 1.
TEST_F(GcKinds, AccountDataGoesOutInPiecesOf512) {
    LogIn(LoginScenario(Completions({33})));
    std::vector<u8> data(513);
    for (size_t n = 0; n < data.size(); ++n)
        data[n] = (u8)(n * 7 + 1);
    const struct {
        u32                      bytes;
        std::vector<std::string> pieces;  // hex of each piece
    } rows[] = {
        {512, {BytesHex(data.data(), 512)}},
        {513, {BytesHex(data.data(), 512), BytesHex(data.data() + 512, 1)}},
    };
    u32 results = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(NetGameClientPutAccountData(row.bytes, data.data()), 1u);
        const std::string start = Recv(33);
        EXPECT_NE(start.find(", " + std::to_string(row.bytes) + "]"), std::string::npos) << start;
        for (const std::string& piece : row.pieces) {
            const std::string got = Recv(32);
            EXPECT_NE(got.find("\"" + piece + "\""), std::string::npos);
        }
        ASSERT_TRUE(PumpUntil([&] { return Count(GC_EVENT_ACCOUNT_DATA) == results + 1; }));
        ++results;
        EXPECT_EQ(Field<u32>(Last(GC_EVENT_ACCOUNT_DATA), 0), 0u);
    }
    // Unchanged: no request at all.
    EXPECT_EQ(NetGameClientPutAccountData(513, data.data()), 1u);
    Pump(200);
    EXPECT_EQ(Count(GC_EVENT_ACCOUNT_DATA), 2u);
}

// Without a session the blob cannot be sent; with one but before a login brings the blob either.
TEST_F(GcKinds, AccountDataNeedsALoggedInSessionAndAKnownBlob) {
    const u8 data[4] = {1, 2, 3, 4};
    EXPECT_EQ(NetGameClientPutAccountData(4, data), 0u);
    GcState().accountDataState = 0;
    EXPECT_EQ(NetGameClientPutAccountData(4, data), 0u);  // not logged in
}

// Deleting the current character clears it as the request goes out, before any reply; the
// result is followed by the connection-state event. A rename of a name not in the list adds the
// new name; a rename of a listed one renames it and clears its last word.
TEST_F(GcKinds, CharacterRequestsChangeTheList) {
    LogIn(LoginScenario(R"(, "7": [{"id": 3, "values": ["@0", 0]}])" + Completions({42, 55})));
    ASSERT_TRUE(PumpUntil([] { return Count(GC_EVENT_CONNECTION_STATE) == 1; }));
    NetGameClientCharacterDelete(u"Beta");
    EXPECT_EQ(GcState().currentCharacter[0], 0);  // before the reply
    EXPECT_EQ(Recv(7), "[101, \"Beta\"]}");
    ASSERT_TRUE(PumpUntil([] { return Count(GC_EVENT_CONNECTION_STATE) == 2; }));
    ASSERT_EQ(Count(GC_EVENT_CHARACTER_DELETE), 1u);
    EXPECT_EQ(Field<u32>(Last(GC_EVENT_CHARACTER_DELETE), 0), 0u);
    EXPECT_EQ(Text(Last(GC_EVENT_CHARACTER_DELETE), 4, 20), "Beta");
    EXPECT_EQ(Field<u32>(Last(GC_EVENT_CONNECTION_STATE), 0), 0u);
    ASSERT_NE(GcStateFindCharacter(u"Beta"), nullptr);
    EXPECT_EQ(GcStateFindCharacter(u"Beta")->state, GC_CHARACTER_DELETED);

    NetGameClientCharacterRename(u"Nobody", u"Newcomer");
    NetGameClientCharacterPaidRename(u"Alpha", u"Omega");
    EXPECT_EQ(Recv(42), "[102, \"Nobody\", \"Newcomer\"]}");
    EXPECT_EQ(Recv(55), "[103, \"Alpha\", \"Omega\"]}");
    ASSERT_TRUE(PumpUntil([] { return Count(GC_EVENT_CHARACTER_PAID_RENAME) == 1; }));
    EXPECT_EQ(Count(GC_EVENT_CHARACTER_RENAME), 1u);
    EXPECT_EQ(Text(Last(GC_EVENT_CHARACTER_PAID_RENAME), 4, 20), "Omega");
    EXPECT_EQ(Text(Last(GC_EVENT_CHARACTER_PAID_RENAME), 44, 20), "Alpha");
    EXPECT_NE(GcStateFindCharacter(u"Newcomer"), nullptr);
    EXPECT_EQ(GcStateFindCharacter(u"Alpha"), nullptr);
    ASSERT_NE(GcStateFindCharacter(u"Omega"), nullptr);
    EXPECT_EQ(GcStateFindCharacter(u"Omega")->value, 0u);
    EXPECT_EQ(GcState().characters.Count(), 3u);
}

// A login whose server names character after character lists them up to the bound: the names
// past it are dropped with one Error line, a listed one is still updated, and the login succeeds.
TEST_F(GcKinds, LoginListsAtMostTheBoundOfCharacters) {
    std::ostringstream s;
    s << R"({"protocol": "auth", "hello": 16, "send": [{"id": 1, "values": [99, 5]}], "decode": true, "reply": {)"
      << R"("56": [)";
    for (u32 n = 0; n < GC_CHARACTERS_MAX + 2; ++n)
        s << R"({"id": 7, "values": ["@0", ")" << CHARACTER_ID << R"(", 1, "C)" << n << R"(", 0, ""]},)";
    s << R"({"id": 7, "values": ["@0", ")" << CHARACTER_ID << R"(", 99, "C5", 0, ""]},)"
      << R"({"id": 17, "values": ["@0", 4, 77, "0000000000000000", "0000000000000000", ")" << SESSION_KEY
      << R"(", ")" << CHARACTER_ID << R"(", 10, 0, "", 6, 123]},)"
      << R"({"id": 27, "values": ["@0", 31, 32, 0]}]}})";
    LogIn(s.str());
    EXPECT_EQ(Field<u32>(Last(GC_EVENT_LOGIN), 0), 0u);
    EXPECT_EQ(GcState().characters.Count(), GC_CHARACTERS_MAX);
    EXPECT_EQ(GcStateFindCharacter(u"C1000"), nullptr);
    ASSERT_NE(GcStateFindCharacter(u"C999"), nullptr);
    ASSERT_NE(GcStateFindCharacter(u"C5"), nullptr);
    EXPECT_EQ(GcStateFindCharacter(u"C5")->value, 99u);
    EXPECT_EQ(CountLog("Login: 1000 characters are listed"), 1u);
}

// Message 26: districts 11 and above are not kept one by one but count in the total.
TEST_F(GcKinds, DistrictCountsTotalEveryDistrict) {
    LogIn(LoginScenario(R"(, "11": [{"id": 26, "values": ["@0", [[0, 5], [10, 7], [11, 4], [200, 1]]]}])"));
    NetGameClientDistrictCounts(1, 22, 3);
    EXPECT_EQ(Recv(11), "[101, 1, 3, 22]}");
    ASSERT_TRUE(PumpUntil([] { return Count(GC_EVENT_DISTRICT_COUNTS) == 1; }));
    const Posted* ev = Last(GC_EVENT_DISTRICT_COUNTS);
    ASSERT_EQ(ev->data.size(), 64u);
    EXPECT_EQ(Field<u32>(ev, 0), 0u);
    EXPECT_EQ(Field<u32>(ev, 4), 1u);
    EXPECT_EQ(Field<u32>(ev, 8), 22u);
    EXPECT_EQ(Field<u32>(ev, 12), 3u);
    EXPECT_EQ(Field<u32>(ev, 16), 17u);
    EXPECT_EQ(Field<u32>(ev, 20), 5u);
    EXPECT_EQ(Field<u32>(ev, 20 + 4 * 10), 7u);
}

// A catalogue takes 128 rows; a 129th ends it with code 10.
class GcCatalogue : public GcKinds, public testing::WithParamInterface<u32> {};

TEST_P(GcCatalogue, EndsWithCode10AtThe129thEntry) {
    const u32 entries = GetParam();
    std::string replies;
    for (u32 n = 0; n < entries; ++n)
        replies += R"({"id": 35, "values": ["@0", )" + std::to_string(1000 + n) +
                   R"(, "0100000002000000030000000400000)" + std::to_string(n % 10) + R"("]},)";
    replies += R"({"id": 29, "values": ["@0", 7, 8]})";
    LogIn(LoginScenario(R"(, "39": [)" + replies + "]"));
    NetGameClientShopGetCatalog();
    ASSERT_TRUE(PumpUntil([] { return Count(GC_EVENT_SHOP_CATALOG) == 1; }));
    const Posted* ev = Last(GC_EVENT_SHOP_CATALOG);
    ASSERT_EQ(ev->data.size(), 2572u);
    EXPECT_EQ(Field<u32>(ev, 0), entries > 128 ? 10u : 0u);
    EXPECT_EQ(Field<u32>(ev, 4), entries > 128 ? 0u : 7u);  // the currency comes after the rows
    EXPECT_EQ(Field<u32>(ev, 8), 128u);
    EXPECT_EQ(Field<u32>(ev, 12 + 4 * 127), 1127u);
    EXPECT_EQ(Field<u32>(ev, 524 + 4 * 5), 1u);                     // column 0, row 5
    EXPECT_EQ(Field<u32>(ev, 524 + 512 * 3 + 4 * 5), 0x05000004u);  // column 3, row 5
}

INSTANTIATE_TEST_SUITE_P(Rows, GcCatalogue, testing::Values(128u, 129u));

// Map travel: message 41 (37 for game type 2 with a non-negative word); the server's address and
// region end it, the region becomes the current one and the connection state follows.
TEST_F(GcKinds, MapTravelTakesTheServersRegion) {
    const std::string address = "02000000" + std::string(40, '0');
    LogIn(LoginScenario(R"(, "41": [{"id": 8, "values": ["@0", 6, ")" + address + R"(", 0]}])" +
                        R"(, "37": [{"id": 9, "values": ["@0", 66, 67, ")" + address + R"(", 68]}])"));
    ASSERT_TRUE(PumpUntil([] { return Count(GC_EVENT_CONNECTION_STATE) == 1; }));
    const u8 characterId[16] = {7};
    const u8 id[16] = {9, 9};
    NetGameClientMapTravel(11, 1, 2, (u32)-3, u"Gamma", characterId, id, 5);
    EXPECT_EQ(Narrow16(GcState().currentCharacter), "Gamma");
    EXPECT_EQ(Recv(41), "[101, 11, 1, 2, 4, 5]}");  // region -3: the current one
    ASSERT_TRUE(PumpUntil([] { return Count(GC_EVENT_MAP_TRAVEL) == 1; }));
    EXPECT_EQ(Field<u32>(Last(GC_EVENT_MAP_TRAVEL), 16), 6u);
    EXPECT_EQ(GcState().region, 6u);
    ASSERT_TRUE(PumpUntil([] { return Count(GC_EVENT_CONNECTION_STATE) == 2; }));

    NetGameClientMapTravel(2, 1, 2, 4, u"Gamma", characterId, id, 5);
    EXPECT_EQ(Recv(37), "[102, 2, 1, 2, 4, \"09090000000000000000000000000000\"]}");
    ASSERT_TRUE(PumpUntil([] { return Count(GC_EVENT_MAP_TRAVEL) == 2; }));
    const Posted* ev = Last(GC_EVENT_MAP_TRAVEL);
    EXPECT_EQ(Field<u32>(ev, 4), 66u);
    EXPECT_EQ(Field<u32>(ev, 8), 67u);
    EXPECT_EQ(Field<u32>(ev, 56), 2u);
    EXPECT_EQ(Field<u32>(ev, 80), 68u);
}

// Changing the password sends a proof over the server's challenge with the old digest and the
// new digest, both over the lower-cased account name.
TEST_F(GcKinds, ChangePasswordSendsTheProofAndTheNewDigest) {
    LogIn(LoginScenario(Completions({25})));
    NetGameClientAccountChangePass(u"old secret", u"new secret");
    const std::string got = Recv(25);
    ASSERT_FALSE(got.empty());
    u8 oldDigest[GM_DIGEST_BYTES], newDigest[GM_DIGEST_BYTES], proof[GM_DIGEST_BYTES];
    GmPasswordDigest(u"tester@example.com", u"old secret", oldDigest);
    GmPasswordDigest(u"tester@example.com", u"new secret", newDigest);
    const u32 nonce = (u32)std::stoul(got.substr(got.find(", ") + 2));
    GmPasswordChallenge(nonce, 99, oldDigest, proof);
    EXPECT_NE(got.find("\"" + BytesHex(proof, 20) + "\", \"" + BytesHex(newDigest, 20) + "\""), std::string::npos)
        << got;
    ASSERT_TRUE(PumpUntil([] { return Count(GC_EVENT_CHANGE_PASS) == 1; }));
    EXPECT_EQ(Text(Last(GC_EVENT_CHANGE_PASS), 4, 64), "tester@example.com");
}

// A name or text longer than its field is cut before a surrogate pair the cut would split, so
// that the server reads the characters before it rather than the pair's first half alone.
TEST_F(GcKinds, CutsNeverSplitASurrogatePair) {
    LogIn(LoginScenario(Completions({7, 24})));
    const std::u16string pair = u"\xD83D\xDE00";  // U+1F600
    NetGameClientCharacterDelete((std::u16string(18, u'N') + pair).c_str());
    EXPECT_EQ(Recv(7), "[101, \"" + std::string(18, 'N') + "\"]}");
    NetGameClientAccountResetPass((std::u16string(62, u'a') + pair).c_str());
    EXPECT_EQ(Recv(24), "[102, \"" + std::string(62, 'a') + "\"]}");
    GcAuthCmdSendText((std::u16string(254, u't') + pair).c_str());
    EXPECT_EQ(Recv(17), "[\"" + std::string(254, 't') + "\"]}");
}

// The store: promotion bits without the platform's account id make no request and post nothing.
TEST_F(GcKinds, PromotionBitsNeedThePlatformAccount) {
    NetGameClientShopGetPromotionBits();
    Pump(50);
    EXPECT_EQ(Count(GC_EVENT_PROMOTION_BITS), 0u);
    EXPECT_EQ(GcTransFind(1), nullptr);
    EXPECT_EQ(CountLog("No valid Steam ID found for promotion bits request"), 1u);
}

}  // namespace

namespace {

// Message 24 replaces the raw content sets and the features (sorted) and recomputes the
// effective sets with the login's account type; event 26 follows.
TEST_F(GcKinds, RightsUpdateRecomputesTheEffectiveSets) {
    LogIn(LoginScenario(R"(, "17": [{"id": 24, "values": [0, "0500000000000040", "0000000000000000", 12, "090001000200050004000300"]}])"));
    static std::atomic<u32> s_sends;
    s_sends = 0;
    MsgTestSetSendProc([](MsgConn*, const void*, u32) { s_sends.fetch_add(1); });
    const u32 sentAt = m_now;
    GcAuthCmdSendText(u"rights please");
    // It leaves with a frame's flush, not with the keep-alive a period of game time later.
    const bool flushed = PumpUntil([] { return s_sends.load() != 0; });
    MsgTestSetSendProc(nullptr);
    ASSERT_TRUE(flushed);
    EXPECT_LT(m_now - sentAt, GC_AUTH_KEEPALIVE_SECONDS * 1000 / 2);
    EXPECT_EQ(Recv(17), "[\"rights please\"]}");
    ASSERT_TRUE(PumpUntil([] { return Count(GC_EVENT_RIGHTS_UPDATED) == 1; }));
    const GcClientState& state = GcState();
    EXPECT_EQ(state.majorRaw, 0x4000000000000005ull);
    EXPECT_EQ(state.majorEffective, 0x400000000000002Dull);  // account type 10 from the login
    EXPECT_EQ(state.minorEffective, 0ull);
    ASSERT_EQ(state.features.Count(), 3u);
    EXPECT_EQ(state.features[0].feature, 2u);
    EXPECT_EQ(GcStateGetFeature(2), 5u);
    EXPECT_EQ(GcStateGetFeature(4), 3u);
    EXPECT_EQ(GcStateGetFeature(9), 1u);
    EXPECT_EQ(GcStateGetFeature(3), 0u);  // the login's features are gone
}

}  // namespace
