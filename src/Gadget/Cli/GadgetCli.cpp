/*
 * Keeps a growing table of gadget kinds and one heap record per gadget agent, both held in a
 * context found through a property slot. The agent layer calls GadgetFactory to make a record and
 * GadgetNotify to create the view and later tear both down. Commands for an agent look its record
 * up with Find, then reach the view through the s_procs table, where an unset entry is skipped.
 * Prop commands bypass the records and go straight to the loaded map. A kind has to be set before
 * its gadgets are made, because a record copies the kind's flags once.
 */
#include "Gadget/Cli/GadgetCli.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstEmblem.h"
#include "Const/Programmer/ConstColor.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Engine/Map/Map.h"
#include "Gadget/Cli/GadgetCliProcs.h"
#include "Gadget/Cli/GadgetCliTest.h"
#include "Mission/Cli/MissionCli.h"

#include <cstring>
#include <vector>

namespace {

constexpr u32 KIND_GROWTH = 16;

// Indexed by the sequence number of a prop command. The explicit size means that extra entries
// fail to compile, while a missing one would silently become a zero key.
constexpr u32 s_propSequence[GADGET_PROP_SEQUENCES] = {
    0x00000000, 0x35e6ae29, 0x3d1f8a72, 0x31d3edc8, 0x30502bc2, 0x30b261b9, 0x311497b0, 0x3176cda7, 0x31d9039e,
    0x36f05e31, 0xf76334bd, 0xcc893a74, 0x30141df7, 0x6ebf21c4, 0x3036b0ec, 0x3036b0ec, 0x303419c9, 0x4ab1f342,
    0xb303d4b2, 0x8b83b5de, 0x33dcad77, 0x3caf86a8, 0x45825fd9, 0x316d40a5, 0x3a4019d6, 0x4312f307,
};

constexpr u32 STATE_ACTIVE       = 0x1;
constexpr u32 STATE_UNSELECTABLE = 0x20;

// Comes zeroed from MemAlloc and goes back through MemFree, so no constructor or destructor runs.
// Keep its members plain data.
struct GadgetRecord {
    u32       agent;
    u32       flags;  // the kind's flags when the record was made
    u32       kind;
    // The last state received, kept for hidden gadgets too; launching a gadget with a view clears
    // STATE_ACTIVE here.
    u32       state;
    char16_t* name;   // owned; null: none
};

// Returns a copy that the caller owns and releases with FreeName. The terminator is copied as
// well: a name of 3 units takes 4 units, or 8 bytes. Both callers reject null and empty names
// first.
char16_t* CopyName(const char16_t* name) {
    const u32 length = StrLen(name);
    auto*     copy   = (char16_t*)MemAlloc((length + 1) * sizeof(char16_t), 0, __FILE__, __LINE__);
    std::memcpy(copy, name, (length + 1) * sizeof(char16_t));
    return copy;
}

void FreeName(char16_t** name) {
    if (*name) {
        MemFree(*name);
        *name = nullptr;
    }
}

}  // namespace

// The kind table and the gadget records of one property context. A record's slot + 1 is its
// agent's class data word.
struct GdCliContext {
    GdCliContext();
    ~GdCliContext();
    // The vectors hold raw owning pointers, so a copied context would free the same names and
    // records twice.
    GdCliContext(const GdCliContext&) = delete;
    GdCliContext& operator=(const GdCliContext&) = delete;

    std::vector<GadgetCliKind> kinds;
    // Indexed by slot; a freed slot stays as null, so the class data of the other agents keeps its
    // meaning.
    std::vector<GadgetRecord*> records;
    // Holds the slots whose record is null. The factory takes from here before it lengthens the
    // table.
    std::vector<u32>           freeSlots;
};

namespace {

GadgetCliUpProcs s_procs{};
// When set, receives the broadcasts in place of the frame layer.
void (*s_broadcastProc)(u32 msgId, const void* p1, const void* p2);

GdCliContext* Context();

void Broadcast(u32 msgId, const void* payload) {
    if (s_broadcastProc)
        s_broadcastProc(msgId, payload, nullptr);
    else
        FrameBroadcast(msgId, (void*)payload, nullptr);
}

// Class data 0 wraps to slot 0xffffffff, which fails the bounds test and gives null, so it needs
// no check of its own. A freed slot gives null too.
GadgetRecord* RecordOfClassData(GdCliContext* context, u32 classData) {
    const u32 slot = classData - 1;
    return slot < context->records.size() ? context->records[slot] : nullptr;
}

// The record of a gadget agent; null for an agent that does not exist or is not a gadget.
GadgetRecord* Find(u32 agent) {
    u32 kind = 0, classData = 0;
    if (!AgentGetClassData(agent, &kind, &classData) || kind != AGENT_DEF_GADGET)
        return nullptr;
    GadgetRecord* record = RecordOfClassData(Context(), classData);
    // The slot must still belong to the agent that was asked for, so a record held for another
    // agent is never returned.
    return record && record->agent == agent ? record : nullptr;
}

bool HasView(const GadgetRecord* record) {
    return !(record->flags & GADGET_KIND_FLAG_HIDDEN);
}

// The table grown to hold kind; false (Error line) for kinds the table must not grow to.
bool GrowTo(GdCliContext* context, u32 kind, u32 msgId) {
    if (kind >= GADGET_KIND_LIMIT) {
        LogMsg(LOG_ERROR, "Gadget: message 0x%x names kind %u, past the %u kinds a map may define", msgId, kind,
               GADGET_KIND_LIMIT);
        return false;
    }
    if (kind >= context->kinds.size()) {
        // Rounds up to a whole block that includes kind: 15 gives 16 entries, 16 gives 32, and the
        // highest accepted kind, 0xffff, gives 0x10000. Resizing may move the table, so take
        // references to entries only after this call.
        const size_t count = (kind / KIND_GROWTH + 1) * KIND_GROWTH;
        // Filler entries have flags 0, so a gadget of a kind that lies inside the table but was
        // not set counts as having a view.
        context->kinds.resize(count, GadgetCliKind{0, 0, 0, nullptr});
    }
    return true;
}

void FreeRecord(GdCliContext* context, u32 slot) {
    GadgetRecord* record = context->records[slot];
    FreeName(&record->name);
    MemFree(record);
    context->records[slot] = nullptr;
    context->freeSlots.push_back(slot);
}

// Called with the class data that GadgetFactory handed out; it asserts that the slot still holds a
// record.
u32 GadgetNotify(const AgentNotification* notification) {
    GdCliContext* context = Context();
    GadgetRecord* record  = RecordOfClassData(context, notification->classData);
    ASSERT_MSG(record, "target");
    switch (notification->code) {
        case AGENT_NOTIFY_CREATED:
            if (HasView(record) && s_procs.createView)
                s_procs.createView(record->agent, record->kind);
            break;
        case AGENT_NOTIFY_DESTROYED:
            // The view goes first, while the record can still say whether there is one. After
            // FreeRecord the pointer dangles.
            if (HasView(record) && s_procs.destroyView)
                s_procs.destroyView(record->agent);
            FreeRecord(context, notification->classData - 1);
            break;
        default: break;
    }
    return 0;
}

// Makes only the record; the view waits for AGENT_NOTIFY_CREATED. The flags are copied, so
// redefining a kind later does not change whether its existing gadgets have a view.
void GadgetFactory(AgentId agent, u32 classValue, u32, AgentNotifyFunc* notify, u32* classData, float[3], u32[3]) {
    GdCliContext* context = Context();
    auto* record = (GadgetRecord*)MemAlloc(sizeof(GadgetRecord), MEM_FLAG_ZERO, __FILE__, __LINE__);
    record->agent = agent;
    record->kind  = classValue;
    if (classValue < context->kinds.size()) {
        record->flags = context->kinds[classValue].flags;
    } else {
        // The server defines a kind before its gadgets; one it never defined shows nothing.
        LogMsg(LOG_ERROR, "Gadget: agent %u is of kind %u, which was never defined; it has no view", agent,
               classValue);
        record->flags = GADGET_KIND_FLAG_HIDDEN;
    }
    // The slot freed last is reused first. If slot 3 was freed last, the new agent gets slot 3 and
    // class data 4.
    u32 slot;
    if (!context->freeSlots.empty()) {
        slot = context->freeSlots.back();
        context->freeSlots.pop_back();
        context->records[slot] = record;
    } else {
        slot = (u32)context->records.size();
        context->records.push_back(record);
    }
    *notify    = GadgetNotify;
    *classData = slot + 1;
}

// Class data 0 names no slot, and the notify function does nothing, so these agents never touch
// the record table.
void NoDataFactory(AgentId, u32, u32, AgentNotifyFunc* notify, u32* classData, float[3], u32[3]) {
    *notify    = [](const AgentNotification*) -> u32 { return 0; };
    *classData = 0;
}

void* CreateContext() {
    return new GdCliContext();
}
void DestroyContext(void* value) {
    delete (GdCliContext*)value;
}

// The slot of the context, registered at static initialisation beside the lookup every
// operation of the client calls, so that whatever uses the client links its registration.
const struct GadgetCliRegistrar {
    GadgetCliRegistrar() {
        PropRegisterSlot(PROP_SLOT_GADGET, CreateContext);
        PropRegisterSlotFree(PROP_SLOT_GADGET, DestroyContext);
    }
} s_registrar;

GdCliContext* Context() {
    auto* context = (GdCliContext*)PropGetSlot(PROP_SLOT_GADGET);
    if (!context) {  // a context made before the slot's creator was registered
        context = new GdCliContext();
        PropSetSlot(PROP_SLOT_GADGET, context);
    }
    return context;
}

}  // namespace

// Both factories are registered here, so the agent layer learns of them only once a context has
// been made.
GdCliContext::GdCliContext() {
    AgentRegisterDef(AGENT_DEF_GADGET, GadgetFactory);
    AgentRegisterDef(AGENT_DEF_GADGET_NODATA, NoDataFactory);
}

// Frees names and records directly, without calling destroyView for gadgets that are still
// present.
GdCliContext::~GdCliContext() {
    for (GadgetCliKind& kind : kinds)
        FreeName(&kind.name);
    for (GadgetRecord* record : records) {
        if (record) {
            FreeName(&record->name);
            MemFree(record);
        }
    }
}

// ---- Kinds and names ----------------------------------------------------------------------------

const GadgetCliKind* GadgetCliGetKind(u32 kind) {
    GdCliContext* context = Context();
    ASSERT_MSG(kind < context->kinds.size(), "index < m_count");
    return &context->kinds[kind];
}

u32 GadgetCliGetKindCount() {
    return (u32)Context()->kinds.size();
}

const char16_t* GadgetCliGetName(u32 agentId) {
    u32 agentDef = 0, classData = 0;
    const bool result = AgentGetClassData(agentId, &agentDef, &classData);
    ASSERT_MSG(result, "result");
    ASSERT_MSG(agentDef == AGENT_DEF_GADGET, "agentDef == VY_AGENTDEF_GADGET");
    GdCliContext*       context = Context();
    const GadgetRecord* record  = RecordOfClassData(context, classData);
    ASSERT_MSG(record, "record");
    if (record->name)
        return record->name;
    // The bounds test matters because a gadget of an undefined kind still has a record, and its
    // kind may lie past the table.
    return record->kind < context->kinds.size() ? context->kinds[record->kind].name : nullptr;
}

u32 GadgetCliGetPropSequenceKey(u32 index) {
    ASSERT_MSG(index < GADGET_PROP_SEQUENCES, "index < GADGET_PROP_SEQUENCES");
    return s_propSequence[index];
}

void GadgetCliSetKind(u32 kind, u32 modelFileId, u32 flags, u32 scale, const char16_t* name) {
    GdCliContext* context = Context();
    if (!GrowTo(context, kind, 0x107))
        return;
    GadgetCliKind& entry = context->kinds[kind];
    entry.modelFileId    = modelFileId;
    entry.flags          = flags;
    entry.scale          = scale;
    // A null or empty name keeps the name set earlier, while the other fields are always
    // overwritten.
    if (name && name[0]) {
        FreeName(&entry.name);
        entry.name = CopyName(name);
    }
}

// Replaces all the flags with the hidden bit; the model, scale and name of the kind stay.
void GadgetCliSetKindHidden(u32 kind) {
    GdCliContext* context = Context();
    if (GrowTo(context, kind, 0x108))
        context->kinds[kind].flags = GADGET_KIND_FLAG_HIDDEN;
}

void GadgetCliShowText(u32 value, const char16_t* text) {
    // The payload is a local and is gone once this function returns.
    const GadgetCliUiText payload{value, text};
    Broadcast(UI_MSG_GADGET_TEXT, &payload);
}

void GadgetCliShowLongText(u32 value, const char16_t* text) {
    const GadgetCliUiText payload{value, text};
    Broadcast(UI_MSG_GADGET_LONG_TEXT, &payload);
}

// ---- Gadget agents ------------------------------------------------------------------------------

void GadgetCliLaunch(u32 agent) {
    // A hidden gadget returns before its state is touched; otherwise the active bit is cleared
    // even when no launch procedure is set.
    GadgetRecord* record = Find(agent);
    if (!record || !HasView(record))
        return;
    if (s_procs.launch)
        s_procs.launch(agent);
    record->state &= ~STATE_ACTIVE;
}

void GadgetCliSetColor(u32 agent, u32 color) {
    GadgetRecord* record = Find(agent);
    if (record && HasView(record) && s_procs.setColor)
        s_procs.setColor(agent, color);
}

// The own name applies to hidden gadgets as well. An empty name is ignored, so it cannot be used
// to go back to the kind's name.
void GadgetCliSetName(u32 agent, const char16_t* name) {
    GadgetRecord* record = Find(agent);
    if (!record || !name || !name[0])
        return;
    FreeName(&record->name);
    record->name = CopyName(name);
}

// The map test comes first, so outside a game map the token is not looked up at all.
u32 GadgetCliGetTeamParty(u32 teamToken) {
    if (MissionCliGetMap() != MISSION_MAP_GAME || !MissionCliValidateTeam(teamToken))
        return 0;
    return MissionCliGetAgentTeam(teamToken, 0);
}

void GadgetCliSetTeam(u32 agent, u32 teamToken) {
    GadgetRecord* record = Find(agent);
    if (!record)
        return;
    // The server names only team entries it announced; another token paints nothing.
    if (!GadgetCliGetTeamParty(teamToken)) {
        LogMsg(LOG_ERROR, "Gadget: agent %u given team token 0x%x, which names no team entry", agent, teamToken);
        return;
    }
    if (HasView(record) && s_procs.applyTeamColor)
        s_procs.applyTeamColor(agent, teamToken);
}

// From 0x1 to 0x21 the view gets activate, then setUnselectable with 1, since the two differ in
// 0x20. A second 0x21 calls activate again but not setUnselectable. New records start at state 0.
void GadgetCliSetState(u32 agent, u32 state) {
    GadgetRecord* record = Find(agent);
    if (!record)
        return;
    const u32 old = record->state;
    record->state = state;
    if (!HasView(record))
        return;
    if (state & STATE_ACTIVE) {
        if (s_procs.activate)
            s_procs.activate(agent, state);
    } else if (s_procs.idle) {
        s_procs.idle(agent, state);
    }
    if (((old ^ state) & STATE_UNSELECTABLE) && s_procs.setUnselectable)
        s_procs.setUnselectable(agent, (state & STATE_UNSELECTABLE) ? 1 : 0);
}

// ---- Props --------------------------------------------------------------------------------------

namespace {

// Prop commands act on the loaded map; one that arrives without a map is dropped.
bool MapLoaded(u32 msgId, u32 prop) {
    if (MapGet())
        return true;
    LogMsg(LOG_ERROR, "Gadget: message 0x%x for prop %u dropped: no map is loaded", msgId, prop);
    return false;
}

}  // namespace

void GadgetCliPropPlay(u32 prop, u32 sequence, u32 flags) {
    if (sequence >= GADGET_PROP_SEQUENCES) {
        LogMsg(LOG_ERROR, "Gadget: prop %u given sequence %u, past the %u sequences; nothing plays", prop, sequence,
               GADGET_PROP_SEQUENCES);
        return;
    }
    if (!MapLoaded(0x10e, prop))
        return;
    // Bit 0 of the command becomes 3 and bit 1 becomes 4, so flags 1, 2 and 3 give 3, 4 and 7.
    // Higher bits are ignored.
    const u32 modelFlags = ((flags & 1) ? 3u : 0u) + ((flags & 2) ? 4u : 0u);
    MapSetPropAnimation(prop, s_propSequence[sequence], modelFlags);
}

void GadgetCliPropColor(u32 prop, u32 color) {
    if (!MapLoaded(0x10f, prop))
        return;
    if (color) {
        // A non-zero color is looked up in the guild colours, and the order of the five values is
        // what MapSetPropColor receives. Zero sets prop states 1 and 2 instead.
        const ConstColorAdjust* info = ConstColorGetGuildColorInfo(color);
        const f32 values[5] = {info->brightness, info->contrast, info->hue, info->saturation, info->value};
        MapSetPropColor(prop, values);
    } else {
        MapSetPropState(prop, 1);
        MapSetPropState(prop, 2);
    }
}

void GadgetCliPropTeamTexture(u32 prop, u32 enable) {
    if (!MapLoaded(0x110, prop))
        return;
    // Zero hands over a null painter; any other value is passed on together with
    // GadgetCliPaintTeam.
    MapSetPropParam(prop, enable, enable ? GadgetCliPaintTeam : nullptr);
}

void GadgetCliPropBlocking(u32 prop, u32 openBits, u32 changedBits) {
    if (!MapLoaded(0x111, prop))
        return;
    // Only bits in changedBits act, and the bit number is the blocker index. With openBits 0x5 and
    // changedBits 0x6, blocker 1 closes, blocker 2 opens and blocker 0 is left alone.
    for (u32 i = 0; i < 32; ++i) {
        if (!(changedBits & (1u << i)))
            continue;
        const bool open = (openBits & (1u << i)) != 0;
        MapSetPropBlocker(prop, i, open);
        MapSightSet(prop, open ? 2 : 1);
    }
}

// Goes from token to party, then to the party's team colour and tabard. Without a tabard or an
// emblem procedure it falls through to the plain colour adjustment.
void GadgetCliPaintTeam(void* texture, u32 teamToken, u32 tabard) {
    const u32 party = GadgetCliGetTeamParty(teamToken);
    if (!party || !texture)
        return;
    const u32 team = MissionCliGetPartyTeam(party);
    const u8* partyTabard = MissionCliGetPartyTabard(party);
    if (tabard && partyTabard && s_procs.drawTeamEmblem) {
        GuildTabard copy;
        // The tabard arrives as raw bytes, so it is copied into a properly typed and aligned local
        // before use.
        std::memcpy(&copy, partyTabard, sizeof(copy));
        s_procs.drawTeamEmblem((HGrTexture)texture, 0, &copy, team);
        return;
    }
    if (!team)
        return;  // no team colour: the restored texture stays
    const ConstColorAdjust* info = ConstColorGetGuildColorInfo(team);
    GrTextureAdjust((HGrTexture)texture, info->brightness, info->contrast, info->hue, info->saturation, info->value);
}

// ---- Tables and test controls -------------------------------------------------------------------

void GadgetCliSetUpProcs(const GadgetCliUpProcs* procs) {
    // The table is copied, so the caller's need not outlive the call. Null clears every entry,
    // which turns the view calls off.
    s_procs = procs ? *procs : GadgetCliUpProcs{};
}

void GadgetCliSetBroadcastProcForTest(void (*proc)(u32 msgId, const void* p1, const void* p2)) {
    s_broadcastProc = proc;
}

bool GadgetCliGetRecordForTest(u32 agent, GadgetCliRecordView* out) {
    const GadgetRecord* record = Find(agent);
    if (!record)
        return false;
    *out = {record->agent, record->flags, record->kind, record->state, record->name};
    return true;
}

u32 GadgetCliGetRecordCountForTest() {
    u32 count = 0;
    // Skips the null entries that destroyed gadgets leave behind.
    for (const GadgetRecord* record : Context()->records)
        count += record ? 1 : 0;
    return count;
}
