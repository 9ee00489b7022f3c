// The camera half of a cinematic script: three tracks of key events (the angle around the
// look-at point, the field of view and the look-at point) that move with the script clock, the
// reading of the player's camera they start from, and the eye position each frame. All
// arithmetic is single precision, as the server's scripts were timed with.
#include "Cinematic/Cli/CiCliScript.h"

#include "Base/Rtl/Log.h"
#include "Cinematic/Cli/CiCliScriptPriv.h"
#include "Cinematic/Cli/CinematicCli.h"
#include "Cinematic/Cli/CinematicCliProcs.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Frame/FrameApi.h"
#include "Mission/Cli/MissionCli.h"

#include <cmath>

namespace {

constexpr f32 FOV_MIN   = 0.5235988f;  // 30 degrees
constexpr f32 FOV_MAX   = 3.1415927f;  // a track's limit
constexpr f32 FOV_SHOWN = 2.3561945f;  // 135 degrees: the output's limit

// The ease bit of an event's raw word.
u32 EaseFlags(u32 raw) {
    switch (raw & 0x18) {
        case 0x08: return CI_CAM_EASE_IN;
        case 0x10:
        case 0x18: return CI_CAM_EASE_OUT;
        default: return 0;
    }
}

// Field of view and look-at: a raw word of 0 jumps, any other interpolates.
u32 TrackFlags(u32 raw) {
    return raw ? CI_CAM_INTERPOLATE | EaseFlags(raw) : 0;
}

u32 AngleFlags(u32 raw) {
    if (!raw)
        return 0;
    u32 flags = CI_CAM_INTERPOLATE | EaseFlags(raw);
    switch (raw & 6) {
        case 2: flags |= CI_CAM_YAW_DOWN; break;
        case 4:
        case 6: flags |= CI_CAM_YAW_UP; break;
        default: break;
    }
    return flags;
}

// The weight of the next event at time, eased as the next event asks; equal times give 1.
template <class Event>
f32 Weight(const Event& current, const Event& next, f32 time) {
    f32 t = next.time == current.time ? 1.0f : (time - current.time) / (next.time - current.time);
    if (next.flags & CI_CAM_EASE_IN)
        t = t * t * t;
    else if (next.flags & CI_CAM_EASE_OUT)
        t = powf(t, 0.333f);
    return t;
}

f32 Lerp(f32 from, f32 to, f32 t) {
    return from + t * (to - from);
}

// Frees the current event of a track and makes the next one current.
template <class Event>
Event* Pass(CiCliScript& s, TList<Event>& list, Event* current) {
    Event* next = list.Next(current);
    list.Unlink(current);
    delete current;
    --s.m_pendingCamera;
    return next;
}

// Appends an event to a track while the tracks hold fewer than their bound; a segment played
// again and again (each message a few bytes) would otherwise grow them without end.
template <class Event>
void Append(CiCliScript& s, TList<Event>& list, Event&& event) {
    if (s.m_pendingCamera >= CINE_PENDING_CAMERA_MAX) {
        if (!s.m_cameraCapLogged)
            LogMsg(LOG_ERROR, "Cinematic: %u camera events pending; the script adds no more", s.m_pendingCamera);
        s.m_cameraCapLogged = true;
        return;
    }
    ++s.m_pendingCamera;
    list.LinkTail(new Event(std::move(event)));
}

// Reads the game camera: the game view fills the eye, the look-at point and the field of view.
// False when no view answered, or the eye stands straight above or below the look-at point;
// lookAt then holds the answered look-at, if any.
bool CiCliCamera(CiCliAngle* angle, Vec3* lookAt) {
    Vec3  eye{HUGE_VALF, HUGE_VALF, HUGE_VALF};
    f32   fov     = HUGE_VALF;
    *lookAt       = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    void* view[3] = {&eye, lookAt, &fov};
    FrameBroadcast(UI_MSG_GET_CAMERA_VIEW, view, nullptr);
    if (eye.x == HUGE_VALF || lookAt->x == HUGE_VALF) {
        LogMsg(LOG_ERROR, "Cinematic camera: no game camera answered");
        return false;
    }
    const Vec3 v = {eye.x - lookAt->x, eye.y - lookAt->y, eye.z - lookAt->z};
    if (v.x == 0 && v.y == 0) {
        LogMsg(LOG_ERROR, "Cinematic camera: the game camera looks straight down or up");
        return false;
    }
    const f32 distance = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    angle->distance    = distance;
    angle->pitch       = CiCliWrapAngle(asinf(-v.z / distance));
    angle->yaw         = CiCliWrapAngle(atan2f(v.y / distance, v.x / distance));
    angle->raw         = 0;
    return true;
}

// Both events of an interpolation take their final values: the end angle for opcode 24, the yaws
// wrapped and set apart so that the turn goes the way the next event asks, or the shorter way.
void ResolveAnglePair(const CiCliScript& s, CiCliAngleEvent* current, CiCliAngleEvent* next) {
    for (CiCliAngleEvent* event : {current, next})
        if (event->opcode == CI_OP_ANGLE_END) {
            event->opcode = CI_OP_ANGLE;
            event->angle  = s.m_endAngle;
        }
    current->angle.yaw = CiCliWrapAngle(current->angle.yaw);
    next->angle.yaw    = CiCliWrapAngle(next->angle.yaw);
    if (!(next->flags & (CI_CAM_YAW_DOWN | CI_CAM_YAW_UP))) {
        if (next->angle.yaw < current->angle.yaw)
            next->flags |= current->angle.yaw - next->angle.yaw > CINE_PI ? CI_CAM_YAW_UP : CI_CAM_YAW_DOWN;
        else
            next->flags |= next->angle.yaw - current->angle.yaw > CINE_PI ? CI_CAM_YAW_DOWN : CI_CAM_YAW_UP;
    }
    if (next->flags & CI_CAM_YAW_UP) {
        if (current->angle.yaw > next->angle.yaw)
            next->angle.yaw += CINE_TWO_PI;
    } else if (current->angle.yaw < next->angle.yaw) {
        next->angle.yaw -= CINE_TWO_PI;
    }
    current->flags |= CI_CAM_RESOLVED;
    next->flags |= CI_CAM_RESOLVED;
}

void AdvanceAngle(CiCliScript& s) {
    for (CiCliAngleEvent* next = s.m_angleEvents.Next(s.m_eventAngle); next && s.m_time >= next->time;
         next = s.m_angleEvents.Next(s.m_eventAngle)) {
        s.m_eventAngle  = Pass(s, s.m_angleEvents, s.m_eventAngle);
        s.m_cameraAngle = s.m_eventAngle->angle;
    }
    CiCliAngleEvent* current = s.m_eventAngle;
    if (!(current->flags & CI_CAM_RESOLVED)) {
        if (current->opcode == CI_OP_ANGLE_END) {
            current->opcode = CI_OP_ANGLE;
            current->angle  = s.m_endAngle;
        }
        current->flags = CI_CAM_RESOLVED;
    }
    CiCliAngleEvent* next = s.m_angleEvents.Next(current);
    if (next && (next->flags & CI_CAM_INTERPOLATE)) {
        if (!(current->flags & next->flags & CI_CAM_RESOLVED))
            ResolveAnglePair(s, current, next);
        const f32 t            = Weight(*current, *next, s.m_time);
        s.m_cameraAngle.distance = Lerp(current->angle.distance, next->angle.distance, t);
        s.m_cameraAngle.yaw      = Lerp(current->angle.yaw, next->angle.yaw, t);
        s.m_cameraAngle.pitch    = Lerp(current->angle.pitch, next->angle.pitch, t);
        s.m_cameraAngle.raw      = next->angle.raw;
    } else {
        s.m_cameraAngle = current->angle;
    }
}

void AdvanceFov(CiCliScript& s) {
    for (CiCliFovEvent* next = s.m_fovEvents.Next(s.m_eventFov); next && s.m_time >= next->time;
         next = s.m_fovEvents.Next(s.m_eventFov)) {
        s.m_eventFov  = Pass(s, s.m_fovEvents, s.m_eventFov);
        s.m_cameraFov = s.m_eventFov->fov;
    }
    const auto resolve = [&s](CiCliFovEvent* event) {
        if (event->flags & CI_CAM_RESOLVED)
            return;
        if (event->opcode == CI_OP_FOV_END)
            event->fov = s.m_endFov;
        event->flags |= CI_CAM_RESOLVED;
    };
    CiCliFovEvent* current = s.m_eventFov;
    resolve(current);
    CiCliFovEvent* next = s.m_fovEvents.Next(current);
    if (next && (next->flags & CI_CAM_INTERPOLATE)) {
        resolve(next);
        s.m_cameraFov = Lerp(current->fov, next->fov, Weight(*current, *next, s.m_time));
    } else {
        s.m_cameraFov = current->fov;
    }
    if (s.m_cameraFov < FOV_MIN || s.m_cameraFov > FOV_MAX)
        s.m_cameraFov = CINE_DEFAULT_FOV;
}

// A look-at event's point; an event whose token is missing or whose character has no valid view
// stays unresolved, holding the current look-at, and is tried again. It is tried every frame for
// as long as it is current (the last event of the track until the script ends): a missing token
// is logged the first time only.
void ResolveLookAt(const CiCliScript& s, CiCliLookAtEvent* event) {
    const CinematicCliAgentViewProcs& av = CinematicCliAv();
    const bool said = (event->flags & CI_CAM_MISSING_SAID) != 0;
    const auto missing = [event, said](const char* kind, u32 key) {
        event->flags |= CI_CAM_MISSING_SAID;
        if (!said)
            LogMsg(LOG_ERROR, "%s token %d unavailable for resolution", kind, (int)key);
    };
    event->position = s.m_lookAt;
    switch (event->opcode) {
        case CI_OP_LOOK_CHAR:
        case CI_OP_LOOK_FOLLOW: {
            const CiCliToken* token = s.FindToken(event->key);
            if (!token) {
                missing("Character", event->key);
                return;
            }
            if (!av.validate(token->agentId))
                return;
            av.agentGetPosition(&event->position, token->agentId);
            event->position.z -= 0.75f * av.agentGetHeight(token->agentId);
            break;
        }
        case CI_OP_LOOK_POSITION: {
            const CiCliPosition* position = s.FindPosition(event->key);
            if (!position) {
                missing("Position", event->key);
                return;
            }
            event->position = position->position;
            break;
        }
        case CI_OP_LOOK_RELATIVE: {
            if (const CiCliPosition* position = s.FindPosition(event->key))
                event->position = position->position;
            else
                missing("Position", event->key);
            const CiCliToken* token = s.FindToken(event->relativeKey);
            if (!token) {
                missing("Relative", event->relativeKey);
                return;
            }
            if (!av.validate(token->agentId))
                return;
            event->position.z -= av.agentGetHeight(token->agentId);
            break;
        }
        case CI_OP_LOOK_END: event->position = s.m_endLookAt; break;
        default: return;
    }
    event->flags |= CI_CAM_RESOLVED;
}

void AdvanceLookAt(CiCliScript& s) {
    for (CiCliLookAtEvent* next = s.m_lookAtEvents.Next(s.m_eventLookAt); next && s.m_time >= next->time;
         next = s.m_lookAtEvents.Next(s.m_eventLookAt)) {
        s.m_eventLookAt = Pass(s, s.m_lookAtEvents, s.m_eventLookAt);
        if (!(s.m_eventLookAt->flags & CI_CAM_RESOLVED))
            ResolveLookAt(s, s.m_eventLookAt);
        s.m_lookAt = s.m_eventLookAt->position;
    }
    CiCliLookAtEvent* current  = s.m_eventLookAt;
    constexpr u32     FOLLOWED = CI_CAM_TRACKING | CI_CAM_CHARACTER;
    if (!(current->flags & CI_CAM_RESOLVED) || (current->flags & FOLLOWED) == FOLLOWED)
        ResolveLookAt(s, current);
    CiCliLookAtEvent* next = s.m_lookAtEvents.Next(current);
    if (!next || (current->flags & CI_CAM_TRACKING) || !(next->flags & CI_CAM_INTERPOLATE)) {
        s.m_lookAt = current->position;
        if (!next) {
            s.m_flags &= ~CI_SCRIPT_FLAG_LOOKAT_MOVING;
            return;
        }
    } else {
        // A character target moves: it is found again every frame it is interpolated toward.
        if ((next->flags & (CI_CAM_RESOLVED | CI_CAM_CHARACTER)) != CI_CAM_RESOLVED)
            ResolveLookAt(s, next);
        const f32 t = Weight(*current, *next, s.m_time);
        s.m_lookAt    = {Lerp(current->position.x, next->position.x, t), Lerp(current->position.y, next->position.y, t),
                       Lerp(current->position.z, next->position.z, t)};
    }
    if (next->flags & CI_CAM_INTERPOLATE)
        s.m_flags |= CI_SCRIPT_FLAG_LOOKAT_MOVING;
    else
        s.m_flags &= ~CI_SCRIPT_FLAG_LOOKAT_MOVING;
}

}  // namespace

void CiCliScript::CameraBegin() {
    CiCliAngle angle{};
    Vec3       lookAt{};
    if (CiCliCamera(&angle, &lookAt)) {
        m_endAngle  = angle;
        m_endLookAt = lookAt;
    } else if (m_endAngle.distance == 0) {
        // Never read before (a start during a loading screen): a short camera at the look-at the
        // view gave, or the origin; otherwise the last one read stays.
        m_endAngle  = {1, 0, 0, 0};
        m_endLookAt = lookAt.x == HUGE_VALF ? Vec3{0, 0, 0} : lookAt;
    }
    m_endFov      = CINE_DEFAULT_FOV;
    m_cameraAngle = m_endAngle;
    m_lookAt      = m_endLookAt;
    m_cameraFov   = CINE_DEFAULT_FOV;
}

void CiCliScript::CameraPrelude(u32 segment) {
    if (segment == 0)
        return;
    if (segment == 1) {
        m_time = 0;
        CameraBegin();
        m_flags |= CI_SCRIPT_FLAG_CAMERA_RESET;
    }
    Append(*this, m_angleEvents, CiCliAngleEvent{{}, m_time, CI_OP_ANGLE, 0, m_cameraAngle});
    Append(*this, m_fovEvents, CiCliFovEvent{{}, m_time, CI_OP_FOV, 0, m_cameraFov, 0});
    Append(*this, m_lookAtEvents, CiCliLookAtEvent{{}, m_time, CI_OP_LOOK_POSITION, CI_CAM_RESOLVED, 0, 0, 0, m_lookAt});
}

void CiCliScript::CameraAddEvent(const CiCliStatement& statement) {
    const f32  time = statement.time + m_time;
    const u32* val  = statement.val;
    switch (statement.opcode) {
        case CI_OP_ANGLE:
        case CI_OP_ANGLE_END: {
            const CiCliAngle angle = {CiCliFloat(val[0]), CiCliFloat(val[1]), CiCliFloat(val[2]), val[3]};
            Append(*this, m_angleEvents, CiCliAngleEvent{{}, time, statement.opcode, AngleFlags(val[3]), angle});
            break;
        }
        case CI_OP_FOV:
        case CI_OP_FOV_END:
            Append(*this, m_fovEvents, CiCliFovEvent{{}, time, statement.opcode, TrackFlags(val[1]), CiCliFloat(val[0]), val[1]});
            break;
        case CI_OP_LOOK_CHAR:
        case CI_OP_LOOK_POSITION:
        case CI_OP_LOOK_RELATIVE:
        case CI_OP_LOOK_END: {
            const u32 flags = TrackFlags(val[1]) | (statement.opcode == CI_OP_LOOK_CHAR ? CI_CAM_CHARACTER : 0);
            Append(*this, m_lookAtEvents, CiCliLookAtEvent{{}, time, statement.opcode, flags, val[0], val[1], val[2], {}});
            break;
        }
        case CI_OP_LOOK_FOLLOW:
            Append(*this, m_lookAtEvents, CiCliLookAtEvent{
                {}, time, statement.opcode, CI_CAM_TRACKING | CI_CAM_CHARACTER, val[0], val[1], val[2], {}});
            break;
        default: break;
    }
}

void CiCliScript::CameraAdvance() {
    if (m_eventAngle && m_time >= m_eventAngle->time)
        AdvanceAngle(*this);
    if (m_eventFov && m_time >= m_eventFov->time)
        AdvanceFov(*this);
    if (m_eventLookAt && m_time >= m_eventLookAt->time)
        AdvanceLookAt(*this);
}

void CiCliScript::CameraSkip() {
    m_cameraAngle = m_endAngle;
    m_cameraFov   = m_endFov;
    m_lookAt      = m_endLookAt;
}

void CiCliScript::CameraOutput(Vec3* position, Vec3* lookAt, f32* fov, u32* flags) const {
    *lookAt                 = m_lookAt;
    const CiCliAngle& angle = m_cameraAngle;
    if (angle.distance == 0)
        LogMsg(LOG_ERROR,
               "Cinematic Camera: mission=%d, t=%g, lookAt=(%g,%g,%g) cam=(%g,%g,%d) lookAtStart=(%g,%g,%g), flags=%x",
               (int)MissionCliGetMapId(), (double)m_time, (double)m_lookAt.x, (double)m_lookAt.y, (double)m_lookAt.z,
               (double)angle.yaw, (double)angle.pitch, (int)angle.raw, (double)m_endLookAt.x, (double)m_endLookAt.y,
               (double)m_endLookAt.z, m_flags);
    const f32 h = cosf(angle.pitch) * angle.distance;
    position->x = lookAt->x + cosf(angle.yaw) * h;
    position->y = lookAt->y + sinf(angle.yaw) * h;
    position->z = lookAt->z - angle.distance * sinf(angle.pitch) - m_zOffset;
    *fov        = m_cameraFov < FOV_MIN || m_cameraFov > FOV_SHOWN ? CINE_DEFAULT_FOV : m_cameraFov;
    if (m_flags & CI_SCRIPT_FLAG_LOOKAT_MOVING)
        *flags |= CINE_CAMERA_FLAG_MOVING;
}
