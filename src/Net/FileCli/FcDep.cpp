/*
 * Holds the dependency table in memory as a record array, one shared array of dependency words and
 * an open-addressing index by base id, and answers closure queries from it. A load appends records
 * while the file is still being walked, then checks the new part for unknown dependencies and
 * cycles, and cuts the arrays back to their old sizes if anything failed. Expansion walks the
 * records with an explicit stack and keeps its marks in the caller's work object. s_depLock guards
 * the table's arrays; the functions that only parse a file touch none of them and take no lock.
 */
#include "Net/FileCli/FcDep.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// One record of the loaded table.
struct LookupFileDepend {
    u32 baseId;
    u32 fileId;
    u32 depCount;
    u32 depFirst;  // index of the first dependency in s_depIds
};

constexpr u32 NO_RECORD      = 0xFFFFFFFF;
constexpr u32 HASH_MIN_SLOTS = 2048;

CCritSect                s_depLock;
TArray<LookupFileDepend> s_records(1024);  // in load order
TArray<u32>              s_depIds(4096);   // every record's dependencies, one after another
TArrayExact<u32>         s_slots;          // open addressing: record index + 1, 0 empty

// Folds the high bits of the product into the low ones, because the slot is taken from the low
// bits alone.
u32 HashBase(u32 baseId) {
    u32 h = baseId * 0x9E3779B1u;
    return h ^ (h >> 15);
}

// Probes from the hash slot until the base id or an empty slot turns up. The search for an unknown
// id ends only because the index is kept at most half full. While there are no slots the mask is
// meaningless and is not used.
u32 FindRecord(u32 baseId) {
    const u32 mask = s_slots.Count() - 1;
    if (!s_slots.Count())
        return NO_RECORD;
    for (u32 slot = HashBase(baseId) & mask;; slot = (slot + 1) & mask) {
        const u32 entry = s_slots[slot];
        if (!entry)
            return NO_RECORD;
        if (s_records[entry - 1].baseId == baseId)
            return entry - 1;
    }
}

// Expects a free slot and a base id that is not in the index yet; duplicates are the caller's
// check.
void InsertSlot(u32 index) {
    const u32 mask = s_slots.Count() - 1;
    u32 slot = HashBase(s_records[index].baseId) & mask;
    while (s_slots[slot])
        slot = (slot + 1) & mask;
    s_slots[slot] = index + 1;
}

// Indexes the first records entries afresh at no more than half load: 1024 records fit the minimum
// of 2048 slots, 1025 need 2050 and so get 4096.
void RebuildSlots(u32 records) {
    u32 slots = HASH_MIN_SLOTS;
    while (slots < records * 2)
        slots *= 2;
    s_slots.SetCount(slots);
    std::memset(s_slots.Ptr(), 0, slots * sizeof(u32));
    for (u32 i = 0; i < records; ++i)
        InsertSlot(i);
}

u32 ReadU32(const u8* p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

// Walks a table file; for each record calls onRecord(fileId, baseId, firstDep, depCount) with
// firstDep pointing at the dependency words. Returns the layout result.
template <class OnRecord>
u32 WalkFile(u32 bytes, const void* data, OnRecord&& onRecord) {
    // onRecord runs as soon as its record is read, so a fault further on is found after earlier
    // records were handed over, and callers must undo or discard those. A nonzero result of
    // onRecord ends the walk.
    const u8* p = (const u8*)data;
    if (bytes < 4 || !p)
        return FCDEP_ERR_SHORT;
    if (ReadU32(p))
        return FCDEP_ERR_VERSION;
    u32 at = 4;
    while (at < bytes) {
        // Every advance of at was checked against the end first, so this subtraction cannot wrap.
        if (bytes - at < 8)
            return FCDEP_ERR_SHORT;
        const u32 fileId = ReadU32(p + at);
        const u32 baseId = ReadU32(p + at + 4);
        if (!fileId)
            return FCDEP_ERR_FILE_ID;
        if (!baseId)
            return FCDEP_ERR_BASE_ID;
        at += 8;
        const u32 first = at;
        for (;;) {
            if (bytes - at < 4)
                return FCDEP_ERR_UNCLOSED;
            const u32 dep = ReadU32(p + at);
            at += 4;
            if (!dep)
                break;
        }
        // The count leaves out the closing 0: for a first record with two dependencies, first is
        // 12 and at ends at 24, which gives (24 - 4 - 12) / 4 = 2.
        const u32 result = onRecord(fileId, baseId, p + first, (at - 4 - first) / 4);
        if (result)
            return result;
    }
    return FCDEP_OK;
}

// Colour walk over the records from index firstNew on; older records were checked when they
// were loaded and cannot reach newer ones, so they count as finished.
u32 CheckNewRecords(u32 firstNew) {
    const u32 count = s_records.Count();
    // Runs once the whole file is in, so a record may depend on one listed later. It also
    // guarantees that the walk below finds a record for every dependency.
    for (u32 i = firstNew; i < count; ++i) {
        const LookupFileDepend& rec = s_records[i];
        for (u32 d = 0; d < rec.depCount; ++d)
            if (FindRecord(s_depIds[rec.depFirst + d]) == NO_RECORD)
                return FCDEP_ERR_UNKNOWN_DEP;
    }

    if (firstNew == count)
        return FCDEP_OK;
    // GREY records are on the current path and BLACK ones are finished with all they need. Meeting
    // a GREY one closes a cycle, also when a record names itself.
    enum : u8 { WHITE, GREY, BLACK };
    TArrayExact<u8> colour;
    colour.SetCount(count - firstNew);
    std::memset(colour.Ptr(), WHITE, colour.Count());
    struct Frame {
        u32 index;
        u32 nextDep;
    };
    // The path is kept here and not in recursion, so a long chain in the file cannot exhaust the
    // thread's stack.
    TArray<Frame> stack(256);
    for (u32 root = firstNew; root < count; ++root) {
        if (colour[root - firstNew] != WHITE)
            continue;
        colour[root - firstNew] = GREY;
        stack.Add({root, 0});
        while (stack.Count()) {
            Frame& top = *stack.Top();
            const LookupFileDepend& rec = s_records[top.index];
            if (top.nextDep == rec.depCount) {
                colour[top.index - firstNew] = BLACK;
                stack.DeleteLast();
                continue;
            }
            // nextDep is stepped before the Add below, which may move the frames and leave top
            // dangling.
            const u32 dep = FindRecord(s_depIds[rec.depFirst + top.nextDep++]);
            if (dep < firstNew)
                continue;
            if (colour[dep - firstNew] == GREY)
                return FCDEP_ERR_CYCLE;
            if (colour[dep - firstNew] == WHITE) {
                colour[dep - firstNew] = GREY;
                stack.Add({dep, 0});
            }
        }
    }
    return FCDEP_OK;
}

}  // namespace

// A record is marked only when its stamp equals the current epoch, which spares clearing the
// arrays on each call. Stamps left from an earlier table under the same index are harmless for the
// same reason.
struct FcDepWork {
    TArray<u32> stack{1024};        // record index << 1 | expanded
    TArrayExact<u32> emitted;       // per record: the epoch in which it was emitted
    TArrayExact<u32> inProgress;    // per record: the epoch in which it is being expanded
    u32 epoch = 0;
};

u32 FcDepLoad(u32 bytes, const void* data) {
    std::lock_guard<CCritSect> lock(s_depLock);
    const u32 firstNew = s_records.Count();
    const u32 firstDep = s_depIds.Count();
    u32 result = WalkFile(bytes, data, [&](u32 fileId, u32 baseId, const u8* deps, u32 depCount) -> u32 {
        if (FindRecord(baseId) != NO_RECORD)
            return FCDEP_ERR_DUPLICATE;
        const u32 index = s_records.Add({baseId, fileId, depCount, s_depIds.Count()});
        u32* out = s_depIds.New(depCount);
        for (u32 d = 0; d < depCount; ++d)
            out[d] = ReadU32(deps + 4 * d);
        // The index must be current after each record, since the duplicate check of the next one
        // already searches it.
        if (s_slots.Count() < s_records.Count() * 2)
            RebuildSlots(s_records.Count());
        else
            InsertSlot(index);
        return FCDEP_OK;
    });
    if (!result)
        result = CheckNewRecords(firstNew);
    if (result) {
        // Clearing single slots would break probe chains that run through them, so the index is
        // rebuilt from the records that stay.
        s_records.Trim(firstNew);
        s_depIds.Trim(firstDep);
        RebuildSlots(firstNew);
    }
    return result;
}

u32 FcDepExpand(TArray<FcFilePair>* pairs, FcDepWork** work, bool noExpansion) {
    ASSERT(pairs);
    ASSERT(work);
    if (!*work)
        *work = new (ALLOC(sizeof(FcDepWork))) FcDepWork;
    FcDepWork& w = **work;

    std::lock_guard<CCritSect> lock(s_depLock);
    const u32 records = s_records.Count();
    // New stamps start at 0, which no epoch equals, as the epoch is at least 1 when stamps are
    // compared.
    if (w.emitted.Count() < records) {
        const u32 old = w.emitted.Count();
        w.emitted.SetCount(records);
        w.inProgress.SetCount(records);
        std::memset(w.emitted.Ptr() + old, 0, (records - old) * sizeof(u32));
        std::memset(w.inProgress.Ptr() + old, 0, (records - old) * sizeof(u32));
    }
    if (++w.epoch == 0) {  // the stamps wrapped: start them again
        if (w.emitted.Count()) {
            std::memset(w.emitted.Ptr(), 0, w.emitted.Count() * sizeof(u32));
            std::memset(w.inProgress.Ptr(), 0, w.inProgress.Count() * sizeof(u32));
        }
        w.epoch = 1;
    }
    const u32 epoch = w.epoch;

    w.stack.Clear();
    // pairs is input and output, so it is read completely before it is cleared. Pushing backwards
    // makes the first input the first one popped. With noExpansion an entry counts as expanded
    // already, and its dependencies are not looked at.
    for (u32 i = pairs->Count(); i-- > 0;) {
        const u32 index = FindRecord((*pairs)[i].baseId);
        if (index != NO_RECORD)
            w.stack.Add(index << 1 | (noExpansion ? 1u : 0u));
    }
    pairs->Clear();

    u32 result = FCDEP_OK;
    while (w.stack.Count()) {
        const u32 entry = *w.stack.Top();
        w.stack.DeleteLast();
        const u32 index = entry >> 1;
        if (w.emitted[index] == epoch)
            continue;
        const LookupFileDepend& rec = s_records[index];
        if (!(entry & 1) && rec.depCount) {
            // A record being expanded stays lower on the stack until its needs are emitted, so
            // popping it unexpanded in that time means that it needs itself.
            if (w.inProgress[index] == epoch) {  // met again below itself
                result = FCDEP_ERR_CYCLE;
                break;
            }
            w.inProgress[index] = epoch;
            // The record goes back below its dependencies and is emitted when popped again. With A
            // needing B and C, the stack holds A, B, C and the output is C, B, A.
            w.stack.Add(entry | 1);
            for (u32 d = 0; d < rec.depCount; ++d) {
                const u32 dep = FindRecord(s_depIds[rec.depFirst + d]);
                if (dep == NO_RECORD) {
                    result = FCDEP_ERR_UNKNOWN_DEP;
                    break;
                }
                w.stack.Add(dep << 1);
            }
            if (result)
                break;
            continue;
        }
        w.emitted[index] = epoch;
        w.inProgress[index] = 0;
        pairs->Add({rec.fileId, rec.baseId});
    }
    if (result) {
        pairs->Clear();
        w.stack.Clear();
    }
    return result;
}

void FcDepGetAll(TArray<FcFilePair>* pairs) {
    ASSERT(pairs);
    std::lock_guard<CCritSect> lock(s_depLock);
    pairs->Clear();
    FcFilePair* out = pairs->New(s_records.Count());
    for (const LookupFileDepend& rec : s_records)
        *out++ = {rec.fileId, rec.baseId};
}

// Leaves pairs in file order. On failure they hold what was read before the fault, or every pair
// when the fault is a duplicate.
u32 FcDepParseList(u32 bytes, const void* data, TArray<FcFilePair>* pairs) {
    ASSERT(pairs);
    pairs->Clear();
    u32 result = WalkFile(bytes, data, [&](u32 fileId, u32 baseId, const u8*, u32) -> u32 {
        pairs->Add({fileId, baseId});
        return FCDEP_OK;
    });
    if (result)
        return result;
    // Duplicates are found in a sorted copy, which keeps the file order of pairs.
    TArray<u32> bases(pairs->Count() ? pairs->Count() : 1);
    for (const FcFilePair& pair : *pairs)
        bases.Add(pair.baseId);
    std::sort(bases.begin(), bases.end());
    if (std::adjacent_find(bases.begin(), bases.end()) != bases.end())
        return FCDEP_ERR_DUPLICATE;
    return FCDEP_OK;
}

u32 FcDepParseSorted(u32 bytes, const void* data, TArray<FcFilePair>* pairs) {
    const u32 result = FcDepParseList(bytes, data, pairs);
    if (result)
        return result;
    std::sort(pairs->begin(), pairs->end(),
              [](const FcFilePair& a, const FcFilePair& b) { return a.baseId < b.baseId; });
    // The mark is the largest u32, so the list is still in order with it at the end.
    pairs->Add({FCDEP_END_MARK, FCDEP_END_MARK});
    return FCDEP_OK;
}

// Undoes the placement new of FcDepExpand: the destructor releases the arrays, then the block
// itself is freed.
void FcDepFree(FcDepWork** work) {
    ASSERT(work);
    if (!*work)
        return;
    (*work)->~FcDepWork();
    MemFree(*work);
    *work = nullptr;
}

void FcDepClear() {
    std::lock_guard<CCritSect> lock(s_depLock);
    s_records.Free();
    s_depIds.Free();
    s_slots.Free();
}

u32 FcDepCount() {
    std::lock_guard<CCritSect> lock(s_depLock);
    return s_records.Count();
}
