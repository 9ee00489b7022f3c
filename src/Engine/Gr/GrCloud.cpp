// Particle clouds over the dynamic-geometry base.
#include "Engine/Gr/GrCloud.h"

#include "Base/Os/Err.h"
#include "Base/Os/OsRand.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrDynamic.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMathPriv.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Moves particles through forces, drag and obstacle planes, spawns them from emitters and writes
// them out as camera-facing or flat shapes. GrCloudUpdate integrates the living particles first,
// then steps the active emitters, whose newborns are integrated for the part of the step they have
// lived, and last derives the bounds from the survivors. Fill reads the same particle list, may
// reorder it by depth and looks up colour and size by age in ramps sampled in advance. The setters
// prepare emitters, ramps, texture sheet and obstacles; an emitter's transform is to be set before
// the update that uses it.
constexpr u32   CLOUD_FVF        = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1);  // 265
constexpr u32   RAMP_SAMPLES_MAX = 256;
constexpr u32   SORT_FLAGS       = 0xE0000;  // the material flags of depth-sorted translucent materials
constexpr u32   PARTICLES_MAX    = 128;      // reserved per emitter at most
// At 4 vertices a quad, the last of 16384 particles ends at index 65535.
constexpr u32   PARTICLE_LIMIT   = 16384;    // a cloud's; the 4 vertices of each quad take 16-bit indices

// Fill writes these straight into the vertex buffer, so the field order has to follow CLOUD_FVF;
// the assertion below checks the size but not the order.
struct CloudVertex {
    float x, y, z;
    u32   color;
    float u, v;
};
static_assert(sizeof(CloudVertex) == GrFvfGetStride(CLOUD_FVF));

// The order of the list has no meaning: Integrate fills gaps with the last particle and Fill may
// sort it, so an index must not be kept across those calls. frame picks a rotation for flat quads,
// not a texture-sheet frame.
struct Particle {
    Vec3  position, velocity, acceleration;
    float inverseMass, age, lifetime;
    u32   frame;
};
static_assert(sizeof(Particle) == 13 * 4);

// Ranges are stored as minimum and width, the form Random takes. accumulator is the time gathered
// towards the next spawn, and prevPosition and prevVelocity are the start of the path EmitterStep
// interpolates. model is a handle of the emitter's own, closed by ReleaseEmitters or when another
// model is set.
struct Emitter {
    u32             shape;
    float           accumulator, period, radiusMin, radiusWidth;
    Vec3            velocity;
    float           inheritMin, inheritWidth, normalMin, normalWidth, randomMin, randomWidth, massMin, massWidth;
    Vec3            prevPosition, prevVelocity;
    HGrModel        model;
    std::vector<u32> submodels;
    GrMatrix        matrix;
};

struct TextureSheet {
    u32                columns, rows, firstFrame, frameCount;
    float              framesPerSecond;
    // Eight floats a frame, corner by corner in the order of Fill's quad corners.
    std::vector<float> uv;  // frameCount x 4 pairs
};

// The front of the plane is where the dot product of the normal and a position, plus plane[3], is
// above 0. Bouncing mirrors about the normal, which works out only for a normal of unit length.
struct Obstacle {
    float plane[4];
    u32   type;
    float friction;
};


// min + rand() * width / 32767, min when width is 0.
float Random(float min, float width) {
    // A fixed value uses up no random number.
    if (width == 0)
        return min;
    return min + (float)OsRand() * width / IGR_RAND_MAX_F;
}

float RandomSigned() {
    return (float)OsRand() / IGR_RAND_MAX_F * 2 - 1;
}

// A random vector of the range: in the ball of radius width for min 0, else a uniform direction
// times random(min, width).
Vec3 RandomVector(float min, float width) {
    if (min == 0 && width == 0)
        return {0, 0, 0};
    // Draws points in a cube and repeats until one lies in the ball. Unlike a random direction
    // times a random length, this does not crowd the points near the centre.
    if (min == 0) {
        for (;;) {
            const float x = RandomSigned() * width;
            const float y = RandomSigned() * width;
            const float z = RandomSigned() * width;
            if (x * x + y * y + z * z <= width * width)
                return {x, y, z};
        }
    }
    Vec3  dir;
    float lengthSq;
    do {
        const float x = RandomSigned();
        const float y = RandomSigned();
        const float z = RandomSigned();
        dir           = {x, y, z};
        // Lengths above 1 are rejected so that the cube's corners do not favour some directions,
        // and 0 because the division below needs a length.
        lengthSq      = IGrVecDot(dir, dir);
    } while (!(lengthSq > 0 && lengthSq <= 1));
    // Brings the direction to unit length and to the drawn size in one factor: (0.3, 0, 0.4) has
    // length 0.5, so a drawn size of 2 scales it by 4 to (1.2, 0, 1.6).
    return IGrVecScaled(dir, Random(min, width) / std::sqrt(lengthSq));
}

Vec3 Row(const GrMatrix& m, u32 r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}

// The cubic Hermite curve from p0 to p1 with tangents t0 and t1, and its derivative in s.
Vec3 Hermite(const Vec3& p0, const Vec3& t0, const Vec3& p1, const Vec3& t1, float s) {
    // s runs from 0 at p0 to 1 at p1 and the tangents are per unit of s, so a velocity has to be
    // multiplied by the duration first. Halfway the weights are 0.5, 0.125, 0.5 and -0.125.
    const float s2 = s * s, s3 = s2 * s;
    const float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
    return IGrVecAdd(IGrVecAdd(IGrVecScaled(p0, h00), IGrVecScaled(t0, h10)), IGrVecAdd(IGrVecScaled(p1, h01), IGrVecScaled(t1, h11)));
}
Vec3 HermiteTangent(const Vec3& p0, const Vec3& t0, const Vec3& p1, const Vec3& t1, float s) {
    const float s2 = s * s;
    const float d00 = 6 * s2 - 6 * s, d10 = 3 * s2 - 4 * s + 1, d01 = -6 * s2 + 6 * s, d11 = 3 * s2 - 2 * s;
    return IGrVecAdd(IGrVecAdd(IGrVecScaled(p0, d00), IGrVecScaled(t0, d10)), IGrVecAdd(IGrVecScaled(p1, d01), IGrVecScaled(t1, d11)));
}

u32 LerpColor(u32 a, u32 b, float w) {
    u32 out = 0;
    // Blends each byte by itself so that no channel carries into its neighbour, and drops the
    // fraction: halfway from 0 to 255 gives 127.
    for (u32 shift = 0; shift < 32; shift += 8) {
        const float ca = (float)((a >> shift) & 0xFF), cb = (float)((b >> shift) & 0xFF);
        out |= ((u32)(ca + (cb - ca) * w) & 0xFF) << shift;
    }
    return out;
}

// The particle system behind an HGrCloud. It owns its emitters' model handles and holds one
// reference to the rebirth cloud, taken in GrCloudCreate, and gives both back when destroyed.
class CIGrCloud : public CIGrDynamic {
public:
    CIGrCloud(u32 modelGroup) : CIGrDynamic(modelGroup) {}
    ~CIGrCloud() override {
        ReleaseEmitters();
        if (m_rebirthCloud)
            m_rebirthCloud->Release();
    }

    u32 GetFvf() override { return CLOUD_FVF; }
    u32 GetIndexCount() override { return (m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 6 * (u32)m_particles.size() : 0; }
    // Adds the flag bit itself to 3 to reach the 4 vertices of a quad, so it depends on
    // GR_CLOUD_QUAD_GEOMETRY being 1. Without quads a particle is a single triangle and has no
    // indices.
    u32 GetVertexCount() override { return (3 + (m_flags & GR_CLOUD_QUAD_GEOMETRY)) * (u32)m_particles.size(); }
    void Fill(u32 vertexCount, void* vertices, u32 vertexFvf, u32 indexCount, u16* indices,
              const GrMatrix* groupTransforms, const GrMatrix* view, u32* result, u32 flags) override;

    float MaxLifetime() const { return m_lifetimeMin + m_lifetimeWidth; }
    void  ReleaseEmitters() {
        for (Emitter& emitter : m_emitters)
            if (emitter.model)
                HandleClose(emitter.model);
        m_emitters.clear();
    }
    // Integrates particle i over t; false when it died (the last particle took its place).
    bool Integrate(u32 i, float t);
    void Extend(const Vec3& p) {
        m_min = {std::min(m_min.x, p.x), std::min(m_min.y, p.y), std::min(m_min.z, p.z)};
        m_max = {std::max(m_max.x, p.x), std::max(m_max.y, p.y), std::max(m_max.z, p.z)};
    }
    void EmitterStep(Emitter& emitter, float dt);

    bool                  m_updated = false;
    Vec3                  m_force{}, m_acceleration{};
    float                 m_drag = 0, m_lifetimeMin = 0, m_lifetimeWidth = 0;
    u32                   m_rebirthProbability = 0;
    CIGrDynamic*          m_rebirthCloud       = nullptr;
    u32                   m_flags              = 0;
    bool                  m_hasSheet           = false;
    TextureSheet          m_sheet{};
    std::vector<Emitter>  m_emitters;
    std::vector<Particle> m_particles;
    // Holds at least one colour, white until a ramp is set, because Fill clamps its sample to size
    // - 1.
    std::vector<u32>      m_colors{0xFFFFFFFF};
    std::vector<float>    m_scales;
    // Without a scale ramp this is the size of the particles; with one it is the largest key,
    // which GrCloudUpdate uses to pad the bounds.
    float                 m_baseSize   = 0;
    float                 m_sampleRate = 0;
    std::vector<Obstacle> m_obstacles;
    Vec3                  m_min{}, m_max{};
};

bool CIGrCloud::Integrate(u32 i, float t) {
    Particle& p = m_particles[i];
    p.age += t;
    if (p.lifetime < p.age) {
        // The last particle fills the gap, so removal costs the same wherever it happens. On false
        // the caller has to look at index i again, as it now holds a different particle or lies
        // past the end.
        p = m_particles.back();
        m_particles.pop_back();
        return false;
    }
    const Vec3  oldPosition = p.position;
    Vec3        oldVelocity = p.velocity;
    const float k           = m_drag;
    // The velocity change over t from acceleration less drag. The position then uses the mean of
    // old and new velocity: with v = 10, no acceleration, drag 0.5 and t = 0.1 the change is -0.5,
    // so the particle moves 0.975 and goes on at 9.5.
    const Vec3  dv          = {t * (p.acceleration.x - k * p.velocity.x), t * (p.acceleration.y - k * p.velocity.y),
                               t * (p.acceleration.z - k * p.velocity.z)};
    p.position              = {p.position.x + t * (p.velocity.x + dv.x / 2), p.position.y + t * (p.velocity.y + dv.y / 2),
                               p.position.z + t * (p.velocity.z + dv.z / 2)};
    p.velocity              = IGrVecAdd(p.velocity, dv);
    for (const Obstacle& o : m_obstacles) {
        const Vec3  n  = {o.plane[0], o.plane[1], o.plane[2]};
        const float d1 = IGrVecDot(n, p.position) + o.plane[3];
        const float d0 = IGrVecDot(n, oldPosition) + o.plane[3];
        // Counts a hit only when the move started in front of the plane and ended on or behind it.
        // A particle that is already behind, or comes from there, passes freely.
        if (!(d1 <= 0 && 0 < d0))
            continue;
        switch (o.type) {
            case GR_CLOUD_OBSTACLE_KILL:
                p = m_particles.back();
                m_particles.pop_back();
                return false;
            case GR_CLOUD_OBSTACLE_BOUNCE:
            case GR_CLOUD_OBSTACLE_DAMP:
            case GR_CLOUD_OBSTACLE_STICK: {
                // The share of the move made before contact: starting 3 in front and ending 1
                // behind gives 3 / 4. Position and velocity are taken back to that moment.
                const float f = d0 / (d0 - d1);
                p.position    = IGrVecAdd(IGrVecScaled(p.position, f), IGrVecScaled(oldPosition, 1 - f));
                p.velocity    = IGrVecAdd(IGrVecScaled(p.velocity, f), IGrVecScaled(oldVelocity, 1 - f));
                // If drag or acceleration has already turned the velocity away from the plane by
                // the moment of contact, the part along the normal is removed before the response.
                if (IGrVecDot(n, p.velocity) > 0) {
                    p.velocity     = IGrVecSub(p.velocity, IGrVecScaled(n, IGrVecDot(n, p.velocity)));
                    p.acceleration = IGrVecSub(p.acceleration, IGrVecScaled(n, IGrVecDot(n, p.acceleration)));
                    // oldVelocity gets the same treatment as the velocity throughout, because a
                    // later obstacle in this loop blends with it.
                    oldVelocity    = IGrVecSub(oldVelocity, IGrVecScaled(n, IGrVecDot(n, oldVelocity)));
                }
                if (o.type == GR_CLOUD_OBSTACLE_STICK) {
                    // Without velocity and acceleration the particle rests at the point of contact
                    // until its lifetime ends. The break leaves the switch and not the loop, so
                    // the remaining obstacles are still tested.
                    p.velocity = p.acceleration = oldVelocity = {0, 0, 0};
                    break;
                }
                if (o.type == GR_CLOUD_OBSTACLE_BOUNCE) {
                    // Mirrors the velocity: with the normal along z, (4, 0, -6) becomes (4, 0, 6).
                    // GR_CLOUD_OBSTACLE_DAMP skips this, so its particles are slowed and go on in
                    // the direction they had.
                    p.velocity  = IGrVecSub(p.velocity, IGrVecScaled(n, 2 * IGrVecDot(n, p.velocity)));
                    oldVelocity = IGrVecSub(oldVelocity, IGrVecScaled(n, 2 * IGrVecDot(n, oldVelocity)));
                }
                p.velocity  = IGrVecScaled(p.velocity, 1 - o.friction);
                // Spends the rest of the step after contact with the new velocity: a hit at f =
                // 0.75 leaves a quarter of t.
                p.position  = IGrVecAdd(p.position, IGrVecScaled(p.velocity, t * (1 - f)));
                oldVelocity = IGrVecScaled(oldVelocity, 1 - o.friction);
                break;
            }
            default:
                ASSERT_MSG(false, "No valid case for switch variable 'obstacle->type'");
        }
    }
    // Reached by survivors alone, so particles that died do not widen the bounds.
    Extend(p.position);
    return true;
}

void CIGrCloud::EmitterStep(Emitter& e, float dt) {
    // Not due yet: the time is saved up. Together with the loop below this leaves the accumulator
    // under one period.
    if (e.period > e.accumulator + dt) {
        e.accumulator += dt;
        return;
    }
    const Vec3 c = {e.matrix.m[0][3], e.matrix.m[1][3], e.matrix.m[2][3]};
    // dt is not 0 here, as GrCloudUpdate returns before it steps emitters with no time.
    const Vec3 w = IGrVecScaled(IGrVecSub(c, e.prevPosition), 1 / dt);

    // Spawn points of a model emitter: one submodel's vertices with their normals, in world space.
    std::vector<float> points;  // position and normal, six floats a vertex
    if (e.shape == GR_CLOUD_MODEL && e.model && !e.submodels.empty()) {
        CIGrModel*    model    = IGrModelFromHandle(e.model);
        // One submodel is drawn for the whole step, so its vertices are converted once however
        // many particles are born. An index past the model's submodels, or geometry that is no
        // geoset, leaves points empty.
        const u32     index    = (u32)OsRand() % (u32)e.submodels.size();
        const u32     submodel = e.submodels[index];
        CIGrIdObject* geometry = submodel < IGrModelGetSubmodelCount(model) ? IGrModelGetSubmodelGeometry(model, submodel)
                                                                            : nullptr;
        if (geometry && geometry->m_type == DDI_ID_GEOSET) {
            u32         count = 0, fvf = 0;
            const void* source = nullptr;
            DdiGeosetGetVertices(geometry->m_id, &count, &source, &fvf);
            u32             groups   = 0;
            const GrMatrix* matrices = nullptr;
            IGrModelGetSubmodelTransforms(model, submodel, &groups, &matrices);
            if (count && groups) {
                points.resize((size_t)count * 6);
                GrFvfConvert(points.data(), 0, GR_FVF_POSITION | GR_FVF_NORMAL, source, fvf, count, matrices, 1);
            }
        }
    }

    // Velocities become tangents of a curve whose parameter covers this step from 0 to 1.
    // Particles are born along that curve, so a fast emitter leaves a smooth trail and not clumps
    // at its position in each frame.
    const Vec3 t0 = IGrVecScaled(e.prevVelocity, dt), t1 = IGrVecScaled(w, dt);
    e.accumulator += dt;
    const float maxLifetime = MaxLifetime();
    // Whole periods whose particles would already be dead are skipped; rounding down keeps the
    // youngest of them, which a period longer than twice the life would otherwise never spawn.
    // They go as the exact remainder: their count may not fit 32 bits, and subtracting it from a
    // time coarser than the period would leave more than a period, which the loop below takes a
    // period at a time without the time ever changing.
    if (e.accumulator > maxLifetime)
        e.accumulator = maxLifetime + std::fmod(e.accumulator - maxLifetime, e.period);
    const Vec3 row0 = Row(e.matrix, 0), row1 = Row(e.matrix, 1);
    while (e.accumulator >= e.period) {
        // What remains is the time since this particle's birth, used for its place on the curve
        // and for its first integration. It comes off before the test for a full cloud, so that
        // the loop also ends when nothing can spawn.
        e.accumulator -= e.period;
        // A full cloud spawns nothing: a life of n periods keeps n + 1 particles at the moment
        // the oldest reaches it as the newest is born.
        if (m_particles.size() >= PARTICLE_LIMIT)
            continue;
        // The birth moment as a fraction of the step: with dt 0.1 and 0.025 left over, s is 0.75.
        // The accumulator held at most one period when the step began, so what is left here is at
        // most dt and s does not fall below 0.
        const float s = (dt - e.accumulator) / dt;
        Particle    p;
        p.position = Hermite(e.prevPosition, t0, c, t1, s);
        Vec3 o     = {0, 0, 0};
        // With a zero radius range the shape is passed over and the particle starts on the
        // emitter's path.
        if (e.radiusMin != 0 || e.radiusWidth != 0) {
            switch (e.shape) {
                case GR_CLOUD_RING: {
                    const float theta = (float)OsRand() / IGR_RAND_MAX_F * IGR_TWO_PI;
                    const float rho   = Random(e.radiusMin, e.radiusWidth);
                    // Lies in the plane of the matrix's first two rows, at a distance between the
                    // two radii.
                    o = IGrVecAdd(IGrVecScaled(row0, rho * std::cos(theta)), IGrVecScaled(row1, rho * std::sin(theta)));
                    break;
                }
                case GR_CLOUD_LINE:
                    o = IGrVecScaled(row0, Random(e.radiusMin, e.radiusWidth));
                    break;
                case GR_CLOUD_RECT: {
                    const float a = ((float)OsRand() / IGR_RAND_MAX_F - 0.5f) * 2;
                    const float b = ((float)OsRand() / IGR_RAND_MAX_F - 0.5f) * 2;
                    // Here the radius pair holds half extents and not a range: with 1 and 3 the
                    // rectangle reaches 3 to either side along row 0 and 1 along row 1.
                    o = IGrVecAdd(IGrVecScaled(row0, (e.radiusMin + e.radiusWidth) * a), IGrVecScaled(row1, e.radiusMin * b));
                    break;
                }
                case GR_CLOUD_SPHERE:
                    o = RandomVector(e.radiusMin, e.radiusWidth);
                    break;
                case GR_CLOUD_MODEL:
                    if (!points.empty()) {
                        const u32   vertex = (u32)OsRand() % (u32)(points.size() / 6);
                        const float* pn    = &points[(size_t)vertex * 6];
                        // Replaces the position on the path by a vertex of the model. The offset
                        // is then flipped if it points against the normal, so particles start on
                        // the outer side of the surface.
                        p.position         = {pn[0], pn[1], pn[2]};
                        o                  = RandomVector(e.radiusMin, e.radiusWidth);
                        if (IGrVecDot(o, {pn[3], pn[4], pn[5]}) < 0)
                            o = IGrVecScaled(o, -1);
                    }
                    break;
                default:
                    ASSERT_MSG(false, "No valid case for switch variable 'emitter->shape'");
            }
        }
        p.position = IGrVecAdd(p.position, o);

        p.velocity = e.velocity;
        if (e.inheritMin != 0 || e.inheritWidth != 0) {
            const float factor = Random(e.inheritMin, e.inheritWidth);
            // The curve's derivative is per unit of s, and a unit of s lasts dt seconds, so
            // dividing by dt gives units a second.
            p.velocity         = IGrVecAdd(p.velocity, IGrVecScaled(HermiteTangent(e.prevPosition, t0, c, t1, s), factor / dt));
        }
        // Pushes along the offset o, whose length counts too: a particle born twice as far out
        // gets twice the speed for the same random factor, and one without an offset gets none.
        if (e.normalMin != 0 || e.normalWidth != 0)
            p.velocity = IGrVecAdd(p.velocity, IGrVecScaled(o, Random(e.normalMin, e.normalWidth)));
        if (e.randomMin != 0 || e.randomWidth != 0)
            p.velocity = IGrVecAdd(p.velocity, RandomVector(e.randomMin, e.randomWidth));

        // GrCloudAddEmitter asserts a minimum mass above 0, which keeps this division defined.
        p.inverseMass  = 1 / Random(e.massMin, e.massWidth);
        p.age          = 0;
        p.lifetime     = Random(m_lifetimeMin, m_lifetimeWidth);
        // The cloud's force is divided by the mass while its acceleration is not, so mass changes
        // the response to the first alone. A force of 6 on mass 2 adds 3.
        p.acceleration = IGrVecAdd(IGrVecScaled(m_force, p.inverseMass), m_acceleration);
        p.frame        = (u32)OsRand() & 15;
        m_particles.push_back(p);
        // Ages the newborn to the end of the step. It has to be in the list first, because
        // Integrate works by index and may remove it again if it hits a kill plane or has outlived
        // its life.
        Integrate((u32)m_particles.size() - 1, e.accumulator);
    }
    // The end of this step's curve becomes the start of the next, in position and in velocity, so
    // the two join without a kink.
    e.prevPosition = c;
    e.prevVelocity = w;
}

void CIGrCloud::Fill(u32 vertexCount, void* vertices, u32 vertexFvf, u32 indexCount, u16* indices,
                     const GrMatrix* groupTransforms, const GrMatrix* view, u32* result, u32 flags) {
    const bool quads = (m_flags & GR_CLOUD_QUAD_GEOMETRY) != 0;
    const u32  count = (u32)m_particles.size();
    ASSERT_MSG(vertexFvf == CLOUD_FVF, "vertexFvf == CloudVertex::Fvf");
    ASSERT_MSG(vertexCount == (quads ? 4 * count : 3 * count),
               "vertexCount == ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 4 * m_particleArray.Count() : 3 * m_particleArray.Count())");
    ASSERT_MSG(indexCount == (quads ? 6 * count : 0),
               "indexCount == ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 6 * m_particleArray.Count() : 0)");
    *result = 1;

    GrMatrix identity;
    GrMatrixIdentity(&identity);
    const GrMatrix& g = groupTransforms ? groupTransforms[0] : identity;
    const GrMatrix& v = view ? *view : identity;
    if (flags & SORT_FLAGS) {
        // Depth along the view's z row after the group transform. Larger values are drawn first,
        // so nearer particles blend over farther ones, and the stable sort keeps particles of
        // equal depth from changing places between frames.
        auto depth = [&](const Particle& p) {
            Vec3 world;
            GrMatrixTransformPoint(&g, &world, &p.position);
            return v.m[2][0] * world.x + v.m[2][1] * world.y + v.m[2][2] * world.z + v.m[2][3];
        };
        std::stable_sort(m_particles.begin(), m_particles.end(),
                         [&](const Particle& a, const Particle& b) { return depth(a) > depth(b); });
    }
    // Corners are built from camera axes and do not pass through the group matrix, so its scale,
    // taken from row 0, is applied to them here.
    const float s = std::sqrt(g.m[0][0] * g.m[0][0] + g.m[0][1] * g.m[0][1] + g.m[0][2] * g.m[0][2]);

    // Takes an offset in the camera's x and y back to world space. The corners come out the same
    // for the whole cloud, so they are made once and added to each particle's centre.
    auto inCamera = [&](float x, float y) {
        Vec3 out;
        GrMatrixInvTransformVector(&v, &out, x, y, 0);
        return out;
    };
    Vec3 corners[4];
    if (quads) {
        const float c[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};
        for (u32 k = 0; k < 4; ++k)
            corners[k] = inCamera(c[k][0] * s, c[k][1] * s);
    } else {
        // A triangle that just encloses the square from -0.5 to 0.5. With the texture coordinates
        // used below, u and v run from 0 to 1 across that square, so the whole image shows with 3
        // vertices and no indices.
        const float c[3][2] = {{0, 1.5f}, {1, -0.5f}, {-1, -0.5f}};
        // Without a ramp the sizes are equal, so the size is multiplied in once here and the loop
        // below uses 1.
        const float scale   = m_scales.empty() ? s * m_baseSize : s;
        for (u32 k = 0; k < 3; ++k)
            corners[k] = inCamera(c[k][0] * scale, c[k][1] * scale);
    }
    Vec3 flatTable[16];
    if (m_flags & GR_CLOUD_FLAT)
        for (u32 k = 0; k < 16; ++k) {
            // Sixteen directions 22.5 degrees apart in the world's xy plane. A flat quad takes
            // four entries that are 4 apart, or 90 degrees: frame 2 uses 2, 6, 10 and 14.
            const float theta = -22.5f * (float)k * 3.14159265f / 180;
            flatTable[k]      = {0.5f * std::cos(theta) * s, 0.5f * std::sin(theta) * s, 0};
        }

    CloudVertex* out = (CloudVertex*)vertices;
    for (u32 i = 0; i < count; ++i) {
        const Particle& p      = m_particles[i];
        // Age becomes a ramp index, clamped because rounding or a late age may pass the end. A
        // single colour goes with rate 0 and sample 0, unless a scale ramp has set the rate.
        const u32       sample = std::min(MathRoundU(p.age * m_sampleRate), (u32)m_colors.size() - 1);
        const float     size   = m_scales.empty() ? m_baseSize : m_scales[std::min(sample, (u32)m_scales.size() - 1)];
        u32             color  = m_colors[sample];
        // Halves the four bytes at once; the mask removes the bit each byte would pass to the one
        // below. 0xFF804020 becomes 0x7F402010.
        if (flags & GR_MATERIAL_HALF_COLOR)
            color = (color >> 1) & 0x7F7F7F7F;
        Vec3 world;
        GrMatrixTransformPoint(&g, &world, &p.position);
        if (quads) {
            const Vec3* c = corners;
            Vec3        flat[4];
            if (m_flags & GR_CLOUD_FLAT) {
                const u32 f = p.frame;
                flat[0] = flatTable[f & 15], flat[1] = flatTable[(f + 4) & 15], flat[2] = flatTable[(f + 8) & 15],
                flat[3] = flatTable[(f + 12) & 15];
                c       = flat;
            }
            float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
            if (m_hasSheet) {
                // The modulo makes the animation loop and keeps the frame inside the table of 8
                // floats a frame.
                const u32 frame = (MathRoundU(m_sheet.framesPerSecond * p.age) + m_sheet.firstFrame) % m_sheet.frameCount;
                std::copy(&m_sheet.uv[(size_t)frame * 8], &m_sheet.uv[(size_t)frame * 8] + 8, uv);
            }
            for (u32 k = 0; k < 4; ++k) {
                const Vec3 q = IGrVecAdd(world, IGrVecScaled(c[k], size));
                *out++       = {q.x, q.y, q.z, color, uv[2 * k], uv[2 * k + 1]};
            }
            const u16 base = (u16)(4 * i);
            // Two triangles, 0-1-3 and 3-1-2, that share the diagonal between corners 1 and 3.
            const u16 quad[6] = {base, (u16)(base + 1), (u16)(base + 3), (u16)(base + 3), (u16)(base + 1), (u16)(base + 2)};
            indices = std::copy(quad, quad + 6, indices);
        } else {
            const float uv[6] = {0.5f, -1, 1.5f, 1, -0.5f, 1};
            const float scale = m_scales.empty() ? 1 : size;
            for (u32 k = 0; k < 3; ++k) {
                const Vec3 q = IGrVecAdd(world, IGrVecScaled(corners[k], scale));
                *out++       = {q.x, q.y, q.z, color, uv[2 * k], uv[2 * k + 1]};
            }
        }
    }
}

CIGrCloud* CloudFromHandle(HGrCloud cloud) {
    return static_cast<CIGrCloud*>(IGrDynamicFromHandle(cloud));
}


// The n ramp samples: sample k is the keys' value at age k / rate, linear between neighbours.
template <class T, class LERP>
std::vector<T> Resample(u32 keys, const float* times, const T* values, u32 n, float rate, LERP lerp) {
    std::vector<T> out;
    for (u32 k = 0; k < n; ++k) {
        const float age = rate > 0 ? (float)k / rate : 0;
        // Ages before the first key take its value and ages past the last key take that one's, so
        // a ramp need not cover the whole life. The search below expects the times in ascending
        // order.
        if (keys == 1 || age <= times[0]) {
            out.push_back(values[0]);
            continue;
        }
        u32 next = 1;
        while (next < keys && times[next] < age)
            ++next;
        if (next == keys) {
            out.push_back(values[keys - 1]);
            continue;
        }
        const float span = times[next] - times[next - 1];
        // The age's place between two keys: with keys at 0 and 2 and values 1 and 5, age 0.5 gives
        // w = 0.25 and the value 2.
        const float w    = span > 0 ? (age - times[next - 1]) / span : 1;
        out.push_back(lerp(values[next - 1], values[next], w));
    }
    return out;
}

u32 RampSampleCount(float maxLifetime) {
    // Sixty samples a second and one more for the end of the life: 2 seconds give 121. From 4.25
    // seconds on the count stays at 256 and the samples lie further apart.
    const float samples = maxLifetime * 60;
    return samples >= (float)(RAMP_SAMPLES_MAX - 1) ? RAMP_SAMPLES_MAX : MathFloorU(samples) + 1;
}

}  // namespace

HGrCloud GrCloudCreate(u32 modelGroup, float size, const Vec3* force, const Vec3* acceleration, float drag,
                       const float lifetime[2], float rebirthProbability, HGrCloud rebirthCloud, u32 flags) {
    ASSERT(PropIsInteractive());
    CIGrDynamic* rebirthCloudPtr = rebirthCloud ? IGrDynamicFromHandle(rebirthCloud) : nullptr;
    ASSERT(rebirthCloudPtr || !rebirthProbability);
    ASSERT_MSG(lifetime[0] > 0, "particleLifetime.min > 0");
    IGrCheckRange(lifetime);
    auto* cloud                 = new CIGrCloud(modelGroup);
    cloud->m_baseSize           = size;
    cloud->m_force              = *force;
    cloud->m_acceleration       = *acceleration;
    cloud->m_drag               = drag;
    cloud->m_lifetimeMin        = lifetime[0];
    cloud->m_lifetimeWidth      = lifetime[1] - lifetime[0];
    cloud->m_rebirthProbability = (u32)MathRoundU(rebirthProbability * IGR_RAND_MAX_F);
    cloud->m_rebirthCloud       = rebirthCloudPtr;
    // The reference keeps the other cloud alive even if its handle is closed first; the destructor
    // releases it.
    if (rebirthCloudPtr)
        rebirthCloudPtr->AddRef();
    // Flat particles are drawn as quads, since Fill uses the flat corners on that path alone.
    cloud->m_flags = (flags & GR_CLOUD_FLAT) ? flags | GR_CLOUD_QUAD_GEOMETRY : flags;
    return (HGrCloud)HandleCreate(cloud, "HGrCloud", GR_HANDLE_KEY_GEOMETRY, nullptr, nullptr);
}

u32 GrCloudAddEmitter(HGrCloud cloud, float period, u32 shape, const float radius[2], const Vec3* velocity,
                      const float inherit[2], const float normal[2], const float random[2], const float mass[2]) {
    CIGrCloud* ptr = CloudFromHandle(cloud);
    ASSERT(period > 0);
    ASSERT_MSG(mass[0] > 0, "particleMass.min > 0");
    for (const float* range : {radius, inherit, normal, random, mass})
        IGrCheckRange(range);
    Emitter e{};
    e.shape       = shape;
    // A full period at the start makes the first step spawn at once and not after a period of
    // waiting.
    e.accumulator = period;
    e.period      = period;
    e.radiusMin = radius[0], e.radiusWidth = radius[1] - radius[0];
    e.velocity   = *velocity;
    e.inheritMin = inherit[0], e.inheritWidth = inherit[1] - inherit[0];
    e.normalMin = normal[0], e.normalWidth = normal[1] - normal[0];
    e.randomMin = random[0], e.randomWidth = random[1] - random[0];
    e.massMin = mass[0], e.massWidth = mass[1] - mass[0];
    e.model   = nullptr;
    GrMatrixIdentity(&e.matrix);
    ptr->m_emitters.push_back(e);
    // A steady emitter keeps life / period + 1 particles alive: 2 seconds at a period of 0.5 make
    // 5. This only reserves memory, and the list may grow past it.
    const float perEmitter = std::min(std::floor(ptr->MaxLifetime() / period) + 1, (float)PARTICLES_MAX);
    ptr->m_particles.reserve(ptr->m_particles.capacity() + (size_t)perEmitter);
    // The index stays valid until GrCloudStopEmitters clears the list; the setters ignore an index
    // past its end.
    return (u32)ptr->m_emitters.size() - 1;
}

void GrCloudSetEmitterModel(HGrCloud cloud, u32 emitter, HGrModel model, u32 submodelCount, const u32* submodels) {
    CIGrCloud* ptr      = CloudFromHandle(cloud);
    CIGrModel* modelPtr = model ? IGrModelFromHandle(model) : nullptr;
    ASSERT(!model || modelPtr);
    ASSERT(emitter != (unsigned)-1);
    ASSERT_MSG(submodelCount && submodels, "submodelCount && submodel");
    if (emitter >= ptr->m_emitters.size())
        return;
    Emitter& e = ptr->m_emitters[emitter];
    if (e.model)
        HandleClose(e.model);
    // The emitter gets a handle of its own, so the caller may close the one passed in. A null
    // model detaches the old one, though a submodel list is still required.
    e.model = modelPtr ? IGrModelMakeHandle(modelPtr) : nullptr;
    e.submodels.assign(submodels, submodels + submodelCount);
}

void GrCloudSetEmitterTransform(HGrCloud cloud, u32 emitter) {
    CIGrCloud* ptr = CloudFromHandle(cloud);
    if (emitter >= ptr->m_emitters.size())
        return;
    Emitter& e = ptr->m_emitters[emitter];
    // Copies the matrix that is on top of the world stack now, so later changes to the stack do
    // not reach the emitter.
    e.matrix   = *GrTransformGetTop(GR_TRANSFORM_WORLD);
    // Before the first update there is no earlier position. Taking the current one keeps the first
    // step from seeing a leap from the origin, which would spread particles along it and give them
    // its speed.
    if (!ptr->m_updated)
        e.prevPosition = {e.matrix.m[0][3], e.matrix.m[1][3], e.matrix.m[2][3]};
}

void GrCloudSetColorRamp(HGrCloud cloud, u32 rampKeyCount, const float* rampTime, const u32* rampColor) {
    CIGrCloud* ptr = CloudFromHandle(cloud);
    ASSERT(rampKeyCount);
    ASSERT(rampTime);
    ASSERT(rampColor);
    // One colour needs no table unless a scale ramp exists. In that case the colour is repeated
    // over the samples, as Fill uses one sample index for both.
    if (rampKeyCount < 2 && ptr->m_scales.empty()) {
        ptr->m_colors.assign(1, rampColor[0]);
        ptr->m_sampleRate = 0;
        return;
    }
    const u32 n       = RampSampleCount(ptr->MaxLifetime());
    // Spreads the samples so that the last one falls on the longest life: 121 samples over 2
    // seconds give 60 a second, and 256 over 10 give 25.5.
    ptr->m_sampleRate = (float)(n - 1) / ptr->MaxLifetime();
    ptr->m_colors     = Resample(rampKeyCount, rampTime, rampColor, n, ptr->m_sampleRate, LerpColor);
}

void GrCloudSetScaleRamp(HGrCloud cloud, u32 rampKeyCount, const float* rampTime, const float* rampScale) {
    CIGrCloud* ptr = CloudFromHandle(cloud);
    ASSERT(rampKeyCount);
    ASSERT(rampTime);
    ASSERT(rampScale);
    if (rampKeyCount < 2) {
        // A single key is a constant size. The sample rate is left alone because a colour ramp may
        // still be using it.
        ptr->m_scales.clear();
        ptr->m_baseSize = rampScale[0];
        return;
    }
    // The largest key is kept so that the bounds have room for a particle at its biggest.
    ptr->m_baseSize   = *std::max_element(rampScale, rampScale + rampKeyCount);
    const u32 n       = RampSampleCount(ptr->MaxLifetime());
    ptr->m_sampleRate = (float)(n - 1) / ptr->MaxLifetime();
    ptr->m_scales     = Resample(rampKeyCount, rampTime, rampScale, n, ptr->m_sampleRate,
                                 [](float a, float b, float w) { return a + (b - a) * w; });
    // Both tables share m_sampleRate and need the same length. A colour ramp set earlier has it
    // and is kept; otherwise the first colour fills the table.
    if (ptr->m_colors.size() != ptr->m_scales.size())
        ptr->m_colors.assign(n, ptr->m_colors[0]);
}

void GrCloudSetTextureSheet(HGrCloud cloud, u32 columns, u32 rows, u32 firstFrame, u32 frameCount,
                            float framesPerSecond) {
    CIGrCloud* ptr = CloudFromHandle(cloud);
    if (!columns || !rows || !frameCount) {
        // Every frame's cell would divide by 0.
        LogMsg(LOG_ERROR, "Cloud texture sheet of %u x %u cells and %u frames ignored.\n", columns, rows, frameCount);
        return;
    }
    // Fill applies a sheet to quads alone. The single triangle's coordinates run from -0.5 to 1.5
    // and would reach into neighbouring cells.
    ptr->m_flags |= GR_CLOUD_QUAD_GEOMETRY;
    ptr->m_hasSheet = true;
    TextureSheet& sheet = ptr->m_sheet;
    sheet               = {columns, rows, firstFrame, frameCount, framesPerSecond, {}};
    for (u32 i = 0; i < frameCount; ++i) {
        const u32   c    = firstFrame + i;
        // Cells are counted row by row: in a sheet of 4 columns and 2 rows, cell 5 is column 1 of
        // row 1, so left is 0.25 and top is 0.5.
        const float left = (float)(c % columns) / (float)columns;
        const float top  = (float)(c / columns) / (float)rows;
        const float w = 1.0f / (float)columns, h = 1.0f / (float)rows;
        sheet.uv.insert(sheet.uv.end(), {left, top, left + w, top, left + w, top + h, left, top + h});
    }
}

void GrCloudSetObstacles(HGrCloud cloud, u32 count, const float (*plane)[4], const u32* type, const float* friction) {
    CIGrCloud* ptr = CloudFromHandle(cloud);
    // The new planes replace the old set, so a count of 0 removes the obstacles.
    ptr->m_obstacles.clear();
    for (u32 i = 0; i < count; ++i)
        ptr->m_obstacles.push_back({{plane[i][0], plane[i][1], plane[i][2], plane[i][3]}, type[i], friction[i]});
}

void GrCloudSetEmitterGroups(HGrCloud cloud, u32 count, const GrCloudObstacleRec* records, const u32* types) {
    CIGrCloud* ptr = CloudFromHandle(cloud);
    // Fills the same obstacle list as GrCloudSetObstacles, from packed records, so whichever of
    // the two is called last decides the planes.
    ptr->m_obstacles.clear();
    for (u32 i = 0; i < count; ++i) {
        GrCloudObstacleRec r;
        std::memcpy(&r, records + i, sizeof(r));  // the file's bytes need not be aligned
        ptr->m_obstacles.push_back({{r.plane[0], r.plane[1], r.plane[2], r.plane[3]}, types[i], r.friction});
    }
}

bool GrCloudUpdate(HGrCloud cloud, float dt, const void*, u32 emitterCount, const u32* emitterActive) {
    CIGrCloud* ptr = CloudFromHandle(cloud);
    ptr->m_updated = true;
    IGrPerfAdd(GR_COUNTER_CLOUD_PARTICLES, (u32)ptr->m_particles.size());
    // No time means no movement, and EmitterStep divides by dt. The bounds stay as the last update
    // left them.
    if (dt == 0)
        return !ptr->m_particles.empty();

    // An inverted box, so the first particle passed to Extend sets both corners.
    ptr->m_min          = {IGR_INF, IGR_INF, IGR_INF};
    ptr->m_max          = {-IGR_INF, -IGR_INF, -IGR_INF};
    for (u32 i = 0; i < ptr->m_particles.size();)
        if (ptr->Integrate(i, dt))
            ++i;
    // Emitters come after the living particles because newborns are already integrated to the end
    // of the step and would otherwise move twice. Those past emitterCount have no flag and are not
    // stepped.
    for (u32 e = std::min(emitterCount, (u32)ptr->m_emitters.size()); e-- > 0;)
        if (emitterActive[e])
            ptr->EmitterStep(ptr->m_emitters[e], dt);

    const float limit = GR_DYNAMIC_BOUND_LIMIT;
    const bool  inside = ptr->m_min.x >= -limit && ptr->m_min.y >= -limit && ptr->m_min.z >= -limit &&
                        ptr->m_max.x <= limit && ptr->m_max.y <= limit && ptr->m_max.z <= limit;
    // An empty cloud still has the inverted box, which passes the limit test, so it is checked for
    // separately.
    if (inside && !ptr->m_particles.empty()) {
        // A particle size that grows the box past the limit too (or that is no number) leaves
        // the bound empty as well: a box of 1e20 has extents its sphere cannot hold.
        const float grow = 1.5f * ptr->m_baseSize;
        const Vec3  min  = IGrVecSub(ptr->m_min, {grow, grow, grow});
        const Vec3  max  = IGrVecAdd(ptr->m_max, {grow, grow, grow});
        GrDynamicSetBounds(ptr, &min, &max);
    } else {
        GrDynamicResetBounds(ptr);
    }
    return !ptr->m_particles.empty();
}

float GrCloudStopEmitters(HGrCloud cloud) {
    // Particles already born live out their time, and the value returned tells how long the cloud
    // still has to be updated and drawn.
    CloudFromHandle(cloud)->ReleaseEmitters();
    return GrCloudGetTimeLeft(cloud);
}

float GrCloudGetTimeLeft(HGrCloud cloud) {
    const CIGrCloud* ptr = CloudFromHandle(cloud);
    float longest = 0;
    // The longest remaining life counts, not that of the newest particle, since lifetimes are
    // random. A cloud without particles gives 0.
    for (const Particle& p : ptr->m_particles)
        longest = std::max(longest, p.lifetime - p.age);
    return longest;
}
