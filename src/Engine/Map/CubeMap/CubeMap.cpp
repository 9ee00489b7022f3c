/*
 * Builds a map's cube texture samples from chunk bytes and picks the cube to use at a point.
 * Import moves one cursor through the header, the sample record and the end record, and a failure
 * at any stage destroys the layer with the textures gathered so far. The layer owns its sample
 * textures and the fallback made on demand; the nearest lookup lends a handle, while the global
 * lookup gives out a duplicate.
 */
#include "Engine/Map/CubeMap/CubeMap.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Map/Services/MsChunk.h"

#include <cstring>

namespace {

constexpr u32 HEADER_BYTES = 8;
constexpr u32 SAMPLE_BYTES = 20;

bool Fail(const char* what) {
    LogMsg(LOG_ERROR, "CubeMap: import failed: %s", what);
    return false;
}

// Copies the bytes because fields may sit at unaligned addresses; the caller must have checked
// that sizeof(T) bytes remain.
template <class T>
T Get(const u8* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// The sample's cube from its DDS image, or null when the cube textures cannot take it.
HGrTextureCube ReadCube(u32 bytes, const u8* data) {
    void* faces  = nullptr;
    u32   format = 0, dims[2] = {}, levels = 0;
    if (!GrImageReadCubeMemory(bytes, data, &faces, &format, dims, &levels))
        return nullptr;
    // The format's range is tested before it is classified. A 2x2 image is a power of two but
    // still fails the minimum of 4.
    if (dims[0] != dims[1] || dims[0] < 4 || !MathIsPow2(dims[0]) || !levels || format >= GR_FORMATS ||
        (ImgFmtClassify(format) & IMG_FMT_PALETTED)) {
        // The faces still belong to this function here, so a rejected image must free them; the
        // create call below takes them over instead.
        MemFree(faces);
        return nullptr;
    }
    return GrTextureCubeCreate((const void* const* const*)faces, format, dims, levels, GR_TEXTURE_TRANSFER_OWNERSHIP);
}

bool ReadSamples(CubeMap* cubeMap, const u8** cursor, const u8* end) {
    if (!MsChunkRead(MAP_STAGE_STRIP, cursor, end, 0, nullptr))
        return Fail("no sample record");
    if (end - *cursor < 2)
        return Fail("short sample count");
    const u32 count = Get<u16>(*cursor);
    *cursor += 2;
    TArray<CubeMapSample>& samples = cubeMap->samples;
    samples.Resize(count + 2 * samples.Count(), samples.Count());
    for (u32 i = 0; i < count; ++i) {
        if (end - *cursor < (ptrdiff_t)SAMPLE_BYTES)
            return Fail("short sample");
        const u8* p     = *cursor;
        const u32 bytes = Get<u32>(p);
        *cursor += SAMPLE_BYTES;
        // The cursor never passes end, so the difference is not negative, and comparing as u64
        // keeps sizes of 2^31 and more from turning negative.
        if ((u64)(end - *cursor) < bytes)
            return Fail("sample image past the end");
        // The cursor already stands on the image, while p still points at the 20-byte record
        // before it.
        CubeMapSample sample{Get<f32>(p + 4), Get<f32>(p + 8), Get<f32>(p + 12), ReadCube(bytes, *cursor),
                             Get<u32>(p + 16)};
        *cursor += bytes;
        // A bad image does not fail the import: the cursor has moved on by the declared size, so
        // the next sample is still read from its proper place.
        if (!sample.texture) {
            LogMsg(LOG_ERROR, "Failed to load cubeMap sample cube texture data.");
            const u32 white = 0xFFFFFFFF;
            sample.texture  = GrTextureCubeCreateColor(&white, 0);
        }
        samples.Add(sample);
    }
    return true;
}

}  // namespace

CubeMap* CubeMapCreate() {
    return new CubeMap;
}

CubeMap* CubeMapImport(u32 dataBytes, const void* data) {
    ASSERT(data || !dataBytes);
    const u8* cursor  = static_cast<const u8*>(data);
    const u8* end     = cursor + dataBytes;
    CubeMap*  cubeMap = CubeMapCreate();
    bool      ok      = true;
    if (dataBytes < HEADER_BYTES)
        ok = Fail("short header");
    else if (std::memcmp(cursor, "CUBE", 4) || Get<u32>(cursor + 4) != CUBEMAP_VERSION)
        ok = Fail("wrong magic or version");
    if (ok) {
        cursor += HEADER_BYTES;
        // Fail returns false, so a missing end record is both logged and turned into a failed
        // import; it is looked for only after the samples succeed.
        ok = ReadSamples(cubeMap, &cursor, end) &&
             (MsChunkRead(MAP_STAGE_STRIP, &cursor, end, MS_CHUNK_TAG_END, nullptr) || Fail("no end record"));
    }
    if (!ok) {
        CubeMapDestroy(cubeMap);
        return nullptr;
    }
    return cubeMap;
}

void CubeMapDestroy(CubeMap* cubeMap) {
    ASSERT_MSG(cubeMap, "cubeMap");
    for (u32 i = 0; i < cubeMap->samples.Count(); ++i)
        HandleCloseSafe(cubeMap->samples[i].texture);
    HandleCloseSafe(cubeMap->defaultTexture);
    delete cubeMap;
}

HGrTextureCube CubeMapGetNearest(CubeMap* cubeMap, const Vec3* point) {
    ASSERT_MSG(cubeMap, "cubeMap");
    const TArray<CubeMapSample>& samples = cubeMap->samples;
    if (!samples.Count()) {
        // Kept in the layer after the first request, so later calls return the same handle and
        // CubeMapDestroy closes it.
        if (!cubeMap->defaultTexture) {
            const u32 grey          = 0xFF808080;
            cubeMap->defaultTexture = GrTextureCubeCreateColor(&grey, 0);
        }
        return cubeMap->defaultTexture;
    }
    u32 best     = 0;
    f32 bestDist = 0;
    for (u32 i = 0; i < samples.Count(); ++i) {
        const f32 dx = samples[i].x - point->x, dy = samples[i].y - point->y, dz = samples[i].z - point->z;
        const f32 d  = dx * dx + dy * dy + dz * dz;
        // The first sample is taken without a comparison, so the initial 0 in bestDist never
        // counts. Squared distances order like real ones: 9, 4, 4 ends at index 1.
        if (!i || d < bestDist) {
            best     = i;
            bestDist = d;
        }
    }
    return samples[best].texture;
}

HGrTextureCube CubeMapGetGlobal(CubeMap* cubeMap, u32 kind) {
    // Only the first sample is examined, so the flag on a later one has no effect. A null layer
    // gives null here, whereas the nearest lookup asserts.
    if (kind != 1 || !cubeMap || !cubeMap->samples.Count() || !(cubeMap->samples[0].flags & CUBEMAP_FLAG_GLOBAL))
        return nullptr;
    return (HGrTextureCube)HandleDuplicate(cubeMap->samples[0].texture);
}
