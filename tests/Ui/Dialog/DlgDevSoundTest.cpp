// The developer sound dialog over the sound system without a device: its own controls under the
// child codes the message box would use, the value texts, the distance model it sets, the
// category table, and the settings kept from one opening to the next.
#include "DlgOptionsKit.h"

#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Text/Text.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Dialog/UiDialog.h"

#include <cmath>
#include <string>

namespace {

using namespace ctltest;

constexpr u32 GAME_VIEW_CHILD = 17, DIALOG_FLAGS = 65;
constexpr u32 FALL_OFF = 1, MIN_DIST = 4, MAX_DIST = 7, DEF_DIST = 10;

class DlgDevSoundTest : public optkit::OptionsTest {
protected:
    void SetUp() override {
        OptionsTest::SetUp();
        SndResetDefaults();
    }
    void TearDown() override {
        if (dialog && FrameIsValid(dialog))
            FrameDestroy(dialog);
        // Back to the dialog's start values for the next test.
        Open();
        for (auto [code, value] : {std::pair{FALL_OFF, 150}, {MIN_DIST, 30}, {MAX_DIST, 400}, {DEF_DIST, 40}})
            Move(code, value);
        FrameDestroy(dialog);
        SndResetDefaults();
        OptionsTest::TearDown();
    }
    // As the game view opens it: style 0x20, the game dialog class with flags 65.
    void Open() {
        dialog = FrameCreate(root, 0x20, GAME_VIEW_CHILD, DlgDevSoundProc, nullptr, u"DlgDevSound");
        ASSERT_TRUE(dialog);
        FrameAddClass(dialog, UiCtlDlgProc, DIALOG_FLAGS);
    }
    FrameId Child(u32 code) const { return FrameGetChild(dialog, code); }
    i32 Slider(u32 code) const {
        i32 v = -99999;
        FrameSendMessage(Child(code), CTL_SLIDER_MSG_GET_VALUE, &v, nullptr);
        return v;
    }
    void Move(u32 code, i32 value) const {
        FrameSendMessage(Child(code), CTL_SLIDER_MSG_SET_VALUE, (void*)(intptr_t)value, nullptr);
        FrameNotifyParent(Child(code), CTL_SLIDER_NOTIFY_CHANGE, (void*)(intptr_t)value, nullptr);
    }
    std::u16string Text(u32 code) const {
        TArray<char16_t> coded;
        FrameSendMessage(Child(code), CTLTEXT_MSG_GET_CODED, nullptr, &coded);
        return coded.Ptr();
    }
    static std::u16string Plain(const char16_t* text) {
        return TextEncodeIdParams(8, {{TEXT_PARAM_LITERAL_1, text}});
    }

    FrameId dialog = 0;
};

TEST_F(DlgDevSoundTest, TheDialogsOwnControlsHoldTheMessageBoxsChildCodes) {
    Open();
    u32 count = 0;
    for (FrameId c = FrameGetRelative(dialog, FRAME_RELATION_FIRST_CHILD, 0); c;
         c = FrameGetRelative(dialog, FRAME_RELATION_NEXT_CHILD, c))
        ++count;
    EXPECT_EQ(count, DLG_DEV_SOUND_CONTROLS);  // no message text, no button of the box
    // Codes 0-6 are rows of the distance model: label, slider, value.
    EXPECT_EQ(Text(0), Plain(u"FallOff"));
    EXPECT_EQ(Slider(FALL_OFF), 150);
    EXPECT_EQ(Text(2), Plain(u"1.50"));
    EXPECT_EQ(Text(3), Plain(u"MinDist"));
    EXPECT_EQ(Slider(MIN_DIST), 30);
    EXPECT_EQ(Text(5), Plain(u"30%"));
    EXPECT_EQ(Slider(MAX_DIST), 400);
    EXPECT_EQ(Text(8), Plain(u"400%"));
    EXPECT_EQ(Slider(DEF_DIST), 40);
    EXPECT_EQ(Text(11), Plain(u"40'"));
    EXPECT_EQ(Text(DLG_DEV_SOUND_CHILD_DEF_MIN), Plain(u"DefMinDist: 12.00'"));
    EXPECT_EQ(Text(DLG_DEV_SOUND_CHILD_DEF_MAX), Plain(u"DefMaxDist: 160.00'"));
    // The category rows: "default" first, "speech" last, sliders -4000..0 at 0.
    EXPECT_EQ(Text(DLG_DEV_SOUND_CHILD_FIRST_CATEGORY - 1), Plain(u"default"));
    EXPECT_EQ(Text(81 - 1), Plain(u"speech"));
    EXPECT_EQ(Text(82), Plain(u"0"));
    EXPECT_EQ(Slider(81), 0);
    EXPECT_TRUE(FrameTestStyles(dialog, FRAME_STYLE_POPUP));

    // The form places the rows: the fall-off slider right of its label, 404 units wide in all.
    for (int i = 0; i < 3; ++i)
        Pump();
    const float4 box = RectOf(dialog), label = RectOf(Child(0)), slider = RectOf(Child(FALL_OFF));
    EXPECT_FLOAT_EQ(box.x1 - box.x0, 404);
    EXPECT_GT(slider.x0, label.x0);
    EXPECT_NEAR(slider.x1 - slider.x0, 230, 1);
    EXPECT_NEAR(slider.y1, label.y1, 1);
    const float4 lastLabel = RectOf(Child(80));
    EXPECT_LT(lastLabel.y1, label.y0);  // below the first row
}

TEST_F(DlgDevSoundTest, DistanceSlidersSetTheModelAndTheirTextsAndStayOpen) {
    Open();
    // Slider 1 notifies 8 (the box's link notification from its text, child 1): the dialog stays.
    Move(FALL_OFF, 275);
    ASSERT_TRUE(FrameIsValid(dialog));
    EXPECT_EQ(Text(2), Plain(u"2.75"));
    Move(MAX_DIST, 500);
    EXPECT_EQ(Text(8), Plain(u"500%"));
    EXPECT_EQ(Text(DLG_DEV_SOUND_CHILD_DEF_MAX), Plain(u"DefMaxDist: 200.00'"));
    // The model: maximum factor 5 of the default distance 40 x 12 = 480.
    EXPECT_FLOAT_EQ(SndGetAudibleCutoff(), std::pow(5.0f * 480.0f, 2.0f));
    Move(DEF_DIST, 1);
    Move(MIN_DIST, 75);
    EXPECT_EQ(Text(11), Plain(u"1'"));
    EXPECT_EQ(Text(5), Plain(u"75%"));
    EXPECT_EQ(Text(DLG_DEV_SOUND_CHILD_DEF_MIN), Plain(u"DefMinDist: 0.75'"));
    EXPECT_FLOAT_EQ(SndGetAudibleCutoff(), std::pow(5.0f * 12.0f, 2.0f));

    // A category slider only keeps its value; each opening starts the categories at 0 but keeps
    // the distance settings.
    Move(DLG_DEV_SOUND_CHILD_FIRST_CATEGORY + 3, -1200);  // "fires"
    EXPECT_EQ(DlgDevSoundGetCategoryValueForTest(1), -1200);
    EXPECT_EQ(Text(DLG_DEV_SOUND_CHILD_FIRST_CATEGORY + 4), Plain(u"-1200"));
    EXPECT_FLOAT_EQ(SndGetAudibleCutoff(), std::pow(5.0f * 12.0f, 2.0f));
    FrameDestroy(dialog);
    Open();
    EXPECT_EQ(DlgDevSoundGetCategoryValueForTest(1), 0);
    EXPECT_EQ(Slider(FALL_OFF), 275);
    EXPECT_EQ(Slider(MAX_DIST), 500);
    EXPECT_EQ(Text(DLG_DEV_SOUND_CHILD_DEF_MAX), Plain(u"DefMaxDist: 5.00'"));
}

}  // namespace
