// Inserting and finding names in our hash table against std::unordered_map and Abseil's
// open-addressing flat_hash_map, all pre-sized for the names they will hold. Checks: the entries
// held after the inserts, the sum of the values found.
#include "BenchReport.h"

#include "Base/Rtl/Hash.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Builds the same list of distinct names for every contender and times two things: filling a table
// from nothing, and looking up each name in a table filled beforehand. On our side MakeNodes
// allocates the entries in one block, the table links them through m_hashLink, and the caller must
// unlink them before FreeNodes. The peers are one template per operation, instantiated for each
// map type. A name's index is also its value, which lets the checks compare results across all
// contenders.
constexpr u32 NAME_CHARS = 24;

// Names as the game's tables hold them: mixed case, 8 to 20 characters.
std::vector<std::u16string> MakeNames(u32 count) {
    static const char* parts[] = {"Ash", "Bel", "Cor", "Dun", "Eld", "Fen", "Gor", "Hal",
                                  "Ira", "Jor", "Kel", "Lum", "Mor", "Nar", "Orn", "Pel"};
    // Seeded with the count, so a given size gets the same random sequence on every run.
    std::mt19937 random(count);
    std::vector<std::u16string> names;
    names.reserve(count);
    for (u32 i = 0; i < count; ++i) {
        char text[NAME_CHARS];
        // The index suffix keeps names distinct even when both parts repeat, so no insert meets a
        // duplicate. The longest, with index 99999, has 3 + 3 + 1 + 5 = 12 characters.
        std::snprintf(text, sizeof(text), "%s%s_%u", parts[random() % 16], parts[random() % 16], i);
        names.emplace_back(text, text + std::char_traits<char>::length(text));
    }
    return names;
}

const std::vector<std::u16string>& Names(u32 count) {
    // The first call builds both lists, whichever size it asks for. Each benchmark calls this
    // before its timed loop, so that cost stays out of the timing.
    static std::vector<std::u16string> small = MakeNames(1000), large = MakeNames(100000);
    // A count other than 1000 gets the large list, so a new Arg needs its own list here.
    return count == 1000 ? small : large;
}

// The link right after the key pointer keeps a probe's stored hash, slot link and the start of
// the name in one cache line.
struct NameNode : CHashKeyStr {
    THashLink<NameNode> m_hashLink;
    char16_t name[NAME_CHARS];
    u32 value;
};

// Owners of large tables give them a large initial slot count, which saves the relinking of
// the doublings on the way.
u32 InitialSlots(u32 count) {
    // 1000 names start with 8 slots, 100000 with 65536.
    return count > 4096 ? 65536 : 8;
}

// Node i holds names[i] and the value i; the checks rely on that order.
NameNode* MakeNodes(const std::vector<std::u16string>& names) {
    NameNode* nodes = (NameNode*)ALLOC((u32)(names.size() * sizeof(NameNode)));
    for (u32 i = 0; i < names.size(); ++i) {
        NameNode* node = ::new ((void*)(nodes + i)) NameNode;
        // The extra unit copies the terminator; 13 units at most fit in NAME_CHARS.
        std::memcpy(node->name, names[i].c_str(), (names[i].size() + 1) * sizeof(char16_t));
        node->SetString(node->name);
        node->value = i;
    }
    return nodes;
}

// Placement new built the nodes, so their destructors are called by hand before the single block
// is released.
void FreeNodes(NameNode* nodes, u32 count) {
    for (u32 i = 0; i < count; ++i)
        nodes[i].~NameNode();
    FREE(nodes);
}

// Node allocation, name copying and teardown are inside the timing, as key copies and map
// destruction are for the peers.
void BM_HashInsertOurs(benchmark::State& state) {
    const auto& names = Names((u32)state.range(0));
    u32 entries = 0;
    for (auto _ : state) {
        THash<NameNode, CHashKeyStr> table(LINK_OFFSET(NameNode, m_hashLink), InitialSlots((u32)names.size()));
        NameNode* nodes = MakeNodes(names);
        for (u32 i = 0; i < names.size(); ++i)
            table.Add(nodes + i, nodes[i].GetHash());
        benchmark::DoNotOptimize(table.Head());
        // Must come before FreeNodes, because the table outlives the nodes until the end of the
        // scope.
        table.UnlinkAll();
        FreeNodes(nodes, (u32)names.size());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)names.size());
    // The check, untimed: the same inserts once more, every name then found at its node.
    {
        THash<NameNode, CHashKeyStr> table(LINK_OFFSET(NameNode, m_hashLink), InitialSlots((u32)names.size()));
        NameNode* nodes = MakeNodes(names);
        for (u32 i = 0; i < names.size(); ++i)
            table.Add(nodes + i, nodes[i].GetHash());
        // Comparing addresses counts a name only when it leads to its own node, so a full match on
        // 1000 names gives 1000.
        for (u32 i = 0; i < names.size(); ++i)
            entries += table.Find(names[i].c_str()) == nodes + i;
        table.UnlinkAll();
        FreeNodes(nodes, (u32)names.size());
    }
    BenchSetCheck(state, std::string("entries ") + std::to_string(entries));
}

template <class Map>
void BM_HashInsertPeer(benchmark::State& state) {
    const auto& names = Names((u32)state.range(0));
    size_t entries = 0;
    for (auto _ : state) {
        Map table;
        table.reserve(names.size());
        for (u32 i = 0; i < names.size(); ++i)
            table.emplace(names[i], i);
        entries = table.size();
        benchmark::DoNotOptimize(entries);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)names.size());
    BenchSetCheck(state, std::string("entries ") + std::to_string(entries));
}

void BM_HashFindOurs(benchmark::State& state) {
    const auto& names = Names((u32)state.range(0));
    THash<NameNode, CHashKeyStr> table(LINK_OFFSET(NameNode, m_hashLink), InitialSlots((u32)names.size()));
    NameNode* nodes = MakeNodes(names);
    for (u32 i = 0; i < names.size(); ++i)
        table.Add(nodes + i, nodes[i].GetHash());
    // Reversed copies, so that lookups neither follow insertion order nor pass the very strings
    // the nodes were made from.
    std::vector<std::u16string> probes(names.rbegin(), names.rend());
    u32 sum = 0;
    for (auto _ : state) {
        // Restarted on each pass, so the check shows one pass. For 100000 names the sum 4999950000
        // wraps in 32 bits to 704982704, in the peers as well.
        sum = 0;
        // The result is dereferenced without a null test, which holds only while every probe is a
        // name that was inserted.
        for (const std::u16string& probe : probes)
            sum += table.Find(probe.c_str())->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)names.size());
    BenchSetCheck(state, std::string("sum of values ") + std::to_string(sum));
    table.UnlinkAll();
    FreeNodes(nodes, (u32)names.size());
}

template <class Map>
void BM_HashFindPeer(benchmark::State& state) {
    const auto& names = Names((u32)state.range(0));
    Map table;
    table.reserve(names.size());
    for (u32 i = 0; i < names.size(); ++i)
        table.emplace(names[i], i);
    std::vector<std::u16string> probes(names.rbegin(), names.rend());
    u32 sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (const std::u16string& probe : probes)
            sum += table.find(probe)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)names.size());
    BenchSetCheck(state, std::string("sum of values ") + std::to_string(sum));
}

}  // namespace

BENCHMARK(BM_HashInsertOurs)->Name("HashInsert/ours")->Arg(1000)->Arg(100000);
BENCHMARK(BM_HashInsertPeer<std::unordered_map<std::u16string, u32>>)->Name("HashInsert/unordered_map")->Arg(1000)->Arg(100000);
BENCHMARK(BM_HashInsertPeer<absl::flat_hash_map<std::u16string, u32>>)->Name("HashInsert/absl_flat_hash_map")->Arg(1000)->Arg(100000);
BENCHMARK(BM_HashFindOurs)->Name("HashFind/ours")->Arg(1000)->Arg(100000);
BENCHMARK(BM_HashFindPeer<std::unordered_map<std::u16string, u32>>)->Name("HashFind/unordered_map")->Arg(1000)->Arg(100000);
BENCHMARK(BM_HashFindPeer<absl::flat_hash_map<std::u16string, u32>>)->Name("HashFind/absl_flat_hash_map")->Arg(1000)->Arg(100000);
