// Character effects: the stored data changes when a change is reported and the view shows it when
// its effect runs (at the impact of the action it is attached to); damage and healing numbers;
// maximum changes; status and death; and the server values that are refused with an Error line.
#include "AvTestKit.h"

#include "AgentView/AvChar.h"
#include "Const/ConstSkill.h"
#include "Support/MapFiles.h"

#include <cmath>

namespace {

using namespace avtest;

using uimsg::UiMsgRecorder;

// Fixture for effects queued directly on a view. The tests change a character, check the stored
// copy in m_data, run the queued effects, then check the copy the view shows, m_dataVisible. Each
// test picks its own agent ids.
class AvCharEffect : public AvTest {
protected:
    // A character view of our own (no model) over a new agent, registered with the manager.
    CAvChar* AddChar(AgentId id, float x, float y, u32 allegiance = 1) {
        AddAgent(id, x, y);
        auto* view = new BareChar(id, allegiance);
        ManagerAddAgent(view);
        return view;
    }
    static float Shown(const AvCharStat& stat) { return AvCharStatShown(stat); }
};

// The damage goes to the victim's queue but is tied to the attacker's strike, so the victim's own
// run of free effects must leave it waiting. Only running the strike's effects moves the loss into
// the visible data and posts the messages.
TEST_F(AvCharEffect, DamageOfAStrikeShowsAtItsImpactWhileTheStoredHealthChangesAtOnce) {
    CAvChar* attacker = AddChar(1, 1000, 1000);
    CAvChar* victim   = AddChar(2, 1050, 1000);
    victim->m_charFlags |= AV_CHAR_FLAG_CONTROLLED;
    // Amounts are fractions of the maximum, so -0.25 of 480 gives the -120 checked below. Both
    // copies get the same maximum, as only the stored health may differ from the shown one before
    // the impact.
    victim->m_data->stat[AV_CHAR_STAT_HEALTH].maximum    = 480;
    victim->m_dataVisible.stat[AV_CHAR_STAT_HEALTH].maximum = 480;
    // Each pair is a message id and the number of its words to record. Word 10 of the float number
    // is read below, so its count has to be above 10.
    UiMsgRecorder ui({{UI_MSG_AGENT_FLOAT_NUMBER, 12}, {0x1000000B, 2}});

    IAgentView::ActionChar* strike = attacker->QueueAction(ACTION_CHAR_STRIKE);
    // The acting agent and code tell the damage queued next which action it belongs to. They must
    // be set after the strike is queued and before QueueDamage, and they are cleared afterwards so
    // that later effects are not tied to the strike.
    AvCharModule().actingAgent     = 1;
    AvCharModule().actingCode      = ACTION_CHAR_STRIKE;
    victim->QueueDamage(1, -0.25f, 0, 0);
    AvCharModule().actingAgent = 0;

    EXPECT_FLOAT_EQ(Shown(victim->m_data->stat[AV_CHAR_STAT_HEALTH]), 0.75f);
    victim->RunFreeEffects();  // waits for the strike
    EXPECT_FLOAT_EQ(Shown(victim->m_dataVisible.stat[AV_CHAR_STAT_HEALTH]), 1.0f);
    EXPECT_EQ(ui.Count(UI_MSG_AGENT_FLOAT_NUMBER), 0u);

    // Called on the attacker, this also takes the effect out of the victim's queue, as the check
    // of the queue's head shows.
    attacker->RunActionEffects(strike);
    EXPECT_FLOAT_EQ(Shown(victim->m_dataVisible.stat[AV_CHAR_STAT_HEALTH]), 0.75f);
    ASSERT_EQ(ui.Count(UI_MSG_AGENT_FLOAT_NUMBER), 1u);
    EXPECT_EQ((i32)ui.Of(UI_MSG_AGENT_FLOAT_NUMBER)[0].words[10], -120);  // amount
    ASSERT_EQ(ui.Count(0x1000000B), 1u);
    // The count message carries the size of the loss without a sign: 120, where the float number
    // holds -120.
    EXPECT_EQ(ui.Of(0x1000000B)[0].words[0], 120u);
    EXPECT_TRUE(victim->m_effectQueue.Head() == nullptr);
    // Running the effects leaves the action itself alive, so the test has to destroy it.
    attacker->DestroyAction(strike);
}

TEST_F(AvCharEffect, HealingOfTenPercentOfFourHundredEightyPostsFortyEight) {
    CAvChar* view = AddChar(3, 1000, 1000);
    view->m_charFlags |= AV_CHAR_FLAG_CONTROLLED;
    // The fourth value is the displayed fraction and the fifth the maximum: 0.5 of 480. The change
    // of 0.1 brings the fraction to 0.6 and posts 0.1 * 480 = 48 as a positive number.
    view->m_data->stat[AV_CHAR_STAT_HEALTH]        = {0, 0, 1.0f, 0.5f, 480};
    view->m_dataVisible.stat[AV_CHAR_STAT_HEALTH] = {0, 0, 1.0f, 0.5f, 480};
    UiMsgRecorder ui({{UI_MSG_AGENT_FLOAT_NUMBER, 12}, {0x1000000B, 2}});
    view->QueueStatChange(0, AV_CHAR_STAT_HEALTH, 0.1f, 0, 0);
    EXPECT_FLOAT_EQ(view->m_data->stat[AV_CHAR_STAT_HEALTH].display, 0.6f);
    view->RunFreeEffects();
    ASSERT_EQ(ui.Count(UI_MSG_AGENT_FLOAT_NUMBER), 1u);
    EXPECT_EQ(ui.Of(UI_MSG_AGENT_FLOAT_NUMBER)[0].words[10], 48u);
    EXPECT_EQ(ui.Count(0x1000000B), 0u);  // only losses are counted
    EXPECT_FLOAT_EQ(view->m_dataVisible.stat[AV_CHAR_STAT_HEALTH].display, 0.6f);
}

// The change keeps points, not fractions. At 0.5 of 100, 50 points are missing; with 200 they are
// still missing, so the fraction becomes 150 / 200 = 0.75. The rate is a fraction of the maximum
// too, so 0.1 per 100 becomes 0.05 per 200.
TEST_F(AvCharEffect, AMaximumThatDoublesKeepsTheMissingPointsMissing) {
    CAvChar* view = AddChar(4, 1000, 1000);
    view->m_data->stat[AV_CHAR_STAT_HEALTH]        = {0, 0.1f, 1.0f, 0.5f, 100};
    view->m_dataVisible.stat[AV_CHAR_STAT_HEALTH] = {0, 0.1f, 1.0f, 0.5f, 100};
    view->SetStatMax(AV_CHAR_STAT_HEALTH, 200);
    EXPECT_FLOAT_EQ(view->m_data->stat[AV_CHAR_STAT_HEALTH].display, 0.75f);
    EXPECT_FLOAT_EQ(view->m_data->stat[AV_CHAR_STAT_HEALTH].displayRate, 0.05f);
    EXPECT_EQ(view->m_dataVisible.stat[AV_CHAR_STAT_HEALTH].maximum, 100u);  // shown when the effect runs
    view->RunFreeEffects();
    EXPECT_EQ(view->m_dataVisible.stat[AV_CHAR_STAT_HEALTH].maximum, 200u);
    EXPECT_FLOAT_EQ(view->m_dataVisible.stat[AV_CHAR_STAT_HEALTH].display, 0.75f);
    EXPECT_FLOAT_EQ(view->m_dataVisible.stat[AV_CHAR_STAT_HEALTH].displayRate, 0.05f);
}

// Three steps on one view: a death by way of the queue, a death shown at once, and a return to
// life by way of the queue. The order matters, since the last step must clear the flags that the
// first two set.
TEST_F(AvCharEffect, DeathShowsWhenItsEffectRunsAndResurrectionGetsUp) {
    CAvChar* view = AddChar(5, 1000, 1000, 3);
    UiMsgRecorder ui({{AV_UI_CHAR_STATUS, 3}});
    view->ChangeStatus(CHAR_STATUS_DEAD);
    EXPECT_TRUE(view->m_data->TestStatus(CHAR_STATUS_DEAD));
    // Death empties the stored health at once, without any damage being queued; the shown health
    // follows when the effect runs.
    EXPECT_EQ(view->m_data->stat[AV_CHAR_STAT_HEALTH].display, 0.0f);
    EXPECT_FALSE(view->m_dataVisible.TestStatus(CHAR_STATUS_DEAD));
    view->RunFreeEffects();
    EXPECT_TRUE(view->m_dataVisible.TestStatus(CHAR_STATUS_DEAD));
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_FLAG_DYING);
    EXPECT_EQ(view->m_dataVisible.stat[AV_CHAR_STAT_HEALTH].display, 0.0f);
    ASSERT_EQ(ui.Count(AV_UI_CHAR_STATUS), 1u);
    EXPECT_EQ(ui.Of(AV_UI_CHAR_STATUS)[0].words, (std::vector<u32>{5, CHAR_STATUS_DEAD, CHAR_STATUS_DEAD}));

    // Shown dead at once (a character that is dead when it comes into sight), then alive again.
    view->SetStatusImmediate(CHAR_STATUS_DEAD);
    // Checked before any effect is run: the immediate form sets the flags itself instead of
    // waiting for the queue.
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_FLAG_DEAD_SHOWN);
    EXPECT_TRUE(view->m_flags & AV_AGENT_FLAG_ALIGN_GROUND);
    view->RunFreeEffects();
    view->m_dataVisible.stat[AV_CHAR_STAT_HEALTH].display = 0;
    view->ChangeStatus(0);
    view->RunFreeEffects();
    EXPECT_FALSE(view->m_charFlags & (AV_CHAR_FLAG_DEAD_SHOWN | AV_CHAR_FLAG_DYING));
    EXPECT_FALSE(view->m_flags & AV_AGENT_FLAG_ALIGN_GROUND);
    // One post more than after the first death, for the immediate showing and the resurrection
    // together.
    EXPECT_EQ(ui.Count(AV_UI_CHAR_STATUS), 2u);
}

TEST_F(AvCharEffect, ServerValuesThatIndexTablesOrAreNotFiniteAreRefusedWithAnErrorLine) {
    CAvChar* view = AddChar(6, 1000, 1000);
    struct Row {
        const char*           name;
        std::function<void()> call;
        const char*           error;
        // Whether the call still leaves an effect in the queue. Positive damage does, because it
        // is taken as 0 and not refused; the other rows must queue nothing.
        bool                  queued;
    };
    // The calls hold the view by reference and run in the loop below. The last error text spells
    // out the value of CONST_SKILLS, so it has to change along with the size of the skill table.
    const Row rows[] = {
        {"positive damage", [&] { view->QueueDamage(0, 0.5f, 0, 0); }, "counts as 0", true},
        {"damage NaN", [&] { view->QueueDamage(0, NAN, 0, 0); }, "damage nan", false},
        {"knock-down NaN", [&] { view->QueueKnockdown(NAN); }, "knock-down nan", false},
        {"aura 50", [&] { view->QueueAura(50, true); }, "aura 50", false},
        {"aura 44", [&] { view->QueueAura(44, true); }, "aura 44", false},
        {"stat 2", [&] { view->QueueStatChange(0, 2, -0.1f, 0, 0); }, "stat 2", false},
        {"stat change inf", [&] { view->QueueStatChange(0, 1, INFINITY, 0, 0); }, "stat change inf", false},
        {"server fraction NaN", [&] { view->SetStatServer(1, NAN, 0); }, "fraction nan", false},
        {"rate inf", [&] { view->SetStatDisplayRate(0, -INFINITY); }, "rate -inf", false},
        {"energy on health", [&] { view->UseEnergy(1, -0.1f); }, "energy use on stat 1", false},
        {"effect 2077", [&] { view->QueueEffectGhost(0, 2077); }, "effect 2077", false},
        {"glow 11", [&] { view->SetGlow(11); }, "glow 11", false},
        {"marker 8", [&] { view->ShowMarker(8); }, "marker 8", false},
        {"skill SKILLS", [&] { AvCharPreloadSkill(CONST_SKILLS); }, "skill 3436 refused", false},
    };
    for (const Row& row : rows) {
        // A new capture for each row, so that a line logged by an earlier row cannot satisfy this
        // one.
        MapLogCapture log;
        row.call();
        EXPECT_TRUE(log.Has(row.error)) << row.name;
        EXPECT_EQ(view->m_effectQueue.Head() != nullptr, row.queued) << row.name;
        // Empties the queue, so that the next row's check of its head sees only what that row
        // queued.
        view->RunFreeEffects();
        EXPECT_TRUE(view->m_effectQueue.Head() == nullptr) << row.name;
    }
    // The positive amount counted as none: the health is untouched.
    EXPECT_FLOAT_EQ(Shown(view->m_data->stat[AV_CHAR_STAT_HEALTH]), 1.0f);
    EXPECT_FLOAT_EQ(Shown(view->m_dataVisible.stat[AV_CHAR_STAT_HEALTH]), 1.0f);
    EXPECT_EQ(view->m_charFlags & AV_CHAR_FLAG_MARKER, 0u);
}

// The damage and healing numbers name the skill from the server: one past the skill table
// shows as a number without a skill, logged, and the health still changes.
TEST_F(AvCharEffect, ANumberWhoseSkillIsOutsideTheTableShowsWithoutTheSkill) {
    struct Row {
        const char* name;
        u32         skill;
        bool        damage;  // else a stat change of the health
        u32         kind;    // of the posted number: 7 with a skill name, 0 without
        u32         shownSkill;
    };
    // The first row is the valid case, to compare with. CONST_SKILLS is the first index past the
    // table and 0xFFFFFFFF the highest a word can hold, so both ends of the refused range are
    // tried, through damage and through a stat change.
    const Row rows[] = {
        {"damage, skill 1", 1, true, 7, 1},
        {"damage, skill past the table", CONST_SKILLS, true, 0, 0},
        {"damage, skill 0xFFFFFFFF", 0xFFFFFFFF, true, 0, 0},
        {"loss, skill past the table", CONST_SKILLS, false, 0, 0},
        {"loss, skill 0xFFFFFFFF", 0xFFFFFFFF, false, 0, 0},
    };
    // Each row gets an agent of its own, so the quarter lost in one row does not lower the health
    // the next one starts from.
    AgentId id = 20;
    for (const Row& row : rows) {
        CAvChar* view = AddChar(id++, 1000, 1000);
        view->m_charFlags |= AV_CHAR_FLAG_CONTROLLED;
        view->m_data->stat[AV_CHAR_STAT_HEALTH].maximum        = 100;
        view->m_dataVisible.stat[AV_CHAR_STAT_HEALTH].maximum = 100;
        UiMsgRecorder ui({{UI_MSG_AGENT_FLOAT_NUMBER, 12}, {0x1000000B, 2}});
        MapLogCapture log;
        if (row.damage)
            view->QueueDamage(0, -0.25f, row.skill, 0);
        else
            view->QueueStatChange(0, AV_CHAR_STAT_HEALTH, -0.25f, row.skill, 0);
        view->RunFreeEffects();
        // The line is expected exactly when the skill shown differs from the one sent: 1 stays 1
        // and logs nothing, while CONST_SKILLS becomes 0 and is logged.
        EXPECT_EQ(log.Has("outside the skill table"), row.shownSkill != row.skill) << row.name;
        EXPECT_FLOAT_EQ(Shown(view->m_dataVisible.stat[AV_CHAR_STAT_HEALTH]), 0.75f) << row.name;
        ASSERT_EQ(ui.Count(UI_MSG_AGENT_FLOAT_NUMBER), 1u) << row.name;
        const std::vector<u32> number = ui.Of(UI_MSG_AGENT_FLOAT_NUMBER)[0].words;
        EXPECT_EQ(number[5], row.kind) << row.name;
        EXPECT_EQ(number[7], row.shownSkill) << row.name;
        EXPECT_EQ((i32)number[10], -25) << row.name;
        ASSERT_EQ(ui.Count(0x1000000B), 1u) << row.name;
        // The count message must carry the replaced skill as well, not the raw word from the
        // server. Its size is 0.25 * 100 = 25.
        EXPECT_EQ(ui.Of(0x1000000B)[0].words, (std::vector<u32>{25, row.shownSkill})) << row.name;
    }
}

// The maximum health is a word from the server: a blow of the whole health (or more) on a maximum
// of 2^31 or above rounds to the lowest signed number, whose size the damage count still takes.
TEST_F(AvCharEffect, ABlowOnAMaximumPastTheSignedRangeIsCountedAtTheRangesEnd) {
    struct Row {
        const char* name;
        u32         maximum;
        float       amount;
        bool        damage;  // else a stat change of the health
    };
    // Each product reaches or passes the signed minimum of -2^31: -1 * 2^31 meets it exactly, and
    // -5 * 0x7FFFFFFF is about -10.7 billion. Converting a float below that range to a signed
    // integer is undefined in C++, so the limit has to be applied before the conversion.
    const Row rows[] = {
        {"damage, maximum 0xFFFFFFFF", 0xFFFFFFFF, -1.0f, true},
        {"damage, maximum 2^31", 0x80000000, -1.0f, true},
        {"damage five times the health", 0x7FFFFFFF, -5.0f, true},
        {"loss, maximum 0xFFFFFFFF", 0xFFFFFFFF, -1.0f, false},
    };
    AgentId id = 30;
    for (const Row& row : rows) {
        CAvChar* view = AddChar(id++, 1000, 1000);
        view->m_charFlags |= AV_CHAR_FLAG_CONTROLLED;
        view->m_data->stat[AV_CHAR_STAT_HEALTH].maximum        = row.maximum;
        view->m_dataVisible.stat[AV_CHAR_STAT_HEALTH].maximum = row.maximum;
        UiMsgRecorder ui({{UI_MSG_AGENT_FLOAT_NUMBER, 12}, {0x1000000B, 2}});
        if (row.damage)
            view->QueueDamage(0, row.amount, 0, 0);
        else
            view->QueueStatChange(0, AV_CHAR_STAT_HEALTH, row.amount, 0, 0);
        view->RunFreeEffects();
        ASSERT_EQ(ui.Count(0x1000000B), 1u) << row.name;
        // The size of -2^31 is 2^31, which fits an unsigned word but not a signed one.
        EXPECT_EQ(ui.Of(0x1000000B)[0].words[0], 0x80000000u) << row.name;
        ASSERT_EQ(ui.Count(UI_MSG_AGENT_FLOAT_NUMBER), 1u) << row.name;
        // The same bits, here standing for the signed amount -2^31.
        EXPECT_EQ(ui.Of(UI_MSG_AGENT_FLOAT_NUMBER)[0].words[10], 0x80000000u) << row.name;
    }
}

// A state other than zero waits in the queue, while zero takes effect at once. The queued 2 must
// go with it, or a later run would bring back a state already ended.
TEST_F(AvCharEffect, ComboStateZeroDropsTheQueuedOneAndShowsAtOnce) {
    CAvChar* view = AddChar(7, 1000, 1000);
    UiMsgRecorder ui({{AV_UI_CHAR_COMBO, 2}});
    view->SetComboState(2);
    EXPECT_EQ(view->m_comboState, 0);
    view->SetComboState(0);
    EXPECT_TRUE(view->m_effectQueue.Head() == nullptr);
    // A single post, for the zero: the dropped 2 was not announced.
    ASSERT_EQ(ui.Count(AV_UI_CHAR_COMBO), 1u);
    EXPECT_EQ(ui.Of(AV_UI_CHAR_COMBO)[0].words, (std::vector<u32>{7, 0}));
    view->SetComboState(3);
    view->RunFreeEffects();
    EXPECT_EQ(view->m_comboState, 3);
    EXPECT_EQ(ui.Of(AV_UI_CHAR_COMBO).back().words, (std::vector<u32>{7, 3}));
}

}  // namespace

namespace {

using namespace avtest;

// Fixture for the free functions that take an agent id and find the view themselves.
class AvCharApiEffect : public AvTest {};

// Agent 8 has a view and agent 9 has none. The same kind of call must reach the view's effects for
// the first and the stored character data for the second.
TEST_F(AvCharApiEffect, ForwardsReachTheViewOrTheStoredDataOfAnAgentWithoutOne) {
    AddAgent(8, 1000, 1000);
    auto* view = new BareChar(8, 1);
    ManagerAddAgent(view);
    view->m_data->stat[AV_CHAR_STAT_HEALTH].maximum = 100;

    // With a view: stored at once, shown when the effect runs.
    AvCharQueueDamage(8, 0, -0.5f, 0, 0);
    EXPECT_FLOAT_EQ(AvCharStatShown(view->m_data->stat[AV_CHAR_STAT_HEALTH]), 0.5f);
    EXPECT_FLOAT_EQ(AvCharStatShown(view->m_dataVisible.stat[AV_CHAR_STAT_HEALTH]), 1.0f);
    view->RunFreeEffects();
    EXPECT_FLOAT_EQ(AvCharStatShown(view->m_dataVisible.stat[AV_CHAR_STAT_HEALTH]), 0.5f);
    AvCharSetComboState(8, 2);
    view->RunFreeEffects();
    EXPECT_EQ(AvCharGetComboState(8), 2u);
    AvCharFadeTo(8, 0, 0);
    // The fade is checked without running any effects: with these arguments the alpha is 0 as soon
    // as the call returns.
    EXPECT_EQ(view->m_baseAlpha, 0);

    // Without a view: the stored data of agent 9.
    AvCharQueueDamage(9, 0, -0.25f, 0, 0);
    AvCharSetLevel(9, 12);
    AvCharChangeStatus(9, CHAR_STATUS_DEAD);
    // Agent 9 was not added in this test, yet its level and status can be read back by id, so the
    // stored data does not depend on a view.
    EXPECT_EQ(AvCharDataGetLevel(9), 12);
    EXPECT_TRUE(AvCharDataGetStatus(9) & CHAR_STATUS_DEAD);
    {
        MapLogCapture log;
        // Unlike level and status, the combo state is read from the view, so without one the
        // answer is 0 and a line is logged.
        EXPECT_EQ(AvCharGetComboState(9), 0u);
        EXPECT_TRUE(log.Has("no character view"));
        // Agent 0 is refused as the one hit, though the calls above pass 0 as the second argument
        // without trouble.
        AvCharQueueDamage(0, 0, -0.25f, 0, 0);
        EXPECT_TRUE(log.Has("damage for agent 0 refused"));
    }
}

}  // namespace
