// The Keys page in the game window on a private X server (Xvfb), drawn by the OpenGL ES 3 back end:
// a key typed with xdotool into the capture field and a click on the assign button change the key
// map preference, through SDL, the OS input layer and the frame system's routing.
#include "DlgOptionsKit.h"
#include "Support/CtlXWindow.h"
#include "Support/TestArchive.h"

#include "Ui/Dialog/DlgOptions.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Exe/File.h"
#include "Const/ConstKey.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Pref/Store/PrefStore.h"

#include <filesystem>

namespace {

using namespace ctltest;

class DlgKeyXTest : public testing::Test, protected CtlXWindow {
protected:
    void SetUp() override {
        // Art files are archive files: an empty archive of our own, the art loads as missing.
        folder = std::filesystem::temp_directory_path() / ("vy-keysx-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(vytest::OpenDefaultArchive(folder / "art.dat", &archive));
        Scripts().clear();
        PrefStoreStart();
        PrefStoreProcs procs{};
        procs.broadcast = optkit::BroadcastPref;
        PrefStoreSetProcs(&procs);
        PrefStoreKeyMap(ConstDefaultKeysGet(), false);
        Start(u"Keys page");
    }
    void TearDown() override {
        if (page && FrameIsValid(page))
            FrameDestroy(page);
        Scripts().clear();
        PrefStoreSetProcs(nullptr);
        PrefStoreStop();
    }
    ~DlgKeyXTest() override {
        PropContextSet(nullptr);  // the archive belongs to the default context
        if (archive)
            HandleClose(archive);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    void ClickOn(FrameId id) {
        const float4 r = FrameGet(id)->rect;
        ClickAt((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    }

    std::filesystem::path folder;
    HArchive              archive = nullptr;
    FrameId               page = 0;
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
