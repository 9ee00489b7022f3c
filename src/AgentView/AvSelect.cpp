// Target selection.
#include "AgentView/AvSelect.h"

#include "AgentView/AvAgent.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvGhost.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMap.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/ChCliMsg.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/ClientFeature.h"

#include <cmath>

namespace {

// Keeps the player's target as two ids, a manual and an automatic one; the manual one wins when
// both are set, and the other may become a secondary target. AvSelectUpdate regularly runs a
// search that rates nearby agents by distance and aim, and AvSelectSetTargets applies the outcome:
// it moves the marks on the views, sends the pair and broadcasts the change. Hover highlighting
// runs beside this with its own id. Hooks for created, removed and refreshed views and for
// suspension adjust the ids in s_select as views come and go.
constexpr float SWITCH_TIME        = 0.2f;
constexpr float SWITCH_DAMPING     = 1.1f;
constexpr float LOCK_TIME          = 0.5f;
// 0.2 squared: shorter aim vectors count as no aim.
constexpr float AIM_MIN_SQ         = 0.040000003f;
constexpr float SCORE_RANGE_SQ     = 1562500.0f;  // 1250²
constexpr float NEAR_RANGE_SQ      = 40000.0f;    // 200²
constexpr float MANUAL_NEAR_SQ     = 4700224.0f;  // 2168²
constexpr float NEAR_SCORE         = 168.0f;
constexpr float FAR_SCORE          = 12499.997f;
constexpr float COS_20             = 0.93969f;
constexpr u32   SELECT_TEXTURE_FLAGS      = 32;
constexpr u32   FEATURE_GAMEPAD_SWITCHING = 2;

struct SelectState {
    // 0 stands for no agent. pendingAgentId remembers a manually targeted character whose view was
    // removed, so that AvSelectOnViewCreated can select it again.
    u32               autoAgentId = 0, manualAgentId = 0, pendingAgentId = 0, hoverAgentId = 0;
    float             switchTimer = 0, lockTimer = 0, autoElapsed = 0;
    i32               autoCountdown = 0;
    bool              modeA = false, modeB = false;
    u32               autoMode = AV_AUTO_TARGET_MODE_MOUSE;
    float             aimDir[2] = {0, 0};
    // Set by a long enough aim and cleared after each search in AvSelectUpdate, while aimDir keeps
    // its last direction.
    u32               aimValid = 0;
    bool              alwaysSearch = false;
    u32               selectFlags = 0xFFFFFFFF;
    u32               savedManualAgentId = 0, savedHoverAgentId = 0;
    HGrTexture        texSelect = nullptr, texSelectDashed = nullptr;
    Ghost*            targetCursor = nullptr;
};

SelectState s_select;

CAvAgent* View(u32 agentId) {
    CAvAgent* view = ManagerFindAgent(agentId);
    ASSERT_MSG(view, "view");
    return view;
}

float Damping() {
    // Falls linearly from 1.1 right after a switch to 1 once the timer runs out; with 0.1 s left
    // it is 1.05.
    return s_select.switchTimer > 0 ? 1.0f + (SWITCH_DAMPING - 1.0f) * s_select.switchTimer / SWITCH_TIME : 1.0f;
}

bool Untargetable(u32 agentId) {
    if (!ManagerFindChar(agentId))
        return false;
    const CharCliCharInfo* info = CharCliAgentGetCharInfo(agentId);
    return info && (info->flags & AV_CLASS_FLAG_UNTARGETABLE);
}

bool Restorable(u32 agentId) {
    return agentId && AvMapGetKind() != MISSION_MAP_OUTPOST && ManagerFindAgent(agentId) && !Untargetable(agentId);
}

u32 Secondary(u32 manual, u32 autoTarget) {
    // Without a manual target the automatic one is already the effective target, so it can't be
    // secondary as well.
    if (!manual || manual == autoTarget)
        return 0;
    // Outside gamepad mode a hostile manual target suppresses the secondary one: with manual 7
    // hostile and automatic 12 the result is 0, with 7 not hostile it is 12.
    if (s_select.autoMode != AV_AUTO_TARGET_MODE_GAMEPAD &&
        AvCharViewGetAllegiance(ManagerFindChar(manual)) == AV_ALLEGIANCE_HOSTILE)
        return 0;
    return autoTarget;
}

void RemoveHoverHighlight() {
    if (!s_select.hoverAgentId || !ManagerIsActive())
        return;
    View(s_select.hoverAgentId)->SetHighlight(false);
    s_select.hoverAgentId = 0;
}

void Send(u32 effective, u32 secondary) {
    ChCliSendSelectPair(effective, secondary);  // message 193
}

// The scored choice's candidates along dir from the view centre, beating *best (hysteresis k for
// the current automatic target).
u32 Score(const float dir[2], float k, float* best, u32 bestId, float* aimFactor) {
    const Vec3* c = ManagerGetViewCenter();
    TArray<u32> ids(64);
    ManagerFindAgents((s_select.selectFlags & 0x8) | 0x1F800, &ids);
    for (u32 id : ids) {
        CAvAgent*   view = View(id);
        const float dx = view->m_position.x - c->x, dy = view->m_position.y - c->y;
        float       q  = dx * dx + dy * dy;
        if (q > SCORE_RANGE_SQ)
            continue;
        // A candidate at the centre itself: no direction, so no cone term (and no division by 0).
        float d = q;
        if (q > 0)
            MathSqrt(&d);
        float nearTerm = (NEAR_SCORE - d) / NEAR_SCORE;
        if (!(nearTerm > 0))
            nearTerm = 0;
        float farTerm = (FAR_SCORE - d) / FAR_SCORE;
        if (!(farTerm > 0))
            farTerm = 0;
        float a = 0;
        if (d > 0) {
            const float cosine = (dx / d) * dir[0] + (dy / d) * dir[1];
            if (cosine > 0.5f) {
                const float t = 2 * (cosine - 0.5f);
                // Cone term: 0 from 60 degrees outwards, 1 dead ahead and steep between; a cosine
                // of 0.75 gives 0.5 cubed, 0.125.
                a             = t * t * t;
            }
        }
        const float n     = 1 - nearTerm;
        // Blends closeness with aim. At 84 units and outside the cone, nearTerm is 0.5 and the
        // score (0.75 * 0.2 + 0.5) / 1.2 = 0.54; at 1000 units dead ahead it is 0.92 / 1.2 = 0.77.
        // Beyond 168 units and outside the cone it is 0, which can't beat a starting best of 0.
        const float score = ((1 - n * n) * 0.2f + (farTerm - nearTerm) * a + nearTerm) / 1.2f;
        float       compare;
        // Hysteresis both ways, since the current target may come before or after its rival: with
        // k = 1.1 and a best of 0.60, the current target takes over above 0.545, while a rival
        // needs more than 0.66 if the current target leads. Without it two near-equal agents could
        // swap at each search.
        if (id == s_select.autoAgentId)
            compare = *best / k;
        else if (bestId && bestId == s_select.autoAgentId)
            compare = *best * k;
        else
            compare = *best;
        if (compare < score) {
            *best  = score;
            bestId = id;
            if (aimFactor)
                *aimFactor = a;
        }
    }
    ASSERT_MSG((!bestId && !*best) || (bestId && *best), "(!bestAgentId && !bestScore) || (bestAgentId && bestScore)");
    return bestId;
}

// Carries on from the candidate and score passed in, so successive calls pick one winner across
// several lists. Distance here includes height, unlike in Score.
u32 ScoreNear(u32 bestId, float* best, float* aimFactor, const TArray<u32>& ids) {
    const Vec3* c = ManagerGetViewCenter();
    for (u32 id : ids) {
        CAvAgent*  view = View(id);
        const Vec3 d{view->m_position.x - c->x, view->m_position.y - c->y, view->m_position.z - c->z};
        const float q = Vec3LengthSq(&d);
        if (q > NEAR_RANGE_SQ)
            continue;
        float dist = q;
        if (q > 0)
            MathSqrt(&dist);
        float near200 = (200 - dist) / 200;
        if (!(near200 > 0))
            near200 = 0;
        float near168 = (NEAR_SCORE - dist) / NEAR_SCORE;
        if (!(near168 > 0))
            near168 = 0;
        float v     = 0;
        float len2d = d.x * d.x + d.y * d.y;
        if (len2d > 0 && std::isnormal(len2d)) {
            MathRecipSqrt(&len2d);
            // Maps the angle to the aim: 0 at 20 degrees or more, 1 dead ahead. The fifth power
            // below rises quickly, so v = 0.5 already gives D = 0.97.
            v = ((d.x * len2d) * s_select.aimDir[0] + (d.y * len2d) * s_select.aimDir[1] - COS_20) / (1 - COS_20);
            if (v < 0)
                v = 0;
        }
        const float D = 1 - std::pow(1 - v, 5.0f);
        const float n = 1 - near168;
        // D slides the score between two distance curves: at 100 units, 0.25 outside the cone and
        // 0.65 dead ahead.
        const float E = near200 * near200 + D * ((1 - n * n) - near200 * near200);
        if (*best < E) {
            *best      = E;
            bestId     = id;
            *aimFactor = D;
        }
    }
    return bestId;
}

u32 NearestToCentre() {
    const Vec3* c = ManagerGetViewCenter();
    TArray<u32> ids(64);
    ManagerFindAgents((s_select.selectFlags & 0x680) | 0x301F800, &ids);
    u32   bestId = 0;
    float bestSq = NEAR_RANGE_SQ;
    bool  found  = false;
    for (u32 id : ids) {
        CAvAgent*  view = View(id);
        const Vec3 d{view->m_position.x - c->x, view->m_position.y - c->y, view->m_position.z - c->z};
        const float q = Vec3LengthSq(&d);
        if (q > NEAR_RANGE_SQ)
            continue;
        // found lets in a candidate at exactly 200 units, where q equals the initial bestSq; a tie
        // keeps the earlier id.
        if (!found || q < bestSq) {
            found  = true;
            bestSq = q;
            bestId = id;
        }
    }
    return bestId;
}

void UpdateGamepad(float elapsed) {
    u32   candidate = 0;
    float best = 0, aimFactor = 0;
    if (ManagerIsActive()) {
        bool search = true;
        // A manual target closer than 2168 units stops the search; the candidate then stays 0,
        // which also drops the automatic target. alwaysSearch skips this test.
        if (!s_select.alwaysSearch) {
            if (CAvAgent* manual = ManagerFindAgent(s_select.manualAgentId)) {
                const Vec3* c  = ManagerGetViewCenter();
                const float dx = manual->m_position.x - c->x, dy = manual->m_position.y - c->y;
                search         = dx * dx + dy * dy >= MANUAL_NEAR_SQ;
            }
        }
        if (search) {
            if (s_select.modeA) {
                float aimSq = s_select.aimDir[0] * s_select.aimDir[0] + s_select.aimDir[1] * s_select.aimDir[1];
                // aimDir is either a unit vector or still zero, so this holds the scorer back
                // until a first aim was given.
                if (aimSq >= AIM_MIN_SQ)
                    candidate = Score(s_select.aimDir, Damping(), &best, candidate, &aimFactor);
            }
            if (s_select.modeB) {
                TArray<u32> ids(64);
                ManagerFindAgents((s_select.selectFlags & 0x680) | 0x301F800, &ids);
                candidate = ScoreNear(candidate, &best, &aimFactor, ids);
                ids.Clear();
                ManagerFindAgents((s_select.selectFlags & 0x131) | 0x301F800, &ids);
                candidate = ScoreNear(candidate, &best, &aimFactor, ids);
            }
        }
    }
    // Makes the candidate the manual target and clears the automatic one. This takes an aim still
    // marked valid, a candidate near enough to its direction and an existing manual target to
    // replace.
    if (ClientFeatureIsEnabled(FEATURE_GAMEPAD_SWITCHING) && s_select.aimValid && aimFactor >= 0.25f && s_select.manualAgentId &&
        candidate && candidate != s_select.manualAgentId) {
        s_select.switchTimer = SWITCH_TIME;
        AvSelectSetTargets(candidate, 0);
    } else if (candidate != s_select.autoAgentId) {
        s_select.switchTimer = SWITCH_TIME;
        AvSelectSetTargets(s_select.manualAgentId, candidate);
    }
    // While an aim is held the lock is renewed to 0.5 s or dropped; after release it runs out with
    // the elapsed time. This follows the target change above because AvSelectSetTargets zeroes
    // lockTimer when the secondary changes.
    if (!s_select.aimValid)
        s_select.lockTimer -= elapsed;
    else
        s_select.lockTimer = (s_select.autoAgentId && aimFactor >= 0.25f) ? LOCK_TIME : 0;
}

void OnCursorDestroyed(Ghost* ghost) {
    ASSERT_MSG(ghost == s_select.targetCursor, "ghost == s_targetCursor");
    s_select.targetCursor = nullptr;
}

}  // namespace

// Resets the ids directly, without unmarking views or sending messages. A countdown of 0 makes the
// first AvSelectUpdate search at once.
void AvSelectStartup() {
    s_select.switchTimer   = 0;
    s_select.autoAgentId   = 0;
    s_select.manualAgentId = 0;
    s_select.pendingAgentId = 0;
    s_select.hoverAgentId  = 0;
    s_select.modeA         = false;
    s_select.modeB         = false;
    s_select.autoCountdown = 0;
    s_select.autoElapsed   = 0;
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(AV_FILE_SELECT_TEXTURE, path);
    s_select.texSelect = GrTextureLoad(path, SELECT_TEXTURE_FLAGS);
    MakeArchiveFilePath(AV_FILE_SELECT_DASHED_TEXTURE, path);
    s_select.texSelectDashed = GrTextureLoad(path, SELECT_TEXTURE_FLAGS);
}

void AvSelectShutdown() {
    if (s_select.texSelect)
        HandleClose(s_select.texSelect);
    if (s_select.texSelectDashed)
        HandleClose(s_select.texSelectDashed);
    s_select.texSelect       = nullptr;
    s_select.texSelectDashed = nullptr;
    s_select.targetCursor    = nullptr;
}

void AvSelectUpdate(float elapsed) {
    s_select.switchTimer = elapsed < s_select.switchTimer ? s_select.switchTimer - elapsed : 0;
    s_select.autoElapsed += elapsed;
    // After a search the count goes 2, 1, 0, so it runs on every second call. autoElapsed hands
    // over the time of both calls, which lets lockTimer run at full speed.
    if (s_select.autoCountdown == 0 || --s_select.autoCountdown == 0) {
        AvSelectUpdateAutoTarget(s_select.autoElapsed);
        s_select.autoElapsed   = 0;
        s_select.autoCountdown = 2;
        // An aim serves one search; unless AvSelectSetAimDirection is called again, the next one
        // treats it as released.
        s_select.aimValid      = 0;
    }
}

void AvSelectUpdateAutoTarget(float elapsed) {
    if (s_select.autoMode == AV_AUTO_TARGET_MODE_GAMEPAD) {
        UpdateGamepad(elapsed);
        return;
    }
    u32 candidate = 0;
    if (ManagerIsActive()) {
        if (s_select.modeA) {
            float best = 0;
            candidate  = Score(AvCameraGetDirection2d(), Damping(), &best, 0, nullptr);
        }
        // The nearest agent is a fallback for when directional scoring is off or found none.
        if (!candidate && s_select.modeB)
            candidate = NearestToCentre();
    }
    if (candidate != s_select.autoAgentId) {
        s_select.switchTimer = SWITCH_TIME;
        AvSelectSetTargets(s_select.manualAgentId, candidate);
    }
}

u32 AvSelectScoreAlong(const float dir[2], float k, float* bestScore, float* aimFactor) {
    *bestScore = 0;
    return Score(dir, k, bestScore, 0, aimFactor);
}

HMapOverlay AvSelectCreateArt(float radius, u32 art) {
    ASSERT_MSG(art < SELECT_ART, "art < SELECT_ART");
    HGrTexture textures[2];
    u32        layerFlags[2];
    u32        layers;
    // The textures come from AvSelectStartup, so art can't be made before it or after
    // AvSelectShutdown.
    if (art == 0) {
        ASSERT_MSG(s_select.texSelectDashed, "s_texSelectDashed");
        layers = 1, textures[0] = s_select.texSelectDashed, layerFlags[0] = 18;
    } else {
        ASSERT_MSG(s_select.texSelect, "s_texSelect");
        textures[0] = textures[1] = s_select.texSelect;
        if (art == 1)
            layers = 2, layerFlags[0] = layerFlags[1] = 6;
        else
            layers = 1, layerFlags[0] = 2;
    }
    HMapOverlay overlay = AvMap().overlayCreate(radius, layers, textures, layerFlags);
    if (!overlay)
        return nullptr;
    if (art == 0) {
        const MapOverlayParam params[] = {{0, 6, 0.7853982f}};
        AvMap().overlaySetParams(overlay, 1, params);
    } else if (art == 1) {
        const MapOverlayParam params[] = {
            {0, 3, 0.25f}, {0, 5, 0.33333334f}, {1, 3, 0.25f}, {1, 5, 0.33333334f}, {1, 4, 1.5f},
        };
        AvMap().overlaySetParams(overlay, 5, params);
    }
    return overlay;
}

void AvSelectSetTarget(u32 agentId) {
    AvSelectSetTargets(agentId, s_select.autoAgentId);
}

// After start-up this is the one place that writes the two target ids. Both agents must have a
// view, and so must those losing a mark.
void AvSelectSetTargets(u32 manual, u32 autoTarget) {
    ASSERT_MSG(!(manual && !ManagerFindAgent(manual)), "!(manualAgentId && !ManagerFindAgent(manualAgentId))");
    ASSERT_MSG(!(autoTarget && !ManagerFindAgent(autoTarget)), "!(autoAgentId && !ManagerFindAgent(autoAgentId))");
    // A manual choice cancels the wait for a removed target, even if the manager is inactive.
    if (manual)
        s_select.pendingAgentId = 0;
    if (!ManagerIsActive())
        return;
    if (manual == s_select.manualAgentId && autoTarget == s_select.autoAgentId)
        return;
    const u32 oldEffective = s_select.manualAgentId ? s_select.manualAgentId : s_select.autoAgentId;
    const u32 newEffective = manual ? manual : autoTarget;
    if (oldEffective != newEffective) {
        if (oldEffective)
            View(oldEffective)->SetTargeted(false);
        if (newEffective)
            View(newEffective)->SetTargeted(true);
    }
    const u32 oldSecondary = Secondary(s_select.manualAgentId, s_select.autoAgentId);
    const u32 newSecondary = Secondary(manual, autoTarget);
    // The pair is sent once when either half changes. In mouse mode with a hostile manual target,
    // an automatic change from 0 to 12 alters neither, so nothing is sent, but the broadcast below
    // still reports it.
    if (oldSecondary != newSecondary) {
        s_select.lockTimer = 0;
        if (oldSecondary)
            View(oldSecondary)->SetSecondaryTarget(false);
        if (newSecondary)
            View(newSecondary)->SetSecondaryTarget(true);
        Send(newEffective, newSecondary);
    } else if (oldEffective != newEffective) {
        Send(newEffective, newSecondary);
    }
    // Built before the ids are overwritten, because it compares with the old ones; broadcast
    // after, so that listeners calling the getters see the new ones.
    AvTargetChangedMsg msg{newEffective, oldEffective != newEffective,
                           autoTarget,   autoTarget != s_select.autoAgentId,
                           manual,       manual != s_select.manualAgentId};
    s_select.manualAgentId = manual;
    s_select.autoAgentId   = autoTarget;
    FrameBroadcast(UI_MSG_AGENT_TARGET_CHANGED, &msg, nullptr);
}

u32 AvSelectGetTarget() {
    return s_select.manualAgentId ? s_select.manualAgentId : s_select.autoAgentId;
}
u32 AvSelectGetAutoTarget() {
    return s_select.autoAgentId;
}
u32 AvSelectGetManualTarget() {
    return s_select.manualAgentId;
}
u32 AvSelectGetPendingTarget() {
    return s_select.pendingAgentId;
}
u32 AvSelectGetHover() {
    return s_select.hoverAgentId;
}
bool AvSelectIsLocked() {
    return s_select.lockTimer > 0;
}

void AvSelectSetHover(u32 agentId) {
    ASSERT_MSG(!agentId || ManagerFindAgent(agentId), "!agentId || ManagerFindAgent(agentId)");
    if (!ManagerIsActive() || agentId == s_select.hoverAgentId)
        return;
    if (s_select.hoverAgentId)
        View(s_select.hoverAgentId)->SetHighlight(false);
    if (agentId)
        View(agentId)->SetHighlight(true);
    s_select.hoverAgentId = agentId;
}

void AvSelectSetModeA(bool on) {
    if (s_select.modeA == on)
        return;
    s_select.modeA = on;
    // Applies the change at once instead of at the next search; 0 elapsed leaves the lock's
    // remaining time uncounted.
    AvSelectUpdateAutoTarget(0);
}

void AvSelectSetModeB(bool on) {
    if (s_select.modeB == on)
        return;
    s_select.modeB = on;
    AvSelectUpdateAutoTarget(0);
}

void AvSelectSetAutoTargetMode(u32 mode) {
    ASSERT_MSG(mode < AV_AUTO_TARGET_MODES, "mode >= (EAvAutoTargetMode)0 && mode < AV_AUTO_TARGET_MODES");
    s_select.autoMode = mode;
}

void AvSelectSetAlwaysSearch(bool on) {
    s_select.alwaysSearch = on;
}

void AvSelectSetAimDirection(const float dir[2]) {
    float lengthSq = dir[0] * dir[0] + dir[1] * dir[1];
    // (0.3, 0) has a squared length of 0.09 and becomes (1, 0); (0.1, 0.1) has 0.02 and counts as
    // no aim, leaving the stored direction in place.
    if (lengthSq >= AIM_MIN_SQ) {
        MathRecipSqrt(&lengthSq);
        s_select.aimDir[0] = dir[0] * lengthSq;
        s_select.aimDir[1] = dir[1] * lengthSq;
        s_select.aimValid  = 1;
    } else {
        s_select.aimValid = 0;
    }
}

void AvSelectSetFilterFlags(u32 set, u32 clear) {
    // Clearing comes first, so a bit named in both arguments ends up set.
    s_select.selectFlags = (s_select.selectFlags & ~clear) | set;
}

u32 AvSelectGetFilterFlags() {
    return s_select.selectFlags;
}

void AvSelectShowTargetCursor(const AgentPoint* point) {
    // The old cursor goes first, even when an inactive manager prevents a new one.
    if (s_select.targetCursor) {
        Ghost* old     = s_select.targetCursor;
        s_select.targetCursor = nullptr;
        GhostDestroy(old);
    }
    if (!ManagerIsActive())
        return;
    Vec3        g;
    const float xy[2] = {point->position.x, point->position.y};
    AvGroundPoint(&g, xy, point->plane);
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(AV_FILE_TARGET_CURSOR, path);
    s_select.targetCursor = GhostCreateFromFile(path, 0, 0, &g, GHOST_FLAG_NO_PRELOAD);
    ASSERT_MSG(s_select.targetCursor, "s_targetCursor");
    GhostSetOnDestroy(s_select.targetCursor, OnCursorDestroyed);
}

void AvSelectOnViewCreated(u32 agentId) {
    ASSERT_MSG(agentId, "agentId");
    if (agentId == s_select.pendingAgentId && Restorable(agentId))
        AvSelectSetTargets(agentId, s_select.autoAgentId);
}

void AvSelectOnAgentRemoved(u32 agentId, bool isChar) {
    if (agentId == s_select.autoAgentId || agentId == s_select.manualAgentId) {
        const bool wasManual = agentId == s_select.manualAgentId;
        // Needs the agent's view to exist still, because unmarking an effective target looks it up
        // and asserts that it is found.
        AvSelectSetTargets(wasManual ? 0 : s_select.manualAgentId, agentId == s_select.autoAgentId ? 0 : s_select.autoAgentId);
        if (wasManual && isChar)
            s_select.pendingAgentId = agentId;
    }
    if (agentId == s_select.hoverAgentId)
        RemoveHoverHighlight();
}

// Takes the agent out of each role it holds and puts it back, so that its current view receives
// the marks again.
void AvSelectRefreshAgent(u32 agentId) {
    if (agentId && agentId == s_select.autoAgentId) {
        AvSelectSetTargets(s_select.manualAgentId, 0);
        AvSelectSetTargets(s_select.manualAgentId, agentId);
    }
    if (agentId && agentId == s_select.manualAgentId) {
        AvSelectSetTargets(0, s_select.autoAgentId);
        AvSelectSetTargets(agentId, s_select.autoAgentId);
    }
    if (agentId && agentId == s_select.hoverAgentId) {
        RemoveHoverHighlight();
        AvSelectSetHover(agentId);
    }
}

void AvSelectSuspend(bool suspend) {
    if (suspend) {
        // Calls have to alternate: a second suspend would save ids the first has already cleared.
        // The automatic target isn't saved, as a later search can pick one anew.
        s_select.savedManualAgentId = s_select.manualAgentId;
        s_select.savedHoverAgentId  = s_select.hoverAgentId;
        AvSelectSetTargets(0, 0);
        RemoveHoverHighlight();
        return;
    }
    if (Restorable(s_select.savedManualAgentId))
        AvSelectSetTargets(s_select.savedManualAgentId, 0);
    if (Restorable(s_select.savedHoverAgentId))
        AvSelectSetHover(s_select.savedHoverAgentId);
    // Cleared even when Restorable refused them, so an old id can't come back on a later resume.
    s_select.savedManualAgentId = 0;
    s_select.savedHoverAgentId  = 0;
}

float AvSelectGetSwitchTimer() {
    return s_select.switchTimer;
}
float AvSelectGetLockTimer() {
    return s_select.lockTimer;
}
