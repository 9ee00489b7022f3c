// Props layers from arbitrary bytes. The first byte picks the form: even, the rest is Stripped
// data that goes through the bloat and, when it bloats, the import with the collision data kept;
// odd, the rest is Bloated data for the import without it. The names are two model files with
// collision vertices (groups, portals, polygon ends) written once into a private folder, a file
// without collision data and an archive id that no archive holds. An imported layer answers its
// queries for every prop.
#include "Engine/Map/Props/Props.h"

#include "Support/FuzzTempDir.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

const f32 MAP_RECT[4] = {0.0f, 0.0f, 12288.0f, 12288.0f};

void Put(std::vector<u8>* out, const void* data, size_t bytes) {
    out->insert(out->end(), (const u8*)data, (const u8*)data + bytes);
}

// A collision container: chunk 4012, chunk 4004 of vertices, chunk 4007 of one cylinder.
std::string ModelFile(const char* name, const std::vector<PrModelVertex>& vertices, f32 radius) {
    std::vector<u8> out = {'f', 'f', 'f', 'q', 2};
    const u32 classFlags[5] = {4012, 12, 1, 0, 0};
    Put(&out, classFlags, sizeof(classFlags));
    const u32 shapes[4] = {4004, 8 + 16 * (u32)vertices.size(), 2, (u32)vertices.size()};
    Put(&out, shapes, sizeof(shapes));
    Put(&out, vertices.data(), vertices.size() * sizeof(PrModelVertex));
    const u32 cylinders[4] = {4007, 24, 1, 1};
    Put(&out, cylinders, sizeof(cylinders));
    const u32 slot = 0;
    const f32 bounds[3] = {radius, 72.0f, 0.0f};
    Put(&out, &slot, 4);
    Put(&out, bounds, sizeof(bounds));
    const std::string path = vyfuzz::FuzzTempDir() + "/" + name;
    std::ofstream(path, std::ios::binary).write((const char*)out.data(), (std::streamsize)out.size());
    return path;
}

const std::u16string& Names() {
    static std::u16string s_names;
    if (s_names.empty()) {
        const std::string a = ModelFile("a.mdl",
                                        {{1, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 5, 1, 0}, {1, 2, 0, 0, 10, 0, 0},
                                         {0, 1, 1, 2, 3, 3, 0}, {0, 3, 0, 0, 9, 3, 0}},
                                        40.0f);
        const std::string b = ModelFile("b.mdl", {{2, 0, 2, 1, -5, -5, -1}, {3, 2, 0, 0, 5, 5, -1}}, 12.5f);
        for (const std::string& name : {a, b, vyfuzz::FuzzTempDir() + "/none.mdl"}) {
            s_names.append(name.begin(), name.end());
            s_names.push_back(0);
        }
        s_names.push_back(0);
    }
    return s_names;
}

void Walk(Props* props) {
    const u32 count = PrGetCount(props);
    for (u32 i = 0; i < count; ++i) {
        const Vec3 origin = {0.0f, 0.0f, -100.0f}, dir = {1.0f, 0.0f, 0.0f};
        f32        dist   = 20000.0f;
        PrIntersectBounds(props, i, &origin, &dir, &dist);
        PrFindByKey(props, i);
    }
    TArray<PrPropDesc> list;
    PrGetPropList(props, &list);
    if (list.Count() != count)
        std::abort();
    TArray<PrCollisionPoint> points;
    TArray<float2>           portals;
    PrGetCollisionData(props, &points, &portals);
    u32 groups = 0;
    const u16* table = PrGetGroups(props, &groups);
    for (u32 g = 0; g < groups; ++g)
        if (table[g] >= count && table[g])
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const std::u16string& names = Names();
    const std::vector<u8> copy(data + 1, data + size);  // a read past the end is seen by the sanitizer
    if (data[0] & 1) {
        if (Props* props = PrDataImport(MAP_RECT, (u32)copy.size(), copy.data(), names.c_str(), 0)) {
            Walk(props);
            PrDestroy(props);
        }
        return 0;
    }
    TArray<u8> out;
    if (!PrDataBloat((u32)copy.size(), copy.data(), names.c_str(), nullptr, &out))
        return 0;
    const std::vector<u8> bloated(out.Ptr(), out.Ptr() + out.Count());
    if (Props* props = PrDataImport(MAP_RECT, (u32)bloated.size(), bloated.data(), names.c_str(), 1)) {
        Walk(props);
        PrDestroy(props);
    }
    return 0;
}
