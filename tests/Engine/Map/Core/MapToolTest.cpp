/*
 * Runs the map tool as a separate program on map files written to a temporary directory, and
 * checks the text it prints. The one test works as a chain: a stripped map is written and
 * converted, then the converted file is read back by the info and mission commands. Bad input and
 * an unknown command come last.
 */
#include "Support/MapFiles.h"
#include "Support/RunCommand.h"
#include "Support/TempDir.h"

#include "VyTestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

class MapTool : public vytest::TempDirTest {
protected:
    std::string Write(const std::string& name, const std::vector<u8>& bytes) {
        const std::string path = (m_dir / name).string();
        // The stream is a temporary, so it is flushed and closed when this statement ends, before
        // the tool opens the file.
        std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return path;
    }
    static std::string Run(const std::string& args) { return vytest::RunCommand(std::string(VY_MAPTOOL) + " " + args); }
};

TEST_F(MapTool, InfoBloatAndMission) {
    // The broken map's light chunk declares a count of 2 over an empty list.
    const MapFileSet files = MapFilesMake(R"PY(
S = w.STRIP
files['stripped'] = w.container([(w.chunk_id(w.HEADER, S), w.header()),
                                 (w.chunk_id(w.MAP_PARAMETERS, S), w.params((0.0, -3072.0, 9216.0, 3072.0), guid=(0, 0, 0, 0))),
                                 (w.chunk_id(w.MISSION, S), w.mission(eye=(1.0, 2.0, 3.0), lists=([(5, 6, 127, 7)], [], [])))])
files['broken'] = w.client_map(extra=[(w.LIGHT, w.light([], count=2))])
)PY");
    const std::string stripped = Write("s.map", files.at("stripped"));
    const std::string bloated  = (m_dir / "b.map").string();
    // This must come first, since the info and mission runs below read the b.map it writes.
    EXPECT_NE(Run("bloat " + stripped + " " + bloated).find("wrote "), std::string::npos);

    const std::string info = Run("info " + bloated);
    EXPECT_NE(info.find("container type 3"), std::string::npos) << info;
    EXPECT_NE(info.find("chunk 20000000 Header Bloated Data 8 bytes"), std::string::npos) << info;
    EXPECT_NE(info.find("chunk 2000000c Map Parameters Bloated Data 41 bytes"), std::string::npos) << info;
    EXPECT_NE(info.find("rect 0 -3072 9216 3072"), std::string::npos) << info;
    EXPECT_NE(info.find("version 3 flags 03000020"), std::string::npos) << info;

    const std::string mission = Run("mission " + bloated);
    EXPECT_NE(mission.find("eye 1 2 3"), std::string::npos) << mission;
    // The mission's 127 prints as 3.1416, so 127 stands for pi exactly; a divisor of 128 would
    // give 3.1170.
    EXPECT_NE(mission.find("list 0: 1\n  5 6 3.1416 7"), std::string::npos) << mission;

    // A stripped file does not load as a client map; a broken chunk is named.
    EXPECT_NE(Run("info " + stripped).find("load failed"), std::string::npos);
    const std::string broken = Run("info " + Write("x.map", files.at("broken")));
    EXPECT_NE(broken.find("corrupt chunk 'Light Bloated Data'"), std::string::npos) << broken;
    EXPECT_NE(Run("frobnicate").find("usage: maptool"), std::string::npos);
}

}  // namespace
