#include "Base/Rtl/BTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <random>
#include <set>
#include <vector>

namespace {

struct Rec {
    u32 key;
    u32 serial;  // order of insertion, not part of the ordering
};

int CompareRec(const void* a, const void* b, void*) {
    const u32 ka = ((const Rec*)a)->key;
    const u32 kb = ((const Rec*)b)->key;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

int SearchEqual(const void* key, const void* record, void*) {
    return CompareRec(key, record, nullptr);
}

// Best fit: never ends the search, steers left at every record as large as the key and
// keeps the smallest of those.
int SearchBestFit(const void* key, const void* record, void* userValue) {
    const Rec* r = (const Rec*)record;
    const Rec*& best = *(const Rec**)userValue;
    if (r->key >= ((const Rec*)key)->key) {
        if (!best || r->key < best->key)
            best = r;
        return -1;
    }
    return 1;
}

// Best fit as the archive's free-space search keeps it: the last record met that is as large as
// the key. Right only when the descent meets those records in falling order, as it must.
int SearchLastFit(const void* key, const void* record, void* userValue) {
    const Rec* r = (const Rec*)record;
    if (r->key >= ((const Rec*)key)->key) {
        *(const Rec**)userValue = r;
        return -1;
    }
    return 1;
}

// The neighbour below: steers right at every record not above the key and keeps the
// largest of those.
int SearchFloor(const void* key, const void* record, void* userValue) {
    const Rec* r = (const Rec*)record;
    const Rec*& best = *(const Rec**)userValue;
    if (r->key <= ((const Rec*)key)->key) {
        if (!best || r->key > best->key)
            best = r;
        return 1;
    }
    return -1;
}

struct NodeShape {
    u32 depth;
    std::vector<u32> keys;
    u32 children;
};

void CollectNode(u32 depth, u32 count, const void* const* records, u32 children, void* userValue) {
    NodeShape shape{depth, {}, children};
    for (u32 i = 0; i < count; ++i)
        shape.keys.push_back(((const Rec*)records[i])->key);
    ((std::vector<NodeShape>*)userValue)->push_back(shape);
}

std::vector<NodeShape> Shape(const CBTree& tree) {
    std::vector<NodeShape> nodes;
    tree.ForEachNode(CollectNode, &nodes);
    return nodes;
}

// The records in order, into out (its memory reused from walk to walk).
void WalkForward(CBTree* tree, std::vector<const Rec*>* out) {
    out->clear();
    CBTreeIter it;
    for (void* r = it.StartFirst(tree); r; r = it.Next())
        out->push_back((const Rec*)r);
}

void WalkBackward(CBTree* tree, std::vector<const Rec*>* out) {
    out->clear();
    CBTreeIter it;
    for (void* r = it.StartLast(tree); r; r = it.Prev())
        out->push_back((const Rec*)r);
}

// What the shape rules ask of a node, gathered without an allocation a node: the property test
// checks the whole tree after every step.
struct BTreeNodeFacts {
    u32  depth, count, children;
    bool sorted;
};

void CollectNodeFacts(u32 depth, u32 count, const void* const* records, u32 children, void* userValue) {
    bool sorted = true;
    for (u32 i = 1; i < count; ++i)
        sorted = sorted && ((const Rec*)records[i - 1])->key <= ((const Rec*)records[i])->key;
    ((std::vector<BTreeNodeFacts>*)userValue)->push_back({depth, count, children, sorted});
}

// The tree's shape rules, its order and its contents against the model.
void CheckTree(CBTree* tree, const std::multiset<u32>& model) {
    // Kept from check to check, so that their memory is reused.
    static std::vector<BTreeNodeFacts> nodes;
    static std::vector<const Rec*>     forward, backward;
    nodes.clear();
    tree->ForEachNode(CollectNodeFacts, &nodes);
    ASSERT_EQ(nodes.empty(), model.empty());
    u32 leafDepth = ~0u;
    size_t records = 0;
    for (const BTreeNodeFacts& node : nodes) {
        records += node.count;
        if (node.depth == 0)
            ASSERT_GE(node.count, 1u);
        else
            ASSERT_GE(node.count, BTREE_MIN_RECORDS);
        ASSERT_LE(node.count, BTREE_MAX_RECORDS);
        ASSERT_TRUE(node.sorted);
        if (node.children) {
            ASSERT_EQ(node.children, node.count + 1);
        } else {
            if (leafDepth == ~0u)
                leafDepth = node.depth;
            ASSERT_EQ(node.depth, leafDepth);
        }
    }
    ASSERT_EQ(records, model.size());

    // In-order sequence: the model's keys; equal keys in the order they were inserted.
    WalkForward(tree, &forward);
    ASSERT_TRUE(std::equal(forward.begin(), forward.end(), model.begin(), model.end(),
                           [](const Rec* r, u32 key) { return r->key == key; }));
    for (size_t i = 1; i < forward.size(); ++i) {
        if (forward[i - 1]->key == forward[i]->key) {
            ASSERT_LT(forward[i - 1]->serial, forward[i]->serial);
        }
    }
    WalkBackward(tree, &backward);
    std::reverse(backward.begin(), backward.end());
    ASSERT_EQ(backward, forward);
}

}  // namespace

TEST(BTree, SeventeenAscendingInsertsSplitIntoTwoLeavesOfEight) {
    CBTree tree(CompareRec, sizeof(Rec));
    for (u32 k = 1; k <= 17; ++k) {
        Rec r{k, k};
        tree.Insert(&r);
    }
    const std::vector<NodeShape> nodes = Shape(tree);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].keys, std::vector<u32>{9});
    EXPECT_EQ(nodes[1].keys, (std::vector<u32>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(nodes[2].keys, (std::vector<u32>{10, 11, 12, 13, 14, 15, 16, 17}));
}

TEST(BTree, InsertStoresACopy) {
    CBTree tree(CompareRec, sizeof(Rec));
    Rec r{5, 1};
    Rec* stored = (Rec*)tree.Insert(&r);
    r.key = 6;
    EXPECT_NE(stored, &r);
    EXPECT_EQ(stored->key, 5u);
    Rec key{5, 0};
    EXPECT_EQ(tree.Find(&key, SearchEqual, nullptr), stored);
}

TEST(BTree, UnderfullLeafBorrowsFromARicherSiblingElseMerges) {
    CBTree tree(CompareRec, sizeof(Rec));
    for (u32 k = 1; k <= 18; ++k) {
        Rec r{k, k};
        tree.Insert(&r);
    }
    Rec one{1, 0};
    ASSERT_TRUE(tree.Remove(&one));
    std::vector<NodeShape> nodes = Shape(tree);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].keys, std::vector<u32>{10});
    EXPECT_EQ(nodes[1].keys, (std::vector<u32>{2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(nodes[2].keys, (std::vector<u32>{11, 12, 13, 14, 15, 16, 17, 18}));

    // Neither leaf can spare a record now: they merge and the emptied root goes.
    Rec fourteen{14, 0};
    ASSERT_TRUE(tree.Remove(&fourteen));
    nodes = Shape(tree);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].keys, (std::vector<u32>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18}));
    EXPECT_EQ(nodes[0].children, 0u);
}

std::vector<u32> Keys(std::initializer_list<std::pair<u32, u32>> runs) {
    std::vector<u32> keys;
    for (auto [first, last] : runs)
        for (u32 k = first; k <= last; ++k)
            keys.push_back(k);
    return keys;
}

TEST(BTree, UnderfullMiddleOrLastLeafFollowsTheSiblingRules) {
    // 1..26 in ascending order make the root {9, 18} over leaves 1..8, 10..17 and 19..26;
    // the extra keys make the outer leaves richer.
    const struct {
        std::vector<u32> extra;
        u32 remove;
        std::vector<std::vector<u32>> shape;  // root first, then the leaves in order
    } rows[] = {
        // Poor left, rich right: borrow from the right.
        {{27}, 10, {{9, 19}, Keys({{1, 8}}), Keys({{11, 18}}), Keys({{20, 27}})}},
        // Rich left: borrow from the left.
        {{0}, 10, {{8, 18}, Keys({{0, 7}}), Keys({{9, 9}, {11, 17}}), Keys({{19, 26}})}},
        // Rich left wins over a rich right.
        {{0, 27}, 10, {{8, 18}, Keys({{0, 7}}), Keys({{9, 9}, {11, 17}}), Keys({{19, 27}})}},
        // Nobody can spare one: merge into the left sibling.
        {{}, 10, {{18}, Keys({{1, 9}, {11, 17}}), Keys({{19, 26}})}},
        // The last child has no right sibling: merge into the left one.
        {{}, 20, {{9}, Keys({{1, 8}}), Keys({{10, 19}, {21, 26}})}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.remove);
        CBTree tree(CompareRec, sizeof(Rec));
        for (u32 k = 1; k <= 26; ++k) {
            Rec r{k, k};
            tree.Insert(&r);
        }
        for (u32 k : row.extra) {
            Rec r{k, 100 + k};
            tree.Insert(&r);
        }
        Rec gone{row.remove, 0};
        ASSERT_TRUE(tree.Remove(&gone));
        std::vector<std::vector<u32>> shape;
        for (const NodeShape& node : Shape(tree))
            shape.push_back(node.keys);
        EXPECT_EQ(shape, row.shape);
    }
}

TEST(BTree, RemovingTheLastRecordEmptiesTheTree) {
    CBTree tree(CompareRec, sizeof(Rec));
    Rec r{7, 0};
    tree.Insert(&r);
    Rec other{8, 0};
    EXPECT_FALSE(tree.Remove(&other));
    EXPECT_TRUE(tree.Remove(&r));
    EXPECT_FALSE(tree.Remove(&r));
    EXPECT_TRUE(Shape(tree).empty());
    EXPECT_EQ(tree.Find(&r, SearchEqual, nullptr), nullptr);
    CBTreeIter it;
    EXPECT_EQ(it.StartLast(&tree), nullptr);
    EXPECT_EQ(it.Prev(), nullptr);
}

TEST(BTree, RandomInsertsAndRemovesKeepShapeAndMatchMultiset) {
    std::mt19937 rng(1234);
    CBTree tree(CompareRec, sizeof(Rec));
    std::multiset<u32> model;
    u32 serial = 0;
    // Phases that grow, shrink and churn the tree, with keys dense enough for duplicates.
    const struct { u32 steps; u32 insertPercent; } phases[] = {{1500, 80}, {1500, 20}, {1500, 55}, {1000, 10}};
    for (const auto& phase : phases) {
        for (u32 step = 0; step < phase.steps; ++step) {
            Rec r{(u32)(rng() % 1500), ++serial};
            if (rng() % 100 < phase.insertPercent) {
                const Rec* stored = (const Rec*)tree.Insert(&r);
                ASSERT_EQ(stored->key, r.key);
                model.insert(r.key);
            } else {
                const bool present = model.count(r.key) > 0;
                ASSERT_EQ(tree.Remove(&r), present);
                if (present)
                    model.erase(model.find(r.key));
            }
            CheckTree(&tree, model);
            if (HasFatalFailure())
                return;
        }
    }
    tree.Clear();
    model.clear();
    CheckTree(&tree, model);
}

// Orders by key modulo the user value, so that many records compare equal.
int CompareRecModulo(const void* a, const void* b, void* userValue) {
    const u32 m = *(const u32*)userValue;
    const u32 ka = ((const Rec*)a)->key % m;
    const u32 kb = ((const Rec*)b)->key % m;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

// Every node in visiting order with its records' keys and serials: equal for two trees only
// when they hold the same records in the same nodes.
void CollectNodeRecords(u32 depth, u32 count, const void* const* records, u32 children, void* userValue) {
    auto* out = (std::vector<u32>*)userValue;
    out->insert(out->end(), {depth, count, children});
    for (u32 i = 0; i < count; ++i)
        out->insert(out->end(), {((const Rec*)records[i])->key, ((const Rec*)records[i])->serial});
}

TEST(BTree, CompileTimeComparisonBuildsTheSameTree) {
    // Both forms share the tree's rules: the same inserts and removes, with many equal records
    // and a comparison that needs its user value, leave the same records in the same nodes.
    u32 modulo = 97;
    CBTree runtime(CompareRecModulo, sizeof(Rec), &modulo);
    TBTree<CompareRecModulo> direct(sizeof(Rec), &modulo);
    std::mt19937 rng(77);
    u32 serial = 0;
    const struct { u32 steps; u32 insertPercent; } phases[] = {{3000, 85}, {3000, 25}, {2000, 60}};
    std::vector<u32> a, b;
    for (const auto& phase : phases) {
        for (u32 step = 0; step < phase.steps; ++step) {
            Rec r{(u32)(rng() % 1000), ++serial};
            if (rng() % 100 < phase.insertPercent) {
                const Rec* stored = (const Rec*)direct.Insert(&r);
                ASSERT_EQ(stored->serial, r.serial);
                runtime.Insert(&r);
            } else {
                ASSERT_EQ(direct.Remove(&r), runtime.Remove(&r)) << "step " << step;
            }
        }
        a.clear();
        b.clear();
        runtime.ForEachNode(CollectNodeRecords, &a);
        direct.ForEachNode(CollectNodeRecords, &b);
        ASSERT_FALSE(a.empty());
        ASSERT_EQ(a, b);
    }
}

TEST(BTree, DuplicatesFollowTheEqualRecordsAlreadyStored) {
    CBTree tree(CompareRec, sizeof(Rec));
    std::multiset<u32> model;
    // Many equal keys around a few others, enough to spread duplicates over several nodes.
    for (u32 i = 0; i < 200; ++i) {
        Rec r{i % 7 == 0 ? 50u : (i % 3 == 0 ? 10u : 90u), i};
        tree.Insert(&r);
        model.insert(r.key);
    }
    CheckTree(&tree, model);
    Rec fifty{50, 0};
    const Rec* found = (const Rec*)tree.Find(&fifty, SearchEqual, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->key, 50u);
    for (size_t n = model.count(50); n; --n) {
        ASSERT_TRUE(tree.Remove(&fifty));
        model.erase(model.find(50));
        CheckTree(&tree, model);
    }
    EXPECT_FALSE(tree.Remove(&fifty));
    EXPECT_EQ(tree.Find(&fifty, SearchEqual, nullptr), nullptr);
}

TEST(BTree, SteeringSearchesFindTheNearestRecordsWithoutEndingEarly) {
    std::mt19937 rng(99);
    CBTree tree(CompareRec, sizeof(Rec));
    std::set<u32> model;
    for (u32 i = 0; i < 3000; ++i) {
        Rec r{(u32)(rng() % 100000) + 1000, i};
        if (model.insert(r.key).second)
            tree.Insert(&r);
    }
    for (u32 i = 0; i < 2000; ++i) {
        Rec key{(u32)(rng() % 102000), 0};
        const Rec* best = nullptr;
        EXPECT_EQ(tree.Find(&key, SearchBestFit, &best), nullptr);
        const Rec* lastFit = nullptr;
        EXPECT_EQ(tree.Find(&key, SearchLastFit, &lastFit), nullptr);
        auto above = model.lower_bound(key.key);
        if (above == model.end()) {
            EXPECT_EQ(best, nullptr);
            EXPECT_EQ(lastFit, nullptr);
        } else {
            ASSERT_NE(best, nullptr);
            EXPECT_EQ(best->key, *above);
            ASSERT_NE(lastFit, nullptr);
            EXPECT_EQ(lastFit->key, *above);
        }

        const Rec* floor = nullptr;
        EXPECT_EQ(tree.Find(&key, SearchFloor, &floor), nullptr);
        auto below = model.upper_bound(key.key);
        if (below == model.begin()) {
            EXPECT_EQ(floor, nullptr);
        } else {
            ASSERT_NE(floor, nullptr);
            EXPECT_EQ(floor->key, *std::prev(below));
        }

        const Rec* equal = (const Rec*)tree.Find(&key, SearchEqual, nullptr);
        if (model.count(key.key)) {
            ASSERT_NE(equal, nullptr);
            EXPECT_EQ(equal->key, key.key);
        } else {
            EXPECT_EQ(equal, nullptr);
        }
    }
}

TEST(BTree, BackwardWalkStartsAtTheLastRecord) {
    CBTree tree(CompareRec, sizeof(Rec));
    std::vector<u32> keys;
    for (u32 k = 0; k < 500; ++k) {
        Rec r{(k * 7919) % 500, k};
        tree.Insert(&r);
    }
    CBTreeIter it;
    const Rec* r = (const Rec*)it.StartLast(&tree);
    for (; r; r = (const Rec*)it.Prev()) {
        keys.push_back(r->key);
        EXPECT_EQ(it.Record(), r);
    }
    ASSERT_EQ(keys.size(), 500u);
    for (u32 i = 0; i < 500; ++i)
        EXPECT_EQ(keys[i], 499 - i);
    EXPECT_EQ(it.Record(), nullptr);
}

TEST(BTree, EndedWalkLetsTheTreeChange) {
    CBTree tree(CompareRec, sizeof(Rec));
    Rec r{1, 0};
    tree.Insert(&r);
    CBTreeIter it;
    it.StartLast(&tree);
    it.StartLast(&tree);  // restarting ends the previous walk rather than opening a second
    it.End();
    it.End();
    tree.Insert(&r);
    {
        CBTreeIter scoped;
        scoped.StartFirst(&tree);
    }
    EXPECT_TRUE(tree.Remove(&r));
}

TEST(BTreeDeathTest, ChangingTheTreeDuringAWalkAsserts) {
    CBTree tree(CompareRec, sizeof(Rec));
    Rec r{1, 0};
    tree.Insert(&r);
    EXPECT_EXIT(
        {
            CBTreeIter it;
            it.StartLast(&tree);
            tree.Insert(&r);
        },
        testing::ExitedWithCode(1), "!m_iterators");
    EXPECT_EXIT(
        {
            CBTreeIter it;
            it.StartFirst(&tree);
            tree.Remove(&r);
        },
        testing::ExitedWithCode(1), "!m_iterators");
}

TEST(BTreeDeathTest, StepBackOnAForwardWalkAsserts) {
    CBTree tree(CompareRec, sizeof(Rec));
    Rec r{1, 0};
    tree.Insert(&r);
    EXPECT_EXIT(
        {
            CBTreeIter it;
            it.StartFirst(&tree);
            it.Prev();
        },
        testing::ExitedWithCode(1), "!m_forward");
}
