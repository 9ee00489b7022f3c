// The model object and its submodel records, for the graphics core's modules that read them (the
// render batches, the matrix callbacks, text models).
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrCombiner.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/Model/GrModel.h"

class CIGrDynamic;
class CIGrGeoset;
class CIGrLightZone;
class CIGrTransformState;

// One per-submodel shader constant, as the back ends read it through the draw record.
struct GrModelConstant {
    u32   key;
    float value[4];
};
static_assert(sizeof(GrModelConstant) == 20);

// A submodel: the draw item of the render batches. The words the back ends and the batches read
// come first, in their fixed order; the object references follow.
struct GrSubmodel {
    u32            modelId;
    u32            index;
    u32            dynamicId;      // DDI_INVALID_ID for a geometry set
    u32            geosetId;       // DDI_INVALID_ID for dynamic geometry
    u32            sortOrder;      // from the material, below GR_SORTS
    float          distance;       // from the viewer, written when gathered
    u32            shaderId;       // from the material
    u32            shaderFlags;    // from the material
    u32            textureSetId;   // from the material
    u32            materialFlags;  // from the material
    u32            frustumId;      // written when gathered; DDI_INVALID_ID at creation
    u32            argbColor;
    CIGrLightZone* lightZone;      // the model's, written when gathered
    CIGrLightZone* lightZone2;     // the model's second zone, written when gathered
    GrBound        bound;          // kept by the combiner
    u32            lightMask;      // written when the batch is built
    TArray<GrModelConstant> constants{12};  // sorted by key
    CIGrDynamic*   dynamic;        // counted reference or null
    CIGrGeoset*    geoset;         // counted reference or null
    CIGrGeoset*    rayGeoset;      // counted reference or null (dynamic geometry)
    CIGrMaterial*  material;       // counted reference
    u32            visible;
};

constexpr u32 GR_MODEL_CATEGORIES = 32;

class CIGrModel : public CIGrIdObject {
public:
    CIGrModel();
    ~CIGrModel() override;

    // The combiner's pieces from the submodels' geometry; rebuilds keeping the transforms.
    void BuildCombiner(bool keepTransforms);
    // Brings the combined transforms and bounds up to date when dirty (or, with
    // withDynamic, when dynamic geometry may have moved).
    void UpdateCombiner(bool withDynamic);
    void GrowTexTables(CIGrMaterial* material);

    u32                     m_cachedCount = 0;
    GrCombiner              m_combiner;
    u32                     m_tag        = 0;
    CIGrTransformState*     m_frustum    = nullptr;
    CIGrLightZone*          m_lightZone  = nullptr;
    CIGrLightZone*          m_lightZone2 = nullptr;
    u32                     m_category   = 0;
    TArray<GrMatrix>        m_texArrays{4};
    u32                     m_renderRefCount = 0;
    TArray<GrSubmodel>      m_submodel{4};
    TArray<GrMatrix>        m_texTransforms{4};
};

// The model of an id (core callbacks): asserts as every id lookup does.
CIGrModel* IGrModelFromId(u32 modelId);
// Geometry of a submodel: counts for the gather (triangles, vertices) and whether it has normals.
void IGrModelGetSubmodelCounts(const GrSubmodel* submodel, u32* triangles, u32* vertices);
bool IGrModelSubmodelHasNormals(const GrSubmodel* submodel);
