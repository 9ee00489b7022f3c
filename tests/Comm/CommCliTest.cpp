// The communication client: the sent-line history and its hand-over to the authentication
// server, the 284-byte chat record on the wire, the result-code texts, and the chat lines posted
// inside the client.
#include "Support/MissionTestKit.h"

#include "Char/Cli/CharCli.h"
#include "Comm/Comm.h"
#include "Engine/Text/Text.h"

using namespace missiontest;
using uimsg::UiMsgRecorder;

namespace {

// A function-local static, because the captureless lambdas in the procs table can't reach the
// fixture. It outlives each test, so SetUp empties it.
std::vector<std::u16string>& Forwarded() {
    static std::vector<std::u16string> s_lines;
    return s_lines;
}

class CommTest : public MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        Forwarded().clear();
        // Static because CommCliSetProcs gets its address and sends made after SetUp still go
        // through it. Player 4 is the one id with a name, text 99; other ids give null.
        static const CommCliProcs procs = {
            [] { return Rec().conn; },
            [](const char16_t* text) {
                Forwarded().push_back(text);
                return 0;
            },
            [](u32 playerId) -> const char16_t* { return playerId == 4 ? TextEncodeId(99) : nullptr; },
        };
        CommCliSetProcs(&procs);
        CommCliResetHistory();
    }
    void TearDown() override {
        // The history outlives a fixture, so it is reset at both ends and no test starts with
        // another's lines or write index.
        CommCliResetHistory();
        CommCliSetProcs(nullptr);
        MissionTest::TearDown();
    }
    // Keeps the text of each posted chat line the recorder hears in *text.
    static void RecordPostedText(UiMsgRecorder& recorder, std::u16string* text) {
        // The lambda holds the bare pointer, so the caller's string must live as long as lines are
        // posted. The local struct mirrors the payload's layout, and the text is copied while the
        // broadcast is still running.
        recorder.onBroadcast = [text](u32, void* p1) {
            const struct {
                u32             commType;
                const char16_t* text;
            }* payload = (decltype(payload))p1;
            *text = payload->text;
        };
    }
};

}  // namespace

TEST_F(CommTest, SeventeenthLineReplacesTheFirstAndTheServerForwardsBySlot) {
    // u'@' + n gives 'A' for 1 and 'Q' for 17. With 16 slots, the 17th line wraps round to slot 0,
    // and slot 1 still holds "line B".
    for (u32 n = 1; n <= 17; ++n)
        CommCliSendChat((u"line " + std::u16string(1, (char16_t)(u'@' + n))).c_str(), n);
    const std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 17u);
    EXPECT_EQ(sent[16].Word(0, 4), 17u);  // the target
    EXPECT_EQ(sent[16].Text(4), u"line Q");
    EXPECT_EQ(std::u16string(CommCliGetHistoryForTest(0)), u"line Q");
    EXPECT_EQ(std::u16string(CommCliGetHistoryForTest(1)), u"line B");

    // The message carries only a slot number; the text forwarded is whatever the slot holds now,
    // so slot 0 gives "line Q".
    ASSERT_EQ(1u, Recv(Wire(0x106).U32(0)));
    EXPECT_EQ(Forwarded(), std::vector<std::u16string>{u"line Q"});
    // 16 is one past the last slot. This message and the next are received but forward nothing,
    // which the final count of 1 confirms.
    ASSERT_EQ(1u, Recv(Wire(0x106).U32(16)));
    ASSERT_EQ(1u, Recv(Wire(0x106).U32(0xFFFFFFFF)));
    CommCliClearHistory();
    ASSERT_EQ(1u, Recv(Wire(0x106).U32(1)));  // an empty slot
    EXPECT_EQ(Forwarded().size(), 1u);
    // The write index stays after a clear, and restarts at 0 after a reset.
    CommCliSendChat(u"after clear", 0);
    // Seventeen sends left the write index at 1, so the first line after the clear lands there and
    // not in slot 0.
    EXPECT_EQ(std::u16string(CommCliGetHistoryForTest(1)), u"after clear");
    CommCliResetHistory();
    CommCliSendChat(u"after reset", 0);
    EXPECT_EQ(std::u16string(CommCliGetHistoryForTest(0)), u"after reset");
}

TEST_F(CommTest, LongLinesLeaveCutAndStayWholeInTheHistory) {
    std::u16string line;
    for (u32 n = 0; n < 200; ++n)
        line += (char16_t)(u'a' + n % 26);
    CommCliSendChat(line.c_str(), 3);
    // The raw bytes are decrypted here instead of using TakeSent, so the size check covers the
    // whole message, header included.
    MsgConnFlush(m_conn);
    const Bytes plain = m_server.Decrypt(m_sent->all);
    m_sent->all.clear();
    // id (with the direction bit), target, length 137, 137 characters
    ASSERT_EQ(plain.size(), 2u + 4 + 2 + 2 * 137);
    // Both fields are low byte first. The length sits at offset 6, after the 2-byte id and the
    // 4-byte target.
    EXPECT_EQ(plain[0] | plain[1] << 8, 0x8064);
    EXPECT_EQ(plain[6] | plain[7] << 8, 137);
    EXPECT_EQ(std::u16string(CommCliGetHistoryForTest(0)), line);
}

TEST_F(CommTest, ALineCutInsideASurrogatePairLeavesBeforeThePair) {
    // 136 characters, then U+1F600: the 137th unit would be the pair's high half alone.
    const std::u16string line = std::u16string(136, u'a') + u"\xD83D\xDE00" + u"b";
    // The line is 139 units long. A plain cut at 137 would keep 0xD83D alone, so 136 units are
    // sent while the history keeps all 139.
    CommCliSendChat(line.c_str(), 0);
    const std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Text(4), std::u16string(136, u'a'));
    EXPECT_EQ(std::u16string(CommCliGetHistoryForTest(0)), line);
}

TEST_F(CommTest, WithoutAGameConnectionNothingIsSentOrKept) {
    Rec().conn = nullptr;
    CommCliSendChat(u"/bowHead", 0);
    // A null slot shows that the line was dropped before it reached the history; the single Error
    // line is the only trace.
    EXPECT_EQ(CommCliGetHistoryForTest(0), nullptr);
    EXPECT_EQ(ErrorLines().size(), 1u);
    Rec().conn = m_conn;
    EXPECT_TRUE(TakeSent().empty());
}

TEST(CommCli, ErrorTexts) {
    // Pairs of result code and text id. Codes 0, 1 and 232 share text 1272, while 231, just below
    // the last, has its own.
    const std::pair<u32, u32> table[] = {{2, 1646},  {118, 1646}, {21, 501},  {23, 501},   {28, 715},  {31, 1275},
                                         {36, 499},  {37, 500},   {44, 1268}, {123, 1294}, {52, 1922}, {53, 1920},
                                         {54, 1921}, {55, 1918},  {65, 1924}, {91, 502},   {117, 1919}, {231, 83574},
                                         {0, 1272},  {1, 1272},   {232, 1272}};
    for (const auto& row : table)
        EXPECT_EQ(CommCliGetErrorText(row.first), row.second) << row.first;
}

TEST_F(CommTest, PostedLinesResolvePlayerIds) {
    UiMsgRecorder recorder({{UI_MSG_CHAT_POST, 1}});
    std::u16string resolved;
    RecordPostedText(recorder, &resolved);
    // The parameter carries the player id 4. Posting must swap it for a coded parameter holding
    // that player's name, text 99 from the procs table.
    CommCliPostMessage(COMM_TYPE_SYSTEM, TextEncodeIdParams(500, {{TEXT_PARAM_RESOLVE_1, 4}}));
    ASSERT_EQ(recorder.Count(UI_MSG_CHAT_POST), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_CHAT_POST)[0].words[0], COMM_TYPE_SYSTEM);
    EXPECT_EQ(resolved, std::u16string(TextEncodeIdParams(500, {{TEXT_PARAM_CODED_1, TextEncodeId(99)}})));
    // COMM_TYPES is one past the last valid type. The death test runs the call in a child process,
    // so this recorder hears nothing of it.
    EXPECT_DEATH(CommCliPostMessage(COMM_TYPES, TextEncodeId(1)), "commType < COMM_TYPES");
}

// Without a test table the names are the character client's display names.
TEST_F(CommTest, PostedLinesNameThePlayersTheCharacterClientKnows) {
    // This has to follow SetUp, which installed the test table.
    CommCliSetProcs(nullptr);
    CharCliPlayerSetName(4, u"Orla");
    UiMsgRecorder recorder({{UI_MSG_CHAT_POST, 1}});
    std::u16string resolved;
    RecordPostedText(recorder, &resolved);
    CommCliPostMessage(COMM_TYPE_SYSTEM, TextEncodeIdParams(500, {{TEXT_PARAM_RESOLVE_1, 4}}));
    // The expected name is itself a coded text, 2729 around the literal "Orla", nested in text
    // 500. The local string keeps the name alive while the outer text is encoded.
    const std::u16string name = TextEncodeIdParams(2729, {TextParam(TEXT_PARAM_LITERAL_1, u"Orla")});
    EXPECT_EQ(resolved, std::u16string(TextEncodeIdParams(500, {TextParam(TEXT_PARAM_CODED_1, name.c_str())})));
}
