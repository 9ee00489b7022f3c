// File manager: the layer between the file interface (File.h) and the asynchronous files
// (Base/Os/IoFile.h). One object per open disk file or archive, shared by every opener of the
// same full path; whole files read into reference-counted buffers in the background and
// written back in the background, ordered so that a file that grows or shrinks is never left
// inconsistent. The archive half (CIoArchive, streams) builds on what is declared here.
//
//   Lock          FileMgrEnter, FileMgrLeave, CFileMgrLock, FileMgrLockDepth
//   Throttle      FileMgrThrottleWait, FileMgrThrottleSet, FileMgrThrottleClear,
//                 FileMgrGetBytesInFlight, FILEMGR_COPY_THROTTLE
//   Notifications FileMgrNotify (the IoFileNotifyProc of every file the manager opens),
//                 FileMgrReadDone (the IoFileReadDoneProc of archives),
//                 FILEMGR_IO_OPEN_FLAGS
//   Buffers       CFileBuffer (Create, FromData, Read, Write, Lock, Unlock, WaitForRead,
//                 SetSize, SetCorrupt), FileMgrUnlock, FileMgrLockText
//   Objects       CIoFile (base of disk files and archives: Notify, IoCountAdd, IoCountRelease)
//   Object table  FileMgrTableFind, FileMgrTableAdd, FileMgrTableRemove
//   Disk files    CDiskFile, FileMgrDiskOpen, FileMgrDiskRelease, FileMgrDiskIsReady,
//                 FileMgrDiskLock, FileMgrDiskWrite, FileMgrDiskGetTime, FileMgrDiskIsIdle,
//                 FileMgrDiskDelete, FileMgrGetIoError
//
// Locking: one process-wide lock guards every object, buffer and table of the manager; every
// entry point takes it, and the completions (FileMgrNotify on I/O workers) take it too. It is
// left only while a caller waits for a read (CFileBuffer::WaitForRead) or for the throttle, so
// those two must be called with the lock held exactly once. References of objects and buffers
// are dropped under the lock, since the last one runs a destructor that changes the tables.
//
// Open-object table: keyed by full path, compared with StrCmpI (ASCII letters folded), so two
// opens of one path that differ only in letter case share one object; on a case-sensitive file
// system two such paths name the same object here even when they are different files.
//
// Errors: files are opened with IO_FILE_OPEN_REPORT_ERRORS, so a failed disk transfer (a full
// disk) does not end the process: a failed read leaves the buffer empty and corrupt (locks give 0
// bytes), a failed write is logged and kept as the object's error (FileMgrGetIoError).
#pragma once

#include "Base/Os/CritSect.h"
#include "Base/Os/IoFile.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"

class CIoFile;
class CDiskFile;

// ---- Lock --------------------------------------------------------------------------------------
void FileMgrEnter();       // takes the file manager lock; re-entrant
void FileMgrLeave();       // leaves it once
u32  FileMgrLockDepth();   // how often the calling thread holds the lock (0: not held)

class CFileMgrLock {
public:
    CFileMgrLock() { FileMgrEnter(); }
    ~CFileMgrLock() { FileMgrLeave(); }
    CFileMgrLock(const CFileMgrLock&) = delete;
    CFileMgrLock& operator=(const CFileMgrLock&) = delete;
};

// ---- Throttle ----------------------------------------------------------------------------------
constexpr u32 FILEMGR_COPY_THROTTLE = 0x4000000;  // 64 MiB: the bytes in flight an archive copy allows

// While a throttle is set, waits until the bytes in flight fall below it, sleeping outside the
// lock (0 ms the first time, 1 ms after). Under the lock, held once; returns at once without a
// throttle. Asserts "AssertCanWait" when it has to sleep.
void FileMgrThrottleWait();
void FileMgrThrottleSet(u32 bytes);   // under the lock or not
void FileMgrThrottleClear();          // FileMgrThrottleSet(0)
u32  FileMgrGetBytesInFlight();       // bytes of buffer reads and writes issued and not yet completed

// ---- Notifications -----------------------------------------------------------------------------
// Flags the manager adds to every IoFileOpen of its own (archives included).
constexpr u32 FILEMGR_IO_OPEN_FLAGS = IO_FILE_OPEN_REPORT_ERRORS;

// The notification procedure to give IoFileOpen for every file the manager opens. Under the
// lock: when the operation's user value is a CIoFile, its Notify(code, result) runs; then, for
// NOTIFY_FILE_READ and NOTIFY_FILE_WRITE, the completion of the buffer that holds the record's
// data address.
void FileMgrNotify(NtFile* file, u32 code, const void* record, u32 fileValue);
// The IoFileReadDoneProc of archives: decodes a finished read of a stored stream whose buffer
// asks for it (m_decodeAhead) into the buffer's m_decoded, on the worker and without the lock;
// a buffer with a CRC to check is checked first and decoded only when it passes.
void FileMgrReadDone(NtFile* file, const IoFileRwRecord* record);

// ---- Buffers -----------------------------------------------------------------------------------
// A reference-counted header and the data in one allocation; the data is followed by a 16-bit
// zero so that text is always terminated, and starts 16-byte aligned.
class CFileBuffer : public CRefObject {
public:
    static constexpr u32 OP_READY   = 0;
    static constexpr u32 OP_READING = 1;
    static constexpr u32 OP_WRITING = 2;

    // A ready buffer of bytes data bytes (not cleared; the terminator is written) whose last
    // extraBytes are a trailer. Holds one reference for the caller. Asserts "extraBytes <= bytes"
    // and that the size fits (Fits).
    static CFileBuffer* Create(u32 bytes, u32 extraBytes = 0);
    static bool         Fits(u64 bytes);                // whether a buffer of that many bytes can be made
    static CFileBuffer* FromData(const void* data);      // the buffer whose GetData() is data
    u8*                 GetData() { return reinterpret_cast<u8*>(this) + HEADER_BYTES; }

    // Starts reading bytes (== m_totalBytes) at offset of file into the data, notified; the
    // completion checks m_crc when it is not 0 (set it before the read starts). Keeps a
    // reference on itself and on owner until it completes. Asserts "m_op == OP_READY",
    // "m_totalBytes == bytes" and "m_ioId".
    void Read(CRefObject* owner, NtFile* file, u64 offset, u32 bytes);
    // Starts writing the first bytes of the data at offset, notified; notifyObject (or null)
    // receives Notify(NOTIFY_FILE_WRITE, result) before the buffer completes. Asserts
    // "m_op == OP_READY", "bytes <= m_totalBytes" and "!m_crc".
    void Write(CRefObject* owner, NtFile* file, u64 offset, u32 bytes, CIoFile* notifyObject);

    void Lock();     // m_lockCount + 1; the first lock adds a reference
    void Unlock();   // asserts "m_lockCount"; the last unlock drops the lock's reference (may free the buffer)
    bool IsReading() const { return m_op == OP_READING; }
    // Waits until the read in progress has completed. Precondition: the lock is held exactly
    // once and the buffer is locked or referenced by the caller; the lock is left while waiting.
    // Asserts "id" (a read in progress has an operation id) and "AssertCanWait".
    void WaitForRead();

    // Shrinks the contents: asserts "totalBytes <= m_totalBytes" and "extraBytes <= totalBytes";
    // moves the terminator.
    void SetSize(u32 totalBytes, u32 extraBytes);
    void SetCorrupt();  // empty and corrupt: extra bytes 0, m_totalBytes 0, corrupt flag 1

    // The stored form of an archive stream (data ending in a trailer of m_extraBytes) decoded
    // into a new buffer (one reference for the caller), or null when the trailer, the size or
    // the payload is damaged. Reads only the data and the sizes: safe outside the lock while no
    // one changes the contents (a finished read that nobody has locked yet).
    CFileBuffer* Decode();

    // Completion of this buffer's read or write (from FileMgrNotify); a read that fails its
    // checks drops m_decoded.
    void Complete(u32 code, const IoFileRwRecord* record);

    u32          m_corrupt    = 0;  // the data failed its check; cleared when a read starts
    u32          m_crc        = 0;  // CRC-32 the data must have once read; 0 = no check; 0 when a write starts
    u32          m_extraBytes = 0;  // trailer bytes at the end of the data (archive streams)
    NtFile*      m_file       = nullptr;  // the file of the operation in progress
    u32          m_ioId       = 0;        // its operation id
    u32          m_lockCount  = 0;
    CRefObject*  m_owner      = nullptr;  // kept alive while an operation runs
    u32          m_totalBytes = 0;        // the data size
    u32          m_op         = OP_READY;
    u32          m_ioBytes    = 0;        // bytes of the operation in progress, counted in flight
    // Set before a read starts: FileMgrReadDone decodes the stored stream on the I/O worker,
    // outside the lock, so that the first lock finds the contents ready in m_decoded.
    u32          m_decodeAhead = 0;
    CFileBuffer* m_decoded     = nullptr;  // the decoded contents made ahead (one reference), or null

    static constexpr u32 HEADER_BYTES = 128;  // data offset from the object's start

private:
    CFileBuffer() = default;
    ~CFileBuffer() override;
};

// Releases a lock taken on a buffer's data (FileMgrDiskLock, a stream lock, FileMgrLockText).
// Asserts "ptr". Takes the lock.
void FileMgrUnlock(const void* data);
// Turns locked contents into UTF-16 text that begins with 0xFEFF: contents with the mark are
// returned as they are (copied without their last byte when that is half a unit); with 0xFFFE
// every whole unit is byte-swapped into a new buffer; anything else
// is taken as narrow text (UTF-8) and converted behind an added mark into a new buffer. A new
// buffer is returned locked and the lock on data is released. *textBytes is the returned size
// (terminator not counted). Release the result with FileMgrUnlock. Asserts "data" and
// "textBytes". Takes the lock.
char16_t* FileMgrLockText(void* data, u32 bytes, u32* textBytes);

// ---- Objects -----------------------------------------------------------------------------------
// Base of disk files and archives; lives in the open-object table from its making until its
// destructor. Made with no reference: the maker adds the first.
class CIoFile : public CRefObject, public CHashKeyStr {
public:
    CIoFile(const char16_t* fullPath, bool isArchive);  // copies the path
    ~CIoFile() override;                                 // leaves the table; asserts "!m_ioCount"

    // Completion of this object's own flush, mark or write (code NOTIFY_FILE_*; result 0 or the
    // system error), under the lock. Each implementation ends with IoCountRelease for the
    // notified operation; the base only does that.
    virtual void Notify(u32 code, u32 result);

    void IoCountAdd();      // counts a notified operation; the first adds a reference
    void IoCountRelease();  // asserts "m_ioCount"; the last drops the reference (may destroy the object)

    const char16_t* GetName() const { return m_name; }
    bool            IsArchive() const { return m_isArchive != 0; }

    char16_t*          m_name;             // the full path
    NtFile*            m_conn = nullptr;   // the asynchronous file
    u32                m_openError = 0;    // error of a read-write open that fell back to read-only; such an object cannot be written
    u32                m_ioCount = 0;      // notified operations outstanding
    u32                m_isArchive;
    u32                m_ioError = 0;      // first failed transfer (system error), 0 when none
    u64                m_lastWrite = 0;    // last-write time read at open (100-ns units since 1601)
    THashLink<CIoFile> m_tableLink;        // in the open-object table
};

// ---- Object table (under the lock) -------------------------------------------------------------
CIoFile* FileMgrTableFind(const char16_t* fullPath);  // the object of that path (ASCII case folded), no reference added; null when none
void     FileMgrTableAdd(CIoFile* object);             // asserts "!object->m_tableLink.IsLinked()"
void     FileMgrTableRemove(CIoFile* object);          // when linked; the destructor calls it

// ---- Disk files --------------------------------------------------------------------------------
// Pending disk operation: a write of a buffer, or (buffer null) a new end of file at offset.
struct DiskPendingOp {
    TLink<DiskPendingOp> link;
    u64                  offset;
    u32                  bytes;
    u32                  flushBeforeIssue;  // flush everything written before, then issue
    CFileBuffer*         buffer;            // referenced; null: set the end of file at offset
};

class CDiskFile : public CIoFile {
public:
    explicit CDiskFile(const char16_t* fullPath);
    ~CDiskFile() override;  // closes the file, cut to the size when the physical end lies beyond it or a flush failed
    void Notify(u32 code, u32 result) override;

    // Writes bytes of buffer at offset (buffer null: end of file at offset), now or behind what
    // is outstanding. Asserts "!truncate || (!bytes && !flushBeforeIssue)".
    void Issue(CFileBuffer* buffer, u32 flushBeforeIssue, u64 offset, u32 bytes);
    // A flush or a write is outstanding or operations wait: a new one joins the pending list.
    bool IsBusy() const { return m_flushCount || m_writeCount || m_pending.Head(); }

    CFileBuffer*        m_buffer = nullptr;  // the contents
    u32                 m_flushCount = 0;    // flushes outstanding
    u32                 m_writeCount = 0;    // writes outstanding (at most one)
    TList<DiskPendingOp> m_pending;          // in issue order
    u64                 m_physicalEnd = 0;   // largest end written, or the last end of file set
    u64                 m_size = 0;          // contents size as last written
    u32                 m_resize = 0;        // the resize flag of the last write asked for
    u32                 m_readShared = 0;    // opened read-only and shared from the start (FILE_OPEN_READ_SHARED)
    u32                 m_flushFailed = 0;   // a flush failed: a cut it carried may not have run

    // Issues the writes that replace contents of m_size bytes with the buffer's, in the order
    // resize asks for, and makes the buffer's size m_size.
    void Plan(CFileBuffer* buffer, u32 resize);
    void IssueFlush(u64 truncateSize);  // notified; truncateSize IO_FILE_DONT_TRUNCATE or the new end

private:
    void IssueNow(CFileBuffer* buffer, u64 offset, u32 bytes);
};

// Opens or shares the disk file at fullPath (FILE_OPEN_READ, FILE_OPEN_WRITE, FILE_OPEN_RESIZE
// is the caller's, FILE_OPEN_READ_SHARED). Returns the object with one reference for the
// caller, or null with *error (2, 3, 4, 5; 5 also when the path is open as an archive or was
// opened FILE_OPEN_READ_SHARED and is asked for writing; the first open's error when an object
// that fell back to read-only is asked for writing). With FILE_OPEN_READ
// the contents are read in the background unless the object has them already. Waits for the
// throttle. Asserts "error".
CDiskFile* FileMgrDiskOpen(const char16_t* fullPath, u32 flags, u32* error);
void       FileMgrDiskRelease(CDiskFile* file);       // drops the caller's reference; asserts "file"
u32        FileMgrDiskIsReady(CDiskFile* file);        // 1 unless the contents are being read; asserts "m_buffer"
// The contents and their size, waiting for the read (the lock is left meanwhile: call without
// holding it). Asserts "file", "bytes" and "m_buffer". Release with FileMgrUnlock.
void*      FileMgrDiskLock(CDiskFile* file, u32* bytes);
// Replaces the contents with a copy of data and writes it in the background. resize
// (FILE_OPEN_RESIZE): a file that grows gets its new tail first and its head after a flush (when
// the tail or the flush fails, the file is cut back to its old size instead: the old contents
// stay whole on disk, the error is the file's error, and the last contents asked for since are
// written again from that size); one that shrinks is cut right after the write. Without resize a
// shrunk file keeps its old tail until its object closes. Asserts "file" and "ptr || !bytes".
void       FileMgrDiskWrite(CDiskFile* file, const void* data, u32 bytes, u32 resize);
u64        FileMgrDiskGetTime(CDiskFile* file);        // last-write time read at open
u32        FileMgrDiskIsIdle(CDiskFile* file);         // 1 when no write, flush or pending operation is outstanding
// Deletes a disk file: 1 on success; 0 with *error 5 when the manager holds the path open, 4
// when the system refuses. Asserts "path" and "*path". error may be null.
u32        FileMgrDiskDelete(const char16_t* fullPath, u32* error);
u32        FileMgrGetIoError(CIoFile* object);         // the object's first failed transfer (system error), 0 when none
