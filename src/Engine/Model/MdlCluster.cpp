// Models drawn in clusters: the geoset and texture of each of a list of simple model files (one
// geoset drawn with one single-layer material), for the map features that merge many copies.
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTexSet.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Model/ModelFileRead.h"

#include <string>
#include <vector>

namespace {

constexpr u32 CLUSTER_GROUP_OFFSET = 12;  // a vertex's group word follows its position

// A geoset the clusters can merge: positions and one vertex group (a merged model has no other),
// every vertex in it. The model build checks its geosets before making them; this path makes
// them without a skeleton, so the graphics core's own demands are checked here.
bool MergeableGeoset(const ModelGeoset& g) {
    if (!(g.grFvf & GR_FVF_POSITION) || g.groupTransformCounts.size() != 1 || !g.groupTransformCounts[0] ||
        g.groupTransforms.empty())
        return false;
    if (g.grFvf & GR_FVF_GROUP)
        for (u32 i = 0; i < g.vertexCount; ++i)
            if (MdlLoad<u32>(g.vertices.data() + (size_t)i * g.stride + CLUSTER_GROUP_OFFSET))
                return false;
    return true;
}

// A geometry that may stand in a cluster: one geoset the clusters can merge, one material without
// constants or texture transforms; a layered one of one layer that adds its texture (operation 7)
// with nothing but culling switched off and the layer's clamp flag.
bool Clusterable(const ModelGeometry* geom) {
    const u32 layered = (u32)geom->m_layeredMtls.size();
    if (geom->m_geoCount != 1 || layered + geom->m_binaryMtls.mtlCount != 1 || geom->m_binaryMtls.constCount ||
        !geom->m_binaryMtls.transforms.empty() || !MergeableGeoset(geom->geosets[0]))
        return false;
    if (!layered)
        return true;
    const ModelLayeredMtl& mtl = geom->m_layeredMtls[0];
    if ((mtl.flags & ~GR_MATERIAL_DISABLE_CULLING) || mtl.texCount != 1 || mtl.firstTex >= geom->layeredTextures.size())
        return false;
    const ModelLayeredTex& tex = geom->layeredTextures[mtl.firstTex];
    return !(tex.flags & ~0x40000u) && tex.op == 7;
}

bool SameTexture(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && StrCmpI(a.c_str(), b.c_str()) == 0;
}

}  // namespace

void ModelGetClusterInfo(u32 fileNameCount, const char16_t* const* fileNames, HGrGeoset* geosets, u32* textureCount,
                         u32* textureIndices, HGrTexture* textures, u32* clusterFlags) {
    ASSERT_MSG(fileNameCount, "fileNameCount");
    ASSERT_MSG(fileNames, "fileNames");
    ASSERT_MSG(geosets, "geosets");
    ASSERT_MSG(textureIndices, "textureIndices");
    ASSERT_MSG(textures, "textures");
    ASSERT_MSG(clusterFlags, "clusterFlags");
    ASSERT_MSG(textureCount, "textureCount");
    // The geometries, held for the call.
    std::vector<ModelGeometry*> geoms(fileNameCount, nullptr);
    for (u32 i = 0; i < fileNameCount; ++i) {
        HFile file = ModelFileOpenExpanded(fileNames[i], 1);
        if (!file)
            continue;
        ModelGeometry* geom = nullptr;
        ModelFileLoad(fileNames[i], &geom, nullptr, nullptr);
        HandleClose(file);
        if (!geom || !(geom->m_geoCount + geom->cloudCount + geom->m_clothCount + geom->m_lightningSystemCount +
                       geom->m_streakSystemCount))
            continue;
        ModelDefAcquire(geom);
        geoms[i] = geom;
    }
    std::vector<std::u16string> paths;  // the textures found, their full paths
    for (u32 i = 0; i < fileNameCount; ++i) {
        ModelGeometry* geom = geoms[i];
        geosets[i]          = nullptr;
        textureIndices[i]   = 0;
        clusterFlags[i]     = 0;
        if (!geom)
            continue;
        CFileLabel label(fileNames[i]);
        if (!Clusterable(geom)) {
            LogMsg(LOG_ERROR, "Model: GetClusterInfo failed on '%S' %s", label.Str(), "(undefined)");
            continue;
        }
        if (!geom->m_layeredMtls.empty() && !(geom->m_layeredMtls[0].flags & GR_MATERIAL_DISABLE_CULLING))
            LogMsg(LOG_PERF, "ClusterModel '%S' doesn't use GR_MATERIAL_DISABLE_CULLING", label.Str());
        ModelGeometryCreateGeosets(geom);
        ASSERT_MSG(geom->m_geoCount == 1, "m_geoCount == 1");
        geosets[i] = (HGrGeoset)HandleDuplicate(geom->render->geosets[0]);
        // The first texture file, in the model's folder when relative (the path rule of the
        // model's textures). One naming nothing usable gets no index at all: index 0 would lend
        // it the first texture of another file.
        std::u16string path;
        textureIndices[i] = MODEL_CLUSTER_NO_TEXTURE;
        if (!geom->textureFiles.names.empty() && MdlTexResolvePath(geom, geom->textureFiles.names[0], &path)) {
            u32 index = 0;
            while (index < paths.size() && !SameTexture(paths[index], path))
                ++index;
            if (index == paths.size()) {
                textures[index] = GrTextureLoad(path.c_str(), GR_TEXTURE_BLIT_SOURCE);
                paths.push_back(path);
            }
            textureIndices[i] = index;
        }
        clusterFlags[i] = ((geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_CLASS_1000) ? 0x1 : 0) |
                          ((geom->geosets[0].grFvf & 0x300) ? 0x2 : 0);
    }
    *textureCount = (u32)paths.size();
    for (u32 i = (u32)paths.size(); i < fileNameCount; ++i)
        textures[i] = nullptr;
    for (ModelGeometry* geom : geoms)
        if (geom)
            ModelDefRelease(geom, 0);
}
