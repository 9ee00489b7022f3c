/*
 * Turns a model path into interface textures by one of two routes. A path that holds an archive
 * file id loads the model's texture and mask streams, unpacking them first if needed. Any other
 * path is opened as a file, locked in memory and searched for the impostor chunk, whose header is
 * checked before its image is decoded into a texture. Locks and handles are released in the
 * reverse of the order they were taken.
 */
#include "Item/UiTexture.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelRebloat.h"

#include <cstring>

namespace {

constexpr u32 IMPOSTOR_VERSION = 1;

// Index counts 4-byte words; memcpy allows any alignment. The caller must have checked the size:
// word 3 needs 16 bytes.
u32 ImpostorWord(const u8* data, u32 index) {
    u32 value;
    std::memcpy(&value, data + 4 * index, 4);
    return value;
}

// Clearing the lowest set bit must leave nothing: 64 & 63 is 0, but 96 & 95 is 64. Zero is refused
// separately.
bool IsPowerOfTwo(u32 value) {
    return value && !(value & (value - 1));
}

HGrTexture LoadStream(u32 fileId, u32 stream, u32 flags) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveStreamPath(fileId, stream, path);
    return FileExistsPath(nullptr, path) ? GrTextureLoad(path, flags) : nullptr;
}

// The texture of an impostor chunk's image; null when the chunk is not one.
HGrTexture TextureFromChunk(const u8* chunk, u32 bytes, u32 flags) {
    // The size test must stay first, as the header words are read right after it.
    if (bytes < UI_IMPOSTOR_HEADER_BYTES || ImpostorWord(chunk, 0) != IMPOSTOR_VERSION ||
        ImpostorWord(chunk, 2) != IMPOSTOR_VERSION)
        return nullptr;
    const u32 h = ImpostorWord(chunk, 3);
    // With h from 16 to bytes, bytes - h cannot wrap below zero, and a read of that length from
    // offset 16 stays inside the chunk.
    if (h < UI_IMPOSTOR_HEADER_BYTES || h > bytes)
        return nullptr;
    void* bits   = nullptr;
    u32   format = 0;
    u32   dims[2] = {};
    u32   levels = 0;
    if (GrImageReadMemory(bytes - h, chunk + UI_IMPOSTOR_HEADER_BYTES, &bits, nullptr, &format, dims, &levels)) {
        // The transfer flag hands the decoded bits to the texture, so they are freed here only
        // when the size is refused.
        if (dims[0] >= 4 && dims[1] >= 4 && IsPowerOfTwo(dims[0]) && IsPowerOfTwo(dims[1]) && levels)
            return GrTextureCreate(bits, format, dims, levels, flags | GR_TEXTURE_TRANSFER_OWNERSHIP);
        LogMsg(LOG_ERROR, "UiTexture: impostor image of %u x %u is no texture size", dims[0], dims[1]);
        GrImageFree(bits);
    }
    return MdlTexGetFallback(UI_IMPOSTOR_FALLBACK_FLAGS);
}

HGrTexture TextureFromFile(const char16_t* path, u32 flags) {
    u32   error = 0;
    HFile file  = FileOpen(path, FILE_OPEN_READ, &error);
    if (!file)
        return nullptr;
    HGrTexture  texture = nullptr;
    u32         bytes   = 0;
    const void* data    = FileLock(file, &bytes);
    if (data && bytes) {
        const u32 type = RiffGetType(bytes, data);
        if (type == 2 || type == 5) {
            // The container is opened in place over the locked file data, so it must be closed
            // before the file is unlocked.
            HRiff     riff       = RiffOpen(RIFF_OPEN_IN_PLACE, bytes, data);
            u32       chunkBytes = 0;
            const u8* chunk      = (const u8*)RiffChunkLock(riff, UI_IMPOSTOR_CHUNK, &chunkBytes);
            if (chunk) {
                texture = TextureFromChunk(chunk, chunkBytes, flags);
                RiffChunkUnlock(riff, UI_IMPOSTOR_CHUNK);
            }
            HandleClose(riff);
        }
    }
    // Tests data alone, so a lock that reported zero bytes is still released.
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    return texture;
}

}  // namespace

void UiTextureLoadFromModel(const char16_t* path, HGrTexture* texture, u32 textureFlags, HGrTexture* mask,
                            u32 maskFlags) {
    ASSERT(path);
    if (texture)
        *texture = nullptr;
    if (mask)
        *mask = nullptr;
    const u32 fileId = ExtractArchiveFileId(path, nullptr);
    if (fileId) {
        // Only the texture stream decides whether to unpack; a missing mask stream alone does not
        // trigger it and leaves the mask null. If unpacking fails, both outputs stay null.
        if (!FileExists(nullptr, fileId, UI_IMPOSTOR_STREAM) && !IMdlDecompUnpackUiImpostor(fileId))
            return;
        if (texture)
            *texture = LoadStream(fileId, UI_IMPOSTOR_STREAM, textureFlags);
        if (mask)
            *mask = LoadStream(fileId, UI_IMPOSTOR_MASK_STREAM, maskFlags);
        return;
    }
    if (texture)
        *texture = TextureFromFile(path, textureFlags);
}
