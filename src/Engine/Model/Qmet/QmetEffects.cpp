/*
 * Turns a material effects block into a table of ready handles. The block is read into the table's
 * own buffer, converted in place and checked again; only then are its texture and colour entries
 * loaded in file order. MdlTexInitEffects empties both tables before it loads either. The table's
 * data pointer points into its buffer, so the buffer must not be resized while the table is in
 * use.
 */
#include "Engine/Model/Qmet/Qmet.h"
#include "Engine/Model/Qmet/QmetPrivate.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Model/MdlTexBuild.h"
#include "Engine/Model/MdlTexEffect.h"

#include <cstring>

namespace {

HGrTexture Missing() {
    // Duplicated so that the table entry holds a handle of its own to the shared default texture.
    return (HGrTexture)HandleDuplicate(MdlTexDefaultTexture(MDL_TEX_MISSING));
}

// The word at position at is either a file id or an offset counted from that word: 40 stored at
// position 200 puts the string at 240.
HGrTexture LoadEntry(const u8* data, u64 at, bool fileIds) {
    if (fileIds) {
        const u32 id = QmetWord(data, at);
        if (!id || id > FILE_ID_MAX)
            return Missing();
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(id, path);
        return GrTextureLoad(path, 0);
    }
    const char16_t* rel = (const char16_t*)(data + at + QmetWord(data, at));
    // The string may sit at any byte: copy it out before reading it as UTF-16.
    char16_t name[MDL_ART_ROOT_CHARS];
    u32      n = 0;
    // Stops with n at most MDL_ART_ROOT_CHARS - 1, which leaves room for the terminator; a longer
    // path is cut.
    for (const u8* p = (const u8*)rel; n + 1 < MDL_ART_ROOT_CHARS; p += 2, ++n) {
        std::memcpy(&name[n], p, 2);
        if (!name[n])
            break;
    }
    name[n] = 0;
    char16_t full[MDL_ART_ROOT_CHARS];
    if (!MdlTexArtRelative(name, full)) {
        LogMsgW(LOG_ERROR, u"model effects: texture path '%s' is not under the art root", name);
        return Missing();
    }
    return GrTextureLoad(full, 0);
}

}  // namespace

void ModelEffectsInitialize(MdlEffectTable* table, const char16_t* path) {
    MdlEffectTableClear(table);
    u8* data = nullptr;
    if (!path || !QmetRead(path, &table->buffer, &data)) {
        CFileLabel label(path);
        LogMsgW(LOG_ERROR, u"ModelEffectsInitialize() failed on file '%s'", label.Str());
        // Swapping with an empty vector gives the memory back, which clear() would not do.
        std::vector<u8>().swap(table->buffer);
        return;
    }
    QmetFixUp(data);
    // The fix-up rewrites layer words in place; a damaged file may have laid those arrays over
    // offsets, kinds or indices the check saw. The block is checked once more as it is now.
    if (!QmetValidate(data, (u32)(table->buffer.size() - (size_t)(data - table->buffer.data())))) {
        CFileLabel label(path);
        LogMsgW(LOG_ERROR, u"ModelEffectsInitialize() failed on file '%s'", label.Str());
        std::vector<u8>().swap(table->buffer);
        return;
    }
    // Set only after both checks have passed.
    table->data = data;
    // Must come before the entries, whose relative paths are resolved against the art root.
    MdlTexReadArtRoot();
    const bool fileIds  = QmetWord(data, QMET_HDR_FLAGS) & QMET_FLAG_FILE_IDS;
    const u32  texCount = QmetWord(data, QMET_HDR_TEX_COUNT);
    const u64  textures = QMET_HDR_TEXTURES + (u64)QmetWord(data, QMET_HDR_TEXTURES);
    table->textures.reserve(texCount);
    // A missing texture still takes its place, so index i of the table stays index i of the file.
    for (u32 i = 0; i < texCount; ++i)
        table->textures.push_back(LoadEntry(data, textures + 4ull * i, fileIds));
    const u32 colorCount = QmetWord(data, QMET_HDR_COLOR_COUNT);
    const u64 colors     = QMET_HDR_COLORS + (u64)QmetWord(data, QMET_HDR_COLORS);
    table->colors.reserve(colorCount);
    for (u32 i = 0; i < colorCount; ++i) {
        // Copied to a local because the word in the block may not be aligned for a u32 pointer.
        const u32 argb = QmetWord(data, colors + 4ull * i);
        table->colors.push_back(GrTextureCreateColor(&argb));
    }
}

void MdlTexInitEffects(u32 fileId, const char16_t* path) {
    MdlEffectTable* primary     = MdlTexEffectTable(false);
    MdlEffectTable* alternative = MdlTexEffectTable(true);
    MdlEffectTableClear(primary);
    MdlEffectTableClear(alternative);
    // Id 0 or one above FILE_ID_MAX leaves the primary table empty.
    if (fileId && fileId <= FILE_ID_MAX) {
        char16_t idPath[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(fileId, idPath);
        ModelEffectsInitialize(primary, idPath);
    }
    if (path)
        ModelEffectsInitialize(alternative, path);
}

void MdlTexShutdownEffects() {
    MdlEffectTableClear(MdlTexEffectTable(false));
    MdlEffectTableClear(MdlTexEffectTable(true));
}
