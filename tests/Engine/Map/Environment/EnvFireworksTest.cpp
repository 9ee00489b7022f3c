// The fireworks with seeded generators: the event limit, bursts within one update, fades, the one
// light, the colour sets and a vertical view.
#include "Engine/Map/Environment/EnvFireworks.h"

#include "Base/Os/OsRand.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Rand.h"

#include "Support/GrTestDevice.h"

#include <algorithm>
#include <cmath>

namespace {

// Steps one fireworks object through simulated time with both random generators seeded, then
// checks what its particle rows, live event count and light report. A fixture test calls Make
// once, then Update with a step in seconds, and reads the state back through the accessors. The
// live event count takes no object, so it is still readable after the free, and teardown requires
// it to be back at zero. The last two tests need no device and check the alpha and right axis
// functions alone.
class Fireworks : public GrTransformDeviceTest {
protected:
    void SetUp() override {
        GrTransformDeviceTest::SetUp();
        // The game thread's property context carries the generator.
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        // Must follow PropContextSet, because this seed goes to the generator held by the current
        // context.
        RandSeed(11, 22);
        OsRandSeed(33);
    }
    void TearDown() override {
        EnvFireworksFree(m_fw);
        EXPECT_EQ(EnvFireworksLiveEvents(), 0u);
        GrDeviceFlush(nullptr);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        GrTransformDeviceTest::TearDown();
    }
    // Overwrites m_fw without freeing it, so a second call in one test would leak the first
    // object.
    void Make(u32 colourSet) { m_fw = EnvFireworksCreate(nullptr, nullptr, colourSet); }
    void Update(f32 seconds) {
        // Unit length and 45 degrees off vertical.
        const Vec3 view = {0.0f, 0.7071068f, -0.7071068f};
        EnvFireworksUpdate(m_fw, seconds, &view);
    }
    u32 LightHolders() const {
        u32 n = 0;
        for (u32 row = 0; row < ENV_FIREWORKS_ROWS; ++row)
            for (const EnvParticle& p : EnvFireworksGetRow(m_fw, row))
                n += p.light;
        return n;
    }
    EnvFireworks* m_fw = nullptr;
    PropContext*  m_context = nullptr;
};

TEST_F(Fireworks, NeverMoreThanNineteenLiveEvents) {
    Make(0);
    u32 most = 0;
    for (int i = 0; i < 3000; ++i) {
        Update(0.02f);
        most = std::max(most, EnvFireworksLiveEvents());
        ASSERT_LE(EnvFireworksLiveEvents(), ENV_FIREWORKS_MAX_EVENTS - 1);
        ASSERT_LE(LightHolders(), 1u);
        // Checks both directions: a light in use needs a particle holding it, and a held light
        // must be reported as in use.
        ASSERT_EQ(LightHolders() == 1, EnvFireworksLightInUse(m_fw)) << i;
    }
    // Without overlapping events the limits above would pass without being tried.
    EXPECT_GE(most, 2u);
}

TEST_F(Fireworks, ALongStepBurstsEveryRocketInOneUpdate) {
    Make(0);
    Update(2.0f);  // past the flight time: every rocket made now bursts and ends
    EXPECT_EQ(EnvFireworksLiveEvents(), 0u);
    const auto& sphere = EnvFireworksGetRow(m_fw, 1);
    ASSERT_FALSE(sphere.empty());
    // Each sphere burst adds 100 particles, 99 moving and one at rest, so two bursts give 200 with
    // 198 moving.
    EXPECT_EQ(sphere.size() % 100, 0u);
    const auto& ring = EnvFireworksGetRow(m_fw, 0);
    EXPECT_GE(ring.size(), 60u);
    // The sphere's sparks fly at 2000 units a second, the last one rests.
    u32 moving = 0;
    for (const EnvParticle& p : sphere)
        if (p.velocity.x != 0 || p.velocity.y != 0 || p.velocity.z != 0) {
            ++moving;
            EXPECT_NEAR(std::sqrt(p.velocity.x * p.velocity.x + p.velocity.y * p.velocity.y +
                                  p.velocity.z * p.velocity.z),
                        2000.0f, 1.0f);
        }
    EXPECT_EQ(moving, sphere.size() / 100 * 99);
    EXPECT_TRUE(EnvFireworksGetRow(m_fw, 3).empty());
}

TEST_F(Fireworks, ColourSetOneForEveryBurst) {
    Make(1);
    for (int i = 0; i < 400; ++i)
        Update(0.05f);
    u32 coloured = 0;
    for (u32 row = 0; row < 2; ++row)
        for (const EnvParticle& p : EnvFireworksGetRow(m_fw, row)) {
            if (p.colour == 0xFFFFFFFF)
                continue;  // flashes and glows
            ++coloured;
            // Set one is entries 6 to 11; find returns the end pointer, entry 12, when the colour
            // is not among them.
            EXPECT_NE(std::find(ENV_FIREWORKS_COLOURS + 6, ENV_FIREWORKS_COLOURS + 12, p.colour),
                      ENV_FIREWORKS_COLOURS + 12);
        }
    EXPECT_GT(coloured, 0u);
}

TEST(FireworksParticles, FadeInHoldAndFadeOut) {
    EnvParticle p{};
    p.lifetime = 2.0f;
    // fadeIn and hold are fractions of the lifetime. With 0.1 and 0.3 of 2 seconds, alpha rises
    // until 0.2, holds until 0.8 and falls to zero at 2, so age 1.4 gives 0.6 / 1.2 = 0.5. Past
    // the lifetime it stays at 0.
    struct Row {
        f32 fadeIn, hold, age, alpha;
    } rows[] = {
        {0, 0, 0, 1},       {0, 0, 0.5f, 0.75f}, {0, 0, 1.0f, 0.5f},   {0, 0, 2.0f, 0},   {0, 0, 3.0f, 0},
        {0.1f, 0.3f, 0.1f, 0.5f}, {0.1f, 0.3f, 0.5f, 1}, {0.1f, 0.3f, 1.4f, 0.5f},
    };
    for (const Row& r : rows) {
        p.fadeIn = r.fadeIn;
        p.hold   = r.hold;
        p.age    = r.age;
        EXPECT_NEAR(EnvParticleAlpha(p), r.alpha, 1e-5) << r.fadeIn << " " << r.hold << " " << r.age;
    }
}

TEST(FireworksParticles, AVerticalViewKeepsARightAxis) {
    // A view along z has no horizontal part to take a right axis from, so a half-length x axis is
    // expected.
    const Vec3 down  = {0, 0, 1};
    const Vec3 right = EnvFireworksRightAxis(&down);
    EXPECT_EQ(right.x, 0.5f);
    EXPECT_EQ(right.y, 0.0f);
    const Vec3 ahead = {0, 1, 0};
    const Vec3 r2    = EnvFireworksRightAxis(&ahead);
    EXPECT_NEAR(std::sqrt(r2.x * r2.x + r2.y * r2.y + r2.z * r2.z), 0.5f, 0.01f);
}

}  // namespace
