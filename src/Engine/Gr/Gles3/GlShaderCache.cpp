// The shader cache: records of material shader data, vertex variants, texture-stage fragment
// shaders and the defaults.
#include "Engine/Gr/Gles3/GlShaderCache.h"

#include "Engine/Gr/BackEnd/BackEndShaderData.h"
#include "Engine/Gr/BackEnd/BackEndShaderKey.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlShaderConst.h"
#include "Engine/Gr/Gles3/GlShaderGenTss.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/Shader/GrShaderChunk.h"
#include "Engine/Gr/ShaderGen/ShaderGen.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/HashKey.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

// An array rather than a pointer, so sizeof gives the text's length at compile time. The getters
// pass sizeof - 1 to leave out the terminating zero.
constexpr char DEFAULT_FRAGMENT_TEXT[] =
    "#version 300 es\nprecision highp float;\nout vec4 fragColor;\nvoid main () {\n"
    "  fragColor = vec4(1.0, 0.0, 1.0, 1.0);\n}\n";
// Reads attribute 0 alone and passes it on as a clip-space position with w = 1, so it needs no
// shader constants.
constexpr char DEFAULT_VERTEX_TEXT[] =
    "#version 300 es\nprecision highp float;\nlayout(location = 0) in vec3 a_position;\nvoid main () {\n"
    "  gl_Position = vec4(a_position, 1.0);\n}\n";

// Fields of the generator flags, which ReduceFlags lowers one step at a time: bits 0-2, bits 3-5
// and the haze mode in bits 6-7. For example 0x1A holds 2 in the first field, 3 in the second and
// haze mode 0.
constexpr u32 GEN_DIR_MASK   = 0x07;
constexpr u32 GEN_POINT_MASK = 0x38;
constexpr u32 GEN_HAZE_MASK  = 0xC0;

struct VertexVariant;

// A private copy of one material shader's data plus what was built from it. A pixel record keeps
// its single GL shader in glShader; a vertex record leaves that 0 and has one GL shader per
// variant, because the vertex format takes part in the translation.
struct ShaderRecord : BackEndShaderData {
    std::atomic<u32>            refCount{0};
    u32                         id = 0;
    GlShaderConstList           constants;
    // A separate flag, since an empty list is also a valid finished result.
    bool                        constantsBuilt = false;
    u32                         glShader       = 0;  // pixel records, once compiled
    // Set before the compile, so a shader that fails is not compiled again on each request.
    bool                        pixelTried     = false;
    // The same pointers are entered in GlShaderCache::variants. Whoever deletes a variant must
    // take it out of that map too, as DestroyRecord does.
    std::vector<VertexVariant*> variants;  // vertex records
};

using VariantKey = BackEndVertexKey;
// GlShaderCacheGetVertexShader checks its count against the cache's constant but writes into the
// key's array, so the two sizes must agree.
static_assert(GL_SHADER_CACHE_TEXGENS == BACKEND_KEY_TEXGENS);

// Callers receive a pointer to the constants, so a variant is allocated on its own and stays at
// one address until it is destroyed.
struct VertexVariant {
    VariantKey        key;
    GlShaderConstList constants;
    u32               glShader = 0;
};

// Holds the whole key beside the result, because a lookup has to compare the full key after the
// hash has matched. The words are a copy, so the caller's array may go away.
struct TssShader {
    u32              flipMask, projectionMask, stageUsage, passFlags;
    u32              hash;
    std::vector<u32> words;
    u32              glShader = 0;
};

}  // namespace

// Owns the records, variants, texture-stage shaders and defaults reachable from it. The maps are
// multimaps keyed by hash: different contents may share a hash, so each lookup walks the equal
// range and compares the contents.
struct GlShaderCache {
    GlContext*                                   context = nullptr;
    GlVertexShaderGenerator                      generateVertex = GlShaderCacheGenerateVertex;
    GlTssFragmentGenerator                       generateTss    = GlShaderGenTssFragment;
    // A null slot is a free id, and that id is then also in freeIds.
    std::vector<ShaderRecord*>                   shaderData;  // by id
    std::vector<u32>                             freeIds;     // most recently freed last
    std::unordered_multimap<u32, ShaderRecord*>  pixelSet, vertexSet;
    // Holds both kinds of variant: those of material records, which are also listed in their
    // record, and generated ones, which are listed nowhere else.
    std::unordered_multimap<u32, VertexVariant*> variants;
    std::unordered_multimap<u32, TssShader*>     tssShaders;
    // A member rather than a local, so its capacity is reused from one generation to the next.
    std::vector<u32>                             tokenBuffer;  // the vertex generator writes here
    u32 defaultFragment = 0, defaultVertex = 0, defaultProgram = 0;

    bool IsDefault(u32 shader) const { return shader == defaultFragment || shader == defaultVertex; }
    // Records, variants and texture-stage entries store a default shader's name when their own
    // build fails. Deleting it along with one of them would break the others, so defaults are
    // skipped here and deleted at the end of GlShaderCacheDestroy.
    void DeleteShader(u32 shader) const {
        if (shader && !IsDefault(shader))
            glDeleteShader(shader);
    }
};

// ---- Defaults -------------------------------------------------------------------------------------
const char* GlShaderCacheDefaultFragmentText() {
    return DEFAULT_FRAGMENT_TEXT;
}
const char* GlShaderCacheDefaultVertexText() {
    return DEFAULT_VERTEX_TEXT;
}

u32 GlShaderCacheGetDefaultFragmentShader(GlShaderCache* cache) {
    // Zero means not built yet; the first request compiles the shader and later ones return the
    // same name.
    if (!cache->defaultFragment) {
        cache->defaultFragment =
            GlslCompileSource(GLSL_FRAGMENT_SHADER, sizeof(DEFAULT_FRAGMENT_TEXT) - 1, DEFAULT_FRAGMENT_TEXT);
        ASSERT_MSG(cache->defaultFragment, "GL ES 3.0 default fragment shader compilation failed");
    }
    return cache->defaultFragment;
}

u32 GlShaderCacheGetDefaultVertexShader(GlShaderCache* cache) {
    if (!cache->defaultVertex) {
        cache->defaultVertex =
            GlslCompileSource(GLSL_VERTEX_SHADER, sizeof(DEFAULT_VERTEX_TEXT) - 1, DEFAULT_VERTEX_TEXT);
        ASSERT_MSG(cache->defaultVertex, "GL ES 3.0 default vertex shader compilation failed");
    }
    return cache->defaultVertex;
}

u32 GlShaderCacheGetDefaultProgram(GlShaderCache* cache) {
    // Builds whichever default shaders are still missing before it links them.
    if (!cache->defaultProgram) {
        cache->defaultProgram = GlslLinkProgram(GlShaderCacheGetDefaultVertexShader(cache),
                                                GlShaderCacheGetDefaultFragmentShader(cache));
        ASSERT_MSG(cache->defaultProgram, "GL ES 3.0 default program link failed");
    }
    return cache->defaultProgram;
}

// ---- Lifetime -------------------------------------------------------------------------------------
GlShaderCache* GlShaderCacheCreate(GlContext* context) {
    // Makes no GL objects; even the defaults wait for their first use.
    GlShaderCache* cache = new GlShaderCache;
    cache->context       = context;
    return cache;
}

bool GlShaderCacheGenerateVertex(std::vector<u32>* tokens, GlShaderConstList* constants, u32 genFlags, u32 fvf,
                                 u32 texGenCount, const u32* texGen, u32 boneCount) {
    // The generator fills list with flat pairs of constant id and range word.
    TArray<u32> stream, list;
    ShaderGenBuildVertexShader(&stream, &list, genFlags, fvf, texGenCount, texGen, boneCount);
    tokens->assign(stream.Ptr(), stream.Ptr() + stream.Count());
    // Testing i + 1 keeps the loop inside the list: five words would give two constants and leave
    // out the fifth. The pairs are appended, so the caller has to pass an empty constant list.
    for (u32 i = 0; i + 1 < list.Count(); i += 2)
        constants->push_back({list[i], list[i + 1]});
    return !tokens->empty();
}

// Affects later cache misses only; entries already built keep their shaders.
void GlShaderCacheSetGenerators(GlShaderCache* cache, GlVertexShaderGenerator vertex, GlTssFragmentGenerator tss) {
    cache->generateVertex = vertex;
    cache->generateTss    = tss;
}

namespace {

// Unlinks the record from every map and frees it with its variants. It leaves shaderData and
// freeIds alone, which are the caller's part. The variants have to go with the record: their key
// contains its id, and a new record given that id would otherwise find the old shaders.
void DestroyRecord(GlShaderCache* cache, ShaderRecord* record) {
    for (VertexVariant* variant : record->variants) {
        auto range = cache->variants.equal_range(variant->key.Hash());
        // Other variants may share the hash, so the entry is found by pointer. The loop ends right
        // after the erase, which invalidates the iterator.
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == variant) {
                cache->variants.erase(it);
                break;
            }
        cache->DeleteShader(variant->glShader);
        delete variant;
    }
    cache->DeleteShader(record->glShader);
    auto& set   = record->isPixelShader ? cache->pixelSet : cache->vertexSet;
    auto  range = set.equal_range(record->hash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == record) {
            set.erase(it);
            break;
        }
    // Comes last, since the steps above still read the record's hash, kind and variant list.
    delete record;
}

}  // namespace

void GlShaderCacheDestroy(GlShaderCache* cache) {
    if (!cache)
        return;
    // Records go first, whatever their reference counts. Each takes its variants out of the shared
    // map, so the next loop meets just the generated ones and nothing is deleted twice.
    for (ShaderRecord* record : cache->shaderData)
        if (record)
            DestroyRecord(cache, record);
    for (auto& entry : cache->variants) {  // generated variants
        cache->DeleteShader(entry.second->glShader);
        delete entry.second;
    }
    for (auto& entry : cache->tssShaders) {
        cache->DeleteShader(entry.second->glShader);
        delete entry.second;
    }
    // The defaults go after all entries, because DeleteShader compares against their names until
    // then. They are deleted directly, as DeleteShader would skip them.
    if (cache->defaultProgram)
        glDeleteProgram(cache->defaultProgram);
    if (cache->defaultFragment)
        glDeleteShader(cache->defaultFragment);
    if (cache->defaultVertex)
        glDeleteShader(cache->defaultVertex);
    delete cache;
}

// ---- Shader data records --------------------------------------------------------------------------
namespace {

// The id must belong to a live record. GL_SHADER_CACHE_NO_ID and freed ids fail the asserts.
ShaderRecord* ShaderRecordOf(GlShaderCache* cache, u32 id) {
    ASSERT(id < cache->shaderData.size());
    ShaderRecord* record = cache->shaderData[id];
    ASSERT(record && record->id == id);
    return record;
}

// Turns the record's constant names into ids on first use and keeps the list, so each material
// constant is registered once per record.
const GlShaderConstList& RecordConstants(GlShaderCache* cache, ShaderRecord* record) {
    if (!record->constantsBuilt) {
        record->constantsBuilt = true;
        for (u32 i = 0; i < record->constantCount; ++i) {
            const char* name = record->names[i];
            u32         id   = GlShaderConstId(name);
            // Such a constant gets its final id from the context's callback, as an offset above
            // GL_CONST_MATERIAL. The callback also takes the register count from the upper half of
            // the range word: 0x00030005 means 3 registers from register 5, so it is passed 3.
            if (id == GL_CONST_MATERIAL) {
                ASSERT(cache->context->callbacks.MatConstRegister);
                id = GL_CONST_MATERIAL + cache->context->callbacks.MatConstRegister(name, record->ranges[i] >> 16);
            }
            record->constants.push_back({id, record->ranges[i]});
        }
        // Orders the list by id; the stable sort leaves entries with the same id in the order the
        // shader data gave them.
        std::stable_sort(record->constants.begin(), record->constants.end(),
                         [](const GlShaderConst& a, const GlShaderConst& b) { return a.id < b.id; });
    }
    return record->constants;
}

}  // namespace

u32 GlShaderCacheAddShaderData(GlShaderCache* cache, const DdiShaderData* shader, u32 materialId) {
    ASSERT(shader);
    // Checked before the copy, so that malformed data is never copied or hashed.
    if (!GrShaderDataCheck(shader)) {
        LogMsg(LOG_ERROR, "Invalid shader data for %u.", materialId);
        return GL_SHADER_CACHE_NO_ID;
    }
    // The copy is made before the search because the search needs its hash and contents. If an
    // equal record exists, the unique_ptr discards the copy on return.
    auto record = std::make_unique<ShaderRecord>();
    BackEndShaderDataCopy(record.get(), shader);

    auto& set   = record->isPixelShader ? cache->pixelSet : cache->vertexSet;
    auto  range = set.equal_range(record->hash);
    for (auto it = range.first; it != range.second; ++it)
        if (BackEndShaderDataSame(*it->second, *record)) {
            it->second->refCount.fetch_add(1);
            return it->second->id;
        }

    // Takes the most recently freed id first, so the table grows only when no id is free.
    if (!cache->freeIds.empty()) {
        record->id = cache->freeIds.back();
        cache->freeIds.pop_back();
    } else {
        record->id = (u32)cache->shaderData.size();
        // Grows in steps of 64 slots: with size and capacity both 64, room is made for 128.
        if (cache->shaderData.size() == cache->shaderData.capacity())
            cache->shaderData.reserve(cache->shaderData.size() + 64);
        cache->shaderData.push_back(nullptr);
    }
    record->refCount.store(1);
    ShaderRecord* kept             = record.release();
    cache->shaderData[kept->id]    = kept;
    set.emplace(kept->hash, kept);
    return kept->id;
}

void GlShaderCacheRelease(GlShaderCache* cache, u32 id) {
    ShaderRecord* record = ShaderRecordOf(cache, id);
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    if (record->refCount.fetch_sub(1) != 1)
        return;
    cache->shaderData[id] = nullptr;
    cache->freeIds.push_back(id);
    DestroyRecord(cache, record);
}

u32 GlShaderCacheRefCount(const GlShaderCache* cache, u32 id) {
    // Accepts any id, unlike ShaderRecordOf, and answers 0 for one that is out of range or free.
    if (id >= cache->shaderData.size() || !cache->shaderData[id])
        return 0;
    return cache->shaderData[id]->refCount.load();
}

// ---- Pixel shaders --------------------------------------------------------------------------------
u32 GlShaderCacheGetPixelShader(GlShaderCache* cache, const GlShaderConstList** outConstants, u32 pixelShaderId,
                                u32 flipMask, u32 projectionMask) {
    ShaderRecord* record = ShaderRecordOf(cache, pixelShaderId);
    ASSERT(record->isPixelShader);
    // On failure the default shader is stored as the record's own, so later calls return it
    // without another attempt.
    if (!record->pixelTried) {
        record->pixelTried = true;
        record->glShader   = GlslCreatePixelShader(record->tokens, record->tokenCount, record->constantCount,
                                                   record->names.data(), record->ranges, flipMask, projectionMask);
        if (!record->glShader)
            record->glShader = GlShaderCacheGetDefaultFragmentShader(cache);
    }
    *outConstants = &RecordConstants(cache, record);
    return record->glShader;
}

// ---- Vertex shaders -------------------------------------------------------------------------------
namespace {

// One generated shader for the flags; 0 when the generator or the compile fails.
u32 GenerateVertexShader(GlShaderCache* cache, VertexVariant* variant, u32 genFlags, u32 boneCount) {
    // Cleared for every attempt: the generator appends its constants, and those of a failed
    // attempt must not remain in front of the new ones.
    cache->tokenBuffer.clear();
    variant->constants.clear();
    // The vertex format and texture generation come from the key, but the flags are a parameter
    // because retries lower them while the key keeps the requested ones.
    const VariantKey& key = variant->key;
    if (!cache->generateVertex || !cache->generateVertex(&cache->tokenBuffer, &variant->constants, genFlags, key.fvf,
                                                         key.texGenCount, key.texGen, boneCount))
        return 0;
    // An installed generator may return true without writing any tokens; that counts as a failure
    // too.
    if (cache->tokenBuffer.empty())
        return 0;
    // The translator takes constants by name, so the ids are turned back into two parallel arrays
    // of names and ranges.
    std::vector<const char*> names;
    std::vector<u32>         ranges;
    for (const GlShaderConst& constant : variant->constants) {
        const char* name = GlShaderConstName(constant.id);
        ASSERT(name);  // the generator reads built-in constants only
        names.push_back(name);
        ranges.push_back(constant.range);
    }
    return GlslCreateVertexShader(cache->tokenBuffer.data(), (u32)cache->tokenBuffer.size(), (u32)names.size(),
                                  names.data(), ranges.data(), key.fvf);
}

// The next simpler flags after a failed generation; false when nothing simpler is left.
bool ReduceFlags(u32* flags) {
    // Lowers bits 3-5 to zero first, then bits 0-2, and finally switches the haze off. Each
    // subtraction is made on a nonzero field, so it cannot borrow from its neighbour. For example
    // 0x12 goes to 0x0A, 0x02, 0x01, 0x00 and 0x80, and then false is returned. Bits above the
    // haze field are kept, and since each step gets simpler the retry loop must end.
    if (*flags & GEN_POINT_MASK)
        *flags -= 0x08;
    else if (*flags & GEN_DIR_MASK)
        *flags -= 0x01;
    else if ((*flags & GEN_HAZE_MASK) == GL_GEN_HAZE_NONE)
        return false;
    else
        *flags = (*flags & ~0x7Fu) | GL_GEN_HAZE_NONE;
    return true;
}

}  // namespace

u32 GlShaderCacheGetVertexShader(GlShaderCache* cache, const GlShaderConstList** outConstants, u32 vertexShaderId,
                                 u32 genFlags, u32 fvf, u32 texGenCount, const u32* texGen, u32 boneCount) {
    VariantKey key;
    key.fvf      = fvf;
    key.shaderId = vertexShaderId;
    // The bound is strict, so at most seven entries are accepted.
    ASSERT_MSG(texGenCount < GL_SHADER_CACHE_TEXGENS, "texGenCount < arrsize(key.texGen)");
    // A material shader depends on its id and the vertex format alone. Leaving flags and texture
    // generation out of its key lets draws that differ just in those share one variant.
    if (vertexShaderId == GL_SHADER_CACHE_NO_ID) {
        key.flags       = genFlags;
        key.texGenCount = texGenCount;
        for (u32 i = 0; i < texGenCount; ++i)
            key.texGen[i] = texGen[i];
    }
    const u32 hash  = key.Hash();
    auto      range = cache->variants.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->key == key) {
            *outConstants = &it->second->constants;
            return it->second->glShader;
        }

    auto variant = std::make_unique<VertexVariant>();
    variant->key = key;
    if (vertexShaderId != GL_SHADER_CACHE_NO_ID) {
        ShaderRecord* record = ShaderRecordOf(cache, vertexShaderId);
        ASSERT(!record->isPixelShader);
        // The variant gets its own copy of the list, so both kinds of variant hand out their
        // constants in the same way.
        variant->constants = RecordConstants(cache, record);
        variant->glShader  = GlslCreateVertexShader(record->tokens, record->tokenCount, record->constantCount,
                                                    record->names.data(), record->ranges, fvf);
        if (!variant->glShader) {
            LogMsgW(LOG_ERROR, u"Failed to transpile vertex shader %u, using default", vertexShaderId);
            variant->glShader = GlShaderCacheGetDefaultVertexShader(cache);
        }
        // Lets DestroyRecord find this variant when the record is released.
        record->variants.push_back(variant.get());
    } else {
        // Works on a copy of the flags. The key keeps the requested ones, so the next request with
        // them finds the simplified shader at once instead of failing through the same steps
        // again.
        u32 flags = genFlags;
        for (;;) {
            variant->glShader = GenerateVertexShader(cache, variant.get(), flags, boneCount);
            if (variant->glShader)
                break;
            LogMsg(LOG_ERROR, "Failed to create vertex shader, reducing complexity.\n");
            if (!ReduceFlags(&flags)) {
                // Even the simplest key failed: draw with the default shader rather than none.
                variant->constants.clear();
                // The constants were cleared because the default shader reads none.
                variant->glShader = GlShaderCacheGetDefaultVertexShader(cache);
                break;
            }
        }
    }
    VertexVariant* kept = variant.release();
    // Uses the hash of the requested key, the same one the lookup above computes.
    cache->variants.emplace(hash, kept);
    *outConstants = &kept->constants;
    return kept->glShader;
}

// ---- Texture-stage fragment shaders ---------------------------------------------------------------
u32 GlShaderCacheGetTssFragmentShader(GlShaderCache* cache, u32 flipMask, u32 projectionMask, u32 stageUsage,
                                      u32 passFlags, u32 wordCount, const u32* words) {
    const u32 keyWords[4] = {flipMask, projectionMask, stageUsage, passFlags};
    u32       hash        = BlockHashMore(HASH_KEY_SEED, words, (size_t)wordCount * 4);
    for (u32 word : keyWords) {
        // Splits each word lowest byte first, so these words hash alike on any byte order: 0x0102
        // goes in as 02 01 00 00.
        const u8 bytes[4] = {(u8)word, (u8)(word >> 8), (u8)(word >> 16), (u8)(word >> 24)};
        hash              = BlockHashMore(hash, bytes, 4);
    }
    auto range = cache->tssShaders.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        const TssShader* shader = it->second;
        // The key words enter the hash too, but two keys of one hash must not share a shader: a
        // render target's flip or a projection would be read as another key's.
        if (shader->flipMask == flipMask && shader->projectionMask == projectionMask &&
            shader->stageUsage == stageUsage && shader->passFlags == passFlags && shader->words.size() == wordCount &&
            (wordCount == 0 || std::memcmp(shader->words.data(), words, (size_t)wordCount * 4) == 0))
            return shader->glShader;
    }
    // Built on a miss. A null generator or a failed build leaves glShader at 0, and the default
    // shader then takes its place.
    auto shader        = std::make_unique<TssShader>();
    shader->flipMask       = flipMask;
    shader->projectionMask = projectionMask;
    shader->stageUsage     = stageUsage;
    shader->passFlags      = passFlags;
    shader->hash           = hash;
    shader->words.assign(words, words + wordCount);
    if (cache->generateTss)
        shader->glShader = cache->generateTss(flipMask, projectionMask, stageUsage, passFlags, wordCount, words);
    if (!shader->glShader)
        shader->glShader = GlShaderCacheGetDefaultFragmentShader(cache);
    TssShader* kept = shader.release();
    // Fallback results are stored as well, so a key that fails is not generated again.
    cache->tssShaders.emplace(hash, kept);
    return kept->glShader;
}
