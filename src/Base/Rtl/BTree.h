// CBTree: fixed-size records kept sorted in a B-tree of order 17.
//
//   CBTree::Insert     copies a record into the tree, after the records that compare equal
//   CBTree::Remove     removes the stored record that compares equal to the given one
//   CBTree::Find       descends under a steering callback that may collect candidates
//   CBTree::Clear      removes every record
//   CBTree::ForEachNode  visits every node's shape (for consistency checks)
//   CBTreeIter         walks the records in order, from the first or from the last
//
// Every node but the root holds 8 to 16 records; all leaves lie at one depth. Records are
// copied into the tree's own block pool, so searches hand back pointers to the copies,
// valid until the record is removed. No lock inside; changing a tree while an iterator is
// open on it is a fault of the caller.
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/Spare.h"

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

private:
    friend class CBTreeIter;

    struct Split {
        void*      record;  // record that moves up to the caller's node
        BTreeNode* right;   // its right child
    };

    u32  Position(const BTreeNode* node, const void* key, bool* equal) const;
    bool InsertInto(BTreeNode* node, void* record, Split* up);
    bool RemoveFrom(BTreeNode* node, const void* key, bool leftmost, void** removed);
    void Rebalance(BTreeNode* node, u32 child);
    void FreeNodes(BTreeNode* node);

    BTreeNode*       m_root = nullptr;
    BTreeCompareProc m_compare;
    void*            m_compareValue;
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
    static constexpr u32 MAX_DEPTH = 32;  // far beyond any tree that fits in memory

    void Start(CBTree* tree, bool forward);
    void DescendLast(BTreeNode* node);
    void DescendFirst(BTreeNode* node);

    CBTree*    m_tree = nullptr;
    bool       m_forward = false;
    u32        m_depth = 0;  // levels on the path; 0 when the walk is past either end
    // Path from the root: below the last level, the child taken; at the last, the record.
    BTreeNode* m_node[MAX_DEPTH];
    u32        m_index[MAX_DEPTH];
};

// In the header, so that a caller's own search callback is inlined into the descent.
inline void* CBTree::Find(const void* key, BTreeSearchProc search, void* userValue) const {
    ASSERT(search);
    // In each node the descent stops at the first record the callback does not place the
    // key after: the first that answers zero ends the search, else its left child follows.
    // Halving finds that record with the callback also seeing both of its neighbours, so a
    // callback that collects the nearest records on either side misses none of them.
    for (const BTreeNode* node = m_root; node;) {
        u32 lo = 1;
        u32 hi = node->m_count + 1;
        int atHi = -1;
        while (lo < hi) {
            const u32 mid = (lo + hi) / 2;
            const int c = search(key, node->m_records[mid], userValue);
            const bool after = c > 0;  // selects, not branches, as in Position
            lo = after ? mid + 1 : lo;
            atHi = after ? atHi : c;
            hi = after ? hi : mid;
        }
        if (lo <= node->m_count && !atHi)
            return node->m_records[lo];
        node = node->m_children[lo - 1];
    }
    return nullptr;
}
