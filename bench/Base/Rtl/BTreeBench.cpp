// The B-tree against std::multiset (the standard library's ordered tree) on free extents as the
// archive keeps them: inserting and removing all of them, and best-fit searches. Checks: the
// records in order after inserting them all, and the offsets that best-fit searches for every
// extent's size find (both as CRCs), computed after the timed loop.
#include "BenchReport.h"

#include "Base/Rtl/BTree.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <string>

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
    const int bySize = (x.size > y.size) - (x.size < y.size);
    const int byOffset = (x.offset > y.offset) - (x.offset < y.offset);
    return bySize ? bySize : byOffset;
}

// The descent meets the records at or above the key in falling order (each turn to the left
// goes below the record that caused it), so the last one it meets is the best fit.
int SearchBestFit(const void* key, const void* record, void* userValue) {
    const Extent* r = (const Extent*)record;
    const bool fits = r->size >= ((const Extent*)key)->size;
    const Extent*& best = *(const Extent**)userValue;
    best = fits ? r : best;
    return fits ? -1 : 1;
}

std::string Crc(const std::vector<Extent>& extents, const char* what) {
    char text[64];
    std::snprintf(text, sizeof(text), "%s crc 0x%08lx", what,
                  crc32(0, (const u8*)extents.data(), (uInt)(extents.size() * sizeof(Extent))));
    return text;
}

std::vector<Extent> Extents(u32 count) {
    std::mt19937 rng(17);
    std::vector<Extent> extents(count);
    for (u32 i = 0; i < count; ++i)
        extents[i] = {(u32)(rng() % 65536) + 1, i * 4096};
    return extents;
}

// The archive's trees know their comparison where they are compiled, as this one does.
void BM_InsertRemoveOurs(benchmark::State& state) {
    const std::vector<Extent> extents = Extents((u32)state.range(0));
    TBTree<CompareExtent> tree(sizeof(Extent));
    for (auto _ : state) {
        for (const Extent& e : extents)
            tree.Insert(&e);
        for (const Extent& e : extents)
            tree.Remove(&e);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
    for (const Extent& e : extents)
        tree.Insert(&e);
    std::vector<Extent> order;
    {
        CBTreeIter iter;
        for (const void* record = iter.StartFirst(&tree); record; record = iter.Next())
            order.push_back(*(const Extent*)record);
    }
    BenchSetCheck(state, Crc(order, "order"));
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
    tree.insert(extents.begin(), extents.end());
    BenchSetCheck(state, Crc(std::vector<Extent>(tree.begin(), tree.end()), "order"));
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
    std::vector<Extent> found;
    for (const Extent& e : extents) {
        const Extent key = {e.size, 0};
        const Extent* best = nullptr;
        tree.Find(&key, SearchBestFit, &best);
        found.push_back(best ? *best : Extent{0, 0});
    }
    BenchSetCheck(state, Crc(found, "best fits"));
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
    std::vector<Extent> found;
    for (const Extent& e : extents) {
        auto best = tree.lower_bound({e.size, 0});
        found.push_back(best != tree.end() ? *best : Extent{0, 0});
    }
    BenchSetCheck(state, Crc(found, "best fits"));
}

}  // namespace

BENCHMARK(BM_InsertRemoveOurs)->Name("BTreeInsertRemove/ours")->Arg(1000)->Arg(100000);
BENCHMARK(BM_InsertRemoveMultiset)->Name("BTreeInsertRemove/multiset")->Arg(1000)->Arg(100000);
BENCHMARK(BM_BestFitOurs)->Name("BTreeBestFit/ours")->Arg(1000)->Arg(100000);
BENCHMARK(BM_BestFitMultiset)->Name("BTreeBestFit/multiset")->Arg(1000)->Arg(100000);
