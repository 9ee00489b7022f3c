// The frame-rate rule from its inputs alone; tests/Main shows that the program's handlers and
// the "fps" option reach it.
#include "Ui/Ui.h"

#include <gtest/gtest.h>

namespace {

TEST(UiFrameRate, RuleFollowsTheRequestThePreferenceTheDeviceAndTheOption) {
    struct Row {
        u32  requested, fpsLimit;
        bool device;
        u32  refreshRate;
        bool vsync;
        u32  fpsOption;
        u32  expected;
    };
    static const Row rows[] = {
        // No device: the refresh rate counts as 60.
        {0, 0, false, 0, false, 0, 400},
        {60, 0, false, 0, false, 0, 60},
        {1000, 0, false, 0, false, 0, 400},
        {5, 0, false, 0, false, 0, 15},
        {0, 1, false, 0, false, 0, 30},
        {20, 1, false, 0, false, 0, 20},
        {0, 2, false, 0, false, 0, 60},
        {90, 2, false, 0, false, 0, 60},
        {0, 3, false, 0, false, 0, 60},
        {10, 3, false, 0, false, 0, 15},
        {0, 4, false, 0, false, 0, 400},
        {120, 4, false, 0, false, 0, 120},
        {0, 3, false, 144, false, 0, 60},   // a refresh rate without a device does not count
        {0, 0, false, 60, true, 0, 400},    // nor does vertical sync
        // A device: its refresh rate caps preference 3; 0 means unknown.
        {0, 3, true, 144, false, 0, 144},
        {200, 3, true, 144, false, 0, 144},
        {100, 0, true, 144, false, 0, 100},
        {0, 3, true, 0, false, 0, 60},
        // Vertical sync unpaces a rate that reaches the refresh rate.
        {0, 0, true, 60, true, 0, 0},
        {60, 0, true, 60, true, 0, 0},
        {59, 0, true, 60, true, 0, 59},
        {0, 1, true, 60, true, 0, 30},
        {0, 3, true, 60, true, 0, 0},
        {120, 0, true, 144, true, 0, 120},
        {5, 0, true, 10, true, 0, 0},       // the minimum 15 already reaches a refresh rate of 10
        // The option replaces whatever the rule chose, limits included.
        {0, 1, false, 0, false, 25, 25},
        {500, 0, true, 60, true, 25, 25},
        {0, 0, false, 0, false, 1000, 1000},
    };
    for (const Row& row : rows) {
        UiFrameRateInputs in{};
        in.requested = row.requested;
        in.fpsLimit = row.fpsLimit;
        in.device = row.device;
        in.refreshRate = row.refreshRate;
        in.vsync = row.vsync;
        in.fpsOption = row.fpsOption;
        EXPECT_EQ(UiFrameRateChoose(in), row.expected)
            << "requested " << row.requested << " limit " << row.fpsLimit << " device " << row.device
            << " refresh " << row.refreshRate << " vsync " << row.vsync << " fps " << row.fpsOption;
    }
}

}  // namespace
