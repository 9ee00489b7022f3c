/*
 * Keeps a heap record for each character agent and drives it from agent notifications, a timer
 * with two due times, and direct calls for values and movement. The factory puts the record in the
 * context's list and gives the agent its slot number as class data, through which notifications
 * find it until the destroy notification deletes it. A movement request searches a path, starts
 * the first leg and stores the rest; an arrival carrying the newest sequence number starts the
 * next leg. Once the controlled character stands still, a delayed update turns it toward m_facing
 * and reports the rotation. The context holds a single controlled record, and the timers work for
 * that one alone.
 */
#include "Char/Cli/ChCliBase.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Char/CharData.h"
#include "Char/CharTimer.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliMsg.h"
#include "Char/Cli/ChCliProcs.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Text/Text.h"

#include <cmath>
#include <limits>

namespace {

constexpr float BASE_INF         = std::numeric_limits<float>::infinity();
constexpr float PI          = 3.14159265f;
// About 2.094, so a half turn at rate 1 takes 1.5 seconds.
constexpr float FULL_RATE   = 2.0f * PI / 3.0f;  // radians per second at turn rate 1
// One point more than m_path holds: the first leg goes straight to AgentMoveTo and the other eight
// fit in the record.
constexpr u32   PATH_SEARCH = CHAR_PATH_POINTS + 1;
constexpr float POINT_MOVE_DISTANCE = 10000.0f;

// The class data is a slot number, not a pointer; a lookup that yields no record drops the
// notification.
u32 BaseNotify(const AgentNotification* notification) {
    if (CChCliBase* base = ChCliBaseOfClassData(notification->classData))
        base->Notify(notification);
    return 0;
}

void BaseTimer(AgentTimer* timer) {
    ((CChCliBase*)timer->owner)->OnTimer();
}

void BaseTimerMoved(AgentTimer* timer, u32 step) {
    ((CChCliBase*)timer->owner)->OnClockMoved(step);
}

bool IsZero(const float2& v) {
    return v.x == 0 && v.y == 0;
}

// The unit vector from a to b, (0, 0) when they coincide.
float2 UnitTowards(const float2& a, const float2& b) {
    const float2 d{b.x - a.x, b.y - a.y};
    float lengthSq = d.x * d.x + d.y * d.y;
    // The negated test also catches NaN, which a plain lengthSq <= 0 would let through to the
    // reciprocal root.
    if (!(lengthSq > 0))
        return {0, 0};
    const float inv = MathRecipSqrt(&lengthSq);
    return {d.x * inv, d.y * inv};
}

float Clamp(float s, float low, float high) {
    if (s > high)
        s = high;
    if (s < low)
        s = low;
    return s;
}

// Path points from a search, without the leading ones within 1 unit of from on its plane.
u32 SearchPath(const AgentPoint* from, const AgentPoint* to, float maxDistance, AgentPoint* points, u32* first) {
    // The result is the end of the usable range and first its start, so first == count means there
    // is nothing to walk. With points 0, 0.6 and 5 units away on the start plane, first becomes 2
    // and the walk begins at the third.
    u32 count = 0;
    MapFindPath(from, to, maxDistance, PATH_SEARCH, &count, points);
    // Keeps the loop and the callers' reads inside their arrays of PATH_SEARCH points.
    if (count > PATH_SEARCH)
        count = PATH_SEARCH;
    u32 i = 0;
    while (i < count && points[i].plane == from->plane && MapGetPathDistance(from, &points[i], 1.0f, true) <= 1.0f)
        ++i;
    *first = i;
    return count;
}

// The entry is set to null rather than taken out, because the other records' slot numbers are
// positions in this list and must not shift. The index goes to freeBases for the factory to hand
// out again. Must run while the record still exists, as it reads m_slot.
void UnlinkBase(ChCliContext* context, CChCliBase* base) {
    const u32 index = base->m_slot - 1;
    ASSERT(index < context->bases.Count() && context->bases[index] == base);
    context->bases[index] = nullptr;
    context->freeBases.Add(index);
    if (context->playerControlledChar == base)
        context->playerControlledChar = nullptr;
}

}  // namespace

void ChCliBaseFactory(AgentId agent, u32 classValue, u32, AgentNotifyFunc* notify, u32* classData, float[3], u32[3]) {
    ChCliContext* context = ChCliGetContext();
    CChCliBase* base = new CChCliBase(agent, classValue);
    u32 index;
    // Freed places are refilled before the list grows, so its length follows the largest number of
    // records alive at one time.
    if (context->freeBases.Count()) {
        index = *context->freeBases.Top();
        context->freeBases.SetCount(context->freeBases.Count() - 1);
        context->bases[index] = base;
    } else {
        index = context->bases.Add(base);
    }
    // Slots count from 1, so index 0 becomes class data 1 and the value 0 is left to mean no slot.
    base->m_slot = index + 1;
    *notify = BaseNotify;
    *classData = base->m_slot;
}

CChCliBase::CChCliBase(u32 agent, u32 classId) : m_agent(agent), m_class(classId) {
    m_timer.proc = BaseTimer;
    m_timer.moved = BaseTimerMoved;
    m_timer.owner = this;
    ResetPath();
    m_sourcePoint = AgentPointNone();
    // Takes over a status that was known before the record existed. It is stored directly, without
    // the stops and requests SetStatus would make.
    if (const CharCliValueRecord* values = CharCliValueGet(agent))
        m_status = values->status;
}

CChCliBase::~CChCliBase() {
    // The timer is a member and its owner pointer leads back here; left queued, it would call into
    // freed memory.
    AgentTimerClear(&m_timer);
}

void CChCliBase::ResetPath() {
    for (AgentPoint& point : m_path)
        point = AgentPointNone();
}

// ---- Notifications ------------------------------------------------------------------------------

void CChCliBase::Notify(const AgentNotification* notification) {
    ASSERT_MSG(notification->code == AGENT_NOTIFY_CREATED || notification->agent == m_agent,
               "(notify.code == notify.NOTIFY_CREATE) || (notify.targetAgent == targetChar->m_agent)");
    switch (notification->code) {
        case AGENT_NOTIFY_CREATED:
            OnCreate();
            break;
        case AGENT_NOTIFY_DESTROYED:
            OnDestroy();  // deletes this
            break;
        case AGENT_NOTIFY_EVENT:
            OnControl(notification->word);
            break;
        case AGENT_NOTIFY_TEAM:
            ChCliAv().charSetRelation(m_agent, CharCliAgentGetRelation(m_agent));
            break;
        // Drops the stored legs, so that no later arrival carries on a walk that has ended, then
        // asks for the turn to m_facing.
        case AGENT_NOTIFY_MOVE_STOPPED:
            ResetPath();
            RequestMoveUpdate();
            break;
        case AGENT_NOTIFY_ARRIVED:
            PathStep(notification->word);
            break;
        default:
            break;
    }
}

// A mismatch is logged and nothing more: both callers ignore the result and the character stays
// controlled.
bool CChCliBase::CheckControlledTeam() {
    const u32 token = AgentGetTeamToken(m_agent);
    const u32 wanted = ChCliGetContext()->playerTeamToken;
    if (token == wanted)
        return true;
    LogMsg(LOG_ERROR, "CharCli: the controlled character %u has team token 0x%x, the player's is 0x%x", m_agent, token,
           wanted);
    return false;
}

// The record becomes the controlled character; one that was it before stops acting as it: its
// movement updates and direction checks would turn it and report its turns as the player's.
void CChCliBase::TakeControl(ChCliContext* context) {
    CChCliBase* previous = context->playerControlledChar;
    if (previous && previous != this)
        previous->ReleaseControl();
    m_flags |= CHAR_BASE_FLAG_CONTROLLED;
    context->playerControlledChar = this;
}

// The timer bits must go together with the flag, since OnTimer and MoveUpdate assert the flag when
// a due bit fires. The context's pointer is left alone; TakeControl overwrites it right after this
// call.
void CChCliBase::ReleaseControl() {
    m_flags &= ~CHAR_BASE_FLAG_CONTROLLED;
    m_timerBits = 0;
    AgentTimerClear(&m_timer);
}

void CChCliBase::OnCreate() {
    ChCliContext* context = ChCliGetContext();
    // Starts the wanted facing at the agent's own direction, so an update before any movement
    // request finds no turn to make.
    AgentGetDirection(&m_facing.x, &m_facing.y, m_agent);
    // The player id outlives the record: OnDestroy clears the context's pointer but not the id, so
    // a player agent created again regains control here without a new control event. An id of 0
    // means no player is controlled.
    if (context->controlledPlayerId && m_class == CHAR_CLASS_PLAYER_BASE + context->controlledPlayerId) {
        TakeControl(context);
        CheckControlledTeam();
    }
    switch (m_class & CHAR_CLASS_BASE_MASK) {
        case CHAR_CLASS_MONSTER_BASE: {
            ChCliAv().createChar(m_agent, m_class);
            const CharCliCharInfo* info = CharCliClassGetCharInfo(m_class);
            const u32 classFlags = info ? info->flags : 0;
            // Moves three class bits into record flags: 0x1000 becomes NO_TURN (0x20), 0x20
            // becomes 0x10 and 0x10 becomes 0x8, which OnDestroy tests. For example, 0x1010 gives
            // 0x40 | 0x10 = 0x50, halved to 0x28.
            m_flags |= (((classFlags >> 6) & 0x40) | (classFlags & 0x30)) >> 1;
            if (ChCliMission().getMap() == 1 && CharCliAgentHasDisplay(m_agent))
                m_flags |= CHAR_BASE_FLAG_DISPLAY;
            break;
        }
        case CHAR_CLASS_PLAYER_BASE:
            ChCliAv().createPlayer(m_agent, m_class, m_class - CHAR_CLASS_PLAYER_BASE);
            break;
        default:
            LogMsg(LOG_ERROR, "CharCli: character agent %u of class 0x%x, neither a monster class nor a player: no view",
                   m_agent, m_class);
            break;
    }
}

void CChCliBase::OnDestroy() {
    ChCliContext* context = ChCliGetContext();
    if (this == context->playerControlledChar) {
        ChCliPositionReset(&context->lastSentPosition);
        context->playerControlledChar = nullptr;
    }
    if ((m_class & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_MONSTER_BASE) {
        // A monster's agent record survives the agent when it has a display, or when flag 0x8 is
        // set and getMap() is 0; otherwise it is cleared.
        const bool keep = CharCliAgentHasDisplay(m_agent) || ((m_flags & 0x8) && ChCliMission().getMap() == 0);
        if (!keep && m_agent < context->agents.Count())
            ChCliAgentRecordClear(&context->agents[m_agent]);
    } else if (IsPlayer() && AgentGetTeamToken(m_agent) != context->playerTeamToken) {
        ChCliAv().charDataReset(m_agent);
    }
    ChCliAv().agentRemove(m_agent);
    // Unlinking comes before the delete because it reads m_slot. No member may be touched after
    // the delete, in the callers either.
    UnlinkBase(context, this);
    delete this;
}

// Bit 1 gives control to this character and bit 2 resets the quest list and the last sent
// position. Both may come in one event.
void CChCliBase::OnControl(u32 bits) {
    ChCliContext* context = ChCliGetContext();
    // Wraps to a meaningless number for a non-player class, so it is used only where IsPlayer()
    // holds.
    const u32 playerId = m_class - CHAR_CLASS_PLAYER_BASE;
    if ((bits & 1) && !IsPlayer()) {
        // Refused before anything changes; a list reset in the same event still happens and is told.
        LogMsg(LOG_ERROR, "CharCli: control of agent %u of class 0x%x refused: IsPlayer()", m_agent, m_class);
        if (!(bits & 2))
            return;
        // Bits of 3 on a non-player go on as 2, which leaves the reset and its notice.
        bits &= ~1u;
    }
    if (bits & 2) {
        // The texts are freed while the entries still hold their pointers; after the count is 0
        // they could not be reached.
        for (ChCliQuest& quest : context->quests)
            MemFree(quest.text);
        context->quests.SetCount(0);
        ChCliPositionReset(&context->lastSentPosition);
        if (IsPlayer()) {
            const CharCliCharInfo* info = CharCliPlayerGetCharInfo(playerId);
            if (info)
                TextSetFeminine(CharDataAppearanceGet(CHAR_APPEARANCE_SEX, info->appearance));
        }
    }
    if (bits & 1) {
        TakeControl(context);
        context->controlledPlayerId = playerId;
        CheckControlledTeam();
    }
    // Notices go out after the context has changed, so a receiver that reads it finds the new
    // state. With both bits set, the loss is told before the new control.
    if (bits & 2)
        ChCliBroadcast(CHAR_UI_CONTROL_LOST, nullptr);
    if (bits & 1)
        ChCliBroadcastValue(CHAR_UI_CONTROL_SET, playerId);
    ChCliAv().setFocusAgent(m_agent);
}

// ---- Timers --------------------------------------------------------------------------------------

void CChCliBase::Schedule() {
    // One timer serves both due times, so this has to follow a change to the bits or to m_due.
    CharTimerScheduleEarliest(&m_timer, m_timerBits, 2, m_due);
}

// A request while one is pending changes nothing, so repeated calls cannot push the update back:
// requests at 1000 and 1100 ms give one update, due at 1250. Requests from records that are
// frozen, unable to move or not controlled are dropped, not kept for later.
void CChCliBase::RequestMoveUpdate() {
    if ((m_status & CHAR_STATUS_FROZEN) || (m_flags & CHAR_BASE_FLAG_NO_MOVE) || !(m_flags & CHAR_BASE_FLAG_CONTROLLED) ||
        (m_timerBits & CHAR_BASE_TIMER_MOVE))
        return;
    m_timerBits |= CHAR_BASE_TIMER_MOVE;
    m_due[0] = AgentGetTime() + CHAR_BASE_MOVE_DELAY_MS;
    Schedule();
}

void CChCliBase::RequestDirectionCheck() {
    if ((m_status & CHAR_STATUS_FROZEN) || !(m_flags & CHAR_BASE_FLAG_CONTROLLED) ||
        (m_timerBits & CHAR_BASE_TIMER_DIRECTION))
        return;
    m_timerBits |= CHAR_BASE_TIMER_DIRECTION;
    m_due[1] = AgentGetTime() + CHAR_BASE_DIRECTION_DELAY_MS;
    Schedule();
}

// The clock was set while the timer was queued: the due times and the last direction change stay
// as far from the clock as they were.
void CChCliBase::OnClockMoved(u32 step) {
    // Unsigned addition wraps, so a clock set backward works too. A due time whose bit is clear is
    // shifted as well, which has no effect because it is rewritten when the bit is set.
    m_due[0] += step;
    m_due[1] += step;
    m_lastDirectionChange += step;
}

void CChCliBase::OnTimer() {
    const u32 t = AgentGetTime();
    // The signed difference keeps the order right when the clock wraps: due 0x10 at time
    // 0xFFFFFFF0 gives 32, so it is not yet due.
    if ((m_timerBits & CHAR_BASE_TIMER_MOVE) && (i32)(m_due[0] - t) <= 0) {
        // Cleared before the call, because MoveUpdate may ask for another update and the request
        // is ignored while the bit is set.
        m_timerBits &= ~CHAR_BASE_TIMER_MOVE;
        MoveUpdate();
    }
    if ((m_timerBits & CHAR_BASE_TIMER_DIRECTION) && (i32)(m_due[1] - t) <= 0) {
        m_timerBits &= ~CHAR_BASE_TIMER_DIRECTION;
        ASSERT_MSG(m_flags & CHAR_BASE_FLAG_CONTROLLED, "m_flags & FLAG_CONTROLLED");
        if (!(m_status & CHAR_STATUS_FROZEN) && m_moveKind == CHAR_MOVE_POINT) {
            float2 velocity;
            AgentGetVelocity(&velocity.x, &velocity.y, m_agent);
            if (!IsZero(velocity)) {
                // During a point move the facing follows the actual walking direction, so after a
                // path with corners the character faces along its last leg, not toward the clicked
                // target. The length doesn't matter, as only the angle is used.
                m_facing = velocity;
                RequestMoveUpdate();
                m_lastDirectionChange = t;
            }
            // Checks repeat at 100 ms delays until 2000 ms have passed since movement was last
            // seen or Stop was called.
            if (t - m_lastDirectionChange < CHAR_BASE_DIRECTION_CHECK_MS)
                RequestDirectionCheck();
        }
    }
    Schedule();
    ASSERT_MSG(!AgentTimerIsSet(&m_timer) || (i32)(AgentTimerGetTime(&m_timer) - t) >= 0,
               "!IsLinked() || ((int)(GetTargetMs() - currTime) >= 0)");
}

// ---- Movement ------------------------------------------------------------------------------------

void CChCliBase::SendRotation(float angle, float rate) {
    // The values are remembered so that TurnInput can leave out a report equal to the last one.
    CharCliSendRotation(angle, rate);
    m_lastRotation[0] = angle;
    m_lastRotation[1] = rate;
}

void CChCliBase::MoveUpdate() {
    ASSERT_MSG(m_flags & CHAR_BASE_FLAG_CONTROLLED, "m_flags & FLAG_CONTROLLED");
    // These cases end the update without a new request; a later call such as SetFacingDirection or
    // SetAutoMove has to start one.
    if ((m_flags & CHAR_BASE_FLAG_NO_TURN) || IsZero(m_facing) || !(m_flags & CHAR_BASE_FLAG_AUTO_MOVE))
        return;
    float2 velocity;
    AgentGetVelocity(&velocity.x, &velocity.y, m_agent);
    // While the character walks or turns by input, this polls again after 250 ms. When it is
    // frozen or may not move, the request itself is refused and polling ends; SetStatus and
    // SetValue kind 8 ask again when the block lifts.
    if ((m_status & CHAR_STATUS_FROZEN) || (m_flags & CHAR_BASE_FLAG_NO_MOVE) || m_rotationInput != 0 || !IsZero(velocity)) {
        RequestMoveUpdate();
        return;
    }
    const float a = atan2f(m_facing.y, m_facing.x);
    float2 direction;
    AgentGetDirection(&direction.x, &direction.y, m_agent);
    const float b = atan2f(direction.y, direction.x);
    // Both angles lie within -PI to PI, so one correction gives the shorter way round: 3.0 minus
    // -3.0 is 6.0, which becomes about -0.28.
    float d = a - b;
    if (d > PI)
        d -= 2 * PI;
    else if (d < -PI)
        d += 2 * PI;
    // First the seconds the turn needs at full rate, then the rate. Turns of 60 degrees or more go
    // at rate 1 and smaller ones are slowed to last half a second: 30 degrees needs 0.25 s, giving
    // rate 0.5. Below 0.1, which is about 6 degrees, no turn is made.
    float r = fabsf(d) / FULL_RATE;
    r = r >= 0.5f ? 1.0f : 2 * r;
    if (r < 0.1f)
        return;
    // The agent takes radians per second, while the report carries the rate as a fraction of
    // FULL_RATE.
    AgentRotate(m_agent, a, FULL_RATE * r, 0);
    SendRotation(a, r);
}

void CChCliBase::TurnInput(float x) {
    if ((m_status & CHAR_STATUS_FROZEN) || (m_flags & CHAR_BASE_FLAG_NO_MOVE) || !(m_flags & CHAR_BASE_FLAG_CONTROLLED)) {
        // Without this a held input would keep MoveUpdate waiting after the block ends.
        m_rotationInput = 0;
        return;
    }
    if (m_flags & CHAR_BASE_FLAG_NO_TURN)
        return;
    m_rotationInput = x;
    float report[2];
    if (x == 0) {
        AgentStopRotation(m_agent, 0);
        float2 direction;
        AgentGetDirection(&direction.x, &direction.y, m_agent);
        report[0] = atan2f(direction.y, direction.x);
        report[1] = 1.0f;
    } else {
        // An infinite angle is a turn without an end; its sign gives the direction and the size of
        // x the rate.
        report[0] = x > 0 ? BASE_INF : -BASE_INF;
        report[1] = fabsf(x);
        AgentRotate(m_agent, report[0], report[1] * FULL_RATE, 0);
    }
    float2 velocity;
    AgentGetVelocity(&velocity.x, &velocity.y, m_agent);
    // Sent only when standing still and different from the last report, so an input held at 0.5 is
    // reported once.
    if (IsZero(velocity) && (report[0] != m_lastRotation[0] || report[1] != m_lastRotation[1]))
        SendRotation(report[0], report[1]);
}

// The unused tail is overwritten with empty points, so no legs of an earlier path remain behind a
// shorter one.
void CChCliBase::FillPath(const AgentPoint* points, u32 first, u32 count) {
    u32 j = 0;
    for (u32 i = first; i < count && j < CHAR_PATH_POINTS; ++i)
        m_path[j++] = points[i];
    for (; j < CHAR_PATH_POINTS; ++j)
        m_path[j] = AgentPointNone();
}

// Returns 0 only when the search leaves no point to walk, and then the current path and sequence
// number are untouched. A blocked character gives up control of its movement and still returns 1.
u32 CChCliBase::PathMove(const AgentPoint* start, const float2* direction, const AgentPoint* target, u32 code) {
    ChCliContext* context = ChCliGetContext();
    if ((m_status & CHAR_STATUS_NO_MOVE) || (m_flags & CHAR_BASE_FLAG_NO_MOVE) || (m_status & CHAR_STATUS_FROZEN)) {
        AgentReleaseControl(m_agent);
    } else {
        AgentPoint points[PATH_SEARCH];
        u32 first;
        const u32 count = SearchPath(start, target, BASE_INF, points, &first);
        if (first >= count)
            return 0;
        const float dx = direction->x - m_pathDirection.x, dy = direction->y - m_pathDirection.y;
        // For unit vectors the limit is a change of about 1 degree, so small jitter in the
        // direction doesn't set the facing again.
        if (dx * dx + dy * dy >= 0.0003f || code != m_directionCode) {
            m_pathDirection = *direction;
            m_directionCode = code;
            AgentSetFacing(m_agent, direction, code);
        }
        // Any other code keeps the speed of the move before it.
        if (code >= 1 && code <= 3)
            m_speed = 1.0f;
        else if (code >= 4 && code <= 6)
            m_speed = 0.66f;
        else if (code == 7 || code == 8)
            m_speed = 0.75f;
        m_moveKind = CHAR_MOVE_DIRECTION;
        const float2 n = UnitTowards(start->position, points[first].position);
        // The speed drops as the first leg bends away from the wanted direction: 60 degrees off
        // gives 0.5 + 0.01 = 0.51, and sideways or backward gives the floor of 0.33.
        const float  s = Clamp(n.x * direction->x + n.y * direction->y + 0.01f, 0.33f, 1.0f);
        ++m_sequence;
        AgentMoveTo(m_agent, &points[first], m_speed * s, 0, m_sequence);
        FillPath(points, first + 1, count);
    }
    ASSERT_MSG(this == context->playerControlledChar, "this == context->playerControlledChar");
    ChCliPositionReset(&context->lastSentPosition);
    return 1;
}

u32 CChCliBase::PointMove(const AgentPoint* target) {
    ChCliContext* context = ChCliGetContext();
    AgentPoint here;
    AgentGetPoint(&here, m_agent);
    // Done before the movement checks, so a character that cannot walk but can turn still faces
    // the target. It also remains in force when the search fails and 0 is returned.
    if (target->position != here.position) {
        m_facing = UnitTowards(here.position, target->position);
        RequestMoveUpdate();
    }
    RequestDirectionCheck();
    if ((m_status & CHAR_STATUS_NO_MOVE) || (m_flags & CHAR_BASE_FLAG_NO_MOVE)) {
        AgentReleaseControl(m_agent);
    } else if (MapGetPathDistance(&here, target, 1.0f, true) > 1.0f) {
        AgentPoint points[PATH_SEARCH];
        u32 first;
        const u32 count = SearchPath(&here, target, POINT_MOVE_DISTANCE, points, &first);
        if (first >= count)
            return 0;
        ++m_sequence;
        // Zero tells PathStep to use the plain speed, and makes the next PathMove with a unit
        // direction set the facing again.
        m_pathDirection = {0, 0};
        m_speed = 1.0f;
        m_directionCode = 1;
        m_moveKind = CHAR_MOVE_POINT;
        AgentMoveTo(m_agent, &points[first], 1.0f, 1, m_sequence);
        FillPath(points, first + 1, count);
    }
    ASSERT_MSG(this == context->playerControlledChar, "this == context->playerControlledChar");
    ChCliPositionReset(&context->lastSentPosition);
    return 1;
}

void CChCliBase::PathStep(u32 sequence) {
    // Goes on only for the newest move with a leg left; otherwise the path is cleared and the turn
    // to m_facing requested.
    if (sequence == m_sequence && AgentPointIsValid(m_path[0])) {
        float speed = m_speed;
        if (!IsZero(m_pathDirection)) {
            AgentPoint here;
            AgentGetPoint(&here, m_agent);
            const float2 n = UnitTowards(here.position, m_path[0].position);
            speed *= Clamp(n.x * m_pathDirection.x + n.y * m_pathDirection.y, 0.33f, 1.0f);
        }
        ++m_sequence;
        // Copied first, because the shift below overwrites entry 0.
        const AgentPoint next = m_path[0];
        for (u32 i = 1; i < CHAR_PATH_POINTS; ++i)
            m_path[i - 1] = m_path[i];
        m_path[CHAR_PATH_POINTS - 1] = AgentPointNone();
        AgentMoveTo(m_agent, &next, speed, m_moveKind, m_sequence);
        return;
    }
    ResetPath();
    RequestMoveUpdate();
}

void CChCliBase::Stop() {
    AgentReleaseControl(m_agent);
    ResetPath();
    // Opens a new 2000 ms window, so the direction checks cover the time just after the stop.
    m_lastDirectionChange = AgentGetTime();
    RequestDirectionCheck();
    if (this == ChCliGetContext()->playerControlledChar)
        ChCliBroadcast(CHAR_UI_CONTROLLED_STOP, nullptr);
}

// Unlike Stop, leaves the stored path and the timers as they are and sends no notice.
void CChCliBase::StopMoving() {
    AgentStopMovement(m_agent, 0);
}

// ---- Values --------------------------------------------------------------------------------------

void CChCliBase::SetValue(u32 kind, u32 sourceAgent, u32 value) {
    switch (kind) {
        case 4:
        case 50:
            if (sourceAgent && AgentIsValid(sourceAgent)) {
                AgentGetPoint(&m_sourcePoint, sourceAgent);
                const u32 t = AgentGetTime();
                // 0 is reserved for no remembered point, so a clock reading of exactly 0 is stored
                // as 1.
                m_sourceTime = t ? t : 1;
            }
            m_floatValue = 0;
            break;
        case 8:
            if (value) {
                m_flags |= CHAR_BASE_FLAG_NO_MOVE;
                m_rotationInput = 0;
            } else {
                m_flags &= ~CHAR_BASE_FLAG_NO_MOVE;
                // The flag has to be cleared first, since the request is refused while it is set.
                RequestMoveUpdate();
            }
            break;
        case 13:
            m_hideMask = value;
            break;
        case 60:
            m_floatValue = 0;
            break;
        default:
            break;
    }
}

// Sets the value that kinds 4, 50 and 60 put back to 0 in SetValue.
void CChCliBase::SetFloatValue(u32 kind, float x) {
    if (kind == 5 || kind == 51 || kind == 61)
        m_floatValue = x;
}

void CChCliBase::SetEquipment(u32 index, u32 item) {
    if (index >= CHAR_EQUIP_SLOTS) {
        ChCliDrop(0, "equipment slot beyond the record's nine", index);
        return;
    }
    m_equip[index] = item;
    // Only slot 0 has its item type cached; an empty slot gives CHAR_ITEM_TYPE_NONE.
    if (!index)
        m_itemType0 = item ? ChCliItem().getItemType(item) : CHAR_ITEM_TYPE_NONE;
}

void CChCliBase::SetStatus(u32 status) {
    const u32 old = m_status;
    // Effects follow changed bits, so repeating a status does nothing: old 0110 and new 0011 give
    // on 0001 and off 0100.
    const u32 on = status & ~old, off = old & ~status;
    m_status = status;  // stored first, so that a freeze that ends lets the update through
    if (on & CHAR_STATUS_FROZEN) {
        AgentStopMovement(m_agent, 0);
        m_rotationInput = 0;
    } else if (off & CHAR_STATUS_FROZEN) {
        RequestMoveUpdate();
    }
    if (on & CHAR_STATUS_NO_MOVE)
        AgentStopMovement(m_agent, 0);
}

// Needs no unit length. A zero vector is accepted and makes MoveUpdate return without turning.
void CChCliBase::SetFacingDirection(float x, float y) {
    m_facing = {x, y};
    RequestMoveUpdate();
}

// Switching off leaves a pending update queued; MoveUpdate sees the missing flag and returns.
void CChCliBase::SetAutoMove(bool on) {
    if (!on) {
        m_flags &= ~CHAR_BASE_FLAG_AUTO_MOVE;
        return;
    }
    m_flags |= CHAR_BASE_FLAG_AUTO_MOVE;
    if (!ChCliAv().getModeFlag())
        RequestMoveUpdate();
}
