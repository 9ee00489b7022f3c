// The model-effects file from arbitrary bytes: the whole-file check and, when it passes, the
// fix-ups, which must stay inside the block; then the block serves as an effect table and every
// key it holds (and one it does not) builds the materials of a two-material geometry. Seeds:
// tests/Support/peers/model_writer.py.
#include "Engine/Model/Qmet/Qmet.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Model/MdlTexBuild.h"
#include "Engine/Model/MdlTexEffect.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

u32 Word(const u8* data, u64 at) {
    u32 value;
    std::memcpy(&value, data + at, 4);
    return value;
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
    const u32 count = Word(data, QMET_HDR_EFFECT_COUNT);
    const u64 keys  = QMET_HDR_KEYS + (u64)Word(data, QMET_HDR_KEYS);
    for (u32 k = 0; k <= count && k < 64; ++k) {
        const u32 key = k < count ? Word(data, keys + 4ull * k) : 0xFFFFFF;
        for (const MdlLayeredDesc& mtl : mtls) {
            u32 flags = 0;
            HandleClose(MdlTexMakeEffectMaterial(mtl, key, &table, 3, &flags));
        }
    }
    MdlEffectTableClear(&table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    std::vector<u8> block(data, data + size);  // its own buffer: the sanitizer sees a step outside
    if (QmetValidate(block.data(), (u32)block.size())) {
        QmetFixUp(block.data());
        BuildEveryKey(&block);
    }
    return 0;
}
