// Loose model files of any content into UiTextureLoadFromModel: the file is written as is and
// its UI-impostor chunk read back; whatever texture comes out is closed again.
#include "Item/UiTexture.h"

#include "Base/Rtl/Handle.h"
#include "Support/FuzzTempDir.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    static const std::string s_path = vyfuzz::FuzzTempPath("model.mdl");
    static const std::u16string s_wide = vyfuzz::FuzzWidePath(s_path);
    std::FILE* file = std::fopen(s_path.c_str(), "wb");
    if (!file)
        abort();
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    HGrTexture texture = nullptr;
    HGrTexture mask    = (HGrTexture)1;
    UiTextureLoadFromModel(s_wide.c_str(), &texture, 112, &mask, 2);
    if (mask)
        abort();  // a loose file has no mask
    if (texture)
        HandleClose(texture);
    return 0;
}
