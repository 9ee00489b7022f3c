// Shared main of the benchmark programs. Benchmarks come in pairs named
// "<case>/ours/<args>" and "<case>/<peer>/<args>"; after the usual console output a table
// gives, for every pair measured in this run, how many times as fast ours is as the peer, the
// processor time and the voluntary context switches of the whole process of both sides where
// they measured them, and the output checks of both (bench/BenchReport.h); rows that give
// figures without a ratio follow. With --benchmark_repetitions each side counts by its fastest
// repetition, the one least disturbed by the rest of the machine. A peer named "floor_<what>" is
// the least work any implementation must do, not an outside peer: its row says "floor".
// The time zone is fixed before any benchmark runs (TZ as the C library documents it): with TZ
// unset glibc checks the zone file again on every local-time conversion, which no configured
// program pays.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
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

struct Row {
    double      time = 0;       // per iteration, wall-clock or processor time of the thread
    double      processMs = -1; // processor time of the whole process per iteration, when measured
    double      switches = -1;  // voluntary context switches of the whole process per iteration, when measured
    std::string check;          // the row's output check, empty when it gives none
};

const std::string CHECK_PREFIX = "check: ";
const std::string FIGURES_PREFIX = "figures: ";
const std::string FLOOR_PREFIX = "floor_";

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The check column: one text when both sides produced the same, else each side's.
std::string CheckColumn(const Row& ours, const Row& peer) {
    if (ours.check.empty() && peer.check.empty())
        return "-";
    if (ours.check == peer.check)
        return std::string("same: ") + ours.check;
    return "ours " + (ours.check.empty() ? std::string("-") : ours.check) + "; peer " +
           (peer.check.empty() ? std::string("-") : peer.check);
}

class CRatioReporter : public benchmark::ConsoleReporter {
public:
    explicit CRatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            if (StartsWith(run.report_label, FIGURES_PREFIX)) {
                m_figures[run.benchmark_name()] = run.report_label.substr(FIGURES_PREFIX.size());
                continue;
            }
            Split split = SplitName(run.benchmark_name());
            if (split.who.empty())
                continue;
            // A benchmark that asks for wall-clock time (work on other threads) is compared by it.
            const bool realTime = run.run_name.time_type == "real_time";
            const double time = realTime ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
            Row& row = m_rows[split.key][split.who];
            if (row.time > 0 && row.time <= time)
                continue;
            row.time = time;
            auto cpu = run.counters.find("proc_cpu_ms");
            row.processMs = cpu == run.counters.end() ? -1 : cpu->second.value;
            auto switches = run.counters.find("vol_switches");
            row.switches = switches == run.counters.end() ? -1 : switches->second.value;
            row.check = StartsWith(run.report_label, CHECK_PREFIX) ? run.report_label.substr(CHECK_PREFIX.size())
                                                                   : std::string();
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        bool header = false;
        for (const auto& [key, rows] : m_rows) {
            auto ours = rows.find("ours");
            if (ours == rows.end() || ours->second.time <= 0)
                continue;
            for (const auto& [who, row] : rows) {
                if (who == "ours")
                    continue;
                if (!header) {
                    std::printf("\n%-52s %-16s %-13s %-15s %-17s %s\n", "case", "peer", "ours vs peer",
                                "cpu ours/peer", "switches ours/peer", "output check");
                    header = true;
                }
                char cpu[32] = "-";
                if (ours->second.processMs > 0 && row.processMs > 0)
                    std::snprintf(cpu, sizeof(cpu), "%.2fx", ours->second.processMs / row.processMs);
                char switches[48] = "-";
                if (ours->second.switches >= 0 && row.switches >= 0)
                    std::snprintf(switches, sizeof(switches), "%.0f/%.0f", ours->second.switches, row.switches);
                const bool floor = StartsWith(who, FLOOR_PREFIX);
                const std::string peer = floor ? "floor:" + who.substr(FLOOR_PREFIX.size()) : who;
                const std::string ratio = (floor ? "floor " : "") + Ratio(row.time / ours->second.time);
                std::printf("%-52s %-16s %-13s %-15s %-17s %s\n", key.c_str(), peer.c_str(), ratio.c_str(), cpu, switches,
                            CheckColumn(ours->second, row).c_str());
            }
        }
        if (!m_figures.empty()) {
            std::printf("\n%-52s %s\n", "rows without a ratio", "figures");
            for (const auto& [name, figures] : m_figures)
                std::printf("%-52s %s\n", name.c_str(), figures.c_str());
        }
        std::fflush(stdout);
    }

private:
    static std::string Ratio(double ratio) {
        char text[32];
        std::snprintf(text, sizeof(text), "%.2fx", ratio);
        return text;
    }

    std::map<std::string, std::map<std::string, Row>> m_rows;
    std::map<std::string, std::string> m_figures;
};

}  // namespace

int main(int argc, char** argv) {
    setenv("TZ", ":/etc/localtime", 0);
    tzset();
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
