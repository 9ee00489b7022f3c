/*
 * Checks how agents are registered, looked up, cleared, rotated and created, and then how contact
 * times are computed. The fixture tests issue a command or creation first and call Advance
 * afterwards, because deferred deletions, arrivals and their notifications show only once a frame
 * has run. Refusals come in two forms: a broken precondition ends the process and is caught by a
 * death test, while a bad id yields null and an Error line. The last test needs no agents: it
 * feeds random approaches to TimeToContact and to a Python script, then compares the two lists row
 * by row.
 */
#include "AgentTestUtil.h"

#include "Support/PythonOracle.h"

#include <math.h>
#include <stdio.h>

#include <random>

namespace {

TEST_F(AgentTest, KindsOneToEightRegister) {
    AgentRegisterDef(8, AgTestFactory);
    // Definitions are indexed by the kind itself, so 8 must be a valid index while 0 is refused.
    EXPECT_EQ(Context()->def[8].spacing, 56.0f);
    EXPECT_DEATH(AgentRegisterDef(0, AgTestFactory), "agentDef");
    EXPECT_DEATH(AgentRegisterDef(9, AgTestFactory), "agentDef < AGENT_MAX_DEF_COUNT");
}

TEST_F(AgentTest, ValidityAndClassData) {
    Add(2, {1000, 1000});
    EXPECT_TRUE(AgentIsValid(2));
    EXPECT_FALSE(AgentIsValid(1));     // a free id
    EXPECT_FALSE(AgentIsValid(500));   // beyond the array
    // Both start at 9 so that the zeros after the failed lookup prove that the call writes its
    // outputs even when it returns false.
    u32 kind = 9, data = 9;
    EXPECT_TRUE(AgentGetClassData(2, &kind, &data));
    EXPECT_EQ(kind, AGENT_DEF_CHAR);
    EXPECT_EQ(data, 1002u);
    EXPECT_FALSE(AgentGetClassData(7, &kind, &data));
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(data, 0u);
    EXPECT_EQ(AgentGetTeamToken(2), 0u);
}

TEST_F(AgentTest, ClearAllKeepsTheIdsUntilTheNextDelivery) {
    Add(1, {1000, 1000});
    Add(4, {3000, 1000});
    // With false the agents stop being valid at once, but both copies stay reachable until a frame
    // deletes them and delivers the notifications.
    AgentClearAll(false);
    EXPECT_FALSE(AgentIsValid(1));
    EXPECT_NE(Sync(4), nullptr);
    EXPECT_NE(Async(4), nullptr);
    Advance(0);
    EXPECT_EQ(Sync(1), nullptr);
    EXPECT_EQ(Async(4), nullptr);
    auto destroyed = Notes(AGENT_NOTIFY_DESTROYED);
    ASSERT_EQ(destroyed.size(), 2u);
    EXPECT_EQ(destroyed[0].agent, 4u);  // from the highest id down
    EXPECT_EQ(destroyed[1].agent, 1u);

    Add(2, {1000, 1000});
    // With true nothing waits for a frame: the copies are gone on return and neither world keeps a
    // queued timer.
    AgentClearAll(true);
    EXPECT_EQ(Async(2), nullptr);
    for (const AgWorld& w : Context()->world)
        EXPECT_EQ(w.timerQueue.Count(), 0u);
}

TEST_F(AgentTest, RotationRatesAreClamped) {
    const struct {
        // The limits are 20 pi and pi / 100 radians per second: 100 comes down to the first, 0.001
        // goes up to the second, and 2 passes unchanged.
        float rate, expected;
    } rows[] = {{100, 62.831856f}, {0.001f, 0.03141593f}, {2, 2}};
    AgentId id = 1;
    for (const auto& row : rows) {
        Add(id, {1000.0f * id, 1000});
        AgentRotate(id, 1.0f, row.rate, 0);
        EXPECT_EQ(Async(id)->m_rotationRate, row.expected);
        ++id;
    }
    EXPECT_DEATH(AgentRotate(1, 4.0f, 1.0f, 0), "targetAngle <= PI");
    // A rate of zero is not raised to the lower limit; it fails the precondition.
    EXPECT_DEATH(AgentRotate(1, 1.0f, 0, 0), "rotationRate > 0");
}

// An id at the limit never sizes an array: the creation is refused with an Error line.
TEST_F(AgentTest, IdAtTheLimitIsRefused) {
    Add(3, {1000, 1000});
    AgentCreateParams p{};
    p.world = WORLD_SYNC;
    p.kind = AGENT_DEF_CHAR;
    p.position = AgentPointMake(100, 100);
    p.boundingRadius = 10;
    for (AgentId id : {AGENT_ID_LIMIT, 0xFFFFFFFFu, 0u}) {
        p.id = id;
        EXPECT_EQ(AgAgentCreate(p), nullptr);
    }
    EXPECT_EQ(AgTestErrors().size(), 3u);
    // Agent 3 sized the array to 4 entries, 0 to 3, so an unchanged count shows that none of the
    // refused ids made it grow.
    EXPECT_EQ(Context()->world[WORLD_SYNC].agentArray.Count(), 4u);
    p.id = AGENT_ID_LIMIT - 1;
    EXPECT_NE(AgAgentCreate(p), nullptr);
}

// A creation with a movement in progress: both copies in the world, moving, detouring when the
// segment ends elsewhere than the target.
TEST_F(AgentTest, CreationOfAMovingAgent) {
    for (u32 world = 0; world < WORLD_COUNT; ++world) {
        AgentCreateParams p{};
        p.world = world;
        p.id = 6;
        p.kind = AGENT_DEF_CHAR;
        p.flags = AGENT_FLAG_COLLIDE | INTERNAL_FLAG_DESTROYING;  // internal bits never come from outside
        p.position = AgentPointMake(1000, 1000);
        p.maxSpeed = 100;
        p.moveSpeed = 1;
        p.boundingRadius = 10;
        // The first leg is 100 units at 100 units/s, hence a stop time of 1,000 ms.
        p.stopTime = 1000;
        p.pointTime = 0;
        p.detourCount = 2;
        p.velocity = {100, 0};
        p.segmentPoint = AgentPointMake(1100, 1000);
        p.targetPoint = AgentPointMake(1100, 1200);
        CAgent* a = AgAgentCreate(p);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->IsInWorld());
        EXPECT_FALSE(a->IsDestroying());
        // Set by the creation itself: the segment ends at (1100, 1000) but the target is (1100,
        // 1200).
        EXPECT_TRUE(a->m_flags & INTERNAL_FLAG_DETOURING);
        EXPECT_EQ(a->m_detourCount, 2u);
    }
    Advance(1000);
    EXPECT_FLOAT_EQ(Pos(6).x, 1100);
    EXPECT_TRUE(Async(6)->IsMoving());  // on to the target
    // The two detours handed in are forgotten once the detour point is reached.
    EXPECT_EQ(Async(6)->m_detourCount, 0u);
    // The remaining leg is 200 units along y at 100 units/s, which takes exactly 2,000 ms.
    Advance(2000);
    EXPECT_EQ(Notes(AGENT_NOTIFY_ARRIVED).size(), 1u);
    EXPECT_EQ(Pos(6).y, 1200.0f);
}

// Contact times against the exact root of |dp + dv t| = R, computed from the same single-
// precision inputs with rational arithmetic.
TEST(AgContact, TimeToContactAgreesWithTheExactRoot) {
    std::mt19937 random(83);
    std::uniform_real_distribution<float> pos(-2000, 2000), speed(20, 500), radius(40, 200), miss(-0.8f, 0.8f),
        unit(-1, 1);
    std::string script = "import struct\nfrom fractions import Fraction as F\nfrom decimal import Decimal, getcontext\n"
                         "getcontext().prec = 60\n"
                         "def f(h): return F(struct.unpack('<f', bytes.fromhex(h))[0])\n"
                         "rows = [\n";
    std::vector<float> ours;
    // Passes a float as its four bytes in memory order, so no decimal rounding separates the two
    // sides. The script unpacks them as little-endian, which the host must match.
    auto hex = [](float v) {
        unsigned char b[4];
        memcpy(b, &v, 4);
        char text[9];
        snprintf(text, sizeof(text), "%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
        return std::string(text);
    };
    for (int i = 0; i < 1000; ++i) {
        float2 dp{pos(random), pos(random)};
        if (i % 10 == 9)
            dp = {unit(random) * 30, 400};  // nearly head-on
        const float r = radius(random);
        // Moves a start that overlaps or nearly touches the circle outside it. Here |dp.x| is at
        // most about 1.05 r, so adding 3 r leaves at least 1.95 r, and the first contact lies
        // ahead in time.
        if (dp.x * dp.x + dp.y * dp.y <= r * r * 1.1f)
            dp.x += 3 * r;
        const float len = sqrtf(dp.x * dp.x + dp.y * dp.y);
        const float2 across{-dp.y / len, dp.x / len};
        // At most 0.8 r to either side, so the path cuts the circle clearly and the quadratic
        // always has two real roots.
        const float offset = miss(random) * r;  // aimed to pass within the radius
        const float s = speed(random);
        float2 aim{dp.x + across.x * offset, dp.y + across.y * offset};
        const float aimLen = sqrtf(aim.x * aim.x + aim.y * aim.y);
        // Points from dp back along the shifted aim, so the relative position closes in on the
        // origin at speed s.
        const float2 dv{-aim.x / aimLen * s, -aim.y / aimLen * s};
        const float distSq = dp.x * dp.x + dp.y * dp.y;
        const float rvSq = dv.x * dv.x + dv.y * dv.y;
        const float dot = dp.x * dv.x + dp.y * dv.y;
        const float rr = r * r;
        ours.push_back(TimeToContact(distSq, rvSq, dot, rr));
        // Sends the rounded square rr, not r, so that both sides solve for the same radius.
        script += " ('" + hex(dp.x) + "','" + hex(dp.y) + "','" + hex(dv.x) + "','" + hex(dv.y) + "','" + hex(rr) + "'),\n";
    }
    // Solves a t^2 + b t + c = 0 and takes the smaller root, the moment of first touch. Everything
    // up to the discriminant is exact in fractions; only the divisions and the square root are
    // rounded, to 60 digits. The result is printed in milliseconds.
    script += "]\n"
              "for row in rows:\n"
              "    px, py, vx, vy, rr = map(f, row)\n"
              "    a = vx * vx + vy * vy\n"
              "    b = 2 * (px * vx + py * vy)\n"
              "    c = px * px + py * py - rr\n"
              "    disc = b * b - 4 * a * c\n"
              "    if disc < 0:\n"
              "        print('none')\n"
              "        continue\n"
              "    root = Decimal(disc.numerator) / Decimal(disc.denominator)\n"
              "    t = (Decimal(-b.numerator) / Decimal(b.denominator) - root.sqrt()) / (2 * Decimal(a.numerator) / Decimal(a.denominator))\n"
              "    print('%.6f' % (t * 1000) if t >= 0 else 'none')\n";
    std::vector<std::string> exact = PythonOracleRun(script);
    ASSERT_EQ(exact.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(i);
        // Each row was built to hit, so "none" would mean a faulty input row, and atof would
        // quietly read it as 0.
        ASSERT_NE(exact[i], "none");
        // TimeToContact returns seconds. The tolerance of 1 ms also covers the single-precision
        // rounding of distSq, rvSq and dot, which the script computes exactly.
        EXPECT_NEAR(ours[i] * 1000.0, atof(exact[i].c_str()), 1.0);
    }
}

}  // namespace
