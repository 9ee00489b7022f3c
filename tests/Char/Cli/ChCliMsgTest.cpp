// The sent character messages: the send operations' records (cuts, clamps, knots, the two
// transaction forms), and every layout of the send table on the wire, decoded by msg_peer.py with
// its own field lists written from the message table.
#include "ChCliTestKit.h"

#include "Support/GcTestKit.h"
#include "Char/Cli/ChCliAction.h"
#include "Char/Cli/ChCliSkill.h"
#include "Const/ConstAttrib.h"
#include "Const/ConstSkill.h"
#include "Const/ConstTest.h"
#include "Engine/Agent/Agent.h"
#include "Net/Msg/MsgConn.h"

#include <map>
#include <sstream>

using namespace chtest;

namespace {

// The message table in the peer's notation: id, record bytes, fields.
struct PeerRow {
    u32         id;
    // Size of the record in memory, id word included. Integers narrower than 32 bits still take
    // four bytes, so 0x14 with "u32 u8" is 4 + 4 + 4 = 12.
    u32         bytes;
    // A letter and a number per field: u is an integer of that many bits, s a string of that many
    // 16-bit units, w a counted list of 32-bit words and v a counted list of bytes. Lists take a
    // count word plus their full room, so 0x10 is 4 + 4 + (4 + 64) + (4 + 64) = 144.
    const char* fields;
};
// Rows stand in the order of the send table, not in order of id: 0xc0 comes before 0x62. The wire
// test compares the two tables index by index, so a new message goes in at the same place in both.
// A missing row would be zero-filled, with a null field list.
const PeerRow s_peerRows[CHAR_MSG_SEND_COUNT] = {
    {0x0e, 16, "u32 u32 u32"},
    {0x0f, 16, "u32 u32 u32"},
    {0x10, 144, "u32 w16 w16"},
    {0x11, 8, "u32"},
    {0x12, 8, "u32"},
    {0x13, 4, ""},
    {0x14, 12, "u32 u8"},
    {0x15, 12, "u32 u32"},
    {0x16, 12, "u32 u32"},
    {0x17, 8, "u32"},
    {0x18, 8, "u32"},
    {0x19, 12, "u32 u32"},
    {0x1a, 20, "u32 u32 u32 u32"},
    {0x1b, 16, "u32 u32 u32"},
    {0x1c, 20, "u32 u32 u32 u32"},
    {0x1d, 16, "u32 u32 u32"},
    {0x1e, 8, "u16"},
    {0x1f, 8, "u16"},
    {0x20, 8, "u8"},
    {0x21, 12, "u32 u32"},
    {0x22, 12, "u32 u32"},
    {0x23, 12, "u8 u32"},
    {0x24, 12, "u32 u32"},
    {0x25, 16, "u32 u32 u32"},
    {0x26, 12, "u32 u8"},
    {0x27, 20, "u32 u32 u32 u8"},
    {0x28, 4, ""},
    {0x29, 8, "u32"},
    {0x2a, 8, "u32"},
    {0x2b, 76, "u32 w16"},
    {0x2c, 12, "u32 u8"},
    {0x2e, 4, ""},
    {0x2f, 8, "u32"},
    {0x30, 8, "u32"},
    {0x31, 12, "u32 u32"},
    {0x32, 8, "u8"},
    {0x33, 8, "u32"},
    {0x34, 32, "u32 u8 w4"},
    {0x35, 16, "u32 u8 u32"},
    {0x36, 84, "u32 s32 s6"},
    {0x37, 28, "u32 w4"},
    {0x38, 36, "u32 u8 u8 u8 u8 u8 u16 u8"},
    {0x39, 12, "u32 u8"},
    {0x3a, 28, "u32 w4"},
    {0x3b, 8, "u32"},
    {0x3c, 8, "u32"},
    {0x3d, 28, "u32 u32 u32 u32 u32 u32"},
    {0x3e, 16, "u32 u32 u32"},
    {0x3f, 12, "u32 u8"},
    {0x40, 12, "u32 u32"},
    {0x41, 12, "u32 u8"},
    {0x42, 8, "u32"},
    {0x43, 8, "u8"},
    {0x44, 8, "u32"},
    {0x45, 264, "v256"},
    {0x46, 20, "u32 u32 u32 u8"},
    {0x47, 16, "u32 u32 u32"},
    {0x48, 16, "u32 u32 u32"},
    {0x49, 8, "u32"},
    {0x4a, 152, "u8 u32 w16 u32 w16"},
    {0x4b, 8, "u8"},
    {0x4c, 156, "u8 u8 u32 w16 u32 w16"},
    {0x4d, 192, "u8 u32 w16 v16 u32 w16 v16"},
    {0x4e, 252, "u8 s122"},
    {0x4f, 16, "u8 u16 u8"},
    {0x50, 20, "u32 u8 u16 u8"},
    {0x51, 12, "u32 u8"},
    {0x52, 12, "u32 u32"},
    {0x53, 8, "u32"},
    {0x54, 32, "u32 u32 u8 u8 u8 u8 u8"},
    {0x55, 8, "u32"},
    {0x56, 12, "u16 u32"},
    {0x57, 12, "u32 u32"},
    {0x58, 8, "u32"},
    {0x59, 4, ""},
    {0x5a, 4, ""},
    {0x5b, 8, "u32"},
    {0x5c, 20, "u32 u32 u32 u32"},
    {0x5d, 44, "u32 w8"},
    {0x5e, 24, "u32 u32 u32 u32 u32"},
    {0x5f, 20, "u32 u32 u32 u32"},
    {0x60, 12, "u8 u8"},
    {0x61, 68, "s32"},
    {0xc0, 72, "s32 u8"},
    {0x62, 72, "s32 u8"},
    {0xc1, 12, "u32 u32"},};

class ChCliMsgRecords : public ChCliTestBase {
protected:
    // The newest record captured by the recorder, so checks have to follow their send before
    // another one is made.
    const Sent& Last() { return m_rec.sent.back(); }
};

}  // namespace

// A string field keeps one unit for its terminator: s32 holds 31 characters, s6 holds 5 and s122
// holds 121. The record keeps its full size however short the text is.
TEST_F(ChCliMsgRecords, StringsAreCutToTheirRoom) {
    ChCliSendGuildRegister(7, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij", u"TAGTAGTAG");
    ASSERT_EQ(Last().bytes, 84u);
    EXPECT_EQ(TextOrNull(Last().As<ChCliMsg36>().text1), u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde");  // 31
    EXPECT_EQ(TextOrNull(Last().As<ChCliMsg36>().text2), u"TAGTA");                            // 5
    std::u16string longText(200, u'x');
    ChCliSendAcctNameRequest(1, longText.c_str());
    ASSERT_EQ(Last().bytes, 252u);
    EXPECT_EQ(TextOrNull(Last().As<ChCliMsg4E>().text1).size(), 121u);
    ChCliSendVote(longText.c_str(), 5);
    EXPECT_EQ(TextOrNull(Last().As<ChCliMsgC0>().text1).size(), 31u);
    EXPECT_EQ(Last().As<ChCliMsgC0>().value1, 5u);
}

TEST_F(ChCliMsgRecords, ACutNeverSplitsASurrogatePair) {
    const std::u16string pair = u"\xD83D\xDE00";  // U+1F600
    // 30 letters and the pair make 32 units. A plain cut at 31 would keep the first half of the
    // pair, so the whole pair is dropped and 30 units remain. The tag works the same way: 4 + 2
    // units against room for 5 leaves 4.
    const std::u16string name = std::u16string(30, u'N') + pair;
    ChCliSendGuildRegister(7, name.c_str(), (u"TAGT" + pair).c_str());
    EXPECT_EQ(TextOrNull(Last().As<ChCliMsg36>().text1), std::u16string(30, u'N'));
    EXPECT_EQ(TextOrNull(Last().As<ChCliMsg36>().text2), u"TAGT");
    ChCliSendAcctNameRequest(1, (std::u16string(120, u'x') + pair).c_str());
    EXPECT_EQ(TextOrNull(Last().As<ChCliMsg4E>().text1), std::u16string(120, u'x'));
    ChCliSendVote(name.c_str(), 5);
    EXPECT_EQ(TextOrNull(Last().As<ChCliMsgC0>().text1), std::u16string(30, u'N'));
    // 29 + 2 is exactly the 31 units of room, which shows that a pair at the very end is not
    // dropped needlessly.
    ChCliSendVote((std::u16string(29, u'N') + pair).c_str(), 5);  // the pair fits whole
    EXPECT_EQ(TextOrNull(Last().As<ChCliMsgC0>().text1), std::u16string(29, u'N') + pair);
}

TEST_F(ChCliMsgRecords, KnotsAndClampedLists) {
    const CharCliKnot knots[] = {{-1, 2}, {300, -4}};
    ChCliSendMinimapDraw(9, 2, knots);
    // The size does not follow the knot count: id, first value and count take 12 bytes, and the
    // room for 16 knots takes 64.
    ASSERT_EQ(Last().bytes, 76u);
    EXPECT_EQ(Last().As<ChCliMsg2B>().count, 2u);
    // A knot packs x into the low 16 bits and y into the high 16. {-1, 2} gives 0xFFFF and 0x0002.
    // In the next one 300 is 0x012C and -4 is 0xFFFC. The sign of x must not spill into y.
    EXPECT_EQ(Last().As<ChCliMsg2B>().items[0], 0x2FFFFu);
    EXPECT_EQ(Last().As<ChCliMsg2B>().items[1], 0xFFFC012Cu);

    u32 skills[10];
    for (u32 i = 0; i < 10; ++i)
        skills[i] = 100 + i;
    // Ten skills are offered to a list with room for eight. The count is clamped and the first
    // eight are kept, so the last item is 100 + 7.
    ChCliSendSkillBarSetAll(3, 10, skills);
    EXPECT_EQ(Last().bytes, 44u);
    EXPECT_EQ(Last().As<ChCliMsg5D>().count, 8u);
    EXPECT_EQ(Last().As<ChCliMsg5D>().items[7], 107u);
    // A count of zero goes with a null list and still sends a record.
    ChCliSendSkillBarSetAll(3, 0, nullptr);
    EXPECT_EQ(Last().As<ChCliMsg5D>().count, 0u);

    u32 attributes[20], values[20];
    for (u32 i = 0; i < 20; ++i)
        attributes[i] = i, values[i] = 50 + i;
    // Both lists are clamped alike, from 20 to 16, so attributes and values stay paired. The last
    // value kept is 50 + 15.
    ChCliSendAttribRequestSet(4, 20, attributes, values);
    EXPECT_EQ(Last().bytes, 144u);
    EXPECT_EQ(Last().As<ChCliMsg10>().count1, 16u);
    EXPECT_EQ(Last().As<ChCliMsg10>().count2, 16u);
    EXPECT_EQ(Last().As<ChCliMsg10>().items2[15], 65u);
}

TEST_F(ChCliMsgRecords, TransactionFormFollowsTheQuantityLists) {
    const u32 give[] = {11, 12, 13}, recv[] = {21, 22}, recvQuantities[] = {0x105, 7};
    // With neither quantity list the short form 0x4a is sent, which has no room for quantities.
    ChCliSendTransaction(1, 500, 3, give, nullptr, 0, 2, recv, nullptr);
    ASSERT_EQ(Last().id, 0x4au);
    EXPECT_EQ(Last().bytes, 152u);
    EXPECT_EQ(Last().As<ChCliMsg4A>().count1, 3u);
    EXPECT_EQ(Last().As<ChCliMsg4A>().items2[1], 22u);

    // One quantity list is enough to choose the long form 0x4d. The side without a list is then
    // filled with a quantity of 1 per item.
    ChCliSendTransaction(1, 500, 3, give, nullptr, 0, 2, recv, recvQuantities);
    ASSERT_EQ(Last().id, 0x4du);
    EXPECT_EQ(Last().bytes, 192u);
    const ChCliMsg4D& m = Last().As<ChCliMsg4D>();
    EXPECT_EQ(m.count2, 3u);
    EXPECT_EQ(std::vector<u8>(m.items2, m.items2 + 3), (std::vector<u8>{1, 1, 1}));  // given without quantities
    EXPECT_EQ(m.count4, 2u);
    // Quantities travel as single bytes, so 0x105 arrives as 5.
    EXPECT_EQ(std::vector<u8>(m.items4, m.items4 + 2), (std::vector<u8>{5, 7}));     // the low bytes

    ChCliSendTradeOffer(2, 9, 10, 1, give, 20, 0, nullptr);
    EXPECT_EQ(Last().bytes, 156u);
    EXPECT_EQ(Last().As<ChCliMsg4C>().value2, 1u);
}

namespace {

// A record of a layout from the send table's own descriptor words, with the values the peer will
// print for it (flat: the peer's field lists have no point kinds).
struct Synth {
    // The bytes handed to the message layer, laid out as the in-memory record.
    std::vector<u8> record;
    // The text expected from the peer, compared character by character, so spacing and quoting
    // have to match its output.
    std::string     line;
};

// Appends the value with its lowest byte first.
void PutU32(std::vector<u8>& out, u32 v) {
    for (u32 i = 0; i < 4; ++i)
        out.push_back((u8)(v >> (8 * i)));
}

// Walks the descriptor words of one message and builds two things in step: the record bytes and
// the list of printed values. A field that adds to one must add to the other, or the comparison on
// the wire fails.
Synth Make(const MsgSendDef& def) {
    Synth s;
    // Word 0 of a definition is the message id; the field descriptors start at word 1.
    const u32 id = def.fields[0];
    PutU32(s.record, id);
    std::vector<std::string> atoms;
    u32 varBytes = 0;
    for (u32 n = 1; n < def.count; ++n) {
        const u32 w = def.fields[n];
        // A descriptor holds the kind in bits 0 to 3, the index in bits 4 to 7 and the count from
        // bit 8 up.
        const u32 kind = w & 15, index = (w >> 4) & 15, count = w >> 8;
        // The value names its message and field, so swapped or shifted fields show up: field 2 of
        // message 0x0f gets 0x01000F02.
        const u32 v = 0x01000000u | (id << 8) | n;
        switch (kind) {
            case MSG_FIELD_U32:
            case MSG_FIELD_U32X2:
            case MSG_FIELD_U32X3:
                // The two- and three-word kinds write consecutive values and add one printed value
                // per word, with no nesting.
                for (u32 k = 0; k < (kind == MSG_FIELD_U32 ? 1u : kind == MSG_FIELD_U32X2 ? 2u : 3u); ++k) {
                    PutU32(s.record, v + k);
                    atoms.push_back(std::to_string(v + k));
                }
                break;
            case MSG_FIELD_INT: {
                // The value is cut to the width of the field in bytes, since the peer prints just
                // what was carried. Width 4 has its own mask because shifting a 32-bit value by 32
                // is undefined. The record still takes a whole word.
                const u32 value = (v * 2654435761u) & (count == 4 ? 0xFFFFFFFFu : (1u << (8 * count)) - 1);
                PutU32(s.record, value);
                atoms.push_back(std::to_string(value));
                break;
            }
            case MSG_FIELD_STRING: {
                std::string text = "ab";
                text += (char)('A' + (id + n) % 26);
                // Leaves room for the terminator when the field is shorter than the three letters.
                if (text.size() >= count)
                    text.resize(count - 1);
                // The whole room is written, zeros after the text, because the record has a fixed
                // size: an s6 field takes 12 bytes for its three letters.
                for (u32 k = 0; k < count; ++k) {
                    const u16 c = k < text.size() ? (u16)text[k] : 0;
                    s.record.push_back((u8)c);
                    s.record.push_back((u8)(c >> 8));
                }
                atoms.push_back("\"" + text + "\"");
                break;
            }
            case MSG_FIELD_VARCOUNT: {
                // At most three elements are used, so lists are sent partly filled and the unused
                // room is tested too.
                const u32 c = count < 3 ? count : 3;
                PutU32(s.record, c);
                // The index is the element size as a power of two: three elements with index 2 are
                // 3 << 2 = 12 bytes.
                varBytes = c << index;
                atoms.push_back(std::to_string(c));
                const u32 room = count << index;
                // A count descriptor is followed by the descriptor of its data. Advancing n here
                // consumes both, so the loop does not meet the data word by itself.
                const u32 next = def.fields[++n];
                EXPECT_EQ(next & 15, (u32)MSG_FIELD_VAR) << id;
                std::string hex;
                static const char digits[] = "0123456789abcdef";
                for (u32 k = 0; k < room; ++k) {
                    // Used bytes follow a pattern that depends on the id, and the rest stay zero.
                    // For id 69 the first three are 0x46, 0x65 and 0x84. The unused ones are left
                    // out of the expected hex.
                    const u8 b = k < varBytes ? (u8)(id + 31 * k + 1) : 0;
                    s.record.push_back(b);
                    if (k < varBytes) {
                        hex += digits[b >> 4];
                        hex += digits[b & 15];
                    }
                }
                atoms.push_back("\"" + hex + "\"");
                break;
            }
            default:
                // A field kind that this builder does not know fails the test by name and message
                // instead of passing with a short record.
                ADD_FAILURE() << "kind " << kind << " in message " << id;
        }
    }
    s.line = "{\"id\": " + std::to_string(id) + ", \"values\": [";
    for (size_t i = 0; i < atoms.size(); ++i)
        s.line += (i ? ", " : "") + atoms[i];
    s.line += "]}";
    return s;
}

// Removes the brackets nested inside the value list, so [[1, 2], 3] compares equal to [1, 2, 3].
// Brackets within a string value would go as well; the strings built above hold only letters and
// hex digits.
std::string Flat(std::string line) {
    std::string out;
    const size_t values = line.find("\"values\": [");
    for (size_t i = 0; i < line.size(); ++i) {
        // The opening bracket of the list sits at values + 10 and is kept. The closing "]}" is
        // kept by the i + 2 test, which fails for the last two characters.
        if (i > values + 10 && i + 2 < line.size() && (line[i] == '[' || line[i] == ']'))
            continue;
        out += line[i];
    }
    return out;
}

class ChCliMsgWire : public gctest::GcTestBase {
protected:
    // Starts the peer with the field lists of the message table and connects the game
    // connection to it; the client report and the hello reply are read past.
    MsgConn* Connect(gctest::CPeer& peer) {
        // Builds the members of a JSON object from decimal id to field list. The comma is left out
        // for the first row, recognized by its id, so that id may not occur twice.
        std::ostringstream specs;
        for (const PeerRow& row : s_peerRows)
            specs << (row.id == s_peerRows[0].id ? "" : ", ") << "\"" << row.id << "\": \"" << row.fields << "\"";
        MsgConn* connection =
            ConnectGame(peer, R"({"protocol": "game", "hello": 64, "decode": true, "client": {)" + specs.str() + "}}");
        // The two reads consume lines in order, and the second runs only if the first matched. Any
        // mismatch gives null, which callers must check before sending.
        if (!connection || PeerLine(peer, "recv ").rfind("{\"id\": 10,", 0) != 0 ||  // the client report first
            PeerLine(peer, "recv ").rfind("{\"id\": 11,", 0) != 0)
            return nullptr;
        return connection;
    }
};

}  // namespace

// Every layout of the send table, encoded by the message layer and decoded by the peer with the
// field lists of the message table; the record sizes are the table's.
TEST_F(ChCliMsgWire, EveryLayoutDecodesOnThePeer) {
    std::map<u32, const PeerRow*> rows;
    for (const PeerRow& row : s_peerRows)
        rows[row.id] = &row;
    gctest::CPeer peer;
    MsgConn* connection = Connect(peer);
    ASSERT_NE(connection, nullptr);

    const MsgSendDef* defs = ChCliMsgGetSendDefsForTest();
    std::vector<std::string> expected;
    for (u32 i = 0; i < CHAR_MSG_SEND_COUNT; ++i) {
        const u32 id = defs[i].fields[0];
        ASSERT_EQ(rows.count(id), 1u) << id;
        // The lookup by id finds a row wherever it stands; this checks separately that both tables
        // have the same order.
        EXPECT_EQ(id, s_peerRows[i].id) << "table order at " << i;
        const Synth s = Make(defs[i]);
        // Stops the test before a record of the wrong size reaches the message layer.
        ASSERT_EQ(s.record.size(), rows[id]->bytes) << "message " << id;
        MsgConnSend(connection, (u32)s.record.size(), s.record.data());
        MsgConnFlushPending(connection);
        expected.push_back(s.line);
    }
    // Messages are read back in the order they were sent, so line i belongs to definition i.
    for (u32 i = 0; i < CHAR_MSG_SEND_COUNT; ++i) {
        const std::string line = PeerLine(peer, "recv ");
        ASSERT_FALSE(line.empty()) << "no message " << expected[i];
        EXPECT_EQ(Flat(line), expected[i]);
    }

    // A send operation on the game connection.
    const CharCliKnot knot{-1, 2};
    // The knot packs to 0x0002FFFF, and its bytes travel lowest first, hence "ffff0200" after the
    // count of 1. Id 43 is 0x2b.
    ChCliSendMinimapDraw(3, 1, &knot);
    MsgConnFlushPending(connection);
    EXPECT_EQ(Flat(PeerLine(peer, "recv ")), "{\"id\": 43, \"values\": [3, 1, \"ffff0200\"]}");
}

// The character modules' requests as the server reads them: two quick raises carry sequences 0
// and 1, and an empty key swapped with a filled one moves the filled key's skill to the empty
// key's index.
TEST_F(ChCliMsgWire, ModuleRequestsDecodeOnThePeer) {
    ConstAttribRow attribs[CONST_ATTRIBS];
    for (u32 i = 0; i < CONST_ATTRIBS; ++i)
        attribs[i] = {1, i, 0, 0, 0};
    ConstAttribSetTableForTest(attribs);
    gctest::CPeer peer;
    MsgConn* connection = Connect(peer);
    ASSERT_NE(connection, nullptr);

    CharCliProfessionSet(12, 1, 0, 0);
    CharCliAttribCreate(12, 10, 0);
    CharCliAttribSet(12, 7, 2, 2);
    CharCliAttribRaise(12, 7);
    CharCliAttribRaise(12, 7);
    // Key 0 is empty (skill 0) and key 1 holds skill 300.
    const u32 skills[] = {0, 300}, copies[] = {0, 1};
    CharCliSkillSetBar(12, 2, skills, copies, 1);
    CharCliSkillRequestSwap(12, 0, 1);
    MsgConnFlushPending(connection);
    EXPECT_EQ(Flat(PeerLine(peer, "recv ")), "{\"id\": 15, \"values\": [12, 0, 7]}");
    EXPECT_EQ(Flat(PeerLine(peer, "recv ")), "{\"id\": 15, \"values\": [12, 1, 7]}");
    EXPECT_EQ(Flat(PeerLine(peer, "recv ")), "{\"id\": 95, \"values\": [12, 300, 1, 0]}");
    ConstAttribSetTableForTest(nullptr);
}

namespace {

// The player's actions on the game connection: a controlled character of player 5 on the real
// agent layer, the recording tables of the clients above, and skills 1 (kind 3), 2 (kind 14) and
// 3 (kind 7, chapter 2) on its bar.
class ChCliActionWire : public ChCliMsgWire {
protected:
    static constexpr u32 ME = 20;

    void SetUp() override {
        ChCliMsgWire::SetUp();
        // The recorder slot is shared, so it is pointed at this fixture's recorder before the
        // recording procs are installed, and cleared again in TearDown before the recorder is
        // destroyed.
        Rec() = &m_rec;
        ChCliSetBroadcastProcForTest(OnBroadcast);
        ChCliSetMissionProcs(&MissionProcs());
        ChCliSetAgentViewProcs(&ViewProcs());
        ChCliSetItemProcs(&ItemProcs());
        ChCliSetPartyProcs(&PartyProcs());
        float4 rect{0, 0, 20000, 20000};
        AgentSetWorldRect(&rect);
        m_rows = {nullptr, nullptr, 0, nullptr};
        MapTestSetPathRows(&m_rows);
        // Row i describes skill i. All rows start as kind 7 with no effects; the lines after the
        // loop change just what the tests tell apart, so skill 3 keeps kind 7 and gains a chapter.
        for (u32 i = 0; i < 4; ++i) {
            m_skills[i] = SkillData{};
            m_skills[i].skillId = i;
            m_skills[i].activationEffect = CONST_SKILL_NO_EFFECT;
            for (u32& e : m_skills[i].effects)
                e = CONST_SKILL_NO_EFFECT;
            m_skills[i].type = 7;
        }
        m_skills[1].type = 3;
        m_skills[2].type = 14;
        m_skills[3].chapter = 2;
        ConstSkillSetTableForTest(m_skills, 4);
    }
    void TearDown() override {
        // Agents are cleared first, while the path rows, the skill table and the procs they may
        // use are still installed.
        AgentClearAll(true);
        MapTestSetPathRows(nullptr);
        ConstSkillSetTableForTest(nullptr, 0);
        ChCliSetMissionProcs(nullptr);
        ChCliSetAgentViewProcs(nullptr);
        ChCliSetItemProcs(nullptr);
        ChCliSetPartyProcs(nullptr);
        ChCliSetBroadcastProcForTest(nullptr);
        Rec() = nullptr;
        ChCliMsgWire::TearDown();
    }
    // Sets the team and the own player id, then binds player 5 to the agent, then creates and
    // takes control of the agent. Keys 0, 1 and 2 get skills 1, 2 and 3. A failed ASSERT in here
    // leaves this helper only, not the calling test.
    void Controlled(u32 infoFlags) {
        const u32 team = 0x61626364;
        CharCliSetTeamToken(team);
        m_rec.playerId = 5;
        CharCliCharInfo info{};
        info.flags = infoFlags;
        CharCliPlayerSet(5, ME, &info, u"Orla");
        CharDesc d;
        d.classId = CHAR_CLASS_PLAYER_BASE + 5;
        d.teamToken = team;
        CChCliBase* base = AddCharAgent(ME, d);
        ASSERT_NE(base, nullptr);
        ControlChar(base, 1);
        const u32 skills[3] = {1, 2, 3}, copies[3] = {};
        CharCliSkillSetBar(ME, 3, skills, copies, 1);
    }
    u32 Stops() const {
        u32 n = 0;
        for (const Notice& notice : m_rec.notices)
            n += notice.msg == CHAR_UI_CONTROLLED_STOP;
        return n;
    }
    // Coordinates are declared to the peer as u32, so it prints a float's bit pattern: 1000.0f is
    // 0x447A0000, printed as 1148846080.
    static std::string Bits(float value) {
        u32 bits;
        std::memcpy(&bits, &value, 4);
        return std::to_string(bits);
    }

    Recorder        m_rec;
    SkillData       m_skills[4];
    MapTestPathRows m_rows;
};

}  // namespace

// The actions as the server reads them: nothing from an outpost, kind 3 without a stop, kind 14 as
// 0x27, the PvP chapter set and the all-skills map, direction code 6, and the position reports
// (half a unit on one plane is no report, a plane change is).
TEST_F(ChCliActionWire, PlayerActionsDecodeOnThePeer) {
    gctest::CPeer peer;
    MsgConn* connection = Connect(peer);
    ASSERT_NE(connection, nullptr);
    Controlled(CHAR_INFO_FLAG_PVP);
    m_rec.chapters = 1 | 4;  // the account's set does not count for a PvP character
    // A chapter counts as the bit 1 << chapter: chapter 2 needs the 4, which this set lacks.
    m_rec.pvpChapters = 1;
    // Drops the notices from the setup so that Stops counts those of the actions alone.
    m_rec.notices.clear();

    CharCliSkillUse(ME, 0, 9, 1);  // an outpost
    m_rec.map = 1;
    CharCliSkillUse(ME, 0, 9, 1);  // kind 3
    // Taken now because the kind 14 use that follows adds stops to the same count.
    const u32 stopsAfterKind3 = Stops();
    CharCliSkillUse(ME, 1, 9, 0);  // kind 14
    CharCliSkillUse(ME, 2, 9, 0);  // chapter 2 outside the PvP set
    m_rec.mapId = 721;             // every skill may be used here
    // The targets differ, 9, 7 and 8, so the expected lines show which of the three uses of this
    // skill got through.
    CharCliSkillUse(ME, 2, 7, 0);
    // Leaves the all-skills map, so that the next use can pass only through the PvP set.
    m_rec.mapId = 0;
    m_rec.pvpChapters = 1 | 4;
    CharCliSkillUse(ME, 2, 8, 0);  // now inside the PvP set

    // The first report goes out with the starting point (1000, 1000) on plane 0 and becomes the
    // one that later positions are compared with.
    CharCliSendPosition();
    // The agent is moved in all worlds, so the report finds the same point whichever world it
    // reads.
    for (u32 world = 0; world < WORLD_COUNT; ++world)
        AgFind(world, ME)->Teleport(AgentPointMake(1000.5f, 1000));
    CharCliSendPosition();  // half a unit on the same plane
    for (u32 world = 0; world < WORLD_COUNT; ++world)
        AgFind(world, ME)->Teleport(AgentPointMake(1000.5f, 1000, 1));
    CharCliSendPosition();  // a plane change

    const float2 dir{1, 0};
    // Ten units along x from 1000.5 gives the target 1010.5 in message 61, next to the current
    // point and plane 1.
    CharCliMoveDirection(dir, 10, -1, 1, 1);
    MsgConnFlushPending(connection);

    EXPECT_EQ(stopsAfterKind3, 0u);
    EXPECT_GE(Stops(), 1u);  // kind 14 stopped the character
    // The outpost use, the use outside the PvP set and the half-unit move have no line here. Had
    // one of them been sent, the next comparison would read it and fail.
    const std::vector<std::string> expected = {
        "{\"id\": 70, \"values\": [1, 0, 9, 1]}",
        "{\"id\": 39, \"values\": [2, 0, 9, 0]}",
        "{\"id\": 70, \"values\": [3, 0, 7, 0]}",
        "{\"id\": 70, \"values\": [3, 0, 8, 0]}",
        "{\"id\": 71, \"values\": [" + Bits(1000) + ", " + Bits(1000) + ", 0]}",
        "{\"id\": 71, \"values\": [" + Bits(1000.5f) + ", " + Bits(1000) + ", 1]}",
        "{\"id\": 61, \"values\": [" + Bits(1000.5f) + ", " + Bits(1000) + ", 1, " + Bits(1010.5f) + ", " +
            Bits(1000) + ", 6]}",
    };
    for (const std::string& line : expected)
        EXPECT_EQ(Flat(PeerLine(peer, "recv ")), line);
}
