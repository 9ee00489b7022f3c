// The collision container of a model file from arbitrary bytes: written to a loose file, opened
// as collision data and read for its class flags, shapes, cylinders and plane groups.
// Seeds: made from the byte layouts (container type 2 with chunks 4004, 4007, 4011, 4012).
#include "Engine/Model/Model.h"

#include "Base/Rtl/Exe/File.h"

#include "Support/FuzzFileThreads.h"
#include "Support/FuzzTempDir.h"

#include <cstdint>
#include <cstdio>

namespace {

const std::string& InputPath() {
    static const std::string path = vyfuzz::FuzzTempPath("collision.mdl");
    return path;
}

HFile OpenInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(InputPath().c_str(), "wb");
    if (!f)
        return nullptr;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return ModelOpenCollisionData(vyfuzz::FuzzWidePath(InputPath()).c_str(), nullptr);
}

}  // namespace

// The file layer's threads start and settle here, before the first input, once one file was
// opened and read, instead of within whichever inputs run when they first get a processor.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const uint8_t empty[16] = {};
    if (HFile file = OpenInput(empty, sizeof(empty))) {
        u32 bytes = 0;
        FileUnlock(file, FileLock(file, &bytes));
        HandleClose(file);
    }
    vyfuzz::FuzzSettleFileThreads();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    HFile file = OpenInput(data, size);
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
