// Knock-downs: the fall and the getting up share the knock-down's seconds, scaled down when their
// sequences are longer; a character whose model lacks them gets up for the whole time.
#include "AvCharKit.h"

#include "AgentView/AvChar.h"

namespace {

using namespace avtest;

constexpr u32 FALLING_FILE = 0x6103;

class AvCharKnockdown : public AvCharTestBase {
protected:
    void SetUp() override {
        AvCharTestBase::SetUp();
        Model(FALLING_FILE, {{2}, {15}, {16}, {56, 0.8f}, {58, 0.6f}});
        DefineClass(8, FALLING_FILE, 0, 20);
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

}  // namespace
