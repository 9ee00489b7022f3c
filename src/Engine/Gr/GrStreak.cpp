// Streak trails over the dynamic-geometry base.
#include "Engine/Gr/GrStreak.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrDynamic.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMathPriv.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Must describe StreakVertex member for member: three position floats, one packed colour, one
// texture coordinate pair. The assert below compares the two sizes but not the order, so
// reordering the struct would go unnoticed.
constexpr u32   STREAK_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1);

struct StreakVertex {
    float x, y, z;
    u32   color;
    float u, v;
};
static_assert(sizeof(StreakVertex) == GrFvfGetStride(STREAK_FVF));

// One cross-section of the ribbon: the edge's two ends, each with the velocity it drifts at from
// then on.
struct StreakNode {
    Vec3  posA, posB, velA, velB;
    float life;   // 1 when dropped, down to 0
    float stamp;  // emitter clock at the drop
};


// The segment from C (s = 0) to N (s = 1) whose tangent at C is (N - P) / 2.
Vec3 Curve(float s, const Vec3& p, const Vec3& c, const Vec3& n) {
    // The weights sum to 1, so three equal points give that point back. At s = 0.5, h is 0.15625
    // and the weights are 0.6875 for C, -0.09375 for P and 0.40625 for N; the negative one lets
    // the curve swing outside the box of its points.
    const float h  = 0.75f * s * s - 0.25f * s * s * s;
    const float wc = 1 - 2 * h, wp = h - s / 2, wn = h + s / 2;
    return {wc * c.x + wp * p.x + wn * n.x, wc * c.y + wp * p.y + wn * n.y, wc * c.z + wp * p.z + wn * n.z};
}

// One trail as a ring of nodes ordered oldest to newest. Update ages and drops the nodes, then
// appends a marker at the current edge, so the ribbon reaches the edge between drops.
class CIStreakEmitter {
public:
    CIStreakEmitter(float lifeTime, float dropPeriod, float textureScale, u32 flags)
        : m_dropPeriod(dropPeriod), m_flags(flags), m_lifeTime(lifeTime), m_textureScale(textureScale) {
        // Living nodes lie about a period apart, hence the quotient; the extra slots take the
        // expired tail node and the marker. A lifetime of 1 with a period of 0.25 gives 4 + 3 = 7
        // slots.
        m_capacity = MathCeilU(lifeTime / dropPeriod) + 3;
        m_nodes    = std::make_unique<StreakNode[]>(m_capacity);
    }

    void Update(float dt, const Vec3& posA, const Vec3& velA, const Vec3& posB, const Vec3& velB);

    // Wraps around the ring: with m_head 5 and capacity 7, age 3 is slot 1.
    StreakNode& Node(u32 age) { return m_nodes[(m_head + age) % m_capacity]; }  // 0 the oldest
    // A full ring asserts instead of overwriting the oldest node, so expired nodes must be removed
    // before new ones are appended.
    void        Append(const StreakNode& node) {
        ASSERT_MSG(m_count < m_capacity, "m_count < m_capacity");
        m_nodes[(m_head + m_count) % m_capacity] = node;
        ++m_count;
    }
    // The current bound is the first argument of min and max, so a NaN coordinate compares false
    // and leaves the box as it was.
    void Widen(const Vec3& p) {
        m_boundsMin = {std::min(m_boundsMin.x, p.x), std::min(m_boundsMin.y, p.y), std::min(m_boundsMin.z, p.z)};
        m_boundsMax = {std::max(m_boundsMax.x, p.x), std::max(m_boundsMax.y, p.y), std::max(m_boundsMax.z, p.z)};
    }

    u32                           m_color    = 0xFFFFFFFF;
    // Clock time since the last drop, carried into the next update so that the spacing does not
    // depend on the frame rate.
    float                         m_dropTime = 0;
    float                         m_dropPeriod;
    // Nonzero until the first Update, which has no earlier positions to curve from.
    u32                           m_first = 1;
    u32                           m_flags;
    // During Update, m_cur holds the ends of the previous update and m_prev those of the one
    // before; with the new ends they are the three points Curve needs.
    Vec3                          m_prevA{}, m_prevB{}, m_curA{}, m_curB{};
    float                         m_lifeTime;
    // Inverted infinities mean empty: widening by a point gives that point, and a union with
    // another box leaves that box unchanged.
    Vec3                          m_boundsMax{-IGR_INF, -IGR_INF, -IGR_INF}, m_boundsMin{IGR_INF, IGR_INF, IGR_INF};
    u32                           m_capacity;
    u32                           m_count = 0;
    std::unique_ptr<StreakNode[]> m_nodes;
    u32                           m_head = 0;
    float                         m_textureScale;
    // Clock at the latest drop; m_time + m_dropTime is the present.
    float                         m_time = 0;
};

// The order matters: remove the old marker, age the nodes, drop the new ones oldest first, shift
// the stored ends, then append the new marker. The bounds are rebuilt from nothing on the way.
void CIStreakEmitter::Update(float dt, const Vec3& posA, const Vec3& velA, const Vec3& posB, const Vec3& velB) {
    m_boundsMax = {-IGR_INF, -IGR_INF, -IGR_INF};
    m_boundsMin = {IGR_INF, IGR_INF, IGR_INF};
    if (m_first) {
        m_prevA = m_curA = posA;
        m_prevB = m_curB = posB;
        m_first          = 0;
    }
    // The newest node only marked the position at the previous update.
    if (m_count > 1)
        --m_count;
    // The dt passed in is replaced by the distance end A moved, so lifetime, period and velocities
    // all count per unit of distance. An edge at rest gives 0, and nothing ages or drops.
    if (m_flags & GR_STREAK_BY_DISTANCE) {
        const Vec3 moved = {posA.x - m_curA.x, posA.y - m_curA.y, posA.z - m_curA.z};
        dt               = std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z);
        // Negated because NaN fails every ordered comparison; dt > max would catch infinity alone.
        // If end A itself was NaN, the next update restarts as well, since it measures from the
        // stored end.
        if (!(dt <= std::numeric_limits<float>::max())) {
            // An end that is no number, or a jump whose length overflows: no step the nodes can
            // age by. The trail starts again at the new ends, as at the first update.
            m_count = m_head = 0;
            m_dropTime       = 0;
            m_prevA = m_curA = posA;
            m_prevB = m_curB = posB;
            // With a step of 0 the ageing and dropping below do nothing, and the restarted trail
            // consists of the marker alone.
            dt               = 0;
        }
    }

    // Ageing: the oldest node stays at life 0 until its successor expires, so the tail fades out.
    const float k = dt / m_lifeTime;
    // Tests the life from before this step: with a lifetime of 2 and dt 0.5, k is 0.25, so a
    // second node at 0.25 or less reaches 0 now and the head can go. At least one node remains.
    while (m_count > 1 && Node(1).life <= k) {
        m_head = (m_head + 1) % m_capacity;
        --m_count;
    }
    // The expired tail node keeps drifting and counts in the bounds, because it is still drawn as
    // the transparent end of the last quad.
    for (u32 i = 0; i < m_count; ++i) {
        StreakNode& node = Node(i);
        node.life        = std::max(node.life - k, 0.0f);
        node.posA        = IGrVecAdd(node.posA, IGrVecScaled(node.velA, dt));
        node.posB        = IGrVecAdd(node.posB, IGrVecScaled(node.velB, dt));
        Widen(node.posA);
        Widen(node.posB);
    }

    m_dropTime += dt;
    // Whole periods of nodes that would already be dead are skipped, to the nearest, as the exact
    // remainder: their count may not fit 32 bits, and subtracting it from a time coarser than the
    // period would leave the loop below dropping nodes without the time ever changing.
    if (m_dropTime > m_lifeTime)
        m_dropTime = m_lifeTime + std::remainder(m_dropTime - m_lifeTime, m_dropPeriod);
    // Period 0.25, 0.125 carried over and dt 0.5 make 0.625. The first drop leaves 0.375, so s =
    // 0.25 and the node has already drifted for 0.375; the second leaves 0.125 at s = 0.75. The
    // loop ends below one period, so entering it again takes a positive dt and the division by dt
    // is defined.
    while (m_dropPeriod <= m_dropTime) {
        m_time += m_dropPeriod;
        m_dropTime -= m_dropPeriod;
        const float s = (dt - m_dropTime) / dt;
        StreakNode  node;
        node.posA  = IGrVecAdd(Curve(s, m_prevA, m_curA, posA), IGrVecScaled(velA, m_dropTime));
        node.posB  = IGrVecAdd(Curve(s, m_prevB, m_curB, posB), IGrVecScaled(velB, m_dropTime));
        node.velA  = velA;
        node.velB  = velB;
        // Stays above 0: the limit on m_dropTime above leaves at most the lifetime less half a
        // period after the first subtraction.
        node.life  = 1 - m_dropTime / m_lifeTime;
        node.stamp = m_time;
        // Dropped nodes widen the bounds too: the curve may leave the box of the end points.
        Widen(node.posA);
        Widen(node.posB);
        Append(node);
    }
    // Shifted after the loop, since Curve still needs both earlier positions there.
    m_prevA = m_curA, m_curA = posA;
    m_prevB = m_curB, m_curB = posB;

    // The marker at the present edge. The next update removes it unless it is the sole node; then
    // it stays and becomes the trail's first cross-section.
    Append({posA, posB, velA, velB, 1, m_time + m_dropTime});
    Widen(posA);
    Widen(posB);
}

// Draws all emitters as one vertex and index array. The counts reported here must match what Fill
// writes, which its asserts check.
class CIGrStreak : public CIGrDynamic {
public:
    explicit CIGrStreak(u32 modelGroup) : CIGrDynamic(modelGroup) {}

    u32 GetFvf() override { return STREAK_FVF; }
    // n nodes bound n - 1 quads of six indices: 4 nodes give 18. Emitters without nodes are
    // skipped, as 0 - 1 would wrap.
    u32 GetIndexCount() override {
        u32 count = 0;
        for (const auto& emitter : m_emitters)
            if (emitter->m_count)
                count += 6 * (emitter->m_count - 1);
        return count;
    }
    u32  GetVertexCount() override { return 2 * m_totalSegments; }
    void Fill(u32 vertexCount, void* vertices, u32 vertexFvf, u32 indexCount, u16* indices, const GrMatrix*,
              const GrMatrix*, u32* result, u32 flags) override;

    std::vector<std::unique_ptr<CIStreakEmitter>> m_emitters;
    // The sum of the emitters' node counts, not of their quads; GrStreakUpdateEmitter keeps it
    // current.
    u32                                           m_totalSegments = 0;
};

// Two passes in the same emitter order: a vertex pair per node, then the indices, which rely on
// that order.
void CIGrStreak::Fill(u32 vertexCount, void* vertices, u32 vertexFvf, u32 indexCount, u16* indices, const GrMatrix*,
                      const GrMatrix*, u32* result, u32 flags) {
    ASSERT_MSG(vertexCount == m_totalSegments * 2, "vertexCount == m_totalSegments * 2");
    ASSERT_MSG(vertexFvf == STREAK_FVF, "vertexFvf == Vertex::Fvf");
    *result                = 0;
    StreakVertex*       pv     = (StreakVertex*)vertices;
    StreakVertex* const pvTerm = pv + vertexCount;
    for (const auto& emitter : m_emitters) {
        const u32 alphaByte = emitter->m_color >> 24;
        for (u32 i = 0; i < emitter->m_count; ++i) {
            const StreakNode& node  = emitter->Node(i);
            // Truncates: life 0.5 with alpha 255 gives 127.
            const u32         alpha = (emitter->m_flags & GR_STREAK_OPAQUE) ? 255u : (u32)(node.life * (float)alphaByte);
            u32               color = (alpha << 24) | (emitter->m_color & 0xFFFFFF);
            // The mask clears the bit each channel receives from its upper neighbour: 0xFF804020
            // becomes 0x7F402010.
            if (flags & GR_MATERIAL_HALF_COLOR)
                color = (color >> 1) & 0x7F7F7F7F;
            // The absolute form is fixed for a node, so the texture stays put on the ribbon. The
            // other form is 1 at the edge and falls with age: scale 2, lifetime 1 and a node 0.25
            // old give 0.5.
            const float u = (emitter->m_flags & GR_STREAK_ABSOLUTE_U)
                                ? emitter->m_textureScale * node.stamp / emitter->m_lifeTime
                                : (node.stamp - (emitter->m_time + emitter->m_dropTime)) / emitter->m_lifeTime *
                                          emitter->m_textureScale +
                                      1;
            *pv++ = {node.posA.x, node.posA.y, node.posA.z, color, u, 0};
            *pv++ = {node.posB.x, node.posB.y, node.posB.z, color, u, 1};
        }
    }
    ASSERT_MSG(pv == pvTerm, "pv == pvTerm");

    u16*       pi     = indices;
    u16* const piTerm = indices + indexCount;
    u32        k      = 0;
    for (const auto& emitter : m_emitters) {
        if (!emitter->m_count)
            continue;
        // Vertices k and k + 1 are ends A and B of one node, k + 2 and k + 3 those of the next;
        // two triangles share the diagonal from k to k + 3.
        for (u32 pair = 0; pair + 1 < emitter->m_count; ++pair, k += 2) {
            const u16 q[6] = {(u16)k, (u16)(k + 2), (u16)(k + 3), (u16)k, (u16)(k + 3), (u16)(k + 1)};
            pi             = std::copy(q, q + 6, pi);
        }
        // Steps over the last node's pair so that no quad joins two emitters: after 3 nodes k goes
        // from 4 to 6, the next emitter's first vertex.
        k += 2;
    }
    ASSERT_MSG(pi == piTerm, "pi == piTerm");
}

// The downcast is unchecked, so the handle must come from GrStreakCreate.
CIGrStreak* StreakFromHandle(HGrStreak streak) {
    return static_cast<CIGrStreak*>(IGrDynamicFromHandle(streak));
}

}  // namespace

HGrStreak GrStreakCreate(u32 modelGroup) {
    ASSERT(PropIsInteractive());
    auto* streak = new CIGrStreak(modelGroup);
    return (HGrStreak)HandleCreate(streak, "HGrStreak", GR_HANDLE_KEY_GEOMETRY, nullptr, nullptr);
}

// Emitters are appended and never removed, so an index stays valid as long as the object. The
// asserts come before the constructor, which divides by dropPeriod.
u32 GrStreakAddEmitter(HGrStreak streak, float lifeTime, float dropPeriod, float textureScale, u32 flags) {
    CIGrStreak* ptr = StreakFromHandle(streak);
    ASSERT_MSG(dropPeriod > 0, "period > 0");
    ASSERT(lifeTime > 0);
    ptr->m_emitters.push_back(std::make_unique<CIStreakEmitter>(lifeTime, dropPeriod, textureScale, flags));
    return (u32)ptr->m_emitters.size() - 1;
}

void GrStreakSetEmitterColor(HGrStreak streak, u32 index, const u32* color) {
    CIGrStreak* ptr = StreakFromHandle(streak);
    ASSERT_MSG(index < ptr->m_emitters.size(), "emitter < m_emitters.Count()");
    ptr->m_emitters[index]->m_color = *color;
}

// Takes the old node count out of the total and puts the new one in around Update. The object's
// bound is left alone; call GrStreakUpdateBounds after the emitters have moved.
void GrStreakUpdateEmitter(HGrStreak streak, u32 index, float dt, const Vec3* posA, const Vec3* velA, const Vec3* posB,
                           const Vec3* velB) {
    CIGrStreak* ptr = StreakFromHandle(streak);
    ASSERT_MSG(index < ptr->m_emitters.size(), "emitter < m_emitters.Count()");
    CIStreakEmitter* emitter = ptr->m_emitters[index].get();
    ptr->m_totalSegments -= emitter->m_count;
    emitter->Update(dt, *posA, *velA, *posB, *velB);
    ptr->m_totalSegments += emitter->m_count;
}

void GrStreakUpdateBounds(HGrStreak streak) {
    CIGrStreak* ptr = StreakFromHandle(streak);
    Vec3        min = {IGR_INF, IGR_INF, IGR_INF}, max = {-IGR_INF, -IGR_INF, -IGR_INF};
    // An emitter not yet updated still has its inverted box and does not affect the union.
    for (const auto& emitter : ptr->m_emitters) {
        min = {std::min(min.x, emitter->m_boundsMin.x), std::min(min.y, emitter->m_boundsMin.y),
               std::min(min.z, emitter->m_boundsMin.z)};
        max = {std::max(max.x, emitter->m_boundsMax.x), std::max(max.y, emitter->m_boundsMax.y),
               std::max(max.z, emitter->m_boundsMax.z)};
    }
    GrDynamicSetBounds(ptr, &min, &max);
}
