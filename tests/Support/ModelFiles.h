// Model files for the model loader's tests, made by the independent writer
// tests/Support/peers/model_writer.py from the byte layouts alone.
#pragma once

#include "Base/Os/Types.h"

#include "Support/MapFiles.h"  // MapLogCapture
#include "VyTestPaths.h"

#include <map>
#include <string>
#include <vector>

using ModelFileSet = std::map<std::string, std::vector<u8>>;

// body: Python statements that fill the dict `files` (name -> bytes), with model_writer imported
// as `w`.
inline ModelFileSet ModelFilesMake(const std::string& body) {
    return PythonWriterFiles(VY_TEST_PEERS_DIR, "model_writer", body);
}
