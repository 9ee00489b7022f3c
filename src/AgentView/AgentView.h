// The agent view: what the player sees of the agents the agent layer moves. It is entered only
// through this API; the module headers (AvAgent.h, AvManager.h, AvSelect.h, AvCycle.h,
// AvGhost.h, AvTrigger.h, AvUtil.h, AvMap.h) serve its own views.
//
//   Life cycle   AvStartup, AvShutdown, AvUpdate, AvRender, AvSuspend, AvResume,
//                AvCinematicBegin, AvCinematicEnd, AvIsCinematic, AvSaveLog
//   Views        AvCreateChar, AvCreatePlayerChar, AvDestroyChar, AvValidate, AvAgentGetType,
//                AvAgentGetPosition, AvAgentGetHeight, AvAgentGetFacing, AvAgentGetVelocity,
//                AvAgentSetAlpha, AvAgentTestFilter, AvFindAgents, AvFindAgentsInRect, AvPickAgent,
//                AvClearHoverCandidates
//   Focus        AvGetFocusAgent, AvGetFocusMarker, AvGetViewCenter, AvSetFocusAgent,
//                AvSetFocusMarker, AvSetCamera, AvSetTextStyle, AvSetNameFilterA, AvSetNameFilterB
//   Map display  AvGetFootprintState   the controlled character's trail marks
//   Preferences  AvPrefGet, AvPrefSet   the agent view's one preference, the shadow type (0-4)
//   Selection    AvSelectSetFilterFlags ... AvSelectShowTargetCursor (AvSelect.h) and the cycling
//                steps AvSelectCycleNearest, ...Next, ...Right, ...Previous, ...Left, ...Reset
//   Characters   AvCharGetView, AvCharGetAllegiance, AvCharGetPlayerId, AvCharIsPlayer
//
// The views of the character client, the gadget client and the item client reach the API
// through the procedure tables those modules declare; the agent view fills them at start
// (AvInstallProcs). Between AvStartup and AvShutdown the agent view runs; outside that time only
// AvIsCinematic and the reads of stored ids may be called. Game thread only.
#pragma once

#include "AgentView/AvSelect.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"

class CAvAgent;

void AvStartup();
void AvShutdown();
void AvUpdate(float elapsed);  // nothing for elapsed 0
// Appends the frame's models: ghosts, then the views (their first index and count out).
void AvRender(float elapsed, TArray<HGrModel>* models, u32* start, u32* count);
void AvSuspend();
void AvResume();
void AvCinematicBegin();
void AvCinematicEnd();
bool AvIsCinematic();
void AvSaveLog(const char16_t* fileName);

void  AvCreateChar(u32 agentId, u32 charClass);
void  AvCreatePlayerChar(u32 agentId, u32 charClass, u32 playerId);
void  AvDestroyChar(u32 agentId);
u32   AvValidate(u32 agentId);
u32   AvAgentGetType(u32 agentId);  // 0 without a view
Vec3* AvAgentGetPosition(Vec3* out, u32 agentId);
float AvAgentGetHeight(u32 agentId);
float* AvAgentGetFacing(float out[2], u32 agentId);
Vec3* AvAgentGetVelocity(Vec3* out, u32 agentId);
void  AvAgentSetAlpha(u32 agentId, u8 alpha);
u32   AvAgentTestFilter(u32 agentId, u32 mask);
void  AvFindAgents(u32 mask, TArray<u32>* ids);
void  AvFindAgentsInRect(const float rect[4], u32 mask, TArray<u32>* ids);
u32   AvPickAgent(u32 mask, const float screenPoint[2]);
void  AvClearHoverCandidates();

u32         AvGetFocusAgent();
u32         AvGetFocusMarker();
Vec3*       AvGetViewCenter(Vec3* out);
void        AvSetFocusAgent(u32 agentId);
void        AvSetFocusMarker(u32 markerId);
void        AvSetCamera(const Vec3* eye, const Vec3* target);
void        AvSetTextStyle(u32 value);
void        AvSetNameFilterA(u32 mask);
void        AvSetNameFilterB(u32 mask);
// The trail mark grid: its width and height in out, the address of its first cell returned
// (row by row; 0 no mark, else 0x8000 | (sy << 6) | sx placing the mark at 1/63 steps of its cell).
const u16*  AvGetFootprintState(u32 out[2]);

// The agent view's preferences: AV_PREF_SHADOW_TYPE (0-4) only; any other number asserts.
constexpr u32 AV_PREF_SHADOW_TYPE = 0;
u32  AvPrefGet(u32 pref);
void AvPrefSet(u32 pref, u32 value);

u32  AvSelectCycleNearest(u32 mask);
u32  AvSelectCycleNext(u32 mask);
u32  AvSelectCycleRight(u32 mask);
u32  AvSelectCyclePrevious(u32 mask);
u32  AvSelectCycleLeft(u32 mask);
void AvSelectCycleReset();

CAvAgent* AvCharGetView(u32 agentId);
u32       AvCharGetAllegiance(u32 agentId);  // 7 without a character view
u32       AvCharGetPlayerId(u32 agentId);
u32       AvCharIsPlayer(u32 agentId);

// Fills the procedure tables of the lower modules with the entries built here.
void AvInstallProcs();
