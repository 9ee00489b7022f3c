// Knock-downs: the fall and the getting up share the knock-down's seconds, scaled down when their
// sequences are longer; a character whose model lacks them gets up for the whole time.
#include "AvCharKit.h"

#include "AgentView/AvChar.h"

namespace {

using namespace avtest;

constexpr u32 FALLING_FILE = 0x6103;
constexpr u32 INSTANT_FILE = 0x6104;  // the fall and the getting up last no time
constexpr u32 RISING_FILE  = 0x6105;  // no fall; a getting up of no length

class AvCharKnockdown : public AvCharTestBase {
protected:
    void SetUp() override {
        AvCharTestBase::SetUp();
        Model(FALLING_FILE, {{2}, {15}, {16}, {56, 0.8f}, {58, 0.6f}});
        DefineClass(8, FALLING_FILE, 0, 20);
        Model(INSTANT_FILE, {{2}, {15}, {16}, {56, 0.0f}, {58, 0.0f}});
        DefineClass(9, INSTANT_FILE, 0, 20);
        Model(RISING_FILE, {{2}, {15}, {16}, {58, 0.0f}});
        DefineClass(10, RISING_FILE, 0, 20);
    }
};

TEST_F(AvCharKnockdown, OneSecondSplitsBetweenTheFallAndGettingUpByTheirLengths) {
    CAvChar* view = AddChar(70, CHAR_CLASS_MONSTER_BASE | 8);
    view->QueueKnockdown(1.0f);
    view->RunFreeEffects();
    EXPECT_EQ(view->m_animation, 56u);
    EXPECT_NEAR(view->m_seqDuration / view->m_animSpeed, 0.8f / 1.4f, 1e-4);  // 0.571 s
    EXPECT_NEAR(Due(view, TRIGGER_TYPE_KNOCKDOWN_END), 1.0f - 0.6f / 1.4f, 1e-4);
    // The getting up starts when the trigger fires and takes the rest, 0.429 s.
    TriggerUpdate(0.58f);
    EXPECT_EQ(view->m_animation, 58u);
    EXPECT_NEAR(view->m_seqDuration / view->m_animSpeed, 0.6f / 1.4f, 1e-4);

    // Long enough for both: unscaled.
    view->QueueKnockdown(3.0f);
    view->RunFreeEffects();
    EXPECT_NEAR(Due(view, TRIGGER_TYPE_KNOCKDOWN_END), 2.4f, 1e-4);
}

TEST_F(AvCharKnockdown, AModelWithoutTheFallGetsUpForTheWholeTime) {
    CAvChar* view = AddChar(71, MONSTER);
    view->QueueKnockdown(1.5f);
    view->RunFreeEffects();
    EXPECT_EQ(Due(view, TRIGGER_TYPE_KNOCKDOWN_END), -1.0f);
    EXPECT_NE(view->m_animation, 56u);
}

// A knock-down of negative seconds from the server is over at once: its end is due now and comes
// at the next update (the fall and the getting up were scaled by a negative factor, and for
// sequences of no length the end's due time was not a number, which the trigger queue cannot order).
TEST_F(AvCharKnockdown, NegativeSecondsEndAtOnce) {
    u32 agent = 72;
    for (const u32 classId : {CHAR_CLASS_MONSTER_BASE | 8, CHAR_CLASS_MONSTER_BASE | 9}) {
        CAvChar* view = AddChar(agent++, classId);
        view->QueueKnockdown(-1.0f);
        view->RunFreeEffects();
        EXPECT_EQ(Due(view, TRIGGER_TYPE_KNOCKDOWN_END), 0.0f) << classId;
        TriggerUpdate(0.01f);
        EXPECT_EQ(Due(view, TRIGGER_TYPE_KNOCKDOWN_END), -1.0f) << classId;
        EXPECT_EQ(view->m_animation, 58u) << classId;
    }
}

// A sequence of no length played for a time (here the getting up for the whole knock-down) ends
// at once and lets the action queue go on: its end came at a time that is not a number (no length
// at speed 0), which never fired, so that the queue stayed blocked.
TEST_F(AvCharKnockdown, ASequenceOfNoLengthPlayedForATimeEndsAtOnce) {
    CAvChar* view = AddChar(74, CHAR_CLASS_MONSTER_BASE | 10);
    view->QueueKnockdown(1.5f);
    view->RunFreeEffects();
    EXPECT_EQ(view->m_animation, 58u);
    view->ApplySequence();
    EXPECT_EQ(Due(view, TRIGGER_TYPE_SEQUENCE_END), 0.0f);
    EXPECT_TRUE(view->m_animFlags & AV_PLAY_BLOCKED);  // the getting up holds the action queue
    TriggerUpdate(0.01f);
    EXPECT_EQ(Due(view, TRIGGER_TYPE_SEQUENCE_END), -1.0f);
    EXPECT_FALSE(view->m_animFlags & AV_PLAY_BLOCKED);
}

}  // namespace
