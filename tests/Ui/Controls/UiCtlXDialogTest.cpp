// The game dialog in the game window on a private X server (Xvfb), drawn by the OpenGL ES 3 back
// end: xdotool's Escape, close-window key, collapse clicks and caption drag reach it through SDL,
// the OS input layer and the frame system's routing.
#include "Support/CtlXWindow.h"
#include "Support/UiCtlTestUtil.h"
#include "Support/TestArchive.h"

#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlDlg.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Exe/File.h"
#include "Const/ConstUiMsgIds.h"
#include "Pref/Store/PrefStore.h"

#include <filesystem>

using uitest::BroadcastPref;

namespace {

using namespace ctltest;

class UiCtlXDialogTest : public testing::Test, protected CtlXWindow {
protected:
    void SetUp() override {
        // Art files are archive files: an empty archive of our own, the art loads as missing.
        folder = std::filesystem::temp_directory_path() / ("vy-uix-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(vytest::OpenDefaultArchive(folder / "art.dat", &archive));
        Scripts().clear();
        PrefStoreStart();
        PrefStoreProcs procs{};
        procs.broadcast = BroadcastPref;
        PrefStoreSetProcs(&procs);
        Start(u"Widget set");
    }
    void TearDown() override {
        Scripts().clear();
        PrefStoreSetProcs(nullptr);
        PrefStoreStop();
    }
    ~UiCtlXDialogTest() override {
        PropContextSet(nullptr);  // the archive belongs to the default context
        if (archive)
            HandleClose(archive);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    FrameId Make(FrameId parent, u32 style, u32 code, FrameProc proc, float2 pos, float2 size) {
        const FrameId id = FrameCreate(parent, style, code, proc, nullptr, nullptr);
        FramePlace(id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        return id;
    }

    std::filesystem::path folder;
    HArchive              archive = nullptr;
};

TEST_F(UiCtlXDialogTest, EscapeTheCloseWindowKeyTheCollapseButtonAndTheCaptionWorkThroughTheWholeInputPath) {
    ASSERT_FLOAT_EQ(FrameGetUiScale(), 1.0f);
    std::vector<FrameId> closes, placements;
    const FrameId holder = Make(0, 0, 1, TestProc, {0, 0}, {1024, 768});
    Scripts()[holder] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        const auto* n = (const FrameMsgNotify*)p1;
        if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId == FRAME_NOTIFY_CLOSE) {
            closes.push_back(n->frameId);
            *(int*)n->p2 = 1;  // kept open for the next check
        }
        if (hdr->msgId == UI_MSG_DIALOG_PLACEMENT_CHANGED)
            placements.push_back(*(const FrameId*)p1);
        return 0;
    };
    FrameRegisterMessage(holder, UI_MSG_DIALOG_PLACEMENT_CHANGED);
    const FrameId dialog = Make(holder, 0, 2, TestProc, {200, 300}, {300, 200});
    FrameAddClass(dialog, UiCtlDlgProc, UI_CTL_DLG_CLOSE | UI_CTL_DLG_TITLE | UI_CTL_DLG_COLLAPSE);
    Xdo("mousemove --window " + Window() + " 1000 20");
    for (int i = 0; i < 30; ++i)
        Pump();

    // Escape closes (the holder vetoes, to go on); with the account flag on only the close-window
    // key does, here from F1.
    u32 remap[FRAME_KEYS];
    for (u32 i = 0; i < FRAME_KEYS; ++i)
        remap[i] = i;
    remap[OS_KEY_F1] = UI_CTL_DLG_KEY_CLOSE_WINDOW;
    FrameSetKeyRemap(FRAME_KEYS, remap);
    Xdo("key Escape");
    EXPECT_TRUE(PumpUntil([&] { return closes.size() == 1; })) << "Escape";
    PrefSetFlag(UI_CTL_DLG_PREF_FLAG_NO_ESCAPE, 1);
    Xdo("key Escape");
    Xdo("key F1");
    EXPECT_TRUE(PumpUntil([&] { return closes.size() == 2; })) << "the close-window key";
    for (int i = 0; i < 10; ++i)
        Pump();
    EXPECT_EQ(2u, closes.size()) << "Escape did nothing";

    // The collapse button collapses it and announces the placement.
    const float4 r = FrameGet(dialog)->rect;
    ClickAt(r.x1 - 34, r.y1 - 10);
    EXPECT_TRUE(PumpUntil([&] { return placements.size() == 1; })) << "the collapse click";
    FramePlacement placement;
    FrameGetPlacement(dialog, &placement);
    EXPECT_TRUE(placement.anchorFlags & FRAME_ANCHOR_TOGGLED);
    ClickAt(r.x1 - 34, r.y1 - 10);
    EXPECT_TRUE(PumpUntil([&] { return placements.size() == 2; })) << "expanded again";

    // Dragging the caption 40 pixels moves the dialog by 40.
    const int cx = (int)(r.x0 + 60), cy = 767 - (int)(r.y1 - 10);
    Xdo("mousemove --window " + Window() + " " + std::to_string(cx) + " " + std::to_string(cy) + " mousedown 1");
    for (int i = 0; i < 5; ++i)
        Pump();
    Xdo("mousemove --window " + Window() + " " + std::to_string(cx + 40) + " " + std::to_string(cy) + " mouseup 1");
    EXPECT_TRUE(PumpUntil([&] { return placements.size() == 3; })) << "the move's end";
    for (int i = 0; i < 5; ++i)
        Pump();
    EXPECT_FLOAT_EQ(r.x0 + 40, FrameGet(dialog)->rect.x0);
}

}  // namespace
