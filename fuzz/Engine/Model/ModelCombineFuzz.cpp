// Composite models from arbitrary geometry chunks. Byte 0: bit 0 a blit-only model, bits 1-2 the
// number of pieces minus one (at most three), bit 3 a skeleton from the input; with bit 3, eight
// bytes follow: the parent bytes of the six bones, then the transforms of the two action points.
// Then per piece a u16 length and that many bytes of chunk 4000 (the last piece takes the rest).
// Every piece that parses is combined against a composited skeleton of six bones made in code, the
// model built and drawn; the cache is cleared after. Seeds: geometry chunks of
// tests/Support/peers/model_writer.py (ModelCombineFuzz seeds).
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelFileFormat.h"

#include "Base/Rtl/Array.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The skeleton's parent bytes and action point transforms: those given (eight bytes) or the
// standard ones.
void AddSkeleton(const uint8_t* given) {
    static constexpr uint8_t STANDARD[8] = {0, 1, 2, 2, 4, 1, 4, 5};
    const uint8_t*           bytes = given ? given : STANDARD;
    auto* skel            = new ModelSkeleton;
    skel->fileName        = u"body";
    skel->m_skeletonFlags = MODEL_SKELETON_FLAG_COMPOSITED | MODEL_SKELETON_FLAG_ANIMATED;
    skel->modelSignature  = 0xAAAA;
    skel->visSignature    = 0xBBBB;
    for (u32 i = 0; i < 6; ++i) {
        ModelTransform t;
        t.pivot[0] = (float)i;
        t.flags    = bytes[i];
        skel->transforms.push_back(t);
    }
    skel->animCount = 6;
    for (u32 key : {0x11u, 0x22u}) {
        ModelActionPointRec rec{key, {1, 2, 3}, key == 0x11 ? bytes[6] : bytes[7], key == 0x11 ? 1u : 0u};
        const size_t        at = skel->actionPoints.size();
        skel->actionPoints.resize(at + sizeof(rec));
        std::memcpy(skel->actionPoints.data() + at, &rec, sizeof(rec));
    }
    skel->visTracks.resize(2);
    skel->m_visTrackCount = 2;
    ModelSequence seq;
    seq.key = 7, seq.end = 30000;
    skel->sequences.push_back(seq);
    skel->m_seqCount = 1;
    ModelDefCacheAdd(skel);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    const u32 pieces = 1 + ((data[0] >> 1) & 3) % 3;
    size_t    at     = 1;
    if ((data[0] & 8) && size < 9)
        return 0;
    AddSkeleton((data[0] & 8) ? data + 1 : nullptr);
    if (data[0] & 8)
        at += 8;
    std::vector<std::u16string>  names;
    std::vector<const char16_t*> files;
    for (u32 i = 0; i < pieces; ++i) {
        size_t bytes = size - at;
        if (i + 1 < pieces) {
            if (size - at < 2)
                break;
            bytes = std::min<size_t>(data[at] | data[at + 1] << 8, size - at - 2);
            at += 2;
        }
        const std::vector<u8> chunk(data + at, data + at + bytes);  // a copy: reads past it are seen
        at += bytes;
        auto* geom               = new ModelGeometry;
        geom->fileName           = u"piece" + std::u16string(1, (char16_t)(u'0' + i));
        geom->textureFiles.names = {u"a.dds", u"B.dds", u"..\\c.dds"};
        geom->names.names        = {u"m.qmat", u"n.qmat"};
        if (!ModelGeometryParse(geom, chunk.data(), (u32)chunk.size()))
            geom->loaded = true;
        else
            ModelGeometryEmpty(geom);
        names.push_back(geom->fileName);
        ModelDefCacheAdd(geom);
    }
    for (const std::u16string& name : names)
        files.push_back(name.c_str());
    if (!files.empty()) {
        const Vec3 position{0, 0, 0};
        HModel     model = ModelCreateComposite(u"body", &position,
                                                MODEL_CREATE_NO_SOUNDS | MODEL_CREATE_IMMEDIATE | (data[0] & 1), nullptr);
        std::vector<u32> flags(files.size());
        ModelSetGeometryFiles(model, (u32)files.size(), files.data(), flags.data());
        TArray<HGrModel> list(8);
        for (u32 frame = 0; frame < 3; ++frame) {
            ModelRender(model, 0.03f, &list, 0);
            list.SetCount(0);
        }
        HandleClose(model);
    }
    ModelDefCacheClear();
    return 0;
}
