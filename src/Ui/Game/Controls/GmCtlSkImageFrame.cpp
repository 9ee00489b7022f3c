// The skill image control: its class resources, messages, children and rules.
#include "Ui/Game/Controls/GmCtlSkImage.h"

#include "AgentView/AgentView.h"
#include "AgentView/AvSelect.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliProcs.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstKey.h"
#include "Const/ConstSkill.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Mission/Cli/MissionCli.h"
#include "Pref/Store/PrefIds.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Game/Controls/GmCtlSkCapture.h"
#include "Ui/Game/Controls/GmCtlSkImageEffect.h"
#include "Ui/Services/UiServices.h"

#include <algorithm>

namespace Controls {
namespace SkillImage {

namespace {

// Draws a skill's icon and keeps the state overlays over it as child frames. A message changes the
// frame's record, or makes, feeds or destroys one child through tables indexed by child code.
// UpdateOverlays then settles which of the competing overlays show, and UpdateRequirements works
// out the combo and weapon marks from game state read through s_imageFrameProcs. The icon model is
// built on demand by EnsureModel and dropped by DropModel when skill, icon file or saturation
// changes. Class init must run before the first frame, because frames borrow the class-wide
// textures, materials and geosets.
constexpr u32 CHILD_HOTKEY_FLAG = 0, CHILD_CHARGE = 1, CHILD_CAPTURE = 2, CHILD_PROGRESS = 3, CHILD_DISABLED = 4,
              CHILD_OVERLAY_5 = 5, CHILD_HOTKEY = 6, CHILD_DOWNLOAD = 7, CHILD_HOVER = 8, CHILD_STATE_A = 9,
              CHILD_STATE_B = 10, CHILD_IDLE_GLOW = 11, CHILD_RECHARGE = 12, CHILD_REQUIREMENTS = 13,
              CHILD_SELECTED = 14;
// Indexed by child code, like s_childProc. The 15 values are a permutation of 0 to 14, so no two
// children share a depth: the download placeholder (7) has 0, the capture child (2) has 14. A new
// child code needs an entry in both tables.
constexpr int s_depth[15] = {8, 3, 14, 2, 11, 12, 10, 0, 13, 6, 9, 7, 4, 1, 5};
// Entry i must be the procedure of the child with code i, since MakeChild picks the class by that
// code alone.
constexpr ::FrameProc s_childProc[15] = {
    SkillImageHotkeyFlagEffect::FrameProc, SkillImageChargeEffect::FrameProc, GmCtlSkCaptureProc,
    SkillImageProgressEffect::FrameProc,   SkillImageDisabledEffect::FrameProc, SkillImageOverlay5Effect::FrameProc,
    SkillImageHotkeyEffect::FrameProc,     SkillImageDownloadEffect::FrameProc, SkillImageHoverEffect::FrameProc,
    SkillImageStateAEffect::FrameProc,     SkillImageStateBEffect::FrameProc,   SkillImageIdleGlowEffect::FrameProc,
    SkillImageRechargeEffect::FrameProc,   SkillImageRequirementsEffect::FrameProc,
    SkillImageSelectedEffect::FrameProc,
};
constexpr u32 CHILD_STYLE = 0x80, HOTKEY_STYLE = 0x100;
// The layer's dirty bit is 1 << 5 = 0x20; DropModel invalidates it and the content update tests it
// before building the model.
constexpr u32 LAYER_ICON  = 5;
// Events that can change the outcome of a requirement check. They are registered only for frames
// with the warning style, and the handler in FrameProc asserts that style.
constexpr u32 REQUIREMENT_BROADCASTS[] = {UI_MSG_AGENT_STATE_CHANGED, UI_MSG_AGENT_COMBO_STATE_CHANGED,
                                          UI_MSG_AGENT_TARGET_CHANGED, UI_MSG_ITEM_EQUIPPED, UI_MSG_ITEM_UNEQUIPPED};

// Shared by the frames of the class: ClassInit fills these five and ClassShutdown closes them and
// sets them back to null, which lets a later ClassInit pass its asserts.
HGrTexture  sm_framesTexture                 = nullptr;
HGrTexture  sm_desaturationFallbackTexture   = nullptr;
HGrMaterial sm_emptySkillMaterial            = nullptr;
HGrMaterial sm_emptySkillDesaturatedMaterial = nullptr;
HGrGeoset   sm_iconGeosets[GM_CTL_SKILL_IMAGE_FRAME_CELLS];

// The controlled character's inventory, else an active hero's own, 0 when neither knows the
// agent.
u32 AgentInventoryId(u32 agentId) {
    // The test for 0 comes first so that an unset agent does not match a controlled agent of 0.
    if (agentId && agentId == CharCliAgentGetControlled())
        return ChCliItem().getPlayerInventoryId();
    const CharCliActiveHero* hero = CharCliHeroGetActive(agentId);
    return hero ? hero->inventoryId : 0;
}

// The type of the item in equipment slot 0 (the item client's, through the character client's
// table of it), 0 for an empty slot or an inventory the item client does not hold.
u32 WeaponType(u32 inventoryId) {
    return inventoryId ? ChCliItem().getItemType(ChCliItem().getEquippedItem(inventoryId, 0)) : 0;
}

// Live game queries for the target, agent and inventory calls, and plain stand-by answers for the
// text and skill ones: text id 1, value 0, time 0 and usable 1. tipSkillProc stays null, so a user
// of it has to check.
Procs DefaultProcs() {
    Procs p{};
    p.getTarget      = AvSelectGetTarget;
    p.isValid        = AvValidate;
    p.getAllegiance  = AvCharGetAllegiance;
    p.getComboState  = AvCharGetComboState;
    p.getStatus      = AvCharGetStatus;
    p.getControlled  = CharCliAgentGetControlled;
    p.isObserver     = MissionCliIsObserver;
    p.getInventoryId = AgentInventoryId;
    p.getWeaponType  = WeaponType;
    p.getTypeText    = [](u32) { return TextEncodeId(1); };
    p.formatQuarters = [](float) { return TextEncodeId(1); };
    p.getDescription = [](u32) { return TextEncodeId(1); };
    p.getDescriptionAt = [](u32, u32) { return TextEncodeId(1); };
    p.getDescriptionValue = [](u32, u32) { return 0u; };
    p.getSkillTime = [](u32) { return 0.0f; };
    p.isSkillUsable = [](u32) { return 1u; };
    p.tipSkillProc = nullptr;
    return p;
}
// The game state behind the requirement marks is read through this table and not by direct calls,
// so SetProcs can redirect it for every skill image at once.
Procs s_imageFrameProcs = DefaultProcs();

// hdr->param points at the frame's slot, and the slot holds the Record from create until destroy.
// Calling this outside that span asserts.
Record* RecordOf(const FrameMsgHdr* hdr) {
    auto* record = (Record*)*hdr->param;
    ASSERT_MSG(record, "ptr");
    return record;
}

FrameId Child(const Record* r, u32 child) {
    return FrameGetChild(r->m_frameId, child);
}

// The child code doubles as index into the procedure and depth tables. No test is made for an
// existing child, so callers look with Child first where a second one must not arise.
FrameId MakeChild(const Record* r, u32 child, void* createParam = nullptr) {
    const FrameId id = FrameCreate(r->m_frameId, child == CHILD_HOTKEY ? HOTKEY_STYLE : CHILD_STYLE, child,
                                   s_childProc[child], createParam, nullptr);
    FrameSetDepth(id, s_depth[child]);
    FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
    return id;
}

// Makes or destroys a child by an on/off state; true when it changed.
bool SetChild(const Record* r, u32 child, bool on) {
    // The child's existence is the state itself; no flag is kept beside it. Asking for the state
    // it already has changes nothing and returns false, which lets callers skip UpdateOverlays.
    const FrameId id = Child(r, child);
    if (on && !id) {
        MakeChild(r, child);
        return true;
    }
    if (!on && id) {
        FrameDestroy(id);
        return true;
    }
    return false;
}

// Both handles must become null, because EnsureModel rebuilds just what is null. Invalidating the
// icon layer brings the content update that calls it; without that the old picture would stay on
// screen.
void DropModel(Record* r) {
    if (r->model)
        HandleClose(r->model);
    if (r->material)
        HandleClose(r->material);
    r->model    = nullptr;
    r->material = nullptr;
    FrameContentInvalidateLayers(r->m_frameId, 1u << LAYER_ICON);
}

// Builds what is missing, material first since the model is created from it. Called before drawing
// and before the model is cloned for a caller, so either may come first.
void EnsureModel(Record* r, u32 style) {
    if (!r->material) {
        if (r->skillId) {
            ASSERT_MSG(r->m_skillIconFileId, "m_skillIconFileId");
            HGrTexture icon = nullptr;
            // This handle is needed only while the material is made and is closed right after. The
            // reference taken by AddRef in SetSkill is a separate one and lasts until ReleaseIcon.
            s_iconTextureCache->Get(r->m_skillIconFileId, &icon);
            r->material = CreateIconMaterial(icon, sm_framesTexture, sm_desaturationFallbackTexture, r->desaturated != 0);
            HandleClose(icon);
        } else {
            // A duplicate gives the record a handle of its own, so DropModel can close it in the
            // same way as an icon's material without closing the class-wide one.
            r->material = (HGrMaterial)HandleDuplicate(r->desaturated ? sm_emptySkillDesaturatedMaterial
                                                                      : sm_emptySkillMaterial);
        }
    }
    if (!r->model) {
        // The frame cell depends on skill and style and is looked up only when the model is built;
        // a change in either shows after the next DropModel.
        const HGrGeoset geoset = sm_iconGeosets[GetFrameCell(r->skillId, style)];
        r->model               = GrModelCreate(1, &geoset, &r->material, nullptr, nullptr);
        GrModelSetCategory(r->model, GM_CTL_SKILL_IMAGE_CATEGORY);
    }
}

// Decides visibility by priority, collecting bits in shown: 0x2 disabled, 0x8 recharge, 0x4 state
// A, 0x1 charge, 0x10 failed requirement. The order of the blocks is the priority, so moving one
// changes what covers what. Call it after any of these children is made or destroyed.
void UpdateOverlays(Record* r) {
    u32 shown = 0;
    if (FrameId id = Child(r, CHILD_DISABLED)) {
        FrameShow(id, 1);
        shown = 0x2;
    }
    if (FrameId id = Child(r, CHILD_RECHARGE)) {
        // Recharge gives way to the disabled veil but is merely hidden, so it can show again when
        // the veil goes.
        FrameShow(id, shown ? 0 : 1);
        if (!shown)
            shown = 0x8;
    }
    if (FrameId id = Child(r, CHILD_STATE_A)) {
        FrameShow(id, shown ? 0 : 1);
        if (!shown)
            shown = 0x4;
    }
    if (FrameId id = Child(r, CHILD_CHARGE)) {
        // The charge fill may share the icon with the recharge clock, hence bit 0x8 is masked out.
        // With recharge alone, 0x8 & ~0x8 = 0 and the fill shows, giving shown = 0x9; with the
        // disabled veil, 0x2 remains and it hides.
        const bool hide = (shown & ~0x8u) != 0;
        FrameShow(id, hide ? 0 : 1);
        if (!hide)
            shown |= 0x1;
    }
    if (FrameId id = Child(r, CHILD_REQUIREMENTS)) {
        // The overlay's own failure mark is asked for, since the record keeps no copy. A
        // requirements child without a failure does not block the idle glow.
        u32 answer = 0;
        FrameSendMessage(id, SKILL_IMAGE_REQUIREMENTS_MSG_GET_FAILED, nullptr, &answer);
        if (answer)
            shown |= 0x10;
    }
    // The glow needs both the owner's wish in idleGlow and an empty shown. It is made and
    // destroyed here, so it comes back by itself once the last blocking overlay is gone.
    SetChild(r, CHILD_IDLE_GLOW, r->idleGlow && !shown);
}

// Works out which marks to show, starting from none (6 for combos, 9 for the weapon), and makes,
// updates or removes the requirements child to match. It has to run again whenever skill, agent,
// target or weapon changes, as nothing here is cached.
void UpdateRequirements(Record* r, u32 style) {
    SkillImageRequirements req{GetProvidedComboIndex(r->skillId), 6, 9, 0};
    bool comboFailed = false, weaponFailed = false;
    // The combo requirement is checked only for the controlled character, because the target read
    // here is that character's. For another agent requiredCombo stays 6.
    if (r->agentId && r->agentId == s_imageFrameProcs.getControlled() && r->skillId) {
        // Without a valid target the zeroed TargetState is still passed on, so GetComboRequirement
        // decides what having no target means.
        TargetState target{};
        const u32 targetId = s_imageFrameProcs.getTarget();
        if (targetId && s_imageFrameProcs.isValid(targetId)) {
            target.valid      = true;
            target.allegiance = s_imageFrameProcs.getAllegiance(targetId);
            // Only a foe's state counts, and only a character has one to read.
            if (target.allegiance == 2 || target.allegiance == 3) {
                target.comboState = s_imageFrameProcs.getComboState(targetId);
                target.status     = s_imageFrameProcs.getStatus(targetId);
            }
        }
        req.requiredCombo = GetComboRequirement(r->skillId, &target, &comboFailed);
    }
    if (r->agentId && r->skillId) {
        const bool observer = s_imageFrameProcs.isObserver() != 0;
        // An observer's weapon is not looked up; type 0 goes in together with the observer flag.
        const u32  type     = observer ? 0 : s_imageFrameProcs.getWeaponType(s_imageFrameProcs.getInventoryId(r->agentId));
        req.requiredWeaponType = GetWeaponRequirement(r->skillId, observer, type, &weaponFailed);
    }
    // With the warning style only failed requirements are marked: a failed combo and a suitable
    // weapon give weapon 9 and requirementsFailed 1. Without it the combo requirement is shown
    // whether met or not, and the weapon mark is left out.
    if (style & GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS) {
        if (!comboFailed)
            req.requiredCombo = 6;
        if (!weaponFailed)
            req.requiredWeaponType = 9;
        req.requirementsFailed = (comboFailed || weaponFailed) ? 1 : 0;
    } else {
        req.requiredWeaponType = 9;
    }
    // With nothing to mark the child is removed. UpdateOverlays follows because its failure bit
    // may have been holding back the idle glow.
    if (req.providedCombo == 6 && req.requiredCombo == 6 && req.requiredWeaponType == 9) {
        if (FrameId id = Child(r, CHILD_REQUIREMENTS)) {
            FrameDestroy(id);
            UpdateOverlays(r);
        }
        return;
    }
    FrameId id = Child(r, CHILD_REQUIREMENTS);
    if (!id)
        id = MakeChild(r, CHILD_REQUIREMENTS);
    // Starts at 0 so that an overlay which reports no change leads to no overlay update.
    u32 changed = 0;
    FrameSendMessage(id, SKILL_IMAGE_REQUIREMENTS_MSG_SET, &req, &changed);
    if (changed)
        UpdateOverlays(r);
}

// Setting the id to 0 makes a second call harmless, and an empty slot with id 0 releases nothing.
void ReleaseIcon(Record* r) {
    if (r->m_skillIconFileId)
        s_iconTextureCache->Release(r->m_skillIconFileId);
    r->m_skillIconFileId = 0;
}

// Replaces the skill after turning an unusable id into the empty slot 0. The comparison comes
// after that, so a bad id on an empty slot logs and returns without a rebuild.
void SetSkill(Record* r, u32 style, u32 skillId) {
    if (skillId >= CONST_SKILLS) {
        LogMsg(LOG_ERROR, "SkillImage: skill %u past the skill table shown as an empty slot", skillId);
        skillId = 0;
    } else if (skillId && !UiGetSkillIconFileId(skillId, 1)) {
        // The server may name any skill of the table; a row without an icon has nothing to draw.
        LogMsg(LOG_ERROR, "SkillImage: skill %u without an icon shown as an empty slot", skillId);
        skillId = 0;
    }
    if (skillId == r->skillId)
        return;
    r->skillId = skillId;
    // The model goes first, then the download child, which was created for the old file id, and
    // last the cache reference. Only then is the new id stored and referenced, so AddRef and
    // Release stay paired.
    DropModel(r);
    if (FrameId id = Child(r, CHILD_DOWNLOAD))
        FrameDestroy(id);
    ReleaseIcon(r);
    if (skillId) {
        r->m_skillIconFileId = UiGetSkillIconFileId(skillId, 1);
        s_iconTextureCache->AddRef(r->m_skillIconFileId, nullptr);
        // A running progress bar outlives the change of skill, so it must be given the new skill's
        // tint.
        if (FrameId id = Child(r, CHILD_PROGRESS)) {
            u32 tint = GetTintColor(skillId, style);
            FrameSendMessage(id, SKILL_IMAGE_PROGRESS_MSG_SET_COLOR, &tint, nullptr);
        }
    }
    UpdateRequirements(r, style);
}

// Order matters: the icon cache must exist before the empty-slot icon is taken from it, and the
// textures before the two empty-slot materials made from them.
void ClassInit() {
    AcquireIconCache();
    ASSERT_MSG(!sm_desaturationFallbackTexture, "!sm_desaturationFallbackTexture");
    ASSERT_MSG(!sm_framesTexture, "!sm_framesTexture");
    const u32 grey = 0xC0404040;
    sm_desaturationFallbackTexture = GrTextureCreateColor(&grey);
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(GM_CTL_SKILL_IMAGE_ART_FRAMES, path);
    sm_framesTexture = GrTextureLoad(path, 0x10);
    // Without a graphics device there are no capabilities to ask for, and 0 is passed in their
    // place.
    ChooseIconFormat(GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0);
    HGrTexture empty = nullptr;
    // Adds a cache reference that ClassShutdown releases, and also yields a handle, which is
    // closed below once both materials are made.
    s_iconTextureCache->AddRef(GM_CTL_SKILL_IMAGE_ART_EMPTY, &empty);
    sm_emptySkillDesaturatedMaterial = CreateIconMaterial(empty, sm_framesTexture, sm_desaturationFallbackTexture, true);
    sm_emptySkillMaterial            = CreateIconMaterial(empty, sm_framesTexture, nullptr, false);
    HandleClose(empty);
    for (u32 cell = 0; cell < GM_CTL_SKILL_IMAGE_FRAME_CELLS; ++cell)
        sm_iconGeosets[cell] = CreateIconGeoset(cell);
}

// Every handle must exist, so this may run only after a full ClassInit. The empty-slot icon goes
// back to the cache before ReleaseIconCache gives up the cache itself.
void ClassShutdown() {
    auto close = [](auto*& handle, const char* text) {
        ASSERT_MSG(handle, text);
        HandleClose(handle);
        handle = nullptr;
    };
    close(sm_desaturationFallbackTexture, "sm_desaturationFallbackTexture");
    s_iconTextureCache->Release(GM_CTL_SKILL_IMAGE_ART_EMPTY);
    close(sm_emptySkillDesaturatedMaterial, "sm_emptySkillDesaturatedMaterial");
    close(sm_emptySkillMaterial, "sm_emptySkillMaterial");
    close(sm_framesTexture, "sm_framesTexture");
    for (u32 cell = GM_CTL_SKILL_IMAGE_FRAME_CELLS; cell-- > 0;)
        close(sm_iconGeosets[cell], "sm_iconGeosets[i]");
    ReleaseIconCache();
}

bool On(void* p1) { return p1 != nullptr; }

}  // namespace

// Begins from the defaults on each call, so overrides from an earlier call do not linger. Null
// members keep the default, and a null table restores them all.
void SetProcs(const Procs* procs) {
    const Procs defaults = DefaultProcs();
    s_imageFrameProcs              = defaults;
    if (!procs)
        return;
    auto take = [](auto& slot, auto given) {
        if (given)
            slot = given;
    };
    take(s_imageFrameProcs.getTarget, procs->getTarget);
    take(s_imageFrameProcs.isValid, procs->isValid);
    take(s_imageFrameProcs.getAllegiance, procs->getAllegiance);
    take(s_imageFrameProcs.getComboState, procs->getComboState);
    take(s_imageFrameProcs.getStatus, procs->getStatus);
    take(s_imageFrameProcs.getControlled, procs->getControlled);
    take(s_imageFrameProcs.isObserver, procs->isObserver);
    take(s_imageFrameProcs.getInventoryId, procs->getInventoryId);
    take(s_imageFrameProcs.getWeaponType, procs->getWeaponType);
    take(s_imageFrameProcs.getTypeText, procs->getTypeText);
    take(s_imageFrameProcs.formatQuarters, procs->formatQuarters);
    take(s_imageFrameProcs.getDescription, procs->getDescription);
    take(s_imageFrameProcs.getDescriptionAt, procs->getDescriptionAt);
    take(s_imageFrameProcs.getDescriptionValue, procs->getDescriptionValue);
    take(s_imageFrameProcs.getSkillTime, procs->getSkillTime);
    take(s_imageFrameProcs.isSkillUsable, procs->isSkillUsable);
    take(s_imageFrameProcs.tipSkillProc, procs->tipSkillProc);
}

const Procs& GetProcs() {
    return s_imageFrameProcs;
}

// Class messages, create and destroy are handled first because the Record does not exist, is being
// made or is going away. The remaining messages need it. Ids and on/off states travel in the
// pointer p1 itself; times and charges are read through it.
u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT: ClassInit(); return 0;
        case FRAME_MSG_CLASS_SHUTDOWN: ClassShutdown(); return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_MSG(!*hdr->param, "!*hdr.param");
            auto* r      = new Record{};
            // The frame id must be set before UpdateRequirements, which finds and makes children
            // through it.
            r->m_frameId = hdr->frameId;
            *hdr->param  = r;
            UpdateRequirements(r, hdr->style);
            FrameRegisterMessage(hdr->frameId, UI_MSG_PREF_FLAG_CHANGED);
            if (hdr->style & GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS)
                for (u32 msg : REQUIREMENT_BROADCASTS)
                    FrameRegisterMessage(hdr->frameId, msg);
            return 0;
        }
        case FRAME_MSG_DESTROY: {
            Record* r = RecordOf(hdr);
            // The handles are closed directly, since DropModel would also invalidate a layer of
            // the frame that is going away.
            if (r->model)
                HandleClose(r->model);
            if (r->material)
                HandleClose(r->material);
            ReleaseIcon(r);
            delete r;
            *hdr->param = nullptr;
            return 0;
        }
        default: break;
    }
    // Messages that arrive without a record are dropped quietly; RecordOf would assert on them.
    if (!hdr->param || !*hdr->param)
        return 0;
    Record*   r     = RecordOf(hdr);
    const u32 style = hdr->style;
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT_UPDATE: {
            const auto* msg = (const FrameMsgContentUpdate*)p1;
            if (msg->dirtyLayers & (1u << LAYER_ICON)) {
                EnsureModel(r, style);
                GrTransformPush(GR_TRANSFORM_WORLD);
                GrTransformIdentity(GR_TRANSFORM_WORLD);
                // The icon model is stretched to the frame: 48 by 48 gives the scale (48, 48, 1).
                // Push and pop around it keep the scale from other drawing.
                const Vec3 scale{msg->width, msg->height, 1};
                GrTransformScale(GR_TRANSFORM_WORLD, &scale);
                GrModelSetTransform(r->model, 0);
                GrTransformPop(GR_TRANSFORM_WORLD, 1);
                FrameContentAddModels(r->m_frameId, 1, &r->model, LAYER_ICON);
            }
            // Tested on every content update, whichever layer is dirty. The look for an existing
            // child prevents a second placeholder while the file is still missing.
            if (r->m_skillIconFileId && !FileExists(nullptr, r->m_skillIconFileId, 0) && !Child(r, CHILD_DOWNLOAD))
                MakeChild(r, CHILD_DOWNLOAD, (void*)(uintptr_t)r->m_skillIconFileId);
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* n = (const FrameMsgNotify*)p1;
            // The recharge overlay has run out. It is destroyed here by its parent, and whatever
            // it was hiding gets its turn.
            if (n->notifyId == FRAME_NOTIFY_EX && n->childCode == CHILD_RECHARGE) {
                FrameDestroy(n->frameId);
                UpdateOverlays(r);
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* msg = (const FrameMsgLayout*)p1;
            if (FrameId id = Child(r, CHILD_HOTKEY)) {
                float2 size;
                FrameMeasure(&size, id);
                // Sets the label against the right edge: with x1 = 64 and a width of 20 it starts
                // at x = 44.
                const float2 pos{msg->frameRect.x1 - size.x, msg->frameRect.y0};
                FramePlaceBottomLeft(id, &pos, &size);
            }
            break;
        }
        case GM_CTL_SKILL_IMAGE_MSG_CAPTURE: MakeChild(r, CHILD_CAPTURE); break;
        case GM_CTL_SKILL_IMAGE_MSG_GET_MODEL: {
            ASSERT_MSG(p2, "iconModel");
            // The model may not exist yet if nothing was drawn. The caller gets a clone, so a
            // later DropModel does not take its model away.
            EnsureModel(r, style);
            *(GmCtlSkillImageModel*)p2 = {GrModelClone(r->model), 0, 0, 1, 1};
            break;
        }
        case GM_CTL_SKILL_IMAGE_MSG_SET_AGENT:
            if ((u32)(uintptr_t)p1 != r->agentId) {
                r->agentId = (u32)(uintptr_t)p1;
                UpdateRequirements(r, style);
            }
            break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_CHARGE: {
            const u32* charge  = (const u32*)p1;
            // p1 is {current, required}; null counts as {0, 0}, which is not below and removes the
            // fill.
            const u32  current = charge ? charge[0] : 0, required = charge ? charge[1] : 0;
            if (current < required) {
                FrameId id = Child(r, CHILD_CHARGE);
                if (!id) {
                    id = MakeChild(r, CHILD_CHARGE);
                    UpdateOverlays(r);
                }
                // current < required implies required > 0, so the division is sound. {3, 8} gives
                // 0.375, while {8, 8} is full and destroys the child.
                const float fraction = (float)current / (float)required;
                FrameSendMessage(id, SKILL_IMAGE_CHARGE_MSG_SET_FRACTION, (void*)&fraction, nullptr);
            } else if (FrameId id = Child(r, CHILD_CHARGE)) {
                FrameDestroy(id);
                UpdateOverlays(r);
            }
            break;
        }
        case GM_CTL_SKILL_IMAGE_MSG_SET_CHARGE_TIMER:
            ASSERT_MSG(p1, "p1");
            // A countdown without a charge fill is dropped, so the charge has to be set before its
            // timer.
            if (FrameId id = Child(r, CHILD_CHARGE))
                FrameSendMessage(id, SKILL_IMAGE_CHARGE_MSG_SET_COUNTDOWN, p1, nullptr);
            break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_HOTKEY_FLAG: SetChild(r, CHILD_HOTKEY_FLAG, On(p1)); break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED:
            if ((p1 ? 1u : 0u) != r->desaturated) {
                r->desaturated = p1 ? 1 : 0;
                DropModel(r);
            }
            break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_PROGRESS: {
            const float* value = (const float*)p1;
            // The negated comparison also catches a remaining time that is not a number.
            if (!value || !(value[0] > 0)) {
                if (FrameId id = Child(r, CHILD_PROGRESS))
                    FrameDestroy(id);
                break;
            }
            FrameId id = Child(r, CHILD_PROGRESS);
            if (!id) {
                id       = MakeChild(r, CHILD_PROGRESS);
                u32 tint = GetTintColor(r->skillId, style);
                FrameSendMessage(id, SKILL_IMAGE_PROGRESS_MSG_SET_COLOR, &tint, nullptr);
            }
            FrameSendMessage(id, SKILL_IMAGE_PROGRESS_MSG_SET_TIME, p1, nullptr);
            break;
        }
        case GM_CTL_SKILL_IMAGE_MSG_SET_DISABLED:
            if (SetChild(r, CHILD_DISABLED, On(p1)))
                UpdateOverlays(r);
            break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_OVERLAY_5: SetChild(r, CHILD_OVERLAY_5, On(p1)); break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_HOTKEY: {
            const u32 actionId = (u32)(uintptr_t)p1;
            ASSERT_MSG((actionId >= CONST_KEY_FIRST && actionId < CONST_KEY_TERM) || actionId == 0,
                       "(actionId >= CONST_KEY_FIRST && actionId < CONST_KEY_TERM) || actionId == 0");
            if (!actionId) {
                SetChild(r, CHILD_HOTKEY, false);
                break;
            }
            FrameId id = Child(r, CHILD_HOTKEY);
            if (!id) {
                id = MakeChild(r, CHILD_HOTKEY);
                // The label is placed only in the layout message, so a new one needs a fresh
                // layout.
                FrameInvalidateLayout(r->m_frameId);
            }
            FrameSendMessage(id, SKILL_IMAGE_HOTKEY_MSG_SET_ACTION, p1, nullptr);
            break;
        }
        case GM_CTL_SKILL_IMAGE_MSG_SET_HOVER: SetChild(r, CHILD_HOVER, On(p1)); break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_STATE_A:
            if (SetChild(r, CHILD_STATE_A, On(p1)))
                UpdateOverlays(r);
            break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_STATE_B: SetChild(r, CHILD_STATE_B, On(p1)); break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE: {
            const float* times = (const float*)p1;
            // As with progress, null, zero, negative and not-a-number times all end the overlay;
            // an infinite one passes and is left to the overlay.
            if (!times || !(times[0] > 0)) {
                if (FrameId id = Child(r, CHILD_RECHARGE)) {
                    FrameDestroy(id);
                    UpdateOverlays(r);
                }
                break;
            }
            FrameId id = Child(r, CHILD_RECHARGE);
            if (!id) {
                id = MakeChild(r, CHILD_RECHARGE);
                UpdateOverlays(r);
            }
            FrameSendMessage(id, SKILL_IMAGE_RECHARGE_MSG_START, p1, nullptr);
            break;
        }
        case GM_CTL_SKILL_IMAGE_MSG_SET_SELECTED: SetChild(r, CHILD_SELECTED, On(p1)); break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_IDLE_GLOW:
            if ((p1 ? 1u : 0u) != r->idleGlow) {
                // Only the wish is stored; UpdateOverlays decides whether the glow may show now.
                r->idleGlow = p1 ? 1 : 0;
                UpdateOverlays(r);
            }
            break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_SKILL: SetSkill(r, style, (u32)(uintptr_t)p1); break;
        case UI_MSG_PREF_FLAG_CHANGED: {
            const auto* change = (const PrefChange*)p1;
            if (!change || change->pref != PREF_FLAG_HD_UI || !r->skillId)
                break;
            // The preference can map the same skill to another icon file. If the id is unchanged
            // nothing is rebuilt; otherwise the old reference is released before the new id is
            // stored.
            const u32 fileId = UiGetSkillIconFileId(r->skillId, 1);
            if (fileId == r->m_skillIconFileId)
                break;
            DropModel(r);
            if (FrameId id = Child(r, CHILD_DOWNLOAD))
                FrameDestroy(id);
            ReleaseIcon(r);
            r->m_skillIconFileId = fileId;
            s_iconTextureCache->AddRef(fileId, nullptr);
            break;
        }
        case UI_MSG_AGENT_STATE_CHANGED:
        case UI_MSG_AGENT_COMBO_STATE_CHANGED:
        case UI_MSG_AGENT_TARGET_CHANGED:
        case UI_MSG_ITEM_EQUIPPED:
        case UI_MSG_ITEM_UNEQUIPPED: {
            ASSERT_MSG(style & GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS,
                       "FrameTestStyles(m_frameId, GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS)");
            const u32* words = (const u32*)p1;
            if (hdr->msgId == UI_MSG_AGENT_STATE_CHANGED) {
                // words[0] is the agent whose state changed; the check concerns the current target
                // alone.
                if (!words || !words[0] || words[0] != s_imageFrameProcs.getTarget())
                    break;
            } else if (hdr->msgId == UI_MSG_ITEM_EQUIPPED || hdr->msgId == UI_MSG_ITEM_UNEQUIPPED) {
                // words[0] is the inventory and words[2] the slot. Only slot 0 matters, the one
                // WeaponType reads.
                if (!words || !r->agentId || words[0] != s_imageFrameProcs.getInventoryId(r->agentId) || words[2] != 0)
                    break;
            }
            UpdateRequirements(r, style);
            break;
        }
        default: break;
    }
    return 0;
}

}  // namespace SkillImage
}  // namespace Controls
