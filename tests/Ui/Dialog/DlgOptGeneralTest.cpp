// The General page: switches (inverted ones write the opposite), the filter list's lock, the
// language lists waiting for all eleven native names, choices refused by the language rule
// snapping back with their notice, and the sliders on release.
#include "DlgOptionsKit.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameText.h"
#include "Lang/Lang.h"
#include "Net/Cli/GcState.h"
#include "Pref/Pref.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Services/UiLanguage.h"
#include "Ui/Services/UiState.h"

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
        GcState().territory = 0;
    }
    void TearDown() override {
        GcState().territory = 0;
        UiLanguageResetForTest();
        OptionsTest::TearDown();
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

TEST_F(DlgOptGeneralTest, TheFilterListIsLockedInTerritoriesFiveAndSixAndTheRatingBoxShowsInTerritoryOne) {
    const struct {
        u32  territory;
        bool filterEnabled, ratingBox;
    } rows[] = {{0, true, false}, {1, true, true}, {4, true, false}, {5, false, false}, {6, false, false}};
    for (const auto& row : rows) {
        GcState().territory = row.territory;
        Page();
        EXPECT_EQ(FrameIsEnabled(Child(GENERAL_CHILD_FILTER)) != 0, row.filterEnabled) << row.territory;
        EXPECT_EQ(Child(12) != 0, row.ratingBox) << row.territory;
        FrameDestroy(page);
    }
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

// The lists hold what the language rule allowed when they were filled; a choice the rule refuses
// by the time it is made snaps back to the language in use and says why (the store's and the
// regional refusals), or says nothing (another reason).
u32 g_generalAccountTerritory = 0;

TEST_F(DlgOptGeneralTest, ARefusedLanguageSnapsBackWithItsNotice) {
    u32 state = UI_STATE_NONE;
    const FrameId game = Plain(root, 2, {0, 0}, {10, 10});
    FrameRegisterMessage(game, UI_MSG_GET_STATE);
    Scripts()[game] = [&state](const FrameMsgHdr* hdr, void*, void* p2) -> u32 {
        if (hdr->msgId == UI_MSG_GET_STATE)
            *(u32*)p2 = state;
        return 0;
    };
    UiNetProcs net{};
    net.getTerritory = [] { return g_generalAccountTerritory; };
    UiSetNetProcs(&net);
    const struct {
        const char* name;
        u32         list, filledIn, chosenIn, territory, language, notice;  // notice 0: none
    } rows[] = {
        {"text language the store cannot show", GENERAL_CHILD_LANGUAGES, UI_STATE_GAME, UI_STATE_STORE, 0, 6, 40930},
        {"regional spoken language outside its territories", GENERAL_CHILD_AUDIO, UI_STATE_PREGAME_LOGIN, UI_STATE_GAME,
         0, UI_LANGUAGE_REGIONAL, 1382},
        {"a territory's own rule: silent", GENERAL_CHILD_LANGUAGES, UI_STATE_PREGAME_LOGIN, UI_STATE_GAME, 5, 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        g_generalAccountTerritory = 0;
        UiLanguageResetForTest();
        UiLanguageStore(0, UI_LANGUAGE_TEXT);
        UiLanguageStore(0, UI_LANGUAGE_AUDIO);
        PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 0);
        state = row.filledIn;
        Page();
        for (u32 language = 0; language < 11; ++language)
            NativeName(language, u"Name");
        const FrameId list = Child(row.list);
        u32 index = CTL_DROPLIST_INDEX_NULL, current = CTL_DROPLIST_INDEX_NULL;
        for (u32 i = 0; i < CtlDropListGetCount(list); ++i) {
            if (CtlDropListGetItemValue(list, i) == row.language)
                index = i;
            if (CtlDropListGetItemValue(list, i) == 0)
                current = i;
        }
        if (index == CTL_DROPLIST_INDEX_NULL && row.language == UI_LANGUAGE_REGIONAL) {
            // This build's language table has no text for language 7, so no list offers it; an
            // item of our own stands for a table that has.
            index = CtlDropListGetCount(list);
            CtlDropListAddItem(list, TextEncodeId(LangGetTextId(row.language)), row.language);
        }
        ASSERT_NE(index, CTL_DROPLIST_INDEX_NULL) << "offered while allowed";
        ASSERT_EQ(CtlDropListGetSelection(list), current);
        state = row.chosenIn;
        g_generalAccountTerritory = row.territory;
        CtlDropListSetSelection(list, index);
        FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECT, CtlArg(index), nullptr);
        EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), 0);
        EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_AUDIO), 0);
        EXPECT_EQ(CtlDropListGetSelection(list), current);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT), 0u);
        // The notice under the frame tree's root, its text naming the language.
        const FrameId notice = FrameGetChild(root, 0);
        if (!row.notice) {
            EXPECT_FALSE(notice);
        } else {
            ASSERT_TRUE(notice);
            const FrameId box = FrameGetChild(notice, 0);
            const FrameId view = box ? FrameGetChild(box, DLG_MSG_CHILD_TEXT) : 0;
            const FrameId content = view ? CtlViewGetContent(view) : 0;
            ASSERT_TRUE(content);
            TArray<char16_t> coded;
            CtlTextMlGetCodedText(content, &coded);
            EXPECT_EQ(std::u16string(coded.Ptr(), coded.Ptr() + coded.Count()).c_str(),
                      std::u16string(TextEncodeIdParams(
                          row.notice, {{TEXT_PARAM_CODED_1, TextEncodeId(LangGetTextId(row.language))}})));
            FrameDestroy(notice);
        }
        FrameDestroy(page);
    }
    UiSetNetProcs(nullptr);
}

// The spoken list's first item follows the text language: chosen, the spoken language becomes
// the text language and follows its changes; another item ends that.
TEST_F(DlgOptGeneralTest, TheFollowTheTextItemMakesTheSpokenLanguageTheTextLanguage) {
    UiLanguageResetForTest();
    UiLanguageStore(2, UI_LANGUAGE_TEXT);
    UiLanguageStore(0, UI_LANGUAGE_AUDIO);
    PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 0);
    Page();
    for (u32 language = 0; language < 11; ++language)
        NativeName(language, u"Name");
    const auto pick = [this](u32 code, u32 value) {
        const FrameId list = Child(code);
        for (u32 i = 0; i < CtlDropListGetCount(list); ++i)
            if (CtlDropListGetItemValue(list, i) == value) {
                CtlDropListSetSelection(list, i);
                FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECT, CtlArg(i), nullptr);
                return true;
            }
        return false;
    };
    ASSERT_TRUE(pick(GENERAL_CHILD_AUDIO, 0xFFFF));
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT), 1u);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_AUDIO), 2);
    ASSERT_TRUE(pick(GENERAL_CHILD_LANGUAGES, 3));
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), 3);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_AUDIO), 3);
    ASSERT_TRUE(pick(GENERAL_CHILD_AUDIO, 1));
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT), 0u);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_AUDIO), 1);
    ASSERT_TRUE(pick(GENERAL_CHILD_LANGUAGES, 4));
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_AUDIO), 1);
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
