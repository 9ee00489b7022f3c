// The Graphics page's advanced panel: each quality setting on its own (terrain, reflections,
// texture detail, shadows, shaders, frame-rate limit, gamma and the switches) and the automatic
// detection of recommended settings.
#include "Ui/Dialog/DlgOptions.h"
#include "Ui/Dialog/DlgOptPrivate.h"

#include "Base/Os/Err.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Text/Text.h"
#include "Net/Cli/ClientFeature.h"
#include "Param/Param.h"
#include "Pref/Pref.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Services/UiServices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Codes 1 to 7 are missing here because the rows of LABELS use them. The order matters:
// OnFrameNotify treats 8 to 15 as one range of check boxes, so a new box must fall inside that
// range and no other control may.
constexpr u32 ADVANCED_CHILD_HEADER = 0, ADVANCED_CHILD_FORCE_FILTERING = 8, ADVANCED_CHILD_HD_UI = 9,
              ADVANCED_CHILD_POST_PROCESS = 10, ADVANCED_CHILD_BLOOM = 11, ADVANCED_CHILD_SSAO = 12, ADVANCED_CHILD_VSYNC = 13,
              ADVANCED_CHILD_PLAYER_RESOLUTION = 14, ADVANCED_CHILD_NO_LOD = 15, ADVANCED_CHILD_INTERFACE = 16, ADVANCED_CHILD_AUTO_DETECT = 17,
              ADVANCED_CHILD_TERRAIN = 18, ADVANCED_CHILD_REFLECTIONS = 19, ADVANCED_CHILD_TEXTURE = 20, ADVANCED_CHILD_SHADOWS = 21, ADVANCED_CHILD_SHADERS = 22,
              ADVANCED_CHILD_FPS = 23, ADVANCED_CHILD_GAMMA = 24;
// Size changes rebuild the layout only for codes below this: the header, labels, boxes, interface
// text and button. The drop lists and the slider start at 18, so their size changes are ignored.
constexpr u32 ADVANCED_LAYOUT_WATCH_BELOW = 18;

// One bit for each setting that Apply writes only when its own control was changed. The other
// settings have no bit because Apply writes them every time.
constexpr u32 DIRTY_GAMMA = 0x1, DIRTY_SHADERS = 0x2, DIRTY_TEXTURE = 0x4, DIRTY_VSYNC = 0x8, DIRTY_ALL = 0xF;
constexpr u32 ADVANCED_CHECK_STYLE = 0x10000;
constexpr u32 AUTO_DETECT_STYLE = 0x440000;
constexpr u32 ADVANCED_LABEL_STYLE = 0x20000;
constexpr u32 ADVANCED_LABEL_COLOR = 0xFFFFEAB8;
constexpr u32 GAMMA_SLIDER_MAX = 1000;
// Slider position 166 gives 166 / 1000 * 3.0 + 0.5 = 0.998, the last position whose gamma does not
// exceed 1.0. An unset gamma metric is shown at the same position.
constexpr u32 GAMMA_DETECTED = 166;
// The highest value in the FPS table. Read clamps to it, so it has to grow with the table.
constexpr u32 FPS_LIMIT_MAX = 3;

// The text id shown for a list entry, and the setting value stored when that entry is chosen.
struct Item {
    u32 text, value;
};
constexpr Item TERRAIN[] = {{1389, 1}, {1390, 2}, {1391, 3}};
constexpr Item REFLECTIONS[] = {{1384, 0}, {1385, 1}, {1386, 2}, {1387, 3}};
// Values run downwards here, so an entry's index is not its value: the first entry stands for 2
// and the last for 0. Select and Value therefore work by item value and not by index.
constexpr Item TEXTURE[] = {{1407, 2}, {1408, 1}, {1409, 0}};
constexpr Item SHADOWS[] = {{1401, 0}, {1402, 1}, {1403, 2}, {1404, 3}, {100274, 4}};
constexpr Item SHADERS[] = {{44169, 1}, {44170, 2}, {44171, 3}};
constexpr Item FPS[] = {{1360, 0}, {78866, 1}, {78867, 2}, {78868, 3}};

struct AdvancedLabel {
    u32             code;
    const char16_t* name;
    u32             text;
};
// The order must match the controls array in BuildLayout, which pairs the two by index to form the
// rows. The code is also the label's child code.
constexpr AdvancedLabel LABELS[] = {{1, u"TxtTerrainQlty", 1388}, {2, u"TxtReflectQlty", 1383}, {3, u"TxtTextureQlty", 1406},
                            {4, u"TxtShadowQlty", 1400},  {5, u"TxtShaderQlty", 44168},  {6, u"TxtFps", 78865},
                            {7, u"TxtGamma", 1368}};

// The controls themselves hold the values being edited. Read fills them from the device, map and
// preferences, and Apply writes them back at once on each change, so there is no separate confirm
// step. Apart from the controls, the class keeps only the dirty bits and a flag for a scheduled
// layout.
class CDlgOptGrAdvanced : public CtlInstance<CDlgOptGrAdvanced> {
public:
    void OnFrameCreate(void**) {
        const FrameId id = m_frameId;
        const FrameId header = FrameCreate(id, 0, ADVANCED_CHILD_HEADER, CtlTextProc, (void*)TextEncodeId(1366), u"TxtHeader");
        FrameSetTextStyle(header, 8);
        for (const AdvancedLabel& l : LABELS) {
            const FrameId label = FrameCreate(id, ADVANCED_LABEL_STYLE, l.code, CtlTextProc, (void*)TextEncodeId(l.text), l.name);
            FrameSendMessage(label, CTLTEXT_MSG_SET_COLOR, (void*)&ADVANCED_LABEL_COLOR, nullptr);
        }
        List(ADVANCED_CHILD_TERRAIN, u"CboTerrainQlty", TERRAIN);
        List(ADVANCED_CHILD_REFLECTIONS, u"CboReflectQlty", REFLECTIONS);
        List(ADVANCED_CHILD_TEXTURE, u"CboTextureQlty", TEXTURE);
        List(ADVANCED_CHILD_SHADOWS, u"CboShadowQlty", SHADOWS);
        List(ADVANCED_CHILD_SHADERS, u"CboShaderQlty", SHADERS);
        List(ADVANCED_CHILD_FPS, u"CboFpsLimit", FPS);
        // A nonzero frame-rate parameter locks the list. It is still created, because Read and
        // Apply use it either way.
        if (ParamGetValue(PARAM_VALUE_FPS))
            FrameEnable(Child(ADVANCED_CHILD_FPS), 0);
        const CtlSliderRange gamma{0, (i32)GAMMA_SLIDER_MAX};
        FrameCreate(id, 0, ADVANCED_CHILD_GAMMA, UiCtlSliderProc, (void*)&gamma, u"SliderGamma");
        Check(ADVANCED_CHILD_FORCE_FILTERING, u"ChkForceFiltering", 73189);
        Check(ADVANCED_CHILD_POST_PROCESS, u"ChkPostProcess", 1365);
        // These boxes, the HD interface box and the interface text exist only under a condition.
        // Code that touches them must allow for a null Child, as SetCheck, Checked and BuildLayout
        // do.
        if (UiClientFeatureIsEnabled(CLIENT_FEATURE_ADVANCED_POST_PROCESSING)) {
            Check(ADVANCED_CHILD_BLOOM, u"ChkBloomHD", 79608);
            Check(ADVANCED_CHILD_SSAO, u"ChkSsao", 79609);
        }
        Check(ADVANCED_CHILD_VSYNC, u"ChkVsync", 1369);
        if (UiClientFeatureIsEnabled(CLIENT_FEATURE_HD_UI))
            Check(ADVANCED_CHILD_HD_UI, u"ChkHdUi", 79610);
        Check(ADVANCED_CHILD_PLAYER_RESOLUTION, u"ChkPlayerResolution", 94122);
        Check(ADVANCED_CHILD_NO_LOD, u"ChkNoLod", 78869);
        FrameCreate(id, AUTO_DETECT_STYLE, ADVANCED_CHILD_AUTO_DETECT, UiCtlBtnProc, (void*)TextEncodeId(1367), u"BtnAutoDetect");
        if (GrDeviceExists() && GrDeviceGetInterface(nullptr) == GR_INTERFACE_DIRECT3D9) {
            const FrameId text = FrameCreate(id, 0, ADVANCED_CHILD_INTERFACE, CtlTextProc,
                                             (void*)TextEncodeIdParams(1370, {{TEXT_PARAM_CODED_1, TextEncodeId(1372)}}),
                                             u"TxtInterface");
            FrameSetTextStyle(text, 3);
        }
        // Creating the children may leave the panel's own frame invalid. In that case nothing is
        // registered and no control is filled.
        if (!FrameIsValid(id))
            return;
        FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
        // Comes last because Read looks up the lists and the slider by code and sends them values,
        // so they have to exist first.
        Read();
    }

    void BuildLayout(Ui::CLayout& layout) override {
        const u32 L = 0, F = 3, T = 0;  // placement codes: left or top, fill
        layout.BeginColumn(F, T, true);
        layout.AddSpace(3, L, T);
        layout.AddFrame(ADVANCED_CHILD_HEADER, L, T, true);
        layout.BeginColumn(F, T, true)->SetMargins(5, 5, 5, 5);
        // All labels are measured first so that every row can use the same label width and the
        // controls line up.
        float widest = 0;
        for (const AdvancedLabel& l : LABELS) {
            float2 size{0, 0};
            FrameMeasure(&size, Child(l.code));
            widest = std::max(widest, size.x);
        }
        // The widest label plus 25, but at most 300: a widest label of 180 gives a column of 205,
        // while 290 gives 300 and not 315.
        const float column = std::min(widest + 25, 300.0f);
        const u32 controls[] = {ADVANCED_CHILD_TERRAIN, ADVANCED_CHILD_REFLECTIONS, ADVANCED_CHILD_TEXTURE, ADVANCED_CHILD_SHADOWS,
                                ADVANCED_CHILD_SHADERS, ADVANCED_CHILD_FPS,         ADVANCED_CHILD_GAMMA};
        // The 7 is the length of both LABELS and controls. Adding a setting means extending both
        // arrays and this bound.
        for (u32 i = 0; i < 7; ++i) {
            layout.BeginRow(F, T, true);
            layout.AddFrame(LABELS[i].code, L, T, true)->SetDims({column, 0}, Ui::CLayout::DIMS_FIXED);
            layout.AddFrame(controls[i], F, T, true);
            layout.End();
        }
        // This list sets the order on screen, which differs from the order of the codes. Children
        // that were not created are skipped together with their spacing, so they leave no gap.
        for (u32 code : {ADVANCED_CHILD_VSYNC, ADVANCED_CHILD_HD_UI, ADVANCED_CHILD_POST_PROCESS, ADVANCED_CHILD_BLOOM, ADVANCED_CHILD_SSAO, ADVANCED_CHILD_FORCE_FILTERING,
                         ADVANCED_CHILD_NO_LOD, ADVANCED_CHILD_PLAYER_RESOLUTION, ADVANCED_CHILD_AUTO_DETECT}) {
            if (!Child(code))
                continue;
            layout.AddFrame(code, L, T, true);
            layout.AddSpace(3, L, T);
        }
        if (Child(ADVANCED_CHILD_INTERFACE))
            layout.AddFrame(ADVANCED_CHILD_INTERFACE, L, T, true);
        layout.End();
        layout.End();
    }

    // The only timer the panel sets is the zero-delay one from OnFrameNotify, so a tick means that
    // a layout rebuild is due.
    void OnFrameTimer(FrameMsgTimer*) { RebuildLayout(); }

    void OnFrameNotify(FrameMsgNotify* n) {
        const u32 code = n->childCode, note = n->notifyId;
        if (note == FRAME_NOTIFY_SIZE) {
            // Several children can change size in a row, for example when their texts change. The
            // first notice sets the flag and the timer, and later ones do nothing until
            // RebuildLayout clears the flag, so one rebuild serves them all.
            if (code < ADVANCED_LAYOUT_WATCH_BELOW && !m_pendingLayout) {
                m_pendingLayout = true;
                FrameSetTimer(m_frameId, 0, 0.0f);
            }
            return;
        }
        // The range covers all check boxes, codes 8 to 15. Only vertical sync needs a dirty bit,
        // since Apply handles the other boxes on every call.
        if (code >= ADVANCED_CHILD_FORCE_FILTERING && code <= ADVANCED_CHILD_NO_LOD && (note == 8 || note == 9)) {
            if (code == ADVANCED_CHILD_VSYNC)
                m_dirty |= DIRTY_VSYNC;
            Apply();
        } else if (code == ADVANCED_CHILD_AUTO_DETECT && note == 7) {
            // These four lists set no dirty bit because Apply writes their values unconditionally.
            AutoDetect();
        } else if ((code == ADVANCED_CHILD_TERRAIN || code == ADVANCED_CHILD_REFLECTIONS || code == ADVANCED_CHILD_SHADOWS || code == ADVANCED_CHILD_FPS) &&
                   note == CTL_DROPLIST_NOTIFY_SELECT) {
            Apply();
        } else if (code == ADVANCED_CHILD_TEXTURE && note == CTL_DROPLIST_NOTIFY_SELECT) {
            m_dirty |= DIRTY_TEXTURE;
            Apply();
        } else if (code == ADVANCED_CHILD_SHADERS && note == CTL_DROPLIST_NOTIFY_SELECT) {
            m_dirty |= DIRTY_SHADERS;
            Apply();
        } else if (code == ADVANCED_CHILD_GAMMA && note == CTL_SLIDER_NOTIFY_CHANGE) {
            m_dirty |= DIRTY_GAMMA;
            Apply();
        }
    }

    // A refresh reloads the controls from the current settings. A language change needs a new
    // layout because the label column is sized from the measured texts.
    u32 OnFrameMessage(u32 msgId, void*, void*) {
        if (msgId == DLG_OPT_GR_ADVANCED_MSG_REFRESH)
            Read();
        else if (msgId == FRAME_MSG_LANGUAGE)
            RebuildLayout();
        return 0;
    }

private:
    FrameId Child(u32 code) const { return FrameGetChild(m_frameId, code); }

    // The table length N is deduced from the array, so a table can grow without any change here.
    template <size_t N>
    void List(u32 code, const char16_t* name, const Item (&items)[N]) {
        const FrameId list = FrameCreate(m_frameId, 0, code, UiCtlDropListProc, nullptr, name);
        for (const Item& item : items)
            CtlDropListAddItem(list, TextEncodeId(item.text), item.value);
    }
    void Check(u32 code, const char16_t* name, u32 text) {
        FrameCreate(m_frameId, ADVANCED_CHECK_STYLE, code, UiCtlBtnProc, (void*)TextEncodeId(text), name);
    }
    // Selects the item of the value; none keeps the selection.
    void Select(u32 code, u32 value) {
        const FrameId list = Child(code);
        const u32 count = CtlDropListGetCount(list);
        for (u32 i = 0; i < count; ++i)
            if (CtlDropListGetItemValue(list, i) == value) {
                CtlDropListSetSelection(list, i);
                return;
            }
    }
    // With no selection the result is 0, which a caller cannot tell from a chosen item whose value
    // is 0.
    u32 Value(u32 code) const {
        const FrameId list = Child(code);
        const u32 index = CtlDropListGetSelection(list);
        return index == CTL_DROPLIST_INDEX_NULL ? 0 : CtlDropListGetItemValue(list, index);
    }
    void SetCheck(u32 code, u32 on) {
        if (const FrameId box = Child(code))
            CtlBtnSetChecked(box, on ? 1 : 0);
    }
    // A box that was not created reads as 0. Apply therefore tests Child before it stores an
    // optional box, or the saved preference would be overwritten with 0.
    u32 Checked(u32 code) const {
        const FrameId box = Child(code);
        return box ? CtlBtnGetChecked(box) : 0;
    }
    void EnableAdvancedBoxes(u32 on) {
        for (u32 code : {ADVANCED_CHILD_BLOOM, ADVANCED_CHILD_SSAO})
            if (const FrameId box = Child(code))
                FrameEnable(box, on ? 1 : 0);
    }

    // The old layout must be cleared first because BuildLayout only adds to it. The flag is reset
    // at the end, so during a rebuild started by the timer further size notices schedule nothing.
    void RebuildLayout() {
        m_layout.Clear();
        BuildLayout(m_layout);
        FrameInvalidateLayout(m_frameId);
        FrameInvalidateSize(m_frameId);
        m_pendingLayout = false;
    }

    // Values come from where they are in effect where possible: device metrics, map preferences
    // and the options services. Stored preferences serve for the rest. The dirty bits are left
    // alone.
    void Read() {
        // The cast comes before the clamp, so a negative stored value turns into a huge one and
        // ends at 3, as does a stored 7.
        Select(ADVANCED_CHILD_FPS, std::min((u32)PrefGetEnum(PREF_ENUM_FPS_LIMIT), FPS_LIMIT_MAX));
        Select(ADVANCED_CHILD_SHADERS, GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_QUALITY));
        Select(ADVANCED_CHILD_SHADOWS, DlgOptionsGetServices().avGetPref(0));
        Select(ADVANCED_CHILD_TERRAIN, MapGetPref(MAP_PREF_TEX_QUALITY));
        Select(ADVANCED_CHILD_REFLECTIONS, MapGetPref(MAP_PREF_REFLECTIONS));
        Select(ADVANCED_CHILD_TEXTURE, GrDeviceGetMetric(nullptr, GR_METRIC_TEXTURE_LOD));
        SetCheck(ADVANCED_CHILD_FORCE_FILTERING, GrDeviceGetMetric(nullptr, GR_METRIC_TEXTURE_FILTER));
        SetCheck(ADVANCED_CHILD_HD_UI, PrefGetFlag(PREF_FLAG_HD_UI));
        // The box shows whether post-processing is actually running, not the saved flag. The same
        // value decides whether the bloom and SSAO boxes can be used.
        const u32 post = PostProcIsInitialized() ? 1 : 0;
        SetCheck(ADVANCED_CHILD_POST_PROCESS, post);
        SetCheck(ADVANCED_CHILD_BLOOM, PrefGetFlag(PREF_FLAG_POST_PROC_BLOOM_HD));
        SetCheck(ADVANCED_CHILD_SSAO, PrefGetFlag(PREF_FLAG_POST_PROC_SSAO));
        EnableAdvancedBoxes(post);
        SetCheck(ADVANCED_CHILD_PLAYER_RESOLUTION, PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION));
        FrameSendMessage(Child(ADVANCED_CHILD_GAMMA), CTL_SLIDER_MSG_SET_VALUE,
                         CtlArg((u32)DlgOptGrGammaSliderFromMetric(
                             GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA))),
                         nullptr);
        SetCheck(ADVANCED_CHILD_VSYNC, GrDeviceGetMetric(nullptr, GR_METRIC_VSYNC) != 0);
        SetCheck(ADVANCED_CHILD_NO_LOD, PrefGetFlag(PREF_FLAG_NO_LOD));
    }

    // Runs after every change and takes all values from the controls, whichever one changed. Most
    // settings go both to the running system and to a preference, so that they take effect now and
    // are kept.
    void Apply() {
        PrefSetEnum(PREF_ENUM_FPS_LIMIT, (i32)Value(ADVANCED_CHILD_FPS));
        DlgOptionsGetServices().frameRateChanged();
        // Without the bit, a change to another control would write back what the control merely
        // displays. An unset gamma, for instance, is shown at position 166 and would be stored as
        // 65404.
        if (m_dirty & DIRTY_SHADERS) {
            DlgOptSetBothModes(GR_METRIC_SHADER_QUALITY, Value(ADVANCED_CHILD_SHADERS));
            PrefSetEnum(PREF_ENUM_SHADER_QUALITY, (i32)Value(ADVANCED_CHILD_SHADERS));
        }
        DlgOptionsGetServices().avSetPref(0, Value(ADVANCED_CHILD_SHADOWS));
        PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, (i32)Value(ADVANCED_CHILD_SHADOWS));
        MapSetPref(MAP_PREF_TEX_QUALITY, Value(ADVANCED_CHILD_TERRAIN));
        PrefSetEnum(PREF_ENUM_TERRAIN_QUALITY, (i32)Value(ADVANCED_CHILD_TERRAIN));
        MapSetPref(MAP_PREF_REFLECTIONS, Value(ADVANCED_CHILD_REFLECTIONS));
        PrefSetEnum(PREF_ENUM_REFLECTIONS, (i32)Value(ADVANCED_CHILD_REFLECTIONS));
        const u32 noLod = Checked(ADVANCED_CHILD_NO_LOD);
        MapSetPref(MAP_PREF_FULL_DETAIL, noLod);
        PrefSetFlag(PREF_FLAG_NO_LOD, noLod);
        if (m_dirty & DIRTY_TEXTURE) {
            DlgOptSetBothModes(GR_METRIC_TEXTURE_LOD, Value(ADVANCED_CHILD_TEXTURE));
            PrefSetValue(PREF_VALUE_TEXTURE_LOD, (i32)Value(ADVANCED_CHILD_TEXTURE));
        }
        const u32 filtering = Checked(ADVANCED_CHILD_FORCE_FILTERING);
        DlgOptSetBothModes(GR_METRIC_TEXTURE_FILTER, filtering);
        PrefSetValue(PREF_VALUE_TEX_FILTER_MODE, (i32)filtering);

        const u32 post = Checked(ADVANCED_CHILD_POST_PROCESS);
        // The mask has to be read before the flags below are written, since comparing it with the
        // later one shows whether the effects changed.
        const u32 before = PrefGetPostProcMask();
        EnableAdvancedBoxes(post);
        // With post-processing off, the bloom and SSAO preferences are not touched, so the earlier
        // choices are still there when it is turned on again.
        if (post) {
            if (Child(ADVANCED_CHILD_BLOOM))
                PrefSetFlag(PREF_FLAG_POST_PROC_BLOOM_HD, Checked(ADVANCED_CHILD_BLOOM));
            if (Child(ADVANCED_CHILD_SSAO))
                PrefSetFlag(PREF_FLAG_POST_PROC_SSAO, Checked(ADVANCED_CHILD_SSAO));
        }
        const u32 after = PrefGetPostProcMask();
        // A running instance is restarted only if the mask changed. Switching bloom on gives a
        // different mask, so it is shut down and then started with the new one; an unrelated
        // change leaves it running. If it was not running, only the start happens.
        if (post) {
            if (after != before && PostProcIsInitialized())
                PostProcShutdown();
            if (!PostProcIsInitialized())
                PostProcInit(after);
        } else if (PostProcIsInitialized()) {
            PostProcShutdown();
        }
        PrefSetFlag(PREF_FLAG_POST_PROCESS, post);
        MapApplyPrefs();

        if (m_dirty & DIRTY_VSYNC) {
            const u32 vsync = Checked(ADVANCED_CHILD_VSYNC);
            DlgOptSetBothModes(GR_METRIC_VSYNC, vsync);
            PrefSetFlag(PREF_FLAG_VERTICAL_SYNC, vsync);
        }
        if (m_dirty & DIRTY_GAMMA) {
            i32 slider = 0;
            FrameSendMessage(Child(ADVANCED_CHILD_GAMMA), CTL_SLIDER_MSG_GET_VALUE, &slider, nullptr);
            const u32 fixed = DlgOptGrGammaMetricFromSlider((u32)slider);
            DlgOptSetBothModes(GR_METRIC_GAMMA, fixed);
            PrefSetValue(PREF_VALUE_FULLSCREEN_GAMMA, (i32)fixed);
        }
        if (UiClientFeatureIsEnabled(CLIENT_FEATURE_HD_UI) && Child(ADVANCED_CHILD_HD_UI))
            PrefSetFlag(PREF_FLAG_HD_UI, Checked(ADVANCED_CHILD_HD_UI));
        PrefSetFlag(PREF_FLAG_PLAYER_RESOLUTION, Checked(ADVANCED_CHILD_PLAYER_RESOLUTION));
        // The bits are cleared only after every test above has used them, and the parent is told
        // last, when all settings are already stored.
        m_dirty = 0;
        FrameNotifyParent(m_frameId, DLG_OPT_GR_NOTIFY_APPLIED, nullptr, nullptr);
    }

    // Puts the detected values into the controls and then takes the normal path through Apply. The
    // frame-rate and shader lists are not changed and keep their selection.
    void AutoDetect() {
        QualityDefaults q{};
        PrefAutodetectQuality(true, &q);
        Select(ADVANCED_CHILD_SHADOWS, q.shadowQuality);
        Select(ADVANCED_CHILD_TERRAIN, q.terrainQuality);
        Select(ADVANCED_CHILD_REFLECTIONS, q.reflections);
        Select(ADVANCED_CHILD_TEXTURE, q.textureQuality);
        SetCheck(ADVANCED_CHILD_FORCE_FILTERING, q.forceFiltering);
        SetCheck(ADVANCED_CHILD_POST_PROCESS, q.postProcess);
        // One detected value drives both boxes, and it is forced to 0 when the feature is off.
        const u32 advanced =
            UiClientFeatureIsEnabled(CLIENT_FEATURE_ADVANCED_POST_PROCESSING) ? q.advancedPostProcess : 0;
        SetCheck(ADVANCED_CHILD_BLOOM, advanced);
        SetCheck(ADVANCED_CHILD_SSAO, advanced);
        // These four boxes get fixed values that do not depend on the detected result.
        SetCheck(ADVANCED_CHILD_VSYNC, 1);
        SetCheck(ADVANCED_CHILD_HD_UI, 1);
        SetCheck(ADVANCED_CHILD_PLAYER_RESOLUTION, 0);
        SetCheck(ADVANCED_CHILD_NO_LOD, 0);
        FrameSendMessage(Child(ADVANCED_CHILD_GAMMA), CTL_SLIDER_MSG_SET_VALUE, CtlArg(GAMMA_DETECTED), nullptr);
        // The controls were set by code, so every bit is raised here to make Apply write the
        // shader, texture, vertical sync and gamma values too.
        m_dirty = DIRTY_ALL;
        Apply();
    }

    u32  m_dirty = 0;
    bool m_pendingLayout = false;
};

}  // namespace

// Maps positions 0 to 1000 linearly to gamma 0.5 to 3.5 and returns it as fixed point with 65536
// for 1.0. Position 0 gives 32768, 500 gives 131072 (gamma 2.0) and 1000 gives 229376; anything
// higher counts as 1000.
u32 DlgOptGrGammaMetricFromSlider(u32 position) {
    const double g = (double)std::min(position, GAMMA_SLIDER_MAX) / GAMMA_SLIDER_MAX * 3.0 + 0.5;
    return (u32)std::floor(g * 65536.0);
}

u32 DlgOptGrGammaSliderFromMetric(u32 metric) {
    const u32 fixed = metric ? metric : 65536;  // unset: gamma 1.0
    // Position 1 has the metric 32964, which converts back to about 0.997 and is floored to 0. The
    // check below then finds that the metric of position 1 is not above 32964 and moves up to 1.
    const double s = std::floor((fixed / 65536.0 - 0.5) / 3.0 * GAMMA_SLIDER_MAX);
    // The bounds are tested before the cast, because converting a negative double to an unsigned
    // type is undefined. Metrics up to 32768 give 0, and those from 229376 upwards give 1000.
    u32 position = s <= 0 ? 0u : s >= GAMMA_SLIDER_MAX ? GAMMA_SLIDER_MAX : (u32)s;
    // The metric of a position is its gamma floored to the fixed point, a little below the
    // gamma itself: the position whose metric this is reads back as itself, not as the one below.
    if (position < GAMMA_SLIDER_MAX && DlgOptGrGammaMetricFromSlider(position + 1) <= fixed)
        ++position;
    return position;
}

// The class is local to this source, so other code creates the panel by passing this function as
// the frame procedure.
u32 DlgOptGrAdvancedProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return CDlgOptGrAdvanced::FrameProc(hdr, p1, p2);
}
