// Material files: one record per file name, read by the file layer in the background and polled
// once per frame; a material that needs its data first reads it at once.
#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Material/GrMaterialData.h"

#include <cstring>

CIGrMaterialData* IGrMaterialDataNew();

namespace {

struct FileCache {
    // Names are compared exactly: a case-sensitive hash keeps names that differ in case apart.
    THash<CIGrMaterialFile> names{LINK_OFFSET(CIGrMaterialFile, m_hashLink), 8};
    TList<CIGrMaterialFile> pending{LINK_OFFSET(CIGrMaterialFile, m_pendingLink)};
};

FileCache& Files() {
    // Never destroyed: holders that outlive the program's static objects still leave it.
    static auto* cache = new FileCache;
    return *cache;
}


}  // namespace

CIGrMaterialFile::CIGrMaterialFile(const char16_t* name, CIGrMaterialData* data) : m_name(StrDup(name)), m_data(data) {}

CIGrMaterialFile::~CIGrMaterialFile() {
    if (m_hFile)
        HandleClose(m_hFile);
    if (m_hashLink.IsLinked())
        Files().names.Unlink(this);
    LeavePending();
    MemFree(m_name);
}

void CIGrMaterialFile::LeavePending() {
    if (m_pendingLink.IsLinked())
        Files().pending.Unlink(this);
}

bool CIGrMaterialFile::Load(bool forced) {
    if (!IsPending())
        return true;
    if (!m_hFile) {
        m_hFile = FileOpen(m_name, FILE_OPEN_READ, nullptr);
        if (!m_hFile) {
            LeavePending();
            if (ExtractArchiveFileId(m_name, nullptr))
                return true;  // an archive file that is not there: silent, the data stays empty
            const CFileLabel label(m_name);
            LogMsgW(LOG_ERROR, u"Material '%s' file not found", label.Str());
            return false;
        }
    }
    if (!forced && !FileIsReady(m_hFile))
        return true;

    u32         bytes  = 0;
    const void* file   = FileLock(m_hFile, &bytes);
    const auto* p      = static_cast<const u8*>(file);
    const char* reason = nullptr;
    if (!p || bytes < QMAT_HEADER_BYTES)
        reason = "No or insufficient data";
    else if (IGrMaterialLoad32(p) != QMAT_SIGNATURE)
        reason = "Incorrect signature";
    else if (IGrMaterialLoad32(p + 4) != QMAT_VERSION)
        reason = "Incorrect version";
    if (reason) {
        const CFileLabel label(m_name);
        LogMsg(LOG_ERROR, "Failed to load material from '%S': %s", label.Str(), reason);
    } else {
        m_data->SetData(bytes, p);
    }
    FileUnlock(m_hFile, file);
    HandleClose(m_hFile);
    m_hFile = nullptr;
    LeavePending();
    return true;
}

CIGrMaterialData* IGrMaterialDataFromFile(const char16_t* fileName) {
    ASSERT_MSG(fileName, "filename");
    FileCache& files = Files();
    const u32  hash  = StrHash(fileName);
    for (CIGrMaterialFile* file = files.names.FindHash(hash); file; file = files.names.NextHash(file)) {
        if (!StrCmp(file->m_name, fileName)) {
            file->m_data->AddRef();
            return file->m_data;
        }
    }
    CIGrMaterialData* data = IGrMaterialDataNew();
    data->AddRef();
    data->m_fileName.assign(fileName, fileName + StrLen(fileName) + 1);
    auto* file = new CIGrMaterialFile(fileName, data);
    files.names.Add(file, hash);
    files.pending.LinkTail(file);
    if (!file->Load(false)) {
        delete file;  // a missing loose file: the holder keeps no data, the next request tries again
        return data;
    }
    ASSERT(!data->m_file);
    data->m_file = file;
    return data;
}

void GrMaterialFilePoll() {
    TList<CIGrMaterialFile>& pending = Files().pending;
    for (CIGrMaterialFile* file = pending.Head(); file;) {
        CIGrMaterialFile* next = pending.Next(file);
        file->Load(false);  // records in the list have their file open: this step cannot fail
        file = next;
    }
}

u32 IGrMaterialFilePendingCount() {
    u32 count = 0;
    for (CIGrMaterialFile* file = Files().pending.Head(); file; file = Files().pending.Next(file))
        ++count;
    return count;
}
