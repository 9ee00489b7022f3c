// What a character holds and wears and what is attached to it: the hand items with the letter set
// and weapon sound they imply, carried objects and sheathed weapons, models linked to the
// skeleton (link objects), effect models spawned as ghosts once their files are loaded, the voice
// with its lip sync, the sounds that follow the character, the guild emblem, team colours and
// glow, markers, weapon trails, projectiles and the preloading of a skill's models.
#include "AgentView/AvChar.h"
#include "AgentView/AvCharPriv.h"

#include "AgentView/AgentView.h"
#include "AgentView/AvCharAnim.h"
#include "AgentView/AvGhost.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMusic.h"
#include "AgentView/AvMap.h"
#include "AgentView/AvProj.h"
#include "AgentView/AvSound.h"
#include "AgentView/AvStreak.h"
#include "AgentView/AvUtil.h"
#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Composite/Composite.h"
#include "Const/ConstItem.h"
#include "Const/ConstSkill.h"
#include "Const/ConstTables.h"
#include "Const/Programmer/ConstColor.h"
#include "Engine/Agent/Agent.h"
#include "Guild/Cli/GuildCli.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"

#include <cstring>

#include <cmath>

using IAgentView::LinkObject;
using IAgentView::PendingGhost;

namespace {

constexpr u32   KEY_DEFAULT        = 0x8EBF;
constexpr u32   KEY_HAND           = 0x5F19EA9B;
constexpr u32   KEY_BACK           = 0x0932B878;
constexpr u32   KEY_OFF_HAND       = 0x002AE38F;
constexpr u32   KEY_MAP_PROP       = 0x9A20;
constexpr u32   KEY_PAIR           = 0x1D0CF4FE;  // a ghost model hung on both hands
constexpr u32   KEY_LAUNCH         = 0xAFF10225;
constexpr float RADIUS_SCALE       = 0.071428575f;  // 1/14
constexpr u32   CARRIED_KIND_MASK  = 0x00FF0000;   // status bits 16-23
constexpr u32   ITEM_TYPE_WAND     = 6;
constexpr u32   EFFECT_OWN_ARROW   = 143;
constexpr u32   MODEL_FILE_BEAM    = 0x200;
constexpr u32   GLOW_EFFECT        = 10;
constexpr u32   GLOWS              = 11;

u32 Carried(const CAvChar* view) {
    return view->m_dataVisible.status & AV_CHAR_CARRIED_MASK;
}
// Reads bits 16 to 23 as a number: a status of 0x01030000 gives kind 3 here and off-hand kind 1 in
// OffHandKind.
u32 CarriedKind(const CAvChar* view) {
    return (view->m_dataVisible.status >> 16) & 0xFF;
}
// Bits 24 to 30 only. The mask 0x7F drops bit 31, so 0x82000000 still gives 2.
u32 OffHandKind(const CAvChar* view) {
    return (view->m_dataVisible.status >> 24) & 0x7F;
}
// The sheathed weapon of a main-hand type: {link type, file}; {0, 0} stays in the hand.
struct Sheath {
    u32 type, file;
};
// The link type picks the bone through AttachKeyOf: 8 goes on KEY_BACK, 9 on KEY_HAND, and 7 makes
// a pair with one model on each.
Sheath SheathOf(u32 itemType) {
    switch (itemType) {
    case 2: return {9, 153621};
    case 5: return {8, 153624};
    case 15: return {8, 153627};
    case 22: return {9, 153630};
    case 26: return {9, 153633};
    case 27: return {9, 153636};
    case 32: return {7, 164529};
    case 35: return {8, 265607};
    case 36: return {9, 265608};
    default: return {0, 0};
    }
}

// The attachment key of model `index` of a link object of `type`.
u32 AttachKeyOf(const CAvChar* view, u32 type, HModel model, u32 index) {
    // FreeLink computes the key again instead of reading it from the link object, so a case added
    // here must give the same answer when the model is linked and when it is unlinked.
    u32 key = 0;
    switch (type) {
    case 0:
    case 9: key = KEY_HAND; break;
    case 2: key = KEY_MAP_PROP; break;
    case 3: key = KEY_DEFAULT; break;
    case 4:
    case 5:
    // Paired types put model 0 on KEY_BACK and model 1 on KEY_HAND. ModelCount must return 2 for
    // exactly these types.
    case 7: key = index ? KEY_HAND : KEY_BACK; break;
    case 8: key = KEY_BACK; break;
    case 10: key = KEY_OFF_HAND; break;
    default: key = ModelGetAttachKey(model); break;
    }
    const CAvCharAnim* set = view->AnimSet();
    // A model without a key, or a key the skeleton has no action point for, falls back to
    // KEY_DEFAULT. Without an animation set the point cannot be checked, and a non-zero key is
    // kept.
    if (!key || (set && !set->HasActionPoint(key)))
        key = KEY_DEFAULT;
    return key;
}

u32 ModelCount(u32 type) {
    return type == 4 || type == 5 || type == 7 ? 2 : 1;
}

// Closes the handles that AttachLink stored and ends the link object. The pointer is dead
// afterwards, which is why the loops over m_linkObjects read the next link before they call this.
void FreeLink(CAvChar* view, LinkObject* link) {
    for (u32 i = 0; i < 2; ++i) {
        HModel model = link->models[i];
        if (!model)
            continue;
        if (view->m_model)
            ModelUnlink(view->m_model, AttachKeyOf(view, link->type, model, i), model);
        HandleClose(model);
    }
    AvCharLinkObjectFree(link);
}

// The longest fade among the models decides, so a pair is held until its slower half is done. The
// result is 0 when no model fades.
float FadeTime(const LinkObject* link) {
    float t = 0;
    for (HModel model : link->models)
        if (model)
            t = std::fmax(t, ModelGetFadeTime(model, 1));
    return t;
}

// Detaches one link object: at once when it has nothing left to fade (or immediate), else after
// its fade through a trigger.
void Detach(CAvChar* view, LinkObject* link, bool immediate) {
    const float t = immediate ? 0 : FadeTime(link);
    // Written as a negated comparison so that a NaN fade time also takes the immediate path.
    if (!(t > 0)) {
        FreeLink(view, link);
        return;
    }
    // A pending link stays in the list while it fades, but AttachLink no longer reuses it and
    // DetachLink skips it. The trigger carries the type and key, the same pair that
    // DetachPendingLink matches on.
    link->pending = 1;
    view->AddTrigger(t, TRIGGER_TYPE_UNLINK, link->type, link->key);
}

// The model file of an effect row (0 none); the rows carry one model file, which the
// territories with alternative effects show too.
u32 EffectFile(u32 effect) {
    // An effect number outside the table gives 0, so callers handle it just like a row without a
    // model.
    return effect < CONST_EFFECT_ROWS ? ConstEffectGet(effect)->fileId : 0;
}

// Writes the item to the normal composite and, for the two hand slots only, to the transform
// composite as well. Item 0 empties the slot, which is how a weapon is hidden while a link model
// stands in for it.
void SetBothSlots(CAvChar* view, u32 slot, u32 item) {
    if (view->m_composite)
        CompositeSetItem(view->m_composite, slot, item, 0);
    if (view->m_transformComposite && slot < 2)
        CompositeSetItem(view->m_transformComposite, slot, item, 0);
}

// Takes one of two paths. With kind bit 0x1, a model that has an attach key and is not a beam is
// linked straight to the owner's skeleton and no ghost is made. Otherwise the model becomes a
// ghost, placed at the stored position or at the owner's agent. Either way the local model handle
// is closed before returning.
void CreateGhost(PendingGhost* pending) {
    ASSERT_MSG(pending->filename, "pending.filename");
    CAvChar*   owner    = pending->owner;
    const Vec3 position{pending->position[0], pending->position[1], pending->position[2]};
    const u32  flags    = pending->modelFlags + ((pending->ghostFlags & GHOST_FLAG_MODEL_OPTION) ? 0xA : 2);
    HModel     model    = ModelCreate({pending->filename, &position, flags, nullptr});
    ModelSetRenderLayer(model, 2);
    const u32 attach    = ModelGetAttachKey(model);
    const u32 fileFlags = ModelGetFileFlags(model);
    if ((pending->kind & 0x1) && attach && !(fileFlags & MODEL_FILE_BEAM)) {
        // Without an owner model there is nothing to hang the effect on, so the new model is
        // simply closed and nothing is shown.
        if (owner && owner->m_model) {
            if (attach == KEY_PAIR) {
                ModelLink(owner->m_model, KEY_BACK, model, 3);
                // The second hand gets its own instance of the same file, with a handle that is
                // closed here separately from the first.
                HModel second = ModelCreate({pending->filename, &position, flags, nullptr});
                ModelSetRenderLayer(second, 2);
                ModelLink(owner->m_model, KEY_HAND, second, 3);
                HandleClose(second);
            } else {
                ModelLink(owner->m_model, attach, model, 3);
            }
        }
        HandleClose(model);
        return;
    }
    const u32 ghostFlags = pending->ghostFlags + 2;
    // Kind bit 0x8 pins the ghost to the stored position even when there is an owner. The
    // following and facing steps below are skipped for such ghosts.
    Ghost*    ghost      = (pending->kind & 0x8) || !owner
                               ? GhostCreate(model, pending->sequenceId, pending->lifetime, &position, ghostFlags)
                               : GhostCreateAtAgent(model, pending->sequenceId, pending->lifetime, owner->m_agent,
                                                    ghostFlags);
    ASSERT_MSG(ghost, "ghost");
    if (!(pending->kind & 0x8) && owner) {
        const u32 definition = ModelGetDefinitionFlags(model);
        if ((pending->kind & 0x4) || (definition & 0x10) || (pending->ghostFlags & GHOST_FLAG_WATER_EFFECT) ||
            (fileFlags & MODEL_FILE_BEAM))
            GhostFollowAgent(ghost, owner->m_agent);
        // The entry may have waited in the queue for its file, so the target agent is checked
        // again now and ignored if it is no longer valid.
        if (pending->target && AgentIsValid(pending->target)) {
            // The beam test comes first: a beam model is given the target as its end, even if its
            // definition also has the 0x20 bit that would turn it to face the target.
            if (fileFlags & MODEL_FILE_BEAM)
                GhostSetBeamTarget(ghost, pending->target);
            else if (definition & 0x20)
                GhostFaceAgent(ghost, pending->target);
        }
    }
    if (pending->colour)
        GhostSetColor(ghost, pending->colour);
    // Sizes the effect to the body: a bounds radius of 14 gives scale 1, and a radius of 28 gives
    // scale 2.
    if ((pending->kind & 0x2) && owner)
        GhostSetScale(ghost, owner->m_bounds[1].radius * RADIUS_SCALE);
    HandleClose(model);
}

}  // namespace

// ---- Hands and equipment ---------------------------------------------------------------------------

void CAvChar::SetHands(u32 mainItem, u32 offItem) {
    // Records both hand items and derives the letter set and weapon sound from their types. It
    // does not touch the composites, so callers update the visible slots themselves. Both values
    // are computed afresh from the items, which also undoes a letter set that RefreshCarried had
    // forced.
    m_mainHandItem    = mainItem;
    m_offHandItem     = offItem;
    m_mainHandType    = (u8)AvCharItemType(mainItem);
    m_offHandType     = (u8)AvCharItemType(offItem);
    const u32 before  = m_letterSet;
    // The modifiers live in the item's detail, which new general data drops until the server sends
    // it again: an item without it counts as one without the modifier.
    const bool detail   = mainItem && ItemCliValidate(mainItem) && ItemCliIsDetailHigh(mainItem);
    const u32  viewFlag = detail ? ItemCliGetViewFlag(mainItem) : 0;
    const u32  colour   = detail ? ItemCliGetColor(mainItem) : ITEM_COLORS;
    u32        letter   = 0, sound = 0;
    switch (m_mainHandType) {
    case 2: letter = 2, sound = 2; break;
    case 5: letter = 4, sound = 1; break;
    // Without item detail viewFlag is 0, so this type gets letter set 6 until the detail is
    // present and SetHands runs again.
    case 6: letter = viewFlag ? 3 : 6, sound = 0; break;
    case 15: letter = 3, sound = 3; break;
    case 22: letter = 7, sound = AvSoundHitKindOfItem(colour); break;
    case 26: letter = 8, sound = AvSoundHitKindOfItem(colour); break;
    case 27: letter = 2, sound = 7; break;
    case 28:
    case 42: letter = 5, sound = 0; break;
    case 32: letter = 9, sound = 4; break;
    case 35: letter = 10, sound = 5; break;
    case 36: letter = 11, sound = 6; break;
    default: break;
    }
    // An off-hand of type 24 overrides the letter set but not the sound: main type 2 with off-hand
    // 24 gives letter set 1 and sound 2. Main types 22 and 36 keep their own set.
    if (m_offHandType == 24 && m_mainHandType != 22 && m_mainHandType != 36)
        letter = 1;
    m_letterSet   = (u8)letter;
    m_weaponSound = (u8)sound;
    // Only animations 2 and 3 are chosen again, and only when the set really changed. Other
    // animations play on, and equipping an item of the same kind does not restart the pose.
    if (m_letterSet != before && (m_animation == 2 || m_animation == 3))
        PlayAnimationById(ChooseBase());
}

// Changes what is drawn only. The hand items, letter set and sound stay as they are, unlike in
// Equip.
void CAvChar::SetSlotItem(u32 slot, u32 item) {
    SetBothSlots(this, slot, item);
}

void CAvChar::Equip(u32 slot, u32 item) {
    // Item 0 passes this check and empties the slot. A non-zero item that the item client does not
    // know is logged and refused before any state changes.
    if (item && !ItemCliValidate(item)) {
        AvLogAgentf(LOG_ERROR, DebugName(), u"(AgentId=%d) equipped unreported item #%d", m_agent, item);
        return;
    }
    if (slot < 2) {
        if (slot == 0)
            SetHands(item, m_offHandItem);
        else
            SetHands(m_mainHandItem, item);
        // While something is carried, RefreshCarried decides what the hands show. Falling through
        // would put the new weapon in the slot beside the carried object's model.
        if (Carried(this)) {
            RefreshCarried();
            return;
        }
        // With the weapon sheathed, the main-hand slot is handled by the sheath code. An off-hand
        // item still goes on to the composites below.
        if (slot == 0 && (m_dataVisible.status & AV_CHAR_STATUS_SHEATHED)) {
            RefreshCarriedOffHand();
            return;
        }
    }
    if (m_composite)
        CompositeSetItem(m_composite, slot, item, 0);
    if (slot < 2 && m_transformComposite)
        CompositeSetItem(m_transformComposite, slot, item, 0);
}

void CAvChar::ClearHand(u32 hand) {
    if (hand > 1)
        return;
    const u32 held = hand ? m_offHandItem : m_mainHandItem;
    if (held)
        SetHands(hand ? m_mainHandItem : 0, hand ? 0 : m_offHandItem);
    // Read after SetHands has zeroed this hand, so it is 0 here and the slot is emptied
    // explicitly. That write is needed because both refresh methods can return early, with nothing
    // held, before they touch the slots.
    const u32 left = hand ? m_offHandItem : m_mainHandItem;
    if (Carried(this)) {
        RefreshCarried();
        if (!left)
            SetBothSlots(this, hand, 0);
    } else if ((m_dataVisible.status & AV_CHAR_STATUS_SHEATHED) && hand == 0) {
        RefreshCarriedOffHand();
        if (!left)
            SetBothSlots(this, 0, 0);
    } else {
        SetBothSlots(this, hand, 0);
    }
}

// Rebuilds what the hands show from the status bits and the hand items. Link types 7 to 10 are
// detached first, so calling it again does not stack models.
void CAvChar::RefreshCarried() {
    for (u32 type = 7; type <= 10; ++type)
        DetachLink(type, 0);
    const u32 carried = CarriedKind(this), offKind = OffHandKind(this);
    // Kind 5 is the only carried kind that is shown with both hands empty. In the other cases the
    // slots are left for the caller, as ClearHand does.
    if (!m_mainHandItem && !m_offHandItem && carried != 5)
        return;
    if (m_mainHandType != ITEM_TYPE_WAND && (carried || offKind)) {
        // A letter of AV_ANIM_LETTER_SETS means that the carried object leaves the letter set
        // alone. File 0 means that the hand keeps its own item.
        u32 mainFile = 0, offFile = 0, offType = 8, letter = AV_ANIM_LETTER_SETS;
        switch (carried) {
        case 1: mainFile = 369360, letter = 11; break;
        case 2: mainFile = 369359, offFile = 369356, offType = 10, letter = 1; break;
        case 3:
            // Kind 3 replaces the weapon only for main types 2 and 27. With other types both files
            // stay 0 unless the off-hand kind sets one, and the items stay in the slots.
            if (m_mainHandType == 2 || m_mainHandType == 27)
                mainFile = 14392, letter = 1;
            break;
        case 4: mainFile = 14392, offFile = 158394, letter = 9; break;
        case 5: mainFile = 14392, letter = 2; break;
        default: break;
        }
        // Runs after the switch so that the off-hand kind wins. Carried kind 4 with off-hand kind
        // 1 shows file 175885 instead of 158394, while main file 14392 and letter set 9 remain.
        if (offKind == 1) {
            offFile = 175885, offType = 8;
        } else if (offKind == 2 && m_mainHandType == 2) {
            offFile = 230701, offType = 8, letter = 9;
        }
        if (mainFile) {
            // The slot is emptied before the model is attached, otherwise the item and its
            // replacement would both be drawn. Flags 3 combine reuse of an existing link (0x1)
            // with attaching before the file is loaded (0x2).
            SetBothSlots(this, 0, 0);
            AttachLink(9, 0, mainFile, 1, 3);
        } else {
            SetBothSlots(this, 0, m_mainHandItem);
        }
        if (offFile) {
            SetBothSlots(this, 1, 0);
            AttachLink(offType, 0, offFile, 1, 3);
        } else {
            SetBothSlots(this, 1, m_offHandItem);
        }
        if (letter < AV_ANIM_LETTER_SETS) {
            // Written directly, past SetHands, which would derive the set from the items again.
            // Equip and ClearHand therefore call SetHands before RefreshCarried.
            m_letterSet = (u8)letter;
            if (m_animation == 2 || m_animation == 3)
                PlayAnimationById(ChooseBase());
        }
        return;
    }
    // Reached when nothing is carried or the main hand holds a wand. The items go back into their
    // slots, and SetHands restores the letter set that a carried object may have replaced.
    SetBothSlots(this, 0, m_mainHandItem);
    SetBothSlots(this, 1, m_offHandItem);
    SetHands(m_mainHandItem, m_offHandItem);
}

// Handles the main-hand weapon and its sheathed model, and leaves the off-hand slot alone. A
// carried object takes precedence, so nothing happens while one is shown.
void CAvChar::RefreshCarriedOffHand() {
    if (Carried(this))
        return;
    for (u32 type = 7; type <= 10; ++type)
        DetachLink(type, 0);
    if (!m_mainHandItem)
        return;
    if (m_mainHandType != ITEM_TYPE_WAND && (m_dataVisible.status & AV_CHAR_STATUS_SHEATHED)) {
        const Sheath sheath = SheathOf(m_mainHandType);
        if (!sheath.type)
            return;
        // As in RefreshCarried, the hand is emptied first so that the weapon is not drawn both in
        // the hand and in its sheath.
        SetBothSlots(this, 0, 0);
        AttachLink(sheath.type, 0, sheath.file, 1, 3);
        return;
    }
    SetBothSlots(this, 0, m_mainHandItem);
}

void CAvChar::SetCarried(u32 kind) {
    // A larger value would spill into the off-hand bits: 0x100 shifted by 16 is 0x01000000, which
    // OffHandKind reads as 1.
    if (kind > 0xFF) {
        LogMsg(LOG_ERROR, "AgentView: (AgentId=%u) carried object %u is not a carried kind", m_agent, kind);
        return;
    }
    ShowStatus((m_dataVisible.status & ~CARRIED_KIND_MASK) | (kind << 16));
}

void CAvChar::ClearCarried() {
    ShowStatus(m_dataVisible.status & ~AV_CHAR_CARRIED_MASK);
}

bool CAvChar::IsCarrying() const {
    return Carried(this) != 0;
}

// Players take the class flags of the item in the slot. Others take the file flags of their whole
// model, and the slot makes no difference. The result is never 0: flags 0x1 and 0x8 give 0x41,
// while no known flag, or a player without a composite, gives 8.
u32 CAvChar::GetSlotSoundFlags(u32 slot) {
    u32 f = 0;
    if (m_playerId)
        f = m_composite ? CompositeGetItemClassFlags(m_composite, slot) : 0;
    else if (m_model)
        f = ModelGetFileFlags(m_model);
    static constexpr u32 MAP[8][2] = {{0x1, 0x1},   {0x8, 0x40},  {0x10, 0x20},  {0x80, 0x80},
                                      {0x400, 0x4}, {0x800, 0x2}, {0x100, 0x100}, {0x2000, 0x10}};
    u32 result = 0;
    for (const auto& pair : MAP)
        if (f & pair[0])
            result |= pair[1];
    if (f & 0x4000)
        result |= 0x200;
    else if (!result)
        result = 8;
    return result;
}

// ---- Link objects ----------------------------------------------------------------------------------

LinkObject* CAvChar::AttachLink(u32 type, u32 key, u32 file, float scale, u32 flags) {
    // Returns null when the character is shown dead, there is no file or no body model, or the
    // file is not loaded yet and flag 0x2 is absent. Callers that use the result must allow for
    // that.
    if ((m_charFlags & AV_CHAR_FLAG_DEAD_SHOWN) || !file || !m_model)
        return nullptr;
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(file, path);
    if (!(flags & 0x2) && !ModelPreload(path))
        return nullptr;
    if (flags & 0x1) {
        // Reuse compares type and key only, not the file or scale. A link that is fading out does
        // not count, so a new one can appear beside it.
        for (LinkObject* link = m_linkObjects.Head(); link; link = m_linkObjects.Next(link))
            if (link->type == type && link->key == key && !link->pending)
                return link;
    }
    // The body's own link scale wins unless it is exactly 1: a body at 1.5 ignores the argument,
    // while a body at 1 uses it.
    float s = ModelGetLinkScale(m_model);
    if (s == 1.0f)
        s = scale;
    LinkObject* link = AvCharLinkObjectCreate();
    link->type = type;
    link->key  = key;
    m_linkObjects.LinkTail(link);
    const Vec3 origin{0, 0, 0};
    for (u32 i = 0; i < ModelCount(type); ++i) {
        HModel model = ModelCreate({path, &origin, MODEL_CREATE_NO_IMPOSTOR, nullptr});
        // Only scales between 0 and 10000 are applied. Zero, negative, NaN or huge values leave
        // the model at its natural size.
        if (s != 1.0f && s > 0 && s < 10000.0f)
            ModelSetScale(model, s);
        ModelSetRenderLayer(model, 2);
        ModelLink(m_model, AttachKeyOf(this, type, model, i), model, 2);
        // The handle stays open here because the link object now owns it. FreeLink closes it.
        link->models[i] = model;
    }
    return link;
}

void CAvChar::DetachLink(u32 type, u32 key) {
    for (LinkObject* link = m_linkObjects.Head(); link;) {
        // Detach may free the link at once, so its successor is read first.
        LinkObject* next = m_linkObjects.Next(link);
        if (link->type == type && link->key == key && !link->pending)
            Detach(this, link, false);
        link = next;
    }
}

void CAvChar::DetachLinksExcept(bool immediate, u32 keptType) {
    for (LinkObject* link = m_linkObjects.Head(); link;) {
        LinkObject* next = m_linkObjects.Next(link);
        if (link->type != keptType) {
            // An immediate call also ends links that are already fading. Otherwise those are left
            // to the trigger that Detach set for them.
            if (link->pending && immediate)
                FreeLink(this, link);
            else if (!link->pending)
                Detach(this, link, immediate);
        }
        link = next;
    }
}

void CAvChar::DetachPendingLink(u32 type, u32 key) {
    for (LinkObject* link = m_linkObjects.Head(); link;) {
        LinkObject* next = m_linkObjects.Next(link);
        // Only pending links match, so a link attached again with the same type and key during the
        // fade survives.
        if (link->type == type && link->key == key && link->pending)
            FreeLink(this, link);
        link = next;
    }
}

// ---- Ghosts ----------------------------------------------------------------------------------------

PendingGhost* CAvChar::NewPendingGhost(CAvChar* owner, u32 file, u32 sequenceId, float lifetime, u32 kind) {
    // The position is copied from the owner now, so a ghost that waits for its file uses the place
    // where it was requested. Without an owner the position is not set here.
    PendingGhost* pending = AvCharPendingGhostCreate();
    pending->owner      = owner;
    pending->lifetime   = lifetime;
    pending->fileId     = file;
    pending->kind       = kind;
    pending->sequenceId = sequenceId;
    if (owner) {
        pending->position[0] = owner->m_position.x;
        pending->position[1] = owner->m_position.y;
        pending->position[2] = owner->m_position.z;
    }
    return pending;
}

// Takes over the entry: it is freed at once when there is no file, freed after the ghost is
// created, or kept in the module's list until the file is loaded. Callers must set its fields
// beforehand and not touch it afterwards.
void CAvChar::QueueGhost(PendingGhost* pending) {
    if (!pending->fileId) {
        AvCharPendingGhostFree(pending);
        return;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(pending->fileId, path);
    if (!ModelPreload(path)) {
        pending->filename = nullptr;
        AvCharModule().pendingGhosts.LinkTail(pending);
        return;
    }
    pending->filename = path;
    CreateGhost(pending);
    // The name points into the local path buffer, so it is cleared before that buffer goes out of
    // scope.
    pending->filename = nullptr;
    AvCharPendingGhostFree(pending);
}

void CAvChar::QueueGhostFile(u32 fileId, u32 target) {
    if (!fileId)
        return;
    // Kind 0x1 asks CreateGhost to hang the model on the skeleton if it has an attach key. A model
    // without one still becomes a ghost.
    PendingGhost* pending = NewPendingGhost(this, fileId, 0, 0, 0x1);
    pending->modelFlags   = AvCharIsFocus(this) ? 8 : 0;
    pending->target       = target;
    QueueGhost(pending);
}

// Tries each waiting entry again and creates the ghosts whose files have arrived. The rest stay
// queued for a later call, so it has to be called repeatedly.
void AvCharLoadPendingGhosts() {
    auto& list = AvCharModule().pendingGhosts;
    for (PendingGhost* pending = list.Head(); pending;) {
        PendingGhost* next = list.Next(pending);
        // Holds because QueueGhost frees entries without a file instead of queueing them.
        ASSERT_MSG(pending->fileId, "curr->fileId");
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(pending->fileId, path);
        if (ModelPreload(path)) {
            list.Unlink(pending);
            pending->filename = path;
            CreateGhost(pending);
            pending->filename = nullptr;
            AvCharPendingGhostFree(pending);
        }
        pending = next;
    }
}

// Entries keep a plain pointer to their owner, so this must run before the owner is destroyed, or
// CreateGhost would use a dead character. A target of 0 matches by owner only.
void AvCharDestroyPendingGhosts(const CAvChar* owner, u32 target) {
    auto& list = AvCharModule().pendingGhosts;
    for (PendingGhost* pending = list.Head(); pending;) {
        PendingGhost* next = list.Next(pending);
        if (pending->owner == owner || (target && pending->target == target)) {
            AvCharPendingGhostFree(pending);
        }
        pending = next;
    }
}

void AvCharEndWaterEffect(CAvChar* view) {
    auto& list = AvCharModule().pendingGhosts;
    // Queued water effects go first, otherwise one could still appear when its file finishes
    // loading.
    for (PendingGhost* pending = list.Head(); pending;) {
        PendingGhost* next = list.Next(pending);
        if (pending->owner == view && (pending->ghostFlags & GHOST_FLAG_WATER_EFFECT))
            AvCharPendingGhostFree(pending);
        pending = next;
    }
    // Ends when GhostFindWaterEffect returns null, so it relies on GhostDestroyAfter taking each
    // ghost out of that search.
    while (Ghost* wake = view->m_agent ? GhostFindWaterEffect(view->m_agent) : nullptr)
        GhostDestroyAfter(wake, 0);
}

void AvCharRemoveDancer(u32 agentId) {
    auto& dancers = AvCharModule().dancers;
    for (u32 i = 0; i < dancers.Count(); ++i) {
        if (dancers[i].agentId != agentId)
            continue;
        // The ghost may have ended by itself, so it is destroyed only if it is still live. The
        // entry is deleted either way.
        if (Ghost* ghost = (Ghost*)dancers[i].ghost; ghost && GhostIsLive(ghost))
            GhostDestroy(ghost);
        dancers.DeleteOrdered(i);
        return;
    }
}

// ---- Voice, lip sync and the sounds that follow the character -----------------------------------------

HSound CAvChar::PlayVoice(const char16_t* file, u32 flags) {
    // A voice that is still playing is not interrupted: the new file is ignored and the running
    // sound is returned. The handle belongs to the character, which closes it here or in
    // UpdateSounds.
    if (m_voiceSound) {
        if (SndIsAlive(m_voiceSound))
            return m_voiceSound;
        HandleClose(m_voiceSound);
        m_voiceSound = nullptr;
    }
    flags &= ~0x40u;
    if (m_playerId)
        flags |= 0x2000;
    const f32 position[3] = {m_position.x, m_position.y, m_position.z};
    m_voiceSound          = SndPlay3d(file, flags, position, 0);
    // Flag 0x10000 marks speech that moves the mouth.
    if (m_voiceSound && (flags & 0x10000))
        SetLipSyncSound(m_voiceSound);
    return m_voiceSound;
}

void CAvChar::SetLipSyncSound(HSound sound) {
    // The old lip sync is released first, so the handle is not leaked. Passing a null sound
    // therefore just stops lip sync.
    StopLipSync();
    ASSERT_MSG(!m_lipSyncSound, "!m_lipSyncSound");
    if (!sound)
        return;
    // A duplicate is needed because the voice handle is closed on its own by PlayVoice or
    // UpdateSounds.
    m_lipSyncSound = (HSound)HandleDuplicate(sound);
    PlayOverlay(AV_CHAR_TALK_DEFORMER, true);
    SetOverlayWeight(AV_CHAR_TALK_DEFORMER, 1.0f);
}

void CAvChar::StopLipSync() {
    if (!m_lipSyncSound)
        return;
    // This stops the sound itself and not just the mouth. If it is the current voice, m_voiceSound
    // keeps its own handle until UpdateSounds or PlayVoice finds the sound dead.
    if (SndIsAlive(m_lipSyncSound))
        SndStop(m_lipSyncSound, 0);
    HandleClose(m_lipSyncSound);
    m_lipSyncSound = nullptr;
    StopOverlay(AV_CHAR_TALK_DEFORMER);
}

// Moves the live sounds to the character's position and closes the handles of those that have
// ended. Without regular calls, sounds would stay where they started and finished ones would pile
// up.
void CAvChar::UpdateSounds() {
    const f32 position[3] = {m_position.x, m_position.y, m_position.z};
    for (AvCharSoundNode* node = m_sounds.Head(); node;) {
        AvCharSoundNode* next = m_sounds.Next(node);
        if (SndIsAlive(node->sound)) {
            SndSetPosition(node->sound, position);
        } else {
            m_sounds.Unlink(node);
            HandleClose(node->sound);
            delete node;
        }
        node = next;
    }
    if (m_voiceSound) {
        if (SndIsAlive(m_voiceSound)) {
            SndSetPosition(m_voiceSound, position);
        } else {
            HandleClose(m_voiceSound);
            m_voiceSound = nullptr;
        }
    }
}

// ---- Guild emblem, team colours, glow, focus and markers ----------------------------------------------

void CAvChar::SetGuild(u16 guild) {
    // Compared before the write below. Without m_data nothing counts as changed, so only the
    // visible copy is updated and the emblem is not refreshed.
    const bool changed = m_data && m_data->guild != guild;
    if (m_data)
        m_data->guild = guild;
    m_dataVisible.guild = guild;
    if (changed)
        RefreshEmblem();
}

// Refreshes even when the guild is unchanged, for cases where the emblem itself must be rebuilt.
void CAvChar::SetGuildNow(u16 guild) {
    if (m_data)
        m_data->guild = guild;
    m_dataVisible.guild = guild;
    RefreshEmblem();
}

void CAvChar::SetTeamColor(u8 colour) {
    const bool changed = m_data && m_data->teamColor != colour;
    if (m_data)
        m_data->teamColor = colour;
    m_dataVisible.teamColor = colour;
    if (changed) {
        AvSelectRefreshAgent(m_agent);
        RefreshEmblem();
    }
}

void CAvChar::ShowEmblem(bool on) {
    const u32 before = m_charFlags;
    if (on)
        m_charFlags &= ~AV_CHAR_FLAG_EMBLEM_HIDDEN;
    else
        m_charFlags |= AV_CHAR_FLAG_EMBLEM_HIDDEN;
    if (before != m_charFlags)
        RefreshEmblem();
}

void CAvChar::RefreshEmblem() {
    // Nothing is applied to a character that is not drawn, so the stored guild and colour wait for
    // a later refresh.
    if (!(m_flags & AV_AGENT_FLAG_DRAWN))
        return;
    const bool teamMap = AvMapGetRow() && (AvMapGetFlags() & AV_CHAR_MAP_FLAG_TEAMS);
    u32        c       = m_data ? m_data->teamColor : 0;
    // On a team map a team colour shows even if the emblem is hidden. Elsewhere the hidden flag
    // decides.
    const bool show    = (teamMap && c) || !(m_charFlags & AV_CHAR_FLAG_EMBLEM_HIDDEN);
    if (!show)
        c = 0;
    if (m_playerId) {
        if (m_composite) {
            // Cleared first, so a hidden emblem or a character with neither tabard nor team colour
            // ends up plain.
            CompositeClearEmblem(m_composite);
            if (show) {
                const u32          guild  = m_data ? m_data->guild : 0;
                const GuildTabard* tabard = guild ? GuildCliGetGuildTabard(guild) : nullptr;
                if (tabard)
                    CompositeSetTabard(m_composite, tabard, teamMap ? c : 0);
                else if (c && teamMap)
                    CompositeSetTeamColor(m_composite, c);
            }
        }
    } else if (c && teamMap && m_model) {
        // The flag remembers that the effect is already on the model, so repeated refreshes only
        // update its colour.
        if (!(m_charFlags & AV_CHAR_FLAG_GLOW_EFFECT)) {
            m_charFlags |= AV_CHAR_FLAG_GLOW_EFFECT;
            ModelAddEffect(m_model, GLOW_EFFECT);
        }
        u32 argb = 0;
        ConstColorGetGuildColor(&argb, c);
        // Here red is in bits 16 to 23 and alpha is in the top byte: 0xFF804000 gives red 0.50,
        // green 0.25, blue 0 and alpha 1.
        const float colour[4] = {(float)((argb >> 16) & 0xFF) / 255.0f, (float)((argb >> 8) & 0xFF) / 255.0f,
                                 (float)(argb & 0xFF) / 255.0f, (float)(argb >> 24) / 255.0f};
        ModelSetVector(m_model, 0, colour);
    } else if ((m_charFlags & AV_CHAR_FLAG_GLOW_EFFECT) && !(m_charFlags & AV_CHAR_FLAG_GLOW)) {
        // The team colour no longer applies, so the effect goes, but only if SetGlow has not
        // claimed it through AV_CHAR_FLAG_GLOW.
        if (m_model)
            ModelRemoveEffect(m_model, GLOW_EFFECT);
        m_charFlags &= ~AV_CHAR_FLAG_GLOW_EFFECT;
    }
    if (IsNameShown())
        NotifyFlagChange(m_flags, m_flags, true);
}

void CAvChar::SetGlow(u32 glowId) {
    if (glowId >= GLOWS) {
        LogMsg(LOG_ERROR, "AgentView: glow %u of agent %u refused", glowId, m_agent);
        return;
    }
    // Both flags are set: one records the effect on the model, the other keeps RefreshEmblem from
    // removing it.
    m_charFlags |= AV_CHAR_FLAG_GLOW | AV_CHAR_FLAG_GLOW_EFFECT;
    const u32   word      = ConstGlowGet(glowId)->color;
    // The byte order differs from the guild colour: red is the lowest byte and alpha is fixed at
    // 1. The word 0x000080FF gives red 1, green 0.50 and blue 0.
    const float colour[4] = {(float)(word & 0xFF) / 255.0f, (float)((word >> 8) & 0xFF) / 255.0f,
                             (float)((word >> 16) & 0xFF) / 255.0f, 1.0f};
    if (m_model) {
        ModelAddEffect(m_model, GLOW_EFFECT);
        ModelSetVector(m_model, 0, colour);
    }
}

void CAvChar::SetFocus(bool on) {
    if (on)
        m_charFlags |= AV_CHAR_FLAG_FOCUS;
    else
        m_charFlags &= ~AV_CHAR_FLAG_FOCUS;
}

void CAvChar::ShowMarker(u32 marker) {
    if (marker >= CONST_NPC_BANG_ROWS) {
        LogMsg(LOG_ERROR, "AgentView: marker %u of agent %u refused", marker, m_agent);
        return;
    }
    const ConstNpcBang* row   = ConstNpcBangGet(marker);
    const u32           flags = ClassFlags();
    // Class flag 0x40 is tested before 0x80, so a character with both gets the first file. With
    // neither, the row's general model is used.
    const u32 file = (flags & 0x40) ? row->fileIds[0] : (flags & 0x80) ? row->fileIds[1] : row->modelFileId;
    for (LinkObject* link = m_linkObjects.Head(); link;) {
        LinkObject* next = m_linkObjects.Next(link);
        // Only other markers are detached. The same marker stays in place and AttachLink returns
        // it, so showing it twice does not restart it.
        if (link->type == 3 && link->key != marker && !link->pending)
            Detach(this, link, false);
        link = next;
    }
    if (file)
        AttachLink(3, marker, file, 1, 3);
    m_charFlags |= AV_CHAR_FLAG_MARKER;
    ManagerRefilterAgent(this);
}

void CAvChar::HideMarker() {
    // DetachLink would need the marker's number, which is not stored on the character, so the
    // links are searched by type 3 alone.
    for (LinkObject* link = m_linkObjects.Head(); link;) {
        LinkObject* next = m_linkObjects.Next(link);
        if (link->type == 3 && !link->pending)
            Detach(this, link, false);
        link = next;
    }
    m_charFlags &= ~AV_CHAR_FLAG_MARKER;
    ManagerRefilterAgent(this);
}

// ---- Weapon trails, projectiles and preloads -------------------------------------------------------------

void CAvChar::DrawWeaponTrail(u32 trailClass, float seconds) {
    if (!(seconds > 0) || !(m_flags & AV_AGENT_FLAG_DRAWN))
        return;
    // With no composite or an empty main hand, the trail is drawn from the body model instead.
    HModel hand = m_composite && m_mainHandItem ? CompositeGetLinkModel(m_composite, 0, false) : nullptr;
    HModel model = hand ? hand : m_model;
    if (!model)
        return;
    // The streak takes a handle of its own: the composite's link models are given back.
    AvStreakCreate(trailClass, model, seconds, AV_STREAK_FLAG_LIST_ONLY, false);
    // Closes hand and not model, because model may be m_model, which the character keeps.
    HandleCloseSafe(hand);
    // Type 32 has a second link model, which gets a trail of its own.
    if (m_mainHandType == 32 && m_composite)
        if (HModel second = CompositeGetLinkModel(m_composite, 0, true)) {
            AvStreakCreate(trailClass, second, seconds, AV_STREAK_FLAG_LIST_ONLY, false);
            HandleClose(second);
        }
}

void CAvChar::LaunchProjectile(IAgentView::ActionChar* action) {
    // payload: 0 impact key, 1 flight time (f32 bits), 2 effect, 3 x (f32), 4 y (f32), 5 plane.
    Vec3 from{0, 0, 0};
    const CAvCharAnim* set = AnimSet();
    GetActionPoint(set && set->HasActionPoint(KEY_LAUNCH) ? KEY_LAUNCH : KEY_HAND, &from);
    const AgentPoint fromPoint = AgentPointMake(from.x, from.y, m_plane);
    const float      ground    = AvMap().getAltitude(&fromPoint, 5);
    // Height grows downwards, so a greater z lies below the ground. With ground at 100, a start at
    // 105 is moved to 99, just above it.
    if (from.z > ground)
        from.z = ground - 1;
    // Removes the link of type 0, which hangs on the hand, as the projectile leaves.
    DetachLink(0, 0);

    float flight = 0;
    // The payload holds the bits of a float in an integer word, so they are copied and not
    // converted. A negative, infinite or NaN time becomes 0, which keeps the trigger below valid.
    std::memcpy(&flight, &action->payload[1], sizeof(flight));
    if (!std::isfinite(flight) || flight < 0)
        flight = 0;
    char16_t        path[FILE_ID_PATH_CHARS];
    const char16_t* file   = nullptr;
    const u32       effect = action->payload[2];
    // Here the projectile's model comes from the held item itself. If that item has no file, the
    // effect's own file is not tried and no projectile is drawn.
    if (m_mainHandType == 36 && effect == EFFECT_OWN_ARROW && m_mainHandItem && ItemCliValidate(m_mainHandItem)) {
        const u32 fileId = ItemCliGetData(m_mainHandItem).fileId;
        if (fileId) {
            MakeArchiveFilePath(fileId, path);
            file = path;
        }
    } else if (const u32 fileId = EffectFile(effect)) {
        MakeArchiveFilePath(fileId, path);
        file = path;
    }
    float x = 0, y = 0;
    std::memcpy(&x, &action->payload[3], sizeof(x));
    std::memcpy(&y, &action->payload[4], sizeof(y));
    const AgentPoint toPoint = AgentPointMake(x, y, action->payload[5]);
    // Subtracting raises the end point, so the projectile aims 24 units above the ground at the
    // target.
    const Vec3       to{x, y, AvMap().getAltitude(&toPoint, 5) - 24.0f};
    if (file) {
        const f32 a[3] = {from.x, from.y, from.z}, b[3] = {to.x, to.y, to.z};
        if (CAvProjectile* projectile = AvProjCreate(file, a, b, flight, 0); projectile && m_projectileTrail)
            AvProjSetStreakClass(projectile, m_projectileTrail);
    }
    // Letter set 4 comes from main type 5. Flights of 0.25 seconds or less get no incoming sound.
    if (m_letterSet == 4 && flight > 0.25f)
        AvSoundPlayIncoming(flight, &from, &to, AvCharIsFocus(this));
    // Added whether or not a projectile was drawn, so the impact still happens when the model is
    // missing. The first payload word is its key.
    AddTrigger(flight, TRIGGER_TYPE_GADGET_IMPACT, action->payload[0], 0);
}

void AvCharPreloadSkill(u32 skillId) {
    if (skillId >= CONST_SKILLS) {
        LogMsg(LOG_ERROR, "AgentView: skill %u refused", skillId);
        return;
    }
    // The skill rows name their effects: the activation's and up to five more.
    const SkillData* skill = ConstSkillGetData(skillId);
    char16_t         path[FILE_ID_PATH_CHARS];
    // The result of ModelPreload is ignored because this only requests the files early. Effects
    // without a model are skipped, and the path buffer is reused from call to call.
    auto             preload = [&](u32 effect) {
        if (effect == CONST_SKILL_NO_EFFECT)
            return;
        if (const u32 file = EffectFile(effect)) {
            MakeArchiveFilePath(file, path);
            ModelPreload(path);
        }
    };
    preload(skill->activationEffect);
    for (u32 effect : skill->effects)
        preload(effect);
}
