// The props bloat and import may run on the downloader's thread while another map bloats or the
// game thread changes the props' detail (under the thread sanitizer in CI): two layers naming the
// same model files bloat on two threads at once and give what each gives alone.
#include "Engine/Map/Props/PropsPriv.h"

#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

TEST(PropsConcurrency, TwoLayersBloatOnTwoThreads) {
    const auto files = PythonWriterFiles(VY_TEST_PEERS_DIR, "props_writer", R"PY(
files['model'] = w.collision_file([(1, 0, 0, 0, 0.0, 0.0, 0.0), (1, 0, 1, 0, 30.0, 1.0, 0.0), (1, 2, 0, 0, 60.0, 0.0, 0.0),
                                   (0, 1, 2, 1, 5.0, 5.0, 0.0), (0, 3, 0, 0, 9.0, 5.0, 0.0)], [(0, 45.0, 0, 0)])
import random
rng = random.Random(3)
for layer in ('one', 'two'):
    props = [dict(name=rng.randrange(2), pos=(rng.uniform(0, 9000), rng.uniform(0, 9000), 0.0),
                  angles=(0, 0, rng.randrange(256)), scale=rng.randrange(256), offsets=[(1, 2), (3, 4)])
             for _ in range(400)]
    files[layer] = w.stripped(props, keys=[(1, 0)])
)PY");
    std::vector<std::string> paths;
    std::u16string           names;
    for (const char* name : {"a", "b"}) {
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("props-conc-" + std::string(name) + std::to_string(getpid()) + ".mdl"))
                                     .string();
        const auto& model = files.at("model");
        std::ofstream(path, std::ios::binary).write((const char*)model.data(), (std::streamsize)model.size());
        paths.push_back(path);
        names += std::u16string(path.begin(), path.end()) + u'\0';
    }
    names += u'\0';

    auto bloat = [&](const char* layer, std::vector<u8>* out) {
        const auto& data = files.at(layer);
        TArray<u8>  buffer;
        if (PrDataBloat((u32)data.size(), data.data(), names.c_str(), nullptr, &buffer))
            out->assign(buffer.Ptr(), buffer.Ptr() + buffer.Count());
    };
    std::vector<u8> one, two, oneAlone, twoAlone;
    bloat("one", &oneAlone);
    bloat("two", &twoAlone);
    ASSERT_FALSE(oneAlone.empty());
    ASSERT_FALSE(twoAlone.empty());
    for (u32 round = 0; round < 4; ++round) {
        std::thread first([&] { bloat("one", &one); });
        std::thread second([&] { bloat("two", &two); });
        first.join();
        second.join();
        EXPECT_EQ(one, oneAlone);
        EXPECT_EQ(two, twoAlone);
    }
    for (const std::string& path : paths)
        std::filesystem::remove(path);
}

// A map conversion on the downloader's thread imports the props it bloated (for the path and sight
// data) while the game thread may switch full detail, which sets the detail new props contexts
// take their distance from: no data race (under the thread sanitizer in CI), and every import
// takes one of the two distances.
TEST(PropsConcurrency, ImportsOnAThreadWhileTheGameSetsTheDetail) {
    const auto files = PythonWriterFiles(VY_TEST_PEERS_DIR, "props_writer", R"PY(
files['layer'] = w.bloated([dict(name=0, pos=(100.0, 200.0, 0.0), radius=50.0)], keys=[(9, 0)])
)PY");
    const auto&      layer   = files.at("layer");
    const f32        rect[4] = {0.0f, 0.0f, 12288.0f, 12288.0f};
    std::vector<f32> distances;
    std::thread      downloader([&] {
        for (u32 round = 0; round < 200; ++round) {
            Props* props = PrDataImport(rect, (u32)layer.size(), layer.data(), u"a.mdl\0\0", 1);
            if (!props)
                return;
            distances.push_back(props->maxDistance);
            PrDestroy(props);
        }
    });
    for (u32 round = 0; round < 200; ++round)
        PrSetDetail(round % 2 ? 1 : 2);
    downloader.join();
    PrSetDetail(1);
    ASSERT_EQ(distances.size(), 200u);
    for (f32 distance : distances)
        EXPECT_TRUE(distance == 21504.0f || distance == 36864.0f) << distance;
}
