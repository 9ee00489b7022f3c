// What the map features ask of a model: the altitude and line queries on its collision layers and
// the settings of their debug views and distances.
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTexDebug.h"
#include "Engine/Model/MdlTexSet.h"

#include "Base/Os/Err.h"

// Forwards the height and ray queries to the model's collision calls, and keeps the view and
// distance settings on the instance that MdlFromHandle resolves. No state lives here, so a getter
// returns whatever the instance holds at that moment.
u32 ModelQueryAltitude(HModel model, const Vec3* point, u32 layer, float maximum, float* height) {
    ASSERT_MSG(point, "point");
    return ModelGetCollisionHeight(model, point, layer, maximum, height);
}

u32 ModelIntersectLayer(HModel model, const Vec3* origin, const Vec3* direction, float maximum, float* distance,
                        u32* layer) {
    return ModelCollideRay(model, origin, direction, maximum, distance, layer);
}

// Goes through the same call as ModelSetDebugModel, so the two share one setting; only the result
// is dropped here.
void ModelSetRenderMode(HModel model, u32 mode) {
    MdlTexSetDebugModel(MdlFromHandle(model), mode);
}

u32 ModelGetRenderMode(HModel model) {
    return MdlFromHandle(model)->m_debugType;
}

u32 ModelSetDebugModel(HModel model, u32 type) {
    return MdlTexSetDebugModel(MdlFromHandle(model), type);
}

void ModelSetTextureView(HModel model, u32 mode) {
    MdlTexSetDisplayMode(MdlFromHandle(model), mode);
}

u32 ModelGetTextureView(HModel model) {
    return MdlFromHandle(model)->m_textureView;
}

void ModelSetCullDistance(HModel model, float distance) {
    // Zero must pass, since it selects the model's default distance; a NaN fails the comparison
    // just as a negative does.
    ASSERT_MSG(distance >= 0.0f, "distance >= 0");
    MdlFromHandle(model)->m_cullDistance = distance;
}

// Gives the stored setting, so 0 means the default applies, not a distance of zero.
float ModelGetCullDistance(HModel model) {
    return MdlFromHandle(model)->m_cullDistance;
}
