// Forms: the tables of forms and control entries, form files, binding, and where a
// form puts and how large it makes each control.
//
// Form files come from the archive and disk: nothing in them asserts. Positions are computed in
// signed 64 bits, which gives what unsigned 32-bit steps would for every value a file can hold.
#include "Engine/Frame/FramePrivate.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"
#include "Engine/Frame/FrameTest.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

namespace {

struct DlgSpec {
    u32 nameHash;
    u16 defSizeX;
    u16 defSizeY;
    u32 firstCtl;  // index of the form's first control in the control table
    u32 ctlCount;
    i32 scaleMode;
};

struct CtlSpec {
    u32 keyHash;   // of the control key (file forms) or the child code (code forms)
    u32 formHash;  // nameHash of the owning form
    u32 flags;     // FRAME_FORM_*
    i16 x, y;
    u16 width, height;
    u16 minWidth, minHeight;
};

// The two tables live as long as the process: forms are never unloaded (tests clear them).
TArray<DlgSpec>& DlgSpecs() {
    static TArray<DlgSpec>* s_table = new (MemAlloc(sizeof(TArray<DlgSpec>), 0, __FILE__, __LINE__)) TArray<DlgSpec>(16);
    return *s_table;
}
TArray<CtlSpec>& CtlSpecs() {
    static TArray<CtlSpec>* s_table = new (MemAlloc(sizeof(TArray<CtlSpec>), 0, __FILE__, __LINE__)) TArray<CtlSpec>(64);
    return *s_table;
}

// The first entry whose hash is not below nameHash.
u32 FormLowerBound(u32 nameHash) {
    const TArray<DlgSpec>& specs = DlgSpecs();
    u32 lo = 0, hi = specs.Count();
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (specs[mid].nameHash < nameHash)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

const DlgSpec* FindDlgSpec(u32 nameHash) {
    const u32 at = FormLowerBound(nameHash);
    const TArray<DlgSpec>& specs = DlgSpecs();
    return at < specs.Count() && specs[at].nameHash == nameHash ? &specs[at] : nullptr;
}

// Adds the forms of one file (hashes new to the table and to each other) in one merge, so that
// a file of many forms costs no more than sorting them.
void MergeDlgSpecs(std::vector<DlgSpec>* added) {
    auto byHash = [](const DlgSpec& a, const DlgSpec& b) { return a.nameHash < b.nameHash; };
    std::sort(added->begin(), added->end(), byHash);
    TArray<DlgSpec>& specs = DlgSpecs();
    const u32 before = specs.Count();
    for (const DlgSpec& spec : *added)
        specs.Add(spec, __FILE__, __LINE__);
    std::inplace_merge(specs.Ptr(), specs.Ptr() + before, specs.Ptr() + specs.Count(), byHash);
}

DlgSpec* InsertDlgSpec(u32 nameHash) {
    const u32 at = FormLowerBound(nameHash);
    TArray<DlgSpec>& specs = DlgSpecs();
    DlgSpec spec = {nameHash, 0, 0, CtlSpecs().Count(), 0, FRAME_FORM_SCALE_NONE};
    specs.Insert(at, spec, __FILE__, __LINE__);
    return &specs[at];
}

u32 FlagsFromLetters(const char16_t* letters) {
    u32 flags = 0;
    for (const char16_t* at = letters; *at; ++at) {
        switch (*at | 0x20) {  // ASCII letters in lower case
        case u'b': flags |= FRAME_FORM_BOTTOM; break;
        case u'l': flags |= FRAME_FORM_LEFT; break;
        case u'r': flags |= FRAME_FORM_RIGHT; break;
        case u't': flags |= FRAME_FORM_TOP; break;
        case u's': flags |= FRAME_FORM_SCREEN; break;
        case u'h': flags |= FRAME_FORM_HCENTER; break;
        case u'v': flags |= FRAME_FORM_VCENTER; break;
        default: break;  // any other character is ignored
        }
    }
    return flags;
}

void LoadControls(HProfile profile, const char16_t* section, DlgSpec* dlg) {
    TArray<CtlSpec>& ctls = CtlSpecs();
    std::unordered_set<u32> keyHashes;  // of the form's controls so far
    HProfKeyEnum keys = ProfileKeyEnumCreate(profile, section);
    while (const char16_t* key = ProfileKeyEnumNext(keys)) {
        if (!StrCmpI(key, u"DefSize") || !StrCmpI(key, u"ScaleMode"))
            continue;
        const u32 keyHash = StrHashI(key);
        if (!keyHashes.insert(keyHash).second) {
            LogMsgW(LOG_ERROR,
                    u"Frame: Control key '%s' in form '%s' hashes to the same value as another key in the same section.",
                    key, section);
            continue;
        }
        CtlSpec ctl = {};
        ctl.keyHash = keyHash;
        ctl.formHash = dlg->nameHash;
        ctl.flags = FlagsFromLetters(ProfileGetString(profile, section, key, u"", 4));
        if (!(ctl.flags & FRAME_FORM_SCREEN)) {
            if ((ctl.flags & (FRAME_FORM_LEFT | FRAME_FORM_RIGHT)) != FRAME_FORM_LEFT && !dlg->defSizeX)
                LogMsgW(LOG_ERROR, u"Control '%s' in form '%s' requires a non-zero 'DefSize' width value", key, section);
            if ((ctl.flags & (FRAME_FORM_TOP | FRAME_FORM_BOTTOM)) != FRAME_FORM_TOP && !dlg->defSizeY)
                LogMsgW(LOG_ERROR, u"Control '%s' in form '%s' requires a non-zero 'DefSize' height value", key, section);
        }
        ctl.x = (i16)ProfileGetInt(profile, section, key, 0, 0);
        ctl.y = (i16)ProfileGetInt(profile, section, key, 0, 1);
        ctl.width = (u16)ProfileGetUnsigned(profile, section, key, 0, 2);
        ctl.height = (u16)ProfileGetUnsigned(profile, section, key, 0, 3);
        ctl.minWidth = (u16)ProfileGetUnsigned(profile, section, key, 0, 5);
        ctl.minHeight = (u16)ProfileGetUnsigned(profile, section, key, 0, 6);
        ctls.Add(ctl, __FILE__, __LINE__);
    }
    HandleClose(keys);
}

void Bind(Frame* frame, const DlgSpec& dlg) {
    frame->formHash = dlg.nameHash;
    frame->hasForm = true;
    const TArray<CtlSpec>& ctls = CtlSpecs();
    for (u32 i = dlg.firstCtl; i < dlg.firstCtl + dlg.ctlCount; ++i) {
        const CtlSpec& ctl = ctls[i];
        Frame* child = (ctl.flags & FRAME_FORM_CODE) ? FrameFindByCode(frame, ctl.keyHash)
                                                      : FrameFindByNameHash(frame, ctl.keyHash);
        if (!child)
            continue;
        child->ctlSpec = (i32)i;
        FrameDirty(child);
    }
}

const CtlSpec* ControlOf(const Frame* frame) {
    if (frame->ctlSpec < 0)
        return nullptr;
    ASSERT_MSG((u32)frame->ctlSpec < CtlSpecs().Count(), "m_ctlSpec < s_ctlSpecs.Count()");
    return &CtlSpecs()[(u32)frame->ctlSpec];
}

const DlgSpec& FormOf(const CtlSpec& ctl) {
    const DlgSpec* dlgSpec = FindDlgSpec(ctl.formHash);
    ASSERT(dlgSpec);
    return *dlgSpec;
}

// C truncation toward zero, held inside the target type: a form file's tiny design size in a
// large container must not take a conversion out of range.
i64 TruncI64(float v) {
    constexpr float LIMIT = 4.0e18f;
    return v >= LIMIT ? (i64)LIMIT : v <= -LIMIT ? -(i64)LIMIT : (i64)v;
}
u32 TruncU32(float v) {
    return v >= 4294967295.0f ? 0xFFFFFFFFu : v <= 0.0f ? 0u : (u32)v;
}

// Whether the form scales in this container, and by how much.
bool FormGetScale(const DlgSpec& dlgSpec, FrameFormSize container, float* scale) {
    ASSERT_MSG(dlgSpec.scaleMode != FRAME_FORM_SCALE_NONE, "dlgSpec.scaleMode != FRAME_FORM_SCALE_NONE");
    ASSERT_MSG(dlgSpec.defSizeX > 0 && dlgSpec.defSizeY > 0, "dlgSpec.defSizeX > 0 && dlgSpec.defSizeY > 0");
    if (!container.x && !container.y)
        return false;
    const float sx = (float)container.x / (float)dlgSpec.defSizeX;
    const float sy = (float)container.y / (float)dlgSpec.defSizeY;
    *scale = sx < sy ? sx : sy;
    return *scale != 1.0f;
}

bool Scales(const DlgSpec& dlg, FrameFormSize container, float* scale) {
    return dlg.scaleMode != FRAME_FORM_SCALE_NONE && FormGetScale(dlg, container, scale);
}

// The screen in whole UI units, the container of controls placed on the screen.
FrameFormSize ScreenSize() {
    float2 screen;
    FrameGetScreenSize(&screen);
    return {(u32)std::lround(screen.x), (u32)std::lround(screen.y)};
}

FrameFormSize ContainerFor(const CtlSpec& ctl, FrameFormSize container) {
    return (ctl.flags & FRAME_FORM_SCREEN) ? ScreenSize() : container;
}

// One axis of an unscaled control: near the near flag, far from the far flag, centred, or with
// its centre at its design offset from the form's centre.
i64 AxisPos(u32 flags, u32 nearFlag, u32 farFlag, u32 centreFlag, i64 pos, i64 extent, i64 container,
            i64 defExtent, i64 current) {
    if (flags & nearFlag)
        return pos;
    if (flags & farFlag)
        return pos + (container - defExtent) + extent - current;
    if (flags & centreFlag)
        return (container >> 1) - (current >> 1) + pos;
    return (extent >> 1) - (defExtent >> 1) - (current >> 1) + (container >> 1) + pos;
}

u32 AxisSize(bool stretch, u32 extent, u32 container, u32 defExtent) {
    if (!extent || !stretch)
        return extent;
    const i64 size = (i64)extent + ((i64)container - (i64)defExtent);
    return size < 1 ? 1 : (u32)size;
}

}  // namespace

// ---- Queries of the rectangle part -------------------------------------------------------------

FrameFormSize FormGetDefSize(const Frame* frame) {
    if (!frame->hasForm)
        return {0, 0};
    const DlgSpec* dlgSpec = FindDlgSpec(frame->formHash);
    ASSERT(dlgSpec);
    return {dlgSpec->defSizeX, dlgSpec->defSizeY};
}

FrameFormSize FormGetMinSize(const Frame* frame) {
    const CtlSpec* ctl = ControlOf(frame);
    return ctl ? FrameFormSize{ctl->minWidth, ctl->minHeight} : FrameFormSize{0, 0};
}

int2 FormGetControlPos(const Frame* frame, int2 parentScreenPos, FrameFormSize containerSize,
                       FrameFormSize controlSize) {
    const CtlSpec* ctl = ControlOf(frame);
    if (!ctl)
        return {0, 0};
    const DlgSpec& dlg = FormOf(*ctl);
    const FrameFormSize c = ContainerFor(*ctl, containerSize);
    i64 px, py;
    float s = 1.0f;
    if (Scales(dlg, c, &s)) {
        px = TruncI64((float)c.x - (float)dlg.defSizeX * s) / 2 + TruncI64(s * (float)ctl->x);
        py = TruncI64((float)c.y - (float)dlg.defSizeY * s) / 2 + TruncI64(s * (float)ctl->y);
    } else {
        px = AxisPos(ctl->flags, FRAME_FORM_LEFT, FRAME_FORM_RIGHT, FRAME_FORM_HCENTER, ctl->x, ctl->width, c.x,
                     dlg.defSizeX, controlSize.x);
        py = AxisPos(ctl->flags, FRAME_FORM_TOP, FRAME_FORM_BOTTOM, FRAME_FORM_VCENTER, ctl->y, ctl->height, c.y,
                     dlg.defSizeY, controlSize.y);
    }
    if (ctl->flags & FRAME_FORM_SCREEN) {
        px -= parentScreenPos.x;
        py -= parentScreenPos.y;
    }
    return {(i32)px, (i32)py};  // the low 32 bits, as unsigned steps would give them
}

u32 FormControlCount() {
    return CtlSpecs().Count();
}

void FormClearForTest() {
    DlgSpecs().Clear();
    CtlSpecs().Clear();
}

FrameFormSize FormGetControlSize(const Frame* frame, FrameFormSize containerSize) {
    const CtlSpec* ctl = ControlOf(frame);
    if (!ctl)
        return {0, 0};
    const DlgSpec& dlg = FormOf(*ctl);
    const FrameFormSize c = ContainerFor(*ctl, containerSize);
    float s = 1.0f;
    if (Scales(dlg, c, &s))
        return {TruncU32(ctl->width * s), TruncU32(ctl->height * s)};
    const bool stretchX = (ctl->flags & (FRAME_FORM_LEFT | FRAME_FORM_RIGHT)) == (FRAME_FORM_LEFT | FRAME_FORM_RIGHT);
    const bool stretchY = (ctl->flags & (FRAME_FORM_TOP | FRAME_FORM_BOTTOM)) == (FRAME_FORM_TOP | FRAME_FORM_BOTTOM);
    return {AxisSize(stretchX, ctl->width, c.x, dlg.defSizeX), AxisSize(stretchY, ctl->height, c.y, dlg.defSizeY)};
}

// ---- API ---------------------------------------------------------------------------------------

void FrameLoadFormFile(const char16_t* filename) {
    FRAME_THREAD();
    ASSERT(filename);
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, filename)) {
        LogMsgW(LOG_ERROR, u"Frame: Failed to load form file %s", CFileLabel(filename).Str());
        HandleClose(profile);
        return;
    }
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    std::vector<DlgSpec> added;
    std::unordered_set<u32> addedHashes;
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        const u32 nameHash = StrHashI(section);
        if (FindDlgSpec(nameHash) || addedHashes.count(nameHash)) {
            LogMsgW(LOG_ERROR, u"Frame: Form '%s' hashes to same value as an existing form.", section);
            continue;
        }
        DlgSpec spec = {nameHash,
                        (u16)ProfileGetUnsigned(profile, section, u"DefSize", 0, 0),
                        (u16)ProfileGetUnsigned(profile, section, u"DefSize", 0, 1),
                        CtlSpecs().Count(),
                        0,
                        FRAME_FORM_SCALE_NONE};
        const char16_t* scaleMode = ProfileGetString(profile, section, u"ScaleMode", u"", 0);
        if (!StrCmpI(scaleMode, u"contain")) {
            // Scaling divides by the design size: without one the form is laid out by its anchors.
            if (spec.defSizeX && spec.defSizeY)
                spec.scaleMode = FRAME_FORM_SCALE_CONTAIN;
            else
                LogMsgW(LOG_ERROR, u"Frame: Form '%s' scales to contain but has no 'DefSize' width and height; it is not scaled",
                        section);
        }
        LoadControls(profile, section, &spec);
        spec.ctlCount = CtlSpecs().Count() - spec.firstCtl;
        added.push_back(spec);
        addedHashes.insert(nameHash);
    }
    MergeDlgSpecs(&added);
    HandleClose(sections);
    HandleClose(profile);
}

void FrameSetFormControls(FrameId frameId, const char16_t* formName, const int2* defSize, u32 controlCount,
                          const FrameFormControl* controls) {
    FRAME_THREAD();
    Frame* frame = FrameGetOrRoot(frameId);
    ASSERT(formName);
    ASSERT_MSG(controlCount, "formControlCount");
    ASSERT_MSG(controls, "formControls");
    ASSERT(defSize);
    const u32 nameHash = StrHashI(formName);
    if (!FindDlgSpec(nameHash)) {
        DlgSpec spec = {nameHash, (u16)defSize->x, (u16)defSize->y, CtlSpecs().Count(), controlCount,
                        FRAME_FORM_SCALE_NONE};
        for (u32 i = 0; i < controlCount; ++i) {
            const FrameFormControl& rec = controls[i];
            CtlSpec ctl = {rec.childCode,           nameHash,          rec.anchorFlags | FRAME_FORM_CODE,
                           (i16)rec.x,              (i16)rec.y,        (u16)rec.width,
                           (u16)rec.height,         (u16)rec.minWidth, (u16)rec.minHeight};
            CtlSpecs().Add(ctl, __FILE__, __LINE__);
        }
        *InsertDlgSpec(nameHash) = spec;
    }
    Bind(frame, *FindDlgSpec(nameHash));
}

void FrameSetForm(FrameId frameId, const char16_t* formName) {
    FRAME_THREAD();
    Frame* frame = FrameGetOrRoot(frameId);
    ASSERT(formName);
    if (const DlgSpec* dlg = FindDlgSpec(StrHashI(formName)))
        Bind(frame, *dlg);
}
