// The character client's test kit: a fresh property context per test with the agent layer's
// worlds, the recording tables of the modules above the client (mission, item, agent view), the
// UI notices and the sent message records it sees, its Error lines, and character agents made in
// both worlds of the real agent layer.
#pragma once

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliMsg.h"
#include "Char/Cli/ChCliProcs.h"
#include "Char/Cli/ChCliTest.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Agent/AgPrivate.h"
#include "Engine/Map/MapTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace chtest {

struct Notice {
    u32         msg;
    std::vector<u32> words;  // the payload's first words, or the bare value
};

struct Sent {
    u32             id;
    u32             bytes;
    std::vector<u8> record;
    template <class T>
    const T& As() const {
        return *(const T*)record.data();
    }
};

struct Recorder {
    std::vector<Notice>      notices;
    std::vector<Sent>        sent;
    std::vector<std::string> errors;
    std::vector<std::string> calls;  // the modules above: "name agent ..."
    u32                      map = 0;
    u32                      playerId = 0;
    std::vector<std::pair<u32, void*>> teams;  // owner -> party record
    u32                      itemType = 0;
};

inline Recorder*& Rec() {
    static Recorder* s_rec = nullptr;
    return s_rec;
}

inline u32 NoticeWords(u32 msg) {
    switch (msg) {
        case CHAR_UI_PLAYER_FLAGS:
            return 3;
        case CHAR_UI_PLAYER_VALUE:
            return 2;
        case CHAR_UI_TRACKED_ADD:
        case CHAR_UI_TRACKED_REMOVE:
        case CHAR_UI_AGENT_NAME:
            return 1;
        default:
            return 0;
    }
}

inline void OnBroadcast(u32 msg, const void* p1, const void*) {
    Notice n{msg, {}};
    const u32 words = NoticeWords(msg);
    if (msg == CHAR_UI_LINKED_SET || msg == CHAR_UI_CONTROL_SET)
        n.words.push_back((u32)(uintptr_t)p1);
    for (u32 i = 0; i < words; ++i)
        n.words.push_back(((const u32*)p1)[i]);
    Rec()->notices.push_back(n);
}

inline u32 OnSend(u32 bytes, const void* record) {
    Sent s{*(const u32*)record, bytes, std::vector<u8>((const u8*)record, (const u8*)record + bytes)};
    Rec()->sent.push_back(s);
    return 1;
}

inline void OnLog(u32 severity, const char16_t* text) {
    if (severity != LOG_ERROR || !Rec())
        return;
    std::string narrow;
    for (; *text; ++text)
        narrow += (char)*text;
    Rec()->errors.push_back(narrow);
}

inline void Call(const std::string& text) {
    Rec()->calls.push_back(text);
}

inline std::string Str(u32 v) {
    return std::to_string(v);
}

inline const ChCliMissionProcs& MissionProcs() {
    static const ChCliMissionProcs procs{
        [] { return Rec()->map; },
        [] { return Rec()->playerId; },
        [](u32 agent, u32 index) -> void* {
            u32 seen = 0;
            for (auto& t : Rec()->teams) {
                if (t.first == agent && seen++ == index)
                    return t.second;
            }
            return nullptr;
        },
        [](void* team, u32 agent) { Call("teamAdd " + Str((u32)(uintptr_t)team) + " " + Str(agent)); },
        [](void* team, u32 agent) { Call("teamRemove " + Str((u32)(uintptr_t)team) + " " + Str(agent)); },
    };
    return procs;
}

inline const ChCliAgentViewProcs& ViewProcs() {
    static const ChCliAgentViewProcs procs{
        [](u32 a, u32 p, u32 s) { Call("professions " + Str(a) + " " + Str(p) + " " + Str(s)); },
        [](u32 a, u32 c) { Call("setClass " + Str(a) + " " + Str(c)); },
        [](u32 a) { Call("restoreClass " + Str(a)); },
        [](u32 a) { Call("dataReset " + Str(a)); },
        [](u32 a) { Call("remove " + Str(a)); },
        [](u32 a, u32 c) { Call("createChar " + Str(a) + " " + Str(c)); },
        [](u32 a, u32 c, u32 p) { Call("createPlayer " + Str(a) + " " + Str(c) + " " + Str(p)); },
        [](u32 a, u32 r) { Call("relation " + Str(a) + " " + Str(r)); },
        [](u32 a) { Call("focus " + Str(a)); },
        [] { return 0u; },
    };
    return procs;
}

inline const ChCliItemProcs& ItemProcs() {
    static const ChCliItemProcs procs{[](u32) { return Rec()->itemType; }};
    return procs;
}

struct CharDesc {
    float x = 1000, y = 1000;
    u32   classId = CHAR_CLASS_MONSTER_BASE + 1;
    u32   teamToken = 0;
    float2 direction{1, 0};
};

class ChCliTestBase : public testing::Test {
protected:
    void SetUp() override {
        Rec() = &m_rec;
        LogSinkRegister(OnLog);
        ChCliSetBroadcastProcForTest(OnBroadcast);
        ChCliSetSendProcForTest(OnSend);
        ChCliSetMissionProcs(&MissionProcs());
        ChCliSetAgentViewProcs(&ViewProcs());
        ChCliSetItemProcs(&ItemProcs());
        m_prop = PropContextCreate(0);
        PropContextSet(m_prop);
        float4 rect{0, 0, 20000, 20000};
        AgentSetWorldRect(&rect);
    }
    void TearDown() override {
        AgentClearAll(true);
        PropContextDestroy(m_prop);
        MapTestSetPathRows(nullptr);
        ChCliSetMissionProcs(nullptr);
        ChCliSetAgentViewProcs(nullptr);
        ChCliSetItemProcs(nullptr);
        ChCliSetSendProcForTest(nullptr);
        ChCliSetBroadcastProcForTest(nullptr);
        LogSinkUnregister(OnLog);
        Rec() = nullptr;
    }

    ChCliContext* Context() { return ChCliGetContext(); }

    // A character agent in both worlds; its record's create notification is delivered.
    CChCliBase* AddChar(AgentId id, const CharDesc& d = {}) {
        for (u32 world = 0; world < WORLD_COUNT; ++world) {
            AgentCreateParams p{};
            p.world = world;
            p.id = id;
            p.classValue = d.classId;
            p.kind = AGENT_DEF_CHAR;
            p.position = AgentPointMake(d.x, d.y);
            p.direction = d.direction;
            p.maxSpeed = 100;
            p.moveSpeed = 1;
            p.boundingRadius = 20;
            p.teamToken = d.teamToken;
            p.pointTime = AgGetContext()->world[world].timerQueue.GetTime();
            p.targetPoint = AgentPointNone();
            p.segmentPoint = AgentPointNone();
            EXPECT_NE(AgAgentCreate(p), nullptr);
        }
        AgentAdvance(0);
        return ChCliBaseOfAgent(id);
    }
    void RemoveChar(AgentId id) {
        for (u32 world = 0; world < WORLD_COUNT; ++world)
            AgAgentDestroy(AgFind(world, id));
        AgentAdvance(0);
    }
    // Frames of at most a second while the server's time steps keep coming: the agent clock
    // runs at the real rate.
    void Advance(u32 ms) {
        do {
            const u32 frame = ms < 1000 ? ms : 1000;
            AgGetContext()->lag = 0;
            AgGetContext()->clockDiff = 0;
            AgentAdvance((i32)frame);
            ms -= frame;
        } while (ms);
    }
    // Control of a player's character as the server gives it.
    void Control(CChCliBase* base, u32 bits) {
        AgentNotification n{AGENT_NOTIFY_EVENT, base->m_agent, AGENT_DEF_CHAR, base->m_slot, base->m_agent,
                            AGENT_DEF_CHAR, base->m_slot, bits};
        base->Notify(&n);
    }
    u32 Errors(const std::string& part) const {
        u32 n = 0;
        for (const std::string& e : m_rec.errors)
            n += e.find(part) != std::string::npos;
        return n;
    }
    std::vector<Notice> Notices(u32 msg) const {
        std::vector<Notice> out;
        for (const Notice& n : m_rec.notices) {
            if (n.msg == msg)
                out.push_back(n);
        }
        return out;
    }

    Recorder     m_rec;
    PropContext* m_prop = nullptr;
};

}  // namespace chtest
