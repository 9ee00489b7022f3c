// The game's progress bars: the fill model against hand-computed vertices, the placeholder, rate
// arrows, ease and colour fades, the action bar's skins and crossfade, the rectangle bar's flash
// against the closed-form critically damped spring, the fill bar's colour fades and the stat
// bar's sources (team colours from a tinted team art), secondary value and text, on the recording
// back end.
#include "Support/CtlTestUtil.h"
#include "Support/TestArchive.h"

#include "Ui/Controls/UiCtlProgress.h"

#include "Base/Rtl/Exe/File.h"
#include "Const/Programmer/ConstColor.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace ctltest;

class UiCtlProgressTest : public CtlTest {
protected:
    void SetUp() override {
        archivePath = vytest::TempArchivePath("vy-uiprogress");
        ASSERT_TRUE(vytest::OpenDefaultArchive(archivePath, &archive));
        CtlTest::SetUp();
    }
    void TearDown() override {
        CtlTest::TearDown();
        vytest::CloseTestArchive(archive, archivePath);
    }
    FrameId Bar(FrameProc proc, float2 size, u32 value, u32 maximum = 100, u32 style = 0) {
        const FrameId id = Control(root, 1, proc, {100, 100}, size, style);
        FrameSendMessage(id, CTL_PROGRESS_MSG_SET_MAX, (void*)(uintptr_t)maximum, nullptr);
        FrameSendMessage(id, CTL_PROGRESS_MSG_SET_VALUE, (void*)(uintptr_t)value, nullptr);
        Pump();
        return id;
    }
    static u32 Submodels(HGrModel model) { return IGrModelFromHandle(model)->m_submodel.Count(); }
    static u32 ColourOf(HGrModel model, u32 submodel = 0) {
        return IGrModelFromHandle(model)->m_submodel[submodel].argbColor;
    }

    std::filesystem::path archivePath;
    HArchive              archive = nullptr;
};

// An action-like source: 256 pixels wide, its edge between columns 180 and 186.
FillSource ActionSource(HGrMaterial material) {
    return FillSource{material, 0, 0, 1, 1, 256, 16, 180, 186};
}

TEST_F(UiCtlProgressTest, FillModelSlidesTheImageWithItsEdgeFromTheStartToSixBeforeTheEnd) {
    const u32   white = 0xFFFFFFFF;
    HGrMaterial material = GrMaterialCreateColor(&white);
    const struct {
        const char*        name;
        float4             rect;
        u32                value, maximum;
        std::vector<float> xs, us;  // one per vertex pair
    } rows[] = {
        {"empty: edge at x0, image cut on the left", {0, 0, 200, 10}, 0, 100, {0, 76, 200}, {0.703125f, 1, 1}},
        {"full: edge at x1 - 6, image cut on the right", {0, 0, 200, 10}, 100, 100, {0, 14, 200}, {0, 0, 0.7265625f}},
        {"above the maximum draws the full bar", {0, 0, 200, 10}, 300, 100, {0, 14, 200}, {0, 0, 0.7265625f}},
        {"a maximum of 0 is an empty bar", {0, 0, 200, 10}, 50, 0, {0, 76, 200}, {0.703125f, 1, 1}},
        {"wide: the whole image with both ends stretched", {0, 0, 1000, 10}, 50, 100, {0, 317, 573, 1000}, {0, 0, 1, 1}},
        {"narrow: cut at both ends", {0, 0, 100, 10}, 50, 100, {0, 100}, {0.51953125f, 0.91015625f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HGrModel model = UiCtlProgressBuildFill(row.rect, ActionSource(material), row.value, row.maximum);
        const std::vector<V> vertices = Vertices(model);
        ASSERT_EQ(vertices.size(), row.xs.size() * 2);
        EXPECT_EQ(IGrModelFromHandle(model)->m_submodel[0].geoset->m_data->IndexCount(), (row.xs.size() - 1) * 6);
        for (size_t i = 0; i < row.xs.size(); ++i) {
            const V& top = vertices[2 * i];
            const V& bottom = vertices[2 * i + 1];
            EXPECT_FLOAT_EQ(top.x, row.xs[i]) << i;
            EXPECT_FLOAT_EQ(bottom.x, row.xs[i]) << i;
            EXPECT_FLOAT_EQ(top.y, row.rect.y1);
            EXPECT_FLOAT_EQ(bottom.y, row.rect.y0);
            EXPECT_NEAR(top.u, row.us[i], 1e-6) << i;
            EXPECT_FLOAT_EQ(top.v, 0);
            EXPECT_FLOAT_EQ(bottom.v, 1);
        }
        EXPECT_EQ(IGrModelFromHandle(model)->m_category, 6u);
        HandleClose(model);
    }
    HandleClose(material);
}

TEST_F(UiCtlProgressTest, PlaceholderIsMagentaUpToTheValueAndPurpleAfter) {
    HGrModel model = UiCtlProgressBuildPlaceholder({0, 0, 100, 10}, 30, 100);
    ASSERT_EQ(Submodels(model), 2u);
    EXPECT_TRUE(NearColour(UI_CTL_PROGRESS_PLACEHOLDER_FILLED, TexelOf(IGrModelFromHandle(model)->m_submodel[0].material)));
    EXPECT_TRUE(NearColour(UI_CTL_PROGRESS_PLACEHOLDER_EMPTY, TexelOf(IGrModelFromHandle(model)->m_submodel[1].material)));
    HandleClose(model);
}

TEST(UiCtlProgress, EaseRisesSmoothlyAndColourFadesStartFromTheirSource) {
    const struct {
        float remaining, duration, ease;
    } eases[] = {{0.5f, 0.5f, 0}, {0.25f, 0.5f, 0.5f}, {0, 0.5f, 1}, {0.125f, 0.5f, 0.84375f}, {1, 0, 1}};
    for (const auto& row : eases)
        EXPECT_FLOAT_EQ(UiCtlProgressEase(row.remaining, row.duration), row.ease) << row.remaining << " " << row.duration;
    const struct {
        float remaining;
        u32   from, to, shown;
    } fades[] = {
        {0, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF},   {0.5f, 0xFF000000, 0xFFFFFFFF, 0xFF000000},
        {0.25f, 0xFF000000, 0xFFFFFFFF, 0xFF7F7F7F}, {0.25f, 0x00FF8040, 0xFF0080C0, 0x7F7F8080},
        {0.125f, 0xFF000000, 0xFF00FF00, 0xFF00D700},
    };
    for (const auto& row : fades)
        EXPECT_EQ(UiCtlProgressFadeColor(row.remaining, row.from, row.to), row.shown) << row.remaining;
}

TEST_F(UiCtlProgressTest, RateArrowsSitBesideTheTextAndOnlyThoseThatFitAreAdded) {
    Bar(UiCtlProgressFillProc, {200, 20}, 0);  // the class makes the arrow images
    const struct {
        float4             rect;
        i32                count;
        float              textWidth;
        std::vector<float> lefts;
    } rows[] = {
        {{0, 0, 200, 16}, 3, 0, {115, 125, 135}},       // gap 3 widths: from the centre + 15
        {{0, 0, 200, 16}, -3, 0, {75, 65, 55}},         // mirrored, pointing left
        {{0, 0, 200, 16}, 2, 50, {135, 145}},           // beside a text 50 wide
        {{0, 0, 50, 16}, 3, 0, {10, 20, 30}},           // moved towards the text, keeping one width free
        {{0, 0, 50, 16}, 6, 0, {}},                     // more than fit: none
        {{0, 0, 200, 16}, 30, 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.count);
        const FrameId plain = Plain(root, 2, {0, 0}, {300, 50});
        std::vector<float> lefts;
        Scripts()[plain] = [&](const FrameMsgHdr* hdr, void*, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_CONTENT_UPDATE) {
                TArray<HGrModel> models;
                UiCtlProgressAddRateArrows(hdr->frameId, 6, row.rect, row.count, 16, row.textWidth, &models);
                for (HGrModel model : models) {
                    const float4 quad = QuadRect(model);
                    lefts.push_back(quad.x0);
                    EXPECT_FLOAT_EQ(quad.x1 - quad.x0, 10);
                    EXPECT_FLOAT_EQ(quad.y0, 0);
                    EXPECT_FLOAT_EQ(quad.y1, 16);
                    HandleClose(model);
                }
            }
            return 0;
        };
        FrameContentInvalidate(plain);
        Pump();
        EXPECT_EQ(lefts, row.lefts);
        EXPECT_EQ(LayerCount(plain, 6), row.lefts.size());
        Scripts().erase(plain);
        FrameDestroy(plain);
    }
}

TEST_F(UiCtlProgressTest, ActionSkinsSwitchAtOnceFromNoneAndCrossfadeBetweenTwoSkins) {
    const FrameId bar = Bar(UiCtlProgressActionProc, {200, 20}, 40);
    ASSERT_EQ(LayerCount(bar, 4), 1u);
    EXPECT_EQ(Submodels(LayerModel(bar, 4, 0)), 2u);  // no skin: the placeholder
    EXPECT_EQ(LayerCount(bar, 5), 0u);
    EXPECT_EQ(LayerCount(bar, 8), 1u);               // the border

    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_SET_SKIN, (void*)(uintptr_t)0, nullptr);
    Pump();
    EXPECT_EQ(Submodels(LayerModel(bar, 4, 0)), 1u);
    EXPECT_EQ(LayerCount(bar, 5), 0u);  // from none: no crossfade

    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_SET_SKIN, (void*)(uintptr_t)2, nullptr);
    Pump();
    ASSERT_EQ(LayerCount(bar, 5), 1u);  // the old skin above the new one
    const HGrModel old = LayerModel(bar, 5, 0);
    const u32 alphaEarly = ColourOf(old) >> 24;
    Pump(100);
    const u32 alphaLater = ColourOf(old) >> 24;
    EXPECT_GT(alphaEarly, alphaLater);
    Pump(250);
    Pump();
    EXPECT_EQ(LayerCount(bar, 5), 0u);  // faded out after 0.3 s

    // The same skin again changes nothing; back to none switches at once.
    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_SET_SKIN, (void*)(uintptr_t)2, nullptr);
    Pump();
    EXPECT_EQ(LayerCount(bar, 5), 0u);
    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_SET_SKIN, (void*)(uintptr_t)4, nullptr);
    Pump();
    EXPECT_EQ(Submodels(LayerModel(bar, 4, 0)), 2u);
    EXPECT_EQ(LayerCount(bar, 5), 0u);

    // A pulse draws in layer 9 and ends after 1.2 s.
    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_PULSE, nullptr, nullptr);
    Pump();
    EXPECT_EQ(LayerCount(bar, 9), 1u);
    for (int i = 0; i < 13; ++i)
        Pump(100);
    EXPECT_EQ(LayerCount(bar, 9), 0u);
}

// The flash settles as a critically damped spring: value(t) = (1 + ωt) e^(−ωt) with ω = 2 / 0.5.
TEST_F(UiCtlProgressTest, RectangleFlashSettlesLikeTheCriticallyDampedSpring) {
    const FrameId bar = Bar(UiCtlProgressRectProc, {100, 6}, 50);
    const u32 black = 0xFF000000;
    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_SET_COLOR, (void*)&black, nullptr);
    Pump();
    ASSERT_EQ(LayerCount(bar, 0), 1u);
    ASSERT_EQ(LayerCount(bar, 1), 1u);
    const HGrModel background = LayerModel(bar, 0, 0), foreground = LayerModel(bar, 1, 0);
    EXPECT_EQ(ColourOf(background), 0xFF000000u);
    EXPECT_EQ(ColourOf(foreground), 0xFF000000u);

    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_FLASH, nullptr, nullptr);
    EXPECT_EQ(ColourOf(foreground), 0xFFFFFFFFu);  // white at once
    float t = 0;
    for (int i = 0; i < 40; ++i) {
        Pump(16);
        t += 0.016f;
        const double expected = (1 + 4 * t) * std::exp(-4 * t);
        const double shown = (double)(ColourOf(foreground) & 0xFF) / 255.0;
        EXPECT_NEAR(shown, expected, 0.03) << t;
        EXPECT_EQ(ColourOf(foreground) & 0xFF, (ColourOf(foreground) >> 8) & 0xFF);
    }
    EXPECT_EQ(ColourOf(background), 0xFF000000u);
}

TEST_F(UiCtlProgressTest, RectangleForegroundKeepsAThousandthOfAScaleUnitAtZero) {
    const FrameId bar = Bar(UiCtlProgressRectProc, {100, 6}, 0, 0);
    Pump();
    // The foreground is the unit quad scaled to its size and moved in by one scale unit.
    const HGrModel foreground = LayerModel(bar, 1, 0);
    auto transform = [&] {
        GrModelLoadTransform(foreground, 0);
        return *GrTransformGetTop(GR_TRANSFORM_WORLD);
    };
    EXPECT_NEAR(transform().m[0][0], 0.001f, 1e-6);  // a maximum of 0: empty but not degenerate
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, (void*)(uintptr_t)100, nullptr);
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, (void*)(uintptr_t)50, nullptr);
    Pump();
    const GrMatrix m = transform();
    EXPECT_FLOAT_EQ(m.m[0][0], 49);  // (100 - 2) x 0.5
    EXPECT_FLOAT_EQ(m.m[1][1], 4);   // 6 - 2
    EXPECT_FLOAT_EQ(m.m[0][3], 1);
    EXPECT_FLOAT_EQ(m.m[1][3], 1);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
}

TEST_F(UiCtlProgressTest, FillBarColourChangeMidFadeStartsFromTheColourShowing) {
    const FrameId bar = Bar(UiCtlProgressFillProc, {200, 20}, 50);
    ASSERT_EQ(LayerCount(bar, 4), 1u);
    const HGrModel fill = LayerModel(bar, 4, 0);
    EXPECT_EQ(ColourOf(fill), 0xFFFFFFFFu);
    const u32 black = 0xFF000000;
    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_SET_FILL_COLOR, (void*)&black, nullptr);
    Pump(250);  // half way
    const u32 halfway = ColourOf(fill);
    EXPECT_EQ(halfway, UiCtlProgressFadeColor(0.25f, 0xFFFFFFFF, 0xFF000000));
    const u32 green = 0xFF00FF00;
    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_SET_FILL_COLOR, (void*)&green, nullptr);
    Pump(125);
    EXPECT_EQ(ColourOf(fill), UiCtlProgressFadeColor(0.375f, halfway, green));
    Pump(500);
    EXPECT_EQ(ColourOf(fill), green);
}

TEST_F(UiCtlProgressTest, StatSourcesSecondaryValueAndText) {
    const FrameId bar = Bar(UiCtlProgressStatProc, {200, 24}, 40);
    EXPECT_EQ(Submodels(LayerModel(bar, 4, 0)), 2u);  // no skin: the placeholder
    EXPECT_EQ(LayerCount(bar, 5), 0u);                 // secondary 0xFFFFFFFF never draws
    EXPECT_EQ(LayerCount(bar, 6), 1u);                 // the border

    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_SET_STAT_SKIN, (void*)(uintptr_t)3, nullptr);
    Pump();
    EXPECT_EQ(Submodels(LayerModel(bar, 4, 0)), 1u);
    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_SET_STAT_SKIN, (void*)(uintptr_t)1, nullptr);
    Pump();
    EXPECT_EQ(LayerCount(bar, 5), 1u);  // the crossfade
    Pump(250);
    Pump();
    EXPECT_EQ(LayerCount(bar, 5), 0u);

    // A secondary value below the maximum draws; while it draws, no crossfade shows in layer 5.
    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_SET_SECONDARY, (void*)(uintptr_t)70, nullptr);
    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_SET_STAT_SKIN, (void*)(uintptr_t)2, nullptr);
    Pump();
    ASSERT_EQ(LayerCount(bar, 5), 1u);
    const std::vector<V> secondary = Vertices(LayerModel(bar, 5, 0));
    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_SET_SECONDARY, (void*)(uintptr_t)100, nullptr);
    Pump(300);
    Pump();
    EXPECT_EQ(LayerCount(bar, 5), 0u);
    EXPECT_FALSE(secondary.empty());

    // Team colours: skin 5 with a colour id; any other skin with a colour id draws the placeholder.
    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_SET_COLOR_ID, (void*)(uintptr_t)0, nullptr);
    Pump();
    EXPECT_EQ(Submodels(LayerModel(bar, 4, 0)), 2u);
    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_SET_STAT_SKIN, (void*)(uintptr_t)5, nullptr);
    Pump();
    EXPECT_EQ(Submodels(LayerModel(bar, 4, 0)), 1u);

    // Rate arrows beside the text; a bar lower than 0.7 of the font height shows no text.
    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_SET_RATE, (void*)(intptr_t)-2, nullptr);
    Pump();
    EXPECT_EQ(LayerCount(bar, 8), 2u);  // no text (none set): two arrows
    const FrameId low = Bar(UiCtlProgressStatProc, {200, 6}, 40, 100, CTL_PROGRESS_STYLE_PERCENT);
    EXPECT_EQ(LayerCount(low, 8), 0u);
    const FrameId tall = Bar(UiCtlProgressStatProc, {200, 40}, 40, 100, CTL_PROGRESS_STYLE_PERCENT);
    EXPECT_GT(LayerCount(tall, 8), 0u);
}

// The team sources are the team art tinted by each colour's adjustment; colour id 0 has no row
// of its own and takes row 7's. The art is a solid colour that every row's tint changes.
TEST_F(UiCtlProgressTest, TeamColourZeroDrawsTheTeamArtTintedByRowSeven) {
    constexpr u32 art = 0xFF3080C0;
    char16_t      path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(UI_CTL_PROGRESS_ART_STAT_TEAM, path);
    ASSERT_NO_FATAL_FAILURE(vytest::WriteArchiveImage(archive, UI_CTL_PROGRESS_ART_STAT_TEAM, 16, 16,
                                                      std::vector<u32>(16 * 16, art)));
    const FrameId bar = Bar(UiCtlProgressStatProc, {200, 24}, 40);
    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_SET_STAT_SKIN, (void*)(uintptr_t)5, nullptr);
    auto drawn = [&](u32 colorId) {
        FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_SET_COLOR_ID, (void*)(uintptr_t)colorId, nullptr);
        Pump();
        EXPECT_EQ(Submodels(LayerModel(bar, 4, 0)), 1u) << colorId;
        return ColourOfLayer(bar, 4);
    };
    const u32 zero = drawn(0), seventh = drawn(7), first = drawn(1);
    // Row 7's adjustment applied by the graphics core to the same picture.
    const u32  loadFlags = GR_TEXTURE_FULL_DETAIL | GR_TEXTURE_NO_MIPS | GR_TEXTURE_ENABLE_MODIFICATION;
    HGrTexture loaded    = GrTextureLoad(path, loadFlags);
    HGrTexture tinted = GrTextureDuplicate(loaded);
    HandleClose(loaded);
    const ConstColorAdjust* seven = ConstColorGetGuildColorInfo(7);
    GrTextureAdjust(tinted, seven->brightness, seven->contrast, seven->hue, seven->saturation, seven->value);
    u32 dims[2], levels, flags;
    const u32 tintedId = IGrTextureGetId(IGrTextureFromHandle(tinted));
    DdiTextureGetDesc(tintedId, dims, &levels, &flags);
    ASSERT_EQ(dims[0], 16u);  // the art was read, not the placeholder
    ASSERT_EQ(dims[1], 16u);
    std::vector<u32> texels(16 * 16);
    DdiTextureBlt(tintedId, texels.data(), GR_FORMAT_A8R8G8B8, 16 * 4, 0);
    HandleClose(tinted);
    const u32 rowSeven = texels[0];

    EXPECT_EQ(zero, seventh);
    EXPECT_EQ(seventh, rowSeven);
    EXPECT_NE(seventh, art);  // row 0's adjustment would leave the art as it is
    EXPECT_NE(first, seventh);
    EXPECT_NE(first, art);
}

TEST_F(UiCtlProgressTest, DimStatBarDrawsEveryModelAtAlphaSixtyWithoutCrossfade) {
    const FrameId bar = Bar(UiCtlProgressStatProc, {200, 24}, 40, 100, UI_CTL_PROGRESS_STYLE_DIM);
    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_SET_STAT_SKIN, (void*)(uintptr_t)3, nullptr);
    Pump();
    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_SET_STAT_SKIN, (void*)(uintptr_t)1, nullptr);
    Pump();
    EXPECT_EQ(LayerCount(bar, 5), 0u);
    EXPECT_EQ(ColourOf(LayerModel(bar, 4, 0)) >> 24, 60u);
    EXPECT_EQ(ColourOf(LayerModel(bar, 6, 0)) >> 24, 60u);
}

TEST_F(UiCtlProgressTest, MarginsAndMeasures) {
    const struct {
        FrameProc proc;
        u32       style;
        float4    margins;
    } rows[] = {
        {UiCtlProgressActionProc, 0, {4, 2, 4, 2}},
        {UiCtlProgressFillProc, 0, {2, 2, 2, 2}},
        {UiCtlProgressRectProc, 0, {0, 0, 0, 0}},
        {UiCtlProgressStatProc, 0, {2, 2, 2, 2}},
    };
    for (const auto& row : rows) {
        const FrameId bar = Bar(row.proc, {200, 24}, 10, 100, row.style);
        float4 margins;
        FrameGetMargins(&margins, bar);
        EXPECT_EQ(margins.x0, row.margins.x0);
        EXPECT_EQ(margins.y0, row.margins.y0);
        EXPECT_EQ(margins.x1, row.margins.x1);
        EXPECT_EQ(margins.y1, row.margins.y1);
        float2 size;
        const float2 available{150, 100};
        FrameMeasureIn(&size, bar, &available);
        EXPECT_EQ(size.x, 150.0f);
        // The measure is the client size; the margins come on top of it.
        const float client = row.proc == UiCtlProgressRectProc ? 3.0f : FrameGetFontHeight(bar) + 2;
        EXPECT_EQ(size.y, client + row.margins.y0 + row.margins.y1);
    }
}

TEST_F(UiCtlProgressTest, VerticalBarsAreBuiltTurnedAndShowNoText) {
    const FrameId bar = Bar(UiCtlProgressActionProc, {24, 200}, 50, 100, CTL_PROGRESS_STYLE_PERCENT);
    ASSERT_EQ(LayerCount(bar, 4), 1u);
    EXPECT_EQ(LayerCount(bar, 6), 0u);
    GrModelLoadTransform(LayerModel(bar, 4, 0), 0);
    const GrMatrix turned = *GrTransformGetTop(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    EXPECT_NEAR(turned.m[0][0], 0, 1e-6);  // a quarter turn: x comes from y
    EXPECT_NEAR(std::fabs(turned.m[0][1]), 1, 1e-6);
    const FrameId flat = Bar(UiCtlProgressActionProc, {200, 24}, 50, 100, CTL_PROGRESS_STYLE_PERCENT);
    EXPECT_GT(LayerCount(flat, 6), 0u);  // "50%"
}

}  // namespace
