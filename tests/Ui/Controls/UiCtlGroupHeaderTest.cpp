// The group header (expand button and name, the name's click, the fixed style) and the shy text
// that fades while the mouse is over the sibling it watches.
#include "Support/UiCtlTestUtil.h"

#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlTextShy.h"

#include "Engine/Controls/Controls.h"

namespace {

using namespace uitest;

class UiCtlGroupHeaderTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        parent = Plain(root, 0, {0, 0}, {800, 600});
        Scripts()[parent] = [this](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto* n = (const FrameMsgNotify*)p1;
                if (n->notifyId == UI_CTL_GROUP_HEADER_NOTIFY_TOGGLED)
                    toggles.push_back((int)(unsigned_ptr)n->p1);
            }
            return 0;
        };
    }
    static u32 IsOpen(FrameId header) {
        u32 open = 7;
        FrameSendMessage(header, UI_CTL_GROUP_HEADER_MSG_IS_OPEN, nullptr, &open);
        return open;
    }
    // Places a child of the header by hand (the form file that lays it out in the game is not
    // loaded here).
    static void PlaceChild(FrameId header, u32 code, float2 pos, float2 size) {
        FramePlace(FrameGetChild(header, code), &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }

    FrameId          parent = 0;
    std::vector<int> toggles;
};

TEST_F(UiCtlGroupHeaderTest, TheButtonAndALeftClickOnTheNameToggleAndTellTheParent) {
    UseStrings({{u"zero", u"Group A", u"Group B"}});
    const FrameId header =
        Control(parent, 4, UiCtlGroupHeaderProc, {100, 100}, {300, 20}, 0, (void*)TextEncodeId(1));
    const FrameId button = FrameGetChild(header, UI_CTL_GROUP_HEADER_CHILD_BUTTON);
    const FrameId name = FrameGetChild(header, UI_CTL_GROUP_HEADER_CHILD_NAME);
    ASSERT_TRUE(button && name);
    EXPECT_TRUE(FrameIsShown(button));
    EXPECT_TRUE(FrameIsEnabled(name));
    PlaceChild(header, UI_CTL_GROUP_HEADER_CHILD_BUTTON, {0, 2}, {16, 16});
    PlaceChild(header, UI_CTL_GROUP_HEADER_CHILD_NAME, {20, 0}, {200, 20});
    Pump();
    EXPECT_EQ(0u, IsOpen(header));

    FrameSendMessage(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(1u, IsOpen(header));
    // A left press on the name clicks the button; the right button does not.
    Press(150, 110);
    Release(150, 110);
    EXPECT_EQ(0u, IsOpen(header));
    Mouse(EVENT_MOUSE_MOVE, 0, 150, 110, 0);
    Mouse(EVENT_MOUSE_DOWN, 2, 150, 110, 4);
    Pump();
    Mouse(EVENT_MOUSE_UP, 2, 150, 110, 0);
    Pump();
    EXPECT_EQ(0u, IsOpen(header));
    EXPECT_EQ((std::vector<int>{1, 0}), toggles);

    // Set from the owner: no notification.
    FrameSendMessage(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, CtlArg(1), nullptr);
    EXPECT_EQ(1u, IsOpen(header));
    EXPECT_EQ(2u, toggles.size());

    // The name as decoded, and a new name.
    ServeText();
    Pump();
    TArray<char16_t> decoded(16);
    FrameSendMessage(header, UI_CTL_GROUP_HEADER_MSG_GET_NAME, nullptr, &decoded);
    EXPECT_EQ(u"Group A", std::u16string(decoded.Ptr()));
    TakeNotes();
    FrameSendMessage(header, UI_CTL_GROUP_HEADER_MSG_SET_NAME, (void*)TextEncodeId(2), nullptr);
    ServeText();
    Pump();
    FrameSendMessage(header, UI_CTL_GROUP_HEADER_MSG_GET_NAME, nullptr, &decoded);
    EXPECT_EQ(u"Group B", std::u16string(decoded.Ptr()));
    const std::vector<std::string> notes = TakeNotes();
    EXPECT_TRUE(std::find(notes.begin(), notes.end(), "4:8") != notes.end()) << "the name's decoding reported";
    EXPECT_DEATH(FrameSendMessage(header, UI_CTL_GROUP_HEADER_MSG_IS_OPEN, nullptr, nullptr), Asserts("isOpen"));
}

TEST_F(UiCtlGroupHeaderTest, AFixedHeaderHidesItsButtonAndItsNameTakesNoClick) {
    const FrameId header = Control(parent, 4, UiCtlGroupHeaderProc, {100, 100}, {300, 20},
                                   UI_CTL_GROUP_HEADER_STYLE_FIXED, (void*)TextEncodeId(1));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(header, UI_CTL_GROUP_HEADER_CHILD_BUTTON)));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(header, UI_CTL_GROUP_HEADER_CHILD_NAME)));
    PlaceChild(header, UI_CTL_GROUP_HEADER_CHILD_NAME, {20, 0}, {200, 20});
    Pump();
    Press(150, 110);
    Release(150, 110);
    EXPECT_TRUE(toggles.empty());
    EXPECT_EQ(0u, IsOpen(header));
}

TEST_F(UiCtlGroupHeaderTest, TheShyTextFadesOnceWhileTheMouseIsInsideItsSibling) {
    const FrameId sibling = Plain(parent, 5, {100, 100}, {200, 200});
    const FrameId inner = Plain(sibling, 1, {50, 50}, {50, 50});
    const FrameId other = Plain(parent, 6, {400, 100}, {100, 100});
    const FrameId shy = Control(parent, 7, UiCtlTextShyProc, {100, 320}, {200, 20});
    (void)inner, (void)other;
    FrameSendMessage(shy, UI_CTL_TEXT_SHY_MSG_WATCH, CtlArg(5), nullptr);
    Pump();
    EXPECT_FLOAT_EQ(1.0f, FrameGetOpacity(shy));

    // Into the sibling: 0.2 in 0.2 s. Moving on to a frame inside it half-way starts no new fade:
    // the opacity follows the same course as when the mouse stays put.
    auto enterAndSample = [&](bool moveInside) {
        Mouse(EVENT_MOUSE_MOVE, 0, 450, 150, 0);
        for (int i = 0; i < 20; ++i)
            Pump(50);
        EXPECT_NEAR(1.0f, FrameGetOpacity(shy), 1e-4f);
        Mouse(EVENT_MOUSE_MOVE, 0, 120, 120, 0);
        Pump(50);
        Pump(50);
        const float halfway = FrameGetOpacity(shy);
        EXPECT_GT(halfway, 0.25f);
        EXPECT_LT(halfway, 0.95f);
        Mouse(EVENT_MOUSE_MOVE, 0, moveInside ? 170 : 121, moveInside ? 170 : 121, 0);
        Pump(30);
        return FrameGetOpacity(shy);
    };
    enterAndSample(false);
    const float stayed = enterAndSample(false);
    const float movedInside = enterAndSample(true);
    EXPECT_LT(stayed, 0.5f);
    // The frame clock's smoothing leaves a few thousandths between the runs.
    EXPECT_NEAR(stayed, movedInside, 0.015f);
    for (int i = 0; i < 10; ++i)
        Pump(50);
    EXPECT_NEAR(0.2f, FrameGetOpacity(shy), 1e-4f);
    Mouse(EVENT_MOUSE_MOVE, 0, 120, 120, 0);
    Pump();
    EXPECT_NEAR(0.2f, FrameGetOpacity(shy), 1e-4f);

    // Out to a frame that is not inside: back to 1.0 in 0.6 s.
    Mouse(EVENT_MOUSE_MOVE, 0, 450, 150, 0);
    for (int i = 0; i < 4; ++i)
        Pump(50);
    EXPECT_LT(FrameGetOpacity(shy), 0.9f);
    for (int i = 0; i < 12; ++i)
        Pump(50);
    EXPECT_NEAR(1.0f, FrameGetOpacity(shy), 1e-4f);

    // Watching another sibling while the mouse is in it fades at once; watching none brings it back.
    FrameSendMessage(shy, UI_CTL_TEXT_SHY_MSG_WATCH, CtlArg(6), nullptr);
    for (int i = 0; i < 10; ++i)
        Pump(50);
    EXPECT_NEAR(0.2f, FrameGetOpacity(shy), 1e-4f);
    FrameSendMessage(shy, UI_CTL_TEXT_SHY_MSG_WATCH, CtlArg(0xFFFFFFFF), nullptr);
    for (int i = 0; i < 20; ++i)
        Pump(50);
    EXPECT_NEAR(1.0f, FrameGetOpacity(shy), 1e-4f);
}

}  // namespace
