// The agent view's trigger queue: 10^6 triggers at random delays, a tenth destroyed before they
// fire, the rest fired by frame updates, against a std::priority_queue that drops destroyed
// entries lazily when they reach its top. Check: how many fired, a checksum of which ones (equal
// fire times come out in no promised order) and whether each fired no earlier than the one before.
#include "BenchReport.h"

#include "AgentView/AvTrigger.h"

#include <benchmark/benchmark.h>

#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

#if defined(VY_BENCH_ADDRESS_SANITIZER)
// Both rows replay the same Work frame by frame: create a batch, destroy the marked ones, advance
// the clock, and finally drain what is left in steps of one second. Our row tallies through the
// OnFire callback into the shared statics; the queue row keeps local tallies and copies them there
// at the end, so that Check can describe either one. The destroy step has to come before the clock
// advances, while the batch's pointers still refer to triggers that have not fired.
constexpr u32 COUNT = 20000;
#else
constexpr u32 COUNT = 1000000;
#endif
constexpr float FRAME = 1.0f / 60.0f;

struct Work {
    std::vector<float> delays;     // creation i at frame i / 100 with this delay
    std::vector<u8>    destroyed;  // destroyed one frame after creation
};

const Work& TheWork() {
    // Built once and shared by both rows. The seed is fixed and each index draws its delay first
    // and its destroyed flag second, so changing that order changes the expected check.
    static Work work = [] {
        Work         w;
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> delay(0.0f, 5.0f);
        w.delays.resize(COUNT);
        w.destroyed.resize(COUNT);
        for (u32 i = 0; i < COUNT; ++i) {
            w.delays[i]    = delay(rng);
            w.destroyed[i] = rng() % 10 == 0;
        }
        return w;
    }();
    return work;
}

u64   s_sum     = 0;
u32   s_fired   = 0;
float s_last    = 0;
bool  s_ordered = true;

// The product wraps modulo 2^64 before the shift. Without the shift the sum would be just the
// constant times the sum of the indices, and sets such as {1, 4} and {2, 3} would always agree.
// Adding the results makes the checksum independent of firing order.
u64 Mix(u32 value) {
    return (u64)value * 0x9E3779B97F4A7C15ull >> 17;
}

void OnFire(IAgentView::CTrigger* t) {
    s_sum += Mix(t->value);
    ++s_fired;
    // Once false, the flag stays false for the rest of the run; equal times count as ordered.
    s_ordered = s_ordered && t->fireTime >= s_last;
    s_last    = t->fireTime;
}

std::string Check() {
    return std::to_string(s_fired) + " fired, set " + std::to_string(s_sum % 1000003) +
           (s_ordered ? ", in time order" : ", OUT OF ORDER");
}

// The batch loops index up to frame * PER_FRAME + 99 without a bound check, so COUNT must be a
// multiple of this. A million triggers take 10,000 frames.
constexpr u32 PER_FRAME = 100;

void BM_TriggersOurs(benchmark::State& state) {
    const Work&                        w = TheWork();
    std::vector<IAgentView::CTrigger*> pending(PER_FRAME);
    for (auto _ : state) {
        // Clock and tallies start over together in each iteration; a last fire time kept from the
        // previous run would make the first early trigger look out of order.
        TriggerClockReset();
        s_sum = 0, s_fired = 0, s_last = 0, s_ordered = true;
        for (u32 frame = 0; frame * PER_FRAME < COUNT; ++frame) {
            for (u32 k = 0; k < PER_FRAME; ++k) {
                const u32 i = frame * PER_FRAME + k;
                // The index i travels as the trigger's value, which OnFire feeds to Mix. The extra
                // FRAME makes the shortest delay one frame long.
                pending[k]  = TriggerCreateCallback(9, w.delays[i] + FRAME, i, nullptr, OnFire);
            }
            for (u32 k = 0; k < PER_FRAME; ++k)
                if (w.destroyed[frame * PER_FRAME + k])
                    TriggerDestroy(pending[k]);
            TriggerUpdate(FRAME);
        }
        while (TriggerGetQueuedCount())
            TriggerUpdate(1.0f);
    }
    TriggerShutdown();
    BenchSetCheck(state, Check());
}

struct Entry {
    double time;
    u32    order;  // creation order breaks ties
    u32    value;
    // std::priority_queue keeps its greatest element on top, so the comparison is reversed: an
    // entry at 2.0 is "less" than one at 1.0, and the earliest comes out first.
    bool operator<(const Entry& other) const { return time > other.time || (time == other.time && order > other.order); }
};

void BM_TriggersPriorityQueue(benchmark::State& state) {
    const Work& w = TheWork();
    for (auto _ : state) {
        std::priority_queue<Entry> queue;
        // Indexed by creation number. Destroying only sets a mark; the entry stays queued until
        // fire pops and skips it.
        std::vector<u8>            dead(COUNT, 0);
        double                     clock = 0;
        u64                        sum = 0;
        u32                        fired = 0;
        double                     last = 0;
        bool                       ordered = true;
        auto fire = [&](double upTo) {
            while (!queue.empty() && queue.top().time <= upTo) {
                // Copied before the pop, which ends the life of the element that top() refers to.
                const Entry e = queue.top();
                queue.pop();
                if (dead[e.value])
                    continue;
                sum += Mix(e.value);
                ++fired;
                ordered = ordered && e.time >= last;
                last    = e.time;
            }
        };
        for (u32 frame = 0; frame * PER_FRAME < COUNT; ++frame) {
            for (u32 k = 0; k < PER_FRAME; ++k) {
                const u32   i    = frame * PER_FRAME + k;
                // The due time is rounded to float before it is widened. Near 166 seconds floats
                // lie about 1.5e-5 apart, so equal times can occur and the tie-break matters.
                const float when = (float)clock + (w.delays[i] + FRAME);
                queue.push({(double)when, i, i});
            }
            for (u32 k = 0; k < PER_FRAME; ++k)
                if (w.destroyed[frame * PER_FRAME + k])
                    dead[frame * PER_FRAME + k] = 1;
            clock += FRAME;
            fire(clock);
        }
        // The last batch is due about five seconds after the final frame at the latest, so a
        // handful of steps empties the queue, dead entries included.
        while (!queue.empty()) {
            clock += 1.0;
            fire(clock);
        }
        s_sum = sum, s_fired = fired, s_ordered = ordered;
    }
    BenchSetCheck(state, Check());
}

}  // namespace

BENCHMARK(BM_TriggersOurs)->Name("Triggers/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriggersPriorityQueue)->Name("Triggers/priority_queue")->Unit(benchmark::kMillisecond);
