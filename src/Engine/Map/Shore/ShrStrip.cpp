// Shores: the strips of quads along a chain within one cell, and a cell's models with their
// materials.
#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Map/Shore/ShrPriv.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr f32 TILE_UNITS   = 96.0f;   // world units of one texture repeat's 112 texels
constexpr f32 TEXEL_SCALE  = 112.0f;
constexpr u32 OUTER_COLOUR = 0x00FFFFFF;
constexpr u32 STRIP_BLEND  = 7;        // the material's frame blend
constexpr u32 LAYER_FLAGS  = 0x2962;   // diffuse-modulated, transformed, clamped in v, anisotropic
constexpr u32 MATERIAL_FLAGS = 64;     // no depth write
constexpr u32 MATERIAL_SORT  = 6;

bool InCell(const f32 rect[4], const float2& p) {
    return rect[0] <= p.x && p.x < rect[2] && rect[1] <= p.y && p.y < rect[3];
}

// A second-pass form: the texture modulated by the vertex colour, then by the constant colour.
HGrMaterial CreateTwoPass(HGrTexture texture, u32 submodel) {
    const u32        bufferOp = STRIP_BLEND, stageCount = 2;
    const u32        stageArgs[2] = {0xC03, 0xC};
    const u32        colourOps[2] = {0xD, 0xD}, alphaOps[2] = {0xD, 0xD};
    const u32        flags[2]     = {0x2900, 0};
    const s32        arrays[2]    = {0, 0};
    const s32        transforms[2] = {(s32)submodel, 0};
    const HGrTexture textures[2]  = {texture, nullptr};
    return GrMaterialCreatePasses(1, &bufferOp, &stageCount, 2, stageArgs, textures, colourOps, alphaOps, flags, arrays,
                                  transforms, MATERIAL_FLAGS, MATERIAL_SORT);
}

// The first strip of a shore tries the two-pass form once; a device that refuses it gives every
// strip of the shore the one-layer form. Each strip's texture moves by the texture transform of
// its own submodel.
HGrMaterial CreateMaterial(ShrMap* map, const ShrChain* chain, u32 submodel) {
    HGrTexture  texture  = GrTextureLoad(chain->textureName.c_str(), 0);
    HGrMaterial material = nullptr;
    if (map->materialState & SHR_MATERIAL_UNTRIED) {
        map->materialState &= ~SHR_MATERIAL_UNTRIED;
        material = CreateTwoPass(texture, submodel);
        if (material && (!GrDeviceExists() || GrDevicePrepareMaterial(nullptr, material))) {
            map->materialState |= SHR_MATERIAL_TWO_PASS;
        } else {
            if (material)
                HandleClose(material);
            material = nullptr;
            map->materialState &= ~SHR_MATERIAL_TWO_PASS;
        }
    } else if (map->materialState & SHR_MATERIAL_TWO_PASS) {
        material = CreateTwoPass(texture, submodel);
    }
    if (!material) {
        const u32 op = STRIP_BLEND, flags = LAYER_FLAGS;
        const s32 transform = (s32)submodel;
        material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, &transform, MATERIAL_FLAGS, MATERIAL_SORT);
    }
    HandleClose(texture);
    return material;
}

void SetIdentityTransform(HGrModel model) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

}  // namespace

float2 ShrStripNormal(u32 pointCount, const float2* points, u32 loop, u32 i) {
    const int64_t n = pointCount, c = loop && pointCount < 8 ? 1 : 2;
    // Doubles: the sum of four segments of far-apart points stays finite.
    f64 sx = 0, sy = 0;
    for (int64_t d = (int64_t)i - c; d < (int64_t)i + c; ++d) {
        int64_t a = d, b = d + 1;
        if (loop) {
            a = ((a % n) + n) % n;
            b = ((b % n) + n) % n;
        } else if (a < 0 || b > n - 1) {
            continue;
        }
        sx -= (f64)points[b].y - points[a].y;
        sy += (f64)points[b].x - points[a].x;
    }
    const f64 length = std::sqrt(sx * sx + sy * sy);
    // Repeated points give no direction: no normal rather than 0 / 0.
    if (!(length > 0) || !std::isfinite(length))
        return {0.0f, 0.0f};
    return {(f32)(sx / length), (f32)(sy / length)};
}

void ShrBuildStripData(const f32 cellRect[4], u32 pointCount, const float2* points, f32 height, u32 loop,
                       const u32 textureSize[2], f32 opacity, std::vector<ShrVertex>* vertices,
                       std::vector<u16>* indices) {
    ASSERT_MSG(points, "points");
    ASSERT_MSG(pointCount >= 2, "pointCount >= 2");
    vertices->clear();
    indices->clear();
    const f32 width  = (f32)textureSize[1] * TILE_UNITS / TEXEL_SCALE;
    const f32 shoreZ = height - 1.0f, outerZ = (height - 1.0f) / 2.0f;
    const u32 alpha  = MathFloorU(std::clamp(opacity, 0.0f, 1.0f) * 255.0f);
    const u32 shoreColour = alpha << 24 | 0xFFFFFF;

    auto pair = [&](u32 k, f32 u) {
        const float2 n = ShrStripNormal(pointCount, points, loop, k);
        const float2 p = points[k];
        vertices->push_back({p.x + width * n.x, p.y + width * n.y, outerZ, OUTER_COLOUR, u, 1.0f});
        // Open chains fade out at their ends.
        const bool end = !loop && (k == 0 || k == pointCount - 1);
        vertices->push_back({p.x, p.y, shoreZ, end ? OUTER_COLOUR : shoreColour, u, 0.0f});
    };

    const u32 segments = loop ? pointCount : pointCount - 1;
    f32       u        = 0.0f;
    for (u32 i = 0; i < segments; ++i) {
        if (!InCell(cellRect, points[i]))
            continue;
        ASSERT_MSG((i + 1 < pointCount) || loop, "(i + 1 < pointCount) || loop");
        const u32 next = i + 1 < pointCount ? i + 1 : 0;
        // A pair and maybe a closing pair: the strip must stay within reach of 16-bit indices.
        if (vertices->size() + 4 > GR_GEOSET_MAX_VERTICES) {
            LogMsg(LOG_ERROR, "Shore: a strip of %u points needs more vertices than a geometry set holds", pointCount);
            vertices->clear();
            indices->clear();
            return;
        }
        const u16 b = (u16)vertices->size();
        pair(i, u);
        const f32 dx = points[next].x - points[i].x, dy = points[next].y - points[i].y;
        u += std::sqrt(dx * dx + dy * dy) / TILE_UNITS * TEXEL_SCALE / (f32)textureSize[0];
        indices->insert(indices->end(), {b, (u16)(b + 3), (u16)(b + 1), b, (u16)(b + 2), (u16)(b + 3)});
        if (i + 1 == segments || !InCell(cellRect, points[next]))
            pair(next, u);
    }

    // Untangle strips that fold over at sharp bends: a second triangle (outer i, outer i + 1,
    // shore i + 1) facing the wrong way exchanges its two outer vertices.
    for (size_t s = 0; s < indices->size(); s += 6) {
        ShrVertex&      o0 = (*vertices)[(*indices)[s + 3]];
        ShrVertex&      o1 = (*vertices)[(*indices)[s + 4]];
        const ShrVertex& s1 = (*vertices)[(*indices)[s + 5]];
        const f32 ax = s1.x - o1.x, ay = s1.y - o1.y, az = s1.z - o1.z;
        const f32 bx = o0.x - o1.x, by = o0.y - o1.y, bz = o0.z - o1.z;
        const f32 cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
        const f32 length = std::sqrt(cx * cx + cy * cy + cz * cz);
        if (length > 0.0f && cz / length >= 0.0f)
            std::swap(o0, o1);
    }
}

HGrGeoset ShrBuildStrip(const f32 cellRect[4], u32 pointCount, const float2* points, f32 height, u32 loop,
                        const u32 textureSize[2], f32 opacity) {
    std::vector<ShrVertex> vertices;
    std::vector<u16>       indices;
    ShrBuildStripData(cellRect, pointCount, points, height, loop, textureSize, opacity, &vertices, &indices);
    if (vertices.empty())
        return nullptr;
    const u32 vertexBytes = (u32)(vertices.size() * sizeof(ShrVertex)), indexBytes = (u32)(indices.size() * sizeof(u16));
    void*     v = MemAlloc(vertexBytes, 0, __FILE__, __LINE__);
    u16*      i = (u16*)MemAlloc(indexBytes, 0, __FILE__, __LINE__);
    std::memcpy(v, vertices.data(), vertexBytes);
    std::memcpy(i, indices.data(), indexBytes);
    return GrGeosetCreate((u32)vertices.size(), SHR_VERTEX_FVF, v, (u32)indices.size(), i,
                          GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
}

void IShrCellDestroy(ShrCell* cell) {
    if (cell->clone)
        HandleClose(cell->clone);
    if (cell->model)
        HandleClose(cell->model);
    *cell = ShrCell{};
}

void IShrCellBuild(ShrMap* map, ShrCell* cell, const f32 cellRect[4]) {
    IShrCellDestroy(cell);
    std::vector<HGrGeoset>   geosets;
    std::vector<HGrMaterial> materials;
    std::vector<f32>         values;
    for (ShrChain* chain : map->scratch) {
        u32 size[2];
        ShrChainGetTextureSize(chain, size);
        // A chain of one point is kept but has no segment to build.
        if (chain->GetPointCount() < 2)
            continue;
        HGrGeoset geoset = ShrBuildStrip(cellRect, chain->GetPointCount(), chain->points.data(), chain->height,
                                         chain->loop, size, chain->opacity);
        if (!geoset)
            continue;
        materials.push_back(CreateMaterial(map, chain, (u32)geosets.size()));
        geosets.push_back(geoset);
        values.push_back(chain->rate != 0.0f ? 1.0f / chain->rate : 0.0f);
    }
    if (geosets.empty())
        return;
    cell->model = GrModelCreate((u32)geosets.size(), geosets.data(), materials.data(), nullptr, nullptr);
    cell->clone = GrModelClone(cell->model);
    for (HGrGeoset geoset : geosets)
        HandleClose(geoset);
    for (HGrMaterial material : materials)
        HandleClose(material);
    SetIdentityTransform(cell->model);
    SetIdentityTransform(cell->clone);
    cell->chainCount = (u32)geosets.size();
    cell->values     = std::move(values);
}
