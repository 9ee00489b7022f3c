// The gadget client's operations as the server's gadget messages call them: the input is a script
// of steps, each an operation with arguments drawn from the input (small agent ids, kinds and
// prop ids most of the time, so that steps meet the same gadgets), in a fresh property context;
// steps also create and remove gadget agents (of both gadget kinds and as characters), load the
// default map, switch to a game map and add team entries, and feed the text messages (a text,
// runs of long-text pieces, the long text's end) to their handlers. The up table checks that a
// view is only asked for a gadget with a record of a kind that has one; every text broadcast ends
// within its bound, and the pending long text stays within its own. Nothing asserts.
#include "Gadget/Cli/GadgetCli.h"
#include "Gadget/Cli/GadgetCliMsg.h"
#include "Gadget/Cli/GadgetCliProcs.h"
#include "Gadget/Cli/GadgetCliTest.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgPrivate.h"
#include "Support/AgentSpawn.h"
#include "Support/FuzzReader.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFeatures.h"
#include "Mission/Cli/MissionCli.h"
#include "Mission/Cli/MissionCliTest.h"
#include "Net/Msg/MsgChannel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using Reader = FuzzReader;

#pragma pack(push, 4)
struct TeamParty {  // 0x1ad as the mission channel decodes it
    u32      id, partyId, teamToken, flags, team, extra;
    char16_t name[20];
};
#pragma pack(pop)

// A view call must name a gadget with a record of a kind that has a view.
void CheckViewed(u32 agent) {
    GadgetCliRecordView record{};
    if (!GadgetCliGetRecordForTest(agent, &record) || (record.flags & GADGET_KIND_FLAG_HIDDEN))
        std::abort();
}

const GadgetCliUpProcs s_up = {
    [](u32 agent, u32 kind) {
        CheckViewed(agent);
        if (kind >= GadgetCliGetKindCount())
            std::abort();
        (void)GadgetCliGetName(agent);
    },
    [](u32 agent) { CheckViewed(agent); },
    [](u32 agent) { CheckViewed(agent); },
    [](u32 agent, u32) { CheckViewed(agent); },
    [](u32 agent, u32) { CheckViewed(agent); },
    [](u32 agent, u32) { CheckViewed(agent); },
    [](u32 agent, u32) { CheckViewed(agent); },
    [](u32 agent, u32 token) {
        CheckViewed(agent);
        if (!GadgetCliGetTeamParty(token))
            std::abort();
    },
    [](HGrTexture, u32, const GuildTabard* tabard, u32) {
        if (!tabard)
            std::abort();
    },
};

MapFeatureProcs FakeMapProcs() {
    MapFeatureProcs p{};
    p.props.findByKey      = [](void*, u32 key) { return key < 8 ? (i32)key : -1; };
    p.props.playSequence   = [](void*, u32, u32, u32) {};
    p.props.updateTexture  = [](void*, u32, u32 slot) {
        if (slot != 1 && slot != 2)
            std::abort();
    };
    p.props.setColor       = [](void*, u32, const f32*) {};
    p.props.setPaint       = [](void*, u32, u32, MapPropPaintProc) {};
    p.path.getPropPlane    = [](void*, u32 index, u32 layer) { return index + layer; };
    p.path.setPlaneEnabled = [](void*, u32, bool) {};
    p.sight.setState       = [](void*, u32, u32 state) {
        if (state != 1 && state != 2)
            std::abort();
    };
    return p;
}

void AddAgent(u32 id, u32 classValue, u32 kind) {
    if (AgFind(WORLD_SYNC, id))
        return;
    SpawnTestAgent(id, kind, classValue, 100.0f * id, 100);
}

void RemoveAgent(u32 id) {
    for (u32 world = 0; world < WORLD_COUNT; ++world)
        if (CAgent* agent = AgFind(world, id))
            AgAgentDestroy(agent);
    AgentAdvance(0);
}

void Name(Reader& in, char16_t (&name)[32]) {
    const u32 length = in.Byte() % 32;
    for (u32 i = 0; i < length; ++i)
        name[i] = (char16_t)(0x41 + in.Byte() % 26);
    name[length] = 0;
}

void Silent(u32, const char16_t*) {}

// The UI's texts: a text's end lies within the units its message allows.
void CheckBroadcast(u32 msgId, const void* p1, const void*) {
    const auto* text = (const GadgetCliUiText*)p1;
    const u32 bound = msgId == UI_MSG_GADGET_LONG_TEXT ? GADGET_LONG_TEXT_MAX : 122;
    if (msgId != UI_MSG_GADGET_TEXT && msgId != UI_MSG_GADGET_LONG_TEXT)
        return;
    if (!text->text) {
        if (msgId == UI_MSG_GADGET_TEXT)
            std::abort();
        return;
    }
    u32 length = 0;
    while (length < bound && text->text[length])
        ++length;
    if (length == bound || (msgId == UI_MSG_GADGET_LONG_TEXT && !length))
        std::abort();
}

// A text message (0x109, 0x10b) of a length from the input, through the handler.
void FeedText(const MsgChannel* channel, u32 id, u32 length, u32 fill) {
    struct {
        u32      id;
        u32      value;  // 0x109 only
        char16_t text[122];
    } r109{};
    struct {
        u32      id;
        char16_t text[122];
    } r10b{};
    char16_t* text = id == 0x109 ? r109.text : r10b.text;
    for (u32 i = 0; i < length && i < 121; ++i)
        text[i] = (char16_t)(0x61 + (fill + i) % 26);
    r109.id = r10b.id = id;
    r109.value = fill;
    const MsgRecvDef* def = MsgChannelGetRecvDef(channel, id);
    def->dispatch(id == 0x109 ? (const void*)&r109 : (const void*)&r10b, nullptr);
    if (GadgetCliPendingTextLengthForTest() > GADGET_LONG_TEXT_MAX)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_once = [] {
        LogSinkRegister(Silent);
        return true;
    }();
    (void)s_once;
    PropContext* context = PropContextCreate(0);
    PropContextSet(context);
    AgentRegisterDef(AGENT_DEF_CHAR, [](AgentId, u32, u32, AgentNotifyFunc* notify, u32* classData, float[3], u32[3]) {
        *notify    = [](const AgentNotification*) -> u32 { return 0; };
        *classData = 1;
    });
    float4 rect{0, 0, 20000, 20000};
    AgentSetWorldRect(&rect);
    GadgetCliSetUpProcs(&s_up);
    GadgetCliSetBroadcastProcForTest(CheckBroadcast);
    u32         largest = 0;
    MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, &largest);

    Reader in{data, size};
    u32    parties = 0;
    for (u32 steps = 0; in.More() && steps < 256; ++steps) {
        char16_t name[32];
        const u32 op = in.Byte();
        switch (op < 0xF0 ? op % 20 : 20 + op % 3) {  // the text messages from 0xF0 on
            case 0: Name(in, name); GadgetCliSetKind(in.Small(24), in.Word(), in.Small(8), in.Byte(), name); break;
            case 1: GadgetCliSetKindHidden(in.Small(24)); break;
            case 2: GadgetCliLaunch(in.Small(16)); break;
            case 3: GadgetCliPropPlay(in.Small(10), in.Small(32), in.Byte()); break;
            case 4: GadgetCliPropColor(in.Small(10), in.Byte()); break;
            case 5: GadgetCliPropTeamTexture(in.Small(10), in.Small(8)); break;
            case 6: GadgetCliPropBlocking(in.Small(10), in.Word(), in.Word()); break;
            case 7: GadgetCliSetColor(in.Small(16), in.Byte()); break;
            case 8: Name(in, name); GadgetCliSetName(in.Small(16), name); break;
            case 9: GadgetCliSetTeam(in.Small(16), in.Small(8)); break;
            case 10: GadgetCliSetState(in.Small(16), in.Word()); break;
            case 11:
            case 12: AddAgent(1 + in.Byte() % 15, in.Small(24), AGENT_DEF_GADGET); break;
            case 13: AddAgent(1 + in.Byte() % 15, in.Small(24), in.Byte() & 1 ? AGENT_DEF_GADGET_NODATA : AGENT_DEF_CHAR); break;
            case 14:
            case 15: RemoveAgent(1 + in.Byte() % 15); break;
            case 16:
                if (!MapGet() && MapLoad(u"(null)", 0, nullptr, nullptr)) {
                    const MapFeatureProcs procs = FakeMapProcs();
                    MapSetFeatureProcs(&procs);
                }
                break;
            case 17: MissionCliSetMapForTest(in.Byte() & 1 ? MISSION_MAP_GAME : 0, 1); break;
            case 18: {
                // Parties of ids not yet in the table (a second entry fails the connection).
                TeamParty party{0x1ad, 1 + in.Byte() % 8, in.Small(8), in.Byte() & 3, in.Byte() % 9, 0, u"Team"};
                if (channel && !(parties & (1u << party.partyId))) {
                    parties |= 1u << party.partyId;
                    MsgChannelGetRecvDef(channel, 0x1ad)->dispatch(&party, nullptr);
                }
                break;
            }
            case 19: GadgetCliPaintTeam(nullptr, in.Small(8), in.Byte() & 1); break;
            case 20:
                if (channel)
                    FeedText(channel, 0x109, in.Byte() % 122, in.Byte());
                break;
            case 21: {  // a run of pieces, long enough now and then to pass the long text's bound
                const u32 pieces = in.Byte() < 0xF0 ? 1 + in.Byte() % 4 : 500 + in.Byte() * 4;
                const u32 length = in.Byte() % 122, fill = in.Byte();
                for (u32 n = 0; channel && n < pieces; ++n)
                    FeedText(channel, 0x10b, length, fill + n);
                break;
            }
            case 22:
                if (channel) {
                    const u32 r[2] = {0x10c, in.Byte()};
                    MsgChannelGetRecvDef(channel, 0x10c)->dispatch(r, nullptr);
                    if (GadgetCliPendingTextLengthForTest())
                        std::abort();
                }
                break;
        }
    }
    // Every live gadget answers its name; every kind reads.
    for (u32 id = 1; id < 16; ++id) {
        GadgetCliRecordView record{};
        if (GadgetCliGetRecordForTest(id, &record))
            (void)GadgetCliGetName(id);
    }
    for (u32 kind = 0; kind < GadgetCliGetKindCount(); ++kind)
        (void)GadgetCliGetKind(kind);

    if (channel) {  // the pending long text does not pass to the next input
        const u32 end[2] = {0x10c, 0};
        MsgChannelGetRecvDef(channel, 0x10c)->dispatch(end, nullptr);
        MsgChannelRelease(channel);
    }
    AgentClearAll(true);
    if (GadgetCliGetRecordCountForTest() != 0)
        std::abort();
    if (MapGet()) {
        MapSetFeatureProcs(nullptr);
        MapUnload();
    }
    GadgetCliSetBroadcastProcForTest(nullptr);
    GadgetCliSetUpProcs(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
