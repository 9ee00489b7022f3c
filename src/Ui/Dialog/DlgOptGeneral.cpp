// The General page: text and spoken languages, the chat filter, the clock, the backdrop scene, the
// behaviour switches of the game interface and three sliders.
#include "Ui/Dialog/DlgOptions.h"

#include "Base/Os/Err.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Lang/Lang.h"
#include "Net/Cli/ClientFeature.h"
#include "Net/Cli/NetGameClient.h"
#include "Pref/Pref.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Dialog/UiError.h"
#include "Ui/Services/UiLanguage.h"
#include "Ui/Services/UiServices.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

namespace {

constexpr u32 GENERAL_CHILD_CLOCK = 4, GENERAL_CHILD_SCENE = 6, GENERAL_CHILD_HEADER = 34, GENERAL_CHILD_LANGUAGES = 35, GENERAL_CHILD_AUDIO = 36,
              GENERAL_CHILD_FILTER = 37, GENERAL_CHILD_FLOATER = 38, GENERAL_CHILD_FOV = 39, GENERAL_CHILD_ROTATE = 40;
// Codes below this take in the labels, the check boxes and the clock and scene lists; a size
// change of one of them rebuilds the layout.
constexpr u32 GENERAL_LAYOUT_WATCH_BELOW = 34;
// Languages 0 to 10 have a slot for their own name. The same number sets the width of the
// m_arrived mask, so it has to stay below 32.
constexpr u32 NATIVE_NAMES = 11;
// Item value of the audio entry that follows the text language. It shares the value space with
// language ids, so no language may use it.
constexpr u32 AUDIO_FOLLOWS_TEXT = 0xFFFF;
constexpr u32 TEXT_AUDIO_FOLLOWS = 56291, TEXT_REGIONAL_WRAP = 2573, TEXT_WITH_NATIVE = 71289;
constexpr u32 TEXT_REFUSED_REGIONAL = 1382, TEXT_REFUSED_STORE = 40930;
constexpr u32 GENERAL_LABEL_STYLE = 0x20000;
constexpr u32 GENERAL_CHECK_STYLE = 0x10000;
constexpr u32 KOREAN_RATINGS_TERRITORY = 1;

// One row of the page: a label and the drop list beside it, both created and laid out from LISTS.
struct Pair {
    u32             label;
    const char16_t* labelName;
    u32             labelText;
    u32             control;
    const char16_t* controlName;
};
constexpr Pair LISTS[] = {
    {0, u"LanguagesText", 1377, GENERAL_CHILD_LANGUAGES, u"LanguagesDropList"},
    {1, u"LanguagesAudioText", 56290, GENERAL_CHILD_AUDIO, u"LanguagesAudioDropList"},
    {2, u"FilterText", 1378, GENERAL_CHILD_FILTER, u"FilterDropList"},
    {3, u"ClockText", 78873, GENERAL_CHILD_CLOCK, u"ClockDropList"},
    {5, u"PregameSceneText", 79794, GENERAL_CHILD_SCENE, u"PregameSceneDropList"},
};
// One slider row. min and max serve both as the range of the control and as the limits for the
// stored value when it is loaded.
struct SliderRow {
    u32             label;
    const char16_t* labelName;
    u32             labelText;
    u32             slider;
    const char16_t* sliderName;
    i32             min, max;
    u32             pref;
};
constexpr SliderRow SLIDERS[] = {
    {31, u"FloaterScaleLabel", 31686, GENERAL_CHILD_FLOATER, u"FloaterScaleSlider", 0, 100, PREF_VALUE_FLOATER_SCALE},
    {32, u"CameraFovLabel", 100272, GENERAL_CHILD_FOV, u"CameraFovSlider", 50, 100, PREF_VALUE_CAMERA_FOV},
    {33, u"CameraRotateLabel", 100273, GENERAL_CHILD_ROTATE, u"CameraRotateSlider", 25, 175, PREF_VALUE_CAMERA_ROTATION_SPEED},
};

// One check box bound to one preference flag. With inverted set the box shows the opposite of the
// flag: a stored 1 for flag 23 leaves its box unchecked, and checking it stores 0.
struct Box {
    u32             code;
    const char16_t* name;
    u32             text, flag;
    bool            inverted;
};
// The order here is the order on the page, since BuildLayout walks the table; the codes themselves
// need not ascend.
constexpr Box BOXES[] = {
    {7, u"CheckHideAccountName", 79621, 107, false},
    {8, u"CheckCompassLock", 78871, 92, false},
    {10, u"CheckMouseDisableWalk", 1393, 23, true},
    {11, u"CheckMouseInvertVertical", 1394, 22, false},
    {26, u"CheckWalkDoubleTap", 1415, 66, false},
    {9, u"CheckMouseDisableAction", 1392, 21, true},
    {24, u"CheckTargetHighlight", 1405, 59, false},
    {27, u"CheckWindowDisableClose", 55111, 69, false},
    {17, u"CheckSkillHotkeyDisableTip", 55110, 52, false},
    {16, u"CheckSkillEffectDisableTip", 55297, 51, false},
    {28, u"CheckFloaterSkillShowText", 56289, 17, false},
    {22, u"CheckTargetEnableAutoForCombat", 73529, 57, false},
    {23, u"CheckTargetEnableAutoForNonCombat", 73530, 58, false},
    {25, u"CheckTargetTagDistanceFadeEnable", 78225, 60, true},
    {13, u"CheckSkillDescriptionUseConciseText", 76863, 50, false},
    {14, u"CheckIgnoreNonFriendWhispers", 100269, 85, false},
    {15, u"CheckChatTimestamps", 100271, 86, false},
    {18, u"CheckInventoryCollapseBags", 100286, 87, false},
    {19, u"CheckInventoryShowRarity", 100287, 88, false},
    {20, u"CheckNameplatesShowOther", 1476, 89, false},
    {21, u"CheckNameplatesShowTargets", 1478, 90, false},
    {12, u"CheckShowKoreanRatings", 73953, 18, false},
    {29, u"CheckDialogPinning", 79622, 103, false},
    {30, u"CheckStartMenuDragging", 79623, 105, false},
};

// Returns null for a code that is no check box, which is how OnFrameNotify tells boxes from
// sliders and lists.
const Box* BoxOf(u32 code) {
    for (const Box& b : BOXES)
        if (b.code == code)
            return &b;
    return nullptr;
}

class CDlgOptGeneral : public CtlInstance<CDlgOptGeneral> {
public:
    // Creates the children from the tables, asks for the native language names and then fills the
    // lists. The names come back later through OnFrameTextReady, so the first fill can show plain
    // names.
    void OnFrameCreate(void** createParam) {
        const FrameId id = m_frameId;
        const FrameId header = FrameCreate(id, 0, GENERAL_CHILD_HEADER, CtlTextProc, (void*)TextEncodeId(38702), u"HeaderText");
        FrameSetTextStyle(header, 8);
        for (const Pair& p : LISTS) {
            const u32 style = p.label == 4 ? 0 : GENERAL_LABEL_STYLE;
            FrameCreate(id, style, p.label, CtlTextProc, (void*)TextEncodeId(p.labelText), p.labelName);
            FrameCreate(id, 0, p.control, UiCtlDropListProc, nullptr, p.controlName);
        }
        // Both language lists stay disabled until OnFrameTextReady has counted the last native
        // name, because that point refills them.
        FrameEnable(Child(GENERAL_CHILD_LANGUAGES), 0);
        FrameEnable(Child(GENERAL_CHILD_AUDIO), 0);
        const bool korean = NetGameClientGetTerritory() == KOREAN_RATINGS_TERRITORY;
        for (const Box& b : BOXES) {
            // The ratings box exists in one territory only. BuildLayout copes by skipping boxes
            // whose child is absent.
            if (b.code == 12 && !korean)
                continue;
            const FrameId box = FrameCreate(id, GENERAL_CHECK_STYLE, b.code, UiCtlBtnProc, (void*)TextEncodeId(b.text), b.name);
            // The inequality works as an exclusive or: flag 1 with inverted false gives checked,
            // flag 1 with inverted true gives unchecked.
            CtlBtnSetChecked(box, (PrefGetFlag(b.flag) != 0) != b.inverted ? 1 : 0);
        }
        for (const SliderRow& s : SLIDERS) {
            FrameCreate(id, 0, s.label, CtlTextProc, (void*)TextEncodeId(s.labelText), s.labelName);
            const CtlSliderRange range{s.min, s.max};
            const FrameId slider = FrameCreate(id, 0, s.slider, UiCtlSliderProc, (void*)&range, s.sliderName);
            // Brings an out-of-range preference into the slider's limits for display, so a field
            // of view stored as 0 shows as 50. The preference itself is not rewritten here.
            const i32 value = std::clamp(PrefGetValue(s.pref), s.min, s.max);
            FrameSendMessage(slider, CTL_SLIDER_MSG_SET_VALUE, CtlArg((u32)value), nullptr);
        }
        if (!FrameIsValid(id))
            return;
        const u32 territory = NetGameClientGetTerritory();
        // The filter list is only disabled in these cases; it is still filled below and shows the
        // stored level.
        if ((createParam && *createParam) || territory == 5 || territory == 6)
            FrameEnable(Child(GENERAL_CHILD_FILTER), 0);

        // Each language's own name, decoded in that language.
        const u32 current = TextGetLanguage();
        // The test happens before the decrement, so the body sees 10 down to 0 and the unsigned
        // counter ends the loop without wrapping into it. The language number travels as the
        // request code and returns as msg->code.
        for (u32 language = NATIVE_NAMES; language-- > 0;) {
            TextSetLanguage(language);
            FrameRequestText(id, TextEncodeId(LangGetTextId(language)), language);
        }
        // The loop leaves language 0 set, so the previous one has to be restored before further
        // texts are handled.
        TextSetLanguage(current);

        // The unsigned cast sends negative stored values to the last entry as well: both 7 and -1
        // select index 2.
        Fill(GENERAL_CHILD_CLOCK, {78874, 78875, 78876}, std::min<u32>((u32)PrefGetValue(PREF_VALUE_CLOCK_MODE), 2));
        Fill(GENERAL_CHILD_FILTER, {1379, 1380, 1381}, std::min<u32>(PrefGetChatFilterLevel(), 2));
        FillLanguages();
        Fill(GENERAL_CHILD_SCENE, {91, 92, 51763, 57877}, std::min<u32>((u32)PrefGetValue(PREF_VALUE_PREGAME_SCENE), 3));
        FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
    }

    void BuildLayout(Ui::CLayout& layout) override {
        const u32 L = 0, F = 3, T = 0;  // placement codes: left or top, fill
        const bool mobile = DlgOptBeginPageColumn(layout);
        layout.AddFrame(GENERAL_CHILD_HEADER, L, T, true);
        layout.AddSpace(3, L, T);
        // Width of the widest label, shared by the rows so that their controls start at one edge.
        // Labels of 80 and 120 give a fixed column of 130 with the margin of 10.
        float widest = 0;
        auto measure = [&](u32 code) {
            float2 size{0, 0};
            // A child that is absent measures as 0 and so does not affect the maximum.
            if (const FrameId child = Child(code))
                FrameMeasure(&size, child);
            widest = std::max(widest, size.x);
        };
        for (const Pair& p : LISTS)
            measure(p.label);
        for (const SliderRow& s : SLIDERS)
            measure(s.label);
        auto row = [&](u32 label, u32 control) {
            layout.BeginRow(F, T, true);
            layout.AddFrame(label, L, T, true)->SetDims({widest + 10, 0}, Ui::CLayout::DIMS_FIXED);
            layout.AddFrame(control, F, T, true);
            layout.End();
        };
        for (const Pair& p : LISTS)
            row(p.label, p.control);
        for (const SliderRow& s : SLIDERS)
            row(s.label, s.slider);
        if (mobile) {
            layout.End();
            layout.BeginColumn(F, T, true)->SetDims({0.475f, 0}, Ui::CLayout::DIMS_FRACTION);
        }
        for (const Box& b : BOXES) {
            // Skips boxes that were not created, along with their spacing, so no gap shows in
            // their place.
            if (!Child(b.code))
                continue;
            layout.AddFrame(b.code, L, T, true);
            layout.AddSpace(3, L, T);
        }
        layout.AddSpace(16, L, T);
        layout.End();
        if (mobile)
            layout.End();
    }

    void OnFrameTimer(FrameMsgTimer*) { RebuildLayout(); }

    // A language's own name. The lists open once all eleven answers are in, an empty name among
    // them included: such an item shows the plain name.
    void OnFrameTextReady(FrameMsgTextReady* msg) {
        // The code is used as an array index and as a shift count below, so it has to be a
        // language from 0 to 10.
        ASSERT_MSG(msg->code < NATIVE_NAMES, "language < arrsize(m_decodedNativeLanguageNames)");
        // A null text is kept as an empty string, which ItemText treats as having no native name.
        m_decodedNativeLanguageNames[msg->code] = msg->text ? msg->text : u"";
        m_arrived |= 1u << msg->code;
        // The full mask is (1 << 11) - 1 = 2047. Using bits instead of a counter keeps a repeated
        // answer for one language from being counted twice.
        if (m_arrived != (1u << NATIVE_NAMES) - 1)
            return;
        FrameEnable(Child(GENERAL_CHILD_LANGUAGES), 1);
        FrameEnable(Child(GENERAL_CHILD_AUDIO), 1);
        FillLanguages();
    }

    u32 OnFrameMessage(u32 msgId, void*, void*) {
        if (msgId == FRAME_MSG_LANGUAGE) {
            // Which items carry a native name depends on the current text language, so the lists
            // are refilled; the label widths change too, hence the new layout.
            FillLanguages();
            RebuildLayout();
        }
        return 0;
    }

    void OnFrameNotify(FrameMsgNotify* n) {
        const u32 code = n->childCode, note = n->notifyId;
        // Gathers a burst of size notices into one rebuild: the first starts a timer with no
        // delay, and the rest are ignored until RebuildLayout clears m_pendingLayout.
        if (note == FRAME_NOTIFY_SIZE) {
            if (code < GENERAL_LAYOUT_WATCH_BELOW && !m_pendingLayout) {
                m_pendingLayout = true;
                FrameSetTimer(m_frameId, 0, 0.0f);
            }
            return;
        }
        if (const Box* b = BoxOf(code)) {
            // Reverses the mapping used at creation, so a checked inverted box stores 0.
            if (note == CTLBTN_NOTIFY_CHECKED || note == CTLBTN_NOTIFY_UNCHECKED)
                PrefSetFlag(b->flag, (note == CTLBTN_NOTIFY_CHECKED) != b->inverted ? 1 : 0);
            return;
        }
        for (const SliderRow& s : SLIDERS) {
            if (s.slider != code)
                continue;
            // Values are stored on release, not while dragging. Field of view and rotation also go
            // to the running camera; the floater scale is just stored here.
            if (note == CTL_SLIDER_NOTIFY_RELEASE) {
                const i32 value = (i32)(intptr_t)n->p1;
                PrefSetValue(s.pref, value);
                // The rotation speed is kept in percent and handed over as a factor, so 175
                // becomes 1.75. The field of view is passed unchanged.
                if (code == GENERAL_CHILD_FOV)
                    DlgOptionsGetServices().setCameraFov((float)value);
                else if (code == GENERAL_CHILD_ROTATE)
                    DlgOptionsGetServices().setCameraRotationSpeed((float)value / 100.0f);
            }
            return;
        }
        const bool isList = std::any_of(std::begin(LISTS), std::end(LISTS), [code](const Pair& p) { return p.control == code; });
        if (!isList || note != CTL_DROPLIST_NOTIFY_SELECT)
            return;
        const FrameId list = Child(code);
        const u32 index = CtlDropListGetSelection(list);
        if (index == CTL_DROPLIST_INDEX_NULL)
            return;
        // The language lists are read by item value, because unavailable languages leave gaps
        // between index and id. The other three were filled by Fill, where index and value are the
        // same.
        switch (code) {
        case GENERAL_CHILD_LANGUAGES: ChooseText(CtlDropListGetItemValue(list, index)); break;
        case GENERAL_CHILD_AUDIO: ChooseAudio(CtlDropListGetItemValue(list, index)); break;
        case GENERAL_CHILD_FILTER: {
            PrefSetChatFilterLevel(index);
            // The broadcast takes an address, so the level sits in a local that lives through the
            // call.
            u32 level = index;
            FrameBroadcast(UI_MSG_CHAT_FILTER_CHANGED, &level, nullptr);
            break;
        }
        case GENERAL_CHILD_CLOCK: PrefSetValue(PREF_VALUE_CLOCK_MODE, (i32)index); break;
        case GENERAL_CHILD_SCENE: PrefSetValue(PREF_VALUE_PREGAME_SCENE, (i32)index); break;
        default: break;
        }
    }

    // Indexed by language id, not by position in a list.
    std::u16string m_decodedNativeLanguageNames[NATIVE_NAMES];
    u32            m_arrived = 0;  // bit n: the name of language n arrived

    // Rebuilds both lists from the languages that can be set now and reselects the current
    // choices. It clears first, so it can run again after the names arrive or the language
    // changes.
    void FillLanguages() {
        const FrameId text = Child(GENERAL_CHILD_LANGUAGES), audio = Child(GENERAL_CHILD_AUDIO);
        FrameSendMessage(text, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        FrameSendMessage(audio, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        // Added before the languages so that it stays at index 0, the place that both this method
        // and ChooseAudio select for it.
        CtlDropListAddItem(audio, TextEncodeId(TEXT_AUDIO_FOLLOWS), AUDIO_FOLLOWS_TEXT);
        const i32 currentText = UiLanguageGet(UI_LANGUAGE_TEXT);
        for (u32 i = 0; i < LangGetCount(); ++i) {
            const u32 language = LangGetByIndex(i);
            if (!LangTextIsAvailable(language))
                continue;
            if (UiLanguageCanSet((i32)language, UI_LANGUAGE_TEXT, nullptr))
                CtlDropListAddItem(text, ItemText(language), language);
            // Audio has a further condition beyond the text list, so a language may appear in one
            // list and not in the other.
            if (LangIsAudioAvailable(language) && UiLanguageCanSet((i32)language, UI_LANGUAGE_AUDIO, nullptr))
                CtlDropListAddItem(audio, ItemText(language), language);
        }
        SelectValue(text, (u32)currentText);
        if (PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT))
            CtlDropListSetSelection(audio, 0);
        else
            SelectValue(audio, (u32)UiLanguageGet(UI_LANGUAGE_AUDIO));
    }

private:
    FrameId Child(u32 code) const { return FrameGetChild(m_frameId, code); }

    // Clears the old tree before building, as BuildLayout only adds to it. The pending mark drops
    // last, so a size notice raised during the rebuild does not start another timer.
    void RebuildLayout() {
        m_layout.Clear();
        BuildLayout(m_layout);
        FrameInvalidateLayout(m_frameId);
        FrameInvalidateSize(m_frameId);
        m_pendingLayout = false;
    }

    // Numbers the items from 0, which makes value and index equal. It does not clear the list, so
    // a second call on the same list would append.
    void Fill(u32 code, std::initializer_list<u32> texts, u32 select) {
        const FrameId list = Child(code);
        u32 value = 0;
        for (u32 text : texts)
            CtlDropListAddItem(list, TextEncodeId(text), value++);
        CtlDropListSetSelection(list, select);
    }

    // Leaves the selection as it is when no item has the value, for instance when the current
    // language is not on offer.
    static void SelectValue(FrameId list, u32 value) {
        for (u32 i = 0; i < CtlDropListGetCount(list); ++i)
            if (CtlDropListGetItemValue(list, i) == value) {
                CtlDropListSetSelection(list, i);
                return;
            }
    }

    // Builds the label of a language entry. The native name is added for languages other than the
    // current text language, where the plain name may be unreadable to the user, and only once it
    // has arrived and is not empty.
    const char16_t* ItemText(u32 language) const {
        const char16_t* name = TextEncodeId(LangGetTextId(language));
        if (language == UI_LANGUAGE_REGIONAL)
            name = TextEncodeIdParams(TEXT_REGIONAL_WRAP, {{TEXT_PARAM_CODED_1, name}});
        if ((i32)language != UiLanguageGet(UI_LANGUAGE_TEXT) && language < NATIVE_NAMES &&
            !m_decodedNativeLanguageNames[language].empty())
            return TextEncodeIdParams(TEXT_WITH_NATIVE, {{TEXT_PARAM_CODED_1, name},
                                                          {TEXT_PARAM_LITERAL_1, m_decodedNativeLanguageNames[language].c_str()}});
        return name;
    }

    // Shows a notice for the two reasons that have a text; with another reason the list just
    // returns to its old choice silently.
    void Refused(u32 reason, u32 language) {
        const u32 text = reason == UI_LANGUAGE_REASON_REGIONAL ? TEXT_REFUSED_REGIONAL
                         : reason == UI_LANGUAGE_REASON_STORE  ? TEXT_REFUSED_STORE
                                                               : 0;
        if (text)
            UiCreateNotice(0, 0,
                           TextEncodeIdParams(text, {{TEXT_PARAM_CODED_1, TextEncodeId(LangGetTextId(language))}}), 0, 0);
    }

    void ChooseText(u32 language) {
        // Reselecting the current language ends here, which avoids a needless switch.
        if ((i32)language == UiLanguageGet(UI_LANGUAGE_TEXT))
            return;
        u32 reason = 0;
        if (!UiLanguageSet((i32)language, UI_LANGUAGE_TEXT, &reason)) {
            // The control already shows the new choice at this point, so a refusal has to put the
            // old one back by hand.
            SelectValue(Child(GENERAL_CHILD_LANGUAGES), (u32)UiLanguageGet(UI_LANGUAGE_TEXT));
            Refused(reason, language);
            return;
        }
        // Keeps audio in step while the follow flag is set. No reason is asked for, so a refused
        // audio change passes without a notice.
        if (PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT))
            UiLanguageSet((i32)language, UI_LANGUAGE_AUDIO, nullptr);
    }

    // Handles both kinds of entry: a language, or the request to follow the text. The flag is
    // stored first, then the audio language is changed if it differs from the wanted one.
    void ChooseAudio(u32 value) {
        const bool match = value == AUDIO_FOLLOWS_TEXT;
        const bool wasMatching = PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT) != 0;
        if (wasMatching && match)
            return;
        PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, match ? 1 : 0);
        const i32 wanted = match ? UiLanguageGet(UI_LANGUAGE_TEXT) : (i32)value;
        const i32 previous = UiLanguageGet(UI_LANGUAGE_AUDIO);
        // If text and audio are both language 2, choosing to follow changes the flag alone and
        // needs no language switch.
        if (wanted == previous)
            return;
        u32 reason = 0;
        if (UiLanguageSet(wanted, UI_LANGUAGE_AUDIO, &reason))
            return;
        // The audio followed the text before, so the flag returns to 1 and the list to index 0,
        // the follow entry.
        if (wasMatching) {
            PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 1);
            CtlDropListSetSelection(Child(GENERAL_CHILD_AUDIO), 0);
        } else {
            SelectValue(Child(GENERAL_CHILD_AUDIO), (u32)previous);
        }
        Refused(reason, (u32)wanted);
    }

    bool m_pendingLayout = false;
};

}  // namespace

u32 DlgOptGeneralProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return CDlgOptGeneral::FrameProc(hdr, p1, p2);
}
