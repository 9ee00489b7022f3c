// Open streams of an archive: one record per stored stream shared by every opener, read in the
// background, decompressed at the first lock, written compressed with a size trailer.
#include "Base/Rtl/Exe/FileMgrArchive.h"

#include "Base/Compress/Compress.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/StreamTrailer.h"
#include "Base/Rtl/Log.h"

#include <cstring>

namespace {

CArchiveStream* FindRecord(CIoArchive* archive, u32 fileId, u32 stream) {
    const u32 uniqueStreamId = archive->m_archiveMgr->FindStream(fileId, (u8)stream);
    return uniqueStreamId ? archive->m_hashTable.Find(uniqueStreamId) : nullptr;
}

// Puts buffer (the caller's reference) in place of the record's buffer, keeping it locked, and
// drops the caller's lock and the record's reference on the old one.
void ReplaceBuffer(CArchiveStream* file, CFileBuffer* locked, CFileBuffer* buffer) {
    buffer->Lock();
    CFileBuffer* old = file->m_buffer;
    file->m_buffer   = buffer;
    locked->Unlock();
    old->Release();
}

// A stream that fails its check reads as empty; a writable archive remembers it so that its next
// open checks every stream and drops the damaged files.
void* LockCorrupt(CArchiveStream* file, CFileBuffer* locked, u32* bytes) {
    LogMsg(LOG_ERROR, "File 0x%x stream 0x%x is corrupt", file->m_fileId, file->m_stream);
    CIoArchive* archive = file->m_archive;
    if (archive->m_writable)
        archive->m_archiveMgr->MarkCorrupt();
    *bytes = 0;
    if (locked->m_op == CFileBuffer::OP_READY) {
        locked->SetCorrupt();
        return locked->GetData();
    }
    CFileBuffer* empty = CFileBuffer::Create(0);
    empty->SetCorrupt();
    ReplaceBuffer(file, locked, empty);
    return empty->GetData();
}

// Locks the record's current buffer once its read has finished. Under the lock, held once.
CFileBuffer* LockReadBuffer(CArchiveStream* file) {
    for (;;) {
        CFileBuffer* buffer = file->m_buffer;
        ASSERT_MSG(buffer, "file->buffer");
        buffer->Lock();
        if (buffer->IsReading())
            buffer->WaitForRead();
        // Another thread may have decompressed the stream into a new buffer meanwhile.
        if (file->m_buffer == buffer) {
            ASSERT(buffer->RefCount());
            return buffer;
        }
        buffer->Unlock();
    }
}

void* LockRecord(CArchiveStream* file, u32* bytes) {
    CFileBuffer* buffer = LockReadBuffer(file);
    if (buffer->m_corrupt)
        return LockCorrupt(file, buffer, bytes);
    if (!buffer->m_extraBytes) {
        *bytes = buffer->m_totalBytes;
        return buffer->GetData();
    }

    // The stored buffer may still be on its way to the disk, so it is never cut in place. Its
    // read's completion has usually decoded it already.
    CFileBuffer* data = buffer->m_decoded;
    buffer->m_decoded = nullptr;
    if (!data)
        data = buffer->Decode();
    if (!data)
        return LockCorrupt(file, buffer, bytes);
    ReplaceBuffer(file, buffer, data);
    *bytes = data->m_totalBytes;
    return data->GetData();
}

// The buffer holds the stored form of the stream (the caller's reference passes to the record).
void StoreStream(CIoArchive* archive, u32 fileId, u32 stream, CFileBuffer* buffer, CArchiveStream** opened) {
    archive->m_modified = 1;
    CArchiveStream* file  = FindRecord(archive, fileId, stream);
    const bool      fresh = !file;
    if (fresh)
        file = new CArchiveStream(archive, fileId, stream);
    if (*opened != file) {
        // A cookie left on a record that lost its id (deleted or relinked) moves to this one.
        file->AddRef();
        if (*opened)
            (*opened)->Release();
        *opened = file;
    }
    if (file->m_buffer)
        file->m_buffer->Release();
    file->m_buffer = buffer;

    ASSERT(!archive->m_activeFile);
    archive->m_activeFile = file;
    const u32 uniqueStreamId =
        archive->m_archiveMgr->WriteStream(fileId, (u8)stream, buffer->GetData(), buffer->m_totalBytes, buffer->m_extraBytes);
    archive->m_activeFile = nullptr;

    if (fresh) {
        if (CArchiveStream* stale = archive->m_hashTable.Find(uniqueStreamId))
            archive->m_hashTable.Unlink(stale);
        file->SetKey(uniqueStreamId);
        file->m_set = 1;
        archive->m_hashTable.Add(file, file->GetHash());
    } else {
        ASSERT(file->m_set);
        ASSERT_MSG(file->GetUniqueStreamId() == uniqueStreamId, "file->GetUniqueStreamId() == uniqueStreamId");
    }
}

// The stored form of data: compressed with a size trailer when that saves at least the
// trailer's 8 bytes, else the data itself. Runs outside the lock.
CFileBuffer* MakeStoredForm(const void* data, u32 bytes, u32 flags) {
    CFileBuffer* buffer = CFileBuffer::Create(bytes);
    if (!bytes)
        return buffer;
    if (flags & ARCHIVE_WRITE_RAW) {
        std::memcpy(buffer->GetData(), data, bytes);
        return buffer;
    }
    u32 packed = bytes;
    CmpCompress(buffer->GetData(), &packed, (const u8*)data, bytes, nullptr, 0, 0);
    if (packed < bytes && bytes - packed >= STREAM_TRAILER_SIZE_BYTES) {
        StreamTrailerWrite(buffer->GetData() + packed, bytes);
        buffer->SetSize(packed + STREAM_TRAILER_SIZE_BYTES, STREAM_TRAILER_SIZE_BYTES);
    } else if (packed != bytes) {
        std::memcpy(buffer->GetData(), data, bytes);
    }
    return buffer;
}

}  // namespace

// ---- Streams by file id ------------------------------------------------------------------------
u32 ArchiveStreamOpen(CIoArchive* archive, u32 fileId, u32 stream, u32 flags, CArchiveStream** opened) {
    ASSERT(archive);
    ASSERT(fileId);
    ASSERT(stream < 256);
    ASSERT(opened);
    ASSERT(!*opened);
    CFileMgrLock lock;
    CArchiveMgr* mgr = archive->m_archiveMgr;
    if (!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE)))
        return mgr->FindStream(fileId, (u8)stream) ? 1 : 0;
    if (!(flags & FILE_OPEN_READ))
        return 1;

    FileMgrThrottleWait();
    u32       bytes = 0, extraBytes = 0, crc = 0;
    const u32 uniqueStreamId = mgr->StreamInfo(fileId, (u8)stream, &bytes, &extraBytes, &crc);
    if (!uniqueStreamId)
        return (flags & FILE_OPEN_WRITE) ? 1 : 0;

    if (CArchiveStream* file = archive->m_hashTable.Find(uniqueStreamId)) {
        ASSERT_MSG(file->m_buffer, "file->buffer");
        file->AddRef();
        *opened = file;
        return 1;
    }

    CArchiveStream* file = new CArchiveStream(archive, fileId, stream);
    file->SetKey(uniqueStreamId);
    file->m_set = 1;
    archive->m_hashTable.Add(file, file->GetHash());
    file->AddRef();
    *opened = file;

    // The sizes come from the disk: a trailer longer than the stream, or a stream too large to
    // hold, is damage and reads as a corrupt stream.
    if (extraBytes > bytes || !CFileBuffer::Fits(bytes)) {
        file->m_buffer = CFileBuffer::Create(0);
        file->m_buffer->SetCorrupt();
        return 1;
    }
    file->m_buffer = CFileBuffer::Create(bytes, extraBytes);
    file->m_buffer->m_decodeAhead = (flags & ARCHIVE_OPEN_STORED) ? 0 : 1;
    if (bytes) {
        ASSERT(!archive->m_activeFile);
        archive->m_activeFile = file;
        // The CRC is in place before the read starts: the worker that finishes the read checks
        // it before it decompresses anything.
        file->m_buffer->m_crc = crc;
        u32 entryCrc          = 0;
        mgr->ReadStream(uniqueStreamId, file->m_buffer->GetData(), &entryCrc);
        archive->m_activeFile = nullptr;
        ASSERT(entryCrc == crc);
    }
    return 1;
}

u32 ArchiveStreamReadable(CIoArchive* archive, u32 fileId, u32 stream) {
    ASSERT(archive);
    ASSERT(fileId);
    CFileMgrLock    lock;
    CArchiveStream* file = FindRecord(archive, fileId, stream);
    if (!file) {
        LogMsg(LOG_ERROR, "File 0x%x stream 0x%x deleted while open for reading", fileId, stream);
        ASSERT(file);
    }
    ASSERT_MSG(file->m_buffer, "file->buffer");
    return file->m_buffer->IsReading() ? 0 : 1;
}

void* ArchiveStreamRead(CIoArchive* archive, u32 fileId, u32 stream, u32* bytes) {
    ASSERT(archive);
    ASSERT(fileId);
    ASSERT(bytes);
    CFileMgrLock    lock;
    CArchiveStream* file = FindRecord(archive, fileId, stream);
    ASSERT(file);
    return LockRecord(file, bytes);
}

void ArchiveDataRelease(const void* data) {
    FileMgrUnlock(data);
}

u32 ArchiveStreamWrite(CIoArchive* archive, u32 fileId, u32 stream, const void* data, u32 bytes, u32 flags,
                       CArchiveStream** opened) {
    ASSERT(archive);
    ASSERT(fileId);
    ASSERT(stream < 256);
    ASSERT_MSG(data || !bytes, "ptr || !bytes");
    ASSERT(opened);
    CFileBuffer* buffer = MakeStoredForm(data, bytes, flags);
    CFileMgrLock lock;
    FileMgrThrottleWait();
    StoreStream(archive, fileId, stream, buffer, opened);
    return 0;
}

void ArchiveStreamClose(CIoArchive* archive, u32 fileId, u32 stream, CArchiveStream** opened) {
    ASSERT(archive);
    ASSERT(opened);
    if (!*opened)
        return;
    CFileMgrLock lock;
    CArchiveStream* file = *opened;
    *opened              = nullptr;
    file->Release();
}

// ---- Streams by cookie -------------------------------------------------------------------------
u32 ArchiveCookieIsReady(CArchiveStream* file) {
    ASSERT(file);
    CFileMgrLock lock;
    ASSERT_MSG(file->m_buffer, "file->buffer");
    return file->m_buffer->IsReading() ? 0 : 1;
}

void* ArchiveCookieLock(CArchiveStream* file, u32* bytes) {
    ASSERT(file);
    ASSERT(bytes);
    CFileMgrLock lock;
    return LockRecord(file, bytes);
}

void* ArchiveCookieLockRaw(CArchiveStream* file, u32* bytes, u32* extraBytes) {
    ASSERT(file);
    ASSERT(bytes);
    ASSERT(extraBytes);
    CFileMgrLock lock;
    CFileBuffer* buffer = LockReadBuffer(file);
    if (buffer->m_corrupt) {
        LogMsg(LOG_ERROR, "File 0x%x stream 0x%x is corrupt", file->m_fileId, file->m_stream);
        buffer->Unlock();
        *bytes      = 0;
        *extraBytes = 0;
        return nullptr;
    }
    *bytes              = buffer->m_totalBytes;
    *extraBytes         = buffer->m_extraBytes;
    return buffer->GetData();
}

// Stores already stored bytes (a trailer of extraBytes included) unchanged; for the copy.
void ArchiveStoreRaw(CIoArchive* archive, u32 fileId, u32 stream, const void* data, u32 bytes, u32 extraBytes,
                     CArchiveStream** opened) {
    ASSERT(archive);
    ASSERT(fileId);
    ASSERT(opened);
    ASSERT(extraBytes <= bytes);
    CFileBuffer* buffer = CFileBuffer::Create(bytes, extraBytes);
    if (bytes)
        std::memcpy(buffer->GetData(), data, bytes);
    CFileMgrLock lock;
    StoreStream(archive, fileId, stream, buffer, opened);
}
