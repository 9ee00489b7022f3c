// Two path chunk conversions at once on two threads.
#include "PathBloatLayers.h"

#include <gtest/gtest.h>

#include <thread>

namespace path_bloat_test {

// Two maps convert at once on two threads, each over layers the thread imports itself as a map
// conversion does, into the bytes one thread gives (scripts/test runs it again in its
// thread-sanitizer build).
TEST(PathBloatConcurrency, TwoMapsOnTwoThreads) {
    const Bytes stripped = Stripped(BRIDGE_STARTS, 0);
    Bytes       alone;
    {
        Layers layers;
        alone = Bloat(layers, stripped).bytes;
    }
    Bloated     a, b;
    std::thread one([&] {
        Layers layers;
        a = Bloat(layers, stripped);
    });
    std::thread two([&] {
        Layers layers;
        b = Bloat(layers, stripped);
    });
    one.join();
    two.join();
    EXPECT_EQ(a.ok, 1u);
    EXPECT_EQ(b.ok, 1u);
    EXPECT_EQ(a.bytes, alone);
    EXPECT_EQ(b.bytes, alone);
}

}  // namespace path_bloat_test
