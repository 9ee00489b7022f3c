// Volume conversions, packed names, envelopes and type faders.
#include "Engine/Sound/SndEnvelope.h"
#include "Engine/Sound/SndTest.h"
#include "Engine/Sound/SndUtility.h"

#include "Support/PythonOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

TEST(SndVolumeToAttenuation, FixedScalesAndAPythonOracleOverRandomScales) {
    struct Row {
        f32 scale;
        i32 mB;
    } rows[] = {{1.0f, 0}, {0.5f, -602}, {0.01f, -4000}, {0.009f, -10000}, {0.0f, -10000}, {0.1f, -1999}};  // 0.1f lies just above 0.1: truncated, not rounded
    for (const Row& row : rows)
        EXPECT_EQ(SndVolumeToAttenuation(row.scale), row.mB) << row.scale;

    // The oracle sees each float exactly (hex) and compares with the float nearest 0.01, as the
    // sound system's float argument does; int() truncates toward zero.
    std::mt19937                          rng(20261214);
    std::uniform_real_distribution<f32>   any(0.0f, 1.0f);
    std::vector<f32>                      scales;
    std::string script = "import math, struct\n"
                         "limit = struct.unpack('f', struct.pack('f', 0.01))[0]\n"
                         "vals = [\n";
    for (int i = 0; i < 10000; ++i) {
        f32 s = i < 9000 ? any(rng) : std::uniform_real_distribution<f32>(0.0f, 0.02f)(rng);
        scales.push_back(s);
        char hex[64];
        snprintf(hex, sizeof(hex), "'%a',", (double)s);
        script += hex;
        if (i % 50 == 49)
            script += "\n";
    }
    script += "]\nfor h in vals:\n"
              "    x = float.fromhex(h)\n"
              "    print(-10000 if x < limit else int(math.log10(x) * 2000))\n";
    const std::vector<std::string> lines = PythonOracleRun(script);
    ASSERT_EQ(lines.size(), scales.size());
    int differ = 0;
    for (size_t i = 0; i < scales.size(); ++i)
        differ += SndVolumeToAttenuation(scales[i]) != std::stoi(lines[i]);
    EXPECT_EQ(differ, 0);
}

TEST(SndVolumeToAttenuation, ScaleAndAttenuationRoundTrip) {
    for (i32 mB : {0, -1, -602, -2000, -4000})
        EXPECT_NEAR(SndVolumeToAttenuation(SndAttenuationToScale(mB)), mB, 1) << mB;
    EXPECT_FLOAT_EQ(SndAttenuationToScale(-10000), 1e-5f);
}

TEST(SndVolumeToAttenuationDeathTest, ScalesOutsideZeroToOneAreCallerErrors) {
    EXPECT_DEATH(SndVolumeToAttenuation(1.5f), "volume <= 1.0f");
    EXPECT_DEATH(SndVolumeToAttenuation(-0.1f), "volume >= 0.0f");
}

TEST(SndPackName, OnlyLowerCaseLettersCountAndJEqualsK) {
    struct Row {
        const char* a;
        const char* b;
    } same[] = {{"ab", "a-b"}, {"ab", "a7b"}, {"ab", "aQb"}, {"j", "k"}, {"ab", "-ab-"}, {"", "123"}};
    for (const Row& row : same)
        EXPECT_EQ(SndPackName(row.a), SndPackName(row.b)) << row.a << " / " << row.b;
    struct Value {
        const char* name;
        u32         id;
    } values[] = {
        {"", 0x30000000}, {"a", 0x30000000}, {"b", 0x30000001}, {"ab", 0x30000000 + 23}, {"v", 0x30000000 + 15},
        {"w", 0x30000000 + 20}, {"y", 0x30000000 + 22}, {"z", 0x30000000 + 21}, {"music", 0x300A2B5B},
        {"default", 0xD2FA8D3F},
    };
    for (const Value& v : values)
        EXPECT_EQ(SndPackName(v.name), v.id) << v.name;
    EXPECT_NE(SndPackName("ab"), SndPackName("ba"));
    // Eight letters pass 2^32: the sum wraps.
    EXPECT_EQ(SndPackName("yyyyyyyy"), (u32)((0x30000000ull + 78310985280ull) & 0xFFFFFFFFull));
}

TEST(SndEnvelope, StepsBetweenKeysAndHoldsTheLastValue) {
    SndEnvelope<i32> env;
    ASSERT_EQ(env.AddKey(0, 0), 1u);
    ASSERT_EQ(env.AddKey(-10000, 1000), 1u);
    EXPECT_EQ(env.Step(250), -2500);
    EXPECT_FALSE(env.IsDone());
    EXPECT_EQ(env.Step(250), -5000);
    EXPECT_EQ(env.Step(600), -10000);
    EXPECT_TRUE(env.IsDone());
    EXPECT_EQ(env.Step(100000), -10000);

    SndEnvelope<f32> pitch;
    pitch.AddKey(1.0f, 0);
    pitch.AddKey(2.0f, 100);
    pitch.AddKey(0.5f, 300);
    EXPECT_FLOAT_EQ(pitch.Step(50), 1.5f);
    EXPECT_FLOAT_EQ(pitch.Step(150), 1.25f);  // at 200: halfway from 2.0 to 0.5
    EXPECT_FLOAT_EQ(pitch.Step(100), 0.5f);
}

TEST(SndEnvelope, AddKeyRefusesAnEarlierTimeAndStartsAtZero) {
    SndEnvelope<i32> env;
    ASSERT_EQ(env.AddKey(-300, 500), 1u);
    ASSERT_EQ(env.Count(), 2u);
    EXPECT_EQ(env.Key(0).value, -300);
    EXPECT_EQ(env.Key(0).time, 0u);
    EXPECT_EQ(env.Key(1).time, 500u);
    EXPECT_EQ(env.AddKey(-100, 499), 0u);
    EXPECT_EQ(env.Count(), 2u);
    EXPECT_EQ(env.AddKey(-100, 500), 1u);  // an equal time is kept
    EXPECT_EQ(env.Count(), 3u);
    // Two keys at one time: the step passes the first at once.
    EXPECT_EQ(env.Step(500), -100);
}

TEST(SndFader, MovesTowardTheTargetAndEndsInactive) {
    SndSetNow(1000);
    SndFader fader;
    fader.Set(0.0f, 1000);
    EXPECT_TRUE(fader.IsActive());
    SndSetNow(1500);
    fader.Tick();
    EXPECT_EQ(fader.GetCurrent(), -602);  // amplitude 0.5
    SndSetNow(2001);
    fader.Tick();
    EXPECT_EQ(fader.GetCurrent(), -10000);
    EXPECT_FALSE(fader.IsActive());

    // Back up from silence, halved by the master scale.
    fader.Set(1.0f, 0);
    fader.SetMaster(0.5f);
    fader.Tick();
    EXPECT_EQ(fader.GetCurrent(), -602);
    EXPECT_FALSE(fader.IsActive());
}

// Under a master scale below 1 a fade starts where the type stands and moves its own amplitude:
// the master scales the value once, not the starting point a second time.
TEST(SndFader, AFadeUnderAMasterScaleStartsWhereTheValueStands) {
    struct Row {
        f32 master;
        i32 start, middle, end;  // 2000 log10 (master x amplitude), truncated: 1.0, 0.75, 0.5
    } rows[] = {{1.0f, 0, -249, -602}, {0.5f, -602, -851, -1204}, {0.25f, -1204, -1453, -1806}};
    for (const Row& row : rows) {
        SndSetNow(1000);
        SndFader fader;
        fader.SetMaster(row.master);
        fader.Tick();
        ASSERT_EQ(fader.GetCurrent(), row.start) << row.master;
        fader.Set(0.5f, 1000);
        fader.Tick();
        EXPECT_EQ(fader.GetCurrent(), row.start) << row.master << ": no jump at the start";
        SndSetNow(1500);
        fader.Tick();
        EXPECT_EQ(fader.GetCurrent(), row.middle) << row.master;
        SndSetNow(2001);
        fader.Tick();
        EXPECT_EQ(fader.GetCurrent(), row.end) << row.master;
        // Back to full over 1000 ms from there: the first tick stays at the end value.
        fader.Set(1.0f, 1000);
        fader.Tick();
        EXPECT_EQ(fader.GetCurrent(), row.end) << row.master << ": no dip when fading back";
    }
}

}  // namespace
