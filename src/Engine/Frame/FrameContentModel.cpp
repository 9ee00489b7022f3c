// Content models: the small graphics models frames draw their content with (a textured quad, a
// quad cut from an art image, a nine-part border, a dashed outline) and the texture cache that
// lets every frame showing one art file share its texture.
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FramePrivate.h"

#include "Base/Os/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr u32 MODEL_TAG = 0x66726D65;  // 'frme'
constexpr u32 MODEL_CATEGORY = 6;
constexpr u32 MODEL_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
constexpr u32 MATERIAL_FLAGS = 0x20003E0;
constexpr u32 ART_TEXTURE_FLAGS = 48;

struct Vertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(Vertex) == GrFvfGetStride(MODEL_FVF), "the vertex matches its format");

// ---- Art texture cache ------------------------------------------------------------------------------
struct ArtEntry {
    u32        hash;  // StrHashI of the name
    char16_t*  name;
    HGrTexture texture;
};

TArray<ArtEntry>& ArtCache() {
    static TArray<ArtEntry>* s_cache = new (ALLOC(sizeof(TArray<ArtEntry>))) TArray<ArtEntry>(64);
    return *s_cache;
}

HGrTexture ArtTexture(const char16_t* name) {
    const u32 hash = StrHashI(name);
    for (const ArtEntry& entry : ArtCache())
        if (entry.hash == hash && !StrCmpI(entry.name, name))
            return entry.texture;
    HGrTexture texture = GrTextureLoad(name, ART_TEXTURE_FLAGS);
    ASSERT_MSG(texture, "texture");
    ArtCache().Add(ArtEntry{hash, StrDup(name), texture});
    return texture;
}

u32 LayerFlags(u32 flags) {
    return (flags & 0x100000) ? flags : flags | 0x12;
}

// The geometry and model of every content model; the geometry set is closed once the model holds it.
HGrModel Finish(u32 vertexCount, Vertex* vertices, u32 indexCount, u16* indices, HGrMaterial material) {
    HGrGeoset geoset = GrGeosetCreate(vertexCount, MODEL_FVF, vertices, indexCount, indices, 0);
    if (!geoset)
        return nullptr;
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    if (!model)
        return nullptr;
    GrModelSetTag(model, MODEL_TAG);
    GrModelSetCategory(model, MODEL_CATEGORY);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    return model;
}

// The half-texel inset texture coordinate of a pixel position on an art page of size dim.
float ModelNear(u32 pos, u32 dim) {
    return ((float)pos + 0.5f) / (float)dim;
}
float Far(u32 pos, u32 size, u32 dim) {
    return (float)(pos + size) / (float)dim - 0.5f / (float)dim;
}

// One axis of a border: the four grid lines and their texture coordinates from the near edge
// (t0 at the near edge, t3 at the far one, running 0..1).
void BorderAxis(float p0, float p1, float b0, float b1, float artSize, float pos[4], float tex[4]) {
    const float d = p1 - p0;
    const float s = d < 0 ? -1.0f : 1.0f;
    const float w = std::fabs(d);
    float a = b0, b = b1;
    if (w < b0 + b1) {
        const float sum = b0 + b1;
        a = sum > 0 ? w * b0 / sum : 0;
        b = w - a;
    }
    pos[0] = p0;
    pos[1] = p0 + s * a;
    pos[2] = p1 - s * b;
    pos[3] = p1;
    const float inset = 0.5f / artSize;
    const float span = 1 - 2 * inset;
    tex[0] = inset;
    tex[1] = inset + span * a / artSize;
    tex[2] = 1 - inset - span * b / artSize;
    tex[3] = 1 - inset;
}

}  // namespace

HGrModel FrameModelQuad(const float4& r, float2 a, float2 b, HGrMaterial material) {
    Vertex v[4] = {
        {r.x0, r.y0, 0, a.x, b.y},
        {r.x1, r.y0, 0, b.x, b.y},
        {r.x0, r.y1, 0, a.x, a.y},
        {r.x1, r.y1, 0, b.x, a.y},
    };
    u16 indices[6] = {0, 2, 1, 1, 2, 3};
    return Finish(4, v, 6, indices, material);
}

HGrMaterial FrameModelArtMaterial(const char16_t* artFilename, u32 texOp, u32 layerFlags) {
    HGrTexture texture = ArtTexture(artFilename);
    const u32 flags = LayerFlags(layerFlags);
    return GrMaterialCreate(1, &texture, &texOp, &flags, nullptr, nullptr, MATERIAL_FLAGS, texOp < 13 ? 0 : 12);
}

HGrModel FrameModelArtQuad(const float4& r, const char16_t* artFilename, const u32 artDims[2], const u32 imagePos[2],
                           const u32 imageSize[2], u32 texOp, u32 layerFlags) {
    HGrMaterial material = FrameModelArtMaterial(artFilename, texOp, layerFlags | 0x180);
    const float nu = ModelNear(imagePos[0], artDims[0]), fu = Far(imagePos[0], imageSize[0], artDims[0]);
    const float nv = ModelNear(imagePos[1], artDims[1]), fv = Far(imagePos[1], imageSize[1], artDims[1]);
    Vertex v[4] = {
        {r.x0, r.y0, 0, nu, fv},
        {r.x1, r.y0, 0, fu, fv},
        {r.x1, r.y1, 0, fu, nv},
        {r.x0, r.y1, 0, nu, nv},
    };
    u16 indices[6] = {0, 2, 1, 0, 3, 2};
    HGrModel model = Finish(4, v, 6, indices, material);
    HandleCloseSafe(material);
    return model;
}

HGrModel FrameModelBorder(const float4& r, const float4& borders, const char16_t* artFilename, const u32 artDims[2],
                          u32 texOp, u32 layerFlags) {
    HGrMaterial material = FrameModelArtMaterial(artFilename, texOp, layerFlags | 0x180);
    float x[4], u[4], y[4], t[4];
    BorderAxis(r.x0, r.x1, borders.x0, borders.x1, (float)artDims[0], x, u);
    BorderAxis(r.y0, r.y1, borders.y0, borders.y1, (float)artDims[1], y, t);
    Vertex v[16];
    for (u32 j = 0; j < 4; ++j)
        for (u32 i = 0; i < 4; ++i)
            v[j * 4 + i] = Vertex{x[i], y[j], 0, u[i], 1 - t[j]};  // the image's bottom row along y0
    u16 indices[54];
    u32 n = 0;
    for (u16 j = 0; j < 3; ++j) {
        for (u16 i = 0; i < 3; ++i) {
            const u16 a = (u16)(j * 4 + i), b = (u16)(a + 1), c = (u16)(a + 4), d = (u16)(a + 5);
            const u16 quad[6] = {a, c, b, b, c, d};
            for (u16 k : quad)
                indices[n++] = k;
        }
    }
    HGrModel model = Finish(16, v, 54, indices, material);
    HandleCloseSafe(material);
    return model;
}

HGrModel FrameModelDashedRect(const float4& r, u32 argb, u32 pattern) {
    constexpr u32 SIDE = 32;
    u32* pixels = (u32*)ALLOC(SIDE * SIDE * sizeof(u32));
    for (u32 row = 0; row < SIDE; ++row)
        for (u32 x = 0; x < SIDE; ++x)
            pixels[row * SIDE + x] = (pattern >> x) & 1 ? argb : 0;
    void*     levels[1] = {pixels};
    const u32 dims[2] = {SIDE, SIDE};
    HGrTexture texture = GrTextureCreate(levels, GR_FORMAT_A8R8G8B8, dims, 1, ART_TEXTURE_FLAGS);
    FREE(pixels);
    ASSERT_MSG(texture, "texture");
    const u32   texOp = 7, flags = 0x400312;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &flags, nullptr, nullptr, MATERIAL_FLAGS, 0);
    HandleClose(texture);
    // Each edge is a band one pixel wide inside the rectangle; the texture coordinate along an
    // edge is its length / 32, so the pattern repeats every 32 units and starts at each edge's
    // first corner.
    const float px = FrameGetUiScale() > 0 ? FrameGetUiScale() : 1;
    const float w = std::fabs(r.x1 - r.x0), h = std::fabs(r.y1 - r.y0);
    const float x0 = std::min(r.x0, r.x1), x1 = std::max(r.x0, r.x1);
    const float y0 = std::min(r.y0, r.y1), y1 = std::max(r.y0, r.y1);
    const float tx = std::min(px, w), ty = std::min(px, h);
    const float lw = w / SIDE, lh = h / SIDE;
    Vertex v[16] = {
        // bottom edge, left to right
        {x0, y0, 0, 0, 0}, {x1, y0, 0, lw, 0}, {x0, y0 + ty, 0, 0, 1}, {x1, y0 + ty, 0, lw, 1},
        // top edge
        {x0, y1 - ty, 0, 0, 0}, {x1, y1 - ty, 0, lw, 0}, {x0, y1, 0, 0, 1}, {x1, y1, 0, lw, 1},
        // left edge, bottom to top
        {x0, y0, 0, 0, 0}, {x0, y1, 0, lh, 0}, {x0 + tx, y0, 0, 0, 1}, {x0 + tx, y1, 0, lh, 1},
        // right edge
        {x1 - tx, y0, 0, 0, 0}, {x1 - tx, y1, 0, lh, 0}, {x1, y0, 0, 0, 1}, {x1, y1, 0, lh, 1},
    };
    u16 indices[24];
    for (u16 e = 0; e < 4; ++e) {
        const u16 a = (u16)(e * 4);
        const u16 quad[6] = {a, (u16)(a + 2), (u16)(a + 1), (u16)(a + 1), (u16)(a + 2), (u16)(a + 3)};
        for (u16 k = 0; k < 6; ++k)
            indices[e * 6 + k] = quad[k];
    }
    HGrModel model = Finish(16, v, 24, indices, material);
    HandleCloseSafe(material);
    return model;
}

void FrameModelFlushArtCache() {
    TArray<ArtEntry>& cache = ArtCache();
    for (ArtEntry& entry : cache) {
        HandleClose(entry.texture);
        MemFree(entry.name);
    }
    cache.Free();
}

u32 FrameModelArtCacheCount() {
    return ArtCache().Count();
}
