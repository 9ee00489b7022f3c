// The pass library of post-processing: the surfaces that follow the back buffer, the render-target
// binding, the named constants, the pass cache of full-screen models and the passes.
#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Material/GrMaterialProgram.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Services/PostProc/PostProcPriv.h"
#include "Engine/Services/PostProc/PostProcShaderData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Runs full-screen effects by drawing a cached model that samples one or two surface textures into
// a target surface. Update has to size the surfaces and PostRegisterConstants has to fill the
// constant ids before a pass can work. A pass uploads its constants, takes a model from its slot
// in s_slots, binds the target and draws, then flushes. The binding state below is shared by the
// passes and the scene binding functions, which use it to skip a bind that is already in place.
PostRenderTargets s_renderTargets;
// Holds the bound surface plus one, so that zero can mean that PostBindBackBuffer has nothing to
// undo.
u32               s_activeRenderTarget = 0;
// POST_SURFACE_NONE means that no depth texture of our own is bound. It does not say whether the
// device's own depth buffer is in use.
u32               s_activeDepthSurface = POST_SURFACE_NONE;

namespace {

// ---- Surfaces ----------------------------------------------------------------------------------------
struct SurfaceRow {
    // Right shift applied to the back buffer size: 0 is full size, 1 is half and 2 is a quarter
    // each way.
    u32 shift;
    u32 format;
};
// Indexed by surface number. The first two rows have no format, and SURFACE_ORDER leaves them out,
// so Update makes no texture for them and their handles stay null.
constexpr SurfaceRow SURFACE_ROWS[POST_SURFACES] = {
    {0, 0}, {0, 0}, {1, GR_FORMAT_X8R8G8B8}, {1, GR_FORMAT_X8R8G8B8}, {2, GR_FORMAT_X8R8G8B8},
    {2, GR_FORMAT_X8R8G8B8}, {0, GR_FORMAT_X8R8G8B8}, {0, GR_FORMAT_X8R8G8B8}, {0, GR_FORMAT_DEPTH},
};
// Update makes or resizes the surfaces in this order: the full-size ones first, then the halves,
// then the quarters.
constexpr u32 SURFACE_ORDER[] = {6, 7, 8, 2, 3, 4, 5};
// Validate tries just these as colour targets. The depth surface 8 and the half surfaces 2 and 3
// are not tried.
constexpr u32 VALIDATE_ORDER[] = {6, 7, 4, 5};

// ---- Pass cache --------------------------------------------------------------------------------------
constexpr u32 PASS_SLOTS        = 16;
constexpr u32 SLOT_COMBINE      = 0;
constexpr u32 SLOT_DISTORTION   = 1;
constexpr u32 SLOT_BLUR_H       = 2;
constexpr u32 SLOT_BLUR_V       = 3;
constexpr u32 SLOT_COPY         = 6;
constexpr u32 SLOT_DOWNSAMPLE   = 8;
constexpr u32 SLOT_UPSAMPLE     = 9;
constexpr u32 SLOT_FXAA         = 10;
constexpr u32 SLOT_MOTION       = 12;
constexpr u32 SLOT_APPLY        = 14;
constexpr u32 SLOT_OCCLUSION    = 15;
constexpr u32 GRID_SIDE         = 40;
constexpr u32 MATERIAL_FLAGS    = 0x3E0;

// One cached draw. The slot owns only its model; data, grid and tex record what the model was
// built from and are compared by value, not closed with the slot.
struct PassSlot {
    const void* data    = nullptr;
    HGrModel    model   = nullptr;
    bool        grid    = false;
    HGrTexture  tex[2]  = {};
};

HGrGeoset s_quadGeoset = nullptr;
HGrGeoset s_gridGeoset = nullptr;
PassSlot  s_slots[PASS_SLOTS];
// Ids by POST_CONST index, filled by PostRegisterConstants. SetConst reads them without a check,
// so registration must come first.
u32       s_constIds[POST_CONSTS];

// The order must match the POST_CONST values, because the position here is the index that SetConst
// uses. ProjInv0 to ProjInv3 must stay next to each other, as the occlusion pass reaches them by
// adding the row number.
const char* const CONST_NAMES[POST_CONSTS] = {
    "BloomAmount",      "BloomDimsInv",       "BlurParams",          "DistortAFT",     "MotionBlur",
    "Levels",           "PostProcSaturation", "ScreenDimsInv",       "ScreenViewport", "PostProcTintColor",
    "PostProcTintColorComp", "TransferAmount", "ProjInv0",            "ProjInv1",       "ProjInv2",
    "ProjInv3",         "ProjScale",          "CameraPosition",      "SsaoParams",
};

// Clears the caller's handle as well, so a second call on the same variable does nothing.
void Close(HGrModel* model) {
    if (*model)
        HandleClose(*model);
    *model = nullptr;
}

// Builds a flat 40 x 40 vertex sheet over the unit square, the same area as the quad but finely
// divided. Only the distortion slot draws with it.
void MakeGrid() {
    constexpr u32 VERTICES = GRID_SIDE * GRID_SIDE;
    constexpr u32 INDICES  = (GRID_SIDE - 1) * (GRID_SIDE - 1) * 6;
    // 40 * 40 gives 1600 vertices, and 39 * 39 cells of two triangles give 9126 indices. The
    // highest vertex index is 1599, which fits in a u16.
    static_assert(VERTICES == 1600 && INDICES == 9126);
    float* vertices = (float*)MemAlloc(VERTICES * 3 * sizeof(float), 0, __FILE__, __LINE__);
    u16*   indices  = (u16*)MemAlloc(INDICES * sizeof(u16), 0, __FILE__, __LINE__);
    for (u32 row = 0; row < GRID_SIDE; ++row)
        for (u32 column = 0; column < GRID_SIDE; ++column) {
            float* v = vertices + (row * GRID_SIDE + column) * 3;
            // Dividing by 39 and not 40 makes the last column land exactly on 1, so the sheet
            // reaches the edge of the target.
            v[0]     = (float)column / (GRID_SIDE - 1);
            v[1]     = (float)row / (GRID_SIDE - 1);
            v[2]     = 0;
        }
    u32 n = 0;
    for (u32 row = 0; row + 1 < GRID_SIDE; ++row)
        for (u32 column = 0; column + 1 < GRID_SIDE; ++column) {
            // The cell's first corner; the next row lies GRID_SIDE further on. Cell 0 gives the
            // triangles 0, 1, 40 and 40, 1, 41, the same winding as the quad's.
            const u16 a  = (u16)(row * GRID_SIDE + column);
            indices[n++] = a;
            indices[n++] = (u16)(a + 1);
            indices[n++] = (u16)(a + GRID_SIDE);
            indices[n++] = (u16)(a + GRID_SIDE);
            indices[n++] = (u16)(a + 1);
            indices[n++] = (u16)(a + GRID_SIDE + 1);
        }
    // The adopt flags hand both buffers to the geoset, so they must not be freed here.
    s_gridGeoset = GrGeosetCreate(VERTICES, GR_FVF_POSITION, vertices, INDICES, indices,
                                  GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
}

void SetConst(u32 id, float x, float y, float z, float w) {
    const float value[4] = {x, y, z, w};
    GrDeviceSetShaderConstant(nullptr, s_constIds[id], value);
}

// Uploads the size of one texel of the surface in texture coordinates, such as 1 / 640 for a width
// of 640. A zero size gives 0 instead of a division by zero.
void SetDimsInv(u32 id, u32 surface) {
    u32 dims[2];
    s_renderTargets.GetDims(surface, dims);
    SetConst(id, dims[0] ? 1.0f / (float)dims[0] : 0.0f, dims[1] ? 1.0f / (float)dims[1] : 0.0f, 0, 0);
}

const PostProcShaderMaterial* Material(const char* name) {
    const PostProcShaderMaterial* material = PostProcShaderFindMaterial(name);
    ASSERT_MSG(material, "material");
    return material;
}

// The slot's model for the pass's data and textures: reused when nothing changed, else the slot's
// model takes a new material (made from the data) or is made.
HGrModel SlotModel(u32 slot, const PostProcShaderMaterial* data, u32 texCount, const HGrTexture* textures) {
    ASSERT_MSG(texCount, "texCount");
    const bool grid = slot == SLOT_DISTORTION;
    PostPassCacheMakeQuad();
    if (grid && !s_gridGeoset)
        MakeGrid();
    PassSlot&  s      = s_slots[slot];
    // A missing second texture is stored as null, so a change between one and two textures also
    // counts as a change. Only two are tracked, which is as many as the passes use.
    HGrTexture tex[2] = {textures[0], texCount > 1 ? textures[1] : nullptr};
    if (s.model && s.data == data->data && s.grid == grid && s.tex[0] == tex[0] && s.tex[1] == tex[1])
        return s.model;
    HGrMaterial material = GrMaterialCreateFromData(data->bytes, data->data, texCount, textures, 0, nullptr,
                                                    MATERIAL_FLAGS);
    if (s.model) {
        GrModelSetMaterial(s.model, material);
    } else {
        const HGrGeoset geoset = grid ? s_gridGeoset : s_quadGeoset;
        s.model                = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        // The model's transform and frustum are set up under identity matrices, so the caller's
        // camera does not leak into a full-screen model. The pushes and pops must match, or the
        // caller would get the wrong matrices back.
        for (u32 transform : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION})
            GrTransformPush(transform);
        for (u32 transform : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION})
            GrTransformIdentity(transform);
        GrModelSetTransform(s.model, 0);
        GrModelSetFrustum(s.model);
        for (u32 transform : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION})
            GrTransformPop(transform, 1);
    }
    // Drops the local handle once the model has been given the material; the slot does not keep
    // one.
    HandleClose(material);
    s.data   = data->data;
    s.grid   = grid;
    s.tex[0] = tex[0];
    s.tex[1] = tex[1];
    return s.model;
}

// Binds dest for a pass (no depth) when it is not bound already.
void BindPassTarget(u32 dest) {
    if (s_activeRenderTarget == dest + 1 && s_activeDepthSurface == POST_SURFACE_NONE)
        return;
    // Draws still queued belong to the old target, so they must be submitted before it changes.
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, PostSurfaceTexture(dest), dest == POST_SURFACE_BACK_BUFFER, nullptr);
    s_activeRenderTarget = dest + 1;
    s_activeDepthSurface = POST_SURFACE_NONE;
}

// Constants must be set before this call. The closing flush submits the draw while they still
// hold, before the next pass overwrites them or binds another target.
void DrawPass(u32 slot, const char* material, u32 dest, u32 texCount, const HGrTexture* textures) {
    HGrModel model = SlotModel(slot, Material(material), texCount, textures);
    BindPassTarget(dest);
    GrDeviceRenderModels(nullptr, 1, &model, GR_RENDER_KEEP_DISTANCES);
    GrDeviceFlush(nullptr);
}

void DrawPass1(u32 slot, const char* material, u32 source, u32 dest) {
    const HGrTexture texture = PostSurfaceTexture(source);
    DrawPass(slot, material, dest, 1, &texture);
}

void SetColorConstants(u32 scene, u32 bloom, f32 amount) {
    SetDimsInv(POST_CONST_SCREEN_DIMS_INV, scene);
    SetDimsInv(POST_CONST_BLOOM_DIMS_INV, bloom);
    // Maps 0..1 onto 0.008..0.988, so an amount of 0.5 is uploaded as 0.498 and an amount of 0
    // never becomes exactly zero.
    const float a = amount * 0.98f + 0.008f;
    SetConst(POST_CONST_BLOOM_AMOUNT, a, a, a, a);
}

void SetTintConstants(f32 tintAmount, f32 saturation, const f32 tint[3]) {
    const float s = saturation * 0.98f + 0.008f;
    SetConst(POST_CONST_SATURATION, s, s, s, s);
    SetConst(POST_CONST_TINT_COLOR, tint[0], tint[1], tint[2], tintAmount);
    // The complement of the tint, with the same amount in w: a tint of 1, 0.5, 0.25 gives 0, 0.5,
    // 0.75.
    SetConst(POST_CONST_TINT_COLOR_COMP, 1 - tint[0], 1 - tint[1], 1 - tint[2], tintAmount);
}

void Combine(const char* material, u32 slot, u32 scene, u32 bloom, u32 dest) {
    // The scene comes first and the bloom second; the order decides which texture each material
    // stage gets.
    const HGrTexture textures[2] = {PostSurfaceTexture(scene), PostSurfaceTexture(bloom)};
    DrawPass(slot, material, dest, 2, textures);
}

// The tent passes: the source region (w x h at its viewport corner) and the target's viewport.
void Tent(u32 slot, const char* material, u32 source, u32 dest, u32 width, u32 height, float scale) {
    u32 src[2], dst[2];
    s_renderTargets.GetDims(source, src);
    s_renderTargets.GetDims(dest, dst);
    // A back buffer below 2 pixels each way has half surfaces of one texel (Update): the pass
    // reads and writes at least that one.
    for (u32 i = 0; i < 2; ++i) {
        src[i] = std::max(src[i], 1u);
        dst[i] = std::max(dst[i], 1u);
    }
    width  = std::max(width, 1u);
    height = std::max(height, 1u);
    // The region as left, top, right and bottom fractions, lying against the far end of the second
    // axis. A 320 x 180 region of a 640 x 360 source gives 0, 0.5, 0.5, 1.
    SetConst(POST_CONST_SCREEN_VIEWPORT, 0, 1 - (float)height / (float)src[1], (float)width / (float)src[0], 1);
    SetDimsInv(POST_CONST_SCREEN_DIMS_INV, source);
    // A scale below 1 always halves by shifting, whatever its exact value, so a width of 5 gives 2
    // and a width of 1 stays 1. Otherwise the region is multiplied by the scale.
    const float outWidth  = scale < 1 ? (float)std::max(width >> 1, 1u) : (float)width * scale;
    const float outHeight = scale < 1 ? (float)std::max(height >> 1, 1u) : (float)height * scale;
    // An upsample doubles a region of at least one texel; under 4 pixels one way the half surface
    // it draws into has one texel there, which the doubled region covers whole.
    const float viewport[4] = {0, 0, std::min(outWidth / (float)dst[0], 1.0f),
                               std::min(outHeight / (float)dst[1], 1.0f)};
    const HGrTexture texture = PostSurfaceTexture(source);
    HGrModel         model   = SlotModel(slot, Material(material), 1, &texture);
    BindPassTarget(dest);
    GrDeviceSetViewport(nullptr, viewport);
    GrDeviceRenderModels(nullptr, 1, &model, GR_RENDER_KEEP_DISTANCES);
    const float whole[4] = {0, 0, 1, 1};
    // The viewport goes back to the whole target, because the other passes do not set one and
    // expect to cover it fully.
    GrDeviceSetViewport(nullptr, whole);
    GrDeviceFlush(nullptr);
}

// The inverse of a row-major 4 x 4 matrix by cofactors; false (out zero) when the determinant's
// size is at most 1e-8.
bool Inverse4(const float m[16], float out[16]) {
    double inv[16];
    inv[0]  = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4]  = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8]  = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1]  = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5]  = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9]  = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2]  = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6]  = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3]  = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7]  = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row of m; inv[0], inv[4], inv[8] and inv[12] already hold that row's
    // cofactors.
    const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (std::fabs(det) <= 1e-8) {
        std::memset(out, 0, 16 * sizeof(float));
        return false;
    }
    for (u32 i = 0; i < 16; ++i)
        out[i] = (float)(inv[i] / det);
    return true;
}

}  // namespace

// ---- Surfaces ----------------------------------------------------------------------------------------
void PostRenderTargets::GetDims(u32 surface, u32 dims[2]) const {
    // An unknown surface number counts as full size. A width of 1366 shifted by 2 gives 341, while
    // a width of 3 gives 0 and is raised to 1; only an unset size yields 0.
    const u32 shift = surface < POST_SURFACES ? SURFACE_ROWS[surface].shift : 0;
    // A back buffer below 4 pixels still has surfaces of at least one texel each way (Update).
    dims[0] = width ? std::max(width >> shift, 1u) : 0;
    dims[1] = height ? std::max(height >> shift, 1u) : 0;
}

// Binds the test surfaces one by one and lets the flush report whether the device accepts them.
// Surfaces that were not made are skipped, and the back buffer is bound again on success and on
// failure.
bool PostRenderTargets::Validate() {
    bool ok = true;
    for (u32 surface : VALIDATE_ORDER) {
        if (!textures[surface])
            continue;
        // Flushing before the bind keeps a failure of earlier work apart from one caused by this
        // surface, and submits that work to its own target.
        if (!GrDeviceFlush(nullptr)) {
            ok = false;
            break;
        }
        GrDeviceSetRenderTarget(nullptr, textures[surface], false, nullptr);
        if (!GrDeviceFlush(nullptr)) {
            ok = false;
            break;
        }
    }
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    return ok;
}

// Brings the surfaces in mask in line with the back buffer and returns whether they can be used.
// Once it has failed it returns false at once on later calls, since failed is not cleared here or
// in Release.
bool PostRenderTargets::Update() {
    if (failed)
        return false;
    const u32 serial = GrDeviceGetResetCount(nullptr);
    const u32 w      = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH);
    const u32 h      = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
    if (w == width && h == height) {
        // With the size unchanged, the same reset count means nothing has happened since the last
        // call. A new count only needs the surfaces to pass Validate; if they do not, control
        // falls through and they are set up again.
        if (serial == resetSerial)
            return true;
        if (Validate()) {
            resetSerial = serial;
            return true;
        }
    }
    // The new size must be stored before the loop, because GetDims works from width and height.
    width       = w;
    height      = h;
    resetSerial = serial;
    if (!w || !h)
        return false;
    for (u32 surface : SURFACE_ORDER) {
        if (!(mask & (1u << surface)))
            continue;
        u32 dims[2];
        GetDims(surface, dims);
        // An existing texture is resized through its handle, so the handle stays the same and the
        // release count does not move.
        if (textures[surface])
            GrTextureResizeRenderTarget(textures[surface], dims, SURFACE_ROWS[surface].format);
        else
            textures[surface] = GrTextureCreateRenderTargetEx(dims, SURFACE_ROWS[surface].format, true);
    }
    if (Validate()) {
        GrDeviceReset(nullptr);
        // The count is read again after our own reset, so that the next call does not take that
        // reset for a new one.
        resetSerial = GrDeviceGetResetCount(nullptr);
        return true;
    }
    failed = true;
    Release();
    return false;
}

// Also clears the size and the mask, so the wanted surfaces have to be requested again before
// Update makes any.
void PostRenderTargets::Release() {
    width = height = 0;
    mask           = 0;
    for (HGrTexture& texture : textures) {
        if (texture) {
            HandleClose(texture);
            // Counts closed textures, not calls. PostProcGetSurfaceSerial returns this number, so
            // a holder of a surface handle can tell that handles have been closed since it was
            // fetched.
            ++releases;
        }
        texture = nullptr;
    }
}

HGrTexture PostSurfaceTexture(u32 surface) {
    ASSERT(surface < POST_SURFACES);
    return s_renderTargets.textures[surface];
}

// Unlike PostSurfaceTexture, accepts a number out of range and returns null for it. Null is also
// the result for a surface that has not been made.
HGrTexture PostProcGetSurface(u32 surface) {
    return surface < POST_SURFACES ? s_renderTargets.textures[surface] : nullptr;
}

u32 PostProcGetSurfaceSerial() {
    return s_renderTargets.releases;
}

// ---- Binding -------------------------------------------------------------------------------------------
void PostBindWithDepth(u32 dest, u32 depth) {
    // The back buffer's own depth has no texture here, so it is recorded as POST_SURFACE_NONE and
    // bound by passing null with the depth flag on.
    const u32 depthSurface = depth == POST_SURFACE_BACK_BUFFER_DEPTH ? POST_SURFACE_NONE : depth;
    if (s_activeRenderTarget == dest + 1 && s_activeDepthSurface == depthSurface)
        return;
    GrDeviceFlush(nullptr);  // a change of target submits what was drawn before it
    GrDeviceSetRenderTarget(nullptr, PostSurfaceTexture(dest), true,
                            depthSurface == POST_SURFACE_NONE ? nullptr : PostSurfaceTexture(depthSurface));
    s_activeRenderTarget = dest + 1;
    s_activeDepthSurface = depthSurface;
}

void PostBindClear(u32 dest, u32 depth, u32 clearFlags, u32 argb) {
    const bool withDepth    = (clearFlags & GR_CLEAR_DEPTH) != 0;
    // The depth argument counts only when the clear includes depth; without that flag a depth
    // surface passed in is ignored and none is bound.
    const u32  depthSurface = withDepth && depth != POST_SURFACE_BACK_BUFFER_DEPTH ? depth : POST_SURFACE_NONE;
    const bool depthBuffer  = withDepth || dest == POST_SURFACE_BACK_BUFFER;
    if (s_activeRenderTarget != dest + 1 || s_activeDepthSurface != depthSurface) {
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, PostSurfaceTexture(dest), depthBuffer,
                                depthSurface == POST_SURFACE_NONE ? nullptr : PostSurfaceTexture(depthSurface));
        s_activeRenderTarget = dest + 1;
        s_activeDepthSurface = depthSurface;
    }
    // The clear runs even when the bind was skipped, so calling this twice for one target clears
    // it twice.
    GrDeviceClear(nullptr, clearFlags, &argb);
}

// The target is bound even for a null or empty list, so a caller can rely on the binding
// afterwards.
void PostDrawScene(u32 dest, u32 depth, const TArray<HGrModel>* list, u32 flags) {
    PostBindWithDepth(dest, depth);
    if (list && list->Count())
        GrDeviceRenderModels(nullptr, list->Count(), list->Ptr(), flags);
}

void PostBindBackBuffer() {
    // Binding POST_SURFACE_BACK_BUFFER through the other functions stores a value above zero, so
    // this still rebinds in that case and brings the state back to zero.
    if (!s_activeRenderTarget)
        return;
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    s_activeRenderTarget = 0;
    s_activeDepthSurface = POST_SURFACE_NONE;
}

// ---- Constants and cache -------------------------------------------------------------------------------
void PostRegisterConstants() {
    for (u32 i = 0; i < POST_CONSTS; ++i)
        s_constIds[i] = GrMatConstGetId(CONST_NAMES[i]);
}

// Made on first use and kept until PostPassCacheRelease; later calls return at once, so SlotModel
// can call it for each pass.
void PostPassCacheMakeQuad() {
    if (s_quadGeoset)
        return;
    static const float QUAD[12]   = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    static const u16   INDICES[6] = {0, 1, 2, 2, 1, 3};
    // No adopt flags here, since the arrays are static and must not be freed by the geoset.
    s_quadGeoset = GrGeosetCreate(4, GR_FVF_POSITION, (void*)QUAD, 6, (u16*)INDICES, 0);
}

// Closes the models before the geosets they draw. The slots return to their empty state, so the
// next pass builds what it needs again.
void PostPassCacheRelease() {
    for (PassSlot& slot : s_slots) {
        Close(&slot.model);
        slot = PassSlot{};
    }
    for (HGrGeoset* geoset : {&s_quadGeoset, &s_gridGeoset}) {
        if (*geoset)
            HandleClose(*geoset);
        *geoset = nullptr;
    }
}

// ---- Passes --------------------------------------------------------------------------------------------
void PostProcCopy(u32 source, u32 dest) {
    ASSERT_MSG(source != POST_SURFACE_BACK_BUFFER_DEPTH, "source != POST_SURFACE_BACK_BUFFER_DEPTH");
    // The back buffer has no texture to sample, so it is copied by the device instead of drawn.
    // That path does not scale, so both surfaces must have the same size.
    if (source == POST_SURFACE_BACK_BUFFER) {
        u32 a[2], b[2];
        s_renderTargets.GetDims(source, a);
        s_renderTargets.GetDims(dest, b);
        ASSERT_MSG(a[0] == b[0] && a[1] == b[1], "s_renderTargets.GetDims(source) == s_renderTargets.GetDims(dest)");
        // Queued draws must reach the back buffer first, or the copy would lack them.
        GrDeviceFlush(nullptr);
        GrDeviceCopyBackBuffer(nullptr, PostSurfaceTexture(dest));
        return;
    }
    SetDimsInv(POST_CONST_SCREEN_DIMS_INV, source);
    DrawPass1(SLOT_COPY, "PostProcCopy", source, dest);
}

void PostProcBlurH(u32 source, u32 dest, f32 scale) {
    u32 dims[2];
    s_renderTargets.GetDims(source, dims);
    // One texel step each way goes in x and y, and the caller's scale in w. The source size must
    // not be zero, as it is divided by directly.
    SetConst(POST_CONST_BLUR_PARAMS, 1.0f / (float)dims[0], 1.0f / (float)dims[1], 0, scale);
    DrawPass1(SLOT_BLUR_H, "PostProcBlurH", source, dest);
}

void PostProcBlurV(u32 source, u32 dest, f32 scale) {
    u32 dims[2];
    s_renderTargets.GetDims(source, dims);
    SetConst(POST_CONST_BLUR_PARAMS, 1.0f / (float)dims[0], 1.0f / (float)dims[1], 0, scale);
    // Has its own slot, so a horizontal pass followed by a vertical one does not replace the
    // other's material each time.
    DrawPass1(SLOT_BLUR_V, "PostProcBlurV", source, dest);
}

void PostProcBrightPass(u32 source, u32 dest) {
    SetDimsInv(POST_CONST_SCREEN_DIMS_INV, source);
    // Shares its slot with PostProcTentDown, so running both in a frame changes the material on
    // one model back and forth.
    DrawPass1(SLOT_DOWNSAMPLE, "PostProcBright", source, dest);
}

// Draws a region of the source into a region half its size at the target's origin. The caller
// tracks the region: after 320 x 180 the next step down passes 160 x 90.
void PostProcTentDown(u32 source, u32 dest, u32 width, u32 height, bool luminance) {
    Tent(SLOT_DOWNSAMPLE, luminance ? "PostProcTentDownLum" : "PostProcTentDown", source, dest, width, height, 0.5f);
}

void PostProcTentUp(u32 source, u32 dest, u32 width, u32 height, bool luminance) {
    // The factor of 2 doubles the region, and Tent limits the result to the whole target.
    Tent(SLOT_UPSAMPLE, luminance ? "PostProcTentUpLum" : "PostProcTentUp", source, dest, width, height, 2.0f);
}

void PostProcFxaa(u32 source, u32 dest) {
    SetDimsInv(POST_CONST_SCREEN_DIMS_INV, source);
    DrawPass1(SLOT_FXAA, "PostProcFxaa", source, dest);
}

void PostProcMotionBlur(u32 source, u32 dest, f32 amount, f32 scale) {
    // Read as an offset and a factor, the first two values shrink the coordinates about the
    // centre. A scale of 1 gives 0 and 1, which changes nothing; 1.1 gives 0.05 and 0.9, so 0..1
    // becomes 0.05..0.95.
    SetConst(POST_CONST_MOTION_BLUR, (scale - 1) / 2, 2 - scale, 0, amount);
    // The half texel of the zoomed coordinate.
    SetDimsInv(POST_CONST_SCREEN_DIMS_INV, source);
    DrawPass1(SLOT_MOTION, "PostProcMotionBlur", source, dest);
}

void PostProcBloom(u32 scene, u32 bloom, u32 dest, f32 amount) {
    SetColorConstants(scene, bloom, amount);
    Combine("PostProcBloom", SLOT_COMBINE, scene, bloom, dest);
}

void PostProcBloomAddSmooth(u32 scene, u32 bloom, u32 dest, f32 amount) {
    SetColorConstants(scene, bloom, amount);
    Combine("PostProcBloomAddSmooth", SLOT_COMBINE, scene, bloom, dest);
}

void PostProcSaturation(u32 scene, u32 bloom, u32 dest, f32 amount, f32 saturation) {
    SetColorConstants(scene, bloom, amount);
    // The same mapping as in SetTintConstants, which is not called because this pass takes no
    // tint.
    const float s = saturation * 0.98f + 0.008f;
    SetConst(POST_CONST_SATURATION, s, s, s, s);
    Combine("PostProcSaturation", SLOT_COMBINE, scene, bloom, dest);
}

void PostProcSaturationTint(u32 scene, u32 bloom, u32 dest, f32 amount, f32 tintAmount, f32 saturation,
                            const f32 tint[3]) {
    SetColorConstants(scene, bloom, amount);
    SetTintConstants(tintAmount, saturation, tint);
    Combine("PostProcSaturationTint", SLOT_COMBINE, scene, bloom, dest);
}

void PostProcDistortion(u32 scene, u32 bloom, u32 dest, f32 amount, f32 tintAmount, f32 saturation,
                        const f32 tint[3], f32 amplitude, f32 frequency, f32 time) {
    SetColorConstants(scene, bloom, amount);
    SetTintConstants(tintAmount, saturation, tint);
    SetConst(POST_CONST_DISTORT_AFT, amplitude, frequency, time, 0);
    // This slot makes SlotModel choose the grid instead of the quad, so moving the pass to another
    // slot would change its geometry.
    Combine("PostProcDistortion", SLOT_DISTORTION, scene, bloom, dest);
}

void PostProcOcclusionApply(u32 source, u32 dest, f32 amount) {
    SetDimsInv(POST_CONST_SCREEN_DIMS_INV, source);
    SetConst(POST_CONST_TRANSFER_AMOUNT, amount, amount, amount, amount);
    DrawPass1(SLOT_APPLY, "PostProcOcclusionApply", source, dest);
}

// Reads the projection that is current at the time of the call, so the scene's matrices must still
// be set. The view matrix is fetched only because one call returns both.
void PostProcAmbientOcclusion(u32 depthSource, u32 dest) {
    // The second value is 15 degrees in radians, about 0.2618.
    SetConst(POST_CONST_SSAO_PARAMS, 40.0f, 15.0f * 3.14159265f / 180.0f, 0.9f, 0);
    SetDimsInv(POST_CONST_SCREEN_DIMS_INV, depthSource);
    float view[16], proj[16], inv[16];
    GrTransformGetMatrices4x4(view, proj);
    // A projection without an inverse leaves inv all zero, and four zero rows are then uploaded.
    Inverse4(proj, inv);
    for (u32 row = 0; row < 4; ++row)
        SetConst(POST_CONST_PROJ_INV0 + row, inv[row * 4], inv[row * 4 + 1], inv[row * 4 + 2], inv[row * 4 + 3]);
    SetConst(POST_CONST_PROJ_SCALE, proj[0], proj[5], proj[6], proj[10]);
    DrawPass1(SLOT_OCCLUSION, "PostProcAmbientOcclusion", depthSource, dest);
}
