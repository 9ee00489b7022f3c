// Frame pacing in real time: an event context paced at 60 frames per second on the real worker
// pool, against a naive loop that sleeps away the rest of each frame and against a loop that
// sleeps to absolute deadlines (clock_nanosleep with TIMER_ABSTIME on the monotonic clock, the
// pacing a user would write). Each run measures 600 frames from render to render and reports
// the mean interval and the median, the 99th percentile and the largest deviation from the
// 16,666 us interval (counters mean_us, p50_dev_us, p99_dev_us and max_dev_us), on the machine
// as it is and under one busy loop per core the process may use (the "loaded" rows). The goal
// for ours is a 99th percentile below 100 us on a quiet machine and below 1,000 us loaded; the
// median shows the pacing's own precision where other programs' load decides the tail. The loops run for the same number of frames, so
// their total times say nothing: every row prints its figures instead of a ratio. While ours
// runs, the benchmark's own thread blocks until the last frame, as the program's main thread
// blocks in IoRun: a thread of ours that woke every few milliseconds on the same core would
// delay the paced worker's wake-ups, and the peers' loops have no such thread.
#include "BenchReport.h"

#include "Engine/Event/Event.h"
#include "Engine/Event/EvtContext.h"

#include "Base/Os/Io.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include <cerrno>
#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr u32 RATE     = 60;
constexpr i64 INTERVAL = 1000000 / RATE;  // microseconds, as the scheduler holds it
// The address-sanitizer build's short run only checks that every loop paces and reports: one
// second of frames a row instead of ten (the loaded rows keep every core busy meanwhile).
#if defined(VY_BENCH_ADDRESS_SANITIZER)
constexpr i64 FRAMES = 60;
#else
constexpr i64 FRAMES = 600;
#endif

std::vector<Clock::time_point> s_stamps;
u32                            s_frames;
std::binary_semaphore          s_lastFrame{0};  // released by the render after the last frame

void OnRender(const EventInfo*, const void*) {
    if (s_stamps.size() < s_frames) {
        s_stamps.push_back(Clock::now());
        if (s_stamps.size() == s_frames)
            s_lastFrame.release();
    } else {
        EventContextClose();
    }
}

void OnStart(const EventInfo*, const void*) {
    EventRegisterHandler(EVENT_RENDER, OnRender, 0);
}

void Report(benchmark::State& state, const std::vector<Clock::time_point>& stamps) {
    std::vector<double> deviation;
    double sum = 0;
    for (size_t i = 1; i < stamps.size(); ++i) {
        double us = (double)std::chrono::duration_cast<std::chrono::nanoseconds>(stamps[i] - stamps[i - 1]).count() / 1000.0;
        sum += us;
        deviation.push_back(std::fabs(us - (double)INTERVAL));
    }
    if (deviation.empty()) {
        state.SkipWithError("no frames");
        return;
    }
    std::sort(deviation.begin(), deviation.end());
    const double mean = sum / (double)deviation.size();
    const double p50 = deviation[deviation.size() / 2];
    const double p99 = deviation[std::min(deviation.size() - 1, deviation.size() * 99 / 100)];
    const double max = deviation.back();
    state.counters["mean_us"] = mean;
    state.counters["p50_dev_us"] = p50;
    state.counters["p99_dev_us"] = p99;
    state.counters["max_dev_us"] = max;
    char figures[192];
    std::snprintf(figures, sizeof(figures),
                  "mean interval %.1f us (set %lld us), deviation: median %.1f us, 99th percentile %.1f us, largest %.1f us",
                  mean, (long long)INTERVAL, p50, p99, max);
    BenchSetFigures(state, figures);
}

u32 ContextCount() {
    std::lock_guard<CCritSect> hold(s_eventLock);
    return s_contextCount;
}

void BM_PacingOurs(benchmark::State& state, bool loaded) {
    s_frames = (u32)state.range(0);
    std::unique_ptr<CBenchLoad> load(loaded ? new CBenchLoad : nullptr);
    for (auto _ : state) {
        EvtTestReset();
        EvtTestSetCreateBinding(0);
        s_stamps.clear();
        s_stamps.reserve(s_frames);
        EventSetFrameRate(RATE);
        EventContextCreate(OnStart, 0, nullptr, nullptr);
        // Wake the workers as IoRun does and block until the last frame as its caller does; the
        // context then ends itself.
        for (u32 i = 0; i < IoGetWorkerCount(); ++i)
            IoPostCallback([](void*) {}, nullptr);
        s_lastFrame.acquire();
        while (ContextCount())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EventSetFrameRate(0);
    }
    Report(state, s_stamps);
}

void BM_PacingSleep(benchmark::State& state, bool loaded) {
    const u32 frames = (u32)state.range(0);
    std::unique_ptr<CBenchLoad> load(loaded ? new CBenchLoad : nullptr);
    std::vector<Clock::time_point> stamps;
    for (auto _ : state) {
        stamps.clear();
        stamps.reserve(frames);
        for (u32 frame = 0; frame < frames; ++frame) {
            Clock::time_point start = Clock::now();
            stamps.push_back(start);
            std::this_thread::sleep_for(std::chrono::microseconds(INTERVAL) - (Clock::now() - start));
        }
    }
    Report(state, stamps);
}

void BM_PacingAbsolute(benchmark::State& state, bool loaded) {
    const u32 frames = (u32)state.range(0);
    std::unique_ptr<CBenchLoad> load(loaded ? new CBenchLoad : nullptr);
    std::vector<Clock::time_point> stamps;
    for (auto _ : state) {
        stamps.clear();
        stamps.reserve(frames);
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        for (u32 frame = 0; frame < frames; ++frame) {
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
            }
            stamps.push_back(Clock::now());
            deadline.tv_nsec += INTERVAL * 1000;
            if (deadline.tv_nsec >= 1000000000) {
                deadline.tv_nsec -= 1000000000;
                ++deadline.tv_sec;
            }
        }
    }
    Report(state, stamps);
}

}  // namespace

BENCHMARK_CAPTURE(BM_PacingOurs, quiet, false)->Name("FramePacing/ours")->Arg(FRAMES)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PacingSleep, quiet, false)->Name("FramePacing/sleep")->Arg(FRAMES)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PacingAbsolute, quiet, false)->Name("FramePacing/absolute_sleep")->Arg(FRAMES)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PacingOurs, loaded, true)->Name("FramePacingLoaded/ours")->Arg(FRAMES)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PacingSleep, loaded, true)->Name("FramePacingLoaded/sleep")->Arg(FRAMES)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PacingAbsolute, loaded, true)->Name("FramePacingLoaded/absolute_sleep")->Arg(FRAMES)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
