// What the pass library and the manager of post-processing share: the surfaces, the render-target
// binding, the named constants and the scene drawing.
#pragma once

#include "Engine/Services/PostProc/PostProc.h"

// ---- Surfaces ------------------------------------------------------------------------------------------
constexpr u32 POST_SURFACE_NONE = 0xFFFFFFFF;

struct PostRenderTargets {
    bool       failed = false;
    u32        width = 0, height = 0;
    HGrTexture textures[POST_SURFACES] = {};  // 0 and 1 always none
    u32        resetSerial = 0;
    u32        mask        = 0;  // bit per surface to make
    u32        releases    = 0;  // surfaces released so far (PostProcGetSurfaceSerial); never reset

    void GetDims(u32 surface, u32 dims[2]) const;  // the surface's size: at least 1 each way, 0 with no back buffer
    // The surfaces for the back buffer as it is now (made, resized or validated again); false
    // when post-processing cannot run this frame. A failure stays until PostProcInit.
    bool Update();
    void Release();  // size 0, mask 0, textures closed (counted in releases)

private:
    bool Validate();
};
extern PostRenderTargets s_renderTargets;

HGrTexture PostSurfaceTexture(u32 surface);  // null for the back buffer and its depth

// ---- Binding -------------------------------------------------------------------------------------------
// 1 + the surface the pass library last bound as colour target, 0 when it bound nothing since the
// frame began (or the back buffer was bound back at its end).
extern u32 s_activeRenderTarget;
extern u32 s_activeDepthSurface;  // POST_SURFACE_NONE when no depth texture is bound

// Binds (dest, depth surface) with the depth buffer on when either differs from what is bound.
void PostBindWithDepth(u32 dest, u32 depth);
// Binds for a clear (the depth surface when clearFlags has GR_CLEAR_DEPTH), then clears.
void PostBindClear(u32 dest, u32 depth, u32 clearFlags, u32 argb);
// Scene drawing: binds (dest, depth) and queues the list's models with the flags (no flush).
void PostDrawScene(u32 dest, u32 depth, const TArray<HGrModel>* list, u32 flags);
// The back buffer bound again when the pass library had bound anything.
void PostBindBackBuffer();

// ---- Named constants -------------------------------------------------------------------------------------
enum PostConst : u32 {
    POST_CONST_BLOOM_AMOUNT, POST_CONST_BLOOM_DIMS_INV, POST_CONST_BLUR_PARAMS, POST_CONST_DISTORT_AFT,
    POST_CONST_MOTION_BLUR, POST_CONST_LEVELS, POST_CONST_SATURATION, POST_CONST_SCREEN_DIMS_INV,
    POST_CONST_SCREEN_VIEWPORT, POST_CONST_TINT_COLOR, POST_CONST_TINT_COLOR_COMP, POST_CONST_TRANSFER_AMOUNT,
    POST_CONST_PROJ_INV0, POST_CONST_PROJ_INV1, POST_CONST_PROJ_INV2, POST_CONST_PROJ_INV3, POST_CONST_PROJ_SCALE,
    POST_CONST_CAMERA_POSITION, POST_CONST_SSAO_PARAMS, POST_CONSTS
};
void PostRegisterConstants();  // the 19 names through GrMatConstGetId, in this order

// ---- Pass cache ------------------------------------------------------------------------------------------
void PostPassCacheMakeQuad();   // the quad geoset, when missing
void PostPassCacheRelease();    // geosets and every slot's model
