// Shores: the object, its chains and the import of the shore chunk.
#include "Engine/Map/Shore/Shore.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Shore/ShrPriv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Returns false so that a caller can log and fail in one statement. Each failing path of the
// import passes through here once and then stops, which keeps a failed import to a single line.
bool Fail(const char* what) {
    LogMsg(LOG_ERROR, "Shore: import failed: %s", what);
    return false;
}

// A bounds-checked cursor over the chunk. A read that fails leaves both cur and the output as they
// were.
struct Reader {
    const u8* cur;
    const u8* end;
    // Takes 64 bits so that a size computed from a 32-bit count arrives without wrapping.
    bool Has(u64 bytes) const { return (u64)(end - cur) >= bytes; }
    bool U32(u32* out) {
        if (!Has(4))
            return false;
        // Copied rather than read through a cast pointer, since the chunk's values may be
        // unaligned.
        std::memcpy(out, cur, 4);
        cur += 4;
        return true;
    }
    bool F32(f32* out) {
        if (!Has(4))
            return false;
        std::memcpy(out, cur, 4);
        cur += 4;
        return true;
    }
};

// The start of each name of the map's list.
std::vector<const char16_t*> IndexNames(const char16_t* names) {
    std::vector<const char16_t*> out;
    if (!names)
        return out;
    // An empty string ends the list: "a", "bc", "" gives two entries. A null list gives none, so
    // the name index test in ReadChain then refuses every chain.
    for (const char16_t* p = names; *p;) {
        out.push_back(p);
        while (*p)
            ++p;
        ++p;
    }
    return out;
}

// Reads one chain in the order its fields are stored. The chain is created only after all fields
// have passed, so a failure leaves nothing to free here; chains added before it are destroyed with
// the shore by ShrDataImport.
bool ReadChain(Reader* in, const std::vector<const char16_t*>& names, Shore* shore) {
    u32 flags = 0, count = 0;
    f32 height = 0, opacity = 0, rate = 0;
    if (!in->U32(&flags) || !in->F32(&height) || !in->F32(&opacity) || !in->F32(&rate) || !in->U32(&count))
        return Fail("short chain");
    // A value that is no number would reach the waves' alpha; heights and points far past any
    // map would overflow the bounds the graphics core computes from the strips' vertices.
    if (!std::isfinite(rate))
        return Fail("a chain's rate is no finite number");
    // The comparison is negated so that NaN, which compares false with everything, is refused as
    // well. The opacity and point tests below use the same form.
    if (!(std::fabs(height) <= SHR_COORDINATE_LIMIT))
        return Fail("a chain's height lies past the world's range");
    if (!(opacity >= 0.0f && opacity <= 1.0f))
        return Fail("a chain's opacity lies outside 0..1");
    if (!count)
        return Fail("a chain without points");
    // Must come before the vector is sized, so that a damaged count cannot request more memory
    // than the data left would fill. The product needs 64 bits: 0x20000000 points of 8 bytes would
    // come out as 0 in 32 bits.
    if (!in->Has((u64)count * sizeof(float2)))
        return Fail("short chain points");
    std::vector<float2> points(count);
    std::memcpy(points.data(), in->cur, (size_t)count * sizeof(float2));
    in->cur += (size_t)count * sizeof(float2);
    for (const float2& p : points)
        if (!(std::fabs(p.x) <= SHR_COORDINATE_LIMIT) || !(std::fabs(p.y) <= SHR_COORDINATE_LIMIT))
            return Fail("a chain's point lies past the world's range");
    u32 nameIndex = 0;
    if (!in->U32(&nameIndex))
        return Fail("short chain");
    if (nameIndex >= names.size())
        return Fail("a chain's texture name index lies past the names");
    // Only bit 0 of the flags is used, so loop is 0 or 1; other bits are ignored without an error.
    ShrChain* chain    = ShrChainCreate(count, points.data(), height, flags & 1, opacity, rate);
    chain->textureName = names[nameIndex];
    ShrAddChain(shore, chain);
    return true;
}

}  // namespace

Shore* ShrCreate(const f32 mapRect[4]) {
    ASSERT(mapRect);
    Shore*  shore = new Shore;
    ShrMap& m     = shore->map;
    std::memcpy(m.rect, mapRect, sizeof(m.rect));
    // Outside the map: the first update's clamped position differs and builds the window.
    m.camera[0] = mapRect[0] - SHR_CELL_DIMS;
    m.camera[1] = mapRect[1] - SHR_CELL_DIMS;
    m.camera[2] = 0.0f;
    // Rounded to the nearest cell so that a small float error in the rectangle does not lose one:
    // a width of 12288 gives 4 cells. An inverted rectangle gives 0 rather than a negative count.
    m.window.gridDims[0] = std::max(0L, std::lround((mapRect[2] - mapRect[0]) / SHR_CELL_DIMS));
    m.window.gridDims[1] = std::max(0L, std::lround((mapRect[3] - mapRect[1]) / SHR_CELL_DIMS));
    return shore;
}

// Fills a fresh shore step by step, with ok stopping the work at the first failure. The chain
// count is not checked up front: when it is too large, ReadChain runs out of data and ends the
// loop.
Shore* ShrDataImport(const f32 mapRect[4], u32 dataBytes, const void* data, const char16_t* names) {
    ASSERT_MSG(!dataBytes || data, "!bloatDataLength || bloatData");
    Reader in{(const u8*)data, (const u8*)data + dataBytes};
    if (!data)
        in.cur = in.end = nullptr;
    Shore* shore = ShrCreate(mapRect);
    bool   ok    = true;
    u32    signature = 0, version = 0, count = 0;
    if (!in.U32(&signature) || !in.U32(&version) || signature != SHR_SIGNATURE)
        ok = Fail("no shore header");
    else if (version != SHR_VERSION)
        ok = Fail("wrong version");
    else if (!in.U32(&count))
        ok = Fail("short chain count");
    if (ok) {
        const std::vector<const char16_t*> index = IndexNames(names);
        for (u32 i = 0; ok && i < count; ++i)
            ok = ReadChain(&in, index, shore);
    }
    // Checks the tag and that the declared body length fits; neither that body nor what follows it
    // is examined.
    if (ok && !MsChunkRead(MAP_STAGE_BLOAT, &in.cur, in.end, MS_CHUNK_TAG_END, nullptr))
        ok = Fail("no end record");
    if (!ok) {
        ShrDestroy(shore);
        return nullptr;
    }
    return shore;
}

// Also takes the partly filled shore of a failed import. Its cells are still empty, so no graphics
// handle is closed on that path.
void ShrDestroy(Shore* shore) {
    if (!shore)
        return;
    for (ShrCell& cell : shore->map.window.cells)
        IShrCellDestroy(&cell);
    for (ShrChain* chain : shore->chains)
        ShrChainDestroy(chain);
    delete shore;
}

void ShrSetLighting(Shore* shore, const Vec3* direction, const u8 diffuse[3], f32 diffuseIntensity,
                    const u8 ambient[3], f32 ambientIntensity) {
    ASSERT_MSG(shore, "shore");
    shore->map.lightDir = *direction;
    for (u32 c = 0; c < 3; ++c) {
        // Diffuse and ambient are summed before the limit is applied. With direction z 0.5,
        // diffuse 200 at intensity 1 and ambient 64 at intensity 0.5, the level is about 100 + 32
        // = 132.
        const f32 level = (direction->z * diffuse[c] / 255.0f * diffuseIntensity + ambient[c] / 255.0f * ambientIntensity) *
                          255.0f;
        // The integer part, limited to a byte; a level that is no number counts as dark.
        shore->map.colour[c] = level >= 255.0f ? 255 : level > 0.0f ? (u8)level : 0;
    }
}

// Copies the points, so the caller keeps its own array. Height, opacity and rate are stored
// unchecked; for map data ReadChain has tested them beforehand.
ShrChain* ShrChainCreate(u32 count, const float2* points, f32 height, u32 loop, f32 opacity, f32 rate) {
    ASSERT_MSG(count, "count");
    ASSERT_MSG(points, "points");
    ShrChain* chain = new ShrChain;
    chain->rate     = rate;
    chain->height   = height;
    chain->loop     = loop;
    chain->opacity  = opacity;
    chain->points.assign(points, points + count);
    f32* b = chain->bounds;
    // Starting from the first point rather than from zero keeps the origin out of the bounds: (3,
    // 5) and (1, 9) give 1, 5, 3, 9.
    b[0] = b[2] = points[0].x;
    b[1] = b[3] = points[0].y;
    for (u32 i = 1; i < count; ++i) {
        b[0] = std::min(b[0], points[i].x);
        b[1] = std::min(b[1], points[i].y);
        b[2] = std::max(b[2], points[i].x);
        b[3] = std::max(b[3], points[i].y);
    }
    return chain;
}

void ShrChainDestroy(ShrChain* chain) {
    delete chain;
}

// From here ShrDestroy deletes the chain, so the caller must not destroy it or add it twice.
void ShrAddChain(Shore* shore, ShrChain* chain) {
    ASSERT_MSG(chain, "chain");
    ASSERT_MSG(chain->GetPointCount(), "chain->GetPointCount()");
    shore->chains.push_back(chain);
}

void ShrChainGetTextureSize(ShrChain* chain, u32 size[2]) {
    // Width 0 means not read yet. The fallback size is stored too, so a failed read is neither
    // repeated nor logged again for this chain.
    if (!chain->textureSize[0]) {
        void* bits   = nullptr;
        u32   format = 0, dims[2] = {}, levels = 0;
        // A width of 0 counts as a failure because ShrBuildStripData divides by the width.
        if (!GrImageReadFile(chain->textureName.c_str(), &bits, nullptr, &format, dims, &levels) || !dims[0]) {
            LogMsg(LOG_ERROR, "Could not get texture dimensions for shore texture.\n");
            dims[0] = dims[1] = SHR_DEFAULT_TEXTURE_DIMS;
        }
        // Outside the failure branch, because an image that was read but has width 0 still needs
        // freeing.
        if (bits)
            GrImageFree(bits);
        chain->textureSize[0] = dims[0];
        chain->textureSize[1] = dims[1];
    }
    size[0] = chain->textureSize[0];
    size[1] = chain->textureSize[1];
}
