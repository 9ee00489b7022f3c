// The hot loops: the portable forms against the standard's formulas evaluated directly in double
// precision, each SIMD form against its portable twin on random data, and whole streams decoded
// with every set of kernels.
#include "Mp3TestUtil.h"

#include "Engine/Sound/Mp3/Mp3Kernel.h"
#include "Engine/Sound/Mp3/Mp3Tables.h"
#include "Engine/Sound/Mp3/Mp3Test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Compares the Mp3 kernels at three levels. The portable forms are held to double-precision sums
// written out here, the SIMD forms to the portable ones on equal random input, and whole streams
// decoded under one kernel set to the same streams under another. Setup comes first since the
// tests read the tables in g_mp3. The chosen kernel set outlives a test, so teardown puts Best
// back after a test that switched it.
class Mp3Kernel : public ::testing::Test {
protected:
    void SetUp() override { Mp3Start(); }
    void TearDown() override { Mp3TestUseKernels(Mp3KernelSet::Best); }
};

const double PI = 3.14159265358979323846;

// Type 1 holds 1.0 for i 18 to 23, falls over 24 to 29 and is zero from 30, and type 3 is its
// mirror image. For example, type 1 at i = 24 gives s12(6), just past the peak of the short sine.
double Window(u32 type, u32 i) {  // the standard's long-block windows
    auto s36 = [](double n) { return std::sin(PI / 36 * (n + 0.5)); };
    auto s12 = [](double n) { return std::sin(PI / 12 * (n + 0.5)); };
    switch (type) {
    case 1: return i < 18 ? s36(i) : i < 24 ? 1.0 : i < 30 ? s12(i - 18) : 0.0;
    case 3: return i < 6 ? 0.0 : i < 12 ? s12(i - 6) : i < 18 ? 1.0 : s36(i);
    default: return s36(i);
    }
}

TEST_F(Mp3Kernel, PortableFormsComputeTheStandardsFormulas) {
    std::mt19937                          rng(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (u32 round = 0; round < 50; ++round) {
        // long blocks: x_i = sum X_k cos(pi/72 (2i + 19)(2k + 1)), windowed
        for (u32 type : {0u, 1u, 3u}) {
            f32 in[18], overlap[18], before[18], out[18 * 32];
            for (u32 k = 0; k < 18; ++k) {
                in[k]      = value(rng);
                // The transform overwrites overlap, so the old values are kept to be taken off the
                // output again.
                overlap[k] = before[k] = value(rng);
            }
            Mp3ImdctGeneric(in, overlap, out, &g_mp3.imdctLong[type][0][0]);
            for (u32 i = 0; i < 36; ++i) {
                double x = 0;
                for (u32 k = 0; k < 18; ++k)
                    x += in[k] * std::cos(PI / 72 * (2 * i + 19) * (2 * k + 1));
                x *= Window(type, i);
                // The first 18 windowed values come out added to the old overlap, 32 floats apart,
                // and the last 18 are left in overlap for the next block.
                const double got = i < 18 ? out[i * 32] - before[i] : overlap[i - 18];
                EXPECT_NEAR(got, x, 1e-4) << type << " " << i;
            }
        }
        // short blocks: three 12-point transforms at 6, 12 and 18
        {
            f32 in[18], overlap[18], before[18], out[18 * 32];
            for (u32 k = 0; k < 18; ++k) {
                in[k]      = value(rng);
                overlap[k] = before[k] = value(rng);
            }
            Mp3ImdctShortGeneric(in, overlap, out);
            double z[36] = {};
            for (u32 w = 0; w < 3; ++w)
                for (u32 i = 0; i < 12; ++i) {
                    double y = 0;
                    for (u32 k = 0; k < 6; ++k)
                        y += in[3 * k + w] * std::cos(PI / 24 * (2 * i + 7) * (2 * k + 1));
                    // Neighbouring windows overlap by six samples. The last one ends at 6 + 12 +
                    // 11 = 29, so z[0..5] and z[30..35] stay zero.
                    z[6 + 6 * w + i] += y * std::sin(PI / 12 * (i + 0.5));
                }
            for (u32 i = 0; i < 36; ++i) {
                const double got = i < 18 ? out[i * 32] - before[i] : overlap[i - 18];
                EXPECT_NEAR(got, z[i], 1e-4) << i;
            }
        }
    }
    // synthesis: V shifted by 64 a slot, V[i] = sum N[i][k] S[k], U and the window D, 32 samples
    double D[512];
    for (u32 i = 0; i < 512; ++i)
        D[i] = g_mp3.synthWindow[i / 32][i % 32];
    // The table already carries the factor 32768, so the windowed sums are in 16-bit sample units.
    EXPECT_NEAR(D[256], 1.144989014 * 32768, 0.01);
    std::vector<double> V(1024);
    alignas(32) f32     synth[16 * 64] = {};
    u32                 pos            = 0;
    for (u32 t = 0; t < 40; ++t) {
        f32 s[32];
        // The expected sums are not clamped to 16 bits, so the input is kept small.
        for (u32 k = 0; k < 32; ++k)
            s[k] = value(rng) * 0.02f;
        // Runs downwards because source and target overlap: going up would copy values already
        // shifted.
        for (u32 i = 1023; i >= 64; --i)
            V[i] = V[i - 64];
        for (u32 i = 0; i < 64; ++i) {
            double a = 0;
            for (u32 k = 0; k < 32; ++k)
                a += std::cos((16.0 + i) * (2 * k + 1) * PI / 64) * s[k];
            V[i] = a;
        }
        double expected[32] = {};
        for (u32 j = 0; j < 32; ++j)
            for (u32 i = 0; i < 8; ++i)
                expected[j] += V[128 * i + j] * D[64 * i + j] + V[128 * i + 96 + j] * D[64 * i + 32 + j];
        // The kernel moves a position around 16 slots of 64 instead of shifting V. Forty rounds
        // wrap it more than twice.
        pos = (pos + 1) & 15;
        Mp3MatrixGeneric(s, synth + pos * 64);
        for (u32 i = 0; i < 64; ++i)
            EXPECT_NEAR(synth[pos * 64 + i], V[i], 1e-5);
        i16 pcm[32];
        Mp3WindowGeneric(synth, pos, pcm, 1);
        for (u32 j = 0; j < 32; ++j)
            EXPECT_LE(std::abs(pcm[j] - std::lrint(expected[j])), 1) << t << " " << j;
    }
}

TEST_F(Mp3Kernel, SimdFormsEqualTheirPortableTwins) {
    struct Set {
        const char*       name;
        const Mp3Kernels* kernels;
        bool              runs;
    } sets[] = {{"sse2", &MP3_KERNELS_SSE2, true}, {"avx2", &MP3_KERNELS_AVX2, Mp3Avx2Supported()}};
    std::mt19937                          rng(9);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (const Set& set : sets) {
        // Without AVX2 on the machine its kernels cannot be run.
        if (!set.runs)
            continue;
        for (u32 round = 0; round < 10000; ++round) {
            const f32 scale = (round % 3 == 0) ? 40000.0f : 1.0f;  // every third round clips
            alignas(32) f32 in[32], ov1[18], ov2[18], out1[18 * 32] = {}, out2[18 * 32] = {};
            for (f32& v : in)
                v = value(rng);
            for (u32 i = 0; i < 18; ++i)
                ov1[i] = ov2[i] = value(rng);
            // Gives types 0, 1, 0, 3 in turn. Type 2, the short blocks, has its own kernel below.
            const u32 type = round % 4 == 2 ? 0 : round % 4;
            Mp3ImdctGeneric(in, ov1, out1, &g_mp3.imdctLong[type][0][0]);
            set.kernels->imdct(in, ov2, out2, &g_mp3.imdctLong[type][0][0]);
            // Writes the next column of the output and starts from the overlap the long transform
            // has just left.
            Mp3ImdctShortGeneric(in, ov1, out1 + 1);
            set.kernels->imdctShort(in, ov2, out2 + 1);
            for (u32 i = 0; i < 18; ++i) {
                ASSERT_NEAR(ov1[i], ov2[i], 1e-6f) << set.name << " " << round;
                ASSERT_NEAR(out1[i * 32], out2[i * 32], 1e-6f) << set.name << " " << round;
                ASSERT_NEAR(out1[i * 32 + 1], out2[i * 32 + 1], 1e-6f) << set.name << " " << round;
            }
            alignas(32) f32 synth1[16 * 64], synth2[16 * 64];
            for (u32 i = 0; i < 16 * 64; ++i)
                synth1[i] = synth2[i] = value(rng) * scale * 0.001f;
            const u32 pos = round & 15;
            Mp3MatrixGeneric(in, synth1 + pos * 64);
            set.kernels->matrix(in, synth2 + pos * 64);
            for (u32 i = 0; i < 64; ++i)
                ASSERT_NEAR(synth1[pos * 64 + i], synth2[pos * 64 + i], 1e-5f) << set.name << " " << round;
            // With stride 2 the last sample lands at index 62. The entries between are not
            // initialised here, so the comparison steps by the stride.
            i16       pcm1[64], pcm2[64];
            const u32 stride = 1 + (round & 1);
            Mp3WindowGeneric(synth1, pos, pcm1, stride);
            // Reads synth1, not synth2, so that rounding differences of the matrix step do not
            // count against the window.
            set.kernels->window(synth1, pos, pcm2, stride);
            for (u32 j = 0; j < 32; ++j)
                ASSERT_LE(std::abs(pcm1[j * stride] - pcm2[j * stride]), 1) << set.name << " " << round;
        }
    }
}

TEST_F(Mp3Kernel, EverySetDecodesTheSameSamples) {
    const std::vector<uint8_t> data[] = {
        Mp3Encode({44100, 2, JOINT_STEREO, 128}, Mp3MakeSignal(Mp3Signal::Music, 44100, 2, 1.0)),
        Mp3Encode({22050, 1, MONO, 40}, Mp3MakeSignal(Mp3Signal::Clicks, 22050, 1, 1.0)),
    };
    for (const std::vector<uint8_t>& stream : data) {
        ASSERT_TRUE(Mp3TestUseKernels(Mp3KernelSet::Generic));
        const Mp3Decoded generic = Mp3DecodeAll(stream);
        // Two empty decodings would compare equal, so the stream must yield real frames first.
        ASSERT_GT(generic.frames, 10u);
        for (Mp3KernelSet set : {Mp3KernelSet::Sse2, Mp3KernelSet::Avx2, Mp3KernelSet::Best}) {
            if (!Mp3TestUseKernels(set))
                continue;
            // Whole streams must match exactly, with no tolerance of one step as in the window
            // comparison above.
            EXPECT_EQ(Mp3DecodeAll(stream).pcm, generic.pcm) << (int)set;
        }
    }
}

}  // namespace
