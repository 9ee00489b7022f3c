/*
 * Keeps singly linked lists whose nodes are named by id and come from shared blocks. A node's next
 * field links it either into one list or into the free list: a push takes the free list's top
 * node, and a clear hands a whole chain back. The count of live lists decides when the blocks may
 * be released, so a list must be initialised before its first push. The scratch lists count too,
 * so while they stay counted the blocks outlive the last other list until TrnSplitPoolReset.
 */
#include "Engine/Map/Terrain/TrnSplitPool.h"

#include "Engine/Map/Terrain/TrnTest.h"

#include "Base/Os/Err.h"

#include <memory>
#include <vector>

namespace {

struct Block {
    TrnSplitNode nodes[TRN_SPLIT_BLOCK_NODES];
};

// Blocks are kept in a table so that a 32-bit node id finds its node: id - 1 = 32 block + slot.
struct Pool {
    // Each block is allocated separately, so node references stay valid when the table itself
    // grows.
    std::vector<std::unique_ptr<Block>> blocks;
    u32                                 freeHead  = 0;
    u32                                 freeCount = 0;
    u32                                 liveLists = 0;
};

Pool& ThePool() {
    static Pool s_pool;
    return s_pool;
}

TrnSplitNode& NodeAt(u32 id) {
    Pool& pool = ThePool();
    ASSERT(id != 0 && (id - 1) / TRN_SPLIT_BLOCK_NODES < pool.blocks.size());
    return pool.blocks[(id - 1) / TRN_SPLIT_BLOCK_NODES]->nodes[(id - 1) % TRN_SPLIT_BLOCK_NODES];
}

void Grow(Pool& pool) {
    ASSERT(pool.blocks.size() < 0xFFFFFFFFu / TRN_SPLIT_BLOCK_NODES);
    pool.blocks.push_back(std::make_unique<Block>());
    // Ids start at 1: the second block has base 33, and id 33 maps back to block 1, slot 0.
    const u32 base = (u32)(pool.blocks.size() - 1) * TRN_SPLIT_BLOCK_NODES + 1;
    // The new nodes go to the free list in order, the first on top.
    for (u32 i = TRN_SPLIT_BLOCK_NODES; i-- > 0;) {
        pool.blocks.back()->nodes[i] = {0, pool.freeHead};
        pool.freeHead                = base + i;
    }
    pool.freeCount += TRN_SPLIT_BLOCK_NODES;
}

void FreeBlocks(Pool& pool) {
    pool.blocks.clear();
    pool.freeHead  = 0;
    pool.freeCount = 0;
}

void InitList(TrnSplitList* list) {
    list->count = 0;
    list->first = 0;
    ++ThePool().liveLists;
}

}  // namespace

void TrnSplitListInit(TrnSplitList* list) {
    TrnSplitScratch();  // the scratch lists are counted before any other
    InitList(list);
}

void TrnSplitListPush(TrnSplitList* list, u32 value) {
    Pool& pool = ThePool();
    ASSERT(pool.liveLists > 0);
    if (pool.freeHead == 0)
        Grow(pool);
    const u32     id   = pool.freeHead;
    TrnSplitNode& node = NodeAt(id);
    // The free list's link must be read before the node is overwritten below, since both uses
    // share next.
    pool.freeHead      = node.next;
    --pool.freeCount;
    node        = {value, list->first};
    list->first = id;
    ++list->count;
}

void TrnSplitListClear(TrnSplitList* list) {
    if (list->first == 0) {
        ASSERT(list->count == 0);
        return;
    }
    Pool& pool = ThePool();
    u32   last = list->first;
    u32   n    = 1;
    // Finds the tail so that the whole chain can be spliced onto the free list with one link; the
    // cost grows with the list's length.
    while (NodeAt(last).next != 0) {
        last = NodeAt(last).next;
        ++n;
    }
    ASSERT(n == list->count);
    NodeAt(last).next = pool.freeHead;
    pool.freeHead     = list->first;
    pool.freeCount += n;
    list->first = 0;
    list->count = 0;
}

void TrnSplitListFree(TrnSplitList* list) {
    TrnSplitListClear(list);
    Pool& pool = ThePool();
    ASSERT(pool.liveLists > 0);
    if (--pool.liveLists == 0)
        FreeBlocks(pool);
}

// Only the head and count change hands, and both lists stay counted in liveLists. A target that
// still held nodes would lose them, hence the assertion.
void TrnSplitListMove(TrnSplitList* to, TrnSplitList* from) {
    ASSERT(!to->count && to->first == 0);
    *to   = *from;
    *from = {0, 0};
}

bool TrnSplitListContains(const TrnSplitList& list, u32 value) {
    for (u32 id = list.first; id != 0; id = NodeAt(id).next)
        if (NodeAt(id).value == value)
            return true;
    return false;
}

const TrnSplitNode& TrnSplitNodeGet(u32 id) { return NodeAt(id); }

TrnSplitList* TrnSplitScratch() {
    static TrnSplitList* s_scratch = [] {
        static TrnSplitList lists[4];
        for (TrnSplitList& list : lists)
            InitList(&list);
        return lists;
    }();
    return s_scratch;
}

void TrnSplitPoolReset() {
    TrnSplitList* scratch = TrnSplitScratch();
    for (u32 d = 0; d < 4; ++d)
        TrnSplitListClear(&scratch[d]);
    Pool& pool = ThePool();
    // Four live lists means only the scratch lists remain, and they were just emptied, so no id
    // into the blocks is left.
    if (pool.liveLists == 4)
        FreeBlocks(pool);
}

TrnTestSplitPoolStats TrnTestSplitPool() {
    const Pool& pool = ThePool();
    return {(u32)pool.blocks.size(), pool.freeCount, pool.liveLists};
}
