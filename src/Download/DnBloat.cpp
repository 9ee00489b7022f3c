/*
 * Sorts a downloaded file by its first bytes or RIFF type, then refuses it, expands it or leaves
 * it as it arrived. DnBloatInstall gives the file client a table of two adapters; the expanding
 * one runs DnBloatFile and copies the result into a block of its own. Stepped work is carried by
 * the incremental pointer: while it is not null after a call, the expansion is unfinished. Success
 * with no expanded bytes means that the download stands as it is.
 */
#include "Download/DnBloat.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Model/ModelRebloat.h"
#include "Net/FileCli/FcArchive.h"

#include <cstring>

namespace {

// The length is tested first, so files shorter than four bytes are not read past their end.
bool HasMagic(u32 bytes, const void* data, const char* magic) {
    return bytes >= 4 && !std::memcmp(data, magic, 4);
}

u32 FcIsMap(u32 fileId, u32 baseId, const u8* data, u32 bytes) {
    (void)fileId;
    (void)baseId;
    return DnBloatIsMap(bytes, data);
}

u32 FcBloat(u32 fileId, u32 baseId, const u8* data, u32 bytes, u8** newData, u32* newBytes, void** incremental) {
    (void)baseId;
    *newData = nullptr;
    *newBytes = 0;
    bool failed = false;
    TArray<u8> expanded;
    DnBloatFile(fileId, bytes, data, &failed, &expanded, incremental);
    if (failed)
        return 0;
    // Success without new data covers two cases: a step that is not finished yet, and a file that
    // needs no replacement.
    if ((incremental && *incremental) || !expanded.Count())
        return 1;
    *newData = (u8*)ALLOC(expanded.Count());
    // The copy is needed because expanded frees its own memory when this function returns.
    std::memcpy(*newData, expanded.Ptr(), expanded.Count());
    *newBytes = expanded.Count();
    return 1;
}

const FcBloatProcs s_procs = {&FcIsMap, &FcBloat};

}  // namespace

u32 DnBloatFileType(u32 bytes, const void* data) {
    if (!data)
        return DN_FILE_PLAIN;
    if (HasMagic(bytes, data, "QTEX"))
        return DN_FILE_TEXTURE;
    if (HasMagic(bytes, data, "QTTX"))
        return DN_FILE_TERRAIN_TEXTURE;
    switch (RiffGetType(bytes, data)) {
        case 1:
            return DN_FILE_SERVER_MAP;
        case 2:
            return DN_FILE_MODEL;
        case 3:
            return DN_FILE_MAP;
        case 5:
            return DN_FILE_MODEL_2;
        case 8:
            return DN_FILE_CONTAINER;
        case 4:
        case 6:
        case 7:
            return DN_FILE_INVALID;
        // A RIFF type not named above counts as plain, so it is stored rather than refused.
        default:
            return DN_FILE_PLAIN;
    }
}

u32 DnBloatIsMap(u32 bytes, const void* data) {
    return DnBloatFileType(bytes, data) == DN_FILE_MAP ? (FC_BLOAT_CLIENT | FC_BLOAT_STEPS) : 0;
}

void DnBloatFile(u32 fileId, u32 bytes, const void* data, bool* failed, TArray<u8>* expanded, void** incremental) {
    ASSERT(failed);
    ASSERT(expanded);
    *failed = false;
    const u32 fileType = DnBloatFileType(bytes, data);
    bool ok = true;
    switch (fileType) {
        case DN_FILE_PLAIN:
        case DN_FILE_CONTAINER:
            return;
        case DN_FILE_TEXTURE: {
            QtexBloatState* state = incremental ? (QtexBloatState*)*incremental : nullptr;
            // Without incremental the expander gets no place for a state and has to finish in this
            // one call.
            ok = GrImageQtexStep(bytes, data, expanded, incremental ? &state : nullptr) != 0;
            if (incremental) {
                *incremental = state;
                if (state)
                    return;  // unfinished: called again
            }
            break;
        }
        case DN_FILE_SERVER_MAP:
            LogMsg(LOG_ERROR, "Download %#x refused: Server map", fileId);
            *failed = true;
            return;
        case DN_FILE_INVALID:
            LogMsg(LOG_ERROR, "Download %#x refused: Invalid riff type", fileId);
            *failed = true;
            return;
        case DN_FILE_MODEL:
        case DN_FILE_MODEL_2:
            // Writes the expanded streams itself; the download is stored as it arrived. A type-5
            // model finishes in a second call when stepped.
            ok = ModelFileRebloat(fileId, bytes, data, incremental) != 0;
            if (incremental && *incremental)
                return;
            break;
        case DN_FILE_MAP:
        case DN_FILE_TERRAIN_TEXTURE:
            // Their expanders are not part of this build: stored as they arrived.
            return;
        default:
            ASSERT_MSG(false, "No valid case for switch variable 'fileType'");
            return;
    }
    if (!ok) {
        *failed = true;
        return;
    }
    // An expansion may only add to a file, so the result must begin with the downloaded bytes. The
    // count is compared first to keep memcmp inside the expanded data. A mismatch is logged, and
    // *failed stays false.
    if (expanded->Count() && (expanded->Count() < bytes || std::memcmp(expanded->Ptr(), data, bytes)))
        LogMsg(LOG_ERROR, "Bloating mismatch %#x type %u", fileId, fileType);
}

void DnBloatInstall(bool install) {
    FcArchiveSetBloatProcs(install ? &s_procs : nullptr);
}
