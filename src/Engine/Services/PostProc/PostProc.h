// Post-processing: the frame's world models drawn into off-screen surfaces sized to the back
// buffer and combined into the back buffer with screen-space effects: bloom (quarter size or the
// multi-level HD form), desaturation and tint, the radial distortion, the zoom-style motion blur,
// ambient occlusion and FXAA. The effects fade in and out by followers (Ui/Spring); where the
// device cannot, the frame is drawn directly (with the grey bloom quad).
//
//   Start      PostProcInit, PostProcShutdown, PostProcIsInitialized
//   Fades      PostProcFadeIn, PostProcFadeOut
//   Bases      PostProcSetBloom, PostProcSetTintBase, PostProcReset (the environment's blend)
//   Targets    PostProcSetBloomTarget, PostProcSetDistortion, PostProcSetMotionBlur, PostProcSetTint
//   Frame      PostProcUpdate, PostProcRender
//   Surfaces   POST_SURFACE_*, PostProcGetSurface, PostProcGetSurfaceSerial
//   Passes     PostProcCopy ... PostProcAmbientOcclusion (the pass library, each a full-screen model
//              with a material of the built-in shader data, PostProcShaderData.h)
//
// Everything goes through the graphics device (render targets, viewports, device-wide shader
// constants, model rendering). Game thread only; all state is program-wide.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"

// ---- Surfaces ----------------------------------------------------------------------------------------
constexpr u32 POST_SURFACE_BACK_BUFFER       = 0;  // the back buffer itself (no texture)
constexpr u32 POST_SURFACE_BACK_BUFFER_DEPTH = 1;  // its depth buffer (never a pass source)
constexpr u32 POST_SURFACE_HALF_A            = 2;  // width / 2, height / 2
constexpr u32 POST_SURFACE_HALF_B            = 3;
constexpr u32 POST_SURFACE_QUARTER_A         = 4;  // width / 4, height / 4
constexpr u32 POST_SURFACE_QUARTER_B         = 5;
constexpr u32 POST_SURFACE_SCENE             = 6;  // full size
constexpr u32 POST_SURFACE_FULL_B            = 7;
constexpr u32 POST_SURFACE_DEPTH             = 8;  // full size, depth
constexpr u32 POST_SURFACES                  = 9;

// ---- Pass flags (PostProcUpdate, PostProcRender) and the request bits of PostProcInit -------------------
constexpr u32 POST_PASS_BLOOM     = 0x1;
constexpr u32 POST_PASS_BLOOM_HD  = 0x2;
constexpr u32 POST_PASS_OVERLAY   = 0x4;
constexpr u32 POST_PASS_MOTION    = 0x8;
constexpr u32 POST_PASS_COLOR     = 0x10;
constexpr u32 POST_PASS_FXAA      = 0x20;
constexpr u32 POST_PASS_OCCLUSION = 0x40;

// ---- The manager ---------------------------------------------------------------------------------------
// Limits the request by the device's capabilities (metric 19) and video memory (metric 25), makes
// the surfaces and pass resources and registers the named constants.
void PostProcInit(u32 requestedMask);
void PostProcShutdown();  // releases everything and returns every state to its start
bool PostProcIsInitialized();
void PostProcFadeIn(f32 smoothTime);
void PostProcFadeOut(f32 smoothTime);  // 0 switches every blended effect off at once

void PostProcSetBloom(f32 amount, bool addSmooth);  // the bloom base
// The tint base: amount, colour (B, G, R bytes) and saturation.
void PostProcSetTintBase(f32 tintAmount, const u8 colour[3], f32 saturation);
// Fade and bases back to none (no bloom, no tint, full saturation); surfaces stay.
void PostProcReset();
void PostProcSetBloomTarget(f32 value);
void PostProcSetDistortion(f32 amplitude, f32 frequency, f32 speed);
void PostProcSetMotionBlur(f32 amount, f32 scale);
void PostProcSetTint(f32 tintAmount, const u8 colour[3], f32 saturation);  // colour B, G, R

void PostProcUpdate(f32 seconds);  // advances the fade and the followers, decides the passes
// Draws the frame: scene (and overlay, sort order 16, when given and not empty) through the
// passes into the back buffer; clear: the scene's target is cleared in colour and depth with
// clearColour (ARGB), else in depth only.
void PostProcRender(const TArray<HGrModel>* scene, const TArray<HGrModel>* overlay, bool clear, u32 clearColour);

HGrTexture PostProcGetSurface(u32 surface);  // null for 0, 1 and surfaces not made
// Changes whenever a surface is released (a shutdown, surfaces that failed to validate). The
// handle table gives closed handle numbers out again, so a holder of a surface compares this as
// well as the handle: the same number under another serial may name a surface made since.
u32        PostProcGetSurfaceSerial();

// ---- The pass library ------------------------------------------------------------------------------------
// Each draws one full-screen model into `dest` and flushes. Sources are surfaces 2-8 (the back
// buffer only for PostProcCopy, which then copies it).
void PostProcCopy(u32 source, u32 dest);
void PostProcBlurH(u32 source, u32 dest, f32 scale);
void PostProcBlurV(u32 source, u32 dest, f32 scale);
void PostProcBrightPass(u32 source, u32 dest);
// The region (w x h pixels at the top-left of the source, in the back end's viewport corner) goes
// into (w >> 1) x (h >> 1) pixels of dest (downsample) or 2w x 2h (upsample).
void PostProcTentDown(u32 source, u32 dest, u32 width, u32 height, bool luminance);
void PostProcTentUp(u32 source, u32 dest, u32 width, u32 height, bool luminance);
void PostProcFxaa(u32 source, u32 dest);
void PostProcMotionBlur(u32 source, u32 dest, f32 amount, f32 scale);
void PostProcBloom(u32 scene, u32 bloom, u32 dest, f32 amount);
void PostProcBloomAddSmooth(u32 scene, u32 bloom, u32 dest, f32 amount);
void PostProcSaturation(u32 scene, u32 bloom, u32 dest, f32 amount, f32 saturation);
void PostProcSaturationTint(u32 scene, u32 bloom, u32 dest, f32 amount, f32 tintAmount, f32 saturation,
                            const f32 tint[3]);
void PostProcDistortion(u32 scene, u32 bloom, u32 dest, f32 amount, f32 tintAmount, f32 saturation,
                        const f32 tint[3], f32 amplitude, f32 frequency, f32 time);
void PostProcOcclusionApply(u32 source, u32 dest, f32 amount);
void PostProcAmbientOcclusion(u32 depthSource, u32 dest);
