// File manager for archives: opens data archives on the file manager's machinery (FileMgr.h),
// gives the archive engine (ArchiveMgr.h) its disk access, keeps one record per open stream so
// that every opener of a stored file shares one buffer, stores streams compressed with a size
// trailer (StreamTrailer.h) and decompresses them at their first lock, and copies the missing
// streams of one archive into another in bulk.
//
//   Objects     CIoArchive (an archive), CArchiveStream (an open stream)
//   Archives    FileMgrArchiveOpen, FileMgrArchiveRelease, ArchiveSuspendWrites, ArchiveCommit
//   Directory   ArchiveFileExists, ArchiveLinkId, ArchiveDeleteId, ArchiveGetIdRange,
//               ArchiveListFiles
//   Streams     ArchiveStreamOpen, ArchiveStreamReadable, ArchiveStreamRead, ArchiveDataRelease,
//               ArchiveStreamWrite, ArchiveStreamClose, and the cookie forms ArchiveCookie*
//   Copy        ArchiveCopyFiles, ArchiveCopyPlan, ARCHIVE_COPY_TEMP_BIT
//
// Every call takes the file manager lock (call them without holding it unless noted); the lock
// is left only while a caller waits for a read, for the throttle or for a commit.
//
// An open stream is named by a cookie (CArchiveStream*, null while none is held). A caller that
// holds a cookie keeps reading the data it opened even when the file id is deleted or relinked
// meanwhile: such a record leaves the archive's table and new opens get a fresh one.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/ArchiveFormat.h"
#include "Base/Rtl/Exe/ArchiveMgr.h"
#include "Base/Rtl/Exe/FileMgr.h"
#include "Base/Rtl/Hash.h"

class CArchiveStream;

// ---- Objects -----------------------------------------------------------------------------------
class CIoArchive : public CIoFile {
public:
    explicit CIoArchive(const char16_t* fullPath);
    // Closes the engine and the file; a modified archive is cut to the end of used space. Open
    // streams here are a broken invariant: reported in a crash section "Open files", then
    // "!m_hashTable.Head()" asserts.
    ~CIoArchive() override;
    void Notify(u32 code, u32 result) override;  // flush and mark completions of the engine's commits

    CArchiveStream* m_activeFile = nullptr;  // the record whose buffer the engine reads or writes right now
    CArchiveMgr*    m_archiveMgr = nullptr;
    u32             m_writable   = 0;        // opened with FILE_OPEN_WRITE
    u32             m_modified   = 0;        // written, linked, deleted or copied into
    u32             m_autoCommit = 1;        // the engine's automatic commit switch, mirrored
    THash<CArchiveStream, THashKeyVal<u32>> m_hashTable;  // open streams by unique stream id
};

// One open stream. Its key is the unique stream id: the MFT index of the stream's entry, shared
// by every file id linked to the same stored file.
class CArchiveStream : public CRefObject, public THashKeyVal<u32> {
public:
    CArchiveStream(CIoArchive* archive, u32 fileId, u32 stream);  // references the archive
    ~CArchiveStream() override;  // releases the buffer and the archive; leaves the table

    u32 GetUniqueStreamId() const { return GetKey(); }

    u32                       m_set = 0;     // the unique stream id is valid
    CIoArchive*               m_archive;
    u32                       m_fileId;      // of the first opener
    u32                       m_stream;
    CFileBuffer*              m_buffer = nullptr;  // referenced; null before the first read or write
    THashLink<CArchiveStream> m_link;
};

// ---- Archives ----------------------------------------------------------------------------------
// Opens or shares the archive at fullPath (FILE_OPEN_READ, FILE_OPEN_WRITE,
// FILE_OPEN_READ_SHARED). One reference for the caller, or null with *error: 5 when the path is
// open as a disk file, or open without write access while FILE_OPEN_WRITE is asked; the
// layer's 2, 3, 4 or 5; 6 when the engine can neither load, repair nor make the archive.
// progress (may be null) sees a repair. Asserts "path", "*path" and "error".
CIoArchive* FileMgrArchiveOpen(const char16_t* fullPath, u32 flags, u32* error, ArchiveProgressProc progress);
// Drops one reference; the last one that leaves changes uncommitted commits them first, so the
// object lives until they are on the disk. Asserts "archive".
void        FileMgrArchiveRelease(CIoArchive* archive);
// Under the lock: drops one reference, committing first when it is the last and changes are
// uncommitted. Every holder of an archive lets go through here.
void        ArchiveReleaseRef(CIoArchive* archive);
// Automatic commit off (resume 0) during a batch of changes, on (1) after; either value commits
// pending changes at once when no commit runs.
void        ArchiveSuspendWrites(CIoArchive* archive, u32 resume);
// Starts a commit of pending changes when none runs; with wait, returns when every change made
// before the call is under committed tables on the disk (polls in 1 ms sleeps; asserts
// "AssertCanWait").
void        ArchiveCommit(CIoArchive* archive, u32 wait);

// ---- Directory ---------------------------------------------------------------------------------
u32  ArchiveFileExists(CIoArchive* archive, u32 fileId, u32 stream);  // 1 when the id and stream are stored
u32  ArchiveLinkId(CIoArchive* archive, u32 linkFileId, u32 existingFileId);  // asserts "linkFileId", "existingFileId"; 1 when existingFileId was found
u32  ArchiveDeleteId(CIoArchive* archive, u32 fileId);  // 1 when the id was removed
u32  ArchiveGetIdRange(CIoArchive* archive, u32 fileId, u32* lowest, u32* highest);  // 1 with the link group's ids, else 0 and both 0
void ArchiveListFiles(CIoArchive* archive, TArray<ArchiveFileRec>* files);  // one record per stored stream; asserts "files"

// ---- Streams by file id ------------------------------------------------------------------------
// Neither read nor write: 1 when the stream exists. Write only: 1 (nothing opened until a
// write). Read: 1 with *opened set when the stream exists (its read starts in the background,
// shared with every opener of the same stored file); a missing stream gives 0, or 1 without a
// cookie when FILE_OPEN_WRITE is given too. Asserts "opened" and "!*opened". Waits for the
// throttle.
constexpr u32 ARCHIVE_OPEN_STORED = 0x100;  // with FILE_OPEN_READ: the caller takes the stored bytes (ArchiveCookieLockRaw), so a read is not decoded ahead
u32   ArchiveStreamOpen(CIoArchive* archive, u32 fileId, u32 stream, u32 flags, CArchiveStream** opened);
// 1 unless the open stream's buffer is being read. A stream whose id was deleted while open logs
// "File 0x%x stream 0x%x deleted while open for reading" and asserts "file".
u32   ArchiveStreamReadable(CIoArchive* archive, u32 fileId, u32 stream);
// The open stream's contents (decompressed at the first lock), waiting for the read; 0 bytes for
// a corrupt stream, which also marks a writable archive for repair. Asserts "bytes", "file".
void* ArchiveStreamRead(CIoArchive* archive, u32 fileId, u32 stream, u32* bytes);
void  ArchiveDataRelease(const void* data);  // releases a lock of ArchiveStreamRead (FileMgrUnlock)
// Replaces the stream's contents with a copy of data, compressed unless flags bit 0
// (ARCHIVE_WRITE_RAW) is set, and writes it in the background; sets *opened when clear. Waits
// for the throttle. Returns 0. Asserts "ptr || !bytes" and "opened".
constexpr u32 ARCHIVE_WRITE_RAW = 1;
u32   ArchiveStreamWrite(CIoArchive* archive, u32 fileId, u32 stream, const void* data, u32 bytes, u32 flags,
                         CArchiveStream** opened);
// Drops the cookie's references and clears it; nothing when it is clear. Asserts "opened".
void  ArchiveStreamClose(CIoArchive* archive, u32 fileId, u32 stream, CArchiveStream** opened);

// ---- Streams by cookie (the file interface's path: no lookup, no stale-id hazard) --------------
u32   ArchiveCookieIsReady(CArchiveStream* file);             // 1 unless the buffer is being read; asserts "file"
void* ArchiveCookieLock(CArchiveStream* file, u32* bytes);    // as ArchiveStreamRead; asserts "file", "bytes"
// The stored bytes as they are (trailer included when the stream has not been decompressed
// yet), waiting for the read; *extraBytes is the trailer length. Null (nothing locked) when the
// stream failed its check. Release with FileMgrUnlock.
void* ArchiveCookieLockRaw(CArchiveStream* file, u32* bytes, u32* extraBytes);
// Stores bytes that are already in stored form (the last extraBytes a trailer) unchanged as the
// stream, as ArchiveStreamWrite does after compressing. Asserts "extraBytes <= bytes".
void  ArchiveStoreRaw(CIoArchive* archive, u32 fileId, u32 stream, const void* data, u32 bytes, u32 extraBytes,
                      CArchiveStream** opened);

// Under the lock, after directory changes: records whose stored stream was freed leave the table
// (their holders keep their data; new opens make fresh records). A stream still stored keeps its
// record whichever ids reach it, so that its opens share its buffer while it is being written.
void  ArchiveDropStaleRecords(CIoArchive* archive);

// ---- Copy --------------------------------------------------------------------------------------
constexpr u32 ARCHIVE_COPY_TEMP_BIT = 0x80000000;  // a copied file is written under its highest id with this bit, then swapped in

// Progress of a copy: bytes done and total; returning 0 cancels.
using ArchiveCopyProgressProc = u32 (*)(void* userValue, u64 done, u64 total);

// Marks the records of srcFiles that a copy into the archive listed by dstFiles must write
// (ARCHIVE_COPY_FLAG_COPY) and the last of each link group in offset order
// (ARCHIVE_COPY_FLAG_LAST_LINK), then sorts srcFiles by offset; dstFiles ends sorted by
// (lowest id, stream). A link group is copied whole when the destination lacks any of its
// streams and holds no newer version of the file (a higher highest id); otherwise not at all.
// Returns the bytes to copy. O(n log n).
u64  ArchiveCopyPlan(TArray<ArchiveFileRec>* srcFiles, TArray<ArchiveFileRec>* dstFiles);
// Copies the streams of srcFiles (a file list of src) that dst lacks, in offset order, stored
// bytes unchanged; each finished link group takes over its ids in dst. Automatic commit of dst
// is off and the throttle at FILEMGR_COPY_THROTTLE meanwhile; at the end dst commits. A 0 from
// progress sets *canceled and stops after the current stream (a link group left unfinished is
// removed again). Asserts "src", "dst", "progress", "canceled" and "srcFiles->Count()".
void ArchiveCopyFiles(CIoArchive* src, CIoArchive* dst, TArray<ArchiveFileRec>* srcFiles,
                      ArchiveCopyProgressProc progress, void* userValue, u32* canceled);
