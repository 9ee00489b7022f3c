// The sight build may run on the downloader's thread while another map converts: two builds over
// props naming the same model files run on two threads at once (under the thread sanitizer in CI)
// and give what each gives alone.
#include "Engine/Map/Sight/Sight.h"

#include "Engine/Map/Props/Props.h"

#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

// Builds each of two props layers alone for a reference, then both at once in three rounds, and
// compares the results byte for byte. The threads share the rect and the one model file, but each
// has its own Props and output vector. The model file is removed only after the last build.
TEST(SightConcurrency, TwoBuildsOnTwoThreads) {
    const f32  rect[4] = {0.0f, 0.0f, 12288.0f, 12288.0f};
    const auto files   = PythonWriterFiles(VY_TEST_PEERS_DIR, "sight_writer", R"PY(
files['cube'] = w.solids_file([(0, w.box(-10, -10, -20, 10, 10, 0)), (1, w.box(-3, -3, -30, 3, 3, -20))])
)PY");
    const std::string path =
        (std::filesystem::temp_directory_path() / ("sight-conc" + std::to_string(getpid()) + ".mdl")).string();
    std::ofstream(path, std::ios::binary).write((const char*)files.at("cube").data(), (std::streamsize)files.at("cube").size());
    // Each name ends in a null and a further null ends the list, so this one path is name 0, which
    // every prop uses. Copying char by char holds only for an ASCII path.
    const std::u16string names = std::u16string(path.begin(), path.end()) + u'\0' + u'\0';
    // One seeded generator runs on from the first layer into the second, so the layers repeat from
    // run to run yet differ from each other.
    const auto layers = PythonWriterFiles(VY_TEST_PEERS_DIR, "props_writer", R"PY(
import random
rng = random.Random(9)
for layer in ('one', 'two'):
    files[layer] = w.bloated([dict(name=0, pos=(rng.uniform(0, 12000), rng.uniform(0, 12000), 0.0), scale=rng.uniform(0.5, 3))
                              for _ in range(300)])
)PY");
    Props* props[2] = {};
    for (u32 i = 0; i < 2; ++i) {
        const auto& bytes = layers.at(i ? "two" : "one");
        props[i]          = PrDataImport(rect, (u32)bytes.size(), bytes.data(), names.c_str(), 0);
        ASSERT_TRUE(props[i]);
    }
    auto build = [&](u32 i, std::vector<u8>* out) {
        TArray<u8> nodes, placements, models;
        StBuild(props[i], nullptr, rect, &nodes, &placements, &models);
        // assign drops the previous round's bytes, so the vectors can be reused.
        out->assign(nodes.Ptr(), nodes.Ptr() + nodes.Count());
        out->insert(out->end(), placements.Ptr(), placements.Ptr() + placements.Count());
        out->insert(out->end(), models.Ptr(), models.Ptr() + models.Count());
    };
    std::vector<u8> alone[2], together[2];
    build(0, &alone[0]);
    build(1, &alone[1]);
    ASSERT_GT(alone[0].size(), 300u * ST_PLACEMENT_BYTES);  // every prop placed
    for (u32 round = 0; round < 3; ++round) {
        std::thread first([&] { build(0, &together[0]); });
        std::thread second([&] { build(1, &together[1]); });
        // Both threads must end before the vectors they write are read.
        first.join();
        second.join();
        EXPECT_EQ(together[0], alone[0]);
        EXPECT_EQ(together[1], alone[1]);
    }
    PrDestroy(props[0]);
    PrDestroy(props[1]);
    std::filesystem::remove(path);
}
