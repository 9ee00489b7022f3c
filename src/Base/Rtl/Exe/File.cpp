// The file interface: HFile and HArchive handles over the file manager's disk files, archives
// and archive streams, the default archive and the search archives.
#include "Base/Rtl/Exe/File.h"

#include "Base/Os/Err.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/FileMgr.h"
#include "Base/Rtl/Exe/FileMgrArchive.h"
#include "Base/Rtl/Prop.h"

#include <atomic>

namespace {

// The object behind HFile and HArchive. Exactly one of m_archive and m_standalone is set.
class CFile : public CRefObject {
public:
    ~CFile() override;

    CIoArchive*      m_archive    = nullptr;  // an archive, or the archive of a stream (referenced)
    CDiskFile*       m_standalone = nullptr;  // a disk file (referenced)
    u32              m_fileId     = 0;        // 0 for an archive and a disk file
    u32              m_stream     = 0;
    // For an archive these are the flags it was opened with, and they bound the read and write
    // flags its streams may ask for.
    u32              m_flags      = 0;
    // Stays null after a read-write open of a stream that does not exist yet, so each use has to
    // allow for null.
    CArchiveStream*  m_cookie     = nullptr;  // the open stream record, once there is one
    // Locks taken through this handle and not yet released. It only feeds the assertions in
    // FileUnlock and the destructor; the count is atomic because several threads may lock one
    // handle.
    std::atomic<u32> m_lockCount{0};
};

// Changed only by threads of the default property context, before the event contexts start and
// after they end, so they need no lock. Neither holds a reference: a closing archive leaves them.
CFile*         s_defaultArchive = nullptr;
TArray<CFile*> s_searchArray(64);

void SetError(u32* error, u32 value) {
    if (error)
        *error = value;
}

void CheckFile(const CFile* file) {
    ASSERT_MSG(file, "filePtr");
    ASSERT_MSG((file->m_archive != nullptr) != (file->m_standalone != nullptr),
               "(m_archive != NULL) != (m_standalone != NULL)");
}

// HFile and HArchive share one access key, so an archive handle also gets through here. That is
// why the stream calls assert m_fileId for themselves.
CFile* GetFile(const void* handle) {
    CFile* file = HandleGetObjectAs<CFile>(handle, FILE_HANDLE_KEY);
    CheckFile(file);
    return file;
}

// The archive an archive argument names: the handle's, or the default for null.
CFile* SourceArchive(HArchive archive) {
    // The result is null when no default is set, so callers test it before use.
    return archive ? HandleGetObjectAs<CFile>(archive, FILE_HANDLE_KEY) : s_defaultArchive;
}

HFile MakeHandle(CFile* file, const char* typeName) {
    return (HFile)HandleCreate(file, typeName, FILE_HANDLE_KEY, nullptr, nullptr);
}

HFile OpenInArchive(CFile* source, u32 fileId, u32 stream, u32 flags) {
    // Keeps the read and write bits of the request that the archive lacks. With an archive opened
    // for read (1) and a request for read and write (3), 3 & 3 & ~1 leaves 2 and the assertion
    // fires. The resize and shared bits are not compared.
    ASSERT_MSG(!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE) & ~source->m_flags),
               "!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE) & ~source.m_flags)");
    CArchiveStream* cookie = nullptr;
    if (!ArchiveStreamOpen(source->m_archive, fileId, stream, flags, &cookie))
        return nullptr;
    CFile* file      = new CFile;
    file->m_archive  = source->m_archive;
    // Each stream holds its own reference, dropped in the destructor, so the archive object
    // outlives its HArchive handle while streams are still open.
    file->m_archive->AddRef();
    file->m_fileId   = fileId;
    file->m_stream   = stream;
    file->m_flags    = flags;
    file->m_cookie   = cookie;
    return MakeHandle(file, "HFile");
}

bool MakeFullPath(char16_t* full, const char16_t* path, u32* error) {
    if (PathFromString(full, path, MAX_PATH))
        return true;
    SetError(error, FILE_RESULT_BAD_PATH);
    return false;
}

// A lock of a stream that a read-write open found missing and nothing has written yet: empty
// contents, released like any other lock.
void* LockEmpty(u32* bytes) {
    CFileMgrLock lock;
    CFileBuffer* buffer = CFileBuffer::Create(0);
    // The lock has to come before the release: it is what keeps the buffer alive once the creating
    // reference is gone.
    buffer->Lock();
    buffer->Release();
    *bytes = 0;
    return buffer->GetData();
}

CFile::~CFile() {
    // Every FileLock must be matched by a FileUnlock before the last reference to the object goes.
    ASSERT(!m_lockCount);
    // The default property context is demanded only of objects that are the default or in the
    // search list, so ordinary files can be destroyed on any thread.
    if (s_defaultArchive == this) {
        ASSERT(PropIsDefault());
        s_defaultArchive = nullptr;
    }
    for (u32 i = 0; i < s_searchArray.Count(); ++i) {
        if (s_searchArray[i] == this) {
            ASSERT(PropIsDefault());
            // The order of the remaining entries must survive, since lookups take position in the
            // array as age.
            s_searchArray.DeleteOrdered(i);
            break;
        }
    }
    if (m_archive) {
        // An archive's own object has file id 0 and no stream to close. For a stream the close
        // comes first, because it still works on the archive whose reference is dropped next.
        if (m_fileId)
            ArchiveStreamClose(m_archive, m_fileId, m_stream, &m_cookie);
        FileMgrArchiveRelease(m_archive);
    } else {
        ASSERT(m_standalone);
        FileMgrDiskRelease(m_standalone);
    }
}

}  // namespace

// ---- Opening -------------------------------------------------------------------------------------
HFile FileOpen(const char16_t* path, u32 flags, u32* error) {
    ASSERT(path);
    u32 stream = 0;
    if (const u32 fileId = ExtractArchiveFileId(path, &stream))
        return FileOpenStream(nullptr, fileId, stream, flags, error);

    char16_t full[MAX_PATH];
    if (!MakeFullPath(full, path, error))
        return nullptr;
    u32        ioError = FILE_RESULT_OK;
    CDiskFile* disk    = FileMgrDiskOpen(full, flags, &ioError);
    if (!disk) {
        SetError(error, ioError);
        return nullptr;
    }
    SetError(error, FILE_RESULT_OK);
    // The object takes over the reference that came with the disk file, so there is no AddRef
    // here, unlike in OpenInArchive where the archive already belongs to another object.
    CFile* file        = new CFile;
    file->m_standalone = disk;
    file->m_flags      = flags;
    return MakeHandle(file, "HFile");
}

HFile FileOpenId(u32 fileId, u32 flags, u32* error) {
    return FileOpenStream(nullptr, fileId, 0, flags, error);
}

HFile FileOpenStream(HArchive archive, u32 fileId, u32 stream, u32 flags, u32* error) {
    CFile* source = SourceArchive(archive);
    if (!source || !fileId)
        SetError(error, FILE_RESULT_NO_ARCHIVE);
    ASSERT_MSG(source, "archivePtr");
    ASSERT(fileId);
    ASSERT(stream < 256);
    ASSERT_MSG(source->m_archive, "m_archive");
    SetError(error, FILE_RESULT_OK);

    if (HFile file = OpenInArchive(source, fileId, stream, flags))
        return file;
    // Only reads fall back: a write belongs to the archive the caller named.
    if (!archive && !(flags & FILE_OPEN_WRITE)) {
        // Counts down from the newest entry: with three archives i takes the values 2, 1, 0. With
        // an empty list the test sees 0 and the body is not entered.
        for (u32 i = s_searchArray.Count(); i--;) {
            CFile* search = s_searchArray[i];
            ASSERT_MSG(search->m_archive, "m_archive");
            // The flag assertion applies to each search archive too, so one that is to serve read
            // opens must itself have been opened with FILE_OPEN_READ.
            if (HFile file = OpenInArchive(search, fileId, stream, flags))
                return file;
        }
    }
    SetError(error, FILE_RESULT_NOT_FOUND);
    return nullptr;
}

// ---- Archives ------------------------------------------------------------------------------------
HArchive ArchiveOpen(const char16_t* path, u32 flags, u32* error, ArchiveOpenProgressProc progress) {
    ASSERT(path);
    // An archive is a file on disk; a file-id path would name something inside an archive.
    ASSERT(!ExtractArchiveFileId(path, nullptr));
    char16_t full[MAX_PATH];
    if (!MakeFullPath(full, path, error))
        return nullptr;
    u32         openError = FILE_RESULT_OK;
    CIoArchive* object    = FileMgrArchiveOpen(full, flags, &openError, progress);
    if (!object) {
        SetError(error, openError);
        return nullptr;
    }
    SetError(error, FILE_RESULT_OK);
    CFile* file     = new CFile;
    file->m_archive = object;
    file->m_flags   = flags;
    // An archive is the same kind of object as a file; m_archive set with file id 0 is what marks
    // it.
    return (HArchive)MakeHandle(file, "HArchive");
}

void ArchiveSetDefault(HArchive archive) {
    CFile* file = HandleGetObjectAs<CFile>(archive, FILE_HANDLE_KEY);
    ASSERT_MSG(file && file->m_archive, "m_archive");
    ASSERT(PropIsDefault());
    // No reference is taken, so the caller keeps the handle open for as long as the archive is to
    // be the default. Setting another one replaces the pointer and does not close the old archive.
    s_defaultArchive = file;
}

void ArchiveAddSearch(HArchive archive) {
    CFile* archivePtr = HandleGetObjectAs<CFile>(archive, FILE_HANDLE_KEY);
    ASSERT(archivePtr);
    ASSERT_MSG(archivePtr->m_archive, "m_archive");
    ASSERT(PropIsDefault());
    s_searchArray.Add(archivePtr);
}

void ArchiveSetAutoCommit(HArchive archive, u32 on) {
    CFile* archivePtr = SourceArchive(archive);
    ASSERT(archivePtr);
    ArchiveSuspendWrites(archivePtr->m_archive, on);
}

u32 FileArchiveFlush(HArchive archive, u32 wait) {
    CFile* source = SourceArchive(archive);
    // Having no archive is an ordinary result here, not an assertion, so a flush may be asked for
    // before a default has been set.
    if (!source || !source->m_archive)
        return 0;
    ArchiveCommit(source->m_archive, wait);
    return 1;
}

// ---- Queries and changes by file id --------------------------------------------------------------
u32 FileExists(HArchive archive, u32 fileId, u32 stream) {
    CFile* archivePtr = SourceArchive(archive);
    ASSERT(archivePtr);
    ASSERT(fileId);
    if (ArchiveFileExists(archivePtr->m_archive, fileId, stream))
        return 1;
    // Write access is not considered: an id found only in a search archive counts as existing, yet
    // FileOpenStream with FILE_OPEN_WRITE would not look there.
    if (!archive) {
        for (u32 i = s_searchArray.Count(); i--;) {
            if (ArchiveFileExists(s_searchArray[i]->m_archive, fileId, stream))
                return 1;
        }
    }
    return 0;
}

u32 FileExistsPath(HArchive archive, const char16_t* path) {
    u32       stream = 0;
    const u32 fileId = ExtractArchiveFileId(path, &stream);
    ASSERT(fileId);
    return FileExists(archive, fileId, stream);
}

u32 FileDelete(HArchive archive, u32 fileId) {
    CFile* archivePtr = SourceArchive(archive);
    ASSERT(archivePtr);
    ASSERT(fileId);
    // The search archives are not touched, so an id that FileExists reports from one of them can
    // still give 0 here.
    return ArchiveDeleteId(archivePtr->m_archive, fileId);
}

u32 FileDeletePath(const char16_t* path, u32* error) {
    ASSERT(path);
    SetError(error, FILE_RESULT_OK);
    // The stream number is dropped, so a path naming a single stream deletes the whole id.
    if (const u32 fileId = ExtractArchiveFileId(path, nullptr)) {
        if (FileDelete(nullptr, fileId))
            return 1;
        SetError(error, FILE_RESULT_NOT_FOUND);
        return 0;
    }
    char16_t full[MAX_PATH];
    if (!MakeFullPath(full, path, error))
        return 0;
    return FileMgrDiskDelete(full, error);
}

u32 FileGetIdRange(HArchive archive, u32 fileId, u32* lowestFileId, u32* highestFileId) {
    ASSERT(lowestFileId);
    ASSERT(highestFileId);
    *lowestFileId  = 0;
    *highestFileId = 0;
    CFile* archivePtr = SourceArchive(archive);
    ASSERT(archivePtr);
    ASSERT(fileId);
    if (ArchiveGetIdRange(archivePtr->m_archive, fileId, lowestFileId, highestFileId))
        return 1;
    if (!archive) {
        // Runs opposite to FileExists and FileOpenStream. If A was added before B and both hold
        // the id, the range comes from A while a fallback open reads from B.
        for (CFile* search : s_searchArray) {
            if (ArchiveGetIdRange(search->m_archive, fileId, lowestFileId, highestFileId))
                return 1;
        }
    }
    return 0;
}

// ---- Open files ----------------------------------------------------------------------------------
u32 FileIsReady(HFile handle) {
    CFile* file = GetFile(handle);
    ASSERT_MSG(file->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    if (file->m_archive) {
        ASSERT_MSG(file->m_fileId, "m_fileId");
        // Without a stream record FileLock hands out an empty buffer and has nothing to wait for,
        // hence 1.
        return file->m_cookie ? ArchiveCookieIsReady(file->m_cookie) : 1;
    }
    return FileMgrDiskIsReady(file->m_standalone);
}

void* FileLock(HFile handle, u32* bytes) {
    CFile* file = GetFile(handle);
    ASSERT(bytes);
    ASSERT_MSG(file->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    void* data;
    if (file->m_archive) {
        ASSERT_MSG(file->m_fileId, "m_fileId");
        data = file->m_cookie ? ArchiveCookieLock(file->m_cookie, bytes) : LockEmpty(bytes);
    } else {
        data = FileMgrDiskLock(file->m_standalone, bytes);
    }
    ++file->m_lockCount;
    return data;
}

const char16_t* FileLockText(HFile handle, u32* bytes) {
    ASSERT(bytes);
    u32   rawBytes = 0;
    void* data     = FileLock(handle, &rawBytes);
    // The text may lie in a different buffer from the raw contents, so the pointer returned here,
    // not the raw one, goes to FileUnlock. FileLock has already counted the lock.
    return FileMgrLockText(data, rawBytes, bytes);
}

void FileUnlock(HFile handle, const void* data) {
    CFile* file = GetFile(handle);
    ASSERT_MSG(file->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    // Catches an unlock without a lock, which would wrap the unsigned count from 0 to 0xFFFFFFFF.
    // The count belongs to the handle, so unlock through the one that took the lock.
    ASSERT(file->m_lockCount);
    --file->m_lockCount;
    FileMgrUnlock(data);
}

u32 FileReadFailed(HFile handle) {
    CFile* file = GetFile(handle);
    ASSERT_MSG(file->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    // The buffer pointer and its corrupt mark belong to the file manager and are read together
    // under its lock.
    CFileMgrLock lock;
    const CFileBuffer* buffer = file->m_archive ? (file->m_cookie ? file->m_cookie->m_buffer : nullptr)
                                                : file->m_standalone->m_buffer;
    // No buffer counts as no failure, which covers a stream that has not been written yet.
    return buffer && buffer->m_corrupt ? 1 : 0;
}

void FileWrite(HFile handle, const void* buffer, u32 bytes) {
    CFile* file = GetFile(handle);
    ASSERT(buffer);
    ASSERT_MSG(file->m_flags & FILE_OPEN_WRITE, "m_flags & FILE_OPEN_WRITE");
    if (file->m_archive) {
        ASSERT_MSG(file->m_fileId, "m_fileId");
        // The cookie goes by address so that the first write to a missing stream can fill it in;
        // later locks then use the record instead of LockEmpty.
        ArchiveStreamWrite(file->m_archive, file->m_fileId, file->m_stream, buffer, bytes, 0, &file->m_cookie);
    } else {
        FileMgrDiskWrite(file->m_standalone, buffer, bytes, file->m_flags & FILE_OPEN_RESIZE);
    }
}

u64 FileGetTime(HFile handle) {
    CFile* file = GetFile(handle);
    if (file->m_archive) {
        CFileMgrLock lock;
        // All streams of an archive report this one time, so it cannot tell which of them changed.
        return file->m_archive->m_lastWrite;
    }
    return FileMgrDiskGetTime(file->m_standalone);
}

CIoFile* FileGetManagerObject(HFile handle) {
    CFile* archivePtr = HandleGetObjectAs<CFile>(handle, FILE_HANDLE_KEY);
    ASSERT(archivePtr);
    // No reference is added for the caller, so the pointer is good only while the handle or
    // another reference keeps the object alive.
    if (archivePtr->m_archive)
        return archivePtr->m_archive;
    return archivePtr->m_standalone;
}

CIoArchive* FileGetManagerObject(HArchive archive) {
    CFile* archivePtr = HandleGetObjectAs<CFile>(archive, FILE_HANDLE_KEY);
    ASSERT(archivePtr);
    ASSERT_MSG(archivePtr->m_archive, "m_archive");
    return archivePtr->m_archive;
}
