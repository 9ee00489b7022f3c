// The downloader converts maps on its own thread while the game thread loads and replaces maps.
#include "Engine/Map/Map.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Model/Model.h"

#include "Support/MapFiles.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class MapRebloatConcurrency : public vytest::TempDirTest {};

TEST_F(MapRebloatConcurrency, TheDownloaderConvertsWhileTheGameLoads) {
    // One small map in stripped form, with the rectangle 0, 0, 3072, 3072 that is checked again
    // after conversion.
    const MapFileSet files = MapFilesMake(R"PY(
S = w.STRIP
files['stripped'] = w.container([(w.chunk_id(w.HEADER, S), w.header()),
                                 (w.chunk_id(w.MAP_PARAMETERS, S), w.params((0.0, 0.0, 3072.0, 3072.0), flags=0x02000000)),
                                 (w.chunk_id(w.MISSION, S), w.mission()),
                                 (w.chunk_id(w.COLLISION, S), w.collision([[(0, 0, 1), (5, 5, 2)]]))])
)PY");
    const std::vector<u8>& stripped = files.at("stripped");
    u32      error   = 0;
    HArchive archive = ArchiveOpen(WidePath("Vy.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr);
    // Set before the thread starts: neither the conversions nor the later lookups name an archive.
    ArchiveSetDefault(archive);

    std::atomic<u32> converted{0};
    std::thread downloader([&] {
        for (u32 i = 0; i < 20; ++i) {
            // Static, so the callback can count without a capture.
            static std::atomic<u32> s_reports{0};
            // The same bytes are converted under ids 6000 to 6019, so each result can be looked up
            // on its own.
            if (MapRebloatData(6000 + i, (u32)stripped.size(), stripped.data(), nullptr,
                               [](u32, void*, float) { ++s_reports; }, nullptr))
                ++converted;
        }
    });
    for (u32 i = 0; i < 50; ++i)
        ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
    // After the join all conversions have ended, so the counter and the files can be checked.
    downloader.join();
    EXPECT_EQ(converted.load(), 20u);
    // The conversions never touched the material mode: the default map (version 3) decides.
    EXPECT_EQ(ModelGetMaterialMode(), 1u);
    for (u32 i = 0; i < 20; ++i)
        EXPECT_EQ(FileExists(nullptr, 6000 + i, 1), 1u) << i;
    char16_t path[FILE_ID_PATH_CHARS];
    // 6005 is one of the converted ids: loading it shows that a file written during the game's
    // loads is a usable map.
    MakeArchiveFilePath(6005, path);
    ASSERT_TRUE(MapLoad(path, 0, nullptr, nullptr));
    float rect[4];
    EXPECT_EQ(MapGetRect(rect)[2], 3072.0f);
    // Loading the converted map does switch the mode, from 1 to 0, so the earlier check for 1
    // would have noticed a conversion that set it.
    EXPECT_EQ(ModelGetMaterialMode(), 0u);
    // The map is unloaded while the archive it came from is still open.
    MapUnload();
    HandleClose(archive);
}

}  // namespace
