// The render cache: a fixture tree drawn through the recording back end gives the draw order
// with depth numbers and the command list written here by hand (a viewport command where the
// pass rectangle changes, the 3-D command of the viewport frame, one draw per layer and depth),
// and a rendered frame replays the list without rebuilding it.
#include "FrameDrawTestUtil.h"

#include <algorithm>
#include <string>

using namespace frametest;

namespace {

using FrameCacheTest = FrameDrawTest;

// The fixture: the UI is hidden, so that only frames without FRAME_STATE_HIDE_WITH_UI draw.
struct Tree {
    FrameId A, a1, a2, B, b1, H, U, u1, V, P, T, M, O1, O2;
};

class FrameCacheFixture : public FrameCacheTest {
protected:
    Tree MakeTree() {
        Tree t{};
        auto keep = [](FrameId id) {
            FrameSetHideWithUi(id, 0);
            return id;
        };
        t.A = keep(MakeDrawn(root, "A", 0, {100, 100}, {400, 300}, 0x42, 10));  // client 110..490 x 110..390
        t.a1 = keep(MakeDrawn(t.A, "a1", 0, {0, 0}, {100, 50}, 0x2));
        t.a2 = keep(MakeDrawn(t.A, "a2", 0, {120, 0}, {100, 50}, 0x202));
        t.B = keep(MakeDrawn(root, "B", 0, {600, 100}, {300, 300}, 0x1));
        t.b1 = keep(MakeDrawn(t.B, "b1", 0, {0, 0}, {50, 50}, 0x40));
        t.H = keep(MakeDrawn(root, "H", FRAME_STYLE_HIDDEN, {0, 0}, {10, 10}, 0x2));
        t.U = MakeDrawn(root, "U", 0, {1000, 100}, {100, 100}, 0x2);  // hidden with the UI
        t.u1 = keep(MakeDrawn(t.U, "u1", 0, {0, 0}, {50, 50}, 0x2));
        t.V = keep(MakeDrawn(root, "V", FRAME_STYLE_VIEWPORT, {1200, 100}, {200, 200}, 0));
        t.P = keep(MakeDrawn(root, "P", FRAME_STYLE_POPUP, {100, 500}, {200, 200}, 0x4));
        t.T = keep(MakeDrawn(root, "T", FRAME_STYLE_POPUP, {400, 500}, {100, 50}, 0x8));
        FrameSetTooltipFrame(FrameGet(t.T));
        FramePopupActivate(FrameGet(t.T));
        t.O2 = keep(MakeDrawn(root, "O2", FRAME_STYLE_OVERLAY, {700, 500}, {100, 100}, 0x2));
        t.O1 = keep(MakeDrawn(root, "O1", FRAME_STYLE_OVERLAY, {900, 500}, {100, 100}, 0x2));
        FrameSetDepth(t.B, 1);
        FrameSetDepth(t.O2, 2);
        FrameSetDepth(t.O1, 1);
        t.M = keep(MakeDrawn(root, "M", FRAME_STYLE_POPUP | FRAME_STYLE_MODAL, {0, 0}, {200, 100}, 0x2));
        FrameShowUi(0);
        return t;
    }
};

std::string Describe(const FrameCommand& cmd, const HGrModel* models, const FrameDrawEntry* refs) {
    switch (cmd.kind) {
        case FRAME_CMD_DRAW: (void)models; return "draw " + std::to_string(cmd.count);
        case FRAME_CMD_RENDER_3D: return "3d " + NameOf(refs[cmd.index].id);
        case FRAME_CMD_VIEWPORT_CLIENT: return "client " + NameOf(refs[cmd.index].id);
        case FRAME_CMD_VIEWPORT_FRAME: return "frame " + NameOf(refs[cmd.index].id);
    }
    return "?";
}

TEST_F(FrameCacheFixture, TheTreeGivesTheHandWrittenDrawOrderAndCommandList) {
    Tree t = MakeTree();
    Logged() = {FRAME_MSG_RENDER_3D};
    Pump(16);

    // Draw order and depth numbers: the main tree from depth 1 (the root is hidden with the UI),
    // B above everything of A's depth, then the popups (P, the modal M, the tooltip T on top),
    // then the overlays by depth.
    u32 count;
    const FrameDrawEntry* list = FrameDrawListGet(&count);
    std::vector<std::string> order;
    for (u32 i = 0; i < count; ++i)
        order.push_back(NameOf(list[i].id) + ":" + std::to_string(list[i].frame->drawDepth));
    EXPECT_EQ(order, (std::vector<std::string>{"A:1", "V:1", "a1:2", "a2:2", "u1:2", "B:3", "b1:4", "P:5", "M:6",
                                               "T:7", "O1:8", "O2:9"}));

    // The command list, with each draw naming its models by frame and layer.
    std::map<HGrModel, std::string> names;
    for (FrameId id : {t.A, t.a1, t.a2, t.B, t.b1, t.u1, t.P, t.T, t.M, t.O1, t.O2}) {
        const FrameContentPart& c = FrameGet(id)->content;
        for (u32 n = 0; n < c.layers.Count(); ++n)
            for (HGrModel model : c.layers[n])
                names[model] = NameOf(id) + std::to_string(n);
        if (c.dim)
            names[c.dim->model] = NameOf(id) + "dim";
    }
    const HGrModel*       models;
    const FrameDrawEntry* refs;
    const FrameCommand*   cmds = FrameCacheGetCommandsForTest(&count, &models, &refs);
    std::vector<std::string> got;
    for (u32 i = 0; i < count; ++i) {
        if (cmds[i].kind != FRAME_CMD_DRAW) {
            got.push_back(Describe(cmds[i], models, refs));
            continue;
        }
        std::string s = "draw";
        for (u32 k = 0; k < cmds[i].count; ++k)
            s += " " + names[models[cmds[i].index + k]];
        got.push_back(s);
    }
    const std::vector<std::string> want = {
        "frame A",  "draw A1",        // pass 1 of A; the client pass needs a viewport of its own
        "client A", "draw A6",
        "frame V",  "3d V",           // V has no layers; the client pass equals the frame's
        "frame a1", "draw a11",       // depth 2
        "frame a2", "draw a21", "draw a29",  // layer 1 and layer 9 in buckets of their own
        "frame u1", "draw u11",
        "frame B",  "draw B0",        // depth 3
        "frame b1", "draw b16",
        "frame P",  "draw P2",
        "frame M",  "draw Mdim", "draw M1",  // the dimming quad in front of layer 0
        "frame T",  "draw T3",
        "frame O1", "draw O11",
        "frame O2", "draw O21",
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(Log(), std::vector<std::string>{"V 53"});

    // What the device saw: each viewport (in screen fractions) before its draws, the full
    // screen again at the end, then the cursor.
    std::vector<std::string> device;
    for (const GrRecordBlock& block : GrRecordGetBlocks())
        for (const DdiCmd* cmd : GrRecordRecords(block)) {
            if (cmd->type == DDI_CMD_SET_VIEWPORT) {
                DdiCmdSetViewport vp;
                std::memcpy(&vp, cmd, sizeof(vp));
                char text[64];
                std::snprintf(text, sizeof(text), "vp %.0f %.0f %.0f %.0f", vp.x0 * 1920, vp.y0 * 1080, vp.x1 * 1920,
                              vp.y1 * 1080);
                device.push_back(text);
            } else if (cmd->type == DDI_CMD_DRAW_BATCH && (device.empty() || device.back() != "draw")) {
                device.push_back("draw");
            }
        }
    const std::vector<std::string> wantDevice = {
        "vp 100 100 500 400", "draw", "vp 110 110 490 390", "draw", "vp 1200 100 1400 300",
        "vp 110 110 210 160", "draw", "vp 230 110 330 160", "draw", "vp 1000 100 1050 150", "draw",
        "vp 600 100 900 400", "draw", "vp 600 100 650 150", "draw", "vp 100 500 300 700", "draw",
        "vp 860 490 1060 590", "draw", "vp 400 500 500 550", "draw", "vp 900 500 1000 600", "draw",
        "vp 700 500 800 600", "draw", "vp 0 0 1920 1080",
        "draw",  // the software cursor (the recording adapter has no hardware cursor)
    };
    EXPECT_EQ(device, wantDevice);
    FrameShowUi(1);
}

TEST_F(FrameCacheFixture, ARenderReplaysTheListUntilContentOrTheTreeChanges) {
    Tree t = MakeTree();
    Pump(16);
    const u32 rebuilds = FrameSys().drawRebuilds;
    u32 count;
    const HGrModel*       models;
    const FrameDrawEntry* refs;
    const FrameCommand*   first = FrameCacheGetCommandsForTest(&count, &models, &refs);
    const u32 commands = count;
    Pump(16);
    Pump(16);
    EXPECT_EQ(FrameSys().drawRebuilds, rebuilds);
    EXPECT_EQ(FrameCacheGetCommandsForTest(&count, &models, &refs), first);
    EXPECT_EQ(count, commands);
    // A held model counts as cached by the graphics core while it is listed.
    EXPECT_EQ(IGrModelFromHandle(LayerModel(t.A, 1, 0))->m_cachedCount, 1u);

    // New content rebuilds the command list, not the draw list.
    FrameContentInvalidateLayers(t.a1, 0x2);
    Pump(16);
    FrameCacheGetCommandsForTest(&count, &models, &refs);
    EXPECT_EQ(count, commands);
    EXPECT_EQ(FrameSys().drawRebuilds, rebuilds);
    // Hiding a frame rebuilds both; its commands are gone.
    FrameShow(t.B, 0);
    Pump(16);
    EXPECT_EQ(FrameSys().drawRebuilds, rebuilds + 1);
    FrameCacheGetCommandsForTest(&count, &models, &refs);
    EXPECT_EQ(count, commands - 4);
    EXPECT_EQ(LayerCount(t.B, 0), 0u);
    FrameShowUi(1);
}

TEST_F(FrameCacheFixture, ARenderAfterAHitTestRebuiltTheDrawListBuildsItsCommandsFromThatList) {
    MakeTree();
    Pump(16);
    auto commands = [] {
        u32                   count;
        const HGrModel*       models;
        const FrameDrawEntry* refs;
        const FrameCommand*   cmds = FrameCacheGetCommandsForTest(&count, &models, &refs);
        std::vector<std::string> got;
        for (u32 i = 0; i < count; ++i)
            got.push_back(Describe(cmds[i], models, refs));
        return got;
    };
    auto has = [](const std::vector<std::string>& list, const std::string& line) {
        return std::find(list.begin(), list.end(), line) != list.end();
    };
    // A new 3-D frame without content of its own, seen by a hit test before the render.
    const FrameId W = Make(root, "W", FRAME_STYLE_VIEWPORT);
    const float2  at{1500, 100}, size{200, 200};
    FramePlace(W, &at, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    FrameSetHideWithUi(W, 0);
    const float2 point{1600, 200};
    int          result = 0;
    FrameFindAtPoint(&point, 0, &result);
    Logged() = {FRAME_MSG_RENDER_3D};
    Log().clear();
    Pump(16);
    EXPECT_TRUE(has(commands(), "3d W"));
    EXPECT_EQ(Log(), (std::vector<std::string>{"V 53", "W 53"}));
    FrameShowUi(1);
}

TEST_F(FrameCacheFixture, AFrameOffScreenEmitsNothingAndTheNextSetsItsOwnViewport) {
    FrameId off = MakeDrawn(root, "off", 0, {3000, 100}, {100, 100}, 0x2);
    FrameId on = MakeDrawn(root, "on", 0, {3000, 100}, {100, 100}, 0x2);  // the same rectangle
    FrameId next = MakeDrawn(root, "next", 0, {10, 10}, {100, 100}, 0x2);
    (void)off;
    (void)on;
    (void)next;
    Pump(16);
    u32 count;
    const HGrModel*       models;
    const FrameDrawEntry* refs;
    const FrameCommand*   cmds = FrameCacheGetCommandsForTest(&count, &models, &refs);
    std::vector<std::string> got;
    for (u32 i = 0; i < count; ++i)
        got.push_back(cmds[i].kind == FRAME_CMD_DRAW ? "draw " + std::to_string(cmds[i].count)
                                                     : Describe(cmds[i], models, refs));
    // "off" and "on" are clipped by the layout (outside the screen): not in the draw list at all.
    // The root has no layers, yet its rectangle is a new viewport.
    EXPECT_EQ(got, (std::vector<std::string>{"frame Root", "frame next", "draw 1"}));
}

}  // namespace
