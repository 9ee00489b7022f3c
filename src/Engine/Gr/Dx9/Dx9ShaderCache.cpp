// The shader cache: shader-data entries by content, vertex-shader records by key, and the
// simplification of generated shaders the device refuses.
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"

#include "Engine/Gr/BackEnd/BackEndShaderData.h"
#include "Engine/Gr/BackEnd/BackEndShaderKey.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Shader/GrShaderChunk.h"
#include "Engine/Gr/ShaderGen/ShaderGen.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

constexpr u32 CACHE_TEXGENS = BACKEND_KEY_TEXGENS;

struct VertexRecord;

// One stored piece of shader data under its id, found again by content hash. A vertex entry lists
// the records made from it, a pixel entry carries its own device shader and bindings.
struct DataEntry : BackEndShaderData {
    u32                        refCount = 0;
    u32                        id       = 0;
    // Plain pointers: vertexRecords owns the records, and a record takes no reference on the
    // entry. Dx9ShaderCacheReleaseData walks this list to drop them with the data.
    std::vector<VertexRecord*> users;  // vertex entries: records made from it
    IDirect3DPixelShader9*     pixelShader = nullptr;  // pixel entries, once made
    // Separates "not asked for yet" from "refused". Both leave pixelShader null, and without the
    // flag a refused shader would be created and logged again on each request.
    bool                       pixelTried  = false;
    Dx9ShaderBindings          bindings;  // pixel entries
};

using VertexKey = BackEndVertexKey;

// The result for one requested key, kept even when it failed. Records live on the heap, so a
// bindings pointer handed out stays good while the table grows, until the record is deleted.
struct VertexRecord {
    VertexKey               key;
    Dx9ShaderBindings       bindings;
    IDirect3DVertexShader9* shader = nullptr;  // null: none could be made (logged when the record was made)
};

void ReleaseShader(IUnknown* shader) {
    if (shader)
        shader->Release();
}

}  // namespace

// Two owners share the work: vertexRecords owns the vertex records and shaderData owns the
// entries. pixelData and vertexData are lookup tables over the same entries, so an entry must
// leave its table before it is deleted.
struct Dx9ShaderCache {
    TArray<u32>                                  tokens;  // the generator's output, reused
    IDirect3DDevice9*                            device = nullptr;
    // Keyed by hash, not by key: different keys may share a hash, so a lookup compares the full
    // key of each candidate.
    std::unordered_multimap<u32, VertexRecord*>  vertexRecords;
    std::vector<DataEntry*>                      shaderData;  // by id; null = free
    std::vector<u32>                             freeIds;     // most recently freed last
    std::unordered_multimap<u32, DataEntry*>     pixelData, vertexData;
};

namespace {

// Bindings of shader data: engine constants by name, the others registered as material constants
// (ids 54 and up); sorted by id.
void DataBindings(const DataEntry* entry, Dx9ShaderBindings* bindings) {
    const DdiCoreCallbacks&          core = Dx9DdiCallbacks();
    // Builds (id, range) pairs, then flattens them: pairs (60, r0) and (3, r1) come out as 3, r1,
    // 60, r0.
    std::vector<std::pair<u32, u32>> pairs;
    for (u32 i = 0; i < entry->constantCount; ++i) {
        u32 id = Dx9ShaderConstIdByName(entry->names[i]);
        // SHADER_CONST_COUNT is the answer for a name that is not an engine constant. Registered
        // material constants are shifted up by the same number so the two id spaces cannot
        // overlap.
        if (id == SHADER_CONST_COUNT) {
            ASSERT(core.MatConstRegister);
            id = core.MatConstRegister(entry->names[i], entry->ranges[i] >> 16) + SHADER_CONST_COUNT;
        }
        pairs.push_back({id, entry->ranges[i]});
    }
    // The stable sort keeps entries with equal ids in the order the shader data lists them.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    bindings->clear();
    for (const auto& pair : pairs) {
        bindings->push_back(pair.first);
        bindings->push_back(pair.second);
    }
}

DataEntry* EntryOf(Dx9ShaderCache* cache, u32 id) {
    ASSERT_MSG(id < cache->shaderData.size(), "index < m_count");
    DataEntry* entry = cache->shaderData[id];
    ASSERT_MSG(entry, "ptr");
    return entry;
}

// Matches by pointer within the hash's range, since other records may share the hash. It returns
// right after the erase because the iterator is no longer valid.
void EraseFrom(std::unordered_multimap<u32, VertexRecord*>* table, u32 hash, const VertexRecord* record) {
    auto range = table->equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == record) {
            table->erase(it);
            return;
        }
}

void EraseFrom(std::unordered_multimap<u32, DataEntry*>* table, u32 hash, const DataEntry* entry) {
    auto range = table->equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == entry) {
            table->erase(it);
            return;
        }
}

// Does not unlink the entry from the tables or touch its users; the caller has dealt with those
// first, or is dropping the whole cache.
void DestroyEntry(DataEntry* entry) {
    ReleaseShader(entry->pixelShader);
    delete entry;
}

// Generates and creates the record's shader for `key`; false when the device refuses it (an empty
// stream, a key past what the generator can fit, counts as refused).
bool MakeGenerated(Dx9ShaderCache* cache, VertexRecord* record, u32 key, u32 groupCount) {
    // `key` is passed apart from record->key because the caller lowers it between attempts while
    // the record keeps the key that was asked for.
    cache->tokens.Clear();
    TArray<u32> list;
    const u32   coreFormat = Dx9ShaderCacheCoreFormat(record->key.fvf);
    ShaderGenBuildVertexShader(&cache->tokens, &list, key, coreFormat, record->key.texGenCount, record->key.texGen,
                               groupCount);
    // Replaced on each attempt, so the bindings belong to the last stream generated and not to a
    // more complex one refused before it.
    record->bindings.assign(list.Ptr(), list.Ptr() + list.Count());
    if (!cache->tokens.Count())
        return false;
    return !D3dFailed(cache->device->CreateVertexShader(cache->tokens.Ptr(), &record->shader)) && record->shader;
}

}  // namespace

u32 Dx9ShaderCacheCoreFormat(u32 code) {
    u32 format = 0;
    // The position is a multi-bit field and must be compared as a whole: D3DFVF_XYZB1 (6) contains
    // the bit of D3DFVF_XYZ (2). A code with another position type gets no position flag.
    const u32 position = code & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZ)
        format |= GR_FVF_POSITION;
    else if (position == D3DFVF_XYZB1)
        format |= GR_FVF_POSITION | GR_FVF_GROUP;
    if (code & D3DFVF_NORMAL)
        format |= GR_FVF_NORMAL;
    if (code & D3DFVF_DIFFUSE)
        format |= GR_FVF_DIFFUSE;
    if (code & D3DFVF_TANGENT)
        format |= GR_FVF_TANGENT;
    if (code & D3DFVF_BITANGENT)
        format |= GR_FVF_BITANGENT;
    if (code & D3DFVF_TANGENT_FRAME)
        format |= GR_FVF_TANGENT_FRAME;
    // The set count is a number inside the code, capped at what the core format can express.
    const u32 sets = std::min((code & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, GR_FVF_TEXCOORD_SETS);
    return format | GR_FVF_TEXCOORDS(sets);
}

Dx9ShaderCache* Dx9ShaderCacheCreate(IDirect3DDevice9* device) {
    auto* cache   = new Dx9ShaderCache;
    // No reference is taken on the device, so it has to outlive the cache's use of it.
    cache->device = device;
    return cache;
}

void Dx9ShaderCacheDestroy(Dx9ShaderCache* cache) {
    if (!cache)
        return;
    // Records go first, straight from the table. The users lists then hold dead pointers, which is
    // harmless here because DestroyEntry does not read them.
    for (auto& entry : cache->vertexRecords) {
        ReleaseShader(entry.second->shader);
        delete entry.second;
    }
    for (DataEntry* entry : cache->shaderData)
        if (entry)
            DestroyEntry(entry);
    delete cache;
}

u32 Dx9ShaderCacheAddData(Dx9ShaderCache* cache, const DdiShaderData* shader) {
    ASSERT_MSG(shader && shader->tokenCount, "shader && shader->tokenCount");
    // The copy is made before the search because the hash and the comparison work on it. When an
    // equal entry exists, the copy is freed on return and that entry gains a reference.
    auto entry = std::make_unique<DataEntry>();
    BackEndShaderDataCopy(entry.get(), shader);

    auto& table = entry->isPixelShader ? cache->pixelData : cache->vertexData;
    auto  range = table.equal_range(entry->hash);
    for (auto it = range.first; it != range.second; ++it)
        if (BackEndShaderDataSame(*it->second, *entry)) {
            ++it->second->refCount;
            return it->second->id;
        }
    // Reuses the id freed last: with free ids 3, 7 the next entry gets 7. Otherwise the id is the
    // old size of shaderData, and a slot is appended for it.
    if (!cache->freeIds.empty()) {
        entry->id = cache->freeIds.back();
        cache->freeIds.pop_back();
    } else {
        entry->id = (u32)cache->shaderData.size();
        cache->shaderData.push_back(nullptr);
    }
    entry->refCount         = 1;
    DataEntry* kept         = entry.release();
    cache->shaderData[kept->id] = kept;
    table.emplace(kept->hash, kept);
    return kept->id;
}

void Dx9ShaderCacheReleaseData(Dx9ShaderCache* cache, u32 id) {
    DataEntry* entry = EntryOf(cache, id);
    // Other holders remain, so the entry, its id and its shaders stay.
    if (--entry->refCount)
        return;
    cache->shaderData[id] = nullptr;
    cache->freeIds.push_back(id);
    // The id can be handed out again by the next Dx9ShaderCacheAddData. A record left behind would
    // still match that id and return the shader of the old data.
    for (VertexRecord* record : entry->users) {
        EraseFrom(&cache->vertexRecords, record->key.Hash(), record);
        ReleaseShader(record->shader);
        delete record;
    }
    // Unlink before destroying, as the table choice and the hash are read from the entry.
    EraseFrom(entry->isPixelShader ? &cache->pixelData : &cache->vertexData, entry->hash, entry);
    DestroyEntry(entry);
}

u32 Dx9ShaderCacheRefCount(const Dx9ShaderCache* cache, u32 id) {
    // Checks range and null itself instead of using EntryOf, which asserts on a free id.
    return id < cache->shaderData.size() && cache->shaderData[id] ? cache->shaderData[id]->refCount : 0;
}

IDirect3DPixelShader9* Dx9ShaderCacheGetPixelShader(Dx9ShaderCache* cache, const Dx9ShaderBindings** bindings,
                                                    u32 pixelShaderId) {
    ASSERT_MSG(pixelShaderId < cache->shaderData.size(), "pixelShaderId < m_shaderData.Count()");
    DataEntry* entry = cache->shaderData[pixelShaderId];
    ASSERT_MSG(entry && entry->id == pixelShaderId, "ptr->id == pixelShaderId");
    ASSERT_MSG(entry->isPixelShader, "ptr->isPixelShader");
    // The first request makes the shader and its bindings, later ones return the stored result.
    // The bindings are built even when the device refuses the shader.
    if (!entry->pixelTried) {
        entry->pixelTried = true;
        if (D3dFailed(cache->device->CreatePixelShader(entry->tokens, &entry->pixelShader))) {
            entry->pixelShader = nullptr;
            LogMsg(LOG_ERROR, "Failed to create pixel shader %u.", pixelShaderId);
        }
        DataBindings(entry, &entry->bindings);
    }
    *bindings = &entry->bindings;
    return entry->pixelShader;
}

IDirect3DVertexShader9* Dx9ShaderCacheGetVertexShader(Dx9ShaderCache* cache, const Dx9ShaderBindings** bindings,
                                                      u32 vertexShaderId, u32 key, u32 fvf, u32 texGenCount,
                                                      const u32* texGen, u32 groupCount) {
    VertexKey wanted;
    // For shader data the id alone is the key: key, fvf and texGen are left out, so calls that
    // differ in those share one record.
    wanted.shaderId = vertexShaderId;
    if (vertexShaderId == DX9_SHADER_NONE) {
        ASSERT_MSG(texGenCount < CACHE_TEXGENS, "texGenCount < arrsize(key.texGen)");
        wanted.flags       = key;
        wanted.fvf         = fvf;
        wanted.texGenCount = texGenCount;
        std::copy(texGen, texGen + texGenCount, wanted.texGen);
    }
    const u32 hash  = wanted.Hash();
    auto      range = cache->vertexRecords.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->key == wanted) {
            *bindings = &it->second->bindings;
            // May be null: a failure is remembered like a success, so it is neither retried nor
            // logged again.
            return it->second->shader;
        }

    auto* record = new VertexRecord;
    record->key  = wanted;
    // Stored before the shader is made, which is what keeps a failed key in the table.
    cache->vertexRecords.emplace(hash, record);
    *bindings = &record->bindings;

    if (vertexShaderId == DX9_SHADER_NONE) {
        u32 current = key;
        // Each failure lowers one field of the key until a shader is made. Key 0x0A (omni 1,
        // directional 2) goes to 0x02, 0x01, 0x00, then 0x80; a refusal at 0x80 ends the loop,
        // because the haze field is then 2. Subtracting from a field that is not zero never
        // borrows from its neighbour.
        while (!MakeGenerated(cache, record, current, groupCount)) {
            record->shader = nullptr;
            LogMsg(LOG_ERROR, "Failed to create vertex shader, reducing complexity.\n");
            const u32 omni = (current >> 3) & 7, dir = current & 7, haze = (current >> 6) & 3;
            if (omni)
                current -= 1u << 3;
            else if (dir)
                current -= 1;
            else if (haze == 2)
                break;
            else
                current = (current & ~0x7Fu) | 0x80;
        }
        if (!record->shader) {
            // Drops the list left by the last refused attempt, since no shader goes with it.
            record->bindings.clear();
            LogMsg(LOG_ERROR, "No vertex shader for key 0x%x, vertex code 0x%x: the pass is skipped.", key, fvf);
            }
        return record->shader;
    }

    DataEntry* data = EntryOf(cache, vertexShaderId);
    ASSERT_MSG(!data->isPixelShader, "!vsData->isPixelShader");
    ASSERT_MSG(data->id == vertexShaderId, "data->id == vertexShaderId");
    // Ties the record to the data so that releasing the data removes the record. The reference
    // count is left alone.
    data->users.push_back(record);
    DataBindings(data, &record->bindings);
    // Material data: a stream the device refuses skips its passes instead of ending the program.
    if (D3dFailed(cache->device->CreateVertexShader(data->tokens, &record->shader))) {
        record->shader = nullptr;
        LogMsg(LOG_ERROR, "Failed to create vertex shader %u from material data: the pass is skipped.",
               vertexShaderId);
    }
    return record->shader;
}
