// The agent view manager: owns every view of the loaded map by agent id, keeps them in a spatial
// partition for area queries and visibility, runs their per-frame update and render pass, picks
// the view under the mouse, and keeps the focus agent, the name filters, the suspension count,
// the cinematic and observing flags and the alert count.
//
//   ManagerStartup, ManagerShutdown            with the agent view's start and shutdown
//   ManagerFindAgent/Char/Gadget/Item, ManagerGetAgents   views by agent id
//   ManagerAddAgent, ManagerRemoveAgent        register a constructed view; unregister and delete
//   ManagerFindAgents, ManagerFindAgentsInRect ids of the views a filter accepts
//   ManagerUpdate, ManagerRenderViews          the frame
//   ManagerPickAgent, ManagerClearHoverCandidates   mouse picking
//   focus, view centre, name filters, suspension, flags, alert count, deferred closes, text style
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/Model.h"

class CAvAgent;

constexpr u32   AV_MANAGER_FLAG_CINEMATIC = 0x1;
constexpr u32   AV_MANAGER_FLAG_OBSERVING = 0x4;
constexpr float AV_PICK_DISTANCE          = 5000.0f;
constexpr u32   AV_PARTITION_TILES        = 8;  // tiles of 96 a cell side: cells of 768

void ManagerStartup();
void ManagerShutdown();  // removes every view, closes the handles, frees the partition
bool ManagerIsStarted();

CAvAgent* ManagerFindAgent(u32 agentId);  // null beyond the array
CAvAgent* ManagerFindChar(u32 agentId);   // null also for a view of another type
CAvAgent* ManagerFindGadget(u32 agentId);
CAvAgent* ManagerFindItem(u32 agentId);
const TArray<CAvAgent*>& ManagerGetAgents();  // index = agent id, null where none

void ManagerAddAgent(CAvAgent* view);
void ManagerRemoveAgent(CAvAgent* view);  // flushes and deletes it
void ManagerRemoveAll();                  // every view, newest agent id first
void ManagerFindAgents(u32 mask, TArray<u32>* ids);  // in agent-id order
void ManagerFindAgentsInRect(const float rect[4], u32 mask, TArray<u32>* ids);

void ManagerUpdate(float elapsed);
void ManagerRenderViews(float elapsed, TArray<HGrModel>* models);
// The view under the screen point ({x, y} in [-1, 1]); run after the frame's render pass.
CAvAgent* ManagerPickAgent(u32 mask, const float screen[2]);
CAvAgent* ManagerPickRay(u32 mask, const Vec3* origin, const Vec3* unitDir);  // the pick along a world ray
void      ManagerClearHoverCandidates();
u32       ManagerGetHoverCount();
bool      ManagerIsVisible(const CAvAgent* view);  // in the current pass
s32       ManagerGetPassNumber();

void        ManagerSetFocusAgent(u32 agentId);
void        ManagerSetFocusMarker(u32 markerId);
u32         ManagerGetFocusAgent();  // 0 when it has no view
u32         ManagerGetFocusMarker();
const Vec3* ManagerGetViewCenter();
void        ManagerSetViewCenter(const Vec3* point);
void        ManagerSetNameFilterA(u32 mask);
void        ManagerSetNameFilterB(u32 mask);
void        ManagerRefilterAgent(CAvAgent* view);

void ManagerSuspend();
void ManagerResume();
bool ManagerIsActive();  // the count is 0 or above

void ManagerSetFlags(u32 bits);
void ManagerClearFlags(u32 bits);
u32  ManagerTestFlags(u32 mask);
bool ManagerIsObserving();

void ManagerAlertAddRef();
void ManagerAlertRelease();  // asserts "s_refCountAlert"
bool ManagerIsAlert();

void ManagerDeferClose(HModel model);  // closed at the next ManagerUpdate
void ManagerSetTextStyle(u32 value);
u32  ManagerGetTextStyle();
