// The draw list of the render cache: every drawable frame in back-to-front order with its depth
// number, rebuilt at its first use after an invalidation. Hit tests walk it from the top.
#include "Engine/Frame/FramePrivate.h"
#include "Engine/Frame/FrameTest.h"

#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Model/GrModel.h"

#include <algorithm>
#include <new>

namespace {

struct Builder {
    FrameSystem& sys;
    bool         uiHidden;
};

// Adds the frame (unless hidden) and its subtree from depth number d; returns the highest reached.
u32 Walk(Builder& b, Frame* frame, u32 d) {
    if (frame->state & FRAME_STATE_HIDING_MASK)
        return d;
    frame->drawDepth = d;
    if (!(b.uiHidden && (frame->state & FRAME_STATE_HIDE_WITH_UI)))
        b.sys.drawList.Add(FrameDrawEntry{frame, frame->id});
    u32 reached = d;
    const Frame* prev = nullptr;
    u32 prevNumber = d;
    for (Frame* child = frame->depthList.Head(); child; child = frame->depthList.Next(child)) {
        if (child->style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            continue;
        u32 number = !prev ? d + 1 : child->depth != prev->depth ? reached + 1 : prevNumber;
        reached = std::max(reached, Walk(b, child, number));
        prev = child;
        prevNumber = number;
    }
    return reached;
}

void Build(FrameSystem& sys) {
    sys.drawList.Clear();
    Builder b{sys, sys.uiCounter < 0};
    if (!sys.root)
        return;
    u32 reached = Walk(b, sys.root, 0);
    for (Frame* popup = sys.popups.Head(); popup; popup = sys.popups.Next(popup)) {
        if (!FrameHasHidingInTree(popup))
            reached = std::max(reached, Walk(b, popup, reached + 1));
    }
    TArray<Frame*> overlays(16);
    for (Frame* overlay = sys.overlays.Head(); overlay; overlay = sys.overlays.Next(overlay))
        overlays.Add(overlay);
    std::stable_sort(overlays.begin(), overlays.end(), [](const Frame* a, const Frame* c) { return a->depth < c->depth; });
    for (Frame* overlay : overlays) {
        if (!FrameHasHidingInTree(overlay))
            reached = std::max(reached, Walk(b, overlay, reached + 1));
    }
    overlays.Free();
    std::stable_sort(sys.drawList.begin(), sys.drawList.end(),
                     [](const FrameDrawEntry& a, const FrameDrawEntry& c) { return a.frame->drawDepth < c.frame->drawDepth; });
}

}  // namespace

void FrameDrawListInvalidate() {
    FrameSys().drawValid = false;
}

const FrameDrawEntry* FrameDrawListGet(u32* count) {
    FrameSystem& sys = FrameSys();
    if (!sys.drawValid) {
        Build(sys);
        sys.drawValid = true;
        ++sys.drawGeneration;
        ++sys.drawRebuilds;
    }
    *count = sys.drawList.Count();
    return sys.drawList.Ptr();
}

// ---- Command list -----------------------------------------------------------------------------------
// Built from a valid draw list: each frame is drawn in three passes (layers 0-3 in its frame
// rectangle, 4-8 in its client rectangle, 9 in its frame rectangle again); a viewport command is
// emitted only when the pass rectangle differs from the last one, and the models of one depth and
// viewport are gathered layer by layer into buckets, one draw command each. Rendering replays it.
namespace {

struct CacheState {
    TArray<HGrModel>         models{256};  // held by the graphics core as cached while listed
    TArray<FrameDrawEntry>   refs{64};     // frames of viewport and 3-D commands
    TArray<FrameCommand>     commands{256};
    TArray<TArray<HGrModel>> buckets{16};
    bool                     replaying = false;
    bool                     invalidatedDuringReplay = false;
    u32                      drawGeneration = 0;  // of the draw list the commands were built from
};

CacheState& Cache() {
    static CacheState* s_cache = new (ALLOC(sizeof(CacheState))) CacheState;
    return *s_cache;
}

struct CachePass {
    u32  firstLayer, lastLayer;
    bool client;
};
constexpr CachePass kPasses[3] = {{0, 3, false}, {4, 8, true}, {9, 9, false}};

bool SameRect(const float4& a, const float4& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

u32 AddRef(CacheState& c, Frame* frame) {
    return c.refs.Add(FrameDrawEntry{frame, frame->id});
}

void Flush(CacheState& c) {
    for (TArray<HGrModel>& bucket : c.buckets) {
        if (!bucket.Count())
            continue;
        const u32 start = c.models.Append(bucket.Ptr(), bucket.Count());
        GrModelCache(bucket.Count(), bucket.Ptr());
        c.commands.Add(FrameCommand{FRAME_CMD_DRAW, start, bucket.Count()});
        bucket.Clear();
    }
}

TArray<HGrModel>& Bucket(CacheState& c, u32 index) {
    while (c.buckets.Count() <= index)
        new (c.buckets.New()) TArray<HGrModel>(64);
    return c.buckets[index];
}

void BuildCommands(CacheState& c) {
    FrameSystem& sys = FrameSys();
    const float2 screen = sys.uiSize;
    u32 count;
    const FrameDrawEntry* list = FrameDrawListGet(&count);
    u32    depth = ~0u;
    float4 last{0, 0, 0, 0};
    bool   lastVisible = false;
    for (u32 i = 0; i < count; ++i) {
        Frame* frame = list[i].frame;
        if (!FrameAlive(frame, list[i].id))
            continue;
        if (frame->drawDepth != depth) {
            Flush(c);
            depth = frame->drawDepth;
        }
        u32  b = 0;
        bool due3d = (frame->style & FRAME_STYLE_VIEWPORT) != 0;
        bool stop = false;
        for (u32 p = 0; p < 3 && !stop; ++p) {
            const CachePass& pass = kPasses[p];
            const float4 r = pass.client ? frame->client : frame->rect;
            const bool visible = std::max(r.x0, 0.0f) < std::min(r.x1, screen.x) &&
                                 std::max(r.y0, 0.0f) < std::min(r.y1, screen.y);
            if (!SameRect(r, last)) {
                last = r;
                lastVisible = visible;
                if (!visible)
                    continue;
                Flush(c);
                c.commands.Add(FrameCommand{pass.client ? FRAME_CMD_VIEWPORT_CLIENT : FRAME_CMD_VIEWPORT_FRAME,
                                            AddRef(c, frame), 0});
            } else if (!lastVisible) {
                continue;
            }
            if (p == 1 && due3d) {
                c.commands.Add(FrameCommand{FRAME_CMD_RENDER_3D, AddRef(c, frame), 0});
                due3d = false;
            }
            for (u32 n = pass.firstLayer; n <= pass.lastLayer; ++n) {
                TArray<HGrModel>& bucket = Bucket(c, b);
                const u32 before = bucket.Count();
                if (!FrameContentGather(frame, n, &bucket)) {
                    // Nothing from here on; a 3-D command still due needs pass 2.
                    stop = !(p == 0 && due3d);
                    break;
                }
                if (bucket.Count() != before)
                    ++b;
            }
        }
    }
    if (lastVisible)
        Flush(c);
    for (TArray<HGrModel>& bucket : c.buckets)
        bucket.Clear();
}

float4 ViewportOf(const Frame* frame, bool client) {
    const float2 screen = FrameSys().uiSize;
    const float4 r = client ? frame->client : frame->rect;
    return {std::max(r.x0 / screen.x, 0.0f), std::max(r.y0 / screen.y, 0.0f), std::min(r.x1 / screen.x, 1.0f),
            std::min(r.y1 / screen.y, 1.0f)};
}

}  // namespace

void FrameCacheInvalidateCommands() {
    CacheState& c = Cache();
    if (c.replaying)
        c.invalidatedDuringReplay = true;
    if (c.models.Count())
        GrModelUncache(c.models.Count(), c.models.Ptr());
    c.models.Clear();
    c.refs.Clear();
    c.commands.Clear();
}

void FrameCacheRender(float renderElapsed) {
    FrameSystem& sys = FrameSys();
    CacheState& c = Cache();
    // The draw list may have been rebuilt since the commands were (a hit test walks it too): the
    // commands follow the list they came from, never an older one.
    u32 count;
    FrameDrawListGet(&count);
    if (c.drawGeneration != sys.drawGeneration) {
        FrameCacheInvalidateCommands();
        BuildCommands(c);
        c.drawGeneration = sys.drawGeneration;
    } else if (!c.commands.Count()) {
        BuildCommands(c);
    }
    float4 viewport{0, 0, 1, 1};
    c.replaying = true;
    c.invalidatedDuringReplay = false;
    // A 3-D frame may change content while it draws: the commands are then gone and the rest of
    // this replay is skipped; the next render builds them again.
    for (u32 i = 0; i < c.commands.Count() && !c.invalidatedDuringReplay; ++i) {
        const FrameCommand cmd = c.commands[i];
        if (cmd.kind == FRAME_CMD_DRAW) {
            GrDeviceRenderModels(nullptr, cmd.count, c.models.Ptr() + cmd.index, GR_RENDER_KEEP_DISTANCES);
            continue;
        }
        const FrameDrawEntry ref = c.refs[cmd.index];
        if (!FrameAlive(ref.frame, ref.id))
            continue;
        if (cmd.kind == FRAME_CMD_RENDER_3D) {
            if (ref.frame->state & FRAME_STATE_NO_RENDER_3D)
                continue;
            FrameMsgRender3d msg{renderElapsed, viewport};
            FrameDispatch(ref.frame, FRAME_MSG_RENDER_3D, &msg, nullptr);
            continue;
        }
        const bool   client = cmd.kind == FRAME_CMD_VIEWPORT_CLIENT;
        const float4 v = ViewportOf(ref.frame, client);
        if (v.x1 >= v.x0 && v.y0 <= v.y1) {
            viewport = v;
            const float vp[4] = {v.x0, v.y0, v.x1, v.y1};
            GrDeviceSetViewport(nullptr, vp);
        } else {
            LogMsg(LOG_PERF,
                   client ? "FrCache: ignored invalid client viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)"
                          : "FrCache: ignored invalid frame viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)",
                   (double)v.x0, (double)v.y0, (double)v.x1, (double)v.y1);
        }
    }
    c.replaying = false;
    const float full[4] = {0, 0, 1, 1};
    GrDeviceSetViewport(nullptr, full);
}

void FrameCacheLastFrameGone() {
    CacheState& c = Cache();
    FrameCacheInvalidateCommands();
    c.models.Free();
    c.refs.Free();
    c.commands.Free();
    TArray<HGrModel>::DestructElements(c.buckets.Ptr(), c.buckets.Count());
    c.buckets.Free();
    FrameSys().drawList.Free();
    FrameSys().drawValid = false;
}

const FrameCommand* FrameCacheGetCommandsForTest(u32* count, const HGrModel** models, const FrameDrawEntry** refs) {
    CacheState& c = Cache();
    *count = c.commands.Count();
    *models = c.models.Ptr();
    *refs = c.refs.Ptr();
    return c.commands.Ptr();
}
