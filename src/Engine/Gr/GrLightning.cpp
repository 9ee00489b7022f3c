// Lightning effects over the dynamic-geometry base.
#include "Engine/Gr/GrLightning.h"

#include "Base/Os/Err.h"
#include "Base/Os/OsRand.h"
#include "Base/Rtl/Log.h"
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

// The fields of LightningVertex must follow this format; the assertion below compares the sizes
// but not the order.
constexpr u32   LIGHTNING_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1);
constexpr u32   COLOR_SAMPLES = 16;
constexpr u32   VERTEX_LIMIT  = 65536;  // a system's bolts' vertices, by 16-bit indices

struct LightningVertex {
    float x, y, z;
    u32   color;
    float u, v;
};
static_assert(sizeof(LightningVertex) == GrFvfGetStride(LIGHTNING_FVF));

struct BoltNode {
    float a, b;  // displacement across the bolt, relative to its length
};

// Endpoints include the random offsets drawn when the bolt was fired. Copying a bolt copies the
// nodes pointer and not the nodes, whose buffer belongs to m_buffers.
struct Bolt {
    Vec3  start, end;
    float age, lifetime;
    BoltNode* nodes;
    float textureOffset;
    u32   source, target;
};

// The timer gathers time until it exceeds the period. Bit i of targetMask allows target i.
struct Source {
    Vec3  position;
    u32   shape;
    float rangeMin, rangeWidth, timer, period;
    u32   targetMask;
};

struct Target {
    Vec3  position;
    u32   shape;
    float rangeMin, rangeWidth;
};

// GrLightningCreate fills this by position, so a change in the order of the fields must be made
// there as well.
struct Params {
    float lifeMin, lifeMax;
    u32   flags;
    float frequency;
    u32   numSegments;
    float textureScroll, textureLength, halfWidth, jitter;
};
static_assert(sizeof(Params) == 9 * 4);


// An endpoint's offset for shape, radius rangeMin + a random part of rangeWidth, towards d.
Vec3 SampleOffset(u32 shape, float rangeMin, float rangeWidth, const Vec3& d) {
    auto radius = [&]() {
        float r = rangeMin;
        if (rangeWidth != 0)
            r += (float)OsRand() * rangeWidth / IGR_RAND_MAX_F;
        return r;
    };
    // With a minimum of 0, points are drawn in a cube and those outside the ball are thrown away,
    // which fills the ball evenly. Otherwise a random direction is scaled to a radius drawn from
    // the range.
    auto sphere = [&]() -> Vec3 {
        if (rangeMin == 0) {
            if (rangeWidth == 0)
                return {0, 0, 0};
            const float w = rangeWidth;
            for (;;) {
                const float z = (float)OsRand() * (2 * w / IGR_RAND_MAX_F) - w;
                const float y = (float)OsRand() * (2 * w / IGR_RAND_MAX_F) - w;
                const float x = (float)OsRand() * (2 * w / IGR_RAND_MAX_F) - w;
                if (x * x + y * y + z * z <= w * w)
                    return {x, y, z};
            }
        }
        Vec3  dir;
        float lengthSq;
        // Draws outside the unit ball are rejected so that directions are not crowded towards the
        // cube's corners. A zero vector is rejected because its length is divided by below.
        do {
            const float z = (float)OsRand() * 2 / IGR_RAND_MAX_F - 1;
            const float y = (float)OsRand() * 2 / IGR_RAND_MAX_F - 1;
            const float x = (float)OsRand() * 2 / IGR_RAND_MAX_F - 1;
            dir           = {x, y, z};
            lengthSq      = IGrVecDot(dir, dir);
        } while (lengthSq == 0 || lengthSq > 1);
        float length = lengthSq;
        MathSqrt(&length);
        return IGrVecScaled(dir, radius() / length);
    };
    switch (shape) {
        case GR_LIGHTNING_RING: {
            // The ring lies in the x-y plane around the point, whatever the direction d.
            const float angle = (float)OsRand() / IGR_RAND_MAX_F * 3.1415927f * 2;
            const float r     = radius();
            return {std::cos(angle) * r, std::sin(angle) * r, 0};
        }
        case GR_LIGHTNING_SPHERE:
            return sphere();
        case GR_LIGHTNING_HEMISPHERE: {
            const Vec3 offset = sphere();
            // An offset pointing away from d is mirrored through the centre, so the bolt leaves
            // its source, or meets its target, on the side facing the other end.
            return IGrVecDot(offset, d) < 0 ? IGrVecScaled(offset, -1) : offset;
        }
        default:
            ASSERT_MSG(false, "No valid case for switch variable 'ep.shape'");
            return {0, 0, 0};
    }
}

bool IsFinitePoint(const Vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

class CIGrLightning : public CIGrDynamic {
public:
    CIGrLightning(u32 modelGroup, const Params& params) : CIGrDynamic(modelGroup), m_params(params) {
        // One white entry keeps colour index 0 valid for a lightning that never gets
        // GrLightningSetColors; m_colorRate is 0 until then.
        m_colors.push_back(0xFFFFFFFF);
        m_flickerTime = 1 / params.frequency;
    }
    ~CIGrLightning() override = default;

    u32 GetFvf() override { return LIGHTNING_FVF; }
    // A bolt of n segments has a triangle at each end and n - 1 quads between: 3 + 6 (n - 1) + 3 =
    // 6 n indices. It has two tips and n pairs of vertices. For n = 4 that is 24 indices and 10
    // vertices. Fill asserts the same counts.
    u32 GetIndexCount() override { return (u32)m_bolts.size() * m_params.numSegments * 6; }
    u32 GetVertexCount() override { return (u32)m_bolts.size() * (m_params.numSegments + 1) * 2; }
    void Fill(u32 vertexCount, void* vertices, u32 vertexFvf, u32 indexCount, u16* indices,
              const GrMatrix* groupTransforms, const GrMatrix* view, u32* result, u32 flags) override;

    void GenerateShape(Bolt& bolt);
    void Displace(BoltNode* nodes, u32 i, u32 j);
    void Spawn(u32 source, u32 targetMask);
    u32  Update(float dt, u32 sourceMask, u32 targetMask);

    std::vector<Bolt>                    m_bolts;
    std::vector<u32>                     m_colors;
    // Has a bit for each target added, so that a caller's mask cannot choose a target that does
    // not exist.
    u32                                  m_targetBits = 0;
    float                                m_flickerTime;
    // Buffers of ended bolts, ready for Spawn. They fit any new bolt, as all are made with
    // numSegments + 2 nodes.
    std::vector<BoltNode*>               m_freeBuffers;
    std::vector<std::unique_ptr<BoltNode[]>> m_buffers;  // every node buffer made, live or free
    Params                               m_params;
    // Entries of m_colors per second of a bolt's age.
    float                                m_colorRate = 0;
    std::vector<Source>                  m_sources;
    std::vector<Target>                  m_targets;
    float                                m_textureBase = 0;
};

// Midpoint displacement: the middle node gets the average of the two ends plus a random shift that
// shrinks with the span, then both halves follow. The ends must be set before the call. With 4
// segments the nodes run from 0 to 5: node 2 is shifted by up to 1.25 x jitter, node 1 by 0.5,
// node 3 by 0.75 and node 4 by 0.5.
void CIGrLightning::Displace(BoltNode* nodes, u32 i, u32 j) {
    if (j - i < 2)
        return;
    const u32   m = i + (j - i) / 2;
    const float g = (float)(j - i) / (float)m_params.numSegments;
    const i32   c = OsRand();
    const i32   e = OsRand();
    nodes[m].a    = (nodes[i].a + nodes[j].a) * 0.5f + m_params.jitter * ((float)e * 2 / IGR_RAND_MAX_F - 1) * g;
    nodes[m].b    = (nodes[i].b + nodes[j].b) * 0.5f + m_params.jitter * ((float)c * 2 / IGR_RAND_MAX_F - 1) * g;
    Displace(nodes, i, m);
    Displace(nodes, m, j);
}

void CIGrLightning::GenerateShape(Bolt& bolt) {
    const u32 last   = m_params.numSegments + 1;
    // The end nodes stay at zero, so the shape starts and finishes on the bolt's endpoints.
    bolt.nodes[0]    = {0, 0};
    bolt.nodes[last] = {0, 0};
    Displace(bolt.nodes, 0, last);
    bolt.textureOffset = (float)OsRand() / IGR_RAND_MAX_F;
}

void CIGrLightning::Spawn(u32 sourceIndex, u32 targetMask) {
    // The bolts' 2 n + 2 vertices each take 16-bit indices. Every bolt of an update starts at age
    // 0, so a long frame fires more than the life over the period keeps alive.
    if ((m_bolts.size() + 1) * (2 * (size_t)m_params.numSegments + 2) > VERTEX_LIMIT)
        return;
    const Source& source = m_sources[sourceIndex];
    u32           mask   = targetMask & source.targetMask;
    // No allowed target means no bolt. The test also keeps the remainder below from dividing by
    // zero.
    if (!mask)
        return;
    const u32 origBits = mask;
    // Chooses one of the set bits at random by clearing that many of the lowest ones. From 10110
    // in binary with skip 1, bit 1 goes and bit 2 is the lowest left, so target 2 is chosen.
    const u32 skip     = (u32)OsRand() % MathBitCount(mask);
    for (u32 k = 0; k < skip; ++k)
        mask &= mask - 1;
    const u32 targetIndex = MathLowBitPos(mask);
    ASSERT((1u << targetIndex) & origBits);
    const Target& target = m_targets[targetIndex];

    // Points from source to target. The target's offset is given the reverse, so hemispheres at
    // both ends face each other.
    const Vec3 d   = IGrVecSub(target.position, source.position);
    Bolt       bolt;
    bolt.end       = IGrVecAdd(target.position, SampleOffset(target.shape, target.rangeMin, target.rangeWidth, IGrVecScaled(d, -1)));
    bolt.lifetime = m_params.lifeMin;
    // Equal limits use no random number; the draws that follow in the sequence depend on this.
    if (m_params.lifeMin != m_params.lifeMax) {
        const float draw = (float)OsRand(), width = m_params.lifeMax - m_params.lifeMin;
        bolt.lifetime    = m_params.lifeMin + draw * width / IGR_RAND_MAX_F;
        if (!std::isfinite(bolt.lifetime))  // a range of -3e38 to 1 overflows times the draw
            bolt.lifetime = m_params.lifeMin + draw / IGR_RAND_MAX_F * width;
    }
    bolt.start     = IGrVecAdd(source.position, SampleOffset(source.shape, source.rangeMin, source.rangeWidth, d));
    if (!IsFinitePoint(bolt.start) || !IsFinitePoint(bolt.end)) {
        // A range whose width overflows, or a point far out offset further: nothing to draw.
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Lightning bolt from or to no finite point not fired.\n");
        return;
    }
    // A buffer is taken after the last early return, so a bolt that is not fired never holds one.
    if (!m_freeBuffers.empty()) {
        bolt.nodes = m_freeBuffers.back();
        m_freeBuffers.pop_back();
    } else {
        m_buffers.push_back(std::make_unique<BoltNode[]>(m_params.numSegments + 2));
        bolt.nodes = m_buffers.back().get();
    }
    bolt.age    = 0;
    bolt.source = sourceIndex;
    bolt.target = targetIndex;
    m_bolts.push_back(bolt);
    // Works on the stored bolt, because the texture offset it sets would be lost on the local
    // copy.
    GenerateShape(m_bolts.back());
}

u32 CIGrLightning::Update(float dt, u32 sourceMask, u32 targetMask) {
    // A long pause counts as one second at most, which also limits how many bolts a source can
    // fire below.
    dt = std::min(dt, 1.0f);

    // Starts as an inside-out box, so the first endpoint sets both corners.
    Vec3 min = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                std::numeric_limits<float>::infinity()};
    Vec3 max = IGrVecScaled(min, -1);
    for (size_t i = 0; i < m_bolts.size();) {
        Bolt& bolt = m_bolts[i];
        bolt.age += dt;
        // A bolt whose source or target moved by a distance that overflows ends with it.
        const bool lost = !IsFinitePoint(bolt.start) || !IsFinitePoint(bolt.end);
        if (lost)
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Lightning bolt moved to no finite point ended.\n");
        if (bolt.age > bolt.lifetime || lost) {
            m_freeBuffers.push_back(bolt.nodes);
            // The last bolt fills the gap and i stays where it is, so the moved bolt is aged and
            // tested in the next pass. The order of the bolts is not kept.
            bolt = m_bolts.back();
            m_bolts.pop_back();
            continue;
        }
        for (const Vec3* p : {&bolt.start, &bolt.end}) {
            min = {std::min(min.x, p->x), std::min(min.y, p->y), std::min(min.z, p->z)};
            max = {std::max(max.x, p->x), std::max(max.y, p->y), std::max(max.z, p->z)};
        }
        ++i;
    }
    // With no bolts left the box is still inside out and must not be set as the bounds.
    if (!m_bolts.empty())
        GrDynamicSetBounds(this, &min, &max);

    m_flickerTime -= dt;
    // The frequency is tested too, as a negative one gives a time that has always run out. The
    // countdown restarts from a full period, so an update reshapes the bolts once at most, however
    // long it was.
    if (m_flickerTime <= 0 && m_params.frequency > 0) {
        m_textureBase = (float)OsRand() * 2 / IGR_RAND_MAX_F - 1;
        m_flickerTime = 1 / m_params.frequency;
        for (Bolt& bolt : m_bolts)
            GenerateShape(bolt);
    }

    const u32 sources = (u32)m_sources.size();
    // Drops bits of sources that do not exist: 3 sources leave the lowest three bits. From 32
    // sources on, the mask is used whole, since shifting a 32-bit value by 32 is undefined.
    u32       fire    = sources >= 32 ? sourceMask : sourceMask & ((1u << sources) - 1);
    while (fire) {
        const u32 index = MathHighBitPos(fire);
        fire &= ~(1u << index);
        Source& source = m_sources[index];
        // Sources outside the mask do not gather time, so they resume where they stopped and do
        // not catch up.
        source.timer += dt;
        // Fires once for each full period passed and carries the rest over. With period 0.25,
        // timer 0.125 and dt 0.5 the timer reaches 0.625, two bolts are due and 0.125 is left. A
        // period is used up even when Spawn fires nothing.
        while (source.period < source.timer) {
            source.timer -= source.period;
            Spawn(index, targetMask & m_targetBits);
        }
    }
    return m_bolts.empty() ? 0 : 1;
}

// Writes each bolt as a ribbon turned to the camera: a tip, n pairs of vertices and another tip.
// Vertex and index counts must be the ones GetVertexCount and GetIndexCount give for the same
// bolts.
void CIGrLightning::Fill(u32 vertexCount, void* vertices, u32 vertexFvf, u32 indexCount, u16* indices,
                         const GrMatrix* groupTransforms, const GrMatrix* view, u32* result, u32 flags) {
    const u32 n = m_params.numSegments;
    ASSERT_MSG(vertexFvf == LIGHTNING_FVF, "vertexFvf == Vertex::Fvf");
    ASSERT_MSG(vertexCount == m_bolts.size() * (n * 2 + 2), "vertexCount == m_bolts.Count() * (m_params.numSegments * 2 + 2)");
    ASSERT_MSG(indexCount == m_bolts.size() * ((n - 1) * 6 + 6),
               "indexCount == m_bolts.Count() * ((m_params.numSegments - 1) * 6 + 6)");
    *result = 0;

    // The camera in the effect's space.
    Vec3 eye = {0, 0, 0};
    if (view)
        GrMatrixInvTransformPoint(view, &eye, 0, 0, 0);
    if (groupTransforms)
        GrMatrixInvTransformPoint(&groupTransforms[0], &eye, eye.x, eye.y, eye.z);

    LightningVertex* pv = (LightningVertex*)vertices;
    u16*             pi = indices;
    for (const Bolt& bolt : m_bolts) {
        const Vec3  s      = bolt.start;
        const Vec3  toEnd  = IGrVecSub(bolt.end, s);
        const float len    = std::sqrt(IGrVecDot(toEnd, toEnd));
        // A bolt of no length has no direction (not 0/0).
        const Vec3 f       = len > 0 ? IGrVecScaled(toEnd, 1 / len) : Vec3{0, 0, 0};
        // At right angles to both the bolt and the line to the camera, so the ribbon's width faces
        // the viewer.
        Vec3       w       = IGrVecCross(IGrVecSub(eye, s), f);
        float      widthSq = IGrVecDot(w, w);
        // The width vector is zero when the camera is in line with the bolt or the bolt has no
        // length. A square that is too small, infinite or not a number is treated likewise, and
        // the ribbon then has no width.
        if (widthSq > 0 && std::isnormal(widthSq))
            w = IGrVecScaled(w, MathRecipSqrt(&widthSq));
        else
            w = {0, 0, 0};
        // Two directions across the bolt, along which the nodes are displaced. Their length is
        // that of f's x-y part, so the displacement fades as a bolt gets steeper and is zero for
        // one along z.
        const Vec3 u = IGrVecCross(f, {0, 0, 1});
        const Vec3 v = IGrVecCross(f, u);

        // Stays in range because Update ends bolts older than their lifetime, and the rate maps
        // lifeMax to the last entry. With lifeMax 0.5 the rate is 30, so an age of 0.2 takes entry
        // 6.
        const u32 index = MathRoundU(m_colorRate * bolt.age);
        ASSERT_MSG(index < m_colors.size(), "index < m_count");
        u32 color = m_colors[index];
        // Halves all four bytes in one step. The mask removes the bit that each byte's shift
        // pushes into the byte below: 0x80FF4020 becomes 0x407FA010, then 0x407F2010.
        if (flags & GR_MATERIAL_HALF_COLOR)
            color = (color >> 1) & 0x7F7F7F7F;
        float u0 = m_textureBase;
        if (m_params.flags & GR_LIGHTNING_RANDOM_OFFSET)
            u0 += bolt.textureOffset;
        // Scrolls by -age x textureScroll, wrapped to a single repeat so the coordinate stays
        // small. With scroll 2 and age 0.75 the remainder is -0.25 and the shift -0.5, the same
        // place in the texture as -1.5. Zero is skipped because it is divided by.
        if (m_params.textureScroll != 0)
            u0 += std::fmod(-bolt.age, 1 / m_params.textureScroll) * m_params.textureScroll;
        // Texture step from one node to the next. Over the n + 1 steps it adds up to len /
        // textureLength, so a bolt of length 30 with texture length 10 shows three repeats.
        const float du = len / (float)(n + 1) / m_params.textureLength;

        // The index of this bolt's first vertex. The vertex limit in Spawn keeps it within 16
        // bits.
        const u16 q = (u16)(pv - (LightningVertex*)vertices);
        *pv++       = {s.x, s.y, s.z, color, u0, 0.5f};
        for (u32 k = 1; k <= n; ++k) {
            // Nodes are evenly spaced along the straight line: with n = 4 at 0.2, 0.4, 0.6 and 0.8
            // of the length.
            const float t    = (float)k / (float)(n + 1);
            const BoltNode& node = bolt.nodes[k];
            // Node values are relative to the length, so a bolt twice as long bends twice as far.
            const Vec3  p    = IGrVecAdd(IGrVecAdd(s, IGrVecScaled(f, t * len)), IGrVecScaled(IGrVecAdd(IGrVecScaled(u, node.b), IGrVecScaled(v, node.a)), len));
            const Vec3  side = IGrVecScaled(w, m_params.halfWidth);
            const float tu   = u0 + (float)k * du;
            *pv++            = {p.x + side.x, p.y + side.y, p.z + side.z, color, tu, 0};
            *pv++            = {p.x - side.x, p.y - side.y, p.z - side.z, color, tu, 1};
        }
        *pv++ = {bolt.end.x, bolt.end.y, bolt.end.z, color, u0 + (float)(n + 1) * du, 0.5f};

        *pi++ = q, *pi++ = (u16)(q + 2), *pi++ = (u16)(q + 1);
        // Written without n - 1, so the unsigned bound cannot wrap. For n = 3 and q = 0 the quads
        // use vertices 1 to 4 and 3 to 6, between the tips at 0 and 7.
        for (u32 j = 0; j + 2 <= n; ++j) {
            const u16 i = (u16)(q + 1 + 2 * j);
            *pi++ = i, *pi++ = (u16)(i + 1), *pi++ = (u16)(i + 2);
            *pi++ = (u16)(i + 1), *pi++ = (u16)(i + 3), *pi++ = (u16)(i + 2);
        }
        *pi++ = (u16)(q + 2 * n - 1), *pi++ = (u16)(q + 2 * n), *pi++ = (u16)(q + 2 * n + 1);
    }
    ASSERT_MSG(pv == (LightningVertex*)vertices + vertexCount, "pv == (Vertex *)vertices + vertexCount");
    ASSERT_MSG(pi == indices + indexCount, "pi == indices + indexCount");
}

// The cast does not check the type, and the handles use the general geometry key. The handle must
// come from GrLightningCreate.
CIGrLightning* LightningFromHandle(HGrLightning lightning) {
    return static_cast<CIGrLightning*>(IGrDynamicFromHandle(lightning));
}


}  // namespace

HGrLightning GrLightningCreate(u32 modelGroup, const float life[2], float frequency, u32 numSegments,
                               float textureScroll, float textureLength, float halfWidth, float jitter, u32 flags) {
    ASSERT(PropIsInteractive());
    IGrCheckRange(life);
    if (!numSegments) {
        // The fill would write the indices of one segment past the buffer.
        LogMsg(LOG_ERROR, "Lightning with 0 segments: drawn with 1.\n");
        numSegments = 1;
    }
    // The values follow the order of Params. Two floats swapped here would still compile.
    const Params params = {life[0], life[1], flags, frequency, numSegments, textureScroll, textureLength, halfWidth,
                           jitter};
    auto* lightning = new CIGrLightning(modelGroup, params);
    return (HGrLightning)HandleCreate(lightning, "HGrLightning", GR_HANDLE_KEY_GEOMETRY, nullptr, nullptr);
}

// The returned index is the source's bit in the sourceMask of GrLightningUpdate and the index that
// GrLightningSetSource takes.
u32 GrLightningAddSource(HGrLightning lightning, u32 shape, float period, const float range[2], const Vec3* position,
                         u32 targetMask) {
    CIGrLightning* ptr = LightningFromHandle(lightning);
    IGrCheckRange(range);
    Source source;
    source.position   = *position;
    source.shape      = shape;
    source.rangeMin   = range[0];
    source.rangeWidth = range[1] - range[0];
    source.period     = std::max(period, 0.01f);
    const float draw  = (float)OsRand();
    // Starts at a random point of the period, so that sources added together do not all fire at
    // once.
    source.timer      = source.period * draw / IGR_RAND_MAX_F;
    if (!std::isfinite(source.timer))  // a period of 1e35 overflows times the draw
        source.timer = source.period * (draw / IGR_RAND_MAX_F);
    source.targetMask = targetMask;
    ptr->m_sources.push_back(source);
    return (u32)ptr->m_sources.size() - 1;
}

void GrLightningAddTarget(HGrLightning lightning, u32 shape, const float range[2], const Vec3* position) {
    CIGrLightning* ptr = LightningFromHandle(lightning);
    ASSERT_MSG(ptr->m_targets.size() < GR_LIGHTNING_MAX_TARGETS, "m_targets.Count() < 32");
    IGrCheckRange(range);
    // The size before the push is the new target's index. It has to stay below 32 for the shift
    // and for the masks.
    ptr->m_targetBits |= 1u << ptr->m_targets.size();
    ptr->m_targets.push_back({*position, shape, range[0], range[1] - range[0]});
}

void GrLightningSetSource(HGrLightning lightning, u32 index, u32 shape, float period, const float range[2],
                          const Vec3* position, u32 targetMask) {
    CIGrLightning* ptr = LightningFromHandle(lightning);
    ASSERT_MSG(index < ptr->m_sources.size(), "index < m_sources.Count()");
    IGrCheckRange(range);
    Source& source    = ptr->m_sources[index];
    source.shape      = shape;
    source.rangeMin   = range[0];
    source.rangeWidth = range[1] - range[0];
    source.period     = std::max(period, 0.01f);  // as when added: a period of 0 would fire for ever
    source.targetMask = targetMask;
    // Taken before the position is overwritten. Living bolts are shifted by the same distance and
    // keep their random offset, while a new shape or range affects later bolts. The timer runs on.
    const Vec3 moved  = IGrVecSub(*position, source.position);
    source.position   = *position;
    for (Bolt& bolt : ptr->m_bolts)
        if (bolt.source == index)
            bolt.start = IGrVecAdd(bolt.start, moved);
}

void GrLightningSetTarget(HGrLightning lightning, u32 index, u32 shape, const float range[2], const Vec3* position) {
    CIGrLightning* ptr = LightningFromHandle(lightning);
    ASSERT_MSG(index < ptr->m_targets.size(), "index < m_targets.Count()");
    IGrCheckRange(range);
    Target& target    = ptr->m_targets[index];
    target.shape      = shape;
    target.rangeMin   = range[0];
    target.rangeWidth = range[1] - range[0];
    // As for sources: the move is measured against the old position, and the ends of living bolts
    // follow it.
    const Vec3 moved  = IGrVecSub(*position, target.position);
    target.position   = *position;
    for (Bolt& bolt : ptr->m_bolts)
        if (bolt.target == index)
            bolt.end = IGrVecAdd(bolt.end, moved);
}

// Turns the keys into evenly spaced samples, so that Fill can look a colour up by age. At least
// one colour is needed, as colors[0] is read in any case; times are seconds of a bolt's age in
// ascending order.
void GrLightningSetColors(HGrLightning lightning, u32 count, const float* times, const u32* colors) {
    CIGrLightning* ptr     = LightningFromHandle(lightning);
    const float    lifeMax = ptr->m_params.lifeMax;
    ptr->m_colors.clear();
    if (count < 2 || !(lifeMax > 0)) {
        if (count >= 2)  // the rate would be 0 / 0
            LogMsg(LOG_ERROR, "Lightning colour ramp over a life of %g s: its first colour only.\n", (double)lifeMax);
        ptr->m_colors.push_back(colors[0]);
        ptr->m_colorRate = 0;
        return;
    }
    const float samples = lifeMax * 60;
    // Sixty samples per second of life, up to 16 entries. A life of 0.125 gives 7.5, so 8 entries
    // at a rate of 56 per second; from 0.25 on there are 16. Below a sixtieth of a second there is
    // one entry and the rate is 0.
    const u32   n       = samples >= (float)(COLOR_SAMPLES - 1) ? COLOR_SAMPLES : MathFloorU(samples) + 1;
    ptr->m_colorRate = (float)(n - 1) / lifeMax;
    const float step = 1 / ptr->m_colorRate;
    float       t    = 0;
    float       prevTime = 0;
    u32         prevColor = colors[0];
    u32         next      = 0;
    for (u32 entry = 0; entry < n; ++entry, t += step) {
        // Moves on to the first key at or after t, with the key before it in prevTime and
        // prevColor. Up to the first key both colours are colors[0], so the ramp starts flat.
        while (t > times[next] && next < count) {
            prevTime  = times[next];
            prevColor = colors[next];
            if (next + 1 < count) {
                ++next;
            } else {
                break;  // both are the last key from here on
            }
        }
        const float  nextTime = times[next];
        // The weight is 0 when both keys have the same time, as past the last key. That avoids a
        // division by zero and holds the last colour.
        const double w = prevTime < nextTime ? (double)(std::min(t, nextTime) - prevTime) / (double)(nextTime - prevTime) : 0;
        u32          color = 0;
        for (u32 shift = 0; shift < 32; shift += 8) {
            // Each byte is blended on its own and the fraction is cut off: from 200 to 100 at
            // weight 0.25 gives 150 + 25 = 175.
            const double channel = (double)((prevColor >> shift) & 0xFF) * (1 - w) + (double)((colors[next] >> shift) & 0xFF) * w;
            color |= ((u32)channel & 0xFF) << shift;
        }
        ptr->m_colors.push_back(color);
    }
}

// Returns 1 while there are bolts to draw and 0 otherwise, counting those fired in this call.
u32 GrLightningUpdate(HGrLightning lightning, float dt, u32 sourceMask, u32 targetMask) {
    return LightningFromHandle(lightning)->Update(dt, sourceMask, targetMask);
}
