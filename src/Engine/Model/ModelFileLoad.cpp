// Loading expanded model files into the cached geometry and skeleton records.
#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelFileFormat.h"
#include "Engine/Model/ModelRebloat.h"

#include <cmath>
#include <memory>
#include <unordered_map>

namespace {


// Hash and equality both ignore case and must change together: two spellings of a path that
// compare equal but hash apart would give one file two records.
struct FoldedHash {
    size_t operator()(const std::u16string& s) const { return StrHashI(s.c_str()); }
};
struct FoldedEqual {
    bool operator()(const std::u16string& a, const std::u16string& b) const { return !StrCmpI(a.c_str(), b.c_str()); }
};
// The records sit behind unique_ptr, so their addresses hold while the map grows. Callers and
// skeletonRecords keep raw pointers to them.
template <typename T>
using Cache = std::unordered_map<std::u16string, std::unique_ptr<T>, FoldedHash, FoldedEqual>;

// One path can have an entry in both maps, since a single model file may carry a geometry and a
// skeleton.
Cache<ModelGeometry> s_geometries;
Cache<ModelSkeleton> s_skeletons;

// Skeleton files (chunk 4008) load while the skeleton naming them loads, each file's own names
// within it in turn. A chain of files naming the next would take the stack deeper with every
// file; this many nested loads lie far past any merge chain (a bloat merges at most 255 files)
// and well within the stack.
constexpr u32 SKELETON_FILE_DEPTH_MAX = 1024;
// Counts the nested loads now running. Only the loop in SkeletonLoadChunks changes it, raising and
// lowering it around each call.
u32           s_skeletonFileDepth;

// Adapts the argument order: the hook takes data before bytes, ModelFileRebloat takes bytes before
// data.
u32 DefaultRebloat(u32 fileId, const void* data, u32 bytes) {
    return ModelFileRebloat(fileId, bytes, data);
}
// Never null, because ModelFileSetRebloat puts the default back for a null proc.
// RebloatFromStream0 therefore calls it unchecked.
ModelRebloatProc s_rebloat = DefaultRebloat;

bool IsArchivePath(const char16_t* path) {
    return ExtractArchiveFileId(path, nullptr) != 0;
}

// Runs the rebloat of stream 0 of fileId when it holds any bytes.
void RebloatFromStream0(u32 fileId) {
    HFile compressed = FileOpenStream(nullptr, fileId, MODEL_STREAM_COMPRESSED, FILE_OPEN_READ, nullptr);
    if (!compressed)
        return;
    u32         bytes = 0;
    const void* data  = FileLock(compressed, &bytes);
    // The result is dropped. Callers learn whether it worked by opening the expanded stream again.
    if (data && bytes)
        s_rebloat(fileId, data, bytes);
    FileUnlock(compressed, data);
    HandleClose(compressed);
}

void LogLoadFailed(const char16_t* path, u32 code) {
    CFileLabel label(path);
    LogMsg(LOG_ERROR, "Model: load failed on '%S' (%u)", label.Str(), code);
}

// A name of chunk 4008 made into the path to load; false when it may not be followed: a rooted
// path, and in an archive model a relative path that climbs out with "..".
bool ResolveSkeletonName(const char16_t* current, const std::u16string& name, char16_t* out) {
    // A name of 259 units plus its terminator just fills the 260 units that out must hold, so the
    // two plain copies below need no further length check.
    if (name.empty() || name.size() >= MDL_PATH_CHARS)
        return false;
    // A name that is itself an archive path stands alone, whatever kind of file current is.
    if (IsArchivePath(name.c_str())) {
        std::char_traits<char16_t>::copy(out, name.c_str(), name.size() + 1);
        return true;
    }
    const bool rooted = name[0] == u'/' || name[0] == u'\\' || (name.size() > 1 && name[1] == u':');
    if (rooted)
        return false;
    const bool archive = IsArchivePath(current);
    if (archive) {
        // Only a whole ".." part is refused: "a/../b" fails, while "a..b" passes. The search moves
        // on by one unit, so overlapping dots are looked at too.
        for (size_t at = 0; (at = name.find(u"..", at)) != std::u16string::npos; ++at) {
            const bool startsPart = at == 0 || name[at - 1] == u'/' || name[at - 1] == u'\\';
            const bool endsPart   = at + 2 == name.size() || name[at + 2] == u'/' || name[at + 2] == u'\\';
            if (startsPart && endsPart)
                return false;
        }
        // Within an archive model the relative name is passed on as it stands, not joined to a
        // directory.
        std::char_traits<char16_t>::copy(out, name.c_str(), name.size() + 1);
        return true;
    }
    char16_t dir[MDL_PATH_CHARS];
    PathGetDir(dir, current, MDL_PATH_CHARS);
    // The 2 covers a separator and the terminator: a directory of 200 units takes a name of 58
    // (200 + 58 + 2 = 260), and one of 59 is refused.
    if (StrLen(dir) + name.size() + 2 > MDL_PATH_CHARS)
        return false;
    PathCombine(out, dir, name.c_str(), MDL_PATH_CHARS);
    return true;
}

void ResetBounds(ModelSkeleton* skel) {
    for (auto& slot : skel->bounds) {
        slot[0] = 36.0f;
        slot[1] = 72.0f;
        slot[2] = 0.0f;
    }
}

// Fills skel from an open container. Returns 0 on success and also when there is no skeleton
// chunk; any other value leaves skel emptied and makes ModelFileLoad rebloat and try once more.
u32 SkeletonLoadChunks(ModelSkeleton* skel, HRiff riff, const char16_t* path) {
    ModelFileReadNameList(riff, MODEL_CHUNK_SOUND_PATHS, &skel->soundPaths);
    ModelFileReadNameList(riff, MODEL_CHUNK_SKELETON_NAMES_2, &skel->names2);
    ModelFileReadNameList(riff, MODEL_CHUNK_SKELETON_FILES, &skel->skeletonFiles);
    skel->m_soundPathCount = (u32)skel->soundPaths.names.size();
    // One null slot per name, at the same index. If the loop below stops halfway, the slots not
    // yet reached stay null and are skipped when the references are released.
    skel->skeletonRecords.assign(skel->skeletonFiles.names.size(), nullptr);

    u32         bytes = 0;
    const void* data  = RiffChunkLock(riff, MODEL_CHUNK_SKELETON, &bytes);
    if (!data)
        return 0;
    u32 code = MODEL_ERR_VERSION;
    // The version is checked before the parser sees the chunk, and a chunk too short to hold one
    // fails with the same code.
    if (bytes >= 4) {
        u32 version;
        std::memcpy(&version, data, 4);
        if (version == MODEL_FILE_VERSION)
            code = ModelSkeletonParse(skel, data, bytes);
    }
    RiffChunkUnlock(riff, MODEL_CHUNK_SKELETON);
    if (code) {
        LogLoadFailed(path, code);
        // This also drops the name lists read above, so the loop over skeleton files never runs on
        // a failed parse.
        ModelSkeletonEmpty(skel);
        ResetBounds(skel);
        return code;
    }
    for (size_t i = 0; i < skel->skeletonFiles.names.size(); ++i) {
        char16_t       resolved[MDL_PATH_CHARS];
        ModelSkeleton* other = nullptr;
        // When the limit is hit, other stays null and the check below fails the skeleton, just as
        // for a name that can't be resolved.
        if (s_skeletonFileDepth >= SKELETON_FILE_DEPTH_MAX) {
            CFileLabel label(path);
            LogMsg(LOG_ERROR, "Model: '%S' names a skeleton file more than %u files deep", label.Str(),
                   SKELETON_FILE_DEPTH_MAX);
        } else if (ResolveSkeletonName(path, skel->skeletonFiles.names[i], resolved)) {
            ++s_skeletonFileDepth;
            // Asks for the skeleton alone. A file already loading further up is found in the cache
            // under the same path and returned as it is, so a ring of names doesn't recurse.
            ModelFileLoad(resolved, nullptr, &other, nullptr);
            --s_skeletonFileDepth;
        }
        if (!other || !other->Valid()) {
            // The record stays in the cache, emptied: other skeletons may hold it.
            LogLoadFailed(path, MODEL_ERR_SKELETON_FILE);
            // Releases the references taken in earlier rounds of this loop, then clears the names.
            // The loop must be left at once, as it indexes both.
            ModelSkeletonEmpty(skel);
            return MODEL_ERR_TRAILING;
        }
        // This reference keeps other alive for as long as skel lists it. ModelSkeletonEmpty or
        // ModelDefCacheDestroy gives it back.
        ModelDefAcquire(other);
        skel->skeletonRecords[i] = other;
    }
    return 0;
}

// Opens the container over the locked data of file, or returns null.
HRiff OpenContainer(const void* data, u32 bytes) {
    if (!data || !bytes)
        return nullptr;
    const u32 type = RiffGetType(bytes, data);
    if (type != 2 && type != 5)
        return nullptr;
    // The container reads straight from data, so the file lock must outlast the returned handle.
    return RiffOpen(RIFF_OPEN_IN_PLACE, bytes, data);
}

}  // namespace

void ModelFileSetRebloat(ModelRebloatProc proc) {
    s_rebloat = proc ? proc : DefaultRebloat;
}

// Reads a count followed by zero-terminated UTF-16 names. It is all or nothing: any malformed
// input leaves the list empty, and bytes after the last name are ignored.
void ModelFileParseNameList(const void* data, u32 bytes, ModelNameList* list) {
    list->names.clear();
    const u8* at = (const u8*)data;
    if (!data || bytes < 4)
        return;
    u32 count;
    std::memcpy(&count, at, 4);
    u32 pos = 4;
    // Also bounds the reserve below against a wild count: a chunk of 10 bytes can hold at most (10
    // - 4) / 2 = 3 names.
    if (count > (bytes - 4) / 2)  // every name takes its terminator at least
        return;
    std::vector<std::u16string> names;
    names.reserve(count);
    for (u32 i = 0; i < count; ++i) {
        std::u16string name;
        for (;;) {
            // pos never passes bytes, so the unsigned subtraction can't wrap. A single odd byte at
            // the end counts as a missing terminator.
            if (bytes - pos < 2)
                return;  // a name without its terminator: no list
            char16_t c;
            std::memcpy(&c, at + pos, 2);
            pos += 2;
            if (!c)
                break;
            name += c;
        }
        names.push_back(std::move(name));
    }
    list->names = std::move(names);
}

void ModelFileReadNameList(HRiff riff, u32 chunkId, ModelNameList* list) {
    u32         bytes = 0;
    const void* data  = RiffChunkLock(riff, chunkId, &bytes);
    list->names.clear();
    if (!data)
        return;
    ModelFileParseNameList(data, bytes, list);
    RiffChunkUnlock(riff, chunkId);
}

// Resets the contents in place. The address, file name and reference state survive, because
// holders keep their pointers and ModelDefCacheDestroy looks the record up by its name.
void ModelGeometryEmpty(ModelGeometry* geom) {
    ModelGeometry empty;
    empty.fileName = std::move(geom->fileName);
    empty.refs     = geom->refs;
    empty.life     = geom->life;
    *geom          = std::move(empty);
}

void ModelSkeletonEmpty(ModelSkeleton* skel) {
    // Taken out first, since the assignment below would overwrite the list. The releases come
    // last, when the record is already in its consistent empty state.
    std::vector<ModelSkeleton*> lineage = std::move(skel->skeletonRecords);
    ModelSkeleton empty;
    empty.fileName = std::move(skel->fileName);
    empty.refs     = skel->refs;
    empty.life     = skel->life;
    *skel          = std::move(empty);
    for (ModelSkeleton* other : lineage)
        if (other)
            ModelDefRelease(other, 0);
}

// Closes the geoset handles of every list before deleting the struct that holds them. A new list
// of sets needs its own loop here. render must not be null.
void ModelGeomRenderFree::operator()(ModelGeomRender* render) const {
    for (HGrGeoset set : render->geosets)
        HandleCloseSafe(set);
    for (HGrGeoset set : render->collisionSets)
        HandleCloseSafe(set);
    for (HGrGeoset set : render->shapeSets)
        HandleCloseSafe(set);
    for (HGrGeoset set : render->pathSets)
        HandleCloseSafe(set);
    for (HGrGeoset set : render->flatSets)
        HandleCloseSafe(set);
    for (HGrGeoset set : render->normalSets)
        HandleCloseSafe(set);
    for (HGrGeoset set : render->influenceSets)
        HandleCloseSafe(set);
    delete render;
}

// Only looks up, never loads. Any kind other than geometry means skeleton, and a record found may
// be an empty one left by a failed load.
void* ModelDefCacheFind(u32 kind, const char16_t* path) {
    if (kind == MODEL_FILE_KIND_GEOMETRY) {
        auto it = s_geometries.find(path);
        return it == s_geometries.end() ? nullptr : it->second.get();
    }
    auto it = s_skeletons.find(path);
    return it == s_skeletons.end() ? nullptr : it->second.get();
}

// Frees the records whatever their reference counts, so no pointer to one may be used afterwards.
void ModelDefCacheClear() {
    ModelDefUnusedClear();
    s_geometries.clear();
    s_skeletons.clear();
}

void ModelDefCacheDestroy(void* record) {
    // Both record types must keep their kind as the first u32, as it is read here before the type
    // is known.
    if (*(const u32*)record == MODEL_FILE_KIND_GEOMETRY) {
        auto* geom = (ModelGeometry*)record;
        auto  it   = s_geometries.find(geom->fileName);
        ASSERT(it != s_geometries.end() && it->second.get() == geom);
        s_geometries.erase(it);
        return;
    }
    auto* skel = (ModelSkeleton*)record;
    auto  it   = s_skeletons.find(skel->fileName);
    ASSERT(it != s_skeletons.end() && it->second.get() == skel);
    // The erase frees skel, so its list is moved out beforehand and the references are released
    // from the local copy.
    std::vector<ModelSkeleton*> lineage = std::move(skel->skeletonRecords);
    s_skeletons.erase(it);
    for (ModelSkeleton* other : lineage)
        if (other)
            ModelDefRelease(other, 0);
}

// Takes ownership: geom must come from new, have its fileName set, and not share that path with a
// cached record.
void ModelDefCacheAdd(ModelGeometry* geom) {
    auto& slot = s_geometries[geom->fileName];
    ASSERT(!slot);
    slot.reset(geom);
}

void ModelDefCacheAdd(ModelSkeleton* skel) {
    auto& slot = s_skeletons[skel->fileName];
    ASSERT(!slot);
    slot.reset(skel);
}

// A path outside the archive is opened directly. For an archive model a missing expanded stream is
// built from stream 0 and opened again; null means that failed too.
HFile ModelFileOpenExpanded(const char16_t* path, u32 flags) {
    ASSERT(path);
    const u32 fileId = ExtractArchiveFileId(path, nullptr);
    if (!fileId)
        return FileOpen(path, FILE_OPEN_READ, nullptr);
    HFile file = FileOpenStream(nullptr, fileId, MODEL_STREAM_EXPANDED, FILE_OPEN_READ, nullptr);
    if (file || (flags & MODEL_OPEN_NO_REBLOAT))
        return file;
    RebloatFromStream0(fileId);
    return FileOpenStream(nullptr, fileId, MODEL_STREAM_EXPANDED, FILE_OPEN_READ, nullptr);
}

// Hands out the cached records for path, creating and filling those not there yet. A failed load
// leaves its record cached and empty, so later calls return it without trying again.
void ModelFileLoad(const char16_t* path, ModelGeometry** geometry, ModelSkeleton** skeleton, HFile* fileOut) {
    ASSERT(path);
    if (fileOut)
        *fileOut = nullptr;
    ModelGeometry* geom = nullptr;
    ModelSkeleton* skel = nullptr;
    bool           geomNew = false, skelNew = false;
    if (geometry) {
        auto& slot = s_geometries[path];
        if (!slot) {
            slot           = std::make_unique<ModelGeometry>();
            slot->fileName = path;
            geomNew        = true;
        }
        geom      = slot.get();
        *geometry = geom;
    }
    if (skeleton) {
        auto& slot = s_skeletons[path];
        if (!slot) {
            slot           = std::make_unique<ModelSkeleton>();
            slot->fileName = path;
            skelNew        = true;
        }
        skel      = slot.get();
        *skeleton = skel;
    }
    // With nothing new to fill the file isn't opened, and fileOut stays null.
    if (!geomNew && !skelNew)
        return;

    const u32 fileId = ExtractArchiveFileId(path, nullptr);
    HFile     file   = ModelFileOpenExpanded(path, 0);
    if (!file)
        return;
    u32         bytes = 0;
    const void* data  = FileLock(file, &bytes);
    HRiff       riff  = OpenContainer(data, bytes);
    if (!riff) {
        CFileLabel label(path);
        LogMsg(LOG_ERROR, "Model: invalid model file '%S'", label.Str());
    } else {
        // A stale or broken skeleton gets one rebloat. Container, lock and file are let go in that
        // order first, and the geometry below then reads from the reopened file.
        if (skelNew && SkeletonLoadChunks(skel, riff, path)) {
            CFileLabel label(path);
            LogMsg(LOG_PERF, "Model: rebloating '%S'", label.Str());
            ModelSkeletonEmpty(skel);
            HandleClose(riff);
            riff = nullptr;
            FileUnlock(file, data);
            HandleClose(file);
            if (fileId)
                RebloatFromStream0(fileId);
            // The flag stops a second rebloat if the first produced no stream. A loose file is
            // simply opened and read again.
            file = ModelFileOpenExpanded(path, MODEL_OPEN_NO_REBLOAT);
            data = file ? FileLock(file, &bytes) : nullptr;
            if ((riff = OpenContainer(data, bytes)) != nullptr)
                SkeletonLoadChunks(skel, riff, path);
        }
        if (geomNew && riff) {
            ModelFileReadNameList(riff, MODEL_CHUNK_GEOMETRY_FILES, &geom->textureFiles);
            ModelFileReadNameList(riff, MODEL_CHUNK_GEOMETRY_NAMES, &geom->names);
            u32         chunkBytes = 0;
            const void* chunk      = RiffChunkLock(riff, MODEL_CHUNK_GEOMETRY, &chunkBytes);
            // Stands unless the parser runs, so a missing chunk, a short one and a wrong version
            // all fail alike. A missing skeleton chunk, by contrast, is no error.
            u32         code       = MODEL_ERR_VERSION;
            if (chunk && chunkBytes >= 4) {
                u32 version;
                std::memcpy(&version, chunk, 4);
                if (version == MODEL_FILE_VERSION)
                    code = ModelGeometryParse(geom, chunk, chunkBytes);
            }
            if (chunk)
                RiffChunkUnlock(riff, MODEL_CHUNK_GEOMETRY);
            if (code) {
                LogLoadFailed(path, code);
                ModelGeometryEmpty(geom);
            } else {
                geom->loaded = true;
            }
            // Set after the parse and any emptying, which would replace the flags.
            if (!fileId)
                geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_LOOSE;
        }
        // The test needs both halves, so it runs only when this call created both records.
        if (geomNew && skelNew && !geom->geosets.empty() && (skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR)) {
            const u32 parts = geom->m_streakSystemCount + geom->m_lightningSystemCount + geom->m_clothCount +
                              geom->cloudCount + geom->m_geoCount;
            u64 level2 = 0;
            for (const ModelGeoset& g : geom->geosets)
                level2 += g.indices[2].size();
            const bool small = level2 < 300 && parts <= 1;
            // The impostor flag goes when the two bounds values differ by less than 2, or when the
            // model is small: 299 level 2 indices with one part lose it, 300 don't on that count.
            if (std::fabs(skel->bounds[0][1] - skel->bounds[0][2]) < 2.0f || small)
                skel->m_skeletonFlags &= ~MODEL_SKELETON_FLAG_IMPOSTOR;
        }
    }
    // Closed before the unlock, because the container still points into the locked bytes.
    if (riff)
        HandleClose(riff);
    if (!file)
        return;
    FileUnlock(file, data);
    // The caller now owns the open, unlocked file and must close it, even when its contents were
    // refused.
    if (fileOut)
        *fileOut = file;
    else
        HandleClose(file);
}
