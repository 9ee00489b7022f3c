// Press, drag and step trackers, and the object of a class slot.
#include "Support/CtlTestUtil.h"

#include "Engine/Controls/CtlPrivate.h"

#include <cmath>

namespace {

using namespace ctltest;

class CtlPressTest : public testing::Test {
protected:
    // These settings are shared by all presses, so they are set anew before each test: 0.2 seconds
    // for a long press and a distance of 3 for a drag.
    void SetUp() override { CtlUtilsSetPressSettings(0.2f, 3); }
};

// A press turns into a drag or into a long press, whichever limit is reached first, and the change
// is returned as 1 a single time.
TEST_F(CtlPressTest, AShortSmallPressStaysAPressAndBecomesADragOnce) {
    CtlPress p;
    CtlPressBegin(&p, 5, {10, 10});
    // A move of 2.9 is still below the distance of 3.
    EXPECT_EQ(0, CtlPressMove(&p, {12.9f, 10}));
    EXPECT_EQ(0, CtlPressHold(&p, 0.19f));
    EXPECT_EQ(CTL_PRESS_PRESSED, p.pressState);
    // The distance counts from where the press began, 13 - 10 = 3, and reaching the limit exactly
    // is enough.
    EXPECT_EQ(1, CtlPressMove(&p, {13, 10}));
    EXPECT_EQ(0, CtlPressMove(&p, {20, 10})) << "reported once";
    EXPECT_EQ(0, CtlPressHold(&p, 1)) << "no long press after a drag";
    EXPECT_EQ(CTL_PRESS_MOVED, p.pressState);
    EXPECT_EQ(5u, p.pressValue);
    // The current point keeps following the pointer after the drag was reported.
    EXPECT_FLOAT_EQ(p.pressCurrent.x, 20);

    CtlPressBegin(&p, 6, {0, 0});
    // Hold times add up over the calls: 0.1 alone is too short, the second 0.1 reaches the limit.
    EXPECT_EQ(0, CtlPressHold(&p, 0.1f));
    EXPECT_EQ(1, CtlPressHold(&p, 0.1f)) << "held 0.2 seconds";
    // After a long press even a far move is no longer reported as a drag.
    EXPECT_EQ(0, CtlPressMove(&p, {50, 0}));
    CtlPressReset(&p);
    EXPECT_EQ(CTL_PRESS_IDLE, p.pressState);
}

TEST(CtlStepAccumulator, DeltasBecomeWholeStepsWithOrWithoutTheTurnReset) {
    // Each row lists deltas, the whole steps returned for each and the remainder. The sums 100,
    // 70, 120 give one step at the third delta. With the reset each turn starts over, so 50 is
    // left. A negative step works by its size: 130 gives 120 and leaves 10. A NaN is dropped, as
    // it would otherwise spoil every later sum.
    struct Row {
        float              step;
        u32                flags;
        std::vector<float> deltas, results;
        float              left;
    } rows[] = {
        {120, 0, {60, 60}, {0, 120}, 0},
        {120, 0, {-240}, {-240}, 0},
        {-120, 0, {130}, {120}, 10},
        {120, 0, {100, -30, 50}, {0, 0, 120}, 0},
        {120, CTL_STEP_RESET_ON_TURN, {100, -30, 50}, {0, 0, 0}, 50},
        {120, 0, {std::nanf(""), 120}, {0, 120}, 0},
    };
    for (const Row& r : rows) {
        CtlStepAccumulator a;
        CtlStepAccumulatorInit(&a, r.step, r.flags);
        for (size_t i = 0; i < r.deltas.size(); ++i)
            EXPECT_FLOAT_EQ(r.results[i], CtlStepAccumulatorAdd(&a, r.deltas[i])) << "step " << r.step << " #" << i;
        EXPECT_FLOAT_EQ(r.left, a.accumulated) << "step " << r.step;
    }
    CtlStepAccumulator a;
    CtlStepAccumulatorInit(&a, 120, 0);
    // Near 1e30 neighbouring floats lie far more than 120 apart, so taking off one step at a time
    // would not change the value and would not end.
    EXPECT_NEAR(CtlStepAccumulatorAdd(&a, 1e30f), 1e30f, 1e24f) << "a replayed huge delta is taken at once";
}

using CtlDragTest = CtlTest;

TEST_F(CtlDragTest, WithoutSettingsTheDeltaIsUnscaledAndAnyMoveStartsTheDrag) {
    CtlDrag d;
    CtlDragBegin(&d, {10, 10});
    // Without settings there is no distance to reach, so half a pixel starts the drag.
    EXPECT_EQ(1, CtlDragMove(&d, nullptr, {10.5f, 10}));
    EXPECT_EQ(0, CtlDragMove(&d, nullptr, {14, 12})) << "started once";
    // The delta counts from the previous move, 14 - 10.5 = 3.5, not from the beginning, which
    // would give 4.
    EXPECT_FLOAT_EQ(d.dragDelta.x, 3.5f);
    EXPECT_FLOAT_EQ(d.dragScaledDelta.y, 2);
    u32 state = 9;
    CtlDragReset(&state);
    EXPECT_EQ(0u, state);
}

// 1920 x 1080 at 96 DPI: rx = 0.05, ry = 0.0889; the smaller ratio 0.05 lies between ratio0 0 and
// ratio1 0.1, so the scale is halfway between 1 and 0.5: 0.75.
TEST_F(CtlDragTest, SettingsScaleTheMoveByTheDensity) {
    const CtlDragSettings settings{1.0f, 0.0f, 1.0f, 0.1f, 0.5f, 1};
    const float rx = 96.0f / 1920, ry = 96.0f / 1080, scale = 0.75f;
    CtlDrag d;
    CtlDragBegin(&d, {0, 0});
    // This is 0.99 * 0.75 / 0.05 = 14.85 pixels.
    const float justBelow = 0.99f * scale / rx;  // converts to 0.99 along x
    EXPECT_EQ(0, CtlDragMove(&d, &settings, {justBelow, 0}));
    EXPECT_NEAR(d.dragScaledDelta.x, 0.99f, 1e-4);
    // Neither axis reaches 1 alone, but together they do: the root of 0.99² + 0.2² is about 1.01.
    // The distance is thus taken from the beginning over both axes, while the delta checked next
    // is that of this move.
    EXPECT_EQ(1, CtlDragMove(&d, &settings, {justBelow, 0.2f * scale / ry}));
    EXPECT_NEAR(d.dragScaledDelta.y, 0.2f, 1e-4);

    // A window without a size would mean dividing by zero in the ratios, so the move counts in
    // plain pixels here.
    SetWindow(0, 0, 0);
    CtlDragBegin(&d, {0, 0});
    EXPECT_EQ(0, CtlDragMove(&d, &settings, {0.9f, 0})) << "no window yet: unscaled, below the threshold";
    EXPECT_EQ(1, CtlDragMove(&d, &settings, {1.0f, 0}));
}

using CtlPressDeathTest = CtlPressTest;
TEST_F(CtlPressDeathTest, NegativeSettingsAssert) {
    // Zero is accepted by both conditions; only negative values stop the program.
    EXPECT_DEATH(CtlUtilsSetPressSettings(-1, 3), Asserts("holdTime >= 0.0f"));
    EXPECT_DEATH(CtlUtilsSetPressSettings(0.2f, -1), Asserts("dragDistance >= 0.0f"));
}

// The object a class keeps in its slot: made value-initialised in an empty slot, destroyed and
// freed by the destroy, which leaves nothing to do for a slot already empty.
struct CtlSlotTestObject {
    // There is no constructor, so value-initialisation zeroes both fields, which the test relies
    // on.
    u32  value;
    int* destroyed;
    // Counts only once the test has set the pointer; a new object has null there.
    ~CtlSlotTestObject() {
        if (destroyed)
            ++*destroyed;
    }
};

TEST(CtlSlotDeathTest, NewFillsAnEmptySlotAndDeleteEmptiesIt) {
    void*       slot = nullptr;
    FrameMsgHdr hdr{};
    // The header holds the address of the slot, and the slot holds the object, so making and
    // deleting can change the slot itself.
    hdr.param = &slot;
    // Looking into an empty slot gives null and does not make an object.
    EXPECT_EQ(CtlSlot<CtlSlotTestObject>(&hdr), nullptr);
    CtlSlotTestObject* object = CtlSlotNew<CtlSlotTestObject>(&hdr);
    EXPECT_EQ(slot, object);
    EXPECT_EQ(object->value, 0u);
    EXPECT_EQ(object->destroyed, nullptr);
    // The death check runs in a child process, so the object here stays as it was.
    EXPECT_DEATH(CtlSlotNew<CtlSlotTestObject>(&hdr), Asserts("!*hdr.param"));

    int destroyed     = 0;
    object->destroyed = &destroyed;
    CtlSlotDelete<CtlSlotTestObject>(&hdr);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(slot, nullptr);
    // The count stays at 1: a second delete finds the slot empty and does nothing.
    CtlSlotDelete<CtlSlotTestObject>(&hdr);
    EXPECT_EQ(destroyed, 1);
    // Here the header's param itself is null, so the delete has to test it before looking into the
    // slot.
    FrameMsgHdr classMessage{};
    CtlSlotDelete<CtlSlotTestObject>(&classMessage);  // a class message has no slot
}

}  // namespace
