// The character view each frame: detail, water, fades, movement animation and the health bar;
// its drawing with the shadow, the health bar and the target pointer; the colours and texts of
// its name; picking and the selection filter.
#include "AgentView/AvChar.h"
#include "AgentView/AvCharPriv.h"

#include "AgentView/AgentView.h"
#include "AgentView/AvCharAnim.h"
#include "AgentView/AvFootprint.h"
#include "AgentView/AvGhost.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMap.h"
#include "AgentView/AvShadow.h"
#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliSays.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstGameData.h"
#include "Const/Programmer/ConstColor.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Text/Text.h"
#include "Guild/Cli/GuildCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Pref/Store/PrefIds.h"
#include "Pref/Store/PrefStore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// World z grows downward here: a point is under water when its z is larger than the water height,
// and things are lifted by subtracting from z.
constexpr float DEEP_WATER            = 24.0f;
constexpr float BAR_DISTANCE_MIN      = 100.0f;
constexpr float BAR_DISTANCE_MAX      = 3000.0f;
// Smallest change of the fraction, half a percent of the bar, for which Update rebuilds the
// vertices.
constexpr float BAR_MOVE_MIN          = 0.005f;
constexpr float BAR_LIFT              = 16.0f;
constexpr float BAR_HIGHLIGHT_SCALE   = 2.25f;
constexpr float POINTER_LIFT          = 29.0f;
constexpr float POINTER_BOB           = 2.5f;
constexpr float POINTER_SCALE         = 1.5f;
constexpr float RENDER_TIME_MAX       = 10000.0f;
constexpr u32   VIEW_FLAGS_SHOWN      = AV_AGENT_FLAG_HIGHLIGHT | AV_AGENT_FLAG_TARGET | AV_AGENT_FLAG_SECONDARY_TARGET;
constexpr u32   MODEL_FILE_NO_SHADOW  = 0x20;
constexpr u32   WAKE_MOVING           = 0x58EF8DB8;
constexpr u32   WAKE_STANDING         = 0xC45A93E0;
constexpr u32   TEXT_GUILD_NAME       = 2067;
constexpr u32   TEXT_GUILD_NAME_OWN   = 2068;
constexpr u32   TEXT_GUILD_NAME_ALLY  = 32577;
constexpr u32   TEXT_DEAD_NAME        = 2027;
constexpr u32   CLASS_FLAG_DEAD_PICK  = 0x8;
constexpr u32   CLASS_FLAG_HENCHMAN   = 0x10;
constexpr u32   CLASS_FLAG_NO_SELECT  = 0x10000;

// Water effect files by the map's water type: the splash on entering and the wake.
constexpr u32 WATER_SPLASH[4] = {0, 43043, 74047, 0};
// A zero entry means no effect, so type 3 has a wake without a splash and type 0 has neither.
// UpdateWater indexes both tables with one range check, so they must keep the same length.
constexpr u32 WATER_WAKE[4]   = {0, 42631, 74046, 143790};

// The health bar's texture rows (32 texels apart, each 28 of 128 texels high with a border of 2)
// and the bar's extent: 27 units along y, 3 units along z.
constexpr float BAR_LENGTH     = 27.0f;
constexpr float BAR_HALF       = 13.5f;
constexpr float BAR_HALF_HIGH  = 1.5f;
// Width of one end cap as a fraction of the bar: 252 usable texels / 63 = 4 texels.
constexpr float BAR_END        = 0.015873017f;  // 1/63
// Two caps side by side. A fill shorter than this has no room for full caps, and AvHealthBarBuild
// halves it instead.
constexpr float BAR_END_MIN    = 0.031746034f;  // 2/63
constexpr u32   BAR_ROW_FILLED = 2;
constexpr u32   BAR_ROW_EMPTY  = 3;


// Flag preference 82: every player at full detail.
bool PrefFullDetail() {
    // The flag is read only once the store has started; until then the answer is false.
    return PrefStoreIsStarted() && PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION);
}


u8 AlphaByte(float alpha) {
    // The cast truncates, so 0.999 gives 254 and only a full 1.0 gives 255. The callers treat
    // everything below 255 as translucent.
    const float a = std::clamp(alpha, 0.0f, 1.0f) * 255.0f;
    return (u8)(u32)a;
}

// Darkens each colour byte to three quarters, rounded down, and keeps the alpha: 0xFFA0A0A0
// becomes 0xFF787878.
u32 ScaleRgb(u32 argb) {
    u32 out = argb & 0xFF000000;
    for (u32 shift = 0; shift < 24; shift += 8)
        out |= ((((argb >> shift) & 0xFF) * 3) >> 2) << shift;
    return out;
}

// Places a flat model upright and crossways to the 2D direction d, which must have unit length or
// the model is stretched. The third row negates z, so the model's +z edge ends up on top in a
// world whose z grows downward.
void UpdatePlace(HGrModel model, const float2& d, const Vec3& p, float scale) {
    const float row0[4] = {-d.x, d.y, 0, p.x};
    const float row1[4] = {-d.y, -d.x, 0, p.y};
    const float row2[4] = {0, 0, -1, p.z};
    // The world transform is shared state, so it is reset before the placement is multiplied in.
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiply(GR_TRANSFORM_WORLD, row0, row1, row2);
    if (scale != 1.0f)
        GrTransformScaleUniform(GR_TRANSFORM_WORLD, scale);
    GrModelSetTransform(model, 0);
    GrModelSetFrustum(model);
}

}  // namespace

// ---- Health bar ------------------------------------------------------------------------------------

void AvHealthBarSetColor(AvCharHealthBar* bar, u32 argb) {
    if (bar->bar)
        GrModelSetSubmodelColor(bar->bar, 0, &argb);
    if (bar->pointer)
        GrModelSetSubmodelColor(bar->pointer, 0, &argb);
}

// Writes the four vertices of one quad. x and width are fractions of the whole bar: x = 0.5 and
// width = 0.25 span y from 0 to 6.75. Layer 0 samples from u, which lets a cap keep its own piece
// of texture wherever it stands, while layer 1 samples from x and so runs on unbroken across all
// quads. Note that the layer 1 row comes first in the parameters.
void AvHealthBarSetQuad(AvHealthBarVertex* vertices, u32 index, float x, float u, float width, u32 layer1Row,
                        u32 layer0Row) {
    const float y0 = BAR_LENGTH * x - BAR_HALF;
    const float y1 = y0 + BAR_LENGTH * width;
    const float ua = (252.0f * u + 2.0f) / 256.0f;
    const float ub = (252.0f * x + 2.0f) / 256.0f;
    const float du = 252.0f * width / 256.0f;
    // Row 2 starts at (64 + 2) / 128; dv below is the 28 / 128 height of a row without its
    // borders.
    const float va = (32.0f * (float)layer0Row + 2.0f) / 128.0f;
    const float vb = (32.0f * (float)layer1Row + 2.0f) / 128.0f;
    const float dv = 0.21875f;
    AvHealthBarVertex* v = vertices + 4 * index;
    // Vertex order is start top, start bottom, end top, end bottom; the index pattern in
    // AvHealthBarBuild depends on it.
    v[0] = {0, y0, BAR_HALF_HIGH, ua, va, ub, vb};
    v[1] = {0, y0, -BAR_HALF_HIGH, ua, va + dv, ub, vb + dv};
    v[2] = {0, y1, BAR_HALF_HIGH, ua + du, va, ub + du, vb};
    v[3] = {0, y1, -BAR_HALF_HIGH, ua + du, va + dv, ub + du, vb + dv};
}

void AvHealthBarBuild(AvCharHealthBar* bar) {
    // The indices are the same for every fraction, so they are written only while the geometry has
    // none. Quad 1, for example, uses 4, 5, 6 and 6, 5, 7.
    if (!IGrDynamicFromHandle(bar->geometry)->GetIndexCount()) {
        u16 indices[24];
        for (u16 q = 0; q < 4; ++q) {
            const u16 b       = (u16)(4 * q);
            const u16 quad[6] = {b, (u16)(b + 1), (u16)(b + 2), (u16)(b + 2), (u16)(b + 1), (u16)(b + 3)};
            std::memcpy(indices + 6 * q, quad, sizeof(quad));
        }
        GrDynasetSetIndices(bar->geometry, 24, indices);
    }
    auto*       v = (AvHealthBarVertex*)GrDynasetLockVertices(bar->geometry, 16);
    const float f = bar->fraction;
    // With f = 0.5 the quads cover 0 to 1/63, 1/63 to 0.484, 0.484 to 0.5 and the empty rest up to
    // 1. With f = 0.02 each cap shrinks to 0.01 and the middle has no width. At f = 0 the three
    // filled quads collapse and the empty one covers the bar.
    const float c = f >= BAR_END_MIN ? BAR_END : f / 2;
    const u32   h = bar->highlighted;
    AvHealthBarSetQuad(v, 0, 0, 0, c, h, BAR_ROW_FILLED);
    AvHealthBarSetQuad(v, 1, c, c, f - 2 * c, h, BAR_ROW_FILLED);
    // The right cap moves with the fill but samples from 1 - c, the right end of the texture row.
    AvHealthBarSetQuad(v, 2, f - c, 1 - c, c, h, BAR_ROW_FILLED);
    AvHealthBarSetQuad(v, 3, f, f, 1 - f, h, BAR_ROW_EMPTY);
    // The bounds are those of the full bar, because the filled and empty quads together span it at
    // any fraction.
    const Vec3 lo{0, -BAR_HALF, -BAR_HALF_HIGH}, hi{0, BAR_HALF, BAR_HALF_HIGH};
    GrDynasetUnlockVertices(bar->geometry, &lo, &hi);
}

void AvHealthBarDraw(AvCharHealthBar* bar, const float point[3], u32 viewFlags, TArray<HGrModel>* drawList) {
    const float* dir = AvCameraGetDirection2d();
    const float2 d{dir[0], dir[1]};
    const u32    highlighted = (viewFlags & VIEW_FLAGS_SHOWN) ? 1 : 0;
    // The highlight picks the layer 1 texture row, which is baked into the vertices, so a change
    // needs a rebuild and not just another scale.
    if (highlighted != bar->highlighted) {
        bar->highlighted = highlighted;
        AvHealthBarBuild(bar);
    }
    UpdatePlace(bar->bar, d, Vec3{point[0], point[1], point[2] - BAR_LIFT}, highlighted ? BAR_HIGHLIGHT_SCALE : 1.0f);
    drawList->Add(bar->bar);
    if ((viewFlags & AV_AGENT_FLAG_TARGET) && !FrameIsGamepadActive()) {
        // Subtracting the lift moves the pointer up; it swings between 26.5 and 31.5 units above
        // the point. The phase comes from the module state, not from this view.
        const float z = point[2] - POINTER_LIFT + POINTER_BOB * std::sin(AvCharModule().bobPhase);
        UpdatePlace(bar->pointer, d, Vec3{point[0], point[1], z}, POINTER_SCALE);
        drawList->Add(bar->pointer);
    }
}

void CAvChar::FadeShadowOut(float seconds) {
    if (m_shadow)
        AvShadowFadeOut(m_shadow, seconds);
}

void CAvChar::BuildHealthBar() {
    AvHealthBarBuild(&m_healthBar);
}

// ---- Per-frame update ------------------------------------------------------------------------------

void CAvChar::FadeTo(float alpha, u32 milliseconds) {
    // Sets the goal and a rate in alpha per second; the fade step in Update does the moving. Going
    // from 1 to 0 in 500 ms gives a rate of -2. Zero milliseconds jumps straight to the goal and
    // avoids the division by zero.
    m_alphaTarget = alpha;
    if (!milliseconds) {
        m_alpha     = alpha;
        m_alphaRate = 0;
    } else {
        m_alphaRate = (alpha - m_alpha) / ((float)milliseconds / 1000.0f);
    }
    // Applied here as well, because after a jump m_alpha equals its target and Update skips its
    // fade step.
    const u8 a = AlphaByte(m_alpha);
    SetBaseAlpha(a);
    SetTranslucent(a < 255);
}

void CAvChar::UpdateWater() {
    // With the water at 100, z = 110 counts as in the water and z = 130 also as deep; exactly 124
    // is not yet deep.
    const float water = AvMap().getWaterHeight();
    const float z     = m_position.z;
    if (z > water + DEEP_WATER)
        m_charFlags |= AV_CHAR_FLAG_DEEP_WATER;
    else
        m_charFlags &= ~AV_CHAR_FLAG_DEEP_WATER;
    if (z > water) {
        // The flag makes this an edge: the effects below are queued once on entering, not on each
        // frame in the water. It is set before the focus test, so views without the focus track
        // their water state too.
        if (m_charFlags & AV_CHAR_FLAG_IN_WATER)
            return;
        m_charFlags |= AV_CHAR_FLAG_IN_WATER;
        if (!AvCharIsFocus(this))
            return;
        const u32 type = AvMapGetWaterType();
        // Guards both table lookups below.
        if (type >= 4)
            return;
        if (WATER_SPLASH[type])
            QueueGhostFile(WATER_SPLASH[type], m_agent);
        if (WATER_WAKE[type]) {
            const u32 sequence = (m_animFlags & AV_PLAY_MOVING) ? WAKE_MOVING : WAKE_STANDING;
            // The wake gets an infinite duration, so it does not run out by itself;
            // AvCharEndWaterEffect is called when the view leaves the water.
            IAgentView::PendingGhost* ghost =
                NewPendingGhost(this, WATER_WAKE[type], sequence, std::numeric_limits<float>::infinity(), 0);
            ghost->ghostFlags = GHOST_FLAG_WATER_EFFECT;
            ghost->modelFlags = 10;
            ghost->target     = m_agent;
            QueueGhost(ghost);
        }
    } else if (m_charFlags & AV_CHAR_FLAG_IN_WATER) {
        m_charFlags &= ~AV_CHAR_FLAG_IN_WATER;
        AvCharEndWaterEffect(this);
    }
}

// The order of the steps matters. The water flags must be current before the movement step looks
// for the wake, and the stats must tick before the bar compares its fraction. Steps 10 to 12
// return early, so anything that has to run for dead or unhurt characters belongs above them.
void CAvChar::Update(float elapsed) {
    AvCharModuleState& module = AvCharModule();

    // 1. At most one player view changes its composite's detail per clock millisecond.
    if (m_playerId && m_composite) {
        const u32 now = TimeGetMs();
        // The time stamp is shared by all views and is taken only when a change is really made. A
        // view that finds the millisecond used keeps its old m_detail and tries again on its next
        // update.
        if (now != module.detailTime) {
            const u32 wanted = ((m_charFlags & AV_CHAR_FLAG_CONTROLLED) || PrefFullDetail() ||
                                AvMapGetKind() == MISSION_MAP_GAME)
                                   ? 0
                                   : 1;
            if (wanted != m_detail) {
                module.detailTime = now;
                m_detail          = wanted;
                RefreshDetail();
            }
        }
    }

    // 2-4. Follow the agent; the camera follows the focus; water.
    CAvAgent::Update(elapsed);
    if (AvCharIsFocus(this))
        ManagerSetViewCenter(&m_position);
    UpdateWater();

    // 5. What waits on the queues.
    RunFreeEffects();
    PumpActions();
    UpdateSounds();

    // 6. Movement.
    const u32 movement = ChooseMovement();
    Ghost*    wake     = (m_charFlags & AV_CHAR_FLAG_IN_WATER) ? GhostFindWaterEffect(m_agent) : nullptr;
    if (movement == AV_ANIM_NONE) {
        // Only a movement animation is replaced by the idle one; any other animation playing on a
        // standing character is left alone.
        if (m_animFlags & AV_PLAY_MOVING) {
            if (m_playerId)
                ScheduleFidget();
            PlayAnimationById(ChooseIdle());
            if (wake)
                GhostPlaySequence(wake, WAKE_STANDING);
        }
    } else {
        // The class flags are compared as plain numbers and serve as a rank: a movement replaces
        // the current animation only if its value is equal or higher. An animation id outside the
        // table ranks as 0 and gives way to any movement.
        const u32 previous = m_animation < CHAR_ANIMATIONS ? AvCharAnimGetRow(m_animation).classFlags : 0;
        if (movement != m_animation && AvCharAnimGetRow(movement).classFlags >= previous) {
            PlayAnimationById(movement);
            // Switched only together with the animation, so the wake's sequence is not started
            // anew on each frame.
            if (wake)
                GhostPlaySequence(wake, WAKE_MOVING);
        }
        if ((m_charFlags & AV_CHAR_FLAG_CONTROLLED) && !ManagerIsObserving()) {
            const f32 point[2] = {m_position.x, m_position.y};
            AvFootprintMark(point);
        }
    }

    // 7. Lip sync.
    if (m_lipSyncSound) {
        if (SndIsAlive(m_lipSyncSound)) {
            // The sound's current level drives the talk deformer, capped at full weight.
            SetOverlayWeight(AV_CHAR_TALK_DEFORMER, std::min(SndGetLevel(m_lipSyncSound), 1.0f));
        } else {
            StopLipSync();
        }
    }

    // 8. Fade.
    if (m_alpha != m_alphaTarget) {
        // The step can overshoot, so it is clamped in the direction of travel: at rate -2, an
        // alpha of 0.1 and 0.1 seconds give -0.1, which becomes the target 0. Landing exactly on
        // the target is what ends the fade.
        m_alpha += elapsed * m_alphaRate;
        if (m_alphaRate < 0 && m_alpha < m_alphaTarget)
            m_alpha = m_alphaTarget;
        else if (m_alphaRate > 0 && m_alpha > m_alphaTarget)
            m_alpha = m_alphaTarget;
        const u8 a = AlphaByte(m_alpha);
        SetBaseAlpha(a);
        SetTranslucent(a < 255);
    }

    // 9. Emote leftovers once the emote has ended.
    if ((m_charFlags & (AV_CHAR_FLAG_EMOTE_PROP | AV_CHAR_FLAG_DANCER)) && m_animation != 12 && m_animation != 13) {
        if (m_charFlags & AV_CHAR_FLAG_EMOTE_PROP) {
            DetachLink(5, 0);
            DetachLink(1, 0);
        }
        if (m_charFlags & AV_CHAR_FLAG_DANCER)
            AvCharRemoveDancer(m_agent);
        // Clearing both flags makes the cleanup run once per emote.
        m_charFlags &= ~(AV_CHAR_FLAG_EMOTE_PROP | AV_CHAR_FLAG_DANCER);
    }

    // 10-12. The stats and the health bar of the living.
    if (m_charFlags & AV_CHAR_FLAG_DEAD_SHOWN)
        return;
    for (AvCharStat& stat : m_dataVisible.stat)
        AvCharStatTick(&stat, elapsed);
    // The lower of the two values is shown: with server 0.4 and display 0.6 the bar stands at 0.4,
    // so a loss appears at once while a gain waits for the display value to catch up.
    const float shown = std::min(m_dataVisible.stat[AV_CHAR_STAT_HEALTH].server,
                                 m_dataVisible.stat[AV_CHAR_STAT_HEALTH].display);
    if (!(m_flags & VIEW_FLAGS_SHOWN) && shown >= 1.0f)
        return;
    const float f = std::clamp(shown, 0.0f, 1.0f);
    // The comparison is with the fraction last built, so slow changes add up until they pass the
    // threshold. Zero is handled apart, since a step from 0.004 to 0 would otherwise leave a
    // sliver of health standing.
    if (std::fabs(f - m_healthBar.fraction) >= BAR_MOVE_MIN || (f == 0 && m_healthBar.fraction != 0)) {
        m_healthBar.fraction = f;
        AvHealthBarBuild(&m_healthBar);
    }
}

// ---- Drawing ---------------------------------------------------------------------------------------

void CAvChar::DrawModel(bool culled, float elapsed, float speed, TArray<HGrModel>* drawList) {
    const float t = speed * elapsed;
    if (culled) {
        // A culled view gives up its shadow, and a later visible frame creates a new one. The
        // model still receives its time step, but without a draw list.
        if (m_shadow) {
            HandleClose(m_shadow);
            m_shadow = nullptr;
        }
        if (m_model)
            ModelRender(m_model, t, nullptr, 0);
        return;
    }
    if (!m_model)
        return;
    const float distance  = AvCameraDistance(&m_position);
    const float shadowMax = AvShadowDistanceMax();
    // The negated comparison also refuses a shadow when the distance is not a number. A view whose
    // draw count is still zero gets none either.
    const bool  noShadow  = (ModelGetFileFlags(m_model) & MODEL_FILE_NO_SHADOW) || !m_drawCount ||
                          !(distance < shadowMax) || (m_dataVisible.status & AV_CHAR_STATUS_LYING);
    bool rendered = false;
    if (noShadow) {
        if (m_shadow) {
            HandleClose(m_shadow);
            m_shadow = nullptr;
        }
    } else {
        if (!m_shadow)
            m_shadow = AvShadowCreate(m_model, &m_position, m_agent == AvGetFocusAgent());
        // Creation may yield no shadow; the model is then drawn below as usual.
        if (m_shadow)
            AvShadowUpdate(m_shadow, m_model, &m_position, m_plane, elapsed, speed, distance, &rendered);
    }
    // When the shadow update reports through rendered that it has already rendered the model, the
    // time step is 0, so that the animation does not advance twice in one frame.
    ModelRender(m_model, rendered ? 0 : t, drawList, 0);
}

bool CAvChar::Render(bool culled, float elapsed, TArray<HGrModel>* drawList) {
    UpdateFade();
    // A speed of 0 stands for normal speed, not for a halted animation.
    const float speed = m_animSpeed != 0 ? m_animSpeed : 1.0f;
    const float t     = speed * elapsed;
    // Written as a negated range so that a NaN is caught along with negative and oversized steps.
    if (!(t >= 0 && t < RENDER_TIME_MAX)) {
        LogMsg(LOG_ERROR, "scale=%g elapsed=%g", (double)speed, (double)elapsed);
        ASSERT_MSG(false, "t >= 0 && t < 10000");
    }
    // Pending sequence changes are applied before the model is rendered, so this frame already
    // shows them.
    if (m_charFlags & (AV_CHAR_FLAG_RESTART_SEQ | AV_CHAR_FLAG_SEQ_CHANGED))
        ApplySequence();
    DrawModel(culled, elapsed, speed, drawList);
    if (culled)
        return false;

    const u32 kind = AvMapGetKind();
    // The bar is left out for the controlled character, for the dead and in outposts. Others show
    // it between 100 and 3000 units from the camera, and only when marked by one of the view flags
    // or below full health.
    if (!(m_charFlags & (AV_CHAR_FLAG_CONTROLLED | AV_CHAR_FLAG_DEAD_SHOWN)) && kind != MISSION_MAP_OUTPOST &&
        m_healthBar.bar) {
        const float distance = AvCameraDistance(&m_position);
        if (distance >= BAR_DISTANCE_MIN && distance <= BAR_DISTANCE_MAX &&
            ((m_flags & VIEW_FLAGS_SHOWN) || GetHealth() < 1.0f) && ManagerIsActive()) {
            // The point is the top of the character: z = 0 and height 70 give -70, which puts the
            // bar at -86.
            const float point[3] = {m_position.x, m_position.y, m_position.z - m_bounds[1].height};
            AvHealthBarDraw(&m_healthBar, point, m_flags, drawList);
        }
    }
    // Runs on the first frame that is not culled, as the flag is set here and tested nowhere else
    // in this function.
    if (!(m_flags & AV_AGENT_FLAG_DRAWN)) {
        m_flags |= AV_AGENT_FLAG_DRAWN;
        RefreshEmblem();
    }
    return true;
}

// ---- Names ------------------------------------------------------------------------------------------

u32 CAvChar::GetNameColor(bool bright) {
    // Being dead outranks the allegiance, so a dead hostile is grey and not red. The result is
    // only a base colour, which outposts and team maps may override below.
    const bool dead   = (m_charFlags & AV_CHAR_FLAG_DEAD_SHOWN) != 0;
    u32        colour = 0xFF00FF00;
    if (dead)
        colour = 0xFFA0A0A0;
    else if (m_allegiance == AV_ALLEGIANCE_HOSTILE)
        colour = 0xFFFF0000;
    else if (m_allegiance == 6)
        colour = 0xFFA0FF00;

    const u32 kind = AvMapGetKind();
    if (m_playerId && kind == MISSION_MAP_OUTPOST) {
        if (m_charFlags & AV_CHAR_FLAG_CONTROLLED)
            return 0xFF40FF40;
        const ChCliLinkedSet* group = CharCliPlayerGetLinkSet(m_playerId);
        // A player with no link set, or with one whose second value is below 2, gets the lighter
        // blue.
        return !group || group->second < 2 ? 0xFF9BBEFF : 0xFF6060FF;
    }
    if (kind != MISSION_MAP_GAME || !AvMapGetRow() || !(AvMapGetFlags() & AV_CHAR_MAP_FLAG_TEAMS))
        return colour;
    const u32 team = m_data ? m_data->teamColor : 0;
    // A team colour replaces the base colour entirely, even the grey of the dead, which is why a
    // dead member's colour is darkened here instead.
    if (team) {
        if (bright)
            ConstColorGetGuildColorBright(&colour, team);
        else
            ConstColorGetGuildColor(&colour, team);
        if (dead)
            colour = ScaleRgb(colour);
    } else if (m_allegiance == AV_ALLEGIANCE_HOSTILE && MissionCliGetMap() == MISSION_MAP_GAME &&
               MissionCliGetTeamCount() >= 2) {
        // The map kind above is the one the view started with; the server's instance info may
        // have named another since, and only a game map has teams to count.
        colour = 0xFFA0A0A0;
    }
    return colour;
}

int CAvChar::GetHighlight(bool targeted, AvHighlight* out) {
    // Takes the name colour but replaces its alpha: hostile red becomes 0xC0FF0000 when targeted
    // and 0x60FF0000 otherwise.
    out->colour = (GetNameColor(false) & 0x00FFFFFF) | ((targeted ? 192u : 96u) << 24);
    const bool dashed = m_allegiance == AV_ALLEGIANCE_HOSTILE && AvMapGetRow() && (AvMapGetFlags() & AV_CHAR_MAP_FLAG_TEAMS);
    out->art          = dashed ? 0 : 1;
    return 1;
}

const char16_t* CAvChar::GetName() {
    const char16_t* name = CharCliAgentGetName(m_agent);
    if (!name)
        return nullptr;
    if (m_playerId) {
        // With a name override in force, the controlled character's name is returned without a
        // guild tag.
        if ((m_charFlags & AV_CHAR_FLAG_CONTROLLED) && CharCliGetPlayerNameOverride())
            return name;
        const u32 guild = m_data ? m_data->guild : 0;
        if (!guild)
            return name;
        const char16_t* tag = GuildCliGetGuildTag(guild);
        if (!tag || !tag[0])
            return name;
        u32 text = TEXT_GUILD_NAME;
        // The separate texts for the own guild and for allied guilds are used in outposts only;
        // elsewhere each tagged player gets the general one.
        if (AvMapGetKind() == MISSION_MAP_OUTPOST) {
            if (guild == GuildCliGetOwnGuildIndex())
                text = TEXT_GUILD_NAME_OWN;
            else if (GuildCliIsAllianceGuild(guild) && GuildCliGetAllianceRole(guild) > 1)
                text = TEXT_GUILD_NAME_ALLY;
        }
        return TextEncodeIdParams(text, {TextParam(TEXT_PARAM_CODED_1, name), TextParam(TEXT_PARAM_LITERAL_1 + 1, tag)});
    }
    // Players have returned by now, so the text for the dead applies to other characters only.
    if (m_charFlags & AV_CHAR_FLAG_DEAD_SHOWN)
        return TextEncodeIdParams(TEXT_DEAD_NAME, {TextParam(TEXT_PARAM_CODED_1, name)});
    return name;
}

void CAvChar::GetNameInfo(AvNameInfo* primary, AvNameInfo* secondary) {
    const u32 c = GetNameColor(true);
    if (primary)
        *primary = {GetName(), 0, c, (c & 0x00FFFFFF) | 0xC0000000, 0};
    if (!secondary)
        return;
    // A null text means there is no second line. The colour and extra fields are written only when
    // there is a title, so a caller must test the text before using them.
    secondary->text = nullptr;
    if (!m_playerId || MissionCliGetMap() != MISSION_MAP_OUTPOST)
        return;
    const u32 tier = CharCliPlayerGetTitleTier(m_playerId);
    if (!tier)
        return;
    const CharCliCharInfo* info = CharCliPlayerGetCharInfo(m_playerId);
    const u32              form = info ? CharCliAppearanceGet(6, info->appearance) : 0;
    secondary->text             = CharCliTitleTierGetName(tier, form, 1);
    secondary->colour           = ScaleRgb(c);
    secondary->extra            = 0;
}

// ---- Picking and the selection filter -----------------------------------------------------------------

bool CAvChar::HitTest(const Vec3* origin, const Vec3* dir, float* distance) {
    if (!m_modelAlpha)
        return false;
    // Up is towards smaller z. With z = 0 and a height of 100, a living character is hit between
    // -80 and -20, and a dead one in the low band from -20 to 0.
    const float h = m_bounds[1].height, z = m_position.z;
    if (m_charFlags & AV_CHAR_FLAG_DEAD_SHOWN)
        return HitCylinderBetween(origin, dir, distance, m_bounds[1].radius, z - 0.2f * h, z);
    return HitCylinderBetween(origin, dir, distance, m_bounds[1].radius, z - 0.8f * h, z - 0.2f * h);
}

u32 CAvChar::TestFilter(u32 mask, float* penalty) {
    // Mask bits that exclude an allegiance, one table for the dead and one for the living.
    // Allegiance 3 is refused by 0x2000 when dead and by 0x100000 when alive. Entry 0 has no bit,
    // so values above 6, which are mapped to 0, cannot be excluded this way.
    static constexpr u32 DEAD_EXCLUDE[7] = {0, 0x800, 0x1000, 0x2000, 0x4000, 0x8000, 0x10000};
    static constexpr u32 LIVE_EXCLUDE[7] = {0, 0x40000, 0x80000, 0x100000, 0x200000, 0x400000, 0x800000};
    const u32 k = ClassFlags();
    const u32 a = m_allegiance <= 6 ? m_allegiance : 0;
    if (k & CLASS_FLAG_NO_SELECT)
        return 0;
    // Any of these matches stands in for the type and allegiance test that follows, but not for
    // the exclusions further down.
    const bool kindPassed = ((mask & 0x100) && m_playerId) || ((mask & 0x20) && (k & CLASS_FLAG_HENCHMAN)) ||
                            ((mask & 0x4) && (m_charFlags & AV_CHAR_FLAG_MARKER));
    if (!kindPassed && (!(mask & m_type) || !(mask & AvCharAllegianceBit(a))))
        return 0;
    float p = 0;
    if (m_charFlags & AV_CHAR_FLAG_DEAD_SHOWN) {
        // The dead can be picked only if their class flags allow it, whatever the mask asks for.
        if (!(k & CLASS_FLAG_DEAD_PICK) || (mask & DEAD_EXCLUDE[a]))
            return 0;
        if ((mask & 0x20000) && (m_dataVisible.status & 0x4))
            return 0;
        if (mask & 0x4000000)
            p = 1.0f;
    } else if (mask & LIVE_EXCLUDE[a]) {
        return 0;
    }
    if ((mask & 0x2000000) && AvCharIsFocus(this))
        return 0;
    if ((mask & 0x8000000) && a == 6)
        p = 1.0f;
    // Written only when the filter passes; after a result of 0 the caller's value is unchanged.
    if (penalty)
        *penalty = p;
    return 1;
}
