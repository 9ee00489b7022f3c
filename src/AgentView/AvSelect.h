// Target selection: the manual, automatic, pending and hover targets among the views, the
// automatic choice every second frame (mouse and keyboard or gamepad rules), the selection
// rings, the server's target message and the target cursor.
//
//   AvSelectStartup, AvSelectShutdown, AvSelectUpdate       life and frame
//   AvSelectSetTarget, AvSelectSetTargets, AvSelectSetHover  the one place targets change
//   AvSelectGet*, AvSelectIsLocked                           what is chosen
//   AvSelectSetModeA/B, AvSelectSetAutoTargetMode, AvSelectSetAlwaysSearch,
//   AvSelectSetAimDirection, AvSelectSetFilterFlags          the choice's settings
//   AvSelectCreateArt, AvSelectShowTargetCursor              ring overlays, the target cursor
//   AvSelectOnViewCreated, AvSelectOnAgentRemoved, AvSelectRefreshAgent, AvSelectSuspend
//
// Every stored id names a view that exists (asserted); the manager drops a removed view first.
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/Services/AgentPoint.h"

enum EAvAutoTargetMode : u32 {
    AV_AUTO_TARGET_MODE_MOUSE   = 0,
    AV_AUTO_TARGET_MODE_GAMEPAD = 1,
    AV_AUTO_TARGET_MODES        = 2,
};

constexpr u32 SELECT_ART                    = 3;  // 0 dashed ring, 1 double ring, 2 single ring
constexpr u32 AV_FILE_SELECT_TEXTURE        = 9089;
constexpr u32 AV_FILE_SELECT_DASHED_TEXTURE = 9091;
constexpr u32 AV_FILE_TARGET_CURSOR         = 9097;
constexpr u32 AV_CLASS_FLAG_UNTARGETABLE    = 0x10000;

struct AvTargetChangedMsg {
    u32 effective, effectiveChanged;
    u32 autoTarget, autoChanged;
    u32 manual, manualChanged;
};

void AvSelectStartup();
void AvSelectShutdown();
void AvSelectUpdate(float elapsed);
void AvSelectUpdateAutoTarget(float elapsed);

HMapOverlay AvSelectCreateArt(float radius, u32 art);  // asserts "art < SELECT_ART"

void AvSelectSetTarget(u32 agentId);  // the manual target; the automatic one kept
void AvSelectSetTargets(u32 manualAgentId, u32 autoAgentId);
u32  AvSelectGetTarget();  // the manual target, else the automatic one
u32  AvSelectGetAutoTarget();
u32  AvSelectGetManualTarget();
u32  AvSelectGetPendingTarget();
u32  AvSelectGetHover();
bool AvSelectIsLocked();
void AvSelectSetHover(u32 agentId);

void AvSelectSetModeA(bool on);
void AvSelectSetModeB(bool on);
void AvSelectSetAutoTargetMode(u32 mode);
void AvSelectSetAlwaysSearch(bool on);
void AvSelectSetAimDirection(const float dir[2]);
void AvSelectSetFilterFlags(u32 set, u32 clear);
u32  AvSelectGetFilterFlags();
void AvSelectShowTargetCursor(const AgentPoint* point);

void AvSelectOnViewCreated(u32 agentId);
void AvSelectOnAgentRemoved(u32 agentId, bool isChar);
void AvSelectRefreshAgent(u32 agentId);
void AvSelectSuspend(bool suspend);

// The scoring along a 2-D direction from the view centre (the mouse choice's and the aim's);
// for tests. k is the damping factor of the current automatic target.
u32   AvSelectScoreAlong(const float dir[2], float k, float* bestScore, float* aimFactor);
float AvSelectGetSwitchTimer();
float AvSelectGetLockTimer();
