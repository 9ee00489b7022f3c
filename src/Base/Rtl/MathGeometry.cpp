// Geometry over float vectors: normalising, nearest points, crossings, planes.
#include "Base/Rtl/Math.h"

#include <cfloat>
#include <cmath>

namespace {

float Dot2(const float2& a, const float2& b) { return a.x * b.x + a.y * b.y; }
// The z component of the 3-D cross product: positive when b points counter-clockwise of a, zero
// when the two are parallel or either is zero.
float Cross2(const float2& a, const float2& b) { return a.x * b.y - a.y * b.x; }
float2 Sub2(const float2& a, const float2& b) { return {a.x - b.x, a.y - b.y}; }
float Dot3(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// num / den lies in [0, 1], decided without the rounding of a division.
bool RatioInUnit(double num, double den) {
    // Multiplying through by den turns the inequalities round when den is negative: num = -2, den
    // = -4 passes as 0.5. Callers must rule out den = 0 first, since 0 / 0 would pass.
    return den > 0 ? (num >= 0 && num <= den) : (num <= 0 && num >= den);
}

// A squared length outside the normal floats has under- or overflowed (or v holds NaN or
// infinity); such vectors are normalised in double, where the squares of floats fit.
bool IsNormalLengthSq(float lengthSq) { return lengthSq >= FLT_MIN && lengthSq <= FLT_MAX; }

void NormalizeWide(float* v, u32 count) {  // zero stays zero
    double lengthSq = 0;
    for (u32 i = 0; i < count; ++i)
        lengthSq += (double)v[i] * v[i];
    // Even the smallest denormal float has a non-zero square in double, so this is true only when
    // every component is zero. NaN falls through and spreads to the result.
    if (lengthSq == 0)
        return;
    const double length = std::sqrt(lengthSq);
    for (u32 i = 0; i < count; ++i)
        v[i] = (float)(v[i] / length);
}

}  // namespace

// The whole result is built before it is assigned, so dst may be src, as MathNormalizeInPlace
// needs.
Vec3* MathNormalize(Vec3* dst, const Vec3* src) {
    const float lengthSq = Dot3(*src, *src);
    if (IsNormalLengthSq(lengthSq)) {
        const float length = std::sqrt(lengthSq);
        *dst = {src->x / length, src->y / length, src->z / length};
        return dst;
    }
    float v[3] = {src->x, src->y, src->z};
    NormalizeWide(v, 3);
    *dst = {v[0], v[1], v[2]};
    return dst;
}

float2* MathNormalize2d(float2* dst, const float2* src) {
    const float lengthSq = Dot2(*src, *src);
    if (IsNormalLengthSq(lengthSq)) {
        const float length = std::sqrt(lengthSq);
        *dst = {src->x / length, src->y / length};
        return dst;
    }
    float v[2] = {src->x, src->y};
    NormalizeWide(v, 2);
    *dst = {v[0], v[1]};
    return dst;
}

void MathNormalizeInPlace(Vec3* v) {
    if (v->x != 0 || v->y != 0 || v->z != 0)
        MathNormalize(v, v);
}

void MathNormalize2dInPlace(float2* v) {
    if (v->x != 0 || v->y != 0)
        MathNormalize2d(v, v);
}

Vec3* MathNormalizeFast(Vec3* dst, const Vec3* src) {
    // Not const, because MathRecipSqrt overwrites its argument. The range test below also meets
    // that function's demand for a positive normal number.
    float lengthSq = Dot3(*src, *src);
    if (IsNormalLengthSq(lengthSq)) {
        const float r = MathRecipSqrt(&lengthSq);
        *dst = {src->x * r, src->y * r, src->z * r};
        return dst;
    }
    return MathNormalize(dst, src);
}

float2* MathNormalizeFast2d(float2* dst, const float2* src) {
    float lengthSq = Dot2(*src, *src);
    if (IsNormalLengthSq(lengthSq)) {
        const float r = MathRecipSqrt(&lengthSq);
        *dst = {src->x * r, src->y * r};
        return dst;
    }
    return MathNormalize2d(dst, src);
}

void MathClosestPointOnSegment(Vec3* out, const Vec3* p, const Vec3* a, const Vec3* b) {
    Vec3 ab, ap;
    MathSub(&ab, b, a);
    MathSub(&ap, p, a);
    const float dot = Dot3(ap, ab);
    // dot is t·|ab|², so both ends are decided before any division. A zero-length segment has dot
    // = 0 and leaves here.
    if (dot <= 0) {
        *out = *a;
        return;
    }
    const float lengthSq = Dot3(ab, ab);
    if (dot >= lengthSq) {
        *out = *b;
        return;
    }
    // Here 0 < dot < lengthSq, so the divisor is not zero. With a = (0,0,0), b = (4,0,0), p =
    // (1,3,0): dot = 4, lengthSq = 16, t = 0.25, giving (1,0,0).
    const float t = dot / lengthSq;
    *out = {a->x + t * ab.x, a->y + t * ab.y, a->z + t * ab.z};
}

float MathSegmentDistSqT2d(const float2* p, const float2* a, const float2* b, float* t) {
    const float2 ab = Sub2(*b, *a);
    const float2 ap = Sub2(*p, *a);
    const float lengthSq = Dot2(ab, ab);
    float f = 0;  // a zero-length segment is its point a
    if (lengthSq > 0) {
        f = Dot2(ap, ab) / lengthSq;
        f = f < 0 ? 0 : (f > 1 ? 1 : f);
    }
    *t = f;
    // The vector from the nearest point to p, taken relative to a. For ap = (1,3), ab = (4,0): f =
    // 0.25, d = (0,3), result 9.
    const float2 d = {ap.x - f * ab.x, ap.y - f * ab.y};
    return Dot2(d, d);
}

float MathSegmentDistSq2d(const float2* p, const float2* a, const float2* b) {
    float t;
    return MathSegmentDistSqT2d(p, a, b, &t);
}

bool MathIntersectLines2d(const float2* pA, const float2* dA, const float2* pB, const float2* dB,
                          float* tA, float* tB) {
    const float cross = Cross2(*dA, *dB);
    if (cross == 0)
        return false;
    // Crossing pA + tA·dA = pB + tB·dB with dB removes tB, and with dA removes tA. For pA = (0,0),
    // dA = (2,0), pB = (1,-1), dB = (0,4): cross = 8, tA = 4/8, tB = 2/8, meeting at (1,0).
    const float2 w = Sub2(*pB, *pA);
    *tA = Cross2(w, *dB) / cross;
    *tB = Cross2(w, *dA) / cross;
    return true;
}

bool MathSegmentsCross2d(const float2* pA, const float2* dA, const float2* pB, const float2* dB) {
    // In double the products of floats are exact, so segments that share an end point are
    // found to cross even where float rounding would move the crossing past the end.
    const double ax = dA->x, ay = dA->y, bx = dB->x, by = dB->y;
    const double cross = ax * by - ay * bx;
    // Collinear segments also end here, even when they overlap.
    if (cross == 0)
        return false;
    const double wx = (double)pB->x - pA->x, wy = (double)pB->y - pA->y;
    // The numerators of tA and tB from MathIntersectLines2d, left undivided.
    return RatioInUnit(wx * by - wy * bx, cross) && RatioInUnit(wx * ay - wy * ax, cross);
}

bool MathIntersectRayCircle2d(const Circle* circle, const float2* p, const float2* d, float* t1,
                              float* t2) {
    // Coefficients of a·t² + b·t + c = 0, from squaring |m + t·d| = r.
    const float a = Dot2(*d, *d);
    if (a == 0)
        return false;
    const float2 m = {p->x - circle->cx, p->y - circle->cy};
    const float b = 2 * Dot2(*d, m);
    const float c = Dot2(m, m) - circle->r * circle->r;
    const float disc = b * b - 4 * a * c;
    // Written as a negation so that a NaN discriminant counts as a miss. A tangent line has disc =
    // 0 and gives t1 = t2.
    if (!(disc >= 0))
        return false;
    // a is positive, so subtracting the root gives the smaller t. Unit circle at the origin, p =
    // (-2,0), d = (4,0): a = 16, b = -16, c = 3, root = 8, t1 = 0.25, t2 = 0.75.
    const float root = std::sqrt(disc);
    *t1 = (-b - root) / (2 * a);
    *t2 = (-b + root) / (2 * a);
    return true;
}

bool MathSegmentTouchesCircle2d(const Circle* circle, const float2* p, const float2* d, float* t1,
                                float* t2) {
    // t1 and t2 are written whenever the line meets the circle, even if the segment does not and
    // the result is false.
    if (!MathIntersectRayCircle2d(circle, p, d, t1, t2))
        return false;
    const auto inUnit = [](float t) { return t >= 0 && t <= 1; };
    // The last case is a segment wholly inside, with one crossing behind its start and the other
    // past its end.
    return inUnit(*t1) || inUnit(*t2) || (*t1 < 0 && *t2 > 1);
}

void MathPlaneFromPoints(Plane* out, const Vec3* p0, const Vec3* p1, const Vec3* p2) {
    Vec3 u, v, n;
    // Both edges start at p1. The normal points to the side from which p0, p1, p2 run
    // counter-clockwise, so swapping two points flips it.
    MathSub(&u, p2, p1);
    MathSub(&v, p0, p1);
    // MathCross returns its dst, so n is normalised in place. With a unit normal, n·p + d is the
    // signed distance of p from the plane.
    MathNormalize(&n, MathCross(&n, &u, &v));
    *out = {n.x, n.y, n.z, -Dot3(n, *p0)};
}
