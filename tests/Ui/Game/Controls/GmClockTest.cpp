// The recharge clock: the wedge's triangles at each stage of the turn, the advance that stops
// at the duration, the shared material and the broken invariants.
#include "Support/CtlTestUtil.h"

#include "Engine/Gr/GrDynamic.h"
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Ui/Game/Controls/GmClock.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace ctltest;

// Checks the recharge clock through the triangles it would draw. A test makes a model over a
// rectangle, moves the clock by setting or advancing its elapsed time, and then has the clock's
// dynamic geometry fill a vertex list to measure. The wedge runs from the hand, at the elapsed
// angle, clockwise to the top. Models are closed before the clocks that feed them go away.
class GmClockTest : public CtlTest {
protected:
    static std::vector<GmClockVertex> Wedge(const GmClock& clock) {
        // The vertex count comes first because it sizes the buffer that Fill writes into. The
        // format flag passed along must describe the layout of GmClockVertex.
        CIGrDynamic*               dyn   = IGrDynamicFromHandle(clock.m_geometry);
        const u32                  count = dyn->GetVertexCount();
        std::vector<GmClockVertex> out(count);
        u32                        result = 1;
        dyn->Fill(count, out.data(), GM_CLOCK_FVF, 0, nullptr, nullptr, nullptr, &result, 0);
        return out;
    }
    // The angle a point makes at the centre, clockwise from straight up, in [0, 2 pi).
    static double Angle(const float4& r, const GmClockVertex& v) {
        // With x as the first argument and y as the second, angle 0 points up and grows clockwise.
        // The middle of the right edge gives atan2(32, 0), a quarter turn. This relies on y
        // growing upwards.
        const double a = std::atan2(v.x - (r.x0 + r.x1) / 2.0, v.y - (r.y0 + r.y1) / 2.0);
        return a < 0 ? a + 2 * std::numbers::pi : a;
    }
};

TEST_F(GmClockTest, TheWedgeCoversWhatRemainsOfTheTurnFromTheTopClockwise) {
    const float4 rect{10, 20, 74, 84};  // 64 x 64
    // In a square the corners lie at 1/8, 3/8, 5/8 and 7/8 of the turn. The wedge needs one
    // triangle plus one for each corner still ahead of the hand: 5 at the start, 4 at 0.13 just
    // past the first corner, and 1 from 0.88 on.
    const struct {
        float fraction;  // elapsed / duration
        u32   triangles;
    } rows[] = {{0, 5}, {0.1f, 5}, {0.13f, 4}, {0.25f, 4}, {0.38f, 3}, {0.5f, 3},
                {0.63f, 2}, {0.75f, 2}, {0.88f, 1}, {0.99f, 1}};
    GmClock  clock(8);
    HGrModel model = GmClockCreateModel(&clock, &rect);
    ASSERT_NE(nullptr, model);
    for (const auto& row : rows) {
        GmClockSet(&clock, row.fraction * 8, 8);
        const std::vector<GmClockVertex> v = Wedge(clock);
        ASSERT_EQ(3 * row.triangles, v.size()) << row.fraction;
        double swept = 0;
        for (u32 t = 0; t < row.triangles; ++t) {
            // The vertices come in threes: the centre, then two outer points in clockwise order.
            // For this rectangle the centre is (10 + 74) / 2 = 42 and (20 + 84) / 2 = 52.
            const GmClockVertex &c = v[3 * t], &p = v[3 * t + 1], &q = v[3 * t + 2];
            EXPECT_FLOAT_EQ(42, c.x);
            EXPECT_FLOAT_EQ(52, c.y);
            for (const GmClockVertex* e : {&p, &q}) {
                const bool onEdge = e->x == rect.x0 || e->x == rect.x1 || e->y == rect.y0 || e->y == rect.y1;
                EXPECT_TRUE(onEdge) << row.fraction << ": " << e->x << "," << e->y;
                EXPECT_EQ(0u, (u32)e->z);
                EXPECT_EQ(0xFFFFFFFFu, e->color);
                EXPECT_EQ(0.5f, e->u);
            }
            double span = Angle(rect, q) - Angle(rect, p);
            if (span < -1e-6)
                span += 2 * std::numbers::pi;  // the last triangle ends at the top, angle 0
            EXPECT_GT(span, -1e-6) << "clockwise";
            swept += span;
        }
        // The spans add up to the part of the turn that is left, so a gap or an overlap between
        // triangles would show here. At 0.25 the sum is 1.5 pi.
        EXPECT_NEAR(2 * std::numbers::pi * (1 - row.fraction), swept, 1e-4) << row.fraction;
        EXPECT_NEAR(row.fraction * 2 * std::numbers::pi, Angle(rect, v[1]), 1e-4) << "the hand at the elapsed angle";
        const GmClockVertex& last = v.back();
        EXPECT_FLOAT_EQ(42, last.x) << "the wedge ends at the middle of the top";
        EXPECT_FLOAT_EQ(84, last.y);
    }
    const CIGrModel* m = IGrModelFromHandle(model);
    EXPECT_EQ(GM_CLOCK_CATEGORY, m->m_category);
    HandleClose(model);
}

TEST_F(GmClockTest, AdvanceStopsAtTheDurationAndKeepsTheLastWedgeDrawn) {
    const float4 rect{0, 0, 40, 40};
    GmClock      clock(10);
    HGrModel     model = GmClockCreateModel(&clock, &rect);
    EXPECT_EQ(1, GmClockAdvance(&clock, 4));
    // Now 9 of 10 s have passed. The hand at 0.9 is beyond the last corner at 0.875, so a single
    // triangle remains.
    EXPECT_EQ(1, GmClockAdvance(&clock, 5));
    const std::vector<GmClockVertex> before = Wedge(clock);
    ASSERT_EQ(3u, before.size()) << "a tenth of the turn left";
    // 9 + 2 would be 11, so the elapsed time is held at 10. The geometry is not rebuilt for this
    // last step and still shows the wedge of second 9.
    EXPECT_EQ(0, GmClockAdvance(&clock, 2)) << "the update that reaches the duration ends the clock";
    EXPECT_FLOAT_EQ(10, clock.m_elapsedSeconds);
    const std::vector<GmClockVertex> after = Wedge(clock);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].x, after[i].x);
        EXPECT_EQ(before[i].y, after[i].y);
    }
    EXPECT_EQ(0, GmClockAdvance(&clock, 1));
    HandleClose(model);
}

TEST_F(GmClockTest, ClocksShareOneMaterialWhileAnyLives) {
    const float4 rect{0, 0, 32, 32};
    auto*        a = new GmClock(5);
    auto*        b = new GmClock(7);
    HGrModel     ma = GmClockCreateModel(a, &rect);
    HGrModel     mb = GmClockCreateModel(b, &rect);
    EXPECT_EQ(MaterialOf(ma), MaterialOf(mb));
    // The first clock and its model go while the second still lives. A third clock made afterwards
    // must get the same material handle as the second.
    HandleClose(ma);
    delete a;
    GmClock  c(3);
    HGrModel mc = GmClockCreateModel(&c, &rect);
    EXPECT_EQ(MaterialOf(mb), MaterialOf(mc)) << "the material lives while a clock does";
    HandleClose(mb);
    HandleClose(mc);
    delete b;
}

TEST_F(GmClockTest, BrokenInvariants) {
    GmClock      clock(5);
    const float4 upsideDown{0, 40, 40, 0};
    // Death tests run their statement in a child process, so the clock here keeps its state for
    // the second check. The first breaks the limit with 6 s of 5, and the other passes a rectangle
    // whose y0 lies above its y1.
    EXPECT_DEATH(GmClockSet(&clock, 6, 5), "elapsedSeconds <= seconds");
    EXPECT_DEATH(GmClockCreateModel(&clock, &upsideDown), "MathRectIsValid\\(rect\\)");
}

}  // namespace
