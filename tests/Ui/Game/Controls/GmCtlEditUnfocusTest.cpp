// The game's edit that lets go of the keyboard focus on Enter, Escape and Tab, over the real edit.
#include "Support/UiCtlTestUtil.h"

#include "Ui/Game/Controls/GmCtlEditUnfocus.h"

namespace {

using namespace uitest;

class GmCtlEditUnfocusTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        parent = Plain(root, 0, {0, 0}, {800, 600});
    }
    FrameId parent = 0;
};

// Enter, Escape and Tab let go of the focus unless the class flags keep it.
TEST_F(GmCtlEditUnfocusTest, TheUnfocusingEditLetsGoOfTheFocusUnlessItsFlagsKeepIt) {
    const struct {
        u32  key, keep;
        bool released;
    } rows[] = {
        {CTL_KEY_ENTER, 0, true},  {CTL_KEY_ESCAPE, 0, true},  {CTL_KEY_TAB, 0, true},
        {CTL_KEY_ENTER, GM_CTL_EDIT_KEEP_ON_ENTER, false},     {CTL_KEY_ESCAPE, GM_CTL_EDIT_KEEP_ON_ESCAPE, false},
        {CTL_KEY_TAB, GM_CTL_EDIT_KEEP_ON_TAB, false},         {CTL_KEY_TAB, GM_CTL_EDIT_KEEP_ON_ENTER, true},
    };
    for (const auto& row : rows) {
        const FrameId e = Control(parent, 5, GmCtlEditUnfocusProc, {100, 100}, {200, 30});
        FrameSetClassFlags(e, GmCtlEditUnfocusProc, row.keep, 0);
        Pump();
        ASSERT_TRUE(FrameSetKeyFocus(e));
        Pump();
        Key(row.key);
        Pump();
        EXPECT_EQ(row.released, FrameGetKeyFocus() != e) << row.key << " " << row.keep;
        FrameDestroy(e);
        Pump();
    }
}

}  // namespace
