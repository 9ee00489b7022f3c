// A fresh agent context per test, a registered kind whose notifications are recorded, fake
// path rows and agents created in both worlds.
#pragma once

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgPrivate.h"
#include "Engine/Map/MapTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The static sits inside an inline function, so every source file that includes this header shares
// one list. It outlives each test, which is why SetUp empties it.
inline std::vector<AgentNotification>& AgTestNotes() {
    static std::vector<AgentNotification> notes;
    return notes;
}

inline std::vector<std::string>& AgTestErrors() {
    static std::vector<std::string> errors;
    return errors;
}

// Stores a copy, so a test can read the notification after the call that delivered it has
// returned.
inline u32 AgTestNotify(const AgentNotification* n) {
    AgTestNotes().push_back(*n);
    return 0;
}

// Gives each agent class data derived from its id, so agent 5 carries 1005. The two trailing
// arrays are left as the caller filled them.
inline void AgTestFactory(AgentId id, u32, u32, AgentNotifyFunc* notify, u32* classData, float[3], u32[3]) {
    *notify = AgTestNotify;
    *classData = 1000 + id;
}

// Keeps errors only, so a test can assert that the list is empty. Each character is cut to one
// byte, which preserves ASCII text and nothing wider.
inline void AgTestLogSink(u32 severity, const char16_t* text) {
    if (severity != LOG_ERROR)
        return;
    std::string narrow;
    for (; *text; ++text)
        narrow += (char)*text;
    AgTestErrors().push_back(narrow);
}

inline bool AgTestWalkable(const AgentPoint*) {
    return true;
}

struct AgentDesc {
    float x, y;
    float radius = 20;
    u32   flags = AGENT_FLAG_COLLIDE;
    float maxSpeed = 100;
    u32   kind = AGENT_DEF_CHAR;
    u32   teamToken = 0;
    float teamRadius = 0;
    float2 direction{1, 0};
};

class AgentTest : public testing::Test {
protected:
    // The lists are emptied before the sink is registered, so an error logged while the
    // definitions are registered already counts against the test.
    void SetUp() override {
        m_prop = PropContextCreate(0);
        PropContextSet(m_prop);
        AgTestNotes().clear();
        AgTestErrors().clear();
        LogSinkRegister(AgTestLogSink);
        AgentRegisterDef(AGENT_DEF_CHAR, AgTestFactory);
        AgentRegisterDef(AGENT_DEF_ITEM, AgTestFactory);
        float4 rect{0, 0, 20000, 20000};
        AgentSetWorldRect(&rect);
    }
    void TearDown() override {
        // The rows point into this fixture's obstacle vector, so they are withdrawn before the
        // fixture goes.
        MapTestSetPathRows(nullptr);
        LogSinkUnregister(AgTestLogSink);
        PropContextDestroy(m_prop);
    }

    AgContext* Context() { return AgGetContext(); }
    // Frames while the server's time steps keep coming: the smoothed clock runs at the real
    // rate (a frame of a second at most, each after a step).
    void Advance(u32 ms) {
        // Splits the time into frames of at most 1000 ms: 2500 runs as 1000, 1000 and 500. The
        // body comes before the check, so 0 still runs one frame of 0 ms.
        do {
            const u32 frame = ms < 1000 ? ms : 1000;
            Context()->lag = 0;
            Context()->clockDiff = 0;
            AgentAdvance((i32)frame);
            ms -= frame;
        } while (ms);
    }
    AgTimer&   Timer(u32 world) { return Context()->world[world].timerQueue; }
    CAgent*    Sync(AgentId id) { return AgFind(WORLD_SYNC, id); }
    CAgent*    Async(AgentId id) { return AgFind(WORLD_ASYNC, id); }

    // Fake path rows: every point walkable, these obstacles.
    void SetObstacles(std::vector<Circle> obstacles) {
        // The vector is stored before its data pointer is taken, because the rows refer to this
        // member's memory. The whole row is overwritten, so a distance function has to be set
        // again after this call, as AgTrackTest does in its SetUp.
        m_obstacles = std::move(obstacles);
        m_rows = {AgTestWalkable, m_obstacles.data(), (u32)m_obstacles.size(), nullptr};
        MapTestSetPathRows(&m_rows);
    }

    // A standing agent in both worlds.
    void Add(AgentId id, const AgentDesc& d) {
        for (u32 world = 0; world < WORLD_COUNT; ++world) {
            AgentCreateParams p{};
            p.world = world;
            p.id = id;
            p.kind = d.kind;
            p.flags = d.flags;
            p.position = AgentPointMake(d.x, d.y);
            p.direction = d.direction;
            p.maxSpeed = d.maxSpeed;
            p.moveSpeed = 1;
            p.boundingRadius = d.radius;
            p.teamToken = d.teamToken;
            p.teamRadius = d.teamRadius;
            // Each copy is stamped with its own world's clock, since the two clocks can differ.
            p.pointTime = Timer(world).GetTime();
            p.targetPoint = AgentPointNone();
            p.segmentPoint = AgentPointNone();
            // A failed assertion leaves only this helper; the calling test carries on.
            ASSERT_NE(AgAgentCreate(p), nullptr);
        }
    }

    // Smoothed-world notifications of one code, in order.
    std::vector<AgentNotification> Notes(u32 code) {
        std::vector<AgentNotification> out;
        for (const AgentNotification& n : AgTestNotes())
            if (n.code == code)
                out.push_back(n);
        return out;
    }

    float2 Pos(AgentId id) {
        float2 p;
        AgentGetPosition(&p.x, &p.y, id);
        return p;
    }

    PropContext*         m_prop = nullptr;
    // Owns the circles that m_rows points at, so it may change only through SetObstacles.
    std::vector<Circle>  m_obstacles;
    MapTestPathRows      m_rows{};
};
