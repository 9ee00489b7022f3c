// The Gamepad page: gamepad input on or off, the cursor speed from three presets or a slider, and
// the dynamic mode of advanced targeting.
#include "Ui/Dialog/DlgOptions.h"

#include "Base/Rtl/Str.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Net/Cli/ClientFeature.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Services/UiInput.h"
#include "Ui/Services/UiServices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The same codes name the children at creation, in BuildLayout and as childCode in OnFrameNotify,
// so a renumbering has to reach the three of them together.
constexpr u32 GAMEPAD_CHILD_HEADER = 0, GAMEPAD_CHILD_TXT_ENABLE = 1, GAMEPAD_CHILD_ENABLE = 2, GAMEPAD_CHILD_TXT_SPEED = 3, GAMEPAD_CHILD_PRESETS = 4,
              GAMEPAD_CHILD_SLIDER = 5, GAMEPAD_CHILD_SPEED = 6, GAMEPAD_CHILD_DYNAMIC = 7;
constexpr u32 TEXT_COLOR = 0xFFFFEAB8;
constexpr u32 GAMEPAD_CHECK_STYLE = 0x10000;
// Listed in the order of the tuning's cursorSpeeds, because list index i is used directly as
// preset index i.
constexpr u32 PRESET_TEXTS[3] = {79615, 79613, 79614};
constexpr u32 TEXT_CUSTOM = 79554;
constexpr u32 ITEM_CUSTOM = 3;

// Gives preset i in the integer unit of the preference, which is also the unit of the slider. The
// index is not checked here, so callers keep i below 3.
u32 PresetStored(u32 i) {
    return UiInputSpeedToPref(UiInputGetTuning()->cursorSpeeds[i]);
}

class CDlgOptGamepad : public CtlInstance<CDlgOptGamepad> {
public:
    // Creates the children first, then loads the stored speed and pushes it into slider, preset
    // list and number. The sequence matters because the later steps look the children up by code.
    void OnFrameCreate(void**) {
        const FrameId id = m_frameId;
        const FrameId header = Text(GAMEPAD_CHILD_HEADER, 79606, u"TxtHeader");
        FrameSetTextStyle(header, 8);
        Text(GAMEPAD_CHILD_TXT_ENABLE, 79571, nullptr);
        const FrameId enable = FrameCreate(id, 0, GAMEPAD_CHILD_ENABLE, UiCtlDropListProc, nullptr, nullptr);
        CtlDropListAddItem(enable, TextEncodeId(79555), 0);
        CtlDropListAddItem(enable, TextEncodeId(79556), 1);
        CtlDropListSetSelection(enable, PrefGetFlag(PREF_FLAG_ENABLE_GAMEPAD) ? 1 : 0);
        Text(GAMEPAD_CHILD_TXT_SPEED, 79616, nullptr);
        const FrameId presets = FrameCreate(id, 0, GAMEPAD_CHILD_PRESETS, UiCtlDropListProc, nullptr, nullptr);
        for (u32 i = 0; i < 3; ++i)
            CtlDropListAddItem(presets, TextEncodeId(PRESET_TEXTS[i]), i);
        CtlDropListAddItem(presets, TextEncodeId(TEXT_CUSTOM), ITEM_CUSTOM);
        const CtlSliderRange range = DlgOptGamepadSliderRange();
        FrameCreate(id, 0, GAMEPAD_CHILD_SLIDER, UiCtlSliderProc, (void*)&range, nullptr);
        Text(GAMEPAD_CHILD_SPEED, 0, nullptr);
        FrameCreate(id, GAMEPAD_CHECK_STYLE, GAMEPAD_CHILD_DYNAMIC, UiCtlBtnProc, (void*)TextEncodeId(79612), nullptr);
        // The lookups below need a living page, so a frame that did not survive the creation of
        // its children ends the setup here.
        if (!FrameIsValid(id))
            return;

        u32 v = (u32)PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED);
        // The cast to unsigned comes first, so a negative stored value turns into a huge one and
        // is cut to the top of the range: -1 becomes 4294967295 and then range.max.
        v = std::min(v, (u32)range.max);
        // Zero counts as no speed chosen yet. The default is written back, so the preference holds
        // a real speed from then on.
        if (v == 0) {
            v = UiInputSpeedToPref(UiInputGetDefaultCursorSpeed());
            PrefSetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED, (i32)v);
        }
        SetSlider(v);
        SelectPreset(v);
        ShowSpeed(v);
        CtlBtnSetChecked(Child(GAMEPAD_CHILD_DYNAMIC), PrefGetFlag(PREF_FLAG_GAMEPAD_ADVANCED_TARGETING_DYNAMIC_MODE));
    }

    void BuildLayout(Ui::CLayout& layout) override {
        const u32 L = 0, F = 3, T = 0;  // placement codes: left or top, fill
        const bool mobile = DlgOptBeginPageColumn(layout);
        layout.AddFrame(GAMEPAD_CHILD_HEADER, L, T, true);
        layout.AddSpace(6, L, T);
        // Labels get a fixed width of 180 and the control takes the rest, which lines the controls
        // up under one another.
        auto row = [&](u32 label, u32 control) {
            layout.BeginRow(F, T, true);
            layout.AddFrame(label, L, T, true)->SetDims({180, 0}, Ui::CLayout::DIMS_FIXED);
            layout.AddFrame(control, F, T, true);
            layout.End();
        };
        row(GAMEPAD_CHILD_TXT_ENABLE, GAMEPAD_CHILD_ENABLE);
        row(GAMEPAD_CHILD_TXT_SPEED, GAMEPAD_CHILD_PRESETS);
        layout.BeginRow(F, T, true);
        // The gap equals the label width used in row, so the speed number starts at the same left
        // edge as the lists above it.
        layout.AddSpace(180, L, T);
        layout.AddFrame(GAMEPAD_CHILD_SPEED, L, T, true)->SetDims({60, 0}, Ui::CLayout::DIMS_FIXED);
        layout.AddFrame(GAMEPAD_CHILD_SLIDER, F, T, true);
        layout.End();
        // The mobile form closes the first column and opens a second one beside it. The extra End
        // at the bottom closes the container that DlgOptBeginPageColumn left open around both.
        if (mobile) {
            layout.End();
            layout.BeginColumn(F, T, true)->SetDims({0.475f, 0}, Ui::CLayout::DIMS_FRACTION);
        } else {
            layout.AddSpace(6, L, T);
        }
        layout.AddFrame(GAMEPAD_CHILD_DYNAMIC, L, T, true);
        layout.End();
        if (mobile)
            layout.End();
    }

    void OnFrameNotify(FrameMsgNotify* n) {
        const u32 note = n->notifyId;
        const u32 value = (u32)(uintptr_t)n->p1;
        switch (n->childCode) {
        case GAMEPAD_CHILD_ENABLE:
            if (note == CTL_DROPLIST_NOTIFY_SELECT) {
                // Index 1 is the enabled entry added in OnFrameCreate; a different result,
                // including no selection, counts as off.
                const u32 on = CtlDropListGetSelection(Child(GAMEPAD_CHILD_ENABLE)) == 1 ? 1 : 0;
                DlgOptionsGetServices().gamepadEnable(on);
                PrefSetFlag(PREF_FLAG_ENABLE_GAMEPAD, on);
            }
            break;
        case GAMEPAD_CHILD_PRESETS:
            if (note == CTL_DROPLIST_NOTIFY_SELECT) {
                const u32 i = CtlDropListGetSelection(Child(GAMEPAD_CHILD_PRESETS));
                // The custom entry, index 3, has no speed of its own, so picking it changes
                // nothing.
                if (i < 3)
                    Store(PresetStored(i), true);
            }
            break;
        case GAMEPAD_CHILD_SLIDER:
            // While the slider moves, only the preset list and the number follow. The preference
            // and the live cursor speed wait for the release, which spares a write for every step
            // of the drag.
            if (note == CTL_SLIDER_NOTIFY_CHANGE) {
                SelectPreset(value);
                ShowSpeed(value);
            } else if (note == CTL_SLIDER_NOTIFY_RELEASE) {
                SelectPreset(value);
                Store(value, false);
            }
            break;
        case GAMEPAD_CHILD_DYNAMIC:
            // Notice 8 stores the flag as 1 and notice 9 stores it as 0.
            if (note == 8 || note == 9)
                PrefSetFlag(PREF_FLAG_GAMEPAD_ADVANCED_TARGETING_DYNAMIC_MODE, note == 8 ? 1 : 0);
            break;
        default:
            break;
        }
    }

private:
    FrameId Child(u32 code) const { return FrameGetChild(m_frameId, code); }

    // A text id of 0 creates the label empty, as for the speed number that ShowSpeed fills later.
    // The colour is passed by address, which works because TEXT_COLOR has static storage.
    FrameId Text(u32 code, u32 text, const char16_t* name) {
        const FrameId label =
            FrameCreate(m_frameId, 0, code, CtlTextProc, text ? (void*)TextEncodeId(text) : nullptr, name);
        FrameSendMessage(label, CTLTEXT_MSG_SET_COLOR, (void*)&TEXT_COLOR, nullptr);
        return label;
    }

    // Clamps the thumb position alone. A stored speed below range.min keeps its own value in the
    // number and the preference while the slider rests at its lower end.
    void SetSlider(u32 v) {
        const CtlSliderRange range = DlgOptGamepadSliderRange();
        const i32 shown = std::clamp((i32)v, range.min, range.max);
        FrameSendMessage(Child(GAMEPAD_CHILD_SLIDER), CTL_SLIDER_MSG_SET_VALUE, CtlArg((u32)shown), nullptr);
    }

    // Compares speeds with exact equality after converting v back, so a preset matches only if the
    // conversion returns precisely its speed. The first match wins when two presets are equal, and
    // no match selects the custom entry.
    void SelectPreset(u32 v) {
        u32 item = ITEM_CUSTOM;
        for (u32 i = 0; i < 3; ++i)
            if (UiInputPrefToSpeed((i32)v) == UiInputGetTuning()->cursorSpeeds[i]) {
                item = i;
                break;
            }
        CtlDropListSetSelection(Child(GAMEPAD_CHILD_PRESETS), item);
    }

    void ShowSpeed(u32 v) {
        char16_t text[32];
        StrPrintf(text, 32, u"%2.2f", (double)UiInputPrefToSpeed((i32)v));
        CtlTextSetLiteral(Child(GAMEPAD_CHILD_SPEED), text);
    }

    // Keeps preference, shown number and live input speed in step. Preset choices pass moveSlider
    // as true; the slider's own release passes false, since the thumb already stands there.
    void Store(u32 v, bool moveSlider) {
        if (moveSlider)
            SetSlider(v);
        PrefSetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED, (i32)v);
        ShowSpeed(v);
        UiInputSetCursorSpeed(UiInputPrefToSpeed((i32)v));
    }
};

}  // namespace

// Spans the first and third preset in preference units. If they convert to 40 and 10, the result
// is {10, 40}, which keeps min at or below max as std::clamp in SetSlider requires.
CtlSliderRange DlgOptGamepadSliderRange() {
    const u32 a = PresetStored(0), b = PresetStored(2);
    // The presets come from the tuning file: an out-of-order pair still makes a valid range.
    return {(i32)std::min(a, b), (i32)std::max(a, b)};
}

u32 DlgOptGamepadProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return CDlgOptGamepad::FrameProc(hdr, p1, p2);
}
