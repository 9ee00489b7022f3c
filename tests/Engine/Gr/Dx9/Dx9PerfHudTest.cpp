// The performance overlay on the layer: its layout at several back-buffer sizes, samples and
// their clamping, value labels, toggles from the keyboard, selection, release, failed textures,
// the draw sequence, and its text's ink boxes against PIL's rendering of the same lines.
#include "Dx9TestDevice.h"

#include "Engine/Gr/Dx9/Dx9Device.h"
#include "Engine/Gr/Dx9/Dx9PerfHud.h"
#include "Engine/Gr/Dx9/Dx9Texture.h"
#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---- The core's graphs -----------------------------------------------------------------------------------------
struct HudGraph {
    std::u16string              title;
    std::vector<std::u16string> series;
    std::vector<u32>            colors;
    // The low and high ends of the plot's scale: a sample at range[0] lies on the plot's bottom
    // edge and one at range[1] on its top edge.
    float                       range[2] = {0, 100};
    std::vector<std::u16string> toggles;
    // The toggle bits handed to the overlay, bit i for toggles[i]. The tests leave it 0, so a
    // graph starts with its toggles off.
    u32                         state = 0;
    // What PerfGraphGetData hands out.
    std::vector<const char16_t*> seriesPtrs, togglePtrs;
};
struct HudCore {
    std::map<u32, HudGraph>                 graphs;
    std::vector<std::pair<u32, u32>>        setStates;  // graph id, toggles
};
// A global, because the two callbacks below take no context argument through which a fixture could
// reach them. SetUp replaces it, so graphs and recorded toggles do not pass from one test to the
// next.
HudCore s_hud;

// Stands in for the core's query. What it hands out points into the graph stored in s_hud, not
// into copies, so the pointers last only until that entry is replaced or the same graph is queried
// again.
void HudGetData(u32 graphId, const char16_t** title, u32* seriesCount, const char16_t* const** seriesNames,
                const u32** colors, float range[2], u32* toggleCount, const char16_t* const** toggleNames,
                u32* toggleState) {
    auto it = s_hud.graphs.find(graphId);
    // An unknown id sets only the two counts to 0; the title, names, colours, range and toggle
    // state stay as the caller left them. A caller must therefore look at the counts first.
    if (it == s_hud.graphs.end()) {
        *seriesCount = *toggleCount = 0;
        return;
    }
    // This has to be a reference: c_str() of a local copy's strings would dangle as soon as the
    // function returned.
    HudGraph& g = it->second;
    // Rebuilt on each call. Without the clear, a second query would append the names again and
    // leave the first entries pointing at strings that may have been replaced since.
    g.seriesPtrs.clear();
    g.togglePtrs.clear();
    for (const auto& s : g.series)
        g.seriesPtrs.push_back(s.c_str());
    for (const auto& s : g.toggles)
        g.togglePtrs.push_back(s.c_str());
    *title       = g.title.c_str();
    *seriesCount = (u32)g.series.size();
    *seriesNames = g.seriesPtrs.data();
    *colors      = g.colors.data();
    range[0]     = g.range[0];
    range[1]     = g.range[1];
    *toggleCount = (u32)g.toggles.size();
    *toggleNames = g.togglePtrs.data();
    *toggleState = g.state;
}
// Only records the call and does not write HudGraph::state. The key test can thus tell that
// successive keys add up in the overlay's own copy of the toggles.
void HudSetState(u32 graphId, u32 toggles) {
    s_hud.setStates.push_back({graphId, toggles});
}

const DdiCoreCallbacks* HudCallbacks() {
    // Built once, from the ordinary test callbacks with the two graph entries replaced. Static
    // storage keeps the returned address valid after the call.
    static DdiCoreCallbacks table = [] {
        DdiCoreCallbacks t  = *Dx9TestCallbacks();
        t.PerfGraphGetData  = HudGetData;
        t.PerfGraphSetState = HudSetState;
        return t;
    }();
    return &table;
}

// The layout test's numbers rest on this graph: two series make a legend 32 pixels high, three
// toggles make three names, and a sample set needs two values, one per series.
HudGraph FrameGraph() {
    HudGraph g;
    g.title   = u"Frame Time (ms)";
    g.series  = {u"Frame", u"Present"};
    g.colors  = {0xFFFF4040, 0xFF40FF40};
    g.toggles = {u"Vsync", u"Textures", u"Fog"};
    return g;
}

class Dx9PerfHudTest : public Dx9TestEnvironment {
protected:
    void SetUp() override {
        Dx9TestEnvironment::SetUp();
        // Tests that loop over rows call TearDown and SetUp themselves, so this reset also gives
        // each row an empty core.
        s_hud = HudCore{};
    }
    void TearDown() override {
        // Capturing is a switch of the layer and not of this fixture, so it is turned off before
        // the base class takes the environment down.
        D3d9LayerCaptureDrawsForTest(false);
        Dx9TestEnvironment::TearDown();
    }
    // A device whose back buffer is width x height, the overlay switched on.
    Dx9Context* Device(u32 width = 1024, u32 height = 768) {
        // The window's size has to be set before the device is created and its settings applied,
        // since the back buffer takes its size from the window.
        GlScriptedCore::Get().window.SetWindow(width, height);
        Install();
        EXPECT_EQ(Dx9Run(Dx9Create(0, HudCallbacks())), DDI_RESULT_OK);
        EXPECT_EQ(Dx9Run(Dx9Value(DDI_CMD_UPDATE_SETTINGS, 0xFFFFFFFF)), DDI_RESULT_OK);
        EXPECT_EQ(Dx9Run(Dx9Value(DDI_CMD_PERF_HUD, 1)), DDI_RESULT_OK);
        Dx9Context* context = Dx9DdiContext(0);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one. After a failure here the caller still goes on with the
        // context it gets, which may be null.
        EXPECT_TRUE(context && context->perfHud);
        return context;
    }
    // The command is given a pointer and no count, so pass one value for each of the graph's
    // series. The vector is a parameter and outlives the run of the command. The first call for a
    // graph the core knows also makes the overlay's graph; later calls add samples.
    static u32 Values(u32 graphId, std::vector<float> values) {
        auto cmd    = DdiMakeRecord<DdiCmdPerfGraph>();
        cmd.graphId = graphId;
        cmd.values  = values.data();
        return Dx9Run(cmd);
    }
    // One presented frame; the overlay's draws and log lines from its BeginScene on.
    std::vector<D3d9CapturedDraw> Frame(std::vector<std::string>* log = nullptr) {
        // Cleared first, so that the log holds this present alone and the filter below finds no
        // scene of an earlier frame.
        D3d9LayerClearLogForTest();
        D3d9LayerCaptureDrawsForTest(true);
        EXPECT_EQ(Dx9Run(Dx9Value(DDI_CMD_PRESENT, 0)), DDI_RESULT_OK);
        std::vector<D3d9CapturedDraw> draws = D3d9LayerCapturedDrawsForTest();
        D3d9LayerCaptureDrawsForTest(false);
        if (log) {
            log->clear();
            bool in = false;
            for (const std::string& line : D3d9LayerLogForTest()) {
                in = in || line == "BeginScene()";
                // rfind with position 0 is a test for a prefix. The line is stored before the
                // EndScene check, so EndScene itself is kept and what follows it is dropped until
                // another BeginScene.
                if (in && line.rfind("Present(", 0) != 0)
                    log->push_back(line);
                if (line == "EndScene()")
                    in = false;
            }
        }
        return draws;
    }
    // The overlay's table is indexed by graph id, so it can have empty slots: after ids 1 and 3,
    // slot 2 is null. The result is null both for such a slot and for an id past the end.
    static Dx9PerfGraph* Graph(Dx9Context* context, u32 id) {
        return id < context->perfHud->graphs.size() ? context->perfHud->graphs[id] : nullptr;
    }
};

// V must match the vertex format of the draw, otherwise the bytes are split at the wrong places.
// The layout test expects strides of 20 bytes for lines and 28 for text.
template <class V>
std::vector<V> VerticesOf(const D3d9CapturedDraw& draw) {
    // The division drops a partial vertex at the end, and memcpy avoids reading the captured bytes
    // through a pointer of the wrong type or alignment.
    std::vector<V> out(draw.vertices.size() / sizeof(V));
    std::memcpy(out.data(), draw.vertices.data(), out.size() * sizeof(V));
    return out;
}

// The quads' top-left corners and colours, from six vertices a quad.
struct HudQuad {
    float x, y;
    u32   color;
};
std::vector<HudQuad> QuadCorners(const D3d9CapturedDraw& draw) {
    std::vector<HudQuad> out;
    const auto v = VerticesOf<Dx9HudTextVertex>(draw);
    // Written as i + 5 < size so that an empty draw gives no quads and an incomplete last quad is
    // left out; size() - 5 would wrap around for fewer than five vertices.
    for (size_t i = 0; i + 5 < v.size(); i += 6)
        out.push_back({v[i].x, v[i].y, v[i].color});
    return out;
}

// ---- Layout ---------------------------------------------------------------------------------------------------

TEST_F(Dx9PerfHudTest, LayoutFollowsTheBackBuffer) {
    struct Row {
        u32   width, height;
        float left, right, top, bottom;
        u32   samples;
        float legendLeft, legendRight;
    };
    // The plot ends 188 pixels before the back buffer's right edge, but not left of 4, and the
    // legend runs from width - 124 to width - 4. At 1024 that gives 836, 900 and 1020; at 150 the
    // plot would end at -38 and is held at 4. Samples lie two pixels apart: (836 - 4) / 2 = 416,
    // and 609 / 2 gives 304 at width 801.
    const Row rows[] = {
        {1024, 768, 4, 836, 154, 614, 416, 900, 1020},
        {640, 480, 4, 452, 96, 384, 224, 516, 636},
        {801, 601, 4, 613, 120, 480, 304, 677, 797},
        {150, 100, 4, 4, 20, 80, 0, 26, 146},  // narrower than the legend column: no samples
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << "x" << row.height);
        s_hud.graphs[1] = FrameGraph();
        Dx9Context* context = Device(row.width, row.height);
        // The graph must be in the core before this call, which makes the overlay's graph; the
        // frame after it does the layout that is checked below.
        ASSERT_EQ(Values(1, {10, 20}), DDI_RESULT_OK);
        std::vector<std::string>       log;
        std::vector<D3d9CapturedDraw> draws = Frame(&log);
        Dx9PerfGraph* graph = Graph(context, 1);
        ASSERT_TRUE(graph);
        // The plot's edges are stored in the order left, bottom, right, top.
        EXPECT_EQ(graph->plot[0], row.left);
        EXPECT_EQ(graph->plot[1], row.bottom);
        EXPECT_EQ(graph->plot[2], row.right);
        EXPECT_EQ(graph->plot[3], row.top);

        // Frame lines, two strips (when there are samples), then value labels, headings, series
        // names and toggle names.
        const size_t strips = row.samples >= 2 ? 2 : 0;
        // One draw for all the lines, one strip per series, and four text draws. With two series
        // that makes 7, and 5 when there is no room for samples.
        ASSERT_EQ(draws.size(), 1 + strips + 4);
        const auto lines = VerticesOf<Dx9HudVertex>(draws[0]);
        // Eight vertices for the outline, 18 for nine grid lines and eight for the legend box. An
        // ASSERT, because the fixed indices below reach into these 34 vertices.
        ASSERT_GE(lines.size(), 8u + 18u + 8u);
        // The plot outline, then nine grid lines from x 5.
        EXPECT_EQ(lines[0].x, row.left);
        EXPECT_EQ(lines[0].y, row.top);
        EXPECT_EQ(lines[1].x, row.right);
        EXPECT_EQ(lines[4].y, row.bottom);
        for (u32 i = 1; i <= 9; ++i) {
            const Dx9HudVertex& a = lines[8 + 2 * (i - 1)];
            EXPECT_EQ(a.x, 5);
            EXPECT_FLOAT_EQ(a.y, row.top + (row.bottom - row.top) * (float)i / 10);
            EXPECT_EQ(a.color, 0xFF7F7F7Fu);
        }
        // The legend box: two series of 16 pixels.
        const Dx9HudVertex* legend = &lines[26];
        // The box is drawn as separate segments like the outline: vertices 0 and 1 are the ends of
        // its top edge, and vertex 4 lies on its bottom edge.
        EXPECT_EQ(legend[0].x, row.legendLeft);
        EXPECT_EQ(legend[0].y, row.top);
        EXPECT_EQ(legend[1].x, row.legendRight);
        EXPECT_EQ(legend[4].y, row.top + 32);
        for (size_t s = 0; s < strips; ++s) {
            const auto strip = VerticesOf<Dx9HudVertex>(draws[1 + s]);
            EXPECT_EQ(draws[1 + s].type, D3DPT_LINESTRIP);
            ASSERT_EQ(strip.size(), row.samples);
            EXPECT_EQ(strip[0].x, 4);
            // For 416 samples the last point is at 4 + 2 * 415 = 834, still left of the plot's
            // edge at 836.
            EXPECT_EQ(strip.back().x, (float)(4 + 2 * (row.samples - 1)));
            EXPECT_EQ(strip[5].color, s ? 0xFF40FF40u : 0xFFFF4040u);
        }
        // Value labels: line 9 - i at the right of the plot, centred on grid line i.
        const auto labels = QuadCorners(draws[1 + strips]);
        ASSERT_EQ(labels.size(), 10u);
        for (u32 i = 0; i < 10; ++i) {
            EXPECT_EQ(labels[i].x, row.right + 1);
            // Eight is half the height of a text line. The floor comes before the subtraction and
            // keeps texels on whole pixels: at 640 x 480 label 1 is centred on 96 + 28.8 = 124.8,
            // so its top is 124 - 8 = 116.
            EXPECT_EQ(labels[i].y, std::floor(row.top + (row.bottom - row.top) * (float)i / 10) - 8);
        }
        const auto v = VerticesOf<Dx9HudTextVertex>(draws[1 + strips]);
        EXPECT_FLOAT_EQ(v[0].v, 9 * 16 / 256.0f);  // line 9 of a 256-pixel texture
        EXPECT_FLOAT_EQ(v[2].v, 10 * 16 / 256.0f);
        // Headings: the title, "Legend" and "Toggles" above the toggle box.
        const auto headings = QuadCorners(draws[2 + strips]);
        ASSERT_EQ(headings.size(), 3u);
        EXPECT_EQ(headings[0].x, 5);
        EXPECT_EQ(headings[0].y, row.top - 16);
        EXPECT_EQ(headings[1].x, row.legendLeft + 1);
        EXPECT_EQ(headings[2].x, row.legendLeft + 1);
        // The toggle box begins 20 pixels below the legend, and its heading takes the 16 pixels
        // above it: 154 + 32 + 20 - 16 = 190 at 1024 x 768.
        EXPECT_EQ(headings[2].y, row.top + 32 + 20 - 16);
        const auto names = QuadCorners(draws[3 + strips]);
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[1].x, row.legendLeft + 2);
        EXPECT_EQ(names[1].y, row.top + 16);
        EXPECT_EQ(names[1].color, 0xFF40FF40u);
        const auto toggles = QuadCorners(draws[4 + strips]);
        ASSERT_EQ(toggles.size(), 3u);
        EXPECT_EQ(toggles[2].x, row.legendLeft + 20);
        // Toggle names are 20 pixels apart, so the third is 40 below the first: 154 + 32 + 20 + 2
        // + 40 = 248 at 1024 x 768.
        EXPECT_EQ(toggles[2].y, row.top + 32 + 20 + 2 + 40);
        EXPECT_EQ(toggles[2].color, 0xFFC0C0C0u);

        // The calls in order; text quads two triangles each.
        std::vector<std::string> want = {"BeginScene()", "SetFVF(0x44)",
                                         "DrawPrimitiveUP(2, " + std::to_string(lines.size() / 2) + ", data, 20)",
                                         "SetFVF(0x44)"};
        // Primitive type 3 is a line strip, which has one segment fewer than it has points: 416
        // samples make 415.
        for (size_t s = 0; s < strips; ++s)
            want.push_back("DrawPrimitiveUP(3, " + std::to_string(row.samples - 1) + ", data, 20)");
        // 0x144 is the lines' format 0x44, a transformed position and a colour, with one set of
        // texture coordinates added. Its 8 bytes take the stride from 20 to 28.
        want.push_back("SetFVF(0x144)");
        // The text draws in order: value labels, headings, series names and toggle names.
        for (u32 quads : {10u, 3u, 2u, 3u}) {
            want.push_back("SetTexture(0, #*)");
            want.push_back("DrawPrimitiveUP(4, " + std::to_string(quads * 2) + ", data, 28)");
        }
        want.push_back("SetTexture(0, #0)");
        want.push_back("EndScene()");
        std::vector<std::string> got;
        // The numbers the layer gives to textures are not fixed, so they are replaced by a star.
        // #0 is kept as it is, because the call that closes the overlay must show exactly that.
        for (const std::string& line : log)
            got.push_back(line.rfind("SetTexture(0, #", 0) == 0 && line != "SetTexture(0, #0)" ? "SetTexture(0, #*)"
                                                                                                : line);
        EXPECT_EQ(got, want);
        // Gives the next row a new device and overlay. SetUp also runs after the last row, so the
        // framework's own TearDown has an environment to take down.
        TearDown();
        SetUp();
    }
}

// ---- Samples --------------------------------------------------------------------------------------------------

TEST_F(Dx9PerfHudTest, SamplesClampToThePlotAndTheCursorWraps) {
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float range[2];
        float value;
        float y;  // at 1024 x 768: top 154, bottom 614
    };
    // The expected y is 614 - 460 * (value - low) / (high - low), held between 154 and 614. For
    // 0.5 in -1..1 that is 614 - 460 * 0.75 = 269. NaN, which no ordinary comparison would clamp,
    // must also land on the bottom edge.
    const Row rows[] = {
        {{0, 100}, 50, 384},   {{0, 100}, 100, 154}, {{0, 100}, 0, 614},   {{0, 100}, -5, 614},
        {{0, 100}, 1000, 154}, {{0, 100}, NaN, 614}, {{20, 20}, 20, 614},  // an empty range: the bottom edge
        {{-1, 1}, 0.5f, 269},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.range[0] << ".." << row.range[1] << " value " << row.value);
        HudGraph g = FrameGraph();
        g.range[0] = row.range[0];
        g.range[1] = row.range[1];
        s_hud.graphs[2] = g;
        Dx9Context* context = Device();
        Values(2, {row.value, row.value});  // before the first layout: not kept
        Frame();
        Dx9PerfGraph* graph = Graph(context, 2);
        ASSERT_TRUE(graph);
        // The samples sent before the frame were dropped because the plot had no size yet, so the
        // cursor has not moved.
        EXPECT_EQ(graph->cursor, 0u);
        // The second series gets the low end of the range, so it belongs on the bottom edge
        // whatever the row tests in the first.
        Values(2, {row.value, row.range[0]});
        EXPECT_EQ(graph->cursor, 1u);
        EXPECT_FLOAT_EQ(graph->series[0][0].y, row.y);
        EXPECT_FLOAT_EQ(graph->series[1][0].y, 614);
        TearDown();
        SetUp();
    }

    s_hud.graphs[2] = FrameGraph();
    Dx9Context* context = Device();
    Values(2, {1, 1});
    Frame();
    Dx9PerfGraph* graph = Graph(context, 2);
    // 416 samples fit at this size, with indices 0 to 415. These 415 fill 0 to 414 and leave the
    // cursor on the last one.
    for (u32 i = 0; i < 415; ++i)
        Values(2, {1, 1});
    EXPECT_EQ(graph->cursor, 415u);
    Values(2, {100, 100});  // the last sample
    EXPECT_EQ(graph->cursor, 0u);
    EXPECT_FLOAT_EQ(graph->series[0][415].y, 154);
    // A smaller back buffer leaves the cursor past the samples: the next sample starts again at 0.
    for (u32 i = 0; i < 300; ++i)
        Values(2, {1, 1});
    D3DPRESENT_PARAMETERS small = D3d9LayerParametersForTest();
    GlScriptedCore::Get().window.SetWindow(640, 480);
    ASSERT_EQ(Dx9Run(Dx9Value(DDI_CMD_UPDATE_SETTINGS, 0xFFFFFFFF)), DDI_RESULT_OK);
    small = D3d9LayerParametersForTest();
    ASSERT_EQ(small.BackBufferWidth, 640u);
    // The new size reaches the graph only when a frame lays it out again. The cursor is then 300,
    // past the 224 samples that are left.
    Frame();
    ASSERT_EQ(graph->series[0].size(), 224u);
    Values(2, {100, 100});
    // The sample went to index 0, not to 300, and the cursor moved on to 1.
    EXPECT_EQ(graph->cursor, 1u);
    EXPECT_FLOAT_EQ(graph->series[0][0].y, 96);
}

// ---- Text -----------------------------------------------------------------------------------------------------

// The coverage of a text texture (its alpha), checked to be white.
std::vector<u8> HudCoverage(const Dx9HudText& text) {
    std::vector<u8> out;
    D3DLOCKED_RECT  locked{};
    // The function returns a value, so ADD_FAILURE with an empty result takes the place of an
    // ASSERT.
    if (!text.texture || D3dFailed(text.texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
        ADD_FAILURE() << "no texture";
        return out;
    }
    out.resize((size_t)DX9_HUD_TEXT_WIDTH * text.height);
    for (u32 y = 0; y < text.height; ++y)
        for (u32 x = 0; x < DX9_HUD_TEXT_WIDTH; ++x) {
            // Pitch counts bytes and may be larger than four times the width, so the row is found
            // in bytes before the cast to texels.
            const u32 texel = ((const u32*)((const u8*)locked.pBits + (size_t)y * (u32)locked.Pitch))[x];
            EXPECT_EQ(texel & 0xFFFFFF, 0xFFFFFFu);
            out[(size_t)y * DX9_HUD_TEXT_WIDTH + x] = (u8)(texel >> 24);
        }
    text.texture->UnlockRect(0);
    return out;
}

TEST_F(Dx9PerfHudTest, ValueLabelsPrintTheScale) {
    struct Row {
        float                    range[2];
        std::vector<std::u16string> labels;
    };
    // Label i is low + (i + 1) * (high - low) / 10, so the low end itself is not printed: -50..0
    // starts at -45. Steps of 10 and 5 print whole numbers here, while steps of 0.1 and 2.5 give
    // two decimals to all ten labels.
    const Row rows[] = {
        {{0, 100}, {u"10", u"20", u"30", u"40", u"50", u"60", u"70", u"80", u"90", u"100"}},
        {{0, 1}, {u"0.10", u"0.20", u"0.30", u"0.40", u"0.50", u"0.60", u"0.70", u"0.80", u"0.90", u"1.00"}},
        {{-50, 0}, {u"-45", u"-40", u"-35", u"-30", u"-25", u"-20", u"-15", u"-10", u"-5", u"0"}},
        {{0, 25}, {u"2.50", u"5.00", u"7.50", u"10.00", u"12.50", u"15.00", u"17.50", u"20.00", u"22.50", u"25.00"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.range[0] << ".." << row.range[1]);
        HudGraph g = FrameGraph();
        g.range[0] = row.range[0];
        g.range[1] = row.range[1];
        s_hud.graphs[1] = g;
        Dx9Context* context = Device();
        Values(1, {0, 0});
        Frame();
        Dx9PerfGraph* graph = Graph(context, 1);
        ASSERT_TRUE(graph);
        // Ten lines of 16 pixels need 160 rows; the texture has 256.
        EXPECT_EQ(graph->valueLabels.height, 256u);
        std::vector<const char16_t*> lines;
        for (const auto& label : row.labels)
            lines.push_back(label.c_str());
        std::vector<u8> want(DX9_HUD_TEXT_WIDTH * 256);
        void*           font = nullptr;
        // The wanted bitmap comes from the overlay's own rasteriser, so this compares which text
        // is printed and not how its glyphs look; the comparison with PIL below covers their
        // extent.
        ASSERT_TRUE(IDxPerfHudRasterise(&font, lines.data(), 10, DX9_HUD_TEXT_WIDTH, 256, want.data()));
        IDxPerfHudCloseFont(&font);
        EXPECT_TRUE(HudCoverage(graph->valueLabels) == want);
        TearDown();
        SetUp();
    }
}

// The ink box of each 16-pixel cell of a coverage bitmap: {left, top, right, bottom}, exclusive
// right and bottom, or all -1 for a cell without ink.
std::vector<std::array<int, 4>> HudInkBoxes(const std::vector<u8>& coverage, u32 lines) {
    std::vector<std::array<int, 4>> boxes;
    for (u32 line = 0; line < lines; ++line) {
        std::array<int, 4> box = {-1, -1, -1, -1};
        // The second condition stops at the bitmap's end, so empty coverage gives boxes of -1 and
        // no read past the vector. The y of a box counts from the top of the texture, not of its
        // cell.
        for (u32 y = line * 16; y < line * 16 + 16 && (size_t)(y + 1) * DX9_HUD_TEXT_WIDTH <= coverage.size(); ++y)
            for (u32 x = 0; x < DX9_HUD_TEXT_WIDTH; ++x)
                if (coverage[(size_t)y * DX9_HUD_TEXT_WIDTH + x]) {
                    // The first inked pixel has to replace the box outright, since the minimum of
                    // -1 and a coordinate would stay -1.
                    if (box[0] < 0)
                        box = {(int)x, (int)y, (int)x + 1, (int)y + 1};
                    box = {std::min(box[0], (int)x), std::min(box[1], (int)y), std::max(box[2], (int)x + 1),
                           std::max(box[3], (int)y + 1)};
                }
        boxes.push_back(box);
    }
    return boxes;
}

std::string HudUtf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {  // the tests' texts are in the Basic Multilingual Plane
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            // Two bytes, with the upper five bits in the first: U+00E9 gives 0xC0 | 3 = 0xC3 and
            // 0x80 | 0x29 = 0xA9.
            out += (char)(0xC0 | c >> 6);
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xE0 | c >> 12);
            out += (char)(0x80 | (c >> 6 & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

TEST_F(Dx9PerfHudTest, InkBoxesMatchPilsRenderingOfTheLines) {
    HudGraph g = FrameGraph();
    g.title    = u"Frame Time (ms)";
    g.series   = {u"Frame", u"GPU wait", u"Textures (MB)", u"Jaggy yq, \u00e9t\u00e9", u"AVA WAVE Ty"};
    g.colors   = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    g.range[1] = 1;
    s_hud.graphs[1] = g;
    Dx9Context* context = Device();
    Values(1, {0, 0, 0, 0, 0});
    Frame();
    Dx9PerfGraph* graph = Graph(context, 1);
    ASSERT_TRUE(graph);

    struct Text {
        const Dx9HudText*           text;
        std::vector<std::u16string> lines;
    };
    // The order matters: the script prints its boxes in this order, and the comparison walks the
    // list again with one running index.
    std::vector<Text> texts = {
        {&graph->headings, {g.title, u"Legend", u"Toggles"}},
        {&graph->seriesNames, g.series},
        {&graph->toggleNames, g.toggles},
        {&graph->valueLabels, {u"0.10", u"0.20", u"0.30", u"0.40", u"0.50", u"0.60", u"0.70", u"0.80", u"0.90", u"1.00"}},
    };
    std::ostringstream script;
    script << "import sys\nsys.path.insert(0, '" VY_TEST_PEERS_DIR "')\nimport hud_text\n"
           << "font = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'\n";
    for (const Text& t : texts) {
        script << "for box in hud_text.ink_boxes(font, [";
        for (const auto& line : t.lines) {
            // Lines go into the script as hex digits, so quotes and letters outside ASCII need no
            // escaping in the Python source.
            script << "bytes.fromhex('";
            for (unsigned char c : HudUtf8(line))
                script << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
            script << "').decode(), ";
        }
        script << "], " << DX9_HUD_TEXT_WIDTH << ", " << t.text->height << "):\n"
               << "    print(*(box if box else (-1, -1, -1, -1)))\n";
    }
    const std::vector<std::string> theirs = PythonOracleRun(script.str(), "/usr/bin/python3");
    size_t at = 0;
    for (const Text& t : texts) {
        const auto ours = HudInkBoxes(HudCoverage(*t.text), (u32)t.lines.size());
        for (size_t i = 0; i < ours.size(); ++i, ++at) {
            ASSERT_LT(at, theirs.size());
            std::istringstream in(theirs[at]);
            std::array<int, 4> box{};
            in >> box[0] >> box[1] >> box[2] >> box[3];
            SCOPED_TRACE(HudUtf8(t.lines[i]));
            // Both sides report a cell without ink as -1, so without this check two blank lines
            // would count as a match.
            EXPECT_GE(ours[i][0], 0) << "no ink";
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(ours[i][k], box[k], 1) << "edge " << k << ": ours " << ours[i][0] << "," << ours[i][1]
                                                   << "," << ours[i][2] << "," << ours[i][3] << " PIL " << theirs[at];
        }
    }
    // Catches boxes the script printed beyond the lines compared here.
    EXPECT_EQ(at, theirs.size());
}

// ---- Keys, selection, release -------------------------------------------------------------------------------

TEST_F(Dx9PerfHudTest, AltKeysToggleBitsAndRedrawTheirMarks) {
    struct Row {
        u32 character;
        int bit;  // -1: nothing
    };
    // Digits stand for bits 0 to 9 and small letters go on from 10, modulo 32: 'v' is 31, 'w'
    // would be 32 and becomes 0, and 'z' is 35 and becomes 3. Capitals and other characters do
    // nothing.
    const Row rows[] = {{'0', 0}, {'1', 1}, {'9', 9}, {'a', 10}, {'v', 31}, {'w', 0}, {'x', 1}, {'z', 3},
                        {'A', -1}, {'!', -1}, {'{', -1}};
    s_hud.graphs[1] = FrameGraph();
    Dx9Context* context = Device();
    Values(1, {0, 0});
    Frame();
    Dx9PerfGraph* graph = Graph(context, 1);
    ASSERT_TRUE(graph);
    u32 toggles = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "'" << (char)row.character << "'");
        s_hud.setStates.clear();
        IDxPerfHudKey(context, row.character);
        if (row.bit < 0) {
            EXPECT_TRUE(s_hud.setStates.empty());
            continue;
        }
        // The bits carry over from row to row, so 'w' clears the bit that '0' set and 'x' the one
        // that '1' set.
        toggles ^= 1u << row.bit;
        ASSERT_EQ(s_hud.setStates.size(), 1u);
        EXPECT_EQ(s_hud.setStates[0], std::make_pair(1u, toggles));
        EXPECT_EQ(graph->relayout, 1u);
        // The marks follow at the next frame: two lines for each of the three toggles that is on,
        // and its name in white.
        const std::vector<D3d9CapturedDraw> draws = Frame();
        EXPECT_EQ(graph->relayout, 0u);
        const u32 on = (toggles & 7) == 7 ? 3 : __builtin_popcount(toggles & 7);
        // Counted in lines of two vertices: outline 4, grid 9, legend box 4, toggle box 4, four
        // for each of three check boxes, and two per mark. With none on that is 33 lines or 66
        // vertices; '0' makes it 70. Bits above 2 have no toggle here and add nothing.
        EXPECT_EQ(VerticesOf<Dx9HudVertex>(draws[0]).size(), (size_t)2 * (4 + 9 + 4 + 4 + 3 * 4 + 2 * on));
        const auto names = QuadCorners(draws.back());
        ASSERT_EQ(names.size(), 3u);
        for (u32 i = 0; i < 3; ++i)
            EXPECT_EQ(names[i].color, (toggles >> i & 1) ? 0xFFFFFFFFu : 0xFFC0C0C0u) << "toggle " << i;
    }
    // The game window's Alt+'x' reaches the overlay as bit 1.
    s_hud.setStates.clear();
    const GrWindowEvent altX = {GR_WINDOW_EVENT_SYSCHAR, 'x', 0};
    IDxDeviceWindowEvent(&altX, context);
    ASSERT_EQ(s_hud.setStates.size(), 1u);
    EXPECT_EQ(s_hud.setStates[0].second, toggles ^ 2u);
    // Without a selected graph keys do nothing.
    IDxPerfHudRelease(context, 1);
    s_hud.setStates.clear();
    IDxPerfHudKey(context, '1');
    EXPECT_TRUE(s_hud.setStates.empty());
}

TEST_F(Dx9PerfHudTest, SelectionStepsOverGraphsAndReleases) {
    Dx9Context* context = Device();
    // Tab with no graph: nothing on screen.
    IDxPerfHudSelect(context, false);
    EXPECT_EQ(context->perfHud->selected, 0u);
    EXPECT_TRUE(Frame().empty());

    // An id the core does not know makes nothing and asks for no release.
    GlScriptedCore::Get().calls.clear();
    Values(5, {1});
    // The table has grown to hold slot 5, but the slot itself stays empty.
    EXPECT_EQ(context->perfHud->graphs.size(), 6u);
    EXPECT_FALSE(Graph(context, 5));
    for (u32 id : {1u, 3u, 4u}) {
        s_hud.graphs[id] = FrameGraph();
        Values(id, {1, 1});
    }
    std::vector<u32> requests;
    for (const GlScriptedCall& call : GlScriptedCore::Get().calls)
        if (call.name == "IdRequest" && call.a == DDI_ID_PERF_GRAPH)
            requests.push_back(call.id);
    EXPECT_EQ(requests, (std::vector<u32>{1, 3, 4}));

    struct Step {
        bool backwards;
        u32  selected;
    };
    // Tab and Shift+Tab of the game window.
    const Step steps[] = {{false, 1}, {false, 3}, {false, 4}, {false, 1}, {true, 4}, {true, 3}, {true, 1}, {true, 4}};
    // Stepping passes over the empty slots 0, 2 and 5 and wraps at both ends: from 4 forwards to
    // 1, and from 1 backwards to 4.
    for (const Step& step : steps) {
        const GrWindowEvent tab = {GR_WINDOW_EVENT_TAB, step.backwards ? 1u : 0u, 0};
        IDxDeviceWindowEvent(&tab, context);
        EXPECT_EQ(context->perfHud->selected, step.selected) << (step.backwards ? "backwards" : "forwards");
    }
    // Releasing the selected graph selects forwards; releasing the rest leaves none.
    Dx9Run([] {
        auto cmd = DdiMakeRecord<DdiCmdRelease>();
        cmd.kind = DDI_ID_PERF_GRAPH;
        cmd.id   = 4;
        return cmd;
    }());
    EXPECT_FALSE(Graph(context, 4));
    EXPECT_EQ(context->perfHud->selected, 1u);
    IDxPerfHudRelease(context, 3);
    EXPECT_EQ(context->perfHud->selected, 1u);
    IDxPerfHudRelease(context, 1);
    EXPECT_EQ(context->perfHud->selected, 0u);
    IDxPerfHudRelease(context, 1);  // again: nothing
    IDxPerfHudRelease(context, 99);
    EXPECT_TRUE(Frame().empty());
}

TEST_F(Dx9PerfHudTest, HiddenDrawsNothingAndFailedTexturesDrawUntextured) {
    s_hud.graphs[1] = FrameGraph();
    Dx9Context* context = Device();
    // The headings' texture fails; the other texts are made.
    D3d9LayerInjectForTest("CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
    // The textures for headings and names are made in this call, before any frame, so the failure
    // has to be injected ahead of it.
    Values(1, {1, 1});
    Dx9PerfGraph* graph = Graph(context, 1);
    ASSERT_TRUE(graph);
    EXPECT_FALSE(graph->headings.texture);
    EXPECT_TRUE(graph->seriesNames.texture && graph->toggleNames.texture);
    std::vector<std::string> log;
    const auto draws = Frame(&log);
    ASSERT_EQ(draws.size(), 7u);
    EXPECT_EQ(draws[4].texture0, nullptr);  // the headings
    // The three headings keep their two triangles each, so a missing texture changes neither the
    // number nor the order of the draws.
    EXPECT_EQ(draws[4].primitives, 6u);
    EXPECT_NE(draws[3].texture0, nullptr);

    ASSERT_EQ(Dx9Run(Dx9Value(DDI_CMD_PERF_HUD, 0)), DDI_RESULT_OK);
    EXPECT_TRUE(Frame().empty());
    ASSERT_EQ(Dx9Run(Dx9Value(DDI_CMD_PERF_HUD, 1)), DDI_RESULT_OK);
    // Switching the overlay off keeps its graphs: all seven draws are back without a new sample.
    EXPECT_EQ(Frame().size(), 7u);
    // A lost device draws no overlay once its present found it lost.
    D3d9LayerLoseDeviceForTest();
    // This present is the one that finds the loss, so its own draws are not checked; the next
    // frame must have none.
    Frame();
    EXPECT_TRUE(Frame().empty());
}

// The overlay takes sampler 0 and the fixed pipeline: the draw code binds its texture again after it.
TEST_F(Dx9PerfHudTest, DrawCodeBindsItsTextureAgainAfterTheOverlay) {
    s_hud.graphs[1] = FrameGraph();
    Dx9Context* context = Device();
    Values(1, {1, 1});
    const u32 id = 7;
    GlScriptedCore::Get().textures[id] = GlScriptedTexture{};
    // The first bind makes the texture and puts it on sampler 0, so that the overlay has something
    // to displace.
    IDxTextureBind(context, 1, &id, 0);
    ASSERT_TRUE(context->texArray[id] && context->texArray[id]->m_texture);
    Frame();
    D3d9LayerClearLogForTest();
    IDxTextureBind(context, 1, &id, 0);
    // The same id is bound twice with only the overlay in between. If the overlay left the draw
    // code's record of sampler 0 as it was, the second bind could be skipped as unchanged and the
    // count would be 0.
    EXPECT_EQ(CountLogged("SetTexture(0, #"), 1u) << "sampler 0 kept the overlay's texture";
    EXPECT_EQ(CountLogged("SetTexture(0, #0)"), 0u);
}

}  // namespace
