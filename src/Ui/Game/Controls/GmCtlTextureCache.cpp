// The shared icon texture cache.
#include "Ui/Game/Controls/GmCtlTextureCache.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureMod.h"

namespace Controls {

using Table = THash<TextureCache::TextureRecord, THashKeyVal<u32>>;

TextureCache::TextureCache() {
    // The table is given the place of m_link inside a record, so records are chained through their
    // own member.
    m_textureTable = new Table(LINK_OFFSET(TextureRecord, m_link), 8);
}

TextureCache::~TextureCache() {
    // Clear leaves the table pointer null, so a cache its owner has already cleared is not cleared
    // again, which would trip the assert there.
    if (m_textureTable)
        Clear();
}

TextureCache::TextureRecord* TextureCache::Find(u32 fileId) const {
    return m_textureTable->Find(fileId);
}

TextureCache::TextureRecord* TextureCache::Head() const {
    return m_textureTable->Head();
}

TextureCache::TextureRecord* TextureCache::Next(const TextureRecord* record) const {
    return m_textureTable->Next(record);
}

TextureCache::TextureRecord* TextureCache::Load(u32 fileId) {
    auto* record = new TextureRecord;
    record->SetKey(fileId);

    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, path);
    record->m_texture = GrTextureLoad(path, GM_CTL_TEXTURE_CACHE_FLAGS);
    ASSERT_MSG(record->m_texture, "texture");
    if (m_uniformFormat) {
        // The file's pixels are copied into the uniform texture once they are decoded: the copy
        // waits in the texture's chain of changes until then.
        const u32  dims[2] = {m_uniformFormat->width, m_uniformFormat->height};
        HGrTexture uniform = GrTextureCreateEmpty(m_uniformFormat->format, dims, 0, GM_CTL_TEXTURE_CACHE_FLAGS);
        ASSERT_MSG(uniform, "texture");
        const u32 origin[2] = {0, 0};
        GrTextureCopy(uniform, origin, record->m_texture, 0);
        // The record holds one handle, from here on the uniform texture's, so the handle from the
        // load is closed before it is overwritten.
        HandleClose(record->m_texture);
        record->m_texture = uniform;
    }
    // The count is kept by hand beside the table: Load raises it and Remove lowers it, and Trim
    // relies on the two agreeing.
    m_textureTable->Add(record, THashKeyVal<u32>::Hash(fileId));
    ++m_textureCount;
    return record;
}

void TextureCache::Remove(TextureRecord* record) {
    HandleClose(record->m_texture);
    // The link is part of the record, so unlinking has to come before the delete.
    m_textureTable->Unlink(record);
    delete record;
    ASSERT_MSG(m_textureCount, "m_textureCount");
    --m_textureCount;
}

void TextureCache::AddRef(u32 fileId, HGrTexture* out) {
    TextureRecord* record = Ensure(fileId);
    ++record->m_referenceCount;
    if (out) {
        *out = (HGrTexture)HandleDuplicate(record->m_texture);
        // Moving to the tail keeps the list in fetch order: with A, B, C cached, fetching A gives
        // B, C, A, and Trim then looks at B first.
        m_textureTable->m_fullList.LinkTail(record);
    }
}

void TextureCache::Get(u32 fileId, HGrTexture* out) {
    TextureRecord* record = Find(fileId);
    ASSERT_MSG(record, "textureRecord");
    ASSERT_MSG(record->GetReferenceCount(), "textureRecord->GetReferenceCount()");
    ASSERT_MSG(out, "texture");
    *out = (HGrTexture)HandleDuplicate(record->m_texture);
    m_textureTable->m_fullList.LinkTail(record);
}

void TextureCache::Release(u32 fileId) {
    TextureRecord* record = Find(fileId);
    ASSERT_MSG(record, "textureRecord");
    ASSERT_MSG(record->m_referenceCount, "m_referenceCount");
    --record->m_referenceCount;
}

// A record loaded here starts with a count of 0, so a Trim may drop it, and the returned pointer
// with it, until AddRef is called for the file.
TextureCache::TextureRecord* TextureCache::Ensure(u32 fileId) {
    if (TextureRecord* record = Find(fileId))
        return record;
    return Load(fileId);
}

void TextureCache::SetUniformFormat(const UniformFormat* format) {
    if (!format) {
        delete m_uniformFormat;
        m_uniformFormat = nullptr;
        return;
    }
    if (!m_uniformFormat)
        m_uniformFormat = new UniformFormat;
    *m_uniformFormat = *format;
}

void TextureCache::Trim(u32 maxCount) {
    if (m_textureCount <= maxCount)
        return;
    // With 10 records and a maxCount of 6 the excess is 4; if just 3 are unreferenced, the walk
    // ends at the tail with 7 left.
    u32 excess = m_textureCount - maxCount;
    for (TextureRecord* record = Head(); record && excess;) {
        // The successor is read first because Remove deletes the record that holds the link.
        TextureRecord* next = Next(record);
        if (!record->m_referenceCount) {
            Remove(record);
            --excess;
        }
        record = next;
    }
}

void TextureCache::Clear() {
    ASSERT_MSG(m_textureTable, "m_textureTable");
    // Remove unlinks the head, so each pass sees a new head and the loop ends on an empty table.
    while (TextureRecord* record = Head()) {
        ASSERT_MSG(!record->GetReferenceCount(), "!imageRecord->GetReferenceCount()");
        Remove(record);
    }
    ASSERT_MSG(!m_textureCount, "!m_textureCount");
    delete m_uniformFormat;
    m_uniformFormat = nullptr;
    delete m_textureTable;
    m_textureTable = nullptr;
}

}  // namespace Controls
