// The material-data fixtures of the independent Python writer (QmatWriter.py): written once per
// test program into a folder of its own, removed when the program ends.
#pragma once

#include "Base/Os/Types.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace qmat {

// The folder holding <name>.qmat (and <name>.dx9s); empty when the writer failed (a test failure).
inline const std::string& Dir() {
    static const std::string dir = [] {
        std::string folder  = testing::TempDir() + "qmat_fixtures_" + std::to_string(getpid());
        std::string command = "/usr/bin/python3 -I '" VY_GR_TEST_DIR "/QmatWriter.py' '" + folder + "' 2>&1";
        std::string output;
        FILE*       pipe = popen(command.c_str(), "r");
        if (pipe) {
            char buf[256];
            while (fgets(buf, sizeof(buf), pipe))
                output += buf;
        }
        if (!pipe || pclose(pipe) != 0 || output.find("two_textures") == std::string::npos) {
            ADD_FAILURE() << "the material-data writer failed: " << output;
            return std::string();
        }
        static std::string s_remove;
        s_remove = folder;
        std::atexit([] { std::filesystem::remove_all(s_remove); });
        return folder;
    }();
    return dir;
}

inline std::string    Disk(const std::string& file) { return Dir() + "/" + file; }
inline std::u16string Path(const std::string& name) {
    const std::string disk = Disk(name + ".qmat");
    return std::u16string(disk.begin(), disk.end());
}
inline std::vector<u8> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}
inline std::vector<u8> Bytes(const std::string& name) { return ReadAll(Disk(name + ".qmat")); }

}  // namespace qmat
