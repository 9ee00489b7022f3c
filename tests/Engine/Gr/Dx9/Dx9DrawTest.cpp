// The draw batch's building blocks on the layer: light slots, cached constant writes, and the
// matrix operations against glm.
#include "Dx9TestDevice.h"

#include "Engine/Gr/Dx9/Dx9Draw.h"

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <random>

namespace {

using Dx9DrawTest = Dx9TestEnvironment;

// Checks light state, constant caching and matrix arithmetic against known results. The two device
// tests first make a context, then drive it through a command or direct constant writes, and judge
// the outcome from the context's stored fields or from the number of logged Direct3D calls. The
// matrix test needs no device: it works on plain arrays of sixteen floats and compares them with
// glm or with values worked out by hand.
TEST_F(Dx9DrawTest, LightSlotsKeepWordsInTheirOrder) {
    Dx9Context* context = MakeDevice();
    auto        cmd     = DdiMakeRecord<DdiCmdSetLight>();
    cmd.slot            = 31;
    cmd.lightType       = 1;
    // The copy starts at color and runs on into the fields behind it, so the test depends on the
    // command's field order: two colours of three words, the vector, one more word, then the
    // range.
    const float words[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 7, 8, 9, 0, 2e19f};
    std::memcpy(cmd.color, words, sizeof(words));
    ASSERT_EQ(Dx9Run(cmd), DDI_RESULT_OK);
    const Dx9Light& light = context->lights[31];
    EXPECT_EQ(light.type, 1u);
    EXPECT_EQ(std::vector<float>(light.vector, light.vector + 3), (std::vector<float>{7, 8, 9}));
    // Each colour comes out with its three words reversed and a fourth component of 0: 0.1, 0.2,
    // 0.3 becomes 0.3, 0.2, 0.1, 0.
    EXPECT_EQ(std::vector<float>(light.diffuse, light.diffuse + 4), (std::vector<float>{0.3f, 0.2f, 0.1f, 0}));
    EXPECT_EQ(std::vector<float>(light.ambient, light.ambient + 4), (std::vector<float>{0.6f, 0.5f, 0.4f, 0}));
    // The stored range is capped at 1e19, while the inverse below still divides by the uncapped
    // 2e19.
    EXPECT_EQ(light.range, 1e19f);
    EXPECT_EQ(light.inverseRange, 32.0f / 2e19f);
}

// Only what differs reaches the device: c0-c52 bit for bit, ranges whole, pixel c0-c7 by value;
// registers past the caches every time.
TEST_F(Dx9DrawTest, ConstantWritesOnlyWhatDiffers) {
    Dx9Context* context = MakeDevice();
    const float one[4] = {1, 2, 3, 4}, other[4] = {1, 2, 3, 5}, negZero[4] = {-0.0f, 0, 0, 0};
    const float rows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    D3d9LayerClearLogForTest();
    // Counts are running totals since the log was cleared, so each expected number includes all
    // earlier steps.
    auto calls = [&](u32 vertex, u32 pixel, const char* what) {
        EXPECT_EQ(CountLogged("SetVertexShaderConstantF("), vertex) << what;
        EXPECT_EQ(CountLogged("SetPixelShaderConstantF("), pixel) << what;
    };
    IDxSetVertexConstant(context, 5, one);
    calls(1, 0, "c5 new");
    IDxSetVertexConstant(context, 5, one);
    calls(1, 0, "c5 again");
    IDxSetVertexConstant(context, 5, other);
    calls(2, 0, "c5 changed");
    IDxSetVertexConstant(context, 60, one);
    IDxSetVertexConstant(context, 60, one);
    calls(4, 0, "c60 every time");
    // The low half of the word is the first register and the high half the row count: 10 | 3 << 16
    // means three rows from c10.
    IDxSetVertexConstants(context, 10 | 3 << 16, rows);
    calls(5, 0, "rows c10-c12 in one call");
    IDxSetVertexConstants(context, 10 | 3 << 16, rows);
    IDxSetVertexConstants(context, 0xFFFFFFFF, rows);
    calls(5, 0, "rows again, and an unused register word");
    IDxSetVertexConstants(context, 53 | 3 << 16, rows);
    IDxSetVertexConstants(context, 53 | 3 << 16, rows);
    calls(7, 0, "rows past the cache every time");
    // c7 has not been written before, and -0 equals its initial 0 as a float but differs in the
    // sign bit, so a call goes out.
    IDxSetVertexConstant(context, 7, negZero);
    calls(8, 0, "-0 differs from 0 bit for bit");
    IDxSetPixelConstant(context, 2, one);
    IDxSetPixelConstant(context, 2, one);
    calls(8, 1, "pixel c2 once");
    IDxSetPixelConstant(context, 3, negZero);
    calls(8, 1, "pixel -0 equals 0 as a value");
    IDxSetPixelConstant(context, 9, one);
    IDxSetPixelConstant(context, 9, one);
    calls(8, 3, "pixel c9 every time");
    // Row 2 of the block landed in c12, and its third component is 1.
    EXPECT_EQ(context->vsConstCache[12][2], 1.0f);
}

// Products and inverses equal glm's (row vectors: glm's column-major layout reads our rows); a
// mirrored view (determinant -2) inverts truly; a singular matrix becomes zeros.
TEST(Dx9DrawMatrix, AgainstGlm) {
    // The fixed seed makes every run test the same 200 pairs.
    std::mt19937                          rng(7);
    std::uniform_real_distribution<float> d(-2, 2);
    for (int round = 0; round < 200; ++round) {
        glm::mat4 a, b;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                a[i][j] = d(rng);
                b[i][j] = d(rng);
            }
        float ours[16];
        // Ours is row-major with v x M; glm's memory layout holds columns, so ours(a) x ours(b)
        // is glm's b * a.
        DxMatrixMultiply(ours, glm::value_ptr(a), glm::value_ptr(b));
        const glm::mat4 product = b * a;
        for (int k = 0; k < 16; ++k)
            ASSERT_NEAR(ours[k], glm::value_ptr(product)[k], 1e-4f);
        // Near-singular matrices magnify rounding error, so only their product is compared.
        if (std::fabs(glm::determinant(a)) < 1e-2f)
            continue;
        float inverse[16];
        // The inverse is computed in place, so it gets a copy and a stays intact for glm.
        std::memcpy(inverse, glm::value_ptr(a), sizeof(inverse));
        DxMatrixInverse(inverse);
        const glm::mat4 expected = glm::inverse(a);
        // The tolerance grows with the expected value: 0.002 at 1, about 0.011 at 10.
        for (int k = 0; k < 16; ++k)
            ASSERT_NEAR(inverse[k], glm::value_ptr(expected)[k], 1e-3f * (1 + std::fabs(glm::value_ptr(expected)[k])));
    }
    float mirrored[16] = {-2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};  // determinant -2
    DxMatrixInverse(mirrored);
    // The translation is negated and then scaled by the inverse: -3 times -0.5 gives 1.5.
    const float expected[16] = {-0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.5f, -4, -5, 1};
    for (int k = 0; k < 16; ++k)
        EXPECT_FLOAT_EQ(mirrored[k], expected[k]) << k;
    // The second row is twice the first, which makes the determinant 0.
    float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
    DxMatrixInverse(singular);
    for (float v : singular)
        EXPECT_EQ(v, 0.0f);
    float t[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    DxMatrixTranspose(t);
    EXPECT_EQ(t[1], 4.0f);
    EXPECT_EQ(t[12], 3.0f);
}

}  // namespace
