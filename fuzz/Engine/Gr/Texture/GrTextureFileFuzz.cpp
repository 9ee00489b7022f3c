// Texture files from arbitrary bytes through the textures, as a back end takes them: the bytes
// are loaded as a 2-D texture and as a cube texture, and every level (of every face) is
// converted into memory of exactly the size a back end makes its surfaces: a 2-D level of its
// width and height, a cube face of one edge, the width. Whatever the file, the texture describes
// levels that fit those surfaces (a refused file gives the placeholder). The bytes are then loaded
// as a cursor and copied into a cursor's art, as the frame system does: the art must be ready
// afterwards, whatever the file (an unusable one is dropped, not waited for). Input: u8 flags
// (bit 0 no mip levels, bit 1 the surfaces' format is the texture's last offered one), the file's
// bytes.
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Record/GrRecord.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureCube.h"
#include "Engine/Gr/Texture/GrTextureMod.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"

#include "Support/FuzzTempDir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Silent(u32, const char16_t*) {}

const std::u16string& FilePath() {
    static const std::u16string path = vyfuzz::FuzzWidePath(vyfuzz::FuzzTempPath("texture.dds"));
    return path;
}

bool WriteFile(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(vyfuzz::FuzzTempPath("texture.dds").c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void SetUpOnce() {
    static bool done = false;
    if (done)
        return;
    done = true;
    LogSinkRegister(Silent);
    GrRecordInstall(GR_INTERFACE_GLES3);
    GrDeviceResetChoiceForTest();
    if (!GrDeviceCreate(GR_INTERFACE_CHOOSE, 0, nullptr))
        std::abort();
}

// Bytes of a level of width x height in the format, and of one of its rows of pixels or blocks.
u32 LevelBytes(u32 format, u32 width, u32 height) {
    const Coord2u dims{width, height};
    return ImgCalcFormatLevelSize(format, &dims, 0);
}
u32 RowBytes(u32 format, u32 width) {
    Coord2u block;
    ImgFmtGetBlockSize(&block, format);
    return LevelBytes(format, width, block.y);
}

// The texture's levels (of every face) into surfaces as a back end makes them.
void TakeLevels(u32 id, bool cube, bool lastFormat) {
    u32 dims[2] = {}, levels = 0, flags = 0;
    DdiTextureGetDesc(id, dims, &levels, &flags);  // reads the file now if its read is in flight
    if (!dims[0] || !dims[1] || !levels || levels > 32)
        std::abort();
    u32 format = GR_FORMATS, bits = 0;
    for (u32 i = 0, f = 0, b = 0; DdiTextureEnumFormats(id, i, &f, &b); ++i) {
        if (i == 0 || lastFormat) {
            format = f;
            bits   = b;
        }
    }
    if (format >= GR_FORMATS || !bits)
        std::abort();
    const u32 width  = dims[0];
    const u32 height = cube ? dims[0] : dims[1];
    for (u32 level = 0; level < levels; ++level) {
        const u32 w = width >> level ? width >> level : 1, h = height >> level ? height >> level : 1;
        std::vector<u8> surface(LevelBytes(format, w, h));
        for (u32 face = 0; face < (cube ? 6u : 1u); ++face) {
            if (cube)
                DdiTextureCubeBlt(id, face, surface.data(), format, RowBytes(format, w), level);
            else
                DdiTextureBlt(id, surface.data(), format, RowBytes(format, w), level);
        }
    }
}

// The system cursor's art: a modifiable 32 x 32 DXT1 cursor, opaque black.
HGrTexture MakeCursorArt() {
    constexpr u32 SIDE = GR_TEXTURE_CURSOR_SIZE;
    static u8     blocks[(SIDE / 4) * (SIDE / 4) * 8];  // zero: colour 0 black everywhere
    void*         levels[1] = {blocks};
    const u32     dims[2]   = {SIDE, SIDE};
    return GrTextureCreate(levels, GR_FORMAT_DXT1, dims, 1, GR_TEXTURE_CURSOR | GR_TEXTURE_ENABLE_MODIFICATION);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0x20000)
        return 0;
    SetUpOnce();
    const u32  flags      = (data[0] & 1) ? GR_TEXTURE_NO_MIPS : 0;
    const bool lastFormat = (data[0] & 2) != 0;
    if (!WriteFile(data + 1, size - 1))
        return 0;
    HGrTexture flat = GrTextureLoad(FilePath().c_str(), flags);
    TakeLevels(IGrTextureGetId(IGrTextureFromHandle(flat)), false, lastFormat);
    HandleClose(flat);
    HGrTextureCube cube = GrTextureCubeLoad(FilePath().c_str(), flags);
    TakeLevels(IGrTextureGetId(IGrTextureCubeFromHandle(cube)), true, lastFormat);
    HandleClose(cube);

    HGrTexture cursor    = GrTextureLoad(FilePath().c_str(), GR_TEXTURE_CURSOR | GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture art       = MakeCursorArt();
    const u32  origin[2] = {0, 0};
    GrTextureCopy(art, origin, cursor, 0);
    IGrTextureFinish(IGrTextureFromHandle(art));
    if (!IGrTextureIsReady(IGrTextureFromHandle(art)))
        std::abort();
    TakeLevels(IGrTextureGetId(IGrTextureFromHandle(art)), false, lastFormat);
    HandleClose(art);
    HandleClose(cursor);
    return 0;
}
