// The props chunk kind in the map core once PrInstall put its row in place: a map delivered with
// Stripped props converts (props bloated with their collision outlines, then imported for the
// later kinds) and loads with its props.
#include "Engine/Map/Props/Props.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"

#include "Support/MapFiles.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class PropsMap : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        std::filesystem::current_path(m_dir);  // the map names its model file by a relative path
        u32 error = 0;
        m_archive = ArchiveOpen(WidePath("Vy.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        PrInstall();
    }
    void TearDown() override {
        MapUnload();
        MapSetFeatureProcs(nullptr);
        MapSetChunkInfo(MAP_CHUNK_PROPS, nullptr);
        HandleClose(m_archive);
        TempDirTest::TearDown();
    }
    HArchive m_archive = nullptr;
};

}  // namespace

TEST_F(PropsMap, StrippedPropsConvertAndLoad) {
    const MapFileSet files = MapFilesMake(R"PY(
import props_writer as pw
S = w.STRIP
props = [dict(name=0, pos=(100.0, 200.0, 0.0), scale=127, offsets=[(10, 0), (0, 10)]),
         dict(name=0, pos=(900.0, -700.0, 0.0), angles=(0, 0, 64), flags=2)]
files['model'] = pw.collision_file([(1, 1, 0, 0, 0.0, 0.0, 0.0), (1, 3, 0, 0, 20.0, 0.0, 0.0)], [(0, 30.0, 0, 0)])
files['stripped'] = w.client_map(S, extra=[(w.PROPS, pw.stripped(props, keys=[(77, 1)])),
                                           (w.chunk_id(w.PROPS, S, deps=True), w.dependencies(['m.mdl']))])
files['damaged'] = w.client_map(S, extra=[(w.PROPS, pw.stripped(props)[:-7]),
                                          (w.chunk_id(w.PROPS, S, deps=True), w.dependencies(['m.mdl']))])
)PY");
    const auto& model = files.at("model");
    std::ofstream((m_dir / "m.mdl").string(), std::ios::binary).write((const char*)model.data(), (std::streamsize)model.size());

    const auto& stripped = files.at("stripped");
    ASSERT_TRUE(MapRebloatData(7000, (u32)stripped.size(), stripped.data(), nullptr, nullptr, nullptr));
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(7000, path);
    ASSERT_TRUE(MapLoad(path, 0, nullptr, nullptr));
    Props* props = static_cast<Props*>(MapGet()->props);
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(PrGetCount(props), 2u);
    EXPECT_EQ(PrFindByKey(props, 77), 1);
    // Loaded from the Bloated stage: the collision data was for the conversion only.
    TArray<PrCollisionPoint> points;
    TArray<float2>           portals;
    PrGetCollisionData(props, &points, &portals);
    EXPECT_EQ(points.Count(), 0u);
    // The map's queries reach the props: the key, and a surface test of a prop past the props.
    const Vec3 origin = {0.0f, 0.0f, -100.0f}, dir = {1.0f, 0.0f, 0.0f};
    f32        dist   = 10.0f;
    EXPECT_EQ(MapGetFeatureProcs().props.intersectBounds(props, 5, &origin, &dir, &dist), 0u);
    MapUnload();

    MapLogCapture log;
    const auto& damaged = files.at("damaged");
    EXPECT_FALSE(MapRebloatData(7001, (u32)damaged.size(), damaged.data(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(log.Has("Props: bloat failed"));
}
