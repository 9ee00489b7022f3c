// The directory: 8-byte records on disk, and in memory a hash index from file id to record
// with, per MFT index, the list of ids linked to it.
#include "Base/Os/Mem.h"
#include "Base/Rtl/Exe/ArchiveMgrInt.h"
#include "Base/Rtl/Math.h"

#include <cstring>

// Three structures change together here: the records in m_dirArray, the bucket chains found by
// file id, and the doubly linked id lists whose heads are in m_mftArray. A node sits in one bucket
// chain and one id list at once. DirReset must have made the buckets, and m_mftArray must hold the
// MFT index, before DirAdd or DirInsertNode runs. DirRemove undoes DirAdd and keeps both the
// record and the node for reuse. FileList and IdRange only walk the lists.
static u32 DirBucketCount(u32 records) {
    // Summed in 64 bits and capped before narrowing, so a huge record count cannot wrap to a small
    // one. The shift then gives a power of two, which the bucket masks rely on.
    const u64 wanted = (u64)records + ARCHIVE_HASH_NODE_BLOCK;
    const u32 capped = wanted > 0x80000000u ? 0x80000000u : (u32)wanted;
    const u32 buckets = 1u << MathHighBitPos(capped);
    return buckets < ARCHIVE_HASH_MIN_BUCKETS ? ARCHIVE_HASH_MIN_BUCKETS : buckets;
}

// Nodes are carved out of blocks, so only whole blocks are freed. The heads in m_mftArray are not
// touched and would dangle, which is why ResetTables clears that array first.
void CArchiveMgr::DirFreeNodes() {
    for (HashNode* block : m_nodeBlocks)
        FREE(block);
    m_nodeBlocks.Clear();
    FREE(m_buckets);
    m_buckets = nullptr;
    m_bucketMask = 0;
    m_hashUnusedList = nullptr;
}

// Makes an empty index with room for records ids before it must grow.
void CArchiveMgr::DirReset(u32 records) {
    DirFreeNodes();
    const u32 buckets = DirBucketCount(records);
    m_buckets = (HashNode**)ALLOCZERO(buckets * (u32)sizeof(HashNode*));
    ASSERT(MathIsPow2(buckets));
    m_bucketMask = buckets - 1;

    ASSERT(records <= MaxDirRecords());
    // Rounds up to whole blocks and leaves at least one node spare: 0 records get one block, and
    // exactly one block's worth of records gets two.
    const u32 nodes = (records / ARCHIVE_HASH_NODE_BLOCK + 1) * ARCHIVE_HASH_NODE_BLOCK;
    HashNode* block = (HashNode*)ALLOC(nodes * (u32)sizeof(HashNode));
    m_nodeBlocks.Add(block);
    // Pushing from the last node down leaves block[0] on top, so nodes are handed out in address
    // order.
    for (u32 i = nodes; i--;) {
        block[i].nextInBucket = m_hashUnusedList;
        m_hashUnusedList = &block[i];
    }
}

// The unused list ran dry: add a block of nodes and widen the buckets to the directory's size.
void CArchiveMgr::DirGrow() {
    HashNode* block = (HashNode*)ALLOC(ARCHIVE_HASH_NODE_BLOCK * (u32)sizeof(HashNode));
    m_nodeBlocks.Add(block);
    for (u32 i = ARCHIVE_HASH_NODE_BLOCK; i--;) {
        block[i].nextInBucket = m_hashUnusedList;
        m_hashUnusedList = &block[i];
    }

    // DirAdd appends its record before the node is inserted, so this count already includes the
    // new id. The table only widens.
    const u32 buckets = DirBucketCount(m_dirArray.Count());
    if (buckets <= m_bucketMask + 1)
        return;
    HashNode** newBuckets = (HashNode**)ALLOCZERO(buckets * (u32)sizeof(HashNode*));
    const u32 newMask = buckets - 1;
    for (u32 b = 0; b <= m_bucketMask; ++b) {
        for (HashNode* node = m_buckets[b]; node;) {
            // Read before the relink below overwrites it. Nodes keep their addresses, so the id
            // lists in m_mftArray stay valid through the move.
            HashNode* next = node->nextInBucket;
            HashNode** head = &newBuckets[node->fileId & newMask];
            node->nextInBucket = *head;
            *head = node;
            node = next;
        }
    }
    FREE(m_buckets);
    m_buckets = newBuckets;
    m_bucketMask = newMask;
}

CArchiveMgr::HashNode* CArchiveMgr::DirFind(u32 fileId) const {
    if (!m_buckets)
        return nullptr;
    for (HashNode* node = m_buckets[fileId & m_bucketMask]; node; node = node->nextInBucket) {
        if (node->fileId == fileId)
            return node;
    }
    return nullptr;
}

void CArchiveMgr::DirInsertNode(u32 fileId, u32 recordIndex, u32 mftIndex) {
    // Must come before the bucket is worked out: DirGrow may replace both m_buckets and the mask.
    if (!m_hashUnusedList)
        DirGrow();
    HashNode* node = m_hashUnusedList;
    m_hashUnusedList = node->nextInBucket;

    node->fileId = fileId;
    node->recordIndex = recordIndex;
    node->mftIndex = mftIndex;
    HashNode** head = &m_buckets[fileId & m_bucketMask];
    node->nextInBucket = *head;
    *head = node;

    MftRef& mft = m_mftArray[mftIndex];
    node->prevInMft = nullptr;
    node->nextInMft = mft.head;
    if (mft.head)
        mft.head->prevInMft = node;
    mft.head = node;
    ++mft.refCount;
}

void CArchiveMgr::DirAdd(u32 fileId, u32 mftIndex) {
    ASSERT(fileId != FILE_ID_UNUSED);
    for (const HashNode* curr = m_buckets[fileId & m_bucketMask]; curr; curr = curr->nextInBucket)
        ASSERT(curr->fileId != fileId);

    u32 recordIndex;
    // Blanked records are reused before the array grows, the latest one first.
    if (m_freeRecords.Count()) {
        recordIndex = *m_freeRecords.Top();
        m_freeRecords.DeleteLast();
    } else {
        recordIndex = m_dirArray.Count();
        m_dirArray.New();
    }
    m_dirArray[recordIndex] = {fileId, mftIndex};
    DirInsertNode(fileId, recordIndex, mftIndex);
}

u32 CArchiveMgr::DirRemove(u32 fileId) {
    ASSERT(fileId != FILE_ID_UNUSED);
    // Points at the pointer that leads to the node, so a chain's first node and a later one are
    // unhooked by the same assignment.
    HashNode** link = m_buckets ? &m_buckets[fileId & m_bucketMask] : nullptr;
    HashNode*  found = nullptr;
    for (; link && *link; link = &(*link)->nextInBucket) {
        if ((*link)->fileId == fileId) {
            found = *link;
            break;
        }
    }
    if (!found)
        return 0;
    HashNode& hash = *found;
    *link = hash.nextInBucket;

    const u32 mftIndex = hash.mftIndex;
    MftRef& mft = m_mftArray[mftIndex];
    ASSERT(mft.head);
    ASSERT(mft.refCount);
    ASSERT((mft.head == &hash) == !hash.prevInMft);
    if (hash.prevInMft)
        hash.prevInMft->nextInMft = hash.nextInMft;
    else
        mft.head = hash.nextInMft;
    if (hash.nextInMft)
        hash.nextInMft->prevInMft = hash.prevInMft;

    m_dirArray[hash.recordIndex] = {FILE_ID_UNUSED, 0};
    // Only one record is cut, even if the one before it is blank. With records 0 to 4, removing 3
    // lists it as free, and removing 4 leaves 3 last; cutting that too would leave a free index
    // past the end.
    if (hash.recordIndex + 1 == m_dirArray.Count())
        m_dirArray.DeleteLast();
    else
        m_freeRecords.Add(hash.recordIndex);

    hash.nextInBucket = m_hashUnusedList;
    m_hashUnusedList = &hash;

    // Nonzero only when the last link went, telling the caller which stored file to free. With two
    // links the first removal returns 0 and the second the MFT index; an absent id also gives 0.
    return --mft.refCount ? 0 : mftIndex;
}

// Removes every id linked to mftIndex; the stored file itself is left to the caller.
void CArchiveMgr::DirRemoveAllLinks(u32 mftIndex) {
    // The head is read afresh on each pass because DirRemove unhooks that node and recycles it.
    while (const HashNode* node = m_mftArray[mftIndex].head)
        DirRemove(node->fileId);
}

bool CArchiveMgr::IdRange(u32 fileId, u32* lowest, u32* highest) const {
    ASSERT(lowest);
    ASSERT(highest);
    *lowest = *highest = 0;
    const HashNode* node = DirFind(fileId);
    if (!node)
        return false;
    const u32 mftIndex = node->mftIndex;
    ASSERT(mftIndex < m_mftArray.Count());
    const MftRef& mft = m_mftArray[mftIndex];
    ASSERT(mft.refCount);
    // Starting from the opposite extremes lets the first id set both: ids 7, 300 and 12 give 7 and
    // 300.
    u32 lo = 0xFFFFFFFFu, hi = 0;
    for (const HashNode* n = mft.head; n; n = n->nextInMft) {
        lo = n->fileId < lo ? n->fileId : lo;
        hi = n->fileId > hi ? n->fileId : hi;
    }
    *lowest = lo;
    *highest = hi;
    return true;
}

void CArchiveMgr::FileList(TArray<ArchiveFileRec>* files) const {
    ASSERT(files);
    files->Clear();
    if (!m_buckets)
        return;
    // Per MFT index, the lowest and highest linked ids, worked out once on the first node met.
    struct Range {
        u32 lo, hi;
    };
    Range* ranges = (Range*)ALLOCZERO(m_mftArray.Count() * (u32)sizeof(Range));
    for (u32 b = 0; b <= m_bucketMask; ++b) {
        for (const HashNode* node = m_buckets[b]; node; node = node->nextInBucket) {
            const u32 mftIndex = node->mftIndex;
            Range& range = ranges[mftIndex];
            // The zeroed allocation makes hi == 0 mean not worked out yet.
            if (!range.hi) {
                range.lo = 0xFFFFFFFFu;
                for (const HashNode* n = m_mftArray[mftIndex].head; n; n = n->nextInMft) {
                    range.lo = n->fileId < range.lo ? n->fileId : range.lo;
                    range.hi = n->fileId > range.hi ? n->fileId : range.hi;
                }
            }
            // A stored file with several ids is met once per id. Listing it only at its highest
            // id, which one node holds, gives each stream a single record.
            if (node->fileId != range.hi)
                continue;
            // The directory names the file's first stream; the others follow through nextStream,
            // where 0 ends the chain.
            for (u32 index = mftIndex; index; index = m_entryArray[index].alloc.nextStream) {
                const ArchiveMftEntry& entry = m_entryArray[index];
                ASSERT(index >= INDEX_FIRST_FILE);
                ASSERT(entry.alloc.flags & FLAG_ENTRY_USED);
                ArchiveFileRec* rec = files->New();
                rec->offset = entry.alloc.offset;
                rec->bytes = entry.alloc.size + entry.alloc.extraBytes;
                rec->stream = entry.alloc.stream;
                rec->copyFlags = 0;
                rec->zero = 0;
                rec->lowestFileId = range.lo;
                rec->highestFileId = range.hi;
            }
        }
    }
    FREE(ranges);
}
