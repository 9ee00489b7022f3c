// File manager buffers: whole-file contents read and written in the background, their locks,
// and the text form of locked contents.
#include "Base/Rtl/Exe/FileMgr.h"

#include "Base/Os/Err.h"
#include "Base/Os/Io.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/StreamTrailer.h"
#include "Base/Rtl/Log.h"

#include <atomic>
#include <cstring>
#include <new>

extern std::atomic<u32> g_fileMgrBytesInFlight;

namespace {

constexpr u32 TEXT_TERMINATOR_BYTES = 2;

void WriteTerminator(CFileBuffer* buffer) {
    u8* end = buffer->GetData() + buffer->m_totalBytes;
    end[0] = 0;
    end[1] = 0;
}

}  // namespace

static_assert(sizeof(CFileBuffer) <= CFileBuffer::HEADER_BYTES);

bool CFileBuffer::Fits(u64 bytes) {
    return bytes <= (u64)MAX_ALLOC - HEADER_BYTES - TEXT_TERMINATOR_BYTES;
}

CFileBuffer* CFileBuffer::Create(u32 bytes, u32 extraBytes) {
    ASSERT_MSG(extraBytes <= bytes, "extraBytes <= bytes");
    ASSERT_MSG(Fits(bytes), "CFileBuffer::Fits(bytes)");
    void* block = MemAlloc(HEADER_BYTES + bytes + TEXT_TERMINATOR_BYTES, 0, __FILE__, __LINE__);
    CFileBuffer* buffer = ::new (block) CFileBuffer();
    buffer->m_totalBytes = bytes;
    buffer->m_extraBytes = extraBytes;
    WriteTerminator(buffer);
    buffer->AddRef();
    return buffer;
}

CFileBuffer::~CFileBuffer() {
    if (m_decoded)
        m_decoded->Release();
}

CFileBuffer* CFileBuffer::Decode() {
    u32       payload = 0, uncompressed = 0;
    const u32 form    = StreamTrailerExamine(GetData(), m_totalBytes, m_extraBytes, &payload, &uncompressed);
    if (form == STREAM_FORM_CORRUPT || !Fits(form == STREAM_FORM_PLAIN ? payload : uncompressed))
        return nullptr;
    CFileBuffer* data = Create(form == STREAM_FORM_PLAIN ? payload : uncompressed);
    if (form == STREAM_FORM_PLAIN) {
        std::memcpy(data->GetData(), GetData(), payload);
    } else if (!StreamTrailerDecode(data->GetData(), uncompressed, GetData(), payload)) {
        data->Release();
        return nullptr;
    }
    return data;
}

CFileBuffer* CFileBuffer::FromData(const void* data) {
    ASSERT(data);
    return reinterpret_cast<CFileBuffer*>((u8*)const_cast<void*>(data) - HEADER_BYTES);
}

void CFileBuffer::Read(CRefObject* owner, NtFile* file, u64 offset, u32 bytes) {
    ASSERT(owner);
    ASSERT(file);
    ASSERT_MSG(m_op == OP_READY, "m_op == OP_READY");
    ASSERT_MSG(m_totalBytes == bytes, "m_totalBytes == bytes");
    AddRef();
    owner->AddRef();
    m_owner = owner;
    m_ioBytes = bytes;
    g_fileMgrBytesInFlight.fetch_add(bytes, std::memory_order_acq_rel);
    m_corrupt = 0;
    m_file = file;
    m_op = OP_READING;
    // Whoever locks the buffer waits for the read and moves it itself if no worker has yet.
    m_ioId = IoFileRead(file, offset, GetData(), bytes, IO_FILE_RW_NOTIFY | IO_FILE_RW_DEFER, 0);
    ASSERT(m_ioId);
}

void CFileBuffer::Write(CRefObject* owner, NtFile* file, u64 offset, u32 bytes, CIoFile* notifyObject) {
    ASSERT(owner);
    ASSERT(file);
    ASSERT_MSG(m_op == OP_READY, "m_op == OP_READY");
    ASSERT_MSG(bytes <= m_totalBytes, "bytes <= m_totalBytes");
    ASSERT_MSG(!m_crc, "!m_crc");
    AddRef();
    owner->AddRef();
    m_owner = owner;
    m_ioBytes = bytes;
    g_fileMgrBytesInFlight.fetch_add(bytes, std::memory_order_acq_rel);
    m_file = file;
    m_op = OP_WRITING;
    m_ioId = IoFileWrite(file, offset, GetData(), bytes, IO_FILE_RW_NOTIFY, (unsigned_ptr)notifyObject);
    ASSERT(m_ioId);
}

void CFileBuffer::Lock() {
    if (!m_lockCount++)
        AddRef();
}

void CFileBuffer::Unlock() {
    ASSERT(m_lockCount);
    if (!--m_lockCount)
        Release();
}

void CFileBuffer::WaitForRead() {
    ASSERT_MSG(FileMgrLockDepth() == 1, "FileMgrLockDepth() == 1");
    while (m_op == OP_READING) {
        NtFile* file = m_file;
        u32 id = m_ioId;
        ASSERT(id);
        // The owner holds the file open, so the wait never meets a closed file.
        CRefObject* owner = m_owner;
        owner->AddRef();
        AddRef();
        FileMgrLeave();
        IoFileWaitId(file, id, IO_INFINITE);
        FileMgrEnter();
        owner->Release();
        Release();
    }
}

void CFileBuffer::SetSize(u32 totalBytes, u32 extraBytes) {
    ASSERT(totalBytes <= m_totalBytes);
    ASSERT(extraBytes <= totalBytes);
    m_totalBytes = totalBytes;
    m_extraBytes = extraBytes;
    WriteTerminator(this);
}

void CFileBuffer::SetCorrupt() {
    m_extraBytes = 0;
    m_totalBytes = 0;
    m_corrupt = 1;
    WriteTerminator(this);
}

void CFileBuffer::Complete(u32 code, const IoFileRwRecord* record) {
    ASSERT_MSG((code == NOTIFY_FILE_READ) || (code == NOTIFY_FILE_WRITE), "(code == NOTIFY_FILE_READ) || (code == NOTIFY_FILE_WRITE)");
    ASSERT_MSG((code != NOTIFY_FILE_READ) || (m_op == OP_READING), "(code != NOTIFY_FILE_READ) || (m_op == OP_READING)");
    ASSERT_MSG((code != NOTIFY_FILE_WRITE) || (m_op == OP_WRITING), "(code != NOTIFY_FILE_WRITE) || (m_op == OP_WRITING)");
    NtFile* file = m_file;
    m_file = nullptr;
    m_ioId = 0;
    m_op = OP_READY;
    g_fileMgrBytesInFlight.fetch_sub(m_ioBytes, std::memory_order_acq_rel);
    m_ioBytes = 0;

    if (code == NOTIFY_FILE_READ) {
        if (record->result) {
            LogMsg(LOG_ERROR, "Disk read failed %u: %S", record->result, IoFileGetPath(file));
            SetCorrupt();
        } else if (record->bytes < m_totalBytes) {
            // The file shrank after it was opened: what a check or a trailer expects is gone.
            if (m_crc || m_extraBytes)
                SetCorrupt();
            else
                SetSize(record->bytes, 0);
        } else if (m_crc && CrcCompute(0, GetData(), m_totalBytes) != m_crc) {
            SetCorrupt();
        }
        m_crc = 0;
        if (m_corrupt && m_decoded) {
            m_decoded->Release();
            m_decoded = nullptr;
        }
    }

    CRefObject* owner = m_owner;
    m_owner = nullptr;
    owner->Release();
    Release();
}

void FileMgrUnlock(const void* data) {
    ASSERT_MSG(data, "ptr");
    CFileMgrLock hold;
    CFileBuffer::FromData(data)->Unlock();
}

char16_t* FileMgrLockText(void* data, u32 bytes, u32* textBytes) {
    ASSERT(data);
    ASSERT(textBytes);
    const u8* src = static_cast<const u8*>(data);
    if (bytes >= 2 && src[0] == 0xFF && src[1] == 0xFE && !(bytes & 1)) {
        *textBytes = bytes;
        return static_cast<char16_t*>(data);
    }

    CFileBuffer* text;
    if (bytes >= 2 && src[0] == 0xFF && src[1] == 0xFE) {
        // A last byte that is half a unit is left out, as below: the zero behind the contents
        // would otherwise finish that unit, and the text would have no terminating unit.
        text = CFileBuffer::Create(bytes - 1);
        std::memcpy(text->GetData(), src, bytes - 1);
    } else if (bytes >= 2 && src[0] == 0xFE && src[1] == 0xFF) {
        u32 units = bytes / 2;
        text = CFileBuffer::Create(units * 2);
        u8* dst = text->GetData();
        for (u32 i = 0; i < units; ++i) {
            dst[2 * i] = src[2 * i + 1];
            dst[2 * i + 1] = src[2 * i];
        }
    } else {
        // UTF-8's own signature, which text editors may write first, is no character of the
        // text: the mark added below takes its place.
        if (bytes >= 3 && src[0] == 0xEF && src[1] == 0xBB && src[2] == 0xBF) {
            src += 3;
            bytes -= 3;
        }
        // One unit per byte at most (UTF-8 needs three bytes for two units, four for two), plus
        // the mark.
        // A file too large to convert (over 2 GiB) gives the mark alone.
        const u64 capacity = (u64)bytes + 2;
        const bool fits = CFileBuffer::Fits(capacity * 2);
        if (!fits)
            LogMsg(LOG_ERROR, "Text file of %u bytes is too large to convert", bytes);
        text = CFileBuffer::Create(fits ? (u32)(capacity * 2) : 2);
        char16_t* dst = reinterpret_cast<char16_t*>(text->GetData());
        dst[0] = 0xFEFF;
        // The contents end in the buffer's zero terminator, so the conversion stops there.
        u32 units = fits ? OsStrAnsiToWide(dst + 1, reinterpret_cast<const char*>(src), (u32)capacity - 1) : 0;
        text->SetSize((units + 1) * 2, 0);
    }
    CFileMgrLock hold;
    text->Lock();
    text->Release();
    CFileBuffer::FromData(data)->Unlock();
    *textBytes = text->m_totalBytes;
    return reinterpret_cast<char16_t*>(text->GetData());
}
