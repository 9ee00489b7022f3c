// Text models: a line of text as a model of textured quads, one geometry set and one material a
// page, the pages packed into the fonts' shared sheets.
#include "Engine/Gr/Font/GrFontGeometry.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Geoset/GrGeosetPriv.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Model/GrModel.h"

namespace {

constexpr u32 TEXT_VERTEX_FORMAT   = 0x101;  // position and one texture coordinate pair
constexpr u32 TEXT_TEXTURE_OP      = 7;
constexpr u32 TEXT_TEXTURE_FLAGS   = 0x19A;
constexpr u32 TEXT_MATERIAL_FLAGS  = 0x020003E0;
constexpr u32 TEXT_MODEL_CATEGORY  = 6;

}  // namespace

HGrModel GrFontBuildModel(HGrFont hFont, const char16_t* text, u32 count, float height, const float origin[3],
                          const float clip[4], u32 colour, u32 flags) {
    auto* font = HandleGetObjectAs<CIGrFont>(hFont, GR_HANDLE_KEY_FONT);
    ASSERT_MSG(font, "fontPtr");
    ASSERT_MSG(text, "text");
    ASSERT_MSG(height > 0, "height > 0");
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    if (!font || !text || !(height > 0) || !origin || !clip)
        return nullptr;
    IGrFontCountBuiltModel();
    GrFontGeometry geometry;
    IGrFontBuildGeometry(font, text, count, height, origin, clip, colour, flags, &geometry);
    const u32 pages = geometry.pages.Count();
    TArray<CIGrIdObject*> sets(4);
    TArray<CIGrMaterial*> materials(4);
    for (GrFontPageGeometry& page : geometry.pages) {
        materials.Add(GrMaterialCreateObject(1, &page.texture, &TEXT_TEXTURE_OP, &TEXT_TEXTURE_FLAGS, nullptr, nullptr,
                                             TEXT_MATERIAL_FLAGS, 0));
        ASSERT(page.indices.Count() == page.vertices.Count() * 3 / 2);
        sets.Add(IGrGeosetCreate(page.vertices.Count(), TEXT_VERTEX_FORMAT, page.vertices.Ptr(), page.indices.Count(),
                                 page.indices.Ptr(), 0));
    }
    // A hidden line is a model without submodels; the arrays must still be given.
    CIGrIdObject* const noSet[1]      = {nullptr};
    CIGrMaterial* const noMaterial[1] = {nullptr};
    CIGrModel* model = IGrModelCreate(pages, pages ? sets.Ptr() : noSet, pages ? materials.Ptr() : noMaterial, nullptr,
                                      nullptr);
    IGrModelSetCategory(model, TEXT_MODEL_CATEGORY);
    if (pages)
        IGrModelResetTransform(model, 0);
    for (u32 i = 0; i < pages; ++i) {
        IGrMaterialRelease(materials[i]);
        IGrGeosetRelease(static_cast<CIGrGeoset*>(sets[i]));
    }
    HGrModel handle = IGrModelMakeHandle(model);
    IGrModelRelease(model);
    return handle;
}
