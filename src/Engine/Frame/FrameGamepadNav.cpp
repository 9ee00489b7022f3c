// Gamepad navigation: the navigation mode, the virtual pointer frame moved by the left stick,
// flicks and the choice of the next target in a direction, the pointer's snap onto a control,
// the focus target (the group under the pointer whose bindings apply), the navigation layers and
// the modal frames that keep the focus target they interrupted.
#include "Engine/Frame/FrameInput.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FramePrivate.h"
#include "Engine/Frame/FrameRoute.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Texture/GrTexture.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace {

// The index order is left, right, up, down, with y growing upwards. Navigate's DIRS, ScoreOf's
// switch and FlickDirection all rely on it and must change together.
constexpr u32   FLICK_DIR_COUNT  = 4;
constexpr float HIT_RADIUS       = 20.0f;  // the focus target's hit test around the hotspot
constexpr float WHEEL_SCALE      = 1.2f;   // wheel units per stick unit and millisecond
// A fraction of the reference rectangle's length in the flick direction, not a distance.
constexpr float OVERLAP_SKIP     = 0.085f; // a candidate reaching back further over the origin is skipped
constexpr u32   POINTER_DEPTH    = 0x7FFFFFFF;
constexpr u32   POINTER_TEX_FLAGS = 0x30;
constexpr u32   MOUSE_MOVE_FLAG  = 0x10;
// AutoFocus accepts a frame with either bit, while IsTarget wants both.
constexpr u32   MOUSE_TARGET_FLAGS = 0x11;  // left button and moves

// Pushed by FrameGamepadStart and taken out by FrameGamepadNavTeardown, which also nulls saved in
// the entries that name a dying frame, so a restored target never dangles.
struct Modal {
    Frame* frame;
    Frame* saved;  // the focus target when it opened
};

// used, active, forced, pointer and cursorUserCount are the inputs of the mode; navigating is the
// result. Code that changes an input calls Evaluate afterwards instead of setting navigating
// itself.
struct NavState {
    bool navigating = false;
    bool used       = false;  // the gamepad was used since the mouse last was
    bool active     = false;  // the gamepad-active state
    // Stands in for a layer in Evaluate; the pointer, used and active are still required.
    bool forced     = false;

    FrameGamepadPointerProcs procs{};
    Frame*      pointer = nullptr;
    Frame*      overlay = nullptr;
    u32         overlaySize = 0;
    float2      artSize{0, 0};
    HGrMaterial pointerMaterial = nullptr;
    HGrTexture  overlayTexture  = nullptr;
    HGrMaterial overlayMaterial = nullptr;
    float2      offset{0, 0};  // pointer frame origin - hotspot
    float       radius = 1.0f;
    // In screen units with y upwards. The pointer frame follows it through PlacePointer, so the
    // two change together.
    float2      hotspot{0, 0};
    bool        movedElsewhere = false;  // moved other than by the stick: report it at the next update
    bool        movedWhileA    = false;  // snapped while A was held
    bool        rereport       = false;

    // The last stored reading, before any dead zone. It stays in force from update to update until
    // a new one comes or the mode is left.
    float  stick[4] = {};  // left x, y, right x, y
    float2 deadZone{0.05f, 0.05f};
    // current is the speed reached so far. It climbs towards the speed the stick asks for and
    // drops to 0 when the stick rests.
    float  speed = 1.0f, acceleration = 0.0f, current = 0.0f;

    // flick detector
    u32     flickState = 0;
    float   smoothed   = 0;
    float   timer      = 0;
    float2  flickVec{0, 0};
    // The id under the pointer when the stick left its rest, 0 for none. An id is kept rather than
    // a pointer because the frame may die during the flick.
    FrameId startFrame = 0;
    // Set when a stick movement ended over another frame than it began on; the next check in the
    // update then tries AutoFocus on the frame there.
    bool    recheck    = false;
    float   flickMagnitude = 0.8f, flickTime = 0.3f, areaLimit = 10000.0f;

    Frame* target  = nullptr;
    // A frame that was to get the pointer before it was positioned. FrameGamepadStateHook finishes
    // the job.
    Frame* pending = nullptr;

    // layers holds every registered layer, and cursorUserCount matches its length. newLayers holds
    // only those added since FocusNewestLayer last ran.
    TArray<Frame*> layers{8};
    TArray<Frame*> newLayers{8};
    u32            cursorUserCount = 0;
    TArray<Modal>  modal{8};
};

NavState& Nav() {
    static NavState s;
    return s;
}

bool Enabled() {
    return FrameGamepadIsEnabled() != 0;
}

// A frame without an input record counts as having no flags, so callers need no null test of their
// own.
u32 GamepadFlags(const Frame* frame) {
    return frame->input ? frame->input->gamepadFlags : 0;
}

bool IsLayer(const Frame* frame) {
    return frame->input && frame->input->gamepadLayer;
}

float2 Center(const float4& r) {
    return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
}

// All four edges count as inside, so a rectangle without area still contains its own corner.
bool NavContains(const float4& r, float2 p) {
    return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1;
}

// A point of the frame's message coordinates in screen units.
float2 NavScreenOf(const Frame* frame, float2 local) {
    const float4& c = frame->client;
    if (!(frame->style & FRAME_STYLE_VIEWPORT))
        return {c.x0 + local.x, c.y0 + local.y};
    // Viewport frames use -1 to 1 on both axes. With a client from x 100 to 300, a local x of 0.5
    // gives 100 + 1.5 / 2 * 200 = 250.
    return {c.x0 + (local.x + 1) / 2 * (c.x1 - c.x0), c.y0 + (local.y + 1) / 2 * (c.y1 - c.y0)};
}

float2 Normalised(float2 screen) {
    // An axis without size gives 0 instead of a division by zero. On a width of 1600, a screen x
    // of 400 becomes 0.25.
    const float2 ui = FrameSys().uiSize;
    return {ui.x > 0 ? screen.x / ui.x : 0, ui.y > 0 ? screen.y / ui.y : 0};
}

// ---- Focus target -----------------------------------------------------------------------------------
void SetTarget(Frame* next) {
    // Setting the same target again does nothing, so the update can run this often without
    // applying the bindings anew. The field changes first, so code reached from the bindings call
    // already reads the new target.
    NavState& s = Nav();
    if (s.target == next)
        return;
    s.target = next;
    FrameGamepadApplyTargetBindings(next);
}

// ---- The pointer frame -------------------------------------------------------------------------------
void PlacePointer() {
    NavState& s = Nav();
    if (!s.pointer)
        return;
    const float2 pos{s.hotspot.x + s.offset.x, s.hotspot.y + s.offset.y};
    FrameMoveTo(s.pointer->id, &pos);
}

void ReportMove() {
    FrameMouseGamepadMove(Normalised(Nav().hotspot));
}

// The hotspot goes to a point, reported to the mouse routing at once.
void MoveHotspot(float2 point) {
    // Outside navigation the point is only stored and the frame placed. A move made while A is
    // held is also remembered, so that FrameGamepadNavAReleased can have it reported once more.
    NavState& s = Nav();
    s.hotspot = point;
    PlacePointer();
    if (FrameGamepadIsAHeld())
        s.movedWhileA = true;
    if (s.navigating)
        ReportMove();
}

u32 PointerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    NavState& s = Nav();
    switch (hdr->msgId) {
        // The image procedure becomes the base, so whatever is not handled here ends up there.
        case FRAME_MSG_CLASS_CREATE: {
            auto* info = (FrameMsgClassCreate*)p1;
            *info->baseProc = s.procs.imageProc;
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const u32 result = FrameCallBaseProc(hdr, p1, p2);
            // s.pointer is still null while the frame is being created, so a layout at that time
            // leaves the overlay alone. Later the overlay goes to the corner opposite the left and
            // bottom anchors: art of 64 by 64 with an overlay of 24 puts it at (40, 40).
            if (s.overlay && s.pointer && s.pointer->id == hdr->frameId) {
                const float2 size{(float)s.overlaySize, (float)s.overlaySize};
                const float2 pos{s.artSize.x - size.x, s.artSize.y - size.y};
                FramePlace(s.overlay->id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
            }
            return result;
        }
        default: return FrameCallBaseProc(hdr, p1, p2);
    }
}

void ShowOverlayImage() {
    NavState& s = Nav();
    if (!s.overlay)
        return;
    // The material is made on first need, because the texture may have been set before there was a
    // pointer. Without a texture the material stays null and the overlay is hidden.
    if (s.overlayTexture && !s.overlayMaterial) {
        const u32 texOp = 7, texFlags = 0;
        s.overlayMaterial = GrMaterialCreate(1, &s.overlayTexture, &texOp, &texFlags, nullptr, nullptr, 0x20003E0, 11);
    }
    const float2 size{(float)s.overlaySize, (float)s.overlaySize}, tex{1, 1}, origin{0, 0};
    s.procs.setImage(s.overlay->id, s.overlayMaterial, size, tex, origin);
    FrameShow(s.overlay->id, s.overlayMaterial ? 1 : 0);
}

void DestroyPointer() {
    NavState& s = Nav();
    // Both fields are cleared before the frame is destroyed, so the teardown hook does not
    // recognise the pointer and does not run Evaluate halfway through. Callers decide about the
    // mode themselves. The overlay is a child of the pointer, and its texture and material are
    // kept for the next pointer.
    if (Frame* pointer = s.pointer) {
        s.pointer = nullptr;
        s.overlay = nullptr;
        FrameDestroyRecord(pointer);
    }
    HandleCloseSafe(s.pointerMaterial);
    s.pointerMaterial = nullptr;
    s.offset = {0, 0};
}

// ---- Navigation mode -----------------------------------------------------------------------------------
void FocusNewestLayer();

// Only Evaluate calls this, after checking that there is a pointer frame. The mode is complete
// before the broadcast, so handlers see it as on.
void Enter() {
    NavState& s = Nav();
    FrameShow(s.pointer->id, 1);
    FrameMouseHideForPointer();
    FrameMouseSetHoverSuspended(true);
    FrameMouseSetPointerModeInternal(FRAME_POINTER_GAMEPAD);
    s.navigating = true;
    FrameBroadcastInternal(FRAME_MSG_GAMEPAD_NAV, (void*)(intptr_t)1, nullptr);
    // A handler of the broadcast may already have ended the mode again.
    if (s.navigating)
        FocusNewestLayer();
}

void Leave() {
    NavState& s = Nav();
    // The target goes first, which takes its bindings off before the mouse gets control back.
    SetTarget(nullptr);
    s.navigating = false;
    s.movedElsewhere = s.movedWhileA = s.rereport = false;
    // A reading left over from before would otherwise push the pointer when the mode is next
    // entered.
    std::fill(std::begin(s.stick), std::end(s.stick), 0.0f);
    if (s.pointer)
        FrameShow(s.pointer->id, 0);
    FrameMouseSetPointerModeInternal(FRAME_POINTER_MOUSE);
    FrameMouseSetHoverSuspended(false);
    FrameMouseStampActivity();
    FrameBroadcastInternal(FRAME_MSG_GAMEPAD_NAV, (void*)(intptr_t)0, nullptr);
}

void Evaluate() {
    NavState& s = Nav();
    // The mode needs a pointer frame, recent gamepad use and the active state, plus a layer or the
    // forced flag. Removing the last of two layers with forced off gives a count of 0 and leaves
    // the mode.
    const bool want = s.pointer && s.used && s.active && (s.cursorUserCount > 0 || s.forced);
    if (want == s.navigating)
        return;
    if (want)
        Enter();
    else
        Leave();
}

// ---- Focus ----------------------------------------------------------------------------------------------
// Asks frame where the pointer should rest on it: true with the screen point when it named one.
// *next is the descendant it handed the question to, if any.
bool Ask(Frame* frame, Frame** next, float2* screen) {
    // The id is noted before the dispatch because the handler may destroy the frame; a pointer
    // alone could not tell that.
    const FrameId id = frame->id;
    FrameMsgGamepadPointer msg{};
    msg.pos   = FrameRoutePointIn(frame, Nav().hotspot);
    // Both coordinates start as the "no answer" value, and only when both still hold it is the
    // point taken as not given.
    msg.point = {FRAME_GAMEPAD_POINTER_NONE, FRAME_GAMEPAD_POINTER_NONE};
    FrameDispatch(frame, FRAME_MSG_GAMEPAD_POINTER, &msg, nullptr);
    *next = nullptr;
    if (!FrameAlive(frame, id))
        return false;
    // Only a true descendant is accepted, so each hand-over goes deeper and cannot lead back up.
    // *next can be set even when the result is false, and Focus then goes on asking there.
    if (msg.frameId && msg.frameId != id) {
        Frame* child = FrameFind(msg.frameId);
        if (child && child != frame && FrameRouteInsideOf(frame, child))
            *next = child;
    }
    if (msg.point.x == FRAME_GAMEPAD_POINTER_NONE && msg.point.y == FRAME_GAMEPAD_POINTER_NONE)
        return false;
    *screen = NavScreenOf(frame, msg.point);
    return true;
}

void Focus(Frame* frame) {
    NavState& s = Nav();
    // A frame without a position has no usable rectangles yet, so it waits in pending, where a
    // later request replaces it.
    if (!(frame->state & FRAME_STATE_POSITIONED)) {
        s.pending = frame;
        return;
    }
    if (s.pending == frame)
        s.pending = nullptr;
    // The question goes down the descendants the frames name.
    Frame* answering = frame;
    float2 point{0, 0};
    bool   given = false;
    FrameId answeringId = answering->id;
    // Only the answer of the last frame asked counts; a point named by a frame that also passed
    // the question on is overwritten. The hop limit bounds the walk if handlers keep naming
    // further frames.
    for (u32 hops = 0; hops < 64; ++hops) {
        Frame* next = nullptr;
        given = Ask(answering, &next, &point);
        if (!FrameAlive(answering, answeringId))
            return;  // its handler destroyed it
        if (!next)
            break;
        answering = next;
        answeringId = next->id;
    }
    // No point was named, so the middle of the client rectangle serves.
    if (!given)
        point = Center(answering->client);
    // The point can lie in a part that is clipped away, for example by scrolling. Asking the
    // ancestors may bring the frame into view or yield a point that is visible in the ancestor's
    // own clip; the first such point wins.
    if (!NavContains(answering->clip, point)) {
        bool found = false;
        for (Frame* up = answering->parent; up && !found; up = up->parent) {
            Frame* ignored = nullptr;
            float2 candidate{0, 0};
            const FrameId upId = up->id;
            if (Ask(up, &ignored, &candidate) && FrameAlive(up, upId) && NavContains(up->clip, candidate)) {
                point = candidate;
                found = true;
            }
            // Leaves before the loop step reads the parent of a destroyed frame.
            if (!FrameAlive(up, upId))
                break;
        }
        if (!found) {
            if (!FrameAlive(answering, answeringId))
                return;  // an ancestor's handler destroyed it
            const float4& c = answering->clip;
            // std::clamp needs its lower bound not to exceed the upper one. The inner max ensures
            // that for an inverted clip, where the point collapses onto x0 or y0.
            point = {std::clamp(point.x, c.x0, std::max(c.x0, c.x1)), std::clamp(point.y, c.y0, std::max(c.y0, c.y1))};
        }
    }
    MoveHotspot(point);
}

// force skips every condition, including the mode itself, so the caller must have checked that.
// True means Focus was called, though the frame may only have been put in pending.
bool AutoFocus(Frame* frame, bool force) {
    NavState& s = Nav();
    if (!force) {
        if (!s.navigating || !FrameVisibleInTree(frame) || !(GamepadFlags(frame) & FRAME_GAMEPAD_AUTO_FOCUS))
            return false;
        const float4& r = frame->client;
        ASSERT_MSG(MathRectIsValid(r), "MathRectIsValid(rect)");
        // With the default limit of 10000 a control of 100 by 100 still qualifies, while 101 by
        // 100 is too large. Snapping to the middle of a large area would pull the pointer far from
        // where the player left it.
        if ((r.x1 - r.x0) * (r.y1 - r.y0) > s.areaLimit || !(frame->mouseFlags & MOUSE_TARGET_FLAGS))
            return false;
    }
    Focus(frame);
    return true;
}

// The group nearest to the screen's top-left corner below frame; a group ends its branch.
void NearestGroup(Frame* frame, float height, Frame** best, float* bestValue) {
    for (Frame* child = frame->childList.Head(); child; child = frame->childList.Next(child)) {
        if (GamepadFlags(child) & FRAME_GAMEPAD_GROUP) {
            const float4& c = child->client;
            const float   v = c.x0 * c.x0 + (height - c.y0) * (height - c.y0);
            // The first group found is taken whatever bestValue holds, and on a tie the earlier
            // child stays.
            if (!*best || v < *bestValue) {
                *best      = child;
                *bestValue = v;
            }
            continue;
        }
        NearestGroup(child, height, best, bestValue);
    }
}

void FocusNewestLayer() {
    NavState& s = Nav();
    if (!s.newLayers.Count())
        return;
    // Only the latest layer gets the focus. The whole list is cleared, so older layers that were
    // waiting are not focused later, even when no group is found below.
    Frame* layer = *s.newLayers.Top();
    s.newLayers.Clear();
    if (GamepadFlags(layer) & FRAME_GAMEPAD_GROUP) {
        SetTarget(layer);
    } else {
        Frame* best  = nullptr;
        float  value = 0;
        NearestGroup(layer, std::round(FrameSys().uiSize.y), &best, &value);
        if (!best)
            return;
        SetTarget(best);
    }
    const FrameId id = layer->id;
    if (FrameAlive(layer, id) && s.navigating)
        AutoFocus(layer, true);
}

// ---- Flick navigation ------------------------------------------------------------------------------------
Frame* Hover() {
    return FrameMouseUnderPointer();
}

// The layer that holds the frame: the nearest ancestor that is a layer or a boundary, none past a
// modal frame.
Frame* LayerAbove(Frame* frame) {
    // The search starts at the parent, so a layer is not its own answer. Each ancestor is tested
    // as a layer or boundary before its modal style stops the walk, so a modal frame can itself be
    // the result.
    for (Frame* up = frame->parent; up; up = up->parent) {
        if (IsLayer(up) || (GamepadFlags(up) & FRAME_GAMEPAD_BOUNDARY))
            return up;
        if (up->style & FRAME_STYLE_MODAL)
            return nullptr;
    }
    return nullptr;
}

Frame* LayerAtHotspot() {
    NavState& s = Nav();
    // While a modal frame is open, layers outside the topmost one are ignored. Among those left
    // that contain the hotspot, the greatest draw depth wins.
    Frame* top = s.modal.Count() ? s.modal.Top()->frame : nullptr;
    u32 count;
    FrameDrawListGet(&count);  // the draw depths are current
    Frame* best = nullptr;
    for (Frame* layer : s.layers) {
        if (top && !FrameRouteInsideOf(top, layer))
            continue;
        if (!NavContains(layer->rect, s.hotspot))
            continue;
        if (!best || layer->drawDepth > best->drawDepth)
            best = layer;
    }
    return best;
}

bool IsTarget(const Frame* frame) {
    return (frame->mouseFlags & MOUSE_TARGET_FLAGS) == MOUSE_TARGET_FLAGS && (GamepadFlags(frame) & FRAME_GAMEPAD_TARGET);
}

// The deepest targets below frame: true when frame or a descendant was one.
bool Collect(Frame* frame, const Frame* hover, TArray<Frame*>* out) {
    // frame itself is not tested here, only what lies below it. A child is added only if nothing
    // beneath it was, so a target nested in another replaces the outer one.
    bool any = false;
    for (Frame* child = frame->childList.Head(); child; child = frame->childList.Next(child)) {
        // Skips the whole branch, since its descendants are not visited either.
        if (child->state & FRAME_STATE_HIDING_MASK)
            continue;
        if (Collect(child, hover, out))
            any = true;
        else if (child != hover && IsTarget(child) && NavContains(child->clip, Center(child->rect))) {
            out->Add(child);
            any = true;
        }
    }
    return any;
}

// gap is the distance beyond the margin in the flick direction, at least 0. overlap is how much
// the two share across it, always above 0. A smaller gap and a larger overlap are better.
struct Score {
    float gap;
    float overlap;
};

// The candidate's score from reference rectangle R in direction dir; false when it is skipped.
bool ScoreOf(const float4& R, const float4& P, const float4& C, float margin, u32 dir, bool navigate, Score* out) {
    // A candidate that encloses the reference lies in no direction from it. It is allowed only
    // when the frame under the pointer handles navigation itself and has passed the flick on.
    const bool rInsideC = R.x0 >= C.x0 && R.x1 <= C.x1 && R.y0 >= C.y0 && R.y1 <= C.y1;
    if (rInsideC && !navigate)
        return false;
    // From the edges of an enclosing rectangle the distance to something inside is negative
    // whatever the direction, so the pointer's rectangle becomes the reference.
    const bool cInsideR = C.x0 > R.x0 && C.x1 < R.x1 && C.y0 > R.y0 && C.y1 < R.y1;
    const float4& ref = cInsideR ? P : R;
    float d;
    switch (dir) {
        case 0: d = ref.x0 - C.x1; break;
        case 1: d = C.x0 - ref.x1; break;
        case 2: d = C.y0 - ref.y1; break;
        default: d = ref.y0 - C.y1; break;
    }
    const bool  horizontal = dir < 2;
    const float along  = horizontal ? ref.x1 - ref.x0 : ref.y1 - ref.y0;
    const float across = horizontal ? ref.y1 - ref.y0 : ref.x1 - ref.x0;
    // Flicking right from x 100 to 200 towards a candidate starting at 230 with margin 10 gives d
    // = 30 and b = 20.
    float b = d - margin;
    if (b < 0) {
        // A slight reach back is forgiven and counts as touching. With a reference 100 wide, 5
        // units back is 0.05 and becomes gap 0, while 10 units is 0.1 and is skipped. Testing
        // along first avoids dividing by zero.
        if (along <= 0 || -b / along > OVERLAP_SKIP)
            return false;
        b = 0;
    }
    const float cLo = horizontal ? C.y0 : C.x0, cHi = horizontal ? C.y1 : C.x1;
    const float rLo = horizontal ? ref.y0 : ref.x0, rHi = horizontal ? ref.y1 : ref.x1;
    // With a reference from y 0 to 40, a candidate from 30 to 70 and margin 5, the shared part is
    // min(70, 10) = 10, so o is 15. The margin thus also admits candidates slightly out of line,
    // and the cap stops a huge one from scoring more than the reference's own extent.
    const float o = std::min(across, margin + std::min(cHi - rLo, rHi - cLo));
    if (o <= 0)
        return false;
    *out = {b, o};
    return true;
}

bool Navigate(u32 dir) {
    ASSERT_MSG(dir < FLICK_DIR_COUNT, "flickDir < FLICK_DIR_COUNT");
    NavState& s = Nav();
    Frame* hover = Hover();
    const bool navigate = hover && (GamepadFlags(hover) & FRAME_GAMEPAD_NAVIGATE);
    // The frame under the pointer may use the flick itself, as a list moving its selection would.
    // Only if it reports the flick as not handled does the search for another control begin.
    if (navigate) {
        static const float2 DIRS[FLICK_DIR_COUNT] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};
        FrameMsgGamepadNavigate msg{FrameRoutePointIn(hover, s.hotspot), DIRS[dir]};
        const FrameId hoverId = hover->id;
        int handled = 0;
        FrameDispatch(hover, FRAME_MSG_GAMEPAD_NAVIGATE, &msg, &handled);
        if (handled)
            return true;
        // The handler may have destroyed the frame; the search then starts from the layer at the
        // hotspot and the pointer's rectangle.
        if (!FrameAlive(hover, hoverId))
            hover = nullptr;
    }
    Frame* layer = hover ? LayerAbove(hover) : nullptr;
    if (!layer)
        layer = LayerAtHotspot();
    if (!layer)
        return false;
    // The pointer frame's rectangle where it stands now (its layout may not have run since it moved).
    const float2 origin{s.hotspot.x + s.offset.x, s.hotspot.y + s.offset.y};
    const float4 P{origin.x, origin.y, origin.x + s.artSize.x, origin.y + s.artSize.y};
    // Measuring from the control rather than the pointer makes the result independent of where on
    // the control the pointer rests.
    const float4 R = hover && IsTarget(hover) ? hover->client : P;
    TArray<Frame*> candidates{32};
    Collect(layer, hover, &candidates);
    Frame* best = nullptr;
    Score  bestScore{0, 0};
    for (Frame* c : candidates) {
        Score score;
        const float margin = c->input ? c->input->gamepadMargin : 0.0f;
        if (!ScoreOf(R, P, c->client, margin, dir, navigate, &score))
            continue;
        // Ten units of overlap make up for one unit of gap. Against a best of gap 20 and overlap
        // 10, a candidate with gap 22 and overlap 40 wins, since 22 < 20 + 30 / 10. Equal scores
        // keep the earlier one.
        if (!best || score.gap < bestScore.gap + (score.overlap - bestScore.overlap) / 10) {
            best      = c;
            bestScore = score;
        }
    }
    if (!best)
        return false;
    Focus(best);
    return true;
}

// ---- The pointer update ------------------------------------------------------------------------------------
u32 FlickDirection(float2 v) {
    // An exact diagonal counts as horizontal: (0.5, 0.5) gives 1, right.
    if (std::fabs(v.y) <= std::fabs(v.x))
        return v.x >= 0 ? 1 : 0;
    return v.y < 0 ? 3 : 2;
}

FrameId UnderPointerId() {
    Frame* f = Hover();
    return f ? f->id : 0;
}

// One step of the flick detector: true with the direction when a flick ended.
bool DetectFlick(float dt, u32* dir) {
    NavState& s = Nav();
    const float x = s.stick[0], y = s.stick[1];
    // Smooths the stick's length over time. An update of 10 ms closes 0.55 of the difference; from
    // about 18 ms the factor is capped at 1, so a long frame cannot overshoot.
    s.smoothed += (std::sqrt(x * x + y * y) - s.smoothed) * std::min(dt * 55, 1.0f);
    const bool on = s.smoothed >= 0.01f;
    const bool hi = s.smoothed >= s.flickMagnitude;
    const FrameId under = UnderPointerId();
    // State 1 waits for the stick to leave its rest, 2 has seen it move, and 3 has seen it pass
    // flickMagnitude. Only a return to rest from 3 can be a flick; state 0 merely lets the first
    // update pass.
    switch (s.flickState) {
        case 0: s.flickState = 1; return false;
        case 1:
            if (on) {
                s.timer      = 0;
                s.flickState = 2;
                s.startFrame = under;
            }
            return false;
        case 2:
            if (!on) {
                s.flickState = 1;
                // A gentle push carried the pointer onto another frame, which may want it snapped.
                if (under != s.startFrame)
                    s.recheck = true;
                return false;
            }
            s.timer += dt;
            if (hi) {
                s.flickState = 3;
                s.flickVec   = {x, y};
            }
            return false;
        default:
            if (on) {
                s.timer += dt;
                // Keeps the last reading while the push was strong. On the way back to rest the
                // stick's direction is unreliable.
                if (hi)
                    s.flickVec = {x, y};
                return false;
            }
            s.flickState = 1;
            // With the default 0.3 seconds, a push of 0.25 counts and one of 0.4 was steering. The
            // pointer must still be over the frame it started on, unless it started over none.
            if (s.timer <= s.flickTime && (!s.startFrame || under == s.startFrame)) {
                *dir = FlickDirection(s.flickVec);
                return true;
            }
            if (under != s.startFrame)
                s.recheck = true;
            return false;
    }
}

float DeadZone(float a, float dz) {
    if (std::fabs(a) < dz)
        return 0;
    // Rescales what is left so that movement starts from 0 at the zone's edge and still reaches 1.
    // With a zone of 0.05, a reading of 0.525 gives 0.475 / 0.95 = 0.5.
    return (std::fabs(a) - dz) * (a < 0 ? -1.0f : 1.0f) / (1 - dz);
}

Frame* GroupOf(Frame* frame) {
    // The frame itself is tested too, and a modal frame that is a group still counts, because the
    // group test comes before the stop.
    for (Frame* f = frame; f; f = f->parent) {
        if (GamepadFlags(f) & FRAME_GAMEPAD_GROUP)
            return f;
        if (f->style & FRAME_STYLE_MODAL)
            return nullptr;
    }
    return nullptr;
}

}  // namespace

// ---- Entries -----------------------------------------------------------------------------------------------
void FrameGamepadSetPointerProcs(const FrameGamepadPointerProcs* procs) {
    // The procedures must be set before FrameGamepadSetPointer is given art, which asserts both.
    // Null clears them.
    Nav().procs = procs ? *procs : FrameGamepadPointerProcs{};
}

void FrameGamepadAddLayer(FrameId frameId) {
    Frame* frame = FrameGet(frameId);
    if (!Enabled() || frame->tearingDown)
        return;  // a handler of its teardown lists no frame that goes next
    NavState& s = Nav();
    // Adding a layer counts as gamepad use, but the mode still waits for the active state.
    s.used = true;
    // Adding a layer twice counts once, so a single removal is enough.
    if (!IsLayer(frame)) {
        FrameInputOf(frame)->gamepadLayer = true;
        ++s.cursorUserCount;
        s.layers.Add(frame);
        s.newLayers.Add(frame);
    }
    Evaluate();
    // When Evaluate has just entered the mode, Enter has already emptied the list and this does
    // nothing. It matters when the mode was on before.
    if (s.navigating)
        FocusNewestLayer();
}

namespace {
void RemoveFrom(TArray<Frame*>& list, const Frame* frame) {
    for (u32 i = 0; i < list.Count(); ++i) {
        if (list[i] == frame) {
            // Order must survive, because the top of newLayers is read as the newest layer.
            list.DeleteOrdered(i);
            return;
        }
    }
}

void RemoveLayer(Frame* frame) {
    NavState& s = Nav();
    // Does nothing for a frame that is no layer, so an explicit removal followed by the frame's
    // teardown lowers the count only once.
    if (!IsLayer(frame))
        return;
    frame->input->gamepadLayer = false;
    ASSERT_MSG(s.cursorUserCount > 0, "s_cursorUserCount > 0");
    --s.cursorUserCount;
    RemoveFrom(s.layers, frame);
    RemoveFrom(s.newLayers, frame);
    Evaluate();
}
}  // namespace

void FrameGamepadRemoveLayer(FrameId frameId) {
    Frame* frame = FrameGet(frameId);
    if (Enabled())
        RemoveLayer(frame);
}

void FrameGamepadSetPointer(const char16_t* artFilename, const u32 artDims[2], const u32 hotspot[2], u32 overlaySize) {
    FRAME_THREAD();
    ASSERT_MSG(overlaySize > 0, "overlaySize > 0");
    if (!Enabled())
        return;
    NavState& s = Nav();
    DestroyPointer();
    // No art means no pointer, and without one Evaluate leaves the navigation mode.
    if (!artFilename) {
        Evaluate();
        return;
    }
    ASSERT(artDims && hotspot);
    ASSERT_MSG(s.procs.imageProc && s.procs.setImage, "imageProc");
    Frame* root = FrameSys().root;
    ASSERT(root);
    s.artSize     = {(float)artDims[0], (float)artDims[1]};
    s.overlaySize = overlaySize;
    // The given hotspot is counted from the art's top, while frames are placed by their lower left
    // corner. Art of 32 by 48 with hotspot (4, 6) gives an offset of (-4, -42).
    s.offset      = {-(float)hotspot[0], -((float)artDims[1] - (float)hotspot[1])};
    s.radius      = (float)std::min(artDims[0], artDims[1]) / 2;
    HGrTexture texture = GrTextureLoad(artFilename, POINTER_TEX_FLAGS);
    const u32  texOp = 7, texFlags = 18;
    s.pointerMaterial = texture ? GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, 0x20003E0, 11) : nullptr;
    HandleCloseSafe(texture);
    // A frame whose creation destroyed it gives 0.
    Frame* pointer = FrameFind(FrameCreateRecord(root, FRAME_STYLE_OVERLAY | FRAME_STYLE_HIDDEN, 0, PointerProc, nullptr, nullptr));
    if (!pointer)
        return;
    s.pointer = pointer;
    FrameSetMouseFlags(pointer->id, 0, ~0u);  // the pointer is never what it points at
    FrameSetDepth(pointer->id, (int)POINTER_DEPTH);
    const float2 tex{1, 1}, origin{0, 0};
    s.procs.setImage(pointer->id, s.pointerMaterial, s.artSize, tex, origin);
    PlacePointer();
    FrameSetSize(pointer->id, &s.artSize);
    s.overlay = FrameFind(FrameCreateRecord(pointer, FRAME_STYLE_HIDDEN, 1, s.procs.imageProc, nullptr, nullptr));
    if (s.overlay)
        FrameSetMouseFlags(s.overlay->id, 0, ~0u);
    ShowOverlayImage();
    Evaluate();
    // If the mode was on while the pointer was replaced, Evaluate sees no change and Enter does
    // not run, so the new frame, created hidden, is shown here.
    if (s.navigating)
        FrameShow(pointer->id, 1);
}

void FrameGamepadSetPointerSpeed(float speed, float acceleration) {
    if (!Enabled())
        return;
    // Speed is in screen units per millisecond at a full push. Acceleration is how much that may
    // rise per second, and 0 means full speed at once.
    Nav().speed        = std::max(speed, 0.0f);
    Nav().acceleration = std::max(acceleration, 0.0f);
}

void FrameGamepadSetFlick(float magnitude, float seconds, float autoFocusAreaLimit) {
    if (!Enabled())
        return;
    Nav().flickMagnitude = std::max(magnitude, 0.0f);
    Nav().flickTime      = std::max(seconds, 0.0f);
    Nav().areaLimit      = autoFocusAreaLimit;
}

void FrameGamepadSetDeadZone(const float2* deadZone) {
    ASSERT(deadZone);
    // Below 0 there is no dead zone: the scaling past it would move a stick at rest.
    if (Enabled())
        Nav().deadZone = {std::max(0.0f, deadZone->x), std::max(0.0f, deadZone->y)};
}

void FrameGamepadMovePointer(const float2* position) {
    ASSERT(position);
    if (!Enabled())
        return;
    NavState& s = Nav();
    // Unlike MoveHotspot this does not report at once; the next update while navigating does.
    s.hotspot = *position;
    PlacePointer();
    s.movedElsewhere = true;
}

void FrameGamepadToggleNavigation() {
    if (!Enabled())
        return;
    Nav().forced = !Nav().forced;
    Evaluate();
}

void FrameLeaveGamepadNavigation() {
    NavState& s = Nav();
    if (!Enabled() || !s.navigating)
        return;
    // Only the use is withdrawn; layers and the active state stay. The next gamepad use brings the
    // mode back.
    s.used = false;
    Evaluate();
}

int FrameGamepadIsNavigating() {
    return Nav().navigating ? 1 : 0;
}

FrameId FrameGamepadGetFocusTarget() {
    return Nav().target ? Nav().target->id : 0;
}

FrameId FrameGamepadGetPointerFrame() {
    return Nav().pointer ? Nav().pointer->id : 0;
}

float2 FrameGamepadGetHotspot() {
    return Nav().hotspot;
}

// ---- Inside the frame system ----------------------------------------------------------------------------
void FrameGamepadNavTold(bool active) {
    NavState& s = Nav();
    s.active = active;
    // Going inactive outside navigation leaves used as it was, so a layer added earlier can still
    // start the mode once the gamepad becomes active.
    if (active || s.navigating) {
        s.used = active;
        Evaluate();
    }
}

void FrameGamepadNavMouseIdle() {
    FrameMouseHideForPointer();
    Nav().used = true;
    Evaluate();
}

void FrameGamepadNavStoreStick(u32 axis, float x, float y) {
    ASSERT(axis < 2);
    // Axis 0 fills slots 0 and 1, axis 1 fills 2 and 3. Nothing moves until the next update.
    Nav().stick[axis * 2]     = x;
    Nav().stick[axis * 2 + 1] = y;
}

bool FrameGamepadNavFlick(u32 flickDir) {
    return Navigate(flickDir);
}

u32 FrameGamepadNavLayerCount() {
    return Nav().cursorUserCount;
}

Frame* FrameGamepadNavTarget() {
    return Nav().target;
}

bool FrameGamepadNavInsideModal(const Frame* frame) {
    const NavState& s = Nav();
    return !s.modal.Count() || FrameRouteInsideOf(s.modal.Top()->frame, frame);
}

void FrameGamepadNavAReleased() {
    NavState& s = Nav();
    // A snap during the press was reported while A was down, so the position is reported again at
    // the next update after the release.
    if (s.movedWhileA)
        s.rereport = true;
    s.movedWhileA = false;
}

void FrameGamepadNavUpdate(u32 ms) {
    NavState& s = Nav();
    if (!s.navigating)
        return;
    const float dt = (float)ms / 1000;
    u32 dir = 0;
    // A flick that found a target ends the update, so the stick does not drag the pointer off the
    // control it just snapped to.
    if (DetectFlick(dt, &dir) && Navigate(dir))
        return;
    if (s.recheck) {
        s.recheck = false;
        if (Frame* under = Hover(); under && AutoFocus(under, false))
            return;
    }
    // Handlers that ran during the flick or the focus attempt may have ended the mode.
    if (!s.navigating)
        return;
    const float2 v{DeadZone(s.stick[0], s.deadZone.x), DeadZone(s.stick[1], s.deadZone.y)};
    const float  m2 = v.x * v.x + v.y * v.y;
    // A length up to 0.01 counts as rest. The target speed is then 0, which also keeps the
    // division by m below from meeting zero.
    const float  m  = m2 > 0.0001f ? std::sqrt(m2) : 0;
    // The speed grows with the cube of the deflection: half a push gives an eighth of the full
    // speed, which allows fine aiming.
    float target = m * m2 * s.speed;
    if (target > 0) {
        // Only speeding up is limited; slowing down takes effect at once. At 0.5 with acceleration
        // 2, an update of 16 ms allows at most 0.532.
        if (target > s.current && s.acceleration > 0)
            target = std::min(target, s.current + s.acceleration * (float)ms / 1000);
        s.current = target;
        // A step across the whole screen or farther ends at its edge; capping it keeps a speed of
        // any size finite, where an infinite step times an axis at rest would make NaN.
        const float4& root = FrameSys().root->client;
        // Dividing by m turns v into a pure direction, so the distance is current * ms: 0.5 over
        // 16 ms moves 8 units.
        const float step = std::min(s.current * (float)ms / m, (root.x1 - root.x0) + (root.y1 - root.y0));
        s.hotspot = {std::clamp(s.hotspot.x + step * v.x, 0.0f, root.x1 - root.x0),
                     std::clamp(s.hotspot.y + step * v.y, 0.0f, root.y1 - root.y0)};
        PlacePointer();
        ReportMove();
        // The position was reported just now, so waiting reports are dropped.
        s.movedElsewhere = s.rereport = false;
    } else {
        s.current = 0;
    }
    if (s.movedElsewhere || s.rereport) {
        s.movedElsewhere = s.rereport = false;
        ReportMove();
    }
    // The right stick is passed on without a dead zone. A reading of 0.5 over 16 ms gives 9.6
    // wheel units.
    if (s.stick[2] != 0 || s.stick[3] != 0)
        FrameMouseGamepadWheel(s.stick[2] * (float)ms * WHEEL_SCALE, s.stick[3] * (float)ms * WHEEL_SCALE);
    if (!s.navigating)
        return;
    int element = 0;
    // The target follows the pointer: the group around the nearest frame within the radius. Over
    // no group it becomes null and its bindings no longer apply.
    Frame* hit = FrameFind(FrameFindNearest(&s.hotspot, HIT_RADIUS, MOUSE_MOVE_FLAG, &element));
    Frame* group = hit ? GroupOf(hit) : nullptr;
    if (group != s.target)
        SetTarget(group);
}

float FrameGamepadPointerRadius() {
    return Nav().radius;
}

void FrameGamepadSetOverlayTexture(HGrTexture texture) {
    NavState& s = Nav();
    HandleCloseSafe(s.overlayMaterial);
    HandleCloseSafe(s.overlayTexture);
    s.overlayMaterial = nullptr;
    s.overlayTexture  = nullptr;
    // The duplicate is owned here and closed on replacement or shutdown; the caller keeps its own
    // handle.
    if (texture)
        s.overlayTexture = (HGrTexture)HandleDuplicate(texture);
    ShowOverlayImage();
}

// ---- Lifecycle hooks -------------------------------------------------------------------------------------
void FrameGamepadStart(Frame* frame) {
    if (!(frame->style & FRAME_STYLE_MODAL))
        return;
    NavState& s = Nav();
    // The entry must be made before the target is cleared, or there would be nothing to restore.
    s.modal.Add(Modal{frame, s.target});
    SetTarget(nullptr);
}

void FrameGamepadNavTeardown(Frame* frame) {
    NavState& s = Nav();
    // Runs first, since losing the last layer can leave the mode and clear the target.
    if (IsLayer(frame))
        RemoveLayer(frame);
    if (frame == s.overlay)
        s.overlay = nullptr;
    if (frame == s.pointer) {
        s.pointer = nullptr;
        s.overlay = nullptr;
        Evaluate();
    }
    if (s.pending == frame)
        s.pending = nullptr;
    // Comes before the restore below, so that a closing modal frame cannot hand the target back to
    // the frame being torn down.
    for (Modal& m : s.modal)
        if (m.saved == frame)
            m.saved = nullptr;
    bool wasTarget = s.target == frame;
    for (u32 i = s.modal.Count(); i-- > 0;) {
        if (s.modal[i].frame != frame)
            continue;
        // The entry is removed before the target is set, so code reached from the bindings call no
        // longer finds this modal frame on the stack.
        Frame* saved = s.modal[i].saved;
        s.modal.DeleteOrdered(i);
        SetTarget(saved);
        wasTarget = false;
        break;
    }
    if (wasTarget && s.target == frame)
        SetTarget(nullptr);
}

void FrameGamepadStateHook(Frame* frame, u32 now, u32 changed) {
    NavState& s = Nav();
    // Reacts only to the change into the positioned state. If the mode has ended meanwhile, the
    // request is dropped rather than kept.
    if (frame != s.pending || !(changed & now & FRAME_STATE_POSITIONED))
        return;
    s.pending = nullptr;
    if (s.navigating)
        Focus(frame);
}

void FrameGamepadNavShutdown() {
    NavState& s = Nav();
    DestroyPointer();
    HandleCloseSafe(s.overlayMaterial);
    HandleCloseSafe(s.overlayTexture);
    s.overlayMaterial = nullptr;
    s.overlayTexture  = nullptr;
}

void FrameGamepadNavResetForTest() {
    NavState& s = Nav();
    // The handles are plain members that the destructor does not close, so they are released
    // first.
    FrameGamepadNavShutdown();
    const FrameGamepadPointerProcs procs = s.procs;
    // The state is rebuilt in the same storage, which keeps the static in Nav valid, including its
    // destruction at program end. The procedures are copied out beforehand because they are meant
    // to outlast the reset.
    s.~NavState();
    new (&s) NavState();
    s.procs = procs;
}
