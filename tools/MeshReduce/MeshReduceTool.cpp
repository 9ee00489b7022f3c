// meshreduce in.obj out.obj ratio: reads a Wavefront OBJ mesh (positions, texture coordinates,
// polygon faces, fanned into triangles), reduces it to ratio (0 < ratio <= 1) of its triangles
// with the mesh adjacency and the count-form reduction the model loader uses (tolerance 0.1,
// border and seam weights 100), and writes the result as OBJ. Prints the counts before and after.
// Exit codes: 0 done, 1 wrong arguments, 2 unreadable or unusable input, 3 output not written.
#include "Engine/Services/MeshReduce/MeshReduce.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The rows are handed to the reduction code as raw memory with sizeof(Vertex) as the stride, so
// field order and size are part of that contract.
struct Vertex {
    float x, y, z, u, v;
};

// An OBJ index: 1-based, or negative counting back from the end; 0 when out of range (the
// distance back is taken unsigned, so that the lowest long has one too).
long Resolve(long index, size_t count) {
    // With count 8, index 8 returns 8 and 9 returns 0. Index -1 gives a distance of 1 and returns
    // 8 - 1 + 1 = 8, -8 returns 1, and -9 has distance 9 and returns 0.
    if (index > 0 && (size_t)index <= count)
        return index;
    if (index < 0 && 0 - (unsigned long)index <= count)
        return (long)count + index + 1;
    return 0;
}

// Faces are resolved as they are read, so an index counts only the positions and texture
// coordinates on the lines above it. Lines of other kinds are skipped. On false the output vectors
// may already hold part of the mesh.
bool ReadObj(const char* path, std::vector<Vertex>* vertices, std::vector<u16>* indices) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "meshreduce: cannot open %s\n", path);
        return false;
    }
    std::vector<float>                 positions, texCoords;
    // Keyed by resolved position and texture index, with 0 for no texture. A position used with
    // two texture coordinates therefore becomes two vertices, while corners naming the same pair
    // share one.
    std::map<std::pair<long, long>, u16> slot;
    std::string                        line;
    for (u32 number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string        kind;
        words >> kind;
        if (kind == "v" || kind == "vt") {
            float value[3] = {0, 0, 0};
            const u32 need = kind == "v" ? 3 : 2;
            for (u32 k = 0; k < need; ++k)
                if (!(words >> value[k]) || !std::isfinite(value[k])) {
                    std::fprintf(stderr, "meshreduce: line %u: bad %s\n", number, kind.c_str());
                    return false;
                }
            (kind == "v" ? positions : texCoords).insert((kind == "v" ? positions : texCoords).end(), value, value + need);
        } else if (kind == "f") {
            std::vector<u16> corners;
            std::string      word;
            while (words >> word) {
                char* end      = nullptr;
                // strtol gives 0 for a word without digits and the extreme long on overflow;
                // Resolve turns both into 0, which is refused below.
                long  position = Resolve(std::strtol(word.c_str(), &end, 10), positions.size() / 3);
                long  tex      = 0;
                bool  texGiven = false;
                // In "7/2/5" this reads texture index 2 and ignores the 5; "7//5" and "7/" count
                // as having no texture index.
                if (*end == '/' && end[1] != '/' && end[1]) {
                    texGiven = true;
                    tex      = Resolve(std::strtol(end + 1, &end, 10), texCoords.size() / 2);
                }
                // An absent texture index and a bad one both leave tex at 0, and only texGiven
                // tells them apart.
                if (!position || (texGiven && !tex)) {
                    std::fprintf(stderr, "meshreduce: line %u: bad vertex %s\n", number, word.c_str());
                    return false;
                }
                auto found = slot.find({position, tex});
                if (found == slot.end()) {
                    // Slots are u16, so the last one is 65535. Testing before the push keeps the
                    // cast below from wrapping, and faces that reuse known pairs are still
                    // accepted at the limit.
                    if (vertices->size() >= 0x10000) {
                        std::fprintf(stderr, "meshreduce: more than 65536 vertices\n");
                        return false;
                    }
                    const float* p = &positions[3 * (position - 1)];
                    const float* t = tex ? &texCoords[2 * (tex - 1)] : nullptr;
                    vertices->push_back({p[0], p[1], p[2], t ? t[0] : 0, t ? t[1] : 0});
                    found = slot.emplace(std::make_pair(position, tex), (u16)(vertices->size() - 1)).first;
                }
                corners.push_back(found->second);
            }
            // Corners a b c d give (a, b, c) and (a, c, d). A face with fewer than three corners
            // adds no triangle, and the index count stays a multiple of three.
            for (size_t k = 2; k < corners.size(); ++k)
                indices->insert(indices->end(), {corners[0], corners[k - 1], corners[k]});
        }
    }
    if (indices->empty()) {
        std::fprintf(stderr, "meshreduce: %s has no faces\n", path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: meshreduce in.obj out.obj ratio\n");
        return 1;
    }
    char*        end   = nullptr;
    const double ratio = std::strtod(argv[3], &end);
    // The range test is negated as a whole so that NaN, which fails every comparison, is refused
    // too.
    if (*end || !(ratio > 0 && ratio <= 1)) {
        std::fprintf(stderr, "meshreduce: the ratio is a number above 0 and at most 1\n");
        return 1;
    }
    std::vector<Vertex> vertices;
    std::vector<u16>    indices;
    if (!ReadObj(argv[1], &vertices, &indices))
        return 2;

    MeshAdjacency adjacency;
    MeshReduceBuildAdjacency(sizeof(Vertex), (u32)vertices.size(), vertices.data(), (u32)indices.size(), indices.data(),
                             0.1f, &adjacency);
    const u32   triangles = (u32)(indices.size() / 3);
    // lround rounds halves away from zero: 10 triangles at 0.25 give 2.5 and a target of 3. A
    // small mesh can get a target of 0, as 1 triangle at 0.3 does.
    const u32   target    = (u32)std::lround(triangles * ratio);
    TArray<u16> out;
    MeshReduceToCount(0x0101, (u32)vertices.size(), vertices.data(), (u32)indices.size(), indices.data(), 0, nullptr,
                      &adjacency, target, 100, 100, &out);

    // Opening for writing empties the file, so it waits until the input has been read and reduced.
    // Bad input leaves an existing output untouched.
    std::FILE* file = std::fopen(argv[2], "w");
    if (!file) {
        std::fprintf(stderr, "meshreduce: cannot write %s: %s\n", argv[2], std::strerror(errno));
        return 3;
    }
    // Only the vertices still used, renumbered in order of first use.
    std::vector<u32> number(vertices.size(), 0);
    u32              next = 0;
    for (u32 i = 0; i < out.Count(); ++i) {
        // Zero means not yet written, which works because OBJ numbers start at 1. For out = 5 2 9
        // 5 9 7, the vertices get 5 -> 1, 2 -> 2, 9 -> 3, 7 -> 4, and the faces become 1 2 3 and 1
        // 3 4.
        if (!number[out[i]]) {
            number[out[i]]  = ++next;
            const Vertex& v = vertices[out[i]];
            // Nine significant digits are enough to read back the same float. Each v is written
            // with its vt, so one number serves for both in the face lines.
            std::fprintf(file, "v %.9g %.9g %.9g\nvt %.9g %.9g\n", v.x, v.y, v.z, v.u, v.v);
        }
    }
    for (u32 i = 0; i < out.Count(); i += 3)
        std::fprintf(file, "f %u/%u %u/%u %u/%u\n", number[out[i]], number[out[i]], number[out[i + 1]],
                     number[out[i + 1]], number[out[i + 2]], number[out[i + 2]]);
    // The error flag must be read while the stream is open. fclose flushes what is still buffered
    // and can fail by itself, so both results count.
    const bool written = !std::ferror(file);
    if (std::fclose(file) || !written) {
        std::fprintf(stderr, "meshreduce: cannot write %s\n", argv[2]);
        return 3;
    }
    std::printf("%u triangles, %zu vertices -> %u triangles, %u vertices\n", triangles, vertices.size(), out.Count() / 3,
                next);
    return 0;
}
