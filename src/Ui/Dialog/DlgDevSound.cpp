// The developer sound dialog: sliders for the sound system's 3-D distance model (fall-off,
// minimum and maximum distance factors, default distance) with their values, and a slider for
// each sound category of the category table. It writes no preferences.
//
// It is built on the game message box, whose own children (message text, buttons) would take the
// child codes 0-6 that this dialog's controls use: the box's children are destroyed right after
// the box made them, the box is asked for no control skins, and this dialog lays out and answers
// its controls itself, so the box never acts on a control of this dialog.
#include "Ui/Dialog/UiDialog.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlMsgBox.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr u32 DEV_SOUND_TEXT_PLAIN = 8;  // a text id that shows its literal parameter
// The right edge of the value column plus the margin: 330 + 66 + 8 = 404. If a column below moves
// or grows, this has to follow.
constexpr float WIDTH = 404;
constexpr i32 ROW_HEIGHT = 20, ROW_GAP = 2, MARGIN = 8;
constexpr i32 LABEL_X = MARGIN, LABEL_WIDTH = 80, SLIDER_X = 92, SLIDER_WIDTH = 230, VALUE_X = 330, VALUE_WIDTH = 66;

// One row of the category part. The table supplies only the name; CreateDevSound fills in the hash
// and sets the value back to 0 on each opening.
struct SoundCategory {
    const char* name;
    u32         nameHash;
    i32         value;
};

// An entry's index fixes its child codes: entry c has its slider at
// DLG_DEV_SOUND_CHILD_FIRST_CATEGORY + 3 * c. The array needs a name for each of its
// DLG_DEV_SOUND_CATEGORIES entries, because creation hashes and widens the name without a null
// check.
SoundCategory s_categories[DLG_DEV_SOUND_CATEGORIES] = {
    {"default", 0, 0}, {"fires", 0, 0},   {"watfall", 0, 0}, {"shrine", 0, 0},  {"skillb", 0, 0},  {"skills", 0, 0},
    {"skillw", 0, 0},  {"axehit", 0, 0},  {"hamhit", 0, 0},  {"swohit", 0, 0},  {"arrhit", 0, 0},  {"maghit", 0, 0},
    {"woosh", 0, 0},   {"plyvoc", 0, 0},  {"monvoc", 0, 0},  {"ambloop", 0, 0}, {"ambone", 0, 0},  {"feet", 0, 0},
    {"chamhit", 0, 0}, {"caxehit", 0, 0}, {"cmaghit", 0, 0}, {"carrhit", 0, 0}, {"speech", 0, 0},
};

// The distance model's settings; they outlive the dialog.
u32 s_fallOff = 150;      // hundredths
// Relative to s_defDistance, so moving the default distance moves the resulting minimum too: 30
// percent of 40 feet is 12 feet.
u32 s_minDistance = 30;   // percent of the default distance
u32 s_maxDistance = 400;  // percent
u32 s_defDistance = 40;   // feet
// Open dialogs, at most one: the settings and the category table are shared statics, so two
// dialogs would overwrite each other's values.
u32 s_devSoundInstance;

struct Row {
    const char16_t* label;
    i32             min, max;
};
// Indexed by the same row number as DistanceSetting and the switch in ShowDistance, so a change of
// order must be made in all three. MaxDist and DefDist start at 1, which keeps their sliders from
// setting a zero distance.
constexpr Row DISTANCE_ROWS[4] = {{u"FallOff", 0, 300}, {u"MinDist", 0, 100}, {u"MaxDist", 1, 1000}, {u"DefDist", 1, 500}};
constexpr i32 CATEGORY_MIN = -4000, CATEGORY_MAX = 0;

// The row must be 0 to 3; there is no range check here. OnSlider gets it from a code below 12, so
// its largest row is 11 / 3 = 3.
u32* DistanceSetting(u32 row) {
    static u32* const settings[4] = {&s_fallOff, &s_minDistance, &s_maxDistance, &s_defDistance};
    return settings[row];
}

// Copies char by char with no decoding, so it is right only for ASCII text, which is what the
// names and formats here contain.
std::u16string Widen(const char* text) {
    return std::u16string(text, text + std::strlen(text));
}

// A zero frame id is ignored, so callers can pass the result of FrameGetChild or FrameCreate
// unchecked.
void SetPlain(FrameId text, const std::u16string& value) {
    if (text)
        CtlTextSetText(text, TextEncodeIdParams(DEV_SOUND_TEXT_PLAIN, {{TEXT_PARAM_LITERAL_1, value.c_str()}}));
}

std::u16string Format(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), format, value);
    return Widen(buffer);
}

// Takes a long long so that both the unsigned settings and the negative category values fit the
// one %lld conversion.
std::u16string FormatInt(const char* format, long long value) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), format, value);
    return Widen(buffer);
}

// Formats the setting in its own unit into the row's third child: a fall-off of 150 shows as 1.50,
// a maximum of 400 as 400%, a default distance of 40 as 40'.
void ShowDistance(FrameId id, u32 row) {
    const FrameId text = FrameGetChild(id, row * 3 + 2);
    const u32 value = *DistanceSetting(row);
    switch (row) {
    case 0: SetPlain(text, Format("%.2f", value / 100.0)); break;
    case 1:
    case 2: SetPlain(text, FormatInt("%lld%%", value)); break;
    default: SetPlain(text, FormatInt("%lld'", value)); break;
    }
}

// Turns the two percentages into feet. With the initial settings the lines read 40 * 30 / 100 =
// 12.00' and 40 * 400 / 100 = 160.00'. The product is formed in u32 first; at the slider limits it
// is 500 * 1000, far from overflow.
void ShowDefaultRange(FrameId id) {
    SetPlain(FrameGetChild(id, DLG_DEV_SOUND_CHILD_DEF_MIN),
             Format("DefMinDist: %.2f'", s_defDistance * s_minDistance / 100.0));
    SetPlain(FrameGetChild(id, DLG_DEV_SOUND_CHILD_DEF_MAX),
             Format("DefMaxDist: %.2f'", s_defDistance * s_maxDistance / 100.0));
}

// Converts the whole-number settings to what the sound system is given: 150 becomes 1.5, 30 and
// 400 percent become 0.3 and 4.0, and 40 feet become 480 inches. All four go together, so a change
// to one resends the rest.
void ApplyModel() {
    SndSet3dModel(s_fallOff / 100.0f, s_minDistance / 100.0f, s_maxDistance / 100.0f, (float)(s_defDistance * 12));
}

// The range is passed as the address of a local, so it is valid only until this function returns.
// The value follows as a message once the slider exists.
FrameId Slider(FrameId id, u32 code, i32 min, i32 max, i32 value) {
    const CtlSliderRange range{min, max};
    const FrameId slider = FrameCreate(id, 0, code, UiCtlSliderProc, (void*)&range, nullptr);
    if (slider)
        FrameSendMessage(slider, CTL_SLIDER_MSG_SET_VALUE, (void*)(intptr_t)value, nullptr);
    return slider;
}

FrameId DevSoundText(FrameId id, u32 code, const std::u16string& value) {
    const FrameId text = FrameCreate(id, 0, code, CtlTextProc, nullptr, nullptr);
    SetPlain(text, value);
    return text;
}

// Appends label, slider and value text under three successive codes, so the array must have room
// for three more entries. Rows are 22 apart: row 0 starts at 8, row 1 at 30.
void AddFormRow(FrameFormControl* controls, u32* count, u32 firstCode, i32 row) {
    const i32 y = MARGIN + row * (ROW_HEIGHT + ROW_GAP);
    const u32 anchors = FRAME_FORM_CODE | FRAME_FORM_LEFT | FRAME_FORM_TOP;
    controls[(*count)++] = {firstCode, LABEL_X, y, LABEL_WIDTH, ROW_HEIGHT, anchors, 0, 0};
    controls[(*count)++] = {firstCode + 1, SLIDER_X, y, SLIDER_WIDTH, ROW_HEIGHT, anchors, 0, 0};
    controls[(*count)++] = {firstCode + 2, VALUE_X, y, VALUE_WIDTH, ROW_HEIGHT, anchors, 0, 0};
}

// Four distance rows, two computed lines and one row per category. With 23 categories that is 29
// rows and a height of 16 + 29 * 22 = 654.
constexpr i32 ROWS = 4 + 2 + (i32)DLG_DEV_SOUND_CATEGORIES;
constexpr i32 HEIGHT = 2 * MARGIN + ROWS * (ROW_HEIGHT + ROW_GAP);

// Lists each control the dialog creates, in row order. DLG_DEV_SOUND_CONTROLS must be 12 + 2 + 3
// per category, which is 83 for 23 categories; a new control needs an entry here and a larger
// constant.
void DefineForm(FrameId id) {
    FrameFormControl controls[DLG_DEV_SOUND_CONTROLS];
    u32 count = 0;
    i32 row = 0;
    for (u32 r = 0; r < 4; ++r)
        AddFormRow(controls, &count, r * 3, row++);
    const u32 anchors = FRAME_FORM_CODE | FRAME_FORM_LEFT | FRAME_FORM_TOP;
    for (u32 code : {DLG_DEV_SOUND_CHILD_DEF_MIN, DLG_DEV_SOUND_CHILD_DEF_MAX}) {
        const i32 y = MARGIN + row++ * (ROW_HEIGHT + ROW_GAP);
        controls[count++] = {code, SLIDER_X, y, SLIDER_WIDTH, ROW_HEIGHT, anchors, 0, 0};
    }
    // The constant names the first category's slider; its label has the code just before, hence
    // the - 1.
    for (u32 c = 0; c < DLG_DEV_SOUND_CATEGORIES; ++c)
        AddFormRow(controls, &count, DLG_DEV_SOUND_CHILD_FIRST_CATEGORY - 1 + 3 * c, row++);
    ASSERT(count == DLG_DEV_SOUND_CONTROLS);
    const int2 size{(i32)WIDTH, HEIGHT};
    FrameSetFormControls(id, u"GmView-DlgDevSound", &size, count, controls);
}

// Clears the box's children, then creates the controls under the codes that OnSlider and
// DefineForm compute, and places them last. The distance sliders start from the kept settings,
// while the category values start again at 0.
void CreateDevSound(FrameId id) {
    ASSERT_MSG(!s_devSoundInstance++, "!s_devSoundInstance++");
    // The message box's own children go: their codes are this dialog's.
    for (u32 code = DLG_MSG_CHILD_ICON; code <= DLG_MSG_CHILD_BTN6; ++code)
        if (const FrameId child = FrameGetChild(id, code))
            FrameDestroy(child);
    if (!FrameIsValid(id))
        return;
    FrameSetTitle(id, TextEncodeIdParams(DEV_SOUND_TEXT_PLAIN, {{TEXT_PARAM_LITERAL_1, u"DlgDevSound"}}));
    for (u32 r = 0; r < 4; ++r) {
        DevSoundText(id, r * 3, DISTANCE_ROWS[r].label);
        Slider(id, r * 3 + 1, DISTANCE_ROWS[r].min, DISTANCE_ROWS[r].max, (i32)*DistanceSetting(r));
        DevSoundText(id, r * 3 + 2, u"");
        // Fills the value text just created empty, so the formatting stays in one place for
        // creation and for slider moves.
        ShowDistance(id, r);
    }
    DevSoundText(id, DLG_DEV_SOUND_CHILD_DEF_MIN, u"");
    DevSoundText(id, DLG_DEV_SOUND_CHILD_DEF_MAX, u"");
    ShowDefaultRange(id);
    for (u32 c = 0; c < DLG_DEV_SOUND_CATEGORIES && FrameIsValid(id); ++c) {
        SoundCategory& category = s_categories[c];
        category.nameHash = StrHash(category.name);
        category.value = 0;
        const u32 slider = DLG_DEV_SOUND_CHILD_FIRST_CATEGORY + 3 * c;
        DevSoundText(id, slider - 1, Widen(category.name));
        Slider(id, slider, CATEGORY_MIN, CATEGORY_MAX, 0);
        DevSoundText(id, slider + 1, FormatInt("%lld", 0));
    }
    if (!FrameIsValid(id))
        return;
    DefineForm(id);
    const float2 origin{0, 0};
    FrameMoveTo(id, &origin);
    FrameSetWidth(id, WIDTH);
    FrameSetHeight(id, (float)HEIGHT);
}

// Works out from the child code which setting moved. Codes 1, 4, 7 and 10 are the distance
// sliders, so code 7 is row 2, the maximum distance.
void OnSlider(FrameId id, u32 code, i32 value) {
    if (code < 12 && code % 3 == 1) {
        const u32 row = code / 3;
        *DistanceSetting(row) = (u32)value;
        ShowDistance(id, row);
        ShowDefaultRange(id);
        ApplyModel();
        return;
    }
    // The lower bound is tested first because the subtraction is unsigned and would wrap for
    // smaller codes. First code + 6 gives category 2; the value text is the next code up.
    if (code >= DLG_DEV_SOUND_CHILD_FIRST_CATEGORY && (code - DLG_DEV_SOUND_CHILD_FIRST_CATEGORY) % 3 == 0) {
        const u32 c = (code - DLG_DEV_SOUND_CHILD_FIRST_CATEGORY) / 3;
        if (c >= DLG_DEV_SOUND_CATEGORIES)
            return;
        s_categories[c].value = value;
        SetPlain(FrameGetChild(id, code + 1), FormatInt("%lld", value));
    }
}

}  // namespace

u32 DlgDevSoundProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        auto* create = (FrameMsgClassCreate*)p1;
        *create->style |= FRAME_STYLE_POPUP;
        *create->baseProc = UiMsgBoxProc;
        *create->baseCreateParam = nullptr;
        return 0;
    }
    case FRAME_MSG_CREATE:
        CreateDevSound(id);
        return 0;
    case FRAME_MSG_DESTROY:
        ASSERT_MSG(s_devSoundInstance, "!--s_devSoundInstance");
        --s_devSoundInstance;
        break;
    case DLG_MSG_MSG_GET_CLASSES:
        return 0;  // no skins: the box would put them on this dialog's controls
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        // Only direct children are handled here. A notification from a frame deeper down goes to
        // the base procedure.
        if (FrameGetParent(n->frameId) != id)
            break;
        if (n->notifyId == CTL_SLIDER_NOTIFY_CHANGE)
            OnSlider(id, n->childCode, (i32)(intptr_t)n->p1);
        return 0;  // the box's own notifications are about children it no longer has
    }
    case FRAME_MSG_LAYOUT:
        return 0;  // the form places every control
    case FRAME_MSG_MEASURE: {
        auto* measure = (FrameMsgMeasure*)p1;
        if (measure->size)
            *measure->size = {WIDTH, (float)HEIGHT};
        return 1;
    }
    default:
        break;
    }
    // A handler may have ended with the dialog destroyed, so the base is called only while the
    // frame still exists.
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

i32 DlgDevSoundGetCategoryValueForTest(u32 index) {
    ASSERT_MSG(index < DLG_DEV_SOUND_CATEGORIES, "index < arrsize(s_categories)");
    return s_categories[index].value;
}
