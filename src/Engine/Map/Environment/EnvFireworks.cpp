// Fireworks.
#include "Engine/Map/Environment/EnvFireworks.h"

#include "Base/Os/Err.h"
#include "Base/Os/OsRand.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Gr/GrDynamic.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Sound/Snd.h"

#include <algorithm>
#include <cmath>
#include <memory>

// Two sets of six; BurstColour picks the half by colourSet and the entry at random.
const u32 ENV_FIREWORKS_COLOURS[12] = {0xFF10F7FF, 0xFF0096E9, 0xFF00D3FF, 0xFFEE4500, 0xFFC82900, 0xFFF79E00,
                                       0xFF21875A, 0xFF07FFE6, 0xFF4CC83F, 0xFF298906, 0xFF2CB983, 0xFFA36990};

namespace {

constexpr f32 PI = 3.14159265f;

// The settings table.
constexpr f32 FLASH_START = 250.0f, FLASH_END = 5000.0f, FLASH_LIFE = 0.6f;
// Together these space the trail: FLIGHT_TIME / TRAIL_COUNT is 0.025 seconds between puffs.
constexpr f32 TRAIL_START = 100.0f, TRAIL_END = 2000.0f, FLIGHT_TIME = 1.0f, TRAIL_COUNT = 40.0f, TRAIL_LIFE = 2.0f;
// Counts the unseen light carrier as well, so a burst has 99 visible sparks. RING_COUNT works the
// same way, with 59.
constexpr u32 SPHERE_COUNT = 100;
constexpr f32 SPARK_LIFE = 2.0f, SPHERE_START = 100.0f, SPHERE_END = 1000.0f, SPHERE_SPEED = 2000.0f;
constexpr u32 RING_COUNT = 60;
constexpr f32 RING_START = 100.0f, RING_END = 500.0f, RING_SPEED_LO = 1200.0f, RING_SPEED_HI = 2500.0f;
constexpr f32 SKY_RADIUS = 14036.0f;
constexpr u32 TRAIL_COLOUR = 0x30FFFFFF, WHITE = 0xFFFFFFFF;
constexpr u32 ROW_BLEND[ENV_FIREWORKS_ROWS] = {4, 4, 7, 4};
constexpr u32 VERTEX_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;  // 265

struct Vertex {
    f32 x, y, z;
    u32 diffuse;
    f32 u, v;
};
// The struct is written straight into locked vertex memory, so it must match VERTEX_FVF: 12 bytes
// of position, 4 of colour and 8 of texture coordinates.
static_assert(sizeof(Vertex) == 24);

// Shared by all EnvFireworks objects, so the event limit holds for them together and not for each
// one.
u32 s_liveEvents = 0;

Vec3 Add(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 Scale(Vec3 a, f32 k) {
    return {a.x * k, a.y * k, a.z * k};
}
f32 Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// A zero vector comes back unchanged, which avoids the division by 0.
Vec3 Normalize(Vec3 a) {
    const f32 len = std::sqrt(Dot(a, a));
    return len > 0.0f ? Scale(a, 1.0f / len) : a;
}
Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The 15-bit generator: three values 2 x rand / 32767 - 1; too short a vector points down.
Vec3 RandomDirection() {
    Vec3 d;
    d.x = 2.0f * (f32)OsRand() / (f32)OS_RAND_MAX - 1.0f;
    d.y = 2.0f * (f32)OsRand() / (f32)OS_RAND_MAX - 1.0f;
    d.z = 2.0f * (f32)OsRand() / (f32)OS_RAND_MAX - 1.0f;
    // Compares the squared length, so the limit is a length of 0.1. The result is not normalised;
    // callers do that.
    if (Dot(d, d) < 0.01f)
        d = {0.0f, 0.0f, -1.0f};
    return d;
}

// The angle from -PI to 0 keeps y at or below 0. x and y use the full radius whatever the height,
// so the points lie on a half cylinder, with z between about -2738 and -13349.
Vec3 SkyPoint() {
    const f32 a = RandFloatRange(-PI, 0.0f);
    const f32 e = std::sin(RandFloatRange(0.19634955f, 1.2566371f));
    return {SKY_RADIUS * std::cos(a), SKY_RADIUS * std::sin(a), -SKY_RADIUS * e};
}

}  // namespace

struct EnvFireworks;

// An event is a source of particles: Update adds them to the rows and returns 0 once it is done,
// upon which EnvFireworksUpdate destroys it. The particles live on without it. Constructor and
// destructor keep the shared count.
class CEnvEvent {
public:
    CEnvEvent() { ++s_liveEvents; }
    virtual ~CEnvEvent() { --s_liveEvents; }
    virtual u32 Update(EnvFireworks* fw, f32 seconds) = 0;  // nonzero while it lives
};

// One index runs through sets, materials, rows and boxes. The handles stay null when there is no
// graphics device, while events and particles still run. EnvFireworksFree closes the handles.
struct EnvFireworks {
    HGrDynaset                               sets[ENV_FIREWORKS_ROWS]      = {};
    HGrMaterial                              materials[ENV_FIREWORKS_ROWS] = {};
    std::vector<EnvParticle>                 rows[ENV_FIREWORKS_ROWS];
    Vec3                                     boxMin[ENV_FIREWORKS_ROWS], boxMax[ENV_FIREWORKS_ROWS];
    HGrModel                                 model = nullptr;
    HGrLight                                 light = nullptr;
    // True while some particle carries the single light; AddParticle sets it and FreeLight clears
    // it.
    bool                                     lightInUse = false;
    std::vector<std::unique_ptr<CEnvEvent>>  events;
    // Seconds to the next spawn for each spawner. Starting at 0 makes all three fire in the first
    // update.
    f32                                      timers[3] = {};
    u32                                      colourSet = 0;
    HSound                                   sound     = nullptr;
};

namespace {

// The light goes to the first particle that asks while it is free; later ones are still added, but
// without it.
void AddParticle(EnvFireworks* fw, u32 row, const EnvParticle& p, bool askLight) {
    EnvParticle copy = p;
    copy.light       = 0;
    if (askLight && !fw->lightInUse) {
        fw->lightInUse = true;
        copy.light     = 1;
    }
    fw->rows[row].push_back(copy);
}

// fadeIn and hold are fractions of the lifetime, not seconds. Velocity is not a parameter: a
// caller that wants movement sets it on the result.
EnvParticle Particle(Vec3 position, f32 lifetime, f32 startSize, f32 endSize, u32 colour, f32 fadeIn, f32 hold) {
    EnvParticle p{};
    p.position  = position;
    p.lifetime  = lifetime;
    p.startSize = startSize;
    p.endSize   = endSize;
    p.colour    = colour;
    p.fadeIn    = fadeIn;
    p.hold      = hold;
    return p;
}

// With colourSet not 0 and a random value of 15, the index is 6 + 15 % 6 = 9.
u32 BurstColour(const EnvFireworks* fw) {
    return ENV_FIREWORKS_COLOURS[(fw->colourSet ? 6 : 0) + (u32)OsRand() % 6];
}

// Lives for a single Update: it adds one particle that asks for the light, and returns 0.
class CFlash : public CEnvEvent {
public:
    u32 Update(EnvFireworks* fw, f32) override {
        AddParticle(fw, 0, Particle(SkyPoint(), FLASH_LIFE, FLASH_START, FLASH_END, WHITE, 0.1f, 0.0f), true);
        return 0;
    }
};

class CRocket : public CEnvEvent {
public:
    // The start lies at z 0 with the target's x and y, so the flight is a straight line along z.
    explicit CRocket(bool ring) : m_ring(ring) {
        m_target = SkyPoint();
        m_start  = {m_target.x, m_target.y, 0.0f};
    }
    u32 Update(EnvFireworks* fw, f32 seconds) override {
        m_flight += seconds;
        // Capped so that a long step can't overshoot: steps of 0.4 seconds give 0.4, 0.8 and then
        // 1, not 1.2.
        const f32  k        = std::min(m_flight / FLIGHT_TIME, 1.0f);
        const Vec3 position = Add(m_start, Scale(Add(m_target, Scale(m_start, -1.0f)), k));
        m_trail += seconds;
        // Reset to 0 rather than reduced, so an update adds at most one puff. At 60 updates a
        // second the timer passes 0.025 on every second one.
        if (m_trail > FLIGHT_TIME / TRAIL_COUNT) {
            m_trail = 0.0f;
            AddParticle(fw, 2, Particle(position, TRAIL_LIFE, TRAIL_START, TRAIL_END, TRAIL_COLOUR, 0.1f, 0.4f), false);
        }
        // The burst comes in the first update past the flight time, when position has already
        // reached the target.
        if (m_flight <= FLIGHT_TIME)
            return 1;
        if (m_ring)
            Ring(fw);
        else
            Sphere(fw);
        return 0;
    }

private:
    void Ring(EnvFireworks* fw) {
        // One random value drives both speed and glow, so faster rings glow larger: 0.5 gives
        // speed 1850 and an end size of 5750.
        const f32  r     = RandFloat();
        const f32  speed = RING_SPEED_LO + r * (RING_SPEED_HI - RING_SPEED_LO);
        const Vec3 axis  = Normalize(RandomDirection());
        const f32  glowFadeIn = RandFloatRange(0.05f, 0.15f);
        const f32  glowHold   = RandFloatRange(0.0f, 0.6f);
        AddParticle(fw, 0,
                    Particle(m_target, FLASH_LIFE, FLASH_START,
                             0.8f * FLASH_END + r * (1.5f * FLASH_END - 0.8f * FLASH_END), WHITE, glowFadeIn, glowHold),
                    false);
        const u32 colour = BurstColour(fw);
        for (u32 i = 0; i + 1 < RING_COUNT; ++i) {
            Vec3 v = Normalize(RandomDirection());
            // A direction close to the axis leaves little once its axis part is removed. The
            // second draw is used without a test.
            if (Dot(v, axis) >= 0.95f)
                v = Normalize(RandomDirection());  // at most twice in all
            EnvParticle p = Particle(m_target, SPARK_LIFE, RING_START, RING_END, colour, 0.1f, 0.3f);
            // Taking away the part along the axis leaves a vector in the plane across it; at equal
            // speed the sparks spread as a flat ring.
            p.velocity    = Scale(Normalize(Add(v, Scale(axis, -Dot(v, axis)))), speed);
            AddParticle(fw, 0, p, false);
        }
        // Its size of 0 draws nothing visible. It exists to carry the light in the burst's colour
        // for as long as the sparks last.
        AddParticle(fw, 0, Particle(m_target, SPARK_LIFE, 0.0f, 0.0f, colour, 0.1f, 0.3f), true);
    }
    void Sphere(EnvFireworks* fw) {
        const u32 colour = BurstColour(fw);
        for (u32 i = 0; i + 1 < SPHERE_COUNT; ++i) {
            EnvParticle p = Particle(m_target, SPARK_LIFE, SPHERE_START, SPHERE_END, colour, 0.1f, 0.3f);
            // Equal speed in all directions makes the sparks an expanding shell around the target.
            p.velocity    = Scale(Normalize(RandomDirection()), SPHERE_SPEED);
            AddParticle(fw, 1, p, false);
        }
        AddParticle(fw, 1, Particle(m_target, SPARK_LIFE, 0.0f, 0.0f, colour, 0.1f, 0.3f), true);
    }

    bool m_ring;
    Vec3 m_start{}, m_target{};
    f32  m_flight = 0.0f, m_trail = 0.0f;
};

// Called when the carrying particle dies. Black at intensity 0 turns the light off until another
// particle takes it.
void FreeLight(EnvFireworks* fw) {
    fw->lightInUse = false;
    if (fw->light) {
        const u8 black[3] = {0, 0, 0};
        GrLightSetColor(fw->light, black, 0.0f);
    }
}

void Step(EnvFireworks* fw, f32 seconds) {
    for (u32 row = 0; row < ENV_FIREWORKS_ROWS; ++row) {
        std::vector<EnvParticle>& particles = fw->rows[row];
        Vec3& lo = fw->boxMin[row];
        Vec3& hi = fw->boxMax[row];
        // An inverted box lets the first particle set both corners.
        lo       = {INFINITY, INFINITY, INFINITY};
        hi       = {-INFINITY, -INFINITY, -INFINITY};
        // Runs backwards because a dead particle is replaced by the last one. That one has already
        // been moved in this step, so it is neither skipped nor aged twice.
        for (size_t i = particles.size(); i-- > 0;) {
            EnvParticle& p = particles[i];
            p.age += seconds;
            if (p.age > p.lifetime) {
                // Must come before the overwrite below, which loses the flag.
                if (p.light)
                    FreeLight(fw);
                p = particles.back();
                particles.pop_back();
                continue;
            }
            // Uses the velocity from before this step plus half the acceleration's gain, which is
            // exact for constant acceleration. Updating velocity first would count that gain too
            // much.
            p.position = Add(p.position, Scale(Add(p.velocity, Scale(p.acceleration, 0.5f * seconds)), seconds));
            p.velocity = Add(p.velocity, Scale(p.acceleration, seconds));
            lo = {std::min(lo.x, p.position.x), std::min(lo.y, p.position.y), std::min(lo.z, p.position.z)};
            hi = {std::max(hi.x, p.position.x), std::max(hi.y, p.position.y), std::max(hi.z, p.position.z)};
        }
    }
}

// Turns each particle into a quad facing the view. Both axes have length 0.5, so size is the full
// edge: with size 100 a corner lies 50 along each axis.
void Quads(EnvFireworks* fw, Vec3 right, Vec3 up) {
    for (u32 row = 0; row < ENV_FIREWORKS_ROWS; ++row) {
        const std::vector<EnvParticle>& particles = fw->rows[row];
        if (!fw->sets[row])
            continue;
        const u32 n = (u32)particles.size();
        // Clearing the indices keeps the quads of the previous update from being drawn again.
        if (!n) {
            GrDynasetSetIndices(fw->sets[row], 0, nullptr);
            continue;
        }
        Vertex* v = (Vertex*)GrDynasetLockVertices(fw->sets[row], 4 * n);
        std::vector<u16> indices;
        for (u32 i = 0; i < n; ++i) {
            const EnvParticle& p    = particles[i];
            const f32          t    = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
            const f32          size = p.startSize + t * (p.endSize - p.startSize);
            const f32          a    = EnvParticleAlpha(p);
            const Vec3 ru = Scale(Add(right, up), size), rd = Scale(Add(right, Scale(up, -1.0f)), size);
            // The fade is rounded to 8 bits before it scales the colour's own alpha: a trail's 48
            // at half fade gives 48 * 128 / 255, rounded to 24.
            const u32  alpha  = (u32)std::lround((f32)(p.colour >> 24) * (f32)std::lround(255.0f * a) / 255.0f);
            const u32  colour = (p.colour & 0x00FFFFFF) | std::min(alpha, 255u) << 24;
            const Vec3 corners[4] = {Add(p.position, Scale(ru, -1.0f)), Add(p.position, rd), Add(p.position, ru),
                                     Add(p.position, Scale(rd, -1.0f))};
            const f32  uv[4][2]   = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (u32 c = 0; c < 4; ++c)
                v[4 * i + c] = {corners[c].x, corners[c].y, corners[c].z, colour, uv[c][0], uv[c][1]};
            // Indices are 16 bits wide, which covers 16384 particles in a row.
            const u16 q = (u16)(4 * i);
            // Two triangles that share the diagonal from corner 1 to corner 3: particle 2 gives 8,
            // 9, 11 and 11, 9, 10.
            indices.insert(indices.end(), {q, (u16)(q + 1), (u16)(q + 3), (u16)(q + 3), (u16)(q + 1), (u16)(q + 2)});
            if (p.light && fw->light) {
                // The light points from the particle towards the origin, and its intensity follows
                // the particle's fade.
                const Vec3 dir   = Normalize(Scale(p.position, -1.0f));
                const u8   rgb[3] = {(u8)(p.colour >> 16), (u8)(p.colour >> 8), (u8)p.colour};
                GrLightSetDirection(fw->light, &dir, true);
                GrLightSetColor(fw->light, rgb, ENV_FIREWORKS_LIGHT * a);
            }
        }
        GrDynasetUnlockVertices(fw->sets[row], &fw->boxMin[row], &fw->boxMax[row]);
        GrDynasetSetIndices(fw->sets[row], (u32)indices.size(), indices.data());
    }
}

}  // namespace

// Rises over fadeIn, stays at 1 for hold, then falls to 0 at the end of life. With 0.1, 0.3 and a
// lifetime of 2, age 0.1 gives 0.5, age 0.6 gives 1 and age 1.4 gives 0.5.
f32 EnvParticleAlpha(const EnvParticle& p) {
    const f32 t = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
    if (p.fadeIn != 0.0f && t < p.fadeIn)
        return t / p.fadeIn;
    if (t < p.fadeIn + p.hold)
        return 1.0f;
    // Divides by what remains after fadeIn and hold, so their sum must stay below 1; the largest
    // used here is 0.75, for the ring's glow.
    return 1.0f - (t - (p.fadeIn + p.hold)) / (1.0f - (p.fadeIn + p.hold));
}

// Perpendicular to both the view and z, and scaled to length 0.5 as Quads expects.
Vec3 EnvFireworksRightAxis(const Vec3* view) {
    Vec3 right = Cross(*view, {0.0f, 0.0f, 1.0f});
    f32  len2  = Dot(right, right);
    // A vertical view has no right axis of its own: take x rather than the reciprocal root of 0.
    if (!(len2 > 0.0f))
        return {0.5f, 0.0f, 0.0f};
    return Scale(right, 0.5f * MathRecipSqrt(&len2));
}

EnvFireworks* EnvFireworksCreate(const char16_t* const textureNames[4], const char16_t* soundName, u32 colourSet) {
    EnvFireworks* fw = new EnvFireworks;
    fw->colourSet    = colourSet;
    if (GrDeviceGetDefaultId() != DDI_INVALID_ID) {
        HGrGeoset geometry[ENV_FIREWORKS_ROWS];
        for (u32 row = 0; row < ENV_FIREWORKS_ROWS; ++row) {
            fw->sets[row]       = GrDynasetCreate(VERTEX_FVF, 0);
            geometry[row]       = (HGrGeoset)fw->sets[row];
            HGrTexture texture  = textureNames && textureNames[row] ? GrTextureLoad(textureNames[row], 0) : nullptr;
            // A row without a name, or whose texture gives a null handle, uses plain white, so its
            // material always has a texture.
            if (!texture)
                texture = GrTextureCreateColor(&WHITE);
            const u32 op        = ROW_BLEND[row];
            fw->materials[row]  = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0);
            HandleClose(texture);
        }
        fw->model         = GrModelCreate(ENV_FIREWORKS_ROWS, geometry, fw->materials, nullptr, nullptr);
        const u8 black[3] = {0, 0, 0};
        fw->light         = GrLightCreate(GR_LIGHT_DIRECTIONAL, black, 0.0f);
        const Vec3 down   = {0.0f, 0.0f, 1.0f};
        GrLightSetDirection(fw->light, &down, true);
    }
    if (soundName && soundName[0])
        fw->sound = SndPlay(soundName, 1);
    return fw;
}

// The order is spawn, move, let events add, draw. Events run after Step, so new particles are
// drawn at age 0 before they are first moved. view should have unit length, or up won't come out
// at 0.5.
void EnvFireworksUpdate(EnvFireworks* fw, f32 seconds, const Vec3* view) {
    struct Spawner {
        f32 a, b;
        u32 kind;  // 0 flash, 1 ring rocket, 2 sphere rocket
    };
    static const Spawner SPAWNERS[3] = {{5.0f, 1.0f, 0}, {3.0f, 0.25f, 1}, {3.0f, 0.5f, 2}};
    for (u32 i = 0; i < 3; ++i) {
        fw->timers[i] -= seconds;
        if (fw->timers[i] > 0.0f)
            continue;
        const f32 r1  = RandFloat();
        const f32 r2  = RandFloat();
        // With both random values at 0.5 the flash waits 0.5 * (5 - 4 * 0.5) = 1.5 seconds.
        fw->timers[i] = r2 * (SPAWNERS[i].a + (SPAWNERS[i].b - SPAWNERS[i].a) * r1);
        std::unique_ptr<CEnvEvent> event;
        if (SPAWNERS[i].kind == 0)
            event = std::make_unique<CFlash>();
        else
            event = std::make_unique<CRocket>(SPAWNERS[i].kind == 1);
        // The new event has already counted itself in its constructor. One that is refused is
        // destroyed at the end of this pass, which lowers the count again; the timer has restarted
        // either way.
        if (s_liveEvents < ENV_FIREWORKS_MAX_EVENTS)
            fw->events.push_back(std::move(event));
    }

    const Vec3 right = EnvFireworksRightAxis(view);
    const Vec3 up    = Scale(Cross(*view, Scale(right, 2.0f)), 0.5f);
    Step(fw, seconds);
    // The index moves only past survivors, because erase slides the next event into the same
    // place.
    for (size_t i = 0; i < fw->events.size();) {
        if (fw->events[i]->Update(fw, seconds))
            ++i;
        else
            fw->events.erase(fw->events.begin() + (std::ptrdiff_t)i);
    }
    Quads(fw, right, up);
}

void EnvFireworksAddModel(EnvFireworks* fw, TArray<HGrModel>* models) {
    if (fw->model)
        models->Add(fw->model);
}

// Accepts null. The handles are closed one by one, since deleting the struct frees only its
// vectors and events.
void EnvFireworksFree(EnvFireworks* fw) {
    if (!fw)
        return;
    fw->events.clear();
    HandleCloseSafe(fw->model);
    for (u32 row = 0; row < ENV_FIREWORKS_ROWS; ++row) {
        HandleCloseSafe(fw->sets[row]);
        HandleCloseSafe(fw->materials[row]);
    }
    HandleCloseSafe(fw->light);
    HandleCloseSafe(fw->sound);
    delete fw;
}

u32 EnvFireworksLiveEvents() {
    return s_liveEvents;
}

// The reference is to the live row: the next update changes it and EnvFireworksFree ends it.
const std::vector<EnvParticle>& EnvFireworksGetRow(const EnvFireworks* fw, u32 row) {
    ASSERT(row < ENV_FIREWORKS_ROWS);
    return fw->rows[row];
}

HGrLight EnvFireworksGetLight(const EnvFireworks* fw) {
    return fw->light;
}

bool EnvFireworksLightInUse(const EnvFireworks* fw) {
    return fw->lightInUse;
}
