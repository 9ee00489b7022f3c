// Character views: the action queue (parking on triggers, blocking, catch-up, the sequence across
// views, the flush), animation and triggers (movement tables, stance, continuations, the rate
// limit) and the action handlers' timing of attacks and skill casts.
#include "AvCharKit.h"

#include "Const/ConstTest.h"
#include "Support/MapFiles.h"

#include <cmath>
#include <cstring>

namespace {

using namespace avtest;

constexpr u32 FIGHTER_FILE = 0x6103, FAST_FILE = 0x6104;
constexpr u32 FIGHTER = CHAR_CLASS_MONSTER_BASE | 8, FAST = CHAR_CLASS_MONSTER_BASE | 9;
constexpr u32 UI_SKILL_ACTIVATE = 0x10000027, UI_SKILL_END = 0x10000026;
constexpr u32 EMOTE_KEY = 0x12345678, GESTURE_KEY = 0x3730E023, GHOST_SEQUENCE_KEY = 0x2468ACE0;

class AvCharActionTest : public AvCharTestBase {
protected:
    void SetUp() override {
        AvCharTestBase::SetUp();
        // Attacks reach their hit point (event 1) at 0.3 s; the fast model's at 0.6 s.
        Model(FIGHTER_FILE, {{2}, {3}, {7}, {35}, {41, 1.0f, {{0.3f, 1}}}, {42, 1.0f, {{0.3f, 1}}}, {17}, {62, 2.0f},
                             {33, 1.0f, {{0.4f, 1}}}, {0, 2.0f, {}, EMOTE_KEY}, {0, 1.0f, {}, GESTURE_KEY},
                             {0, 1.0f, {}, GHOST_SEQUENCE_KEY}});
        Model(FAST_FILE, {{2}, {35}, {41, 1.0f, {{0.6f, 1}}}});
        DefineClass(8, FIGHTER_FILE, 0, 10);
        DefineClass(9, FAST_FILE, 0, 10);
    }
    void TearDown() override {
        ConstSkillSetTableForTest(nullptr, 0);
        AvCharTestBase::TearDown();
    }
    // The pending triggers of a view but its fidget, sorted by time.
    static std::vector<std::pair<u32, float>> Timed(CAvChar* view) {
        std::vector<std::pair<u32, float>> out;
        for (const auto& p : Pending(view))
            if (p.first != TRIGGER_TYPE_FIDGET)
                out.push_back(p);
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        return out;
    }
    static void ExpectTimes(const std::vector<std::pair<u32, float>>& got,
                            const std::vector<std::pair<u32, float>>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, want[i].first) << i;
            EXPECT_NEAR(got[i].second, want[i].second, 1e-4) << i;
        }
    }
    static inline int s_callbacks = 0;
};

// Attack timing: interval 1, modifier 1, hit event at 0.3 s: the hold plays for 0.2 s, then the
// attack; swing, hit and impact at 0.4, 0.45 and 0.5 s. Heavy: interval 1.25, animation 42, the
// same times and an end 0.375 s after the impact. A hit event at 0.6 s plays at once, 1.2 times
// faster.
TEST_F(AvCharActionTest, AttacksAreTimedToTheInterval) {
    CAvChar* view = AddChar(30, FIGHTER);
    view->SetAttackSpeed(1.0f, 1.0f);
    view->QueueAttack(0, 0);
    view->ProcessActions();
    EXPECT_TRUE(view->m_actionQueue.IsEmpty());
    EXPECT_EQ(view->m_animation, 35u);
    ExpectTimes(Timed(view), {{TRIGGER_TYPE_ATTACK_START, 0.2f},
                              {TRIGGER_TYPE_SWING, 0.4f},
                              {TRIGGER_TYPE_HIT, 0.45f},
                              {TRIGGER_TYPE_IMPACT, 0.5f}});
    TriggerUpdate(0.2001f);
    EXPECT_EQ(view->m_animation, 41u);
    EXPECT_NEAR(view->m_animSpeed, 1.0f, 1e-4);

    CAvChar* heavy = AddChar(31, FIGHTER);
    heavy->SetAttackSpeed(1.0f, 1.0f);
    AvCharMarkHeavyAttack();
    heavy->QueueAttack(0, 0);
    heavy->ProcessActions();
    ExpectTimes(Timed(heavy), {{TRIGGER_TYPE_ATTACK_START, 0.2f},
                               {TRIGGER_TYPE_SWING, 0.4f},
                               {TRIGGER_TYPE_HIT, 0.45f},
                               {TRIGGER_TYPE_IMPACT, 0.5f},
                               {TRIGGER_TYPE_SWING, 1.025f},
                               {TRIGGER_TYPE_ATTACK_END, 1.075f}});  // 0.3 s of the interval past the impact, moved by the hold
    TriggerUpdate(0.2001f);
    EXPECT_EQ(heavy->m_animation, 42u);

    CAvChar* fast = AddChar(32, FAST);
    fast->SetAttackSpeed(1.0f, 1.0f);
    fast->QueueAttack(0, 0);
    fast->ProcessActions();
    EXPECT_EQ(fast->m_animation, 41u);
    EXPECT_NEAR(fast->m_animSpeed, 1.2f, 1e-4);
    ExpectTimes(Timed(fast), {{TRIGGER_TYPE_SWING, 0.4f}, {TRIGGER_TYPE_HIT, 0.45f}, {TRIGGER_TYPE_IMPACT, 0.5f}});
}

// The attack speed and the attack come in separate messages: an attack of a character whose speed
// never came has no timing, so it is not shown (logged) and the queue goes on.
TEST_F(AvCharActionTest, AnAttackBeforeTheAttackSpeedIsNotShown) {
    CAvChar* view = AddChar(33, FIGHTER);
    view->PlayAnimationById(2);
    MapLogCapture log;
    view->QueueAttack(0, 0);
    view->QueueEmote(EMOTE_KEY, 0, 1);
    view->ProcessActions();
    EXPECT_TRUE(log.Has("before its attack speed"));
    EXPECT_TRUE(view->m_actionQueue.IsEmpty());
    EXPECT_TRUE(Timed(view).empty());
    EXPECT_EQ(view->m_animation, 12u);  // the emote after it
}

// A cast shorter than 0.1 s schedules only its impact and plays nothing; a longer one loops and
// releases. A skill id past the table is refused with an Error line.
TEST_F(AvCharActionTest, SkillCastsAreTimedToTheirActivation) {
    std::vector<SkillData> skills(3);
    skills[1].activation       = 0.05f;
    skills[1].activationEffect = 2077;
    skills[2].activation       = 2.0f;
    skills[2].activationEffect = 2077;
    ConstSkillSetTableForTest(skills.data(), (u32)skills.size());
    uimsg::UiMsgRecorder rec({{UI_SKILL_ACTIVATE, 4}});

    CAvChar* view = AddChar(33, FIGHTER);
    const u32 idle = view->m_animation;
    view->QueueSkillCast(0, 1);
    view->ProcessActions();
    ExpectTimes(Timed(view), {{TRIGGER_TYPE_IMPACT, 0.05f}});
    EXPECT_EQ(view->m_animation, idle);
    ASSERT_EQ(rec.Count(UI_SKILL_ACTIVATE), 1u);
    float impact = 0;
    std::memcpy(&impact, &rec.Of(UI_SKILL_ACTIVATE)[0].words[2], 4);
    EXPECT_FLOAT_EQ(impact, 0.05f);
    EXPECT_EQ(view->m_skillId, 1u);

    CAvChar* caster = AddChar(34, FIGHTER);
    caster->QueueSkillCast(0, 2);
    caster->ProcessActions();
    EXPECT_EQ(caster->m_animation, 36u);  // the loop of a cast on oneself
    ExpectTimes(Timed(caster), {{TRIGGER_TYPE_CAST_RELEASE, 2.0f}, {TRIGGER_TYPE_IMPACT, 2.0f}});

    MapLogCapture log;
    caster->QueueSkillCast(0, CONST_SKILLS);
    caster->ProcessActions();
    EXPECT_TRUE(caster->m_actionQueue.IsEmpty());
    EXPECT_EQ(log.Take().size(), 1u);

    // A duration from the server replaces the next cast's activation; one that is not finite is
    // dropped with an Error line, and so is a projectile's flight time.
    CAvChar* timed = AddChar(46, FIGHTER);
    timed->QueueSkillDuration(NAN);
    timed->QueueSkillDuration(0.02f);
    timed->QueueSkillCast(0, 2);
    const AgentPoint at = AgentPointMake(0, 0);
    timed->QueueProjectile(1, INFINITY, 0, at);
    EXPECT_EQ(timed->m_actionQueue.Count(), 2u);
    timed->ProcessActions();
    ExpectTimes(Timed(timed), {{TRIGGER_TYPE_IMPACT, 0.02f}});
    EXPECT_EQ(log.Take().size(), 2u);
}

// A strike with no attack before it waits on a new hit trigger due at once; a follow-through
// behind the blocked queue parks on the end trigger; the next trigger pass completes both and
// unblocks the queue.
TEST_F(AvCharActionTest, WaitingActionsParkOnTheirTriggersAndBlockTheQueue) {
    CAvChar* view = AddChar(35, FIGHTER);
    view->QueueStrike();
    view->QueueFollowThrough();
    view->QueueEquip(2, 0);
    view->ProcessActions();
    EXPECT_TRUE(view->m_animFlags & AV_PLAY_BLOCKED);
    EXPECT_EQ(view->m_actionSidelineQueue.Count(), 2u);
    ASSERT_EQ(view->m_actionQueue.Count(), 1u);  // the equip waits behind the block
    EXPECT_EQ(view->m_actionQueue.Head()->code, ACTION_CHAR_EQUIP);
    EXPECT_FLOAT_EQ(Due(view, TRIGGER_TYPE_HIT), 0.0f);
    EXPECT_FLOAT_EQ(Due(view, TRIGGER_TYPE_ATTACK_END), 0.0f);
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_FLAG_COMBAT_STANCE);

    TriggerUpdate(0.01f);
    EXPECT_TRUE(view->m_actionSidelineQueue.IsEmpty());
    EXPECT_FALSE(view->m_animFlags & AV_PLAY_BLOCKED);
    view->ProcessActions();
    EXPECT_TRUE(view->m_actionQueue.IsEmpty());
    EXPECT_TRUE(AvCharModule().sequence.IsEmpty());
}

// An attack, its strike and an equip queued 3 s ago are caught up in one pump: the attack's
// triggers fire at once, so the strike completes, and the equip behind it is handled; a callback
// queued after them runs then.
TEST_F(AvCharActionTest, ALateQueueIsCaughtUpInOnePump) {
    CAvChar* view = AddChar(36, FIGHTER);
    view->SetAttackSpeed(1.0f, 1.0f);
    view->QueueAttack(0, 0);
    view->QueueStrike();
    view->QueueEquip(2, 0);
    s_callbacks = 0;
    AvCharRunAfterActions([] { ++s_callbacks; });
    EXPECT_EQ(s_callbacks, 0);
    TriggerUpdate(3.0f);  // nothing of them is scheduled yet
    view->PumpActions();
    EXPECT_TRUE(view->m_actionQueue.IsEmpty());
    EXPECT_TRUE(view->m_actionSidelineQueue.IsEmpty());
    EXPECT_FALSE(view->m_animFlags & AV_PLAY_BLOCKED);
    EXPECT_EQ(s_callbacks, 1);
    EXPECT_TRUE(AvCharModule().sequence.IsEmpty());

    // Less than 2 s late: worked off in order, the strike waiting for its impact.
    view->QueueAttack(0, 0);
    view->QueueStrike();
    TriggerUpdate(1.0f);
    view->PumpActions();
    EXPECT_EQ(view->m_actionSidelineQueue.Count(), 1u);
    EXPECT_NEAR(Due(view, TRIGGER_TYPE_IMPACT), 0.5f, 1e-4);
}

// A callback after actions runs only when every action queued before it is gone, in every view;
// with none queued it runs at once.
TEST_F(AvCharActionTest, ACallbackAfterActionsWaitsForEveryEarlierAction) {
    s_callbacks = 0;
    AvCharRunAfterActions([] { ++s_callbacks; });
    EXPECT_EQ(s_callbacks, 1);

    CAvChar* a = AddChar(37, FIGHTER);
    CAvChar* b = AddChar(38, FIGHTER);
    a->QueueStrike();
    b->QueueEquip(2, 0);
    AvCharRunAfterActions([] { ++s_callbacks; });
    b->QueueEquip(3, 0);  // after the callback: not waited for
    a->ProcessActions();  // parked on its trigger, still in the sequence
    b->ProcessActions();
    EXPECT_EQ(s_callbacks, 1);
    TriggerUpdate(0.01f);  // the strike completes
    EXPECT_EQ(s_callbacks, 2);
}

// More than 500 actions in one processing call stop there with an Error line and go on in the
// next; a flush runs everything at once and leaves nothing behind.
TEST_F(AvCharActionTest, AFloodOfActionsIsSpreadOverCallsAndAFlushEmptiesEverything) {
    CAvChar* view = AddChar(39, FIGHTER);
    for (int i = 0; i < 600; ++i)
        view->QueueEquip(2, 0);
    MapLogCapture log;
    view->ProcessActions();
    EXPECT_EQ(view->m_actionQueue.Count(), 100u);
    EXPECT_EQ(log.Take().size(), 1u);
    view->ProcessActions();
    EXPECT_TRUE(view->m_actionQueue.IsEmpty());

    view->SetAttackSpeed(1.0f, 1.0f);
    view->QueueAttack(0, 0);
    view->QueueStrike();
    view->QueueSkillEffect();
    view->FlushPending();
    EXPECT_TRUE(view->m_actionQueue.IsEmpty());
    EXPECT_TRUE(view->m_actionSidelineQueue.IsEmpty());
    EXPECT_TRUE(view->m_triggerList.IsEmpty());
    EXPECT_TRUE(AvCharModule().sequence.IsEmpty());
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(AvCharActionTest, AnImpactTheSinkAwaitsIsReleasedByItsKey) {
    AvCharQueueSinkAwaitImpact(7, 1);
    AvCharQueueSinkAwaitImpact(8, 1);
    AvCharFlushSink();  // parks them on their impact triggers... and a flush completes them
    EXPECT_TRUE(AvCharSink()->m_actionSidelineQueue.IsEmpty());
    AvCharQueueSinkAwaitImpact(9, 1);
    AvCharSink()->ProcessActions();
    ASSERT_EQ(AvCharSink()->m_actionSidelineQueue.Count(), 1u);
    AvCharReleaseSinkImpact(10);  // another key: nothing
    EXPECT_EQ(AvCharSink()->m_actionSidelineQueue.Count(), 1u);
    AvCharReleaseSinkImpact(9);
    EXPECT_TRUE(AvCharSink()->m_actionSidelineQueue.IsEmpty());
    EXPECT_TRUE(AvCharModule().sequence.IsEmpty());
}

// The movement tables by direction sector, speed, stance, status 0x8 and player; turning in place.
TEST_F(AvCharActionTest, MovementAnimationsByDirectionAndSpeed) {
    CAvChar* view = AddChar(40, FIGHTER);
    struct Case {
        float vx, vy, fx, fy;
        u32   playerId, status;
        bool  stance;
        u32   animation;
    };
    const Case cases[] = {
        {100, 0, 0, 1, 0, 0, false, 17},       // sideways, negative cross product: sector 2, walk
        {-100, 0, 0, 1, 0, 0, false, 17},      // sector 6
        {0, -100, 0, 1, 0, 0, false, 18},      // backwards: sector 4
        {0, 316.3f, 0, 1, 5, 0, false, 30},    // a player at speed² 100000 straight ahead sprints
        {0, 316.3f, 0, 1, 0, 0, false, 24},    // a non-player runs
        {200, 236, 0, 1, 0, 0, false, 28},     // diagonally forward, negative cross product
        {-200, 236, 0, 1, 0, 0, false, 27},    // the other side
        {0, 200, 0, 1, 0, 0, true, 21},        // running in the stance
        {0, 200, 0, 1, 0, 0x8, false, 29},     // status 0x8
        {60, -80, 0, 1, 0, 0, false, 20},      // back and to the side, negative cross product: sector 3
        {-60, -80, 0, 1, 0, 0, false, 19},     // sector 5
    };
    for (const Case& c : cases) {
        view->m_velocity   = {c.vx, c.vy, 0};
        view->m_facing     = {c.fx, c.fy};
        view->m_playerId   = c.playerId;
        view->m_dataVisible.status = c.status;
        view->m_charFlags  = c.stance ? AV_CHAR_FLAG_COMBAT_STANCE : 0;
        EXPECT_EQ(view->ChooseMovement(), c.animation) << c.vx << " " << c.vy;
    }
    view->m_playerId = 0;
    view->m_charFlags = 0;
    view->m_dataVisible.status = 0;
    view->m_velocity = {0, 0, 0};
    EXPECT_EQ(view->ChooseMovement(), AV_ANIM_NONE);
    view->m_flags |= AV_AGENT_FLAG_TURN_LEFT;
    EXPECT_EQ(view->ChooseMovement(), 31u);
    view->m_flags &= ~AV_AGENT_FLAG_TURN_LEFT;
    view->m_flags |= AV_AGENT_FLAG_TURN_RIGHT;
    EXPECT_EQ(view->ChooseMovement(), 32u);
}

// Entering the stance twice within 4 s keeps one relax trigger, due 4 s after the second entry;
// an ally raises the alert once and gives it back when the stance relaxes.
TEST_F(AvCharActionTest, TheCombatStanceRelaxesFourSecondsAfterTheLastEntry) {
    RestartMap(MISSION_MAP_OUTPOST);
    CAvChar* view = AddChar(41, FIGHTER, 1, 3);  // a player: an ally in an outpost
    ASSERT_TRUE(view->IsAlly());
    view->EnterCombatStance();
    EXPECT_EQ(view->m_animation, 3u);  // from the idle 2
    TriggerUpdate(1.0f);
    view->EnterCombatStance();
    int relax = 0;
    for (const auto& p : Pending(view))
        if (p.first == TRIGGER_TYPE_STANCE_RELAX) {
            ++relax;
            EXPECT_NEAR(p.second, 4.0f, 1e-4);
        }
    EXPECT_EQ(relax, 1);
    EXPECT_TRUE(ManagerIsAlert());
    TriggerUpdate(3.9f);
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_FLAG_COMBAT_STANCE);
    TriggerUpdate(0.2f);
    EXPECT_FALSE(view->m_charFlags & AV_CHAR_FLAG_COMBAT_STANCE);
    EXPECT_FALSE(ManagerIsAlert());
    EXPECT_EQ(view->m_animation, 2u);
}

// What follows an animation's end: an attack enters the stance and goes on with the base
// animation; the dying animation clears the action queue.
TEST_F(AvCharActionTest, EndedAnimationsContinueByTheTable) {
    CAvChar* view = AddChar(42, FIGHTER);
    view->PlayAnimationById(41);
    view->ApplySequence();
    EXPECT_NEAR(Due(view, TRIGGER_TYPE_SEQUENCE_END), 1.0f, 1e-4);
    TriggerUpdate(1.01f);
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_FLAG_COMBAT_STANCE);
    EXPECT_TRUE(view->m_animation == 3 || view->m_animation == 7) << view->m_animation;

    view->QueueEquip(2, 0);
    view->m_animFlags |= AV_PLAY_BLOCKED;
    view->PlayAnimationById(62);
    view->ApplySequence();
    TriggerUpdate(2.01f);
    EXPECT_TRUE(view->m_actionQueue.IsEmpty());
}

// A play rate above 50 is logged and replaced by 1; a missing sequence counts as 1 s.
TEST_F(AvCharActionTest, PlayRatesAboveFiftyAreLoggedAndPlayedAtOne) {
    CAvChar* view = AddChar(43, FIGHTER);
    MapLogCapture log;
    view->PlayAnimationFor(62, 0.01f);  // a 2 s sequence in 0.01 s
    EXPECT_EQ(view->m_animSpeed, 1.0f);
    EXPECT_FALSE(log.Take().empty());  // the agent's line (its text comes from the string files)
    view->PlayAnimationFor(41, 0.5f);
    EXPECT_NEAR(view->m_animSpeed, 2.0f, 1e-4);
    // A looping scripted emote plays until it is ended, also by the end of a cinematic.
    view->PlayScriptedEmote(EMOTE_KEY, true, 1);
    EXPECT_EQ(view->m_animation, 60u);
    AvCinematicBegin();
    AvCinematicEnd();
    EXPECT_EQ(view->m_animation, 2u);
    view->SetSequence(0, -1, 0.25f);  // no sequence: it counts as 1 s at rate 1
    EXPECT_EQ(view->m_seqIndex, -1);
    EXPECT_EQ(view->m_seqDuration, 1.0f);
    EXPECT_EQ(view->m_animSpeed, 1.0f);
}

// Emotes play their sequence as animation 12 (13 looping) while the current animation ranks at
// most 32, the base animation when the model lacks it; a repeated looping emote with flag 0x8 is
// skipped. Gestures and sequences with ghosts play their sequence as 12; a pick-up plays 33 and
// finishes at the sequence's pick-up point.
TEST_F(AvCharActionTest, EmotesGesturesAndPickUps) {
    CAvChar* view = AddChar(44, FIGHTER);
    view->QueueEmote(EMOTE_KEY, 0, 1);
    view->ProcessActions();
    EXPECT_EQ(view->m_animation, 12u);
    EXPECT_EQ(view->m_seqId, EMOTE_KEY);
    EXPECT_NEAR(view->m_seqDuration, 2.0f, 1e-4);

    view->QueueEmote(EMOTE_KEY, 0x10, 1);
    view->ProcessActions();
    EXPECT_EQ(view->m_animation, 13u);
    view->m_charFlags &= ~AV_CHAR_FLAG_RESTART_SEQ;
    view->QueueEmote(EMOTE_KEY, 0x18, 1);  // the same looping emote again: skipped
    view->ProcessActions();
    EXPECT_FALSE(view->m_charFlags & AV_CHAR_FLAG_RESTART_SEQ);
    EXPECT_TRUE(view->m_actionQueue.IsEmpty());

    view->QueueEmote(0x7777, 0, 1);  // no such sequence: the base animation
    view->ProcessActions();
    EXPECT_EQ(view->m_animation, 2u);

    view->PlayAnimationById(41);  // an attack outranks an emote: dropped
    ASSERT_GT(AvCharAnimGetRow(41).classFlags, 32u);
    view->QueueEmote(EMOTE_KEY, 0, 1);
    view->ProcessActions();
    EXPECT_EQ(view->m_animation, 41u);
    EXPECT_TRUE(view->m_actionQueue.IsEmpty());

    view->QueueGesture(0, 0);  // a class of profession 0: the table's last row
    view->ProcessActions();
    EXPECT_EQ(view->m_animation, 12u);
    EXPECT_EQ(view->m_seqId, GESTURE_KEY);
    for (u32 code : {ACTION_CHAR_SEQUENCE_GHOST_A, ACTION_CHAR_SEQUENCE_GHOST_B}) {
        view->PlayAnimationById(2);
        if (code == ACTION_CHAR_SEQUENCE_GHOST_A)
            view->QueueSequenceGhostA(GHOST_SEQUENCE_KEY, 20);
        else
            view->QueueSequenceGhostB(GHOST_SEQUENCE_KEY, 40);  // table B index clamped to 12
        view->ProcessActions();
        EXPECT_EQ(view->m_seqId, GHOST_SEQUENCE_KEY) << code;
        EXPECT_TRUE(view->m_actionQueue.IsEmpty());
    }

    view->PlayAnimationById(2);
    view->QueuePickUp(0);
    view->ProcessActions();
    EXPECT_EQ(view->m_animation, 33u);
    EXPECT_NEAR(Due(view, TRIGGER_TYPE_PICK_UP), 0.4f, 1e-4);
}

// The size that picks a sequence's ghost from table A comes from the server as a word: the
// lowest signed values, the highest and those around the rows' edges play the sequence and
// consume the action without overflowing on the way.
TEST_F(AvCharActionTest, ASequenceGhostOfAnyServerSizeIsShown) {
    CAvChar* view = AddChar(45, FIGHTER);
    for (u32 size : {0x80000000u, 0x80000002u, 0xFFFFFFFFu, 0u, 5u, 6u, 15u, 0x7FFFFFFFu}) {
        view->PlayAnimationById(2);
        view->QueueSequenceGhostA(GHOST_SEQUENCE_KEY, size);
        view->ProcessActions();
        EXPECT_EQ(view->m_seqId, GHOST_SEQUENCE_KEY) << size;
        EXPECT_TRUE(view->m_actionQueue.IsEmpty()) << size;
    }
}

// An attack stop cancels the attack's pending steps and returns to the base animation; a skill
// end and an interrupt tell the windows which skill ended.
TEST_F(AvCharActionTest, StopsEndsAndInterrupts) {
    std::vector<SkillData> skills(2);
    skills[1].activation       = 2.0f;
    skills[1].activationEffect = 2077;
    ConstSkillSetTableForTest(skills.data(), (u32)skills.size());
    uimsg::UiMsgRecorder rec({{UI_SKILL_END, 2}});

    CAvChar* view = AddChar(45, FIGHTER);
    view->SetAttackSpeed(1.0f, 1.0f);
    view->QueueAttack(0, 0);
    view->QueueAttackStop();
    view->ProcessActions();
    for (const auto& p : Timed(view))
        EXPECT_TRUE(p.first != TRIGGER_TYPE_SWING && p.first != TRIGGER_TYPE_HIT && p.first != TRIGGER_TYPE_IMPACT &&
                    p.first != TRIGGER_TYPE_ATTACK_START)
            << p.first;
    EXPECT_EQ(view->m_animation, 2u);
    EXPECT_EQ(rec.Count(UI_SKILL_END), 0u);

    view->QueueSkillCast(0, 1);
    view->QueueSkillEnd();
    view->ProcessActions();
    EXPECT_LT(Due(view, TRIGGER_TYPE_IMPACT), 0.0f);  // cancelled
    ASSERT_EQ(rec.Count(UI_SKILL_END), 1u);
    EXPECT_EQ(rec.Of(UI_SKILL_END)[0].words, (std::vector<u32>{45, 1}));
    EXPECT_EQ(view->m_skillId, 0u);

    view->QueueSkillCast(0, 1);
    view->ProcessActions();
    view->PlayAnimationById(45);
    view->QueueSkillInterrupt();
    view->ProcessActions();
    ASSERT_EQ(rec.Count(UI_SKILL_END), 2u);
    EXPECT_EQ(rec.Of(UI_SKILL_END)[1].words, (std::vector<u32>{45, 1}));
    EXPECT_EQ(view->m_animation, 2u);
    EXPECT_EQ(view->m_skillId, 0u);
}

}  // namespace
