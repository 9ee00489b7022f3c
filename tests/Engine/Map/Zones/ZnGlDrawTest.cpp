// Ground cover drawn on Mesa's OpenGL ES 3 (llvmpipe): a zone of swaying grass over the terrain
// texture of its blocks, seen obliquely. On this back end the device draws material data with
// programs, so the clusters take the built-in two-layer material data. The grass shows over the
// clear colour, and it moves between two phases of the sway when its cluster models sway and
// stays when they do not. With VY_ZONE_FRAMES set to a folder, each frame is written there as a
// PNG picture.
#include "Engine/Map/Zones/Zones.h"

#include "Engine/Gr/Material/GrMaterialProgram.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Services/PostProc/PostProcShaderData.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFile.h"
#include "Support/Gl/GlTestScene.h"
#include "Support/StubModel.h"
#include "Support/MapFiles.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zn_gl_draw {

constexpr u32 CLEAR = 0xFFFF00FF;

// Grass of two variants filling every slot and scattered rocks over a zone wider than the map.
const char* const GL_GRASS_LAYER_PY = R"PY(
d = w.Definition(1, [w.Entry(5.0, [('GrassA', 0.5, 0x40), ('GrassB', 1.0, 0x40)], density=1.0, scale=0.0, pattern=4),
                     w.Entry(30.0, [('Rock', 1.0, 0x40)], density=0.4, scale=0.0, pattern=0)])
big = [(-30000.0, -30000.0), (-30000.0, 30000.0), (30000.0, 30000.0), (30000.0, -30000.0)]
layer = w.Layer([d], textures=[(0, 1), (1, 0)], zones=[w.Zone(1, 3, big, q=32768)])
files['s'] = layer.stripped()
files['n'] = layer.names()
)PY";

struct ZonesGone {
    void operator()(Zones* zones) const { ZnDestroy(zones); }
};

class ZnGlDraw : public GrGlDeviceTest {
protected:
    ZnGlDraw() {
        m_width  = 160;
        m_height = 120;
    }
    void SetUp() override {
        GrTransformResetForTest();
        GrGlDeviceTest::SetUp();
        // The rock: a closed octahedron of radius 20 in the white material with the model's colour.
        ModelSetKeepUnused(1);
        ModelForceMaterialsReady(true);
        ModelViewSet(0, 0, 0, 0, 1, 0);
        std::vector<u16> faces;
        for (u16 a : {0, 1})
            for (u16 b : {2, 3})
                for (u16 c : {4, 5})
                    for (u16 i : {a, b, c, a, c, b})
                        faces.push_back(i);
        const StubModel rock =
            MakeStubModel(u"Rock", {20, 0, 0, -20, 0, 0, 0, 20, 0, 0, -20, 0, 0, 0, 20, 0, 0, -20}, faces);
        ModelDefCacheAdd(rock.geom);
        ModelDefCacheAdd(rock.skel);
        ZnClusterSetBlockTextureForTest([](i32, i32) -> HGrTexture {
            const u32 soil = 0xFF806040;
            return GrTextureCreateColor(&soil);
        });
        const f32  rect[4] = {-768.0f, -768.0f, 768.0f, 768.0f};
        MapFileSet files   = PythonWriterFiles(VY_TEST_PEERS_DIR, "zone_writer", GL_GRASS_LAYER_PY);
        for (size_t i = 0; i + 1 < files["n"].size(); i += 2)
            m_names.push_back((char16_t)(files["n"][i] | files["n"][i + 1] << 8));
        TArray<u8> bloated;
        ASSERT_TRUE(ZnDataBloat(rect, 0, (u32)files["s"].size(), files["s"].data(), &bloated));
        m_zones.reset(ZnDataImport(rect, 0, bloated.Count(), bloated.Ptr(), m_names.c_str()));
        ASSERT_NE(m_zones, nullptr);
        MapVisClearLevels();
        const f32 ambient[4] = {0.5f, 0.5f, 0.5f, 1.0f}, diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        GrDeviceSetShaderConstant(nullptr, GrMatConstGetId("lightAmbient"), ambient);
        GrDeviceSetShaderConstant(nullptr, GrMatConstGetId("lightDiffusePlusAmbient"), diffuse);
    }
    void TearDown() override {
        m_zones.reset();
        ModelShutdown();
        ModelDefCacheClear();
        ModelForceMaterialsReady(false);
        ZnClusterSetBlockTextureForTest(nullptr);
        GrGlDeviceTest::TearDown();
        GrTransformResetForTest();
    }

    // One frame of the zones' models after `seconds` of sway; the pixels.
    std::vector<u32> Draw(f32 seconds, u32 frame, const std::string& name) {
        // The camera first: the clusters' terrain-texture transforms take the view.
        const Vec3  eye{0.0f, -420.0f, -160.0f}, target{0.0f, 0.0f, 0.0f};
        const Vec3  up      = {0, 0, -1};
        const float depth   = 4000;
        const float aspect  = (float)m_height / (float)m_width;
        const float rect[4] = {-0.5f * depth, -0.5f * aspect * depth, 0.5f * depth, 0.5f * aspect * depth};
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, depth);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        const f32 length = std::sqrt(420.0f * 420.0f + 160.0f * 160.0f);
        ModelViewSet(eye.x, eye.y, eye.z, 0.0f, 420.0f / length, 160.0f / length);
        ZnUpdateView(m_zones.get(), eye, target);
        TArray<HGrModel> models;
        ZnRender(m_zones.get(), 0, seconds, 1.0f, frame, &models);
        GrModelSetFrustumArray(models.Count(), models.Ptr());
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &CLEAR);
        GrDeviceRenderModels(m_device, models.Count(), models.Ptr(), 0);
        std::vector<u32> pixels = ReadBack();
        GrDeviceEndFrame(m_device);
        if (const char* dir = std::getenv("VY_ZONE_FRAMES")) {
            std::vector<unsigned char> rgb;
            for (u32 p : pixels)
                rgb.insert(rgb.end(), {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p});
            const std::string path = std::string(dir) + "/" + name + ".png";
            EXPECT_TRUE(stbi_write_png(path.c_str(), (int)m_width, (int)m_height, 3, rgb.data(), (int)(3 * m_width)));
        }
        return pixels;
    }
    static u32 Covered(const std::vector<u32>& pixels) {
        u32 n = 0;
        for (u32 p : pixels)
            n += (p & 0xFFFFFF) != (CLEAR & 0xFFFFFF);
        return n;
    }
    static u32 Differing(const std::vector<u32>& a, const std::vector<u32>& b) {
        u32 n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            n += a[i] != b[i];
        return n;
    }

    std::u16string                    m_names;
    std::unique_ptr<Zones, ZonesGone> m_zones;
};

TEST_F(ZnGlDraw, GrassShowsAndSways) {
    // Still cluster models: the grass shows, and a later phase draws the same picture.
    const std::vector<u32> still0 = Draw(0.0f, 1, "still0");
    ASSERT_NE(m_zones->map.atlas, nullptr);
    const ZnCluster* cluster = ZnClusterOf(m_zones.get(), -1, -1);
    ASSERT_NE(cluster->model, nullptr);
    EXPECT_TRUE(cluster->flags & ZN_CLUSTER_MULTITEXTURED) << "the two-layer material data";
    // Both material data blocks are valid on this back end and prepare.
    for (const char* name : {"ZnGroundStill", "ZnGroundSway"}) {
        const PostProcShaderMaterial* data = PostProcShaderFindMaterial(name);
        ASSERT_NE(data, nullptr) << name;
        const u32   soil      = 0xFF806040;
        HGrTexture  t[2]      = {m_zones->map.atlas, GrTextureCreateColor(&soil)};
        const u32   transform = 0;
        HGrMaterial material  = GrMaterialCreateFromData(data->bytes, data->data, 2, t, 1, &transform, 0);
        EXPECT_TRUE(GrDevicePrepareMaterial(m_device, material)) << name;
        HandleClose(material);
        HandleClose(t[1]);
    }
    const u32 covered = Covered(still0);
    EXPECT_GT(covered, m_width * m_height / 20);
    // The rocks among the grass: white (the grass is the soil's colour).
    u32 white = 0;
    for (u32 p : still0)
        white += (p & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_GT(white, 20u);
    const std::vector<u32> still1 = Draw(1.5f, 2, "still1");
    EXPECT_EQ(Differing(still0, still1), 0u);

    // Swaying cluster models: the grass moves with the phase.
    for (ZnClusterTexture& record : m_zones->map.textures)
        record.flags |= 1;
    for (i32 by = -2; by < 2; ++by)
        for (i32 bx = -2; bx < 2; ++bx)
            ZnClusterBuild(m_zones.get(), bx, by);
    m_zones->map.propsInvalid = 1;
    const std::vector<u32> sway0 = Draw(0.0f, 3, "sway0");
    EXPECT_EQ(ZnClusterOf(m_zones.get(), -1, -1)->flags, ZN_CLUSTER_ANIMATED | ZN_CLUSTER_MULTITEXTURED);
    const std::vector<u32> sway1 = Draw(1.5f, 4, "sway1");
    EXPECT_GT(Covered(sway0), m_width * m_height / 20);
    EXPECT_GT(Differing(sway0, sway1), 50u);
}

}  // namespace zn_gl_draw
