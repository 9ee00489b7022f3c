// The edit box skin: its background by focus and read-only state, and the input-method indicator
// with the states the input-method layer may report, those without a picture included.
#include "UiCtlTestUtil.h"

#include "Ui/Controls/UiCtlBtn.h"

#include "Engine/Event/EvtOs.h"

namespace {

using namespace uitest;

TEST(UiCtlEditBoxIme, TheIndicatorPictureFollowsLanguageAndStateAndUnknownOnesDrawNothing) {
    struct Row {
        u32  language, state;
        bool drawn;
        u32  image;
    } rows[] = {
        {0, 1, false, 0},            // no input method
        {5, 1, false, 0},
        {1, 0, true, 0},             // off
        {1, 7, true, 1},             // on: the language's own picture
        {4, 0x00000002, true, 4},
        {2, 0x00030000, true, 7},    // traditional Chinese modes from 4
        {3, 0x00020000, true, 17},   // simplified Chinese modes from 15
        {3, 0x00080000, true, 23},   // the last picture
        {3, 0x00090000, false, 0},   // past the last picture
        {2, 0xFFFF0000, false, 0},
        {4, 0x00010000, false, 0},   // a mode for a language that has none: nothing, no assertion
        {1, 0x00010000, false, 0},
        {30, 1, false, 0},           // a language past the pictures
    };
    for (const Row& r : rows) {
        u32 image = 99;
        EXPECT_EQ(r.drawn, UiCtlEditBoxImeImage(r.language, r.state, &image)) << r.language << " " << r.state;
        if (r.drawn)
            EXPECT_EQ(r.image, image) << r.language << " " << r.state;
    }
}

class UiCtlEditBoxTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        parent = Plain(root, 0, {0, 0}, {800, 600});
        edit = Plain(parent, 1, {100, 100}, {200, 30});
        // What the edit control asks of the skin while it rebuilds its content (the background,
        // element 0, the frame system asks for itself).
        Scripts()[edit] = [this](const FrameMsgHdr* hdr, void*, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_CONTENT_UPDATE) {
                const float4 small{4, 4, 21, 21};
                FrameContentAddElement(hdr->frameId, UI_CTL_EDIT_ELEMENT_IME, 0, &small, 8, nullptr);
            }
            if (hdr->msgId == UI_CTL_EDIT_MSG_READ_ONLY)
                return readOnly;
            return 0;
        };
        FrameAddClass(edit, UiCtlEditBoxProc, 0);
    }
    void SetIme(u32 language, u32 state) {
        const u32 payload[3] = {0, state, language};
        EventSetImeState(payload);
        FrameContentInvalidate(edit);
        Pump();
    }
    FrameId parent = 0, edit = 0;
    u32     readOnly = 0;
};

TEST_F(UiCtlEditBoxTest, TheBackgroundLightsWithTheFocusUnlessReadOnlyAndTheIndicatorNeedsTheFocus) {
    EXPECT_PRED2(SameRect, (float4{6, 3, 6, 3}), Margins(edit));
    SetIme(2, 0x30000);
    ASSERT_EQ(1u, LayerCount(edit, 0));
    EXPECT_EQ(Art(134716), ArtOf(LayerModel(edit, 0, 0)));
    EXPECT_EQ(0u, LayerCount(edit, 8)) << "no indicator without the focus";
    ASSERT_TRUE(FrameSetKeyFocus(edit));
    SetIme(2, 0x30000);
    EXPECT_EQ(Art(134717), ArtOf(LayerModel(edit, 0, 0)));
    ASSERT_EQ(1u, LayerCount(edit, 8));
    SetIme(4, 0x10000);
    EXPECT_EQ(0u, LayerCount(edit, 8)) << "a state without a picture draws nothing";
    SetIme(5, 1);
    EXPECT_EQ(0u, LayerCount(edit, 8));
    readOnly = 1;
    SetIme(1, 1);
    EXPECT_EQ(Art(134716), ArtOf(LayerModel(edit, 0, 0))) << "read-only keeps the plain art";
    const u32 none[3] = {0, 0, 0};
    EventSetImeState(none);

    UiCtlEditHint hint{nullptr, nullptr};
    FrameSendMessage(edit, UI_CTL_EDIT_MSG_HINT, &hint, nullptr);
    EXPECT_NE(nullptr, hint.codedText);
    UiCtlEditImeWindows windows{nullptr, nullptr, nullptr};
    FrameSendMessage(edit, UI_CTL_EDIT_MSG_IME_WINDOWS, nullptr, &windows);
    EXPECT_EQ((FrameProc)UiCtlScrollProc, windows.scrollProc);
}

}  // namespace

namespace {

using namespace uitest;

class UiCtlEditListTest : public UiTest {};

TEST_F(UiCtlEditListTest, AListOpenedAboveItsEditTurnsItsBorderOverAndSwapsTopAndBottomMargins) {
    const FrameId edit = Plain(root, 1, {100, 300}, {200, 30});
    struct Row {
        float  y;  // the list's lower edge in the edit's client space
        bool   flipped;
        float4 margins;
    } rows[] = {{-150, false, {4, 4, 4, 2}}, {30, true, {4, 2, 4, 4}}};
    for (const Row& r : rows) {
        const FrameId list = Control(edit, 2, UiCtlEditListFrameProc, {0, r.y}, {200, 150});
        Pump();
        EXPECT_EQ(r.flipped ? 1 : 0, UiCtlEditListIsFlipped(list)) << r.y;
        EXPECT_PRED2(SameRect, r.margins, Margins(list)) << r.y;
        FrameDestroy(list);
    }
}

}  // namespace
