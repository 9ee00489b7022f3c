// Id cache: a set of non-zero 32-bit ids with constant-time insertion and membership test,
// for searches that must remember which ids they have seen.
//
//   IdCacheInit      size the table for an expected number of ids (only while empty)
//   IdCacheAdd       insert one id into a table with room
//   IdCacheAddMany   insert ids, growing the table before it is two thirds full
//   IdCacheContains  membership test
//   IdCacheClear     forget every id, keeping the table
//
// An open-addressing table with linear probing whose hash is the id itself; a slot holding 0
// is empty, so the id 0 is never stored (adding it does nothing, and it is never contained).
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

struct IdCache {
    u32              m_count = 0;  // ids stored
    u32              m_mask = 0;   // slots − 1; the slot count is a power of two
    TArrayExact<u32> m_table;      // the slots, empty until the first IdCacheInit or IdCacheAddMany
};

void IdCacheInit(IdCache* cache, u32 expected);              // while empty: slots := smallest power of two ≥ 2·expected, all 0; else nothing
bool IdCacheAdd(IdCache* cache, u32 id);                      // false when present already or 0; needs a table with a free slot ("index != start")
void IdCacheAddMany(IdCache* cache, u32 n, const u32* ids);  // adds n ids, rebuilding the table larger when needed
bool IdCacheContains(const IdCache* cache, u32 id);           // O(1) expected
void IdCacheClear(IdCache* cache);                            // count := 0, every slot 0; the size stays
