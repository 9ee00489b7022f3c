// The game's message box and the small dialogs on it: the network wait's delay, the countdown's
// ticks and answers, and the developer text-style description.
#include "Support/CtlTestUtil.h"
#include "Support/TestArchive.h"

#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlMsgBox.h"
#include "Ui/Dialog/UiDialog.h"

#include "Const/ConstFont.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/Text.h"
#include "Pref/Store/PrefStore.h"

#include "Base/Rtl/Exe/File.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace ctltest;

// Global because SpyProc is a plain function with no access to the fixture. SetUp clears it, but
// the texts of several boxes within one test add up.
std::vector<std::u16string> g_texts;  // every message text a spied box was given

// Added on top of a box: records its message texts and passes everything on.
u32 SpyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The text is copied while the message is being handled, as the pointer belongs to the sender.
    // A null text is skipped, since a string cannot be built from it.
    if (hdr->msgId == DLG_MSG_MSG_SET_TEXT && p1)
        g_texts.push_back((const char16_t*)p1);
    // Passes the message down to the box's own procedure; without this the box would never get its
    // text or any other message.
    return FrameCallBaseProc(hdr, p1, p2);
}

class UiDialogTest : public CtlTest {
protected:
    // The skins' art comes from the archive: an empty one of our own, the art loads as missing.
    void SetUp() override {
        // The archive is opened before the frame system starts and closed after it ends, so it is
        // there for as long as a frame may ask for its art.
        archivePath = vytest::TempArchivePath("vy-uidialog");
        ASSERT_TRUE(vytest::OpenDefaultArchive(archivePath, &archive));
        CtlTest::SetUp();
        PrefStoreStart();  // the game's view and dialog skins read preferences
        parent = Plain(root, 0, {0, 0}, {1920, 1080});  // the whole screen: boxes centre themselves
        g_texts.clear();
    }
    void TearDown() override {
        PrefStoreStop();
        CtlTest::TearDown();
        vytest::CloseTestArchive(archive, archivePath);
    }
    std::filesystem::path archivePath;
    HArchive              archive = nullptr;

    // Creates the box as child 9 of the parent, which is why its notes read "9:" and then the
    // notification. The spy is added after creation, so texts set during creation are not
    // recorded, and TakeNotes drops the notes made so far.
    FrameId Make(FrameProc proc, void* createParam, u32 style = 0) {
        const FrameId id = FrameCreate(parent, style, 9, proc, createParam, nullptr);
        const float2 pos{100, 100}, size{400, 200};
        FramePlace(id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        FrameAddClass(id, SpyProc, 0);
        TakeNotes();
        return id;
    }
    // Maps the button's lower left corner to the screen and adds half its size, so the press and
    // the release both land on its centre. A missing button ends only this helper, not the calling
    // test, though the test is still marked as failed.
    void Click(FrameId box, u32 code) {
        const FrameId b = FrameGetChild(box, code);
        ASSERT_NE(b, 0u);
        float2 pos{0, 0}, size{0, 0}, screen{0, 0};
        const float2 origin{0, 0};
        FrameMapPoint(&screen, b, &origin, 0);
        FrameGetGeometry(b, &pos, &size, nullptr, nullptr);
        Press(screen.x + size.x / 2, screen.y + size.y / 2);
        Release(screen.x + size.x / 2, screen.y + size.y / 2);
    }
    FrameId parent = 0;
};

TEST_F(UiDialogTest, TheGameMessageBoxSkinsItsButtonsTakesItsTextsAndAnswersAcceptAndDecline) {
    for (const u32 button : {DLG_MSG_CHILD_BTN6, DLG_MSG_CHILD_BTN4}) {
        // The two strings hold their own copies of the coded texts, so the pointers put into the
        // create structure stay valid while the box is pumped.
        const std::u16string accept = TextEncodeId(25), decline = TextEncodeId(26);
        UiMsgBoxCreate create{{TextEncodeId(1144)}, accept.c_str(), decline.c_str()};
        const FrameId box = Make(UiMsgBoxProc, &create, DLG_MSG_STYLE_BTN_4 | DLG_MSG_STYLE_BTN_6);
        Pump();
        // A second passes without an answer and the box must still be there: it closes on a
        // button, not by itself.
        Pump(1000);
        ASSERT_TRUE(FrameIsValid(box));
        for (const u32 code : {DLG_MSG_CHILD_BTN4, DLG_MSG_CHILD_BTN6})
            EXPECT_TRUE(FrameHasClass(FrameGetChild(box, code), UiCtlBtnProc)) << code;
        // Enter stands for button 6, the accept, and Escape for button 4, the decline. Each pass
        // of the loop makes a new box, because an answer closes it.
        Key(button == DLG_MSG_CHILD_BTN6 ? CTL_KEY_ENTER : CTL_KEY_ESCAPE);  // accept, decline
        Pump();
        const auto notes = TakeNotes();
        // The parent hears 12 from child 9 for accept and 10 for decline.
        const std::string expected = button == DLG_MSG_CHILD_BTN6 ? "9:12" : "9:10";
        // Joins all notes for the failure message, so that a wrong answer can be read there.
        std::string all;
        for (const auto& n : notes)
            all += n + " ";
        EXPECT_NE(std::find(notes.begin(), notes.end(), expected), notes.end()) << button << ": " << all;
        EXPECT_FALSE(FrameIsValid(box));
    }
}

TEST_F(UiDialogTest, TheNetworkWaitShowsOnlyAfterThreeSecondsAndKeepsItselfAfterItsButton) {
    const FrameId quick = Make(DlgNetCancelProc, nullptr);
    // Just short of the three seconds, so the box exists but is still hidden.
    Pump(2900);
    EXPECT_FALSE(FrameIsShown(quick));
    FrameDestroy(quick);  // the transaction ended first: it was never seen
    Pump();

    const FrameId wait = Make(DlgNetCancelProc, nullptr);
    EXPECT_FALSE(FrameIsShown(wait));
    EXPECT_EQ(g_texts.size(), 0u);  // the text came with its creation, before the spy
    Pump(2900);
    EXPECT_FALSE(FrameIsShown(wait));
    // 2900 + 200 = 3100 ms since the creation, the first moment checked beyond the delay.
    Pump(200);
    EXPECT_TRUE(FrameIsShown(wait));
    Pump(1000);
    Key(CTL_KEY_ESCAPE);  // the cancel button
    Pump();
    const auto notes = TakeNotes();
    // This cancel button notifies 8, not the 10 of a decline, and unlike the message box the wait
    // stays open after it.
    EXPECT_NE(std::find(notes.begin(), notes.end(), "9:8"), notes.end());
    EXPECT_TRUE(FrameIsValid(wait));  // the creator ends the wait
}

TEST_F(UiDialogTest, TheCountdownTicksEachSecondThenAnswersTheDeclineAndCloses) {
    const std::u16string question = TextEncodeId(1200);
    const FrameId box = Make(DlgTimeoutProc, (void*)question.c_str());
    // The countdown starts after Make has added the spy, so the first text, with 15 seconds left,
    // is recorded too.
    DlgTimeoutStart(box, 15);
    Pump();
    // Fifteen separate steps of one second, because a single long step would skip the texts in
    // between.
    for (int tick = 0; tick < 15; ++tick)
        Pump(1000);
    // The starting text and one for each of the fifteen ticks. It has to be fatal, as the loop
    // below indexes all sixteen.
    ASSERT_EQ(g_texts.size(), 16u);
    for (u32 i = 0; i < 16; ++i) {
        // Text i shows 15 - i seconds: 15 for the first and 0 for the last, the one that comes
        // with the decline.
        const std::u16string expected =
            TextEncodeIdParams(DLG_TIMEOUT_TEXT, {{TEXT_PARAM_CODED_1, question.c_str()}, {TEXT_PARAM_VALUE_1, 15 - i}});
        EXPECT_EQ(g_texts[i], expected) << i;
    }
    const auto notes = TakeNotes();
    // Counted rather than searched for, as the decline must be sent once and not repeated by a
    // later tick.
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "9:10"), 1);
    EXPECT_FALSE(FrameIsValid(box));
}

TEST_F(UiDialogTest, ALongStallEndsTheCountdownAtOnceAndKeepingAnswersBeforeTheEnd) {
    const std::u16string question = TextEncodeId(1200);
    const FrameId stalled = Make(DlgTimeoutProc, (void*)question.c_str());
    DlgTimeoutStart(stalled, 15);
    Pump();
    // One step of 20 seconds passes the whole countdown of 15. The box does not catch up tick by
    // tick: it goes from 15 straight to 0, which makes two texts instead of sixteen, and declines
    // once.
    Pump(20000);
    ASSERT_EQ(g_texts.size(), 2u);
    EXPECT_EQ(g_texts[1],
              TextEncodeIdParams(DLG_TIMEOUT_TEXT, {{TEXT_PARAM_CODED_1, question.c_str()}, {TEXT_PARAM_VALUE_1, 0}}));
    auto notes = TakeNotes();
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "9:10"), 1);
    EXPECT_FALSE(FrameIsValid(stalled));

    const FrameId kept = Make(DlgTimeoutProc, (void*)question.c_str());
    DlgTimeoutStart(kept, 15);
    Pump();
    Pump(1000);
    // Clicked after one second, with 14 left: the accept goes out alone, without the decline that
    // the countdown would have sent at its end.
    Click(kept, DLG_MSG_CHILD_BTN6);
    Pump();
    notes = TakeNotes();
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "9:12"), 1);
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "9:10"), 0);
    EXPECT_FALSE(FrameIsValid(kept));
    Pump(20000);  // no timer of the closed box is left
    EXPECT_EQ(TakeNotes().size(), 0u);
}

TEST_F(UiDialogTest, TheTextStyleDialogListsEachStyleAndEachNamedColour) {
    // Created directly and not through Make, as no texts need spying on. The style passed is 0, so
    // the popup style checked below is one the dialog gives itself.
    const FrameId dialog = FrameCreate(parent, 0, 18, DlgDevTextProc, nullptr, u"DevText");
    Pump();
    ASSERT_TRUE(FrameIsValid(dialog));
    EXPECT_TRUE(FrameTestStyles(dialog, FRAME_STYLE_POPUP));
    // The items are not children of the dialog: its child 0 is a view, and the view's content is
    // the list that holds them.
    const FrameId list = CtlViewGetContent(FrameGetChild(dialog, 0));
    ASSERT_NE(list, 0u);
    u32 items = 0;
    // Walks the siblings from the first child until there is no next one, counting what is really
    // there rather than trusting a count kept by the list.
    for (FrameId c = FrameGetRelative(list, FRAME_RELATION_FIRST_CHILD, 0); c; c = FrameGetRelative(list, FRAME_RELATION_NEXT_CHILD, c))
        ++items;
    // Two items for each of fifteen styles and one for each of fifteen named colours: 45.
    EXPECT_EQ(items, 15u * 2 + 15);
    // The second item describes style 0 in plain text.
    TArray<char16_t> coded;
    FrameSendMessage(FrameGetChild(list, 1), CTLTEXT_MSG_GET_CODED, nullptr, &coded);
    const ConstTextStyle* style = ConstTextStyleGet(0);
    // Built from the same table row the dialog reads, with the height asked for by the style's own
    // id, so the check follows the table if its values change.
    const std::u16string description = DlgDevTextDescribeStyle(0, style->flags, style->red, style->green, style->blue,
                                                               style->fontIndex, FrameGetTextStyleHeight(style->styleId));
    EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextEncodeIdParams(8, {{TEXT_PARAM_LITERAL_1, description.c_str()}})));
}

TEST(DlgDevText, StyleDescriptionsNameEffectsColoursAndHeights) {
    // The rows cover the formatting cases. Effects 0 prints neither prefix nor names; 0x201 has
    // one named bit and one unnamed, giving "Bold, ?"; 0x150 has three named bits. Colours take
    // two hex digits each, so 1, 0x23, 4 gives 0x012304. Style 12 and font 8 have no name and
    // print "?", and a height of 20.25 is shown with one decimal as 20.2.
    const struct {
        u32         index, effects, red, green, blue, font;
        float       height;
        std::string expected;
    } rows[] = {
        {0, 0, 240, 240, 240, 0, 14.0f,
         "    * Style: BODY (0)\n    * Font: BODY (0)\n    * Effects: 0\n"
         "    * Color (RGB): 0xF0F0F0 (240, 240, 240)\n    * Height: 14.0\n\n"},
        {9, 0x201, 1, 0x23, 4, 6, 20.25f,
         "    * Style: BANNER_SUB (9)\n    * Font: BANNER_SUB (6)\n    * Effects: 0x201 (Bold, ?)\n"
         "    * Color (RGB): 0x012304 (1, 35, 4)\n    * Height: 20.2\n\n"},
        {12, 0x150, 0x12, 3, 4, 8, 9.0f,
         "    * Style: ? (12)\n    * Font: ? (8)\n    * Effects: 0x150 (Shadow, Shadow Soft, Underline)\n"
         "    * Color (RGB): 0x120304 (18, 3, 4)\n    * Height: 9.0\n\n"},
        {7, 0x400, 255, 255, 255, 3, 30.0f,
         "    * Style: HEADER_1 (7)\n    * Font: HEADER_1 (3)\n    * Effects: 0x400 (?)\n"
         "    * Color (RGB): 0xFFFFFF (255, 255, 255)\n    * Height: 30.0\n\n"},
    };
    for (const auto& row : rows) {
        const std::u16string text =
            DlgDevTextDescribeStyle(row.index, row.effects, row.red, row.green, row.blue, row.font, row.height);
        // Each UTF-16 unit is narrowed to one char, which loses nothing here because the expected
        // descriptions are plain ASCII.
        EXPECT_EQ(std::string(text.begin(), text.end()), row.expected) << row.index;
    }
}

}  // namespace
