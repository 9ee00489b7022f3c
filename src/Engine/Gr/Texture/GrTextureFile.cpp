// Texture files: the records, the name caches, the background loader and GrTextureLoad.
#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Texture/GrTextureFilePriv.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgFile.h"

#include <algorithm>

namespace {

bool Decode2d(u32 bytes, const void* data, void** bits, u32* format, u32 dims[2], u32* levels) {
    return GrImageReadMemory(bytes, data, bits, nullptr, format, dims, levels);
}

// The readers hand out a block of the full chain. A texture that keeps all of it takes the block
// over; one that keeps fewer levels (the interface's art keeps one) gets its own first levels
// copied from it by SetBits, which frees the block. (Resizing the block in place keeps the
// smallest levels, the ones a texture that drops its top levels wants: the first levels of a
// shorter chain would be read from the smallest ones.)
void SetBits2d(CIGrTextureData* base, void* bits, u32 format, const u32 dims[2], u32 levels) {
    auto*     data = static_cast<CIGrTexture2dData*>(base);
    const u32 full = GrImageCalcLevelCount(dims);
    levels         = std::clamp(levels, 1u, full);
    // A cursor file of another size than a cursor's is refused (with its message) and is then
    // unusable like any other file. (Pixels given may let the last reference to the data go: it
    // is not looked at afterwards.)
    const bool refused = (data->GetFlags() & GR_TEXTURE_CURSOR) && data->m_valid &&
                         (dims[0] != GR_TEXTURE_CURSOR_SIZE || dims[1] != GR_TEXTURE_CURSOR_SIZE);
    data->SetBits(bits, format, dims, levels, levels, true);
    if (refused)
        data->FailFile();
}

u32 LevelsKept2d(const CIGrTextureData* data, const u32 dims[2], u32 levels) {
    return static_cast<const CIGrTexture2dData*>(data)->LevelCount(dims, levels);
}

void Fail2d(CIGrTextureData* data) {
    static_cast<CIGrTexture2dData*>(data)->FailFile();
}

const IGrTextureFileKind s_kind2d = {
    u"Texture '%s' file not found",
    u"Texture '%s' format unrecognized",
    u"Texture '%s' dimensions too small",
    u"Texture '%s' dimensions not a power of two",
    u"Texture '%s' dimensions too large to build its mip levels",
    Decode2d,
    GrImageFree,
    LevelsKept2d,
    SetBits2d,
    Fail2d,
};

u32 NameHash(const char16_t* name, u32 mipKey) {
    return StrHash(name) ^ mipKey;
}

// The levels a file lacks are built through an A8R8G8B8 copy of the whole chain
// (GrImageGenerateMips), many times the file's own pixels: 1.33 GiB for a level of
// 16384 x 16384 that 350 KB of the own texture format describe. The copy must stay within the
// budget of an image read from a file.
bool MipLevelsFitBudget(u32 format, const u32 dims[2], u32 levels, u32 kept) {
    if (levels >= kept || format == GR_FORMAT_A8R8G8B8)
        return true;  // nothing to build, or built in the pixels themselves
    const Coord2u d = {dims[0], dims[1]};
    return ImgFileChainBytes(GR_FORMAT_A8R8G8B8, &d) <= IMG_FILE_MAX_IMAGE_BYTES;
}

}  // namespace

// ---- Records -----------------------------------------------------------------------------------

CIGrTextureFile::CIGrTextureFile(CIGrTextureFileCache* cache, const char16_t* name, u32 mipKey,
                                 CIGrTextureData* data)
    : m_name(StrDup(name)), m_mipKey(mipKey), m_lastVisit(cache->m_frameStamp), m_data(data), m_cache(cache) {}

CIGrTextureFile::~CIGrTextureFile() {
    if (m_hFile)
        HandleClose(m_hFile);
    LeaveCache();
    LeavePending();
    MemFree(m_name);
}

void CIGrTextureFile::LeaveCache() {
    if (m_hashLink.IsLinked())
        m_cache->m_hash.Unlink(this);
}

void CIGrTextureFile::LeavePending() {
    if (m_pendingLink.IsLinked())
        m_cache->m_pending.Unlink(this);
}

void CIGrTextureFile::Fail(const char16_t* message) {
    const CFileLabel label(m_name);
    LogMsgW(LOG_ERROR, message, label.Str());
    m_cache->m_kind->fail(m_data);
}

bool CIGrTextureFile::Load(bool blocking, u32* bytesRead) {
    if (!IsPending())
        return true;
    const IGrTextureFileKind* kind = m_cache->m_kind;
    if (!m_hFile) {
        m_hFile = FileOpen(m_name, FILE_OPEN_READ, nullptr);
        if (!m_hFile) {
            if (ExtractArchiveFileId(m_name, nullptr))
                return true;  // not in the archive yet: tried again later
            Fail(kind->notFound);
            return false;
        }
        m_cache->m_pending.LinkTail(this);
    }
    if (!blocking && !FileIsReady(m_hFile))
        return true;

    u32         bytes = 0;
    const void* file  = FileLock(m_hFile, &bytes);
    if (bytesRead)
        *bytesRead += bytes;
    void*     bits    = nullptr;
    u32       format  = GR_FORMATS, dims[2] = {}, levels = 0;
    const bool result = kind->decode(bytes, file, &bits, &format, dims, &levels);
    ASSERT(result == (bits != nullptr));
    FileUnlock(m_hFile, file);
    HandleClose(m_hFile);
    m_hFile = nullptr;
    LeavePending();

    if (!bits) {
        Fail(kind->unrecognized);
        return true;
    }
    if (dims[0] < 4 || dims[1] < 4 || (dims[0] & (dims[0] - 1)) || (dims[1] & (dims[1] - 1))) {
        kind->freeBits(bits);
        Fail(dims[0] < 4 || dims[1] < 4 ? kind->tooSmall : kind->notPowerOfTwo);
        return true;
    }
    const u32 given = std::clamp(levels, 1u, GrImageCalcLevelCount(dims));
    if (!MipLevelsFitBudget(format, dims, given, kind->levelsKept(m_data, dims, given))) {
        kind->freeBits(bits);
        Fail(kind->tooLarge);
        return true;
    }
    kind->setBits(m_data, bits, format, dims, levels);
    return true;
}

void CIGrTextureFile::Reload(bool blocking) {
    m_cache->m_pending.LinkTail(this);
    if (blocking && m_hFile)
        Load(true, nullptr);
}

// ---- Caches ------------------------------------------------------------------------------------

CIGrTextureFileCache::CIGrTextureFileCache(const IGrTextureFileKind* kind)
    : m_kind(kind), m_hash(LINK_OFFSET(CIGrTextureFile, m_hashLink), 8),
      m_pending(LINK_OFFSET(CIGrTextureFile, m_pendingLink)) {}

CIGrTextureFile* CIGrTextureFileCache::Find(const char16_t* name, u32 mipKey) const {
    // Case-sensitive hash, case-blind comparison: names that differ in case normally fall into
    // different entries.
    for (CIGrTextureFile* file = m_hash.FindHash(NameHash(name, mipKey)); file; file = m_hash.NextHash(file))
        if (!StrCmpI(file->m_name, name) && file->m_mipKey == mipKey)
            return file;
    return nullptr;
}

CIGrTextureFile* CIGrTextureFileCache::Add(const char16_t* name, u32 mipKey, CIGrTextureData* data) {
    auto* file = new CIGrTextureFile(this, name, mipKey, data);
    m_hash.Add(file, NameHash(name, mipKey));
    m_pending.LinkTail(file);
    return file;
}

void CIGrTextureFileCache::EndFrame() {
    ++m_frameStamp;
    u32 bytes = 0;
    while (CIGrTextureFile* file = m_pending.Head()) {
        if (m_frameStamp - file->m_lastVisit < IGR_TEXTURE_VISIT_FRAMES)
            break;
        file->m_lastVisit = m_frameStamp;
        m_pending.LinkTail(file);
        // Giving the pixels may run work that lets go of the data; it stays until the step ends.
        CIGrTextureData* data = file->m_data;
        data->AddRef();
        // A loose file that has gone since the texture was first read: the texture keeps the
        // placeholder and the record stops being tried.
        if (!file->Load(false, &bytes))
            file->LeavePending();
        data->Release();
        if (bytes > IGR_TEXTURE_FRAME_BYTES)
            break;
    }
}

CIGrTextureFileCache& IGrTextureFiles2d() {
    // Never destroyed: data objects that outlive the program's static objects still leave it.
    static CIGrTextureFileCache* cache = new CIGrTextureFileCache(&s_kind2d);
    return *cache;
}

// ---- Loading -----------------------------------------------------------------------------------

HGrTexture GrTextureLoad(const char16_t* fileName, u32 flags) {
    ASSERT_MSG(fileName, "filename");
    ASSERT(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP));
    CIGrTextureFileCache& cache  = IGrTextureFiles2d();
    const u32             mipKey = CIGrTextureFileCache::MipKey(flags);
    CIGrTextureFile*      file   = cache.Find(fileName, mipKey);
    CIGrTexture2dData*    data;
    const bool            created = !file;
    if (file) {
        data = static_cast<CIGrTexture2dData*>(file->m_data);
        if ((data->m_flags & DDI_TEXTURE_TRANSFER_DEVICE) &&
            (flags & (GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_ENABLE_MODIFICATION))) {
            if (data->m_valid && !data->HasBits())
                data->Reload(false);
            data->m_flags &= ~DDI_TEXTURE_TRANSFER_DEVICE;
        }
        data->m_flags |= flags;
    } else {
        data = new CIGrTexture2dData(flags);
        file = cache.Add(fileName, mipKey, data);
    }

    const bool   modifiable = (flags & GR_TEXTURE_ENABLE_MODIFICATION) != 0;
    CIGrTexture* texture    = modifiable || !data->m_readOnlyTexture ? IGrTextureNew(data, !modifiable)
                                                                     : data->m_readOnlyTexture;
    ASSERT(PropIsInteractive());
    HGrTexture handle = (HGrTexture)HandleCreate(texture, "HGrTexture", GR_HANDLE_KEY_TEXTURE, nullptr, nullptr);

    if (created) {  // a new record: its first step now
        if (file->Load(false, nullptr)) {
            ASSERT(!data->m_file);
            data->m_file = file;
        } else {
            delete file;  // the file does not exist: the texture keeps the placeholder
        }
    }
    return handle;
}

void IGrTextureEndFrame() {
    CIGrTexture2dData::ReleaseHeld();
    IGrTextureFiles2d().EndFrame();
    IGrTextureProcessPendingModifications();
}
