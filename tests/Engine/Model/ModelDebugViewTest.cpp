// Model debug views: the debug model of every type, built from the model's records and its
// file's path points and collision planes (written by the independent model writer).
#include "Engine/Model/MdlTexBuild.h"
#include "Engine/Model/MdlTexDebug.h"
#include "Engine/Model/ModelFileRead.h"

#include "Support/ModelKit.h"

#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Model/GrModelPriv.h"

#include "Support/ModelFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

struct Vtx {
    float x, y, z;
};

class ModelDebugViewTest : public ModelTest {
protected:
    void TearDown() override {
        ModelTest::TearDown();
        for (const std::string& path : m_paths)
            std::filesystem::remove(path);
    }
    // A loose model file holding only the collision data; its geometry and skeleton are entered
    // in code under the file's name.
    Def MakeWithFile(const std::string& name, const std::vector<u8>& bytes) {
        const std::string path =
            (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))).string();
        std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        m_paths.push_back(path);
        m_name = std::u16string(path.begin(), path.end());
        return Make(m_name);
    }
    static const CIGrModel* Debug(HModel m) {
        HGrModel model = Inst(m)->m_debugModel;
        return model ? IGrModelFromHandle(model) : nullptr;
    }
    // The positions of submodel i's geometry set.
    static std::vector<Vtx> Positions(const CIGrModel* model, u32 i, u32* fvfOut = nullptr) {
        u32         count = 0, fvf = 0;
        const void* data  = nullptr;
        DdiGeosetGetVertices(model->m_submodel[i].geosetId, &count, &data, &fvf);
        std::vector<Vtx> out;
        for (u32 v = 0; v < count; ++v)
            out.push_back(MdlLoad<Vtx>((const u8*)data + (size_t)v * GrFvfGetStride(fvf)));
        if (fvfOut)
            *fvfOut = fvf;
        return out;
    }
    static const CIGrMaterial* Mtl(MdlDefaultMtl which) { return IGrMaterialFromHandle(MdlTexDefaultMaterial(which)); }

    std::u16string           m_name;
    std::vector<std::string> m_paths;
};

// Path points {kind, flags, pad, pad, x, y, z}: an outline of three points ending at the third,
// a low wall of kind 2 of two points, a marker, and a last point whose polyline runs past the
// end. Plane groups: kind 0 (flags 12) with two unit planes, kind 1 (13) with one, kind 4 (8) with
// a plane whose normal is not of unit length.
const char* FILE_SCRIPT = R"(
import struct
pt = lambda kind, flags, x, y, z: struct.pack('<BBBBfff', kind, flags, 0, 0, x, y, z)
points = [pt(0, 0, 0, 0, 0), pt(0, 0, 100, 0, 0), pt(0, 2, 100, 100, -10),
          pt(2, 0, 0, 0, 0), pt(2, 2, 0, 50, 0),
          pt(0, 1, 7, 8, 9),
          pt(0, 0, 300, 300, 0)]
shapes = struct.pack('<II', 2, len(points)) + b''.join(points)
plane = lambda nx, ny, nz, d: struct.pack('<ffff', nx, ny, nz, d)
groups = struct.pack('<II', 1, 3)
groups += struct.pack('<II', 0, 2) + plane(0, 0, 1, -5) + plane(1, 0, 0, 3)
groups += struct.pack('<II', 1, 1) + plane(0, 1, 0, 0)
groups += struct.pack('<II', 4, 1) + plane(0, 0, 2, 1)
files['m'] = w.container([(4012, struct.pack('<III', 1, 0, 0)), (4004, shapes), (4011, groups)])
)";

}  // namespace

TEST(ModelDebugShapeColour, ByFlags) {
    const struct {
        u32 flags, argb;
    } rows[] = {{0, 0xFF000000}, {12, 0x60CF6060}, {13, 0x6000FF00}, {14, 0x600000FF}, {4, 0x60FFFF00},
                {8, 0x6000FFFF}, {1, 0x6000FF00}, {3, 0x6000FF00}, {6, 0x600000FF}, {0x10, 0x60000000}};
    for (const auto& row : rows)
        EXPECT_EQ(MdlTexShapeColour(row.flags), row.argb) << row.flags;
}

TEST_F(ModelDebugViewTest, CollisionShapesAndPathOutlinesFromTheFile) {
    ModelFileSet files = ModelFilesMake(FILE_SCRIPT);
    MakeWithFile("debugview", files["m"]);
    HModel m = Create(m_name);

    MapLogCapture log;
    EXPECT_EQ(ModelSetDebugModel(m, 1), 1u);
    const CIGrModel* shapes = Debug(m);
    ASSERT_NE(shapes, nullptr);
    // The shape whose only plane has no unit normal draws nothing and is reported.
    ASSERT_EQ(shapes->m_submodel.Count(), 2u);
    EXPECT_TRUE(log.Has("has planes without a unit normal"));
    EXPECT_EQ(shapes->m_submodel[0].argbColor, 0x60CF6060u);
    EXPECT_EQ(shapes->m_submodel[1].argbColor, 0x6000FF00u);
    EXPECT_EQ(shapes->m_submodel[0].material, Mtl(MDL_MTL_OVERLAY));
    EXPECT_EQ(IGrModelGetTag(shapes), MDL_DEBUG_TAG);  // a loose file has no archive id
    EXPECT_TRUE(Inst(m)->m_flags & MDL_FLAG_DIRTY);
    {
        // Plane z = 5 (n = (0, 0, 1), d = -5): a square of half-size 100000 around (0, 0, 5).
        const std::vector<Vtx> v = Positions(shapes, 0);
        ASSERT_EQ(v.size(), 8u);
        float lo = 0, hi = 0;
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(v[i].z, 5.0f);
            lo = std::min(lo, v[i].x), hi = std::max(hi, v[i].x);
        }
        EXPECT_FLOAT_EQ(lo, -100000.0f);
        EXPECT_FLOAT_EQ(hi, 100000.0f);
        for (u32 i = 4; i < 8; ++i)  // x = -3
            EXPECT_FLOAT_EQ(v[i].x, -3.0f);
    }

    // Type 2: the geoset in translucent blue, then the standing walls.
    EXPECT_EQ(ModelSetDebugModel(m, 2), 1u);
    const CIGrModel* walls = Debug(m);
    ASSERT_NE(walls, nullptr);
    ASSERT_EQ(walls->m_submodel.Count(), 3u);
    EXPECT_EQ(walls->m_submodel[0].material, Mtl(MDL_MTL_TRANS_BLUE));
    EXPECT_EQ(walls->m_submodel[1].material, Mtl(MDL_MTL_TRANS_RED));
    EXPECT_EQ(walls->m_submodel[2].material, Mtl(MDL_MTL_TRANS_GREEN));
    {
        // Outline: (0,0,0)-(100,0,0) and (100,0,0)-(100,100,-10), from z - 100 to z + 100.
        const std::vector<Vtx> v = Positions(walls, 1);
        ASSERT_EQ(v.size(), 8u);
        EXPECT_FLOAT_EQ(v[0].z, -100.0f);
        EXPECT_FLOAT_EQ(v[2].z, 100.0f);
        EXPECT_FLOAT_EQ(v[5].y, 100.0f);
        EXPECT_FLOAT_EQ(v[5].z, -110.0f);
        EXPECT_FLOAT_EQ(v[7].z, 90.0f);
        // Kind 2: one segment from z - 25 to z; the point after the end, the marker and the
        // last point start none.
        const std::vector<Vtx> low = Positions(walls, 2);
        ASSERT_EQ(low.size(), 4u);
        EXPECT_FLOAT_EQ(low[0].z, -25.0f);
        EXPECT_FLOAT_EQ(low[2].z, 0.0f);
        EXPECT_FLOAT_EQ(low[1].y, 50.0f);
    }

    // Type 3: both in one model.
    EXPECT_EQ(ModelSetDebugModel(m, 3), 1u);
    ASSERT_NE(Debug(m), nullptr);
    EXPECT_EQ(Debug(m)->m_submodel.Count(), 5u);
    EXPECT_EQ(Debug(m)->m_submodel[4].argbColor, 0x6000FF00u);

    // Type 4: flat strips (half-width 10 and 5) and the marker's square of half-size 20.
    EXPECT_EQ(ModelSetDebugModel(m, 4), 1u);
    const CIGrModel* flat = Debug(m);
    ASSERT_NE(flat, nullptr);
    ASSERT_EQ(flat->m_submodel.Count(), 3u);
    EXPECT_EQ(flat->m_submodel[0].material, Mtl(MDL_MTL_RED));
    EXPECT_EQ(flat->m_submodel[1].material, Mtl(MDL_MTL_GREEN));
    EXPECT_EQ(flat->m_submodel[2].material, Mtl(MDL_MTL_WHITE));
    {
        const std::vector<Vtx> strip = Positions(flat, 0);
        ASSERT_EQ(strip.size(), 8u);
        EXPECT_FLOAT_EQ(strip[0].y, -10.0f);  // along +x: the side is +y
        EXPECT_FLOAT_EQ(strip[2].y, 10.0f);
        EXPECT_FLOAT_EQ(strip[4].x, 110.0f);  // along +y: the side is -x
        const std::vector<Vtx> narrow = Positions(flat, 1);
        ASSERT_EQ(narrow.size(), 4u);
        EXPECT_FLOAT_EQ(narrow[0].x, 5.0f);
        const std::vector<Vtx> marker = Positions(flat, 2);
        ASSERT_EQ(marker.size(), 4u);
        EXPECT_FLOAT_EQ(marker[0].x, -13.0f);
        EXPECT_FLOAT_EQ(marker[3].y, 28.0f);
        EXPECT_FLOAT_EQ(marker[3].z, 9.0f);
    }

    // The views' geometry is kept with the geometry record: a second model shares it.
    HModel           other = Create(m_name);
    ModelSetDebugModel(other, 4);
    EXPECT_EQ(Debug(other)->m_submodel[0].geoset, flat->m_submodel[0].geoset);

    // Off again: no model; an unknown type builds none.
    EXPECT_EQ(ModelSetDebugModel(m, 0), 0u);
    EXPECT_EQ(Inst(m)->m_debugModel, nullptr);
    EXPECT_EQ(ModelSetDebugModel(m, 11), 0u);
    EXPECT_EQ(Inst(m)->m_debugModel, nullptr);
    EXPECT_EQ(ModelGetRenderMode(m), 11u);
}

TEST_F(ModelDebugViewTest, ModelsWithoutFileDataShowNothing) {
    Make(u"nofile");
    HModel    m = Create(u"nofile");
    MapLogCapture log;
    for (u32 type : {1u, 4u, 9u}) {
        EXPECT_EQ(ModelSetDebugModel(m, type), 0u) << type;
        EXPECT_EQ(Inst(m)->m_debugModel, nullptr) << type;
    }
    // Type 2 still shows the geoset.
    EXPECT_EQ(ModelSetDebugModel(m, 2), 1u);
    ASSERT_NE(Debug(m), nullptr);
    EXPECT_EQ(Debug(m)->m_submodel.Count(), 1u);
}

TEST_F(ModelDebugViewTest, NormalLinesAndInfluencesFollowTheBones) {
    Def d = Make(u"skinned");
    // Four vertices with normals in two groups: group 0 on one bone, group 1 on three.
    ModelGeoset& g = d.geom->geosets[0];
    g.grFvf        = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TANGENT;
    g.stride       = GrFvfGetStride(g.grFvf);
    g.vertexCount  = 4;
    g.vertices.assign((size_t)g.stride * 4, 0);
    for (u32 v = 0; v < 4; ++v) {
        u8*         at        = g.vertices.data() + (size_t)v * g.stride;
        const float pos[3]    = {(float)v * 10, 0, 0};
        const u32   group     = v < 2 ? 0 : 1;
        const float normal[3] = {0, 0, -1};
        const float tangent[3] = {1, 0, 0};
        std::memcpy(at, pos, 12);
        std::memcpy(at + 12, &group, 4);
        std::memcpy(at + 16, normal, 12);
        std::memcpy(at + 28, tangent, 12);
    }
    g.indices[0] = g.indices[1] = g.indices[2] = {0, 1, 2, 1, 3, 2};
    g.groupTransformCounts = {1, 3};
    g.groupTransforms      = {0, 0, 0, 0};
    HModel m = Create(u"skinned");

    EXPECT_EQ(ModelSetDebugModel(m, 5), 1u);
    EXPECT_TRUE(Inst(m)->m_flags & MDL_FLAG_DEBUG_DRAWN);
    const CIGrModel* normals = Debug(m);
    ASSERT_NE(normals, nullptr);
    ASSERT_EQ(normals->m_submodel.Count(), 1u);
    EXPECT_EQ(normals->m_submodel[0].material, Mtl(MDL_MTL_WHITE_B));
    {
        u32                    fvf = 0;
        const std::vector<Vtx> v   = Positions(normals, 0, &fvf);
        EXPECT_EQ(fvf, GR_FVF_POSITION | GR_FVF_GROUP);
        ASSERT_EQ(v.size(), 16u);  // a normal and a tangent line per vertex
        EXPECT_FLOAT_EQ(v[1].z, -4.0f);
        EXPECT_FLOAT_EQ(v[3].x, 4.0f);
        EXPECT_FLOAT_EQ(v[13].x, 30.0f);
        EXPECT_FLOAT_EQ(v[13].z, -4.0f);
    }
    // Switching the view off clears the bone-following flag.
    ModelSetDebugModel(m, 0);
    EXPECT_FALSE(Inst(m)->m_flags & MDL_FLAG_DEBUG_DRAWN);

    EXPECT_EQ(ModelSetDebugModel(m, 6), 1u);
    const CIGrModel* influences = Debug(m);
    ASSERT_NE(influences, nullptr);
    EXPECT_EQ(influences->m_submodel[0].material, Mtl(MDL_MTL_FALLBACK));
    {
        u32         count = 0, fvf = 0;
        const void* data  = nullptr;
        DdiGeosetGetVertices(influences->m_submodel[0].geosetId, &count, &data, &fvf);
        ASSERT_EQ(count, 4u);
        ASSERT_TRUE(fvf & GR_FVF_DIFFUSE);
        const u32 colourAt = GrFvfGetStride(fvf & 0x7);
        const u32 expected[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFF00FF00, 0xFF00FF00};
        for (u32 v = 0; v < 4; ++v)
            EXPECT_EQ(MdlLoad<u32>((const u8*)data + (size_t)v * GrFvfGetStride(fvf) + colourAt), expected[v]) << v;
    }
    // Drawn with the model.
    TArray<HGrModel> list(4);
    ModelRender(m, 0.01f, &list, 0);
    bool found = false;
    for (u32 i = 0; i < list.Count(); ++i)
        found |= list[i] == Inst(m)->m_debugModel;
    EXPECT_TRUE(found);
}

TEST_F(ModelDebugViewTest, BoundsEmittersAndSoundRanges) {
    Def d = Make(u"rings");
    d.skel->bounds[0][0] = 40, d.skel->bounds[0][1] = 90, d.skel->bounds[0][2] = 10;
    d.skel->bounds[1][0] = 60;
    // Two sound events: radius 300 at (10, 20, 30), radius 0 at the origin.
    d.skel->soundEventCount = 2;
    d.skel->sounds.assign(8, 0);
    for (const ModelSoundEventRec& ev : {ModelSoundEventRec{0, 0, 300.0f, {10, 20, 30}}, ModelSoundEventRec{0, 0, 0.0f, {0, 0, 0}}})
        Append(&d.skel->sounds, ev);
    HModel m = Create(u"rings");

    auto ringRadius = [](const CIGrModel* model, u32 i, float* z0, float* z1) {
        const std::vector<Vtx> v = Positions(model, i);
        float r = 0;
        *z0 = *z1 = v[1].z;
        for (const Vtx& p : v) {
            *z0 = std::min(*z0, p.z), *z1 = std::max(*z1, p.z);
            r = std::max(r, std::hypot(p.x - v[0].x, p.y - v[0].y));
        }
        return r;
    };
    float z0 = 0, z1 = 0;
    EXPECT_EQ(ModelSetDebugModel(m, 7), 1u);
    ASSERT_NE(Debug(m), nullptr);
    EXPECT_EQ(Debug(m)->m_submodel[0].argbColor, 0x80808080u);
    EXPECT_NEAR(ringRadius(Debug(m), 0, &z0, &z1), 40.0f, 1e-3);
    EXPECT_FLOAT_EQ(z0, -90.0f);
    EXPECT_FLOAT_EQ(z1, -10.0f);
    EXPECT_EQ(ModelSetDebugModel(m, 8), 1u);
    EXPECT_NEAR(ringRadius(Debug(m), 0, &z0, &z1), 60.0f, 1e-3);

    // No emitters: no pole.
    EXPECT_EQ(ModelSetDebugModel(m, 9), 0u);
    EXPECT_EQ(Inst(m)->m_debugModel, nullptr);

    EXPECT_EQ(ModelSetDebugModel(m, 10), 1u);
    const CIGrModel* sounds = Debug(m);
    ASSERT_NE(sounds, nullptr);
    ASSERT_EQ(sounds->m_submodel.Count(), 4u);
    EXPECT_EQ(sounds->m_submodel[0].argbColor, 0xA80000FFu);
    EXPECT_EQ(sounds->m_submodel[1].argbColor, 0x7F00FF00u);
    EXPECT_NEAR(ringRadius(sounds, 1, &z0, &z1), 300.0f, 1e-2);
    EXPECT_FLOAT_EQ(z0, -20.0f);
    EXPECT_FLOAT_EQ(z1, 30.0f);
    EXPECT_NEAR(ringRadius(sounds, 3, &z0, &z1), 1080.0f, 1e-2);
    {
        const std::vector<Vtx> box = Positions(sounds, 0);
        float lo = 1e9f, hi = -1e9f;
        for (const Vtx& p : box)
            lo = std::min(lo, p.x), hi = std::max(hi, p.x);
        EXPECT_FLOAT_EQ(lo, 5.0f);
        EXPECT_FLOAT_EQ(hi, 15.0f);
    }

    // With an emitter the pole stands from -5000 to 5000.
    Def e = Make(u"emits");
    AddCloud(e.geom, Cloud(), {Emitter()});
    HModel em = Create(u"emits");
    EXPECT_EQ(ModelSetDebugModel(em, 9), 1u);
    ASSERT_NE(Debug(em), nullptr);
    EXPECT_EQ(Debug(em)->m_submodel[0].argbColor, 0xA8FFFF00u);
    EXPECT_NEAR(ringRadius(Debug(em), 0, &z0, &z1), 100.0f, 1e-3);
    EXPECT_FLOAT_EQ(z0, -5000.0f);
    EXPECT_FLOAT_EQ(z1, 5000.0f);

    // A rebuild of the model builds its view again.
    HGrModel before = Inst(em)->m_debugModel;
    EXPECT_EQ(MdlTexRebuildDebugModel(Inst(em)), 1u);
    EXPECT_NE(Inst(em)->m_debugModel, nullptr);
    EXPECT_NE(Inst(em)->m_debugModel, before);
}
