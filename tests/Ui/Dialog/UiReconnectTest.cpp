// The reconnect question: the timed form's countdown on the frame clock, its answers and the
// untimed form.
#include "Support/CtlTestUtil.h"
#include "Support/TestArchive.h"

#include "Ui/Dialog/UiReconnect.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace ctltest;

// Drives the reconnect dialog by pumping frame time and pressing keys, then reads what it did from
// two records. This list holds the texts sent to the timer label, and the notes from the test base
// hold the dialog's answers to its parent. SetUp empties the list and Make empties the notes, so a
// test sees what happened after its dialog was built.
std::vector<std::u16string> g_timerTexts;

// Put on top of the timer label's own class, it copies a text as it passes and then hands the
// message on, so the label still works as usual.
u32 TimerSpy(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == 91 && p1)  // CtlTextSetText
        g_timerTexts.push_back((const char16_t*)p1);
    return FrameCallBaseProc(hdr, p1, p2);
}

std::u16string TimeText(const char16_t* seconds) {
    return TextEncodeIdParams(RECONNECT_TEXT_TIME, {{TEXT_PARAM_LITERAL_1, u"00"}, {TEXT_PARAM_LITERAL_1 + 1, seconds}});
}

class UiReconnectTest : public CtlTest {
protected:
    void SetUp() override {
        archivePath = vytest::TempArchivePath("vy-uireconnect");
        ASSERT_TRUE(vytest::OpenDefaultArchive(archivePath, &archive));
        CtlTest::SetUp();
        parent = Plain(root, 0, {0, 0}, {1920, 1080});
        g_timerTexts.clear();
    }
    void TearDown() override {
        CtlTest::TearDown();
        vytest::CloseTestArchive(archive, archivePath);
    }
    // The text lives in a member, so the pointer passed at creation stays good after this returns,
    // until the next Make replaces it. The spy is added after creation, so a text set while the
    // dialog is being built is not recorded.
    FrameId Make(u32 timed) {
        message = TextEncodeId(1200);
        UiReconnectCreate create{timed, message.c_str()};
        const FrameId id = FrameCreate(parent, 0, 9, UiReconnectProc, &create, nullptr);
        const float2 pos{600, 400}, size{400, 200};
        FramePlace(id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        // The untimed form has no timer child, so the lookup gives 0 and no spy is added.
        if (const FrameId timer = FrameGetChild(id, RECONNECT_CHILD_TIMER))
            FrameAddClass(timer, TimerSpy, 0);
        TakeNotes();
        return id;
    }
    std::filesystem::path archivePath;
    HArchive              archive = nullptr;
    FrameId               parent = 0;
    std::u16string        message;
};

TEST_F(UiReconnectTest, TheTimedFormCountsThreeSecondsBeforeYesCanBeAnswered) {
    const FrameId box = Make(1);
    const FrameId yes = FrameGetChild(box, RECONNECT_CHILD_YES);
    ASSERT_NE(FrameGetChild(box, RECONNECT_CHILD_TIMER), 0u);
    EXPECT_FALSE(FrameIsEnabled(yes));
    Pump(1000);
    Key(CTL_KEY_ENTER);  // the yes button's key does nothing while it waits
    Pump(1000);
    // Two updates of a second leave 2 and then 1 to show. The third removes the timer child
    // instead of writing a zero, so the list stays at two texts.
    EXPECT_EQ(g_timerTexts, (std::vector<std::u16string>{TimeText(u"02"), TimeText(u"01")}));
    EXPECT_FALSE(FrameIsEnabled(yes));
    EXPECT_TRUE(TakeNotes().empty());
    Pump(1000);
    EXPECT_EQ(FrameGetChild(box, RECONNECT_CHILD_TIMER), 0u);
    EXPECT_TRUE(FrameIsEnabled(yes));
    EXPECT_EQ(g_timerTexts.size(), 2u);
    Key(CTL_KEY_ENTER);
    Pump();
    const auto notes = TakeNotes();
    // The 9 is the child id Make gives the dialog. Enter on the enabled yes button leaves 9:7,
    // while Escape in the next test leaves 9:8.
    EXPECT_NE(std::find(notes.begin(), notes.end(), "9:7"), notes.end());
}

TEST_F(UiReconnectTest, OneLongUpdateEndsTheCountdownAndNoAnswersAtOnce) {
    const FrameId late = Make(1);
    // One step of 4 s passes the whole 3 s wait, so the timer goes without a single text being
    // written.
    Pump(4000);
    EXPECT_EQ(FrameGetChild(late, RECONNECT_CHILD_TIMER), 0u);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(late, RECONNECT_CHILD_YES)));
    EXPECT_TRUE(g_timerTexts.empty());
    FrameDestroy(late);
    Pump();

    const FrameId waiting = Make(1);
    Pump(500);
    Key(CTL_KEY_ESCAPE);  // no, during the countdown
    Pump();
    auto notes = TakeNotes();
    EXPECT_NE(std::find(notes.begin(), notes.end(), "9:8"), notes.end());
    FrameDestroy(waiting);
    Pump();

    const FrameId untimed = Make(0);
    EXPECT_EQ(FrameGetChild(untimed, RECONNECT_CHILD_TIMER), 0u);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(untimed, RECONNECT_CHILD_YES)));
    // Two dialogs at once share the icon list.
    const FrameId second = Make(1);
    EXPECT_TRUE(FrameIsValid(second));
}

}  // namespace
