// An independent writer of map data records in Python (standard library struct only), for the
// tests of the record envelope and of every layer's reader. MsChunkWriterRun runs a script
// that follows the writer's definitions; the script prints lines "name hexbytes", which come
// back as a map from name to bytes.
//
// Definitions the script can use:
//   record(stage, tag, body)           an envelope with its body (stage 0 Raw, 1 Stripped, 2 Bloated)
//   record_len(tag, length, body)      a Raw/Bloated envelope whose stored length is given
//   emit(name, data)                   prints one result line
#pragma once

#include "Support/PythonOracle.h"

#include <map>
#include <string>
#include <vector>

inline const char MS_CHUNK_WRITER_PY[] = R"PY(
import struct

def record(stage, tag, body=b''):
    if stage == 1:
        return struct.pack('<B', tag) + body
    return struct.pack('<BI', tag, len(body)) + body

def record_len(tag, length, body=b''):
    return struct.pack('<BI', tag, length) + body

def emit(name, data):
    print(name, data.hex())
)PY";

inline std::map<std::string, std::vector<unsigned char>> MsChunkWriterRun(const std::string& script) {
    std::map<std::string, std::vector<unsigned char>> out;
    for (const std::string& line : PythonOracleRun(std::string(MS_CHUNK_WRITER_PY) + script)) {
        size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        std::vector<unsigned char> bytes;
        for (size_t i = space + 1; i + 1 < line.size(); i += 2)
            bytes.push_back((unsigned char)std::stoul(line.substr(i, 2), nullptr, 16));
        out[line.substr(0, space)] = bytes;
    }
    return out;
}
