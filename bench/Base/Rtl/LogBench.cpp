// One log line formatted and queued for a reader, against formatting the same line with the
// C library and taking a mutex around it.
#include "BenchReport.h"

#include "Base/Rtl/Log.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace {

constexpr u32 DRAIN_EVERY = 256;  // the reader takes messages off so memory stays bounded

#define BENCH_FORMAT "agent %u moved to (%d, %d) in map %s after %u ms"

// The checks: the line the format gives for n, as each side writes it.
std::string PeerFormatted(u32 n) {
    char text[LOG_CHARS];
    std::snprintf(text, sizeof(text), BENCH_FORMAT, n, (int)n * 3, -(int)n, "harbor", n & 1023);
    return std::string("\"") + std::string(text) + "\"";
}

std::string Formatted(u32 n) {
    LogQueue* q = LogQueueOpen(0);
    LogMsg(LOG_DEBUG, BENCH_FORMAT, n, (int)n * 3, -(int)n, "harbor", n & 1023);
    std::string line;
    u32 severity;
    while (const char16_t* text = LogQueueRead(q, &severity)) {
        line.clear();
        for (const char16_t* c = text; *c; ++c)
            line += (char)*c;
    }
    LogQueueClose(q);
    return std::string("\"") + line + "\"";
}

void BM_LogLineOurs(benchmark::State& state) {
    LogQueue* q = LogQueueOpen(0);
    u32 n = 0;
    for (auto _ : state) {
        LogMsg(LOG_DEBUG, BENCH_FORMAT, n, (int)n * 3, -(int)n, "harbor", n & 1023);
        if (++n % DRAIN_EVERY == 0) {
            u32 severity;
            while (const char16_t* text = LogQueueRead(q, &severity))
                benchmark::DoNotOptimize(text);
        }
    }
    LogQueueClose(q);
    BenchSetCheck(state, std::string("line ") + Formatted(7));
}

void BM_LogLineSnprintfMutex(benchmark::State& state) {
    static std::mutex mutex;
    char text[LOG_CHARS];
    u32 n = 0;
    for (auto _ : state) {
        std::snprintf(text, sizeof(text), BENCH_FORMAT, n, (int)n * 3, -(int)n, "harbor", n & 1023);
        mutex.lock();
        benchmark::DoNotOptimize(text);
        mutex.unlock();
        ++n;
    }
    BenchSetCheck(state, std::string("line ") + PeerFormatted(7));
}

}  // namespace

BENCHMARK(BM_LogLineOurs)->Name("LogLine/ours");
BENCHMARK(BM_LogLineSnprintfMutex)->Name("LogLine/snprintf_mutex");
