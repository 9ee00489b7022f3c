// Agent shadows: every character on the ground casts a shadow drawn as a ground overlay. A blob
// shadow shows one shared soft texture scaled to the model; a shaped shadow shows the model's own
// silhouette, rendered each frame from the light's direction into a texture of a fixed pool that
// is handed to the characters nearest the focus agent. When the nearest set changes, the shadows
// that lose or gain a texture fade out, switch and fade in again. The shadow type (the agent
// view's one preference) chooses the pool.
//
//   AvShadowInit, AvShadowShutdown       the light, the blob texture, the render texture and the pool
//   AvShadowCreate                       a character's shadow (closed with HandleClose)
//   AvShadowUpdate                       once a frame per visible character
//   AvShadowFadeOut                      fades a shadow out (0 s: shows it again at once)
//   AvShadowUpdateProximity              hands the pool to the shadows nearest the focus agent
//   AvShadowEndTransitions               switches the shadows whose fade-out has ended
//   AvShadowSetType, AvShadowGetType     the shadow type 0-4 (3 before any is set)
//   AvShadowDistanceMax                  the camera distance from which characters have no shadow
//
// Types 0 and 1 give blobs only; 2 a pool of one 128 x 128 texture, 3 of nine, 4 of thirty-two
// 256 x 256 textures. Without render-to-texture (bit 0x100000 of device metric 19) every shadow
// is a blob. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Model/Model.h"

HANDLE_DECLARE(HShadow);

constexpr u32   AV_SHADOW_TYPES            = 5;
constexpr u32   AV_SHADOW_TYPE_DEFAULT     = 3;
constexpr u32   AV_SHADOW_CAP_RENDER       = 0x100000;  // device metric 19: render-to-texture
constexpr u32   AV_SHADOW_BLOB_FILE        = 9087;
constexpr u32   AV_SHADOW_RENDER_SIZE      = 256;       // the render texture the model is drawn into
constexpr u32   AV_SHADOW_OVERLAY_LAYER    = 10;        // the overlay's layer value
constexpr float AV_SHADOW_RADIUS_MAX       = 150.0f;    // scaled size from which a model is a blob for life
constexpr float AV_SHADOW_HEIGHT_MAX       = 200.0f;
constexpr float AV_SHADOW_GROW             = 10.0f;     // added to an extent that grows
constexpr u32   AV_SHADOW_SHRINK_FRAMES    = 500;       // frames without growth before the extent shrinks
constexpr float AV_SHADOW_FADE_NEAR        = 1000.0f;   // camera distance where the distance fade starts
constexpr float AV_SHADOW_FAR              = 1500.0f;
constexpr float AV_SHADOW_FAR_HIGH         = 2500.0f;   // with shadow quality 4
constexpr float AV_SHADOW_TRANSITION_RATE  = 4.0f;      // a quarter-second fade
constexpr float AV_SHADOW_ELEVATION_MIN    = 0.69813174f;  // 40 degrees
constexpr float AV_SHADOW_ELEVATION_MAX    = 1.4835298f;   // 85 degrees
constexpr float AV_SHADOW_LIGHT_DISTANCE   = 12500.0f;
constexpr float AV_SHADOW_LIGHT_DEPTH      = 25000.0f;
constexpr float AV_SHADOW_VIEWPORT_INSET   = 0.01015625f;
constexpr float AV_SHADOW_DEPTH            = 1.0f / 1024.0f;

void AvShadowInit();
void AvShadowShutdown();

// A shadow for a character's model at its position; priority for the focus agent's own, which
// always sorts first and hands the pool out again around its position.
HShadow AvShadowCreate(HModel model, const Vec3* position, bool priority);
// distance: the character's distance from the camera, below AvShadowDistanceMax. *rendered is
// true when the model was animated and drawn into its shadow texture this frame (the caller then
// does not advance it again).
void AvShadowUpdate(HShadow shadow, HModel model, const Vec3* position, u32 plane, float elapsedSeconds,
                    float animationSpeed, float distance, bool* rendered);
void AvShadowFadeOut(HShadow shadow, float seconds);
void AvShadowUpdateProximity(u32 focusAgent);
void AvShadowEndTransitions();
void AvShadowSetType(u32 type);  // asserts a type below AV_SHADOW_TYPES
u32  AvShadowGetType();
// 2500 with the shadow quality preference at 4, else 1500.
float AvShadowDistanceMax();

// A shadow's state, for tests and diagnostics.
struct AvShadowInfo {
    i32         group;        // -1: a blob
    i32         texture;      // the pool texture held, -1 none
    i32         targetGroup;  // where a running transition goes
    bool        inTransition;
    bool        pooled;       // takes part in the pool (false: a blob for life)
    float       fade, fadeRate;
    float       extentRadius, extentHeight;
    float       distanceKey;
    HMapOverlay overlay;
};
void       AvShadowGetInfo(HShadow shadow, AvShadowInfo* info);
u32        AvShadowGetPoolSize();                  // textures in the pool
HGrTexture AvShadowGetPoolTexture(u32 index);      // no new reference; null past the pool
HGrTexture AvShadowGetBlobTexture();               // no new reference
HGrTexture AvShadowGetRenderTexture();             // no new reference; null for types 0 and 1
u32        AvShadowGetTransitionCount();
