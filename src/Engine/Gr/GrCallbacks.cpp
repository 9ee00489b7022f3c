// The core callback table the back ends call while they execute, and the device's own slots.
#include "Engine/Gr/Device/GrDevicePriv.h"
#include "Engine/Gr/GrDynamic.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Material/GrMaterialData.h"
#include "Engine/Gr/Material/GrMaterialProgram.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Shader/GrShader.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureCube.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

// Supplies the table of functions through which a back end reads and changes core state while it
// executes. The device slots turn an id into the device object and work directly on its fields, so
// what one slot stores the next one sees. The metric and mode getters answer 0 when there is
// nothing to report, and the matching setters can also mark settings as pending. Most other slots
// point straight at functions of other modules, with small adapters for two shader calls.
void DdiPerfGraphGetData(u32 graphId, const char16_t** title, u32* seriesCount, const char16_t* const** seriesNames,
                         const u32** seriesColors, float range[2], u32* toggleCount,
                         const char16_t* const** toggleNames, u32* toggleState);
void DdiPerfGraphSetState(u32 graphId, u32 toggleState);

namespace {

// Fills a table slot that has no work to do, so that a call through it returns at once instead of
// jumping through null.
void CoreNullProc() {}

// Hands out a pointer to the device's own array rather than a copy, so the caller must not free
// it. The count is in elements of four floats.
void DdiDeviceGetConstants(u32 device, u32* count, const float (**values)[4]) {
    CIGrDevice* ptr = IGrDeviceFromId(device);
    *count  = ptr->m_constants.Count();
    *values = reinterpret_cast<const float (*)[4]>(ptr->m_constants.Ptr());
}

// Reads the metric for the device's current mode, which must already be a valid one. If the metric
// was not set for that mode, the result is 0 and *value stays untouched, so callers have to test
// the result first.
u32 DdiDeviceGetMetric(u32 device, u32 metric, u32* value) {
    CIGrDevice* ptr = IGrDeviceFromId(device);
    const u32   mode = ptr->m_mode;
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    if (!(ptr->m_metricValid[mode] & (1u << metric)))
        return 0;
    *value = ptr->m_metric[mode][metric];
    return 1;
}

u32 DdiDeviceGetMode(u32 device, u32* mode) {
    CIGrDevice* ptr = IGrDeviceFromId(device);
    // A mode outside the range counts as no mode here and gives 0, where DdiDeviceGetMetric
    // asserts.
    if (ptr->m_mode >= GR_MODES)
        return 0;
    *mode = ptr->m_mode;
    return 1;
}

void* DdiDeviceGetParentWindow(u32 device) {
    return IGrDeviceFromId(device)->m_parentWindow;
}

const char* DdiDeviceGetTitle(u32 device) {
    CIGrDevice* ptr = IGrDeviceFromId(device);
    return ptr->m_title ? ptr->m_title : "Untitled";
}

// The mode is a parameter, so values can be stored for a mode other than the current one. The
// valid bit set here is what lets DdiDeviceGetMetric return the value later.
void DdiDeviceSetMetric(u32 device, u32 mode, u32 metric, u32 value, u32 markPending) {
    CIGrDevice* ptr = IGrDeviceFromId(device);
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    ptr->m_metric[mode][metric] = value;
    ptr->m_metricValid[mode] |= 1u << metric;
    if (markPending)
        ptr->MarkMetricPending(mode, metric);
}

void DdiDeviceSetMode(u32 device, u32 mode, u32 markAllPending) {
    CIGrDevice* ptr = IGrDeviceFromId(device);
    ASSERT(mode < GR_MODES);
    // Setting the current mode again does nothing, even with markAllPending set.
    if (ptr->m_mode == mode)
        return;
    ptr->m_mode = mode;
    if (markAllPending)
        ptr->m_pending = GR_SETTINGS_ALL;
}

void DdiDeviceNotifyReset(u32 device) {
    CIGrDevice* ptr = IGrDeviceFromId(device);
    // The counter keeps growing over repeated resets, while the flag just records that one took
    // place.
    ++ptr->m_resetCount;
    ptr->m_resetFlag = 1;
}



// The table's form of the shader callbacks (words for the flags).
u32 ShaderGetPassState(u32 shaderId, u32 pass, u32* stageCounts, DdiShaderStage* stages, u32* shaderFlags,
                       u32* renderTargetMask, u32* lastPass) {
    // The shader function writes a bool and the table's signature has a u32, so a local stands
    // between them; passing the u32's address would fill only part of it. *lastPass is written
    // only on success.
    bool      last   = false;
    const u32 result = DdiShaderGetPassState(shaderId, pass, stageCounts, stages, shaderFlags, renderTargetMask, &last);
    if (result)
        *lastPass = last;
    return result;
}

u32 ShaderQuery(u32 shaderId) {
    return DdiShaderQuery(shaderId);
}

}  // namespace

// Entries are matched to the fields of DdiCoreCallbacks by position alone, and the numbers are
// those positions. Inserting or removing one shifts all that follow, and swapping two of the same
// function type still compiles but sends calls to the wrong function.
const DdiCoreCallbacks g_grCoreCallbacks = {
    DdiMaterialGetTextures,   // 0
    CoreNullProc,             // 1
    DdiDeviceGetConstants,    // 2
    DdiDeviceGetMetric,       // 3
    DdiDeviceGetMode,         // 4
    DdiDeviceGetParentWindow, // 5
    DdiDeviceGetTitle,        // 6
    DdiDeviceSetMetric,       // 7
    DdiDeviceSetMode,         // 8
    DdiDeviceNotifyReset,     // 9
    DdiDynGetFvf,             // 10
    DdiDynGetIndexCount,      // 11
    DdiDynGetVertexCount,     // 12
    DdiDynFill,               // 13
    DdiFvfCalcDistances,      // 14
    DdiConvertFvf,            // 15
    DdiGeosetGetIndices,      // 16
    DdiGeosetGetVertices,     // 17
    DdiIdRequest,             // 18
    DdiModelGetTag,           // 19
    GrPerfAddCounter,         // 20
    DdiPerfGraphGetData,      // 21
    DdiPerfGraphSetState,     // 22
    ShaderGetPassState,       // 23
    GrMatConstRegister,       // 24
    GrMatConstGetName,        // 25
    DdiShaderGetBinaryChunk,  // 26
    DdiShaderGetInfo8,        // 27
    DdiShaderGetInfo9,        // 28
    ShaderQuery,              // 29
    DdiTextureDiscardBits,    // 30
    DdiTextureBlt,            // 31
    DdiTextureBltRect,        // 32
    DdiTextureCubeBlt,        // 33
    DdiTextureGetDesc,        // 34
    DdiTextureEnumFormats,    // 35
    DdiTextureGetType,        // 36
    DdiTextureIsValid,        // 37
    DdiFrustumGetData,        // 38
    DdiFrustumGetSubmodelMatrix, // 39
    DdiModelGetSubmodelMatrix,   // 40
    DdiModelGetGroupMatrices,    // 41
    DdiModelGetTexArrays,        // 42
    DdiModelGetTexTransforms,    // 43
};
