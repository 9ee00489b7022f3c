// Shows and converts map files, for a person and for the map tests.
//
// Usage: maptool info <file>            the chunks, then the parameters of a client load
//        maptool bloat <in> <out>        converts a Stripped client map to Bloated
//        maptool mission <file>          the loading camera and the start lists of a client load
// Messages of the map code go to standard error. Exit status 0 on success, 1 on failure, 2 on
// wrong usage.
#include "ToolIo.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Map/MapData.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using tool::Narrow;
using tool::ReadFile;
using tool::Sink;

// Widens each byte to one UTF-16 unit without decoding. The cast to u8 stops a negative char from
// being sign-extended: byte 0xE9 becomes 0x00E9, not 0xFFE9.
std::u16string Wide(const char* path) {
    std::u16string out;
    for (const char* c = path; *c; ++c)
        out.push_back((u8)*c);
    return out;
}

// Returns null when the load fails; otherwise the caller must pass the map to MapDataDestroy. The
// progress object lives only for the duration of the load.
MapContext* Load(const char* path, const std::vector<u8>& bytes) {
    MsProgress progress(nullptr, nullptr);
    return MapDataLoad(MAP_TYPE_CLIENT, Wide(path).c_str(), 0, (u32)bytes.size(), bytes.data(), &progress);
}

// Lists the chunks by walking the container's bytes (the container keeps no list of its ids).
void PrintChunks(const std::vector<u8>& bytes) {
    std::printf("container type %u\n", RiffGetType((u32)bytes.size(), bytes.data()));
    // The first chunk header begins at offset 5. Each header is 8 bytes, an id and a size, both
    // little-endian.
    size_t at = 5;
    while (at + 8 <= bytes.size()) {
        const u32 id   = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | (u32)bytes[at + 3] << 24;
        const u32 size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | (u32)bytes[at + 7] << 24;
        // The id packs three values: the kind in the low 24 bits, the dependencies flag in bit 24
        // and the stage in the top four. 0x31000002 is kind 2, stage 3, with the flag set.
        const u32 kind = id & 0xFFFFFF, stage = id >> 28, deps = id >> 24 & 1;
        // Kind and stage come straight from the file, so each is checked against its limit before
        // it is used for a lookup.
        std::printf("chunk %08x %s %s %s %u bytes\n", id,
                    kind < MAP_CHUNK_KINDS ? Narrow(MapChunkInfoGet(kind).name).c_str() : "(unknown)",
                    stage < MAP_STAGES ? Narrow(MapStageText(stage)).c_str() : "(stage?)",
                    deps ? "Dependencies" : "Data", size);
        // A chunk that claims more bytes than remain is still printed, then ends the walk. The
        // subtraction can't wrap, because the loop condition guarantees 8 bytes from at.
        if (size > bytes.size() - at - 8)
            break;
        at += 8 + (size_t)size;
    }
}

int Info(const char* path) {
    std::vector<u8> bytes;
    if (!ReadFile(path, &bytes) || bytes.empty()) {
        std::fprintf(stderr, "maptool: cannot read %s\n", path);
        return 1;
    }
    // Printed before the load, so the chunks of a map that fails to load can still be seen.
    PrintChunks(bytes);
    MapContext* map = Load(path, bytes);
    if (!map) {
        std::printf("load failed\n");
        return 1;
    }
    // Refers into the map, so everything must be printed before MapDataDestroy.
    const MapParams& p = map->params;
    std::printf("rect %g %g %g %g\nversion %u flags %08x\nguid %08x-%08x-%08x-%08x\nvisdata %s lights %u\n",
                (double)p.x0, (double)p.y0, (double)p.x1, (double)p.y1, MapParamsVersion(p), p.flags, p.mapGuid[0],
                p.mapGuid[1], p.mapGuid[2], p.mapGuid[3], map->visData ? "yes" : "no", map->light->lights.Count());
    MapDataDestroy(map);
    return 0;
}

int Bloat(const char* in, const char* out) {
    std::vector<u8> bytes;
    if (!ReadFile(in, &bytes) || bytes.empty()) {
        std::fprintf(stderr, "maptool: cannot read %s\n", in);
        return 1;
    }
    MsProgress progress(nullptr, nullptr);
    TArray<u8> result;
    if (!MapDataBloat(Wide(in).c_str(), (u32)bytes.size(), bytes.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress,
                      &result, nullptr, nullptr)) {
        std::printf("bloat failed\n");
        return 1;
    }
    // The output is opened only after the conversion has succeeded, so a failed one leaves an
    // existing file alone. Binary mode keeps newline bytes from being translated.
    std::ofstream file(out, std::ios::binary);
    file.write((const char*)result.Ptr(), result.Count());
    // A failed open leaves the stream in a failed state, so it is reported here as well.
    if (!file) {
        std::fprintf(stderr, "maptool: cannot write %s\n", out);
        return 1;
    }
    std::printf("wrote %u bytes\n", result.Count());
    return 0;
}

int Mission(const char* path) {
    std::vector<u8> bytes;
    if (!ReadFile(path, &bytes) || bytes.empty()) {
        std::fprintf(stderr, "maptool: cannot read %s\n", path);
        return 1;
    }
    MapContext* map = Load(path, bytes);
    if (!map) {
        std::printf("load failed\n");
        return 1;
    }
    const MapMission& m = map->mission;
    std::printf("eye %g %g %g\ntarget %g %g %g\n", (double)m.loadEye.x, (double)m.loadEye.y, (double)m.loadEye.z,
                (double)m.loadTarget.x, (double)m.loadTarget.y, (double)m.loadTarget.z);
    // An empty list still prints its heading with a count of 0, so every type shows up in the
    // output.
    for (u32 type = 0; type < MAP_MISSION_START_TYPES; ++type) {
        std::printf("list %u: %u\n", type, MapMissionGetStartCount(&m, type));
        for (u32 i = 0; i < MapMissionGetStartCount(&m, type); ++i) {
            const MapMissionStart* s = MapMissionGetStart(&m, type, i);
            std::printf("  %g %g %.4f %u\n", (double)s->x, (double)s->y, (double)s->angle, s->value);
        }
    }
    MapDataDestroy(map);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Registered before any command runs, so that messages from the load stay out of the results
    // on standard output.
    LogSinkRegister(Sink);
    const std::string command = argc > 1 ? argv[1] : "";
    // Each command also needs its exact number of arguments; a known command with a wrong count
    // falls through to the usage text and status 2.
    if (command == "info" && argc == 3)
        return Info(argv[2]);
    if (command == "bloat" && argc == 4)
        return Bloat(argv[2], argv[3]);
    if (command == "mission" && argc == 3)
        return Mission(argv[2]);
    std::fprintf(stderr, "usage: maptool info <file> | bloat <in> <out> | mission <file>\n");
    return 2;
}
