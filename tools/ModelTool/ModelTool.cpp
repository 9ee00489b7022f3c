// Shows model files and the model-effects file, and expands compressed model files, for a person
// and for the model tests.
//
// Usage: modeltool info <file>          the chunks, then what the loader made of a loose file
//        modeltool expand <in> <out>    expands a compressed model (stream 0) into <out> (the
//                                       expanded file) and <out>.collision (the collision container)
//        modeltool effects <file>       the effect keys of a model-effects file with their layers
// Messages of the model code go to standard error. Exit status 0 on success, 1 on failure, 2 on
// wrong usage.
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "ToolIo.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelRebloat.h"
#include "Engine/Model/Qmet/Qmet.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using tool::Narrow;
using tool::ReadFile;
using tool::Sink;

bool WriteFile(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    return (bool)out;
}

// The program's wide form of a system path ('\' between components).
std::u16string Wide(const std::string& path) {
    const std::string full = std::filesystem::absolute(path).string();
    std::u16string    out;
    // The cast through u8 stops sign extension where char is signed: byte 0xE9 becomes 0x00E9 and
    // not 0xFFE9.
    for (char c : full)
        out.push_back(c == '/' ? u'\\' : (char16_t)(u8)c);
    return out;
}

// Copies the bytes because chunk offsets need not be aligned. The word is taken in the host's byte
// order, and the caller must make sure that at + 4 lies within b.
u32 Le32(const std::vector<u8>& b, size_t at) {
    u32 v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

void PrintChunks(const std::vector<u8>& bytes) {
    std::printf("container type %u\n", bytes.size() >= 5 ? RiffGetType((u32)bytes.size(), bytes.data()) : 0);
    // Chunks start after a 5-byte header, and each has an 8-byte head of id and payload size. A
    // chunk at 5 with size 100 puts the next at 5 + 8 + 100 = 113. Only the head has to fit: a
    // chunk whose size runs past the end is still printed, and then the loop stops.
    for (size_t at = 5; at + 8 <= bytes.size();) {
        const u32 size = Le32(bytes, at + 4);
        std::printf("chunk %u %u bytes\n", Le32(bytes, at), size);
        at += 8 + (size_t)size;
    }
}

// Uses the file twice: the raw bytes for the chunk list, then the path for ModelFileLoad, which
// does its own reading. The chunk list is thus printed before the loader runs.
int Info(const std::string& path) {
    std::vector<u8> bytes;
    if (!ReadFile(path, &bytes)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    PrintChunks(bytes);
    ModelGeometry*       geom = nullptr;
    ModelSkeleton*       skel = nullptr;
    const std::u16string wide = Wide(path);
    ModelFileLoad(wide.c_str(), &geom, &skel, nullptr);
    // Whether a half was loaded is told by geom->loaded and skel->Valid(), not by the pointers.
    std::printf("geometry %s: geosets %u collision %u lights %u cloths %u lightning %u streaks %u/%u clouds %u emitters %u "
                "materials %zu+%u transforms %u flags %#x\n",
                geom->loaded ? "loaded" : "empty", geom->m_geoCount, geom->m_collisionCount, geom->m_lightCount,
                geom->m_clothCount, geom->m_lightningSystemCount, geom->m_streakSystemCount, geom->m_streakCount,
                geom->cloudCount, geom->m_emitterCount, geom->m_layeredMtls.size(), geom->m_binaryMtls.mtlCount,
                geom->transformCount, geom->m_geometryFlags);
    for (size_t i = 0; i < geom->geosets.size(); ++i) {
        const ModelGeoset& g = geom->geosets[i];
        std::printf("geoset %zu: material %u vertices %u format %#x stride %u indices %zu %zu %zu\n", i, g.material,
                    g.vertexCount, g.modelFvf, g.stride, g.indices[0].size(), g.indices[1].size(), g.indices[2].size());
    }
    std::printf("skeleton %s: sequences %u transforms %u events %zu vis tracks %u sounds %u bounds %g %g %g "
                "distance %g flags %#x\n",
                skel->Valid() ? "valid" : "empty", skel->m_seqCount, skel->animCount, skel->seqEvents.size(),
                skel->m_visTrackCount, skel->soundEventCount, skel->bounds[0][0], skel->bounds[0][1],
                skel->bounds[0][2], skel->impostorDistance, skel->m_skeletonFlags);
    for (const ModelSequence& s : skel->sequences)
        std::printf("sequence %#x file %u ticks %u-%u events %u\n", s.key, s.skelIndex, s.start, s.end, s.eventCount);
    // One half is enough for success, so a file with only geometry or only a skeleton returns 0.
    return geom->loaded || skel->Valid() ? 0 : 1;
}

// Goes through a temporary archive beside the output: the expansion stores its streams there under
// ID, and they are then read back and written as plain files.
int Expand(const std::string& in, const std::string& out) {
    std::vector<u8> bytes;
    if (!ReadFile(in, &bytes)) {
        std::fprintf(stderr, "cannot read %s\n", in.c_str());
        return 1;
    }
    const std::string archivePath = out + ".dat";
    HArchive archive = ArchiveOpen(Wide(archivePath).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    if (!archive) {
        std::fprintf(stderr, "cannot make %s\n", archivePath.c_str());
        return 1;
    }
    // ModelFileRebloat is given an id and the bytes but no archive, so the default archive has to
    // be set before that call.
    ArchiveSetDefault(archive);
    constexpr u32 ID = 1;
    // A zero result does not stop the work. The streams that were made are still written out, and
    // the failure shows in the last message and the exit status.
    const u32     ok = ModelFileRebloat(ID, (u32)bytes.size(), bytes.data());
    FileArchiveFlush(archive, 1);
    const struct {
        u32         stream;
        std::string path;
    } outputs[] = {{2, out}, {11, out + ".collision"}};
    for (const auto& output : outputs) {
        HFile file = FileOpenStream(archive, ID, output.stream, FILE_OPEN_READ, nullptr);
        // A stream that cannot be opened is passed over without a message, so a model without
        // collision data yields just the main file.
        if (!file)
            continue;
        u32         size = 0;
        const void* data = FileLock(file, &size);
        // The vector copies the bytes while the lock is held, since data belongs to the lock and
        // is given back right after.
        WriteFile(output.path, std::vector<u8>((const u8*)data, (const u8*)data + size));
        FileUnlock(file, data);
        HandleClose(file);
    }
    // The archive is closed before its file is removed, because Windows normally refuses to delete
    // a file that is still open.
    HandleClose(archive);
    std::filesystem::remove(archivePath);
    std::printf("expanded %s\n", ok ? "whole" : "with failed chunks");
    return ok ? 0 : 1;
}

int Effects(const std::string& path) {
    std::vector<u8>      buffer;
    u8*                  data = nullptr;
    const std::u16string wide = Wide(path);
    if (!QmetRead(wide.c_str(), &buffer, &data)) {
        std::fprintf(stderr, "not a valid model-effects file: %s\n", path.c_str());
        return 1;
    }
    // Runs before any word is read, so every count and offset below is taken from the data as the
    // fix-up leaves it.
    QmetFixUp(data);
    auto word = [&](u64 at) {
        u32 v;
        std::memcpy(&v, data + at, 4);
        return v;
    };
    // Offsets are relative to the field that holds them, not to the start of the data: a field at
    // 40 holding 24 leads to 64. The word is widened unsigned, so targets lie at or after their
    // field.
    auto target = [&](u64 at) { return at + word(at); };
    const u32 effects = word(QMET_HDR_EFFECT_COUNT);
    std::printf("effects %u binary materials %u textures %u colours %u\n", effects, word(QMET_HDR_BINARY_COUNT),
                word(QMET_HDR_TEX_COUNT), word(QMET_HDR_COLOR_COUNT));
    // The two tables run in parallel but differ in kind: entry e of keys is the key itself, while
    // entry e of table is an offset to follow. With table at 200, effect 3 has its field at 212;
    // if that holds 500, the record is at 712.
    const u64 keys = target(QMET_HDR_KEYS), table = target(QMET_HDR_EFFECTS);
    for (u32 e = 0; e < effects; ++e) {
        const u64 record = target(table + 4ull * e);
        const u32 layers = word(record + QMET_EFFECT_LAYERS);
        std::printf("effect %u flags %#x layers %u\n", word(keys + 4ull * e), word(record), layers);
        // Layers are stored as five parallel arrays, each reached through its own offset field in
        // the record, and layer i is word i of each. The slot is printed signed, so 0xFFFFFFFF
        // shows as -1.
        for (u32 i = 0; i < layers; ++i)
            std::printf("  layer %u: op %u kind %u index %u flags %#x slot %d\n", i,
                        word(target(record + QMET_EFFECT_OPS) + 4ull * i), word(target(record + QMET_EFFECT_KINDS) + 4ull * i),
                        word(target(record + QMET_EFFECT_INDICES) + 4ull * i),
                        word(target(record + QMET_EFFECT_LAYER_FLAGS) + 4ull * i),
                        (i32)word(target(record + QMET_EFFECT_SLOTS) + 4ull * i));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Registered before any command runs, so that messages logged during loading or expanding
    // reach Sink.
    LogSinkRegister(Sink);
    const std::string command = argc > 1 ? argv[1] : "";
    // Argument counts are matched exactly, so a known command with a missing or extra argument
    // ends at the usage text, as does a call without arguments.
    if (command == "info" && argc == 3)
        return Info(argv[2]);
    if (command == "expand" && argc == 4)
        return Expand(argv[2], argv[3]);
    if (command == "effects" && argc == 3)
        return Effects(argv[2]);
    std::fprintf(stderr, "usage: modeltool info <file> | expand <in> <out> | effects <file>\n");
    return 2;
}
