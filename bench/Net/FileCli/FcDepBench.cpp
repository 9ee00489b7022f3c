// Expanding 5,000 requested base ids through a synthetic table of 200,000 records (each needs up
// to four records loaded before it) against Boost Graph's depth-first visit of the same closure,
// whose finishing order is a dependency order too. Both rows print the closure's size and a
// checksum of the set of bases, which must agree.
#include "BenchReport.h"

#include "Net/FileCli/FcDep.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/depth_first_search.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

#ifdef VY_BENCH_ADDRESS_SANITIZER
constexpr u32 RECORDS = 20000;
constexpr u32 REQUESTS = 500;
#else
constexpr u32 RECORDS = 200000;
constexpr u32 REQUESTS = 5000;
#endif
// Base ids are record indices shifted by this, so record 5 has base 10005 and no base is 0, the
// word that ends a record.
constexpr u32 FIRST_BASE = 10000;

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS>;

// One random dependency table built in two usable forms, the file image that FcDepLoad reads and a
// Boost graph, plus the requests both rows expand.
struct Fixture {
    std::vector<std::vector<u32>> deps;  // record index -> record indices it needs
    std::vector<u32>              requests;
    Graph                         graph;

    Fixture() : deps(RECORDS), graph(RECORDS) {
        u32 x = 0x12345678;
        // A xorshift generator: it needs a seed other than zero, as zero would only ever produce
        // zero.
        auto next = [&] { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; };
        std::vector<u8> file(4, 0);
        // Appends a value in little-endian order: 0x100000 becomes the bytes 00 00 10 00.
        auto word = [&](u32 v) {
            for (int i = 0; i < 4; ++i)
                file.push_back((u8)(v >> (8 * i)));
        };
        for (u32 i = 0; i < RECORDS; ++i) {
            word(0x100000 + i);
            word(FIRST_BASE + i);
            // Record 0 gets no dependencies: nothing comes before it, and the remainder by i below
            // would divide by zero.
            const u32 n = i ? next() % 5 : 0;
            for (u32 d = 0; d < n; ++d) {
                // mostly near neighbours, some far ones: closures of a few hundred records
                const u32 back = (next() & 7) ? 1 + next() % 64 : 1 + next() % i;
                // A step past the start is cut to record 0: i = 10 with back = 40 gives 0, while i
                // = 100 gives 60. As back is at least 1, a record depends only on lower indices
                // and the graph has no cycles. The same dependency may be drawn twice.
                const u32 dep = i - (back > i ? i : back);
                deps[i].push_back(dep);
                word(FIRST_BASE + dep);
                boost::add_edge(i, dep, graph);
            }
            word(0);
        }
        // The loaded table is global, so it is emptied before this one goes in.
        FcDepClear();
        if (FcDepLoad((u32)file.size(), file.data()) != FCDEP_OK)
            std::abort();
        // Drawn with repeats, so a record may be requested more than once.
        for (u32 r = 0; r < REQUESTS; ++r)
            requests.push_back(next() % RECORDS);
    }
};

Fixture& Fix() {
    static Fixture s_fixture;
    return s_fixture;
}

// A sum does not depend on order, so two different but valid load orders print the same text.
std::string Check(size_t count, u64 sum) {
    char text[64];
    std::snprintf(text, sizeof(text), "%zu bases, sum %llu", count, (unsigned long long)sum);
    return text;
}

void BM_ExpandOurs(benchmark::State& state) {
    Fixture& fix = Fix();
    // Carried from one iteration to the next and released once, after the loop.
    FcDepWork* work = nullptr;
    TArray<FcFilePair> pairs;
    for (auto _ : state) {
        // The expansion replaces the requests by their closure in the same array, so each
        // iteration has to fill in the requests again.
        pairs.Clear();
        for (u32 r : fix.requests)
            pairs.Add({0, FIRST_BASE + r});
        FcDepExpand(&pairs, &work, false);
        benchmark::DoNotOptimize(pairs.Ptr());
    }
    // Taking the shift off gives record indices, the numbers Boost uses as vertices. All 200,000
    // would sum to 19,999,900,000, too much for 32 bits.
    u64 sum = 0;
    for (const FcFilePair& p : pairs)
        sum += p.baseId - FIRST_BASE;
    FcDepFree(&work);
    BenchSetCheck(state, Check(pairs.Count(), sum));
}

// Boost copies visitors, so this one holds a pointer and every copy appends to the same list. A
// vertex finishes after all it can reach, which puts dependencies first.
struct FinishOrder : boost::default_dfs_visitor {
    std::vector<u32>* out;
    void finish_vertex(Graph::vertex_descriptor v, const Graph&) const { out->push_back((u32)v); }
};

void BM_ExpandBoost(benchmark::State& state) {
    Fixture& fix = Fix();
    std::vector<boost::default_color_type> colour(RECORDS);
    std::vector<u32> order;
    order.reserve(RECORDS);
    auto colours = boost::make_iterator_property_map(colour.begin(), boost::get(boost::vertex_index, fix.graph));
    for (auto _ : state) {
        order.clear();
        // depth_first_visit does not reset colours itself. They are cleared once per iteration and
        // kept between requests, so a record reached from several requests is visited and listed
        // once.
        std::fill(colour.begin(), colour.end(), boost::white_color);
        FinishOrder visitor;
        visitor.out = &order;
        for (u32 r : fix.requests)
            if (colour[r] == boost::white_color)
                boost::depth_first_visit(fix.graph, r, visitor, colours);
        benchmark::DoNotOptimize(order.data());
    }
    u64 sum = 0;
    for (u32 v : order)
        sum += v;
    BenchSetCheck(state, Check(order.size(), sum));
}

}  // namespace

BENCHMARK(BM_ExpandOurs)->Name("FcDepExpand/ours/5000of200000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandBoost)->Name("FcDepExpand/boost/5000of200000")->Unit(benchmark::kMillisecond);
