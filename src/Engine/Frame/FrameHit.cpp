// Hit tests: one frame at a point, one frame near a point, and the searches over the draw list
// from the topmost frame down that the mouse, touch and gamepad routing use.
#include "Engine/Frame/FramePrivate.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// The parent's clip rectangle snapped outwards to the pixel grid.
float4 SnappedParentClip(const Frame* frame) {
    float4 c = FrameParentClip(frame);
    float s = FrameSys().uiScale;
    return {std::floor(c.x0 / s + 0.01f) * s, std::floor(c.y0 / s + 0.01f) * s, std::ceil(c.x1 / s - 0.01f) * s,
            std::ceil(c.y1 / s - 0.01f) * s};
}

bool HitContains(const float4& r, float x, float y) {
    return r.x0 <= x && x < r.x1 && r.y0 <= y && y < r.y1;
}

float2 Nearest(const float4& r, float x, float y) {
    return {std::clamp(x, r.x0, std::max(r.x0, r.x1)), std::clamp(y, r.y0, std::max(r.y0, r.y1))};
}

float DistSq(float2 a, float x, float y) {
    return (a.x - x) * (a.x - x) + (a.y - y) * (a.y - y);
}

// FRAME_MSG_HIT_TEST, then (while still inside) FRAME_MSG_HIT_TEST_CLIENT, at (x, y).
int AskFrame(Frame* frame, float x, float y, int result) {
    const FrameId id = frame->id;
    FrameMsgHitTest test{x - frame->rect.x0, y - frame->rect.y0, frame->rect.x1 - frame->rect.x0,
                         frame->rect.y1 - frame->rect.y0, &result};
    FrameDispatch(frame, FRAME_MSG_HIT_TEST, &test, nullptr);
    if (result != 1 || !FrameAlive(frame, id))
        return result;
    FrameMsgHitTest client{x - frame->client.x0, y - frame->client.y0, frame->client.x1 - frame->client.x0,
                           frame->client.y1 - frame->client.y0, &result};
    FrameDispatch(frame, FRAME_MSG_HIT_TEST_CLIENT, &client, nullptr);
    return result;
}

int HitOne(Frame* frame, float x, float y) {
    if (!HitContains(SnappedParentClip(frame), x, y))
        return 0;
    return AskFrame(frame, x, y, HitContains(frame->rect, x, y) ? 1 : 0);
}

int HitNear(Frame* frame, float x, float y, float maxDistSq, float* distSq) {
    float4 clip = SnappedParentClip(frame);
    if (DistSq(Nearest(clip, x, y), x, y) > maxDistSq)
        return 0;
    float2 q = Nearest(frame->rect, x, y);
    float d = DistSq(q, x, y);
    if (distSq)
        *distSq = d;
    return AskFrame(frame, q.x, q.y, d <= maxDistSq ? 1 : 0);
}

// Walks the draw list from the top; test(frame) answers nonzero for a hit.
template <class Test>
FrameId Search(Test test) {
    u32 count;
    const FrameDrawEntry* list = FrameDrawListGet(&count);
    const u32 generation = FrameSys().drawGeneration;
    for (u32 i = count; i-- > 0;) {
        // A handler may rebuild the list under the walk; its old entries are then no guide.
        if (FrameSys().drawGeneration != generation)
            break;
        Frame* frame = FrameFind(list[i].id);
        if (frame != list[i].frame)
            continue;
        bool modal = frame->style & FRAME_STYLE_MODAL;
        if (FrameId hit = test(frame))
            return hit;
        if (modal)
            break;
    }
    return 0;
}

// The topmost frame that takes the input (takes(frame)) and holds the point; its hit answer goes
// to *result. The id is read before the hit test, whose handler may destroy the frame.
template <class Takes>
FrameId SearchHolding(const float2* point, int* result, Takes takes) {
    return Search([&](Frame* frame) -> FrameId {
        if (!takes(frame))
            return 0;
        const FrameId id = frame->id;
        const int     r  = HitOne(frame, point->x, point->y);
        if (!r)
            return 0;
        *result = r;
        return id;
    });
}

}  // namespace

int FrameHitTest(FrameId frameId, const float2* point) {
    Frame* frame = FrameGet(frameId);
    ASSERT(point);
    return HitOne(frame, point->x, point->y);
}

int FrameHitTestNear(FrameId frameId, const float2* point, float maxDistanceSquared, float* distanceSquared) {
    Frame* frame = FrameGet(frameId);
    ASSERT(point);
    return HitNear(frame, point->x, point->y, maxDistanceSquared, distanceSquared);
}

FrameId FrameFindAtPoint(const float2* point, u32 mouseFlags, int* result) {
    FRAME_THREAD();
    ASSERT(point);
    ASSERT_MSG(result, "element");
    *result = 0;
    return SearchHolding(point, result,
                         [&](const Frame* frame) { return (frame->mouseFlags & mouseFlags) == mouseFlags; });
}

FrameId FrameFindAtTouch(const float2* point, u32 touchFlags, u32 mouseFlags, int* result) {
    FRAME_THREAD();
    ASSERT(point);
    ASSERT_MSG(result, "element");
    *result = 0;
    return SearchHolding(point, result, [&](const Frame* frame) {
        return (mouseFlags && (frame->mouseFlags & mouseFlags) == mouseFlags) ||
               (frame->touchFlags & touchFlags) == touchFlags;
    });
}

FrameId FrameFindNearest(const float2* point, float radius, u32 mouseFlags, int* result) {
    FRAME_THREAD();
    ASSERT(point);
    ASSERT_MSG(result, "element");
    *result = 0;
    FrameId best = 0;
    float bestDist = FLT_MAX;
    u32 bestDepth = 0;
    float4 bestClient{0, 0, 0, 0};
    Search([&](Frame* frame) -> FrameId {
        if (best && frame->drawDepth < bestDepth && frame->client.x0 <= bestClient.x0 &&
            frame->client.y0 <= bestClient.y0 && frame->client.x1 >= bestClient.x1 && frame->client.y1 >= bestClient.y1)
            return 0;  // a container does not take the place of a control inside it
        if ((frame->mouseFlags & mouseFlags) != mouseFlags)
            return 0;
        const FrameId id = frame->id;
        const u32 depth = frame->drawDepth;
        const float4 client = frame->client;
        float d = FLT_MAX;
        int r = HitNear(frame, point->x, point->y, radius * radius, &d);
        if (r && d < bestDist) {
            best = id;
            bestDist = d;
            bestDepth = depth;
            bestClient = client;
            *result = r;
        }
        return 0;
    });
    return best;
}
