// Forced-split lists and the node pool they share.
//
// A forced-split list records the quadtree nodes that a chunk needs split on the far side of one
// of its edges. Its nodes are 8-byte records {value, next} drawn from one pool that every list
// shares: the pool hands nodes out from a free list and, when that runs dry, allocates a block
// of 32 more. The pool counts the lists that use it (four per chunk record and the four lists of
// the shared scratch record); when the last list is freed every block goes back to the heap.
//
//   TrnSplitList          {count, first node}; node ids start at 1, 0 is "none"
//   TrnSplitListInit      makes an empty list and counts it as a user of the pool
//   TrnSplitListPush      adds a value in front
//   TrnSplitListClear     gives the nodes back; the list stays counted
//   TrnSplitListFree      gives the nodes back and stops counting the list (frees the pool at 0)
//   TrnSplitListMove      moves all nodes of one list into an empty one
//   TrnSplitScratch       the shared scratch record's four lists, one per direction
//   TrnSplitPoolReset     at terrain destruction: empties the scratch lists and frees the blocks
//                         when nothing else uses the pool
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"

struct TrnSplitNode {
    u32 value;
    u32 next;  // node id, 0 at the end
};
static_assert(sizeof(TrnSplitNode) == 8);

struct TrnSplitList {
    u32 count;
    u32 first;  // node id, 0 when empty
};

constexpr u32 TRN_SPLIT_BLOCK_NODES = 32;

void TrnSplitListInit(TrnSplitList* list);
void TrnSplitListPush(TrnSplitList* list, u32 value);
void TrnSplitListClear(TrnSplitList* list);
void TrnSplitListFree(TrnSplitList* list);
void TrnSplitListMove(TrnSplitList* to, TrnSplitList* from);
bool TrnSplitListContains(const TrnSplitList& list, u32 value);

// The node behind an id of a live list.
const TrnSplitNode& TrnSplitNodeGet(u32 id);

// Calls f(value) for each node of the list, first to last.
template <typename F>
void TrnSplitListForEach(const TrnSplitList& list, F&& f) {
    for (u32 id = list.first; id != 0;) {
        const TrnSplitNode& node = TrnSplitNodeGet(id);
        id                       = node.next;
        f(node.value);
    }
}

// The shared scratch record's lists (west, east, north, south); made and counted before the
// first other list.
TrnSplitList* TrnSplitScratch();

void TrnSplitPoolReset();
