// 1,000 agents walking to random targets on a flat 20,000 x 20,000 map for 60 s of game time,
// with collisions between agents (and, on our side, a few hundred obstacle circles of fake path
// rows): our event-driven worlds advanced frame by frame at 60 Hz against Detour's crowd
// (dtCrowd::update at 60 Hz over a one-polygon navigation mesh, its obstacle avoidance off).
// Both sides use speed 100 units/s and the same contact distance (our radius 20 plus half the
// kind's spacing of 56 is Detour's radius 48); an agent that arrives or is stopped gets a new
// target. Each side reports how many targets its agents reached.
#include "Engine/Agent/AgPrivate.h"
#include "Engine/Map/MapTest.h"

#include "Base/Rtl/Prop.h"

#include "BenchReport.h"

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>

#include <math.h>

#include <memory>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr u32   AGENTS    = 1000;
constexpr u32   OBSTACLES = 300;
constexpr float SIZE      = 20000;
constexpr float SPEED     = 100;
// 3600 frames make the 60 seconds named in the reports; at speed 100 an agent walks at most 6000
// units in that time.
constexpr u32   FRAMES    = 60 * 60;

struct Scene {
    std::vector<float2> starts;
    std::vector<float2> targets;  // a long list drawn from in turn
    std::vector<Circle> obstacles;
};

const Scene& GetScene() {
    // Built once from a fixed seed and shared by both rows, so starts and targets are identical.
    // The braces draw from rng left to right, and an added or reordered draw changes everything
    // after it.
    static const Scene scene = [] {
        Scene s;
        std::mt19937 rng(1083);
        std::uniform_real_distribution<float> where(200, SIZE - 200), size(20, 80);
        for (u32 i = 0; i < OBSTACLES; ++i)
            s.obstacles.push_back({where(rng), where(rng), size(rng)});
        // A point needs 60 units of room outside an obstacle's edge: a circle of radius 80 rejects
        // points nearer than 140 to its centre. Starts are not tested against each other, so
        // agents may begin in contact.
        auto clear = [&](float2 p) {
            for (const Circle& c : s.obstacles)
                if ((p.x - c.cx) * (p.x - c.cx) + (p.y - c.cy) * (p.y - c.cy) < (c.r + 60) * (c.r + 60))
                    return false;
            return true;
        };
        while (s.starts.size() < AGENTS) {
            float2 p{where(rng), where(rng)};
            if (clear(p))
                s.starts.push_back(p);
        }
        while (s.targets.size() < 20 * AGENTS) {
            float2 p{where(rng), where(rng)};
            if (clear(p))
                s.targets.push_back(p);
        }
        return s;
    }();
    return scene;
}

// ---- Ours ----------------------------------------------------------------------------------

u32 s_arrivals;
// The notify callback gets no benchmark state, so these counters are global and set to zero in
// each iteration. All agents draw from the one list, so who gets which target depends on the order
// of the notifications.
u32 s_nextTarget;

bool Walkable(const AgentPoint*) {
    return true;
}

u32 OnNotify(const AgentNotification* n) {
    // A stopped agent also gets a new target, or it would stand still for the rest of the run, but
    // only arrivals are counted.
    if (n->code != AGENT_NOTIFY_ARRIVED && n->code != AGENT_NOTIFY_MOVE_STOPPED)
        return 0;
    if (n->code == AGENT_NOTIFY_ARRIVED)
        ++s_arrivals;
    const Scene& scene = GetScene();
    const float2 t = scene.targets[s_nextTarget++ % scene.targets.size()];
    AgentPoint target = AgentPointMake(t.x, t.y);
    AgentMoveTo(n->agent, &target, 1.0f, 1, 0);
    return 0;
}

void Factory(AgentId, u32, u32, AgentNotifyFunc* notify, u32* classData, float[3], u32[3]) {
    *notify = OnNotify;
    *classData = 0;
}

void BM_CrowdOurs(benchmark::State& state) {
    const Scene& scene = GetScene();
    // rows points into the static scene and is handed over by address, so it lives outside the
    // loop and is withdrawn before the context is destroyed.
    MapTestPathRows rows{Walkable, scene.obstacles.data(), (u32)scene.obstacles.size(), nullptr};
    for (auto _ : state) {
        state.PauseTiming();
        // Agents are not destroyed one by one, and ids 1 to 1000 are used again in each iteration,
        // so every run gets a fresh context, made current before the setup calls below.
        PropContext* prop = PropContextCreate(0);
        PropContextSet(prop);
        MapTestSetPathRows(&rows);
        AgentRegisterDef(AGENT_DEF_CHAR, Factory);
        float4 rect{0, 0, SIZE, SIZE};
        AgentSetWorldRect(&rect);
        s_arrivals = 0;
        s_nextTarget = 0;
        for (u32 i = 0; i < AGENTS; ++i) {
            for (u32 world = 0; world < WORLD_COUNT; ++world) {
                AgentCreateParams p{};
                p.world = world;
                p.id = i + 1;
                p.kind = AGENT_DEF_CHAR;
                p.flags = AGENT_FLAG_COLLIDE;
                p.position = AgentPointMake(scene.starts[i].x, scene.starts[i].y);
                p.direction = {1, 0};
                p.maxSpeed = SPEED;
                p.moveSpeed = 1;
                p.boundingRadius = 20;
                p.targetPoint = p.segmentPoint = AgentPointNone();
                AgAgentCreate(p);
            }
        }
        // Advancing by zero before the timer resumes keeps whatever creation left due out of the
        // measurement.
        AgentAdvance(0);
        state.ResumeTiming();

        for (u32 i = 0; i < AGENTS; ++i) {
            const float2 t = scene.targets[s_nextTarget++];
            AgentPoint target = AgentPointMake(t.x, t.y);
            AgentMoveTo(i + 1, &target, 1.0f, 1, 0);
        }
        for (u32 frame = 0; frame < FRAMES; ++frame) {
            // Whole milliseconds cannot give 16.67, so the steps run 17, 17, 16: 50 ms for three
            // frames, and exactly 60,000 ms for 3600.
            const u32 ms = frame % 3 == 2 ? 16 : 17;  // 60 frames a second
            AgClockTimeStep(ms);  // the server's step keeps the smoothed clock at the real rate
            AgentAdvance((i32)ms);
        }

        state.PauseTiming();
        MapTestSetPathRows(nullptr);
        PropContextDestroy(prop);
        state.ResumeTiming();
    }
    BenchSetCheck(state, "arrivals " + std::to_string(s_arrivals) + " in 60 s");
}

// ---- Detour's crowd ---------------------------------------------------------------------------

struct DetourWorld {
    dtNavMesh*      mesh = nullptr;
    dtCrowd*        crowd = nullptr;
    // The crowd uses the mesh, so it is freed first. Both free functions accept null, so a world
    // whose building failed halfway can be destroyed too.
    ~DetourWorld() {
        dtFreeCrowd(crowd);
        dtFreeNavMesh(mesh);
    }
};

// One square polygon over the whole map (x, z; y up), in unit cells.
bool BuildFlatMesh(DetourWorld* w) {
    // These are x, y, z of the four corners in cells; with cs = 1 a cell is one unit wide, and
    // 20,000 fits in an unsigned short.
    unsigned short verts[] = {0, 0, 0, 0, 0, (unsigned short)SIZE, (unsigned short)SIZE, 0, (unsigned short)SIZE,
                              (unsigned short)SIZE, 0, 0};
    const int nvp = 6;
    unsigned short polys[2 * nvp];
    // 0xffff marks unused vertex slots in the first half of the array and, in the second half,
    // edges without a neighbour; only the four corners are filled in.
    for (int i = 0; i < 2 * nvp; ++i)
        polys[i] = 0xffff;
    polys[0] = 0, polys[1] = 1, polys[2] = 2, polys[3] = 3;
    // The flag has to be nonzero, or the default query filter would reject the polygon.
    unsigned short flags = 1;
    unsigned char areas = 0;
    dtNavMeshCreateParams params{};
    params.verts = verts;
    params.vertCount = 4;
    params.polys = polys;
    params.polyFlags = &flags;
    params.polyAreas = &areas;
    params.polyCount = 1;
    params.nvp = nvp;
    params.walkableHeight = 2;
    params.walkableRadius = 1;
    params.walkableClimb = 1;
    params.bmin[0] = 0, params.bmin[1] = 0, params.bmin[2] = 0;
    params.bmax[0] = SIZE, params.bmax[1] = 1, params.bmax[2] = SIZE;
    params.cs = 1;
    params.ch = 1;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size))
        return false;
    w->mesh = dtAllocNavMesh();
    // DT_TILE_FREE_DATA hands data to the mesh once init succeeds; on failure it is still ours to
    // free.
    if (dtStatusFailed(w->mesh->init(data, size, DT_TILE_FREE_DATA))) {
        dtFree(data);
        return false;
    }
    w->crowd = dtAllocCrowd();
    // 48 is the crowd's maximum agent radius and has to stay at or above ap.radius.
    return w->crowd->init(AGENTS, 48, w->mesh);
}

void BM_CrowdDetour(benchmark::State& state) {
    const Scene& scene = GetScene();
    u32 arrivals = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<DetourWorld>();
        if (!BuildFlatMesh(world.get())) {
            state.SkipWithError("navigation mesh");
            return;
        }
        dtCrowd* crowd = world->crowd;
        const dtNavMeshQuery* query = crowd->getNavMeshQuery();
        const dtQueryFilter* filter = crowd->getFilter(0);
        const float extents[3] = {10, 10, 10};
        dtCrowdAgentParams ap{};
        ap.radius = 48;
        ap.height = 2;
        ap.maxAcceleration = 100000;  // constant speed, as ours
        ap.maxSpeed = SPEED;
        ap.collisionQueryRange = ap.radius * 4;
        ap.pathOptimizationRange = ap.radius * 30;
        ap.updateFlags = 0;  // no obstacle avoidance, no separation
        u32 next = 0;
        std::vector<float2> goal(AGENTS);
        // The crowd does not announce arrivals, so the target is also kept in goal for the
        // distance test in the frame loop.
        auto aim = [&](int idx) {
            const float2 t = scene.targets[next++ % scene.targets.size()];
            goal[idx] = t;
            const float pos[3] = {t.x, 0, t.y};
            dtPolyRef ref = 0;
            float nearest[3];
            query->findNearestPoly(pos, extents, filter, &ref, nearest);
            crowd->requestMoveTarget(idx, ref, nearest);
        };
        for (u32 i = 0; i < AGENTS; ++i) {
            const float pos[3] = {scene.starts[i].x, 0, scene.starts[i].y};
            // A new crowd fills its slots from 0, so agent i gets index i, which goal and
            // getAgent() rely on.
            crowd->addAgent(pos, &ap);
        }
        arrivals = 0;
        state.ResumeTiming();

        for (u32 i = 0; i < AGENTS; ++i)
            aim((int)i);
        for (u32 frame = 0; frame < FRAMES; ++frame) {
            crowd->update(1.0f / 60, nullptr);
            for (u32 i = 0; i < AGENTS; ++i) {
                const dtCrowdAgent* agent = crowd->getAgent((int)i);
                const float dx = agent->npos[0] - goal[i].x, dz = agent->npos[2] - goal[i].y;
                if (dx * dx + dz * dz <= 1.0f) {
                    ++arrivals;
                    aim((int)i);
                }
            }
        }
        state.PauseTiming();
        // Freed while the timer is paused; left to the unique_ptr, this would run after
        // ResumeTiming() and be measured.
        world.reset();
        state.ResumeTiming();
    }
    BenchSetCheck(state, "arrivals " + std::to_string(arrivals) + " in 60 s");
}

}  // namespace

BENCHMARK(BM_CrowdOurs)->Name("AgentCrowd60s/ours/1000_agents")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrowdDetour)->Name("AgentCrowd60s/detour/1000_agents")->Unit(benchmark::kMillisecond);
