// Character base records: one per character agent, made by the factory the context registers
// for the character kind. A record follows its agent through the agent layer's notifications,
// creates the agent's view and, for the controlled character, walks paths with speed factors,
// turns toward the facing direction and reports rotations (message 0x40).
//
//   ChCliBaseFactory            the character kind's class factory (AgentRegisterDef)
//   CChCliBase                  the record; its operations serve the value dispatch and the
//                               player's movement requests
//
// Game thread only.
#pragma once

#include "Base/Os/Mem.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentTimer.h"

constexpr u32 CHAR_EQUIP_SLOTS = 9;
constexpr u32 CHAR_PATH_POINTS = 8;
constexpr u32 CHAR_ITEM_TYPE_NONE   = 46;
constexpr u32 CHAR_ITEM_TYPE_BUNDLE = 6;

// Record flags.
constexpr u32 CHAR_BASE_FLAG_NO_MOVE     = 0x1;   // value kind 8
constexpr u32 CHAR_BASE_FLAG_CONTROLLED  = 0x2;
constexpr u32 CHAR_BASE_FLAG_AUTO_MOVE   = 0x4;
constexpr u32 CHAR_BASE_FLAG_NO_TURN     = 0x20;
constexpr u32 CHAR_BASE_FLAG_DISPLAY     = 0x40;

// Timer bits.
constexpr u32 CHAR_BASE_TIMER_MOVE      = 0x1;
constexpr u32 CHAR_BASE_TIMER_DIRECTION = 0x2;
constexpr u32 CHAR_BASE_MOVE_DELAY_MS      = 250;
constexpr u32 CHAR_BASE_DIRECTION_DELAY_MS = 100;
constexpr u32 CHAR_BASE_DIRECTION_CHECK_MS = 2000;
constexpr u32 CHAR_HIT_RECENT_MS           = 2500;

// Move kinds.
constexpr u32 CHAR_MOVE_DIRECTION = 0;
constexpr u32 CHAR_MOVE_POINT     = 1;

// UI notices of the records.
constexpr u32 CHAR_UI_CONTROL_LOST  = 0x10000013;
constexpr u32 CHAR_UI_CONTROL_SET   = 0x10000021;  // bare player id
constexpr u32 CHAR_UI_CONTROLLED_STOP = 0x1000004f;

// The rotation message's record (0x40).
constexpr u32 CHAR_MSG_ROTATION = 0x40;

void ChCliBaseFactory(AgentId agent, u32 classValue, u32 zero, AgentNotifyFunc* notify, u32* classData,
                      float visibilityRadius[3], u32 visibilityDefMask[3]);

struct ChCliContext;

class CChCliBase {
public:
    CChCliBase(u32 agent, u32 classId);
    ~CChCliBase();
    CChCliBase(const CChCliBase&) = delete;
    CChCliBase& operator=(const CChCliBase&) = delete;
    static void* operator new(size_t bytes, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {
        return MemAlloc((u32)bytes, MEM_FLAG_ZERO, file, line);
    }
    static void operator delete(void* block) { MemFree(block); }
    static void operator delete(void* block, const char*, u32) { MemFree(block); }

    void Notify(const AgentNotification* notification);
    void OnTimer();
    void OnClockMoved(u32 step);  // a clock set moved the queued timer by step

    // Operations of the value dispatch.
    void SetValue(u32 kind, u32 sourceAgent, u32 value);
    void SetFloatValue(u32 kind, float x);
    void SetEquipment(u32 index, u32 item);
    void SetStatus(u32 status);
    // Operations of the player's movement requests.
    void SetFacingDirection(float x, float y);
    void SetAutoMove(bool on);
    void Stop();
    void StopMoving();
    void TurnInput(float x);
    u32  PathMove(const AgentPoint* start, const float2* direction, const AgentPoint* target, u32 code);
    u32  PointMove(const AgentPoint* target);
    // The record stops acting as the controlled character: the flag, and the movement updates
    // and direction checks that need it, go.
    void ReleaseControl();

    bool IsPlayer() const { return (m_class & 0xF0000000u) == 0x30000000u; }
    u32  EffectiveClass() const { return m_overrideClass ? m_overrideClass : m_class; }

    AgentTimer m_timer;
    u32        m_slot = 0;  // the class data word: index in the context's list + 1
    u32        m_agent;
    u32        m_class;
    u32        m_overrideClass = 0;
    u32        m_hideMask = 0;
    u32        m_equip[CHAR_EQUIP_SLOTS] = {};
    u32        m_itemType0 = CHAR_ITEM_TYPE_NONE;
    float2     m_facing{0, 0};
    float2     m_pathDirection{0, 0};
    u32        m_directionCode = 1;
    u32        m_moveKind = CHAR_MOVE_POINT;
    u32        m_flags = 0;
    u32        m_sequence = 0;
    float      m_speed = 1.0f;
    AgentPoint m_path[CHAR_PATH_POINTS];
    AgentPoint m_sourcePoint;
    u32        m_sourceTime = 0;  // 0: no point remembered
    float      m_rotationInput = 0;
    float      m_lastRotation[2] = {0, 0};  // angle, rate
    u32        m_status = 0;
    u32        m_timerBits = 0;
    u32        m_due[2] = {};
    u32        m_lastDirectionChange = 0;
    float      m_floatValue = 0;

private:
    void RequestMoveUpdate();
    void RequestDirectionCheck();
    void Schedule();
    void MoveUpdate();
    void ResetPath();
    void FillPath(const AgentPoint* points, u32 first, u32 count);
    void SendRotation(float angle, float rate);
    void TakeControl(ChCliContext* context);
    void OnCreate();
    void OnDestroy();
    void OnControl(u32 bits);
    void PathStep(u32 sequence);
    bool CheckControlledTeam();
};
