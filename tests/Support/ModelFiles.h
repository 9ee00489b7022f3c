// Model files for the model loader's tests, made by the independent writer
// tests/Support/peers/model_writer.py from the byte layouts alone.
#pragma once

#include "Base/Os/Types.h"

#include "Support/MapFiles.h"  // MapFilesMake's hex transport and MapLogCapture
#include "VyTestPaths.h"

#include <map>
#include <string>
#include <vector>

using ModelFileSet = std::map<std::string, std::vector<u8>>;

// body: Python statements that fill the dict `files` (name -> bytes), with model_writer imported
// as `w`.
inline ModelFileSet ModelFilesMake(const std::string& body) {
    const std::string script = "import sys\nsys.path.insert(0, '" VY_TEST_PEERS_DIR "')\nimport model_writer as w\n"
                               "import struct\nfiles = {}\n" +
                               body + "\nfor k, v in files.items():\n    print(k, v.hex())\n";
    ModelFileSet files;
    for (const std::string& line : PythonOracleRun(script)) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) {
            ADD_FAILURE() << "writer: " << line;
            continue;
        }
        std::vector<u8> bytes;
        for (size_t i = space + 1; i + 1 < line.size(); i += 2)
            bytes.push_back((u8)std::stoi(line.substr(i, 2), nullptr, 16));
        files[line.substr(0, space)] = bytes;
    }
    return files;
}
