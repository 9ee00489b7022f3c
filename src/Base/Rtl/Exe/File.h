// Files: the one file interface of the program. A file is either a stream inside a data archive,
// addressed by a 32-bit file id and an 8-bit stream number, or a file on disk, addressed by path.
// Either way the caller holds an HFile and works on the whole contents in memory: lock, read,
// unlock, and replace everything with one write. An opened data archive is an HArchive.
//
//   Handles        HFile, HArchive (closed with HandleClose), FILE_HANDLE_KEY
//   Flags          FILE_OPEN_READ, FILE_OPEN_WRITE, FILE_OPEN_RESIZE, FILE_OPEN_READ_SHARED
//   Results        FILE_RESULT_* (0 success .. 6 archive failed), written to optional u32* error
//   File-id paths  MakeArchiveFilePath, MakeArchiveStreamPath, ExtractArchiveFileId, CFileLabel
//   Opening        FileOpen, FileOpenId, FileOpenStream
//   Archives       ArchiveOpen, ArchiveSetDefault, ArchiveAddSearch, ArchiveSetAutoCommit,
//                  FileArchiveFlush
//   By file id     FileExists, FileExistsPath, FileDelete, FileDeletePath, FileGetIdRange
//   Open files     FileIsReady, FileLock, FileLockText, FileUnlock, FileReadFailed, FileWrite,
//                  FileGetTime
//   File manager   FileGetManagerObject
//
// One archive is the default archive, used whenever a caller passes no archive; read-only opens
// that miss in it fall back to the search archives, newest first. A file id can be written as a
// two- or three-character wide "path" whose characters are all 256 or above (no disk path has
// such characters), so interfaces that take a file name reach archive files as well.
//
// Every function may be called from any thread; the file manager serialises the work. The default
// archive and the search list change only on threads of the default property context.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"

HANDLE_DECLARE(HFile);
HANDLE_DECLARE(HArchive);

class CIoFile;     // the file manager's object of a disk file or archive
class CIoArchive;  // the file manager's object of an archive

constexpr u32 FILE_HANDLE_KEY = 0x66696C65;  // access key 'file' of HFile and HArchive handles

// ---- Open flags --------------------------------------------------------------------------------
constexpr u32 FILE_OPEN_READ        = 1;  // the contents are read into memory at open
constexpr u32 FILE_OPEN_WRITE       = 2;  // may be written; a disk file is opened read-write, created when missing, unshared
constexpr u32 FILE_OPEN_RESIZE      = 4;  // disk file opened for writing: FileWrite grows or cuts the file safely
constexpr u32 FILE_OPEN_READ_SHARED = 8;  // disk file: read-only and shared with other readers from the start
// Without FILE_OPEN_WRITE and FILE_OPEN_READ_SHARED a disk file is opened read-write when the
// system allows it and read-only shared otherwise; an object opened the second way cannot be
// written later.

// ---- Results (written to the optional u32* error of the calls below) ---------------------------
constexpr u32 FILE_RESULT_OK         = 0;
constexpr u32 FILE_RESULT_NO_ARCHIVE = 1;  // no archive, null path or file id 0
constexpr u32 FILE_RESULT_NOT_FOUND  = 2;  // not found, or not a disk file
constexpr u32 FILE_RESULT_BAD_PATH   = 3;  // not a full path of at most MAX_PATH characters, or refused by the system
constexpr u32 FILE_RESULT_ACCESS     = 4;  // access denied or already exists
constexpr u32 FILE_RESULT_SHARING    = 5;  // held by another program, or open in the file manager in another way
constexpr u32 FILE_RESULT_ARCHIVE    = 6;  // the archive failed to open, to be repaired or to be made

// ---- File-id paths -----------------------------------------------------------------------------
// Character 0 = ((id - 1) mod 65280) + 256, character 1 = ((id - 1) / 65280) + 256, then an
// optional stream character (stream + 256, streams 1-255) and the terminator.
constexpr u32 FILE_ID_PATH_CHARS   = 3;           // MakeArchiveFilePath: two characters and the terminator
constexpr u32 FILE_ID_MAX_PATH     = 4;           // MakeArchiveStreamPath: with the stream character
constexpr u32 FILE_ID_PATH_BASE    = 65280;       // ids per path character
constexpr u32 FILE_ID_MAX          = 65280u * 65280u;  // highest id a path can hold
constexpr u32 FILE_ID_RESERVED_BIT = 0x80000000;  // ids with this bit are the file manager's temporary ids

void MakeArchiveFilePath(u32 fileId, char16_t* path);                  // path holds FILE_ID_PATH_CHARS; asserts "fileId" and fileId <= FILE_ID_MAX
void MakeArchiveStreamPath(u32 fileId, u32 stream, char16_t* path);    // path holds FILE_ID_MAX_PATH; stream 0 writes no stream character; stream < 256
// The file id a path stands for, or 0 when it is no file-id path; *stream (optional) gets the
// stream number (0 without a stream character). Asserts "data" for a null path. Reads at most
// four characters, stopping at the terminator.
u32  ExtractArchiveFileId(const char16_t* path, u32* stream);

// Printable label of a path for messages: a file-id path prints as "%#08x" of the id (with
// ":%u" of a stream other than 0), any other path as itself.
class CFileLabel {
public:
    explicit CFileLabel(const char16_t* path);  // a null path prints "(null)"
    ~CFileLabel();
    CFileLabel(const CFileLabel&) = delete;
    CFileLabel& operator=(const CFileLabel&) = delete;
    const char16_t* Str() const { return m_text; }
    operator const char16_t*() const { return m_text; }

private:
    char16_t* m_text;
};

// ---- Opening -----------------------------------------------------------------------------------
// A file-id path with a non-zero id opens that file and stream in the default archive
// (FileOpenStream with no archive); any other path is made a full path (FILE_RESULT_BAD_PATH when
// it cannot be) and opened on disk. Asserts "path". Null on failure with *error set.
HFile FileOpen(const char16_t* path, u32 flags, u32* error);
HFile FileOpenId(u32 fileId, u32 flags, u32* error);  // FileOpenStream(nullptr, fileId, 0, flags, error)
// Opens a stream of an archive file; archive null means the default archive, and then a read-only
// open (no FILE_OPEN_WRITE) that misses falls back to the search archives, newest first. Flags
// without read or write only test that the stream exists; a write-only open always succeeds; a
// read open of a missing stream fails unless FILE_OPEN_WRITE is given as well. Asserts
// "archivePtr" and "fileId" (FILE_RESULT_NO_ARCHIVE when assertions are off); a miss gives
// FILE_RESULT_NOT_FOUND. The read and write flags must be among the archive's own.
HFile FileOpenStream(HArchive archive, u32 fileId, u32 stream, u32 flags, u32* error);

// ---- Archives ----------------------------------------------------------------------------------
// Progress of a repair at open: units done and units total; the last call has done == total.
using ArchiveOpenProgressProc = void (*)(u32 done, u32 total);

// Opens or creates the data archive at path (FILE_OPEN_READ, FILE_OPEN_WRITE,
// FILE_OPEN_READ_SHARED). A damaged archive is repaired; one that cannot be salvaged is made anew
// when writable and fails with FILE_RESULT_ARCHIVE otherwise. Asserts "path" and
// "!ExtractArchiveFileId(path, nullptr)". Cost: reads the tables; a repair reads the whole file.
HArchive ArchiveOpen(const char16_t* path, u32 flags, u32* error, ArchiveOpenProgressProc progress);
void     ArchiveSetDefault(HArchive archive);  // asserts "m_archive" and "PropIsDefault()"; the archive serves null archive arguments
void     ArchiveAddSearch(HArchive archive);   // asserts "archivePtr", "m_archive", "PropIsDefault()"; appended, consulted newest first
// Switches the archive's automatic commit (archive null: the default archive, asserting
// "archivePtr" when there is none); either value commits pending changes at once when no
// commit is running.
void     ArchiveSetAutoCommit(HArchive archive, u32 on);
// Commits pending changes of the archive (null: the default) at once when no commit runs; with
// wait, returns only when every change made before the call is on the disk under committed
// tables. Returns 1, or 0 when there is no archive. Asserts "AssertCanWait" when waiting.
u32      FileArchiveFlush(HArchive archive, u32 wait);

// ---- Queries and changes by file id ------------------------------------------------------------
// 1 when the archive holds the id and stream. Archive null: the default archive, then the search
// archives newest first. Asserts "archivePtr" (no archive at all) and "fileId".
u32  FileExists(HArchive archive, u32 fileId, u32 stream);
u32  FileExistsPath(HArchive archive, const char16_t* path);  // FileExists of a file-id path; asserts "fileId" for any other path
// Removes the id (all its streams) from the archive (null: the default); the stored data goes
// when no other id links to it. 1 when the id was there. Asserts "archivePtr" and "fileId".
u32  FileDelete(HArchive archive, u32 fileId);
// A file-id path deletes that id from the default archive (FILE_RESULT_NOT_FOUND when absent);
// any other path is deleted on disk (FILE_RESULT_SHARING while the file manager holds it open,
// FILE_RESULT_ACCESS when the system refuses). 1 on success.
u32  FileDeletePath(const char16_t* path, u32* error);
// The lowest and highest ids linked to the same stored file as fileId; 1 when found, else 0 with
// both 0. Archive null: the default archive, then the search archives oldest first. Asserts
// "lowestFileId", "highestFileId", "archivePtr" and "fileId".
u32  FileGetIdRange(HArchive archive, u32 fileId, u32* lowestFileId, u32* highestFileId);

// ---- Open files (each asserts "filePtr" for a handle without object) ---------------------------
u32         FileIsReady(HFile file);  // 1 when FileLock would not wait; asserts "m_flags & FILE_OPEN_READ"
// The whole contents, followed by a 16-bit zero; waits for the read. An archive stream comes
// decompressed; a stream found corrupt gives 0 bytes. Every lock is released with FileUnlock.
// Asserts "bytes" and "m_flags & FILE_OPEN_READ". Cost: a compressed stream is decompressed
// once for every opener, by the I/O worker that read it or else by the first lock.
void*       FileLock(HFile file, u32* bytes);
// The contents as UTF-16 text beginning with the mark 0xFEFF: text with the mark as it is, text
// with 0xFFFE byte-swapped, anything else taken as narrow (UTF-8) text and converted behind an
// added mark, which replaces UTF-8's signature when the text begins with one. *bytes is the size
// of the returned buffer. Released with FileUnlock.
const char16_t* FileLockText(HFile file, u32* bytes);
void        FileUnlock(HFile file, const void* data);  // releases a lock of FileLock or FileLockText; asserts "m_flags & FILE_OPEN_READ"
// After a lock: 1 when the contents could not be had (the disk read failed, or the stream failed
// its check or its decompression), which FileLock gives as 0 bytes like an empty file; 0 for
// contents read whole, empty ones included. A caller that writes back what it read tells the two
// apart with it, so as not to put nothing over data it never saw. Asserts "m_flags & FILE_OPEN_READ".
u32         FileReadFailed(HFile file);
// Replaces the whole contents; returns at once (the data is copied, the write completes in the
// background). Archive streams are stored compressed. Asserts "filePtr", "buffer" and
// "m_flags & FILE_OPEN_WRITE".
void        FileWrite(HFile file, const void* buffer, u32 bytes);
u64         FileGetTime(HFile file);  // last-write time of the disk file (the archive for streams) read at open

// The file manager's object behind a handle, for callers that use the file manager directly:
// the archive object for an archive and a stream in it, the disk-file object for a disk file.
// Asserts "archivePtr" when the handle yields nothing.
CIoFile*    FileGetManagerObject(HFile file);
CIoArchive* FileGetManagerObject(HArchive archive);
