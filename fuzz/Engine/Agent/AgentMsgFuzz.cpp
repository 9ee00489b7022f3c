// The game server's agent messages, decoded by a game connection through the layouts the agent
// layer registered and handed to its handlers, with frames of the smoothed clock between them,
// and the player's own commands on one of the agents, which make it client-controlled: then the
// server's moves of it are checked against its own path and may resynchronise every copy.
// The input is a list of items: a selector byte below 0xE0 picks the message 0x1e + selector % 18
// and the layout's wire bytes follow; 0xE0..0xEE is a command (selector & 7) on the agent the
// next byte picks among the live ones, with four bytes of arguments: move to, turn, face, stop
// moving, stop turning, release, resynchronise every copy, or the game view's clearing of every
// agent; 0xEF is a map load under the live agents (the server's clear may come after it), its
// rectangle from the next five bytes, as many as a command takes: x0 and y0 (signed, * 256),
// width and height (* 64), the fifth unused; 0xF0 and above is a frame of (next byte * 4) ms,
// after which every live agent's position, direction and velocity are read (the position must
// lie in the world, the others must be numbers). The context has a map rectangle, fake path
// rows with one obstacle and a registered kind.
//
// Times are taken whole: a time step of days and an arrival weeks away cost a moving agent a
// timer run at most every 60 s of its world's clock (the horizon of its cell and contact
// events), also when the world's edge holds it.
#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgMsg.h"
#include "Engine/Agent/AgPrivate.h"
#include "Engine/Map/MapTest.h"
#include "Net/Msg/Msg.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

u32 Notify(const AgentNotification*) {
    return 0;
}

void Factory(AgentId, u32, u32, AgentNotifyFunc* notify, u32* classData, float[3], u32[3]) {
    *notify = Notify;
    *classData = 1;
}

// Wire bytes of a receive layout of the agent messages (integers, f32 and vec2 only).
u32 WireBytes(const MsgChannel* channel, u32 id) {
    const MsgRecvDef* def = MsgChannelGetRecvDef(channel, id);
    ASSERT(def);
    u32 bytes = 0;
    for (u32 i = 1; i < def->count; ++i) {
        const u32 kind = MSG_FIELD_KIND_GET(def->fields[i]);
        bytes += kind == MSG_FIELD_INT ? MSG_FIELD_COUNT_GET(def->fields[i]) : kind == MSG_FIELD_U32X2 ? 8 : 4;
    }
    return bytes;
}

struct SConn {
    MsgConn* mc;
    MsgRc4   server;

    SConn() {
        u8 block[MSG_KEY_BLOCK_BYTES] = {};
        block[0] = 1;
        block[4] = 2;
        std::memset(block + 8, 0xFF, 64);
        block[72] = 1;
        const u8 secret[20] = {1};
        mc = MsgConnCreate(nullptr, MSG_PROTOCOL_GAME, nullptr, MSG_KEY_BLOCK_BYTES, block, 20, secret);
        u8 record[22] = {1, 22};
        u8 key[20] = {1};  // the zero payload XOR the agreed value 1
        MsgRc4Init(&server, 20, key);
        ASSERT(MsgConnFeed(mc, record, 22, nullptr) == 1);
    }
    ~SConn() { MsgConnClose(mc, 0, 0); }

    void Feed(std::vector<u8>* plain) {
        if (plain->empty())
            return;
        std::vector<u8> wire(plain->size());
        MsgRc4Process(&server, wire.data(), plain->data(), (u32)plain->size());
        ASSERT(MsgConnFeed(mc, wire.data(), (u32)wire.size(), nullptr) == 1);  // every handler goes on
        plain->clear();
    }
};

bool WalkableAll(const AgentPoint*) {
    return true;
}

// The live agents, in id order.
std::vector<AgentId> LiveAgents() {
    std::vector<AgentId> out;
    const TArray<CAgent*>& agents = AgGetContext()->world[WORLD_ASYNC].agentArray;
    for (AgentId id = 1; id < agents.Count(); ++id)
        if (AgentIsValid(id))
            out.push_back(id);
    return out;
}

// One command of the player's on a live agent, with the arguments its callers keep to: a
// target inside the world, a move speed of 0.01..1, an angle in -pi..pi or infinite, a rate
// above 0, a facing mode of 0..15.
void Command(u32 kind, AgentId id, const u8 arg[4]) {
    const float4* dims = AgentGetWorldDims();
    switch (kind) {
        case 0: {
            const AgentPoint target = AgentPointMake(dims->x0 + (dims->x1 - dims->x0) * (float)arg[0] / 255.0f,
                                                     dims->y0 + (dims->y1 - dims->y0) * (float)arg[1] / 255.0f, 0);
            AgentMoveTo(id, &target, 0.01f + 0.99f * (float)arg[2] / 255.0f, arg[3], arg[3] >> 4);
            break;
        }
        case 1: {
            const float angle = arg[0] == 255 ? INFINITY : arg[0] == 254 ? -INFINITY : ((float)arg[0] / 253.0f * 2 - 1) * AG_PI;
            AgentRotate(id, angle, (float)(arg[1] + 1) / 16.0f, arg[2]);
            break;
        }
        case 2: {
            const float2 direction{(float)(i8)arg[0], (float)(i8)arg[1]};
            AgentSetFacing(id, &direction, arg[2] & AGENT_FACING_MASK);
            break;
        }
        case 3: AgentStopMovement(id, arg[0]); break;
        case 4: AgentStopRotation(id, arg[0]); break;
        case 5: AgentReleaseControl(id); break;
        case 6: AgentResyncAll(); break;
        default: AgentClearAll(arg[0] & 1); break;
    }
}

// Every live agent's position (which asserts that it lies in the world), direction and velocity.
void ReadAgents() {
    for (AgentId id : LiveAgents()) {
        float x, y;
        AgentGetPosition(&x, &y, id);
        AgentGetDirection(&x, &y, id);
        if (!(x == x) || !(y == y))
            std::abort();
        AgentGetVelocity(&x, &y, id);
        if (!std::isfinite(x) || !std::isfinite(y))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PropContext* prop = PropContextCreate(0);
    PropContextSet(prop);
    AgentRegisterDef(AGENT_DEF_CHAR, Factory);
    const float4 rect{0, 0, 8000, 8000};
    AgentSetWorldRect(&rect);
    static const Circle s_obstacles[] = {{2000, 2000, 100}};
    const MapTestPathRows rows{WalkableAll, s_obstacles, 1, nullptr};
    MapTestSetPathRows(&rows);
    {
        SConn conn;
        AgentSetConnection(conn.mc);
        MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, nullptr);
        std::vector<u8> plain;
        for (size_t at = 0; at < size;) {
            const u8 selector = data[at++];
            if (selector >= 0xF0) {
                const u32 ms = at < size ? data[at++] * 4u : 0;
                conn.Feed(&plain);
                AgentAdvance((i32)ms);
                MsgConnFlushPending(conn.mc);
                ReadAgents();
                continue;
            }
            if (selector == 0xEF) {
                if (size - at < 5)
                    break;
                conn.Feed(&plain);
                const float x0 = (float)(i8)data[at] * 256, y0 = (float)(i8)data[at + 1] * 256;
                const float4 next{x0, y0, x0 + data[at + 2] * 64.0f, y0 + data[at + 3] * 64.0f};
                AgentSetWorldRect(&next);
                at += 5;
                continue;
            }
            if (selector >= 0xE0) {
                if (size - at < 5)
                    break;
                conn.Feed(&plain);  // the messages before the command go first
                const std::vector<AgentId> live = LiveAgents();
                if (!live.empty())
                    Command(selector & 7, live[data[at] % live.size()], data + at + 1);
                at += 5;
                continue;
            }
            const u32 id = AGENT_MSG_RECV_FIRST + selector % AGENT_MSG_RECV_COUNT;
            const u32 bytes = WireBytes(channel, id);
            if (size - at < bytes)
                break;
            plain.push_back((u8)id);
            plain.push_back((u8)(id >> 8));
            plain.insert(plain.end(), data + at, data + at + bytes);
            at += bytes;
        }
        conn.Feed(&plain);
        MsgChannelRelease(channel);
        AgentClearAll(true);
        AgentSetConnection(nullptr);
    }
    MapTestSetPathRows(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(prop);
    return 0;
}
