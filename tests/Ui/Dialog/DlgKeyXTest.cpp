// The Keys page in the game window on a private X server (Xvfb), drawn by the OpenGL ES 3 back end:
// a key typed with xdotool into the capture field and a click on the assign button change the key
// map preference, through SDL, the OS input layer and the frame system's routing.
#include "DlgOptionsXKit.h"

#include "Ui/Dialog/DlgOptions.h"

#include "Base/Os/OsInput.h"
#include "Const/ConstKey.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Pref/Store/PrefStore.h"

namespace {

using namespace ctltest;

class DlgKeyXTest : public optkit::OptionsXTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartArtAndPreferences("vy-keysx"));
        PrefStoreKeyMap(ConstDefaultKeysGet(), false);
        Start(u"Keys page");
    }
};

TEST_F(DlgKeyXTest, AKeyTypedIntoTheCaptureFieldAndTheAssignButtonChangeTheKeyMap) {
    ASSERT_FLOAT_EQ(FrameGetUiScale(), 1.0f);
    page = FrameCreate(0, 0, 1, DlgKeyProc, nullptr, nullptr);
    const float2 pos{0, 0}, size{1024, 768};
    FramePlace(page, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    const FrameId actions = CtlViewGetContent(FrameGetChild(page, optkit::KEY_CHILD_ACTIONS));
    ASSERT_TRUE(actions);
    // The OS key that types "q", found through the OS layer; an action it does not produce.
    u32 keyQ = CONST_KEY_PHYSICAL;
    for (u32 k = 0; k < CONST_KEY_PHYSICAL && keyQ == CONST_KEY_PHYSICAL; ++k)
        if (OsInputGetKeyChar(k) == 'q' || OsInputGetKeyChar(k) == 'Q')
            keyQ = k;
    ASSERT_LT(keyQ, CONST_KEY_PHYSICAL);
    const u32 action = PrefGetKeyMap()[keyQ] == CONST_KEY_FIRST ? CONST_KEY_FIRST + 1 : CONST_KEY_FIRST;
    CtlFrameListSelect(actions, action);
    const std::vector<u32> before(PrefGetKeyMap(), PrefGetKeyMap() + CONST_KEY_PHYSICAL);
    for (int i = 0; i < 5; ++i)
        Pump();

    const FrameId field = FrameGetChild(page, optkit::KEY_CHILD_CAPTURE);
    const FrameId assign = FrameGetChild(page, optkit::KEY_CHILD_ASSIGN);
    ClickOn(field);
    ASSERT_TRUE(PumpUntil([&] { return FrameGetKeyFocus() == field; }));
    EXPECT_FALSE(FrameIsEnabled(assign));
    Xdo("key --window " + Window() + " q");
    ASSERT_TRUE(PumpUntil([&] { return FrameIsEnabled(assign) != 0; }));
    ClickOn(assign);
    ASSERT_TRUE(PumpUntil([&] { return PrefGetKeyMap()[keyQ] == action; }));
    for (u32 k = 0; k < CONST_KEY_PHYSICAL; ++k) {
        if (k != keyQ) {
            EXPECT_EQ(PrefGetKeyMap()[k], before[k]) << k;
        }
    }
    EXPECT_FALSE(FrameIsEnabled(assign));
}

}  // namespace
