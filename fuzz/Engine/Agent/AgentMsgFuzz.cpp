// The game server's agent messages, decoded by a game connection through the layouts the agent
// layer registered and handed to its handlers, with frames of the smoothed clock between them.
// The input is a list of items: a selector byte below 0xF0 picks the message 0x1e + selector % 18
// and the layout's wire bytes follow; 0xF0 and above is a frame of (next byte * 4) ms. The
// context has a map rectangle, fake path rows with one obstacle and a registered kind.
//
// A moving agent costs a timer run every 64 ms of its world's clock until its arrival, so the
// simulated time is kept to minutes: time steps take their low 16 bits and the stop and
// rotation end times of an added agent their low 20 bits (a server sends neither days of time
// at once nor arrivals weeks away).
#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgMsg.h"
#include "Engine/Agent/AgPrivate.h"
#include "Engine/Map/MapTest.h"
#include "Net/Msg/Msg.h"

#include <cstddef>
#include <cstdint>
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
                const TArray<CAgent*>& agents = AgGetContext()->world[WORLD_ASYNC].agentArray;
                for (AgentId id = 1; id < agents.Count(); ++id) {
                    if (AgentIsValid(id)) {
                        float x, y;
                        AgentGetPosition(&x, &y, id);  // asserts the point lies in the world
                    }
                }
                continue;
            }
            const u32 id = AGENT_MSG_RECV_FIRST + selector % AGENT_MSG_RECV_COUNT;
            const u32 bytes = WireBytes(channel, id);
            if (size - at < bytes)
                break;
            plain.push_back((u8)id);
            plain.push_back((u8)(id >> 8));
            const size_t fields = plain.size();
            plain.insert(plain.end(), data + at, data + at + bytes);
            at += bytes;
            if (id == AGENT_MSG_TIME_STEP) {
                plain[fields + 2] = plain[fields + 3] = 0;
            } else if (id == AGENT_MSG_ADD) {
                // stop time and rotation end time: bytes 49..56 of the fields
                plain[fields + 51] &= 0x0F;
                plain[fields + 52] = 0;
                plain[fields + 55] &= 0x0F;
                plain[fields + 56] = 0;
            }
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
