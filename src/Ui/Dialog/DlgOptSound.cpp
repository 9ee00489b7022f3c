// The Sound page: master and category volumes, sound quality, the device switches, the sound
// output in use, the outside music engine's state and the defaults.
#include "Ui/Dialog/DlgOptions.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Net/Cli/ClientFeature.h"
#include "Param/Param.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/Services/UiServices.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// Builds a page of labels, sliders and check boxes whose child codes tie creation, layout and
// notifications together. OnFrameCreate makes the children and then calls Read, which fills them
// from the sound engine, except for the master volume, which comes from the preferences. A change
// by the player reaches OnFrameNotify, which applies it to the engine and saves the matching
// preference at once, so no later apply step exists. Defaults resets the engine first, saves what
// the engine then reports and runs Read again. The category volumes are handled by looping over
// one table, and a small separate control shows the music engine's state.
constexpr u32 SOUND_CHILD_HEADER = 0, SOUND_CHILD_MASTER = 2, SOUND_CHILD_GLOBAL_FOCUS = 13, SOUND_CHILD_TEXT_14 = 14, SOUND_CHILD_TEXT_15 = 15,
              SOUND_CHILD_TXT_QUALITY = 16, SOUND_CHILD_QUALITY = 17, SOUND_CHILD_STEREO = 18, SOUND_CHILD_OUTPUT = 19, SOUND_CHILD_SOFTWARE_3D = 20,
              SOUND_CHILD_DEFAULTS = 21, SOUND_CHILD_MUSIC_STATUS = 22;
constexpr u32 STYLE = 0x300;
constexpr u32 SOUND_BOX_STYLE = 0x10300;
constexpr u32 DEFAULTS_STYLE = 0x440300;
constexpr u32 VOLUME_MAX = 100, QUALITY_MAX = 4;
constexpr u32 TEXT_OUTPUT = 83470, TEXT_OUTPUT_UNKNOWN = 83471, TEXT_OUTPUT_FIRST = 83472;

// One row ties a category's two child codes (label and slider) to its text id, its sound type in
// the engine and its preference. The child codes must not clash with the SOUND_CHILD values,
// because children are looked up and notifications told apart by code alone.
struct VolumeCategory {
    u32 label, slider, text, type, pref;
};
// The music, background, effects, dialogue and interface sliders, in page order.
constexpr VolumeCategory CATEGORIES[] = {
    {3, 4, 1413, SND_TYPE_MUSIC, PREF_VALUE_VOL_MUSIC},
    {5, 6, 1411, SND_TYPE_BACKGROUND, PREF_VALUE_VOL_BACKGROUND},
    {7, 8, 1412, SND_TYPE_EFFECT, PREF_VALUE_VOL_EFFECT},
    {9, 10, 38705, SND_TYPE_DIALOG, PREF_VALUE_VOL_DIALOG},
    {11, 12, 38706, SND_TYPE_UI, PREF_VALUE_VOL_UI},
};

// Turns an engine volume of 0 to 1 into a whole slider percentage. The fraction is cut off, not
// rounded, so 0.375 gives 37. Results at or below zero give 0 and results of 100 or more give 100,
// both settled before the cast to unsigned.
u32 Percent(float volume) {
    const float v = volume * 100.0f;
    return v <= 0 ? 0u : v >= (float)VOLUME_MAX ? VOLUME_MAX : (u32)v;
}

// The outside music engine's state as a picture with its tooltip; nothing for other states.
class CMusicStatus : public CtlInstance<CMusicStatus> {
public:
    void OnFrameCreate(void**) {
        const u32 state = DlgOptionsGetServices().sndGetMusicEngineState();
        static const u32 IMAGES[3] = {1, 3, 0}, TIPS[3] = {481, 482, 483};
        // States 1 to 3 index the two tables as state - 1, so state 2 takes image 3 and text 482.
        // Any other state leaves the control without a child, which OnFrameMeasure allows for.
        if (state < 1 || state > 3)
            return;
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(DLG_OPT_SOUND_MUSIC_ART, path);
        const u32 img[2] = {64, 64}, art[2] = {128, 128};
        HFrameImageList list = FrameImageListCreateFromArt(17, 7, 0, img, art, path, 4);
        // The record is a local, so the pointer handed to FrameCreate is good only during that
        // call. This function's own handle to the list is closed straight after it.
        const CtlImageRecord record{list, IMAGES[state - 1]};
        const FrameId image = FrameCreate(m_frameId, 0x280, 0, CtlImageListProc, (void*)&record, nullptr);
        HandleCloseSafe(list);
        FrameSetMouseFlags(image, 16, 0);
        // The frame system keeps a copy: the coded text lasts one frame, the tip much longer.
        const char16_t* tip = TextEncodeId(TIPS[state - 1]);
        // The size is in bytes and counts the terminating zero: a coded text of 5 characters gives
        // (5 + 1) * 2 = 12.
        FrameSetTooltip(image, 0, UiTipTextProc, (void*)tip, (u32)((StrLen(tip) + 1) * sizeof(char16_t)));
    }
    // Takes the size of the picture child. Without one the size stays 0 by 0, so the control
    // claims no room of its own.
    u32 OnFrameMeasure(FrameMsgMeasure* msg) {
        float2 size{0, 0};
        if (const FrameId image = FrameGetChild(m_frameId, 0))
            FrameMeasure(&size, image);
        if (msg->size)
            *msg->size = size;
        return 1;
    }
};

class CDlgOptSound : public CtlInstance<CDlgOptSound> {
public:
    // Creates the children in any state and leaves setting their values to Read at the end, since
    // Read finds each of them by its child code.
    void OnFrameCreate(void**) {
        const FrameId id = m_frameId;
        const FrameId header = Text(SOUND_CHILD_HEADER, 1410);
        FrameSetTextStyle(header, 8);
        Text(1, 78870);
        Slider(SOUND_CHILD_MASTER, VOLUME_MAX);
        for (const VolumeCategory& c : CATEGORIES) {
            Text(c.label, c.text);
            Slider(c.slider, VOLUME_MAX);
        }
        FrameCreate(id, SOUND_BOX_STYLE, SOUND_CHILD_GLOBAL_FOCUS, UiCtlBtnProc, (void*)TextEncodeId(50543), nullptr);
        Text(SOUND_CHILD_TEXT_14, 1414);
        Text(SOUND_CHILD_TEXT_15, 50541);
        Text(SOUND_CHILD_TXT_QUALITY, 50542);
        Slider(SOUND_CHILD_QUALITY, QUALITY_MAX);
        FrameCreate(id, SOUND_BOX_STYLE, SOUND_CHILD_SOFTWARE_3D, UiCtlBtnProc, (void*)TextEncodeId(79620), nullptr);
        FrameCreate(id, SOUND_BOX_STYLE, SOUND_CHILD_STEREO, UiCtlBtnProc, (void*)TextEncodeId(83476), nullptr);
        const u32 kind = DlgOptionsGetServices().sndGetDeviceKind();
        // Kinds 1 to 4 map to consecutive texts, so kind 3 gives 83472 + 3 - 1 = 83474. The upper
        // bound matters: kind 5 would land on 83476, which is the label of the stereo box.
        const u32 output = kind >= 1 && kind <= 4 ? TEXT_OUTPUT_FIRST + kind - 1 : TEXT_OUTPUT_UNKNOWN;
        FrameCreate(id, STYLE, SOUND_CHILD_OUTPUT, CtlTextProc,
                    (void*)TextEncodeIdParams(TEXT_OUTPUT, {{TEXT_PARAM_CODED_1, TextEncodeId(output)}}), nullptr);
        FrameCreate(id, DEFAULTS_STYLE, SOUND_CHILD_DEFAULTS, UiCtlBtnProc, (void*)TextEncodeId(22), nullptr);
        const FrameId status = FrameCreate(id, STYLE, SOUND_CHILD_MUSIC_STATUS, CMusicStatus::FrameProc, nullptr,
                                           u"DirectSongStatus");
        FrameSetDepth(status, 1);
        // Read looks up children through this frame, so it runs only if the frame still exists
        // once they have been created.
        if (FrameIsValid(id))
            Read();
    }

    // Places the children in one column, or in two side by side with the mobile HUD.
    // DlgOptBeginPageColumn opens the containers and its result decides how many End calls are
    // owed here.
    void BuildLayout(Ui::CLayout& layout) override {
        const u32 L = 0, F = 3, T = 0;  // placement codes: left or top, fill
        const float half = FrameGetFontHeight(m_frameId) / 2;
        const bool mobile = DlgOptBeginPageColumn(layout);
        // Stacks the given children without a gap and then adds half a line of space, which keeps
        // a label next to its slider and apart from the next pair.
        auto group = [&](std::initializer_list<u32> codes) {
            for (u32 code : codes)
                layout.AddFrame(code, F, T, true);
            layout.AddSpace(half, L, T);
        };
        group({SOUND_CHILD_HEADER});
        group({1, SOUND_CHILD_MASTER});
        for (const VolumeCategory& c : CATEGORIES)
            group({c.label, c.slider});
        group({SOUND_CHILD_TEXT_14, SOUND_CHILD_TEXT_15});
        group({SOUND_CHILD_TXT_QUALITY, SOUND_CHILD_QUALITY});
        // Closes the first column and opens the second inside the same row. The first takes 0.5 of
        // the width and this one 0.475, which leaves 0.025 over.
        if (mobile) {
            layout.End();
            layout.BeginColumn(F, T, true)->SetDims({0.475f, 0}, Ui::CLayout::DIMS_FRACTION);
        }
        for (u32 code : {SOUND_CHILD_GLOBAL_FOCUS, SOUND_CHILD_SOFTWARE_3D, SOUND_CHILD_STEREO, SOUND_CHILD_OUTPUT, SOUND_CHILD_DEFAULTS,
                         SOUND_CHILD_MUSIC_STATUS}) {
            layout.AddFrame(code, L, T, true);
            layout.AddSpace(half, L, T);
        }
        // Closes the current column. In the mobile case the row around the two columns is still
        // open and needs the second End.
        layout.End();
        if (mobile)
            layout.End();
    }

    // Sorts a notification by its source. Sliders are dealt with first and always return, then
    // check box changes, and last the click on the defaults button.
    void OnFrameNotify(FrameMsgNotify* n) {
        const u32 code = n->childCode, note = n->notifyId;
        // For a slider change, p1 carries the new position as a number and not as a pointer.
        const u32 value = (u32)(uintptr_t)n->p1;
        const bool slider = code == SOUND_CHILD_MASTER || code == SOUND_CHILD_QUALITY ||
                            std::any_of(std::begin(CATEGORIES), std::end(CATEGORIES),
                                        [code](const VolumeCategory& c) { return c.slider == code; });
        if (slider) {
            if (note != CTL_SLIDER_NOTIFY_CHANGE)
                return;
            // Volumes go to the engine as a fraction but are saved as a percentage: position 35
            // sets 0.35 and stores 35. Quality is passed on unchanged in both places.
            if (code == SOUND_CHILD_MASTER) {
                SndSetMasterVolume((float)value / 100.0f);
                PrefSetValue(PREF_VALUE_VOL_MASTER, (i32)value);
            } else if (code == SOUND_CHILD_QUALITY) {
                SndSetQuality((i32)value);
                PrefSetValue(PREF_VALUE_SOUND_QUALITY, (i32)value);
            } else {
                for (const VolumeCategory& c : CATEGORIES)
                    if (c.slider == code) {
                        SndSetTypeVolume(c.type, (float)value / 100.0f);
                        PrefSetValue(c.pref, (i32)value);
                    }
            }
            return;
        }
        if (note == CTLBTN_NOTIFY_CHECKED || note == CTLBTN_NOTIFY_UNCHECKED) {
            const u32 on = note == CTLBTN_NOTIFY_CHECKED ? 1 : 0;
            if (code == SOUND_CHILD_GLOBAL_FOCUS) {  // the box says "only while the game has the focus"
                // The box means the opposite of the engine setting, so ticking it (on = 1) sets
                // and saves 0. Read inverts the value in the same way, and the two must stay in
                // step.
                SndSetGlobalFocus(1 - on);
                PrefSetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS, 1 - on);
            } else if (code == SOUND_CHILD_STEREO) {
                SndSetForceStereo(on);
                PrefSetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO, on);
            } else if (code == SOUND_CHILD_SOFTWARE_3D) {
                SndSetSoftware3d(on);
                PrefSetFlag(PREF_FLAG_SOUND_SOFTWARE_3D, on);
            }
            return;
        }
        if (code == SOUND_CHILD_DEFAULTS && note == CTLBTN_NOTIFY_CLICKED)
            Defaults();
    }

private:
    FrameId Child(u32 code) const { return FrameGetChild(m_frameId, code); }
    FrameId Text(u32 code, u32 text) {
        return FrameCreate(m_frameId, STYLE, code, CtlTextProc, (void*)TextEncodeId(text), nullptr);
    }
    // Creates a slider that runs from 0 to max. The range is a local, so its address is valid only
    // while FrameCreate runs.
    void Slider(u32 code, u32 max) {
        const CtlSliderRange range{0, (i32)max};
        FrameCreate(m_frameId, STYLE, code, UiCtlSliderProc, (void*)&range, nullptr);
    }
    // Limits the value to the slider's maximum before sending it, so a quality of 7 would be shown
    // as 4.
    void SetSlider(u32 code, u32 value, u32 max) {
        FrameSendMessage(Child(code), CTL_SLIDER_MSG_SET_VALUE, CtlArg(value > max ? max : value), nullptr);
    }

    // Brings every control into line with the current settings. Both OnFrameCreate and Defaults
    // rely on it, so a new control with a value needs a line here.
    void Read() {
        const i32 master = PrefGetValue(PREF_VALUE_VOL_MASTER);
        // A negative preference becomes 0 before the cast. Cast directly, -1 would wrap to
        // 4294967295 and SetSlider would then show it as 100.
        SetSlider(SOUND_CHILD_MASTER, master < 0 ? 0u : (u32)master, VOLUME_MAX);
        for (const VolumeCategory& c : CATEGORIES)
            SetSlider(c.slider, Percent(SndGetTypeVolume(c.type)), VOLUME_MAX);
        CtlBtnSetChecked(Child(SOUND_CHILD_GLOBAL_FOCUS), SndGetGlobalFocus() ? 0 : 1);
        SetSlider(SOUND_CHILD_QUALITY, SndGetQuality(), QUALITY_MAX);
        const FrameId software = Child(SOUND_CHILD_SOFTWARE_3D);
        // The software 3D box can't be changed while the FMOD parameter is set, though it still
        // shows the engine's value.
        FrameEnable(software, ParamGetFlag(PARAM_FLAG_FMOD) ? 0 : 1);
        CtlBtnSetChecked(software, SndGetSoftware3d() ? 1 : 0);
        FrameEnable(Child(SOUND_CHILD_STEREO), 1);
        CtlBtnSetChecked(Child(SOUND_CHILD_STEREO), SndGetForceStereo() ? 1 : 0);
    }

    // Resets the engine, then copies its state into the preferences. The order matters: the
    // getters must run after the reset, or the old settings would be saved again.
    void Defaults() {
        SndResetDefaults();
        // Software 3D is set on its own after the reset: off with the FMOD parameter, on without
        // it. It has to come before its flag is read back and saved below.
        SndSetSoftware3d(ParamGetFlag(PARAM_FLAG_FMOD) ? 0 : 1);
        PrefSetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO, SndGetForceStereo() ? 1 : 0);
        // The hardware 3D and EAX flags have no control on this page, but they are saved as well
        // so that the preferences match the reset engine.
        PrefSetFlag(PREF_FLAG_SOUND_HARDWARE_3D, SndGetHardware3d() ? 1 : 0);
        PrefSetFlag(PREF_FLAG_SOUND_EAX, SndGetEax() ? 1 : 0);
        PrefSetFlag(PREF_FLAG_SOUND_SOFTWARE_3D, SndGetSoftware3d() ? 1 : 0);
        PrefSetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS, SndGetGlobalFocus() ? 1 : 0);
        // The master volume goes back to full too, so that the slider showing 100 is what plays.
        SndSetMasterVolume(1.0f);
        PrefSetValue(PREF_VALUE_VOL_MASTER, (i32)VOLUME_MAX);
        // Preferences are written in this order, which differs from the page order. The inner loop
        // only finds the table row that holds the preference for the type.
        const u32 order[] = {SND_TYPE_BACKGROUND, SND_TYPE_DIALOG, SND_TYPE_EFFECT, SND_TYPE_MUSIC, SND_TYPE_UI};
        for (u32 type : order)
            for (const VolumeCategory& c : CATEGORIES)
                if (c.type == type)
                    PrefSetValue(c.pref, (i32)Percent(SndGetTypeVolume(type)));
        PrefSetValue(PREF_VALUE_SOUND_QUALITY, (i32)SndGetQuality());
        Read();
    }
};

}  // namespace

// DlgOptionsPageProc hands this out as the Sound page's frame procedure.
u32 DlgOptSoundProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return CDlgOptSound::FrameProc(hdr, p1, p2);
}
