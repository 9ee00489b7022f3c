// Interface art drawn into frames: the selection border, the band, the header bar, the bordered
// panel, the field marker and the image button's three states.
#include "Support/CtlTestUtil.h"
#include "Support/TestArchive.h"

#include "Ui/Services/UiArt.h"

#include "Base/Rtl/Exe/File.h"

#include <filesystem>

namespace {

using namespace ctltest;

// Draws interface art through content updates, window procedures and controls, then reads the
// resulting models back from the frame's layers and checks their corners, textures and counts.
// Drawn makes a 200 x 100 frame, hangs a script on it and pumps once, so the drawing has already
// happened when it returns. The archive opens before the base SetUp and closes after the base
// TearDown, so it outlives the frames whose art comes from it. Coordinates grow upwards: y 100 is
// the top of such a frame.
class UiArtFrameTest : public CtlTest {
protected:
    // The art files are archive files: an empty archive of our own, the art loads as missing.
    void SetUp() override {
        archivePath = vytest::TempArchivePath("vy-uiart");
        ASSERT_TRUE(vytest::OpenDefaultArchive(archivePath, &archive));  // on the default property context, before the frames' own
        CtlTest::SetUp();
    }
    void TearDown() override {
        CtlTest::TearDown();
        vytest::CloseTestArchive(archive, archivePath);
    }
    std::filesystem::path archivePath;
    HArchive              archive = nullptr;

    // A frame whose content update runs draw(id, update) for the dirty layer 0.
    FrameId Drawn(std::function<void(FrameId, const FrameMsgContentUpdate*)> draw) {
        const FrameId id = Plain(root, 1, {100, 100}, {200, 100});
        // The script holds its own copy of draw and may run again at a later pump. Whatever draw
        // captured by reference must still be alive then; the looping tests destroy the frame
        // before the row's locals end.
        Scripts()[id] = [draw, id](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            // 0x10 is bit 4, the same number the tests give as the layer to the draw calls and to
            // LayerCount.
            if (hdr->msgId == FRAME_MSG_CONTENT_UPDATE && (((const FrameMsgContentUpdate*)p1)->dirtyLayers & 0x10))
                draw(id, (const FrameMsgContentUpdate*)p1);
            return 0;
        };
        Pump();
        return id;
    }
    static const CIGrTexture* TextureOf(HGrModel model) { return MaterialOf(model)->m_textureSet->m_textures[0]; }
};

TEST_F(UiArtFrameTest, TheSelectionBorderGrowsTheRectangleAndChoosesItsArtByState) {
    struct Row {
        int selected, highlighted, drawn;
    } rows[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    std::vector<const CIGrTexture*> textures;
    for (const Row& r : rows) {
        int result = -1;
        const FrameId id = Drawn([&](FrameId f, const FrameMsgContentUpdate*) {
            const float4 rect{10, 10, 60, 40};
            // Starts as a non-null dummy, so the undrawn row passes only if the call itself sets
            // the output to null; a value left untouched would go on to QuadRect.
            HGrModel model = (HGrModel)1;
            result = UiArtDrawSelection(f, &rect, 4, r.selected, r.highlighted, &model);
            if (model) {
                const float4 q = QuadRect(model);
                // Two units are added on a side: x0 is 10 - 2 = 8 and y1 is 40 + 2 = 42.
                EXPECT_FLOAT_EQ(q.x0, 8);
                EXPECT_FLOAT_EQ(q.y1, 42);
                textures.push_back(TextureOf(model));
                // The returned handle is the caller's to close. The layer keeps the model
                // regardless, as the LayerCount check below still finds it.
                HandleClose(model);
            } else {
                EXPECT_FALSE(r.selected || r.highlighted);
            }
        });
        EXPECT_EQ(r.drawn, result) << r.selected << r.highlighted;
        EXPECT_EQ((u32)r.drawn, LayerCount(id, 4));
        FrameDestroy(id);
        Pump();
    }
    // The undrawn first row adds nothing, so the entries are selected, highlighted and both, in
    // that order.
    ASSERT_EQ(3u, textures.size());
    EXPECT_NE(textures[0], textures[1]);
    EXPECT_NE(textures[1], textures[2]);
    EXPECT_NE(textures[0], textures[2]);
}

TEST_F(UiArtFrameTest, TheBandHasCapsOf384OrHalvesBelow768) {
    struct Row {
        float w;
        float xs[4];  // left edge, inner edges of the caps, right edge
        // At width 1000 the middle piece spans 1000 - 2 * 384 = 232 units. At 600 both caps are
        // 300 wide, the middle has no width, and the coordinate equals 300 / 384 = 0.78125.
        float s;      // the caps' inner texture coordinate
    } rows[] = {{1000, {0, 384, 616, 1000}, 0.75f}, {600, {0, 300, 300, 600}, 0.78125f}};
    for (const Row& r : rows) {
        const FrameId id = Drawn([&](FrameId f, const FrameMsgContentUpdate*) {
            const float2 size{r.w, 300};
            UiArtDrawBand(f, &size, 4);
        });
        ASSERT_EQ(1u, LayerCount(id, 4)) << r.w;
        const std::vector<V> v = Vertices(LayerModel(id, 4, 0));
        ASSERT_EQ(8u, v.size());
        // The eight vertices come as four pairs from left to right, the even one at the top edge
        // (300) and the odd one at 300 - 128 = 172.
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(v[2 * i].x, r.xs[i]) << r.w << " edge " << i;
            EXPECT_FLOAT_EQ(v[2 * i].y, 300) << r.w;
            EXPECT_FLOAT_EQ(v[2 * i + 1].y, 172) << "128 high at the lower edge of the top";
        }
        EXPECT_FLOAT_EQ(v[2].u, r.s);
        EXPECT_FLOAT_EQ(v[4].u, r.s);
        EXPECT_FLOAT_EQ(v[6].u, 0) << "the right cap mirrored";
        FrameDestroy(id);
        Pump();
    }
}

TEST_F(UiArtFrameTest, TheHeaderBarCoversTheTopSixtyFourUnits) {
    const FrameId id = Drawn([](FrameId f, const FrameMsgContentUpdate*) {
        const float2 size{200, 100};
        UiArtDrawHeaderBar(f, &size, 4);
    });
    ASSERT_EQ(1u, LayerCount(id, 4));
    const float4 q = QuadRect(LayerModel(id, 4, 0));
    EXPECT_FLOAT_EQ(q.x1, 200);
    // 100 - 64 = 36: the bar hangs from the top edge and leaves the lower part of the frame free.
    EXPECT_FLOAT_EQ(q.y0, 36);
    EXPECT_FLOAT_EQ(q.y1, 100);
}

TEST_F(UiArtFrameTest, APanelHasItsMarginsNoHitsAndBorderArt) {
    const FrameId id = Plain(root, 1, {100, 100}, {200, 100});
    FrameAddClass(id, UiPanelBorderProc, 0);
    Pump();
    float4 m;
    FrameGetMargins(&m, id);
    EXPECT_EQ(8, m.x0);
    EXPECT_EQ(14, m.y0);
    EXPECT_EQ(16, m.x1);
    EXPECT_EQ(10, m.y1);
    EXPECT_GT(LayerCount(id, 0), 0u);
    // Set to 1 beforehand, so the 0 expected below has to be written by the hit test handler.
    int result = 1;
    FrameMsgHitTest test{5, 5, 200, 100, &result};
    FrameDispatch(FrameGet(id), FRAME_MSG_HIT_TEST, &test, nullptr);
    EXPECT_EQ(0, result);
}

TEST_F(UiArtFrameTest, TheImageButtonShowsNormalHotAndDisabledImages) {
    const FrameId b = Control(root, 1, CtlBtnProc, {100, 100}, {50, 30}, CTLBTN_STYLE_CHECKBOX);
    FrameAddClass(b, UiArtImageButtonProc, 0);
    float2 size;
    FrameMeasure(&size, b);
    EXPECT_FLOAT_EQ(size.x, 32) << "no margins";
    EXPECT_FLOAT_EQ(size.y, 16);
    struct Row {
        int    checked, enabled;
        // Each image is a 32 x 16 quarter of the art. The last row is checked as well as disabled,
        // and the disabled image wins.
        float2 uv;  // texture position of the image in the 64 x 32 art
    } rows[] = {{0, 1, {0, 0}}, {1, 1, {0.5f, 0}}, {1, 0, {0, 0.5f}}};
    for (const Row& r : rows) {
        CtlBtnSetChecked(b, r.checked);
        FrameEnable(b, r.enabled);
        FrameContentInvalidate(b);
        Pump();
        ASSERT_EQ(1u, LayerCount(b, 0));
        const std::vector<V> v = Vertices(LayerModel(b, 0, 0));
        float u0 = v[0].u, v0 = v[0].v;
        for (const V& p : v)
            u0 = std::min(u0, p.u), v0 = std::min(v0, p.v);
        // Half a texel is 0.5 / 64 = 0.0078 across and 0.5 / 32 = 0.0156 down, both inside the
        // tolerance. Taking the minimum over the vertices makes the check independent of their
        // order.
        EXPECT_NEAR(u0, r.uv.x, 0.02) << r.checked << r.enabled;  // image quads sit half a texel in
        EXPECT_NEAR(v0, r.uv.y, 0.02) << r.checked << r.enabled;
    }
}

TEST_F(UiArtFrameTest, AMarkerSitsLeftOfTheClientArea) {
    const FrameId id = Plain(root, 1, {100, 100}, {200, 100});
    FrameAddClass(id, UiArtMarkerProc, 0);
    Pump();
    ASSERT_EQ(1u, LayerCount(id, 0));
    const float4 q = QuadRect(LayerModel(id, 0, 0));
    // The marker spans x -16 to 0, ending where the client area begins, and reaches from 12 below
    // the client's lower edge to 4 above it.
    EXPECT_FLOAT_EQ(q.x1, 0);
    EXPECT_FLOAT_EQ(q.x1 - q.x0, 16);
    EXPECT_FLOAT_EQ(q.y0, -12);
    EXPECT_FLOAT_EQ(q.y1, 4);
}

}  // namespace
