// Shared main of the benchmark programs. Benchmarks come in pairs named
// "<case>/ours/<args>" and "<case>/<peer>/<args>"; after the usual console output a table
// gives, for every pair measured in this run, how many times as fast ours is as the peer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct Split {
    std::string key;   // case and arguments
    std::string who;   // "ours" or the peer's name
};

Split SplitName(const std::string& name) {
    size_t first = name.find('/');
    if (first == std::string::npos)
        return {name, ""};
    size_t second = name.find('/', first + 1);
    std::string who = name.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                          : second - first - 1);
    std::string rest = second == std::string::npos ? "" : name.substr(second);
    return {name.substr(0, first) + rest, who};
}

class CRatioReporter : public benchmark::ConsoleReporter {
public:
    explicit CRatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            Split split = SplitName(run.benchmark_name());
            if (split.who.empty())
                continue;
            // A benchmark that asks for wall-clock time (work on other threads) is compared by it.
            const bool realTime = run.run_name.time_type == "real_time";
            m_times[split.key][split.who] = realTime ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        bool header = false;
        for (const auto& [key, times] : m_times) {
            auto ours = times.find("ours");
            if (ours == times.end() || ours->second <= 0)
                continue;
            for (const auto& [who, time] : times) {
                if (who == "ours")
                    continue;
                if (!header) {
                    std::printf("\n%-44s %-14s %s\n", "case", "peer", "ours vs peer");
                    header = true;
                }
                std::printf("%-44s %-14s %.2fx\n", key.c_str(), who.c_str(), time / ours->second);
            }
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, std::map<std::string, double>> m_times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Colours only on a terminal: piped output stays plain text.
    CRatioReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                  : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
