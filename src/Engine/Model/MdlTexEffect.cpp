/*
 * Finds effect records by key in a loaded effects block, appends a record's layers to a material,
 * keeps the sorted id lists that pack into such keys, and joins loose art paths to a root folder.
 * The two tables are shared state; clearing one closes its textures and raises its generation, so
 * holders of older pointers can notice. The art root is shared too and has a relative default
 * until MdlTexReadArtRoot replaces it.
 */
#include "Engine/Model/MdlTexEffect.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/MdlQmetLayout.h"

#include "Base/Os/Path.h"
#include "Base/Rtl/Path.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

MdlEffectTable s_primary, s_alternative;

// The first place whose id is not greater than id (the list is descending).
u32 ListPlace(const u8 list[4], u32 id) {
    // With {9, 5, 0, 0} and id 7 the range shrinks from 0..4 to 0..2, 0..1 and 1..1, so the place
    // is 1. The result is 4 when all four ids are greater.
    u32 lo = 0, hi = 4;
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (list[mid] > id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

MdlEffectTable* MdlTexEffectTable(bool alternative) {
    return alternative ? &s_alternative : &s_primary;
}

// data points into buffer, so it is nulled before the buffer goes, and MdlEffectFind then finds
// nothing. Swapping with an empty vector gives the memory back, which clear() need not do.
void MdlEffectTableClear(MdlEffectTable* table) {
    for (HGrTexture t : table->textures)
        if (t)
            HandleClose(t);
    for (HGrTexture t : table->colors)
        if (t)
            HandleClose(t);
    table->textures.clear();
    table->colors.clear();
    table->data = nullptr;
    ++table->generation;
    std::vector<u8>().swap(table->buffer);
}

const u8* MdlEffectFind(const MdlEffectTable* table, u32 key, u32* index) {
    const u8* data = table->data;
    if (!data)
        return nullptr;
    const u32 count = MdlQmetWord(data, QMET_HDR_EFFECT_COUNT);
    const u64 keys  = MdlQmetTarget(data, QMET_HDR_KEYS);
    // The search needs the key array in ascending order. A hit at mid selects the same place in
    // the parallel array that leads to the records.
    u32       lo = 0, hi = count;
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        const u32 k   = MdlQmetWord(data, keys + 4ull * mid);
        if (k == key) {
            if (index)
                *index = mid;
            return data + MdlQmetTarget(data, MdlQmetTarget(data, QMET_HDR_EFFECTS) + 4ull * mid);
        }
        if (k < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

u32 MdlEffectFlags(const u8* effect) {
    return MdlQmetWord(effect, QMET_EFFECT_FLAGS);
}

bool MdlEffectListAdd(u8 list[4], u32 id) {
    ASSERT_MSG(id <= 255, "id<=255");
    // Id 0 never changes a list: it meets an empty place or, in a full list, gets place 4. Adding
    // 7 to {9, 5, 0, 0} gives {9, 7, 5, 0}; adding 8 to the full {9, 7, 5, 3} pushes out the 3,
    // and adding 1 to it returns false.
    const u32 place = ListPlace(list, id);
    if (place == 4 || list[place] == id)
        return false;
    for (u32 i = 3; i > place; --i)
        list[i] = list[i - 1];
    list[place] = (u8)id;
    return true;
}

bool MdlEffectListRemove(u8 list[4], u32 id) {
    ASSERT_MSG(id <= 255, "id<=255");
    const u32 place = ListPlace(list, id);
    // Id 0 is refused because it marks an empty place. Removing 7 from {9, 7, 5, 3} gives {9, 5,
    // 3, 0}.
    if (place == 4 || list[place] != id || !id)
        return false;
    for (u32 i = place; i < 3; ++i)
        list[i] = list[i + 1];
    list[3] = 0;
    return true;
}

// As the lists are sorted, the same ids give the same key whatever order they were added in. {9,
// 5, 0, 0} gives 0x509 and an empty list gives 0.
u32 MdlEffectListKey(const u8 list[4]) {
    return (u32)list[0] | (u32)list[1] << 8 | (u32)list[2] << 16 | (u32)list[3] << 24;
}

u32 MdlTexEffectLayers(const MdlEffectTable* effectTable, u32 key, MdlLayers* layers, u32 texTransformIndex,
                       u32* flags, const u8** effect) {
    ASSERT_MSG(effectTable, "effectTable");
    const u8* rec = MdlEffectFind(effectTable, key);
    if (!rec)
        return 0;
    const u32 recFlags = MdlQmetWord(rec, QMET_EFFECT_FLAGS);
    const u32 count    = MdlQmetWord(rec, QMET_EFFECT_LAYERS);
    const u64 ops      = MdlQmetTarget(rec, QMET_EFFECT_OPS);
    const u64 kinds    = MdlQmetTarget(rec, QMET_EFFECT_KINDS);
    const u64 indices  = MdlQmetTarget(rec, QMET_EFFECT_INDICES);
    const u64 words    = MdlQmetTarget(rec, QMET_EFFECT_LAYER_FLAGS);
    const u64 slots    = MdlQmetTarget(rec, QMET_EFFECT_SLOTS);
    // Layers go after those already present, and the ones that would pass 15 are dropped without a
    // message: with 13 present, a record of 4 layers adds 2.
    for (u32 i = 0; i < count && layers->count < MDLEXP_MAX_MTL_SHADERS - 1; ++i) {
        const u32  kind  = MdlQmetWord(rec, kinds + 4ull * i);
        const u32  index = MdlQmetWord(rec, indices + 4ull * i);
        // The whole-file check saw kinds and indices in range, but the fix-up rewrites operations and
        // flag words in place, and a damaged file may lay those arrays over the kinds or indices:
        // what no longer names a texture draws none.
        HGrTexture tex = nullptr;
        if (kind == QMET_LAYER_COLOR && index < effectTable->colors.size())
            tex = effectTable->colors[index];
        else if (kind == QMET_LAYER_TEXTURE && index < effectTable->textures.size())
            tex = effectTable->textures[index];
        else if (kind != QMET_LAYER_NONE)
            LogMsg(LOG_ERROR, "model effect 0x%x: layer %u names no texture (kind %u, index %u)", key, i, kind, index);
        const u32 n     = layers->count++;
        layers->tex[n]   = tex;
        layers->op[n]    = MdlQmetWord(rec, ops + 4ull * i);
        layers->flags[n] = MdlQmetWord(rec, words + 4ull * i);
        layers->a[n]     = (s32)MdlQmetWord(rec, slots + 4ull * i);
        layers->b[n]     = (recFlags & MDL_EFFECT_SPHERE) ? (s32)texTransformIndex : 0;
    }
    if (recFlags & MDL_EFFECT_RECOLOUR)
        *flags |= 0x1000;
    if (recFlags & MDL_EFFECT_SPHERE)
        *flags |= 0x800;
    *effect = rec;
    return 1;
}

// ---- Art root ----------------------------------------------------------------------------------
namespace {
char16_t s_artRoot[MDL_ART_ROOT_CHARS] = u"art\\";

void Backslashes(char16_t* path) {
    for (; *path; ++path)
        if (*path == u'/')
            *path = u'\\';
}
}  // namespace

void MdlTexReadArtRoot() {
    char16_t    root[MDL_ART_ROOT_CHARS] = {};
    const char* env = std::getenv("ArtRoot");
    // An unset, empty or unconvertible variable leads to the program's folder, cut off at its file
    // name. Both ways pass a size one short of the buffer, to leave room for the backslash added
    // below.
    if (!env || !*env || !PathFromSys(root, env, MDL_ART_ROOT_CHARS - 1)) {
        char16_t program[MDL_ART_ROOT_CHARS] = {};
        PathGetProgramPath(program, MDL_ART_ROOT_CHARS);
        char16_t* name = (char16_t*)PathGetFileName(program);
        *name          = 0;
        PathCombine(root, program, u"art", MDL_ART_ROOT_CHARS - 1);
    }
    Backslashes(root);
    size_t n = std::char_traits<char16_t>::length(root);
    if (n && root[n - 1] != u'\\' && n + 1 < MDL_ART_ROOT_CHARS) {
        root[n]     = u'\\';
        root[n + 1] = 0;
    }
    std::memcpy(s_artRoot, root, sizeof(root));
}

const char16_t* MdlTexArtRoot() {
    return s_artRoot;
}

bool MdlTexArtRelative(const char16_t* path, char16_t* out) {
    out[0] = 0;
    if (!path || !*path || !PathIsRelative(path))
        return false;
    // No component may climb: "..", alone or between separators.
    for (const char16_t* p = path; *p;) {
        const char16_t* end = p;
        while (*end && !PathIsSlash(*end))
            ++end;
        if (end - p == 2 && p[0] == u'.' && p[1] == u'.')
            return false;
        p = *end ? end + 1 : end;
    }
    const size_t root = std::char_traits<char16_t>::length(s_artRoot);
    const size_t rest = std::char_traits<char16_t>::length(path);
    // The 1 is the terminator: after a root of 4 characters, a path of 255 still fits into 260. On
    // each failure out stays an empty string.
    if (root + rest + 1 > MDL_ART_ROOT_CHARS)
        return false;
    std::memcpy(out, s_artRoot, root * sizeof(char16_t));
    std::memcpy(out + root, path, (rest + 1) * sizeof(char16_t));
    Backslashes(out);
    return true;
}
