// What a benchmark row tells the shared main beside its time: the output check printed on its
// ratio row, figures of a row that has no ratio, the processor time of the whole process for
// work that runs on other threads, and a load that keeps every core busy.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// VY_BENCH_ADDRESS_SANITIZER is 1 in the address-sanitizer build, whose short run of every
// benchmark only checks that it runs and agrees with its peer: a benchmark may give it a smaller
// workload (g++ says so with __SANITIZE_ADDRESS__, clang with __has_feature).
#if defined(__SANITIZE_ADDRESS__)
#define VY_BENCH_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VY_BENCH_ADDRESS_SANITIZER 1
#endif
#endif

// The output of the row's work (sizes, a checksum, PSNR, "equal"), printed on its ratio row so
// that a ratio never compares different work.
inline void BenchSetCheck(benchmark::State& state, const std::string& check) {
    state.SetLabel(std::string("check: ") + check);
}

// A peer named "floor_<what>" (for example "floor_memcpy") is no outside library doing the same
// work but the least any implementation must do (copying or checksumming the same bytes); the
// report marks it "floor" in its peer column and its ratio as a share of that floor.

// A row printed without a ratio: its figures and why no ratio is given.
inline void BenchSetFigures(benchmark::State& state, const std::string& figures) {
    state.SetLabel(std::string("figures: ") + figures);
}

// Processor time of the calling thread in seconds, for a row that prints its own time per
// iteration among its figures.
inline double BenchThreadSeconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

// Figures of a row that has no outside peer: its time per iteration and its output check.
inline void BenchSetOwnFigures(benchmark::State& state, double seconds, const std::string& check) {
    char time[48];
    const double us = state.iterations() ? seconds * 1e6 / (double)state.iterations() : 0;
    std::snprintf(time, sizeof(time), "%.1f us an iteration; ", us);
    BenchSetFigures(state, time + check);
}

// Processor time of the whole process (every thread, user and system) and its voluntary
// context switches, from the construction to Stop(); stored per iteration as the counters
// "proc_cpu_ms" and "vol_switches", and the switches of the measuring thread alone (where it
// waited for the others) as "thread_switches".
class CBenchProcessTime {
public:
    CBenchProcessTime() {
        getrusage(RUSAGE_SELF, &m_start);
        getrusage(RUSAGE_THREAD, &m_threadStart);
    }

    void Stop(benchmark::State& state) {
        rusage end, threadEnd;
        getrusage(RUSAGE_SELF, &end);
        getrusage(RUSAGE_THREAD, &threadEnd);
        const double iterations = state.iterations() ? (double)state.iterations() : 1.0;
        const double cpuMs      = Ms(end.ru_utime) + Ms(end.ru_stime) - Ms(m_start.ru_utime) - Ms(m_start.ru_stime);
        state.counters["proc_cpu_ms"]  = cpuMs / iterations;
        state.counters["vol_switches"] = (double)(end.ru_nvcsw - m_start.ru_nvcsw) / iterations;
        state.counters["thread_switches"] = (double)(threadEnd.ru_nvcsw - m_threadStart.ru_nvcsw) / iterations;
    }

private:
    static double Ms(const timeval& tv) { return (double)tv.tv_sec * 1e3 + (double)tv.tv_usec / 1e3; }

    rusage m_start;
    rusage m_threadStart;
};

// Busy processes, one per processor this process may run on (its affinity mask, so that a run
// under `taskset -c 2,3` loads those two cores and no others), for as long as the object lives:
// the row measures the work on a machine whose every core it may use is taken by another program. Processes, not threads, so
// that their processor time stays out of this process's figures; spawned as another program,
// not forked, since a forked copy would share every page of this process copy-on-write, and
// the first write to each page after the fork would be charged to the row being measured.
// The address-sanitizer build's short run measures nothing: one busy process there runs the
// loaded rows' way without burning every core of the test run beside it.
class CBenchLoad {
public:
    CBenchLoad() {
#if defined(VY_BENCH_ADDRESS_SANITIZER)
        const unsigned count = 1;
#else
        const unsigned count = AllowedCores();
#endif
        char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                              const_cast<char*>("while :; do :; done"), nullptr};
        for (unsigned i = 0; i < count; ++i) {
            pid_t child = 0;
            if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv, environ) == 0)
                m_children.push_back(child);
        }
    }
    ~CBenchLoad() {
        for (pid_t child : m_children)
            kill(child, SIGKILL);
        for (pid_t child : m_children)
            waitpid(child, nullptr, 0);
    }
    CBenchLoad(const CBenchLoad&)            = delete;
    CBenchLoad& operator=(const CBenchLoad&) = delete;

    // The processors this process may run on.
    static unsigned AllowedCores() {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
            return (unsigned)CPU_COUNT(&set);
        const unsigned all = std::thread::hardware_concurrency();
        return all ? all : 1;
    }

private:
    std::vector<pid_t> m_children;
};
