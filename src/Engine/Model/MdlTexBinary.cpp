/*
 * Builds materials from material files, using either the geometry's own file or the one an effects
 * block puts in its place. In the second case the effect key selects a list of entries and the
 * material's name selects a row in it; that entry names the replacement file and says where each
 * texture comes from. The entry is handed back so that its constants can be read afterwards and
 * resolved against the same table. Own, replacement and debug materials all end in
 * MdlTexLoadBinaryMaterial, and a lookup that fails gives a duplicate of the fallback material.
 */
#include "Engine/Model/MdlTexBinary.h"

#include "Base/Os/Err.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Model/MdlQmetLayout.h"
#include "Engine/Model/MdlTexBuild.h"
#include "Engine/Model/MdlTexDebug.h"
#include "Engine/Model/MdlTexSet.h"

#include <cstring>
#include <vector>

namespace {

// Every load calls through this pointer without a check, so it must never be null.
MdlMaterialFileProc s_loadFile = GrMaterialCreateFromFile;

// Bytes of the table's block from its start.
u64 BlockBytes(const MdlEffectTable* table) {
    // The block may start partway into the buffer: with 1000 bytes and the block at byte 100, 900
    // remain.
    return table->data ? table->buffer.size() - (u64)(table->data - table->buffer.data()) : 0;
}

// A zero-terminated UTF-16 string of the block at any byte position, copied out (at most
// MDL_ART_ROOT_CHARS - 1 units; the check saw its terminator).
std::u16string String16(const u8* at) {
    std::u16string out;
    for (;; at += 2) {
        char16_t c;
        // Copied byte by byte because a string may start at an odd position, where a char16_t read
        // would be misaligned.
        std::memcpy(&c, at, 2);
        if (!c || out.size() + 1 >= MDL_ART_ROOT_CHARS)
            break;
        out += c;
    }
    return out;
}

// The default is shared and lives until shutdown; duplicating it gives the caller a handle of its
// own to close.
HGrMaterial Fallback() {
    return (HGrMaterial)HandleDuplicate(MdlTexDefaultMaterial(MDL_MTL_FALLBACK));
}
// Unlike Fallback this lends the shared handle itself, so it must not be closed after the load.
HGrTexture Missing() {
    return MdlTexDefaultTexture(MDL_TEX_MISSING);
}

std::vector<u32> TransformValues(const ModelGeometry* geom, const ModelBinaryMtl& mtl) {
    std::vector<u32> values;
    for (u32 i = 0; i < mtl.transformCount; ++i)
        values.push_back(geom->m_binaryMtls.transforms[mtl.firstTransform + i].result);
    return values;
}

HGrMaterial LoadMaterial(const char16_t* modelFileName, const char16_t* fileName, const std::vector<HGrTexture>& textures,
                 const std::vector<u32>& transforms, u32 flags) {
    return MdlTexLoadBinaryMaterial(modelFileName, fileName, (u32)textures.size(), textures.data(),
                                    (u32)transforms.size(), transforms.data(), flags);
}

// The row of the binary material table that names the material; R when none.
u32 FindRow(const u8* data, bool fileIds, u32 fileId, const char16_t* relative) {
    // A binary search, so the rows must be sorted: by number for file ids, otherwise in the
    // case-blind order of StrCmpI. The row count doubles as "not found". With ids 10, 20, 30, 40
    // the id 30 gives row 2, and 25 gives 4.
    const u32 rows  = MdlQmetWord(data, QMET_HDR_BINARY_COUNT);
    const u64 table = MdlQmetTarget(data, QMET_HDR_BINARY_MTLS);
    u32       lo = 0, hi = rows;
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        const u64 at  = table + 4ull * mid;
        int       cmp;
        if (fileIds) {
            const u32 id = MdlQmetWord(data, at);
            cmp          = id < fileId ? -1 : id > fileId ? 1 : 0;
        } else {
            // The row's word is an offset from the row itself, so each row has its own base.
            cmp = StrCmpI(String16(data + MdlQmetTarget(data, at)).c_str(), relative);
        }
        if (!cmp)
            return mid;
        if (cmp < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return rows;
}

}  // namespace

void MdlTexSetMaterialFileProcForTest(MdlMaterialFileProc proc) {
    s_loadFile = proc ? proc : GrMaterialCreateFromFile;
}

HGrMaterial MdlTexLoadBinaryMaterial(const char16_t* modelFileName, const char16_t* mtlFileName, u32 texCount,
                                     const HGrTexture* textures, u32 transformCount, const u32* transforms, u32 flags) {
    std::u16string path;
    if (!MdlTexResolveModelPath(modelFileName, mtlFileName ? mtlFileName : u"", &path)) {
        LogMsgW(LOG_ERROR, u"model material file '%s' names no usable path", mtlFileName ? mtlFileName : u"");
        return Fallback();
    }
    // Added here because every kind of binary material passes through this function.
    if (ModelGetMaterialMode() == 0)
        flags |= 0x4000;
    HGrMaterial material = s_loadFile(path.c_str(), texCount, textures, transformCount, transforms, flags);
    ASSERT_MSG(material, "material");
    return material;
}

// *entry is cleared first and set only just before the replacement is loaded, so every fallback
// and every use of the material's own file leaves it null.
HGrMaterial MdlTexMakeBinaryMaterial(ModelGeometry* geom, u32 index, u32 key, const HGrTexture* blitTexs,
                                     const MdlEffectTable* table, u32 flags, const u8** entry) {
    ASSERT_MSG(entry, "effect");
    *entry = nullptr;
    const ModelBinaryMtl& mtl = geom->m_binaryMtls.mtls[index];
    flags |= mtl.flags;
    const std::u16string& name = geom->names.names[mtl.nameIndex];
    // The index counts within this material's own texture range and is not checked here; callers
    // keep it below texCount.
    auto ownTexture = [&](u32 i) {
        const ModelBinaryTex& t = geom->m_binaryMtls.textures[mtl.firstTex + i];
        return MdlTexLayerTexture(geom, blitTexs, t.fileRef, t.format);
    };
    const std::vector<u32> transforms = TransformValues(geom, mtl);
    const u8*              data       = table ? table->data : nullptr;
    // Without a key or a block the model's own file is used, before anything reads the block.
    if (!key || !data) {
        std::vector<HGrTexture> textures;
        for (u32 i = 0; i < mtl.texCount; ++i)
            textures.push_back(ownTexture(i));
        return LoadMaterial(geom->fileName.c_str(), name.c_str(), textures, transforms, flags);
    }
    u32 effectIndex = 0;
    if (!MdlEffectFind(table, key, &effectIndex)) {
        LogMsgW(LOG_ERROR, u"no effect found for 0x%x", key);
        return Fallback();
    }
    const bool fileIds = MdlQmetWord(data, QMET_HDR_FLAGS) & QMET_FLAG_FILE_IDS;
    const u32  rows    = MdlQmetWord(data, QMET_HDR_BINARY_COUNT);
    u32        row     = rows;
    // The block's flag decides how rows are named. An archive file id needs no path work, while a
    // text row needs the path relative to the art root.
    if (fileIds) {
        const u32 fileId = ExtractArchiveFileId(name.c_str(), nullptr);
        row              = FindRow(data, true, fileId, nullptr);
        if (row == rows) {
            LogMsgW(LOG_PERF, u"binary material 0x%x lacks effect entry for for 0x%x", fileId, key);
            return Fallback();
        }
    } else {
        std::u16string full;
        char16_t       relative[MDL_ART_ROOT_CHARS];
        // Under the art root only: a path that has to climb out of it names no effect row.
        if (!MdlTexResolveModelPath(geom->fileName.c_str(), name, &full) ||
            !PathMakeRelative(relative, 0, MdlTexArtRoot(), PATH_RELATIVE_WHOLE, full.c_str(), MDL_ART_ROOT_CHARS) ||
            (relative[0] == u'.' && relative[1] == u'.')) {
            CFileLabel label(geom->fileName.c_str());
            LogMsgW(LOG_PERF, u"unable to create effect key for model %s", label.Str());
            return Fallback();
        }
        // A leading dot and slash is dropped before the comparison, so ".\a\b" is looked up as
        // "a\b".
        const char16_t* rel = relative[0] == u'.' && PathIsSlash(relative[1]) ? relative + 2 : relative;
        row                 = FindRow(data, false, 0, rel);
        if (row == rows) {
            LogMsgW(LOG_PERF, u"binary material '%s' lacks effect entry for 0x%x", rel, key);
            return Fallback();
        }
    }
    // Two steps of self-relative offsets: the header word leads to an array with one word per
    // effect, and that word leads to the effect's entries, one per material row. Row 3 starts 96
    // bytes into them.
    const u64 entries = MdlQmetTarget(data, MdlQmetTarget(data, QMET_HDR_BINARY_ENTRIES) + 4ull * effectIndex);
    const u8* e       = data + entries + (u64)QMET_ENTRY_BYTES * row;
    // The replacement material: an archive file, or a path under the art root.
    std::u16string replacement;
    if (fileIds) {
        // Id 0 or one above FILE_ID_MAX means this effect has no replacement for the material.
        const u32 id = MdlQmetWord(e, QMET_ENTRY_MATERIAL);
        if (!id || id > FILE_ID_MAX) {
            LogMsgW(LOG_PERF, u"binary material 0x%x lacks effect entry for for 0x%x",
                    ExtractArchiveFileId(name.c_str(), nullptr), key);
            return Fallback();
        }
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(id, path);
        replacement = path;
    } else {
        // Offsets count from their own word, so they can be followed from the entry's address as
        // well as from the block's.
        const std::u16string rel = String16(e + MdlQmetTarget(e, QMET_ENTRY_MATERIAL));
        if (rel.empty()) {
            LogMsgW(LOG_PERF, u"binary material '%s' lacks effect entry for 0x%x", name.c_str(), key);
            return Fallback();
        }
        char16_t full[MDL_ART_ROOT_CHARS];
        if (!MdlTexArtRelative(rel.c_str(), full)) {
            LogMsgW(LOG_ERROR, u"model effects: material path '%s' is not under the art root", rel.c_str());
            return Fallback();
        }
        replacement = full;
    }
    // The replacement's textures: the model's blit textures or the replaced material's own.
    const u32               count   = MdlQmetWord(e, QMET_ENTRY_TEX_COUNT);
    const u64               kinds   = MdlQmetTarget(e, QMET_ENTRY_TEX_KINDS);
    const u64               indices = MdlQmetTarget(e, QMET_ENTRY_TEX_INDICES);
    std::vector<HGrTexture> textures;
    // The texture count and order must survive, so a slot that names nothing gets the missing
    // texture instead of being left out. An empty blit slot gets it silently; an unknown kind or
    // an index out of range is logged as well.
    for (u32 i = 0; i < count; ++i) {
        const u32  kind = MdlQmetWord(e, kinds + 4ull * i), at = MdlQmetWord(e, indices + 4ull * i);
        HGrTexture tex  = nullptr;
        if (kind == QMET_TEX_BLIT && at < MODEL_NUM_TEX_BLITIDS)
            tex = blitTexs[at] ? blitTexs[at] : Missing();
        else if (kind == QMET_TEX_REPLACED && at < mtl.texCount)
            tex = ownTexture(at);
        if (!tex) {
            LogMsg(LOG_ERROR, "model effect 0x%x: binary texture %u names nothing (kind %u, index %u)", key, i, kind, at);
            tex = Missing();
        }
        textures.push_back(tex);
    }
    *entry = e;
    // The model's name is left out because the replacement path is already complete and must not
    // be resolved beside the model.
    return LoadMaterial(nullptr, replacement.c_str(), textures, transforms, flags);
}

// Loads the material's own file as a build without a key does, with the same transforms and flags;
// only the textures differ, picked by the low seven bits of each file reference.
HGrMaterial MdlTexMakeDebugBinaryMaterial(ModelGeometry* geom, u32 index, u32 flags) {
    const ModelBinaryMtl&   mtl = geom->m_binaryMtls.mtls[index];
    std::vector<HGrTexture> textures;
    for (u32 i = 0; i < mtl.texCount; ++i)
        textures.push_back(MdlTexDebugTexture(geom, geom->m_binaryMtls.textures[mtl.firstTex + i].fileRef & 0x7F));
    return LoadMaterial(geom->fileName.c_str(), geom->names.names[mtl.nameIndex].c_str(), textures, TransformValues(geom, mtl),
                flags | mtl.flags);
}

// ---- Binary entries --------------------------------------------------------------------------------
u32 MdlEffectEntryConstCount(const u8* entry) {
    return MdlQmetWord(entry, QMET_ENTRY_CONST_COUNT);
}

// Follows three parallel arrays of 32-bit words; constant 2 is 8 bytes into each. Nothing is
// checked here, so i must be below MdlEffectEntryConstCount.
void MdlEffectEntryConst(const u8* entry, u32 i, u32* nameIndex, u32* kind, u32* valueIndex) {
    *nameIndex  = MdlQmetWord(entry, MdlQmetTarget(entry, QMET_ENTRY_CONST_NAMES) + 4ull * i);
    *kind       = MdlQmetWord(entry, MdlQmetTarget(entry, QMET_ENTRY_CONST_KINDS) + 4ull * i);
    *valueIndex = MdlQmetWord(entry, MdlQmetTarget(entry, QMET_ENTRY_CONST_VALUES) + 4ull * i);
}

// Checks both the index slot and every byte of the name against the block's end. A name that
// reaches the end without a zero gives false, with the characters read so far left in *name. The
// table must have a block.
bool MdlEffectConstName(const MdlEffectTable* table, u32 nameIndex, std::string* name) {
    name->clear();
    const u64 bytes = BlockBytes(table);
    const u64 slot  = MdlQmetTarget(table->data, QMET_HDR_CONST_NAMES) + 4ull * nameIndex;
    if (slot + 4 > bytes)
        return false;
    for (u64 at = MdlQmetTarget(table->data, slot); at < bytes; ++at) {
        if (!table->data[at])
            return true;
        *name += (char)table->data[at];
    }
    return false;
}

// Values are 16 bytes each, so index 3 lies 48 bytes into the array. All 16 bytes must fit in the
// block; otherwise out is left unchanged.
bool MdlEffectConstValue(const MdlEffectTable* table, u32 valueIndex, float out[4]) {
    const u64 at = MdlQmetTarget(table->data, QMET_HDR_CONST_VALUES) + (u64)QMET_CONST_VALUE_BYTES * valueIndex;
    if (at + QMET_CONST_VALUE_BYTES > BlockBytes(table))
        return false;
    std::memcpy(out, table->data + at, QMET_CONST_VALUE_BYTES);
    return true;
}
