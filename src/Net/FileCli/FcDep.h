// The archive's dependency table: for every base id (a logical file) the file id of its current
// version and the base ids it needs. The table is an archive file (base id 4097) that comes from
// the file server, so everything read from it is checked: a damaged table gives a nonzero parse
// result and leaves the loaded table as it was.
//
//   FcFilePair          one (file id, base id) pair
//   FcDepLoad           parses a table file and appends its records (checked whole first)
//   FcDepExpand         the closure of some base ids, each after everything it needs
//   FcDepGetAll         every pair of the table in load order
//   FcDepParseList      the pairs of a table file without loading it
//   FcDepParseSorted    the same sorted by base id, with an end mark
//   FcDepFree           frees an expansion work object
//   FcDepClear          empties the table
//
// File layout (little-endian u32 words): a version word that must be 0, then records up to the
// end of the data: file id (nonzero), base id (nonzero), the base ids it depends on (each
// nonzero), a closing 0.
//
// Lock: the table has a critical section of its own, the last in the file client's lock order
// (API, then server side or archive side, then this one); nothing is called while it is held.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

// Parse results.
constexpr u32 FCDEP_OK               = 0;
constexpr u32 FCDEP_ERR_SHORT        = 1;  // under 4 bytes, or a record head (8 bytes) does not fit
constexpr u32 FCDEP_ERR_VERSION      = 2;  // the version word is not 0
constexpr u32 FCDEP_ERR_FILE_ID      = 3;  // a file id is 0
constexpr u32 FCDEP_ERR_BASE_ID      = 4;  // a base id is 0
constexpr u32 FCDEP_ERR_UNCLOSED     = 5;  // the data ends before a record's closing 0
constexpr u32 FCDEP_ERR_CYCLE        = 6;  // a base id needs itself, directly or through others
constexpr u32 FCDEP_ERR_UNKNOWN_DEP  = 7;  // a dependency that no record of the table names
constexpr u32 FCDEP_ERR_DUPLICATE    = 8;  // a base id listed twice (or already loaded)

constexpr u32 FCDEP_BASE_OLD_TABLE   = 4096;  // a dependency table of an older kind
constexpr u32 FCDEP_BASE_TABLE       = 4097;  // the dependency table itself
constexpr u32 FCDEP_END_MARK         = 0xFFFFFFFF;  // both words of FcDepParseSorted's last pair

struct FcFilePair {
    u32 fileId;
    u32 baseId;
};
static_assert(sizeof(FcFilePair) == 8);

struct FcDepWork;  // a caller's expansion state, kept across calls

// Checks the whole file (layout, duplicates also against the loaded table, unknown dependencies
// and cycles over the table as it would become) and appends its records on success; on any
// failure the table is unchanged. O(records + dependencies).
u32  FcDepLoad(u32 bytes, const void* data);
// Replaces pairs by the closure of their base ids, as the table's (file id, base id) pairs: each
// base id once, each after everything it needs, the needs of one record from the last listed to
// the first, the inputs in their order. Base ids the table does not know are left out. With
// noExpansion the known inputs alone, in order. *work is made on first use. Returns FCDEP_OK, or
// FCDEP_ERR_UNKNOWN_DEP / FCDEP_ERR_CYCLE (pairs then empty) should the table be damaged.
// O(closure).
u32  FcDepExpand(TArray<FcFilePair>* pairs, FcDepWork** work, bool noExpansion);
void FcDepGetAll(TArray<FcFilePair>* pairs);  // replaces pairs by the table's, in load order
// Collects (file id, base id) of every record of a table file into pairs (replaced): the layout
// results 1-5, FCDEP_ERR_DUPLICATE for a base id listed twice in the file, else FCDEP_OK.
u32  FcDepParseList(u32 bytes, const void* data, TArray<FcFilePair>* pairs);
// FcDepParseList sorted by base id, then a pair {FCDEP_END_MARK, FCDEP_END_MARK}. O(n log n).
u32  FcDepParseSorted(u32 bytes, const void* data, TArray<FcFilePair>* pairs);
void FcDepFree(FcDepWork** work);  // frees *work (may be null) and clears it
void FcDepClear();                 // forgets every record (work objects stay valid)
u32  FcDepCount();                 // records in the table
