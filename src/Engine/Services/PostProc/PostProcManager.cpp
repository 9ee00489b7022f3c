// The manager of post-processing: the effect parameters with their bases and followers, the fade,
// the choice of passes each frame and the frame's drawing through the pass library.
#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Services/PostProc/PostProcPriv.h"
#include "Engine/Services/PostProc/PostProcTest.h"
#include "Ui/Spring/UiSpring.h"

#include <cmath>

namespace {

// Turns bases and targets from the PostProcSet calls into a drawn frame. PostProcUpdate advances
// the springs, blends bases and followers by the fade into output values and derives the pass
// flags; PostProcRender then picks surfaces and passes from those flags. Both work on the shared
// s_manager, so new strengths reach the picture through the next PostProcUpdate. PostProcInit has
// to run before effects can show, since the flags are masked by the bits it enables; without them,
// or without usable surfaces, the scene goes through RenderDirect.
constexpr float EPSILON = 1.0f / 512.0f;

// Marks an effect as given a target since the last full fade-out or reset. While its bit is clear,
// the setter places the follower outright, so it does not spring from a stale value;
// PostProcUpdate clears the bits once the fade is out.
constexpr u32 STARTED_BLOOM      = 0x1;
constexpr u32 STARTED_DISTORTION = 0x2;
constexpr u32 STARTED_MOTION     = 0x4;
constexpr u32 STARTED_COLOR      = 0x8;

// Device capabilities (metric 19) the manager tests.
constexpr u32 CAPS_NEEDED      = 0x104000;
constexpr u32 CAPS_REFUSED     = 0x200;
constexpr u32 CAPS_ADVANCED    = 0x40000;
constexpr u32 CAPS_OCCLUSION   = 0x400000;
constexpr u32 MEMORY_NEEDED    = 0x2000000;

// Bloom, motion and colour have three layers each: a base, a follower that springs to a target,
// and an Out value blended from both for the drawing. The initial values are the state
// PostProcShutdown restores; the pairs of 0 and 1 are neutral, amount 0 at scale 1 and tint 0 at
// full saturation.
struct Manager {
    UiSpring  fade           = {1.0f, 0, 0, 0};
    float     bloomBase      = 0;
    bool      bloomAddSmooth = false;
    UiSpring  bloom          = {1.0f, 0, 0, 0};
    float     motionBase[2]  = {0, 1};
    UiSpring2 motion         = {1.0f, 0, 0, 0, 0, 0, 0};
    float     colorBase[2]   = {0, 1};
    UiSpring2 color          = {1.0f, 0, 0, 0, 0, 0, 0};
    float     tintBase[3]    = {1, 1, 1};
    UiSpring3 tint           = {1.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    UiSpring3 distortion     = {1.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    float     distortionTime = 0;
    u32       started        = 0;
    u32       enabled        = 0;
    float     bloomOut       = 0;
    float     motionOut[2]   = {0, 1};
    float     colorOut[2]    = {0, 1};
    float     tintOut[3]     = {1, 1, 1};
    u32       passFlags      = 0;
    bool      initialized    = false;
};

Manager s_manager;

// The fallback bloom quad of direct drawing, and the list it is drawn with (kept between frames).
HGrModel         s_bloomQuad = nullptr;
TArray<HGrModel> s_directList;

// Touches neither the followers nor the Out values. With the fade and its target at 0, the next
// PostProcUpdate copies the bases out, and only then do the drawn strengths change.
void ClearEffects() {
    Manager& m        = s_manager;
    m.fade.target     = 0;
    m.fade.current    = 0;
    m.bloomBase       = 0;
    m.bloomAddSmooth  = false;
    m.started         = 0;
    m.motionBase[0]   = 0;
    m.motionBase[1]   = 1;
    m.colorBase[0]    = 0;
    m.colorBase[1]    = 1;
    for (float& c : m.tintBase)
        c = 1;
}

void MakeBloomQuad() {
    const u32   white    = 0xFFFFFFFF;
    HGrTexture  texture  = GrTextureCreateColor(&white);
    const u32   op       = 14, argument = 26;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &argument, nullptr, nullptr, 0x3E0, 15);
    const float rect[4]  = {0, 0, 1, 1};
    s_bloomQuad          = GrBuildQuadModel(rect, 0, 1, material);
    HandleClose(material);
    HandleClose(texture);
    // The three transforms are saved, replaced and restored, so the caller's survive. The
    // projection covers the same 0 to 1 rectangle as the quad, which therefore fills the view.
    for (u32 transform : {GR_TRANSFORM_WORLD, GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW})
        GrTransformPush(transform);
    for (u32 transform : {GR_TRANSFORM_WORLD, GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW})
        GrTransformIdentity(transform);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, rect, 1.0f);
    GrModelSetFrustumArray(1, &s_bloomQuad);
    GrModelSetTransform(s_bloomQuad, 0);
    for (u32 transform : {GR_TRANSFORM_WORLD, GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW})
        GrTransformPop(transform, 1);
}

// Direct drawing: the scene (with the grey bloom quad) cleared and drawn into the current target.
void RenderDirect(const TArray<HGrModel>* scene, u32 clearFlags, u32 clearColour, u32 debugMode) {
    const Manager&    m    = s_manager;
    TArray<HGrModel>& list = s_directList;
    list.Clear();
    if (scene && scene->Count())
        list.Append(scene->Ptr(), scene->Count());
    if (m.bloomOut > 0 && debugMode <= 1) {
        if (!s_bloomQuad)
            MakeBloomQuad();
        // A bloom of 1 gives 0.25 * 255 + 128, rounded down to 191, or 159 with add-smooth.
        // Without add-smooth a bloom of 2 already reaches 255, and the cap keeps larger ones
        // within a byte.
        const u32 g    = std::min(MathFloorU(m.bloomOut * (m.bloomAddSmooth ? 0.125f : 0.25f) * 255 + 128), 255u);
        const u32 argb = g << 24 | g << 16 | g << 8 | g;
        GrModelSetColor(s_bloomQuad, &argb);
        list.Add(s_bloomQuad);
    }
    GrDeviceClear(nullptr, clearFlags, &clearColour);
    if (list.Count())
        GrDeviceRenderModels(nullptr, list.Count(), list.Ptr(), 0);
    GrDeviceFlush(nullptr);
}

// The levels of HD bloom for a back buffer: one a doubling of its diagonal from about 137
// pixels; a smaller one (down to no pixel, whose logarithm is minus infinity) takes the first.
u32 HdLevels(u32 width, u32 height) {
    float diagonal = (float)width * (float)width + (float)height * (float)height;
    MathSqrt(&diagonal);
    // 1920 x 1080 has a diagonal of about 2203, which gives log2(16.06) and so 4 levels.
    const float levels = MathRoundF(std::log2(diagonal * 0.021875f / 3.0f));
    // Compared as a float first, because converting minus infinity to an integer is undefined.
    return levels >= 1.0f ? (u32)levels : 1;
}

}  // namespace

// ---- Start and stop ---------------------------------------------------------------------------------------
void PostProcInit(u32 requestedMask) {
    Manager&  m      = s_manager;
    const u32 caps   = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    const u32 memory = GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY);
    u32       supported = 0;
    if ((caps & (CAPS_NEEDED | CAPS_REFUSED)) == CAPS_NEEDED && memory >= MEMORY_NEEDED) {
        // Bloom, overlay, motion and colour. The advanced capability adds HD bloom, FXAA and
        // occlusion, and occlusion needs a capability of its own as well.
        supported = 0x1D;
        if (caps & CAPS_ADVANCED)
            supported |= 0x62;
    }
    if (!(caps & CAPS_OCCLUSION))
        supported &= ~POST_PASS_OCCLUSION;
    m.enabled = supported & requestedMask;
    // One bit for each POST_SURFACE_ number: 0x70 is the quarter pair and the scene, 0xC the half
    // pair, 0x80 the second full-size surface, and 0x18C the half pair, that surface and the
    // depth.
    u32 surfaceMask = 0x70;
    if (m.enabled & POST_PASS_BLOOM_HD)
        surfaceMask |= 0xC;
    if (m.enabled & POST_PASS_FXAA)
        surfaceMask |= 0x80;
    if (m.enabled & POST_PASS_OCCLUSION)
        surfaceMask |= 0x18C;
    // With nothing enabled no surface is requested, and PostProcRender draws directly because its
    // flags are masked to 0.
    if (m.enabled) {
        PostPassCacheMakeQuad();
        s_renderTargets.mask |= surfaceMask;
        s_renderTargets.failed = false;
        s_renderTargets.Update();
        PostRegisterConstants();
    }
    m.initialized = true;
}

void PostProcShutdown() {
    PostPassCacheRelease();
    s_renderTargets.Release();
    s_renderTargets.failed      = false;
    s_renderTargets.resetSerial = 0;
    if (s_bloomQuad)
        HandleClose(s_bloomQuad);
    s_bloomQuad          = nullptr;
    s_directList.Free();
    s_activeRenderTarget = 0;
    s_activeDepthSurface = POST_SURFACE_NONE;
    // Clears the enabled bits too, so until the next PostProcInit the scene is drawn directly.
    s_manager            = Manager{};
}

bool PostProcIsInitialized() {
    return s_manager.initialized;
}

// ---- Effects --------------------------------------------------------------------------------------------
void PostProcFadeIn(f32 smoothTime) {
    s_manager.fade.smoothTime = smoothTime;
    s_manager.fade.target     = 1.0f;
}

void PostProcFadeOut(f32 smoothTime) {
    if (smoothTime == 0) {
        s_manager.fade.target  = 0;
        s_manager.fade.current = 0;
        return;
    }
    s_manager.fade.smoothTime = smoothTime;
    s_manager.fade.target     = 0;
}

void PostProcSetBloom(f32 amount, bool addSmooth) {
    s_manager.bloomBase      = amount;
    s_manager.bloomAddSmooth = addSmooth;
}

void PostProcSetTintBase(f32 tintAmount, const u8 colour[3], f32 saturation) {
    Manager& m     = s_manager;
    m.colorBase[0] = tintAmount;
    m.colorBase[1] = saturation;
    // The bytes come as B, G, R and the floats are kept as R, G, B, so {0, 128, 255} becomes about
    // {1, 0.502, 0}.
    m.tintBase[0]  = colour[2] / 255.0f;
    m.tintBase[1]  = colour[1] / 255.0f;
    m.tintBase[2]  = colour[0] / 255.0f;
}

void PostProcReset() {
    ClearEffects();
}

void PostProcSetBloomTarget(f32 value) {
    Manager& m      = s_manager;
    m.bloom.target  = value;
    // The first target starts from the base, so bloom leaves from its resting strength.
    if (!(m.started & STARTED_BLOOM)) {
        m.bloom.current = m.bloomBase;
        m.started |= STARTED_BLOOM;
    }
}

void PostProcSetDistortion(f32 amplitude, f32 frequency, f32 speed) {
    Manager& m            = s_manager;
    m.distortion.targetX  = amplitude;
    m.distortion.targetY  = frequency;
    m.distortion.targetZ  = speed;
    // The amplitude grows from 0, while frequency and speed start at their targets, so the first
    // wave swells without changing its shape on the way in.
    if (!(m.started & STARTED_DISTORTION)) {
        m.distortion.currentX = 0;
        m.distortion.currentY = frequency;
        m.distortion.currentZ = speed;
        m.distortionTime      = 0;
        m.started |= STARTED_DISTORTION;
    }
}

void PostProcSetMotionBlur(f32 amount, f32 scale) {
    Manager& m        = s_manager;
    m.motion.targetX  = amount;
    m.motion.targetY  = scale;
    if (!(m.started & STARTED_MOTION)) {
        m.motion.currentX = amount;
        m.motion.currentY = scale;
        m.started |= STARTED_MOTION;
    }
}

void PostProcSetTint(f32 tintAmount, const u8 colour[3], f32 saturation) {
    Manager& m      = s_manager;
    m.color.targetX = tintAmount;
    m.color.targetY = saturation;
    m.tint.targetX  = colour[2] / 255.0f;
    m.tint.targetY  = colour[1] / 255.0f;
    m.tint.targetZ  = colour[0] / 255.0f;
    if (!(m.started & STARTED_COLOR)) {
        m.color.currentX = m.color.targetX;
        m.color.currentY = m.color.targetY;
        m.tint.currentX  = m.tint.targetX;
        m.tint.currentY  = m.tint.targetY;
        m.tint.currentZ  = m.tint.targetZ;
        m.started |= STARTED_COLOR;
    }
}

// ---- Frame -------------------------------------------------------------------------------------------------
void PostProcUpdate(f32 seconds) {
    Manager& m  = s_manager;
    m.passFlags = 0;
    UiSpringUpdate(&m.fade, seconds);
    // Both tests are needed: a fade that has just been started inwards is still near 0 but has a
    // target of 1, and must go on to the blend.
    if (m.fade.current <= EPSILON && m.fade.target <= 0) {
        m.bloomOut     = m.bloomBase;
        m.motionOut[0] = m.motionBase[0];
        m.motionOut[1] = m.motionBase[1];
        m.colorOut[0]  = m.colorBase[0];
        m.colorOut[1]  = m.colorBase[1];
        for (u32 i = 0; i < 3; ++i)
            m.tintOut[i] = m.tintBase[i];
        m.started = 0;
    } else {
        UiSpringUpdate(&m.fade, seconds);
        const float fade = m.fade.current;
        if (m.started & STARTED_DISTORTION) {
            UiSpring3Update(&m.distortion, seconds);
            // Summing speed times elapsed time keeps the phase continuous when the speed changes.
            m.distortionTime += seconds * m.distortion.currentZ;
        }
        if (m.started & STARTED_BLOOM) {
            UiSpringUpdate(&m.bloom, seconds);
            // Base 0.2, follower 1.0 and fade 0.5 give 0.6; at fade 0 the base remains.
            m.bloomOut = m.bloomBase + (m.bloom.current - m.bloomBase) * fade;
        } else {
            m.bloomOut = m.bloomBase;
        }
        if (m.started & STARTED_MOTION) {
            UiSpring2Update(&m.motion, seconds);
            const float2 base = {m.motionBase[0], m.motionBase[1]}, current = {m.motion.currentX, m.motion.currentY};
            float2       out;
            Vec2Lerp(&out, &base, &current, fade);
            m.motionOut[0] = out.x;
            m.motionOut[1] = out.y;
        } else {
            m.motionOut[0] = m.motionBase[0];
            m.motionOut[1] = m.motionBase[1];
        }
        if (m.started & STARTED_COLOR) {
            UiSpring2Update(&m.color, seconds);
            UiSpring3Update(&m.tint, seconds);
            const float2 base = {m.colorBase[0], m.colorBase[1]}, current = {m.color.currentX, m.color.currentY};
            float2       out;
            Vec2Lerp(&out, &base, &current, fade);
            m.colorOut[0]         = out.x;
            m.colorOut[1]         = out.y;
            const float follow[3] = {m.tint.currentX, m.tint.currentY, m.tint.currentZ};
            for (u32 i = 0; i < 3; ++i)
                m.tintOut[i] += (follow[i] - m.tintOut[i]) * fade;
        } else {
            m.colorOut[0] = m.colorBase[0];
            m.colorOut[1] = m.colorBase[1];
            for (u32 i = 0; i < 3; ++i)
                m.tintOut[i] = m.tintBase[i];
        }
    }
    // Strengths up to 1/512 count as off. HD only selects the form of bloom, so its flag is never
    // set without the bloom flag.
    if (m.bloomOut > EPSILON) {
        m.passFlags |= POST_PASS_BLOOM;
        if (m.enabled & POST_PASS_BLOOM_HD)
            m.passFlags |= POST_PASS_BLOOM_HD;
    }
    if (m.motionOut[0] > EPSILON)
        m.passFlags |= POST_PASS_MOTION;
    if (m.colorOut[0] > EPSILON || m.colorOut[1] < 0.98f)
        m.passFlags |= POST_PASS_COLOR;
    // These two have no strength to test and run whenever they are enabled.
    m.passFlags |= m.enabled & (POST_PASS_FXAA | POST_PASS_OCCLUSION);
}

void PostProcRender(const TArray<HGrModel>* scene, const TArray<HGrModel>* overlay, bool clear, u32 clearColour) {
    Manager& m          = s_manager;
    const bool hasOverlay = overlay && overlay->Count();
    u32      flags      = m.passFlags | (hasOverlay ? POST_PASS_OVERLAY : 0);
    // An overlay alone is enough to take the surface path, provided its bit is enabled.
    flags &= m.enabled;
    const u32 clearFlags = clear ? (GR_CLEAR_COLOR | GR_CLEAR_DEPTH) : GR_CLEAR_DEPTH;
    const u32 debugMode  = GrDeviceGetDebugMode(nullptr);
    if (!GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_QUALITY) || debugMode > 1 || !flags) {
        RenderDirect(scene, clearFlags, clearColour, debugMode);
        return;
    }
    ASSERT_MSG(!s_activeRenderTarget, "!s_activeRenderTarget");
    if (!s_renderTargets.Update()) {
        RenderDirect(scene, clearFlags, clearColour, debugMode);
        return;
    }

    const bool occlusion   = (flags & POST_PASS_OCCLUSION) != 0;
    // Occlusion reads the depth as a pass source, which the back buffer's depth cannot be, so the
    // scene then uses surface 8.
    const u32  depth       = occlusion ? POST_SURFACE_DEPTH : POST_SURFACE_BACK_BUFFER_DEPTH;
    const bool multisample = GrDeviceGetMetric(nullptr, GR_METRIC_MULTISAMPLE) != 0;
    const bool motion      = (flags & POST_PASS_MOTION) != 0;

    // The scene into surface 6.
    if (!multisample && !motion) {
        PostBindClear(POST_SURFACE_SCENE, depth, clearFlags, clearColour);
        if (occlusion) {
            // Opaque models go first so that occlusion is worked out from their depth and darkens
            // only them; the rest are drawn on top afterwards, untouched by it.
            PostDrawScene(POST_SURFACE_SCENE, depth, scene, GR_RENDER_ONLY_OPAQUE);
            PostProcAmbientOcclusion(POST_SURFACE_DEPTH, POST_SURFACE_FULL_B);
            PostProcBlurH(POST_SURFACE_FULL_B, POST_SURFACE_HALF_A, 1.0f);
            PostProcBlurV(POST_SURFACE_HALF_A, POST_SURFACE_HALF_B, 1.0f);
            PostProcOcclusionApply(POST_SURFACE_HALF_B, POST_SURFACE_SCENE, 1.0f);
            PostDrawScene(POST_SURFACE_SCENE, depth, scene, GR_RENDER_SKIP_OPAQUE);
        } else {
            PostDrawScene(POST_SURFACE_SCENE, depth, scene, 0);
        }
    } else {
        if (occlusion) {
            // Only the depth of this extra opaque drawing matters, since the back buffer's own
            // depth cannot be sampled. Surface 7 becomes the target of the occlusion pass next, so
            // its colour is not cleared.
            PostBindClear(POST_SURFACE_FULL_B, POST_SURFACE_DEPTH, GR_CLEAR_DEPTH, clearColour);
            PostDrawScene(POST_SURFACE_FULL_B, POST_SURFACE_DEPTH, scene, GR_RENDER_ONLY_OPAQUE);
            PostProcAmbientOcclusion(POST_SURFACE_DEPTH, POST_SURFACE_FULL_B);
            PostProcBlurH(POST_SURFACE_FULL_B, POST_SURFACE_HALF_B, 1.0f);
            PostProcBlurV(POST_SURFACE_HALF_B, POST_SURFACE_HALF_A, 1.0f);
        }
        PostBindClear(POST_SURFACE_BACK_BUFFER, POST_SURFACE_BACK_BUFFER_DEPTH, clearFlags, clearColour);
        if (occlusion) {
            PostDrawScene(POST_SURFACE_BACK_BUFFER, POST_SURFACE_BACK_BUFFER_DEPTH, scene, GR_RENDER_ONLY_OPAQUE);
            PostProcOcclusionApply(POST_SURFACE_HALF_A, POST_SURFACE_BACK_BUFFER, 1.0f);
            PostDrawScene(POST_SURFACE_BACK_BUFFER, POST_SURFACE_BACK_BUFFER_DEPTH, scene, GR_RENDER_SKIP_OPAQUE);
        } else {
            PostDrawScene(POST_SURFACE_BACK_BUFFER, POST_SURFACE_BACK_BUFFER_DEPTH, scene, 0);
        }
        // Surface 6 has not been written yet on this path, so the blur reads what it still holds
        // from before this frame. It has to run ahead of the copy below, which replaces those
        // contents.
        if (motion)
            PostProcMotionBlur(POST_SURFACE_SCENE, POST_SURFACE_BACK_BUFFER, m.motionOut[0], m.motionOut[1]);
        PostProcCopy(POST_SURFACE_BACK_BUFFER, POST_SURFACE_SCENE);
    }

    // FXAA needs a source other than its destination, so the combined picture stops in surface 7
    // first, whose occlusion contents are no longer needed.
    u32 dest = (flags & POST_PASS_FXAA) ? POST_SURFACE_FULL_B : POST_SURFACE_BACK_BUFFER;
    if (!(flags & (POST_PASS_BLOOM | POST_PASS_COLOR))) {
        PostProcCopy(POST_SURFACE_SCENE, dest);
    } else {
        u32 bloomSource = POST_SURFACE_QUARTER_A;
        if (flags & POST_PASS_BLOOM_HD) {
            const u32 width = s_renderTargets.width, height = s_renderTargets.height;
            const u32 levels = HdLevels(width, height);
            PostProcTentDown(POST_SURFACE_SCENE, POST_SURFACE_HALF_A, width, height, true);
            u32 last = POST_SURFACE_HALF_A;
            // The two half surfaces take turns as source and target while the used region at the
            // top-left halves. For 1920 x 1080 and 4 levels the first pass above leaves 960 x 540,
            // and this loop goes on to 480 x 270, 240 x 135 and 120 x 67.
            for (u32 i = 1; i < levels; ++i) {
                const u32 next = last == POST_SURFACE_HALF_A ? POST_SURFACE_HALF_B : POST_SURFACE_HALF_A;
                PostProcTentDown(last, next, width >> i, height >> i, false);
                last = next;
            }
            // Takes as many steps up as the loop above took down, so the result always ends in
            // surface 2. With 4 levels the source regions are 120 x 67, 240 x 135 and 480 x 270,
            // and the last step fills 960 x 540.
            for (u32 j = levels; j >= 2; --j) {
                const u32 next = last == POST_SURFACE_HALF_A ? POST_SURFACE_HALF_B : POST_SURFACE_HALF_A;
                PostProcTentUp(last, next, width >> j, height >> j, false);
                last = next;
            }
            bloomSource = last;
        } else {
            // Two rounds of both blurs widen the glow, and the even number of passes brings it
            // back to QUARTER_A, where bloomSource points.
            PostProcBrightPass(POST_SURFACE_SCENE, POST_SURFACE_QUARTER_A);
            PostProcBlurH(POST_SURFACE_QUARTER_A, POST_SURFACE_QUARTER_B, 1.0f);
            PostProcBlurV(POST_SURFACE_QUARTER_B, POST_SURFACE_QUARTER_A, 1.0f);
            PostProcBlurH(POST_SURFACE_QUARTER_A, POST_SURFACE_QUARTER_B, 1.0f);
            PostProcBlurV(POST_SURFACE_QUARTER_B, POST_SURFACE_QUARTER_A, 1.0f);
        }
        // Exactly one combining pass runs in this branch. Distortion is tested first because its
        // pass takes the bloom, tint and saturation values as well.
        if (m.started & STARTED_DISTORTION) {
            // The fade scales the amplitude here, as distortion has no base to blend with.
            PostProcDistortion(POST_SURFACE_SCENE, bloomSource, dest, m.bloomOut, m.colorOut[0], m.colorOut[1],
                               m.tintOut, m.distortion.currentX * m.fade.current, m.distortion.currentY,
                               m.distortionTime);
        } else if (flags & POST_PASS_COLOR) {
            // The colour passes have no add-smooth form, so the two settings must not meet here.
            ASSERT_MSG(!m.bloomAddSmooth, "!s_bloomAddSmooth");
            if (m.colorOut[0] > 0)
                PostProcSaturationTint(POST_SURFACE_SCENE, bloomSource, dest, m.bloomOut, m.colorOut[0],
                                       m.colorOut[1], m.tintOut);
            else
                PostProcSaturation(POST_SURFACE_SCENE, bloomSource, dest, m.bloomOut, m.colorOut[1]);
        } else if (m.bloomAddSmooth) {
            PostProcBloomAddSmooth(POST_SURFACE_SCENE, bloomSource, dest, m.bloomOut);
        } else {
            PostProcBloom(POST_SURFACE_SCENE, bloomSource, dest, m.bloomOut);
        }
    }
    if (flags & POST_PASS_FXAA) {
        PostProcFxaa(POST_SURFACE_FULL_B, POST_SURFACE_BACK_BUFFER);
        dest = POST_SURFACE_BACK_BUFFER;
    }
    if (hasOverlay) {
        // By now dest is the back buffer on either route, so the overlay escapes bloom, tint and
        // FXAA. With multisampling the depth buffer has to match the back buffer's samples, hence
        // its own depth.
        PostDrawScene(dest, multisample ? POST_SURFACE_BACK_BUFFER_DEPTH : depth, overlay, GR_RENDER_ONLY_LAST_SORT);
        GrDeviceFlush(nullptr);
    }
    PostBindBackBuffer();
}

// ---- Test view ------------------------------------------------------------------------------------------
const PostProcState* PostProcGetStateForTest() {
    static PostProcState state;
    const Manager&       m = s_manager;
    state.fadeCurrent      = m.fade.current;
    state.fadeTarget       = m.fade.target;
    state.bloomBase        = m.bloomBase;
    state.bloomAddSmooth   = m.bloomAddSmooth;
    state.bloom            = m.bloomOut;
    for (u32 i = 0; i < 2; ++i) {
        state.motion[i]     = m.motionOut[i];
        state.color[i]      = m.colorOut[i];
        state.motionBase[i] = m.motionBase[i];
        state.colorBase[i]  = m.colorBase[i];
    }
    for (u32 i = 0; i < 3; ++i) {
        state.tint[i]     = m.tintOut[i];
        state.tintBase[i] = m.tintBase[i];
    }
    // The follower's own values, without the fade that PostProcRender applies to the amplitude.
    state.distortion[0]  = m.distortion.currentX;
    state.distortion[1]  = m.distortion.currentY;
    state.distortion[2]  = m.distortion.currentZ;
    state.distortionTime = m.distortionTime;
    state.started        = m.started;
    state.enabled        = m.enabled;
    state.passFlags      = m.passFlags;
    state.initialized    = m.initialized;
    state.surfaceMask    = s_renderTargets.mask;
    state.surfacesFailed = s_renderTargets.failed;
    return &state;
}

const PostProcBases* PostProcGetBases() {
    static PostProcBases bases;
    const Manager&       m = s_manager;
    // A snapshot in static storage: the pointer stays valid, but a later change of the bases shows
    // only after another call.
    bases                  = {m.bloomBase, m.bloomAddSmooth, m.colorBase[0], m.colorBase[1], {m.tintBase[0], m.tintBase[1], m.tintBase[2]}};
    return &bases;
}
