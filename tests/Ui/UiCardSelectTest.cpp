// The card carousel's geometry against references written here: the textbook matrix form of the
// uniform Catmull-Rom spline, the path's half ellipse, the scroll limit, the arrow keys' walk and
// the glow texture computed by Python.
#include "Ui/UiCardSelect.h"

#include "Support/PythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// p(u) = 1/2 [1 u u^2 u^3] M [P0 P1 P2 P3]^T and its derivative, in double precision.
void CatmullRomReference(const Vec3 p[4], double u, double point[3], double direction[3]) {
    static const double M[4][4] = {{0, 2, 0, 0}, {-1, 0, 1, 0}, {2, -5, 4, -1}, {-1, 3, -3, 1}};
    const double powers[4] = {1, u, u * u, u * u * u};
    const double slopes[4] = {0, 1, 2 * u, 3 * u * u};
    for (int c = 0; c < 3; ++c) {
        point[c] = direction[c] = 0;
        for (int k = 0; k < 4; ++k) {
            const double v = c == 0 ? p[k].x : c == 1 ? p[k].y : p[k].z;
            double       w = 0, d = 0;
            for (int r = 0; r < 4; ++r)
                w += powers[r] * M[r][k] / 2, d += slopes[r] * M[r][k] / 2;
            point[c] += w * v;
            direction[c] += d * v;
        }
    }
}

TEST(UiCardPath, PointAndDirectionFollowTheMatrixFormOfCatmullRom) {
    std::mt19937                          rng(76);
    std::uniform_real_distribution<float> coord(-3.0f, 3.0f), unit(0.0f, 1.0f);
    for (int trial = 0; trial < 1000; ++trial) {
        const u32 count = 1 + trial % 6;
        Vec3      points[6];
        for (u32 i = 0; i < count; ++i)
            points[i] = {coord(rng), coord(rng), coord(rng)};
        const float s = trial % 50 == 0 ? 1.0f : trial % 50 == 1 ? 0.0f : unit(rng);
        // The four control points: the segment's ends and their neighbours, the ends repeated.
        const double x  = (double)s * (count - 1);
        const u32    i0 = (u32)std::floor(x), i1 = (u32)std::ceil(x);
        const Vec3   p[4] = {points[i0 ? i0 - 1 : 0], points[i0], points[i1], points[std::min(i1 + 1, count - 1)]};
        double       wantPoint[3], wantDirection[3];
        CatmullRomReference(p, x - i0, wantPoint, wantDirection);
        Vec3 point, direction;
        UiCardPathEval(points, count, s, &point, &direction);
        const float got[2][3] = {{point.x, point.y, point.z}, {direction.x, direction.y, direction.z}};
        for (int c = 0; c < 3; ++c) {
            ASSERT_NEAR(got[0][c], wantPoint[c], 2e-5 * (1 + std::fabs(wantPoint[c]))) << trial;
            ASSERT_NEAR(got[1][c], wantDirection[c], 2e-5 * (1 + std::fabs(wantDirection[c]))) << trial;
        }
    }
    // The ends of the path are its first and last points.
    const Vec3 three[3] = {{-1, 0, 2}, {0, 1, 0}, {4, 0, -2}};
    Vec3       point, direction;
    UiCardPathEval(three, 3, 0.0f, &point, &direction);
    EXPECT_FLOAT_EQ(point.x, -1.0f);
    UiCardPathEval(three, 3, 1.0f, &point, &direction);
    EXPECT_FLOAT_EQ(point.x, 4.0f);
    EXPECT_FLOAT_EQ(point.z, -2.0f);
}

TEST(UiCardPath, ThePathSpansTheViewOnAHalfEllipse) {
    const double pi = 3.14159265358979;
    const struct {
        float       aspect;
        u32         visible;
        float       viewWidth, fov;
    } rows[] = {
        {1.0f, 4, 2.0f, 1.308997f},             // tall enough: the default view
        {2.7f, 4, 2.0f, 1.308997f},             // 2 / 2.7 = 0.74 still above 1.2 * 0.6
        {4.0f, 4, 2.88f, (float)(2 * std::atan(2.88 * 0.3836635))},  // wide: the view widens
        {1.0f, 6, 2.0f, 1.308997f},
        {1.0f, 2, 2.0f, 1.308997f},             // one point: the arc's middle
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.aspect << " " << row.visible);
        const UiCardParams params = {0.6f, 0.6f, -0.2f, 0.0f, 1.0f, row.visible};
        TArray<Vec3>       path;
        float              viewWidth = 0, fov = 0;
        UiCardBuildPath(params, row.aspect, &path, &viewWidth, &fov);
        EXPECT_FLOAT_EQ(viewWidth, row.viewWidth);
        EXPECT_NEAR(fov, row.fov, 1e-6);
        ASSERT_EQ(path.Count(), row.visible - 1);
        const double f = 0.3 + row.viewWidth / 2.0, g = 0.2 * f;
        for (u32 i = 0; i < path.Count(); ++i) {
            const double angle = path.Count() == 1 ? pi / 2 : pi * i / (path.Count() - 1);
            EXPECT_NEAR(path[i].x, -f * std::cos(angle), 1e-6) << i;
            EXPECT_EQ(path[i].y, 0.0f);
            EXPECT_NEAR(path[i].z, g * std::sin(angle) - 0.2, 1e-6) << i;
        }
    }
}

TEST(UiCardPath, PositionsAndTheScrollLimit) {
    // Four visible cards: path positions a third apart, the row centred.
    EXPECT_FLOAT_EQ(UiCardPathPosition(0, 2, 4, 0.0f), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(UiCardPathPosition(1, 2, 4, 0.0f), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(UiCardPathPosition(0, 1, 4, 0.25f), 0.75f);
    const struct {
        u32   count, visible;
        float scroll, limited;
    } rows[] = {
        {2, 4, 0.5f, 0.0f},     // no more cards than fit: always 0
        {1, 4, -0.3f, 0.0f},
        {4, 6, 0.1f, 0.0f},
        {3, 4, 0.5f, 1.0f / 3.0f},   // e = (1 - 0) / 3
        {3, 4, -0.2f, -0.2f},
        {5, 4, -1.0f, -2.0f / 3.0f}, // e = (2 - 0) / 3
        {5, 6, 0.3f, 0.2f},          // e = (2 - 1) / 5
        {1, 2, 1.5f, 1.0f},          // e = (0 + 1) / 1
    };
    for (const auto& row : rows)
        EXPECT_NEAR(UiCardLimitScroll(row.count, row.visible, row.scroll), row.limited, 1e-6)
            << row.count << " of " << row.visible << " at " << row.scroll;
}

TEST(UiCardPath, ArrowKeysSkipDisabledCardsAndWrap) {
    const u8 some[4] = {1, 0, 1, 0}, none[3] = {0, 0, 0}, one[3] = {0, 1, 0};
    const struct {
        const u8* enabled;
        u32       count, selected;
        i32       step;
        u32       want;
    } rows[] = {
        {some, 4, 0, +1, 2},  {some, 4, 2, +1, 0},  {some, 4, 0, -1, 2},  {some, 4, 2, -1, 0},
        {some, 4, (u32)-1, +1, 0}, {some, 4, (u32)-1, -1, 2},  // no selection: from the near end
        {none, 3, 1, +1, (u32)-1}, {none, 3, (u32)-1, -1, (u32)-1},
        {one, 3, 1, +1, 1},  {one, 3, 1, -1, 1},  // the only enabled card stays selected
        {some, 0, (u32)-1, +1, (u32)-1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(UiCardStepEnabled(row.enabled, row.count, row.selected, row.step), row.want)
            << row.selected << " " << row.step;
}

TEST(UiCardPath, ScrollingBringsTheSelectedCardInside) {
    // Six cards, four visible, scroll 0: positions -1/3, 0, 1/3, 2/3, 1, 4/3; card 1 is the first
    // on the path.
    const struct {
        u32   selected;
        float scroll, target;
    } rows[] = {
        {2, 0.0f, 0.0f},              // inside: unchanged
        {3, 0.0f, 0.0f},
        {4, 0.0f, -2.0f / 3.0f},      // above 0.9: into the place of card 1 + 4 - 3 = 2 (1/3)
        {0, 0.0f, 2.0f / 3.0f},       // below 0.1: into the place of card 1 + 1 = 2
        {1, 0.0f, 1.0f / 3.0f},       // at 0 exactly: still below 0.1
        {(u32)-1, 0.25f, 0.25f},      // no selection
    };
    for (const auto& row : rows)
        EXPECT_NEAR(UiCardScrollIntoView(row.selected, 6, 4, row.scroll), row.target, 1e-6) << row.selected;
}

TEST(UiCardPath, TheGlowTextureIsTheRoundFalloffComputedByPython) {
    u32 pixels[UI_CARD_GLOW_SIZE * UI_CARD_GLOW_SIZE];
    UiCardMakeGlowTexture(pixels);
    const std::vector<std::string> lines = PythonOracleRun(R"PY(
import math
for i in range(32):
    row = []
    for j in range(32):
        x = (j / 32 - 0.5) * 2
        y = (i / 32 - 0.5) * 2
        m = max(0.0, 1 - math.sqrt(x * x + y * y))
        v = math.floor(m * m * 200)
        row.append("%08X" % (0xFF000000 | v << 16 | v << 8 | v))
    print(" ".join(row))
)PY");
    ASSERT_EQ(lines.size(), UI_CARD_GLOW_SIZE);
    u32 mismatches = 0;
    for (u32 i = 0; i < UI_CARD_GLOW_SIZE; ++i) {
        std::istringstream row(lines[i]);
        for (u32 j = 0; j < UI_CARD_GLOW_SIZE; ++j) {
            std::string hex;
            row >> hex;
            const u32 want = (u32)std::stoul(hex, nullptr, 16);
            if (pixels[i * UI_CARD_GLOW_SIZE + j] != want && ++mismatches < 5)
                ADD_FAILURE() << "pixel " << i << ", " << j << ": " << std::hex << pixels[i * UI_CARD_GLOW_SIZE + j]
                              << " against " << want;
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(pixels[16 * UI_CARD_GLOW_SIZE + 16], 0xFFC8C8C8u) << "the centre: 200";
    EXPECT_EQ(pixels[0], 0xFF000000u);
}

// A vertical caption of text language 7, one character at a time: each glyph's top meets the
// bottom of the one above, its middle on the first glyph's middle; empty glyphs take no room.
TEST(UiCardPath, StackedGlyphsRunDownwardsCentredOnTheFirst) {
    struct Row {
        const char*         name;
        std::vector<float4> rects;    // {left, bottom, right, top}
        std::vector<Vec3>   offsets;
        float4              bounds;
    };
    const float4 none{1, 1, 0, 0};  // nothing laid out
    const Row rows[] = {
        {"one glyph", {{0, 4, 20, 20}}, {{0, 0, 0}}, {0, 4, 20, 20}},
        {"narrower glyphs centred, each 16 lower",
         {{0, 4, 20, 20}, {0, 4, 6, 20}, {2, 4, 12, 20}},
         {{0, 0, 0}, {7, -16, 0}, {3, -32, 0}},
         {0, -28, 20, 20}},
        {"a wider glyph widens the column", {{0, 4, 10, 20}, {0, 0, 30, 20}}, {{0, 0, 0}, {-10, -16, 0}}, {-10, -16, 20, 20}},
        {"an empty glyph takes no room", {{0, 4, 10, 20}, none, {0, 4, 10, 20}}, {{0, 0, 0}, {0, 0, 0}, {0, -16, 0}}, {0, -12, 10, 20}},
        {"the first glyph that takes room leads", {none, {4, 4, 8, 20}, {0, 4, 12, 20}}, {{0, 0, 0}, {0, 0, 0}, {0, -16, 0}}, {0, -12, 12, 20}},
        {"nothing", {none}, {{0, 0, 0}}, {0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        std::vector<Vec3> offsets(row.rects.size(), Vec3{9, 9, 9});
        float4            bounds{9, 9, 9, 9};
        UiCardStackGlyphs(row.rects.data(), (u32)row.rects.size(), offsets.data(), &bounds);
        for (size_t k = 0; k < offsets.size(); ++k) {
            EXPECT_FLOAT_EQ(offsets[k].x, row.offsets[k].x) << row.name << " " << k;
            EXPECT_FLOAT_EQ(offsets[k].y, row.offsets[k].y) << row.name << " " << k;
            EXPECT_FLOAT_EQ(offsets[k].z, 0) << row.name << " " << k;
        }
        EXPECT_FLOAT_EQ(bounds.x0, row.bounds.x0) << row.name;
        EXPECT_FLOAT_EQ(bounds.y0, row.bounds.y0) << row.name;
        EXPECT_FLOAT_EQ(bounds.x1, row.bounds.x1) << row.name;
        EXPECT_FLOAT_EQ(bounds.y1, row.bounds.y1) << row.name;
    }
}

// The frame mesh made by code: within the frame's extent, each vertex in its corner's group, unit
// normals towards the camera; moved to a card's corners as the carousel moves its groups, every
// triangle keeps an area and faces the camera, as the picture quad does.
TEST(UiCardPath, TheFrameMeshKeepsItsCornersInTheirGroupsAndFacesTheCameraOnACard) {
    TArray<UiCardFrameVertex> vertices{256};
    TArray<u16>               indices{512};
    UiCardBuildFrameMesh(&vertices, &indices);
    ASSERT_GT(vertices.Count(), 0u);
    ASSERT_EQ(indices.Count() % 3, 0u);
    u32 groups[4] = {};
    for (u32 i = 0; i < vertices.Count(); ++i) {
        const UiCardFrameVertex& v = vertices[i];
        EXPECT_LE(std::fabs(v.x), 0.195f + 1e-6f) << i;
        EXPECT_LE(std::fabs(v.y), 0.195f + 1e-6f) << i;
        EXPECT_GE(v.z, -0.015f - 1e-6f) << i;
        EXPECT_LE(v.z, 0.001f + 1e-6f) << i;
        ASSERT_LT(v.group, 4u) << i;
        ++groups[v.group];
        const bool left = v.group == 0 || v.group == 2, top = v.group < 2;
        EXPECT_TRUE(left ? v.x <= 0 : v.x >= 0) << i;
        EXPECT_TRUE(top ? v.y >= 0 : v.y <= 0) << i;
        EXPECT_NEAR(std::sqrt(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz), 1.0f, 1e-5f) << i;
        EXPECT_LT(v.nz, 0.0f) << i;
        EXPECT_GE(v.u, 0.0f);
        EXPECT_LE(v.u, 1.0f);
        EXPECT_GE(v.v, 0.0f);
        EXPECT_LE(v.v, 1.0f);
    }
    for (u32 g = 0; g < 4; ++g)
        EXPECT_EQ(groups[g], vertices.Count() / 4) << g;
    // The kind page's card: 0.6 wide and high; the corners inset by 0.18036 from its outline.
    const float half = 0.3f, inset = 0.18036f;
    const float corner[4][2] = {{-half + inset, half - inset}, {half - inset, half - inset},
                                {-half + inset, -half + inset}, {half - inset, -half + inset}};
    float innerReach = 1.0f;
    for (u32 i = 0; i < vertices.Count(); ++i)
        innerReach = std::min(innerReach, std::fabs(vertices[i].x + corner[vertices[i].group][0]));
    EXPECT_LT(innerReach, 0.875f * half) << "the border reaches under the picture's edge";
    for (u32 t = 0; t < indices.Count(); t += 3) {
        float p[3][2];
        for (u32 k = 0; k < 3; ++k) {
            ASSERT_LT(indices[t + k], vertices.Count());
            const UiCardFrameVertex& v = vertices[indices[t + k]];
            p[k][0] = v.x + corner[v.group][0];
            p[k][1] = v.y + corner[v.group][1];
        }
        const float cross = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
        EXPECT_LT(cross, -1e-7f) << "triangle " << t / 3;
    }
}

// The row's state over a recording parent.
namespace uicardrowtest {

std::vector<std::string> s_heard;  // "notify code a b" and "sound id"
std::vector<u32>         s_hits;   // the cards the mouse ray hits

class UiCardRowTest : public testing::Test {
protected:
    void SetUp() override {
        s_heard.clear();
        s_hits.clear();
    }
    void Make(u32 visible, std::initializer_list<int> enabled) {
        row.Init({0.6f, 0.6f, -0.2f, 0.0f, 1.0f, visible},
                 [](void*, u32 code, u32 a, u32 b) {
                     s_heard.push_back("notify " + std::to_string(code) + " " + std::to_string(a) + " " + std::to_string(b));
                     return true;
                 },
                 [](u32 id) { s_heard.push_back("sound " + std::to_string(id)); }, nullptr);
        for (int e : enabled)
            row.Add(e != 0);
    }
    void Frame(float dt = 0.1f, bool focus = false, float mouseX = 0, bool hoverSelects = false) {
        row.Prepare(dt, focus, mouseX, hoverSelects, [](void*, u32 index) {
            return std::find(s_hits.begin(), s_hits.end(), index) != s_hits.end();
        });
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(s_heard);
        return out;
    }
    UiCardRow row;
};

TEST_F(UiCardRowTest, CardsFlipUpOneAfterAnotherFromTheThirdFrameAndASingleCardAtOnce) {
    Make(4, {1});
    Frame();
    Frame();
    EXPECT_EQ(row.Appearance(0).current, 0.0f) << "the clock starts on the third frame";
    Frame();
    EXPECT_GT(row.Appearance(0).current, 0.0f);
    EXPECT_TRUE(row.Card(0).flags & UI_CARD_APPEARED);
    EXPECT_TRUE(row.Card(0).flags & UI_CARD_DRAWN);
    EXPECT_EQ(Take(), (std::vector<std::string>{"sound 175326"}));

    UiCardRow three;
    row = three;
    Make(4, {1, 1, 1});
    for (int i = 0; i < 5; ++i)  // clock 0.3: the second card's delay 0.25 has passed, the third's 0.5 not
        Frame();
    EXPECT_TRUE(row.Card(1).flags & UI_CARD_APPEARED);
    EXPECT_FALSE(row.Card(2).flags & UI_CARD_APPEARED);
    EXPECT_EQ(row.Appearance(2).current, 0.0f);
    row.Restart();
    EXPECT_FALSE(row.Card(0).flags & UI_CARD_APPEARED);
    EXPECT_EQ(row.Appearance(0).current, 0.0f);
    EXPECT_EQ(row.Appearance(0).target, 1.0f);
}

TEST_F(UiCardRowTest, ArrowKeysSkipDisabledCardsWrapAndSelect) {
    Make(4, {1, 0, 1, 0});
    const struct {
        u32 key, selected;
    } steps[] = {{30, 0}, {30, 2}, {31, 0}, {29, 2}, {28, 0}, {29, 2}};
    for (const auto& step : steps) {
        row.Key(step.key);
        EXPECT_EQ(row.GetSelected(), step.selected) << step.key;
        EXPECT_EQ(Take(), (std::vector<std::string>{"sound 175330", "notify 8 0 " + std::to_string(step.selected)}));
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ((row.Card(i).flags & UI_CARD_SELECTED) != 0, i == step.selected);
    }
    UiCardRow none;
    row = none;
    Make(4, {0, 0});
    row.Key(30);
    EXPECT_EQ(row.GetSelected(), (u32)-1);
    EXPECT_TRUE(Take().empty());
}

TEST_F(UiCardRowTest, ClicksSelectEnabledCardsAndReportDisabledOnes) {
    Make(4, {1, 0});
    row.Click(1, false);
    EXPECT_EQ(Take(), (std::vector<std::string>{"notify 9 1 0"}));
    EXPECT_EQ(row.GetSelected(), (u32)-1);
    row.Click((u32)-1, false);
    EXPECT_TRUE(Take().empty());
    row.Click(0, true);  // a double click: activated, nothing else changes
    EXPECT_EQ(Take(), (std::vector<std::string>{"sound 175330", "notify 8 1 0"}));
    EXPECT_FALSE(row.Card(0).flags & UI_CARD_SELECTED);
    row.Click(0, false);
    EXPECT_TRUE(row.Card(0).flags & UI_CARD_SELECTED);
    // Disabling the selected card hands the selection on, when another is enabled.
    row.Enable(1);
    Take();
    row.Disable(0);
    EXPECT_EQ(row.GetSelected(), 1u);
    EXPECT_EQ(Take(), (std::vector<std::string>{"sound 175330", "notify 8 0 1"}));
    row.Disable(1);
    EXPECT_EQ(row.GetSelected(), 1u) << "no enabled card left to take it";
}

TEST_F(UiCardRowTest, HoveringNotifiesAndUnderTheGamepadCursorSelects) {
    Make(4, {1, 1});
    Frame(0.1f, true);
    s_hits = {1};
    Frame(0.1f, true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"notify 7 1 1", "sound 175324"}));
    EXPECT_EQ(row.GetSelected(), (u32)-1);
    s_hits = {};
    Frame(0.1f, false);  // the third frame: the first card appears too
    EXPECT_EQ(Take(), (std::vector<std::string>{"sound 175326", "notify 7 0 1", "sound 175324"}));
    s_hits = {0};
    Frame(0.1f, true, 0, true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"notify 7 1 0", "sound 175324", "sound 175330", "notify 8 0 0"}));
    EXPECT_EQ(row.GetSelected(), 0u);
    // The selected card counts as hovered even without the mouse.
    s_hits = {};
    Frame(0.1f, false);
    EXPECT_TRUE(row.Card(0).flags & UI_CARD_HOVERED);
    EXPECT_EQ(row.Card(0).scale.target, 1.2f);
}

TEST_F(UiCardRowTest, EdgeScrollingStaysWithinTheLimitAndNeverMovesARowThatFits) {
    Make(4, {1, 1});
    for (int i = 0; i < 20; ++i)
        Frame(0.1f, true, 0.95f);
    EXPECT_EQ(row.Scroll().current, 0.0f) << "two cards fit in four places";
    UiCardRow wide;
    row = wide;
    Make(4, {1, 1, 1, 1, 1, 1});  // e = (2.5 - 0) / 3
    for (int i = 0; i < 200; ++i)
        Frame(0.1f, true, 0.95f);
    EXPECT_NEAR(row.Scroll().current, -2.5f / 3.0f, 1e-5);
    for (int i = 0; i < 400; ++i)
        Frame(0.1f, true, -1.0f);
    EXPECT_NEAR(row.Scroll().current, 2.5f / 3.0f, 1e-5);
    // Without the mouse focus nothing scrolls.
    const float before = row.Scroll().current;
    Frame(0.1f, false, -1.0f);
    EXPECT_EQ(row.Scroll().current, before);
    row.WheelH(-30.0f, true);
    EXPECT_NEAR(row.Scroll().current, before + 30.0f * 0.013333334f / 4.0f, 1e-5);
}

// The owner's answer to a notification may destroy the row with its control (the answer is then
// false) or clear its cards; the row touches nothing of itself after the one and selects no card the
// other took away.
TEST(UiCardRowAnswer, ARowItsOwnerDestroysOrClearsIsLeftAlone) {
    struct Owner {
        UiCardRow*               row;
        u32                      code;    // the notification answered
        bool                     destroy; // else the cards are cleared
        std::vector<std::string> heard;
    };
    const auto answer = [](void* param, u32 code, u32 a, u32 b) {
        Owner& owner = *(Owner*)param;
        owner.heard.push_back(std::to_string(code) + " " + std::to_string(a) + " " + std::to_string(b));
        if (code != owner.code || !owner.row)
            return true;
        if (!owner.destroy) {
            owner.row->Clear();
            return true;
        }
        delete owner.row;
        owner.row = nullptr;
        return false;
    };
    const auto hitCard1 = [](void*, u32 index) { return index == 1; };
    const struct {
        const char* name;
        u32         code;
        bool        destroy, byKey;
        std::vector<std::string> heard;
    } rows[] = {
        {"selection by a key, destroyed", UI_CARD_NOTIFY_SELECT, true, true, {"8 0 0"}},
        {"gamepad hovering, destroyed", UI_CARD_NOTIFY_HOVER, true, false, {"7 1 1"}},
        {"gamepad hovering, cleared", UI_CARD_NOTIFY_HOVER, false, false, {"7 1 1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Owner owner{new UiCardRow, row.code, row.destroy, {}};
        owner.row->Init({0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4}, answer, nullptr, &owner);
        owner.row->Add(true);
        owner.row->Add(true);
        if (row.byKey)
            owner.row->Key(30);
        else
            owner.row->Prepare(0.1f, true, 0.0f, true, hitCard1);
        EXPECT_EQ(owner.heard, row.heard);
        if (owner.row) {
            EXPECT_EQ(owner.row->GetSelected(), (u32)-1) << "the card the answer took away is not selected";
        }
        delete owner.row;
    }
}

}  // namespace uicardrowtest

}  // namespace
