// Small records made and dropped in bursts: the spare pool against malloc. Check: every record
// of the last burst was a distinct block that kept what was written into it.
#include "BenchReport.h"

#include "Base/Rtl/Spare.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr u32 ELEMENT_BYTES = 32;

// Writes each record's index into it, then checks that every record kept its own and that no
// two records overlap.
std::string Distinct(const std::vector<void*>& elements) {
    for (u32 i = 0; i < elements.size(); ++i)
        std::memset(elements[i], (int)(i & 0xFF), ELEMENT_BYTES);
    std::set<unsigned_ptr> starts;
    bool ok = true;
    for (u32 i = 0; i < elements.size(); ++i) {
        ok = ok && ((const u8*)elements[i])[0] == (u8)i && ((const u8*)elements[i])[ELEMENT_BYTES - 1] == (u8)i;
        starts.insert((unsigned_ptr)elements[i]);
    }
    unsigned_ptr last = 0;
    for (unsigned_ptr start : starts) {
        ok = ok && (!last || start >= last + ELEMENT_BYTES);
        last = start;
    }
    return std::to_string(elements.size()) + (ok ? " distinct records" : " RECORDS OVERLAP");
}


// Records made and dropped in bursts, as timers and tree records are.
void BM_ChurnOurs(benchmark::State& state) {
    const u32 count = (u32)state.range(0);
    std::vector<void*> elements(count);
    CSpare spare;
    for (auto _ : state) {
        for (u32 i = 0; i < count; ++i)
            elements[i] = spare.New(ELEMENT_BYTES, "SpareBench");
        benchmark::DoNotOptimize(elements.data());
        for (u32 i = 0; i < count; ++i)
            spare.Delete(elements[i]);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * count);
    for (u32 i = 0; i < count; ++i)
        elements[i] = spare.New(ELEMENT_BYTES, "SpareBench");
    BenchSetCheck(state, Distinct(elements));
    for (u32 i = 0; i < count; ++i)
        spare.Delete(elements[i]);
}

void BM_ChurnMalloc(benchmark::State& state) {
    const u32 count = (u32)state.range(0);
    std::vector<void*> elements(count);
    for (auto _ : state) {
        for (u32 i = 0; i < count; ++i)
            elements[i] = std::malloc(ELEMENT_BYTES);
        benchmark::DoNotOptimize(elements.data());
        for (u32 i = 0; i < count; ++i)
            std::free(elements[i]);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * count);
    for (u32 i = 0; i < count; ++i)
        elements[i] = std::malloc(ELEMENT_BYTES);
    BenchSetCheck(state, Distinct(elements));
    for (u32 i = 0; i < count; ++i)
        std::free(elements[i]);
}

}  // namespace

BENCHMARK(BM_ChurnOurs)->Name("SpareChurn/ours")->Arg(64)->Arg(4096);
BENCHMARK(BM_ChurnMalloc)->Name("SpareChurn/malloc")->Arg(64)->Arg(4096);
