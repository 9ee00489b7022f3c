// The material module's objects, for the modules that make materials of their own kinds
// (material data): texture sets, materials, their caches and handles.
#pragma once

#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrShader.h"

#include "Base/Rtl/Hash.h"

#include <cstring>
#include <vector>

// The textures of a material (an id of kind DDI_ID_MATERIAL), one reference on each. Equal sets
// (the same texture objects in the same order) are one object. Made by IGrTextureSetCreate: the
// texture and id arrays follow the object in its own block.
class CIGrTextureSet : public CIGrIdObject {
public:
    explicit CIGrTextureSet(u32 count);
    ~CIGrTextureSet() override;  // releases the textures, leaves the cache

    static void* operator new(size_t bytes, u32 count);  // the object and its arrays in one block
    static void  operator delete(void* block) { MemFree(block); }
    static void  operator delete(void* block, u32) { MemFree(block); }

    void RefreshIds();  // reads the ids again (last to first) when the change stamp moved

    u32                        m_count    = 0;
    CIGrTexture**              m_textures = nullptr;  // m_count entries
    u32*                       m_ids      = nullptr;  // m_count entries
    u32                        m_stamp    = 0;  // IGrTextureGetDetachCount at the last read
    u32                        m_cubeMask = 0;  // bit i: texture i is a cube texture
    bool                       m_complete = false;
    THashLink<CIGrTextureSet>  m_hashLink;
};

// The kept set of these texture objects, or a new one (an id, the cube mask, the stamp), with
// one reference for the caller. Asserts "tex" on a null texture.
CIGrTextureSet* IGrTextureSetCreate(u32 count, CIGrTexture* const* textures);

struct IGrMaterialKey {
    const CIGrTextureSet* textureSet;
    const CIGrShader*     shader;
    u32                   flags;
    u32                   sortOrder;  // 0 for binary shaders: their order comes with the setup
};
static_assert(sizeof(IGrMaterialKey) == 24);

class CIGrMaterial : public CRefObject {
public:
    CIGrMaterial();
    ~CIGrMaterial() override;  // leaves its cache, releases the set and the shader

    // Runs the shader's setup while the material is not ready (material data).
    void Prepare() {
        if (!m_ready)
            m_shader->SetupMaterial(this);
    }

    // The first creation that made or found the material, as words (for layers: the call's
    // texture objects, operations, flags, arrays, transforms, material flags and sort order), so
    // that an equal call finds it in one lookup. First among the members: a lookup reads the
    // link, the words, the sort order and the reference count, which then share a line or two.
    static constexpr u32     CREATION_INLINE = 8;  // a one-layer creation
    THashLink<CIGrMaterial>  m_creationLink;
    u32                      m_creationWords = 0;
    u32                      m_sortOrder     = 0;
    u32                      m_creationInline[CREATION_INLINE] = {};
    const u32* Creation() const { return m_creationWords <= CREATION_INLINE ? m_creationInline : m_creation.data(); }

    IGrMaterialKey           m_key = {};  // in the material cache: set, shader, flags, sort order

    CIGrTextureSet*          m_textureSet = nullptr;
    CIGrShader*              m_shader     = nullptr;
    u32                      m_flags      = 0;
    bool                     m_ready      = true;
    bool                     m_valid      = true;
    THashLink<CIGrMaterial>  m_hashLink;
    std::vector<u32>         m_creation;  // longer creations
};

// The kept material of (set, shader, flags, sort order) or a new one, with one reference for the
// caller; takes references of its own on the set and the shader. A binary shader's material is
// kept apart, found without the sort order, and starts not ready with sort order 2. The caller
// has resolved the sort order and the flags (GR_MATERIAL_SORT_MASK) already.
CIGrMaterial* IGrMaterialFindOrCreate(CIGrTextureSet* textureSet, CIGrShader* shader, u32 flags, u32 sortOrder);
// Puts another shader in (the binary setup): one reference on the new one, the old one released;
// the material is kept under its new key.
void          IGrMaterialSetShader(CIGrMaterial* material, CIGrShader* shader);
// The material an equal creation gave, with one more reference; null when none. hash is
// IGrMaterialCreationHash of the words. IGrMaterialPeekCreation: the same without the reference.
CIGrMaterial* IGrMaterialFindCreation(const u32* key, u32 words, u32 hash);
inline CIGrMaterial* IGrMaterialPeekCreation(const u32* key, u32 words, u32 hash);
// Remembers the creation for the material, unless it remembers one already.
void          IGrMaterialKeepCreation(CIGrMaterial* material, const u32* key, u32 words, u32 hash);
// The hash of a creation's words.
inline u32 IGrMaterialCreationHash(const u32* key, u32 words) {
    return GrHashWords(key, words);
}

// A new handle on the material (one reference of its own).
inline HGrMaterial IGrMaterialMakeHandle(CIGrMaterial* material) {
    return (HGrMaterial)HandleCreate(material, "HGrMaterial", GR_HANDLE_KEY_MATERIAL, nullptr, nullptr);
}

// ---- The creation index (inline: an equal creation costs this one lookup) ----------------------

// At least a slot per kept creation, so that a lookup meets about one node. Kept to the end of
// the process: materials released during shutdown still leave it.
using IGrMaterialCreationTable = THash<CIGrMaterial>;
constexpr u32 GR_MATERIAL_CREATION_SLOT_LIMIT = 1u << 16;
inline IGrMaterialCreationTable& IGrMaterialCreations() {
    static IGrMaterialCreationTable* s_table = [] {
        auto* table        = new IGrMaterialCreationTable(LINK_OFFSET(CIGrMaterial, m_creationLink), 64);
        table->m_slotLimit = GR_MATERIAL_CREATION_SLOT_LIMIT;
        return table;
    }();
    return *s_table;
}

inline CIGrMaterial* IGrMaterialPeekCreation(const u32* key, u32 words, u32 hash) {
    IGrMaterialCreationTable& table = IGrMaterialCreations();
    for (CIGrMaterial* m = table.FindHash(hash); m; m = table.NextHash(m)) {
        if (m->m_creationWords == words && !std::memcmp(m->Creation(), key, words * sizeof(u32)))
            return m;
    }
    return nullptr;
}
