// Springs against the closed form of a critically damped follower,
// x(t) = target + (d + (v + w d) t) e^(-w t), w = 2 / smoothTime.
#include "Ui/Spring/UiSpring.h"
#include "VyTestPaths.h"
#include "Support/PythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// Gives the distance from the target, not the position, so callers add the target back. d is the
// starting current minus target and v the starting velocity; at t = 0 the result is d itself.
double ClosedForm(double d, double v, double omega, double t) {
    return (d + (v + omega * d) * t) * std::exp(-omega * t);
}

TEST(UiSpring, SmallStepsFollowTheClosedForm) {
    const struct {
        float smoothTime, current, target, velocity;
    } rows[] = {{0.5f, 10, 0, 0}, {0.2f, -3, 4, 25}, {1.5f, 100, 90, -40}, {0.05f, 1, 0, 0}};
    for (const auto& row : rows) {
        UiSpring spring = {row.smoothTime, row.current, row.target, row.velocity};
        const double omega = 2.0 / row.smoothTime;
        const float  dt = 1.0f / 600.0f;
        // Counting from 1 makes step * dt the time already simulated once the update has run. 1200
        // steps of 1/600 s cover 2 s, and the state is compared every 150 steps, that is every
        // 0.25 s.
        for (u32 step = 1; step <= 1200; ++step) {
            UiSpringUpdate(&spring, dt);
            if (step % 150)
                continue;
            // The reference starts afresh from the row's initial values, not from the spring's
            // last state, so error that builds up over the steps stays visible.
            const double expected = row.target + ClosedForm(row.current - row.target, row.velocity, omega, step * (double)dt);
            // The tolerance grows with the size of the motion: the first row allows 1e-3 * 10 =
            // 0.01, the second 1e-3 * (7 + 25) = 0.032.
            EXPECT_NEAR(spring.current, expected, 1e-3 * (std::fabs(row.current - row.target) + std::fabs(row.velocity)))
                << row.smoothTime << " at step " << step;
        }
    }
}

TEST(UiSpring, OneStepUsesTheRationalDecayAndNeverOvershootsFromRest) {
    UiSpring spring = {0.5f, 10, 0, 0};
    UiSpringUpdate(&spring, 0.1f);  // x = 0.4
    // With w = 2 / 0.5 = 4 and dt = 0.1, k is 1 / 1.490667 = 0.67084, where e^-0.4 is 0.67032. The
    // positions, 9.3918 and 9.3845, differ by far more than 1e-5, so a spring using the exact
    // exponential fails here.
    const float k = 1.0f / (1 + 0.4f + 0.08f + 0.4f * 0.4f * 0.4f / 6);
    EXPECT_NEAR(spring.current, (10 + 40 * 0.1f) * k, 1e-5);  // (d + (v + w d) dt) k
    for (u32 i = 0; i < 100; ++i) {
        // Each of these steps has w dt = 1, much coarser than a usual frame; the position must
        // still come down to 0 without crossing it.
        UiSpringUpdate(&spring, 0.25f);
        EXPECT_GE(spring.current, 0.0f);
    }
    EXPECT_LT(spring.current, 1e-3f);
}

TEST(UiSpring, AtRestOnTheTargetOrWithoutTimeNothingMoves) {
    // Exact equality is meant: distance and velocity are both zero, so even a 5 s step has nothing
    // to scale and must not leave rounding noise.
    for (float dt : {0.0f, 0.016f, 5.0f}) {
        UiSpring rest = {0.3f, 7, 7, 0};
        UiSpringUpdate(&rest, dt);
        EXPECT_EQ(rest.current, 7.0f);
        EXPECT_EQ(rest.velocity, 0.0f);
    }
    UiSpring moving = {0.3f, 1, 7, 2};
    // A step of zero length must hand back position and velocity unchanged, although the spring is
    // away from its target and moving.
    UiSpringUpdate(&moving, 0);
    EXPECT_EQ(moving.current, 1.0f);
    EXPECT_EQ(moving.velocity, 2.0f);
}

TEST(UiSpring, TheTwoAxesOfAPointMoveAsTwoScalars) {
    // The fields run smooth time, current x and y, target x and y, velocity x and y; the scalars
    // below pick out the same numbers per axis.
    UiSpring2 point = {0.4f, 1, -2, 5, 8, 3, -1};
    UiSpring  x = {0.4f, 1, 5, 3}, y = {0.4f, -2, 8, -1};
    for (float dt : {0.01f, 0.1f, 0.033f}) {
        UiSpring2Update(&point, dt);
        UiSpringUpdate(&x, dt);
        UiSpringUpdate(&y, dt);
        // The comparison is exact, so the point version has to round as the scalar one does; a
        // reordered float expression could break this.
        EXPECT_EQ(point.currentX, x.current);
        EXPECT_EQ(point.currentY, y.current);
        EXPECT_EQ(point.velocityX, x.velocity);
        EXPECT_EQ(point.velocityY, y.velocity);
    }
}

TEST(UiSpring, TheThreeAxesOfAVectorMoveAsThreeScalars) {
    UiSpring3 vec = {0.7f, 1, -2, 0.5f, 5, 8, -3, 3, -1, 0};
    UiSpring  x = {0.7f, 1, 5, 3}, y = {0.7f, -2, 8, -1}, z = {0.7f, 0.5f, -3, 0};
    for (float dt : {0.01f, 0.1f, 0.033f, 0.05f}) {
        UiSpring3Update(&vec, dt);
        UiSpringUpdate(&x, dt);
        UiSpringUpdate(&y, dt);
        UiSpringUpdate(&z, dt);
        EXPECT_EQ(vec.currentX, x.current);
        EXPECT_EQ(vec.currentY, y.current);
        EXPECT_EQ(vec.currentZ, z.current);
        // Of the velocities just z's is compared directly; a wrong one in x or y shows in the
        // position after the next step.
        EXPECT_EQ(vec.velocityZ, z.velocity);
    }
}

// Random steps of up to 50 ms against the closed form computed by an independent Python script
// (peers/spring_closed_form.py), for values and speeds within 1 at the post-processing followers'
// smooth time (1 s) and a slower one: within 1e-4.
TEST(UiSpring, RandomStepsFollowTheClosedFormOfThePythonOracle) {
    // The fixed seed repeats the same cases on each run, so a failure can be reproduced.
    std::mt19937                           random(1234);
    std::uniform_real_distribution<float>  step(0.0f, 0.05f), value(-1.0f, 1.0f);
    struct Case {
        float              smoothTime, current, target, velocity;
        std::vector<float> steps;
    };
    std::vector<Case> cases;
    for (float smoothTime : {1.0f, 2.0f})
        for (int i = 0; i < 4; ++i) {
            // Braced initialisers are evaluated left to right, which fixes the order of the draws:
            // current, target, velocity.
            Case c{smoothTime, value(random), value(random), value(random), {}};
            for (int n = 0; n < 120; ++n)
                c.steps.push_back(step(random));
            cases.push_back(c);
        }
    // The process id keeps test processes running side by side from overwriting each other's
    // input.
    const std::string input = testing::TempDir() + "spring-" + std::to_string(getpid()) + ".txt";
    {
        // The enclosing block closes the stream, and so flushes the file, before the script reads
        // it.
        std::ofstream out(input);
        // Nine significant digits carry a float through text without loss, so both sides work on
        // the same numbers.
        out.precision(9);
        for (const Case& c : cases) {
            out << c.smoothTime << ' ' << c.current << ' ' << c.target << ' ' << c.velocity;
            for (float dt : c.steps)
                out << ' ' << dt;
            out << '\n';
        }
    }
    const std::string command = std::string(VyPython()) + " " VY_TEST_PEERS_DIR "/spring_closed_form.py < " + input;
    FILE*             pipe    = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char        buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        text.append(buffer, n);
    // The output is read to its end first; pclose then waits for the script, and a non-zero status
    // means its numbers cannot be used.
    ASSERT_EQ(pclose(pipe), 0);
    std::remove(input.c_str());
    std::istringstream lines(text);
    for (const Case& c : cases) {
        std::string line;
        // The script answers with one line per case in input order, holding one position per step.
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream expected(line);
        // The three axes of a UiSpring3 run the case at once (the same spring three times).
        UiSpring3 spring = {c.smoothTime, c.current, c.current, c.current, c.target, c.target, c.target,
                            c.velocity, c.velocity, c.velocity};
        for (size_t n = 0; n < c.steps.size(); ++n) {
            UiSpring3Update(&spring, c.steps[n]);
            double want = 0;
            ASSERT_TRUE(expected >> want);
            EXPECT_NEAR(spring.currentX, want, 1e-4) << "smooth time " << c.smoothTime << ", step " << n;
            // All axes got the same input, so x and z must agree to the bit.
            EXPECT_EQ(spring.currentX, spring.currentZ);
        }
    }
}

}  // namespace
