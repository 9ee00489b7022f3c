// Inside the agent layer: the context with its two worlds, the grid, the timer and notification
// queues, and the agent object. The server-message handlers and the tests use it; other modules
// use Agent.h.
//
//   AgContext, AgWorld, AgentDef     the layer's state (AgGetContext)
//   AgCellRect, AgMap                the grid of 2048-unit cells, two links
//   AgTimer                          a world's clock and timer queue
//   AgNotifyQueue                    the notification queue and the deferred deletion
//   CAgent                           one copy of one agent in one world
//   AgentCreateParams, AgAgentCreate, AgAgentDestroy, AgBind   creation, destruction, binding
//   AgTrack*                         hooks of the position tracking
#pragma once

#include "Base/Os/Mem.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/MathVec.h"
#include "Base/Rtl/PriQ.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentTimer.h"

#include <vector>

struct MsgConn;

// Pi as the movement and the server's headings use it.
constexpr float AG_PI = 3.14159265f;

constexpr u32 WORLD_SYNC  = 0;
constexpr u32 WORLD_ASYNC = 1;
constexpr u32 WORLD_COUNT = 2;

// m_flags: bits 0..15 the server's, 16..21 internal.
constexpr u32 AGENT_FLAG_COLLIDE              = 0x1;
constexpr u32 AGENT_FLAG_INVISIBLE            = 0x2;
constexpr u32 AGENT_FLAG_ROTATE_WHILE_MOVING  = 0x4;
constexpr u32 AGENT_FLAG_PASS_OBSTACLES       = 0x8;
constexpr u32 INTERNAL_FLAG_DESTROYING        = 0x10000;
constexpr u32 INTERNAL_FLAG_IN_WORLD          = 0x20000;
constexpr u32 INTERNAL_FLAG_DETOURING         = 0x40000;
constexpr u32 INTERNAL_FLAG_MOVEMENT_STALE    = 0x80000;
constexpr u32 INTERNAL_FLAGS_MASK             = 0x3F0000;

constexpr float AGENT_MIN_MOVE_SPEED = 0.01f;
constexpr float AGENT_MAX_MOVE_SPEED = 1.0f;
constexpr float AGENT_MIN_ROTATION_RATE = 0.03141593f;
constexpr float AGENT_MAX_ROTATION_RATE = 62.831856f;
constexpr float AGENT_DEFAULT_SPACING   = 56.0f;
constexpr float AGENT_WORLD_MARGIN      = 1024.0f;
// A server's bounding radius above this is refused: an agent's circle enters every grid cell it
// touches on both links of both worlds, each cell's bit array as long as the agent's id.
constexpr float AGENT_MAX_BOUNDING_RADIUS = 8192.0f;

constexpr u32   AGENT_LONGEST_DELAY   = 0x1fffffff;  // ms; also an endless rotation's length
constexpr u32   AGENT_EVENT_SLOT_MASK = 63;          // cell, obstacle, contact: end of a 64 ms slot
constexpr u32   AGENT_EVENT_HORIZON   = 60000;       // ms
constexpr float AGENT_OBSTACLE_HORIZON = 536870.9375f;  // s
constexpr u32   AGENT_MAX_DETOURS      = 6;
constexpr float AGENT_DETOUR_MARGIN    = 10.0f;
constexpr float AGENT_AHEAD_COSINE     = 0.5f;
constexpr float AGENT_IMMEDIATE_OBSTACLE = 0.0005f;  // s
constexpr u32   AGENT_KEEP_PLANE       = 0xFFFFFFFF;

// Timer runs at one instant: from the first count on, an agent scheduled at the current instant
// goes to the next millisecond; at the second the advance moves the rest of that instant on.
constexpr u32 AGENT_TIMER_REPS_LATE  = 3072;
constexpr u32 AGENT_TIMER_REPS_LIMIT = 4096;

// ---- Grid -------------------------------------------------------------------------------

constexpr float AG_CELL_SIZE = 2048.0f;
constexpr u32   AG_LINKS     = 2;
constexpr i32   AG_CELL_MAX  = 32767;        // cell coordinates stay within +-AG_CELL_MAX
constexpr u32   AG_CELLS_MAX = 1u << 18;     // cells of one link of one world

// Half-open cell rectangle; all zero is the empty rectangle.
struct AgCellRect {
    i16 x0, y0, x1, y1;
};
inline bool operator==(const AgCellRect& a, const AgCellRect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

class AgMap {
public:
    void SetDims(const AgCellRect& dims);  // cells keep their coordinates; those outside go, new ones empty
    const AgCellRect& Dims() const { return m_dims; }
    static AgCellRect CellRect(const float2& point, float radius);  // of the circle; ints clipped to i16
    void Clamp(AgCellRect* rect) const;
    // Moves the agent's bit from the stored rectangle's cells to the new one's; false when the
    // clamped new rectangle equals the stored one.
    bool Update(u32 link, AgentId id, AgCellRect* stored, AgCellRect rect);
    CBitArray* Query(CBitArray* result, u32 link, AgCellRect rect) const;  // the agents of those cells
    void CheckPoint(const AgentPoint& point) const;  // asserts the point lies within the grid

private:
    CBitArray&       Cell(u32 link, i32 cx, i32 cy);
    const CBitArray& Cell(u32 link, i32 cx, i32 cy) const;

    std::vector<CBitArray> m_cells[AG_LINKS];
    AgCellRect             m_dims{};
};

// ---- Timer queue -------------------------------------------------------------------------

class CAgent;

class AgTimer {
public:
    AgTimer();
    i32  Advance(u32 elapsedMs);           // runs due agents; ms to the next, or -1
    void Schedule(CAgent* agent, u32 targetMs);
    void Remove(CAgent* agent);
    void SetTime(u32 time);                // moves every queued target by the same step
    u32  GetTime() const { return m_time; }
    u32  Count() const { return m_queue.Count(); }

private:
    void MoveInstantOn();  // the agents due now go to the next millisecond

    bool                           m_advancing = false;
    bool                           m_errorRepsAtTime = false;
    TPriQ<CAgent, TPriorityTimeId> m_queue;
    u32                            m_time = 0;
};

// ---- Notification queue -----------------------------------------------------------------

struct AgNotifyEntry {
    AgentNotifyFunc func;
    u32             classData;
};

struct AgNotifyRecord {
    AgentNotifyFunc   func;
    AgentNotification n;
};

class AgNotifyQueue {
public:
    AgNotifyQueue();
    void Register(AgentId id, AgentNotifyFunc func, u32 classData);
    void Unregister(AgentId id);
    void Queue(u32 code, const CAgent* agent, const CAgent* other, u32 word);
    void Deliver();
    bool IsEmpty() const { return !m_records[0].Count() && !m_records[1].Count(); }
    const AgNotifyEntry* Entry(AgentId id) const { return id < m_entries.Count() ? m_entries.At(id) : nullptr; }

private:
    void DeliverArray(TArray<AgNotifyRecord>* records);

    u32                    m_current = 0;
    TArray<AgNotifyEntry>  m_entries;
    TArray<AgNotifyRecord> m_records[2];
};

// ---- Clock smoothing and tracking ------------------------------------------------------------

constexpr u32 AG_RATE_DENOM          = 32;
constexpr u32 AG_TOLERANCE_TIME      = 250;    // ms
constexpr u32 AG_LAG_SLOW            = 1250;   // ms without a time step: the smoothed clock slows
constexpr u32 AG_LAG_STOP            = 3250;   // ms: it stands still
constexpr float AG_CORRECT_DISTANCE  = 25.0f;
constexpr u32 AG_HISTORY_REFRESH     = 3333;   // ms
constexpr u32 AG_REPEAT_SUPPRESS     = 2500;   // ms
constexpr u32 AG_BLOCK_REUSE_AGE     = 5000;   // ms; reused when older than this
constexpr u32 AG_BLOCK_NODES         = 256;
constexpr u32 AG_BLOCKS_MAX          = 1024;   // past this the oldest block is reused at any age
constexpr float AG_CONTROLLED_NEAR   = 100.0f;
constexpr float AG_CONTROLLED_FAR    = 300.0f;

struct AgTrackNode {
    u32          time;
    AgTrackNode* older;
    AgentPoint   point;
    float2       velocity;
    float        maxSpeed;
    float        moveSpeed;
    u32          facing;
};

struct AgTrackBlock {
    u32         used;
    AgTrackNode nodes[AG_BLOCK_NODES];
};

struct AgTrackState {
    bool         clientControlled;
    AgTrackNode* history;   // newest node; older ones follow its links
    AgentPoint   endPoint;  // where the recorded copy's segment ends (its point when standing)
    u32          endTime;
};

struct AgTrack {
    u32                    agentCount = 0;  // copies, of both worlds
    u32                    rateRemainder = 0;
    TArray<AgTrackBlock*>  blocks{8};       // in order of first use; the last is in use
    AgentId                lastControlled = 0;
    u32                    prevLag = 0;
    TArray<AgTrackState>   states{9};
};

// ---- Context ------------------------------------------------------------------------------

struct AgentDef {
    AgentClassFactory classFactoryFunc;
    float             spacing;
};

struct AgWorld {
    TArray<CAgent*> agentArray{64};
    AgMap           map;
    AgTimer         timerQueue;
};

// The client objects' timers (AgentTimer.h) on the smoothed world's clock.
struct AgClientTimers {
    AgClientTimers();
    TPriQ<AgentTimer, TPriorityTimeId> queue;
    u32                                sequence = 0;  // of the last entry set
};

struct AgContext {
    AgContext();
    ~AgContext();
    AgContext(const AgContext&) = delete;
    static void* operator new(size_t bytes, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {
        return MemAlloc((u32)bytes, 0, file, line);
    }
    static void operator delete(void* block) { MemFree(block); }
    static void operator delete(void* block, const char*, u32) { MemFree(block); }
    AgContext& operator=(const AgContext&) = delete;

    CBitArray* TakeScratch();     // a query result for one neighbour scan (scans nest)
    void       ReleaseScratch();

    TArray<CBitArray*> scratch{8};
    u32                scratchDepth = 0;
    AgentDef           def[AGENT_MAX_DEF_COUNT]{};
    AgNotifyQueue      notifyQueue;
    AgWorld            world[WORLD_COUNT];
    float4             worldDims{};
    bool               hasWorldRect = false;
    bool               syncWarningOff = false;
    MsgConn*           connection = nullptr;  // the game connection, for the lag messages
    i32                clockDiff = 0;         // synchronised minus smoothed clock at the last step
    u32                lag = 0;               // real ms seen by AgentAdvance since the last step
    AgTrack            track;
    AgClientTimers     clientTimers;
};

AgContext* AgGetContext();
// Advances the smoothed world by elapsedMs, running the client timers due on the way.
void AgAdvanceWithClientTimers(AgContext* context, u32 elapsedMs);
CAgent*    AgFind(u32 world, AgentId id);   // null for an id out of range or free
CAgent*    AgGet(u32 world, AgentId id);    // asserts that the agent exists

// ---- Agent -----------------------------------------------------------------------------------

class CAgent {
public:
    CAgent();
    virtual ~CAgent();
    virtual void OnTimer();

    static void* operator new(size_t bytes, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {
        return MemAlloc((u32)bytes, 0, file, line);
    }
    static void operator delete(void* block) { MemFree(block); }
    static void operator delete(void* block, const char*, u32) { MemFree(block); }

    bool IsInWorld() const { return (m_flags & INTERNAL_FLAG_IN_WORLD) != 0; }
    bool IsMoving() const { return m_timeStopMovement != 0; }
    bool IsRotating() const { return m_timeStopRotation != 0; }
    bool IsDestroying() const { return (m_flags & INTERNAL_FLAG_DESTROYING) != 0; }
    u32  TimerTarget() const { return m_timer.Get().time; }
    u32  WorldTime() const;

    AgentPoint PointAt(u32 time) const;
    AgentPoint GetPoint(u32 time) const;
    float      CurrentAngle(u32 time);
    void       Rebase();

    void StartSegment(const AgentPoint& end, bool detour, bool applyFacing);
    void HaltAt(const AgentPoint& point);
    bool HoldInWorld();  // points outside the world rectangle moved to its edge; true if any was
    void Stop();
    void Teleport(const AgentPoint& point);
    bool MoveTo(const AgentPoint& point, AgentId targetAgent, u32 plane);
    void SetSpeedAndFacing(float moveSpeed, u32 facing);
    void SetMaxSpeed(float maxSpeed);
    void SetFlags(u32 flags);
    void SetTeamToken(u32 token);
    void SetDirection(const float2& v, u32 mode);
    void Rotate(float targetAngle, float rate);
    void StopRotation();

    bool       UpdateCells(u32 time, const AgentPoint& point);
    bool       CheckObstacles(u32 time, AgentPoint point);
    bool       CheckContacts(u32 time, AgentPoint point, bool recalcAll, bool approachAll);
    void       ReplanOthers(u32 time, const AgentPoint& point, bool recalcAll, bool approachAll);
    AgentPoint FindDetour(const AgentPoint& point, const float2& centre, float combinedRadiusSq);
    bool       CanMoveTo(const AgentPoint& from, const AgentPoint& to);
    float      CombinedRadiusSq(const CAgent* other) const;
    bool       Schedule(u32 time);
    void       CopyFromSync(CAgent* sync, bool copyRotation);

    // Reports a notification when this is the smoothed copy.
    void Report(u32 code, const CAgent* other, u32* param);

    TPriorityTimeId m_timer;  // entry in the world's timer queue {queue, index, {target, id}}
    AgContext*      m_context = nullptr;
    AgentId         m_id = 0;
    u32             m_class = 0;
    u32             m_agentDef = 0;
    u32             m_flags = 0;
    u32             m_world = 0;
    TArray<CAgent*> m_bindSourceArray{64};
    CAgent*         m_bindTarget = nullptr;
    u32             m_timeCellEvent = 0;
    u32             m_timeObstacleEvent = 0;
    u32             m_timeRadiusEvent = 0;
    u32             m_timeStopMovement = 0;
    u32             m_timeStopRotation = 0;
    u32             m_moveNotifyParam = 0;
    u32             m_rotateNotifyParam = 0;
    u32             m_pointTime = 0;
    float           m_maxSpeed = 0;
    float           m_moveSpeed = 1;
    u32             m_detourCount = 0;
    AgentPoint      m_lastPathPoint;
    AgentPoint      m_point;
    AgentPoint      m_segmentPoint;
    AgentId         m_targetAgent = 0;
    AgentPoint      m_targetPoint;
    float2          m_velocity{};
    float           m_facingAngle;
    float2          m_direction{};
    u32             m_facing = 0;
    float           m_rotationRate = 0;
    float           m_targetAngle = 0;
    float           m_boundingRadius = 0;
    u32             m_visibilityDefMask[2]{};
    float           m_visibilityRadius[2]{};
    u32             m_visibilityRadiusCount = 0;
    u32             m_teamToken = 0;
    float           m_teamRadius = 0;
    AgCellRect      m_cellRect[AG_LINKS]{};

    // The XOR of the raw words of the point's x, y and plane and the velocity's x and y: what
    // the server's sync check compares.
    u32 GetSyncCheck() const;

private:
    AgWorld& World() const;
    float4   LinkRectWorld(u32 link) const;
};

// Everything a creation message gives for one copy; times are of that world's clock.
struct AgentCreateParams {
    u32        world;
    AgentId    id;
    u32        classValue;
    u32        kind;
    u32        flags;  // the server's bits 0..15
    AgentPoint position;
    float2     direction;
    u32        facing;
    float      maxSpeed;
    float      moveSpeed;
    float      boundingRadius;
    u32        teamToken;
    float      teamRadius;
    u32        stopTime;
    u32        rotationEndTime;
    u32        pointTime;
    u32        detourCount;
    float2     velocity;
    AgentPoint targetPoint;
    AgentId    targetAgent;
    AgentPoint segmentPoint;
};

// Creates one copy (the synchronised one first). Null, with an Error line, when the worlds have
// no rectangle yet or the id is 0 or at AGENT_ID_LIMIT or above; nothing grows then.
CAgent* AgAgentCreate(const AgentCreateParams& params);
void    AgAgentDestroy(CAgent* agent);           // starts the destruction of one copy
void    AgBind(CAgent* source, CAgent* target);  // source follows target's segments (same world)

float TimeToContact(float distSq, float relSpeedSq, float dot, float combinedRadiusSq);

// Clock smoothing and position tracking of the smoothed world.
void AgTrackAddAgent(AgContext* context, AgentId id);     // a copy was created, in either world
void AgTrackRemoveAgent(AgContext* context, AgentId id);  // a copy was deleted
void AgTrackOnChange(CAgent* agent);
void AgTrackMarkControlled(AgentId id);
bool AgTrackIsControlled(AgentId id);  // client-controlled now
void AgTrackReleaseControl(AgentId id);
AgentId AgTrackLastControlled();  // the agent last marked client-controlled, 0 for none
void AgTrackUpdate();
u32  AgClockStep(u32 elapsedMs);  // the smoothed clock's rate step: the scaled elapsed time
void AgClockTimeStep(u32 elapsedMs);  // a server time step (message 0x1e)
void AgClockTimeSet(u32 time);        // a server time set (message 0x1f)
void AgTrackFree(AgTrack* track);      // every block and state
void AgMsgLink();  // nothing; the context's file calls it so that the message tables link with it
