// The Graphics page: display modes with their refresh rates, anti-aliasing, interface scale, DPI
// scaling and the quality level; a display change is applied at once and reverted unless kept
// within 15 seconds, a refused one at once.
#include "Ui/Dialog/DlgOptions.h"
#include "Ui/Dialog/DlgOptPrivate.h"

#include "Ui/Dialog/UiDialog.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Text/Text.h"
#include "Net/Cli/ClientFeature.h"
#include "Base/Rtl/Str.h"
#include "Pref/Pref.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlMsgBox.h"
#include "Ui/Services/UiServices.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace {

// Besides naming the children, these codes decide which size notices matter: those below
// GR_LAYOUT_WATCH_BELOW do, which covers the labels and the advanced part.
constexpr u32 GR_CHILD_ADVANCED = 0, GR_CHILD_TXT_RESOLUTION = 1, GR_CHILD_TXT_REFRESH = 2, GR_CHILD_TXT_MULTISAMPLE = 3,
              GR_CHILD_TXT_QUALITY = 4, GR_CHILD_TXT_LOW = 5, GR_CHILD_TXT_HIGH = 6, GR_CHILD_TXT_SCALE = 7,
              GR_CHILD_COUNTDOWN = 8, GR_CHILD_NOTICE = 9, GR_CHILD_HEADER = 10, GR_CHILD_RESOLUTION = 11,
              GR_CHILD_REFRESH = 12, GR_CHILD_MULTISAMPLE = 13, GR_CHILD_QUALITY = 14, GR_CHILD_SCALE = 15, GR_CHILD_DPI = 16;
constexpr u32 GR_LAYOUT_WATCH_BELOW = 8;  // children whose size change rebuilds the layout

constexpr u32 TEXT_WINDOWED = 1351, TEXT_BORDERLESS_1 = 78864, TEXT_BORDERLESS_2 = 100267, TEXT_FULLSCREEN = 1352,
              TEXT_REFRESH = 1354, TEXT_REFRESH_DEFAULT = 1355, TEXT_REFUSED = 1356, TEXT_COUNTDOWN = 1373,
              TEXT_REVERT = 30, TEXT_KEEP = 1374, TEXT_OK = 23;
constexpr u32 COUNTDOWN_SECONDS = 15;
constexpr u32 COUNTDOWN_STYLE = 0x20;
constexpr u32 NOTICE_STYLE = 0x88020;
constexpr u32 GR_CHECK_STYLE = 0x10000;
constexpr u32 HEADER_TEXT_STYLE = 8;
// Lower limits for listed display modes. BuildScale uses the same width and height to decide
// whether the window has room for a scale choice.
constexpr u32 MIN_COLOR_BITS = 24, MIN_WIDTH = 800, MIN_HEIGHT = 600;
constexpr u32 EMBEDDED_TEXT_REVERT_FAILED = 60;

// Bits of the result of Apply. Both can be set together, and AfterApply looks at the refusal
// first.
constexpr u32 APPLY_REFUSED = 0x1, APPLY_CONFIRM = 0x2;

// One anti-aliasing choice. Value 0 is off, 1 is the post-processing pass, and 2 to 5 stand for
// device levels 1 to 4; caps holds the device bits that must be present together.
struct MultiSampleRow {
    u32 value, caps, text;
};
constexpr MultiSampleRow MULTISAMPLE[DLG_OPT_GR_MULTISAMPLE_ROWS] = {
    {0, 0, 1360}, {1, 0x40000, 79607}, {2, 0x400, 1361}, {3, 0x800, 1362}, {4, 0x1000, 1363}, {5, 0x2000, 100268},
};
struct ScaleRow {
    i32 value;
    u32 text;
};
// The value -1 is stored in the list as unsigned and cast back to i32 when read, so comparisons
// have to use the signed form.
constexpr ScaleRow SCALES[] = {{-1, 1397}, {0, 1396}, {1, 1398}, {2, 1399}, {3, 79617}, {4, 79618}};

// The settings written for one position of the quality slider. The initialisers in QUALITY are
// positional, so reordering these fields would silently swap settings.
struct QualityRow {
    u32 terrain, reflections, shaders, filtering, shadows, textureLod, postProcess, playerResolution;
};
// Indexed by slider position 0 to 3. DlgOptGrReadQuality recognises a position from a few of these
// columns, so a change here may need one there.
constexpr QualityRow QUALITY[4] = {
    {1, 0, 1, 0, 1, 1, 0, 0},
    {2, 1, 2, 0, 2, 0, 0, 0},
    {3, 2, 3, 0, 3, 0, 1, 0},
    {3, 3, 3, 1, 4, 0, 1, 1},
};

FrameId AddGrText(FrameId parent, u32 code, const char16_t* name, u32 textId, u32 style = 0) {
    return FrameCreate(parent, style, code, CtlTextProc, (void*)TextEncodeId(textId), name);
}

class CDlgOptGr : public CtlInstance<CDlgOptGr> {
public:
    // Creates the children, then fills the lists and selects what the device reports. The revert
    // point comes last because it records those selections.
    void OnFrameCreate(void**) {
        const FrameId id = m_frameId;
        const FrameId header = AddGrText(id, GR_CHILD_HEADER, u"TxtHeader", 1349);
        FrameSetTextStyle(header, HEADER_TEXT_STYLE);
        AddGrText(id, GR_CHILD_TXT_RESOLUTION, u"TxtResolution", 1350);
        FrameCreate(id, 0, GR_CHILD_RESOLUTION, UiCtlDropListProc, nullptr, u"DropResolution");
        AddGrText(id, GR_CHILD_TXT_REFRESH, u"TxtRefresh", 1353);
        FrameCreate(id, 0, GR_CHILD_REFRESH, UiCtlDropListProc, nullptr, u"DropRefresh");
        AddGrText(id, GR_CHILD_TXT_MULTISAMPLE, u"TxtMultiSample", 1364);
        FrameCreate(id, 0, GR_CHILD_MULTISAMPLE, UiCtlDropListProc, nullptr, u"DropMultiSample");
        AddGrText(id, GR_CHILD_TXT_SCALE, u"TxtScale", 1395);
        FrameCreate(id, 0, GR_CHILD_SCALE, UiCtlDropListProc, nullptr, u"DropScale");
        FrameCreate(id, GR_CHECK_STYLE, GR_CHILD_DPI, UiCtlBtnProc, (void*)TextEncodeId(79619), u"ChkDpiScaling");
        AddGrText(id, GR_CHILD_TXT_QUALITY, u"TxtQualityLabel", 1357);
        AddGrText(id, GR_CHILD_TXT_LOW, u"TxtQualityLow", 1358);
        AddGrText(id, GR_CHILD_TXT_HIGH, u"TxtQualityHigh", 1359, CTLTEXT_STYLE_RIGHT);
        // Matches the four rows of QUALITY; a wider range would trip the assertion in
        // DlgOptGrSetQuality.
        const CtlSliderRange range{0, 3};
        FrameCreate(id, 0, GR_CHILD_QUALITY, UiCtlSliderProc, (void*)&range, u"SliderQuality");
        FrameCreate(id, 0, GR_CHILD_ADVANCED, DlgOptGrAdvancedProc, nullptr, u"Advanced");
        if (!FrameIsValid(id))
            return;
        FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
        FrameRegisterMessage(id, FRAME_MSG_IME_LANGUAGE);
        FrameRegisterMessage(id, FRAME_MSG_UI_SCALE);
        CtlBtnSetChecked(Child(GR_CHILD_DPI), PrefGetFlag(PREF_FLAG_DPI_SCALING));
        BuildMultiSample();
        BuildScale();
        // Has to run before SelectCurrent, which indexes m_res even when no mode matches and so
        // needs the windowed rows in place.
        BuildResolutions();
        SelectCurrent();
        MakeRevertPoint();
    }

    void BuildLayout(Ui::CLayout& layout) override {
        const u32 L = 0, F = 3, T = 0;  // placement codes: left or top, fill
        const bool mobile = DlgOptBeginPageColumn(layout);
        layout.AddFrame(GR_CHILD_HEADER, L, T, true);
        // Places two children side by side with the left one fixed at 300. Labels and controls use
        // separate rows of this form, so each control sits below its label.
        auto pair = [&](u32 left, u32 right) {
            layout.BeginRow(F, T, true)->SetMargins(0, 3, 0, 0);
            layout.AddFrame(left, L, T, true)->SetDims({300, 0}, Ui::CLayout::DIMS_FIXED);
            layout.AddFrame(right, F, T, true);
            layout.End();
        };
        pair(GR_CHILD_TXT_RESOLUTION, GR_CHILD_TXT_REFRESH);
        pair(GR_CHILD_RESOLUTION, GR_CHILD_REFRESH);
        pair(GR_CHILD_TXT_SCALE, GR_CHILD_TXT_MULTISAMPLE);
        pair(GR_CHILD_SCALE, GR_CHILD_MULTISAMPLE);
        layout.AddFrame(GR_CHILD_DPI, L, T, true)->SetMargins(0, 3, 0, 0);
        layout.AddFrame(GR_CHILD_TXT_QUALITY, L, T, true)->SetMargins(0, 3, 0, 0);
        layout.BeginRow(F, T, true);
        layout.AddFrame(GR_CHILD_TXT_LOW, L, T, false);
        layout.AddFrame(GR_CHILD_TXT_HIGH, 2, T, false);
        layout.End();
        layout.AddFrame(GR_CHILD_QUALITY, F, T, true);
        // On mobile the advanced part moves to a second column; otherwise it continues below the
        // quality slider. The last End then closes the container around both columns.
        if (mobile) {
            layout.End();
            layout.BeginColumn(F, T, true)->SetDims({0.475f, 0}, Ui::CLayout::DIMS_FRACTION);
        }
        if (Child(GR_CHILD_ADVANCED))
            layout.AddFrame(GR_CHILD_ADVANCED, F, T, true);
        layout.End();
        if (mobile)
            layout.End();
    }

    // A layout pass reads the device again, so a window that was resized or switched elsewhere is
    // reflected in the lists.
    void OnFrameLayout(FrameMsgLayout* msg) {
        SelectCurrent();
        // While the countdown stands, the old revert point has to survive. Recording it now would
        // save the unconfirmed mode, and Revert would have nothing to go back to.
        if (!Child(GR_CHILD_COUNTDOWN))
            MakeRevertPoint();
        m_layout.Arrange(msg->frameRect);
    }

    void OnFrameTimer(FrameMsgTimer*) { RebuildLayout(); }

    void OnFrameNotify(FrameMsgNotify* n) {
        const u32 code = n->childCode, note = n->notifyId;
        // Size notices from watched children are folded into one rebuild through a timer without
        // delay. Once a rebuild is pending, later ones drop into the switch below.
        if (note == FRAME_NOTIFY_SIZE && code < GR_LAYOUT_WATCH_BELOW && !m_pendingLayout) {
            m_pendingLayout = true;
            FrameSetTimer(m_frameId, 0, 0.0f);
            return;
        }
        switch (code) {
        case GR_CHILD_ADVANCED:
            // Notice 7 from the advanced part reselects from the device, which also moves the
            // quality slider to match the individual settings.
            if (note == 7)
                SelectCurrent();
            break;
        case GR_CHILD_COUNTDOWN:
            // Button 6 carries the keep text and button 4 the revert text, as set in AfterApply.
            // Keeping makes the present selections the new point to return to.
            if (note == DLG_MSG_NOTIFY_BTN6)
                MakeRevertPoint();
            else if (note == DLG_MSG_NOTIFY_BTN4)
                Revert();
            break;
        case GR_CHILD_RESOLUTION:
            if (note == CTL_DROPLIST_NOTIFY_SELECT) {
                // The refresh rows belong to the resolution, so they are rebuilt before Apply
                // reads an index from them. The rebuild selects row 0, the default rate.
                BuildRefresh(CtlDropListGetSelection(Child(GR_CHILD_RESOLUTION)));
                AfterApply(Apply());
            }
            break;
        case GR_CHILD_REFRESH:
            if (note == CTL_DROPLIST_NOTIFY_SELECT)
                AfterApply(Apply());
            break;
        case GR_CHILD_MULTISAMPLE:
            if (note == CTL_DROPLIST_NOTIFY_SELECT) {
                const u32 result = Apply();
                AfterApply(result);
                // A refused change was already taken back by AfterApply. The page is checked again
                // because applying display settings may have ended it.
                if (!(result & APPLY_REFUSED) && FrameIsValid(m_frameId))
                    RefreshAdvanced();
            }
            break;
        case GR_CHILD_QUALITY:
            if (note == CTL_SLIDER_NOTIFY_CHANGE)
                DlgOptGrSetQuality((u32)(uintptr_t)n->p1);
            if (FrameIsValid(m_frameId))
                RefreshAdvanced();
            break;
        case GR_CHILD_SCALE:
            if (note == CTL_DROPLIST_NOTIFY_SELECT) {
                const FrameId list = Child(GR_CHILD_SCALE);
                // Scale entries can be missing, so the setting comes from the item value and not
                // from the index.
                SetScale((i32)CtlDropListGetItemValue(list, CtlDropListGetSelection(list)));
            }
            break;
        case GR_CHILD_DPI:
            if (note == 8 || note == 9) {
                FrameSetDpiScaling(note == 8 ? 1 : 0, 0);
                PrefSetFlag(PREF_FLAG_DPI_SCALING, note == 8 ? 1 : 0);
            }
            break;
        default:
            break;
        }
    }

    u32 OnFrameMessage(u32 msgId, void* p1, void*) {
        if (msgId == FRAME_MSG_LANGUAGE) {
            RebuildLayout();
        } else if (msgId == FRAME_MSG_IME_LANGUAGE) {
            // Only a switch to input language 3 rebuilds the anti-aliasing rows here; other
            // languages leave them as they are.
            if (p1 && ((const FrameMsgImeLanguage*)p1)->newLanguage == 3)
                BuildMultiSample();
        } else if (msgId == FRAME_MSG_UI_SCALE) {
            BuildScale();
        }
        return 0;
    }

private:
    struct Res {
        u32 mode, borderless, width, height, refreshStart, refreshCount;
    };

    FrameId Child(u32 code) const { return FrameGetChild(m_frameId, code); }

    void RebuildLayout() {
        m_layout.Clear();
        BuildLayout(m_layout);
        FrameInvalidateLayout(m_frameId);
        FrameInvalidateSize(m_frameId);
        m_pendingLayout = false;
    }

    // The advanced child is looked up on each call, so a page without it simply sends nothing.
    void RefreshAdvanced() {
        if (const FrameId advanced = Child(GR_CHILD_ADVANCED))
            FrameSendMessage(advanced, DLG_OPT_GR_ADVANCED_MSG_REFRESH, nullptr, nullptr);
    }

    void BuildResolutions() {
        std::vector<DlgOptGrMode> modes;
        u32 w, h, bits, rate;
        // Walks the device's modes until the call returns zero; the number of modes is not known
        // beforehand.
        for (u32 i = 0; GrDeviceGetDisplayMode(GR_INTERFACE_CHOOSE, 0, i, &w, &h, &bits, &rate); ++i)
            modes.push_back({w, h, bits, rate});
        DlgOptGrBuildResolutions(modes, &m_res, &m_refresh);
        const FrameId list = Child(GR_CHILD_RESOLUTION);
        FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        const u32 windowedTexts[3] = {TEXT_WINDOWED, TEXT_BORDERLESS_1, TEXT_BORDERLESS_2};
        // Rows are added in the order of m_res with the index as value, so a list selection can
        // index m_res directly. The first three are the windowed forms and take fixed texts
        // instead of a size.
        for (u32 i = 0; i < (u32)m_res.size(); ++i) {
            const DlgOptGrRes& r = m_res[i];
            if (i < 3) {
                CtlDropListAddItem(list, TextEncodeId(windowedTexts[i]), i);
                continue;
            }
            char16_t size[32];
            StrPrintf(size, 32, u"%u x %u", r.width, r.height);
            CtlDropListAddItem(list, TextEncodeIdParams(TEXT_FULLSCREEN, {{TEXT_PARAM_LITERAL_1, size}}), i);
        }
    }

    // Shows the rates of one row of m_res and selects the first. Callers that want another rate
    // select it afterwards.
    void BuildRefresh(u32 index) {
        const FrameId list = Child(GR_CHILD_REFRESH);
        FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        ASSERT_MSG(index < m_res.size(), "resIndex < m_res.Count()");
        const DlgOptGrRes& r = m_res[index];
        // Every row owns at least one rate, the windowed ones sharing entry 0 of m_refresh, so
        // selecting index 0 below has an item to land on.
        ASSERT_MSG(r.refreshCount, "res.refreshCount");
        for (u32 i = 0; i < r.refreshCount; ++i) {
            // With refreshStart 4 and refreshCount 2 this reads entries 4 and 5. A rate of 0
            // stands for the default and gets its own text.
            const u32 rate = m_refresh[r.refreshStart + i];
            CtlDropListAddItem(list,
                               rate ? TextEncodeIdParams(TEXT_REFRESH, {{TEXT_PARAM_VALUE_1, rate}})
                                    : TextEncodeId(TEXT_REFRESH_DEFAULT),
                               rate);
        }
        CtlDropListSetSelection(list, 0);
        // A windowed row has no rate to choose, so its list shows the default and is disabled.
        FrameEnable(list, r.mode == GR_MODE_FULLSCREEN ? 1 : 0);
    }

    // Rebuilds the rows the device and the settings allow now and reselects the active one. It
    // runs on each layout pass through SelectCurrent, so positions in this list can shift between
    // calls.
    void BuildMultiSample() {
        const FrameId list = Child(GR_CHILD_MULTISAMPLE);
        FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        const u32 caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
        const u32 mode = GrDeviceGetMode(nullptr);
        const bool imeLimit =
            GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE) && mode == GR_MODE_FULLSCREEN;
        const bool post = PrefGetFlag(PREF_FLAG_POST_PROCESS) != 0;
        u32 index = 0;
        for (u32 row = 0; row < DLG_OPT_GR_MULTISAMPLE_ROWS; ++row) {
            const MultiSampleRow& r = MULTISAMPLE[row];
            // A dropped row maps to position 0. Row 0 needs no capability and is never dropped, so
            // that position is the off entry.
            m_msSlot[row] = 0;
            // A row needs its complete capability bits; device multisampling is left out under the
            // dialog mode limit in fullscreen, and the post-processing choice needs
            // post-processing switched on.
            if ((caps & r.caps) != r.caps || (imeLimit && r.value >= 2) || (r.value == 1 && !post))
                continue;
            CtlDropListAddItem(list, TextEncodeId(r.text), r.value);
            // Maps table row to list position. With row 1 dropped and the rest supported, rows 2
            // to 5 land at positions 1 to 4.
            m_msSlot[row] = index++;
        }
        const u32 level = mode < GR_MODES ? GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_MULTISAMPLE) : 0;
        u32 select;
        // Device levels 1 to 4 are rows 2 to 5, hence the added one: level 2 selects row 3.
        // Without such a level, the post-processing bit in the mask decides between rows 1 and 0.
        if (level >= 1 && level <= 4)
            select = m_msSlot[level + 1];
        else
            select = m_msSlot[(PrefGetPostProcMask() & 0x20) ? 1 : 0];
        CtlDropListSetSelection(list, select);
    }

    void BuildScale() {
        const FrameId list = Child(GR_CHILD_SCALE);
        FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        const bool deck = DlgOptionsGetServices().isSteamDeck() != 0;
        // The two largest scales need the client feature and are withheld where isSteamDeck is
        // non-zero.
        const bool largest = !deck && UiClientFeatureIsEnabled(CLIENT_FEATURE_LARGEST_FONTS);
        for (const ScaleRow& r : SCALES)
            if (r.value < 3 || largest)
                CtlDropListAddItem(list, TextEncodeId(r.text), (u32)r.value);
        const u32 mode = GrDeviceGetMode(nullptr);
        const u32 w = mode < GR_MODES ? GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH) : 0;
        const u32 h = mode < GR_MODES ? GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT) : 0;
        // An exact 800 by 600 window still counts as too small. An invalid mode yields sizes of 0
        // and ends here too, with the first entry shown and the list disabled.
        if (w <= MIN_WIDTH || h <= MIN_HEIGHT || DlgOptionsGetServices().uiScaleIsAutomatic()) {
            CtlDropListSetSelection(list, 0);
            FrameEnable(list, 0);
            return;
        }
        FrameEnable(list, 1);
        const i32 setting = DlgOptionsGetServices().uiScaleGetSetting();
        const u32 count = CtlDropListGetCount(list);
        // If no item carries the setting, for example a large scale that is not offered, nothing
        // is selected by this loop.
        for (u32 i = 0; i < count; ++i)
            if ((i32)CtlDropListGetItemValue(list, i) == setting)
                CtlDropListSetSelection(list, i);
    }

    // Applies the scale at once and stores it under one of two preferences, so the handheld and
    // the desktop setting do not overwrite each other.
    void SetScale(i32 value) {
        DlgOptionsGetServices().uiScaleSetSetting(value);
        if (DlgOptionsGetServices().isSteamDeck())
            PrefSetValue(PREF_VALUE_MOBILE_UI_SCALE, value);
        else
            PrefSetEnum(PREF_ENUM_UI_SCALE, value);
    }

    // Brings resolution, refresh, anti-aliasing and quality controls in line with the device.
    // Nothing is changed on the device here, so it can be called from layout.
    void SelectCurrent() {
        const u32 mode = GrDeviceGetMode(nullptr);
        // Row 0, the plain window, is the fallback when the mode is invalid or the fullscreen size
        // is not in the list.
        u32 current = 0;
        if (mode < GR_MODES) {
            const u32 w = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH), h = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
            const u32 borderless = GrDeviceGetMetric(nullptr, GR_METRIC_BORDERLESS);
            for (u32 i = 0; i < (u32)m_res.size(); ++i) {
                const DlgOptGrRes& r = m_res[i];
                // Windowed rows carry a size of 0 by 0, so they are matched by mode and borderless
                // kind alone; fullscreen rows must also match the device's width and height.
                if (r.mode == mode && r.borderless == borderless &&
                    (r.mode != GR_MODE_FULLSCREEN || (r.width == w && r.height == h))) {
                    current = i;
                    break;
                }
            }
        }
        CtlDropListSetSelection(Child(GR_CHILD_RESOLUTION), current);
        BuildRefresh(current);
        const DlgOptGrRes& r = m_res[current];
        const u32 rate = mode < GR_MODES ? GrDeviceGetMetric(nullptr, GR_METRIC_REFRESH_RATE) : 0;
        // A rate that is not in the row falls back to index 0, the default rate. BuildRefresh has
        // just replaced the rows, so the selection has to be made after it.
        u32 refreshIndex = 0;
        for (u32 i = 0; i < r.refreshCount; ++i)
            if (m_refresh[r.refreshStart + i] == rate) {
                refreshIndex = i;
                break;
            }
        CtlDropListSetSelection(Child(GR_CHILD_REFRESH), refreshIndex);
        BuildMultiSample();
        const i32 quality = (i32)DlgOptGrReadQuality();
        const FrameId slider = Child(GR_CHILD_QUALITY);
        FrameSendMessage(slider, CTL_SLIDER_MSG_SET_VALUE, CtlArg((u32)quality), nullptr);
    }

    // The resolution and refresh lists keep their point as the selected place: the resolution
    // rows never change and the refresh rows are rebuilt from the resolution. The multisample rows
    // are rebuilt by every layout pass, also while a change waits for confirmation, and a rebuild
    // after post-processing or the mode changed adds or drops rows, so that list keeps the value
    // of its selected item instead.
    void MakeRevertPoint() {
        for (u32 code : {GR_CHILD_RESOLUTION, GR_CHILD_REFRESH}) {
            const FrameId list = Child(code);
            FrameSetUserData(list, CtlDropListGetSelection(list));
        }
        const FrameId ms = Child(GR_CHILD_MULTISAMPLE);
        const u32 msIndex = CtlDropListGetSelection(ms);
        // The stored value goes through the same user data slot as the indexes above; an empty
        // selection is kept as the null index, which Revert then finds in no item.
        FrameSetUserData(ms, msIndex == CTL_DROPLIST_INDEX_NULL ? CTL_DROPLIST_INDEX_NULL
                                                                 : CtlDropListGetItemValue(ms, msIndex));
    }

    // Carries the selections to the device: it sets just the metrics that differ, commits them
    // together with GrDeviceApplySettings and reports whether the change needs confirming or was
    // refused. The resolution, refresh and anti-aliasing lists have to hold valid selections.
    u32 Apply() {
        const u32 resIndex = CtlDropListGetSelection(Child(GR_CHILD_RESOLUTION));
        ASSERT_MSG(resIndex != CTL_DROPLIST_INDEX_NULL && resIndex < m_res.size(), "resIndex != CTL_DROPLIST_INDEX_NULL");
        const DlgOptGrRes& r = m_res[resIndex];
        u32 result = 0;
        if (r.mode == GR_MODE_FULLSCREEN) {
            // Differences are measured against the fullscreen metrics even while windowed. Width,
            // height and rate can each leave the user with an unusable picture, so each asks for
            // confirmation.
            if (GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH) != r.width) {
                GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, r.width);
                result |= APPLY_CONFIRM;
            }
            if (GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT) != r.height) {
                GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, r.height);
                result |= APPLY_CONFIRM;
            }
            const u32 refreshIndex = CtlDropListGetSelection(Child(GR_CHILD_REFRESH));
            ASSERT_MSG(refreshIndex != CTL_DROPLIST_INDEX_NULL && refreshIndex < r.refreshCount,
                       "refreshIndex != CTL_DROPLIST_INDEX_NULL");
            const u32 rate = m_refresh[r.refreshStart + refreshIndex];
            if (rate != GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE)) {
                GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, rate);
                PrefSetValue(PREF_VALUE_REFRESH, (i32)rate);
                result |= APPLY_CONFIRM;
            }
        } else {
            // The first three rows stand in the order of their borderless value, so the row index
            // is the metric. Changes between windowed forms do not ask for confirmation.
            const u32 borderless = resIndex < 3 ? resIndex : 0;
            if (borderless != GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS)) {
                GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, borderless);
                PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, (i32)borderless);
            }
        }
        // Entering fullscreen has to be confirmed. Going to a window does not, and its preference
        // is stored straight away.
        if (GrDeviceGetMode(nullptr) != r.mode) {
            GrDeviceSetMode(nullptr, r.mode);
            if (r.mode == GR_MODE_FULLSCREEN)
                result |= APPLY_CONFIRM;
            else
                PrefSetFlag(PREF_FLAG_WINDOWED, 1);
        }
        const FrameId msList = Child(GR_CHILD_MULTISAMPLE);
        const u32 msIndex = CtlDropListGetSelection(msList);
        ASSERT_MSG(msIndex != CTL_DROPLIST_INDEX_NULL, "multiSampleIndex != CTL_DROPLIST_INDEX_NULL");
        const u32 value = CtlDropListGetItemValue(msList, msIndex);
        // Values 0 and 1 use no device multisampling and both give level 0; value 4 gives level 3.
        // This is the reverse of the row choice in BuildMultiSample.
        const u32 level = value <= 1 ? 0 : value - 1;
        if (level != GrDeviceGetModeMetric(nullptr, r.mode, GR_METRIC_MULTISAMPLE)) {
            GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_MULTISAMPLE, level);
            // Fullscreen keeps its level while its dialog mode metric is set, the same condition
            // under which BuildMultiSample withholds the device levels there.
            if (!GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE))
                GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_MULTISAMPLE, level);
            PrefSetEnum(PREF_ENUM_MULTI_SAMPLE, (i32)level);
        }
        // A refusal leaves before post-processing is touched. The confirm bit may be set as well,
        // which is why the caller tests the refusal first.
        if (!GrDeviceApplySettings(nullptr))
            return result | APPLY_REFUSED;
        // The mask is read on both sides of the flag change, so post-processing restarts only when
        // its passes really differ.
        const u32 before = PrefGetPostProcMask();
        PrefSetFlag(PREF_FLAG_POST_PROC_FXAA, value == 1 ? 1 : 0);
        const u32 after = PrefGetPostProcMask();
        // Only a running post-processing starts again with the new passes: the mask carries the
        // anti-aliasing bit whether or not post-processing is on.
        if (after != before && PostProcIsInitialized()) {
            PostProcShutdown();
            PostProcInit(after);
        }
        return result;
    }

    // Decides what follows an Apply: a refusal reverts and shows a notice, a change to confirm
    // starts the countdown, and anything else becomes the new revert point.
    void AfterApply(u32 result) {
        if (!FrameIsValid(m_frameId))
            return;
        if (result & APPLY_REFUSED) {
            Revert();
            // Revert goes through the device again, so the page is checked once more. A notice
            // still on screen is enough, and a second child with the same code is not made.
            if (!FrameIsValid(m_frameId) || Child(GR_CHILD_NOTICE))
                return;
            const UiMsgBoxCreate create{{TextEncodeId(TEXT_REFUSED)}, nullptr, nullptr};
            const FrameId notice = FrameCreate(m_frameId, NOTICE_STYLE | DLG_MSG_STYLE_BTN_5, GR_CHILD_NOTICE, UiMsgBoxProc,
                                               (void*)&create, nullptr);
            if (FrameIsValid(notice)) {
                FrameAddClass(notice, UiCtlDlgProc, 0);
                FrameSendMessage(notice, DLG_MSG_MSG_SET_BTN5_TEXT, (void*)TextEncodeId(TEXT_OK), nullptr);
            }
        } else if (result & APPLY_CONFIRM) {
            // A further change during the countdown replaces the box and starts the 15 seconds
            // anew. The revert point is not moved, so reverting still leads back to the last
            // recorded selections.
            if (const FrameId old = Child(GR_CHILD_COUNTDOWN))
                FrameDestroy(old);
            const FrameId countdown = FrameCreate(m_frameId, COUNTDOWN_STYLE, GR_CHILD_COUNTDOWN, DlgTimeoutProc,
                                                  (void*)TextEncodeId(TEXT_COUNTDOWN), nullptr);
            if (!FrameIsValid(countdown))
                return;
            FrameAddClass(countdown, UiCtlDlgProc, 0);
            FrameSendMessage(countdown, DLG_MSG_MSG_SET_BTN4_TEXT, (void*)TextEncodeId(TEXT_REVERT), nullptr);
            FrameSendMessage(countdown, DLG_MSG_MSG_SET_BTN6_TEXT, (void*)TextEncodeId(TEXT_KEEP), nullptr);
            // Started last, once the box has its class and both button texts.
            DlgTimeoutStart(countdown, COUNTDOWN_SECONDS);
        } else {
            MakeRevertPoint();
        }
    }

    // Puts the recorded selections back into the lists and applies them. It needs a point from
    // MakeRevertPoint, which OnFrameCreate records before the user can change a list.
    void Revert() {
        const FrameId res = Child(GR_CHILD_RESOLUTION);
        u32 index = FrameGetUserData(res);
        // An index outside m_res, such as one recorded without a selection, falls back to the
        // plain window.
        if (index >= m_res.size())
            index = 0;
        CtlDropListSetSelection(res, index);
        // The stored refresh index counts within the rows of this resolution, so those rows have
        // to be rebuilt before it is selected.
        BuildRefresh(index);
        CtlDropListSetSelection(Child(GR_CHILD_REFRESH), FrameGetUserData(Child(GR_CHILD_REFRESH)));
        // The item of the stored value where the rebuilt list still offers it, else the item the
        // rebuild chose from the device.
        const FrameId ms = Child(GR_CHILD_MULTISAMPLE);
        const u32 msValue = FrameGetUserData(ms);
        for (u32 i = 0; i < CtlDropListGetCount(ms); ++i)
            if (CtlDropListGetItemValue(ms, i) == msValue) {
                CtlDropListSetSelection(ms, i);
                break;
            }
        // Calls Apply without AfterApply, so going back starts no countdown and cannot lead into
        // another Revert. If the old settings are refused as well, there is nothing left to fall
        // back on and the program is asked to quit.
        if (Apply() & APPLY_REFUSED) {
            LogMsg(LOG_ERROR, "Options: the previous display settings were refused too");
            DlgOptionsGetServices().alertShow(EMBEDDED_TEXT_REVERT_FAILED);
            DlgOptionsGetServices().postQuit();
        }
    }

    std::vector<DlgOptGrRes> m_res;
    // Rates of the resolution rows laid end to end; refreshStart and refreshCount of a row mark
    // its part.
    std::vector<u32>         m_refresh;
    // List position of each MULTISAMPLE row, valid until the next BuildMultiSample.
    u32                      m_msSlot[DLG_OPT_GR_MULTISAMPLE_ROWS] = {};
    bool                     m_pendingLayout = false;
};

}  // namespace

// Turns raw display modes into list rows. For 1024x768 at 60 and 75 and then 800x600 at 60,
// refresh becomes 0, 0, 60, 75, 0, 60; the larger size gets start 1 and count 3, the smaller start
// 4 and count 2. Sorting then puts 800x600 first with its start still 4.
void DlgOptGrBuildResolutions(const std::vector<DlgOptGrMode>& modes, std::vector<DlgOptGrRes>* res,
                              std::vector<u32>* refresh) {
    res->clear();
    refresh->clear();
    // Entry 0 is the default rate shared by the three windowed rows, which use start 0 and count
    // 1.
    refresh->push_back(0);
    for (u32 borderless = 0; borderless < 3; ++borderless)
        res->push_back({GR_MODE_WINDOWED, borderless, 0, 0, 0, 1});
    // Sizes in the order first seen, each with the default rate and then its modes' rates. A
    // size is listed once per pixel format: a rate it already has is not listed again.
    std::vector<std::pair<std::pair<u32, u32>, std::vector<u32>>> groups;
    // Finds the group of a size by its position in groups, which stays correct while that vector
    // grows, as a pointer into it would not.
    std::map<std::pair<u32, u32>, size_t> index;
    for (const DlgOptGrMode& m : modes) {
        if (m.colorBits < MIN_COLOR_BITS || m.width < MIN_WIDTH || m.height < MIN_HEIGHT)
            continue;
        const auto key = std::make_pair(m.width, m.height);
        const auto it = index.find(key);
        if (it == index.end()) {
            index[key] = groups.size();
            groups.push_back({key, {0, m.refreshRate}});
            continue;
        }
        std::vector<u32>& rates = groups[it->second].second;
        if (std::find(rates.begin(), rates.end(), m.refreshRate) == rates.end())
            rates.push_back(m.refreshRate);
    }
    for (auto& g : groups) {
        // Sorting keeps the rate 0 at the front, so index 0 of a fullscreen row means the default
        // rate, as BuildRefresh and SelectCurrent expect.
        std::sort(g.second.begin(), g.second.end());
        res->push_back({GR_MODE_FULLSCREEN, 0, g.first.first, g.first.second, (u32)refresh->size(), (u32)g.second.size()});
        refresh->insert(refresh->end(), g.second.begin(), g.second.end());
    }
    // The first three rows stay out of the sort because Apply takes their index as the borderless
    // value. The rates need no reordering, as each row carries its own start.
    std::stable_sort(res->begin() + 3, res->end(), [](const DlgOptGrRes& a, const DlgOptGrRes& b) {
        return a.width != b.width ? a.width < b.width : a.height < b.height;
    });
}

// Derives a slider position from the settings in force instead of a stored level, so a custom mix
// shows as a nearby position.
u32 DlgOptGrReadQuality() {
    u32 terrain = MapGetPref(MAP_PREF_TEX_QUALITY);
    // Terrain quality takes 1..3; a setting outside them reads as the nearer end.
    if (terrain < 1)
        terrain = 1;
    else if (terrain > 3)
        terrain = 3;
    const bool post = PostProcIsInitialized();
    // Terrain 1 without post-processing gives 0 and terrain 2 without it gives 1; terrain 3 or
    // running post-processing gives 2. These match what the first three rows of QUALITY set.
    u32 position = terrain == 1 ? (post ? 2u : 0u) : terrain == 2 ? (post ? 2u : 1u) : 2u;
    // Reflections 3 with shadows 4 occur together in the last row of QUALITY only, so the pair
    // marks position 3 whatever the terrain says.
    if (MapGetPref(MAP_PREF_REFLECTIONS) == 3 && DlgOptionsGetServices().avGetPref(0) == 4)
        position = 3;
    return position;
}

// Writes one row of QUALITY to the running services and to the stored preferences side by side, so
// the look changes now and survives a restart. The level has to be below 4, since it indexes the
// table.
void DlgOptGrSetQuality(u32 level) {
    ASSERT_MSG(level < 4, "No valid case for switch variable 'quality'");
    const QualityRow& q = QUALITY[level];
    MapSetPref(MAP_PREF_TEX_QUALITY, q.terrain);
    PrefSetEnum(PREF_ENUM_TERRAIN_QUALITY, (i32)q.terrain);
    MapSetPref(MAP_PREF_REFLECTIONS, q.reflections);
    PrefSetEnum(PREF_ENUM_REFLECTIONS, (i32)q.reflections);
    // Sets the metric for windowed and fullscreen alike, so a later mode switch keeps the chosen
    // quality.
    DlgOptSetBothModes(GR_METRIC_SHADER_QUALITY, q.shaders);
    PrefSetEnum(PREF_ENUM_SHADER_QUALITY, (i32)q.shaders);
    DlgOptSetBothModes(GR_METRIC_TEXTURE_FILTER, q.filtering);
    PrefSetValue(PREF_VALUE_TEX_FILTER_MODE, (i32)q.filtering);
    DlgOptionsGetServices().avSetPref(0, q.shadows);
    PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, (i32)q.shadows);
    DlgOptSetBothModes(GR_METRIC_TEXTURE_LOD, q.textureLod);
    PrefSetValue(PREF_VALUE_TEXTURE_LOD, (i32)q.textureLod);
    // Starts or stops post-processing only when its state differs from the wanted one, so moving
    // between two levels that both use it causes no restart.
    if (q.postProcess) {
        if (!PostProcIsInitialized())
            PostProcInit(PrefGetPostProcMask());
    } else if (PostProcIsInitialized()) {
        PostProcShutdown();
    }
    PrefSetFlag(PREF_FLAG_POST_PROCESS, q.postProcess);
    PrefSetFlag(PREF_FLAG_PLAYER_RESOLUTION, q.playerResolution);
    // Comes after the map preferences above have been set, so they are applied together in one
    // pass.
    MapApplyPrefs();
}

u32 DlgOptGrProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return CDlgOptGr::FrameProc(hdr, p1, p2);
}
