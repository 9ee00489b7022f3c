// The server's value messages dispatched to the agent value records, the character base records and
// the agent view; agent values; equipment display with bundles and costume auras.
#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliPresent.h"
#include "Char/Cli/ChCliProcs.h"
#include "Const/ConstTables.h"
#include "Const/Programmer/ConstCostume.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"

#include <algorithm>
#include <bit>
#include <initializer_list>

namespace {

constexpr u32 KIND_LAST_VIEWED = 66;
// Record slot -> view slot.
constexpr u32 VIEW_SLOT[CHAR_EQUIP_SLOTS] = {0, 1, 2, 5, 3, 6, 4, 7, 8};
// The inverse of VIEW_SLOT: record slot 3 is shown in view slot 5, and RECORD_SLOT[5] is 3. Change
// one table and the other must follow.
constexpr u32 RECORD_SLOT[CHAR_EQUIP_SLOTS] = {0, 1, 2, 4, 6, 3, 5, 7, 8};
constexpr u32 VIEW_SLOT_BODY = 7, VIEW_SLOT_HAT = 8;

// View words are u32, so a float travels as its bit pattern, not as a rounded number: F(1.0f) is
// 0x3F800000.
u32 F(float x) {
    return std::bit_cast<u32>(x);
}

// Words past the count stay 0. The call record is a local, so the view has to use it before
// charOnValue returns.
void View(u32 op, u32 agent, std::initializer_list<u32> words, const char16_t* text = nullptr) {
    ASSERT(words.size() <= sizeof(CharCliViewCall::words) / sizeof(u32));
    CharCliViewCall call{op, agent, (u32)words.size(), {}, text};
    u32 i = 0;
    for (u32 w : words)
        call.words[i++] = w;
    ChCliAv().charOnValue(&call);
}

// The kind itself takes words[0] and counts as a word: Kind(41, agent, {1, v}) sends count 3 with
// 41, 1, v.
void Kind(u32 kind, u32 agent, std::initializer_list<u32> args) {
    CharCliViewCall call{CHAR_VIEW_KIND, agent, (u32)args.size() + 1, {kind}, nullptr};
    u32 i = 1;
    for (u32 w : args)
        call.words[i++] = w;
    ChCliAv().charOnValue(&call);
}

ChCliDispatchState& State() {
    return ChCliGetContext()->dispatch;
}

void ClearPending(ChCliDispatchState& s) {
    std::memset(s.pending, 0, sizeof(s.pending));
}

// The aura of a costume item in a view slot, CHAR_AURA_NONE when it has none.
u32 CostumeAura(u32 item, u32 viewSlot) {
    u32 look[3];
    ChCliItem().getItemLook(item, look);
    const u32 set = viewSlot == VIEW_SLOT_BODY ? ConstCostumeBodyFind(look[0], 0) : ConstCostumeHatFind(look[0], 0);
    if (!set)
        return CHAR_AURA_NONE;
    return viewSlot == VIEW_SLOT_BODY ? ConstCostumeBodyGet(set) : ConstCostumeHatGet(set);
}

void SetSlot(u32 agent, CChCliBase* base, u32 slot, u32 item, bool auras) {
    // Read before SetEquipment overwrites them; the bundle notices and the aura switch below both
    // depend on the item that was worn.
    const u32 old = base->m_equip[slot], oldSlot0 = base->m_equip[0];
    base->SetEquipment(slot, item);
    // Bundles are watched in slot 0 alone, and repeating the same item sends no notice. Replacing
    // one bundle with another sends the taken notice without a dropped one.
    if (!slot && item != oldSlot0) {
        if (item && ChCliItem().getItemType(item) == CHAR_ITEM_KIND_BUNDLE) {
            const u32 payload[2] = {agent, item};
            ChCliBroadcast(UI_MSG_CHAR_BUNDLE_TAKEN, payload);
        } else if (oldSlot0 && ChCliItem().getItemType(oldSlot0) == CHAR_ITEM_KIND_BUNDLE) {
            const u32 payload[1] = {agent};
            ChCliBroadcast(UI_MSG_CHAR_BUNDLE_DROPPED, payload);
        }
    }
    const u32 viewSlot = VIEW_SLOT[slot];
    if (auras && (viewSlot == VIEW_SLOT_BODY || viewSlot == VIEW_SLOT_HAT)) {
        // The old aura goes off before the new one goes on: if both items share an aura, the other
        // order would leave it off.
        if (old) {
            const u32 aura = CostumeAura(old, viewSlot);
            if (aura != CHAR_AURA_NONE)
                View(CHAR_VIEW_AURA, agent, {aura, 0});
        }
        if (item) {
            const u32 aura = CostumeAura(item, viewSlot);
            if (aura < CHAR_AURA_NONE) {
                const ConstAura* row = ConstAuraGet(aura);
                if (row && row->fileId) {
                    char16_t path[FILE_ID_PATH_CHARS];
                    MakeArchiveFilePath(row->fileId, path);
                    ModelPreload(path);
                }
                View(CHAR_VIEW_AURA, agent, {aura, 1});
            }
        }
    }
    // The base record was written by record slot, but the view is told the view slot. This is sent
    // for item 0 too.
    View(CHAR_VIEW_EQUIP, agent, {viewSlot, item});
}

// The place + 1 of the agent's entry in the agent values list, 0 when it has none: the list is
// indexed by agent id, so that no message walks it.
u32 AgentValueSlot(const ChCliDispatchState& state, u32 agent) {
    return agent < state.agentValueSlots.Count() ? state.agentValueSlots[agent] : 0;
}

CChCliBase* EquipBase(u32 agent, u32 msgId) {
    CChCliBase* base = ChCliBaseOfAgent(agent);
    if (!base)
        ChCliDrop(msgId, "targetDef == VY_AGENTDEF_CHAR", agent);
    return base;
}

}  // namespace

// Works in stages: the value record, the character base, the shared dispatch state, and last the
// view. The base is optional, so agents without one still pass through the other stages.
void CharCliAgentApplyValue(u32 kind, u32 agent, u32 source, u32 value) {
    ChCliContext* context = ChCliGetContext();
    ChCliDispatchState& s = context->dispatch;
    // Kinds 14 and 15 use source as an index into modelPart and modelPartParam below, so a bad one
    // is refused before any state changes.
    if ((kind == 14 || kind == 15) && source >= CHAR_CLI_MODEL_PARTS) {
        ChCliDrop(0xa0, "sourceAgent < 5", source);
        return;
    }
    CharCliValueApplyRange(agent, kind, value);
    CChCliBase* base = ChCliBaseOfAgent(agent);
    if (base)
        base->SetValue(kind, source, value);
    // Kind 10 does not act at once: its value waits in pendingSource for the next float of kind 16
    // to 18, 55 or 56.
    if ((kind == 4 || kind == 50 || kind == 60) && base && source)
        ChCliFaceAgent(base, source);
    else if (kind == 10)
        s.pendingSource = value;
    else if (kind == 64)
        s.kind64Agent = agent;
    // With the synth flag set, the stages above have run but the view is skipped, and so are the
    // model and level overrides written in the switch.
    if ((context->clientFlags & CHAR_CLIENT_FLAG_SYNTH) || kind > KIND_LAST_VIEWED)
        return;

    switch (kind) {
        case 0:
            if (ChCliAgentRecord* record = ChCliAgentGrow(context, agent, 0x9f))
                record->modelOverride = value;
            View(CHAR_VIEW_COMPOSITE, agent, {value});
            break;
        case 1: case 2: case 3: case 9: case 12: case 13: case 19:
        case 46: case 47: case 49: case 58: case 59:
            Kind(kind, agent, {});
            break;
        case 4:
            View(CHAR_VIEW_HIT, agent, {source, 0});
            break;
        case 6:
        case 7:
            View(CHAR_VIEW_AURA, agent, {value, kind == 6 ? 1u : 0u});
            break;
        case 11: case 29: case 30: case 31: case 39: case 65: case 66:
            Kind(kind, agent, {value});
            break;
        case 14:
        case 15:
            if (ChCliAgentRecord* record = ChCliAgentGrow(context, agent, 0xa0))
                (kind == 14 ? record->modelPart : record->modelPartParam)[source] = value;
            View(CHAR_VIEW_COMPOSITE, agent, {value});
            break;
        case 20:
            Kind(20, agent, {source, value});
            break;
        case 21:
            Kind(20, agent, {agent, value});
            break;
        // Kinds 23 to 27 wait in pending[0] to pending[4] until kind 22 picks one effect call: 26
        // wins over 27, then 25, and otherwise 24 and 23 go out together. For example, 26 with
        // value 7 followed by 22 with value 9 sends effect C with 9 and 7. The slots are not kept
        // per agent, so these messages must come before the one that uses them, with no other
        // agent's in between.
        case 22:
            if (s.pending[26 - 23])
                View(CHAR_VIEW_EFFECT_C, agent, {value, s.pending[26 - 23]});
            else if (s.pending[27 - 23])
                View(CHAR_VIEW_EFFECT_D, agent, {value, s.pending[27 - 23]});
            else if (s.pending[25 - 23])
                View(CHAR_VIEW_EFFECT_B, agent, {value, s.pending[25 - 23]});
            else
                View(CHAR_VIEW_EFFECT_A, agent, {value, s.pending[24 - 23], s.pending[0]});
            // Cleared even when unused, so that the next effect does not inherit leftovers.
            ClearPending(s);
            break;
        case 23: case 24: case 25: case 26: case 27:
            s.pending[kind - 23] = value;
            break;
        // Like the last choice of kind 22, with bit 0x10 added to the final word; values pending
        // from 25, 26 and 27 are ignored and dropped.
        case 28:
            View(CHAR_VIEW_EFFECT_A, agent, {value, s.pending[24 - 23], s.pending[0] | 0x10});
            ClearPending(s);
            break;
        // Sends what float kind 44 with 0 and then float kind 34 with 1 would send to the view.
        case 32:
            Kind(43, agent, {1, F(0.0f)});
            Kind(33, agent, {1, F(1.0f)});
            break;
        case 35:
            Kind(63, agent, {F(0.4f)});
            break;
        case 36:
        case 37:
            if (ChCliAgentRecord* record = ChCliAgentGrow(context, agent, 0x9f))
                record->level = value;
            // Both kinds set the agent's level, but 37 also goes to the hero module.
            if (kind == 37)
                CharCliHeroSetLevel(agent, value);
            Kind(kind, agent, {value});
            break;
        case 38: case 50: case 60:
            Kind(kind, agent, {source, value});
            break;
        case 41:
        case 42:
            Kind(41, agent, {kind - 41, value});
            break;
        case 48: {
            const u32 payload[2] = {agent, value};
            ChCliBroadcast(UI_MSG_CHAR_VALUE_48, payload);
            break;
        }
        case 54:
            Kind(54, agent, {0, value});
            break;
        default:
            break;
    }
}

// Follows the same stages as CharCliAgentApplyValue, and the synth flag again stops it before the
// view. Since pendingSource is cleared past that check, a skipped float leaves it waiting.
void CharCliAgentApplyFloat(u32 kind, u32 agent, u32 source, float x) {
    ChCliContext* context = ChCliGetContext();
    ChCliDispatchState& s = context->dispatch;
    CharCliValueApplyFloat(agent, kind, x);
    if (CChCliBase* base = ChCliBaseOfAgent(agent))
        base->SetFloatValue(kind, x);
    if (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)
        return;
    switch (kind) {
        case 16: case 17: case 18:
            // Kind 16 to 18 becomes 0 to 2 in the last word. The source kept from kind 10 serves
            // one float, so it is zeroed after use.
            View(CHAR_VIEW_CHANGE, agent, {source, F(x), s.pendingSource, kind - 16});
            s.pendingSource = 0;
            break;
        case 33: case 34:
            Kind(33, agent, {kind - 33, F(x)});
            break;
        case 43: case 44:
            Kind(43, agent, {kind - 43, F(x)});
            break;
        case 52: case 53:
            // Sends 0 where 55 and 56 send pendingSource, and leaves a pending source for a later
            // float.
            View(CHAR_VIEW_DAMAGE, agent, {source, 0, F(x), 0, kind - 52});
            break;
        case 55: case 56:
            View(CHAR_VIEW_DAMAGE, agent, {source, 1, F(x), s.pendingSource, kind - 55});
            s.pendingSource = 0;
            break;
        case 61: case 63:
            Kind(kind, agent, {F(x)});
            break;
        case 62:
            Kind(62, agent, {0, F(x)});
            break;
        default:
            break;
    }
}

void CharCliAgentSetPoolRate(u32 agent, float a, float b) {
    CharCliValueSetPoolRate(agent, a, b);
    View(CHAR_VIEW_POOL_RATE, agent, {0, F(a), F(b)});
}

// second is sent to the view as 0 or 1 and is not stored here; the base gets the status after the
// view has been told.
void CharCliAgentSetStatus(u32 agent, u32 status, u32 second) {
    CharCliValueSetStatus(agent, status);
    View(CHAR_VIEW_STATUS, agent, {second ? 1u : 0u, status});
    if (CChCliBase* base = ChCliBaseOfAgent(agent))
        base->SetStatus(status);
}

void CharCliAgentSetValue(u32 agent, u32 value) {
    if (!ChCliAgentListable(agent, 0x93))
        return;
    ChCliDispatchState& state = State();
    TArray<ChCliAgentValue>& list = state.agentValues;
    if (const u32 slot = AgentValueSlot(state, agent)) {
        list[slot - 1].value = value;
    } else if (list.Count() >= CHAR_CLI_AGENT_LIMIT) {
        ChCliDrop(0x93, "agent values list full", agent);
        return;
    } else {
        TArray<u32>& slots = state.agentValueSlots;
        if (agent >= slots.Count()) {  // grown in doubling steps, not one id at a time
            // With 8 slots, agent 9 grows the table to index 16 and agent 40 to index 40; the cap
            // stops the doubling at the highest id allowed.
            const u32 twice = 2 * slots.Count();
            slots.GrowTo(std::max(agent, std::min(twice, CHAR_CLI_AGENT_LIMIT - 1)), true);
        }
        list.Add({agent, value});
        // Taken after Add, so the count is the new entry's place + 1: the first agent gets slot 1.
        slots[agent] = list.Count();
    }
    const u32 payload[2] = {agent, value};
    ChCliBroadcast(UI_MSG_CHAR_AGENT_VALUE, payload);
}

u32 CharCliAgentGetValue(u32 agent) {
    ChCliDispatchState& state = State();
    const u32 slot = AgentValueSlot(state, agent);
    return slot ? state.agentValues[slot - 1].value : 0;
}

void CharCliAgentRemoveFromModules(u32 agent) {
    ChCliRemoveAgentFromModules(agent);
    ChCliDispatchState& state = State();
    if (const u32 slot = AgentValueSlot(state, agent)) {
        TArray<ChCliAgentValue>& list = state.agentValues;
        list.DeleteUnordered(slot - 1);  // the last entry moves into the place
        // The moved entry must point at its new place: with agents 5, 8 and 9 listed, removing 5
        // puts 9 in place 0 and sets its slot to 1. Nothing moved when the last entry was the one
        // removed.
        if (slot - 1 < list.Count())
            state.agentValueSlots[list[slot - 1].agent] = slot;
        state.agentValueSlots[agent] = 0;
    }
}

u32 CharCliGetKind64Agent() {
    return State().kind64Agent;
}

void CharCliAgentSetWeapons(u32 agent, const u32 items[2]) {
    CChCliBase* base = EquipBase(agent, 0x6d);
    if (!base)
        return;
    for (u32 slot = 0; slot < 2; ++slot)
        SetSlot(agent, base, slot, items[slot], false);
}

void CharCliAgentSetEquipmentAll(u32 agent, const u32 items[9]) {
    CChCliBase* base = EquipBase(agent, 0x6e);
    if (!base)
        return;
    for (u32 slot = 0; slot < CHAR_EQUIP_SLOTS; ++slot)
        SetSlot(agent, base, slot, items[slot], true);
}

void CharCliAgentSetEquipmentSlot(u32 agent, u32 slot, u32 item) {
    if (slot >= CHAR_EQUIP_SLOTS) {
        ChCliDrop(0x6f, "No valid case for switch variable 'prop'", slot);
        return;
    }
    CChCliBase* base = EquipBase(agent, 0x6f);
    if (!base)
        return;
    SetSlot(agent, base, slot, item, true);
}

// Takes a view slot and asserts where the message handlers drop, so callers must pass an existing
// character agent.
u32 CharCliAgentGetEquipment(u32 agent, u32 viewSlot) {
    ASSERT_MSG(viewSlot < CHAR_EQUIP_SLOTS, "No valid case for switch variable 'prop'");
    u32 kind, classData;
    const bool result = AgentGetClassData(agent, &kind, &classData);
    ASSERT_MSG(result, "result");
    ASSERT_MSG(kind == AGENT_DEF_CHAR, "targetDef == VY_AGENTDEF_CHAR");
    const CChCliBase* base = ChCliBaseOfClassData(classData);
    return base ? base->m_equip[RECORD_SLOT[viewSlot]] : 0;
}

// ---- Server sounds and pass-through presentation -----------------------------------------------------

void CharCliPlaySoundAt(const CharCliMapPoint* point, u32 fileId) {
    if (!fileId || fileId > FILE_ID_MAX) {
        ChCliDrop(0xa8, "file id outside the archive's ids", fileId);
        return;
    }
    ChCliContext* context = ChCliGetContext();
    // Handles of sounds that have ended are closed before a new one is kept.
    TArray<HSound>& sounds = context->sounds;
    // Walks down because DeleteUnordered fills the gap with the last entry, which has already been
    // checked by then.
    for (u32 i = sounds.Count(); i-- > 0;) {
        if (sounds[i] && !SndIsAlive(sounds[i])) {
            HandleClose(sounds[i]);
            sounds.DeleteUnordered(i);
        }
    }
    char16_t name[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, name);
    const AgentPoint at = AgentPointMake(point->x, point->y, point->plane);
    // Without a map (a message between maps) the sound plays at altitude 0.
    const f32 position[3] = {point->x, point->y, MapGet() ? MapGetAltitude(&at, 0) : 0.0f};
    // A null handle is not kept. The list owns the others until they end or CharCliContextReset
    // stops them.
    if (HSound sound = SndPlay3d(name, 1, position, 0))
        sounds.Add(sound);
}

void CharCliAgentPlayFile(u32 agent, u32 fileId) {
    if (!fileId || fileId > FILE_ID_MAX) {
        ChCliDrop(0xa9, "file id outside the archive's ids", fileId);
        return;
    }
    char16_t name[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, name);
    // name is a local buffer, so the view must read the path during the call.
    View(CHAR_VIEW_PLAY_FILE, agent, {4}, name);
}

void CharCliAgentSetViewFloats(u32 agent, float x, float y) {
    View(CHAR_VIEW_FLOATS, agent, {F(x), F(y)});
}

void CharCliAgentSetViewValue(u32 agent, u32 value) {
    View(CHAR_VIEW_VALUE, agent, {value});
}

void CharCliControlledViewEvent(u32 agent, u32 a, u32 b) {
    if (agent && agent == CharCliAgentGetControlled())
        View(CHAR_VIEW_CONTROLLED, 0, {a, b});
}

// The longest call here: 3 values plus three groups of 5 make 18 words, so CharCliViewCall::words
// must hold at least that many or View asserts.
void CharCliViewEventA(u32 a, u32 b, u32 c, const u32 words[5], const u32 halves[5], const u32 bytes[5]) {
    View(CHAR_VIEW_EVENT_A, 0,
         {a, b, c, words[0], words[1], words[2], words[3], words[4], halves[0], halves[1], halves[2], halves[3],
          halves[4], bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]});
}

void CharCliViewEventB(u32 value) {
    View(CHAR_VIEW_EVENT_B, 0, {value});
}

void CharCliViewEventC(u32 value, const u32 point3[3], const float2* point) {
    View(CHAR_VIEW_EVENT_C, 0, {value, point3[0], point3[1], point3[2], F(point->x), F(point->y)});
}

void CharCliViewPointEvent(const CharCliMapPoint* point, u32 a, u32 b, u32 c, u32 d) {
    View(CHAR_VIEW_POINT_EVENT, 0, {a, b, F(point->x), F(point->y), point->plane, c < 255 ? c : 255, d});
}

// An unknown agent is logged, while one that is neither character nor item is ignored without a
// line; CharCliAgentViewEvent2 is silent in both cases.
void CharCliAgentViewEvent(u32 agent, const CharCliMapPoint* point, float x, u32 a, u32 b) {
    u32 kind, classData;
    if (!AgentGetClassData(agent, &kind, &classData)) {
        ChCliDrop(0xa4, "result", agent);
        return;
    }
    if (kind == AGENT_DEF_CHAR || kind == AGENT_DEF_ITEM)
        View(CHAR_VIEW_AGENT_EVENT, agent, {kind == AGENT_DEF_ITEM ? 1u : 0u, F(point->x), F(point->y), point->plane, F(x), a, b});
}

void CharCliAgentSetProfessions(u32 agent, u32 primary, u32 secondary) {
    ChCliAv().charSetProfessions(agent, primary, secondary);
}

void CharCliAgentViewEvent2(u32 agent, u32 a, u32 b) {
    u32 kind, classData;
    if (AgentGetClassData(agent, &kind, &classData) && (kind == AGENT_DEF_CHAR || kind == AGENT_DEF_ITEM))
        View(CHAR_VIEW_AGENT_EVENT2, agent, {kind == AGENT_DEF_ITEM ? 1u : 0u, a, b});
}

// The UI hears of the rebuild after the view, and just for the controlled agent; agent 0 does
// nothing.
void CharCliAgentRebuildModel(u32 agent) {
    if (agent)
        View(CHAR_VIEW_REBUILD, agent, {});
    if (agent && agent == CharCliAgentGetControlled())
        ChCliBroadcastValue(UI_MSG_CHAR_VIEW_CREATED, agent);
}
