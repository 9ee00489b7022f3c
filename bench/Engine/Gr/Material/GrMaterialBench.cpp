// GrMaterialCreate against a std::unordered_map keyed by the same fields: 100,000 creations of
// one-layer materials over 1,000 distinct ones (a texture each, four operations in turn), every
// call returning a handle that replaces the one held for its material, so that each material
// lives from its first creation to the end of the round and every later call finds it. The peer
// is a function with GrMaterialCreate's arguments, called like it: it resolves the texture handle,
// reads the optional arrays, looks the call's fields up (texture object, operation, layer flags,
// texture array, transform, material flags, sort order) in a reserved std::unordered_map, makes
// an object holding the texture on a miss (removed from the map with its last reference) and
// returns a handle the same way. The check gives the distinct materials each side made.

#include "Engine/Gr/Material/GrMaterialPriv.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr u32 DISTINCT = 1000;
constexpr u32 CALLS    = 100000;
constexpr u32 OPS[4]   = {GR_TEXOP_LOAD, GR_TEXOP_ADD, GR_TEXOP_BLEND, GR_TEXOP_MODULATE};

// The textures, made once: one colour each.
const std::vector<HGrTexture>& Textures() {
    static const std::vector<HGrTexture> textures = [] {
        std::vector<HGrTexture> out;
        for (u32 i = 0; i < DISTINCT; ++i) {
            const u32 argb = 0xFF000000u | (i * 2654435761u >> 8);
            out.push_back(GrTextureCreateColor(&argb));
        }
        return out;
    }();
    return textures;
}

// The material of call n: spread over the distinct ones.
u32 Pick(u32 n) {
    return (n * 7919u) % DISTINCT;
}

void Report(benchmark::State& state, u32 made) {
    BenchSetCheck(state, std::to_string(made) + " materials");
    state.counters["creates/s"] = benchmark::Counter(CALLS, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MaterialCreate_Ours(benchmark::State& state) {
    const std::vector<HGrTexture>& textures = Textures();
    std::vector<HGrMaterial>       held(DISTINCT);
    u32                            made = 0;
    for (auto _ : state) {
        const u32 before = IGrMaterialGetLiveCount();
        for (u32 n = 0; n < CALLS; ++n) {
            const u32   i      = Pick(n);
            HGrMaterial handle = GrMaterialCreate(1, &textures[i], &OPS[i % 4], nullptr, nullptr, nullptr, 0,
                                                  GR_SORT_DEFAULT);
            if (held[i])
                HandleClose(held[i]);
            held[i] = handle;
        }
        made = IGrMaterialGetLiveCount() - before;
        for (HGrMaterial& handle : held) {
            HandleClose(handle);
            handle = nullptr;
        }
    }
    Report(state, made);
}

// ---- The peer -------------------------------------------------------------------------------------

struct PeerKey {
    const CIGrTexture* texture;
    u32                op, texFlags;
    s32                texArray, texTransform;
    u32                flags, sortOrder;
    bool               operator==(const PeerKey&) const = default;
};

struct PeerHash {
    size_t operator()(const PeerKey& k) const {
        size_t h = std::hash<const void*>{}(k.texture);
        for (u32 v : {k.op, k.texFlags, (u32)k.texArray, (u32)k.texTransform, k.flags, k.sortOrder})
            h ^= std::hash<u32>{}(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        return h;
    }
};

class CPeerMaterial;
using PeerMap = std::unordered_map<PeerKey, CPeerMaterial*, PeerHash>;

class CPeerMaterial : public CRefObject {
public:
    CPeerMaterial(PeerMap* map, const PeerKey& key, CIGrTexture* texture) : m_map(map), m_key(key), m_texture(texture) {
        IGrTextureAddRef(texture);
    }
    ~CPeerMaterial() override {
        m_map->erase(m_key);
        IGrTextureRelease(m_texture);
    }
    PeerMap*     m_map;
    PeerKey      m_key;
    CIGrTexture* m_texture;
};

// The peer's creation takes the arguments GrMaterialCreate takes and, like it, reads the
// optional arrays; it is called, not inlined into the loop, as a library function would be.
[[gnu::noinline]] HGrMaterial PeerCreate(PeerMap* map, u32 layerCount, const HGrTexture* texture, const u32* texOp,
                                         const u32* texFlags, const s32* texArray, const s32* texTransform,
                                         u32 flags, u32 sortOrder) {
    (void)layerCount;  // one layer
    auto* tex = HandleGetObjectAs<CIGrTexture>(texture[0], GR_HANDLE_KEY_TEXTURE);
    const PeerKey key{tex, texOp[0], texFlags ? texFlags[0] : 0, texArray ? texArray[0] : 0,
                      texTransform ? texTransform[0] : 0, flags, sortOrder};
    auto [at, added] = map->try_emplace(key, nullptr);
    if (added)
        at->second = new CPeerMaterial(map, key, tex);
    return (HGrMaterial)HandleCreate(at->second, "HGrMaterial", GR_HANDLE_KEY_MATERIAL, nullptr, nullptr);
}

void BM_MaterialCreate_Map(benchmark::State& state) {
    const std::vector<HGrTexture>& textures = Textures();
    std::vector<HGrMaterial>       held(DISTINCT);
    PeerMap                        map;
    map.reserve(2 * DISTINCT);
    u32 made = 0;
    for (auto _ : state) {
        for (u32 n = 0; n < CALLS; ++n) {
            const u32   i      = Pick(n);
            HGrMaterial handle = PeerCreate(&map, 1, &textures[i], &OPS[i % 4], nullptr, nullptr, nullptr, 0,
                                            GR_SORT_DEFAULT);
            if (held[i])
                HandleClose(held[i]);
            held[i] = handle;
        }
        made = (u32)map.size();
        for (HGrMaterial& handle : held) {
            HandleClose(handle);
            handle = nullptr;
        }
    }
    Report(state, made);
}

}  // namespace

BENCHMARK(BM_MaterialCreate_Ours)->Name("GrMaterialCreate/ours");
BENCHMARK(BM_MaterialCreate_Map)->Name("GrMaterialCreate/unordered_map");
