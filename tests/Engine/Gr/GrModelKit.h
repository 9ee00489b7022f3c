// Models for the graphics core's tests: a device of the recording back end with a camera, solid
// materials, small geometry and light zones, all taken down after the test.
#pragma once

#include "Engine/Gr/GrCombiner.h"
#include "Engine/Gr/GrDynamic.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "Base/Rtl/Log.h"

#include "GrLightKit.h"
#include "Support/GrTestDevice.h"

#include <algorithm>
#include <string>
#include <vector>

class GrModelTest : public GrDeviceTest, protected GrLightKeeper {
protected:
    void SetUp() override {
        GrTransformResetForTest();
        GrLightResetForTest();
        GrCombinerResetLogCountForTest();  // earlier tests of the process may have used up the logs
        GrDeviceTest::SetUp();
        Camera();
        m_log = LogQueueOpen(0);
    }
    void TearDown() override {
        LogQueueClose(m_log);
        if (m_device)
            GrDeviceFlush(m_device);  // the render lists let go
        for (HGrModel model : m_models)
            HandleClose(model);
        for (HGrMaterial material : m_materials)
            HandleClose(material);
        for (HGrTexture texture : m_textures)
            HandleClose(texture);
        for (HGrGeoset set : m_sets)
            HandleClose(set);
        CloseLightsAndZones();
        GrTransformResetForTest();
        GrDeviceTest::TearDown();
    }

    // Looking down +z from the origin, 1000 deep.
    static void Camera() {
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000, 1.0f, GR_PERSPECTIVE_VERTICAL);
    }

    // The layer's operation that keeps the sort order: the orders of opaque materials (1-3, 12-14)
    // load the texture, the others (translucent) add it.
    static u32 OpFor(u32 sortOrder) {
        const bool opaque = (sortOrder >= 1 && sortOrder <= 3) || (sortOrder >= 12 && sortOrder <= 14);
        return opaque ? GR_TEXOP_LOAD : GR_TEXOP_ADD;
    }
    // A material of its own texture (its own texture set) with the flags and sort order.
    HGrMaterial Material(u32 flags, u32 sortOrder) {
        const u32  color   = 0xFF000000u | (u32)(m_textures.size() + 1);
        HGrTexture texture = GrTextureCreateColor(&color);
        m_textures.push_back(texture);
        const u32   op       = OpFor(sortOrder);
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, flags, sortOrder);
        m_materials.push_back(material);
        return material;
    }
    // A material sharing the texture of an earlier one.
    HGrMaterial MaterialOnTexture(u32 textureIndex, u32 flags, u32 sortOrder) {
        const u32   op       = OpFor(sortOrder);
        HGrMaterial material =
            GrMaterialCreate(1, &m_textures[textureIndex], &op, nullptr, nullptr, nullptr, flags, sortOrder);
        m_materials.push_back(material);
        return material;
    }

    // A triangle in the plane z at (x, y) of size s, ungrouped, with normals.
    HGrGeoset Triangle(float x, float y, float z, float s = 1.0f) {
        const float v[3][6] = {{x, y, z, 0, 0, -1}, {x, y + s, z, 0, 0, -1}, {x + s, y, z, 0, 0, -1}};
        u16         idx[3]  = {0, 1, 2};
        HGrGeoset   set     = GrGeosetCreate(3, GR_FVF_POSITION | GR_FVF_NORMAL, (void*)v, 3, idx, 0);
        m_sets.push_back(set);
        return set;
    }

    // A dynamic set of one triangle in the plane z at (x, y) of size s, with or without normals,
    // handed out as the geometry handle models take.
    HGrGeoset Dynamic(float x, float y, float z, bool normals, float s = 1.0f) {
        const u32  fvf = GR_FVF_POSITION | (normals ? GR_FVF_NORMAL : 0);
        HGrDynaset set = GrDynasetCreate(fvf, 0);
        auto*      v   = static_cast<float*>(GrDynasetLockVertices(set, 3));
        const float corners[3][3] = {{x, y, z}, {x, y + s, z}, {x + s, y, z}};
        for (const float* c : corners) {
            const float n[3] = {0, 0, -1};
            v = std::copy(c, c + 3, v);
            if (normals)
                v = std::copy(n, n + 3, v);
        }
        const Vec3 min{x, y, z}, max{x + s, y + s, z};
        GrDynasetUnlockVertices(set, &min, &max);
        m_sets.push_back((HGrGeoset)set);
        return (HGrGeoset)set;
    }

    HGrModel Model(std::vector<HGrGeoset> geometry, std::vector<HGrMaterial> materials) {
        HGrModel model = GrModelCreate((u32)geometry.size(), geometry.data(), materials.data(), nullptr, nullptr);
        m_models.push_back(model);
        return model;
    }

    // Sets model transform index to a translation.
    static void Place(HGrModel model, u32 index, float x, float y, float z) {
        const Vec3 offset{x, y, z};
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, &offset);
        GrModelSetTransform(model, index);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
    }

    // A directional light in the zone (or in none).
    HGrLight Light(HGrLightZone zone, u8 r, u8 g, u8 b) {
        const u8 rgb[3] = {r, g, b};
        return KeepLight(GR_LIGHT_DIRECTIONAL, zone, rgb, 1.0f);
    }

    static CIGrModel* Obj(HGrModel model) { return IGrModelFromHandle(model); }

    // The log lines since the last call.
    std::vector<std::string> LogLines() {
        std::vector<std::string> out;
        u32                      severity;
        while (const char16_t* text = LogQueueRead(m_log, &severity)) {
            std::string line;
            for (; *text; ++text)
                line += (char)*text;
            out.push_back(line);
        }
        return out;
    }

    LogQueue*                m_log = nullptr;
    std::vector<HGrModel>    m_models;
    std::vector<HGrMaterial> m_materials;
    std::vector<HGrTexture>  m_textures;
    std::vector<HGrGeoset>   m_sets;
};
