// The material module's objects, for the modules that make materials of their own kinds
// (material data): texture sets, materials, their caches and handles.
#pragma once

#include "Engine/Gr/GrId.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Shader/GrShader.h"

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
    // that an equal call finds it in one lookup. First among the members: a lookup compares the
    // words and the handle then counts the reference, all within the object's first 64 bytes.
    // m_creationWords is 0 while the material is not in the creation index.
    static constexpr u32     CREATION_INLINE = 8;  // a one-layer creation
    u32                      m_creationWords = 0;
    u32                      m_sortOrder     = 0;
    u32                      m_creationInline[CREATION_INLINE] = {};
    u32                      m_creationHash = 0;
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

// The creation hashes: words mixed in by multiplies, finished by one more whose top half is the
// hash (a bit of the value changes the product's bits from its own up, so the top bits depend on
// all of them; the index takes its first choice from the top bits).
// Only the creation index uses them (an in-memory table; nothing stores or compares them
// elsewhere), so a creation kind may hash its words its own way as long as it always does so.
constexpr u64 GR_MATERIAL_CREATION_MIX = 0x9E3779B97F4A7C15ull;
inline u64 IGrMaterialCreationMix(u64 hash, u64 value) {
    hash = (hash ^ value) * GR_MATERIAL_CREATION_MIX;
    return hash ^ (hash >> 29);
}
inline u32 IGrMaterialCreationFinish(u64 value) {
    return (u32)((value * GR_MATERIAL_CREATION_MIX) >> 32);
}
// The hash of a creation's words, taken in pairs as 64-bit values.
inline u32 IGrMaterialCreationHash(const u32* key, u32 words) {
    u64 hash = words;
    u32 i    = 0;
    for (; i + 1 < words; i += 2)
        hash = IGrMaterialCreationMix(hash, key[i] | (u64)key[i + 1] << 32);
    if (i < words)
        hash = IGrMaterialCreationMix(hash, key[i]);
    return IGrMaterialCreationFinish(hash);
}

// A new handle on the material (one reference of its own).
inline HGrMaterial IGrMaterialMakeHandle(CIGrMaterial* material) {
    return (HGrMaterial)HandleCreate(material, "HGrMaterial", GR_HANDLE_KEY_MATERIAL, nullptr, nullptr);
}

// ---- The creation index (inline: an equal creation costs this one lookup) ----------------------

// Open addressing with linear probing over {material, hash} pairs, at most half of them in use,
// so that a lookup reads about one pair and compares words only where the hash matches. A pair's
// first choice comes from the top bits of the hash. Game thread only; kept to the end of the
// process (materials released during shutdown still leave it), its pairs never freed.
struct IGrMaterialCreationSlot {
    CIGrMaterial* material;  // null: free
    u32           hash;
};

class CIGrMaterialCreationIndex {
public:
    constexpr CIGrMaterialCreationIndex() = default;

    CIGrMaterial* Find(const u32* key, u32 words, u32 hash) const {
        for (u32 at = Home(hash);; at = (at + 1) & m_mask) {
            const IGrMaterialCreationSlot& slot = m_slots[at];
            if (!slot.material)
                return nullptr;
            if (slot.hash == hash && Matches(slot.material, key, words))
                return slot.material;
        }
    }
    void Add(CIGrMaterial* material, u32 hash);  // doubles the pairs first when more than half would be in use
    void Remove(const CIGrMaterial* material);   // a material that is in the index
    u32  Count() const { return m_count; }
    u32  SlotCount() const { return m_mask + 1; }

private:
    static bool Matches(const CIGrMaterial* material, const u32* key, u32 words) {
        return material->m_creationWords == words && !std::memcmp(material->Creation(), key, words * sizeof(u32));
    }
    u32  Home(u32 hash) const { return (u32)((u64)hash >> m_shift); }
    void Place(CIGrMaterial* material, u32 hash);

    static constexpr u32 FIRST_SLOTS = 64;
    static inline IGrMaterialCreationSlot s_none[1] = {};  // before the first creation: one free pair

    IGrMaterialCreationSlot* m_slots = s_none;
    u32                      m_mask  = 0;
    u32                      m_shift = 32;  // 32 - log2(pairs)
    u32                      m_count = 0;
};

inline constinit CIGrMaterialCreationIndex s_grMaterialCreations;

inline CIGrMaterial* IGrMaterialPeekCreation(const u32* key, u32 words, u32 hash) {
    return s_grMaterialCreations.Find(key, words, hash);
}
