// Model collision: swept triangles with their checksum, rays and heights over collision geosets,
// and the collision container's class flags, shapes, cylinders and plane groups.
#include "Support/ModelKit.h"

#include "Engine/Gr/Geoset/GrGeoset.h"

#include "Support/ModelFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

// Appends one horizontal triangle as a further collision layer at height z. The count is stored
// beside the vector and has to follow it, because the layer assertion checked further down
// compares against m_collisionCount.
void AddGround(ModelGeometry* geom, float z) {
    ModelCollisionGeoset c;
    c.indices   = {0, 2, 1};  // facing the sweep from above
    c.positions = {-100, -100, z, 100, -100, z, 0, 100, z};
    geom->collisions.push_back(c);
    geom->m_collisionCount = (u32)geom->collisions.size();
}

// The caller keeps the checksum and passes it back in, and the sweep compares it with that of the
// triangles it finds now. The return value and changed agree in each call checked here.
TEST_F(ModelTest, CollisionGeosetsChangeOnlyWhenTheirTrianglesDo) {
    Def d = Make(u"m");
    AddGround(d.geom, 0);
    AddGround(d.geom, 30);
    HModel    model    = Create(u"m", 0, {1000, 0, 0});
    HGrGeoset geoset   = nullptr;
    u32       checksum = 0, changed = 9;
    const Vec3 above{1000, 0, 0}, beside{5000, 0, 0};
    EXPECT_EQ(ModelGetCollisionGeoset(model, &above, 1, 5, &geoset, &checksum, &changed), 1u);
    EXPECT_EQ(changed, 1u);
    ASSERT_NE(geoset, nullptr);
    EXPECT_NE(checksum, 0u);
    const u32 first = checksum;
    // Same place and layer with the checksum of the previous call: nothing is reported as changed
    // and the checksum stays as it was.
    EXPECT_EQ(ModelGetCollisionGeoset(model, &above, 1, 5, &geoset, &checksum, &changed), 0u);
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(checksum, first);
    // The triangles are placed where the model stands.
    EXPECT_EQ(IGrGeosetGetVertexCount(IGrGeosetFromHandle(geoset)), 3u);
    // Layers are counted from 1 in the argument: 2 selects the ground at z 30, and 3 becomes index
    // 2, which fails the assertion for two layers.
    EXPECT_EQ(ModelGetCollisionGeoset(model, &above, 2, 5, &geoset, &checksum, &changed), 1u);
    EXPECT_NE(checksum, first);
    // No triangle lies near x 5000, yet the call reports a change, because the checksum falls from
    // a non-zero value to 0 and the geoset becomes null.
    EXPECT_EQ(ModelGetCollisionGeoset(model, &beside, 1, 5, &geoset, &checksum, &changed), 1u);
    EXPECT_EQ(geoset, nullptr);
    EXPECT_EQ(checksum, 0u);
    EXPECT_DEATH(ModelGetCollisionGeoset(model, &above, 3, 5, &geoset, &checksum, &changed), "layer < m_collisionCount");

    float height = 0;
    EXPECT_EQ(ModelGetCollisionHeight(model, &above, 2, 1, &height), 1u);
    EXPECT_NEAR(height, 30.0f, 1e-2);
    EXPECT_EQ(ModelGetCollisionHeight(model, &beside, 2, 1, &height), 0u);
    // A layer past the last is a plain miss for the height query, whereas the sweep above dies on
    // it.
    EXPECT_EQ(ModelGetCollisionHeight(model, &above, 3, 1, &height), 0u);

    float      distance = 1e6f;
    u32        layer    = 9;
    // Down is +z, so the ray starts above both grounds. It meets z 0 after 500 units and would
    // meet z 30 only after 530; the nearer one is reported, as layer 1.
    const Vec3 origin{1000, 0, -500}, down{0, 0, 1};
    EXPECT_EQ(ModelCollideRay(model, &origin, &down, 0, &distance, &layer), 1u);
    EXPECT_EQ(layer, 1u);
    EXPECT_NEAR(distance, 500.0f, 1e-2);
}

class ModelContainerTest : public ModelTest {
protected:
    // Writes the bytes to a temporary file and opens it as collision data. The process id in the
    // name keeps parallel runs apart. The path is widened character by character, which holds for
    // ASCII paths only.
    HFile Open(const std::string& name, const std::vector<u8>& bytes) {
        const std::string path =
            (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))).string();
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the file is opened.
        std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        m_paths.push_back(path);
        const std::u16string wide(path.begin(), path.end());
        return ModelOpenCollisionData(wide.c_str(), nullptr);
    }
    void TearDown() override {
        for (const std::string& path : m_paths)
            std::filesystem::remove(path);
        ModelTest::TearDown();
    }
    std::vector<std::string> m_paths;
};

TEST_F(ModelContainerTest, FileInfoAndPlaneGroups) {
    // In 'bad' the info and plane chunks start with 2 where 'good' has 1, and the shape chunk
    // announces three shapes but carries bytes for two. 'type5' repeats the valid info chunk, so
    // only its container type differs.
    ModelFileSet files = ModelFilesMake(R"(
import struct
planes = lambda kind, n: struct.pack('<II', kind, n) + b''.join(struct.pack('<ffff', kind, i, 0, 1) for i in range(n))
shapes = struct.pack('<II', 2, 2) + bytes(range(32))
cyls = struct.pack('<II', 1, 1) + struct.pack('<Ifff', 1, 2.0, 3.0, 4.0)
groups = struct.pack('<II', 1, 4) + planes(0, 2) + planes(7, 1) + planes(4, 1) + struct.pack('<II', 1, 5)
files['good'] = w.container([(4012, struct.pack('<III', 1, 0x20, 0x40)), (4004, shapes), (4007, cyls), (4011, groups)])
files['bad'] = w.container([(4012, struct.pack('<III', 2, 0x20, 0x40)), (4004, struct.pack('<II', 2, 3) + bytes(32)),
                            (4011, struct.pack('<II', 2, 1) + planes(0, 1))])
files['type5'] = w.container([(4012, struct.pack('<III', 1, 0x20, 0x40))], 5)
)");
    {
        HFile file = Open("good", files["good"]);
        ASSERT_NE(file, nullptr);
        u32                           skel = 9, geom = 9;
        TArray<ModelCollisionShape>   shapes(4);
        TArray<ModelBoundingCylinder> cyls(4);
        ModelReadFileInfo(file, &skel, &geom, &shapes, &cyls);
        EXPECT_EQ(skel, 0x40u);
        EXPECT_EQ(geom, 0x20u);
        ASSERT_EQ(shapes.Count(), 2u);
        // The second shape starts at byte 16 of the counting pattern; bytes 10 11 12 13 (hex) read
        // as a little-endian word give 0x13121110.
        EXPECT_EQ(shapes[1].words[0], 0x13121110u);
        ASSERT_EQ(cyls.Count(), 1u);
        EXPECT_EQ(cyls[0].v[2], 4.0f);
        TArray<u32>   flags(4), counts(4);
        TArray<Plane> planes(4);
        ModelReadCollisionPlanes(file, &flags, &counts, &planes);
        // Kind 7 is skipped with its plane; the fourth group does not fit.
        ASSERT_EQ(flags.Count(), 2u);
        // Kind 0 is reported as flag value 12 and kind 4 as 8.
        EXPECT_EQ(flags[0], 12u);
        EXPECT_EQ(flags[1], 8u);
        EXPECT_EQ(counts[0], 2u);
        EXPECT_EQ(counts[1], 1u);
        ASSERT_EQ(planes.Count(), 3u);
        EXPECT_EQ(planes[1].ny, 1.0f);
        // The script stores the kind in each plane's nx, so 4 here shows that the plane of kind 7
        // was stepped over and not attached to the next group.
        EXPECT_EQ(planes[2].nx, 4.0f);
        HandleClose(file);
    }
    // Both files still open. The readers then overwrite the preset 9s with 0 and leave the arrays
    // empty, and they accept a null cylinder array.
    for (const char* name : {"bad", "type5"}) {
        HFile file = Open(name, files[name]);
        ASSERT_NE(file, nullptr);
        u32                         skel = 9, geom = 9;
        TArray<ModelCollisionShape> shapes(4);
        ModelReadFileInfo(file, &skel, &geom, &shapes, nullptr);
        EXPECT_EQ(skel, 0u) << name;
        EXPECT_EQ(geom, 0u) << name;
        EXPECT_EQ(shapes.Count(), 0u) << name;
        TArray<u32>   flags(4), counts(4);
        TArray<Plane> planes(4);
        ModelReadCollisionPlanes(file, &flags, &counts, &planes);
        EXPECT_EQ(flags.Count(), 0u) << name;
        HandleClose(file);
    }
    MapLogCapture log;
    EXPECT_EQ(ModelOpenCollisionData(u"/nonexistent/model.mdl", nullptr), nullptr);
    EXPECT_TRUE(log.Has("collision data for model file"));
}

}  // namespace
