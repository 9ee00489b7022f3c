// Ghosts: free-standing model effects of the agent view (spell effects, splashes, beams between
// two characters, marker flags). A ghost plays one sequence, may follow an agent (at an action
// point of its model), stretch between two agents or sit on the water below one, and destroys
// itself after its sequence or a given time, fading out first when its model needs to.
//
//   GhostCreate, GhostCreateAtAgent, GhostCreateFromFile   a live ghost
//   GhostFollowAgent, GhostSetBeamTarget, GhostFaceAgent, GhostSetDirection, GhostSetScale,
//   GhostSetColor, GhostPlaySequence, GhostSetOnDestroy    placement and look
//   GhostDestroyAfter, GhostDestroy, GhostFindWaterEffect  ending
//   GhostUpdateAll, GhostShutdown                          the frame; the module
//
// Destroyed ghosts wait one frame before their records are reused. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/Model.h"

namespace IAgentView {
class CTrigger;
}

constexpr u32 GHOST_FLAG_CENTER_ON_BODY = 0x1;
constexpr u32 GHOST_FLAG_NO_PRELOAD     = 0x2;
constexpr u32 GHOST_FLAG_MODEL_OPTION   = 0x4;
constexpr u32 GHOST_FLAG_WATER_EFFECT   = 0x8;
constexpr u32 GHOST_FLAG_FADING         = 0x10;
constexpr u32 GHOST_FLAG_BEAM           = 0x20;
constexpr u32 GHOST_FLAG_DIRTY          = 0x40;
constexpr u32 GHOST_FLAG_FOLLOW_AGENT   = 0x80;
constexpr u32 GHOST_FLAG_FACE_TARGET    = 0x100;

struct Ghost;
using GhostCallback = void (*)(Ghost* ghost);

struct Ghost {
    u32                          agentId = 0;
    u32                          attachKey = 0;
    GhostCallback                onDestroy = nullptr;
    float                        direction[2] = {1, 0};
    u32                          flags = 0;
    HModel                       model = nullptr;
    u32                          targetAgentId = 0;
    Vec3                         position{0, 0, 0};
    TList<IAgentView::CTrigger>  triggers;
    TLink<Ghost>                 listLink;
    Ghost();
};

Ghost* GhostCreate(HModel model, u32 seqKey, float lifetime, const Vec3* position, u32 flags);
Ghost* GhostCreateAtAgent(HModel model, u32 seqKey, float lifetime, u32 agentId, u32 flags);
// Null while the file is still loading (unless GHOST_FLAG_NO_PRELOAD): the caller retries.
Ghost* GhostCreateFromFile(const char16_t* fileName, u32 seqKey, float lifetime, const Vec3* position, u32 flags);

void GhostFollowAgent(Ghost* ghost, u32 agentId);
void GhostSetBeamTarget(Ghost* ghost, u32 targetAgentId);
void GhostFaceAgent(Ghost* ghost, u32 targetAgentId);
void GhostSetDirection(Ghost* ghost, const float direction[2]);
void GhostSetScale(Ghost* ghost, float scale);
void GhostSetColor(Ghost* ghost, u32 colorId);
void GhostPlaySequence(Ghost* ghost, u32 seqKey);
void GhostSetOnDestroy(Ghost* ghost, GhostCallback callback);

void   GhostDestroyAfter(Ghost* ghost, float delay);  // fades out (when it must) after delay
void   GhostDestroy(Ghost* ghost);                    // at once
Ghost* GhostFindWaterEffect(u32 agentId);

bool GhostUpdateAll(float time, TArray<HGrModel>* list);  // whether any ghost was submitted
void GhostShutdown();
u32  GhostGetLiveCount();
bool GhostIsLive(const Ghost* ghost);
void GhostOnTrigger(IAgentView::CTrigger* trigger);  // the callback of every ghost trigger
