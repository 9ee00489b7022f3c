// The gadget view and the module's drop table.
#include "AgentView/AvGadget.h"

#include "AgentView/AvChar.h"
#include "AgentView/AvItem.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMap.h"
#include "AgentView/AvProj.h"
#include "AgentView/AvUtil.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Composite/Composite.h"
#include "Const/ConstEmblem.h"
#include "Const/ConstTables.h"
#include "Const/Programmer/ConstColor.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Gadget/Cli/GadgetCli.h"
#include "Mission/Cli/MissionCli.h"

#include <cmath>
#include <cstring>

using namespace IAgentView;

namespace {

// Builds and drives the view of a gadget agent and keeps the table of items waiting in gadgets.
// Activate, Idle and Launch play sequences, and the first and last also link triggers whose delays
// come from sequence events. When a trigger fires, OnTrigger releases waiting items, starts a
// projectile or passes an impact on to the sink. QueueProjectile and QueueImpact hang their
// actions on the first trigger of the matching type, so that trigger has to be in the list
// beforehand for the action to follow its timing. The drop table is shared by all views and keyed
// by agent ids, so a pair can be added before its gadget has a view.
struct DropPair {
    u32 item;
    u32 gadget;
};

TArray<DropPair> s_drops{16};

// The gadget lets every item it holds back go: a view falls, one not made yet shows when made.
void ReleaseDrops(u32 gadget) {
    // A removed pair is overwritten by the last one, so i stays put to test the pair moved in.
    // With (5,g), (7,h), (9,g) and gadget g, slot 0 matches twice and the table ends as (7,h). The
    // order of pairs therefore means nothing.
    for (u32 i = 0; i < s_drops.Count();) {
        if (s_drops[i].gadget != gadget) {
            ++i;
            continue;
        }
        // The id is copied out first because the next line overwrites the slot. The release comes
        // after the removal, so the table is consistent during the call.
        const u32 item = s_drops[i].item;
        s_drops[i]     = s_drops[s_drops.Count() - 1];
        s_drops.SetCount(s_drops.Count() - 1);
        AvItemRelease(item);
    }
}

constexpr u32 KIND_FLAG_SELECTABLE = 0x6;  // either bit makes the gadget selectable

// The play flags of the activation and idle sequences: 4 unless the state's bit 3, 3 unless the
// given bit.
u32 PlayFlags(u32 flags, u32 loopBit) {
    // With flags 0 the result is 7, with 0x8 it is 3, with the loop bit alone 4, and with both 0.
    // Activate passes 0x2 as the loop bit and Idle passes 0x4.
    return ((flags & 0x8) ? 0u : 4u) | ((flags & loopBit) ? 0u : 3u);
}

// The model's blit texture of a slot while it lives (a reference of its own), null when the
// model has none there.
struct BlitTexture {
    BlitTexture(HModel model, u32 slot) {
        if (model)
            ModelGetBlitTexture(model, slot, &texture, nullptr);
    }
    ~BlitTexture() {
        if (texture)
            HandleClose(texture);
    }
    // Not copyable, because two copies would close the same handle twice.
    BlitTexture(const BlitTexture&) = delete;
    BlitTexture& operator=(const BlitTexture&) = delete;
    HGrTexture texture = nullptr;
};

}  // namespace

// ---- Construction and the virtual operations --------------------------------------------------------

CAvGadget::CAvGadget(u32 agentId, u32 kindId) : CAvAgent(agentId, AV_TYPE_GADGET), m_kindId(kindId) {
    // The kind must be defined, since the result is used without a null test; AvCreateGadget turns
    // away ids at or past the kind count before it constructs a view.
    const GadgetCliKind* kind = GadgetCliGetKind(kindId);
    m_kindFlags = kind->flags;
    m_flags &= ~(AV_GADGET_FLAG_BUSY | 0x10000u);
    if (kind->modelFileId && kind->modelFileId <= FILE_ID_MAX) {
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(kind->modelFileId, path);
        if (HModel model = ModelCreate(ModelDesc{path, &m_position, MODEL_CREATE_NO_IMPOSTOR, nullptr})) {
            // The creation handle is closed right after this, so from here the view depends on
            // what SetModel holds. The later steps test m_model because creation may have yielded
            // nothing.
            SetModel(model);
            HandleClose(model);
        }
    } else {
        LogMsg(LOG_ERROR, "AgentView: gadget %u of kind %u has no model file (id %u)", agentId, kindId,
               kind->modelFileId);
    }
    if (m_model)
        ModelSetRenderLayer(m_model, 3);
    // The scale is a percentage: 150 becomes 1.5, and 100 needs no call.
    if (kind->scale != 100)
        SetScale((float)kind->scale * 0.01f, true);
    if (m_model)
        ModelPlaySequenceByKey(m_model, AV_GADGET_SEQ_IDLE, 7);
}

CAvGadget::~CAvGadget() {
    // Pending triggers and actions are taken off the lists here, neither fired nor freed. Work
    // that must still happen has to go through FlushPending before the view is deleted.
    while (CTrigger* trigger = m_triggers.Head())
        trigger->listLink.Unlink();
    m_actions.UnlinkAll();
    // A gadget without a view holds nothing back: a pair left behind hid its item for good and
    // released a later item under the same agent id at the activation of a later view.
    ReleaseDrops(m_agent);
}

int AvGadgetGetHighlight(bool targeted, AvHighlight* out) {
    *out = {targeted ? 0xFF00FF00u : 0x6000FF00u, 1};
    return 1;
}

int CAvGadget::GetHighlight(bool targeted, AvHighlight* out) {
    return AvGadgetGetHighlight(targeted, out);
}

// Either pointer may be null. For the secondary line only the text is cleared; its other fields
// keep what the caller had in them.
void CAvGadget::GetNameInfo(AvNameInfo* primary, AvNameInfo* secondary) {
    if (primary)
        *primary = {GadgetCliGetName(m_agent), 0, 0xFFFFFF00, 0xC0FFFF00, 0};
    if (secondary)
        secondary->text = nullptr;
}

bool CAvGadget::Render(bool culled, float elapsed, TArray<HGrModel>* drawList) {
    if (culled)
        return false;
    // The fade is updated ahead of the alpha test. Behind it, a view at alpha zero would return
    // each time before its fade could move on. A culled view returns earlier still, so its fade is
    // not updated here.
    UpdateFade();
    if (!m_modelAlpha || !m_model)
        return false;
    ModelRender(m_model, elapsed, drawList, 0);
    m_flags |= AV_AGENT_FLAG_DRAWN;
    return true;
}

u32 CAvGadget::TestFilter(u32 mask, float* penalty) {
    // The penalty is written even when the gadget is then rejected.
    if (penalty)
        *penalty = 0;
    return (mask & AV_TYPE_GADGET) && (m_kindFlags & KIND_FLAG_SELECTABLE) && !(m_flags & AV_GADGET_FLAG_UNSELECTABLE)
               ? 1
               : 0;
}

void CAvGadget::FlushPending() {
    // The triggers there when the flush began, in list order: fired or destroyed. Firing may
    // add triggers (an impact after a launch) and remove others.
    TArray<CTrigger*> pending{16};
    for (CTrigger* trigger = m_triggers.Head(); trigger; trigger = m_triggers.Next(trigger))
        pending.Add(trigger);
    for (CTrigger* trigger : pending) {
        bool still = false;
        // The pointer is looked up in the current list before it is used, since an earlier firing
        // may have destroyed that trigger. Only the address is compared until it is found.
        for (CTrigger* t = m_triggers.Head(); t && !still; t = m_triggers.Next(t))
            still = t == trigger;
        if (!still)
            continue;
        if (TriggerGetInfo(trigger->type).flushFire)
            TriggerFire(trigger);
        else
            TriggerDestroy(trigger);
    }
    // Actions go before the remaining triggers. This also frees actions hanging on triggers
    // outside m_triggers, as NewAction links each action into m_actions. The last loop then
    // destroys what firing added, such as the impact trigger of a projectile launched during this
    // flush, without firing it.
    while (ActionChar* action = m_actions.Head())
        FreeAction(action);
    while (CTrigger* trigger = m_triggers.Head())
        TriggerDestroy(trigger);
}

void CAvGadget::OnTrigger(CTrigger* trigger) {
    switch (trigger->type) {
        case TRIGGER_TYPE_GADGET_ANIMATION: {
            // The value is the sequence key Activate gave the trigger; a different key releases
            // nothing.
            if (trigger->value == AV_GADGET_SEQ_ACTIVATE)
                ReleaseDrops(m_agent);
            break;
        }
        case TRIGGER_TYPE_GADGET_IMPACT:
            // One action is handled per firing. The key is read before FreeAction gives the action
            // up, and a trigger with no action does nothing.
            if (ActionChar* action = trigger->actions.Head()) {
                AvCharReleaseSinkImpact(action->payload[0]);
                FreeAction(action);
            }
            break;
        case TRIGGER_TYPE_GADGET_LAUNCH:
            if (ActionChar* action = trigger->actions.Head())
                LaunchProjectile(action);
            break;
        default: break;
    }
}

// ---- Actions and triggers ---------------------------------------------------------------------------

ActionChar* CAvGadget::NewAction(u32 code) {
    // The action joins m_actions here and usually a trigger's list as well. The first link is what
    // lets FlushPending find it when no listed trigger carries it.
    ActionChar* action = ActionCharCreate();
    action->code       = code;
    action->agentId    = m_agent;
    action->time       = (float)TriggerGetClock();
    m_actions.LinkTail(action);
    return action;
}

void CAvGadget::FreeAction(ActionChar* action) {
    ActionCharFree(action);  // leaves every list it is in
}

CTrigger* CAvGadget::FirstTrigger(u32 type) {
    for (CTrigger* trigger = m_triggers.Head(); trigger; trigger = m_triggers.Next(trigger))
        if (trigger->type == type)
            return trigger;
    return nullptr;
}

void CAvGadget::LaunchProjectile(ActionChar* action) {
    float flight = 0, x = 0, y = 0;
    // The payload holds u32 words, so floats travel as bit patterns and are copied back rather
    // than converted: 1.5 is stored as 0x3FC00000. Word 0 is the key, then come flight time,
    // effect, x, y and plane.
    std::memcpy(&flight, &action->payload[1], sizeof(flight));
    std::memcpy(&x, &action->payload[3], sizeof(x));
    std::memcpy(&y, &action->payload[4], sizeof(y));
    const u32 effect = action->payload[2];
    // An effect outside the table gives file id 0, which skips the visible projectile but not the
    // impact trigger below, so the timing of the impact holds without a model.
    const u32 fileId = effect < CONST_EFFECT_ROWS ? ConstEffectGet(effect)->fileId : 0;
    if (fileId && fileId <= FILE_ID_MAX) {
        Vec3 from{0, 0, 0};
        GetActionPoint(AV_GADGET_POINT_LAUNCH, &from);
        const AgentPoint toPoint = AgentPointMake(x, y, action->payload[5]);
        const f32        start[3] = {from.x, from.y, from.z};
        const f32        end[3]   = {x, y, AvMap().getAltitude(&toPoint, 5.0f)};
        char16_t         path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(fileId, path);
        AvProjCreate(path, start, end, flight, 0);
    }
    // The impact is due one flight time from now. The trigger starts without an action;
    // QueueImpact attaches one when it finds this trigger in the list.
    CTrigger* impact = TriggerCreate(TRIGGER_TYPE_GADGET_IMPACT, flight, 0, nullptr, m_agent);
    m_triggers.LinkTail(impact);
    FreeAction(action);
}

// ---- Operations ------------------------------------------------------------------------------------

void CAvGadget::Activate(u32 flags) {
    float delay = 0;
    if (m_model) {
        const i32 index = AvSeqFind(m_model, AV_GADGET_SEQ_ACTIVATE, 0);
        if (index >= 0) {
            ModelPlaySequence(m_model, (u32)index, PlayFlags(flags, 0x2));
            delay = AvSeqGetEventTime(m_model, index, TriggerGetInfo(TRIGGER_TYPE_GADGET_ANIMATION).event);
            // An infinite time means the sequence has no such event. The delay then falls to 0, as
            // it does without a model or sequence, so waiting items are still released.
            if (std::isinf(delay))
                delay = 0;
        }
    }
    CTrigger* trigger = TriggerCreate(TRIGGER_TYPE_GADGET_ANIMATION, delay, AV_GADGET_SEQ_ACTIVATE, nullptr, m_agent);
    m_triggers.LinkTail(trigger);
    // The flag stays up until Idle clears it; the trigger firing does not.
    m_flags |= AV_GADGET_FLAG_BUSY;
}

void CAvGadget::Idle(u32 flags) {
    if (m_model) {
        i32 index = AvSeqFind(m_model, AV_GADGET_SEQ_IDLE, 0);
        // A model without the idle sequence falls back to key 0, and if that is missing too it
        // keeps what it was playing. The busy flag is cleared in every case.
        if (index < 0)
            index = AvSeqFind(m_model, 0, 0);
        if (index >= 0)
            ModelPlaySequence(m_model, (u32)index, PlayFlags(flags, 0x4));
    }
    m_flags &= ~AV_GADGET_FLAG_BUSY;
}

void CAvGadget::Launch() {
    i32 index = m_model ? AvSeqFind(m_model, AV_GADGET_SEQ_LAUNCH, 0) : -1;
    if (index < 0) {
        LogMsg(LOG_ERROR, "Gadget lacks launch animation");
        index = 0;
    }
    // Infinity stands for a missing event, so a gadget without a model takes the same path as a
    // sequence without one: delay 0, and the launch trigger is still made.
    float delay = INFINITY;
    if (m_model) {
        ModelPlaySequence(m_model, (u32)index, 4);
        delay = AvSeqGetEventTime(m_model, index, 1);
    }
    if (std::isinf(delay)) {
        LogMsg(LOG_ERROR, "Gadget launch animation lacks execute trigger");
        delay = 0;
    }
    // The trigger is linked so that a following QueueProjectile finds it and its projectile leaves
    // at the launch event. Called the other way round, the projectile gets a zero-delay trigger of
    // its own.
    m_triggers.LinkTail(TriggerCreate(TRIGGER_TYPE_GADGET_LAUNCH, delay, 0, nullptr, m_agent));
}

void CAvGadget::QueueProjectile(const AgentPoint& target, float flightTime, u32 effectId, u32 key) {
    u32 payload[6];
    // A projectile that cannot be packed is dropped before any action or trigger exists.
    if (!AvCharPackProjectile(m_agent, key, flightTime, effectId, target, payload))
        return;
    ActionChar* action = NewAction(AV_GADGET_ACTION_PROJECTILE);
    std::memcpy(action->payload, payload, sizeof payload);
    CTrigger* trigger  = FirstTrigger(TRIGGER_TYPE_GADGET_LAUNCH);
    if (!trigger)  // left out of the gadget's list, as the game has it
        trigger = TriggerCreate(TRIGGER_TYPE_GADGET_LAUNCH, 0, 0, nullptr, m_agent);
    trigger->actions.LinkTail(action);
}

void CAvGadget::QueueImpact(u32 key, u32 value) {
    ActionChar* action = NewAction(AV_GADGET_ACTION_IMPACT);
    action->payload[0] = key;
    CTrigger* trigger  = FirstTrigger(TRIGGER_TYPE_GADGET_IMPACT);
    if (!trigger)  // left out of the gadget's list, as the game has it
        trigger = TriggerCreate(TRIGGER_TYPE_GADGET_IMPACT, 0, 0, nullptr, m_agent);
    trigger->actions.LinkTail(action);
    // The sink's wait is queued under the same key that OnTrigger later hands to
    // AvCharReleaseSinkImpact, which is how the two are matched.
    AvCharQueueSinkAwaitImpact(key, value);
}

void CAvGadget::SetUnselectable(bool on) {
    if (on) {
        // TestFilter refuses the gadget from here on, but a selection already made would remain,
        // so both target marks are cleared. Switching back does not restore them.
        m_flags |= AV_GADGET_FLAG_UNSELECTABLE;
        SetTargeted(false);
        SetSecondaryTarget(false);
    } else {
        m_flags &= ~AV_GADGET_FLAG_UNSELECTABLE;
    }
}

void CAvGadget::SetColor(u32 colorId) {
    u32 slot = 2;
    // Slot 2 is preferred and slot 1 is the fallback. The temporary closes its handle at the end
    // of the condition, before the texture is updated. A null model fails both tests and returns
    // here.
    if (!BlitTexture(m_model, 2).texture) {
        slot = 1;
        if (!BlitTexture(m_model, 1).texture)
            return;
    }
    ModelUpdateBlitTexture(m_model, slot);
    // Colour 0 ends with the updated texture and no tint.
    if (!colorId)
        return;
    const BlitTexture       blit(m_model, slot);
    const ConstColorAdjust* info = ConstColorGetGuildColorInfo(colorId);
    if (blit.texture)
        GrTextureAdjust(blit.texture, info->brightness, info->contrast, info->hue, info->saturation, info->value);
}

void CAvGadget::ApplyTeamColor(u32 teamToken) {
    // The gadget client passes only tokens of team entries; another paints nothing.
    const u32 party = GadgetCliGetTeamParty(teamToken);
    if (!party) {
        LogMsg(LOG_ERROR, "AgentView: gadget %u given team token 0x%x, which names no team entry", m_agent, teamToken);
        return;
    }
    const u32 team = MissionCliGetPartyTeam(party);
    // The emblem needs both slot 2 and a tabard. Lacking either, the code goes on to SetColor,
    // which takes the team number as a colour id.
    if (BlitTexture(m_model, 2).texture) {
        ModelUpdateBlitTexture(m_model, 2);
        if (const u8* bytes = MissionCliGetPartyTabard(party)) {
            GuildTabard tabard;
            // The bytes are copied into a real GuildTabard instead of being cast, which avoids
            // alignment and aliasing trouble.
            std::memcpy(&tabard, bytes, sizeof(tabard));
            const BlitTexture blit(m_model, 2);
            if (blit.texture)
                CompositeDrawTeamEmblem(blit.texture, 0, &tabard, team);
            return;
        }
    }
    SetColor(team);
}

// ---- The drop table ---------------------------------------------------------------------------------

void AvGadgetAddDrop(u32 itemAgentId, u32 gadgetAgentId) {
    // An item has one dropper: a repeated report names it again instead of adding a pair.
    for (DropPair& pair : s_drops)
        if (pair.item == itemAgentId) {
            // The item now waits for the new gadget alone; activating the former one no longer
            // releases it.
            pair.gadget = gadgetAgentId;
            return;
        }
    s_drops.Add(DropPair{itemAgentId, gadgetAgentId});
}

void AvGadgetShutdown() {
    // Pairs are discarded without releasing their items.
    s_drops.Free();
}

u32 AvGadgetGetDropCountForTest() {
    return s_drops.Count();
}
