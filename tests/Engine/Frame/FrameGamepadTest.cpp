// The gamepad part of frames: flags and margins only once gamepad support is on, the list of
// gamepad frames in order of joining and registering, and frames leaving it when destroyed.
#include "Engine/Frame/FrameInput.h"

#include "FrameTestUtil.h"

#include <vector>

using frametest::Make;

namespace {

class FrameGamepadTest : public frametest::FrameTest {
protected:
    std::vector<FrameId> Listed() {
        FrameId ids[16];
        const u32 n = FrameGamepadGetFrames(ids, 16);
        return std::vector<FrameId>(ids, ids + (n < 16 ? n : 16));
    }
};

TEST_F(FrameGamepadTest, NothingIsSetWhileSupportIsOff) {
    const FrameId a = Make(root, "a");
    FrameGamepadSetFlags(a, FRAME_GAMEPAD_TARGET, 0);
    FrameGamepadSetMargin(a, 3.0f);
    FrameGamepadRegister(a);
    EXPECT_EQ(FrameGamepadIsEnabled(), 0);
    EXPECT_EQ(FrameGamepadGetFlags(a), 0u);
    EXPECT_EQ(FrameGamepadGetMargin(a), 0.0f);
    EXPECT_TRUE(Listed().empty());
}

TEST_F(FrameGamepadTest, FlagsAreSetAndClearedAndFramesListedInOrder) {
    FrameGamepadEnable();
    const FrameId a = Make(root, "a"), b = Make(root, "b"), c = Make(a, "c");
    struct Row {
        u32 set, clear, want;
    } rows[] = {
        {0x39, 0, 0x39},  // a button's flags
        {0, 0x30, 0x09},  // a label's clearing
        {0x80, 0x01, 0x88},
        {0x01, 0x01, 0x89},  // set wins over clear of the same bit
        {0, 0xFF, 0},
    };
    for (const Row& r : rows) {
        FrameGamepadSetFlags(b, r.set, r.clear);
        EXPECT_EQ(FrameGamepadGetFlags(b), r.want) << r.set << " " << r.clear;
    }
    FrameGamepadSetFlags(a, FRAME_GAMEPAD_BUTTONS, 0);
    FrameGamepadSetFlags(a, FRAME_GAMEPAD_AXES, 0);  // listed already: stays where it is
    FrameGamepadSetFlags(c, 0, FRAME_GAMEPAD_TARGET);  // no flag: not listed
    EXPECT_EQ(Listed(), (std::vector<FrameId>{b, a}));
    FrameGamepadRegister(c);
    FrameGamepadRegister(b);
    EXPECT_EQ(Listed(), (std::vector<FrameId>{a, c, b}));
    FrameGamepadSetMargin(c, 2.5f);
    EXPECT_EQ(FrameGamepadGetMargin(c), 2.5f);

    // Destroying a frame takes it and its descendants out of the list.
    FrameDestroy(a);
    EXPECT_EQ(Listed(), (std::vector<FrameId>{b}));
    FrameDestroy(b);
    EXPECT_TRUE(Listed().empty());
}

}  // namespace
