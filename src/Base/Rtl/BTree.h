// CBTree: fixed-size records kept sorted in a B-tree of order 17.
//
//   CBTree::Insert     copies a record into the tree, after the records that compare equal
//   CBTree::Remove     removes the stored record that compares equal to the given one
//   CBTree::Find       descends under a steering callback that may collect candidates
//   CBTree::Clear      removes every record
//   CBTree::ForEachNode  visits every node's shape (for consistency checks)
//   CBTreeIter         walks the records in order, from the first or from the last
//   TBTree<COMPARE>    the same tree for an owner whose comparison is known where it is
//                      compiled: insertion and removal call it directly, not through a pointer
//
// Every node but the root holds 8 to 16 records; all leaves lie at one depth. Records are
// copied into the tree's own block pool, so searches hand back pointers to the copies,
// valid until the record is removed. No lock inside; changing a tree while an iterator is
// open on it is a fault of the caller.
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/Spare.h"

#include <cstring>

// Orders two records: negative when a sorts before b, zero when equal, positive after.
using BTreeCompareProc = int (*)(const void* a, const void* b, void* userValue);

// Steers a search: negative when the key lies before the stored record, zero to end the
// search at it, positive when the key lies after it.
using BTreeSearchProc = int (*)(const void* key, const void* record, void* userValue);

// Receives one node: its depth (root 0), record count, records in order, and its number
// of children (0 for a leaf).
using BTreeNodeProc = void (*)(u32 depth, u32 recordCount, const void* const* records,
                               u32 childCount, void* userValue);

constexpr u32 BTREE_ORDER       = 17;               // children per node at most
constexpr u32 BTREE_MAX_RECORDS = BTREE_ORDER - 1;  // records per node at most
constexpr u32 BTREE_MIN_RECORDS = 8;                // records in every node but the root
constexpr u32 BTREE_MAX_DEPTH   = 32;               // levels; far beyond any tree that fits in memory

// Record i sits between child i - 1 and child i; slot 0 of m_records is never used, which
// keeps the index arithmetic of the split and rebalance rules as they are usually stated.
struct BTreeNode {
    u32        m_count;
    BTreeNode* m_children[BTREE_ORDER];
    void*      m_records[BTREE_ORDER];
};

class CBTree {
public:
    // An empty tree of records of recordSize bytes; compare receives compareValue.
    CBTree(BTreeCompareProc compare, u32 recordSize, void* compareValue = nullptr);
    ~CBTree();  // clears the tree and frees its pool
    CBTree(const CBTree&) = delete;
    CBTree& operator=(const CBTree&) = delete;

    // Copies recordSize bytes from record into the tree after any equal records; returns
    // the stored copy. Asserts when an iterator is open. O(log n).
    void* Insert(const void* record);

    // Removes one stored record that compares equal to record and frees its copy; returns
    // whether one was found. Asserts when an iterator is open. O(log n).
    bool Remove(const void* record);

    // The first stored record for which search returns zero on the way down, or null when
    // the descent runs past a leaf. O(log n) calls of search.
    void* Find(const void* key, BTreeSearchProc search, void* userValue) const;

    // Removes every record and node. Asserts when an iterator is open.
    void Clear();

    // Visits every node, parents before children; for checks of the tree's shape.
    void ForEachNode(BTreeNodeProc proc, void* userValue) const;

    u32 RecordSize() const { return m_recordSize; }

protected:
    // Insertion and removal under an ordering cmp(a, b) that gives what the tree's comparison
    // gives: the runtime callback for Insert and Remove, the comparison itself for TBTree.
    template <class Cmp>
    void* InsertBy(const void* record, Cmp cmp);
    template <class Cmp>
    bool RemoveBy(const void* record, Cmp cmp);

    void* m_compareValue;

private:
    friend class CBTreeIter;

    struct Split {
        void*      record;  // record that moves up to the caller's node
        BTreeNode* right;   // its right child
    };

    template <class Cmp>
    static u32 Position(const BTreeNode* node, const void* key, bool* equal, Cmp cmp);
    void* NewCopy(const void* record);  // the pool's copy of a record to insert
    void  NewRoot(const Split& up);     // over the old root and the half split from it
    void  FreeCopy(void* copy);
    // A full node takes below.record after position p by splitting in two; up receives the
    // separator and the new right half.
    static void SplitInsert(BTreeNode* node, u32 p, const Split& below, Split* up);
    void RemoveRoot();  // when the root is left without records
    // Child c of node holds fewer than the least records after a removal: it takes one from a
    // sibling or merges with one, by the rules in BTree.cpp.
    static void Rebalance(BTreeNode* node, u32 c);
    void FreeNodes(BTreeNode* node);

    BTreeNode*       m_root = nullptr;
    BTreeCompareProc m_compare;
    CSpare           m_spare;
    u32              m_recordSize;
    u32              m_iterators = 0;
};

class CBTreeIter {
public:
    CBTreeIter() = default;
    ~CBTreeIter() { End(); }
    CBTreeIter(const CBTreeIter&) = delete;
    CBTreeIter& operator=(const CBTreeIter&) = delete;

    // Open a walk on tree (ending any previous walk) and return its last (highest) or
    // first (lowest) record; null when the tree is empty. The walk stays open until End.
    void* StartLast(CBTree* tree);
    void* StartFirst(CBTree* tree);

    void* Prev();  // the previous record, null past the first; asserts on a walk from the first
    void* Next();  // the next record, null past the last; asserts on a walk from the last
    void* Record() const;  // the current record, or null

    // Closes the walk so that the tree may change again; does nothing when none is open.
    void End();

private:
    void Start(CBTree* tree, bool forward);
    void DescendLast(BTreeNode* node);
    void DescendFirst(BTreeNode* node);

    CBTree*    m_tree = nullptr;
    bool       m_forward = false;
    u32        m_depth = 0;  // levels on the path; 0 when the walk is past either end
    // Path from the root: below the last level, the child taken; at the last, the record.
    BTreeNode* m_node[BTREE_MAX_DEPTH];
    u32        m_index[BTREE_MAX_DEPTH];
};

// In the header, so that a caller's own search callback is inlined into the descent.
inline void* CBTree::Find(const void* key, BTreeSearchProc search, void* userValue) const {
    ASSERT(search);
    // In each node the descent stops at the first record the callback does not place the key
    // after: zero ends the search there, else its left child follows. The records are tried
    // from the left, so the callback sees both of the key's neighbours in the node and, of the
    // records at or above the key, only the lowest; a callback that collects the nearest
    // records on either side misses none of them. A scan costs one mispredicted branch a node
    // where halving costs about one every other step.
    for (const BTreeNode* node = m_root; node;) {
        const u32 count = node->m_count;
        void* const* const records = node->m_records;
        int c = 1;
        u32 i = 1;
        // Four records a round share one bound check.
        while (i + 3 <= count) {
            if ((c = search(key, records[i], userValue)) <= 0)
                break;
            if ((c = search(key, records[++i], userValue)) <= 0)
                break;
            if ((c = search(key, records[++i], userValue)) <= 0)
                break;
            if ((c = search(key, records[++i], userValue)) <= 0)
                break;
            ++i;
        }
        for (; c > 0 && i <= count; ++i) {
            if ((c = search(key, records[i], userValue)) <= 0)
                break;
        }
        if (i <= count && !c)
            return records[i];
        node = node->m_children[i - 1];
    }
    return nullptr;
}

// A tree whose comparison is known where it is used, for owners that insert and remove often:
// the same nodes, rules and results as CBTree with that callback, which COMPARE also stays
// for the tree's other operations (and for calls through a CBTree pointer).
template <BTreeCompareProc COMPARE>
class TBTree : public CBTree {
public:
    explicit TBTree(u32 recordSize, void* compareValue = nullptr)
        : CBTree(COMPARE, recordSize, compareValue) {}

    void* Insert(const void* record) { return InsertBy(record, Direct{m_compareValue}); }
    bool Remove(const void* record) { return RemoveBy(record, Direct{m_compareValue}); }

private:
    struct Direct {
        void* value;
        int operator()(const void* a, const void* b) const { return COMPARE(a, b, value); }
    };
};

// Entries first..last of a node's array move one place up, two at a time from the top: for a
// node's few pointers, 16-byte moves in a short loop beat a library call.
template <class T>
inline void BTreeShiftUp(T* entries, u32 first, u32 last) {
    u32 end = last + 1;  // entries first..end - 1 are still to move
    for (; end >= first + 2; end -= 2) {
        T pair[2];
        std::memcpy(pair, &entries[end - 2], sizeof(pair));
        std::memcpy(&entries[end - 1], pair, sizeof(pair));
    }
    if (end > first)
        entries[first + 1] = entries[first];
}

// Entries first..last of a node's array move one place down, two at a time from the bottom.
template <class T>
inline void BTreeShiftDown(T* entries, u32 first, u32 last) {
    u32 next = first;  // entries next..last are still to move
    for (; next + 1 <= last; next += 2) {
        T pair[2];
        std::memcpy(pair, &entries[next], sizeof(pair));
        std::memcpy(&entries[next - 1], pair, sizeof(pair));
    }
    if (next == last)
        entries[last - 1] = entries[last];
}

// Records from pos on move up by one, children with them, for a new record at pos.
inline void BTreeInsertAt(BTreeNode* node, u32 pos, void* record, BTreeNode* right) {
    BTreeShiftUp(node->m_records, pos, node->m_count);
    BTreeShiftUp(node->m_children, pos, node->m_count);
    node->m_records[pos] = record;
    node->m_children[pos] = right;
    ++node->m_count;
}

// Records after pos move down by one, children with them, over the record at pos.
inline void BTreeRemoveAt(BTreeNode* node, u32 pos) {
    const u32 count = node->m_count;
    BTreeShiftDown(node->m_records, pos + 1, count);
    BTreeShiftDown(node->m_children, pos + 1, count);
    node->m_children[count] = nullptr;
    node->m_count = count - 1;
}

// The highest i whose record sorts at or before key, 0 when key sorts before record 1.
template <class Cmp>
u32 CBTree::Position(const BTreeNode* node, const void* key, bool* equal, Cmp cmp) {
    // Halving, with branches: the comparison is inlined, and the processor's guesses of the
    // steps beat selects, whose every step would wait for the one before.
    u32 lo = 0;
    u32 hi = node->m_count;
    int atLo = 1;
    while (lo < hi) {
        const u32 mid = (lo + hi + 1) / 2;
        const int c = cmp(key, node->m_records[mid]);
        if (c >= 0) {
            lo = mid;
            atLo = c;
        } else {
            hi = mid - 1;
        }
    }
    *equal = lo && !atLo;
    return lo;
}

// Insertion descends to a leaf, keeping the way down; the record goes into the leaf, and a
// full node on the way back up splits and passes its separator to its parent.
template <class Cmp>
void* CBTree::InsertBy(const void* record, Cmp cmp) {
    void* copy = NewCopy(record);
    if (!m_root) {
        NewRoot({copy, nullptr});
        return copy;
    }

    BTreeNode* path[BTREE_MAX_DEPTH];
    u32 at[BTREE_MAX_DEPTH];
    u32 depth = 0;
    for (BTreeNode* node = m_root; node; node = node->m_children[at[depth++]]) {
        ASSERT(depth < BTREE_MAX_DEPTH);
        bool equal;
        path[depth] = node;
        at[depth] = Position(node, copy, &equal, cmp);
    }

    Split up = {copy, nullptr};
    while (depth--) {
        BTreeNode* node = path[depth];
        if (node->m_count < BTREE_MAX_RECORDS) {
            BTreeInsertAt(node, at[depth] + 1, up.record, up.right);
            return copy;
        }
        const Split below = up;
        SplitInsert(node, at[depth], below, &up);
    }
    NewRoot(up);
    return copy;
}

// Removal descends to the record, keeping the way down. A record found above the leaves first
// changes places with its in-order successor, the first record of the leftmost leaf of its right
// child, and leaves from there; then each node on the way back up that was left with too few
// records is rebalanced with a sibling.
template <class Cmp>
bool CBTree::RemoveBy(const void* record, Cmp cmp) {
    ASSERT(!m_iterators);
    if (!m_root)
        return false;

    // path[d + 1] is child at[d] of path[d].
    BTreeNode* path[BTREE_MAX_DEPTH + 1];
    u32 at[BTREE_MAX_DEPTH];
    u32 depth = 0;
    BTreeNode* node = m_root;
    void* removed;
    for (;;) {
        bool equal;
        const u32 p = Position(node, record, &equal, cmp);
        BTreeNode* child = node->m_children[p];
        if (!child) {
            if (!equal)
                return false;
            removed = node->m_records[p];
            BTreeRemoveAt(node, p);
            break;
        }
        ASSERT(depth < BTREE_MAX_DEPTH);
        path[depth] = node;
        at[depth++] = p;
        if (equal) {
            BTreeNode* leaf = child;
            for (; leaf->m_children[0]; leaf = leaf->m_children[0]) {
                ASSERT(depth < BTREE_MAX_DEPTH);
                path[depth] = leaf;
                at[depth++] = 0;
            }
            removed = node->m_records[p];
            node->m_records[p] = leaf->m_records[1];
            BTreeRemoveAt(leaf, 1);
            node = leaf;
            break;
        }
        node = child;
    }
    path[depth] = node;
    FreeCopy(removed);

    // A node that keeps enough records leaves its parent's count unchanged, and so on up.
    while (depth-- && path[depth + 1]->m_count < BTREE_MIN_RECORDS)
        Rebalance(path[depth], at[depth]);
    if (!m_root->m_count)
        RemoveRoot();
    return true;
}
