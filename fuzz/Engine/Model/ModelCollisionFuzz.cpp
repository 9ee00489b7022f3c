// The collision container of a model file from arbitrary bytes: written to a loose file, opened
// as collision data and read for its class flags, shapes, cylinders and plane groups.
// Seeds: made from the byte layouts (container type 2 with chunks 4004, 4007, 4011, 4012).
#include "Engine/Model/Model.h"

#include "Base/Rtl/Exe/File.h"

#include "Support/FuzzTempDir.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    static const std::string path = vyfuzz::FuzzTempPath("collision.mdl");
    FILE*                    f    = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    HFile file = ModelOpenCollisionData(vyfuzz::FuzzWidePath(path).c_str(), nullptr);
    if (!file)
        return 0;
    u32                           skel = 0, geom = 0;
    TArray<ModelCollisionShape>   shapes(8);
    TArray<ModelBoundingCylinder> cylinders(8);
    ModelReadFileInfo(file, &skel, &geom, &shapes, &cylinders);
    TArray<u32>   flags(8), counts(8);
    TArray<Plane> planes(8);
    ModelReadCollisionPlanes(file, &flags, &counts, &planes);
    HandleClose(file);
    return 0;
}
