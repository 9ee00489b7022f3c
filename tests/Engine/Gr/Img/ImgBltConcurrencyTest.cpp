#include "Engine/Gr/Img/ImgBlt.h"

#include "BltImages.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

namespace {

// Threads meet the registry on its first use and then run encoders and decoders at once;
// each gets what a conversion alone gives.
TEST(ImgBltConcurrency, ThreadsConvertAtOnceFromTheFirstUse) {
    constexpr u32 THREADS = 8;
    std::mt19937 rng(71);
    BltImage source(GR_FORMAT_A8R8G8B8, {64, 64}, 3);
    source.Randomise(rng);
    std::vector<BltImage> encoded(THREADS, BltImage(GR_FORMAT_DXT5, {64, 64}, 3));
    std::vector<BltImage> decoded(THREADS, BltImage(GR_FORMAT_A8B8G8R8, {64, 64}, 3));
    std::vector<std::thread> threads;
    for (u32 t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            BltWhole(encoded[t], source);
            BltWhole(decoded[t], encoded[t]);
        });
    for (std::thread& thread : threads)
        thread.join();
    BltImage alone(GR_FORMAT_DXT5, {64, 64}, 3), aloneDecoded(GR_FORMAT_A8B8G8R8, {64, 64}, 3);
    BltWhole(alone, source);
    BltWhole(aloneDecoded, alone);
    for (u32 t = 0; t < THREADS; ++t) {
        EXPECT_TRUE(encoded[t].SameLevels(alone)) << t;
        EXPECT_TRUE(decoded[t].SameLevels(aloneDecoded)) << t;
    }
}

}  // namespace
