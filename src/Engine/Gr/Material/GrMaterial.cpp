// Material objects and texture sets: their caches, the queries and the texture-set callback.
#include "Engine/Gr/Material/GrMaterialPriv.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/HashKey.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"

#include <cstring>

namespace {

using SetTable      = THash<CIGrTextureSet>;
using MaterialTable = THash<CIGrMaterial>;

// Indices into the two tables that Materials returns.
constexpr u32 MATERIAL_CACHE_BUILT  = 0;
constexpr u32 MATERIAL_CACHE_BINARY = 1;  // material data: found without the sort order

// Kept to the end of the process: objects released during shutdown still leave them.
SetTable& Sets() {
    static auto* s_sets = new SetTable(LINK_OFFSET(CIGrTextureSet, m_hashLink), 8);
    return *s_sets;
}
MaterialTable& Materials(bool binary) {
    // Both tables are made together by the first call, whichever of the two it asks for; each then
    // has to be told where the link sits in a material.
    static auto* s_tables = [] {
        auto* tables = new MaterialTable[2];
        for (u32 k = 0; k < 2; ++k)
            tables[k].Init(LINK_OFFSET(CIGrMaterial, m_hashLink), 8);
        return tables;
    }();
    return s_tables[binary ? MATERIAL_CACHE_BINARY : MATERIAL_CACHE_BUILT];
}

// Live object counts, changed only by the constructors and destructors below.
u32 s_materialCount = 0;
u32 s_setCount      = 0;

// GrHashWords of the texture objects' addresses as words (low, high).
u32 SetHash(u32 count, CIGrTexture* const* textures) {
    // Rotating by 5 before each step makes the hash depend on the order of the textures, as a
    // set's layers are ordered. An empty set hashes to the fold of 0, so all empty sets meet in
    // one entry.
    u32 a = 0, b = 0;
    for (u32 i = 0; i < count; ++i) {
        const u64 texture = (u64)(uintptr_t)textures[i];
        a                 = ((a << 5) | (a >> 27)) ^ (u32)texture;
        b                 = ((b << 5) | (b >> 27)) ^ (u32)(texture >> 32);
    }
    // The high word is turned by 16 bits before the two are joined, so its low bits do not land on
    // those of the low word.
    return GrHashFolded(a ^ ((b << 16) | (b >> 16)));
}

u32 MaterialHash(const IGrMaterialKey& key) {
    // The key is hashed and compared as raw bytes. A field added to it must keep this size check,
    // the word count below and the zeroing in KeyOf in step.
    static_assert(sizeof(IGrMaterialKey) == 6 * sizeof(u32));
    u32 words[6];
    std::memcpy(words, &key, sizeof words);
    return GrHashWords(words, 6);
}

IGrMaterialKey KeyOf(const CIGrTextureSet* set, const CIGrShader* shader, u32 flags, u32 sortOrder) {
    IGrMaterialKey key;
    // Cleared as a whole, so that any byte no field covers is equal in equal keys; the memcmp in
    // IGrMaterialFindOrCreate needs that.
    std::memset(&key, 0, sizeof key);
    key.textureSet = set;
    key.shader     = shader;
    key.flags      = flags;
    // For material data the order is left out of the key: requests with orders 2 and 11 for the
    // same set, shader and flags find one material.
    key.sortOrder  = shader->IsBinary() ? 0 : sortOrder;
    return key;
}

// Files a material under a key rebuilt from its present fields. It must not be linked at that
// time, and no search is made for another material with an equal key.
void Keep(CIGrMaterial* material) {
    material->m_key = KeyOf(material->m_textureSet, material->m_shader, material->m_flags, material->m_sortOrder);
    Materials(material->m_shader->IsBinary()).Add(material, MaterialHash(material->m_key));
}

}  // namespace

// ---- Texture sets ------------------------------------------------------------------------------------

CIGrTextureSet::CIGrTextureSet(u32 count) : CIGrIdObject(DDI_ID_MATERIAL), m_count(count) {
    // Both arrays lie in the same allocation, right behind the object: first the texture pointers,
    // then the ids. The pointers come first because they need the stricter alignment.
    m_textures = (CIGrTexture**)(this + 1);
    m_ids      = (u32*)(m_textures + count);
    ++s_setCount;
}

// The count given here must be the one given to the constructor, which lays out the arrays in the
// space reserved here. With 8-byte pointers, 3 textures add 3 * (8 + 4) = 36 bytes.
void* CIGrTextureSet::operator new(size_t bytes, u32 count) {
    static_assert(sizeof(CIGrTextureSet) % alignof(CIGrTexture*) == 0);
    return MemAlloc((u32)(bytes + count * (sizeof(CIGrTexture*) + sizeof(u32))), 0, __FILE__, __LINE__);
}

CIGrTextureSet::~CIGrTextureSet() {
    // The entry must go before the memory does, or a later lookup would walk through a dead set.
    if (m_hashLink.IsLinked())
        Sets().Unlink(this);
    for (u32 i = 0; i < m_count; ++i)
        IGrTextureRelease(m_textures[i]);
    --s_setCount;
}

void CIGrTextureSet::RefreshIds() {
    // Read once, before the ids: should the count move during the loop, the older stamp is stored
    // and the next call reads the ids again.
    const u32 stamp = IGrTextureGetDetachCount();
    if (stamp == m_stamp)
        return;
    for (u32 i = m_count; i-- > 0;)
        m_ids[i] = IGrTextureGetId(m_textures[i]);
    m_stamp = stamp;
}

// Returns the set of exactly these textures in this order, shared when one is alive, with one
// reference for the caller in both cases.
CIGrTextureSet* IGrTextureSetCreate(u32 count, CIGrTexture* const* textures) {
    ASSERT(count <= MAX_ALLOC / 16);
    for (u32 i = 0; i < count; ++i)
        ASSERT_MSG(textures[i], "tex");
    const u32 hash = SetHash(count, textures);
    SetTable& sets = Sets();
    for (CIGrTextureSet* set = sets.FindHash(hash); set; set = sets.NextHash(set)) {
        // An equal hash is no proof, so count and pointers are compared too. An empty set skips
        // memcmp, as its texture pointer may be null.
        if (set->m_count == count && (!count || !std::memcmp(set->m_textures, textures, count * sizeof(CIGrTexture*)))) {
            set->AddRef();
            return set;
        }
    }
    auto* set = new (count) CIGrTextureSet(count);
    for (u32 i = 0; i < count; ++i) {
        set->m_textures[i] = textures[i];
        // The set holds its own reference on each texture until its destructor releases it; a
        // texture listed twice is held twice.
        IGrTextureAddRef(textures[i]);
        set->m_ids[i] = IGrTextureGetId(textures[i]);
        if (IGrTextureGetType(textures[i]) == DDI_TEXTURE_CUBE)
            set->m_cubeMask |= 1u << (i & 31);
    }
    set->m_stamp = IGrTextureGetDetachCount();
    // This reference is the caller's. The table entry has none of its own and is removed by the
    // destructor.
    set->AddRef();
    sets.Add(set, hash);
    return set;
}

u32 IGrTextureSetGetLiveCount() {
    return s_setCount;
}

// Hands out the set's own id array, not a copy: it lasts as long as the set, and a later refresh
// rewrites it in place.
void DdiMaterialGetTextures(u32 textureSetId, u32* count, const u32** textureIds) {
    auto* set = static_cast<CIGrTextureSet*>(IGrIdLookup(DDI_ID_MATERIAL, textureSetId));
    set->RefreshIds();
    *count      = set->m_count;
    *textureIds = set->m_ids;
}

// ---- Materials -----------------------------------------------------------------------------------------

CIGrMaterial::CIGrMaterial() {
    ++s_materialCount;
}

CIGrMaterial::~CIGrMaterial() {
    // Zero words means the material never entered the creation index, where Remove would assert.
    if (m_creationWords)
        s_grMaterialCreations.Remove(this);
    // The shader tells which table holds the material, so this comes before the shader is
    // released.
    if (m_hashLink.IsLinked())
        Materials(m_shader->IsBinary()).Unlink(this);
    m_textureSet->Release();
    m_shader->Release();
    --s_materialCount;
}

// Returns the material of this set, shader, flags and order with a reference for the caller. The
// caller keeps its own references on the set and the shader; a new material takes further ones,
// which its destructor gives back.
CIGrMaterial* IGrMaterialFindOrCreate(CIGrTextureSet* textureSet, CIGrShader* shader, u32 flags, u32 sortOrder) {
    ASSERT(textureSet);
    ASSERT(shader);
    // The key is hashed once, for the lookup and for the new material's entry.
    const IGrMaterialKey key   = KeyOf(textureSet, shader, flags, sortOrder);
    const u32            hash  = MaterialHash(key);
    MaterialTable&       table = Materials(shader->IsBinary());
    for (CIGrMaterial* kept = table.FindHash(hash); kept; kept = table.NextHash(kept)) {
        if (!std::memcmp(&kept->m_key, &key, sizeof key)) {
            kept->AddRef();
            return kept;
        }
    }
    auto* material         = new CIGrMaterial;
    material->m_textureSet = textureSet;
    material->m_shader     = shader;
    material->m_flags      = flags;
    // Material data starts at order 2 whatever was asked for, in line with its key, which leaves
    // the order out.
    material->m_sortOrder  = shader->IsBinary() ? 2 : sortOrder;
    // While this is false, GrMaterialIsReady refuses a material that waits for its textures.
    material->m_ready      = !shader->IsBinary();
    textureSet->AddRef();
    shader->AddRef();
    material->AddRef();
    material->m_key = key;
    table.Add(material, hash);
    return material;
}

void IGrMaterialSetShader(CIGrMaterial* material, CIGrShader* shader) {
    ASSERT(shader);
    if (shader == material->m_shader)
        return;
    // Taken out while the old shader is still in place, because that shader selects the table. The
    // key is about to change as well, and a linked entry would stay under the old hash.
    if (material->m_hashLink.IsLinked())
        Materials(material->m_shader->IsBinary()).Unlink(material);
    // The new shader is held before the old one is let go, as the release may destroy the old one
    // and what it holds.
    shader->AddRef();
    material->m_shader->Release();
    material->m_shader = shader;
    // Files the material under its new key, in the other table if the new shader differs in being
    // binary.
    Keep(material);
}

// The peek adds no reference; this form adds one for the caller when a material is found, and
// returns null otherwise.
CIGrMaterial* IGrMaterialFindCreation(const u32* key, u32 words, u32 hash) {
    CIGrMaterial* material = IGrMaterialPeekCreation(key, words, hash);
    if (material)
        material->AddRef();
    return material;
}

void IGrMaterialKeepCreation(CIGrMaterial* material, const u32* key, u32 words, u32 hash) {
    // A count of zero marks a material without an index entry, so an empty key cannot be kept.
    ASSERT(words);
    // A material keeps only the first key. Another creation call that ends at the same material is
    // not indexed and takes the full path each time.
    if (material->m_creationWords)
        return;
    material->m_creationWords = words;
    material->m_creationHash  = hash;
    // The words are copied, since the layer path passes a key on its stack. Short keys stay inside
    // the material; longer ones go to the vector.
    if (words <= CIGrMaterial::CREATION_INLINE)
        std::memcpy(material->m_creationInline, key, words * sizeof(u32));
    else
        material->m_creation.assign(key, key + words);
    s_grMaterialCreations.Add(material, hash);
}

// ---- The creation index ------------------------------------------------------------------------------

void CIGrMaterialCreationIndex::Place(CIGrMaterial* material, u32 hash) {
    // Linear probing from the hash's first choice, wrapping through the mask: with 8 slots, 0
    // follows 7. It ends only at a free slot, which Add guarantees by keeping the table at most
    // half full.
    u32 at = Home(hash);
    while (m_slots[at].material)
        at = (at + 1) & m_mask;
    m_slots[at] = {material, hash};
}

void CIGrMaterialCreationIndex::Add(CIGrMaterial* material, u32 hash) {
    ASSERT(material);
    // Grows before the new pair would fill more than half: with 16 slots the eighth pair still
    // fits (16 > 16 fails) and the ninth doubles the table (18 > 16).
    if ((m_count + 1) * 2 > m_mask + 1) {
        IGrMaterialCreationSlot* old      = m_slots;
        const u32                oldCount = m_mask + 1;
        // s_none stands for the table before its first allocation; it is replaced by FIRST_SLOTS
        // slots and not freed below. Counts have to stay powers of two for the mask and the shift.
        const u32                count    = old == s_none ? FIRST_SLOTS : oldCount * 2;
        ASSERT(count <= MAX_ALLOC / sizeof(IGrMaterialCreationSlot));
        // Zeroed memory makes each slot free, as a null material marks a free slot.
        m_slots = (IGrMaterialCreationSlot*)MemAlloc(count * (u32)sizeof(IGrMaterialCreationSlot), MEM_FLAG_ZERO,
                                                     __FILE__, __LINE__);
        m_mask  = count - 1;
        // Leaves log2(count) bits of a 32-bit value: 64 slots give a shift of 26, and so an index
        // from 0 to 63.
        m_shift = 32 - (u32)__builtin_ctz(count);
        // First choices change with the table size, so the pairs are placed anew. The hash stored
        // beside each pointer spares a look into the material.
        for (u32 i = 0; i < oldCount; ++i) {
            if (old[i].material)
                Place(old[i].material, old[i].hash);
        }
        if (old != s_none)
            MemFree(old);
    }
    Place(material, hash);
    ++m_count;
}

// Needs the material's m_creationHash to be the hash it was added with, since the search starts
// there.
void CIGrMaterialCreationIndex::Remove(const CIGrMaterial* material) {
    const u32 hash = material->m_creationHash;
    u32       at   = Home(hash);
    while (m_slots[at].material != material) {
        // A free slot ends the run, so reaching one means the material is not in the index.
        ASSERT(m_slots[at].material);
        at = (at + 1) & m_mask;
    }
    // Later pairs of the run move up into the gap unless that would put them before their first
    // choice, so that every pair stays reachable from its first choice without a free pair between.
    for (u32 next = (at + 1) & m_mask; m_slots[next].material; next = (next + 1) & m_mask) {
        // Compares the pair's distance from its first choice with its distance from the gap, both
        // modulo the table size. With 8 slots, a gap at 3 and a pair at 5, first choice 3 moves (2
        // >= 2) and first choice 4 stays (1 < 2). Across the end, a pair at 1 with first choice 7
        // moves into a gap at 0 (2 >= 1).
        if (((next - Home(m_slots[next].hash)) & m_mask) >= ((next - at) & m_mask)) {
            m_slots[at] = m_slots[next];
            at          = next;
        }
    }
    // Only the last gap is cleared; earlier ones were filled by the pairs moved up.
    m_slots[at] = {};
    --m_count;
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
    // Comes before the reads below, since the setup of material data may still have to run.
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

bool GrMaterialIsReady(CIGrMaterial* material) {
    material->Prepare();
    if (!material->m_valid)
        return false;
    if (!(material->m_flags & GR_MATERIAL_WAIT_FOR_TEXTURES))
        return true;
    if (!material->m_ready)
        return false;
    CIGrTextureSet* set = material->m_textureSet;
    // The answer is kept on the set, so materials that share the set skip the loop once one of
    // them has found it complete.
    if (set->m_complete)
        return true;
    // Stops at the first texture not loaded and keeps nothing, so the next call asks again; an
    // empty set passes at once.
    for (u32 i = 0; i < set->m_count; ++i)
        if (!IGrTextureIsReady(set->m_textures[i]))
            return false;
    set->m_complete = true;
    return true;
}

bool GrMaterialIsReadyHandle(HGrMaterial material) {
    return GrMaterialIsReady(IGrMaterialFromHandle(material));
}

void GrMaterialUseTextures(CIGrMaterial* material, u32 deviceId, u32 shaderQuality, float distance) {
    CIGrTextureSet* set = material->m_textureSet;
    // The ids passed on must be current, as the device marks by id and not by texture object.
    set->RefreshIds();
    GrIdMarkUsed(deviceId, set->m_count, set->m_ids, material->m_shader->GetQualityValue(shaderQuality),
                 distance);
}

// ---- Flags and sort orders -------------------------------------------------------------------------------

namespace {

// Which translation a row of the flag table serves.
constexpr u8 FLAGS_LAYERS = 1;  // shaders built from layers, passes or programs
constexpr u8 FLAGS_BINARY = 2;  // shaders of material data

// Rows of one group (nonzero) exclude each other: the first that matches wins; a row without a
// material flag always matches (the group's default).
constexpr u8 GROUP_NONE    = 0;
constexpr u8 GROUP_CULL    = 1;
constexpr u8 GROUP_STENCIL = 2;

// One translation: when the material flag is set, the shader bits are added. The field uses holds
// the FLAGS_ bits of the translations that read the row.
struct FlagRow {
    u32 material;
    u32 shader;
    u8  group;
    u8  uses;
};

// Order matters inside a group. Culling off comes before the stencil decrement's cull mode, and
// the row without a material flag comes last, or it would hide the others. Groups are independent:
// culling off with a stencil decrement gives GR_SHADER_CULL_NONE and GR_SHADER_STENCIL_DECR.
// Binary shaders have no default cull row, so without the culling flag they get no cull bit.
constexpr FlagRow FLAG_ROWS[] = {
    {GR_MATERIAL_ALLOW_ANISOTROPIC, GR_SHADER_ALLOW_ANISOTROPIC, GROUP_NONE, FLAGS_LAYERS | FLAGS_BINARY},
    {GR_MATERIAL_CARRIED_A, GR_SHADER_CARRIED_A, GROUP_NONE, FLAGS_LAYERS},
    {GR_MATERIAL_CARRIED_B, GR_SHADER_CARRIED_B, GROUP_NONE, FLAGS_LAYERS},
    {GR_MATERIAL_NO_DEPTH_TEST, GR_SHADER_NO_DEPTH_TEST, GROUP_NONE, FLAGS_LAYERS | FLAGS_BINARY},
    {GR_MATERIAL_NO_DEPTH_WRITE, GR_SHADER_NO_DEPTH_WRITE, GROUP_NONE, FLAGS_LAYERS | FLAGS_BINARY},
    {GR_MATERIAL_DISABLE_CULLING, GR_SHADER_CULL_NONE, GROUP_CULL, FLAGS_LAYERS | FLAGS_BINARY},
    {GR_MATERIAL_STENCIL_DECR, GR_SHADER_CULL_CW, GROUP_CULL, FLAGS_LAYERS},
    {0, GR_SHADER_CULL_CCW, GROUP_CULL, FLAGS_LAYERS},
    {GR_MATERIAL_VERTEX_PROGRAM_A, GR_SHADER_VERTEX_PROGRAM_A | GR_SHADER_VERTEX_PROGRAM, GROUP_NONE, FLAGS_LAYERS},
    {GR_MATERIAL_VERTEX_PROGRAM_B, GR_SHADER_VERTEX_PROGRAM_B | GR_SHADER_VERTEX_PROGRAM, GROUP_NONE, FLAGS_LAYERS},
    {GR_MATERIAL_BINARY_VERTEX_FLAG, GR_SHADER_BINARY_VERTEX_FLAG, GROUP_NONE, FLAGS_BINARY},
    {GR_MATERIAL_STENCIL_INCR, GR_SHADER_STENCIL_INCR, GROUP_STENCIL, FLAGS_LAYERS},
    {GR_MATERIAL_STENCIL_DECR, GR_SHADER_STENCIL_DECR, GROUP_STENCIL, FLAGS_LAYERS},
    {GR_MATERIAL_STENCIL_TEST, GR_SHADER_STENCIL_TEST, GROUP_STENCIL, FLAGS_LAYERS},
    {GR_MATERIAL_CARRIED_D, GR_SHADER_CARRIED_D, GROUP_STENCIL, FLAGS_LAYERS},
    {GR_MATERIAL_USES_CONST_COLOR, GR_SHADER_USES_CONST_COLOR, GROUP_NONE, FLAGS_LAYERS},
    {GR_MATERIAL_USES_DIFFUSE, GR_SHADER_USES_DIFFUSE, GROUP_NONE, FLAGS_LAYERS},
    {GR_MATERIAL_CARRIED_C, GR_SHADER_CARRIED_C, GROUP_NONE, FLAGS_LAYERS},
};

// Material data uses the low 24 bits; the flags only other shaders translate are refused there.
constexpr u32 MATERIAL_DATA_FLAGS   = 0xFFFFFF;
constexpr u32 MATERIAL_DATA_REFUSED = GR_MATERIAL_CARRIED_A | GR_MATERIAL_CARRIED_B | GR_MATERIAL_VERTEX_PROGRAM_A |
                                      GR_MATERIAL_VERTEX_PROGRAM_B | GR_MATERIAL_CARRIED_D | GR_MATERIAL_STENCIL_INCR |
                                      GR_MATERIAL_STENCIL_DECR | GR_MATERIAL_STENCIL_TEST;
// Pins the combined value, so a changed flag constant stops the build here.
static_assert(MATERIAL_DATA_REFUSED == 0x718418);

// Walks the table once and joins the shader bits of the rows that match.
u32 TranslateFlags(u32 f, u8 uses) {
    u32 s       = 0;
    u32 matched = 0;  // groups that have their row
    for (const FlagRow& row : FLAG_ROWS) {
        // The shift binds tighter than the and, so this tests the group's own bit: bit 1 for
        // culling, bit 2 for stencil.
        if (!(row.uses & uses) || (row.group && (matched & 1u << row.group)))
            continue;
        if (row.material && !(f & row.material))
            continue;
        s |= row.shader;
        if (row.group)
            matched |= 1u << row.group;
    }
    return s;
}

}  // namespace

// Takes the order as requested. The resolved one is not known yet, because
// GrMaterialResolveSortOrder needs the flags of the finished shader.
u32 GrMaterialFlagsToShaderFlags(u32 f, u32 sortOrder) {
    u32 s = TranslateFlags(f, FLAGS_LAYERS);
    if (sortOrder == 1)
        s |= GR_SHADER_SORT_ORDER_1;
    return s;
}

u32 GrMaterialFlagsToBinaryShaderFlags(u32 materialFlags) {
    // Bits above the low 24 are dropped without an error; only the refused flags within them
    // assert.
    const u32 f            = materialFlags & MATERIAL_DATA_FLAGS;
    const u32 invalidFlags = MATERIAL_DATA_REFUSED;
    ASSERT_MSG(!(f & invalidFlags), "!(materialFlags & invalidFlags)");
    return TranslateFlags(f, FLAGS_BINARY);
}

u32 GrMaterialResolveSortOrder(u32 sortOrder, u32 materialFlags, u32 shaderFlags) {
    ASSERT_MSG(sortOrder < GR_SORTS, "sortOrder < GR_SORTS");
    const bool translucent = (shaderFlags & GR_SHADER_TRANSLUCENT) != 0;
    if (sortOrder == GR_SORT_DEFAULT) {
        // The stencil flags are tried in the order of their table rows, so a material with both
        // increment and decrement gets order 12 and the increment shader bit.
        if (materialFlags & GR_MATERIAL_STENCIL_INCR)
            return 12;
        if (materialFlags & GR_MATERIAL_STENCIL_DECR)
            return 13;
        if (materialFlags & GR_MATERIAL_STENCIL_TEST)
            return 14;
        return translucent ? 11 : 2;
    }
    if (translucent) {
        // Orders 1 to 3 are for opaque shaders; other explicit orders pass unchanged for a
        // translucent one.
        if (sortOrder >= 1 && sortOrder <= 3) {
            LogMsgW(LOG_ERROR, u"Sort order %u not valid for translucent material", sortOrder);
            return 11;
        }
        return sortOrder;
    }
    // Opaque shaders may use 1 to 3 and the stencil orders 12 to 14. A request for 5 is logged and
    // becomes 2.
    const bool fits = (sortOrder >= 1 && sortOrder <= 3) || (sortOrder >= 12 && sortOrder <= 14);
    if (!fits) {
        LogMsgW(LOG_ERROR, u"Sort order %u not valid for opaque material", sortOrder);
        return 2;
    }
    return sortOrder;
}
