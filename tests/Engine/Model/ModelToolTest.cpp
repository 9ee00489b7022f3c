/*
 * Runs the modeltool command line on small files in a temporary directory and searches its output
 * for expected phrases. Write stores bytes made by ModelFilesMake and returns their path, which is
 * joined into the argument string for Tool. The file produced by the expand command is fed back to
 * info, so the two commands check each other.
 */
#include "Support/ModelFiles.h"
#include "Support/RunCommand.h"
#include "Support/TempDir.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class ModelToolTest : public vytest::TempDirTest {
protected:
    // The stream closes as the function returns, so the file is complete before the caller passes
    // its path to the tool.
    std::string Write(const std::string& name, const std::vector<u8>& bytes) {
        std::ofstream out(Path(name), std::ios::binary);
        out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return Path(name).string();
    }
    static std::string Tool(const std::string& args) { return vytest::RunCommand(std::string(VY_MODELTOOL " ") + args); }
};

}  // namespace

TEST_F(ModelToolTest, ShowsExpandsAndReadsEffects) {
    ModelFileSet files = ModelFilesMake(
        "files['full'] = w.files()['full']\n"
        "packed = w.skeleton_packed(sequences=[(7, 0, 10, 0, 0, 0.0, 0)], transforms=[((0.0, 0.0, 0.0), 0, [], [], [])])\n"
        "files['packed'] = w.container([(3001, packed), (3003, struct.pack('<I', 1) + w.name_list(['t']))])\n"
        "files['qmet'] = w.qmet(effects=[(5, 1, [(12, 1, 0, 0x5, -2)])])\n");
    const std::string info = Tool("info " + Write("full.mdl", files["full"]));
    EXPECT_NE(info.find("chunk 4000"), std::string::npos) << info;
    EXPECT_NE(info.find("geometry loaded: geosets 2"), std::string::npos) << info;
    EXPECT_NE(info.find("skeleton valid: sequences 2"), std::string::npos) << info;

    const std::string expanded = Path("expanded.mdl").string();
    // The packed container has a skeleton and one name list but no geometry, and still counts as
    // expanded whole.
    const std::string expand   = Tool("expand " + Write("packed.bin", files["packed"]) + " " + expanded);
    EXPECT_NE(expand.find("expanded whole"), std::string::npos) << expand;
    const std::string again = Tool("info " + expanded);
    EXPECT_NE(again.find("skeleton valid: sequences 1"), std::string::npos) << again;
    EXPECT_NE(again.find("chunk 4005"), std::string::npos) << again;

    const std::string effects = Tool("effects " + Write("fx.qmet", files["qmet"]));
    EXPECT_NE(effects.find("effect 5 flags 0x1 layers 1"), std::string::npos) << effects;
    // Written as (12, 1, 0, 0x5, -2): the operation and the flags are translated from their file
    // values, while kind, index and slot are printed as stored.
    EXPECT_NE(effects.find("layer 0: op 6 kind 1 index 0 flags 0x9 slot -2"), std::string::npos) << effects;

    EXPECT_NE(Tool("effects " + Write("bad.qmet", {1, 2, 3})).find("not a valid model-effects file"), std::string::npos);
    EXPECT_NE(Tool("").find("usage: modeltool"), std::string::npos);
}
