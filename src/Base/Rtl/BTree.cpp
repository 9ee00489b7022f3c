#include "Base/Rtl/BTree.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"

#include <cstring>

namespace {

constexpr u32 BTREE_SPLIT_HIGH = 9;  // a full node keeps 9 records when the new one goes right

BTreeNode* BTreeNewNode() {
    return (BTreeNode*)ALLOCZERO(sizeof(BTreeNode));
}

inline bool BTreeIsLeaf(const BTreeNode* node) {
    return !node->m_children[0];
}

// Moves records first..last of from, with their right children, to position 1 onwards of
// an empty node to.
void BTreeMoveTail(BTreeNode* from, u32 first, BTreeNode* to) {
    const u32 moved = from->m_count - first + 1;
    std::memcpy(&to->m_records[1], &from->m_records[first], moved * sizeof(void*));
    std::memcpy(&to->m_children[1], &from->m_children[first], moved * sizeof(BTreeNode*));
    std::memset(&from->m_children[first], 0, moved * sizeof(BTreeNode*));
    to->m_count = moved;
    from->m_count = first - 1;
}

// Child c gets the separator after it, and its right sibling's first record replaces it.
void BTreeTakeFromRight(BTreeNode* parent, u32 c) {
    BTreeNode* child = parent->m_children[c];
    BTreeNode* right = parent->m_children[c + 1];
    ++child->m_count;
    child->m_records[child->m_count] = parent->m_records[c + 1];
    child->m_children[child->m_count] = right->m_children[0];
    parent->m_records[c + 1] = right->m_records[1];
    right->m_children[0] = right->m_children[1];
    BTreeRemoveAt(right, 1);
}

// Child c gets the separator before it, and its left sibling's last record replaces it.
void BTreeTakeFromLeft(BTreeNode* parent, u32 c) {
    BTreeNode* child = parent->m_children[c];
    BTreeNode* left = parent->m_children[c - 1];
    const u32 count = child->m_count;
    BTreeShiftUp(child->m_records, 1, count);
    BTreeShiftUp(child->m_children, 0, count);
    child->m_records[1] = parent->m_records[c];
    child->m_children[0] = left->m_children[left->m_count];
    ++child->m_count;
    parent->m_records[c] = left->m_records[left->m_count];
    left->m_children[left->m_count] = nullptr;
    --left->m_count;
}

// Child l + 1 and the separator between them join child l; the emptied node is freed.
void BTreeMerge(BTreeNode* parent, u32 l) {
    BTreeNode* left = parent->m_children[l];
    BTreeNode* right = parent->m_children[l + 1];
    const u32 at = left->m_count + 1;
    left->m_records[at] = parent->m_records[l + 1];
    left->m_children[at] = right->m_children[0];
    std::memcpy(&left->m_records[at + 1], &right->m_records[1], right->m_count * sizeof(void*));
    std::memcpy(&left->m_children[at + 1], &right->m_children[1], right->m_count * sizeof(BTreeNode*));
    left->m_count = at + right->m_count;
    ASSERT(left->m_count <= BTREE_MAX_RECORDS);
    FREE(right);
    BTreeRemoveAt(parent, l + 1);
}

}  // namespace

CBTree::CBTree(BTreeCompareProc compare, u32 recordSize, void* compareValue)
    : m_compareValue(compareValue), m_compare(compare), m_recordSize(recordSize) {
    ASSERT(compare);
    ASSERT(recordSize);
}

CBTree::~CBTree() {
    Clear();
    m_spare.Clear();
}

namespace {

// The tree's own callback, for Insert and Remove.
struct BTreeRuntimeCompare {
    BTreeCompareProc compare;
    void*            value;
    int operator()(const void* a, const void* b) const { return compare(a, b, value); }
};

}  // namespace

void* CBTree::Insert(const void* record) {
    return InsertBy(record, BTreeRuntimeCompare{m_compare, m_compareValue});
}

bool CBTree::Remove(const void* record) {
    return RemoveBy(record, BTreeRuntimeCompare{m_compare, m_compareValue});
}

void* CBTree::NewCopy(const void* record) {
    ASSERT(!m_iterators);
    void* copy = m_spare.New(m_recordSize, "BTreeSpare");
    std::memcpy(copy, record, m_recordSize);
    return copy;
}

void CBTree::FreeCopy(void* copy) {
    m_spare.Delete(copy);
}

void CBTree::NewRoot(const Split& up) {
    BTreeNode* root = BTreeNewNode();
    root->m_count = 1;
    root->m_children[0] = m_root;
    root->m_records[1] = up.record;
    root->m_children[1] = up.right;
    m_root = root;
}

void CBTree::RemoveRoot() {
    BTreeNode* old = m_root;
    m_root = old->m_children[0];
    FREE(old);
}

// Split a full node so that both halves end with 8 records.
void CBTree::SplitInsert(BTreeNode* node, u32 p, const Split& below, Split* up) {
    BTreeNode* right = BTreeNewNode();
    if (p > BTREE_MIN_RECORDS) {
        BTreeMoveTail(node, BTREE_SPLIT_HIGH + 1, right);
        BTreeInsertAt(right, p + 1 - BTREE_SPLIT_HIGH, below.record, below.right);
    } else {
        BTreeMoveTail(node, BTREE_MIN_RECORDS + 1, right);
        BTreeInsertAt(node, p + 1, below.record, below.right);
    }
    const u32 last = node->m_count;
    up->record = node->m_records[last];
    up->right = right;
    right->m_children[0] = node->m_children[last];
    node->m_children[last] = nullptr;
    node->m_count = last - 1;
}

void CBTree::Rebalance(BTreeNode* node, u32 c) {
    if (c == 0) {
        if (node->m_children[1]->m_count <= BTREE_MIN_RECORDS)
            BTreeMerge(node, 0);
        else
            BTreeTakeFromRight(node, 0);
        return;
    }

    const BTreeNode* left = node->m_children[c - 1];
    const BTreeNode* right = c < node->m_count ? node->m_children[c + 1] : nullptr;
    if (left->m_count <= BTREE_MIN_RECORDS && right && right->m_count > BTREE_MIN_RECORDS)
        BTreeTakeFromRight(node, c);
    else if (left->m_count <= BTREE_MIN_RECORDS)
        BTreeMerge(node, c - 1);
    else
        BTreeTakeFromLeft(node, c);
}

void CBTree::FreeNodes(BTreeNode* node) {
    if (!BTreeIsLeaf(node)) {
        for (u32 i = 0; i <= node->m_count; ++i)
            FreeNodes(node->m_children[i]);
    }
    FREE(node);
}

void CBTree::Clear() {
    ASSERT(!m_iterators);
    if (m_root) {
        FreeNodes(m_root);
        m_root = nullptr;
    }
    // Every record block goes at once; the pool starts small again.
    m_spare.Clear();
}

namespace {

void BTreeVisit(const BTreeNode* node, u32 depth, BTreeNodeProc proc, void* userValue) {
    u32 children = 0;
    while (children <= node->m_count && node->m_children[children])
        ++children;
    proc(depth, node->m_count, &node->m_records[1], children, userValue);
    for (u32 i = 0; i < children; ++i)
        BTreeVisit(node->m_children[i], depth + 1, proc, userValue);
}

}  // namespace

void CBTree::ForEachNode(BTreeNodeProc proc, void* userValue) const {
    ASSERT(proc);
    if (m_root)
        BTreeVisit(m_root, 0, proc, userValue);
}

void CBTreeIter::Start(CBTree* tree, bool forward) {
    ASSERT(tree);
    End();
    m_tree = tree;
    ++tree->m_iterators;
    m_forward = forward;
    m_depth = 0;
}

// Extends the path from level m_depth down to the last record under node.
void CBTreeIter::DescendLast(BTreeNode* node) {
    for (;;) {
        ASSERT(m_depth < BTREE_MAX_DEPTH);
        m_node[m_depth] = node;
        m_index[m_depth] = node->m_count;
        ++m_depth;
        if (BTreeIsLeaf(node))
            return;
        node = node->m_children[node->m_count];
    }
}

// Extends the path from level m_depth down to the first record under node.
void CBTreeIter::DescendFirst(BTreeNode* node) {
    for (;;) {
        ASSERT(m_depth < BTREE_MAX_DEPTH);
        m_node[m_depth] = node;
        ++m_depth;
        if (BTreeIsLeaf(node)) {
            m_index[m_depth - 1] = 1;
            return;
        }
        m_index[m_depth - 1] = 0;
        node = node->m_children[0];
    }
}

void* CBTreeIter::StartLast(CBTree* tree) {
    Start(tree, false);
    if (tree->m_root)
        DescendLast(tree->m_root);
    return Record();
}

void* CBTreeIter::StartFirst(CBTree* tree) {
    Start(tree, true);
    if (tree->m_root)
        DescendFirst(tree->m_root);
    return Record();
}

void* CBTreeIter::Record() const {
    if (!m_depth)
        return nullptr;
    return m_node[m_depth - 1]->m_records[m_index[m_depth - 1]];
}

void* CBTreeIter::Prev() {
    ASSERT(m_tree);
    ASSERT(!m_forward);
    if (!m_depth)
        return nullptr;

    const u32 top = m_depth - 1;
    BTreeNode* node = m_node[top];
    const u32 i = m_index[top];
    if (!BTreeIsLeaf(node)) {
        m_index[top] = i - 1;  // now the child before record i
        DescendLast(node->m_children[i - 1]);
        return Record();
    }
    if (i > 1) {
        m_index[top] = i - 1;
        return Record();
    }
    // Climb to the first ancestor entered through a child that has a record before it.
    m_depth = top;
    while (m_depth) {
        const u32 level = m_depth - 1;
        if (m_index[level] >= 1)
            return Record();  // record ci precedes child ci
        m_depth = level;
    }
    return nullptr;
}

void* CBTreeIter::Next() {
    ASSERT(m_tree);
    ASSERT(m_forward);
    if (!m_depth)
        return nullptr;

    const u32 top = m_depth - 1;
    BTreeNode* node = m_node[top];
    const u32 i = m_index[top];
    if (!BTreeIsLeaf(node)) {
        m_index[top] = i;  // now the child after record i
        DescendFirst(node->m_children[i]);
        return Record();
    }
    if (i < node->m_count) {
        m_index[top] = i + 1;
        return Record();
    }
    // Climb to the first ancestor entered through a child that has a record after it.
    m_depth = top;
    while (m_depth) {
        const u32 level = m_depth - 1;
        if (m_index[level] < m_node[level]->m_count) {
            ++m_index[level];  // record ci + 1 follows child ci
            return Record();
        }
        m_depth = level;
    }
    return nullptr;
}

void CBTreeIter::End() {
    if (!m_tree)
        return;
    ASSERT(m_tree->m_iterators);
    --m_tree->m_iterators;
    m_tree = nullptr;
    m_depth = 0;
}
