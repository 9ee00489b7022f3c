// The agent messages' test fixture: records handed to the handlers that the layer registered on
// the game protocol, and a game connection past a fixed key exchange whose received bytes are
// the server's and whose sent bytes can be read back.
#pragma once

#include "AgentTestUtil.h"
#include "Engine/Agent/AgMsg.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgTest.h"

#include <cmath>
#include <cstring>
#include <vector>

using AgBytes = std::vector<u8>;

template <typename T>
AgBytes AgRecord(const T& record) {
    AgBytes out(sizeof(T));
    std::memcpy(out.data(), &record, sizeof(T));
    return out;
}

inline u32 AgBits(float value) {
    u32 bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// The game connection seen from the server: a key block whose server value is 1 (the agreed
// value is then 1 whatever the client draws), the server's key record, and both RC4 streams.
class CAgGameConn {
public:
    CAgGameConn() {
        u8 block[MSG_KEY_BLOCK_BYTES] = {};
        block[0] = 1;
        block[4] = 2;
        std::memset(block + 8, 0xFF, 64);
        block[72] = 1;
        const u8 secret[20] = {7};
        m_conn = MsgConnCreate(nullptr, MSG_PROTOCOL_GAME, nullptr, MSG_KEY_BLOCK_BYTES, block, 20, secret);
        u8 payload[20];
        for (u32 i = 0; i < 20; ++i)
            payload[i] = (u8)(i * 37 + 5);
        u8 key[20];
        std::memcpy(key, payload, 20);
        key[0] ^= 1;
        MsgRc4Init(&m_toClient, 20, key);
        m_fromClient = m_toClient;
        u8 record[22] = {1, 22};
        std::memcpy(record + 2, payload, 20);
        EXPECT_EQ(MsgConnFeed(m_conn, record, 22, nullptr), 1u);
        s_current = this;
        MsgTestSetSendProc(Sent);
    }
    ~CAgGameConn() {
        MsgTestSetSendProc(nullptr);
        s_current = nullptr;
        MsgConnClose(m_conn, 0, 0);
    }
    MsgConn* Conn() { return m_conn; }

    // Server messages in the clear (u16 id, then the fields), encrypted and fed as one chunk.
    u32 Feed(const AgBytes& plain) {
        AgBytes wire(plain.size());
        MsgRc4Process(&m_toClient, wire.data(), plain.data(), (u32)plain.size());
        return MsgConnFeed(m_conn, wire.data(), (u32)wire.size(), nullptr);
    }
    // What the client sent so far, decrypted.
    AgBytes Sent() {
        MsgConnFlushPending(m_conn);
        return m_sent;
    }

private:
    static void Sent(MsgConn*, const void* data, u32 bytes) {
        CAgGameConn* self = s_current;
        AgBytes plain(bytes);
        MsgRc4Process(&self->m_fromClient, plain.data(), data, bytes);
        self->m_sent.insert(self->m_sent.end(), plain.begin(), plain.end());
    }

    static inline CAgGameConn* s_current = nullptr;
    MsgConn* m_conn = nullptr;
    MsgRc4   m_toClient;
    MsgRc4   m_fromClient;
    AgBytes  m_sent;
};

class AgentMsgTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        AgentSetConnection(nullptr);
    }

    // Hands a record to the handler registered for its id.
    int Dispatch(const AgBytes& record) {
        u32 id;
        std::memcpy(&id, record.data(), 4);
        MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, nullptr);
        EXPECT_NE(channel, nullptr);
        const MsgRecvDef* def = MsgChannelGetRecvDef(channel, id);
        EXPECT_NE(def, nullptr) << id;
        EXPECT_GE((u32)record.size(), MsgChannelGetRecvSize(channel, id)) << id;  // 0x29 may take 0x2a's record
        AgBytes room(MsgChannelGetRecvSize(channel, id), 0);
        std::memcpy(room.data(), record.data(), record.size() < room.size() ? record.size() : room.size());
        const int result = def->dispatch(room.data(), nullptr);
        MsgChannelRelease(channel);
        return result;
    }
    template <typename T>
    int Send(const T& record) {
        return Dispatch(AgRecord(record));
    }

    void TimeStep(u32 ms) { EXPECT_EQ(Send(AgMsgTime{AGENT_MSG_TIME_STEP, ms}), 1); }
    void TimeSet(u32 time) { EXPECT_EQ(Send(AgMsgTime{AGENT_MSG_TIME_SET, time}), 1); }

    // A standing agent of kind 1 as the server adds it.
    static AgMsgAdd AddRecord(AgentId id, float x, float y) {
        AgMsgAdd m{};
        m.id = AGENT_MSG_ADD;
        m.agent = id;
        m.classValue = 3;
        m.kind = AGENT_DEF_CHAR;
        m.flags = AGENT_FLAG_COLLIDE;
        m.position = {x, y};
        m.direction = {1, 0};
        m.facing = 1;
        m.maxSpeed = 100;
        m.moveSpeed = 1;
        m.boundingRadiusBits = AgBits(20);
        m.teamRadiusBits = AgBits(10);
        m.targetPoint = AGENT_INVALID_POSITION;
        m.segmentPoint = AGENT_INVALID_POSITION;
        return m;
    }
    // The same, moving from (x, y) to target at 100 units/s from the synchronised clock's now.
    AgMsgAdd MovingRecord(AgentId id, float x, float y, float2 target) {
        AgMsgAdd m = AddRecord(id, x, y);
        const float dx = target.x - x, dy = target.y - y;
        const float length = sqrtf(dx * dx + dy * dy);
        const u32 now = AgentGetSyncTime();
        m.pointTime = now;
        m.stopTime = now + (u32)(length * 10.0f);
        m.velocity = {dx / length * 100, dy / length * 100};
        m.targetPoint = target;
        m.segmentPoint = target;
        return m;
    }
    void AddAgent(AgentId id, float x, float y) { ASSERT_EQ(Send(AddRecord(id, x, y)), 1); }

    // Every copy's sync check and clock, to show that a dropped message changed nothing.
    std::vector<u32> WorldState() {
        std::vector<u32> out;
        for (u32 world = 0; world < WORLD_COUNT; ++world) {
            out.push_back(Timer(world).GetTime());
            const TArray<CAgent*>& agents = Context()->world[world].agentArray;
            for (u32 id = 0; id < agents.Count(); ++id) {
                if (CAgent* agent = agents[id]) {
                    out.push_back(id);
                    out.push_back(agent->GetSyncCheck());
                    out.push_back(agent->m_timeStopMovement);
                    out.push_back(agent->m_timeStopRotation);
                    out.push_back(agent->m_flags);
                }
            }
        }
        return out;
    }
};
