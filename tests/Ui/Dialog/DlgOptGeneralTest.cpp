// The General page: switches (inverted ones write the opposite), the filter list's lock, the
// language lists waiting for all eleven native names, and the sliders on release.
#include "DlgOptionsKit.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Frame/FrameText.h"
#include "Pref/Pref.h"
#include "Support/UiMsgRecorder.h"

#include <vector>

namespace {

using namespace ctltest;

constexpr u32 GENERAL_CHILD_LANGUAGES = 35, GENERAL_CHILD_AUDIO = 36, GENERAL_CHILD_FILTER = 37, GENERAL_CHILD_FOV = 39;

std::vector<float> g_fovs;

class DlgOptGeneralTest : public optkit::OptionsTest {
protected:
    void SetUp() override {
        OptionsTest::SetUp();
        DlgOptionsServices services = DlgOptionsGetServices();
        services.setCameraFov = [](float fov) { g_fovs.push_back(fov); };
        DlgOptionsSetServices(&services);
        g_fovs.clear();
    }
    FrameId Page(void* createParam = nullptr) {
        page = Control(root, 1, DlgOptGeneralProc, {0, 0}, {600, 900}, 0, createParam);
        return page;
    }
    FrameId Child(u32 code) const { return FrameGetChild(page, code); }
    void Box(u32 code, u32 on) {
        CtlBtnSetChecked(Child(code), on);
        FrameNotifyParent(Child(code), on ? CTLBTN_NOTIFY_CHECKED : CTLBTN_NOTIFY_UNCHECKED, nullptr, nullptr);
    }
    void NativeName(u32 language, const char16_t* text) {
        FrameMsgTextReady ready{language, text};
        FrameDispatch(FrameGet(page), FRAME_MSG_TEXT_READY, &ready, nullptr);
    }

    FrameId page = 0;
};

TEST_F(DlgOptGeneralTest, SwitchesWriteTheirFlagsAndInvertedOnesTheOpposite) {
    PrefSetFlag(23, 0);  // mouse walking enabled: the "disable walk" box is set
    Page();
    EXPECT_EQ(CtlBtnGetChecked(Child(10)), 1u);
    Box(10, 0);  // clearing "CheckMouseDisableWalk"
    EXPECT_EQ(PrefGetFlag(23), 1u);
    Box(15, 1);  // chat timestamps
    EXPECT_EQ(PrefGetFlag(86), 1u);
    Box(15, 0);
    EXPECT_EQ(PrefGetFlag(86), 0u);
    EXPECT_FALSE(Child(12));  // the rating box only in territory 1
}

TEST_F(DlgOptGeneralTest, TheLanguageListsOpenOnceAllElevenNamesArrivedEvenWithAnEmptyOne) {
    Page();
    // The page's own requests are answered here without string files (empty names); the names
    // the test hands in then fill the items. An empty name does not keep the lists closed.
    for (u32 language = 0; language < 11; ++language)
        NativeName(language, language == 4 ? u"" : u"Name");
    EXPECT_TRUE(FrameIsEnabled(Child(GENERAL_CHILD_LANGUAGES)));
    EXPECT_TRUE(FrameIsEnabled(Child(GENERAL_CHILD_AUDIO)));
    // The spoken list starts with the follow-the-text item.
    EXPECT_EQ(CtlDropListGetItemValue(Child(GENERAL_CHILD_AUDIO), 0), 0xFFFFu);
}

TEST_F(DlgOptGeneralTest, TheFilterListIsLockedByTheCreateParameterAndAChoiceIsBroadcast) {
    Page(reinterpret_cast<void*>(uintptr_t{1}));
    EXPECT_FALSE(FrameIsEnabled(Child(GENERAL_CHILD_FILTER)));
    FrameDestroy(page);
    Page();
    EXPECT_TRUE(FrameIsEnabled(Child(GENERAL_CHILD_FILTER)));
    uimsg::UiMsgRecorder recorder({{UI_MSG_CHAT_FILTER_CHANGED, 1}});
    CtlDropListSetSelection(Child(GENERAL_CHILD_FILTER), 2);
    FrameNotifyParent(Child(GENERAL_CHILD_FILTER), CTL_DROPLIST_NOTIFY_SELECT, CtlArg(2), nullptr);
    EXPECT_EQ(PrefGetChatFilterLevel(), 2u);
    ASSERT_EQ(recorder.Count(UI_MSG_CHAT_FILTER_CHANGED), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_CHAT_FILTER_CHANGED)[0].words[0], 2u);
}

TEST_F(DlgOptGeneralTest, SlidersWriteOnRelease) {
    Page();
    FrameNotifyParent(Child(GENERAL_CHILD_FOV), CTL_SLIDER_NOTIFY_CHANGE, CtlArg(70), nullptr);
    EXPECT_TRUE(g_fovs.empty());
    FrameNotifyParent(Child(GENERAL_CHILD_FOV), CTL_SLIDER_NOTIFY_RELEASE, CtlArg(70), nullptr);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 70);
    EXPECT_EQ(g_fovs, std::vector<float>{70.0f});
}

}  // namespace
