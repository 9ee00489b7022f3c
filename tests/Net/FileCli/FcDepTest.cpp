// The dependency table: the file layout's results at every cut, the checks of damaged tables
// (cycles, unknown dependencies, duplicates) that leave the loaded table as it was, and the
// expansion's order against hand-made closures and, on random graphs, against the rules an
// order must keep (each base once, after all it needs, exactly the reachable ones).
#include "Net/FileCli/FcDep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

// One record of the table. The entries of deps are base ids, not file ids.
struct Rec {
    u32              fileId;
    u32              baseId;
    std::vector<u32> deps;
};

// Lays the table out as little-endian words: the version, then for each record its file id, its
// base id, its dependencies and a closing 0. A record with one dependency thus takes 16 bytes, and
// no records at all leave the 4-byte header.
std::vector<u8> TableFile(const std::vector<Rec>& recs, u32 version = 0) {
    std::vector<u8> out;
    auto word = [&](u32 v) {
        for (int i = 0; i < 4; ++i)
            out.push_back((u8)(v >> (8 * i)));
    };
    word(version);
    for (const Rec& r : recs) {
        word(r.fileId);
        word(r.baseId);
        for (u32 d : r.deps)
            word(d);
        word(0);
    }
    return out;
}

// The pair array is both request and result: it goes in with file id 0 beside each base and comes
// out expanded. Each call uses a work object of its own, and FcDepFree must set the pointer back
// to null.
std::vector<FcFilePair> Expand(std::vector<u32> bases, bool noExpansion, u32* result = nullptr) {
    TArray<FcFilePair> pairs;
    for (u32 b : bases)
        pairs.Add({0, b});
    FcDepWork* work = nullptr;
    const u32 r = FcDepExpand(&pairs, &work, noExpansion);
    FcDepFree(&work);
    EXPECT_EQ(work, nullptr);
    if (result)
        *result = r;
    return std::vector<FcFilePair>(pairs.begin(), pairs.end());
}

std::vector<u32> Bases(const std::vector<FcFilePair>& pairs) {
    std::vector<u32> out;
    for (const FcFilePair& p : pairs)
        out.push_back(p.baseId);
    return out;
}

// The loaded table is shared by the whole process, so it is cleared on both sides of each test to
// keep one test's records out of the next.
class FcDep : public ::testing::Test {
protected:
    void SetUp() override { FcDepClear(); }
    void TearDown() override { FcDepClear(); }
    // Adds to what is already loaded, so a test can stack tables. A failed ASSERT here leaves only
    // this helper; the test itself runs on.
    void Load(const std::vector<Rec>& recs) {
        const std::vector<u8> file = TableFile(recs);
        ASSERT_EQ(FcDepLoad((u32)file.size(), file.data()), FCDEP_OK);
    }
};

// 10000 <- 10001 <- 10002 (a chain) and 10003 needing 10002 and 10000.
const std::vector<Rec> s_chain = {
    {0x100, 10000, {}},
    {0x101, 10001, {10000}},
    {0x102, 10002, {10001}},
    {0x103, 10003, {10002, 10000}},
};

}  // namespace

TEST_F(FcDep, EveryCutOfAValidFileGivesTheLayoutResultOfWhereItEnds) {
    const std::vector<u8> file = TableFile(s_chain);
    // The record boundaries of s_chain: header 4, then 12, 16, 16, 20 bytes.
    const std::set<u32> boundaries = {4, 16, 32, 48, 68};
    // Start of the record that the cut falls into, moved on whenever the cut reaches a boundary.
    u32 recordStart = 4;
    for (u32 cut = 0; cut <= file.size(); ++cut) {
        if (boundaries.count(cut))
            recordStart = cut;
        // Past the header, a cut inside a record's two ids is short, and one after them but before
        // the closing 0 is unclosed. With the record at 16, cut 20 is 4 bytes in and short, while
        // cut 24 has both ids and is unclosed.
        u32 expected;
        if (cut < 4)
            expected = FCDEP_ERR_SHORT;
        else if (boundaries.count(cut))
            expected = FCDEP_OK;
        else if (cut - recordStart < 8)
            expected = FCDEP_ERR_SHORT;
        else
            expected = FCDEP_ERR_UNCLOSED;
        TArray<FcFilePair> pairs;
        EXPECT_EQ(FcDepParseList(cut, file.data(), &pairs), expected) << "cut " << cut;
        // Without this, the records loaded at an earlier good cut would count as duplicates at the
        // next one.
        FcDepClear();
        EXPECT_EQ(FcDepLoad(cut, file.data()), expected) << "cut " << cut;
        // The index of a boundary is the number of whole records before it: cut 48 is at index 3,
        // so 3 records are loaded. A failed load must leave none, not even the whole records ahead
        // of the cut.
        EXPECT_EQ(FcDepCount(), expected ? 0u : (u32)std::distance(boundaries.begin(), boundaries.find(cut)))
            << "cut " << cut;
    }
}

TEST_F(FcDep, DamagedFilesAreRejectedAndLeaveTheLoadedTableAsItWas) {
    struct Row {
        const char*      what;
        std::vector<Rec> recs;
        u32              version;
        u32              load;  // FcDepLoad on top of s_chain
        u32              list;  // FcDepParseList
    };
    // The two results differ where the answer depends on more than the record layout.
    // FcDepParseList accepts cycles, unknown dependencies and bases that are already loaded, while
    // FcDepLoad refuses them; a base listed twice in one file fails in both.
    const Row rows[] = {
        {"version 1", {{1, 20000, {}}}, 1, FCDEP_ERR_VERSION, FCDEP_ERR_VERSION},
        {"file id 0", {{1, 20000, {}}, {0, 20001, {}}}, 0, FCDEP_ERR_FILE_ID, FCDEP_ERR_FILE_ID},
        {"base id 0", {{1, 0, {}}}, 0, FCDEP_ERR_BASE_ID, FCDEP_ERR_BASE_ID},
        {"self cycle", {{1, 20000, {20000}}}, 0, FCDEP_ERR_CYCLE, FCDEP_OK},
        {"long cycle", {{1, 20000, {20001}}, {2, 20001, {20002, 10000}}, {3, 20002, {10003, 20000}}}, 0,
         FCDEP_ERR_CYCLE, FCDEP_OK},
        {"unknown dependency", {{1, 20000, {10002, 20009}}}, 0, FCDEP_ERR_UNKNOWN_DEP, FCDEP_OK},
        {"base twice in the file", {{1, 20000, {}}, {2, 20000, {}}}, 0, FCDEP_ERR_DUPLICATE, FCDEP_ERR_DUPLICATE},
        {"base already loaded", {{1, 20000, {}}, {2, 10001, {}}}, 0, FCDEP_ERR_DUPLICATE, FCDEP_OK},
        {"good", {{1, 20000, {10003}}, {2, 20001, {20000}}}, 0, FCDEP_OK, FCDEP_OK},
    };
    for (const Row& row : rows) {
        // The chain must be loaded afresh for each row, because loading it over itself would be
        // refused as duplicates.
        FcDepClear();
        Load(s_chain);
        const std::vector<u8> file = TableFile(row.recs, row.version);
        TArray<FcFilePair> pairs;
        EXPECT_EQ(FcDepParseList((u32)file.size(), file.data(), &pairs), row.list) << row.what;
        EXPECT_EQ(FcDepLoad((u32)file.size(), file.data()), row.load) << row.what;
        // A load takes all records or none: the good row gives 4 + 2 = 6, and a refused one stays
        // at 4 even where its first record was valid by itself.
        const u32 expectCount = (u32)s_chain.size() + (row.load ? 0u : (u32)row.recs.size());
        EXPECT_EQ(FcDepCount(), expectCount) << row.what;
        // The table still answers: the chain expands as before, a rejected record is unknown.
        EXPECT_EQ(Bases(Expand({10003, 20000}, false)),
                  row.load ? std::vector<u32>({10000, 10001, 10002, 10003})
                           : std::vector<u32>({10000, 10001, 10002, 10003, 20000}))
            << row.what;
    }
}

TEST_F(FcDep, AHeaderAloneIsAnEmptyTable) {
    const u8 header[4] = {};
    EXPECT_EQ(FcDepLoad(4, header), FCDEP_OK);
    EXPECT_EQ(FcDepCount(), 0u);
    TArray<FcFilePair> pairs;
    EXPECT_EQ(FcDepParseSorted(4, header, &pairs), FCDEP_OK);
    // The sorted list ends with a pair of end marks, so an empty table still yields one entry.
    ASSERT_EQ(pairs.Count(), 1u);
    EXPECT_EQ(pairs[0].fileId, FCDEP_END_MARK);
    EXPECT_EQ(pairs[0].baseId, FCDEP_END_MARK);
    EXPECT_TRUE(Expand({10000}, false).empty());
}

TEST_F(FcDep, ExpansionPutsEveryBaseAfterItsNeedsAndEachOnce) {
    Load(s_chain);
    // The second table names bases of the first, so dependencies are resolved across separate
    // loads.
    Load({{0x200, 10010, {10003, 10001}}, {0x201, 10011, {}}});
    struct Row {
        std::vector<u32> request;
        bool             noExpansion;
        std::vector<u32> out;
    };
    // Unknown bases such as 99999 are dropped without failing the rest. With noExpansion set, the
    // request keeps its own order, loses repeats and unknown bases, and gains no needs.
    const Row rows[] = {
        {{10000}, false, {10000}},
        {{10002}, false, {10000, 10001, 10002}},
        // needs taken from the last listed to the first: 10000 before 10002's chain
        {{10003}, false, {10000, 10001, 10002, 10003}},
        {{10010}, false, {10000, 10001, 10002, 10003, 10010}},
        // the second request's needs were emitted for the first
        {{10001, 10003}, false, {10000, 10001, 10002, 10003}},
        {{10011, 99999, 10002}, false, {10011, 10000, 10001, 10002}},
        {{10003, 99999, 10000, 10003}, true, {10003, 10000}},
        {{99999}, false, {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Bases(Expand(row.request, row.noExpansion)), row.out);
    // The request went in with file id 0, so these ids must have been filled in from the table.
    const std::vector<FcFilePair> pairs = Expand({10010}, false);
    ASSERT_EQ(pairs.size(), 5u);
    EXPECT_EQ(pairs[4].fileId, 0x200u);
    EXPECT_EQ(pairs[0].fileId, 0x100u);
}

TEST_F(FcDep, AWorkObjectServesManyExpansions) {
    Load(s_chain);
    // The null pointer makes the first expansion create the work object; the later ones reuse it,
    // and it is freed once after the last round.
    FcDepWork* work = nullptr;
    for (int round = 0; round < 3; ++round) {
        TArray<FcFilePair> pairs;
        pairs.Add({0, 10002});
        ASSERT_EQ(FcDepExpand(&pairs, &work, false), FCDEP_OK);
        EXPECT_EQ(pairs.Count(), 3u);  // nothing is remembered from the round before
        // Ids vary with the round because a base loaded twice would be refused. The new base needs
        // 10002, so its expansion is the chain of three plus itself.
        Load({{0x300u + round, 10100u + round, {10002}}});  // the table grows under the work object
        pairs.Clear();
        pairs.Add({0, 10100u + round});
        ASSERT_EQ(FcDepExpand(&pairs, &work, false), FCDEP_OK);
        EXPECT_EQ(pairs.Count(), 4u);
    }
    FcDepFree(&work);
}

TEST_F(FcDep, RandomGraphsExpandToExactlyTheReachableBasesInADependencyOrder) {
    // The fixed seed makes a failing graph come up again on the next run.
    std::mt19937 rng(77);
    for (int graph = 0; graph < 40; ++graph) {
        FcDepClear();
        const u32 n = 1 + rng() % 300;
        std::vector<Rec> recs;
        // Bases are shuffled numbers; each record needs some of the records before it.
        std::vector<u32> bases(n);
        for (u32 i = 0; i < n; ++i)
            bases[i] = 5000 + i * 7;
        std::shuffle(bases.begin(), bases.end(), rng);
        for (u32 i = 0; i < n; ++i) {
            Rec r{0x1000 + i, bases[i], {}};
            // The first two records have no needs, and later ones have at most 4. Since needs
            // point only to earlier records, no cycle can arise; the same need may be drawn twice,
            // which the table must accept.
            const u32 deps = i ? rng() % std::min<u32>(i, 5) : 0;
            for (u32 d = 0; d < deps; ++d)
                r.deps.push_back(bases[rng() % i]);
            recs.push_back(r);
        }
        std::shuffle(recs.begin(), recs.end(), rng);  // load order is free
        Load(recs);
        // The pointers lead into recs, so the map is built only after the shuffle and recs must
        // not change afterwards.
        std::map<u32, const Rec*> byBase;
        for (const Rec& r : recs)
            byBase[r.baseId] = &r;

        std::vector<u32> request;
        for (int k = 0; k < 4; ++k)
            request.push_back(bases[rng() % n]);
        // Collects the reachable bases independently of the code under test. A base's needs are
        // queued only when it is first inserted, so shared needs are followed once.
        std::set<u32> reach;
        std::vector<u32> todo(request);
        while (!todo.empty()) {
            const u32 b = todo.back();
            todo.pop_back();
            if (reach.insert(b).second)
                for (u32 d : byBase[b]->deps)
                    todo.push_back(d);
        }

        const std::vector<FcFilePair> out = Expand(request, false);
        std::map<u32, size_t> position;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_TRUE(position.emplace(out[i].baseId, i).second) << "twice: " << out[i].baseId;
            EXPECT_EQ(out[i].fileId, byBase[out[i].baseId]->fileId);
        }
        // Equal sizes, together with finding each reachable base below, rule out any extra base in
        // the result.
        EXPECT_EQ(position.size(), reach.size());
        for (u32 b : reach) {
            // This must stop the test before the lookups below, as operator[] would insert a
            // missing base at position 0.
            ASSERT_TRUE(position.count(b)) << "missing " << b;
            for (u32 d : byBase[b]->deps)
                EXPECT_LT(position[d], position[b]) << d << " needed by " << b;
        }
    }
}

TEST_F(FcDep, ListsComeInLoadOrderAndSortedByBase) {
    Load(s_chain);
    // The lowest base is loaded last, so finding it at the end shows load order rather than
    // sorting.
    Load({{0x50, 3000, {}}});
    TArray<FcFilePair> all;
    FcDepGetAll(&all);
    ASSERT_EQ(all.Count(), 5u);
    EXPECT_EQ(all[0].baseId, 10000u);
    EXPECT_EQ(all[4].baseId, 3000u);
    EXPECT_EQ(all[4].fileId, 0x50u);

    // Base 200 needs 300 yet comes before it: the sort goes by base id alone and ignores
    // dependencies. The result holds only this file's three records and the end mark, nothing from
    // the loaded table.
    const std::vector<u8> file = TableFile({{7, 300, {}}, {8, 100, {}}, {9, 200, {300}}});
    TArray<FcFilePair> sorted;
    ASSERT_EQ(FcDepParseSorted((u32)file.size(), file.data(), &sorted), FCDEP_OK);
    ASSERT_EQ(sorted.Count(), 4u);
    const u32 expect[4][2] = {{8, 100}, {9, 200}, {7, 300}, {FCDEP_END_MARK, FCDEP_END_MARK}};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(sorted[i].fileId, expect[i][0]);
        EXPECT_EQ(sorted[i].baseId, expect[i][1]);
    }
}
