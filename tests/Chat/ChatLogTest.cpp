// The chat log: the 512-line ring, the dump files (names, contents read back by iconv, the full
// folder), the authentication server's records (whispers through the filter and the whisper
// limit, the new-correspondent sound, held whispers, result codes, hostile records) and the
// name token.
#include "Support/CodedText.h"
#include "Support/MissionTestKit.h"

#include "Chat/Chat.h"
#include "Comm/Comm.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/CharCli.h"
#include "Friend/FriendCli.h"
#include "Party/Cli/PartyCli.h"
#include "Engine/Text/Text.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace missiontest;
using uimsg::UiMsgRecorder;
namespace fs = std::filesystem;

namespace {

struct ChatCalls {
    std::vector<u32> sounds;
    u32              logins = 0;
    u32              pending = 0;
    std::map<u32, u32> flags;
    u32              level = 0;
};
ChatCalls& Calls() {
    static ChatCalls s_calls;
    return s_calls;
}

// Decodes the way the text files would for the test's lines: each coded line shown in the text
// form of Support/CodedText.h, text 2 twice as a line break.
void FakeDecode(const char16_t* coded, void (*done)(void*, const char16_t*), void* param) {
    std::string shown = codedtext::Show(coded);
    for (size_t at; (at = shown.find(" + #2 + #2")) != std::string::npos;)
        shown.replace(at, 10, "\n");
    for (size_t at; (at = shown.find("\n + ")) != std::string::npos;)
        shown.replace(at, 4, "\n");
    const std::u16string text(shown.begin(), shown.end());
    done(param, text.c_str());
}

class ChatTest : public MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        fs::create_directories(UserFolder());
        Calls() = ChatCalls();
        static const ChatProcs s_procs = {
            [](u32 fileId) { Calls().sounds.push_back(fileId); },
            FakeDecode,
            [] { return ++Calls().logins; },
            [](const u8 id[16]) -> const char16_t* {
                return id[0] == 7 ? u"Character Seven" : id[0] == 9 ? u"Seven\x01" u"Nine" : nullptr;
            },
            [] { return Calls().pending; },
        };
        ChatSetProcsForTest(&s_procs);
        static const ChatPrefProcs s_pref = {
            [](u32 pref) { return Calls().flags[pref]; },
            [] { return Calls().level; },
        };
        ChatSetPrefProcs(&s_pref);
        ChatFilterResetForTest();
        m_rec = std::make_unique<UiMsgRecorder>(std::initializer_list<std::pair<u32, u32>>{
            {UI_MSG_CHAT_POST, 1}, {CHAT_MSG_SERVICE_NOTICE, 3}});
        m_rec->onBroadcast = [this](u32 msgId, void* p1) {
            if (msgId == UI_MSG_CHAT_POST)
                m_lines.push_back(std::to_string(*(const u32*)p1) + " " +
                                  codedtext::Show(*(const char16_t* const*)((const u8*)p1 + 8)));
        };
        ChatStart();
    }
    void TearDown() override {
        ChatStop();
        FriendCliClear();
        PartyCliReset();
        m_rec.reset();
        ChatSetPrefProcs(nullptr);
        ChatSetProcsForTest(nullptr);
        ChatFilterResetForTest();
        MissionTest::TearDown();
    }

    fs::path UserFolder() const { return m_dir / "Vyrelm"; }
    fs::path DumpFolder() const { return UserFolder() / "ChatDumps"; }

    // The posted chat lines since the last call: "type text".
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        out.swap(m_lines);
        return out;
    }

    static void Whisper(const std::u16string& sender, const std::u16string& text) {
        std::vector<u8> record(4 + 40);
        std::memcpy(record.data() + 4, sender.data(), std::min<size_t>(sender.size(), 20) * 2);
        for (char16_t c : text) {
            record.push_back((u8)c);
            record.push_back((u8)(c >> 8));
        }
        record.push_back(0);
        record.push_back(0);
        ChatOnPostForTest(CHAT_POST_WHISPER, record.data(), (u32)record.size());
    }

    static std::string Line(u32 n) { return "#100(7:'line " + std::to_string(n) + "')"; }
    static void AddLine(u32 n, u32 type = 0) {
        const std::u16string text = u"line " + std::u16string(Widen(std::to_string(n)));
        ChatLogAdd(TextEncodeIdParams(100, {{TEXT_PARAM_LITERAL_1, text.c_str()}}), type);
    }
    static std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

    static std::vector<std::string> Logged() {
        std::vector<std::string> out;
        u32 index = 0, type = 0;
        u64 time = 0;
        while (const char16_t* text = ChatLogGetNext(&index, &type, &time))
            out.push_back(codedtext::Show(text));
        EXPECT_EQ(type, COMM_TYPES);
        EXPECT_EQ(time, 0u);
        return out;
    }

    std::unique_ptr<UiMsgRecorder> m_rec;
    std::vector<std::string>       m_lines;
};

// ---- The ring --------------------------------------------------------------------------------------------
TEST_F(ChatTest, TheLogKeepsTheLast512LinesOldestFirstAndNeverType7) {
    AddLine(0, CHAT_COMM_TYPE_NOT_LOGGED);
    EXPECT_TRUE(Logged().empty());
    for (u32 n = 1; n <= 513; ++n)
        AddLine(n, n % COMM_TYPES == CHAT_COMM_TYPE_NOT_LOGGED ? 0 : n % COMM_TYPES);
    const std::vector<std::string> lines = Logged();
    ASSERT_EQ(lines.size(), 512u);
    EXPECT_EQ(lines.front(), Line(2));
    EXPECT_EQ(lines.back(), Line(513));

    u32 index = 0, type = 0;
    u64 time = 0;
    ASSERT_NE(ChatLogGetNext(&index, &type, &time), nullptr);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(time, TimeGetFileTime());

    ChatStop();
    EXPECT_EQ(ChatLogAdd(TextEncodeId(5), 0), 0u);
    index = 0;
    EXPECT_EQ(ChatLogGetNext(&index, &type, &time), nullptr);
    EXPECT_EQ(type, COMM_TYPES);
    ChatLogHoldWhispers();  // without a log: nothing
    Whisper(u"Nobody", u"hello");
    ChatStart();
    EXPECT_TRUE(Logged().empty());
    EXPECT_TRUE(Lines().empty());
}

TEST_F(ChatTest, ClearingAllEmptiesTheLinesAndTheSentHistoryAndKeepsTheRest) {
    for (u32 n = 1; n <= 515; ++n)  // the ring wrapped: the next line goes to slot 3
        AddLine(n);
    ChatEditAddHistory(u"first");
    ChatEditAddHistory(u"second");
    EXPECT_EQ(std::u16string(ChatEditHistoryOlder()), u"second");  // browsing
    ChatEditActivate();
    ChatEditAddWhisperName(u"Alder");
    ChatEditSetMessageFragment(u"half typed", 1);
    Whisper(u"Birch", u"held back");  // the log holds whispers until the game view is ready

    ChatClearAll();
    // The whisper was sent to the account that left: the next one does not see it.
    ChatLogSetDeliver(1);
    EXPECT_TRUE(Lines().empty());
    ChatLogHoldWhispers();
    Whisper(u"Cedar", u"for the next account");
    EXPECT_TRUE(Logged().empty());
    EXPECT_EQ(ChatEditHistoryOlder(), nullptr) << "no history left to browse";
    ChatEditHistoryReset();
    ChatEditAddHistory(u"third");
    EXPECT_EQ(std::u16string(ChatEditHistoryOlder()), u"third");
    EXPECT_EQ(ChatEditHistoryOlder(), ChatEditHistoryOlder()) << "the only line is the oldest";
    AddLine(600);
    AddLine(601);
    EXPECT_EQ(Logged(), (std::vector<std::string>{Line(600), Line(601)}));
    // The partners and the unsent text are no history.
    EXPECT_EQ(std::u16string(ChatEditGetLastWhisperName()), u"Alder");
    TArray<char16_t> fragment;
    u32              hadFocus = 0;
    ChatEditGetMessageFragment(&fragment, &hadFocus);
    EXPECT_EQ(std::u16string(fragment.Ptr()), u"half typed");
    EXPECT_TRUE(Lines().empty());
    ChatLogSetDeliver(1);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"14 #1645(7:'Cedar',8:'for the next account')"}));
    ChatEditDeactivate();

    ChatStop();  // without a log only the history goes
    ChatEditAddHistory(u"fourth");
    ChatClearAll();
    EXPECT_EQ(ChatEditHistoryOlder(), nullptr);
    ChatStart();
}

TEST_F(ChatTest, ChannelPreferencesHideTheirCommTypes) {
    const u32 table[][2] = {{0, 4}, {1, 9}, {3, 8}, {6, 6}, {9, 7}, {11, 9}, {12, 10}, {2, 108}, {10, 108}, {14, 108}};
    for (const auto& row : table) {
        EXPECT_EQ(ChatLogGetChannelPref(row[0]), row[1]) << row[0];
        EXPECT_EQ(ChatLogIsChannelHidden(row[0]), 0u);
    }
    Calls().flags[9] = 1;
    Calls().flags[108] = 1;  // no comm type reads it
    EXPECT_EQ(ChatLogIsChannelHidden(1), 1u);
    EXPECT_EQ(ChatLogIsChannelHidden(11), 1u);
    EXPECT_EQ(ChatLogIsChannelHidden(2), 0u);
}

// ---- Dumps ------------------------------------------------------------------------------------------------
TEST_F(ChatTest, DumpsTakeTheNextNumberAfterTheHighestAndWrapToTheLowestFree) {
    struct Row {
        std::vector<const char*> present;
        const char*              expected;
    };
    const Row rows[] = {
        {{}, "vy001.txt"},
        {{"vy004.txt", "vy010.txt"}, "vy011.txt"},
        {{"vy999.txt"}, "vy001.txt"},
        {{"vy001.txt", "vy002.txt", "vy999.txt"}, "vy003.txt"},
        {{"vy000.txt", "notes.txt", "vy12.txt", "vyabc.txt"}, "vy001.txt"},
        {{"VY020.TXT"}, "vy021.txt"},
    };
    AddLine(1);
    for (const Row& row : rows) {
        fs::remove_all(DumpFolder());
        if (!row.present.empty())
            fs::create_directories(DumpFolder());
        for (const char* name : row.present)
            Touch(DumpFolder() / name);
        Lines();
        ChatLogDump();
        EXPECT_TRUE(fs::exists(DumpFolder() / row.expected)) << row.expected;
        const std::string path = (DumpFolder() / row.expected).string();
        EXPECT_EQ(Lines(), std::vector<std::string>{"10 #37650(7:'" + path + "')"});
        EXPECT_EQ(std::distance(fs::directory_iterator(DumpFolder()), fs::directory_iterator()),
                  (long)row.present.size() + 1);  // no temporary file left
    }
}

TEST_F(ChatTest, TheDumpIsUtf16WithCrLfAndOneNulAndLeavesHiddenChannelsOut) {
    AddLine(1, 0);
    AddLine(2, 1);  // hidden below
    AddLine(3, 10);
    Calls().flags[9] = 1;
    ChatLogDump();
    const fs::path file = DumpFolder() / "vy001.txt";
    ASSERT_TRUE(fs::exists(file));
    // iconv reads the file independently.
    const std::string command = "iconv -f UTF-16LE -t UTF-8 '" + file.string() + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string decoded;
    char buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        decoded.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(decoded, Line(1) + "\r\n" + Line(3) + "\r\n" + std::string(1, '\0'));
    // Nothing to dump: no file, no line.
    ChatStop();
    ChatStart();
    Lines();
    ChatLogDump();
    EXPECT_FALSE(fs::exists(DumpFolder() / "vy002.txt"));
    EXPECT_TRUE(Lines().empty());
}

// The dump holds the player's whispers: the file is the user's alone whatever the mask of new
// files lets others read, as the folder may be readable by them.
TEST_F(ChatTest, TheDumpIsTheUsersAlone) {
    AddLine(1);
    const mode_t mask = umask(022);
    ChatLogDump();
    umask(mask);
    const fs::path file = DumpFolder() / "vy001.txt";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// The posted path is literal text, which holds no unit below 10: a data folder named with one (a
// legal file name) is shown with U+FFFD in its place.
TEST_F(ChatTest, ADumpFolderNamedWithAControlUnitIsShownWithAReplacementCharacter) {
    const fs::path data = m_dir / "tab\tand\x01";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    AddLine(1);
    Lines();
    ChatLogDump();
    const fs::path file = data / "Vyrelm" / "ChatDumps" / "vy001.txt";
    EXPECT_TRUE(fs::exists(file));
    std::string shown = file.string();
    for (char& c : shown)
        if (c > 0 && c < 10)
            c = (char)(u8)0xFD;  // the low byte of U+FFFD, as Show writes a literal's units
    EXPECT_EQ(Lines(), std::vector<std::string>{"10 #37650(7:'" + shown + "')"});
}

// A data folder whose name holds a character outside the basic plane (its four-byte UTF-8) gets
// the dump, and the posted path shows the character.
TEST_F(ChatTest, ADumpFolderNamedWithACharacterOutsideTheBasicPlaneGetsTheDump) {
    const fs::path data = m_dir / "smile\xf0\x9f\x98\x80";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    AddLine(1);
    Lines();
    ChatLogDump();
    const fs::path file = data / "Vyrelm" / "ChatDumps" / "vy001.txt";
    EXPECT_TRUE(fs::exists(file));
    std::string shown = file.string();
    const size_t at = shown.find("\xf0\x9f\x98\x80");
    shown.replace(at, 4, std::string("\x3d\x00", 2));  // the low bytes of its pair D83D DE00, as Show writes units
    EXPECT_EQ(Lines(), std::vector<std::string>{"10 #37650(7:'" + shown + "')"});
}

TEST_F(ChatTest, AFullDumpFolderPostsTheFolderAndAnUnwritableOneNothing) {
    fs::create_directories(DumpFolder());
    for (u32 n = 1; n <= 999; ++n) {
        char name[16];
        std::snprintf(name, sizeof(name), "vy%03u.txt", n);
        Touch(DumpFolder() / name);
    }
    AddLine(1);
    Lines();
    ChatLogDump();
    EXPECT_EQ(Lines(), std::vector<std::string>{"10 #37651(7:'" + DumpFolder().string() + "')"});

    // A file where the folder should be: the folder cannot be made.
    fs::remove_all(DumpFolder());
    Touch(DumpFolder());
    ChatLogDump();
    EXPECT_TRUE(Lines().empty());
    // A folder the program may not write into (unless it runs with every right).
    fs::remove(DumpFolder());
    fs::create_directories(DumpFolder());
    fs::permissions(DumpFolder(), fs::perms::owner_read | fs::perms::owner_exec);
    if (access(DumpFolder().c_str(), W_OK) != 0) {
        ChatLogDump();
        EXPECT_TRUE(Lines().empty());
        EXPECT_TRUE(fs::is_empty(DumpFolder()));
    }
    fs::permissions(DumpFolder(), fs::perms::owner_all);
}

// ---- Whispers ------------------------------------------------------------------------------------------------
TEST_F(ChatTest, WhispersSoundOncePerCorrespondentWithinThreeMinutes) {
    ChatLogSetDeliver(1);
    Whisper(u"Alder", u"one");
    Whisper(u"Alder", u"two");
    Whisper(u"Birch", u"three");
    EXPECT_EQ(Calls().sounds, (std::vector<u32>{CHAT_SOUND_NEW_CORRESPONDENT, CHAT_SOUND_NEW_CORRESPONDENT}));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"14 #1645(7:'Alder',8:'one')", "14 #1645(7:'Alder',8:'two')",
                                                 "14 #1645(7:'Birch',8:'three')"}));
    // Alder's last whisper keeps it for three minutes from then.
    TimeContextAdvance(CHAT_RECENT_SENDER_MS - 1);
    Whisper(u"Alder", u"four");
    EXPECT_EQ(Calls().sounds.size(), 2u);
    TimeContextAdvance(2);  // Birch's time is up, Alder's not
    Whisper(u"Birch", u"five");
    Whisper(u"Alder", u"six");
    EXPECT_EQ(Calls().sounds.size(), 3u);
}

// A server may send whispers from many correspondents within three minutes: each finds its
// sender among the recent ones through their index, not by a walk of every one of them (one
// recent sender looked at for each whisper of a known one).
TEST_F(ChatTest, ManyCorrespondentsAreFoundAmongTheRecentSendersInAMoment) {
    constexpr u32 SENDERS = 20000;
    ChatLogSetDeliver(1);
    const u64 before = ChatRecentSenderStepsForTest();
    for (u32 round = 0; round < 2; ++round) {
        for (u32 n = 0; n < SENDERS; ++n)
            Whisper(u"Sender " + Widen(std::to_string(n)), u"hi");
        m_lines.clear();
    }
    EXPECT_LT(ChatRecentSenderStepsForTest() - before, 2u * SENDERS);
    EXPECT_EQ(Calls().sounds.size(), SENDERS);  // each new once
    // The last use keeps the order: the oldest goes first once its three minutes are up.
    TimeContextAdvance(CHAT_RECENT_SENDER_MS);
    Whisper(u"Sender 5", u"again");
    EXPECT_EQ(Calls().sounds.size(), SENDERS + 1);
    Whisper(u"Sender 5", u"again");
    EXPECT_EQ(Calls().sounds.size(), SENDERS + 1);
}

TEST_F(ChatTest, HeldWhispersArriveInOrderOnceDelivered) {
    Whisper(u"Alder", u"one");
    Whisper(u"Birch", u"two");
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(Calls().sounds.empty());
    ChatLogSetDeliver(1);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"14 #1645(7:'Alder',8:'one')", "14 #1645(7:'Birch',8:'two')"}));
    ChatLogHoldWhispers();
    Whisper(u"Cedar", u"three");
    EXPECT_TRUE(Lines().empty());
    ChatLogSetDeliver(1);
    EXPECT_EQ(Lines().size(), 1u);
}

// The chat line of a delivered whisper reaches the interface, which may hold the whispers again
// (it resets) or leave the game screen (the chat stops) before the rest are shown: the rest wait
// for the next delivery, or go with the log.
TEST_F(ChatTest, HeldWhispersStopBeingDeliveredWhenALineHoldsThemOrStopsTheChat) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "hold");
        for (const char16_t* text : {u"one", u"two", u"three"})
            Whisper(u"Alder", text);
        m_rec->onBroadcast = [this, stop](u32 msgId, void* p1) {
            if (msgId != UI_MSG_CHAT_POST)
                return;
            m_lines.push_back(codedtext::Show(*(const char16_t* const*)((const u8*)p1 + 8)));
            if (stop)
                ChatStop();
            else
                ChatLogHoldWhispers();
        };
        ChatLogSetDeliver(1);
        EXPECT_EQ(Lines(), (std::vector<std::string>{"#1645(7:'Alder',8:'one')"}));
        m_rec->onBroadcast = [this](u32 msgId, void* p1) {
            if (msgId == UI_MSG_CHAT_POST)
                m_lines.push_back(codedtext::Show(*(const char16_t* const*)((const u8*)p1 + 8)));
        };
        if (stop) {
            ChatStart();
            Whisper(u"Birch", u"four");
        }
        ChatLogSetDeliver(1);
        const std::vector<std::string> rest =
            stop ? std::vector<std::string>{"#1645(7:'Birch',8:'four')"}
                 : std::vector<std::string>{"#1645(7:'Alder',8:'two')", "#1645(7:'Alder',8:'three')"};
        EXPECT_EQ(Lines(), rest);
        ChatLogHoldWhispers();
    }
}

// A server may whisper for as long as the chat window is not ready (the character select): the
// last 512 whispers wait, the oldest giving way with one Error line, and the next hold keeps 512
// again with its own line.
TEST_F(ChatTest, AtMostTheLast512WhispersAreHeld) {
    const size_t errors = ErrorLines().size();
    for (u32 n = 0; n < CHAT_HELD_WHISPERS + 100; ++n)
        Whisper(u"Alder", u"w" + Widen(std::to_string(n)));
    EXPECT_EQ(ErrorLines().size(), errors + 1);
    ChatLogSetDeliver(1);
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), CHAT_HELD_WHISPERS);
    EXPECT_EQ(lines.front(), "14 #1645(7:'Alder',8:'w100')");
    EXPECT_EQ(lines.back(), "14 #1645(7:'Alder',8:'w611')");
    ChatLogHoldWhispers();
    for (u32 n = 0; n < CHAT_HELD_WHISPERS + 1; ++n)
        Whisper(u"Birch", u"v" + Widen(std::to_string(n)));
    EXPECT_EQ(ErrorLines().size(), errors + 2);
    ChatLogSetDeliver(1);
    lines = Lines();
    ASSERT_EQ(lines.size(), CHAT_HELD_WHISPERS);
    EXPECT_EQ(lines.front(), "14 #1645(7:'Birch',8:'v1')");
}

TEST_F(ChatTest, TheWhisperLimitLetsOnlyFriendsOfCategories1And3Through) {
    ChatLogSetDeliver(1);
    Calls().flags[CHAT_PREF_WHISPER_LIMIT] = 1;
    FriendCliAdd(u"Local A", u"LocalA", FRIEND_CATEGORY_LOCAL_A);
    FriendCliAdd(u"Local B", u"LocalB", FRIEND_CATEGORY_LOCAL_B);
    // Player 7 is in the own party; player 9 is known but in no party.
    CharCliCharInfo info{};
    CharCliPlayerSet(7, 33, &info, u"Party Mate");
    CharCliPlayerSet(9, 34, &info, u"Passer By");
    ASSERT_EQ(1u, Recv(Wire(0x1d2).U16(5)));
    ASSERT_EQ(1u, Recv(Wire(0x1cb).U16(5).U16(7).U8(1)));
    ASSERT_EQ(1u, Recv(Wire(0x1d3).U16(5)));
    ASSERT_EQ(1u, Recv(Wire(0x1b2).U16(5).U8(0)));
    Lines();
    Whisper(u"Stranger", u"one");
    Whisper(u"Local A", u"two");
    Whisper(u"Local B", u"three");  // category 4 only while trading with them
    Whisper(u"Party Mate", u"four");
    Whisper(u"Passer By", u"five");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"14 #1645(7:'Local A',8:'two')", "14 #1645(7:'Party Mate',8:'four')"}));
    // The same character in a second entry, on a list that lets it through: the first entry found
    // by the name does not decide alone.
    FriendCliAdd(u"Local B", u"Alias", FRIEND_CATEGORY_LOCAL_A);
    Whisper(u"Local B", u"six");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"14 #1645(7:'Local B',8:'six')"}));
    Calls().flags[CHAT_PREF_WHISPER_LIMIT] = 0;
    Whisper(u"Stranger", u"four");
    EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(ChatTest, FilteredWhispersKeepTheSenderAndSuppressedOnesAreDropped) {
    std::ofstream(UserFolder() / "ChatFilter.ini", std::ios::binary)
        << std::string("\xFF\xFE", 2) << [] {
               const std::string text = "[ChatFilter]\r\nzorp=Censor\r\nblat=Suppress\r\n";
               std::string units;
               for (char c : text)
                   units += std::string{c, '\0'};
               return units;
           }();
    ChatLogSetDeliver(1);
    Whisper(u"Zorpman", u"hi zorp");
    Whisper(u"Alder", u"BLAT here");
    Whisper(u"Blatter", u"hello");  // a suppressed sender name: dropped too
    EXPECT_EQ(Lines(), (std::vector<std::string>{"14 #1645(7:'Zorpman',8:'hi ----')"}));
}

TEST_F(ChatTest, WhisperSendersAndResultNamesBecomeWhisperPartners) {
    ChatEditActivate();
    ChatLogSetDeliver(1);
    Whisper(u"Alder", u"one");
    EXPECT_EQ(std::u16string(ChatEditGetLastWhisperName()), u"Alder");
    std::vector<u8> record(2056);
    for (u32 code : {2u, 118u, 21u}) {
        std::memcpy(record.data(), &code, 4);
        const std::u16string name = code == 2 ? u"Birch" : code == 118 ? u"Cedar" : u"Dogwood";
        std::memcpy(record.data() + 8, name.data(), name.size() * 2);
        ChatOnPostForTest(CHAT_POST_RESULT, record.data(), (u32)record.size());
        EXPECT_EQ(std::u16string(ChatEditGetLastWhisperName()), code == 21 ? u"Cedar" : name) << code;
    }
    ChatEditDeactivate();
}

// ---- Records of the authentication server ---------------------------------------------------------------
TEST_F(ChatTest, ResultRecordsPostTheirTextsAndCode123LogsInAgain) {
    const auto result = [](u32 code, u32 number, const std::u16string& name, const std::u16string& text, u32 bytes = 2056) {
        std::vector<u8> record(std::max<size_t>(bytes, 1032 + text.size() * 2));
        std::memcpy(record.data(), &code, 4);
        std::memcpy(record.data() + 4, &number, 4);
        std::memcpy(record.data() + 8, name.data(), name.size() * 2);
        std::memcpy(record.data() + 1032, text.data(), text.size() * 2);
        record.resize(bytes);
        ChatOnPostForTest(CHAT_POST_RESULT, record.data(), bytes);
    };
    result(21, 5, u"Alder", u"why");
    result(118, 0, u"Birch", u"");
    result(123, 0, u"", u"");
    result(231, 0, u"", u"");
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "10 #501(1:5,7:'Alder',8:'why')", "10 #1917(7:'Birch')", "10 #1646(1:0,7:'Birch',8:'')",
                           "10 #83574(1:0,7:'',8:'')"}));
    EXPECT_EQ(Calls().logins, 1u);
    // Hostile records: too short is dropped; a name without its end is cut at 19 units; a record
    // that stops inside the text reads only what it holds.
    result(21, 1, u"", u"", 7);
    EXPECT_TRUE(Lines().empty());
    result(21, 1, std::u16string(30, u'n'), u"", 1032);
    EXPECT_EQ(Lines(), std::vector<std::string>{"10 #501(1:1,7:'" + std::string(19, 'n') + "',8:'')"});
    result(21, 1, u"A", u"abcdef", 1032 + 6);
    EXPECT_EQ(Lines(), std::vector<std::string>{"10 #501(1:1,7:'A',8:'abc')"});
    result(21, 1, u"A", std::u16string(600, u't'), 2056);
    EXPECT_EQ(Lines(), std::vector<std::string>{"10 #501(1:1,7:'A',8:'" + std::string(512, 't') + "')"});

    const u32 on = 1, off = 0, many = 31, few = 2;
    ChatOnPostForTest(CHAT_POST_WHISPER_STATE, &off, 4);
    ChatOnPostForTest(CHAT_POST_WHISPER_STATE, &on, 4);
    ChatOnPostForTest(CHAT_POST_NOTICES, &few, 4);
    ChatOnPostForTest(CHAT_POST_NOTICES, &many, 4);
    u8 id[16] = {7};
    ChatOnPostForTest(CHAT_POST_CHARACTER, id, 16);
    id[0] = 8;
    ChatOnPostForTest(CHAT_POST_CHARACTER, id, 16);
    ChatOnPostForTest(CHAT_POST_CHARACTER, id, 15);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"13 #1925", "10 #1892(1:2)", "10 #1892(1:31)", "10 #1926",
                                                 "10 #1891(7:'Character Seven')"}));
    const u8 opDone[12] = {0, 0, 0, 0, 0, 0, 0, 0, 'o', 0, 'k', 0};
    ChatOnPostForTest(CHAT_POST_OPERATION, opDone, 12);
    const u32 opFailed[2] = {36, 0};
    ChatOnPostForTest(CHAT_POST_OPERATION, opFailed, 8);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"10 #1890(7:'ok')", "10 #499(7:'')"}));
    // Short whispers are dropped.
    ChatLogSetDeliver(1);
    const u8 shortWhisper[20] = {};
    ChatOnPostForTest(CHAT_POST_WHISPER, shortWhisper, sizeof(shortWhisper));
    EXPECT_TRUE(Lines().empty());
}

// Names and texts of the records become literal text of coded lines, which holds no unit below 10:
// a record with one is dropped with an Error line, and the next good one still arrives.
TEST_F(ChatTest, RecordsWithControlUnitsInTheirNamesOrTextsAreDropped) {
    ChatEditActivate();
    ChatLogSetDeliver(1);
    const auto result = [](u32 kind, const std::u16string& name, const std::u16string& text) {
        std::vector<u8> record(2056);
        std::memcpy(record.data() + 8, name.data(), name.size() * 2);
        std::memcpy(record.data() + (kind == CHAT_POST_RESULT ? 1032 : 8), text.data(), text.size() * 2);
        ChatOnPostForTest(kind, record.data(), (u32)record.size());
    };
    struct Row {
        const char*          what;
        std::function<void()> post;
    };
    const Row rows[] = {
        {"whisper text with a tab", [] { Whisper(u"Alder", u"a\tb"); }},
        {"whisper text with unit 1", [] { Whisper(u"Alder", u"a\x01" u"b"); }},
        {"whisper sender with unit 3", [] { Whisper(u"Al\x03" u"der", u"hello"); }},
        {"result name with unit 2", [&] { result(CHAT_POST_RESULT, u"Bi\x02" u"rch", u"why"); }},
        {"result text with unit 9", [&] { result(CHAT_POST_RESULT, u"Birch", u"wh\ty"); }},
        {"operation text with unit 1", [&] { result(CHAT_POST_OPERATION, u"", u"o\x01k"); }},
        {"character name with unit 1", [] {
             const u8 id[16] = {9};
             ChatOnPostForTest(CHAT_POST_CHARACTER, id, 16);
         }},
    };
    for (const Row& row : rows) {
        const size_t errors = ErrorLines().size();
        row.post();
        EXPECT_TRUE(Lines().empty()) << row.what;
        EXPECT_EQ(ErrorLines().size(), errors + 1) << row.what;
    }
    EXPECT_EQ(ChatEditGetLastWhisperName(), nullptr);
    EXPECT_TRUE(Calls().sounds.empty());
    Whisper(u"Alder", u"a b");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"14 #1645(7:'Alder',8:'a b')"}));
    ChatEditDeactivate();
}

TEST_F(ChatTest, Code231BroadcastsTheServiceNotice) {
    std::vector<u8> record(2056);
    const u32 code = 231;
    std::memcpy(record.data(), &code, 4);
    ChatOnPostForTest(CHAT_POST_RESULT, record.data(), (u32)record.size());
    ASSERT_EQ(m_rec->Count(CHAT_MSG_SERVICE_NOTICE), 1u);
    EXPECT_EQ(m_rec->Of(CHAT_MSG_SERVICE_NOTICE)[0].words, (std::vector<u32>{0, 0, 1}));
}

// ---- Name token ------------------------------------------------------------------------------------------------
TEST(ChatNameToken, CutsBeforeTheFirstBracketedToken) {
    struct Row {
        const char16_t* source;
        u32             room;
        const char16_t* expected;
    };
    const Row rows[] = {
        {u"Alder Birch (Guild Name)", 20, u"Alder Birch"},
        {u"Alder [TAG] (Guild)", 20, u"Alder"},
        {u"Alder(Birch)", 20, u"Alder(Birch)"},  // not a token of its own
        {u"(Guild)", 20, u""},
        {u"Alder   ", 20, u"Alder   "},
        {u"Alder Birch", 6, u"Alder"},
        {u"", 4, u""},
    };
    for (const Row& row : rows) {
        char16_t dest[32];
        std::fill(std::begin(dest), std::end(dest), u'#');
        ChatCopyNameToken(dest, row.source, row.room);
        EXPECT_EQ(std::u16string(dest), std::u16string(row.expected));
    }
}

}  // namespace
