/*
 * Expands the packed chunks of a model file into the streams the engine loads. ModelFileRebloat
 * opens the source container in place, ExpandChunks fills two new containers from it, and Save
 * writes each to its own stream of the same file. A damaged chunk is reported and left out while
 * the rest goes on, so a failed result can still leave usable chunks behind. A type-5 container
 * also holds UI impostor data, which is copied to separate streams at once, in a second call, or
 * through IMdlDecompUnpackUiImpostor.
 */
#include "Engine/Model/ModelRebloat.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Model/MdlBloatGeometry.h"
#include "Engine/Model/MdlBloatSkel.h"
#include "Engine/Model/ModelFileFormat.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Held for the whole of ModelFileRebloat. It is not recursive, so nothing called from there may
// call that function again.
std::mutex s_lock;

// A view into the container, not a copy. Null data means the chunk is absent.
struct Chunk {
    const u8* data  = nullptr;
    u32       bytes = 0;
};

Chunk Get(HRiff riff, u32 id) {
    Chunk c;
    c.data = (const u8*)RiffChunkLock(riff, id, &c.bytes);
    if (c.data)
        RiffChunkUnlock(riff, id);  // the in-place data stays valid while the container lives
    return c;
}

u32 RebloatWord(const u8* at) {
    u32 v;
    std::memcpy(&v, at, 4);
    return v;
}

// Empty data writes no chunk at all, so a reader finds it missing rather than empty.
void RebloatPut(HRiff riff, u32 id, const u8* data, size_t bytes) {
    if (!bytes)
        return;
    TArray<u8>* out = RiffChunkWriteBegin(riff, id);
    for (size_t i = 0; i < bytes; ++i)
        out->Add(data[i]);
    RiffChunkWriteEnd(riff, id);
}

void RebloatPut(HRiff riff, u32 id, const std::vector<u8>& bytes) {
    RebloatPut(riff, id, bytes.data(), bytes.size());
}

// Logs the size and checksum of the packed data, so that a failure can be matched to the exact
// input.
void Report(const char16_t* path, u32 chunkId, const Chunk& chunk, u32 flags) {
    CFileLabel label(path);
    LogMsg(LOG_ERROR, "Model Decomp failed on '%S' chunk %u size %u flags %x", label.Str(), chunkId, chunk.bytes, flags);
    LogMsg(LOG_ERROR, "checksum %x", ModelDecompChecksum(chunk.data, chunk.bytes));
}

// Each chunk is handled on its own: a failure clears ok but does not stop the others. Geometry,
// lists, cameras and skeleton go to dst2; class flags and collision data go to dst11.
bool ExpandChunks(const char16_t* path, HRiff src, HRiff dst2, HRiff dst11) {
    bool ok = true;
    u32  geometryClass = 0, skeletonClass = 0;

    const Chunk geometry = Get(src, MODEL_CHUNK_PACKED_GEOMETRY);
    if (geometry.data) {
        std::vector<u8> out;
        if (MdlBloatGeometry(geometry.data, geometry.bytes, &out, &geometryClass)) {
            RebloatPut(dst2, MODEL_CHUNK_GEOMETRY, out);
        } else {
            Report(path, MODEL_CHUNK_PACKED_GEOMETRY, geometry, geometryClass);
            ok = false;
        }
    }
    const u32 lists[4][2] = {{MODEL_CHUNK_PACKED_GEOMETRY_FILES, MODEL_CHUNK_GEOMETRY_FILES},
                             {MODEL_CHUNK_PACKED_SOUND_PATHS, MODEL_CHUNK_SOUND_PATHS},
                             {MODEL_CHUNK_PACKED_GEOMETRY_NAMES, MODEL_CHUNK_GEOMETRY_NAMES},
                             {MODEL_CHUNK_PACKED_SKELETON_NAMES_2, MODEL_CHUNK_SKELETON_NAMES_2}};
    for (const auto& pair : lists) {
        const Chunk c = Get(src, pair[0]);
        if (!c.data)
            continue;
        // These lists start with a version word that must be 1 and is not copied: 20 packed bytes
        // become 16. A list with nothing after the word passes but writes no chunk.
        if (c.bytes < 4 || RebloatWord(c.data) != 1) {
            Report(path, pair[0], c, 0);
            ok = false;
            continue;
        }
        RebloatPut(dst2, pair[1], c.data + 4, c.bytes - 4);
    }
    const Chunk cameras = Get(src, MODEL_CHUNK_PACKED_CAMERAS);
    if (cameras.data) {
        if (cameras.bytes >= 4 && RebloatWord(cameras.data) == 1) {
            // Unlike the lists above, cameras keep their version word.
            RebloatPut(dst2, MODEL_CHUNK_CAMERAS, cameras.data, cameras.bytes);
        } else {
            Report(path, MODEL_CHUNK_PACKED_CAMERAS, cameras, 0);
            ok = false;
        }
    }
    MdlSkelBloatInfo info;
    const Chunk      skeleton = Get(src, MODEL_CHUNK_PACKED_SKELETON);
    if (skeleton.data) {
        const Chunk     anims = Get(src, MODEL_CHUNK_ANIMATION_FILES);
        std::vector<u8> out;
        if (MdlBloatSkeleton(path, skeleton.data, skeleton.bytes, &out, &info, path, anims.data, anims.bytes)) {
            RebloatPut(dst2, MODEL_CHUNK_SKELETON, out);
            if (!info.mergedNames.empty()) {
                // The chunk holds a u32 count, then the UTF-16 names with their terminators. The
                // names "ab" and "c" take 4 + 6 + 4 = 14 bytes.
                std::vector<u8> names(4);
                const u32       count = (u32)info.mergedNames.size();
                std::memcpy(names.data(), &count, 4);
                for (const std::u16string& name : info.mergedNames) {
                    const u8* at = (const u8*)name.c_str();
                    names.insert(names.end(), at, at + 2 * (name.size() + 1));
                }
                RebloatPut(dst2, MODEL_CHUNK_SKELETON_FILES, names);
            }
        } else {
            Report(path, MODEL_CHUNK_PACKED_SKELETON, skeleton, info.classFlags);
            ok = false;
        }
        skeletonClass = info.classFlags;
    }

    // Written for every model; a class stays 0 when its packed chunk is absent.
    const u32 classFlags[3] = {1, geometryClass, skeletonClass};
    RebloatPut(dst11, MODEL_CHUNK_CLASS_FLAGS, (const u8*)classFlags, sizeof(classFlags));
    const Chunk shapes = Get(src, MODEL_CHUNK_PACKED_COLLISION_SHAPES);
    if (shapes.data && shapes.bytes >= 8 && RebloatWord(shapes.data) == 2) {
        // An 8-byte header and 16 bytes per shape: 3 shapes need 56 bytes. Only that much is
        // copied, so extra bytes at the end are dropped. The 64-bit sum keeps a large count from
        // wrapping past the size test.
        const u64 need = 8 + 16ull * RebloatWord(shapes.data + 4);
        if (need <= shapes.bytes) {
            RebloatPut(dst11, MODEL_CHUNK_COLLISION_SHAPES, shapes.data, (size_t)need);
        } else {
            Report(path, MODEL_CHUNK_PACKED_COLLISION_SHAPES, shapes, 0);
            ok = false;
        }
    }
    if (info.boundCount) {
        std::vector<u8> cyl(8);
        const u32       head[2] = {1, info.boundCount};
        std::memcpy(cyl.data(), head, 8);
        cyl.insert(cyl.end(), info.bounds.begin(), info.bounds.end());
        RebloatPut(dst11, MODEL_CHUNK_BOUNDING_CYLINDERS, cyl);
    }
    const Chunk groups = Get(src, MODEL_CHUNK_PACKED_COLLISION_GROUPS);
    if (groups.data && groups.bytes > 4) {
        // Steps from group to group to prove that the sizes add up. One group with 2 entries takes
        // 8 + 8 + 32 = 48 bytes. A group's header must fit before its count is read, and the walk
        // must end exactly at the chunk's end.
        bool fits = groups.bytes >= 8 && RebloatWord(groups.data) == 1 && RebloatWord(groups.data + 4) != 0;
        u64  at   = 8;
        for (u32 i = 0; fits && i < RebloatWord(groups.data + 4); ++i) {
            fits = at + 8 <= groups.bytes;
            if (fits) {
                at += 8 + 16ull * RebloatWord(groups.data + at + 4);
                fits = at <= groups.bytes;
            }
        }
        if (fits && at == groups.bytes) {
            RebloatPut(dst11, MODEL_CHUNK_COLLISION_GROUPS, groups.data, groups.bytes);
        } else {
            Report(path, MODEL_CHUNK_PACKED_COLLISION_GROUPS, groups, 0);
            ok = false;
        }
    }
    return ok;
}

void Save(HRiff riff, HFile file) {
    TArray<u8> bytes;
    RiffSave(riff, &bytes);
    FileWrite(file, bytes.Ptr(), bytes.Count());
}

// Copies up to two impostor chunks to their streams. The first decides: without it the result is 0
// and the second is not looked at. The result is 1 once the first exists, even if a stream could
// not be opened.
u32 UnpackUiImpostor(u32 fileId, HRiff src) {
    const Chunk first = Get(src, MODEL_CHUNK_UI_IMPOSTOR);
    if (!first.data)
        return 0;
    const struct {
        u32 chunk, stream;
    } copies[] = {{MODEL_CHUNK_UI_IMPOSTOR, MODEL_STREAM_UI_IMPOSTOR}, {MODEL_CHUNK_UI_IMPOSTOR_2, MODEL_STREAM_UI_IMPOSTOR_2}};
    for (const auto& copy : copies) {
        const Chunk c = Get(src, copy.chunk);
        if (!c.data)
            continue;
        if (HFile out = FileOpenStream(nullptr, fileId, copy.stream, FILE_OPEN_WRITE, nullptr)) {
            FileWrite(out, c.data, c.bytes);
            HandleClose(out);
        }
    }
    return 1;
}

}  // namespace

// For each byte, c ^ 4c is mixed into the hash, which is then doubled modulo 2^32; a byte of 3
// mixes in 15. The order of bytes matters, and empty data gives the seed.
u32 ModelDecompChecksum(const void* data, u32 bytes) {
    u32 h = MODEL_DECOMP_CHECKSUM_SEED;
    for (u32 i = 0; i < bytes; ++i) {
        const u32 c = ((const u8*)data)[i];
        h           = (h ^ c ^ (c * 4)) * 2;
    }
    return h;
}

// What a split rebloat keeps between its two calls: the first expands, the second (same data)
// copies a type-5 file's UI impostor streams.
struct ModelRebloatContext {
    u32 fileId = 0;
    u32 ok     = 1;
};

// With a null context, all the work is done in one call. Otherwise *context must be null on the
// first call; a type-5 file then leaves a state there for the second. A type-2 file leaves it
// null, so the caller must test it before calling again, or the file is expanded anew. Returns 1
// only if every chunk expanded.
u32 ModelFileRebloat(u32 fileId, u32 bytes, const void* data, void** context) {
    std::lock_guard<std::mutex> lock(s_lock);
    if (context && *context) {
        // The state serves once: it is cleared for the caller and freed here. The result repeats
        // the first call's, whether or not the impostors were copied.
        ModelRebloatContext* state = (ModelRebloatContext*)*context;
        *context                   = nullptr;
        const u32 ok               = state->ok;
        if (state->fileId == fileId && data && bytes && RiffGetType(bytes, data) == 5) {
            HRiff src = RiffOpen(RIFF_OPEN_IN_PLACE, bytes, data);
            UnpackUiImpostor(fileId, src);
            HandleClose(src);
        }
        delete state;
        return ok;
    }
    const u32 type = data && bytes ? RiffGetType(bytes, data) : 0;
    if (type != 2 && type != 5) {
        LogMsg(LOG_ERROR, "Model: stream 0 of %#08x is no model container", fileId);
        return 0;
    }
    // Both streams must open before any expansion starts; if the second fails, the first is closed
    // again.
    HFile out2 = FileOpenStream(nullptr, fileId, MODEL_STREAM_EXPANDED, FILE_OPEN_WRITE, nullptr);
    HFile out11 = out2 ? FileOpenStream(nullptr, fileId, MODEL_STREAM_COLLISION, FILE_OPEN_WRITE, nullptr) : nullptr;
    if (!out11) {
        LogMsg(LOG_ERROR, "Model: cannot write the expanded streams of %#08x", fileId);
        if (out2)
            HandleClose(out2);
        return 0;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, path);
    HRiff     src  = RiffOpen(RIFF_OPEN_IN_PLACE, bytes, data);
    // The expanded container keeps the source's type, while the collision container is always type
    // 2.
    HRiff     dst2 = RiffCreate(type);
    HRiff     dst11 = RiffCreate(2);
    const u32 ok   = ExpandChunks(path, src, dst2, dst11) ? 1 : 0;
    // Saved even when ok is 0, so the chunks that did expand reach the streams.
    Save(dst2, out2);
    Save(dst11, out11);
    if (type == 5) {
        if (context)
            *context = new ModelRebloatContext{fileId, ok};
        else
            UnpackUiImpostor(fileId, src);
    }
    HandleClose(dst11);
    HandleClose(dst2);
    HandleClose(src);
    HandleClose(out11);
    HandleClose(out2);
    return ok;
}

// Does the impostor step alone, from the file's stored compressed stream. It accepts any container
// type that RiffGetType recognises, and returns 0 when the file, the lock or the first impostor
// chunk is missing.
u32 IMdlDecompUnpackUiImpostor(u32 fileId) {
    HFile file = FileOpenStream(nullptr, fileId, MODEL_STREAM_COMPRESSED, FILE_OPEN_READ, nullptr);
    if (!file)
        return 0;
    u32         bytes  = 0;
    const void* locked = FileLock(file, &bytes);
    u32         result = 0;
    if (!locked) {
        LogMsg(LOG_ERROR, "IMdlDecompUnpackUiImpostor: unable to lock file %x", fileId);
    } else if (bytes && RiffGetType(bytes, locked)) {
        HRiff src = RiffOpen(RIFF_OPEN_IN_PLACE, bytes, locked);
        result    = UnpackUiImpostor(fileId, src);
        // The container reads the locked bytes in place, so it must be closed before the file is
        // unlocked.
        HandleClose(src);
    }
    FileUnlock(file, locked);
    HandleClose(file);
    return result;
}
