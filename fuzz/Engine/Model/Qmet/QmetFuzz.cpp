// The model-effects file from arbitrary bytes: the whole-file check and, when it passes, the
// fix-ups, which must stay inside the block; then the block serves as an effect table and every
// key it holds (and one it does not) builds the materials of a two-material geometry and the
// binary material of a geometry that names the file's first binary material (its replacement, its
// textures and constants). Seeds: tests/Support/peers/model_writer.py.
#include "Engine/Model/Qmet/Qmet.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Model/MdlTexBinary.h"
#include "Engine/Model/MdlTexBuild.h"
#include "Engine/Model/MdlTexEffect.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

u32 Word(const u8* data, u64 at) {
    u32 value;
    std::memcpy(&value, data + at, 4);
    return value;
}

// No material file is read: every load is a plain colour material.
HGrMaterial NoFile(const char16_t*, u32, const HGrTexture*, u32, const u32*, u32) {
    const u32 white = 0xFFFFFFFF;
    return GrMaterialCreateColor(&white);
}

// A geometry of one binary material named like the file's first binary material, under the art
// root "/fz/art/".
struct BinaryGeometry {
    ModelGeometry geom;
    HGrTexture    blits[MODEL_NUM_TEX_BLITIDS] = {};
    explicit BinaryGeometry(const u8* data) {
        geom.fileName = u"/fz/art/m.mdl";
        std::u16string name = u"x.qmat";
        if (Word(data, QMET_HDR_BINARY_COUNT)) {
            const u64 row = QMET_HDR_BINARY_MTLS + (u64)Word(data, QMET_HDR_BINARY_MTLS);
            if (Word(data, QMET_HDR_FLAGS) & QMET_FLAG_FILE_IDS) {
                const u32 id = Word(data, row);
                if (id && id <= FILE_ID_MAX) {
                    char16_t path[FILE_ID_PATH_CHARS];
                    MakeArchiveFilePath(id, path);
                    name = path;
                }
            } else {
                name.clear();
                for (u64 at = row + Word(data, row);; at += 2) {
                    char16_t c;
                    std::memcpy(&c, data + at, 2);
                    if (!c || name.size() > 200)
                        break;
                    name += c;
                }
            }
        }
        geom.names.names        = {name};
        geom.textureFiles.names = {u"t.dds"};
        ModelBinaryMtl mtl;
        mtl.texCount = 2, mtl.constCount = 1;
        geom.m_binaryMtls.mtls       = {mtl};
        geom.m_binaryMtls.mtlCount   = 1;
        geom.m_binaryMtls.constCount = 1;
        geom.m_binaryMtls.textures.resize(2);
        geom.m_binaryMtls.textures[1].format = 2;  // blit slot 2
        geom.m_binaryMtls.consts.resize(1);
        blits[2] = MdlTexDefaultTexture(MDL_TEX_RED);
    }
};

void BuildBinary(BinaryGeometry* g, const MdlEffectTable* table, u32 key) {
    const u8* entry = nullptr;
    HandleClose(MdlTexMakeBinaryMaterial(&g->geom, 0, key, g->blits, table, 0, &entry));
    if (!entry)
        return;
    for (u32 i = 0, n = MdlEffectEntryConstCount(entry); i < n && i < 64; ++i) {
        u32         nameIndex, kind, valueIndex;
        std::string name;
        float       value[4];
        MdlEffectEntryConst(entry, i, &nameIndex, &kind, &valueIndex);
        MdlEffectConstName(table, nameIndex, &name);
        MdlEffectConstValue(table, valueIndex, value);
    }
}

void BuildEveryKey(std::vector<u8>* block) {
    MdlEffectTable table;
    table.buffer.swap(*block);
    table.data     = table.buffer.data();
    const u8* data = table.data;
    // Textures stand in by the missing-path colour: no file is read.
    for (u32 i = 0, n = Word(data, QMET_HDR_TEX_COUNT); i < n; ++i)
        table.textures.push_back((HGrTexture)HandleDuplicate(MdlTexDefaultTexture(MDL_TEX_MISSING)));
    const u64 colors = QMET_HDR_COLORS + (u64)Word(data, QMET_HDR_COLORS);
    for (u32 i = 0, n = Word(data, QMET_HDR_COLOR_COUNT); i < n; ++i) {
        const u32 argb = Word(data, colors + 4ull * i);
        table.colors.push_back(GrTextureCreateColor(&argb));
    }
    MdlLayeredDesc mtls[2];
    mtls[0].layers.count = 2;
    mtls[0].layers.op[1] = 13;
    mtls[0].pixelShaderId = 2;
    mtls[1].layers.count = 14;
    for (u32 i = 0; i < 14; ++i)
        mtls[1].layers.tex[i] = MdlTexDefaultTexture(MDL_TEX_WHITE);
    BinaryGeometry binary(data);
    const u32      count = Word(data, QMET_HDR_EFFECT_COUNT);
    const u64      keys  = QMET_HDR_KEYS + (u64)Word(data, QMET_HDR_KEYS);
    for (u32 k = 0; k <= count && k < 64; ++k) {
        const u32 key = k < count ? Word(data, keys + 4ull * k) : 0xFFFFFF;
        for (const MdlLayeredDesc& mtl : mtls) {
            u32 flags = 0;
            HandleClose(MdlTexMakeEffectMaterial(mtl, key, &table, 3, &flags));
        }
        BuildBinary(&binary, &table, key);
    }
    MdlEffectTableClear(&table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    static const bool once = [] {
        setenv("ArtRoot", "/fz/art", 1);
        MdlTexReadArtRoot();
        MdlTexSetMaterialFileProcForTest(NoFile);
        return true;
    }();
    (void)once;
    std::vector<u8> block(data, data + size);  // its own buffer: the sanitizer sees a step outside
    // As the effect tables load it: checked, fixed up, checked again.
    if (QmetValidate(block.data(), (u32)block.size())) {
        QmetFixUp(block.data());
        if (QmetValidate(block.data(), (u32)block.size()))
            BuildEveryKey(&block);
    }
    return 0;
}
