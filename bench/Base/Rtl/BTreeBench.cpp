#include "Base/Rtl/BTree.h"

#include <benchmark/benchmark.h>

#include <random>
#include <set>
#include <vector>

namespace {

// A free extent as the archive's size-ordered map keeps it.
struct Extent {
    u32 size;
    u32 offset;
    bool operator<(const Extent& other) const {
        return size != other.size ? size < other.size : offset < other.offset;
    }
};

int CompareExtent(const void* a, const void* b, void*) {
    const Extent& x = *(const Extent*)a;
    const Extent& y = *(const Extent*)b;
    return x < y ? -1 : y < x ? 1 : 0;
}

int SearchBestFit(const void* key, const void* record, void* userValue) {
    const Extent* r = (const Extent*)record;
    const Extent*& best = *(const Extent**)userValue;
    if (r->size >= ((const Extent*)key)->size) {
        if (!best || *r < *best)
            best = r;
        return -1;
    }
    return 1;
}

std::vector<Extent> Extents(u32 count) {
    std::mt19937 rng(17);
    std::vector<Extent> extents(count);
    for (u32 i = 0; i < count; ++i)
        extents[i] = {(u32)(rng() % 65536) + 1, i * 4096};
    return extents;
}

void BM_InsertRemoveOurs(benchmark::State& state) {
    const std::vector<Extent> extents = Extents((u32)state.range(0));
    CBTree tree(CompareExtent, sizeof(Extent));
    for (auto _ : state) {
        for (const Extent& e : extents)
            tree.Insert(&e);
        for (const Extent& e : extents)
            tree.Remove(&e);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
}

void BM_InsertRemoveMultiset(benchmark::State& state) {
    const std::vector<Extent> extents = Extents((u32)state.range(0));
    std::multiset<Extent> tree;
    for (auto _ : state) {
        for (const Extent& e : extents)
            tree.insert(e);
        for (const Extent& e : extents)
            tree.erase(tree.find(e));
    }
    state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
}

void BM_BestFitOurs(benchmark::State& state) {
    const std::vector<Extent> extents = Extents((u32)state.range(0));
    CBTree tree(CompareExtent, sizeof(Extent));
    for (const Extent& e : extents)
        tree.Insert(&e);
    u32 i = 0;
    for (auto _ : state) {
        const Extent key = {extents[i++ % extents.size()].size, 0};
        const Extent* best = nullptr;
        tree.Find(&key, SearchBestFit, &best);
        benchmark::DoNotOptimize(best);
    }
}

void BM_BestFitMultiset(benchmark::State& state) {
    const std::vector<Extent> extents = Extents((u32)state.range(0));
    std::multiset<Extent> tree(extents.begin(), extents.end());
    u32 i = 0;
    for (auto _ : state) {
        const Extent key = {extents[i++ % extents.size()].size, 0};
        auto best = tree.lower_bound(key);
        benchmark::DoNotOptimize(best);
    }
}

}  // namespace

BENCHMARK(BM_InsertRemoveOurs)->Name("BTreeInsertRemove/ours")->Arg(1000)->Arg(100000);
BENCHMARK(BM_InsertRemoveMultiset)->Name("BTreeInsertRemove/multiset")->Arg(1000)->Arg(100000);
BENCHMARK(BM_BestFitOurs)->Name("BTreeBestFit/ours")->Arg(1000)->Arg(100000);
BENCHMARK(BM_BestFitMultiset)->Name("BTreeBestFit/multiset")->Arg(1000)->Arg(100000);
