// The chat edit: the sent-line history and its browsing, the whisper partners (only while active,
// the least recently used giving way), the fragments, and the name set from the partners, online
// friends, online guild members and the own party's players (their names without a guild part),
// never the player's own name, nor one with a control unit, rebuilt on the friend lists' posted
// records.
#include "Support/CodedText.h"
#include "Support/MissionTestKit.h"

#include "Chat/Chat.h"
#include "Char/Cli/CharCli.h"
#include "Party/Cli/PartyCli.h"
#include "Engine/Event/Event.h"
#include "Friend/FriendCli.h"
#include "Guild/Cli/GuildCli.h"

#include <string>
#include <vector>

using namespace missiontest;

namespace {

class ChatEditTest : public MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        GuildCliSetProcsForTest(&s_guildProcs);
        m_rec = std::make_unique<uimsg::UiMsgRecorder>(std::initializer_list<std::pair<u32, u32>>{{CHAT_MSG_NAME_SET, 0}});
        m_rec->onBroadcast = [this](u32, void* p1) {
            const ChatNameSetMsg* m = (const ChatNameSetMsg*)p1;
            m_sets.push_back(Names(std::u16string(m->set, m->units)));
        };
        ChatStart();
    }
    void TearDown() override {
        ChatEditDeactivate();
        ChatStop();
        FriendCliClear();
        PartyCliReset();
        GuildCliPrepareReconnect();
        m_rec.reset();
        GuildCliSetProcsForTest(nullptr);
        MissionTest::TearDown();
    }

    // The packed set as "name,name,..." (each entry text 8 with its literal).
    static std::string Names(const std::u16string& set) {
        std::string out;
        for (const char16_t* p = set.c_str(); p < set.c_str() + set.size(); p += std::char_traits<char16_t>::length(p) + 1) {
            const std::string shown = codedtext::Show(p);
            EXPECT_EQ(shown.rfind("#8(7:'", 0), 0u) << shown;
            out += (out.empty() ? "" : ",") + shown.substr(6, shown.size() - 8);
        }
        return out;
    }
    static std::string NameSet() {
        TArray<char16_t> set;
        ChatEditGetNameSet(&set);
        return Names(std::u16string(set.Ptr() ? set.Ptr() : u"", set.Count()));
    }
    static std::string Narrow(const char16_t* text) {
        return text ? std::string(text, text + std::char_traits<char16_t>::length(text)) : "null";
    }

    static inline const GuildCliProcs s_guildProcs = {[] { return Rec().conn; }, [] {}};
    std::unique_ptr<uimsg::UiMsgRecorder> m_rec;
    std::vector<std::string>              m_sets;
};

// ---- History ---------------------------------------------------------------------------------------------
TEST_F(ChatEditTest, OlderWalksBackToTheOldestAndStaysThereAndNewerWalksForward) {
    EXPECT_EQ(ChatEditHistoryOlder(), nullptr);
    for (const char16_t* line : {u"one", u"two", u"three"})
        ChatEditAddHistory(line);
    std::vector<std::string> seen;
    for (int n = 0; n < 4; ++n)
        seen.push_back(Narrow(ChatEditHistoryOlder()));
    EXPECT_EQ(seen, (std::vector<std::string>{"three", "two", "one", "one"}));
    seen.clear();
    for (int n = 0; n < 4; ++n)
        seen.push_back(Narrow(ChatEditHistoryNewer()));
    EXPECT_EQ(seen, (std::vector<std::string>{"two", "three", "null", "null"}));
    EXPECT_EQ(Narrow(ChatEditHistoryOlder()), "three");
    ChatEditHistoryReset();
    EXPECT_EQ(ChatEditHistoryNewer(), nullptr);  // starts after the newest
    EXPECT_EQ(Narrow(ChatEditHistoryOlder()), "three");
}

TEST_F(ChatEditTest, ARecalledLineSentUnchangedIsNotAddedTwiceAndThe51stDropsTheFirst) {
    ChatEditAddHistory(u"one");
    ChatEditAddHistory(u"two");
    EXPECT_EQ(Narrow(ChatEditHistoryOlder()), "two");
    EXPECT_EQ(Narrow(ChatEditHistoryOlder()), "one");
    ChatEditAddHistory(u"one");  // sent as recalled
    ChatEditHistoryReset();
    EXPECT_EQ(Narrow(ChatEditHistoryOlder()), "two");
    ChatEditHistoryReset();
    ChatEditAddHistory(u"two");  // not browsing: added again
    EXPECT_EQ(Narrow(ChatEditHistoryOlder()), "two");
    EXPECT_EQ(Narrow(ChatEditHistoryOlder()), "two");
    ChatEditHistoryReset();

    ChatEditReset();
    for (u32 n = 1; n <= CHAT_EDIT_HISTORY + 1; ++n)
        ChatEditAddHistory((u"line " + std::u16string(1, (char16_t)(u'A' + n % 26)) + (char16_t)(u'0' + n / 26)).c_str());
    std::string oldest;
    for (u32 n = 0; n < CHAT_EDIT_HISTORY + 2; ++n)
        oldest = Narrow(ChatEditHistoryOlder());
    EXPECT_EQ(oldest, "line C0");  // line 2
}

// ---- Whisper partners --------------------------------------------------------------------------------------
TEST_F(ChatEditTest, PartnersChangeOnlyWhileActiveAndTheNinthReplacesTheLeastRecentlyUsed) {
    ChatEditAddWhisperName(u"Inactive");
    EXPECT_EQ(ChatEditGetLastWhisperName(), nullptr);
    ChatEditActivate();
    for (const char16_t* name : {u"P1", u"P2", u"P3", u"P4", u"P5", u"P6", u"P7", u"P8"})
        ChatEditAddWhisperName(name);
    ChatEditAddWhisperName(u"P1");  // now the most recent: P2 is the least recently used
    EXPECT_EQ(Narrow(ChatEditGetLastWhisperName()), "P1");
    ChatEditAddWhisperName(u"P9");
    EXPECT_EQ(NameSet(), "P3,P4,P5,P6,P7,P8,P1,P9");
    EXPECT_EQ(Narrow(ChatEditGetLastWhisperName()), "P9");
    ChatEditDeactivate();
    ChatEditAddWhisperName(u"P10");
    EXPECT_EQ(Narrow(ChatEditGetLastWhisperName()), "P9");
    // Names compare over their first 20 units.
    ChatEditActivate();
    ChatEditAddWhisperName(u"A name of exactly nineteen");
    ChatEditAddWhisperName(u"A name of exactly nineteen units");
    EXPECT_EQ(NameSet(), "P4,P5,P6,P7,P8,P1,P9,A name of exactly nineteen");
}

// ---- Fragments ---------------------------------------------------------------------------------------------
TEST_F(ChatEditTest, FragmentsKeepTheirTextAndFocus) {
    TArray<char16_t> text;
    u32 focus = 7;
    ChatEditGetMessageFragment(&text, &focus);
    EXPECT_EQ(text.Count(), 1u);
    EXPECT_EQ(focus, 0u);
    ChatEditSetMessageFragment(u"half a line", 1);
    ChatEditSetWhisperFragment(u"Ald", 0);
    ChatEditGetMessageFragment(&text, &focus);
    EXPECT_EQ(std::u16string(text.Ptr()), u"half a line");
    EXPECT_EQ(focus, 1u);
    ChatEditGetWhisperFragment(&text, &focus);
    EXPECT_EQ(std::u16string(text.Ptr()), u"Ald");
    EXPECT_EQ(focus, 0u);
    ChatStop();
    ChatStart();
    ChatEditGetMessageFragment(&text, &focus);
    EXPECT_EQ(std::u16string(text.Ptr()), u"");
}

// ---- Name set -----------------------------------------------------------------------------------------------
TEST_F(ChatEditTest, TheNameSetHoldsOnlineFriendsAndMembersButNotTheOwnName) {
    MissionCliSetCharName(u"Myself");
    ASSERT_EQ(1u, Recv(Wire(0x119)));  // the guild client copies the player's name
    FriendCliAdd(u"Friend Char", u"FriendA", FRIEND_CATEGORY_LOCAL_A);
    FriendCliAdd(u"Myself", u"Me", FRIEND_CATEGORY_LOCAL_B);
    const auto member = [](const std::u16string& name, const std::u16string& charName, u32 status) {
        return Wire(0x127).Str(name).Str(charName).Str(u"").Str(u"").U32(0).U32(0).U32(0).U32(status).U8(1);
    };
    ASSERT_EQ(1u, Recv(member(u"Online", u"Online Char", 2)));
    ASSERT_EQ(1u, Recv(member(u"Offline", u"", 0)));
    ASSERT_EQ(1u, Recv(member(u"Me", u"Myself", 1)));
    // The own party's player 7, named with a guild part the name set leaves out, and player 8,
    // who is not active and so is not offered.
    CharCliCharInfo info{};
    CharCliPlayerSet(7, 33, &info, u"Mate [TAG] (Guild)");
    CharCliPlayerSet(8, 34, &info, u"Idle Mate");
    ASSERT_EQ(1u, Recv(Wire(0x1d2).U16(5)));
    ASSERT_EQ(1u, Recv(Wire(0x1cb).U16(5).U16(7).U8(1)));
    ASSERT_EQ(1u, Recv(Wire(0x1cb).U16(5).U16(8).U8(0)));
    ASSERT_EQ(1u, Recv(Wire(0x1d3).U16(5)));
    ASSERT_EQ(1u, Recv(Wire(0x1b2).U16(5).U8(0)));
    EXPECT_TRUE(m_sets.empty());  // inactive: nothing built
    ChatEditActivate();
    ChatEditAddWhisperName(u"Myself");
    ChatEditAddWhisperName(u"Whisperer");
    EXPECT_EQ(NameSet(), "Whisperer,Mate,Friend Char,Online Char");
    EXPECT_EQ(m_sets.back(), NameSet());
    const size_t broadcasts = m_sets.size();
    ChatEditRebuildNameSet();  // unchanged: no broadcast
    EXPECT_EQ(m_sets.size(), broadcasts);

    // The friend lists' posted records rebuild it.
    FriendCliAdd(u"Second", u"FriendB", FRIEND_CATEGORY_LOCAL_A);
    EXPECT_EQ(m_sets.size(), broadcasts);
    const u32 anything = 0;
    EventPost(m_context, 0, FRIEND_POST_STATUS, &anything, sizeof(anything));
    EventContextPump(m_context, m_now += 16);
    EXPECT_EQ(m_sets.back(), "Whisperer,Mate,Friend Char,Second,Online Char");
    // After the chat stops no handler is left.
    ChatStop();
    FriendCliAdd(u"Third", u"FriendC", FRIEND_CATEGORY_LOCAL_A);
    const size_t after = m_sets.size();
    EventPost(m_context, 0, FRIEND_POST_RESULT, &anything, sizeof(anything));
    EventContextPump(m_context, m_now += 16);
    EXPECT_EQ(m_sets.size(), after);
}

// The friend lists may take the posted records in after the chat (the game screen made again while
// the chat goes on): the name set is still rebuilt from the lists as the record left them.
TEST_F(ChatEditTest, TheNameSetFollowsAFriendRecordWhateverOrderTheHandlersJoined) {
    FriendCliStart();  // its handler joins after the chat edit's
    ChatEditActivate();
    struct {
        u32      error = 0, operation = 1;
        u8       identifier[16] = {5};
        char16_t characterName[FRIEND_NAME_CHARS] = u"Pal Char";
        char16_t friendName[FRIEND_NAME_CHARS] = u"Pal";
    } result;
    static_assert(sizeof(result) == 104);
    EventPost(m_context, 0, FRIEND_POST_RESULT, &result, sizeof(result));
    EventContextPump(m_context, m_now += 16);
    ASSERT_NE(FriendCliFindByFriendName(u"Pal"), nullptr);
    EXPECT_EQ(NameSet(), "Pal Char");
    FriendCliStop();
}

// A name cannot become literal text with a unit below 10: one named so is left out of the set with
// an Error line, the others stay.
TEST_F(ChatEditTest, NamesWithControlUnitsAreLeftOutOfTheNameSet) {
    FriendCliAdd(u"Tab\tChar", u"Tabbed", FRIEND_CATEGORY_LOCAL_A);
    FriendCliAdd(u"Online Char", u"Online", FRIEND_CATEGORY_LOCAL_A);
    ChatEditActivate();
    ChatEditAddWhisperName(u"Whis\x01perer");
    EXPECT_EQ(NameSet(), "Online Char");
    const std::vector<std::string> errors = ErrorLines();
    EXPECT_FALSE(errors.empty());
    for (const std::string& line : errors)
        EXPECT_NE(line.find("left out of the name set"), std::string::npos) << line;
}

}  // namespace
