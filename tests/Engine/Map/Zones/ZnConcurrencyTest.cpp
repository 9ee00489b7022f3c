#include "Engine/Map/Zones/Zones.h"
#include "ZnTestKit.h"

#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// The bloat may run on the downloader's thread beside the game thread: bloats on several threads
// at once share nothing and give the bytes of a bloat alone.
TEST(ZnConcurrency, BloatsOnSeveralThreadsGiveTheSameBytes) {
    const Bytes stripped = PythonWriterFiles(VY_TEST_PEERS_DIR, "zone_writer", R"PY(
import math
def ring(cx, cy, n, r):
    return [(cx + r * math.cos(-2 * math.pi * k / n), cy + r * math.sin(-2 * math.pi * k / n)) for k in range(n)]
layer = w.Layer([w.Definition(1, [w.Entry(5.0, [('a', 1.0, 0)])], name='Named')], [(0, 4)],
                [w.Zone(1, k, ring(-2000 + 400 * k, 100 * k, 20 + k, 150 + 20 * k), q=1000 * k) for k in range(10)])
)PY" "\nfiles['s'] = layer.stripped()\n")["s"];
    ASSERT_FALSE(stripped.empty());
    TArray<u8> first;
    ASSERT_TRUE(ZnDataBloat(MAP_RECT, 0, (u32)stripped.size(), stripped.data(), &first));
    const Bytes want(first.Ptr(), first.Ptr() + first.Count());
    std::vector<Bytes>       got(4);
    std::vector<std::thread> threads;
    for (Bytes& out : got)
        threads.emplace_back([&stripped, &out] {
            for (u32 round = 0; round < 20; ++round) {
                TArray<u8> bytes;
                if (!ZnDataBloat(MAP_RECT, 0, (u32)stripped.size(), stripped.data(), &bytes))
                    return;
                out.assign(bytes.Ptr(), bytes.Ptr() + bytes.Count());
            }
        });
    ZnSetDetail(2);  // the game thread changes the detail meanwhile
    for (std::thread& thread : threads)
        thread.join();
    ZnSetDetail(0);
    EXPECT_EQ(ZnGetDetail(), 1u);
    for (const Bytes& out : got)
        EXPECT_EQ(out, want);
}
