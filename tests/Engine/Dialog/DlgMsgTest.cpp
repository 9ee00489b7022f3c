// The message box: its button forms, results by click, Enter and Escape, staying open, parents
// that destroy it from the result, the check box, link results and its measured size.
#include "Support/CtlTestUtil.h"

#include "Engine/Dialog/DlgMsg.h"

#include <algorithm>

namespace {

using namespace ctltest;

// Boxes are created under one plain parent, and the notes taken from the test support show which
// results reached it.
class DlgMsgTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Plain(root, 0, {0, 0}, {1000, 800});
    }
    // The box gets child code 9, so its notes begin with "9:". Notes from its creation and first
    // layout are thrown away here, so a test sees only what its own input caused. The create data
    // is a local passed by address to FrameCreate.
    FrameId Box(u32 style, const char16_t* coded = nullptr) {
        DlgMsgCreate create{coded};
        const FrameId id = FrameCreate(parent, style, 9, DlgMsgProc, &create, nullptr);
        const float2 pos{100, 100}, size{400, 200};
        FramePlace(id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Pump();
        TakeNotes();
        return id;
    }
    // The buttons in creation order with their hotkey bits (0x4000 Enter, 0x2000 Escape).
    static std::vector<std::pair<u32, u32>> Buttons(FrameId box) {
        std::vector<std::pair<u32, u32>> out;
        for (FrameId c = FrameGetRelative(box, FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(box, FRAME_RELATION_NEXT_CHILD, c)) {
            // Codes below the first button belong to other parts of the box, and the check box
            // shares the buttons' range, so both are left out. Only the Enter and Escape bits of
            // each button's style are kept.
            const u32 code = FrameGetChildCode(c);
            if (code >= DLG_MSG_CHILD_BTN2 && code != DLG_MSG_CHILD_CHECK)
                out.push_back({code, FrameTestStyles(c, CTLBTN_STYLE_DEFAULT | CTLBTN_STYLE_ESCAPE)});
        }
        return out;
    }
    void ClickChild(FrameId box, u32 code) {
        float2 pos{0, 0}, size{0, 0};
        const FrameId b = FrameGetChild(box, code);
        ASSERT_NE(b, 0u);
        // Despite its name this is the button's own origin. It is mapped to the screen, and half
        // the button's size is added for the click.
        const float2 centre{0, 0};
        float2 screen;
        FrameMapPoint(&screen, b, &centre, 0);
        FrameGetGeometry(b, &pos, &size, nullptr, nullptr);
        Press(screen.x + size.x / 2, screen.y + size.y / 2);
        Release(screen.x + size.x / 2, screen.y + size.y / 2);
    }

    FrameId parent = 0;
};

// A single button answers both Enter and Escape. With two, the first created takes Enter and the
// last Escape; with three, the middle one has neither and can only be clicked.
TEST_F(DlgMsgTest, ButtonForms) {
    constexpr u32 E = CTLBTN_STYLE_DEFAULT, X = CTLBTN_STYLE_ESCAPE;
    struct Row {
        u32 style;
        std::vector<std::pair<u32, u32>> buttons;
    } rows[] = {
        {0, {{2, E | X}}},
        {DLG_MSG_STYLE_BTN_5, {{5, E | X}}},
        {DLG_MSG_STYLE_BTN_5 | DLG_MSG_STYLE_BTN_2, {{5, E}, {2, X}}},
        {DLG_MSG_STYLE_BTN_6 | DLG_MSG_STYLE_BTN_4, {{6, E}, {4, X}}},
        {DLG_MSG_STYLE_BTN_6 | DLG_MSG_STYLE_BTN_4 | DLG_MSG_STYLE_BTN_2, {{6, E}, {4, 0}, {2, X}}},
        {DLG_MSG_STYLE_BTN_6, {{2, E | X}}},  // half a three-button form is the single form
    };
    for (const Row& row : rows) {
        const FrameId box = Box(row.style);
        EXPECT_EQ(Buttons(box), row.buttons) << std::hex << row.style;
        EXPECT_TRUE(FrameTestStyles(box, FRAME_STYLE_POPUP | FRAME_STYLE_MODAL) == (FRAME_STYLE_POPUP | FRAME_STYLE_MODAL));
        FrameDestroy(box);
        Pump();
    }
}

// A button's notification id is its code plus 6: button 2 gives "9:8", 4 gives "9:10", 5 gives
// "9:11" and 6 gives "9:12". With buttons 5 and 2, Enter therefore gives 11 and Escape 8.
TEST_F(DlgMsgTest, ResultsByClickEnterAndEscapeCloseTheBox) {
    struct Row {
        u32 style;
        int how;  // 0 click the button, 1 Enter, 2 Escape
        u32 code;
        std::string note;
    } rows[] = {
        {0, 0, 2, "9:8"},
        {0, 1, 2, "9:8"},
        {0, 2, 2, "9:8"},
        {DLG_MSG_STYLE_BTN_5 | DLG_MSG_STYLE_BTN_2, 1, 5, "9:11"},
        {DLG_MSG_STYLE_BTN_5 | DLG_MSG_STYLE_BTN_2, 2, 2, "9:8"},
        {DLG_MSG_STYLE_BTN_6 | DLG_MSG_STYLE_BTN_4 | DLG_MSG_STYLE_BTN_2, 0, 4, "9:10"},
        {DLG_MSG_STYLE_BTN_6 | DLG_MSG_STYLE_BTN_4, 1, 6, "9:12"},
    };
    for (const Row& row : rows) {
        const FrameId box = Box(row.style);
        if (row.how == 0)
            ClickChild(box, row.code);
        else {
            Key(row.how == 1 ? CTL_KEY_ENTER : CTL_KEY_ESCAPE);
            Pump();
        }
        const NoteList notes = TakeNotes();
        // The note is searched for and not compared with the whole list, so other notes caused by
        // the input do not fail the row.
        EXPECT_NE(std::find(notes.begin(), notes.end(), row.note), notes.end()) << std::hex << row.style << " " << row.how;
        // The box must have destroyed itself after reporting its result.
        EXPECT_FALSE(FrameIsValid(box)) << std::hex << row.style << " " << row.how;
        FrameDestroy(box);
        Pump();
    }
}

TEST_F(DlgMsgTest, StayOpenAndAParentThatDestroysTheBox) {
    // With this style the result is still reported, but closing the box is left to its owner.
    const FrameId open = Box(DLG_MSG_STYLE_STAY_OPEN);
    ClickChild(open, DLG_MSG_CHILD_BTN2);
    EXPECT_EQ(TakeNotes(), NoteList{"9:8"});
    EXPECT_TRUE(FrameIsValid(open));
    FrameDestroy(open);
    Pump();
    const FrameId box = Box(0);
    int results = 0;
    // The parent destroys the box while the box is still inside its notification. The box must
    // then not touch its destroyed frame or report a second time, which the count of 1 checks.
    Scripts()[parent] = [&results, box](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        // Other frames and system notifications below FRAME_NOTIFY_EX also reach this script and
        // must not be counted.
        if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)p1)->frameId == box &&
            ((const FrameMsgNotify*)p1)->notifyId >= FRAME_NOTIFY_EX) {
            ++results;
            FrameDestroy(box);
        }
        return 0;
    };
    ClickChild(box, DLG_MSG_CHILD_BTN2);
    EXPECT_EQ(results, 1);
    EXPECT_FALSE(FrameIsValid(box));
    // The script holds a reference to the local results, so it has to go before the test returns.
    Scripts().erase(parent);
}

TEST_F(DlgMsgTest, TheCheckBoxOnlyNotifies) {
    const FrameId box = Box(DLG_MSG_STYLE_BTN_CHECK);
    ClickChild(box, DLG_MSG_CHILD_CHECK);
    // The id 9 lies between the results of buttons 2 and 4, which are 8 and 10. Unlike those it
    // does not close the box.
    EXPECT_EQ(TakeNotes(), NoteList{"9:9"});
    u32 checked = 0;
    // The state comes back through the second pointer, not as the return value.
    FrameSendMessage(box, DLG_MSG_MSG_GET_CHECKED, nullptr, &checked);
    EXPECT_EQ(checked, 1u);
    EXPECT_TRUE(FrameIsValid(box));
    FrameSendMessage(box, DLG_MSG_MSG_SET_CHECKED, CtlArg(0), nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_GET_CHECKED, nullptr, &checked);
    EXPECT_EQ(checked, 0u);
    // A label for a button the style did not make does nothing.
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN6_TEXT, (void*)TextEncodeId(1), nullptr);
    // A box made without the check style has no state to report, so asking for it asserts.
    EXPECT_DEATH(FrameSendMessage(Box(0), DLG_MSG_MSG_GET_CHECKED, nullptr, &checked), "BTN_CHECK");
}

TEST_F(DlgMsgTest, ALinkInTheTextIsAResult) {
    // Strings are numbered from 0, so id 1 is the text with the link.
    UseStrings({{u"zero", u"Read <a=42>more</a>."}});
    const FrameId box = Box(0, TextEncodeId(1));
    // The text arrives only when its request is served. The pumps after it let the box build the
    // text and its anchor, which the search below depends on.
    ServeText();
    Pump();
    Pump();
    // The text sits in a scrolling view, so the anchor is a child of the view's content and not of
    // the box.
    const FrameId view = FrameGetChild(box, DLG_MSG_CHILD_TEXT);
    const FrameId text = CtlViewGetContent(view);
    ASSERT_NE(text, 0u);
    FrameId anchor = 0;
    for (FrameId c = FrameGetRelative(text, FRAME_RELATION_FIRST_CHILD, 0); c;
         c = FrameGetRelative(text, FRAME_RELATION_NEXT_CHILD, c))
        if (FrameGetChildCode(c) == CTL_TEXTML_CHILD_ANCHOR)
            anchor = c;
    ASSERT_NE(anchor, 0u);
    FrameNotifyParent(anchor, CTL_TEXTBTN_NOTIFY_CLICK, nullptr, nullptr);
    // A link gives 7, one below the lowest button result. The note does not carry the link's own
    // value of 42.
    EXPECT_EQ(TakeNotes(), NoteList{"9:7"});
    EXPECT_FALSE(FrameIsValid(box));
}

TEST_F(DlgMsgTest, MeasuredSize) {
    // The casts give all three values the type u32, which a braced list in a range-based for
    // needs.
    for (u32 style : {0u, (u32)DLG_MSG_STYLE_WIDE, (u32)(DLG_MSG_STYLE_WIDE | DLG_MSG_STYLE_ICON_0)}) {
        const FrameId box = Box(style);
        float2 size{0, 0};
        FrameMeasure(&size, box);
        // The bounds are minimums that hold for the narrow, wide and icon forms alike, even though
        // these boxes have no text.
        EXPECT_GE(size.x, 330.0f) << style;
        EXPECT_GE(size.y, 130.0f) << style;
        if (style & DLG_MSG_STYLE_ICON_0) {
            EXPECT_NE(FrameGetChild(box, DLG_MSG_CHILD_ICON), 0u);
        }
        FrameDestroy(box);
        Pump();
    }
}

}  // namespace
