// Terrain layers made by the independent writers: the height record from the height encoder
// (TrnHeightStreams.h), the layer around it from tests/Support/peers/terrain_writer.py, in the
// Stripped and the Bloated form. Used by the terrain tests, the fuzz seeds and the benchmark.
#pragma once

#include "Support/PythonOracle.h"
#include "Support/TrnHeightStreams.h"
#include "VyTestPaths.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

struct TrnLayer {
    std::vector<unsigned char> stripped, bloated;
    std::vector<int32_t>       heights;  // row-major, rows from the north edge
    std::map<std::string, std::vector<unsigned char>> files;  // everything the body wrote
};

// cx x cy chunks; heights: the height encoder's request fields after the size (e.g. "'kind':
// 'smooth', 'seed': 3"); body: Python statements run with the writer as `w`, the row-major heights
// as `heights` and the height record as `record`, that set `t` to a w.Terrain (and may add
// further entries to `files`).
inline TrnLayer TrnLayerMake(uint32_t cx, uint32_t cy, const std::string& heights, const std::string& body) {
    TrnLayer        layer;
    TrnHeightStream stream;
    std::string     error;
    std::ostringstream request;
    request << "'cx': " << cx << ", 'cy': " << cy << ", " << heights;
    if (!TrnHeightEncode(request.str(), &stream, &error)) {
        ADD_FAILURE() << "height encoder: " << error;
        return layer;
    }
    const uint32_t dx = 32 * cx, dy = 32 * cy;
    layer.heights.resize((size_t)dx * dy);
    size_t i = 0;
    for (uint32_t ky = 0; ky < cy; ++ky)
        for (uint32_t kx = 0; kx < cx; ++kx)
            for (uint32_t r = 0; r < 32; ++r)
                for (uint32_t c = 0; c < 32; ++c)
                    layer.heights[(size_t)(32 * ky + r) * dx + 32 * kx + c] = stream.heights[i++];
    std::ostringstream script;
    script << "heights = [";
    for (int32_t h : layer.heights)
        script << h << ",";
    script << "]\nrecord = bytes.fromhex('";
    static const char* const s_hex = "0123456789abcdef";
    for (uint8_t b : stream.bytes)
        script << s_hex[b >> 4] << s_hex[b & 15];
    script << "')\n" << body << "\nfiles['stripped'] = t.stripped()\nfiles['bloated'] = t.bloated()\n";
    layer.files    = PythonWriterFiles(VY_TEST_PEERS_DIR, "terrain_writer", script.str());
    layer.stripped = layer.files["stripped"];
    layer.bloated  = layer.files["bloated"];
    return layer;
}
