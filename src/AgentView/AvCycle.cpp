// Target cycling.
#include "AgentView/AvCycle.h"

#include "AgentView/AvAgent.h"
#include "AgentView/AvManager.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include <cmath>
#include <numbers>

namespace {

// Moves a selection among the agents that pass a filter mask, ranking each by distance from the
// focus agent, angle off its facing and a filter penalty. One static state holds the mask, the
// focus pose, the current view and the visited list, and every step works on it. Next and Previous
// follow the visited list first, then take an unvisited view by score, then wrap. Each step
// refreshes the focus pose before testing views, and a changed mask empties the list. The current
// view is in the list, or null with the list empty.
constexpr float TWO_PI        = 2 * std::numbers::pi_v<float>;
constexpr float CYCLE_PI            = std::numbers::pi_v<float>;
constexpr float ANGLE_SCORE   = 3.1830988f;  // 10 / pi
constexpr float PENALTY_SCORE = 750.0f;

struct AvCycleState {
    CAvAgent*       current = nullptr;
    u32             mask = 0;
    float           focus[2] = {0, 0};
    float           focusAngle = 0;
    TList<CAvAgent> visited{AV_AGENT_SELECT_OFFSET};
};

AvCycleState s_cycle;

void NewCycle(u32 mask) {
    s_cycle.current = nullptr;
    s_cycle.mask    = mask;
    s_cycle.visited.UnlinkAll();
}

// The start of every step but the nearest one.
bool StartStep(u32 mask) {
    if (mask != s_cycle.mask)
        NewCycle(mask);
    // Without a focus view the step returns null, but the current view stays as it was unless the
    // mask changed.
    return AvCyclePrepare();
}

// Walks from node forward (or backward) to the first accepted node, unlinking every refused one.
CAvAgent* Walk(CAvAgent* node, bool forward) {
    while (node) {
        // The neighbour is read first, since unlinking node below removes its way onward.
        CAvAgent* next = forward ? s_cycle.visited.Next(node) : s_cycle.visited.Prev(node);
        if (AvCycleTestView(node, nullptr))
            return node;
        // A refused view counts as unvisited again, so BestUnvisited can pick it up once the
        // filter accepts it.
        s_cycle.visited.Unlink(node);
        node = next;
    }
    return nullptr;
}

// Over the unvisited views in agent-id order: the accepted one with the lowest (highest) score;
// on equal scores the later one.
CAvAgent* BestUnvisited(bool lowest) {
    CAvAgent* found = nullptr;
    // The inclusive comparison below lets a view scoring exactly this starting value be chosen.
    float     bestScore = lowest ? AV_CYCLE_MAX_SCORE : 0;
    for (CAvAgent* view : ManagerGetAgents()) {
        float score;
        if (!view || view->m_selectLink.IsLinked() || !AvCycleTestView(view, &score))
            continue;
        if (lowest ? score <= bestScore : score >= bestScore) {
            bestScore = score;
            found     = view;
        }
    }
    return found;
}

bool ScreenPoint(const CAvAgent* view, float* x, float* y, float* w) {
    Vec3 p = view->m_position;
    GrTransformPoints(1, false, 1, &p);
    float clip[1][4] = {{p.x, p.y, p.z, 1}};
    GrTransformToClip(1, clip);
    *w = clip[0][3];
    // No division is possible here, so x and y stay unset; w alone is written.
    if (*w == 0)
        return false;
    *x = clip[0][0] / *w;
    *y = clip[0][1] / *w;
    return true;
}

}  // namespace

bool AvCyclePrepare() {
    CAvAgent* focus = ManagerFindAgent(ManagerGetFocusAgent());
    if (!focus)
        return false;
    s_cycle.focus[0] = focus->m_position.x;
    s_cycle.focus[1] = focus->m_position.y;
    float angle = std::atan2(focus->m_facing.y, focus->m_facing.x);
    // atan2 gives -pi to pi; the shift brings the angle to the 0 to 2 pi range that
    // AvCycleTestView uses for its own.
    if (angle < 0)
        angle += TWO_PI;
    s_cycle.focusAngle = angle;
    return true;
}

bool AvCycleTestView(CAvAgent* view, float* score) {
    if (score)
        *score = 0;
    float penalty = 0;
    if (!view || !view->TestFilter(s_cycle.mask, &penalty))
        return false;
    const float dx = view->m_position.x - s_cycle.focus[0], dy = view->m_position.y - s_cycle.focus[1];
    float       beta = std::atan2(dy, dx);
    if (beta < 0)
        beta += TWO_PI;
    float delta = s_cycle.focusAngle - beta;
    // The two corrections give the shorter way round: angles 6.2 and 0.1 differ by 6.1, which
    // becomes 0.18.
    if (delta < 0)
        delta += TWO_PI;
    if (delta > CYCLE_PI)
        delta = TWO_PI - delta;
    float distSq = dx * dx + dy * dy;
    float dist   = distSq > 0 ? MathSqrt(&distSq) : 0.0f;
    // The angle adds at most 10, so distance dominates: a view 100 units straight ahead scores
    // 100, one 95 units straight behind scores 105.
    const float value = delta * ANGLE_SCORE + dist + penalty * PENALTY_SCORE;
    if (score)
        *score = value;
    return value <= AV_CYCLE_MAX_SCORE;
}

CAvAgent* AvCycleNearest(u32 mask) {
    NewCycle(mask);
    if (!AvCyclePrepare())
        return nullptr;
    CAvAgent* found     = nullptr;
    float     bestScore = AV_CYCLE_MAX_SCORE;
    for (CAvAgent* view : ManagerGetAgents()) {
        float score;
        // The strict comparison keeps the earlier view on a tie and passes over one scoring
        // exactly 4500.
        if (view && AvCycleTestView(view, &score) && score < bestScore) {
            bestScore = score;
            found     = view;
        }
    }
    if (found)
        s_cycle.visited.LinkTail(found);
    s_cycle.current = found;
    return found;
}

CAvAgent* AvCycleNext(u32 mask) {
    if (!StartStep(mask))
        return nullptr;
    if (s_cycle.current) {
        if (CAvAgent* next = s_cycle.visited.Next(s_cycle.current)) {
            if (CAvAgent* found = Walk(next, true)) {
                s_cycle.current = found;
                return found;
            }
        }
    }
    if (CAvAgent* found = BestUnvisited(true)) {
        s_cycle.visited.LinkTail(found);
        s_cycle.current = found;
        return found;
    }
    if (s_cycle.current) {
        // The oldest accepted view moves to the tail, so the ring turns: A, B, C with C current
        // becomes B, C, A with A current.
        if (CAvAgent* found = Walk(s_cycle.visited.Head(), true)) {
            s_cycle.visited.LinkTail(found);
            s_cycle.current = found;
            return found;
        }
    }
    s_cycle.current = nullptr;
    return nullptr;
}

CAvAgent* AvCyclePrevious(u32 mask) {
    if (!StartStep(mask))
        return nullptr;
    if (s_cycle.current) {
        if (CAvAgent* prev = s_cycle.visited.Prev(s_cycle.current)) {
            if (CAvAgent* found = Walk(prev, false)) {
                s_cycle.current = found;
                return found;
            }
        }
    }
    // The worst unvisited view goes to the head: from A in A, B with C (300) and D (400)
    // unvisited, two steps back give C, D, A, B.
    if (CAvAgent* found = BestUnvisited(false)) {
        s_cycle.visited.LinkHead(found);
        s_cycle.current = found;
        return found;
    }
    if (s_cycle.current) {
        if (CAvAgent* found = Walk(s_cycle.visited.Tail(), false)) {
            s_cycle.visited.LinkHead(found);
            s_cycle.current = found;
            return found;
        }
    }
    s_cycle.current = nullptr;
    return nullptr;
}

CAvAgent* AvCycleByScreen(u32 mask, bool right) {
    if (!StartStep(mask))
        return nullptr;
    float c = 0, x, y, w;
    // Without a current view in front of the camera the search starts from the screen centre, 0.
    if (s_cycle.current && ScreenPoint(s_cycle.current, &x, &y, &w) && w >= 0)
        c = x;
    const float dir    = right ? 1.0f : -1.0f;
    CAvAgent*   ahead  = nullptr;
    CAvAgent*   wrap   = nullptr;
    float       aheadX = dir, wrapX = dir;
    for (CAvAgent* view : ManagerGetAgents()) {
        if (!view || view == s_cycle.current || !AvCycleTestView(view, nullptr))
            continue;
        if (!ScreenPoint(view, &x, &y, &w) || !(w > 0) || x < -1 || x > 1 || y < -1 || y > 1)
            continue;
        // Going right from 0.2 with views at 0.5, 0.9 and -0.7, ahead is 0.5; with none ahead,
        // wrap takes the leftmost, -0.7.
        if ((x - c) * dir > 0) {
            if ((x - aheadX) * dir < 0)
                ahead = view, aheadX = x;
        } else if ((x - wrapX) * dir < 0) {
            wrap = view, wrapX = x;
        }
    }
    CAvAgent* result = ahead ? ahead : wrap;
    if (!result)
        return s_cycle.current;
    s_cycle.visited.LinkTail(result);
    s_cycle.current = result;
    return result;
}

void AvCycleReset() {
    NewCycle(0);
}

void AvCycleOnViewRemoved(CAvAgent* view) {
    ASSERT_MSG(view->m_selectLink.IsLinked(), "view->m_selectLink.IsLinked()");
    if (view == s_cycle.current) {
        CAvAgent* found = nullptr;
        if (CAvAgent* next = s_cycle.visited.Next(view))
            found = Walk(next, true);
        if (!found)
            if (CAvAgent* prev = s_cycle.visited.Prev(view))
                found = Walk(prev, false);
        s_cycle.current = found;
    }
    // The view is unlinked last because its neighbours, next before previous, are needed to choose
    // the new current view.
    s_cycle.visited.Unlink(view);
}

CAvAgent* AvCycleGetCurrent() {
    return s_cycle.current;
}

u32 AvCycleGetVisitedCount() {
    return s_cycle.visited.Count();
}
