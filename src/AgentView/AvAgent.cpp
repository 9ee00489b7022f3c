// The agent view base.
#include "AgentView/AvAgent.h"

#include "AgentView/AvManager.h"
#include "AgentView/AvMap.h"
#include "AgentView/AvSelect.h"
#include "AgentView/AvUtil.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Const/ConstSkill.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"

#include <cmath>
#include <numbers>

namespace {

constexpr float AGENT_PI          = std::numbers::pi_v<float>;
constexpr float ONE_DEGREE  = 0.017453292f;
// Turning slows as the difference closes: half pi gives 10 radians per second, pi / 4 gives 5.
// Below pi / 4 TURN_MIN takes over, so the last part of a turn does not crawl.
constexpr float TURN_RATE   = 6.3661976f;  // 20 / pi per second per radian
constexpr float TURN_MIN    = 5.0f;        // radians per second
// One of these bits is enough to show a name, whatever the distance.
constexpr u32   NAME_SHOWN  = AV_AGENT_FLAG_HOVER_CANDIDATE | AV_AGENT_FLAG_HIGHLIGHT | AV_AGENT_FLAG_TARGET |
                            AV_AGENT_FLAG_SECONDARY_TARGET | AV_AGENT_FLAG_FILTER_A;  // 0x598
// Both bits are needed together: the filter must choose the view and the view must be near.
constexpr u32   NAME_NEAR   = AV_AGENT_FLAG_FILTER_B | AV_AGENT_FLAG_NEAR;            // 0x1020

float WrapAngle(float a) {
    if (a > AGENT_PI)
        a -= 2 * AGENT_PI;
    else if (a < -AGENT_PI)
        a += 2 * AGENT_PI;
    return a;
}

// A zero direction is replaced by (1, 0), so the angle and the model axes built from the facing
// have a direction to work with.
float2 AgentFacing(u32 agent) {
    float2 f{0, 0};
    AgentGetDirection(&f.x, &f.y, agent);
    if (f.x == 0 && f.y == 0)
        f = {1, 0};
    return f;
}

// Highlight wins over target when a view has both.
u32 NameMode(u32 flags) {
    if (flags & AV_AGENT_FLAG_HIGHLIGHT)
        return 2;
    return (flags & AV_AGENT_FLAG_TARGET) ? 1 : 0;
}

Vec3 AgentCross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// v times the reciprocal square root of its squared length (zero stays zero).
Vec3 NormaliseFast(const Vec3& v) {
    float lengthSq = v.x * v.x + v.y * v.y + v.z * v.z;
    // The negated comparison also catches a NaN, and isnormal turns away infinite and denormal
    // squares. Such a vector comes back unscaled, so callers cannot rely on unit length for a
    // degenerate input.
    if (!(lengthSq > 0) || !std::isnormal(lengthSq))
        return v;
    MathRecipSqrt(&lengthSq);
    return {v.x * lengthSq, v.y * lengthSq, v.z * lengthSq};
}

// Common gate of the floating messages: they are dropped, not kept for later, when the manager is
// inactive, the view lies beyond the end of the fade, or its base alpha is 0 or 1.
bool PostsAllowed(const CAvAgent* view) {
    return ManagerIsActive() && AvCameraDistance(&view->m_position) <= AV_FADE_END && view->m_baseAlpha >= 2;
}

}  // namespace

// Works on a flag word instead of a view, so NotifyFlagChange can compare the state before and
// after a change. Suspension hides every name. Suppression stops only the proximity case below, so
// a highlighted or targeted view still shows its name.
void AvAgentGetNameState(u32 flags, bool* shown, bool* proximityOnly) {
    *shown         = false;
    *proximityOnly = false;
    if (flags & AV_AGENT_FLAG_SUSPENDED)
        return;
    if (flags & NAME_SHOWN) {
        *shown = true;
        return;
    }
    if ((flags & NAME_NEAR) == NAME_NEAR && !(flags & AV_AGENT_FLAG_NAME_SUPPRESSED)) {
        *shown         = true;
        *proximityOnly = true;
    }
}

// Agent id 0 leaves the members at their defaults and asks the agent layer nothing. Otherwise the
// view copies the agent's state, with height 0 until SetModel or Update asks for the ground.
CAvAgent::CAvAgent(u32 agentId, u32 type) : m_agent(agentId), m_type(type) {
    if (!agentId)
        return;
    AgentPoint point;
    AgentGetPoint(&point, agentId);
    m_position = {point.position.x, point.position.y, 0};
    m_plane    = point.plane;
    float vx = 0, vy = 0;
    AgentGetVelocity(&vx, &vy, agentId);
    m_velocity    = {vx, vy, 0};
    m_facing      = AgentFacing(agentId);
    m_facingAngle = std::atan2(m_facing.y, m_facing.x);
    m_forward     = {m_facing.x, m_facing.y, 0};
    // A view made while the manager is started but inactive begins suspended, so its name stays
    // hidden until that flag is cleared.
    if (ManagerIsStarted() && !ManagerIsActive())
        m_flags |= AV_AGENT_FLAG_SUSPENDED;
}

// The view must have left the selection list and the partition before it is deleted. The list link
// is the one it undoes itself.
CAvAgent::~CAvAgent() {
    ASSERT_MSG(!m_selectLink.IsLinked(), "!m_selectLink.IsLinked()");
    if (m_model) {
        HandleClose(m_model);
        m_model = nullptr;
    }
    if (m_selectArt) {
        HandleClose(m_selectArt);
        m_selectArt = nullptr;
    }
    // Decided by the flags alone, so the hide message can also go out for a view whose show
    // message was held back for want of a text.
    if (IsNameShown()) {
        u32 agent = m_agent;
        FrameBroadcast(UI_MSG_AGENT_NAME_HIDE, &agent, nullptr);
    }
    m_listLink.Unlink();
    // The partition's tags: the manager removes the view from the partition before deleting it.
    ASSERT_MSG(m_partition.tags.IsEmpty(), "!m_partitionTags.Head()");
}

int CAvAgent::GetHighlight(bool, AvHighlight* out) {
    *out = {0, 2};
    return 0;
}

// Either pointer may be null: NotifyFlagChange passes no secondary for a view that is not
// highlighted.
void CAvAgent::GetNameInfo(AvNameInfo* primary, AvNameInfo* secondary) {
    if (primary)
        *primary = {};
    if (secondary)
        *secondary = {};
}

void CAvAgent::FlushPending() {}

void CAvAgent::OnTrigger(IAgentView::CTrigger*) {}

// The answer is the set of mask bits the view has, not a plain yes or no; 0 means no match.
u32 CAvAgent::TestFilter(u32 mask, float* penalty) {
    if (penalty)
        *penalty = 0;
    return mask & m_flags;
}

bool CAvAgent::IsNameShown() const {
    bool shown, proximity;
    AvAgentGetNameState(m_flags, &shown, &proximity);
    return shown;
}

bool CAvAgent::TurnTowardsAgent(float elapsed) {
    const float2 target = AgentFacing(m_agent);
    if (target.x == m_facing.x && target.y == m_facing.y) {
        m_flags &= ~(AV_AGENT_FLAG_TURN_LEFT | AV_AGENT_FLAG_TURN_RIGHT);
        return false;
    }
    const float targetAngle = std::atan2(target.y, target.x);
    const float diff        = WrapAngle(targetAngle - m_facingAngle);
    if (std::fabs(diff) < ONE_DEGREE) {
        // The agent's exact vector is stored, not one rebuilt by cosine and sine, because the test
        // for a finished turn compares the components for equality. The next call then clears the
        // turn flags and returns false.
        m_facing      = target;
        m_facingAngle = targetAngle;
    } else {
        float rate = diff * TURN_RATE;
        rate       = diff > 0 ? std::fmax(rate, TURN_MIN) : std::fmin(rate, -TURN_MIN);
        float step = elapsed * rate;
        // Keeps a long frame from overshooting: with 0.1 radians left, rate 5 and 0.05 seconds the
        // step would be 0.25 and is cut to 0.1.
        if (std::fabs(step) > std::fabs(diff))
            step = diff;
        m_facingAngle = WrapAngle(m_facingAngle + step);
        m_facing      = {std::cos(m_facingAngle), std::sin(m_facingAngle)};
    }
    m_flags &= ~(AV_AGENT_FLAG_TURN_LEFT | AV_AGENT_FLAG_TURN_RIGHT);
    m_flags |= diff > 0 ? AV_AGENT_FLAG_TURN_LEFT : AV_AGENT_FLAG_TURN_RIGHT;
    return true;
}

// Keeps the last answer and asks the map again only for another point, or on a nonzero plane after
// a failed query. The radius is not part of that test, so a new model or scale alone causes no
// query. When the query fails, the height and normal of the last success are returned.
float CAvAgent::GetGroundZ(const AgentPoint& point, Vec3* normalOut) {
    if (point.position.x != m_altPoint.position.x || point.position.y != m_altPoint.position.y ||
        point.plane != m_altPoint.plane || (point.plane && (m_flags & AV_AGENT_FLAG_NO_ALTITUDE))) {
        float altitude = 0;
        Vec3  normal{0, 0, -1};
        if (AvMap().queryAltitude(&point, m_bounds[1].radius * 0.25f, &altitude, &normal)) {
            // Stored only on success. After a failure the point still differs from the stored one,
            // so the next call for it tries again.
            m_altPoint     = point;
            m_flags       &= ~AV_AGENT_FLAG_NO_ALTITUDE;
            m_groundNormal = normal;
            // Up is negative z, so subtracting 1 puts the view one unit above the ground.
            m_groundZ      = altitude - 1.0f;
        } else {
            m_flags |= AV_AGENT_FLAG_NO_ALTITUDE;
        }
    }
    if (normalOut)
        *normalOut = m_groundNormal;
    return m_groundZ;
}

// Sets m_up and m_forward from the facing and the ground normal. Without ground alignment, and
// without the definition flag tested below, the view stands upright. PlaceModel reads both axes,
// so this has to run first when the facing or the normal has changed.
void CAvAgent::ComputeAxes(const Vec3& normal) {
    m_forward        = {m_facing.x, m_facing.y, 0};
    m_up             = {0, 0, -1};
    bool upChanged   = false;
    const bool align = (m_flags & AV_AGENT_FLAG_ALIGN_GROUND) != 0;
    if (m_model && (ModelGetDefinitionFlags(m_model) & 0x100) && !align) {
        const float ff = m_forward.x * m_forward.x + m_forward.y * m_forward.y;
        // Only the part of the normal that lies along the facing is used, so the model pitches
        // with the slope but does not roll. For normal (0.6, 0, -0.8), facing (1, 0) gives up
        // (0.6, 0, -0.8), while facing (0, 1) gives the upright (0, 0, -1).
        const float nf = normal.x * m_forward.x + normal.y * m_forward.y;
        const float s  = ff > 0 ? nf / ff : 0;
        float rest     = 1.0f - (s * m_forward.x * s * m_forward.x + s * m_forward.y * s * m_forward.y);
        m_up           = {s * m_forward.x, s * m_forward.y, rest > 0 ? -MathSqrt(&rest) : 0.0f};
        upChanged      = true;
    } else if (align) {
        m_up      = normal;
        upChanged = true;
    }
    // Forward is rebuilt at right angles to the tilted up: facing (1, 0) with up (0.6, 0, -0.8)
    // gives (0.8, 0, 0.6), which points down the slope.
    if (upChanged)
        m_forward = NormaliseFast(AgentCross(m_up, Vec3{-m_facing.y, m_facing.x, 0}));
}

// Needs a model; the callers check. The two rows hold the y and the z components of side, forward
// and up; the x components are not passed.
void CAvAgent::PlaceModel() {
    const Vec3 side = NormaliseFast(AgentCross(m_forward, m_up));
    const Vec3 row1{side.y, m_forward.y, m_up.y};
    const Vec3 row2{side.z, m_forward.z, m_up.z};
    ModelSetPosition(m_model, &m_position, &row1, &row2);
}

void CAvAgent::Update(float elapsed) {
    const bool turned = TurnTowardsAgent(elapsed);
    AgentPoint p;
    AgentGetPoint(&p, m_agent);
    // Starts from the last ground normal, for the frame in which the view turns without moving.
    Vec3 normal   = m_groundNormal;
    bool moved    = false;
    if (p.position.x != m_position.x || p.position.y != m_position.y) {
        float vx = 0, vy = 0;
        AgentGetVelocity(&vx, &vy, m_agent);
        // Averaged with the previous value to soften jumps: from rest, an agent speed of 100 gives
        // 50 in the first frame and 75 in the second.
        m_velocity.x = (vx + m_velocity.x) * 0.5f;
        m_velocity.y = (vy + m_velocity.y) * 0.5f;
        m_plane      = p.plane;
        m_position.x = p.position.x;
        m_position.y = p.position.y;
        m_position.z = GetGroundZ(p, &normal);
        // Taken once when the agent stops, to clear the velocity, and in every frame on a nonzero
        // plane, where the model is placed again even at rest. A resting view on plane 0 skips the
        // ground and the model.
        moved        = true;
    } else if (m_velocity.x != 0 || m_velocity.y != 0 || m_velocity.z != 0 || p.plane != 0) {
        m_velocity   = {0, 0, 0};
        m_plane      = p.plane;
        m_position.x = p.position.x;
        m_position.y = p.position.y;
        m_position.z = GetGroundZ(p, &normal);
        moved        = true;
    }
    if ((moved || turned) && m_model) {
        ComputeAxes(normal);
        PlaceModel();
    }
    const Vec3* centre = ManagerGetViewCenter();
    const Vec3  d{m_position.x - centre->x, m_position.y - centre->y, m_position.z - centre->z};
    const bool  isNear = Vec3LengthSq(&d) < AV_NEAR_DISTANCE * AV_NEAR_DISTANCE;
    // Goes through SetFlags because nearness can show or hide the name.
    if (isNear != ((m_flags & AV_AGENT_FLAG_NEAR) != 0))
        SetFlags(AV_AGENT_FLAG_NEAR, isNear);
    // Done in every update, since the ring has to follow the facing as well as the position.
    if (m_selectArt) {
        const AgentPoint ring = MapPoint();
        const float      rotation[2] = {m_facing.y, m_facing.x};
        AvMap().overlaySetPosition(m_selectArt, &ring, rotation);
    }
}

// Full alpha up to AV_FADE_START, then a linear fall to 0 at AV_FADE_END: a base alpha of 200
// gives 100 halfway. An alpha of 0 also takes the view out of HitTest, RayNearCylinder and
// PickModel.
void CAvAgent::UpdateFade() {
    const float d = AvCameraDistance(&m_position);
    u32 target;
    if (d > AV_FADE_END) {
        target = 0;
    } else {
        target = m_baseAlpha;
        // A cinematic shows views opaque whatever their base alpha, except those marked
        // translucent.
        if (ManagerTestFlags(AV_MANAGER_FLAG_CINEMATIC) && !(m_flags & AV_AGENT_FLAG_TRANSLUCENT))
            target = 255;
        if (d > AV_FADE_START) {
            const u32 drop = MathRoundU((d - AV_FADE_START) * (float)target / (AV_FADE_END - AV_FADE_START));
            // The values are unsigned, so a drop larger than the target would wrap to a huge
            // alpha.
            target         = drop >= target ? 0 : target - drop;
        }
    }
    if (target != m_modelAlpha) {
        m_modelAlpha = (u8)target;
        if (m_model)
            ModelSetOpacity(m_model, target);
    }
}

void CAvAgent::SetFlags(u32 mask, bool on) {
    const u32 old = m_flags;
    // The new flags are stored before the notification, so code reached from it sees the current
    // state.
    m_flags       = on ? old | mask : old & ~mask;
    if (m_flags != old)
        NotifyFlagChange(old, m_flags, false);
}

// Turns a flag change into at most one name message: hide, show or update. With force, an
// unchanged name that is shown is sent again as an update, for when its text or colour has changed
// but no flag has.
void CAvAgent::NotifyFlagChange(u32 oldFlags, u32 newFlags, bool force) {
    bool shownOld, proxOld, shownNew, proxNew;
    AvAgentGetNameState(oldFlags, &shownOld, &proxOld);
    AvAgentGetNameState(newFlags, &shownNew, &proxNew);
    if (shownOld && !shownNew) {
        u32 agent = m_agent;
        FrameBroadcast(UI_MSG_AGENT_NAME_HIDE, &agent, nullptr);
        return;
    }
    const u32 modeOld = NameMode(oldFlags), modeNew = NameMode(newFlags);
    if (!force && modeOld == modeNew && shownOld == shownNew && proxOld == proxNew)
        return;
    if (!shownNew)
        return;  // neither shown before nor now: nothing to tell
    const bool highlighted = (newFlags & AV_AGENT_FLAG_HIGHLIGHT) != 0;
    const bool targeted    = (newFlags & AV_AGENT_FLAG_TARGET) != 0;
    AvNameInfo primary{}, secondary{};
    GetNameInfo(&primary, highlighted ? &secondary : nullptr);
    if (!highlighted)
        secondary = {};
    // A view without a text stays silent, even when its flags have just made the name visible.
    if (!primary.text)
        return;
    // A name shown by proximity alone is sent in the dim colour and not in full, unless the view
    // asks for full display.
    const u32    full = (primary.fullDisplay || !proxNew || targeted) ? 1 : 0;
    AvNameTagMsg msg{};
    msg.agentId         = m_agent;
    msg.full            = full;
    msg.full2           = full;
    msg.text            = primary.text;
    msg.mode            = modeNew;
    msg.colour          = (proxNew && !targeted) ? primary.dimColour : primary.colour;
    msg.extra           = primary.extra;
    msg.highlighted     = highlighted ? 0x100 : 0;
    msg.secondaryText   = highlighted ? secondary.text : nullptr;
    msg.secondaryColour = highlighted ? secondary.colour : 0;
    msg.secondaryExtra  = highlighted ? secondary.extra : 0;
    FrameBroadcast(shownNew == shownOld ? UI_MSG_AGENT_NAME_UPDATE : UI_MSG_AGENT_NAME_SHOW, &msg, nullptr);
}

// Falls back to the middle of the body, half the height above the feet (up is negative z), when
// the model is not drawn or lacks the point.
void CAvAgent::GetActionPoint(u32 key, Vec3* out) {
    if ((m_flags & AV_AGENT_FLAG_DRAWN) && m_model && AvUtilGetActionPoint(m_model, key, out))
        return;
    *out = {m_position.x, m_position.y, m_position.z - m_bounds[1].height * 0.5f};
}

// The vertical part is the offset from the ground divided by 0.1: a view 2 units above it gives
// -20. It is stored in m_velocity, so the next Update of a resting agent finds a velocity to
// clear.
Vec3* CAvAgent::GetVelocity(Vec3* out) {
    m_velocity.z = (m_position.z - GetGroundZ(MapPoint(), nullptr)) / 0.1f;
    *out         = m_velocity;
    return out;
}

// The focus agent gets no highlight effect on its model, but still the ring and the name. A target
// keeps its own ring, so highlighting leaves m_selectArt alone while the view is targeted.
void CAvAgent::SetHighlight(bool on) {
    const bool is = (m_flags & AV_AGENT_FLAG_HIGHLIGHT) != 0;
    if (is == on)
        return;
    const bool focus    = ManagerGetFocusAgent() == m_agent;
    const bool targeted = (m_flags & AV_AGENT_FLAG_TARGET) != 0;
    if (on) {
        if (!focus && m_model)
            ModelAddEffect(m_model, AV_HIGHLIGHT_EFFECT);
        if (!targeted)
            CreateSelectArt(false);
        SetFlags(AV_AGENT_FLAG_HIGHLIGHT, true);
    } else {
        if (!focus && m_model)
            ModelRemoveEffect(m_model, AV_HIGHLIGHT_EFFECT);
        if (!targeted && m_selectArt) {
            HandleClose(m_selectArt);
            m_selectArt = nullptr;
        }
        SetFlags(AV_AGENT_FLAG_HIGHLIGHT, false);
    }
}

void CAvAgent::SetTargeted(bool on) {
    const bool is = (m_flags & AV_AGENT_FLAG_TARGET) != 0;
    if (is == on)
        return;
    const bool highlighted = (m_flags & AV_AGENT_FLAG_HIGHLIGHT) != 0;
    if (on) {
        // CreateSelectArt returns early while the manager is inactive and would leave the
        // highlight ring in place, so the ring is closed here first.
        if (highlighted && m_selectArt) {
            HandleClose(m_selectArt);
            m_selectArt = nullptr;
        }
        CreateSelectArt(true);
        SetFlags(AV_AGENT_FLAG_TARGET, true);
    } else {
        SetFlags(AV_AGENT_FLAG_TARGET, false);
        if (m_selectArt) {
            HandleClose(m_selectArt);
            m_selectArt = nullptr;
        }
        // The target ring had replaced the highlight ring, so a view still highlighted gets that
        // one back.
        if (highlighted)
            CreateSelectArt(false);
    }
}

void CAvAgent::SetSecondaryTarget(bool on) {
    SetFlags(AV_AGENT_FLAG_SECONDARY_TARGET, on);
}

// A view has one ring at a time and the new one replaces the old. A null result from
// AvSelectCreateArt is no error: the view goes without a ring.
void CAvAgent::CreateSelectArt(bool targeted) {
    if (!ManagerIsActive())
        return;
    AvHighlight h;
    GetHighlight(targeted, &h);
    if (m_selectArt)
        HandleClose(m_selectArt);
    m_selectArt = AvSelectCreateArt(m_bounds[1].radius, h.art);
    if (!m_selectArt)
        return;
    const AgentPoint ring        = MapPoint();
    const float      rotation[2] = {m_facing.y, m_facing.x};
    // Placed at once, as Update would move it only in the next frame.
    AvMap().overlaySetPosition(m_selectArt, &ring, rotation);
    AvMap().overlaySetColor(m_selectArt, h.colour);
}

bool CAvAgent::HitTest(const Vec3* origin, const Vec3* dir, float* distance) {
    if (!m_modelAlpha)
        return false;
    return HitCylinder(origin, dir, distance, m_bounds[1].radius, m_bounds[1].height);
}

bool CAvAgent::HitCylinder(const Vec3* origin, const Vec3* dir, float* distance, float radius, float height) const {
    // Up is negative z, so the top of the cylinder is the position minus the height.
    return HitCylinderBetween(origin, dir, distance, radius, m_position.z - height, m_position.z);
}

// The distance goes in as the farthest hit wanted and comes out as the nearer crossing of the
// circle; it is changed only on a hit and never grows. The ray is first tested against the circle
// in the plane, then its heights at the two crossings against top and bottom.
bool CAvAgent::HitCylinderBetween(const Vec3* origin, const Vec3* dir, float* distance, float radius, float top,
                                  float bottom) const {
    const Circle circle{m_position.x, m_position.y, radius};
    const float2 p{origin->x, origin->y};
    const float2 d{dir->x, dir->y};
    float tNear = 0, tFar = 0;
    if (!MathIntersectRayCircle2d(&circle, &p, &d, &tNear, &tFar))
        return false;
    if (tNear > *distance && tFar > *distance)
        return false;
    const float zNear  = origin->z + dir->z * tNear;
    const float zFar   = origin->z + dir->z * tFar;
    // With top -80 and bottom 0, crossings at -100 and -90 pass overhead. Crossings at -100 and
    // -40 come in through the top and hit, and 10 and 20 pass below.
    if (zNear <= top && zFar < top)
        return false;
    if (zNear < bottom || zFar < bottom) {
        *distance = std::fmin(tNear, tFar);
        return true;
    }
    return false;
}

// A tolerant test: the cylinder grows with the distance along the ray, so far views are as easy to
// point at as near ones.
bool CAvAgent::RayNearCylinder(const Vec3* origin, const Vec3* dir, float maxDistance, float widen) const {
    if (!m_modelAlpha)
        return false;
    const float denom = -(dir->x * dir->x + dir->y * dir->y);
    // A vertical ray (a camera looking straight down) has no closest approach in the plane: it
    // is near nothing, rather than a broken invariant.
    if (denom == 0)
        return false;
    const float dx = origin->x - m_position.x;
    const float dy = origin->y - m_position.y;
    // The point of closest approach in the plane. Both parts are negative for a view ahead: an
    // origin 100 units behind it with direction (1, 0) gives -100 / -1 = 100.
    const float t  = (dx * dir->x + dy * dir->y) / denom;
    if (t > maxDistance)
        return false;
    // With widen 0.05 and t = 200 the radius, the top and the bottom each gain 10 units.
    const float w = widen * t;
    if (std::fabs((dy * dir->x - dir->y * dx) / denom) > m_bounds[1].radius + w)
        return false;
    const float h = origin->z + dir->z * t;
    return m_position.z - m_bounds[1].height - w <= h && h <= m_position.z + w;
}

bool CAvAgent::PickModel(HGrModel entry, const Vec3* origin, const Vec3* dir, float* distance) const {
    if (!m_modelAlpha || !(m_flags & AV_AGENT_FLAG_DRAWN))
        return false;
    return GrModelIntersectRay(entry, origin, dir, 0.01f, distance, 0) != 0;
}

void CAvAgent::SetModel(HModel model) {
    if (m_model)
        HandleClose(m_model);
    // The view holds its own duplicate, so the caller still has to close the handle it passed.
    // With null the view is left without a model but keeps the last bounds, which the ring and the
    // hit tests go on using.
    m_model = model ? (HModel)HandleDuplicate(model) : nullptr;
    if (!m_model)
        return;
    for (u32 i = 0; i < 3; ++i) {
        float radius = 0, top = 0, bottom = 0;
        ModelGetBounds(m_model, i, &radius, &top, &bottom);
        m_bounds[i] = {radius * m_scale, (top - bottom) * m_scale};
        // The bounds come from the model file. A radius below 0 or a size that is no number would
        // reach the map's ground query (which takes no negative radius), the ring and the picking:
        // such a record counts as none.
        if (!(m_bounds[i].radius >= 0) || !std::isfinite(m_bounds[i].radius) || !std::isfinite(m_bounds[i].height)) {
            LogMsg(LOG_ERROR, "AgentView: model bounds %u of agent %u (radius %g, height %g) taken as 0", i, m_agent,
                   (double)radius, (double)(top - bottom));
            m_bounds[i] = {0, 0};
        }
    }
    // The height is read before placing, because the bounds just set and the new model may come
    // while the agent rests and Update would not place it.
    m_position.z = GetGroundZ(MapPoint(), nullptr);
    PlaceModel();
    // UpdateFade passes on the opacity only when it changes, so a new model has to be given the
    // current value here.
    if (m_modelAlpha != 255)
        ModelSetOpacity(m_model, m_modelAlpha);
}

// Unlike SetModel, this hands the handle to the manager to close later. The view must have a
// model.
void CAvAgent::ReleaseModel() {
    ASSERT_MSG(m_model, "m_model");
    ManagerDeferClose(m_model);
    m_model = nullptr;
}

void CAvAgent::SetTranslucent(bool on) {
    // Read by UpdateFade, so the change shows at its next call.
    if (on)
        m_flags |= AV_AGENT_FLAG_TRANSLUCENT;
    else
        m_flags &= ~AV_AGENT_FLAG_TRANSLUCENT;
}

void CAvAgent::SetAlignToGround(bool on) {
    if (((m_flags & AV_AGENT_FLAG_ALIGN_GROUND) != 0) == on)
        return;
    if (on)
        m_flags |= AV_AGENT_FLAG_ALIGN_GROUND;
    else
        m_flags &= ~AV_AGENT_FLAG_ALIGN_GROUND;
    // Update places the model only when the agent moves or turns, so a resting view has to be
    // realigned here.
    Vec3 normal;
    GetGroundZ(MapPoint(), &normal);
    ComputeAxes(normal);
    if (m_model)
        PlaceModel();
}

// The bounds already include the old scale and are changed by the ratio: going from 2 to 3
// multiplies them by 1.5, so a radius of 20 becomes 30. Scale 0 counts as 1, which also keeps the
// next division by m_scale valid.
void CAvAgent::SetScale(float scale, bool applyToModel) {
    if (scale == 0)
        scale = 1;
    const float factor = scale / m_scale;
    for (AvBounds& b : m_bounds) {
        b.radius *= factor;
        b.height *= factor;
    }
    m_scale = scale;
    if (applyToModel && m_model)
        ModelSetScale(m_model, scale);
}

void CAvAgent::PostFloatingText(u32 kind, const char16_t* text, const u32* colour, u32 a, u32 b) {
    if (!PostsAllowed(this))
        return;
    ASSERT_MSG(text, "text");
    AvFloatTextMsg msg{m_agent, kind, text, colour ? *colour : 0, a, b};
    FrameBroadcast(UI_MSG_AGENT_FLOAT_TEXT, &msg, nullptr);
}

// The message is a local, so its address is good only during the broadcast.
void CAvAgent::PostFloatingNumber(u32 amount, u32 source, u32 c) {
    if (!PostsAllowed(this))
        return;
    AvFloatNumberMsg msg{};
    msg.agentId = m_agent;
    msg.c       = c;
    msg.source  = source;
    msg.amount  = amount;
    FrameBroadcast(UI_MSG_AGENT_FLOAT_NUMBER, &msg, nullptr);
}

void CAvAgent::PostFloatingSkillNumber(u32 skill, u32 amount, u32 source, u32 c) {
    if (!PostsAllowed(this))
        return;
    AvFloatNumberMsg msg{};
    msg.agentId   = m_agent;
    msg.c         = c;
    // The skill's data is used without a check, so the caller must pass a skill that has some.
    msg.skillName = TextEncodeId(ConstSkillGetData(skill)->nameId);
    msg.kind      = 7;
    msg.skill     = skill;
    msg.style     = ManagerGetTextStyle() == 0 ? 1 : 2;
    msg.source    = source;
    msg.amount    = amount;
    FrameBroadcast(UI_MSG_AGENT_FLOAT_NUMBER, &msg, nullptr);
}

void CAvAgent::PostFloatingEffect(u32 a, u32 b, u32 c, u32 d) {
    if (!PostsAllowed(this))
        return;
    AvFloatEffectMsg msg{};
    msg.agentId = m_agent;
    msg.d       = d;
    msg.a       = a;
    msg.b       = b;
    msg.c       = c;
    FrameBroadcast(UI_MSG_AGENT_FLOAT_EFFECT, &msg, nullptr);
}
