// Professions and attributes: pending raises and lowers over the server's values, the shown list
// by profession and chapter, and the received messages that break a rule.
#include "ChCliTestKit.h"

#include "Const/ConstAttrib.h"
#include "Const/ConstTest.h"

using namespace chtest;

namespace {

constexpr u32 ATTRIB_AGENT = 10;

// Profession 1: attributes 0 (primary), 1, 2; profession 2: 3 (primary), 4; profession 3: 5.
class ChCliAttrib : public ChCliTestBase {
protected:
    void SetUp() override {
        ChCliTestBase::SetUp();
        const u32 professions[6][2] = {{1, 1}, {1, 0}, {1, 0}, {2, 1}, {2, 0}, {3, 0}};
        for (u32 i = 0; i < CONST_ATTRIBS; ++i)
            m_rows[i] = {i < 6 ? professions[i][0] : CONST_ATTRIB_PROFESSION_NONE, i, 0, 0, i < 6 ? professions[i][1] : 0};
        ConstAttribSetTableForTest(m_rows);
    }
    void TearDown() override {
        ConstAttribSetTableForTest(nullptr);
        ChCliTestBase::TearDown();
    }
    std::vector<u32> Shown(u32 agent = ATTRIB_AGENT) {
        std::vector<u32> out;
        u32 cursor = 0;
        while (const CharCliAttribEntry* e = CharCliAttribEnumShown(agent, &cursor))
            out.push_back(e->attrib);
        return out;
    }
    const CharCliAttribEntry& Entry(u32 attrib) { return *CharCliAttribGet(ATTRIB_AGENT, attrib); }
    std::vector<std::vector<u32>> SentWords(u32 id) {
        std::vector<std::vector<u32>> out;
        for (const Sent& s : m_rec.sent) {
            if (s.id == id)
                out.push_back(Words(s));
        }
        return out;
    }

    ConstAttribRow m_rows[CONST_ATTRIBS];
};

}  // namespace

TEST_F(ChCliAttrib, RaisesArePendingUntilAcknowledgedOldestFirst) {
    CharCliProfessionSet(ATTRIB_AGENT, 1, 2, 0);
    CharCliAttribCreate(ATTRIB_AGENT, 10, 0);
    CharCliAttribSet(ATTRIB_AGENT, 1, 3, 5);
    EXPECT_EQ(Entry(1).cost, 4);
    EXPECT_EQ(Entry(1).refund, 3u);

    CharCliAttribRaise(ATTRIB_AGENT, 1);
    CharCliAttribRaise(ATTRIB_AGENT, 1);
    EXPECT_EQ(SentWords(0x0f), (std::vector<std::vector<u32>>{{ATTRIB_AGENT, 0, 1}, {ATTRIB_AGENT, 1, 1}}));
    EXPECT_EQ(Entry(1).baseValue, 5u);
    EXPECT_EQ(Entry(1).value, 7u);
    EXPECT_EQ(CharCliAttribGetPoints(ATTRIB_AGENT), 1);  // 10 - 4 - 5
    EXPECT_EQ(Notices(UI_MSG_CHAR_ATTRIB_POINTS).back().words, (std::vector<u32>{ATTRIB_AGENT, 1}));

    // A server value under pending raises shows them on top.
    CharCliAttribSet(ATTRIB_AGENT, 1, 3, 6);
    EXPECT_EQ(Entry(1).baseValue, 5u);
    EXPECT_EQ(Entry(1).value, 8u);

    // Sequence 1 is not the oldest: dropped, nothing changes.
    CharCliAttribAcknowledge(ATTRIB_AGENT, 1);
    EXPECT_EQ(Errors("message 0x36 dropped"), 1u);
    EXPECT_EQ(Entry(1).baseValue, 5u);
    EXPECT_EQ(Context()->attrib.states[0]->mods.Count(), 2u);

    // The server's answer to 0: the change leaves the shown values, the server's own follow.
    CharCliAttribAcknowledge(ATTRIB_AGENT, 0);
    EXPECT_EQ(Entry(1).baseValue, 4u);
    EXPECT_EQ(CharCliAttribGetPoints(ATTRIB_AGENT), 5);
    CharCliAttribSetPoints(ATTRIB_AGENT, 1);
    EXPECT_EQ(CharCliAttribGetPoints(ATTRIB_AGENT), 0);  // 1 less the pending 5, cut to 1
    EXPECT_EQ(Notices(UI_MSG_CHAR_ATTRIB_POINTS).back().words, (std::vector<u32>{ATTRIB_AGENT, 1}));  // as received

    // Sequence 0 is free again: a lower takes it.
    CharCliAttribSet(ATTRIB_AGENT, 1, 4, 4);
    CharCliAttribLower(ATTRIB_AGENT, 1);
    EXPECT_EQ(SentWords(0x0e), (std::vector<std::vector<u32>>{{ATTRIB_AGENT, 0, 1}}));
    EXPECT_EQ(Entry(1).baseValue, 4u);  // 4 + pending +1 - 1
}

TEST_F(ChCliAttrib, RaisesThatCannotHappenSendNothing) {
    CharCliProfessionSet(ATTRIB_AGENT, 1, 2, 0);
    CharCliAttribCreate(ATTRIB_AGENT, 3, 0);
    struct Row {
        u32 attrib, base;
        i32 cost;
    } rows[] = {
        {1, 12, -1},  // the top rank
        {1, 3, 4},    // four points, three available
        {3, 0, -1},   // the secondary profession's primary attribute
        {5, 0, -1},   // neither profession's
        {7, 0, -1},   // no profession
    };
    for (const Row& r : rows) {
        CharCliAttribSet(ATTRIB_AGENT, r.attrib, r.base, r.base);
        EXPECT_EQ(Entry(r.attrib).cost, r.cost) << r.attrib;
        CharCliAttribRaise(ATTRIB_AGENT, r.attrib);
        EXPECT_EQ(Entry(r.attrib).baseValue, r.base) << r.attrib;
    }
    CharCliAttribLower(ATTRIB_AGENT, 2);  // rank 0
    EXPECT_TRUE(m_rec.sent.empty());
    EXPECT_EQ(CharCliAttribGetPoints(ATTRIB_AGENT), 3);

    // Without a profession record every attribute costs -1.
    CharCliAttribCreate(ATTRIB_AGENT + 1, 50, 0);
    CharCliAttribSet(ATTRIB_AGENT + 1, 1, 0, 0);
    CharCliAttribSet(ATTRIB_AGENT + 1, 0, 0, 0);
    EXPECT_EQ(CharCliAttribGet(ATTRIB_AGENT + 1, 1)->cost, -1);
    EXPECT_EQ(CharCliAttribGet(ATTRIB_AGENT + 1, 0)->cost, -1);
}

TEST_F(ChCliAttrib, ServerPointsCutAPendingSpend) {
    CharCliProfessionSet(ATTRIB_AGENT, 1, 0, 0);
    CharCliAttribCreate(ATTRIB_AGENT, 20, 0);
    CharCliAttribSet(ATTRIB_AGENT, 2, 9, 9);  // costs 13
    CharCliAttribRaise(ATTRIB_AGENT, 2);
    EXPECT_EQ(CharCliAttribGetPoints(ATTRIB_AGENT), 7);
    CharCliAttribSetPoints(ATTRIB_AGENT, 3);
    EXPECT_EQ(CharCliAttribGetPoints(ATTRIB_AGENT), 0);
    EXPECT_EQ(Context()->attrib.states[0]->mods[0].pointsDelta, -3);
    CharCliAttribAcknowledge(ATTRIB_AGENT, 0);
    EXPECT_EQ(CharCliAttribGetPoints(ATTRIB_AGENT), 3);  // the cut spend comes back as cut
}

TEST_F(ChCliAttrib, ShownListFollowsProfessionsAndChapters) {
    CharCliAttribCreate(ATTRIB_AGENT, 0, 0);
    CharCliProfessionSet(ATTRIB_AGENT, 1, 2, 0);
    EXPECT_EQ(Shown(), (std::vector<u32>{0, 1, 2, 4}));  // 3 is the secondary's primary attribute

    // A secondary's primary attribute with ranks stays listed until they are both 0.
    CharCliAttribSet(ATTRIB_AGENT, 3, 1, 1);
    EXPECT_EQ(Shown(), (std::vector<u32>{0, 1, 2, 3, 4}));
    CharCliAttribSet(ATTRIB_AGENT, 3, 0, 0);
    EXPECT_EQ(Shown(), (std::vector<u32>{0, 1, 2, 4}));
    EXPECT_EQ(Notices(UI_MSG_CHAR_ATTRIB_REMOVED).back().words, (std::vector<u32>{ATTRIB_AGENT, 3}));

    // A new secondary: the old one's attributes go, the new one's come.
    CharCliProfessionSet(ATTRIB_AGENT, 1, 3, 0);
    EXPECT_EQ(Shown(), (std::vector<u32>{0, 1, 2, 5}));
    EXPECT_EQ(Notices(UI_MSG_CHAR_PROFESSION).back().words, (std::vector<u32>{ATTRIB_AGENT, 1, 3}));

    // The controlled character lists only professions of chapters its account holds.
    m_rec.playerId = 4;
    const CharCliCharInfo info{};
    CharCliPlayerSet(4, ATTRIB_AGENT + 1, &info, u"Self");
    CharCliAttribCreate(ATTRIB_AGENT + 1, 0, 0);
    CharCliProfessionSet(ATTRIB_AGENT + 1, 1, 0, 0);
    EXPECT_EQ(Shown(ATTRIB_AGENT + 1), std::vector<u32>{});
    m_rec.chapters = 1;
    CharCliAttribRefresh(ATTRIB_AGENT + 1);
    EXPECT_EQ(Shown(ATTRIB_AGENT + 1), (std::vector<u32>{0, 1, 2}));
    CharCliProfessionSet(ATTRIB_AGENT + 1, 1, 0, CHAR_PROFESSION_FLAG_PVP);  // the PvP set, empty
    EXPECT_EQ(Shown(ATTRIB_AGENT + 1), std::vector<u32>{});
}

TEST_F(ChCliAttrib, SetAllUndoesPendingChangesAndProfessionQueries) {
    CharCliProfessionSet(ATTRIB_AGENT, 1, 2, 0);
    CharCliProfessionSetSecondaryBits(ATTRIB_AGENT, 0x16);
    EXPECT_EQ(CharCliProfessionGetSecondaryBits(ATTRIB_AGENT), 0x16u);
    EXPECT_EQ(CharCliProfessionIsSecondary(ATTRIB_AGENT, 2), 1u);
    CharCliProfessionSetSecondaryBits(ATTRIB_AGENT + 5, 1);
    EXPECT_EQ(Errors("OnProfessionSecondaryBits (agent 15, secondaryBits 1): Agent not found in sort array"), 1u);

    CharCliAttribCreate(ATTRIB_AGENT, 10, 7);
    CharCliAttribSet(ATTRIB_AGENT, 1, 2, 2);
    CharCliAttribRaise(ATTRIB_AGENT, 1);
    const u32 attribs[] = {2, 4}, bases[] = {1, 3}, shown[] = {1, 4};
    CharCliAttribSetAll(ATTRIB_AGENT, 2, attribs, bases, shown);
    EXPECT_EQ(Context()->attrib.states[0]->mods.Count(), 0u);
    EXPECT_EQ(CharCliAttribGetPoints(ATTRIB_AGENT), 10);
    EXPECT_EQ(Entry(1).baseValue, 0u);
    EXPECT_EQ(Entry(4).value, 4u);
    EXPECT_EQ(Shown(), (std::vector<u32>{0, 1, 2, 4}));
    CharCliAttribRaise(ATTRIB_AGENT, 2);  // reuses the freed sequence 0
    EXPECT_EQ(m_rec.sent.back().As<ChCliMsg0F>().value1, 0u);
    EXPECT_EQ(CharCliAttribGetSecond(ATTRIB_AGENT), 7u);

    CharCliProfessionRemove(ATTRIB_AGENT);
    EXPECT_EQ(CharCliProfessionGetPrimary(ATTRIB_AGENT), CHAR_PROFESSION_NONE);
    ChCliRemoveAgentFromModules(ATTRIB_AGENT);
    EXPECT_EQ(CharCliAttribGet(ATTRIB_AGENT, 1), nullptr);
}

// Received messages that break a rule: one Error line each, nothing changes.
TEST_F(ChCliAttrib, HostileMessagesAreDropped) {
    CharCliProfessionSet(ATTRIB_AGENT, 1, 2, 0);
    CharCliAttribCreate(ATTRIB_AGENT, 5, 0);
    CharCliAttribSet(ATTRIB_AGENT, 1, 2, 2);
    const u32 bad[] = {1, 51}, ranks[] = {1, 1};
    struct Row {
        const char* line;
        void (*send)();
    } rows[] = {
        {"message 0x37 dropped", [] { CharCliAttribCreate(ATTRIB_AGENT, 9, 9); }},
        {"message 0x3b dropped", [] { CharCliAttribSet(ATTRIB_AGENT, 51, 1, 1); }},
        {"message 0x3b dropped", [] { CharCliAttribSet(ATTRIB_AGENT + 1, 1, 1, 1); }},
        {"message 0x38 dropped", [] { CharCliAttribSetPoints(ATTRIB_AGENT + 1, 3); }},
        {"message 0x39 dropped", [] { CharCliAttribSetSecond(ATTRIB_AGENT + 1, 3); }},
        {"message 0x3a dropped", [] { CharCliAttribSetAll(ATTRIB_AGENT + 1, 0, nullptr, nullptr, nullptr); }},
        // A base rank past the signed range: lowering it once would break the rank's invariant.
        {"message 0x3a dropped", [] {
             static const u32 attribs[] = {1}, bases[] = {0xFFFFFFFF}, shown[] = {1};
             CharCliAttribSetAll(ATTRIB_AGENT, 1, attribs, bases, shown);
         }},
        {"message 0x36 dropped", [] { CharCliAttribAcknowledge(ATTRIB_AGENT, 0); }},
    };
    for (const Row& r : rows) {
        m_rec.errors.clear();
        r.send();
        EXPECT_EQ(m_rec.errors.size(), 1u) << r.line;
        EXPECT_EQ(Errors(r.line), 1u) << r.line;
    }
    m_rec.errors.clear();
    CharCliAttribSetAll(ATTRIB_AGENT, 2, bad, ranks, ranks);
    EXPECT_EQ(Errors("message 0x3a dropped"), 1u);
    EXPECT_EQ(Entry(1).baseValue, 2u);
    EXPECT_EQ(CharCliAttribGetPoints(ATTRIB_AGENT), 5);
    EXPECT_EQ(CharCliAttribGetSecond(ATTRIB_AGENT), 0u);
    EXPECT_EQ(Shown(), (std::vector<u32>{0, 1, 2, 4}));
    EXPECT_EQ(Context()->attrib.states.Count(), 1u);
    CharCliAttribAcknowledge(ATTRIB_AGENT + 1, 0);  // no state: nothing, no line
    EXPECT_EQ(m_rec.errors.size(), 1u);
    CharCliAttribLower(ATTRIB_AGENT, 1);
    EXPECT_EQ(Entry(1).baseValue, 1u);

    // Professions beyond the profession table list nothing and cost -1.
    CharCliAttribCreate(ATTRIB_AGENT + 2, 9, 0);
    CharCliProfessionSet(ATTRIB_AGENT + 2, 200, 255, 0);
    EXPECT_EQ(Shown(ATTRIB_AGENT + 2), std::vector<u32>{});
    CharCliAttribSet(ATTRIB_AGENT + 2, 1, 1, 1);
    EXPECT_EQ(CharCliAttribGet(ATTRIB_AGENT + 2, 1)->cost, -1);
}
