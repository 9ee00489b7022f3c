// The Graphics page's advanced panel: each quality setting on its own (terrain, reflections,
// texture detail, shadows, shaders, frame-rate limit, gamma and the switches) and the automatic
// detection of recommended settings.
#include "Ui/Dialog/DlgOptions.h"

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

constexpr u32 CHILD_HEADER = 0, CHILD_FORCE_FILTERING = 8, CHILD_HD_UI = 9,
              CHILD_POST_PROCESS = 10, CHILD_BLOOM = 11, CHILD_SSAO = 12, CHILD_VSYNC = 13,
              CHILD_PLAYER_RESOLUTION = 14, CHILD_NO_LOD = 15, CHILD_INTERFACE = 16, CHILD_AUTO_DETECT = 17,
              CHILD_TERRAIN = 18, CHILD_REFLECTIONS = 19, CHILD_TEXTURE = 20, CHILD_SHADOWS = 21, CHILD_SHADERS = 22,
              CHILD_FPS = 23, CHILD_GAMMA = 24;
constexpr u32 LAYOUT_WATCH_BELOW = 18;

constexpr u32 DIRTY_GAMMA = 0x1, DIRTY_SHADERS = 0x2, DIRTY_TEXTURE = 0x4, DIRTY_VSYNC = 0x8, DIRTY_ALL = 0xF;
constexpr u32 CHECK_STYLE = 0x10000;
constexpr u32 AUTO_DETECT_STYLE = 0x440000;
constexpr u32 LABEL_STYLE = 0x20000;
constexpr u32 LABEL_COLOR = 0xFFFFEAB8;
constexpr u32 GAMMA_SLIDER_MAX = 1000;
constexpr u32 GAMMA_DETECTED = 166;
constexpr u32 FPS_LIMIT_MAX = 3;

struct Item {
    u32 text, value;
};
constexpr Item TERRAIN[] = {{1389, 1}, {1390, 2}, {1391, 3}};
constexpr Item REFLECTIONS[] = {{1384, 0}, {1385, 1}, {1386, 2}, {1387, 3}};
constexpr Item TEXTURE[] = {{1407, 2}, {1408, 1}, {1409, 0}};
constexpr Item SHADOWS[] = {{1401, 0}, {1402, 1}, {1403, 2}, {1404, 3}, {100274, 4}};
constexpr Item SHADERS[] = {{44169, 1}, {44170, 2}, {44171, 3}};
constexpr Item FPS[] = {{1360, 0}, {78866, 1}, {78867, 2}, {78868, 3}};

struct Label {
    u32             code;
    const char16_t* name;
    u32             text;
};
constexpr Label LABELS[] = {{1, u"TxtTerrainQlty", 1388}, {2, u"TxtReflectQlty", 1383}, {3, u"TxtTextureQlty", 1406},
                            {4, u"TxtShadowQlty", 1400},  {5, u"TxtShaderQlty", 44168},  {6, u"TxtFps", 78865},
                            {7, u"TxtGamma", 1368}};

void SetBothModes(u32 metric, u32 value) {
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, metric, value);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, metric, value);
}

class CDlgOptGrAdvanced : public CtlInstance<CDlgOptGrAdvanced> {
public:
    void OnFrameCreate(void**) {
        const FrameId id = m_frameId;
        const FrameId header = FrameCreate(id, 0, CHILD_HEADER, CtlTextProc, (void*)TextEncodeId(1366), u"TxtHeader");
        FrameSetTextStyle(header, 8);
        for (const Label& l : LABELS) {
            const FrameId label = FrameCreate(id, LABEL_STYLE, l.code, CtlTextProc, (void*)TextEncodeId(l.text), l.name);
            FrameSendMessage(label, CTLTEXT_MSG_SET_COLOR, (void*)&LABEL_COLOR, nullptr);
        }
        List(CHILD_TERRAIN, u"CboTerrainQlty", TERRAIN);
        List(CHILD_REFLECTIONS, u"CboReflectQlty", REFLECTIONS);
        List(CHILD_TEXTURE, u"CboTextureQlty", TEXTURE);
        List(CHILD_SHADOWS, u"CboShadowQlty", SHADOWS);
        List(CHILD_SHADERS, u"CboShaderQlty", SHADERS);
        List(CHILD_FPS, u"CboFpsLimit", FPS);
        if (ParamGetValue(PARAM_VALUE_FPS))
            FrameEnable(Child(CHILD_FPS), 0);
        const CtlSliderRange gamma{0, (i32)GAMMA_SLIDER_MAX};
        FrameCreate(id, 0, CHILD_GAMMA, UiCtlSliderProc, (void*)&gamma, u"SliderGamma");
        Check(CHILD_FORCE_FILTERING, u"ChkForceFiltering", 73189);
        Check(CHILD_POST_PROCESS, u"ChkPostProcess", 1365);
        if (UiClientFeatureIsEnabled(CLIENT_FEATURE_ADVANCED_POST_PROCESSING)) {
            Check(CHILD_BLOOM, u"ChkBloomHD", 79608);
            Check(CHILD_SSAO, u"ChkSsao", 79609);
        }
        Check(CHILD_VSYNC, u"ChkVsync", 1369);
        if (UiClientFeatureIsEnabled(CLIENT_FEATURE_HD_UI))
            Check(CHILD_HD_UI, u"ChkHdUi", 79610);
        Check(CHILD_PLAYER_RESOLUTION, u"ChkPlayerResolution", 94122);
        Check(CHILD_NO_LOD, u"ChkNoLod", 78869);
        FrameCreate(id, AUTO_DETECT_STYLE, CHILD_AUTO_DETECT, UiCtlBtnProc, (void*)TextEncodeId(1367), u"BtnAutoDetect");
        if (GrDeviceExists() && GrDeviceGetInterface(nullptr) == GR_INTERFACE_DIRECT3D9) {
            const FrameId text = FrameCreate(id, 0, CHILD_INTERFACE, CtlTextProc,
                                             (void*)TextEncodeIdParams(1370, {{TEXT_PARAM_CODED_1, TextEncodeId(1372)}}),
                                             u"TxtInterface");
            FrameSetTextStyle(text, 3);
        }
        if (!FrameIsValid(id))
            return;
        FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
        Read();
    }

    void BuildLayout(Ui::CLayout& layout) override {
        const u32 L = 0, F = 3, T = 0;  // placement codes: left or top, fill
        layout.BeginColumn(F, T, true);
        layout.AddSpace(3, L, T);
        layout.AddFrame(CHILD_HEADER, L, T, true);
        layout.BeginColumn(F, T, true)->SetMargins(5, 5, 5, 5);
        float widest = 0;
        for (const Label& l : LABELS) {
            float2 size{0, 0};
            FrameMeasure(&size, Child(l.code));
            widest = std::max(widest, size.x);
        }
        const float column = std::min(widest + 25, 300.0f);
        const u32 controls[] = {CHILD_TERRAIN, CHILD_REFLECTIONS, CHILD_TEXTURE, CHILD_SHADOWS,
                                CHILD_SHADERS, CHILD_FPS,         CHILD_GAMMA};
        for (u32 i = 0; i < 7; ++i) {
            layout.BeginRow(F, T, true);
            layout.AddFrame(LABELS[i].code, L, T, true)->SetDims({column, 0}, Ui::CLayout::DIMS_FIXED);
            layout.AddFrame(controls[i], F, T, true);
            layout.End();
        }
        for (u32 code : {CHILD_VSYNC, CHILD_HD_UI, CHILD_POST_PROCESS, CHILD_BLOOM, CHILD_SSAO, CHILD_FORCE_FILTERING,
                         CHILD_NO_LOD, CHILD_PLAYER_RESOLUTION, CHILD_AUTO_DETECT}) {
            if (!Child(code))
                continue;
            layout.AddFrame(code, L, T, true);
            layout.AddSpace(3, L, T);
        }
        if (Child(CHILD_INTERFACE))
            layout.AddFrame(CHILD_INTERFACE, L, T, true);
        layout.End();
        layout.End();
    }

    void OnFrameTimer(FrameMsgTimer*) { RebuildLayout(); }

    void OnFrameNotify(FrameMsgNotify* n) {
        const u32 code = n->childCode, note = n->notifyId;
        if (note == FRAME_NOTIFY_SIZE) {
            if (code < LAYOUT_WATCH_BELOW && !m_pendingLayout) {
                m_pendingLayout = true;
                FrameSetTimer(m_frameId, 0, 0.0f);
            }
            return;
        }
        if (code >= CHILD_FORCE_FILTERING && code <= CHILD_NO_LOD && (note == 8 || note == 9)) {
            if (code == CHILD_VSYNC)
                m_dirty |= DIRTY_VSYNC;
            Apply();
        } else if (code == CHILD_AUTO_DETECT && note == 7) {
            AutoDetect();
        } else if ((code == CHILD_TERRAIN || code == CHILD_REFLECTIONS || code == CHILD_SHADOWS || code == CHILD_FPS) &&
                   note == CTL_DROPLIST_NOTIFY_SELECT) {
            Apply();
        } else if (code == CHILD_TEXTURE && note == CTL_DROPLIST_NOTIFY_SELECT) {
            m_dirty |= DIRTY_TEXTURE;
            Apply();
        } else if (code == CHILD_SHADERS && note == CTL_DROPLIST_NOTIFY_SELECT) {
            m_dirty |= DIRTY_SHADERS;
            Apply();
        } else if (code == CHILD_GAMMA && note == CTL_SLIDER_NOTIFY_CHANGE) {
            m_dirty |= DIRTY_GAMMA;
            Apply();
        }
    }

    u32 OnFrameMessage(u32 msgId, void*, void*) {
        if (msgId == DLG_OPT_GR_ADVANCED_MSG_REFRESH)
            Read();
        else if (msgId == FRAME_MSG_LANGUAGE)
            RebuildLayout();
        return 0;
    }

private:
    FrameId Child(u32 code) const { return FrameGetChild(m_frameId, code); }

    template <size_t N>
    void List(u32 code, const char16_t* name, const Item (&items)[N]) {
        const FrameId list = FrameCreate(m_frameId, 0, code, UiCtlDropListProc, nullptr, name);
        for (const Item& item : items)
            CtlDropListAddItem(list, TextEncodeId(item.text), item.value);
    }
    void Check(u32 code, const char16_t* name, u32 text) {
        FrameCreate(m_frameId, CHECK_STYLE, code, UiCtlBtnProc, (void*)TextEncodeId(text), name);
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
    u32 Value(u32 code) const {
        const FrameId list = Child(code);
        const u32 index = CtlDropListGetSelection(list);
        return index == CTL_DROPLIST_INDEX_NULL ? 0 : CtlDropListGetItemValue(list, index);
    }
    void SetCheck(u32 code, u32 on) {
        if (const FrameId box = Child(code))
            CtlBtnSetChecked(box, on ? 1 : 0);
    }
    u32 Checked(u32 code) const {
        const FrameId box = Child(code);
        return box ? CtlBtnGetChecked(box) : 0;
    }
    void EnableAdvancedBoxes(u32 on) {
        for (u32 code : {CHILD_BLOOM, CHILD_SSAO})
            if (const FrameId box = Child(code))
                FrameEnable(box, on ? 1 : 0);
    }

    void RebuildLayout() {
        m_layout.Clear();
        BuildLayout(m_layout);
        FrameInvalidateLayout(m_frameId);
        FrameInvalidateSize(m_frameId);
        m_pendingLayout = false;
    }

    void Read() {
        Select(CHILD_FPS, std::min((u32)PrefGetEnum(PREF_ENUM_FPS_LIMIT), FPS_LIMIT_MAX));
        Select(CHILD_SHADERS, GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_QUALITY));
        Select(CHILD_SHADOWS, DlgOptionsGetServices().avGetPref(0));
        Select(CHILD_TERRAIN, MapGetPref(MAP_PREF_TEX_QUALITY));
        Select(CHILD_REFLECTIONS, MapGetPref(MAP_PREF_REFLECTIONS));
        Select(CHILD_TEXTURE, GrDeviceGetMetric(nullptr, GR_METRIC_TEXTURE_LOD));
        SetCheck(CHILD_FORCE_FILTERING, GrDeviceGetMetric(nullptr, GR_METRIC_TEXTURE_FILTER));
        SetCheck(CHILD_HD_UI, PrefGetFlag(PREF_FLAG_HD_UI));
        const u32 post = PostProcIsInitialized() ? 1 : 0;
        SetCheck(CHILD_POST_PROCESS, post);
        SetCheck(CHILD_BLOOM, PrefGetFlag(PREF_FLAG_POST_PROC_BLOOM_HD));
        SetCheck(CHILD_SSAO, PrefGetFlag(PREF_FLAG_POST_PROC_SSAO));
        EnableAdvancedBoxes(post);
        SetCheck(CHILD_PLAYER_RESOLUTION, PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION));
        FrameSendMessage(Child(CHILD_GAMMA), CTL_SLIDER_MSG_SET_VALUE,
                         CtlArg((u32)DlgOptGrGammaSliderFromMetric(
                             GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA))),
                         nullptr);
        SetCheck(CHILD_VSYNC, GrDeviceGetMetric(nullptr, GR_METRIC_VSYNC) != 0);
        SetCheck(CHILD_NO_LOD, PrefGetFlag(PREF_FLAG_NO_LOD));
    }

    void Apply() {
        PrefSetEnum(PREF_ENUM_FPS_LIMIT, (i32)Value(CHILD_FPS));
        DlgOptionsGetServices().frameRateChanged();
        if (m_dirty & DIRTY_SHADERS) {
            SetBothModes(GR_METRIC_SHADER_QUALITY, Value(CHILD_SHADERS));
            PrefSetEnum(PREF_ENUM_SHADER_QUALITY, (i32)Value(CHILD_SHADERS));
        }
        DlgOptionsGetServices().avSetPref(0, Value(CHILD_SHADOWS));
        PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, (i32)Value(CHILD_SHADOWS));
        MapSetPref(MAP_PREF_TEX_QUALITY, Value(CHILD_TERRAIN));
        PrefSetEnum(PREF_ENUM_TERRAIN_QUALITY, (i32)Value(CHILD_TERRAIN));
        MapSetPref(MAP_PREF_REFLECTIONS, Value(CHILD_REFLECTIONS));
        PrefSetEnum(PREF_ENUM_REFLECTIONS, (i32)Value(CHILD_REFLECTIONS));
        const u32 noLod = Checked(CHILD_NO_LOD);
        MapSetPref(MAP_PREF_FULL_DETAIL, noLod);
        PrefSetFlag(PREF_FLAG_NO_LOD, noLod);
        if (m_dirty & DIRTY_TEXTURE) {
            SetBothModes(GR_METRIC_TEXTURE_LOD, Value(CHILD_TEXTURE));
            PrefSetValue(PREF_VALUE_TEXTURE_LOD, (i32)Value(CHILD_TEXTURE));
        }
        const u32 filtering = Checked(CHILD_FORCE_FILTERING);
        SetBothModes(GR_METRIC_TEXTURE_FILTER, filtering);
        PrefSetValue(PREF_VALUE_TEX_FILTER_MODE, (i32)filtering);

        const u32 post = Checked(CHILD_POST_PROCESS);
        const u32 before = PrefGetPostProcMask();
        EnableAdvancedBoxes(post);
        if (post) {
            if (Child(CHILD_BLOOM))
                PrefSetFlag(PREF_FLAG_POST_PROC_BLOOM_HD, Checked(CHILD_BLOOM));
            if (Child(CHILD_SSAO))
                PrefSetFlag(PREF_FLAG_POST_PROC_SSAO, Checked(CHILD_SSAO));
        }
        const u32 after = PrefGetPostProcMask();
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
            const u32 vsync = Checked(CHILD_VSYNC);
            SetBothModes(GR_METRIC_VSYNC, vsync);
            PrefSetFlag(PREF_FLAG_VERTICAL_SYNC, vsync);
        }
        if (m_dirty & DIRTY_GAMMA) {
            i32 slider = 0;
            FrameSendMessage(Child(CHILD_GAMMA), CTL_SLIDER_MSG_GET_VALUE, &slider, nullptr);
            const u32 fixed = DlgOptGrGammaMetricFromSlider((u32)slider);
            SetBothModes(GR_METRIC_GAMMA, fixed);
            PrefSetValue(PREF_VALUE_FULLSCREEN_GAMMA, (i32)fixed);
        }
        if (UiClientFeatureIsEnabled(CLIENT_FEATURE_HD_UI) && Child(CHILD_HD_UI))
            PrefSetFlag(PREF_FLAG_HD_UI, Checked(CHILD_HD_UI));
        PrefSetFlag(PREF_FLAG_PLAYER_RESOLUTION, Checked(CHILD_PLAYER_RESOLUTION));
        m_dirty = 0;
        FrameNotifyParent(m_frameId, DLG_OPT_GR_NOTIFY_APPLIED, nullptr, nullptr);
    }

    void AutoDetect() {
        QualityDefaults q{};
        PrefAutodetectQuality(true, &q);
        Select(CHILD_SHADOWS, q.shadowQuality);
        Select(CHILD_TERRAIN, q.terrainQuality);
        Select(CHILD_REFLECTIONS, q.reflections);
        Select(CHILD_TEXTURE, q.textureQuality);
        SetCheck(CHILD_FORCE_FILTERING, q.forceFiltering);
        SetCheck(CHILD_POST_PROCESS, q.postProcess);
        const u32 advanced =
            UiClientFeatureIsEnabled(CLIENT_FEATURE_ADVANCED_POST_PROCESSING) ? q.advancedPostProcess : 0;
        SetCheck(CHILD_BLOOM, advanced);
        SetCheck(CHILD_SSAO, advanced);
        SetCheck(CHILD_VSYNC, 1);
        SetCheck(CHILD_HD_UI, 1);
        SetCheck(CHILD_PLAYER_RESOLUTION, 0);
        SetCheck(CHILD_NO_LOD, 0);
        FrameSendMessage(Child(CHILD_GAMMA), CTL_SLIDER_MSG_SET_VALUE, CtlArg(GAMMA_DETECTED), nullptr);
        m_dirty = DIRTY_ALL;
        Apply();
    }

    u32  m_dirty = 0;
    bool m_pendingLayout = false;
};

}  // namespace

u32 DlgOptGrGammaMetricFromSlider(u32 position) {
    const double g = (double)std::min(position, GAMMA_SLIDER_MAX) / GAMMA_SLIDER_MAX * 3.0 + 0.5;
    return (u32)std::floor(g * 65536.0);
}

u32 DlgOptGrGammaSliderFromMetric(u32 metric) {
    const double g = metric ? metric / 65536.0 : 1.0;
    const double s = std::floor((g - 0.5) / 3.0 * GAMMA_SLIDER_MAX);
    return s <= 0 ? 0u : s >= GAMMA_SLIDER_MAX ? GAMMA_SLIDER_MAX : (u32)s;
}

u32 DlgOptGrAdvancedProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return CDlgOptGrAdvanced::FrameProc(hdr, p1, p2);
}
