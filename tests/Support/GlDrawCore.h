// The part of a scripted graphics core that draw batches through the OpenGL ES 3 back end's entry
// ask for: geosets, the textures of a material, the frustum (identity submodel matrices) and the
// performance counters, with no material constants. GlDrawCoreInstall puts its callbacks into a
// table; the core it names answers them until the next install.
#pragma once

#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"

#include <cstring>
#include <map>
#include <vector>

// Answers a back end's draw-time questions from plain data that a test fills in. The callbacks
// carry no user pointer, so they reach the data through one process-wide pointer, set at install.
// Replies about geosets and textures point straight into the core's vectors, so the core must
// outlive its use and those vectors must not change while a reply is in use.
struct GlDrawGeoset {
    u32              fvf         = GR_FVF_POSITION;
    // Reported as it stands, not derived from the bytes, so it must match vertices.size() divided
    // by the stride of fvf.
    u32              vertexCount = 0;
    std::vector<u8>  vertices;
    std::vector<u16> indices;
};
struct GlDrawMaterial {
    std::vector<u32> textures;
};

struct GlDrawCore {
    std::map<u32, GlDrawGeoset>   geosets;
    std::map<u32, GlDrawMaterial> materials;
    float                         view[16]{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // All zero until the test fills it; unlike view, it has no usable default.
    float                         projection[16]{};
    Vec3                          eye{0, 0, -10};
    // Goes up by one at each FrustumData call, so a test can count how often the matrices were
    // fetched.
    u32                           frustumLoads = 0;
    s32                           counters[GR_COUNTERS]{};
};

namespace gldrawcore {

inline GlDrawCore* g_core = nullptr;
alignas(16) inline const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The index is not checked: counter must be below GR_COUNTERS.
inline void AddCounter(u32 counter, s32 delta) { g_core->counters[counter] += delta; }
inline void GetIndices(u32 id, u32* count, const u16** indices, u32* vertexCount) {
    // at() throws std::out_of_range for an id the test never added.
    const GlDrawGeoset& g = g_core->geosets.at(id);
    *count                = (u32)g.indices.size();
    *indices              = g.indices.data();
    *vertexCount          = g.vertexCount;
}
inline void GetVertices(u32 id, u32* count, const void** vertices, u32* fvf) {
    const GlDrawGeoset& g = g_core->geosets.at(id);
    *count                = g.vertexCount;
    *vertices             = g.vertices.data();
    *fvf                  = g.fvf;
}
inline void SubmodelMatrix(u32, u32, const GrMatrix** out) { *out = (const GrMatrix*)IDENTITY; }
// Views the 16 floats as four rows of four, whatever the ids.
inline void FrustumSubmodel(u32, u32, u32, const float (**out)[4]) { *out = (const float(*)[4])IDENTITY; }
inline void IdRequest(u32, u32, u32) {}
inline void FrustumData(u32, float view[16], float projection[16], Vec3* eye) {
    ++g_core->frustumLoads;
    // The size comes from the member array (64 bytes); the parameter is only a pointer, so its
    // sizeof would be too small.
    std::memcpy(view, g_core->view, sizeof(g_core->view));
    std::memcpy(projection, g_core->projection, sizeof(g_core->projection));
    *eye = g_core->eye;
}
inline void MaterialTextures(u32 id, u32* count, const u32** textures) {
    // Unlike the geoset lookups, operator[] adds an empty material for an unknown id, which then
    // reports 0 textures.
    const GlDrawMaterial& m = g_core->materials[id];
    *count                  = (u32)m.textures.size();
    *textures               = m.textures.data();
}
inline void NoConstants(u32, u32* count, const float (**values)[4]) {
    *count  = 0;
    *values = nullptr;
}
inline const char* NoName(u32) { return nullptr; }

}  // namespace gldrawcore

inline void GlDrawCoreInstall(DdiCoreCallbacks* table, GlDrawCore* core) {
    using namespace gldrawcore;
    // Shared by every table installed so far: a second install redirects the earlier tables to the
    // new core too. Entries not assigned below keep their values.
    g_core                          = core;
    table->PerfAddCounter           = AddCounter;
    table->GeosetGetIndices         = GetIndices;
    table->GeosetGetVertices        = GetVertices;
    table->ConvertFvf               = DdiConvertFvf;
    table->FvfCalcDistances         = DdiFvfCalcDistances;
    table->ModelGetSubmodelMatrix   = SubmodelMatrix;
    table->FrustumGetSubmodelMatrix = FrustumSubmodel;
    table->IdRequest                = IdRequest;
    table->FrustumGetData           = FrustumData;
    table->MaterialGetTextures      = MaterialTextures;
    table->DeviceGetConstants       = NoConstants;
    table->MatConstGetName          = NoName;
}
