// The edit box skin: its background by focus and read-only state, and the input-method indicator
// with the states the input-method layer may report, those without a picture included.
#include "Support/UiCtlTestUtil.h"

#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlImeCand.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiTip.h"

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace uitest;

// The upper 16 bits of the state hold a mode, which is added to the language's first mode picture:
// for language 2, 0x00030000 is mode 3 and gives 4 + 3 = 7. For language 3, mode 8 gives 15 + 8 =
// 23, the last one, and mode 9 falls past the end. With no mode, a state of 0 gives picture 0 and
// the other states shown give the picture numbered like the language.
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
        // 99 is no valid picture, so a call that reports a picture without storing one fails the
        // comparison below.
        u32 image = 99;
        EXPECT_EQ(r.drawn, UiCtlEditBoxImeImage(r.language, r.state, &image)) << r.language << " " << r.state;
        if (r.drawn) {
            EXPECT_EQ(r.image, image) << r.language << " " << r.state;
        }
    }
}

// Tests the skin on a plain frame whose script answers in place of the engine's edit, so read-only
// state and indicator are under the test's control. Tests that need a real edit create their own
// beside it.
class UiCtlEditBoxTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        parent = Plain(root, 0, {0, 0}, {800, 600});
        edit = Plain(parent, 1, {100, 100}, {200, 30});
        // What the edit control asks of the skin while it rebuilds its content (the background,
        // element 0, the frame system asks for itself).
        Scripts()[edit] = [this](const FrameMsgHdr* hdr, void*, void* p2) -> u32 {
            if (hdr->msgId == FRAME_MSG_CONTENT_UPDATE) {
                // The indicator goes on layer 8, away from the background on layer 0, so the tests
                // can count each by its layer.
                const float4 small{4, 4, 21, 21};
                FrameContentAddElement(hdr->frameId, CTL_EDIT_ELEMENT_INDICATOR, 0, &small, 8, nullptr);
            }
            // The answer goes out through the second pointer, and changing the member alters what
            // the skin hears the next time it asks.
            if (hdr->msgId == CTL_EDIT_MSG_GET_READ_ONLY)
                *(u32*)p2 = readOnly;
            return 0;
        };
        // Added after the script is in place, so a question the skin asks from its first message
        // on already has an answer.
        FrameAddClass(edit, UiCtlEditBoxProc, 0);
    }
    // The payload carries the state before the language, the reverse of the arguments. The
    // input-method state belongs to no frame, so the edit is invalidated by hand to make it
    // rebuild its content under the new state.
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
    // Language 2 in mode 3 has a picture, so the empty layer 8 below can only come from the
    // missing focus.
    SetIme(2, 0x30000);
    ASSERT_EQ(1u, LayerCount(edit, 0));
    EXPECT_EQ(Art(134716), ArtOf(LayerModel(edit, 0, 0)));
    EXPECT_EQ(0u, LayerCount(edit, 8)) << "no indicator without the focus";
    ASSERT_TRUE(FrameSetKeyFocus(edit));
    // The same state again: the focus is the one thing that differs from the first check.
    SetIme(2, 0x30000);
    EXPECT_EQ(Art(134717), ArtOf(LayerModel(edit, 0, 0)));
    ASSERT_EQ(1u, LayerCount(edit, 8));
    SetIme(4, 0x10000);
    EXPECT_EQ(0u, LayerCount(edit, 8)) << "a state without a picture draws nothing";
    SetIme(5, 1);
    EXPECT_EQ(0u, LayerCount(edit, 8));
    readOnly = 1;
    // Sets a state that has a picture and also forces the rebuild in which the skin asks about
    // read-only again. The edit still has the focus, so the plain art is due to read-only alone.
    SetIme(1, 1);
    EXPECT_EQ(Art(134716), ArtOf(LayerModel(edit, 0, 0))) << "read-only keeps the plain art";
    // The input-method state is shared by the whole process, so it is put back before other tests
    // run.
    const u32 none[3] = {0, 0, 0};
    EventSetImeState(none);

    // The fields start out null, so whatever is found in them afterwards was put there by the
    // answer to the message.
    CtlEditCapsWarning hint{nullptr, nullptr};
    FrameSendMessage(edit, CTL_EDIT_MSG_GET_CAPS_WARNING, nullptr, &hint);
    EXPECT_NE(nullptr, hint.codedText);
    EXPECT_EQ((FrameProc)UiTipTextProc, hint.labelClass);
    CtlEditChildProcs windows{nullptr, nullptr, nullptr};
    FrameSendMessage(edit, CTL_EDIT_MSG_GET_CHILD_PROCS, nullptr, &windows);
    EXPECT_EQ((FrameProc)UiCtlImeCandProc, windows.candidateProc);
    // The skin names the window classes through this message, so these checks need no input-method
    // window to be opened.
    EXPECT_EQ((FrameProc)UiCtlImeReadingProc, windows.readingProc);
    EXPECT_EQ((FrameProc)UiCtlScrollProc, windows.scrollProc);
}

// The game's edit over the engine's: the skin comes with it and follows the real edit's focus
// and read-only state; its input-method windows wear the panel and the game's buttons.
TEST_F(UiCtlEditBoxTest, TheGameEditCarriesTheSkinOverTheEngineEdit) {
    // A real edit this time, with no script: focus and read-only state come from the engine's
    // control.
    const FrameId game = Control(parent, 2, UiCtlEditProc, {100, 200}, {200, 30});
    Pump();
    EXPECT_TRUE(FrameHasClass(game, UiCtlEditBoxProc));
    EXPECT_PRED2(SameRect, (float4{6, 3, 6, 3}), Margins(game));
    // At least one, not exactly one, because only the first model on the layer, the skin's
    // background, matters here.
    ASSERT_GE(LayerCount(game, 0), 1u);
    EXPECT_EQ(Art(134716), ArtOf(LayerModel(game, 0, 0)));
    ASSERT_TRUE(FrameSetKeyFocus(game));
    // No invalidation is needed here: gaining the focus is enough to have the background redrawn.
    Pump();
    EXPECT_EQ(Art(134717), ArtOf(LayerModel(game, 0, 0)));
    FrameSendMessage(game, CTL_EDIT_MSG_SET_READ_ONLY, (void*)1, nullptr);
    // The rebuild is requested explicitly after the read-only change, so the check does not depend
    // on the message causing one.
    FrameContentInvalidate(game);
    Pump();
    EXPECT_EQ(Art(134716), ArtOf(LayerModel(game, 0, 0))) << "read-only keeps the plain art";
}

// The labelled edit: label at the left centred against the edit, which fills the rest half a
// font height further; the edit's messages, enabling and notifications pass through.
TEST_F(UiCtlEditBoxTest, TheLabeledEditPlacesItsLabelAndPassesTheEditOn) {
    // Every character is 10 wide, which makes the layout independent of installed fonts. A limit
    // of 35 fits floor(3.5) = 3 characters, 30 wide; a negative limit fits none, and never more
    // than the text holds.
    TextLayoutFontForTest font{16, [](const char16_t*, u32 count, float maxWidth, u32* chars, float* width) {
                                   const u32 n = (u32)std::min((float)count, std::max(0.0f, std::floor(maxWidth / 10)));
                                   *chars = n;
                                   *width = 10.0f * n;
                               },
                               nullptr};
    TextLayoutSetFontForTest(&font);
    UseStrings({{u"zero", u"Name"}});
    // Text id 1 is the second string given above, "Name".
    const UiCtlLabeledEditParam param{0, TextEncodeId(1)};
    std::vector<u32> heard;
    Scripts()[parent] = [&heard](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_NOTIFY)
            heard.push_back(((const FrameMsgNotify*)p1)->notifyId);
        return 0;
    };
    const FrameId le = Control(parent, 6, UiCtlLabeledEditProc, {50, 50}, {300, 40}, 0, (void*)&param);
    ServeText();
    Pump();
    // The edit is child 0 and the label child 1, although the label stands to the left.
    const FrameId edit = FrameGetChild(le, 0), label = FrameGetChild(le, 1);
    ASSERT_TRUE(edit && label);
    EXPECT_TRUE(FrameHasClass(edit, UiCtlEditBoxProc));
    float2 labelSize;
    UiCtlLabeledEditMeasureLabel(&labelSize, le);
    EXPECT_GT(labelSize.x, 0.0f);
    const float4 e = RectOf(edit), l = RectOf(label), whole = RectOf(le);
    // The half unit of tolerance here and below leaves room for positions rounded to whole pixels.
    EXPECT_NEAR(l.x0, whole.x0, 0.5f) << "label at the left";
    EXPECT_NEAR(e.x0 - l.x1, FrameGetFontHeight(le) / 2, 0.5f);
    EXPECT_NEAR(e.x1, whole.x1, 0.5f) << "the edit fills the rest";
    EXPECT_NEAR((l.y0 + l.y1) / 2, (e.y0 + e.y1) / 2, 0.5f) << "centred against the edit";

    // Written through the outer frame and read from the inner edit, so the text message must have
    // been passed on.
    CtlEditSetText(le, u"typed");
    char16_t buffer[32];
    CtlEditGetText(edit, 32, buffer);
    EXPECT_EQ(std::u16string(buffer), u"typed");
    FrameEnable(le, 0);
    EXPECT_FALSE(FrameIsEnabled(edit));
    // Enabled again before the edit is given the focus that the Enter key needs.
    FrameEnable(le, 1);
    ASSERT_TRUE(FrameSetKeyFocus(edit));
    Pump();
    // Drops what creation, typing and the focus change reported, so that an Enter found below
    // comes from the key.
    heard.clear();
    Key(CTL_KEY_ENTER);
    Pump();
    EXPECT_NE(std::find(heard.begin(), heard.end(), CTL_EDIT_NOTIFY_ENTER), heard.end()) << "Enter reaches the parent";
    // The width offered is taken whole.
    const float2 available{300, 0};
    float2       measured{0, 0};
    FrameMeasureIn(&measured, le, &available);
    EXPECT_EQ(measured.x, 300.0f);
    // The script holds a reference to the local list, so it is removed before that list goes out
    // of scope; frames torn down later could still notify the parent. The font is a local too, and
    // is taken out for the same reason.
    Scripts().erase(parent);
    TextLayoutSetFontForTest(nullptr);
    TextRecycleBuffers();
}

// The auto-complete edit wears the skin and lists its candidates in the game's list frame.
TEST_F(UiCtlEditBoxTest, TheAutoCompleteEditListsItsCandidatesInTheGamesFrame) {
    const FrameId e = Control(parent, 7, UiCtlEditAutoProc, {100, 300}, {200, 30});
    Pump();
    EXPECT_TRUE(FrameHasClass(e, UiCtlEditBoxProc));
    CtlEditAutoCompleteListInfo info{};
    // The list's classes and limits are asked for by message, so they can be checked before a list
    // exists.
    FrameSendMessage(e, CTL_EDIT_AUTOCOMPLETE_MSG_GET_LIST_INFO, nullptr, &info);
    EXPECT_EQ((FrameProc)UiCtlTextSelectableProc, info.itemProc);
    EXPECT_EQ((FrameProc)UiCtlEditListFrameProc, info.listProc);
    EXPECT_EQ(-1.0f, info.right);
    EXPECT_EQ(100.0f, info.maxHeight);
    const std::u16string words = u"alpha\0beta\0alps\0";
    TArray<char16_t> candidates;
    for (char16_t c : words)
        candidates.Add(c);
    FrameSendMessage(e, CTL_EDIT_AUTOCOMPLETE_MSG_SET_CANDIDATES, &candidates, nullptr);
    candidates.Free();
    // Key events go to the frame with the focus, so this comes before the typing.
    ASSERT_TRUE(FrameSetKeyFocus(e));
    Pump();
    const u32 down[3] = {50, 0, 0}, ch[3] = {u'a', 0, 0};  // a letter key and its character
    // Key down, character and key up are queued together, as one keystroke delivers them, and
    // reach the edit in the Pump that follows.
    Queue(EVENT_KEY_DOWN, down, sizeof(down));
    Queue(EVENT_CHAR, ch, sizeof(ch));
    Queue(EVENT_KEY_UP, down, sizeof(down));
    Pump();
    Pump();
    const FrameId list = FrameGetChild(e, CTL_EDIT_AUTOCOMPLETE_CHILD_LIST);
    ASSERT_NE(list, 0u) << "typing opens the list";
    EXPECT_TRUE(FrameHasClass(list, UiCtlEditListFrameProc));
}

TEST_F(UiCtlEditBoxTest, TheCandidateWindowWearsThePanelAndTheGamesButtons) {
    const FrameId cand = Control(parent, 3, UiCtlImeCandProc, {100, 300}, {300, 60});
    EXPECT_TRUE(FrameHasClass(cand, UiCtlTipProc));
    // Zeroed first, so the values checked below must come from the skin's answer.
    CtlImeCandInfo info{};
    FrameSendMessage(cand, CTL_IMECAND_MSG_GET_INFO, nullptr, &info);
    EXPECT_EQ((FrameProc)UiCtlImeCandEntryProc, info.candidateProc);
    EXPECT_EQ((FrameProc)UiCtlImeCandIndexProc, info.pageTextProc);
    EXPECT_EQ(3.0f, info.scrollGap);
    EXPECT_EQ(24.0f, info.verticalNumberWidth);
    const std::u16string strings = u"one\0two\0three\0";
    CtlImeCandidates list{0, 30, 1, 0, 0, 3, 3, strings.data(), (u32)strings.size()};
    FrameSendMessage(cand, CTL_IMECAND_MSG_SET_CANDIDATES, &list, nullptr);
    // The buttons and the first candidate are looked up only after the candidates have been set
    // and a frame has passed.
    Pump();
    const FrameId next = FrameGetChild(cand, CTL_IMECAND_CHILD_NEXT), prev = FrameGetChild(cand, CTL_IMECAND_CHILD_PREV);
    ASSERT_TRUE(next && prev);
    // The button carries the game's class, and its margins of 4 on each side are checked with it.
    EXPECT_TRUE(FrameHasClass(next, UiCtlImeCandNextProc));
    EXPECT_PRED2(SameRect, (float4{4, 4, 4, 4}), Margins(next));
    const FrameId first = FrameGetChild(cand, CTL_IMECAND_CHILD_CANDIDATE_FIRST);
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(FrameHasClass(first, UiCtlImeCandEntryProc));
    // The reading window is a control of its own and needs no candidates to wear the panel.
    const FrameId reading = Control(parent, 4, UiCtlImeReadingProc, {100, 400}, {100, 30});
    EXPECT_TRUE(FrameHasClass(reading, UiCtlTipProc));
}

}  // namespace

namespace {

using namespace uitest;

// Adds nothing to the base fixture but a suite name of its own; this test needs no edit skin.
class UiCtlEditListTest : public UiTest {};

// The list works out its side from where it stands against its parent, the edit, which is 30 high.
// With y growing upwards, a list 150 high at -150 ends at the edit's lower edge and keeps its
// border; one at 30 starts at the upper edge and is flipped. The margins of 4 and 2 then trade
// places.
TEST_F(UiCtlEditListTest, AListOpenedAboveItsEditTurnsItsBorderOverAndSwapsTopAndBottomMargins) {
    const FrameId edit = Plain(root, 1, {100, 300}, {200, 30});
    struct Row {
        float  y;  // the list's lower edge in the edit's client space
        bool   flipped;
        float4 margins;
    } rows[] = {{-150, false, {4, 4, 4, 2}}, {30, true, {4, 2, 4, 4}}};
    for (const Row& r : rows) {
        // Created as a child of the edit, because its position is judged in the edit's client
        // space.
        const FrameId list = Control(edit, 2, UiCtlEditListFrameProc, {0, r.y}, {200, 150});
        Pump();
        EXPECT_EQ(r.flipped ? 1 : 0, UiCtlEditListIsFlipped(list)) << r.y;
        EXPECT_PRED2(SameRect, r.margins, Margins(list)) << r.y;
        // Both rounds use child code 2, so the first list goes before the second is created.
        FrameDestroy(list);
    }
}

}  // namespace
