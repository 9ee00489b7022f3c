// The traffic counters from many threads: every byte counts once, across a bucket switch too.
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::atomic<u32> s_now{0};
u32 Clock() { return s_now.load(); }

}  // namespace

TEST(MsgPerfConcurrency, EveryAddCountsOnceAcrossABucketSwitch) {
    MsgTestSetClock(Clock);
    static u32 s_run = 0;
    s_now = 0x60000000 + ++s_run * 0x100000;  // buckets of no earlier run
    MsgPerfAdd(MSG_PERF_RECV, 0);  // the bucket the rate is measured from
    s_now += 512;                  // the threads' first adds switch to the next bucket together
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int n = 0; n < 2000; ++n) {
                MsgPerfAdd(MSG_PERF_RECV, 10);
                if (n % 64 == 0)
                    (void)MsgPerfGetRate(MSG_PERF_RECV);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    s_now += 512;
    EXPECT_EQ(8u * 2000 * 10 * 1000 / 1024, MsgPerfGetRate(MSG_PERF_RECV));
    MsgTestSetClock(nullptr);
}
