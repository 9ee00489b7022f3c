// CArchiveMgr: the data archive engine. Keeps one archive's tables in memory, hands out
// block-aligned space, and commits the tables so that the last committed state stays intact on
// disk at every moment. Knows nothing of threads or disk calls: the owner gives it callbacks.
//
//   Open / Close        load (repairing when damaged) or make an archive; close returns the end
//                       of used space, to which a modified archive file is cut
//   Lookups             FindStream, StreamInfo, IdRange, FileList
//   Stream data         ReadStream (asynchronous read of a stored stream), WriteStream
//   Directory changes   Delete, Link
//   Commits             SetAutoCommit, Notify (flush and mark completions), MarkCorrupt
//   Inspection          EndOfUsedSpace, BlockSize, Generation, Header, IsDirty, WriteState
//
// Commit order: stream data and the new tables go to free space; flush; header bytes 16 to 31
// point at the new tables; flush and mark; only then is the space of the old tables and of
// freed streams handed out again (and, once the archive is marked corrupt, not at all). A new archive's first commit writes the whole header in place
// of bytes 16 to 31: before it, offset 0 holds nothing of the new archive. No lock inside: the
// owner serialises every call, the notifications included.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/BTree.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Exe/ArchiveFormat.h"

#include <cstring>

// Orders of the free-extent trees, whose records are a u64 offset followed by a u32 size: by
// size then offset, and by offset then size. In the header, so that the trees' insertion and
// removal call them directly.
struct ArchiveExtentKey {
    u64 offset;
    u32 size;
};

inline ArchiveExtentKey ArchiveExtentKeyOf(const void* record) {
    ArchiveExtentKey key;
    std::memcpy(&key.offset, record, sizeof key.offset);
    std::memcpy(&key.size, (const u8*)record + 8, sizeof key.size);
    return key;
}

inline int ArchiveCompareExtentBySize(const void* a, const void* b, void*) {
    const ArchiveExtentKey x = ArchiveExtentKeyOf(a), y = ArchiveExtentKeyOf(b);
    if (x.size != y.size)
        return x.size < y.size ? -1 : 1;
    return x.offset < y.offset ? -1 : (x.offset > y.offset ? 1 : 0);
}

inline int ArchiveCompareExtentByOffset(const void* a, const void* b, void*) {
    const ArchiveExtentKey x = ArchiveExtentKeyOf(a), y = ArchiveExtentKeyOf(b);
    if (x.offset != y.offset)
        return x.offset < y.offset ? -1 : 1;
    return x.size < y.size ? -1 : (x.size > y.size ? 1 : 0);
}

// Disk access given at open. userValue is the value given to Open. flush, mark, writeAsync and
// writeSync are needed only by a writable archive (null otherwise).
struct ArchiveCallbacks {
    void (*flush)(void* userValue);  // flush issued writes; completion comes back as Notify(ARCHIVE_NOTIFY_FLUSH)
    void (*mark)(void* userValue);   // ordering mark after the flush; completion comes back as Notify(ARCHIVE_NOTIFY_MARK)
    void (*readAsync)(void* userValue, u64 offset, void* data, u32 bytes);  // read a stream into the active stream's buffer; bytes > 0
    bool (*readSync)(void* userValue, u64 offset, void* data, u32 bytes);   // read and return when done; false unless all bytes were read
    void (*writeAsync)(void* userValue, u64 offset, const void* data, u32 bytes);  // write in the background (data copied unless it is the active stream's buffer); bytes > 0
    bool (*writeSync)(void* userValue, u64 offset, const void* data, u32 bytes);   // write and return when done; false on failure
    // Optional. Keeps the file's present bytes beside it and empties the file before a writable
    // open replaces a file in which no table could be found; false when the copy could not be
    // made, and the file is then left as it is and the open fails.
    bool (*keepDamaged)(void* userValue);
    // Optional. Polled by a repair scan; true ends the scan and the open fails (nothing is
    // replaced).
    bool (*cancelled)(void* userValue);
};

// Why an open failed (CArchiveMgr::Open's why), or what it had to do.
constexpr u32 ARCHIVE_OPEN_OK        = 0;  // loaded (perhaps repaired)
constexpr u32 ARCHIVE_OPEN_NEW       = 1;  // made anew: the file was empty or shorter than a header
constexpr u32 ARCHIVE_OPEN_REPLACED  = 2;  // no table could be found; the old bytes were kept and the file made anew
constexpr u32 ARCHIVE_OPEN_NO_TABLE  = 3;  // failed: no table could be found (read-only, or the copy failed)
constexpr u32 ARCHIVE_OPEN_IO_ERROR  = 4;  // failed: a read or write of the file failed
constexpr u32 ARCHIVE_OPEN_CANCELLED = 5;  // failed: the repair scan was cancelled
constexpr u32 ARCHIVE_OPEN_TOO_MANY  = 6;  // failed: more damaged table copies than a scan checks

const char16_t* ArchiveOpenResultText(u32 result);  // a short English text for the log

// Progress of a repair at open: units done of units total (about one unit per MiB scanned).
using ArchiveProgressProc = void (*)(u32 unitsDone, u32 unitsTotal);

constexpr u32 ARCHIVE_NOTIFY_FLUSH = 0;  // Notify code: a flush issued by a commit completed
constexpr u32 ARCHIVE_NOTIFY_MARK  = 2;  // Notify code: a mark issued by a commit was reached

constexpr u32 STATE_READY           = 0;  // no commit in flight
constexpr u32 STATE_FLUSHING_DATA   = 1;  // tables written, waiting for the first flush
constexpr u32 STATE_FLUSHING_HEADER = 2;  // header written, waiting for the mark

constexpr u32 ARCHIVE_REPAIR_BUFFER_BYTES = 1 << 20;  // repair reads and progress units
constexpr u32 ARCHIVE_SPARE_NODES         = 16;       // freed-extent nodes kept for reuse

class CArchiveMgr {
public:
    // Loads the archive in a file of fileBytes bytes, repairing it when damaged; when it is no
    // archive at all (or shorter than 32 bytes) a writable one is made anew in its place.
    // Null when the file is neither a valid (or repairable) archive nor writable. A new archive
    // writes nothing at offset 0 until its first commit's tables are durable: that commit
    // writes the whole header. A writable archive needs every callback. progress may be
    // null. Opening costs a read and check of the tables: O(files), no stream data is read
    // unless a repair runs.
    //
    // A file of 32 bytes or more that does not load as it stands (a damaged or foreign header,
    // a damaged table, stored files past the end of a cut file) is repaired from the newest
    // table copy found in it: the header is rebuilt, files whose stored bytes are gone or fail
    // their CRC are dropped one by one. Only a file without any loadable table copy is
    // replaced, and only after keepDamaged kept its bytes. The repair scan is linear in the
    // file size and polls cancelled. *result (optional) gets an ARCHIVE_OPEN_* value.
    static CArchiveMgr* Open(u64 fileBytes, bool writable, ArchiveProgressProc progress,
                             const ArchiveCallbacks& callbacks, void* userValue, u32* result = nullptr);

    // Frees the engine (this object is gone afterwards) and returns the end of used space.
    // No commit may be in flight ("m_writeState == STATE_READY").
    u64 Close();

    // MFT index of the file's stream, or 0 when the id or the stream is absent.
    // Asserts "fileId != FILE_ID_UNUSED".
    u32 FindStream(u32 fileId, u8 stream) const;

    // As FindStream, also giving the stored size, the trailer length and the CRC-32 of the
    // stored bytes (all 0 when absent); crc may be null.
    u32 StreamInfo(u32 fileId, u8 stream, u32* bytes, u32* extraBytes, u32* crc = nullptr) const;

    // Whether mftIndex is a used stream entry of a file holding that stream number: a stream
    // found by FindStream stays one until a delete or a link frees its file. O(1).
    bool HoldsStream(u32 mftIndex, u8 stream) const;

    // Gives the entry's CRC-32 and issues the asynchronous read of its stored bytes into buffer
    // (nothing is read for 0 bytes). mftIndex is a used entry found by FindStream or StreamInfo.
    void ReadStream(u32 mftIndex, void* buffer, u32* crc) const;

    // Stores bytes of data (the last extraBytes of them the trailer) as the stream of fileId,
    // making the file or the stream when absent; the old stored bytes become free after the
    // next commit. Issues the asynchronous write from data and commits when automatic.
    // Returns the stream's MFT index (its unique stream id). Writable archives only.
    u32 WriteStream(u32 fileId, u8 stream, const void* data, u32 bytes, u32 extraBytes);

    // Links linkFileId to the stored file of existingFileId (dropping linkFileId's old file
    // when that was its last link). False when existingFileId is absent. Writable only.
    bool Link(u32 linkFileId, u32 existingFileId);

    // Removes fileId (all its streams) from the directory; the stored file is freed when no
    // other id links to it. False when the id is absent. Writable archives only.
    bool Delete(u32 fileId);

    // The lowest and highest file ids linked to the same stored file as fileId; false (both
    // 0) when fileId is absent. O(links of that file).
    bool IdRange(u32 fileId, u32* lowest, u32* highest) const;

    // Stores the automatic commit switch (on at open); either value starts a commit at once
    // when changes are pending and none is in flight.
    void SetAutoCommit(bool on);

    // Replaces *files with one record per stream of every stored file that has links,
    // copyFlags 0, in the order of the directory index. O(streams + ids).
    void FileList(TArray<ArchiveFileRec>* files) const;

    // Sets header flag ARCHIVE_HEADER_FLAG_CORRUPT so that the next open checks every stream;
    // writes the header at once unless a commit is in flight (which carries it) or the
    // archive is read-only (memory only).
    void MarkCorrupt();

    // Completion of a flush (ARCHIVE_NOTIFY_FLUSH) or mark (ARCHIVE_NOTIFY_MARK) issued by a
    // commit; other codes, and codes that do not match the commit's state, are ignored.
    void Notify(u32 code);

    u64  EndOfUsedSpace() const { return m_endOfUsed; }   // end of the last allocated extent
    u32  BlockSize() const { return m_blockSize; }
    u32  Generation() const;                               // the descriptor's generation in memory
    const ArchiveHeader& Header() const { return m_header; }  // the header in memory
    bool IsDirty() const { return m_dirty != 0; }          // changes no commit has started to write
    u32  WriteState() const { return m_writeState; }       // STATE_*
    u64  CommitsStarted() const { return m_commits; }      // commits begun since the open; one runs at a time
    bool IsWritable() const { return m_writable != 0; }

    CArchiveMgr(const CArchiveMgr&) = delete;
    CArchiveMgr& operator=(const CArchiveMgr&) = delete;

private:
    struct HashNode;
    static constexpr u32 MaxDirRecords();
    struct MftRef {
        HashNode* head;      // first node of the ids linked to this MFT index
        u32       refCount;  // number of those ids
    };
    struct FreeExtent {
        u64 offset;
        u32 size;
    };
    struct FreedNode {
        TLink<FreedNode> link;
        u64              offset;
        u32              size;  // rounded up to the block size
    };
    struct ScanState;
    struct Candidate;

    CArchiveMgr(bool writable, const ArchiveCallbacks& callbacks, void* userValue);
    ~CArchiveMgr();

    // Load and repair (ArchiveMgrLoad.cpp)
    bool Load(u64 fileBytes, ArchiveProgressProc progress);
    bool LoadMft(u64 offset, u32 size, u32* generation);
    bool LoadDirectory(u64 offset, u32 size, u32 crc);
    bool LoadDirectoryForMft();
    bool Repair(bool scanMft, ArchiveProgressProc progress);
    bool RepairScanMft(ScanState* scan, ArchiveProgressProc progress);
    bool RepairScanFiles(ScanState* scan, ArchiveProgressProc progress);
    bool HeadValid(const ArchiveMftEntry* head, u64 offset, u32 size) const;
    bool Cancelled();
    bool ReadFile(u64 offset, void* data, u32 bytes);
    void MakeNew();
    void ResetTables();

    // Directory index (ArchiveMgrDir.cpp)
    void      DirReset(u32 records);
    HashNode* DirFind(u32 fileId) const;
    void      DirAdd(u32 fileId, u32 mftIndex);
    u32       DirRemove(u32 fileId);
    void      DirRemoveAllLinks(u32 mftIndex);
    void      DirInsertNode(u32 fileId, u32 recordIndex, u32 mftIndex);
    void      DirGrow();
    void      DirFreeNodes();

    // Stored files (ArchiveMgrFile.cpp)
    void FreeFile(u32 firstMftIndex);
    void FreeEntry(u32 mftIndex);
    u32  NewEntry(u32 firstMftIndex, u8 stream);
    void SetEntry(u32 mftIndex, const void* data, u32 bytes, u32 extraBytes);
    void MakeFixed(u32 index);

    // Space (ArchiveMgrSpace.cpp)
    u64  Allocate(u32 bytes);
    void FreeSpace(u64 offset, u32 size);
    void ReleaseList(TList<FreedNode>* list);
    void KeepList(TList<FreedNode>* list);
    void ReleaseExtent(u64 offset, u32 size);
    void InsertFree(u64 offset, u32 size);
    void RemoveFree(const FreeExtent& extent);
    FreedNode* NewFreedNode();
    void DeleteFreedNode(FreedNode* node);
    void ClearSpace();

    // Commit (ArchiveMgrCommit.cpp)
    void BeginModification();
    void ChangeDone();
    void Commit();
    void WriteHeaderTail();

    u32              m_blockSize = ARCHIVE_BLOCK_SIZE_NEW;
    u64              m_endOfUsed = 0;
    u64              m_fileBytes = 0;
    TArray<u32>      m_pastEndList;        // ascending indexes of the loaded MFT's streams that were stored past the end of the file
    u32              m_headerRebuilt = 0;  // the header on disk was damaged: the repair writes it whole
    u32              m_headerMissing = 0;  // the file's first 32 bytes were zero (a new archive cut short?)
    u32              m_headerUnwritten = 0;  // a new archive: its first commit writes the header whole
    u32              m_result = ARCHIVE_OPEN_OK;  // why the load failed (ARCHIVE_OPEN_*)
    u64              m_scanBudget = 0;     // bytes a repair scan may still read for table candidates
    ArchiveHeader    m_header{};
    TArray<ArchiveMftEntry> m_entryArray;
    TArray<u32>      m_freeEntries;     // free MFT indexes from 16 on
    TArray<ArchiveDirRecord> m_dirArray;
    TArray<u32>      m_freeRecords;     // free directory record indexes
    TArray<MftRef>   m_mftArray;        // per MFT index: its linked ids

    HashNode**       m_buckets = nullptr;
    u32              m_bucketMask = 0;
    HashNode*        m_hashUnusedList = nullptr;
    TArray<HashNode*> m_nodeBlocks;

    u32              m_dirty = 0;
    u64              m_commits = 0;
    u32              m_writeState = STATE_READY;
    u32              m_autoCommit = 1;
    u32              m_writable = 0;
    ArchiveCallbacks m_callbacks{};
    void*            m_userValue = nullptr;

    TBTree<ArchiveCompareExtentBySize>   m_freeBySize;
    TBTree<ArchiveCompareExtentByOffset> m_freeByOffset;
    TList<FreedNode> m_pendingList{LINK_OFFSET(FreedNode, link)};    // freed by changes not yet committed
    TList<FreedNode> m_releasingList{LINK_OFFSET(FreedNode, link)};  // freed by the commit in flight
    TList<FreedNode> m_spareList{LINK_OFFSET(FreedNode, link)};
    u32              m_spareCount = 0;
};
