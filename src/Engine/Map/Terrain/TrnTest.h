// Test control of the terrain: what the tests read of its shared pools.
//
//   TrnTestSplitPool   blocks, free nodes and counted lists of the forced-split node pool
#pragma once

#include "Base/Os/Types.h"

struct TrnTestSplitPoolStats {
    u32 blocks;     // blocks of 32 nodes allocated
    u32 freeNodes;  // nodes on the free list
    u32 liveLists;  // lists counted as users
};

TrnTestSplitPoolStats TrnTestSplitPool();
