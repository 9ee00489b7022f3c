// The agent view manager.
#include "AgentView/AvManager.h"

#include "AgentView/AvChar.h"
#include "Base/Rtl/Log.h"

#include "AgentView/AvAgent.h"
#include "AgentView/AvCycle.h"
#include "AgentView/AvItem.h"
#include "AgentView/AvMannequin.h"
#include "AgentView/AvMap.h"
#include "AgentView/AvSelect.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/ChCliChallenge.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Mission/Cli/MissionCli.h"

#include <cmath>

namespace {

constexpr u32   QUERY_RANGE_CELLS = 7;  // MathCeilU(5000 / 768)
constexpr u32   VIS_LEVEL         = 2;  // MathHighBitPos(8) - MathHighBitPos(2): cells of 768
// A view that is already a hover candidate is tested with this wider margin and a new one with
// HOVER_NEW_WIDEN, so a view at the edge of the ray does not flicker in and out from one pick to
// the next.
constexpr float HOVER_KEEP_WIDEN  = 0.125f;
constexpr float HOVER_NEW_WIDEN   = 0.025f;
constexpr float FILTER_PENALTY    = 200.0f;

struct ManagerState {
    bool              started = false;
    // Indexed by agent id, with null in the slots of ids that have no view. The table owns its
    // views: ManagerRemoveAgent deletes them.
    TArray<CAvAgent*> agents{64};
    TList<CAvAgent>   chars{AV_AGENT_LIST_OFFSET};
    TList<CAvAgent>   others{AV_AGENT_LIST_OFFSET};
    CPartition*       partition = nullptr;
    // Holds exactly the views that carry AV_AGENT_FLAG_HOVER_CANDIDATE between picks; the array
    // and the flag must change together, because removal searches the array only when the flag is
    // set.
    TArray<CAvAgent*> hover{16};
    TArray<HModel>    deferredClose{16};
    // Scratch list of ManagerFindAgentsInRect, empty between calls.
    TArray<CAvAgent*> reusable{64};
    // Owns duplicated handles from one render to the next. The m_drawStart and m_drawCount of each
    // view index into it, so it must keep its order after the views have rendered.
    TArray<HGrModel>  drawList{64};
    u32               focusAgent = 0;
    u32               focusMarker = 0;
    Vec3              viewCenter{0, 0, 0};
    u32               nameFilterA = 0, nameFilterB = 0;
    u32               flags = 0;
    // 0 or more is active, below 0 is suspended. A positive count holds resumes that came ahead of
    // their suspends.
    i32               suspendCount = 0;
    i32               refCountAlert = 0;
    u32               textStyle = 0;
};

ManagerState s_manager;

CAvAgent* FindOfType(u32 agentId, u32 type) {
    CAvAgent* view = ManagerFindAgent(agentId);
    return view && view->m_type == type ? view : nullptr;
}

void ManagerPlace(CAvAgent* view) {
    s_manager.partition->UpdateCircle(view, view->m_position.x, view->m_position.y, view->Bounds().radius);
}

// A zero mask accepts no view, and TestFilter is not asked.
bool Accepts(CAvAgent* view, u32 mask) {
    return mask && view->TestFilter(mask, nullptr) != 0;
}

void RefilterOne(CAvAgent* view) {
    view->SetFlags(AV_AGENT_FLAG_FILTER_A, Accepts(view, s_manager.nameFilterA));
    view->SetFlags(AV_AGENT_FLAG_FILTER_B, Accepts(view, s_manager.nameFilterB));
}

// The visibility stamps of the pass: a view tagged in a cell near the eye that the map's
// visibility rows show gets the pass number in the stamp of each view that sees the cell.
void MarkVisible(const Vec3* eye) {
    CPartition* p         = s_manager.partition;
    const float centre[2] = {eye->x, eye->y};
    p->QueryVisible(centre, AvMap().getVisBits(0, VIS_LEVEL), AvMap().getVisBits(1, VIS_LEVEL));
    // Raising the pass number makes every earlier stamp stale at once, so no view has to be reset
    // before the new marks are written.
    ++p->m_queryStamp;
    const TArray<CPartition::Cell*>& cells = p->GetResults();
    const TArray<u8>&                marks = p->GetResultMarks();
    for (u32 i = 0; i < cells.Count(); ++i) {
        for (IPartition::Tag* tag = cells[i]->tags.Head(); tag; tag = cells[i]->tags.Next(tag)) {
            CAvAgent* view = (CAvAgent*)tag->object;
            // Bit 0 of a cell's mark feeds stamp 0 and bit 1 feeds stamp 1. A view tagged in
            // several cells may be stamped repeatedly with the same number, which changes nothing.
            if (marks[i] & 1)
                view->m_partition.stamp[0] = p->m_queryStamp;
            if (marks[i] & 2)
                view->m_partition.stamp[1] = p->m_queryStamp;
        }
    }
}

// The focus bit of a character view (the view centre follows the character that holds it).
void SetCharFocus(CAvAgent* view, bool on) {
    if (view && view->m_type == AV_TYPE_CHAR)
        static_cast<CAvChar*>(view)->SetFocus(on);
}

void Suspend(bool on) {
    for (CAvAgent* view : s_manager.agents)
        if (view)
            view->SetFlags(AV_AGENT_FLAG_SUSPENDED, on);
}

}  // namespace

// The map must be in place first, because the partition takes its extent from the map's rectangle.
void ManagerStartup() {
    ASSERT_MSG(!s_manager.started, "!s_partition");
    s_manager.partition                       = new CPartition;
    s_manager.partition->m_objectRecordOffset = (u32)AV_AGENT_PARTITION_OFFSET;
    s_manager.partition->m_queryStamp         = 0;
    s_manager.partition->m_queryRange         = QUERY_RANGE_CELLS;
    s_manager.partition->m_visLevel           = VIS_LEVEL;
    float rect[4];
    AvMap().getRect(rect);
    s_manager.partition->Create(rect, AV_PARTITION_TILES);
    s_manager.viewCenter    = {0, 0, 0};
    s_manager.focusAgent    = 0;
    s_manager.focusMarker   = 0;
    s_manager.nameFilterA   = 0;
    s_manager.nameFilterB   = 0;
    s_manager.refCountAlert = 0;
    s_manager.flags         = 0;
    s_manager.suspendCount  = 0;
    s_manager.started       = true;
}

// Walks down from the highest id and checks the count again at each step, since a removal may trim
// the table. With views at 3 and 7, removing 7 trims the count to 4, so ids 6 to 4 fail the bound
// check and 3 goes next.
void ManagerRemoveAll() {
    for (u32 id = s_manager.agents.Count(); id-- > 0;)
        if (id < s_manager.agents.Count() && s_manager.agents[id])
            ManagerRemoveAgent(s_manager.agents[id]);
}

void ManagerShutdown() {
    if (!s_manager.started)
        return;
    // The views go while the partition still exists, because each removal takes its view out of
    // it.
    ManagerRemoveAll();
    for (HModel model : s_manager.deferredClose)
        HandleClose(model);
    for (HGrModel model : s_manager.drawList)
        HandleClose(model);
    s_manager.agents.Free();
    s_manager.hover.Free();
    s_manager.deferredClose.Free();
    s_manager.reusable.Free();
    s_manager.drawList.Free();
    s_manager.partition->Clear();
    delete s_manager.partition;
    s_manager.partition = nullptr;
    s_manager.started   = false;
}

bool ManagerIsStarted() {
    return s_manager.started;
}

CAvAgent* ManagerFindAgent(u32 agentId) {
    return agentId < s_manager.agents.Count() ? s_manager.agents[agentId] : nullptr;
}
CAvAgent* ManagerFindChar(u32 agentId) {
    return FindOfType(agentId, AV_TYPE_CHAR);
}
CAvAgent* ManagerFindGadget(u32 agentId) {
    return FindOfType(agentId, AV_TYPE_GADGET);
}
CAvAgent* ManagerFindItem(u32 agentId) {
    return FindOfType(agentId, AV_TYPE_ITEM);
}
const TArray<CAvAgent*>& ManagerGetAgents() {
    return s_manager.agents;
}

// Takes ownership of the view. The slot is simply overwritten, so the caller must first remove a
// view that already has this agent id, as AvCreateItem does.
void ManagerAddAgent(CAvAgent* view) {
    ASSERT_MSG(s_manager.started, "s_partition");
    const u32 id = view->m_agent;
    if (id >= s_manager.agents.Count())
        s_manager.agents.GrowTo(id, true);
    s_manager.agents[id] = view;
    (view->m_type == AV_TYPE_CHAR ? s_manager.chars : s_manager.others).LinkTail(view);
    // Placed at once, so that the next visibility pass finds the view without waiting for an
    // update.
    ManagerPlace(view);
    if (s_manager.nameFilterA && view->TestFilter(s_manager.nameFilterA, nullptr))
        view->SetFlags(AV_AGENT_FLAG_FILTER_A, true);
    if (s_manager.nameFilterB && view->TestFilter(s_manager.nameFilterB, nullptr))
        view->SetFlags(AV_AGENT_FLAG_FILTER_B, true);
}

// Takes the view out of every table that holds a bare pointer to it, then deletes it. The caller's
// pointer is dead afterwards.
void ManagerRemoveAgent(CAvAgent* view) {
    if (view->m_selectLink.IsLinked())
        AvCycleOnViewRemoved(view);
    if (view->m_flags & AV_AGENT_FLAG_HOVER_CANDIDATE) {
        for (u32 i = 0; i < s_manager.hover.Count(); ++i)
            if (s_manager.hover[i] == view) {
                s_manager.hover.DeleteUnordered(i);
                break;
            }
    }
    AvSelectOnAgentRemoved(view->m_agent, view->m_type == AV_TYPE_CHAR);
    view->FlushPending();
    view->m_listLink.Unlink();
    const u32 id = view->m_agent;
    // The slot is cleared only if it still holds this view; another view may have taken the same
    // id.
    if (id < s_manager.agents.Count() && s_manager.agents[id] == view) {
        s_manager.agents[id] = nullptr;
        // Removing the last entry also drops the empty slots before it, so the table ends at a
        // live view or is empty. With ids 2, 5 and 9, removing 9 leaves a count of 6.
        if (id + 1 == s_manager.agents.Count()) {
            u32 count = id;
            while (count && !s_manager.agents[count - 1])
                --count;
            s_manager.agents.Trim(count);
        }
    }
    s_manager.partition->Remove(view);
    delete view;
}

// Appends the ids in ascending order and does not clear what the caller's array already holds.
void ManagerFindAgents(u32 mask, TArray<u32>* ids) {
    for (CAvAgent* view : s_manager.agents)
        if (view && view->TestFilter(mask, nullptr))
            ids->Add(view->m_agent);
}

// Works by whole cells: a view tagged in a cell the rectangle covers is reported if the mask
// accepts it, with no exact test against the rectangle.
void ManagerFindAgentsInRect(const float rect[4], u32 mask, TArray<u32>* ids) {
    // The scratch list is shared, so a TestFilter called from here must not start another
    // rectangle query.
    ASSERT_MSG(!s_manager.reusable.Count(), "!s_reusableAgentArray.Count()");
    CPartition* p = s_manager.partition;
    p->QueryCells(p->GetCellRect(rect));
    ++p->m_queryStamp;
    for (CPartition::Cell* cell : p->GetResults()) {
        for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
            CAvAgent* view = (CAvAgent*)tag->object;
            // A view can be tagged in several cells; the stamp lets it into the list once per
            // query.
            if (view->m_partition.stamp[0] != p->m_queryStamp) {
                view->m_partition.stamp[0] = p->m_queryStamp;
                s_manager.reusable.Add(view);
            }
        }
    }
    for (CAvAgent* view : s_manager.reusable)
        if (view->TestFilter(mask, nullptr))
            ids->Add(view->m_agent);
    s_manager.reusable.Clear();
}

void ManagerUpdate(float elapsed) {
    // Models handed to ManagerDeferClose since the last update are closed here, before any view
    // updates.
    for (HModel model : s_manager.deferredClose)
        HandleClose(model);
    s_manager.deferredClose.Clear();
    AvCharTick(elapsed);
    // When the sequence queue has fallen behind, the shared sink is flushed first and then what
    // each character still has pending.
    if (AvCharIsQueueStale()) {
        LogMsg(LOG_ERROR, "Sequence queue congestion");
        AvCharFlushSink();
        for (u32 id = 0; id < s_manager.agents.Count(); ++id)
            if (CAvAgent* view = s_manager.agents[id]; view && view->m_type == AV_TYPE_CHAR)
                view->FlushPending();
    }
    // The count and the slot are read anew at each step, so the table may grow or be trimmed
    // during an Update. A view must not remove itself in its own Update, because it is placed
    // right afterwards.
    for (u32 id = 0; id < s_manager.agents.Count(); ++id) {
        if (CAvAgent* view = s_manager.agents[id]) {
            view->Update(elapsed);
            ManagerPlace(view);
        }
    }
}

void ManagerRenderViews(float elapsed, TArray<HGrModel>* models) {
    AvCharAdvanceBobPhase(elapsed);
    // The last frame's handles are kept until now because picks between two renders still test
    // those models.
    for (HGrModel model : s_manager.drawList)
        HandleClose(model);
    s_manager.drawList.Clear();
    // Must come before the views render: the culled argument is read from the stamps this pass
    // writes.
    MarkVisible(AvCameraGetPosition());
    auto renderList = [elapsed](TList<CAvAgent>& list) {
        for (CAvAgent* view = list.Head(); view; view = list.Next(view)) {
            const bool culled = !ManagerIsVisible(view);
            // The models a view adds form one unbroken range. If the list holds 12 entries and
            // Render adds 3, the view keeps start 12 and count 3; both are stored in 16 bits.
            const u32  start  = s_manager.drawList.Count();
            if (view->Render(culled, elapsed, &s_manager.drawList)) {
                view->m_drawStart = (u16)start;
                view->m_drawCount = (u16)(s_manager.drawList.Count() - start);
            } else {
                view->m_drawStart = view->m_drawCount = 0;
            }
        }
    };
    if (!s_manager.chars.IsEmpty()) {
        // Transforms 1 and 0 are saved around the characters, and the render target is reset after
        // them, so that the remaining views do not inherit what a character's render changed.
        GrTransformPush(1);
        GrTransformPush(0);
        renderList(s_manager.chars);
        GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
        GrTransformPop(1, 1);
        GrTransformPop(0, 1);
    }
    renderList(s_manager.others);
    const Vec3* eye = AvCameraGetPosition();
    const float viewer[3] = {eye->x, eye->y, eye->z};
    AvMannequinRenderAll(viewer, elapsed, &s_manager.drawList);
    // Each entry is replaced by a duplicate that the draw list closes at the next render or at
    // shutdown. The caller receives the same handle, not one of its own, and must not close it.
    for (HGrModel& model : s_manager.drawList) {
        model = (HGrModel)HandleDuplicate(model);
        models->Add(model);
    }
}

bool ManagerIsVisible(const CAvAgent* view) {
    const s32 pass = s_manager.partition->m_queryStamp;
    return view->m_partition.stamp[0] == pass || view->m_partition.stamp[1] == pass;
}

s32 ManagerGetPassNumber() {
    return s_manager.partition ? s_manager.partition->m_queryStamp : 0;
}

CAvAgent* ManagerPickAgent(u32 mask, const float screen[2]) {
    Vec3 nearPoint, farPoint;
    GrTransformUnproject(&nearPoint, screen[0], screen[1], false);
    GrTransformUnproject(&farPoint, screen[0], screen[1], true);
    Vec3  dir{farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
    float lengthSq = Vec3LengthSq(&dir);
    // Written as a negated comparison so that NaN fails too; a zero, infinite or denormal length
    // gives no usable direction and picks nothing.
    if (!(lengthSq > 0) || !std::isnormal(lengthSq))
        return nullptr;
    // Replaces the squared length by its reciprocal root in place. A direction of (0, 3, 4) gives
    // 25, then 0.2, and becomes (0, 0.6, 0.8).
    MathRecipSqrt(&lengthSq);
    dir = {dir.x * lengthSq, dir.y * lengthSq, dir.z * lengthSq};
    return ManagerPickRay(mask, &nearPoint, &dir);
}

// Tests each visible, accepted view by its HitTest shape first and by its drawn models only while
// no shape has been hit. A shape hit wins over a model hit, even a nearer one. unitDir must have
// length 1 for the distances to hold.
CAvAgent* ManagerPickRay(u32 mask, const Vec3* origin, const Vec3* unitDir) {
    const Vec3 nearPoint = *origin;
    const Vec3 dir       = *unitDir;
    float maxDist = AV_PICK_DISTANCE;
    AvMap().intersectRay(&nearPoint, &dir, &maxDist);

    // Shape hits up to this distance are ignored. With the focus agent 1000 units from the ray's
    // origin the limit is 900, so views between the eye and the focus agent are not picked by
    // shape.
    float minDist = 500.0f;
    if (CAvAgent* focus = ManagerFindAgent(s_manager.focusAgent)) {
        const Vec3 d{focus->m_position.x - nearPoint.x, focus->m_position.y - nearPoint.y,
                     focus->m_position.z - nearPoint.z};
        minDist = 0.9f * std::sqrt(Vec3LengthSq(&d));
    }

    const bool active = ManagerIsActive();
    // Old candidates that no longer qualify lose their flag here. The array is then emptied and
    // refilled in the main loop, where the flag tells who stays. While suspended all of them are
    // dropped.
    for (CAvAgent* view : s_manager.hover) {
        float penalty = 0;
        if (!ManagerIsVisible(view) || !view->TestFilter(mask, &penalty) || !active ||
            !view->RayNearCylinder(&nearPoint, &dir, maxDist, HOVER_KEEP_WIDEN))
            view->m_flags &= ~AV_AGENT_FLAG_HOVER_CANDIDATE;
    }
    s_manager.hover.Clear();

    float     best = maxDist, fallbackBest = maxDist;
    CAvAgent* bestView     = nullptr;
    CAvAgent* fallbackView = nullptr;
    for (CAvAgent* view : s_manager.agents) {
        float penalty = 0;
        if (!view || !ManagerIsVisible(view) || !view->TestFilter(mask, &penalty))
            continue;
        if (active) {
            if (view->m_flags & AV_AGENT_FLAG_HOVER_CANDIDATE) {
                s_manager.hover.Add(view);
            } else if (view->RayNearCylinder(&nearPoint, &dir, maxDist, HOVER_NEW_WIDEN)) {
                view->m_flags |= AV_AGENT_FLAG_HOVER_CANDIDATE;
                s_manager.hover.Add(view);
            }
        }
        float d = best;
        if (view->HitTest(&nearPoint, &dir, &d)) {
            // The penalty reorders hits but cannot push one out of range. A hit at 700 with
            // penalty 1 counts as 900 and loses to a plain hit at 850; with a limit of 800 it is
            // held at 800 and can still win if nothing is nearer.
            d = std::fmin(penalty * FILTER_PENALTY + d, maxDist);
            if (d > minDist && d <= best) {
                best     = d;
                bestView = view;
                continue;
            }
        }
        if (bestView)
            continue;
        // The range dates from the last render; the check against the count keeps the index inside
        // the list.
        for (u32 i = view->m_drawStart, end = view->m_drawStart + view->m_drawCount; i < end && i < s_manager.drawList.Count();
             ++i) {
            float e = fallbackBest;
            if (!view->PickModel(s_manager.drawList[i], &nearPoint, &dir, &e))
                continue;
            e = std::fmin(penalty * FILTER_PENALTY + e, maxDist);
            // Model hits use a fixed near limit of 20 instead of the focus distance.
            if (e > 20.0f && e <= fallbackBest) {
                fallbackBest = e;
                fallbackView = view;
            }
        }
    }
    return bestView ? bestView : fallbackView;
}

void ManagerClearHoverCandidates() {
    for (CAvAgent* view : s_manager.hover)
        view->m_flags &= ~AV_AGENT_FLAG_HOVER_CANDIDATE;
    s_manager.hover.Clear();
}

u32 ManagerGetHoverCount() {
    return s_manager.hover.Count();
}

// The agent may have no view yet: the id is stored all the same, and ManagerGetFocusAgent answers
// 0 until the view exists.
void ManagerSetFocusAgent(u32 agentId) {
    CAvAgent* old = ManagerFindAgent(s_manager.focusAgent);
    // Off before on, so that choosing the same agent again leaves its focus set.
    SetCharFocus(old, false);
    SetCharFocus(ManagerFindAgent(agentId), true);
    s_manager.focusAgent  = agentId;
    s_manager.focusMarker = 0;
    if (CharCliPlayerGetAgent(MissionCliGetPlayerId()) != agentId)
        s_manager.flags |= AV_MANAGER_FLAG_OBSERVING;
    else
        s_manager.flags &= ~AV_MANAGER_FLAG_OBSERVING;
    // Runs after the new id is stored, because each item compares its owner with
    // ManagerGetFocusAgent.
    AvItemRefreshNameSuppression();
    if (CAvAgent* view = ManagerFindAgent(agentId))
        RefilterOne(view);
    if (old)
        RefilterOne(old);
}

// The marker must exist. Focus leaves the agent, and the view centre is set once to the marker's
// point at the map's altitude there.
void ManagerSetFocusMarker(u32 markerId) {
    CAvAgent* old = ManagerFindAgent(s_manager.focusAgent);
    SetCharFocus(old, false);
    s_manager.flags |= AV_MANAGER_FLAG_OBSERVING;
    s_manager.focusAgent  = 0;
    s_manager.focusMarker = markerId;
    CharCliMarkerInfo marker{};
    const u32         result = CharCliMarkerGet(markerId, &marker);
    ASSERT_MSG(result, "result");
    const AgentPoint point = AgentPointMake(marker.point.x, marker.point.y, marker.point.plane);
    s_manager.viewCenter = {marker.point.x, marker.point.y, AvMap().getAltitude(&point, 1)};
    AvItemRefreshNameSuppression();
    if (old)
        RefilterOne(old);
}

u32 ManagerGetFocusAgent() {
    return ManagerFindAgent(s_manager.focusAgent) ? s_manager.focusAgent : 0;
}
u32 ManagerGetFocusMarker() {
    return s_manager.focusMarker;
}
const Vec3* ManagerGetViewCenter() {
    return &s_manager.viewCenter;
}
void ManagerSetViewCenter(const Vec3* point) {
    s_manager.viewCenter = *point;
}

void ManagerSetNameFilterA(u32 mask) {
    if (mask == s_manager.nameFilterA)
        return;
    for (CAvAgent* view : s_manager.agents)
        if (view)
            view->SetFlags(AV_AGENT_FLAG_FILTER_A, Accepts(view, mask));
    s_manager.nameFilterA = mask;
}

void ManagerSetNameFilterB(u32 mask) {
    if (mask == s_manager.nameFilterB)
        return;
    for (CAvAgent* view : s_manager.agents)
        if (view)
            view->SetFlags(AV_AGENT_FLAG_FILTER_B, Accepts(view, mask));
    s_manager.nameFilterB = mask;
}

void ManagerRefilterAgent(CAvAgent* view) {
    RefilterOne(view);
}

// Calls are counted, so two suspends need two resumes. A resume that came first cancels the next
// suspend: the count goes from 0 to 1 and back to 0, and nothing is suspended. Only the step from
// 0 to -1 touches the views.
void ManagerSuspend() {
    if (s_manager.suspendCount) {
        --s_manager.suspendCount;
        return;
    }
    AvSelectSuspend(true);
    Suspend(true);
    s_manager.suspendCount = -1;
}

void ManagerResume() {
    ++s_manager.suspendCount;
    // Only the step from -1 to 0 lifts the suspension, in the reverse order of ManagerSuspend.
    if (s_manager.suspendCount == 0) {
        Suspend(false);
        AvSelectSuspend(false);
    }
}

bool ManagerIsActive() {
    return s_manager.suspendCount >= 0;
}

void ManagerSetFlags(u32 bits) {
    s_manager.flags |= bits;
}
void ManagerClearFlags(u32 bits) {
    s_manager.flags &= ~bits;
}
u32 ManagerTestFlags(u32 mask) {
    return s_manager.flags & mask;
}
bool ManagerIsObserving() {
    return MissionCliIsObserver() || (s_manager.flags & AV_MANAGER_FLAG_OBSERVING);
}

// Counted, so the alert lasts until each holder has released it.
void ManagerAlertAddRef() {
    ++s_manager.refCountAlert;
}
void ManagerAlertRelease() {
    ASSERT_MSG(s_manager.refCountAlert > 0, "s_refCountAlert");
    --s_manager.refCountAlert;
}
bool ManagerIsAlert() {
    return s_manager.refCountAlert > 0;
}

// Takes over the handle, which is closed at the start of the next ManagerUpdate or at shutdown.
void ManagerDeferClose(HModel model) {
    s_manager.deferredClose.Add(model);
}
void ManagerSetTextStyle(u32 value) {
    s_manager.textStyle = value;
}
u32 ManagerGetTextStyle() {
    return s_manager.textStyle;
}
