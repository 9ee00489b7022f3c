// Model files from arbitrary bytes. The first byte picks the reader; the rest is its input, copied
// so that a read past the end is seen by the sanitizer:
//   0  a whole file: written to a loose file and loaded into both records, then a model of it made
//      and drawn for a few frames in the wind (its effect objects included), each of its blit
//      textures changed as dyes, colours and paint change them, and each of its collision layers
//      asked for a height, a ray and the triangles under a point; then the file taken as a
//      cluster model, its geoset merged as the ground cover merges it (cache cleared after)
//   1  ModelGeometryParse of chunk 4000     2  ModelSkeletonParse of chunk 4001
//   3  ModelCameraParseBytes of chunk 4009  4  ModelFileParseNameList
//   5  MdlBloatSkeleton of chunk 3001, and the loader's parse of what it made
//   6  stream 0 of an archive model: ModelFileRebloat, then the load of the streams it wrote
//   7  MdlBloatGeometry of chunk 3000, and the loader's parse of what it made
// Seeds: tests/Support/peers/model_writer.py <folder>.
#include "Engine/Model/MdlBloatGeometry.h"
#include "Engine/Model/MdlBloatSkel.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelRebloat.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureMod.h"

#include "Support/FuzzTempDir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > (1u << 20))
        return 0;
    // Names of archive ids in a file open streams of the default archive, which must exist.
    if (!vyfuzz::FuzzDefaultArchive("models.dat"))
        return 0;
    const std::vector<u8> bytes(data + 1, data + size);
    const u32             n = (u32)bytes.size();
    switch (data[0] % 8) {
    case 0: {
        static const std::string path = vyfuzz::FuzzTempPath("model.mdl");
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return 0;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ModelGeometry* geom = nullptr;
        ModelSkeleton* skel = nullptr;
        HFile          file = nullptr;
        ModelFileLoad(vyfuzz::FuzzWidePath(path).c_str(), &geom, &skel, &file);
        if (file) {
            u32         fileBytes = 0;
            const void* locked    = FileLock(file, &fileBytes);
            if (RiffGetType(fileBytes, locked)) {
                HRiff                    riff = RiffOpen(RIFF_OPEN_IN_PLACE, fileBytes, locked);
                std::vector<ModelCamera> cams;
                ModelCameraParse(&cams, riff);
                HandleClose(riff);
            }
            FileUnlock(file, locked);
            HandleClose(file);
        }
        if (geom && skel) {
            static const bool s_view = [] {
                ModelViewSet(0, -300, 0, 0, 1, 0);
                return true;
            }();
            (void)s_view;
            const std::u16string wide = vyfuzz::FuzzWidePath(path);
            const Vec3           at{0, 0, 0}, wind{30, -20, 5};
            ModelSetWind(&wind);
            HModel model = ModelCreate(ModelDesc{wide.c_str(), &at,
                                                 MODEL_CREATE_NO_SOUNDS | MODEL_CREATE_IMMEDIATE | MODEL_CREATE_NO_IMPOSTOR,
                                                 nullptr});
            TArray<HGrModel> list(8);
            for (u32 frame = 0; frame < 4; ++frame) {
                ModelRender(model, 0.03f, &list, frame == 2 ? MODEL_RENDER_HIDE_CLOUDS : 0);
                list.SetCount(0);
            }
            // What a dye does to a slot with a second texture (the mask of its tint), what a
            // colour does to one without; then the slot takes its source again.
            for (u32 slot = 0; slot < MODEL_NUM_TEX_BLITIDS; ++slot) {
                HGrTexture own = nullptr, second = nullptr;
                ModelGetBlitTexture(model, slot, &own, &second);
                if (own) {
                    const u32  corner[2] = {0, 0};
                    HGrTexture work  = GrTextureDuplicate(own);
                    GrTextureAdjust(work, 0.1f, 1.2f, 0.5f, 1.1f, 0.9f);
                    if (second)
                        GrTextureCopy(work, corner, second, 0);
                    GrTextureCopy(own, corner, work, 0);
                    GrTextureAdjust(own, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f);
                    HandleClose(work);
                    HandleClose(own);
                }
                HandleCloseSafe(second);
                ModelUpdateBlitTexture(model, slot);
            }
            ModelStopClouds(model, 1);
            ModelRender(model, 0.03f, &list, 0);
            const Vec3 above{1, 2, 300}, down{0, 0, -1};
            for (u32 layer = 1; layer <= geom->collisions.size(); ++layer) {
                float height = 0;
                ModelGetCollisionHeight(model, &above, layer, 20.0f, &height);
                HGrGeoset under = nullptr;
                u32       checksum = 0, changed = 0;
                ModelGetCollisionGeoset(model, &above, layer, 20.0f, &under, &checksum, &changed);
                HandleCloseSafe(under);
            }
            float distance = 1e6f;
            u32   hitLayer = 0;
            ModelCollideRay(model, &above, &down, 5.0f, &distance, &hitLayer);
            HandleClose(model);
        }
        {
            const std::u16string wide     = vyfuzz::FuzzWidePath(path);
            const char16_t*      names[1] = {wide.c_str()};
            HGrGeoset            geoset   = nullptr;
            HGrTexture           texture  = nullptr;
            u32                  index = 0, flags = 0, count = 0;
            ModelGetClusterInfo(1, names, &geoset, &count, &index, &texture, &flags);
            if (geoset) {
                const u32   white = 0xFFFFFFFF;
                HGrMaterial mtl   = GrMaterialCreateColor(&white);
                const float x[4] = {1, 0, 0, 5}, y[4] = {0, 1, 0, 6}, z[4] = {0, 0, 1, 7};
                const float u[3] = {0.5f, 0, 0.25f}, v[3] = {0, 0.5f, 0.25f};
                HandleCloseSafe(GrModelCreateInstanced(1, &geoset, mtl, &x, &y, &z, &u, &v, 0));
                HandleClose(mtl);
                HandleClose(geoset);
            }
            if (count)
                HandleCloseSafe(texture);
        }
        ModelDefCacheClear();
        break;
    }
    case 1: {
        ModelGeometry geom;
        geom.textureFiles.names.assign(2, u"t");
        ModelGeometryParse(&geom, bytes.data(), n);
        break;
    }
    case 2: {
        ModelSkeleton skel;
        skel.soundPaths.names.assign(2, u"s");
        skel.names2.names.assign(2, u"n");
        skel.skeletonFiles.names.assign(1, u"f");
        ModelSkeletonParse(&skel, bytes.data(), n);
        break;
    }
    case 3: {
        std::vector<ModelCamera> cams;
        ModelCameraParseBytes(&cams, bytes.data(), n);
        break;
    }
    case 5: {
        std::vector<u8>  out;
        MdlSkelBloatInfo info;
        if (MdlBloatSkeleton(u"fuzz", bytes.data(), n, &out, &info) && !out.empty()) {
            ModelSkeleton skel;
            ModelSkeletonParse(&skel, out.data(), (u32)out.size());
        }
        break;
    }
    case 6: {
        constexpr u32 ID = 0x7001;
        ModelFileRebloat(ID, n, bytes.data());
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(ID, path);
        ModelGeometry* geom = nullptr;
        ModelSkeleton* skel = nullptr;
        ModelFileLoad(path, &geom, &skel, nullptr);
        ModelDefCacheClear();
        FileDelete(nullptr, ID);
        break;
    }
    case 7: {
        std::vector<u8> out;
        u32             classFlags = 0;
        if (MdlBloatGeometry(bytes.data(), n, &out, &classFlags) && !out.empty()) {
            ModelGeometry geom;
            geom.textureFiles.names.assign(2, u"t");
            ModelGeometryParse(&geom, out.data(), (u32)out.size());
        }
        break;
    }
    default: {
        ModelNameList list;
        ModelFileParseNameList(bytes.data(), n, &list);
        break;
    }
    }
    return 0;
}
