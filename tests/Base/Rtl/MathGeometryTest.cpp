/*
 * Checks the float geometry routines against hand-worked rows and against the same formulas
 * written in double. A random test draws points from a GeoRandom, widens them with ToD, works out
 * the expected value with Dot and Cross or in plain double, and compares within a tolerance. Cases
 * close to a decision, such as almost parallel lines or a grazing ray, are skipped there because
 * float and double may decide differently; the rows cover those boundaries with small round
 * numbers. Each random test has its own fixed seed.
 */
#include "Base/Rtl/Math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// Double-precision twins of the routines, written the straightforward way.
struct D2 {
    double x, y;
};
struct D3 {
    double x, y, z;
};

// Widening float to double is exact, so the double formulas start from the very same input as the
// float routine.
D2 ToD(const float2& v) { return {v.x, v.y}; }
D3 ToD(const Vec3& v) { return {v.x, v.y, v.z}; }
double Dot(D2 a, D2 b) { return a.x * b.x + a.y * b.y; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Zero when a and b are parallel: (2, 1) and (-4, -2) give 2 * -2 - 1 * -4 = 0. The line tests
// divide by this value, so they must rule out zero first.
double Cross(D2 a, D2 b) { return a.x * b.y - a.y * b.x; }

class GeoRandom {
public:
    // With the same standard library the same seed gives the same points, so a failure can be
    // repeated.
    explicit GeoRandom(u32 seed) : m_rng(seed) {}
    float Coord() { return std::uniform_real_distribution<float>(-100.0f, 100.0f)(m_rng); }
    // Items in braces are evaluated from left to right, so x is drawn before y; two Coord() calls
    // as function arguments would leave the order open.
    float2 Point2() { return {Coord(), Coord()}; }
    Vec3 Point3() { return {Coord(), Coord(), Coord()}; }

private:
    std::mt19937 m_rng;
};

// Floats between 128 and 256 lie about 1.5e-5 apart, so this allows some 13 steps of rounding.
constexpr double TOL = 2e-4;  // for values of order 100 computed in float

// ---- Vectors and rectangles ------------------------------------------------------------

TEST(MathVec, SubCrossAndLerpMatchDouble) {
    GeoRandom rnd(10);
    for (int n = 0; n < 10000; ++n) {
        Vec3 a = rnd.Point3(), b = rnd.Point3(), out;
        D3 da = ToD(a), db = ToD(b);
        // The routines return their output pointer, which lets a call be nested as in the
        // rectangle test.
        EXPECT_EQ(MathSub(&out, &a, &b), &out);
        EXPECT_NEAR(out.x, da.x - db.x, TOL);
        EXPECT_NEAR(out.z, da.z - db.z, TOL);
        EXPECT_EQ(MathCross(&out, &a, &b), &out);
        // The products reach 10000, where floats lie about 0.001 apart, so the cross product needs
        // a wider tolerance than TOL.
        EXPECT_NEAR(out.x, da.y * db.z - da.z * db.y, 1e-2);
        EXPECT_NEAR(out.y, da.z * db.x - da.x * db.z, 1e-2);
        EXPECT_NEAR(out.z, da.x * db.y - da.y * db.x, 1e-2);
        float2 p = rnd.Point2(), q = rnd.Point2(), r;
        EXPECT_EQ(Vec2Lerp(&r, &p, &q, 0.25f), &r);
        // The cast makes the subtraction run in double; q.x - p.x on its own would be rounded to
        // float first.
        EXPECT_NEAR(r.x, p.x + (q.x - (double)p.x) * 0.25, TOL);
        EXPECT_NEAR(r.y, p.y + (q.y - (double)p.y) * 0.25, TOL);
    }
}

TEST(MathVec, CrossMayWriteOverAnInput) {
    Vec3 a = {1, 2, 3}, b = {4, 5, 6};
    // All inputs must be read before the output is written. If x were stored first, y would be
    // computed from the new a.x of -3 as 3 * 4 - (-3) * 6 = 30 instead of 6.
    MathCross(&a, &a, &b);
    EXPECT_EQ(a.x, -3.0f);
    EXPECT_EQ(a.y, 6.0f);
    EXPECT_EQ(a.z, -3.0f);
}

TEST(MathVec, MinMaxF) {
    float a = 1.5f, b = -2.0f;
    EXPECT_EQ(MathMinF(&a, &b), -2.0f);
    EXPECT_EQ(MathMaxF(&a, &b), 1.5f);
    EXPECT_EQ(MathMinF(&b, &a), -2.0f);
    EXPECT_EQ(MathMaxF(&b, &a), 1.5f);
}

TEST(MathRect, IntersectAndValidity) {
    const float4 a = {0, 0, 10, 5}, b = {4, -2, 12, 3}, far = {20, 20, 30, 30};
    float4 out;
    // The overlap takes the larger of the low edges and the smaller of the high ones: max(0, 4),
    // max(0, -2), min(10, 12), min(5, 3).
    EXPECT_EQ(MathRectIntersect(&out, &a, &b), &out);
    EXPECT_EQ(out.x0, 4.0f);
    EXPECT_EQ(out.y0, 0.0f);
    EXPECT_EQ(out.x1, 10.0f);
    EXPECT_EQ(out.y1, 3.0f);
    EXPECT_TRUE(MathRectIsValid(&out));
    // These two do not meet: x would run from 20 to 10, and such reversed edges are what makes the
    // result invalid.
    EXPECT_FALSE(MathRectIsValid(*MathRectIntersect(&out, &a, &far)));
    EXPECT_TRUE(MathRectIsValid(float4{1, 1, 1, 1}));  // an empty rectangle is still valid
    EXPECT_FALSE(MathRectIsValid(float4{0, 1, 1, 0}));
}

// ---- Normalising -----------------------------------------------------------------------

TEST(MathNormalize, UnitLengthAgreesWithDouble) {
    GeoRandom rnd(11);
    for (int n = 0; n < 10000; ++n) {
        Vec3 v = rnd.Point3(), out;
        D3 d = ToD(v);
        double len = std::sqrt(Dot(d, d));
        EXPECT_EQ(MathNormalize(&out, &v), &out);
        EXPECT_NEAR(out.x, d.x / len, 1e-6);
        EXPECT_NEAR(out.y, d.y / len, 1e-6);
        EXPECT_NEAR(out.z, d.z / len, 1e-6);
        float2 v2 = {v.x, v.y}, out2;
        double len2 = std::sqrt(d.x * d.x + d.y * d.y);
        MathNormalize2d(&out2, &v2);
        EXPECT_NEAR(out2.x, d.x / len2, 1e-6);
        EXPECT_NEAR(out2.y, d.y / len2, 1e-6);
    }
}

TEST(MathNormalize, ZeroVectors) {
    Vec3 out = {5, 5, 5}, zero = {0, 0, 0};
    // Dividing by a length of zero would give NaN, so a zero vector has to come back as zero.
    MathNormalize(&out, &zero);
    EXPECT_TRUE(out.x == 0 && out.y == 0 && out.z == 0);
    float2 out2 = {5, 5}, zero2 = {0, 0};
    MathNormalize2d(&out2, &zero2);
    EXPECT_TRUE(out2.x == 0 && out2.y == 0);
    Vec3 negZero = {-0.0f, 0, -0.0f};
    MathNormalizeInPlace(&negZero);  // left exactly as it was
    // -0.0 equals 0 in a comparison, so signbit is needed to see that the signs were left alone.
    EXPECT_TRUE(std::signbit(negZero.x) && !std::signbit(negZero.y) && std::signbit(negZero.z));
    float2 zero2b = {-0.0f, 0};
    MathNormalize2dInPlace(&zero2b);
    EXPECT_TRUE(std::signbit(zero2b.x));
    Vec3 fast = {1, 1, 1};
    MathNormalizeFast(&fast, &zero);
    EXPECT_TRUE(fast.x == 0 && fast.y == 0 && fast.z == 0);
    float2 fast2 = {1, 1};
    MathNormalizeFast2d(&fast2, &zero2);
    EXPECT_TRUE(fast2.x == 0 && fast2.y == 0);
}

TEST(MathNormalize, TinyAndHugeVectorsStillNormalise) {
    // The squared lengths under- and overflow a float.
    for (float scale : {1e-30f, 1e-40f, 1e30f, 3e38f}) {
        SCOPED_TRACE(scale);
        // 0.6 and 0.8 form a unit vector before scaling, so the expected result is the same at
        // each scale. Squaring 1e-30 gives 1e-60, which a float rounds to 0, and 3e38 squared
        // overflows to infinity, so dividing by the plain square root would fail at both ends.
        Vec3 v = {0.6f * scale, 0, -0.8f * scale}, out;
        MathNormalize(&out, &v);
        EXPECT_NEAR(out.x, 0.6, 1e-2);
        EXPECT_NEAR(out.z, -0.8, 1e-2);
        MathNormalizeFast(&out, &v);
        EXPECT_NEAR(out.x, 0.6, 1e-2);
        EXPECT_NEAR(out.z, -0.8, 1e-2);
        float2 v2 = {scale, 0}, out2;
        MathNormalize2d(&out2, &v2);
        EXPECT_NEAR(out2.x, 1.0, 1e-2);
        MathNormalizeFast2d(&out2, &v2);
        EXPECT_NEAR(out2.x, 1.0, 1e-2);
    }
}

TEST(MathNormalize, InPlaceEqualsCopying) {
    GeoRandom rnd(12);
    for (int n = 0; n < 1000; ++n) {
        Vec3 v = rnd.Point3(), copy;
        MathNormalize(&copy, &v);
        MathNormalizeInPlace(&v);
        // The comparison is exact on purpose: the in-place version has to give the same floats,
        // not just close ones.
        EXPECT_TRUE(v.x == copy.x && v.y == copy.y && v.z == copy.z);
    }
}

TEST(MathNormalize, FastVersionsScaleByTheTableRecipSqrt) {
    GeoRandom rnd(13);
    for (int n = 0; n < 10000; ++n) {
        Vec3 v = rnd.Point3(), out;
        D3 d = ToD(v);
        double len = std::sqrt(Dot(d, d));
        EXPECT_EQ(MathNormalizeFast(&out, &v), &out);
        D3 o = ToD(out);
        // The fast version may be off by up to 0.39 per cent in length. No component of a unit
        // vector is larger than 1, so the same bound holds for a single component.
        EXPECT_NEAR(std::sqrt(Dot(o, o)), 1.0, 0.0039);
        EXPECT_NEAR(out.x, d.x / len, 0.0039);
        float2 v2 = {v.x, v.y}, out2;
        EXPECT_EQ(MathNormalizeFast2d(&out2, &v2), &out2);
        EXPECT_NEAR(std::hypot(out2.x, out2.y), 1.0, 0.0039);
    }
}

// ---- Segments --------------------------------------------------------------------------

TEST(MathSegment, ClosestPointRows) {
    const Vec3 a = {0, 0, 0}, b = {10, 0, 0};
    struct Row {
        Vec3 p, expect;
    };
    // The place along the segment is t = (p − a)·(b − a) / |b − a|², held between 0 and 1. For (4,
    // -3, 9) it is 40 / 100, which gives x = 4; for (25, 1, 0) it is 2.5, held at 1, which gives
    // b.
    const Row rows[] = {
        {{-5, 3, 0}, {0, 0, 0}},   // behind a
        {{0, 7, 1}, {0, 0, 0}},    // dot product exactly 0
        {{10, 2, 2}, {10, 0, 0}},  // dot product exactly |b − a|²
        {{25, 1, 0}, {10, 0, 0}},  // beyond b
        {{4, -3, 9}, {4, 0, 0}},
    };
    for (const Row& row : rows) {
        Vec3 out;
        MathClosestPointOnSegment(&out, &row.p, &a, &b);
        EXPECT_TRUE(out.x == row.expect.x && out.y == row.expect.y && out.z == row.expect.z) << row.p.x;
    }
    Vec3 out, p = {1, 2, 3};
    // Here b − a is zero and t would be 0 / 0, so the answer has to be the point itself.
    MathClosestPointOnSegment(&out, &p, &a, &a);  // zero length
    EXPECT_TRUE(out.x == 0 && out.y == 0 && out.z == 0);
}

TEST(MathSegment, ClosestPointAgreesWithDouble) {
    GeoRandom rnd(14);
    for (int n = 0; n < 10000; ++n) {
        Vec3 p = rnd.Point3(), a = rnd.Point3(), b = rnd.Point3(), out;
        D3 dp = ToD(p), da = ToD(a), db = ToD(b);
        D3 ab = {db.x - da.x, db.y - da.y, db.z - da.z}, ap = {dp.x - da.x, dp.y - da.y, dp.z - da.z};
        double t = std::clamp(Dot(ap, ab) / Dot(ab, ab), 0.0, 1.0);
        MathClosestPointOnSegment(&out, &p, &a, &b);
        EXPECT_NEAR(out.x, da.x + t * ab.x, TOL);
        EXPECT_NEAR(out.y, da.y + t * ab.y, TOL);
        EXPECT_NEAR(out.z, da.z + t * ab.z, TOL);
    }
}

TEST(MathSegment, DistSqAgreesWithDouble) {
    GeoRandom rnd(15);
    for (int n = 0; n < 10000; ++n) {
        float2 p = rnd.Point2(), a = rnd.Point2(), b = rnd.Point2();
        D2 dp = ToD(p), da = ToD(a), db = ToD(b);
        D2 ab = {db.x - da.x, db.y - da.y}, ap = {dp.x - da.x, dp.y - da.y};
        double t = std::clamp(Dot(ap, ab) / Dot(ab, ab), 0.0, 1.0);
        D2 d = {ap.x - t * ab.x, ap.y - t * ab.y};
        // Starts outside 0 to 1, so a t that was not written would fail the check.
        float ft = -1;
        float distSq = MathSegmentDistSqT2d(&p, &a, &b, &ft);
        EXPECT_NEAR(ft, t, 1e-4);
        // Squared distances can reach 80000 here, so the allowance grows with the value, from 0.05
        // up to about 0.85.
        EXPECT_NEAR(distSq, Dot(d, d), 1e-5 * (1 + Dot(d, d)) + 0.05);
        // Both entry points must give the identical float, whether t is asked for or not.
        EXPECT_EQ(MathSegmentDistSq2d(&p, &a, &b), distSq);
    }
}

TEST(MathSegment, DistSqClampsAndHandlesAPointSegment) {
    const float2 a = {0, 0}, b = {4, 0};
    struct Row {
        float2 p;
        float distSq, t;
    };
    // (-3, 4) lies behind a, so t is held at 0 and the result is 9 + 16 = 25. (7, -4) lies 3 past
    // b and gives 25 again, at t = 1.
    const Row rows[] = {{{-3, 4}, 25, 0}, {{2, 3}, 9, 0.5f}, {{7, -4}, 25, 1}};
    for (const Row& row : rows) {
        float t;
        EXPECT_EQ(MathSegmentDistSqT2d(&row.p, &a, &b, &t), row.distSq);
        EXPECT_EQ(t, row.t);
    }
    // A zero-length segment is its point: the distance stays finite and t is 0.
    const float2 p = {3, 4};
    float t = -1;
    EXPECT_EQ(MathSegmentDistSqT2d(&p, &a, &a, &t), 25.0f);
    EXPECT_EQ(t, 0.0f);
}

// ---- Crossings -------------------------------------------------------------------------

TEST(MathCrossing, LinesParallelLeaveOutputsAlone) {
    const float2 pA = {0, 0}, dA = {2, 1}, pB = {0, 5}, dB = {-4, -2};
    // Marker values: a call that finds no crossing must leave them as they are.
    float tA = 7, tB = 8;
    EXPECT_FALSE(MathIntersectLines2d(&pA, &dA, &pB, &dB, &tA, &tB));
    EXPECT_EQ(tA, 7.0f);
    EXPECT_EQ(tB, 8.0f);
    EXPECT_FALSE(MathSegmentsCross2d(&pA, &dA, &pB, &dB));
    EXPECT_FALSE(MathSegmentsCross2d(&pA, &dA, &pA, &dA));  // collinear overlap counts as parallel
}

TEST(MathCrossing, LinesMeetAtTheirParameters) {
    GeoRandom rnd(16);
    for (int n = 0; n < 10000; ++n) {
        float2 pA = rnd.Point2(), dA = rnd.Point2(), pB = rnd.Point2(), dB = rnd.Point2();
        D2 a = ToD(pA), da = ToD(dA), b = ToD(pB), db = ToD(dB);
        double cross = Cross(da, db);
        if (std::fabs(cross) < 100)
            continue;  // nearly parallel: float and double part ways
        D2 w = {b.x - a.x, b.y - a.y};
        float tA, tB;
        ASSERT_TRUE(MathIntersectLines2d(&pA, &dA, &pB, &dB, &tA, &tB));
        // At the crossing a + tA·da = b + tB·db. Taking the cross product of both sides with db
        // removes tB and leaves tA = w × db / (da × db); doing the same with da gives tB.
        double eA = Cross(w, db) / cross, eB = Cross(w, da) / cross;
        EXPECT_NEAR(tA, eA, 1e-3 * (1 + std::fabs(eA)));
        EXPECT_NEAR(tB, eB, 1e-3 * (1 + std::fabs(eB)));
        // Both parameters must lead to the same point, a check that does not rest on the expected
        // values alone.
        EXPECT_NEAR(a.x + tA * da.x, b.x + tB * db.x, 0.05 * (1 + std::fabs(eA) + std::fabs(eB)));
    }
}

TEST(MathCrossing, SegmentsRows) {
    struct Row {
        float2 pA, dA, pB, dB;
        bool cross;
    };
    // dA and dB are offsets from the start, not end points. Ends belong to the segment: in the
    // second row the cross product is 15, with t = 1 on A and t = 0 on B, and that counts. In the
    // sixth row B starts 0.001 above A, which puts its t at about -0.0003, so it is a miss.
    const Row rows[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, -2}, true},        // an X
        {{0, 0}, {3, 0}, {3, 0}, {0, 5}, true},         // meet exactly at both end points
        {{0, 0}, {3, 0}, {3, 5}, {0, -5}, true},        // end of A on end of B, other direction
        {{1.5f, -2.25f}, {3.75f, 0.5f}, {5.25f, -1.75f}, {-1.0f, 7.5f}, true},  // share (5.25, -1.75)
        {{0, 0}, {4, 0}, {2, 0}, {0, 3}, true},         // B starts on A's middle
        {{0, 0}, {4, 0}, {2, 0.001f}, {0, 3}, false},   // and just misses it
        {{0, 0}, {1, 1}, {3, 0}, {0, 5}, false},        // the lines cross beyond A's end
        {{0, 0}, {-1, 1}, {3, 0}, {0, -5}, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(MathSegmentsCross2d(&row.pA, &row.dA, &row.pB, &row.dB), row.cross)
            << row.pA.x << "," << row.pA.y << " " << row.pB.x << "," << row.pB.y;
        // Swapping the segments must not change the answer, also where they just touch.
        EXPECT_EQ(MathSegmentsCross2d(&row.pB, &row.dB, &row.pA, &row.dA), row.cross);
    }
}

TEST(MathCrossing, SegmentsAgreeWithDouble) {
    GeoRandom rnd(17);
    int crossings = 0;
    for (int n = 0; n < 20000; ++n) {
        float2 pA = rnd.Point2(), dA = rnd.Point2(), pB = rnd.Point2(), dB = rnd.Point2();
        D2 da = ToD(dA), db = ToD(dB), w = {(double)pB.x - pA.x, (double)pB.y - pA.y};
        double cross = Cross(da, db);
        if (std::fabs(cross) < 100)
            continue;
        double tA = Cross(w, db) / cross, tB = Cross(w, da) / cross;
        const double margin = 1e-3;  // undecidable in float near the ends
        if (std::fabs(tA) < margin || std::fabs(tA - 1) < margin || std::fabs(tB) < margin ||
            std::fabs(tB - 1) < margin)
            continue;
        bool expect = tA > 0 && tA < 1 && tB > 0 && tB < 1;
        crossings += expect;
        EXPECT_EQ(MathSegmentsCross2d(&pA, &dA, &pB, &dB), expect) << tA << " " << tB;
    }
    // Makes sure that enough real crossings were left after the skips; otherwise the test could
    // pass on misses alone.
    EXPECT_GT(crossings, 1000);
}

TEST(MathCircle, RayRows) {
    const Circle c = {0, 0, 5};
    const float2 origin = {-10, 0}, zero = {0, 0}, right = {1, 0}, up = {0, 1};
    float t1 = 1, t2 = 2;
    EXPECT_FALSE(MathIntersectRayCircle2d(&c, &origin, &zero, &t1, &t2));
    // The line enters at x = -5 and leaves at x = 5, which is 5 and 15 units from the start. With
    // a direction of length 20, as further down, the same points lie at 0.25 and 0.75.
    EXPECT_TRUE(MathIntersectRayCircle2d(&c, &origin, &right, &t1, &t2));
    EXPECT_EQ(t1, 5.0f);
    EXPECT_EQ(t2, 15.0f);
    EXPECT_FALSE(MathIntersectRayCircle2d(&c, &origin, &up, &t1, &t2));  // passes beside
    const float2 tangent = {-10, 5};
    EXPECT_TRUE(MathIntersectRayCircle2d(&c, &tangent, &right, &t1, &t2));
    EXPECT_EQ(t1, 10.0f);
    EXPECT_EQ(t2, 10.0f);
    const float2 longDir = {20, 0};  // t counts in units of the direction
    EXPECT_TRUE(MathIntersectRayCircle2d(&c, &origin, &longDir, &t1, &t2));
    EXPECT_EQ(t1, 0.25f);
    EXPECT_EQ(t2, 0.75f);
}

TEST(MathCircle, RayAgreesWithDouble) {
    GeoRandom rnd(18);
    int hits = 0;
    for (int n = 0; n < 10000; ++n) {
        float2 centre = rnd.Point2(), p = rnd.Point2(), d = rnd.Point2();
        Circle c = {centre.x, centre.y, std::fabs(rnd.Coord())};
        D2 m = {(double)p.x - c.cx, (double)p.y - c.cy}, dd = ToD(d);
        // Putting p + t·d into the circle's equation gives a·t² + b·t + k = 0, where m is the
        // start seen from the centre. The sign of disc tells whether the line meets the circle.
        double a = Dot(dd, dd), b = 2 * Dot(dd, m), k = Dot(m, m) - (double)c.r * c.r;
        double disc = b * b - 4 * a * k;
        if (std::fabs(disc) < 1e-3 * b * b + 1)
            continue;  // grazing: float and double part ways
        float t1, t2;
        bool hit = MathIntersectRayCircle2d(&c, &p, &d, &t1, &t2);
        // The answer depends on disc alone, so a circle behind the start is a hit too, with
        // negative t values.
        ASSERT_EQ(hit, disc > 0);
        if (!hit)
            continue;
        ++hits;
        EXPECT_LE(t1, t2);
        double e1 = (-b - std::sqrt(disc)) / (2 * a), e2 = (-b + std::sqrt(disc)) / (2 * a);
        EXPECT_NEAR(t1, e1, 2e-3 * (1 + std::fabs(e1)));
        EXPECT_NEAR(t2, e2, 2e-3 * (1 + std::fabs(e2)));
    }
    EXPECT_GT(hits, 1000);
}

TEST(MathCircle, SegmentTouchRows) {
    const Circle c = {0, 0, 5};
    struct Row {
        float2 p, d;
        bool touch;
    };
    // A segment touches when the stretch from t1 to t2 shares a value with 0 to 1. Starting at
    // (-1, 0) with offset (2, 0) gives -2 to 3, so a segment wholly inside counts. From (-10, 0)
    // with offset (4, 0) t1 is 1.25, past the end, so that one does not.
    const Row rows[] = {
        {{-10, 0}, {20, 0}, true},   // through the circle
        {{-10, 0}, {4, 0}, false},   // stops before it
        {{-10, 0}, {5, 0}, true},    // ends exactly on it (t1 = 1)
        {{10, 0}, {4, 0}, false},    // starts beyond it
        {{-1, 0}, {2, 0}, true},     // wholly inside
        {{0, 0}, {10, 0}, true},     // starts inside, leaves
        {{-10, 6}, {20, 0}, false},  // the line misses
        {{0, 0}, {0, 0}, false},     // no direction
    };
    for (const Row& row : rows) {
        float t1, t2;
        EXPECT_EQ(MathSegmentTouchesCircle2d(&c, &row.p, &row.d, &t1, &t2), row.touch)
            << row.p.x << "," << row.p.y << " " << row.d.x << "," << row.d.y;
    }
}

// ---- Planes ----------------------------------------------------------------------------

TEST(MathPlane, FromPointsOrientationAndOffset) {
    const Vec3 p0 = {0, 0, 5}, p1 = {1, 0, 5}, p2 = {1, 1, 5};
    Plane plane;
    // (p2 − p1) × (p0 − p1) = (0, 1, 0) × (−1, 0, 0) = (0, 0, 1)
    MathPlaneFromPoints(&plane, &p0, &p1, &p2);
    EXPECT_EQ(plane.nx, 0.0f);
    EXPECT_EQ(plane.ny, 0.0f);
    EXPECT_EQ(plane.nz, 1.0f);
    // Points on the plane satisfy n·p + d = 0, so with normal (0, 0, 1) and z = 5 the offset is
    // -5.
    EXPECT_EQ(plane.d, -5.0f);
    MathPlaneFromPoints(&plane, &p2, &p1, &p0);  // the other winding flips the plane
    EXPECT_EQ(plane.nz, -1.0f);
    EXPECT_EQ(plane.d, 5.0f);
}

TEST(MathPlane, FromRandomPointsHoldsAllThree) {
    GeoRandom rnd(19);
    for (int n = 0; n < 10000; ++n) {
        Vec3 p[3] = {rnd.Point3(), rnd.Point3(), rnd.Point3()};
        D3 q[3] = {ToD(p[0]), ToD(p[1]), ToD(p[2])};
        D3 u = {q[2].x - q[1].x, q[2].y - q[1].y, q[2].z - q[1].z};
        D3 v = {q[0].x - q[1].x, q[0].y - q[1].y, q[0].z - q[1].z};
        // Uses the same order of factors as the worked example in the test above, so the sign of
        // the normal is compared as well as its direction.
        D3 c = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        double len = std::sqrt(Dot(c, c));
        if (len < 10)
            continue;  // nearly collinear
        Plane plane;
        MathPlaneFromPoints(&plane, &p[0], &p[1], &p[2]);
        EXPECT_NEAR(plane.nx, c.x / len, 1e-3);
        EXPECT_NEAR(plane.ny, c.y / len, 1e-3);
        EXPECT_NEAR(plane.nz, c.z / len, 1e-3);
        // A point on the plane gives 0 here. Trying all three shows that normal and offset fit the
        // whole triangle and not just one corner.
        for (const D3& point : q)
            EXPECT_NEAR(plane.nx * point.x + plane.ny * point.y + plane.nz * point.z + plane.d, 0, 0.05);
    }
}

TEST(MathPlane, CollinearPointsGiveTheZeroPlane) {
    const Vec3 p0 = {0, 0, 0}, p1 = {1, 1, 1}, p2 = {3, 3, 3};
    // Filled with ones so that a field left unwritten would show. The cross product of (2, 2, 2)
    // and (-1, -1, -1) is zero and has no direction, and the result must be all zeros instead of
    // NaN.
    Plane plane = {1, 1, 1, 1};
    MathPlaneFromPoints(&plane, &p0, &p1, &p2);
    EXPECT_TRUE(plane.nx == 0 && plane.ny == 0 && plane.nz == 0 && plane.d == 0);
}

}  // namespace
