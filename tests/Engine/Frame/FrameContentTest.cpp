// Content models and layers: what FrameDefProc paints, how content rectangles snap, the nine-part
// border's inner lines, the dashed outline's texture, opacity, fades and the rebuild cycle.
#include "FrameDrawTestUtil.h"

#include "Engine/Gr/Material/GrMaterialPriv.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <cmath>

using namespace frametest;

namespace {

using FrameContentTest = FrameDrawTest;

// The first texel of a material's only texture, as A8R8G8B8.
u32 TexelOf(const CIGrMaterial* material) {
    EXPECT_EQ(material->m_textureSet->m_count, 1u);
    const u32 textureId = IGrTextureGetId(material->m_textureSet->m_textures[0]);
    u32 dims[2], levels, flags;
    DdiTextureGetDesc(textureId, dims, &levels, &flags);
    std::vector<u32> pixels(dims[0] * dims[1]);
    DdiTextureBlt(textureId, pixels.data(), GR_FORMAT_A8R8G8B8, dims[0] * 4, 0);
    return pixels[0];
}

// A control over FrameDefProc: it asks the bottom class for the elements a test lists, and keeps
// the layers' own rebuild request (element 0) from it, as the default control class does.
struct Element {
    u32 element, layer;
};
std::vector<Element> g_elements;

u32 DefChildProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)p1)->baseProc = FrameDefProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CONTENT_ADD && !((const FrameMsgContentAdd*)p1)->element)
        return 0;
    if (hdr->msgId == FRAME_MSG_CONTENT_UPDATE) {
        const float4 rect{0, 0, 20, 20};
        for (const Element& e : g_elements)
            FrameContentAddElement(hdr->frameId, e.element, 0, &rect, e.layer, nullptr);
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

TEST_F(FrameContentTest, DefProcPaintsEachLayerInItsColour) {
    g_elements = {{1, 8}, {2, 7}, {3, 0}};
    FrameId id = FrameCreate(root, 0, 0, DefChildProc, nullptr, nullptr);
    const float2 pos{10, 10}, size{50, 50};
    FramePlace(id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Pump(16);
    struct Row {
        u32 layer, argb;
    } rows[] = {{8, 0x20000000}, {7, 0xFFFFFFFF}, {0, 0xFF000000}};
    for (const Row& row : rows) {
        ASSERT_EQ(LayerCount(id, row.layer), 1u) << row.layer;
        EXPECT_EQ(TexelOf(MaterialOf(LayerModel(id, row.layer, 0))), row.argb) << row.layer;
    }
    // The layers' own request (element 0) never reached the bottom class: layer 0 holds only
    // the element asked for.
    g_elements.clear();
}

TEST_F(FrameContentTest, RectanglesSnapUpToThePixelGridAndBordersSplitByTheirWidths) {
    FrameId id = Make(root, "F");
    const float2 pos{0, 0}, size{200, 200};
    FramePlace(id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    const u32 art[2] = {64, 32};
    Scripts()[id] = [id, art](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId != FRAME_MSG_CONTENT_UPDATE)
            return 0;
        const u32 white = 0xFFFFFFFF;
        HGrMaterial material = GrMaterialCreateColor(&white);
        const float4 odd{0.2f, 0.2f, 10.004f, 10.5f};
        const float2 tsize{1, 1}, tpos{0, 0};
        FrameContentAddQuad(id, &odd, material, &tsize, &tpos, 1, nullptr);
        HandleClose(material);
        const float4 narrow{0, 0, 10, 40}, mirrored{10, 0, 0, 40}, big{0, 0, 100, 100};
        const float4 borders{8, 4, 12, 4};
        FrameContentAddArtBorder(id, &narrow, &borders, u"ui\\border.tga", art, 7, 0, 2, nullptr);
        FrameContentAddArtBorder(id, &mirrored, &borders, u"UI\\Border.TGA", art, 7, 0, 2, nullptr);
        FrameContentAddArtBorderThirds(id, &big, u"ui\\border.tga", art, 7, 0, 2, nullptr);
        const float4 empty{5, 5, 5, 9};
        HGrModel none = (HGrModel)1;
        const u32 ipos[2] = {0, 0}, isize[2] = {16, 16};
        FrameContentAddArt(id, &empty, u"ui\\border.tga", art, ipos, isize, 7, 0, 3, &none);
        EXPECT_EQ(none, nullptr);
        return 0;
    };
    Pump(16);
    ASSERT_EQ(LayerCount(id, 1), 1u);
    std::vector<V> quad = Vertices(LayerModel(id, 1, 0));
    ASSERT_EQ(quad.size(), 4u);
    EXPECT_FLOAT_EQ(quad[0].x, 1);
    EXPECT_FLOAT_EQ(quad[0].y, 1);
    EXPECT_FLOAT_EQ(quad[3].x, 10);
    EXPECT_FLOAT_EQ(quad[3].y, 11);
    EXPECT_EQ(Indices(LayerModel(id, 1, 0)), (std::vector<u16>{0, 2, 1, 1, 2, 3}));
    EXPECT_EQ(LayerCount(id, 3), 0u) << "an empty art rectangle adds nothing";

    ASSERT_EQ(LayerCount(id, 2), 3u);
    struct Row {
        u32   model;
        float x[4], y[4];
    } rows[] = {
        {0, {0, 4, 4, 10}, {0, 4, 36, 40}},                            // 8 + 12 > 10: split 8 : 12
        {1, {10, 6, 6, 0}, {0, 4, 36, 40}},                            // mirrored
        {2, {0, 64 / 3.0f, 100 - 64 / 3.0f, 100}, {0, 32 / 3.0f, 100 - 32 / 3.0f, 100}},  // thirds of 64 x 32
    };
    for (const Row& row : rows) {
        std::vector<V> v = Vertices(LayerModel(id, 2, row.model));
        ASSERT_EQ(v.size(), 16u);
        EXPECT_EQ(Indices(LayerModel(id, 2, row.model)).size(), 54u);
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_NEAR(v[i].x, row.x[i], 1e-4) << row.model << " column " << i;
            EXPECT_NEAR(v[i * 4].y, row.y[i], 1e-4) << row.model << " row " << i;
        }
    }
    // Texture space: half-texel inset outside, the inner lines at the actual widths.
    std::vector<V> v = Vertices(LayerModel(id, 2, 0));
    const float inset = 0.5f / 64, span = 1 - 2 * inset;
    EXPECT_FLOAT_EQ(v[0].u, inset);
    EXPECT_FLOAT_EQ(v[1].u, inset + span * 4 / 64);
    EXPECT_FLOAT_EQ(v[2].u, 1 - inset - span * 6 / 64);
    EXPECT_FLOAT_EQ(v[3].u, 1 - inset);
    EXPECT_FLOAT_EQ(v[0].v, 1 - 0.5f / 32) << "the image's bottom row lies along y0";
    // One texture for the art file in any letter case.
    EXPECT_EQ(FrameModelArtCacheCount(), 1u);
    FrameFlushArtCache();
    EXPECT_EQ(FrameModelArtCacheCount(), 0u);
}

TEST_F(FrameContentTest, DashedOutlinesRepeatTheirPatternEvery32Units) {
    FrameId id = Make(root, "F");
    const float2 pos{0, 0}, size{200, 200};
    FramePlace(id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Scripts()[id] = [id](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_CONTENT_UPDATE) {
            const float4 r{0, 0, 64, 16};
            FrameContentAddDashedRect(id, &r, 0xFF112233, 0x0F0F0F0F, 4, nullptr);
        }
        return 0;
    };
    Pump(16);
    ASSERT_EQ(LayerCount(id, 4), 1u);
    CIGrMaterial* material = MaterialOf(LayerModel(id, 4, 0));
    ASSERT_EQ(material->m_textureSet->m_count, 1u);
    const u32 textureId = IGrTextureGetId(material->m_textureSet->m_textures[0]);
    std::vector<u32> pixels(32 * 32);
    DdiTextureBlt(textureId, pixels.data(), GR_FORMAT_A8R8G8B8, 32 * 4, 0);
    for (u32 row : {0u, 17u, 31u})
        for (u32 x = 0; x < 32; ++x)
            EXPECT_EQ(pixels[row * 32 + x], (x / 4) % 2 ? 0u : 0xFF112233u) << row << " " << x;
    // Along the bottom edge the texture coordinate runs to length / 32.
    std::vector<V> v = Vertices(LayerModel(id, 4, 0));
    EXPECT_FLOAT_EQ(v[1].u - v[0].u, 64.0f / 32);
}

TEST_F(FrameContentTest, FadesEndWithTheirFlagsAndReFadesContinueFromTheCurrentOpacity) {
    FrameId a = MakeDrawn(root, "A", 0, {0, 0}, {10, 10}, 0x2);
    FrameId b = MakeDrawn(root, "B", 0, {20, 0}, {10, 10}, 0x2);
    Pump(16);
    static std::vector<FrameId> s_focused;
    s_focused.clear();
    FrameContentSetFocusProc([](FrameId id) { s_focused.push_back(id); });

    // A 0-second fade sets its target at the next update and ends there, with its flags.
    FrameFadeOpacity(a, 0, 0.5f, 0, FRAME_FADE_DESTROY | FRAME_FADE_FOCUS);
    FrameContentUpdate(0.01f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(a), 0.5f);
    EXPECT_EQ(s_focused, std::vector<FrameId>{a});
    EXPECT_TRUE(FrameIsValid(a)) << "destroyed at the next update";
    FrameContentUpdate(0.01f);
    EXPECT_FALSE(FrameIsValid(a));

    // Halfway through 0 -> 1 in 1 s, a fade toward 0 without FRAME_FADE_FROM_SOURCE goes on
    // from 0.5 along its own line.
    FrameFadeOpacity(b, 0, 1, 1, FRAME_FADE_FROM_SOURCE);
    FrameContentUpdate(0.5f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(b), 0.5f);
    FrameFadeOpacity(b, 1, 0, 1, 0);
    EXPECT_FLOAT_EQ(FrameGetOpacity(b), 0.5f);
    FrameContentUpdate(0.25f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(b), 0.25f);
    FrameContentUpdate(0.5f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(b), 0.0f);
    EXPECT_TRUE(FrameGet(b)->state & FRAME_STATE_TRANSPARENT);
    FrameContentSetFocusProc(nullptr);
}

TEST_F(FrameContentTest, ATransparentFrameIsDroppedAndRebuiltWhenItsOpacityRises) {
    FrameId parent = MakeDrawn(root, "P", 0, {0, 0}, {100, 100}, 0x2);
    FrameId child = MakeDrawn(parent, "C", 0, {0, 0}, {10, 10}, 0x40);
    Pump(16);
    ASSERT_EQ(LayerCount(child, 6), 1u);
    FrameSetOpacity(parent, 0.5f);
    EXPECT_EQ(IGrModelFromHandle(LayerModel(child, 6, 0))->m_submodel[0].argbColor >> 24, 128u)
        << "children take their ancestors' opacity";

    FrameSetOpacity(parent, 0.001f);  // rounds to alpha 0
    EXPECT_TRUE(FrameGet(parent)->state & FRAME_STATE_TRANSPARENT);
    EXPECT_FALSE(FrameIsVisible(child));
    Pump(16);
    EXPECT_EQ(LayerCount(parent, 1), 0u) << "content released";
    EXPECT_EQ(LayerCount(child, 6), 0u);
    u32 count;
    const FrameDrawEntry* list = FrameDrawListGet(&count);
    for (u32 i = 0; i < count; ++i)
        EXPECT_NE(list[i].id, parent);

    FrameSetOpacity(parent, 1);
    Pump(16);
    EXPECT_EQ(LayerCount(parent, 1), 1u);
    EXPECT_EQ(LayerCount(child, 6), 1u);
}

// An opacity change reaches every child that lives: a frame whose own opacity or transparency
// leads a handler to destroy it, or the next child, is left out of the rest of the walk.
TEST_F(FrameContentTest, OpacityGoesOnPastFramesItsHandlersDestroy) {
    enum Doom { PARENT_BY_LOST_FOCUS, NEXT_CHILD_BY_OWN_OPACITY };
    for (Doom doom : {PARENT_BY_LOST_FOCUS, NEXT_CHILD_BY_OWN_OPACITY}) {
        SCOPED_TRACE(doom);
        const FrameId parent = MakeDrawn(root, "P", 0, {0, 0}, {100, 100}, 0x2);
        const FrameId first = MakeDrawn(parent, "C1", 0, {0, 0}, {10, 10}, 0x40);
        const FrameId second = MakeDrawn(parent, "C2", 0, {20, 0}, {10, 10}, 0x40);
        const FrameId third = MakeDrawn(parent, "C3", 0, {40, 0}, {10, 10}, 0x40);
        Pump(16);
        const FrameId doomed = doom == PARENT_BY_LOST_FOCUS ? parent : second;
        const u32 trigger = doom == PARENT_BY_LOST_FOCUS ? FRAME_MSG_KEY_FOCUS : FRAME_MSG_OPACITY;
        if (doom == PARENT_BY_LOST_FOCUS)
            FrameSetKeyFocus(first);
        else
            FrameSetOwnOpacity(first, 1);
        Scripts()[first] = [doomed, trigger](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == trigger && !(trigger == FRAME_MSG_KEY_FOCUS && p1) && FrameIsValid(doomed))
                FrameDestroy(doomed);
            return 0;
        };
        FrameSetOpacity(parent, doom == PARENT_BY_LOST_FOCUS ? 0.001f : 0.5f);  // the first rounds to alpha 0
        EXPECT_FALSE(FrameIsValid(doomed));
        if (doom == NEXT_CHILD_BY_OWN_OPACITY) {
            EXPECT_EQ(IGrModelFromHandle(LayerModel(third, 6, 0))->m_submodel[0].argbColor >> 24, 128u);
            FrameDestroy(parent);
        }
        Pump(16);
    }
}

TEST_F(FrameContentTest, AFrameThatInvalidatesItselfWhileRebuiltWaitsForTheNextUpdate) {
    FrameId id = Make(root, "F");
    const float2 pos{0, 0}, size{10, 10};
    FramePlace(id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    static u32 s_rebuilds;
    s_rebuilds = 0;
    Scripts()[id] = [id](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_CONTENT_UPDATE) {
            ++s_rebuilds;
            FrameContentInvalidateLayers(id, 0x4);
        }
        return 0;
    };
    FrameLayoutPass();
    FrameContentUpdate(0.016f);
    EXPECT_EQ(s_rebuilds, 3u);
    FrameContentUpdate(0.016f);
    EXPECT_EQ(s_rebuilds, 6u) << "still dirty: rebuilt again at the next update";
    Scripts()[id] = nullptr;
    FrameContentUpdate(0.016f);
    EXPECT_EQ(s_rebuilds, 6u);
}

// The caret layer (7) shows only in the frame with the keyboard focus: from the moment the
// focus arrives until the blink timer passes half a second, then alternately hidden and shown.
TEST_F(FrameContentTest, TheCaretShowsWithTheFocusAndBlinksEveryHalfSecond) {
    FrameId a = MakeDrawn(root, "A", 0, {0, 0}, {50, 20}, 0x80);
    FrameId b = MakeDrawn(root, "B", 0, {0, 30}, {50, 20}, 0x80);
    Pump(16);
    const auto caret = [](FrameId id) {
        std::vector<u32> visible;
        for (u32 i = 0; i < LayerCount(id, 7); ++i)
            visible.push_back(IGrModelFromHandle(LayerModel(id, 7, i))->m_submodel[0].visible);
        return visible;
    };
    const std::vector<u32> shown{1}, hidden{0};
    EXPECT_EQ(hidden, caret(a)) << "no focus, no caret";
    EXPECT_EQ(hidden, caret(b));

    const auto focus = [](FrameId id, bool on) {
        FrameStateChange(FrameGet(id), on ? FRAME_STATE_KEY_FOCUS : 0, on ? 0 : FRAME_STATE_KEY_FOCUS, 0);
    };
    focus(a, true);
    EXPECT_EQ(shown, caret(a));
    struct Step {
        float                 elapsed;
        const std::vector<u32>* want;
    };
    const Step blink[] = {{0.3f, &shown}, {0.3f, &hidden}, {0.5f, &hidden}, {0.01f, &shown}, {0.6f, &hidden}};
    for (const Step& step : blink) {
        FrameContentUpdate(step.elapsed);
        EXPECT_EQ(*step.want, caret(a)) << "after " << step.elapsed;
    }
    // Rebuilt in the hidden phase, the new caret model is hidden too, and shows with the next blink.
    FrameContentInvalidateLayers(a, 0x80);
    FrameContentUpdate(0);
    EXPECT_EQ(hidden, caret(a));
    FrameContentUpdate(0.6f);
    EXPECT_EQ(shown, caret(a));

    // The focus moves: the caret goes with it and blinks there from the start.
    focus(a, false);
    focus(b, true);
    EXPECT_EQ(hidden, caret(a));
    EXPECT_EQ(shown, caret(b));
    FrameContentUpdate(0.6f);
    EXPECT_EQ(hidden, caret(b));
    EXPECT_EQ(hidden, caret(a));
    FrameContentUpdate(0.6f);
    EXPECT_EQ(shown, caret(b));
    EXPECT_EQ(hidden, caret(a));
    focus(b, false);
    for (int i = 0; i < 2; ++i) {
        FrameContentUpdate(0.6f);
        EXPECT_EQ(hidden, caret(b)) << "no blinking without the focus";
    }
}

// The dimming quad in front of a modal frame's layer 0 fades in as 0.2 x (1 - a^2) x 255 with
// a = (0.25 - t) x 4 falling to 0 at a quarter second, and keeps its alpha of 51 afterwards.
TEST_F(FrameContentTest, TheDimmingQuadFadesInOverAQuarterSecondAndStays) {
    FrameId m = MakeDrawn(root, "M", FRAME_STYLE_MODAL | FRAME_STYLE_POPUP, {100, 100}, {200, 100}, 0x1);
    FrameLayoutPass();
    FrameContentUpdate(0);
    const auto alpha = [m]() -> u32 {
        const FrameDim* dim = FrameGet(m)->content.dim;
        if (!dim || !dim->model) {
            ADD_FAILURE() << "no dimming quad";
            return 0xFFFFFFFF;
        }
        return IGrModelFromHandle(dim->model)->m_submodel[0].argbColor >> 24;
    };
    EXPECT_EQ(0u, alpha()) << "clear at creation";
    struct Step {
        float elapsed;  // seconds since the step before
        u32   alpha;
    };
    const Step steps[] = {{0.125f, 38}, {0.0625f, 48}, {0.0625f, 51}, {1.0f, 51}};
    for (const Step& step : steps) {
        FrameContentUpdate(step.elapsed);
        EXPECT_EQ(step.alpha, alpha()) << "after another " << step.elapsed << " s";
    }
    // Rebuilt after the fade, the quad comes back at its final alpha.
    FrameContentInvalidate(m);
    FrameContentUpdate(0);
    EXPECT_EQ(51u, alpha());
}

TEST_F(FrameContentTest, AddingOutsideARebuildOrAZeroMaskAsserts) {
    FrameId id = MakeDrawn(root, "F", 0, {0, 0}, {10, 10}, 0);
    FrameId other = MakeDrawn(root, "G", 0, {0, 0}, {10, 10}, 0x1);
    Pump(16);
    HGrModel model = LayerModel(other, 0, 0);
    EXPECT_EXIT(FrameContentAddModels(id, 1, &model, 0), testing::ExitedWithCode(1),
                Asserts("s_layerInvalid & 1 << layer"));
    EXPECT_EXIT(FrameContentInvalidateLayers(id, 0), testing::ExitedWithCode(1), Asserts("flags"));
    EXPECT_EXIT(FrameSetOpacity(id, 1.5f), testing::ExitedWithCode(1), Asserts("opacity <= 1"));
}

}  // namespace
