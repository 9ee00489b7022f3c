// Buffs: sources and targets per agent in buff id order, timed targets on the time module's
// clock, and the inconsistent messages that are logged and ignored.
#include "ChCliTestKit.h"

#include "Char/Cli/ChCliEntry.h"

#include <bit>

using namespace chtest;

namespace {

class ChCliBuff : public ChCliTestBase {
protected:
    // Through the windows' entry points.
    std::vector<u32> TargetIds(u32 agent) {
        std::vector<u32> out;
        CharCliBuffKey key{agent, 0};
        const CharCliBuffTarget* t = nullptr;
        while (CharCliBuffFind(&key, &t))
            out.push_back(t->buffId);
        EXPECT_EQ(t, nullptr);
        return out;
    }
    std::vector<u32> SourceIds(u32 agent) {
        std::vector<u32> out;
        CharCliBuffKey key{agent, 0};
        const CharCliBuffSource* s = nullptr;
        while (CharCliBuffNext(&key, &s))
            out.push_back(s->buffId);
        return out;
    }
    const CharCliBuffTarget* Target(u32 agent, u32 buffId) {
        u32 cursor = 0;
        while (const CharCliBuffTarget* t = CharCliBuffEnumTarget(agent, &cursor)) {
            if (t->buffId == buffId)
                return t;
        }
        return nullptr;
    }
};

}  // namespace

TEST_F(ChCliBuff, EntriesKeepBuffIdOrderAndReachTheWindows) {
    BuffTargetAdd(5, 9, 100, 1, 30);
    BuffTargetAdd(5, 0, 101, 2, 10);
    BuffTargetAddTimed(5, 102, 3, 20, 4.0f);
    BuffSourceAdd(5, 9, 200, 7, 3);
    BuffSourceAdd(6, 9, 201, 8, 1);
    EXPECT_EQ(TargetIds(5), (std::vector<u32>{10, 20, 30}));
    EXPECT_EQ(SourceIds(9), (std::vector<u32>{1, 3}));
    EXPECT_EQ(SourceIds(5), std::vector<u32>{});
    EXPECT_EQ(Notices(UI_MSG_BUFF_TARGET_ADD)[0].words, (std::vector<u32>{5, 100, 1, 30, 9}));
    EXPECT_EQ(Notices(UI_MSG_BUFF_SOURCE_ADD)[1].words, (std::vector<u32>{9, 201, 8, 1, 6}));

    BuffSourceRemove(9, 3);
    BuffTargetRemove(5, 20);
    EXPECT_EQ(Notices(UI_MSG_BUFF_SOURCE_REMOVE)[0].words, (std::vector<u32>{9, 3}));
    EXPECT_EQ(Notices(UI_MSG_BUFF_TARGET_REMOVE)[0].words, (std::vector<u32>{20}));

    // The last entries go; the empty state stays until the agent leaves the modules.
    BuffTargetRemove(5, 10);
    BuffTargetRemove(5, 30);
    EXPECT_EQ(Context()->buff.states.Count(), 2u);
    EXPECT_EQ(TargetIds(5), std::vector<u32>{});
    ChCliRemoveAgentFromModules(5);
    EXPECT_EQ(Context()->buff.states.Count(), 1u);
    EXPECT_TRUE(m_rec.errors.empty());
}

TEST_F(ChCliBuff, TimedTargetsCountDownAndExtendingRestarts) {
    StartClock(0xFFFFF000);  // the clock wraps while the buff runs
    BuffTargetAddTimed(3, 55, 1, 7, 10.0f);
    const CharCliBuffTarget* entry = Target(3, 7);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(CharCliBuffGetRemainingMs(entry), 10000u);
    MoveClock(6000);
    EXPECT_EQ(CharCliBuffGetRemainingMs(entry), 4000u);
    BuffTargetExtendTimed(3, 2, 7, 5.0f);
    EXPECT_EQ(CharCliBuffGetRemainingMs(entry), 5000u);
    EXPECT_EQ(Notices(UI_MSG_BUFF_TARGET_EXTEND)[0].words, (std::vector<u32>{7, 2, std::bit_cast<u32>(5.0f)}));
    MoveClock(5001);
    EXPECT_EQ(CharCliBuffGetRemainingMs(entry), 0u);
    BuffTargetAdd(3, 0, 56, 1, 8);
    EXPECT_EQ(CharCliBuffGetRemainingMs(Target(3, 8)), 0u);  // untimed
}

// Each inconsistent message: its Error line, and nothing else changes.
TEST_F(ChCliBuff, InconsistentMessagesAreLoggedAndIgnored) {
    BuffTargetAdd(5, 9, 100, 1, 30);
    BuffSourceAdd(5, 9, 200, 7, 3);
    struct Row {
        const char* line;
        void (*send)();
    } rows[] = {
        {"BuffSourceAdd (agent 9, skill 300): BuffId exists on agent already", [] { BuffSourceAdd(1, 9, 300, 0, 3); }},
        {"BuffSourceRemove (agent 4, buffId 3): No BuffState exists for agent", [] { BuffSourceRemove(4, 3); }},
        {"BuffSourceRemove (agent 9, buffId 4): BuffId is not on agent", [] { BuffSourceRemove(9, 4); }},
        {"BuffTargetAdd (agent 5, skill 101, buffId 30): BuffId exists on agent already", [] { BuffTargetAdd(5, 0, 101, 0, 30); }},
        {"BuffTargetAdd (agent 5, skill 102, buffId 30): BuffId exists on agent already",
         [] { BuffTargetAddTimed(5, 102, 0, 30, 3.0f); }},
        {"BuffTargetExtendTimed (agent 4, buffId 30): No BuffState exists for agent", [] { BuffTargetExtendTimed(4, 0, 30, 1.0f); }},
        {"BuffTargetExtendTimed (agent 5, buffId 31): BuffId not found for agent", [] { BuffTargetExtendTimed(5, 0, 31, 1.0f); }},
        {"BuffTargetExtendTimed (agent 5, buffId 30): BuffId is maintained by agent 9", [] { BuffTargetExtendTimed(5, 0, 30, 1.0f); }},
        {"BuffTargetRemove (agent 4, buffId 30): No BuffState exists for agent", [] { BuffTargetRemove(4, 30); }},
        {"BuffTargetRemove (agent 5, buffId 31): BuffId is not on agent", [] { BuffTargetRemove(5, 31); }},
    };
    const size_t notices = m_rec.notices.size();
    for (const Row& r : rows) {
        m_rec.errors.clear();
        r.send();
        ASSERT_EQ(m_rec.errors.size(), 1u) << r.line;
        EXPECT_EQ(m_rec.errors[0], r.line);
    }
    EXPECT_EQ(m_rec.notices.size(), notices);
    EXPECT_EQ(Target(5, 30)->skill, 100u);
    EXPECT_EQ(Target(5, 30)->duration, 0.0f);
    EXPECT_EQ(SourceIds(9), std::vector<u32>{3});
    // An add whose id is taken still made the state of an agent that had none.
    BuffSourceAdd(1, 11, 1, 0, 1);
    BuffSourceAdd(1, 11, 1, 0, 1);
    EXPECT_EQ(SourceIds(11), std::vector<u32>{1});
    EXPECT_EQ(Context()->buff.states.Count(), 3u);
}

// The entries of all agents together are bounded: one past the cap is dropped with a line whichever
// message brings it, and a removal (of an entry or of an agent) makes room again.
TEST_F(ChCliBuff, EntriesOfAllAgentsAreCapped) {
    const u32 half = CHAR_BUFF_ENTRIES_MAX / 2;
    for (u32 id = 1; id <= half; ++id) {
        CharCliBuffTargetAdd(5, 0, 10, 0, id);
        CharCliBuffSourceAdd(5, 6, 10, 0, id);
    }
    EXPECT_TRUE(m_rec.errors.empty());
    CharCliBuffTargetAdd(7, 0, 10, 0, 1);
    CharCliBuffTargetAddTimed(7, 10, 0, 2, 1.0f);
    CharCliBuffSourceAdd(7, 8, 10, 0, 3);
    EXPECT_EQ(Errors("the buff lists are full"), 3u);
    EXPECT_TRUE(TargetIds(7).empty());
    EXPECT_TRUE(SourceIds(8).empty());
    CharCliBuffTargetRemove(5, 1);
    CharCliBuffTargetAdd(7, 0, 10, 0, 1);  // room for one
    CharCliBuffTargetAdd(7, 0, 10, 0, 2);
    EXPECT_EQ(TargetIds(7), (std::vector<u32>{1}));
    EXPECT_EQ(Errors("the buff lists are full"), 4u);
    CharCliBuffRemoveAgent(6);  // the sources' half
    CharCliBuffTargetAdd(7, 0, 10, 0, 2);
    EXPECT_EQ(TargetIds(7), (std::vector<u32>{1, 2}));
    EXPECT_EQ(Errors("the buff lists are full"), 4u);
}
