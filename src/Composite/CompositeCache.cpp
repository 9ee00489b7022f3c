// The composite texture cache.
#include "Composite/CompositeCache.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureMod.h"

#include <unordered_map>

namespace {

constexpr u32 HALF_KEY_BIT = 0x80000000;  // the key of a half-resolution request

// An entry owns one reference to its texture. Whoever erases or replaces the entry must close it,
// as the map will not.
struct CompositeCacheEntry {
    u32        placeholder;  // 1: the scaled companion stands in
    HGrTexture texture;      // the cache's own reference
};

std::unordered_map<u32, CompositeCacheEntry>& Cache() {
    static std::unordered_map<u32, CompositeCacheEntry> s_cache;
    return s_cache;
}

// The companion image scaled to twice its size as level 0, its own levels below: a texture of
// full size until the real file arrives. Null when the companion cannot be read.
std::unordered_map<u32, HGrTexture>& SkinCache() {
    static std::unordered_map<u32, HGrTexture> s_skins;
    return s_skins;
}

HGrTexture MakePlaceholder(u32 companionId) {
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(companionId, path);
    void* bits   = nullptr;
    u32   format = 0, dims[2] = {0, 0}, levels = 0;
    if (!GrImageReadFile(path, &bits, nullptr, &format, dims, &levels))
        return nullptr;
    ASSERT_MSG(bits, "srcBits");
    // Doubled, each side must be a texture's (a power of two of at least 4) and no larger than
    // an image file's.
    for (u32 side : dims) {
        if (side < 2 || !MathIsPow2(side) || side > IMG_FILE_MAX_DIM / 2) {
            LogMsg(LOG_ERROR, "Composite: companion image %#x of %u x %u doubles to no texture size", companionId,
                   dims[0], dims[1]);
            GrImageFree(bits);
            return nullptr;
        }
    }
    const u32 full[2]  = {dims[0] * 2, dims[1] * 2};
    void**    fullBits = (void**)GrImageAlloc(format, full, levels + 1, nullptr);
    ASSERT_MSG(fullBits, "imgBits");
    GrImageScale(fullBits, nullptr, format, full, bits, nullptr, format, dims, 1.0f);
    // The buffer starts with a table of level pointers. Level 1 of the doubled image has the
    // companion's own size, so its levels are copied unscaled from there on.
    GrImageBlt(fullBits + 1, nullptr, format, bits, nullptr, format, dims, levels, 0);
    HGrTexture texture = GrTextureCreate(fullBits, format, full, levels + 1, COMPOSITE_TEXTURE_FLAGS);
    ASSERT_MSG(texture, "texture");
    GrImageFree(fullBits);
    GrImageFree(bits);
    return texture;
}

// Gives the caller a reference of its own, so closing it leaves the cached one alone.
HGrTexture CompositeCacheHand(const CompositeCacheEntry& entry, u32* placeholderOut) {
    if (placeholderOut)
        *placeholderOut = entry.placeholder;
    return (HGrTexture)HandleDuplicate(entry.texture);
}

}  // namespace

HGrTexture CompositeTextureLoad(u32 fileId, u32 mode, u32* placeholderOut) {
    ASSERT_MSG(fileId, "fileId");
    const bool half   = (mode & COMPOSITE_LOAD_HALF) != 0;
    // Modes 1 and 3 share a key, so whichever loads first serves both. File id 0x1234 is kept
    // under 0x1234 at full size and 0x80001234 at half.
    const u32  key    = half ? fileId | HALF_KEY_BIT : fileId;
    // Only mode 1 by itself reads the companion: file id 100 reads 101 in mode 1 and 100 in modes
    // 0, 2 and 3.
    const u32  readId = mode == COMPOSITE_LOAD_HALF ? fileId + 1 : fileId;
    char16_t   path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(readId, path);
    const bool available = FileExistsPath(nullptr, path) != 0;

    auto& cache = Cache();
    if (auto it = cache.find(key); it != cache.end()) {
        if (!it->second.placeholder || half || !available)
            return CompositeCacheHand(it->second, placeholderOut);
        HandleClose(it->second.texture);  // the real file has arrived
        cache.erase(it);
    }
    CompositeCacheEntry entry{0, nullptr};
    if ((mode & COMPOSITE_LOAD_PLACEHOLDER) && !half && !available) {
        entry.texture     = MakePlaceholder(fileId + 1);
        entry.placeholder = entry.texture ? 1 : 0;
    }
    if (!entry.texture) {
        entry.texture = GrTextureLoad(path, COMPOSITE_TEXTURE_FLAGS);
        ASSERT_MSG(entry.texture, "texture");
        if (mode == (COMPOSITE_LOAD_HALF | COMPOSITE_LOAD_PLACEHOLDER))
            GrTextureRemoveLevel(entry.texture, true);
    }
    cache.emplace(key, entry);
    return CompositeCacheHand(entry, placeholderOut);
}

void CompositeCachePurge() {
    // The maps hold bare handles, so each is closed before clear drops it. References handed out
    // earlier are separate and remain their holders' to close.
    for (auto& [key, entry] : Cache())
        HandleClose(entry.texture);
    Cache().clear();
    for (auto& [classId, texture] : SkinCache())
        HandleClose(texture);
    SkinCache().clear();
}

HGrTexture CompositeSkinCacheGet(u32 classId) {
    auto it = SkinCache().find(classId);
    return it == SkinCache().end() ? nullptr : (HGrTexture)HandleDuplicate(it->second);
}

void CompositeSkinCacheAdd(u32 classId, HGrTexture texture) {
    ASSERT_MSG(texture, "texture");
    // Duplicated before any old entry is closed, so adding the very texture that is already cached
    // cannot release its last reference.
    HGrTexture own = (HGrTexture)HandleDuplicate(texture);
    auto [it, added] = SkinCache().emplace(classId, own);
    // emplace leaves an existing entry unchanged, so the old skin is closed and replaced by hand;
    // the latest skin of a class wins.
    if (!added) {
        HandleClose(it->second);
        it->second = own;
    }
}

u32 CompositeSkinCacheGetCount() {
    return (u32)SkinCache().size();
}

u32 CompositeCacheGetCount() {
    return (u32)Cache().size();
}
