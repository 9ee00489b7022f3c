// Textures addressed by archive file id, shared among many controls: each record holds one
// texture and counts the controls that hold it. A record whose last reference goes stays cached
// until the cache is trimmed or cleared; trimming drops the least recently fetched unreferenced
// records first. The skill images keep one such cache for every skill icon.
//
//   Controls::TextureCache   AddRef, Get, Release, Ensure, SetUniformFormat, Trim, Clear
//
// Fetching (AddRef with an output, Get) moves a record to the most recently fetched end; a
// caller that receives a texture gets its own handle and closes it. Misuse (an id without a
// record, an unreferenced fetch, a release below zero, clearing a held record) is a broken
// invariant of the callers. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/Gr.h"

namespace Controls {

constexpr u32 GM_CTL_TEXTURE_CACHE_FLAGS = 0x30;  // texture flags of every load and uniform copy

class TextureCache {
public:
    struct UniformFormat {  // the format and size every record loaded afterwards is copied into
        u32 format;
        u32 width;
        u32 height;
    };

    class TextureRecord : public THashKeyVal<u32> {
    public:
        u32 GetReferenceCount() const { return m_referenceCount; }
        u32 GetFileId() const { return m_key; }
        HGrTexture GetTexture() const { return m_texture; }  // the record's own handle

        THashLink<TextureRecord> m_link;
        HGrTexture               m_texture = nullptr;
        u32                      m_referenceCount = 0;
    };

    TextureCache();
    ~TextureCache();  // Clear
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // One more reference on the file's record, loading it when missing; with out, a new handle
    // to its texture (the caller closes it) and the record becomes the most recently fetched.
    void AddRef(u32 fileId, HGrTexture* out);
    // A new handle to the texture of a record the caller holds a reference on; moves it to the
    // most recently fetched end. Asserts a referenced record and an output.
    void Get(u32 fileId, HGrTexture* out);
    // Drops one reference; the record stays. Asserts a record with a reference.
    void Release(u32 fileId);
    // The record, loaded when missing, without a reference and without changing the order.
    TextureRecord* Ensure(u32 fileId);
    // Copies the format (null: none); only records loaded afterwards take it.
    void SetUniformFormat(const UniformFormat* format);
    // Removes unreferenced records, least recently fetched first, until at most maxCount remain
    // or none unreferenced is left.
    void Trim(u32 maxCount);
    // Removes every record; asserts that none is referenced. The cache is unusable afterwards.
    void Clear();

    u32 GetCount() const { return m_textureCount; }
    TextureRecord* Find(u32 fileId) const;
    TextureRecord* Head() const;  // the least recently fetched record
    TextureRecord* Next(const TextureRecord* record) const;

private:
    TextureRecord* Load(u32 fileId);
    void           Remove(TextureRecord* record);

    THash<TextureRecord, THashKeyVal<u32>>* m_textureTable = nullptr;
    u32                                     m_textureCount = 0;
    UniformFormat*                          m_uniformFormat = nullptr;
};

}  // namespace Controls
