// Server texts in pieces, accumulated lists, combat reports, stats with their deferred flush and
// titles: what each posts, and the messages that break a rule or a cap dropped with one line.
#include "ChCliTestKit.h"
#include "Char/Cli/ChCliPresent.h"
#include "Char/Cli/ChCliSays.h"
#include "Engine/Text/Text.h"

#include <string>

using namespace chtest;

namespace {

struct Posted {
    u32              msg;
    std::vector<u32> words;
    std::u16string   text;  // the coded text of a chat post, "<null>" for none
};

std::vector<Posted>* s_posted;
std::vector<std::pair<u32, std::u16string>>* s_chatLines;

void OnPost(u32 msg, const void* p1, const void*) {
    Posted p{msg, {}, {}};
    switch (msg) {
        case 0x1000007f: {
            const CharCliUiChatPost* c = (const CharCliUiChatPost*)p1;
            p.words = {c->commType};
            p.text = TextOrNull(c->text);
            break;
        }
        case 0x10000080: {
            const CharCliUiChatAgent* c = (const CharCliUiChatAgent*)p1;
            p.words = {c->value, c->agent};
            p.text = TextOrNull(c->text);
            break;
        }
        case 0x10000081: {
            const CharCliUiChatNamed* c = (const CharCliUiChatNamed*)p1;
            p.words = {c->value};
            p.text = TextOrNull(c->text);
            break;
        }
        case 0x10000082: {
            const CharCliUiChatPlayer* c = (const CharCliUiChatPlayer*)p1;
            p.words = {c->value, c->playerId};
            p.text = TextOrNull(c->text);
            break;
        }
        case 0x100000a6: {
            const CharCliUiText2* c = (const CharCliUiText2*)p1;
            p.words = {c->one, c->agent};
            p.text = TextOrNull(c->text);
            break;
        }
        case 0x100000b5: {  // the head, then up to 8 words as stored
            const u32* w = (const u32*)p1;
            p.words.assign(w, w + 4);
            const CharCliUiReportHead* head = (const CharCliUiReportHead*)p1;
            if (head->kind == 10) {
                const CharCliUiReportPairs* r = (const CharCliUiReportPairs*)p1;
                p.words.push_back(r->count);
                for (u32 i = 0; i < r->count; ++i)
                    p.words.insert(p.words.end(), {r->pairs[i].value, r->pairs[i].flag});
            } else if (head->kind == 7) {  // the tests' list report
                const CharCliUiReportList* r = (const CharCliUiReportList*)p1;
                p.words.insert(p.words.end(), {r->count, r->data ? (u32)r->data[0] : 0u, r->first});
                for (u32 i = 0; i < r->count; ++i)
                    p.words.push_back(r->list[i]);
            }
            break;
        }
        case 0x100000b9: {
            const CharCliUiAccumPair* a = (const CharCliUiAccumPair*)p1;
            p.words = {a->a, a->count};
            for (u32 i = 0; i < a->count; ++i)
                p.words.insert(p.words.end(), {a->list0[i], a->list1[i]});
            break;
        }
        case 0x100000b8: {
            const CharCliUiAccumList* a = (const CharCliUiAccumList*)p1;
            p.words = {a->a, a->count};
            p.words.insert(p.words.end(), a->list0, a->list0 + a->count);
            break;
        }
        case 0x10000066:
        case 0x10000065:
            p.words = {(u32)(uintptr_t)p1};
            break;
        case 0x10000064:
        case 0x1000006c:
        case 0x1000006d:
            p.words.assign((const u32*)p1, (const u32*)p1 + 2);
            break;
        default:
            break;
    }
    s_posted->push_back(p);
}

class ChCliSaysTest : public ChCliTestBase {
protected:
    void SetUp() override {
        ChCliTestBase::SetUp();
        s_posted = &m_posted;
        s_chatLines = &m_chatLines;
        ChCliSetBroadcastProcForTest(OnPost);
        static const ChCliChatProcs chat{
            [](const char16_t* name) -> u32 { return name && std::u16string(name) == u"Foe"; },
            [](u32 type, const char16_t* text) { s_chatLines->push_back({type, TextOrNull(text)}); },
        };
        ChCliSetChatProcs(&chat);
    }
    void TearDown() override {
        ChCliSetChatProcs(nullptr);
        ChCliTestBase::TearDown();
    }
    std::vector<Posted> Of(u32 msg) const {
        std::vector<Posted> out;
        for (const Posted& p : m_posted) {
            if (p.msg == msg)
                out.push_back(p);
        }
        return out;
    }
    std::vector<Posted>                         m_posted;
    std::vector<std::pair<u32, std::u16string>> m_chatLines;
};

}  // namespace

TEST_F(ChCliSaysTest, TextsArriveInPiecesAndPostOnce) {
    CharCliTextAppend(u"ab");
    CharCliTextAppend(u"cd");
    EXPECT_EQ(TextOrNull(Context()->says.text.Ptr()), u"abcd");
    EXPECT_EQ(Context()->says.text.Count(), 5u);  // one terminator
    Context()->says.text.SetCount(0);

    // A coded text split in two pieces posts whole; the controlled player's appearance picks 11.
    const std::u16string coded = TextOrNull(TextEncodeIdParams(500, {{1, 7}}));
    const size_t half = coded.size() / 2;
    CharCliTextAppend(coded.substr(0, half).c_str());
    CharCliTextAppend(coded.substr(half).c_str());
    CharCliTextPostChat(0, 3);
    // No controlled player: the text goes as resolved.
    ASSERT_EQ(Of(0x1000007f).size(), 1u);
    EXPECT_EQ(Of(0x1000007f)[0].words, std::vector<u32>{3});
    EXPECT_EQ(Of(0x1000007f)[0].text, coded);
    EXPECT_EQ(Context()->says.text.Count(), 0u);

    // Each post without appends resolves a null text and still posts.
    m_posted.clear();
    CharCliTextPostChat(0, 1);
    CharCliTextPostAgent(5, u"who", 2);
    CharCliTextPostNamed(u"Friend", u"x", 3);
    CharCliTextPostPlayer(0, 4);
    CharCliText2Post(9);
    ASSERT_EQ(m_posted.size(), 5u);
    for (const Posted& p : m_posted)
        EXPECT_EQ(p.text, u"<null>") << std::hex << p.msg;

    // A speaking player with a name: the name argument resolves, and text 10 or 11 follows.
    CharCliPlayerSetName(6, u"Orla");
    m_posted.clear();
    CharCliTextAppend(TextEncodeIdParams(501, {{13, 6}}));
    CharCliTextPostChat(6, 2);
    const std::u16string resolved =
        TextOrNull(TextResolveParams(TextEncodeIdParams(501, {{13, 6}}), 13, 15, CharCliPlayerGetName));
    EXPECT_EQ(Of(0x1000007f)[0].text, TextOrNull(TextConcatId(resolved.c_str(), 11)));
    EXPECT_NE(resolved, TextOrNull(TextEncodeIdParams(501, {{13, 6}})));

    // A speaking player without a text: still a null text.
    m_posted.clear();
    CharCliTextPostChat(6, 2);
    EXPECT_EQ(Of(0x1000007f)[0].text, u"<null>");

    // Ignored speakers are dropped quietly; the buffer is emptied all the same.
    CharCliPlayerSetName(8, u"Foe");
    m_posted.clear();
    CharCliTextAppend(coded.c_str());
    CharCliTextPostPlayer(8, 1);
    CharCliTextAppend(coded.c_str());
    CharCliTextPostNamed(u"Foe", u"x", 1);
    CharCliTextAppend(coded.c_str());
    CharCliTextPostChat(8, 1);
    EXPECT_TRUE(m_posted.empty());
    EXPECT_EQ(Context()->says.text.Count(), 0u);
    EXPECT_TRUE(m_rec.errors.empty());
}

TEST_F(ChCliSaysTest, InvalidTextsAndCapsAreDroppedWithALine) {
    const char16_t bad[] = {0x8000, 0};  // a word continued past the end
    void (*posts[])() = {[] { CharCliTextPostChat(0, 1); }, [] { CharCliTextPostAgent(1, nullptr, 0); },
                         [] { CharCliTextPostNamed(u"n", nullptr, 0); }, [] { CharCliTextPostPlayer(0, 0); }};
    for (auto post : posts) {
        m_rec.errors.clear();
        CharCliTextAppend(bad);
        post();
        ASSERT_EQ(m_rec.errors.size(), 1u);
        EXPECT_EQ(m_rec.errors[0], "Invalid coded string received from server");
        EXPECT_EQ(Context()->says.text.Count(), 0u);
    }
    m_rec.errors.clear();
    CharCliText2Append(bad);
    CharCliText2Post(3);
    EXPECT_EQ(m_rec.errors.size(), 1u);
    EXPECT_TRUE(m_posted.empty());

    // 64 Ki units of text: the piece that would pass the cap empties the buffer.
    m_rec.errors.clear();
    const std::u16string piece(0x4000, u'a');
    for (int i = 0; i < 3; ++i)
        CharCliTextAppend(piece.c_str());
    EXPECT_EQ(Context()->says.text.Count(), 3u * 0x4000 + 1);
    CharCliTextAppend(piece.c_str());
    EXPECT_EQ(m_rec.errors.size(), 1u);
    EXPECT_EQ(Context()->says.text.Count(), 0u);

    // Lists: 4096 values at most; a pair post of different lengths and a list report of an
    // empty list are dropped.
    m_rec.errors.clear();
    std::vector<u32> values(4096, 1);
    CharCliAccumAppend0(4096, values.data());
    CharCliAccumAppend0(1, values.data());
    EXPECT_EQ(Context()->says.accumIntList[0].Count(), 0u);
    CharCliAccumAppend(0, 2, values.data());
    CharCliAccumAppend(1, 1, values.data());
    CharCliAccumPostPair(5);
    CharCliReportList(7, nullptr);
    CharCliStatAdd(15, 1);
    CharCliNoticeHint(0x10000001, nullptr, nullptr, nullptr, 1, 0, 0, 0, 0);
    CharCliTextPostChat(0x10000000, 1);
    for (int i = 0; i < 257; ++i)
        CharCliReportsAdd(i, 0, 0, 0);
    EXPECT_EQ(Context()->says.reports.Count(), 0u);
    CharCliReportKind3(1, 0, 17, values.data());
    EXPECT_EQ(m_rec.errors.size(), 8u);
    EXPECT_TRUE(m_posted.empty());
    EXPECT_EQ(Context()->says.accumIntList[1].Count(), 0u);
}

TEST_F(ChCliSaysTest, ListsAndCombatReports) {
    const u32 a[] = {1, 2}, b[] = {3, 4};
    CharCliAccumAppend0(2, a);
    CharCliAccumAppend(1, 2, b);
    CharCliAccumPostPair(9);
    EXPECT_EQ(Of(0x100000b9)[0].words, (std::vector<u32>{9, 2, 1, 3, 2, 4}));
    CharCliAccumAppend1(1, b);
    CharCliAccumAppend(0, 1, a);
    CharCliAccumPost0(4);
    EXPECT_EQ(Of(0x100000b8)[0].words, (std::vector<u32>{4, 1, 1}));
    EXPECT_EQ(Context()->says.accumIntList[1].Count(), 1u);  // list 1 stays

    // The follow source is valid for the first report after 0xc4 only.
    CharCliSetFollowSource(77);
    const u32 pairs[] = {0x80000005, 7};
    CharCliAccumAppend0(1, pairs);
    CharCliReportPairs(10);
    CharCliAccumAppend0(2, pairs);
    CharCliReportPairs(10);
    CharCliAccumAppend0(1, pairs);
    CharCliReportPairs(3);  // not kind 10: nothing posted, the list emptied
    EXPECT_EQ(Context()->says.accumIntList[0].Count(), 0u);
    CharCliAccumAppend0(2, pairs);
    CharCliReportList(7, u"c");  // the text reaches the payload (its first unit below)
    const std::vector<Posted> reports = Of(0x100000b5);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].words, (std::vector<u32>{10, 77, 0, 1, 1, 5, 1}));
    EXPECT_EQ(reports[1].words, (std::vector<u32>{10, 77, 0, 0, 2, 5, 1, 7, 0}));
    EXPECT_EQ(reports[2].words, (std::vector<u32>{7, 77, 0, 0, 1, u'c', 0x80000005, 7}));
    CharCliReportTyped(14, 1, 2, 3);  // other types post nothing
    EXPECT_EQ(Of(0x100000b5).size(), 3u);
    EXPECT_TRUE(m_rec.errors.empty());
}

// A reset of the instance ends a flush the view has not run yet: a flush it still runs finds
// nothing to do, and one it dropped (the view's queue goes with the view) no longer keeps every
// later change from being shown.
TEST_F(ChCliSaysTest, AResetEndsAWaitingStatFlush) {
    CharCliStatAdd(1, 3);
    ASSERT_EQ(m_rec.deferred.size(), 1u);
    CharCliContextReset();
    m_rec.deferred[0]();  // run late: nothing shown
    EXPECT_TRUE(Of(0x10000066).empty());
    m_rec.deferred.clear();
    CharCliStatAdd(1, 2);
    ASSERT_EQ(m_rec.deferred.size(), 1u);
    CharCliContextReset();
    m_rec.deferred.clear();  // dropped
    CharCliStatAdd(1, 5);
    ASSERT_EQ(m_rec.deferred.size(), 1u);
    m_rec.deferred[0]();
    EXPECT_EQ(CharCliStatGet(1), 5u);
    ASSERT_EQ(Of(0x10000066).size(), 1u);
}

// A follow source the server named before the instance was left (no report took it) does not
// mark the first report of the next instance with that map's agent.
TEST_F(ChCliSaysTest, AResetForgetsTheFollowSource) {
    CharCliSetFollowSource(77);
    CharCliContextReset();
    const u32 pairs[] = {0x80000005, 7};
    CharCliAccumAppend0(1, pairs);
    CharCliReportPairs(10);
    const std::vector<Posted> reports = Of(0x100000b5);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].words, (std::vector<u32>{10, 0, 0, 0, 1, 5, 1}));
}

TEST_F(ChCliSaysTest, StatsFlushOnceAtTheViewsUpdate) {
    const u32 none[CHAR_STATS] = {};
    CharCliStatSetAll(none);
    u32 start[CHAR_STATS] = {};
    start[2] = 4;
    CharCliStatSetAll(start);  // from 0: silent
    EXPECT_TRUE(m_posted.empty());
    EXPECT_EQ(CharCliStatGet(2), 4u);

    CharCliStatAdd(1, 3);
    CharCliStatAdd(2, 2);
    CharCliStatAdd(2, -2);  // back to 4 before the flush
    CharCliStatAdd(9, 12);
    ASSERT_EQ(m_rec.deferred.size(), 1u);  // one flush for the four adds
    EXPECT_EQ(CharCliStatGet(1), 0u);
    m_rec.deferred[0]();
    std::vector<u32> changed;
    for (const Posted& p : Of(0x10000066))
        changed.push_back(p.words[0]);
    EXPECT_EQ(changed, (std::vector<u32>{1, 9}));
    ASSERT_EQ(m_chatLines.size(), 1u);
    EXPECT_EQ(m_chatLines[0].first, 10u);
    EXPECT_EQ(m_chatLines[0].second, TextOrNull(TextEncodeIdParams(84410, {{1, 12}, {2, 10}})));
    EXPECT_EQ(CharCliStatGet(1), 3u);
    EXPECT_EQ(CharCliGetFactionLeaning(), 0u);  // stat 1 larger than stat 3

    // The brackets of stat 9's line.
    struct Row {
        u32 value, bracket;
    } rows[] = {{10, 5}, {11, 10}, {15, 10}, {16, 15}};
    for (const Row& row : rows) {
        u32 values[CHAR_STATS] = {};
        values[9] = 1;
        CharCliStatSetAll(values);
        m_chatLines.clear();
        m_rec.deferred.clear();
        CharCliStatAdd(9, (i32)row.value - 1);
        ASSERT_EQ(m_rec.deferred.size(), 1u);
        m_rec.deferred[0]();
        ASSERT_EQ(m_chatLines.size(), 1u);
        EXPECT_EQ(m_chatLines[0].second, TextOrNull(TextEncodeIdParams(84410, {{1, row.value}, {2, row.bracket}})));
    }

    // Visibility flags feed the equipment display flags.
    CharCliSetVisibility(0x5, 0);
    CharCliSetVisibility(0x2, 0x4);
    EXPECT_EQ(CharCliGetEquipDisplayFlags(), 0x3u);
    EXPECT_EQ(CharCliGetEquipVisible(1), 1u);
    EXPECT_EQ(CharCliGetEquipVisible(2), 0u);
    EXPECT_EQ(Of(0x1000006c).back().words, (std::vector<u32>{0x4, 0x3}));
    CharCliContextReset();
    EXPECT_EQ(CharCliGetEquipDisplayFlags(), 0u);
    EXPECT_EQ(CharCliStatGet(1), 0u);
}

TEST_F(ChCliSaysTest, TitlesAndTiers) {
    EXPECT_EQ(TextOrNull(CharCliTitleFormatValue(1, 125)), TextOrNull(TextEncodeIdParams(33145, {{1, 12}, {2, 5}})));
    EXPECT_EQ(TextOrNull(CharCliTitleFormatValue(0, 125)), TextOrNull(TextEncodeIdParams(4, {{1, 125}})));
    const u32 words[CHAR_TITLE_WORDS] = {1, 50, 3, 4, 5, 6, 7, 8, 9};
    const u32 zero[CHAR_TITLE_WORDS] = {};
    CharCliTitleSet(4, words, TextEncodeId(600), TextEncodeId(601));
    CharCliTitleSet(2, zero, TextEncodeId(602), nullptr);
    CharCliTitleSetValue(2, 9);  // no second name: nothing
    CharCliTitleSetValue(4, 60);
    CharCliTitleSetValue(40, 1);  // beyond the table: nothing
    EXPECT_EQ(Of(0x10000065).size(), 3u);
    EXPECT_EQ(CharCliTitleGetValue(4), 60u);
    EXPECT_EQ(CharCliTitleGetValue(2), 0u);
    EXPECT_EQ(CharCliTitleGetValue(99), 0u);
    u32 cursor = 0;
    EXPECT_EQ(CharCliTitleEnum(&cursor), 4u);
    EXPECT_EQ(CharCliTitleEnum(&cursor), 0xFFFFFFFFu);

    const u32 tier[2] = {1, 125};
    CharCliTitleTierSet(3, tier, TextEncodeId(700));
    EXPECT_EQ(TextOrNull(CharCliTitleTierGetName(3, 0, 0)), TextOrNull(TextEncodeId(700)));
    EXPECT_EQ(TextOrNull(CharCliTitleTierGetName(3, 1, 1)),
              TextOrNull(TextConcatIdParams(TextEncodeId(10), 33146,
                                   {{10, TextEncodeId(700)}, {11, CharCliTitleFormatValue(1, 125)}})));
    CharCliContextReset();  // tiers stay, titles go
    EXPECT_NE(CharCliTitleTierGet(3), nullptr);
    EXPECT_EQ(CharCliTitleGet(4), nullptr);
    CharCliTitleSet(0x10000, words, nullptr, nullptr);
    CharCliTitleTierSet(0xFFFFFFFF, tier, nullptr);
    EXPECT_EQ(m_rec.errors.size(), 2u);

    // A tier's name is nested in the name tag's coded line (the encoder asserted): one that is no
    // coded text (plain text, a unit below 10, a cut word, nothing) is dropped with an Error line
    // and the tier keeps its name.
    const std::u16string kept = TextOrNull(CharCliTitleTierGetName(3, 1, 1));
    for (const char16_t* name : {u"Tier", u"\x0108\x0009", u"\x8108", u""}) {
        m_rec.errors.clear();
        CharCliTitleTierSet(3, tier, name);
        EXPECT_EQ(m_rec.errors.size(), 1u) << (u32)name[0];
        EXPECT_EQ(TextOrNull(CharCliTitleTierGetName(3, 1, 1)), kept) << (u32)name[0];
    }
}

// The tier a player displays is the player record's value (message 0xf4), posted with the player;
// a player the client does not hold, or no longer holds, displays none.
TEST_F(ChCliSaysTest, APlayersDisplayedTierIsItsRecordsValue) {
    CharCliCharInfo info{};
    CharCliPlayerSet(5, 77, &info, u"Rowan");
    EXPECT_EQ(CharCliPlayerGetTitleTier(5), 0u);
    CharCliPlayerSetValue(5, 3);
    EXPECT_EQ(CharCliPlayerGetTitleTier(5), 3u);
    ASSERT_EQ(Of(UI_MSG_PLAYER_TITLE_DISPLAYED).size(), 1u);
    EXPECT_EQ(Of(UI_MSG_PLAYER_TITLE_DISPLAYED)[0].words, (std::vector<u32>{5, 3}));
    EXPECT_EQ(CharCliPlayerGetTitleTier(6), 0u);
    EXPECT_EQ(CharCliPlayerGetTitleTier(CHAR_CLI_PLAYER_LIMIT + 1), 0u);
    CharCliPlayerRemove(5);
    EXPECT_EQ(CharCliPlayerGetTitleTier(5), 0u);
}
