// Trigger queue and the action and effect pools.
#include "AgentView/AvTrigger.h"

#include "AgentView/AvAgent.h"
#include "AgentView/AvManager.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Spare.h"

#include <new>

using namespace IAgentView;

namespace {

// Runs timed events on a private clock and hands out pooled memory for triggers, actions and
// effects. Creating a trigger stamps its fire time and puts it in a priority queue; TriggerUpdate
// advances the clock and takes out what is due, and TriggerFire takes one out early. Both end in
// Deliver, which calls the agent's view or the callback and then frees the trigger. The clock,
// queue and pools sit in one shared state, so a trigger must leave the queue and its owner's list
// before its memory goes back to the pool.
constexpr TriggerInfo s_triggerInfo[TRIGGER_TYPES] = {
    {1, 0, 0},  {22, 0, 1},     {19, 0, 1},     {22, 0x40, 1}, {22, 0x100, 1}, {22, 0x200, 1},
    {1, 0, 1},  {21, 0, 1},     {22, 0, 1},     {22, 0, 0},    {22, 0x80, 0},  {22, 0, 0},
    {22, 0, 0}, {22, 0, 1},     {22, 0, 1},     {1, 0, 1},     {1, 0, 1},      {22, 0, 0},
    {18, 0, 1}, {22, 0, 1},     {22, 0, 0},     {22, 0, 1},
};

struct TriggerState {
    double                                   clock = 0.0;
    TPriQ<CTrigger, TPriorityF64Early>       queue{LINK_OFFSET(CTrigger, m_queueLink), 256};
    CSpare                                   triggers;
    CSpare                                   actions;
    CSpare                                   effects;
};

TriggerState& Trigger() {
    static TriggerState s_state;
    return s_state;
}

CTrigger* Create(u32 type, float delay, u32 value, void* object) {
    TriggerState& s = Trigger();
    // Constructed in place in pool memory, so it must end through Free, never through delete.
    CTrigger*     t = new (s.triggers.New(sizeof(CTrigger), "IAgentView::CTrigger")) CTrigger;
    t->type         = type;
    t->value        = value;
    t->object       = object;
    // The clock rounded to a float, plus the delay: the fire time a float as the views keep it.
    t->fireTime = (float)s.clock + delay;
    // The queue sorts by this value, so it is set before Add. It must equal fireTime, which
    // TriggerUpdate tests: at clock 10.0 a delay of 0.5 gives 10.5 in both.
    t->m_queueLink.Set((double)t->fireTime);
    s.queue.Add(t);
    return t;
}

void Free(CTrigger* trigger) {
    trigger->~CTrigger();
    Trigger().triggers.Delete(trigger);
}

// Delivery, then removal and freeing; the trigger is already out of the queue.
void Deliver(CTrigger* trigger) {
    // Set before the handler runs: a TriggerDestroy on this trigger from inside its handler then
    // only unlinks it, and the Free below stays the single one.
    trigger->fired = 1;
    // An agent id takes precedence over a callback. When the agent has no view any more, the
    // trigger is dropped without delivery.
    if (trigger->agentId) {
        if (CAvAgent* view = ManagerFindAgent(trigger->agentId))
            view->OnTrigger(trigger);
    } else if (trigger->callback) {
        trigger->callback(trigger);
    }
    trigger->listLink.Unlink();
    Free(trigger);
}

}  // namespace

ActionChar::ActionChar() : effects(LINK_OFFSET(EffectChar, effectLink)) {}

CTrigger::CTrigger() : actions(LINK_OFFSET(ActionChar, triggerLink)) {}

CTrigger::~CTrigger() = default;  // m_queueLink leaves the queue; the lists unlink their nodes

CTrigger* TriggerCreate(u32 type, float delay, u32 value, void* object, u32 agentId) {
    CTrigger* t = Create(type, delay, value, object);
    t->agentId  = agentId;
    return t;
}

CTrigger* TriggerCreateCallback(u32 type, float delay, u32 value, void* object, TriggerCallback callback) {
    CTrigger* t = Create(type, delay, value, object);
    t->callback = callback;
    return t;
}

void TriggerUpdate(float elapsed) {
    TriggerState& s = Trigger();
    s.clock += (double)elapsed;
    while (CTrigger* top = s.queue.Top()) {
        if ((double)top->fireTime > s.clock)
            break;
        // Out of the queue before delivery, so the handler can add or remove triggers without
        // meeting this one there.
        s.queue.Dequeue();
        Deliver(top);
    }
}

void TriggerFire(CTrigger* trigger) {
    if (trigger->m_queueLink.IsLinked())
        Trigger().queue.Unlink(trigger);
    Deliver(trigger);
}

void TriggerDestroy(CTrigger* trigger) {
    if (trigger->m_queueLink.IsLinked())
        Trigger().queue.Unlink(trigger);
    trigger->listLink.Unlink();
    // A fired trigger is still in use by Deliver, which frees it once the handler returns.
    if (!trigger->fired)
        Free(trigger);
}

// Queued fire times are absolute and are not shifted: a trigger due at 105 still waits for 105
// after the reset.
void TriggerClockReset() {
    Trigger().clock = 0.0;
}

// Queued triggers are destroyed without delivery, and before the pool that holds them is cleared.
void TriggerShutdown() {
    TriggerState& s = Trigger();
    while (CTrigger* t = s.queue.Dequeue()) {
        t->listLink.Unlink();
        Free(t);
    }
    s.triggers.Clear();
    s.queue.m_heap.Free();
}

double TriggerGetClock() {
    return Trigger().clock;
}

u32 TriggerGetQueuedCount() {
    return Trigger().queue.Count();
}

const TriggerInfo& TriggerGetInfo(u32 type) {
    ASSERT_MSG(type < TRIGGER_TYPES, "type < TRIGGER_TYPES");
    return s_triggerInfo[type];
}

ActionChar* ActionCharCreate() {
    return new (Trigger().actions.New(sizeof(ActionChar), "IAgentView::ActionChar")) ActionChar;
}

void ActionCharFree(ActionChar* action) {
    // The effects are only detached here; each still needs its own EffectCharFree.
    action->effects.UnlinkAll();
    action->~ActionChar();  // unlinks triggerLink, sequenceLink and queueLink
    Trigger().actions.Delete(action);
}

EffectChar* EffectCharCreate() {
    // The braces zero the plain fields, which have no initialisers of their own as ActionChar's
    // do.
    return new (Trigger().effects.New(sizeof(EffectChar), "IAgentView::EffectChar")) EffectChar{};
}

void EffectCharFree(EffectChar* effect) {
    effect->~EffectChar();
    Trigger().effects.Delete(effect);
}

void ActionPoolsShutdown() {
    Trigger().actions.Clear();
    Trigger().effects.Clear();
}
