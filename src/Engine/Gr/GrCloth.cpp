// Cloth over the dynamic-geometry base.
#include "Engine/Gr/GrCloth.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrDynamic.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMathPriv.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/Model/GrModel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Simulates cloth as points joined by distance constraints and hands the result out as dynamic
// geometry. Update turns elapsed time into fixed steps: it integrates the current level's points
// in world space, relaxes constraints and colliders, pins the locked vertices and recomputes
// normals. Fill runs between steps, blends the last two states and carries them from the simulated
// root matrix to the matrices of the frame being drawn. Both depend on cur and prev, the two root
// matrices and m_timeLeft, which have to change together. Constraints and levels are set up
// through the free functions at the end.
constexpr float STEP_SQUARED   = 0.0011111113f;  // GR_CLOTH_STEP squared
// Back vertices are indexed at i + vertexCount, so 32768 vertices reach index 65535, the last one
// a u16 can hold.
constexpr u32   DOUBLE_LIMIT   = 32768;          // vertices a double-sided cloth can index twice
u32             s_clothEnabled = 1;

// Two vertices and the distance ConstraintPass pulls them to. The first step multiplies restLength
// by the root's scale, so from then on it is a world-space length.
struct Constraint {
    u32   index[2];
    float restLength;
};

// A plane makes no use of radius and a sphere makes no use of direction; ColliderPass scales the
// radius by the carrying transform.
struct Collider {
    u32   type;
    u32   transform;
    Vec3  position;
    Vec3  direction;
    float radius;
};

// A level-0 vertex that level 1 lacks, made as w0 * cur[i0] + w1 * cur[i1] + w2 * cur[i2] from
// level-1 vertices.
struct Rebuild {
    float w0, w1, w2;
    u16   i0, i1, i2;
};

// The state of one level of detail. The velocity is not stored: it is the difference between cur
// and prev, so writing one without the other changes the motion. Locked vertices sit at the front
// of both arrays; lockedLocal has their rest positions in model space and lockedWorld the place
// their group matrices give them in this step.
struct Level {
    std::vector<Vec3>       cur, prev;
    u32                     count = 0;
    std::vector<Constraint> constraints;
    std::vector<Vec3>       lockedLocal, lockedWorld;
};

Vec3 Lerp(const Vec3& a, const Vec3& b, float t) {
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}
Vec3 ClothTranslation(const GrMatrix& m) {
    return {m.m[0][3], m.m[1][3], m.m[2][3]};
}
Vec3 ClothTransform(const GrMatrix& m, const Vec3& p) {
    Vec3 out;
    GrMatrixTransformPoint(&m, &out, &p);
    return out;
}
Vec3 ClothRotate(const GrMatrix& m, const Vec3& v) {
    Vec3 out;
    GrMatrixTransformVector(&m, &out, &v);
    return out;
}

// The scale of a matrix: 1 without GR_MATRIX_SCALE, else the length of row 0, or of the longest
// row with a non-uniform scale.
float MatrixScale(const GrMatrix& m) {
    if (!(m.flags & GR_MATRIX_SCALE))
        return 1;
    auto rowSq = [&](u32 r) { return m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]; };
    float sq = rowSq(0);
    if (m.flags & GR_MATRIX_NON_UNIFORM_SCALE)
        sq = std::max({sq, rowSq(1), rowSq(2)});
    return IGrTableSqrt(sq);
}

// p brought back through the inverse of m (a rigid inverse unless m scales non-uniformly).
Vec3 InverseTransform(const GrMatrix& m, const Vec3& p) {
    Vec3 out;
    if (m.flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR)) {
        // GrMatrixInvert works in place, so the inverse is built in a copy and m stays as it was.
        GrMatrix inverse = m;
        GrMatrixInvert(&inverse);
        return ClothTransform(inverse, p);
    }
    GrMatrixInvTransformPoint(&m, &out, p.x, p.y, p.z);
    return out;
}

// 1/|n| first estimate from the bits of |n|², then one refinement: n scaled to about unit length.
Vec3 NormalizeFast(const Vec3& n) {
    const float lengthSq = IGrVecDot(n, n);
    // Halving the negated exponent bits gives a first guess of 1/|n|. A squared length of 4 gives
    // exactly 0.5, and 2 gives 0.75, which the next line refines to about 0.706 (the true value is
    // 0.707). A zero vector gives a large but finite factor, so it stays zero instead of becoming
    // NaN.
    const float y        = std::bit_cast<float>((u32)(0u - 0x41800000u - std::bit_cast<u32>(lengthSq)) >> 1);
    return IGrVecScaled(n, y * (1.47f - 0.47f * lengthSq * y * y));
}

// The simulated object behind an HGrCloth. The arrays for normals follow the vertex count of the
// current level, while rest positions, texture coordinates and soft-lock weights are sized for
// level 0; level 1 can index the same arrays because its vertices are the first ones of level 0.
class CIGrCloth : public CIGrDynamic {
public:
    CIGrCloth(u32 groupCount, const u32* groupTransformCounts, u32 modelGroupCount, const u32* modelGroups)
        : CIGrDynamic(groupCount, groupTransformCounts, modelGroupCount, modelGroups) {}

    u32 GetTag() override { return m_tag; }
    u32 GetFvf() override { return m_fvf; }
    // With cloth switched off both counts are 0, so there is nothing to draw. Otherwise they have
    // to agree with what Fill writes, which it asserts.
    u32 GetIndexCount() override { return s_clothEnabled ? (u32)m_ib[m_lodLevel].size() : 0; }
    u32 GetVertexCount() override {
        return s_clothEnabled ? m_vertCount[m_lodLevel] * (m_doubleSided ? 2 : 1) : 0;
    }
    void Fill(u32 vertexCount, void* vertices, u32 vertexFvf, u32 indexCount, u16* indices,
              const GrMatrix* groupTransforms, const GrMatrix* view, u32* result, u32 flags) override;

    void Update(float dt, u32 iterations, CIGrModel* model, u32 submodel, Vec3 acceleration, float drag);
    // Works on both levels, not just the current one, so that a later change of level finds
    // lengths that already match m_rootScale.
    void ScaleRestLengths(float factor) {
        for (Level& level : levels)
            for (Constraint& c : level.constraints)
                c.restLength *= factor;
    }
    void ConstraintPass(Level& level);
    void ColliderPass(Level& level, CIGrModel* model);
    void ComputeNormals(const Level& level);
    std::vector<u16> DoubledIndices(const u16* indices, u32 indexCount, u32 vertexCount) const;

    Level                levels[2];
    u32                  m_tag          = 0;
    u32                  m_doubleSided  = 0;
    // Set until the first step has moved the rest pose from model space to world space.
    u32                  m_resetPending = 1;
    u32                  m_flags        = 0;
    u32                  m_fvf          = 0;
    std::vector<u16>     m_ib[2];
    // The root matrix at the last two steps, matching cur and prev; Fill interpolates between them
    // with the same fraction it uses for the points.
    GrMatrix             m_root{}, m_rootPrev{};
    float                m_rootScale = 1;
    u32                  m_lodLevel  = 0;
    // Seconds until the next step is due. Fill also reads it to find how far the drawn frame lies
    // between prev and cur.
    float                m_timeLeft  = 0;
    std::vector<Vec3>    m_normals, m_normalsPrev;
    u32                  m_numLockedVerts = 0;
    u32                  m_numLodLevels   = 1;
    std::vector<Collider> m_colliders;
    u32                  m_stride = 0;
    std::vector<float>   m_texCoords;
    u32                  m_texCoordCount = 0;
    std::vector<Rebuild> m_lodRebuild;
    u32                  m_vertCount[2] = {0, 0};
    std::vector<u32>     m_vertGroups;
    std::vector<Vec3>    m_restPositions;
    // Starts at the first unlocked vertex: vertex i has its weight at i - m_numLockedVerts.
    std::vector<float>   m_softLock;
};

// The group transform of a vertex group; a group past the matrices the model gives follows 0.
const GrMatrix& GroupMatrix(const GrMatrix* groups, u32 count, u32 group) {
    return groups[group < count ? group : 0];
}

std::vector<u16> CIGrCloth::DoubledIndices(const u16* indices, u32 indexCount, u32 vertexCount) const {
    std::vector<u16> out(indices, indices + indexCount);
    if (m_doubleSided) {
        // The back copy lists the corners in the opposite order so that it faces the other way:
        // triangle 0, 1, 2 of a 10-vertex cloth gains 12, 11, 10. It is appended after the front
        // triangles, and ComputeNormals counts on finding those in the first half.
        for (u32 t = 0; t + 2 < indexCount; t += 3) {
            out.push_back((u16)(indices[t + 2] + vertexCount));
            out.push_back((u16)(indices[t + 1] + vertexCount));
            out.push_back((u16)(indices[t] + vertexCount));
        }
    }
    return out;
}

void CIGrCloth::ConstraintPass(Level& level) {
    Vec3* p = level.cur.data();
    // Corrections are applied in place, so a constraint sees the moves of those before it and the
    // order affects the result. Locked vertices are moved here too; Update puts them back after
    // the pass.
    for (const Constraint& c : level.constraints) {
        Vec3&       pi = p[c.index[0]];
        Vec3&       pj = p[c.index[1]];
        const float r  = c.restLength;
        const Vec3  d  = IGrVecSub(pj, pi);
        // Avoids a square root: (r * r + |d|²) / (2 * r) is one Newton step towards |d| starting
        // from r, accurate while the edge is near its rest length. For r = 1 and |d| = 1.2 it
        // gives 1.22.
        const float f  = r * r + IGrVecDot(d, d);
        float       rf = f, r2 = 2 * r;
        MathRecip(&rf);
        MathRecip(&r2);
        // k stands in for 1 / |d| and is capped at 1. With r = 1 and |d| = 1.2, k is 0.82 and l is
        // 0.82 * 0.22 / 2 = 0.09, so each end moves about 0.108 and the edge shrinks to 0.984.
        // Where the cap applies the correction is weaker, so short edges need more passes.
        const float k = std::min(1.0f, 2 * r * rf);
        const float l = k * (f * r2 - r) * 0.5f;
        pi            = IGrVecAdd(pi, IGrVecScaled(d, l));
        pj            = IGrVecSub(pj, IGrVecScaled(d, l));
    }
}

void CIGrCloth::ColliderPass(Level& level, CIGrModel* model) {
    for (const Collider& collider : m_colliders) {
        const GrMatrix& m = *IGrModelGetWorldTransform(model, collider.transform);
        const Vec3      c = ClothTransform(m, collider.position);
        Vec3            a = ClothRotate(m, collider.direction);
        float           aSq = IGrVecDot(a, a);
        // The rotation part may carry scale, so the axis is brought back to unit length before
        // distances are measured along it.
        a                   = IGrVecScaled(a, MathRecipSqrt(&aSq));
        const float r       = collider.radius * MatrixScale(m);
        // Starts after the locked vertices, which follow their group even when that puts them
        // inside a collider.
        for (u32 i = (u32)level.lockedLocal.size(); i < level.count; ++i) {
            Vec3& p = level.cur[i];
            switch (collider.type) {
                case GR_CLOTH_COLLIDER_HALF_CYLINDER: {
                    // Splits the offset from c into t along the axis and e across it. Points
                    // behind the base (t < 0) are left alone; those inside the radius are pushed
                    // outwards with t unchanged.
                    const Vec3  v = IGrVecSub(p, c);
                    const float t = IGrVecDot(v, a);
                    const Vec3  e = IGrVecSub(v, IGrVecScaled(a, t));
                    // The push uses the same square-root estimate as ConstraintPass, so it
                    // approaches the surface over several passes: a point at 0.5 r goes to 0.8 r,
                    // then to about 0.976 r. A point exactly on the axis has no direction to go
                    // and stays there.
                    const float u = IGrVecDot(e, e);
                    if (t >= 0 && u < r * r)
                        p = IGrVecAdd(IGrVecAdd(c, IGrVecScaled(a, t)), IGrVecScaled(e, r / ((r * r + u) / (2 * r) + 1e-8f)));
                    break;
                }
                case GR_CLOTH_COLLIDER_PLANE: {
                    // a points to the permitted side. A point behind the plane moves along a by
                    // its depth, which puts it on the plane in one go; radius plays no part.
                    const float ap = IGrVecDot(a, p), ac = IGrVecDot(a, c);
                    if (ap < ac)
                        p = IGrVecAdd(p, IGrVecScaled(a, ac - ap));
                    break;
                }
                case GR_CLOTH_COLLIDER_SPHERE: {
                    const Vec3  e = IGrVecSub(p, c);
                    const float u = IGrVecDot(e, e);
                    if (u < r * r)
                        p = IGrVecAdd(c, IGrVecScaled(e, r / ((r * r + u) / (2 * r) + 1e-8f)));
                    break;
                }
                default:
                    ASSERT_MSG(false, "No valid case for switch variable 'curr->type'");
            }
        }
    }
}

void CIGrCloth::ComputeNormals(const Level& level) {
    // The old normals become the previous ones and their other buffer is reused. Both need the
    // current level's vertex count, which GrClothCreate and GrClothSetLevel see to.
    std::swap(m_normals, m_normalsPrev);
    m_normals.assign(m_normals.size(), Vec3{0, 0, 0});
    const std::vector<u16>& ib    = m_ib[m_lodLevel];
    // The back triangles use indices past the end of m_normals, so the loop stops at half the
    // index list; Fill negates the front normals for the back side.
    const size_t            front = m_doubleSided ? ib.size() / 2 : ib.size();
    for (size_t t = 0; t + 2 < front; t += 3) {
        const Vec3& pa = level.cur[ib[t]];
        // The cross product is not normalised, so a large triangle weighs more in its vertices'
        // normals than a small one. Without GR_CLOTH_NORMALIZE the sums keep that length.
        const Vec3  n  = IGrVecCross(IGrVecSub(level.cur[ib[t + 1]], pa), IGrVecSub(level.cur[ib[t + 2]], pa));
        for (u32 k = 0; k < 3; ++k)
            m_normals[ib[t + k]] = IGrVecAdd(m_normals[ib[t + k]], n);
    }
    if (m_flags & GR_CLOTH_NORMALIZE)
        for (Vec3& n : m_normals)
            n = NormalizeFast(n);
}

void CIGrCloth::Update(float dt, u32 iterations, CIGrModel* model, u32 submodel, Vec3 acceleration, float drag) {
    // A pending reset gets through even with dt 0, so a new cloth takes its place in the world
    // before time has passed.
    if (!s_clothEnabled || (dt < 1e-8f && !m_resetPending))
        return;
    m_timeLeft -= dt;
    if (m_timeLeft > 0)
        return;
    // Carries the overshoot into the next step, but drops a backlog of a whole step or more. With
    // 0.005 s left and dt 0.01 the next step is due in 0.0283 s; with 0 left and dt 0.05 the sum
    // is negative and becomes 0, so a slow frame still runs a single step.
    m_timeLeft += GR_CLOTH_STEP;
    if (m_timeLeft < 0)
        m_timeLeft = 0;
    // The root-motion term further down divides by drag.
    if (drag == 0)
        drag = 1e-8f;

    m_tag = IGrModelGetTag(model);
    u32             groupCount = 0;
    const GrMatrix* groups     = nullptr;
    IGrModelGetSubmodelTransforms(model, submodel, &groupCount, &groups);
    ASSERT(groupCount && groups);
    // The matrix of the first vertex's group stands for the whole cloth: it places the rest pose,
    // detects jumps and supplies the scale.
    const GrMatrix& root  = GroupMatrix(groups, groupCount, m_vertGroups.empty() ? 0 : m_vertGroups[0]);
    Level&          level = levels[m_lodLevel];

    bool snapped = false;
    if (m_resetPending) {
        m_root = m_rootPrev = root;
        // Rest lengths are given in model space. GrClothSetConstraints stores lengths unscaled, so
        // on a scaled model constraints have to be set before this first step.
        const float s       = MatrixScale(root);
        if (s != 1)
            ScaleRestLengths(s);
        m_rootScale = s;
        // prev holds the rest pose in model space until the first step.
        for (u32 i = 0; i < level.count; ++i)
            level.cur[i] = level.prev[i] = ClothTransform(root, level.prev[i]);
        m_resetPending = 0;
        snapped        = true;
    }
    const Vec3 d = IGrVecSub(ClothTranslation(root), ClothTranslation(m_root));
    // A root that moved more than 40 units since the last step counts as a teleport. The cloth is
    // carried along by the same offset, since otherwise the constraints would have to drag it
    // across the gap.
    if (IGrVecDot(d, d) > 1600) {
        for (u32 i = 0; i < level.count; ++i) {
            level.cur[i]  = IGrVecAdd(level.cur[i], d);
            level.prev[i] = IGrVecAdd(level.prev[i], d);
        }
        snapped = true;
    }
    if (snapped) {
        // With both root matrices equal, Fill does not interpolate across the jump.
        m_root = m_rootPrev = root;
    } else {
        m_rootPrev = m_root;
        m_root     = root;
    }
    const float scale = MatrixScale(root);
    if (std::fabs(scale - m_rootScale) > 1e-8f) {
        // Only the ratio is applied, as the lengths already contain the old scale: going from 2 to
        // 3 multiplies them by 1.5.
        ScaleRestLengths(scale / m_rootScale);
        m_rootScale = scale;
    }
    if (!snapped) {
        // Motion of the root pushes the cloth the opposite way, by the root's speed divided by
        // drag. A move of 0.1 along x in one step is a speed of 3, so with drag 1 acceleration.x
        // drops by 3.
        const Vec3  moved = IGrVecSub(ClothTranslation(m_root), ClothTranslation(m_rootPrev));
        const float dist  = IGrTableSqrt(IGrVecDot(moved, moved));
        if (dist > 1e-8f) {
            const float speed = dist / GR_CLOTH_STEP;
            acceleration      = {acceleration.x - moved.x / dist * speed / drag,
                                 acceleration.y - moved.y / dist * speed / drag,
                                 acceleration.z - moved.z / dist * speed / drag};
        }
    }

    ASSERT_MSG(m_vertGroups.size() >= m_numLockedVerts, "m_vertGroups.Count() >= m_numLockedVerts");
    for (u32 i = 0; i < level.count; ++i) {
        const Vec3& c = level.cur[i];
        const Vec3& p = level.prev[i];
        // Verlet step: the new position is 2 * cur - prev plus acceleration times the step
        // squared. A point that went from 0.9 to 1.0 goes on to 1.1 without acceleration. The
        // result overwrites prev, the older state, and the swap below makes it cur, so no third
        // buffer is needed.
        level.prev[i] = {2 * c.x - p.x + acceleration.x * STEP_SQUARED, 2 * c.y - p.y + acceleration.y * STEP_SQUARED,
                         2 * c.z - p.z + acceleration.z * STEP_SQUARED};
    }
    std::swap(level.cur, level.prev);

    for (size_t j = 0; j < level.lockedLocal.size(); ++j)
        level.lockedWorld[j] = ClothTransform(GroupMatrix(groups, groupCount, m_vertGroups[j]), level.lockedLocal[j]);
    for (u32 pass = 0; pass < iterations; ++pass) {
        ConstraintPass(level);
        ColliderPass(level, model);
        // Both passes above treat locked vertices as movable or skip them, so they are pinned
        // again after each round; the next round then pulls the free vertices towards the right
        // places.
        std::copy(level.lockedWorld.begin(), level.lockedWorld.end(), level.cur.begin());
    }
    if (snapped)
        level.prev = level.cur;

    Vec3            min = {IGR_INF, IGR_INF, IGR_INF}, max = {-IGR_INF, -IGR_INF, -IGR_INF};
    for (u32 i = 0; i < level.count; ++i) {
        const Vec3& p = level.cur[i];
        min           = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
        max           = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
    }
    if (level.count) {
        min = InverseTransform(m_root, min);
        max = InverseTransform(m_root, max);
    }
    GrDynamicSetBounds(this, &min, &max);

    ComputeNormals(level);
}

void CIGrCloth::Fill(u32 vertexCount, void* vertices, u32 vertexFvf, u32 indexCount, u16* indices,
                     const GrMatrix* groupTransforms, const GrMatrix*, u32* result, u32) {
    const Level& level = levels[m_lodLevel];
    const u32    verts = level.count;
    ASSERT_MSG(vertexFvf == m_fvf, "vertexFvf == m_fvf");
    ASSERT_MSG(indexCount == m_ib[m_lodLevel].size(), "indexCount == m_ib[m_lodLevel].Count()");
    ASSERT_MSG(verts <= m_restPositions.size(), "verts <= m_restPositions.Count()");
    ASSERT_MSG(verts == m_normals.size() && verts == m_normalsPrev.size(),
               "verts == m_normals.Count() && verts == m_normalsPrev.Count()");
    ASSERT(vertexCount == verts * (m_doubleSided ? 2 : 1));
    ASSERT(groupTransforms);
    *result = 1;

    // Re-attach the interpolated cloth to the model's matrices of the frame being drawn.
    const float t = 1 - m_timeLeft / GR_CLOTH_STEP;
    GrMatrix    between;
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c)
            between.m[r][c] = m_rootPrev.m[r][c] + t * (m_root.m[r][c] - m_rootPrev.m[r][c]);
    // Either matrix may have scale or shear, so the blend declares what both declare before it is
    // inverted.
    between.flags = m_root.flags | m_rootPrev.flags;
    GrMatrixInvert(&between);
    GrMatrix toModel;
    // Points go from world space into the interpolated root's space and from there through the
    // matrix of this frame. The cloth therefore stays attached to a model that moves at the frame
    // rate while the simulation steps less often.
    GrMatrixMultiply(&toModel, &groupTransforms[0], &between);

    const u32 groupCount = m_groupCount;  // the model hands one matrix a group
    const bool soft = (m_flags & GR_CLOTH_SOFT_LOCK) != 0;
    if (soft) {
        ASSERT_MSG(m_vertGroups.size() >= verts, "m_vertGroups.Count() >= verts");
        ASSERT_MSG(m_softLock.size() == levels[0].count - m_numLockedVerts,
                   "m_softLock.Count() == m_cps[0].GetPositionCount() - m_numLockedVerts");
    }
    u8* const front = (u8*)vertices;
    // Back vertices follow the front ones as a block, at the offset of vertexCount that
    // DoubledIndices added.
    u8* const back  = front + (size_t)verts * m_stride;
    for (u32 i = 0; i < verts; ++i) {
        Vec3 v;
        if (i < m_numLockedVerts) {
            // Locked vertices skip the simulation and are placed from the rest pose, so they meet
            // the rest of the model without lag.
            v = ClothTransform(GroupMatrix(groupTransforms, groupCount, m_vertGroups[i]), m_restPositions[i]);
        } else {
            v = ClothTransform(toModel, Lerp(level.prev[i], level.cur[i], t));
            if (soft) {
                const Vec3 pinned =
                    ClothTransform(GroupMatrix(groupTransforms, groupCount, m_vertGroups[i]), m_restPositions[i]);
                // The weight slides the simulated point towards where plain skinning would put it:
                // 0 leaves it free, 0.25 covers a quarter of the way and 1 pins it.
                v = IGrVecAdd(v, IGrVecScaled(IGrVecSub(pinned, v), m_softLock[i - m_numLockedVerts]));
            }
        }
        // Level 0 blends its normals over the step as it does positions; the coarse level takes
        // the newest ones as they are.
        const Vec3 n = ClothRotate(toModel, m_lodLevel == 0 ? Lerp(m_normalsPrev[i], m_normals[i], t) : m_normals[i]);
        const float position[3] = {v.x, v.y, v.z};
        const float normal[3]   = {n.x, n.y, n.z};
        u8*         out         = front + (size_t)i * m_stride;
        std::memcpy(out, position, 12);
        std::memcpy(out + 12, normal, 12);
        std::memcpy(out + 24, &m_texCoords[(size_t)i * 2 * m_texCoordCount], 8 * m_texCoordCount);
        if (m_doubleSided) {
            const float negated[3] = {-n.x, -n.y, -n.z};
            u8*         outBack    = back + (size_t)i * m_stride;
            std::memcpy(outBack, position, 12);
            std::memcpy(outBack + 12, negated, 12);
            std::memcpy(outBack + 24, out + 24, 8 * m_texCoordCount);
        }
    }
    std::copy(m_ib[m_lodLevel].begin(), m_ib[m_lodLevel].end(), indices);
}

CIGrCloth* ClothFromHandle(HGrCloth cloth) {
    return static_cast<CIGrCloth*>(IGrDynamicFromHandle(cloth));
}

}  // namespace

HGrCloth GrClothCreate(u32 texCoordCount, u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices,
                       u32 lockedCount, const u32* vertexGroups, u32 groupCount, const u32* groupTransformCounts,
                       u32 modelGroupCount, const u32* modelGroups, u32 flags) {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(texCoordCount >= 1 && texCoordCount <= 4, "output");
    ASSERT(vertexCount && vertices);
    ASSERT(lockedCount <= vertexCount);
    auto* cloth = new CIGrCloth(groupCount, groupTransformCounts, modelGroupCount, modelGroups);
    if ((flags & GR_CLOTH_DOUBLE_SIDED) && vertexCount > DOUBLE_LIMIT) {
        LogMsg(LOG_ERROR, "Cloth of %u vertices cannot be double-sided: drawn single-sided.\n", vertexCount);
        flags &= ~GR_CLOTH_DOUBLE_SIDED;
    }
    cloth->m_flags         = flags;
    // Has to be set before DoubledIndices runs below, which reads it; the same goes for the flag
    // cleared above.
    cloth->m_doubleSided   = flags & GR_CLOTH_DOUBLE_SIDED;
    cloth->m_texCoordCount = texCoordCount;
    cloth->m_fvf           = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(texCoordCount);
    cloth->m_stride        = GrFvfGetStride(cloth->m_fvf);

    // The input has no normals, so its stride is 12 bytes shorter than m_stride, the stride Fill
    // writes with.
    const u32 stride = 12 + 8 * texCoordCount;
    cloth->m_restPositions.resize(vertexCount);
    cloth->m_texCoords.resize((size_t)vertexCount * 2 * texCoordCount);
    for (u32 i = 0; i < vertexCount; ++i) {
        const u8* source = (const u8*)vertices + (size_t)i * stride;
        std::memcpy(&cloth->m_restPositions[i], source, 12);
        std::memcpy(&cloth->m_texCoords[(size_t)i * 2 * texCoordCount], source + 12, 8 * texCoordCount);
    }
    Level& level = cloth->levels[0];
    level.count  = vertexCount;
    // cur and prev start in model space; the first Update transforms them.
    level.cur    = cloth->m_restPositions;
    level.prev   = cloth->m_restPositions;
    level.lockedLocal.assign(cloth->m_restPositions.begin(), cloth->m_restPositions.begin() + lockedCount);
    level.lockedWorld.resize(lockedCount);
    cloth->m_vertCount[0]   = vertexCount;
    cloth->m_numLockedVerts = lockedCount;
    cloth->m_ib[0]          = cloth->DoubledIndices(indices, indexCount, vertexCount);
    for (u32 i = 0; i < indexCount; ++i)
        ASSERT(indices[i] < vertexCount);

    // A vertex group names one of the base's groups: the model hands one matrix a group, however
    // many transforms the group blends.
    const u32 groups       = cloth->m_groupCount;
    // Fill looks up a group for the unlocked vertices only with soft locks, so without them the
    // locked ones are enough.
    const u32 groupEntries = (flags & GR_CLOTH_SOFT_LOCK) ? vertexCount : lockedCount;
    cloth->m_vertGroups.assign(groupEntries, 0);
    u32 repaired = 0;
    for (u32 i = 0; vertexGroups && i < groupEntries; ++i) {
        if (vertexGroups[i] < groups) {
            cloth->m_vertGroups[i] = vertexGroups[i];
        } else {
            ++repaired;
        }
    }
    if (repaired)
        LogMsg(LOG_ERROR, "Cloth: %u vertex groups at or past the %u groups follow group 0.\n", repaired, groups);

    // Soft-lock weights of 0 until they are set: a file may give every vertex a group and no weight.
    if (flags & GR_CLOTH_SOFT_LOCK)
        cloth->m_softLock.assign(vertexCount - lockedCount, 0.0f);
    cloth->m_normals.assign(vertexCount, Vec3{0, 0, 0});
    cloth->m_normalsPrev.assign(vertexCount, Vec3{0, 0, 0});
    GrMatrixIdentity(&cloth->m_root);
    GrMatrixIdentity(&cloth->m_rootPrev);
    return (HGrCloth)HandleCreate(cloth, "HGrCloth", GR_HANDLE_KEY_GEOMETRY, nullptr, nullptr);
}

void GrClothSetConstraints(HGrCloth cloth, u32 level, u32 count, const u16 (*pairs)[2], const float* restLengths) {
    CIGrCloth* ptr = ClothFromHandle(cloth);
    ASSERT(level < ptr->m_numLodLevels);
    Level& target = ptr->levels[level];
    target.constraints.clear();
    for (u32 i = 0; i < count; ++i) {
        const Constraint c = {{pairs[i][0], pairs[i][1]}, restLengths[i]};
        ASSERT_MSG(c.index[0] < target.count, "curr->index[0] < m_count");
        ASSERT_MSG(c.index[1] < target.count, "curr->index[1] < m_count");
        target.constraints.push_back(c);
    }
    // ConstraintPass depends on order, so sorting makes the result follow the vertex indices and
    // not the order in which the caller listed the pairs.
    std::sort(target.constraints.begin(), target.constraints.end(), [](const Constraint& a, const Constraint& b) {
        return a.index[0] != b.index[0] ? a.index[0] < b.index[0] : a.index[1] < b.index[1];
    });
}

void GrClothAddLevel(HGrCloth cloth, u32 vertexCount, u32 indexCount, const u16* indices, const float (*weights)[3],
                     const u16 (*sources)[3]) {
    CIGrCloth* ptr = ClothFromHandle(cloth);
    ASSERT(vertexCount >= ptr->m_numLockedVerts);
    ASSERT_MSG(vertexCount <= ptr->levels[0].count, "vertexCount <= m_cps[0].GetPositionCount()");
    // A coarse level can be added once; a second call stops here.
    ASSERT(ptr->m_numLodLevels == 1);
    Level& level = ptr->levels[1];
    level.count  = vertexCount;
    level.cur.assign(ptr->levels[0].cur.begin(), ptr->levels[0].cur.begin() + vertexCount);
    level.prev.assign(ptr->levels[0].prev.begin(), ptr->levels[0].prev.begin() + vertexCount);
    // The locked vertices are the same on both levels, which is why the coarse level may not have
    // fewer vertices than are locked.
    level.lockedLocal = ptr->levels[0].lockedLocal;
    level.lockedWorld = ptr->levels[0].lockedWorld;
    for (u32 i = 0; i < indexCount; ++i)
        ASSERT(indices[i] < vertexCount);
    ptr->m_ib[1]        = ptr->DoubledIndices(indices, indexCount, vertexCount);
    ptr->m_vertCount[1] = vertexCount;
    ptr->m_lodRebuild.clear();
    // Entry i rebuilds level-0 vertex vertexCount + i: with 100 fine and 40 coarse vertices there
    // are 60 entries, and entry 0 makes vertex 40.
    for (u32 i = 0; i < ptr->levels[0].count - vertexCount; ++i) {
        ASSERT(sources[i][0] < vertexCount && sources[i][1] < vertexCount && sources[i][2] < vertexCount);
        ptr->m_lodRebuild.push_back({weights[i][0], weights[i][1], weights[i][2], sources[i][0], sources[i][1], sources[i][2]});
    }
    ptr->m_numLodLevels = 2;
}

void GrClothSetLevel(HGrCloth cloth, u32 level) {
    CIGrCloth* ptr    = ClothFromHandle(cloth);
    // A level the cloth does not have falls back to its coarsest, so 1 on a cloth without a coarse
    // level means 0.
    const u32  newLod = std::min(level, ptr->m_numLodLevels - 1);
    if (newLod == ptr->m_lodLevel)
        return;
    const u32 oldLod = ptr->m_lodLevel;
    // Makes the next Update with time to spend run a step at once, which fills the normals cleared
    // below.
    ptr->m_timeLeft  = 0;
    Level& from      = ptr->levels[oldLod];
    Level& to        = ptr->levels[newLod];
    ptr->m_normals.assign(to.count, Vec3{0, 0, 0});
    ptr->m_normalsPrev.assign(to.count, Vec3{0, 0, 0});
    const u32 shared = std::min(from.count, to.count);
    std::copy(from.cur.begin(), from.cur.begin() + shared, to.cur.begin());
    // Copying prev as well as cur keeps the velocity of the shared vertices.
    std::copy(from.prev.begin(), from.prev.begin() + shared, to.prev.begin());
    if (newLod == 0) {
        ASSERT(newLod == 0 && oldLod == 1);
        for (u32 i = shared; i < to.count; ++i) {
            const Rebuild& r = ptr->m_lodRebuild[i - shared];
            const Vec3*    q = from.cur.data();
            const Vec3     p = IGrVecAdd(IGrVecAdd(IGrVecScaled(q[r.i0], r.w0), IGrVecScaled(q[r.i1], r.w1)), IGrVecScaled(q[r.i2], r.w2));
            // Rebuilt vertices start at rest, since both states get the same position.
            to.cur[i] = to.prev[i] = p;
        }
    }
    ptr->m_lodLevel = newLod;
}

void GrClothAddCollider(HGrCloth cloth, u32 type, u32 transform, const Vec3* position, const Vec3* direction,
                        float radius) {
    ClothFromHandle(cloth)->m_colliders.push_back({type, transform, *position, *direction, radius});
}

void GrClothSetSoftLocks(HGrCloth cloth, u32 count, const float* weights) {
    CIGrCloth* ptr = ClothFromHandle(cloth);
    ASSERT_MSG(count == ptr->levels[0].count - ptr->m_numLockedVerts,
               "count == m_cps[0].GetPositionCount() - m_numLockedVerts");
    ptr->m_softLock.assign(weights, weights + count);
    ptr->m_flags |= GR_CLOTH_SOFT_LOCK;
    // Fill now needs a group for every vertex. The groups of the locked vertices are kept and the
    // added ones follow group 0.
    if (ptr->m_vertGroups.size() < ptr->levels[0].count)
        ptr->m_vertGroups.resize(ptr->levels[0].count, 0);
}

void GrClothUpdate(HGrCloth cloth, float dt, u32 iterations, HGrModel model, u32 submodel, const Vec3* acceleration,
                   float drag) {
    CIGrCloth* ptr = ClothFromHandle(cloth);
    ptr->Update(dt, iterations, IGrModelFromHandle(model), submodel, *acceleration, drag);
}

void GrClothEnable(u32 enable) {
    // While off, Update returns before it counts time, so cloths hold their state and go on from
    // there when switched back on.
    s_clothEnabled = enable;
}
