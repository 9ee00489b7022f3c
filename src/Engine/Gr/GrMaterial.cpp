// Material objects and texture sets: their caches, the queries and the texture-set callback.
#include "Engine/Gr/GrMaterialPriv.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/HashKey.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrTexturePriv.h"

#include <cstring>

namespace {

using SetTable      = THash<CIGrTextureSet>;
using MaterialTable = THash<CIGrMaterial, THashKeyVal<IGrMaterialKey>>;

constexpr u32 MATERIAL_CACHE_BUILT  = 0;
constexpr u32 MATERIAL_CACHE_BINARY = 1;  // material data: found without the sort order

// Kept to the end of the process: objects released during shutdown still leave them.
SetTable& Sets() {
    // The table holds plain pointers and takes no reference; a set unlinks itself in its
    // destructor, so an entry never outlives its object.
    static auto* s_sets = new SetTable(LINK_OFFSET(CIGrTextureSet, m_hashLink), 8);
    return *s_sets;
}
// Both tables are built together on the first call. A material has to be unlinked from the table
// it was added to, so callers pass the IsBinary() value of the shader it had when Keep ran.
MaterialTable& Materials(bool binary) {
    static auto* s_tables = [] {
        auto* tables = new MaterialTable[2];
        for (u32 k = 0; k < 2; ++k)
            tables[k].Init(LINK_OFFSET(CIGrMaterial, m_hashLink), 8);
        return tables;
    }();
    return s_tables[binary ? MATERIAL_CACHE_BINARY : MATERIAL_CACHE_BUILT];
}

using CreationTable = THash<CIGrMaterial>;
CreationTable& Creations() {
    static auto* s_creations = new CreationTable(LINK_OFFSET(CIGrMaterial, m_creationLink), 8);
    return *s_creations;
}

// Raised in the constructors and lowered in the destructors without locking, so objects have to be
// created and released on one thread or under outside synchronisation.
u32 s_materialCount = 0;
u32 s_setCount      = 0;

// Hashes the pointer values, not the texture contents, so order matters: {a, b} and {b, a} are
// different sets.
u32 SetHash(u32 count, CIGrTexture* const* textures) {
    return BlockHash(textures, count * (u32)sizeof(CIGrTexture*));
}

IGrMaterialKey KeyOf(const CIGrTextureSet* set, const CIGrShader* shader, u32 flags, u32 sortOrder) {
    IGrMaterialKey key;
    // Clears any padding as well, so keys with equal fields are also equal byte for byte.
    std::memset(&key, 0, sizeof key);
    key.textureSet = set;
    key.shader     = shader;
    key.flags      = flags;
    // A binary shader's key ignores the requested order: requests for orders 5 and 11 with the
    // same set, shader and flags both look up 0 and share one material.
    key.sortOrder  = shader->IsBinary() ? 0 : sortOrder;
    return key;
}

// Builds the key from the material's current fields, so set, shader, flags and sort order must be
// final and the material must not be linked in either table. No reference is taken for the table.
void Keep(CIGrMaterial* material) {
    material->SetKey(KeyOf(material->m_textureSet, material->m_shader, material->m_flags, material->m_sortOrder));
    Materials(material->m_shader->IsBinary()).Add(material, material->GetHash());
}

}  // namespace

// ---- Texture sets ------------------------------------------------------------------------------------

CIGrTextureSet::CIGrTextureSet() : CIGrIdObject(DDI_ID_MATERIAL) {
    ++s_setCount;
}

CIGrTextureSet::~CIGrTextureSet() {
    // Leaves the table before the textures are released, so a lookup can't find a set whose
    // textures are already going away.
    if (m_hashLink.IsLinked())
        Sets().Unlink(this);
    for (CIGrTexture* texture : m_textures)
        IGrTextureRelease(texture);
    --s_setCount;
}

// Texture ids are cached and fetched again only when the global detach count has moved since the
// last fetch. Code that reads m_ids calls this first, otherwise it may see the id of a detached
// texture.
void CIGrTextureSet::RefreshIds() {
    const u32 stamp = IGrTextureGetDetachCount();
    if (stamp == m_stamp)
        return;
    for (size_t i = m_textures.size(); i-- > 0;)
        m_ids[i] = IGrTextureGetId(m_textures[i]);
    // Stores the count read before the loop, so if fetching an id raised the count, the next call
    // would refresh once more.
    m_stamp = stamp;
}

// Returns a set with one reference for the caller, either an existing set with the same textures
// in the same order or a new one. Null textures assert; a count of 0 is allowed, and all such
// requests share one empty set.
CIGrTextureSet* IGrTextureSetCreate(u32 count, CIGrTexture* const* textures) {
    for (u32 i = 0; i < count; ++i)
        ASSERT_MSG(textures[i], "tex");
    const u32 hash = SetHash(count, textures);
    SetTable& sets = Sets();
    for (CIGrTextureSet* set = sets.FindHash(hash); set; set = sets.NextHash(set)) {
        // Equal hashes don't prove equal sets, so count and pointers are compared too. The set's
        // references keep its textures alive, so a stored address can't be reused by another
        // texture meanwhile.
        if (set->m_textures.size() == count &&
            (!count || !std::memcmp(set->m_textures.data(), textures, count * sizeof(CIGrTexture*)))) {
            set->AddRef();
            return set;
        }
    }
    auto* set = new CIGrTextureSet;
    set->m_textures.assign(textures, textures + count);
    set->m_ids.resize(count);
    for (u32 i = 0; i < count; ++i) {
        IGrTextureAddRef(textures[i]);
        set->m_ids[i] = IGrTextureGetId(textures[i]);
        if (IGrTextureGetType(textures[i]) == DDI_TEXTURE_CUBE)
            set->m_cubeMask |= 1u << (i & 31);
    }
    set->m_stamp = IGrTextureGetDetachCount();
    set->AddRef();
    sets.Add(set, hash);
    return set;
}

u32 IGrTextureSetGetLiveCount() {
    return s_setCount;
}

// The id must belong to a live set, as the lookup result is used unchecked. The returned array is
// the set's own storage: it is valid only while the set lives, and a later refresh may rewrite it.
void DdiMaterialGetTextures(u32 textureSetId, u32* count, const u32** textureIds) {
    auto* set = static_cast<CIGrTextureSet*>(IGrIdLookup(DDI_ID_MATERIAL, textureSetId));
    set->RefreshIds();
    *count      = (u32)set->m_ids.size();
    *textureIds = set->m_ids.data();
}

// ---- Materials -----------------------------------------------------------------------------------------

CIGrMaterial::CIGrMaterial() {
    ++s_materialCount;
}

CIGrMaterial::~CIGrMaterial() {
    if (m_creationLink.IsLinked())
        Creations().Unlink(this);
    // Must come before the shader is released, because the shader decides which of the two tables
    // holds the material.
    if (m_hashLink.IsLinked())
        Materials(m_shader->IsBinary()).Unlink(this);
    m_textureSet->Release();
    m_shader->Release();
    --s_materialCount;
}

// Returns a material with one reference for the caller. A new material takes its own references on
// the set and the shader, so the caller keeps the ones it passed in.
CIGrMaterial* IGrMaterialFindOrCreate(CIGrTextureSet* textureSet, CIGrShader* shader, u32 flags, u32 sortOrder) {
    ASSERT(textureSet);
    ASSERT(shader);
    const IGrMaterialKey key = KeyOf(textureSet, shader, flags, sortOrder);
    if (CIGrMaterial* kept = Materials(shader->IsBinary()).Find(key)) {
        kept->AddRef();
        return kept;
    }
    auto* material         = new CIGrMaterial;
    material->m_textureSet = textureSet;
    material->m_shader     = shader;
    material->m_flags      = flags;
    // The 2 doesn't affect lookups, because KeyOf writes 0 for binary shaders.
    material->m_sortOrder  = shader->IsBinary() ? 2 : sortOrder;
    material->m_ready      = !shader->IsBinary();
    textureSet->AddRef();
    shader->AddRef();
    material->AddRef();
    Keep(material);
    return material;
}

void IGrMaterialSetShader(CIGrMaterial* material, CIGrShader* shader) {
    ASSERT(shader);
    if (shader == material->m_shader)
        return;
    // Unlinking needs the old shader to pick the table, and the key contains the shader pointer,
    // so the entry is removed before the change and added again by Keep afterwards.
    if (material->m_hashLink.IsLinked())
        Materials(material->m_shader->IsBinary()).Unlink(material);
    // The new shader is referenced before the old one is released, in case the old one held the
    // last reference to it.
    shader->AddRef();
    material->m_shader->Release();
    material->m_shader = shader;
    Keep(material);
}

// Rotates left by 5 before each XOR, so word order counts: {1, 2} folds to 1, then 32 ^ 2 = 34,
// while {2, 1} folds to 2, then 64 ^ 1 = 65.
u32 IGrMaterialCreationHash(const u32* key, u32 words) {
    // Every word goes into one 32-bit value, which the table hash then mixes.
    u32 folded = 0;
    for (u32 i = 0; i < words; ++i)
        folded = ((folded << 5) | (folded >> 27)) ^ key[i];
    return HashKey32(&folded);
}

// Finds a material by the words it was created from without adding a reference, so the result is
// good only while someone else holds it. Word count and then every word are compared, since
// different keys can share a hash.
CIGrMaterial* IGrMaterialPeekCreation(const u32* key, u32 words, u32 hash) {
    CreationTable& table = Creations();
    for (CIGrMaterial* m = table.FindHash(hash); m; m = table.NextHash(m)) {
        if (m->m_creationWords != words)
            continue;
        const u32* kept = m->Creation();
        u32        i    = 0;
        while (i < words && kept[i] == key[i])
            ++i;
        if (i == words)
            return m;
    }
    return nullptr;
}

CIGrMaterial* IGrMaterialFindCreation(const u32* key, u32 words, u32 hash) {
    CIGrMaterial* material = IGrMaterialPeekCreation(key, words, hash);
    if (material)
        material->AddRef();
    return material;
}

// Only the first key given to a material is kept; later calls do nothing. The hash must be
// IGrMaterialCreationHash of the same words, or IGrMaterialPeekCreation won't find the entry. The
// words are copied, so the caller's array may go away.
void IGrMaterialKeepCreation(CIGrMaterial* material, const u32* key, u32 words, u32 hash) {
    if (material->m_creationLink.IsLinked())
        return;
    material->m_creationWords = words;
    if (words <= CIGrMaterial::CREATION_INLINE)
        std::memcpy(material->m_creationInline, key, words * sizeof(u32));
    else
        material->m_creation.assign(key, key + words);
    Creations().Add(material, hash);
}

HGrMaterial IGrMaterialMakeHandle(CIGrMaterial* material) {
    return (HGrMaterial)HandleCreate(material, "HGrMaterial", GR_HANDLE_KEY_MATERIAL, nullptr, nullptr);
}

CIGrMaterial* IGrMaterialFromHandle(HGrMaterial material) {
    auto* ptr = HandleGetObjectAs<CIGrMaterial>(material, GR_HANDLE_KEY_MATERIAL);
    ASSERT(ptr);
    return ptr;
}

void IGrMaterialAddRef(CIGrMaterial* material) {
    material->AddRef();
}

void IGrMaterialRelease(CIGrMaterial* material) {
    material->Release();
}

u32 IGrMaterialGetLiveCount() {
    return s_materialCount;
}

// ---- Queries -------------------------------------------------------------------------------------------

void GrMaterialGetRenderInfo(CIGrMaterial* material, u32* shaderId, u32* shaderFlags, u32* textureSetId,
                             u32* materialFlags, u32* sortOrder) {
    // Prepare comes before any field is read, as in the other queries that call it, so the results
    // reflect the prepared state.
    material->Prepare();
    ASSERT_MSG(material->m_sortOrder != GR_SORT_DEFAULT, "m_sortOrder != GR_SORT_DEFAULT");
    ASSERT_MSG(material->m_shader, "m_shader");
    *shaderId      = material->m_shader->m_id;
    *shaderFlags   = material->m_shader->m_shaderFlags;
    *textureSetId  = material->m_textureSet->m_id;
    *materialFlags = material->m_flags;
    *sortOrder     = material->m_sortOrder;
}

u32 GrMaterialGetTexArrayRange(CIGrMaterial* material) {
    material->Prepare();
    return material->m_shader->m_texArrayRange;
}

u32 GrMaterialGetTexTransformRange(CIGrMaterial* material) {
    material->Prepare();
    return material->m_shader->m_texTransformRange;
}

bool GrMaterialIsValid(CIGrMaterial* material) {
    material->Prepare();
    return material->m_valid;
}

// Without GR_MATERIAL_WAIT_FOR_TEXTURES a valid material counts as ready even while its textures
// are still pending.
bool GrMaterialIsReady(CIGrMaterial* material) {
    material->Prepare();
    if (!material->m_valid)
        return false;
    if (!(material->m_flags & GR_MATERIAL_WAIT_FOR_TEXTURES))
        return true;
    if (!material->m_ready)
        return false;
    CIGrTextureSet* set = material->m_textureSet;
    if (set->m_complete)
        return true;
    for (CIGrTexture* texture : set->m_textures)
        if (!IGrTextureIsReady(texture))
            return false;
    // Remembered on the set, so every material sharing it skips the walk from now on. An empty set
    // gets here at once.
    set->m_complete = true;
    return true;
}

bool GrMaterialIsReadyHandle(HGrMaterial material) {
    return GrMaterialIsReady(IGrMaterialFromHandle(material));
}

void GrMaterialUseTextures(CIGrMaterial* material, u32 deviceId, u32 shaderQuality, float distance) {
    CIGrTextureSet* set = material->m_textureSet;
    // Brings the ids up to date first, so that the ids marked as used are not those of detached
    // textures.
    set->RefreshIds();
    GrIdMarkUsed(deviceId, (u32)set->m_ids.size(), set->m_ids.data(), material->m_shader->GetQualityValue(shaderQuality),
                 distance);
}

// ---- Flags and sort orders -------------------------------------------------------------------------------

u32 GrMaterialFlagsToShaderFlags(u32 f, u32 sortOrder) {
    u32 s = 0;
    if (f & GR_MATERIAL_ALLOW_ANISOTROPIC)
        s |= GR_SHADER_ALLOW_ANISOTROPIC;
    if (f & 0x8)
        s |= 0x20;
    if (f & 0x10)
        s |= 0x40;
    if (f & GR_MATERIAL_NO_DEPTH_TEST)
        s |= GR_SHADER_NO_DEPTH_TEST;
    if (f & GR_MATERIAL_NO_DEPTH_WRITE)
        s |= GR_SHADER_NO_DEPTH_WRITE;
    // Exactly one cull mode is always set. Disabled culling wins over the stencil-decrement case,
    // which culls the opposite winding from the default.
    if (f & GR_MATERIAL_DISABLE_CULLING)
        s |= GR_SHADER_CULL_NONE;
    else if (f & GR_MATERIAL_STENCIL_DECR)
        s |= GR_SHADER_CULL_CW;
    else
        s |= GR_SHADER_CULL_CCW;
    if (f & 0x400)
        s |= 0x800 | GR_SHADER_VERTEX_PROGRAM;
    if (f & 0x8000)
        s |= 0x8000 | GR_SHADER_VERTEX_PROGRAM;
    // At most one of these four is translated, in this order of priority: a material with both the
    // increment and test flags gets only GR_SHADER_STENCIL_INCR.
    if (f & GR_MATERIAL_STENCIL_INCR)
        s |= GR_SHADER_STENCIL_INCR;
    else if (f & GR_MATERIAL_STENCIL_DECR)
        s |= GR_SHADER_STENCIL_DECR;
    else if (f & GR_MATERIAL_STENCIL_TEST)
        s |= GR_SHADER_STENCIL_TEST;
    else if (f & 0x10000)
        s |= 0x10000;
    if (f & GR_MATERIAL_USES_CONST_COLOR)
        s |= GR_SHADER_USES_CONST_COLOR;
    if (f & GR_MATERIAL_USES_DIFFUSE)
        s |= GR_SHADER_USES_DIFFUSE;
    if (f & 0x2000000)
        s |= 0x80000000;
    if (sortOrder == 1)
        s |= GR_SHADER_SORT_ORDER_1;
    return s;
}

// Looks only at the low 24 bits, so higher flags such as 0x2000000 are dropped silently. Unlike
// GrMaterialFlagsToShaderFlags, it sets no cull bit unless culling is disabled.
u32 GrMaterialFlagsToBinaryShaderFlags(u32 materialFlags) {
    const u32 f            = materialFlags & 0xFFFFFF;
    // Covers 0x8, 0x10, 0x400, 0x8000 and 0x10000, which the non-binary translation accepts, plus
    // the three bits of 0x700000.
    const u32 invalidFlags = 0x718418;
    ASSERT_MSG(!(f & invalidFlags), "!(materialFlags & invalidFlags)");
    u32 s = 0;
    if (f & GR_MATERIAL_ALLOW_ANISOTROPIC)
        s |= GR_SHADER_ALLOW_ANISOTROPIC;
    if (f & GR_MATERIAL_NO_DEPTH_TEST)
        s |= GR_SHADER_NO_DEPTH_TEST;
    if (f & GR_MATERIAL_NO_DEPTH_WRITE)
        s |= GR_SHADER_NO_DEPTH_WRITE;
    if (f & GR_MATERIAL_DISABLE_CULLING)
        s |= GR_SHADER_CULL_NONE;
    if (f & 0x4000)
        s |= 0x1000;
    return s;
}

// Turns a requested order into one that suits the shader. Misfits are logged and replaced: order 2
// on a translucent shader becomes 11, and order 11 on an opaque one becomes 2.
u32 GrMaterialResolveSortOrder(u32 sortOrder, u32 materialFlags, u32 shaderFlags) {
    ASSERT_MSG(sortOrder < GR_SORTS, "sortOrder < GR_SORTS");
    const bool translucent = (shaderFlags & GR_SHADER_TRANSLUCENT) != 0;
    if (sortOrder == GR_SORT_DEFAULT) {
        // Stencil flags are tested before translucency, so a translucent stencil material still
        // defaults to 12, 13 or 14.
        if (materialFlags & GR_MATERIAL_STENCIL_INCR)
            return 12;
        if (materialFlags & GR_MATERIAL_STENCIL_DECR)
            return 13;
        if (materialFlags & GR_MATERIAL_STENCIL_TEST)
            return 14;
        return translucent ? 11 : 2;
    }
    if (translucent) {
        if (sortOrder >= 1 && sortOrder <= 3) {
            LogMsgW(LOG_ERROR, u"Sort order %u not valid for translucent material", sortOrder);
            return 11;
        }
        return sortOrder;
    }
    const bool fits = (sortOrder >= 1 && sortOrder <= 3) || (sortOrder >= 12 && sortOrder <= 14);
    if (!fits) {
        LogMsgW(LOG_ERROR, u"Sort order %u not valid for opaque material", sortOrder);
        return 2;
    }
    return sortOrder;
}
